/*
 * Warped motion: sample selection, the local affine fit, the shear
 * parameters and the warp filter against the AV1 find-warp-samples, warp
 * estimation, setup shear and block warp processes, at 8 and 10 bits, single
 * and compound.
 */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "gtest/gtest.h"

#include "support/av1_inter_pred_reference.h"
#include "common/av1_tables.h"
#include "prediction/convolve_params.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"
#include "prediction/warped_motion.h"

namespace {

// Checks the library's warp code by giving it and the av1_ref reference the same random input and
// demanding equal results. rnd draws from an inclusive range and supplies the models, block
// positions and samples. The selection test hands the points that survive
// ryx_av1_select_warp_samples straight on to the fit and the projection. For the filter, WarpRef
// holds one picture in several layouts, so that reference_warp and warp_block read the same
// values. Tests that call warp_block call a setup_dispatch function first, and some use hand-made
// models with known outcomes instead of the reference.
int rnd(int lo, int hi) { return lo + (int)(((uint32_t)ryx_test_rand() << 15 | (uint32_t)ryx_test_rand()) % (uint32_t)(hi - lo + 1)); }

/* A random model whose shear is valid, near identity or far from it. */
WarpedMotionParams random_valid_model(int spread, int trans_samples) {
    // Draws are rejected by the reference's shear check, not the library's, so an error in the
    // latter cannot thin out the cases. A spread of 1500 passes at once, since 4 * 1500 + 7 * 1500
    // = 16500 is well under 65536; at 9000 the same sum can reach 99000 and some draws are
    // repeated.
    for (;;) {
        WarpedMotionParams m{};
        m.wmtype   = AFFINE;
        // Entries have 16 fractional bits, so 65536 is a factor of 1.0 and a spread of 9000
        // changes the scale by up to about 14 percent.
        m.wmmat[2] = 65536 + rnd(-spread, spread);
        m.wmmat[3] = rnd(-spread, spread);
        m.wmmat[4] = rnd(-spread, spread);
        m.wmmat[5] = 65536 + rnd(-spread, spread);
        // Whole samples plus a fraction that is added upwards: with trans_samples 20 the shift
        // runs from -20 to just under 21 samples.
        m.wmmat[0] = rnd(-trans_samples, trans_samples) * 65536 + rnd(0, 65535);
        m.wmmat[1] = rnd(-trans_samples, trans_samples) * 65536 + rnd(0, 65535);
        if (av1_ref::setup_shear(m.wmmat).valid)
            return m;
    }
}

TEST(WarpedMotionTest, WarpFilterTableHasTheTellingRows) {
    // Each entry is a table row number followed by its eight taps, hence r[m + 1] below. The rows
    // chosen lie at the start and end of the table's 64-row spans, and row 192 repeats row 191.
    const int16_t rows[][9] = {{0, 0, 0, 127, 1, 0, 0, 0, 0},    {1, 0, -1, 127, 2, 0, 0, 0, 0},
                               {63, 0, 0, 2, 127, -1, 0, 0, 0},  {64, 0, 0, 0, 127, 1, 0, 0, 0},
                               {65, 0, 0, -1, 127, 2, 0, 0, 0},  {128, 0, 0, 0, 1, 127, 0, 0, 0},
                               {191, 0, 0, 0, 0, 2, 127, -1, 0}, {192, 0, 0, 0, 0, 2, 127, -1, 0}};
    for (const auto &r : rows)
        for (int m = 0; m < 8; ++m) EXPECT_EQ(Warped_Filters[r[0]][m], r[m + 1]) << "row " << r[0];
    // The taps of a row must add up to 128, a gain of 1.0 in 7 bits; otherwise a flat area would
    // change brightness with the filter position.
    for (int row = 0; row < 193; ++row) {
        int sum = 0;
        for (int m = 0; m < 8; ++m) sum += Warped_Filters[row][m];
        EXPECT_EQ(sum, 128) << row;
    }
}

TEST(WarpedMotionTest, ShearParametersEqualSetupShear) {
    for (int it = 0; it < 20000; ++it) {
        // The three spreads mix outcomes: 3000 stays inside the shear limits, while 12000 and
        // 40000 can break them, so both return values of the check are exercised.
        const int          spread = it % 3 == 0 ? 40000 : it % 3 == 1 ? 12000 : 3000;
        WarpedMotionParams m{};
        m.wmmat[2] = 65536 + rnd(-spread, spread);
        if (m.wmmat[2] <= 0)
            m.wmmat[2] = 1 + rnd(0, 100);
        m.wmmat[3] = rnd(-spread, spread);
        m.wmmat[4] = rnd(-spread, spread);
        m.wmmat[5] = 65536 + rnd(-spread, spread);
        const av1_ref::Shear s = av1_ref::setup_shear(m.wmmat);
        // The verdicts must agree before anything else is compared; the four shears are compared
        // only for a model that both sides accept.
        ASSERT_EQ(ryx_av1_get_shear_params(&m), s.valid) << it;
        if (s.valid) {
            EXPECT_EQ(m.alpha, s.alpha);
            EXPECT_EQ(m.beta, s.beta);
            EXPECT_EQ(m.gamma, s.gamma);
            EXPECT_EQ(m.delta, s.delta);
        }
    }
}

TEST(WarpedMotionTest, ShearValidationCases) {
    // Both sides of each limit, one step apart: shears are rounded to multiples of 64, so 16320 is
    // the step below 16384 and 9408 the step above 9344. The sum must stay below 65536; reaching
    // it is already a rejection.
    struct Case {
        int32_t wmmat2, wmmat3;
        int     valid;
    } cases[] = {
        {65536 + 16384, 0, 0}, /* alpha 16384: 4 |alpha| = 65536 */
        {65536 + 16320, 0, 1}, /* the largest alpha accepted with beta 0 */
        {65536, 9344, 1},      /* 7 * 9344 = 65408 */
        {65536, 9408, 0},      /* 7 * 9408 = 65856 */
    };
    for (const Case &c : cases) {
        WarpedMotionParams m{};
        m.wmmat[2] = c.wmmat2;
        m.wmmat[3] = c.wmmat3;
        // With wmmat[4] zero, gamma is zero and delta equals wmmat[2] - 65536. For 16320 the
        // second limit then sees 4 * 16320 = 65280 and does not reject the case by itself.
        m.wmmat[5] = c.wmmat2;
        EXPECT_EQ(ryx_av1_get_shear_params(&m), c.valid) << c.wmmat2 << " " << c.wmmat3;
    }
    /* wmmat[2] <= 0: rejected, the record unchanged. */
    for (int32_t w2 : {0, -65536}) {
        WarpedMotionParams m{};
        m.wmmat[2] = w2;
        // The shear derivation divides by wmmat[2], so the rejection has to come first. The value
        // 77 in the outputs would reveal a write made before it.
        m.alpha = m.beta = m.gamma = m.delta = 77;
        WarpedMotionParams before = m;
        EXPECT_EQ(ryx_av1_get_shear_params(&m), 0);
        EXPECT_EQ(memcmp(&m, &before, sizeof(m)), 0);
    }
}

/* Scanned neighbour samples of a block, some following its motion. */
struct SampleSet {
    int count;
    // Only the first count rows are filled. The order is y before x, the opposite of the library's
    // point arrays.
    int scanned[8][4]; /* (y, x, moved y, moved x) */
};

SampleSet random_samples(BlockSize bsize, int mi_row, int mi_col, const int mv[2], int outlier_share) {
    SampleSet     s{};
    const int     bw = Block_Width[bsize], bh = Block_Height[bsize];
    // Block centre in eighths of a sample: for mi_col 10 and a width of 16, (40 + 8) * 8 = 384.
    const int     cx = (mi_col * 4 + bw / 2) * 8, cy = (mi_row * 4 + bh / 2) * 8;
    s.count          = rnd(1, 8);
    for (int i = 0; i < s.count; ++i) {
        // Up to a full block size from the centre each way, so samples fall inside the block as
        // well as up to half a block beyond its edges.
        const int y = cy + rnd(-bh * 8, bh * 8), x = cx + rnd(-bw * 8, bw * 8);
        // A sample that follows the block deviates from mv by at most 12 eighths, 1.5 samples, in
        // each direction.
        int       dy = mv[0] + rnd(-12, 12), dx = mv[1] + rnd(-12, 12);
        // outlier_share is a percentage. An outlier moves by up to 50 further samples, which lets
        // the selection drop it.
        if (rnd(0, 99) < outlier_share) {
            dy += rnd(-400, 400);
            dx += rnd(-400, 400);
        }
        s.scanned[i][0] = y;
        s.scanned[i][1] = x;
        s.scanned[i][2] = y + dy;
        s.scanned[i][3] = x + dx;
    }
    return s;
}

TEST(WarpedMotionTest, SampleSelectionAndFitEqualFindWarpSamplesAndWarpEstimation) {
    const BlockSize sizes[] = {BLOCK_8X8,   BLOCK_8X16,  BLOCK_16X8,  BLOCK_16X16, BLOCK_32X32, BLOCK_64X64,
                               BLOCK_128X128, BLOCK_8X32, BLOCK_64X16, BLOCK_32X16, BLOCK_16X64, BLOCK_128X64};
    int fitted = 0, singular = 0;
    for (int it = 0; it < 6000; ++it) {
        const BlockSize bsize  = sizes[it % (sizeof(sizes) / sizeof(sizes[0]))];
        const int       mi_row = rnd(0, 200), mi_col = rnd(0, 300);
        const int       mv[2]  = {rnd(-300, 300), rnd(-300, 300)};
        SampleSet       s      = random_samples(bsize, mi_row, mi_col, mv, it % 4 == 0 ? 90 : 25);
        int             cand[8][4];
        const int       n = av1_ref::add_warp_samples(s.scanned, s.count, bsize, mv, cand);

        /* The library's points are relative to the block's top-left sample. */
        const int ox = mi_col * 32, oy = mi_row * 32;
        int32_t   pts[16], pts_inref[16];
        for (int i = 0; i < s.count; ++i) {
            // Swaps to x before y and moves the origin: a mode-info unit is 4 samples or 32
            // eighths, so mi_col 10 gives ox = 320.
            pts[2 * i]           = s.scanned[i][1] - ox;
            pts[2 * i + 1]       = s.scanned[i][0] - oy;
            pts_inref[2 * i]     = s.scanned[i][3] - ox;
            pts_inref[2 * i + 1] = s.scanned[i][2] - oy;
        }
        Mv v;
        v.y = (int16_t)mv[0];
        v.x = (int16_t)mv[1];
        // The selection works in place: it moves the kept pairs to the front of both arrays, and
        // the fit below reads these first n. Count and order must both match the reference.
        ASSERT_EQ(ryx_av1_select_warp_samples(v, pts, pts_inref, s.count, bsize), n) << it;
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(pts[2 * i + 1] + oy, cand[i][0]);
            ASSERT_EQ(pts[2 * i] + ox, cand[i][1]);
            ASSERT_EQ(pts_inref[2 * i + 1] + oy, cand[i][2]);
            ASSERT_EQ(pts_inref[2 * i] + ox, cand[i][3]);
        }

        const av1_ref::WarpEstimate e = av1_ref::warp_estimation(cand, n, mi_row, mi_col, bsize, mv);
        WarpedMotionParams          m{};
        m.wmmat[0] = 12345; /* left as it is by a singular fit */
        const int32_t r = fit_local_affine(n, pts, pts_inref, bsize, v, &m, mi_row, mi_col);
        // The two sides report in opposite senses: the library returns 0 for a usable fit, the
        // reference sets valid to 1.
        ASSERT_EQ(r, e.valid ? 0 : 1) << it;
        if (!e.valid) {
            EXPECT_EQ(m.wmmat[0], 12345);
            ++singular;
            continue;
        }
        ++fitted;
        for (int k = 0; k < 6; ++k) EXPECT_EQ(m.wmmat[k], e.params[k]) << it << " entry " << k << " n " << n;
        // EXPECT_EQ does not stop the test, so this return keeps one wrong fit from repeating its
        // messages over thousands of iterations.
        if (::testing::Test::HasFailure()) return;
        WarpedMotionParams p{};
        // The projection fits the same points again and then checks the shear, so it can return 1
        // for a model that the fit alone accepted.
        const int32_t      proj = ryx_av1_find_warp_projection(n, pts, pts_inref, bsize, v, &p, mi_row, mi_col);
        EXPECT_EQ(proj, av1_ref::setup_shear(e.params).valid ? 0 : 1);
    }
    // Guards against a test that passes without testing: if the generator drifted towards one
    // outcome, the other branch of the loop would hardly run.
    EXPECT_GT(fitted, 1000);
    EXPECT_GT(singular, 0);
}

