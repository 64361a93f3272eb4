/*
 * Exercises an encoder handle through its calls: creation with a default configuration, acceptance
 * or refusal of settings, initialisation, deinit and destruction. The fixture creates a handle on
 * a simulated eight-processor machine; a test then edits the shared configuration, applies it and
 * reads the values derived in the sequence control set. Some tests call the copy step directly, to
 * look at its mapping rules apart from the rest of set_parameter. Because configuration, log and
 * handle live for a whole test, settings carry over from one apply to the next. The free-standing
 * tests manage their own handles and cover null arguments, injected allocation failures and
 * shutdown.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "RyxAv1Enc.h"
#include "support/enc_api_fixture.h"
#include "enc_handle.h"
#include "enc_init.h"
#include "gtest/gtest.h"
#include "support/log_capture.h"
#include "base/processor_topology.h"
#include "base/ryx_log.h"
#include "support/returns_promptly.h"
#include "base/ryx_malloc.h"
#include "picture/sequence_control_set.h"
#include "base/threads.h"
#include "base/test_seams.h"

namespace {

// A machine with a fixed number of processors, so that levels of parallelism
// do not depend on where the test runs.
struct Processors {
    // Read through the context pointer at call time, so the topology functions themselves need no
    // global state.
    uint32_t count;
    // The int32_t argument is ignored: whatever is asked about, the answer is the same count.
    static uint32_t active(void *ctx, int32_t) { return static_cast<Processors *>(ctx)->count; }
    static uint32_t groups(void *) { return 1; }
    static GroupAffinity affinity(void *) { return {~0ull, 0}; }
    // Reports success without touching the thread, so the simulated processors never change where
    // real threads run.
    static int set(void *, pthread_t, GroupAffinity) { return 0; }
};

// One handle with its configuration; the log goes to a file the test reads.
class EncHandleTest : public ::testing::Test {
  protected:
    // The topology is installed before the handle exists, so creation already sees eight
    // processors. An ASSERT failure here skips the test body, but TearDown still runs and may find
    // handle_ null.
    void SetUp() override {
        use_processors(8);
        ASSERT_EQ(ryx_av1_enc_init_handle(&handle_, &cfg_), UD_ErrorNone);
        log_set_level(RYX_LOG_WARN); // the handle configured the threshold
        cfg_.source_width  = 1280;
        cfg_.source_height = 720;
    }
    // Deinit comes before deinit_handle because the second call destroys what the first one works
    // on. This also holds for tests that never called ryx_av1_enc_init: deinit must still report
    // success.
    void TearDown() override {
        if (handle_) {
            EXPECT_EQ(ryx_av1_enc_deinit(handle_), UD_ErrorNone);
            EXPECT_EQ(ryx_av1_enc_deinit_handle(handle_), UD_ErrorNone);
        }
        // The installed topology points into this fixture object, which dies after the test, so it
        // is removed, but not before the encoder that might consult it is gone.
        set_processor_topology(nullptr);
    }
    // May be called again in the middle of a test; the next apply() then derives its parallelism
    // from the new count. The topology holds a pointer to processors_, so both members have to
    // outlive its use.
    void use_processors(uint32_t n) {
        processors_ = {n};
        topology_   = {Processors::active, Processors::groups, Processors::affinity, Processors::set, &processors_};
        set_processor_topology(&topology_);
    }
    // Reading does not consume the text: two searches after one apply() can each find their
    // message. An expected message should therefore differ from those printed earlier in the same
    // test.
    std::string log() { return capture_.text(); }
    // Looked up afresh on each call, which matters where a test replaces handle_. It dereferences
    // without checks and so needs a created handle.
    SequenceControlSet *scs() { return handle_->enc_handle->scs_instances[0]->scs; }
    UdErrorType         apply() { return ryx_av1_enc_set_parameter(handle_, &cfg_); }

    // Declared first among the members, so it is constructed before SetUp creates the handle and
    // destroyed after the other members.
    LogCapture               capture_{RYX_LOG_WARN};
    // Stays null until creation succeeds, which is how TearDown knows whether there is anything to
    // release.
    UdComponentHandle       *handle_ = nullptr;
    UdRyxAv1EncConfiguration cfg_{};
    Processors               processors_{8};
    ProcessorTopology        topology_{};
};

TEST(EncHandleApiTest, NullArguments) {
    UdRyxAv1EncConfiguration cfg{};
    EXPECT_EQ(ryx_av1_enc_init_handle(nullptr, &cfg), UD_ErrorBadParameter);
    // A non-null start value, so that finding nullptr afterwards proves the failed call wrote to
    // the pointer. With nullptr from the start the check would pass even if the call left it
    // alone.
    UdComponentHandle *h = reinterpret_cast<UdComponentHandle *>(0x1);
    {
        LogCapture log(RYX_LOG_ERROR);
        EXPECT_EQ(ryx_av1_enc_init_handle(&h, nullptr), UD_ErrorBadParameter);
        EXPECT_NE(log.text().find("Ryx[error]: The UdRyxAv1EncConfiguration structure is empty!\n"),
                  std::string::npos);
    }
    EXPECT_EQ(h, nullptr); // a failed creation hands nothing out
    EXPECT_EQ(ryx_av1_enc_deinit(nullptr), UD_ErrorBadParameter);
    // A null handle gives a different code here than in the other calls, which report
    // UD_ErrorBadParameter.
    EXPECT_EQ(ryx_av1_enc_deinit_handle(nullptr), UD_ErrorInvalidComponent);
    EXPECT_EQ(ryx_av1_enc_set_parameter(nullptr, &cfg), UD_ErrorBadParameter);
}

// A first creation without failures counts the allocations; the loop then repeats the creation
// with each one failing. If the count were 12, k = 1 to 12 must fail cleanly and k = 13 must
// succeed.
TEST(EncHandleApiTest, FailedAllocationsLeaveNothing) {
    UdRyxAv1EncConfiguration cfg{};
    LogCapture               log(RYX_LOG_FATAL);
    UdComponentHandle *probe = nullptr;
    // Zero means that no allocation fails. The call also restarts the count, so that the value
    // read below covers this creation alone.
    ryx_alloc_fail_at(0);
    ASSERT_EQ(ryx_av1_enc_init_handle(&probe, &cfg), UD_ErrorNone);
    // Has to be read before the next ryx_alloc_fail_at, which starts counting anew.
    const uint64_t allocations = ryx_alloc_count();
    EXPECT_EQ(ryx_av1_enc_deinit_handle(probe), UD_ErrorNone);
    // Fail each allocation of the creation in turn.
    for (uint64_t k = 1; k <= allocations + 1; ++k) {
        UdComponentHandle *h = reinterpret_cast<UdComponentHandle *>(0x1);
        ryx_alloc_fail_at(k);
        UdErrorType err = ryx_av1_enc_init_handle(&h, &cfg);
        // Disarmed at once: on the last round the chosen allocation has not been reached yet, and
        // would otherwise hit some later, unrelated one.
        ryx_alloc_fail_at(0);
        if (k > allocations) {
            ASSERT_EQ(err, UD_ErrorNone);
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(ryx_av1_enc_deinit_handle(h), UD_ErrorNone);
            break;
        }
        ASSERT_EQ(err, UD_ErrorInsufficientResources) << k;
        EXPECT_EQ(h, nullptr) << k;
    }
}

// Each cycle applies the configuration twice and never initialises, so a second apply must replace
// the first, and deinit must accept a handle that has no running stages.
TEST(EncHandleApiTest, RepeatedLifecycles) {
    LogCapture log(RYX_LOG_FATAL);
    for (int i = 0; i < 500; ++i) {
        UdComponentHandle       *h = nullptr;
        UdRyxAv1EncConfiguration cfg{};
        ASSERT_EQ(ryx_av1_enc_init_handle(&h, &cfg), UD_ErrorNone);
        cfg.source_width  = 640;
        cfg.source_height = 360;
        ASSERT_EQ(ryx_av1_enc_set_parameter(h, &cfg), UD_ErrorNone);
        ASSERT_EQ(ryx_av1_enc_set_parameter(h, &cfg), UD_ErrorNone);
        ASSERT_EQ(ryx_av1_enc_deinit(h), UD_ErrorNone);
        ASSERT_EQ(ryx_av1_enc_deinit_handle(h), UD_ErrorNone);
    }
}

/* A stage thread waiting for its input, as the picture manager does. */
struct StageWaiter {
    ObjectFifo *fifo;
    // Written by the waiting thread and read by the test after the destructor has joined that
    // thread, so it needs no lock.
    UdErrorType rc = UD_ErrorNone;
    static void *run(void *p) {
        StageWaiter   *w = static_cast<StageWaiter *>(p);
        ObjectWrapper *o = nullptr;
        // Blocks until an object arrives or the FIFO is shut down; the return code tells the two
        // apart.
        w->rc            = acquire_full_object(w->fifo, &o);
        return nullptr;
    }
};

