/*
 * Forward 2-D transforms, eight 32-bit lanes at a time (the lane-generic flow
 * of transform/fwd_txfm_lanes.h); the four-sample-wide sizes use the low four
 * lanes. Types a size does not serve here go to the scalar kernel of the same
 * entry.
 */
#include <immintrin.h>

#include "transform/fwd_txfm_lanes.h"

namespace {

/* The vector operations of the lane-generic flow on eight lanes; g = 4 keeps
 * loads and stores to the low four. */
struct Lanes8 {
    using V                = __m256i;
    static constexpr int L = 8;
    static V add(V a, V b) { return _mm256_add_epi32(a, b); }
    static V sub(V a, V b) { return _mm256_sub_epi32(a, b); }
    static V neg(V a) { return _mm256_sub_epi32(_mm256_setzero_si256(), a); }
    static V mul(int32_t w, V x) { return _mm256_mullo_epi32(_mm256_set1_epi32(w), x); }
    static V set1(int32_t x) { return _mm256_set1_epi32(x); }
    // The trailing underscore is needed because "and" is an operator token in C++.
    static V and_(V a, V b) { return _mm256_and_si256(a, b); }
    // The count travels in a vector register because bit is a run-time value. The shift is
    // arithmetic and rounds towards minus infinity, so rounding to nearest needs half added
    // beforehand.
    static V srai(V a, int bit) { return _mm256_sra_epi32(a, _mm_cvtsi32_si128(bit)); }
    static V sll(V a, int bit) { return _mm256_sll_epi32(a, _mm_cvtsi32_si128(bit)); }
    /* (x * factor + 2048) >> 12 with 64-bit products, as the scalar scaling. */
    static V scale_q12(V x, int32_t factor) {
        const V f    = _mm256_set1_epi32(factor);
        const V r    = _mm256_set1_epi64x(2048);
        // The multiply reads only the even lanes, as signed values. A logical shift is enough
        // although the sum may be negative, because only the low 32 bits of each result are kept.
        // With x = -100 and factor 5793: -579300 + 2048 = -577252, which shifts to -141.
        const V even = _mm256_srli_epi64(_mm256_add_epi64(_mm256_mul_epi32(x, f), r), 12);
        // The odd lanes are moved down to where the multiply reads them; the blend below puts
        // their results back in the odd places.
        const V odd  = _mm256_srli_epi64(_mm256_add_epi64(_mm256_mul_epi32(_mm256_srli_epi64(x, 32), f), r), 12);
        return _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
    }
    // With g = 4 only eight bytes are read and the upper four lanes become zero, so a narrow block
    // is not read past its row.
    static V load_i16(const int16_t *p, int g) {
        return _mm256_cvtepi16_epi32(g == 8 ? _mm_loadu_si128((const __m128i *)p) : _mm_loadl_epi64((const __m128i *)p));
    }
    static V load_i32(const int32_t *p, int g) {
        return g == 8 ? _mm256_loadu_si256((const V *)p)
                      : _mm256_inserti128_si256(_mm256_setzero_si256(), _mm_loadu_si128((const __m128i *)p), 0);
    }
    // With g = 4 only 16 bytes are written; the samples after them stay untouched.
    static void store_i32(int32_t *p, V v, int g) {
        if (g == 8)
            _mm256_storeu_si256((V *)p, v);
        else
            _mm_storeu_si128((__m128i *)p, _mm256_castsi256_si128(v));
    }
    // The shuffle for g = 4 works inside each 128-bit half, turning lanes 0..7 into 3 2 1 0 7 6 5
    // 4, which is enough as only the low four matter. Eight lanes need the permute that crosses
    // the halves.
    static V reverse(V v, int g) {
        return g == 8 ? _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0))
                      : _mm256_shuffle_epi32(v, 0x1B);
    }
    // Transposes 8x8 values in place. The unpacks stay inside 128-bit halves, so u[c] gets column
    // c of rows 0 to 3 in its low half and column c + 4 in its high half; u[c + 4] holds the same
    // for rows 4 to 7.
    static void transpose(V *v) {
        V u[8];
        for (int q = 0; q < 8; q += 4) {
            const V t0 = _mm256_unpacklo_epi32(v[q], v[q + 1]), t1 = _mm256_unpackhi_epi32(v[q], v[q + 1]);
            const V t2 = _mm256_unpacklo_epi32(v[q + 2], v[q + 3]), t3 = _mm256_unpackhi_epi32(v[q + 2], v[q + 3]);
            u[q]       = _mm256_unpacklo_epi64(t0, t2);
            u[q + 1]   = _mm256_unpackhi_epi64(t0, t2);
            u[q + 2]   = _mm256_unpacklo_epi64(t1, t3);
            u[q + 3]   = _mm256_unpackhi_epi64(t1, t3);
        }
        // Joining the two low halves gives column c, and the two high halves column c + 4.
        for (int c = 0; c < 4; ++c) {
            v[c]     = _mm256_permute2x128_si256(u[c], u[c + 4], 0x20);
            v[c + 4] = _mm256_permute2x128_si256(u[c], u[c + 4], 0x31);
        }
    }
};

} // namespace

// Defines three entries per size that differ in the second template argument (1, 2 or 4) and in
// the scalar kernel passed along, which must be the one of the same size and the same N2 or N4
// form.
#define RYX_DEFINE_FWD_AVX2(sz, t)                                                                                   \
    void ryx_av1_fwd_txfm2d_##sz##_avx2(const int16_t *input, int32_t *output, uint32_t stride, TxfmType tx_type,    \
                                        uint8_t bd) {                                                               \
        fwd_entry<Lanes8, 1>(input, output, stride, tx_type, t, ryx_av1_fwd_txfm2d_##sz##_c, bd);                  \
    }                                                                                                                \
    void ryx_av1_fwd_txfm2d_##sz##_N2_avx2(const int16_t *input, int32_t *output, uint32_t stride, TxfmType tx_type, \
                                           uint8_t bd) {                                                            \
        fwd_entry<Lanes8, 2>(input, output, stride, tx_type, t, ryx_av1_fwd_txfm2d_##sz##_N2_c, bd);               \
    }                                                                                                                \
    void ryx_av1_fwd_txfm2d_##sz##_N4_avx2(const int16_t *input, int32_t *output, uint32_t stride, TxfmType tx_type, \
                                           uint8_t bd) {                                                            \
        fwd_entry<Lanes8, 4>(input, output, stride, tx_type, t, ryx_av1_fwd_txfm2d_##sz##_N4_c, bd);               \
    }
RYX_FWD_TXFM_SIZES_ABOVE_4X4(RYX_DEFINE_FWD_AVX2)
#undef RYX_DEFINE_FWD_AVX2
