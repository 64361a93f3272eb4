/*
 * Choice of the winning candidate of a block and what its result record
 * receives.
 */
#include <string.h>

#include <vector>

#include "gtest/gtest.h"
#include "prediction/inter_prediction.h"
#include "prediction/intra_prediction.h"
#include "common/macroblockd.h"
#include "mode_decision/md_block.h"
#include "support/picture_set_fixture.h"
#include "dsp/rtcd.h"

namespace {

struct SelectFixture : PictureSet {
    ModeDecisionContext                      ctx{};
    MdBlock                                  blk{};
    MacroBlockD                              mbd{};
    std::vector<ModeDecisionCandidate>       cands = std::vector<ModeDecisionCandidate>(8);
    std::vector<ModeDecisionCandidateBuffer> bufs  = std::vector<ModeDecisionCandidateBuffer>(8);
    std::vector<ModeDecisionCandidateBuffer *> ptrs;
    std::vector<uint64_t>                    full = std::vector<uint64_t>(8), ssim = std::vector<uint64_t>(8);
    SelectFixture() {
        setup_common_dsp_rtcd(0);
        setup_aom_dsp_rtcd(0);
        const BlockGeometryTable *t = build_block_geometry_table(2);
        ctx.current_geometry        = &t->entries[2]; // a 16x16 square
        ctx.current_block           = &blk;
        blk.mbd                     = &mbd;
        for (int i = 0; i < 8; ++i) {
            bufs[i].cand           = &cands[i];
            bufs[i].full_cost      = &full[i];
            bufs[i].full_cost_ssim = &ssim[i];
            ptrs.push_back(&bufs[i]);
        }
    }
    uint32_t select(std::vector<uint32_t> list) {
        return select_best_candidate(pcs.get(), &ctx, 0, ptrs.data(), list.data(), (uint32_t)list.size());
    }
};

TEST(MdSelectTest, LowestFullCostAndTies) {
    SelectFixture f;
    f.full = {500, 400, 400, 300};
    EXPECT_EQ(f.select({0, 1, 2}), 1u); // equal costs: the earlier in the list
    EXPECT_EQ(f.select({2, 1}), 2u);
    EXPECT_EQ(f.select({3}), 3u);
    EXPECT_EQ(f.blk.cost, 300u);
    EXPECT_EQ(f.blk.own_cost, 300u);
}

// Tuned for visual quality on a noisy picture, single-reference inter costs
// are compared scaled by the quantizer bias: 85 % at qp 10, 100 % at qp 50.
TEST(MdSelectTest, NoisyPictureBiasesInterCosts) {
    for (uint8_t qp : {10, 50}) {
        SelectFixture f;
        f.scs->static_config.tune        = 0;
        f.ppcs->is_noisy                 = 1;
        f.pcs->picture_qp                = qp;
        f.cands[0].block_mi.pred_mode    = DC_PRED;
        f.cands[1].block_mi.pred_mode    = NEWMV;
        f.cands[1].block_mi.ref_frame[0] = LAST_FRAME;
        f.full[0] = 851, f.full[1] = 1000;
        EXPECT_EQ(f.select({0, 1}), qp == 10 ? 1u : 0u) << (int)qp;
        // The stored cost is the real one.
        EXPECT_EQ(f.blk.cost, qp == 10 ? 1000u : 851u);
    }
}

// SSIM selection: the candidates within 2 % (resolution class 4 and up) or
// 3 % of the best full cost compete on SSIM cost.
TEST(MdSelectTest, SsimSelectionWindow) {
    struct Case {
        uint8_t  resolution;
        uint64_t other;
        uint32_t want;
    } cases[] = {{4, 1020, 1}, {4, 1021, 0}, {3, 1030, 1}, {3, 1031, 0}};
    for (const Case &c : cases) {
        SelectFixture f;
        f.scs->input_resolution = c.resolution;
        f.ctx.ssim_mode         = 3;
        f.full[0] = 1000, f.full[1] = c.other;
        f.ssim[0] = 900, f.ssim[1] = 800;
        EXPECT_EQ(f.select({0, 1}), c.want) << (int)c.resolution << " " << c.other;
    }
    SelectFixture g;
    g.ctx.ssim_mode = 3;
    g.full          = {1000, 1010, 1005};
    g.ssim          = {700, 600, 600};
    EXPECT_EQ(g.select({0, 1, 2}), 2u); // equal SSIM cost: the lower full cost
}

// Skip mode leaves no coefficients; the skip flag follows the coefficients.
TEST(MdSelectTest, SkipModeAndSkipFlag) {
    struct Case {
        uint8_t skip_mode_allowed, skip_mode_flag, has_coeff;
        bool    want_skip_mode, want_skip, want_coeff;
    } cases[] = {
        {1, 0, 0, true, true, false},
        {1, 0, 1, false, false, true},
        {0, MI_FLAG_SKIP_MODE, 1, true, true, false}, // skip mode set before: coefficients dropped
        {0, 0, 0, false, true, false},
    };
    for (const Case &c : cases) {
        SelectFixture f;
        ModeDecisionCandidate &k = f.cands[0];
        k.block_mi.pred_mode     = NEARESTMV;
        k.block_mi.ref_frame[0]  = LAST_FRAME;
        k.block_mi.ref_frame[1]  = NONE_FRAME;
        k.block_mi.flags         = c.skip_mode_flag;
        k.skip_mode_allowed      = c.skip_mode_allowed;
        f.bufs[0].block_has_coeff = c.has_coeff;
        f.bufs[0].y_has_coeff     = c.has_coeff ? 3 : 0;
        f.bufs[0].luma_nz_count   = c.has_coeff ? 0x1005 : 0;
        f.select({0});
        EXPECT_EQ((f.blk.mode_info.flags & MI_FLAG_SKIP_MODE) != 0, c.want_skip_mode);
        EXPECT_EQ((f.blk.mode_info.flags & MI_FLAG_SKIP) != 0, c.want_skip);
        EXPECT_EQ((f.blk.coeff_info & MD_COEFF_INFO_HAS_COEFF) != 0, c.want_coeff);
        EXPECT_EQ(f.blk.y_has_coeff, c.want_coeff ? 3 : 0);
        EXPECT_EQ(f.blk.coeff_info & MD_COEFF_INFO_COUNT_MASK, c.has_coeff ? 5u : 0u);
    }
}

// DRL contexts of the last pass from the stack weights; 255 past the stack.
// NEWMV-type steps (stack indices 0, 1) sit at positions 0 and 1, NEARMV-type
// steps (indices 1, 2) at positions 2 and 3: where the block syntax and the
// CDF update read them.
TEST(MdSelectTest, DrlContexts) {
    struct Case {
        uint32_t mode;
        uint8_t  stack;
        int32_t  w[4];
        uint8_t  want[4];
    } cases[] = {
        {NEARMV, 2, {700, 700, 0, 0}, {255, 255, 255, 255}},
        {NEWMV, 3, {700, 700, 100, 0}, {0, 1, 255, 255}},
        {NEARMV, 4, {700, 100, 100, 700}, {255, 255, 2, 0}},
        {NEARMV, 3, {700, 700, 100, 0}, {255, 255, 1, 255}},
    };
    for (const Case &c : cases) {
        SelectFixture f;
        f.ctx.pd_pass                   = 1;
        ModeDecisionCandidate &k        = f.cands[0];
        k.block_mi.pred_mode            = c.mode;
        k.block_mi.ref_frame[0]         = LAST_FRAME;
        k.block_mi.ref_frame[1]         = NONE_FRAME;
        f.mbd.ref_mv_count[LAST_FRAME] = c.stack;
        for (int i = 0; i < 4; ++i) f.ctx.ref_mv_stack[LAST_FRAME][i].weight = c.w[i];
        f.ctx.inter_mode_ctx[LAST_FRAME] = 37;
        f.select({0});
        for (int i = 0; i < 4; ++i) EXPECT_EQ(f.blk.drl_ctx[i], c.want[i]) << c.mode << " " << i;
        EXPECT_EQ(f.blk.inter_mode_ctx, 37);
    }
}

// A palette winner's colours and map go into the block's own storage; a
// block without storage keeps no palette.
TEST(MdSelectTest, PaletteCopiedOnlyIntoExistingStorage) {
    SelectFixture f;
    f.ctx.ctrls.palette_level = 1;
    std::vector<uint8_t> map(MD_PALETTE_MAP_BYTES, 2), own(MD_PALETTE_MAP_BYTES, 0);
    PaletteInfo          cand_palette{}, storage{};
    for (int i = 0; i < 8; ++i) cand_palette.colors[i] = (uint16_t)(10 * i);
    cand_palette.color_idx_map = map.data();
    storage.color_idx_map      = own.data();
    f.cands[0].block_mi.pred_mode = DC_PRED;
    f.cands[0].palette            = &cand_palette;
    f.cands[0].palette_size[0]    = 4;
    f.select({0});
    EXPECT_EQ(f.blk.palette_size[0], 0); // no storage
    f.blk.palette_storage = &storage;
    f.select({0});
    EXPECT_EQ(f.blk.palette_size[0], 4);
    EXPECT_EQ(storage.colors[3], 30);
    EXPECT_EQ(own[100], 2);
    EXPECT_EQ(f.blk.palette_colors[3], 30);
}

// The block's record is reused: after a palette winner, an intra winner that
// codes no palette (none allowed at the level, no storage, or none of its
// own) leaves sizes 0, or the tile writer would code a colour map for it.
TEST(MdSelectTest, LaterWinnerWithoutACodablePaletteClearsTheSizes) {
    const struct {
        const char *name;
        uint8_t     level;
        bool        storage;
        uint8_t     size;
    } cases[] = {{"palette off", 0, true, 4}, {"no storage", 1, false, 4}, {"no palette of its own", 1, true, 0}};
    for (const auto &c : cases) {
        SelectFixture f;
        f.ctx.ctrls.palette_level = 1;
        std::vector<uint8_t> map(MD_PALETTE_MAP_BYTES, 2), own(MD_PALETTE_MAP_BYTES, 0);
        PaletteInfo          cand_palette{}, storage{};
        cand_palette.color_idx_map    = map.data();
        storage.color_idx_map         = own.data();
        f.blk.palette_storage         = &storage;
        f.cands[0].block_mi.pred_mode = DC_PRED;
        f.cands[0].palette            = &cand_palette;
        f.cands[0].palette_size[0]    = 4;
        f.cands[0].palette_size[1]    = 2;
        f.select({0});
        ASSERT_EQ(f.blk.palette_size[0], 4);
        f.ctx.ctrls.palette_level  = c.level;
        f.blk.palette_storage      = c.storage ? &storage : nullptr;
        f.cands[0].palette_size[0] = f.cands[0].palette_size[1] = c.size;
        f.select({0});
        EXPECT_EQ(f.blk.palette_size[0], 0) << c.name;
        EXPECT_EQ(f.blk.palette_size[1], 0) << c.name;
    }
}

} // namespace

