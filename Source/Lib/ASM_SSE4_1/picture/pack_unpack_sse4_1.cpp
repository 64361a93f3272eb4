/*
 * The compressed 2-bit form of deep pictures, 16 samples per step, the rest
 * of a row sample by sample: every width and height the scalar kernels take.
 */
#include <smmintrin.h>
#include <string.h>

#include "dsp/pack_unpack.h"

namespace {

/* The 2-bit fields of compressed bytes p[0] and p[1] for eight samples. */
inline __m128i fields(const uint8_t *p) {
    uint16_t two;
    memcpy(&two, p, 2);
    const __m128i bytes =
        _mm_shuffle_epi8(_mm_cvtsi32_si128(two), _mm_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 1, -1, 1, -1, 1, -1, 1, -1));
    const __m128i shifted = _mm_mullo_epi16(bytes, _mm_setr_epi16(1, 4, 16, 64, 1, 4, 16, 64));
    return _mm_and_si128(_mm_srli_epi16(shifted, 6), _mm_set1_epi16(3));
}

/* The compressed byte of n <= 4 samples, leftmost in bits 7..6. */
inline uint8_t group_of_four(const uint16_t *in, uint32_t n) {
    uint8_t packed = 0;
    for (uint32_t i = 0; i < n; ++i) packed |= (uint8_t)((in[i] & 3) << (6 - 2 * i));
    return packed;
}

/* Four compressed bytes of 16 samples. */
inline int32_t compress16(const uint16_t *in) {
    const __m128i three = _mm_set1_epi16(3), place = _mm_setr_epi16(64, 16, 4, 1, 64, 16, 4, 1);
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i a = _mm_madd_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_loadu_si128((const __m128i *)in), three), place), ones);
    const __m128i b =
        _mm_madd_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_loadu_si128((const __m128i *)(in + 8)), three), place), ones);
    const __m128i s = _mm_hadd_epi32(a, b);
    const __m128i w = _mm_packus_epi32(s, s);
    return _mm_cvtsi128_si32(_mm_packus_epi16(w, w));
}

} // namespace

extern "C" {

void ryx_compressed_packmsb_sse4_1(const uint8_t *in8, uint32_t in8_stride, const uint8_t *in2b,
                                   uint32_t in2b_stride, uint16_t *out16, uint32_t out_stride, uint32_t width,
                                   uint32_t height) {
    for (uint32_t r = 0; r < height; ++r, in8 += in8_stride, in2b += in2b_stride, out16 += out_stride) {
        uint32_t x = 0;
        for (; x + 8 <= width; x += 8) {
            const __m128i m = _mm_cvtepu8_epi16(_mm_loadl_epi64((const __m128i *)(in8 + x)));
            _mm_storeu_si128((__m128i *)(out16 + x), _mm_or_si128(_mm_slli_epi16(m, 2), fields(in2b + x / 4)));
        }
        for (; x < width; ++x) out16[x] = (uint16_t)(in8[x] << 2 | ((in2b[x / 4] >> (6 - 2 * (x % 4))) & 3));
    }
}

void ryx_unpack_and_2bcompress_sse4_1(const uint16_t *in16, uint32_t in16_stride, uint8_t *out8,
                                      uint32_t out8_stride, uint8_t *out2b, uint32_t out2b_stride, uint32_t width,
                                      uint32_t height) {
    const __m128i m = _mm_set1_epi16(0xff);
    for (uint32_t r = 0; r < height; ++r, in16 += in16_stride, out8 += out8_stride, out2b += out2b_stride) {
        uint32_t x = 0;
        for (; x + 16 <= width; x += 16) {
            const __m128i a = _mm_and_si128(_mm_srli_epi16(_mm_loadu_si128((const __m128i *)(in16 + x)), 2), m);
            const __m128i b = _mm_and_si128(_mm_srli_epi16(_mm_loadu_si128((const __m128i *)(in16 + x + 8)), 2), m);
            _mm_storeu_si128((__m128i *)(out8 + x), _mm_packus_epi16(a, b));
            const int32_t c = compress16(in16 + x);
            memcpy(out2b + x / 4, &c, 4);
        }
        for (uint32_t j = x; j < width; ++j) out8[j] = (uint8_t)(in16[j] >> 2);
        // Whole groups of four, then the last, partial byte: its samples in
        // the high pairs, zeros below.
        for (; x < width; x += 4) out2b[x / 4] = group_of_four(in16 + x, width - x < 4 ? width - x : 4);
    }
}

} // extern "C"
