#include <functional>

#include "support/alloc_failure_sweep.h"
#include "support/picture_decision_fixture.h"
#include "lookahead/picture_decision_refs.h"

using namespace pd_test;

namespace {


// A picture whose display-order slot is still taken (here: the same picture
// twice) is an internal error, and the stage does no further work.
TEST_F(PdPipelineTest, TakenReorderSlotIsReported) {
    start();
    for (int i = 0; i < 3; ++i) send_picture();
    PictureParentControlSet *p0 = take(), *p1 = take();
    ASSERT_NE(p0, nullptr);
    ASSERT_NE(p1, nullptr);
    analyse_and_post(p1);
    analyse_and_post(p1);
    analyse_and_post(p0);
    for (int t = 0; t < 2000 && errors().empty(); ++t) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(errors(), (std::vector<uint32_t>{PD_ERROR_REORDER_SLOT_TAKEN}));
    EXPECT_FALSE(wait_coded(1, 100)) << "no work after the error";
}

// A reference that no PA-reference slot holds is an internal error.
TEST_F(PdPipelineTest, MissingReferenceIsReported) {
    start([](UdRyxAv1EncConfiguration &c) {
        c.rate_control_mode   = 0;
        c.hierarchical_levels = 2;
        c.intra_period_length = -1;
    });
    // Picture 0 is in the slots once its own mini-GOP is done (which waits
    // for the pictures its filter reads); then they lose it.
    bool in_slots = false;
    for (int n = 0; n < 64 && !in_slots; ++n) {
        send_one();
        for (int t = 0; t < 100 && !in_slots; ++t) {
            mutex_lock(ec()->pd_dpb_mutex);
            in_slots = ec()->pd_dpb[0]->is_valid;
            if (in_slots)
                for (uint32_t k = 0; k < PD_DPB_SLOT_COUNT; ++k) ec()->pd_dpb[k]->is_valid = 0;
            mutex_unlock(ec()->pd_dpb_mutex);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ASSERT_TRUE(in_slots);
    for (int i = 0; i < 4; ++i) send_one();
    finish();
    for (int t = 0; t < 2000 && errors().empty(); ++t) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(errors(), (std::vector<uint32_t>{PD_ERROR_REFERENCE_MISSING}));
    EXPECT_FALSE(wait_coded(1, 100));
}

// An IDR opens the next rate-control group record only once the record is
// free: a record whose pictures are still in flight is waited for, never
// overwritten.
TEST_F(PdPipelineTest, NewIdrWaitsForABusyRateControlGroupRecord) {
    start([](UdRyxAv1EncConfiguration &c) {
        c.rate_control_mode   = 0;
        c.hierarchical_levels = 2;
        c.intra_refresh_type  = 2;
        c.intra_period_length = -1;
    });
    RateControlGroup *busy = ec()->rc_param_queue[1];
    mutex_lock(ec()->rc_param_queue_mutex);
    busy->picture_count        = 10;
    busy->first_picture_number = 1000;
    mutex_unlock(ec()->rc_param_queue_mutex);
    encode(10, {6});
    // 0 and the mini-GOP 1-4 are coded; 5-6 end in the IDR, which waits.
    ASSERT_TRUE(wait_coded(5));
    EXPECT_FALSE(wait_coded(6, 300));
    mutex_lock(ec()->rc_param_queue_mutex);
    EXPECT_EQ(busy->first_picture_number, 1000u) << "the busy record is kept";
    busy->picture_count = -1; // rate control is done with it
    mutex_unlock(ec()->rc_param_queue_mutex);
    ASSERT_TRUE(wait_coded(10));
    mutex_lock(ec()->rc_param_queue_mutex);
    EXPECT_EQ(ec()->rc_param_queue_head_index, 1);
    EXPECT_EQ(busy->first_picture_number, 6u);
    EXPECT_EQ(ec()->rc_param_queue[0]->picture_count, 6);
    mutex_unlock(ec()->rc_param_queue_mutex);
    EXPECT_TRUE(errors().empty());
}

// A level count the tables do not have is an internal error of the stage, not an exit.
TEST_F(PdPipelineTest, LevelCountAboveFiveIsAnInternalError) {
    start();
    auto p                 = std::make_unique<PictureParentControlSet>();
    *p                     = PictureParentControlSet{};
    p->scs                 = scs();
    p->hierarchical_levels = 6;
    p->temporal_layer_index = 1;
    PictureDecisionContext ctx{};
    ctx.app_callback = &callback_;
    LogCapture quiet(RYX_LOG_FATAL);
    generate_reference_picture_set(p.get(), &ctx, 0, 0);
    EXPECT_EQ(ctx.failed, 1);
    EXPECT_EQ(errors(), (std::vector<uint32_t>{PD_ERROR_LEVEL_COUNT}));
}

// Each wait of the stage on another stage ends when the pipeline shuts down.
TEST_F(PdPipelineTest, WaitsEndAtShutDown) {
    enum Wait { FILTERING, REFERENCE_LIST, PAIR_ANALYSIS };
    struct Case {
        const char *name;
        Wait        wait;
        uint32_t    pictures;
    } cases[] = {{"filtering", FILTERING, 10}, {"reference list", REFERENCE_LIST, 10}, {"pair analysis", PAIR_ANALYSIS, 34}};
    for (const Case &k : cases) {
        start([&](UdRyxAv1EncConfiguration &c) {
            c.rate_control_mode = 0;
            c.enable_tf           = k.wait == FILTERING;
            c.hierarchical_levels = k.wait == PAIR_ANALYSIS ? 5 : 3;
        });
        if (k.wait == FILTERING)
            complete_tf_ = false;
        if (k.wait == REFERENCE_LIST) // no reference-list entry is free
            for (uint8_t timed_out = 0; !timed_out;) semaphore_wait_for(scs()->ref_list_semaphore, 1, &timed_out);
        if (k.wait == PAIR_ANALYSIS) {
            scs()->dynamic_gop = 1;
            complete_pairs_    = false;
        }
        // Pictures wait for those their temporal filter reads.
        encode(k.pictures + scs()->tf_delay_pictures, {}, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(pd_returned_) << k.name;
        if (k.wait == FILTERING)
            EXPECT_NE(tf_task_count(), 0u) << k.name;
        if (k.wait == PAIR_ANALYSIS)
            EXPECT_NE(pair_task_count(), 0u) << k.name;
        // The mini-GOP 1-8 is closed, yet no picture got its motion-estimation tasks.
        EXPECT_TRUE(coded().empty()) << k.name;
        shutdown_consumer_fifos(enc()->inter_process[PICTURE_ANALYSIS_RESULTS]);
        EXPECT_TRUE(pd_ends()) << k.name << ": picture decision still waits";
        stop();
    }
}

} // namespace

namespace {

// Every allocation of the context can fail: 0x80001000 and nothing left behind.
TEST_F(PdPipelineTest, ContextConstructionSurvivesEachAllocationFailure) {
    start();
    for (uint8_t histograms : {0, 1}) {
        sweep_allocation_failures([&] {
            PictureDecisionContext *ctx = nullptr;
            const UdErrorType       rc  = picture_decision_context_ctor(&ctx, enc(), histograms);
            if (rc == UD_ErrorNone) {
                EXPECT_NE(ctx, nullptr);
                EXPECT_EQ(ctx->prev_hist[15] != nullptr, histograms != 0);
                picture_decision_context_dtor(ctx);
            } else {
                EXPECT_EQ(ctx, nullptr);
            }
            return (int32_t)rc;
        });
    }
}

} // namespace

namespace {

// The bounded wait the stage's waits are built on: it takes a count that is
// there, or gives up after its time without taking one.
TEST(BoundedSemaphoreWaitTest, TakesACountOrTimesOut) {
    RyxHandle sem = semaphore_create(0, 2);
    ASSERT_NE(sem, nullptr);
    uint8_t timed_out = 0;
    EXPECT_EQ(semaphore_wait_for(sem, 5, &timed_out), UD_ErrorNone);
    EXPECT_EQ(timed_out, 1);
    EXPECT_EQ(semaphore_post(sem), UD_ErrorNone);
    EXPECT_EQ(semaphore_wait_for(sem, 5, &timed_out), UD_ErrorNone);
    EXPECT_EQ(timed_out, 0);
    EXPECT_EQ(semaphore_wait_for(sem, 5, &timed_out), UD_ErrorNone);
    EXPECT_EQ(timed_out, 1) << "the count was taken once";
    // A post from another thread ends a long wait early.
    std::thread poster([sem] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        semaphore_post(sem);
    });
    EXPECT_EQ(semaphore_wait_for(sem, 5000, &timed_out), UD_ErrorNone);
    EXPECT_EQ(timed_out, 0);
    poster.join();
    EXPECT_EQ(semaphore_destroy(sem), UD_ErrorNone);
}

} // namespace
