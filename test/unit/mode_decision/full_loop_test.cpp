/*
 * The transform loop of mode decision: which qindex, quantizer tables,
 * matrices and quantizer family the driver picks, the cumulative level, the
 * reconstruction of a transform block against the decoder's reconstruction
 * process, and the chroma loop's distortions, crops and coefficient masks.
 */
#include <string.h>

#include <memory>
#include <random>
#include <vector>

#include "support/av1_inverse_txfm_reference.h"
#include "common/block_geometry.h"
#include "picture/encode_context.h"
#include "mode_decision/full_loop.h"
#include "gtest/gtest.h"
#include "prediction/inter_prediction.h"
#include "prediction/intra_prediction.h"
#include "mode_decision/md_ssim.h"
#include "support/md_test_helpers.h"
#include "transform/quantize.h"
#include "support/test_txfm_reference.h"

namespace {

/* A picture with both quantizer table sets, its matrices and a context ready
 * for the driver. */
struct LoopWorld : md_test::MdPicture {
    std::unique_ptr<EncodeContext>           ec{new EncodeContext()};
    std::unique_ptr<MdRateEstimationContext> rates{new MdRateEstimationContext()};

    // The picture, its sequence set and the mode decision context get raw pointers into this
    // object, so it has to outlive each call made with them. The RDOQ limits start at 255, which
    // for a percentage of coefficients cannot be reached; a test that wants a cutoff lowers its
    // own limit.
    LoopWorld() {
        setup_dispatch_c_only();
        scs->encode_context    = ec.get();
        scs->encoder_bit_depth = 8;
        // Both depths are built with the same arguments apart from the depth, so a test can tell
        // from the step size alone which set the driver read.
        build_quantizer_tables(0, 0, 8, 0, 0, 0, 0, 0, &ec->quants_8bit, &ec->deq_8bit);
        build_quantizer_tables(0, 0, 10, 0, 0, 0, 0, 0, &ec->quants_hbd, &ec->deq_hbd);
        init_quantizer_matrices(pcs->gqmatrix, pcs->giqmatrix);
        ctx.rate_tables                  = rates.get();
        ctx.encoder_bit_depth            = 8;
        ctx.rdoq_ctrls.satd_factor       = 255;
        ctx.rdoq_ctrls.eob_percent_limit = 255;
        ctx.rdoq_ctrls.fast_eob_percent  = 255;
        geom.square_size                 = 16;
        sb.qindex                        = 100;
    }

