/*
 * Checks the TPL model, from storing block statistics and estimating rates, through propagating
 * costs to reference pictures, to the ratios and scaling factors derived from them. TplPicture
 * supplies a picture whose parent control set points into arrays the test owns, so tests write
 * units directly and read the results back from the same object. Propagation finds its targets
 * through the picture numbers stored in the units, and tpl_generate_r0_beta then turns own and
 * propagated costs into one r0, a beta per superblock and a factor per unit. Expected values come
 * from closed formulas, pixel counts or small hand-worked sums.
 */
#include <math.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "common/av1_common.h"
#include "common/av1_tables.h"
#include "gtest/gtest.h"
#include "picture/pcs.h"
#include "picture/pic_buffer_desc.h"
#include "dsp/rtcd.h"
#include "picture/sequence_control_set.h"
#include "support/test_buffer_utils.h"
#include "rate_control/tpl_model.h"

namespace {

// A picture with its own statistics units and factor arrays.
struct TplPicture {
    // The parent control set holds raw pointers to me, and me to the vectors below. A TplPicture
    // must therefore stay where it was built, and its vectors must not be resized after the
    // constructor.
    std::unique_ptr<SequenceControlSet>      scs{new SequenceControlSet()};
    std::unique_ptr<PictureParentControlSet> p{new PictureParentControlSet()};
    MotionEstimationData                     me{};
    AV1Common                                cm{};
    std::vector<TplStats>                    units;
    std::vector<TplStats *>                  ptrs;
    std::vector<double>                      factors, beta, ssim;
    uint32_t                                 cols, rows;
    TplPicture(uint32_t w, uint32_t h, uint32_t unit = 16, uint64_t number = 0) {
        scs->sb_size                  = 64;
        p->scs                        = scs.get();
        p->aligned_width              = (uint16_t)w;
        p->aligned_height             = (uint16_t)h;
        p->tpl_ctrls.tpl_block_size   = (uint8_t)unit;
        p->picture_number             = number;
        p->me_data                    = &me;
        // Partial units at the right and bottom edges count as whole ones: 48 pixels in units of
        // 32 give 2 columns.
        cols                          = (w + unit - 1) / unit;
        rows                          = (h + unit - 1) / unit;
        units.assign(cols * rows, TplStats{});
        // Zero is a valid picture number, so an unwritten unit carries the largest value instead.
        // The store test relies on this to recognise units that were not touched.
        for (TplStats &u : units) u.ref_picture_number = ~(uint64_t)0;
        for (TplStats &u : units) ptrs.push_back(&u);
        // The -1 fill is a value no valid factor or ratio takes, so an entry the model fails to
        // write shows up in a comparison.
        factors.assign(units.size(), -1);
        beta.assign(((w + 63) / 64) * ((h + 63) / 64), -1);
        // These factors are kept per 16x16 block whatever the unit size, while beta has one entry
        // per 64x64 superblock.
        ssim.assign(((w + 15) / 16) * ((h + 15) / 16), -1);
        me.tpl_stats                  = ptrs.data();
        me.tpl_rdmult_scaling_factors = factors.data();
        me.tpl_beta                   = beta.data();
        me.tpl_rate_stats             = ssim.data();
        me.tpl_unit_count             = (uint32_t)units.size();
    }
    TplStats &at(uint32_t r, uint32_t c) { return units[r * cols + c]; }
};

// The rate cost transcribed with the distortion ratio as a real number.
double delta_rate_reference(double rp, double dr, double ds, double n) {
    // At or below this source distortion the quotient is not evaluated, and the propagated rate is
    // returned unchanged.
    if (ds <= 128)
        return rp;
    const double beta = ds / dr;
    const double frac = log(beta) / log(2.0) + 2.0 * floor(rp / 8192.0) / n;
    double       h;
    // Above log2(10) the limit 1 / beta replaces the full expression. It also keeps the reference
    // finite: a rate of 1 << 40 with n = 256 gives an exponent near 2^20, where pow overflows and
    // the quotient would be infinity over infinity.
    if (frac > log(10.0) / log(2.0))
        h = 1.0 / beta;
    else
        h = pow(2.0, frac) / ((1.0 - beta) * beta + pow(2.0, frac) * beta);
    // Truncation comes before the scaling, so results are whole multiples of 8192. With equal
    // distortions beta is 1, h is 1 and the cost is 0.
    return trunc(log(h) / log(2.0) * n * 0.5) * 8192.0;
}

TEST(TplModelTest, DeltaRateCostIsTheRealQuotientFormulaAndStaysFinite) {
    struct Case {
        int64_t rp, dr, ds;
        int32_t n;
    } cases[] = {
        {5000, 900, 100, 256},            // small source distortion: the rate passes through
        {5000, 900, 128, 256},
        {0, 4000, 1000, 256},             // Ds < Dr: an integer ratio would be 0
        {1 << 20, 4000, 1000, 256},
        {1 << 20, 300000, 129, 1024},
        {INT64_C(1) << 40, 5000, 4000, 256}, // p above log2(10)
        {123456789, 7777, 7777, 256},     // equal distortions cost nothing
        {99999, 10000, 9999, 1024},
    };
    // With a propagated rate of 0 the second factor, 2^frac, equals beta, so h is 1 and the third
    // case costs nothing although its distortions differ.
    for (const Case &k : cases) {
        const int64_t got = tpl_delta_rate_cost(k.rp, k.dr, k.ds, k.n);
        const double  want = delta_rate_reference((double)k.rp, (double)k.dr, (double)k.ds, k.n);
        EXPECT_EQ((double)got, want) << k.rp << " " << k.dr << " " << k.ds;
    }
    // A worse reconstructed reference (ratio 1/4, an integer 0) still gives a
    // finite rate: p = -2 + 2 x 128 / 256, h = 0.5 / (0.1875 + 0.125) = 1.6.
    EXPECT_EQ(tpl_delta_rate_cost(1 << 20, 4000, 1000, 256), (int64_t)(log2(1.6) * 128) * 8192);
}

// Rounds an eighth-pel component to full pels, halves away from zero.
int32_t pel(int32_t v) { return (int32_t)(v < 0 ? -floor(-v / 8.0 + 0.5) : floor(v / 8.0 + 0.5)); }

// The model works with whole-block overlaps; the expected shares are counted one pixel at a time,
// for both unit sizes and with the propagated rate term off and on.
TEST(TplModelTest, PropagationEqualsAPixelByPixelOverlapCount) {
    for (uint32_t unit : {16u, 32u}) {
        for (int compute_rate = 0; compute_rate < 2; ++compute_rate) {
            TplPicture ref(96, 64, unit, 0), cur(96, 64, unit, 4), other(96, 64, unit, 2);
            cur.p->tpl_ctrls.tpl_compute_rate = (uint8_t)compute_rate;
            RYXRandom mv(-300, 300), dist(1, 20000), extra(0, 5000);
            for (uint32_t i = 0; i < cur.units.size(); ++i) {
                TplStats &u             = cur.units[i];
                u.source_ref_distortion = dist.random();
                // The reconstructed values are at least the source ones, and the distortions start
                // at 1, so the division by recon_ref_distortion below is always defined.
                u.recon_ref_distortion  = u.source_ref_distortion + extra.random();
                u.source_ref_rate       = dist.random();
                u.recon_ref_rate        = u.source_ref_rate + extra.random();
                u.propagated_rate       = (int64_t)extra.random() << 10;
                u.propagated_distortion = extra.random();
                u.mv[0]                 = (int16_t)(i % 5 == 0 ? 12 : mv.random()); // 1.5 pels -> 2
                u.mv[1]                 = (int16_t)(i % 7 == 0 ? -4 : mv.random()); // -0.5 pels -> -1
                // Every third unit refers to picture number 2 and the others to number 0, so one
                // call has to distribute costs to two references.
                u.ref_picture_number    = i % 3 == 0 ? 2 : 0;
            }
            cur.at(0, 0).mv[0] = cur.at(0, 0).mv[1] = -8000; // far outside: dropped
            // Independent count: each pixel of the displaced block lands in one unit.
            std::vector<int64_t> want_r(ref.units.size(), 0), want_d(ref.units.size(), 0);
            std::vector<int64_t> want_r2(other.units.size(), 0), want_d2(other.units.size(), 0);
            const int32_t        n = (int32_t)(unit * unit);
            for (uint32_t r = 0; r < cur.rows; ++r)
                for (uint32_t c = 0; c < cur.cols; ++c) {
                    const TplStats &u  = cur.at(r, c);
                    const int64_t   dd = u.recon_ref_distortion - u.source_ref_distortion;
                    // A unit passes on its own extra distortion plus the part of what was
                    // propagated to it that the reference explains. Both divisions here and below
                    // truncate, so their order must match the model's for an exact comparison.
                    const int64_t   D  = dd * u.propagated_distortion / u.recon_ref_distortion + dd;
                    int64_t         R  = u.recon_ref_rate - u.source_ref_rate;
                    if (compute_rate)
                        R += (int64_t)delta_rate_reference((double)u.propagated_rate, (double)u.recon_ref_distortion,
                                                          (double)u.source_ref_distortion, n);
                    std::vector<int64_t> count(ref.units.size(), 0);
                    // Component 1 shifts rows and component 0 shifts columns, both after rounding
                    // to full pels.
                    const int32_t        y0 = (int32_t)(r * unit) + pel(u.mv[1]), x0 = (int32_t)(c * unit) + pel(u.mv[0]);
                    for (int32_t y = y0; y < y0 + (int32_t)unit; ++y)
                        for (int32_t x = x0; x < x0 + (int32_t)unit; ++x)
                            if (x >= 0 && y >= 0 && x < 96 && y < 64)
                                ++count[(y / unit) * ref.cols + x / unit];
                    std::vector<int64_t> &wr = u.ref_picture_number == 2 ? want_r2 : want_r;
                    std::vector<int64_t> &wd = u.ref_picture_number == 2 ? want_d2 : want_d;
                    // Each share is truncated on its own before being added. Pixels outside the
                    // picture were not counted, and their share is lost instead of going to the
                    // remaining units.
                    for (size_t k = 0; k < count.size(); ++k)
                        if (count[k]) {
                            wr[k] += R * count[k] / n;
                            wd[k] += D * count[k] / n;
                        }
                }
            // The group index and the picture number differ on purpose: number 2 sits at index 1
            // and number 4 at index 2. A lookup that mistook one for the other would credit the
            // wrong picture.
            PictureParentControlSet *group[3] = {ref.p.get(), other.p.get(), cur.p.get()};
            tpl_propagate_picture(group, 2, 3);
            for (size_t k = 0; k < ref.units.size(); ++k) {
                EXPECT_EQ(ref.units[k].propagated_rate, want_r[k]) << unit << " " << k;
                EXPECT_EQ(ref.units[k].propagated_distortion, want_d[k]) << unit << " " << k;
                EXPECT_EQ(other.units[k].propagated_rate, want_r2[k]) << unit << " " << k;
                EXPECT_EQ(other.units[k].propagated_distortion, want_d2[k]) << unit << " " << k;
            }
        }
    }
}

TEST(TplModelTest, GridBlocksOutsideTheReferenceAreDroppedTheRestKeepsItsShare) {
    // A unit at the top-left corner moved 8 pels up and left: three of its
    // four grid blocks lie outside, the fourth keeps its quarter.
    TplPicture ref(64, 64, 16, 0), cur(64, 64, 16, 1);
    TplStats  &u            = cur.at(0, 0);
    u.source_ref_distortion = 1000;
    u.recon_ref_distortion  = 3000;
    u.source_ref_rate       = 100;
    u.recon_ref_rate        = 900;
    u.propagated_distortion = 3000;
    // -64 eighths are -8 pels, half a unit in each direction, so the overlap with unit (0, 0) is 8
    // x 8 of 256 pixels.
    u.mv[0] = u.mv[1]       = -64;
    u.ref_picture_number    = 0;
    PictureParentControlSet *group[2] = {ref.p.get(), cur.p.get()};
    tpl_propagate_picture(group, 1, 2);
    EXPECT_EQ(ref.at(0, 0).propagated_rate, 800 / 4);
    // The extra distortion is 2000 and the inherited part 2000 * 3000 / 3000 = 2000; a quarter of
    // 4000 is 1000.
    EXPECT_EQ(ref.at(0, 0).propagated_distortion, (2000 * 3000 / 3000 + 2000) / 4);
    for (size_t k = 1; k < ref.units.size(); ++k) EXPECT_EQ(ref.units[k].propagated_rate, 0) << k;
}

TEST(TplModelTest, StoredStatisticsAreAtLeastOneAndLargeBlocksSplitIntoQuarters) {
    TplPicture t(64, 64, 16);
    TplStats   s{};
    s.source_ref_distortion = 3; // a quarter of 3 is 0: kept at 1
    s.recon_ref_distortion  = 400;
    s.source_ref_rate       = 0;
    s.recon_ref_rate        = 4001;
    s.mv[0]                 = 5;
    s.ref_picture_number    = 7;
    // The block starts at x = 32, y = 0 and is 32 wide, so it covers columns 2 and 3 of rows 0 and
    // 1. Each of the four units gets a quarter: 400 becomes 100, 4001 becomes 1000, and 0 is
    // raised to 1.
    tpl_store_stats(t.p.get(), &s, 32, 0, 32);
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c) {
            const TplStats &u      = t.at(r, c);
            const bool      inside = r < 2 && c >= 2;
            EXPECT_EQ(u.source_ref_distortion, inside ? 1 : 0) << r << c;
            EXPECT_EQ(u.recon_ref_distortion, inside ? 100 : 0);
            EXPECT_EQ(u.source_ref_rate, inside ? 1 : 0);
            EXPECT_EQ(u.recon_ref_rate, inside ? 1000 : 0);
            EXPECT_EQ(u.ref_picture_number, inside ? 7u : ~(uint64_t)0);
        }
    // Units of 32: a 16x16 edge block covers its unit; the last one written stays.
    TplPicture big(48, 48, 32);
    s.recon_ref_distortion = 10;
    // A block smaller than its unit is stored undivided. The first call fills unit (1, 1) from y =
    // 32; the next has y = 16 and lands in unit (0, 1), leaving the first one alone.
    tpl_store_stats(big.p.get(), &s, 32, 32, 16);
    s.recon_ref_distortion = 20;
    tpl_store_stats(big.p.get(), &s, 32, 16, 16);
    EXPECT_EQ(big.at(1, 1).recon_ref_distortion, 10);
    EXPECT_EQ(big.at(0, 1).recon_ref_distortion, 20);
}

