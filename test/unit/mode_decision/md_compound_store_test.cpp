/* The compound store of mode decision: the single predictions it hands to the
 * masked-compound search must be those of the candidate's own references, for
 * any sequence of compound candidates a block injects. */
#include <stdint.h>
#include <string>
#include <vector>
#include "gtest/gtest.h"
#include "support/log_capture.h"
#include "mode_decision/md_inter_candidates.h"
#include "mode_decision/md_inter_types.h"
#include "support/md_scene.h"
#include "prediction/warped_motion.h"

namespace {

/* The scene with a second reference picture of other content for LAST2 and
 * ALTREF (the scene's picture serves every other reference). */
struct TwoRefScene : MdScene {
    std::vector<uint8_t> other_plane;
    UdPictureBufferDesc  other{};
    ReferenceObject      other_obj{};
    ObjectWrapper        other_wrapper{};
    TwoRefScene() {
        other_plane.resize(ref_plane.size());
        for (auto &v : other_plane) v = (uint8_t)ryx_test_rand();
        other         = ref;
        other.plane_y = other_plane.data();
        other_obj.reference_picture = &other;
        other_wrapper.payload       = &other_obj;
        f.pcs.ref_pic_ptr_array[0][1] = &other_wrapper; /* LAST2 */
        f.pcs.ref_pic_ptr_array[1][2] = &other_wrapper; /* ALTREF */
        f.ctx->compound_similarity_threshold = 0;
        reset_compound_prediction_store(f.ctx);
    }
    const UdPictureBufferDesc *picture_of(int8_t frame) const {
        return frame == LAST2_FRAME || frame == ALTREF_FRAME ? &other : &ref;
    }
    /* Prepares the store for a compound candidate; checks both predictions it
     * hands out against fresh predictions of the candidate's own references. */
    void prepare_and_check(uint32_t mode, int8_t r0, int8_t r1, Mv v0, Mv v1, const std::string &what) {
        cand.block_mi.pred_mode    = mode;
        cand.block_mi.ref_frame[0] = r0;
        cand.block_mi.ref_frame[1] = r1;
        cand.block_mi.mv[0]        = v0;
        cand.block_mi.mv[1]        = v1;
        prepare_compound_prediction_store(&f.pcs, f.ctx, &cand);
        const std::vector<uint8_t> p0(f.ctx->pred0, f.ctx->pred0 + 256), p1(f.ctx->pred1, f.ctx->pred1 + 256);
        const uint32_t single_mode = mode == GLOBAL_GLOBALMV ? GLOBALMV : NEWMV;
        EXPECT_EQ(p0, single(v0, picture_of(r0), single_mode, &cand.warp_params[0])) << what << ": list 0";
        EXPECT_EQ(p1, single(v1, picture_of(r1), single_mode, &cand.warp_params[1])) << what << ": list 1";
    }
};

TEST(CompoundStoreTest, AVectorSharedByTwoReferencePairsGivesEachItsOwnPrediction) {
    init_tables();
    TwoRefScene s;
    const Mv v = md_make_mv(11, -6), w = md_make_mv(-3, 9);
    /* Same vectors, another reference in list 0, then in list 1, then both. */
    s.prepare_and_check(NEW_NEWMV, LAST_FRAME, BWDREF_FRAME, v, w, "LAST, BWDREF");
    s.prepare_and_check(NEW_NEWMV, LAST2_FRAME, BWDREF_FRAME, v, w, "LAST2, BWDREF after LAST, BWDREF");
    s.prepare_and_check(NEW_NEWMV, LAST2_FRAME, ALTREF_FRAME, v, w, "LAST2, ALTREF after LAST2, BWDREF");
    s.prepare_and_check(NEW_NEWMV, LAST_FRAME, BWDREF_FRAME, v, w, "LAST, BWDREF again");
    /* Found again, not predicted again. */
    const uint8_t *p0 = s.f.ctx->pred0;
    s.prepare_and_check(NEAREST_NEWMV, LAST_FRAME, BWDREF_FRAME, v, w, "LAST, BWDREF a third time");
    EXPECT_EQ(s.f.ctx->pred0, p0);
}

TEST(CompoundStoreTest, AGlobalCandidateDoesNotShareItsVectorWithATranslation) {
    init_tables();
    TwoRefScene s;
    WarpedMotionParams rotzoom{};
    rotzoom.wmtype   = ROTZOOM;
    rotzoom.wmmat[2] = rotzoom.wmmat[5] = (1 << 16) + 1200;
    rotzoom.wmmat[3]                    = 900;
    rotzoom.wmmat[4]                    = -900;
    ASSERT_EQ(ryx_av1_get_shear_params(&rotzoom), 1);
    s.cand.warp_params[0] = s.cand.warp_params[1] = rotzoom;
    const Mv v = md_make_mv(8, -16), w = md_make_mv(-24, 8);
    ASSERT_NE(s.single(v, &s.ref, GLOBALMV, &rotzoom), s.single(v)) << "the model must change the prediction";
    for (const uint32_t first : {GLOBAL_GLOBALMV, NEW_NEWMV}) {
        reset_compound_prediction_store(s.f.ctx);
        const uint32_t second = first == GLOBAL_GLOBALMV ? NEW_NEWMV : GLOBAL_GLOBALMV;
        s.prepare_and_check(first, LAST_FRAME, BWDREF_FRAME, v, w, "first");
        s.prepare_and_check(second, LAST_FRAME, BWDREF_FRAME, v, w, "second");
    }
}

/* The compound candidates of one block, in injection order: NEAREST/NEAR of
 * three pairs, NEW, mixed NEW/NEAR, global, the 3x3 steps around the NEW
 * vectors and a predictive-search vector; pairs share vectors on purpose. */
TEST(CompoundStoreTest, ABlocksInjectionSequenceNeverOverflowsNorMixesPredictions) {
    init_tables();
    TwoRefScene s;
    struct Step {
        uint32_t mode;
        int8_t   r0, r1;
        Mv       v0, v1;
    };
    std::vector<Step> steps;
    const int8_t pairs[3][2] = {{LAST_FRAME, BWDREF_FRAME}, {LAST2_FRAME, BWDREF_FRAME}, {LAST_FRAME, ALTREF_FRAME}};
    const Mv nearest = md_make_mv(4, -4), near1 = md_make_mv(12, 0), near2 = md_make_mv(-8, 20);
    const Mv me0 = md_make_mv(17, -5), me1 = md_make_mv(-9, 3);
    for (const auto &p : pairs) {
        steps.push_back({NEAREST_NEARESTMV, p[0], p[1], nearest, near1});
        steps.push_back({NEAR_NEARMV, p[0], p[1], near1, near2});
        steps.push_back({NEAR_NEARMV, p[0], p[1], near2, nearest});
    }
    for (const auto &p : pairs) steps.push_back({NEW_NEWMV, p[0], p[1], me0, me1});
    for (const auto &p : pairs) {
        steps.push_back({NEAREST_NEWMV, p[0], p[1], nearest, me1});
        steps.push_back({NEW_NEARMV, p[0], p[1], me0, near2});
    }
    for (const auto &p : pairs) steps.push_back({GLOBAL_GLOBALMV, p[0], p[1], md_make_mv(0, 0), md_make_mv(0, 0)});
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            steps.push_back({NEW_NEWMV, LAST_FRAME, BWDREF_FRAME, md_make_mv(me0.x + 8 * dx, me0.y + 8 * dy), me1});
            steps.push_back({NEW_NEWMV, LAST_FRAME, BWDREF_FRAME, me0, md_make_mv(me1.x + 8 * dx, me1.y + 8 * dy)});
        }
    steps.push_back({NEW_NEWMV, LAST2_FRAME, BWDREF_FRAME, md_make_mv(me0.x + 2, me0.y - 2), me1});
    LogCapture log(RYX_LOG_ERROR);
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step &st = steps[i];
        if (st.mode == NEAREST_NEARESTMV)
            reset_compound_prediction_store(s.f.ctx); /* where each NEAREST/NEAR pair starts */
        s.prepare_and_check(st.mode, st.r0, st.r1, st.v0, st.v1, "step " + std::to_string(i));
        EXPECT_LE(s.f.ctx->compound_store[0].count, COMPOUND_STORE_ENTRIES);
        EXPECT_LE(s.f.ctx->compound_store[1].count, COMPOUND_STORE_ENTRIES);
    }
    EXPECT_EQ(log.text().find("compound store full"), std::string::npos) << log.text();
}

} // namespace

namespace {

/* Predictions of the previous block must not survive into the next one: its
 * compound candidates start from an empty store even when no NEAREST/NEAR
 * pair runs (injection switched off here). */
TEST(CompoundStoreTest, EmptyWhereABlocksInterCandidatesStart) {
    init_tables();
    TwoRefScene s;
    s.prepare_and_check(NEW_NEWMV, LAST_FRAME, BWDREF_FRAME, md_make_mv(5, 7), md_make_mv(-2, 1), "previous block");
    ASSERT_EQ(s.f.ctx->compound_store[0].count, 1);
    s.f.ctx->inter.inject = MdInjectControls{};
    uint32_t count        = 0;
    inject_inter_candidates(&s.f.pcs, s.f.ctx, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(s.f.ctx->compound_store[0].count, 0);
    EXPECT_EQ(s.f.ctx->compound_store[1].count, 0);
}

} // namespace
