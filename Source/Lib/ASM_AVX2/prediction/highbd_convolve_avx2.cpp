/* AVX2 16-bit sample convolutions, single reference and compound: 16
 * outputs per step from 16 wide, the 128-bit lanes below. */
#include <immintrin.h>

#include "prediction/highbd_convolve_walk.h"

namespace {

/* 256-bit lanes: 16 values; 32-bit results in the lo/hi layout of the walk. */
struct HbdLanes256 {
    // Sixteen signed 16-bit values to a register, or eight 32-bit intermediates. The pack and
    // unpack operations work inside each 128-bit half, so they have to be used as matching pairs
    // to keep the column order.
    typedef __m256i          V;
    static constexpr int32_t kN = 16;
    // The count argument is ignored: every load and store moves all 16 values, 32 bytes, with no
    // alignment needed.
    static V       load(const void *p, int32_t) { return _mm256_loadu_si256(static_cast<const __m256i *>(p)); }
    static void    store(void *p, V v, int32_t) { _mm256_storeu_si256(static_cast<__m256i *>(p), v); }
    static V       set32(int32_t x) { return _mm256_set1_epi32(x); }
    static V       set16(int32_t x) { return _mm256_set1_epi16((int16_t)x); }
    static V       zero() { return _mm256_setzero_si256(); }
    static V       add32(V a, V b) { return _mm256_add_epi32(a, b); }
    static V       sub32(V a, V b) { return _mm256_sub_epi32(a, b); }
    static V       add16(V a, V b) { return _mm256_add_epi16(a, b); }
    // Multiplies signed 16-bit values and adds neighbouring products, so two interleaved inputs
    // give one 32-bit sum per column.
    static V       madd16(V a, V b) { return _mm256_madd_epi16(a, b); }
    // The count goes through a register, so it may be a run-time value; the sign is shifted in.
    static V       sra32(V a, int32_t n) { return _mm256_sra_epi32(a, _mm_cvtsi32_si128(n)); }
    static V       sll32(V a, int32_t n) { return _mm256_sll_epi32(a, _mm_cvtsi32_si128(n)); }
    static V       and_(V a, V b) { return _mm256_and_si256(a, b); }
    static V       or_(V a, V b) { return _mm256_or_si256(a, b); }
    // Saturates to signed 16 bits. unpacklo16 holds columns 0-3 and 8-11, unpackhi16 4-7 and
    // 12-15, so packing lo with hi restores 0-15.
    static V       packs32(V a, V b) { return _mm256_packs_epi32(a, b); }
    static V       min16(V a, V b) { return _mm256_min_epi16(a, b); }
    static V       max16(V a, V b) { return _mm256_max_epi16(a, b); }
    static V       unpacklo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
    static V       unpackhi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
    static V       unpacklo32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
    static V       unpackhi32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
};

} // namespace

extern "C" {
RYX_HIGHBD_SINGLE_ENTRIES(avx2, HbdLanes256, HbdLanes128)
RYX_HIGHBD_COMPOUND_ENTRIES(avx2, HbdLanes256, HbdLanes128)
}
