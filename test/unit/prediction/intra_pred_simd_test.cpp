/*
 * The SIMD intra predictors (8-bit, and the high-bit-depth ones at 10
 * bits) against their scalar kernels, called directly: 1,000 edge draws per kernel (the first all at the maximum),
 * both outputs pre-filled alike with 0x00 and again with 0xFF and compared
 * whole, so that a write outside the block shows.
 */
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

#include "dsp/cpu_flags.h"
#include "dsp/rtcd.h"
#include "gtest/gtest.h"
#include "kernels/simd_harness.h"
#include "prediction/intra_prediction.h"
#include "support/test_buffer_utils.h"

namespace {

// (kernel under test, scalar kernel, width, height, bit depth)
using IntraParam = std::tuple<IntraPredFn, IntraPredFn, int, int, int>;

// Each table row becomes one test: SetUp unpacks the tuple into the members, and the test body
// feeds one shared pair of edge buffers to both kernels, each writing its own output of the same
// size.
class LowbdIntraPredTest : public ::testing::TestWithParam<IntraParam> {
  protected:
    // The largest block, 64x64, fills all 64 rows but only the first 64 of 192 columns, so the
    // remaining 128 columns catch writes past the right edge. A write to the left of row y lands
    // in the tail of row y - 1 and is compared there.
    static constexpr int       kAbove = 192, kLeft = 128, kStride = 192, kRows = 64;
    // Leaves room in front of the above row, because predictors read the top-left corner as
    // above[-1]. The left column has no such margin and is passed from its first element.
    static constexpr ptrdiff_t kAboveOffset = 16;

    // Runs before each table row. The guard has to exist before the kernel table is filled,
    // otherwise there would be no earlier state to go back to.
    void SetUp() override {
        std::tie(pred_fn_, ref_fn_, width_, height_, bit_depth_) = GetParam();
        // Largest sample value at this depth: for 8 bits, (1 << 8) - 1 = 255.
        mask_                                                   = (1 << bit_depth_) - 1;
        // The scalar V copies rows through the memory-copy pointer: the
        // table is filled once per test and restored afterwards.
        guard_.reset(new simd_test::KernelTableGuard);
        setup_common_dsp_rtcd(get_cpu_flags_to_use());
    }
    // Dropping the guard here ends its hold on the kernel table before the next test's SetUp
    // creates a new one.
    void TearDown() override { guard_.reset(); }

    // Owned through a pointer so that its lifetime runs from SetUp to TearDown and not from
    // construction to destruction of the fixture.
    std::unique_ptr<simd_test::KernelTableGuard> guard_;

