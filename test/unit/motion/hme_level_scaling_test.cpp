/*
 * The three hierarchical levels in a chain: a reference pyramid whose
 * full-resolution picture is the source moved by a known whole vector, and
 * areas too small to reach the answer unless each level's vector is scaled to
 * full-resolution pels (x4 from the sixteenth, x2 from the quarter) and
 * brought back to the next level's resolution (/2) for its search centre.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "dsp/rtcd.h"
#include "motion/me_hme.h"
#include "picture/pic_buffer_desc.h"

namespace {

// A padded plane; samples at (x, y) picture coordinates, x and y from -pad.
struct Plane {
    int                  w, h, pad;
    std::vector<uint8_t> buf;
    UdPictureBufferDesc  desc{};
    Plane(int w_, int h_, int pad_) : w(w_), h(h_), pad(pad_), buf((size_t)(w_ + 2 * pad_) * (h_ + 2 * pad_)) {
        desc.plane_y = buf.data(), desc.stride_y = (uint16_t)(w + 2 * pad);
        desc.origin_x = desc.origin_y = (uint16_t)pad;
        desc.width = (uint16_t)w, desc.height = (uint16_t)h;
    }
    uint8_t &at(int x, int y) { return buf[(size_t)(y + pad) * (w + 2 * pad) + x + pad]; }
};

// Average of each f x f cell, the padding included (so the grid stays on the picture's origin).
Plane decimate(Plane &p, int f) {
    Plane d(p.w / f, p.h / f, p.pad / f);
    for (int y = -d.pad; y < d.h + d.pad; ++y)
        for (int x = -d.pad; x < d.w + d.pad; ++x) {
            int s = 0;
            for (int r = 0; r < f; ++r)
                for (int c = 0; c < f; ++c) s += p.at(f * x + c, f * y + r);
            d.at(x, y) = (uint8_t)((s + f * f / 2) / (f * f));
        }
    return d;
}

struct Case {
    int vx, vy; // full-resolution motion of the block, multiples of 4
};

class HmeLevelScaling : public ::testing::TestWithParam<Case> {};

TEST_P(HmeLevelScaling, EachLevelFindsTheVectorInFullResolutionPels) {
    setup_common_dsp_rtcd(0);
    setup_aom_dsp_rtcd(0);
    const Case   c = GetParam();
    std::mt19937 rng(48);
    Plane        ref(256, 256, 64);
    for (auto &v : ref.buf) v = (uint8_t)rng();
    Plane quarter = decimate(ref, 2), sixteenth = decimate(ref, 4);

    // The source block at (x, y) is the reference block at (x + vx, y + vy), decimated on the same grid.
    const int x = 96, y = 96;
    Plane     src(64, 64, 0);
    for (int r = 0; r < 64; ++r)
        for (int k = 0; k < 64; ++k) src.at(k, r) = ref.at(x + c.vx + k, y + c.vy + r);
    Plane src_q = decimate(src, 2), src_s = decimate(src, 4);

    std::unique_ptr<MeContext> ctx(new MeContext());
    ctx->num_lists = 1, ctx->num_refs[0] = 1, ctx->blk_w = ctx->blk_h = 64, ctx->hme_full_rows = 1;
    ctx->src_ptr = src.buf.data(), ctx->src_stride = 64;
    ctx->quarter_src_ptr = src_q.buf.data(), ctx->quarter_src_stride = 32;
    ctx->sixteenth_src_ptr = src_s.buf.data(), ctx->sixteenth_src_stride = 16;
    ctx->ref_pics[0][0].full = &ref.desc, ctx->ref_pics[0][0].quarter = &quarter.desc;
    ctx->ref_pics[0][0].sixteenth = &sixteenth.desc;
    ctx->ref_state[0][0].search_ref = 1;
    ctx->enable_hme = ctx->enable_hme_level0 = ctx->enable_hme_level1 = ctx->enable_hme_level2 = 1;
    ctx->hme_l0_regions_x = ctx->hme_l0_regions_y = 1;
    // Level 0 (distance 1, factor 1): 16 x 16 sixteenth-resolution positions around zero, [-8, 8).
    ctx->hme_l0_sa_min_w = ctx->hme_l0_sa_min_h = 16, ctx->hme_l0_sa_max_w = ctx->hme_l0_sa_max_h = 64;
    // Level 1: 8 columns [cx - 4, cx + 4) and 3 rows [cy - 1, cy + 2) around the level-0 vector halved.
    ctx->hme_l1_sa_w = 8, ctx->hme_l1_sa_h = 3;
    // Level 2: the same small area around the level-1 vector itself.
    ctx->hme_l2_sa_w = 8, ctx->hme_l2_sa_h = 3;
    const uint16_t dist[2][4] = {{1, 0, 0, 0}, {0, 0, 0, 0}};

    hme_level0(ctx.get(), x, y, dist);
    EXPECT_EQ(ctx->hme_l0_mv_x[0][0][0][0], c.vx); // found at (vx / 4, vy / 4), stored times 4
    EXPECT_EQ(ctx->hme_l0_mv_y[0][0][0][0], c.vy);
    EXPECT_EQ(ctx->hme_l0_sad[0][0][0][0], 0u);

    hme_level1(ctx.get(), x, y);
    EXPECT_EQ(ctx->hme_l1_mv_x[0][0][0][0], c.vx); // found at (vx / 2, vy / 2), stored times 2
    EXPECT_EQ(ctx->hme_l1_mv_y[0][0][0][0], c.vy);
    EXPECT_EQ(ctx->hme_l1_sad[0][0][0][0], 0u);

    hme_level2(ctx.get(), x, y);
    EXPECT_EQ(ctx->hme_l2_mv_x[0][0][0][0], c.vx);
    EXPECT_EQ(ctx->hme_l2_mv_y[0][0][0][0], c.vy);
    EXPECT_EQ(ctx->hme_l2_sad[0][0][0][0], 0u);

    hme_choose_results(ctx.get());
    EXPECT_EQ(ctx->ref_state[0][0].hme_mv_x, c.vx);
    EXPECT_EQ(ctx->ref_state[0][0].hme_mv_y, c.vy);
    EXPECT_EQ(ctx->ref_state[0][0].hme_sad, 0u);
}

// Hand-worked: (12, -8) is (3, -2) at the sixteenth and (6, -4) at the quarter resolution;
// (-20, 28) is (-5, 7) and (-10, 14); (28, 4) is (7, 1) and (14, 2).
INSTANTIATE_TEST_SUITE_P(Vectors, HmeLevelScaling, ::testing::Values(Case{12, -8}, Case{-20, 28}, Case{28, 4}));

// Level 1's centre is the level-0 vector halved; level 2's is the level-1 vector as it is.
TEST(HmeSearchCentres, ComeFromThePreviousLevel) {
    setup_common_dsp_rtcd(0);
    setup_aom_dsp_rtcd(0);
    std::mt19937 rng(49);
    Plane        ref(256, 256, 64);
    for (auto &v : ref.buf) v = (uint8_t)rng();
    Plane     quarter = decimate(ref, 2);
    const int x = 96, y = 96, vx = 12, vy = -8;
    Plane     src(64, 64, 0);
    for (int r = 0; r < 64; ++r)
        for (int k = 0; k < 64; ++k) src.at(k, r) = ref.at(x + vx + k, y + vy + r);
    Plane src_q = decimate(src, 2);

    std::unique_ptr<MeContext> ctx(new MeContext());
    ctx->num_lists = 1, ctx->num_refs[0] = 1, ctx->blk_w = ctx->blk_h = 64, ctx->hme_full_rows = 1;
    ctx->src_ptr = src.buf.data(), ctx->src_stride = 64;
    ctx->quarter_src_ptr = src_q.buf.data(), ctx->quarter_src_stride = 32;
    ctx->ref_pics[0][0].full = &ref.desc, ctx->ref_pics[0][0].quarter = &quarter.desc;
    ctx->ref_state[0][0].search_ref = 1;
    ctx->hme_l0_regions_x = ctx->hme_l0_regions_y = 1;
    ctx->hme_l1_sa_w = 8, ctx->hme_l1_sa_h = 1, ctx->hme_l2_sa_w = 8, ctx->hme_l2_sa_h = 1;
    // One row only: the area's row is the centre's row. Level 0 said (16, -8): halved, (8, -4).
    ctx->hme_l0_mv_x[0][0][0][0] = 16, ctx->hme_l0_mv_y[0][0][0][0] = -8;
    hme_level1(ctx.get(), x, y);
    EXPECT_EQ(ctx->hme_l1_mv_x[0][0][0][0], 12); // (6, -4) is within [8 - 4, 8 + 4) x {-4}
    EXPECT_EQ(ctx->hme_l1_mv_y[0][0][0][0], -8);
    EXPECT_EQ(ctx->hme_l1_sad[0][0][0][0], 0u);
    // Level 1 said (15, -8): level 2 searches [11, 19) x {-8}; halving again would search [3, 11).
    ctx->hme_l1_mv_x[0][0][0][0] = 15, ctx->hme_l1_mv_y[0][0][0][0] = -8;
    hme_level2(ctx.get(), x, y);
    EXPECT_EQ(ctx->hme_l2_mv_x[0][0][0][0], 12);
    EXPECT_EQ(ctx->hme_l2_mv_y[0][0][0][0], -8);
    EXPECT_EQ(ctx->hme_l2_sad[0][0][0][0], 0u);
}

} // namespace
