/*
 * Picture averages at SSE2 against the scalar kernels, on 35 block sizes
 * (widths 4 to 64, 24 and 48 among them) filled with zeros, 255 or random
 * samples: the two-dimensional average and the one-line average of the
 * first row.
 */
#include <stdint.h>
#include <string.h>

#include <tuple>
#include <vector>

#include "dsp/picture_copy.h"
#include "gtest/gtest.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

// PATTERN_MAX sets every sample to 255. Two of them add up to 510, which no longer fits a byte, so
// a kernel that summed in 8 bits would not get 255 back.
enum TestPattern { PATTERN_ZERO, PATTERN_MAX, PATTERN_RANDOM };

using BlockDims    = std::tuple<uint32_t, uint32_t>;
using AverageFunc  = void (*)(const uint8_t *src0, uint32_t src0_stride, const uint8_t *src1, uint32_t src1_stride,
                             uint8_t *dst, uint32_t dst_stride, uint32_t width, uint32_t height);
using Average1Func = void (*)(const uint8_t *src0, const uint8_t *src1, uint8_t *dst, uint32_t width);

// Pairs are (width, height). No side may exceed 64: the buffers hold 64 rows of the 128-byte
// stride, and the last sample of a 64x64 block sits at 63 * 128 + 63 = 8127 of 8192.
const std::vector<BlockDims> kBlocks = {
    BlockDims(64, 64), BlockDims(32, 64), BlockDims(64, 32), BlockDims(32, 32), BlockDims(16, 32), BlockDims(32, 16),
    BlockDims(16, 16), BlockDims(8, 16),  BlockDims(16, 8),  BlockDims(8, 8),   BlockDims(4, 8),   BlockDims(4, 4),
    BlockDims(8, 4),   BlockDims(16, 4),  BlockDims(4, 16),  BlockDims(32, 8),  BlockDims(8, 32),  BlockDims(64, 16),
    BlockDims(16, 64), BlockDims(24, 24), BlockDims(16, 24), BlockDims(24, 16), BlockDims(8, 24),  BlockDims(24, 8),
    BlockDims(24, 64), BlockDims(24, 48), BlockDims(24, 32), BlockDims(32, 24), BlockDims(48, 48), BlockDims(16, 48),
    BlockDims(32, 48), BlockDims(48, 16), BlockDims(48, 32), BlockDims(64, 48), BlockDims(48, 64)};
const TestPattern kPatterns[] = {PATTERN_ZERO, PATTERN_MAX, PATTERN_RANDOM};

// The parameter supplies the block, the fill and the two SSE2 kernels, while the test body names
// the scalar kernels itself. Both sides read the same sources and write to separate destinations.
class PictureOperatorTest
    : public ::testing::TestWithParam<std::tuple<BlockDims, TestPattern, AverageFunc, Average1Func>> {
  public:
    // test_size_ has its value from its member initialiser before this body runs. The buffers are
    // requested with 8-byte alignment, so the SSE2 kernels are promised no 16-byte aligned
    // addresses.
    PictureOperatorTest()
        : pu_width_(std::get<0>(std::get<0>(GetParam()))),
          pu_height_(std::get<1>(std::get<0>(GetParam()))),
          test_pattern_(std::get<1>(GetParam())),
          func_(std::get<2>(GetParam())),
          func_1line_(std::get<3>(GetParam())) {
        src0_    = (uint8_t *)aligned_test_memalign(8, test_size_);
        src1_    = (uint8_t *)aligned_test_memalign(8, test_size_);
        dst_tst_ = (uint8_t *)aligned_test_memalign(8, test_size_);
        dst_ref_ = (uint8_t *)aligned_test_memalign(8, test_size_);
        if (dst_tst_ && dst_ref_) {
            memset(dst_tst_, 0, test_size_);
            memset(dst_ref_, 0, test_size_);
        }
    }

  protected:
    // Allocation is checked here and not in the constructor, where a fatal assertion is not
    // possible; a failure at this point also keeps the test body from running on null buffers.
    void SetUp() override { ASSERT_TRUE(src0_ && src1_ && dst_tst_ && dst_ref_) << "allocation failed"; }
    void TearDown() override {
        // gtest calls TearDown even when SetUp has failed, so some of the pointers may be null.
        for (uint8_t *p : {src0_, src1_, dst_tst_, dst_ref_})
            if (p)
                aligned_test_free(p);
    }
    // Fills the sources completely, including the gaps between rows, so a kernel that reads past
    // the block's width picks up ordinary pattern samples there.
    void prepare_data() {
        RYXRandom rnd(0, 255);
        if (test_pattern_ == PATTERN_RANDOM) {
            for (int i = 0; i < test_size_; ++i) {
                src0_[i] = (uint8_t)rnd.random();
                src1_[i] = (uint8_t)rnd.random();
            }
        } else {
            memset(src0_, test_pattern_ == PATTERN_MAX ? 255 : 0, test_size_);
            memset(src1_, test_pattern_ == PATTERN_MAX ? 255 : 0, test_size_);
        }
    }

    int          test_size_ = 8192;
    uint32_t     pu_width_, pu_height_;
    TestPattern  test_pattern_;
    AverageFunc  func_;
    Average1Func func_1line_;
    // Twice the widest block, so rows never touch and a kernel that confuses stride with width
    // reads the wrong samples.
    uint32_t     stride_ = 128;
    uint8_t     *src0_ = nullptr, *src1_ = nullptr, *dst_tst_ = nullptr, *dst_ref_ = nullptr;
};

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PictureOperatorTest);

// Runs the two-dimensional pair and then the one-line pair on the same sources. The checks are
// EXPECTs, so the one-line kernels are still compared when the first check fails.
TEST_P(PictureOperatorTest, AvgTest) {
    prepare_data();
    func_(src0_, stride_, src1_, stride_, dst_tst_, stride_, pu_width_, pu_height_);
    ryx_picture_average_kernel_c(src0_, stride_, src1_, stride_, dst_ref_, stride_, pu_width_, pu_height_);
    int fail_pixel_count = 0;
    // Counts differing samples inside the block only; the columns from the width up to the stride
    // are not looked at.
    for (uint32_t r = 0; r < pu_height_; ++r)
        for (uint32_t c = 0; c < pu_width_; ++c)
            fail_pixel_count += dst_ref_[r * stride_ + c] != dst_tst_[r * stride_ + c];
    EXPECT_EQ(0, fail_pixel_count) << "compare picture average result error"
                                   << "in pu for " << fail_pixel_count << "times,"
                                   << " at func: [picture average] ";

    // Writes over the first row of the destinations, so the two-dimensional result has to be
    // compared before this point.
    ryx_picture_average_kernel1_line_c(src0_, src1_, dst_ref_, pu_width_);
    func_1line_(src0_, src1_, dst_tst_, pu_width_);
    fail_pixel_count = 0;
    for (uint32_t c = 0; c < pu_width_; ++c) fail_pixel_count += dst_ref_[c] != dst_tst_[c];
    EXPECT_EQ(0, fail_pixel_count) << "compare picture average 1line result error"
                                   << "in pu for " << fail_pixel_count << "times,"
                                   << " at func: [picture average 1line] ";
}

// 35 blocks and 3 patterns with a single kernel each make 105 instances.
INSTANTIATE_TEST_SUITE_P(SSE2, PictureOperatorTest,
                         ::testing::Combine(::testing::ValuesIn(kBlocks), ::testing::ValuesIn(kPatterns),
                                            ::testing::Values(ryx_picture_average_kernel_sse2),
                                            ::testing::Values(ryx_picture_average_kernel1_line_sse2)));

} // namespace
