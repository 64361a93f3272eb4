/*
 * Sum of squared errors between the same rectangle of two sample planes,
 * for PSNR: 16x16 tiles through the 16x16 MSE kernel pointers, plus a right
 * strip and a bottom strip measured directly.
 */
#ifndef RYX_PICTURE_SSE_H
#define RYX_PICTURE_SSE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 8-bit planes. A zero or negative size gives 0. */
int64_t get_sse_region_8bit(const uint8_t *a, int32_t a_stride, const uint8_t *b, int32_t b_stride, int32_t width,
                            int32_t height);
/* 16-bit planes passed as halved-address handles. */
int64_t get_sse_region_16bit(const uint8_t *a, int32_t a_stride, const uint8_t *b, int32_t b_stride, int32_t width,
                             int32_t height);

#ifdef __cplusplus
}
#endif

#endif
