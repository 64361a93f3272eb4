/*
 * Luma full-cost evaluation: the AV1 transform sets, the type search's
 * group order, pruning and exits, the distortion of a block left
 * untransformed, the single-transform path against the decoder's
 * reconstruction, the rate estimates, the depth range and the residual
 * subsampling decision.
 */
#include <string.h>

#include <memory>
#include <random>
#include <vector>

#include "support/av1_intra_reference.h"
#include "support/av1_inverse_txfm_reference.h"
#include "common/block_geometry.h"
#include "picture/encode_context.h"
#include "mode_decision/full_loop.h"
#include "gtest/gtest.h"
#include "prediction/inter_prediction.h"
#include "prediction/intra_drivers.h"
#include "prediction/intra_prediction.h"
#include "mode_decision/md_full_cost.h"
#include "support/md_test_helpers.h"
#include "mode_decision/md_tx_search.h"
#include "common/neighbor_arrays.h"
#include "picture/pcs.h"
#include "transform/quantize.h"
#include "support/test_txfm_reference.h"
#include "transform/transforms.h"

namespace {

/* ---- transform sets ---- */

TEST(ExtTxSet, CountsOfTheAv1Sets) {
    struct Case {
        TxSize  size;
        uint8_t inter, reduced;
        int32_t count;
    };
    const Case cases[] = {
        {TX_64X64, 0, 0, 1},  {TX_64X64, 1, 0, 1},  {TX_16X64, 1, 0, 1}, {TX_32X32, 0, 0, 1},
        {TX_32X32, 1, 0, 2},  {TX_8X32, 0, 0, 1},   {TX_8X32, 1, 0, 2},  {TX_16X32, 1, 0, 2},
        {TX_16X16, 0, 0, 5},  {TX_16X16, 1, 0, 12}, {TX_8X8, 0, 0, 7},   {TX_8X8, 1, 0, 16},
        {TX_4X16, 0, 0, 7},   {TX_16X8, 1, 0, 16},  {TX_8X8, 0, 1, 5},   {TX_8X8, 1, 1, 2},
        {TX_16X16, 1, 1, 2},  {TX_4X4, 0, 1, 5},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ext_tx_set_type_count(c.size, c.inter, c.reduced), c.count) << c.size << " " << (int)c.inter;
        int members = 0;
        for (int t = 0; t < TX_TYPES; ++t) members += tx_type_in_ext_set(c.size, c.inter, c.reduced, (TxfmType)t);
        EXPECT_EQ(members, c.count) << c.size << " " << (int)c.inter;
        EXPECT_TRUE(tx_type_in_ext_set(c.size, c.inter, c.reduced, DCT_DCT));
    }
}

TEST(ExtTxSet, ReducedIntraSetOfAnEightByEight) {
    const TxfmType expected[] = {DCT_DCT, ADST_DCT, DCT_ADST, ADST_ADST, IDTX};
    for (int t = 0; t < TX_TYPES; ++t) {
        bool in = false;
        for (TxfmType e : expected) in = in || e == t;
        EXPECT_EQ(tx_type_in_ext_set(TX_8X8, 0, 1, (TxfmType)t), in) << t;
    }
}

TEST(TxTypeSearch, SatdPruningAgainstTheBestSoFar) {
    struct Case {
        int32_t  best, satd;
        uint32_t percent;
        bool     pruned;
        int32_t  best_after;
    };
    const Case cases[] = {
        {1000, 1101, 10, true, 1000}, /* 1,000 x 10 < 101 x 100 */
        {1000, 1100, 10, false, 1000},
        {1000, 999, 10, false, 999}, /* a lower SATD becomes the best */
        {1000, 1000, 0, false, 1000},
        {INT32_MAX, 5, 10, false, 5},
    };
    for (const Case &c : cases) {
        int32_t best = c.best;
        EXPECT_EQ(tx_type_satd_pruned(&best, c.satd, c.percent), c.pruned) << c.satd;
        EXPECT_EQ(best, c.best_after);
    }
}

/* ---- a block of the superblock with its slot ---- */

struct LumaPic {
    std::vector<uint8_t> y;
    UdPictureBufferDesc  desc{};
    LumaPic(uint32_t stride, uint32_t rows, uint32_t bytes, uint16_t origin = 0) {
        y.assign((size_t)stride * rows * bytes, 0);
        desc.plane_y  = y.data();
        desc.stride_y = (uint16_t)stride;
        desc.origin_x = desc.origin_y = origin;
    }
    uint8_t &at(uint32_t x, uint32_t y8) { return y[(size_t)y8 * desc.stride_y + x]; }
};

constexpr uint32_t kSbSize = 64;

/* The five pictures of an evaluation slot, bound to it, and its candidate. */
struct SlotPictures {
    LumaPic                     pred{kSbSize, kSbSize, 1}, recon{kSbSize, kSbSize, 1}, residual{kSbSize, kSbSize, 2};
    LumaPic                     dq{kSbSize, kSbSize, 4}, q{kSbSize, kSbSize, 4};
    ModeDecisionCandidate       cand{};
    ModeDecisionCandidateBuffer slot{};
    uint64_t                    full_cost = 0, full_cost_ssim = 0;
    SlotPictures() {
        slot.full_cost        = &full_cost;
        slot.full_cost_ssim   = &full_cost_ssim;
        slot.cand             = &cand;
        slot.prediction       = &pred.desc;
        slot.reconstruction   = &recon.desc;
        slot.residual         = &residual.desc;
        slot.transform_coeffs = &dq.desc;
        slot.quantized_coeffs = &q.desc;
    }
};

