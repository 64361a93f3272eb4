/*
 * Checks how rate control spreads qindexes over the superblocks of a picture, by cyclic refresh,
 * variance boost, motion statistics and TPL ratios. Each test builds an SbWorld, plants the
 * statistics and settings its case needs, calls the functions and then inspects the superblocks,
 * the picture or the context. Cyclic refresh takes two calls in a fixed order: setup stores the
 * window in the parent picture, and apply then changes the qindexes that are compared against that
 * window. The expected TPL offsets come from a separate walk over the AV1 DC quantizer table.
 */
#include <math.h>
#include <stdint.h>

#include <vector>

#include "common/definitions.h"
#include "picture/superblock.h"
#include "picture/encode_context.h"
#include "gtest/gtest.h"
#include "support/sb_world_fixture.h"
#include "transform/quant_lambda.h"
#include "rate_control/rc_state.h"
#include "base/ryx_object.h"
#include "rate_control/sb_qindex.h"
#include "common/av1_tables.h"
#include "support/test_buffer_utils.h"

namespace {


// Ten superblocks give a window of two. Position 8 fills [8, 10) exactly and position 9 is cut to
// [9, 10); both ends equal the superblock count, so the stored position becomes 0 and not 10.
TEST(SbQindexTest, RefreshWindowEndsAtThePictureAndWraps) {
    struct Case {
        int32_t n, position, start, end, next;
    } cases[] = {
        {10, 0, 0, 2, 2},   // 20 % of 10
        {10, 8, 8, 10, 0},  // reaches the end: the next window starts at 0
        {10, 9, 9, 10, 0},  // would pass the end
        {10, 12, 0, 2, 2},  // a start beyond a shrunk picture begins again
    };
    for (const Case &k : cases) {
        SbWorld w(k.n);
        w.ctx->cyclic_refresh_position = k.position;
        cyclic_refresh_setup(w.ppcs.get());
        const CyclicRefresh &cr = w.ppcs->cyclic_refresh;
        ASSERT_TRUE(cr.apply_cyclic_refresh);
        EXPECT_EQ(cr.sb_start, k.start) << k.position;
        EXPECT_EQ(cr.sb_end, k.end) << k.position;
        EXPECT_EQ(w.ctx->cyclic_refresh_position, k.next) << k.position;
        cyclic_refresh_apply(w.pcs.get()); // reads and writes only the picture's superblocks
    }
}

TEST(SbQindexTest, RefreshLowersOnlyTheWindowAndAtMostSixtyPercent) {
    for (uint8_t base : {20, 120, 250}) {
        SbWorld w(40, base);
        w.ctx->cyclic_refresh_position = 30;
        // The values run through 0 to 10 around the average of 5 set next, so the refresh window
        // holds superblocks on both sides of the average.
        for (int i = 0; i < 40; ++i) w.sad_norm[i] = (uint32_t)(i * 37 % 11);
        w.ppcs->avg_me_distortion = 5;
        cyclic_refresh_setup(w.ppcs.get());
        cyclic_refresh_apply(w.pcs.get());
        const CyclicRefresh &cr = w.ppcs->cyclic_refresh;
        for (int i = 0; i < 40; ++i) {
            const int q = w.sbs[i].qindex;
            // The window is half open: sb_start belongs to it, sb_end does not. Superblocks
            // outside it must keep the base.
            if (i < cr.sb_start || i >= cr.sb_end)
                EXPECT_EQ(q, std::min<int>(base, 254)) << i;
            else {
                EXPECT_LE(q, base) << i;
                // The floor uses integer division: base 20 may fall by 20 * 60 / 100 = 12 to 8,
                // and base 250 by 150 to 100.
                EXPECT_GE(q, base - base * 60 / 100) << i;
            }
        }
        EXPECT_TRUE(w.ppcs->frm_hdr.delta_params.delta_q_present);
    }
    SbWorld intra(10);
    // Slice type 1 switches the refresh off, yet setup still resets the rate control state: the -3
    // planted below must come back as 5.
    intra.ppcs->slice_type = 1;
    intra.ctx->rc.percent_refresh_adjustment = -3;
    cyclic_refresh_setup(intra.ppcs.get());
    EXPECT_FALSE(intra.ppcs->cyclic_refresh.apply_cyclic_refresh);
    EXPECT_EQ(intra.ctx->rc.percent_refresh_adjustment, 5);
    EXPECT_DOUBLE_EQ(intra.ctx->rc.rate_ratio_qdelta_adjustment, 0.25);
}

TEST(SbQindexTest, VarianceBoostKeepsSuperblocksNearTheMidpoint) {
    ryx_test_srand(5);
    for (uint8_t curve : {0, 1, 2})
        for (uint8_t strength : {1, 2, 4}) {
            SbWorld w(30, 180);
            w.scs->static_config.rate_control_mode       = RC_MODE_CQP_CRF;
            w.scs->static_config.variance_boost_strength = strength;
            w.scs->static_config.variance_octile         = 6;
            w.scs->static_config.variance_boost_curve    = curve;
            // Entries 21 to 84 are the 64 variances of the 8x8 blocks. The first ten superblocks
            // get values from 0 to 3, nearly flat, so that they draw the boost while the others
            // contrast with them.
            for (int i = 0; i < 30; ++i)
                for (int k = 21; k < 85; ++k)
                    w.var_rows[i][k] = (uint16_t)(i < 10 ? ryx_test_rand() % 4 : ryx_test_rand() * 2);
            apply_variance_sb_qindex_offsets(w.pcs.get());
            int mn = 255, mx = 0;
            for (const SuperBlock &sb : w.sbs) {
                mn = std::min<int>(mn, sb.qindex);
                mx = std::max<int>(mx, sb.qindex);
                EXPECT_GE(sb.qindex, 1);
                EXPECT_LE(sb.qindex, 180);
            }
            // The boost only lowers qindexes, so the spread between the extremes has to be bounded
            // as well; otherwise flat superblocks could drift arbitrarily far from the textured
            // ones.
            EXPECT_LE(mx - mn, 80) << (int)curve << " " << (int)strength;
            EXPECT_LT(mn, 180) << "flat blocks are boosted";
        }
}

TEST(SbQindexTest, MotionStatisticsQindexAroundTheMean) {
    SbWorld w(5, 100);
    const uint32_t v[5] = {10, 20, 30, 40, 50}; // mean 30
    std::copy(v, v + 5, w.sad_var.begin());
    set_motion_stat_qindex(w.pcs.get());
    // Equal to the mean leaves the base of 100. In this data each 10 away from the mean moves the
    // qindex by 4, so 50 gives +8 and 10 gives -8.
    EXPECT_EQ(w.me_qindex[2], 100);
    EXPECT_EQ(w.me_qindex[4], 108);
    EXPECT_EQ(w.me_qindex[0], 92);
    EXPECT_EQ(w.me_qindex[3], 104);
    w.ppcs->slice_type = 1;
    set_motion_stat_qindex(w.pcs.get());
    for (uint8_t q : w.me_qindex) EXPECT_EQ(q, 100);
}

// The DC quantizer is divided by the square root of beta, except that a non-intra ratio above 1
// uses the fourth root: 16 divides by 2, or by 4 for intra. A ratio of 0.25 divides by 0.5 in both
// cases, which raises the quantizer.
TEST(SbQindexTest, TplOffsetFollowsTheDcQuantizerOfTheRatio) {
    struct Case {
        double  beta;
        uint8_t intra;
        double  divisor;
    } cases[] = {{1.0, 0, 1.0}, {16.0, 0, 2.0}, {16.0, 1, 4.0}, {0.25, 0, 0.5}, {0.25, 1, 0.5}};
    for (const Case &c : cases)
        for (int32_t q : {1, 60, 128, 200, 255}) {
            const int32_t D = Dc_Qlookup[0][q];
            const int32_t t = (int32_t)rint(D / c.divisor);
            // Independent walk over the AV1 DC table.
            int32_t want = q;
            // Going down stops at the first entry not above the target, going up at the first not
            // below it. The bounds 0 and 255 end the walk when the target lies outside the table,
            // as when q is 255 and the quantizer should double.
            if (t < D)
                while (want > 0 && Dc_Qlookup[0][want] > t) --want;
            if (t > D)
                while (want < 255 && Dc_Qlookup[0][want] < t) ++want;
            EXPECT_EQ(tpl_qindex_offset(8, q, c.beta, c.intra), want - q) << c.beta << " " << q;
            if (c.beta == 1.0)
                EXPECT_EQ(tpl_qindex_offset(8, q, c.beta, c.intra), 0);
        }
}

} // namespace

