/*
 * These tests drive the rate control stage from outside, as its neighbours in the pipeline do.
 * Each one fills in the sequence and picture sets of an RcStage, posts a task (a new picture, a
 * rerun or packetization feedback) and then looks at what the stage did: the results it queued,
 * the quantizers it wrote into the picture, and the pool objects it gave back. The fields are set
 * before the post, and the outcome is read after a result or a returned object shows that the
 * stage got there.
 */
#include <stdint.h>

#include <chrono>
#include <thread>

#include "common/definitions.h"
#include "picture/superblock.h"
#include "picture/encode_context.h"
#include "gtest/gtest.h"
#include "support/rc_stage_fixture.h"
#include "pipeline/process_messages.h"
#include "transform/quant_lambda.h"
#include "rate_control/rc_common.h"
#include "pipeline/rc_process.h"
#include "support/rc_stage_fixture.h"
#include "rate_control/rc_state.h"
#include "picture/reference_object.h"
#include "support/returns_promptly.h"
#include "base/ryx_malloc.h"
#include "base/ryx_object.h"
#include "base/sys_resource_manager.h"
#include "base/threads.h"

namespace {

using rc_stage::RcStage;
using rc_stage::take;

TEST(RcKernelTest, EveryPictureLeavesOnceWithItsQuantizer) {
    RcStage       s;
    ObjectWrapper pcs_w{};
    pcs_w.payload = s.pcs.get();
    s.key_picture();
    s.post(RC_INPUT_NEW, &pcs_w);
    RateControlResults r = s.next_result();
    EXPECT_EQ(r.pcs_wrapper, &pcs_w);
    EXPECT_EQ(r.superres_recode, 0);
    EXPECT_EQ(s.ppcs->base_qindex, 47);
    // The superblocks carry the picture's qindex unchanged in this setup, without offsets of their
    // own.
    for (const SuperBlock &sb : s.sbs) EXPECT_EQ(sb.qindex, 47);
    // The rerun posts the same wrapper again, so superres_recode is what tells its result from the
    // first one.
    s.post(RC_INPUT_RERUN, &pcs_w);
    r = s.next_result();
    EXPECT_EQ(r.superres_recode, 1);
    // Nothing else leaves.
    ObjectWrapper *extra = nullptr;
    // This call does not wait for a result, so extra stays null when the queue is empty.
    try_acquire_full_object(system_resource_get_consumer_fifo(s.results, 0), &extra);
    EXPECT_EQ(extra, nullptr);
}

TEST(RcKernelTest, UpperLayerPicturesOfTheRateModelKeepTheirReferencesFloor) {
    for (bool constrained : {false, true}) {
        RcStage       s;
        UdRyxAv1EncConfiguration &c = s.scs->static_config;
        c.rate_control_mode         = RC_MODE_CBR;
        c.target_bit_rate           = 100000000; // plenty: the model alone would go fine
        // 100000000 bits over 30 pictures is about 3.3 million bits a picture, for just 64x64 =
        // 4096 pixels.
        c.frame_rate_numerator      = 30;
        c.frame_rate_denominator    = 1;
        c.buf_initial_sz = c.buf_optimal_sz = c.buf_sz = 1000;
        c.maxsection_pct            = 2000;
        c.gop_constraint_rc         = constrained;
        s.scs->max_input_luma_width = s.scs->max_input_luma_height = 64;
        setup_rate_control_config(s.scs.get());
        std::unique_ptr<ReferenceObject> base_ref(new ReferenceObject()), upper_ref(new ReferenceObject());
        base_ref->ref_qp           = 50;
        base_ref->tmp_layer_idx    = 0;
        upper_ref->ref_qp          = 10;
        upper_ref->tmp_layer_idx   = 2; // not below the picture: no floor from it
        s.scs->flat_rtc_structure   = 1; // the active best follows the first reference, upper_ref
        // The references fill slots 1 and 2, with upper_ref first: a floor taken from the first
        // reference alone would start from qp 10 instead of 50.
        s.pcs->ref_frame_objects[1] = upper_ref.get();
        s.pcs->ref_frame_objects[2] = base_ref.get();
        s.ppcs->ref_list0_count     = 2;
        s.ppcs->frame_type          = 1;
        s.ppcs->slice_type          = 0;
        s.ppcs->temporal_layer_index = 2;
        s.ppcs->hierarchical_levels = 3;
        s.ppcs->picture_number      = 5;
        s.ppcs->seq_param_changed   = 1;
        s.ppcs->frame_width = s.ppcs->frame_height = 64;
        ObjectWrapper pcs_w{};
        pcs_w.payload = s.pcs.get();
        s.post(RC_INPUT_NEW, &pcs_w);
        s.next_result();
        // The floor comes from base_ref, the one reference in a lower layer than the picture: its
        // qp 50, or 50 - 2 = 48 under gop_constraint_rc.
        EXPECT_EQ(s.ppcs->picture_qp, constrained ? 48 : 50);
        EXPECT_EQ(s.ppcs->base_qindex, qp_to_qindex[constrained ? 48 : 50]);
    }
}

TEST(RcKernelTest, FeedbackReleasesTheParentItsWrappersAndItsGroup) {
    RcStage        s;
    // Each of these pools holds a single object, so taking it here leaves the pool empty until the
    // stage releases the object.
    ObjectWrapper *parent_w = take(s.parents);
    ObjectWrapper *input_w  = take(s.inputs);
    ObjectWrapper *scs_w    = take(s.seqs);
    auto          *p        = static_cast<PictureParentControlSet *>(parent_w->payload);
    p->scs                  = s.scs.get();
    p->input_buffer_wrapper = input_w;
    p->scs_wrapper          = scs_w;
    auto *header            = static_cast<UdBufferHeader *>(input_w->payload);
    // The test does not free the node or its data after the post; it expects the feedback to
    // detach them from the header.
    auto *node              = (PrivateDataNode *)ryx_calloc(1, sizeof(PrivateDataNode));
    node->type              = RES_CHANGE_EVENT;
    node->data              = ryx_calloc(1, 8);
    header->private_data    = node;
    RateControlGroup *g     = s.ctx->rc_param_queue[0];
    // In a group of one picture with none finished, this feedback is the last one due, so the
    // stage retires the group.
    g->picture_count        = 1;
    g->finished_count       = 0;
    p->rate_control_param   = g;
    s.post(RC_PACKETIZATION_FEEDBACK, parent_w);
    // Each pool of one object gets its object back.
    for (SystemResource *r : {s.parents, s.inputs, s.seqs}) {
        ObjectWrapper *again = nullptr;
        // On a pool that is still empty take would block, so a missing release shows up as a
        // failure here and not as a hang. ASSERT also keeps a null wrapper from being released
        // below.
        ASSERT_TRUE(returns_promptly([&] { again = take(r); }));
        release_object_reference(again);
    }
    EXPECT_EQ(header->private_data, nullptr);
    // The stage's thread works on the same group, hence the lock around the read.
    mutex_lock(s.ctx->rc_param_queue_mutex);
    EXPECT_EQ(g->picture_count, -1);
    mutex_unlock(s.ctx->rc_param_queue_mutex);
}

// Packetization tells the picture manager that a picture is coded before it
// posts the picture's feedback, so the next picture can reach rate control
// first. When the quantizers follow the coded sizes (capped CRF here) it
// waits there until the feedback of every picture before it is in.
TEST(RcKernelTest, FeedbackDrivenPicturesWaitForTheFeedbackBeforeThem) {
    RcStage s;
    s.scs->static_config.max_bit_rate = 1000000;
    s.ppcs->frame_type                = 0;
    s.ppcs->slice_type                = 1;
    s.ppcs->is_reference              = 1;
    s.ppcs->hierarchical_levels       = 5;
    // With decode order 1, exactly one picture, number 0, comes before this one and holds it back.
    s.ppcs->picture_number = s.ppcs->decode_order = 1;
    ObjectWrapper pcs_w{};
    pcs_w.payload = s.pcs.get();
    s.post(RC_INPUT_NEW, &pcs_w);
    // That nothing arrives can be seen only by giving the stage some time; a slow machine cannot
    // make this check fail wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ObjectWrapper *early = nullptr;
    try_acquire_full_object(system_resource_get_consumer_fifo(s.results, 0), &early);
    EXPECT_EQ(early, nullptr) << "picture 0's feedback has not come";
    // EXPECT lets the test run on after a failure, so a result that did arrive still has to go
    // back to its pool.
    if (early)
        release_object_reference(early);

    ObjectWrapper *parent_w = take(s.parents);
    auto          *p0       = static_cast<PictureParentControlSet *>(parent_w->payload);
    p0->scs                 = s.scs.get();
    p0->total_num_bits      = 8000;
    s.post(RC_PACKETIZATION_FEEDBACK, parent_w);
    RateControlResults r{};
    // The feedback just posted is what lets the waiting picture through; if it stayed blocked,
    // next_result would not return.
    ASSERT_TRUE(returns_promptly([&] { r = s.next_result(); }));
    EXPECT_EQ(r.pcs_wrapper, &pcs_w);
}

} // namespace

