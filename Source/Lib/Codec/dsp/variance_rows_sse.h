/*
 * SSE2 lane steps of the block and sub-pixel variances that the SSE2, SSSE3
 * and SSE4.1 levels share: row loads, the 16-bit difference sums widened in
 * time, the load/interpolate/store of one row segment and, where SSSE3 is
 * there, the halved-tap interpolation. Internal linkage: every
 * including unit compiles its own copy with its own flags.
 */
#ifndef RYX_VARIANCE_ROWS_SSE_H
#define RYX_VARIANCE_ROWS_SSE_H

#include <emmintrin.h>
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif
#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace {

inline __m128i load_4x2(const uint8_t *p, ptrdiff_t stride) {
    int32_t a, b;
    memcpy(&a, p, 4);
    memcpy(&b, p + stride, 4);
    return _mm_unpacklo_epi32(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b));
}

inline int32_t add_lanes(__m128i x) {
    x = _mm_add_epi32(x, _mm_shuffle_epi32(x, 0x4E));
    x = _mm_add_epi32(x, _mm_shuffle_epi32(x, 0xB1));
    return _mm_cvtsi128_si32(x);
}

/* Sums of eight 16-bit differences per vector: squares in 32-bit lanes,
 * differences in 16-bit lanes until widen(). */
struct SseSums {
    static constexpr int kLanes = 8;

    __m128i sse   = _mm_setzero_si128(); // four 32-bit sums of squares
    __m128i sum16 = _mm_setzero_si128(); // eight 16-bit sums of differences
    __m128i sum32 = _mm_setzero_si128(); // four 32-bit sums, widened from sum16

    template <bool kSum> void add_diff(__m128i d) {
        sse = _mm_add_epi32(sse, _mm_madd_epi16(d, d));
        if (kSum)
            sum16 = _mm_add_epi16(sum16, d);
    }
    void widen() {
        sum32 = _mm_add_epi32(sum32, _mm_madd_epi16(sum16, _mm_set1_epi16(1)));
        sum16 = _mm_setzero_si128();
    }
    uint32_t sse_total() const { return (uint32_t)add_lanes(sse); }
    int32_t  sum_total() const { return add_lanes(sum32); }
};

/* The interpolated bytes of the N (at most 16) low bytes of a and b at
 * offset k: lerp8(x, y) gives the eight 16-bit values of the low eight byte
 * pairs; offset 4 is the rounding average. */
template <int N, class Lerp8> inline __m128i lerp_bytes(__m128i a, __m128i b, int k, Lerp8 lerp8) {
    if (k == 4)
        return _mm_avg_epu8(a, b);
    const __m128i lo = lerp8(a, b);
    const __m128i hi = N == 16 ? lerp8(_mm_srli_si128(a, 8), _mm_srli_si128(b, 8)) : lo;
    return _mm_packus_epi16(lo, hi);
}

/* One row segment of N = 4, 8 or 16 samples. */
template <int N, class Lerp8>
inline void blend_segment(const uint8_t *a, const uint8_t *b, int k, uint8_t *dst, Lerp8 lerp8) {
    static_assert(N == 4 || N == 8 || N == 16, "segments of 4, 8 or 16 bytes");
    if (N == 4) {
        int32_t x, y;
        memcpy(&x, a, 4);
        memcpy(&y, b, 4);
        x = _mm_cvtsi128_si32(lerp_bytes<N>(_mm_cvtsi32_si128(x), _mm_cvtsi32_si128(y), k, lerp8));
        memcpy(dst, &x, 4);
    } else if (N == 8) {
        _mm_storel_epi64((__m128i *)dst, lerp_bytes<N>(_mm_loadl_epi64((const __m128i *)a),
                                                       _mm_loadl_epi64((const __m128i *)b), k, lerp8));
    } else {
        _mm_storeu_si128((__m128i *)dst, lerp_bytes<N>(_mm_loadu_si128((const __m128i *)a),
                                                       _mm_loadu_si128((const __m128i *)b), k, lerp8));
    }
}

#if defined(__SSSE3__)
/* The taps halved, (16 - 2k, 2k), on interleaved neighbour bytes: one
 * multiply-add per eight outputs, (x + 8) >> 4 gives the same values as the
 * seven-bit taps. */
struct HalvedTapBlend {
    static constexpr int kWidest = 16;

    template <int N> static void blend(const uint8_t *a, const uint8_t *b, int k, uint8_t *dst) {
        const __m128i taps = _mm_set1_epi16((int16_t)((2 * k) << 8 | (16 - 2 * k)));
        blend_segment<N>(a, b, k, dst, [taps](__m128i x, __m128i y) {
            const __m128i v = _mm_maddubs_epi16(_mm_unpacklo_epi8(x, y), taps);
            return _mm_srli_epi16(_mm_add_epi16(v, _mm_set1_epi16(8)), 4);
        });
    }
};
#endif

} // namespace

#endif
