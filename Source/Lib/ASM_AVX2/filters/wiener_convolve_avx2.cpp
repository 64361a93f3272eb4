/*
 * AVX2 Wiener convolution with the source added back, 8- and 16-bit samples:
 * the shared two-pass body with two rows per vector (one per 128-bit lane),
 * 8 columns of each. Calls the body does not serve go to the scalar kernel.
 */
#include <immintrin.h>

#include "filters/restoration_simd.h"
#include "filters/wiener_lanes.h"

namespace {

// Adapts AVX2 to the shared two-pass Wiener body, which handles up to two rows per vector. Each
// 128-bit half carries 8 columns of one row from load through filtering to store, so the shuffles
// and packs, which work within a half, never mix rows. The row count given to loads and stores
// decides whether the second row's memory is touched. The exported functions pass their arguments
// straight to the 8-bit or high bit depth body.
inline __m128i load16b(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }
inline __m128i load8b(const void *p) { return _mm_loadl_epi64(static_cast<const __m128i *>(p)); }

struct Ops {
    using V                       = __m256i;
    static constexpr int32_t kRows = 2;

    static V pair(__m128i a, __m128i b) { return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1); }
    // With one row left, the first row is duplicated into the upper half, so nothing at p + stride
    // is read; the stores skip that half for the same row count.
    static V load(const uint8_t *p, ptrdiff_t stride, int32_t rows) {
        const __m128i a = _mm_unpacklo_epi8(load8b(p), _mm_setzero_si128());
        return pair(a, rows > 1 ? _mm_unpacklo_epi8(load8b(p + stride), _mm_setzero_si128()) : a);
    }
    // The stride counts elements of T, not bytes, and 8 elements are read per row.
    template <class T> static V load16(const T *p, ptrdiff_t stride, int32_t rows) {
        const __m128i a = load16b(p);
        return pair(a, rows > 1 ? load16b(p + stride) : a);
    }
    static V load(const uint16_t *p, ptrdiff_t stride, int32_t rows) { return load16(p, stride, rows); }
    static V load(const int16_t *p, ptrdiff_t stride, int32_t rows) { return load16(p, stride, rows); }
    static void store_im(int16_t *p, ptrdiff_t stride, V v, int32_t rows) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm256_castsi256_si128(v));
        if (rows > 1)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p + stride), _mm256_extracti128_si256(v, 1));
    }
    // The unnamed argument is the sample maximum, not needed here because the pack itself clamps
    // to 0..255: -3 becomes 0 and 300 becomes 255. Each row's 8 bytes land at the bottom of its
    // own half.
    static void store_out(uint8_t *p, ptrdiff_t stride, V v, V, int32_t rows) {
        const V b = _mm256_packus_epi16(v, v);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm256_castsi256_si128(b));
        if (rows > 1)
            _mm_storel_epi64(reinterpret_cast<__m128i *>(p + stride), _mm256_extracti128_si256(b, 1));
    }
    // The comparisons are signed, so max must fit in 15 bits. With max 1023, -5 is stored as 0 and
    // 1100 as 1023.
    static void store_out(uint16_t *p, ptrdiff_t stride, V v, V max, int32_t rows) {
        const V c = _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), max);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm256_castsi256_si128(c));
        if (rows > 1)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p + stride), _mm256_extracti128_si256(c, 1));
    }
    // Columns K..K+7 of each row, taken from lo followed by hi. For K = 3 that is words 3..7 of
    // lo, then words 0..2 of hi.
    template <int K> static V window(V lo, V hi) { return _mm256_alignr_epi8(hi, lo, 2 * K); }
    static V shift_hi(V v) { return _mm256_srli_si256(v, 2); }
    static V set16(int16_t v) { return _mm256_set1_epi16(v); }
    static V set32(int32_t v) { return _mm256_set1_epi32(v); }
    static V madd(V a, V b) { return _mm256_madd_epi16(a, b); }
    static V add32(V a, V b) { return _mm256_add_epi32(a, b); }
    static V sra32(V a, int32_t n) { return _mm256_sra_epi32(a, _mm_cvtsi32_si128(n)); }
    // Interleaving puts a and b of one column side by side, so a madd with a coefficient pair
    // yields a x c0 + b x c1 per column: columns 0..3 here, 4..7 from unpackhi16.
    static V unpacklo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
    static V unpackhi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
    static V unpacklo32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
    static V unpackhi32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
    // Given the low and high column results in that order, this restores columns 0..7 in each
    // half, saturating to the signed 16-bit range.
    static V packs32(V a, V b) { return _mm256_packs_epi32(a, b); }
    static V min16(V a, V b) { return _mm256_min_epi16(a, b); }
    static V max16(V a, V b) { return _mm256_max_epi16(a, b); }
};

} // namespace

extern "C" void ryx_av1_wiener_convolve_add_src_avx2(const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst,
                                                     ptrdiff_t dst_stride, const int16_t *filter_x,
                                                     const int16_t *filter_y, int32_t w, int32_t h,
                                                     const ConvolveParams *conv_params) {
    wiener_lanes::add_src<Ops>(src, src_stride, dst, dst_stride, filter_x, filter_y, w, h, conv_params);
}

extern "C" void ryx_av1_highbd_wiener_convolve_add_src_avx2(const uint8_t *src8, ptrdiff_t src_stride, uint8_t *dst8,
                                                           ptrdiff_t dst_stride, const int16_t *filter_x,
                                                           const int16_t *filter_y, int32_t w, int32_t h,
                                                           const ConvolveParams *conv_params, int32_t bd) {
    wiener_lanes::highbd_add_src<Ops>(src8, src_stride, dst8, dst_stride, filter_x, filter_y, w, h, conv_params,
                                      bd);
}