namespace {

struct ReconFixture : PictureSet {
    ModeDecisionContext         ctx{};
    MdBlock                     blk{};
    UdPictureBufferDesc         in{}, rec{};
    ModeDecisionCandidateBuffer slot{};
    std::vector<uint8_t>        edges = std::vector<uint8_t>(6 * 64);
    ReconFixture() {
        setup_common_dsp_rtcd(0);
        setup_aom_dsp_rtcd(0);
        PictureBufferDescInitData init{};
        init.max_width = init.max_height = 64, init.bit_depth = 8, init.color_format = 1, init.plane_mask = 7;
        EXPECT_EQ(picture_buffer_desc_ctor(&rec, &init), 0);
        init.left_padding = init.top_padding = init.right_padding = init.bottom_padding = 8;
        EXPECT_EQ(picture_buffer_desc_ctor(&in, &init), 0);
        uint32_t seed = 7;
        for (uint32_t i = 0; i < in.luma_size; ++i) in.plane_y[i] = (uint8_t)((seed = seed * 1103515245u + 12345u) >> 24);
        for (uint32_t i = 0; i < rec.luma_size; ++i) rec.plane_y[i] = (uint8_t)((seed = seed * 1103515245u + 12345u) >> 24);
        for (uint32_t i = 0; i < in.chroma_size; ++i) in.plane_cb[i] = in.plane_cr[i] = (uint8_t)(i * 7);
        for (uint32_t i = 0; i < rec.chroma_size; ++i) rec.plane_cb[i] = rec.plane_cr[i] = (uint8_t)(i * 5);
        slot.reconstruction = &rec;
        ctx.current_block   = &blk;
        for (int p = 0; p < 3; ++p) blk.bottom_edge[p] = &edges[p * 64], blk.right_edge[p] = &edges[(3 + p) * 64];
    }
    ~ReconFixture() {
        picture_buffer_desc_dtor(&in);
        picture_buffer_desc_dtor(&rec);
    }
};

uint64_t sse(const uint8_t *a, uint32_t as, const uint8_t *b, uint32_t bs, uint32_t w, uint32_t h) {
    uint64_t s = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const int d = a[y * as + x] - b[y * bs + x];
            s += (uint64_t)(d * d);
        }
    return s;
}

