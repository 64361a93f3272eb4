/*
 * What the wired inter controls do: a translation that motion estimation
 * missed is found by the pass's own searches and offered as a NEWMV
 * candidate; and low-delay streams of translated pictures, whose inter
 * pictures code real motion (NEWMV, NEARESTMV and NEARMV with their mode
 * contexts), decode in libaom and dav1d to exactly the reconstruction.
 */
#include <math.h>
#include <string.h>

#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "common/av1_common.h"
#include "prediction/convolve.h"
#include "prediction/inter_prediction.h"
#include "support/intra_stream_fixture.h"
#include "support/log_capture.h"
#include "support/lowdelay_stream_fixture.h"
#include "common/macroblockd.h"
#include "mode_decision/md_inter_candidates.h"
#include "mode_decision/md_intra_candidates.h"
#include "support/md_me_results_fixture.h"
#include "mode_decision/md_mv_search.h"
#include "mode_decision/md_context.h"
#include "mode_decision/md_refs.h"
#include "presets/md_signals.h"
#include "mode_decision/mode_decision.h"
#include "prediction/mvref.h"
#include "support/md_motion_stats_fixture.h"
#include "support/picture_set_fixture.h"
#include "picture/reference_object.h"
#include "dsp/rtcd.h"
#include "support/test_buffer_utils.h"

namespace {

/* A luma picture with padding in a buffer of exactly its size. */
struct LumaPlane {
    std::vector<uint8_t> data;
    UdPictureBufferDesc  desc{};
    LumaPlane(int w, int h, int pad) {
        desc.origin_x = desc.origin_y = desc.origin_bottom_y = (uint16_t)pad;
        desc.max_width = desc.width = (uint16_t)w;
        desc.max_height = desc.height = (uint16_t)h;
        desc.stride_y                 = (uint16_t)(w + 2 * pad);
        desc.bit_depth                = 8;
        data.resize((size_t)desc.stride_y * (h + 2 * pad));
        desc.plane_y = data.data();
    }
    uint8_t &at(int x, int y) { return data[(size_t)(y + desc.origin_y) * desc.stride_y + x + desc.origin_x]; }
};

/* An inter picture whose only reference, LAST, is its input moved by (dx, dy)
 * whole pels, with motion-estimation results that name no reference for any
 * block: only the pass's own searches can find the motion. */
struct PlantedMotion : PictureSet {
    static constexpr int kW = 96, kH = 64;
    std::unique_ptr<ModeDecisionContext> ctx{new ModeDecisionContext()};
    std::vector<ModeDecisionCandidate>   cands = std::vector<ModeDecisionCandidate>(2000);
    MdBlock                              blk{};
    MacroBlockD                          xd{};
    AV1Common                            cm{};
    LumaPlane                            in{kW, kH, 0}, ref{kW, kH, 32};
    ReferenceObject                      obj{};
    ObjectWrapper                        wrapper{};
    MeResultsFixture                     mer{ppcs.get()};
    const BlockGeometryTable            *table = nullptr;
    OneSuperblockStatistics              stats;
    PlantedMotion(int8_t preset, int dx, int dy) {
        setup_common_dsp_rtcd(0);
        setup_aom_dsp_rtcd(0);
        ryx_av1_init_me_fn_table();
        ryx_av1_init_me_luts();
        init_convolve_function_table();
        table = build_block_geometry_table(8);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) in.at(x, y) = (uint8_t)(ryx_test_rand() & 0xFF);
        for (int y = -32; y < kH + 32; ++y)
            for (int x = -32; x < kW + 32; ++x)
                ref.at(x, y) = in.at(ryx_clamp(x - dx, 0, kW - 1), ryx_clamp(y - dy, 0, kH - 1));
        obj.reference_picture     = &ref.desc;
        obj.frame_info.frame_type = KEY_FRAME;
        wrapper.payload           = &obj;
        pcs->ref_pic_ptr_array[0][0] = &wrapper;
        ryx_av1_setup_scale_factors(&scs->sf_identity, kW, kH, kW, kH);
        ppcs->is_scaling_off = 1;
        ppcs->frame_width = ppcs->aligned_width = kW;
        ppcs->frame_height = ppcs->aligned_height = kH;
        ppcs->enhanced_picture = &in.desc;
        cm.mi_rows = kH / 4, cm.mi_cols = kW / 4;
        ppcs->av1_cm                       = &cm;
        ppcs->frm_hdr.quantization_params.base_q_idx = 100;
        ppcs->pd_signals.max_md_cand_count = 1225;
        ppcs->picture_qp                   = 35;
        ppcs->ref_list0_count              = 1;
        stats.attach(ppcs.get());
        picture(preset, 1);
        set_picture_md_signals(scs.get(), pcs.get());
        ctx->sb_size               = 64;
        ctx->candidates            = cands.data();
        ctx->candidate_capacity    = 1225;
        ctx->current_block         = &blk;
        blk.mbd                    = &xd;
        ctx->rate_est_off          = 1; // no MV stacks: the predictor is the zero vector
        ctx->fast_lambda[0]        = 64 * 300;
        ctx->full_lambda[0]        = 64 * 200;
        ctx->tot_ref_frame_types   = 1;
        ctx->ref_frame_type_arr[0] = LAST_FRAME;
    }
    /* The square block of the size at the area's top-left corner, placed at (x, y). */
    void use_block(BlockSize bsize, int x, int y) {
        ctx->current_geometry = nullptr;
        for (uint32_t i = 0; i < table->entry_count; ++i)
            if (table->entries[i].block_size == bsize && table->entries[i].shape == 0 &&
                table->entries[i].origin_x == 0 && table->entries[i].origin_y == 0) {
                ctx->current_geometry = &table->entries[i];
                break;
            }
        ASSERT_NE(ctx->current_geometry, nullptr);
        ctx->blk_origin_x = (uint16_t)x, ctx->blk_origin_y = (uint16_t)y;
        xd.mi_row = y >> 2, xd.mi_col = x >> 2;
    }
    /* The candidates of the block after the second pass's set-up. */
    std::vector<ModeDecisionCandidate> candidates() {
        ctx->pd_pass = 1;
        set_md_pass_signals(scs.get(), pcs.get(), ctx.get());
        md_inter_block_setup(pcs.get(), ctx.get(), &in.desc);
        uint32_t n = 0;
        EXPECT_EQ(generate_md_candidates(pcs.get(), ctx.get(), &n), 0);
        return {cands.begin(), cands.begin() + n};
    }
};

