/*
 * What mode decision reads of a candidate block's neighbours besides the MV
 * stacks (warp samples per reference, local warped models, neighbours usable
 * by overlapped prediction), and the writing of decided blocks into the
 * picture's mode-info grid and segment map.
 * Usable from C and C++.
 */
#ifndef RYX_MI_MAP_H
#define RYX_MI_MAP_H

#include <stdint.h>

#include "common/block_geometry.h"
#include "common/definitions.h"
#include "common/md_types.h"
#include "prediction/mvref.h"
#include "dsp/kernel_ptr.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;
struct ModeDecisionContext;
struct MdBlock;
struct MacroBlockD;

/* The warp samples of every single reference in ctx's reference-type list
 * (none at all without warped motion, below 8x8 or without an overlappable
 * neighbour: ctx->overlappable_neighbors is counted first). */
void ryx_av1_count_warp_samples_per_ref(struct PictureControlSet *pcs, struct ModeDecisionContext *ctx);
/* Up to 8 samples of the neighbours coded with `ref` alone, in the scan order; returns their number. */
uint8_t collect_warp_samples(const struct MacroBlockD *xd, int32_t mi_rows, int32_t mi_cols, int32_t sb_mi_size,
                             int32_t partition, int32_t ref, WarpSampleSet *set);
/* Whether a local warped model fits the block's samples of `ref` around mv. */
uint8_t ryx_av1_find_local_warp_params(const struct ModeDecisionContext *ctx, Mv mv, const BlockGeometry *geom,
                                       int32_t ref, WarpedMotionParams *wm, uint8_t *num_samples,
                                       uint16_t threshold1, uint16_t threshold2, uint8_t skip_checks);
/* Inter neighbours above and left that overlapped prediction can use, into ctx->overlappable_neighbors. */
void ryx_av1_count_overlappable_neighbors(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                                          BlockSize bsize, int32_t mi_row, int32_t mi_col);

/* Points the grid entry of the 4x4 unit at luma (x, y) at its record and returns the record. */
MbModeInfo *ryx_av1_set_mi_grid_ptr(struct PictureControlSet *pcs, uint32_t x, uint32_t y);
/* Stores a decided block at luma (x, y) into the grid (and the segment map). */
void ryx_av1_update_mi_map(const struct MdBlock *blk, uint32_t x, uint32_t y, const BlockGeometry *geom,
                           struct PictureControlSet *pcs, const struct ModeDecisionContext *ctx);
/* Refreshes a stored block after the encode pass: skip flags, segment id and, when asked, palette colours. */
void update_mi_map_enc_dec(const struct MdBlock *blk, const struct ModeDecisionContext *ctx,
                           struct PictureControlSet *pcs, uint8_t copy_palette);

/* Palette coding is possible: switch on, the block 8x8 or later in the size order and at most 64x64. */
uint8_t ryx_av1_allow_palette(uint8_t palette_enabled, BlockSize bsize);
/* The segment id predicted from the above, left and above-left ids of the segment map; *ctx gets the context. */
uint8_t ryx_aom_get_segment_id_prediction(const struct PictureControlSet *pcs, const struct MacroBlockD *xd,
                                          uint32_t x, uint32_t y, uint8_t *ctx);
/* Writes the id over the block's 4x4 units of the segment map, clipped to the picture. */
void ryx_aom_set_segment_id_map(struct PictureControlSet *pcs, BlockSize bsize, uint32_t x, uint32_t y,
                                uint8_t segment_id);

/* Replicates grid[0] over rows x cols entries (cols 1, 2 or a multiple of 4). */
void ryx_copy_mi_map_grid_c(MbModeInfo **grid, uint32_t stride, uint8_t rows, uint8_t cols);
extern RYX_KERNEL(void(MbModeInfo **grid, uint32_t stride, uint8_t rows, uint8_t cols)) ryx_copy_mi_map_grid;
/* Column counts other than multiples of 4 go to the scalar kernel. */
void ryx_copy_mi_map_grid_avx2(MbModeInfo **grid, uint32_t stride, uint8_t rows, uint8_t cols);

#ifdef __cplusplus
}
#endif

#endif
