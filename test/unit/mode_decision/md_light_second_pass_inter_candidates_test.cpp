/*
 * Inter candidates of the light second pass: NEWMV/NEW_NEWMV from the
 * motion-estimation candidates under the ME-count level, NEARESTMV straight
 * from the MV stack (never tested against the registry), NEARMV once per
 * vector, and the NEAREST/NEAR restriction to the first ME candidate's list.
 */
#include <stdint.h>

#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "prediction/inter_prediction.h"
#include "mode_decision/md_inter_candidates.h"
#include "mode_decision/md_light_second_pass.h"
#include "support/md_test_helpers.h"
#include "prediction/mvref.h"

namespace {

Mv mv(int16_t x, int16_t y) {
    Mv v;
    v.x = x;
    v.y = y;
    return v;
}

// The motion-estimation records give only a list and an index; the vector is read from
// ctx.inter.clamped_mv, four slots per list, so list 1, index 2 is slot 4 + 2 = 6. Slot k holds (8
// * (k + 1), -4 * k), which makes a candidate's vector show which slot it came from.
struct LightPd1Inter : md_test::MdPicture, md_test::MeBlockRecord {
    std::vector<ModeDecisionCandidate> cands = std::vector<ModeDecisionCandidate>(16);
    LightPd1Inter() {
        attach(ppcs.get());
        ctx.candidates   = cands.data();
        geom.square_size = geom.width = geom.height = 32;
        geom.block_size                             = BLOCK_32X32;
        ppcs->pd_signals.max_md_cand_count          = 16;
        ppcs->slice_type                            = 0;
        ppcs->frm_hdr.reference_mode                = REFERENCE_MODE_SELECT;
        ctx.inter.me_sb_addr                        = 0;
        ctx.inter.me_block_offset                   = 1;
        ctx.inter.me_cand_offset                    = 8;
        ctx.rate_est_off                            = 1; // predictors stay zero
        ctx.inter.inject.mv_diff_check              = 1;
        ctx.inter.inject.near_limit                 = 1;
        ctx.inter.inject.max_nearmv                 = 3;
        ctx.inter.inject.max_near_nearmv            = 3;
        // A distinct refined vector per (list, index).
        for (int16_t k = 0; k < 8; ++k) ctx.inter.clamped_mv[k] = mv((int16_t)(8 * (k + 1)), (int16_t)(-4 * k));
    }
    // Sets the count and the entries together in the context, the list whose vector stacks the
    // NEAREST/NEAR injection is tested on. The NEWMV test leaves it unset, because its candidates
    // take their references from the motion-estimation records.
    void reference_types(std::vector<uint8_t> types) {
        ctx.tot_ref_frame_types = (uint8_t)types.size();
        for (size_t k = 0; k < types.size(); ++k) ctx.ref_frame_type_arr[k] = types[k];
    }
};

using md_test::pair;
using md_test::single;

// The table brackets the count at which single-reference candidates are dropped and only pairs
// stay: at level 1 three candidates are all kept and five are cut, at level 2 one is kept and two
// are cut. Level 0 keeps all five.
TEST(MdLightPd1InterCandidates, NewCandidatesFollowTheMeCountLevel) {
    const uint8_t s0 = single(0, 0), s1 = single(0, 1), s2 = single(1, 0), s3 = single(1, 2), p0 = pair(0, 0);
    struct Case {
        const char             *what;
        uint8_t                 level;
        std::vector<uint8_t>    me;
        // Passed as the last argument of the injection. With 0 the pair is dropped although the
        // fixture's picture allows compound references.
        uint8_t                 compound;
        std::vector<uint32_t>   modes;
    } cases[] = {
        {"level 0: every byte", 0, {s0, s1, s2, s3, p0}, 1, {NEWMV, NEWMV, NEWMV, NEWMV, NEW_NEWMV}},
        {"level 1, five candidates: the pair only", 1, {s0, s1, s2, s3, p0}, 1, {NEW_NEWMV}},
        {"level 1, three candidates: all", 1, {s0, s2, p0}, 1, {NEWMV, NEWMV, NEW_NEWMV}},
        {"level 2, two candidates: the pair only", 2, {s1, p0}, 1, {NEW_NEWMV}},
        {"level 2, one candidate", 2, {s3}, 1, {NEWMV}},
        {"no compound: the pair is dropped", 0, {p0, s1}, 0, {NEWMV}},
    };
    // Each case needs a fresh fixture: injected vectors stay registered in the context, so the s0
    // of one case would be refused as a repeat in a later one.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LightPd1Inter f;
        f.ctx.inter.inject.new_me_count_level = c.level;
        f.me_candidates(c.me);
        uint32_t n = 0;
        inject_me_new_candidates_light_pd1(f.pcs.get(), &f.ctx, &n, c.compound);
        // A fatal check, since the loop below indexes the expected modes by n.
        ASSERT_EQ(n, c.modes.size());
        for (uint32_t k = 0; k < n; ++k) EXPECT_EQ(f.cands[k].block_mi.pred_mode, c.modes[k]) << k;
    }
    // The vectors are the block's refined ones; a pair averages its two.
    LightPd1Inter f;
    // The pair joins list 0, index 1 (LAST2_FRAME, slot 1) with list 1, index 0 (BWDREF_FRAME,
    // slot 4).
    f.me_candidates({single(1, 2), pair(1, 0)});
    uint32_t n = 0;
    inject_me_new_candidates_light_pd1(f.pcs.get(), &f.ctx, &n, 1);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(f.cands[0].block_mi.ref_frame[0], ALTREF_FRAME);
    EXPECT_EQ(f.cands[0].block_mi.mv[0].as_int, mv(8 * 7, -4 * 6).as_int); // list 1, index 2: slot 6
    EXPECT_EQ(f.cands[1].block_mi.ref_frame[0], LAST2_FRAME);
    EXPECT_EQ(f.cands[1].block_mi.ref_frame[1], BWDREF_FRAME);
    // Slot 1: 8 * 2 = 16 and -4 * 1 = -4.
    EXPECT_EQ(f.cands[1].block_mi.mv[0].as_int, mv(16, -4).as_int);
    // Slot 4: 8 * 5 = 40 and -4 * 4 = -16.
    EXPECT_EQ(f.cands[1].block_mi.mv[1].as_int, mv(40, -16).as_int);
    EXPECT_EQ(f.cands[1].block_mi.flags & (MI_FLAG_COMPOUND_IDX | MI_FLAG_COMP_GROUP_IDX), MI_FLAG_COMPOUND_IDX);
    // Registered: the same bytes again add nothing.
    inject_me_new_candidates_light_pd1(f.pcs.get(), &f.ctx, &n, 1);
    // The count is carried in from the first call, so an accepted repeat would have raised it
    // above 2.
    EXPECT_EQ(n, 2u);
}

