/*
 * Residuals of a block (source - prediction) and the full distortions of
 * mode decision: sample-domain SSE of 16-bit samples and the transform-domain
 * pair {error of the reconstructed coefficients, energy of the coefficients}.
 */
#ifndef RYX_RESIDUAL_H
#define RYX_RESIDUAL_H

#include <stdint.h>
#include "dsp/kernel_ptr.h"

#ifdef __cplusplus
extern "C" {
#endif

void ryx_residual_kernel8bit_c(const uint8_t *input, uint32_t input_stride, const uint8_t *pred, uint32_t pred_stride,
                               int16_t *residual, uint32_t residual_stride, uint32_t width, uint32_t height);
extern RYX_KERNEL(void(const uint8_t *input, uint32_t input_stride, const uint8_t *pred, uint32_t pred_stride,
                       int16_t *residual, uint32_t residual_stride, uint32_t width,
                       uint32_t height)) ryx_residual_kernel8bit;
/* The block widths 4 to 128 in vectors, any height; other widths through the
 * scalar kernel. */
void ryx_residual_kernel8bit_sse4_1(const uint8_t *input, uint32_t input_stride, const uint8_t *pred,
                                    uint32_t pred_stride, int16_t *residual, uint32_t residual_stride, uint32_t width,
                                    uint32_t height);
void ryx_residual_kernel8bit_avx512(const uint8_t *input, uint32_t input_stride, const uint8_t *pred,
                                    uint32_t pred_stride, int16_t *residual, uint32_t residual_stride, uint32_t width,
                                    uint32_t height);
void ryx_residual_kernel8bit_avx2(const uint8_t *input, uint32_t input_stride, const uint8_t *pred,
                                  uint32_t pred_stride, int16_t *residual, uint32_t residual_stride, uint32_t width,
                                  uint32_t height);

/* The difference modulo 2^16, stored as int16. */
void ryx_residual_kernel16bit_c(const uint16_t *input, uint32_t input_stride, const uint16_t *pred,
                                uint32_t pred_stride, int16_t *residual, uint32_t residual_stride, uint32_t width,
                                uint32_t height);
void ryx_residual_kernel16bit_sse2(const uint16_t *input, uint32_t input_stride, const uint16_t *pred,
                                   uint32_t pred_stride, int16_t *residual, uint32_t residual_stride, uint32_t width,
                                   uint32_t height);
/* The block widths 4 to 128 in vectors, any height; other widths through the
 * scalar kernel. */
void ryx_residual_kernel16bit_avx2(const uint16_t *input, uint32_t input_stride, const uint16_t *pred,
                                   uint32_t pred_stride, int16_t *residual, uint32_t residual_stride, uint32_t width,
                                   uint32_t height);
extern RYX_KERNEL(void(const uint16_t *input, uint32_t input_stride, const uint16_t *pred, uint32_t pred_stride,
                       int16_t *residual, uint32_t residual_stride, uint32_t width,
                       uint32_t height)) ryx_residual_kernel16bit;

/* Offsets in samples (the reconstruction's may be negative). */
uint64_t ryx_full_distortion_kernel16_bits_c(const uint16_t *input, uint32_t input_offset, uint32_t input_stride,
                                             const uint16_t *recon, int32_t recon_offset, uint32_t recon_stride,
                                             uint32_t width, uint32_t height);
extern RYX_KERNEL(uint64_t(const uint16_t *input, uint32_t input_offset, uint32_t input_stride, const uint16_t *recon,
                           int32_t recon_offset, uint32_t recon_stride, uint32_t width,
                           uint32_t height)) ryx_full_distortion_kernel16_bits;
/* Any area, any 16-bit values, the 64-bit sum (whole planes included). */
uint64_t ryx_full_distortion_kernel16_bits_sse4_1(const uint16_t *input, uint32_t input_offset, uint32_t input_stride,
                                                  const uint16_t *recon, int32_t recon_offset, uint32_t recon_stride,
                                                  uint32_t width, uint32_t height);
uint64_t ryx_full_distortion_kernel16_bits_avx2(const uint16_t *input, uint32_t input_offset, uint32_t input_stride,
                                                const uint16_t *recon, int32_t recon_offset, uint32_t recon_stride,
                                                uint32_t width, uint32_t height);

/* pair[0] = sum (a - b)^2, pair[1] = sum a^2, 64-bit sums. */
void ryx_full_distortion_kernel32_bits_c(const int32_t *coeff, uint32_t coeff_stride, const int32_t *recon_coeff,
                                         uint32_t recon_coeff_stride, uint64_t pair[2], uint32_t width,
                                         uint32_t height);
extern RYX_KERNEL(void(const int32_t *coeff, uint32_t coeff_stride, const int32_t *recon_coeff,
                       uint32_t recon_coeff_stride, uint64_t pair[2], uint32_t width,
                       uint32_t height)) ryx_full_distortion_kernel32_bits;
void ryx_full_distortion_kernel32_bits_sse4_1(const int32_t *coeff, uint32_t coeff_stride, const int32_t *recon_coeff,
                                              uint32_t recon_coeff_stride, uint64_t pair[2], uint32_t width,
                                              uint32_t height);
void ryx_full_distortion_kernel32_bits_avx2(const int32_t *coeff, uint32_t coeff_stride, const int32_t *recon_coeff,
                                            uint32_t recon_coeff_stride, uint64_t pair[2], uint32_t width,
                                            uint32_t height);

/* Both elements = sum a^2. */
void ryx_full_distortion_kernel_cbf_zero32_bits_c(const int32_t *coeff, uint32_t coeff_stride, uint64_t pair[2],
                                                  uint32_t width, uint32_t height);
extern RYX_KERNEL(void(const int32_t *coeff, uint32_t coeff_stride, uint64_t pair[2], uint32_t width,
                       uint32_t height)) ryx_full_distortion_kernel_cbf_zero32_bits;
void ryx_full_distortion_kernel_cbf_zero32_bits_sse4_1(const int32_t *coeff, uint32_t coeff_stride, uint64_t pair[2],
                                                       uint32_t width, uint32_t height);
void ryx_full_distortion_kernel_cbf_zero32_bits_avx2(const int32_t *coeff, uint32_t coeff_stride, uint64_t pair[2],
                                                     uint32_t width, uint32_t height);

/* The block SSE (ryx_aom_sse, ryx_aom_highbd_sse) at AVX2: any area, in
 * 64-bit lanes; 0 for an area without samples. */
int64_t ryx_aom_sse_avx2(const uint8_t *a, int32_t a_stride, const uint8_t *b, int32_t b_stride, int32_t width,
                         int32_t height);
int64_t ryx_aom_highbd_sse_avx2(const uint16_t *a, int32_t a_stride, const uint16_t *b, int32_t b_stride,
                                int32_t width, int32_t height);

/* The reconstructed coefficients are not read when the count is 0. */
void ryx_aom_full_distortion_pair(const int32_t *coeff, const int32_t *recon_coeff, uint32_t stride, uint32_t width,
                                  uint32_t height, uint64_t pair[2], uint32_t count_non_zero_coeffs);

/* residual = input - prediction over w x h (offsets and strides in samples),
 * through the 8-bit or the 16-bit kernel. */
void ryx_residual_kernel(const uint8_t *input, uint32_t input_offset, uint32_t input_stride, const uint8_t *pred,
                         uint32_t pred_offset, uint32_t pred_stride, int16_t *residual, uint32_t residual_offset,
                         uint32_t residual_stride, uint8_t is_16bit, uint32_t w, uint32_t h);

#ifdef __cplusplus
}
#endif

#endif
