/*
 * Overlapped block motion compensation: the scan of the overlappable
 * neighbours above and left of a block, the prediction of their strips from
 * the neighbours' motion, the blending of the strips into the block, and the
 * target-weighted source that OBMC motion search compares against.
 */
#ifndef RYX_OBMC_PREDICTION_H
#define RYX_OBMC_PREDICTION_H

#include <stdint.h>

#include "common/av1_common.h"
#include "common/definitions.h"
#include "common/macroblockd.h"
#include "common/md_types.h"
#include "picture/pic_buffer_desc.h"
#include "dsp/kernel_ptr.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;
struct ModeDecisionContext;
struct MdBlock;
struct ModeDecisionCandidateBuffer;

/* Callback of the scans: position of the neighbour relative to the block and
 * its overlap, in 4-sample units. */
typedef void (*OverlappableFn)(int32_t hbd, MacroBlockD *xd, int32_t rel_pos, int32_t size,
                               const MbModeInfo *nb_mi, void *fun_ctx);

/* max_neighbour_count by log2 of the block side in 4-sample units. */
int32_t obmc_max_neighbours(int32_t side_log2);

/* Visit at most max_count inter neighbours along the top (left) edge; pairs
 * of 4-wide (4-high) neighbours count once, described by the second one.
 * cm supplies the picture's mi rows and columns. */
void foreach_overlappable_above(int32_t hbd, const AV1Common *cm, MacroBlockD *xd, int32_t mi_col, int32_t max_count,
                                OverlappableFn fn, void *fun_ctx);
void foreach_overlappable_left(int32_t hbd, const AV1Common *cm, MacroBlockD *xd, int32_t mi_row, int32_t max_count,
                               OverlappableFn fn, void *fun_ctx);

/* Neighbour strips of a block: per plane, the strip buffer and its stride;
 * 16-bit samples with hbd. */
typedef struct ObmcStrips {
    uint8_t *buf[3];
    int32_t  stride[3];
} ObmcStrips;

/* Predicts the above and left strips of the planes of component_mask (1
 * luma, 6 chroma, 7 all) for the block at (mi_row, mi_col) of xd. xd is
 * only read: the scans work on a copy of its edge distances. */
void build_obmc_neighbour_strips(uint32_t component_mask, BlockSize bsize, const struct PictureControlSet *pcs,
                                 const MacroBlockD *xd, int32_t mi_row, int32_t mi_col, const ObmcStrips *above,
                                 const ObmcStrips *left, int32_t hbd);
/* Blends the strips into the block's own prediction (in place): above
 * first, then left. */
void blend_obmc_neighbours(const struct PictureControlSet *pcs, const MacroBlockD *xd, BlockSize bsize,
                           int32_t mi_row, int32_t mi_col, UdPictureBufferDesc *pred_pic, uint16_t dst_x,
                           uint16_t dst_y, uint32_t component_mask, const ObmcStrips *above, const ObmcStrips *left,
                           int32_t hbd);

void build_obmc_prediction(const struct PictureControlSet *pcs, const struct MdBlock *blk_ptr,
                           uint8_t use_ctx_strips, struct ModeDecisionContext *ctx, uint16_t bo_x, uint16_t bo_y,
                           UdPictureBufferDesc *pred_pic, uint16_t dst_x, uint16_t dst_y, uint32_t component_mask,
                           int32_t bit_depth, uint8_t is16bit);
/* Builds the context's strips of the current block (component mask 1, 6 or 7). */
void ryx_aom_build_obmc_neighbor_predictions(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                                             uint32_t component_mask);
/* The OBMC prediction of the context's block into the candidate buffer's prediction. */
int32_t ryx_aom_md_obmc_prediction(uint8_t is16bit, struct ModeDecisionContext *ctx,
                                   const struct PictureControlSet *pcs, struct ModeDecisionCandidateBuffer *cand_bf);

/* What the target-weighted kernels read and write. */
typedef struct ObmcTargetContext {
    int32_t       *wsrc; /* bw x bh, stride bw */
    int32_t       *mask;
    const uint8_t *above;
    int32_t        above_stride;
    const uint8_t *left;
    int32_t        left_stride;
    int32_t        overlap;
    int32_t        bw;
} ObmcTargetContext;

void ryx_av1_calc_target_weighted_pred_above_c(int32_t hbd, MacroBlockD *xd, int32_t rel_pos, int32_t size,
                                               const MbModeInfo *nb_mi, void *fun_ctx);
void ryx_av1_calc_target_weighted_pred_left_c(int32_t hbd, MacroBlockD *xd, int32_t rel_pos, int32_t size,
                                              const MbModeInfo *nb_mi, void *fun_ctx);
/* The same at AVX2 (8-bit strips, any position, size and overlap). */
void ryx_av1_calc_target_weighted_pred_above_avx2(int32_t hbd, MacroBlockD *xd, int32_t rel_pos, int32_t size,
                                                  const MbModeInfo *nb_mi, void *fun_ctx);
void ryx_av1_calc_target_weighted_pred_left_avx2(int32_t hbd, MacroBlockD *xd, int32_t rel_pos, int32_t size,
                                                 const MbModeInfo *nb_mi, void *fun_ctx);
extern RYX_KERNEL(OverlappableFn) ryx_av1_calc_target_weighted_pred_above;
extern RYX_KERNEL(OverlappableFn) ryx_av1_calc_target_weighted_pred_left;

/* The OBMC search target of the block at (mi_row, mi_col): wsrc = source x
 * 4096 minus the neighbours' weighted strips, mask = the own prediction's
 * weight x 4096; nothing when the block exceeds the context's size limit. */
void precompute_obmc_data(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx, const AV1Common *cm,
                          MacroBlockD *xd, int32_t mi_row, int32_t mi_col, const uint8_t *above, int32_t above_stride,
                          const uint8_t *left, int32_t left_stride);

#ifdef __cplusplus
}
#endif

#endif
