/*
 * Runs the pixel utility table as an SSE2 suite and adds checks that a comparison with the scalar
 * kernels cannot give. One test follows an asm level string through the configuration parser and
 * the two table fills to the global kernel pointers, then looks at what they hold. The others call
 * the scalar and SSE2 kernels directly against values worked out by hand, so a mistake common to
 * both shows up. Only the first changes global state, and it holds a guard for that.
 */
#include <string.h>

#include "RyxAv1Enc.h"
#include "base/mem_utils.h"
#include "dsp/pack_unpack.h"
#include "dsp/residual.h"
#include "dsp/rtcd.h"
#include "enc_settings.h"
#include "gtest/gtest.h"
#include "kernels/pixel_utils_table.h"
#include "kernels/simd_suite.h"
#include "mode_decision/mode_decision.h"
#include "transform/hadamard.h"

namespace {

RYX_SIMD_SUITE(PixelUtils, SSE2, pixel_utils_table);

/* The encoder's instruction-set level, as --asm gives it, through the table
 * fill: the SSE2 variants from sse2 up, the scalar kernels below. */
TEST(PixelUtilsSelectionSSE2, AsmLevelFromSse2UpSelectsTheVariants) {
    simd_test::KernelTableGuard guard;
    // The slot is the address of the global pointer, not its value, so it can be read again after
    // each fill. The casts to void * let kernels with different signatures share one array.
    struct Pointer {
        const char *name;
        void       *slot, *c, *sse2;
    };
    const Pointer pointers[] = {
        {"ryx_memcpy", &ryx_memcpy, (void *)ryx_memcpy_c, (void *)ryx_memcpy_sse2},
        {"ryx_initialize_buffer_32bits", &ryx_initialize_buffer_32bits, (void *)ryx_initialize_buffer_32bits_c,
         (void *)ryx_initialize_buffer_32bits_sse2},
        {"ryx_pack2d_16_bit_src_mul4", &ryx_pack2d_16_bit_src_mul4, (void *)ryx_pack2d_16_bit_src_mul4_c,
         (void *)ryx_enc_msb_pack2d_sse2_intrin},
        {"ryx_aom_un_pack2d_16_bit_src_mul4", &ryx_aom_un_pack2d_16_bit_src_mul4,
         (void *)ryx_aom_un_pack2d_16_bit_src_mul4_c, (void *)ryx_enc_msb_un_pack2d_sse2_intrin},
        {"ryx_unpack_avg", &ryx_unpack_avg, (void *)ryx_unpack_avg_c, (void *)ryx_unpack_avg_sse2},
        {"ryx_residual_kernel16bit", &ryx_residual_kernel16bit, (void *)ryx_residual_kernel16bit_c,
         (void *)ryx_residual_kernel16bit_sse2},
        {"ryx_aom_hadamard_8x8", &ryx_aom_hadamard_8x8, (void *)ryx_aom_hadamard_8x8_c,
         (void *)ryx_aom_hadamard_8x8_sse2},
    };
    const struct {
        const char *asm_level;
        bool        sse2;
    } levels[] = {{"c", false}, {"mmx", false}, {"sse", false}, {"sse2", true}, {"ssse3", true}, {"max", true}};
    for (const auto &l : levels) {
        UdRyxAv1EncConfiguration c;
        // The configuration is rebuilt for each level, so nothing set by the previous string
        // carries over.
        memset(&c, 0, sizeof(c));
        ASSERT_EQ(UD_ErrorNone, set_default_configuration(&c));
        ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_parse_parameter(&c, "asm", l.asm_level));
        // Both fills run before any pointer is read, so the checks see this level's choice rather
        // than the last one's.
        setup_common_dsp_rtcd(c.use_cpu_flags);
        setup_aom_dsp_rtcd(c.use_cpu_flags);
        for (const auto &p : pointers) {
            // Above SSE2 a later level's variant may take over.
            const void *held = *static_cast<void *const *>(p.slot);
            if (!l.sse2)
                EXPECT_EQ(held, p.c) << p.name << " at --asm " << l.asm_level;
            else if (!strcmp(l.asm_level, "sse2"))
                EXPECT_EQ(held, p.sse2) << p.name << " at --asm " << l.asm_level;
            else
                EXPECT_NE(held, p.c) << p.name << " at --asm " << l.asm_level;
        }
    }
}

