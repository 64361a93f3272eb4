/*
 * The Wiener statistics of the restoration search (M and H of a region of a
 * degraded plane and its source), every vector kernel against the scalar
 * kernel: every block size and two large regions grown row by row and column
 * by column, saturated, mixed and random content, windows 7, 5 and 3, and
 * 8, 10 and 12 bits. Disabled speed tests time a 406 x 406 region.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tuple>

#include "base/threads.h"
#include "filters/restoration_search.h"
#include "filters/restoration_simd.h"
#include "gtest/gtest.h"
#include "support/test_buffer_utils.h"

namespace {

using StatsFn = void (*)(int32_t, const uint8_t *, const uint8_t *, int32_t, int32_t, int32_t, int32_t, int32_t,
                         int32_t, int64_t *, int64_t *);
using HbdStatsFn = void (*)(int32_t, const uint8_t *, const uint8_t *, int32_t, int32_t, int32_t, int32_t, int32_t,
                            int32_t, int64_t *, int64_t *, int32_t);
using LbdParam = std::tuple<int, StatsFn, int, int>;
using HbdParam = std::tuple<int, HbdStatsFn, int, int, int>;

// Rows in every plane. The regions start at row 7 and a window of 7 reaches 3 rows beyond them, so
// the 406 rows of the speed tests need 7 + 406 + 3 = 416; the match tests grow to 308 + 5 = 313
// rows at most.
constexpr int kRows = 812;
/* The 22 block sizes, then the two large regions. */
const int kWidths[24]  = {4, 4, 8, 8, 8, 16, 16, 16, 32, 32, 32, 64, 64, 64, 128, 128, 4, 16, 8, 32, 16, 64, 308, 304};
// Read with kWidths at the same index: entry 16 is 4 x 16 and entry 22 is 308 x 308. The Range(0,
// 24) of the instantiations must match the length of both.
const int kHeights[24] = {4, 8, 4, 8, 16, 8, 16, 32, 16, 32, 64, 32, 64, 128, 64, 128, 16, 4, 32, 8, 64, 16, 308, 304};

// Turns a 16-bit plane into the halved byte address the high bit-depth kernels take. The address
// of a uint16_t is even, so the shift loses no bit; the result must not be read through as it is.
const uint8_t *halved(const uint16_t *p) { return reinterpret_cast<const uint8_t *>(reinterpret_cast<uintptr_t>(p) >> 1); }

template <class Param> class StatsFixture : public ::testing::TestWithParam<Param> {
  protected:
    // Both sides start from the same random values. A window of 5 needs 25 entries of M and 625 of
    // H; the others keep these values, so comparing the whole arrays also catches a kernel that
    // writes past its entries.
    void init_output() {
        buf_random_s64(M_org, 49);
        buf_random_s64(H_org, 49 * 49);
        memcpy(M_opt, M_org, sizeof(M_org));
        memcpy(H_opt, H_org, sizeof(H_org));
    }
    // Strides count samples, so the byte size scales with S. The two are drawn separately, which
    // can expose a kernel that uses one plane's stride for the other. The planes come back
    // unfilled and belong to the caller.
    template <class S> bool alloc_planes(S *&dgd, S *&src) {
        dgd_stride = (int)get_random_stride(512, 64);
        src_stride = (int)get_random_stride(512, 64);
        dgd        = static_cast<S *>(malloc(sizeof(S) * dgd_stride * kRows));
        src        = static_cast<S *>(malloc(sizeof(S) * src_stride * kRows));
        return dgd && src;
    }
    // A failed ASSERT returns from this helper only; the calling loop goes on to its next region.
    void expect_equal() {
        ASSERT_EQ(memcmp(M_org, M_opt, sizeof(M_org)), 0);
        ASSERT_EQ(memcmp(H_org, H_opt, sizeof(H_org)), 0);
    }
    // call(true) must run the scalar kernel and call(false) the vector one on the same input, as
    // the results are compared after the timing. Milliseconds times 1000000 / n give nanoseconds
    // per call: 51 ms over 2040 calls is 25000 ns.
    template <class Call> void time_pair(int n, Call call, const char *ref_name, const char *opt_name, int win) {
        int64_t s0, u0, s1, u1, s2, u2;
        get_time(&s0, &u0);
        for (int i = 0; i < n; ++i) call(true);
        get_time(&s1, &u1);
        for (int i = 0; i < n; ++i) call(false);
        get_time(&s2, &u2);
        expect_equal();
        const double ref = compute_elapsed_ms(s0, u0, s1, u1) * 1000000 / n;
        const double opt = compute_elapsed_ms(s1, u1, s2, u2) * 1000000 / n;
        printf("Average Nanoseconds per Function Call\n");
        printf("    %s(%d)   : %6.2f\n", ref_name, win, ref);
        printf("    %s(%d) : %6.2f   (Comparison: %5.2fx)\n", opt_name, win, opt, ref / opt);
    }

    int     dgd_stride = 0, src_stride = 0;
    // Sized for a window of 7, which has 49 positions. The scalar kernel writes the _org arrays,
    // the vector kernel the _opt ones.
    int64_t M_org[49], M_opt[49], H_org[49 * 49], H_opt[49 * 49];
};

