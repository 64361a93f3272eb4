/*
 * SSE4.1 self-guided projection error of the restoration search: the shared
 * body on 4 32-bit lanes, squares added in 64-bit lanes.
 */
#include <immintrin.h>
#include <string.h>

#include "filters/restoration_proj_lanes.h"
#include "filters/restoration_simd.h"

namespace {

struct Ops {
    using V                        = __m128i;
    using A                        = __m128i;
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
    static A zero64() { return _mm_set1_epi32(0); }
    /* Even lanes, then the odd ones moved down: signed 32 x 32 -> 64 bits. */
    static A add_squares64(A acc, V e) {
        const V odd = _mm_srli_epi64(e, 32);
        return _mm_add_epi64(_mm_add_epi64(acc, _mm_mul_epi32(e, e)), _mm_mul_epi32(odd, odd));
    }
    static int64_t total64(A acc) {
        int64_t l[kLanes / 2];
        memcpy(l, &acc, sizeof(l));
        uint64_t t = 0;
        for (int64_t x : l) t += (uint64_t)x;
        return (int64_t)t;
    }
};

} // namespace

extern "C" int64_t ryx_av1_lowbd_pixel_proj_error_sse4_1(const uint8_t *src8, int32_t width, int32_t height,
                                                      int32_t src_stride, const uint8_t *dat8, int32_t dat_stride,
                                                      int32_t *flt0, int32_t flt0_stride, int32_t *flt1,
                                                      int32_t flt1_stride, int32_t xq[2],
                                                      const SgrParamsType *params) {
    return restoration_proj::lowbd<Ops>(src8, width, height, src_stride, dat8, dat_stride, flt0, flt0_stride, flt1,
                                        flt1_stride, xq, params);
}

extern "C" int64_t ryx_av1_highbd_pixel_proj_error_sse4_1(const uint8_t *src8, int32_t width, int32_t height,
                                                       int32_t src_stride, const uint8_t *dat8, int32_t dat_stride,
                                                       int32_t *flt0, int32_t flt0_stride, int32_t *flt1,
                                                       int32_t flt1_stride, int32_t xq[2],
                                                       const SgrParamsType *params) {
    return restoration_proj::highbd<Ops>(src8, width, height, src_stride, dat8, dat_stride, flt0, flt0_stride, flt1,
                                         flt1_stride, xq, params);
}