    // Runs the driver on a copy of nothing but the given coefficients and returns its cumulative
    // level. The outputs are filled with 0x5555 first, so a position the driver leaves unwritten
    // shows up as a wrong value and not as a plausible zero.
    uint8_t quantize(const std::vector<int32_t> &coeff, std::vector<int32_t> &q, std::vector<int32_t> &dq,
                     uint16_t &eob, uint32_t qindex, int32_t seg, TxSize size, ComponentType c, TxfmType type,
                     uint32_t bd = 8, uint8_t encode_pass = 0) {
        q.assign(coeff.size(), 0x5555);
        dq.assign(coeff.size(), 0x5555);
        return ryx_aom_quantize_inv_quantize(pcs.get(), &ctx, coeff.data(), q.data(), dq.data(), qindex, seg, size,
                                             &eob, c, bd, type, 0, 0, DC_PRED, 1000, encode_pass);
    }
};

// A block whose only coefficient is the DC, sized by the coded coefficient count. With one level
// to look at, the step and the rounding that were applied can be read straight from the result.
std::vector<int32_t> dc_block(TxSize size, int32_t dc) {
    std::vector<int32_t> c((size_t)coded_tx_count(size), 0);
    c[0] = dc;
    return c;
}

/* ---- cumulative level ---- */

TEST(CulLevel, SumsLevelsInScanOrderAndTagsTheDcSign) {
    // The low six bits hold the sum of absolute levels, capped at 63; 64 marks a negative DC and
    // 128 a positive one. Levels -2, 40 and 40 sum to 82, which caps to 63, and the negative DC
    // makes it 127. With a zero DC, -5 and 4 give a plain 9.
    struct Case {
        std::vector<std::pair<int, int32_t>> levels; /* scan index, level */
        uint16_t                             eob;
        uint8_t                              expected;
    };
    const Case cases[] = {
        {{}, 0, 0},                       /* all zero */
        {{{0, -70}}, 1, 127},             /* capped at 63, negative DC */
        {{{0, 1}, {3, 2}}, 4, 131},       /* 3, positive DC */
        {{{0, 0}, {1, -5}, {2, 4}}, 3, 9}, /* no DC: no sign bits */
        {{{0, -2}, {5, 40}, {9, 40}}, 10, 63 | 64},
        {{{0, 3}, {6, 9}}, 6, 3 + 128},   /* a level at or past eob is not summed */
    };
    const ScanOrder *sc = get_scan_order(TX_4X4, DCT_DCT);
    setup_dispatch_c_only();
    for (const Case &c : cases) {
        int32_t qcoeff[16] = {0};
        // The cases name scan indices, while the coefficient array is in block order, so each
        // level goes through the scan table. That is what lets the eob of a case cut off levels by
        // scan order.
        for (auto &l : c.levels) qcoeff[sc->scan[l.first]] = l.second;
        uint16_t eob = c.eob;
        EXPECT_EQ(ryx_av1_compute_cul_level_c(sc->scan, qcoeff, &eob), c.expected);
        EXPECT_EQ(ryx_av1_compute_cul_level(sc->scan, qcoeff, &eob), c.expected);
    }
}

/* ---- quantize/dequantize driver ---- */

TEST(QuantizeInvQuantize, QindexFollowsDeltaQSegmentAndChromaDcDelta) {
    // The index is built in steps: the argument, or the picture's base when delta_q_present is 0,
    // then the segment offset with a clamp to 0..255, then for chroma the plane's DC delta with
    // another clamp. For the Cr case with base 250, 250 + 3 = 253, and 253 + 20 = 273 clamps to
    // 255. The luma cases carry deltas of 9 that must have no effect.
    struct Case {
        ComponentType c;
        uint8_t       delta_q_present;
        uint32_t      arg;
        uint8_t       base;
        int32_t       seg;
        int8_t        u_dc, v_dc;
        int32_t       expected;
    };
    const Case cases[] = {
        {COMPONENT_LUMA, 0, 40, 120, 0, 9, 9, 120},       /* base replaces the argument */
        {COMPONENT_LUMA, 1, 40, 120, 0, 9, 9, 40},
        {COMPONENT_LUMA, 1, 40, 120, 300, 0, 0, 255},     /* segment offset clamps high */
        {COMPONENT_LUMA, 0, 40, 120, -200, 0, 0, 0},      /* and low */
        {COMPONENT_CHROMA_CB, 1, 40, 120, 0, 15, -30, 55},
        {COMPONENT_CHROMA_CR, 1, 40, 120, 0, 15, -30, 10},
        {COMPONENT_CHROMA_CR, 0, 40, 250, 3, 0, 20, 255}, /* segment, then delta, each clamped */
        {COMPONENT_CHROMA_CB, 0, 40, 10, -5, -20, 0, 0},
        {COMPONENT_CHROMA_CB, 0, 40, 100, 20, -7, 0, 113},
    };
    for (const Case &k : cases) {
        LoopWorld w;
        w.ppcs->delta_q_present = k.delta_q_present;
        w.ppcs->base_qindex     = k.base;
        w.ppcs->delta_q_u_dc    = k.u_dc;
        w.ppcs->delta_q_v_dc    = k.v_dc;
        std::vector<int32_t> q, dq;
        uint16_t             eob = 0;
        // The DC is large enough to leave a non-zero level even at qindex 255; a zero level would
        // make the check below hold for any step.
        w.quantize(dc_block(TX_4X4, 20000), q, dq, eob, k.arg, k.seg, TX_4X4, k.c, DCT_DCT);
        ASSERT_EQ(eob, 1);
        ASSERT_NE(q[0], 0);
        // In a 4x4 block without a matrix the dequantized value is exactly level times step, so it
        // reveals the qindex that was really used.
        EXPECT_EQ(dq[0], q[0] * ryx_av1_dc_quant(k.expected, 0, 8)) << "expected qindex " << k.expected;
    }
}

TEST(QuantizeInvQuantize, BitDepthChoosesTheTableSet) {
    LoopWorld w;
    w.ppcs->delta_q_present = 1;
    std::vector<int32_t> q, dq;
    uint16_t             eob = 0;
    // The qindex stays at 77 while the depth changes, so a driver reading the wrong table set
    // would dequantize with the other depth's step.
    for (uint32_t bd : {8u, 10u}) {
        w.quantize(dc_block(TX_8X8, 60000), q, dq, eob, 77, 0, TX_8X8, COMPONENT_LUMA, DCT_DCT, bd);
        ASSERT_NE(q[0], 0);
        EXPECT_EQ(dq[0], q[0] * ryx_av1_dc_quant(77, 0, (int32_t)bd)) << bd;
    }
}

/* The dequantized value of every non-zero level tells which weight the
 * driver applied: (step x weight + 16) >> 5, weight 32 without a matrix. */
TEST(QuantizeInvQuantize, MatricesByPlaneLevelAndOnlyForTwoDimensionalTypes) {
    struct Case {
        ComponentType c;
        TxfmType      type;
        uint8_t       using_qmatrix;
        int32_t       expected_level; /* 15: none */
    };
    const Case cases[] = {
        {COMPONENT_LUMA, DCT_DCT, 1, 3},      {COMPONENT_CHROMA_CB, ADST_ADST, 1, 6},
        {COMPONENT_CHROMA_CR, DCT_DCT, 1, 9}, {COMPONENT_LUMA, IDTX, 1, 15},
        {COMPONENT_LUMA, V_DCT, 1, 15},       {COMPONENT_CHROMA_CB, H_FLIPADST, 1, 15},
        {COMPONENT_LUMA, DCT_DCT, 0, 15},
    };
    std::mt19937 rng(7);
    for (const Case &k : cases) {
        LoopWorld w;
        w.ppcs->delta_q_present = 1;
        w.ppcs->using_qmatrix   = k.using_qmatrix;
        // Three different levels, so that taking the level of the wrong plane selects another
        // matrix and changes the dequantized values.
        w.pcs->qm_level[0]      = 3;
        w.pcs->qm_level[1]      = 6;
        w.pcs->qm_level[2]      = 9;
        std::vector<int32_t> coeff(64), q, dq;
        for (auto &v : coeff) v = (int32_t)(rng() % 4001) - 2000;
        uint16_t eob = 0;
        w.quantize(coeff, q, dq, eob, 60, 0, TX_8X8, k.c, k.type);
        // Cb and Cr share matrix class 1 and differ here only through their levels.
        const int32_t  cls = k.c == COMPONENT_LUMA ? 0 : 1;
        const uint8_t *iqm = k.expected_level < 15 ? w.pcs->giqmatrix[k.expected_level][cls][TX_8X8] : nullptr;
        int            checked = 0;
        for (int p = 0; p < 64; ++p) {
            // A zero level dequantizes to zero under any weight and proves nothing, hence the
            // count of useful positions and its lower bound after the loop.
            if (!q[p])
                continue;
            const int32_t step = p ? ryx_av1_ac_quant(60, 0, 8) : ryx_av1_dc_quant(60, 0, 8);
            // Weight 32 is the neutral one: (step x 32 + 16) >> 5 gives back the step itself, so
            // one formula covers the cases with and without a matrix.
            const int32_t wt   = iqm ? iqm[p] : 32;
            EXPECT_EQ(dq[p], q[p] * ((step * wt + 16) >> 5)) << "position " << p;
            ++checked;
        }
        EXPECT_GT(checked, 8);
    }
}

/* A lone DC of 0.6 steps above a whole number of steps: the fp quantizer
 * (half-step rounding), taken only when RDOQ runs, rounds it up; the b
 * quantizer (3/8 rounding) does not. */
TEST(QuantizeInvQuantize, RdoqRunsOnlyWhereAllowed) {
    struct Case {
        uint8_t       lossless, md_stage_rdoq, encode_pass, allowed, dct_only, luma_only;
        TxfmType      type;
        ComponentType c;
        bool          rdoq;
    };
    const Case cases[] = {
        {0, 1, 0, 1, 0, 0, DCT_DCT, COMPONENT_LUMA, true},
        {1, 1, 0, 1, 0, 0, DCT_DCT, COMPONENT_LUMA, false},  /* lossless segment */
        {1, 1, 1, 1, 0, 0, DCT_DCT, COMPONENT_LUMA, false},  /* in every pass */
        {0, 0, 0, 1, 0, 0, DCT_DCT, COMPONENT_LUMA, false},  /* not asked in this stage */
        {0, 0, 1, 1, 0, 0, DCT_DCT, COMPONENT_LUMA, true},   /* the encode pass asks */
        {0, 1, 0, 0, 0, 0, DCT_DCT, COMPONENT_LUMA, false},  /* not allowed */
        {0, 1, 0, 1, 1, 0, ADST_DCT, COMPONENT_LUMA, false}, /* DCT only */
        {0, 1, 0, 1, 1, 0, DCT_DCT, COMPONENT_LUMA, true},
        {0, 1, 1, 1, 1, 0, ADST_DCT, COMPONENT_LUMA, true},  /* no effect in the encode pass */
        {0, 1, 0, 1, 0, 1, DCT_DCT, COMPONENT_CHROMA_CB, false},
        {0, 1, 1, 1, 0, 1, DCT_DCT, COMPONENT_CHROMA_CR, true},
        {0, 1, 0, 1, 0, 0, DCT_DCT, COMPONENT_CHROMA_CR, true},
    };
    for (const Case &k : cases) {
        LoopWorld w;
        w.ppcs->delta_q_present       = 1;
        // Sets the lossless flag on segment 0, the segment that the call below passes in.
        w.set_segment(0, k.lossless, 0);
        w.ctx.md_stage_rdoq           = k.md_stage_rdoq;
        w.ctx.rdoq_allowed            = k.allowed;
        w.ctx.rdoq_ctrls.dct_only     = k.dct_only;
        w.ctx.rdoq_ctrls.luma_only    = k.luma_only;
        // With fp enabled for both plane types, RDOQ starts from the fp quantizer wherever it
        // runs, which makes its use visible in the level for luma and chroma alike.
        w.ctx.rdoq_ctrls.fp_luma      = 1;
        w.ctx.rdoq_ctrls.fp_chroma    = 1;
        const int32_t step            = ryx_av1_dc_quant(100, 0, 8);
        std::vector<int32_t> q, dq;
        uint16_t             eob = 0;
        // The DC is about 5.6 steps. Half-step rounding gives 5.6 + 0.5 = 6.1 and level 6; 3/8
        // rounding gives 5.6 + 0.375 = 5.975 and level 5. The level therefore tells which path was
        // taken.
        w.quantize(dc_block(TX_4X4, 5 * step + step * 6 / 10), q, dq, eob, 100, 0, TX_4X4, k.c, k.type, 8,
                   k.encode_pass);
        EXPECT_EQ(q[0], k.rdoq ? 6 : 5) << "case " << (&k - cases);
    }
}

TEST(QuantizeInvQuantize, SatdAboveTheLimitSkipsRdoq) {
    /* A lone DC c in a 4x4 block: SATD c, halved for log scale 0; limit =
     * 4 x factor x (AC step >> 3). */
    const int32_t ac    = ryx_av1_ac_quant(100, 0, 8);
    const int32_t step  = ryx_av1_dc_quant(100, 0, 8);
    const int32_t c     = 5 * step + step * 6 / 10;
    const int32_t limit = c / 2; /* the factor that puts the limit at the SATD */
    for (int delta : {-1, 0}) {
        // Rounded up, the division gives the smallest factor whose limit reaches the SATD; delta
        // -1 drops just below it. If the SATD were 274 and ac >> 3 were 12, each unit would add
        // 48: (274 + 47) / 48 = 6 gives a limit of 288, and factor 5 gives 240, which the SATD
        // exceeds.
        const int32_t factor = (limit + 4 * (ac >> 3) - 1) / (4 * (ac >> 3)) + delta;
        // The comparison is strict: a SATD equal to the limit still lets RDOQ run.
        const bool    above  = (int64_t)(c >> 1) > 4LL * factor * (ac >> 3);
        LoopWorld w;
        w.ppcs->delta_q_present       = 1;
        w.ctx.md_stage_rdoq           = 1;
        w.ctx.rdoq_allowed            = 1;
        w.ctx.rdoq_ctrls.fp_luma      = 1;
        w.ctx.rdoq_ctrls.satd_factor  = (uint8_t)factor;
        std::vector<int32_t> q, dq;
        uint16_t             eob = 0;
        w.quantize(dc_block(TX_4X4, c), q, dq, eob, 100, 0, TX_4X4, COMPONENT_LUMA, DCT_DCT);
        EXPECT_EQ(q[0], above ? 5 : 6) << "factor " << factor;
    }
}

/* 14 of 16 coefficients (87 %) reach the 85 % limit: the b quantizer's
 * result stands even though RDOQ would start with fp; 13 (81 %) does not. */
TEST(QuantizeInvQuantize, EobPercentLimitFallsBackToTheBQuantizer) {
    const int32_t dc = ryx_av1_dc_quant(100, 0, 8), ac = ryx_av1_ac_quant(100, 0, 8);
    const ScanOrder *sc = get_scan_order(TX_4X4, DCT_DCT);
    // The two counts straddle the 85 % limit by a single coefficient: 14 / 16 is 87.5 % and 13 /
    // 16 is 81.25 %.
    for (int count : {14, 13}) {
        LoopWorld w;
        w.ppcs->delta_q_present             = 1;
        w.ctx.md_stage_rdoq                 = 1;
        w.ctx.rdoq_allowed                  = 1;
        w.ctx.rdoq_ctrls.fp_luma            = 1;
        w.ctx.rdoq_ctrls.eob_percent_limit  = 85;
        std::vector<int32_t> coeff(16, 0), q, dq;
        for (int i = 0; i < count; ++i) {
            // Scan position 0 maps to coefficient 0, the DC, which has its own step. Each value is
            // about 3.6 of its own steps, so b rounding yields 3 and fp rounding yields 4. Filling
            // the first `count` scan positions makes the eob equal to `count`.
            const int32_t s         = sc->scan[i] ? ac : dc;
            coeff[sc->scan[i]]      = 3 * s + s * 6 / 10;
        }
        uint16_t eob = 0;
        w.quantize(coeff, q, dq, eob, 100, 0, TX_4X4, COMPONENT_LUMA, DCT_DCT);
        if (count == 14) {
            EXPECT_EQ(eob, 14);
            for (int i = 0; i < count; ++i) EXPECT_EQ(q[sc->scan[i]], 3) << i;
        } else {
            /* RDOQ refined fp's levels: none above 4, and the b family's 3 is not what all of them kept. */
            bool any_four = false;
            for (int i = 0; i < count; ++i) {
                // RDOQ may lower a level to save rate, so 4 is an upper bound for each one, and a
                // single surviving 4 is enough to show that fp supplied the levels.
                EXPECT_LE(q[sc->scan[i]], 4);
                any_four = any_four || q[sc->scan[i]] == 4;
            }
            EXPECT_TRUE(any_four);
        }
    }
}

// Level -7 gives magnitude 7 plus 64 for the negative DC. The same block is quantized twice and
// only the context flag changes, so the first 0 comes from the flag and not from an empty block.
TEST(QuantizeInvQuantize, ReturnsTheCumulativeLevelOnlyWhenContextsAreUpdated) {
    LoopWorld w;
    w.ppcs->delta_q_present = 1;
    const int32_t        step = ryx_av1_dc_quant(100, 0, 8);
    std::vector<int32_t> q, dq;
    uint16_t             eob = 0;
    EXPECT_EQ(w.quantize(dc_block(TX_4X4, -7 * step), q, dq, eob, 100, 0, TX_4X4, COMPONENT_LUMA, DCT_DCT), 0);
    w.ctx.update_txb_ctx = 1;
    EXPECT_EQ(w.quantize(dc_block(TX_4X4, -7 * step), q, dq, eob, 100, 0, TX_4X4, COMPONENT_LUMA, DCT_DCT), 7 | 64);
}

// The wrapper takes qindex 33 as it stands, although delta_q_present is 0 and the base is 200, a
// setting in which the driver above would switch to 200. It still applies the luma matrix, and
// drops it for IDTX.
TEST(QuantizeBWrapper, UsesTheLumaRowsOfTheGivenQindex) {
    LoopWorld w;
    w.ppcs->delta_q_present = 0; /* no base-qindex substitution here */
    w.ppcs->base_qindex     = 200;
    w.ppcs->using_qmatrix   = 1;
    w.pcs->qm_level[0]      = 2;
    for (uint32_t bd : {8u, 10u}) {
        std::vector<int32_t> coeff(64, 0), q(64), dq(64);
        coeff[0] = 30000;
        // Position 9 is an AC coefficient, so the DC and AC steps and two separate matrix weights
        // are checked in one call.
        coeff[9] = -21000;
        uint16_t eob = 0;
        ryx_aom_quantize_b_wrapper(w.pcs.get(), coeff.data(), q.data(), dq.data(), 33, TX_8X8, &eob, bd, DCT_DCT);
        const uint8_t *iqm = w.pcs->giqmatrix[2][0][TX_8X8];
        ASSERT_NE(q[0], 0);
        ASSERT_NE(q[9], 0);
        EXPECT_EQ(dq[0], q[0] * ((ryx_av1_dc_quant(33, 0, (int32_t)bd) * iqm[0] + 16) >> 5));
        EXPECT_EQ(dq[9], q[9] * ((ryx_av1_ac_quant(33, 0, (int32_t)bd) * iqm[9] + 16) >> 5));
        ryx_aom_quantize_b_wrapper(w.pcs.get(), coeff.data(), q.data(), dq.data(), 33, TX_8X8, &eob, bd, IDTX);
        EXPECT_EQ(dq[9], q[9] * ryx_av1_ac_quant(33, 0, (int32_t)bd));
    }
}

/* ---- reconstruction ---- */

TEST(InvTransformRecon, EqualsTheDecoderReconstructionAtTheOffsets) {
    struct Case {
        TxSize   size;
        TxfmType type;
        bool     hbd;
        uint8_t  lossless;
        bool     dc_only;
    };
    const Case cases[] = {
        {TX_4X4, DCT_DCT, false, 0, false},    {TX_8X16, ADST_FLIPADST, false, 0, false},
        {TX_32X32, DCT_DCT, true, 0, false},   {TX_16X4, IDTX, true, 0, false},
        {TX_64X32, DCT_DCT, false, 0, true},   {TX_4X4, DCT_DCT, false, 1, false},
        {TX_4X4, ADST_ADST, true, 1, false},   {TX_16X16, V_ADST, false, 0, false},
    };
    std::mt19937 rng(11);
    for (const Case &k : cases) {
        LoopWorld w;
        w.set_segment(0, k.lossless, 0);
        const int     tw = Tx_Width[k.size], th = Tx_Height[k.size], n = coded_tx_count(k.size);
        // Prediction, reconstruction and coefficients start at different offsets (245, 562 and 9),
        // so using one in place of another reads or writes the wrong samples and breaks the
        // comparison.
        const int     stride = 80, pred_off = 3 * stride + 5, recon_off = 7 * stride + 2, coeff_off = 9;
        const int     bd     = k.hbd ? 10 : 8;
        std::vector<int32_t>  coeff((size_t)(n + coeff_off), 0);
        std::vector<uint16_t> pred((size_t)stride * 80), expected;
        for (auto &v : pred) v = (uint16_t)(rng() % (1u << bd));
        // The DC-only case fills one coefficient and passes eob 1, which keeps the eob consistent
        // with the data. Lossless blocks draw from -30..30 and the others from -200..200.
        for (int i = 0; i < (k.dc_only ? 1 : n); ++i)
            coeff[(size_t)coeff_off + i] = (int32_t)(rng() % (k.lossless ? 61 : 401)) - (k.lossless ? 30 : 200);
        // The reference adds the residual in place, so its buffer starts as a copy of the
        // prediction from the prediction's offset onward, with the same stride.
        expected.assign(pred.begin() + pred_off, pred.end());
        av1_ref::reconstruct(coeff.data() + coeff_off, 1, k.size, k.type, bd, k.lossless, expected.data(), stride);
        const uint16_t eob = (uint16_t)(k.dc_only ? 1 : n);
        // The 16-bit buffers are passed as byte pointers, but the offsets and strides are the same
        // numbers as in the 8-bit branch: they count samples, not bytes.
        if (k.hbd) {
            std::vector<uint16_t> recon(pred.size(), 0);
            ryx_aom_inv_transform_recon(w.pcs.get(), &w.ctx, (uint8_t *)pred.data(), pred_off, stride,
                                        (uint8_t *)recon.data(), recon_off, stride, coeff.data(), coeff_off, 1,
                                        k.size, k.type, COMPONENT_LUMA, eob);
            for (int y = 0; y < th; ++y)
                for (int x = 0; x < tw; ++x)
                    ASSERT_EQ(recon[(size_t)recon_off + y * stride + x], expected[(size_t)y * stride + x])
                        << k.size << " " << k.type << " at " << x << "," << y;
        } else {
            // Narrowing loses nothing, since samples for this branch were drawn below 256.
            std::vector<uint8_t> pred8(pred.begin(), pred.end()), recon(pred.size(), 0);
            ryx_aom_inv_transform_recon(w.pcs.get(), &w.ctx, pred8.data(), pred_off, stride, recon.data(), recon_off,
                                        stride, coeff.data(), coeff_off, 0, k.size, k.type, COMPONENT_LUMA, eob);
            for (int y = 0; y < th; ++y)
                for (int x = 0; x < tw; ++x)
                    ASSERT_EQ(recon[(size_t)recon_off + y * stride + x], expected[(size_t)y * stride + x])
                        << k.size << " " << k.type << " at " << x << "," << y;
        }
    }
}

/* ---- chroma loop ---- */

/* A 4:2:0 picture of one superblock with plain vectors as planes. */
struct Planes {
    // The descriptor points into these vectors. Copying the struct would leave the copy's
    // descriptor on the first object's storage, and resizing a vector could leave it dangling.
    std::vector<uint8_t> cb, cr;
    UdPictureBufferDesc  desc{};
    Planes(uint32_t stride, uint32_t rows, uint32_t bytes_per_sample, uint16_t origin = 0) {
        cb.assign((size_t)stride * rows * bytes_per_sample, 0);
        cr.assign(cb.size(), 0);
        desc.plane_cb  = cb.data();
        desc.plane_cr  = cr.data();
        // The stride counts samples; the sample size enters only through the buffer length and
        // packed_flag.
        desc.stride_cb = desc.stride_cr = (uint16_t)stride;
        // The origin is in luma samples, so in 4:2:0 the chroma data starts at half of it in each
        // direction: origin 8 means row 4, column 4.
        desc.origin_x = desc.origin_y = origin;
        desc.packed_flag              = bytes_per_sample == 2;
    }
};

struct ChromaWorld : LoopWorld {
    static constexpr uint32_t kStride = 64;
    Planes                    input{kStride + 8, 72, 1, 8}; /* 8 samples of padding left and top in luma */
    Planes                    pred{kStride, 64, 1}, recon{kStride, 64, 1}, residual{kStride, 64, 2};
    // Four bytes per sample, because these planes hold 32-bit coefficients.
    Planes                    qcoeff{kStride, 64, 4}, dqcoeff{kStride, 64, 4}, coeff{kStride, 64, 4};
    ModeDecisionCandidate       cand{};
    ModeDecisionCandidateBuffer buf{};