struct TxWorld : md_test::MdPicture, SlotPictures {
    static constexpr uint32_t kS = kSbSize;
    std::unique_ptr<EncodeContext>           ec{new EncodeContext()};
    std::unique_ptr<MdRateEstimationContext> rates{new MdRateEstimationContext()};
    LumaPic input{kS + 16, kS + 16, 1, 8}, coeff{kS, kS, 4};
    std::vector<std::unique_ptr<LumaPic>>   scratch;

    /* The first entry of the geometry mode whose depth-0 transform is `size`. */
    TxWorld(int32_t mode, TxSize size) {
        setup_dispatch_c_only();
        scs->encode_context    = ec.get();
        scs->encoder_bit_depth = 8;
        build_quantizer_tables(0, 0, 8, 0, 0, 0, 0, 0, &ec->quants_8bit, &ec->deq_8bit);
        init_quantizer_matrices(pcs->gqmatrix, pcs->giqmatrix);
        const BlockGeometryTable *t = build_block_geometry_table(mode);
        for (uint32_t i = 0; i < t->entry_count; ++i)
            if (t->entries[i].tx_size[0] == size && t->entries[i].origin_x + t->entries[i].width <= kS &&
                t->entries[i].origin_y + t->entries[i].height <= kS) {
                geom = t->entries[i];
                break;
            }
        EXPECT_EQ(geom.tx_size[0], size);
        ppcs->aligned_width          = kS;
        ppcs->aligned_height         = kS;
        ppcs->delta_q_present        = 1;
        ppcs->enhanced_picture       = &input.desc;
        ctx.rate_tables              = rates.get();
        ctx.encoder_bit_depth        = 8;
        ctx.rdoq_ctrls.satd_factor   = 255;
        ctx.tx_coeffs                = &coeff.desc;
        ctx.full_cost.tx_type_search = 1;
        ctx.full_lambda[0] = ctx.full_lambda[1] = 2000;
        for (int k = 0; k < TX_TYPES; ++k)
            for (int j = 0; j < 3; ++j) {
                scratch.emplace_back(new LumaPic(kS, kS, j == 1 ? 1 : 4));
                ctx.txt_scratch[k][j] = &scratch.back()->desc;
            }
        cand.block_mi.pred_mode         = DC_PRED;
        cand.block_mi.filter_intra_mode = FILTER_INTRA_MODE_NONE;
    }
    /* Prediction and input over the block; the residual of an inter-like candidate formed here. */
    void fill(uint32_t seed, int spread) {
        std::mt19937 rng(seed);
        for (uint32_t y = 0; y < geom.height; ++y)
            for (uint32_t x = 0; x < geom.width; ++x) {
                const uint32_t px = geom.origin_x + x, py = geom.origin_y + y;
                const int      p  = 60 + (int)(rng() % 120);
                const int      v  = p + (int)(rng() % (2 * spread + 1)) - spread;
                pred.at(px, py)   = (uint8_t)p;
                input.at(px + 8, py + 8) = (uint8_t)v;
                ((int16_t *)residual.y.data())[py * kS + px] = (int16_t)(v - p);
            }
    }
    uint64_t sse_pred(uint32_t w, uint32_t h) {
        uint64_t s = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const int d = input.at(geom.origin_x + x + 8, geom.origin_y + y + 8) - pred.at(geom.origin_x + x, geom.origin_y + y);
                s += (uint64_t)(d * d);
            }
        return s;
    }
    /* The slot's reconstruction is the decoder's from its dequantized
     * coefficients; returns its squared error against the input. */
    uint64_t expect_decoder_recon(TxSize size, TxfmType type) {
        const uint32_t        n = (uint32_t)Tx_Width[size];
        std::vector<uint16_t> expected((size_t)kS * n);
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x) expected[y * kS + x] = pred.at(geom.origin_x + x, geom.origin_y + y);
        av1_ref::reconstruct((const int32_t *)dq.y.data(), 1, size, type, 8, 0, expected.data(), kS);
        uint64_t sse = 0;
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x) {
                EXPECT_EQ(recon.at(geom.origin_x + x, geom.origin_y + y), expected[y * kS + x]) << type;
                const int e = input.at(geom.origin_x + x + 8, geom.origin_y + y + 8) - expected[y * kS + x];
                sse += (uint64_t)(e * e);
            }
        return sse;
    }
    MdBlock &current_block() { return blk; }
    /* The full cost of the candidate at the last stage, chroma included (chroma input at (4, 4) of a 40-wide plane). */
    void full_cost_with_chroma() {
        ctx.full_cost.chroma_now     = 1;
        ctx.full_cost.tx_type_search = 0;
        blk.qindex                   = 60;
        ctx.qindex                   = 60;
        const BlockSampleOffsets off{8u * input.desc.stride_y + 8u, 4 * 40 + 4, 0, 0};
        md_full_cost_candidate(pcs.get(), &ctx, &slot, &input.desc, &off);
    }
    void search(uint32_t qindex, uint8_t bypass, uint64_t &rate, BlockDistortion &d) {
        rate = 0;
        memset(&d, 0, sizeof(d));
        ctx.full_cost.coeff_offset = 0;
        search_tx_type(pcs.get(), &ctx, &slot, qindex, bypass, &rate, &d);
    }
};

/* An impulse on a flat prediction: DCT_DCT spreads it below the quantizer's
 * dead zone, the identity transform keeps it in one coefficient. Screen
 * content tries IDTX right after DCT_DCT, in the first group; the
 * end-of-block exit stops the search before it. */
