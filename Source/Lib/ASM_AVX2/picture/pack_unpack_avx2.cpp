/*
 * Conversions between 16-bit samples and the split 8-bit / 2-bit form of
 * deep pictures, 32 samples per step (16 where a step widens bytes), the
 * rest of a row sample by sample: every width and height the scalar
 * kernels take.
 */
#include <immintrin.h>

#include "dsp/pack_unpack.h"

namespace {

/* f(x) for the steps of `step` samples of a row of w, then tail(x) for the rest. */
template <uint32_t kStep, class F, class T> inline void row(uint32_t w, F f, T tail) {
    uint32_t x = 0;
    for (; x + kStep <= w; x += kStep) f(x);
    for (; x < w; ++x) tail(x);
}

inline __m256i load(const void *p) { return _mm256_loadu_si256((const __m256i *)p); }
inline void    store(void *p, __m256i v) { _mm256_storeu_si256((__m256i *)p, v); }
inline __m256i widen(const uint8_t *p) { return _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *)p)); }

/* The low bytes of 32 16-bit lanes (a: samples 0-15, b: 16-31), in order. */
inline __m256i low_bytes(__m256i a, __m256i b) {
    const __m256i m = _mm256_set1_epi16(0xff);
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(_mm256_and_si256(a, m), _mm256_and_si256(b, m)), 0xd8);
}

inline uint8_t msb8(uint16_t v) { return (uint8_t)(v >> 2); }

/* The compressed byte of n <= 4 samples, leftmost in bits 7..6. */
inline uint8_t group_of_four(const uint16_t *in, uint32_t n) {
    uint8_t packed = 0;
    for (uint32_t i = 0; i < n; ++i) packed |= (uint8_t)((in[i] & 3) << (6 - 2 * i));
    return packed;
}

/* 16-bit rows to bytes through f (applied to 16-bit lanes before the low byte is kept). */
template <class F, class G>
inline void narrow(const uint16_t *in, uint32_t in_stride, uint8_t *out, uint32_t out_stride, uint32_t w, uint32_t h,
                   F f, G g) {
    for (uint32_t r = 0; r < h; ++r, in += in_stride, out += out_stride)
        row<32>(
            w, [&](uint32_t x) { store(out + x, low_bytes(f(load(in + x)), f(load(in + x + 16)))); },
            [&](uint32_t x) { out[x] = g(in[x]); });
}

inline void unpack_avg_rows(const uint16_t *ref0, uint32_t s0, const uint16_t *ref1, uint32_t s1, uint8_t *dst,
                            uint32_t ds, uint32_t w, uint32_t h) {
    const __m256i m = _mm256_set1_epi16(0xff);
    auto          avg = [&](const uint16_t *a, const uint16_t *b) {
        return _mm256_avg_epu16(_mm256_and_si256(_mm256_srli_epi16(load(a), 2), m),
                                _mm256_and_si256(_mm256_srli_epi16(load(b), 2), m));
    };
    for (uint32_t r = 0; r < h; ++r, ref0 += s0, ref1 += s1, dst += ds)
        row<32>(
            w, [&](uint32_t x) { store(dst + x, low_bytes(avg(ref0 + x, ref1 + x), avg(ref0 + x + 16, ref1 + x + 16))); },
            [&](uint32_t x) { dst[x] = (uint8_t)((msb8(ref0[x]) + msb8(ref1[x]) + 1) >> 1); });
}

/* The four 2-bit fields of compressed byte j / 4 of 16 samples: lane j holds
 * bits 7..6 of its byte shifted into place by the multiplier. */
inline __m256i fields(const uint8_t *p) {
    int32_t four;
    __builtin_memcpy(&four, p, 4);
    const __m256i bytes = _mm256_shuffle_epi8(
        _mm256_set1_epi32(four), _mm256_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 1, -1, 1, -1, 1, -1, 1, -1, 2, -1, 2,
                                                  -1, 2, -1, 2, -1, 3, -1, 3, -1, 3, -1, 3, -1));
    const __m256i shifted = _mm256_mullo_epi16(bytes, _mm256_setr_epi16(1, 4, 16, 64, 1, 4, 16, 64, 1, 4, 16, 64, 1, 4,
                                                                        16, 64));
    return _mm256_and_si256(_mm256_srli_epi16(shifted, 6), _mm256_set1_epi16(3));
}

} // namespace