    // Sets up one square block at the superblock's origin. The looked-up geometry replaces the
    // bare square size set by LoopWorld, and the picture size decides how much of the block counts
    // in the distortion. delta_q_present is 1 so that the qindex given to run() is the one used.
    ChromaWorld(uint32_t square, uint16_t pic_w, uint16_t pic_h) {
        const BlockGeometryTable *t = build_block_geometry_table(0);
        const uint16_t            i = find_block_geometry_index(t, 0, 0, square, 0);
        geom                        = *get_block_geometry(t, i);
        // An ASSERT would not compile here, as it returns from the function and a constructor
        // cannot do that.
        EXPECT_EQ(geom.square_size, square);
        ppcs->aligned_width     = pic_w;
        ppcs->aligned_height    = pic_h;
        ppcs->delta_q_present   = 1;
        ctx.sb_origin_x         = 0;
        ctx.sb_origin_y         = 0;
        // The forward transform's output and the dequantized values live in separate planes:
        // tx_coeffs holds the former, and the buffer's transform_coeffs receives the latter. The
        // transform-domain tests need both to recompute the error.
        ctx.tx_coeffs           = &coeff.desc;
        buf.cand                = &cand;
        buf.prediction          = &pred.desc;
        buf.reconstruction      = &recon.desc;
        buf.residual            = &residual.desc;
        buf.quantized_coeffs    = &qcoeff.desc;
        buf.transform_coeffs    = &dqcoeff.desc;
        cand.block_mi.pred_mode = DC_PRED;
        cand.tx_type_uv         = DCT_DCT;
    }
    /* Input and prediction samples, and the residual the caller forms. */
    void fill(uint32_t seed, int spread) {
        std::mt19937 rng(seed);
        for (int plane = 0; plane < 2; ++plane) {
            auto &in = plane ? input.cr : input.cb;
            auto &pr = plane ? pred.cr : pred.cb;
            auto &re = plane ? residual.cr : residual.cb;
            for (uint32_t y = 0; y < 32; ++y)
                for (uint32_t x = 0; x < 32; ++x) {
                    // Predictions lie in 64..191. With a spread of 40 the input stays within
                    // 24..231, so it fits a byte and the residual is exactly v - p without
                    // clipping.
                    const int p = 64 + (int)(rng() % 128), v = p + (int)(rng() % (2 * spread + 1)) - spread;
                    // The input has a stride of 72 and four rows and columns of chroma padding;
                    // prediction and residual start at sample 0 with a stride of 64.
                    in[(y + 4) * (kStride + 8) + x + 4]                    = (uint8_t)v;
                    pr[y * kStride + x]                                    = (uint8_t)p;
                    ((int16_t *)re.data())[y * kStride + x]                = (int16_t)(v - p);
                }
        }
    }
    // Sums over the top-left w x h samples of the block. Only the first plane is read with the
    // padding offset, so it must be the input and the second an unpadded plane.
    uint64_t sse(const std::vector<uint8_t> &in, const std::vector<uint8_t> &other, uint32_t w, uint32_t h) const {
        uint64_t s = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const int d = in[(y + 4) * (kStride + 8) + x + 4] - other[y * kStride + x];
                s += (uint64_t)(d * d);
            }
        return s;
    }
    void run(ComponentType c, uint32_t qindex, uint64_t cb[4], uint64_t cr[4], uint8_t spatial) {
        uint64_t cb_rate = 0, cr_rate = 0;
        ryx_aom_full_loop_chroma(pcs.get(), &ctx, &buf, &input.desc, c, qindex, cb, cr, &cb_rate, &cr_rate, spatial);
    }
};