TEST(TxTypeSearch, ScreenContentOrderAndEndOfBlockExit) {
    struct Case {
        uint8_t  screen_content;
        uint32_t exit_eob_threshold;
        TxfmType expected;
    };
    const Case cases[] = {
        {1, 0, IDTX},
        {1, 1, DCT_DCT}, /* a DCT_DCT without coefficients ends the search */
        {0, 0, DCT_DCT}, /* IDTX is not in the first group */
    };
    for (const Case &k : cases) {
        TxWorld w(3, TX_8X8);
        w.ppcs->sc_class1                    = k.screen_content;
        w.ctx.spatial_sse_allowed            = 1;
        w.ctx.txt_ctrls.intra_groups_small   = 1;
        w.ctx.txt_ctrls.intra_groups_large   = 1;
        w.ctx.txt_ctrls.exit_eob_threshold   = k.exit_eob_threshold;
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                w.pred.at(w.geom.origin_x + x, w.geom.origin_y + y)          = 100;
                w.input.at(w.geom.origin_x + x + 8, w.geom.origin_y + y + 8) = 100;
            }
        w.input.at(w.geom.origin_x + 3 + 8, w.geom.origin_y + 5 + 8) = 160;
        const LumaTxb b = luma_txb(w.pcs.get(), &w.ctx, &w.input.desc, 0, 0, 0);
        luma_txb_residual(&w.ctx, &w.slot, &w.input.desc, &b);
        /* A quantizer at which DCT_DCT codes nothing and IDTX codes the impulse. */
        const int16_t *res = (const int16_t *)w.residual.y.data() + w.geom.origin_y * TxWorld::kS + w.geom.origin_x;
        int32_t        qindex = -1;
        for (int32_t qi = 255; qi >= 0 && qindex < 0; --qi) {
            uint16_t eob[2];
            for (int i = 0; i < 2; ++i) {
                int32_t  c[64], qc[64], dqc[64];
                uint64_t energy = 0;
                forward_transform_select(0, res, TxWorld::kS, c, 8, TX_8X8, &energy, 8, i ? IDTX : DCT_DCT, 0,
                                         COEFF_SHAPE_ALL);
                ryx_aom_quantize_b_wrapper(w.pcs.get(), c, qc, dqc, (uint32_t)qi, TX_8X8, &eob[i], 8,
                                           i ? IDTX : DCT_DCT);
            }
            if (eob[0] == 0 && eob[1] != 0)
                qindex = qi;
        }
        ASSERT_GE(qindex, 0);
        uint64_t        rate;
        BlockDistortion d;
        w.search((uint32_t)qindex, 0, rate, d);
        EXPECT_EQ(w.cand.tx_type[0], k.expected) << "case " << (&k - cases);
        EXPECT_EQ(w.slot.eob[0] != 0, k.expected == IDTX);
        /* IDTX's result is moved into the slot's own pictures. */
        if (k.expected == IDTX)
            EXPECT_EQ(memcmp(w.dq.y.data(), w.scratch[IDTX * 3]->y.data(), 64 * 4), 0);
    }
}

/* Left untransformed (the low-distortion bypass), a block measures its
 * prediction error in the transform domain too, whatever the transform
 * buffer still holds. */
TEST(TxTypeSearch, BypassMeasuresThePredictionError) {
    for (uint8_t spatial : {0, 1}) {
        TxWorld w(3, TX_16X16);
        w.fill(21, 30);
        w.ctx.spatial_sse_allowed = spatial;
        for (size_t i = 0; i < w.coeff.y.size(); ++i) w.coeff.y[i] = (uint8_t)(i * 37);
        uint64_t        rate;
        BlockDistortion d;
        w.search(100, 1, rate, d);
        const uint64_t expected = 16 * w.sse_pred(16, 16);
        EXPECT_EQ(d.dist[DIST_RECON], expected) << (int)spatial;
        EXPECT_EQ(d.dist[DIST_PRED], expected) << (int)spatial;
        EXPECT_EQ(w.slot.eob[0], 0);
        EXPECT_EQ(w.cand.tx_type[0], DCT_DCT);
        EXPECT_EQ(rate, 6000u); /* (0 + 6) x 1,000 at rate level 0 */
    }
}

TEST(TxTypeSearch, WideTransformsTryOnlyDct) {
    TxWorld w(9, TX_64X16);
    w.fill(3, 40);
    w.ctx.spatial_sse_allowed          = 1;
    w.ctx.txt_ctrls.intra_groups_large = 6;
    w.ctx.txt_ctrls.intra_groups_small = 6;
    EXPECT_TRUE(is_tx_type_search_skipped(w.pcs.get(), &w.ctx, &w.slot, 0, 0));
    TxWorld n(3, TX_16X16);
    n.ctx.txt_ctrls.intra_groups_large = 6;
    EXPECT_FALSE(is_tx_type_search_skipped(n.pcs.get(), &n.ctx, &n.slot, 0, 0));
    n.ctx.full_cost.tx_type_search = 0;
    EXPECT_TRUE(is_tx_type_search_skipped(n.pcs.get(), &n.ctx, &n.slot, 0, 0));
}

/* Every type of the full search on a noisy residual: the winner's
 * reconstruction is the decoder's for its type, and its distortion is
 * measured on it. */
TEST(TxTypeSearch, TheChosenTypeReconstructsAsTheDecoderDoes) {
    TxWorld w(3, TX_8X8);
    w.fill(31, 50);
    w.ctx.spatial_sse_allowed          = 1;
    w.ctx.txt_ctrls.intra_groups_small = 6;
    w.ctx.txt_ctrls.intra_groups_large = 6;
    uint64_t        rate;
    BlockDistortion d;
    w.search(60, 0, rate, d);
    const TxfmType best = (TxfmType)w.cand.tx_type[0];
    ASSERT_NE(w.slot.eob[0], 0);
    const uint64_t sse = w.expect_decoder_recon(TX_8X8, best);
    EXPECT_EQ(d.dist[DIST_RECON], 16 * sse);
    EXPECT_EQ(d.dist[DIST_PRED], 16 * w.sse_pred(8, 8));
    EXPECT_EQ(w.ctx.full_cost.coeff_offset, 64u);
}

