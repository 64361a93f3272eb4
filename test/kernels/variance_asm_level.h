/* Fills the kernel pointers as an encoder given --asm LEVEL would. */
#ifndef RYX_TEST_VARIANCE_ASM_LEVEL_H
#define RYX_TEST_VARIANCE_ASM_LEVEL_H

#include <string.h>

#include "RyxAv1Enc.h"
#include "dsp/rtcd.h"
#include "enc_settings.h"
#include "gtest/gtest.h"

namespace variance_test {

/* The levels the variance families are checked at through their pointers. */
inline const char *const kAsmLevels[] = {"c", "sse2", "ssse3", "sse4_1", "avx2", "max"};

inline void select_asm_level(const char *level) {
    UdRyxAv1EncConfiguration c;
    memset(&c, 0, sizeof(c));
    ASSERT_EQ(UD_ErrorNone, set_default_configuration(&c));
    ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_parse_parameter(&c, "asm", level));
    setup_common_dsp_rtcd(c.use_cpu_flags);
    setup_aom_dsp_rtcd(c.use_cpu_flags);
}

} // namespace variance_test

#endif