extern "C" {

void ryx_un_pack8_bit_data_avx2(const uint16_t *in16, uint32_t in_stride, uint8_t *out8, uint32_t out8_stride,
                                uint32_t width, uint32_t height) {
    narrow(in16, in_stride, out8, out8_stride, width, height, [](__m256i v) { return _mm256_srli_epi16(v, 2); },
           msb8);
}

void ryx_convert_16bit_to_8bit_avx2(const uint16_t *src, uint32_t src_stride, uint8_t *dst, uint32_t dst_stride,
                                    uint32_t width, uint32_t height) {
    narrow(src, src_stride, dst, dst_stride, width, height, [](__m256i v) { return v; },
           [](uint16_t v) { return (uint8_t)v; });
}

void ryx_convert_8bit_to_16bit_avx2(const uint8_t *src, uint32_t src_stride, uint16_t *dst, uint32_t dst_stride,
                                    uint32_t width, uint32_t height) {
    for (uint32_t r = 0; r < height; ++r, src += src_stride, dst += dst_stride)
        row<16>(
            width, [&](uint32_t x) { store(dst + x, widen(src + x)); }, [&](uint32_t x) { dst[x] = src[x]; });
}

void ryx_pack2d_16_bit_src_mul4_avx2(const uint8_t *in8, uint32_t in8_stride, const uint8_t *in2b, uint16_t *out16,
                                     uint32_t in2b_stride, uint32_t out_stride, uint32_t width, uint32_t height) {
    for (uint32_t r = 0; r < height; ++r, in8 += in8_stride, in2b += in2b_stride, out16 += out_stride)
        row<16>(
            width,
            [&](uint32_t x) {
                store(out16 + x, _mm256_or_si256(_mm256_slli_epi16(widen(in8 + x), 2),
                                                 _mm256_srli_epi16(widen(in2b + x), 6)));
            },
            [&](uint32_t x) { out16[x] = (uint16_t)(in8[x] << 2 | in2b[x] >> 6); });
}

void ryx_aom_un_pack2d_16_bit_src_mul4_avx2(const uint16_t *in16, uint32_t in_stride, uint8_t *out8, uint8_t *out2b,
                                            uint32_t out8_stride, uint32_t out2b_stride, uint32_t width,
                                            uint32_t height) {
    ryx_un_pack8_bit_data_avx2(in16, in_stride, out8, out8_stride, width, height);
    if (out2b)
        narrow(in16, in_stride, out2b, out2b_stride, width, height, [](__m256i v) { return _mm256_slli_epi16(v, 6); },
               [](uint16_t v) { return (uint8_t)(v << 6); });
}

void ryx_unpack_avg_avx2(const uint16_t *ref0, uint32_t ref0_stride, const uint16_t *ref1, uint32_t ref1_stride,
                         uint8_t *dst, uint32_t dst_stride, uint32_t width, uint32_t height) {
    unpack_avg_rows(ref0, ref0_stride, ref1, ref1_stride, dst, dst_stride, width, height);
}

void ryx_unpack_avg_safe_sub_avx2(const uint16_t *ref0, uint32_t ref0_stride, const uint16_t *ref1,
                                  uint32_t ref1_stride, uint8_t *dst, uint32_t dst_stride, bool sub_pred,
                                  uint32_t width, uint32_t height) {
    unpack_avg_rows(ref0, ref0_stride, ref1, ref1_stride, dst, dst_stride, width, height);
    if (sub_pred) {
        const uint64_t r = 2 * (uint64_t)height - 1;
        unpack_avg_rows(ref0 + r * ref0_stride / 2, 0, ref1 + r * ref1_stride / 2, 0, dst + r * dst_stride / 2, 0,
                        width, 1);
    }
}

void ryx_c_pack_avx2(const uint8_t *in2b, uint32_t in2b_stride, uint8_t *out2b, uint32_t out2b_stride,
                     uint8_t *scratch, uint32_t width, uint32_t height) {
    (void)scratch;
    // Byte k of a 32-bit lane holds its field in bits 8k+7..8k+6.
    const __m256i top = _mm256_set1_epi32(0xc0), second = _mm256_set1_epi32(0x30), third = _mm256_set1_epi32(0x0c);
    const uint32_t n = (width + 3) / 4;
    for (uint32_t r = 0; r < height; ++r, in2b += in2b_stride, out2b += out2b_stride)
        row<8>(
            n,
            [&](uint32_t k) {
                const __m256i v = load(in2b + 4 * k);
                const __m256i c = _mm256_or_si256(
                    _mm256_or_si256(_mm256_and_si256(v, top), _mm256_and_si256(_mm256_srli_epi32(v, 10), second)),
                    _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(v, 20), third), _mm256_srli_epi32(v, 30)));
                const __m128i w = _mm_packus_epi32(_mm256_castsi256_si128(c), _mm256_extracti128_si256(c, 1));
                _mm_storel_epi64((__m128i *)(out2b + k), _mm_packus_epi16(w, w));
            },
            [&](uint32_t k) {
                const uint8_t *b = in2b + 4 * k;
                out2b[k] = (uint8_t)((b[0] >> 6) << 6 | (b[1] >> 6) << 4 | (b[2] >> 6) << 2 | (b[3] >> 6));
            });
}

