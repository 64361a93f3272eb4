/*
 * Normative horizontal upscaling of a super-resolved plane, one tile column
 * at a time with the position carried across, so that the result equals one
 * pass over each row with the picture-edge clamping an AV1 decoder applies.
 */
#ifndef RYX_SUPERRES_UPSCALE_H
#define RYX_SUPERRES_UPSCALE_H

#include <stdint.h>

#include "common/av1_common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* src at the picture origin, with at least 5 writable columns of padding on
 * each side (they hold the same values again on return). sub_x: the plane's
 * horizontal subsampling. 16-bit samples when bd > 8 or is_16bit is set;
 * strides in samples. */
void ryx_av1_upscale_normative_plane(const AV1Common *cm, uint8_t *src, int32_t src_stride, uint8_t *dst,
                                     int32_t dst_stride, int32_t rows, int32_t sub_x, int32_t bd, uint8_t is_16bit);

/* One tile column: w source columns into W destination columns, with the
 * picture-edge padding at the sides that are picture edges. */
void upscale_normative_rect(uint8_t *src, int32_t rows, int32_t w, int32_t src_stride, uint8_t *dst, int32_t rows2,
                            int32_t W, int32_t dst_stride, int32_t step, int32_t x0, int32_t pad_left,
                            int32_t pad_right);
void highbd_upscale_normative_rect(uint16_t *src, int32_t rows, int32_t w, int32_t src_stride, uint16_t *dst,
                                   int32_t rows2, int32_t W, int32_t dst_stride, int32_t step, int32_t x0,
                                   int32_t pad_left, int32_t pad_right, int32_t bd);
/* src: one sample left of the tile start. */
void convolve_horiz_rs(const uint8_t *src, int32_t src_stride, uint8_t *dst, int32_t dst_stride, int32_t w,
                       int32_t h, const int16_t (*filter)[8], int32_t x0, int32_t step);
void highbd_convolve_horiz_rs(const uint16_t *src, int32_t src_stride, uint16_t *dst, int32_t dst_stride,
                              int32_t w, int32_t h, const int16_t (*filter)[8], int32_t x0, int32_t step,
                              int32_t bd);
int32_t upscale_convolve_step(int32_t in_length, int32_t out_length);
int32_t upscale_convolve_x0(int32_t in_length, int32_t out_length, int32_t step);

#ifdef __cplusplus
}
#endif

#endif
