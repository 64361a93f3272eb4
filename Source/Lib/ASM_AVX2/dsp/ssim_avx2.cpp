/*
 * AVX2 SSIM of 4x4 and 8x8 windows: the five sums of the window in 32-bit
 * lanes that wrap as the scalar kernel's unsigned sums do (products by the
 * low-half multiply, so 16-bit samples of any value give its sums), then the
 * scalar similarity of those sums.
 */
#include <immintrin.h>
#include <string.h>

#include "dsp/md_kernels.h"
#include "picture/pic_stats.h"

namespace {

/* Eight samples widened to 32 bits: one 8-sample row, or two 4-sample rows. */
inline __m256i widen(const uint8_t *a, const uint8_t *b, bool pair) {
    int64_t v;
    if (pair) {
        int32_t lo, hi;
        memcpy(&lo, a, 4);
        memcpy(&hi, b, 4);
        v = (int64_t)(uint32_t)lo | (int64_t)((uint64_t)(uint32_t)hi << 32);
    } else {
        memcpy(&v, a, 8);
    }
    return _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(v));
}
inline __m256i widen(const uint16_t *a, const uint16_t *b, bool pair) {
    const __m128i v = pair ? _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(a)),
                                                _mm_loadl_epi64(reinterpret_cast<const __m128i *>(b)))
                           : _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
    return _mm256_cvtepu16_epi32(v);
}

inline uint32_t lane_sum(__m256i v) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s         = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
    s         = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
    return (uint32_t)_mm_cvtsi128_si32(s);
}

template <int N, class T>
double window_ssim(const T *src, uint32_t src_stride, const T *rec, uint32_t rec_stride, uint32_t bit_depth) {
    __m256i sx = _mm256_setzero_si256(), sy = sx, sxx = sx, syy = sx, sxy = sx;
    // Eight samples per step: a row of 8, or rows r and r + 1 of 4.
    constexpr int kRowsPerStep = N == 4 ? 2 : 1;
    for (int r = 0; r < N; r += kRowsPerStep) {
        const T      *s = src + (size_t)r * src_stride, *c = rec + (size_t)r * rec_stride;
        const __m256i x = widen(s, s + src_stride, N == 4), y = widen(c, c + rec_stride, N == 4);
        sx              = _mm256_add_epi32(sx, x);
        sy              = _mm256_add_epi32(sy, y);
        sxx             = _mm256_add_epi32(sxx, _mm256_mullo_epi32(x, x));
        syy             = _mm256_add_epi32(syy, _mm256_mullo_epi32(y, y));
        sxy             = _mm256_add_epi32(sxy, _mm256_mullo_epi32(x, y));
    }
    return ryx_ssim_similarity(lane_sum(sx), lane_sum(sy), lane_sum(sxx), lane_sum(syy), lane_sum(sxy), N * N,
                               bit_depth);
}

} // namespace

extern "C" double ryx_ssim_4x4_avx2(const uint8_t *src, uint32_t src_stride, const uint8_t *rec, uint32_t rec_stride) {
    return window_ssim<4>(src, src_stride, rec, rec_stride, 8);
}
extern "C" double ryx_ssim_8x8_avx2(const uint8_t *src, uint32_t src_stride, const uint8_t *rec, uint32_t rec_stride) {
    return window_ssim<8>(src, src_stride, rec, rec_stride, 8);
}
extern "C" double ryx_ssim_4x4_hbd_avx2(const uint16_t *src, uint32_t src_stride, const uint16_t *rec,
                                        uint32_t rec_stride) {
    return window_ssim<4>(src, src_stride, rec, rec_stride, 10);
}
extern "C" double ryx_ssim_8x8_hbd_avx2(const uint16_t *src, uint32_t src_stride, const uint16_t *rec,
                                        uint32_t rec_stride) {
    return window_ssim<8>(src, src_stride, rec, rec_stride, 10);
}
