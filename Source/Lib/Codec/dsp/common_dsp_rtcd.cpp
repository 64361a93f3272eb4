/* Fills the kernel pointers of the common_dsp_rtcd set-up: every line of its kernel list. */
#include "dsp/rtcd.h"

#include "dsp/kernel_list.h"
#include "dsp/rtcd/kernels.h"
#include "dsp/simd_check_outputs.h"

namespace {

unsigned char g_first_call = 1;

/* The companion of ryx_cdef_filter_block, read only by its AVX2 kernel: that
 * level's 8-wide kernel or a higher one, null below. */
void set_cdef_companion(const ryx::rtcd_detail::Ctx &ctx) {
    decltype(ryx_cdef_filter_block_8wide_16bit.load()) wide = nullptr;
    if (ctx.flags & RYX_CPU_FLAGS_AVX2)
        wide = ryx_cdef_filter_block_8wide_16bit_avx2;
    if (ctx.flags & RYX_CPU_FLAGS_AVX512F)
        wide = ryx_cdef_filter_block_8wide_16bit_avx512;
    ryx::store_if_changed(ryx_cdef_filter_block_8wide_16bit, wide);
}

void body(ryx::rtcd_detail::Ctx &ctx) {
    RYX_COMMON_DSP_KERNELS(RYX_REGISTER)
    set_cdef_companion(ctx);
}

} // namespace

extern "C" void setup_common_dsp_rtcd(uint64_t flags) {
    ryx::rtcd_detail::run_setup(ryx::RTCD_COMMON, "Source/Lib/Codec/common_dsp_rtcd", g_first_call, flags, body);
}
