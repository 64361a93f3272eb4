/*
 * Hierarchical motion estimation: each level returns the best SAD of its
 * clamped area (first best on ties) around its centre, the chooser keeps the
 * best region of the highest level, and the distance factor.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "motion/me_hme.h"
#include "picture/pic_buffer_desc.h"
#include "dsp/rtcd.h"

namespace {

// A random picture with its descriptor. desc.plane_y points into `buf`, so a copied Pic would have
// a descriptor that still refers to the first object. Samples stay below 32.
struct Pic {
    std::vector<uint8_t> buf;
    UdPictureBufferDesc  desc{};
    Pic(int w, int h, int pad, std::mt19937 &rng) : buf((size_t)(w + 2 * pad) * (h + 2 * pad)) {
        for (auto &v : buf) v = (uint8_t)(rng() % 32);
        desc.plane_y = buf.data(), desc.stride_y = (uint16_t)(w + 2 * pad);
        desc.origin_x = desc.origin_y = (uint16_t)pad;
        desc.width = (uint16_t)w, desc.height = (uint16_t)h;
    }
    // Coordinates are relative to the picture, so negative values reach into the margin as long as
    // they stay within `pad`.
    const uint8_t *at(int x, int y) const { return buf.data() + (size_t)(y + desc.origin_y) * desc.stride_y + x + desc.origin_x; }
};

// Best SAD (every other row doubled unless full) over positions [x0, x1) x [y0, y1), first best.
void brute(const uint8_t *src, int ss, const Pic &ref, int bx, int by, int w, int h, int x0, int x1, int y0, int y1,
           bool full, int *mx, int *my, uint64_t *sad) {
    *sad = ~0ull;
    for (int oy = y0; oy < y1; ++oy)
        for (int ox = x0; ox < x1; ++ox) {
            uint64_t s = 0;
            for (int r = 0; r < h; r += full ? 1 : 2)
                for (int c = 0; c < w; ++c) s += (uint64_t)abs(src[r * ss + c] - ref.at(bx + ox + c, by + oy + r)[0]);
            if (!full)
                s *= 2;
            // Strict comparison in raster order: of equal SADs, the topmost and then the leftmost
            // position stays.
            if (s < *sad)
                *sad = s, *mx = ox, *my = oy;
        }
}

TEST(Hme, Level2ReturnsTheBestOfItsClampedArea) {
    setup_common_dsp_rtcd(0);
    setup_aom_dsp_rtcd(0);
    std::mt19937 rng(4);
    for (int full = 0; full < 2; ++full)
        for (int trial = 0; trial < 4; ++trial) {
            Pic                  ref(192, 128, 80, rng);
            std::vector<uint8_t> src(64 * 64);
            for (auto &v : src) v = (uint8_t)(rng() % 32);
            std::unique_ptr<MeContext> ctx(new MeContext());
            ctx->num_lists = 1, ctx->num_refs[0] = 1, ctx->src_ptr = src.data(), ctx->src_stride = 64;
            ctx->blk_w = ctx->blk_h = 64, ctx->hme_full_rows = (uint8_t)full;
            ctx->hme_l0_regions_x = ctx->hme_l0_regions_y = 1;
            ctx->hme_l2_sa_w = 13, ctx->hme_l2_sa_h = 7; // width 13 searches 16 columns before the clamps
            ctx->ref_pics[0][0].full = &ref.desc;
            // Trials 0 and 1 put the block at the left edge, 2 and 3 at x = 128, the last full
            // block of the 192-wide picture.
            const int x = trial < 2 ? 0 : 128, y = 64;
            const int cx = trial & 1 ? -90 : 70, cy = 3; // centres past both picture edges
            // Level 2 takes its centre from the level-1 result of the region, so that field is
            // filled by hand instead of running level 1.
            ctx->hme_l1_mv_x[0][0][0][0] = (int16_t)cx, ctx->hme_l1_mv_y[0][0][0][0] = (int16_t)cy;
            hme_level2(ctx.get(), x, y);
            // The area: 16 wide, 7 high around the centre; left edge at least -63, right at most 191.
            int ox = cx - 8, oy = cy - 3, w = 16;
            if (x + ox < -63)
                ox = -63 - x;
            if (x + ox > 191)
                ox = 191 - x;
            if (x + ox + w > 192)
                w = std::max(192 - x - ox, 1);
            // A width of eight or more is rounded down to a multiple of eight after the clamps; a
            // smaller one, such as the 2 of trial 2, is searched as it is.
            w = w < 8 ? w : w & ~7;
            int      mx = 0, my = 0;
            uint64_t sad;
            brute(src.data(), 64, ref, x, y, 64, 64, ox, ox + w, oy, oy + 7, full, &mx, &my, &sad);
            EXPECT_EQ(ctx->hme_l2_mv_x[0][0][0][0], mx) << trial;
            EXPECT_EQ(ctx->hme_l2_mv_y[0][0][0][0], my) << trial;
            EXPECT_EQ(ctx->hme_l2_sad[0][0][0][0], sad) << trial;
        }
}

TEST(Hme, Level0RegionsAndTheChooser) {
    setup_common_dsp_rtcd(0);
    setup_aom_dsp_rtcd(0);
    std::mt19937 rng(6);
    Pic          ref(64, 48, 16, rng); // sixteenth resolution of 256x192
    std::vector<uint8_t> src(16 * 16);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) src[r * 16 + c] = ref.at(24 + 5 + c, 16 - 3 + r)[0]; // planted at (5, -3)
    std::unique_ptr<MeContext> ctx(new MeContext());
    ctx->num_lists = 1, ctx->num_refs[0] = 1, ctx->sixteenth_src_ptr = src.data(), ctx->sixteenth_src_stride = 16;
    ctx->blk_w = ctx->blk_h = 64, ctx->hme_full_rows = 1, ctx->enable_hme = ctx->enable_hme_level0 = 1;
    ctx->hme_l0_regions_x = ctx->hme_l0_regions_y = 2;
    ctx->hme_l0_sa_min_w = ctx->hme_l0_sa_min_h = 16, ctx->hme_l0_sa_max_w = ctx->hme_l0_sa_max_h = 64;
    ctx->ref_state[0][0].search_ref = 1;
    ctx->ref_pics[0][0].sixteenth   = &ref.desc;
    // Distance 2 for list 0 reference 0 scales the minimum area from 16 to 32 per direction, below
    // the maximum of 64, and two regions share it.
    const uint16_t dist[2][4]       = {{2, 0, 0, 0}, {0, 0, 0, 0}};
    hme_level0(ctx.get(), 96, 64, dist);
    // f(2) = 2: regions 16 wide (16 per region, rounded to 16) and 16 high, origins -16 and 0.
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            int      mx = 0, my = 0;
            uint64_t sad;
            // The first region index i moves along x and the second, j, along y. The planted (5,
            // -3) therefore falls in region i = 1, j = 0, which covers x 0 to 15 and y -16 to -1.
            brute(src.data(), 16, ref, 24, 16, 16, 16, -16 + 16 * i, 16 * i, -16 + 16 * j, 16 * j, true, &mx, &my, &sad);
            // MVs are stored in full-resolution pels, four times the offset found here, while the
            // SAD is stored unscaled.
            EXPECT_EQ(ctx->hme_l0_mv_x[0][0][i][j], 4 * mx) << i << j;
            EXPECT_EQ(ctx->hme_l0_mv_y[0][0][i][j], 4 * my) << i << j;
            EXPECT_EQ(ctx->hme_l0_sad[0][0][i][j], sad) << i << j;
        }
    // Level 0 is the one level enabled, so the choice is made among its four regions.
    hme_choose_results(ctx.get());
    EXPECT_EQ(ctx->ref_state[0][0].hme_mv_x, 20); // the planted motion, in full-resolution pels
    EXPECT_EQ(ctx->ref_state[0][0].hme_mv_y, -12);
    EXPECT_EQ(ctx->ref_state[0][0].hme_sad, 0u);
}

TEST(Hme, PreHmeRegionsReturnTheBestOfTheirAreas) {
    setup_common_dsp_rtcd(0);
    setup_aom_dsp_rtcd(0);
    std::mt19937 rng(10);
    // The 16-sample margin is needed: region 0 starts 20 rows above the block at y = 16, so it
    // reads from row -4.
    Pic          ref(64, 48, 16, rng);
    std::vector<uint8_t> src(16 * 16);
    for (auto &v : src) v = (uint8_t)(rng() % 32);
    for (int full = 0; full < 2; ++full) {
        std::unique_ptr<MeContext> ctx(new MeContext());
        ctx->num_lists = 2, ctx->num_refs[0] = ctx->num_refs[1] = 1, ctx->temporal_layer = 0;
        ctx->sixteenth_src_ptr = src.data(), ctx->sixteenth_src_stride = 16, ctx->blk_w = ctx->blk_h = 64;
        ctx->hme_full_rows = (uint8_t)full, ctx->prehme_enable = 1;
        ctx->prehme_sa_min[0] = {3, 20}, ctx->prehme_sa_max[0] = {100, 100}; // tall and narrow, odd width kept
        ctx->prehme_sa_min[1] = {30, 3}, ctx->prehme_sa_max[1] = {40, 100}; // wide and flat
        ctx->ref_state[0][0].search_ref = ctx->ref_state[1][0].search_ref = 1;
        // List 1 has no picture set here, although it is marked as searched; its results must come
        // from list 0.
        ctx->ref_pics[0][0].sixteenth = &ref.desc;
        const uint16_t dist[2][4] = {{2, 0, 0, 0}, {2, 0, 0, 0}};
        prehme_search(ctx.get(), 96, 64, dist);
        // f(2) = 2: region 0 is 6 x 40 at (-3, -20), region 1 is 40 (its limit) x 6 at (-20, -3).
        const int area[2][4] = {{-3, 3, -20, 20}, {-20, 20, -3, 3}};
        for (int k = 0; k < 2; ++k) {
            int      mx = 0, my = 0;
            uint64_t sad;
            brute(src.data(), 16, ref, 24, 16, 16, 16, area[k][0], area[k][1], area[k][2], area[k][3], full, &mx, &my,
                  &sad);
            const PreHmeResult &p = ctx->prehme_results[0][0][k];
            EXPECT_EQ(p.mv_x, 4 * mx) << k;
            EXPECT_EQ(p.mv_y, 4 * my) << k;
            EXPECT_EQ(p.sad, sad) << k;
            // The base layer's list 1 mirrors list 0.
            EXPECT_EQ(ctx->prehme_results[1][0][k].mv_x, -4 * mx);
            // The mirrored entry negates the motion and keeps the SAD unchanged.
            EXPECT_EQ(ctx->prehme_results[1][0][k].sad, sad);
        }
    }
}

TEST(Hme, DistanceFactor) {
    // Five eighths of the distance, rounded up: 3 gives 1.875 and so 2, 7 gives 4.375 and so 5,
    // and 8 gives exactly 5.
    const uint16_t d[][2] = {{1, 1}, {2, 2}, {3, 2}, {7, 5}, {8, 5}, {9, 6}, {16, 10}};
    for (const auto &c : d) EXPECT_EQ(scale_five_eighths(c[0]), c[1]) << c[0];
}

} // namespace
