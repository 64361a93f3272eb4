/*
 * Rate-distortion optimised quantization: on random blocks it never raises a
 * level, never flips a sign, never moves the end of block outward and keeps
 * levels and dequantized values consistent; it must drop a lone trailing 1
 * under a very large lambda, keep a protected block's end of block, and the
 * trailing trim must remove small trailing levels.
 */
#include <stdlib.h>

#include <memory>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "support/md_test_helpers.h"
#include "transform/quantize.h"
#include "mode_decision/rdoq.h"
#include "support/test_txfm_reference.h"
#include "support/txfm_test_helpers.h"

namespace {

/* Plausible costs: levels cost more as they grow, savings are the
 * differences of neighbouring costs. */
struct Rates {
    std::unique_ptr<MdRateEstimationContext> tables{new MdRateEstimationContext()};
    RdoqControls                             controls{};

    explicit Rates(uint32_t seed) {
        std::mt19937 rng(seed);
        auto         r = [&](int lo, int hi) { return lo + (int)(rng() % (uint32_t)(hi - lo + 1)); };
        for (auto &per_ctx : tables->coeff_rates) {
            for (CoeffRates &c : per_ctx) {
                for (auto &s : c.txb_skip_rate) s[0] = r(100, 900), s[1] = r(100, 900);
                for (auto &b : c.base_eob_rate)
                    for (int k = 0; k < 3; ++k) b[k] = (k ? b[k - 1] : 0) + r(200, 900);
                for (auto &b : c.base_rate) {
                    b[0] = r(20, 600);
                    for (int k = 1; k < 4; ++k) b[k] = b[k - 1] + r(200, 900);
                    for (int k = 1; k < 4; ++k) b[4 + k] = b[k] - b[k - 1];
                    b[4] = 0;
                }
                for (auto &e : c.eob_extra_rate) e[0] = r(200, 800), e[1] = r(200, 800);
                for (auto &d : c.dc_sign_rate) d[0] = r(300, 700), d[1] = r(300, 700);
                for (auto &l : c.level_range_rate) {
                    for (int k = 0; k < 13; ++k) l[k] = (k ? l[k - 1] : 0) + r(100, 600);
                    for (int k = 0; k < 13; ++k) l[13 + k] = k ? l[k] - l[k - 1] : l[0];
                }
            }
        }
        for (auto &a : tables->eob_class_rate)
            for (auto &b : a)
                for (auto &c : b)
                    for (int k = 0; k < 11; ++k) c[k] = r(200, 1500) + 150 * k;
    }
    RdoqContext context(int sharpness = 0, uint8_t sb_qindex = 100, const RdoqControls *ctl = nullptr) const {
        return {tables.get(), ctl ? ctl : &controls, sharpness, 16, sb_qindex};
    }
};

class RdoqTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setup_dispatch_c_only();
        tables_.reset(new QuantizerTables);
        build_quantizer_tables(0, 0, 8, 0, 0, 0, 0, 0, &tables_->quants, &tables_->deq);
    }
    PlaneQuantizer plane(int q) const { return txfm_test::luma_plane_quantizer(*tables_, q); }
    /* An 8x8 block: DC of dc_steps steps and a lone level 1 at scan index 40. */
    std::vector<int32_t> dc_and_trailing_one(const PlaneQuantizer &p, int dc_steps) const {
        std::vector<int32_t> coeff(64, 0);
        coeff[0]                                          = dc_steps * p.dequantizer[0];
        coeff[get_scan_order(TX_8X8, DCT_DCT)->scan[40]] = p.dequantizer[1] * 6 / 10;
        return coeff;
    }
    /* fp-quantizes coeff for the size; returns the end of block. */
    uint16_t quantize(const std::vector<int32_t> &coeff, TxSize s, TxfmType t, const PlaneQuantizer &p,
                      std::vector<int32_t> &qc, std::vector<int32_t> &dq) const {
        const QuantizerSetup qs = {av1_get_tx_scale(s), (uint8_t)s, nullptr, nullptr};
        qc.assign(coeff.size(), 0);
        dq.assign(coeff.size(), 0);
        uint16_t eob = 0;
        quantize_fp_facade(coeff.data(), (intptr_t)coeff.size(), &p, qc.data(), dq.data(), &eob,
                           get_scan_order(s, t), &qs);
        return eob;
    }
    std::unique_ptr<QuantizerTables> tables_;
};

