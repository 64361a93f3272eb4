/*
 * The AVX2 region handlers of the 64-point transform blocks against the
 * scalar ones: the energy outside the kept 32x32 corner (sums of 64-bit
 * squares, wrapping alike over full-range inputs) and the repacked block,
 * compared over the whole 64x64 buffer whatever the size.
 */
#include <stdio.h>
#include <string.h>

#include <tuple>

#include "base/threads.h"
#include "common/definitions.h"
#include "gtest/gtest.h"
#include "kernels/simd_harness.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"
#include "transform/transforms.h"

namespace {

// Runs pairs of handlers, scalar first and AVX2 second, on identical buffers that each handler
// rewrites in place, then compares the returned energies and the buffers. The transform size in
// the tuple is not passed to a handler; it only labels failures and the timing printout. A
// separate test at the end calls the AVX2 handlers alone on hand-placed coefficients, so its
// expected values do not depend on the scalar code.
typedef std::tuple<HandleTransformFunc, HandleTransformFunc, TxSize> HandleTransformParam;

class HandleTransformTest : public ::testing::TestWithParam<HandleTransformParam> {
  public:
    HandleTransformTest()
        : ref_func_(std::get<0>(GetParam())), test_func_(std::get<1>(GetParam())), tx_size_(std::get<2>(GetParam())) {}

  protected:
    // GTEST_SKIP returns from here at once, so on a processor without AVX2 nothing is allocated
    // and the test body does not run.
    void SetUp() override {
        if (!simd_test::cpu_has_level(simd_test::Level::AVX2))
            GTEST_SKIP();
        input_ref_  = static_cast<int32_t *>(aligned_test_memalign(64, sizeof(int32_t) * 64 * 64));
        input_test_ = static_cast<int32_t *>(aligned_test_memalign(64, sizeof(int32_t) * 64 * 64));
        ASSERT_NE(input_ref_, nullptr);
        ASSERT_NE(input_test_, nullptr);
    }
    // GoogleTest calls this even after a skip in SetUp; the null initialisers of the two pointers
    // keep it from passing on indeterminate values.
    void TearDown() override {
        aligned_test_free(input_ref_);
        aligned_test_free(input_test_);
    }

    // Both handlers must start from the same 4096 coefficients, hence one random draw and a copy
    // rather than two draws.
    void fill() {
        buf_random_s32(input_ref_, 64 * 64);
        memcpy(input_test_, input_ref_, sizeof(int32_t) * 64 * 64);
    }
    // A fatal assertion leaves only this helper, not the calling test, so after a mismatch
    // match_test still goes on to its next round.
    void expect_equal(uint64_t energy_ref, uint64_t energy_asm) {
        ASSERT_EQ(energy_ref, energy_asm);
        for (int i = 0; i < 64; ++i)
            for (int j = 0; j < 64; ++j)
                ASSERT_EQ(input_ref_[i * 64 + j], input_test_[i * 64 + j]) << " tx_size: " << tx_size_ << " " << j << " x " << i;
    }

