/*
 * Motion searches of mode decision: the looped SAD kernel against a brute
 * force over its groups of eight, the full-pel window search against a brute
 * force over the clamped window (reference allocated exactly to its padding),
 * the MV-cost rounding, the clamp of vectors to the padded reference and the
 * motion classes of the square refinement.
 */
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "gtest/gtest.h"
#include "prediction/inter_prediction.h"
#include "mode_decision/md_inter_candidates.h"
#include "common/av1_common.h"
#include "prediction/convolve.h"
#include "prediction/inter_masks.h"
#include "common/macroblockd.h"
#include "support/md_me_results_fixture.h"
#include "mode_decision/md_inter_modes.h"
#include "mode_decision/md_mv_search.h"
#include "support/md_mv_search_world.h"
#include "mode_decision/md_context.h"
#include "mode_decision/mode_decision.h"
#include "picture/pcs.h"
#include "support/picture_set_fixture.h"
#include "picture/reference_object.h"
#include "dsp/rtcd.h"
#include "support/test_buffer_utils.h"

namespace {

using namespace md_mv_search_world;

Mv mv_of(int x_pels, int y_pels) {
    Mv m;
    m.x = (int16_t)(x_pels * 8);
    m.y = (int16_t)(y_pels * 8);
    return m;
}

TEST(MdMvSearchTest, SadLoopKernelEqualsBruteForceOverGroupsOfEight) {
    setup_aom_dsp_rtcd(0);
    const int bw = 8, bh = 8;
    Plane     src(bw, bh, 0, 0), ref(96, 40, 0, 0);
    ryx_mv_cost_param p{};
    Mv                pred;
    pred.x = 40, pred.y = -24;
    p.pred_mv     = &pred;
    p.cost_kind   = 4;
    p.err_per_bit = 90;
    struct Case {
        int area_w, area_h, step;
    } cases[] = {{7, 3, 1}, {8, 1, 1}, {13, 4, 1}, {16, 5, 1}, {23, 7, 2}, {40, 9, 3}, {31, 8, 4}};
    for (const Case &c : cases) {
        const int sx = -5, sy = -3, base_x = 16, base_y = 8;
        // Brute force over the visiting order: rows by the step; groups of
        // eight consecutive columns, step - 1 columns skipped between groups,
        // and no group started where fewer than eight columns remain.
        uint32_t bc = 0xFFFFFFFFu;
        int16_t  bx = 0x7FFF, by = 0x7FFF;
        for (int row = 0; row < c.area_h; row += c.step)
            for (int g = 0; c.area_w - g >= 8; g += 8 + c.step - 1)
                for (int i = g; i < g + 8; ++i) {
                    const int      x    = (sx + i) * 8 + base_x, y = base_y + (sy + row) * 8;
                    const uint32_t cost = brute_sad(src.at(0, 0), bw, ref.at(i, row), ref.desc.stride_y, bw, bh) +
                        l1_cost(x, y, pred, p.err_per_bit);
                    if (cost < bc)
                        bc = cost, bx = (int16_t)x, by = (int16_t)y;
                }
        uint32_t best = 0xFFFFFFFFu;
        int16_t  gx = 0x7FFF, gy = 0x7FFF;
        ryx_pme_sad_loop_kernel_c(&p, src.at(0, 0), bw, ref.at(0, 0), ref.desc.stride_y, bh, bw, &best, &gx, &gy, sx,
                                  sy, c.area_w, c.area_h, c.step, base_x, base_y);
        EXPECT_EQ(best, bc) << "width " << c.area_w << " step " << c.step;
        EXPECT_EQ(gx, bx) << "width " << c.area_w << " step " << c.step;
        EXPECT_EQ(gy, by) << "width " << c.area_w << " step " << c.step;
        // An equal cost does not replace the best; the table's pointer is the scalar kernel.
        int16_t ex = 1, ey = 2;
        ryx_pme_sad_loop_kernel(&p, src.at(0, 0), bw, ref.at(0, 0), ref.desc.stride_y, bh, bw, &bc, &ex, &ey, sx, sy,
                                c.area_w, c.area_h, c.step, base_x, base_y);
        EXPECT_EQ(ex, 1);
        EXPECT_EQ(ey, 2);
    }
}

/* The brute force of a window search: clamp as the search defines it, then
 * every position with the step; returns the lowest cost and fills the
 * positions that reach it. */
struct Window {
    int x_min, x_max, y_min, y_max;
};

Window clamp_window(Window w, int bx, int by, int bw, int bh, int cx, int cy, const UdPictureBufferDesc &r) {
    const int L = r.origin_x, T = r.origin_y, W = r.max_width, H = r.max_height;
    if (bx + w.x_min + cx < 1 - L)
        w.x_min = 1 - bx - L - cx;
    if (bx + bw + w.x_max + cx > W - 1 + L)
        w.x_max = L - bw - bx - cx - 1 + W;
    if (by + w.y_min + cy < 1 - T)
        w.y_min = 1 - by - T - cy;
    if (by + bh + w.y_max + cy > H - 1 + T)
        w.y_max = T - bh - by - cy - 1 + H;
    return w;
}

uint32_t block_cost(int dist_type, const Plane &in, const Plane &ref, int bx, int by, int bw, int bh, int px,
                    int py) {
    const uint8_t *a = in.at(bx, by), *b = ref.at(bx + px, by + py);
    const int      as = in.desc.stride_y, bs = ref.desc.stride_y;
    if (dist_type == MD_DIST_SAD)
        return brute_sad(a, as, b, bs, bw, bh);
    int64_t sum = 0, sse = 0;
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x) {
            const int d = a[y * as + x] - b[y * bs + x];
            sum += d;
            sse += d * d;
        }
    if (dist_type == MD_DIST_SSE)
        return (uint32_t)sse;
    return (uint32_t)(sse - (sum * sum) / (bw * bh));
}