/* ---- single-transform path and conventions ---- */

TEST(LumaDctOnly, PixelDomainAgainstTheDecoderReconstruction) {
    TxWorld w(3, TX_16X16);
    w.fill(41, 40);
    w.ctx.spatial_sse_allowed = 1;
    w.cand.block_mi.pred_mode = NEARESTMV; /* inter-like: the residual is already there */
    uint64_t        rate = 0;
    BlockDistortion d{};
    evaluate_luma_dct_only(w.pcs.get(), &w.ctx, &w.slot, 0, 80, &rate, &d);
    ASSERT_NE(w.slot.eob[0], 0);
    const uint64_t sse = w.expect_decoder_recon(TX_16X16, DCT_DCT);
    EXPECT_EQ(d.dist[DIST_RECON], 16 * sse);
    EXPECT_EQ(w.slot.y_has_coeff, 1);
    const uint16_t e = w.slot.eob[0];
    EXPECT_EQ(rate, e < 4 ? (uint64_t)(e + 6) * 1000 : (uint64_t)(e + 15) * 400);
    EXPECT_EQ(w.cand.tx_type_uv, DCT_DCT);
}

/* The single-transform path left untransformed: the distortion is the
 * prediction error in either domain, whatever the transform buffer holds. */
TEST(LumaDctOnly, SkippedTransformMeasuresThePredictionError) {
    for (uint8_t spatial : {0, 1}) {
        TxWorld w(3, TX_16X16);
        w.fill(43, 30);
        w.cand.block_mi.pred_mode = NEARESTMV;
        w.ctx.spatial_sse_allowed = spatial;
        for (size_t i = 0; i < w.coeff.y.size(); ++i) w.coeff.y[i] = (uint8_t)(i * 53);
        uint64_t        rate = 0;
        BlockDistortion d{};
        evaluate_luma_dct_only(w.pcs.get(), &w.ctx, &w.slot, 1, 80, &rate, &d);
        EXPECT_EQ(w.slot.eob[0], 0);
        EXPECT_EQ(d.dist[DIST_RECON], 16 * w.sse_pred(16, 16)) << (int)spatial;
        EXPECT_EQ(d.dist[DIST_PRED], 16 * w.sse_pred(16, 16)) << (int)spatial;
        EXPECT_EQ(rate, 6000u);
    }
}

TEST(LumaTxbRate, EstimatesByLevel) {
    struct Case {
        uint8_t  level;
        uint16_t eob;
        uint32_t w, h;
        uint64_t expected; /* exact rate passed: 777 */
    };
    const Case cases[] = {
        {0, 0, 8, 8, 6000},  {0, 0, 4, 4, 6000}, /* both estimates give 6,000 */
        {2, 0, 8, 8, 6000},  {2, 0, 4, 4, 777},  {1, 0, 8, 8, 777},
        {0, 3, 32, 32, 9000}, {0, 16, 32, 32, 12400}, {2, 16, 32, 32, 777},
    };
    md_test::MdPicture p;
    for (const Case &c : cases) {
        p.ctx.full_cost.rate_approx_level = c.level;
        EXPECT_EQ(luma_txb_rate(&p.ctx, c.eob, c.w, c.h, 777), c.expected) << (&c - cases);
    }
}

TEST(RowStep, TransformSizesAndDepthLimits) {
    EXPECT_EQ(tx_size_by_row_step(TX_32X32, 2), TX_32X8);
    EXPECT_EQ(tx_size_by_row_step(TX_8X8, 2), TX_8X8);
    EXPECT_EQ(tx_size_by_row_step(TX_8X8, 1), TX_8X4);
    EXPECT_EQ(tx_size_by_row_step(TX_64X64, 1), TX_64X32);
    EXPECT_EQ(tx_size_by_row_step(TX_16X32, 1), TX_16X32);
    const std::pair<BlockSize, uint8_t> depths[] = {{BLOCK_4X4, 0},   {BLOCK_8X4, 0},   {BLOCK_8X8, 1},
                                                    {BLOCK_8X16, 2},  {BLOCK_64X64, 2}, {BLOCK_4X16, 2},
                                                    {BLOCK_64X16, 2}, {BLOCK_64X128, 0}, {BLOCK_128X128, 0}};
    for (auto &d : depths) EXPECT_EQ(max_tx_depth_for_bsize(d.first), d.second) << d.first;
}

/* The depth-search switches, the intra depth limits and (when `bypass` is
 * set) a low fast distortion at the last stage that bypasses the search. */
void set_depth_search(TxWorld &w, uint8_t enabled, uint8_t now, uint8_t limit, uint8_t bypass) {
    w.ctx.txs_ctrls.enabled                  = enabled;
    w.ctx.txs_ctrls.depth_limit_intra_square = limit;
    w.ctx.txs_ctrls.depth_limit_intra_nsq    = limit;
    w.ctx.full_cost.depth_search_now         = now;
    if (bypass) {
        w.ctx.md_stage                = 3;
        w.ctx.md_staging_continue    = 1;
        w.ctx.full_cost.bypass_factor = 1;
        w.ctx.qindex                  = 10;
        w.slot.fast_luma_distortion   = 5;
    }
}

