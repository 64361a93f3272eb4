/* Byte copies and the other scalar helpers the infrastructure calls. */
#ifndef RYX_MEM_UTILS_H
#define RYX_MEM_UTILS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void *ryx_memcpy_c(void *dst, const void *src, size_t size);
extern void *(*ryx_memcpy)(void *dst, const void *src, size_t size);

/* Sum of |coeff[i]| for i < length, added with 32-bit wrap-around. */
int32_t ryx_aom_satd_c(const int32_t *coeff, int32_t length);
extern int32_t (*ryx_aom_satd)(const int32_t *coeff, int32_t length);

#ifdef __cplusplus
}
#endif

#endif
