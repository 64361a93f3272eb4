/*
 * AVX-512 self-guided projection error of the restoration search: the shared
 * body on 16 32-bit lanes, squares added in 64-bit lanes.
 */
/* GCC 12's AVX-512 headers start their results from an undefined register,
 * which -Wmaybe-uninitialized reports inside the headers. */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "filters/restoration_proj_lanes.h"
#include "filters/restoration_simd.h"

namespace {

struct Ops {
    using V                        = __m512i;
    static constexpr int32_t kLanes = 16;
    static V load(const uint8_t *p) {
        // Samples below 256: the signed widening of the second step is exact.
        return _mm512_cvtepi16_epi32(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))));
    }
    static V load(const int32_t *p) { return _mm512_loadu_si512(reinterpret_cast<const void *>(p)); }
    static V set1(int32_t v) { return _mm512_set1_epi32(v); }
    static V add32(V a, V b) { return _mm512_add_epi32(a, b); }
    static V sub32(V a, V b) { return _mm512_sub_epi32(a, b); }
    static V mullo32(V a, V b) { return _mm512_mullo_epi32(a, b); }
    template <int N> static V slli32(V a) { return _mm512_slli_epi32(a, N); }
    template <int N> static V srai32(V a) { return _mm512_sra_epi32(a, _mm_cvtsi32_si128(N)); }
    static V mul64(V a, V b) { return _mm512_mul_epi32(a, b); }
    static V srli64_32(V a) { return _mm512_srli_epi64(a, 32); }
    static V add64(V a, V b) { return _mm512_add_epi64(a, b); }
};

} // namespace

RYX_PIXEL_PROJ_ERROR_ENTRY(ryx_av1_lowbd_pixel_proj_error_avx512, lowbd)
