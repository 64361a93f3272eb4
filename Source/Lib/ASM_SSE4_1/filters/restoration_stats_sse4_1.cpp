/*
 * SSE4.1 Wiener statistics of the restoration search, 8- and 16-bit samples:
 * the shared pixel-pair body on 4 32-bit lanes. Calls it does not serve go
 * to the scalar kernel.
 */
#include <immintrin.h>

#include "filters/restoration_simd.h"
#include "filters/restoration_stats_lanes.h"

namespace {

struct Ops {
    using V                        = __m128i;
    static constexpr int32_t kLanes = 4;
    static V    load(const int32_t *p) { return _mm_load_si128(reinterpret_cast<const __m128i *>(p)); }
    static void store(int32_t *p, V v) { _mm_store_si128(reinterpret_cast<__m128i *>(p), v); }
    static V    zero() { return _mm_setzero_si128(); }
    static V    set1(int32_t v) { return _mm_set1_epi32(v); }
    static V    madd(V a, V b) { return _mm_madd_epi16(a, b); }
    static V    add32(V a, V b) { return _mm_add_epi32(a, b); }
};

} // namespace

RYX_COMPUTE_STATS_ENTRIES(sse4_1)
