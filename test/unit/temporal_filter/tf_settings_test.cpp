/* What the temporal filter of a real encode is told: picture decision picks
 * the sequence's control set for the picture and the picture's filter
 * settings follow from it, so a base-layer or held-back key picture of a
 * filtering preset is filtered with that set's window, sub-pel rings, search
 * switches and thresholds, and a picture without a set is not filtered. The
 * expected settings are the control tables of the filtering modes. */
#include <stdint.h>
#include <string.h>

#include <memory>

#include "presets/enc_mode_config.h"
#include "gtest/gtest.h"
#include "motion/me_context.h"
#include "picture/pcs.h"
#include "lookahead/picture_decision_tf.h"
#include "picture/sequence_control_set.h"
#include "temporal_filter/temporal_filter.h"
#include "temporal_filter/temporal_filter_types.h"
#include "temporal_filter/tf_ref_controls.h"

namespace {

enum Role { BASE, LAYER1, TOP };

TEST(TemporalFilterSettings, FollowThePicturesControlSet) {
    struct Case {
        const char       *name;
        uint8_t           mode;
        Role              role;
        TfPictureSettings want;
    } cases[] = {
        // on, chroma, zero-motion, past, future, noise rule, reuse, max past, max future, level,
        // half, quarter, eighth, 8-bit search, bilinear, row shift, sub-block threshold, 8x8,
        // HME exit, exit threshold, sub-pel exit, step, window scaling
        {"mode 1, base", 1, BASE, {1, 1, 0, 1, 1, 1, 0, 7, 7, 1, 1, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0}},
        {"mode 5, base", 5, BASE, {1, 1, 0, 1, 1, 3, 0, 7, 7, 2, 2, 1, 0, 0, 1, 0, 20480, 0, 0, 0, 1, 1, 1}},
        {"mode 5, layer 1", 5, LAYER1, {1, 1, 0, 1, 1, 2, 0, 1, 1, 2, 2, 1, 0, 0, 1, 0, 20480, 0, 0, 0, 1, 1, 1}},
        {"mode 9, base", 9, BASE,
         {1, 0, 0, 1, 1, 4, 1, 7, 7, 3, 2, 1, 0, 1, 1, 1, ~0ull, 0, 256, 35, 4, 1, 1}},
        {"mode 9, top layer", 9, TOP, {}},
        {"mode 0, base", 0, BASE, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<SequenceControlSet>      scs(new SequenceControlSet());
        std::unique_ptr<PictureParentControlSet> p(new PictureParentControlSet());
        memset(scs.get(), 0, sizeof(*scs));
        memset(p.get(), 0, sizeof(*p));
        scs->static_config.pred_structure = 2; // random access
        set_tf_controls(&scs->tf_controls[0], &scs->tf_controls[1], &scs->tf_controls[2], c.mode, 4);
        p->scs                  = scs.get();
        p->hierarchical_levels  = 4;
        p->temporal_layer_index = c.role == BASE ? 0 : c.role == LAYER1 ? 1 : 4;
        p->is_top_layer         = c.role == TOP;
        p->tf_ctrls.tf_enabled  = 1; // left over from the object's last picture
        p->tf_level             = 9;
        set_tf_parameters(nullptr, p.get());
        const TfPictureSettings &g = p->tf_ctrls, &w = c.want;
        EXPECT_EQ(g.tf_enabled, w.tf_enabled);
        EXPECT_EQ(g.tf_chroma_level, w.tf_chroma_level);
        EXPECT_EQ(g.tf_block_error_only, w.tf_block_error_only);
        EXPECT_EQ(g.tf_base_past, w.tf_base_past);
        EXPECT_EQ(g.tf_base_future, w.tf_base_future);
        EXPECT_EQ(g.tf_noise_adaptive_window, w.tf_noise_adaptive_window);
        EXPECT_EQ(g.tf_reuse_noise, w.tf_reuse_noise);
        EXPECT_EQ(g.tf_max_past, w.tf_max_past);
        EXPECT_EQ(g.tf_max_future, w.tf_max_future);
        EXPECT_EQ(g.tf_me_level, w.tf_me_level);
        EXPECT_EQ(g.tf_subpel_half, w.tf_subpel_half);
        EXPECT_EQ(g.tf_subpel_quarter, w.tf_subpel_quarter);
        EXPECT_EQ(g.tf_subpel_eighth, w.tf_subpel_eighth);
        EXPECT_EQ(g.tf_search_8bit, w.tf_search_8bit);
        EXPECT_EQ(g.tf_bilinear_subpel, w.tf_bilinear_subpel);
        EXPECT_EQ(g.tf_error_row_shift, w.tf_error_row_shift);
        EXPECT_EQ(g.tf_subblock_search_th, w.tf_subblock_search_th);
        EXPECT_EQ(g.tf_enable_8x8, w.tf_enable_8x8);
        EXPECT_EQ(g.tf_hme_sad_th, w.tf_hme_sad_th);
        EXPECT_EQ(g.tf_me_exit_th, w.tf_me_exit_th);
        EXPECT_EQ(g.tf_subpel_exit_factor, w.tf_subpel_exit_factor);
        EXPECT_EQ(g.tf_ref_step, w.tf_ref_step);
        EXPECT_EQ(g.tf_window_scaling, w.tf_window_scaling);
        EXPECT_EQ(p->tf_level, w.tf_me_level); // the level the filter tasks' search areas come from
    }
}

// The window-scaling switch of the picture's control set asks for the
// quantizer scaling of the noise-adaptive widening of its window and of the
// filter's full-pel search areas; the sequence's switch gives the ratio
// (20/63 at qp 20: 4 extra pictures become 1; areas 16 and 32 become 5,
// floored at 8, and 10).
TEST(TemporalFilterSettings, WindowScalingAsksForTheQuantizerScaling) {
    struct Case {
        uint8_t  picture, sequence;
        int32_t  extra;
        uint16_t sa_min, sa_max;
    } cases[] = {{0, 0, 4, 16, 32}, {0, 1, 4, 16, 32}, {1, 0, 4, 16, 32}, {1, 1, 1, 8, 10}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "picture " << (int)c.picture << " sequence " << (int)c.sequence);
        std::unique_ptr<SequenceControlSet>      scs(new SequenceControlSet());
        std::unique_ptr<PictureParentControlSet> p(new PictureParentControlSet());
        memset(scs.get(), 0, sizeof(*scs));
        memset(p.get(), 0, sizeof(*p));
        scs->static_config.qp      = 20;
        scs->qp_threshold_scaling[0] = c.sequence;
        TfControls t{};
        t.enabled           = 1;
        t.noise_adjust_pics = 1;
        t.md_tf_level       = 1;
        t.refine_levels[2]  = 1;
        t.refine_levels[3]  = c.picture;
        p->scs              = scs.get();
        p->intra_flag       = 1;
        p->tf_params        = t;
        tf_set_picture_settings(p.get(), &t);
        EXPECT_EQ(tf_adaptive_count(p.get(), 30000, 20), c.extra); // intra noise 30000: 4 before scaling
        std::unique_ptr<MeContext> me(new MeContext());
        memset(me.get(), 0, sizeof(MeContext));
        set_tf_me_signals(p.get(), me.get());
        EXPECT_EQ(me->me_sa_min.width, c.sa_min);
        EXPECT_EQ(me->me_sa_max.width, c.sa_max);
    }
}

} // namespace