// For 64-point sizes the scan is that of the 32-point area, since AV1 keeps only the low 32
// coefficients in such a dimension.
TEST(TplModelTest, RateEstimateWalksTheDefaultScan) {
    struct Case {
        TxSize         tx;
        const int16_t *scan;
        int32_t        width; // coefficient row length
    } cases[] = {{TX_16X16, Default_Scan_16x16, 16}, {TX_64X64, Default_Scan_32x32, 32}, {TX_16X8, Default_Scan_16x8, 16},
                 {TX_64X16, Default_Scan_32x16, 32}};
    for (const Case &k : cases) {
        std::vector<int32_t> q(4096, 0);
        const int32_t        vals[] = {7, -1, 0, 300, -2, 1};
        // The values go to scan positions 0, 3, 6, 9, 12 and 15, all inside the end of block of
        // 16. Zeros between them still cost one bit each.
        for (int32_t i = 0; i < 6; ++i) q[k.scan[i * 3]] = vals[i];
        q[k.scan[40]] = 99; // past the end of block: not counted
        // Bits per coefficient: 1, 1 more when non-zero, floor(log2(|q| + 1)).
        int64_t want = 1;
        for (int32_t i = 0; i < 16; ++i) {
            const int32_t a = abs(q[k.scan[i]]);
            want += 1 + (a > 0) + (int32_t)floor(log2((double)a + 1));
        }
        // The sum is 1 + 16 for the positions + 5 for the non-zero values + 14 for their
        // magnitudes (3, 1, 8, 1, 1) = 36, shifted left by 9. An empty block keeps just the
        // initial 1.
        EXPECT_EQ(tpl_rate_estimate(q.data(), 16, k.tx), want << 9) << k.width;
        EXPECT_EQ(tpl_rate_estimate(q.data(), 0, k.tx), 1 << 9);
    }
}

