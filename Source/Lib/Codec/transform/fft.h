/*
 * Two-dimensional single-precision FFTs of real n x n blocks (n = 2..32) and
 * their unnormalised inverses (inverse of forward = n^2 x input). Spectrum:
 * interleaved (re, im) at 2 (v n + u); only the columns u = 0..n/2 are
 * written by the forward transform and read by the inverse.
 */
#ifndef RYX_FFT_H
#define RYX_FFT_H

#include <stdint.h>
#include "dsp/kernel_ptr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One column (element j at [j * stride]); vector forms cover adjacent columns. */
typedef void (*RyxFft1dFn)(const float *input, float *output, int32_t stride);
typedef void (*RyxFftTransposeFn)(const float *input, float *output, int32_t n);
typedef void (*RyxFftUnpackFn)(const float *input, float *output, int32_t n);

void ryx_aom_fft_2d_gen(const float *input, float *temp, float *output, int32_t n, RyxFft1dFn tform,
                        RyxFftTransposeFn transpose, RyxFftUnpackFn unpack, int32_t vec_size);
/* fft_single transforms one column, fft_multi and ifft_multi vec_size columns. */
void ryx_aom_ifft_2d_gen(const float *input, float *temp, float *output, int32_t n, RyxFft1dFn fft_single,
                         RyxFft1dFn fft_multi, RyxFft1dFn ifft_multi, RyxFftTransposeFn transpose,
                         int32_t vec_size);

/* Scalar building blocks of the drivers (packed one-dimensional form). */
void fft1d_2_float(const float *input, float *output, int32_t stride);
void fft1d_4_float(const float *input, float *output, int32_t stride);
void fft1d_8_float(const float *input, float *output, int32_t stride);
void fft1d_16_float(const float *input, float *output, int32_t stride);
void fft1d_32_float(const float *input, float *output, int32_t stride);
void ifft1d_2_float(const float *input, float *output, int32_t stride);
void ifft1d_4_float(const float *input, float *output, int32_t stride);
void ifft1d_8_float(const float *input, float *output, int32_t stride);
void ifft1d_16_float(const float *input, float *output, int32_t stride);
void ifft1d_32_float(const float *input, float *output, int32_t stride);
void transpose_float(const float *input, float *output, int32_t n);
void unpack_fft_2d_output(const float *packed, float *output, int32_t n);

/* SIMD variants: SSE2 at n = 4, AVX2 at n = 8, 16 and 32. The SSE2
 * expansion of a packed 2-D result (n = 4, 8, 16, 32) serves all of them. */
void fft_unpack_2d_output_sse2(const float *packed, float *output, int32_t n);
void ryx_aom_fft4x4_float_sse2(const float *input, float *temp, float *output);
void ryx_aom_ifft4x4_float_sse2(const float *input, float *temp, float *output);
void ryx_aom_fft8x8_float_avx2(const float *input, float *temp, float *output);
void ryx_aom_fft16x16_float_avx2(const float *input, float *temp, float *output);
void ryx_aom_fft32x32_float_avx2(const float *input, float *temp, float *output);
void ryx_aom_ifft8x8_float_avx2(const float *input, float *temp, float *output);
void ryx_aom_ifft16x16_float_avx2(const float *input, float *temp, float *output);
void ryx_aom_ifft32x32_float_avx2(const float *input, float *temp, float *output);

#define RYX_FFT_SIZES(X) X(2) X(4) X(8) X(16) X(32)

#define RYX_FFT_DECLARE(n)                                                                    \
    void ryx_aom_fft##n##x##n##_float_c(const float *input, float *temp, float *output);     \
    extern RYX_KERNEL(void(const float *input, float *temp, float *output)) ryx_aom_fft##n##x##n##_float; \
    void ryx_aom_ifft##n##x##n##_float_c(const float *input, float *temp, float *output);    \
    extern RYX_KERNEL(void(const float *input, float *temp, float *output)) ryx_aom_ifft##n##x##n##_float;
RYX_FFT_SIZES(RYX_FFT_DECLARE)
#undef RYX_FFT_DECLARE

#ifdef __cplusplus
}
#endif

#endif
