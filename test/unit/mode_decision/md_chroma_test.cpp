/*
 * Chroma complexity of a block: from the chroma prediction errors against
 * twice the luma one over the chroma-sized area, and from the input chroma
 * variance.
 */
#include <vector>

#include <memory>
#include <random>

#include "common/block_geometry.h"
#include "picture/encode_context.h"
#include "mode_decision/full_loop.h"
#include "prediction/intra_prediction.h"
#include "transform/quantize.h"
#include "gtest/gtest.h"
#include "mode_decision/md_chroma.h"
#include "prediction/inter_prediction.h"
#include "mode_decision/md_intra_candidates.h"
#include "mode_decision/md_rate_estimation.h"
#include "support/md_test_helpers.h"
#include "motion/mv_cost.h"
#include "dsp/rtcd.h"
#include "support/test_txfm_reference.h"

namespace {

struct Planes3 {
    std::vector<uint8_t> y, cb, cr;
    UdPictureBufferDesc  desc{};
    explicit Planes3(uint32_t stride) {
        y.assign((size_t)stride * stride, 0);
        cb.assign((size_t)stride * stride / 4, 0);
        cr.assign(cb.size(), 0);
        desc.plane_y   = y.data();
        desc.plane_cb  = cb.data();
        desc.plane_cr  = cr.data();
        desc.stride_y  = (uint16_t)stride;
        desc.stride_cb = desc.stride_cr = (uint16_t)(stride / 2);
    }
};

struct ChromaComplexity : md_test::MdPicture {
    Planes3                     input{64}, pred{64};
    ModeDecisionCandidateBuffer slot{};
    BlockSampleOffsets          offsets{};
    ChromaComplexity() {
        setup_dispatch_c_only();
        ryx_av1_init_me_fn_table();
        const BlockGeometryTable *t = build_block_geometry_table(3);
        geom                        = *get_block_geometry(t, find_block_geometry_index(t, 0, 0, 16, 0));
        slot.prediction             = &pred.desc;
    }
    /* Constant errors per plane over the 16x16 block; chroma input from `pattern` when given. */
    void fill(int luma_err, int cb_err, int cr_err, bool cb_checker = false) {
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) {
                pred.y[y * 64 + x]  = 100;
                input.y[y * 64 + x] = (uint8_t)(100 + luma_err);
            }
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                const uint8_t cb = cb_checker ? (uint8_t)((x + y) % 2 ? 160 : 100) : (uint8_t)(100 + cb_err);
                pred.cb[y * 32 + x]  = cb_checker ? cb : 100;
                pred.cr[y * 32 + x]  = 100;
                input.cb[y * 32 + x] = cb;
                input.cr[y * 32 + x] = (uint8_t)(100 + cr_err);
            }
    }
};

TEST(DetectComplexChroma, PredictionErrorsAgainstTheLuma) {
    struct Case {
        uint8_t start;
        int     luma, cb, cr;
        uint8_t expected;
    };
    /* Luma 2 x 1 x 32, chroma err x 32 (8 columns, every second of 8 rows). */
    const Case cases[] = {
        {0, 1, 3, 3, 1}, {0, 1, 3, 1, 2}, {0, 1, 1, 3, 3}, {0, 1, 2, 2, 0}, /* equal is not above */
        {3, 1, 3, 0, 1}, /* Cr already marked: Cb joins it */
        {2, 1, 0, 3, 1}, {1, 5, 0, 0, 1}, {2, 5, 0, 0, 2},
    };
    for (const Case &c : cases) {
        ChromaComplexity w;
        w.fill(c.luma, c.cb, c.cr);
        w.ctx.chroma_complexity = c.start;
        detect_complex_chroma(&w.ctx, &w.slot, &w.input.desc, &w.offsets, 0);
        EXPECT_EQ(w.ctx.chroma_complexity, c.expected) << (&c - cases);
    }
}

