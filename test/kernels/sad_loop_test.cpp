/* The SIMD full-pel window searches against the scalar search. */
#include <stdio.h>
#include <string.h>

#include <tuple>
#include <vector>

#include "base/threads.h"
#include "dsp/cpu_flags.h"
#include "dsp/rtcd.h"
#include "dsp/sad.h"
#include "mode_decision/md_mv_search.h"
#include "gtest/gtest.h"
#include "kernels/sad_test_base.h"
#include "kernels/simd_harness.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

using namespace sad_test;

using SearchArea = std::tuple<int16_t, int16_t>;

/* Odd widths and heights, the row and column tails, heights around 16 and 32. */
const SadBlockSize sad_loop_extra_sizes[] = {
    {6, 2},   {6, 4},   {6, 8},   {6, 16},  {6, 32},  {12, 2},  {12, 4},  {12, 8},  {12, 16}, {12, 32}, {31, 1},
    {31, 2},  {31, 3},  {15, 10}, {6, 10},  {7, 10},  {5, 11},  {6, 11},  {4, 11},  {8, 11},  {7, 11},  {5, 10},
    {16, 10}, {17, 10}, {15, 11}, {16, 11}, {17, 11}, {18, 11}, {19, 11}, {31, 8},  {16, 5},  {16, 17}, {16, 31},
    {16, 33}, {12, 5},  {12, 17}, {12, 31}, {12, 33}, {31, 7},  {31, 6},  {31, 5},  {31, 4},  {39, 1},  {3, 40},
    {43, 4},  {43, 5},  {41, 5},  {55, 3},  {37, 37}, {41, 21}, {51, 21}, {63, 21}, {63, 27}, {63, 33}, {63, 32},
    {4, 2},   {4, 3},   {4, 4},   {4, 8},   {4, 9},   {4, 16},  {4, 17},  {4, 32},  {4, 33},  {6, 3},   {6, 9},
    {6, 17},  {6, 33},  {8, 2},   {8, 3},   {8, 4},   {8, 8},   {8, 9},   {8, 15},  {8, 16},  {8, 31},  {8, 32},
    {12, 3},  {12, 9},  {12, 15}, {12, 31}, {16, 2},  {16, 3},  {16, 4},  {16, 8},  {16, 9},  {16, 15}, {16, 16},
    {16, 31}, {16, 32}, {24, 2},  {24, 3},  {24, 4},  {24, 8},  {24, 9},  {24, 15}, {24, 16}, {24, 31}, {24, 32},
    {32, 2},  {32, 3},  {32, 4},  {32, 8},  {32, 9},  {32, 15}, {32, 16}, {32, 31}, {32, 32}, {32, 33}, {1, 7},
    {2, 3},   {0, 4},   {4, 0},   {65, 3},  {80, 2}};
/* Whole groups of eight positions and partial ones (5, 12, 13, 15), single
 * positions, rows wider than the reference stride, and empty areas. */
const SearchArea sad_loop_search_areas[] = {{8, 15}, {16, 31}, {12, 31}, {15, 6}, {13, 4}, {5, 9},  {1, 1},
                                            {40, 9}, {64, 5},  {200, 2}, {0, 5}, {5, 0}, {-3, 2}, {9, -1}};

using SadLoopFn = void (*)(const uint8_t *, uint32_t, const uint8_t *, uint32_t, uint32_t, uint32_t, uint64_t *,
                           int16_t *, int16_t *, uint32_t, uint8_t, int16_t, int16_t);

