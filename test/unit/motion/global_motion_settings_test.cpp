/*
 * The global-motion search settings of a picture come from its preset level
 * when picture decision sets the picture up, so the temporal filter's
 * pre-processor (which runs before motion estimation) sees them; a pooled
 * picture starts without what its previous use left (the pre-processor's run
 * and finding, the found flags).
 */
#include <string.h>

#include "gtest/gtest.h"
#include "motion/global_motion.h"
#include "presets/enc_mode_config.h"
#include "support/picture_set_fixture.h"

namespace {

TEST(GlobalMotionSettings, ComeFromTheLevelAtPictureDecisionAndClearThePreviousUse) {
    PictureSet f;
    // Level 2 below preset 0; level 4 at presets 0..4, resolution-dependent
    // down-sampling (class 2 or less: quarter when still, 5 and up: quarter).
    const struct {
        int8_t  preset;
        bool    intra;
        uint8_t res;
        uint8_t enabled, skip_list1, last_model, one_ref, moving, steps, checker, window, weak, pre, downsample;
    } cases[] = {
        {-1, false, 3, 1, 1, ROTZOOM, 0, 0, 2, 0, 7, 0, 0, GM_DOWNSAMPLE_SIXTEENTH_IF_STILL},
        {0, false, 0, 1, 1, ROTZOOM, 1, 1, 2, 1, 7, 1, 1, GM_DOWNSAMPLE_QUARTER_IF_STILL},
        {4, false, 3, 1, 1, ROTZOOM, 1, 1, 2, 1, 7, 1, 1, GM_DOWNSAMPLE_SIXTEENTH},
        {4, false, 5, 1, 1, ROTZOOM, 1, 1, 2, 1, 7, 1, 1, GM_DOWNSAMPLE_QUARTER},
        {4, true, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {5, false, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {8, false, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "preset " << (int)c.preset << " intra " << c.intra << " class "
                                        << (int)c.res);
        f.picture(c.preset, 1, c.intra);
        f.ppcs->input_resolution = c.res;
        // What an earlier picture of the same pool object left behind.
        GmPictureState &gm = f.ppcs->gm;
        memset(&gm, 0x5A, sizeof(gm));
        gm.gm_ctrls.pre_processor_switch = 1;
        gm.gm_pre_found                  = 1;
        set_picture_decision_signals(f.scs.get(), f.ppcs.get());
        const GmEstimationControls &g = gm.gm_ctrls;
        EXPECT_EQ(g.enabled, c.enabled);
        EXPECT_EQ(g.skip_list1_after_identity, c.skip_list1);
        EXPECT_EQ(g.first_model, c.enabled ? TRANSLATION : 0);
        EXPECT_EQ(g.last_model, c.last_model);
        EXPECT_EQ(g.one_ref_above_base, c.one_ref);
        EXPECT_EQ(g.require_moving_sbs, c.moving);
        EXPECT_EQ(g.refine_steps, c.steps);
        EXPECT_EQ(g.checker_error, c.checker);
        EXPECT_EQ(g.match_window, c.window);
        EXPECT_EQ(g.skip_weak_refinement, c.weak);
        EXPECT_EQ(g.use_pre_processor, c.pre);
        EXPECT_EQ(g.downsample_mode, c.downsample);
        EXPECT_EQ(g.pre_processor_switch, 0) << "the pre-processor has not run on this picture yet";
        EXPECT_EQ(gm.gm_pre_found, 0);
        EXPECT_EQ(gm.gm_any, 0);
        for (const auto &l : gm.gm_found)
            for (uint8_t v : l) EXPECT_EQ(v, 0);
    }
}

} // namespace
