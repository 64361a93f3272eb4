/* SSE4.1 Wiener statistics: eight 16-bit samples a step. */
#include <smmintrin.h>

#include "filters/wiener_stats_body.h"

namespace {

// Supplies the SSE4.1 operations for the shared Wiener statistics templates and exports an 8-bit
// and a high-bit-depth entry. Samples are handled as signed 16-bit lanes, madd turns pairs of
// products into four 32-bit sums, and sum64 reduces those to one 64-bit value.
struct Sse41Ops {
    using V                     = __m128i;
    static constexpr int kLanes = 8;
    static V             zero() { return _mm_setzero_si128(); }
    static V             load(const int16_t *p) { return _mm_loadu_si128((const __m128i *)p); }
    static V             madd(V a, V b) { return _mm_madd_epi16(a, b); }
    static V             add32(V a, V b) { return _mm_add_epi32(a, b); }
    static V             and_(V a, V b) { return _mm_and_si128(a, b); }
    // Sets the lanes whose index is below n: n = 3 keeps lanes 0, 1 and 2 and clears the other
    // five. Since load takes eight samples regardless, and_ with this mask removes the ones beyond
    // a row's end.
    static V             tail_mask(int n) {
                    return _mm_cmpgt_epi16(_mm_set1_epi16((int16_t)n), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
    }
    // Sign-extends before adding, so four large 32-bit sums cannot overflow: (a, b, c, d) becomes
    // (a+c, b+d), then a+b+c+d.
    static int64_t sum64(V v) {
        const __m128i s = _mm_add_epi64(_mm_cvtepi32_epi64(v), _mm_cvtepi32_epi64(_mm_srli_si128(v, 8)));
        return _mm_cvtsi128_si64(s) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s));
    }
};

} // namespace

extern "C" void ryx_av1_compute_stats_sse4_1(int32_t win, const uint8_t *dgd, const uint8_t *src, int32_t h_start,
    int32_t h_end, int32_t v_start, int32_t v_end, int32_t dgd_stride, int32_t src_stride, int64_t *M, int64_t *H) {
    wiener_stats::compute_stats<Sse41Ops>(win, dgd, src, h_start, h_end, v_start, v_end, dgd_stride, src_stride, M, H);
}

extern "C" void ryx_av1_compute_stats_highbd_sse4_1(int32_t win, const uint8_t *dgd, const uint8_t *src,
    int32_t h_start, int32_t h_end, int32_t v_start, int32_t v_end, int32_t dgd_stride, int32_t src_stride, int64_t *M,
    int64_t *H, int32_t bit_depth) {
    wiener_stats::compute_stats_highbd<Sse41Ops>(
        win, dgd, src, h_start, h_end, v_start, v_end, dgd_stride, src_stride, M, H, bit_depth);
}
