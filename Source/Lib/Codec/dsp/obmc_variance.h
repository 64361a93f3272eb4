/*
 * Distortion of a candidate prediction against the overlapped (OBMC) target:
 * the target is a weighted source and a mask, both scaled by 4096, and the
 * difference at a sample is (wsrc - pre * mask) / 4096 rounded half away from
 * zero.
 */
#ifndef RYX_OBMC_VARIANCE_H
#define RYX_OBMC_VARIANCE_H

#include <stdint.h>

#include "dsp/sad.h"
#include "dsp/kernel_ptr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* wsrc and mask hold W x H values with row stride W. */
typedef uint32_t (*RyxObmcSadFn)(const uint8_t *pre, int32_t pre_stride, const int32_t *wsrc, const int32_t *mask);
/* The return value is the variance, and sse receives the sum of the squared rounded differences as
   a second result. The scalar form writes sse without reading it, so it needs no starting value,
   but it must point to writable storage. pre_stride counts bytes between rows of pre and is
   independent of the block width, unlike the row step of wsrc and mask. */
typedef uint32_t (*RyxObmcVarianceFn)(const uint8_t *pre, int32_t pre_stride, const int32_t *wsrc,
                                      const int32_t *mask, uint32_t *sse);
/* pre is interpolated at (xoffset, yoffset) eighth samples (0..7) with the bilinear sub-pixel passes. */
typedef uint32_t (*RyxObmcSubpixVarianceFn)(const uint8_t *pre, int32_t pre_stride, int32_t xoffset,
                                            int32_t yoffset, const int32_t *wsrc, const int32_t *mask,
                                            uint32_t *sse);

/* Token pasting builds the names from the size: arguments 8 and 16 give ryx_aom_obmc_sad8x16_c for
   the scalar function and ryx_aom_obmc_sad8x16 for the kernel object. Each scalar signature
   repeats the matching typedef above, so a change to a parameter has to be made in the typedef,
   here, in the level declarations below and in the defining macro of the source file. */
#define RYX_DECLARE_OBMC(w, h)                                                                                    \
    uint32_t ryx_aom_obmc_sad##w##x##h##_c(const uint8_t *pre, int32_t pre_stride, const int32_t *wsrc,           \
                                           const int32_t *mask);                                                 \
    extern RYX_KERNEL(RyxObmcSadFn) ryx_aom_obmc_sad##w##x##h;                                                   \
    uint32_t ryx_aom_obmc_variance##w##x##h##_c(const uint8_t *pre, int32_t pre_stride, const int32_t *wsrc,      \
                                                const int32_t *mask, uint32_t *sse);                             \
    extern RYX_KERNEL(RyxObmcVarianceFn) ryx_aom_obmc_variance##w##x##h;                                         \
    uint32_t ryx_aom_obmc_sub_pixel_variance##w##x##h##_c(const uint8_t *pre, int32_t pre_stride, int32_t xoffset, \
                                                          int32_t yoffset, const int32_t *wsrc,                  \
                                                          const int32_t *mask, uint32_t *sse);                   \
    extern RYX_KERNEL(RyxObmcSubpixVarianceFn) ryx_aom_obmc_sub_pixel_variance##w##x##h;
/* The size list calls the macro once per block size with the width first and the height second. A
   size added to the list gains declarations here and scalar definitions in the source file
   together, but it also gains the AVX2 and SSE4.1 declarations made from the same list further
   down. The macro is dropped right after use, so its name does not leak into including files. */
RYX_DSP_BLOCK_SIZES(RYX_DECLARE_OBMC)
#undef RYX_DECLARE_OBMC

#define RYX_DECLARE_OBMC_LEVELS(w, h)                                                                             \
    uint32_t ryx_aom_obmc_sad##w##x##h##_avx2(const uint8_t *pre, int32_t pre_stride, const int32_t *wsrc,        \
                                              const int32_t *mask);                                              \
    uint32_t ryx_aom_obmc_variance##w##x##h##_sse4_1(const uint8_t *pre, int32_t pre_stride, const int32_t *wsrc, \
                                                     const int32_t *mask, uint32_t *sse);                        \
    uint32_t ryx_aom_obmc_variance##w##x##h##_avx2(const uint8_t *pre, int32_t pre_stride, const int32_t *wsrc,   \
                                                   const int32_t *mask, uint32_t *sse);                          \
    uint32_t ryx_aom_obmc_sub_pixel_variance##w##x##h##_sse4_1(const uint8_t *pre, int32_t pre_stride,           \
                                                               int32_t xoffset, int32_t yoffset,                 \
                                                               const int32_t *wsrc, const int32_t *mask,         \
                                                               uint32_t *sse);
RYX_DSP_BLOCK_SIZES(RYX_DECLARE_OBMC_LEVELS)
#undef RYX_DECLARE_OBMC_LEVELS

#ifdef __cplusplus
}
#endif

#endif
