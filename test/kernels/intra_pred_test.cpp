/*
 * The intra predictors' SIMD kernels: the harness rows of every size, and
 * worked values at the rounding and tie points (8 and 12 bits).
 */
#include <string.h>

#include <vector>

#include "gtest/gtest.h"
#include "kernels/intra_pred_table.h"
#include "kernels/intra_kernel_suite.h"
#include "prediction/intra_prediction.h"

namespace {

RYX_INTRA_SIMD_SUITE(IntraPred, SSE2, intra_pred_table);
RYX_INTRA_SIMD_SUITE(IntraPred, SSSE3, intra_pred_table);
RYX_INTRA_SIMD_SUITE(IntraPred, AVX2, intra_pred_table);

// One flat edge setting and the value the whole block must take.
struct Flat {
    int corner, above, left, expected;
};

// Predicts a w x h block from flat edges (above[0] and left[0] may differ
// from the rest) into a 0xEE-filled buffer; checks the block and that
// nothing around it changed.
void check_block(IntraPredFn fn, int w, int h, const std::vector<uint8_t> &above_row, const std::vector<uint8_t> &left,
                 const std::vector<uint8_t> &expected_row) {
    const int            stride = 80;
    std::vector<uint8_t> dst(stride * (h + 2), 0xee);
    fn(dst.data() + stride + 3, stride, above_row.data() + 1, left.data());
    for (int i = 0; i < h + 2; ++i)
        for (int j = 0; j < stride; ++j) {
            const bool inside = i >= 1 && i <= h && j >= 3 && j < 3 + w;
            const int  want   = inside ? expected_row[j - 3] : 0xee;
            ASSERT_EQ(dst[i * stride + j], want) << "row " << i - 1 << " column " << j - 3;
        }
}

void check_flat(IntraPredFn fn, int w, int h, const Flat &f) {
    std::vector<uint8_t> above(w + 1, (uint8_t)f.above), left(h, (uint8_t)f.left);
    above[0] = (uint8_t)f.corner;
    check_block(fn, w, h, above, left, std::vector<uint8_t>(w, (uint8_t)f.expected));
}

// Ties go to the left sample, then to the above one; the corner wins only
// when strictly nearest; base = 510 and -255 do not wrap.
const Flat kPaethCases[] = {
    {100, 110, 110, 110}, {100, 80, 110, 80}, {100, 110, 90, 100}, {0, 255, 255, 255},
    {255, 0, 0, 0},       {7, 7, 7, 7},       {255, 0, 255, 0},    {0, 255, 0, 255},
};

TEST(IntraPredWorkedSSSE3, PaethTiesAndExtremes) {
    for (const Flat &f : kPaethCases) {
        SCOPED_TRACE(testing::Message() << "corner " << f.corner << " above " << f.above << " left " << f.left);
        check_flat(ryx_aom_paeth_predictor_4x4_ssse3, 4, 4, f);
        check_flat(ryx_aom_paeth_predictor_8x4_ssse3, 8, 4, f);
        check_flat(ryx_aom_paeth_predictor_64x16_ssse3, 64, 16, f);
    }
}

TEST(IntraPredWorkedAVX2, PaethTiesAndExtremes) {
    for (const Flat &f : kPaethCases) {
        SCOPED_TRACE(testing::Message() << "corner " << f.corner << " above " << f.above << " left " << f.left);
        check_flat(ryx_aom_paeth_predictor_16x8_avx2, 16, 8, f);
        check_flat(ryx_aom_paeth_predictor_64x64_avx2, 64, 64, f);
    }
}

// SMOOTH_H 4x4 with the left column at 200 and the right sample 0: weights
// 255, 149, 85, 64 across the row.
TEST(IntraPredWorkedSSSE3, SmoothHorizontalRowOfFour) {
    std::vector<uint8_t> above = {9, 0, 0, 0, 0}, left(4, 200);
    check_block(ryx_aom_smooth_h_predictor_4x4_ssse3, 4, 4, above, left, {199, 116, 66, 50});
}

// Sums are exact and rounded half up: DC 4x8 of sum 6 is 1 and of sum 5 is 0,
// DC 16x4 of sum 30 is 2 and of 29 is 1, DC left 8x4 of sum 2 is 1.
TEST(IntraPredWorkedSSE2, DcRoundingPoints) {
    struct Sum {
        IntraPredFn fn;
        int         w, h, sum, expected;
        bool        on_left;
    };
    const Sum sums[] = {
        {ryx_aom_dc_predictor_4x8_sse2, 4, 8, 6, 1, false},      {ryx_aom_dc_predictor_4x8_sse2, 4, 8, 5, 0, false},
        {ryx_aom_dc_predictor_16x4_sse2, 16, 4, 30, 2, true},    {ryx_aom_dc_predictor_16x4_sse2, 16, 4, 29, 1, true},
        {ryx_aom_dc_left_predictor_8x4_sse2, 8, 4, 2, 1, true},  {ryx_aom_dc_left_predictor_8x4_sse2, 8, 4, 1, 0, true},
        {ryx_aom_dc_top_predictor_4x16_sse2, 4, 16, 2, 1, false}, {ryx_aom_dc_predictor_16x64_sse2, 16, 64, 0, 0, false},
    };
    for (const Sum &s : sums) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " sum " << s.sum);
        std::vector<uint8_t> above(s.w + 1, 0), left(s.h, 0);
        (s.on_left ? left[0] : above[1]) = (uint8_t)s.sum;
        check_block(s.fn, s.w, s.h, above, left, std::vector<uint8_t>(s.w, (uint8_t)s.expected));
    }
    // All 255: DC 16x64 sums 20,400 and still gives 255.
    check_flat(ryx_aom_dc_predictor_16x64_sse2, 16, 64, {255, 255, 255, 255});
    check_flat(ryx_aom_dc_128_predictor_16x64_sse2, 16, 64, {255, 255, 255, 128});
}

