/*
 * AVX2 extended SADs of the full-pel motion search: the 8x8 and 16x16 SADs
 * of a 64x64 block at eight consecutive positions (vmpsadbw: one 4-byte
 * source group against eight reference offsets, two 8x8 blocks side by side
 * in the two 128-bit lanes), the 32x32 and 64x64 sums of those positions,
 * and the four 8x8 SADs of one 16x16 block at one position. An 8x8 SAD is at
 * most 16,320 and a 16x16 SAD at most 65,280, so both stay exact in 16-bit
 * lanes; bests are replaced only by strictly smaller sums, the lowest
 * position first, as in the scalar kernels.
 */
#include <immintrin.h>

#include "dsp/me_sad.h"
#include "dsp/sad_search.h"

namespace {

inline __m128i load16(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

/* The eight-position sums of one 8x8 block in `v`: the smallest, first. */
inline void keep_best8(__m128i v, uint32_t mv, uint32_t *best_sad, uint32_t *best_mv) {
    const uint32_t m = (uint32_t)_mm_cvtsi128_si32(_mm_minpos_epu16(v));
    if ((m & 0xFFFF) < *best_sad) {
        *best_sad = m & 0xFFFF;
        *best_mv  = batch_mv(mv, m >> 16);
    }
}

/* Eight positions of the 16-wide rows r0, r0 + step, ... (four or eight rows
 * of an 8x8 block pair): low lane the left 8x8 block, high lane the right. */
inline __m256i pair_sads(const uint8_t *src, uint32_t ss, const uint8_t *ref, uint32_t rs, uint32_t step) {
    __m256i acc = _mm256_setzero_si256();
    for (uint32_t r = 0; r < 8; r += step) {
        const __m256i s  = _mm256_broadcastsi128_si256(load16(src + r * ss));
        const __m256i rv = _mm256_inserti128_si256(_mm256_castsi128_si256(load16(ref + r * rs)),
                                                   load16(ref + r * rs + 8), 1);
        // Source bytes 0-3 and 8-11 at offset 0, bytes 4-7 and 12-15 at offset 4.
        acc = _mm256_add_epi16(acc, _mm256_mpsadbw_epu8(rv, s, 0x10));
        acc = _mm256_add_epi16(acc, _mm256_mpsadbw_epu8(rv, s, 0x3D));
    }
    return step == 2 ? _mm256_slli_epi16(acc, 1) : acc;
}

} // namespace

extern "C" void ryx_ext_all_sad_calculation_8x8_16x16_avx2(RYX_EXT_ALL_SAD_8X8_16X16_ARGS) {
    (void)eight_sad_8x8;
    const uint32_t step = subsample ? 2 : 1;
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t j = 0; j < 4; ++j) {
            const uint32_t d = me_16x16_zmap[4 * i + j];
            const uint8_t *s = src + 16 * i * src_stride + 16 * j;
            const uint8_t *r = ref + 16 * i * ref_stride + 16 * j;
            const __m256i  top = pair_sads(s, src_stride, r, ref_stride, step);
            const __m256i  bot = pair_sads(s + 8 * src_stride, src_stride, r + 8 * ref_stride, ref_stride, step);
            const __m128i  q[4] = {_mm256_castsi256_si128(top), _mm256_extracti128_si256(top, 1),
                                   _mm256_castsi256_si128(bot), _mm256_extracti128_si256(bot, 1)};
            for (uint32_t k = 0; k < 4; ++k) keep_best8(q[k], mv, &best_sad_8x8[4 * d + k], &best_mv_8x8[4 * d + k]);
            const __m128i sum = _mm_add_epi16(_mm_add_epi16(q[0], q[1]), _mm_add_epi16(q[2], q[3]));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(eight_sad_16x16[d]), _mm256_cvtepu16_epi32(sum));
            keep_best8(sum, mv, &best_sad_16x16[d], &best_mv_16x16[d]);
        }
}

extern "C" void ryx_ext_eight_sad_calculation_32x32_64x64_avx2(RYX_EXT_EIGHT_SAD_32X32_64X64_ARGS) {
    for (uint32_t k = 0; k < 4; ++k) {
        __m256i s = _mm256_setzero_si256();
        for (uint32_t m = 0; m < 4; ++m)
            s = _mm256_add_epi32(s, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(eight_sad_16x16[4 * k + m])));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(eight_sad_32x32[k]), s);
    }
    keep_best_32x32_64x64(eight_sad_32x32, mv, best_sad_32x32, best_sad_64x64, best_mv_32x32, best_mv_64x64);
}

extern "C" void ryx_ext_sad_calculation_8x8_16x16_avx2(RYX_EXT_SAD_8X8_16X16_ARGS) {
    const uint32_t step = subsample ? 2 : 1;
    // Rows r (low lane) and r + 8 (high lane): 64-bit sums of the top-left,
    // top-right, bottom-left and bottom-right 8x8 blocks.
    __m256i acc = _mm256_setzero_si256();
    for (uint32_t r = 0; r < 8; r += step) {
        const __m256i s = _mm256_inserti128_si256(_mm256_castsi128_si256(load16(src + r * src_stride)),
                                                  load16(src + (r + 8) * src_stride), 1);
        const __m256i f = _mm256_inserti128_si256(_mm256_castsi128_si256(load16(ref + r * ref_stride)),
                                                  load16(ref + (r + 8) * ref_stride), 1);
        acc = _mm256_add_epi32(acc, _mm256_sad_epu8(s, f));
    }
    if (subsample)
        acc = _mm256_slli_epi32(acc, 1);
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), acc);
    const uint32_t q[4] = {(uint32_t)lanes[0], (uint32_t)lanes[1], (uint32_t)lanes[2], (uint32_t)lanes[3]};
    keep_best_8x8_16x16(q, mv, best_sad_8x8, best_sad_16x16, best_mv_8x8, best_mv_16x16, sad_16x16, sad_8x8);
}