namespace {

using rc_stage::RcStage;
using rc_stage::take;

// Pictures whose scaling is decided per picture (super-resolution modes 3 and
// 4 of a single pass) keep their motion-search references until rate control
// has decided; when nothing changed it releases them and posts the result.
TEST(RcKernelTest, PerPictureScalingReleasesTheReferencesWhenNothingChanged) {
    // The last row repeats the first one's mode with pass 2, which shows that the mode alone does
    // not cause the release.
    struct Case {
        uint8_t superres_mode;
        int     pass;
        uint8_t released;
    } cases[] = {{SUPERRES_MODE_QTHRESH, 0, 1}, {SUPERRES_MODE_AUTO, 0, 1}, {SUPERRES_MODE_FIXED, 0, 0},
                 {SUPERRES_MODE_QTHRESH, 2, 0}};
    for (const Case &k : cases) {
        // A new stage for each row keeps reference_released from carrying over from the row
        // before.
        RcStage       s;
        ObjectWrapper pcs_w{};
        pcs_w.payload                      = s.pcs.get();
        s.scs->static_config.superres_mode = k.superres_mode;
        s.scs->static_config.pass          = k.pass;
        s.ppcs->frame_type                 = 0;
        s.ppcs->slice_type                 = 1;
        s.ppcs->hierarchical_levels        = 5;
        s.post(RC_INPUT_NEW, &pcs_w);
        // A result is due in every row, released or not, and taking it first makes sure the stage
        // has decided before the flag is read.
        const RateControlResults r = s.next_result();
        EXPECT_EQ(r.pcs_wrapper, &pcs_w);
        EXPECT_EQ(s.ppcs->reference_released, k.released) << (int)k.superres_mode << " " << k.pass;
    }
}

} // namespace
