/* The quantizers in SSE4.1 registers: four coefficients a step. */
#include <smmintrin.h>
#include <string.h>

#include "transform/quantize.h"
#include "transform/quantize_lanes.h"

namespace {

// The operations the shared quantizer kernels are built on; they assume N lanes in each T.
struct Sse41Lanes {
    using T                  = __m128i;
    static constexpr int32_t N = 4;
    static T    load(const int32_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
    static void store(int32_t *p, T v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
    static T    load_i16(const int16_t *p) {
        return _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
    }
    static T load_u8(const uint8_t *p) {
        // Copying through an integer reads exactly four bytes, with no alignment needed.
        int32_t four;
        memcpy(&four, p, 4);
        return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(four));
    }
    static T    set1(int32_t v) { return _mm_set1_epi32(v); }
    // Only lane 0 gets dc, so this suits the step that contains coefficient 0.
    static T    dc_lane(int32_t dc, int32_t ac) { return _mm_setr_epi32(dc, ac, ac, ac); }
    static T    broadcast_last(T v) { return _mm_shuffle_epi32(v, 0xFF); }
    static T    add(T a, T b) { return _mm_add_epi32(a, b); }
    static T    sub(T a, T b) { return _mm_sub_epi32(a, b); }
    static T    mullo(T a, T b) { return _mm_mullo_epi32(a, b); }
    // The first operand is the inverted one: ~a & b.
    static T    andnot(T a, T b) { return _mm_andnot_si128(a, b); }
    static T    xor_(T a, T b) { return _mm_xor_si128(a, b); }
    static T    srai(T v, int32_t n) { return _mm_sra_epi32(v, _mm_cvtsi32_si128(n)); }
    static T    slli(T v, int32_t n) { return _mm_sll_epi32(v, _mm_cvtsi32_si128(n)); }
    static T    cmpgt(T a, T b) { return _mm_cmpgt_epi32(a, b); }
    static T    cmpeq_zero(T v) { return _mm_cmpeq_epi32(v, _mm_setzero_si128()); }
    static T    abs(T v) { return _mm_abs_epi32(v); }
    // The comparison is unsigned, so a negative lane counts as large: -1 and 5 give 5.
    static T    min_u32(T a, T b) { return _mm_min_epu32(a, b); }
    static T    max(T a, T b) { return _mm_max_epi32(a, b); }
    static T    clamp16(T v) { return _mm_min_epi32(_mm_max_epi32(v, _mm_set1_epi32(-32768)), _mm_set1_epi32(32767)); }
    // Tests the top bit of each byte, so v should be a comparison mask.
    static bool all_set(T v) { return _mm_movemask_epi8(v) == 0xFFFF; }
    /* Even lanes multiply in place, odd lanes after moving down; the odd
     * results' wanted bits land in the upper halves with one left shift. */
    static T mul_shift(T a, T b, int32_t n) {
        // Products are signed 64-bit, and bits n to n + 31 are kept, for n from 0 to 32. With a =
        // 100000, b = 3000, n = 16, 300000000 >> 16 gives 4577. For odd lanes, shifting left by 32
        // - n puts the same bits in the upper half.
        const T even = _mm_srl_epi64(_mm_mul_epi32(a, b), _mm_cvtsi32_si128(n));
        const T odd  = _mm_sll_epi64(_mm_mul_epi32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32)),
                                     _mm_cvtsi32_si128(32 - n));
        return _mm_blend_epi16(even, odd, 0xCC);
    }
    static int32_t hmax(T v) {
        // 0x4E swaps halves, then 0xB1 swaps neighbours: 3, 9, 4, 1 becomes 4, 9, 4, 9, then 9
        // throughout.
        T m = _mm_max_epi32(v, _mm_shuffle_epi32(v, 0x4E));
        m   = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0xB1));
        return _mm_cvtsi128_si32(m);
    }
};

} // namespace

RYX_QUANT_LANES_PLAIN_KERNELS(Sse41Lanes, sse4_1)
