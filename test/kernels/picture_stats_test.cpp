/* SIMD picture averages and 8x8 block statistics: the table against the
 * scalar kernels, and the pointers at SSE2. */
#include <string.h>

#include <vector>

#include "RyxAv1Enc.h"
#include "dsp/picture_copy.h"
#include "dsp/rtcd.h"
#include "enc_settings.h"
#include "gtest/gtest.h"
#include "kernels/picture_stats_table.h"
#include "kernels/asm_level.h"
#include "kernels/simd_suite.h"
#include "lookahead/picture_analysis.h"
#include "mode_decision/md_ssim.h"

namespace {

RYX_SIMD_SUITE(PictureStats, SSE2, picture_stats_table);
RYX_SIMD_SUITE(PictureStats, AVX2, picture_stats_table);

/* Installed at SSE2; 6- and 18-wide averages and odd heights through the
 * pointers give the scalar result. */
TEST(PictureStatsPointersSSE2, InstalledAndAnyAreaGivesTheScalarResult) {
    // The guard comes before select_asm_level because the test rewrites the global kernel pointers
    // from here on.
    simd_test::KernelTableGuard guard;
    select_asm_level("sse2");
    ASSERT_TRUE(ryx_compute_mean_8x8 == ryx_compute_mean_8x8_sse2);
    ASSERT_TRUE(ryx_compute_mean_square_values_8x8 == ryx_compute_mean_square_values_8x8_sse2);
    ASSERT_TRUE(ryx_compute_sub_mean_8x8 == ryx_compute_sub_mean_8x8_sse2);
    ASSERT_TRUE(ryx_compute_interm_var_four8x8 == ryx_compute_interm_var_four8x8_sse2);
    ASSERT_TRUE(ryx_picture_average_kernel == ryx_picture_average_kernel_sse2);
    ASSERT_TRUE(ryx_picture_average_kernel1_line == ryx_picture_average_kernel1_line_sse2);

    // Nine rows at a stride of 40 hold the largest area, 13x9. The strides below are 40, 39 and
    // 38, so a kernel that mixes them up reads or writes the wrong rows.
    std::vector<uint8_t> a(40 * 9), b(40 * 9);
    for (size_t i = 0; i < a.size(); ++i) a[i] = (uint8_t)(i * 37 + 11), b[i] = (uint8_t)(i * 91 + 200);
    const struct {
        uint32_t w, h;
    } areas[] = {{6, 4}, {18, 3}, {4, 5}, {8, 7}, {13, 9}};
    for (const auto &s : areas) {
        // Both buffers start with the same fill and are compared whole, so a write past the width
        // or into the gap between rows shows as a difference too.
        std::vector<uint8_t> got(40 * 9, 0x5A), want(40 * 9, 0x5A);
        ryx_picture_average_kernel(a.data(), 40, b.data(), 39, got.data(), 38, s.w, s.h);
        ryx_picture_average_kernel_c(a.data(), 40, b.data(), 39, want.data(), 38, s.w, s.h);
        EXPECT_EQ(got, want) << s.w << "x" << s.h;
        std::vector<uint8_t> got1(40, 0x5A), want1(40, 0x5A);
        // One more than the area width gives the line kernel lengths 7, 19, 5, 9 and 14, which
        // leave tails after the wide steps.
        ryx_picture_average_kernel1_line(a.data(), b.data(), got1.data(), s.w + 1);
        ryx_picture_average_kernel1_line_c(a.data(), b.data(), want1.data(), s.w + 1);
        EXPECT_EQ(got1, want1) << s.w + 1;
    }
    // 0 and 255 average up to 128; all 255 gives the largest statistics.
    std::vector<uint8_t> white(32 * 8, 255);
    // Stays unset through the zero-length call and is read after the one-sample call has written
    // it. The average rounds up: (0 + 255 + 1) >> 1 = 128, where truncation would give 127.
    uint8_t              mid;
    ryx_picture_average_kernel1_line(a.data(), white.data(), &mid, 0);
    const uint8_t zero = 0;
    ryx_picture_average_kernel1_line(&zero, white.data(), &mid, 1);
    EXPECT_EQ(mid, 128);
    // The mean carries 8 fractional bits, so 255 becomes 65280. The mean square carries 16, and
    // 65025 << 16 = 4261478400 is past the signed 32-bit range.
    EXPECT_EQ(ryx_compute_mean_8x8(white.data(), 32, 8, 8), 255u << 8);
    EXPECT_EQ(ryx_compute_mean_square_values_8x8(white.data(), 32, 8, 8), 65025ull << 16);
    uint64_t m[4], q[4];
    // The 32 x 8 white area is four 8x8 blocks side by side, one result per block. The expected
    // sums count 32 samples of a block: 255 * 32 << 3 = 65280, the same scale as the full 8x8 mean
    // above.
    ryx_compute_interm_var_four8x8(white.data(), 32, m, q);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m[i], 255u * 32 << 3);
        EXPECT_EQ(q[i], 65025ull * 32 << 11);
    }
}

} // namespace

