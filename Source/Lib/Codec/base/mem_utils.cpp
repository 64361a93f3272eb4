#include "base/mem_utils.h"

#include <string.h>

RYX_KERNEL(void *(void *dst, const void *src, size_t size)) ryx_memcpy;
RYX_KERNEL(int32_t(const int32_t *coeff, int32_t length)) ryx_aom_satd;

extern "C" void *ryx_memcpy_c(void *dst, const void *src, size_t size) { return memcpy(dst, src, size); }

extern "C" int32_t ryx_aom_satd_c(const int32_t *coeff, int32_t length) {
    // Accumulate unsigned so that the wrap of a pathological sum is defined.
    uint32_t sum = 0;
    for (int32_t i = 0; i < length; ++i) {
        const uint32_t c = (uint32_t)coeff[i];
        sum += coeff[i] < 0 ? 0u - c : c;
    }
    return (int32_t)sum;
}
