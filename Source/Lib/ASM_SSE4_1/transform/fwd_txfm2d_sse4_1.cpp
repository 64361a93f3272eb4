/*
 * Forward 2-D transforms, four 32-bit lanes at a time (the lane-generic flow
 * of transform/fwd_txfm_lanes.h), and the lossless 4x4 Walsh-Hadamard
 * transform. Types a size does not serve here go to the scalar kernel of the
 * same entry.
 */
#include <smmintrin.h>

#include "transform/fwd_txfm_lanes.h"

namespace {

using V = __m128i;

// Transposes in place. The four temporaries take in every input before a is overwritten.
inline void transpose4(V &a, V &b, V &c, V &d) {
    const V t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpacklo_epi32(c, d);
    const V t2 = _mm_unpackhi_epi32(a, b), t3 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(t0, t1);
    b = _mm_unpackhi_epi64(t0, t1);
    c = _mm_unpacklo_epi64(t2, t3);
    d = _mm_unpackhi_epi64(t2, t3);
}

/* The vector operations of the lane-generic flow on four lanes. */
struct Lanes4 {
    using V                = __m128i;
    // Number of 32-bit values in one V; the loads, stores and transpose below all work on exactly
    // this many.
    static constexpr int L = 4;
    static V add(V a, V b) { return _mm_add_epi32(a, b); }
    static V sub(V a, V b) { return _mm_sub_epi32(a, b); }
    static V neg(V a) { return _mm_sub_epi32(_mm_setzero_si128(), a); }
    // Keeps the low 32 bits of each product, so larger products wrap.
    static V mul(int32_t w, V x) { return _mm_mullo_epi32(_mm_set1_epi32(w), x); }
    static V set1(int32_t x) { return _mm_set1_epi32(x); }
    static V and_(V a, V b) { return _mm_and_si128(a, b); }
    // The shift count is a run-time value, hence the form that takes it from a register.
    static V srai(V a, int bit) { return _mm_sra_epi32(a, _mm_cvtsi32_si128(bit)); }
    static V sll(V a, int bit) { return _mm_sll_epi32(a, _mm_cvtsi32_si128(bit)); }
    /* (x * factor + 2048) >> 12 with 64-bit products, as the scalar scaling. */
    static V scale_q12(V x, int32_t factor) {
        const V f    = _mm_set1_epi32(factor);
        const V r    = _mm_set1_epi64x(2048);
        // The multiply reads the signed low half of each 64-bit lane, so this covers lanes 0 and
        // 2. The logical shift is enough because only the low 32 result bits are kept, and they
        // match an arithmetic shift: x = -3 with factor 5793 gives -15331 >> 12 = -4.
        const V even = _mm_srli_epi64(_mm_add_epi64(_mm_mul_epi32(x, f), r), 12);
        const V odd  = _mm_srli_epi64(_mm_add_epi64(_mm_mul_epi32(_mm_srli_epi64(x, 32), f), r), 12);
        // Moves the odd results back to the upper halves; mask 0xCC takes lanes 1 and 3 from them.
        return _mm_blend_epi16(even, _mm_slli_epi64(odd, 32), 0xCC);
    }
    static V load_i16(const int16_t *p, int) { return _mm_cvtepi16_epi32(_mm_loadl_epi64((const V *)p)); }
    static V load_i32(const int32_t *p, int) { return _mm_loadu_si128((const V *)p); }
    static void store_i32(int32_t *p, V v, int) { _mm_storeu_si128((V *)p, v); }
    // 0x1B selects lanes 3, 2, 1, 0.
    static V    reverse(V v, int) { return _mm_shuffle_epi32(v, 0x1B); }
    static void transpose(V *v) { transpose4(v[0], v[1], v[2], v[3]); }
};

/* One Walsh-Hadamard step on four lanes at once. */
inline void vfwht_step(V &a, V &b, V &c, V &d) {
    // The order of these updates is the transform: each uses values already changed above it.
    // Inputs 1, 2, 3, 4 give w = 3, z = 1, t = 1, x = -1, y = -2, then w = 5, z = 0, so a, b, c, d
    // end as 5, -2, 0, -1.
    V w = a, x = b, y = c, z = d;
    w         = _mm_add_epi32(w, x);
    z         = _mm_sub_epi32(z, y);
    // The halving drops a bit, yet the step stays reversible: w and z can be recovered from the
    // outputs, and t computed again from them.
    const V t = _mm_srai_epi32(_mm_sub_epi32(w, z), 1);
    x         = _mm_sub_epi32(t, x);
    y         = _mm_sub_epi32(t, y);
    w         = _mm_sub_epi32(w, y);
    z         = _mm_add_epi32(z, x);
    // The results leave in the order w, y, z, x, not in that of the inputs.
    a = w, b = y, c = z, d = x;
}

} // namespace

