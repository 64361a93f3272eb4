/*
 * The interpolation-filter search of mode decision: the switch of each stage
 * comes from the stage and the search level alone, never from what the
 * context's last block left behind.
 */
#include <stdint.h>
#include <stdlib.h>

#include "gtest/gtest.h"

#include "prediction/convolve_params.h"
#include "mode_decision/md_block.h"
#include "mode_decision/md_context.h"
#include "picture/pcs.h"
#include "picture/sequence_control_set.h"

namespace {

/* The fast stage searches the filters at level 1 only. A context carries the
 * switch of its last block's last stage (on at levels 2 to 4); a fast stage
 * that kept it would search the filters or price them depending on which
 * block the thread coded before, so the stream would follow the thread count. */
TEST(InterpFilterSearchStages, FastStageSwitchFollowsTheLevelNotThePreviousBlock) {
    SequenceControlSet      *scs = (SequenceControlSet *)calloc(1, sizeof(SequenceControlSet));
    ModeDecisionContext     *ctx = (ModeDecisionContext *)calloc(1, sizeof(ModeDecisionContext));
    PictureParentControlSet  ppcs{};
    PictureControlSet        pcs{};
    ModeDecisionCandidateBuffer slot{};
    ModeDecisionCandidateBuffer *slots[1] = {&slot};
    uint64_t                 fast_cost = 0;
    pcs.ppcs                 = &ppcs;
    pcs.scs                  = scs;
    ppcs.interp_filter       = SWITCHABLE;
    slot.fast_cost           = &fast_cost;
    ctx->candidate_buffers   = slots;
    ctx->candidate_count     = 0;
    for (uint8_t &t : ctx->ctrls.intra.edge) t = 0xFF; // no angle-delta pass
    UdPictureBufferDesc input{};
    BlockSampleOffsets  offsets{};
    for (uint32_t level = 0; level <= 4; ++level)
        for (const uint8_t left_behind : {0, 1}) {
            ctx->ctrls.interp_filter.level = level;
            ctx->interp_filter_search       = left_behind;
            md_fast_cost_stage(&pcs, ctx, &input, &offsets, 0, 1);
            EXPECT_EQ(ctx->interp_filter_search, level == 1 ? 1 : 0)
                << "level " << level << ", left behind " << (int)left_behind;
        }
    free(ctx);
    free(scs);
}

} // namespace