TEST(TxDepthRange, SearchSwitchesEdgesBypassAndLimits) {
    struct Case {
        uint8_t  enabled, now, cand_depth;
        uint16_t pic_w;
        uint8_t  limit;
        uint32_t mode;
        uint8_t  bypass;
        uint8_t  first, last;
    };
    const Case cases[] = {
        {0, 1, 2, 64, 2, DC_PRED, 0, 0, 0},
        {1, 0, 1, 64, 2, DC_PRED, 0, 1, 1},
        {1, 1, 0, 64, 2, DC_PRED, 0, 0, 2},
        {1, 1, 0, 8, 2, DC_PRED, 0, 0, 0}, /* crosses the right edge */
        {1, 1, 0, 64, 1, DC_PRED, 0, 0, 1}, /* intra square limit */
        {1, 1, 0, 64, 2, NEWMV, 0, 0, 0},   /* the inter limit is 0 here */
        {1, 1, 0, 64, 2, DC_PRED, 1, 0, 0},
    };
    for (const Case &c : cases) {
        TxWorld w(3, TX_16X16);
        w.ppcs->aligned_width    = c.pic_w;
        w.cand.block_mi.tx_depth  = c.cand_depth;
        w.cand.block_mi.pred_mode = c.mode;
        set_depth_search(w, c.enabled, c.now, c.limit, c.bypass);
        uint8_t first = 9, last = 9;
        get_tx_depth_range(w.pcs.get(), &w.ctx, &w.slot, &first, &last);
        EXPECT_EQ(first, c.first) << (&c - cases);
        EXPECT_EQ(last, c.last) << (&c - cases);
    }
}

/* A 16x16 block at the origin that ends exactly on the picture's aligned
 * right or bottom edge lies inside it and keeps the whole depth range; one
 * that reaches past either edge searches depth 0 only. */
TEST(TxDepthRange, BlockEndingOnThePictureEdgeKeepsItsDepths) {
    struct Case {
        uint16_t pic_w, pic_h;
        uint8_t  last;
    };
    const Case cases[] = {{16, 16, 2}, {16, 64, 2}, {64, 16, 2}, {8, 64, 0}, {64, 8, 0}};
    for (const Case &c : cases) {
        TxWorld w(3, TX_16X16);
        ASSERT_EQ(w.geom.width, 16);
        w.ppcs->aligned_width  = c.pic_w;
        w.ppcs->aligned_height = c.pic_h;
        w.cand.block_mi.pred_mode = DC_PRED;
        set_depth_search(w, 1, 1, 2, 0);
        uint8_t first = 9, last = 9;
        get_tx_depth_range(w.pcs.get(), &w.ctx, &w.slot, &first, &last);
        EXPECT_EQ(first, 0) << c.pic_w << "x" << c.pic_h;
        EXPECT_EQ(last, c.last) << c.pic_w << "x" << c.pic_h;
    }
}

/* A lossless block codes 4x4 transforms only and signals no size: its one
 * depth is the one that splits it into 4x4 transforms, whatever the search
 * switches, the edge, the limits or the bypass would choose. */
TEST(TxDepthRange, LosslessBlocksTakeTheFourByFourDepth) {
    struct Case {
        TxSize  size; /* the block's depth-0 transform: its shape */
        uint8_t enabled, now, limit, bypass;
        uint8_t depth;
    };
    const Case cases[] = {
        {TX_4X4, 1, 1, 2, 0, 0}, {TX_8X8, 0, 0, 0, 0, 1},   {TX_8X8, 1, 1, 0, 0, 1},
        {TX_8X8, 1, 1, 2, 1, 1}, {TX_16X16, 1, 1, 1, 0, 2}, {TX_16X16, 0, 0, 0, 1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << (&c - cases));
        TxWorld w(3, c.size);
        w.pcs->lossless[0] = 1;
        set_depth_search(w, c.enabled, c.now, c.limit, c.bypass);
        uint8_t first = 9, last = 9;
        get_tx_depth_range(w.pcs.get(), &w.ctx, &w.slot, &first, &last);
        EXPECT_EQ(first, c.depth);
        EXPECT_EQ(last, c.depth);
        EXPECT_EQ(w.geom.tx_size[first], TX_4X4);
        // The same block in a lossy segment searches as the switches say.
        w.pcs->lossless[0] = 0;
        get_tx_depth_range(w.pcs.get(), &w.ctx, &w.slot, &first, &last);
        if (!c.enabled)
            EXPECT_EQ(last, 0);
    }
}

TEST(FullCostBypass, LowFastDistortionAtTheLastStage) {
    struct Case {
        uint32_t factor, fast_dist;
        int32_t  stage;
        uint8_t  staging, has_coeff, qindex;
        bool     bypass;
    };
    /* 16x16 block: area 256. */
    const Case cases[] = {
        {2, 127, 3, 1, 0, 1, true},  /* 254 < 256 */
        {2, 128, 3, 1, 0, 1, false}, /* 256 */
        {0, 0, 3, 1, 0, 1, false},   {2, 1, 2, 1, 0, 1, false},
        {2, 1, 3, 0, 0, 1, false},   {2, 1, 3, 1, 1, 1, false},
    };
    for (const Case &c : cases) {
        TxWorld w(3, TX_16X16);
        w.ctx.md_stage                   = c.stage;
        w.ctx.full_cost.bypass_factor    = c.factor;
        w.ctx.md_staging_continue       = c.staging;
        w.ctx.qindex                     = c.qindex;
        w.slot.block_has_coeff           = c.has_coeff;
        w.slot.fast_luma_distortion      = c.fast_dist;
        EXPECT_EQ(full_cost_bypass(&w.ctx, &w.slot) != 0, c.bypass) << (&c - cases);
    }
}