TEST(FullLoopChroma, SpatialDistortionsOfPredictionAndReconstruction) {
    ChromaWorld w(16, 64, 64);
    w.fill(3, 40);
    w.ctx.spatial_sse_allowed = 1;
    // The Cb record starts with non-zero values to show that the loop adds to it: recon ends at 1
    // plus its distortion, pred at 2 plus its own. The spatial distortions are the plain squared
    // error times 16.
    uint64_t cb[4] = {1, 2, 3, 4}, cr[4] = {0, 0, 0, 0};
    w.run(COMPONENT_CHROMA, 60, cb, cr, 1);
    // Without coefficients the reconstruction would just equal the prediction, and the comparison
    // with the inverse transform would prove little.
    ASSERT_NE(w.buf.eob[MD_TXB_CB], 0);
    ASSERT_NE(w.buf.eob[MD_TXB_CR], 0);
    EXPECT_EQ(w.buf.u_has_coeff, 1);
    EXPECT_EQ(w.buf.v_has_coeff, 1);
    /* The reconstruction is the decoder's: prediction + inverse transform of the dequantized values. */
    for (int plane = 0; plane < 2; ++plane) {
        std::vector<uint16_t> expected(ChromaWorld::kStride * 8);
        const auto           &pr = plane ? w.pred.cr : w.pred.cb;
        const auto           &dq = plane ? w.dqcoeff.cr : w.dqcoeff.cb;
        for (size_t i = 0; i < expected.size(); ++i) expected[i] = pr[i];
        av1_ref::reconstruct((const int32_t *)dq.data(), 1, TX_8X8, DCT_DCT, 8, 0, expected.data(),
                             ChromaWorld::kStride);
        const auto &re = plane ? w.recon.cr : w.recon.cb;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(re[y * ChromaWorld::kStride + x], expected[y * ChromaWorld::kStride + x]) << plane;
    }
    /* Added to what the records held; SSIM elements untouched without SSIM. */
    EXPECT_EQ(cb[DIST_RECON], 1 + 16 * w.sse(w.input.cb, w.recon.cb, 8, 8));
    EXPECT_EQ(cb[DIST_PRED], 2 + 16 * w.sse(w.input.cb, w.pred.cb, 8, 8));
    EXPECT_EQ(cb[DIST_SSIM_RECON], 3u);
    EXPECT_EQ(cb[DIST_SSIM_PRED], 4u);
    EXPECT_EQ(cr[DIST_RECON], 16 * w.sse(w.input.cr, w.recon.cr, 8, 8));
    EXPECT_EQ(cr[DIST_PRED], 16 * w.sse(w.input.cr, w.pred.cr, 8, 8));
}

