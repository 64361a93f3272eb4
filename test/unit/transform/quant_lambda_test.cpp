/*
 * Quantizer and lambda helpers: steps against the AV1 quantizer tables,
 * searches against brute-force scans, the rate model, the active-quality
 * rule and the lambdas, worked from their definitions.
 */
#include <math.h>
#include <string.h>

#include <memory>

#include "common/av1_tables.h"
#include "gtest/gtest.h"
#include "picture/pcs.h"
#include "support/picture_set_fixture.h"
#include "transform/quant_lambda.h"

namespace {

// Row of the Ac_Qlookup and Dc_Qlookup tables for a bit depth. Anything other than 8 or 10 gives
// the 12-bit row, so pass only 8, 10 or 12.
int depth_row(int b) { return b == 8 ? 0 : b == 10 ? 1 : 2; }

TEST(QuantLambdaTest, QpToQindex) {
    // The map is linear up to qp 61 (qindex 244); the last two entries, 249 and 255, break the
    // pattern and are checked on their own.
    for (int qp = 0; qp < 62; ++qp) EXPECT_EQ(qp_to_qindex[qp], 4 * qp);
    EXPECT_EQ(qp_to_qindex[62], 249);
    EXPECT_EQ(qp_to_qindex[63], 255);
    // The way back is checked for qp 0 to 62.
    for (int qp = 0; qp < 63; ++qp) EXPECT_EQ(QINDEX_TO_QP(qp_to_qindex[qp]), qp);
}

TEST(QuantLambdaTest, StepsFollowTheAcTable) {
    const struct {
        int    b;
        // The divisor brings the table entries of all depths to one scale. The last AC entry is
        // 1828 at 8 bits and 7312 at 10 bits, and 1828 / 4 and 7312 / 16 are both 457.
        double div;
        uint32_t mul;
    } depths[] = {{8, 4, 64}, {10, 16, 16}, {12, 64, 8}};
    for (const auto &d : depths)
        for (int q = 0; q < 256; ++q) {
            const int ac = Ac_Qlookup[depth_row(d.b)][q];
            EXPECT_EQ(qindex_to_qstep(q, d.b), ac / d.div);
            EXPECT_EQ(qindex_to_q_scaled(q, d.b), (uint32_t)ac * d.mul);
        }
    EXPECT_EQ(qindex_to_qstep(0, 8), 1.0);
    EXPECT_EQ(qindex_to_qstep(255, 8), 457.0);
    EXPECT_EQ(qindex_to_qstep(255, 10), 457.0);
    // A depth without a table gives -1.0 from one helper and the all-ones value from the other.
    // The second is a huge step when used as a number, so the depth has to be checked first.
    for (int b : {0, 9, 11, 16}) {
        EXPECT_EQ(qindex_to_qstep(100, b), -1.0);
        EXPECT_EQ(qindex_to_q_scaled(100, b), 0xFFFFFFFFu);
    }
}

// The first qindex from 0 (at most 254) whose AC-derived value reaches t.
template <class F> int scan(F reaches) {
    for (int q = 0; q < 254; ++q)
        if (reaches(q))
            return q;
    // 254 comes back untested when no lower entry reaches the value, so 255 is never a result. The
    // searches compared with this scan must share that cap.
    return 254;
}

TEST(QuantLambdaTest, SearchesEqualScans) {
    for (int b : {8, 10}) {
        const int row = depth_row(b);
        const double div = b == 8 ? 4.0 : 16.0;
        // The values run from below the first step (1.0) to far beyond the last (457.0), so both
        // ends of the search and the cap are exercised, along with values that lie between two
        // table entries.
        const double steps[] = {0.5, 1.0, 3.3, 20.0, 100.0, 456.9, 457.0, 10000.0};
        for (double a : steps)
            for (double t : steps) {
                // i is the index for the starting step and j the one for the target; the function
                // returns only their difference, which is negative when the target is the smaller.
                const int i = scan([&](int q) { return a <= Ac_Qlookup[row][q] / div; });
                const int j = scan([&](int q) { return t <= Ac_Qlookup[row][q] / div; });
                EXPECT_EQ(qindex_delta_for_qsteps(a, t, b), j - i) << a << " " << t;
                // The integer variant takes scaled steps and compares them with the AC entry times
                // 64 at 8 bits or 16 at 10 bits. The fraction is cut off, so 3.3 becomes 211.
                const uint32_t sa = (uint32_t)(a * 64), st = (uint32_t)(t * 64);
                const uint32_t mul = b == 8 ? 64 : 16;
                const int i2 = scan([&](int q) { return (uint32_t)Ac_Qlookup[row][q] * mul >= sa; });
                const int j2 = scan([&](int q) { return (uint32_t)Ac_Qlookup[row][q] * mul >= st; });
                EXPECT_EQ(compute_qindex_delta(sa, st, b), j2 - i2);
            }
        EXPECT_EQ(qindex_delta_for_qsteps(37.0, 37.0, b), 0);
        // 0.1 is under the first step and maps to 0, while 1e9 is over the last and maps to the
        // cap, which makes 254 the largest possible delta.
        EXPECT_EQ(qindex_delta_for_qsteps(0.1, 1e9, b), 254);
    }
    // The DC-ratio walk, against a scan of the DC table in its direction.
    for (int q : {0, 1, 60, 128, 255})
        for (double x : {0.25, 0.8, 1.0, 1.3, 4.0, 100.0}) {
            // The DC step wanted, as a multiple of the step at q. A ratio of exactly 1 takes the
            // rising walk and stops at once on an entry equal to d.
            const double d = Dc_Qlookup[0][q] * x;
            int          want;
            if (x < 1) {
                // A ratio below 1 walks down from q to the first entry no larger than d. The
                // answer is 0 if none is found, and q = 0 does not enter the loop at all.
                want = 0;
                for (int r = q; r > 0; --r)
                    if (d >= Dc_Qlookup[0][r]) {
                        want = r;
                        break;
                    }
            } else {
                // The rising walk gives 256 when even the last entry is too small, as for q = 255
                // with ratio 4. That is one past the last valid qindex, so the result must be
                // bounded before it indexes a table.
                want = 256;
                for (int r = q; r <= 255; ++r)
                    if (d <= Dc_Qlookup[0][r]) {
                        want = r;
                        break;
                    }
            }
            EXPECT_EQ(qindex_for_dc_ratio(q, x, 8), want) << q << " " << x;
        }
}

TEST(QuantLambdaTest, RateModel) {
    // Enumerators by model, key/inter and screen content.
    const struct {
        uint8_t inter, screen, cbr;
        double  e;
    } cases[] = {{0, 1, 1, 1000000}, {0, 0, 1, 1500000}, {1, 1, 1, 600000}, {1, 0, 1, 1000000},
                 {0, 1, 0, 1000000}, {0, 0, 0, 1400000}, {1, 1, 0, 750000}, {1, 0, 0, 1000000}};
    for (const auto &c : cases)
        for (int q : {0, 40, 255}) {
            const double step = Ac_Qlookup[0][q] / 4.0;
            // Bits per macroblock are the enumerator times the correction factor (1.5 here)
            // divided by the AC step, truncated. A key picture without screen content and with cbr
            // set has 1500000 x 1.5 / 1.0 = 2250000 at qindex 0.
            EXPECT_EQ(bits_per_mb(c.inter, q, 1.5, 8, c.screen, c.cbr), (int32_t)(c.e * 1.5 / step));
        }
    // 1080p at qindex 0: 8160 macroblocks x 1.4e6 needs 64 bits.
    EXPECT_EQ(estimate_bits_at_q(0, 0, 8160, 1.0, 8, 0, 0), (int32_t)((8160LL * 1400000) >> 9));
    // One inter macroblock at qindex 255 costs 1000000 / 457 = 2188, and 2188 >> 9 is only 4, so
    // the result is raised to the minimum of 200.
    EXPECT_EQ(estimate_bits_at_q(1, 255, 1, 1.0, 8, 0, 0), 200);
    // Bisection against a scan for the first qindex at or under the target.
    for (int32_t target : {0, 100, 2188, 5000, 1000000, 2000000})
        for (auto lh : {std::pair<int, int>{0, 256}, {20, 200}}) {
            // The upper limit is the answer when no qindex below it meets the target, as for
            // target 0, which gives 256 or 200. 2188 is exactly the cost at qindex 255, so the
            // comparison has to accept equality.
            int want = lh.second;
            for (int q = lh.first; q < lh.second; ++q)
                if (bits_per_mb(1, q, 1.0, 8, 0, 0) <= target) {
                    want = q;
                    break;
                }
            EXPECT_EQ(find_qindex_by_bits_per_mb(target, 8, 1, 0, 0, lh.first, lh.second), want) << target;
        }
    RateControlState rc{};
    // The quality limits bound the search, so they are opened to the full range; left at zero they
    // would allow only qindex 0.
    rc.best_quality  = 0;
    rc.worst_quality = 255;
    // Halving the rate at qindex 100 moves to the first qindex with half its bits.
    const int32_t half = (int32_t)(bits_per_mb(1, 100, 1.0, 8, 0, 0) * 0.5);
    int           want = 255;
    for (int q = 0; q < 255; ++q)
        if (bits_per_mb(1, q, 1.0, 8, 0, 0) <= half) {
            want = q;
            break;
        }
    // The function returns a distance from the starting qindex, not a qindex, hence the
    // subtraction of 100.
    EXPECT_EQ(qindex_delta_by_rate(&rc, 1, 100, 0.5, 8, 0), want - 100);
}

TEST(QuantLambdaTest, ActiveQualityRule) {
    // Cubic, square and linear coefficients of the rule, one row for each table in enumerator
    // order.
    static const double coef[AQ_TABLE_COUNT][3] = {
        {0.000001, -0.0004, 0.150},  {0.0000021, -0.00125, 0.45}, {0.0000015, -0.0009, 0.30},
        {0.0000021, -0.00125, 0.55}, {0.00000271, -0.00113, 0.90}, {0.00000271, -0.00113, 0.70}};
    for (int b : {8, 10, 12})
        for (int k = 0; k < AQ_TABLE_COUNT; ++k) {
            const int32_t *t     = active_quality_table(k, b);
            // At 8 and 10 bits these three tables follow the cubic rule only up to entry 188; from
            // 189 on they are checked at sample points below. At 12 bits the rule covers all 256
            // entries.
            const bool     tuned = b != 12 && (k == AQ_KF_HIGH_MOTION || k == AQ_ARFGF_LOW_MOTION ||
                                           k == AQ_ARFGF_HIGH_MOTION);
            ASSERT_NE(t, nullptr);
            const double div = b == 8 ? 4.0 : b == 10 ? 16.0 : 64.0;
            for (int i = 0; i < (tuned ? 189 : 256); ++i) {
                const double m      = Ac_Qlookup[depth_row(b)][i] / div;
                // The cubic in the step m, limited so that the target never exceeds m itself. For
                // row 0 and m = 100: ((0.0001 - 0.0004) x 100 + 0.15) x 100 = 12.
                const double target = fmin(((coef[k][0] * m + coef[k][1]) * m + coef[k][2]) * m, m);
                int          want   = 0;
                // A target of 2.0 or less maps straight to qindex 0. Above that, the entry is the
                // first qindex whose step reaches the target, or 255 if none does.
                if (target > 2.0) {
                    want = 255;
                    for (int j = 0; j < 256; ++j)
                        if (Ac_Qlookup[depth_row(b)][j] / div >= target) {
                            want = j;
                            break;
                        }
                }
                EXPECT_EQ(t[i], want) << b << " table " << k << " q " << i;
            }
        }
    // Sample positions in the upper part of the tuned tables; the arrays below hold the expected
    // entries at these positions.
    const int q[8] = {190, 200, 210, 220, 230, 240, 250, 255};
    const int kf_high[8] = {128, 137, 147, 160, 174, 193, 216, 230};
    const int gf_low8[8] = {100, 110, 122, 135, 152, 173, 200, 216};
    // The 10-bit table differs from the 8-bit one by one at positions 190 and 220, so one list
    // cannot serve both depths.
    const int gf_low10[8] = {101, 110, 122, 136, 152, 173, 200, 216};
    const int gf_high[8] = {144, 153, 164, 178, 192, 210, 232, 245};
    for (int r = 0; r < 8; ++r) {
        for (int b : {8, 10}) {
            EXPECT_EQ(active_quality_table(AQ_KF_HIGH_MOTION, b)[q[r]], kf_high[r]);
            EXPECT_EQ(active_quality_table(AQ_ARFGF_LOW_MOTION, b)[q[r]], b == 8 ? gf_low8[r] : gf_low10[r]);
            EXPECT_EQ(active_quality_table(AQ_ARFGF_HIGH_MOTION, b)[q[r]], gf_high[r]);
        }
    }
    // An unsupported depth gives null, so the result needs a check before it is indexed.
    EXPECT_EQ(active_quality_table(AQ_INTER, 9), nullptr);
}

TEST(QuantLambdaTest, ActiveQualityInterpolation) {
    // All entries except index 7 are 0, so a lookup at a wrong index cannot give 10, 20 or 30.
    int32_t lo[256] = {}, hi[256] = {};
    lo[7] = 10;
    hi[7] = 30;
    // A boost above the upper threshold takes the low table's value and one below the lower
    // threshold takes the high table's; between them the two are blended.
    EXPECT_EQ(interpolate_active_quality(7, 2401, 300, 2400, lo, hi), 10);
    EXPECT_EQ(interpolate_active_quality(7, 299, 300, 2400, lo, hi), 30);
    // 10 + ((2400 - 1350) x 20 + 1050) / 2100 = 10 + 10.5 -> 20 (integer division).
    EXPECT_EQ(interpolate_active_quality(7, 1350, 300, 2400, lo, hi), 20);
    // On the lower threshold the blend gives 10 + (2100 x 20 + 1050) / 2100 = 10 + 20 after
    // integer division, so it joins the high table without a jump.
    EXPECT_EQ(interpolate_active_quality(7, 300, 300, 2400, lo, hi), 30);

    RateControlState rc{};
    rc.gfu_boost = rc.kf_boost = 1000;
    for (int target : {0, 50, 120, 250}) {
        for (int start : {0, 128, 255}) {
            // The active worst quality is where the search starts, so starts at both ends and in
            // the middle are tried.
            rc.active_worst_quality = start;
            const int r = gf_qindex_for_active_best(&rc, target, 8);
            ASSERT_GE(r, 0);
            ASSERT_LE(r, 255);
            // Some targets may have no exact match. The rule checked is that the qindex found is
            // no further from the target than the starting point was; for key frames only the
            // valid range is checked.
            const int d0 = abs(gf_active_quality(&rc, start, 8) - target);
            EXPECT_LE(abs(gf_active_quality(&rc, r, 8) - target), d0);
            const int rk = kf_qindex_for_active_best(&rc, target, 8);
            EXPECT_GE(rk, 0);
            EXPECT_LE(rk, 255);
        }
    }
}

TEST(QuantLambdaTest, FastLambdaTables) {
    for (int b : {8, 10, 12}) {
        const uint32_t *t = fast_lambda_table(b);
        ASSERT_NE(t, nullptr);
        // The tables must never fall as qindex grows; equal neighbours are allowed.
        for (int q = 1; q < 256; ++q) EXPECT_GE(t[q], t[q - 1]) << b << " " << q;
        // The 12-bit table is left out of the formula check and is pinned by its first eight
        // entries and its last one instead.
        if (b == 12)
            continue;
        const double tol = b == 8 ? 0.005 : 0.003;
        for (int q = b == 8 ? 0 : 6; q < 256; ++q) {
            // The fast lambda follows 21.6 times the DC step, divided by 4 at 10 bits. At 8 bits
            // and qindex 0 the step is 4, so about 86.4 is expected; the extra 0.5 in the
            // tolerance allows for rounding to an integer.
            const double want = 21.6 * Dc_Qlookup[depth_row(b)][q] / (b == 8 ? 1.0 : 4.0);
            EXPECT_NEAR(t[q], want, want * tol + 0.5) << b << " " << q;
        }
    }
    const uint32_t head[8] = {11, 16, 25, 33, 45, 55, 67, 81};
    EXPECT_EQ(memcmp(fast_lambda_table(12), head, sizeof(head)), 0);
    EXPECT_EQ(fast_lambda_table(12)[255], 28958u);
}

TEST(QuantLambdaTest, RdMult) {
    EXPECT_EQ(rd_mult_from_qindex(8, KF_UPDATE, 0), 52u); // 3.306 x 16
    for (int b : {8, 10, 12})
        for (uint8_t u = 0; u < FRAME_UPDATE_TYPES; ++u)
            for (int q = 0; q < 256; ++q) {
                const double Q = Dc_Qlookup[depth_row(b)][q];
                // The factor depends on the update type and grows slowly with the DC step Q: type
                // 0 starts at 3.3, types 2 and 3 at 3.25 and the rest at 3.2.
                const double f = (u == 0 ? 3.3 : u == 2 || u == 3 ? 3.25 : 3.2) + 0.0015 * Q;
                const int64_t x = (int64_t)(f * Q * Q);
                // Q is about 4 times larger for each two extra bits, so its square is scaled back
                // by 16 at 10 bits and 256 at 12 bits, with rounding. The 8-bit value is only
                // truncated.
                int64_t d = b == 8 ? x : b == 10 ? (x + 8) >> 4 : (x + 128) >> 8;
                // The result is held between 1 and INT32_MAX, so a multiplier is never 0.
                d         = d <= 0 ? 1 : d > INT32_MAX ? INT32_MAX : d;
                ASSERT_EQ(rd_mult_from_qindex(b, u, q), (uint32_t)d) << b << " " << (int)u << " " << q;
                ASSERT_NE(rd_mult_from_qindex(b, u, q), 0u);
            }
}

struct LambdaFixture : PictureSet {
    LambdaFixture() {
        // The factors are in units of 1/128, so 128 leaves the lambdas unchanged. A test that
        // wants scaling changes the entry for its update type.
        for (int i = 0; i < 7; ++i) scs->static_config.lambda_scale_factors[i] = 128;
        scs->lambda_modulation = 1;
    }
};

TEST(QuantLambdaTest, FullLambdaClassesAndModulation) {
    LambdaFixture f;
    PictureParentControlSet &p = *f.ppcs;
    // With three levels, layer 3 is the top layer and layer 1 a middle one in the cases below.
    p.hierarchical_levels      = 3;
    p.base_qindex              = 100;
    p.update_type              = LF_UPDATE;
    const uint64_t l8          = rd_mult_from_qindex(8, LF_UPDATE, 100);
    // Position class weights (8-bit / deeper): key 150/128, layer 0 150/128, middle 150/128, top 180/144.
    const struct {
        uint8_t  frame_type, layer;
        uint64_t w8, w10;
    } classes[] = {{0, 0, 150, 128}, {1, 0, 150, 128}, {1, 1, 150, 128}, {1, 3, 180, 144}};
    for (const auto &c : classes) {
        p.frame_type           = c.frame_type;
        p.temporal_layer_index = c.layer;
        // Both qindex arguments equal the base, so the modulation factor is the neutral 128. The
        // weight is shifted out before that factor is applied, because one combined shift could
        // round differently.
        EXPECT_EQ(compute_full_lambda(f.pcs.get(), 100, 100, 8), (uint32_t)(((l8 * c.w8) >> 7) * 128 >> 7));
        const uint64_t l10 = rd_mult_from_qindex(10, LF_UPDATE, 100);
        EXPECT_EQ(compute_full_lambda(f.pcs.get(), 100, 100, 10), (uint32_t)(((l10 * c.w10) >> 7) * 128 >> 7));
    }
    // Modulation by the distance from the base qindex (top-layer picture: weight 180).
    p.frame_type           = 1;
    p.temporal_layer_index = 3;
    const struct {
        uint8_t rtc, dq;
        int     q1, q2;
        // Factor out of 128. With dq 0 it depends on q2 minus the base of 100: -5 gives 100, -3
        // gives 115, 4 gives 135 and 5 gives 150. With dq 1 it depends on q1 minus the base, in
        // wider bands: -8 gives 90, 8 still gives 135 and 9 gives 150, even with q2 at 0.
        uint64_t k;
    } mods[] = {{0, 0, 100, 95, 100}, {0, 0, 100, 97, 115}, {0, 0, 100, 100, 128}, {0, 0, 100, 104, 135},
                {0, 0, 100, 105, 150}, {0, 1, 92, 100, 90},  {0, 1, 93, 100, 115}, {0, 1, 108, 100, 135},
                {0, 1, 109, 0, 150},  {1, 0, 0, 100, 128},  {1, 0, 0, 97, 115},   {1, 0, 0, 96, 100}};
    for (const auto &m : mods) {
        f.scs->static_config.rtc = m.rtc;
        p.delta_q_present        = m.dq;
        // The multiplier itself comes from q1 in every row; q2 can only affect the factor k.
        const uint64_t l         = (rd_mult_from_qindex(8, LF_UPDATE, m.q1) * 180) >> 7;
        EXPECT_EQ(compute_full_lambda(f.pcs.get(), m.q1, m.q2, 8), (uint32_t)((l * m.k) >> 7))
            << (int)m.rtc << " " << (int)m.dq << " " << m.q1 << " " << m.q2;
    }
    // Without modulation the weighted multiplier comes back.
    f.scs->lambda_modulation = 0;
    f.scs->static_config.rtc = 0;
    // q2 is 0, far from the base of 100, which must have no effect while modulation is off. The
    // top-layer weight of 180 still applies.
    EXPECT_EQ(compute_full_lambda(f.pcs.get(), 50, 0, 8), (uint32_t)((rd_mult_from_qindex(8, 1, 50) * 180) >> 7));
    // Real-time key frames take a further 100/128.
    f.scs->static_config.rtc = 1;
    p.frame_type             = 0;
    // The key weight of 150 and the further 100 are applied one after the other, each with its own
    // truncating shift.
    EXPECT_EQ(compute_full_lambda(f.pcs.get(), 50, 0, 8),
              (uint32_t)((((rd_mult_from_qindex(8, 1, 50) * 150) >> 7) * 100) >> 7));
}

TEST(QuantLambdaTest, MdLambdas) {
    LambdaFixture f;
    PictureParentControlSet &p = *f.ppcs;
    p.frame_type               = 1;
    p.temporal_layer_index     = 0;
    p.base_qindex              = 80;
    f.scs->lambda_modulation   = 0;
    uint32_t fast = 7, full = 7;
    compute_md_lambdas(f.pcs.get(), &fast, &full, 8, 80, 0);
    EXPECT_EQ(full, compute_full_lambda(f.pcs.get(), 80, 80, 8));
    EXPECT_EQ(fast, fast_lambda_table(8)[80]);
    compute_md_lambdas(f.pcs.get(), &fast, &full, 10, 80, 1);
    // The last argument turns on depth scaling. At 10 bits the full lambda grows by 16 and the
    // fast one by 4, the ratios by which squared and absolute differences grow with two more bits
    // per sample.
    EXPECT_EQ(full, compute_full_lambda(f.pcs.get(), 80, 80, 10) << 4);
    EXPECT_EQ(fast, fast_lambda_table(10)[80] << 2);
    // 12-bit: the fast lambda of mode decision comes from the 10-bit table, the md pair from the 12-bit one.
    compute_md_lambdas(f.pcs.get(), &fast, &full, 12, 80, 1);
    // The flag is set here as well, but the 12-bit fast lambda comes back as it stands in the
    // table.
    EXPECT_EQ(fast, fast_lambda_table(12)[80]);
    // Layer 0 of an inter picture at 12 bits: weight 128.
    EXPECT_EQ(compute_fast_lambda(f.pcs.get(), 80, 80, 12), fast_lambda_table(10)[80]);
    // Scale factor 64 halves both.
    f.scs->static_config.lambda_scale_factors[LF_UPDATE] = 64;
    p.update_type                                         = LF_UPDATE;
    compute_md_lambdas(f.pcs.get(), &fast, &full, 8, 80, 0);
    // compute_md_lambdas applies the factor on top of what compute_full_lambda returns. The
    // product is formed before the shift: x * 64 >> 7.
    EXPECT_EQ(full, compute_full_lambda(f.pcs.get(), 80, 80, 8) * 64 >> 7);
    EXPECT_EQ(fast, fast_lambda_table(8)[80] * 64 >> 7);
    fast = full = 9;
    // An unsupported depth leaves both outputs untouched, shown by the 9 set beforehand, so a
    // caller cannot count on them being written.
    compute_md_lambdas(f.pcs.get(), &fast, &full, 9, 80, 0);
    EXPECT_EQ(fast, 9u);
    EXPECT_EQ(full, 9u);
}

} // namespace
