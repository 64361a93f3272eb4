/*
 * Candidates of the light first pass: the DC candidate, the motion-search
 * vectors as they are (at most three candidates), no bi-directional ones at
 * level 5, and the DC fallback when nothing else is injected.
 */
#include <stdint.h>

#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "prediction/inter_prediction.h"
#include "prediction/intra_prediction.h"
#include "support/log_capture.h"
#include "mode_decision/md_light_first_pass.h"
#include "support/md_test_helpers.h"
#include "prediction/mvref.h"

namespace {

struct LightCandidates : md_test::MdPicture, md_test::MeBlockRecord {
    std::vector<ModeDecisionCandidate> cands = std::vector<ModeDecisionCandidate>(8);
    std::vector<Mv>                    mvs   = std::vector<Mv>(21 * 7);
    LightCandidates() {
        attach(ppcs.get());
        ctx.candidates            = cands.data();
        geom.square_size = geom.width = geom.height = 32;
        geom.block_size                             = BLOCK_32X32;
        geom.shape                                  = GEOM_SHAPE_NONE;
        geom.block_index = 1; // the first 32x32: motion-search block 1
        ppcs->pd_signals.max_md_cand_count          = 8;
        ppcs->slice_type                            = 0;
        ppcs->frm_hdr.reference_mode                = REFERENCE_MODE_SELECT;
        me.mvs_per_block                            = 7;
        me.list1_mv_offset                          = 4;
        res.me_mv_array                             = mvs.data();
        res.block_count                             = 21;
        res.max_me_candidates                       = 8;
        for (size_t i = 0; i < mvs.size(); ++i) mvs[i].x = (int16_t)(i + 1), mvs[i].y = (int16_t)-(int16_t)i;
    }
    uint32_t generate() {
        uint32_t n = 0;
        generate_md_candidates_light_pd0(&ctx, &n, pcs.get());
        return n;
    }
};

using md_test::pair;
using md_test::single;

TEST(MdLightPd0Candidates, AtMostThreeWithTheDcCandidateFirst) {
    struct Case {
        bool    intra;
        int8_t  level;
        uint32_t want_count;
        std::vector<uint32_t> modes;
    } cases[] = {
        {true, 2, 3, {DC_PRED, NEWMV, NEW_NEWMV}},
        {false, 2, 3, {NEWMV, NEW_NEWMV, NEWMV}},
        {false, 5, 3, {NEWMV, NEWMV, NEWMV}}, // no bi-directional candidate at level 5
    };
    for (const Case &c : cases) {
        LightCandidates f;
        f.ctx.ctrls.intra.enabled = c.intra;
        f.ctx.light_pd0_level     = c.level;
        f.me_candidates({single(0, 1), pair(0, 2), single(1, 0), single(0, 0), single(1, 2), single(0, 3)});
        ASSERT_EQ(f.generate(), c.want_count);
        for (uint32_t i = 0; i < c.want_count; ++i) {
            SCOPED_TRACE(i);
            const BlockModeInfo &mi = f.cands[i].block_mi;
            EXPECT_EQ(mi.pred_mode, c.modes[i]);
            if (mi.pred_mode >= NEARESTMV)
                for (int m = 0; m < (mi.pred_mode == NEW_NEWMV ? 2 : 1); ++m) {
                    EXPECT_EQ(mi.mv[m].x % 8, 0); // whole-pel vectors in eighth pels
                    EXPECT_EQ(mi.mv[m].y % 8, 0);
                }
        }
    }
    // The vectors and references of each member, by list and index.
    LightCandidates f;
    f.ctx.light_pd0_level = 2;
    f.me_candidates({single(0, 1), pair(0, 2), single(1, 2)});
    ASSERT_EQ(f.generate(), 3u);
    const Mv *mv = f.mvs.data() + 1 * 7; // block 1
    EXPECT_EQ(f.cands[0].block_mi.ref_frame[0], LAST2_FRAME);
    EXPECT_EQ(f.cands[0].block_mi.mv[0].x, mv[1].x * 8);
    EXPECT_EQ(f.cands[1].block_mi.ref_frame[0], LAST_FRAME);
    EXPECT_EQ(f.cands[1].block_mi.ref_frame[1], ALTREF_FRAME); // list 1, index 2
    EXPECT_EQ(f.cands[1].block_mi.mv[1].y, mv[4 + 2].y * 8);
    EXPECT_EQ(f.cands[1].block_mi.compound_type, 0u); // averaged: compound_idx 1, comp_group_idx 0
    EXPECT_EQ(f.cands[1].block_mi.flags & (MI_FLAG_COMPOUND_IDX | MI_FLAG_COMP_GROUP_IDX), MI_FLAG_COMPOUND_IDX);
    EXPECT_EQ(f.cands[2].block_mi.ref_frame[0], ALTREF_FRAME);
    EXPECT_EQ(f.cands[2].block_mi.ref_frame[1], NONE_FRAME);
}

TEST(MdLightPd0Candidates, CompoundNeedsReferenceSelectAndBlocksWiderThanFour) {
    for (int kind = 0; kind < 2; ++kind) {
        LightCandidates f;
        f.ctx.light_pd0_level = 2;
        if (kind == 0)
            f.ppcs->frm_hdr.reference_mode = SINGLE_REFERENCE;
        else
            f.geom.width = 4, f.geom.block_size = BLOCK_4X16;
        f.me_candidates({pair(0, 0), single(0, 0)});
        ASSERT_EQ(f.generate(), 1u) << kind;
        EXPECT_EQ(f.cands[0].block_mi.pred_mode, (uint32_t)NEWMV);
    }
}

/* The reference filter keeps the candidates of the picture's reference
 * types, whatever list the context's last regular block left: a thread's
 * first superblock of a picture is decided as its later ones. */
TEST(MdLightPd0Candidates, ReferenceFilterKeepsThePicturesReferenceTypes) {
    using Pair = std::vector<int8_t>;
    const Pair last{LAST_FRAME, NONE_FRAME}, bwd{BWDREF_FRAME, NONE_FRAME}, both{LAST_FRAME, BWDREF_FRAME};
    struct Case {
        std::vector<Pair> picture, stale; // the picture's reference types; those the context holds
        std::vector<Pair> want; // kept candidates' references, in order
    } cases[] = {
        {{last, bwd, both}, {last}, {last, both, bwd}}, // a list-0-only picture coded before
        {{last}, {last, bwd, both}, {last}}, // a picture with both lists coded before
        {{last, both}, {}, {last, both}}, // a context that coded no inter block yet
    };
    auto fill = [](uint8_t *arr, uint8_t *n, const std::vector<Pair> &types) {
        *n = (uint8_t)types.size();
        for (size_t i = 0; i < types.size(); ++i) arr[i] = (uint8_t)ref_frame_type_from_pair(types[i].data());
    };
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        SCOPED_TRACE(k);
        const Case     &c = cases[k];
        LightCandidates f;
        f.ctx.light_pd0_level                = 2;
        f.ppcs->pd_signals.ref_pruning_flag = 1;
        fill(f.ppcs->ref_frame_type_arr, &f.ppcs->tot_ref_frame_types, c.picture);
        fill(f.ctx.ref_frame_type_arr, &f.ctx.tot_ref_frame_types, c.stale);
        f.me_candidates({single(0, 0), pair(0, 0), single(1, 0)});
        ASSERT_EQ(f.generate(), c.want.size());
        for (size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_EQ(f.cands[i].block_mi.ref_frame[0], c.want[i][0]) << i;
            EXPECT_EQ(f.cands[i].block_mi.ref_frame[1], c.want[i][1]) << i;
        }
    }
}

