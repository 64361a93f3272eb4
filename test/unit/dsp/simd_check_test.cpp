/*
 * The RYX_CHECK_SIMD build: a slot whose family states its outputs holds a
 * checker that returns the SIMD variant's result while it agrees with the
 * scalar kernel, and stops the process naming the pointer when it does not.
 */
#ifdef RYX_CHECK_SIMD
#include <stdio.h>

#include "common/block_geometry.h"
#include "dsp/rtcd.h"
#include "dsp/sum_squares.h"
#include "gtest/gtest.h"
#include "support/test_txfm_reference.h"

RYX_KERNEL(uint32_t(uint32_t)) ryx_test_checked_slot;

namespace ryx {
namespace simd_check {
template <> struct Outputs<&ryx_test_checked_slot> : Result {};
} // namespace simd_check
} // namespace ryx

namespace {

uint32_t twice_c(uint32_t x) { return 2 * x; }
uint32_t twice_sse2(uint32_t x) { return x + x; }
uint32_t twice_wrong_at_7(uint32_t x) { return x == 7 ? 15 : 2 * x; }

void fill_slot(uint32_t (*sse2)(uint32_t), uint64_t flags) {
    std::vector<ryx::RtcdRecord> records;
    ryx::rtcd_detail::Ctx        ctx{ryx::RTCD_COMMON, "test", false, flags, &records};
    using P = uint32_t (*)(uint32_t);
    ryx::rtcd_detail::set_checked<&ryx_test_checked_slot>(ryx_test_checked_slot, "ryx_test_checked_slot", 1, ctx,
                                                         P(twice_c), sse2, P(), P(), P(), P());
}

TEST(SimdCheckTest, CheckerStandsForTheChosenVariant) {
    fill_slot(twice_sse2, RYX_CPU_FLAGS_SSE2);
    EXPECT_NE(ryx_test_checked_slot.load(), twice_sse2);
    EXPECT_EQ(ryx_test_checked_slot(21), 42u);
    fill_slot(twice_sse2, 0); // scalar: nothing to check
    EXPECT_EQ(ryx_test_checked_slot.load(), twice_c);
}

TEST(SimdCheckDeathTest, DifferenceStopsNamingThePointer) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fill_slot(twice_wrong_at_7, RYX_CPU_FLAGS_SSE2);
    EXPECT_EQ(ryx_test_checked_slot(6), 12u);
    EXPECT_DEATH(ryx_test_checked_slot(7), "SIMD check: ryx_test_checked_slot differs from its scalar kernel");
}

// The real table: the block utilities' slots hold their checkers and compute.
TEST(SimdCheckTest, TableSlotsHoldCheckers) {
    setup_common_dsp_rtcd(RYX_CPU_FLAGS_SSE2);
    setup_aom_dsp_rtcd(RYX_CPU_FLAGS_SSE2);
    EXPECT_NE(ryx_log2f.load(), ryx_log2f_sse2);
    EXPECT_NE(ryx_log2f.load(), ryx_log2f_c);
    EXPECT_EQ(ryx_log2f(0x10000), 16u);
    uint8_t src[4 * 2] = {0, 255, 9, 1, 200, 3, 4, 5}, pred[4 * 2] = {255, 0, 9, 2, 100, 3, 5, 4};
    int16_t diff[4 * 2];
    ryx_aom_subtract_block(2, 4, diff, 4, src, 4, pred, 4);
    const int16_t want[8] = {-255, 255, 0, -1, 100, 0, -1, 1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(diff[i], want[i]) << i;
    setup_dispatch_c_only();
}

} // namespace
#endif