void fill(TplPicture &t, int64_t intra, int64_t prop_d, int64_t prop_r) {
    for (TplStats &u : t.units) {
        u.recon_ref_distortion  = intra;
        u.propagated_distortion = prop_d;
        u.propagated_rate       = prop_r;
    }
}

TEST(TplModelTest, AllZeroStatisticsKeepR0AndGiveNeutralFactors) {
    for (uint32_t unit : {16u, 32u}) {
        TplPicture t(128, 96, unit);
        t.p->tpl_r0          = 0.37;
        t.p->tpl_stats_valid = 1;
        tpl_generate_r0_beta(t.p.get());
        // With no costs there is no quotient to form: the earlier r0 must survive, and the cleared
        // valid flag tells that the statistics were unusable.
        EXPECT_EQ(t.p->tpl_r0, 0.37);
        EXPECT_EQ(t.p->tpl_stats_valid, 0);
        for (double f : t.factors) EXPECT_EQ(f, 1.2);
        for (double b : t.beta) EXPECT_EQ(b, 1.0);
    }
}

TEST(TplModelTest, R0BetasAndFactorsFollowTheDependencyCosts) {
    TplPicture t(128, 64, 16);
    // A multiplier of 512 cancels the division by 512 in the rate term, so propagated rates count
    // at face value.
    t.me.tpl_rdmult = 512;
    fill(t, 10, 0, 0);
    // The right superblock passes on as much as it costs: dep = 10 x 128.
    for (uint32_t r = 0; r < t.rows; ++r)
        for (uint32_t c = 4; c < 8; ++c) t.at(r, c).propagated_distortion = 10;
    tpl_generate_r0_beta(t.p.get());
    // I = 32 x 10, D = 16 x 1280: r0 = 40960 / (20480 + 40960).
    EXPECT_EQ(t.p->tpl_stats_valid, 1);
    EXPECT_DOUBLE_EQ(t.p->tpl_r0, 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(t.beta[0], (2.0 / 3.0) / 1.0);
    // In the right superblock own and propagated costs are equal, so its local ratio is 160 / (160
    // + 160) = 0.5 and beta is 4 / 3. The left one passes nothing on, which makes its ratio 1.
    EXPECT_DOUBLE_EQ(t.beta[1], (2.0 / 3.0) / 0.5);
    EXPECT_DOUBLE_EQ(t.at(0, 0).recon_ref_distortion, 10);
    EXPECT_DOUBLE_EQ(t.factors[0], 1.0 / (2.0 / 3.0) + 1.2);
    // A factor is the unit's own ratio over r0, plus 1.2: 0.5 / (2 / 3) + 1.2 = 1.95 here, against
    // 2.7 for unit 0.
    EXPECT_DOUBLE_EQ(t.factors[5], 0.5 / (2.0 / 3.0) + 1.2);
    // The rate term: M x rate / 512, rounded.
    fill(t, 10, 0, 1280);
    // Each unit now adds 512 x 1280 / 512 = 1280, the same as its own cost of 10 x 128, so r0 is
    // one half.
    tpl_generate_r0_beta(t.p.get());
    EXPECT_DOUBLE_EQ(t.p->tpl_r0, 0.5);
}

TEST(TplModelTest, OneDominantUnitForcesR0ToOne) {
    // A single unit can exceed 100 times the mean only if there are more than 100 units; this size
    // gives 16 x 8 = 128. The mean is then about 78126, and 10000000 is 128 times that.
    TplPicture t(256, 128, 16);
    fill(t, 100, 1, 0);
    t.at(3, 9).propagated_distortion = 10000000; // over 100 x the mean and 90 % of the total
    tpl_generate_r0_beta(t.p.get());
    EXPECT_EQ(t.p->tpl_r0, 1.0);
    // Without it the ratio is the plain quotient.
    t.at(3, 9).propagated_distortion = 1;
    tpl_generate_r0_beta(t.p.get());
    EXPECT_DOUBLE_EQ(t.p->tpl_r0, 100.0 * 128 / (128 + 100.0 * 128));
}

TEST(TplModelTest, SuperResolutionWidensASuperblocksColumns) {
    // Upscaled 128 wide, coded 64 wide (denominator 16): the one superblock
    // column reaches the right half of the units, sampled every other unit.
    TplPicture t(128, 64, 16);
    t.cm.superres_scale_denominator = 16;
    t.cm.superres_upscaled_width    = 128;
    t.cm.frame_width                = 64;
    t.p->av1_cm                     = &t.cm;
    fill(t, 10, 0, 0);
    for (uint32_t r = 0; r < t.rows; ++r)
        for (uint32_t c = 4; c < 8; ++c) t.at(r, c).propagated_distortion = 30;
    tpl_generate_r0_beta(t.p.get());
    // Sampled columns 0, 2, 4, 6: I = 4 x 4 x 10, D = 2 x 4 x 30 x 128.
    const double r0 = 160.0 * 128 / (8 * 30 * 128 + 160.0 * 128);
    EXPECT_DOUBLE_EQ(t.p->tpl_r0, r0);
    EXPECT_DOUBLE_EQ(t.beta[0], r0 / r0);
    // Without super-resolution the first superblock sees only the left half.
    TplPicture plain(128, 64, 16);
    fill(plain, 10, 0, 0);
    for (uint32_t r = 0; r < plain.rows; ++r)
        for (uint32_t c = 4; c < 8; ++c) plain.at(r, c).propagated_distortion = 30;
    tpl_generate_r0_beta(plain.p.get());
    // The picture ratio is again 0.4, but the first superblock's units pass nothing on, so its
    // beta is 0.4 and not 1.
    EXPECT_DOUBLE_EQ(plain.beta[0], plain.p->tpl_r0 / 1.0);
}

TEST(TplModelTest, SsimFactorsHaveGeometricMeanOneAndRiseWithVariance) {
    // The variance functions are reached through dispatch tables, which must be set up before the
    // factors are computed.
    setup_common_dsp_rtcd(0);
    setup_aom_dsp_rtcd(0);
    for (uint8_t res : {0, 3, 5}) {
        TplPicture t(80, 48, 16);
        t.scs->static_config.enable_tpl_la = 1;
        t.scs->input_resolution            = res;
        // The 80x48 picture sits inside a border of 8 samples on each side, which gives the stride
        // of 96 and the 64 rows.
        std::vector<uint8_t> plane(96 * 64, 128);
        UdPictureBufferDesc  in{};
        in.plane_y  = plane.data();
        in.stride_y = 96;
        in.origin_x = 8;
        in.origin_y = 8;
        RYXRandom noise(0, 255);
        // Block (0, 0) flat, block (1, 2) noisy, the rest mildly textured.
        for (uint32_t y = 0; y < 48; ++y)
            for (uint32_t x = 0; x < 80; ++x) {
                uint8_t v = (uint8_t)(128 + ((x + y) % 4));
                if (x < 16 && y < 16)
                    v = 128;
                if (y >= 16 && y < 32 && x >= 32 && x < 48)
                    v = (uint8_t)noise.random();
                plane[(y + 8) * 96 + x + 8] = v;
            }
        t.p->enhanced_picture = &in;
        tpl_set_ssim_factors(t.p.get());
        double log_sum = 0;
        for (double f : t.ssim) log_sum += log(f);
        // A geometric mean of 1 is the same as a mean logarithm of 0. It keeps the factors from
        // shifting the overall lambda while they redistribute it between blocks.
        EXPECT_NEAR(log_sum / t.ssim.size(), 0.0, 1e-12) << (int)res;
        EXPECT_LT(t.ssim[0], t.ssim[1]);
        // Blocks are stored in rows of 5, so index 1 * 5 + 2 is the noisy block; index 1 is mildly
        // textured and index 0 flat.
        EXPECT_GT(t.ssim[1 * 5 + 2], t.ssim[1]);
    }
}

TEST(TplModelTest, BlockVarianceIsPerSampleAndRounded) {
    setup_common_dsp_rtcd(0);
    setup_aom_dsp_rtcd(0);
    uint8_t b[8 * 8];
    for (int i = 0; i < 64; ++i) b[i] = (uint8_t)(i % 2 ? 138 : 118); // +-10 around 128
    EXPECT_EQ(block_variance_8x8(b, 8), 100u);
    for (int i = 0; i < 64; ++i) b[i] = (uint8_t)(i < 32 ? 0 : 255);
    // Mean 127.5, every sample 127.5 away: 16256.25 per sample.
    EXPECT_EQ(block_variance_8x8(b, 8), (uint32_t)((64 * 16256.25 + 32) / 64));
}

} // namespace
