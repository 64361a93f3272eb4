/* Fills the kernel pointers of the common_dsp_rtcd set-up; one RYX_SET line per pointer. */
#include "rtcd.h"

#include "rtcd/kernels.h"

namespace {

unsigned char g_first_call = 1;

void body(ryx::rtcd_detail::Ctx &ctx) {
#include "rtcd/common_core.inc"
#include "rtcd/common_dsp_sad.inc"
#include "rtcd/common_dsp_pix.inc"
#include "rtcd/common_pred.inc"
#include "rtcd/common_txfm.inc"
#include "rtcd/common_ec.inc"
#include "rtcd/common_md.inc"
#include "rtcd/common_me.inc"
#include "rtcd/common_filter.inc"
#include "rtcd/common_mask.inc"
#include "rtcd/common_conv.inc"
}

} // namespace

extern "C" void setup_common_dsp_rtcd(uint64_t flags) {
    ryx::rtcd_detail::run_setup(ryx::RTCD_COMMON, "Source/Lib/Codec/common_dsp_rtcd", g_first_call, flags, body);
}
