/* Fills the kernel tables as an encoder started with `--asm <level>` would
 * (both set-ups); pair with a simd_test::KernelTableGuard. */
#ifndef RYX_TEST_ASM_LEVEL_H
#define RYX_TEST_ASM_LEVEL_H

#include <string.h>

#include "RyxAv1Enc.h"
#include "dsp/rtcd.h"
#include "enc_settings.h"
#include "gtest/gtest.h"

inline void select_asm_level(const char *asm_level) {
    UdRyxAv1EncConfiguration c;
    memset(&c, 0, sizeof(c));
    ASSERT_EQ(UD_ErrorNone, set_default_configuration(&c));
    ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_parse_parameter(&c, "asm", asm_level));
    setup_common_dsp_rtcd(c.use_cpu_flags);
    setup_aom_dsp_rtcd(c.use_cpu_flags);
}

#endif
