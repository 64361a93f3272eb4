/* The SSE2 deblocking edge filters against the scalar filters: random-walk
 * edges at the deblocking stage's thresholds and at every threshold byte,
 * the worked results of flat sides and of the clamps, and nothing written
 * outside a filter's reach. */
#include <string.h>

#include <tuple>
#include <vector>

#include "filters/deblocking_filter.h"
#include "gtest/gtest.h"
#include "kernels/loop_filter_table.h"
#include "kernels/simd_suite.h"

namespace {

RYX_SIMD_SUITE(LoopFilter, SSE2, loop_filter_table);

using LbdFn = void (*)(RYX_LPF_ARGS);
using HbdFn = void (*)(RYX_HBD_LPF_ARGS);

// The edge sample q0 sits at row 8, column 8 of a 32x32 block (index 264). That leaves eight
// samples before it in both directions, one more than the seven a filter may reach, so a stray
// write still lands inside the block and can be seen.
constexpr int kBlock = 32 * 32, kPitch = 32, kPos = 8 + 8 * 32, kIterations = 10000;

/* The random-walk area of both blocks: runs of steps of limit - 1 along the
 * rows, then along the columns, values wrapping at 16 bits. */
template <class S>
void fill_random_walk(S *test, S *ref, testing::internal::Random &rnd, uint8_t limit, int32_t mask, int32_t p,
                      int32_t i) {
    // The walk is kept in 16 bits for both sample types and masked only in the final copy. At 10
    // bits a walk that climbs to 1030 therefore becomes 6, which also gives the filters some sharp
    // steps.
    uint16_t tmp[kBlock];
    // Generate's largest allowed range is 2^31, giving 31 random bits; the shift keeps the top 16
    // of them.
    auto     fresh = [&] { return (uint16_t)(rnd.Generate(1u << 31) >> 15); };
    auto     walk  = [&](auto at, bool keep_on_flag) {
        int32_t j = 0;
        while (j < kBlock) {
            // One control byte steers each step: bit 7 asks for a single sample, otherwise bit 5
            // gives the direction and the low five bits the run length less one. For example 0x23
            // is a rising run of four samples, and 0x03 a falling one.
            const uint8_t ctl = (uint8_t)(rnd.Generate(1u << 31) >> 23);
            if (ctl & 0x80) {
                // The first pass has to write here because tmp starts uninitialised. The second
                // pass leaves the sample as the first one made it, so that traces of the row walk
                // survive between the column runs.
                if (!keep_on_flag)
                    at(j) = fresh();
                ++j;
                continue;
            }
            for (int32_t n = 0; n < (ctl & 0x1F) + 1 && j < kBlock; ++n, ++j) {
                // The very first sample has no predecessor to step from. With limit 5 the
                // neighbours in a run differ by 4, within the limit; with limit 0 the step is -1,
                // so the two directions swap but the samples still change by one.
                if (j == 0)
                    at(0) = fresh();
                else if (ctl & 0x20)
                    at(j) = (uint16_t)(at(j - 1) + (limit - 1));
                else
                    at(j) = (uint16_t)(at(j - 1) - (limit - 1));
            }
        }
    };
    walk([&](int32_t j) -> uint16_t & { return tmp[j]; }, false);
    // Visits the block column by column: j = 1 is row 1, column 0 (index 32), and j = 32 is row 0,
    // column 1. A run that reaches the bottom of a column goes on at the top of the next.
    walk([&](int32_t j) -> uint16_t & { return tmp[(j % 32) * 32 + j / 32]; }, true);
    for (int32_t j = 0; j < kBlock; ++j) {
        // Odd iterations take the area as it is and even ones take it transposed, so horizontal
        // and vertical filters both meet either orientation. The transposed index stays inside tmp
        // because the pitch is 32 and 32 * 32 is kBlock.
        const uint16_t v = (i & 1) ? tmp[j] : tmp[p * (j % p) + j / p];
        // Both blocks get the same samples, so a later difference can come only from the kernels.
        test[j]          = (S)(v & mask);
        ref[j]           = (S)(v & mask);
    }
}

// Common part of the 8-bit and 16-bit tests: SetUp unpacks the parameter, run() prepares the
// blocks and thresholds and counts the differences, and the derived class supplies execute(),
// which calls both kernels with the argument list their type needs. S is the sample type and Fn
// the kernel type.
template <class S, class Fn, class Params> class LoopFilterTest : public ::testing::TestWithParam<Params> {
  public:
    void SetUp() override {
        // The tuple holds the kernel under test first, then the scalar reference, then the bit
        // depth; the parameter tables below must keep this order.
        lpf_test_  = std::get<0>(this->GetParam());
        lpf_ref_   = std::get<1>(this->GetParam());
        bit_depth_ = std::get<2>(this->GetParam());
        mask_      = (1 << bit_depth_) - 1;
    }
    void TearDown() override {}

  protected:
    // Must be overridden: with this empty body both blocks stay equal and run() would pass without
    // calling a kernel.
    virtual void execute(int32_t, const uint8_t *, const uint8_t *, const uint8_t *) {}

    /* Filters both blocks `iterations` times, thresholds from `draw`; the
     * total of differing samples and the first failing iteration. */
    template <class Draw> void run(Draw draw, int iterations, bool check_reach) {
        // The fixed seed gives the same sequence on each run, so the iteration number printed on
        // failure can be reproduced.
        testing::internal::Random rnd(47802);
        alignas(16) S             test[kBlock], ref[kBlock], before[kBlock];
        // These members point into arrays local to run(), so execute() may use them only while
        // run() is active.
        test_pos_ = test + kPos;
        ref_pos_  = ref + kPos;
        int64_t err_count_total = 0;
        int32_t first_failure   = -1;
        for (int32_t i = 0; i < iterations; ++i) {
            alignas(16) uint8_t blimit[16], limit[16], thresh[16];
            uint8_t             b, l, th;
            // The draw has to set all three values, which are uninitialised here. It also has to
            // come before the fill, because the walk's step size depends on the limit.
            draw(rnd, b, l, th);
            // A kernel may load a threshold as a whole vector, so each is spread over sixteen
            // equal bytes.
            memset(blimit, b, 16);
            memset(limit, l, 16);
            memset(thresh, th, 16);
            fill_random_walk(test, ref, rnd, l, mask_, kPitch, i);
            // Taken after the fill and before the filters, which work in place; the reach check
            // needs the unfiltered samples.
            memcpy(before, test, sizeof(before));
            execute(kPitch, blimit, limit, thresh);
            int32_t err_count = 0;
            // Compares the whole block, so a stray write by just one of the kernels counts too.
            // The reach check below adds the writes that both kernels would make alike.
            for (int32_t j = 0; j < kBlock; ++j) err_count += test[j] != ref[j];
            if (check_reach)
                for (int32_t j = 0; j < kBlock; ++j) {
                    // No filter reaches past p6..q6 across the edge or past
                    // positions 0..3 along it.
                    const int32_t r = j / kPitch - 8, col = j % kPitch - 8;
                    // The fixture does not know the direction of its kernel, so it accepts the
                    // union of both shapes. For j = 271, r is 0 and col is 7: one past q6 for a
                    // vertical edge and outside 0..3 for a horizontal one, so that sample must be
                    // unchanged.
                    const bool    in_reach = (r >= -7 && r <= 6 && col >= 0 && col <= 3) ||
                        (col >= -7 && col <= 6 && r >= 0 && r <= 3);
                    err_count += !in_reach && test[j] != before[j];
                }
            // The total is still zero only until the first bad iteration has been added, so this
            // must stand before the addition.
            if (err_count && !err_count_total)
                first_failure = i;
            err_count_total += err_count;
        }
        // One expectation after the loop reports the total, instead of up to 10000 separate
        // failures.
        EXPECT_EQ(0, err_count_total) << "Error: Loop8Test6Param, C output doesn't match SIMD loopfilter output. "
                                      << "First failed at test case " << first_failure;
    }

    int32_t bit_depth_ = 8;
    int32_t mask_      = 255;
    Fn      lpf_test_  = nullptr;
    Fn      lpf_ref_   = nullptr;
    S      *ref_pos_   = nullptr;
    S      *test_pos_  = nullptr;
};

using LbdParams = std::tuple<LbdFn, LbdFn, int32_t>;
using HbdParams = std::tuple<HbdFn, HbdFn, int32_t>;

// The 8-bit kernels take no bit depth, so the depth of 8 in the parameter only sets the sample
// mask.
class LbdLoopFilterTest : public LoopFilterTest<unsigned char, LbdFn, LbdParams> {
  protected:
    void execute(int32_t p, const uint8_t *blimit, const uint8_t *limit, const uint8_t *thresh) override {
        lpf_test_(test_pos_, p, blimit, limit, thresh);
        lpf_ref_(ref_pos_, p, blimit, limit, thresh);
    }
};

// The 16-bit kernels get the depth as their last argument. It must be the depth that mask_ was
// made from, or the samples would exceed the range the kernel is told.
class HbdLoopFilterTest : public LoopFilterTest<unsigned short, HbdFn, HbdParams> {
  protected:
    void execute(int32_t p, const uint8_t *blimit, const uint8_t *limit, const uint8_t *thresh) override {
        lpf_test_(test_pos_, p, blimit, limit, thresh, bit_depth_);
        lpf_ref_(ref_pos_, p, blimit, limit, thresh, bit_depth_);
    }
};

/* The deblocking stage's thresholds: blimit 0..193, limit 0..63, thresh 0..3. */
void draw_stage_thresholds(testing::internal::Random &rnd, uint8_t &b, uint8_t &l, uint8_t &t) {
    b = (uint8_t)rnd.Generate(194);
    l = (uint8_t)rnd.Generate(64);
    // Drops the low four bits of a value in 0..63, which leaves 0..3; 47 becomes 2, for example.
    t = (uint8_t)(rnd.Generate(64) >> 4);
}

TEST_P(LbdLoopFilterTest, MatchTestRandomData) { run(draw_stage_thresholds, kIterations, false); }
TEST_P(HbdLoopFilterTest, MatchTestRandomData) { run(draw_stage_thresholds, kIterations, false); }

/* Every threshold byte the kernels take (8-bit: up to 254; 16-bit: up to
 * 255), limits small half the time so that the walks pass the mask, and no
 * sample outside the filter's reach written. */
/* Thresholds below `bound`, limits small half the time. */
auto draw_thresholds_below(uint32_t bound) {
    // The lambda keeps its own copy of bound, because it is used after this function has returned.
    // A bound above 256 would wrap in the casts to a byte.
    return [bound](testing::internal::Random &rnd, uint8_t &b, uint8_t &l, uint8_t &t) {
        b = (uint8_t)rnd.Generate(bound);
        // The first draw acts as a coin: one side takes a limit from the full range, the other one
        // in 0..7. Large limits make large steps across the edge, which blimit then often rejects.
        l = (uint8_t)(rnd.Generate(2) ? rnd.Generate(bound) : rnd.Generate(8));
        t = (uint8_t)rnd.Generate(bound);
    };
}
TEST_P(LbdLoopFilterTest, MatchTestAllThresholds) { run(draw_thresholds_below(255), kIterations, true); }
TEST_P(HbdLoopFilterTest, MatchTestAllThresholds) { run(draw_thresholds_below(256), kIterations, true); }

const LbdParams kLbdParams[] = {
    LbdParams(ryx_aom_lpf_horizontal_4_sse2, ryx_aom_lpf_horizontal_4_c, 8),
    LbdParams(ryx_aom_lpf_vertical_4_sse2, ryx_aom_lpf_vertical_4_c, 8),
    LbdParams(ryx_aom_lpf_horizontal_6_sse2, ryx_aom_lpf_horizontal_6_c, 8),
    LbdParams(ryx_aom_lpf_vertical_6_sse2, ryx_aom_lpf_vertical_6_c, 8),
    LbdParams(ryx_aom_lpf_horizontal_8_sse2, ryx_aom_lpf_horizontal_8_c, 8),
    LbdParams(ryx_aom_lpf_vertical_8_sse2, ryx_aom_lpf_vertical_8_c, 8),
    LbdParams(ryx_aom_lpf_horizontal_14_sse2, ryx_aom_lpf_horizontal_14_c, 8),
    LbdParams(ryx_aom_lpf_vertical_14_sse2, ryx_aom_lpf_vertical_14_c, 8),
};
INSTANTIATE_TEST_SUITE_P(SSE2, LbdLoopFilterTest, ::testing::ValuesIn(kLbdParams));

#define RYX_HBD_ROWS(bd)                                                                                          \
    HbdParams(ryx_aom_highbd_lpf_horizontal_4_sse2, ryx_aom_highbd_lpf_horizontal_4_c, bd),                      \
        HbdParams(ryx_aom_highbd_lpf_horizontal_6_sse2, ryx_aom_highbd_lpf_horizontal_6_c, bd),                  \
        HbdParams(ryx_aom_highbd_lpf_horizontal_8_sse2, ryx_aom_highbd_lpf_horizontal_8_c, bd),                  \
        HbdParams(ryx_aom_highbd_lpf_horizontal_14_sse2, ryx_aom_highbd_lpf_horizontal_14_c, bd),                \
        HbdParams(ryx_aom_highbd_lpf_vertical_4_sse2, ryx_aom_highbd_lpf_vertical_4_c, bd),                      \
        HbdParams(ryx_aom_highbd_lpf_vertical_6_sse2, ryx_aom_highbd_lpf_vertical_6_c, bd),                      \
        HbdParams(ryx_aom_highbd_lpf_vertical_8_sse2, ryx_aom_highbd_lpf_vertical_8_c, bd),                      \
        HbdParams(ryx_aom_highbd_lpf_vertical_14_sse2, ryx_aom_highbd_lpf_vertical_14_c, bd)
// Eight kernels at three depths give 24 parameters.
const HbdParams kHbdParams[] = {RYX_HBD_ROWS(8), RYX_HBD_ROWS(10), RYX_HBD_ROWS(12)};
#undef RYX_HBD_ROWS
INSTANTIATE_TEST_SUITE_P(SSE2, HbdLoopFilterTest, ::testing::ValuesIn(kHbdParams));

/* Worked results: one edge whose p side holds p[k] (k = 0..6, p0 first) and
 * q side q[k], filtered by both kernels; the expected p(n-1)..p0, q0..q(n-1)
 * of the n samples each side that the filter may change. */
struct Worked {
    const char *what;
    int32_t     length, bd;
    // A position is filtered when 2 * |p0 - q0| + |p1 - q1| / 2 is at most blimit, scaled by the
    // bit depth. A step of 8 from 100 to 108 gives 16 + 4 = 20, so blimit 20 filters and 19 does
    // not. At 10 bits a step of 32 gives 80, which is 20 << 2.
    uint8_t     blimit, limit, thresh;
    int32_t     p[7], q[7];
    // Sized for length 14, six samples on each side. Shorter filters fill only the first four or
    // six entries; the rest are zero and are not compared.
    int32_t     expect[12];
};

#define RYX_SIDES(a, b) {a, a, a, a, a, a, a}, {b, b, b, b, b, b, b}
// Flat sides, length 4: three times the step is 24, (24 + 4) >> 3 = 3 moves p0 and q0 to 103 and
// 105, and half of that, rounded up, moves p1 and q1 by 2. Clamp at 0: p1 - q1 = -40 plus 3 * 2
// gives -34, and (-34 + 4) >> 3 = -4, so q0 goes from 2 to 6 while p0 would become -4 and is held
// at 0; q1 keeps 40 because |q1 - q0| exceeds thresh.
const Worked kWorked[] = {
    {"flat sides 100 / 108", 4, 8, 20, 0, 0, RYX_SIDES(100, 108), {102, 103, 105, 106}},
    {"flat sides 100 / 108", 6, 8, 20, 0, 0, RYX_SIDES(100, 108), {101, 103, 105, 107}},
    {"flat sides 100 / 108", 8, 8, 20, 0, 0, RYX_SIDES(100, 108), {101, 102, 103, 105, 106, 107}},
    {"flat sides 100 / 108", 14, 8, 20, 0, 0, RYX_SIDES(100, 108),
     {101, 101, 102, 102, 103, 104, 105, 106, 106, 107, 107, 108}},
    {"blimit one below the step", 4, 8, 19, 0, 0, RYX_SIDES(100, 108), {100, 100, 108, 108}},
    {"blimit one below the step", 6, 8, 19, 0, 0, RYX_SIDES(100, 108), {100, 100, 108, 108}},
    {"blimit one below the step", 8, 8, 19, 0, 0, RYX_SIDES(100, 108), {100, 100, 100, 108, 108, 108}},
    {"blimit one below the step", 14, 8, 19, 0, 0, RYX_SIDES(100, 108),
     {100, 100, 100, 100, 100, 100, 108, 108, 108, 108, 108, 108}},
    {"flat sides 400 / 432", 4, 10, 20, 0, 0, RYX_SIDES(400, 432), {406, 412, 420, 426}},
    {"flat sides 400 / 432", 6, 10, 20, 0, 0, RYX_SIDES(400, 432), {404, 412, 420, 428}},
    {"flat sides 400 / 432", 8, 10, 20, 0, 0, RYX_SIDES(400, 432), {404, 408, 412, 420, 424, 428}},
    {"flat sides 400 / 432", 14, 10, 20, 0, 0, RYX_SIDES(400, 432),
     {402, 404, 406, 408, 410, 414, 418, 422, 424, 426, 428, 430}},
    {"blimit one below the step", 14, 10, 19, 0, 0, RYX_SIDES(400, 432),
     {400, 400, 400, 400, 400, 400, 432, 432, 432, 432, 432, 432}},
    // p1, p0, q0, q1 with thresh below |q1 - q0|: the clamps at the range.
    {"clamp at 0", 4, 8, 193, 63, 0, {0, 0, 0, 0, 0, 0, 0}, {2, 40, 40, 40, 40, 40, 40}, {0, 0, 6, 40}},
    {"clamp at 0", 8, 8, 193, 63, 0, {0, 0, 0, 0, 0, 0, 0}, {2, 40, 40, 40, 40, 40, 40}, {0, 0, 0, 6, 40, 40}},
    {"clamp at 255", 4, 8, 193, 63, 0, {253, 215, 215, 215, 215, 215, 215}, {255, 255, 255, 255, 255, 255, 255},
     {215, 249, 255, 255}},
    {"clamp at 255", 14, 8, 193, 63, 0, {253, 215, 215, 215, 215, 215, 215}, {255, 255, 255, 255, 255, 255, 255},
     {215, 215, 215, 215, 215, 249, 255, 255, 255, 255, 255, 255}},
    {"clamp at 0, 10 bits", 6, 10, 193, 63, 0, {0, 0, 0, 0, 0, 0, 0}, {8, 160, 160, 160, 160, 160, 160},
     {0, 0, 25, 160}},
    {"clamp at 1023", 4, 10, 193, 63, 0, {1012, 860, 860, 860, 860, 860, 860},
     {1020, 1020, 1020, 1020, 1020, 1020, 1020}, {860, 995, 1023, 1020}},
};
#undef RYX_SIDES

/* The kernels of one length: 8-bit (horizontal, vertical), 16-bit (likewise). */
struct Kernels {
    // The index is the direction used by the worked test: 0 for horizontal, 1 for vertical.
    LbdFn c[2], sse2[2];
    HbdFn hc[2], hsse2[2];
};
Kernels kernels_of(int32_t length) {
    switch (length) {
    case 4:
        return {{ryx_aom_lpf_horizontal_4_c, ryx_aom_lpf_vertical_4_c},
                {ryx_aom_lpf_horizontal_4_sse2, ryx_aom_lpf_vertical_4_sse2},
                {ryx_aom_highbd_lpf_horizontal_4_c, ryx_aom_highbd_lpf_vertical_4_c},
                {ryx_aom_highbd_lpf_horizontal_4_sse2, ryx_aom_highbd_lpf_vertical_4_sse2}};
    case 6:
        return {{ryx_aom_lpf_horizontal_6_c, ryx_aom_lpf_vertical_6_c},
                {ryx_aom_lpf_horizontal_6_sse2, ryx_aom_lpf_vertical_6_sse2},
                {ryx_aom_highbd_lpf_horizontal_6_c, ryx_aom_highbd_lpf_vertical_6_c},
                {ryx_aom_highbd_lpf_horizontal_6_sse2, ryx_aom_highbd_lpf_vertical_6_sse2}};
    case 8:
        return {{ryx_aom_lpf_horizontal_8_c, ryx_aom_lpf_vertical_8_c},
                {ryx_aom_lpf_horizontal_8_sse2, ryx_aom_lpf_vertical_8_sse2},
                {ryx_aom_highbd_lpf_horizontal_8_c, ryx_aom_highbd_lpf_vertical_8_c},
                {ryx_aom_highbd_lpf_horizontal_8_sse2, ryx_aom_highbd_lpf_vertical_8_sse2}};
    // Serves length 14; the worked table holds only 4, 6, 8 and 14.
    default:
        return {{ryx_aom_lpf_horizontal_14_c, ryx_aom_lpf_vertical_14_c},
                {ryx_aom_lpf_horizontal_14_sse2, ryx_aom_lpf_vertical_14_sse2},
                {ryx_aom_highbd_lpf_horizontal_14_c, ryx_aom_highbd_lpf_vertical_14_c},
                {ryx_aom_highbd_lpf_horizontal_14_sse2, ryx_aom_highbd_lpf_vertical_14_sse2}};
    }
}

/* Filters the edge of a 16x16 area (q0 at (8, 8)) with every kernel that
 * serves the case's depth, both directions; returns the samples at distance
 * -n..n-1 across the edge for each of the four positions. */
template <class S, class Call>
void filter_area(const Worked &w, bool vertical, Call call, std::vector<int32_t> (&changed)[4]) {
    S area[16 * 16];
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            const int32_t d = vertical ? x - 8 : y - 8; // distance across the edge
            // d = -1 is p0 and d = 0 is q0. The area has eight samples on each side but a case
            // lists seven, so the outermost one (d = -8 or 7) repeats p6 or q6.
            area[y * 16 + x] = (S)(d < 0 ? w.p[-d - 1 > 6 ? 6 : -d - 1] : w.q[d > 6 ? 6 : d]);
        }
    uint8_t b[16], l[16], t[16];
    memset(b, w.blimit, 16);
    memset(l, w.limit, 16);
    memset(t, w.thresh, 16);
    call(area + 8 * 16 + 8, 16, b, l, t);
    // Samples per side that a filter may change: 6 for length 14, 3 for length 8, 2 for lengths 4
    // and 6. The test computes the same n for its expectation; if the two differed, the vectors
    // would differ in size and never compare equal.
    const int32_t n = w.length == 14 ? 6 : w.length == 8 ? 3 : 2;
    for (int32_t i = 0; i < 4; ++i) {
        // The caller reuses the vectors for the next kernel, so old samples must go first.
        changed[i].clear();
        for (int32_t d = -n; d < n; ++d)
            changed[i].push_back(vertical ? area[(8 + i) * 16 + 8 + d] : area[(8 + d) * 16 + 8 + i]);
    }
}

