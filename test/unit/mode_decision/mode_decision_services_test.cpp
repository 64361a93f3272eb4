/*
 * Services of mode decision: SAD-per-bit weights (built once, also when
 * several encoders start together), the per-segment lossless test, the
 * motion-estimation block of a block, the gradient-direction histogram and
 * the 32-bit buffer fill, the last two through the kernel table.
 */
#include <thread>
#include <vector>

#include "common/av1_tables.h"
#include "gtest/gtest.h"
#include "support/md_test_helpers.h"
#include "mode_decision/mode_decision.h"
#include "support/test_txfm_reference.h"

namespace {

/* The weight of quantizer index q: the 8-bit-scale step times 0.0418 plus 2.4107, truncated. */
int32_t expected_sad_per_bit(int q, int hbd) {
    const double step = hbd ? Ac_Qlookup[1][q] / 16.0 : Ac_Qlookup[0][q] / 4.0;
    return (int32_t)(step * 0.0418 + 2.4107);
}

TEST(MdServices, SadPerBitExamples) {
    ryx_av1_init_me_luts();
    struct Case {
        int     q, hbd;
        int32_t weight;
    };
    /* q 0: step 1.0 (8-bit), 0.25 (10-bit); q 255: step 457 at both depths. */
    const Case cases[] = {{0, 0, 2}, {0, 1, 2}, {255, 0, 21}, {255, 1, 21}};
    for (const Case &c : cases) EXPECT_EQ(ryx_av1_get_sad_per_bit(c.q, c.hbd), c.weight) << c.q << " " << c.hbd;
    for (int q = 0; q < 256; ++q)
        for (int hbd = 0; hbd < 2; ++hbd) ASSERT_EQ(ryx_av1_get_sad_per_bit(q, hbd), expected_sad_per_bit(q, hbd));
}

TEST(ThreadMeLuts, ConcurrentInitGivesOneTable) {
    std::vector<std::thread> threads;
    std::vector<int>         bad(6, 0);
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([t, &bad] {
            ryx_av1_init_me_luts();
            for (int q = 0; q < 256; ++q)
                for (int hbd = 0; hbd < 2; ++hbd)
                    bad[t] += ryx_av1_get_sad_per_bit(q, hbd) != expected_sad_per_bit(q, hbd);
        });
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(bad, std::vector<int>(6, 0));
}

TEST(MdServices, LosslessOfSegment) {
    struct Case {
        uint8_t seg_enabled, segment_id;
        uint8_t lossless[MAX_SEGMENTS];
        uint8_t expected;
    };
    const Case cases[] = {
        {1, 4, {0, 0, 0, 0, 1, 0, 0, 0}, 1}, {0, 4, {0, 0, 0, 0, 1, 0, 0, 0}, 0},
        {0, 6, {1, 0, 0, 0, 0, 0, 0, 0}, 1}, {1, 6, {1, 0, 0, 0, 0, 0, 0, 0}, 0},
        {1, 7, {0, 0, 0, 0, 0, 0, 0, 1}, 1},
    };
    for (const Case &c : cases) {
        md_test::MdPicture pic;
        pic.ppcs->segmentation_params.segmentation_enabled = c.seg_enabled;
        std::copy(c.lossless, c.lossless + MAX_SEGMENTS, pic.pcs->lossless);
        EXPECT_EQ(ryx_av1_get_lossless(pic.pcs.get(), c.segment_id), c.expected)
            << (int)c.seg_enabled << " " << (int)c.segment_id;
    }
}

TEST(MdServices, MeBlockIndex) {
    struct Case {
        uint8_t  x, y, w, h, keep_8x8, keep_16x16;
        uint32_t index;
    };
    const Case cases[] = {
        {0, 0, 64, 64, 1, 1, 0},     {64, 0, 128, 128, 1, 1, 0},  {0, 64, 64, 32, 1, 1, 0},
        {32, 32, 32, 32, 1, 1, 4},   {32, 0, 32, 16, 1, 1, 2},    {0, 32, 16, 32, 0, 0, 3},
        {16, 48, 16, 8, 1, 1, 18},   {40, 8, 8, 8, 1, 1, 34},     {40, 8, 8, 8, 0, 1, 7},
        {40, 8, 8, 8, 0, 0, 2},      {60, 60, 4, 4, 1, 1, 84},    {60, 60, 4, 4, 0, 1, 20},
        {60, 60, 4, 4, 0, 0, 4},     {48, 16, 16, 16, 0, 0, 2},   {80, 96, 16, 16, 1, 1, 14},
        {8, 0, 8, 4, 1, 0, 22},      {16, 48, 16, 8, 0, 0, 3},
    };
    for (const Case &c : cases) {
        BlockGeometry g{};
        g.origin_x = c.x, g.origin_y = c.y, g.width = c.w, g.height = c.h;
        EXPECT_EQ(get_me_block_index(&g, c.keep_8x8, c.keep_16x16), c.index)
            << (int)c.x << "," << (int)c.y << " " << (int)c.w << "x" << (int)c.h;
    }
}

class MdKernels : public ::testing::Test {
  protected:
    void SetUp() override { setup_dispatch_c_only(); }
};

/* One sample P with its left and above neighbours in a 2x2 block. */
TEST_F(MdKernels, GradientHistSingleSamples) {
    struct Case {
        uint8_t  above, left, p;
        int      bin;
        uint64_t energy;
    };
    const Case cases[] = {
        {10, 10, 13, 0, 18},  /* dx 3, dy 3: ratio 1 */
        {10, 13, 9, 1, 17},   /* dx -4, dy -1: ratio 4 */
        {13, 10, 10, 6, 9},   /* dx 0, dy -3 */
        {9, 10, 14, 0, 41},   /* dx 4, dy 5: sixteenths 12 */
        {10, 20, 10, 2, 100}, /* dy 0 */
        {14, 10, 7, 7, 58},   /* dx -3, dy -7: sixteenths 6 */
        {9, 2, 5, 4, 25},     /* dx 3, dy -4: opposite signs, sixteenths 12 */
        {2, 9, 5, 4, 25},     /* dx -4, dy 3: opposite signs, ratio 1, sixteenths 5 */
        {14, 2, 12, 3, 104},  /* dx 10, dy -2: opposite signs, ratio 5 */
        {1, 12, 5, 3, 65},    /* dx -7, dy 4: opposite signs, ratio 1, sixteenths 12 */
        {10, 19, 0, 1, 461},  /* dx -19, dy -10: ratio 1, sixteenths 14 */
        {1, 11, 0, 2, 122},   /* dx -11, dy -1: ratio capped at 6 */
    };
    for (const Case &c : cases) {
        const uint8_t block[2 * 5] = {200, c.above, 0, 0, 0, c.left, c.p, 0, 0, 0};
        uint64_t      hist[GRADIENT_HIST_BINS], expected[GRADIENT_HIST_BINS];
        for (int b = 0; b < GRADIENT_HIST_BINS; ++b) hist[b] = expected[b] = 1000 + b;
        expected[c.bin] += c.energy;
        ryx_av1_get_gradient_hist(block, 5, 2, 2, hist);
        EXPECT_EQ(std::vector<uint64_t>(hist, hist + 8), std::vector<uint64_t>(expected, expected + 8))
            << (int)c.above << " " << (int)c.left << " " << (int)c.p;
    }
}

TEST_F(MdKernels, GradientHistFlatAndSingleRow) {
    std::vector<uint8_t> flat(16 * 16, 77), ramp(16 * 16);
    for (int i = 0; i < 16 * 16; ++i) ramp[i] = (uint8_t)(i * 7);
    uint64_t hist[GRADIENT_HIST_BINS] = {1, 2, 3, 4, 5, 6, 7, 8};
    ryx_av1_get_gradient_hist(flat.data(), 16, 16, 16, hist);
    EXPECT_EQ(std::vector<uint64_t>(hist, hist + 8), (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    ryx_av1_get_gradient_hist(ramp.data(), 16, 1, 16, hist);
    EXPECT_EQ(std::vector<uint64_t>(hist, hist + 8), (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(MdKernels, BufferFillWritesGroupsAndExtraWords) {
    struct Case {
        uint32_t groups, extra;
    };
    for (const Case &c : {Case{2, 3}, Case{0, 1}, Case{3, 0}, Case{0, 0}}) {
        const uint32_t        n = 4 * c.groups + c.extra;
        std::vector<uint32_t> buf(n + 4, 0xA5A5A5A5u);
        ryx_initialize_buffer_32bits(buf.data(), c.groups, c.extra, 0x01234567u);
        std::vector<uint32_t> expected(n, 0x01234567u);
        expected.resize(n + 4, 0xA5A5A5A5u);
        EXPECT_EQ(buf, expected) << c.groups << " " << c.extra;
    }
}

} // namespace
