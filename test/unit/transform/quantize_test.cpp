/*
 * Quantizer steps and tables, the b and fp quantizers (8-bit, high bit depth,
 * weighted), the facades, the block error and the quantizer matrices. The
 * dequantized values are checked against the AV1 dequantization formula.
 */
#include <string.h>

#include <memory>
#include <random>
#include <vector>

#include "common/av1_tables.h"
#include "gtest/gtest.h"
#include "transform/quantize.h"
#include "support/test_txfm_reference.h"
#include "support/txfm_test_helpers.h"

namespace {

class QuantizeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setup_dispatch_c_only();
        tables_.reset(new QuantizerTables);
        build_quantizer_tables(0, 0, 8, 0, 0, 0, 0, 0, &tables_->quants, &tables_->deq);
    }
    PlaneQuantizer luma(const QuantizerTables &t, int q) const { return txfm_test::luma_plane_quantizer(t, q); }
    std::unique_ptr<QuantizerTables> tables_;
};

TEST_F(QuantizeTest, StepLookups) {
    EXPECT_EQ(ryx_av1_dc_quant(300, 0, 8), 1336);
    EXPECT_EQ(ryx_av1_dc_quant(255, 0, 8), 1336);
    EXPECT_EQ(ryx_av1_dc_quant(3, -10, 8), 4);
    EXPECT_EQ(ryx_av1_ac_quant(1, 0, 8), 8);
    EXPECT_EQ(ryx_av1_ac_quant(255, 0, 8), 1828);
    EXPECT_EQ(ryx_av1_dc_quant(255, 0, 12), 21387);
    EXPECT_EQ(ryx_av1_ac_quant(255, 0, 12), 29247);
    EXPECT_EQ(ryx_av1_dc_quant(10, 0, 9), -1);
    EXPECT_EQ(ryx_av1_ac_quant(10, 0, 11), -1);
    EXPECT_EQ(quant_zbin_factor(0, 8), 64);
    EXPECT_EQ(quant_zbin_factor(1, 8), 84);
    EXPECT_EQ(quant_zbin_factor(255, 8), 80);
    EXPECT_EQ(quant_zbin_factor(10, 9), -1);
    int16_t q, s;
    invert_quantizer(&q, &s, 4);
    EXPECT_EQ(q, 1);
    EXPECT_EQ(s, 16384);
}

TEST_F(QuantizeTest, TablesAtQindexZero) {
    const Quants &t = tables_->quants;
    for (int e = 0; e < 8; ++e) {
        EXPECT_EQ(t.y_zbin[0][e], 2);
        EXPECT_EQ(t.y_round[0][e], 2);
        EXPECT_EQ(t.v_round_fp[0][e], 2);
        EXPECT_EQ(t.u_quant_fp[0][e], 16384);
        EXPECT_EQ(t.y_quant[0][e], 1);
        EXPECT_EQ(t.v_quant_shift[0][e], 16384);
        EXPECT_EQ(tables_->deq.u_dequant[0][e], 4);
    }
    /* Rows: DC in entry 0, the AC value repeated in 1..7. */
    EXPECT_EQ(tables_->deq.y_dequant[100][0], ryx_av1_dc_quant(100, 0, 8));
    for (int e = 1; e < 8; ++e) EXPECT_EQ(tables_->deq.y_dequant[100][e], ryx_av1_ac_quant(100, 0, 8));
}

TEST_F(QuantizeTest, SharpnessAdjustsFactorsBelowBase) {
    std::unique_ptr<QuantizerTables> sharp(new QuantizerTables);
    build_quantizer_tables(120, 2, 8, 0, 0, 0, 0, 0, &sharp->quants, &sharp->deq);
    std::unique_ptr<QuantizerTables> plain(new QuantizerTables);
    build_quantizer_tables(120, 0, 8, 0, 0, 0, 0, 0, &plain->quants, &plain->deq);
    for (int q = 1; q < 256; ++q) {
        const int d = ryx_av1_ac_quant(q, 0, 8), z = quant_zbin_factor(q, 8);
        EXPECT_EQ(plain->quants.y_zbin[q][1], (z * d + 64) >> 7);
        EXPECT_EQ(plain->quants.y_round[q][1], (48 * d) >> 7);
        if (q < 120) {
            const int g = 120 - q > 4 ? 120 - q : 4;
            const int zz = z - g < 1 ? 1 : z - g, rr = 48 + g > 256 ? 256 : 48 + g;
            EXPECT_EQ(sharp->quants.y_zbin[q][1], (zz * d + 64) >> 7) << q;
            EXPECT_EQ(sharp->quants.y_round[q][1], (rr * d) >> 7) << q;
        } else {
            EXPECT_EQ(sharp->quants.y_zbin[q][1], plain->quants.y_zbin[q][1]) << q;
        }
    }
}