TEST(WarpedMotionTest, AllSamplesDroppedKeepsTheFirstAndAFarSampleGivesASingularFit) {
    int32_t pts[4]       = {100, 200, 300, 400};
    // With a zero motion vector the first sample is off by 500 eighths in x and the second by 500
    // in y, far too much for a 16x16 block. Neither qualifies, and the first is kept as a
    // fallback.
    int32_t pts_inref[4] = {100 + 500, 200, 300, 400 - 500};
    Mv      mv;
    mv.as_int = 0;
    EXPECT_EQ(ryx_av1_select_warp_samples(mv, pts, pts_inref, 2, BLOCK_16X16), 1);
    EXPECT_EQ(pts_inref[0], 600);
    WarpedMotionParams m{};
    // The fit skips the only sample, as 600 - 100 = 500 is over the limit. Its sums stay zero, so
    // the determinant is zero and the result is 1.
    EXPECT_EQ(fit_local_affine(1, pts, pts_inref, BLOCK_16X16, mv, &m, 0, 0), 1); /* |sx - dx| >= 256 */
}

/* Reference planes of a random picture in the three sample forms. */
struct WarpRef {
    int                  width, height, stride;
    std::vector<int32_t> samples;
    std::vector<uint8_t> msb, lsb; /* split form; 8-bit samples in msb at bd 8 */
    std::vector<uint16_t> s16;
    // The stride exceeds the width by 5, so code that steps rows by the width reads the wrong
    // samples and fails the comparison.
    WarpRef(int w, int h, int bd) : width(w), height(h), stride(w + 5) {
        samples.resize((size_t)stride * h);
        msb.resize(samples.size());
        lsb.resize(samples.size());
        s16.resize(samples.size());
        const int max = (1 << bd) - 1;
        for (size_t i = 0; i < samples.size(); ++i) {
            // About one sample in eight is forced to 0 or the maximum, which drives the filter
            // sums towards their extremes and the final clip.
            samples[i] = ryx_test_rand() % 8 == 0 ? (ryx_test_rand() & 1) * max : ryx_test_rand() % (max + 1);
            s16[i]     = (uint16_t)samples[i];
            // At 10 bits the upper eight go to msb and the lower two to the top of the lsb byte:
            // 679 becomes 169 and 3 << 6 = 192.
            msb[i]     = (uint8_t)(bd == 8 ? samples[i] : samples[i] >> 2);
            lsb[i]     = (uint8_t)((samples[i] & 3) << 6);
        }
    }
    // The reference takes the last valid coordinates, not the sizes. The plane points into
    // samples, so the WarpRef must outlive it.
    av1_ref::RefPlane plane() const { return {samples.data(), stride, width - 1, height - 1}; }
};

