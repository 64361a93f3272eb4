/* The SIMD block means of picture analysis against their scalar kernels. */
#include <string.h>

#include "gtest/gtest.h"
#include "kernels/sad_table.h"
#include "lookahead/picture_analysis.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

using MeanFn     = uint64_t (*)(const uint8_t *, uint32_t, uint32_t, uint32_t);
using Four8x8Fn  = void (*)(const uint8_t *, uint16_t, uint64_t *, uint64_t *);

/* Four 8x8 blocks side by side: 32 samples by 8 rows at stride 32, so the
 * four-block kernels read only samples the test wrote. */
constexpr uint32_t kStride = 32, kRows = 8, kSamples = kStride * kRows;

// Holds the buffer and the kernel under test for both mean signatures. The base class depends on
// Fn, so inherited names need `this->` inside templates.
template <class Fn> class MeanFixture : public ::testing::TestWithParam<Fn> {
  protected:
    MeanFixture() : test_func_(this->GetParam()) {}
    void SetUp() override {
        input_buf_ = (uint8_t *)aligned_test_malloc(kSamples);
        // A failed assertion returns from SetUp at once, so the slot below is not filled when
        // there is no buffer.
        ASSERT_NE(input_buf_, nullptr);
        fill_empty_sub_mean_slot();
    }
    void TearDown() override { aligned_test_free(input_buf_); }
    // Rewrites all 256 samples, including those that a single 8x8 mean never reads.
    void fill_random_block(RYXRandom &rnd) {
        for (uint32_t i = 0; i < kSamples; ++i) input_buf_[i] = (uint8_t)rnd.random();
    }
    Fn       test_func_;
    uint8_t *input_buf_ = nullptr;
};

// The reference kernel is a template argument fixed at compile time, while the kernel under test
// arrives as the gtest parameter. Both must have the MeanFn signature.
template <MeanFn F> class ComputeMeanTest : public MeanFixture<MeanFn> {
  protected:
    void run() {
        // The second generator is bounded to 224 to 255, so its blocks keep the sums near their
        // maximum, which evenly spread samples rarely approach.
        RYXRandom full(8, false), bright(224, 255);
        for (RYXRandom *rnd : {&full, &bright})
            for (int i = 0; i < 10000; ++i) {
                this->fill_random_block(*rnd);
                // The arguments are stride, width and height. At stride 8 the block is the first
                // 64 bytes of the buffer, packed without gaps.
                const uint64_t ref_mean  = F(this->input_buf_, 8, 8, 8);
                const uint64_t test_mean = this->test_func_(this->input_buf_, 8, 8, 8);
                ASSERT_EQ(test_mean, ref_mean) << "compute mean with ref failed!\n";
            }
    }
};
using ComputeMeanValueTest = ComputeMeanTest<ryx_compute_mean_c>;
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ComputeMeanValueTest);

// The gtest macros build identifiers from the suite name, so they need the plain alias rather than
// the template with its argument.
TEST_P(ComputeMeanValueTest, MatchTest) { run(); }
INSTANTIATE_TEST_SUITE_P(SSE2, ComputeMeanValueTest, ::testing::Values(ryx_compute_mean_8x8_sse2));
INSTANTIATE_TEST_SUITE_P(AVX2, ComputeMeanValueTest, ::testing::Values(ryx_compute_mean_8x8_avx2));

class ComputeMeanFour8x8Test : public MeanFixture<Four8x8Fn> {};

TEST_P(ComputeMeanFour8x8Test, MatchTest) {
    RYXRandom full(8, false), bright(224, 255);
    for (RYXRandom *rnd : {&full, &bright})
        for (int it = 0; it < 10000; ++it) {
            fill_random_block(*rnd);
            uint64_t output_ref[4], output_squared_ref[4], output_tst[4], output_squared_tst[4];
            // Block b starts at column 8 * b, so at stride 32 the four blocks fill each row
            // exactly. One call gives four means and four means of squares.
            ryx_compute_interm_var_four8x8_c(input_buf_, kStride, output_ref, output_squared_ref);
            test_func_(input_buf_, kStride, output_tst, output_squared_tst);
            // These checks do not stop at the first difference, so one run shows which of the four
            // blocks are wrong.
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(output_tst[i], output_ref[i])
                    << "compare mean of 8x8 block error, mismatch at index " << i << ": Reference = " << output_ref[i]
                    << ", Test = " << output_tst[i];
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(output_squared_tst[i], output_squared_ref[i])
                    << "compare mean of 8x8 squared block error, mismatch at index " << i
                    << ": Reference = " << output_squared_ref[i] << ", Test = " << output_squared_tst[i];
        }
}
INSTANTIATE_TEST_SUITE_P(SSE2, ComputeMeanFour8x8Test, ::testing::Values(ryx_compute_interm_var_four8x8_sse2));
INSTANTIATE_TEST_SUITE_P(AVX2, ComputeMeanFour8x8Test, ::testing::Values(ryx_compute_interm_var_four8x8_avx2));

/* Values picture analysis relies on: all-255 blocks give the largest
 * statistics, and the odd rows never count in the sub-sampled ones. */
TEST(BlockMeanValuesAVX2, FullBlocksAndIgnoredOddRows) {
    uint8_t block[kSamples];
    memset(block, 255, sizeof(block));
    // Means carry 8 fractional bits: 255 * 256 = 65280.
    EXPECT_EQ(ryx_compute_mean_8x8_avx2(block, kStride, 8, 8), 65280u);
    uint64_t m[4], q[4];
    ryx_compute_interm_var_four8x8_avx2(block, kStride, m, q);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m[i], 65280u);
        // Means of squares carry 16 fractional bits: 255 * 255 * 65536 = 4261478400. That is above
        // the signed 32-bit maximum, so a sign extension on the way to 64 bits would show here.
        EXPECT_EQ(q[i], 4261478400u);
    }
    // Even rows hold a ramp from 0 to 31 * 7 = 217, which fits a byte, and odd rows are zero. A
    // kernel that counted the odd rows would get half the expected values.
    for (uint32_t i = 0; i < kSamples; ++i) block[i] = (uint8_t)(i / kStride % 2 ? 0 : (i % kStride) * 7);
    ryx_compute_interm_var_four8x8_avx2(block, kStride, m, q);
    for (int b = 0; b < 4; ++b) {
        uint64_t sum = 0, sq = 0;
        // The factor 4 stands for the four even rows. In block 0 a row adds up to 196, so sum is
        // 784, and its squares to 6860, so sq is 27440.
        for (int x = 0; x < 8; ++x) sum += 4 * (uint64_t)((8 * b + x) * 7), sq += 4 * (uint64_t)((8 * b + x) * 7) * ((8 * b + x) * 7);
        // With 32 samples counted, the 8-bit scale leaves a factor of 256 / 32 = 8: block 0 gives
        // 784 * 8 = 6272, which is its mean of 24.5 times 256.
        EXPECT_EQ(m[b], sum * 8) << b;
        // For the squares the factor is 65536 / 32 = 2048, and block 0 gives 27440 * 2048 =
        // 56197120.
        EXPECT_EQ(q[b], sq * 2048) << b;
    }
    // Other sizes are the scalar mean's.
    EXPECT_EQ(ryx_compute_mean_8x8_avx2(block, kStride, 16, 4), ryx_compute_mean_c(block, kStride, 16, 4));
}

} // namespace
