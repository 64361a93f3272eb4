/*
 * Checks the base qindex and chroma deltas that crf_picture_qindex gives a picture at constant
 * quality. A world holds one picture with its sequence and encode context; key() or inter() says
 * what kind of picture it is, and run() computes the qindex and returns it from the parent set.
 * Some tests expect worked numbers, others compare two worlds that differ in one setting or sweep
 * the qp and check the order of the results.
 */
#include <stdint.h>

#include "common/definitions.h"
#include "common/av1_tables.h"
#include "picture/encode_context.h"
#include "entropy/frame_header.h"
#include "gtest/gtest.h"
#include "support/picture_set_fixture.h"
#include "transform/quant_lambda.h"
#include "rate_control/picture_qindex.h"
#include "rate_control/rc_state.h"
#include "base/ryx_object.h"

namespace {

// Mode 0 without look-ahead data and without fixed offsets.
struct CqpWorld : PictureSet {
    // Zeroed memory from the library's own allocator, built by encode_context_ctor and released
    // through the matching object macro, not by delete.
    EncodeContext *ctx = (EncodeContext *)ryx_calloc(1, sizeof(EncodeContext));
    CqpWorld() {
        encode_context_ctor(ctx, nullptr);
        scs->encode_context          = ctx;
        UdRyxAv1EncConfiguration &c  = scs->static_config;
        c.rate_control_mode          = RC_MODE_CQP_CRF;
        // Qp 35 stands for qindex 140, the starting point of the numbers expected below.
        c.qp                         = 35;
        c.min_qp_allowed             = 0;
        c.max_qp_allowed             = 63;
        c.intra_period_length        = 64;
        scs->rc_qindex_derivation    = 1;
        ppcs->hierarchical_levels    = 5;
        ppcs->picture_qp             = 35;
    }
    ~CqpWorld() { RYX_DELETE_OBJECT(ctx); }
    void key() {
        ppcs->frame_type           = KEY_FRAME;
        ppcs->slice_type           = 1;
        ppcs->is_reference         = 1;
        ppcs->temporal_layer_index = 0;
    }
    void inter(uint8_t layer, bool reference) {
        ppcs->frame_type           = INTER_FRAME;
        ppcs->slice_type           = 0;
        ppcs->is_reference         = reference;
        ppcs->temporal_layer_index = layer;
    }
    // The parent's picture_qp is rewritten as well, so a second run on the same world does not
    // start from the fixture's value.
    int32_t run() {
        crf_picture_qindex(pcs.get());
        return ppcs->base_qindex;
    }
};

// First qindex whose 8-bit AC quantizer reaches a step.
int32_t first_ac_at_least(double step) {
    // The table rises with the qindex, so the first hit is the smallest qindex that reaches the
    // step.
    for (int32_t q = 0; q < 256; ++q)
        if (Ac_Qlookup[0][q] >= step)
            return q;
    return 255;
}

TEST(RcProcessTest, KeyPictureStepFallsToAQuarterAndNonReferenceKeepsItsQindex) {
    CqpWorld w;
    w.key();
    const int32_t want = first_ac_at_least(Ac_Qlookup[0][140] * 0.25);
    // The number is pinned on its own, so a changed table shows here and not as a fault in the
    // function under test.
    EXPECT_EQ(want, 47);
    EXPECT_EQ(w.run(), want);
    // The qindex goes back to a qp by rounding to the nearest multiple of four: 49 >> 2 is 12.
    EXPECT_EQ(w.ppcs->picture_qp, (47 + 2) >> 2);
    w.inter(5, false);
    // The key picture left picture_qp at 12, yet the result is the configured 140: without
    // qp_on_the_fly that field is not the input.
    EXPECT_EQ(w.run(), 140);
}

TEST(RcProcessTest, FixedOffsetsInputQpAndItsRange) {
    {
        CqpWorld w;
        UdRyxAv1EncConfiguration &c = w.scs->static_config;
        c.use_fixed_qindex_offsets  = 1;
        // One offset per temporal layer: layer 3 adds 24 to 140.
        const int32_t offs[6]       = {0, 8, 16, 24, 32, 40};
        memcpy(c.qindex_offsets, offs, sizeof(offs));
        w.inter(3, true);
        EXPECT_EQ(w.run(), 164);
    }
    {
        CqpWorld w;
        w.scs->static_config.min_qp_allowed = 20;
        w.inter(1, true);
        w.ppcs->qp_on_the_fly = 1;
        w.ppcs->picture_qp    = 10;
        // The input qp of 10 is first raised to the allowed minimum of 20, which is qindex 80.
        EXPECT_EQ(w.run(), 80);
        EXPECT_EQ(w.pcs->picture_qp, 20);
    }
    {
        // An input qp of 70 never sets qp_on_the_fly: the picture codes as one without.
        CqpWorld plain, odd;
        plain.inter(2, true);
        odd.inter(2, true);
        odd.ppcs->picture_qp = 70;
        EXPECT_EQ(odd.run(), plain.run());
    }
}

TEST(RcProcessTest, LuminanceBiasLeavesLayerZeroAndLowersDarkUpperLayers) {
    for (uint8_t layer : {0, 2}) {
        CqpWorld w, biased;
        biased.scs->static_config.luminance_qp_bias = 50;
        w.inter(layer, false);
        biased.inter(layer, false);
        // The two worlds differ in the bias alone, so any difference between the results comes
        // from it.
        w.ppcs->avg_luma = biased.ppcs->avg_luma = 50;
        const int32_t plain = w.run(), got = biased.run();
        // Layer 2, bias 50 %: sqrt(205 / 256) x 140 / 8 is 15.66.
        EXPECT_EQ(got, layer == 0 ? plain : plain - 16) << (int)layer;
    }
}

TEST(RcProcessTest, ChromaDeltasStayInTheHeaderRange) {
    // The offsets lie on both sides of the delta limits -64 and 63 and reach past the whole qindex
    // range.
    for (int32_t off : {-300, -255, -65, -64, 0, 63, 64, 200, 300})
        for (uint32_t qp : {0u, 20u, 63u}) {
            CqpWorld w;
            w.scs->static_config.qp                              = qp;
            // The inter picture below is in layer 1 and takes entry 1, while key pictures have an
            // offset of their own; both get the same value, so one expectation serves both.
            w.scs->static_config.chroma_qindex_offsets[1]        = off;
            w.scs->static_config.key_frame_chroma_qindex_offset  = off;
            for (bool key : {true, false}) {
                key ? w.key() : w.inter(1, true);
                const int32_t base = w.run();
                // The inner clamp keeps base plus offset a valid qindex, the outer one keeps the
                // delta within the header's seven signed bits. At base 47, an offset of -65 gives
                // -47, because the sum stops at 0, and an offset of 200 gives 63.
                const int32_t want = std::min(std::max(std::min(std::max(base + off, 0), 255) - base, -64), 63);
                EXPECT_EQ(w.ppcs->delta_q_u_dc, want) << off << " " << qp;
                EXPECT_EQ(w.ppcs->delta_q_v_ac, want) << off << " " << qp;
            }
        }
}

TEST(RcProcessTest, BaseQindexNeverFallsAsTheRateFactorRises) {
    for (uint8_t levels : {2, 3, 4, 5, 6})
        for (int kind = 0; kind < 3; ++kind)
            for (uint8_t layer = 0; layer <= std::min<uint8_t>(levels, 5); ++layer) {
                // Starts again for each combination of levels, kind and layer; -1 lets a first
                // qindex of 0 pass.
                int32_t last = -1;
                for (uint32_t qp = 0; qp < 64; ++qp) {
                    // A new world for each qp, so nothing an earlier run wrote can carry over into
                    // the comparison.
                    CqpWorld w;
                    w.scs->static_config.qp  = qp;
                    w.ppcs->hierarchical_levels = levels;
                    if (kind == 0)
                        w.key();
                    else
                        w.inter(layer, kind == 1);
                    // key() sets layer 0 itself, so the higher layers would only repeat the same
                    // case.
                    if (kind == 0 && layer)
                        continue;
                    const int32_t q = w.run();
                    // Equal neighbours are allowed; only a drop fails.
                    ASSERT_GE(q, last) << (int)levels << " " << kind << " " << (int)layer << " " << qp;
                    last = q;
                }
            }
}

} // namespace
