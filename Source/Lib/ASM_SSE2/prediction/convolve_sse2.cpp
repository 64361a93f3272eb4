/*
 * SSE2 8-bit sub-pixel convolutions: single reference (2-D, horizontal,
 * vertical, copy) and compound (the same four, storing into or averaging
 * with the compound buffer), 8 columns per step.
 *
 * Samples are widened to 16 bits and multiplied by pairs of full
 * coefficients into exact 32-bit sums; every value then follows the scalar
 * kernel's rounding:
 *   first-stage value - 2048 = (sum + 4) >> 3,
 *   single 2-D pixel          = (vertical sum over those + 1024) >> 11,
 *   single horizontal pixel   = (sum + 68) >> 7, vertical (sum + 64) >> 7,
 *   compound value            = (sum + 4) >> 3 + 6144 (copy: 16 p + 6144).
 * The source is read exactly where the scalar kernel reads it: 3 columns
 * (rows) before and 4 after the block. Calls outside the served set go to the
 * scalar kernel unchanged.
 */
#include "convolve_sse2_blocks.h"

namespace {

/* First stage of the 2-D kernels: rows -3 .. h+3 into im (stride w). */
void first_pass(const uint8_t *src, int32_t src_stride, int32_t w, int32_t h, const InterpFilterParams *fx,
                int32_t px, int16_t *im) {
    const WordPairs c = word_pairs(fx, px);
    const uint8_t  *s = src - 3 * (ptrdiff_t)src_stride;
    const __m128i   r = _mm_set1_epi32(4);
    each_group(
        w, h + SUBPEL_TAPS - 1,
        [&](int32_t x, int32_t y, int32_t n, __m128i *lo, __m128i *hi) {
            hsum_8(s + (ptrdiff_t)y * src_stride + x, n, c, lo, hi);
        },
        [&](__m128i lo, __m128i hi, int32_t x, int32_t y, int32_t n) {
            store_words(im + (ptrdiff_t)y * w + x, round_pack<3>(lo, hi, r), n);
        });
}

} // namespace

extern "C" {

void ryx_av1_convolve_2d_sr_sse2(RYX_CONVOLVE_ARGS) {
    RYX_CONVOLVE_SCALAR_UNLESS_SERVED(CONVOLVE_2D_SR, ryx_av1_convolve_2d_sr_c);
    alignas(16) int16_t im[(kMaxSide + SUBPEL_TAPS - 1) * kMaxSide];
    first_pass(src, src_stride, w, h, filter_params_x, subpel_x_q4, im);
    each_group(w, h, SecondPass{im, w, word_pairs(filter_params_y, subpel_y_q4)},
               Pixels<11>{dst, dst_stride, _mm_set1_epi32(1024)});
}

void ryx_av1_convolve_x_sr_sse2(RYX_CONVOLVE_ARGS) {
    RYX_CONVOLVE_SCALAR_UNLESS_SERVED(CONVOLVE_X_SR, ryx_av1_convolve_x_sr_c);
    each_group(w, h, Horizontal{src, src_stride, word_pairs(filter_params_x, subpel_x_q4)},
               Pixels<7>{dst, dst_stride, _mm_set1_epi32(68)});
}

/* Like the scalar kernel, conv_params is not read. */
void ryx_av1_convolve_y_sr_sse2(RYX_CONVOLVE_ARGS) {
    RYX_CONVOLVE_SCALAR_UNLESS_SERVED(CONVOLVE_Y_SR, ryx_av1_convolve_y_sr_c);
    each_group(w, h, Vertical{src, src_stride, word_pairs(filter_params_y, subpel_y_q4)},
               Pixels<7>{dst, dst_stride, _mm_set1_epi32(64)});
}

void ryx_av1_convolve_2d_copy_sr_sse2(RYX_CONVOLVE_ARGS) {
    RYX_CONVOLVE_SCALAR_UNLESS_SERVED(CONVOLVE_COPY_SR, ryx_av1_convolve_2d_copy_sr_c);
    for (int32_t y = 0; y < h; ++y, src += src_stride, dst += dst_stride) {
        if (w >= 16)
            for (int32_t x = 0; x < w; x += 16)
                _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + x)));
        else
            store_bytes(dst, load_bytes(src, w), w);
    }
}

void ryx_av1_jnt_convolve_2d_sse2(RYX_CONVOLVE_ARGS) {
    RYX_CONVOLVE_SCALAR_UNLESS_SERVED(CONVOLVE_JNT_2D, ryx_av1_jnt_convolve_2d_c);
    alignas(16) int16_t im[(kMaxSide + SUBPEL_TAPS - 1) * kMaxSide];
    first_pass(src, src_stride, w, h, filter_params_x, subpel_x_q4, im);
    // The vertical sum over first-stage values less 2048 lacks 2^18:
    // (2^19 + 2^18 + sum + 64) >> 7 = ((sum + 64) >> 7) + 6144.
    each_group(w, h, SecondPass{im, w, word_pairs(filter_params_y, subpel_y_q4)},
               CompoundValues<7>{CompoundOut{conv_params, dst, dst_stride}, _mm_set1_epi32(64)});
}

void ryx_av1_jnt_convolve_x_sse2(RYX_CONVOLVE_ARGS) {
    RYX_CONVOLVE_SCALAR_UNLESS_SERVED(CONVOLVE_JNT_X, ryx_av1_jnt_convolve_x_c);
    each_group(w, h, Horizontal{src, src_stride, word_pairs(filter_params_x, subpel_x_q4)},
               CompoundValues<3>{CompoundOut{conv_params, dst, dst_stride}, _mm_set1_epi32(4)});
}

void ryx_av1_jnt_convolve_y_sse2(RYX_CONVOLVE_ARGS) {
    RYX_CONVOLVE_SCALAR_UNLESS_SERVED(CONVOLVE_JNT_Y, ryx_av1_jnt_convolve_y_c);
    // (16 sum + 64) >> 7 = (sum + 4) >> 3
    each_group(w, h, Vertical{src, src_stride, word_pairs(filter_params_y, subpel_y_q4)},
               CompoundValues<3>{CompoundOut{conv_params, dst, dst_stride}, _mm_set1_epi32(4)});
}

void ryx_av1_jnt_convolve_2d_copy_sse2(RYX_CONVOLVE_ARGS) {
    RYX_CONVOLVE_SCALAR_UNLESS_SERVED(CONVOLVE_JNT_COPY, ryx_av1_jnt_convolve_2d_copy_c);
    const CompoundOut out{conv_params, dst, dst_stride};
    const int32_t     n = w < 8 ? w : 8;
    const __m128i     z = _mm_setzero_si128(), offset = _mm_set1_epi16(kCompoundOffset);
    for (int32_t y = 0; y < h; ++y, src += src_stride)
        for (int32_t x = 0; x < w; x += n)
            out.put(_mm_add_epi16(_mm_slli_epi16(_mm_unpacklo_epi8(load_bytes(src + x, n), z), 4), offset), x, y, n);
}

} // extern "C"
