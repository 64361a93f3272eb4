/*
 * Checks the scalar block subtraction, sum of squares and wedge error kernels by calling the C
 * functions directly, so the dispatch pointers play no part. Random inputs of several sizes are
 * compared with simple loops, and the largest magnitudes and a few hand-worked cases cover
 * wrapping, clamping and wide sums. The tests share no fixture: each one builds its own buffers,
 * and the wedge tests use a reference function that spells out the clamp and the final rounding.
 */
#include <stdint.h>

#include <algorithm>
#include <vector>

#include "gtest/gtest.h"
#include "dsp/sum_squares.h"
#include "support/test_buffer_utils.h"

namespace {

TEST(SubtractBlockTest, EverySampleOfBothDepths) {
    const int32_t shapes[][2] = {{1, 1}, {4, 4}, {3, 7}, {16, 8}, {64, 128}};
    for (const auto &sh : shapes) {
        const int32_t rows = sh[0], cols = sh[1];
        SCOPED_TRACE(testing::Message() << rows << "x" << cols);
        // Three different strides, so a kernel that mixes up source, prediction and output reads
        // or writes the wrong samples.
        const ptrdiff_t      ss = cols + 3, ps = cols + 1, ds = cols + 2;
        std::vector<uint8_t> s8(ss * rows), p8(ps * rows);
        std::vector<uint16_t> s16(ss * rows), p16(ps * rows);
        buf_random_u8(s8.data(), (uint32_t)s8.size());
        buf_random_u8(p8.data(), (uint32_t)p8.size());
        buf_random_u16(s16.data(), (uint32_t)s16.size()); // full 16-bit range: the difference wraps
        buf_random_u16(p16.data(), (uint32_t)p16.size());
        // The marker fills the two spare columns of each output row; finding it unchanged after
        // the calls shows that the kernel did not write past the width.
        std::vector<int16_t> d8(ds * rows, 0x5555), d16(ds * rows, 0x5555);
        ryx_aom_subtract_block_c(rows, cols, d8.data(), ds, s8.data(), ss, p8.data(), ps);
        ryx_aom_highbd_subtract_block_c(rows, cols, d16.data(), ds, s16.data(), ss, p16.data(), ps);
        for (int32_t y = 0; y < rows; ++y) {
            for (int32_t x = 0; x < cols; ++x) {
                ASSERT_EQ(d8[y * ds + x], s8[y * ss + x] - p8[y * ps + x]);
                const int32_t diff = s16[y * ss + x] - p16[y * ps + x];
                // Folds the 17-bit difference into 16 bits: 65535 - 0 becomes -1 and 0 - 40000
                // becomes 25536.
                ASSERT_EQ(d16[y * ds + x], (int16_t)(diff >= 32768 ? diff - 65536 : diff < -32768 ? diff + 65536 : diff));
            }
            EXPECT_EQ(d8[y * ds + cols], 0x5555);
            EXPECT_EQ(d16[y * ds + cols], 0x5555);
        }
    }
    const uint16_t src = 0, pred = 1023;
    int16_t        d;
    ryx_aom_highbd_subtract_block_c(1, 1, &d, 1, &src, 1, &pred, 1);
    EXPECT_EQ(d, -1023);
}

TEST(SumSquaresTest, MatchesPlainSum) {
    for (uint32_t n : {1u, 2u, 7u, 64u, 1000u, 4096u}) {
        std::vector<int16_t> v(n);
        buf_random_s16(v.data(), n);
        uint64_t want = 0;
        // Widened before multiplying, so the product and the running sum are both formed in 64
        // bits.
        for (int16_t x : v) want += (uint64_t)((int64_t)x * x);
        EXPECT_EQ(ryx_aom_sum_squares_i16_c(v.data(), n), want) << n;
    }
    const int16_t min = -32768;
    EXPECT_EQ(ryx_aom_sum_squares_i16_c(&min, 1), 1073741824u);
    std::vector<int16_t> extremes(4096, -32768);
    // Each square is 2^30, so four of them already pass 32 bits; the 4096 here add up to 2^42.
    EXPECT_EQ(ryx_aom_sum_squares_i16_c(extremes.data(), 4096), 4096ull * 1073741824u);
}

uint64_t wedge_reference(const int16_t *r1, const int16_t *d, const uint8_t *m, int32_t n) {
    int64_t sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        // Clamping to 16 bits comes before squaring. The residual is scaled by 64 to match a full
        // mask weight, and the sum then carries 64 * 64 = 4096, which the final shift by 12
        // removes with rounding to nearest.
        const int64_t t = std::min<int64_t>(std::max<int64_t>((int64_t)d[i] * m[i] + (int64_t)r1[i] * 64, -32768), 32767);
        sum += t * t;
    }
    return (uint64_t)(sum + 2048) >> 12;
}

TEST(WedgeSseTest, MatchesDefinition) {
    for (int32_t n : {1, 5, 64, 1024, 16384}) {
        std::vector<int16_t> r1(n), d(n);
        std::vector<uint8_t> m(n);
        buf_random_s16(r1.data(), n);
        buf_random_s16(d.data(), n);
        // Mask weights run from 0 to 64, both ends included.
        for (auto &x : m) x = (uint8_t)(ryx_test_rand() % 65);
        EXPECT_EQ(ryx_av1_wedge_sse_from_residuals_c(r1.data(), d.data(), m.data(), n),
                  wedge_reference(r1.data(), d.data(), m.data(), n))
            << n;
    }
}

TEST(WedgeSseTest, WorkedExamples) {
    // Null pointers are acceptable for a count of 0, since there is nothing to read.
    EXPECT_EQ(ryx_av1_wedge_sse_from_residuals_c(nullptr, nullptr, nullptr, 0), 0u);
    const int32_t        n = 256;
    std::vector<int16_t> r1(n), d(n);
    std::vector<uint8_t> m64(n, 64), m0(n, 0);
    uint64_t             sq = 0;
    for (int32_t i = 0; i < n; ++i) {
        d[i]  = (int16_t)(ryx_test_rand() % 1023 - 511);
        // With r1 = -d and a mask of 64 the two terms cancel in every position, so the error is
        // exactly 0.
        r1[i] = (int16_t)-d[i];
        sq += (uint64_t)(r1[i] * r1[i]);
    }
    EXPECT_EQ(ryx_av1_wedge_sse_from_residuals_c(r1.data(), d.data(), m64.data(), n), 0u);
    // mask 0, |r1| <= 511: (64 r1)^2 >> 12 summed = r1^2 exactly.
    EXPECT_EQ(ryx_av1_wedge_sse_from_residuals_c(r1.data(), d.data(), m0.data(), n), sq);
    // d m + 64 r1 above 32767 counts as 32767.
    const int16_t big_d = 1000, big_r = 200;
    const uint8_t mask  = 64;
    // 1000 * 64 + 200 * 64 = 76800 is clamped to 32767, which gives 262128; without the clamp the
    // result would be 1440000.
    EXPECT_EQ(ryx_av1_wedge_sse_from_residuals_c(&big_r, &big_d, &mask, 1), (32767ull * 32767 + 2048) >> 12);
}

} // namespace