// Compares a window search with ryx_sad_loop_kernel_c for one combination of fill pattern, search
// area, skip flag and kernel. SADTestBase supplies source and reference; run makes one search and
// check_block compares the best SAD and its position.
class sad_LoopTest : public ::testing::WithParamInterface<std::tuple<TestPattern, SearchArea, uint8_t, SadLoopFn>>,
                     public SADTestBase {
  protected:
    sad_LoopTest()
        : SADTestBase(std::get<0>(GetParam())), search_area_width_(std::get<0>(std::get<1>(GetParam()))),
          search_area_height_(std::get<1>(std::get<1>(GetParam()))), skip_search_line_(std::get<2>(GetParam())),
          func_(std::get<3>(GetParam())) {}
    // Both kernels start from the same outputs, so for an empty area, where the incoming position
    // is kept, the positions still agree.
    void run(SadLoopFn k, int width, int height, uint64_t *sad, int16_t *x, int16_t *y) {
        *sad = ~0ull;
        *x = *y = 0;
        // The reference stride is passed twice: first as the distance between rows of a block,
        // then as the distance between search rows. They are equal here, so the window moves down
        // one line at a time; the family tests further down use different values.
        k(src_aligned_, src_stride_, ref1_aligned_, ref1_stride_, height, width, sad, x, y, ref1_stride_,
          skip_search_line_, search_area_width_, search_area_height_);
    }
    // The position is compared as well as the SAD, because two kernels can agree on the minimum
    // and still choose different places when several positions share it. All sizes of one test go
    // through the same fixture, and the data is prepared anew for each.
    void check_block(int width, int height) {
        prepare_full_data();
        uint64_t best_sad0, best_sad1;
        int16_t  x_search_center0, y_search_center0, x_search_center1, y_search_center1;
        run(ryx_sad_loop_kernel_c, width, height, &best_sad0, &x_search_center0, &y_search_center0);
        run(func_, width, height, &best_sad1, &x_search_center1, &y_search_center1);
        EXPECT_EQ(best_sad0, best_sad1) << "compare best_sad error" << suffix(width, height);
        EXPECT_EQ(x_search_center0, x_search_center1) << "compare x_search_center error" << suffix(width, height);
        EXPECT_EQ(y_search_center0, y_search_center1) << "compare y_search_center error" << suffix(width, height);
    }
    // Same preparation and checks as check_block, with 1000 searches per kernel between the time
    // stamps. The middle stamp ends the scalar run and starts the vector run.
    void speed_block(int width, int height) {
        prepare_full_data();
        uint64_t best_sad0, best_sad1;
        int16_t  x0, y0, x1, y1;
        const int n = 1000;
        int64_t   s0, u0, s1, u1, s2, u2;
        get_time(&s0, &u0);
        for (int i = 0; i < n; ++i) run(ryx_sad_loop_kernel_c, width, height, &best_sad0, &x0, &y0);
        get_time(&s1, &u1);
        for (int i = 0; i < n; ++i) run(func_, width, height, &best_sad1, &x1, &y1);
        get_time(&s2, &u2);
        EXPECT_EQ(best_sad0, best_sad1) << "compare best_sad error" << suffix(width, height);
        EXPECT_EQ(x0, x1) << "compare x_search_center error" << suffix(width, height);
        EXPECT_EQ(y0, y1) << "compare y_search_center error" << suffix(width, height);
        // The printed factor is scalar time divided by vector time, so 4.00x means the vector
        // search took a quarter of the time.
        printf("    sad_loop_kernel(%dx%d) search area[%dx%d]: %5.2fx)\n", width, height, search_area_width_,
               search_area_height_, compute_elapsed_ms(s0, u0, s1, u1) / compute_elapsed_ms(s1, u1, s2, u2));
    }
    // Adds the block size and the search area to a failure message; without it, a failure among
    // the many sizes of one test could not be placed.
    std::string suffix(int width, int height) const {
        return search_suffix(width, height, search_area_width_, search_area_height_);
    }

    // Signed on purpose: the list of areas has zero and negative extents, such as -3 by 2, which
    // must behave as empty. In an unsigned type they would turn into huge areas.
    int16_t   search_area_width_, search_area_height_;
    // Nonzero asks the kernel to pass over search rows; first_minimum below spells out which rows
    // and for which block sizes.
    uint8_t   skip_search_line_;
    SadLoopFn func_;
};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(sad_LoopTest);

