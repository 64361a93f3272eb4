/*
 * Forward 2-D transforms, sixteen 32-bit lanes at a time (the lane-generic
 * flow of transform/fwd_txfm_lanes.h), for the sizes at least sixteen samples
 * wide. Types a size does not serve here go to the scalar kernel of the same
 * entry.
 */
#include <immintrin.h>

#include "transform/fwd_txfm_lanes.h"

/* GCC 12 takes the self-initialised placeholder of its own AVX-512 shift and
 * multiply intrinsics (_mm512_undefined_epi32) for an uninitialised value. */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

/* The vector operations of the lane-generic flow on sixteen lanes (every
 * size served here fills them all). */
struct Lanes16 {
    using V                = __m512i;
    static constexpr int L = 16;
    static V add(V a, V b) { return _mm512_add_epi32(a, b); }
    static V sub(V a, V b) { return _mm512_sub_epi32(a, b); }
    static V neg(V a) { return _mm512_sub_epi32(_mm512_setzero_si512(), a); }
    static V mul(int32_t w, V x) { return _mm512_mullo_epi32(_mm512_set1_epi32(w), x); }
    static V set1(int32_t x) { return _mm512_set1_epi32(x); }
    static V and_(V a, V b) { return _mm512_and_si512(a, b); }
    static V srai(V a, int bit) { return _mm512_sra_epi32(a, _mm_cvtsi32_si128(bit)); }
    static V sll(V a, int bit) { return _mm512_sll_epi32(a, _mm_cvtsi32_si128(bit)); }
    /* (x * factor + 2048) >> 12 with 64-bit products, as the scalar scaling. */
    static V scale_q12(V x, int32_t factor) {
        const V f    = _mm512_set1_epi32(factor);
        const V r    = _mm512_set1_epi64(2048);
        const V even = _mm512_srli_epi64(_mm512_add_epi64(_mm512_mul_epi32(x, f), r), 12);
        const V odd  = _mm512_srli_epi64(_mm512_add_epi64(_mm512_mul_epi32(_mm512_srli_epi64(x, 32), f), r), 12);
        return _mm512_mask_blend_epi32((__mmask16)0xAAAA, even, _mm512_slli_epi64(odd, 32));
    }
    static V load_i16(const int16_t *p, int g) {
        assert(g == L);
        (void)g;
        return _mm512_cvtepi16_epi32(_mm256_loadu_si256((const __m256i *)p));
    }
    static V load_i32(const int32_t *p, int) { return _mm512_loadu_si512((const void *)p); }
    static void store_i32(int32_t *p, V v, int) { _mm512_storeu_si512((void *)p, v); }
    static V    reverse(V v, int) {
        return _mm512_permutexvar_epi32(_mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0), v);
    }
    /* 4x4 transposes inside each 128-bit quarter, then the quarters. */
    static void transpose(V *v) {
        V u[16];
        for (int q = 0; q < 16; q += 4) {
            const V t0 = _mm512_unpacklo_epi32(v[q], v[q + 1]), t1 = _mm512_unpackhi_epi32(v[q], v[q + 1]);
            const V t2 = _mm512_unpacklo_epi32(v[q + 2], v[q + 3]), t3 = _mm512_unpackhi_epi32(v[q + 2], v[q + 3]);
            u[q]       = _mm512_unpacklo_epi64(t0, t2);
            u[q + 1]   = _mm512_unpackhi_epi64(t0, t2);
            u[q + 2]   = _mm512_unpacklo_epi64(t1, t3);
            u[q + 3]   = _mm512_unpackhi_epi64(t1, t3);
        }
        for (int c = 0; c < 4; ++c) {
            const V x0 = _mm512_shuffle_i32x4(u[c], u[4 + c], 0x44), x1 = _mm512_shuffle_i32x4(u[8 + c], u[12 + c], 0x44);
            const V x2 = _mm512_shuffle_i32x4(u[c], u[4 + c], 0xEE), x3 = _mm512_shuffle_i32x4(u[8 + c], u[12 + c], 0xEE);
            v[c]      = _mm512_shuffle_i32x4(x0, x1, 0x88);
            v[4 + c]  = _mm512_shuffle_i32x4(x0, x1, 0xDD);
            v[8 + c]  = _mm512_shuffle_i32x4(x2, x3, 0x88);
            v[12 + c] = _mm512_shuffle_i32x4(x2, x3, 0xDD);
        }
    }
};

} // namespace

#define RYX_DEFINE_FWD_AVX512(sz, t)                                                                                  \
    void ryx_av1_fwd_txfm2d_##sz##_avx512(const int16_t *input, int32_t *output, uint32_t stride, TxfmType tx_type,   \
                                          uint8_t bd) {                                                              \
        fwd_entry<Lanes16, 1>(input, output, stride, tx_type, t, ryx_av1_fwd_txfm2d_##sz##_c, bd);                   \
    }
#define RYX_DEFINE_FWD_PART_AVX512(sz, t, k)                                                                          \
    void ryx_av1_fwd_txfm2d_##sz##_avx512(const int16_t *input, int32_t *output, uint32_t stride, TxfmType tx_type,   \
                                          uint8_t bd) {                                                              \
        fwd_entry<Lanes16, k>(input, output, stride, tx_type, t, ryx_av1_fwd_txfm2d_##sz##_c, bd);                   \
    }
RYX_FWD_TXFM_AVX512_FULL_SIZES(RYX_DEFINE_FWD_AVX512)
RYX_FWD_TXFM_AVX512_PARTIAL_ENTRIES(RYX_DEFINE_FWD_PART_AVX512)
#undef RYX_DEFINE_FWD_AVX512
#undef RYX_DEFINE_FWD_PART_AVX512