TEST(MdMvSearchTest, WindowSearchEqualsBruteForceOfTheClampedWindow) {
    SearchFixture f;
    const int     L = 24, T = 20, W = 96, H = 64;
    Plane         ref(W, H, L, T), in(W, H, 0, 0);
    struct Case {
        int     bx, by;
        int16_t cx, cy; // centre, eighth pels
        Window  win;
        int     step;
        uint8_t sad_loop;
        int     dist_type;
    } cases[] = {
        // Inside the picture, every distortion, with and without the looped kernel.
        {32, 16, 8, -16, {-4, 4, -3, 3}, 1, 0, MD_DIST_SAD},
        {32, 16, 8, -16, {-4, 4, -3, 3}, 1, 0, MD_DIST_VAR},
        {32, 16, 8, -16, {-4, 4, -3, 3}, 1, 0, MD_DIST_SSE},
        {32, 16, 8, -16, {-4, 4, -3, 3}, 2, 0, MD_DIST_VAR},
        {32, 16, 0, 0, {-3, 4, -2, 2}, 1, 1, MD_DIST_SAD}, // 8 columns
        {32, 16, 0, 0, {-4, 4, -2, 2}, 1, 1, MD_DIST_SAD}, // 9 columns
        {32, 16, 0, 0, {-4, 5, -2, 2}, 1, 1, MD_DIST_SAD}, // 10 columns
        {32, 16, 0, 0, {-8, 8, -1, 1}, 1, 1, MD_DIST_SAD}, // 17 columns
        // Windows reaching past every side of the padded reference.
        {0, 0, -64, -40, {-40, 10, -30, 6}, 1, 0, MD_DIST_SAD},
        {0, 0, -64, -40, {-40, 10, -30, 6}, 1, 1, MD_DIST_SAD},
        {80, 48, 96, 64, {-6, 40, -5, 30}, 1, 0, MD_DIST_SAD},
        {80, 48, 96, 64, {-6, 40, -5, 30}, 1, 1, MD_DIST_SAD},
        {80, 48, 96, 64, {-6, 40, -5, 30}, 1, 1, MD_DIST_SAD},
        {80, 0, 96, -40, {-12, 40, -30, 3}, 1, 1, MD_DIST_SAD},
        {80, 48, 104, 64, {-9, 40, -5, 30}, 1, 1, MD_DIST_SAD},
    };
    for (const Case &c : cases) {
        f.ctx.blk_origin_x  = (uint16_t)c.bx;
        f.ctx.blk_origin_y  = (uint16_t)c.by;
        f.ctx.inter.sad_loop = c.sad_loop;
        const int    bw = 16, bh = 16;
        const Window w  = clamp_window(c.win, c.bx, c.by, bw, bh, c.cx >> 3, c.cy >> 3, ref.desc);
        // The clamp keeps every block position inside the padding, one sample in.
        EXPECT_GE(L + c.bx + (c.cx >> 3) + w.x_min, 1);
        EXPECT_LE(L + c.bx + (c.cx >> 3) + w.x_max + bw, ref.desc.stride_y - 1);
        EXPECT_GE(T + c.by + (c.cy >> 3) + w.y_min, 1);
        EXPECT_LE(T + c.by + (c.cy >> 3) + w.y_max + bh, T + H + T - 1);
        const int32_t epb = (int32_t)((c.dist_type == MD_DIST_SAD ? f.ctx.fast_lambda[0] : f.ctx.full_lambda[0]) >> 6);
        uint32_t      min = 0xFFFFFFFFu;
        for (int x = w.x_min; x <= w.x_max; x += c.step)
            for (int y = w.y_min; y <= w.y_max; y += c.step) {
                const uint32_t cost =
                    block_cost(c.dist_type, in, ref, c.bx, c.by, bw, bh, (c.cx >> 3) + x, (c.cy >> 3) + y) +
                    l1_cost(8 * x + c.cx, 8 * y + c.cy, f.ctx.inter.ref_mv, epb);
                min = cost < min ? cost : min;
            }
        const uint32_t offset = (uint32_t)(c.by * in.desc.stride_y + c.bx);
        int16_t        gx = 0x7FFF, gy = 0x7FFF;
        uint32_t       best = 0xFFFFFFFFu;
        fullpel_window_search(f.pcs.get(), &f.ctx, &in.desc, &ref.desc, offset, (uint32_t)c.dist_type, c.cx, c.cy,
                              c.win.x_min, c.win.x_max, c.win.y_min, c.win.y_max, c.step, 0, &gx, &gy, &best, 0);
        const std::string what = "block (" + std::to_string(c.bx) + ", " + std::to_string(c.by) + ") window [" +
            std::to_string(c.win.x_min) + ", " + std::to_string(c.win.x_max) + "] loop " +
            std::to_string(c.sad_loop) + " type " + std::to_string(c.dist_type);
        EXPECT_EQ(best, min) << what;
        ASSERT_NE(gx, 0x7FFF) << what;
        // The vector found is a position of the clamped window that costs the minimum.
        const int px = (gx - c.cx) / 8, py = (gy - c.cy) / 8;
        EXPECT_EQ((gx - c.cx) % 8, 0) << what;
        EXPECT_TRUE(px >= w.x_min && px <= w.x_max && py >= w.y_min && py <= w.y_max) << what;
        EXPECT_EQ(block_cost(c.dist_type, in, ref, c.bx, c.by, bw, bh, (c.cx >> 3) + px, (c.cy >> 3) + py) +
                      l1_cost(gx, gy, f.ctx.inter.ref_mv, epb),
                  min)
            << what;
        // Only a strictly lower cost replaces the best.
        int16_t  sx = 3, sy = 5;
        uint32_t same = min;
        fullpel_window_search(f.pcs.get(), &f.ctx, &in.desc, &ref.desc, offset, (uint32_t)c.dist_type, c.cx, c.cy,
                              c.win.x_min, c.win.x_max, c.win.y_min, c.win.y_max, c.step, 0, &sx, &sy, &same, 0);
        EXPECT_EQ(sx, 3) << what;
        EXPECT_EQ(sy, 5) << what;
        EXPECT_EQ(same, min) << what;
    }
}

