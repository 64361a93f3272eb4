/*
 * AVX-512 high-bit-depth predictors of the 32- and 64-wide blocks: DC, DC
 * top, DC left, V, H, SMOOTH, SMOOTH_V and SMOOTH_H. Thirty-two samples per
 * vector, so every row is one or two full stores; the walks are the ones
 * every level shares (prediction/intra_pred_highbd_lanes.h).
 *
 * The sums and blends take the same per-lane steps as the narrower levels
 * (signed 16-bit multiply-adds into 32-bit lanes, unsigned narrowing), so
 * the levels agree with each other on every input, not only on the samples
 * of at most 12 bits for which they equal the scalar kernels.
 */
#include <immintrin.h>

/* This compiler's headers fill the unused lanes of the shift intrinsics'
 * masked forms with _mm512_undefined_epi32(), which its uninitialised-value
 * warnings report. */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "prediction/intra_pred_highbd_lanes.h"
#include "prediction/intra_prediction.h"

namespace {

// Sum of the 32-bit lanes of a 128-bit value.
inline uint32_t fold(__m128i s) {
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4e));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xb1));
    return (uint32_t)_mm_cvtsi128_si32(s);
}

struct Lanes {
    using V                     = __m512i;
    static constexpr int kLanes = 32;

    // Every block here is 32 or 64 wide: rows are whole vectors.
    template <int N> static V load(const uint16_t *p) {
        static_assert(N == 32, "32 samples");
        return _mm512_loadu_si512(reinterpret_cast<const void *>(p));
    }
    template <int N> static void store(uint16_t *p, V v) {
        static_assert(N == 32, "32 samples");
        _mm512_storeu_si512(reinterpret_cast<void *>(p), v);
    }
    // The left columns of 8 and 16 samples are read at their own length.
    template <int N> static uint32_t sum(const uint16_t *p) {
        static_assert(N == 8 || N == 16 || N == 32, "8, 16 or 32 samples");
        if (N == 8)
            return fold(_mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), _mm_set1_epi16(1)));
        // Halves of 16 samples, added in 32-bit lanes.
        const __m256i ones = _mm256_set1_epi16(1);
        __m256i       t    = _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)), ones);
        if (N == 32)
            t = _mm256_add_epi32(t, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 16)), ones));
        return fold(_mm_add_epi32(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1)));
    }
    template <int N> static V widen(const uint8_t *w) {
        static_assert(N == 32, "32 weights");
        return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(w)));
    }

    static V splat(int x) { return _mm512_set1_epi16((int16_t)x); }
    static V sub(V a, V b) { return _mm512_sub_epi16(a, b); }
    static V pair(int lo, int hi) { return _mm512_set1_epi32((int32_t)((uint32_t)(uint16_t)lo | (uint32_t)hi << 16)); }
    // Interleaves and narrowing work within 128-bit lanes alike, so pack()
    // puts the unpacklo and unpackhi halves back in column order.
    static V unpacklo(V a, V b) { return _mm512_unpacklo_epi16(a, b); }
    static V unpackhi(V a, V b) { return _mm512_unpackhi_epi16(a, b); }
    static V madd(V a, V b) { return _mm512_madd_epi16(a, b); }
    static V add32(V a, V b) { return _mm512_add_epi32(a, b); }
    template <int S> static V round_shift(V v, V r) {
        return _mm512_sra_epi32(_mm512_add_epi32(v, r), _mm_cvtsi32_si128(S));
    }
    static V pack(V lo, V hi) { return _mm512_packus_epi32(lo, hi); }
};

} // namespace

extern "C" {

#define RYX_HBD_AVX512_PRED(k, w, h)                                                                            \
    void ryx_aom_highbd_##k##_predictor_##w##x##h##_avx512(uint16_t *dst, ptrdiff_t stride, const uint16_t *above, \
                                                           const uint16_t *left, int32_t bd) {                  \
        ryx::intra_hbd_lanes::k<Lanes, w, h>(dst, stride, above, left, bd);                                     \
    }
#define RYX_HBD_AVX512_SIZES(k)                                                                                 \
    RYX_HBD_AVX512_PRED(k, 32, 8) RYX_HBD_AVX512_PRED(k, 32, 16) RYX_HBD_AVX512_PRED(k, 32, 32)                   \
    RYX_HBD_AVX512_PRED(k, 32, 64) RYX_HBD_AVX512_PRED(k, 64, 16) RYX_HBD_AVX512_PRED(k, 64, 32)                  \
    RYX_HBD_AVX512_PRED(k, 64, 64)
RYX_HBD_AVX512_SIZES(dc)
RYX_HBD_AVX512_SIZES(dc_top)
RYX_HBD_AVX512_SIZES(dc_left)
RYX_HBD_AVX512_SIZES(v)
RYX_HBD_AVX512_SIZES(h)
RYX_HBD_AVX512_SIZES(smooth)
RYX_HBD_AVX512_SIZES(smooth_v)
RYX_HBD_AVX512_SIZES(smooth_h)
#undef RYX_HBD_AVX512_SIZES
#undef RYX_HBD_AVX512_PRED

} // extern "C"
