/* One-pass CBR in closed loop through the rate-control stage on its thread:
 * each picture goes in as a new-picture task, its coded size comes back as
 * packetization's feedback, as the pipeline sends them. The sizes come from
 * a model of the test's own (complexity x a power of the quantizer step,
 * with noise, the complexity four times larger from picture 300 on), so the
 * stage's whole road is measured: its quantizer grid, its clamps and its
 * feedback, not only the model's functions. */
#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <memory>
#include <random>

#include "common/definitions.h"
#include "gtest/gtest.h"
#include "prediction/inter_prediction.h"
#include "transform/quant_lambda.h"
#include "rate_control/rc_common.h"
#include "support/rc_cbr_config.h"
#include "support/rc_stage_fixture.h"
#include "rate_control/rc_state.h"
#include "picture/reference_object.h"
#include "support/returns_promptly.h"

namespace {

using rc_stage::RcStage;

// The parent's slice types.
enum { kInterSlice = 0, kIntraSlice = 1 };

TEST(RcCbrClosedLoop, RateHeldBufferRecoveredQindexOnTheQpGrid) {
    const int      fps = 30, n = 600, step_at = 300;
    const uint32_t tbr = 1000000;
    RcStage        s;
    configure_cbr_sequence(s.scs.get(), tbr, fps, 640, 360);
    const UdRyxAv1EncConfiguration &c = s.scs->static_config;
    setup_rate_control_config(s.scs.get());
    // Two parents in turn: the stage may still read a picture's parent for
    // its feedback while the test sets up the next picture; when picture
    // i + 1 has left, the feedback of picture i is done.
    std::unique_ptr<PictureParentControlSet> second(new PictureParentControlSet());
    PictureParentControlSet *parents[2] = {s.ppcs.get(), second.get()};
    for (PictureParentControlSet *q : parents) {
        q->scs                 = s.scs.get();
        q->frame_width         = 640;
        q->frame_height        = 360;
        q->hierarchical_levels = 0;
        q->frm_hdr.show_frame  = 1;
    }
    const RateControlState &rc = s.ctx->rc;

    // The feedback releases the parent's wrapper: one of the pool's, lent
    // the picture's parent and kept alive across the releases.
    ObjectWrapper *parent_w = rc_stage::take(s.parents);
    void          *own      = parent_w->payload;
    ObjectWrapper pcs_w{};
    pcs_w.payload = s.pcs.get();
    ReferenceObject last{};

    std::mt19937                     gen(11);
    std::normal_distribution<double> noise(0.0, 0.1);
    int64_t                          total = 0;
    int64_t lowest_buffer = INT64_MAX, buffer_at_step = 0;
    double  q_before = 0, q_after = 0; /* mean base qindex of the second before the step and of the last 8 s */
    for (int i = 0; i <= n; ++i) {
        SCOPED_TRACE(i);
        PictureParentControlSet &p = *parents[i % 2];
        s.pcs->ppcs                = &p;
        p.picture_number       = (uint64_t)i;
        p.decode_order         = (uint64_t)i;
        p.frame_type           = i == 0 ? KEY_FRAME : INTER_FRAME;
        p.slice_type           = i == 0 ? kIntraSlice : kInterSlice;
        p.temporal_layer_index = 0;
        p.ref_list0_count      = i ? 1 : 0;
        s.pcs->ref_frame_objects[LAST_FRAME] = i ? &last : nullptr;
        s.post(RC_INPUT_NEW, &pcs_w);
        RateControlResults r{};
        ASSERT_TRUE(returns_promptly([&] { r = s.next_result(); })) << "the picture never left rate control";
        ASSERT_EQ(r.pcs_wrapper, &pcs_w);
        if (i == n)
            break; // it came after the last feedback: every size is in the model
        // The base qindex is the qindex of the picture's qp, inside the qp range.
        ASSERT_GE(p.picture_qp, c.min_qp_allowed);
        ASSERT_LE(p.picture_qp, c.max_qp_allowed);
        ASSERT_EQ(p.base_qindex, qp_to_qindex[p.picture_qp]);
        for (const SuperBlock &sb : s.sbs) ASSERT_EQ(sb.qindex, p.base_qindex);
        // The buffer as the feedback of the pictures before left it: back
        // above an eighth of optimal (where the worst quality is forced)
        // within two seconds of the step, and there from then on.
        if (i == step_at)
            buffer_at_step = rc.buffer_level;
        if (i > step_at)
            lowest_buffer = std::min(lowest_buffer, rc.buffer_level);
        if (i >= step_at + 2 * fps)
            EXPECT_GT(rc.buffer_level, rc.optimal_buffer_level / 8);
        if (i >= step_at - fps && i < step_at)
            q_before += p.base_qindex / (double)fps;
        if (i >= n - 8 * fps)
            q_after += p.base_qindex / (8.0 * fps);
        const double complexity = (i == 0 ? 6.0 : 1.0) * (i >= step_at ? 4.0 : 1.0) * 2.5e5;
        const int64_t bits      = (int64_t)(complexity * pow(qindex_to_qstep(p.base_qindex, 8), -0.8) *
                                       std::max(0.5, 1.0 + noise(gen)));
        total += bits;
        p.total_num_bits = (uint64_t)bits;
        last.ref_qp             = p.picture_qp;
        last.tmp_layer_idx      = 0;
        last.ref_slice_type     = p.slice_type;
        last.ref_picture_number = (uint64_t)i;
        parent_w->payload       = &p;
        add_object_references(parent_w, 1);
        s.post(RC_PACKETIZATION_FEEDBACK, parent_w);
    }
    parent_w->payload = own;
    release_object_reference(parent_w);
    s.pcs->ppcs = s.ppcs.get();

    const double rate = (double)total * fps / n;
    EXPECT_NEAR(rate, tbr, tbr * 0.05);
    // The step is felt: the buffer falls, and the quantizer rises to bring
    // the larger pictures back to the rate.
    EXPECT_LT(lowest_buffer, buffer_at_step - rc.optimal_buffer_level / 8);
    EXPECT_GT(q_after, q_before + 40);
}

} // namespace