/* The whole AV1 prediction of a block by one model: preds[] of every section. */
std::vector<int32_t> reference_warp(const WarpRef &ref, const WarpedMotionParams &m, int x, int y, int w, int h,
                                    int sub, const av1_ref::RoundingVariables &rv) {
    std::vector<int32_t> pred((size_t)w * h);
    // Sections are 8x8 and the count rounds up: a height of 20 gives i8 0 to 2, and a width of 4
    // still gives one section.
    for (int i8 = 0; i8 <= (h - 1) >> 3; ++i8)
        for (int j8 = 0; j8 <= (w - 1) >> 3; ++j8)
            av1_ref::block_warp(ref.plane(), m.wmmat, x, y, i8, j8, w, h, sub, sub, rv, pred.data());
    return pred;
}

struct Form {
    int  bd;
    bool hbd; /* 16-bit output */
    bool split; /* read the split planes, else 16-bit samples (hbd) or 8-bit */
};

TEST(WarpedMotionTest, BlockWarpEqualsTheAv1BlockWarp) {
    setup_dispatch_cpu();
    const Form forms[] = {{8, false, false}, {10, true, true}, {10, true, false}, {8, true, false}};
    const int  sizes[][2] = {{8, 8}, {16, 8}, {8, 32}, {32, 32}, {64, 16}, {128, 128}, {4, 8}, {12, 20}};
    for (const Form &f : forms) {
        for (int it = 0; it < 96; ++it) {
            const int w = sizes[it % 8][0], h = sizes[it % 8][1];
            const int sub = it % 3 == 2;
            WarpRef   ref(rnd(24, 180), rnd(24, 150), f.bd);
            /* Block positions inside and far outside the reference. */
            const int x = it % 5 == 0 ? rnd(-300, 400) : rnd(0, ref.width);
            const int y = it % 5 == 0 ? rnd(-300, 400) : rnd(0, ref.height);
            // A shift of up to 500 samples exceeds the largest picture, 180 by 150, so the filter
            // may read nothing but extended edge samples.
            const WarpedMotionParams m = random_valid_model(it % 2 ? 9000 : 1500, it % 7 == 0 ? 500 : 20);
            const int compound = it % 4; /* 0 single, 1 average, 2 and 3 distance weights */
            const av1_ref::RoundingVariables rv = av1_ref::rounding_variables(compound != 0, f.bd);
            const std::vector<int32_t> p0 = reference_warp(ref, m, x, y, w, h, sub, rv);
            std::vector<int32_t>       expected((size_t)w * h);
            // The weights add up to 16, which is why the weighted sum below is shifted by 4 more
            // bits and the plain average by 1. Mode 2 uses 9 and 7, mode 3 uses 5 and 11.
            const int                  fwd = compound == 2 ? 9 : 5, bck = 16 - fwd;
            std::vector<int32_t>       p1;
            WarpedMotionParams         m1 = m;
            if (compound) {
                m1          = random_valid_model(3000, 10);
                p1          = reference_warp(ref, m1, x, y, w, h, sub, rv);
            }
            for (size_t i = 0; i < expected.size(); ++i) {
                if (!compound)
                    expected[i] = av1_ref::clip1(p0[i], f.bd);
                else if (compound == 1)
                    expected[i] = av1_ref::clip1(av1_ref::round2(p0[i] + p1[i], 1 + rv.inter_post_round), f.bd);
                else
                    expected[i] = av1_ref::clip1(
                        av1_ref::round2((int64_t)fwd * p0[i] + (int64_t)bck * p1[i], 4 + rv.inter_post_round), f.bd);
            }

            const int             stride = w + 3;
            std::vector<uint8_t>  out8((size_t)stride * h, 0xAB);
            std::vector<uint16_t> out16((size_t)stride * h, 0xABCD);
            std::vector<uint16_t> cbuf((size_t)w * h);
            ConvolveParams        cp{};
            set_convolve_rounding(&cp, compound != 0, f.bd);
            cp.compound_output = compound != 0;
            cp.compound_buffer = cbuf.data();
            cp.compound_stride = w;
            // The split form and plain 8-bit both read msb. Otherwise the 16-bit samples are
            // passed through a byte pointer, with the stride still counted in samples.
            const uint8_t *ref8 = f.split || !f.hbd ? ref.msb.data() : (const uint8_t *)ref.s16.data();
            const uint8_t *ref2 = f.split ? ref.lsb.data() : nullptr;
            uint8_t       *dst  = f.hbd ? (uint8_t *)out16.data() : out8.data();
            warp_block(&m, f.hbd, f.bd, ref8, ref2, ref.width, ref.height, ref.stride, dst, x, y, w, h, stride, sub,
                       sub, &cp);
            if (compound) {
                // The first call ran with do_average 0 and left its prediction in cbuf; this one
                // combines with it and writes the result. Mode 1 also gets the unequal weights 5
                // and 11, yet must produce the plain average.
                cp.do_average       = 1;
                cp.use_jnt_comp_avg = compound >= 2;
                cp.first_weight     = fwd;
                cp.second_weight    = bck;
                warp_block(&m1, f.hbd, f.bd, ref8, ref2, ref.width, ref.height, ref.stride, dst, x, y, w, h, stride,
                           sub, sub, &cp);
            }
            // Columns run over the whole stride, so the three guard columns after each row are
            // checked for the fill pattern too.
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < stride; ++c) {
                    const int got = f.hbd ? out16[(size_t)r * stride + c] : out8[(size_t)r * stride + c];
                    if (c >= w) {
                        ASSERT_EQ(got, f.hbd ? 0xABCD : 0xAB) << "written outside the block";
                        continue;
                    }
                    ASSERT_EQ(got, expected[(size_t)r * w + c])
                        << "bd " << f.bd << " hbd " << f.hbd << " split " << f.split << " it " << it << " at " << r
                        << "," << c;
                }
        }
    }
}