// The same at 12 bits through the high-bit-depth kernels: a w x h block
// from flat edges into a 0xEEEE-filled buffer, nothing around it changed.
void check_high_block(IntraHighPredFn fn, int w, int h, const std::vector<uint16_t> &above_row,
                      const std::vector<uint16_t> &left, const std::vector<uint16_t> &expected_row) {
    const int             stride = 80;
    std::vector<uint16_t> dst(stride * (h + 2), 0xeeee);
    fn(dst.data() + stride + 3, stride, above_row.data() + 1, left.data(), 12);
    for (int i = 0; i < h + 2; ++i)
        for (int j = 0; j < stride; ++j) {
            const bool inside = i >= 1 && i <= h && j >= 3 && j < 3 + w;
            const int  want   = inside ? expected_row[j - 3] : 0xeeee;
            ASSERT_EQ(dst[i * stride + j], want) << "row " << i - 1 << " column " << j - 3;
        }
}

void check_high_flat(IntraHighPredFn fn, int w, int h, const Flat &f) {
    std::vector<uint16_t> above(w + 1, (uint16_t)f.above), left(h, (uint16_t)f.left);
    above[0] = (uint16_t)f.corner;
    check_high_block(fn, w, h, above, left, std::vector<uint16_t>(w, (uint16_t)f.expected));
}

// Ties and extremes of 12-bit samples: base = 8190 and -4095 stay exact.
TEST(IntraPredWorkedAVX2, HighbdPaethTiesAndExtremes) {
    const Flat cases[] = {
        {100, 110, 110, 110}, {100, 80, 110, 80}, {100, 110, 90, 100}, {0, 4095, 4095, 4095},
        {4095, 0, 0, 0},      {7, 7, 7, 7},       {4095, 0, 4095, 0},  {0, 4095, 0, 4095},
    };
    for (const Flat &f : cases) {
        SCOPED_TRACE(testing::Message() << "corner " << f.corner << " above " << f.above << " left " << f.left);
        check_high_flat(ryx_aom_highbd_paeth_predictor_4x4_avx2, 4, 4, f);
        check_high_flat(ryx_aom_highbd_paeth_predictor_8x4_avx2, 8, 4, f);
        check_high_flat(ryx_aom_highbd_paeth_predictor_16x8_avx2, 16, 8, f);
        check_high_flat(ryx_aom_highbd_paeth_predictor_64x64_avx2, 64, 64, f);
    }
}

// SMOOTH_H of 12-bit samples, left column 4000 and right sample 0: weights
// 255, 149, 85, 64 give 1,020,128 / 256, 596,128 / 256, 340,128 / 256 and
// 256,128 / 256 rounded down.
TEST(IntraPredWorkedSSSE3, HighbdSmoothHorizontalRowOfFour) {
    std::vector<uint16_t> above = {9, 0, 0, 0, 0}, left(4, 4000);
    check_high_block(ryx_aom_highbd_smooth_h_predictor_4x4_ssse3, 4, 4, above, left, {3984, 2328, 1328, 1000});
}

// 12-bit DC sums are exact and rounded half up: DC 16x4 of sum 30 is 2 and
// of 29 is 1; all 4095 over 64 x 64 sums 524,160 and gives 4095; DC 128 is
// 2048 at 12 bits.
TEST(IntraPredWorkedAVX2, HighbdDcRoundingPoints) {
    for (const int sum : {29, 30}) {
        SCOPED_TRACE(testing::Message() << "sum " << sum);
        std::vector<uint16_t> above(17, 0), left(4, 0);
        left[0] = (uint16_t)sum;
        check_high_block(ryx_aom_highbd_dc_predictor_16x4_avx2, 16, 4, above, left,
                         std::vector<uint16_t>(16, (uint16_t)(sum == 30 ? 2 : 1)));
    }
    check_high_flat(ryx_aom_highbd_dc_predictor_64x64_avx2, 64, 64, {4095, 4095, 4095, 4095});
    check_high_flat(ryx_aom_highbd_dc_128_predictor_32x8_avx2, 32, 8, {4095, 4095, 4095, 2048});
}

} // namespace
