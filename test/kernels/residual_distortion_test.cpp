/* The SIMD residual and full-distortion kernels: the table against the
 * scalar kernels, the pointers at each level (sizes the vector paths leave
 * to the scalar kernel), and exact totals the callers rely on. */
#include <string.h>

#include <algorithm>
#include <vector>

#include "RyxAv1Enc.h"
#include "dsp/picture_copy.h"
#include "dsp/residual.h"
#include "dsp/rtcd.h"
#include "enc_settings.h"
#include "gtest/gtest.h"
#include "kernels/residual_distortion_table.h"
#include "kernels/asm_level.h"
#include "kernels/simd_suite.h"
#include "mode_decision/compound_search.h"

namespace {

// The same table goes to the three suites. Its rows carry their own level, and those marked AVX512
// are the 8-bit residual and the spatial distortion.
RYX_SIMD_SUITE(ResidualDistortion, SSE4_1, residual_distortion_table);
RYX_SIMD_SUITE(ResidualDistortion, AVX2, residual_distortion_table);
RYX_SIMD_SUITE(ResidualDistortion, AVX512, residual_distortion_table);

// The kernels expected at one level. Each pointer type is taken from the scalar kernel, so a SIMD
// kernel whose signature drifts from it stops compiling. The tests fill the fields by position, so
// a new field must be added to each initialiser in the same place.
struct LevelKernels {
    decltype(&ryx_residual_kernel8bit_c) residual8;
    decltype(&ryx_full_distortion_kernel16_bits_c) dist16;
    decltype(&ryx_full_distortion_kernel32_bits_c) dist32;
    decltype(&ryx_full_distortion_kernel_cbf_zero32_bits_c) cbf_zero32;
    decltype(&ryx_spatial_full_distortion_kernel_c) spatial;
    decltype(&ryx_residual_kernel16bit_c) residual16;
};

/* Through the pointers at one level: the level's kernels are installed, and
 * residual widths without a vector path, narrow and odd distortion areas
 * give the scalar kernel's results. */
void check_pointers_at(const char *asm_level, const LevelKernels &k) {
    // Selecting a level rewrites the global kernel pointers, so the guard has to exist before the
    // selection. It also covers the early returns of the ASSERT lines below.
    simd_test::KernelTableGuard guard;
    select_asm_level(asm_level);
    // These are ASSERTs because the comparisons further down go through the pointers and would say
    // nothing about the level if another kernel were installed. A failing ASSERT returns from this
    // function alone, which is why it must return void.
    ASSERT_TRUE(ryx_residual_kernel8bit == k.residual8);
    ASSERT_TRUE(ryx_full_distortion_kernel16_bits == k.dist16);
    ASSERT_TRUE(ryx_full_distortion_kernel32_bits == k.dist32);
    ASSERT_TRUE(ryx_full_distortion_kernel_cbf_zero32_bits == k.cbf_zero32);
    ASSERT_TRUE(ryx_spatial_full_distortion_kernel == k.spatial);
    ASSERT_TRUE(ryx_residual_kernel16bit == k.residual16);

    // Nine rows of 200 hold the tallest area (20x9) and the widest one (130x1).
    std::vector<uint8_t> a(200 * 9), b(200 * 9);
    // Odd multipliers taken modulo 256 give a repeatable fill with differences of both signs:
    // sample 0 is 11 against 200 (-189), sample 1 is 48 against 35 (13).
    for (size_t i = 0; i < a.size(); ++i) a[i] = (uint8_t)(i * 37 + 11), b[i] = (uint8_t)(i * 91 + 200);
    const struct {
        uint32_t w, h;
    } residual_sizes[] = {{12, 4}, {6, 3}, {20, 9}, {2, 1}, {100, 2}, {130, 1}};
    for (const auto &s : residual_sizes) {
        // Both outputs start from the same marker and are compared whole, so a write to the right
        // of the area or below it shows as well as a wrong residual.
        std::vector<int16_t> got(200 * 9, 0x1234), want(200 * 9, 0x1234);
        // The source stride is 200 and the prediction stride 199, so a kernel that steps both
        // planes by one stride reads the wrong rows from the second row on.
        ryx_residual_kernel8bit(a.data(), 200, b.data(), 199, got.data(), 201 - 1, s.w, s.h);
        ryx_residual_kernel8bit_c(a.data(), 200, b.data(), 199, want.data(), 201 - 1, s.w, s.h);
        EXPECT_EQ(got, want) << s.w << "x" << s.h << " at --asm " << asm_level;
        std::vector<uint16_t> a16(a.begin(), a.end()), b16(b.begin(), b.end());
        // Multiplying by 257 stretches 0..255 to 0..65535, while the prediction stays at or below
        // 1020. Many differences therefore exceed 32767 and must wrap in the int16_t output just
        // as the scalar kernel's do.
        for (size_t i = 0; i < a16.size(); ++i) a16[i] = (uint16_t)(a16[i] * 257u), b16[i] = (uint16_t)(b16[i] * 4u);
        // The markers are put back so that the 16-bit comparison cannot pass on residuals left by
        // the 8-bit run.
        std::fill(got.begin(), got.end(), 0x1234);
        std::fill(want.begin(), want.end(), 0x1234);
        ryx_residual_kernel16bit(a16.data(), 200, b16.data(), 199, got.data(), 201 - 1, s.w, s.h);
        ryx_residual_kernel16bit_c(a16.data(), 200, b16.data(), 199, want.data(), 201 - 1, s.w, s.h);
        EXPECT_EQ(got, want) << "16-bit " << s.w << "x" << s.h << " at --asm " << asm_level;
    }

    // The size is exact for the largest area: offset 3, four strides of 70 and a width of 67 end
    // at 350, the length of the buffer. A wider or taller entry in dist_sizes needs larger
    // buffers.
    std::vector<uint16_t> p(70 * 5), q(70 * 5);
    std::vector<int32_t>  x(70 * 5), y(70 * 5);
    for (size_t i = 0; i < p.size(); ++i) {
        // The 16-bit samples lie far apart. At i = 1 they are 2531 and 40503, a difference of
        // 37972, which does not fit a signed 16-bit lane.
        p[i] = (uint16_t)(i * 2654435761u >> 20), q[i] = (uint16_t)(i * 40503u);
        // The cast binds before the shift, so y is a signed 32-bit value shifted down to within
        // +-2^20, while x keeps the full 32-bit range.
        x[i] = (int32_t)(i * 2246822519u), y[i] = (int32_t)(i * 3266489917u) >> 11;
    }
    // The last two sizes have no samples, one through its width and one through its height; the
    // kernels must still agree there.
    const struct {
        uint32_t w, h;
    } dist_sizes[] = {{1, 1}, {3, 5}, {6, 2}, {13, 3}, {67, 5}, {0, 5}, {8, 0}};
    for (const auto &s : dist_sizes) {
        // The offsets (3 and 1) and the strides (70 and 69) differ between the two planes, so
        // mixing up either pair changes the sum.
        EXPECT_EQ(ryx_spatial_full_distortion_kernel(a.data(), 3, 70, b.data(), 1, 69, s.w, s.h),
                  ryx_spatial_full_distortion_kernel_c(a.data(), 3, 70, b.data(), 1, 69, s.w, s.h))
            << s.w << "x" << s.h << " at --asm " << asm_level;
        EXPECT_EQ(ryx_full_distortion_kernel16_bits(p.data(), 3, 70, q.data(), 1, 69, s.w, s.h),
                  ryx_full_distortion_kernel16_bits_c(p.data(), 3, 70, q.data(), 1, 69, s.w, s.h))
            << s.w << "x" << s.h << " at --asm " << asm_level;
        // The two pairs start from different values, so a kernel that adds to the output or leaves
        // it unwritten fails, even for an empty area.
        uint64_t got[2] = {1, 2}, want[2] = {3, 4};
        ryx_full_distortion_kernel32_bits(x.data(), 70, y.data(), 69, got, s.w, s.h);
        ryx_full_distortion_kernel32_bits_c(x.data(), 70, y.data(), 69, want, s.w, s.h);
        EXPECT_EQ(got[0], want[0]) << s.w << "x" << s.h << " at --asm " << asm_level;
        EXPECT_EQ(got[1], want[1]) << s.w << "x" << s.h << " at --asm " << asm_level;
        ryx_full_distortion_kernel_cbf_zero32_bits(x.data(), 70, got, s.w, s.h);
        ryx_full_distortion_kernel_cbf_zero32_bits_c(x.data(), 70, want, s.w, s.h);
        EXPECT_EQ(got[0], want[0]) << s.w << "x" << s.h << " at --asm " << asm_level;
        EXPECT_EQ(got[1], want[1]) << s.w << "x" << s.h << " at --asm " << asm_level;
    }
}

TEST(ResidualDistortionPointersSSE4_1, LevelKernelsInstalledAndUnservedSizesGiveTheScalarResult) {
    // The 16-bit residual expected at this level is the SSE2 kernel.
    check_pointers_at("sse4_1", {ryx_residual_kernel8bit_sse4_1, ryx_full_distortion_kernel16_bits_sse4_1,
                                 ryx_full_distortion_kernel32_bits_sse4_1,
                                 ryx_full_distortion_kernel_cbf_zero32_bits_sse4_1,
                                 ryx_spatial_full_distortion_kernel_sse4_1, ryx_residual_kernel16bit_sse2});
}

TEST(ResidualDistortionPointersAVX2, LevelKernelsInstalledAndUnservedSizesGiveTheScalarResult) {
    check_pointers_at("avx2", {ryx_residual_kernel8bit_avx2, ryx_full_distortion_kernel16_bits_avx2,
                               ryx_full_distortion_kernel32_bits_avx2, ryx_full_distortion_kernel_cbf_zero32_bits_avx2,
                               ryx_spatial_full_distortion_kernel_avx2, ryx_residual_kernel16bit_avx2});
}

TEST(ResidualDistortionPointersAVX512, LevelKernelsInstalledAndUnservedSizesGiveTheScalarResult) {
    // Just the 8-bit residual and the spatial distortion change at this level; the other four
    // pointers must still hold the AVX2 kernels.
    check_pointers_at("avx512", {ryx_residual_kernel8bit_avx512, ryx_full_distortion_kernel16_bits_avx2,
                                 ryx_full_distortion_kernel32_bits_avx2, ryx_full_distortion_kernel_cbf_zero32_bits_avx2,
                                 ryx_spatial_full_distortion_kernel_avx512, ryx_residual_kernel16bit_avx2});
}

/* The block SSE: installed from AVX2 up (the scalar kernel below), a plane
 * of extremes exactly, and areas without samples give 0. */
TEST(BlockSseAVX2, InstalledFromAvx2AndExactOnPlanesOfExtremes) {
    {
        // The inner scope ends the guard before the sums below, which call the kernels directly
        // and do not need the table.
        simd_test::KernelTableGuard guard;
        UdRyxAv1EncConfiguration    c;
        memset(&c, 0, sizeof(c));
        ASSERT_EQ(UD_ErrorNone, set_default_configuration(&c));
        for (const char *lvl : {"sse4_1", "avx2"}) {
            // The level passes through the encoder's own parameter parser, and the resulting CPU
            // flags then drive the table setup, so the configuration must hold its defaults first.
            ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_parse_parameter(&c, "asm", lvl));
            setup_aom_dsp_rtcd(c.use_cpu_flags);
            const bool avx2 = !strcmp(lvl, "avx2");
            EXPECT_TRUE(ryx_aom_sse == (avx2 ? ryx_aom_sse_avx2 : ryx_aom_sse_c)) << lvl;
            EXPECT_TRUE(ryx_aom_highbd_sse == (avx2 ? ryx_aom_highbd_sse_avx2 : ryx_aom_highbd_sse_c)) << lvl;
        }
    }
    // At 8 bits the sum is 65025 x 294912 = 19176652800, well past 2^32.
    const int32_t         w = 144, h = 2048;
    std::vector<uint8_t>  a8(w * h, 0), b8(w * h, 255);
    std::vector<uint16_t> a16(w * h, 0), b16(w * h, 65535);
    for (auto k : {ryx_aom_sse_c, ryx_aom_sse_avx2}) {
        // The ll suffix makes the whole product 64-bit, as it is evaluated from the left.
        EXPECT_EQ(k(a8.data(), w, b8.data(), w, w, h), 65025ll * w * h);
        EXPECT_EQ(k(a8.data(), w, b8.data(), w, 0, h), 0);
        // The height is signed: -1 must count as no rows, not as a huge unsigned count.
        EXPECT_EQ(k(a8.data(), w, b8.data(), w, w, -1), 0);
    }
    for (auto k : {ryx_aom_highbd_sse_c, ryx_aom_highbd_sse_avx2}) {
        EXPECT_EQ(k(a16.data(), w, b16.data(), w, w, h), 65535ll * 65535ll * w * h);
        // A negative stride walks the rows upwards.
        EXPECT_EQ(k(a16.data() + w * 3, -w, b16.data() + w * 3, -w, 20, 4), 65535ll * 65535ll * 80);
    }
}

