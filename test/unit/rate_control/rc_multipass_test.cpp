#include <math.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/definitions.h"
#include "picture/encode_context.h"
#include "rate_control/firstpass.h"
#include "entropy/frame_header.h"
#include "gtest/gtest.h"
#include "support/picture_set_fixture.h"
#include "support/rc_multipass_world.h"
#include "transform/quant_lambda.h"
#include "rate_control/rc_cbr.h"
#include "rate_control/rc_common.h"
#include "rate_control/rc_modes.h"
#include "rate_control/rc_multipass.h"
#include "support/returns_promptly.h"
#include "base/ryx_object.h"
#include "support/test_buffer_utils.h"

namespace {

// Integer boost bits as the frame-size model defines them, for boosts below 1024.
int64_t boost_bits(int32_t n, int32_t boost, int64_t total) { return total * boost / (boost + 100 * n); }

TEST(RcMultiPassTest, FinalPassBudgetsFollowTheFirstPassSizes) {
    // A key picture and two groups of eight; the second group's sizes double in
    // the second run.
    std::vector<int64_t> base(17);
    for (int i = 0; i < 17; ++i) base[i] = 20000 + 3000 * (i % 5) + (i == 0 ? 60000 : 0);
    std::vector<std::vector<int64_t>> budgets;
    for (int run = 0; run < 2; ++run) {
        MpWorld              w;
        std::vector<int64_t> sizes = base;
        if (run)
            for (int i = 9; i < 17; ++i) sizes[i] *= 2;
        w.scs->static_config.intra_period_length = 16;
        w.final_pass(sizes);
        std::vector<PictureParentControlSet *> ps;
        for (int i = 0; i < 17; ++i)
            ps.push_back(w.pic((uint64_t)i, i ? INTER_FRAME : KEY_FRAME, i ? LF_UPDATE : KF_UPDATE, i ? 4 : 0));
        ps[0]->gf_group_start = ps[9]->gf_group_start = 1;
        ps[0]->tpl_group_size = ps[9]->tpl_group_size = 8;
        for (int i = 0; i < 8; ++i) {
            ps[0]->tpl_group[i] = ps[i];
            ps[9]->tpl_group[i] = ps[9 + i];
        }
        for (PictureParentControlSet *p : ps) vbr_picture_setup(p);
        std::vector<int64_t> b;
        for (PictureParentControlSet *p : ps) b.push_back(p->base_frame_target);
        budgets.push_back(b);
        // Within a group each picture's budget is its share of the group's size.
        for (int g : {0, 9}) {
            int64_t total = 0, group_bits = 0;
            for (int i = g; i < g + 8; ++i)
                if (i) {
                    total += sizes[i];
                    group_bits += b[i];
                }
            for (int i = g; i < g + 8; ++i)
                if (i) {
                    EXPECT_NEAR((double)b[i], (double)group_bits * sizes[i] / total, 8.0) << run << " " << i;
                    EXPECT_GT(b[i], 0);
                }
        }
    }
    for (int i = 9; i < 17; ++i) EXPECT_GT(budgets[1][i], budgets[0][i]) << i;
}

TEST(RcMultiPassTest, GroupBudgetsByLayerDepth) {
    MpWorld w;
    w.rc().gfu_boost = 800;
    PictureParentControlSet *p = w.pic(8, INTER_FRAME, ARF_UPDATE, 1);
    const int64_t            gf = 1000000;
    struct Case {
        int32_t interval;
        int32_t arf_count, internal_count; // how often each counts
    } cases[] = {{8, 1, 1}, {3, 2, 3}};
    for (const Case &k : cases) {
        GfGroupMember m[] = {
            {ARF_UPDATE, 1, 0, -1},       {INTNL_ARF_UPDATE, 2, 0, -1}, {INTNL_ARF_UPDATE, 2, 0, -1},
            {LF_UPDATE, 4, 0, -1},        {LF_UPDATE, 4, 0, -1},        {OVERLAY_UPDATE, 1, 0, -1},
            {INTNL_OVERLAY_UPDATE, 2, 0, -1}, {KF_UPDATE, 0, 1, -1},
        };
        allocate_gf_group_bits(p, gf, k.interval, 9, m, 8);
        const int64_t B  = boost_bits(k.interval, 800, gf);
        const int64_t e  = (gf - B) / k.interval;
        const int64_t b1 = (int64_t)(B * 0.8 / k.arf_count);
        const int64_t B2 = B - (int64_t)(B * 0.8);
        const int64_t b2 = (int64_t)(B2 * 0.7 / (2 * k.internal_count));
        EXPECT_EQ(m[0].base_target, e + b1) << k.interval;
        EXPECT_EQ(m[1].base_target, e + b2);
        EXPECT_EQ(m[2].base_target, e + b2);
        EXPECT_EQ(m[3].base_target, e);
        EXPECT_EQ(m[4].base_target, e);
        EXPECT_EQ(m[5].base_target, 0);
        EXPECT_EQ(m[6].base_target, 0);
        EXPECT_EQ(m[7].base_target, -1); // the key picture keeps its own budget
    }
}

TEST(RcMultiPassTest, ZeroSizesTakeTheLastSizeOfTheirLayer) {
    MpWorld w;
    w.final_pass({500, 0, 300, 0, 0, 700, 0, 0}, {0, 0, 1, 1, 0, 2, 3, 2});
    // Layer 0: 500, 500, then 500; layer 1: 300, 300; layer 2: 700, 700; layer 3 never had one: 0.
    const int64_t want[] = {500, 500, 300, 300, 500, 700, 0, 700};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(w.records[i].frame_size_bits, want[i]) << i;
    EXPECT_EQ(w.ctx->stats_buf_ctx.total_stats->frame_size_bits, 500 + 500 + 300 + 300 + 500 + 700 + 700);
}

TEST(RcMultiPassTest, KeyShareOfAGroupWithoutSizesIsZero) {
    MpWorld w;
    w.scs->static_config.intra_period_length = 7;
    w.final_pass(std::vector<int64_t>(8, 0));
    PictureParentControlSet *k = w.pic(0, KEY_FRAME, KF_UPDATE, 0);
    k->base_frame_target       = -1;
    vbr_picture_setup(k);
    EXPECT_EQ(k->base_frame_target, 0);
}

TEST(RcMultiPassTest, BoostBitsEdgeCases) {
    struct Case {
        int32_t n, boost;
        int64_t total, want;
    } cases[] = {
        {4, 0, 1000, 0},
        {4, 500, 0, 0},
        {0, 500, INT64_C(1) << 40, INT32_MAX},
        {-3, 500, 777, 777},
        {8, 500, 130000, 130000 * 500 / 1300},
        // boost 2048: d = (2048 + 800) / 2, boost = 2048 / 2.
        {8, 2048, 142400, 142400 * 1024 / 1424},
        // A group so long that 100 n passes 32 bits.
        {42949672 * 2, 500, INT64_C(1) << 40, (INT64_C(1) << 40) * 500 / (500 + INT64_C(100) * 42949672 * 2)},
    };
    for (const Case &k : cases) EXPECT_EQ(calculate_boost_bits(k.n, k.boost, k.total), k.want) << k.n << " " << k.boost;
}

TEST(RcMultiPassTest, GroupStateRestoreOfALowLatencyLookAheadPictureReturns) {
    MpWorld w;
    w.final_pass(std::vector<int64_t>(8, 1000));
    w.scs->pass_count           = 1;
    w.scs->one_pass_vbr         = 1;
    w.scs->low_latency_pipeline = 1;
    PictureParentControlSet *p  = w.pic(2, INTER_FRAME, LF_UPDATE, 0);
    p->stats_start_index        = 2;
    p->stats_end_index          = 6;
    RateControlGroup g;
    rate_control_group_reset(&g);
    g.kf_group_bits = 12345;
    // The accumulation of the window takes the buffer's mutex: not held around it.
    EXPECT_TRUE(returns_promptly([&] { restore_group_state(p, &g); }));
    EXPECT_EQ(w.ctx->stats_buf_ctx.stats_cursor, w.records.data() + 2);
    EXPECT_EQ(w.scs->kf_group_bits, 12345);
}

// Capped CRF: a sequence in mode 0 with a maximum rate.
struct CappedWorld : MpWorld {
    CappedWorld(uint32_t mbr, uint32_t fps_num = 30, uint32_t fps_den = 1) {
        UdRyxAv1EncConfiguration &c   = scs->static_config;
        c.rate_control_mode           = RC_MODE_CQP_CRF;
        c.max_bit_rate                = mbr;
        c.mbr_overshoot_pct           = 50;
        c.frame_rate_numerator        = fps_num;
        c.frame_rate_denominator      = fps_den;
        c.qp                          = 30;
        c.min_qp_allowed              = 1;
        c.max_qp_allowed              = 63;
        c.intra_period_length         = -1;
        setup_rate_control_config(scs.get());
        init_rate_control(scs.get());
        ctx->capped_crf_window_length = capped_crf_window(scs.get());
    }
};

TEST(RcMultiPassTest, CappedWindowIsSixtyOrTheFirstPassCountUpToAThousand) {
    struct Case {
        int      pass;
        uint32_t mbr;
        int      count;
        uint64_t want;
    } cases[] = {{0, 1000, 0, 60}, {2, 1000, 300, 300}, {2, 1000, 5000, 1000}, {2, 0, 300, 60}};
    for (const Case &k : cases) {
        CappedWorld w(k.mbr);
        if (k.pass == 2)
            w.final_pass(std::vector<int64_t>((size_t)k.count, 1000));
        w.scs->static_config.max_bit_rate = k.mbr;
        EXPECT_EQ(capped_crf_window(w.scs.get()), k.want) << k.count;
    }
}

TEST(RcMultiPassTest, CappedBudgetsStayFiniteAtTheEdges) {
    struct Case {
        uint32_t mbr, num, den;
        int      first_pass; // pictures of the first pass (0: one pass)
        uint64_t picture;
        int64_t  want_budget; // key picture, boost 0 -> K = 1; boost 500: the window's share
    } cases[] = {
        // One frame every 3 s: the rounded rate is 0, the exact one 1/3.
        {1000, 1, 3, 0, 0, boost_bits(60, 500, (1000 * 60 * 3) * 3 / 2)},
        // A tiny rate: 60 frames at 120 per second of one bit is 0; the budget is at least one bit.
        {1, 120, 1, 0, 0, 1},
        // A final pass past its first pass's 100 pictures: one frame to come.
        {30000, 30, 1, 100, 150, boost_bits(1, 500, 30000 * 1 / 30 * 3 / 2)},
    };
    for (const Case &k : cases) {
        CappedWorld w(k.mbr, k.num, k.den);
        if (k.first_pass) {
            w.final_pass(std::vector<int64_t>((size_t)k.first_pass, 1000));
            w.scs->static_config.rate_control_mode = RC_MODE_CQP_CRF;
            setup_rate_control_config(w.scs.get());
            w.ctx->capped_crf_window_length = capped_crf_window(w.scs.get());
        }
        w.rc().kf_boost           = 500;
        w.rc().active_worst_quality = 120;
        PictureParentControlSet *p = w.pic(k.picture, KEY_FRAME, KF_UPDATE, 0);
        p->base_qindex             = 120;
        capped_crf_adjust(p);
        const int64_t want = k.want_budget ? k.want_budget : 1;
        EXPECT_EQ(p->frame_budget, want) << k.mbr << " " << k.den << " " << k.picture;
        EXPECT_EQ(p->target_bits, want * 8 / 10);
        // An inter picture of layer 0 divides by the frames still to come.
        PictureParentControlSet *q = w.pic(k.picture + 1, INTER_FRAME, ARF_UPDATE, 1);
        q->base_qindex             = 120;
        capped_crf_adjust(q);
        EXPECT_GE(q->frame_budget, 1);
    }
}

TEST(RcMultiPassTest, CappedActiveWorstNeverFallsBelowTheConfiguredQp) {
    CappedWorld w(500000);
    const int32_t floor_q = qp_to_qindex[30];
    // Coded sizes far below and far above the budget, every picture kind.
    for (int64_t size : {INT64_C(1), INT64_C(10), INT64_C(1) << 30}) {
        for (int i = 0; i < 300; ++i) {
            const bool               key = i % 60 == 0;
            PictureParentControlSet *p   = w.pic((uint64_t)i, key ? KEY_FRAME : INTER_FRAME, key ? KF_UPDATE : ARF_UPDATE,
                                                 key ? 0 : (uint8_t)(1 + i % 3));
            p->base_qindex                = 140;
            w.rc().kf_boost = w.rc().gfu_boost = 2000;
            capped_crf_adjust(p);
            EXPECT_GE(w.rc().active_worst_quality, floor_q);
            p->projected_frame_size = size;
            int32_t q_high          = 255;
            mutex_lock(w.ctx->rc_mutex);
            capped_crf_recode(p, 140, &q_high);
            mutex_unlock(w.ctx->rc_mutex);
            EXPECT_GE(w.rc().active_worst_quality, floor_q) << size << " " << i;
            p->total_num_bits = (uint64_t)size;
            capped_crf_update_window(p);
        }
    }
}

TEST(RcMultiPassTest, CappedRecodeRaisesTheWorstQualityToFitTheBudget) {
    CappedWorld w(500000);
    w.rc().active_worst_quality = 100;
    PictureParentControlSet *p  = w.pic(0, INTER_FRAME, ARF_UPDATE, 1);
    p->frame_budget             = 10000;
    p->projected_frame_size     = 40000;
    int32_t q_high              = 120;
    mutex_lock(w.ctx->rc_mutex);
    capped_crf_recode(p, 100, &q_high);
    mutex_unlock(w.ctx->rc_mutex);
    // The first qindex whose step is 4 x the active worst's shrinks the size into K.
    const double s100 = qindex_to_qstep(100, 8);
    int32_t      want = w.rc().best_quality;
    while (want < w.rc().worst_quality && 10000 < (int64_t)(40000 * s100 / qindex_to_qstep(want, 8))) ++want;
    EXPECT_EQ(w.rc().active_worst_quality, want);
    EXPECT_EQ(p->top_index, want);
    EXPECT_EQ(q_high, want);
}

TEST(RcMultiPassTest, CappedWindowUpdateSumsCompleteWindows) {
    CappedWorld w(500000);
    w.ctx->capped_crf_window_length = 4;
    for (int i = 0; i < 9; ++i) {
        PictureParentControlSet *p = w.pic((uint64_t)i, INTER_FRAME, LF_UPDATE, 2);
        p->total_num_bits          = (uint64_t)(1000 * (i + 1));
        p->end_of_sequence_flag    = i == 8;
        capped_crf_update_window(p);
    }
    // Heads 0..8 completed; the last window holds only picture 8.
    EXPECT_EQ(w.ctx->coded_frames_stat_head_index, 9u);
    EXPECT_EQ(w.ctx->total_bits_window, 9000u);
    // Windows of four: the largest starts at 5 (6000..9000 summed to picture 8 only: 5 to 8).
    EXPECT_EQ(w.ctx->max_window_rate, (uint64_t)(6000 + 7000 + 8000 + 9000) * 30 / 4 / 1000);
    EXPECT_EQ(w.ctx->max_aligned_window_rate, (uint64_t)(5000 + 6000 + 7000 + 8000) * 30 / 4 / 1000);
    EXPECT_EQ(w.ctx->min_aligned_window_rate, (uint64_t)(1000 + 2000 + 3000 + 4000) * 30 / 4 / 1000);
}

TEST(RcMultiPassTest, CappedRecodeAndAdjustShareTheStateUnderTheMutex) {
    CappedWorld w(500000);
    PictureParentControlSet *a = w.pic(0, INTER_FRAME, ARF_UPDATE, 1);
    PictureParentControlSet *b = w.pic(1, INTER_FRAME, ARF_UPDATE, 1);
    a->frame_budget            = 100;
    a->base_qindex = b->base_qindex = 120;
    std::thread encdec([&] {
        for (int i = 0; i < 2000; ++i) {
            int32_t loop = 0, q = 120, q_low = 0, q_high = 255, u = 0, o = 0;
            a->projected_frame_size = 0;
            recode_loop_decision(a, &loop, &q, &q_low, &q_high, 200, 40, &u, &o, 0);
        }
    });
    for (int i = 0; i < 2000; ++i) capped_crf_adjust(b);
    encdec.join();
    SUCCEED();
}

TEST(RcMultiPassTest, DynamicResizePrintsOnlyInItsCaseOncePerWindow) {
    for (int resize_mode : {RESIZE_MODE_DYNAMIC, RESIZE_MODE_NONE}) {
        MpWorld w(200000, 30);
        UdRyxAv1EncConfiguration &c = w.scs->static_config;
        c.rate_control_mode         = RC_MODE_CBR;
        c.pred_structure            = PRED_LOW_DELAY;
        c.resize_mode               = (uint8_t)resize_mode;
        c.pass                      = 0;
        c.buf_initial_sz = c.buf_optimal_sz = 600;
        c.buf_sz                            = 1000;
        setup_rate_control_config(w.scs.get());
        set_rate_buffer_levels(w.scs.get());
        init_rate_control(w.scs.get());
        testing::internal::CaptureStdout();
        for (int i = 0; i < 130; ++i) {
            PictureParentControlSet *p = w.pic((uint64_t)i, i ? INTER_FRAME : KEY_FRAME, i ? LF_UPDATE : KF_UPDATE, i ? 1 : 0);
            mutex_lock(w.ctx->rc_mutex);
            w.rc().buffer_level = 0; // always starved
            cbr_picture_setup(p);
            mutex_unlock(w.ctx->rc_mutex);
            advance_key_frame_counters(p);
        }
        const std::string out = testing::internal::GetCapturedStdout();
        if (resize_mode == RESIZE_MODE_DYNAMIC) {
            // Past the first second, windows of 30 pictures: 0 -> 1, then 1 -> 2, then nothing.
            EXPECT_EQ(out, "Dynamic resize: 0 --> 1\nDynamic resize: 1 --> 2\n");
            EXPECT_EQ(w.scs->dynamic_resize_denom, 16);
        } else {
            EXPECT_EQ(out, "");
        }
    }
}

} // namespace

