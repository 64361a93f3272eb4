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