/* Values the kernels' callers rely on, checked on both kernels. */
TEST(PixelUtilsValuesSSE2, HadamardOfRowConstantBlocksIsInTheFirstColumn) {
    // Eight rows at a stride of 10; the two columns past the block repeat the row's value.
    int16_t block[8 * 10];
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 10; ++c) block[r * 10 + c] = (int16_t)(r * 7 - 20);
    for (auto kernel : {ryx_aom_hadamard_8x8_c, ryx_aom_hadamard_8x8_sse2}) {
        int32_t coeff[64];
        kernel(block, 10, coeff);
        // Each row constant: only horizontal frequency 0, at 8 i.
        for (int i = 0; i < 64; ++i)
            if (i % 8)
                EXPECT_EQ(coeff[i], 0) << i;
        // The first coefficient is the unscaled sum of the 64 samples: the row values -20 to 29
        // add up to 36, times 8 columns is 288.
        int64_t dc = 0;
        for (int r = 0; r < 8; ++r) dc += 8 * (r * 7 - 20);
        EXPECT_EQ(coeff[0], dc);
    }
}

TEST(PixelUtilsValuesSSE2, JoinSplitAndAverageOfExtremeSamples) {
    for (auto join : {ryx_pack2d_16_bit_src_mul4_c, ryx_enc_msb_pack2d_sse2_intrin}) {
        const uint8_t msb[8] = {255, 255, 0, 1, 255, 255, 0, 1}, lsb[8] = {0xC0, 0x3F, 0x40, 0xFF,
                                                                          0xC0, 0x3F, 0x40, 0xFF};
        uint16_t      out[8];
        join(msb, 4, lsb, out, 4, 4, 4, 2);
        // Each sample is msb * 4 plus the top two bits of lsb: 255 with 0xC0 gives 1023, 255 with
        // 0x3F gives 1020 because the low six bits are dropped, and 1 with 0xFF gives 7.
        const uint16_t want[8] = {1023, 1020, 1, 7, 1023, 1020, 1, 7};
        EXPECT_EQ(0, memcmp(out, want, sizeof(out)));
    }
    for (auto split : {ryx_aom_un_pack2d_16_bit_src_mul4_c, ryx_enc_msb_un_pack2d_sse2_intrin}) {
        const uint16_t in[4] = {1023, 0x1234, 2, 513};
        uint8_t        m[4], l[4];
        split(in, 4, m, l, 4, 4, 4, 1);
        // The upper plane keeps the low eight bits of the sample shifted right by 2, without
        // saturating: 0x1234 gives 0x48D, stored as 0x8D. The two lowest bits move to the top of
        // the other plane, so 513 splits into 128 and 0x40.
        const uint8_t wm[4] = {255, 0x8D, 0, 128}, wl[4] = {0xC0, 0x00, 0x80, 0x40};
        EXPECT_EQ(0, memcmp(m, wm, 4));
        EXPECT_EQ(0, memcmp(l, wl, 4));
    }
    for (auto avg : {ryx_unpack_avg_c, ryx_unpack_avg_sse2}) {
        // Width 12 is written too.
        uint16_t a[12], b[12];
        // Samples lose their low two bits before the rounded average. 4 and 8 become 1 and 2,
        // giving (1 + 2 + 1) >> 1 = 2; averaging first would give 6 >> 2 = 1. 1023 and 0 become
        // 255 and 0, giving 128.
        for (int i = 0; i < 12; ++i) a[i] = i % 2 ? 4 : 1023, b[i] = i % 2 ? 8 : 0;
        uint8_t d[12];
        // The fill, 170, equals neither expected value, so a sample left unwritten fails.
        memset(d, 0xAA, sizeof(d));
        avg(a, 12, b, 12, d, 12, 12, 1);
        for (int i = 0; i < 12; ++i) EXPECT_EQ(d[i], i % 2 ? 2 : 128) << i;
    }
}

} // namespace
