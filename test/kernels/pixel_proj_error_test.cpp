/*
 * The self-guided projection error, 8- and 16-bit samples: every vector
 * kernel against the scalar kernel on random data at 128 x 128 and at random
 * sizes up to 384 x 384, and on extreme data (source at the largest value,
 * degraded all zero), for every combination of the two radii being used or
 * not. A disabled speed test times the 8-bit kernels.
 */
#include <stdint.h>
#include <stdio.h>

#include <tuple>

#include "base/threads.h"
#include "filters/restoration.h"
#include "filters/restoration_search.h"
#include "filters/restoration_simd.h"
#include "gtest/gtest.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

using ProjErrorFn = int64_t (*)(const uint8_t *, int32_t, int32_t, int32_t, const uint8_t *, int32_t, int32_t *,
                                int32_t, int32_t *, int32_t, int32_t *, const SgrParamsType *);
using ProjErrorParam = std::tuple<ProjErrorFn, ProjErrorFn>;

// Serves as the largest block side and as the stride of all four buffers, so a block of any tested
// size fits: 384 * 384 = 147456 samples.
constexpr int kSide = 384;
constexpr int kSize = kSide * kSide;

// Fixture shared by both sample widths. A derived class fills the buffers, and the run methods
// here choose sizes, weights and radii and hand them to compare(). The parameter holds the tested
// kernel first and the scalar reference second.
template <class Sample> class PixelProjErrorTest : public ::testing::TestWithParam<ProjErrorParam> {
  public:
    PixelProjErrorTest() : tst_fn_(std::get<0>(GetParam())), ref_fn_(std::get<1>(GetParam())) {}

  protected:
    // A failed ASSERT leaves SetUp at once; gtest then skips the test body but still runs
    // TearDown. The null initialisers of the members keep pointers that were not reached defined.
    void SetUp() override {
        src_ = static_cast<Sample *>(aligned_test_malloc(kSize * sizeof(Sample)));
        ASSERT_NE(src_, nullptr);
        dgd_ = static_cast<Sample *>(aligned_test_malloc(kSize * sizeof(Sample)));
        ASSERT_NE(dgd_, nullptr);
        flt0_ = static_cast<int32_t *>(aligned_test_malloc(kSize * sizeof(int32_t)));
        ASSERT_NE(flt0_, nullptr);
        flt1_ = static_cast<int32_t *>(aligned_test_malloc(kSize * sizeof(int32_t)));
        ASSERT_NE(flt1_, nullptr);
    }
    void TearDown() override {
        aligned_test_free(src_);
        aligned_test_free(dgd_);
        aligned_test_free(flt0_);
        aligned_test_free(flt1_);
    }

    virtual void init_random()  = 0;
    virtual void init_extreme() = 0;
    /* 16-bit samples travel as halved byte addresses. */
    static const uint8_t *addr(const Sample *p) {
        // A 16-bit buffer at 0x2000 is passed as 0x1000, and the kernel has to double it before
        // reading. No address bit is lost, since a uint16_t address is even. The result must not
        // be dereferenced as it stands.
        return sizeof(Sample) == 1 ? reinterpret_cast<const uint8_t *>(p)
                                   : reinterpret_cast<const uint8_t *>(reinterpret_cast<uintptr_t>(p) >> 1);
    }
    // Both kernels get the same buffers and the same non-const xq, so the comparison relies on the
    // reference leaving them unchanged. The ASSERT returns from this helper alone, which is why
    // the calling loops test HasFatalFailure themselves.
    void compare(int w, int h, int32_t *xq, const SgrParamsType *params) {
        const int64_t err_ref = ref_fn_(addr(src_), w, h, kSide, addr(dgd_), kSide, flt0_, kSide, flt1_, kSide, xq,
                                        params);
        const int64_t err_test = tst_fn_(addr(src_), w, h, kSide, addr(dgd_), kSide, flt0_, kSide, flt1_, kSide, xq,
                                         params);
        ASSERT_EQ(err_ref, err_test);
    }
    // The remainder keeps both weights below 128.
    void draw_weights(int32_t *xq) {
        xq[0] = rnd8_.random() % 128;
        xq[1] = rnd8_.random() % 128;
    }

    void run_random_test(int run_times, bool fixed_size) {
        // Ten is the floor for the iteration count; the callers pass 50.
        const int iterations = run_times > 10 ? run_times : 10;
        for (int i = 0; i < iterations && !::testing::Test::HasFatalFailure(); ++i) {
            init_random();
            int w = 128, h = 128;
            if (!fixed_size) {
                // Width and height are drawn separately, so blocks are mostly not square and often
                // end in a partial vector. Neither may exceed kSide, the stride.
                w = rnd_size_.random();
                h = rnd_size_.random();
            }
            int32_t xq[2];
            draw_weights(xq);
            SgrParamsType params;
            if (fixed_size) {
                // Iterations 0 to 3 give the radius pairs (0,0), (1,0), (0,1) and (1,1). After
                // that r[1] stays non-zero while r[0] keeps alternating: i = 5 gives (1,2).
                params.r[0] = params.s[0] = i % 2;
                params.r[1] = params.s[1] = i / 2;
            } else {
                // Here r and s are drawn independently, so a strength can be 0 while its radius is
                // 1, and the other way round. The kernels must agree on those pairs as well.
                params.r[0] = rnd8_.random() % 2;
                params.r[1] = rnd8_.random() % 2;
                params.s[0] = rnd8_.random() % 2;
                params.s[1] = rnd8_.random() % 2;
            }
            compare(w, h, xq, &params);
        }
    }

    void run_extreme_test() {
        for (int i = 0; i < 10 && !::testing::Test::HasFatalFailure(); ++i) {
            init_extreme();
            int32_t xq[2];
            // The samples are constant in this test, so variation comes from the filter outputs,
            // the weights and the radii.
            draw_weights(xq);
            SgrParamsType params;
            // The same walk as in the fixed-size random test: the first four iterations cover the
            // on and off combinations, and i = 9 ends at (1,4).
            params.r[0] = params.s[0] = i & 1;
            params.r[1] = params.s[1] = i >> 1;
            compare(192, 192, xq, &params);
        }
    }

    // Times both kernels on identical data and checks that their last results agree. The value
    // initialisation of params leaves both strengths at 0, as only the radii are set.
    void run_speed_test(int size, int r0, int r1) {
        init_random();
        int32_t xq[2];
        draw_weights(xq);
        SgrParamsType params{};
        params.r[0] = r0;
        params.r[1] = r1;
        int64_t err_ref = 0, err_test = 0, s0, u0, s1, u1, s2, u2;
        get_time(&s0, &u0);
        for (int i = 0; i < 1000000; ++i)
            err_ref = ref_fn_(addr(src_), size, size, kSide, addr(dgd_), kSide, flt0_, kSide, flt1_, kSide, xq,
                              &params);
        // This one reading ends the reference interval and starts the tested one, so nothing may
        // be put between the two loops without being timed.
        get_time(&s1, &u1);
        for (int i = 0; i < 1000000; ++i)
            err_test = tst_fn_(addr(src_), size, size, kSide, addr(dgd_), kSide, flt0_, kSide, flt1_, kSide, xq,
                               &params);
        get_time(&s2, &u2);
        ASSERT_EQ(err_ref, err_test);
        // One millisecond is 1000000 ns and each loop makes 1000000 calls, so the elapsed
        // milliseconds already equal nanoseconds per call: 250 ms in total means 250 ns a call.
        // The two factors in the printf cancel for that reason and must follow the loop count if
        // it changes.
        const double time_c = compute_elapsed_ms(s0, u0, s1, u1), time_o = compute_elapsed_ms(s1, u1, s2, u2);
        printf("Average Nanoseconds per Function Call\n");
        printf("   ryx_av1_lowbd_pixel_proj_error_c(size: %d, r0: %d, r1: %d)   : %6.2f\n", size, r0, r1,
               time_c * 1000000 / 1000000);
        printf("   ryx_av1_lowbd_pixel_proj_error_opt(size: %d, r0: %d, r1: %d) : %6.2f   (Comparison: %5.2fx)\n",
               size, r0, r1, time_o * 1000000 / 1000000, time_c / time_o);
    }

    ProjErrorFn tst_fn_, ref_fn_;
    Sample     *src_ = nullptr, *dgd_ = nullptr;
    int32_t    *flt0_ = nullptr, *flt1_ = nullptr;
    RYXRandom   rnd8_{8, false}, rnd_flt_{15, true}, rnd_size_{1, kSide};
};

