/*
 * AVX2 chroma from luma: the 4:2:0 luma subsampling (8-bit and high bit
 * depth), the removal of the average and the scaled addition of the AC
 * values to the prediction. Each serves the widths 4, 8, 16 and 32 (64 for
 * the luma of the subsampling) and hands any other width to its scalar
 * kernel; every kernel reads and writes only what the scalar kernel does.
 */
#include <immintrin.h>
#include <string.h>

#include "prediction/intra_prediction.h"

namespace {

bool chroma_width(int32_t w) { return w == 4 || w == 8 || w == 16 || w == 32; }

inline __m128i load_n(const void *p, int32_t bytes) {
    if (bytes == 4) {
        int32_t x;
        memcpy(&x, p, 4);
        return _mm_cvtsi32_si128(x);
    }
    if (bytes == 8)
        return _mm_loadl_epi64(static_cast<const __m128i *>(p));
    return _mm_loadu_si128(static_cast<const __m128i *>(p));
}
inline void store_n(void *p, __m128i v, int32_t bytes) {
    if (bytes == 4) {
        const int32_t x = _mm_cvtsi128_si32(v);
        memcpy(p, &x, 4);
    } else if (bytes == 8) {
        _mm_storel_epi64(static_cast<__m128i *>(p), v);
    } else {
        _mm_storeu_si128(static_cast<__m128i *>(p), v);
    }
}

// (|a alpha| + 32) >> 6 with the sign of a alpha, plus the prediction, of
// 8 entries, in 32-bit lanes (exact for every 16-bit entry).
inline __m256i scaled_plus(const int16_t *ac, int32_t n, __m256i alpha, __m256i dc) {
    const __m256i s = _mm256_mullo_epi32(_mm256_cvtepi16_epi32(load_n(ac, 2 * n)), alpha);
    const __m256i m = _mm256_srli_epi32(_mm256_add_epi32(_mm256_abs_epi32(s), _mm256_set1_epi32(32)), 6);
    return _mm256_add_epi32(_mm256_sign_epi32(m, s), dc);
}

// Eight 32-bit lanes to eight saturated 16-bit values, in order.
inline __m128i narrow(__m256i v) {
    return _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

} // namespace

extern "C" {

void ryx_cfl_luma_subsampling_420_lbd_avx2(const uint8_t *input, int32_t input_stride, int16_t *output_q3,
                                           int32_t width, int32_t height) {
    if (!(chroma_width(width) || width == 64) || height <= 0 || height % 2) {
        ryx_cfl_luma_subsampling_420_lbd_c(input, input_stride, output_q3, width, height);
        return;
    }
    // Each byte times 2, pairs added: twice the 2x2 sums once the rows are.
    const __m256i twos = _mm256_set1_epi8(2);
    for (int32_t i = 0; i < height; i += 2, input += 2 * input_stride, output_q3 += CFL_BUF_LINE) {
        if (width >= 32) {
            for (int32_t j = 0; j < width; j += 32) {
                const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(input + j));
                const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(input + input_stride + j));
                const __m256i s = _mm256_add_epi16(_mm256_maddubs_epi16(a, twos), _mm256_maddubs_epi16(b, twos));
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(output_q3 + j / 2), s);
            }
        } else {
            const __m128i t = _mm256_castsi256_si128(twos);
            const __m128i s = _mm_add_epi16(_mm_maddubs_epi16(load_n(input, width), t),
                                            _mm_maddubs_epi16(load_n(input + input_stride, width), t));
            store_n(output_q3, s, width);
        }
    }
}

void ryx_cfl_luma_subsampling_420_hbd_avx2(const uint16_t *input, int32_t input_stride, int16_t *output_q3,
                                           int32_t width, int32_t height) {
    if (!(chroma_width(width) || width == 64) || height <= 0 || height % 2) {
        ryx_cfl_luma_subsampling_420_hbd_c(input, input_stride, output_q3, width, height);
        return;
    }
    // Rows added, then horizontal pairs, then doubled: at most 8 x 4095.
    for (int32_t i = 0; i < height; i += 2, input += 2 * input_stride, output_q3 += CFL_BUF_LINE) {
        if (width >= 32) {
            for (int32_t j = 0; j < width; j += 32) {
                const uint16_t *p = input + j, *q = p + input_stride;
                const __m256i   a = _mm256_add_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)),
                                                     _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q)));
                const __m256i   b = _mm256_add_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 16)),
                                                     _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q + 16)));
                const __m256i   s = _mm256_permute4x64_epi64(_mm256_hadd_epi16(a, b), 0xd8);
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(output_q3 + j / 2), _mm256_slli_epi16(s, 1));
            }
        } else {
            // 4, 8 or 16 samples: one or two 8-sample halves.
            const int32_t bytes = 2 * width;
            const __m128i a0 = _mm_add_epi16(load_n(input, bytes < 16 ? bytes : 16),
                                             load_n(input + input_stride, bytes < 16 ? bytes : 16));
            const __m128i a1 = width == 16 ? _mm_add_epi16(load_n(input + 8, 16), load_n(input + input_stride + 8, 16))
                                           : _mm_setzero_si128();
            store_n(output_q3, _mm_slli_epi16(_mm_hadd_epi16(a0, a1), 1), width);
        }
    }
}