TEST_F(RdoqTest, NeverRaisesFlipsOrExtends) {
    std::mt19937 rng(51);
    const Rates  rates(3);
    for (int iter = 0; iter < 600; ++iter) {
        const TxSize   s = (TxSize)(rng() % TX_SIZES_ALL);
        const int      side = Tx_Width[s] > Tx_Height[s] ? Tx_Width[s] : Tx_Height[s];
        const TxfmType t    = side > 16 ? (iter & 1 ? IDTX : DCT_DCT) : (TxfmType)(rng() % TX_TYPES);
        const int      n = coded_tx_count(s), q = 20 + rng() % 200, ls = av1_get_tx_scale(s);
        const PlaneQuantizer p = plane(q);
        std::vector<int32_t> coeff(n), qc, dq;
        const int            mag = iter % 3 == 0 ? 40 : (iter % 3 == 1 ? 400 : 6000);
        for (int i = 0; i < n; ++i) coeff[i] = (rng() % 4 == 0) ? (int32_t)(rng() % (2 * mag + 1)) - mag : 0;
        uint16_t eob = quantize(coeff, s, t, p, qc, dq);
        const std::vector<int32_t> q0 = qc;
        const uint16_t             eob0 = eob;
        RdoqControls               ctl  = {};
        ctl.luma_inter_trim             = iter % 5 == 0;
        const RdoqContext          ctx  = rates.context((int)(iter % 9) - 1, 100, &ctl);
        const QuantizerSetup       qs    = {ls, (uint8_t)s, nullptr, nullptr};
        const uint32_t             lambda = 1u << (rng() % 24);
        rdoq_optimize_txb(&ctx, rng() % 13, rng() % 3, coeff.data(), &p, qc.data(), dq.data(), &eob, &qs, s, t,
                          iter & 1, 0, 0, 30, lambda, 0);
        ASSERT_LE(eob, eob0);
        const int16_t *scan = get_scan_order(s, t)->scan;
        for (int i = 0; i < n; ++i) {
            const int pos = scan[i];
            ASSERT_LE(abs(qc[pos]), abs(q0[pos])) << "raised at " << i;
            ASSERT_TRUE(qc[pos] == 0 || (qc[pos] < 0) == (q0[pos] < 0)) << "sign at " << i;
            if (i >= eob) {
                ASSERT_EQ(qc[pos], 0) << "beyond eob at " << i;
            }
            const int32_t a = abs(qc[pos]);
            ASSERT_EQ(abs(dq[pos]), (int32_t)(((int64_t)a * p.dequantizer[pos != 0]) >> ls));
            ASSERT_TRUE(dq[pos] == 0 || (dq[pos] < 0) == (qc[pos] < 0));
        }
        if (eob) {
            ASSERT_NE(qc[scan[eob - 1]], 0);
        }
    }
}

/* A lone level 1 far down the scan behind a strong DC must go when rate is expensive. */
TEST_F(RdoqTest, LargeLambdaDropsLoneTrailingOne) {
    const Rates          rates(5);
    const RdoqContext    ctx = rates.context();
    const TxSize         s   = TX_8X8;
    const PlaneQuantizer p   = plane(100);
    const int16_t       *scan = get_scan_order(s, DCT_DCT)->scan;
    std::vector<int32_t> coeff = dc_and_trailing_one(p, 30), qc, dq;
    uint16_t             eob   = quantize(coeff, s, DCT_DCT, p, qc, dq);
    ASSERT_EQ(eob, 41);
    ASSERT_EQ(qc[scan[40]], 1);
    const QuantizerSetup qs = {0, (uint8_t)s, nullptr, nullptr};
    rdoq_optimize_txb(&ctx, 3, 1, coeff.data(), &p, qc.data(), dq.data(), &eob, &qs, s, DCT_DCT, 1, 0, 0, 30,
                      1u << 28, 0);
    EXPECT_LT(eob, 41);
    EXPECT_EQ(qc[scan[40]], 0);
    EXPECT_EQ(dq[scan[40]], 0);
}