// Near the right edge of the padded reference the looped kernel's columns
// are not widened past the clamp. Flat pictures make every SAD 0 and a
// reference vector far to the right makes the MV cost fall with x, so the
// best position is the last column searched: it must be the clamp's.
TEST(MdMvSearchTest, LoopedSearchNeverLeavesTheClampedWindow) {
    SearchFixture f;
    const int     L = 16, T = 16, W = 64, H = 48;
    Plane         ref(W, H, L, T), in(W, H, 0, 0);
    memset(ref.data.data(), 128, ref.data.size());
    memset(in.data.data(), 128, in.data.size());
    f.use_block(BLOCK_8X8);
    f.ctx.inter.sad_loop = 1;
    f.ctx.inter.ref_mv.x = 8 * 200;
    f.ctx.inter.ref_mv.y = 0;
    for (int by = 0; by <= 40; by += 4)
        for (int extra = 0; extra < 8; ++extra) {
            const int      bx = 56, cx = 8 + extra;
            const Window   w  = clamp_window({-12, 40, -2, 2}, bx, by, 8, 8, cx, 0, ref.desc);
            const uint32_t offset = (uint32_t)(by * in.desc.stride_y + bx);
            f.ctx.blk_origin_x    = (uint16_t)bx;
            f.ctx.blk_origin_y    = (uint16_t)by;
            int16_t        gx = 0, gy = 0;
            uint32_t       best = 0xFFFFFFFFu;
            fullpel_window_search(f.pcs.get(), &f.ctx, &in.desc, &ref.desc, offset, MD_DIST_SAD, (int16_t)(cx * 8), 0,
                                  -12, 40, -2, 2, 1, 0, &gx, &gy, &best, 0);
            const int px = gx / 8 - cx;
            EXPECT_EQ(px, w.x_max) << "block row " << by << " centre " << cx;
            EXPECT_EQ(gy, 0) << "block row " << by << " centre " << cx;
        }
}

TEST(MdMvSearchTest, CostParametersRoundTheReferenceHalvesAwayFromZero) {
    SearchFixture f;
    struct Case {
        int16_t v, full;
    } cases[] = {{-4, -1}, {4, 1}, {-3, 0}, {3, 0}, {-12, -2}, {12, 2}, {-11, -1}, {0, 0}, {20, 3}};
    for (const Case &c : cases) {
        Mv r;
        r.x = c.v, r.y = (int16_t)-c.v;
        ryx_mv_cost_param p{};
        init_mv_cost_param(&p, &f.ctx, &r, 100, 64 * 5, 0);
        EXPECT_EQ(p.pred_fullmv[0], c.full) << c.v;
        EXPECT_EQ(p.pred_fullmv[1], (c.v >= 0 ? -c.v + 3 : -c.v + 4) >> 3) << -c.v;
        EXPECT_EQ(p.err_per_bit, 5);
        EXPECT_EQ(p.early_skip_permille, 1020 - 16 / 4);
        EXPECT_EQ(p.cost_kind, 4);
        EXPECT_EQ(p.sad_weight, ryx_av1_get_sad_per_bit(100, 0));
    }
    ryx_mv_cost_param p{};
    Mv                z;
    z.as_int = 0;
    init_mv_cost_param(&p, &f.ctx, &z, 100, 10, 0);
    EXPECT_EQ(p.err_per_bit, 1); // never below 1
    f.ctx.inter.subpel.mv_cost_level = 2;
    init_mv_cost_param(&p, &f.ctx, &z, 100, 10, 0);
    EXPECT_EQ(p.cost_kind, 0);
}

TEST(MdMvSearchTest, ClampKeepsTheBlockInsideThePaddedReference) {
    Plane ref(64, 48, 16, 12);
    struct Case {
        int     bx, by, bw, bh;
        int16_t x, y, want_x, want_y;
    } cases[] = {
        {32, 16, 16, 16, 8, -8, 8, -8},                    // inside: unchanged
        {48, 16, 16, 16, 8 * 17, 0, (64 - 48) * 8, 0},     // right of the padding: starts at the allocated width
        {48, 16, 16, 16, 8 * 16, 0, 8 * 16, 0},            // right edge exactly on the padding: unchanged
        {0, 32, 16, 16, 0, 8 * 13, 0, (48 - 32) * 8},      // below
        {8, 8, 16, 16, -8 * 25, 0, -(8 + 16) * 8, 0},      // left of the padding
        {8, 8, 16, 16, -8 * 24, 0, -8 * 24, 0},            // left edge on the padding: unchanged
        {8, 8, 8, 8, 0, -8 * 21, 0, -(8 + 8) * 8},         // above
    };
    for (const Case &c : cases) {
        int16_t x = c.x, y = c.y;
        clamp_mv_to_padded_reference(c.bx, c.by, c.bw, c.bh, &ref.desc, &x, &y);
        EXPECT_EQ(x, c.want_x) << c.bx << "," << c.by << " mv " << c.x << "," << c.y;
        EXPECT_EQ(y, c.want_y) << c.bx << "," << c.by << " mv " << c.x << "," << c.y;
    }
}

TEST(MdMvSearchTest, MotionClassFromPredictors) {
    ModeDecisionContext ctx{};
    struct Case {
        std::vector<std::pair<int16_t, int16_t>> mvps;
        int16_t                                  x, y;
        uint8_t                                  want;
    } cases[] = {
        {{{-5000, 256}, {0, -4000}}, 256, -5000, 0},
        {{{300, 0}}, 0, 0, 1},
        {{{0, 0}}, 0, 257, 1},
        {{{600, 0}}, 0, 0, 2},
        {{{600, 0}, {300, 0}}, 0, 0, 2},
        {{{0, 2049}}, 0, 0, 3},
        {{{0, 0}}, 2049, 0, 3},
        {{}, 4000, 4000, 0}, // no predictor: nothing to compare
    };
    for (const Case &c : cases) {
        ctx.inter.mvp_count[1] = (uint8_t)c.mvps.size();
        for (size_t i = 0; i < c.mvps.size(); ++i) {
            ctx.inter.mvp[1][i].x = c.mvps[i].first;
            ctx.inter.mvp[1][i].y = c.mvps[i].second;
        }
        EXPECT_EQ(motion_class_from_mvps(&ctx, 0, 1, c.x, c.y), c.want) << c.x << "," << c.y;
    }
}

