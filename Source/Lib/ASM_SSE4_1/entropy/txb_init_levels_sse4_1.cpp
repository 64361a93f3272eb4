/*
 * The padded level map, four coefficients per step: |v| saturated to 16
 * bits, then to 127; -2^31, whose magnitude saturates to -32,768, packs to
 * level 0 as in the scalar kernel. Every width: a row's last coefficients
 * one by one.
 */
#include <smmintrin.h>
#include <string.h>

#include "entropy/txb_init_levels.h"

namespace {

inline uint8_t level_of(int32_t v) {
    const uint32_t magnitude = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
    return magnitude > INT32_MAX ? 0 : (uint8_t)(magnitude < 127 ? magnitude : 127);
}

} // namespace

void ryx_av1_txb_init_levels_sse4_1(const int32_t *coeff, int32_t width, int32_t height, uint8_t *levels) {
    const int32_t stride = width + TX_PAD_HOR;
    memset(levels - TX_PAD_TOP * stride, 0, (size_t)(TX_PAD_TOP * stride));
    memset(levels + height * stride, 0, (size_t)(TX_PAD_BOTTOM * stride + TX_PAD_END));
    const __m128i cap = _mm_set1_epi16(127);
    for (int32_t r = 0; r < height; r++, coeff += width) {
        uint8_t *row = levels + r * stride;
        int32_t  c   = 0;
        for (; c + 4 <= width; c += 4) {
            const __m128i m = _mm_packs_epi32(_mm_abs_epi32(_mm_loadu_si128((const __m128i *)(coeff + c))),
                                              _mm_setzero_si128());
            const int32_t four = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_min_epi16(m, cap), _mm_setzero_si128()));
            memcpy(row + c, &four, 4);
        }
        for (; c < width; c++) row[c] = level_of(coeff[c]);
        memset(row + width, 0, TX_PAD_HOR);
    }
}