/* With rate free (lambda 0) nothing is lowered that does not lower the distortion. */
TEST_F(RdoqTest, ZeroLambdaKeepsBestDistortion) {
    std::mt19937         rng(53);
    const Rates          rates(7);
    const RdoqContext    ctx = rates.context();
    const PlaneQuantizer p   = plane(120);
    for (int iter = 0; iter < 100; ++iter) {
        std::vector<int32_t> coeff(256), qc, dq;
        for (auto &c : coeff) c = (rng() % 3 == 0) ? (int32_t)(rng() % 4001) - 2000 : 0;
        uint16_t                   eob = quantize(coeff, TX_16X16, DCT_DCT, p, qc, dq);
        const std::vector<int32_t> dq0 = dq;
        const uint16_t             eob0 = eob;
        const QuantizerSetup       qs   = {0, TX_16X16, nullptr, nullptr};
        rdoq_optimize_txb(&ctx, 0, 0, coeff.data(), &p, qc.data(), dq.data(), &eob, &qs, TX_16X16, DCT_DCT, 0, 0, 0,
                          30, 0, 0);
        for (int i = 0; i < 256; ++i) {
            const int64_t e0 = (int64_t)(coeff[i] - dq0[i]) * (coeff[i] - dq0[i]);
            const int64_t e1 = (int64_t)(coeff[i] - dq[i]) * (coeff[i] - dq[i]);
            ASSERT_LE(e1, e0) << i;
        }
        ASSERT_LE(eob, eob0);
    }
}

/* Visual-quality tuning with delta q on a luma block finer than the picture:
 * the end of block stays and the block is never dropped. */
TEST_F(RdoqTest, ProtectedBlockKeepsEndOfBlock) {
    const Rates          rates(9);
    const RdoqContext    ctx = rates.context(0, 40);
    const PlaneQuantizer p   = plane(100);
    const int16_t       *scan = get_scan_order(TX_8X8, DCT_DCT)->scan;
    std::vector<int32_t> coeff = dc_and_trailing_one(p, 3), qc, dq;
    uint16_t             eob   = quantize(coeff, TX_8X8, DCT_DCT, p, qc, dq);
    const QuantizerSetup qs  = {0, TX_8X8, nullptr, nullptr};
    rdoq_optimize_txb(&ctx, 3, 1, coeff.data(), &p, qc.data(), dq.data(), &eob, &qs, TX_8X8, DCT_DCT, 1, 1, 1, 30,
                      1u << 28, 0);
    EXPECT_EQ(eob, 41);
    EXPECT_EQ(qc[scan[40]], 1);
    /* The same block unprotected (chroma) loses the trailing level. */
    rdoq_optimize_txb(&ctx, 3, 1, coeff.data(), &p, qc.data(), dq.data(), &eob, &qs, TX_8X8, DCT_DCT, 1, 1, 1, 30,
                      1u << 28, 1);
    EXPECT_LT(eob, 41);
}

/* eob 1 with level 1: only the skip decision can change the block. */
TEST_F(RdoqTest, SingleLevelOneIsKeptOrSkipped) {
    Rates                rates(11);
    const PlaneQuantizer p = plane(100);
    for (int cheap_skip : {0, 1}) {
        for (auto &per_ctx : rates.tables->coeff_rates)
            for (CoeffRates &c : per_ctx) c.txb_skip_rate[2][0] = 300, c.txb_skip_rate[2][1] = cheap_skip ? 10 : 90000;
        const RdoqContext    ctx = rates.context();
        std::vector<int32_t> coeff(16, 0), qc, dq;
        coeff[0]                = p.dequantizer[0];
        uint16_t             eob = quantize(coeff, TX_4X4, DCT_DCT, p, qc, dq);
        ASSERT_EQ(eob, 1);
        const QuantizerSetup qs = {0, TX_4X4, nullptr, nullptr};
        rdoq_optimize_txb(&ctx, 2, 0, coeff.data(), &p, qc.data(), dq.data(), &eob, &qs, TX_4X4, DCT_DCT, 1, 0, 0, 30,
                          1u << 26, 0);
        EXPECT_EQ(eob, cheap_skip ? 0 : 1);
        EXPECT_EQ(qc[0], cheap_skip ? 0 : 1);
    }
}

