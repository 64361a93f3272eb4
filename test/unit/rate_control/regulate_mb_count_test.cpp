/* The model's qindex for a picture's target divides the target by the
 * picture's 16x16 macroblock count, and a row or column of macroblocks only
 * partly covered by the picture counts whole: a 641-wide picture has 41
 * columns. The counts here are worked by hand per size. */
#include <stdint.h>

#include "gtest/gtest.h"
#include "picture/encode_context.h"
#include "rate_control/rc_common.h"
#include "rate_control/rc_state.h"
#include "support/rc_cbr_config.h"
#include "support/sb_world_fixture.h"
#include "transform/quant_lambda.h"

namespace {

TEST(RegulateQindexMbCount, PartlyCoveredRowsAndColumnsCountWhole) {
    const struct Case {
        int32_t w, h;
        int64_t mbs;       /* by hand: ceil(w / 16) x ceil(h / 16) */
        int64_t truncated; /* what whole macroblocks alone would give */
    } cases[] = {
        {640, 384, 40 * 24, 40 * 24}, /* exact multiples: both agree */
        {641, 384, 41 * 24, 40 * 24}, /* one column of width 1 */
        {640, 385, 40 * 25, 40 * 24}, /* one row of height 1 */
        {655, 399, 41 * 25, 40 * 24}, /* fifteen more each way */
        {64, 17, 4 * 2, 4 * 1},
        {17, 64, 2 * 4, 1 * 4},
    };
    for (const Case &c : cases) {
        SbWorld pic(1);
        configure_cbr_sequence(pic.scs.get(), 1000000, 30, (uint16_t)c.w, (uint16_t)c.h);
        setup_rate_control_config(pic.scs.get());
        set_rate_buffer_levels(pic.scs.get());
        init_rate_control(pic.scs.get());
        pic.ppcs->frame_width          = c.w;
        pic.ppcs->frame_height         = c.h;
        pic.ppcs->frame_type           = INTER_FRAME;
        pic.ppcs->slice_type           = 0;
        pic.ppcs->temporal_layer_index = 0;
        pic.ctx->rc.frames_since_key_frame = 1; // no history limits, only the search
        const double f = get_rate_correction_factor(pic.ppcs.get(), c.w, c.h);
        for (int32_t q : {60, 120, 200}) {
            // The target the picture would take at q with the right count.
            const int64_t target = (int64_t)bits_per_mb(1, q, f, 8, 0, 1) * c.mbs / 512;
            const int32_t expect = find_closest_qindex(target * 512 / c.mbs, 1, f, 8, 0, 1, 0, 255);
            EXPECT_NEAR(expect, q, 1) << c.w << "x" << c.h << " q " << q;
            if (c.truncated != c.mbs) // the case tells the two counts apart
                ASSERT_NE(expect, find_closest_qindex(target * 512 / c.truncated, 1, f, 8, 0, 1, 0, 255))
                    << c.w << "x" << c.h << " q " << q;
            EXPECT_EQ(expect, regulate_qindex(pic.ppcs.get(), target, 0, 255, c.w, c.h))
                << c.w << "x" << c.h << " q " << q;
        }
    }
}

} // namespace
