/*
 * Walsh-Hadamard transforms of 4x4 to 32x32 residual blocks (the SATD path)
 * and the Haar AC SAD of an 8x8 picture block.
 */
#ifndef RYX_HADAMARD_H
#define RYX_HADAMARD_H

#include <stddef.h>
#include <stdint.h>
#include "dsp/kernel_ptr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The 4x4 and 8x8 intermediates are 16-bit; 16x16 and 32x32 store their
 * quadrants' coefficients in blocks of 64 and 256 (top-left, top-right,
 * bottom-left, bottom-right) combined in 32 bits. */
void ryx_aom_hadamard_4x4(const int16_t *src_diff, ptrdiff_t src_stride, int32_t *coeff);
void ryx_aom_hadamard_8x8_c(const int16_t *src_diff, ptrdiff_t src_stride, int32_t *coeff);
/* Coefficient 8 i + j: vertical frequency i, horizontal frequency j, as the
 * scalar kernel stores them. */
void ryx_aom_hadamard_8x8_sse2(const int16_t *src_diff, ptrdiff_t src_stride, int32_t *coeff);
extern RYX_KERNEL(void(const int16_t *src_diff, ptrdiff_t src_stride, int32_t *coeff)) ryx_aom_hadamard_8x8;
void ryx_aom_hadamard_16x16_c(const int16_t *src_diff, ptrdiff_t src_stride, int32_t *coeff);
/* The scalar kernels' values in their order, for any residual. */
void ryx_aom_hadamard_16x16_avx2(const int16_t *src_diff, ptrdiff_t src_stride, int32_t *coeff);
extern RYX_KERNEL(void(const int16_t *src_diff, ptrdiff_t src_stride, int32_t *coeff)) ryx_aom_hadamard_16x16;
void ryx_aom_hadamard_32x32_c(const int16_t *src_diff, ptrdiff_t src_stride, int32_t *coeff);
void ryx_aom_hadamard_32x32_avx2(const int16_t *src_diff, ptrdiff_t src_stride, int32_t *coeff);
extern RYX_KERNEL(void(const int16_t *src_diff, ptrdiff_t src_stride, int32_t *coeff)) ryx_aom_hadamard_32x32;

/* AC energy of a three-level 5/3 integer wavelet. With hbd set, input is
 * the halved address of 16-bit samples. Stride in samples. */
int32_t ryx_av1_haar_ac_sad_8x8_uint8_input_c(const uint8_t *input, int32_t stride, int32_t hbd);
int32_t ryx_av1_haar_ac_sad_8x8_uint8_input_avx2(const uint8_t *input, int32_t stride, int32_t hbd);
extern RYX_KERNEL(int32_t(const uint8_t *input, int32_t stride, int32_t hbd)) ryx_av1_haar_ac_sad_8x8_uint8_input;

#ifdef __cplusplus
}
#endif

#endif
