/*
 * SSE4.1 operations of the 16-bit-sample inverse transform driver on four
 * 32-bit lanes, shared by the SSE4.1 entries and the AVX2 entries of sizes
 * with a 4-sample side. Internal linkage: every including unit compiles its
 * own copy with its own flags.
 */
#ifndef RYX_INV_TXFM_HBD_OPS_SSE41_H
#define RYX_INV_TXFM_HBD_OPS_SSE41_H

#include <smmintrin.h>
#include <stdint.h>

namespace {

struct Sse41 {
    using V                = __m128i;
    static constexpr int L = 4;
    static V zero() { return _mm_setzero_si128(); }
    static V set1(int x) { return _mm_set1_epi32(x); }
    static V load(const int32_t *p) { return _mm_loadu_si128((const __m128i *)p); }
    static void store(int32_t *p, V v) { _mm_storeu_si128((__m128i *)p, v); }
    static V add(V a, V b) { return _mm_add_epi32(a, b); }
    static V sub(V a, V b) { return _mm_sub_epi32(a, b); }
    static V mul(V a, V b) { return _mm_mullo_epi32(a, b); }
    template <int K> static V srai(V a) { return _mm_srai_epi32(a, K); }
    static V min(V a, V b) { return _mm_min_epi32(a, b); }
    static V max(V a, V b) { return _mm_max_epi32(a, b); }
    static bool is_zero(V a) { return _mm_testz_si128(a, a) != 0; }
    static void transpose(const V *in, V *out) {
        const __m128i a0 = _mm_unpacklo_epi32(in[0], in[1]), a1 = _mm_unpackhi_epi32(in[0], in[1]);
        const __m128i a2 = _mm_unpacklo_epi32(in[2], in[3]), a3 = _mm_unpackhi_epi32(in[2], in[3]);
        out[0]           = _mm_unpacklo_epi64(a0, a2);
        out[1]           = _mm_unpackhi_epi64(a0, a2);
        out[2]           = _mm_unpacklo_epi64(a1, a3);
        out[3]           = _mm_unpackhi_epi64(a1, a3);
    }
    static V load_px(const uint16_t *p) { return _mm_cvtepu16_epi32(_mm_loadl_epi64((const __m128i *)p)); }
    static void store_px(uint16_t *p, V v) { _mm_storel_epi64((__m128i *)p, _mm_packus_epi32(v, v)); }
};
} // namespace

#endif
