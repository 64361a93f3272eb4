/* The SSSE3 sub-pixel variances on the instruction-level strips. */
#include "dsp/variance.h"
#include "dsp/variance_rows.h"

namespace {

RyxSubpelStripFn strip_ssse3(int w) {
    return w == 4 ? ryx_aom_sub_pixel_variance_w4_ssse3
                  : w == 8 ? ryx_aom_sub_pixel_variance_w8_ssse3 : ryx_aom_sub_pixel_variance_w16_ssse3;
}
template <int W, int H>
uint32_t subpel_ssse3(const uint8_t *src, int32_t src_stride, int32_t xoffset, int32_t yoffset, const uint8_t *ref,
                      int32_t ref_stride, uint32_t *sse) {
    return ryx::variance_rows::subpel_variance_in_strips<W, H>(strip_ssse3, src, src_stride, xoffset, yoffset, ref,
                                                               ref_stride, sse);
}

} // namespace

#define RYX_DEFINE_SUBPEL_VARIANCE_SSSE3(w, h) RYX_SUBPEL_VARIANCE_ENTRY(w, h, ssse3, subpel_ssse3)
RYX_DSP_BLOCK_SIZES(RYX_DEFINE_SUBPEL_VARIANCE_SSSE3)
#undef RYX_DEFINE_SUBPEL_VARIANCE_SSSE3