namespace {

// An independent size model of a coded picture: its complexity times a power
// of the quantizer step relative to qindex 172, with a repeatable noise.
struct SizeModel {
    std::vector<double> complexity;
    explicit SizeModel(int n) {
        RYXRandom r(0, 1000);
        for (int i = 0; i < n; ++i) {
            const double scene = i >= 300 ? 1.6 : 1.0; // a harder second half
            const double kind  = i == 0 ? 6.0 : i % 4 == 0 ? 2.2 : i % 2 == 0 ? 1.1 : 0.7;
            complexity.push_back(12000.0 * scene * kind * (0.9 + r.random() / 5000.0));
        }
    }
    // Bits every picture spends below qindex 120 on what coarser steps drop
    // (noise, fine texture), growing with the square of the step ratio: a
    // first pass at qindex 172 never sees them.
    double floor_bits = 0;
    int64_t bits(int i, int32_t qindex, double noise) const {
        const double s = qindex_to_qstep(qindex, 8);
        const double f = std::max(qindex_to_qstep(120, 8) / s - 1.0, 0.0);
        return (int64_t)((complexity[i] * pow(s / qindex_to_qstep(172, 8), -0.85) + floor_bits * f * f) * noise);
    }
};

// One encode of n pictures in mini-GOPs of four (levels 2); returns the mean rate in bits per second.
double closed_loop(MpWorld &w, const SizeModel &m, int n, bool lookahead) {
    RYXRandom             noise(0, 1000);
    const int             window = 16;
    FirstPassStatsBuffer &b      = w.ctx->stats_buf_ctx;
    std::vector<FirstPassStats> la(lookahead ? (size_t)n + 1 : 0);
    if (lookahead) {
        // The look-ahead records of the pictures seen so far, as initial rate
        // control writes them from motion estimation: the mean 64x64
        // distortion D as the size, 60 blocks x D x 1.5 / 30 as the error.
        for (int i = 0; i < n; ++i) {
            const double D        = m.complexity[i] * 2;
            la[i].frame           = i;
            la[i].duration        = 333333.3333;
            la[i].count           = 1;
            la[i].picture_number  = i;
            la[i].frame_size_bits = std::max((int64_t)D, (int64_t)1000);
            la[i].coded_error     = 60 * D * 1.5 / 30;
        }
        w.scs->one_pass_vbr = 1;
        init_single_pass(w.scs.get());
        // The records are the test's own array, not the statistics output.
        b.in_output      = 0;
        b.stats_in_start = b.stats_in_current = la.data();
        b.stats_cursor                        = la.data();
        b.stats_in_end = b.stats_in_buf_end = la.data();
        reset_firstpass_stats(b.total_stats);
        b.last_index = -1;
    }
    // Pictures in coding order = display order; a group is the four after
    // the key picture's, its last one the alternate reference.
    std::vector<PictureParentControlSet *> ps;
    for (int i = 0; i < n; ++i) {
        const bool    key    = i == 0;
        const int     pos    = key ? 0 : (i - 1) % 4;
        const uint8_t update = key ? KF_UPDATE : pos == 3 ? ARF_UPDATE : pos == 1 ? INTNL_ARF_UPDATE : LF_UPDATE;
        PictureParentControlSet *p =
            w.pic((uint64_t)i, key ? KEY_FRAME : INTER_FRAME, update, key ? 0 : pos == 3 ? 1 : pos == 1 ? 2 : 3);
        p->hierarchical_levels = 2;
        p->is_reference        = update != LF_UPDATE;
        p->tpl_r0              = key ? 0.3 : update == ARF_UPDATE ? 0.6 : 0;
        p->gf_group_start      = key || pos == 0;
        ps.push_back(p);
    }
    for (int i = 0; i < n; ++i)
        if (ps[i]->gf_group_start) {
            const int count = i == 0 ? 1 : std::min(4, n - i);
            ps[i]->tpl_group_size = (uint32_t)count;
            for (int k = 0; k < count; ++k) ps[i]->tpl_group[k] = ps[i + k];
        }
    int64_t total = 0;
    for (int i = 0; i < n; ++i) {
        PictureParentControlSet *p = ps[i];
        if (lookahead) {
            const int end      = std::min(n, i + window);
            b.stats_in_current = b.stats_in_end = la.data() + end;
            accumulate_lookahead_stats(&b, (uint64_t)i, (uint64_t)end);
            p->stats_count              = (uint32_t)(end - i);
            p->end_of_sequence_in_group = end == n;
        }
        mutex_lock(w.ctx->rc_mutex);
        if (p->tpl_r0 > 0)
            set_boosts_from_tpl(p);
        vbr_picture_setup(p);
        set_picture_target(p);
        const int32_t q = vbr_qindex(p);
        mutex_unlock(w.ctx->rc_mutex);
        const uint32_t lo = w.scs->static_config.min_qp_allowed, hi = w.scs->static_config.max_qp_allowed;
        const int32_t  qp =
            ryx_clamp((ryx_clamp(q, qp_to_qindex[lo], qp_to_qindex[hi]) + 2) >> 2, (int32_t)lo, (int32_t)hi);
        p->base_qindex = qp_to_qindex[qp];
        p->actual_bits = m.bits(i, p->base_qindex, 0.95 + noise.random() / 10000.0);
        total += p->actual_bits;
        post_encode_update(p, nullptr);
        vbr_post_encode_update(p);
        advance_key_frame_counters(p);
    }
    return (double)total / n * 30;
}

// The stream's rate error widens or narrows the quantizer bounds once it
// leaves 5 % (or the configured percentage when smaller): a tolerance of the
// configured 50 % let VBR settle a third under its target.
TEST(RcMultiPassTest, BoundsFollowTheRateErrorBeyondFivePercent) {
    struct Case {
        int32_t  undershoot_pct, overshoot_pct;
        int64_t  off_pct; // bits off target in percent of the bits spent
        int32_t  rolling_actual; // against a rolling target of 1000
        int32_t  minq, maxq; // extend-minq and extend-maxq after, from 10 and 10
    } cases[] = {
        {50, 25, 10, 1000, 11, 9},   // a tenth under: minq widens, maxq narrows
        {50, 25, -10, 2000, 9, 11},  // a tenth over: maxq widens, minq narrows
        {50, 25, 4, 1000, 10, 10},   // inside the band: kept
        {50, 25, -4, 1000, 10, 10},
        {3, 25, 4, 1000, 11, 9},     // a smaller configured tolerance holds
        {50, 2, -4, 2000, 9, 11},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE("rate error " + std::to_string(k.off_pct) + " %, tolerances " + std::to_string(k.undershoot_pct) +
                     " and " + std::to_string(k.overshoot_pct));
        MpWorld w;
        w.scs->static_config.undershoot_pct = (uint32_t)k.undershoot_pct;
        w.scs->static_config.overshoot_pct  = (uint32_t)k.overshoot_pct;
        setup_rate_control_config(w.scs.get());
        RateControlState &rc        = w.rc();
        rc.worst_quality            = 255;
        rc.active_worst_quality     = 100;
        rc.total_actual_bits        = 1000000;
        rc.vbr_bits_off_target      = k.off_pct * 10000;
        rc.rolling_target_bits      = 1000;
        rc.rolling_actual_bits      = k.rolling_actual;
        w.scs->extend_minq          = 10;
        w.scs->extend_maxq          = 10;
        PictureParentControlSet *p = w.pic(5, INTER_FRAME, LF_UPDATE, 3);
        p->base_frame_target = p->actual_bits = 5000; // on its own target
        vbr_post_encode_update(p);
        EXPECT_EQ(w.scs->extend_minq, k.minq);
        EXPECT_EQ(w.scs->extend_maxq, k.maxq);
    }
}

// The bits off target spread over the next 16 pictures: a surplus may raise
// a target by at most half of it, a deficit take at most three quarters.
TEST(RcMultiPassTest, BitsOffTargetRaiseATargetByHalfAndLowerItByThreeQuarters) {
    struct Case {
        int64_t off, target, expected;
    } cases[] = {
        {16 * 1000, 10000, 11000},       // off / 16 when small
        {16 * 100000, 10000, 15000},     // at most half the target added
        {-16 * 1000, 10000, 9000},
        {-16 * 100000, 10000, 2500},     // at most three quarters taken
    };
    for (const Case &k : cases) {
        SCOPED_TRACE("off " + std::to_string(k.off));
        MpWorld w;
        w.final_pass(std::vector<int64_t>(100, 10000));
        w.rc().vbr_bits_off_target = k.off;
        PictureParentControlSet *p = w.pic(10, INTER_FRAME, LF_UPDATE, 3);
        int64_t                  t = k.target;
        vbr_target_correction(p, &t);
        EXPECT_EQ(t, k.expected);
    }
}

TEST(RcMultiPassTest, ClosedLoopVbrMeetsItsTarget) {
    const int       n = 600;
    const SizeModel m(n);
    struct Case {
        bool   lookahead; // one pass with look-ahead, else a final pass
        double tolerance;
    } cases[] = {{false, 0.05}, {true, 0.15}};
    for (const Case &k : cases)
        for (uint32_t tbr : {400000u, 1000000u, 2500000u}) {
            MpWorld w(tbr, 30);
            w.scs->static_config.hierarchical_levels = 2;
            if (!k.lookahead) {
                // The first pass coded every picture at qindex 172.
                std::vector<int64_t> sizes;
                RYXRandom            noise(0, 1000);
                for (int i = 0; i < n; ++i) sizes.push_back(m.bits(i, 172, 0.95 + noise.random() / 10000.0));
                w.final_pass(sizes);
            }
            EXPECT_NEAR(closed_loop(w, m, n, k.lookahead) / tbr, 1.0, k.tolerance) << tbr << " " << k.lookahead;
        }
}

// Once pictures of a final pass's group come back, the group's worst quality
// follows what they cost against their first-pass sizes: far more, and the
// rest of the group goes coarser; as much or less, and it keeps the bound the
// group started with (the re-estimate never makes a group finer).
TEST(RcMultiPassTest, GroupWorstQualityFollowsWhatItsCodedPicturesCost) {
    const struct {
        double cost; // times what the first-pass size foretells at the coded qindex
        bool   coarser;
    } cases[] = {{0.3, false}, {1.0, false}, {30.0, true}};
    for (const auto &k : cases) {
        SCOPED_TRACE("cost x" + std::to_string(k.cost));
        MpWorld w(250000, 30);
        w.scs->static_config.intra_period_length = 16;
        std::vector<int64_t> sizes(17, 3000);
        sizes[0] = 40000;
        w.final_pass(sizes);
        std::vector<PictureParentControlSet *> ps;
        for (int i = 0; i < 8; ++i)
            ps.push_back(w.pic((uint64_t)i, i ? INTER_FRAME : KEY_FRAME, i ? LF_UPDATE : KF_UPDATE, i ? 3 : 0));
        ps[0]->gf_group_start = 1;
        ps[0]->tpl_group_size = 8;
        for (int i = 0; i < 8; ++i) ps[0]->tpl_group[i] = ps[i];
        vbr_picture_setup(ps[0]);
        const int32_t bound = w.rc().active_worst_quality;
        ASSERT_LT(bound, 200);
        for (int i = 1; i <= 3; ++i) {
            PictureParentControlSet *p = ps[(size_t)i];
            vbr_picture_setup(p);
            p->base_qindex = w.rc().active_worst_quality;
            p->actual_bits = (int64_t)(k.cost * (double)sizes[(size_t)i] * qindex_to_qstep(172, 8) /
                                       qindex_to_qstep(p->base_qindex, 8));
            vbr_post_encode_update(p);
        }
        vbr_picture_setup(ps[4]);
        if (k.coarser)
            EXPECT_GT(w.rc().active_worst_quality, bound + 16);
        else
            EXPECT_EQ(w.rc().active_worst_quality, bound);
    }
}

// A final pass over 3 s whose pictures cost far more at the qindex the
// first-pass sizes point to than those sizes foretell (each picture's own
// noise, coded only below the first pass's qindex): the group's worst quality
// follows the cost of its coded pictures, and the stream lands within 15 %
// of the target (before, up to three and a half times the target).
TEST(RcMultiPassTest, ShortFinalPassMeetsItsTargetWhereTheFirstPassSawNoCost) {
    const int n = 90;
    const struct {
        double   floor_bits;
        uint32_t tbr;
    } cases[] = {{0, 1000000}, {20000, 2500000}, {60000, 6000000}, {200000, 2500000}, {200000, 6000000}};
    for (const auto &c : cases) {
        SCOPED_TRACE("floor " + std::to_string((int)c.floor_bits) + " at " + std::to_string(c.tbr));
        SizeModel m(n);
        m.floor_bits = c.floor_bits;
        MpWorld w(c.tbr, 30);
        w.scs->static_config.hierarchical_levels = 2;
        std::vector<int64_t> sizes;
        RYXRandom            noise(0, 1000);
        for (int i = 0; i < n; ++i) sizes.push_back(m.bits(i, 172, 0.95 + noise.random() / 10000.0));
        w.final_pass(sizes);
        EXPECT_NEAR(closed_loop(w, m, n, false) / c.tbr, 1.0, 0.15);
    }
}

} // namespace