TEST(ResidualSubsampling, EvenAndOddRowDeviation) {
    struct Case {
        int     even_error, odd_error; /* per sample */
        uint8_t threshold;
        int8_t  decision;
    };
    const Case cases[] = {
        {0, 0, 1, 1},   /* both SADs 0 clamp to 1: deviation 0 */
        {2, 0, 1, 0},   /* the odd SAD clamps to 1 */
        {2, 2, 1, 1},
        {2, 1, 99, 0},  /* even twice the odd: 100 % */
        {2, 1, 100, 1},
        {2, 4, 49, 0},  /* (2 - 4) / 4: 50 % */
        {2, 4, 50, 1},
    };
    for (const Case &c : cases) {
        TxWorld w(3, TX_64X64);
        ASSERT_EQ(w.geom.width, 64);
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                w.pred.at(x, y)          = 100;
                w.input.at(x + 8, y + 8) = (uint8_t)(100 + (y % 2 ? c.odd_error : c.even_error));
            }
        w.ctx.subres_ctrls.threshold = c.threshold;
        w.ctx.subres_ctrls.decision  = -1;
        decide_residual_subsampling(&w.ctx, &w.slot, &w.input.desc, 8 * w.input.desc.stride_y + 8, 0);
        EXPECT_EQ(w.ctx.subres_ctrls.decision, c.decision) << (&c - cases);
    }
}



/* ---- the evaluation of a candidate ---- */

/* An inter candidate whose prediction is current: the driver forms its
 * residual, codes its luma with the single DCT_DCT and its chroma, and
 * leaves the coefficient summary in the slot. */
TEST(FullCostCandidate, InterCandidateWithChroma) {
    TxWorld w(3, TX_16X16);
    std::vector<uint8_t> in_c[2], pr_c[2], rc_c[2], re_c[2], dq_c[2], q_c[2], co_c[2];
    for (int p = 0; p < 2; ++p) {
        in_c[p].assign(40 * 40, 0);
        pr_c[p].assign(32 * 32, 0);
        rc_c[p].assign(32 * 32, 0);
        re_c[p].assign(32 * 32 * 2, 0);
        dq_c[p].assign(32 * 32 * 4, 0);
        q_c[p].assign(32 * 32 * 4, 0);
        co_c[p].assign(32 * 32 * 4, 0);
    }
    auto planes = [](UdPictureBufferDesc &d, std::vector<uint8_t> *v, uint16_t stride) {
        d.plane_cb  = v[0].data();
        d.plane_cr  = v[1].data();
        d.stride_cb = d.stride_cr = stride;
    };
    planes(w.input.desc, in_c, 40);
    planes(w.pred.desc, pr_c, 32);
    planes(w.recon.desc, rc_c, 32);
    planes(w.residual.desc, re_c, 32);
    planes(w.dq.desc, dq_c, 32);
    planes(w.q.desc, q_c, 32);
    planes(w.coeff.desc, co_c, 32);
    std::mt19937 rng(61);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            w.pred.at(x, y)          = (uint8_t)(60 + rng() % 100);
            w.input.at(x + 8, y + 8) = (uint8_t)(w.pred.at(x, y) + rng() % 61 - 30);
        }
    for (int p = 0; p < 2; ++p)
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                pr_c[p][y * 32 + x]             = 128;
                in_c[p][(y + 4) * 40 + x + 4] = (uint8_t)(128 + rng() % 81 - 40);
            }
    w.cand.block_mi.pred_mode = NEARESTMV;
    w.cand.block_mi.flags     = MI_FLAG_SKIP_MODE;
    w.slot.valid_luma_pred    = 1;
    w.ctx.spatial_sse_allowed  = 1;
    w.full_cost_with_chroma();
    EXPECT_EQ(w.cand.block_mi.flags & MI_FLAG_SKIP_MODE, 0);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            ASSERT_EQ(((int16_t *)w.residual.y.data())[y * 64 + x], w.input.at(x + 8, y + 8) - w.pred.at(x, y));
    for (int p = 0; p < 2; ++p)
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x)
                ASSERT_EQ(((int16_t *)re_c[p].data())[y * 32 + x], in_c[p][(y + 4) * 40 + x + 4] - 128);
    ASSERT_NE(w.slot.eob[0], 0);
    EXPECT_EQ(w.slot.luma_nz_count, w.slot.eob[0]);
    EXPECT_EQ(w.slot.y_has_coeff, 1);
    EXPECT_NE(w.slot.eob[MD_TXB_CB], 0);
    EXPECT_EQ(w.slot.u_has_coeff, 1);
    EXPECT_EQ(w.slot.block_has_coeff, 1);
    /* The slot's full cost from its total distortion and rate at the full lambda. */
    EXPECT_GT(w.slot.total_distortion, 0u);
    EXPECT_GT(w.slot.total_rate, 0u);
    EXPECT_EQ(w.full_cost, 128ull * w.slot.total_distortion + ((2000ull * w.slot.total_rate + 256) >> 9));
}

