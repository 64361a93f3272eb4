/*
 * Block SSE and block subtraction against their scalar kernels over every
 * block size, 8-bit and high bit depth. The subtractions' whole residual
 * buffers are compared, so a kernel writing outside its block fails; the
 * high-bit-depth kernels see samples up to the largest of 8, 10 and 12 bits.
 */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <tuple>

#include "common/definitions.h"
#include "dsp/residual.h"
#include "dsp/sum_squares.h"
#include "gtest/gtest.h"
#include "mode_decision/compound_search.h"
#include "support/test_buffer_utils.h"

namespace {

using SseFunc              = int64_t (*)(const uint8_t *a, int32_t a_stride, const uint8_t *b, int32_t b_stride,
                            int32_t width, int32_t height);
using HbdSseFunc           = int64_t (*)(const uint16_t *a, int32_t a_stride, const uint16_t *b, int32_t b_stride,
                               int32_t width, int32_t height);
using SubtractBlockFunc    = void (*)(int32_t rows, int32_t cols, int16_t *diff, ptrdiff_t diff_stride,
                                   const uint8_t *src, ptrdiff_t src_stride, const uint8_t *pred,
                                   ptrdiff_t pred_stride);
using HbdSubtractBlockFunc = void (*)(int32_t rows, int32_t cols, int16_t *diff, ptrdiff_t diff_stride,
                                      const uint16_t *src, ptrdiff_t src_stride, const uint16_t *pred,
                                      ptrdiff_t pred_stride);

// Samples in the largest block, 128x128 = 16384; every static buffer below has this length,
// whatever block is under test.
constexpr int kMaxSize = 128 * 128;

// Both tables are indexed by BlockSize and must stay in its order and in step with each other:
// entry 2 is 8x4, entry 16 is 4x16 and entry 21, the last, is 64x16.
const int kWidths[]  = {4, 4, 8, 8, 8, 16, 16, 16, 32, 32, 32, 64, 64, 64, 128, 128, 4, 16, 8, 32, 16, 64};
const int kHeights[] = {4, 8, 4, 8, 16, 8, 16, 32, 16, 32, 64, 32, 64, 128, 64, 128, 16, 4, 32, 8, 64, 16};

// The parameter pairs a block size with the kernel under test, and Func is that kernel's
// signature. The generator covers the 8-bit range, which the high-bit-depth tests also use for
// their 8-bit round.
template <typename Func>
class BlockKernelTest : public ::testing::TestWithParam<std::tuple<BlockSize, Func>> {
  public:
    BlockKernelTest() : rnd_(0, 255) {}
    void TearDown() override {}

