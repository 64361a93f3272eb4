/* The rolling intra-refresh window of one-pass CBR: the window's superblocks
 * below the picture's mean motion-estimation distortion form the second,
 * more strongly boosted segment; the fractions of the picture in each
 * segment reach the model's post-encode update (through rate control's
 * feedback), which weighs the segments' qindexes into its projection; and in
 * whole streams the still part of a picture gets the second segment. */
#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "common/definitions.h"
#include "gtest/gtest.h"
#include "support/inter_stream_reader.h"
#include "support/lowdelay_stream_fixture.h"
#include "encode/recode.h"
#include "transform/quant_lambda.h"
#include "rate_control/rc_common.h"
#include "support/rc_stage_fixture.h"
#include "support/returns_promptly.h"
#include "rate_control/sb_qindex.h"
#include "support/sb_world_fixture.h"

namespace {

TEST(RcCyclicRefresh, SharesAreTheFractionsOfThePictureInEachSegment) {
    struct Case {
        int      n, position;
        uint32_t mean;
    } cases[] = {
        {40, 0, 5},   // both segments in the window
        {40, 30, 5},  // a window that reaches the picture's end
        {25, 10, 0},  // no distortion below a mean of 0: segment 1 only
        {25, 10, 100}, // every superblock below the mean: segment 2 only
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("n " + std::to_string(c.n) + " start " + std::to_string(c.position) + " mean " +
                     std::to_string(c.mean));
        SbWorld w(c.n);
        w.ctx->cyclic_refresh_position = c.position;
        for (int i = 0; i < c.n; ++i) w.sad_norm[i] = (uint32_t)(i * 37 % 11);
        w.ppcs->avg_me_distortion = c.mean;
        cyclic_refresh_setup(w.ppcs.get());
        RcRefreshShares buf;
        EXPECT_EQ(cyclic_refresh_shares(w.ppcs.get(), &buf), nullptr) << "set up, not yet applied";
        cyclic_refresh_apply(w.pcs.get());
        const CyclicRefresh &cr = w.ppcs->cyclic_refresh;
        int                  low = 0, high = 0;
        for (int i = cr.sb_start; i < cr.sb_end; ++i) (w.sad_norm[i] < c.mean ? low : high)++;
        const RcRefreshShares *s = cyclic_refresh_shares(w.ppcs.get(), &buf);
        ASSERT_NE(s, nullptr);
        EXPECT_DOUBLE_EQ(s->p1, (double)high / c.n);
        EXPECT_DOUBLE_EQ(s->p2, (double)low / c.n);
        // The deltas are those the window's superblocks carry.
        for (int i = cr.sb_start; i < cr.sb_end; ++i)
            EXPECT_EQ(w.sbs[i].qindex, 120 + (w.sad_norm[i] < c.mean ? s->delta2 : s->delta1)) << i;
        if (low)
            EXPECT_LT(s->delta2, s->delta1) << "the low-motion segment is boosted more";
    }
}

TEST(RcCyclicRefresh, NoSharesWithoutARefreshOnThePicture) {
    SbWorld intra(10);
    intra.ppcs->slice_type = 1;
    cyclic_refresh_setup(intra.ppcs.get());
    cyclic_refresh_apply(intra.pcs.get());
    RcRefreshShares buf;
    EXPECT_EQ(cyclic_refresh_shares(intra.ppcs.get(), &buf), nullptr) << "intra pictures are not refreshed";

    // A pooled parent keeps the last picture's counts; its next set-up clears them.
    SbWorld w(10);
    w.ppcs->avg_me_distortion = 4;
    cyclic_refresh_setup(w.ppcs.get());
    cyclic_refresh_apply(w.pcs.get());
    ASSERT_NE(cyclic_refresh_shares(w.ppcs.get(), &buf), nullptr);
    w.ppcs->slice_type = 1;
    cyclic_refresh_setup(w.ppcs.get());
    EXPECT_EQ(cyclic_refresh_shares(w.ppcs.get(), &buf), nullptr);

    // A re-encode sets every superblock to its new base: no segments any more.
    SbWorld r(10);
    r.ppcs->avg_me_distortion            = 4;
    r.scs->static_config.max_qp_allowed = 63;
    cyclic_refresh_setup(r.ppcs.get());
    cyclic_refresh_apply(r.pcs.get());
    ASSERT_NE(cyclic_refresh_shares(r.ppcs.get(), &buf), nullptr);
    recode_install_qindex(r.pcs.get(), r.scs.get(), 140);
    EXPECT_EQ(cyclic_refresh_shares(r.ppcs.get(), &buf), nullptr);
}

// Rate control's feedback of a refreshed CBR picture: the projection the
// coded size is measured against weighs in the two segments (P1 and P2 of
// the picture at base + delta1 and base + delta2, the rest at the base).
// A picture coded exactly at that projection leaves the factor alone; one
// far above it also lowers the refresh adjustments (only a refreshed picture
// moves them).
TEST(RcCyclicRefresh, FeedbackWeighsInTheRefreshSegments) {
    constexpr int32_t kW = 640, kH = 360, kBase = 120, kD1 = -20, kD2 = -40;
    constexpr int32_t kMbs = (kW + 15) / 16 * ((kH + 15) / 16);
    struct Case {
        double scale; // coded size over the weighed projection
        bool   factor_kept;
        int    refresh_adjustment;
    } cases[] = {{1.0, true, 0}, {2.0, false, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE("coded at " + std::to_string(c.scale) + " x the projection");
        rc_stage::RcStage         s;
        UdRyxAv1EncConfiguration &cfg = s.scs->static_config;
        cfg.rate_control_mode         = RC_MODE_CBR;
        cfg.target_bit_rate           = 1000000;
        cfg.frame_rate_numerator      = 30;
        cfg.frame_rate_denominator    = 1;
        cfg.min_qp_allowed            = 4;
        cfg.intra_period_length       = -1;
        cfg.buf_initial_sz = cfg.buf_optimal_sz = 600;
        cfg.buf_sz                    = 1000;
        s.scs->max_input_luma_width   = kW;
        s.scs->max_input_luma_height  = kH;
        setup_rate_control_config(s.scs.get());
        set_rate_buffer_levels(s.scs.get());
        init_rate_control(s.scs.get());
        const double f0   = s.ctx->rc.rate_correction_factors[0];
        const int    adj0 = s.ctx->rc.percent_refresh_adjustment;

        ObjectWrapper *parent_w = rc_stage::take(s.parents);
        auto          *p        = static_cast<PictureParentControlSet *>(parent_w->payload);
        p->scs                  = s.scs.get();
        p->frame_type           = INTER_FRAME;
        p->frame_width          = kW;
        p->frame_height         = kH;
        p->base_qindex          = kBase;
        p->frm_hdr.show_frame   = 1;
        CyclicRefresh &cr       = p->cyclic_refresh;
        cr.apply_cyclic_refresh = 1;
        cr.sb_count             = 60;
        cr.seg_count[0]         = 9;
        cr.seg_count[1]         = 3;
        cr.qindex_delta[0]      = kD1;
        cr.qindex_delta[1]      = kD2;
        auto bits = [&](int32_t q) { return (double)estimate_bits_at_q(1, q, kMbs, f0, 8, 0, 1); };
        const double projected = rint(0.15 * bits(kBase + kD1) + 0.05 * bits(kBase + kD2) + 0.8 * bits(kBase));
        ASSERT_GT(projected * 100 / bits(kBase), 103) << "the base alone would read the picture as an overshoot";
        p->total_num_bits = (uint64_t)(projected * c.scale);
        s.post(RC_PACKETIZATION_FEEDBACK, parent_w);
        ObjectWrapper *again = nullptr;
        ASSERT_TRUE(returns_promptly([&] { again = rc_stage::take(s.parents); }));
        release_object_reference(again);
        mutex_lock(s.ctx->rc_mutex);
        const double f   = s.ctx->rc.rate_correction_factors[0];
        const int    adj = s.ctx->rc.percent_refresh_adjustment;
        mutex_unlock(s.ctx->rc_mutex);
        if (c.factor_kept)
            EXPECT_DOUBLE_EQ(f, f0);
        else
            EXPECT_GT(f, f0);
        EXPECT_EQ(adj, std::max(adj0 + c.refresh_adjustment, -5));
    }
}

// Every picture's superblock qindexes are coded at resolution 1, whatever a
// pooled record held: the offsets' bounds and the tile writer's units follow
// from it.
TEST(RcDeltaQResolution, RateControlSetsItForEveryPicture) {
    for (uint8_t stale : {0, 8}) {
        rc_stage::RcStage s;
        ObjectWrapper     pcs_w{};
        pcs_w.payload                             = s.pcs.get();
        s.key_picture();
        s.ppcs->frm_hdr.delta_params.delta_q_res = stale;
        s.post(RC_INPUT_NEW, &pcs_w);
        s.next_result();
        EXPECT_EQ(s.ppcs->frm_hdr.delta_params.delta_q_res, 1) << "was " << (int)stale;
    }
}

/* A clip whose left half is a still texture and whose right half is new
 * noise in every picture: motion estimation finds the left half's
 * superblocks far below the picture's mean distortion. */
void paint_still_and_noise(intra_stream::Frame &f, uint32_t index) {
    for (int p = 0; p < 3; ++p)
        for (uint32_t y = 0; y < f.plane_height(p); ++y)
            for (uint32_t x = 0; x < f.plane_width(p); ++x) {
                const bool     still = x < f.plane_width(p) / 2;
                const uint32_t seed  = still ? 0 : index + 1;
                uint32_t       h     = (x * 374761393u) ^ (y * 668265263u) ^ (seed * 2246822519u) ^ (uint32_t)p;
                h                    = (h ^ (h >> 13)) * 1274126177u;
                h ^= h >> 16;
                f.at(p, x, y) = (uint16_t)(still ? 60 + ((x / 4 + y / 4) % 8) * 16 + h % 8 : 40 + h % 176);
            }
}

// Low-delay CBR over that clip: the refresh window of some picture holds
// both segments, so its superblocks carry two qindexes below the base; and
// both decoders decode every picture to the reconstruction.
TEST(RcCyclicRefresh, StillSuperblocksOfAStreamTakeTheSecondSegment) {
    intra_stream::Settings s;
    s.width  = 448; // 7 x 4 superblocks: a window spans both halves
    s.height = 256;
    s.frames = 10;
    s.preset = 10;
    s.paint  = paint_still_and_noise;
    s.tweak  = [](UdRyxAv1EncConfiguration &cfg) {
        lowdelay_stream::low_delay(cfg);
        cfg.rate_control_mode            = RC_MODE_CBR;
        cfg.target_bit_rate              = 1500000;
        cfg.frame_rate_numerator         = 30;
        cfg.frame_rate_denominator       = 1;
        cfg.enable_adaptive_quantization = 2;
        cfg.level_of_parallelism         = 1;
    };
    const intra_stream::Result r = lowdelay_stream::encode(s);
    ASSERT_EQ(r.recons.size(), s.frames);
    intra_stream::expect_decodes_to_recons(r);
    inter_stream::StreamReader                   reader;
    const std::vector<inter_stream::ParsedFrame> frames = reader.read(r.packets);
    size_t most_below = 0;
    for (const inter_stream::ParsedFrame &f : frames) {
        ASSERT_TRUE(f.header_ok);
        if (f.fh.show_existing_frame || !f.fh.delta_q_present)
            continue;
        ASSERT_TRUE(f.tile_read && f.tile_ok && f.exit_ok);
        EXPECT_EQ(f.fh.delta_q_res, 0u) << "log2 of the resolution: every qindex is on the grid";
        std::set<int> below;
        for (const av1_tile::Block &b : f.blocks)
            if (b.qindex < (int)f.fh.base_q_idx)
                below.insert(b.qindex);
        most_below = std::max(most_below, below.size());
    }
    EXPECT_EQ(most_below, 2u) << "the window's two segments";
}

} // namespace