// An encoder destroyed without ryx_av1_enc_deinit still wakes its stages: a
// thread waiting for its input gets the shut-down code, so that the
// destructor's wait for it ends.
TEST(EncHandleApiTest, DestroyWithoutDeinitEndsWaitingStages) {
    // No deinit is called on this handle anywhere in the test: the destructor alone has to wake
    // the waiter.
    UdComponentHandle *h = enc_test::configured_handle(nullptr);
    ASSERT_NE(h, nullptr);
    {
        // No stage of the encoder's own: the waiter below is the only stage thread.
        LogCapture quiet(RYX_LOG_FATAL);
        ASSERT_EQ(ryx::enc_init_resources(h), UD_ErrorNone);
    }
    EncHandle  *enc = h->enc_handle;
    // Lives on the test's stack while another thread uses it, so that thread must have ended
    // before the test returns.
    StageWaiter waiter{system_resource_get_consumer_fifo(enc->inter_process[PICTURE_DEMUX_RESULTS], 0)};
    // Registered as the picture manager's thread, which the destructor joins.
    enc->threads[STAGE_PICTURE_MANAGER] = static_cast<RyxHandle *>(ryx_calloc(1, sizeof(RyxHandle)));
    ASSERT_NE(enc->threads[STAGE_PICTURE_MANAGER], nullptr);
    // Count and array have to agree: one thread, held in entry 0 of a one-element array.
    enc->stage_counts[STAGE_PICTURE_MANAGER]  = 1;
    enc->threads[STAGE_PICTURE_MANAGER][0]    = thread_create(StageWaiter::run, &waiter);
    ASSERT_NE(enc->threads[STAGE_PICTURE_MANAGER][0], nullptr);
    // A start value that differs from the expected result, so a call that never stored its code
    // cannot pass as success.
    UdErrorType rc = UD_ErrorMax;
    // Should the waiter not be woken, the join would block for good; the time limit turns that
    // hang into a test failure.
    ASSERT_TRUE(returns_promptly([&] { rc = ryx_av1_enc_deinit_handle(h); }));
    EXPECT_EQ(rc, UD_ErrorNone);
    EXPECT_EQ(waiter.rc, UD_NoErrorFifoShutdown);
}