/* A block whose only level is a 1 at scan index eob - 1, bypassing the quantizer. */
struct LoneLevel {
    std::vector<int32_t> coeff, qc, dq;
    uint16_t             eob;
    LoneLevel(TxSize s, TxfmType t, const PlaneQuantizer &p, int eob_in)
        : coeff(coded_tx_count(s)), qc(coeff.size()), dq(coeff.size()), eob((uint16_t)eob_in) {
        const int pos = get_scan_order(s, t)->scan[eob_in - 1];
        qc[pos]       = 1;
        dq[pos] = coeff[pos] = p.dequantizer[pos != 0] >> av1_get_tx_scale(s);
    }
    void run(const RdoqContext &ctx, TxSize s, TxfmType t, const PlaneQuantizer &p, int chroma) {
        const QuantizerSetup qs = {av1_get_tx_scale(s), (uint8_t)s, nullptr, nullptr};
        rdoq_optimize_txb(&ctx, 2, 0, coeff.data(), &p, qc.data(), dq.data(), &eob, &qs, s, t, 1, 0, 0, 30, 1u << 26,
                          (uint8_t)chroma);
    }
};

/* Transform-size context (AV1: (square size + square-up size + 1) >> 1), eob
 * size class (log2 of the coded area - 4) and end-of-block token
 * (1 + ceil(log2 eob)) of a few blocks. */
struct RateRecordCase {
    TxSize   size;
    TxfmType type;
    int      chroma, txs_ctx, eob_class, eob, token;
};
const RateRecordCase kRecordCases[] = {
    {TX_4X4, DCT_DCT, 0, 0, 0, 1, 1},       {TX_4X4, DCT_DCT, 1, 0, 0, 2, 2},
    {TX_4X4, DCT_DCT, 0, 0, 0, 3, 3},       {TX_4X4, DCT_DCT, 1, 0, 0, 4, 3},
    {TX_8X8, V_DCT, 0, 1, 2, 7, 4},         {TX_4X8, H_ADST, 1, 1, 1, 20, 6},
    {TX_16X8, DCT_DCT, 0, 2, 3, 128, 8},    {TX_16X16, H_DCT, 0, 2, 4, 100, 8},
    {TX_4X16, IDTX, 1, 1, 2, 33, 7},        {TX_32X32, DCT_DCT, 0, 3, 6, 1000, 11},
    {TX_16X64, DCT_DCT, 1, 3, 5, 300, 10},  {TX_64X64, DCT_DCT, 0, 4, 6, 1024, 11},
};

/* Skip and level rates come from the block's own record of the picture's
 * rate tables: only there is dropping the block cheap. */
TEST_F(RdoqTest, RatesComeFromTheBlocksRecord) {
    const PlaneQuantizer p = plane(100);
    for (const RateRecordCase &c : kRecordCases) {
        for (int own_cheap : {1, 0}) {
            Rates rates(13);
            for (int t = 0; t < 5; ++t)
                for (int pt = 0; pt < 2; ++pt) {
                    const bool own = t == c.txs_ctx && pt == c.chroma;
                    rates.tables->coeff_rates[t][pt].txb_skip_rate[2][1] = own == (own_cheap != 0) ? 10 : 1 << 24;
                }
            LoneLevel b(c.size, c.type, p, c.eob);
            b.run(rates.context(), c.size, c.type, p, c.chroma);
            EXPECT_EQ(b.eob, own_cheap ? 0 : c.eob) << "size " << c.size << " eob " << c.eob;
        }
    }
}

/* The early exit compares the end-of-block rate with a threshold: only the
 * block's class row and the extra-bit rate of the token's own context are
 * free, everything else costs far more than any threshold. A cheap skip then
 * drops the block unless the exit is taken. */
