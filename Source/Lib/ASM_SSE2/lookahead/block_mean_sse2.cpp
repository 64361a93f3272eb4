/*
 * SSE2 8x8 block statistics of picture analysis: the mean and mean of
 * squares of an 8x8 block, the even-row mean of one block and the even-row
 * means and means of squares of four adjacent blocks. Loads read only the
 * block's bytes.
 */
#include <emmintrin.h>

#include "lookahead/picture_analysis.h"

namespace {

inline __m128i load8(const uint8_t *p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)); }
inline __m128i rows_2x8(const uint8_t *a, const uint8_t *b) { return _mm_unpacklo_epi64(load8(a), load8(b)); }
inline uint32_t sum32(__m128i v) {
    v = _mm_add_epi32(v, _mm_srli_si128(v, 8));
    v = _mm_add_epi32(v, _mm_srli_si128(v, 4));
    return (uint32_t)_mm_cvtsi128_si32(v);
}

/* Sum and sum of squares of the 8-sample rows first, first + step, ... */
template <int Step> void row_sums(const uint8_t *block, uint32_t stride, uint32_t &sum, uint32_t &sq) {
    const __m128i z = _mm_setzero_si128();
    __m128i       s = z, q = z;
    for (int r = 0; r < 8; r += 2 * Step) {
        const __m128i v  = rows_2x8(block + r * stride, block + (r + Step) * stride);
        s                = _mm_add_epi32(s, _mm_sad_epu8(v, z));
        const __m128i lo = _mm_unpacklo_epi8(v, z), hi = _mm_unpackhi_epi8(v, z);
        q                = _mm_add_epi32(q, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
    }
    sum = sum32(s);
    sq  = sum32(q);
}

} // namespace

/* An 8x8 block (the size every caller passes); any other size is the
 * scalar kernel's. 64 samples: sum x 256 / 64 and squares x 65536 / 64. */
extern "C" uint64_t ryx_compute_mean_8x8_sse2(const uint8_t *block, uint32_t stride, uint32_t width, uint32_t height) {
    if (width != 8 || height != 8)
        return ryx_compute_mean_c(block, stride, width, height);
    uint32_t sum, sq;
    row_sums<1>(block, stride, sum, sq);
    return (uint64_t)sum << 2;
}

extern "C" uint64_t ryx_compute_mean_square_values_8x8_sse2(const uint8_t *block, uint32_t stride, uint32_t width,
                                                            uint32_t height) {
    if (width != 8 || height != 8)
        return ryx_compute_mean_squared_values_c(block, stride, width, height);
    uint32_t sum, sq;
    row_sums<1>(block, stride, sum, sq);
    return (uint64_t)sq << 10;
}

/* Rows 0, 2, 4 and 6. */
extern "C" uint64_t ryx_compute_sub_mean_8x8_sse2(const uint8_t *block, uint16_t stride) {
    uint32_t sum, sq;
    row_sums<2>(block, stride, sum, sq);
    return (uint64_t)sum << 3;
}

/* Rows 0, 2, 4 and 6 of the 32 x 8 area: block i is columns 8i .. 8i + 7. */
extern "C" void ryx_compute_interm_var_four8x8_sse2(const uint8_t *block, uint16_t stride,
                                                    uint64_t *mean_of8x8_blocks,
                                                    uint64_t *mean_of_squared8x8_blocks) {
    for (int b = 0; b < 4; ++b) {
        uint32_t sum, sq;
        row_sums<2>(block + 8 * b, stride, sum, sq);
        mean_of8x8_blocks[b]         = (uint64_t)sum << 3;
        mean_of_squared8x8_blocks[b] = (uint64_t)sq << 11;
    }
}
