/* The instruction-set level of the kernels the pointer set-ups installed
 * (the API entry that reads the kernel-pointer table):
 * what an encode really runs, not what the processor or --asm would allow. */
#include "RyxAv1Enc.h"
#include "dsp/rtcd.h"

extern "C" RYX_API const char *ryx_av1_kernel_level(void) {
    static const char *const names[6] = {"c", "sse2", "ssse3", "sse4_1", "avx2", "avx512"};
    int                      top      = -1;
    for (int setup : {ryx::RTCD_COMMON, ryx::RTCD_AOM})
        for (const ryx::RtcdRecord &r : ryx::rtcd_records(setup))
            for (int level = 5; level >= 0; --level)
                if (r.ptr && r.variants[level] && *r.ptr == r.variants[level]) {
                    top = level > top ? level : top;
                    break;
                }
    return top < 0 ? nullptr : names[top];
}
