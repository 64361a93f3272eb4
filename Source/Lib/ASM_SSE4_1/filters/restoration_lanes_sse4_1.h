/* The SSE4_1 32-bit lane operations that this level's restoration kernels
 * share: samples and entries widened to 4 lanes, and their arithmetic.
 * Included only from this folder. */
#ifndef RYX_RESTORATION_LANES_SSE4_1_H
#define RYX_RESTORATION_LANES_SSE4_1_H

#include <immintrin.h>
#include <stdint.h>
#include <string.h>

namespace {

struct RestorationLanes {
    using V                         = __m128i;
    static constexpr int32_t kLanes = 4;
    static V load(const uint8_t *p) {
        int32_t v;
        memcpy(&v, p, 4);
        return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(v));
    }
    static V load(const uint16_t *p) { return _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p))); }
    static V load(const int32_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
    static V set1(int32_t v) { return _mm_set1_epi32(v); }
    static V add32(V a, V b) { return _mm_add_epi32(a, b); }
    static V sub32(V a, V b) { return _mm_sub_epi32(a, b); }
    static V mullo32(V a, V b) { return _mm_mullo_epi32(a, b); }
};

} // namespace

#endif
