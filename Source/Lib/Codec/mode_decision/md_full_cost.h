/*
 * Full-cost evaluation of a mode-decision candidate: the transform-depth
 * range of the transform search, the single-transform luma path and the
 * evaluation of a slot (prediction refresh, luma transform search, chroma,
 * results). The records and helpers the other passes share with it are in
 * md_common.h.
 */
#ifndef RYX_MD_FULL_COST_H
#define RYX_MD_FULL_COST_H

#include <stdint.h>

#include "common/definitions.h"
#include "mode_decision/md_common.h"
#include "mode_decision/md_costs.h"
#include "picture/pic_buffer_desc.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;
struct ModeDecisionContext;
struct ModeDecisionCandidateBuffer;

/* Largest luma transform depth of a block size (0, 1 or 2). */
uint8_t max_tx_depth_for_bsize(BlockSize bsize);
/* The transform depth of a block whose transforms are all 4x4 (lossless
 * blocks: at most 8x8 in a lossless picture): 0 for 4x4, 1 for 8x8 and its
 * halves, 2 for 16x16. */
uint8_t lossless_tx_depth(const struct BlockGeometry *g);

/* Depth range [first, last] of the transform-depth search. */
void get_tx_depth_range(const struct PictureControlSet *pcs, const struct ModeDecisionContext *ctx,
                        const struct ModeDecisionCandidateBuffer *slot, uint8_t *first, uint8_t *last);

/* The luma of a block with one DCT_DCT transform of its depth-0 size. */
void evaluate_luma_dct_only(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                            struct ModeDecisionCandidateBuffer *slot, uint8_t skip_transform, uint32_t qindex,
                            uint64_t *luma_rate, BlockDistortion *luma_dist);

/* One full-cost evaluation of the slot's candidate: prediction refresh,
 * luma transform search, chroma, and the slot's results. */
void md_full_cost_candidate(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                            struct ModeDecisionCandidateBuffer *slot, const UdPictureBufferDesc *input,
                            const BlockSampleOffsets *offsets);

#ifdef __cplusplus
}
#endif

#endif