namespace {

/* Installed from AVX2; identical windows give 1 and 0 against the largest
 * sample a value below it, at 8 and 10 bits, as the scalar kernels do. */
TEST(PictureStatsSsimAVX2, InstalledAndExtremeWindows) {
    {
        // The inner scope ends the guard before the value checks, which name their kernels
        // directly and do not use the pointers.
        simd_test::KernelTableGuard guard;
        // At sse4_1 the pointers must still hold the scalar kernels; the AVX2 ones appear one step
        // later.
        for (const char *lvl : {"sse4_1", "avx2"}) {
            select_asm_level(lvl);
            const bool avx2 = !strcmp(lvl, "avx2");
            EXPECT_TRUE(ryx_ssim_4x4 == (avx2 ? ryx_ssim_4x4_avx2 : ryx_ssim_4x4_c)) << lvl;
            EXPECT_TRUE(ryx_ssim_8x8 == (avx2 ? ryx_ssim_8x8_avx2 : ryx_ssim_8x8_c)) << lvl;
            EXPECT_TRUE(ryx_ssim_4x4_hbd == (avx2 ? ryx_ssim_4x4_hbd_avx2 : ryx_ssim_4x4_hbd_c)) << lvl;
            EXPECT_TRUE(ryx_ssim_8x8_hbd == (avx2 ? ryx_ssim_8x8_hbd_avx2 : ryx_ssim_8x8_hbd_c)) << lvl;
        }
    }
    // A stride of 9 for 8 samples keeps successive rows off a common alignment; the last row ends
    // at 7 * 9 + 8 = 71 of 72 samples.
    std::vector<uint8_t>  a(8 * 9, 255), z(8 * 9, 0);
    std::vector<uint16_t> a16(8 * 9, 1023), z16(8 * 9, 0);
    // The doubles are compared exactly, without a tolerance.
    EXPECT_EQ(ryx_ssim_8x8_avx2(a.data(), 9, a.data(), 9), 1.0);
    EXPECT_EQ(ryx_ssim_4x4_hbd_avx2(a16.data(), 9, a16.data(), 9), 1.0);
    EXPECT_EQ(ryx_ssim_8x8_avx2(a.data(), 9, z.data(), 9), ryx_ssim_8x8_c(a.data(), 9, z.data(), 9));
    EXPECT_EQ(ryx_ssim_4x4_avx2(a.data(), 9, z.data(), 9), ryx_ssim_4x4_c(a.data(), 9, z.data(), 9));
    EXPECT_EQ(ryx_ssim_8x8_hbd_avx2(a16.data(), 9, z16.data(), 9), ryx_ssim_8x8_hbd_c(a16.data(), 9, z16.data(), 9));
    EXPECT_EQ(ryx_ssim_4x4_hbd_avx2(z16.data(), 9, a16.data(), 9), ryx_ssim_4x4_hbd_c(z16.data(), 9, a16.data(), 9));
}

} // namespace
