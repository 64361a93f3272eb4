/*
 * Wiener statistics of the SIMD levels against the scalar kernels: every
 * block size from 4x4 to 128x128 and two regions near 300x300 grown by one
 * row or column per iteration (every parity of both sides), saturated,
 * zero, two-valued and random planes, windows 3, 5 and 7, and at high bit
 * depth 8, 10 and 12 bits (12 bits the levels hand to the scalar kernel). M and
 * H start from random values, equal in both outputs, so entries a window does
 * not own compare equal only when left alone. The regions sit seven rows into
 * the planes, so the window reaches above them and, at column 0, into the end
 * of the previous row.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <tuple>
#include <vector>

#include "filters/restoration_search.h"
#include "filters/restoration_simd.h"
#include "support/test_buffer_utils.h"
#include "gtest/gtest.h"

namespace {

using Stats8 = void (*)(int32_t, const uint8_t *, const uint8_t *, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
    int64_t *, int64_t *);
using Stats16 = void (*)(int32_t, const uint8_t *, const uint8_t *, int32_t, int32_t, int32_t, int32_t, int32_t,
    int32_t, int64_t *, int64_t *, int32_t);
using Param8  = std::tuple<int, Stats8, int, int>;
using Param16 = std::tuple<int, Stats16, int, int, int>;

// kBlockSizes is the length of both size tables and the end of the Range each suite runs over. The
// deepest read is in the speed tests: 7 rows of lead-in, 406 rows and 3 more for a 7-tap window
// make 416, well within 812.
constexpr int kBlockSizes = 24, kPlaneRows = 812;

// The standard block sizes, then two large regions.
void block_dims(int bsize, int *w, int *h) {
    // The two tables are read with one index, so entry 10 is 32x64, and a new size needs an entry
    // at the same place in both. Indices 22 and 23 must stay the large regions, because the code
    // below compares bsize with a literal 22.
    static const int ws[kBlockSizes] = {
        4, 4, 8, 8, 8, 16, 16, 16, 32, 32, 32, 64, 64, 64, 128, 128, 4, 16, 8, 32, 16, 64, 308, 304};
    static const int hs[kBlockSizes] = {
        4, 8, 4, 8, 16, 8, 16, 32, 16, 32, 64, 32, 64, 128, 64, 128, 16, 4, 32, 8, 64, 16, 308, 304};
    *w = ws[bsize];
    *h = hs[bsize];
}

// The two large regions cost the scalar kernel about 100 times a small
// one: they run on saturated, two-valued and random content only (and not
// at 12 bits, which every level hands to the scalar kernel).
bool large_case_skipped(int bsize, int mode, int last_mode) {
    // last_mode is the fixture's plain random content, 5 at 8 bits and 7 at high bit depth. Region
    // 22 at 8 bits thus runs modes 1, 4 and 5 and skips 0, 2 and 3.
    return bsize >= 22 && mode != 1 && mode != 4 && mode != last_mode;
}
/* The growth steps a case runs (cumulative, one row or column a step):
 * small blocks all ten, blocks from 4096 samples the first two (one
 * parity change of each side), the large regions the last. */
std::vector<int> growth_steps(int bsize, int mode) {
    int w, h;
    block_dims(bsize, &w, &h);
    // Step 9 alone adds five to each side, so 308x308 runs as 313x313 and 304x304 as 309x309.
    if (bsize >= 22)
        return {9};
    // All-zero planes hold the same samples at each step, so one size is run, one row taller than
    // the block.
    if (mode == 0)
        return {0};
    // 64x64 is exactly 4096 and takes this branch, running as 64x65 and 65x65; 32x64 has 2048
    // samples and runs all ten steps.
    if (w * h >= 4096)
        return {0, 1};
    // A 4x4 block runs as 4x5, 5x5, 5x6, 6x6 and so on up to 9x9; the first four steps already
    // cover the four parity pairs.
    return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
}

// Results of the scalar kernel (org) and of the level under test (opt), sized for the 49 taps of
// window 7. Window 5 has 25 taps, so part of each array lies outside its results.
struct Outputs {
    int64_t M_org[49], M_opt[49], H_org[49 * 49], H_opt[49 * 49];
    // Called once per test, not per growth step: a later step starts from what the previous one
    // left, which is equal in both copies because the asserts passed.
    void    init() {
           buf_random_s64(M_org, 49);
           buf_random_s64(H_org, 49 * 49);
           memcpy(M_opt, M_org, sizeof(M_org));
           memcpy(H_opt, H_org, sizeof(H_org));
    }
};

// The count is fractional, so dividing it by the number of calls keeps the digits below one
// nanosecond.
double elapsed_ns(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::nano>(b - a).count();
}

