/*
 * SSE4.1 8-bit recursive (filter-intra) prediction: each 4x2 cell's eight
 * samples as four multiply-add pairs of its seven neighbours, in the cells'
 * raster order (each cell needs its left and upper neighbours' results).
 * Reads above[-1 .. w - 1] and left[0 .. h - 1], as the scalar kernel does.
 */
#include <smmintrin.h>
#include <string.h>

#include "common/av1_tables.h"
#include "prediction/intra_prediction.h"

extern "C" void ryx_av1_filter_intra_predictor_sse4_1(uint8_t *dst, ptrdiff_t stride, TxSize tx_size,
                                                      const uint8_t *above, const uint8_t *left, int32_t mode) {
    const uint32_t t = (uint32_t)tx_size;
    if (t >= TX_SIZES_ALL || mode < 0 || mode > 4 || Tx_Width[t] > 32 || Tx_Height[t] > 32) {
        ryx_av1_filter_intra_predictor_c(dst, stride, tx_size, above, left, mode);
        return;
    }
    const int32_t w = Tx_Width[t], h = Tx_Height[t];
    // Taps of neighbour pairs (0, 1), (2, 3), (4, 5), (6, none), for the
    // cell's first row (outputs 0..3) and second (4..7).
    __m128i taps[2][4];
    for (int r = 0; r < 2; ++r)
        for (int m = 0; m < 4; ++m) {
            int16_t v[8];
            for (int k = 0; k < 4; ++k) {
                v[2 * k]     = Intra_Filter_Taps[mode][4 * r + k][2 * m];
                v[2 * k + 1] = m < 3 ? Intra_Filter_Taps[mode][4 * r + k][2 * m + 1] : 0;
            }
            taps[r][m] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(v));
        }
    // b: row 0 the corner and the above row, column 0 the corner and the
    // left column, the predicted samples from (1, 1).
    constexpr int kStride = 33 + 3;
    uint8_t       b[33 * kStride];
    memcpy(b, above - 1, (size_t)w + 1);
    for (int32_t i = 1; i <= h; ++i) b[i * kStride] = left[i - 1];
    const __m128i eight = _mm_set1_epi32(8);
    for (int32_t i = 1; i < h + 1; i += 2)
        for (int32_t j = 1; j < w + 1; j += 4) {
            const uint8_t *up = b + (i - 1) * kStride + j - 1;
            const int32_t  p[8] = {up[0], up[1], up[2], up[3], up[4], b[i * kStride + j - 1], b[(i + 1) * kStride + j - 1], 0};
            __m128i        row[2];
            for (int r = 0; r < 2; ++r) {
                __m128i s = _mm_setzero_si128();
                for (int m = 0; m < 4; ++m)
                    s = _mm_add_epi32(s, _mm_madd_epi16(_mm_set1_epi32(p[2 * m] | p[2 * m + 1] << 16), taps[r][m]));
                // Rounded half away from zero, as the scalar kernel does.
                const __m128i a = _mm_srli_epi32(_mm_add_epi32(_mm_abs_epi32(s), eight), 4);
                row[r]          = _mm_sign_epi32(a, s);
            }
            const __m128i words = _mm_packs_epi32(row[0], row[1]);
            const __m128i bytes = _mm_packus_epi16(words, words);
            const int32_t r0 = _mm_cvtsi128_si32(bytes), r1 = _mm_extract_epi32(bytes, 1);
            memcpy(b + i * kStride + j, &r0, 4);
            memcpy(b + (i + 1) * kStride + j, &r1, 4);
        }
    for (int32_t i = 0; i < h; ++i, dst += stride) memcpy(dst, b + (i + 1) * kStride + 1, (size_t)w);
}
