/* The best quantizer of a key picture from its TPL ratio: the DC step of the
 * reference qindex scaled by three quarters of the square root of the
 * ratio, found in the AV1 DC table (8 bits). */
#include <stdint.h>

#include "gtest/gtest.h"
#include "rate_control/rc_multipass.h"
#include "support/rc_multipass_world.h"

namespace {

TEST(RcKeyQuality, CrfKeyPictureTakesThreeQuartersOfTheRatiosRoot) {
    // Three levels (key divisor 1), no adjust factor: the ratio is
    // sqrt(r0) x 0.75.
    struct Case {
        double  r0;
        int32_t a, want;
    } const cases[] = {
        // ratio 0.75: DC(200) = 389, 291.75 lies between DC(178) = 288 and DC(179) = 292.
        {1.0, 200, 178},
        // ratio 0.375: DC(200) x 0.375 = 145.875, between DC(130) = 144 and DC(131) = 146.
        {0.25, 200, 130},
        // ratio 0.75: DC(100) = 93, 69.75 between DC(74) = 69 and DC(75) = 70.
        {1.0, 100, 74},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "r0 " << c.r0 << " a " << c.a);
        MpWorld w;
        w.scs->static_config.rate_control_mode = RC_MODE_CQP_CRF;
        setup_rate_control_config(w.scs.get());
        init_rate_control(w.scs.get());
        PictureParentControlSet *p      = w.pic(0, KEY_FRAME, KF_UPDATE, 0);
        p->tpl_r0                       = c.r0;
        p->tpl_stats_valid              = 1;
        p->tpl_group_size               = 8;
        p->tpl_member_count             = 7;
        p->tpl_ctrls.tpl_adjust_factor  = 0;
        ASSERT_EQ(p->hierarchical_levels, 3);
        EXPECT_EQ(crf_tpl_qindex(p, c.a), c.want);
        EXPECT_EQ(p->bottom_index, c.want);
    }
}

} // namespace
