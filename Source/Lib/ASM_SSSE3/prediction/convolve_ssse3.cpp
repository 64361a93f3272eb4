/*
 * SSSE3 8-bit compound 2-D convolution. The first pass multiplies byte pairs
 * by halved coefficients (every coefficient is even, so halving is exact and
 * each fits a signed byte; the halved sum S is exact in 16 bits for the
 * filters served) and keeps (S + 2) >> 2, the scalar first-stage value less
 * 2048; the second pass and the compound output are the SSE2 ones.
 */
#include <tmmintrin.h>

#include "../../ASM_SSE2/prediction/convolve_sse2_blocks.h"

namespace {

/* Halved taps (2k, 2k + 1) as a byte pair in every 16-bit lane. */
struct BytePairs {
    __m128i p[4];
};
BytePairs byte_pairs(const InterpFilterParams *f, int32_t phase) {
    const int16_t *t = filter_kernel_of_phase(f, phase & SUBPEL_MASK);
    BytePairs      b;
    for (int32_t k = 0; k < 4; ++k) {
        const uint16_t lo = (uint8_t)(int8_t)(t[2 * k] >> 1), hi = (uint8_t)(int8_t)(t[2 * k + 1] >> 1);
        b.p[k]            = _mm_set1_epi16((int16_t)(lo | hi << 8));
    }
    return b;
}

/* (window[j + 2k], window[j + 2k + 1]) for output j. */
alignas(16) const int8_t kPairShuffles[4][16] = {
    {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8},
    {2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10},
    {4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12},
    {6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14},
};

/* Rows -3 .. h+3 of the block into im (stride w), n = min(w, 8) per step.
 * The window s[-3] .. s[n + 3] comes from two loads overlapping on s[4]. */
void first_pass(const uint8_t *src, int32_t src_stride, int32_t w, int32_t h, const InterpFilterParams *fx,
                int32_t px, int16_t *im) {
    const BytePairs c = byte_pairs(fx, px);
    __m128i         sh[4];
    for (int32_t k = 0; k < 4; ++k) sh[k] = _mm_load_si128(reinterpret_cast<const __m128i *>(kPairShuffles[k]));
    const int32_t  n   = w < 8 ? w : 8;
    const __m128i  two = _mm_set1_epi16(2);
    const uint8_t *s   = src - 3 * (ptrdiff_t)src_stride;
    for (int32_t y = 0; y < h + SUBPEL_TAPS - 1; ++y, s += src_stride, im += w)
        for (int32_t x = 0; x < w; x += n) {
            const __m128i q = _mm_or_si128(load_u64(s + x - 3), _mm_slli_si128(load_bytes(s + x + 4, n), 7));
            const __m128i p0 = _mm_maddubs_epi16(_mm_shuffle_epi8(q, sh[0]), c.p[0]);
            const __m128i p1 = _mm_maddubs_epi16(_mm_shuffle_epi8(q, sh[1]), c.p[1]);
            const __m128i p2 = _mm_maddubs_epi16(_mm_shuffle_epi8(q, sh[2]), c.p[2]);
            const __m128i p3 = _mm_maddubs_epi16(_mm_shuffle_epi8(q, sh[3]), c.p[3]);
            const __m128i sum = _mm_add_epi16(_mm_add_epi16(p0, p2), _mm_add_epi16(p1, p3));
            store_words(im + x, _mm_srai_epi16(_mm_add_epi16(sum, two), 2), n);
        }
}

} // namespace

extern "C" void ryx_av1_jnt_convolve_2d_ssse3(RYX_CONVOLVE_ARGS) {
    RYX_CONVOLVE_SCALAR_UNLESS_SERVED(CONVOLVE_JNT_2D, ryx_av1_jnt_convolve_2d_c);
    alignas(16) int16_t im[(kMaxSide + SUBPEL_TAPS - 1) * kMaxSide];
    first_pass(src, src_stride, w, h, filter_params_x, subpel_x_q4, im);
    each_group(w, h, SecondPass{im, w, word_pairs(filter_params_y, subpel_y_q4)},
               CompoundValues<7>{CompoundOut{conv_params, dst, dst_stride}, _mm_set1_epi32(64)});
}