// A failed initialisation leaves a half-built encoder: it is not built again
// over what is there (the pools would leak), and no configuration is taken
// any more; deinit and deinit_handle release it.
TEST(EncHandleApiTest, NoSecondInitialisationAfterAFailedOne) {
    UdRyxAv1EncConfiguration cfg{};
    UdComponentHandle       *h = enc_test::configured_handle(nullptr, &cfg);
    ASSERT_NE(h, nullptr);
    LogCapture quiet(RYX_LOG_FATAL);
    // The count restarts here, after the handle was configured, so the 40th allocation of
    // ryx_av1_enc_init itself fails. If initialisation ever needed fewer than 40, it would succeed
    // and the check on failed would report it.
    ryx_alloc_fail_at(40);
    const UdErrorType failed = ryx_av1_enc_init(h);
    // With failures off again, the two refusals below can come only from the state of the handle,
    // not from another failed allocation.
    ryx_alloc_fail_at(0);
    EXPECT_EQ(failed, UD_ErrorInsufficientResources);
    EXPECT_EQ(ryx_av1_enc_init(h), UD_ErrorBadParameter);
    EXPECT_EQ(ryx_av1_enc_set_parameter(h, &cfg), UD_ErrorBadParameter);
    EXPECT_EQ(ryx_av1_enc_deinit(h), UD_ErrorNone);
    EXPECT_EQ(ryx_av1_enc_deinit_handle(h), UD_ErrorNone);
}