class av1_compute_stats_test : public StatsFixture<LbdParam> {
  protected:
    // Runs after a failed ASSERT as well; a plane that was not allocated is null, which free
    // accepts.
    void TearDown() override {
        free(dgd_buf);
        free(src_buf);
    }
    // Fills the planes whole, so the samples the window reads around the region are defined too.
    // Modes 2 and 3 zero one plane and not the other, in both orders; mode 5 takes the default
    // branch.
    void fill_input(int mode) {
        const uint32_t nd = (uint32_t)dgd_stride * kRows, ns = (uint32_t)src_stride * kRows;
        switch (mode) {
        case 0: memset(dgd_buf, 0, nd), memset(src_buf, 0, ns); break;
        case 1: buf_random_u8_to_255(dgd_buf, nd), buf_random_u8_to_255(src_buf, ns); break;
        case 2: buf_random_u8_to_255(dgd_buf, nd), memset(src_buf, 0, ns); break;
        case 3: memset(dgd_buf, 0, nd), buf_random_u8_to_255(src_buf, ns); break;
        case 4: buf_random_u8_to_0_or_255(dgd_buf, nd), buf_random_u8_to_0_or_255(src_buf, ns); break;
        default: buf_random_u8(dgd_buf, nd), buf_random_u8(src_buf, ns); break;
        }
    }
    uint8_t *dgd_buf = nullptr, *src_buf = nullptr;
};

TEST_P(av1_compute_stats_test, match) {
    const int     bsize = std::get<0>(GetParam()), mode = std::get<2>(GetParam()), win = std::get<3>(GetParam());
    const StatsFn fn    = std::get<1>(GetParam());
    init_output();
    ASSERT_TRUE(alloc_planes(dgd_buf, src_buf)) << "plane allocation failed";
    // Zero planes do not change between runs, so mode 0 runs once. Otherwise the region grows by a
    // column and a row in turn: block size 4 x 4 gives 4 x 5, 5 x 5, 5 x 6 and so on up to 9 x 9.
    const int iterations = mode == 0 ? 1 : 10;
    for (int i = 0; i < iterations; ++i) {
        const int w = kWidths[bsize] + (i + 1) / 2, h = kHeights[bsize] + i / 2 + 1;
        fill_input(mode);
        // There is no column offset, so the columns left of the region are the tail of the row
        // before. Starting at row 7 keeps those reads, and the rows above, inside the allocation.
        const uint8_t *dgd = dgd_buf + 7 * dgd_stride, *src = src_buf + 7 * src_stride;
        ryx_av1_compute_stats_c(win, dgd, src, 0, w, 0, h, dgd_stride, src_stride, M_org, H_org);
        fn(win, dgd, src, 0, w, 0, h, dgd_stride, src_stride, M_opt, H_opt);
        expect_equal();
    }
}

