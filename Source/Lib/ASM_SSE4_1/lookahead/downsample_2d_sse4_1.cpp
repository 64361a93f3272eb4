/*
 * The 2-D downsampler of picture analysis: output (i, j) is the rounded mean
 * of the 2x2 samples left of and above the source centre (d/2 + j d,
 * d/2 + i d). Steps 2 and 4 take eight and four outputs per load; the loads
 * stay inside the row's width (the last outputs of a row, and the other
 * steps, are computed one by one as in the scalar kernel), so nothing past
 * the input area is read.
 */
#include <smmintrin.h>
#include <string.h>

#include "lookahead/picture_analysis.h"

namespace {

inline uint8_t mean4(const uint8_t *above, const uint8_t *row, uint32_t x) {
    return (uint8_t)((above[x - 1] + above[x] + row[x - 1] + row[x] + 2) >> 2);
}

/* Rounded means of the byte pairs (2k, 2k+1) of two rows: eight words. */
inline __m128i pair_means(const uint8_t *above, const uint8_t *row) {
    const __m128i ones = _mm_set1_epi8(1);
    const __m128i a    = _mm_maddubs_epi16(_mm_loadu_si128((const __m128i *)above), ones);
    const __m128i b    = _mm_maddubs_epi16(_mm_loadu_si128((const __m128i *)row), ones);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a, b), _mm_set1_epi16(2)), 2);
}

} // namespace

extern "C" void downsample_2d_sse4_1(const uint8_t *input_samples, uint32_t input_stride,
                                     uint32_t input_area_width, uint32_t input_area_height, uint8_t *decim_samples,
                                     uint32_t decim_stride, uint32_t decim_step) {
    const uint32_t half = decim_step >> 1;
    for (uint32_t y = half, i = 0; y < input_area_height; y += decim_step, ++i) {
        const uint8_t *above = input_samples + (size_t)(y - 1) * input_stride;
        const uint8_t *row   = above + input_stride;
        uint8_t       *out   = decim_samples + (size_t)i * decim_stride;
        uint32_t       j     = 0;
        if (decim_step == 2) {
            /* Outputs j..j+7 use bytes 2j..2j+15. */
            for (; 2 * j + 16 <= input_area_width; j += 8) {
                const __m128i m = pair_means(above + 2 * j, row + 2 * j);
                _mm_storel_epi64((__m128i *)(out + j), _mm_packus_epi16(m, m));
            }
        } else if (decim_step == 4) {
            /* Outputs j..j+3 use the pairs starting at 4j+1, 4j+5, ... in
             * bytes 4j+1..4j+16: the even words of the pair means. */
            for (; 4 * j + 17 <= input_area_width; j += 4) {
                const __m128i m = _mm_and_si128(pair_means(above + 4 * j + 1, row + 4 * j + 1), _mm_set1_epi32(0xFFFF));
                const __m128i w = _mm_packus_epi32(m, m);
                const int32_t v = _mm_cvtsi128_si32(_mm_packus_epi16(w, w));
                memcpy(out + j, &v, 4);
            }
        }
        for (uint32_t x = half + j * decim_step; x < input_area_width; x += decim_step, ++j) out[j] = mean4(above, row, x);
    }
}