// Once initialised, the sequence keeps the size its pools were made for: a
// larger picture is refused and changes nothing, so later inputs still fit.
TEST_F(EncHandleTest, ConfigurationIsFixedOnceInitialised) {
    cfg_.source_width         = 64;
    cfg_.source_height        = 64;
    cfg_.level_of_parallelism = 1;
    ASSERT_EQ(apply(), UD_ErrorNone);
    ASSERT_EQ(ryx_av1_enc_init(handle_), UD_ErrorNone);
    // Taken from the real pool before the refused call, to be compared with the sequence's count
    // after it.
    const uint32_t input_objects = handle_->enc_handle->input_buffer_pool->object_count;
    cfg_.source_width            = 1920;
    cfg_.source_height           = 1080;
    // A field unrelated to the size, changed as well to show that the refused call copies nothing
    // at all. The value 2 expected below is the default from creation.
    cfg_.pred_structure          = 1;
    EXPECT_EQ(apply(), UD_ErrorBadParameter);
    EXPECT_NE(log().find("Ryx[error]: ryx_av1_enc_set_parameter is refused once the encoder was initialised or "
                         "shut down\n"),
              std::string::npos);
    EXPECT_EQ(scs()->max_input_luma_width, 64u);
    EXPECT_EQ(scs()->max_input_luma_height, 64u);
    EXPECT_EQ(scs()->static_config.source_width, 64u);
    EXPECT_EQ(scs()->static_config.pred_structure, 2u);
    EXPECT_EQ(scs()->input_buffer_count, input_objects);
}

// The arrays are on the stack of the test body and gone by the time TearDown destroys the encoder,
// so the sequence must hold copies that it owns. Different pointers with equal contents show this.
TEST_F(EncHandleTest, ResizeListsStayTheApplications) {
    uint64_t starts[2]  = {5, 10};
    uint32_t kf[2]      = {8, 9};
    uint32_t denoms[2]  = {10, 12};
    cfg_.frame_resz_events = {2, starts, kf, denoms};
    ASSERT_EQ(apply(), UD_ErrorNone);
    ASSERT_EQ(apply(), UD_ErrorNone); // a second call leaks nothing
    // The application's structure must still point to its own arrays, not to the encoder's copies.
    EXPECT_EQ(cfg_.frame_resz_events.start_frame_nums, starts);
    const FrameResizeEvents &own = scs()->static_config.frame_resz_events;
    ASSERT_EQ(own.event_count, 2u);
    EXPECT_NE(own.start_frame_nums, starts);
    EXPECT_EQ(own.start_frame_nums[1], 10u);
    EXPECT_EQ(own.resize_denoms[0], 10u);
}

TEST_F(EncHandleTest, PresetMapping) {
    // Preset 13 falls to 10 normally but only to 12 with rtc, while preset 5 is raised to 7 with
    // rtc, so the mapping works in both directions.
    const struct {
        int8_t  enc_mode;
        bool    rtc;
        int32_t pass;
        int8_t  expected;
        const char *warning;
    } cases[] = {{13, false, 0, 10, "Preset M13 is mapped to M10.\n"},
                 {13, true, 0, 12, "Preset M13 is mapped to M12.\n"},
                 {5, true, 0, 7, "rtc mode only supports presets [7-13]. Forcing preset to 7.\n"}};
    for (const auto &c : cases) {
        cfg_.enc_mode = c.enc_mode;
        cfg_.rtc      = c.rtc;
        cfg_.pass     = c.pass;
        copy_api_configuration(scs(), &cfg_);
        EXPECT_EQ(scs()->static_config.enc_mode, c.expected);
        EXPECT_NE(log().find(c.warning), std::string::npos) << c.warning;
    }
    EXPECT_NE(log().find("Ryx[warn]: Instance 1: Force low delay pred strucutre to be used for rtc.\n"),
              std::string::npos);
}

