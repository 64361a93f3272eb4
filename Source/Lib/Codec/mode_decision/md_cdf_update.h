/*
 * CDF adaptation after coded blocks: when a picture rebuilds its rates per
 * superblock, every symbol the writer will code for a final block adapts the
 * superblock's frame context, in bitstream order and by the writer's rule, so
 * that the next superblocks are priced from the CDFs the writer will use.
 */
#ifndef RYX_MD_CDF_UPDATE_H
#define RYX_MD_CDF_UPDATE_H

#include <stdint.h>

#include "common/definitions.h"
#include "entropy/frame_context.h"
#include "common/macroblockd.h"
#include "common/md_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;
struct MdBlock;
struct NeighborArray;

/* The adaptation after symbol s of an n-symbol CDF. */
void adapt_cdf(AomCdfProb *cdf, int32_t symbol, int32_t n);

/* The partition symbol of the block's square node (blk->partition, size from
 * its geometry entry) into blk->mbd->tile_ctx, with its context from the
 * partition-context array; nothing at picture edges or below 8x8. */
void update_partition_cdf(const struct PictureControlSet *pcs, const struct MdBlock *blk, int32_t mi_row,
                          int32_t mi_col, const struct NeighborArray *partition_ctx);
/* Every mode-information CDF of a final block (skip mode, skip, intra modes,
 * palette sizes, IntraBC and its vector, references, inter-intra, motion
 * mode, compound type, filters, inter modes, DRL, motion vectors) into
 * blk->mbd->tile_ctx; the neighbour view blk->mbd must be the block's. */
void update_block_cdfs(const struct PictureControlSet *pcs, const struct MdBlock *blk, int32_t mi_row,
                       int32_t mi_col);
void update_intra_mode_cdfs(const struct PictureControlSet *pcs, const struct MdBlock *blk, uint8_t intra_frame,
                            int32_t mi_row, int32_t mi_col);
void update_palette_cdfs(MacroBlockD *xd, const BlockModeInfo *mi, const struct MdBlock *blk, BlockSize bsize,
                         uint8_t has_chroma);
/* The joint and the non-zero components of mv - ref at a precision (-1 integer, 0 quarter, 1 eighth). */
void update_mv_cdfs(Mv mv, Mv ref, NmvContext *ctx, int32_t precision);
void update_mv_component_cdfs(int32_t v, NmvComponent *comp, int32_t precision);

#ifdef __cplusplus
}
#endif

#endif
