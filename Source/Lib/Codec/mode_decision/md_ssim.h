/*
 * SSIM-based distortion of mode decision: the mean SSIM of 4x4 or 8x8
 * windows of a source block and its reconstruction, turned into a distortion
 * on the scale of the squared-error distortion.
 */
#ifndef RYX_MD_SSIM_H
#define RYX_MD_SSIM_H

#include <stdint.h>

#include "dsp/kernel_ptr.h"
#include "dsp/md_kernels.h"

#ifdef __cplusplus
extern "C" {
#endif


/* Mean window SSIM of a block, each window clamped to [0, 1]: 8x8 windows
 * when width and height are multiples of 8, else 4x4. */
double ssim_block_lbd(const uint8_t *src, uint32_t src_stride, const uint8_t *rec, uint32_t rec_stride,
                      uint32_t width, uint32_t height);
double ssim_block_hbd(const uint16_t *src, uint32_t src_stride, const uint16_t *rec, uint32_t rec_stride,
                      uint32_t width, uint32_t height);

/* width x height x (1 - mean SSIM) x 700, x 8 more for 16-bit samples; offsets
 * and strides in samples. */
uint64_t ryx_ssim_distortion(const uint8_t *src, uint32_t src_offset, uint32_t src_stride, const uint8_t *rec,
                             uint32_t rec_offset, uint32_t rec_stride, uint32_t width, uint32_t height,
                             uint8_t hbd);

#ifdef __cplusplus
}
#endif

#endif
