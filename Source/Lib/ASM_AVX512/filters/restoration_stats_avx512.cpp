/*
 * AVX-512 Wiener statistics of the restoration search, 8- and 16-bit samples:
 * the shared pixel-pair body on 16 32-bit lanes. Calls it does not serve go
 * to the scalar kernel.
 */
/* GCC 12's AVX-512 headers start their results from an undefined register,
 * which -Wmaybe-uninitialized reports inside the headers. */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "filters/restoration_simd.h"
#include "filters/restoration_stats_lanes.h"

namespace {

struct Ops {
    using V                        = __m512i;
    static constexpr int32_t kLanes = 16;
    static V    load(const int32_t *p) { return _mm512_load_si512(reinterpret_cast<const void *>(p)); }
    static void store(int32_t *p, V v) { _mm512_store_si512(reinterpret_cast<void *>(p), v); }
    static V    zero() { return _mm512_setzero_si512(); }
    static V    set1(int32_t v) { return _mm512_set1_epi32(v); }
    static V    madd(V a, V b) { return _mm512_madd_epi16(a, b); }
    static V    add32(V a, V b) { return _mm512_add_epi32(a, b); }
};

} // namespace

RYX_COMPUTE_STATS_ENTRIES(avx512)
