/*
 * SSE2 high-bit-depth DC, DC top, DC left, DC 128, V and H predictors of
 * the blocks 4 and 8 wide (and H of 16 and 32 wide). Sums of up to 64
 * 12-bit samples are taken in 32-bit lanes; every edge read is one the
 * scalar kernel makes.
 */
#include <emmintrin.h>
#include <string.h>

#include "prediction/intra_prediction.h"

namespace {

// n = 4 or 8 samples.
inline __m128i load(const uint16_t *p, int n) {
    // Four samples are 8 bytes, so the short load stops at the last one and zeroes the upper half
    // of the vector. side_sum relies on those zeros when N is 4.
    return n == 4 ? _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p))
                  : _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
inline void store(uint16_t *p, __m128i v, int n) {
    if (n == 4)
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
    else
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

// Multiplying by ones adds neighbouring samples in pairs into four 32-bit lanes. The multiply is
// signed, so samples must stay below 32768.
template <int N> uint32_t side_sum(const uint16_t *p) {
    constexpr int c   = N < 8 ? N : 8;
    __m128i       acc = _mm_setzero_si128();
    for (int k = 0; k < N; k += c) acc = _mm_add_epi32(acc, _mm_madd_epi16(load(p + k, c), _mm_set1_epi16(1)));
    // Swapping the 64-bit halves and then the neighbouring lanes folds the four partial sums into
    // lane 0.
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0x4e));
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0xb1));
    return (uint32_t)_mm_cvtsi128_si32(acc);
}

// Every group of c columns gets the same vector, so v must hold one value in all eight lanes. The
// stride counts samples, not bytes.
template <int W, int H> void fill(uint16_t *dst, ptrdiff_t stride, __m128i v) {
    constexpr int c = W < 8 ? W : 8;
    for (int i = 0; i < H; ++i, dst += stride)
        for (int k = 0; k < W; k += c) store(dst + k, v, c);
}

// Mean of both edges, rounded to nearest by adding half the count before dividing. For 4x8 with
// four samples of 100 above and eight of 101 at the left, s = 1208 and (1208 + 6) / 12 = 101.
template <int W, int H> void dc(uint16_t *dst, ptrdiff_t stride, const uint16_t *above, const uint16_t *left, int32_t) {
    const uint32_t s = side_sum<W>(above) + side_sum<H>(left);
    fill<W, H>(dst, stride, _mm_set1_epi16((int16_t)((s + (W + H) / 2) / (W + H))));
}
template <int W, int H> void dc_top(uint16_t *dst, ptrdiff_t stride, const uint16_t *above, const uint16_t *, int32_t) {
    fill<W, H>(dst, stride, _mm_set1_epi16((int16_t)((side_sum<W>(above) + W / 2) / W)));
}
template <int W, int H> void dc_left(uint16_t *dst, ptrdiff_t stride, const uint16_t *, const uint16_t *left, int32_t) {
    fill<W, H>(dst, stride, _mm_set1_epi16((int16_t)((side_sum<H>(left) + H / 2) / H)));
}
// Mid-grey for the bit depth, with neither edge read: 512 at 10 bits, 2048 at 12. bd must be at
// least 8, or the shift count turns negative.
template <int W, int H> void dc_128(uint16_t *dst, ptrdiff_t stride, const uint16_t *, const uint16_t *, int32_t bd) {
    fill<W, H>(dst, stride, _mm_set1_epi16((int16_t)(128 << (bd - 8))));
}
template <int W, int H> void v(uint16_t *dst, ptrdiff_t stride, const uint16_t *above, const uint16_t *, int32_t) {
    constexpr int c = W < 8 ? W : 8;
    __m128i       row[W / c];
    // The edge is loaded once, before the first store, and the same vectors then serve all H rows.
    for (int k = 0; k < W / c; ++k) row[k] = load(above + k * c, c);
    for (int i = 0; i < H; ++i, dst += stride)
        for (int k = 0; k < W / c; ++k) store(dst + k * c, row[k], c);
}
// Four left samples at a time, each spread over a vector.
template <int W, int H> void h(uint16_t *dst, ptrdiff_t stride, const uint16_t *, const uint16_t *left, int32_t) {
    static_assert(H % 4 == 0, "whole groups of four rows");
    constexpr int c = W < 8 ? W : 8;
    for (int i = 0; i < H; i += 4, left += 4) {
        // Interleaving the samples with themselves gives a, a, b, b, c, c, d, d, so each 32-bit
        // lane holds one sample twice and a single shuffle spreads it over a row.
        const __m128i x = _mm_unpacklo_epi16(load(left, 4), load(left, 4));
        const __m128i r[4] = {_mm_shuffle_epi32(x, 0x00), _mm_shuffle_epi32(x, 0x55), _mm_shuffle_epi32(x, 0xaa),
                              _mm_shuffle_epi32(x, 0xff)};
        // dst advances here, once per row, so the outer loop steps only left.
        for (int q = 0; q < 4; ++q, dst += stride)
            for (int k = 0; k < W; k += c) store(dst + k, r[q], c);
    }
}

} // namespace

extern "C" {

// k selects both the template and the exported name. Passing the predictor h as k does not clash
// with the height parameter h, because substituted arguments are not replaced again.
#define RYX_HBD_SSE2_PRED(k, w, h)                                                                            \
    void ryx_aom_highbd_##k##_predictor_##w##x##h##_sse2(uint16_t *dst, ptrdiff_t stride, const uint16_t *above, \
                                                         const uint16_t *left, int32_t bd) {                  \
        k<w, h>(dst, stride, above, left, bd);                                                                \
    }
#define RYX_HBD_SSE2_SIZES(X, k) X(k, 4, 4) X(k, 4, 8) X(k, 4, 16) X(k, 8, 4) X(k, 8, 8) X(k, 8, 16)
// DC and V of 4x4 and 8x8 are instruction-level kernels
// (ASM_X86/prediction/intra_pred_sse2.asm).
RYX_HBD_SSE2_PRED(dc, 4, 8) RYX_HBD_SSE2_PRED(dc, 4, 16) RYX_HBD_SSE2_PRED(dc, 8, 4) RYX_HBD_SSE2_PRED(dc, 8, 16)
RYX_HBD_SSE2_PRED(dc, 8, 32)
RYX_HBD_SSE2_SIZES(RYX_HBD_SSE2_PRED, dc_left) RYX_HBD_SSE2_PRED(dc_left, 8, 32)
RYX_HBD_SSE2_SIZES(RYX_HBD_SSE2_PRED, dc_128) RYX_HBD_SSE2_PRED(dc_128, 8, 32)
RYX_HBD_SSE2_PRED(v, 4, 8) RYX_HBD_SSE2_PRED(v, 4, 16) RYX_HBD_SSE2_PRED(v, 8, 4) RYX_HBD_SSE2_PRED(v, 8, 16)
RYX_HBD_SSE2_PRED(v, 8, 32)
RYX_HBD_SSE2_SIZES(RYX_HBD_SSE2_PRED, dc_top)
RYX_HBD_SSE2_SIZES(RYX_HBD_SSE2_PRED, h) RYX_HBD_SSE2_PRED(h, 8, 32)
RYX_HBD_SSE2_PRED(h, 16, 8) RYX_HBD_SSE2_PRED(h, 16, 16) RYX_HBD_SSE2_PRED(h, 16, 32)
RYX_HBD_SSE2_PRED(h, 32, 16) RYX_HBD_SSE2_PRED(h, 32, 32)
#undef RYX_HBD_SSE2_SIZES
#undef RYX_HBD_SSE2_PRED

} // extern "C"
