/*
 * The 2-D downsampler of picture analysis: output (i, j) is the rounded mean
 * of the 2x2 samples left of and above the source centre (d/2 + j d,
 * d/2 + i d). Steps 2 and 4 take sixteen and eight outputs per load; the
 * loads stay inside the row's width (the last outputs of a row, and the
 * other steps, are computed one by one as in the scalar kernel), so nothing
 * past the input area is read.
 */
#include <immintrin.h>

#include "lookahead/picture_analysis.h"

namespace {

inline uint8_t mean4(const uint8_t *above, const uint8_t *row, uint32_t x) {
    return (uint8_t)((above[x - 1] + above[x] + row[x - 1] + row[x] + 2) >> 2);
}

/* Rounded means of the byte pairs (2k, 2k+1) of two rows: sixteen words. */
inline __m256i pair_means(const uint8_t *above, const uint8_t *row) {
    const __m256i ones = _mm256_set1_epi8(1);
    const __m256i a    = _mm256_maddubs_epi16(_mm256_loadu_si256((const __m256i *)above), ones);
    const __m256i b    = _mm256_maddubs_epi16(_mm256_loadu_si256((const __m256i *)row), ones);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(a, b), _mm256_set1_epi16(2)), 2);
}

} // namespace

extern "C" void downsample_2d_avx2(const uint8_t *input_samples, uint32_t input_stride, uint32_t input_area_width,
                                   uint32_t input_area_height, uint8_t *decim_samples, uint32_t decim_stride,
                                   uint32_t decim_step) {
    const uint32_t half = decim_step >> 1;
    for (uint32_t y = half, i = 0; y < input_area_height; y += decim_step, ++i) {
        const uint8_t *above = input_samples + (size_t)(y - 1) * input_stride;
        const uint8_t *row   = above + input_stride;
        uint8_t       *out   = decim_samples + (size_t)i * decim_stride;
        uint32_t       j     = 0;
        if (decim_step == 2) {
            /* Outputs j..j+15 use bytes 2j..2j+31. */
            for (; 2 * j + 32 <= input_area_width; j += 16) {
                const __m256i m = pair_means(above + 2 * j, row + 2 * j);
                _mm_storeu_si128((__m128i *)(out + j),
                                 _mm_packus_epi16(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1)));
            }
        } else if (decim_step == 4) {
            /* Outputs j..j+7 use the pairs starting at 4j+1, 4j+5, ... in
             * bytes 4j+1..4j+32: the even words of the pair means. */
            for (; 4 * j + 33 <= input_area_width; j += 8) {
                const __m256i m  = _mm256_and_si256(pair_means(above + 4 * j + 1, row + 4 * j + 1), _mm256_set1_epi32(0xFFFF));
                const __m128i w8 = _mm_packus_epi32(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
                _mm_storel_epi64((__m128i *)(out + j), _mm_packus_epi16(w8, w8));
            }
        }
        for (uint32_t x = half + j * decim_step; x < input_area_width; x += decim_step, ++j) out[j] = mean4(above, row, x);
    }
}
