/*
 * The gradient histogram: the harness rows, and the AVX2 kernel against the
 * scalar kernel on every block size, the bins adding up over 100 random
 * blocks.
 */
#include <stdint.h>
#include <string.h>

#include <tuple>
#include <vector>

#include "common/definitions.h"
#include "gtest/gtest.h"
#include "kernels/gradient_hist_table.h"
#include "kernels/simd_suite.h"
#include "mode_decision/mode_decision.h"
#include "support/test_buffer_utils.h"

namespace {

RYX_SIMD_SUITE(GradientHist, AVX2, gradient_hist_table);

using GradientHistFunc = void (*)(const uint8_t *src, int32_t src_stride, int32_t rows, int32_t cols,
                                  uint64_t *hist);

class GetGRadientHistTest : public ::testing::TestWithParam<std::tuple<BlockSize, GradientHistFunc>> {
  protected:
    void SetUp() override {
        if (!simd_test::cpu_has_level(simd_test::Level::AVX2))
            GTEST_SKIP() << "the processor lacks AVX2";
    }
    void TearDown() override {}

    RYXRandom rnd_{0, 255};
};

TEST_P(GetGRadientHistTest, MatchTest) {
    const BlockSize        bsize = std::get<0>(GetParam());
    const GradientHistFunc tst   = std::get<1>(GetParam());
    const int              w = Block_Width[bsize], h = Block_Height[bsize];
    uint64_t               out_ref[8] = {}, out_tst[8] = {};
    // The block fills the buffer's start; the rest stays 0.
    std::vector<uint8_t> src(128 * 128);
    for (int it = 0; it < 100; ++it) {
        std::fill(src.begin(), src.end(), 0);
        for (int i = 0; i < w * h; ++i) src[i] = (uint8_t)rnd_.random();
        ryx_av1_get_gradient_hist_c(src.data(), w, h, w, out_ref);
        tst(src.data(), w, h, w, out_tst);
        ASSERT_EQ(0, memcmp(out_ref, out_tst, sizeof(out_ref))) << "iteration " << it;
    }
}

INSTANTIATE_TEST_SUITE_P(GET_GRADIENT_HIST_AVX2, GetGRadientHistTest,
                         ::testing::Combine(::testing::Range(BLOCK_4X4, BLOCK_SIZES_ALL),
                                            ::testing::Values(ryx_av1_get_gradient_hist_avx2)));

// Worked values: each pattern's bin totals over a block of one size.
struct HistCase {
    const char *what;
    int         w, h;
    uint8_t (*sample)(int x, int y);
    uint64_t expect[8];
};

class GradientHistValuesAVX2 : public ::testing::TestWithParam<HistCase> {};

TEST_P(GradientHistValuesAVX2, AddsExpectedBins) {
    if (!simd_test::cpu_has_level(simd_test::Level::AVX2))
        GTEST_SKIP() << "the processor lacks AVX2";
    const HistCase      &c = GetParam();
    std::vector<uint8_t> src(c.w * c.h);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) src[y * c.w + x] = c.sample(x, y);
    for (GradientHistFunc f : {ryx_av1_get_gradient_hist_c, ryx_av1_get_gradient_hist_avx2}) {
        // Added to what the bins hold.
        uint64_t hist[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        f(src.data(), c.w, c.h, c.w, hist);
        for (int b = 0; b < 8; ++b) EXPECT_EQ(hist[b], c.expect[b] + b + 1) << c.what << " bin " << b;
    }
}

// (x, y) patterns: counted samples are (w - 1) x (h - 1).
const HistCase kHistCases[] = {
    {"flat", 16, 16, [](int, int) -> uint8_t { return 77; }, {0, 0, 0, 0, 0, 0, 0, 0}},
    {"horizontal ramp 4x4", 4, 4, [](int x, int) -> uint8_t { return (uint8_t)x; }, {0, 0, 9, 0, 0, 0, 0, 0}},
    {"horizontal ramp 8x8", 8, 8, [](int x, int) -> uint8_t { return (uint8_t)(x + 10); }, {0, 0, 49, 0, 0, 0, 0, 0}},
    {"vertical ramp 16x16", 16, 16, [](int, int y) -> uint8_t { return (uint8_t)y; }, {0, 0, 0, 0, 0, 0, 225, 0}},
    {"dx = dy = 5", 24, 3, [](int x, int y) -> uint8_t { return (uint8_t)(5 * (x + y)); }, {46 * 50, 0, 0, 0, 0, 0, 0, 0}},
    {"dx = -5, dy = 5", 8, 4, [](int x, int y) -> uint8_t { return (uint8_t)(100 - 5 * x + 5 * y); },
     {0, 0, 0, 0, 21 * 50, 0, 0, 0}},
    {"dx = 1, dy = 2", 32, 2, [](int x, int y) -> uint8_t { return (uint8_t)(x + 2 * y); }, {0, 0, 0, 0, 0, 0, 0, 31 * 5}},
    // Columns alternate 0 / 254 and rows step by 1: |dx| = 254, dy = 1,
    // the quotient far past the table, bin 2 for either sign.
    {"dx = +-254, dy = 1", 16, 2, [](int x, int y) -> uint8_t { return (uint8_t)((x & 1) ? 254 + y : y); },
     {0, 0, 15 * 64517, 0, 0, 0, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(, GradientHistValuesAVX2, ::testing::ValuesIn(kHistCases),
                         [](const ::testing::TestParamInfo<HistCase> &i) { return std::to_string(i.index); });

} // namespace