/* ---- The one-dimensional pair: 4-tap strips here, 8- and 2-tap strips
 * in NASM. ---- */

namespace {

template <int W> __m128i load_strip(const uint8_t *p) {
    if (W == 16)
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    return W == 8 ? load_u64(p) : load_u32(p);
}
template <int W> void store_strip(uint8_t *p, __m128i v) {
    if (W == 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
    else
        store_bytes(p, v, W);
}

/* clamp((sat(sat(A + B) + 32)) >> 6): A and B the multiply-adds of the
 * interleaved sample pairs of taps (2, 3) and (4, 5), halved. */
__m128i four_tap(__m128i a, __m128i b, __m128i c23, __m128i c45) {
    const __m128i s = _mm_adds_epi16(_mm_maddubs_epi16(a, c23), _mm_maddubs_epi16(b, c45));
    return _mm_srai_epi16(_mm_adds_epi16(s, _mm_set1_epi16(32)), 6);
}

/* Taps 2 to 5 over a strip W wide, one row per step; the vertical strip gets
 * src 3 rows above, the horizontal one the output position. */
template <int W, bool Vertical>
void convolve8_4tap_ssse3(const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst, ptrdiff_t dst_stride, int32_t h,
                          const int16_t *f) {
    const ptrdiff_t step = Vertical ? src_stride : 1;
    const uint8_t  *s    = Vertical ? src + 2 * src_stride : src - 1;
    const __m128i   c23 = _mm_set1_epi16(convolve8_half_pair(f, 2)), c45 = _mm_set1_epi16(convolve8_half_pair(f, 4));
    for (int32_t y = 0; y < h; ++y, s += src_stride, dst += dst_stride) {
        const __m128i p0 = load_strip<W>(s), p1 = load_strip<W>(s + step);
        const __m128i p2 = load_strip<W>(s + 2 * step), p3 = load_strip<W>(s + 3 * step);
        const __m128i lo = four_tap(_mm_unpacklo_epi8(p0, p1), _mm_unpacklo_epi8(p2, p3), c23, c45);
        const __m128i hi = W == 16 ? four_tap(_mm_unpackhi_epi8(p0, p1), _mm_unpackhi_epi8(p2, p3), c23, c45) : lo;
        store_strip<W>(dst, _mm_packus_epi16(lo, hi));
    }
}

const Convolve8Strips kHorizontal = {
    {ryx_aom_convolve8_horiz_2tap_w16_ssse3, ryx_aom_convolve8_horiz_2tap_w8_ssse3,
     ryx_aom_convolve8_horiz_2tap_w4_ssse3},
    {convolve8_4tap_ssse3<16, false>, convolve8_4tap_ssse3<8, false>, convolve8_4tap_ssse3<4, false>},
    {ryx_aom_convolve8_horiz_w16_ssse3, ryx_aom_convolve8_horiz_w8_ssse3, ryx_aom_convolve8_horiz_w4_ssse3},
};
const Convolve8Strips kVertical = {
    {ryx_aom_convolve8_vert_2tap_w16_ssse3, ryx_aom_convolve8_vert_2tap_w8_ssse3,
     ryx_aom_convolve8_vert_2tap_w4_ssse3},
    {convolve8_4tap_ssse3<16, true>, convolve8_4tap_ssse3<8, true>, convolve8_4tap_ssse3<4, true>},
    {ryx_aom_convolve8_vert_w16_ssse3, ryx_aom_convolve8_vert_w8_ssse3, ryx_aom_convolve8_vert_w4_ssse3},
};

} // namespace

extern "C" void ryx_aom_convolve8_horiz_ssse3(RYX_CONVOLVE8_ARGS) {
    convolve8_run(&kHorizontal, 0, CONVOLVE8_FULL_BYTES, ryx_aom_convolve8_horiz_c, src, src_stride, dst, dst_stride,
                  filter_x, x_step_q4, filter_y, y_step_q4, w, h);
}

extern "C" void ryx_aom_convolve8_vert_ssse3(RYX_CONVOLVE8_ARGS) {
    convolve8_run(&kVertical, 1, CONVOLVE8_FULL_BYTES, ryx_aom_convolve8_vert_c, src, src_stride, dst, dst_stride,
                  filter_x, x_step_q4, filter_y, y_step_q4, w, h);
}
