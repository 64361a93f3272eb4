/* Fills the kernel pointers of the common_dsp_rtcd set-up; one RYX_SET line per pointer. */
#include "dsp/rtcd.h"

#include "dsp/rtcd/kernels.h"

namespace {

unsigned char g_first_call = 1;

void body(ryx::rtcd_detail::Ctx &ctx) {
#include "dsp/rtcd/common_core.inc"
#include "dsp/rtcd/common_dsp_sad.inc"
#include "dsp/rtcd/common_dsp_pix.inc"
#include "dsp/rtcd/common_pred.inc"
#include "dsp/rtcd/common_txfm.inc"
#include "dsp/rtcd/common_ec.inc"
#include "dsp/rtcd/common_md.inc"
#include "dsp/rtcd/common_me.inc"
#include "dsp/rtcd/common_filter.inc"
#include "dsp/rtcd/common_mask.inc"
#include "dsp/rtcd/common_conv.inc"
}

} // namespace

extern "C" void setup_common_dsp_rtcd(uint64_t flags) {
    ryx::rtcd_detail::run_setup(ryx::RTCD_COMMON, "Source/Lib/Codec/common_dsp_rtcd", g_first_call, flags, body);
}