/* One quantizer of the families, called uniformly. */
enum Family { B8, BHBD, FP8, FPHBD };

void run_quantizer(Family f, const int32_t *coeff, int n, const PlaneQuantizer &p, int32_t *qc, int32_t *dq,
                   uint16_t *eob, const int16_t *scan, const uint8_t *qm, const uint8_t *iqm, int log_scale) {
    const ScanOrder      sc = {scan, scan};
    const QuantizerSetup qs = {log_scale, 0, qm, iqm};
    switch (f) {
    case B8: quantize_b_facade(coeff, n, &p, qc, dq, eob, &sc, &qs); break;
    case BHBD: highbd_quantize_b_facade(coeff, n, &p, qc, dq, eob, &sc, &qs); break;
    case FP8: quantize_fp_facade(coeff, n, &p, qc, dq, eob, &sc, &qs); break;
    case FPHBD: highbd_quantize_fp_facade(coeff, n, &p, qc, dq, eob, &sc, &qs); break;
    }
}

TEST_F(QuantizeTest, SmallCoefficientsAtQindexZero) {
    const PlaneQuantizer p    = luma(*tables_, 0);
    const int16_t        scan[4] = {0, 1, 2, 3};
    for (Family f : {B8, BHBD, FP8, FPHBD}) {
        const int32_t coeff[4] = {3, 1, -3, 0};
        int32_t       qc[4], dq[4];
        uint16_t      eob = 99;
        run_quantizer(f, coeff, 4, p, qc, dq, &eob, scan, nullptr, nullptr, 0);
        EXPECT_EQ(std::vector<int32_t>(qc, qc + 4), (std::vector<int32_t>{1, 0, -1, 0})) << f;
        EXPECT_EQ(std::vector<int32_t>(dq, dq + 4), (std::vector<int32_t>{4, 0, -4, 0})) << f;
        EXPECT_EQ(eob, 3) << f;
        const int32_t zeros[4] = {0, 0, 0, 0};
        run_quantizer(f, zeros, 4, p, qc, dq, &eob, scan, nullptr, nullptr, 0);
        EXPECT_EQ(eob, 0) << f;
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(qc[i] == 0 && dq[i] == 0) << f;
    }
}

/* Thresholds: b quantizes from the zero bin on, fp from half a step on. */
TEST_F(QuantizeTest, ZeroBinAndHalfStepThresholds) {
    const int            q = 120;
    const PlaneQuantizer p = luma(*tables_, q);
    const int16_t        scan[2] = {0, 1};
    const int32_t        zb = p.zero_bin[1];
    for (int log_scale : {0, 1, 2}) {
        const int32_t zbs = (zb + ((1 << log_scale) >> 1)) >> log_scale;
        int32_t       qc[2], dq[2];
        uint16_t      eob;
        int32_t       at[2] = {0, zbs}, below[2] = {0, zbs - 1};
        run_quantizer(B8, at, 2, p, qc, dq, &eob, scan, nullptr, nullptr, log_scale);
        EXPECT_EQ(eob, 2) << log_scale;
        run_quantizer(B8, below, 2, p, qc, dq, &eob, scan, nullptr, nullptr, log_scale);
        EXPECT_EQ(eob, 0) << log_scale;
        /* fp: a * 2^(s+1) against the step (at qindex 0, where the level there is not 0). */
        const PlaneQuantizer p0   = luma(*tables_, 0);
        const int32_t        step = p0.dequantizer[1];
        const int32_t        half = (step + (2 << log_scale) - 1) >> (log_scale + 1);
        int32_t              fat[2] = {0, half}, fbelow[2] = {0, half - 1};
        run_quantizer(FP8, fat, 2, p0, qc, dq, &eob, scan, nullptr, nullptr, log_scale);
        EXPECT_EQ(eob, 2) << log_scale;
        run_quantizer(FP8, fbelow, 2, p0, qc, dq, &eob, scan, nullptr, nullptr, log_scale);
        EXPECT_EQ(eob, 0) << log_scale;
    }
}