// Without motion-field vectors the picture has no temporal motion field: the
// stored-motion class falls back to the predictors' class.
TEST(MdMvSearchTest, StoredMotionClassWithoutMotionField) {
    PictureSet          s;
    ModeDecisionContext ctx{};
    s.pcs->tpl_mvs         = nullptr;
    s.pcs->mi_stride       = 64;
    ctx.inter.mvp_count[0] = 1;
    ctx.inter.mvp[0][0].x  = 3000;
    EXPECT_EQ(motion_class_from_stored_motion(s.pcs.get(), &ctx, 0, 0, 0, 0), 3);
    ctx.inter.mvp[0][0].x = 300;
    EXPECT_EQ(motion_class_from_stored_motion(s.pcs.get(), &ctx, 0, 0, 0, 0), 1);
    // With the field: the entry of the block's 8x8 unit decides.
    std::vector<MotionFieldRecord> field(32 * 32);
    for (MotionFieldRecord &r : field) r.mv.as_int = INVALID_MV_WORD;
    s.pcs->tpl_mvs   = field.data();
    ctx.blk_origin_x = 24;
    ctx.blk_origin_y = 16;
    EXPECT_EQ(motion_class_from_stored_motion(s.pcs.get(), &ctx, 0, 0, 0, 0), 0);
    struct Case {
        int16_t x, y;
        uint8_t want;
    } cases[] = {{0, 0, 0}, {1024, -1024, 0}, {-1025, 0, 1}, {0, 2048, 1}, {2049, 0, 2}, {0, -3000, 2}};
    for (const Case &c : cases) {
        MotionFieldRecord &r = field[2 * 32 + 3];
        r.mv.x = c.x, r.mv.y = c.y;
        EXPECT_EQ(motion_class_from_stored_motion(s.pcs.get(), &ctx, 0, 0, 0, 0), c.want) << c.x << "," << c.y;
    }
}

} // namespace

namespace {

/* A reference that is the input moved by (dx, dy) whole pels, linked as LAST. */
struct RefineFixture : SearchFixture {
    Plane           in{96, 64, 0, 0};
    Plane           ref{96, 64, 32, 32};
    ReferenceObject obj{};
    ObjectWrapper   wrapper{};
    MacroBlockD     xd{};
    MeResultsFixture     mer{ppcs.get()};
    MeSbResults         &res    = mer.res;
    std::vector<uint8_t> &counts = mer.counts;
    std::vector<Mv>      &mvs    = mer.mvs;
    RefineFixture(int dx, int dy) {
        for (int y = -32; y < 64 + 32; ++y)
            for (int x = -32; x < 96 + 32; ++x) {
                const int sx = ryx_clamp(x - dx, 0, 95), sy = ryx_clamp(y - dy, 0, 63);
                ref.data[(size_t)(y + 32) * ref.desc.stride_y + x + 32] = *in.at(sx, sy);
            }
        obj.reference_picture     = &ref.desc;
        blk.mbd                   = &xd;
        ryx_av1_setup_scale_factors(&scs->sf_identity, 96, 64, 96, 64);
        ppcs->is_scaling_off      = 1;
        obj.frame_info.frame_type = KEY_FRAME;
        wrapper.payload           = &obj;
        pcs->ref_pic_ptr_array[0][0] = &wrapper;
        ppcs->frame_width            = 96;
        ppcs->aligned_width          = 96;
        ppcs->aligned_height         = 64;
        for (uint32_t b = 0; b < 85; ++b) {
            counts[b]        = 1; // every block of the area: LAST
            mvs[b * 8].x     = 1; // whole pels: off by (2, -2)
        }
        ctx.rate_est_off             = 1;
        ctx.tot_ref_frame_types      = 1;
        ctx.ref_frame_type_arr[0]    = LAST_FRAME;
        ctx.inter.input              = &in.desc;
        ctx.inter.subpel.mv_cost_level = 0; // no MV rate tables: the SAD decides
        use_block(BLOCK_64X64);
        ctx.blk_origin_x = 16;
        ctx.blk_origin_y = 0;
        use_block(BLOCK_32X32);
    }
};

// The square refinement finds the displacement inside its first window; the
// predictive search keeps the refined result when the predictor is close
// (distance D1), and with its sub-pel search off never lowers the block's
// PME distortion.
TEST(MdMvSearchTest, SquareRefinementAndPredictiveSearch) {
    RefineFixture f(3, -2);
    f.ctx.current_geometry = nullptr;
    for (uint32_t i = 0; i < f.table->entry_count; ++i)
        if (f.table->entries[i].block_size == BLOCK_32X32 && f.table->entries[i].shape == 0 &&
            f.table->entries[i].origin_x == 0 && f.table->entries[i].origin_y == 0) {
            f.ctx.current_geometry = &f.table->entries[i];
            break;
        }
    ASSERT_NE(f.ctx.current_geometry, nullptr);
    f.ppcs->enable_me_8x8 = f.ppcs->enable_me_16x16 = 1;
    MdInterContext &in    = f.ctx.inter;
    in.refine.square      = 1;
    in.refine.square_dist_type = MD_DIST_SAD;
    in.refine.pass[0]     = MvRefinePass{1, 1, 4, 4, 16, 16, 100};
    in.mvp_count[0]       = 1;
    in.mvp[0][0]          = mv_of(40, 0); // 320 eighth pels: motion class 1
    in.pruning.enabled    = 1; // the ME distortion is measured
    in.pruning.allowed[INJ_PME][0] = 1;
    f.ppcs->picture_number             = 2; // two pictures from LAST: windows of 8
    f.ppcs->ref_pic_number_array[0][0] = 0;
    refine_me_mvs(f.pcs.get(), &f.ctx, &f.in.desc);
    EXPECT_EQ(in.fullpel_mv[0].x, 3 * 8);
    EXPECT_EQ(in.fullpel_mv[0].y, -2 * 8);
    EXPECT_EQ(in.refined_mv[0].as_int, in.fullpel_mv[0].as_int);
    EXPECT_EQ(in.refined_dist[0], MD_DIST_UNSET); // no sub-pel search
    EXPECT_EQ(in.me_dist[0], 0u);                 // exact match, no MV cost
    EXPECT_EQ(in.square_mv[0].as_int, in.fullpel_mv[0].as_int);

    // A threshold above the start cost keeps the motion-estimation vector.
    in.refine.square_threshold = 1000;
    refine_me_mvs(f.pcs.get(), &f.ctx, &f.in.desc);
    EXPECT_EQ(in.fullpel_mv[0].as_int, mv_of(1, 0).as_int);

    // Predictive search: a predictor within D1 of the refined vector keeps the refined result.
    in.refine.square_threshold = 0;
    refine_me_mvs(f.pcs.get(), &f.ctx, &f.in.desc);
    in.pme.d1 = 1000;
    in.pme.sign_threshold = INT32_MIN;
    f.ctx.pme_distortion  = MD_DIST_UNSET; // as the block set-up leaves them
    for (uint32_t &d : in.pme_dist) d = MD_DIST_UNSET;
    predictive_motion_search(f.pcs.get(), &f.ctx, &f.in.desc);
    EXPECT_EQ(in.pme_valid[0], 1);
    EXPECT_EQ(in.pme_mv[0].as_int, in.refined_mv[0].as_int);
    // Searching around the predictor: the window finds the displacement; no sub-pel search.
    in.pme.d1 = 0, in.pme.p1 = 1000, in.pme.d2 = 0, in.pme.p2 = 1000;
    in.pme.width = in.pme.height = 15;
    in.mvp[0][0]      = mv_of(5, -4);
    in.best_mvp_index[0] = 0;
    in.best_mvp_dist[0]  = 1;
    in.me_dist[0]        = 5000; // the refined result looks poor: the search result is kept
    in.fullpel_mv[0] = in.refined_mv[0] = mv_of(1, 0);
    predictive_motion_search(f.pcs.get(), &f.ctx, &f.in.desc);
    EXPECT_EQ(in.pme_valid[0], 1);
    EXPECT_EQ(in.pme_mv[0].x, 3 * 8);
    EXPECT_EQ(in.pme_mv[0].y, -2 * 8);
    EXPECT_EQ(in.pme_dist[0], MD_DIST_UNSET);
    EXPECT_EQ(f.ctx.pme_distortion, MD_DIST_UNSET);
}

} // namespace

