/*
 * SSSE3 Wiener convolution of 16-bit samples with the source added back: the
 * shared two-pass body on 128-bit lanes, the shifted sample windows by byte
 * alignment. Calls the body does not serve go to the scalar kernel.
 */
#include <tmmintrin.h>

#include "filters/restoration_simd.h"
#include "filters/wiener_lanes.h"
#include "filters/wiener_lanes_128.h"

namespace {

struct Ops : WienerOps128 {
    template <int K> static V window(V lo, V hi) { return _mm_alignr_epi8(hi, lo, 2 * K); }
};

} // namespace

extern "C" void ryx_av1_highbd_wiener_convolve_add_src_ssse3(const uint8_t *src8, ptrdiff_t src_stride, uint8_t *dst8,
                                                            ptrdiff_t dst_stride, const int16_t *filter_x,
                                                            const int16_t *filter_y, int32_t w, int32_t h,
                                                            const ConvolveParams *conv_params, int32_t bd) {
    wiener_lanes::highbd_add_src<Ops>(src8, src_stride, dst8, dst_stride, filter_x, filter_y, w, h, conv_params,
                                      bd);
}
