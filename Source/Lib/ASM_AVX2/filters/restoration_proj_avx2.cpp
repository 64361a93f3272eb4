/*
 * AVX2 self-guided projection error of the restoration search: the shared
 * body on 8 32-bit lanes, squares added in 64-bit lanes.
 */
#include <immintrin.h>

#include "filters/restoration_proj_lanes.h"
#include "filters/restoration_simd.h"
#include "restoration_lanes_avx2.h"

namespace {

struct Ops : RestorationLanes {
    template <int N> static V slli32(V a) { return _mm256_slli_epi32(a, N); }
    template <int N> static V srai32(V a) { return _mm256_srai_epi32(a, N); }
    static V mul64(V a, V b) { return _mm256_mul_epi32(a, b); }
    static V srli64_32(V a) { return _mm256_srli_epi64(a, 32); }
    static V add64(V a, V b) { return _mm256_add_epi64(a, b); }
};

} // namespace

RYX_PIXEL_PROJ_ERROR_ENTRY(ryx_av1_lowbd_pixel_proj_error_avx2, lowbd)
RYX_PIXEL_PROJ_ERROR_ENTRY(ryx_av1_highbd_pixel_proj_error_avx2, highbd)