// Holds the 8-bit planes and both result sets. A test calls alloc() before fill_input() and the
// origin functions, because the fills take their length from the vectors and the origins use the
// strides chosen there.
class av1_compute_stats_test : public ::testing::TestWithParam<Param8> {
  protected:
    // Fills whole planes, not just the region, because the window also reads samples around it.
    // Modes 2 and 3 zero one plane only, which sets source and degraded samples far apart.
    void fill_input(int mode) {
        uint8_t       *d = dgd_.data(), *s = src_.data();
        const uint32_t nd = (uint32_t)dgd_.size(), ns = (uint32_t)src_.size();
        switch (mode) {
        case 0: memset(d, 0, nd), memset(s, 0, ns); break;
        case 1: buf_random_u8_to_255(d, nd), buf_random_u8_to_255(s, ns); break;
        case 2: buf_random_u8_to_255(d, nd), memset(s, 0, ns); break;
        case 3: memset(d, 0, nd), buf_random_u8_to_255(s, ns); break;
        case 4: buf_random_u8_to_0_or_255(d, nd), buf_random_u8_to_0_or_255(s, ns); break;
        default: buf_random_u8(d, nd), buf_random_u8(s, ns); break;
        }
    }
    void alloc() {
        // The strides are drawn separately, so a kernel that used one stride for both planes would
        // read wrong rows as soon as they differ.
        dgd_stride_ = (int)get_random_stride(512, 64);
        src_stride_ = (int)get_random_stride(512, 64);
        dgd_.assign((size_t)dgd_stride_ * kPlaneRows, 0);
        src_.assign((size_t)src_stride_ * kPlaneRows, 0);
    }
    // The first read of a 7-tap window is at row 4, three samples before its column 0, which is
    // still inside the buffer.
    const uint8_t *dgd_origin() const { return dgd_.data() + 7 * dgd_stride_; }
    const uint8_t *src_origin() const { return src_.data() + 7 * src_stride_; }

    std::vector<uint8_t> dgd_, src_;
    int                  dgd_stride_ = 0, src_stride_ = 0;
    Outputs              o_;
};

// Runs both kernels on the same planes with the same arguments, each into its own arrays, and
// compares after each growth step so that a failure prints the size it happened at.
TEST_P(av1_compute_stats_test, match) {
    const int    bsize = std::get<0>(GetParam()), mode = std::get<2>(GetParam()), win = std::get<3>(GetParam());
    const Stats8 opt = std::get<1>(GetParam());
    int          w0, h0;
    block_dims(bsize, &w0, &h0);
    if (large_case_skipped(bsize, mode, 5))
        GTEST_SKIP() << "large regions run saturated, two-valued and random content";
    o_.init();
    alloc();
    for (int i : growth_steps(bsize, mode)) {
        // Height grows on even steps and width on odd ones: 16x8 gives 16x9, 17x9 and 17x10 for
        // steps 0, 1 and 2.
        const int w = w0 + (i + 1) / 2, h = h0 + i / 2 + 1;
        // Refilled at each step, so the random modes bring new samples along with the new size.
        fill_input(mode);
        ryx_av1_compute_stats_c(
            win, dgd_origin(), src_origin(), 0, w, 0, h, dgd_stride_, src_stride_, o_.M_org, o_.H_org);
        opt(win, dgd_origin(), src_origin(), 0, w, 0, h, dgd_stride_, src_stride_, o_.M_opt, o_.H_opt);
        ASSERT_EQ(memcmp(o_.M_org, o_.M_opt, sizeof(o_.M_org)), 0) << w << "x" << h;
        ASSERT_EQ(memcmp(o_.H_org, o_.H_opt, sizeof(o_.H_org)), 0) << w << "x" << h;
    }
}

// GoogleTest leaves out DISABLED_ tests unless asked to run them. Block size and mode are not read
// here, so parameter sets that differ in those alone repeat the same measurement on a 406x406
// region.
TEST_P(av1_compute_stats_test, DISABLED_speed) {
    const int    win = std::get<3>(GetParam());
    const Stats8 opt = std::get<1>(GetParam());
    o_.init();
    alloc();
    fill_input(5);
    // Larger windows get fewer calls, as their cost grows with the number of taps: 11111 calls for
    // window 3, 4000 for 5 and 2040 for 7.
    const int  n  = 100000 / (win * win);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        ryx_av1_compute_stats_c(
            win, dgd_origin(), src_origin(), 0, 406, 0, 406, dgd_stride_, src_stride_, o_.M_org, o_.H_org);
    const auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        opt(win, dgd_origin(), src_origin(), 0, 406, 0, 406, dgd_stride_, src_stride_, o_.M_opt, o_.H_opt);
    const auto t2 = std::chrono::steady_clock::now();
    ASSERT_EQ(memcmp(o_.M_org, o_.M_opt, sizeof(o_.M_org)), 0);
    ASSERT_EQ(memcmp(o_.H_org, o_.H_opt, sizeof(o_.H_org)), 0);
    // A ratio c / s above 1 means the level under test was faster than the scalar kernel.
    const double c = elapsed_ns(t0, t1) / n, s = elapsed_ns(t1, t2) / n;
    printf("Average Nanoseconds per Function Call\n");
    printf("    ryx_av1_compute_stats_c(%d)   : %6.2f\n", win, c);
    printf("    ryx_av1_compute_stats_opt(%d) : %6.2f   (Comparison: %5.2fx)\n", win, s, c / s);
}

