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

RYX_COMPUTE_STATS_ENTRIES(avx2)