    HandleTransformFunc ref_func_, test_func_;
    TxSize              tx_size_;
    int32_t            *input_ref_ = nullptr, *input_test_ = nullptr;
};

TEST_P(HandleTransformTest, match_test) {
    for (int loop = 0; loop < 16; ++loop) {
        // The handlers repack in place, so without a new fill the next round would start from
        // already rearranged data.
        fill();
        const uint64_t energy_ref = ref_func_(input_ref_);
        const uint64_t energy_asm = test_func_(input_test_);
        expect_equal(energy_ref, energy_asm);
    }
}

// The DISABLED_ prefix keeps this out of normal runs. The buffers are filled once, so each handler
// keeps reprocessing its own output; the final comparison holds because both make the same number
// of calls from the same start.
TEST_P(HandleTransformTest, DISABLED_speed_test) {
    fill();
    const int kCalls = 10000000;
    uint64_t  energy_ref = 0, energy_asm = 0;
    int64_t   s0, u0, s1, u1, s2, u2;
    get_time(&s0, &u0);
    for (int i = 0; i < kCalls; ++i) energy_ref = ref_func_(input_ref_);
    get_time(&s1, &u1);
    for (int i = 0; i < kCalls; ++i) energy_asm = test_func_(input_test_);
    get_time(&s2, &u2);
    expect_equal(energy_ref, energy_asm);
    // Milliseconds times 1000000 give nanoseconds: 50 ms over the 10000000 calls prints as 5.00.
    // The reading s1, u1 both ends the first interval and starts the second.
    const double time_c = compute_elapsed_ms(s0, u0, s1, u1), time_o = compute_elapsed_ms(s1, u1, s2, u2);
    printf("Average Nanoseconds per Function Call\n");
    printf("    HandleTransform%dx%d_c    : %6.2f\n", Tx_Width[tx_size_], Tx_Height[tx_size_], time_c * 1000000 / kCalls);
    printf("    HandleTransform%dx%d : %6.2f   (Comparison: %5.2fx)\n", Tx_Width[tx_size_], Tx_Height[tx_size_],
           time_o * 1000000 / kCalls, time_c / time_o);
}

INSTANTIATE_TEST_SUITE_P(
    AVX2, HandleTransformTest,
    ::testing::ValuesIn(std::vector<HandleTransformParam>{
        {ryx_handle_transform16x64_c, ryx_handle_transform16x64_avx2, TX_16X64},
        {ryx_handle_transform32x64_c, ryx_handle_transform32x64_avx2, TX_32X64},
        {ryx_handle_transform64x16_c, ryx_handle_transform64x16_avx2, TX_64X16},
        {ryx_handle_transform64x32_c, ryx_handle_transform64x32_avx2, TX_64X32},
        {ryx_handle_transform64x64_c, ryx_handle_transform64x64_avx2, TX_64X64},
        {ryx_handle_transform16x64_N2_N4_c, ryx_handle_transform16x64_N2_N4_avx2, TX_16X64},
        {ryx_handle_transform32x64_N2_N4_c, ryx_handle_transform32x64_N2_N4_avx2, TX_32X64},
        {ryx_handle_transform64x16_N2_N4_c, ryx_handle_transform64x16_N2_N4_avx2, TX_64X16},
        {ryx_handle_transform64x32_N2_N4_c, ryx_handle_transform64x32_N2_N4_avx2, TX_64X32},
        {ryx_handle_transform64x64_N2_N4_c, ryx_handle_transform64x64_N2_N4_avx2, TX_64X64}}));

/* Worked values: one coefficient in the dropped region counts its square,
 * one in the kept corner nothing; the N2/N4 forms return 0; the kept rows of
 * a 64-wide block land at stride 32. */
TEST(HandleTransformWorkedValuesAVX2, SingleCoefficientsGiveTheirSquares) {
    if (!simd_test::cpu_has_level(simd_test::Level::AVX2))
        GTEST_SKIP();
    // Here w is the row stride of the input, so row 63, column 15 at width 16 is index 63 * 16 +
    // 15 = 1023. The value -46341 is chosen because its square, 2147488281, just exceeds the
    // signed 32-bit maximum of 2147483647, so a square kept in 32 signed bits would fail.
    const struct {
        HandleTransformFunc f;
        int                 w, row, col, v;
        uint64_t            energy;
    } cases[] = {
        {ryx_handle_transform64x64_avx2, 64, 40, 5, -3, 9},        // below the corner
        {ryx_handle_transform64x64_avx2, 64, 3, 50, 7, 49},        // right of it
        {ryx_handle_transform64x64_avx2, 64, 31, 31, 1000, 0},     // inside it
        {ryx_handle_transform64x64_N2_N4_avx2, 64, 40, 5, -3, 0},  // partial forms: no energy
        {ryx_handle_transform16x64_avx2, 16, 63, 15, -46341, 2147488281u},
        {ryx_handle_transform16x64_N2_N4_avx2, 16, 63, 15, 9, 0},
        {ryx_handle_transform64x16_avx2, 64, 15, 63, 2, 4},
        {ryx_handle_transform32x64_avx2, 32, 32, 0, -1, 1},
        {ryx_handle_transform64x32_avx2, 64, 31, 32, 5, 25},
    };
    std::vector<int32_t> buf(64 * 64);
    for (const auto &c : cases) {
        // Whatever the previous handler left behind would otherwise add to this case's energy.
        std::fill(buf.begin(), buf.end(), 0);
        buf[c.row * c.w + c.col] = c.v;
        EXPECT_EQ(c.f(buf.data()), c.energy) << "row " << c.row << " col " << c.col;
    }
    // Repacking: value r * 100 + c at (r, c) of a 64x64 block ends at r * 32 + c.
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 64; ++c) buf[r * 64 + c] = r * 100 + c;
    // Columns stay below 100, so every value is unique and a misplaced one shows up. For example
    // 3131, from row 31, column 31, moves from index 2015 to 1023.
    ryx_handle_transform64x64_N2_N4_avx2(buf.data());
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) ASSERT_EQ(buf[r * 32 + c], r * 100 + c) << r << "," << c;
}

} // namespace