// The 16-bit counterpart of the fixture above: plane sizes and strides count samples, not bytes.
class av1_compute_stats_test_hbd : public ::testing::TestWithParam<Param16> {
  protected:
    void fill_input(int mode, int bd) {
        const uint32_t nd = (uint32_t)dgd_.size(), ns = (uint32_t)src_.size();
        // 255, 1023 or 4095 for 8, 10 or 12 bits; 8-bit content is stored in 16-bit samples here
        // too.
        const uint16_t max = (uint16_t)((1 << bd) - 1);
        switch (mode) {
        case 0: std::fill(dgd_.begin(), dgd_.end(), 0), std::fill(src_.begin(), src_.end(), 0); break;
        case 1: std::fill(dgd_.begin(), dgd_.end(), max), std::fill(src_.begin(), src_.end(), max); break;
        case 2: std::fill(dgd_.begin(), dgd_.end(), max), std::fill(src_.begin(), src_.end(), 0); break;
        case 3: std::fill(dgd_.begin(), dgd_.end(), 0), std::fill(src_.begin(), src_.end(), max); break;
        case 4:
            buf_random_u16_to_0_or_bd_max(dgd_.data(), nd, bd), buf_random_u16_to_0_or_bd_max(src_.data(), ns, bd);
            break;
        case 5: // a band of zeros at the left of every row
            std::fill(dgd_.begin(), dgd_.end(), max), std::fill(src_.begin(), src_.end(), 0);
            // The match test starts at column 7, so the region's first 13 columns are zero and the
            // jump to the maximum lies inside the wider blocks.
            for (int r = 0; r < kPlaneRows; ++r)
                std::fill(dgd_.begin() + r * dgd_stride_, dgd_.begin() + r * dgd_stride_ + 20, 0);
            break;
        case 6: // the top of the plane zero
            std::fill(dgd_.begin(), dgd_.end(), max), std::fill(src_.begin(), src_.end(), 0);
            // Counted in samples, not rows, so the zero part can end in the middle of a row: a
            // stride of 512 would give 31 rows and 368 samples.
            std::fill(dgd_.begin(), dgd_.begin() + 16240, 0);
            break;
        default: buf_random_u16_with_bd(dgd_.data(), nd, bd), buf_random_u16_with_bd(src_.data(), ns, bd); break;
        }
    }
    void alloc() {
        dgd_stride_ = (int)get_random_stride(512, 64);
        src_stride_ = (int)get_random_stride(512, 64);
        dgd_.assign((size_t)dgd_stride_ * kPlaneRows, 0);
        src_.assign((size_t)src_stride_ * kPlaneRows, 0);
    }
    // The library's form of a 16-bit plane: its address halved.
    const uint8_t *dgd_origin(int col) const {
        // The column is added before the shift. A uint16_t address is even, so halving it loses no
        // bit, but the pointer must not be dereferenced as it stands.
        return (const uint8_t *)((uintptr_t)(dgd_.data() + 7 * dgd_stride_ + col) >> 1);
    }
    const uint8_t *src_origin(int col) const {
        return (const uint8_t *)((uintptr_t)(src_.data() + 7 * src_stride_ + col) >> 1);
    }

    std::vector<uint16_t> dgd_, src_;
    int                   dgd_stride_ = 0, src_stride_ = 0;
    Outputs               o_;
};

TEST_P(av1_compute_stats_test_hbd, match) {
    const int     bsize = std::get<0>(GetParam()), mode = std::get<2>(GetParam()), win = std::get<3>(GetParam());
    const int     bd  = std::get<4>(GetParam());
    const Stats16 opt = std::get<1>(GetParam());
    int           w0, h0;
    block_dims(bsize, &w0, &h0);
    if (large_case_skipped(bsize, mode, 7) || (bsize >= 22 && bd == 12))
        GTEST_SKIP() << "large regions run saturated, two-valued and random content below 12 bits";
    o_.init();
    alloc();
    for (int i : growth_steps(bsize, mode)) {
        const int w = w0 + (i + 1) / 2, h = h0 + i / 2 + 1;
        fill_input(mode, bd);
        // From column 7, the three samples a 7-tap window reads to the left stay in the same row,
        // unlike in the 8-bit test.
        ryx_av1_compute_stats_highbd_c(
            win, dgd_origin(7), src_origin(7), 0, w, 0, h, dgd_stride_, src_stride_, o_.M_org, o_.H_org, bd);
        opt(win, dgd_origin(7), src_origin(7), 0, w, 0, h, dgd_stride_, src_stride_, o_.M_opt, o_.H_opt, bd);
        ASSERT_EQ(memcmp(o_.M_org, o_.M_opt, sizeof(o_.M_org)), 0) << w << "x" << h;
        ASSERT_EQ(memcmp(o_.H_org, o_.H_opt, sizeof(o_.H_org)), 0) << w << "x" << h;
    }
}