/* 8-bit kernels clamp magnitude plus rounding to 32767, high-bit-depth ones do not. */
TEST_F(QuantizeTest, EightBitClampsLargeCoefficients) {
    const PlaneQuantizer p       = luma(*tables_, 60);
    const int16_t        scan[1] = {0};
    const int32_t        coeff[1] = {100000};
    int32_t              q8, qh, d;
    uint16_t             eob;
    run_quantizer(B8, coeff, 1, p, &q8, &d, &eob, scan, nullptr, nullptr, 0);
    run_quantizer(BHBD, coeff, 1, p, &qh, &d, &eob, scan, nullptr, nullptr, 0);
    EXPECT_LT(q8, qh);
    run_quantizer(FP8, coeff, 1, p, &q8, &d, &eob, scan, nullptr, nullptr, 0);
    run_quantizer(FPHBD, coeff, 1, p, &qh, &d, &eob, scan, nullptr, nullptr, 0);
    EXPECT_LT(q8, qh);
}

/* Dequantized values follow the AV1 dequantization: level times the
 * (weighted) step, divided by dqDenom with truncation, for every family,
 * random sizes, qindexes, bit depths and matrix levels; negatives mirror. */
TEST_F(QuantizeTest, DequantizationFollowsAv1Formula) {
    std::mt19937 rng(41);
    QmMatrixSet  qmw, iqmw;
    init_quantizer_matrices(qmw, iqmw);
    for (int bd : {8, 10}) {
        std::unique_ptr<QuantizerTables> t(new QuantizerTables);
        build_quantizer_tables(0, 0, bd, 0, 0, 0, 0, 0, &t->quants, &t->deq);
        for (int iter = 0; iter < 300; ++iter) {
            const TxSize     s      = (TxSize)(rng() % TX_SIZES_ALL);
            const int        n      = coded_tx_count(s), q = rng() % 256, level = rng() % 16;
            const int        ls     = av1_get_tx_scale(s);
            const ScanOrder *sc     = get_scan_order(s, DCT_DCT);
            const uint8_t   *qm     = qmw[level][0][s];
            const uint8_t   *iqm    = iqmw[level][0][s];
            const Family     f      = (Family)(iter % 4);
            PlaneQuantizer   p      = luma(*t, q);
            std::vector<int32_t> coeff(n), qc(n), dq(n);
            const int        range  = 4 << (bd + (iter & 1 ? 4 : 2));
            for (auto &c : coeff) c = (int32_t)(rng() % (2 * range + 1)) - range;
            uint16_t eob;
            run_quantizer(f, coeff.data(), n, p, qc.data(), dq.data(), &eob, sc->scan, qm, iqm, ls);
            int last = -1;
            for (int i = 0; i < n; ++i) {
                const int     rc   = sc->scan[i];
                const int64_t step = p.dequantizer[rc != 0];
                const int64_t q2   = iqm ? (step * iqm[rc] + 16) >> 5 : step;
                const int64_t dqv  = (int64_t)qc[rc] * q2;
                const int64_t sign = dqv < 0 ? -1 : 1;
                ASSERT_EQ(dq[rc], sign * ((dqv < 0 ? -dqv : dqv) & 0xFFFFFF) / (1 << ls))
                    << "family " << f << " size " << s << " q " << q << " i " << i;
                ASSERT_TRUE(qc[rc] == 0 || (qc[rc] < 0) == (coeff[rc] < 0));
                if (qc[rc])
                    last = i;
            }
            ASSERT_EQ(eob, last + 1);
        }
    }
}

