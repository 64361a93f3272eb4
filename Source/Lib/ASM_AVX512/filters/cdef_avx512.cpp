/* CDEF on 512-bit registers: the 8-wide block filter with 16-bit output,
 * four rows a register, and the strength pair search, eight chroma
 * strengths a step. */
#include <immintrin.h>
#include <string.h>

#include "filters/cdef_lanes.h"

namespace {

struct Lanes512 {
    using T                     = __m512i;
    using C                     = __m128i;
    static constexpr int kLanes = 32;
    static T    set1(int32_t v) { return _mm512_set1_epi16((int16_t)v); }
    static T    zero() { return _mm512_setzero_si512(); }
    static C    count(int32_t n) { return _mm_cvtsi32_si128(n); }
    static T    add(T a, T b) { return _mm512_add_epi16(a, b); }
    static T    sub(T a, T b) { return _mm512_sub_epi16(a, b); }
    static T    mullo(T a, T b) { return _mm512_mullo_epi16(a, b); }
    static T    abs(T a) { return _mm512_abs_epi16(a); }
    // a negated where b < 0 (the filter's a is 0 where b is 0).
    static T sign(T a, T b) {
        const T neg = cmpgt(zero(), b);
        return _mm512_sub_epi16(_mm512_xor_si512(a, neg), neg);
    }
    static T    min(T a, T b) { return _mm512_min_epi16(a, b); }
    static T    max(T a, T b) { return _mm512_max_epi16(a, b); }
    static T    cmpeq(T a, T b) {
        return _mm512_maskz_set1_epi16((__mmask32) ~(_mm512_cmpgt_epi16_mask(a, b) | _mm512_cmpgt_epi16_mask(b, a)), -1);
    }
    static T    cmpgt(T a, T b) { return _mm512_maskz_set1_epi16(_mm512_cmpgt_epi16_mask(a, b), -1); }
    // b & ~a as (a | b) ^ a: the compiler's masked forms of andnot and of the
    // lane extractions trip its uninitialised-value warning.
    static T    andnot(T a, T b) { return _mm512_xor_si512(_mm512_or_si512(a, b), a); }
    static T    srai4(T a) { return _mm512_srai_epi16(a, 4); }
    static T    srl(T a, C c) { return _mm512_srl_epi16(a, c); }
    // Rows of cols samples, one after another (8-wide: a row a 128-bit lane).
    static T load(const uint16_t *const *rows, int32_t cols) {
        if (cols == 8) {
            T v = _mm512_castsi128_si512(_mm_loadu_si128((const __m128i *)rows[0]));
            v   = _mm512_inserti32x4(v, _mm_loadu_si128((const __m128i *)rows[1]), 1);
            v   = _mm512_inserti32x4(v, _mm_loadu_si128((const __m128i *)rows[2]), 2);
            return _mm512_inserti32x4(v, _mm_loadu_si128((const __m128i *)rows[3]), 3);
        }
        alignas(64) uint16_t v[32];
        for (int32_t r = 0; r < kLanes / cols; ++r) memcpy(v + r * cols, rows[r], sizeof(uint16_t) * cols);
        return _mm512_load_si512((const void *)v);
    }
    static void store16(uint16_t *const *rows, T y, int32_t cols, int32_t n) {
        alignas(64) uint16_t v[32];
        _mm512_store_si512((void *)v, y);
        for (int32_t r = 0; r < n; ++r) memcpy(rows[r], v + r * cols, sizeof(uint16_t) * cols);
    }
    static void store8(uint8_t *const *rows, T y, int32_t cols, int32_t n) {
        // The scalar kernel keeps the low byte of each result.
        alignas(64) uint16_t v[32];
        _mm512_store_si512((void *)v, y);
        for (int32_t r = 0; r < n; ++r)
            for (int32_t j = 0; j < cols; ++j) rows[r][j] = (uint8_t)v[r * cols + j];
    }
};

/* Eight 64-bit lanes of the pair search. */
struct Lanes64x8 {
    using T                     = __m512i;
    static constexpr int kLanes = 8;
    static T    set1(uint64_t v) { return _mm512_set1_epi64((int64_t)v); }
    static T    load(const uint64_t *p) { return _mm512_loadu_si512((const void *)p); }
    static void store(uint64_t *p, T v) { _mm512_storeu_si512((void *)p, v); }
    static T    add(T a, T b) { return _mm512_add_epi64(a, b); }
    static T    minu(T a, T b) {
        // Unsigned order: the signed compare with the sign bits flipped.
        const T sign = _mm512_set1_epi64((int64_t)((uint64_t)1 << 63));
        return _mm512_mask_blend_epi64(_mm512_cmpgt_epi64_mask(_mm512_xor_si512(a, sign), _mm512_xor_si512(b, sign)),
                                       a, b);
    }
};

} // namespace

extern "C" void ryx_cdef_filter_block_8wide_16bit_avx512(const uint16_t *in, int32_t pri, int32_t sec, int32_t dir,
                                                         int32_t pri_damping, int32_t sec_damping,
                                                         int32_t coeff_shift, uint16_t *dst, int32_t dstride,
                                                         uint8_t height, uint8_t row_step) {
    if (!row_step)
        return; // no row to filter (the scalar walk would never end)
    ryx::cdef_lanes::filter_rows<Lanes512, 8>(nullptr, dst, dstride, in, pri, sec, dir, pri_damping, sec_damping,
                                              height, coeff_shift, row_step);
}

extern "C" uint64_t ryx_search_one_dual_avx512(int32_t *lev0, int32_t *lev1, int32_t nb_strengths, uint64_t **mse[2],
                                               int32_t sb_count, int32_t start, int32_t end) {
    return ryx::cdef_lanes::search_one_dual<Lanes64x8>(lev0, lev1, nb_strengths, mse, sb_count, start, end);
}