namespace {

TEST(RcMultiPassTest, LookAheadCrfQindexFollowsTheReferenceQindexAndTheRatio) {
    struct Case {
        uint8_t frame_type, update, layer, top;
    } cases[] = {{KEY_FRAME, KF_UPDATE, 0, 0},       {INTER_FRAME, ARF_UPDATE, 0, 0},
                 {INTER_FRAME, INTNL_ARF_UPDATE, 1, 0}, {INTER_FRAME, LF_UPDATE, 3, 1}};
    for (const Case &k : cases)
        for (double r0 : {0.0, 0.2, 0.6}) {
            MpWorld w;
            w.scs->static_config.rate_control_mode = RC_MODE_CQP_CRF;
            setup_rate_control_config(w.scs.get());
            init_rate_control(w.scs.get());
            int32_t last = -1;
            for (int32_t a = 16; a <= 252; a += 4) {
                PictureParentControlSet *p = w.pic(8, k.frame_type, k.update, (uint8_t)(k.layer + (k.frame_type != KEY_FRAME)));
                p->temporal_layer_index    = k.layer;
                p->is_top_layer            = k.top;
                p->tpl_r0                  = r0;
                p->tpl_stats_valid         = r0 > 0;
                p->tpl_group_size          = 8;
                p->tpl_member_count        = 7;
                const int32_t q            = crf_tpl_qindex(p, a);
                EXPECT_GE(q, w.rc().best_quality);
                EXPECT_LE(q, w.rc().worst_quality);
                EXPECT_LE(p->bottom_index, p->top_index);
                EXPECT_GE(q, last) << "a " << a << " r0 " << r0 << " layer " << (int)k.layer;
                // A picture that feeds later ones (small ratio) never gets a coarser qindex than a.
                if (r0 > 0 && k.layer == 0)
                    EXPECT_LE(q, a);
                last = q;
            }
        }
}

TEST(RcMultiPassTest, BoostsFromTheTplRatioFallAsTheRatioRises) {
    for (uint8_t frame_type : {KEY_FRAME, INTER_FRAME}) {
        int32_t last_kf = INT32_MAX, last_gf = INT32_MAX;
        for (double r0 : {0.01, 0.05, 0.2, 0.5, 1.0}) {
            MpWorld w;
            w.rc().frames_to_key        = 64;
            PictureParentControlSet *p  = w.pic(0, frame_type, frame_type == KEY_FRAME ? KF_UPDATE : ARF_UPDATE, 1);
            p->tpl_r0                   = r0;
            p->hierarchical_levels      = 1;
            set_boosts_from_tpl(p);
            // sqrt(64) = 8: GF boost (10 x 8 + 200) / r0, key boost 3 x (17 x 8 + 75) / r0 up to 10000;
            // key pictures divide the ratio by 2 at one level, inter pictures only with an adjust factor.
            const double r = frame_type == KEY_FRAME ? r0 / 2.0 : r0;
            EXPECT_EQ(w.rc().gfu_boost, (int32_t)rint(280 / r)) << r0;
            if (frame_type == KEY_FRAME) {
                EXPECT_EQ(w.rc().kf_boost, (int32_t)std::min(rint(3 * 211 / r), 10000.0)) << r0;
                EXPECT_LE(w.rc().kf_boost, last_kf);
                last_kf = w.rc().kf_boost;
            }
            EXPECT_LT(w.rc().gfu_boost, last_gf);
            last_gf = w.rc().gfu_boost;
        }
    }
}

} // namespace