    std::vector<uint8_t> above_data_ = std::vector<uint8_t>(kAbove);
    std::vector<uint8_t> left_col_   = std::vector<uint8_t>(kLeft);
    std::vector<uint8_t> dst_tst_    = std::vector<uint8_t>(kStride * kRows);
    std::vector<uint8_t> dst_ref_    = std::vector<uint8_t>(kStride * kRows);
    IntraPredFn          pred_fn_ = nullptr, ref_fn_ = nullptr;
    int                  width_ = 0, height_ = 0, bit_depth_ = 8, mask_ = 255;
};

TEST_P(LowbdIntraPredTest, match_test) {
    // The generator is created once per table row, so the 1,000 draws continue one sequence and
    // differ from each other.
    RYXRandom      rnd(0, mask_);
    // Points at sample 0 of the row above; above_row[-1] is the corner and is drawn like the other
    // samples.
    const uint8_t *above_row = above_data_.data() + kAboveOffset;
    for (int i = 0; i < 1000; ++i) {
        // The whole edge buffers, not only the samples the block uses.
        for (auto &s : above_data_) s = (uint8_t)(i == 0 ? mask_ : rnd.random());
        for (auto &s : left_col_) s = (uint8_t)(i == 0 ? mask_ : rnd.random());
        // One fill alone could hide a stray write that happens to store the fill value. No byte
        // equals both 0x00 and 0xff, so a write made by only one kernel shows in at least one of
        // the two passes.
        for (const uint8_t fill : {0x00, 0xff}) {
            memset(dst_tst_.data(), fill, dst_tst_.size());
            memset(dst_ref_.data(), fill, dst_ref_.size());
            // Both kernels get the same stride and the same const edges, so a difference in the
            // outputs can only come from the kernels.
            ref_fn_(dst_ref_.data(), kStride, above_row, left_col_.data());
            pred_fn_(dst_tst_.data(), kStride, above_row, left_col_.data());
            // Walks the full buffer, not just the block, and stops at the first difference. An x
            // or y beyond the block's size in the message means a write outside it.
            for (int y = 0; y < kRows; ++y)
                for (int x = 0; x < kStride; ++x)
                    ASSERT_EQ(dst_ref_[x + y * kStride], dst_tst_[x + y * kStride])
                        << " Failed on loop " << i << " location: x = " << x << " y = " << y << " fill "
                        << (int)fill;
        }
    }
}

// The same at 10 bits, for the high-bit-depth kernels.
using HighParam = std::tuple<IntraHighPredFn, IntraHighPredFn, int, int, int>;

// Follows the 8-bit fixture with 16-bit samples. The tuple is unpacked in the test body here, so
// the fixture holds only the buffers and the table guard.
class HighbdIntraPredTest : public ::testing::TestWithParam<HighParam> {
  protected:
    void SetUp() override {
        // Same order as in the 8-bit fixture: guard first, then the table fill.
        guard_.reset(new simd_test::KernelTableGuard);
        setup_common_dsp_rtcd(get_cpu_flags_to_use());
    }
    void TearDown() override { guard_.reset(); }

