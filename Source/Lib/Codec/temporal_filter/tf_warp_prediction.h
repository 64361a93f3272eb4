/*
 * Two motion-compensated services outside mode decision: the luma block
 * prediction of the temporal filter, and the warp error by which global
 * motion estimation rates a model (a block-wise SAD with an early stop).
 */
#ifndef RYX_TF_WARP_PREDICTION_H
#define RYX_TF_WARP_PREDICTION_H

#include <stdint.h>

#include "prediction/convolve.h"
#include "common/definitions.h"
#include "common/macroblockd.h"
#include "picture/pic_buffer_desc.h"

#ifdef __cplusplus
extern "C" {
#endif

struct SequenceControlSet;

/* Luma of one block at (block x, block y) moved by mv, into the prediction at
 * (dst x, dst y) from the pictures' origins; with row_skip_shift 1 only every
 * second row is filtered and written. 16-bit samples above 8 bits. Result 0. */
int32_t ryx_aom_tf_inter_prediction(const struct SequenceControlSet *scs, const ScaleFactors *sf,
                                    uint32_t interp_filters, MacroBlockD **xd, Mv mv, uint16_t block_x,
                                    uint16_t block_y, uint8_t width, uint8_t height, const UdPictureBufferDesc *ref_pic,
                                    UdPictureBufferDesc *pred_pic, uint16_t dst_x, uint16_t dst_y, uint32_t bit_depth,
                                    int32_t row_skip_shift);
void tf_predict_block(const struct SequenceControlSet *scs, const uint8_t *src, uint8_t *dst, uint16_t pre_y,
                      uint16_t pre_x, Mv mv, const ScaleFactors *sf, ConvolveParams *conv_params,
                      uint32_t interp_filters, uint16_t frame_width, uint16_t frame_height, uint8_t width,
                      uint8_t height, const MacroBlockD *xd, int32_t src_stride, int32_t dst_stride,
                      uint32_t bit_depth, int32_t row_skip_shift);

/* The SAD of the warped reference against the current picture (both 8-bit,
 * at their plane origins) over the region, in 32 x 32 blocks; with the
 * checkerboard flag only alternate blocks are measured and the sum doubled.
 * Returns as soon as the sum exceeds best_error; INT64_MAX when the model's
 * shear is invalid. The model is only read. */
int64_t ryx_aom_warp_plane_wrapper(const WarpedMotionParams *wm, const uint8_t *ref, int32_t width, int32_t height,
                                   int32_t stride, const uint8_t *dst, int32_t p_col, int32_t p_row, int32_t p_width,
                                   int32_t p_height, int32_t p_stride, int32_t subsampling_x, int32_t subsampling_y,
                                   uint8_t checkerboard, int64_t best_error);
int64_t compute_warp_error(const WarpedMotionParams *wm, const uint8_t *ref, int32_t width, int32_t height,
                           int32_t stride, const uint8_t *dst, int32_t p_col, int32_t p_row, int32_t p_width,
                           int32_t p_height, int32_t p_stride, int32_t subsampling_x, int32_t subsampling_y,
                           uint8_t checkerboard, int64_t best_error);
/* Rounding 3 and 11 (bd - 7 and 21 - bd when bd + 6 > 16); the compound
 * buffer pointer is left as it is. */
void init_warp_convolve_params(ConvolveParams *conv_params, int32_t do_average, int32_t bd);

#ifdef __cplusplus
}
#endif

#endif