bool has_new_mv(const std::vector<ModeDecisionCandidate> &cs, int x, int y) {
    for (const ModeDecisionCandidate &c : cs)
        if (c.block_mi.pred_mode == NEWMV && c.block_mi.ref_frame[0] == LAST_FRAME &&
            c.block_mi.ref_frame[1] == NONE_FRAME && c.block_mi.mv[0].x == x && c.block_mi.mv[0].y == y)
            return true;
    return false;
}

// The predictive search of the pass (on at these presets) searches around
// the predictor, in a window of 9 x 9 (7 x 5 from preset 6; both narrowed by
// the quantizer from preset 1), and offers the planted displacement as a
// NEWMV candidate, kept at whole pels by the sub-pel search of its result.
TEST(MdInterMotionTest, PlantedTranslationBecomesANewMvCandidate) {
    struct Case {
        int8_t preset;
        int    dx, dy;
    } cases[] = {{0, 3, -2}, {0, -4, 4}, {2, 2, -2}, {6, 2, -1}, {8, -2, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "preset " << (int)c.preset << " (" << c.dx << ", " << c.dy << ")");
        PlantedMotion f(c.preset, c.dx, c.dy);
        f.use_block(BLOCK_32X32, 32, 16);
        const std::vector<ModeDecisionCandidate> cs = f.candidates();
        EXPECT_EQ(f.ctx->inter.pme_valid[0], 1);
        EXPECT_EQ(f.ctx->inter.pme_mv[0].x, c.dx * 8);
        EXPECT_EQ(f.ctx->inter.pme_mv[0].y, c.dy * 8);
        EXPECT_TRUE(has_new_mv(cs, c.dx * 8, c.dy * 8));
    }
}

