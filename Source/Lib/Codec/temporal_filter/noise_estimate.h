/*
 * Noise level of a plane for the temporal filter's strength: the standard
 * deviation of the noise from the mean absolute response of a 3x3 Laplacian
 * on low-gradient samples, and ln(1 + x), both in 16.16 fixed point.
 */
#ifndef RYX_NOISE_ESTIMATE_H
#define RYX_NOISE_ESTIMATE_H

#include <stdint.h>

#include "dsp/kernel_ptr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Returned when too few low-gradient samples exist (-1.0). */
#define RYX_NO_NOISE_ESTIMATE (-65536)

#define RYX_ESTIMATE_NOISE_ARGS const uint8_t *src, uint16_t width, uint16_t height, uint16_t stride
#define RYX_ESTIMATE_NOISE_HBD_ARGS \
    const uint16_t *src, uint16_t width, uint16_t height, uint16_t stride, int32_t bit_depth

/* sigma in 16.16, or RYX_NO_NOISE_ESTIMATE. */
int32_t ryx_estimate_noise_fp16_c(RYX_ESTIMATE_NOISE_ARGS);
extern RYX_KERNEL(int32_t(RYX_ESTIMATE_NOISE_ARGS)) ryx_estimate_noise_fp16;
int32_t ryx_estimate_noise_highbd_fp16_c(RYX_ESTIMATE_NOISE_HBD_ARGS);
extern RYX_KERNEL(int32_t(RYX_ESTIMATE_NOISE_HBD_ARGS)) ryx_estimate_noise_highbd_fp16;

/* Level variants. */
int32_t ryx_estimate_noise_fp16_avx2(RYX_ESTIMATE_NOISE_ARGS);
int32_t ryx_estimate_noise_highbd_fp16_avx2(RYX_ESTIMATE_NOISE_HBD_ARGS);

/* ln(1 + x) in 16.16; INT32_MIN when 1 + x <= 0. Defined for x = -65536 and x >= 0. */
int32_t ryx_aom_log1p_fp16(int32_t x);

#ifdef __cplusplus
}
#endif

#endif