TEST(WarpedMotionTest, IdentityModelReproducesAFlatReference) {
    setup_dispatch_c_only();
    WarpRef ref(40, 40, 8);
    // Every stored sample is 77, padding included. As each filter row sums to 128, the output must
    // be exactly 77 whatever row is used.
    for (auto &v : ref.msb) v = 77;
    WarpedMotionParams m{};
    m.wmtype   = AFFINE;
    m.wmmat[2] = m.wmmat[5] = 65536;
    uint8_t        out[16 * 16];
    ConvolveParams cp{};
    set_convolve_rounding(&cp, 0, 8);
    warp_block(&m, 0, 8, ref.msb.data(), nullptr, 40, 40, ref.stride, out, 8, 8, 16, 16, 16, 0, 0, &cp);
    for (uint8_t v : out) EXPECT_EQ(v, 77);
}

/* A ROTZOOM model is completed on a copy: a shared record is read only. */
TEST(WarpedMotionTest, RotzoomIsCompletedWithoutWritingTheModel) {
    setup_dispatch_c_only();
    WarpRef            ref(64, 64, 8);
    WarpedMotionParams full = random_valid_model(2000, 4);
    // These entries are replaced after the validity check, but with a spread of 2000 the shear
    // sums stay far below 65536, so the model remains valid.
    full.wmmat[4]           = -full.wmmat[3];
    full.wmmat[5]           = full.wmmat[2];
    WarpedMotionParams rz   = full;
    rz.wmtype               = ROTZOOM;
    rz.wmmat[4]             = 999; /* stale entries of a rotation-zoom model */
    rz.wmmat[5]             = -999;
    const WarpedMotionParams before = rz;
    uint8_t        a[32 * 32], b[32 * 32];
    ConvolveParams cp{};
    set_convolve_rounding(&cp, 0, 8);
    warp_block(&rz, 0, 8, ref.msb.data(), nullptr, 64, 64, ref.stride, a, 16, 16, 32, 32, 32, 0, 0, &cp);
    warp_block(&full, 0, 8, ref.msb.data(), nullptr, 64, 64, ref.stride, b, 16, 16, 32, 32, 32, 0, 0, &cp);
    EXPECT_EQ(memcmp(&rz, &before, sizeof(rz)), 0);
    EXPECT_EQ(memcmp(a, b, sizeof(a)), 0);
    // Taken literally, the stale wmmat[5] of -999 would give a delta far out of range, so a true
    // result shows that the check completes the model as well.
    EXPECT_TRUE(warp_model_shear_valid(&rz));
}

/* An invalid shear never reaches the filter: its rows would lie past the table. */
TEST(WarpedMotionTest, InvalidShearWritesNothing) {
    setup_dispatch_c_only();
    WarpRef            ref(64, 64, 8);
    WarpedMotionParams m{};
    m.wmtype   = AFFINE;
    // wmmat[2] exceeds 65536 by 33768, over twice the 16384 at which 4 |alpha| reaches the limit.
    m.wmmat[2] = 65536 * 3 / 2 + 1000;
    m.wmmat[3] = 30000;
    m.wmmat[4] = -30000;
    m.wmmat[5] = 65536 / 3;
    ASSERT_FALSE(warp_model_shear_valid(&m));
    uint8_t        out[16 * 16];
    memset(out, 0x5A, sizeof(out));
    ConvolveParams cp{};
    set_convolve_rounding(&cp, 0, 8);
    warp_block(&m, 0, 8, ref.msb.data(), nullptr, 64, 64, ref.stride, out, 8, 8, 16, 16, 16, 0, 0, &cp);
    for (uint8_t v : out) EXPECT_EQ(v, 0x5A);
}

} // namespace