  protected:
    RYXRandom rnd_;
};

/* Source and reference drawn in turn, the rest of both left zero. */
template <typename T>
void fill_pair(RYXRandom &rnd, T *src, T *ref, int count) {
    // The buffers are static and outlive a single test, so they are cleared in full and not just
    // for count samples. Otherwise a 4x4 block could have samples of an earlier, larger block
    // behind it.
    memset(src, 0, kMaxSize * sizeof(T));
    memset(ref, 0, kMaxSize * sizeof(T));
    for (int k = 0; k < count; ++k) {
        src[k] = (T)rnd.random();
        ref[k] = (T)rnd.random();
    }
}

using AomSseTest = BlockKernelTest<SseFunc>;

// Both strides equal the width, so the block is packed into the first w * h samples, just what
// fill_pair draws. Each of the 100 rounds uses new samples.
TEST_P(AomSseTest, MatchTest) {
    const int     w = kWidths[std::get<0>(GetParam())], h = kHeights[std::get<0>(GetParam())];
    const SseFunc tst_func = std::get<1>(GetParam());
    static uint8_t src[kMaxSize], ref[kMaxSize];
    for (int i = 0; i < 100; ++i) {
        fill_pair(rnd_, src, ref, w * h);
        const int64_t res_ref = ryx_aom_sse_c(src, w, ref, w, w, h);
        const int64_t res_tst = tst_func(src, w, ref, w, w, h);
        ASSERT_EQ(res_ref, res_tst);
    }
}

using AomSseHighbdTest = BlockKernelTest<HbdSseFunc>;
// googletest reports a failure for a TEST_P suite that is never instantiated; this line permits
// that for the suite.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(AomSseHighbdTest);

/* Past the block sizes: 22 is 40x40, 23 is 36x36. */
TEST_P(AomSseHighbdTest, MatchTest) {
    const int        v = std::get<0>(GetParam());
    // The tables end at entry 21, so 22 and 23 must not index them. The height may read w because
    // w is declared before it in the same statement.
    const int        w = v < 22 ? kWidths[v] : v == 22 ? 40 : 36, h = v < 22 ? kHeights[v] : w;
    const int        reps     = v < 22 ? 100 : 10;
    const HbdSseFunc tst_func = std::get<1>(GetParam());
    static uint16_t  src[kMaxSize], ref[kMaxSize];
    for (int bd : {8, 10, 12}) {
        // The largest samples are 255, 1023 and 4095. In the 8-bit round this generator is left
        // unused and the fixture's one draws instead.
        RYXRandom rnd(0, (1 << bd) - 1);
        for (int i = 0; i < reps; ++i) {
            fill_pair(bd == 8 ? rnd_ : rnd, src, ref, w * h);
            // The sum needs its 64 bits: a 128x128 block of 12-bit samples can reach 16384 * 4095
            // * 4095 = 274743705600.
            const int64_t res_ref = ryx_aom_highbd_sse_c(src, w, ref, w, w, h);
            const int64_t res_tst = tst_func(src, w, ref, w, w, h);
            ASSERT_EQ(res_ref, res_tst) << "Mismatch: ref = " << res_ref << ", test = " << res_tst
                                        << ", width = " << w << ", height = " << h << "\n";
        }
    }
}

using AomSubtractBlockTest = BlockKernelTest<SubtractBlockFunc>;

TEST_P(AomSubtractBlockTest, MatchTest) {
    const int               w = kWidths[std::get<0>(GetParam())], h = kHeights[std::get<0>(GetParam())];
    const SubtractBlockFunc tst_func = std::get<1>(GetParam());
    static uint8_t          src[kMaxSize], pred[kMaxSize];
    // Static storage keeps these arrays, 32 KB each, off the stack.
    static int16_t          diff_ref_[kMaxSize], diff_tst_[kMaxSize];
    for (int i = 0; i < 100; ++i) {
        fill_pair(rnd_, src, pred, w * h);
        // Both residual buffers are zeroed in every round, so that what lies outside the block is
        // equal until a kernel writes there.
        memset(diff_ref_, 0, sizeof(diff_ref_));
        memset(diff_tst_, 0, sizeof(diff_tst_));
        // The subtraction kernels take rows before columns, so h comes before w, unlike the SSE
        // kernels above. Source, prediction and residual all use the width as stride.
        ryx_aom_subtract_block_c(h, w, diff_ref_, w, src, w, pred, w);
        tst_func(h, w, diff_tst_, w, src, w, pred, w);
        // sizeof covers all 16384 residuals and not just w * h: after a 4x4 block, a nonzero value
        // stored at index 16 or later still fails.
        ASSERT_EQ(0, memcmp(diff_ref_, diff_tst_, sizeof(diff_ref_)));
    }
}

using AomHighbdSubtractBlockTest = BlockKernelTest<HbdSubtractBlockFunc>;

// Works as the 8-bit test does, once per bit depth. Residuals reach at most 4095 either way, which
// fits int16_t.
TEST_P(AomHighbdSubtractBlockTest, MatchTest) {
    const int                  w = kWidths[std::get<0>(GetParam())], h = kHeights[std::get<0>(GetParam())];
    const HbdSubtractBlockFunc tst_func = std::get<1>(GetParam());
    static uint16_t            src[kMaxSize], pred[kMaxSize];
    static int16_t             diff_ref_[kMaxSize], diff_tst_[kMaxSize];
    for (int bd : {8, 10, 12}) {
        RYXRandom rnd(0, (1 << bd) - 1);
        for (int i = 0; i < 100; ++i) {
            fill_pair(bd == 8 ? rnd_ : rnd, src, pred, w * h);
            memset(diff_ref_, 0, sizeof(diff_ref_));
            memset(diff_tst_, 0, sizeof(diff_tst_));
            ryx_aom_highbd_subtract_block_c(h, w, diff_ref_, w, src, w, pred, w);
            tst_func(h, w, diff_tst_, w, src, w, pred, w);
            ASSERT_EQ(0, memcmp(diff_ref_, diff_tst_, sizeof(diff_ref_))) << "bit depth " << bd;
        }
    }
}

// The end of a Range is excluded, so BLOCK_SIZES itself is not tested. Each value below it needs
// an entry in kWidths and kHeights.
const auto kBlockSizes = ::testing::Range(BLOCK_4X4, BLOCK_SIZES);

INSTANTIATE_TEST_SUITE_P(AVX2, AomSseTest, ::testing::Combine(kBlockSizes, ::testing::Values(ryx_aom_sse_avx2)));
// The excluded end of 24 lets 22 and 23 through, the two square sizes the test handles without the
// tables. The cast is needed because they are passed as BlockSize.
INSTANTIATE_TEST_SUITE_P(AVX2, AomSseHighbdTest,
                         ::testing::Combine(::testing::Range(BLOCK_4X4, (BlockSize)24),
                                            ::testing::Values(ryx_aom_highbd_sse_avx2)));
INSTANTIATE_TEST_SUITE_P(SSE2, AomSubtractBlockTest,
                         ::testing::Combine(kBlockSizes, ::testing::Values(ryx_aom_subtract_block_sse2)));
// The same suite is instantiated a second time; the prefix keeps the two sets of test names apart.
INSTANTIATE_TEST_SUITE_P(AVX2, AomSubtractBlockTest,
                         ::testing::Combine(kBlockSizes, ::testing::Values(ryx_aom_subtract_block_avx2)));
INSTANTIATE_TEST_SUITE_P(SSE2, AomHighbdSubtractBlockTest,
                         ::testing::Combine(kBlockSizes, ::testing::Values(ryx_aom_highbd_subtract_block_sse2)));

} // namespace