/* Totals worked out by hand, on every kernel of a level and the scalar one:
 * whole planes of extreme samples (sums far past 2^32), and the extreme
 * coefficients. */
void check_exact_totals(const LevelKernels &k) {
    // A 1920x1088 plane at 12 bits of 4095 against 0, and 16-bit 65535
    // against 0 (differences the pair multiply cannot square).
    const uint32_t        w = 1920, h = 1088;
    std::vector<uint16_t> hi(w * h, 4095), zero(w * h, 0), top(w * h, 65535);
    EXPECT_EQ(k.dist16(hi.data(), 0, w, zero.data(), 0, w, w, h), 4095ull * 4095ull * w * h);
    // The larger samples are now in the second plane, so the differences are negative before
    // squaring.
    EXPECT_EQ(k.dist16(zero.data(), 0, w, top.data(), 0, w, w, h), 65535ull * 65535ull * w * h);
    // The reconstruction's offset may be negative.
    EXPECT_EQ(k.dist16(hi.data(), 0, w, zero.data() + w, -(int32_t)w, w, 100, 3), 4095ull * 4095ull * 300);

    // 8-bit planes of 0 against 255: 144 x 2048 (a 32-bit lane total would
    // wrap over such a plane), 1920 x 1088, and rows wider than 16384.
    {
        const struct {
            uint32_t w, h;
        } planes[] = {{144, 2048}, {1920, 1088}, {20000, 3}, {4, 9000}};
        for (const auto &pl : planes) {
            std::vector<uint8_t> black(pl.w * pl.h, 0), white(pl.w * pl.h, 255);
            EXPECT_EQ(k.spatial(black.data(), 0, pl.w, white.data(), 0, pl.w, pl.w, pl.h), 65025ull * pl.w * pl.h)
                << pl.w << "x" << pl.h;
        }
        std::vector<uint8_t> black(144 * 5, 0), white(144 * 5, 255);
        EXPECT_EQ(k.spatial(white.data(), 144, 144, black.data() + 144, -144, 144, 100, 3), 65025ull * 300);
    }

    // -2^20 against 2^20: (2^21)^2 = 2^42 each; INT32_MIN against INT32_MAX:
    // (2^32 - 1)^2, and 48 of them wrap modulo 2^64 as the sum does.
    const struct {
        int32_t  a, b;
        uint64_t d, e;
    } coeffs[] = {
        {-(1 << 20), 1 << 20, 1ull << 42, 1ull << 40},
        {INT32_MIN, INT32_MAX, 0xFFFFFFFE00000001ull, 1ull << 62},
        {7, 7, 0, 49},
    };
    for (const auto &c : coeffs) {
        std::vector<int32_t> a(8 * 6, c.a), b(8 * 6, c.b);
        uint64_t             pair[2] = {0, 0};
        k.dist32(a.data(), 8, b.data(), 8, pair, 8, 6);
        EXPECT_EQ(pair[0], c.d * 48) << c.a << " against " << c.b;
        // The expected product wraps too: for INT32_MIN, 2^62 x 48 is 12 x 2^64, so this total is
        // 0.
        EXPECT_EQ(pair[1], c.e * 48) << c.a;
        // Without a reconstruction the error is the coefficient energy itself, so both elements
        // must hold it; for the 7s that is 49 x 48 = 2352.
        k.cbf_zero32(a.data(), 8, pair, 8, 6);
        EXPECT_EQ(pair[0], c.e * 48) << c.a;
        EXPECT_EQ(pair[1], c.e * 48) << c.a;
    }

    // Residuals span -255 to 255 at every block width; 16-bit ones wrap
    // (65535 against 0 is -1, 0 against 65535 is 1), 12-bit ones span
    // -4095 to 4095.
    for (uint32_t bw : {4u, 8u, 16u, 32u, 64u, 128u}) {
        std::vector<uint8_t> s(bw * 2), p(bw * 2);
        for (uint32_t i = 0; i < bw * 2; ++i) s[i] = i % 2 ? 255 : 0, p[i] = i % 2 ? 0 : 255;
        std::vector<int16_t> r(bw * 2);
        // The strides equal the width, so the rows are packed and one index covers the whole
        // output.
        k.residual8(s.data(), bw, p.data(), bw, r.data(), bw, bw, 2);
        for (uint32_t i = 0; i < bw * 2; ++i) ASSERT_EQ(r[i], i % 2 ? 255 : -255) << bw << " at " << i;
        for (uint16_t top : {(uint16_t)65535, (uint16_t)4095}) {
            // Three rows rather than two, so a loop that takes rows in pairs has one left over.
            std::vector<uint16_t> s16(bw * 3), p16(bw * 3);
            for (uint32_t i = 0; i < bw * 3; ++i) s16[i] = i % 2 ? top : 0, p16[i] = i % 2 ? 0 : top;
            std::vector<int16_t> r16(bw * 3);
            k.residual16(s16.data(), bw, p16.data(), bw, r16.data(), bw, bw, 3);
            // Negating top promotes it to int first, so -65535 is formed exactly and the cast then
            // turns it into 1.
            for (uint32_t i = 0; i < bw * 3; ++i)
                ASSERT_EQ(r16[i], (int16_t)(i % 2 ? top : -top)) << bw << " at " << i << " of " << top;
        }
    }
}