// One parameter set covers both size lists, so a single gtest case runs well over a hundred
// searches; the message suffix tells them apart.
TEST_P(sad_LoopTest, sad_LoopTest) {
    for (const auto &s : sad_block_sizes) check_block(std::get<0>(s), std::get<1>(s));
    for (const auto &s : sad_loop_extra_sizes) check_block(std::get<0>(s), std::get<1>(s));
}

TEST_P(sad_LoopTest, DISABLED_sad_LoopSpeedTest) {
    for (const auto &s : sad_block_sizes) speed_block(std::get<0>(s), std::get<1>(s));
    for (const auto &s : sad_loop_extra_sizes) speed_block(std::get<0>(s), std::get<1>(s));
}

// Combine forms the full product: 14 areas times 2 skip values give 28 cases for each pattern. An
// added area therefore costs two more cases per pattern at each of the three levels.
INSTANTIATE_TEST_SUITE_P(SSE4_1, sad_LoopTest,
                         ::testing::Combine(::testing::ValuesIn(test_pattern_list),
                                            ::testing::ValuesIn(sad_loop_search_areas), ::testing::Values(0, 1),
                                            ::testing::Values(ryx_sad_loop_kernel_sse4_1)));
INSTANTIATE_TEST_SUITE_P(AVX2, sad_LoopTest,
                         ::testing::Combine(::testing::ValuesIn(test_pattern_list),
                                            ::testing::ValuesIn(sad_loop_search_areas), ::testing::Values(0, 1),
                                            ::testing::Values(ryx_sad_loop_kernel_avx2)));
INSTANTIATE_TEST_SUITE_P(AVX512, sad_LoopTest,
                         ::testing::Combine(::testing::ValuesIn(test_pattern_list),
                                            ::testing::ValuesIn(sad_loop_search_areas), ::testing::Values(0, 1),
                                            ::testing::Values(ryx_sad_loop_kernel_avx512)));

/* The predictive search with MV costs over random vectors. */
using PmeSadLoopFn = RyxPmeSadLoopFn *;
const SadBlockSize pme_large_block_sizes[] = {{64, 128}, {128, 128}, {128, 64}};