// GoogleTest skips names that start with DISABLED_ unless told to run them. Block size and mode
// are not used here, so each kernel and window is timed once for each of their 24 x 6 = 144
// combinations.
TEST_P(av1_compute_stats_test, DISABLED_speed) {
    const StatsFn fn  = std::get<1>(GetParam());
    const int     win = std::get<3>(GetParam());
    init_output();
    ASSERT_TRUE(alloc_planes(dgd_buf, src_buf)) << "plane allocation failed";
    buf_random_u8(dgd_buf, (uint32_t)dgd_stride * kRows);
    buf_random_u8(src_buf, (uint32_t)src_stride * kRows);
    const uint8_t *dgd = dgd_buf + 7 * dgd_stride, *src = src_buf + 7 * src_stride;
    // Fewer calls for the larger windows, whose H has more entries: 2040 for 7, 4000 for 5 and
    // 11111 for 3.
    time_pair(
        100000 / (win * win),
        [&](bool ref) {
            if (ref)
                ryx_av1_compute_stats_c(win, dgd, src, 0, 406, 0, 406, dgd_stride, src_stride, M_org, H_org);
            else
                fn(win, dgd, src, 0, 406, 0, 406, dgd_stride, src_stride, M_opt, H_opt);
        },
        "ryx_av1_compute_stats_c", "ryx_av1_compute_stats_opt", win);
}

class av1_compute_stats_test_hbd : public StatsFixture<HbdParam> {
  protected:
    void TearDown() override {
        free(dgd_buf);
        free(src_buf);
    }
    // nd and ns count samples, as the random fills take them; memset counts bytes, hence the
    // factor 2.
    void fill_input(int mode, int bd) {
        const uint32_t nd = (uint32_t)dgd_stride * kRows, ns = (uint32_t)src_stride * kRows;
        switch (mode) {
        case 0: memset(dgd_buf, 0, 2 * nd), memset(src_buf, 0, 2 * ns); break;
        case 1: buf_random_u16_to_bd_max(dgd_buf, nd, bd), buf_random_u16_to_bd_max(src_buf, ns, bd); break;
        case 2: buf_random_u16_to_bd_max(dgd_buf, nd, bd), memset(src_buf, 0, 2 * ns); break;
        case 3: memset(dgd_buf, 0, 2 * nd), buf_random_u16_to_bd_max(src_buf, ns, bd); break;
        case 4:
            buf_random_u16_to_0_or_bd_max(dgd_buf, nd, bd);
            buf_random_u16_to_0_or_bd_max(src_buf, ns, bd);
            break;
        // Zeroes the first 20 samples of each row. The region starts at column 7, so its first 13
        // columns are zero and the step to the filled samples falls inside the wider regions.
        case 5:
            buf_random_u16_to_bd_max(dgd_buf, nd, bd);
            for (int r = 0; r < kRows; ++r) memset(dgd_buf + r * dgd_stride, 0, 2 * 20);
            memset(src_buf, 0, 2 * ns);
            break;
        // Zeroes one run from the start of the plane instead, so the step falls part-way down: a
        // stride of 512, say, puts it 368 samples into the 32nd row.
        case 6:
            buf_random_u16_to_bd_max(dgd_buf, nd, bd);
            memset(dgd_buf, 0, 2 * 16240);
            memset(src_buf, 0, 2 * ns);
            break;
        default: buf_random_u16_with_bd(dgd_buf, nd, bd), buf_random_u16_with_bd(src_buf, ns, bd); break;
        }
    }
    uint16_t *dgd_buf = nullptr, *src_buf = nullptr;
};

TEST_P(av1_compute_stats_test_hbd, match) {
    const int        bsize = std::get<0>(GetParam()), mode = std::get<2>(GetParam());
    const int        win = std::get<3>(GetParam()), bd = std::get<4>(GetParam());
    const HbdStatsFn fn  = std::get<1>(GetParam());
    init_output();
    ASSERT_TRUE(alloc_planes(dgd_buf, src_buf)) << "plane allocation failed";
    const int iterations = mode == 0 ? 1 : 10;
    for (int i = 0; i < iterations; ++i) {
        const int w = kWidths[bsize] + (i + 1) / 2, h = kHeights[bsize] + i / 2 + 1;
        fill_input(mode, bd);
        // Starts 7 columns in as well, so the window's left columns lie in the region's own rows.
        // The strides passed below stay in 16-bit samples although the pointers are byte pointers.
        const uint16_t *dgd = dgd_buf + 7 * dgd_stride + 7, *src = src_buf + 7 * src_stride + 7;
        ryx_av1_compute_stats_highbd_c(win, halved(dgd), halved(src), 0, w, 0, h, dgd_stride, src_stride, M_org,
                                       H_org, bd);
        fn(win, halved(dgd), halved(src), 0, w, 0, h, dgd_stride, src_stride, M_opt, H_opt, bd);
        expect_equal();
    }
}

