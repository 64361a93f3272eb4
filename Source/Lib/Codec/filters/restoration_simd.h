/* The vector kernels of loop restoration, by level; each equals its scalar
 * kernel (restoration.h, restoration_search.h, prediction/convolve_ref.h). */
#ifndef RYX_RESTORATION_SIMD_H
#define RYX_RESTORATION_SIMD_H

#include <stddef.h>
#include <stdint.h>

#include "prediction/convolve_params.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RYX_WIENER_ARGS                                                                                           \
    const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst, ptrdiff_t dst_stride, const int16_t *filter_x,      \
        const int16_t *filter_y, int32_t w, int32_t h, const ConvolveParams *conv_params
void ryx_av1_wiener_convolve_add_src_sse2(RYX_WIENER_ARGS);
void ryx_av1_wiener_convolve_add_src_avx2(RYX_WIENER_ARGS);
void ryx_av1_wiener_convolve_add_src_avx512(RYX_WIENER_ARGS);
#undef RYX_WIENER_ARGS
#define RYX_HIGHBD_WIENER_ARGS                                                                                    \
    const uint8_t *src8, ptrdiff_t src_stride, uint8_t *dst8, ptrdiff_t dst_stride, const int16_t *filter_x,    \
        const int16_t *filter_y, int32_t w, int32_t h, const ConvolveParams *conv_params, int32_t bd
void ryx_av1_highbd_wiener_convolve_add_src_ssse3(RYX_HIGHBD_WIENER_ARGS);
void ryx_av1_highbd_wiener_convolve_add_src_avx2(RYX_HIGHBD_WIENER_ARGS);
#undef RYX_HIGHBD_WIENER_ARGS

#ifdef __cplusplus
}
#endif

#endif
