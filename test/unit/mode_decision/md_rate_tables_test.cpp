/* Rate tables from frame contexts: the symbol rates against the range coder
 * that spends the bits, the edge cases of the conversion, and the motion and
 * displacement-vector tables against the AV1 motion-vector syntax. */
#include <math.h>
#include <string.h>

#include <memory>
#include <vector>

#include "entropy/cdf_defaults.h"
#include "entropy/entropy_coding.h"
#include "gtest/gtest.h"
#include "entropy/inter_syntax.h"
#include "mode_decision/md_rate_estimation.h"
#include "mode_decision/mode_rates.h"
#include "picture/pcs.h"
#include "support/test_buffer_utils.h"

namespace {

/* A random inverse CDF of n symbols, every symbol at least min_p / 32768. */
void random_cdf(AomCdfProb *cdf, int n, int min_p) {
    int left = 32768 - n * min_p, acc = 0;
    for (int i = 0; i < n - 1; ++i) {
        const int extra = left ? ryx_test_rand() % (left / (n - 1 - i) * 2 + 1) : 0;
        const int e     = extra < left ? extra : left;
        left -= e;
        acc += min_p + e;
        cdf[i] = (AomCdfProb)(32768 - acc);
    }
    cdf[n - 1] = 0;
    cdf[n]     = 0;
}

/* Bits the writer has spent, in 1/512 bit (from its eighth-bit count). */
double spent_512(const AomWriter &w) { return range_encoder_tell_frac(&w.ec) * 64.0; }

TEST(MdRateTablesTest, ConversionWorkedValues) {
    struct Case {
        const char *name;
        AomCdfProb  cdf[5];
        int         n;
        int32_t     rates[4];
    } const cases[] = {
        // The last symbol carries all the probability: the others hit the floor of 4 / 32768.
        {"last takes all", {32768, 32768, 32768, 0, 0}, 4, {6656, 6656, 6656, 3}},
        {"even pair", {16384, 0, 0}, 2, {512, 512}},
        {"first takes all", {0, 0}, 1, {3}},
        {"quarters", {24576, 16384, 8192, 0, 0}, 4, {1024, 1024, 1024, 1024}},
    };
    for (const Case &c : cases) {
        int32_t rates[16];
        for (int32_t &r : rates) r = -1;
        ryx_av1_rates_from_cdf(rates, c.cdf, nullptr);
        for (int i = 0; i < c.n; ++i) EXPECT_EQ(rates[i], c.rates[i]) << c.name << " symbol " << i;
        EXPECT_EQ(rates[c.n], -1) << c.name << ": the walk stops after the 0 entry";
    }
    // With a map every rate lands at its mapped index.
    const AomCdfProb cdf[4] = {24576, 8192, 0, 0};
    const int32_t    map[16] = {7, 2, 5};
    int32_t          rates[16];
    for (int32_t &r : rates) r = -1;
    ryx_av1_rates_from_cdf(rates, cdf, map);
    EXPECT_EQ(rates[7], 1024);
    EXPECT_EQ(rates[2], 512);
    EXPECT_EQ(rates[5], 1024);
    EXPECT_EQ(rates[0], -1);
}

TEST(MdRateTablesTest, PartitionEdgePairOfAnEmptyGroup) {
    // A 16x16 context whose NONE symbol holds everything: every edge group sums to 0.
    std::unique_ptr<FrameContext> fc(new FrameContext());
    ryx_aom_init_mode_cdfs(fc.get());
    AomCdfProb *p = fc->partition_cdf[4];
    for (int i = 0; i < 9; ++i) p[i] = 0;
    std::unique_ptr<MdRateEstimationContext> r(new MdRateEstimationContext());
    ryx_aom_estimate_syntax_rate(r.get(), 1, 0, 0, 0, 0, fc.get());
    for (auto *pair : {r->partition_vert_alike_rate[4], r->partition_horz_alike_rate[4],
                       r->partition_vert_alike_128_rate[4], r->partition_horz_alike_128_rate[4]}) {
        EXPECT_EQ(pair[0], 3);
        EXPECT_EQ(pair[1], 6656);
    }
    // A default context: the pair prices the split as the writer's two-symbol CDF {S, 0}.
    ryx_aom_init_mode_cdfs(fc.get());
    ryx_aom_estimate_syntax_rate(r.get(), 1, 0, 0, 0, 0, fc.get());
    for (int ctx = 4; ctx < 16; ++ctx) {
        const AomCdfProb *c   = fc->partition_cdf[ctx];
        auto              prb = [&](int s) { return s ? c[s - 1] - c[s] : 32768 - c[0]; };
        // HORZ, SPLIT, HORZ_A, HORZ_B, VERT_A, HORZ_4.
        const int  s        = prb(1) + prb(3) + prb(4) + prb(5) + prb(6) + prb(8);
        const AomCdfProb two[3] = {(AomCdfProb)s, 0, 0};
        int32_t    expect[2];
        ryx_av1_rates_from_cdf(expect, two, nullptr);
        EXPECT_EQ(r->partition_horz_alike_rate[ctx][0], expect[0]) << ctx;
        EXPECT_EQ(r->partition_horz_alike_rate[ctx][1], expect[1]) << ctx;
    }
}

/* Random CDFs and symbols through the real writer: the summed rates of the
 * coded symbols (re-converted after every adaptation) against the bits spent.
 * Each rate is -log2 of the CDF's probability to within the table's
 * resolution: q takes 128 values per octave, so an entry is off by at most
 * 512 x log2(1 + 1/256) + 0.5 < 3.5 / 512 bit; the coder's own truncations
 * (8-bit range times 9-bit probability, 4 / 32768 per remaining symbol) add
 * well under 1 / 512 bit per symbol on average at the probabilities drawn
 * here (at least 1/64): 4.5 / 512 per symbol, and 2 bytes for the flush. */
TEST(MdRateTablesTest, SummedRatesMatchTheBitsSpent) {
    for (int adapt = 0; adapt < 2; ++adapt)
        for (int round = 0; round < 8; ++round) {
            uint8_t             stream[1 << 16];
            OutputBitstreamUnit unit = {nullptr, sizeof(stream), stream, stream};
            AomWriter           w;
            memset(&w, 0, sizeof(w));
            ec_writer_start(&w, &unit);
            w.allow_update_cdf = (uint8_t)adapt;
            AomCdfProb cdfs[8][17];
            int        ns[8];
            for (int k = 0; k < 8; ++k) {
                ns[k] = 2 + ryx_test_rand() % 15;
                random_cdf(cdfs[k], ns[k], 512);
            }
            double    estimate = 0;
            const int count    = 4000;
            for (int i = 0; i < count; ++i) {
                const int k = ryx_test_rand() % 8, s = ryx_test_rand() % ns[k];
                int32_t   rates[16];
                ryx_av1_rates_from_cdf(rates, cdfs[k], nullptr);
                estimate += rates[s];
                ec_write_symbol_adapt(&w, s, cdfs[k], ns[k]);
            }
            const double spent = spent_512(w);
            const double bound = count * 4.5 + 16 * 512;
            EXPECT_NEAR(estimate, spent, bound) << "adapt " << adapt << " round " << round;
            // And the bytes the flush leaves stay within two bytes of the count.
            const uint32_t bits = range_encoder_finish_to_buffer(&w);
            EXPECT_LE(fabs(bits * 512.0 - spent), 16 * 512.0);
        }
}

/* The AV1 motion-vector component syntax, read as the decoder reads it:
 * every combination of coded values, the magnitude it decodes to, and the sum
 * of the rates of the symbols read. */
void check_component(const int32_t *centre, const NmvComponent &c, int precision, const char *what) {
    int32_t sign[2], classes[11], class0[2], bits[10][2], c0fr[2][4], fr[4], c0hp[2], hp[2];
    ryx_av1_rates_from_cdf(sign, c.sign_cdf, nullptr);
    ryx_av1_rates_from_cdf(classes, c.classes_cdf, nullptr);
    ryx_av1_rates_from_cdf(class0, c.class0_cdf, nullptr);
    for (int i = 0; i < 10; ++i) ryx_av1_rates_from_cdf(bits[i], c.bits_cdf[i], nullptr);
    for (int i = 0; i < 2; ++i) ryx_av1_rates_from_cdf(c0fr[i], c.class0_fp_cdf[i], nullptr);
    ryx_av1_rates_from_cdf(fr, c.fp_cdf, nullptr);
    ryx_av1_rates_from_cdf(c0hp, c.class0_hp_cdf, nullptr);
    ryx_av1_rates_from_cdf(hp, c.hp_cdf, nullptr);
    const bool force_integer = precision < 0, allow_hp = precision > 0;
    int        checked       = 0;
    for (int s = 0; s < 2; ++s)
        for (int mv_class = 0; mv_class < 11; ++mv_class) {
            const int ints = mv_class == 0 ? 2 : 1 << mv_class;
            for (int d = 0; d < ints; ++d)
                for (int f = force_integer ? 3 : 0; f < 4; ++f)
                    for (int h = allow_hp ? 0 : 1; h < 2; ++h) {
                        int rate = sign[s] + classes[mv_class], mag;
                        if (mv_class == 0) {
                            rate += class0[d];
                            if (!force_integer)
                                rate += c0fr[d][f];
                            if (allow_hp)
                                rate += c0hp[h];
                            mag = ((d << 3) | (f << 1) | h) + 1;
                        } else {
                            for (int i = 0; i < mv_class; ++i) rate += bits[i][(d >> i) & 1];
                            mag = 2 << (mv_class + 2);
                            if (!force_integer)
                                rate += fr[f];
                            if (allow_hp)
                                rate += hp[h];
                            mag += ((d << 3) | (f << 1) | h) + 1;
                        }
                        if (mag > 16383)
                            continue;
                        const int v = s ? -mag : mag;
                        ASSERT_EQ(centre[v], rate) << what << " value " << v;
                        ++checked;
                    }
        }
    EXPECT_EQ(centre[0], 0) << what;
    // Every value the syntax can code at this precision was priced.
    EXPECT_EQ(checked, 2 * (force_integer ? 16383 / 8 : allow_hp ? 16383 : 16383 / 2)) << what;
}

TEST(MdRateTablesTest, MvAndDvTablesFollowTheMvSyntax) {
    std::unique_ptr<FrameContext> fc(new FrameContext());
    ryx_aom_init_mode_cdfs(fc.get());
    // Adapted CDFs, so that the two components and the two contexts differ.
    for (int k = 0; k < 300; ++k) {
        NmvContext *ctx = k % 2 ? &fc->nmvc : &fc->ndvc;
        NmvComponent &c = ctx->comps[(k / 2) % 2];
        ryx_update_cdf(c.classes_cdf, ryx_test_rand() % 11, 11);
        ryx_update_cdf(c.bits_cdf[ryx_test_rand() % 10], ryx_test_rand() % 2, 2);
        ryx_update_cdf(c.fp_cdf, ryx_test_rand() % 4, 4);
        ryx_update_cdf(c.class0_fp_cdf[k % 2], ryx_test_rand() % 4, 4);
        ryx_update_cdf(c.sign_cdf, k % 3 == 0, 2);
        ryx_update_cdf(c.hp_cdf, k % 5 == 0, 2);
        ryx_update_cdf(c.class0_hp_cdf, k % 7 == 0, 2);
        ryx_update_cdf(c.class0_cdf, k % 3 == 1, 2);
        ryx_update_cdf(ctx->joints_cdf, ryx_test_rand() % 4, 4);
    }
    std::unique_ptr<MdRateEstimationContext> r(new MdRateEstimationContext());
    const char *names[3] = {"integer", "quarter", "eighth"};
    for (int precision = -1; precision <= 1; ++precision)
        for (int comp = 0; comp < 2; ++comp) {
            const NmvContext &ctx = precision < 0 ? fc->ndvc : fc->nmvc;
            int32_t           *centre = r->mv_rate_high_precision[comp] + 16383;
            build_mv_component_rates(centre, &ctx.comps[comp], precision);
            check_component(centre, ctx.comps[comp], precision, names[precision + 1]);
        }
    // The joint rates and the component order of the table builder.
    int32_t *const centres[2] = {r->dv_component_rate[0] + 16383, r->dv_component_rate[1] + 16383};
    build_mv_rate_tables(r->dv_joint_rate, centres, &fc->ndvc, MV_PRECISION_INTEGER);
    int32_t joints[4];
    ryx_av1_rates_from_cdf(joints, fc->ndvc.joints_cdf, nullptr);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(r->dv_joint_rate[j], joints[j]);
    check_component(centres[0], fc->ndvc.comps[0], -1, "dv row");
    check_component(centres[1], fc->ndvc.comps[1], -1, "dv column");
}

TEST(MdRateTablesTest, MvClassBoundaries) {
    struct Case {
        int32_t z, cls, offset;
    } const cases[] = {{0, 0, 0}, {15, 0, 15}, {16, 1, 0}, {8191, 9, 8191 - 4096}, {8192, 10, 0}, {16382, 10, 8190}};
    for (const Case &c : cases) {
        int32_t o;
        EXPECT_EQ(ryx_av1_get_mv_class(c.z, &o), c.cls) << c.z;
        EXPECT_EQ(o, c.offset) << c.z;
    }
}

TEST(MdRateTablesTest, MvRatesClampAndWeigh) {
    std::vector<int32_t> row(32767), col(32767);
    for (int v = -16383; v <= 16383; ++v) {
        row[v + 16383] = 1000 + (v < 0 ? -v : v);
        col[v + 16383] = 3 * (v < 0 ? -v : v);
    }
    int32_t *const centres[2] = {row.data() + 16383, col.data() + 16383};
    const int32_t  joints[4]  = {1, 20, 300, 4000};
    struct Case {
        int      x, y;
        uint32_t rate;
    } const cases[] = {
        {0, 0, 1 + 1000},                  // both zero: joint 0
        {5, 0, 20 + 1000 + 15},            // only the column
        {0, -7, 300 + 1007},               // only the row
        {20000, 0, 20 + 1000 + 3 * 16383}, // priced as 16383
        {-20000, -20000, 4000 + 1000 + 16383 + 3 * 16383},
    };
    for (const Case &c : cases) {
        Mv diff;
        diff.x = (int16_t)c.x;
        diff.y = (int16_t)c.y;
        EXPECT_EQ(mv_rate_components(diff, joints, centres), c.rate) << c.x << " " << c.y;
    }
    // Weight 108 of a raw rate of 1000 is 844; the difference is mv - ref.
    std::vector<int32_t> zero(32767, 0);
    int32_t *const       zc[2]    = {zero.data() + 16383, zero.data() + 16383};
    const int32_t        j1000[4] = {1000, 1000, 1000, 1000};
    Mv                   mv, ref;
    mv.x = 40, mv.y = -9, ref.x = 40, ref.y = -9;
    EXPECT_EQ(mv_rate_weighted(mv, ref, j1000, zc, MV_RATE_WEIGHT_INTER), 844u);
    EXPECT_EQ(mv_rate_weighted(mv, ref, joints, centres, 128), 1u + 1000u);
    mv.x = 45;
    EXPECT_EQ(mv_rate_weighted(mv, ref, joints, centres, 128), 20u + 1000u + 15u);
    mv.x = 43, mv.y = -13;
    EXPECT_EQ(mv_rate_light(mv, ref), 7u * 50 + 1296);
}

TEST(MdRateTablesTest, CoefficientLevelTables) {
    std::unique_ptr<FrameContext> fc(new FrameContext());
    ryx_aom_init_coef_cdfs(fc.get(), 120);
    std::unique_ptr<MdRateEstimationContext> r(new MdRateEstimationContext());
    ryx_aom_estimate_coefficients_rate(r.get(), fc.get());
    for (int t = 0; t < 5; ++t)
        for (int p = 0; p < 2; ++p) {
            const CoeffRates &c = r->coeff_rates[t][p];
            for (int x = 0; x < 21; ++x) {
                int32_t br[4];
                ryx_av1_rates_from_cdf(br, fc->coeff_br_cdf[t < 3 ? t : 3][p][x], nullptr);
                // Level 3 + k costs floor(k / 3) escapes and the final symbol k mod 3, up to 4 escapes.
                for (int k = 0; k <= 12; ++k) {
                    const int expect = k < 12 ? (k / 3) * br[3] + br[k % 3] : 4 * br[3];
                    ASSERT_EQ(c.level_range_rate[x][k], expect) << t << " " << p << " " << x << " " << k;
                    ASSERT_EQ(c.level_range_rate[x][13 + k], k ? c.level_range_rate[x][k] - c.level_range_rate[x][k - 1]
                                                               : c.level_range_rate[x][0]);
                }
            }
            for (int x = 0; x < 42; ++x) {
                EXPECT_EQ(c.base_rate[x][4], 0);
                EXPECT_EQ(c.base_rate[x][5], c.base_rate[x][1] - c.base_rate[x][0] + 512);
                EXPECT_EQ(c.base_rate[x][7], c.base_rate[x][3] - c.base_rate[x][2]);
            }
            // all_zero has no plane dimension.
            EXPECT_EQ(memcmp(c.txb_skip_rate, r->coeff_rates[t][0].txb_skip_rate, sizeof(c.txb_skip_rate)), 0);
        }
}

TEST(MdRateTablesTest, SyntaxBuilderLeavesDisabledToolsAlone) {
    std::unique_ptr<FrameContext> fc(new FrameContext());
    ryx_aom_init_mode_cdfs(fc.get());
    std::unique_ptr<MdRateEstimationContext> r(new MdRateEstimationContext());
    memset(r.get(), 0x5A, sizeof(*r));
    ryx_aom_estimate_syntax_rate(r.get(), 1, 0, 0, 0, 0, fc.get());
    const int32_t stale = 0x5A5A5A5A;
    // Intra-only picture, every tool off: inter, palette, filter-intra, restoration and IntraBC tables untouched.
    EXPECT_EQ(r->new_mv_rate[0][0], stale);
    EXPECT_EQ(r->comp_group_idx_rate[5][1], stale);
    EXPECT_EQ(r->motion_mode_rate[BLOCK_8X8][0], stale);
    EXPECT_EQ(r->palette_y_mode_rate[0][0][0], stale);
    EXPECT_EQ(r->filter_intra_rate[BLOCK_8X8][0], stale);
    EXPECT_EQ(r->restoration_type_rate[0], stale);
    EXPECT_EQ(r->intrabc_rate[0], stale);
    EXPECT_NE(r->kf_y_mode_rate[0][0][0], stale);
    EXPECT_NE(r->skip_rate[2][1], stale);
    // Set 0 of the transform types is never filled; 32x32 intra is DCT only.
    EXPECT_EQ(r->intra_tx_type_rate[0][0][0][0], stale);
    EXPECT_EQ(r->intra_tx_type_rate[1][3][0][0], stale);
    EXPECT_NE(r->intra_tx_type_rate[1][0][0][0], stale);
    // Every tool on in an inter picture: filter intra only up to 32x32, motion modes from 8x8.
    ryx_aom_estimate_syntax_rate(r.get(), 0, 1, 1, 1, 1, fc.get());
    EXPECT_NE(r->new_mv_rate[0][0], stale);
    EXPECT_NE(r->palette_uv_color_rate[6][4][7], stale);
    EXPECT_NE(r->filter_intra_rate[BLOCK_32X32][1], stale);
    EXPECT_EQ(r->filter_intra_rate[BLOCK_64X64][1], stale);
    EXPECT_EQ(r->motion_mode_rate[BLOCK_4X8][0], stale);
    EXPECT_NE(r->motion_mode_rate[BLOCK_128X128][2], stale);
    EXPECT_NE(r->intrabc_rate[1], stale);
    // The CfL U row carries the joint sign's rate; a zero-sign row is that rate alone.
    int32_t sign[8];
    ryx_av1_rates_from_cdf(sign, fc->cfl_sign_cdf, nullptr);
    EXPECT_EQ(r->cfl_alpha_rate[0][0][5], sign[0]); // joint sign 0: U zero, V negative
    EXPECT_EQ(r->cfl_alpha_rate[0][1][0], r->cfl_alpha_rate[0][1][0]);
    int32_t alpha[16];
    ryx_av1_rates_from_cdf(alpha, fc->cfl_alpha_cdf[5 - 2], nullptr);
    EXPECT_EQ(r->cfl_alpha_rate[5][0][3], alpha[3] + sign[5]);
}

TEST(MdRateTablesTest, CopyRebasesTheMvCentres) {
    std::unique_ptr<MdRateEstimationContext> a(new MdRateEstimationContext()), b(new MdRateEstimationContext());
    a->mv_component_rate_centre[0] = a->mv_rate_high_precision[0] + 16383;
    a->mv_component_rate_centre[1] = a->mv_rate_high_precision[1] + 16383;
    md_rate_tables_copy(b.get(), a.get());
    EXPECT_EQ(b->mv_component_rate_centre[0], b->mv_rate_high_precision[0] + 16383);
    EXPECT_EQ(b->mv_component_rate_centre[1], b->mv_rate_high_precision[1] + 16383);
    a->mv_component_rate_centre[1] = a->mv_rate_low_precision[1] + 16383;
    md_rate_tables_copy(b.get(), a.get());
    EXPECT_EQ(b->mv_component_rate_centre[1], b->mv_rate_low_precision[1] + 16383);
}

TEST(MdRateTablesTest, SuperblockAverageOfTheQuantizerBytes) {
    std::unique_ptr<PictureParentControlSet> ppcs(new PictureParentControlSet());
    std::unique_ptr<PictureControlSet>       pcs(new PictureControlSet());
    pcs->ppcs = ppcs.get();
    // 3 x 3 blocks of 64x64: a 128x128 superblock covers up to four of them.
    uint8_t q[9] = {10, 20, 30, 41, 51, 61, 70, 80, 90};
    pcs->b64_me_qindex      = q;
    ppcs->pic_width_in_b64  = 3;
    ppcs->pic_height_in_b64 = 3;
    SuperBlock sb{};
    struct Case {
        uint32_t x, y, index;
        uint8_t  is_128, expect;
    } const cases[] = {
        {0, 0, 4, 0, 51},                         // 64x64: its own byte
        {0, 0, 0, 1, (10 + 20 + 41 + 51) / 4},    // four blocks
        {128, 0, 1, 1, (30 + 61) / 2},            // last column: the block and the one below
        {0, 128, 2, 1, (70 + 80) / 2},            // last row: only a right neighbour
        {128, 128, 3, 1, 90},                     // last column and row: its own byte
    };
    for (const Case &c : cases) {
        sb.org_x = c.x, sb.org_y = c.y, sb.index = c.index;
        EXPECT_EQ(sb_average_64x64_stat(pcs.get(), &sb, c.is_128), c.expect) << c.x << "," << c.y;
    }
}

/* The MV builder prices the precision the picture codes: eighth pel with high
 * precision, quarter pel without, whole samples (no fraction bits at all)
 * when the picture forces integer vectors; and the DV tables with IntraBC. */
TEST(MdRateTablesTest, MvBuilderFollowsThePicturesPrecision) {
    std::unique_ptr<FrameContext> fc(new FrameContext());
    ryx_aom_init_mode_cdfs(fc.get());
    std::unique_ptr<PictureParentControlSet> ppcs(new PictureParentControlSet());
    std::unique_ptr<PictureControlSet>       pcs(new PictureControlSet());
    pcs->ppcs = ppcs.get();
    std::unique_ptr<MdRateEstimationContext> r(new MdRateEstimationContext()), expect(new MdRateEstimationContext());
    struct Case {
        uint8_t hp, integer;
        int     precision;
    } const cases[] = {{1, 0, MV_PRECISION_EIGHTH}, {0, 0, MV_PRECISION_QUARTER}, {1, 1, MV_PRECISION_INTEGER}};
    for (const Case &c : cases) {
        ppcs->frm_hdr.allow_high_precision_mv = c.hp;
        ppcs->frm_hdr.force_integer_mv        = c.integer;
        ppcs->frm_hdr.allow_intrabc           = c.integer;
        ryx_aom_estimate_mv_rate(pcs.get(), r.get(), fc.get());
        int32_t *const centres[2] = {expect->mv_rate_low_precision[0] + 16383, expect->mv_rate_low_precision[1] + 16383};
        build_mv_rate_tables(expect->mv_joint_rate, centres, &fc->nmvc, c.precision);
        for (int comp = 0; comp < 2; ++comp)
            for (int v = -16383; v <= 16383; v += 7)
                ASSERT_EQ(r->mv_component_rate_centre[comp][v], centres[comp][v]) << c.precision << " " << v;
        EXPECT_EQ(r->mv_component_rate_centre[0] == r->mv_rate_high_precision[0] + 16383, c.precision == MV_PRECISION_EIGHTH);
        if (c.integer) {
            int32_t *const dv[2] = {expect->dv_component_rate[0] + 16383, expect->dv_component_rate[1] + 16383};
            build_mv_rate_tables(expect->dv_joint_rate, dv, &fc->ndvc, MV_PRECISION_INTEGER);
            EXPECT_EQ(memcmp(r->dv_component_rate, expect->dv_component_rate, sizeof(r->dv_component_rate)), 0);
        }
    }
}

} // namespace
