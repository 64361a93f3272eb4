/*
 * AVX-512 Wiener convolution of 8-bit samples with the source added back:
 * the shared two-pass body with four rows per vector (one per 128-bit lane),
 * 8 columns of each. Calls the body does not serve go to the scalar kernel.
 */
/* GCC 12's AVX-512 headers start their results from an undefined register,
 * which -Wmaybe-uninitialized reports inside the headers. */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "filters/restoration_simd.h"
#include "filters/wiener_lanes.h"

namespace {

inline __m128i load_lane(const uint8_t *p) {
    return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
}
inline __m128i load_lane(const int16_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

struct Ops {
    using V                       = __m512i;
    static constexpr int32_t kRows = 4;

    /* Lanes past `rows` repeat the last row read. The lanes meet through
     * memory (the compiler's lane-insertion intrinsics trip its
     * uninitialised-value warning). */
    template <class T> static V load(const T *p, ptrdiff_t stride, int32_t rows) {
        alignas(64) __m128i l[4];
        for (int32_t i = 0; i < 4; ++i) l[i] = i < rows ? load_lane(p + i * stride) : l[i - 1];
        return _mm512_load_si512(reinterpret_cast<const void *>(l));
    }
    template <class F> static void each_lane(V v, int32_t rows, F store) {
        alignas(64) __m128i l[4];
        _mm512_store_si512(reinterpret_cast<void *>(l), v);
        for (int32_t i = 0; i < rows; ++i) store(i, l[i]);
    }
    static void store_im(int16_t *p, ptrdiff_t stride, V v, int32_t rows) {
        each_lane(v, rows, [&](int32_t i, __m128i l) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p + i * stride), l); });
    }
    static void store_out(uint8_t *p, ptrdiff_t stride, V v, V, int32_t rows) {
        each_lane(_mm512_packus_epi16(v, v), rows,
                  [&](int32_t i, __m128i l) { _mm_storel_epi64(reinterpret_cast<__m128i *>(p + i * stride), l); });
    }
    template <int K> static V window(V lo, V hi) { return _mm512_alignr_epi8(hi, lo, 2 * K); }
    static V shift_hi(V v) { return _mm512_alignr_epi8(_mm512_setzero_si512(), v, 2); }
    static V set16(int16_t v) { return _mm512_set1_epi16(v); }
    static V set32(int32_t v) { return _mm512_set1_epi32(v); }
    static V madd(V a, V b) { return _mm512_madd_epi16(a, b); }
    static V add32(V a, V b) { return _mm512_add_epi32(a, b); }
    static V sra32(V a, int32_t n) { return _mm512_sra_epi32(a, _mm_cvtsi32_si128(n)); }
    static V unpacklo16(V a, V b) { return _mm512_unpacklo_epi16(a, b); }
    static V unpackhi16(V a, V b) { return _mm512_unpackhi_epi16(a, b); }
    static V unpacklo32(V a, V b) { return _mm512_unpacklo_epi32(a, b); }
    static V unpackhi32(V a, V b) { return _mm512_unpackhi_epi32(a, b); }
    static V packs32(V a, V b) { return _mm512_packs_epi32(a, b); }
    static V min16(V a, V b) { return _mm512_min_epi16(a, b); }
    static V max16(V a, V b) { return _mm512_max_epi16(a, b); }
};

} // namespace

extern "C" void ryx_av1_wiener_convolve_add_src_avx512(const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst,
                                                       ptrdiff_t dst_stride, const int16_t *filter_x,
                                                       const int16_t *filter_y, int32_t w, int32_t h,
                                                       const ConvolveParams *conv_params) {
    wiener_lanes::add_src<Ops>(src, src_stride, dst, dst_stride, filter_x, filter_y, w, h, conv_params);
}
