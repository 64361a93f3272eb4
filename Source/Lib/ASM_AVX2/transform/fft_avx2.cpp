/*
 * AVX2 8x8, 16x16 and 32x32 float FFTs and their inverses. The 1-D kernels
 * instantiate the scalar transforms over eight-lane vectors (eight columns
 * per call, the scalar operations in the scalar order, no fused
 * multiply-add); the transpose moves 8x8 tiles through registers and the
 * forward transforms share the SSE2 expansion of the packed result.
 */
#include <immintrin.h>

#include "transform/fft.h"
#include "transform/fft_template.h"

namespace {

struct Avx2Ops {
    using T = __m256;
    static __m256 load(const float *p) { return _mm256_loadu_ps(p); }
    static void   store(float *p, __m256 v) { _mm256_storeu_ps(p, v); }
    static __m256 add(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
    static __m256 sub(__m256 a, __m256 b) { return _mm256_sub_ps(a, b); }
    static __m256 mul(__m256 a, __m256 b) { return _mm256_mul_ps(a, b); }
    static __m256 set1(float c) { return _mm256_set1_ps(c); }
};

template <int N> void fft1d_avx2(const float *input, float *output, int32_t stride) {
    ryx_fft::fft1d<Avx2Ops, N>(input, output, stride);
}

template <int N> void ifft1d_avx2(const float *input, float *output, int32_t stride) {
    ryx_fft::ifft1d<Avx2Ops, N>(input, output, stride);
}

/* The inverse's single columns: the scalar transform itself, instantiated
 * here so that it inlines with its stride known. */
template <int N> void fft1d_single(const float *input, float *output, int32_t stride) {
    ryx_fft::fft1d<ryx_fft::FloatOps, N>(input, output, stride);
}

void transpose_8x8_float_avx2(const float *src, float *dst, int32_t src_stride, int32_t dst_stride) {
    __m256 r[8], t[8];
    for (int i = 0; i < 8; ++i) r[i] = _mm256_loadu_ps(src + i * src_stride);
    // Pairs of rows, then pairs of pairs, interleaved within each 128-bit half.
    for (int i = 0; i < 8; i += 2) {
        t[i]     = _mm256_unpacklo_ps(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_ps(r[i], r[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        r[i]     = _mm256_shuffle_ps(t[i], t[i + 2], 0x44);
        r[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], 0xEE);
        r[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], 0x44);
        r[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], 0xEE);
    }
    // Low halves hold columns 0..3, high halves columns 4..7.
    for (int i = 0; i < 4; ++i) {
        _mm256_storeu_ps(dst + i * dst_stride, _mm256_permute2f128_ps(r[i], r[i + 4], 0x20));
        _mm256_storeu_ps(dst + (i + 4) * dst_stride, _mm256_permute2f128_ps(r[i], r[i + 4], 0x31));
    }
}

void transpose_float_avx2(const float *input, float *output, int32_t n) {
    for (int32_t i = 0; i < n; i += 8)
        for (int32_t j = 0; j < n; j += 8) transpose_8x8_float_avx2(input + i * n + j, output + j * n + i, n, n);
}

} // namespace

#define RYX_FFT_AVX2(n)                                                                                      \
    extern "C" void ryx_aom_fft##n##x##n##_float_avx2(const float *input, float *temp, float *output) {      \
        ryx_fft::fft_2d<n, 8>(input, temp, output, fft1d_avx2<n>, transpose_float_avx2,                      \
                              fft_unpack_2d_output_sse2);                                                    \
    }                                                                                                        \
    extern "C" void ryx_aom_ifft##n##x##n##_float_avx2(const float *input, float *temp, float *output) {     \
        ryx_fft::ifft_2d<n, 8>(input, temp, output, fft1d_single<n>, fft1d_avx2<n>, ifft1d_avx2<n>,          \
                               transpose_float_avx2);                                                        \
    }
RYX_FFT_AVX2(8)
RYX_FFT_AVX2(16)
RYX_FFT_AVX2(32)
#undef RYX_FFT_AVX2
