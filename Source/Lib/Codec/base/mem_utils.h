/* Byte copies and the other scalar helpers the infrastructure calls. */
#ifndef RYX_MEM_UTILS_H
#define RYX_MEM_UTILS_H

#include <stddef.h>
#include <stdint.h>
#include "dsp/kernel_ptr.h"

#ifdef __cplusplus
extern "C" {
#endif

void *ryx_memcpy_c(void *dst, const void *src, size_t size);
/* Source and destination must not overlap. */
void *ryx_memcpy_sse2(void *dst, const void *src, size_t size);

/* The SSE2 variant of ryx_initialize_buffer_32bits (mode_decision/mode_decision.h):
 * the value in 4 x groups + extra consecutive 32-bit words. */
void ryx_initialize_buffer_32bits_sse2(uint32_t *buffer, uint32_t groups_of_128, uint32_t extra_words,
                                       uint32_t value);
extern RYX_KERNEL(void *(void *dst, const void *src, size_t size)) ryx_memcpy;

/* Sum of |coeff[i]| for i < length, added with 32-bit wrap-around. */
int32_t ryx_aom_satd_c(const int32_t *coeff, int32_t length);
int32_t ryx_aom_satd_avx2(const int32_t *coeff, int32_t length);
extern RYX_KERNEL(int32_t(const int32_t *coeff, int32_t length)) ryx_aom_satd;

#ifdef __cplusplus
}
#endif

#endif