TEST(FullLoopChroma, SsimDistortionsOfPredictionAndReconstruction) {
    ChromaWorld w(16, 64, 64);
    w.fill(7, 40);
    w.ctx.spatial_sse_allowed = 1;
    w.ctx.ssim_mode           = 1;
    uint64_t cb[4] = {0, 0, 0, 0}, cr[4] = {0, 0, 0, 0};
    w.run(COMPONENT_CHROMA_CB, 60, cb, cr, 1);
    // Row 4, column 4 at stride 72: sample 292, the first one past the padding.
    const uint32_t in_off = 4 * (ChromaWorld::kStride + 8) + 4;
    EXPECT_EQ(cb[DIST_SSIM_PRED], 16 * ryx_ssim_distortion(w.input.cb.data(), in_off, ChromaWorld::kStride + 8,
                                                           w.pred.cb.data(), 0, ChromaWorld::kStride, 8, 8, 0));
    EXPECT_EQ(cb[DIST_SSIM_RECON], 16 * ryx_ssim_distortion(w.input.cb.data(), in_off, ChromaWorld::kStride + 8,
                                                            w.recon.cb.data(), 0, ChromaWorld::kStride, 8, 8, 0));
    EXPECT_GT(cb[DIST_SSIM_PRED], 0u);
}

