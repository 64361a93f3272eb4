/* Fast and full costs of candidates, and the partition rates, with the worked
 * values of their rounding, ties and edge cases. */
#include <string.h>

#include <memory>

#include "common/av1_tables.h"
#include "entropy/cdf_defaults.h"
#include "gtest/gtest.h"
#include "entropy/entropy_coding.h"
#include "prediction/inter_prediction.h"
#include "entropy/inter_syntax.h"
#include "prediction/mvref.h"
#include "entropy/palette_tokens.h"
#include "support/test_buffer_utils.h"
#include "mode_decision/md_costs.h"
#include "support/md_test_helpers.h"
#include "mode_decision/mode_rates.h"
#include "support/test_txfm_reference.h"

namespace {

struct CostFixture : md_test::MdPicture {
    std::unique_ptr<FrameContext>            fc{new FrameContext()};
    std::unique_ptr<MdRateEstimationContext> rates{new MdRateEstimationContext()};
    MacroBlockD                              xd{};
    ModeDecisionCandidate                    cand{};
    ModeDecisionCandidateBuffer              slot{};
    uint64_t                                 fast = 0, full = 0, ssim = 0;

    CostFixture() {
        setup_dispatch_c_only();
        ryx_aom_init_coef_cdfs(fc.get(), 100);
        ryx_aom_init_mode_cdfs(fc.get());
        ryx_aom_estimate_syntax_rate(rates.get(), 0, 1, 1, 0, 0, fc.get());
        ryx_aom_estimate_coefficients_rate(rates.get(), fc.get());
        ryx_aom_estimate_mv_rate(pcs.get(), rates.get(), fc.get());
        ctx.rate_tables      = rates.get();
        blk.mbd              = &xd;
        geom.block_size      = BLOCK_16X16;
        geom.width           = 16;
        geom.height          = 16;
        geom.has_uv          = true;
        slot.cand            = &cand;
        slot.fast_cost       = &fast;
        slot.full_cost       = &full;
        slot.full_cost_ssim  = &ssim;
        ppcs->slice_type     = 2;
        ppcs->frm_hdr.tx_mode = TX_MODE_LARGEST;
        cand.block_mi.filter_intra_mode = FILTER_INTRA_MODE_NONE;
        cand.block_mi.ref_frame[0] = LAST_FRAME;
        cand.block_mi.ref_frame[1] = NONE_FRAME;
        cand.block_mi.pred_mode    = NEARESTMV;
    }
};

TEST(MdRateCostsTest, CostRounding) {
    struct Case {
        uint64_t lambda, rate, dist, cost;
    } const cases[] = {
        {1000, 0, 37, 37 * 128},     // no rate: the distortion alone
        {256, 1, 0, 1},              // (256 + 256) >> 9
        {255, 1, 0, 0},              // just below the rounding point
        {512, 3, 2, 256 + 3},        // exact halves
        {70000, 6656, 0, (6656ull * 70000 + 256) >> 9},
    };
    for (const Case &c : cases) EXPECT_EQ(md_rd_cost(c.dist, c.rate, c.lambda), c.cost) << c.lambda << " " << c.rate;
}

/* Coded and skipped distortions chosen so that the two costs tie exactly, or
 * differ by one, for the residual skip and for skip mode. */
TEST(MdRateCostsTest, SkipAndSkipModeTies) {
    CostFixture    f;
    const uint64_t lambda = 512; // one rate unit costs one cost unit
    f.ctx.skip_decision_on = 1;
    const uint64_t r0      = (uint64_t)f.rates->skip_rate[0][0], r1 = (uint64_t)f.rates->skip_rate[0][1];
    struct Case {
        int  delta; // skipped cost - coded cost
        bool keeps;
    } const cases[] = {{0, true}, {1, true}, {-1, false}};
    for (const Case &c : cases) {
        f.slot.block_has_coeff   = 1;
        f.slot.y_has_coeff       = 1;
        f.slot.eob[0]            = 9;
        f.cand.skip_mode_allowed = 0;
        // coded = 128 x 100 + y_rate + r0; skipped = 128 x 150 + r1 = coded + delta.
        const uint64_t y_rate = 128 * 50 + r1 - r0 - (uint64_t)(int64_t)c.delta;
        uint64_t       y[4] = {100, 150, 5, 6}, z[4] = {0, 0, 0, 0}, z2[4] = {0, 0, 0, 0};
        md_full_cost(f.pcs.get(), &f.ctx, &f.slot, lambda, y, z, z2, y_rate, 0, 0);
        EXPECT_EQ(f.slot.block_has_coeff != 0, c.keeps) << c.delta;
        EXPECT_EQ(f.slot.eob[0] != 0, c.keeps) << c.delta;
        EXPECT_EQ(y[0], c.keeps ? 100u : 150u) << c.delta;
        EXPECT_EQ(y[2], c.keeps ? 5u : 6u) << c.delta;
        EXPECT_EQ(f.full, c.keeps ? 128 * 100 + y_rate + r0 : 128 * 150 + r1) << c.delta;
    }
    // Skip mode: its cost equal to the regular cost chooses skip mode.
    f.cand.skip_mode_allowed = 1;
    f.ctx.skip_decision_on   = 0;
    const uint64_t sm        = (uint64_t)f.rates->skip_mode_rate[0][1];
    // Direct cases on unit lambda where the tie is exact.
    struct SmCase {
        uint64_t regular_dist, skip_dist;
        bool     chosen;
    } const sm_cases[] = {{10, 10, true}, {10, 11, false}, {11, 10, true}};
    for (const SmCase &c : sm_cases) {
        // Rates balance: fast rate makes the regular rate equal to the skip-mode rate.
        f.slot.block_has_coeff  = 0;
        f.slot.fast_luma_rate   = sm > r1 ? sm - r1 : 0;
        f.slot.fast_chroma_rate = 0;
        f.cand.block_mi.flags   = 0;
        uint64_t y[4] = {c.regular_dist, c.skip_dist, 0, 0}, z[4] = {0, 0, 0, 0};
        ASSERT_GE(sm, r1);
        md_full_cost(f.pcs.get(), &f.ctx, &f.slot, lambda, y, z, z, 0, 0, 0);
        EXPECT_EQ((f.cand.block_mi.flags & MI_FLAG_SKIP_MODE) != 0, c.chosen) << c.regular_dist << " " << c.skip_dist;
        EXPECT_EQ(f.full, md_rd_cost(c.chosen ? c.skip_dist : c.regular_dist, sm, lambda));
        EXPECT_EQ(f.slot.total_rate, sm);
    }
}

TEST(MdRateCostsTest, IntraPaysItsPictureKindsRates) {
    CostFixture f;
    f.cand.block_mi.pred_mode    = 2; // H_PRED: not directional-free, no palette, no filter intra
    f.cand.block_mi.ref_frame[0] = INTRA_FRAME;
    f.cand.block_mi.uv_mode      = 0;
    f.ctx.is_inter_ctx           = 3;
    f.geom.has_uv                = false;
    // Inter picture: y_mode plus is_inter 0 (skip mode off).
    md_intra_fast_cost(f.pcs.get(), &f.ctx, &f.slot, 512, 0);
    const uint64_t angle = (uint64_t)f.rates->angle_delta_rate[1][3];
    EXPECT_EQ(f.slot.fast_luma_rate,
              (uint64_t)f.rates->y_mode_rate[Size_Group[BLOCK_16X16]][2] + (uint64_t)f.rates->intra_inter_rate[3][0] + angle);
    EXPECT_EQ(f.slot.fast_chroma_rate, 0u);
    // Intra-only picture: the key-frame mode rate, no is_inter rate.
    f.ppcs->slice_type      = 1;
    f.ctx.intra_luma_top_ctx  = 2;
    f.ctx.intra_luma_left_ctx = 4;
    md_intra_fast_cost(f.pcs.get(), &f.ctx, &f.slot, 512, 0);
    EXPECT_EQ(f.slot.fast_luma_rate, (uint64_t)f.rates->kf_y_mode_rate[2][4][2] + angle);
    // With skip mode on in an inter picture, an intra block also pays skip_mode 0.
    f.ppcs->slice_type            = 2;
    f.ppcs->frm_hdr.skip_mode_flag = 1;
    f.ctx.skip_mode_ctx           = 1;
    md_intra_fast_cost(f.pcs.get(), &f.ctx, &f.slot, 512, 0);
    EXPECT_EQ(f.slot.fast_luma_rate, (uint64_t)f.rates->y_mode_rate[Size_Group[BLOCK_16X16]][2] +
                                         (uint64_t)f.rates->intra_inter_rate[3][0] + angle +
                                         (uint64_t)f.rates->skip_mode_rate[1][0]);
}

TEST(MdRateCostsTest, ChromaModeRates) {
    CostFixture f;
    f.cand.block_mi.pred_mode = 0;
    f.cand.block_mi.uv_mode   = 13; // CfL
    f.cand.block_mi.cfl_alpha_signs = 4;
    f.cand.block_mi.cfl_alpha_idx   = 0x21;
    // Priced with CfL off: as DC (with the chroma palette flag where palettes are allowed).
    f.ppcs->frm_hdr.allow_screen_content_tools = 1;
    EXPECT_EQ(intra_uv_mode_rate(f.pcs.get(), &f.ctx, &f.slot, 0),
              (uint64_t)f.rates->uv_mode_rate[1][0][0] + (uint64_t)f.rates->palette_uv_mode_rate[0][0]);
    EXPECT_EQ(intra_uv_mode_rate(f.pcs.get(), &f.ctx, &f.slot, 1),
              (uint64_t)f.rates->uv_mode_rate[1][0][13] + (uint64_t)f.rates->cfl_alpha_rate[4][0][2] +
                  (uint64_t)f.rates->cfl_alpha_rate[4][1][1]);
    // A 64x16 block prices its chroma mode in the CfL-not-allowed row.
    f.geom.block_size        = BLOCK_64X16;
    f.cand.block_mi.uv_mode  = 3;
    f.cand.block_mi.angle_delta[1] = -2;
    EXPECT_EQ(intra_uv_mode_rate(f.pcs.get(), &f.ctx, &f.slot, 1),
              (uint64_t)f.rates->uv_mode_rate[0][0][3] + (uint64_t)f.rates->angle_delta_rate[2][1]);
}

TEST(MdRateCostsTest, InterFastCostTerms) {
    CostFixture f;
    f.ppcs->interp_filter = 0;
    // A skip-mode candidate whose regular rate is below the skip-mode rate keeps the regular rate.
    f.cand.skip_mode_allowed = 1;
    f.ctx.skip_mode_ctx      = 0;
    uint64_t cost            = md_inter_fast_cost(f.pcs.get(), &f.ctx, &f.slot, 512, 3);
    const uint64_t regular   = f.slot.fast_luma_rate;
    const uint64_t sm        = (uint64_t)f.rates->skip_mode_rate[0][1];
    EXPECT_EQ(cost, md_rd_cost(3, regular < sm ? regular : sm, 512));
    f.rates->skip_mode_rate[0][1] = (int32_t)regular + 1;
    EXPECT_EQ(md_inter_fast_cost(f.pcs.get(), &f.ctx, &f.slot, 512, 3), md_rd_cost(3, regular, 512));
    f.rates->skip_mode_rate[0][1] = (int32_t)regular - 1;
    EXPECT_EQ(md_inter_fast_cost(f.pcs.get(), &f.ctx, &f.slot, 512, 3), md_rd_cost(3, regular - 1, 512));
    EXPECT_EQ(f.slot.fast_luma_rate, regular);
    // Approximate: a screen-content picture adds 7 x 20 + 1296 for the MV difference (3, -4).
    f.cand.skip_mode_allowed      = 0;
    f.ctx.approx_inter_rate       = 1;
    f.cand.block_mi.pred_mode     = NEARESTMV;
    md_inter_fast_cost(f.pcs.get(), &f.ctx, &f.slot, 512, 0);
    const uint64_t without = f.slot.fast_luma_rate;
    f.cand.block_mi.pred_mode     = NEWMV;
    f.cand.block_mi.mv[0].x       = 3;
    f.cand.block_mi.mv[0].y       = -4;
    f.ppcs->frm_hdr.allow_screen_content_tools = 1;
    md_inter_fast_cost(f.pcs.get(), &f.ctx, &f.slot, 512, 0);
    const int32_t mc = f.ctx.inter_mode_ctx[LAST_FRAME];
    EXPECT_EQ(f.slot.fast_luma_rate - without + (uint64_t)f.rates->new_mv_rate[mc & 7][1] +
                  (uint64_t)f.rates->zero_mv_rate[(mc >> 3) & 1][1] + (uint64_t)f.rates->ref_mv_rate[(mc >> 4) & 15][0],
              1436u + (uint64_t)f.rates->new_mv_rate[mc & 7][0]);
    // A single-reference candidate has no compound rate; a compound one of group 0 without distance weights
    // pays only its group index.
    f.cand.block_mi.ref_frame[1] = NONE_FRAME;
    EXPECT_EQ(compound_prediction_rate(f.pcs.get(), &f.ctx, &f.cand, BLOCK_16X16), 0u);
    f.cand.block_mi.ref_frame[1]           = BWDREF_FRAME;
    f.scs->seq_header.enable_masked_compound = 1;
    f.scs->seq_header.enable_jnt_comp        = 0;
    EXPECT_EQ(compound_prediction_rate(f.pcs.get(), &f.ctx, &f.cand, BLOCK_16X16),
              (uint64_t)f.rates->comp_group_idx_rate[0][0]);
}

TEST(MdRateCostsTest, PartitionRatesAtEdges) {
    setup_dispatch_c_only();
    CostFixture f;
    f.scs->block_geometry_mode = 8;
    const BlockGeometryTable *table = build_block_geometry_table(8);
    std::vector<MdBlock>      blocks(table->entry_count);
    for (MdBlock &b : blocks) b.above_partition_ctx = b.left_partition_ctx = 0;
    f.ctx.blocks = blocks.data();
    const BlockGeometry *g = get_block_geometry(table, 0);
    ASSERT_EQ(g->block_size, BLOCK_64X64);
    const int32_t ctx64 = 12; // 64x64: s = 3, neighbours 0
    struct Case {
        uint32_t w, h, partition;
        int64_t  rate; // in 1/512 bit before lambda
    } const cases[] = {
        {128, 128, 0, f.rates->partition_rate[ctx64][0]},
        {128, 128, 3, 2 * f.rates->partition_rate[ctx64][3]},                 // SPLIT doubled
        {32, 128, 3, 2 * f.rates->partition_horz_alike_rate[ctx64][1]},       // right half outside
        {32, 128, 1, f.rates->partition_horz_alike_rate[ctx64][0]},
        {128, 32, 3, 2 * f.rates->partition_vert_alike_rate[ctx64][1]},       // bottom half outside
        {32, 32, 3, 0},                                                       // the split is implied
    };
    for (const Case &c : cases) {
        f.ppcs->aligned_width  = (uint16_t)c.w;
        f.ppcs->aligned_height = (uint16_t)c.h;
        EXPECT_EQ(ryx_av1_partition_rate_cost(f.pcs.get(), &f.ctx, 0, c.partition, 512, 0, f.rates.get()),
                  (uint64_t)c.rate) << c.w << "x" << c.h << " " << c.partition;
    }
    // With the exact-split switch the table rate stands.
    f.ppcs->aligned_width = f.ppcs->aligned_height = 128;
    EXPECT_EQ(ryx_av1_partition_rate_cost(f.pcs.get(), &f.ctx, 0, 3, 512, 1, f.rates.get()),
              (uint64_t)f.rates->partition_rate[ctx64][3]);
}

/* Reference rates against the bits write_ref_frames spends, block by block,
 * for random neighbours and random CDFs (every symbol at least 1/64): the
 * writer's count moves in eighth bits and its arithmetic adds less than
 * 0.02 bit per symbol, so each block agrees within half a bit, while a wrong
 * context or bit moves the rate by the difference of two random CDFs. */
TEST(MdRateCostsTest, ReferenceRatesFollowTheWriter) {
    CostFixture f;
    for_each_frame_context_cdf(f.fc.get(), [](AomCdfProb *cdf, int n, void *) {
        int left = 32768 - n * 512, acc = 0;
        for (int i = 0; i < n - 1; ++i) {
            const int e = left ? ryx_test_rand() % (left / (n - 1 - i) * 2 + 1) : 0, t = e < left ? e : left;
            left -= t;
            acc += 512 + t;
            cdf[i] = (AomCdfProb)(32768 - acc);
        }
        cdf[n - 1] = 0;
    }, nullptr);
    ryx_aom_estimate_syntax_rate(f.rates.get(), 0, 0, 0, 0, 0, f.fc.get());
    FrameHeader fh{};
    fh.reference_mode = REFERENCE_MODE_SELECT;
    uint8_t             stream[1 << 16];
    OutputBitstreamUnit unit = {nullptr, sizeof(stream), stream, stream};
    AomWriter           w;
    memset(&w, 0, sizeof(w));
    ec_writer_start(&w, &unit);
    for (int round = 0; round < 300; ++round) {
        MbModeInfo above{}, left{};
        for (MbModeInfo *m : {&above, &left}) {
            const int kind = ryx_test_rand() % 4;
            m->block_mi.ref_frame[0] = (int8_t)(kind == 0 ? INTRA_FRAME : 1 + ryx_test_rand() % 7);
            m->block_mi.ref_frame[1] = (int8_t)(kind == 3 ? 1 + ryx_test_rand() % 7 : NONE_FRAME);
        }
        f.xd.up_available   = ryx_test_rand() % 4 != 0;
        f.xd.left_available = ryx_test_rand() % 4 != 0;
        f.xd.above_mbmi     = &above;
        f.xd.left_mbmi      = &left;
        ryx_aom_count_neighbor_refs(&f.xd);
        for (int t = 1; t < MODE_CTX_REF_FRAMES; ++t) {
            MbModeInfo m{};
            m.bsize = BLOCK_16X16;
            ref_frame_pair_from_type(m.block_mi.ref_frame, t);
            const bool compound = m.block_mi.ref_frame[1] > INTRA_FRAME;
            if (compound && !is_codable_ref_pair(m.block_mi.ref_frame[0], m.block_mi.ref_frame[1]))
                continue;
            const double before = range_encoder_tell_frac(&w.ec) * 64.0;
            ASSERT_EQ(write_ref_frames(f.fc.get(), &fh, &f.xd, &w, &m), 0);
            const double rate = (double)(reference_frame_rate(&f.ctx, &f.xd, (uint8_t)t, compound) +
                                         (uint64_t)f.rates->comp_inter_rate[get_comp_mode_context(&f.xd)][compound]);
            ASSERT_NEAR(rate, range_encoder_tell_frac(&w.ec) * 64.0 - before, 256) << "type " << t << " round " << round;
        }
    }
    ryx_aom_range_encoder_free(&w.ec);
}

TEST(MdRateCostsTest, TransformSizeRates) {
    CostFixture f;
    f.ppcs->frm_hdr.tx_mode = TX_MODE_SELECT;
    uint8_t above[16], left[16];
    memset(above, 64, sizeof(above));
    memset(left, 64, sizeof(left));
    f.xd.above_txfm_context = above;
    f.xd.left_txfm_context  = left;
    BlockModeInfo mi{};
    mi.ref_frame[0] = LAST_FRAME;
    mi.ref_frame[1] = NONE_FRAME;
    // A skipped inter block costs nothing and leaves its own width and height as contexts.
    EXPECT_EQ(tx_size_bits(f.pcs.get(), 0, f.rates.get(), &f.xd, &mi, TX_8X8, TX_MODE_SELECT, BLOCK_32X16, 1, nullptr, 0),
              0u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(above[i], 32);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(left[i], 16);
    EXPECT_EQ(above[8], 64);
    // Depth 2 of a 16x16 inter block (4x4 transforms): the 16x16 node and its four 8x8 nodes each pay a
    // split flag; the 4x4 leaves pay none.
    memset(above, 64, sizeof(above));
    memset(left, 64, sizeof(left));
    const uint64_t bits = tx_size_bits(f.pcs.get(), 0, f.rates.get(), &f.xd, &mi, TX_4X4, TX_MODE_SELECT, BLOCK_16X16, 0,
                                       nullptr, 0);
    // Contexts: 16x16 node category (4 - 2) x 2 = 4, above and left wider than 16: ctx 12; the 8x8 nodes
    // (category 4 + 1, since 8x8 is not the block's square) see 64 or the 4-wide results of their neighbours.
    const int32_t split16 = f.rates->txfm_split_rate[12][1];
    EXPECT_GE(bits, (uint64_t)split16);
    uint64_t expect = (uint64_t)split16;
    // Raster order of the 8x8 nodes; a node's above and left entries are 4 once a neighbour was split.
    const int above_small[4] = {0, 0, 1, 1}, left_small[4] = {0, 1, 0, 1};
    for (int q = 0; q < 4; ++q) expect += (uint64_t)f.rates->txfm_split_rate[15 + above_small[q] + left_small[q]][1];
    EXPECT_EQ(bits, expect);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(above[i], 4);
    // Intra: the depth symbol of the tx_depth context; contexts take the transform size.
    mi.ref_frame[0] = INTRA_FRAME;
    memset(above, 64, sizeof(above));
    memset(left, 64, sizeof(left));
    f.xd.up_available = f.xd.left_available = 0;
    EXPECT_EQ(tx_size_bits(f.pcs.get(), 0, f.rates.get(), &f.xd, &mi, TX_8X8, TX_MODE_SELECT, BLOCK_16X16, 0, nullptr, 0),
              (uint64_t)f.rates->tx_depth_rate[1][0][1]);
    EXPECT_EQ(above[0], 8);
    EXPECT_EQ(left[3], 8);
    // Outside TX_MODE_SELECT nothing is priced.
    EXPECT_EQ(tx_size_bits(f.pcs.get(), 0, f.rates.get(), &f.xd, &mi, TX_8X8, TX_MODE_LARGEST, BLOCK_16X16, 0, nullptr, 0),
              0u);
}

TEST(MdRateCostsTest, IntraBcAndLightCosts) {
    CostFixture f;
    f.ppcs->slice_type          = 1;
    f.ppcs->frm_hdr.allow_intrabc = 1;
    f.pcs->approx_inter_rate    = 0;
    ryx_aom_estimate_syntax_rate(f.rates.get(), 1, 1, 1, 0, 1, f.fc.get());
    ryx_aom_estimate_mv_rate(f.pcs.get(), f.rates.get(), f.fc.get());
    f.cand.block_mi.flags        = MI_FLAG_USE_INTRABC;
    f.cand.block_mi.mv[0].x      = -64;
    f.cand.block_mi.mv[0].y      = -128;
    f.cand.pred_mv[0].x          = 0;
    f.cand.pred_mv[0].y          = -64;
    int32_t *const dv[2]         = {f.rates->dv_component_rate[0] + 16383, f.rates->dv_component_rate[1] + 16383};
    const uint64_t expect        = mv_rate_weighted(f.cand.block_mi.mv[0], f.cand.pred_mv[0], f.rates->dv_joint_rate, dv,
                                                    MV_RATE_WEIGHT_INTRABC) +
        (uint64_t)f.rates->intrabc_rate[1];
    EXPECT_EQ(md_intra_fast_cost(f.pcs.get(), &f.ctx, &f.slot, 512, 10), md_rd_cost(10, expect, 512));
    EXPECT_EQ(f.slot.fast_luma_rate, expect);
    EXPECT_EQ(f.slot.fast_chroma_rate, 0u);
    // An intra block of an IntraBC picture pays use_intrabc 0.
    f.cand.block_mi.flags     = 0;
    f.cand.block_mi.pred_mode = 0;
    f.cand.block_mi.uv_mode   = 0;
    f.geom.has_uv             = false;
    md_intra_fast_cost(f.pcs.get(), &f.ctx, &f.slot, 512, 10);
    const uint64_t with_ibc = f.slot.fast_luma_rate;
    f.ppcs->frm_hdr.allow_intrabc = 0;
    md_intra_fast_cost(f.pcs.get(), &f.ctx, &f.slot, 512, 10);
    EXPECT_EQ(with_ibc - f.slot.fast_luma_rate, (uint64_t)f.rates->intrabc_rate[0]);
    // The light full cost adds the no-skip and no-split symbols of context 0.
    md_full_cost_light(&f.ctx, &f.slot, 7, 512, 1000);
    EXPECT_EQ(f.full, md_rd_cost(7, 1000 + (uint64_t)f.rates->skip_rate[0][0] + (uint64_t)f.rates->partition_rate[0][0], 512));
    // The MV builder with the approximate inter rate: every MV rate is 0.
    f.pcs->approx_inter_rate = 1;
    ryx_aom_estimate_mv_rate(f.pcs.get(), f.rates.get(), f.fc.get());
    for (int v : {-16383, -5, 0, 7, 16383}) {
        EXPECT_EQ(f.rates->mv_component_rate_centre[0][v], 0);
        EXPECT_EQ(f.rates->mv_component_rate_centre[1][v], 0);
    }
    for (int j = 0; j < 4; ++j) EXPECT_EQ(f.rates->mv_joint_rate[j], 0);
    EXPECT_EQ(f.rates->mv_component_rate_centre[0], f.rates->mv_rate_low_precision[0] + 16383);
}

TEST(MdRateCostsTest, BlockRateContexts) {
    CostFixture f;
    MbModeInfo  a{}, l{};
    a.block_mi.pred_mode = 3; // D45: context 1
    l.block_mi.pred_mode = 9; // SMOOTH: context 0
    a.block_mi.flags     = MI_FLAG_SKIP_MODE;
    l.block_mi.flags     = MI_FLAG_SKIP;
    a.block_mi.ref_frame[0] = LAST_FRAME;
    f.xd.above_mbmi = &a;
    f.xd.left_mbmi  = &l;
    struct Case {
        uint8_t up, left, skip_ctx_on, slice;
        uint8_t top_ctx, left_ctx, skip_mode_ctx, skip_ctx, is_inter_ctx;
    } const cases[] = {
        {1, 1, 1, 1, Intra_Mode_Context[3], Intra_Mode_Context[9], 1, 2, 1},
        {1, 0, 1, 2, 0, 0, 1, 1, 0},
        {0, 1, 0, 2, 0, 0, 0, 0, 2},
        {0, 0, 1, 1, Intra_Mode_Context[0], Intra_Mode_Context[0], 0, 0, 0},
    };
    for (const Case &c : cases) {
        f.xd.up_available   = c.up;
        f.xd.left_available = c.left;
        f.ctx.skip_ctx_on   = c.skip_ctx_on;
        f.ppcs->slice_type  = c.slice;
        f.ctx.intra_luma_top_ctx = f.ctx.intra_luma_left_ctx = 0;
        set_block_rate_contexts(f.pcs.get(), &f.ctx);
        EXPECT_EQ(f.ctx.intra_luma_top_ctx, c.top_ctx);
        EXPECT_EQ(f.ctx.intra_luma_left_ctx, c.left_ctx);
        EXPECT_EQ(f.ctx.skip_mode_ctx, c.skip_mode_ctx);
        EXPECT_EQ(f.ctx.skip_ctx, c.skip_ctx);
        EXPECT_EQ(f.ctx.is_inter_ctx, c.is_inter_ctx);
    }
}

TEST(MdRateCostsTest, DrlRatesFollowTheStackWeights) {
    CostFixture f;
    f.ppcs->interp_filter = 0;
    const int t           = LAST_FRAME;
    f.ctx.ref_mv_stack[t][0].weight = 700;
    f.ctx.ref_mv_stack[t][1].weight = 650;
    f.ctx.ref_mv_stack[t][2].weight = 100;
    const int32_t(*drl)[2] = f.rates->drl_mode_rate;
    struct Case {
        uint32_t mode;
        uint8_t  drl_index, count;
        int64_t  rate;
    } const cases[] = {
        {NEWMV, 1, 3, drl[0][1] + drl[1][0]},  // index 1: past position 0 (both heavy), stop at 1
        {NEWMV, 0, 3, drl[0][0]},
        {NEWMV, 1, 1, 0},                      // a single stack entry: nothing coded
        {NEARMV, 0, 3, drl[1][0]},             // the NEAR modes start at position 1
        {NEARMV, 1, 3, drl[1][1]},             // position 2 needs a fourth entry
        {NEARMV, 0, 2, 0},
        {NEARESTMV, 0, 3, 0},
    };
    for (const Case &c : cases) {
        f.cand.block_mi.pred_mode = c.mode;
        f.cand.drl_index          = c.drl_index;
        f.xd.ref_mv_count[t]      = c.count;
        md_inter_fast_cost(f.pcs.get(), &f.ctx, &f.slot, 512, 0);
        const uint64_t with = f.slot.fast_luma_rate;
        f.xd.ref_mv_count[t] = 0;
        md_inter_fast_cost(f.pcs.get(), &f.ctx, &f.slot, 512, 0);
        EXPECT_EQ((int64_t)(with - f.slot.fast_luma_rate), c.rate) << c.mode << " " << (int)c.drl_index << " " << (int)c.count;
    }
}

TEST(MdRateCostsTest, PaletteCandidateRate) {
    CostFixture f;
    f.ppcs->slice_type                         = 1;
    f.ppcs->frm_hdr.allow_screen_content_tools = 1;
    f.scs->encoder_bit_depth                   = 8;
    f.geom.has_uv                              = false;
    f.geom.block_size                          = BLOCK_8X8;
    f.cand.block_mi.pred_mode                  = 0;
    uint8_t     map[64];
    PaletteInfo pal{};
    pal.color_idx_map = map;
    for (int i = 0; i < 64; ++i) map[i] = (uint8_t)((i / 8 + i % 8) % 3);
    pal.colors[0] = 10, pal.colors[1] = 90, pal.colors[2] = 200;
    md_intra_fast_cost(f.pcs.get(), &f.ctx, &f.slot, 512, 0);
    const uint64_t plain = f.slot.fast_luma_rate;
    f.cand.palette         = &pal;
    f.cand.palette_size[0] = 3;
    md_intra_fast_cost(f.pcs.get(), &f.ctx, &f.slot, 512, 0);
    const int32_t bctx = 0; // 8x8
    const uint64_t map_rate = palette_color_map_cost(&f.cand, f.rates.get(), &f.xd, 0, BLOCK_8X8, 0);
    EXPECT_GT(map_rate, 0u);
    // The palette flag, its size, the first index, the colours and the map (filter intra is off here).
    EXPECT_EQ(f.slot.fast_luma_rate, plain - (uint64_t)f.rates->palette_y_mode_rate[bctx][0][0] +
                                         (uint64_t)f.rates->palette_y_mode_rate[bctx][0][1] +
                                         (uint64_t)f.rates->palette_y_size_rate[bctx][1] + (uint64_t)uniform_code_cost(3, map[0]) +
                                         palette_color_cost_y(pal.colors, nullptr, 3, 0, 8) + map_rate);
    // With filter intra on, a palette block pays no filter-intra flag.
    f.scs->seq_header.enable_filter_intra = 1;
    md_intra_fast_cost(f.pcs.get(), &f.ctx, &f.slot, 512, 0);
    const uint64_t palette_with_fi = f.slot.fast_luma_rate;
    f.scs->seq_header.enable_filter_intra = 0;
    md_intra_fast_cost(f.pcs.get(), &f.ctx, &f.slot, 512, 0);
    EXPECT_EQ(palette_with_fi, f.slot.fast_luma_rate);
    // The picture's setting that drops the map rate.
    f.ctx.palette_map_rate_off = 1;
    md_intra_fast_cost(f.pcs.get(), &f.ctx, &f.slot, 512, 0);
    const uint64_t without_map = f.slot.fast_luma_rate;
    f.ctx.palette_map_rate_off = 0;
    md_intra_fast_cost(f.pcs.get(), &f.ctx, &f.slot, 512, 0);
    EXPECT_EQ(f.slot.fast_luma_rate - without_map, map_rate);
}

/* The single-reference mode rates: NEARESTMV pays the not-NEWMV, not-GLOBALMV
 * and NEARESTMV bits, GLOBALMV the not-NEWMV and GLOBALMV bits, each in its
 * own context of the block's mode context (new 0..5, zero 0..1, ref 0..5). */
TEST(MdRateCostsTest, GlobalMvPaysTheZeroMvRateOfItsContext) {
    for (int z : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "zero-mv context " << z);
        CostFixture f;
        f.ppcs->interp_filter = 0;
        const int n = 2, r = 3;
        f.ctx.inter_mode_ctx[LAST_FRAME] = (int16_t)((r << 4) | (z << 3) | n);
        for (int c = 0; c < 2; ++c) {
            f.rates->zero_mv_rate[c][0] = 300 + 1000 * c; // GLOBALMV
            f.rates->zero_mv_rate[c][1] = 5000 + 7 * c;
        }
        for (int c = 0; c < 6; ++c) f.rates->ref_mv_rate[c][0] = 70 + c;
        f.cand.block_mi.pred_mode = NEARESTMV;
        md_inter_fast_cost(f.pcs.get(), &f.ctx, &f.slot, 512, 0);
        const uint64_t nearest = f.slot.fast_luma_rate;
        f.cand.block_mi.pred_mode = GLOBALMV;
        md_inter_fast_cost(f.pcs.get(), &f.ctx, &f.slot, 512, 0);
        const uint64_t global = f.slot.fast_luma_rate;
        // (5000 + 7 z) + (70 + 3) - (300 + 1000 z)
        EXPECT_EQ(nearest - global, z ? 3780u : 4773u);
    }
}

} // namespace