namespace {

TEST(MdMvSearchTest, MotionEstimationRecordOfTheBlock) {
    SearchFixture f;
    f.ppcs->aligned_width  = 200; // four 64x64 columns
    f.ppcs->enable_me_8x8  = 1;
    f.ppcs->enable_me_16x16 = 1;
    MotionEstimationData me{};
    me.max_cand     = 12;
    f.ppcs->me_data = &me;
    f.ctx.sb_index  = 9;
    struct Case {
        uint32_t sb;
        uint16_t x, y;
        uint32_t addr, ox, oy;
    } cases[] = {{64, 0, 0, 9, 0, 0}, {128, 64, 0, 1, 64, 0}, {128, 128, 64, 6, 0, 64}, {128, 192, 192, 15, 64, 64}};
    for (const Case &c : cases) {
        f.scs->super_block_size = c.sb;
        f.ctx.blk_origin_x      = c.x;
        f.ctx.blk_origin_y      = c.y;
        locate_me_block(f.scs.get(), f.pcs.get(), &f.ctx);
        EXPECT_EQ(f.ctx.inter.me_sb_addr, c.addr) << c.x << "," << c.y;
        EXPECT_EQ(f.ctx.inter.geom_offset_x, c.ox);
        EXPECT_EQ(f.ctx.inter.geom_offset_y, c.oy);
        const uint32_t b = get_me_block_index(f.ctx.current_geometry, 1, 1);
        EXPECT_EQ(f.ctx.inter.me_block_offset, b);
        EXPECT_EQ(f.ctx.inter.me_cand_offset, 12 * b);
    }
}

// The light PD1 refinement with its sub-pel search off keeps the
// motion-estimation vector, clamped to the padded reference, and writes no
// refined distortion.
TEST(MdMvSearchTest, LightRefinementWithoutSubpel) {
    RefineFixture f(3, -2);
    f.ctx.inter.refined_dist[0] = 1234;
    for (uint32_t b = 0; b < 85; ++b) f.mvs[b * 8].x = -100; // far left of the padded reference
    refine_me_mvs_light_pd1(f.pcs.get(), &f.in.desc, &f.ctx);
    EXPECT_EQ(f.ctx.inter.refined_dist[0], 1234u);
    EXPECT_EQ(f.ctx.inter.refined_mv[0].x, -800);
    const int bw = f.ctx.current_geometry->width;
    EXPECT_EQ(f.ctx.inter.clamped_mv[0].x, -(16 + bw) * 8);
    EXPECT_EQ(f.ctx.me_distortion, MD_DIST_UNSET);
}

} // namespace

namespace {

// Inter-intra variants of a NEWMV candidate: at wedge level 1 a wedge and a
// smooth inter-intra candidate; none on a 64x64 block.
TEST(MdMvSearchTest, InterIntraVariants) {
    setup_common_dsp_rtcd(0);
    setup_aom_dsp_rtcd(0);
    init_convolve_function_table();
    ryx_av1_init_wedge_masks();
    init_smooth_interintra_masks();
    for (BlockSize bs : {BLOCK_16X16, BLOCK_64X64}) {
        RefineFixture f(3, -2);
        f.use_block(bs);
        std::vector<uint8_t> intra(4 * 1024);
        for (int m = 0; m < 4; ++m) {
            f.ctx.intrapred_buf[m] = intra.data() + m * 1024;
            memset(f.ctx.intrapred_buf[m], 40 + 50 * m, 1024);
        }
        std::vector<ModeDecisionCandidate> cands(16);
        f.ctx.candidates                     = cands.data();
        f.ppcs->pd_signals.max_md_cand_count = 16;
        f.ctx.inter.compound.interintra_level          = 1;
        f.ctx.inter.compound.wedge_interintra_level[0] = 1;
        ModeDecisionCandidate &base = cands[0];
        base.block_mi.pred_mode    = NEWMV;
        base.block_mi.ref_frame[0] = LAST_FRAME;
        base.block_mi.ref_frame[1] = NONE_FRAME;
        base.block_mi.mv[0]        = mv_of(3, -2);
        base.block_mi.filter_intra_mode = FILTER_INTRA_MODE_NONE;
        uint32_t n = 1;
        inject_motion_mode_variants(f.pcs.get(), &f.ctx, &n, 1, 0, 0);
        if (bs == BLOCK_64X64) {
            EXPECT_EQ(n, 1u);
            continue;
        }
        ASSERT_EQ(n, 3u);
        for (uint32_t i = 1; i < 3; ++i) {
            EXPECT_TRUE(cands[i].block_mi.flags & MI_FLAG_INTERINTRA) << i;
            EXPECT_EQ(cands[i].block_mi.ref_frame[1], INTRA_FRAME) << i;
            EXPECT_EQ(cands[i].block_mi.interintra_mode, cands[1].block_mi.interintra_mode) << i;
            EXPECT_EQ(cands[i].block_mi.mv[0].as_int, base.block_mi.mv[0].as_int) << i;
        }
        EXPECT_TRUE(cands[1].block_mi.flags & MI_FLAG_WEDGE_INTERINTRA);
        EXPECT_GE(cands[1].block_mi.interintra_wedge_index, 0);
        EXPECT_FALSE(cands[2].block_mi.flags & MI_FLAG_WEDGE_INTERINTRA);
    }
}

} // namespace

