/* SIMD sums of squares, wedge sums, 16-bit subtraction, block error and
 * cumulative level: the table against the scalar kernels, the pointers at
 * each level, and values worked out by hand. */
#include <string.h>

#include <vector>

#include "RyxAv1Enc.h"
#include "dsp/rtcd.h"
#include "dsp/sum_squares.h"
#include "enc_settings.h"
#include "gtest/gtest.h"
#include "kernels/asm_level.h"
#include "kernels/simd_suite.h"
#include "kernels/sum_squares_table.h"
#include "mode_decision/compound_search.h"
#include "support/test_buffer_utils.h"
#include "mode_decision/full_loop.h"
#include "transform/quantize.h"

namespace {

// Checks the kernels in three ways. The two suites here run the rows of the shared table. The
// pointer tests call select_asm_level first and then look at, or call through, the global function
// pointers, so their result depends on that order. The totals tests name the scalar and SIMD
// kernels directly and hold both to the same literal values, which catches an error the two share.
// The parameterised tests at the end compare one kernel with a plain loop.
RYX_SIMD_SUITE(SumSquares, SSE2, sum_squares_table);
RYX_SIMD_SUITE(SumSquares, AVX2, sum_squares_table);

/* The SSE2 kernels from SSE2 up; shapes that are no block size and a count
 * of 0 through the pointers give the scalar results. */
TEST(SumSquaresPointersSSE2, InstalledAndUnservedShapesGiveTheScalarResult) {
    simd_test::KernelTableGuard guard;
    select_asm_level("sse2");
    // These are assertions, not expectations, because the calls below go through the same
    // pointers: with another kernel installed, the comparison would say nothing about the SSE2
    // one.
    ASSERT_TRUE(ryx_aom_highbd_subtract_block == ryx_aom_highbd_subtract_block_sse2);
    ASSERT_TRUE(ryx_aom_sum_squares_i16 == ryx_aom_sum_squares_i16_sse2);
    ASSERT_TRUE(ryx_av1_wedge_sse_from_residuals == ryx_av1_wedge_sse_from_residuals_sse2);
    ASSERT_TRUE(ryx_av1_wedge_sign_from_residuals == ryx_av1_wedge_sign_from_residuals_sse2);

    std::vector<uint16_t> src(40 * 20), pred(40 * 20);
    for (size_t i = 0; i < src.size(); ++i) src[i] = (uint16_t)(i * 2654435761u >> 22), pred[i] = (uint16_t)(i * 97 % 1024);
    const struct {
        // Rows come first here, while the failure message prints columns first. With 0 rows or 0
        // columns nothing may be written.
        int32_t rows, cols;
    } shapes[] = {{6, 20}, {4, 12}, {3, 4}, {16, 128 / 8}, {5, 3}, {0, 8}, {8, 0}};
    for (const auto &s : shapes) {
        // The whole buffers are compared, so a store between rows or past the block shows up
        // against the 0x1234 fill. The strides 39, 40 and 38 all differ, so mixing up two of them
        // changes the result.
        std::vector<int16_t> got(40 * 20, 0x1234), want(40 * 20, 0x1234);
        ryx_aom_highbd_subtract_block(s.rows, s.cols, got.data(), 39, src.data(), 40, pred.data(), 38);
        ryx_aom_highbd_subtract_block_c(s.rows, s.cols, want.data(), 39, src.data(), 40, pred.data(), 38);
        EXPECT_EQ(got, want) << s.cols << "x" << s.rows;
    }
    // A nonzero sample makes a read at count 0 visible: adding it would give 25, not 0.
    const int16_t one = 5;
    EXPECT_EQ(ryx_aom_sum_squares_i16(&one, 0), 0u);
    EXPECT_EQ(ryx_av1_wedge_sse_from_residuals(&one, &one, reinterpret_cast<const uint8_t *>(&one), 0), 0u);
}

TEST(SumSquaresPointersAVX2, InstalledFromAvx2) {
    simd_test::KernelTableGuard guard;
    for (const char *lvl : {"sse4_1", "avx2"}) {
        select_asm_level(lvl);
        const bool avx2 = !strcmp(lvl, "avx2");
        EXPECT_TRUE(ryx_av1_block_error == (avx2 ? ryx_av1_block_error_avx2 : ryx_av1_block_error_c)) << lvl;
        // Below AVX2 this pointer has a value of its own, while the other two fall back to the
        // scalar kernel.
        EXPECT_TRUE(ryx_aom_subtract_block ==
                    (avx2 ? ryx_aom_subtract_block_avx2 : ryx_aom_subtract_block_sse2_or_c))
            << lvl;
        EXPECT_TRUE(ryx_av1_compute_cul_level ==
                    (avx2 ? ryx_av1_compute_cul_level_avx2 : ryx_av1_compute_cul_level_c))
            << lvl;
    }
}

/* Sums by hand: squares of -32768 (2^30 each, pairs of 2^31), the wedge
 * saturating at 32767 and at -32768, sums of n = 0, 63, 64 and 100. */
TEST(SumSquaresTotalsSSE2, ExtremeValues) {
    std::vector<int16_t> lo(100, INT16_MIN), hi(100, INT16_MAX);
    std::vector<uint8_t> m64(100, 64);
    // Already at n = 4 the sum is 2^32, so a 32-bit total fails from n = 63 on. The cast widens n
    // before the shift for the same reason.
    for (auto k : {ryx_aom_sum_squares_i16_c, ryx_aom_sum_squares_i16_sse2})
        for (uint32_t n : {0u, 63u, 64u, 100u}) EXPECT_EQ(k(lo.data(), n), (uint64_t)n << 30) << n;
    for (auto k : {ryx_av1_wedge_sse_from_residuals_c, ryx_av1_wedge_sse_from_residuals_sse2}) {
        // 32767 * 64 + 64 * 32767 saturates to 32767; the negative side to -32768.
        EXPECT_EQ(k(hi.data(), hi.data(), m64.data(), 64), (64ull * 32767 * 32767 + 2048) >> 12);
        // 100 x 2^30 is a multiple of 4096, so the rounding term 2048 cannot change the quotient
        // and is left out.
        EXPECT_EQ(k(lo.data(), lo.data(), m64.data(), 100), (100ull << 30) >> 12);
    }
    for (auto k : {ryx_av1_wedge_sign_from_residuals_c, ryx_av1_wedge_sign_from_residuals_sse2}) {
        std::vector<int16_t> ds(16384, INT16_MAX);
        std::vector<uint8_t> m(16384, 255);
        // About 1.37 x 10^11, beyond 32 bits. The mask byte 255 must count as unsigned; read as -1
        // it would turn the sum negative. The comparison is strict: a limit equal to the sum gives
        // 0.
        const int64_t        total = 16384ll * 32767 * 255;
        EXPECT_EQ(k(ds.data(), m.data(), 16384, total - 1), 1);
        EXPECT_EQ(k(ds.data(), m.data(), 16384, total), 0);
    }
}

/* Block error: -32768 against 0 adds 2^30, a count of 0 gives 0; the level
 * of end-of-block counts 0, 1, 7, 8 and 9 and the DC classes. */
TEST(SumSquaresTotalsAVX2, BlockErrorAndLevels) {
    for (auto k : {ryx_av1_block_error_c, ryx_av1_block_error_avx2}) {
        std::vector<int32_t> c(32, -32768), z(32, 0);
        int64_t              ssz = -1;
        EXPECT_EQ(k(c.data(), z.data(), 32, &ssz), 32ll << 30);
        EXPECT_EQ(ssz, 32ll << 30);
        // The previous call left 2^35 in ssz, so the 0 expected next proves that the energy is
        // stored even for an empty block.
        EXPECT_EQ(k(c.data(), z.data(), 0, &ssz), 0);
        EXPECT_EQ(ssz, 0);
    }
    const int16_t scan[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const struct {
        int32_t  dc, rest;
        uint16_t eob;
        uint8_t  level;
    } cases[] = {
        {0, 9, 0, 0},          {-3, 9, 0, 64},        {3, 9, 0, 128},        {100, 0, 1, 191},
        {-5, 0, 1, 69},        {1, 9, 7, 55 + 128},   {1, 9, 8, 63 + 128},   {0, 7, 9, 56},
        {-2, -9, 9, 63 + 64},  {0, 1, 7, 6},          {0, 1, 8, 7},          {0, 1, 9, 8},
    };
    for (auto k : {ryx_av1_compute_cul_level_c, ryx_av1_compute_cul_level_avx2})
        for (const auto &cs : cases) {
            int32_t q[16];
            for (int32_t &v : q) v = cs.rest;
            q[0]         = cs.dc;
            uint16_t eob = cs.eob;
            EXPECT_EQ(k(scan, q, &eob), cs.level) << cs.dc << " " << cs.rest << " eob " << cs.eob;
        }
}

/* The sum of squares of 256 samples: constant blocks and random differences
 * of 8-bit samples against a sum written here. */
using SumSquaresFunc = uint32_t (*)(const int16_t *src);

uint32_t sum_squares_ref(const int16_t *src) {
    uint32_t ssq = 0;
    for (int i = 0; i < 256; ++i) ssq += (uint32_t)(src[i] * src[i]);
    return ssq;
}

template <uint64_t (*Kernel)(const int16_t *, uint32_t)> uint32_t sum_squares_256(const int16_t *src) {
    return (uint32_t)Kernel(src, 256);
}

class SumSquareTest : public ::testing::TestWithParam<SumSquaresFunc> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SumSquareTest);

TEST_P(SumSquareTest, ConstTest) {
    alignas(16) int16_t src[256];
    for (int16_t v = 0; v < 256; ++v) {
        for (int16_t &s : src) s = v;
        const uint32_t res = GetParam()(src);
        ASSERT_EQ(res, 256u * (v * v)) << "Error at sum test in const value: " << v;
    }
}

TEST_P(SumSquareTest, MatchTest) {
    alignas(16) int16_t src[256];
    RYXRandom           rnd(0, 255);
    for (int i = 0; i < 100; ++i) {
        for (int16_t &s : src) {
            const int a = rnd.random();
            const int b = rnd.random();
            s           = (int16_t)(a - b);
        }
        const uint32_t expected = sum_squares_ref(src);
        const uint32_t res      = GetParam()(src);
        ASSERT_EQ(res, expected) << "Error at sum test in index: " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(SSE2, SumSquareTest, ::testing::Values(sum_squares_256<ryx_aom_sum_squares_i16_sse2>));

} // namespace