// Presets above 13 are rejected rather than mapped down, with or without rtc. The same handle must
// still accept a valid preset afterwards.
TEST_F(EncHandleTest, PresetOutsideTheRangeIsRefused) {
    for (int8_t preset : {14, 100}) {
        for (bool rtc : {false, true}) {
            cfg_.enc_mode = preset;
            cfg_.rtc      = rtc;
            // The cast prints a number; an int8_t would be streamed as a character.
            EXPECT_EQ(apply(), UD_ErrorBadParameter) << (int)preset << " rtc " << rtc;
        }
    }
    cfg_.enc_mode = 13, cfg_.rtc = false;
    EXPECT_EQ(apply(), UD_ErrorNone);
    EXPECT_EQ(scs()->static_config.enc_mode, 10);
}

// A 16x16 picture fits in a single superblock, so there is nothing to divide even though level 4
// asks for parallel work. The counts must stop at one and not reach zero.
TEST_F(EncHandleTest, NarrowPicturesKeepOneSegment) {
    cfg_.source_width = 16, cfg_.source_height = 16, cfg_.level_of_parallelism = 4;
    ASSERT_EQ(apply(), UD_ErrorNone);
    EXPECT_EQ(scs()->enc_dec_segment_columns, 1u);
    EXPECT_EQ(scs()->enc_dec_segment_rows, 1u);
    EXPECT_EQ(scs()->tpl_segment_columns, 1u);
    EXPECT_EQ(scs()->tpl_segment_rows, 1u);
    for (uint32_t fifo : {scs()->tpl_tasks_fifo_count, scs()->enc_dec_tasks_fifo_count}) EXPECT_GE(fifo, 1u);
}

TEST_F(EncHandleTest, CopyStepRules) {
    // 4K random access at a fast preset runs at 9.
    cfg_.source_width = 3840, cfg_.source_height = 2160, cfg_.enc_mode = 10, cfg_.pred_structure = 2;
    copy_api_configuration(scs(), &cfg_);
    EXPECT_EQ(scs()->static_config.enc_mode, 9);
    // Automatic intra period and look-ahead at 30 fps with five levels.
    cfg_.source_width = 1280, cfg_.source_height = 720, cfg_.enc_mode = 4;
    cfg_.frame_rate_numerator = 30, cfg_.frame_rate_denominator = 1, cfg_.hierarchical_levels = 5;
    // The two automatic markers differ: -2 for the signed intra period, all bits set for the
    // unsigned look-ahead.
    cfg_.intra_period_length = -2, cfg_.look_ahead_distance = (uint32_t)-1, cfg_.rate_control_mode = 0;
    copy_api_configuration(scs(), &cfg_);
    // Five levels make groups of 1 << 5 = 32 pictures, and 160 is five such groups, a little over
    // five seconds at 30 fps.
    EXPECT_EQ(scs()->static_config.intra_period_length, 160);
    EXPECT_EQ(scs()->static_config.look_ahead_distance, 73u);
    // The configuration still asks for automatic values, so both are derived again: refresh type 1
    // makes the period one picture shorter, 159.
    cfg_.intra_refresh_type = 1, cfg_.rate_control_mode = 1;
    copy_api_configuration(scs(), &cfg_);
    EXPECT_EQ(scs()->static_config.intra_period_length, 159);
    EXPECT_EQ(scs()->static_config.look_ahead_distance, 106u);
    // Automatic hierarchical levels.
    const struct {
        uint8_t pred, rc, fast_decode;
        int8_t  preset;
        uint32_t width, height, levels;
    } levels[] = {{1, 1, 0, 8, 1280, 720, 3}, {1, 2, 0, 8, 1280, 720, 2}, {1, 0, 0, 10, 1280, 720, 2},
                  {2, 0, 0, 8, 1280, 720, 5}, {2, 0, 0, 8, 1920, 1080, 4}, {2, 0, 0, 7, 1920, 1080, 5},
                  {2, 1, 0, 4, 1280, 720, 4}, {2, 0, 1, 4, 1280, 720, 4}};
    for (const auto &l : levels) {
        // Each row starts from a new handle and fresh defaults, so nothing derived for the
        // previous row can leak in. The fields must be set after creation, which fills in the
        // configuration.
        cfg_                     = UdRyxAv1EncConfiguration{};
        ASSERT_EQ(ryx_av1_enc_deinit_handle(handle_), UD_ErrorNone);
        ASSERT_EQ(ryx_av1_enc_init_handle(&handle_, &cfg_), UD_ErrorNone);
        cfg_.pred_structure      = l.pred;
        cfg_.rate_control_mode   = l.rc;
        cfg_.fast_decode         = l.fast_decode;
        cfg_.enc_mode            = l.preset;
        cfg_.source_width        = l.width;
        cfg_.source_height       = l.height;
        cfg_.hierarchical_levels = (uint32_t)-1;
        copy_api_configuration(scs(), &cfg_);
        EXPECT_EQ(scs()->static_config.hierarchical_levels, l.levels)
            << (int)l.pred << " rc " << (int)l.rc << " preset " << (int)l.preset;
    }
}

