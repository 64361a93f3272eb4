/*
 * Kernels of the wedge and compound searches: block subtraction, the sum of
 * squares of a residual and the squared error of a wedge blend computed
 * directly from two residuals.
 */
#ifndef RYX_SUM_SQUARES_H
#define RYX_SUM_SQUARES_H

#include <stddef.h>
#include <stdint.h>
#include "dsp/kernel_ptr.h"

#ifdef __cplusplus
extern "C" {
#endif

void ryx_aom_subtract_block_c(int32_t rows, int32_t cols, int16_t *diff, ptrdiff_t diff_stride, const uint8_t *src,
                              ptrdiff_t src_stride, const uint8_t *pred, ptrdiff_t pred_stride);
extern RYX_KERNEL(void(int32_t rows, int32_t cols, int16_t *diff, ptrdiff_t diff_stride, const uint8_t *src,
                       ptrdiff_t src_stride, const uint8_t *pred, ptrdiff_t pred_stride)) ryx_aom_subtract_block;
/* Instruction-level kernel: cols 4, 8, 16, 32, 64 or 128; rows positive, and
 * even for cols 4, 8 and 16. */
void ryx_aom_subtract_block_sse2(int32_t rows, int32_t cols, int16_t *diff, ptrdiff_t diff_stride, const uint8_t *src,
                                 ptrdiff_t src_stride, const uint8_t *pred, ptrdiff_t pred_stride);
/* The SSE2 variant of the pointer: the kernel above for what it serves, the
 * scalar kernel for every other size. */
/* Widths 16 to 128 in 256-bit steps, the others through the SSE2 value. */
void ryx_aom_subtract_block_avx2(int32_t rows, int32_t cols, int16_t *diff, ptrdiff_t diff_stride,
                                 const uint8_t *src, ptrdiff_t src_stride, const uint8_t *pred,
                                 ptrdiff_t pred_stride);
void ryx_aom_subtract_block_sse2_or_c(int32_t rows, int32_t cols, int16_t *diff, ptrdiff_t diff_stride,
                                      const uint8_t *src, ptrdiff_t src_stride, const uint8_t *pred,
                                      ptrdiff_t pred_stride);

/* The difference wraps into int16. */
void ryx_aom_highbd_subtract_block_c(int32_t rows, int32_t cols, int16_t *diff, ptrdiff_t diff_stride,
                                     const uint16_t *src, ptrdiff_t src_stride, const uint16_t *pred,
                                     ptrdiff_t pred_stride);
/* Block sizes 4x4 to 128x128 vectorised, any other shape by the scalar kernel. */
void ryx_aom_highbd_subtract_block_sse2(int32_t rows, int32_t cols, int16_t *diff, ptrdiff_t diff_stride,
                                        const uint16_t *src, ptrdiff_t src_stride, const uint16_t *pred,
                                        ptrdiff_t pred_stride);
extern RYX_KERNEL(void(int32_t rows, int32_t cols, int16_t *diff, ptrdiff_t diff_stride, const uint16_t *src,
                       ptrdiff_t src_stride, const uint16_t *pred,
                       ptrdiff_t pred_stride)) ryx_aom_highbd_subtract_block;

/* n >= 1 values; squares in 32 bits, sum in 64. */
uint64_t ryx_aom_sum_squares_i16_c(const int16_t *src, uint32_t n);
uint64_t ryx_aom_sum_squares_i16_sse2(const int16_t *src, uint32_t n);
extern RYX_KERNEL(uint64_t(const int16_t *src, uint32_t n)) ryx_aom_sum_squares_i16;

/* (sum of clamp16(d m + 64 r1)^2 + 2048) >> 12 over n values; 0 for n <= 0. */
uint64_t ryx_av1_wedge_sse_from_residuals_c(const int16_t *r1, const int16_t *d, const uint8_t *m, int32_t n);
uint64_t ryx_av1_wedge_sse_from_residuals_sse2(const int16_t *r1, const int16_t *d, const uint8_t *m, int32_t n);
extern RYX_KERNEL(uint64_t(const int16_t *r1, const int16_t *d, const uint8_t *m,
                           int32_t n)) ryx_av1_wedge_sse_from_residuals;
uint64_t ryx_av1_wedge_sse_from_residuals_avx2(const int16_t *r1, const int16_t *d, const uint8_t *m, int32_t n);

#ifdef __cplusplus
}
#endif

#endif
