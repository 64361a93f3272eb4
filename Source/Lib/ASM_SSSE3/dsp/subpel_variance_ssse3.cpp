/* The SSSE3 sub-pixel variances on the instruction-level strips. */
#include "dsp/variance.h"
#include "dsp/variance_rows.h"

namespace {

using Strips = ryx::variance_rows::SubpelStrips<ryx_aom_sub_pixel_variance_w4_ssse3,
                                                ryx_aom_sub_pixel_variance_w8_ssse3,
                                                ryx_aom_sub_pixel_variance_w16_ssse3>;

} // namespace

// Only w and h vary between entries; the suffix and Strips::variance are fixed here, so the set of
// block sizes is changed in the size list, not in this macro.
#define RYX_DEFINE_SUBPEL_VARIANCE_SSSE3(w, h) RYX_SUBPEL_VARIANCE_ENTRY(w, h, ssse3, Strips::variance)
RYX_DSP_BLOCK_SIZES(RYX_DEFINE_SUBPEL_VARIANCE_SSSE3)
#undef RYX_DEFINE_SUBPEL_VARIANCE_SSSE3