TEST(MdLightPd0Candidates, DcFallbackWhenNothingIsInjected) {
    struct Case {
        bool    intra_picture, intra_on;
        uint8_t square;
    } cases[] = {{true, false, 32}, {false, false, 32}, {true, true, 128}};
    for (const Case &c : cases) {
        LightCandidates f;
        f.ppcs->slice_type        = c.intra_picture;
        f.ctx.ctrls.intra.enabled = c.intra_on;
        f.geom.square_size        = c.square;
        f.cands[0].block_mi.pred_mode = NEWMV; // what a previous block left
        ASSERT_EQ(f.generate(), 1u);
        EXPECT_EQ(f.cands[0].block_mi.pred_mode, (uint32_t)DC_PRED);
        EXPECT_EQ(f.cands[0].block_mi.ref_frame[0], INTRA_FRAME);
    }
    // A candidate limit below 2 keeps no DC candidate (and says so); the fallback still applies.
    LightCandidates f;
    f.ppcs->slice_type                 = 1;
    f.ctx.ctrls.intra.enabled          = 1;
    f.ppcs->pd_signals.max_md_cand_count = 1;
    LogCapture log(RYX_LOG_ERROR);
    uint32_t   n = 5;
    inject_dc_candidate_light_pd0(f.pcs.get(), &f.ctx, &n);
    EXPECT_EQ(n, 0u);
    EXPECT_NE(log.text().find("Mode decision candidate count exceeded"), std::string::npos);
}

} // namespace