TEST_P(av1_compute_stats_test_hbd, DISABLED_speed) {
    const int     win = std::get<3>(GetParam()), bd = std::get<4>(GetParam());
    const Stats16 opt = std::get<1>(GetParam());
    o_.init();
    alloc();
    fill_input(7, bd);
    // Gives the same call counts as the 8-bit test, for example 1000000 / 49 / 10 = 2040 for
    // window 7.
    const int  n  = 1000000 / (win * win) / 10;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        ryx_av1_compute_stats_highbd_c(
            win, dgd_origin(0), src_origin(0), 0, 406, 0, 406, dgd_stride_, src_stride_, o_.M_org, o_.H_org, bd);
    const auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        opt(win, dgd_origin(0), src_origin(0), 0, 406, 0, 406, dgd_stride_, src_stride_, o_.M_opt, o_.H_opt, bd);
    const auto t2 = std::chrono::steady_clock::now();
    ASSERT_EQ(memcmp(o_.M_org, o_.M_opt, sizeof(o_.M_org)), 0);
    ASSERT_EQ(memcmp(o_.H_org, o_.H_opt, sizeof(o_.H_org)), 0);
    const double c = elapsed_ns(t0, t1) / n, s = elapsed_ns(t1, t2) / n;
    printf("Average Nanoseconds per Function Call\n");
    printf("    ryx_av1_compute_stats_highbd_c(%d)   : %6.2f\n", win, c);
    printf("    av1_compute_stats_highbd_opt(%d) : %6.2f   (Comparison: %5.2fx)\n", win, s, c / s);
}

// GoogleTest reports an error for a parameterized suite that has no instantiation; this exempts
// the suite.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(av1_compute_stats_test);

// 24 sizes, 6 modes and 3 windows make 432 parameter sets. The modes end at 5, the value match
// passes as last_mode, so adding a mode means changing both.
INSTANTIATE_TEST_SUITE_P(SSE4_1, av1_compute_stats_test,
    ::testing::Combine(::testing::Range(0, kBlockSizes), ::testing::Values(ryx_av1_compute_stats_sse4_1),
        ::testing::Range(0, 6), ::testing::Values(5, 7, 3)));
INSTANTIATE_TEST_SUITE_P(AVX2, av1_compute_stats_test,
    ::testing::Combine(::testing::Range(0, kBlockSizes), ::testing::Values(ryx_av1_compute_stats_avx2),
        ::testing::Range(0, 6), ::testing::Values(5, 7, 3)));
INSTANTIATE_TEST_SUITE_P(AVX512, av1_compute_stats_test,
    ::testing::Combine(::testing::Range(0, kBlockSizes), ::testing::Values(ryx_av1_compute_stats_avx512),
        ::testing::Range(0, 6), ::testing::Values(5, 7, 3)));
// 24 sizes, 8 modes, 3 windows and 3 depths make 1728 parameter sets; modes 5 and 6 are the partly
// zero planes that the 8-bit suites do not have.
INSTANTIATE_TEST_SUITE_P(SSE4_1, av1_compute_stats_test_hbd,
    ::testing::Combine(::testing::Range(0, kBlockSizes), ::testing::Values(ryx_av1_compute_stats_highbd_sse4_1),
        ::testing::Range(0, 8), ::testing::Values(5, 7, 3), ::testing::Values(8, 10, 12)));
INSTANTIATE_TEST_SUITE_P(AVX2, av1_compute_stats_test_hbd,
    ::testing::Combine(::testing::Range(0, kBlockSizes), ::testing::Values(ryx_av1_compute_stats_highbd_avx2),
        ::testing::Range(0, 8), ::testing::Values(5, 7, 3), ::testing::Values(8, 10, 12)));
INSTANTIATE_TEST_SUITE_P(AVX512, av1_compute_stats_test_hbd,
    ::testing::Combine(::testing::Range(0, kBlockSizes), ::testing::Values(ryx_av1_compute_stats_highbd_avx512),
        ::testing::Range(0, 8), ::testing::Values(5, 7, 3), ::testing::Values(8, 10, 12)));

} // namespace
