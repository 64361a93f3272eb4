/* One-pass VBR reads look-ahead statistics that picture decision and the
 * look-ahead stage keep writing while rate control runs. Whatever has
 * arrived beyond a picture's own window must not show in its budgets: the
 * key picture's budget, the readable window of the pictures after a base
 * layer picture, and the picture count of a GF group. */
#include <stdint.h>

#include "gtest/gtest.h"
#include "pipeline/initial_rc_process.h"
#include "support/rc_multipass_world.h"

namespace {

// A one-pass VBR sequence whose look-ahead records are written as picture
// decision writes them (one per picture, in display order), sized as the
// look-ahead stage sizes them, with the look-ahead stage's context.
struct OnePassWorld : MpWorld {
    InitialRateControlContext *irc =
        (InitialRateControlContext *)ryx_calloc(1, sizeof(InitialRateControlContext));
    uint32_t written = 0;
    OnePassWorld() {
        scs->static_config.intra_period_length = 119;
        scs->static_config.hierarchical_levels = 4;
        scs->one_pass_vbr                      = 1;
        init_single_pass(scs.get());
    }
    ~OnePassWorld() { ryx_free(irc); }
    // Picture decision's records up to picture n - 1; the pictures from 16 on
    // are far busier than the first ones.
    void write_records(uint32_t n) {
        for (; written < n; ++written) {
            PictureParentControlSet r{};
            r.scs            = scs.get();
            r.picture_number = written;
            r.frame_duration = 333333.3333;
            write_lookahead_stats(&r);
            FirstPassStats &rec = ctx->stats_buf_ctx.stats_in_start[written];
            rec.picture_number  = (int64_t)written;
            rec.frame_size_bits = written < 16 ? 2000 : 60000;
            rec.coded_error     = written < 16 ? 3000.0 : 900000.0;
        }
    }
    // Picture `decode_order` (its own display number) in `layer`.
    PictureParentControlSet *at(uint64_t decode_order, uint8_t layer, uint32_t ext_group) {
        const bool               key = decode_order == 0;
        PictureParentControlSet *p =
            pic(decode_order, key ? KEY_FRAME : INTER_FRAME, key ? KF_UPDATE : LF_UPDATE, (uint8_t)(layer + 1));
        p->decode_order        = decode_order;
        p->hierarchical_levels = 4;
        p->ext_group_size      = ext_group;
        return p;
    }
};

struct KeyBudget {
    int32_t active_worst;
    int64_t base_target, kf_group_bits, bits_left;
    bool    operator==(const KeyBudget &o) const {
        return active_worst == o.active_worst && base_target == o.base_target && kf_group_bits == o.kf_group_bits &&
            bits_left == o.bits_left;
    }
};

// The key picture's budget once the look-ahead stage has posted it and then
// gone on by `later_windows` base-layer windows before rate control ran.
KeyBudget key_budget_after(uint32_t later_windows) {
    OnePassWorld w;
    w.write_records(16);
    PictureParentControlSet *key = w.at(0, 0, 16);
    set_stats_window(w.irc, key);
    for (uint32_t k = 1; k <= later_windows; ++k) {
        w.write_records(16 * (k + 1));
        set_stats_window(w.irc, w.at(16 * k, 0, 16));
    }
    w.ctx->rc.kf_boost = 2000;
    RateControlGroup g;
    rate_control_group_reset(&g);
    mutex_lock(w.ctx->rc_mutex);
    restore_group_state(key, &g);
    vbr_picture_setup(key);
    int64_t target = key->base_frame_target;
    vbr_target_correction(key, &target);
    mutex_unlock(w.ctx->rc_mutex);
    return KeyBudget{w.ctx->rc.active_worst_quality, target, w.scs->kf_group_bits, w.scs->bits_left};
}

// The key picture's budget reads the totals of its own window: later windows
// added to the shared totals (busier pictures here) changed its quantizer.
TEST(RcVbrDeterminism, KeyBudgetReadsOnlyTheWindowsUpToItsOwn) {
    const KeyBudget alone = key_budget_after(0);
    EXPECT_GT(alone.base_target, 0);
    for (uint32_t later : {1u, 3u}) {
        const KeyBudget b = key_budget_after(later);
        EXPECT_TRUE(b == alone) << later << " later windows: active worst " << b.active_worst << " (alone "
                                << alone.active_worst << "), target " << b.base_target << " (" << alone.base_target
                                << ")";
    }
}

// The pictures after a base-layer picture read no further than its window,
// however many records picture decision has written by then, and whatever
// extended group their parent still holds from its last picture.
TEST(RcVbrDeterminism, PicturesAfterABaseLayerWindowReadNoFurther) {
    struct Case {
        const char *name;
        uint32_t    written; // records when the later picture is set
        uint8_t     layer;
        uint32_t    stale_ext_group;
        uint32_t    want_end;
    } cases[] = {
        {"records just past the window", 10, 2, 0, 8},
        {"records of the whole stream", 40, 2, 0, 8},
        {"a parent with an old extended group", 40, 3, 30, 8},
        {"a base-layer picture without its group", 40, 0, 0, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OnePassWorld w;
        w.write_records(9);
        PictureParentControlSet *base = w.at(0, 0, 8);
        set_stats_window(w.irc, base);
        EXPECT_EQ(base->stats_end_index, 8u);
        w.write_records(c.written);
        PictureParentControlSet *p = w.at(1, c.layer, c.stale_ext_group);
        p->ext_group_size          = c.layer ? c.stale_ext_group : 0;
        set_stats_window(w.irc, p);
        EXPECT_EQ(p->stats_start_index, 1u);
        EXPECT_EQ(p->stats_end_index, c.want_end);
        EXPECT_EQ(p->stats_count, c.want_end - 1);
        // Its totals are those of the base window, not of what came since.
        EXPECT_EQ(p->stats_total.count, 8.0);
    }
}

// A GF group's picture count comes from the group's own pictures: it ends at
// the next key picture in its list, whether or not picture decision has yet
// closed the rate-control group there.
TEST(RcVbrDeterminism, GfGroupCountIsTheSameWhetherOrNotTheNextKeyIsDecided) {
    struct Case {
        const char *name;
        int         key_at; // list entry that is the next key picture, -1 none
        uint32_t    want;
    } cases[] = {{"no key picture in the list", -1, 8}, {"the next key picture at entry 5", 5, 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OnePassWorld w;
        PictureParentControlSet *p = w.at(1, 0, 0);
        p->la_group_index          = 5;
        p->tpl_group_size          = 10;
        for (uint32_t i = 0; i < p->tpl_group_size; ++i) {
            PictureParentControlSet *g = i ? w.at(1 + i, 1, 0) : p;
            g->la_group_index          = i < 8 ? 5 : 6;
            g->idr_flag                = (int)i == c.key_at;
            p->tpl_group[i]            = g;
        }
        for (int64_t closed : {-1, 3, 8, 100}) {
            RateControlGroup g;
            rate_control_group_reset(&g);
            g.picture_count       = closed;
            p->rate_control_param = &g;
            EXPECT_EQ(gf_group_count(p), c.want) << "group count " << closed;
        }
    }
}

} // namespace
