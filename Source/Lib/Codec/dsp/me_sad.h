/*
 * Extended SAD kernels of the full-pel motion search: the 8x8 SADs of a
 * 64x64 block at a search position (or eight consecutive positions), the
 * larger blocks as their sums, and the best SAD and MV of every block.
 * MVs are packed: column in the low, row in the high 16 bits.
 */
#ifndef RYX_ME_SAD_H
#define RYX_ME_SAD_H

#include <stdint.h>
#include "dsp/kernel_ptr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Z index of the 16x16 block at raster position 4 * row + column of a 64x64 block. */
extern const uint8_t me_16x16_zmap[16];

#define RYX_EXT_SAD_8X8_16X16_ARGS                                                                             \
    const uint8_t *src, uint32_t src_stride, const uint8_t *ref, uint32_t ref_stride, uint32_t *best_sad_8x8, \
        uint32_t *best_sad_16x16, uint32_t *best_mv_8x8, uint32_t *best_mv_16x16, uint32_t mv,                \
        uint32_t *sad_16x16, uint32_t *sad_8x8, uint8_t subsample
#define RYX_EXT_SAD_32X32_64X64_ARGS                                                                           \
    const uint32_t *sad_16x16, uint32_t *best_sad_32x32, uint32_t *best_sad_64x64, uint32_t *best_mv_32x32,   \
        uint32_t *best_mv_64x64, uint32_t mv, uint32_t *sad_32x32
#define RYX_EXT_ALL_SAD_8X8_16X16_ARGS                                                                         \
    const uint8_t *src, uint32_t src_stride, const uint8_t *ref, uint32_t ref_stride, uint32_t mv,            \
        uint32_t *best_sad_8x8, uint32_t *best_sad_16x16, uint32_t *best_mv_8x8, uint32_t *best_mv_16x16,     \
        uint32_t eight_sad_16x16[16][8], uint32_t eight_sad_8x8[64][8], uint8_t subsample
#define RYX_EXT_EIGHT_SAD_32X32_64X64_ARGS                                                                     \
    uint32_t eight_sad_16x16[16][8], uint32_t *best_sad_32x32, uint32_t *best_sad_64x64,                      \
        uint32_t *best_mv_32x32, uint32_t *best_mv_64x64, uint32_t mv, uint32_t eight_sad_32x32[4][8]

void ryx_ext_sad_calculation_8x8_16x16_c(RYX_EXT_SAD_8X8_16X16_ARGS);
extern RYX_KERNEL(void(RYX_EXT_SAD_8X8_16X16_ARGS)) ryx_ext_sad_calculation_8x8_16x16;
void ryx_ext_sad_calculation_32x32_64x64_c(RYX_EXT_SAD_32X32_64X64_ARGS);
extern RYX_KERNEL(void(RYX_EXT_SAD_32X32_64X64_ARGS)) ryx_ext_sad_calculation_32x32_64x64;
void ryx_ext_all_sad_calculation_8x8_16x16_c(RYX_EXT_ALL_SAD_8X8_16X16_ARGS);
extern RYX_KERNEL(void(RYX_EXT_ALL_SAD_8X8_16X16_ARGS)) ryx_ext_all_sad_calculation_8x8_16x16;
void ryx_ext_eight_sad_calculation_32x32_64x64_c(RYX_EXT_EIGHT_SAD_32X32_64X64_ARGS);
extern RYX_KERNEL(void(RYX_EXT_EIGHT_SAD_32X32_64X64_ARGS)) ryx_ext_eight_sad_calculation_32x32_64x64;

/* SSE4.1 and AVX2 forms. */
void ryx_ext_sad_calculation_8x8_16x16_sse4_1(RYX_EXT_SAD_8X8_16X16_ARGS);
void ryx_ext_sad_calculation_32x32_64x64_sse4_1(RYX_EXT_SAD_32X32_64X64_ARGS);
void ryx_ext_all_sad_calculation_8x8_16x16_sse4_1(RYX_EXT_ALL_SAD_8X8_16X16_ARGS);
void ryx_ext_eight_sad_calculation_32x32_64x64_sse4_1(RYX_EXT_EIGHT_SAD_32X32_64X64_ARGS);
void ryx_ext_sad_calculation_8x8_16x16_avx2(RYX_EXT_SAD_8X8_16X16_ARGS);
void ryx_ext_all_sad_calculation_8x8_16x16_avx2(RYX_EXT_ALL_SAD_8X8_16X16_ARGS);
void ryx_ext_eight_sad_calculation_32x32_64x64_avx2(RYX_EXT_EIGHT_SAD_32X32_64X64_ARGS);

#ifdef __cplusplus
}
#endif

#endif
