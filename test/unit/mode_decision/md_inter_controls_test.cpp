/*
 * The inter controls that inter mode decision reads (ctx->inter) follow the
 * picture's levels through the pass set-up: each case moves one level and
 * checks the controls the injectors and searches read. Expected values are
 * the level tables' own entries.
 */
#include <memory>

#include "gtest/gtest.h"
#include "presets/md_inter_signals.h"
#include "mode_decision/md_context.h"
#include "presets/md_signals.h"
#include "support/md_motion_stats_fixture.h"
#include "support/picture_set_fixture.h"

namespace {

constexpr uint32_t kOnes = 0xFFFFFFFFu;
constexpr int32_t  kMax  = 0x7fffffff;

/* An inter picture of two references per list with one superblock of statistics. */
struct InterControlPictures : PictureSet {
    std::unique_ptr<ModeDecisionContext> ctx{new ModeDecisionContext()};
    OneSuperblockStatistics              stats;
    InterControlPictures(int8_t preset = 6) {
        scs->static_config.qp                      = 45;
        scs->seq_header.enable_interintra_compound = 1;
        ppcs->picture_qp                           = 45;
        ppcs->ref_list0_count = ppcs->ref_list1_count = 2;
        ctx->sb_size                                  = 64;
        stats.attach(ppcs.get());
        picture(preset, 1);
        set_picture_md_signals(scs.get(), pcs.get());
    }
    const MdInterContext &pass(uint32_t pd_pass) {
        ctx->pd_pass = pd_pass;
        set_md_pass_signals(scs.get(), pcs.get(), ctx.get());
        return ctx->inter;
    }
};

TEST(MdInterControlsTest, CompoundLevelReachesTheCompoundControls) {
    struct Case {
        uint8_t  level;
        uint8_t  type_count;
        uint16_t mv_limit;
        uint8_t  sources[COMP_SRC_COUNT]; /* ME NEW, PME, NEAREST, NEAR, mixed, bi 3x3, global */
        uint8_t  restricted;
    } cases[] = {{0, 1, 0, {0, 0, 0, 0, 0, 0, 0}, 0},
                 {3, 4, 0, {1, 0, 1, 1, 0, 0, 1}, 1},
                 {4, 4, 32, {1, 0, 1, 1, 0, 0, 1}, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE((int)c.level);
        InterControlPictures f;
        f.pcs->md_signals.compound_level = c.level;
        const MdInterContext &in         = f.pass(1);
        EXPECT_EQ(in.compound.type_count, c.type_count);
        EXPECT_EQ(in.compound.mv_limit, c.mv_limit);
        EXPECT_EQ(in.compound.neighbour_restriction, c.restricted);
        EXPECT_EQ(in.compound.skip_dist_for_index0, c.restricted);
        for (uint32_t s = 0; s < COMP_SRC_COUNT; ++s) EXPECT_EQ(in.inject.comp_types[s], c.sources[s]) << s;
    }
}

// The compound masked-search similarity is the per-sample SAD under which the
// compound prediction store reports two alike predictions (no masked search).
TEST(MdInterControlsTest, CompoundLevelGivesTheSimilarityThreshold) {
    const uint32_t want[4] = {0, 1, 1, 4}; // levels 1 to 4
    for (uint8_t level = 1; level <= 4; ++level) {
        InterControlPictures f;
        f.pcs->md_signals.compound_level = level;
        f.pass(1);
        EXPECT_EQ(f.ctx->compound_similarity_threshold, want[level - 1]) << (int)level;
    }
}

TEST(MdInterControlsTest, RefinementLevelsReachTheInjectors) {
    struct Case {
        uint8_t level_a, level_c, cand_level;
        uint8_t unipred, bipred, all8, one_side, ratio;
        uint8_t max_near, max_near_near;
        uint16_t dup_distance, dup_magnitude;
        uint8_t  mixed_level;
    } cases[] = {
        {1, 1, 0, 1, 1, 1, 0, 255, 3, 3, 0, 0, 0},
        {2, 2, 2, 2, 1, 0, 0, 255, 3, 3, 0, 0, 0},
        {0, 3, 3, 0, 1, 0, 1, 255, 1, 3, 0, 0, 1},
        {0, 4, 4, 0, 1, 0, 1, 20, 1, 1, 8, 64, 1},
        {0, 0, 6, 0, 0, 0, 1, 20, 0, 1, 8, 64, 1}, // level-0 rows leave the flags as they were
    };
    InterControlPictures f;
    for (const Case &c : cases) {
        SCOPED_TRACE((int)c.level_c);
        f.pcs->md_signals.inter_level_a    = c.level_a;
        f.pcs->md_signals.inter_level_c    = c.level_c;
        f.pcs->md_signals.inter_cand_level = c.cand_level;
        const MdInjectControls &ic         = f.pass(1).inject;
        EXPECT_EQ(ic.unipred_3x3, c.unipred);
        EXPECT_EQ(ic.bipred_3x3, c.bipred);
        EXPECT_EQ(ic.bipred_3x3_all8, c.all8);
        EXPECT_EQ(ic.bipred_3x3_one_side, c.one_side);
        EXPECT_EQ(ic.bipred_3x3_ratio, c.ratio);
        EXPECT_EQ(ic.max_nearmv, c.max_near);
        EXPECT_EQ(ic.max_near_nearmv, c.max_near_near);
        EXPECT_EQ(ic.dup_distance, c.dup_distance);
        EXPECT_EQ(ic.dup_magnitude, c.dup_magnitude);
        EXPECT_EQ(ic.mixed_level, c.mixed_level);
        EXPECT_EQ(ic.near_limit, 1);
        EXPECT_EQ(ic.me_new, 1);
        EXPECT_EQ(ic.nearest_near, 1);
        EXPECT_EQ(ic.mv_diff_check, 1);
    }
}

// The MVP-skip enable comes from the candidate level's c3, which only pictures
// with exactly one reference per list and reference pruning keep.
TEST(MdInterControlsTest, MvpSkipEnableFollowsTheCandidateLevel) {
    struct Case {
        uint8_t cand_level, list0, list1, pruning, enable;
    } cases[] = {
        {6, 1, 1, 1, 1}, {5, 1, 1, 1, 1}, {4, 1, 1, 1, 0}, {6, 2, 1, 1, 0}, {6, 1, 0, 1, 0}, {6, 1, 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << (int)c.cand_level << " " << (int)c.list0 << (int)c.list1 << " "
                                          << (int)c.pruning);
        InterControlPictures f;
        f.ppcs->ref_list0_count              = c.list0;
        f.ppcs->ref_list1_count              = c.list1;
        f.ppcs->pd_signals.ref_pruning_flag  = c.pruning;
        f.pcs->md_signals.inter_cand_level   = c.cand_level;
        EXPECT_EQ(f.pass(1).inject.mvp_skip_enable, c.enable);
        EXPECT_EQ(f.pass(0).inject.mvp_skip_enable, 0); // the first pass takes level 0
    }
}

// The predictive search: distortion type first, then the sign threshold
// (0x80000000 off), the window, the two distance/percentage pairs and the
// SAD-loop and quantizer-scaling switches.
TEST(MdInterControlsTest, PredictiveSearchLevels) {
    struct Case {
        uint8_t  level, enabled;
        uint32_t dist;
        int32_t  sign;
        uint8_t  w, h;
        uint32_t d1, p1, d2, p2;
        uint8_t  sad_loop, qp_scaling;
    } cases[] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {1, 1, MD_DIST_VAR, INT32_MIN, 9, 9, (uint32_t)kMax, 0x80000000u, (uint32_t)kMax, 0x80000000u, 0, 0},
        {2, 1, MD_DIST_VAR, INT32_MIN, 9, 9, (uint32_t)kMax, 0x80000000u, (uint32_t)kMax, 0x80000000u, 0, 1},
        {3, 1, MD_DIST_VAR, INT32_MIN, 9, 7, (uint32_t)kMax, 16, 50, 0x80000000u, 0, 1},
        {4, 1, MD_DIST_SAD, INT32_MIN, 7, 5, 25, 16, 50, 32, 1, 1},
        {5, 1, MD_DIST_SAD, 64, 7, 5, 25, 16, 50, 32, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((int)c.level);
        InterControlPictures f;
        f.pcs->md_signals.md_search_level_c = c.level;
        const MdInterContext &in            = f.pass(1);
        EXPECT_EQ(in.pme_enable, c.enabled);
        EXPECT_EQ(in.inject.pme, c.enabled);
        if (!c.enabled)
            continue;
        EXPECT_EQ(in.pme.dist_type, c.dist);
        EXPECT_EQ(in.pme.sign_threshold, c.sign);
        EXPECT_EQ(in.pme.width, c.w);
        EXPECT_EQ(in.pme.height, c.h);
        EXPECT_EQ(in.pme.d1, c.d1);
        EXPECT_EQ(in.pme.p1, c.p1);
        EXPECT_EQ(in.pme.d2, c.d2);
        EXPECT_EQ(in.pme.p2, c.p2);
        EXPECT_EQ(in.pme.sad_loop, c.sad_loop);
        EXPECT_EQ(in.pme.qp_scaling, c.qp_scaling);
    }
    // The first pass never searches.
    InterControlPictures f;
    f.pcs->md_signals.md_search_level_c = 4;
    EXPECT_EQ(f.pass(0).pme_enable, 0);
}

// Sub-pel settings by preset: the pass set-up picks the level, the inter
// controls carry it to the search (regular set) and to the predictive search.
TEST(MdInterControlsTest, SubpelLevelsByPreset) {
    struct Case {
        int8_t   preset;
        uint32_t pd_pass;
        uint8_t  forced_stop, pruned, early_out, mvp_level;
        int32_t  bias;
        uint8_t  pme_subpel, pme_pruned;
        int32_t  pme_bias;
    } cases[] = {
        {1, 1, 3, 0, 0, 0, 0, 1, 0, 0}, // sub-pel level 1, refinement level 1
        {5, 1, 2, 1, 4, 18, 104, 1, 1, 104}, // level 4, refinement 2
        {9, 1, 2, 1, 4, 18, 110, 1, 1, 104}, // level 5
        {9, 0, 2, 1, 4, 18, 104, 0, 0, 0}, // the first pass: level 4, no refinement
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "preset " << (int)c.preset << " pass " << c.pd_pass);
        InterControlPictures           f(c.preset);
        const MdInterContext    &in = f.pass(c.pd_pass);
        const MdSubpelControls  &s  = in.subpel;
        EXPECT_EQ(s.enabled, 1);
        EXPECT_EQ(s.forced_stop, c.forced_stop);
        EXPECT_EQ(s.search_type, 0);
        EXPECT_EQ(s.pruned, c.pruned);
        EXPECT_EQ(s.iterations, 2);
        EXPECT_EQ(s.stop_percent, kMax);
        EXPECT_EQ(s.early_out_bsize, c.early_out);
        EXPECT_EQ(s.mvp_distortion_level, c.mvp_level);
        EXPECT_EQ(s.fullpel_bias_percent, c.bias);
        EXPECT_EQ(in.pme.subpel.enabled, c.pme_subpel);
        if (c.pme_subpel) {
            EXPECT_EQ(in.pme.subpel.forced_stop, 3);
            EXPECT_EQ(in.pme.subpel.pruned, c.pme_pruned);
            EXPECT_EQ(in.pme.subpel.iterations, 2);
            EXPECT_EQ(in.pme.subpel.fullpel_bias_percent, c.pme_bias);
        }
    }
}

TEST(MdInterControlsTest, MotionModeAndPruningLevels) {
    InterControlPictures f;
    f.pcs->md_signals.obmc_level       = 5;
    f.pcs->md_signals.warped_level     = 2;
    f.pcs->md_signals.ref_pruning_level = 4;
    f.pcs->md_signals.inter_intra_level = 2;
    const MdInterContext &in            = f.pass(1);
    EXPECT_EQ(in.motion.obmc_level, 1);
    EXPECT_EQ(in.motion.obmc_max_side, 32);
    EXPECT_EQ(in.motion.obmc_refine_max_side, 32);
    EXPECT_EQ(in.motion.obmc_refine_level, 4);
    EXPECT_EQ(in.motion.obmc_injection_off, 1);
    EXPECT_EQ(f.ctx->obmc_refine_iterations, 8);
    EXPECT_EQ(f.ctx->obmc_refine_8_neighbours, 0);
    EXPECT_EQ(f.ctx->obmc_max_size, 32);
    EXPECT_EQ(in.motion.warp, 1);
    EXPECT_EQ(in.motion.warp_refine_iterations, 8);
    EXPECT_EQ(in.motion.warp_refine_8_neighbours, 0);
    EXPECT_EQ(in.motion.warp_refine_level, 1);
    EXPECT_EQ(in.inject.nearest_near_warp, 1);
    EXPECT_EQ(in.compound.interintra_level, 1);
    EXPECT_EQ(in.compound.wedge_interintra_level[0], 0);
    EXPECT_EQ(in.compound.interintra_model, 2);
    const RefPruningTable &t = in.pruning;
    EXPECT_EQ(t.enabled, 1);
    for (uint32_t k : {0u, 1u, 2u, 3u, 4u, 5u, 9u}) EXPECT_EQ(t.threshold[k], 30u) << k;
    EXPECT_EQ(t.threshold[6], kOnes);
    EXPECT_EQ(t.threshold[8], kOnes);
    EXPECT_EQ(t.far_penalty, 20);
    EXPECT_EQ(t.near_factor, 1);
    for (uint32_t k = 0; k < INJ_KINDS; ++k) EXPECT_EQ(t.index0[k], 1) << k;
    // OBMC levels 7 and 8 keep OBMC out of mode decision; the first pass has
    // neither OBMC, warped motion, inter-intra nor pruning.
    f.pcs->md_signals.obmc_level = 7;
    EXPECT_EQ(f.pass(1).motion.obmc_level, 0);
    EXPECT_EQ(f.ctx->obmc_max_size, 0);
    f.pcs->md_signals.obmc_level = 5;
    const MdInterContext &pd0    = f.pass(0);
    EXPECT_EQ(pd0.motion.obmc_level, 0);
    EXPECT_EQ(pd0.motion.warp, 0);
    EXPECT_EQ(pd0.compound.interintra_level, 0);
    EXPECT_EQ(pd0.pruning.enabled, 0);
    EXPECT_EQ(pd0.inject.mixed, 0);
    EXPECT_EQ(pd0.inject.global, 0);
}

// The non-square refinement follows search controls B; the square one stays off.
TEST(MdInterControlsTest, NonSquareRefinement) {
    InterControlPictures f;
    const MdInterContext &in = f.pass(1);
    EXPECT_EQ(in.refine.square, 0);
    EXPECT_EQ(in.refine.nsq, 1);
    EXPECT_EQ(in.refine.nsq_dist_type, (uint32_t)MD_DIST_VAR);
    EXPECT_EQ(in.refine.nsq_width, 16);
    EXPECT_EQ(in.refine.nsq_height, 8);
    EXPECT_EQ(in.refine.nsq_sad_loop, 1);
    EXPECT_EQ(f.pass(0).refine.nsq, 0);
}

// The light second pass rewrites the sub-pel controls it sets (level 0 when
// both first references saw little motion) and keeps the rest of the pass.
TEST(MdInterControlsTest, LightSecondPassSubpel) {
    InterControlPictures f(8);
    f.ppcs->input_resolution = 1;
    f.pass(1);
    f.ctx->ctrls.lpd1.mode = 0;
    set_light_pd1_signals(f.pcs.get(), f.ctx.get());
    const MdSubpelControls &s = f.ctx->inter.subpel;
    EXPECT_EQ(s.enabled, 1); // level 6
    EXPECT_EQ(s.search_type, 1);
    EXPECT_EQ(s.iterations, 1);
    EXPECT_EQ(s.prune_level, 3);
    EXPECT_EQ(s.mv_cost_level, 3);
    EXPECT_EQ(s.early_out_bsize, 4);
    EXPECT_EQ(s.mvp_distortion_level, 12);
    EXPECT_EQ(s.fullpel_bias_percent, 110);
}

} // namespace

namespace {

// Mode decision works with the interpolation filter the frame header codes:
// switchable there makes the passes search the filter per block.
TEST(MdInterControlsTest, PictureFilterFollowsTheFrameHeader) {
    for (const uint8_t filter : {(uint8_t)SWITCHABLE_FILTER, (uint8_t)2, (uint8_t)0}) {
        InterControlPictures f;
        f.ppcs->interp_filter                 = 1;
        f.ppcs->frm_hdr.interpolation_filter = filter;
        set_picture_md_signals(f.scs.get(), f.pcs.get());
        EXPECT_EQ(f.ppcs->interp_filter, filter);
    }
}

} // namespace
