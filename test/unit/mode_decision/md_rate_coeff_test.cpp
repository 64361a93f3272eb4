/* Coefficient rates against the coefficient writer: the end-of-block syntax,
 * random blocks of every size and class priced at the exact level and coded
 * by the writer, and the update walk that adapts the CDFs as the writer does. */
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "common/av1_tables.h"
#include "entropy/cdf_defaults.h"
#include "mode_decision/coeff_rate.h"
#include "entropy/coefficients.h"
#include "entropy/entropy_coding.h"
#include "gtest/gtest.h"
#include "prediction/inter_prediction.h"
#include "mode_decision/md_context.h"
#include "picture/pcs.h"
#include "transform/quantize.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"
#include "entropy/tile_writer.h"
#include "entropy/txb_init_levels.h"

namespace {

class MdRateCoeffTest : public ::testing::Test {
  protected:
    void SetUp() override { setup_dispatch_c_only(); }
};

/* A random CDF of n symbols, every symbol at least 1/64. */
void randomize(AomCdfProb *cdf, int n, void *) {
    int left = 32768 - n * 512, acc = 0;
    for (int i = 0; i < n - 1; ++i) {
        const int e = left ? ryx_test_rand() % (left / (n - 1 - i) * 2 + 1) : 0;
        const int t = e < left ? e : left;
        left -= t;
        acc += 512 + t;
        cdf[i] = (AomCdfProb)(32768 - acc);
    }
    cdf[n - 1] = 0;
    cdf[n]     = 0;
}

struct CoeffFixture {
    std::unique_ptr<FrameContext>            fc{new FrameContext()};
    std::unique_ptr<MdRateEstimationContext> rates{new MdRateEstimationContext()};
    std::unique_ptr<ModeDecisionContext>     ctx{new ModeDecisionContext()};
    std::unique_ptr<PictureParentControlSet> ppcs{new PictureParentControlSet()};
    ModeDecisionCandidate                    cand{};
    ModeDecisionCandidateBuffer              slot{};
    MbModeInfo                               mbmi{};

