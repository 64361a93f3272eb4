/*
 * A superblock's mode-decision controls do not depend on what the thread
 * coded before: every EncDec thread has one context, and the threads take
 * the segments as they come, so a field left from an earlier superblock
 * (another picture's, perhaps) would make the stream follow the thread count.
 * A context whose records hold anything must give, pass after pass, the
 * records and pass controls of a fresh one.
 */
#include <string.h>

#include <memory>
#include <utility>

#include "gtest/gtest.h"
#include "presets/md_inter_signals.h"
#include "support/md_motion_stats_fixture.h"
#include "mode_decision/md_context.h"
#include "presets/md_signals.h"
#include "support/picture_set_fixture.h"

namespace {

enum Pass { REGULAR_PD0, LIGHT_PD0, LIGHT_PD0_LEVEL_5, REGULAR_PD1, LIGHT_PD1 };

struct Superblock : PictureSet {
    std::unique_ptr<ModeDecisionContext> ctx{new ModeDecisionContext()};
    OneSuperblockStatistics              stats;
    Superblock(int8_t preset, uint8_t rtc, bool intra) {
        scs->static_config.qp                      = 45;
        scs->static_config.rtc                     = rtc;
        scs->seq_header.enable_interintra_compound = 1;
        ppcs->picture_qp                           = 45;
        ppcs->ref_list0_count = ppcs->ref_list1_count = intra ? 0 : 2;
        ctx->sb_size                                  = 64;
        stats.attach(ppcs.get());
        picture(preset, intra ? 0 : 1, intra);
        set_picture_md_signals(scs.get(), pcs.get());
    }
    void run(Pass p) {
        switch (p) {
        case REGULAR_PD0:
        case REGULAR_PD1:
            ctx->pd_pass = p == REGULAR_PD0 ? 0 : 1;
            set_md_pass_signals(scs.get(), pcs.get(), ctx.get());
            break;
        case LIGHT_PD0:
        case LIGHT_PD0_LEVEL_5:
            ctx->pd_pass         = 0;
            ctx->ctrls.lpd0.mode = p == LIGHT_PD0 ? 2 : 5;
            set_light_pd0_signals(scs.get(), pcs.get(), ctx.get());
            break;
        case LIGHT_PD1:
            ctx->pd_pass         = 1;
            ctx->ctrls.lpd1.mode = 0;
            set_light_pd1_signals(pcs.get(), ctx.get());
            break;
        }
    }
};

template <class T> bool same_bytes(const T &a, const T &b) { return memcmp(&a, &b, sizeof(T)) == 0; }

TEST(MdSuperblockControlsTest, PassesSeeAFreshContextsRecordsWhateverTheThreadCodedBefore) {
    // The passes of one superblock, as the EncDec kernel runs them: either
    // first pass (or none, when only 64x64 blocks are allowed), then either
    // second pass.
    static const struct {
        const char *name;
        Pass        passes[2];
        int         count;
    } orders[] = {{"regular, regular", {REGULAR_PD0, REGULAR_PD1}, 2},
                  {"light, light", {LIGHT_PD0, LIGHT_PD1}, 2},
                  {"light, regular", {LIGHT_PD0, REGULAR_PD1}, 2},
                  {"light at level 5, light", {LIGHT_PD0_LEVEL_5, LIGHT_PD1}, 2},
                  {"regular, light", {REGULAR_PD0, LIGHT_PD1}, 2},
                  {"second light only", {LIGHT_PD1, LIGHT_PD1}, 1}};
    static const struct {
        int8_t  preset;
        uint8_t rtc;
        bool    intra;
    } pictures[] = {{5, 0, false}, {5, 0, true}, {8, 0, false}, {10, 0, false}, {10, 1, false}, {12, 1, true}};
    for (const auto &pic : pictures)
        for (const auto &o : orders)
            for (uint8_t poison : {0x00, 0x5A, 0xFF}) {
                SCOPED_TRACE(::testing::Message() << "preset " << (int)pic.preset << " rtc " << (int)pic.rtc
                                                  << (pic.intra ? " intra" : " inter") << ", passes " << o.name
                                                  << ", records left at 0x" << std::hex << (int)poison);
                Superblock fresh(pic.preset, pic.rtc, pic.intra), used(pic.preset, pic.rtc, pic.intra);
                // The thread coded a superblock of a slow-preset picture before
                // (its passes derive the pass controls too), and its records
                // hold whatever else.
                Superblock earlier(2, 0, false);
                std::swap(earlier.ctx, used.ctx);
                set_sb_md_signals(earlier.scs.get(), earlier.pcs.get(), earlier.ctx.get());
                earlier.run(REGULAR_PD0);
                earlier.run(REGULAR_PD1);
                std::swap(earlier.ctx, used.ctx);
                memset(&used.ctx->ctrls, poison, sizeof(used.ctx->ctrls));
                set_sb_md_signals(fresh.scs.get(), fresh.pcs.get(), fresh.ctx.get());
                set_sb_md_signals(used.scs.get(), used.pcs.get(), used.ctx.get());
                for (int i = 0; i < o.count; ++i) {
                    SCOPED_TRACE(::testing::Message() << "after pass " << i);
                    fresh.run(o.passes[i]);
                    used.run(o.passes[i]);
                    EXPECT_TRUE(same_bytes(used.ctx->ctrls, fresh.ctx->ctrls));
                    EXPECT_TRUE(same_bytes(used.ctx->inter, fresh.ctx->inter));
                    EXPECT_TRUE(same_bytes(used.ctx->txt_ctrls, fresh.ctx->txt_ctrls));
                    EXPECT_TRUE(same_bytes(used.ctx->txs_ctrls, fresh.ctx->txs_ctrls));
                    EXPECT_TRUE(same_bytes(used.ctx->rdoq_ctrls, fresh.ctx->rdoq_ctrls));
                    EXPECT_EQ(used.ctx->compound_similarity_threshold, fresh.ctx->compound_similarity_threshold);
                    EXPECT_EQ(used.ctx->obmc_max_size, fresh.ctx->obmc_max_size);
                }
            }
}

} // namespace