namespace {

/* Compound-type variants of a NEAREST_NEARESTMV base: by the type count of
 * the block size, and none for a same-list pair under the neighbour rule. */
TEST(MdMvSearchTest, CompoundTypeVariants) {
    setup_common_dsp_rtcd(0);
    setup_aom_dsp_rtcd(0);
    init_convolve_function_table();
    ryx_av1_init_wedge_masks();
    struct Case {
        BlockSize             bs;
        int8_t                r1;
        uint8_t               restriction;
        std::vector<uint32_t> types;
    } cases[] = {
        {BLOCK_64X64, BWDREF_FRAME, 0, {COMPOUND_DISTANCE, COMPOUND_DIFFWTD}},
        {BLOCK_8X32, BWDREF_FRAME, 0, {COMPOUND_DISTANCE, COMPOUND_DIFFWTD, COMPOUND_WEDGE}},
        {BLOCK_8X32, LAST2_FRAME, 1, {}},
        {BLOCK_8X32, LAST2_FRAME, 0, {COMPOUND_DISTANCE, COMPOUND_DIFFWTD, COMPOUND_WEDGE}},
    };
    for (const Case &c : cases) {
        RefineFixture f(3, -2);
        f.use_block(c.bs);
        f.pcs->ref_pic_ptr_array[1][0] = &f.wrapper;
        f.pcs->ref_pic_ptr_array[0][1] = &f.wrapper;
        f.ppcs->enhanced_picture       = &f.in.desc;
        std::unique_ptr<MdRateEstimationContext> rt(new MdRateEstimationContext());
        f.ctx.rate_tables = rt.get();
        std::vector<uint8_t> store(2 * COMPOUND_STORE_ENTRIES * 128 * 128);
        for (int l = 0; l < 2; ++l)
            for (int i = 0; i < COMPOUND_STORE_ENTRIES; ++i)
                f.ctx.compound_store[l].buf[i] = store.data() + (size_t)(l * COMPOUND_STORE_ENTRIES + i) * 128 * 128;
        std::vector<int16_t> r1(128 * 128), d10(128 * 128);
        f.ctx.residual1 = r1.data();
        f.ctx.diff10    = d10.data();
        std::vector<ModeDecisionCandidate> cands(16);
        f.ctx.candidates                     = cands.data();
        f.ppcs->pd_signals.max_md_cand_count = 16;
        f.ctx.inter.compound.type_count            = 4;
        f.ctx.inter.compound.neighbour_restriction = c.restriction;
        ModeDecisionCandidate &base = cands[0];
        base.block_mi.pred_mode     = NEAREST_NEARESTMV;
        base.block_mi.ref_frame[0]  = LAST_FRAME;
        base.block_mi.ref_frame[1]  = c.r1;
        base.block_mi.mv[0]         = mv_of(3, -2);
        base.block_mi.mv[1]         = mv_of(1, 1);
        base.skip_mode_allowed      = 1;
        set_compound_type(f.pcs.get(), &f.ctx, &base, 0);
        uint32_t n = 1;
        inject_compound_type_variants(f.pcs.get(), &f.ctx, &n);
        ASSERT_EQ(n, 1 + c.types.size()) << "block " << (int)c.bs;
        for (uint32_t i = 1; i < n; ++i) {
            EXPECT_EQ(cands[i].block_mi.compound_type, c.types[i - 1]) << i;
            EXPECT_EQ(cands[i].skip_mode_allowed, 0) << i;
            EXPECT_EQ(cands[i].block_mi.mv[1].as_int, base.block_mi.mv[1].as_int) << i;
        }
    }
}

} // namespace

namespace {

// The non-square search starts from the motion-estimation vectors of the
// geometry blocks of the shorter side inside the block: a 64x32 block finds
// the displacement that only a 32x32 block inside it holds.
TEST(MdMvSearchTest, NonSquareSearchStartsFromInnerBlocks) {
    RefineFixture f(5, -3);
    f.use_block(BLOCK_64X32);
    f.ctx.blk_origin_x = f.ctx.blk_origin_y = 0;
    f.ppcs->enable_me_8x8 = f.ppcs->enable_me_16x16 = 1;
    for (uint32_t b = 0; b < 85; ++b) {
        f.mvs[b * 8].x = 20;
        f.mvs[b * 8].y = 20;
    }
    f.mvs[2 * 8].x = 5; // the second 32x32 block, inside the 64x32 block
    f.mvs[2 * 8].y = -3;
    f.ctx.inter.refine.nsq_dist_type = MD_DIST_SAD;
    int16_t x = 20 * 8, y = 20 * 8;
    search_nsq_block_mv(f.pcs.get(), &f.ctx, &f.in.desc, 0, LAST_FRAME, &f.res, &x, &y);
    EXPECT_EQ(x, 5 * 8);
    EXPECT_EQ(y, -3 * 8);
    // A block of the lower half does not hold it: the search stays near its starts.
    f.mvs[2 * 8].x = 20;
    f.mvs[2 * 8].y = 20;
    f.mvs[3 * 8].x = 5; // the third 32x32 block lies below the block
    f.mvs[3 * 8].y = -3;
    x = 20 * 8, y = 20 * 8;
    search_nsq_block_mv(f.pcs.get(), &f.ctx, &f.in.desc, 0, LAST_FRAME, &f.res, &x, &y);
    EXPECT_FALSE(x == 5 * 8 && y == -3 * 8);
}

// The sub-pel search of the motion-estimation refinement records the
// distortion at its start as the reference's ME distortion; the predictive
// search's does not. An early-out block size at or above the block's keeps the start.
TEST(MdMvSearchTest, SubpelSearchRecordsTheStartError) {
    RefineFixture f(3, -2);
    init_convolve_function_table();
    MacroBlockD xd{};
    f.blk.mbd     = &xd;
    AV1Common cm{};
    cm.mi_rows = 16, cm.mi_cols = 24;
    f.ppcs->av1_cm = &cm;
    f.ppcs->enhanced_picture = &f.in.desc;
    MdSubpelControls sc{};
    sc.enabled         = 1;
    sc.iterations      = 2;
    sc.early_out_bsize = 32; // the 32x32 block: early out
    Mv v;
    v.x = 3 * 8, v.y = -2 * 8;
    f.ctx.inter.me_dist[0] = 777;
    const uint32_t d       = md_subpel_search(1, f.pcs.get(), &f.ctx, &sc, LAST_FRAME, &v);
    EXPECT_EQ(f.ctx.inter.me_dist[0], 777u);
    EXPECT_EQ(v.x, 3 * 8);
    EXPECT_EQ(v.y, -2 * 8);
    const uint32_t d0 = md_subpel_search(0, f.pcs.get(), &f.ctx, &sc, LAST_FRAME, &v);
    EXPECT_EQ(d0, d);
    EXPECT_EQ(f.ctx.inter.me_dist[0], (uint32_t)f.ctx.subpel_centre_error[0][0]);
    EXPECT_EQ(v.x, 3 * 8);
    EXPECT_EQ(v.y, -2 * 8);
}

} // namespace

