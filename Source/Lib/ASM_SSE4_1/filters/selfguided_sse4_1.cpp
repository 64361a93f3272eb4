/*
 * SSE4.1 self-guided filter and its application: the shared body on four
 * 32-bit lanes.
 */
#include <immintrin.h>
#include <string.h>

#include "filters/restoration_simd.h"
#include "filters/selfguided_body.h"
#include "restoration_lanes_sse4_1.h"

namespace {

// Instantiates the shared self-guided filter and its application for SSE4.1 and exports both with
// C linkage. Loads and basic arithmetic are inherited from RestorationLanes; the operations added
// here cover narrowing stores, run-time shifts, prefix sums and table lookups.
struct Ops : RestorationLanes {
    static void store(int32_t *p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
    // The pack clamps each lane to 0..65,535, and only the low four samples are written.
    static void store(uint16_t *p, V v) { _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm_packus_epi32(v, v)); }
    // Narrows in two saturating steps: 300 becomes 255 and -5 becomes 0. The second pack reads its
    // words as signed, so lanes must not exceed 32,767; 40,000 would end as 0.
    static void store(uint8_t *p, V v) {
        const V       w = _mm_packus_epi32(v, v);
        const int32_t b = _mm_cvtsi128_si32(_mm_packus_epi16(w, w));
        memcpy(p, &b, 4);
    }
    static V zero() { return _mm_setzero_si128(); }
    // Works on 16-bit halves: when both lanes hold 0..32,767 their high halves are zero and the
    // result is the plain product.
    static V madd16(V a, V b) { return _mm_madd_epi16(a, b); }
    static V sll32(V a, int32_t n) { return _mm_sll_epi32(a, _mm_cvtsi32_si128(n)); }
    static V srl32(V a, int32_t n) { return _mm_srl_epi32(a, _mm_cvtsi32_si128(n)); }
    static V sra32(V a, int32_t n) { return _mm_sra_epi32(a, _mm_cvtsi32_si128(n)); }
    static V min_i32(V a, V b) { return _mm_min_epi32(a, b); }
    static V max_i32(V a, V b) { return _mm_max_epi32(a, b); }
    static V min_u32(V a, V b) { return _mm_min_epu32(a, b); }
    static V max_u32(V a, V b) { return _mm_max_epu32(a, b); }
    // Prefix sum in two steps: (1, 2, 3, 4) plus itself moved up one lane is (1, 3, 5, 7), and
    // adding that moved up two lanes gives (1, 3, 6, 10).
    static V scan(V a) {
        a = _mm_add_epi32(a, _mm_slli_si128(a, 4));
        return _mm_add_epi32(a, _mm_slli_si128(a, 8));
    }
    // Copies lane 3 to all lanes. After scan that is the total of the four, 10 in the example
    // above, ready to be added to a following group.
    static V last(V a) { return _mm_shuffle_epi32(a, 0xff); }
    // SSE4.1 has no gather instruction, so the four entries are fetched one by one. Indices are
    // not checked and must lie inside the table.
    static V lookup(const int32_t *t, V i) {
        return _mm_setr_epi32(t[_mm_cvtsi128_si32(i)], t[_mm_extract_epi32(i, 1)], t[_mm_extract_epi32(i, 2)],
                              t[_mm_extract_epi32(i, 3)]);
    }
};

} // namespace

extern "C" int32_t ryx_av1_selfguided_restoration_sse4_1(const uint8_t *dgd8, int32_t width, int32_t height,
                                                         int32_t stride, int32_t *flt0, int32_t *flt1,
                                                         int32_t flt_stride, int32_t set, int32_t bit_depth,
                                                         int32_t highbd) {
    return selfguided::selfguided_restoration<Ops>(dgd8, width, height, stride, flt0, flt1, flt_stride, set,
                                                   bit_depth, highbd);
}

extern "C" void ryx_apply_selfguided_restoration_sse4_1(const uint8_t *dat8, int32_t width, int32_t height,
                                                        int32_t stride, int32_t set, const int32_t *xqd,
                                                        uint8_t *dst8, int32_t dst_stride, int32_t *tmpbuf,
                                                        int32_t bit_depth, int32_t highbd) {
    selfguided::apply_selfguided_restoration<Ops>(dat8, width, height, stride, set, xqd, dst8, dst_stride, tmpbuf,
                                                  bit_depth, highbd);
}
