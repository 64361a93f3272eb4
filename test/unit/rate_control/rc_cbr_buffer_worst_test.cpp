/* The worst quantizer one-pass CBR allows an inter picture from the buffer
 * level: the recent average at the optimal level, rising linearly to the
 * worst quality as the buffer drains to an eighth of optimal, the worst
 * quality below that. */
#include <stdint.h>

#include "gtest/gtest.h"
#include "picture/encode_context.h"
#include "rate_control/rc_cbr.h"
#include "rate_control/rc_common.h"
#include "rate_control/rc_modes.h"
#include "base/ryx_object.h"
#include "support/picture_set_fixture.h"
#include "support/rc_cbr_config.h"

namespace {

struct CbrPicture : PictureSet {
    EncodeContext *ctx = (EncodeContext *)ryx_calloc(1, sizeof(EncodeContext));
    CbrPicture() {
        encode_context_ctor(ctx, nullptr);
        scs->encode_context = ctx;
        configure_cbr_sequence(scs.get(), 1000000, 30, 640, 360);
        ppcs->frame_width         = 640;
        ppcs->frame_height        = 360;
        ppcs->hierarchical_levels = 0;
        ppcs->frm_hdr.show_frame  = 1;
        setup_rate_control_config(scs.get());
        set_rate_buffer_levels(scs.get());
        init_rate_control(scs.get());
    }
    ~CbrPicture() { RYX_DELETE_OBJECT(ctx); }
};

TEST(RcCbrBufferWorst, InterpolatesFromTheAverageAtOptimalToTheWorstAtAnEighth) {
    // Optimal 160000 bits, so the critical level is 20000; average 100, worst
    // 255: W = 100 + (160000 - level) * 155 / 140000 between the two.
    struct Case {
        int64_t level;
        int32_t want;
    } const cases[] = {
        {160000, 100},
        {80000, 188},  // 100 + 12400000 / 140000
        {30000, 243},  // 3/16 of optimal: 100 + 20150000 / 140000
        {20001, 254},  // just above the critical level: 100 + 21699845 / 140000
        {20000, 255},
        {0, 255},
    };
    for (const Case &c : cases) {
        CbrPicture        w;
        RateControlState &rc = w.ctx->rc;
        ASSERT_EQ(rc.worst_quality, 255);
        rc.optimal_buffer_level   = 160000;
        rc.buffer_level           = c.level;
        rc.avg_frame_qindex_inter = 100;
        rc.avg_frame_qindex_key   = 100;
        rc.frames_since_key       = 10;
        rc.frames_since_key_frame = 10;
        w.ppcs->frame_type        = INTER_FRAME;
        w.ppcs->picture_number    = 10;
        w.ppcs->target_bits       = 1000;
        RcReference ref{30, 0, 0, 9};
        cbr_qindex(w.ppcs.get(), &ref, 1, 1);
        EXPECT_EQ(w.ppcs->top_index, c.want) << "buffer level " << c.level;
        EXPECT_LE(w.ppcs->bottom_index, c.want);
    }
}

} // namespace