namespace {

/* A 10-bit luma picture with padding, in a buffer of exactly its size. */
struct Plane16 {
    std::vector<uint16_t> data;
    UdPictureBufferDesc   desc{};
    Plane16(int w, int h, int l, int t) {
        desc.origin_x = (uint16_t)l, desc.origin_y = desc.origin_bottom_y = (uint16_t)t;
        desc.max_width = desc.width = (uint16_t)w;
        desc.max_height = desc.height = (uint16_t)h;
        desc.stride_y                 = (uint16_t)(l + w + l);
        data.resize((size_t)desc.stride_y * (t + h + t));
        for (uint16_t &v : data) v = (uint16_t)(ryx_test_rand() & 0x3FF);
        desc.plane_y     = (uint8_t *)(void *)data.data();
        desc.bit_depth   = 10;
        desc.packed_flag = true;
    }
    const uint16_t *at(int x, int y) const {
        return data.data() + (ptrdiff_t)(y + desc.origin_y) * desc.stride_y + x + desc.origin_x;
    }
};

uint32_t block_cost16(int dist_type, const Plane16 &in, const Plane16 &ref, int bx, int by, int bw, int bh, int px,
                      int py) {
    const uint16_t *a = in.at(bx, by), *b = ref.at(bx + px, by + py);
    int64_t         sum = 0, sse = 0, sad = 0;
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x) {
            const int d = a[y * in.desc.stride_y + x] - b[y * ref.desc.stride_y + x];
            sum += d, sse += d * d, sad += d < 0 ? -d : d;
        }
    if (dist_type == MD_DIST_SAD)
        return (uint32_t)sad;
    if (dist_type == MD_DIST_SSE)
        return (uint32_t)sse;
    // The 10-bit variance is formed at 8-bit precision: sse / 16 and sum / 4, rounded.
    const int64_t s8 = (sse + 8) >> 4, m8 = (sum + 2) >> 2;
    const int64_t v  = s8 - (m8 * m8) / (bw * bh);
    return (uint32_t)(v > 0 ? v : 0);
}

TEST(MdMvSearchTest, WindowSearchOnTenBitSamples) {
    SearchFixture f;
    Plane16       ref(96, 64, 24, 20), in(96, 64, 0, 0);
    f.ctx.fast_lambda[1] = 64 * 1200;
    f.ctx.full_lambda[1] = 64 * 800;
    f.ctx.inter.sad_loop = 1; // never taken with 16-bit samples
    struct Case {
        int     bx, by;
        int16_t cx, cy;
        Window  win;
        int     dist_type;
    } cases[] = {{32, 16, 8, -16, {-4, 9, -3, 3}, MD_DIST_SAD},
                 {32, 16, 8, -16, {-4, 4, -3, 3}, MD_DIST_VAR},
                 {32, 16, 8, -16, {-4, 4, -3, 3}, MD_DIST_SSE},
                 {80, 48, 96, 64, {-6, 40, -5, 30}, MD_DIST_SAD},
                 {0, 0, -64, -40, {-40, 10, -30, 6}, MD_DIST_VAR}};
    for (const Case &c : cases) {
        f.ctx.blk_origin_x = (uint16_t)c.bx;
        f.ctx.blk_origin_y = (uint16_t)c.by;
        const Window  w    = clamp_window(c.win, c.bx, c.by, 16, 16, c.cx >> 3, c.cy >> 3, ref.desc);
        const int32_t epb = (int32_t)((c.dist_type == MD_DIST_SAD ? f.ctx.fast_lambda[1] : f.ctx.full_lambda[1]) >> 6);
        uint32_t      min = 0xFFFFFFFFu;
        for (int x = w.x_min; x <= w.x_max; ++x)
            for (int y = w.y_min; y <= w.y_max; ++y) {
                const uint32_t cost =
                    block_cost16(c.dist_type, in, ref, c.bx, c.by, 16, 16, (c.cx >> 3) + x, (c.cy >> 3) + y) +
                    l1_cost(8 * x + c.cx, 8 * y + c.cy, f.ctx.inter.ref_mv, epb);
                min = cost < min ? cost : min;
            }
        int16_t  gx = 0x7FFF, gy = 0x7FFF;
        uint32_t best = 0xFFFFFFFFu;
        fullpel_window_search(f.pcs.get(), &f.ctx, &in.desc, &ref.desc, (uint32_t)(c.by * in.desc.stride_y + c.bx),
                              (uint32_t)c.dist_type, c.cx, c.cy, c.win.x_min, c.win.x_max, c.win.y_min, c.win.y_max,
                              1, 0, &gx, &gy, &best, 1);
        EXPECT_EQ(best, min) << "type " << c.dist_type << " block " << c.bx << "," << c.by;
        const int px = (gx - c.cx) / 8, py = (gy - c.cy) / 8;
        EXPECT_TRUE(px >= w.x_min && px <= w.x_max && py >= w.y_min && py <= w.y_max);
    }
}

} // namespace