// A full-cost refresh of an intra candidate's chroma alone does not leave
// the next candidate's luma unpredicted: its prediction picture would keep
// whatever an earlier candidate left there.
TEST(FullCostCandidate, IntraChromaRefreshLeavesTheNextLumaPrediction) {
    TxWorld w(3, TX_16X16);
    setup_intra_c_only();
    ASSERT_EQ(w.geom.origin_x, 0);
    ASSERT_EQ(w.geom.origin_y, 0);
    std::vector<uint8_t> chroma[7][2];
    UdPictureBufferDesc *pics[7] = {&w.input.desc, &w.pred.desc, &w.recon.desc, &w.residual.desc,
                                    &w.dq.desc,    &w.q.desc,    &w.coeff.desc};
    for (int k = 0; k < 7; ++k) {
        const uint16_t stride = k ? 32 : 40;
        for (int p = 0; p < 2; ++p) chroma[k][p].assign((size_t)stride * stride * 4, k ? 0 : 128);
        pics[k]->plane_cb  = chroma[k][0].data();
        pics[k]->plane_cr  = chroma[k][1].data();
        pics[k]->stride_cb = pics[k]->stride_cr = stride;
    }
    // Neighbour arrays of a first block: nothing reconstructed around it.
    std::vector<uint8_t> rows[3][3];
    NeighborArray        na[3]{};
    for (int p = 0; p < 3; ++p) {
        for (auto &r : rows[p]) r.assign(256, 0);
        na[p].top_array = rows[p][0].data(), na[p].left_array = rows[p][1].data();
        na[p].top_left_array = rows[p][2].data(), na[p].max_pic_h = 64, na[p].unit_size = 1;
        w.ctx.neighbors.recon[p] = &na[p];
    }
    MacroBlockD xd{};
    xd.mb_to_right_edge = xd.mb_to_bottom_edge = (16 - 4) * 32;
    xd.tile.mi_row_end = xd.tile.mi_col_end = 16;
    w.blk.mbd                               = &xd;
    w.scs->seq_header.sb_block_size         = BLOCK_64X64;
    w.fill(83, 20);
    w.cand.block_mi.pred_mode      = DC_PRED;
    w.cand.block_mi.uv_mode        = DC_PRED;
    w.ctx.predict_chroma           = 1;
    w.full_cost_with_chroma();
    // The next candidate, luma only: a first block predicts DC as 128.
    for (uint32_t y = 0; y < 16; ++y) memset(&w.pred.at(0, y), 0xCD, 16);
    w.ctx.predict_chroma = 0;
    md_intra_prediction(0, &w.ctx, w.pcs.get(), &w.slot);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) ASSERT_EQ(w.pred.at(x, y), 128) << x << ", " << y;
}

TEST(FullCostCandidate, SubsamplingIsDecidedOnceByTheFirst64x64AtTheLastStage) {
    for (int32_t stage : {2, 3}) {
        TxWorld w(3, TX_64X64);
        w.fill(71, 0);
        w.cand.block_mi.pred_mode     = NEARESTMV;
        w.slot.valid_luma_pred        = 1;
        w.ctx.md_stage                = stage;
        w.ctx.subres_ctrls.threshold  = 10;
        w.ctx.subres_ctrls.decision   = -1;
        w.ctx.subres_ctrls.row_step   = 1;
        w.current_block().qindex      = 60;
        const BlockSampleOffsets off{8u * w.input.desc.stride_y + 8u, 0, 0, 0};
        md_full_cost_candidate(w.pcs.get(), &w.ctx, &w.slot, &w.input.desc, &off);
        EXPECT_EQ(w.ctx.subres_ctrls.decision, stage == 3 ? 1 : -1);
        EXPECT_EQ(w.ctx.subres_ctrls.row_step, stage == 3 ? 1 : 0);
    }
}

/* ---- transform-depth search ---- */

/* The two scratch slots of depths 1 and 2, owning their pictures. */
struct ScratchSlots {
    struct One : SlotPictures {
        One() { cand.block_mi.tx_depth = 7; /* never searched */ }
    } one[2];
    explicit ScratchSlots(TxWorld &w) {
        w.ctx.scratch_slots[0] = &one[0].slot;
        w.ctx.scratch_slots[1] = &one[1].slot;
        w.ctx.sb_size          = TxWorld::kS;
    }
};

/* An inter candidate of a 16x16 block: its residual is formed once for the block. */
TxWorld &inter_block(TxWorld &w, uint32_t seed, int spread) {
    w.fill(seed, spread);
    w.cand.block_mi.pred_mode       = NEWMV;
    w.ctx.spatial_sse_allowed       = 0;
    w.ctx.txs_ctrls.enabled         = 1;
    return w;
}

/* Also with the projected-cost exit on: there is no earlier depth to project from. */
TEST(TxDepthSearch, ForcedDepthOneIsEvaluatedAndAdopted) {
    for (uint32_t exit_percent : {0u, 100u}) {
        TxWorld      w(3, TX_16X16);
        ScratchSlots s(w);
        inter_block(w, 51, 40);
        w.ctx.txs_ctrls.depth_exit_percent = exit_percent;
        uint64_t        rate = 0;
        BlockDistortion d{};
        search_tx_depth(&w.slot, &w.ctx, w.pcs.get(), 1, 1, 60, &rate, &d);
        EXPECT_EQ(w.cand.block_mi.tx_depth, 1);
        /* Four 8x8 transform blocks, each from the block residual copied into the scratch slot. */
        uint64_t sum_rate = 0;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(w.slot.eob[i], s.one[0].slot.eob[i]);
            sum_rate += w.slot.eob[i] < 1 ? 6000u : (uint64_t)(w.slot.eob[i] + 30) * 100;
        }
        EXPECT_EQ(rate, sum_rate);
        EXPECT_EQ(w.slot.y_has_coeff, s.one[0].slot.y_has_coeff);
        EXPECT_NE(w.slot.y_has_coeff, 0);
        EXPECT_EQ(memcmp(w.dq.y.data(), s.one[0].dq.y.data(), 256 * 4), 0);
        EXPECT_EQ(memcmp(s.one[0].residual.y.data(), w.residual.y.data(), w.residual.y.size()), 0);
        EXPECT_EQ(s.one[1].cand.block_mi.tx_depth, 7);
        EXPECT_GT(d.dist[DIST_PRED], 0u);
    }
}

/* An intra candidate at depth 1: each 8x8 transform block is predicted from
 * the reconstruction of the earlier ones through the depth's neighbour
 * array. At the picture's top-left corner the first block has no
 * neighbours (DC 128); the one to its right predicts DC from its left
 * column, the first block's reconstruction. */
/* An intra 16x16 block at the picture's top-left corner with the tile's
 * luma reconstruction arrays of depths 0, 1 and 2. */