TEST(FullLoopChroma, WithoutCoefficientsTheReconstructionIsThePrediction) {
    ChromaWorld w(16, 64, 64);
    // Residuals of -1, 0 or 1 are far too small for the steps at qindex 255, so all levels become
    // zero.
    w.fill(5, 1);
    w.ctx.spatial_sse_allowed = 1;
    // A recognizable fill proves that the loop copies the prediction into the reconstruction and
    // does not leave it as it was.
    memset(w.recon.cb.data(), 0xAB, w.recon.cb.size());
    uint64_t cb[4] = {0, 0, 0, 0}, cr[4] = {0, 0, 0, 0};
    w.run(COMPONENT_CHROMA_CB, 255, cb, cr, 1);
    ASSERT_EQ(w.buf.eob[MD_TXB_CB], 0);
    EXPECT_EQ(w.buf.u_has_coeff, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(w.recon.cb[y * ChromaWorld::kStride + x], w.pred.cb[y * ChromaWorld::kStride + x]);
    EXPECT_GT(cb[DIST_PRED], 0u);
    EXPECT_EQ(cb[DIST_RECON], cb[DIST_PRED]);
    /* Cr was not asked for. */
    EXPECT_EQ(cr[DIST_RECON], 0u);
    EXPECT_EQ(cr[DIST_PRED], 0u);
}

TEST(FullLoopChroma, DistortionIsCroppedAtThePictureEdge) {
    /* A luma picture of 8x12: the chroma plane holds 4 of the block's 8 columns and 6 of its 8 rows. */
    ChromaWorld w(16, 8, 12);
    w.fill(9, 40);
    w.ctx.spatial_sse_allowed = 1;
    uint64_t cb[4] = {0, 0, 0, 0}, cr[4] = {0, 0, 0, 0};
    w.run(COMPONENT_CHROMA, 60, cb, cr, 1);
    // The expected sums stop at 4 columns and 6 rows; the samples beyond still differ, so counting
    // the full 8x8 block would give a larger value.
    EXPECT_EQ(cb[DIST_PRED], 16 * w.sse(w.input.cb, w.pred.cb, 4, 6));
    EXPECT_EQ(cr[DIST_RECON], 16 * w.sse(w.input.cr, w.recon.cr, 4, 6));
}

/* Transform-domain distortions come at the spatial scale: 8x8 (log scale 0)
 * divides the coefficient-domain pair by 4, 32x32 (log scale 1) keeps it. */
TEST(FullLoopChroma, TransformDomainDistortionScale) {
    // Luma squares of 16 and 64 give chroma transforms of 8x8 and 32x32, one for each log scale.
    for (uint32_t square : {16u, 64u}) {
        ChromaWorld w(square, 64, 64);
        w.fill(13, 40);
        w.ctx.spatial_sse_allowed = 1; /* but the caller asks for the transform domain */
        uint64_t cb[4] = {0, 0, 0, 0}, cr[4] = {0, 0, 0, 0};
        w.run(COMPONENT_CHROMA, 60, cb, cr, 0);
        const uint32_t n     = square / 2;
        const int      shift = square == 64 ? 0 : 2;
        for (int plane = 0; plane < 2; ++plane) {
            const int32_t *c  = (const int32_t *)(plane ? w.coeff.cr : w.coeff.cb).data();
            const int32_t *dq = (const int32_t *)(plane ? w.dqcoeff.cr : w.dqcoeff.cb).data();
            uint64_t       err = 0, energy = 0;
            // The coefficients of a transform block are stored back to back, so a plain index up
            // to n x n is right here and the plane's stride of 64 plays no part.
            for (uint32_t i = 0; i < n * n; ++i) {
                // The cast on the first factor makes the product 64 bits wide; a 32-bit square
                // could overflow.
                err += (uint64_t)((int64_t)(c[i] - dq[i]) * (c[i] - dq[i]));
                energy += (uint64_t)((int64_t)c[i] * c[i]);
            }
            const uint64_t *d = plane ? cr : cb;
            EXPECT_EQ(d[DIST_RECON], err >> shift) << square << " plane " << plane;
            EXPECT_EQ(d[DIST_PRED], energy >> shift) << square << " plane " << plane;
            EXPECT_EQ(d[DIST_SSIM_RECON], 0u);
        }
    }
}

TEST(FullLoopChromaLight, FormsTheResidualAndMarksCoefficients) {
    ChromaWorld w(16, 64, 64);
    w.fill(17, 40);
    memset(w.residual.cb.data(), 0, w.residual.cb.size()); /* the light loop forms it itself */
    memset(w.residual.cr.data(), 0, w.residual.cr.size());
    // The records have two elements here and start at 7, so a loop that added to them would end 7
    // too high.
    uint64_t cb[2] = {7, 7}, cr[2] = {7, 7}, cb_rate = 1, cr_rate = 1;
    const uint32_t in_off = 4 * (ChromaWorld::kStride + 8) + 4;
    ryx_aom_full_loop_chroma_light(w.pcs.get(), &w.ctx, &w.buf, &w.input.desc, in_off, 0, COMPONENT_CHROMA, 60, cb,
                                   cr, &cb_rate, &cr_rate);
    EXPECT_EQ(w.buf.u_has_coeff, 1);
    EXPECT_EQ(w.buf.v_has_coeff, 1);
    const int32_t *c = (const int32_t *)w.coeff.cb.data(), *dq = (const int32_t *)w.dqcoeff.cb.data();
    uint64_t       err = 0, energy = 0;
    for (int i = 0; i < 64; ++i) {
        err += (uint64_t)((int64_t)(c[i] - dq[i]) * (c[i] - dq[i]));
        energy += (uint64_t)((int64_t)c[i] * c[i]);
    }
    EXPECT_GT(energy, 0u);
    EXPECT_EQ(cb[0], err >> 2); /* written, not added */
    // An 8x8 transform has log scale 0, hence the same division by 4 as in the full loop's
    // transform domain.
    EXPECT_EQ(cb[1], energy >> 2);
    // Cr is checked against input minus prediction over its 8x8 samples. The residual was zeroed
    // before the call, so these values can only come from the light loop itself.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(((int16_t *)w.residual.cr.data())[y * ChromaWorld::kStride + x],
                      w.input.cr[(y + 4) * (ChromaWorld::kStride + 8) + x + 4] - w.pred.cr[y * ChromaWorld::kStride + x]);
}

} // namespace
