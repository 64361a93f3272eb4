/*
 * Alpha-64 blends of two predictions: a two-dimensional mask (optionally at
 * twice the output's columns and/or rows), a column mask (hmask) or a row
 * mask (vmask); the d16 forms blend compound-buffer values and round them to
 * pixels. Weights are 0..64, the first source getting m / 64.
 */
#ifndef RYX_BLEND_H
#define RYX_BLEND_H

#include <stddef.h>
#include <stdint.h>

#include "prediction/convolve_params.h"
#include "dsp/kernel_ptr.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RYX_BLEND_MASK_ARGS(T)                                                                                 \
    T *dst, uint32_t dst_stride, const T *src0, uint32_t src0_stride, const T *src1, uint32_t src1_stride,     \
        const uint8_t *mask, uint32_t mask_stride, int32_t w, int32_t h, int32_t subw, int32_t subh
#define RYX_BLEND_LINE_ARGS(T)                                                                                 \
    T *dst, uint32_t dst_stride, const T *src0, uint32_t src0_stride, const T *src1, uint32_t src1_stride,     \
        const uint8_t *mask, int32_t w, int32_t h
#define RYX_BLEND_D16_ARGS(T)                                                                                  \
    T *dst, uint32_t dst_stride, const uint16_t *src0, uint32_t src0_stride, const uint16_t *src1,             \
        uint32_t src1_stride, const uint8_t *mask, uint32_t mask_stride, int32_t w, int32_t h, int32_t subw,   \
        int32_t subh, const ConvolveParams *conv_params

void ryx_aom_blend_a64_mask_c(RYX_BLEND_MASK_ARGS(uint8_t));
extern RYX_KERNEL(void(RYX_BLEND_MASK_ARGS(uint8_t))) ryx_aom_blend_a64_mask;
/* The bit depth is not read by the scalar reference. */
void ryx_aom_highbd_blend_a64_mask_c(RYX_BLEND_MASK_ARGS(uint16_t), int32_t bd);
extern RYX_KERNEL(void(RYX_BLEND_MASK_ARGS(uint16_t), int32_t bd)) ryx_aom_highbd_blend_a64_mask;

/* mask[j] for column j (hmask) or mask[i] for row i (vmask). */
void ryx_aom_blend_a64_hmask_c(RYX_BLEND_LINE_ARGS(uint8_t));
extern RYX_KERNEL(void(RYX_BLEND_LINE_ARGS(uint8_t))) ryx_aom_blend_a64_hmask;
void ryx_aom_blend_a64_vmask_c(RYX_BLEND_LINE_ARGS(uint8_t));
extern RYX_KERNEL(void(RYX_BLEND_LINE_ARGS(uint8_t))) ryx_aom_blend_a64_vmask;
void ryx_aom_highbd_blend_a64_hmask_16bit_c(RYX_BLEND_LINE_ARGS(uint16_t), int32_t bd);
extern RYX_KERNEL(void(RYX_BLEND_LINE_ARGS(uint16_t), int32_t bd)) ryx_aom_highbd_blend_a64_hmask_16bit;
void ryx_aom_highbd_blend_a64_vmask_16bit_c(RYX_BLEND_LINE_ARGS(uint16_t), int32_t bd);
extern RYX_KERNEL(void(RYX_BLEND_LINE_ARGS(uint16_t), int32_t bd)) ryx_aom_highbd_blend_a64_vmask_16bit;

/* Only the two rounding shifts of conv_params are read; bd 8 for lowbd. */
void ryx_aom_lowbd_blend_a64_d16_mask_c(RYX_BLEND_D16_ARGS(uint8_t));
extern RYX_KERNEL(void(RYX_BLEND_D16_ARGS(uint8_t))) ryx_aom_lowbd_blend_a64_d16_mask;
void ryx_aom_highbd_blend_a64_d16_mask_c(RYX_BLEND_D16_ARGS(uint16_t), int32_t bd);
extern RYX_KERNEL(void(RYX_BLEND_D16_ARGS(uint16_t), int32_t bd)) ryx_aom_highbd_blend_a64_d16_mask;

