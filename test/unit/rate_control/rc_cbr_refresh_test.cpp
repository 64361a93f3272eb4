/* One-pass CBR with cyclic refresh: the picture's mean motion-estimation
 * distortion, the one initial rate control writes, splits the refresh
 * window into its two segments and sets the picture's complexity class;
 * the quantizer choice budgets the bits the refresh segments will take at
 * the qindex it picks, so that a stream whose still superblocks take the
 * boosted segment still meets its rate. */
#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/definitions.h"
#include "picture/encode_context.h"
#include "gtest/gtest.h"
#include "rate_control/complexity_class.h"
#include "picture/pic_buffer_desc.h"
#include "transform/quant_lambda.h"
#include "rate_control/rc_cbr.h"
#include "rate_control/rc_common.h"
#include "support/rc_cbr_config.h"
#include "dsp/rtcd.h"
#include "rate_control/sb_qindex.h"
#include "support/sb_world_fixture.h"

namespace {

constexpr int32_t kW = 640, kH = 384; // 10 x 6 superblocks
constexpr int32_t kSbs = 60;

// A CBR sequence at 1 Mbit/s, 30 fps, and one inter picture of it at
// temporal layer 0 whose superblocks carry motion statistics.
struct CbrPicture : SbWorld {
    explicit CbrPicture(int n = kSbs, int32_t w = kW, int32_t h = kH) : SbWorld(n) {
        configure_cbr_sequence(scs.get(), 1000000, 30, (uint16_t)w, (uint16_t)h);
        scs->static_config.enable_adaptive_quantization = 2;
        setup_rate_control_config(scs.get());
        set_rate_buffer_levels(scs.get());
        init_rate_control(scs.get());
        ppcs->frame_width          = w;
        ppcs->frame_height         = h;
        ppcs->frame_type           = INTER_FRAME;
        ppcs->slice_type           = 0;
        ppcs->temporal_layer_index = 0;
        ppcs->picture_number       = 5;
        ppcs->frm_hdr.show_frame   = 1;
        // One picture after the key picture: the quantizer's history limits
        // do not apply yet, only the search and its bounds.
        ctx->rc.frames_since_key_frame = 1;
    }
    int32_t choose() {
        RcReference ref{30, 0, 0, 4};
        return cbr_qindex(ppcs.get(), &ref, 1, 1);
    }
    // The picture's bits per MB at base x as the model counts them when the
    // refresh has coded its superblocks: the refresh is set up again and
    // applied at x, and each superblock counts at the qindex it then carries.
    double coded_bits_per_mb(int32_t x, double f) {
        ctx->cyclic_refresh_position = 0;
        cyclic_refresh_setup(ppcs.get());
        const uint8_t base = ppcs->base_qindex;
        ppcs->base_qindex  = (uint8_t)x;
        cyclic_refresh_apply(pcs.get());
        ppcs->base_qindex = base;
        double sum        = 0;
        for (const SuperBlock &sb : sbs) sum += bits_per_mb(1, sb.qindex, f, 8, 0, 1);
        return sum / (double)sbs.size();
    }
};

// Pictures with and without refresh, with refresh segments of no, one or
// both kinds: the chosen qindex lies where the bits the picture will take at
// it (its refreshed superblocks at their deltas) cross the target, so a
// picture with boosted superblocks takes a coarser base than one without;
// a picture without refresh, or whose window holds no superblock, keeps
// exactly the base-only choice.
TEST(RcCbrRefresh, QuantizerChoiceBudgetsTheRefreshSegments) {
    enum class Split { Moving, Still, Both };
    struct Case {
        const char *name;
        bool        refresh; // the picture is refreshed
        bool        motion;  // it has motion statistics
        int         n;       // superblocks (4: a window of none)
        Split       split;
        bool        stale;   // its parent holds an earlier picture's segment counts
        int         layer;
        int32_t     target_q; // the base-only model meets the target there
    } cases[] = {
        {"temporal layer 1: not refreshed", false, true, kSbs, Split::Both, false, 1, 200},
        {"no refresh set up (aq-mode 0)", false, true, kSbs, Split::Both, false, 0, 120},
        {"no motion statistics", true, false, kSbs, Split::Both, false, 0, 120},
        {"a window of no superblock", true, true, 4, Split::Both, false, 0, 120},
        {"segment 1 only", true, true, kSbs, Split::Moving, false, 0, 120},
        {"segment 2 only", true, true, kSbs, Split::Still, false, 0, 120},
        {"both segments", true, true, kSbs, Split::Both, false, 0, 120},
        {"both segments, a fine target", true, true, kSbs, Split::Both, false, 0, 80},
        {"both segments, a coarse target", true, true, kSbs, Split::Both, false, 0, 200},
        {"segment 1 only, earlier counts of both", true, true, kSbs, Split::Moving, true, 0, 120},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t w = c.n == kSbs ? kW : 128, h = c.n == kSbs ? kH : 128;
        CbrPicture    pic(c.n, w, h);
        // Distortions around a mean of 100: the first window (superblocks
        // 0..11) holds what the case asks, the rest of the picture alternates.
        pic.ppcs->avg_me_distortion = 100;
        for (int i = 0; i < c.n; ++i) {
            const bool still = i < 12 ? (c.split == Split::Still || (c.split == Split::Both && i % 3 == 0))
                                      : i % 2 == 0;
            pic.sad_norm[i] = still ? 10 : 160;
        }
        if (!c.motion)
            pic.ppcs->me_8x8_sad_norm = nullptr;
        pic.ppcs->temporal_layer_index = c.layer;
        // A pooled parent keeps an earlier picture's refresh window and ratios.
        CyclicRefresh &earlier    = pic.ppcs->cyclic_refresh;
        earlier.sb_start          = 0;
        earlier.sb_end            = std::min(12, c.n);
        earlier.rate_ratio_qdelta = 1.5;
        earlier.rate_boost_fac    = 15;
        earlier.max_qdelta_perc   = 60;
        if (c.stale) {
            earlier.sb_count        = kSbs;
            earlier.seg_count[0]    = 6;
            earlier.seg_count[1]    = 6;
            earlier.qindex_delta[0] = -10;
            earlier.qindex_delta[1] = -40;
        }
        if (c.refresh || c.layer)
            cyclic_refresh_setup(pic.ppcs.get());
        ASSERT_EQ(pic.ppcs->cyclic_refresh.apply_cyclic_refresh, c.refresh ? 1 : 0);
        const double  f      = get_rate_correction_factor(pic.ppcs.get(), w, h);
        const int64_t mbs    = (int64_t)(w / 16) * (h / 16);
        const int64_t bpm    = (int64_t)bits_per_mb(1, c.target_q, f, 8, 0, 1);
        pic.ppcs->target_bits = bpm * mbs / 512;
        const int64_t target = pic.ppcs->target_bits * 512 / mbs;

        const int32_t q      = pic.choose();
        const int32_t lo     = pic.ppcs->bottom_index, hi = pic.ppcs->top_index;
        const int32_t alone  = find_closest_qindex(target, 1, f, 8, 0, 1, lo, hi);
        ASSERT_GT(q, lo);
        ASSERT_LT(q, hi);
        const bool segments = c.refresh && c.motion && c.n == kSbs;
        if (!segments) {
            EXPECT_EQ(q, alone) << "the base-only choice";
            continue;
        }
        // The bits of the picture as the refresh will code it at q +- 1
        // bracket the target.
        const double     above = pic.coded_bits_per_mb(q + 1, f);
        const double     below = pic.coded_bits_per_mb(q - 1, f);
        EXPECT_LE(above, (double)target) << "q " << q;
        EXPECT_GE(below, (double)target) << "q " << q;
        EXPECT_GT(q, alone) << "the refreshed superblocks' extra bits are budgeted";
    }
}

// The closed loop of a CBR stream whose left half is still (below the mean
// distortion: the window's boosted segment) and whose right half moves,
// coded by a size model of the test's own: each superblock takes its
// complexity x step^-0.8 at the qindex it carries, the picture's sum takes
// noise. Over 600 pictures at 30 fps the mean rate is within 5 % of the
// target, and base qindexes stay on the qp grid; with key pictures every 20
// or 30 pictures, after each of which the refresh starts at its strongest,
// the stream overshot by 19 and 12 % while the search budgeted the base
// qindex alone.
TEST(RcCbrRefresh, ClosedLoopWithTheBoostedSegmentMeetsTheTarget) {
    const int      fps = 30, n = 600;
    const uint32_t tbr = 1000000;
    for (int key_every : {0, 20, 30}) { // 0: only the first picture
        SCOPED_TRACE("key pictures every " + std::to_string(key_every));
        CbrPicture               pic;
        PictureParentControlSet &p  = *pic.ppcs;
        RateControlState        &rc = pic.ctx->rc;
        const auto              &c  = pic.scs->static_config;
        if (key_every) {
            pic.scs->static_config.intra_period_length = key_every - 1;
            setup_rate_control_config(pic.scs.get());
            init_rate_control(pic.scs.get());
        }
        rc.frames_since_key_frame = 0;
        std::mt19937                     gen(11);
        std::normal_distribution<double> noise(0.0, 0.1);
        int                              last_qp = 0, refreshed = 0;
        bool                             prev_key = false;
        int64_t                          total    = 0;
        for (int i = 0; i < n; ++i) {
            const bool key         = key_every ? i % key_every == 0 : i == 0;
            p.picture_number       = (uint64_t)i;
            p.frame_type           = key ? KEY_FRAME : INTER_FRAME;
            p.slice_type           = key ? 1 : 0;
            p.temporal_layer_index = 0;
            uint64_t sum           = 0;
            for (int s = 0; s < kSbs; ++s) {
                const bool still = s % 10 < 5;
                pic.sad_norm[s]  = still ? 10 + (uint32_t)(i + s) % 5 : 180 + (uint32_t)(i * 7 + s) % 40;
                sum += pic.sad_norm[s];
            }
            p.avg_me_distortion = key ? 0 : sum / kSbs;
            cbr_picture_setup(&p);
            cyclic_refresh_setup(&p);
            RcReference   ref{last_qp, 0, (uint8_t)prev_key, (uint64_t)(i - 1)};
            const int32_t q  = cbr_qindex(&p, &ref, i ? 1 : 0, i ? 1 : 0);
            int32_t qp;
            p.base_qindex = qp_grid_qindex(c, q, &qp);
            ASSERT_TRUE(p.base_qindex % 4 == 0 || p.base_qindex == 249 || p.base_qindex == 255);
            last_qp = qp;
            for (SuperBlock &sb : pic.sbs) sb.qindex = p.base_qindex;
            cyclic_refresh_apply(pic.pcs.get());
            refreshed += p.cyclic_refresh.apply_cyclic_refresh && p.cyclic_refresh.seg_count[1] > 0;
            double bits = 0;
            for (int s = 0; s < kSbs; ++s) {
                const double complexity = (key ? 6.0 : 1.0) * (s % 10 < 5 ? 0.4 : 1.6) * 2.5e5 / kSbs;
                bits += complexity * pow(qindex_to_qstep(pic.sbs[s].qindex, 8), -0.8);
            }
            p.actual_bits = (int64_t)(bits * std::max(0.5, 1.0 + noise(gen)));
            total += p.actual_bits;
            RcRefreshShares shares;
            post_encode_update(&p, cyclic_refresh_shares(&p, &shares));
            advance_key_frame_counters(&p);
            prev_key = key;
        }
        EXPECT_GT(refreshed, n / 2) << "pictures with the boosted segment";
        const double rate = (double)total * fps / n;
        EXPECT_NEAR(rate, tbr, tbr * 0.05);
    }
}

// The mean of a picture's normalised motion-estimation distortions, in the
// field initial rate control writes it to, reaches both its readers: the
// refresh puts exactly the window's superblocks below it into the boosted
// segment, and the complexity class follows it over the quantizer (qp 35;
// the means are far enough from the class bounds for any noise level of
// the picture).
TEST(RcCbrRefresh, OneMeanSplitsTheWindowAndSetsTheComplexityClass) {
    setup_common_dsp_rtcd(0);
    setup_aom_dsp_rtcd(0);
    struct Case {
        uint64_t mean;
        int8_t   complexity_class;
    } cases[] = {{35 * 30, 0}, {35 * 120, 1}, {35 * 300, 2}, {35 * 700, 3}};
    for (const Case &k : cases) {
        SCOPED_TRACE("mean " + std::to_string(k.mean));
        CbrPicture pic;
        // A textured luma plane for the noise measurement.
        std::vector<uint8_t> luma((size_t)kW * kH);
        for (size_t i = 0; i < luma.size(); ++i) luma[i] = (uint8_t)(60 + (i * 2654435761u >> 24) % 64);
        UdPictureBufferDesc in{};
        in.plane_y  = luma.data();
        in.stride_y = kW;
        in.width    = kW;
        in.height   = kH;
        pic.ppcs->enhanced_picture = &in;
        // Every third superblock just below the mean, the others at it or above.
        for (int i = 0; i < kSbs; ++i) pic.sad_norm[i] = (uint32_t)(i % 3 == 0 ? k.mean - 1 : k.mean + i % 2);
        pic.ppcs->avg_me_distortion = k.mean;

        cyclic_refresh_setup(pic.ppcs.get());
        cyclic_refresh_apply(pic.pcs.get());
        const CyclicRefresh &cr    = pic.ppcs->cyclic_refresh;
        int                  below = 0;
        for (int i = cr.sb_start; i < cr.sb_end; ++i) below += i % 3 == 0;
        ASSERT_GT(below, 0);
        EXPECT_EQ(cr.seg_count[1], below);
        EXPECT_EQ(cr.seg_count[0], cr.sb_end - cr.sb_start - below);

        compute_noise_class(pic.scs.get(), pic.pcs.get());
        EXPECT_EQ(pic.pcs->complexity_class, k.complexity_class);
    }
}

} // namespace