namespace {

// One-pass VBR whose look-ahead records are written as picture decision
// writes them (one per picture, in display order) and sized as initial rate
// control sizes them (inter pictures only).
struct LookAheadWorld : MpWorld {
    explicit LookAheadWorld(int32_t intra_period, uint32_t n) : MpWorld(1000000, 30) {
        scs->static_config.intra_period_length = intra_period;
        scs->static_config.hierarchical_levels = 4;
        scs->one_pass_vbr                      = 1;
        init_single_pass(scs.get());
        for (uint32_t i = 0; i < n; ++i) {
            PictureParentControlSet *p = pic(i, INTER_FRAME, LF_UPDATE, 0);
            p->frame_duration          = 333333.3333;
            write_lookahead_stats(p);
        }
        pics.clear();
        FirstPassStatsBuffer &b = ctx->stats_buf_ctx;
        for (uint32_t i = 0; i < written(); ++i)
            if (i % (uint32_t)(intra_period + 1)) {
                b.stats_in_start[i].frame_size_bits = 1000;
                b.stats_in_start[i].picture_number  = (int64_t)i;
            }
    }
    uint64_t written() const {
        const FirstPassStatsBuffer &b = ctx->stats_buf_ctx;
        return b.stats_in_start ? (uint64_t)(b.stats_in_current - b.stats_in_start) : 0;
    }
    // The picture's readable window [start, end), as rate control sets it.
    void window(PictureParentControlSet *p, uint64_t start, uint64_t end) {
        FirstPassStatsBuffer &b = ctx->stats_buf_ctx;
        end                     = std::min(end, written()); // no further than the records written
        start                   = std::min(start, end);
        p->stats_start_index    = (uint32_t)start;
        p->stats_end_index      = (uint32_t)end;
        p->stats_count          = (uint32_t)(end - start);
        accumulate_lookahead_stats(&b, start, end);
        snapshot_lookahead_totals(&b, &p->stats_total); // the totals as the look-ahead stage leaves them
        b.stats_cursor = b.stats_in_start + start;
        b.stats_in_end = b.stats_in_start + end;
    }
    void setup(PictureParentControlSet *p) {
        mutex_lock(ctx->rc_mutex);
        vbr_picture_setup(p);
        mutex_unlock(ctx->rc_mutex);
    }
};

// The records of a long stream stay readable at their pictures' indexes (a
// buffer of a fixed few records left every later window empty, and every GF
// group past them without bits).
TEST(RcMultiPassTest, LookAheadRecordsOfALongStreamStayReadable) {
    for (uint32_t n : {36u, 100u, 700u}) {
        LookAheadWorld w(59, n);
        EXPECT_EQ(w.written(), n);
        const FirstPassStatsBuffer &b = w.ctx->stats_buf_ctx;
        for (uint32_t i : {0u, n / 2, n - 1}) {
            if (i >= w.written())
                break;
            EXPECT_EQ(b.stats_in_start[i].frame, (double)i) << n;
            EXPECT_EQ(b.stats_in_start[i].count, 1.0) << n;
        }
    }
}

// Key-frame groups of a one-pass encode: every group is paid for once, so
// the last one (its window reaching the stream's last picture) gets the bits
// of its own pictures (it got none once bits left went negative).
TEST(RcMultiPassTest, LastLookAheadKeyGroupGetsTheBitsOfItsPictures) {
    struct Case {
        uint32_t n, window;
        int32_t  intra_period;
    } cases[] = {{100, 40, 59}, {200, 40, 59}, {150, 80, 29}};
    for (const Case &k : cases) {
        LookAheadWorld w(k.intra_period, k.n);
        const uint32_t period = (uint32_t)k.intra_period + 1;
        uint32_t       last   = 0;
        for (uint32_t key = 0; key < k.n; key += period) {
            PictureParentControlSet *p = w.pic(key, KEY_FRAME, KF_UPDATE, 0);
            const uint32_t           end = std::min(k.n, key + k.window);
            w.window(p, key, end);
            p->end_of_sequence_in_group = end == k.n;
            w.setup(p);
            last = key;
        }
        // The error-weighted shares of the groups before it move a fraction
        // of a picture's bits between the groups.
        const double per_frame = 1000000.0 / 30;
        EXPECT_NEAR((double)w.scs->kf_group_bits, per_frame * (k.n - last), per_frame / 2)
            << k.n << " pictures, key groups of " << period;
    }
}

// The GF groups of a key-frame group with equal statistics get equal bits:
// a group-start picture is coded ahead of its group, whose records begin at
// its first picture, so the pictures to the key count from there (from the
// start picture itself the last group took what the others had left).
TEST(RcMultiPassTest, LookAheadGfGroupsOfEqualPicturesGetEqualBits) {
    struct Case {
        uint32_t group; // pictures per GF group
        uint32_t groups;
    } cases[] = {{16, 4}, {8, 6}};
    for (const Case &k : cases) {
        const int32_t  ip = (int32_t)(k.group * k.groups);
        LookAheadWorld w(ip, (uint32_t)ip + 1 + k.group);
        PictureParentControlSet *key = w.pic(0, KEY_FRAME, KF_UPDATE, 0);
        w.window(key, 0, (uint64_t)ip + 1);
        w.setup(key);
        std::vector<int64_t> bits;
        for (uint32_t g = 0; g < k.groups; ++g) {
            const uint32_t first = 1 + g * k.group;
            // The group's alternate reference (its last picture) starts it.
            PictureParentControlSet *arf = w.pic(first + k.group - 1, INTER_FRAME, ARF_UPDATE, 1);
            std::vector<PictureParentControlSet *> members{arf};
            for (uint32_t i = 0; i + 1 < k.group; ++i) members.push_back(w.pic(first + i, INTER_FRAME, LF_UPDATE, 2));
            arf->gf_group_start = 1;
            arf->tpl_group_size = k.group;
            for (uint32_t i = 0; i < k.group; ++i) arf->tpl_group[i] = members[i];
            w.window(arf, first, (uint64_t)ip + 1);
            w.rc().frames_to_key          = ip + 1 - (int32_t)arf->picture_number;
            w.rc().frames_since_key_frame = (int32_t)arf->picture_number;
            w.setup(arf);
            bits.push_back(w.rc().gf_group_bits);
        }
        const double each = 1000000.0 / 30 * (ip + 1) / k.groups;
        for (size_t g = 0; g < bits.size(); ++g)
            EXPECT_NEAR((double)bits[g], each, each / 50) << "group " << g << " of " << k.group;
    }
}

// The pictures to the key of a picture near the stream's end count to the
// last readable record's picture (a look-ahead record of an intra picture
// has no integer picture number: counted from it, frames to key went
// negative and the group's bits to 0).
TEST(RcMultiPassTest, FramesToKeyNearTheEndCountToTheLastReadablePicture) {
    struct Case {
        uint32_t n, number, start, key;
        int32_t  want;
    } cases[] = {{100, 90, 85, 60, 10}, {61, 58, 50, 0, 2}};
    for (const Case &k : cases) {
        LookAheadWorld           w(59, k.n);
        PictureParentControlSet *p = w.pic(k.number, INTER_FRAME, ARF_UPDATE, 1);
        // With 61 pictures the last record is the key picture 60's.
        p->last_idr_picture         = k.key;
        p->end_of_sequence_in_group = 1;
        p->hierarchical_levels      = 4;
        p->stats_start_index        = k.start;
        p->stats_end_index          = k.n;
        RateControlGroup g;
        rate_control_group_reset(&g);
        restore_group_state(p, &g);
        EXPECT_EQ(w.rc().frames_to_key, k.want) << k.n << " " << k.number;
    }
}

// When the stream's end comes into the window, the key group's bits are cut
// to the pictures still to be budgeted, from the first picture of the
// group in display order: an alternate reference coded ahead of its group
// pays for the pictures shown before it too (counted from the alternate
// reference, the 15 pictures before it went unpaid and the stream fell
// short). Intra period 160, 90 pictures, 960000 bits left for 96 pictures
// from picture 65 on.
TEST(RcMultiPassTest, KeyGroupBitsAtTheStreamsEndPayTheGroupShownBeforeItsFirstCodedPicture) {
    struct Case {
        uint32_t number, start;
        int64_t  bits;
    } cases[] = {{80, 65, 250000},   // 25 of 96 pictures
                 {81, 81, 108000}};  // the group starts at the picture: 9 of 80
    for (const Case &k : cases) {
        SCOPED_TRACE("picture " + std::to_string(k.number));
        LookAheadWorld w(160, 90);
        w.scs->lookahead_mini_gops  = 0;
        PictureParentControlSet *p  = w.pic(k.number, INTER_FRAME, ARF_UPDATE, 1);
        p->last_idr_picture         = 0;
        p->end_of_sequence_in_group = 1;
        p->hierarchical_levels      = 4;
        p->stats_start_index        = k.start;
        p->stats_end_index          = 90;
        RateControlGroup g;
        rate_control_group_reset(&g);
        g.kf_group_bits = 960000;
        restore_group_state(p, &g);
        EXPECT_EQ(w.scs->kf_group_bits, k.bits);
        EXPECT_EQ(w.rc().frames_to_key, (int32_t)(90 - k.number));
    }
}

} // namespace