// Quadrants of the winner's reconstruction against the input: luma only for
// 8x8, chroma added from 16x16 up.
TEST(MdFinishTest, QuadrantDistortions) {
    setup_common_dsp_rtcd(0);
    const BlockGeometryTable *t = build_block_geometry_table(2);
    for (uint32_t index : {2u, 3u}) { // the 16x16 and the 8x8 at the superblock's corner
        ReconFixture f;
        f.ctx.current_geometry = &t->entries[index];
        const uint32_t s = t->entries[index].square_size, r = s / 2;
        const uint32_t in_off = 8 * f.in.stride_y + 8, in_c = 4 * f.in.stride_cb + 4;
        compute_quadrant_distortions(&f.ctx, &f.in, in_off, in_c, &f.slot, 0, 0);
        for (uint32_t i = 0; i < 2; ++i)
            for (uint32_t j = 0; j < 2; ++j) {
                uint64_t want = sse(f.in.plane_y + in_off + r * (i * f.in.stride_y + j), f.in.stride_y,
                                    f.rec.plane_y + r * (i * f.rec.stride_y + j), f.rec.stride_y, r, r);
                if (s >= 16) {
                    const uint32_t c = r / 2;
                    for (int p = 0; p < 2; ++p) {
                        const uint8_t *ip = p ? f.in.plane_cr : f.in.plane_cb;
                        const uint8_t *rp = p ? f.rec.plane_cr : f.rec.plane_cb;
                        want += sse(ip + in_c + c * (i * f.in.stride_cb + j), f.in.stride_cb,
                                    rp + c * (i * f.rec.stride_cb + j), f.rec.stride_cb, c, c);
                    }
                }
                EXPECT_EQ(f.ctx.quadrant_distortion[2 * i + j], want) << s << " " << i << j;
            }
    }
}

