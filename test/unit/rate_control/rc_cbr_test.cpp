/*
 * Checks the constant bit rate model by calling its functions directly on hand-built pictures.
 * Each test starts from a fresh `RcWorld`, which ties a sequence, a picture and the context with
 * the shared `RateControlState` together. Most tests write the model state and the picture's
 * fields, make one call and read the answer back from the picture or the model. The last two run
 * the whole cycle per picture, in this order: `cbr_picture_setup`, `cbr_qindex`,
 * `post_encode_update`, `advance_key_frame_counters`. One test switches the same set-up to capped
 * CRF.
 */
#include <math.h>
#include <stdint.h>

#include <thread>
#include <vector>

#include "common/definitions.h"
#include "picture/encode_context.h"
#include "entropy/frame_header.h"
#include "gtest/gtest.h"
#include "support/picture_set_fixture.h"
#include "transform/quant_lambda.h"
#include "rate_control/rc_cbr.h"
#include "rate_control/rc_common.h"
#include "rate_control/rc_modes.h"
#include "support/rc_cbr_config.h"
#include "base/ryx_object.h"
#include "support/test_buffer_utils.h"

namespace {

// A sequence, a picture and the encode context that holds the model.
struct RcWorld : PictureSet {
    EncodeContext *ctx = (EncodeContext *)ryx_calloc(1, sizeof(EncodeContext));
    RcWorld(uint32_t tbr = 1000000, uint32_t fps = 30, uint16_t w = 640, uint16_t h = 360) {
        encode_context_ctor(ctx, nullptr);
        // The set-up calls below receive just the sequence, so they reach the model through this
        // pointer. It has to be set before them.
        scs->encode_context            = ctx;
        configure_cbr_sequence(scs.get(), tbr, fps, w, h);
        ppcs->frame_width              = w;
        ppcs->frame_height             = h;
        ppcs->hierarchical_levels      = 0;
        ppcs->frm_hdr.show_frame       = 1;
        // The order matters: the configuration comes first, then the buffer levels, then the
        // model's starting state. A test that changes the static configuration afterwards has to
        // run the set-up again, because the derived values do not follow by themselves.
        setup_rate_control_config(scs.get());
        set_rate_buffer_levels(scs.get());
        init_rate_control(scs.get());
    }
    // The destructor body runs before the base class is torn down, so the context goes while the
    // sequence and picture still exist.
    ~RcWorld() { RYX_DELETE_OBJECT(ctx); }
    RateControlState &rc() { return ctx->rc; }
};

TEST(RcCbrTest, FirstKeyPictureTargetIsThreeQuartersOfTheStartingBufferWithinItsCaps) {
    struct Case {
        uint32_t tbr;
        int64_t  initial_ms;
        int64_t  want;
    } cases[] = {
        {1000000, 100, 75000},   // 100000 x 3 / 4 under 300 % of 33333
        {1000000, 600, 99999},   // 300 % of the average frame bandwidth
    };
    for (const Case &k : cases) {
        RcWorld w(k.tbr);
        // The constructor has already derived its levels from the old size, hence the three calls
        // again. With 600 ms the buffer starts at 600000 bits, and three quarters, 450000, exceeds
        // the cap. The cap is 99999 and not 100000 because 1000000 / 30 is truncated to 33333
        // before it is tripled.
        w.scs->static_config.buf_initial_sz = k.initial_ms;
        setup_rate_control_config(w.scs.get());
        set_rate_buffer_levels(w.scs.get());
        init_rate_control(w.scs.get());
        w.ppcs->frame_type     = KEY_FRAME;
        w.ppcs->picture_number = 0;
        EXPECT_EQ(cbr_iframe_target(w.scs.get(), w.ppcs.get()), k.want) << k.initial_ms;
    }
}

TEST(RcCbrTest, KeyTargetAtHighRateAndLowFrameRateKeepsItsProduct) {
    // 100 Mbps at 1 picture per second: (32 + 16) x 10^8 is 4.8 x 10^9.
    RcWorld w(100000000, 1);
    w.ppcs->frame_type         = KEY_FRAME;
    // A number other than 0 leaves the starting-buffer rule of the first picture, so the target
    // comes from the average frame bandwidth instead.
    w.ppcs->picture_number     = 30;
    w.rc().frames_since_key_frame = 30;
    EXPECT_EQ(w.rc().avg_frame_bandwidth, 100000000);
    // The cast widens 48 before the multiplication, and the shift comes last: 4800000000 >> 4 is
    // 300000000. In 32 unsigned bits the product would wrap to 505032704 and give 31564544.
    EXPECT_EQ(cbr_iframe_target(w.scs.get(), w.ppcs.get()), (int64_t)48 * 100000000 >> 4);
}

TEST(RcCbrTest, BufferAtOrBelowAnEighthOfOptimalGivesTheWorstQuality) {
    for (int64_t below : {0, 1, 1000}) {
        RcWorld w;
        RateControlState &rc = w.rc();
        // Subtracting 0 tests the boundary itself: a level of exactly an eighth already counts as
        // critical.
        rc.buffer_level      = rc.optimal_buffer_level / 8 - below;
        rc.frames_since_key  = 10;
        rc.frames_since_key_frame = 10;
        w.ppcs->frame_type   = INTER_FRAME;
        w.ppcs->picture_number = 10;
        w.ppcs->target_bits  = 1000;
        // The reference is the picture just before this one, number 9, coded at QP 30.
        RcReference ref{30, 0, 0, 9};
        cbr_qindex(w.ppcs.get(), &ref, 1, 1);
        EXPECT_EQ(w.ppcs->top_index, rc.worst_allowed_q) << below;
    }
}

/* Between the optimal level and an eighth of it the worst quantizer rises
 * linearly from the recent average to the worst quality. */
TEST(RcCbrTest, WorstQuantizerRisesLinearlyFromTheAverageAtOptimalToTheWorstAtAnEighth) {
    // Optimal 160000 bits, so the critical level is 20000; average 100, worst
    // 255: W = 100 + (160000 - level) * 155 / 140000 between the two.
    struct Case {
        int64_t level;
        int32_t want;
    } const cases[] = {
        {160000, 100},
        {80000, 188},  // 100 + 12400000 / 140000
        {30000, 243},  // 3/16 of optimal: 100 + 20150000 / 140000
        {20001, 254},  // just above the critical level: 100 + 21699845 / 140000
        {20000, 255},
        {0, 255},
    };
    for (const Case &c : cases) {
        RcWorld           w;
        RateControlState &rc = w.rc();
        // The expected values in the table are worked out for a worst quality of 255, so another
        // value would make them meaningless.
        ASSERT_EQ(rc.worst_quality, 255);
        rc.optimal_buffer_level   = 160000;
        rc.buffer_level           = c.level;
        // With both averages at 100 the line starts from 100 whichever of them the model takes.
        rc.avg_frame_qindex_inter = 100;
        rc.avg_frame_qindex_key   = 100;
        rc.frames_since_key       = 10;
        rc.frames_since_key_frame = 10;
        w.ppcs->frame_type        = INTER_FRAME;
        w.ppcs->picture_number    = 10;
        w.ppcs->target_bits       = 1000;
        RcReference ref{30, 0, 0, 9};
        cbr_qindex(w.ppcs.get(), &ref, 1, 1);
        EXPECT_EQ(w.ppcs->top_index, c.want) << "buffer level " << c.level;
        // The lower end of the quantizer range may lie anywhere up to the worst quantizer, but
        // must not pass it.
        EXPECT_LE(w.ppcs->bottom_index, c.want);
    }
}

TEST(RcCbrTest, CorrectionFactorKeepsInTheDeadBandAndStaysBounded) {
    RcWorld w;
    w.ppcs->frame_type  = INTER_FRAME;
    w.ppcs->base_qindex = 120;
    const double f0     = get_rate_correction_factor(w.ppcs.get(), 640, 360);
    // The bits the model expects at qindex 120 for 40 x 23 = 920 macroblocks. The ratios below are
    // taken against this number, which stays valid in the first loop because the factor does not
    // move there.
    const int64_t projected =
        estimate_bits_at_q(1, 120, (int32_t)((640 + 15) / 16 * ((360 + 15) / 16)), f0, 8, 0, 1);
    ASSERT_GT(projected, 200);
    // Ratios of 99 % to 102 % leave the factor as it was.
    for (int pct : {99, 100, 101, 102}) {
        // Integer division rounds down, which could drop the 99 % case just below the band. For
        // 250 bits, 99 % gives 247, or 98.8 %, and the added bit makes it 248, or 99.2 %. The
        // cases above 100 % round towards the band and need no such help.
        w.ppcs->actual_bits = projected * pct / 100 + (pct == 99 ? 1 : 0);
        update_rate_correction_factors(w.ppcs.get(), nullptr, 640, 360);
        EXPECT_DOUBLE_EQ(get_rate_correction_factor(w.ppcs.get(), 640, 360), f0) << pct;
    }
    // Far over and far under: the factor rises and falls but never leaves its range.
    for (int64_t actual : {INT64_C(0), INT64_C(1) << 40}) {
        double last = get_rate_correction_factor(w.ppcs.get(), 640, 360);
        for (int i = 0; i < 200; ++i) {
            w.ppcs->actual_bits = actual;
            update_rate_correction_factors(w.ppcs.get(), nullptr, 640, 360);
            const double f = w.rc().rate_correction_factors[0];
            ASSERT_GE(f, 0.005);
            ASSERT_LE(f, 50.0);
            if (actual == 0)
                ASSERT_LE(f, last);
            else
                ASSERT_GE(f, last);
            last = f;
        }
        // 200 updates must be enough to arrive exactly at the bound, not just to approach it.
        EXPECT_DOUBLE_EQ(last, actual == 0 ? 0.005 : 50.0);
    }
}

TEST(RcCbrTest, RecodeStaysInsideItsBoundsAndTheQpRange) {
    // A fixed seed repeats the same 3000 cases, so the index printed on a failure identifies the
    // case.
    ryx_test_srand(19);
    for (int i = 0; i < 3000; ++i) {
        RcWorld w;
        RateControlState &rc = w.rc();
        rc.recode_level      = (uint8_t)(1 + ryx_test_rand() % 3);
        w.scs->static_config.min_qp_allowed = 10 + ryx_test_rand() % 10;
        w.scs->static_config.max_qp_allowed = 40 + ryx_test_rand() % 20;
        const uint8_t types[] = {KEY_FRAME, INTER_FRAME, INTRA_ONLY_FRAME};
        w.ppcs->frame_type   = types[ryx_test_rand() % 3];
        w.ppcs->update_type  = (uint8_t)(ryx_test_rand() % FRAME_UPDATE_TYPES);
        w.ppcs->target_bits  = 1000 + ryx_test_rand() * 10;
        // The rate is in 1/512 bit. The cast widens the first factor so that the product is formed
        // in 64 bits.
        w.ppcs->total_block_rate = (int64_t)ryx_test_rand() * ryx_test_rand() * 4;
        w.ppcs->base_qindex  = (uint8_t)(ryx_test_rand() % 256);
        int32_t q_low        = ryx_test_rand() % 200;
        int32_t q_high       = q_low + ryx_test_rand() % 56;
        // The guard avoids a remainder by zero when the window is a single value. Otherwise q
        // falls below `q_high`. The + 1 for `bottom` below serves the same purpose when `q_low` is
        // 0.
        int32_t q            = q_low + (q_high > q_low ? ryx_test_rand() % (q_high - q_low) : 0);
        const int32_t top    = q_low + ryx_test_rand() % 56, bottom = ryx_test_rand() % (q_low + 1);
        int32_t under = ryx_test_rand() & 1, over = ryx_test_rand() & 1, loop = -1;
        const int32_t count  = ryx_test_rand() % 5;
        const int32_t q_in   = q;
        recode_loop_decision(w.ppcs.get(), &loop, &q, &q_low, &q_high, top, bottom, &under, &over, count);
        const auto &c = w.scs->static_config;
        // `loop` went in as -1, so this also proves that the call wrote it: 1 exactly when q
        // moved, otherwise 0.
        ASSERT_EQ(loop, q != q_in) << i;
        if (loop) {
            ASSERT_GE(q, qp_to_qindex[c.min_qp_allowed]) << i;
            ASSERT_LE(q, qp_to_qindex[c.max_qp_allowed]) << i;
        }
        // A q that is merely the input clamped to the allowed QP range may lie outside the search
        // window, so it is exempt. The window compared here is the one the call left behind, since
        // it takes both ends by pointer.
        if (loop && q != ryx_clamp(q_in, qp_to_qindex[c.min_qp_allowed], qp_to_qindex[c.max_qp_allowed])) {
            const int32_t lo = std::max<int32_t>(q_low, qp_to_qindex[c.min_qp_allowed]);
            const int32_t hi = std::min<int32_t>(q_high, qp_to_qindex[c.max_qp_allowed]);
            // The window and the QP range need not overlap, and then there is no interval to check
            // against.
            if (lo <= hi) {
                ASSERT_GE(q, lo) << i;
                ASSERT_LE(q, hi) << i;
            }
        }
        if (rc.recode_level == RC_RECODE_KF && w.ppcs->frame_type == INTER_FRAME)
            ASSERT_EQ(loop, 0) << i;
    }
}

// Capped CRF has no maximum frame size (0): a picture over its budget recodes
// only where the recode level lets it, and the overshoot step never scales
// the quantizer step by the missing maximum.
TEST(RcCbrTest, CappedCrfRecodesOnlyWhereItsLevelAllows) {
    struct Case {
        const char *name;
        uint8_t     level, frame_type, update_type;
        int32_t     q, q_high, top;
        bool        recodes;
    } cases[] = {
        // Level 2 leaves plain inter pictures alone, however big.
        {"plain inter, level 2", RC_RECODE_KF_ARF_GF, INTER_FRAME, LF_UPDATE, 120, 200, 200, false},
        {"plain inter, level 3", RC_RECODE_ALL, INTER_FRAME, LF_UPDATE, 120, 200, 200, true},
        {"alt-ref, level 2", RC_RECODE_KF_ARF_GF, INTER_FRAME, ARF_UPDATE, 120, 200, 200, true},
        // At the highest qindex the budget cannot raise q_high: nothing is left to try.
        {"key at the maximum, level 1", RC_RECODE_KF, KEY_FRAME, KF_UPDATE, 200, 200, 255, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        RcWorld                   w;
        UdRyxAv1EncConfiguration &c = w.scs->static_config;
        c.rate_control_mode         = RC_MODE_CQP_CRF;
        c.max_bit_rate              = 40000;
        c.qp                        = 30;
        c.min_qp_allowed            = 1;
        c.max_qp_allowed            = 50; // qindex 200
        // The world was built for CBR. The mode and the cap have to be in place before these two
        // calls, and the assertion below confirms that the model followed.
        setup_rate_control_config(w.scs.get());
        init_rate_control(w.scs.get());
        RateControlState &rc = w.rc();
        ASSERT_EQ(rc.model_mode, RC_MODEL_CRF);
        rc.max_frame_bandwidth = 0; // what a CRF encode has: only VBR and CBR set one
        rc.recode_level              = k.level;
        rc.active_worst_quality      = 120;
        w.ppcs->frame_type           = k.frame_type;
        w.ppcs->update_type          = k.update_type;
        w.ppcs->temporal_layer_index = 0;
        w.ppcs->frame_budget         = 10000;
        w.ppcs->target_bits          = 10000;
        // Without its nine fraction bits this is 80000 bits against a budget of 10000.
        w.ppcs->total_block_rate     = (int64_t)80000 << 9; // eight times the budget
        int32_t loop = -1, q = k.q, q_low = 0, q_high = k.q_high, under = 0, over = 0;
        recode_loop_decision(w.ppcs.get(), &loop, &q, &q_low, &q_high, k.top, 20, &under, &over, 0);
        EXPECT_EQ(loop, k.recodes ? 1 : 0);
        if (k.recodes)
            EXPECT_GT(q, k.q);
        else
            EXPECT_EQ(q, k.q);
        // QP 50 is qindex 200, so a window widened for the budget must still end there.
        EXPECT_LE(q_high, 200);
    }
}

// EncDec's recode decisions and rate control's per-picture steps run at once
// on one model.
TEST(RcCbrTest, RecodeDecisionAndRateControlShareTheModelUnderItsLocks) {
    RcWorld            w;
    PictureSet         other;
    // Drops the fixture's own sequence and borrows the one of `w`, so both pictures work on one
    // model. `w` is declared first and therefore outlives the borrower.
    other.scs.reset();
    other.ppcs->scs    = w.scs.get();
    other.ppcs->frame_width  = 640;
    other.ppcs->frame_height = 360;
    other.ppcs->frame_type   = INTER_FRAME;
    other.ppcs->frm_hdr.show_frame = 1;
    w.rc().recode_level = RC_RECODE_ALL;
    w.ppcs->frame_type  = INTER_FRAME;
    w.ppcs->target_bits = 20000;
    // The thread touches the picture of `w` and the loop below touches `other`, which leaves the
    // model as the state they share. Keep fatal assertions out of the stretch before `join`: an
    // early return would destroy a running thread and end the process.
    std::thread encdec([&] {
        for (int i = 0; i < 300; ++i) {
            int32_t q = 100, lo = 0, hi = 255, u = 0, o = 0, loop = 0;
            // Runs through zero to six times the target of 20000 bits, so that both undershoot and
            // overshoot are decided on.
            w.ppcs->total_block_rate = (int64_t)(i % 7) * 20000 * 512;
            recode_loop_decision(w.ppcs.get(), &loop, &q, &lo, &hi, 200, 20, &u, &o, i % 4);
        }
    });
    for (int i = 0; i < 300; ++i) {
        other.ppcs->picture_number = (uint64_t)i + 1;
        cbr_picture_setup(other.ppcs.get());
        RcReference ref{30, 0, 0, (uint64_t)i};
        other.ppcs->base_qindex = (uint8_t)cbr_qindex(other.ppcs.get(), &ref, 1, 1);
        other.ppcs->actual_bits = 30000;
        post_encode_update(other.ppcs.get(), nullptr);
        advance_key_frame_counters(other.ppcs.get());
    }
    // The factors are read below without a lock, which is valid only once the thread has ended.
    encdec.join();
    for (double f : w.rc().rate_correction_factors) {
        EXPECT_GE(f, 0.005);
        EXPECT_LE(f, 50.0);
    }
}

// A coder whose sizes follow complexity x step^-0.8 with noise, its
// complexity four times larger from picture 300 on.
TEST(RcCbrTest, ClosedLoopHoldsTheRateAndRecoversTheBufferAfterAComplexityStep) {
    const int    fps = 30, n = 600;
    const uint32_t tbr = 1000000;
    RcWorld      w(tbr, fps);
    RateControlState &rc = w.rc();
    // The seed fixes the generator, but the standard leaves the algorithm of `normal_distribution`
    // open, so the noise can differ between standard libraries.
    std::mt19937 gen(7);
    std::normal_distribution<double> noise(0.0, 0.1);
    int64_t      total = 0;
    int          last_qp = 0;
    int          recovered_at = -1;
    const auto  &c = w.scs->static_config;
    for (int i = 0; i < n; ++i) {
        PictureParentControlSet &p = *w.ppcs;
        p.picture_number           = (uint64_t)i;
        p.frame_type               = i == 0 ? KEY_FRAME : INTER_FRAME;
        p.slice_type               = i == 0 ? 1 : 0;
        p.temporal_layer_index     = 0;
        cbr_picture_setup(&p);
        // Carries the QP of the previous picture, and the flag marks that picture as the key
        // picture. For picture 0 the number wraps round, and the call below passes zeros in its
        // last two arguments.
        RcReference ref{last_qp, 0, (uint8_t)(i == 1), (uint64_t)(i - 1)};
        const int32_t q  = cbr_qindex(&p, &ref, i ? 1 : 0, i ? 1 : 0);
        int32_t qp;
        // Moves q onto the grid of qindexes that a QP can express, and returns that QP for the
        // next picture's reference.
        p.base_qindex = qp_grid_qindex(c, q, &qp);
        ASSERT_TRUE(p.base_qindex % 4 == 0 || p.base_qindex == 249 || p.base_qindex == 255);
        last_qp          = qp;
        const double complexity = (i == 0 ? 6.0 : 1.0) * (i >= 300 ? 4.0 : 1.0) * 2.5e5;
        // At a step of 32 the power is 1/16, so an inter picture takes about 15625 bits before
        // picture 300 and 62500 after it. To average 33333 bits the step has to go from about 12
        // to about 70. The floor of 0.5 keeps extreme noise from giving a size of zero or less.
        p.actual_bits = (int64_t)(complexity * pow(qindex_to_qstep(p.base_qindex, 8), -0.8) *
                                  std::max(0.5, 1.0 + noise(gen)));
        total += p.actual_bits;
        // Printed before the update, so the buffer level and factor shown are those the picture
        // was coded with.
        if (getenv("RC_TRACE"))
            printf("%d q %d bq %d act %lld tgt %lld buf %lld f %f\n", i, q, p.base_qindex, (long long)p.actual_bits,
                   (long long)p.target_bits, (long long)rc.buffer_level, rc.rate_correction_factors[0]);
        post_encode_update(&p, nullptr);
        advance_key_frame_counters(&p);
        // Takes the first picture from 300 on that ends above the critical level. If the buffer
        // never sinks that far, this is 300 itself.
        if (i >= 300 && recovered_at < 0 && rc.buffer_level > rc.optimal_buffer_level / 8)
            recovered_at = i;
    }
    const double rate = (double)total * fps / n;
    EXPECT_NEAR(rate, tbr, tbr * 0.05);
    // Without this check, a buffer that never recovers would leave -1, and -301 would pass the
    // limit below.
    ASSERT_GE(recovered_at, 300);
    // Two seconds of video, 60 pictures.
    EXPECT_LE(recovered_at - 300, 2 * fps);
}

} // namespace