// A picture whose content moves by whole pels each picture: textured
// luma and chroma sampled at the moved position.
intra_stream::Painter moving(int dx, int dy) {
    return [dx, dy](intra_stream::Frame &f, uint32_t index) {
        const uint32_t max = (1u << f.bit_depth) - 1;
        for (int p = 0; p < 3; ++p) {
            const int s = p ? 1 : 0;
            for (uint32_t y = 0; y < f.plane_height(p); ++y)
                for (uint32_t x = 0; x < f.plane_width(p); ++x) {
                    // Position in the moving scene, in luma samples.
                    const int32_t X = ((int32_t)x << s) - dx * (int32_t)index;
                    const int32_t Y = ((int32_t)y << s) - dy * (int32_t)index;
                    uint32_t      h = (uint32_t)(X >> 2) * 73856093u ^ (uint32_t)(Y >> 2) * 19349663u ^
                        (uint32_t)p * 83492791u;
                    h ^= h >> 13;
                    h *= 0x5bd1e995u;
                    h ^= h >> 15;
                    const uint32_t v = (((uint32_t)(X + 512) * 3 + (uint32_t)(Y + 512) * 2) & 127) + (h & 127);
                    f.at(p, x, y)    = (uint16_t)((v << (f.bit_depth - 8)) > max ? max : v << (f.bit_depth - 8));
                }
        }
    };
}

// A smooth scene moving by a fraction of a pel each picture: the motion is
// found at sub-pel positions, whose predictions use the interpolation filters.
intra_stream::Painter gliding(double dx, double dy) {
    return [dx, dy](intra_stream::Frame &f, uint32_t index) {
        const double max = (double)((1u << f.bit_depth) - 1);
        for (int p = 0; p < 3; ++p) {
            const double s = p ? 2.0 : 1.0;
            for (uint32_t y = 0; y < f.plane_height(p); ++y)
                for (uint32_t x = 0; x < f.plane_width(p); ++x) {
                    const double X = x * s - dx * index, Y = y * s - dy * index;
                    const double v = 0.5 + 0.2 * sin(X * 0.37 + p) * cos(Y * 0.23) + 0.15 * sin((X + 2 * Y) * 0.11) +
                        0.1 * cos(X * 0.05 - Y * 0.17 + p);
                    f.at(p, x, y) = (uint16_t)lround(v * max);
                }
        }
    };
}

/* A low-delay encode: packets wait for the next picture, so they and the
 * reconstructions are taken on their own thread while pictures go in. */
intra_stream::Result encode_low_delay(intra_stream::Settings s) {
    s.tweak = [](UdRyxAv1EncConfiguration &cfg) { cfg.pred_structure = 1; };
    return lowdelay_stream::encode(s);
}

// Low delay, translated pictures: every picture decodes to the
// reconstruction, 8 and 10 bits, slow to fast presets. (At preset 2 the
// third picture, the first with two references, does not decode yet with
// or without these tools: two pictures there.)
TEST(MdInterMotionTest, LowDelayTranslatedPicturesDecodeToTheReconstruction) {
    struct Case {
        int8_t   preset;
        uint32_t bit_depth;
        int      dx, dy;
        uint32_t frames;
        bool     glide; /* moves by (dx / 4, dy / 4) pels */
    } cases[] = {{2, 8, 4, 2, 2, false},  {6, 8, -2, 4, 3, false}, {8, 10, 2, -2, 3, false},
                 {10, 8, 6, 0, 3, false}, {2, 8, 3, -2, 2, true},  {6, 8, 2, 5, 3, true},
                 {8, 10, -3, 1, 3, true}, {10, 8, 1, 6, 3, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "preset " << (int)c.preset << " bit depth " << c.bit_depth);
        intra_stream::Settings s;
        s.width     = 128;
        s.height    = 64;
        s.bit_depth = c.bit_depth;
        s.frames    = c.frames;
        s.preset    = c.preset;
        s.paint     = c.glide ? gliding(c.dx / 4.0, c.dy / 4.0) : moving(c.dx, c.dy);
        const intra_stream::Result r = encode_low_delay(s);
        intra_stream::expect_decodes_to_recons(r);
    }
}

} // namespace