// The edges of a block decided in the slot: bottom row and right column of
// luma and, with chroma kept, of Cb and Cr at the chroma position.
TEST(MdFinishTest, ReconEdgesFromTheSlot) {
    setup_common_dsp_rtcd(0);
    const BlockGeometryTable *t = build_block_geometry_table(2);
    ReconFixture f;
    f.ctx.current_geometry = &t->entries[7]; // 16x16 at (16, 0)
    store_block_recon_edges(f.pcs.get(), &f.ctx, &f.slot);
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(f.blk.bottom_edge[0][i], f.rec.plane_y[15 * f.rec.stride_y + 16 + i]);
        EXPECT_EQ(f.blk.right_edge[0][i], f.rec.plane_y[i * f.rec.stride_y + 31]);
    }
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(f.blk.bottom_edge[1][i], f.rec.plane_cb[7 * f.rec.stride_cb + 8 + i]);
        EXPECT_EQ(f.blk.right_edge[2][i], f.rec.plane_cr[i * f.rec.stride_cb + 15]);
    }
}

// A block without chroma leaves its luma reconstruction in the CfL luma
// storage at its place in the superblock when the CfL trial is on (the
// block that codes the chroma of the area reads it), and only then.
TEST(MdFinishTest, LumaOfBlocksWithoutChromaKeptForCfl) {
    setup_common_dsp_rtcd(0);
    const BlockGeometry *g = nullptr;
    for (int32_t mode = 0; mode <= 10 && !g; ++mode) {
        const BlockGeometryTable *t = build_block_geometry_table(mode);
        for (uint32_t i = 0; t && i < t->entry_count && !g; ++i)
            if (!t->entries[i].has_uv && t->entries[i].origin_x >= 4 && t->entries[i].origin_y >= 8)
                g = &t->entries[i];
    }
    ASSERT_NE(g, nullptr);
    for (uint8_t trial : {0, 1}) {
        ReconFixture         f;
        std::vector<uint8_t> luma(64 * 64, 0xAB);
        f.ctx.current_geometry   = g;
        f.ctx.sb_size            = 64;
        f.ctx.cfl_luma           = luma.data();
        f.ctx.full_cost.cfl_trial = trial;
        store_block_recon_edges(f.pcs.get(), &f.ctx, &f.slot);
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                const bool inside = trial && x >= g->origin_x && x < g->origin_x + g->width && y >= g->origin_y &&
                                    y < g->origin_y + g->height;
                ASSERT_EQ(luma[y * 64 + x], inside ? f.rec.plane_y[y * f.rec.stride_y + x] : 0xAB)
                    << (int)trial << " " << x << "," << y;
            }
    }
}

} // namespace