// The other comparisons take the scalar kernels as the truth, so these are held to the hand-worked
// totals as well.
TEST(ResidualDistortionTotals, ScalarKernels) {
    check_exact_totals({ryx_residual_kernel8bit_c, ryx_full_distortion_kernel16_bits_c,
                        ryx_full_distortion_kernel32_bits_c, ryx_full_distortion_kernel_cbf_zero32_bits_c,
                        ryx_spatial_full_distortion_kernel_c, ryx_residual_kernel16bit_c});
}
TEST(ResidualDistortionTotalsSSE4_1, Sse41Kernels) {
    check_exact_totals({ryx_residual_kernel8bit_sse4_1, ryx_full_distortion_kernel16_bits_sse4_1,
                        ryx_full_distortion_kernel32_bits_sse4_1, ryx_full_distortion_kernel_cbf_zero32_bits_sse4_1,
                        ryx_spatial_full_distortion_kernel_sse4_1, ryx_residual_kernel16bit_sse2});
}
TEST(ResidualDistortionTotalsAVX2, Avx2Kernels) {
    check_exact_totals({ryx_residual_kernel8bit_avx2, ryx_full_distortion_kernel16_bits_avx2,
                        ryx_full_distortion_kernel32_bits_avx2, ryx_full_distortion_kernel_cbf_zero32_bits_avx2,
                        ryx_spatial_full_distortion_kernel_avx2, ryx_residual_kernel16bit_avx2});
}

// The kernels are called directly, not through the pointers, and the four without an AVX-512 form
// repeat the AVX2 ones.
TEST(ResidualDistortionTotalsAVX512, Avx512Kernels) {
    check_exact_totals({ryx_residual_kernel8bit_avx512, ryx_full_distortion_kernel16_bits_avx2,
                        ryx_full_distortion_kernel32_bits_avx2, ryx_full_distortion_kernel_cbf_zero32_bits_avx2,
                        ryx_spatial_full_distortion_kernel_avx512, ryx_residual_kernel16bit_avx2});
}

} // namespace
