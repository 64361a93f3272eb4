/*
 * Chroma complexity of a block: from the chroma prediction errors against
 * twice the luma one over the chroma-sized area, and from the input chroma
 * variance.
 */
#include <vector>

#include <memory>
#include <random>

#include "block_geometry.h"
#include "encode_context.h"
#include "full_loop.h"
#include "intra_prediction.h"
#include "quantize.h"
#include "gtest/gtest.h"
#include "md_chroma.h"
#include "md_test_helpers.h"
#include "mv_cost.h"
#include "test_txfm_reference.h"

namespace {

// A square luma plane of stride x stride bytes, with both chroma planes at half its size each way,
// all zero. desc points into the vectors, so they must keep their size, and a copied Planes3 would
// have a desc that still points into its source.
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

// A 16x16 block at the picture's top left, with input and predicted samples the test controls.
// slot points at this object's own pred, so each world is built in place and not copied.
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
        // Flat luma, so the error is the same at every sample: luma_err 1 sets the input to 101
        // against 100. The sum is cast to 8 bits, so 100 plus an error has to stay within 0..255.
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) {
                pred.y[y * 64 + x]  = 100;
                input.y[y * 64 + x] = (uint8_t)(100 + luma_err);
            }
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                // The checkerboard ignores cb_err and goes into both input and prediction. Cb then
                // has no error, but each sample lies 30 from the mean of 130, which gives 30 x 30
                // = 900.
                const uint8_t cb = cb_checker ? (uint8_t)((x + y) % 2 ? 160 : 100) : (uint8_t)(100 + cb_err);
                pred.cb[y * 32 + x]  = cb_checker ? cb : 100;
                pred.cr[y * 32 + x]  = 100;
                input.cb[y * 32 + x] = cb;
                input.cr[y * 32 + x] = (uint8_t)(100 + cr_err);
            }
    }
};

// The states seen here are 0 for neither plane, 1 for both, 2 for Cb alone and 3 for Cr alone. A
// chroma error of 3 gives 3 x 32 = 96, above the luma's 64, while 2 gives exactly 64 and marks
// nothing.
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
    // Each case needs a new world, since the call updates chroma_complexity in place. Start 2 with
    // a Cr error of 3 ends at 1, and a start of 1 or 2 without chroma errors stays as it was.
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
        // The last argument switches the variance test on. Cr is flat and predicted exactly, so
        // only Cb can be marked, and only with the test on.
        detect_complex_chroma(&w.ctx, &w.slot, &w.input.desc, &w.offsets, test);
        EXPECT_EQ(w.ctx.chroma_complexity, test ? 2 : 0);
    }
    /* Both planes complex by their errors: the variance test cannot lower the state. */
    ChromaComplexity w;
    // Both input chroma planes are flat at 103 and have no variance, so state 1 comes from the
    // errors alone.
    w.fill(1, 3, 3);
    detect_complex_chroma(&w.ctx, &w.slot, &w.input.desc, &w.offsets, 1);
    EXPECT_EQ(w.ctx.chroma_complexity, 1);
}


// One index holds both magnitudes less one, U in the high four bits and V in the low four: 0x21
// gives 3 and 2, 0xF0 gives 16 and 1. A zero sign overrides its half of the index.
TEST(CflAlpha, JointSignAndIndexByTheAv1Rule) {
    struct Case {
        uint8_t signs, idx;
        int32_t u, v;
    };
    // signs + 1 splits into 3 x U + V, with 0 for zero, 1 for negative and 2 for positive: 6 + 1 =
    // 3 x 2 + 1 is U positive, V negative. Both zero would need signs = -1, so that pair has no
    // code.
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
    // The sizes count bytes. residual holds 16-bit samples and the last three 32-bit ones, so they
    // are two and four times as wide to fit 64 luma samples in a line.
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
        // Nothing in this fixture fills the table, and the zero best cost expected below relies on
        // it charging nothing.
        ctx.rate_tables                            = rates.get();
        ctx.rdoq_ctrls.satd_factor                 = 255;
        ctx.full_lambda[0]                         = 1000;
        ctx.qindex                                 = 40;
        // The context and the slot borrow buffers of this object, so a CflWorld has to stay where
        // it was built.
        ctx.cfl_luma                               = luma.data();
        ctx.cfl_ac                                 = ac.data();
        ctx.cfl_prediction                         = &cfl_pred.desc;
        ctx.tx_coeffs                              = &coeff.desc;
        /* Strides of the 16-bit and 32-bit pictures in samples. */
        residual.desc.stride_cb = residual.desc.stride_cr = 32;
        // Planes3 left byte strides here: 256 / 2 = 128 bytes, which is 32 samples of four bytes.
        dq.desc.stride_cb = dq.desc.stride_cr = q.desc.stride_cb = q.desc.stride_cr = 32;
        coeff.desc.stride_cb = coeff.desc.stride_cr = 32;
        slot.cand             = &cand;
        slot.prediction       = &pred.desc;
        slot.residual         = &residual.desc;
        slot.transform_coeffs = &dq.desc;
        slot.quantized_coeffs = &q.desc;
        cand.block_mi.uv_mode = 13;
        // The luma has to vary, because CfL scales its deviation from the block average and flat
        // luma would make every alpha predict the same. The fixed seed repeats the samples in each
        // run.
        std::mt19937 rng(77);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) pred.y[y * 64 + x] = (uint8_t)(40 + rng() % 170);
        // Luma spans 40 to 209, so it deviates by less than 170, and alpha 3, counted in eighths,
        // moves a sample by less than 64. Around 128 nothing is clipped.
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) pred.cb[y * 32 + x] = pred.cr[y * 32 + x] = 128;
        // Needs the predicted luma and the context's buffers in place, and has to come before the
        // two predictions below, which read the ac values.
        prepare_cfl_luma(pcs.get(), &ctx, &slot);
        ryx_cfl_predict_lbd_c(ac.data(), pred.cb.data(), 32, input.cb.data(), 32, 3, 8, 8, 8);
        ryx_cfl_predict_lbd_c(ac.data(), pred.cr.data(), 32, input.cr.data(), 32, -2, 8, 8, 8);
    }
};

TEST(CflAlphaSearch, FindsTheAlphasOfAnExactPrediction) {
    for (uint8_t reach : {16, 0}) {
        CflWorld w;
        w.ctx.full_cost.cfl_reach = reach;
        // No check expects 99, so an index left unwritten fails the test.
        uint8_t        idx = 99, sign = 99;
        const uint64_t best = search_cfl_alpha(w.pcs.get(), &w.slot, &w.ctx, &w.input.desc, 0, 0, &idx, &sign);
        EXPECT_NE(best, MD_MAX_COST);
        if (reach) {
            EXPECT_EQ(sign, 6) << "U positive, V negative";
            // Magnitude 3 is stored as 2 in the high bits and magnitude 2 as 1 in the low bits, so
            // 0x21.
            EXPECT_EQ(idx, (2 << 4) | 1);
            EXPECT_EQ(best, 0u) << "no distortion and no rate at the exact alphas";
        } else {
            /* Magnitude 1 at most: the exact alphas are out of reach. */
            EXPECT_EQ(idx, 0);
            // With alphas 3 and -2 out of reach, some chroma error remains and the cost cannot be
            // zero.
            EXPECT_GT(best, 0u);
        }
    }
}

} // namespace