/* Vector variants: each hands the calls it does not serve (odd widths,
 * unknown subsamplings or bit depths) to its scalar kernel. */
void ryx_aom_blend_a64_mask_sse4_1(RYX_BLEND_MASK_ARGS(uint8_t));
void ryx_aom_blend_a64_mask_avx2(RYX_BLEND_MASK_ARGS(uint8_t));
void ryx_aom_highbd_blend_a64_mask_sse4_1(RYX_BLEND_MASK_ARGS(uint16_t), int32_t bd);
void ryx_aom_blend_a64_hmask_sse4_1(RYX_BLEND_LINE_ARGS(uint8_t));
void ryx_aom_blend_a64_hmask_avx2(RYX_BLEND_LINE_ARGS(uint8_t));
void ryx_aom_blend_a64_vmask_sse4_1(RYX_BLEND_LINE_ARGS(uint8_t));
void ryx_aom_blend_a64_vmask_avx2(RYX_BLEND_LINE_ARGS(uint8_t));
void ryx_aom_highbd_blend_a64_hmask_16bit_sse4_1(RYX_BLEND_LINE_ARGS(uint16_t), int32_t bd);
void ryx_aom_highbd_blend_a64_hmask_16bit_avx2(RYX_BLEND_LINE_ARGS(uint16_t), int32_t bd);
void ryx_aom_highbd_blend_a64_vmask_16bit_sse4_1(RYX_BLEND_LINE_ARGS(uint16_t), int32_t bd);
void ryx_aom_highbd_blend_a64_vmask_16bit_avx2(RYX_BLEND_LINE_ARGS(uint16_t), int32_t bd);
void ryx_aom_lowbd_blend_a64_d16_mask_sse4_1(RYX_BLEND_D16_ARGS(uint8_t));
void ryx_aom_lowbd_blend_a64_d16_mask_avx2(RYX_BLEND_D16_ARGS(uint8_t));
void ryx_aom_highbd_blend_a64_d16_mask_sse4_1(RYX_BLEND_D16_ARGS(uint16_t), int32_t bd);
void ryx_aom_highbd_blend_a64_d16_mask_avx2(RYX_BLEND_D16_ARGS(uint16_t), int32_t bd);

/* Instruction-level AVX2 blends in place (strides in bytes): the overlap
 * kernels weight dst by the overlap mask of their length (w for the column
 * mask, h for the row mask: 2, 4, 8, 16 or 32) and tmp by 64 minus it; the
 * 16-bit ones are exact for samples of up to 15 bits. The AVX2 h/v-mask
 * entries call them for the overlap masks, in place. The full-mask kernels
 * (tmp and mask packed at widths 4, 8, 16, 32) weight tmp by the mask. */
void ryx_aom_blend_a64_hmask_kernel_avx2(uint8_t *dst, ptrdiff_t dst_stride, const uint8_t *tmp,
                                         ptrdiff_t tmp_stride, int32_t w, int32_t h);
void ryx_aom_blend_a64_vmask_kernel_avx2(uint8_t *dst, ptrdiff_t dst_stride, const uint8_t *tmp,
                                         ptrdiff_t tmp_stride, int32_t w, int32_t h);
void ryx_aom_highbd_blend_a64_hmask_16bit_kernel_avx2(uint16_t *dst, ptrdiff_t dst_stride, const uint16_t *tmp,
                                                      ptrdiff_t tmp_stride, int32_t w, int32_t h);
void ryx_aom_highbd_blend_a64_vmask_16bit_kernel_avx2(uint16_t *dst, ptrdiff_t dst_stride, const uint16_t *tmp,
                                                      ptrdiff_t tmp_stride, int32_t w, int32_t h);
void ryx_aom_blend_a64_mask_kernel_avx2(uint8_t *dst, ptrdiff_t dst_stride, const uint8_t *tmp, int32_t w,
                                        int32_t h, const uint8_t *mask);
void ryx_aom_highbd_blend_a64_mask_16bit_kernel_avx2(uint16_t *dst, ptrdiff_t dst_stride, const uint16_t *tmp,
                                                     int32_t w, int32_t h, const uint8_t *mask);

#ifdef __cplusplus
}
#endif

#endif
