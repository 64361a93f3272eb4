/* The quantizers in AVX2 registers: eight coefficients a step. */
#include <immintrin.h>

#include "transform/quantize.h"
#include "transform/quantize_lanes.h"

namespace {

// Wraps AVX2 integer intrinsics as stateless operations on eight 32-bit lanes, the type the macros
// at the end take for their kernels. Narrower inputs are widened on load, comparisons give
// all-ones or all-zero lanes usable as masks, and hmax reduces a vector to one scalar. Memory
// operands need no alignment.
struct Avx2Lanes {
    using T                  = __m256i;
    static constexpr int32_t N = 8;
    static T    load(const int32_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
    static void store(int32_t *p, T v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }
    static T    load_i16(const int16_t *p) {
        return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    }
    static T load_u8(const uint8_t *p) {
        return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
    }
    static T    set1(int32_t v) { return _mm256_set1_epi32(v); }
    // Lane 0, the lowest address on a store, gets dc; the other seven get ac.
    static T    dc_lane(int32_t dc, int32_t ac) { return _mm256_setr_epi32(dc, ac, ac, ac, ac, ac, ac, ac); }
    static T    broadcast_last(T v) { return _mm256_permutevar8x32_epi32(v, _mm256_set1_epi32(7)); }
    static T    add(T a, T b) { return _mm256_add_epi32(a, b); }
    static T    sub(T a, T b) { return _mm256_sub_epi32(a, b); }
    static T    mullo(T a, T b) { return _mm256_mullo_epi32(a, b); }
    // Computes ~a & b, so the mask comes first and clears lanes of b.
    static T    andnot(T a, T b) { return _mm256_andnot_si256(a, b); }
    static T    xor_(T a, T b) { return _mm256_xor_si256(a, b); }
    static T    srai(T v, int32_t n) { return _mm256_sra_epi32(v, _mm_cvtsi32_si128(n)); }
    static T    slli(T v, int32_t n) { return _mm256_sll_epi32(v, _mm_cvtsi32_si128(n)); }
    static T    cmpgt(T a, T b) { return _mm256_cmpgt_epi32(a, b); }
    static T    cmpeq_zero(T v) { return _mm256_cmpeq_epi32(v, _mm256_setzero_si256()); }
    static T    abs(T v) { return _mm256_abs_epi32(v); }
    // Unsigned compare: a lane of -1 counts as 0xFFFFFFFF, so its minimum with 5 is 5.
    static T    min_u32(T a, T b) { return _mm256_min_epu32(a, b); }
    static T    max(T a, T b) { return _mm256_max_epi32(a, b); }
    static T    clamp16(T v) {
        return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_set1_epi32(-32768)), _mm256_set1_epi32(32767));
    }
    static bool all_set(T v) { return _mm256_movemask_epi8(v) == -1; }
    /* Even lanes multiply in place, odd lanes after moving down; the odd
     * results' wanted bits land in the upper halves with one left shift. */
    static T mul_shift(T a, T b, int32_t n) {
        // The logical shift suffices because the blend keeps only product bits n to n+31; n must
        // stay within 0..32.
        const T even = _mm256_srl_epi64(_mm256_mul_epi32(a, b), _mm_cvtsi32_si128(n));
        // With n = 16 the left shift is 16, moving product bit 16 to bit 32, the odd lane's lowest
        // bit.
        const T odd  = _mm256_sll_epi64(_mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32)),
                                        _mm_cvtsi32_si128(32 - n));
        return _mm256_blend_epi32(even, odd, 0xAA);
    }
    static int32_t hmax(T v) {
        __m128i m = _mm_max_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        // 0x4E swaps the 64-bit halves, then 0xB1 swaps neighbours, leaving the signed maximum in
        // lane 0.
        m         = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0x4E));
        m         = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0xB1));
        return _mm_cvtsi128_si32(m);
    }
};

} // namespace

RYX_QUANT_LANES_PLAIN_KERNELS(Avx2Lanes, avx2)
RYX_QUANT_LANES_MATRIX_KERNELS(Avx2Lanes, avx2)