// With LAST_FRAME, a list 0 reference, as the sole type, at most one NEARESTMV and one NEARMV can
// be expected, in that order.
TEST(MdLightPd1InterCandidates, NearestFromTheStackNearOncePerVector) {
    struct Case {
        const char           *what;
        Mv                    nearest, near;
        bool                  registered; /* the nearest vector is already in the registry */
        uint8_t               near_switch, restrict_to_me_list;
        std::vector<uint8_t>  me;
        std::vector<uint32_t> modes;
    } cases[] = {
        {"near differs", mv(8, 8), mv(24, -8), false, 1, 0, {}, {NEARESTMV, NEARMV}},
        {"near repeats nearest: once", mv(8, 8), mv(8, 8), false, 1, 0, {}, {NEARESTMV}},
        {"nearest is never tested", mv(8, 8), mv(8, 8), true, 1, 0, {}, {NEARESTMV}},
        {"near switch off", mv(8, 8), mv(24, -8), false, 0, 0, {}, {NEARESTMV}},
        {"restricted, first ME candidate on list 1", mv(8, 8), mv(24, -8), false, 1, 1, {single(1, 0)}, {}},
        {"restricted, first ME candidate on list 0", mv(8, 8), mv(24, -8), false, 1, 1, {single(0, 2)},
         {NEARESTMV, NEARMV}},
        {"restricted without ME candidates", mv(8, 8), mv(24, -8), false, 1, 1, {}, {NEARESTMV, NEARMV}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LightPd1Inter f;
        f.reference_types({LAST_FRAME});
        // Entry 0 of the stack supplies the NEARESTMV vector and entry 1 the first NEARMV vector.
        f.ctx.ref_mv_stack[LAST_FRAME][0].this_mv    = c.nearest;
        f.ctx.ref_mv_stack[LAST_FRAME][1].this_mv    = c.near;
        f.ctx.inter.inject.near_limit                = c.near_switch;
        // When set, a first motion-estimation candidate on list 1 removes both modes of
        // LAST_FRAME. With no such candidate there is no list to compare, and both modes stay.
        f.ctx.inter.inject.nearest_near_me_list_only = c.restrict_to_me_list;
        f.me_candidates(c.me);
        // Registering beforehand separates the two rules: NEARESTMV still appears although its
        // vector is known, while the equal near vector is refused.
        if (c.registered)
            register_injected_mv(&f.ctx, c.nearest, c.nearest, LAST_FRAME);
        uint32_t n = 0;
        inject_nearest_near_candidates_light_pd1(f.pcs.get(), &f.ctx, &n, 0);
        ASSERT_EQ(n, c.modes.size());
        for (uint32_t k = 0; k < n; ++k) {
            EXPECT_EQ(f.cands[k].block_mi.pred_mode, c.modes[k]) << k;
            EXPECT_EQ(f.cands[k].block_mi.ref_frame[0], LAST_FRAME);
            EXPECT_EQ(f.cands[k].block_mi.mv[0].as_int, (k ? c.near : c.nearest).as_int) << k;
            // For NEARMV, index 0 already means stack entry 1, because entry 0 belongs to
            // NEARESTMV.
            EXPECT_EQ(f.cands[k].drl_index, 0u);
        }
    }
}

} // namespace