TEST_F(RdoqTest, EndOfBlockRateReadsClassRowAndTokenContext) {
    const PlaneQuantizer p    = plane(100);
    const int32_t        huge = 1 << 22;
    for (const RateRecordCase &c : kRecordCases) {
        for (int extra_free : {1, 0}) {
            Rates rates(17);
            for (auto &per_ctx : rates.tables->coeff_rates)
                for (CoeffRates &r : per_ctx) {
                    for (auto &sk : r.txb_skip_rate) sk[0] = 5000, sk[1] = 10;
                    for (int k = 0; k < 22; ++k)
                        r.eob_extra_rate[k][0] = r.eob_extra_rate[k][1] = k == c.token && extra_free ? 0 : huge;
                }
            for (int cl = 0; cl < 7; ++cl)
                for (int pt = 0; pt < 2; ++pt)
                    for (int row = 0; row < 2; ++row)
                        for (int k = 0; k < 11; ++k)
                            rates.tables->eob_class_rate[cl][pt][row][k] =
                                cl == c.eob_class && pt == c.chroma && row == (get_tx_class(c.type) != TX_CLASS_2D)
                                ? 0
                                : huge;
            RdoqControls ctl      = {};
            ctl.early_exit_factor = 255;
            LoneLevel b(c.size, c.type, p, c.eob);
            b.run(rates.context(0, 100, &ctl), c.size, c.type, p, c.chroma);
            /* Tokens 1 and 2 have no extra bit, so their exit never depends on it. */
            const bool exits = extra_free || c.token < 3;
            EXPECT_EQ(b.eob, exits ? c.eob : 0) << "size " << c.size << " eob " << c.eob << " token " << c.token;
        }
    }
}

TEST_F(RdoqTest, TrailingTrimRemovesSmallTrailingLevels) {
    const PlaneQuantizer p    = plane(100);
    const int16_t       *scan = get_scan_order(TX_4X4, DCT_DCT)->scan;
    const int32_t        step = p.dequantizer[1];
    std::vector<int32_t> coeff(16, 0), qc, dq;
    coeff[scan[0]] = 5 * p.dequantizer[0];
    /* Kept from twice the magnitude reaching about 1.55 steps on. */
    coeff[scan[3]] = step * 8 / 10; /* stays */
    coeff[scan[6]] = step * 7 / 10; /* trimmed */
    coeff[scan[9]] = step * 6 / 10; /* trimmed */
    uint16_t eob   = quantize(coeff, TX_4X4, DCT_DCT, p, qc, dq);
    ASSERT_EQ(eob, 10);
    rdoq_trailing_trim_block(coeff.data(), &p, qc.data(), dq.data(), &eob, TX_4X4, DCT_DCT);
    EXPECT_EQ(eob, 4);
    EXPECT_EQ(qc[scan[6]], 0);
    EXPECT_EQ(dq[scan[9]], 0);
    EXPECT_NE(qc[scan[3]], 0);
}

/* The trim keeps a level whose coefficient, scaled by 2^(log scale + 1),
 * reaches the threshold step + ((step x 70 + 64) >> 7) exactly, and drops one
 * a unit below. Steps 88 (DC) and 124 (AC) give thresholds 136 and 192, both
 * multiples of 8, so every log scale 0..2 has an exact boundary coefficient. */
TEST_F(RdoqTest, TrailingTrimKeepsALevelAtTheThreshold) {
    const int16_t        steps[2] = {88, 124};
    const PlaneQuantizer p        = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, steps};
    const struct {
        TxSize  size;
        int     log_scale;
        bool    dc;       /* the boundary level is the DC, else an AC level behind a large DC */
        int32_t coeff;    /* the boundary level's coefficient */
        int     eob_after;
    } cases[] = {
        {TX_4X4, 0, false, 96, 4},   {TX_4X4, 0, false, 95, 1},   {TX_4X4, 0, true, 68, 1},
        {TX_4X4, 0, true, 67, 0},    {TX_32X32, 1, false, 48, 4}, {TX_32X32, 1, false, 47, 1},
        {TX_32X32, 1, true, 34, 1},  {TX_32X32, 1, true, 33, 0},  {TX_64X64, 2, false, 24, 4},
        {TX_64X64, 2, false, 23, 1}, {TX_64X64, 2, true, 17, 1},  {TX_64X64, 2, true, 16, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << (c.dc ? " DC " : " AC ") << c.coeff);
        ASSERT_EQ(av1_get_tx_scale(c.size), c.log_scale);
        const int16_t       *scan = get_scan_order(c.size, DCT_DCT)->scan;
        const int            n    = coded_tx_count(c.size);
        std::vector<int32_t> coeff(n, 0), qc(n, 0), dq(n, 0);
        uint16_t             eob = 1;
        const int            at  = c.dc ? 0 : 3;
        if (!c.dc) {
            coeff[scan[0]] = 5 * steps[0];
            qc[scan[0]]    = 5;
            dq[scan[0]]    = coeff[scan[0]];
            eob            = 4;
        }
        coeff[scan[at]] = -c.coeff; // the magnitude counts
        qc[scan[at]]    = -1;
        dq[scan[at]]    = -(steps[at != 0] >> c.log_scale);
        rdoq_trailing_trim_block(coeff.data(), &p, qc.data(), dq.data(), &eob, c.size, DCT_DCT);
        EXPECT_EQ(eob, c.eob_after);
        EXPECT_EQ(qc[scan[at]], c.eob_after > at ? -1 : 0);
        EXPECT_EQ(dq[scan[at]] == 0, c.eob_after <= at);
    }
}