TEST_F(EncHandleTest, LosslessForcesConstantQuantizer) {
    // Settings that contradict lossless coding are chosen on purpose, so that each check below
    // sees a value really being overridden: the offset goes from 5 to 0, the maximum quantizer
    // from 50 to 0.
    cfg_.lossless = 1, cfg_.rate_control_mode = 1, cfg_.enable_qm = 1, cfg_.luma_y_dc_qindex_offset = 5;
    cfg_.max_qp_allowed = 50;
    copy_api_configuration(scs(), &cfg_);
    const UdRyxAv1EncConfiguration &c = scs()->static_config;
    EXPECT_EQ(c.rate_control_mode, 0);
    EXPECT_EQ(c.luma_y_dc_qindex_offset, 0);
    EXPECT_EQ(c.max_qp_allowed, 0u);
    EXPECT_EQ(c.min_qp_allowed, 0u);
    EXPECT_FALSE(c.enable_qm);
    EXPECT_NE(log().find("Switched to CQP mode since lossless coding is enabled\n"), std::string::npos);
}

TEST_F(EncHandleTest, FirstPassSettings) {
    cfg_.pass = 1, cfg_.enc_mode = 4, cfg_.rate_control_mode = 1;
    cfg_.frame_rate_numerator = 30, cfg_.frame_rate_denominator = 1, cfg_.target_bit_rate = 2000000;
    ASSERT_EQ(apply(), UD_ErrorNone);
    EXPECT_EQ(scs()->static_config.enc_mode, 9);
    EXPECT_EQ(scs()->static_config.rate_control_mode, 0);
    EXPECT_EQ(scs()->static_config.intra_refresh_type, 2u);
    EXPECT_EQ(scs()->static_config.max_bit_rate, 0u);
    // The first pass's quantizer 43 is then replaced by the bit-rate rule:
    // 4 bits per sample and minute at 720p, 30 fps.
    EXPECT_EQ(scs()->static_config.qp, 40u);
    EXPECT_EQ(scs()->max_input_luma_width, 1280);
    // At this faster preset the first pass also halves each dimension, 1280x720 to 640x360; with
    // preset 4 above the width stayed at 1280.
    cfg_.enc_mode = 10;
    ASSERT_EQ(apply(), UD_ErrorNone);
    EXPECT_EQ(scs()->static_config.enc_mode, 13);
    EXPECT_EQ(scs()->max_input_luma_width, 640);
    EXPECT_EQ(scs()->max_input_luma_height, 360);
}