struct IntraDepthArrays {
    NeighborArray   na[3] = {};
    NeighborArray  *kinds[MD_NA_RECON_COUNT] = {&na[0], &na[1], &na[2], nullptr, nullptr};
    NeighborArray **tiles[1]                 = {kinds};
    MacroBlockD     xd{};
    explicit IntraDepthArrays(TxWorld &w) {
        setup_intra_c_only();
        for (NeighborArray &a : na) EXPECT_EQ(neighbor_array_ctor(&a, 64, 64, 1, 1, 1, NEIGHBOR_ARRAY_FULL_MASK), 0);
        w.pcs->md_recon_na[0] = tiles;
        xd.mb_to_right_edge = xd.mb_to_bottom_edge = (16 - 4) * 32;
        xd.tile.mi_row_end = xd.tile.mi_col_end = 16;
        w.blk.mbd                 = &xd;
        w.ctx.txs_ctrls.enabled   = 1;
        w.ctx.spatial_sse_allowed = 1;
    }
    ~IntraDepthArrays() {
        for (NeighborArray &a : na) neighbor_array_dtor(&a);
    }
};

TEST(TxDepthSearch, IntraDepthOnePredictsFromTheEarlierTransformBlocks) {
    TxWorld      w(3, TX_16X16);
    ScratchSlots s(w);
    w.fill(81, 40);
    IntraDepthArrays arrays(w);
    uint64_t        rate = 0;
    BlockDistortion d{};
    search_tx_depth(&w.slot, &w.ctx, w.pcs.get(), 1, 1, 60, &rate, &d);
    EXPECT_EQ(w.cand.block_mi.tx_depth, 1);
    uint32_t left_sum = 0;
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) ASSERT_EQ(w.pred.at(x, y), 128) << x << "," << y;
        left_sum += s.one[0].recon.at(7, y);
    }
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 8; x < 16; ++x) ASSERT_EQ(w.pred.at(x, y), (left_sum + 4) >> 3) << x << "," << y;
}

/* After a search over depths 0 and 1 of an intra candidate, intra prediction
 * (of the next candidates and blocks) and the block's reconstruction write
 * go to the depth-0 luma array again, not to the one depth 1 was priced with. */
TEST(TxDepthSearch, DeeperDepthsLeaveTheDepthZeroArraysSelected) {
    for (uint8_t first : {0, 1}) {
        TxWorld      w(3, TX_16X16);
        ScratchSlots s(w);
        w.fill(83, 40);
        IntraDepthArrays arrays(w);
        w.ctx.neighbors.recon[0] = &arrays.na[0];
        uint64_t        rate = 0;
        BlockDistortion d{};
        search_tx_depth(&w.slot, &w.ctx, w.pcs.get(), first, 1, 60, &rate, &d);
        EXPECT_EQ(w.ctx.neighbors.recon[0], &arrays.na[0]) << (int)first;
    }
}

/* The depth's reconstruction array is seeded with the left column over twice
 * the block height, but never past the superblock: below it lies the next
 * superblock row, which another thread may be coding, and whose samples are
 * never available to this block. */
TEST(TxDepthSearch, SeedingStopsAtTheSuperblockBottom) {
    for (uint8_t sb : {16, 64}) {
        TxWorld          w(3, TX_16X16);
        IntraDepthArrays arrays(w);
        w.ctx.sb_size     = sb;
        w.ctx.sb_origin_y = 0;
        w.ctx.blk_origin_x = w.ctx.blk_origin_y = 0;
        NeighborArray &src = arrays.na[0], &dst = arrays.na[1];
        memset(src.left_array, 0xAA, 64);
        memset(dst.left_array, 0x55, 64);
        seed_depth_neighbor_arrays(w.pcs.get(), &w.ctx, 0, 1);
        const uint32_t h = w.ctx.current_geometry->height, end = sb < 2 * h ? sb : 2 * h;
        for (uint32_t y = 0; y < 64; ++y)
            EXPECT_EQ(dst.left_array[y], y < end ? 0xAA : 0x55) << "superblock " << (int)sb << " row " << y;
    }
}

TEST(TxDepthSearch, DepthZeroAloneGivesItsOwnResults) {
    TxWorld w(3, TX_16X16);
    inter_block(w, 53, 40);
    TxWorld ref(3, TX_16X16);
    inter_block(ref, 53, 40);
    uint64_t        rate = 0, ref_rate = 0;
    BlockDistortion d{}, ref_d{};
    search_tx_depth(&w.slot, &w.ctx, w.pcs.get(), 0, 0, 60, &rate, &d);
    ref.ctx.full_cost.tx_depth = 0;
    ref.ctx.full_cost.txb_index = 0;
    ref.search(60, 0, ref_rate, ref_d);
    EXPECT_EQ(rate, ref_rate);
    EXPECT_EQ(d.dist[DIST_RECON], ref_d.dist[DIST_RECON]);
    EXPECT_EQ(d.dist[DIST_PRED], ref_d.dist[DIST_PRED]);
    EXPECT_EQ(w.cand.block_mi.tx_depth, 0);
}

TEST(TxDepthSearch, FewCoefficientsAtDepthZeroSkipDeeperDepths) {
    for (uint8_t min_count : {0, 1}) {
        TxWorld      w(3, TX_16X16);
        ScratchSlots s(w);
        inter_block(w, 55, 1); /* quantizes to nothing */
        w.ctx.txs_ctrls.min_coeff_count = min_count;
        uint64_t        rate = 0;
        BlockDistortion d{};
        search_tx_depth(&w.slot, &w.ctx, w.pcs.get(), 0, 2, 200, &rate, &d);
        EXPECT_EQ(w.slot.eob[0], 0);
        EXPECT_EQ(w.cand.block_mi.tx_depth, 0);
        EXPECT_EQ(s.one[0].cand.block_mi.tx_depth, min_count ? 7 : 1) << (int)min_count;
        EXPECT_EQ(s.one[1].cand.block_mi.tx_depth, min_count ? 7 : 2) << (int)min_count;
    }
}

} // namespace