void ryx_subtract_average_avx2(int16_t *pred_buf_q3, int32_t width, int32_t height, int32_t round_offset,
                               int32_t num_pel_log2) {
    if (!chroma_width(width) || height <= 0) {
        ryx_subtract_average_c(pred_buf_q3, width, height, round_offset, num_pel_log2);
        return;
    }
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i       acc  = _mm256_setzero_si256();
    int16_t      *row  = pred_buf_q3;
    for (int32_t i = 0; i < height; ++i, row += CFL_BUF_LINE) {
        if (width == 32) {
            acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(row)), ones));
            acc = _mm256_add_epi32(acc,
                                   _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + 16)), ones));
        } else {
            const __m128i v = width == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(row)) : load_n(row, 2 * width);
            const __m128i w = width == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 8)) : _mm_setzero_si128();
            acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_set_m128i(w, v), ones));
        }
    }
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    s         = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4e));
    s         = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xb1));
    const int32_t sum = (int32_t)((uint32_t)_mm_cvtsi128_si32(s) + (uint32_t)round_offset);
    const __m256i avg = _mm256_set1_epi16((int16_t)(sum >> num_pel_log2));
    row               = pred_buf_q3;
    for (int32_t i = 0; i < height; ++i, row += CFL_BUF_LINE) {
        if (width >= 16) {
            for (int32_t j = 0; j < width; j += 16) {
                __m256i *p = reinterpret_cast<__m256i *>(row + j);
                _mm256_storeu_si256(p, _mm256_sub_epi16(_mm256_loadu_si256(p), avg));
            }
        } else {
            store_n(row, _mm_sub_epi16(load_n(row, 2 * width), _mm256_castsi256_si128(avg)), 2 * width);
        }
    }
}

void ryx_cfl_predict_lbd_avx2(const int16_t *pred_buf_q3, const uint8_t *dc_pred, int32_t dc_stride, uint8_t *dst,
                              int32_t dst_stride, int32_t alpha_q3, int32_t bit_depth, int32_t width, int32_t height) {
    if (!chroma_width(width) || bit_depth != 8) {
        ryx_cfl_predict_lbd_c(pred_buf_q3, dc_pred, dc_stride, dst, dst_stride, alpha_q3, bit_depth, width, height);
        return;
    }
    const __m256i alpha = _mm256_set1_epi32(alpha_q3);
    const int32_t n     = width < 8 ? width : 8;
    for (int32_t i = 0; i < height; ++i, pred_buf_q3 += CFL_BUF_LINE, dc_pred += dc_stride, dst += dst_stride)
        for (int32_t j = 0; j < width; j += 8) {
            const __m256i dc = _mm256_cvtepu8_epi32(load_n(dc_pred + j, n));
            const __m128i v  = narrow(scaled_plus(pred_buf_q3 + j, n, alpha, dc));
            store_n(dst + j, _mm_packus_epi16(v, v), n);
        }
}

void ryx_cfl_predict_hbd_avx2(const int16_t *pred_buf_q3, const uint16_t *dc_pred, int32_t dc_stride, uint16_t *dst,
                              int32_t dst_stride, int32_t alpha_q3, int32_t bit_depth, int32_t width, int32_t height) {
    if (!chroma_width(width) || bit_depth < 8 || bit_depth > 12) {
        ryx_cfl_predict_hbd_c(pred_buf_q3, dc_pred, dc_stride, dst, dst_stride, alpha_q3, bit_depth, width, height);
        return;
    }
    const __m256i alpha = _mm256_set1_epi32(alpha_q3);
    const __m128i top   = _mm_set1_epi16((int16_t)((1 << bit_depth) - 1));
    const int32_t n     = width < 8 ? width : 8;
    for (int32_t i = 0; i < height; ++i, pred_buf_q3 += CFL_BUF_LINE, dc_pred += dc_stride, dst += dst_stride)
        for (int32_t j = 0; j < width; j += 8) {
            const __m256i dc = _mm256_cvtepu16_epi32(load_n(dc_pred + j, 2 * n));
            const __m128i v  = narrow(scaled_plus(pred_buf_q3 + j, n, alpha, dc));
            store_n(dst + j, _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), top), 2 * n);
        }
}

} // extern "C"