// Runs each worked case in both directions. An 8-bit case goes through the 8-bit and the 16-bit
// kernels, a 10-bit one through the 16-bit kernels only. The suite name ends in SSE2 so that the
// pattern "*SSE2.*" of exclude_isa_tests can match it.
TEST(LoopFilterWorkedSSE2, FlatSidesStepsAndClamps) {
    for (const Worked &w : kWorked) {
        const Kernels k = kernels_of(w.length);
        const int32_t n = w.length == 14 ? 6 : w.length == 8 ? 3 : 2;
        const std::vector<int32_t> expect(w.expect, w.expect + 2 * n);
        for (int32_t dir = 0; dir < 2; ++dir) {
            std::vector<int32_t> got[4];
            const std::string    where = std::string(w.what) + ", length " + std::to_string(w.length) +
                (dir ? ", vertical" : ", horizontal") + ", " + std::to_string(w.bd) + " bits";
            if (w.bd == 8)
                for (LbdFn f : {k.c[dir], k.sse2[dir]}) {
                    filter_area<uint8_t>(w, dir == 1,
                                         [&](uint8_t *s, int32_t p, const uint8_t *b, const uint8_t *l,
                                             const uint8_t *t) { f(s, p, b, l, t); },
                                         got);
                    // All four positions along the edge hold the same input, so each must give the
                    // same expected samples.
                    for (auto &g : got) EXPECT_EQ(g, expect) << where << (f == k.c[dir] ? ", scalar" : ", SSE2");
                }
            // Not tied to a depth: 8-bit cases run here as well, with w.bd = 8, and must give the
            // same results as the 8-bit kernels.
            for (HbdFn f : {k.hc[dir], k.hsse2[dir]}) {
                filter_area<uint16_t>(w, dir == 1,
                                      [&](uint16_t *s, int32_t p, const uint8_t *b, const uint8_t *l,
                                          const uint8_t *t) { f(s, p, b, l, t, w.bd); },
                                      got);
                for (auto &g : got)
                    EXPECT_EQ(g, expect) << where << (f == k.hc[dir] ? ", 16-bit scalar" : ", 16-bit SSE2");
            }
        }
    }
}

} // namespace
