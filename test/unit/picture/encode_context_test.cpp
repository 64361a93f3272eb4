/*
 * Checks the life cycle of the encoder's shared context: what its constructor sets up, what its
 * destructor releases, and how two of its parts, the undisplayed picture queue and the first-pass
 * statistics buffer, behave on their own. Most tests build a context through a holder that
 * destroys it at scope end, and assert the constructor's return code before touching the members.
 * Allocation failures are injected, either swept over the whole construction or aimed at one queue
 * growth. A failure armed by hand has to be disarmed again, as it acts on the allocator and not on
 * one context.
 */
#include <stdint.h>

#include <vector>

#include "support/alloc_failure_sweep.h"
#include "picture/encode_context.h"
#include "gtest/gtest.h"
#include "support/log_capture.h"
#include "base/ryx_object.h"
#include "base/test_seams.h"

namespace {

// Owns a zeroed heap context for one test. The order of the members matters: ctx is initialised
// first because the initialiser of rc constructs it. The destructor deletes the object whatever rc
// says, so a partly built context is released too.
struct ContextHolder {
    EncodeContext *ctx = (EncodeContext *)ryx_calloc(1, sizeof(EncodeContext));
    int32_t        rc  = encode_context_ctor(ctx, nullptr);
    ~ContextHolder() { RYX_DELETE_OBJECT(ctx); }
};

TEST(EncodeContextTest, FreshContextHoldsTheConstructedState) {
    ContextHolder h;
    ASSERT_EQ(h.rc, (int32_t)UD_ErrorNone);
    const EncodeContext *ctx = h.ctx;
    EXPECT_EQ(ctx->initial_picture, 1);
    EXPECT_EQ(ctx->terminating_picture_number, UINT64_MAX);
    EXPECT_EQ(ctx->sc_preset, 5);
    EXPECT_EQ(ctx->rc.recode_tolerance_pct, 25);
    EXPECT_EQ(ctx->min_aligned_window_rate, 0xfffffffffffffull);
    EXPECT_EQ(ctx->roi_map, nullptr);
    EXPECT_EQ(ctx->undisplayed_count, 0u);

    // 35 first-pass statistics slots, every cursor at the first one.
    const FirstPassStatsBuffer &sb = ctx->stats_buf_ctx;
    // All cursors start on the buffer the context itself owns; only stats_in_buf_end, checked
    // below, points past the slots.
    EXPECT_EQ(sb.stats_in_start, ctx->stats_in_buffer);
    EXPECT_EQ(sb.stats_in_current, ctx->stats_in_buffer);
    EXPECT_EQ(sb.stats_in_end, ctx->stats_in_buffer);
    EXPECT_EQ(sb.stats_in_buf_end - sb.stats_in_start, 35);
    EXPECT_EQ(sb.last_index, -1);
    ASSERT_NE(sb.total_stats, nullptr);
    ASSERT_NE(sb.total_left_stats, nullptr);
    for (const FirstPassStats *t : {sb.total_stats, sb.total_left_stats}) {
        EXPECT_EQ(t->duration, 1.0);
        EXPECT_EQ(t->count, 0.0);
        EXPECT_EQ(t->frame_size_bits, 0);
    }
    EXPECT_NE(sb.mutex, nullptr);

    for (uint32_t i = 0; i < PD_DPB_SLOT_COUNT; ++i) {
        ASSERT_NE(ctx->pd_dpb[i], nullptr);
        EXPECT_NE(ctx->pd_dpb[i]->destructor, nullptr);
        EXPECT_EQ(ctx->pd_dpb[i]->is_valid, 0);
    }
    // Each record is numbered by its place in the ring, and a frame size of -1 keeps an unfilled
    // record apart from one of size 0.
    for (uint32_t i = 0; i < CODED_FRAMES_STAT_QUEUE_SIZE; ++i) {
        ASSERT_NE(ctx->coded_frames_stat_queue[i], nullptr);
        EXPECT_EQ(ctx->coded_frames_stat_queue[i]->picture_number, i);
        EXPECT_EQ(ctx->coded_frames_stat_queue[i]->frame_size, -1);
    }
    // One block of 256 group records, 112 bytes apart, all free.
    const uint8_t *base = (const uint8_t *)ctx->rc_param_queue[0];
    // The pointers must step through a single allocation: record 3 lies 336 bytes after record 0.
    // A change to the size of the record changes the 112 here.
    for (uint32_t k = 0; k < RC_PARAM_QUEUE_SIZE; ++k) {
        EXPECT_EQ((const uint8_t *)ctx->rc_param_queue[k] - base, (ptrdiff_t)(112 * k));
        EXPECT_EQ(ctx->rc_param_queue[k]->picture_count, -1);
        EXPECT_EQ(ctx->rc_param_queue[k]->finished_count, 0);
    }
    for (RyxHandle m : {ctx->recon_count_mutex, ctx->eos_mutex, ctx->pd_dpb_mutex, ctx->reference_queue_mutex,
                        ctx->sc_buffer_mutex, ctx->rc_mutex, ctx->rate_factor_mutex, ctx->frames_since_key_mutex,
                        ctx->rc_param_queue_mutex})
        EXPECT_NE(m, nullptr);
}

// The sweep repeats the lambda with failing allocations and returns how many there are to fail.
// The lambda must therefore return the error code and leave nothing allocated on each path.
TEST(EncodeContextTest, EveryAllocationFailureIsUndone) {
    const uint64_t total = sweep_allocation_failures([] {
        EncodeContext *ctx = (EncodeContext *)ryx_calloc(1, sizeof(EncodeContext));
        if (!ctx)
            return (int32_t)UD_ErrorInsufficientResources;
        const int32_t rc = encode_context_ctor(ctx, nullptr);
        // Runs after a failed constructor as well, so the destructor has to cope with members that
        // were never reached and are still zero from the calloc.
        RYX_DELETE_OBJECT(ctx);
        return rc;
    });
    // pd_picture_queue, the 8 slots and their array, the statistics buffer,
    // its two totals and its mutex, the ring and its 2000 records, the group
    // array and block, and the context's nine mutexes.
    EXPECT_EQ(total, 1u + 1 + 1 + 8 + 3 + 1 + 1 + 2000 + 2 + 9);
}

// A global, because the destructor is a plain function pointer and cannot carry a counter; the
// test resets it before use.
int g_entry_destroyed = 0;
// Holds nothing but the destructor pointer, so an entry cast from it can be torn down but must not
// be used as a real T.
struct TestEntry {
    void (*destructor)(void *);
};
void test_entry_dtor(void *) { ++g_entry_destroyed; }

// Fills a queue the way initialisation does: owned entries behind a pointer array.
template <class T> void fill_queue(T **&queue, uint32_t &size, uint32_t count) {
    // The queue and its size are references, so the context's own members are filled. The array
    // and each entry are separate allocations, which the context's destructor has to release one
    // by one.
    queue = (T **)ryx_calloc(count, sizeof(*queue));
    for (uint32_t i = 0; i < count; ++i) {
        TestEntry *e  = (TestEntry *)ryx_calloc(1, sizeof(TestEntry));
        e->destructor = test_entry_dtor;
        queue[i]      = (T *)e;
    }
    size = count;
}

// Destroys the same context three times: twice by direct calls and once more when the holder
// leaves the inner scope. The different queue lengths make a skipped queue visible in the total of
// 18; without the 4 entries of pm_input_queue it would be 14.
TEST(EncodeContextTest, DestructorReleasesTheQueuesThatInitialisationAdds) {
    g_entry_destroyed = 0;
    {
        ContextHolder h;
        ASSERT_EQ(h.rc, (int32_t)UD_ErrorNone);
        EncodeContext *ctx = h.ctx;
        fill_queue(ctx->pd_reorder_queue, ctx->pd_reorder_queue_size, 3);
        fill_queue(ctx->pm_input_queue, ctx->pm_input_queue_size, 4);
        fill_queue(ctx->reference_queue, ctx->reference_queue_size, 5);
        fill_queue(ctx->packetization_reorder_queue, ctx->packetization_reorder_queue_size, 6);
        ctx->prediction_structure_group = (PredictionStructureGroup *)ryx_calloc(1, sizeof(PredictionStructureGroup));
        ASSERT_EQ(prediction_structure_group_ctor(ctx->prediction_structure_group), (int32_t)UD_ErrorNone);
        ctx->stats_out.stat     = (FirstPassStats *)ryx_calloc(100, sizeof(FirstPassStats));
        ctx->stats_out.capacity = 100;
        encode_context_dtor(ctx);
        EXPECT_EQ(g_entry_destroyed, 3 + 4 + 5 + 6);
        // Pointers and sizes must be cleared, not just freed, since that is what makes the
        // repeated calls harmless.
        EXPECT_EQ(ctx->reference_queue, nullptr);
        EXPECT_EQ(ctx->reference_queue_size, 0u);
        EXPECT_EQ(ctx->packetization_reorder_queue_size, 0u);
        EXPECT_EQ(ctx->prediction_structure_group, nullptr);
        EXPECT_EQ(ctx->stats_out.stat, nullptr);
        EXPECT_EQ(ctx->rc_param_queue, nullptr);
        EXPECT_EQ(ctx->pd_dpb, nullptr);
        encode_context_dtor(ctx); // every member is already gone: nothing twice
    }
    // Checked outside the scope, after the holder's own delete, to show that no entry was
    // destroyed again.
    EXPECT_EQ(g_entry_destroyed, 3 + 4 + 5 + 6);
}

TEST(EncodeContextTest, UndisplayedQueueKeepsEveryPictureBeyondItsNominalSize) {
    ContextHolder h;
    ASSERT_EQ(h.rc, (int32_t)UD_ErrorNone);
    // Twice the nominal size and 7 more, so the queue has to grow. It hands back the addresses it
    // was given, so the vector must not be resized while they are queued.
    std::vector<ObjectWrapper> wrappers(UNDISPLAYED_QUEUE_SIZE * 2 + 7);
    LogCapture log(RYX_LOG_ERROR);
    for (ObjectWrapper &w : wrappers) ASSERT_EQ(push_undisplayed(h.ctx, &w), (int32_t)UD_ErrorNone);
    EXPECT_EQ(h.ctx->undisplayed_count, wrappers.size());
    // Going past the nominal size is logged as an error, yet each push still succeeds.
    EXPECT_NE(log.text().find("bug, too many frames in undisplayed queue"), std::string::npos);
    // Pictures come out in the order they went in, also across the growth.
    for (ObjectWrapper &w : wrappers) EXPECT_EQ(pop_undisplayed(h.ctx), &w);
    // Draining exactly what was pushed logs no underflow; the one pop beyond it returns null and
    // does.
    EXPECT_EQ(log.text().find("bug, no frame in undisplayed queue"), std::string::npos);
    EXPECT_EQ(pop_undisplayed(h.ctx), nullptr);
    EXPECT_NE(log.text().find("bug, no frame in undisplayed queue"), std::string::npos);
}

TEST(EncodeContextTest, UndisplayedQueueThatCannotGrowKeepsWhatItHad) {
    ContextHolder h;
    ASSERT_EQ(h.rc, (int32_t)UD_ErrorNone);
    std::vector<ObjectWrapper> wrappers(UNDISPLAYED_QUEUE_SIZE + 1);
    LogCapture log(RYX_LOG_FATAL);
    for (uint32_t i = 0; i < UNDISPLAYED_QUEUE_SIZE; ++i)
        ASSERT_EQ(push_undisplayed(h.ctx, &wrappers[i]), (int32_t)UD_ErrorNone);
    // The nominal size is used up, so the next push needs memory and meets the failure. It must
    // report the error and leave the count, the entries and their order as they were.
    ryx_alloc_fail_at(1);
    EXPECT_EQ(push_undisplayed(h.ctx, &wrappers.back()), (int32_t)UD_ErrorInsufficientResources);
    ryx_alloc_fail_at(0);
    EXPECT_EQ(h.ctx->undisplayed_count, UNDISPLAYED_QUEUE_SIZE);
    for (uint32_t i = 0; i < UNDISPLAYED_QUEUE_SIZE; ++i) EXPECT_EQ(pop_undisplayed(h.ctx), &wrappers[i]);
}

TEST(EncodeContextTest, StatisticsBufferSizing) {
    // A frame count of zero or less falls back to the default of 35; a positive one gets one slot
    // more, so 10 frames give 11.
    struct {
        int32_t frames, expected;
    } cases[] = {{-5, 35}, {0, 35}, {1, 2}, {10, 11}, {300, 301}};
    for (const auto &c : cases) {
        EXPECT_EQ(stats_buffer_frame_count(c.frames, 35), c.expected) << c.frames;
        FirstPassStats      *buffer = nullptr;
        FirstPassStatsBuffer sb{};
        ASSERT_EQ(stats_buffer_init(&buffer, &sb, c.frames), (int32_t)UD_ErrorNone);
        EXPECT_EQ(sb.stats_in_buf_end - sb.stats_in_start, c.expected);
        stats_buffer_dealloc(&sb, &buffer);
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(sb.total_stats, nullptr);
        EXPECT_EQ(sb.mutex, nullptr);
    }
}

} // namespace