// Compares a predictive search with ryx_pme_sad_loop_kernel_c. Unlike the plain search it also
// weighs the cost of the motion vector, so the fixture holds a cost table and start vectors
// besides the samples. The constructor draws them once, and prepare_data points the parameter
// struct at them.
class PmeSadLoopTest : public ::testing::WithParamInterface<std::tuple<TestPattern, SearchArea, PmeSadLoopFn>>,
                       public SADTestBase {
  protected:
    PmeSadLoopTest()
        : SADTestBase(std::get<0>(GetParam())), search_area_width_(std::get<0>(std::get<1>(GetParam()))),
          search_area_height_(std::get<1>(std::get<1>(GetParam()))), func_(std::get<2>(GetParam())) {
        ref_mv_.x = 76;
        ref_mv_.y = 23;
        // Draws over the whole int16_t range, so start positions and vectors reach values whose
        // differences run past the ends of the cost table and must be clamped. The draws share one
        // generator, so changing their order changes the table as well.
        RYXRandom rnd(-32768, 32767);
        mvx_                     = (int16_t)rnd.random();
        mvy_                     = (int16_t)rnd.random();
        search_position_start_x_ = (int16_t)rnd.random();
        search_position_start_y_ = (int16_t)rnd.random();
        // Differences clamp to +-16384: one entry beyond each end of the
        // 32767 drawn ones, both kernels reading the same.
        mv_cost_table_.assign(32769, 0);
        // The mask turns negative draws into costs from 0 to 65535: -1 becomes 65535. The loop
        // leaves out both ends, which get fixed, distinct values below, so reading the wrong end
        // alters the cost.
        for (size_t i = 1; i + 1 < mv_cost_table_.size(); ++i) mv_cost_table_[i] = rnd.random() & 0xFFFF;
        mv_cost_table_.front() = 7;
        mv_cost_table_.back()  = 65535;
    }
    // Must run before run, since the constructor leaves mv_cost_params_ unset. Clearing the struct
    // first gives any field not assigned below a defined value.
    void prepare_data() {
        prepare_full_data();
        memset(&mv_cost_params_, 0, sizeof(mv_cost_params_));
        mv_cost_params_.pred_mv        = &ref_mv_;
        mv_cost_params_.pred_fullmv[0] = 10;
        mv_cost_params_.pred_fullmv[1] = 3;
        mv_cost_params_.cost_kind      = 0;
        mv_cost_params_.joint_cost     = mvjcost_;
        // Points at the middle of the table so that signed differences can index it directly:
        // -16384 reaches entry 0 and +16384 reaches entry 32768, the last of 32769. Both
        // components share the table, which must not be resized while this pointer is in use.
        mv_cost_params_.comp_cost[0] = mv_cost_params_.comp_cost[1] = mv_cost_table_.data() + 16384;
        mv_cost_params_.err_per_bit = 20542;
        mv_cost_params_.sad_weight  = 14130;
    }
    // Resets the outputs before each call, so the best cost of one kernel or size cannot carry
    // over into the next.
    void run(PmeSadLoopFn k, int width, int height, uint32_t *cost, int16_t *x, int16_t *y) {
        *cost = 0xFFFFFFFF;
        *x = *y = 0;
        // The width is rounded down to a multiple of eight: 15 and 13 become 8, while 5 and 1
        // become 0 and give an empty search. A negative width stays negative, -3 becoming -8. Both
        // kernels receive the same rounded value.
        k(&mv_cost_params_, src_aligned_, src_stride_, ref1_aligned_, ref1_stride_, height, width, cost, x, y,
          search_position_start_x_, search_position_start_y_, search_area_width_ & ~7, search_area_height_,
          search_step_, mvx_, mvy_);
    }
    std::string suffix(int width, int height) const {
        return search_suffix(width, height, search_area_width_, search_area_height_);
    }
    // prepare_data runs once, ahead of both searches, so they read the same samples and costs;
    // best cost and both coordinates must then match.
    void check_block(int width, int height) {
        prepare_data();
        uint32_t best_sad0, best_sad1;
        int16_t  best_mvx0, best_mvy0, best_mvx1, best_mvy1;
        run(ryx_pme_sad_loop_kernel_c, width, height, &best_sad0, &best_mvx0, &best_mvy0);
        run(func_, width, height, &best_sad1, &best_mvx1, &best_mvy1);
        EXPECT_EQ(best_sad0, best_sad1) << "compare best_sad error" << suffix(width, height);
        EXPECT_EQ(best_mvx0, best_mvx1) << "compare x_search_center error" << suffix(width, height);
        EXPECT_EQ(best_mvy0, best_mvy1) << "compare y_search_center error" << suffix(width, height);
    }
    // Makes 100000 calls per kernel and size, against 1000 in the plain search's timing run, so
    // the full lists take far longer here.
    void speed_block(int width, int height) {
        prepare_data();
        uint32_t  c0, c1;
        int16_t   x0, y0, x1, y1;
        int64_t   s0, u0, s1, u1, s2, u2;
        const int n = 100000;
        get_time(&s0, &u0);
        for (int i = 0; i < n; ++i) run(ryx_pme_sad_loop_kernel_c, width, height, &c0, &x0, &y0);
        get_time(&s1, &u1);
        for (int i = 0; i < n; ++i) run(func_, width, height, &c1, &x1, &y1);
        get_time(&s2, &u2);
        EXPECT_EQ(c0, c1) << "compare best_sad error" << suffix(width, height);
        EXPECT_EQ(x0, x1) << "compare x_search_center error" << suffix(width, height);
        EXPECT_EQ(y0, y1) << "compare y_search_center error" << suffix(width, height);
        printf("    pme_sad_loop_kernel(%dx%d) search area[%dx%d]: %5.2fx)\n", width, height, search_area_width_,
               search_area_height_, compute_elapsed_ms(s0, u0, s1, u1) / compute_elapsed_ms(s1, u1, s2, u2));
    }

    int16_t                search_area_width_, search_area_height_;
    PmeSadLoopFn           func_;
    int16_t                search_step_ = 8, mvx_, mvy_, search_position_start_x_, search_position_start_y_;
    // Holds raw pointers to ref_mv_, mvjcost_ and mv_cost_table_ of this same object, so it is
    // valid only while the fixture lives and stays in place.
    ryx_mv_cost_param      mv_cost_params_;
    Mv                     ref_mv_;
    int32_t                mvjcost_[4] = {11, 54, 5437, 342};
    std::vector<int32_t>   mv_cost_table_;
};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PmeSadLoopTest);