namespace {

// Which intra candidates the two passes of the fast stage evaluate.
TEST(MdFastStageTest, IntraPassGate) {
    ModeDecisionContext ctx{};
    uint64_t            per_mode[13];
    for (uint64_t &c : per_mode) c = 0x7FFFFFFFFFFFFFFFull;
    per_mode[V_PRED] = 1000, per_mode[H_PRED] = 1100, per_mode[D45_PRED] = 1300;
    struct Case {
        uint8_t  gating;
        int8_t   th[3];
        uint32_t mode;
        int8_t   delta;
        uint8_t  filter;
        uint8_t  pass0, pass1;
    } cases[] = {
        // F clear: delta 0 in pass 0, filter intra included, never again in pass 1.
        {0, {25, 25, 25}, DC_PRED, 0, 2, 1, 0},
        {0, {25, 25, 25}, V_PRED, 2, 5, 0, 1},   // the best mode: every delta
        {0, {25, 25, 25}, H_PRED, 1, 5, 0, 1},   // 10 % above the best: within 25 %
        {0, {25, 25, 25}, D45_PRED, 3, 5, 0, 0}, // 30 % above: skipped
        {0, {25, 25, -1}, D45_PRED, 3, 5, 0, 1}, // threshold off for |delta| 3
        {0, {25, 25, 25}, D67_PRED, 1, 5, 0, 0}, // never evaluated: against the initial cost
        // F set with thresholds: pass 0 holds delta 0 without filter intra.
        {1, {25, 25, 25}, DC_PRED, 0, 0, 0, 1},  // FILTER_DC always in pass 1
        {1, {25, 25, 25}, DC_PRED, 0, 1, 0, 1},  // FILTER_V follows V_PRED, the best
        {1, {25, 25, 25}, DC_PRED, 0, 2, 0, 0},  // FILTER_H: H_PRED is not the best
        {1, {25, 25, 25}, SMOOTH_PRED, 0, 5, 1, 0},
        // F set, all thresholds off: pass 0 every delta without filter intra.
        {1, {-1, -1, -1}, H_PRED, -2, 5, 1, 0},
        {1, {-1, -1, -1}, DC_PRED, 0, 3, 0, 0},  // FILTER_D157 without D157_PRED best
    };
    for (const Case &c : cases) {
        ctx.intra_filter_gating = c.gating;
        memcpy(ctx.ctrls.intra.edge, c.th, 3);
        ModeDecisionCandidate cand{};
        cand.block_mi.pred_mode         = c.mode;
        cand.block_mi.angle_delta[0]    = c.delta;
        cand.block_mi.filter_intra_mode = c.filter;
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " delta " << (int)c.delta << " filter "
                                        << (int)c.filter << " gating " << (int)c.gating);
        EXPECT_EQ(md_intra_pass_gate(&ctx, &cand, 0, V_PRED, 1000, per_mode), c.pass0);
        EXPECT_EQ(md_intra_pass_gate(&ctx, &cand, 1, V_PRED, 1000, per_mode), c.pass1);
    }
}

} // namespace
