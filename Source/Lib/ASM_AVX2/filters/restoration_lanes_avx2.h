/* The AVX2 32-bit lane operations that this level's restoration kernels
 * share: samples and entries widened to 8 lanes, and their arithmetic.
 * Included only from this folder. */
#ifndef RYX_RESTORATION_LANES_AVX2_H
#define RYX_RESTORATION_LANES_AVX2_H

#include <immintrin.h>
#include <stdint.h>
#include <string.h>

namespace {

struct RestorationLanes {
    using V                         = __m256i;
    static constexpr int32_t kLanes = 8;
    static V load(const uint8_t *p) { return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p))); }
    static V load(const uint16_t *p) { return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))); }
    static V load(const int32_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
    static V set1(int32_t v) { return _mm256_set1_epi32(v); }
    static V add32(V a, V b) { return _mm256_add_epi32(a, b); }
    static V sub32(V a, V b) { return _mm256_sub_epi32(a, b); }
    static V mullo32(V a, V b) { return _mm256_mullo_epi32(a, b); }
};

} // namespace

#endif
