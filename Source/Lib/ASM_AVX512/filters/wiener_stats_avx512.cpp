/* AVX-512 Wiener statistics: thirty-two 16-bit samples a step. */
#include <immintrin.h>

#include "filters/wiener_stats_body.h"

namespace {

// Supplies the 512-bit operations on which the shared templates compute_stats and
// compute_stats_highbd are instantiated, and exports one C entry for each, which passes its
// arguments straight through.
struct Avx512Ops {
    using V                     = __m512i;
    static constexpr int kLanes = 32;
    static V             zero() { return _mm512_setzero_si512(); }
    static V             load(const int16_t *p) { return _mm512_loadu_si512((const void *)p); }
    // Neighbouring products are summed, a0*b0 + a1*b1, so 32 samples give sixteen 32-bit lanes;
    // totals of these need add32.
    static V             madd(V a, V b) { return _mm512_madd_epi16(a, b); }
    static V             add32(V a, V b) { return _mm512_add_epi32(a, b); }
    static V             and_(V a, V b) { return _mm512_and_si512(a, b); }
    // All ones in the first n lanes, zero above: n = 5 gives mask 0x1f, so and_ keeps lanes 0 to
    // 4. The 64-bit 1ull keeps n = 32 defined.
    static V             tail_mask(int n) { return _mm512_maskz_set1_epi16((__mmask32)((1ull << n) - 1), -1); }
    // Through memory: the compiler's lane-extraction intrinsics trip its
    // uninitialised-value warning.
    static int64_t sum64(V v) {
        // The aligned store below faults unless this array sits on a 64-byte boundary.
        alignas(64) int32_t lanes[16];
        _mm512_store_si512((void *)lanes, v);
        // Summed in 64 bits because the lanes together can exceed int32_t: two of 2^30 already
        // make 2^31.
        int64_t s = 0;
        for (int k = 0; k < 16; ++k) s += lanes[k];
        return s;
    }
};

} // namespace

extern "C" void ryx_av1_compute_stats_avx512(int32_t win, const uint8_t *dgd, const uint8_t *src, int32_t h_start,
    int32_t h_end, int32_t v_start, int32_t v_end, int32_t dgd_stride, int32_t src_stride, int64_t *M, int64_t *H) {
    wiener_stats::compute_stats<Avx512Ops>(win, dgd, src, h_start, h_end, v_start, v_end, dgd_stride, src_stride, M, H);
}

extern "C" void ryx_av1_compute_stats_highbd_avx512(int32_t win, const uint8_t *dgd, const uint8_t *src,
    int32_t h_start, int32_t h_end, int32_t v_start, int32_t v_end, int32_t dgd_stride, int32_t src_stride, int64_t *M,
    int64_t *H, int32_t bit_depth) {
    wiener_stats::compute_stats_highbd<Avx512Ops>(
        win, dgd, src, h_start, h_end, v_start, v_end, dgd_stride, src_stride, M, H, bit_depth);
}