TEST_P(PmeSadLoopTest, PmeSadLoopTest) {
    for (const auto &s : sad_block_sizes) check_block(std::get<0>(s), std::get<1>(s));
    for (const auto &s : pme_large_block_sizes) check_block(std::get<0>(s), std::get<1>(s));
}
TEST_P(PmeSadLoopTest, DISABLED_PmeSadLoopSpeedTest) {
    for (const auto &s : sad_block_sizes) speed_block(std::get<0>(s), std::get<1>(s));
    for (const auto &s : pme_large_block_sizes) speed_block(std::get<0>(s), std::get<1>(s));
}
// The parameters have no skip flag, so each pattern meets the 14 areas once.
INSTANTIATE_TEST_SUITE_P(SSE4_1, PmeSadLoopTest,
                         ::testing::Combine(::testing::ValuesIn(test_pattern_list),
                                            ::testing::ValuesIn(sad_loop_search_areas),
                                            ::testing::Values(ryx_pme_sad_loop_kernel_sse4_1)));
INSTANTIATE_TEST_SUITE_P(AVX2, PmeSadLoopTest,
                         ::testing::Combine(::testing::ValuesIn(test_pattern_list),
                                            ::testing::ValuesIn(sad_loop_search_areas),
                                            ::testing::Values(ryx_pme_sad_loop_kernel_avx2)));

/* What a search must find, from the block SAD at every position. */
struct Found {
    uint64_t sad;
    int16_t  x, y;
};
// Plain model of the search: visits positions row by row, left to right, and takes the scalar
// block SAD at each. w and h are the block, sw and sh the search area; x0 and y0 are returned
// unchanged if no position is visited.
Found first_minimum(const uint8_t *src, uint32_t ss, const uint8_t *ref, uint32_t rs, uint32_t w, uint32_t h,
                    uint32_t row_step, bool skip_even, int sw, int sh, int16_t x0, int16_t y0) {
    // 0xFFFFFF is 16777215, above any SAD these tests can produce: a 64x64 block reaches at most
    // 4096 * 255 = 1044480. The first position visited thus always replaces it, and it remains
    // only for an empty search.
    Found f{0xFFFFFF, x0, y0};
    for (int y = 0; y < sh; ++y) {
        // With the flag set, even rows are dropped, row 0 included, but just for blocks exactly 16
        // wide and at most 16 high. 16x16 is searched on rows 1, 3, 5 and so on, while 16x17 and
        // 8x16 use all rows.
        if (skip_even && w == 16 && h <= 16 && y % 2 == 0)
            continue;
        for (int x = 0; x < sw; ++x) {
            // row_step moves the candidate down while rs separates the rows inside the block;
            // mixing them up goes unnoticed unless a test gives them different values.
            const uint32_t s = ryx_nxm_sad_kernel_c(src, ss, ref + (size_t)y * row_step + x, rs, h, w);
            // Strictly less, so a later equal SAD does not displace an earlier one. With <= the
            // last of several equal minima would win.
            if (s < f.sad)
                f = {s, (int16_t)x, (int16_t)y};
        }
    }
    return f;
}

/* Every SIMD level's search at the given sizes, compared with the first
 * minimum over all positions. */
