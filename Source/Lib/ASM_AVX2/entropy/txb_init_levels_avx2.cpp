/* The padded level map in AVX2 registers. */
#include <immintrin.h>
#include <string.h>

#include "entropy/txb_init_levels.h"

namespace {

/* min(|x|, 127) of 8 coefficients as 8 bytes (low half), 8 zero bytes above.
 * -2^31 keeps its sign through the absolute value, saturates to -32768 and
 * then to level 0. */
__m128i levels8(const int32_t *coeff) {
    // Unaligned load: coeff needs no alignment, but eight 32-bit values must be readable there.
    const __m256i a = _mm256_abs_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(coeff)));
    // Both packs saturate, so large values stop at a limit instead of wrapping: -300 becomes 300,
    // then 255 in the byte pack, then 127 through the minimum.
    const __m128i w = _mm_packs_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
    return _mm_min_epu8(_mm_packus_epi16(w, _mm_setzero_si128()), _mm_set1_epi8(127));
}

/* The same for 16 coefficients, 16 bytes. */
__m128i levels16(const int32_t *coeff) {
    const __m256i a = _mm256_abs_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(coeff)));
    const __m256i b = _mm256_abs_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(coeff + 8)));
    // The pack works within 128-bit halves and leaves quadwords a0-3, b0-3, a4-7, b4-7; 0xD8 swaps
    // the middle two, so the samples are in order again.
    const __m256i w = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
    // Packing w with itself doubles the bytes of each half; 0x08 picks quadwords 0 and 2, putting
    // all sixteen levels in the low 128 bits.
    const __m256i u = _mm256_permute4x64_epi64(_mm256_packus_epi16(w, w), 0x08);
    return _mm_min_epu8(_mm256_castsi256_si128(u), _mm_set1_epi8(127));
}

/* min(|x|, 127) of 4 coefficients, then 4 zero bytes: one row of width 4. */
__m128i levels4(const int32_t *coeff) {
    const __m128i a = _mm_abs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(coeff)));
    const __m128i z = _mm_setzero_si128();
    // Packing against zero clears bytes 4 to 7, which the eight-byte store in the width 4 case
    // uses as the row's right padding.
    return _mm_min_epu8(_mm_packus_epi16(_mm_packs_epi32(a, z), z), _mm_set1_epi8(127));
}

void store_zeros4(uint8_t *p) { memset(p, 0, TX_PAD_HOR); }

} // namespace

extern "C" void ryx_av1_txb_init_levels_avx2(const int32_t *coeff, int32_t width, int32_t height, uint8_t *levels) {
    if (height <= 0 || (width != 4 && width != 8 && width != 16 && width != 32)) {
        ryx_av1_txb_init_levels_c(coeff, width, height, levels);
        return;
    }
    const int32_t stride = width + TX_PAD_HOR;
    // levels points at row 0 of the map, so the buffer must have TX_PAD_TOP strides of room in
    // front of it.
    memset(levels - TX_PAD_TOP * stride, 0, (size_t)(TX_PAD_TOP * stride));
    // Coefficients are packed without padding and advance by width, while the map advances by
    // stride.
    for (int32_t r = 0; r < height; ++r, coeff += width) {
        uint8_t *row = levels + r * stride;
        switch (width) {
        // The store has already written the padding, so continue skips store_zeros4.
        case 4: _mm_storel_epi64(reinterpret_cast<__m128i *>(row), levels4(coeff)); continue;
        case 8: _mm_storel_epi64(reinterpret_cast<__m128i *>(row), levels8(coeff)); break;
        case 16: _mm_storeu_si128(reinterpret_cast<__m128i *>(row), levels16(coeff)); break;
        default:
            _mm_storeu_si128(reinterpret_cast<__m128i *>(row), levels16(coeff));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(row + 16), levels16(coeff + 16));
            break;
        }
        store_zeros4(row + width);
    }
    // Neighbour reads such as those of ryx_av1_get_nz_map_contexts_avx2 go up to four rows below a
    // position, so the area after the last row must hold zeros.
    memset(levels + height * stride, 0, (size_t)(TX_PAD_BOTTOM * stride + TX_PAD_END));
}
