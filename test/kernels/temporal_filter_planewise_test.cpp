/*
 * The plane-wise temporal filter (8-bit and high bit depth) against its
 * scalar kernel on a 32x32 luma block with 4:2:0 chroma: random sources,
 * predictions near their sources or unrelated to them, per-plane decays of
 * [1, 100] or [1, 32760], and two motion contexts that take the kernel
 * through a quarter split into 16x16 sub-blocks and through a whole quarter.
 * The accumulators and counts add up over the 100 calls and are compared
 * whole after every call.
 */
#include <stdio.h>
#include <string.h>

#include <memory>
#include <vector>

#include "base/threads.h"
#include "dsp/cpu_flags.h"
#include "dsp/rtcd.h"
#include "gtest/gtest.h"
#include "kernels/simd_harness.h"
#include "support/test_buffer_utils.h"
#include "temporal_filter/temporal_filter_kernels.h"

namespace {

// Runs a scalar and a SIMD filter kernel on equal input and compares the sums and counts they
// build up. PlanewiseFixture holds the planes and the logic for both sample types; the two test
// classes bind it to GoogleTest and choose kernel and bit depth. In a checking run, each iteration
// draws new samples and noise levels, copies the levels into one of two contexts, calls both
// kernels and compares. The accumulators are zeroed only in set_up, so every call adds to what the
// earlier ones left. Long runs time the kernels instead and compare nothing.
constexpr int kPlaneSamples = 256 * 256;

/* A: quarter 0, split into its 16x16 sub-blocks; B: quarter 1, whole. */
void init_test_contexts(MeContext *a, MeContext *b) {
    static const int16_t  mv_x[16]  = {160, 13, 13, 13, 44, 12, 1, 13, 12, 52, 11, 52, -20, 13, 11, -4};
    static const int16_t  mv_y[16]  = {-390, -35, -38, -60, -33, -19, -35, -34, -39, -19, -39, 21, -52, -31, -12, -36};
    static const uint64_t err[16]   = {29087, 28482, 44508, 42356, 35319, 37670, 38551, 39320,
                                       28360, 32753, 38335, 50679, 44700, 49620, 47070, 41171};
    static const int16_t  qmv_x[4]  = {-196, -188, -228, -220};
    static const int16_t  qmv_y[4]  = {-436, -436, -436, -420};
    static const uint64_t qerr[4]   = {156756, 168763, 143351, 189005};
    // Both contexts stay in block row 0, so entry 0 (split) serves column 0 and entry 1 (whole)
    // serves column 1. Changing either value would lose one of the two kernel paths.
    static const int32_t  qsplit[4] = {1, 0, 1, 0};
    a->tf_chroma        = 1;
    for (int i = 0; i < 16; ++i) {
        a->tf_mv_16x16[i].x = mv_x[i];
        a->tf_mv_16x16[i].y = mv_y[i];
        a->tf_err_16x16[i]  = err[i];
    }
    for (int i = 0; i < 4; ++i) {
        a->tf_mv_32x32[i].x  = qmv_x[i];
        a->tf_mv_32x32[i].y  = qmv_y[i];
        a->tf_err_32x32[i]   = qerr[i];
        a->tf_split_32x32[i] = qsplit[i];
    }
    a->tf_block_row     = 0;
    a->tf_block_col     = 0;
    a->tf_distance_base = 1080;
    *b                  = *a;
    // This has to follow the copy, which would overwrite it. The column is then the only
    // difference between the two contexts.
    b->tf_block_col     = 1;
}

/* The context carries per-plane decays: the drawn noise levels, truncated. */
void set_decays(MeContext *ctx, const float noise_levels[3]) {
    // Truncation turns 1.9 into 1. The levels are clamped to 1..32760 beforehand, so no decay
    // becomes 0.
    for (int p = 0; p < 3; ++p) ctx->tf_decay[p] = (int32_t)noise_levels[p];
}

// This is a plain class and not a GoogleTest fixture, so the test classes have to forward SetUp
// and TearDown to it.
template <class Pixel> class PlanewiseFixture {
  protected:
    void set_up() {
        // The guard is created before the table set-ups and released in tear_down, so its lifetime
        // encloses them; keep this order.
        guard_.reset(new simd_test::KernelTableGuard);
        // The filter reaches ryx_log2f through a pointer, so the function tables have to be filled
        // before a kernel runs.
        setup_common_dsp_rtcd(get_cpu_flags_to_use());
        setup_aom_dsp_rtcd(get_cpu_flags_to_use());
        for (int p = 0; p < 3; ++p) {
            src_[p].assign(kPlaneSamples, 0);
            pred_[p].assign(kPlaneSamples, 0);
            accum_ref_[p].assign(kPlaneSamples, 0);
            accum_tst_[p].assign(kPlaneSamples, 0);
            count_ref_[p].assign(kPlaneSamples, 0);
            count_tst_[p].assign(kPlaneSamples, 0);
            noise_levels_[p] = 1.0f;
        }
    }
    void tear_down() { guard_.reset(); }

    /* Samples of `bd` bits; predictions within +-16 << (bd - 8) of their
     * source (clamped to the sample range) or unrelated to it. */
    void prepare_data(RYXRandom &rnd, int bd, int w, int h) {
        const int   max   = (1 << bd) - 1;
        // Drawn once per call, so a whole block is either near its source or unrelated to it. Bit
        // 7 is set in half of the values of each range used here (0..255, 0..1023, 0..4095).
        const int   mode  = rnd.random();
        const float scale = (rnd.random() & 128) ? 100.0f : 100000.0f;
        for (int p = 0; p < 3; ++p) {
            // The two scales give both small and very large decays: a draw of 0.5 becomes 50 or
            // 50000, and the latter is capped at 32760.
            const float v    = rnd.random_float() * scale;
            noise_levels_[p] = v < 1.0f ? 1.0f : (v < 32760.0f ? v : 32760.0f);
        }
        // This gives 32 at 8 bits, 128 at 10 and 512 at 12. Subtracting half of it makes the
        // offset run from -16 to 15 at 8 bits.
        const int span = 32 << (bd - 8);
        for (int r = 0; r < h; ++r)
            for (int j = 0; j < w; ++j) {
                // The row step of 256 has to match the strides given to the kernels in call.
                const int i = r * 256 + j;
                for (int p = 0; p < 3; ++p) src_[p][i] = (Pixel)(rnd.random() & max);
                for (int p = 0; p < 3; ++p) {
                    // The sum is kept in a signed int so that it can be clamped before the cast.
                    // At 8 bits, source 3 with offset -10 gives -7 and is stored as 0, where a
                    // bare cast would store 249.
                    int v = (mode & 128) ? rnd.random() & max : src_[p][i] + (rnd.random() % span) - span / 2;
                    pred_[p][i] = (Pixel)(v < 0 ? 0 : v > max ? max : v);
                }
            }
    }

    template <class Fn, class... Bd> void call(Fn f, const MeContext *ctx, int w, int h, bool ref, Bd... bd) {
        // The flag selects the accumulators only; both kernels read the same sources and
        // predictions.
        auto &acc = ref ? accum_ref_ : accum_tst_;
        auto &cnt = ref ? count_ref_ : count_tst_;
        // The pair 1, 1 is the 4:2:0 subsampling, so a 32x32 luma block has 16x16 chroma. The
        // trailing pack is empty for 8-bit kernels and holds the bit depth for the others.
        f(ctx, src_[0].data(), 256, pred_[0].data(), 256, src_[1].data(), src_[2].data(), 256, pred_[1].data(),
          pred_[2].data(), 256, (uint32_t)w, (uint32_t)h, 1, 1, acc[0].data(), cnt[0].data(), acc[1].data(),
          cnt[1].data(), acc[2].data(), cnt[2].data(), bd...);
    }

    void compare() {
        for (int color_channel = 0; color_channel < 3; ++color_channel) {
            // Because the sums carry over, a difference from one call usually remains in the later
            // comparisons, so the first failing iteration is the one to study.
            EXPECT_EQ(memcmp(accum_ref_[color_channel].data(), accum_tst_[color_channel].data(),
                             kPlaneSamples * sizeof(uint32_t)),
                      0)
                << "plane " << color_channel;
            EXPECT_EQ(memcmp(count_ref_[color_channel].data(), count_tst_[color_channel].data(),
                             kPlaneSamples * sizeof(uint16_t)),
                      0)
                << "plane " << color_channel;
        }
    }

    /* Checks `runs` calls, or (runs > 100) times them on data drawn once. */
    template <class Fn, class... Bd> void run_test(Fn ref, Fn tst, RYXRandom &rnd, int bd, int w, int h, int runs,
                                                   Bd... bit_depth) {
        MeContext a{}, b{};
        init_test_contexts(&a, &b);
        // The run count also selects the mode: 100 checks results, while 100000 goes on to the
        // timing loops.
        if (runs <= 100) {
            for (int i = 0; i < runs; ++i) {
                prepare_data(rnd, bd, w, h);
                // Even iterations take the split quarter and odd ones the whole quarter, so 100
                // runs exercise each fifty times.
                MeContext *ctx = (i & 1) ? &b : &a;
                set_decays(ctx, noise_levels_);
                call(ref, ctx, w, h, true, bit_depth...);
                call(tst, ctx, w, h, false, bit_depth...);
                compare();
            }
            return;
        }
        // Drawing once, before the clock is read, keeps data generation out of the measured time.
        prepare_data(rnd, bd, w, h);
        int64_t s0, u0, s1, u1, s2, u2;
        get_time(&s0, &u0);
        for (int i = 0; i < runs; ++i) {
            // Both timing loops alternate the contexts in the same way, so each kernel is timed on
            // the same mix of split and whole blocks.
            MeContext *ctx = (i & 1) ? &b : &a;
            set_decays(ctx, noise_levels_);
            call(ref, ctx, w, h, true, bit_depth...);
        }
        get_time(&s1, &u1);
        for (int i = 0; i < runs; ++i) {
            MeContext *ctx = (i & 1) ? &b : &a;
            set_decays(ctx, noise_levels_);
            call(tst, ctx, w, h, false, bit_depth...);
        }
        get_time(&s2, &u2);
        // The middle time stamp ends the scalar measurement and starts the other one. A gain above
        // 1 means that the tested kernel took less time.
        const double time_c = compute_elapsed_ms(s0, u0, s1, u1), time_o = compute_elapsed_ms(s1, u1, s2, u2);
        printf("c_time=%lf \t simd_time=%lf \t gain=%lf\t width=%d\t height=%d \t encoder_bit_depth=%d \n",
               time_c / 1000, time_o / 1000, time_c / time_o, w, h, bd);
    }

    std::unique_ptr<simd_test::KernelTableGuard> guard_;
    std::vector<Pixel>                           src_[3], pred_[3];
    std::vector<uint32_t>                        accum_ref_[3], accum_tst_[3];
    std::vector<uint16_t>                        count_ref_[3], count_tst_[3];
    float                                        noise_levels_[3];
};

using PlanewiseFilterKernel    = void (*)(RYX_TF_PLANEWISE_ARGS);
using PlanewiseFilterHbdKernel = void (*)(RYX_TF_PLANEWISE_HBD_ARGS);

class TemporalFilterTestPlanewiseMedium : public ::testing::TestWithParam<PlanewiseFilterKernel>,
                                          public PlanewiseFixture<uint8_t> {
  protected:
    void SetUp() override { set_up(); }
    void TearDown() override { tear_down(); }
    void run(int runs) {
        RYXRandom rnd(0, 255);
        for (int size = 32; size <= 32; size *= 2)
            run_test(ryx_av1_apply_temporal_filter_planewise_medium_c, GetParam(), rnd, 8, size, size, runs);
    }
};

TEST_P(TemporalFilterTestPlanewiseMedium, OperationCheck) { run(100); }
// GoogleTest skips tests with the DISABLED_ prefix unless asked to run them, so the long timing
// run stays out of normal runs.
TEST_P(TemporalFilterTestPlanewiseMedium, DISABLED_Speed) { run(100000); }

INSTANTIATE_TEST_SUITE_P(SSE4_1, TemporalFilterTestPlanewiseMedium,
                         ::testing::Values(ryx_av1_apply_temporal_filter_planewise_medium_sse4_1));
INSTANTIATE_TEST_SUITE_P(AVX2, TemporalFilterTestPlanewiseMedium,
                         ::testing::Values(ryx_av1_apply_temporal_filter_planewise_medium_avx2));

/* Each depth draws its own data: 10-bit samples for the 10-bit pass, 12-bit
 * ones for the 12-bit pass. */
class TemporalFilterTestPlanewiseMediumHbd : public ::testing::TestWithParam<PlanewiseFilterHbdKernel>,
                                             public PlanewiseFixture<uint16_t> {
  protected:
    void SetUp() override { set_up(); }
    void TearDown() override { tear_down(); }
    void run(int runs) {
        for (int size = 32; size <= 32; size *= 2)
            for (uint32_t bd : {10u, 12u}) {
                // Each depth needs its own generator, since masking can narrow a range but not
                // widen it: values of 0..1023 would never fill 12 bits. The accumulators are not
                // reset here, so the 12-bit pass adds to the sums of the 10-bit pass.
                RYXRandom rnd(0, (1 << bd) - 1);
                // The depth is passed twice: the int shapes the drawn samples, and the last
                // argument is forwarded to the kernels.
                run_test(ryx_av1_apply_temporal_filter_planewise_medium_hbd_c, GetParam(), rnd, (int)bd, size, size,
                         runs, bd);
            }
    }
};

TEST_P(TemporalFilterTestPlanewiseMediumHbd, OperationCheck) { run(100); }
TEST_P(TemporalFilterTestPlanewiseMediumHbd, DISABLED_Speed) { run(100000); }

// Keeps GoogleTest from reporting a failure if the suite has no instantiation, which matters only
// when both of those below are absent.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TemporalFilterTestPlanewiseMediumHbd);
INSTANTIATE_TEST_SUITE_P(SSE4_1, TemporalFilterTestPlanewiseMediumHbd,
                         ::testing::Values(ryx_av1_apply_temporal_filter_planewise_medium_hbd_sse4_1));
INSTANTIATE_TEST_SUITE_P(AVX2, TemporalFilterTestPlanewiseMediumHbd,
                         ::testing::Values(ryx_av1_apply_temporal_filter_planewise_medium_hbd_avx2));

} // namespace