void expect_search(const SadLoopFn fn, const uint8_t *src, uint32_t ss, const uint8_t *ref, uint32_t rs,
                   uint32_t w, uint32_t h, uint32_t row_step, uint8_t skip, int16_t sw, int16_t sh, int16_t x0 = 7,
                   int16_t y0 = -3) {
    const Found want = first_minimum(src, ss, ref, rs, w, h, row_step, skip, sw, sh, x0, y0);
    // Starts at 1, not at a large value: a kernel that took the incoming SAD as its bound would
    // reject nearly all positions and fail. The start position must survive only when nothing is
    // found, and y0 = -3 can never be a search result.
    uint64_t    sad  = 1;
    int16_t     x = x0, y = y0;
    fn(src, ss, ref, rs, h, w, &sad, &x, &y, row_step, skip, sw, sh);
    EXPECT_EQ(sad, want.sad) << w << "x" << h << " area " << sw << "x" << sh << " skip " << (int)skip;
    EXPECT_EQ(x, want.x) << w << "x" << h << " area " << sw << "x" << sh;
    EXPECT_EQ(y, want.y) << w << "x" << h << " area " << sw << "x" << sh;
}

// Uses unaligned starts and odd strides over sizes with and without whole vector widths. The
// 21-wide area is two groups of eight positions and five more, so the handling of the remainder is
// searched too.
void search_finds_the_first_minimum(const SadLoopFn fn) {
    RYXRandom            rnd(0, 255);
    std::vector<uint8_t> src(64 * 80), ref(200 * 160);
    for (auto &v : src) v = (uint8_t)rnd.random();
    // Draws of 0 to 255 become 64 to 191, a narrower band than the source, so the reference
    // differs from it in spread.
    for (auto &v : ref) v = (uint8_t)(rnd.random() / 2 + 64);
    const uint32_t sizes[][2] = {{4, 4}, {6, 9}, {8, 8}, {12, 17}, {16, 16}, {16, 8}, {24, 33}, {32, 32},
                                 {48, 64}, {64, 64}, {5, 7}, {37, 3}, {63, 33}, {2, 5}, {70, 2}};
    for (const auto &s : sizes)
        for (uint8_t skip : {0, 1}) {
            // A source stride of 65 with an offset of 1, and a reference offset of 3, shift the
            // alignment of the source from row to row.
            expect_search(fn, src.data() + 1, 65, ref.data() + 3, 200, s[0], s[1], 200, skip, 21, 13);
            // Rows of the block two reference lines apart, search rows one.
            expect_search(fn, src.data(), 64, ref.data() + 1, 400, s[0], s[1] / 2, 200, skip, 13, 5);
        }
}

void flat_blocks_keep_the_first_position(const SadLoopFn fn) {
    std::vector<uint8_t> zero(64 * 64, 0), full(260 * 140, 255);
    {
        uint64_t sad;
        int16_t  x = 5, y = 5;
        // Every position has the same SAD, 64 * 64 * 255 = 1044480, so the answer must be the very
        // first, (0, 0). Starting x and y at 5 shows that the kernel really wrote them.
        fn(zero.data(), 64, full.data(), 260, 64, 64, &sad, &x, &y, 260, 0, 15, 3);
        EXPECT_EQ(sad, 1044480u);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
        // Sums past the 16-bit range of narrow row sums: an 8x64 block.
        x = y = 5;
        // Here the source is full and the reference zero, and the sum is 8 * 64 * 255 = 130560.
        // Kept in 16 bits it would wrap to 65024.
        fn(full.data(), 260, zero.data(), 64, 64, 8, &sad, &x, &y, 64, 0, 5, 1);
        EXPECT_EQ(sad, 130560u);
        EXPECT_EQ(x, 0);
        // Empty areas: nothing recorded, the incoming position kept.
        for (const auto &a : {std::make_pair(0, 4), std::make_pair(4, 0), std::make_pair(-1, 4)}) {
            // Values no search here could return, so the checks prove that the position was left
            // alone. The SAD is still written: it becomes 0xFFFFFF, the same start value as in
            // first_minimum.
            x = 11, y = -7;
            fn(zero.data(), 64, full.data(), 260, 8, 8, &sad, &x, &y, 260, 0, (int16_t)a.first, (int16_t)a.second);
            EXPECT_EQ(sad, 0xFFFFFFu);
            EXPECT_EQ(x, 11);
            EXPECT_EQ(y, -7);
        }
    }
}

