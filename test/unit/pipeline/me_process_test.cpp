/* The motion-estimation stage's own work around the searches: its search
 * state (built by the context constructor, failures reported and nothing
 * left behind), and the open-loop intra search run over exactly the 64x64
 * blocks of the task's segment when the picture asks for it. */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "support/alloc_failure_sweep.h"
#include "support/av1_intra_reference.h"
#include "support/enc_api_fixture.h"
#include "gtest/gtest.h"
#include "motion/me_context.h"
#include "pipeline/me_process.h"
#include "motion/open_loop_intra.h"
#include "support/open_loop_intra_world.h"
#include "picture/pcs.h"
#include "pipeline/process_messages.h"
#include "base/ryx_object.h"
#include "dsp/rtcd.h"
#include "picture/sequence_control_set.h"

namespace {

TEST(MeContextCtor, SetsItsDefaultsAndLeavesNothingWhenTheScratchFails) {
    MeContext *kept = nullptr;
    sweep_allocation_failures([&] {
        MeContext *ctx = static_cast<MeContext *>(ryx_calloc(1, sizeof(MeContext)));
        if (!ctx)
            return (int32_t)UD_ErrorInsufficientResources;
        ctx->me_type     = 7; // a constructor that forgot its defaults would leave these
        ctx->num_lists   = 2;
        ctx->num_refs[1] = 3;
        const int32_t rc = ryx_aom_me_context_ctor(ctx);
        if (rc == (int32_t)UD_ErrorNone && !kept) {
            kept = ctx;
            return rc;
        }
        RYX_DELETE_OBJECT(ctx);
        return rc;
    });
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->me_type, 0u);
    EXPECT_EQ(kept->num_lists, 1);
    EXPECT_EQ(kept->num_refs[1], 0);
    ASSERT_NE(kept->me_scratch, nullptr);
    memset(kept->me_scratch, 0xA5, 256); // the whole scratch is the context's (AddressSanitizer)
    RYX_DELETE_OBJECT(kept);
    EXPECT_EQ(kept, nullptr);
}

// The stage's context on a real encoder: every failed allocation, its own
// or the search state's, is reported and frees what was made.
class MeProcessContextTest : public enc_test::EncApiTest {};

TEST_F(MeProcessContextTest, ConstructorFailuresLeaveNothing) {
    open();
    sweep_allocation_failures([&] {
        void         *slot = nullptr;
        const int32_t rc   = (int32_t)motion_estimation_context_ctor(&slot, enc(), 0);
        if (rc == (int32_t)UD_ErrorNone) {
            MotionEstimationContext *ctx = static_cast<MotionEstimationContext *>(slot);
            EXPECT_NE(ctx->me_context->me_scratch, nullptr);
            EXPECT_EQ(ctx->me_context->num_lists, 1);
        }
        RYX_DELETE_OBJECT(slot);
        return rc;
    });
}

/* The stage around a random intra picture: its context with a real search
 * state and a results channel. */
struct OisStage {
    ois_test::World          wd;
    SystemResource          *results = nullptr;
    MotionEstimationContext  ctx{};
    ObjectWrapper            wrapper{};

    OisStage(uint32_t width, uint32_t height) : wd(width, height, {"all modes", width, height, 12, 0, 0, COEFF_SHAPE_ALL}) {
        setup_intra_c_only();
        wd.fill_random();
        PictureParentControlSet *p = wd.ppcs.get();
        p->slice_type              = 1;
        p->is_reference            = 1;
        p->enhanced_picture        = &wd.input;
        wd.scs->b64_size           = 64;
        wrapper.payload            = p;
        EXPECT_EQ(ryx_new_object(&results, system_resource_create, 8u, 1u, 1u, motion_estimation_results_creator,
                                 (void *)nullptr, (RyxDctor) nullptr),
                  UD_ErrorNone);
        ctx.output_fifo = system_resource_get_producer_fifo(results, 0);
        ctx.me_context  = static_cast<MeContext *>(ryx_calloc(1, sizeof(MeContext)));
        EXPECT_EQ(ryx_aom_me_context_ctor(ctx.me_context), 0);
    }
    ~OisStage() {
        RYX_DELETE_OBJECT(ctx.me_context);
        RYX_DELETE_OBJECT(results);
    }
    void run(uint32_t segment) {
        PictureDecisionResults task{};
        task.pcs_wrapper   = &wrapper;
        task.segment_index = segment;
        task.task_type     = TASK_PAME;
        ObjectWrapper in{};
        in.payload = &task;
        motion_estimation_process_task(&ctx, &in);
        ObjectWrapper *r = nullptr;
        try_acquire_full_object(system_resource_get_consumer_fifo(results, 0), &r);
        ASSERT_NE(r, nullptr); // every segment posts its result
        release_object_reference(r);
    }
};

// With the picture's switch on, the 16x16 results of the segment's 64x64
// blocks are those of the search of each block, and no other entry is
// touched; with it off nothing is.
TEST(MeProcessOpenLoopIntra, SearchesExactlyTheSegmentsBlocks) {
    struct Case {
        const char *name;
        uint8_t     enabled;
        uint32_t    seg_cols, seg_rows, segment;
        uint32_t    x0, x1, y0, y1; /* the segment's 64x64 blocks, worked out by hand */
    } cases[] = {
        {"off", 0, 2, 2, 3, 0, 0, 0, 0},
        {"2x2 grid, last segment", 1, 2, 2, 3, 2, 4, 1, 3},
        {"2x2 grid, first segment", 1, 2, 2, 0, 0, 2, 0, 1},
        {"one segment", 1, 1, 1, 0, 0, 4, 0, 3},
        {"more segment rows than block rows: empty", 1, 1, 4, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OisStage st(200, 136); // 4 x 3 blocks of 64x64, the last column and row partial
        ois_test::World &wd        = st.wd;
        wd.scs->me_segment_columns = c.seg_cols;
        wd.scs->me_segment_rows    = c.seg_rows;
        wd.ppcs->ois_enabled       = c.enabled;
        st.run(c.segment);

        // The same picture searched block by block by hand.
        std::vector<OisBlockResult>   want(wd.records.size(), OisBlockResult{-1, 99});
        std::vector<OisBlockResult *> ptrs;
        for (OisBlockResult &r : want) ptrs.push_back(&r);
        wd.me.ois_results = ptrs.data();
        for (uint32_t y = c.y0; y < c.y1; ++y)
            for (uint32_t x = c.x0; x < c.x1; ++x)
                ASSERT_EQ(ryx_aom_open_loop_intra_search(wd.ppcs.get(), y * wd.cols64 + x, &wd.input), 0);
        wd.me.ois_results = wd.pointers.data();
        uint32_t searched = 0;
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(wd.records[i].best_cost, want[i].best_cost) << "16x16 block " << i;
            EXPECT_EQ(wd.records[i].best_mode, want[i].best_mode) << "16x16 block " << i;
            searched += want[i].best_mode != 99;
        }
        EXPECT_EQ(searched != 0, c.x1 > c.x0 && c.y1 > c.y0); // the case exercises what it says
    }
}

} // namespace