namespace {

// The qindex whose AV1 DC quantizer matches the DC quantizer of q divided by
// the superblock's ratio root, read from the AV1 table.
int32_t tpl_offset_reference(int32_t q, double beta, bool intra) {
    const int32_t D = Dc_Qlookup[0][q];
    const int32_t t = (int32_t)rint(D / (!intra && beta > 1 ? pow(beta, 0.25) : sqrt(beta)));
    int32_t       r = q;
    while (t < D && r > 0 && Dc_Qlookup[0][r] > t) --r;
    while (t > D && r < 255 && Dc_Qlookup[0][r] < t) ++r;
    return r - q;
}

TEST(SbQindexTest, TplOffsetsMoveSuperblocksByTheirRatiosAndScaleTheirLambdas) {
    for (int enabled = 0; enabled < 2; ++enabled) {
        SbWorld w(2, 120);
        w.ppcs->aligned_width         = 128;
        w.ppcs->aligned_height        = 64;
        w.ppcs->tpl_ctrls.tpl_block_size = 16;
        w.ppcs->tpl_sb_qindex_offsets = (uint8_t)enabled;
        w.ppcs->tpl_stats_valid       = 1;
        w.sbs[0].org_x = 0;
        w.sbs[1].org_x = 64;
        std::vector<double> beta = {2.0, 1000.0}, factors(32), adjusted(32, -1);
        RYXRandom           r(1, 1000);
        // Positive factors are needed because the check below takes logarithms of the adjusted
        // values.
        for (double &f : factors) f = 0.5 + r.random() / 500.0;
        MotionEstimationData me{};
        me.tpl_beta                      = beta.data();
        me.tpl_rdmult_scaling_factors    = factors.data();
        me.tpl_sb_rdmult_scaling_factors = adjusted.data();
        w.ppcs->me_data                  = &me;
        w.me_qindex[0] = w.me_qindex[1] = 120;
        apply_tpl_sb_qindex_offsets(w.pcs.get());
        if (!enabled) {
            EXPECT_EQ(w.sbs[0].qindex, 120);
            EXPECT_EQ(w.sbs[1].qindex, 120);
            EXPECT_EQ(w.ppcs->blk_lambda_tuning, 0);
            continue;
        }
        EXPECT_EQ(w.ppcs->frm_hdr.delta_params.delta_q_present, 1);
        EXPECT_EQ(w.sbs[0].qindex, 120 + tpl_offset_reference(120, 2.0, false));
        EXPECT_EQ(w.sbs[1].qindex, 120 - 35); // a large ratio stops at 36 x r - 1
        // Shows that the cap is what decided the second superblock: without it the offset for a
        // ratio of 1000 would be lower than -35.
        EXPECT_LT(tpl_offset_reference(120, 1000.0, false), -35);
        // Within each superblock the factors keep their proportions and their
        // geometric mean becomes the lambda ratio of its qindex to the base.
        for (int s = 0; s < 2; ++s) {
            // The picture is 8 units wide, so superblock s owns columns 4s to 4s + 3 in each of
            // the 4 rows. The mean of the 16 logarithms, exponentiated, is the geometric mean.
            double log_sum = 0;
            for (int row = 0; row < 4; ++row)
                for (int col = 4 * s; col < 4 * s + 4; ++col) log_sum += log(adjusted[row * 8 + col]);
            const double ratio = (double)compute_full_lambda(w.pcs.get(), w.sbs[s].qindex, 120, 8) /
                                 compute_full_lambda(w.pcs.get(), 120, 120, 8);
            EXPECT_NEAR(exp(log_sum / 16), ratio, 1e-9 * ratio) << s;
            EXPECT_NEAR(adjusted[8 * 1 + 4 * s] / adjusted[4 * s], factors[8 * 1 + 4 * s] / factors[4 * s], 1e-12);
        }
        EXPECT_EQ(w.ppcs->blk_lambda_tuning, 1);
    }
}

} // namespace
