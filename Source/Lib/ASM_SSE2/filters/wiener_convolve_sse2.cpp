/*
 * SSE2 Wiener convolution of 8-bit samples with the source added back: the
 * shared two-pass body on 128-bit lanes, 8 columns of one row per step.
 * Calls the body does not serve go to the scalar kernel.
 */
#include "filters/restoration_simd.h"
#include "filters/wiener_lanes.h"
#include "filters/wiener_lanes_128.h"

extern "C" void ryx_av1_wiener_convolve_add_src_sse2(const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst,
                                                     ptrdiff_t dst_stride, const int16_t *filter_x,
                                                     const int16_t *filter_y, int32_t w, int32_t h,
                                                     const ConvolveParams *conv_params) {
    wiener_lanes::add_src<WienerOps128>(src, src_stride, dst, dst_stride, filter_x, filter_y, w, h, conv_params);
}
