/*
 * Block error at AVX2 against the scalar kernel: squared error and sum of
 * squares of every block size from 4x4 to 64x64, on random coefficients of
 * either sign and on blocks of extremes whose sums leave 32 bits.
 */
#include <stdint.h>
#include <stdio.h>

#include "base/threads.h"
#include "gtest/gtest.h"
#include "transform/quantize.h"

namespace {

// The largest block is 64x64 = 4096 coefficients, which is also the last size the tests reach, 16
// << 8.
constexpr int kMaxBlock = 4096;

/* Both values of an entry share a sign. */
void fill_random(::testing::internal::Random &rnd, int32_t *coeff, int32_t *dqcoeff, int block_size, uint32_t range) {
    // The sign is drawn once per entry and each magnitude separately, from 0 to range - 1. With a
    // range of 32768, a difference therefore stays within 32767 either way instead of nearly
    // doubling.
    for (int j = 0; j < block_size; ++j) {
        if (rnd.Generate(2)) {
            coeff[j]   = (int32_t)rnd.Generate(range);
            dqcoeff[j] = (int32_t)rnd.Generate(range);
        } else {
            coeff[j]   = -(int32_t)rnd.Generate(range);
            dqcoeff[j] = -(int32_t)rnd.Generate(range);
        }
    }
}

class BlockErrorTest : public ::testing::TestWithParam<BlockErrorFunc> {
  public:
    BlockErrorTest() : error_block_op_(GetParam()) {}

  protected:
    /* Counts a failing iteration and keeps the first. */
    void compare(int block_size, int i) {
        // Both results are compared in 64 bits: the returned error and the sum stored through the
        // pointer. A mismatch in either counts as one failure, and the loop goes on.
        int64_t       ref_ssz = 0, ssz = 0;
        const int64_t ref = ryx_av1_block_error_c(coeff_, dqcoeff_, block_size, &ref_ssz);
        const int64_t ret = error_block_op_(coeff_, dqcoeff_, block_size, &ssz);
        if (ref_ssz != ssz || ref != ret) {
            if (err_count_total_ == 0)
                first_failure_ = i;
            ++err_count_total_;
        }
    }
    // The loops only count mismatches, so a test that omits this call passes whatever the kernels
    // returned. An index of -1 means nothing failed.
    void report() const {
        EXPECT_EQ(0, err_count_total_) << "Error: Error Block Test, C output doesn't match optimized output. "
                                       << "First failed at test case " << first_failure_;
    }

    BlockErrorFunc              error_block_op_;
    ::testing::internal::Random rnd_{47802};
    // The arrays start out uninitialised. Each iteration must write the first block_size entries
    // of both before comparing, and nothing beyond them is meant to be read.
    int32_t                     coeff_[kMaxBlock], dqcoeff_[kMaxBlock];
    int                         err_count_total_ = 0, first_failure_ = -1;
};

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(BlockErrorTest);

TEST_P(BlockErrorTest, OperationCheck) {
    for (int i = 0; i < 1000; ++i) {
        // Nine sizes take turns, 16, 32 and so on up to 4096, so oblong blocks such as 4x8 are
        // included.
        const int block_size = 16 << (i % 9);
        fill_random(rnd_, coeff_, dqcoeff_, block_size, 32768);
        compare(block_size, i);
    }
    report();
}

TEST_P(BlockErrorTest, ExtremeValues) {
    int32_t max_val = 32767;
    for (int i = 0; i < 1000; ++i) {
        // The pattern k changes every nine iterations, once all sizes have had a turn, and the
        // full cycle takes 81. Patterns 0 to 7 are constant blocks and 8 is random.
        const int k = (i / 9) % 9;
        // The extreme is halved once per cycle, first at i = 72, from 32767 to 16383. After the
        // twelfth halving, at i = 963, it is 7.
        if (k == 8 && i % 9 == 0)
            max_val >>= 1;
        const int block_size = 16 << (i % 9);
        if (k == 8) {
            fill_random(rnd_, coeff_, dqcoeff_, block_size, 16384);
        } else {
            // Rows 0-7: zero, max or -max in either operand, or both.
            static const int8_t kCoeff[8] = {0, 1, 0, 1, 0, -1, 0, -1}, kDq[8] = {0, 0, 1, 1, 0, 0, -1, -1};
            for (int j = 0; j < block_size; ++j) {
                // Patterns with one operand at zero give the largest error. At i = 17, k is 1 and
                // the block has 4096 entries, so the squared differences add up to 4096 * 32767 *
                // 32767 = 4397778079744, far beyond 32 bits.
                coeff_[j]   = kCoeff[k] * max_val;
                dqcoeff_[j] = kDq[k] * max_val;
            }
        }
        compare(block_size, i);
    }
    report();
}

// The DISABLED_ prefix makes gtest skip this benchmark unless disabled tests are requested. It
// prints timings and checks nothing.
TEST_P(BlockErrorTest, DISABLED_Speed) {
    for (int i = 0; i < 9; ++i) {
        const int block_size = 16 << i;
        for (int k = 0; k < 9; ++k) {
            // The data is drawn before the clock starts and serves both kernels, so the gain
            // compares equal work.
            fill_random(rnd_, coeff_, dqcoeff_, block_size, k < 5 ? 32768 : 16384);
            int64_t ssz;
            int64_t s0, u0, s1, u1;
            get_time(&s0, &u0);
            for (int n = 0; n < 100000; ++n) ryx_av1_block_error_c(coeff_, dqcoeff_, block_size, &ssz);
            get_time(&s1, &u1);
            const double c_time = compute_elapsed_ms(s0, u0, s1, u1);
            get_time(&s0, &u0);
            for (int n = 0; n < 100000; ++n) error_block_op_(coeff_, dqcoeff_, block_size, &ssz);
            get_time(&s1, &u1);
            const double simd_time = compute_elapsed_ms(s0, u0, s1, u1);
            printf(" c_time=%6.2f \t simd_time=%6.2f \t gain=%5.2f \n", c_time, simd_time, c_time / simd_time);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AVX2, BlockErrorTest, ::testing::Values(ryx_av1_block_error_avx2));

} // namespace
