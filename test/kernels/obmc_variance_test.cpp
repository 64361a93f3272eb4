/*
 * Tests the overlapped block motion compensation (OBMC) kernels, which measure a prediction
 * against a weighted source through a per-sample mask, and the kernels that build that weighted
 * source and mask. The checks take three routes: suites driven by a shared kernel table, one test
 * that calls through the dispatch pointers after selecting each --asm level, and fixtures that
 * pair a named variant with its scalar kernel. In the fixtures every iteration refills the inputs,
 * hands both kernels the same data and compares the results. The measuring kernels return numbers,
 * while the target weighting writes arrays, so its fixture keeps two sets of buffers and compares
 * them whole.
 */
#include <string.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "RyxAv1Enc.h"
#include "dsp/obmc_variance.h"
#include "dsp/rtcd.h"
#include "enc_settings.h"
#include "gtest/gtest.h"
#include "kernels/obmc_kernel_fixture.h"
#include "kernels/obmc_variance_table.h"
#include "kernels/simd_suite.h"
#include "kernels/variance_asm_level.h"
#include "prediction/obmc_prediction.h"
#include "support/test_buffer_utils.h"

namespace {

RYX_SIMD_SUITE(ObmcVariance, SSE4_1, obmc_variance_table);
RYX_SIMD_SUITE(ObmcVariance, AVX2, obmc_variance_table);

// One block size with its dispatched and scalar kernels. The first three kernel members hold the
// address of the dispatch pointer rather than its value: the table is built before the test
// selects a level, so a copied value would go on naming whatever kernel was set at that time. The
// test dereferences them at each call.
struct Sized {
    uint32_t                                          w, h;
    decltype(&ryx_aom_obmc_sad4x4)                    sad;
    decltype(&ryx_aom_obmc_variance4x4)               var;
    decltype(&ryx_aom_obmc_sub_pixel_variance4x4)     subpel;
    RyxObmcSadFn                                      sad_c;
    RyxObmcVarianceFn                                 var_c;
};
// The size is pasted into each name: (16, 8) gives ryx_aom_obmc_sad16x8 and
// ryx_aom_obmc_sad16x8_c, and likewise for the variances. The expansion ends in a comma so that
// the size list can string the entries together.
#define RYX_SIZED(w, h)                                                                                       \
    {w,                                                                                                       \
     h,                                                                                                       \
     &ryx_aom_obmc_sad##w##x##h,                                                                              \
     &ryx_aom_obmc_variance##w##x##h,                                                                         \
     &ryx_aom_obmc_sub_pixel_variance##w##x##h,                                                               \
     ryx_aom_obmc_sad##w##x##h##_c,                                                                           \
     ryx_aom_obmc_variance##w##x##h##_c},
const std::vector<Sized> kSized = {RYX_DSP_BLOCK_SIZES(RYX_SIZED)};
#undef RYX_SIZED

/* The rounding edge of each sample: with a mask of 0 to 4096 and a weighted
 * source set so that wsrc - pre mask is +-2048 (rounds to magnitude 1) or
 * +-2047 (rounds to 0), every size at every --asm level gives the values the
 * definition gives, and the sub-pixel variance at (0, 0) equals the variance. */
TEST(ObmcVariancePointersAVX2, RoundingEdgesAtEveryAsmLevel) {
    // The skip comes before the first level is selected, so a processor without AVX2 leaves the
    // kernel pointers as they were.
    if (!simd_test::cpu_has_level(simd_test::Level::AVX2))
        GTEST_SKIP() << "the processor lacks AVX2";
    // Declared ahead of the loop so that its lifetime covers every level the test selects.
    simd_test::KernelTableGuard        guard;
    // A fixed seed, so that a failing size and level fail again on the next run with the same
    // samples.
    std::mt19937                       rng(57);
    std::uniform_int_distribution<int> byte(0, 255), mask_of(0, 4096);
    // The kernels round a difference from the 4096 scale by adding half and shifting by 12: 2048 +
    // 2048 = 4096 gives 1, 2047 + 2048 = 4095 gives 0. The negative values catch a variant that
    // shifts without treating the sign separately.
    const int32_t                      edges[] = {2048, -2048, 2047, -2047};
    for (const char *level : variance_test::kAsmLevels) {
        variance_test::select_asm_level(level);
        for (const Sized &k : kSized) {
            // Only the prediction has a stride. The weighted source and the mask are packed at the
            // block width, so the 5 spare columns expose a kernel that steps all three buffers
            // alike.
            const int32_t        stride = (int32_t)k.w + 5;
            const uint32_t       n      = k.w * k.h;
            // The extra row below the block and the spare columns at its right give the bilinear
            // sub-pixel filter room to read past the block.
            std::vector<uint8_t> pre((k.h + 1) * stride + 1);
            std::vector<int32_t> wsrc(n), mask(n);
            for (auto &v : pre) v = (uint8_t)byte(rng);
            const std::string at = std::to_string(k.w) + "x" + std::to_string(k.h) + " at --asm " + level;
            for (int32_t d : edges) {
                // The same difference everywhere: variance 0, sse and SAD n m.
                for (uint32_t i = 0; i < k.h; ++i)
                    for (uint32_t j = 0; j < k.w; ++j) {
                        mask[i * k.w + j] = mask_of(rng);
                        // With a sample of 100, a mask of 4096 and d = 2047 the weighted source is
                        // 411647, and the kernel gets 2047 back after taking off 409600. The
                        // largest product, 255 * 4096 = 1044480, leaves ample room in 32 bits.
                        wsrc[i * k.w + j] = pre[i * stride + j] * mask[i * k.w + j] + d;
                    }
                const uint32_t m   = (d == 2048 || d == -2048) ? 1 : 0;
                // A starting value that is neither 0 nor a block's sample count, so a kernel that
                // never writes the sum fails the check below.
                uint32_t       sse = 7;
                EXPECT_EQ((*k.sad)(pre.data(), stride, wsrc.data(), mask.data()), n * m) << at << " d " << d;
                // Equal differences cancel out: for 16x8 and d = 2048 the sum is 128 and the sse
                // 128, so the variance is 128 - 128 * 128 / 128 = 0. For d = -2048 the sum is -128
                // and its square is the same.
                EXPECT_EQ((*k.var)(pre.data(), stride, wsrc.data(), mask.data(), &sse), 0u) << at << " d " << d;
                EXPECT_EQ(sse, n * m) << at << " d " << d;
            }
            // Random differences: the scalar results, and (0, 0) is the variance.
            for (uint32_t i = 0; i < n; ++i) {
                mask[i] = mask_of(rng);
                // Spans -2048 to 1046527, which is the range of sample times mask, 0 to 1044480,
                // widened by half a rounding step at both ends. The cast comes before the
                // subtraction so that the subtraction is signed.
                wsrc[i] = byte(rng) * 4096 + (int32_t)(rng() % 4096) - 2048;
            }
            // Three different starting values, so that an output left unwritten cannot match by
            // chance.
            uint32_t       sse_c = 1, sse = 2, sse_sub = 3;
            // The scalar kernel is called by name and not through a dispatch pointer, so the
            // reference stays the same at every level.
            const uint32_t want = k.var_c(pre.data(), stride, wsrc.data(), mask.data(), &sse_c);
            EXPECT_EQ((*k.var)(pre.data(), stride, wsrc.data(), mask.data(), &sse), want) << at;
            EXPECT_EQ(sse, sse_c) << at;
            // At offset (0, 0) the filter passes the samples through unchanged, so the plain
            // variance is the expected result and no separate scalar sub-pixel call is needed.
            EXPECT_EQ((*k.subpel)(pre.data(), stride, 0, 0, wsrc.data(), mask.data(), &sse_sub), want) << at;
            EXPECT_EQ(sse_sub, sse_c) << at;
            EXPECT_EQ((*k.sad)(pre.data(), stride, wsrc.data(), mask.data()),
                      k.sad_c(pre.data(), stride, wsrc.data(), mask.data()))
                << at;
        }
    }
}

/* The OBMC variances and sub-pixel variances of every block size against
 * the scalar kernels (the sub-pixel ones at random offsets, 0 included). */
class OBMCVarianceTest : public ObmcKernelTest<RyxObmcVarianceFn> {
  protected:
    // An ASSERT leaves only this method, not its caller. That is enough here because the test
    // bodies do nothing after the call, and the first mismatch ends the iterations.
    void run_check_output(int iterations) {
        for (int i = 0; i < iterations; ++i) {
            fill_obmc_data();
            uint32_t       sse_ref = 0, sse_tst = 0;
            const uint32_t var_ref = ref_func_(pre_.get(), kStride, wsrc_.get(), mask_.get(), &sse_ref);
            const uint32_t var_tst = tst_func_(pre_.get(), kStride, wsrc_.get(), mask_.get(), &sse_tst);
            ASSERT_EQ(var_tst, var_ref) << "compare var error";
            ASSERT_EQ(sse_tst, sse_ref) << "compare sse error";
        }
    }
};

class OBMCSubPixelVarianceTest : public ObmcKernelTest<RyxObmcSubpixVarianceFn> {
  protected:
    // Offsets count eighths of a sample, hence the bounds 0 and 7.
    OBMCSubPixelVarianceTest() : offset_rnd_(0, 7) {}
    void run_check_output(int iterations) {
        for (int i = 0; i < iterations; ++i) {
            fill_obmc_data();
            // One pair of offsets is drawn per fill and given to both kernels. The failure text
            // prints it because the filter work depends on the offset, and a fault may show at a
            // few positions only.
            const int      x = offset_rnd_.random();
            const int      y = offset_rnd_.random();
            uint32_t       sse_ref = 0, sse_tst = 0;
            const uint32_t var_ref = ref_func_(pre_.get(), kStride, x, y, wsrc_.get(), mask_.get(), &sse_ref);
            const uint32_t var_tst = tst_func_(pre_.get(), kStride, x, y, wsrc_.get(), mask_.get(), &sse_tst);
            ASSERT_EQ(var_tst, var_ref) << "compare var error at offset x=" << x << " y=" << y;
            ASSERT_EQ(sse_tst, sse_ref) << "compare sse error at offset x=" << x << " y=" << y;
        }
    }
    RYXRandom offset_rnd_;
};

TEST_P(OBMCVarianceTest, RunCheckOutput) { run_check_output(1000); }
TEST_P(OBMCSubPixelVarianceTest, RunCheckOutput) { run_check_output(1000); }

// Builds a (scalar, variant) pair: (16, 8, avx2) gives ryx_aom_obmc_variance16x8_c and
// ryx_aom_obmc_variance16x8_avx2. Both have the same type, so swapping them would still compile.
#define RYX_VARIANCE_ROW(w, h, level) \
    std::make_tuple(ryx_aom_obmc_variance##w##x##h##_c, ryx_aom_obmc_variance##w##x##h##_##level),
// The size list passes a width and a height only, so each level needs a two-argument wrapper that
// supplies its suffix.
#define RYX_VARIANCE_ROW_SSE4_1(w, h) RYX_VARIANCE_ROW(w, h, sse4_1)
#define RYX_VARIANCE_ROW_AVX2(w, h) RYX_VARIANCE_ROW(w, h, avx2)
#define RYX_SUBPEL_ROW_SSE4_1(w, h) \
    std::make_tuple(ryx_aom_obmc_sub_pixel_variance##w##x##h##_c, ryx_aom_obmc_sub_pixel_variance##w##x##h##_sse4_1),
using ObmcVarianceRow = std::tuple<RyxObmcVarianceFn, RyxObmcVarianceFn>;
using ObmcSubpelRow   = std::tuple<RyxObmcSubpixVarianceFn, RyxObmcSubpixVarianceFn>;
const ObmcVarianceRow kVarianceSse41[] = {RYX_OBMC_TEST_SIZES(RYX_VARIANCE_ROW_SSE4_1)};
const ObmcVarianceRow kVarianceAvx2[]  = {RYX_OBMC_TEST_SIZES(RYX_VARIANCE_ROW_AVX2)};
const ObmcSubpelRow   kSubpelSse41[]   = {RYX_OBMC_TEST_SIZES(RYX_SUBPEL_ROW_SSE4_1)};
#undef RYX_VARIANCE_ROW
#undef RYX_VARIANCE_ROW_SSE4_1
#undef RYX_VARIANCE_ROW_AVX2
#undef RYX_SUBPEL_ROW_SSE4_1
INSTANTIATE_TEST_SUITE_P(SSE4_1, OBMCVarianceTest, ::testing::ValuesIn(kVarianceSse41));
INSTANTIATE_TEST_SUITE_P(AVX2, OBMCVarianceTest, ::testing::ValuesIn(kVarianceAvx2));
INSTANTIATE_TEST_SUITE_P(SSE4_1, OBMCSubPixelVarianceTest, ::testing::ValuesIn(kSubpelSse41));

/* The target weighting of one neighbour, variant against scalar kernel, at
 * each overlap: the whole weighted-source, mask and strip buffers compared
 * after each of 10 random fills. The block is at least as wide as the
 * neighbour (a 64-wide strip over a 52-wide block would spill into the next
 * row and test only which row is written last). */
using CalcTargetWeightedPredFunc  = OverlappableFn;
using CalcTargetWeightedPredParam = std::tuple<int, CalcTargetWeightedPredFunc, CalcTargetWeightedPredFunc>;

class CalcTargetWeightedPredTest : public ::testing::TestWithParam<CalcTargetWeightedPredParam> {
  protected:
    // At a stride of 128 this holds 256 rows. The largest case, a 64-wide neighbour, needs far
    // fewer, and the rest acts as a guard area that the comparison also covers.
    static constexpr size_t kEntries = 32768;
    CalcTargetWeightedPredTest()
        : rnd_(10, false),
          overlap_(std::get<0>(GetParam())),
          ref_func_(std::get<1>(GetParam())),
          tst_func_(std::get<2>(GetParam())),
          mask_buf_ref(kEntries),
          mask_buf_tst(kEntries),
          wsrc_buf_ref(kEntries),
          wsrc_buf_tst(kEntries),
          tmp_ref(kEntries),
          tmp_tst(kEntries) {
        // Clears the block descriptor, so that apart from n4_w, which the run sets, both kernels
        // see zeros and null pointers.
        memset(&xd_, 0, sizeof(xd_));
    }

    void run_check_output() {
        // The neighbour's size in units of 4 samples: overlap 2 gives 1 and overlap 32 gives 16,
        // or 64 samples. The lower bound keeps the size at 1 for an overlap below 2.
        const uint8_t op    = (uint8_t)((overlap_ >> 1) < 1 ? 1 : overlap_ >> 1);
        const int     units = (overlap_ >> 2) + 5;
        // Overlap 8 gives 2 + 5 = 7 units, a 28-wide block. Overlap 32 gives 13, which is raised
        // to the neighbour's 16 so that the strip stays within the block's rows.
        xd_.n4_w            = (uint8_t)(units < op ? op : units);
        const int32_t     bw = 4 * xd_.n4_w;
        // The same strip and stride fill both prediction slots, so one context serves the above
        // and the left kernels.
        ObmcTargetContext ref{wsrc_buf_ref.data(), mask_buf_ref.data(), tmp_ref.data(), tmp_stride_,
                              tmp_ref.data(),      tmp_stride_,         overlap_,       bw};
        ObmcTargetContext tst{wsrc_buf_tst.data(), mask_buf_tst.data(), tmp_tst.data(), tmp_stride_,
                              tmp_tst.data(),      tmp_stride_,         overlap_,       bw};
        for (int iter = 0; iter < 10; ++iter) {
            for (size_t j = 0; j < kEntries; ++j) {
                // Both sets start from equal random contents, so a stray write outside the strip
                // shows up as a difference, as does a wrong update of values already there.
                mask_buf_ref[j] = mask_buf_tst[j] = rnd_.random();
                wsrc_buf_ref[j] = wsrc_buf_tst[j] = rnd_.random();
                tmp_ref[j] = tmp_tst[j] = (uint8_t)(rnd_.random() % 255);
            }
            ref_func_(0, &xd_, 0, op, nullptr, &ref);
            tst_func_(0, &xd_, 0, op, nullptr, &tst);
            // The vectors are compared whole first, and the element loop runs only to name the
            // first index that differs. This avoids 32768 assertions per buffer when they agree.
            if (mask_buf_ref != mask_buf_tst)
                for (size_t j = 0; j < kEntries; ++j)
                    ASSERT_EQ(mask_buf_ref[j], mask_buf_tst[j]) << "Mismatch for mask_buf at idx " << j;
            if (wsrc_buf_ref != wsrc_buf_tst)
                for (size_t j = 0; j < kEntries; ++j)
                    ASSERT_EQ(wsrc_buf_ref[j], wsrc_buf_tst[j]) << "Mismatch for wsrc_buf at idx " << j;
            // The strip is an input, and comparing it catches a kernel that writes to it where the
            // other does not.
            if (tmp_ref != tmp_tst)
                for (size_t j = 0; j < kEntries; ++j)
                    ASSERT_EQ(tmp_ref[j], tmp_tst[j]) << "Mismatch for tmp at idx " << j;
        }
    }

    RYXRandom                  rnd_;
    int                        overlap_;
    CalcTargetWeightedPredFunc ref_func_, tst_func_;
    MacroBlockD                xd_;
    std::vector<int32_t>       mask_buf_ref, mask_buf_tst, wsrc_buf_ref, wsrc_buf_tst;
    std::vector<uint8_t>       tmp_ref, tmp_tst;
    int                        tmp_stride_ = 128;
};

/* One fixture under the two suite names. */
using CalcTargetWeightedPredTestAbove = CalcTargetWeightedPredTest;
using CalcTargetWeightedPredTestLeft  = CalcTargetWeightedPredTest;
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CalcTargetWeightedPredTestAbove);

TEST_P(CalcTargetWeightedPredTestAbove, RunCheckOutput) { run_check_output(); }
TEST_P(CalcTargetWeightedPredTestLeft, RunCheckOutput) { run_check_output(); }

// These give neighbours of 4, 8, 16, 32 and 64 samples over blocks 20, 24, 28, 36 and 64 samples
// wide.
const int kOverlaps[] = {2, 4, 8, 16, 32};
INSTANTIATE_TEST_SUITE_P(AVX2, CalcTargetWeightedPredTestAbove,
                         ::testing::Combine(::testing::ValuesIn(kOverlaps),
                                            ::testing::Values(ryx_av1_calc_target_weighted_pred_above_c),
                                            ::testing::Values(ryx_av1_calc_target_weighted_pred_above_avx2)));
INSTANTIATE_TEST_SUITE_P(AVX2, CalcTargetWeightedPredTestLeft,
                         ::testing::Combine(::testing::ValuesIn(kOverlaps),
                                            ::testing::Values(ryx_av1_calc_target_weighted_pred_left_c),
                                            ::testing::Values(ryx_av1_calc_target_weighted_pred_left_avx2)));

} // namespace