void equal_sums_go_to_the_first(const SadLoopFn fn) {
    // Reference columns repeat every 3 samples and rows every 2 lines: the
    // SADs repeat, and the first of each minimum wins.
    std::vector<uint8_t> src(16 * 16), ref(96 * 48);
    RYXRandom            rnd(0, 255);
    for (auto &v : src) v = (uint8_t)rnd.random();
    for (int r = 0; r < 48; ++r)
        for (int c = 0; c < 96; ++c) ref[r * 96 + c] = (uint8_t)((c % 3) * 80 + (r % 2) * 17);
    // The area of 29 by 9 holds many copies of the 3 by 2 pattern, so each minimum occurs again to
    // the right and below, often in another group of eight positions. With skip set, the 16x16
    // search visits odd rows only, and its first minimum lies in row 1.
    for (const auto &s : {std::make_pair(16u, 16u), std::make_pair(8u, 8u), std::make_pair(12u, 5u)})
        for (uint8_t skip : {0, 1}) expect_search(fn, src.data(), 16, ref.data(), 96, s.first, s.second, 96, skip, 29, 9);
}

// Defines the same three tests for one level. LEVEL is pasted into the suite name, giving
// SadLoopFamilyAVX2 for example, so each use needs a different LEVEL or the test names collide.
#define RYX_SAD_LOOP_FAMILY(LEVEL, fn)                                                                     \
    TEST(SadLoopFamily##LEVEL, SearchFindsTheFirstMinimumOfTheBlockSads) { search_finds_the_first_minimum(fn); } \
    TEST(SadLoopFamily##LEVEL, FlatBlocksKeepTheFirstPositionAndFullSums) {                                  \
        flat_blocks_keep_the_first_position(fn);                                                           \
    }                                                                                                      \
    TEST(SadLoopFamily##LEVEL, EqualSumsGoToTheFirstInRasterOrder) { equal_sums_go_to_the_first(fn); }
RYX_SAD_LOOP_FAMILY(SSE4_1, ryx_sad_loop_kernel_sse4_1)
RYX_SAD_LOOP_FAMILY(AVX2, ryx_sad_loop_kernel_avx2)
RYX_SAD_LOOP_FAMILY(AVX512, ryx_sad_loop_kernel_avx512)

/* The pointer at the processor's best level with sizes outside the vector
 * paths: the scalar search's result. */
TEST(SadLoopFallbackAVX2, UnservedSizesThroughThePointerAreExact) {
    // Must come before the set-up call, so that it is constructed while the pointers still have
    // their earlier values; its destructor runs when the test ends.
    simd_test::KernelTableGuard guard;
    setup_aom_dsp_rtcd(get_cpu_flags_to_use());
    std::vector<uint8_t> src(130 * 140), ref(300 * 140);
    RYXRandom            rnd(0, 255);
    for (auto &v : src) v = (uint8_t)rnd.random();
    for (auto &v : ref) v = (uint8_t)rnd.random();
    // Covers widths 1 to 3, widths above 64, and narrow blocks more than 64 rows high. The
    // tallest, 4x130, reads reference rows up to 129 + 2 = 131 in an area three rows high, within
    // the 140 allocated.
    const uint32_t sizes[][2] = {{1, 1},  {2, 8},   {3, 5},  {65, 2},  {96, 3},
                                 {128, 2}, {8, 64}, {16, 65}, {129, 2}, {4, 130}};
    for (const auto &s : sizes) {
        // Read after the set-up call, so it holds the kernel chosen for this processor; a copy
        // taken earlier would not.
        const SadLoopFn ptr = ryx_sad_loop_kernel;
        expect_search(ptr, src.data(), 130, ref.data(), 300, s[0], s[1], 300, 0, 13, 3);
    }
}

} // namespace
