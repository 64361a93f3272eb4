/*
 * SSE4.1 self-guided projection error of the restoration search: the shared
 * body on 4 32-bit lanes, squares added in 64-bit lanes.
 */
#include <immintrin.h>
#include <string.h>

#include "filters/restoration_proj_lanes.h"
#include "filters/restoration_simd.h"

namespace {

// Gives the shared projection-error body its SSE4.1 operations, then instantiates an 8-bit and a
// 16-bit entry through one macro. Both sample types and the 32-bit filter values load into the
// same four-lane form, so the arithmetic after loading is common.
struct Ops {
    using V                        = __m128i;
    static constexpr int32_t kLanes = 4;
    static V load(const uint8_t *p) { return _mm_cvtepu8_epi32(_mm_cvtsi32_si128([&] { int32_t v; memcpy(&v, p, 4); return v; }())); }
    static V load(const uint16_t *p) { return _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p))); }
    static V load(const int32_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
    static V set1(int32_t v) { return _mm_set1_epi32(v); }
    static V add32(V a, V b) { return _mm_add_epi32(a, b); }
    static V sub32(V a, V b) { return _mm_sub_epi32(a, b); }
    static V mullo32(V a, V b) { return _mm_mullo_epi32(a, b); }
    template <int N> static V slli32(V a) { return _mm_slli_epi32(a, N); }
    template <int N> static V srai32(V a) { return _mm_srai_epi32(a, N); }
    // Multiplies just the signed lanes 0 and 2 into 64-bit products; srli64_32 brings lanes 1 and
    // 3 down for a second call. A value of 100,000 squares to 10^10, which a 32-bit product would
    // lose.
    static V mul64(V a, V b) { return _mm_mul_epi32(a, b); }
    static V srli64_32(V a) { return _mm_srli_epi64(a, 32); }
    static V add64(V a, V b) { return _mm_add_epi64(a, b); }
};

} // namespace

RYX_PIXEL_PROJ_ERROR_ENTRY(ryx_av1_lowbd_pixel_proj_error_sse4_1, lowbd)
RYX_PIXEL_PROJ_ERROR_ENTRY(ryx_av1_highbd_pixel_proj_error_sse4_1, highbd)
