/* Rate control on its thread between a stand-in picture manager and
 * packetization, with pools of zeroed parents, input headers and sequence
 * headers whose objects feedback releases. */
#ifndef RYX_TEST_RC_STAGE_FIXTURE_H
#define RYX_TEST_RC_STAGE_FIXTURE_H

#include <stdint.h>

#include <vector>

#include "picture/superblock.h"
#include "picture/encode_context.h"
#include "gtest/gtest.h"
#include "support/picture_set_fixture.h"
#include "pipeline/process_messages.h"
#include "pipeline/rc_process.h"
#include "base/ryx_malloc.h"
#include "base/ryx_object.h"
#include "base/sys_resource_manager.h"
#include "base/threads.h"

namespace rc_stage {

// Runs rate_control_kernel on a thread of its own while the test plays the stages on both sides:
// post() puts a task in the tasks pool and next_result() reads what comes out of the results pool.
// The other pools supply zero-filled objects through take(), and their creators report a failed
// allocation as insufficient resources. RcStage builds pools, context and sequence settings before
// it starts the thread, and its destructor stops the thread before releasing them.
inline UdErrorType zeroed_ppcs(void **object, void *) {
    *object = ryx_calloc(1, sizeof(PictureParentControlSet));
    return *object ? UD_ErrorNone : UD_ErrorInsufficientResources;
}
inline UdErrorType zeroed_header(void **object, void *) {
    *object = ryx_calloc(1, sizeof(UdBufferHeader));
    return *object ? UD_ErrorNone : UD_ErrorInsufficientResources;
}
inline void free_payload(void *p) { ryx_free(p); }

inline SystemResource *pool(RyxCreator creator, uint32_t count = 1, RyxDctor destroyer = nullptr) {
    SystemResource *r = nullptr;
    // EXPECT rather than ASSERT, because a fatal gtest assertion returns void and cannot stand in
    // a function that returns a value.
    EXPECT_EQ(ryx_new_object(&r, system_resource_create, count, 1u, 1u, creator, (void *)nullptr, destroyer),
              UD_ErrorNone);
    return r;
}

// The caller receives the wrapper and has to publish or release it; post() does the former.
inline ObjectWrapper *take(SystemResource *r) {
    ObjectWrapper *w = nullptr;
    EXPECT_EQ(acquire_empty_object(system_resource_get_producer_fifo(r, 0), &w), UD_ErrorNone);
    return w;
}

// Rate control on its thread between a stand-in picture manager and packetization.
struct RcStage : PictureSet {
    EncodeContext  *ctx     = (EncodeContext *)ryx_calloc(1, sizeof(EncodeContext));
    SystemResource *tasks   = pool(rate_control_tasks_creator, 8);
    SystemResource *results = pool(rate_control_results_creator, 8);
    SystemResource *parents = pool(zeroed_ppcs);
    SystemResource *inputs  = pool(zeroed_header, 1, free_payload);
    SystemResource *seqs    = pool(zeroed_header, 1, free_payload);
    void           *rc_ctx  = nullptr;
    RyxHandle       thread  = nullptr;
    std::vector<SuperBlock>   sbs{4};
    std::vector<SuperBlock *> sb_ptrs;
    RcStage() {
        encode_context_ctor(ctx, nullptr);
        scs->encode_context                 = ctx;
        scs->static_config.rate_control_mode = RC_MODE_CQP_CRF;
        scs->static_config.qp               = 35;
        scs->static_config.max_qp_allowed   = 63;
        scs->static_config.intra_period_length = 64;
        scs->rc_qindex_derivation           = 1;
        for (auto &sb : sbs) sb_ptrs.push_back(&sb);
        // Taken only after the loop has filled sb_ptrs, since push_back may move the array. The
        // count on the next line has to match the number of entries.
        pcs->sb_ptr_array   = sb_ptrs.data();
        pcs->sb_total_count = 4;
        ppcs->picture_qp    = 35;
        EXPECT_EQ(rate_control_context_ctor(&rc_ctx, tasks, results, nullptr, 0), UD_ErrorNone);
        // Started last, so the kernel never sees a half-built context or sequence.
        thread = thread_create(rate_control_kernel, rc_ctx);
    }
    ~RcStage() {
        // Shutting down the task FIFOs ends the kernel's wait for work; without it the join could
        // block forever. The context and pools may go only after the join, as the thread uses them
        // until then.
        shutdown_consumer_fifos(tasks);
        thread_join_and_destroy(thread);
        ryx_destroy_object(rc_ctx);
        ryx_free(rc_ctx);
        for (SystemResource *r : {tasks, results, parents, inputs, seqs}) {
            shutdown_consumer_fifos(r);
            RYX_DELETE_OBJECT(r);
        }
        RYX_DELETE_OBJECT(ctx);
    }
    /* The picture becomes a key picture of a five-level structure. */
    void key_picture() {
        ppcs->frame_type          = 0;
        ppcs->slice_type          = 1;
        ppcs->is_reference        = 1;
        ppcs->hierarchical_levels = 5;
    }
    // The payload wrapper travels in pcs_wrapper whatever the task type.
    void post(uint32_t type, ObjectWrapper *payload) {
        ObjectWrapper *w = take(tasks);
        auto          *t = static_cast<RateControlTasks *>(w->payload);
        t->task_type     = type;
        t->pcs_wrapper   = payload;
        publish_full_object(w);
    }
    RateControlResults next_result() {
        ObjectWrapper *w = nullptr;
        EXPECT_EQ(acquire_full_object(system_resource_get_consumer_fifo(results, 0), &w), UD_ErrorNone);
        // Copied before the wrapper is released, because a released object can be handed out again
        // and overwritten by the kernel's thread.
        RateControlResults r = *static_cast<RateControlResults *>(w->payload);
        release_object_reference(w);
        return r;
    }
};

} // namespace rc_stage

#endif
