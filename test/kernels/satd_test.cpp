/*
 * SATD at AVX2: random runs of 16 to 1,024 coefficients against the scalar
 * kernel, and runs of the largest and smallest coefficient against the total
 * they must give (524,287 per coefficient, whichever the sign).
 */
#include <stdint.h>
#include <stdio.h>

#include <tuple>

#include "base/mem_utils.h"
#include "base/threads.h"
#include "gtest/gtest.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

using SatdFunc = int32_t (*)(const int32_t *coeff, int32_t length);

class SatdTest : public ::testing::TestWithParam<std::tuple<int, SatdFunc>> {
  public:
    // The first parameter is the number of coefficients, the second the kernel under test.
    SatdTest() : satd_size_(std::get<0>(GetParam())), tst_func_(std::get<1>(GetParam())) {}

  protected:
    void SetUp() override {
        // 32 bytes is the width of an AVX2 register.
        src_ = (int32_t *)aligned_test_memalign(32, sizeof(*src_) * satd_size_);
        ASSERT_NE(src_, nullptr);
    }
    void TearDown() override {
        // TearDown still runs after the assertion in SetUp fails, and src_ is null then.
        if (src_)
            aligned_test_free(src_);
    }
    /* The same values on every call. */
    void fill_random() {
        RYXRandom rnd(-32640, 32640);
        // The range lies within 16 bits, so the cast keeps each value.
        for (int j = 0; j < satd_size_; ++j) src_[j] = (int16_t)rnd.random();
    }
    void fill_value(int32_t v) {
        for (int j = 0; j < satd_size_; ++j) src_[j] = v;
    }
    void check_expected(int expected) {
        const int total = tst_func_(src_, satd_size_);
        EXPECT_EQ(expected, total);
    }
    void run_speed_test() {
        const int kIterations = 500000;
        printf("size = %d number of iteration is %d \n", satd_size_, kIterations);
        int     total_ref = 0, total_simd = 0;
        int64_t s0, u0, s1, u1;
        get_time(&s0, &u0);
        // Each pass overwrites the total with the same sum; the last one is compared after timing,
        // so the speed run also checks the result.
        for (int i = 0; i < kIterations; ++i) total_ref = ryx_aom_satd_c(src_, satd_size_);
        get_time(&s1, &u1);
        const double c_time = compute_elapsed_ms(s0, u0, s1, u1);
        get_time(&s0, &u0);
        for (int i = 0; i < kIterations; ++i) total_simd = tst_func_(src_, satd_size_);
        get_time(&s1, &u1);
        const double o_time = compute_elapsed_ms(s0, u0, s1, u1);
        printf("c_time = %f \t o_time = %f \t Gain = %4.2f \n", c_time, o_time, (double)((float)c_time / (float)o_time));
        EXPECT_EQ(total_ref, total_simd) << "Output mismatch \n";
    }

    int      satd_size_;
    int32_t *src_ = nullptr;
    SatdFunc tst_func_;
};

// Without this, GoogleTest reports a failure when the suite has no instantiation.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SatdTest);

TEST_P(SatdTest, Match) {
    fill_random();
    const int total_ref  = ryx_aom_satd_c(src_, satd_size_);
    const int total_simd = tst_func_(src_, satd_size_);
    EXPECT_EQ(total_ref, total_simd);
}

TEST_P(SatdTest, MaxValue) {
    fill_value(524287);
    // The longest run gives 1024 * 524287 = 536,869,888, which still fits a 32-bit int.
    check_expected(satd_size_ * 524287);
}

TEST_P(SatdTest, MinValue) {
    // The expected total stays positive: a kernel that added signed values would return the
    // negated sum and fail here.
    fill_value(-524287);
    check_expected(satd_size_ * 524287);
}

// The DISABLED_ prefix keeps the timing out of normal runs; GoogleTest runs it only when disabled
// tests are requested.
TEST_P(SatdTest, DISABLED_Speed) {
    fill_random();
    run_speed_test();
}

// Four lengths with one kernel make four instances of each test; another kernel of the same
// signature can join the second list.
INSTANTIATE_TEST_SUITE_P(AVX2, SatdTest,
                         ::testing::Combine(::testing::Values(16, 64, 256, 1024),
                                            ::testing::Values(ryx_aom_satd_avx2)));

} // namespace
