/*
 * AVX2 8x8 block statistics of picture analysis: the mean of an 8x8 block
 * and the even-row means and means of squares of four adjacent 8x8 blocks.
 * Every load is unaligned and reads only the block's bytes.
 */
#include <immintrin.h>

#include "lookahead/picture_analysis.h"

namespace {

inline __m128i load8(const uint8_t *p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)); }
inline __m256i rows_2x8(const uint8_t *a, const uint8_t *b) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(load8(a)), load8(b), 1);
}

} // namespace

/* An 8x8 block (the size every caller passes); any other size is the scalar
 * kernel's. */
extern "C" uint64_t ryx_compute_mean_8x8_avx2(const uint8_t *block, uint32_t stride, uint32_t width, uint32_t height) {
    if (width != 8 || height != 8)
        return ryx_compute_mean_c(block, stride, width, height);
    const __m256i z = _mm256_setzero_si256();
    __m256i       s = _mm256_setzero_si256();
    for (int r = 0; r < 8; r += 2)
        s = _mm256_add_epi32(s, _mm256_sad_epu8(rows_2x8(block + r * stride, block + (r + 1) * stride), z));
    __m128i t = _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    t         = _mm_add_epi32(t, _mm_srli_si128(t, 8));
    // 64 samples: sum x 256 / 64.
    return (uint64_t)(uint32_t)_mm_cvtsi128_si32(t) << 2;
}

/* Rows 0, 2, 4 and 6 of the 32 x 8 area: block i is columns 8i .. 8i + 7. */
extern "C" void ryx_compute_interm_var_four8x8_avx2(const uint8_t *block, uint16_t stride,
                                                    uint64_t *mean_of8x8_blocks,
                                                    uint64_t *mean_of_squared8x8_blocks) {
    const __m256i z    = _mm256_setzero_si256();
    __m256i       sums = _mm256_setzero_si256(), sq02 = _mm256_setzero_si256(), sq13 = _mm256_setzero_si256();
    for (int r = 0; r < 8; r += 2) {
        const __m256i row = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(block + r * stride));
        // One 64-bit lane per block, in block order.
        sums = _mm256_add_epi32(sums, _mm256_sad_epu8(row, z));
        // Widened within each 128-bit half: blocks 0 and 2, then 1 and 3.
        const __m256i lo = _mm256_unpacklo_epi8(row, z), hi = _mm256_unpackhi_epi8(row, z);
        sq02 = _mm256_add_epi32(sq02, _mm256_madd_epi16(lo, lo));
        sq13 = _mm256_add_epi32(sq13, _mm256_madd_epi16(hi, hi));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(mean_of8x8_blocks), _mm256_slli_epi64(sums, 3));
    // Four 32-bit partial sums per block and half: fold them to one each.
    sq02 = _mm256_add_epi32(sq02, _mm256_srli_si256(sq02, 8));
    sq02 = _mm256_add_epi32(sq02, _mm256_srli_si256(sq02, 4));
    sq13 = _mm256_add_epi32(sq13, _mm256_srli_si256(sq13, 8));
    sq13 = _mm256_add_epi32(sq13, _mm256_srli_si256(sq13, 4));
    // Element 0 of each half: {b0, b2} and {b1, b3}; interleave to b0 b1 | b2 b3.
    const __m256i both = _mm256_unpacklo_epi32(sq02, sq13);
    const __m256i q    = _mm256_unpacklo_epi32(both, z);
    // q holds b0, b1 (low half) and b2, b3 (high half) as 64-bit lanes.
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(mean_of_squared8x8_blocks), _mm256_slli_epi64(q, 11));
}