TEST(DetectComplexChroma, InputVarianceMarksAPlane) {
    for (uint8_t test : {0, 1}) {
        ChromaComplexity w;
        w.fill(1, 0, 0, true); /* Cb: a checkerboard of 100 and 160, variance 900 per sample, predicted exactly */
        detect_complex_chroma(&w.ctx, &w.slot, &w.input.desc, &w.offsets, test);
        EXPECT_EQ(w.ctx.chroma_complexity, test ? 2 : 0);
    }
    /* Both planes complex by their errors: the variance test cannot lower the state. */
    ChromaComplexity w;
    w.fill(1, 3, 3);
    detect_complex_chroma(&w.ctx, &w.slot, &w.input.desc, &w.offsets, 1);
    EXPECT_EQ(w.ctx.chroma_complexity, 1);
}


TEST(CflAlpha, JointSignAndIndexByTheAv1Rule) {
    struct Case {
        uint8_t signs, idx;
        int32_t u, v;
    };
    const Case cases[] = {
        {0, 0x21, 0, -2}, /* U zero, V negative */
        {1, 0x21, 0, 2},  {2, 0x21, -3, 0}, {5, 0x21, 3, 0}, {6, 0x21, 3, -2}, {7, 0xF0, 16, 1},
        {3, 0x00, -1, -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(cfl_alpha_of(c.signs, c.idx, 1), c.u) << (int)c.signs;
        EXPECT_EQ(cfl_alpha_of(c.signs, c.idx, 2), c.v) << (int)c.signs;
    }
}

/* A block whose input chroma is exactly its CfL prediction at U alpha +3
 * and V alpha -2: with free rates the alpha search finds those, and with
 * reach 0 it tries index 0 only. */
struct CflWorld : md_test::MdPicture {
    std::unique_ptr<EncodeContext>           ec{new EncodeContext()};
    std::unique_ptr<MdRateEstimationContext> rates{new MdRateEstimationContext()};
    Planes3                                  input{64}, pred{64}, cfl_pred{64}, residual{128}, dq{256}, q{256}, coeff{256};
    std::vector<uint8_t>                     luma = std::vector<uint8_t>(64 * 64);
    std::vector<int16_t>                     ac   = std::vector<int16_t>(CFL_BUF_LINE * 32);
    ModeDecisionCandidate                    cand{};
    ModeDecisionCandidateBuffer              slot{};
    CflWorld() {
        setup_dispatch_c_only();
        scs->encode_context    = ec.get();
        scs->encoder_bit_depth = 8;
        build_quantizer_tables(0, 0, 8, 0, 0, 0, 0, 0, &ec->quants_8bit, &ec->deq_8bit);
        const BlockGeometryTable *t = build_block_geometry_table(3);
        geom                        = *get_block_geometry(t, find_block_geometry_index(t, 0, 0, 16, 0));
        ppcs->aligned_width = ppcs->aligned_height = 64;
        ppcs->delta_q_present                      = 1;
        ctx.sb_size                                = 64;
        ctx.encoder_bit_depth                      = 8;
        ctx.rate_tables                            = rates.get();
        ctx.rdoq_ctrls.satd_factor                 = 255;
        ctx.full_lambda[0]                         = 1000;
        ctx.qindex                                 = 40;
        ctx.cfl_luma                               = luma.data();
        ctx.cfl_ac                                 = ac.data();
        ctx.cfl_prediction                         = &cfl_pred.desc;
        ctx.tx_coeffs                              = &coeff.desc;
        /* Strides of the 16-bit and 32-bit pictures in samples. */
        residual.desc.stride_cb = residual.desc.stride_cr = 32;
        dq.desc.stride_cb = dq.desc.stride_cr = q.desc.stride_cb = q.desc.stride_cr = 32;
        coeff.desc.stride_cb = coeff.desc.stride_cr = 32;
        slot.cand             = &cand;
        slot.prediction       = &pred.desc;
        slot.residual         = &residual.desc;
        slot.transform_coeffs = &dq.desc;
        slot.quantized_coeffs = &q.desc;
        cand.block_mi.uv_mode = 13;
        std::mt19937 rng(77);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) pred.y[y * 64 + x] = (uint8_t)(40 + rng() % 170);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) pred.cb[y * 32 + x] = pred.cr[y * 32 + x] = 128;
        prepare_cfl_luma(pcs.get(), &ctx, &slot);
        ryx_cfl_predict_lbd_c(ac.data(), pred.cb.data(), 32, input.cb.data(), 32, 3, 8, 8, 8);
        ryx_cfl_predict_lbd_c(ac.data(), pred.cr.data(), 32, input.cr.data(), 32, -2, 8, 8, 8);
    }
};