TEST_F(EncHandleTest, DerivedSizesAndTools) {
    // Neither dimension is a multiple of 8: 1918 is padded by 2 to 1920 and 1078 by 2 to 1080. The
    // chroma planes are half the padded size, and static_config takes the padded width too.
    cfg_.source_width = 1918, cfg_.source_height = 1078;
    ASSERT_EQ(apply(), UD_ErrorNone);
    EXPECT_EQ(scs()->max_input_luma_width, 1920);
    EXPECT_EQ(scs()->max_input_pad_right, 2);
    EXPECT_EQ(scs()->max_input_pad_bottom, 2);
    EXPECT_EQ(scs()->chroma_width, 960);
    EXPECT_EQ(scs()->chroma_height, 540);
    EXPECT_EQ(scs()->static_config.source_width, 1920u);
    // The 8 is what 1080 lacks to reach 1088, which is 17 x 64.
    EXPECT_EQ(scs()->bottom_padding, (int16_t)(scs()->super_block_size + 8));
    // Super-resolution drops tiles and TPL.
    cfg_.superres_mode = 1, cfg_.superres_denom = 16, cfg_.tile_columns = 2;
    ASSERT_EQ(apply(), UD_ErrorNone) << log();
    EXPECT_EQ(scs()->static_config.tile_columns, 0);
    EXPECT_FALSE(scs()->tpl_enabled);
    EXPECT_NE(log().find("Tiles will be disabled when super resolution is enabled!\n"), std::string::npos);
    EXPECT_NE(log().find("TPL will be disabled when super resolution is enabled!\n"), std::string::npos);
    cfg_.superres_mode = 2, cfg_.tile_rows = 1;
    ASSERT_EQ(apply(), UD_ErrorNone);
    EXPECT_EQ(scs()->static_config.tile_rows, 0);
    EXPECT_NE(log().find("Super resolution random mode is designed for test and debugging purpose,\nit creates array "
                         "of picture buffers for all scaling denominators (up to 8) of each reference frame.\nThis "
                         "mode retains a significant amount of memory, much more than other modes!\n"),
              std::string::npos);
    // Super-resolution is switched off first, so that resize alone must drop the tiles, and its
    // message differs from the one already in the log.
    cfg_.superres_mode = 0, cfg_.resize_mode = 2, cfg_.resize_denom = 12, cfg_.tile_rows = 1;
    ASSERT_EQ(apply(), UD_ErrorNone) << log();
    EXPECT_EQ(scs()->static_config.tile_rows, 0);
    EXPECT_NE(log().find("Tiles will be disabled when resize is enabled!\n"), std::string::npos);
    EXPECT_NE(log().find("Resize random mode is designed"), std::string::npos);
    // Dynamic resize only in low-delay CBR.
    cfg_.superres_mode = 0, cfg_.tile_columns = 0, cfg_.resize_mode = 3;
    ASSERT_EQ(apply(), UD_ErrorNone);
    EXPECT_EQ(scs()->static_config.resize_mode, 0);
    EXPECT_NE(log().find("Resize dynamic mode only works at 1-pass CBR low delay mode!\n"), std::string::npos);
}

TEST_F(EncHandleTest, SuperBlockSizeAndGeometryMode) {
    const struct {
        int8_t   preset;
        uint32_t qp, width, height;
        bool     avif;
        int32_t  sframe_dist;
        uint32_t sb;
    } cases[] = {{8, 35, 1920, 1080, false, 0, 64}, {1, 60, 1280, 720, false, 0, 128},
                 {10, 35, 1920, 1080, true, 0, 64}, {1, 60, 1280, 720, false, 10, 64}};
    for (const auto &c : cases) {
        cfg_.enc_mode = c.preset, cfg_.qp = c.qp, cfg_.source_width = c.width, cfg_.source_height = c.height;
        cfg_.avif = c.avif, cfg_.sframe_dist = c.sframe_dist, cfg_.rate_control_mode = 0;
        ASSERT_EQ(apply(), UD_ErrorNone) << (int)c.preset;
        EXPECT_EQ(scs()->super_block_size, c.sb) << (int)c.preset << " qp " << c.qp;
        if (c.sb == 128) {
            EXPECT_TRUE(scs()->block_geometry_mode == 9 || scs()->block_geometry_mode == 10);
        }
        cfg_.avif = false;
    }
}

