/* Failure paths of resource coordination: an allocation that fails for one
 * input is reported through the error callback (0x80001000) and costs that
 * input only. The end of stream still ends the stream, a picture that is not
 * handed on is nobody's previous picture, and what the input took goes back
 * to its pools. */
#include <string>
#include <vector>

#include "common/definitions.h"
#include "support/resource_coordination_fixture.h"
#include "support/returns_promptly.h"
#include "base/ryx_malloc.h"
#include "base/test_seams.h"

using namespace rc_test;

namespace {

enum class Structure { LowDelay, RandomAccess, Overlays };

const char *structure_name(Structure s) {
    return s == Structure::LowDelay ? "LowDelay" : s == Structure::RandomAccess ? "RandomAccess" : "Overlays";
}

// Every picture copies the geometry (resize configured): the first two
// allocations of an input are its picture's two geometry copies.
Tweak scaled(Structure s) {
    return [s](UdRyxAv1EncConfiguration &c) {
        c.resize_mode  = 1;
        c.resize_denom = 12;
        if (s == Structure::LowDelay)
            c.pred_structure = PRED_LOW_DELAY;
        c.enable_overlays = s == Structure::Overlays;
    };
}

class RcFailureTest : public ResourceCoordinationTest {
  protected:
    void start_recording(const Tweak &tweak) {
        start(tweak);
        clear_reported();
        enc()->app_callbacks[0]->error_handler = record_error;
        baseline_ = free_counts();
    }
    // Objects waiting in each pool the inputs take from (read while the stage is idle).
    std::vector<uint32_t> free_counts() const {
        std::vector<uint32_t> v;
        for (SystemResource *pool : {enc()->input_buffer_pool, enc()->luma_input_pool, enc()->ppcs_pools[0],
                                     enc()->pa_reference_pools[0], enc()->overlay_input_pools[0],
                                     enc()->input_command_resource})
        {
            if (pool) // the overlay inputs exist with overlays only
                v.push_back(free_count(pool));
        }
        return v;
    }
    uint32_t active_set_holds() const {
        ObjectWrapper *w = ctx_->active_scs_wrappers[0];
        mutex_lock(w->owner->empty_queue->mutex);
        const uint32_t n = w->live_count;
        mutex_unlock(w->owner->empty_queue->mutex);
        return n;
    }
    // What picture decision and the later stages release of a picture.
    void release_one(PictureParentControlSet *p) {
        if (p->scs->static_config.enable_overlays) {
            release_object_reference(p->scs_wrapper);
            release_object_reference(p->ppcs_wrapper);
        }
        release_picture(p);
    }
    // Takes everything handed on so far, in order, and records it. Random
    // access keeps the last picture (and its overlay) taken, so that the
    // record of the picture before the next input is in use; low delay has
    // one record, so it keeps none.
    void take_all() {
        while (PictureParentControlSet *p = next(100)) {
            got_.push_back({p->picture_number, p->is_overlay, p->end_of_sequence_flag, p->ppcs_wrapper,
                            p->previous_ppcs_wrapper, p->alt_ref_ppcs ? p->alt_ref_ppcs->ppcs_wrapper : nullptr,
                            p->b64_geom && p->sb_geom});
        }
        if (taken_.empty())
            return;
        size_t keep = taken_.size();
        while (keep > 0 && taken_[keep - 1]->is_overlay) --keep;
        if (keep > 0 && taken_[keep - 1]->scs->static_config.pred_structure != PRED_LOW_DELAY)
            --keep;
        for (size_t i = 0; i < keep; ++i) release_one(taken_[i]);
        taken_.erase(taken_.begin(), taken_.begin() + (ptrdiff_t)keep);
    }
    // Every pool is as full as before the first input once the rest is released.
    void release_everything() {
        settle();
        for (PictureParentControlSet *p : taken_) release_one(p);
        taken_.clear();
    }
    void expect_everything_back() {
        release_everything();
        EXPECT_EQ(free_counts(), baseline_);
        EXPECT_EQ(active_set_holds(), 0u) << "a reference on the active sequence set was never released";
    }
    void expect_end_signalled(uint64_t last) {
        mutex_lock(ec()->eos_mutex);
        const uint8_t  received = ec()->terminating_sequence_flag_received;
        const uint64_t number   = ec()->terminating_picture_number;
        mutex_unlock(ec()->eos_mutex);
        EXPECT_EQ(received, 1) << "the end of stream was never signalled";
        EXPECT_EQ(number, last);
    }
    // Sends an input while the k-th allocation from now fails.
    void send_failing(uint64_t k, bool eos) {
        LogCapture quiet(RYX_LOG_FATAL);
        ryx_alloc_fail_at(k);
        if (eos)
            send_eos();
        else
            send_picture();
        take_all();
        ryx_alloc_fail_at(0);
    }
    uint32_t free_count(const SystemResource *pool) const {
        mutex_lock(pool->empty_queue->mutex);
        const uint32_t n = pool->empty_queue->object_queue->count;
        mutex_unlock(pool->empty_queue->mutex);
        return n;
    }
    std::vector<uint64_t> numbers() const {
        std::vector<uint64_t> v;
        for (const Got &g : got_) v.push_back(g.number);
        return v;
    }

