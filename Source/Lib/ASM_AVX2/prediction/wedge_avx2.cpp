/*
 * AVX2 helpers of the wedge search: the clamped differences of squares, the
 * sign of a mask-weighted residual sum and the squared error of a wedge
 * blend, 16 values per step; the last n mod 16 values take the scalar
 * arithmetic.
 */
#include <immintrin.h>

#include "common/definitions.h"
#include "dsp/sum_squares.h"
#include "dsp/md_kernels.h"

namespace {

inline __m256i load16(const int16_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
inline __m256i load_mask16(const uint8_t *m) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(m)));
}

/* 32-bit squares of 16 values (lo/hi in unpack order). */
inline void squares(__m256i a, __m256i *lo, __m256i *hi) {
    const __m256i l = _mm256_mullo_epi16(a, a), h = _mm256_mulhi_epi16(a, a);
    *lo             = _mm256_unpacklo_epi16(l, h);
    *hi             = _mm256_unpackhi_epi16(l, h);
}

/* Sum of the 4 64-bit lanes. */
inline int64_t sum64(__m256i v) {
    const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return _mm_cvtsi128_si64(s) + _mm_extract_epi64(s, 1);
}

} // namespace

extern "C" {

void ryx_av1_wedge_compute_delta_squares_avx2(int16_t *d, const int16_t *a, const int16_t *b, int32_t n) {
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i al, ah, bl, bh;
        squares(load16(a + i), &al, &ah);
        squares(load16(b + i), &bl, &bh);
        // Saturating packing is the clamp to int16.
        const __m256i v = _mm256_packs_epi32(_mm256_sub_epi32(al, bl), _mm256_sub_epi32(ah, bh));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + i), v);
    }
    if (i < n)
        ryx_av1_wedge_compute_delta_squares_c(d + i, a + i, b + i, n - i);
}

int8_t ryx_av1_wedge_sign_from_residuals_avx2(const int16_t *ds, const uint8_t *m, int32_t n, int64_t limit) {
    __m256i acc64 = _mm256_setzero_si256();
    int32_t i     = 0;
    while (i + 16 <= n) {
        // Pair sums stay below 2^24; 64 steps stay below 2^31.
        __m256i acc32 = _mm256_setzero_si256();
        for (int32_t k = 0; k < 64 && i + 16 <= n; ++k, i += 16)
            acc32 = _mm256_add_epi32(acc32, _mm256_madd_epi16(load16(ds + i), load_mask16(m + i)));
        acc64 = _mm256_add_epi64(acc64, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(acc32)));
        acc64 = _mm256_add_epi64(acc64, _mm256_cvtepi32_epi64(_mm256_extracti128_si256(acc32, 1)));
    }
    int64_t acc = sum64(acc64);
    for (; i < n; ++i) acc += ds[i] * m[i];
    return acc > limit;
}

uint64_t ryx_av1_wedge_sse_from_residuals_avx2(const int16_t *r1, const int16_t *d, const uint8_t *m, int32_t n) {
    const __m256i k64  = _mm256_set1_epi16(64);
    __m256i       acc  = _mm256_setzero_si256();
    int32_t       i    = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i dv = load16(d + i), rv = load16(r1 + i), mv = load_mask16(m + i);
        const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(dv, rv), _mm256_unpacklo_epi16(mv, k64));
        const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(dv, rv), _mm256_unpackhi_epi16(mv, k64));
        const __m256i t  = _mm256_packs_epi32(lo, hi); // clamped to int16
        // Pair sums of squares reach 2^31: unsigned 32-bit, widened to 64.
        const __m256i sq = _mm256_madd_epi16(t, t);
        acc = _mm256_add_epi64(acc, _mm256_unpacklo_epi32(sq, _mm256_setzero_si256()));
        acc = _mm256_add_epi64(acc, _mm256_unpackhi_epi32(sq, _mm256_setzero_si256()));
    }
    uint64_t sum = (uint64_t)sum64(acc);
    for (; i < n; ++i) {
        const int32_t t = ryx_clamp(d[i] * m[i] + r1[i] * 64, -32768, 32767);
        sum += (uint64_t)(t * t);
    }
    return (sum + 2048) >> 12;
}

} // extern "C"