    std::unique_ptr<simd_test::KernelTableGuard> guard_;
    static constexpr int kStride = 192, kRows = 64;
    // Sizes count samples, not bytes. The test starts the above row at element 16 and the left
    // column at element 0.
    std::vector<uint16_t> above_data_ = std::vector<uint16_t>(192), left_col_ = std::vector<uint16_t>(128);
    std::vector<uint16_t> dst_tst_ = std::vector<uint16_t>(kStride * kRows), dst_ref_ = std::vector<uint16_t>(kStride * kRows);
};

TEST_P(HighbdIntraPredTest, match_test) {
    IntraHighPredFn pred_fn, ref_fn;
    int             w, h, bd;
    std::tie(pred_fn, ref_fn, w, h, bd) = GetParam();
    // For the 10-bit rows this is 1023, so the edges never hold a value that the depth does not
    // allow.
    const int       mask                = (1 << bd) - 1;
    RYXRandom       rnd(0, mask);
    const uint16_t *above_row = above_data_.data() + 16;
    for (int i = 0; i < 1000; ++i) {
        for (auto &s : above_data_) s = (uint16_t)(i == 0 ? mask : rnd.random());
        for (auto &s : left_col_) s = (uint16_t)(i == 0 ? mask : rnd.random());
        // 0xffff lies above the 10-bit maximum of 1023, so with this fill a block sample left
        // unwritten by one kernel cannot pass for a valid prediction.
        for (const uint16_t fill : {(uint16_t)0x0000, (uint16_t)0xffff}) {
            // std::fill works on whole 16-bit elements and resets both outputs, so nothing from
            // the previous pass carries over.
            std::fill(dst_tst_.begin(), dst_tst_.end(), fill);
            std::fill(dst_ref_.begin(), dst_ref_.end(), fill);
            ref_fn(dst_ref_.data(), kStride, above_row, left_col_.data(), bd);
            pred_fn(dst_tst_.data(), kStride, above_row, left_col_.data(), bd);
            // Compares the vectors as a whole, so the message names the block size and not a
            // coordinate.
            ASSERT_EQ(dst_ref_, dst_tst_) << " Failed on loop " << i << " " << w << "x" << h << " fill " << fill;
        }
    }
}

// Pastes kind and size into two names, so the SIMD kernel and its scalar partner in one row cannot
// disagree. HROW(v, 4, 8) gives the 4x8 v kernel with suffix sse2, the one with suffix c, then 4,
// 8 and depth 10.
#define HROW(k, w, h)                                                                                         \
    HighParam(ryx_aom_highbd_##k##_predictor_##w##x##h##_sse2, ryx_aom_highbd_##k##_predictor_##w##x##h##_c, w, h, 10)
// The seven sizes with a width of 4 or 8. The wider ones come from the AVX2 table below.
#define HSIZES(k) HROW(k, 4, 16), HROW(k, 4, 4), HROW(k, 4, 8), HROW(k, 8, 16), HROW(k, 8, 32), HROW(k, 8, 4), HROW(k, 8, 8)
// 28 rows from the four HSIZES kinds, 6 for dc_top, which has no 8x32 row here, and 12 for h make
// the 46 asserted below.
const HighParam kHighSse2Rows[] = {
    HSIZES(dc_128), HSIZES(dc_left), HSIZES(dc),
    HROW(dc_top, 4, 16), HROW(dc_top, 4, 4), HROW(dc_top, 4, 8), HROW(dc_top, 8, 16), HROW(dc_top, 8, 4), HROW(dc_top, 8, 8),
    HROW(h, 16, 16), HROW(h, 16, 32), HROW(h, 16, 8), HROW(h, 32, 16), HROW(h, 32, 32), HROW(h, 4, 16), HROW(h, 4, 4),
    HROW(h, 4, 8), HROW(h, 8, 16), HROW(h, 8, 32), HROW(h, 8, 4), HROW(h, 8, 8),
    HSIZES(v),
};
#undef HSIZES
#undef HROW
INSTANTIATE_TEST_SUITE_P(SSE2, HighbdIntraPredTest, ::testing::ValuesIn(kHighSse2Rows));
// Checked at compile time: adding or dropping a row stops the build until the count is changed
// too.
static_assert(sizeof(kHighSse2Rows) / sizeof(kHighSse2Rows[0]) == 46, "every high-bit-depth SSE2 member");

// Redefined with the instruction set as an argument, because the next two tables share it. The
// earlier version had to be undefined first.
#define HROW(k, w, h, sfx)                                                                                    \
    HighParam(ryx_aom_highbd_##k##_predictor_##w##x##h##_##sfx, ryx_aom_highbd_##k##_predictor_##w##x##h##_c, w, h, 10)
// Twelve sizes, all at least 16 wide; HSMOOTH adds the four 8-wide ones.
#define HWIDE(k)                                                                                              \
    HROW(k, 16, 16, avx2), HROW(k, 16, 32, avx2), HROW(k, 16, 4, avx2), HROW(k, 16, 64, avx2), HROW(k, 16, 8, avx2), \
        HROW(k, 32, 16, avx2), HROW(k, 32, 32, avx2), HROW(k, 32, 64, avx2), HROW(k, 32, 8, avx2),            \
        HROW(k, 64, 16, avx2), HROW(k, 64, 32, avx2), HROW(k, 64, 64, avx2)
#define HSMOOTH(k) HWIDE(k), HROW(k, 8, 16, avx2), HROW(k, 8, 32, avx2), HROW(k, 8, 4, avx2), HROW(k, 8, 8, avx2)
// Adds up as 48 for the four dc kinds, 7 for h, 48 for the three smooth kinds, 12 for v and 19 for
// paeth, which is 134.
const HighParam kHighAvx2Rows[] = {
    HWIDE(dc_128), HWIDE(dc_left), HWIDE(dc), HWIDE(dc_top),
    HROW(h, 16, 4, avx2), HROW(h, 16, 64, avx2), HROW(h, 32, 64, avx2), HROW(h, 32, 8, avx2), HROW(h, 64, 16, avx2),
    HROW(h, 64, 32, avx2), HROW(h, 64, 64, avx2),
    HSMOOTH(smooth_h), HSMOOTH(smooth), HSMOOTH(smooth_v), HWIDE(v),
    HROW(paeth, 16, 4, avx2), HROW(paeth, 16, 8, avx2), HROW(paeth, 16, 16, avx2), HROW(paeth, 16, 32, avx2),
    HROW(paeth, 16, 64, avx2), HROW(paeth, 32, 8, avx2), HROW(paeth, 32, 16, avx2), HROW(paeth, 32, 32, avx2),
    HROW(paeth, 32, 64, avx2), HROW(paeth, 64, 16, avx2), HROW(paeth, 64, 32, avx2), HROW(paeth, 64, 64, avx2),
    HROW(paeth, 8, 4, avx2), HROW(paeth, 8, 8, avx2), HROW(paeth, 8, 16, avx2), HROW(paeth, 8, 32, avx2),
    HROW(paeth, 4, 4, avx2), HROW(paeth, 4, 8, avx2), HROW(paeth, 4, 16, avx2),
};
#define HNARROW(k) HROW(k, 4, 16, ssse3), HROW(k, 4, 4, ssse3), HROW(k, 4, 8, ssse3)
// Holds the 4-wide smooth sizes that HSMOOTH leaves out: 16 + 3 covers all 19 sizes per smooth
// kind.
const HighParam kHighSsse3Rows[] = {HNARROW(smooth_h), HNARROW(smooth), HNARROW(smooth_v)};
#undef HNARROW
#undef HSMOOTH
#undef HWIDE
#undef HROW
INSTANTIATE_TEST_SUITE_P(AVX2, HighbdIntraPredTest, ::testing::ValuesIn(kHighAvx2Rows));
INSTANTIATE_TEST_SUITE_P(SSSE3, HighbdIntraPredTest, ::testing::ValuesIn(kHighSsse3Rows));
static_assert(sizeof(kHighAvx2Rows) / sizeof(kHighAvx2Rows[0]) == 134, "every high-bit-depth AVX2 member");
static_assert(sizeof(kHighSsse3Rows) / sizeof(kHighSsse3Rows[0]) == 9, "every high-bit-depth SSSE3 member");

#define ROW(k, w, h, sfx) IntraParam(ryx_aom_##k##_predictor_##w##x##h##_##sfx, ryx_aom_##k##_predictor_##w##x##h##_c, w, h, 8)
// These 13 sizes and the 6 of AVX2_DC_SIZES do not overlap and together give the 19 transform
// sizes for each dc kind and for v.
#define SSE2_DC_SIZES(k)                                                                                      \
    ROW(k, 4, 4, sse2), ROW(k, 8, 8, sse2), ROW(k, 16, 16, sse2), ROW(k, 16, 32, sse2), ROW(k, 16, 4, sse2),  \
        ROW(k, 16, 64, sse2), ROW(k, 16, 8, sse2), ROW(k, 32, 8, sse2), ROW(k, 4, 16, sse2), ROW(k, 4, 8, sse2), \
        ROW(k, 8, 16, sse2), ROW(k, 8, 32, sse2), ROW(k, 8, 4, sse2)
// Five kinds of 13 sizes plus 18 rows for h give 83. The h size not listed here, 32x32, is in the
// AVX2 table.
const IntraParam kSse2Rows[] = {
    SSE2_DC_SIZES(dc), SSE2_DC_SIZES(dc_left), SSE2_DC_SIZES(dc_top), SSE2_DC_SIZES(dc_128), SSE2_DC_SIZES(v),
    ROW(h, 4, 4, sse2), ROW(h, 8, 8, sse2), ROW(h, 16, 16, sse2), ROW(h, 64, 64, sse2), ROW(h, 16, 32, sse2),
    ROW(h, 16, 4, sse2), ROW(h, 16, 64, sse2), ROW(h, 16, 8, sse2), ROW(h, 32, 16, sse2), ROW(h, 32, 64, sse2),
    ROW(h, 32, 8, sse2), ROW(h, 4, 16, sse2), ROW(h, 4, 8, sse2), ROW(h, 64, 16, sse2), ROW(h, 64, 32, sse2),
    ROW(h, 8, 16, sse2), ROW(h, 8, 32, sse2), ROW(h, 8, 4, sse2),
};
#define AVX2_DC_SIZES(k)                                                                                      \
    ROW(k, 32, 32, avx2), ROW(k, 64, 64, avx2), ROW(k, 32, 16, avx2), ROW(k, 32, 64, avx2), ROW(k, 64, 16, avx2), \
        ROW(k, 64, 32, avx2)
// Five kinds of 6 sizes, one h row and ten paeth rows give 41. Those paeth sizes also appear in
// the SSSE3 table, so both versions are checked.
const IntraParam kAvx2Rows[] = {
    AVX2_DC_SIZES(dc), AVX2_DC_SIZES(dc_left), AVX2_DC_SIZES(dc_top), AVX2_DC_SIZES(dc_128), AVX2_DC_SIZES(v),
    ROW(h, 32, 32, avx2), ROW(paeth, 16, 16, avx2), ROW(paeth, 16, 32, avx2), ROW(paeth, 16, 64, avx2),
    ROW(paeth, 16, 8, avx2), ROW(paeth, 32, 16, avx2), ROW(paeth, 32, 32, avx2), ROW(paeth, 32, 64, avx2),
    ROW(paeth, 64, 16, avx2), ROW(paeth, 64, 32, avx2), ROW(paeth, 64, 64, avx2),
};
#define SSSE3_SIZES(k)                                                                                        \
    ROW(k, 64, 64, ssse3), ROW(k, 32, 32, ssse3), ROW(k, 16, 16, ssse3), ROW(k, 8, 8, ssse3), ROW(k, 4, 4, ssse3), \
        ROW(k, 16, 32, ssse3), ROW(k, 16, 4, ssse3), ROW(k, 16, 64, ssse3), ROW(k, 16, 8, ssse3),             \
        ROW(k, 32, 16, ssse3), ROW(k, 32, 64, ssse3), ROW(k, 32, 8, ssse3), ROW(k, 4, 16, ssse3),             \
        ROW(k, 4, 8, ssse3), ROW(k, 64, 16, ssse3), ROW(k, 64, 32, ssse3), ROW(k, 8, 16, ssse3),              \
        ROW(k, 8, 32, ssse3), ROW(k, 8, 4, ssse3)
// Four kinds in all 19 sizes, hence 76.
const IntraParam kSsse3Rows[] = {
    SSSE3_SIZES(smooth_h), SSSE3_SIZES(smooth_v), SSSE3_SIZES(smooth), SSSE3_SIZES(paeth),
};
#undef SSSE3_SIZES
#undef AVX2_DC_SIZES
#undef SSE2_DC_SIZES
#undef ROW

INSTANTIATE_TEST_SUITE_P(SSE2, LowbdIntraPredTest, ::testing::ValuesIn(kSse2Rows));
INSTANTIATE_TEST_SUITE_P(AVX2, LowbdIntraPredTest, ::testing::ValuesIn(kAvx2Rows));
INSTANTIATE_TEST_SUITE_P(SSSE3, LowbdIntraPredTest, ::testing::ValuesIn(kSsse3Rows));

static_assert(sizeof(kSse2Rows) / sizeof(kSse2Rows[0]) == 83, "every SSE2 member");
static_assert(sizeof(kAvx2Rows) / sizeof(kAvx2Rows[0]) == 41, "every AVX2 member");
static_assert(sizeof(kSsse3Rows) / sizeof(kSsse3Rows[0]) == 76, "every SSSE3 member");

} // namespace
