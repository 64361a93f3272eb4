/* The padded level map in AVX-512 registers: 16 coefficients a step (four
 * rows of width 4, two of width 8, or one row's 16). */
/* GCC 12's AVX-512 headers start their results from an undefined register,
 * which -Wmaybe-uninitialized reports inside the headers. */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#include <string.h>

#include "entropy/txb_init_levels.h"

namespace {

/* min(|x|, 127) of 16 coefficients. Signed saturation takes -2^31 (its own
 * absolute value) to -128, which the maximum with 0 makes level 0. */
__m128i levels16(const int32_t *coeff) {
    const __m512i a = _mm512_abs_epi32(_mm512_loadu_si512(coeff));
    return _mm_max_epi8(_mm512_cvtsepi32_epi8(a), _mm_setzero_si128());
}

void store16(uint8_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

} // namespace

extern "C" void ryx_av1_txb_init_levels_avx512(const int32_t *coeff, int32_t width, int32_t height,
                                               uint8_t *levels) {
    const bool served = height > 0 && ((width == 4 && height % 4 == 0) || (width == 8 && height % 2 == 0) ||
                                       width == 16 || width == 32);
    if (!served) {
        ryx_av1_txb_init_levels_c(coeff, width, height, levels);
        return;
    }
    const int32_t stride = width + TX_PAD_HOR;
    const __m128i zero   = _mm_setzero_si128();
    memset(levels - TX_PAD_TOP * stride, 0, (size_t)(TX_PAD_TOP * stride));
    /* 16-byte stores may run into the next row, written after them, or into
     * the bottom padding, written last. */
    for (int32_t r = 0; r < height;) {
        uint8_t      *row = levels + r * stride;
        const int32_t *c  = coeff + r * width;
        switch (width) {
        case 4: {
            const __m128i v = levels16(c);
            store16(row, _mm_unpacklo_epi32(v, zero));
            store16(row + 2 * stride, _mm_unpackhi_epi32(v, zero));
            r += 4;
            break;
        }
        case 8: {
            const __m128i v = levels16(c);
            store16(row, _mm_move_epi64(v));
            store16(row + stride, _mm_srli_si128(v, 8));
            r += 2;
            break;
        }
        default:
            for (int32_t x = 0; x < width; x += 16) store16(row + x, levels16(c + x));
            memset(row + width, 0, TX_PAD_HOR);
            r += 1;
            break;
        }
    }
    memset(levels + height * stride, 0, (size_t)(TX_PAD_BOTTOM * stride + TX_PAD_END));
}
