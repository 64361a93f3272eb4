/*
 * SSE4.1 extended SADs of the full-pel motion search: the 8x8 and 16x16 SADs
 * of a 64x64 block at eight consecutive positions (mpsadbw: one 4-byte
 * source group against eight reference offsets), the 32x32 and 64x64 sums
 * at those positions and at one position, and the four 8x8 SADs of one
 * 16x16 block at one position. An 8x8 SAD is at most 16,320 and a 16x16 SAD
 * at most 65,280, exact in 16-bit lanes; bests are replaced only by strictly
 * smaller sums, the lowest position first, as in the scalar kernels.
 */
#include <smmintrin.h>

#include "dsp/me_sad.h"
#include "dsp/sad_search.h"

namespace {

inline __m128i load8(const uint8_t *p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)); }
inline __m128i load16(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

inline void keep_best8(__m128i v, uint32_t mv, uint32_t *best_sad, uint32_t *best_mv) {
    const uint32_t m = (uint32_t)_mm_cvtsi128_si32(_mm_minpos_epu16(v));
    if ((m & 0xFFFF) < *best_sad) {
        *best_sad = m & 0xFFFF;
        *best_mv  = batch_mv(mv, m >> 16);
    }
}

/* The 8x8 block's SADs at eight positions (16-bit lanes). */
inline __m128i block8_sads(const uint8_t *src, uint32_t ss, const uint8_t *ref, uint32_t rs, uint32_t step) {
    __m128i acc = _mm_setzero_si128();
    for (uint32_t r = 0; r < 8; r += step) {
        const __m128i s = load8(src + r * ss), f = load16(ref + r * rs);
        acc = _mm_add_epi16(acc, _mm_mpsadbw_epu8(f, s, 0));
        acc = _mm_add_epi16(acc, _mm_mpsadbw_epu8(f, s, 5));
    }
    return step == 2 ? _mm_slli_epi16(acc, 1) : acc;
}

/* Eight 32-bit sums of `n` rows of eight, as two vectors of four. */
inline void add_rows8(const uint32_t (*rows)[8], int n, __m128i *lo, __m128i *hi) {
    __m128i a = _mm_setzero_si128(), b = _mm_setzero_si128();
    for (int m = 0; m < n; ++m) {
        a = _mm_add_epi32(a, _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[m])));
        b = _mm_add_epi32(b, _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[m] + 4)));
    }
    *lo = a;
    *hi = b;
}

} // namespace

extern "C" void ryx_ext_all_sad_calculation_8x8_16x16_sse4_1(RYX_EXT_ALL_SAD_8X8_16X16_ARGS) {
    (void)eight_sad_8x8;
    const uint32_t step = subsample ? 2 : 1;
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t j = 0; j < 4; ++j) {
            const uint32_t d = me_16x16_zmap[4 * i + j];
            const uint8_t *s = src + 16 * i * src_stride + 16 * j;
            const uint8_t *r = ref + 16 * i * ref_stride + 16 * j;
            __m128i        sum = _mm_setzero_si128();
            for (uint32_t k = 0; k < 4; ++k) {
                const uint32_t dy = k / 2 * 8, dx = k % 2 * 8;
                const __m128i  q  = block8_sads(s + dy * src_stride + dx, src_stride, r + dy * ref_stride + dx,
                                                ref_stride, step);
                keep_best8(q, mv, &best_sad_8x8[4 * d + k], &best_mv_8x8[4 * d + k]);
                sum = _mm_add_epi16(sum, q);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i *>(eight_sad_16x16[d]), _mm_cvtepu16_epi32(sum));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(eight_sad_16x16[d] + 4),
                             _mm_cvtepu16_epi32(_mm_srli_si128(sum, 8)));
            keep_best8(sum, mv, &best_sad_16x16[d], &best_mv_16x16[d]);
        }
}

extern "C" void ryx_ext_eight_sad_calculation_32x32_64x64_sse4_1(RYX_EXT_EIGHT_SAD_32X32_64X64_ARGS) {
    for (uint32_t k = 0; k < 4; ++k) {
        __m128i lo, hi;
        add_rows8(eight_sad_16x16 + 4 * k, 4, &lo, &hi);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(eight_sad_32x32[k]), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(eight_sad_32x32[k] + 4), hi);
    }
    keep_best_32x32_64x64(eight_sad_32x32, mv, best_sad_32x32, best_sad_64x64, best_mv_32x32, best_mv_64x64);
}

extern "C" void ryx_ext_sad_calculation_8x8_16x16_sse4_1(RYX_EXT_SAD_8X8_16X16_ARGS) {
    const uint32_t step = subsample ? 2 : 1;
    // 64-bit sums: top-left and top-right, then bottom-left and bottom-right.
    __m128i top = _mm_setzero_si128(), bot = _mm_setzero_si128();
    for (uint32_t r = 0; r < 8; r += step) {
        top = _mm_add_epi32(top, _mm_sad_epu8(load16(src + r * src_stride), load16(ref + r * ref_stride)));
        bot = _mm_add_epi32(bot, _mm_sad_epu8(load16(src + (r + 8) * src_stride), load16(ref + (r + 8) * ref_stride)));
    }
    if (subsample) {
        top = _mm_slli_epi32(top, 1);
        bot = _mm_slli_epi32(bot, 1);
    }
    const uint32_t q[4] = {(uint32_t)_mm_cvtsi128_si32(top), (uint32_t)_mm_extract_epi32(top, 2),
                           (uint32_t)_mm_cvtsi128_si32(bot), (uint32_t)_mm_extract_epi32(bot, 2)};
    keep_best_8x8_16x16(q, mv, best_sad_8x8, best_sad_16x16, best_mv_8x8, best_mv_16x16, sad_16x16, sad_8x8);
}

extern "C" void ryx_ext_sad_calculation_32x32_64x64_sse4_1(RYX_EXT_SAD_32X32_64X64_ARGS) {
    // Four 16x16 SADs per quadrant, one quadrant per vector: the quadrant
    // sums by two horizontal additions.
    const __m128i a = _mm_hadd_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(sad_16x16)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i *>(sad_16x16 + 4)));
    const __m128i b = _mm_hadd_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(sad_16x16 + 8)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i *>(sad_16x16 + 12)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(sad_32x32), _mm_hadd_epi32(a, b));
    uint32_t t = 0;
    for (int k = 0; k < 4; ++k) {
        keep_best(sad_32x32[k], mv, &best_sad_32x32[k], &best_mv_32x32[k]);
        t += sad_32x32[k];
    }
    keep_best(t, mv, best_sad_64x64, best_mv_64x64);
}
