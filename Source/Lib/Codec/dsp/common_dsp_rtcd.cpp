/* Fills the kernel pointers of the common_dsp_rtcd set-up: every line of its kernel list. */
#include "dsp/rtcd.h"

#include "dsp/kernel_list.h"
#include "dsp/rtcd/kernels.h"
#include "dsp/simd_check_outputs.h"

namespace {

unsigned char g_first_call = 1;

void body(ryx::rtcd_detail::Ctx &ctx) { RYX_COMMON_DSP_KERNELS(RYX_REGISTER) }

} // namespace

extern "C" void setup_common_dsp_rtcd(uint64_t flags) {
    ryx::rtcd_detail::run_setup(ryx::RTCD_COMMON, "Source/Lib/Codec/common_dsp_rtcd", g_first_call, flags, body);
}
