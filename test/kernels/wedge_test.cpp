/*
 * The wedge search helpers' SIMD kernels: the harness table, and the
 * saturating extremes of the squares and of the weighted error.
 */
#include <vector>

#include "gtest/gtest.h"
#include "dsp/cpu_flags.h"
#include "dsp/sum_squares.h"
#include "kernels/simd_suite.h"
#include "kernels/wedge_table.h"
#include "mode_decision/compound_search.h"

namespace {

RYX_SIMD_SUITE(Wedge, AVX2, wedge_table);

bool has_avx2() { return simd_test::cpu_has_level(simd_test::Level::AVX2); }

/* Squares of -32768 against 0 (and back) saturate to both int16 bounds. */
TEST(WedgeExtremesAVX2, DeltaSquaresSaturate) {
    if (!has_avx2())
        GTEST_SKIP();
    const int n = 37;
    std::vector<int16_t> a(n), b(n), d(n, 7), e(n, 7);
    for (int i = 0; i < n; ++i) {
        a[i] = (int16_t)(i & 1 ? -32768 : 0);
        b[i] = (int16_t)(i & 1 ? 0 : 32767);
    }
    ryx_av1_wedge_compute_delta_squares_avx2(d.data(), a.data(), b.data(), n);
    ryx_av1_wedge_compute_delta_squares_c(e.data(), a.data(), b.data(), n);
    EXPECT_EQ(d, e);
    for (int i = 0; i < n; ++i) EXPECT_EQ(d[i], i & 1 ? 32767 : -32768);
}

/* Weighted values clamp at -32768 in every lane: the pair sums of squares
 * reach 2^31. */
TEST(WedgeExtremesAVX2, SseOfClampedValuesIsExact) {
    if (!has_avx2())
        GTEST_SKIP();
    for (int n : {16, 4096, 16384 + 5}) {
        std::vector<int16_t> r(n, -32768), dd(n, -32768);
        std::vector<uint8_t> m(n, 64);
        const uint64_t       want = ((uint64_t)n * (1ull << 30) + 2048) >> 12;
        EXPECT_EQ(ryx_av1_wedge_sse_from_residuals_avx2(r.data(), dd.data(), m.data(), n), want);
        EXPECT_EQ(ryx_av1_wedge_sse_from_residuals_c(r.data(), dd.data(), m.data(), n), want);
        // The sign of the extreme sum, just above and below it.
        const int64_t sum = -(int64_t)n * 32768 * 255;
        std::vector<uint8_t> full(n, 255);
        EXPECT_EQ(ryx_av1_wedge_sign_from_residuals_avx2(dd.data(), full.data(), n, sum - 1), 1);
        EXPECT_EQ(ryx_av1_wedge_sign_from_residuals_avx2(dd.data(), full.data(), n, sum), 0);
    }
}

} // namespace