// Each size gets three entries that differ in the second template argument, 1, 2 or 4, and in the
// scalar kernel handed over. That kernel must be of the same size and variant, as fwd_entry is
// given it as the fallback.
#define RYX_DEFINE_FWD_SSE4_1(sz, t)                                                                          \
    void ryx_av1_fwd_txfm2d_##sz##_sse4_1(const int16_t *input, int32_t *output, uint32_t stride,            \
                                          TxfmType tx_type, uint8_t bd) {                                     \
        fwd_entry<Lanes4, 1>(input, output, stride, tx_type, t, ryx_av1_fwd_txfm2d_##sz##_c, bd);                     \
    }                                                                                                         \
    void ryx_av1_fwd_txfm2d_##sz##_N2_sse4_1(const int16_t *input, int32_t *output, uint32_t stride,         \
                                             TxfmType tx_type, uint8_t bd) {                                  \
        fwd_entry<Lanes4, 2>(input, output, stride, tx_type, t, ryx_av1_fwd_txfm2d_##sz##_N2_c, bd);                  \
    }                                                                                                         \
    void ryx_av1_fwd_txfm2d_##sz##_N4_sse4_1(const int16_t *input, int32_t *output, uint32_t stride,         \
                                             TxfmType tx_type, uint8_t bd) {                                  \
        fwd_entry<Lanes4, 4>(input, output, stride, tx_type, t, ryx_av1_fwd_txfm2d_##sz##_N4_c, bd);                  \
    }
RYX_FWD_TXFM_SIZES(RYX_DEFINE_FWD_SSE4_1)
#undef RYX_DEFINE_FWD_SSE4_1

void ryx_av1_fwht4x4_sse4_1(const int16_t *input, int32_t *output, uint32_t stride) {
    // stride counts samples, not bytes. Each load takes exactly four samples and widens them, so
    // the sums have 32-bit room.
    V r0 = _mm_cvtepi16_epi32(_mm_loadl_epi64((const V *)input));
    V r1 = _mm_cvtepi16_epi32(_mm_loadl_epi64((const V *)(input + stride)));
    V r2 = _mm_cvtepi16_epi32(_mm_loadl_epi64((const V *)(input + 2 * stride)));
    V r3 = _mm_cvtepi16_epi32(_mm_loadl_epi64((const V *)(input + 3 * stride)));
    /* Down the columns (lane j = column j), then across them. */
    vfwht_step(r0, r1, r2, r3);
    // There is no second transpose, so output[4 * k + i] holds horizontal index k and vertical
    // index i.
    transpose4(r0, r1, r2, r3);
    vfwht_step(r0, r1, r2, r3);
    // Coefficients are stored times four. A block of all ones gives 2 at the head of each column,
    // then 4 across the columns, stored as 16 with the other fifteen zero.
    _mm_storeu_si128((V *)output, _mm_slli_epi32(r0, 2));
    _mm_storeu_si128((V *)(output + 4), _mm_slli_epi32(r1, 2));
    _mm_storeu_si128((V *)(output + 8), _mm_slli_epi32(r2, 2));
    _mm_storeu_si128((V *)(output + 12), _mm_slli_epi32(r3, 2));
}