// The 8-bit variant: addr() passes its pointers through unchanged. Buffers are filled to the full
// 384 x 384, whatever block size follows.
class PixelProjErrorLbdTest : public PixelProjErrorTest<uint8_t> {
  protected:
    void init_random() override {
        for (int i = 0; i < kSize; ++i) {
            dgd_[i]  = (uint8_t)rnd8_.random();
            src_[i]  = (uint8_t)rnd8_.random();
            flt0_[i] = rnd_flt_.random();
            flt1_[i] = rnd_flt_.random();
        }
    }
    // Every difference between source and degraded is 255. With no filter contribution, 192 x 192
    // squared differences sum to 65025 * 36864 = 2397081600, more than a signed 32-bit total can
    // hold.
    void init_extreme() override {
        for (int i = 0; i < kSize; ++i) {
            dgd_[i]  = 0;
            src_[i]  = 255;
            flt0_[i] = rnd_flt_.random();
            flt1_[i] = rnd_flt_.random();
        }
    }
};

// The 16-bit variant, on 12-bit samples, whose pointers go through the halving in addr().
class PixelProjErrorHbdTest : public PixelProjErrorTest<uint16_t> {
  protected:
    void init_random() override {
        for (int i = 0; i < kSize; ++i) {
            dgd_[i]  = (uint16_t)rnd12_.random();
            src_[i]  = (uint16_t)rnd12_.random();
            flt0_[i] = rnd_flt_.random();
            flt1_[i] = rnd_flt_.random();
        }
    }
    void init_extreme() override {
        for (int i = 0; i < kSize; ++i) {
            dgd_[i]  = 0;
            // The largest 12-bit sample. Its square, 16769025, summed over 192 x 192 gives about
            // 6.2e11, so a kernel has to widen its running sum to 64 bits in time.
            src_[i]  = 4095;
            flt0_[i] = rnd_flt_.random();
            flt1_[i] = rnd_flt_.random();
        }
    }
    RYXRandom rnd12_{12, false};
};

