/*
 * The cross-correlation's level kernels against the scalar kernel on 10,000
 * random window pairs of 128x128 pictures, independent or the second derived
 * from the first (half of it plus noise), every window size of corner
 * matching; the doubles must be equal bit for bit.
 */
#include <stdint.h>
#include <stdio.h>

#include <tuple>

#include "base/threads.h"
#include "gtest/gtest.h"
#include "kernels/simd_harness.h"
#include "motion/corner_detect.h"

namespace {

using CrossCorrelationFn = double (*)(RYX_CROSS_CORRELATION_ARGS);
// mode, window size, variant, its level
using CornerMatchParam = std::tuple<int, int, CrossCorrelationFn, simd_test::Level>;

// Compares one level's cross-correlation kernel with the scalar kernel, or times the two. Each
// test parameter names how the pictures are filled, the window size, the kernel and the level it
// needs. Setup unpacks these, restarts the random sequence and skips the test if the processor
// lacks the level. One routine then fills two pictures, draws 10,000 window pairs and, depending
// on its repeat count, checks the results or adds up times.
class AV1CornerMatchTest : public ::testing::TestWithParam<CornerMatchParam> {
  public:
    AV1CornerMatchTest() : rng_(47802) {}

  protected:
    void SetUp() override {
        // The same seed for each case makes a failure repeatable whichever tests ran before.
        rng_.Reseed(47802);
        mode_        = std::get<0>(GetParam());
        match_size_  = std::get<1>(GetParam());
        target_func_ = std::get<2>(GetParam());
        // Skipping in setup keeps the test body, and with it the level's instructions, from
        // running.
        if (!simd_test::cpu_has_level(std::get<3>(GetParam())))
            GTEST_SKIP() << "the processor lacks " << simd_test::level_name(std::get<3>(GetParam()));
    }

    // Keeps the top 8 of 31 random bits, which gives 0 to 255.
    int rand8() { return (int)(rng_.Generate(0x80000000u) >> 23); }

    // A count of 1 compares each pair once; 2 or more only times the kernels, with that many calls
    // per pair, and checks nothing.
    void CheckCrossCorrelation(int run_times) {
        const int      w = 128, h = 128, half = (match_size_ - 1) / 2;
        uint8_t *const input1 = new uint8_t[w * h], *const input2 = new uint8_t[w * h];
        for (int i = 0; i < w * h; ++i) {
            if (mode_ == 0) {
                input1[i] = (uint8_t)rand8();
                input2[i] = (uint8_t)rand8();
            } else if (mode_ == 1) {
                const int v = rand8();
                input1[i]   = (uint8_t)v;
                // At most 127 + 15 = 142, so the sum fits a byte. A sample of 200 with noise 9
                // gives 109.
                input2[i]   = (uint8_t)((v >> 1) + (rand8() & 15));
            }
        }
        double time_c = 0, time_simd = 0;
        for (int i = 0; i < 10000; ++i) {
            // Centres stay half a window from the borders. For size 15, half is 7 and the draw is
            // 0 to 113, so centres run from 7 to 120 and windows cover samples 0 to 127 at most.
            const int x1 = half + (int)rng_.Generate(w - 2 * half), y1 = half + (int)rng_.Generate(h - 2 * half);
            const int x2 = half + (int)rng_.Generate(w - 2 * half), y2 = half + (int)rng_.Generate(h - 2 * half);
            const uint8_t n = (uint8_t)match_size_;
            if (run_times < 2) {
                const double res_c    = ryx_av1_compute_cross_correlation_c(input1, w, x1, y1, input2, w, x2, y2, n);
                // The results are compared as bytes because not-a-number never equals itself under
                // ==.
                const double res_simd = target_func_(input1, w, x1, y1, input2, w, x2, y2, n);
                // Bit for bit: a flat second window gives not a number at every level.
                ASSERT_EQ(memcmp(&res_simd, &res_c, sizeof(double)), 0) << res_simd << " vs " << res_c;
            } else {
                int64_t s0, u0, s1, u1, s2, u2;
                get_time(&s0, &u0);
                for (int r = 0; r < run_times; ++r)
                    ryx_av1_compute_cross_correlation_c(input1, w, x1, y1, input2, w, x2, y2, n);
                // This middle reading ends the scalar time and starts the level kernel's.
                get_time(&s1, &u1);
                for (int r = 0; r < run_times; ++r) target_func_(input1, w, x1, y1, input2, w, x2, y2, n);
                get_time(&s2, &u2);
                time_c += compute_elapsed_ms(s0, u0, s1, u1);
                time_simd += compute_elapsed_ms(s1, u1, s2, u2);
            }
        }
        if (run_times > 1) {
            printf("Average Nanoseconds per Function Call\n");
            // Milliseconds times 1,000,000 are nanoseconds, shared among all calls: 500 ms over
            // 1000 x 10,000 calls is 50 ns each.
            printf("    ryx_av1_compute_cross_correlation_c : %6.2f\n", time_c * 1000000 / (run_times * 10000.0));
            printf("    av1_compute_cross_correlation (%s) : %6.2f   (Comparison: %5.2fx)\n",
                   simd_test::level_name(std::get<3>(GetParam())), time_simd * 1000000 / (run_times * 10000.0),
                   time_c / time_simd);
        }
        delete[] input1;
        delete[] input2;
    }

    int                       mode_ = 0, match_size_ = 0;
    CrossCorrelationFn        target_func_ = nullptr;
    ::testing::internal::Random rng_;
};

TEST_P(AV1CornerMatchTest, CheckOutput) { CheckCrossCorrelation(1); }
// The prefix makes the test framework leave this out unless disabled tests are asked for. It makes
// 10 million calls to each kernel.
TEST_P(AV1CornerMatchTest, DISABLED_Speed) { CheckCrossCorrelation(1000); }

// The range's end is excluded, so sizes are 3, 5, up to 15: 7 sizes in 2 modes make 14 cases. A
// new mode also needs its own branch to fill the pictures.
INSTANTIATE_TEST_SUITE_P(SSE4_1, AV1CornerMatchTest,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Range(3, 16, 2),
                                            ::testing::Values(ryx_av1_compute_cross_correlation_sse4_1),
                                            ::testing::Values(simd_test::Level::SSE4_1)));
// The level must be the one this kernel needs, since the skip in setup relies on it.
INSTANTIATE_TEST_SUITE_P(AVX2, AV1CornerMatchTest,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Range(3, 16, 2),
                                            ::testing::Values(ryx_av1_compute_cross_correlation_avx2),
                                            ::testing::Values(simd_test::Level::AVX2)));

} // namespace