    // A picture as it was handed on (its record may hold another by now).
    struct Got {
        uint64_t       number;
        uint8_t        overlay, eos;
        ObjectWrapper *own, *previous, *alt_ref;
        bool           has_geometry;
    };
    std::vector<Got>      got_;
    std::vector<uint32_t> baseline_;
};

const std::vector<uint32_t> kOneAllocationFailure{(uint32_t)UD_ErrorInsufficientResources};

struct EndCase {
    Structure             structure;
    uint64_t              fail_at; /* the allocation of the end-of-stream input that fails */
    std::vector<uint64_t> numbers; /* of the pictures handed on */
};

class RcFailureAtTheEnd : public RcFailureTest, public ::testing::WithParamInterface<EndCase> {};

// The end-of-stream input's own record is never coded, but its geometry is
// copied like any picture's. When that copy fails, the pictures held back
// for it still leave, marked as the last, and the end of stream is
// signalled: otherwise the stream would never end.
TEST_P(RcFailureAtTheEnd, StillEndsTheStream) {
    const EndCase &k = GetParam();
    start_recording(scaled(k.structure));
    for (int i = 0; i < 3; ++i) {
        send_picture();
        take_all();
    }
    send_failing(k.fail_at, true);
    EXPECT_EQ(reported(), kOneAllocationFailure);
    EXPECT_EQ(numbers(), k.numbers);
    ASSERT_FALSE(got_.empty());
    // Random access holds the last picture back until it is known to be the last.
    const bool held = k.structure != Structure::LowDelay;
    for (size_t i = 0; i < got_.size(); ++i)
        EXPECT_EQ(got_[i].eos, held && got_[i].number == 2) << "end flag of handed-on picture " << i;
    expect_end_signalled(2);
    expect_everything_back();
    EXPECT_TRUE(returns_promptly([this] { stop(); }));
}

const EndCase kEndCases[] = {
    {Structure::LowDelay, 1, {0, 1, 2}},
    {Structure::LowDelay, 2, {0, 1, 2}},
    {Structure::RandomAccess, 1, {0, 1, 2}},
    {Structure::RandomAccess, 2, {0, 1, 2}},
    {Structure::Overlays, 1, {0, 1, 1, 2, 2}},
    {Structure::Overlays, 2, {0, 1, 1, 2, 2}},
};

INSTANTIATE_TEST_SUITE_P(Geometry, RcFailureAtTheEnd, ::testing::ValuesIn(kEndCases),
                         [](const ::testing::TestParamInfo<EndCase> &i) {
                             return std::string(structure_name(i.param.structure)) + "FailingAllocation" +
                                 std::to_string(i.param.fail_at);
                         });

struct MiddleCase {
    Structure             structure;
    uint64_t              fail_at; /* the allocation of input 2 that fails */
    std::vector<uint64_t> numbers;
};

class RcFailureInTheMiddle : public RcFailureTest, public ::testing::WithParamInterface<MiddleCase> {};

// A picture that cannot be coded goes back to the pool: the picture after
// it names the last picture handed on as its previous one, never the
// released record (which the pool hands out again, to that very picture
// or a later one). A failed overlay leaves its alt-ref without one. Nothing
// of the failed input stays taken.
TEST_P(RcFailureInTheMiddle, PreviousPictureIsOneHandedOn) {
    const MiddleCase &k = GetParam();
    start_recording(scaled(k.structure));
    for (int i = 0; i < 2; ++i) {
        send_picture();
        take_all();
    }
    send_failing(k.fail_at, false);
    EXPECT_EQ(reported(), kOneAllocationFailure);
    send_picture();
    take_all();
    send_eos();
    take_all();
    EXPECT_EQ(numbers(), k.numbers);
    const Got *last_shown = nullptr;
    for (const Got &g : got_) {
        SCOPED_TRACE(testing::Message() << "picture " << g.number << (g.overlay ? " (overlay)" : ""));
        if (g.overlay) {
            // An overlay's previous picture is its alt-ref, handed on just before it.
            EXPECT_EQ(g.previous, g.alt_ref);
            continue;
        }
        EXPECT_EQ(g.previous, last_shown ? last_shown->own : g.own);
        last_shown = &g;
    }
    expect_end_signalled(3);
    expect_everything_back();
    EXPECT_TRUE(returns_promptly([this] { stop(); }));
}

const MiddleCase kMiddleCases[] = {
    {Structure::RandomAccess, 1, {0, 1, 3}},
    {Structure::RandomAccess, 2, {0, 1, 3}},
    {Structure::Overlays, 1, {0, 1, 1, 3, 3}}, // the picture's own copy: no overlay either
    {Structure::Overlays, 3, {0, 1, 1, 2, 3, 3}}, // the overlay's copy: the alt-ref goes on alone
};

INSTANTIATE_TEST_SUITE_P(Geometry, RcFailureInTheMiddle, ::testing::ValuesIn(kMiddleCases),
                         [](const ::testing::TestParamInfo<MiddleCase> &i) {
                             return std::string(structure_name(i.param.structure)) + "FailingAllocation" +
                                 std::to_string(i.param.fail_at);
                         });

// An overlay that cannot have its copy of the input (the pool shut down
// while it waited) goes back to the pool. Its record last held another
// picture, whose input buffers the pool has since handed out again, here to
// the very input that waits: none of them is released for the overlay.
TEST_F(RcFailureTest, OverlayWithoutItsInputCopyReleasesNothingOfTheRecordsLastPicture) {
    start_recording(scaled(Structure::Overlays));
    for (int i = 0; i < 4; ++i) {
        send_picture();
        take_all();
    }
    ASSERT_EQ(numbers(), (std::vector<uint64_t>{0, 1, 1, 2, 2}));
    release_everything();
    // Every free overlay input copy is taken (the held-back overlay has one):
    // the next overlay waits for a copy.
    SystemResource             *overlays = enc()->overlay_input_pools[0];
    std::vector<ObjectWrapper *> held(free_count(overlays));
    for (ObjectWrapper *&w : held) ASSERT_EQ(acquire_empty_object(ec()->overlay_input_pool_fifo, &w), UD_ErrorNone);
    const uint32_t inputs_free = free_count(enc()->input_buffer_pool);
    const uint32_t luma_free   = free_count(enc()->luma_input_pool);
    send_picture();
    settle();
    EXPECT_TRUE(reported().empty()) << "the overlay waits for a copy";
    shutdown_producer_fifos(overlays);
    settle();
    EXPECT_EQ(reported(), kOneAllocationFailure);
    // The waiting input's alt-ref still holds the buffers it took.
    EXPECT_EQ(free_count(enc()->input_buffer_pool), inputs_free - 1);
    EXPECT_EQ(free_count(enc()->luma_input_pool), luma_free - 1);
    EXPECT_TRUE(returns_promptly([this] { stop(); }));
}

class RcFailureAtTheStart : public RcFailureTest, public ::testing::WithParamInterface<bool> {};

// Every allocation the first input makes (the sequence's geometry, its
// active copy, the picture's own geometry) fails in turn. Each failure is
// reported once, no picture goes on with missing geometry, the stage goes
// on with the next input and the stream still ends.
TEST_P(RcFailureAtTheStart, EachAllocationOfTheFirstInput) {
    const bool scale = GetParam();
    const Tweak tweak = [scale](UdRyxAv1EncConfiguration &c) {
        if (scale)
            c.resize_mode = 1, c.resize_denom = 12;
    };
    start_recording(tweak);
    ryx_alloc_fail_at(0);
    send_picture();
    settle();
    const uint64_t total = ryx_alloc_count();
    ASSERT_GT(total, 0u);
    for (uint64_t fail_at = 1; fail_at <= total; ++fail_at) {
        SCOPED_TRACE(testing::Message() << "allocation " << fail_at << " of " << total);
        ASSERT_TRUE(returns_promptly([this] { stop(); }));
        got_.clear();
        start_recording(tweak);
        {
            LogCapture quiet(RYX_LOG_FATAL);
            ryx_alloc_fail_at(fail_at);
            send_picture();
            settle();
            ryx_alloc_fail_at(0);
        }
        EXPECT_EQ(reported(), kOneAllocationFailure);
        for (int i = 0; i < 2; ++i) {
            send_picture();
            take_all();
        }
        send_eos();
        take_all();
        ASSERT_FALSE(got_.empty()) << "the stream never went on";
        for (const Got &g : got_) EXPECT_TRUE(g.has_geometry) << "picture " << g.number;
        EXPECT_EQ(got_.back().eos, 1);
        mutex_lock(ec()->eos_mutex);
        EXPECT_EQ(ec()->terminating_sequence_flag_received, 1);
        mutex_unlock(ec()->eos_mutex);
        expect_everything_back();
    }
}

INSTANTIATE_TEST_SUITE_P(Geometry, RcFailureAtTheStart, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &i) {
                             return i.param ? std::string("CopiedGeometry") : std::string("SharedGeometry");
                         });

} // namespace
