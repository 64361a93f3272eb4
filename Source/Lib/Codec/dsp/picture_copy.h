/*
 * Picture average, spatial distortion of 8-bit blocks and the rectangle copy
 * that hands reconstructed planes to the output.
 */
#ifndef RYX_PICTURE_COPY_H
#define RYX_PICTURE_COPY_H

#include <stdint.h>
#include "dsp/kernel_ptr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* (a + b + 1) >> 1 per sample. */
void ryx_picture_average_kernel_c(const uint8_t *src0, uint32_t src0_stride, const uint8_t *src1,
                                  uint32_t src1_stride, uint8_t *dst, uint32_t dst_stride, uint32_t width,
                                  uint32_t height);
extern RYX_KERNEL(void(const uint8_t *src0, uint32_t src0_stride, const uint8_t *src1, uint32_t src1_stride,
                       uint8_t *dst, uint32_t dst_stride, uint32_t width,
                       uint32_t height)) ryx_picture_average_kernel;
/* Instruction-level form of the average, assigned to no pointer: width 4, 8,
 * 12, 16, 24, 32, 48 or 64, height even and positive. */
void ryx_picture_average_kernel_asm_sse2(const uint8_t *src0, uint32_t src0_stride, const uint8_t *src1,
                                         uint32_t src1_stride, uint8_t *dst, uint32_t dst_stride, uint32_t width,
                                         uint32_t height);

/* Any area. */
void ryx_picture_average_kernel_sse2(const uint8_t *src0, uint32_t src0_stride, const uint8_t *src1,
                                     uint32_t src1_stride, uint8_t *dst, uint32_t dst_stride, uint32_t width,
                                     uint32_t height);
void ryx_picture_average_kernel1_line_sse2(const uint8_t *src0, const uint8_t *src1, uint8_t *dst, uint32_t width);
void ryx_picture_average_kernel1_line_c(const uint8_t *src0, const uint8_t *src1, uint8_t *dst, uint32_t width);
extern RYX_KERNEL(void(const uint8_t *src0, const uint8_t *src1, uint8_t *dst,
                       uint32_t width)) ryx_picture_average_kernel1_line;

/* Offsets in samples (the reconstruction's may be negative); 64-bit SSE. */
uint64_t ryx_spatial_full_distortion_kernel_c(const uint8_t *input, uint32_t input_offset, uint32_t input_stride,
                                              const uint8_t *recon, int32_t recon_offset, uint32_t recon_stride,
                                              uint32_t width, uint32_t height);
/* Any area, whole planes included, with the scalar kernel's exact total. */
uint64_t ryx_spatial_full_distortion_kernel_sse4_1(const uint8_t *input, uint32_t input_offset, uint32_t input_stride,
                                                   const uint8_t *recon, int32_t recon_offset, uint32_t recon_stride,
                                                   uint32_t width, uint32_t height);
uint64_t ryx_spatial_full_distortion_kernel_avx512(const uint8_t *input, uint32_t input_offset,
                                                   uint32_t input_stride, const uint8_t *recon, int32_t recon_offset,
                                                   uint32_t recon_stride, uint32_t width, uint32_t height);
uint64_t ryx_spatial_full_distortion_kernel_avx2(const uint8_t *input, uint32_t input_offset, uint32_t input_stride,
                                                 const uint8_t *recon, int32_t recon_offset, uint32_t recon_stride,
                                                 uint32_t width, uint32_t height);
extern RYX_KERNEL(uint64_t(const uint8_t *input, uint32_t input_offset, uint32_t input_stride, const uint8_t *recon,
                           int32_t recon_offset, uint32_t recon_stride, uint32_t width,
                           uint32_t height)) ryx_spatial_full_distortion_kernel;

/* Strides in samples; rows copied with the scalar ryx_memcpy_c. */
void copy_plane_region(const void *src, uint32_t src_stride, void *dst, uint32_t dst_stride, uint32_t width,
                       uint32_t height, uint32_t bytes_per_sample);

#ifdef __cplusplus
}
#endif

#endif