TEST_P(PixelProjErrorLbdTest, MatchTestWithRandomValue) { run_random_test(50, true); }
TEST_P(PixelProjErrorLbdTest, MatchTestWithRandomSizeAndValue) { run_random_test(50, false); }
TEST_P(PixelProjErrorLbdTest, MatchTestWithExtremeValue) { run_extreme_test(); }
// The DISABLED_ prefix makes gtest skip this unless disabled tests are asked for. The three runs
// cover both filters on, one on, and none.
TEST_P(PixelProjErrorLbdTest, DISABLED_SpeedTest) {
    run_speed_test(256, 1, 1);
    run_speed_test(256, 1, 0);
    run_speed_test(256, 0, 0);
}
TEST_P(PixelProjErrorHbdTest, MatchTestWithRandomValue) { run_random_test(50, true); }
TEST_P(PixelProjErrorHbdTest, MatchTestWithRandomSizeAndValue) { run_random_test(50, false); }
TEST_P(PixelProjErrorHbdTest, MatchTestWithExtremeValue) { run_extreme_test(); }

// The tuple order matters: tested kernel, then scalar kernel. The prefix becomes part of the test
// name, so a gtest filter can pick or leave out an instruction set.
INSTANTIATE_TEST_SUITE_P(SSE4_1, PixelProjErrorLbdTest,
                         ::testing::Values(std::make_tuple(ryx_av1_lowbd_pixel_proj_error_sse4_1,
                                                           ryx_av1_lowbd_pixel_proj_error_c)));
INSTANTIATE_TEST_SUITE_P(AVX2, PixelProjErrorLbdTest,
                         ::testing::Values(std::make_tuple(ryx_av1_lowbd_pixel_proj_error_avx2,
                                                           ryx_av1_lowbd_pixel_proj_error_c)));
INSTANTIATE_TEST_SUITE_P(AVX512, PixelProjErrorLbdTest,
                         ::testing::Values(std::make_tuple(ryx_av1_lowbd_pixel_proj_error_avx512,
                                                           ryx_av1_lowbd_pixel_proj_error_c)));
INSTANTIATE_TEST_SUITE_P(SSE4_1, PixelProjErrorHbdTest,
                         ::testing::Values(std::make_tuple(ryx_av1_highbd_pixel_proj_error_sse4_1,
                                                           ryx_av1_highbd_pixel_proj_error_c)));
INSTANTIATE_TEST_SUITE_P(AVX2, PixelProjErrorHbdTest,
                         ::testing::Values(std::make_tuple(ryx_av1_highbd_pixel_proj_error_avx2,
                                                           ryx_av1_highbd_pixel_proj_error_c)));

} // namespace