/* A lone DC level 1 reconstructed exactly (coefficient = step) is dropped
 * once the skip saving outweighs its distortion gain. With every rate 0 but
 * the coded-block cost C = 4096, RD(rate, dist) = ((rate x rdmult + 256) >> 9)
 * + 128 dist gives: drop when (C x rdmult + 256) >> 9 > 128 step^2, and rdmult
 * = (multiplier x lambda + 2) >> 2 at sharpness 0, the multiplier being 17
 * for intra luma, 16 for inter luma and 20 for chroma. Each kind keeps the
 * level at one lambda below its smallest dropping lambda. */
TEST_F(RdoqTest, SmallestLambdaThatDropsALoneDcLevel) {
    const int16_t        steps[2] = {90, 100};
    const PlaneQuantizer p        = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, steps};
    const int64_t        cost     = 4096;
    Rates                rates(19);
    for (auto &per_ctx : rates.tables->coeff_rates)
        for (CoeffRates &r : per_ctx) {
            for (auto &sk : r.txb_skip_rate) sk[0] = (int32_t)cost, sk[1] = 0;
            for (auto &b : r.base_eob_rate) b[0] = b[1] = b[2] = 0;
            for (auto &d : r.dc_sign_rate) d[0] = d[1] = 0;
        }
    for (auto &a : rates.tables->eob_class_rate)
        for (auto &b : a)
            for (auto &c : b)
                for (int k = 0; k < 11; ++k) c[k] = 0;
    const RdoqContext ctx = rates.context();
    /* Smallest rdmult m with (C m + 256) >> 9 >= 128 step^2 + 1. */
    const int64_t target = 512 * (128 * (int64_t)steps[0] * steps[0] + 1) - 256;
    const int64_t m      = (target + cost - 1) / cost;
    const struct {
        uint8_t inter, chroma;
        int64_t multiplier;
    } kinds[] = {{0, 0, 17}, {1, 0, 16}, {0, 1, 20}, {1, 1, 20}};
    int64_t smallest[4];
    for (int k = 0; k < 4; ++k) {
        const auto &kind = kinds[k];
        smallest[k]      = (4 * m - 2 + kind.multiplier - 1) / kind.multiplier;
        for (int64_t lambda : {smallest[k] - 1, smallest[k]}) {
            SCOPED_TRACE(testing::Message() << "inter " << (int)kind.inter << " chroma " << (int)kind.chroma
                                            << " lambda " << lambda);
            std::vector<int32_t> coeff(16, 0), qc(16, 0), dq(16, 0);
            coeff[0] = dq[0] = steps[0];
            qc[0]            = 1;
            uint16_t             eob = 1;
            const QuantizerSetup qs  = {0, TX_4X4, nullptr, nullptr};
            rdoq_optimize_txb(&ctx, 0, 0, coeff.data(), &p, qc.data(), dq.data(), &eob, &qs, TX_4X4, DCT_DCT,
                              kind.inter, 0, 0, 30, (uint32_t)lambda, kind.chroma);
            const bool dropped = lambda == smallest[k];
            EXPECT_EQ(eob, dropped ? 0 : 1);
            EXPECT_EQ(qc[0], dropped ? 0 : 1);
        }
    }
    /* The four kinds' boundaries differ where their multipliers do. */
    EXPECT_LT(smallest[0], smallest[1]);
    EXPECT_GT(smallest[0], smallest[2]);
    EXPECT_EQ(smallest[2], smallest[3]);
}

