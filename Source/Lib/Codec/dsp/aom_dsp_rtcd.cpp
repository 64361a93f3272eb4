/* Fills the kernel pointers of the aom_dsp_rtcd set-up; one RYX_SET line per pointer. */
#include "dsp/rtcd.h"

#include "dsp/rtcd/kernels.h"

namespace {

// Internal to this file, so the common_dsp set-up's variable of the same name is a separate one.
unsigned char g_first_call = 1;

// The lists are included inside the braces, so their lines compile as part of this function, with
// ctx in scope.
void body(ryx::rtcd_detail::Ctx &ctx) {
#include "dsp/rtcd/aom_core.inc"
#include "dsp/rtcd/aom_dsp_sad.inc"
#include "dsp/rtcd/aom_dsp_pix.inc"
#include "dsp/rtcd/aom_pred.inc"
#include "dsp/rtcd/aom_txfm.inc"
#include "dsp/rtcd/aom_ec.inc"
#include "dsp/rtcd/aom_md.inc"
#include "dsp/rtcd/aom_me.inc"
#include "dsp/rtcd/aom_filter.inc"
#include "dsp/rtcd/aom_mask.inc"
#include "dsp/rtcd/aom_conv.inc"
#include "dsp/rtcd/aom_tf.inc"
}

} // namespace

extern "C" void setup_aom_dsp_rtcd(uint64_t flags) {
    ryx::rtcd_detail::run_setup(ryx::RTCD_AOM, "Source/Lib/Codec/aom_dsp_rtcd", g_first_call, flags, body);
}
