/*
 * SSIM-based distortion of mode decision: the mean SSIM of 4x4 or 8x8
 * windows of a source block and its reconstruction, turned into a distortion
 * on the scale of the squared-error distortion.
 */
#ifndef RYX_MD_SSIM_H
#define RYX_MD_SSIM_H

#include <stdint.h>

#include "dsp/kernel_ptr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* SSIM of one window (8-bit samples, or 16-bit samples of bit depth 10). */
double ryx_ssim_4x4_c(const uint8_t *src, uint32_t src_stride, const uint8_t *rec, uint32_t rec_stride);
double ryx_ssim_8x8_c(const uint8_t *src, uint32_t src_stride, const uint8_t *rec, uint32_t rec_stride);
double ryx_ssim_4x4_hbd_c(const uint16_t *src, uint32_t src_stride, const uint16_t *rec, uint32_t rec_stride);
double ryx_ssim_8x8_hbd_c(const uint16_t *src, uint32_t src_stride, const uint16_t *rec, uint32_t rec_stride);
/* The scalar kernels' values for any samples. */
double ryx_ssim_4x4_avx2(const uint8_t *src, uint32_t src_stride, const uint8_t *rec, uint32_t rec_stride);
double ryx_ssim_8x8_avx2(const uint8_t *src, uint32_t src_stride, const uint8_t *rec, uint32_t rec_stride);
double ryx_ssim_4x4_hbd_avx2(const uint16_t *src, uint32_t src_stride, const uint16_t *rec, uint32_t rec_stride);
double ryx_ssim_8x8_hbd_avx2(const uint16_t *src, uint32_t src_stride, const uint16_t *rec, uint32_t rec_stride);
extern RYX_KERNEL(double(const uint8_t *src, uint32_t src_stride, const uint8_t *rec,
                         uint32_t rec_stride)) ryx_ssim_4x4;
extern RYX_KERNEL(double(const uint8_t *src, uint32_t src_stride, const uint8_t *rec,
                         uint32_t rec_stride)) ryx_ssim_8x8;
extern RYX_KERNEL(double(const uint16_t *src, uint32_t src_stride, const uint16_t *rec,
                         uint32_t rec_stride)) ryx_ssim_4x4_hbd;
extern RYX_KERNEL(double(const uint16_t *src, uint32_t src_stride, const uint16_t *rec,
                         uint32_t rec_stride)) ryx_ssim_8x8_hbd;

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
