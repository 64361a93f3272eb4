/* AVX2 Wiener statistics: sixteen 16-bit samples a step. */
#include <immintrin.h>

#include "filters/wiener_stats_body.h"

namespace {

// Gives the shared Wiener statistics body its sixteen-lane integer operations, for both the 8-bit
// and the high bit depth entry. Products are added pairwise into 32-bit lanes, accumulated there,
// and widened to 64 bits only when summed up.
struct Avx2Ops {
    using V                     = __m256i;
    static constexpr int kLanes = 16;
    static V             zero() { return _mm256_setzero_si256(); }
    static V             load(const int16_t *p) { return _mm256_loadu_si256((const __m256i *)p); }
    static V             madd(V a, V b) { return _mm256_madd_epi16(a, b); }
    // Lanes wrap on overflow, so they must be emptied through sum64 in time. With factors within
    // 4095 in magnitude, one madd adds at most 33538050 per lane, so 64 additions fit and 65 may
    // not.
    static V             add32(V a, V b) { return _mm256_add_epi32(a, b); }
    static V             and_(V a, V b) { return _mm256_and_si256(a, b); }
    // Lane i is all ones when n > i: n = 5 keeps lanes 0..4, and 0 keeps none.
    static V             tail_mask(int n) {
                    return _mm256_cmpgt_epi16(
                        _mm256_set1_epi16((int16_t)n), _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    }
    // Sign-extends before adding, since eight lanes of 2^30 already total 2^33.
    static int64_t sum64(V v) {
        const __m256i s = _mm256_add_epi64(
            _mm256_cvtepi32_epi64(_mm256_castsi256_si128(v)), _mm256_cvtepi32_epi64(_mm256_extracti128_si256(v, 1)));
        const __m128i t = _mm_add_epi64(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
        return _mm_cvtsi128_si64(t) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(t, t));
    }
};

} // namespace

extern "C" void ryx_av1_compute_stats_avx2(int32_t win, const uint8_t *dgd, const uint8_t *src, int32_t h_start,
    int32_t h_end, int32_t v_start, int32_t v_end, int32_t dgd_stride, int32_t src_stride, int64_t *M, int64_t *H) {
    wiener_stats::compute_stats<Avx2Ops>(win, dgd, src, h_start, h_end, v_start, v_end, dgd_stride, src_stride, M, H);
}

extern "C" void ryx_av1_compute_stats_highbd_avx2(int32_t win, const uint8_t *dgd, const uint8_t *src, int32_t h_start,
    int32_t h_end, int32_t v_start, int32_t v_end, int32_t dgd_stride, int32_t src_stride, int64_t *M, int64_t *H,
    int32_t bit_depth) {
    wiener_stats::compute_stats_highbd<Avx2Ops>(
        win, dgd, src, h_start, h_end, v_start, v_end, dgd_stride, src_stride, M, H, bit_depth);
}
