/*
 * SATD of a block's residual through the Walsh-Hadamard transforms, in
 * square units of the block's largest square transform (at most 32x32).
 */
#ifndef RYX_MD_HADAMARD_H
#define RYX_MD_HADAMARD_H

#include <stdint.h>

#include "common/definitions.h"
#include "dsp/kernel_ptr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* residual: int16 scratch of the block's size (stride residual_stride); coeff: 1024 entries. */
uint32_t hadamard_path_c(int16_t *residual, uint32_t residual_stride, int32_t *coeff, const uint8_t *src,
                         uint32_t src_stride, const uint8_t *pred, uint32_t pred_stride, BlockSize bsize);
extern RYX_KERNEL(uint32_t(int16_t *residual, uint32_t residual_stride, int32_t *coeff, const uint8_t *src,
                           uint32_t src_stride, const uint8_t *pred, uint32_t pred_stride,
                           BlockSize bsize)) hadamard_path;

#ifdef __cplusplus
}
#endif

#endif