/* The context a picture and its mode-decision state give the pass. */
struct RdoqEntry {
    md_test::MdPicture pic;
    RdoqEntry(const Rates &rates, const RdoqControls &ctl, int8_t sharpness, uint8_t square, uint8_t sb_qindex) {
        pic.ctx.rate_tables                  = rates.tables.get();
        pic.ctx.rdoq_ctrls                   = ctl;
        pic.scs->static_config.sharpness     = sharpness;
        pic.geom.square_size                 = square;
        pic.sb.qindex                        = sb_qindex;
    }
};

TEST_F(RdoqTest, EntryMatchesCoreWithTheSameContext) {
    std::mt19937 rng(77);
    const Rates  rates(9);
    for (int iter = 0; iter < 300; ++iter) {
        const TxSize   s    = (TxSize)(rng() % TX_SIZES_ALL);
        const int      side = Tx_Width[s] > Tx_Height[s] ? Tx_Width[s] : Tx_Height[s];
        const TxfmType t    = side > 16 ? DCT_DCT : (TxfmType)(rng() % TX_TYPES);
        const int      n = coded_tx_count(s), ls = av1_get_tx_scale(s);
        const PlaneQuantizer p = plane(20 + rng() % 200);
        RdoqControls         ctl = {};
        ctl.luma_intra_trim      = iter % 4 == 0;
        ctl.early_exit_factor    = iter % 7 == 0 ? 3 : 0;
        const int8_t  sharp      = (int8_t)((int)(rng() % 15) - 7);
        const uint8_t square = (uint8_t)(4 << (rng() % 6)), sbq = (uint8_t)(rng() % 256);
        const RdoqEntry   entry(rates, ctl, sharp, square, sbq);
        const RdoqContext core = {rates.tables.get(), &ctl, sharp, square, sbq};
        std::vector<int32_t> coeff(n), qc, dq;
        for (int i = 0; i < n; ++i) coeff[i] = rng() % 3 == 0 ? (int32_t)(rng() % 3001) - 1500 : 0;
        uint16_t                   eob_a = quantize(coeff, s, t, p, qc, dq), eob_b = eob_a;
        std::vector<int32_t>       qc_b = qc, dq_b = dq;
        const QuantizerSetup       qs = {ls, (uint8_t)s, nullptr, nullptr};
        const uint16_t             skip_ctx = rng() % 13, dc_ctx = rng() % 3;
        const uint8_t              inter = iter & 1, vq = (iter >> 1) & 1, dq_present = (iter >> 2) & 1;
        const uint32_t             lambda = 1u << (rng() % 24);
        rdoq_optimize_txb(entry.pic.pcs.get(), &entry.pic.ctx, skip_ctx, dc_ctx, coeff.data(), &p, qc.data(),
                          dq.data(), &eob_a, &qs, s, t, inter, vq, dq_present, 30, lambda, 0);
        rdoq_optimize_txb(&core, skip_ctx, dc_ctx, coeff.data(), &p, qc_b.data(), dq_b.data(), &eob_b, &qs, s, t,
                          inter, vq, dq_present, 30, lambda, 0);
        ASSERT_EQ(eob_a, eob_b) << "iteration " << iter;
        ASSERT_EQ(qc, qc_b) << "iteration " << iter;
        ASSERT_EQ(dq, dq_b) << "iteration " << iter;
    }
}

TEST_F(RdoqTest, EntryDropsLoneTrailingOneUnderLargeLambda) {
    const Rates          rates(5);
    const RdoqEntry      entry(rates, RdoqControls{}, 0, 16, 100);
    const PlaneQuantizer p    = plane(100);
    const int16_t       *scan = get_scan_order(TX_8X8, DCT_DCT)->scan;
    std::vector<int32_t> coeff = dc_and_trailing_one(p, 30), qc, dq;
    uint16_t             eob   = quantize(coeff, TX_8X8, DCT_DCT, p, qc, dq);
    ASSERT_EQ(eob, 41);
    const QuantizerSetup qs = {0, (uint8_t)TX_8X8, nullptr, nullptr};
    rdoq_optimize_txb(entry.pic.pcs.get(), &entry.pic.ctx, 3, 1, coeff.data(), &p, qc.data(), dq.data(), &eob, &qs,
                      TX_8X8, DCT_DCT, 1, 0, 0, 30, 1u << 28, 0);
    EXPECT_LT(eob, 41);
    EXPECT_EQ(qc[scan[40]], 0);
    EXPECT_EQ(dq[scan[40]], 0);
}

} // namespace