TEST_F(QuantizeTest, StridedEqualsPlainOnEmbeddedBlock) {
    std::mt19937         rng(43);
    const PlaneQuantizer p  = luma(*tables_, 80);
    const TxSize         s  = TX_16X8;
    const ScanOrder     *sc = get_scan_order(s, DCT_DCT);
    const int            w = 16, h = 8, stride = 40;
    std::vector<int32_t> block(w * h), big(h * stride, 0), qa(w * h), da(w * h), qb(h * stride, 7), db(h * stride, 7);
    for (int i = 0; i < w * h; ++i) big[(i / w) * stride + i % w] = block[i] = (int32_t)(rng() % 2001) - 1000;
    uint16_t ea, eb;
    ryx_aom_quantize_b_c(block.data(), w * h, p.zero_bin, p.rounding, p.quantizer, p.quantizer_shift, qa.data(),
                         da.data(), p.dequantizer, &ea, sc->scan, sc->iscan, nullptr, nullptr, 0);
    quantize_b_strided(big.data(), stride, w, h, w * h, p.zero_bin, p.rounding, p.quantizer, p.quantizer_shift,
                       qb.data(), db.data(), p.dequantizer, &eb, sc->scan, sc->iscan, nullptr, nullptr, 0);
    EXPECT_EQ(ea, eb);
    for (int i = 0; i < w * h; ++i) {
        ASSERT_EQ(qa[i], qb[(i / w) * stride + i % w]);
        ASSERT_EQ(da[i], db[(i / w) * stride + i % w]);
    }
    EXPECT_EQ(qb[w], 7); /* outside the block's rows */
}

TEST_F(QuantizeTest, BlockErrorUsesWideProducts) {
    const int32_t c[3] = {1 << 20, -(1 << 21), 12345};
    const int32_t d[3] = {-(1 << 20), 1 << 21, 12345};
    int64_t       ssz  = 0;
    const int64_t err  = ryx_av1_block_error(c, d, 3, &ssz);
    EXPECT_EQ(err, ((int64_t)1 << 42) + ((int64_t)1 << 44));
    EXPECT_EQ(ssz, ((int64_t)1 << 40) + ((int64_t)1 << 42) + (int64_t)12345 * 12345);
    EXPECT_EQ(ryx_av1_block_error(c, c, 3, &ssz), 0);
}

TEST_F(QuantizeTest, QuantizerMatrices) {
    QmMatrixSet qmw, iqmw;
    init_quantizer_matrices(qmw, iqmw);
    for (int plane = 0; plane < 3; ++plane)
        for (int s = 0; s < TX_SIZES_ALL; ++s) {
            EXPECT_EQ(qmw[15][plane][s], nullptr);
            EXPECT_EQ(iqmw[15][plane][s], nullptr);
            for (int l = 0; l < 15; ++l) {
                const TxSize m = tx_size_for_matrix((TxSize)s);
                ASSERT_EQ(iqmw[l][plane][s], &Quantizer_Matrix[l][plane > 0][Qm_Offset[m]]);
                ASSERT_EQ(qmw[l][plane][s], qmw[l][plane][m]);
                for (int i = 0; i < coded_tx_count(m); ++i) {
                    const double w = iqmw[l][plane][s][i];
                    ASSERT_EQ(qmw[l][plane][s][i], (int)(1024.0 / w + 0.5));
                }
            }
        }
}

TEST_F(QuantizeTest, ScanOrdersArePermutations) {
    for (int s = 0; s < TX_SIZES_ALL; ++s)
        for (int t = 0; t < TX_TYPES; ++t) {
            const int side = Tx_Width[s] > Tx_Height[s] ? Tx_Width[s] : Tx_Height[s];
            if (side > 16 && t != DCT_DCT && t != IDTX)
                continue;
            const ScanOrder *sc = get_scan_order((TxSize)s, (TxfmType)t);
            const int        n  = coded_tx_count((TxSize)s);
            std::vector<int> seen(n, 0);
            for (int i = 0; i < n; ++i) {
                ASSERT_LT(sc->scan[i], n);
                ++seen[sc->scan[i]];
                ASSERT_EQ(sc->iscan[sc->scan[i]], i);
            }
            EXPECT_EQ(seen, std::vector<int>(n, 1)) << s << " " << t;
        }
    EXPECT_EQ(get_scan_order(TX_8X8, V_DCT)->scan, Mrow_Scan_8x8);
    EXPECT_EQ(get_scan_order(TX_16X4, H_ADST)->scan, Mcol_Scan_16x4);
    EXPECT_EQ(get_scan_order(TX_16X64, DCT_DCT)->scan, Default_Scan_16x32);
}

} // namespace
