/*
 * Chroma complexity of a block: from the chroma prediction errors against
 * twice the luma one over the chroma-sized area, and from the input chroma
 * variance.
 */
#include <vector>

#include "block_geometry.h"
#include "gtest/gtest.h"
#include "md_chroma.h"
#include "md_test_helpers.h"
#include "mv_cost.h"
#include "test_txfm_reference.h"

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

} // namespace