TEST_P(av1_compute_stats_test_hbd, DISABLED_speed) {
    const HbdStatsFn fn  = std::get<1>(GetParam());
    const int        win = std::get<3>(GetParam()), bd = std::get<4>(GetParam());
    init_output();
    ASSERT_TRUE(alloc_planes(dgd_buf, src_buf)) << "plane allocation failed";
    buf_random_u16_with_bd(dgd_buf, (uint32_t)dgd_stride * kRows, bd);
    buf_random_u16_with_bd(src_buf, (uint32_t)src_stride * kRows, bd);
    const uint16_t *dgd = dgd_buf + 7 * dgd_stride, *src = src_buf + 7 * src_stride;
    // 20408 calls for a window of 7, 40000 for 5 and 111111 for 3.
    time_pair(
        1000000 / (win * win),
        [&](bool ref) {
            if (ref)
                ryx_av1_compute_stats_highbd_c(win, halved(dgd), halved(src), 0, 406, 0, 406, dgd_stride,
                                               src_stride, M_org, H_org, bd);
            else
                fn(win, halved(dgd), halved(src), 0, 406, 0, 406, dgd_stride, src_stride, M_opt, H_opt, bd);
        },
        "ryx_av1_compute_stats_highbd_c", "av1_compute_stats_highbd_opt", win);
}

// GoogleTest reports a TEST_P suite without an instantiation as a failure; this lifts that for the
// 8-bit suite.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(av1_compute_stats_test);

// 24 sizes, 6 modes and 3 windows make 432 parameter sets a level. The mode range has to reach 5
// to include the default fill.
INSTANTIATE_TEST_SUITE_P(SSE4_1, av1_compute_stats_test,
                         ::testing::Combine(::testing::Range(0, 24), ::testing::Values(ryx_av1_compute_stats_sse4_1),
                                            ::testing::Range(0, 6), ::testing::Values(5, 7, 3)));
INSTANTIATE_TEST_SUITE_P(AVX2, av1_compute_stats_test,
                         ::testing::Combine(::testing::Range(0, 24), ::testing::Values(ryx_av1_compute_stats_avx2),
                                            ::testing::Range(0, 6), ::testing::Values(5, 7, 3)));
INSTANTIATE_TEST_SUITE_P(AVX512, av1_compute_stats_test,
                         ::testing::Combine(::testing::Range(0, 24), ::testing::Values(ryx_av1_compute_stats_avx512),
                                            ::testing::Range(0, 6), ::testing::Values(5, 7, 3)));
// 24 x 8 x 3 x 3 = 1728 parameter sets a level. There are two modes more than at 8 bits, the
// partly zeroed planes, which moves the default fill to mode 7.
INSTANTIATE_TEST_SUITE_P(SSE4_1, av1_compute_stats_test_hbd,
                         ::testing::Combine(::testing::Range(0, 24),
                                            ::testing::Values(ryx_av1_compute_stats_highbd_sse4_1),
                                            ::testing::Range(0, 8), ::testing::Values(5, 7, 3),
                                            ::testing::Values(8, 10, 12)));
INSTANTIATE_TEST_SUITE_P(AVX2, av1_compute_stats_test_hbd,
                         ::testing::Combine(::testing::Range(0, 24),
                                            ::testing::Values(ryx_av1_compute_stats_highbd_avx2),
                                            ::testing::Range(0, 8), ::testing::Values(5, 7, 3),
                                            ::testing::Values(8, 10, 12)));
INSTANTIATE_TEST_SUITE_P(AVX512, av1_compute_stats_test_hbd,
                         ::testing::Combine(::testing::Range(0, 24),
                                            ::testing::Values(ryx_av1_compute_stats_highbd_avx512),
                                            ::testing::Range(0, 8), ::testing::Values(5, 7, 3),
                                            ::testing::Values(8, 10, 12)));

} // namespace