void ryx_compressed_packmsb_avx2(const uint8_t *in8, uint32_t in8_stride, const uint8_t *in2b, uint32_t in2b_stride,
                                 uint16_t *out16, uint32_t out_stride, uint32_t width, uint32_t height) {
    for (uint32_t r = 0; r < height; ++r, in8 += in8_stride, in2b += in2b_stride, out16 += out_stride)
        row<16>(
            width,
            [&](uint32_t x) { store(out16 + x, _mm256_or_si256(_mm256_slli_epi16(widen(in8 + x), 2), fields(in2b + x / 4))); },
            [&](uint32_t x) { out16[x] = (uint16_t)(in8[x] << 2 | ((in2b[x / 4] >> (6 - 2 * (x % 4))) & 3)); });
}

void ryx_unpack_and_2bcompress_avx2(const uint16_t *in16, uint32_t in16_stride, uint8_t *out8, uint32_t out8_stride,
                                    uint8_t *out2b, uint32_t out2b_stride, uint32_t width, uint32_t height) {
    ryx_un_pack8_bit_data_avx2(in16, in16_stride, out8, out8_stride, width, height);
    const __m256i three = _mm256_set1_epi16(3);
    const __m256i place = _mm256_setr_epi16(64, 16, 4, 1, 64, 16, 4, 1, 64, 16, 4, 1, 64, 16, 4, 1);
    const __m256i ones  = _mm256_set1_epi16(1);
    for (uint32_t r = 0; r < height; ++r, in16 += in16_stride, out2b += out2b_stride) {
        // Whole groups of four samples; then the last, partial byte: its
        // samples in the high pairs, zeros below.
        row<8>(
            width / 4,
            [&](uint32_t k) {
                const __m256i a = _mm256_madd_epi16(
                    _mm256_mullo_epi16(_mm256_and_si256(load(in16 + 4 * k), three), place), ones);
                const __m256i b = _mm256_madd_epi16(
                    _mm256_mullo_epi16(_mm256_and_si256(load(in16 + 4 * k + 16), three), place), ones);
                const __m256i s = _mm256_permutevar8x32_epi32(_mm256_hadd_epi32(a, b),
                                                              _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
                const __m128i w = _mm_packus_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
                _mm_storel_epi64((__m128i *)(out2b + k), _mm_packus_epi16(w, w));
            },
            [&](uint32_t k) { out2b[k] = group_of_four(in16 + 4 * k, 4); });
        if (width % 4)
            out2b[width / 4] = group_of_four(in16 + width / 4 * 4, width % 4);
    }
}

} // extern "C"
