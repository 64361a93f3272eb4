/*
 * The second reference of a masked compound block (wedge or
 * difference-weighted): predicted into a temporary compound buffer, then
 * blended with the first reference's compound buffer through the block's
 * mask. Also the 16-bit window that joins a split reference before filtering.
 */
#ifndef RYX_MASKED_COMPOUND_H
#define RYX_MASKED_COMPOUND_H

#include <stdint.h>

#include "prediction/convolve.h"
#include "common/definitions.h"
#include "prediction/inter_masks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Joins the 8-bit and 2-bit planes (one stride) around a block at src into
 * window (at most 288 x 288 samples): 8 rows above and 8 samples left, and
 * twice the block's side in each scaled direction. Returns the block's
 * first sample in the window; *stride receives the window stride. */
const uint16_t *join_split_window(const uint8_t *src, const uint8_t *src_2b, int32_t src_stride,
                                  const ScaleFactors *sf, int32_t bw, int32_t bh, uint16_t *window,
                                  int32_t *stride);

/* src (and src_2b) at the block's moved position; conv_params->compound_buffer
 * holds the first reference's prediction and do_average is 0. With hbd, src
 * and dst hold 16-bit samples unless the reference is split. */
void predict_masked_second_reference(const uint8_t *src, const uint8_t *src_2b, int32_t src_stride, uint8_t *dst,
                                     int32_t dst_stride, BlockSize bsize, int32_t bw, int32_t bh,
                                     uint32_t interp_filters, const SubpelPosition *subpel, const ScaleFactors *sf,
                                     ConvolveParams *conv_params, const InterInterCompoundData *comp_data,
                                     uint8_t *seg_mask, int32_t bit_depth, int32_t is_chroma, int32_t is_intrabc,
                                     int32_t hbd);
/* The same with the second reference warped; src at the plane's origin. */
void predict_masked_warped_second_reference(const uint8_t *src, const uint8_t *src_2b, int32_t src_stride,
                                            int32_t plane_width, int32_t plane_height, uint8_t *dst,
                                            int32_t dst_stride, BlockSize bsize, int32_t bw, int32_t bh,
                                            ConvolveParams *conv_params, const InterInterCompoundData *comp_data,
                                            uint8_t *seg_mask, int32_t bit_depth, int32_t plane, int32_t p_col,
                                            int32_t p_row, const WarpedMotionParams *wm, int32_t hbd);

#ifdef __cplusplus
}
#endif

#endif
