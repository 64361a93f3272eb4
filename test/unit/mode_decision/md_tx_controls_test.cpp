/*
 * The transform-type and transform-size searches run with the controls the
 * picture's levels select: the named records they read follow the pass's
 * level records, and key pictures coded at presets whose levels enable the
 * searches carry other types than DCT_DCT and split transforms, which both
 * reference decoders reproduce.
 */
#include <string.h>

#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "support/intra_stream_fixture.h"
#include "presets/md_signals.h"
#include "support/picture_set_fixture.h"
#include "support/stream_case.h"

namespace {

struct TxControlPictures : PictureSet {
    std::unique_ptr<ModeDecisionContext> ctx{new ModeDecisionContext()};
    TxControlPictures() {
        scs->static_config.qp = 45;
        ppcs->picture_qp      = 45;
        ctx->sb_size          = 64;
    }
};

// The type-search levels as the level table gives them: group counts
// (inter small, inter large, intra small, intra large), SATD percentages
// (intra, inter), rate-pruning factor and quantizer scaling.
struct TxtRow {
    uint8_t  level;
    uint8_t  groups[4];
    uint16_t satd[2];
    uint16_t rate, qp;
};
const TxtRow kTxt[] = {
    {0, {1, 1, 1, 1}, {0, 0}, 0, 0},     {1, {6, 6, 6, 6}, {0, 0}, 0, 0},      {2, {6, 6, 6, 6}, {20, 20}, 250, 1},
    {5, {6, 6, 6, 6}, {10, 5}, 100, 1},  {7, {5, 5, 6, 6}, {10, 5}, 100, 1},   {8, {4, 3, 5, 4}, {10, 5}, 100, 1},
    {10, {2, 1, 3, 2}, {10, 5}, 50, 1},
};

// The size-search levels: enable, minimum coefficient count, depth limits
// (intra square, intra non-square, inter square, inter non-square), the type
// groups dropped at depths 1 and 2, and the projected-cost exit.
struct TxsRow {
    uint8_t  level;
    uint8_t  enabled, min_coeffs, limits[4];
    uint32_t drop1, drop2, exit_percent;
};
const TxsRow kTxs[] = {
    {0, 0, 0, {0, 0, 0, 0}, 0, 0, 0},   {1, 1, 1, {2, 2, 2, 2}, 0, 0, 0},   {2, 1, 1, {2, 2, 1, 1}, 0, 0, 0},
    {3, 1, 1, {1, 0, 1, 0}, 3, 3, 0},   {4, 1, 2, {1, 1, 0, 0}, 4, 4, 100},
};

TEST(MdTxControls, SearchRecordsFollowTheLevelsOfEveryPass) {
    TxControlPictures f;
    f.picture(8, 0, true);
    set_picture_md_signals(f.scs.get(), f.pcs.get());
    for (const TxtRow &t : kTxt)
        for (const TxsRow &z : kTxs) {
            SCOPED_TRACE(testing::Message() << "txt " << (int)t.level << " txs " << (int)z.level);
            f.pcs->md_signals.txt_level = t.level;
            f.pcs->md_signals.txs_level = z.level;
            f.ctx->pd_pass              = 1;
            set_md_pass_signals(f.scs.get(), f.pcs.get(), f.ctx.get());
            const TxTypeSearchControls &a = f.ctx->txt_ctrls;
            EXPECT_EQ(a.inter_groups_small, t.groups[0]);
            EXPECT_EQ(a.inter_groups_large, t.groups[1]);
            EXPECT_EQ(a.intra_groups_small, t.groups[2]);
            EXPECT_EQ(a.intra_groups_large, t.groups[3]);
            EXPECT_EQ(a.satd_percent_intra, t.satd[0]);
            EXPECT_EQ(a.satd_percent_inter, t.satd[1]);
            EXPECT_EQ(a.rate_pruning_factor, t.rate);
            EXPECT_EQ(a.qp_scaling, t.qp);
            EXPECT_EQ(a.exit_factor, 0u);
            EXPECT_EQ(a.exit_eob_threshold, 0u);
            EXPECT_EQ(a.depth1_reduction, z.drop1);
            EXPECT_EQ(a.depth2_reduction, z.drop2);
            const TxDepthSearchControls &d = f.ctx->txs_ctrls;
            EXPECT_EQ(d.enabled, z.enabled);
            EXPECT_EQ(d.min_coeff_count, z.min_coeffs);
            EXPECT_EQ(d.depth_limit_intra_square, z.limits[0]);
            EXPECT_EQ(d.depth_limit_intra_nsq, z.limits[1]);
            EXPECT_EQ(d.depth_limit_inter_square, z.limits[2]);
            EXPECT_EQ(d.depth_limit_inter_nsq, z.limits[3]);
            EXPECT_EQ(d.depth_exit_percent, z.exit_percent);
            // PD0 searches neither: one group, depth 0.
            f.ctx->pd_pass = 0;
            set_md_pass_signals(f.scs.get(), f.pcs.get(), f.ctx.get());
            EXPECT_EQ(f.ctx->txs_ctrls.enabled, 0);
            EXPECT_EQ(f.ctx->txt_ctrls.intra_groups_large, 1);
            EXPECT_EQ(f.ctx->txt_ctrls.intra_groups_small, 1);
        }
}

// The coefficient shape the transforms use is the pass's.
TEST(MdTxControls, CoefficientShapeFollowsThePass) {
    TxControlPictures f;
    f.picture(8, 0, true);
    set_picture_md_signals(f.scs.get(), f.pcs.get());
    f.ctx->coeff_shape = 3;
    f.ctx->pd_pass     = 1;
    set_md_pass_signals(f.scs.get(), f.pcs.get(), f.ctx.get());
    EXPECT_EQ(f.ctx->coeff_shape, 0); // level 1: every coefficient
}

// The inter fast cost prices with the picture's approximate-inter-rate flag.
TEST(MdPassControls, ApproximateInterRateFollowsThePicture) {
    TxControlPictures f;
    f.picture(12, 1);
    set_picture_md_signals(f.scs.get(), f.pcs.get());
    for (uint8_t flag : {1, 0}) {
        f.pcs->approx_inter_rate = flag;
        for (uint32_t pass : {0u, 1u}) {
            f.ctx->pd_pass = pass;
            set_md_pass_signals(f.scs.get(), f.pcs.get(), f.ctx.get());
            EXPECT_EQ(f.ctx->approx_inter_rate, flag) << pass;
        }
        // The light second pass prices with it too, not with the flag of the
        // picture whose regular pass the thread ran last.
        f.ctx->approx_inter_rate = !flag;
        set_sb_md_signals(f.scs.get(), f.pcs.get(), f.ctx.get());
        f.ctx->ctrls.lpd1.mode = 0;
        set_light_pd1_signals(f.pcs.get(), f.ctx.get());
        EXPECT_EQ(f.ctx->approx_inter_rate, flag) << "light second pass";
    }
}

// The quantizer's RDOQ settings by level (1..5): inter-chroma trim from the
// caller's flag, the other trims 0, fp on for both planes, SATD factor off,
// early exit off, then luma-only, DCT-only, end-of-block limit and fast
// percentage of the level.
TEST(MdRdoqLevelControls, QuantizerSettingsFollowTheLevel) {
    const struct {
        uint8_t luma_only, dct_only, eob_limit, fast;
    } rows[5] = {{0, 0, 255, 255}, {1, 0, 255, 255}, {1, 1, 255, 255}, {1, 1, 255, 30}, {1, 1, 85, 0}};
    std::unique_ptr<ModeDecisionContext> ctx(new ModeDecisionContext());
    for (uint8_t rtc : {0, 1})
        for (uint8_t level = 1; level <= 5; ++level) {
            SCOPED_TRACE(testing::Message() << "level " << (int)level << " rtc " << (int)rtc);
            set_rdoq_controls(&ctx->ctrls, level, rtc);
            apply_md_pass_controls(ctx.get());
            const RdoqControls &q = ctx->rdoq_ctrls;
            EXPECT_EQ(q.luma_inter_trim, 0);
            EXPECT_EQ(q.luma_intra_trim, 0);
            EXPECT_EQ(q.chroma_inter_trim, rtc);
            EXPECT_EQ(q.chroma_intra_trim, 0);
            EXPECT_EQ(q.fp_luma, 1);
            EXPECT_EQ(q.fp_chroma, 1);
            EXPECT_EQ(q.satd_factor, 255);
            EXPECT_EQ(q.early_exit_factor, 0);
            EXPECT_EQ(q.luma_only, rows[level - 1].luma_only);
            EXPECT_EQ(q.dct_only, rows[level - 1].dct_only);
            EXPECT_EQ(q.eob_percent_limit, rows[level - 1].eob_limit);
            EXPECT_EQ(q.fast_eob_percent, rows[level - 1].fast);
        }
    // Disabled: no fp pass, and every block keeps the plain quantizer's result.
    set_rdoq_controls(&ctx->ctrls, 0, 0);
    apply_md_pass_controls(ctx.get());
    EXPECT_EQ(ctx->rdoq_ctrls.fp_luma, 0);
    EXPECT_EQ(ctx->rdoq_ctrls.fp_chroma, 0);
    EXPECT_EQ(ctx->rdoq_ctrls.eob_percent_limit, 0);
}

using namespace intra_stream;

struct CodedTools {
    bool select = false, other_type = false, split = false;
};

CodedTools coded_tools(const ParsedKeyFrame &k) {
    CodedTools t;
    t.select = k.fh.tx_mode_select;
    for (const av1_tile::Block &b : k.blocks)
        for (const av1_tile::TxBlock &x : b.txbs) {
            if (x.plane)
                continue;
            if (x.tx_type != DCT_DCT)
                t.other_type = true;
            if (x.tx_size != Max_Tx_Size_Rect[b.mi_size])
                t.split = true;
        }
    return t;
}

using ToolCase = stream_case::StreamCase<>;

class KeyPictureTransformSearch : public ::testing::TestWithParam<ToolCase> {};

// Presets whose key-picture levels enable both searches (type level 2..7,
// size level 2..4): the coded picture uses what they find.
TEST_P(KeyPictureTransformSearch, CodesOtherTypesAndSplitTransforms) {
    const Result r = stream_case::encode_and_expect_decodes(GetParam(), [](UdRyxAv1EncConfiguration &cfg) {
        all_intra(cfg);
        cfg.qp = 20;
    });
    ASSERT_FALSE(r.packets.empty());
    const ParsedKeyFrame k = parse_key_frame(r.packets[0]);
    ASSERT_TRUE(k.tile_ok);
    const CodedTools t = coded_tools(k);
    EXPECT_TRUE(t.select);
    EXPECT_TRUE(t.other_type);
    EXPECT_TRUE(t.split);
}

const ToolCase kToolCases[] = {
    {"Preset3", 64, 64, 8, 1, 3, textured},
    {"Preset8", 64, 64, 8, 1, 8, textured},
    {"Preset10At160x90Bit10", 160, 90, 10, 1, 10, textured},
    {"Preset10At160x90", 160, 90, 8, 1, 10, textured},
    {"Preset6At160x90Bit10", 160, 90, 10, 1, 6, textured},
};

INSTANTIATE_TEST_SUITE_P(MdTxControls, KeyPictureTransformSearch, ::testing::ValuesIn(kToolCases), stream_case::CaseName());

} // namespace