TEST(CflAlphaSearch, FindsTheAlphasOfAnExactPrediction) {
    for (uint8_t reach : {16, 0}) {
        CflWorld w;
        w.ctx.full_cost.cfl_reach = reach;
        uint8_t        idx = 99, sign = 99;
        const uint64_t best = search_cfl_alpha(w.pcs.get(), &w.slot, &w.ctx, &w.input.desc, 0, 0, &idx, &sign);
        EXPECT_NE(best, MD_MAX_COST);
        if (reach) {
            EXPECT_EQ(sign, 6) << "U positive, V negative";
            EXPECT_EQ(idx, (2 << 4) | 1);
            EXPECT_EQ(best, 0u) << "no distortion and no rate at the exact alphas";
        } else {
            /* Magnitude 1 at most: the exact alphas are out of reach. */
            EXPECT_EQ(idx, 0);
            EXPECT_GT(best, 0u);
        }
    }
}


/* The CfL trial: kept when it beats the candidate's own chroma (an exact CfL
 * input), lost against an exact DC prediction, and kept whatever its cost
 * when the chroma search has results; a candidate already at UV_CFL_PRED is
 * not predicted again (this fixture has no intra predictor to call). */
TEST(SearchCfl, KeepsCflOnlyWhenItPays) {
    struct Case {
        bool    flat_input; /* the input chroma equals the DC prediction */
        uint8_t search_done;
        bool    keeps;
    } const cases[] = {{false, 0, true}, {true, 0, false}, {true, 1, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(&c - cases);
        CflWorld w;
        w.ctx.full_cost.cfl_reach = 16;
        w.ctx.chroma_search_done  = c.search_done;
        if (c.flat_input) {
            w.input.cb = w.pred.cb;
            w.input.cr = w.pred.cr;
            w.input.desc.plane_cb = w.input.cb.data(), w.input.desc.plane_cr = w.input.cr.data();
        }
        w.cand.tx_type_uv = 7;
        search_cfl(w.pcs.get(), &w.slot, &w.ctx, &w.input.desc, 0, 0);
        const BlockModeInfo &mi = w.cand.block_mi;
        if (!c.keeps) {
            EXPECT_EQ(mi.uv_mode, (uint32_t)DC_PRED);
            EXPECT_EQ(mi.cfl_alpha_signs, 0);
            EXPECT_EQ(mi.cfl_alpha_idx, 0);
            EXPECT_EQ(w.cand.tx_type_uv, 7) << "the saved chroma transform type comes back";
            EXPECT_EQ(w.pred.cb[0], 128);
            continue;
        }
        EXPECT_EQ(mi.uv_mode, 13u);
        EXPECT_EQ(w.cand.tx_type_uv, (uint8_t)DCT_DCT);
        if (!c.flat_input) {
            EXPECT_EQ(mi.cfl_alpha_signs, 6);
            EXPECT_EQ(mi.cfl_alpha_idx, (2 << 4) | 1);
            // The prediction now carries CfL: it equals the input.
            for (uint32_t y = 0; y < 8; ++y)
                for (uint32_t x = 0; x < 8; ++x) {
                    ASSERT_EQ(w.pred.cb[y * 32 + x], w.input.cb[y * 32 + x]);
                    ASSERT_EQ(w.pred.cr[y * 32 + x], w.input.cr[y * 32 + x]);
                }
        }
    }
}

/* After a CfL trial: without search results, or when the search's best
 * (plus, for a palette block's UV_DC, the chroma palette flag's cost) is
 * not cheaper than the current chroma, the chroma stays and its mode rate
 * (CfL priced) becomes the slot's chroma rate. */
TEST(ChooseChromaAfterCfl, KeepsTheChromaWhenTheSearchIsNotCheaper) {
    const uint64_t lambda = 1000, rate_cb = 300, rate_cr = 212, d_cb = 40, d_cr = 24, m = 777;
    const uint64_t q = ((lambda * (rate_cb + rate_cr + m) + 256) >> 9) + (d_cb + d_cr) * 128;
    struct Case {
        uint8_t  done;
        uint64_t best_cost;
        bool     palette;
    } const cases[] = {{0, 0, false}, {1, q, false}, {1, q + 5, false}, {1, q - 1, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(&c - cases);
        CflWorld w;
        w.rates->uv_mode_rate[1][DC_PRED][13] = (int32_t)m;
        w.rates->palette_uv_mode_rate[1][0]   = 1000;
        w.ppcs->frm_hdr.allow_screen_content_tools = 1;
        PaletteInfo palette{};
        if (c.palette) {
            w.cand.palette         = &palette;
            w.cand.palette_size[0] = 3;
        }
        w.ctx.chroma_search_done      = c.done;
        w.ctx.best_uv_mode[DC_PRED]   = DC_PRED;
        w.ctx.best_uv_angle[DC_PRED]  = 0;
        w.ctx.best_uv_cost[DC_PRED]   = c.best_cost;
        BlockDistortion cb = {{d_cb, 0, 0, 0}}, cr = {{d_cr, 0, 0, 0}};
        uint64_t        rcb = rate_cb, rcr = rate_cr;
        choose_chroma_after_cfl(w.pcs.get(), &w.input.desc, &w.ctx, 0, 0, &w.slot, 40, &cb, &cr, &rcb, &rcr);
        EXPECT_EQ(w.cand.block_mi.uv_mode, 13u);
        EXPECT_EQ(w.slot.fast_chroma_rate, m);
        EXPECT_EQ(rcb, rate_cb);
        EXPECT_EQ(cb.dist[0], d_cb);
    }
}

struct ChromaSlots : md_test::MdPicture {
    std::vector<ModeDecisionCandidate>       cands = std::vector<ModeDecisionCandidate>(8);
    std::vector<ModeDecisionCandidateBuffer> slots = std::vector<ModeDecisionCandidateBuffer>(8);
    std::vector<ModeDecisionCandidateBuffer *> ptrs;
    std::vector<uint64_t>                    costs = std::vector<uint64_t>(8);
    std::vector<uint32_t>                    list;
    std::unique_ptr<MdRateEstimationContext> rates{new MdRateEstimationContext()};
    ChromaSlots() {
        for (int i = 0; i < 8; ++i) {
            slots[i].cand      = &cands[i];
            slots[i].full_cost = &costs[i];
            ptrs.push_back(&slots[i]);
        }
        ctx.rate_tables = rates.get();
    }
    /* Final list entry: luma mode (>= 13 inter), chroma mode, intra block copy flag, full cost. */
    void add(uint32_t luma, uint32_t uv, bool intrabc, uint64_t cost) {
        const uint32_t i                = (uint32_t)list.size();
        cands[i].block_mi.pred_mode     = luma;
        cands[i].block_mi.uv_mode       = uv;
        cands[i].block_mi.flags         = intrabc ? MI_FLAG_USE_INTRABC : 0;
        costs[i]                        = cost;
        list.push_back(i);
        ctx.md_stage_3_total_count      = (uint32_t)list.size();
    }
};

/* The late search runs when an intra candidate is counted, unless the
 * ratio rule finds the best inter-like cost far enough below the best intra. */
TEST(LateChromaSearch, WantedForCountedIntraUnlessInterWins) {
    struct Entry {
        uint32_t luma, uv;
        bool     intrabc;
        uint64_t cost;
    };
    struct Case {
        std::vector<Entry> final_list;
        uint32_t           ratio;
        uint8_t            exclude_dc;
        bool               wanted;
    } const cases[] = {
        {{{NEARESTMV, 0, false, 10}, {NEWMV, 0, false, 20}}, 0, 0, false},          /* inter only */
        {{{DC_PRED, 0, true, 10}}, 0, 0, false},                                   /* intra block copy is not intra */
        {{{V_PRED, 1, false, 100}, {NEARESTMV, 0, false, 50}}, 0, 0, true},
        {{{V_PRED, 1, false, 100}, {NEARESTMV, 0, false, 50}}, 100, 0, false},     /* 50 x 100 < 100 x 100 */
        {{{V_PRED, 1, false, 100}, {NEARESTMV, 0, false, 100}}, 100, 0, true},     /* equal costs do not stop it */
        {{{V_PRED, 1, false, 100}, {NEARESTMV, 0, false, 70}}, 150, 0, true},      /* 70 x 150 >= 100 x 100 */
        {{{DC_PRED, 0, false, 100}}, 0, 1, false},                                 /* its only intra is UV_DC */
        {{{DC_PRED, 0, false, 100}, {H_PRED, 2, false, 300}}, 0, 1, true},
        {{{V_PRED, 1, false, 100}}, 100, 0, true},                                 /* no inter: the large start cost */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(&c - cases);
        ChromaSlots w;
        for (const Entry &e : c.final_list) w.add(e.luma, e.uv, e.intrabc, e.cost);
        w.ctx.ctrls.uv_search.late_ratio      = c.ratio;
        w.ctx.ctrls.uv_search.late_exclude_dc = c.exclude_dc;
        EXPECT_EQ(late_chroma_search_wanted(&w.ctx, w.ptrs.data(), w.list.data()) != 0, c.wanted);
    }
}

/* Stage 3 gives an intra candidate the chroma choice found for its luma
 * mode, with its transform type and CfL-priced rate; anything else stays. */
TEST(ApplyBestChromaMode, IntraCandidatesTakeTheSearchResult) {
    // The geometry table is built with the kernels, also when this test runs alone.
    setup_common_dsp_rtcd(0);
    setup_aom_dsp_rtcd(0);
    const BlockGeometryTable *t = build_block_geometry_table(3);
    struct Case {
        uint32_t square, luma, uv;
        int8_t   delta;
        bool     intrabc;
        bool     changes;
    } const cases[] = {
        {16, V_PRED, DC_PRED, 0, false, true},     {16, V_PRED, D45_PRED, 1, false, false},
        {16, V_PRED, D45_PRED, 0, false, true},    {16, NEARESTMV, DC_PRED, 0, false, false},
        {16, DC_PRED, PAETH_PRED, 0, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(&c - cases);
        ChromaSlots w;
        w.geom                       = *get_block_geometry(t, find_block_geometry_index(t, 0, 0, c.square, 0));
        w.rates->uv_mode_rate[1][V_PRED][D45_PRED] = 333;
        w.rates->angle_delta_rate[D45_PRED - 1][1 + 3] = 44;
        for (uint32_t m = 0; m < 13; ++m) w.ctx.best_uv_mode[m] = D45_PRED, w.ctx.best_uv_angle[m] = 1;
        w.add(c.luma, c.uv, c.intrabc, 0);
        w.cands[0].block_mi.angle_delta[1] = c.delta;
        w.cands[0].tx_type_uv              = 9;
        w.slots[0].fast_chroma_rate        = 5;
        apply_best_chroma_mode(w.pcs.get(), &w.ctx, &w.slots[0]);
        const BlockModeInfo &mi = w.cands[0].block_mi;
        if (!c.changes) {
            EXPECT_EQ(mi.uv_mode, c.uv);
            EXPECT_EQ(mi.angle_delta[1], c.delta);
            EXPECT_EQ(w.slots[0].fast_chroma_rate, 5u);
            EXPECT_EQ(w.cands[0].tx_type_uv, 9);
            continue;
        }
        EXPECT_EQ(mi.uv_mode, (uint32_t)D45_PRED);
        EXPECT_EQ(mi.angle_delta[1], 1);
        EXPECT_EQ(w.slots[0].fast_chroma_rate, 333u + 44u);
        EXPECT_EQ(w.cands[0].tx_type_uv,
                  (uint8_t)get_intra_uv_tx_type(D45_PRED, (TxSize)w.geom.tx_size_uv[0], 0));
    }
}

} // namespace
