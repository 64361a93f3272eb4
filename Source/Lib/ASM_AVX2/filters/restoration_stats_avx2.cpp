/*
 * AVX2 Wiener statistics of the restoration search, 8- and 16-bit samples:
 * the shared pixel-pair body on 8 32-bit lanes. Calls it does not serve go
 * to the scalar kernel.
 */
#include <immintrin.h>

#include "filters/restoration_simd.h"
#include "filters/restoration_stats_lanes.h"

namespace {

struct Ops {
    using V                        = __m256i;
    static constexpr int32_t kLanes = 8;
    static V    load(const int32_t *p) { return _mm256_load_si256(reinterpret_cast<const __m256i *>(p)); }
    static void store(int32_t *p, V v) { _mm256_store_si256(reinterpret_cast<__m256i *>(p), v); }
    static V    zero() { return _mm256_setzero_si256(); }
    static V    set1(int32_t v) { return _mm256_set1_epi32(v); }
    static V    madd(V a, V b) { return _mm256_madd_epi16(a, b); }
    static V    add32(V a, V b) { return _mm256_add_epi32(a, b); }
};

} // namespace

extern "C" void ryx_av1_compute_stats_avx2(int32_t wiener_win, const uint8_t *dgd8, const uint8_t *src8,
                                         int32_t h_start, int32_t h_end, int32_t v_start, int32_t v_end,
                                         int32_t dgd_stride, int32_t src_stride, int64_t *M, int64_t *H) {
    restoration_stats::compute_stats<Ops>(wiener_win, dgd8, src8, h_start, h_end, v_start, v_end, dgd_stride,
                                          src_stride, M, H);
}

extern "C" void ryx_av1_compute_stats_highbd_avx2(int32_t wiener_win, const uint8_t *dgd8, const uint8_t *src8,
                                                int32_t h_start, int32_t h_end, int32_t v_start, int32_t v_end,
                                                int32_t dgd_stride, int32_t src_stride, int64_t *M, int64_t *H,
                                                int32_t bit_depth) {
    restoration_stats::compute_stats_highbd<Ops>(wiener_win, dgd8, src8, h_start, h_end, v_start, v_end,
                                                 dgd_stride, src_stride, M, H, bit_depth);
}