TEST_F(EncHandleTest, VbrQuantizerFromBitsPerSample) {
    cfg_.rate_control_mode = 1, cfg_.target_bit_rate = 1000000, cfg_.source_width = 1920, cfg_.source_height = 1080;
    cfg_.frame_rate_numerator = 30, cfg_.frame_rate_denominator = 1;
    ASSERT_EQ(apply(), UD_ErrorNone);
    // 1000000 x 60 / (1920 x 1080 x 30) is about 0.96, which is cut to 0 and selects the highest
    // quantizer in this test.
    EXPECT_EQ(scs()->static_config.qp, 55u);
    // Half a picture per second: 57 bits per sample and minute, not a division by zero.
    cfg_.frame_rate_numerator = 1, cfg_.frame_rate_denominator = 2;
    ASSERT_EQ(apply(), UD_ErrorNone);
    EXPECT_EQ(scs()->static_config.qp, 30u);
    // 100 Mbit/s: 6e9 bits a minute exceed 32 bits; 96 bits per sample and minute.
    cfg_.frame_rate_numerator = 30, cfg_.target_bit_rate = 100000000, cfg_.frame_rate_denominator = 1;
    ASSERT_EQ(apply(), UD_ErrorNone);
    EXPECT_EQ(scs()->static_config.qp, 30u);
    // 4 Mbit/s at 30 fps, 720p: 8 bits per sample and minute.
    cfg_.target_bit_rate = 4000000, cfg_.source_width = 1280, cfg_.source_height = 720;
    ASSERT_EQ(apply(), UD_ErrorNone);
    EXPECT_EQ(scs()->static_config.qp, 30u);
    cfg_.target_bit_rate = 2000000;
    ASSERT_EQ(apply(), UD_ErrorNone);
    EXPECT_EQ(scs()->static_config.qp, 40u);
}

TEST_F(EncHandleTest, SegmentsPoolsAndThreads) {
    cfg_.source_width = 1920, cfg_.source_height = 1080, cfg_.level_of_parallelism = 6, cfg_.enc_mode = 8;
    cfg_.qp = 35;
    ASSERT_EQ(apply(), UD_ErrorNone);
    // The segment counts below rest on this size: 1920 / 64 = 30 columns and 1080 / 64 rounded up
    // = 17 rows. With 128 there would be at most 15 by 9 superblocks.
    ASSERT_EQ(scs()->super_block_size, 64u);
    EXPECT_EQ(scs()->enc_dec_segment_columns, 30u);
    EXPECT_EQ(scs()->enc_dec_segment_rows, 17u);
    EXPECT_EQ(scs()->me_segment_columns, 6u);
    EXPECT_EQ(scs()->me_segment_rows, 8u);
    EXPECT_EQ(scs()->cdef_segment_columns, 3u);
    EXPECT_EQ(scs()->cdef_segment_rows, 2u);
    EXPECT_EQ(scs()->rest_segment_columns, 4u);
    EXPECT_EQ(scs()->rest_segment_rows, 2u);
    for (uint32_t fifo : {scs()->pd_results_fifo_count, scs()->tpl_tasks_fifo_count,
                          scs()->enc_dec_tasks_fifo_count})
        EXPECT_LE(fifo, 300u);
    EXPECT_EQ(scs()->enc_dec_tasks_fifo_count, 300u); // 30 x 17 segments x pictures, capped
    EXPECT_EQ(scs()->output_stream_count, scs()->ppcs_count + 2);
    // One processor: level 1, one thread per stage.
    use_processors(1);
    cfg_.level_of_parallelism = 0;
    ASSERT_EQ(apply(), UD_ErrorNone);
    EXPECT_EQ(scs()->resolved_level_of_parallelism, 1u);
    EXPECT_EQ(scs()->total_process_count, 16u);
    EXPECT_EQ(scs()->pcs_count, 1u);
    use_processors(8);
    ASSERT_EQ(apply(), UD_ErrorNone);
    EXPECT_EQ(scs()->resolved_level_of_parallelism, 4u);
    // AVIF: two input buffers and parent controls, one picture control set and reference.
    cfg_.avif = 1, cfg_.intra_period_length = 0;
    ASSERT_EQ(apply(), UD_ErrorNone);
    EXPECT_EQ(scs()->input_buffer_count, 2u);
    EXPECT_EQ(scs()->ppcs_count, 2u);
    EXPECT_EQ(scs()->pcs_count, 1u);
    EXPECT_EQ(scs()->reference_count, 1u);
}

} // namespace
