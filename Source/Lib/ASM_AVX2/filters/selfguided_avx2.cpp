/*
 * AVX2 self-guided filter and its application: the shared body on eight
 * 32-bit lanes, the coefficient table read by a gather.
 */
#include <immintrin.h>

#include "filters/restoration_simd.h"
#include "filters/selfguided_body.h"
#include "restoration_lanes_avx2.h"

namespace {

// Supplies the eight-lane operations from which the shared self-guided template builds both the
// filter and its application. Loads and basic arithmetic are inherited; stores, variable shifts,
// clamps, a running sum and table reads are added here. The struct holds no data, and both
// exported functions forward their arguments unchanged to the template instantiated with it.
struct Ops : RestorationLanes {
    static void store(int32_t *p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }
    // Both halves to 16 bits in lane order.
    static __m128i pack16(V v) { return _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)); }
    static void    store(uint16_t *p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), pack16(v)); }
    // Narrows in two saturating packs: -5 becomes 0 and 300 becomes 255. The second pack reads its
    // words as signed, so lanes must stay at or below 32767; 40000 would be stored as 0.
    static void    store(uint8_t *p, V v) {
        const __m128i w = pack16(v);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm_packus_epi16(w, w));
    }
    static V zero() { return _mm256_setzero_si256(); }
    static V madd16(V a, V b) { return _mm256_madd_epi16(a, b); }
    static V sll32(V a, int32_t n) { return _mm256_sll_epi32(a, _mm_cvtsi32_si128(n)); }
    static V srl32(V a, int32_t n) { return _mm256_srl_epi32(a, _mm_cvtsi32_si128(n)); }
    static V sra32(V a, int32_t n) { return _mm256_sra_epi32(a, _mm_cvtsi32_si128(n)); }
    static V min_i32(V a, V b) { return _mm256_min_epi32(a, b); }
    static V max_i32(V a, V b) { return _mm256_max_epi32(a, b); }
    static V min_u32(V a, V b) { return _mm256_min_epu32(a, b); }
    static V max_u32(V a, V b) { return _mm256_max_epu32(a, b); }
    // Running sum over the lanes, modulo 2^32. The byte shifts stay inside each 128-bit half, so
    // 1..8 first becomes 1 3 6 10 | 5 11 18 26.
    static V scan(V a) {
        a = _mm256_add_epi32(a, _mm256_slli_si256(a, 4));
        a = _mm256_add_epi32(a, _mm256_slli_si256(a, 8));
        // The low half's total into the high half.
        const V low_total = _mm256_shuffle_epi32(a, 0xff);
        // Control 0x08 zeroes the low half and puts the low total in the high half, so the example
        // ends as 1 3 6 10 15 21 28 36.
        return _mm256_add_epi32(a, _mm256_permute2x128_si256(low_total, low_total, 0x08));
    }
    // Applied to a scan result, this broadcasts the whole vector's total.
    static V last(V a) { return _mm256_permutevar8x32_epi32(a, _mm256_set1_epi32(7)); }
    static V lookup(const int32_t *t, V i) { return _mm256_i32gather_epi32(t, i, 4); }
};

} // namespace

extern "C" int32_t ryx_av1_selfguided_restoration_avx2(const uint8_t *dgd8, int32_t width, int32_t height,
                                                       int32_t stride, int32_t *flt0, int32_t *flt1,
                                                       int32_t flt_stride, int32_t set, int32_t bit_depth,
                                                       int32_t highbd) {
    return selfguided::selfguided_restoration<Ops>(dgd8, width, height, stride, flt0, flt1, flt_stride, set,
                                                   bit_depth, highbd);
}

extern "C" void ryx_apply_selfguided_restoration_avx2(const uint8_t *dat8, int32_t width, int32_t height,
                                                      int32_t stride, int32_t set, const int32_t *xqd, uint8_t *dst8,
                                                      int32_t dst_stride, int32_t *tmpbuf, int32_t bit_depth,
                                                      int32_t highbd) {
    selfguided::apply_selfguided_restoration<Ops>(dat8, width, height, stride, set, xqd, dst8, dst_stride, tmpbuf,
                                                  bit_depth, highbd);
}