namespace {

// The inter-intra search picks the mode whose intra prediction matches the
// source, and on 16-bit samples holding the 8-bit pictures times 4 (a
// whole-pel vector, so the predictions scale exactly) the same mode.
TEST(MdMvSearchTest, InterIntraModeOnSixteenBitSamples) {
    setup_common_dsp_rtcd(0);
    setup_aom_dsp_rtcd(0);
    init_convolve_function_table();
    init_highbd_convolve_function_table();
    ryx_av1_init_wedge_masks();
    init_smooth_interintra_masks();
    for (int trial = 0; trial < 4; ++trial) {
        uint32_t mode[2] = {0, 0};
        for (int hbd = 0; hbd < 2; ++hbd) {
            ryx_test_srand(1234u + (uint32_t)trial); // the same pictures for both sample widths
            RefineFixture f(3, -2);
            f.use_block(BLOCK_16X16);
            std::vector<uint8_t>  intra(4 * 1024);
            std::vector<uint16_t> intra16(4 * 1024), ref16(f.ref.data.size()), in16(f.in.data.size());
            for (size_t i = 0; i < intra.size(); ++i) intra[i] = (uint8_t)(ryx_test_rand() & 0xFF);
            // The intra prediction of mode (trial) is the source itself: that mode wins.
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    intra[(size_t)trial * 1024 + y * 16 + x] = *f.in.at(f.ctx.blk_origin_x + x, f.ctx.blk_origin_y + y);
            for (size_t i = 0; i < intra.size(); ++i) intra16[i] = (uint16_t)(intra[i] << 2);
            for (size_t i = 0; i < ref16.size(); ++i) ref16[i] = (uint16_t)(f.ref.data[i] << 2);
            for (size_t i = 0; i < in16.size(); ++i) in16[i] = (uint16_t)(f.in.data[i] << 2);
            UdPictureBufferDesc r16 = f.ref.desc, i16 = f.in.desc;
            r16.plane_y = (uint8_t *)(void *)ref16.data(), r16.packed_flag = true, r16.bit_depth = 10;
            i16.plane_y = (uint8_t *)(void *)in16.data(), i16.packed_flag = true, i16.bit_depth = 10;
            for (int m = 0; m < 4; ++m)
                f.ctx.intrapred_buf[m] = hbd ? (uint8_t *)(void *)(intra16.data() + m * 1024) : intra.data() + m * 1024;
            if (hbd) {
                f.ctx.hbd_md                 = 1;
                f.scs->encoder_bit_depth     = 10;
                f.obj.reference_picture      = &r16;
                f.pcs->input_frame16bit      = &i16;
            }
            ModeDecisionCandidate c{};
            c.block_mi.pred_mode    = NEWMV;
            c.block_mi.ref_frame[0] = LAST_FRAME;
            c.block_mi.ref_frame[1] = NONE_FRAME;
            c.block_mi.mv[0]        = mv_of(1, 1);
            f.ctx.inter.compound.wedge_interintra_level[0] = 1;
            choose_interintra_mode(f.pcs.get(), &f.ctx, &c);
            mode[hbd] = c.block_mi.interintra_mode;
            EXPECT_TRUE(c.block_mi.flags & MI_FLAG_WEDGE_INTERINTRA);
            EXPECT_GE(c.block_mi.interintra_wedge_index, 0);
        }
        EXPECT_EQ(mode[0], (uint32_t)trial);
        EXPECT_EQ(mode[1], mode[0]) << "trial " << trial;
    }
}

} // namespace

namespace {

// Warped-vector refinement on a reference moved by a whole-pel displacement,
// with neighbour samples of that same translation, on 8-bit and 16-bit
// samples: one eighth pel from the displacement it lands on it and stops;
// with one iteration from two eighths it moves by one.
TEST(MdMvSearchTest, WarpedVectorRefinement) {
    setup_common_dsp_rtcd(0);
    setup_aom_dsp_rtcd(0);
    init_convolve_function_table();
    struct Case {
        int16_t start_x;
        uint8_t iterations;
        int16_t want_x;
    } cases[] = {{23, 4, 24}, {25, 4, 24}, {22, 1, 23}, {22, 4, 24}};
    init_highbd_convolve_function_table();
    for (const Case &c : cases)
        for (int hbd = 0; hbd < 2; ++hbd) {
            RefineFixture f(3, -2);
            f.use_block(BLOCK_16X16);
            // 16-bit samples: the same pictures times 4.
            std::vector<uint16_t> ref16(f.ref.data.size()), in16(f.in.data.size());
            for (size_t i = 0; i < ref16.size(); ++i) ref16[i] = (uint16_t)(f.ref.data[i] << 2);
            for (size_t i = 0; i < in16.size(); ++i) in16[i] = (uint16_t)(f.in.data[i] << 2);
            UdPictureBufferDesc r16 = f.ref.desc, i16 = f.in.desc;
            r16.plane_y = (uint8_t *)(void *)ref16.data(), r16.packed_flag = true, r16.bit_depth = 10;
            i16.plane_y = (uint8_t *)(void *)in16.data(), i16.packed_flag = true, i16.bit_depth = 10;
            if (hbd) {
                f.ctx.hbd_md             = 1;
                f.scs->encoder_bit_depth = 10;
                f.obj.reference_picture  = &r16;
                f.pcs->input_frame16bit  = &i16;
            }
            f.ppcs->frm_hdr.allow_high_precision_mv = 1;
            WarpSampleSet &set = f.ctx.wm_sample_info[LAST_FRAME];
            const int      pos[4][2] = {{4, -4}, {12, -4}, {-4, 4}, {-4, 12}}; // centres of 8x8 neighbours, pels
            set.num_samples          = 4;
            for (int i = 0; i < 4; ++i) {
                set.sample_pos[2 * i]         = pos[i][0] * 8;
                set.sample_pos[2 * i + 1]     = pos[i][1] * 8;
                set.sample_pos_ref[2 * i]     = pos[i][0] * 8 + 24;
                set.sample_pos_ref[2 * i + 1] = pos[i][1] * 8 - 16;
            }
            MdMotionModeControls &mc = f.ctx.inter.motion;
            mc.warp_refine_iterations = c.iterations;
            mc.warp_thresholds[0]     = 0;
            mc.warp_thresholds[1]     = 0xFFFF;
            ModeDecisionCandidate cand{};
            cand.block_mi.pred_mode    = NEWMV;
            cand.block_mi.motion_mode  = WARPED_CAUSAL;
            cand.block_mi.ref_frame[0] = LAST_FRAME;
            cand.block_mi.ref_frame[1] = NONE_FRAME;
            cand.block_mi.mv[0].x      = c.start_x;
            cand.block_mi.mv[0].y      = -16;
            EXPECT_TRUE(refine_warped_mv(f.pcs.get(), &f.ctx, &cand));
            EXPECT_EQ(cand.block_mi.mv[0].x, c.want_x) << "start " << c.start_x << " iterations " << (int)c.iterations
                                                       << " 16-bit " << hbd;
            EXPECT_EQ(cand.block_mi.mv[0].y, -16) << "start " << c.start_x;
        }
}

} // namespace
