/*
 * Sub-pel tree searches on smooth texture whose source is the reference
 * interpolated at a known eighth-pel offset by the variance kernels'
 * bilinear rule: the searches find that offset, keep even MVs without high
 * precision and stay inside their limits.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "support/md_test_helpers.h"
#include "motion/mv_cost.h"
#include "dsp/rtcd.h"
#include "motion/subpel_search.h"
#include "dsp/variance.h"
#include "prediction/convolve_ref.h"

namespace {

struct SubpelPicture {
    static constexpr int W = 160, H = 160, B = 16, X = 64, Y = 64;
    std::vector<uint8_t> ref = std::vector<uint8_t>(W * H);
    std::vector<uint8_t> src = std::vector<uint8_t>(B * B);
    SubpelSearchParams   p{};
    Mv                   pred_mv{};

    // Source = reference at whole (wx, wy) from the block, fractions (fx, fy).
    SubpelPicture(int wx, int wy, int fx, int fy) {
        setup_common_dsp_rtcd(0);
        setup_aom_dsp_rtcd(0);
        ryx_av1_init_me_fn_table();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                ref[y * W + x] = (uint8_t)lrint(128 + 100 * sin(x / 4.0) * cos(y / 5.0));
        ryx_bilinear_subpel_block(&ref[(Y + wy) * W + X + wx], W, fx, fy, B, B, src.data());
        p.high_precision           = 1;
        p.steps_per_level          = 2;
        p.stop_percent             = 100; // never stops early
        p.x_min = p.y_min          = -16383;
        p.x_max = p.y_max          = 16383;
        p.cost_params.cost_kind    = 5; // MVs free: the error alone decides
        p.cost_params.pred_mv      = &pred_mv;
        p.var_params.fns           = &me_fn_table[BLOCK_16X16];
        p.var_params.upsampled_mode = 1; // bilinear
        p.var_params.ref_buf       = {&ref[Y * W + X], W};
        p.var_params.src_buf       = {src.data(), B};
        p.var_params.block_w = p.var_params.block_h = B;
    }
};

using SearchFn = uint32_t (*)(ModeDecisionContext *, MacroBlockD *, const AV1Common *, const SubpelSearchParams *, Mv,
                              Mv *, uint32_t *, uint32_t *, int32_t, BlockSize, uint8_t);

struct Variant {
    const char *name;
    SearchFn    fn;
};
const Variant kVariants[] = {{"pruned", ryx_av1_subpel_tree_search_pruned}, {"md", subpel_tree_search_md}};

Mv mv_of(int x, int y) {
    Mv m;
    m.x = (int16_t)x, m.y = (int16_t)y;
    return m;
}

TEST(SubpelSearch, FindsTheInterpolatedOffset) {
    const int offsets[][4] = {{3, -2, 5, 3}, {0, 0, 1, 7}, {-4, 1, 4, 4}, {2, 2, 6, 0}, {-1, -3, 7, 2}};
    for (const Variant &v : kVariants)
        for (const auto &o : offsets) {
            SubpelPicture pic(o[0], o[1], o[2], o[3]);
            Mv            best;
            uint32_t      dist, sse;
            // From the whole-pel position nearest the target.
            const int tx = 8 * o[0] + o[2], ty = 8 * o[1] + o[3];
            const Mv  start = mv_of(((tx + 4) >> 3) * 8, ((ty + 4) >> 3) * 8);
            v.fn(nullptr, nullptr, nullptr, &pic.p, start, &best, &dist, &sse, 0, BLOCK_16X16, 0);
            EXPECT_EQ(best.x, tx) << v.name << " " << o[2] << "," << o[3];
            EXPECT_EQ(best.y, ty) << v.name;
            EXPECT_EQ(dist, 0u) << v.name;
        }
}

TEST(SubpelSearch, WithoutHighPrecisionEveryResultIsEven) {
    for (const Variant &v : kVariants)
        for (int fx = 0; fx < 8; ++fx)
            for (int fy = 0; fy < 8; fy += 3) {
                SubpelPicture pic(1, -1, fx, fy);
                pic.p.high_precision = 0;
                Mv       best;
                uint32_t dist, sse;
                v.fn(nullptr, nullptr, nullptr, &pic.p, mv_of(8, -8), &best, &dist, &sse, 0, BLOCK_16X16, 0);
                EXPECT_EQ(best.x & 1, 0) << v.name << " " << fx << "," << fy;
                EXPECT_EQ(best.y & 1, 0) << v.name;
                // The quarter-pel grid is reached: within one eighth of the target.
                EXPECT_LE(abs(best.x - (8 + fx)), 1) << v.name;
                EXPECT_LE(abs(best.y - (-8 + fy)), 1) << v.name;
            }
}

TEST(SubpelSearch, StaysInsideItsLimits) {
    for (const Variant &v : kVariants) {
        Mv       best;
        uint32_t dist, sse;
        // The target lies beyond the limits: the best stays inside them.
        SubpelPicture lim(1, 1, 5, 5);
        lim.p.x_max = lim.p.y_max = 10;
        v.fn(nullptr, nullptr, nullptr, &lim.p, mv_of(8, 8), &best, &dist, &sse, 0, BLOCK_16X16, 0);
        EXPECT_LE(best.x, 10) << v.name;
        EXPECT_LE(best.y, 10) << v.name;
    }
    // The window of a reference MV: within 1023 whole pels and the full-pel limits.
    SubpelSearchParams p{};
    const MvLimits     l   = {-3000, 3000, -10, 10};
    const Mv           ref = mv_of(100, 0);
    ryx_av1_set_subpel_mv_search_range(&p, &l, &ref);
    EXPECT_EQ(p.x_min, 100 - 8184);
    EXPECT_EQ(p.x_max, 100 + 8184);
    EXPECT_EQ(p.y_min, -80);
    EXPECT_EQ(p.y_max, 80);
}

// A flat reference area ends the pruned and MD searches at the centre before any sub-pel error is measured.
uint32_t g_subpel_calls = 0;
uint32_t counting_subpel_variance(const uint8_t *, int32_t, int32_t, int32_t, const uint8_t *, int32_t, uint32_t *sse) {
    ++g_subpel_calls;
    *sse = 1000;
    return 1000;
}

void counting_upsampled_pred(MacroBlockD *, const AV1Common *, int32_t, int32_t, const Mv *, uint8_t *pred, int32_t w,
                             int32_t h, int32_t, int32_t, const uint8_t *, int32_t, int32_t) {
    ++g_subpel_calls;
    memset(pred, 0, (size_t)w * h);
}

TEST(SubpelSearch, FlatReferenceEndsAtTheCentre) {
    for (const Variant &v : kVariants)
        for (int threshold = 0; threshold < 2; ++threshold) {
            SubpelPicture pic(0, 0, 3, 3);
            std::fill(pic.ref.begin(), pic.ref.end(), 77);
            MeFnEntry fns = me_fn_table[BLOCK_16X16];
            fns.subpel_variance = counting_subpel_variance;
            pic.p.var_params.fns = &fns;
            pic.p.var_params.upsampled_mode = 0;
            pic.p.flat_threshold = threshold;
            auto *const saved      = ryx_aom_upsampled_pred.load();
            ryx_aom_upsampled_pred = counting_upsampled_pred;
            g_subpel_calls         = 0;
            Mv       best;
            uint32_t dist, sse;
            v.fn(nullptr, nullptr, nullptr, &pic.p, mv_of(0, 0), &best, &dist, &sse, 0, BLOCK_16X16, 0);
            ryx_aom_upsampled_pred = saved;
            if (threshold)
                EXPECT_EQ(g_subpel_calls, 0u) << v.name;
            else
                EXPECT_GT(g_subpel_calls, 0u) << v.name;
        }
}

// The OBMC variant with a unit mask measures the plain error, and finds the same offset.
TEST(SubpelSearch, ObmcVariantFindsTheOffsetByTheWeightedError) {
    const int offsets[][4] = {{3, -2, 5, 3}, {-1, -3, 7, 2}, {2, 1, 2, 6}};
    for (int upsampled = 0; upsampled < 2; ++upsampled)
        for (const auto &o : offsets) {
            SubpelPicture        pic(o[0], o[1], o[2], o[3]);
            md_test::MdPicture   md;
            std::vector<int32_t> wsrc(16 * 16), mask(16 * 16, 1 << 12);
            for (int k = 0; k < 16 * 16; ++k) wsrc[k] = pic.src[k] << 12;
            md.ctx.obmc_wsrc = wsrc.data(), md.ctx.obmc_mask = mask.data();
            md.ctx.light_mv_cost = 1;
            md.geom.width = md.geom.height = 16;
            FullpelSearchState state{};
            state.ref[0]        = pic.p.var_params.ref_buf.buf;
            state.ref_stride[0] = pic.p.var_params.ref_buf.stride;
            state.limits        = {-40, 40, -40, 40};
            const int tx = 8 * o[0] + o[2], ty = 8 * o[1] + o[3];
            Mv        best = mv_of((tx + 4) >> 3, (ty + 4) >> 3);
            const Mv  ref_mv = mv_of(best.x * 8, best.y * 8); // the MV cost pulls toward the start
            uint32_t  dist, sse;
            ryx_av1_subpel_tree_search(&md.ctx, &state, nullptr, 0, 0, &best, &ref_mv, 1, 0, &me_fn_table[BLOCK_16X16],
                                       0, 2, nullptr, nullptr, &dist, &sse, 0, upsampled ? 1 : 0);
            EXPECT_EQ(best.x, tx) << upsampled;
            EXPECT_EQ(best.y, ty) << upsampled;
            EXPECT_EQ(dist, 0u);
        }
}

} // namespace