    explicit CoeffFixture(int qindex = 100, bool random_cdfs = false) {
        ryx_aom_init_coef_cdfs(fc.get(), qindex);
        ryx_aom_init_mode_cdfs(fc.get());
        if (random_cdfs)
            for_each_frame_context_cdf(fc.get(), randomize, nullptr);
        ryx_aom_estimate_coefficients_rate(rates.get(), fc.get());
        ryx_aom_estimate_syntax_rate(rates.get(), 0, 1, 0, 0, 0, fc.get());
        ctx->rate_tables             = rates.get();
        ctx->coeff_rate_approx_level = 1;
        slot.cand                    = &cand;
        cand.block_mi.filter_intra_mode = FILTER_INTRA_MODE_NONE;
        mbmi.block_mi.filter_intra_mode = FILTER_INTRA_MODE_NONE;
    }
    void set_mode(uint32_t pred_mode) {
        cand.block_mi.pred_mode = mbmi.block_mi.pred_mode = pred_mode;
        cand.block_mi.ref_frame[0] = mbmi.block_mi.ref_frame[0] = (int8_t)(pred_mode >= 13 ? 1 : 0);
    }
};

/* Transform types of the block's AV1 set (intra or inter). */
std::vector<TxfmType> types_of(TxSize tx, bool inter) {
    const int sqr = Tx_Size_Sqr[tx], up = Tx_Size_Sqr_Up[tx];
    int       set;
    if (up > TX_32X32)
        set = 0;
    else if (inter)
        set = up == TX_32X32 ? 3 : sqr == TX_16X16 ? 2 : 1;
    else
        set = up == TX_32X32 ? 0 : sqr == TX_16X16 ? 2 : 1;
    std::vector<TxfmType> v;
    for (int t = 0; t < TX_TYPES; ++t)
        if (inter ? Tx_Type_In_Set_Inter[set][t] : Tx_Type_In_Set_Intra[set][t])
            v.push_back((TxfmType)t);
    return v;
}

/* Random levels at the first eob scan positions, the last one non-zero:
 * mostly small, some in the range escape, a few with Golomb remainders. */
int random_block(std::vector<int32_t> &coeff, TxSize tx, TxfmType type) {
    const TxSize adj  = (TxSize)Adjusted_Tx_Size[tx];
    const int    area = Tx_Width[adj] * Tx_Height[adj];
    coeff.assign(area, 0);
    const int      kind = ryx_test_rand() % 4;
    const int      eob  = kind == 0 ? 1 + ryx_test_rand() % 3 : kind == 1 ? area : 1 + ryx_test_rand() % area;
    const int16_t *scan = get_scan_order(tx, type)->scan;
    for (int i = 0; i < eob; ++i) {
        const int r = ryx_test_rand() % 100;
        int       m = r < 40 ? 0 : r < 75 ? 1 : r < 88 ? 2 : r < 97 ? 3 + ryx_test_rand() % 13 : 15 + ryx_test_rand() % 3000;
        if (i == eob - 1 && !m)
            m = 1 + ryx_test_rand() % 4;
        coeff[scan[i]] = ryx_test_rand() % 2 ? -m : m;
    }
    return eob;
}

/* The AV1 end-of-block syntax, read as the decoder reads it: eobPt, then from
 * eobPt 3 on eob_extra (coded at context eobPt, as this system stores it) and
 * eobPt - 3 raw bits, most significant first. */
TEST_F(MdRateCoeffTest, EndOfBlockRateFollowsTheEobSyntax) {
    CoeffRates rates;
    int32_t    row[2][11];
    for (auto &r : row)
        for (int32_t &v : r) v = 1000 + ryx_test_rand() % 5000;
    for (auto &e : rates.eob_extra_rate)
        for (int32_t &v : e) v = 100 + ryx_test_rand() % 900;
    std::vector<int> seen(1025, 0);
    for (int cls = 0; cls < 2; ++cls)
        for (int pt = 1; pt <= 11; ++pt) {
            const int raw = pt >= 3 ? pt - 3 : 0;
            for (int extra = 0; extra < (pt >= 3 ? 2 : 1); ++extra)
                for (int bits = 0; bits < (1 << raw); ++bits) {
                    int eob  = pt < 2 ? pt : (1 << (pt - 2)) + 1;
                    int rate = row[cls][pt - 1];
                    if (pt >= 3) {
                        const int shift = pt - 3;
                        rate += rates.eob_extra_rate[pt][extra];
                        if (extra)
                            eob += 1 << shift;
                        for (int i = 1; i < pt - 2; ++i) {
                            const int b = (bits >> (raw - i)) & 1;
                            rate += 512;
                            if (b)
                                eob += 1 << (pt - 2 - 1 - i);
                        }
                    }
                    ASSERT_LE(eob, 1024);
                    seen[eob] += cls == 0;
                    ASSERT_EQ(eob_rate((uint16_t)eob, row, &rates, cls ? TX_CLASS_HORIZ : TX_CLASS_2D), (uint32_t)rate)
                        << "eob " << eob << " class " << cls;
                }
        }
    for (int e = 1; e <= 1024; ++e) EXPECT_EQ(seen[e], 1) << e;
    // The worked values: eob 3 and 4 carry one eob_extra and no raw bit; 1024 carries eob_extra and 8 raw bits.
    EXPECT_EQ(eob_rate(3, row, &rates, TX_CLASS_2D), (uint32_t)(row[0][2] + rates.eob_extra_rate[3][0]));
    EXPECT_EQ(eob_rate(4, row, &rates, TX_CLASS_2D), (uint32_t)(row[0][2] + rates.eob_extra_rate[3][1]));
    EXPECT_EQ(eob_rate(1024, row, &rates, TX_CLASS_VERT), (uint32_t)(row[1][10] + rates.eob_extra_rate[11][1] + 8 * 512));
}

/* Random blocks of every transform size and class, priced exactly (level 1)
 * and coded by the writer without adaptation, on random CDFs whose symbols
 * all have at least 1/64 (the coder's arithmetic drifts further on the
 * near-certain symbols of the default CDFs): the bits agree within the
 * table's resolution (3.5 / 512 bit per symbol, with the coder's truncations
 * 4.5 / 512) over the symbols coded, plus two bytes for the flush. The raw
 * bits (signs, eob offsets, Golomb codes) cost exactly 512 on both sides. */
TEST_F(MdRateCoeffTest, RatesMatchTheCoefficientWriter) {
    CoeffFixture f(100, true);
    for (int tx = 0; tx < TX_SIZES_ALL; ++tx)
        for (int inter = 0; inter < 2; ++inter)
            for (TxfmType type : types_of((TxSize)tx, inter)) {
                uint8_t             stream[1 << 17];
                OutputBitstreamUnit unit = {nullptr, sizeof(stream), stream, stream};
                AomWriter           w;
                memset(&w, 0, sizeof(w));
                ec_writer_start(&w, &unit);
                f.set_mode(inter ? (uint32_t)NEWMV : (uint32_t)(ryx_test_rand() % 13));
                double estimate = 0;
                int    symbols  = 0;
                for (int n = 0; n < 6; ++n) {
                    std::vector<int32_t> coeff;
                    const int            eob   = random_block(coeff, (TxSize)tx, type);
                    const int            plane = ryx_test_rand() % 3;
                    if (plane && type != DCT_DCT && !inter)
                        continue;
                    const int16_t skip_ctx = (int16_t)(plane ? 7 + ryx_test_rand() % 6 : ryx_test_rand() % 7);
                    const int16_t dc_ctx   = (int16_t)(ryx_test_rand() % 3);
                    estimate += txb_coeff_rate(f.ctx.get(), 0, nullptr, &f.slot, coeff.data(), (uint16_t)eob,
                                               plane > 0, (TxSize)tx, type, skip_ctx, dc_ctx, 0);
                    write_txb_coefficients(f.ppcs.get(), f.fc.get(), &f.mbmi, &w, (TxSize)tx,
                                           inter ? 0 : f.mbmi.block_mi.pred_mode, coeff.data(), plane, skip_ctx,
                                           dc_ctx, (uint16_t)eob, type, 100);
                    symbols += 3 + 2 * eob;
                }
                const double spent = range_encoder_tell_frac(&w.ec) * 64.0;
                EXPECT_NEAR(estimate, spent, symbols * 4.5 + 16 * 512)
                    << "tx " << tx << " inter " << inter << " type " << type;
                ryx_aom_range_encoder_free(&w.ec);
            }
}

/* The update walk adapts exactly the CDFs the writer adapts, with the same values. */
TEST_F(MdRateCoeffTest, UpdateWalkAdaptsAsTheWriter) {
    CoeffFixture                  f;
    std::unique_ptr<FrameContext> walk(new FrameContext(*f.fc));
    uint8_t                       stream[1 << 17];
    for (int round = 0; round < 60; ++round) {
        OutputBitstreamUnit unit = {nullptr, sizeof(stream), stream, stream};
        AomWriter           w;
        memset(&w, 0, sizeof(w));
        ec_writer_start(&w, &unit);
        w.allow_update_cdf = 1;
        const TxSize tx    = (TxSize)(ryx_test_rand() % TX_SIZES_ALL);
        const int    inter = ryx_test_rand() % 2;
        f.set_mode(inter ? (uint32_t)NEARMV : (uint32_t)(ryx_test_rand() % 13));
        if (!inter && ryx_test_rand() % 4 == 0)
            f.cand.block_mi.filter_intra_mode = f.mbmi.block_mi.filter_intra_mode = (uint8_t)(ryx_test_rand() % 5);
        else
            f.cand.block_mi.filter_intra_mode = f.mbmi.block_mi.filter_intra_mode = FILTER_INTRA_MODE_NONE;
        const std::vector<TxfmType> types = types_of(tx, inter);
        const TxfmType              type  = types[ryx_test_rand() % types.size()];
        std::vector<int32_t>        coeff;
        const int                   eob   = ryx_test_rand() % 5 == 0 ? 0 : random_block(coeff, tx, type);
        const int                   plane = type == DCT_DCT || inter ? ryx_test_rand() % 3 : 0;
        const int16_t skip_ctx = (int16_t)(plane ? 7 + ryx_test_rand() % 6 : ryx_test_rand() % 7);
        const int16_t dc_ctx   = (int16_t)(ryx_test_rand() % 3);
        if (eob)
            EXPECT_EQ(txb_coeff_rate(f.ctx.get(), 1, walk.get(), &f.slot, coeff.data(), (uint16_t)eob, plane > 0, tx,
                                     type, skip_ctx, dc_ctx, 0),
                      0u);
        else
            zero_block_rate(f.ctx.get(), 1, walk.get(), tx, plane > 0, skip_ctx);
        write_txb_coefficients(f.ppcs.get(), f.fc.get(), &f.mbmi, &w, tx,
                               inter ? 0 : f.mbmi.block_mi.pred_mode, eob ? coeff.data() : nullptr, plane, skip_ctx,
                               dc_ctx, (uint16_t)eob, type, 100);
        ryx_aom_range_encoder_free(&w.ec);
        ASSERT_EQ(memcmp(walk.get(), f.fc.get(), sizeof(FrameContext)), 0) << "round " << round;
    }
}

TEST_F(MdRateCoeffTest, WorkedLevelRates) {
    CoeffFixture      f;
    const CoeffRates &r   = f.rates->coeff_rates[get_txb_size_ctx(TX_8X8)][0];
    const int16_t    *scan = get_scan_order(TX_8X8, DCT_DCT)->scan;
    uint8_t           lvl[(8 + 4) * (8 + 6) + 16];
    uint8_t          *levels = lvl + 2 * 12;
    int8_t            ctxs[64];
    auto              price  = [&](std::vector<int32_t> v, uint16_t eob) {
        ryx_av1_txb_init_levels_c(v.data(), 8, 8, levels);
        ryx_av1_get_nz_map_contexts_c(levels, scan, eob, TX_8X8, TX_CLASS_2D, ctxs);
        return coeff_levels_rate(f.ctx.get(), eob, scan, v.data(), ctxs, &r, 1, levels, 3, DCT_DCT);
    };
    std::vector<int32_t> v(64, 0);
    // eob 1, DC level 1: its base-eob rate and the DC sign, no raw sign bit.
    v[0] = 1;
    EXPECT_EQ(price(v, 1), (uint32_t)(r.base_eob_rate[0][0] + r.dc_sign_rate[1][0]));
    // eob 2 ending in -1: base-eob of level 1 and 512 for its sign, then the DC terms.
    v[0]             = 2;
    v[scan[1]]       = -1;
    ryx_av1_txb_init_levels_c(v.data(), 8, 8, levels);
    ryx_av1_get_nz_map_contexts_c(levels, scan, 2, TX_8X8, TX_CLASS_2D, ctxs);
    EXPECT_EQ(price(v, 2),
              (uint32_t)(r.base_eob_rate[ctxs[scan[1]]][0] + 512 + r.base_rate[ctxs[0]][2] + r.dc_sign_rate[1][0]));
    // A level of 15 adds golomb 512, 17 adds 1536, on top of the capped range rate.
    for (int m : {14, 15, 17}) {
        v.assign(64, 0);
        v[0] = m;
        const uint32_t golomb = m == 15 ? 512 : m == 17 ? 1536 : 0;
        EXPECT_EQ(price(v, 1), (uint32_t)(r.base_eob_rate[0][2] + r.dc_sign_rate[1][0] +
                                          r.level_range_rate[0][m >= 15 ? 12 : m - 3]) + golomb) << m;
    }
    // Approximation 4 without sub-sampling: a block of eob 40 prices middle indexes 10 down to 1.
    v.assign(64, 0);
    for (int i = 0; i < 40; ++i) v[scan[i]] = 1;
    const uint32_t exact = price(v, 40);
    f.ctx->coeff_rate_approx_level = 4;
    const uint32_t approx          = price(v, 40);
    uint32_t       skipped         = 0;
    for (int i = 11; i <= 38; ++i) skipped += (uint32_t)r.base_rate[ctxs[scan[i]]][1] + 512;
    EXPECT_EQ(exact - approx, skipped);
    // Sub-sampling shortens the skip: A 4, S 2 prices with D = 2.
    f.ctx->subres_step = 2;
    const uint32_t sub = price(v, 40);
    uint32_t       d2  = 0;
    for (int i = 21; i <= 38; ++i) d2 += (uint32_t)r.base_rate[ctxs[scan[i]]][1] + 512;
    EXPECT_EQ(exact - sub, d2);
}

TEST_F(MdRateCoeffTest, ComponentSelectorAndShift) {
    CoeffFixture                f;
    std::unique_ptr<PictureControlSet> pcs(new PictureControlSet());
    pcs->ppcs = f.ppcs.get();
    std::vector<int32_t> y(64 * 64, 0), cb(32 * 32, 0), cr(32 * 32, 0);
    y[get_scan_order(TX_8X8, DCT_DCT)->scan[3]] = 5, y[0] = 1, cb[0] = -2;
    UdPictureBufferDesc coeffs{};
    coeffs.plane_y  = (uint8_t *)y.data();
    coeffs.plane_cb = (uint8_t *)cb.data();
    coeffs.plane_cr = (uint8_t *)cr.data();
    f.set_mode(0);
    struct Case {
        uint32_t component;
        bool     y, cb, cr;
    } const cases[] = {{COEFF_RATE_LUMA, 1, 0, 0}, {COEFF_RATE_CHROMA, 0, 1, 1}, {COEFF_RATE_CB, 0, 1, 0},
                       {COEFF_RATE_CR, 0, 0, 1},   {COEFF_RATE_ALL, 1, 1, 1}};
    for (const Case &c : cases) {
        uint64_t ry = 7, rcb = 7, rcr = 7;
        ryx_av1_txb_estimate_coeff_bits(f.ctx.get(), 0, nullptr, pcs.get(), &f.slot, 0, 0, &coeffs, 4, 1, 0, &ry, &rcb,
                                        &rcr, TX_8X8, TX_4X4, DCT_DCT, DCT_DCT, c.component);
        EXPECT_EQ(ry != 7, c.y) << c.component;
        EXPECT_EQ(rcb != 7, c.cb) << c.component;
        EXPECT_EQ(rcr != 7, c.cr) << c.component;
        if (c.cr) // the Cr block has no coefficients: its all-zero rate
            EXPECT_EQ(rcr, (uint64_t)f.rates->coeff_rates[0][1].txb_skip_rate[0][1]);
    }
    // The luma rate of a coded block is shifted by the sub-sampling step; the light rate matches at context 0.
    uint64_t ry = 0, unused = 0, shifted = 0, light = 0;
    ryx_av1_txb_estimate_coeff_bits(f.ctx.get(), 0, nullptr, pcs.get(), &f.slot, 0, 0, &coeffs, 4, 0, 0, &ry, &unused,
                                    &unused, TX_8X8, TX_4X4, DCT_DCT, DCT_DCT, COEFF_RATE_LUMA);
    f.ctx->subres_step = 1;
    ryx_av1_txb_estimate_coeff_bits(f.ctx.get(), 0, nullptr, pcs.get(), &f.slot, 0, 0, &coeffs, 4, 0, 0, &shifted,
                                    &unused, &unused, TX_8X8, TX_4X4, DCT_DCT, DCT_DCT, COEFF_RATE_LUMA);
    EXPECT_EQ(shifted, ry << 1);
    txb_rate_light(f.ctx.get(), &f.slot, 0, &coeffs, 4, &light, TX_8X8);
    EXPECT_EQ(light, ry << 1);
    txb_rate_light(f.ctx.get(), &f.slot, 0, &coeffs, 0, &light, TX_8X8);
    EXPECT_EQ(light, (uint64_t)f.rates->coeff_rates[get_txb_size_ctx(TX_8X8)][0].txb_skip_rate[0][1]);
}

TEST_F(MdRateCoeffTest, LargeTransformsUseTheirClasses) {
    EXPECT_EQ(get_txb_size_ctx(TX_64X64), 4);
    EXPECT_EQ(get_eob_size_class(TX_64X64), 6);
    EXPECT_EQ(get_eob_size_class(TX_4X4), 0);
    EXPECT_EQ(get_eob_size_class(TX_8X8), 2);
    EXPECT_EQ(get_eob_size_class(TX_16X64), 5);
    struct Case {
        uint16_t eob;
        int      pt;
    } const cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 3}, {5, 4}, {8, 4}, {9, 5}, {512, 10}, {513, 11}, {1024, 11}};
    for (const Case &c : cases) EXPECT_EQ(get_eob_pt(c.eob), c.pt) << c.eob;
}

} // namespace
