/*
 * A whole regular mode-decision pass over the superblock of a 64x64 intra
 * picture, on the picture structures the pools create: every listed square
 * is decided, the chosen partition tree tiles the superblock with decided
 * intra blocks, and the same content gives the same decisions.
 */
#include <string.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <array>
#include <vector>

#include "presets/enc_mode_config.h"
#include "enc_settings.h"
#include "picture/encode_context.h"
#include "transform/quantize.h"
#include "gtest/gtest.h"
#include "prediction/intra_prediction.h"
#include "mode_decision/md_block.h"
#include "pipeline/enc_dec_process.h"
#include "mode_decision/md_chroma.h"
#include "mode_decision/md_intra_candidates.h"
#include "mode_decision/md_rate_estimation.h"
#include "prediction/inter_prediction.h"
#include "prediction/intra_drivers.h"
#include "mode_decision/full_loop.h"
#include "pipeline/md_config_process.h"
#include "presets/md_signals.h"
#include "mode_decision/md_test_blocks.h"
#include "mode_decision/md_light_first_pass.h"
#include "mode_decision/md_pruning.h"
#include "mode_decision/md_light_second_pass.h"
#include "picture/reference_object.h"
#include "mode_decision/mode_decision_sb.h"
#include "motion/mv_cost.h"
#include "picture/pcs.h"
#include "dsp/rtcd.h"
#include "base/ryx_object.h"
#include "rate_control/segmentation.h"
#include "picture/sequence_control_set.h"
#include "support/test_txfm_reference.h"

namespace {

struct CtxDeleter {
    void operator()(ModeDecisionContext *c) const {
        mode_decision_context_dctor(c);
        delete c;
    }
};

struct IntraSuperblock {
    std::unique_ptr<SequenceControlSet> scs{new SequenceControlSet()};
    std::unique_ptr<EncodeContext>      ec{new EncodeContext()};
    PictureParentControlSet            *ppcs = nullptr;
    PictureControlSet                  *pcs  = nullptr;
    UdPictureBufferDesc                 input{};
    std::unique_ptr<ModeDecisionContext, CtxDeleter> ctx{new ModeDecisionContext()};
    const BlockGeometryTable           *table = nullptr;

    UdPictureBufferDesc                 sb16{};
    std::function<void(ModeDecisionContext *)> tune; // after the pass signals
    explicit IntraSuperblock(uint32_t seed, uint32_t bit_depth = 8, int8_t preset = 8) {
        setup_dispatch_c_only(); // every kernel pointer at its scalar reference
        ryx_av1_init_me_fn_table();
        init_intra_predictor_tables();
        init_intra_dc_any_size_table();
        PictureControlSetInitData init{};
        set_default_configuration(&init.static_config);
        init.picture_width = init.picture_height = 64;
        init.left_padding = init.right_padding = init.top_padding = 72;
        init.bottom_padding                                       = 72;
        init.bit_depth = bit_depth, init.color_format = 1, init.b64_size = 64, init.sb_size = 64;
        init.hbd_md = bit_depth > 8 ? 255 : 0;
        init.is_16bit_pipeline = bit_depth > 8;
        init.enc_dec_segment_col = init.enc_dec_segment_row = 1;
        init.enc_mode                                       = preset;
        init.tile_column_count = init.tile_row_count = 1;
        init.tile_layout_settings                    = {0, 0, 4};
        table                                        = build_block_geometry_table(8);
        init.max_block_count                         = (uint16_t)table->entry_count;
        init.mrp_l0_refs = 4, init.mrp_l1_refs = 3;
        input_resolution_class(&init.resolution_class, 64 * 64);
        EXPECT_EQ(ppcs_creator((void **)&ppcs, &init), UD_ErrorNone);
        init.av1_cm = ppcs->av1_cm;
        EXPECT_EQ(pcs_creator((void **)&pcs, &init), UD_ErrorNone);
        build_quantizer_tables(0, 0, 8, 0, 0, 0, 0, 0, &ec->quants_8bit, &ec->deq_8bit);
        build_quantizer_tables(0, 0, 10, 0, 0, 0, 0, 0, &ec->quants_hbd, &ec->deq_hbd);
        SequenceControlSet &s  = *scs;
        s.encode_context       = ec.get();
        s.static_config        = init.static_config;
        s.static_config.enc_mode = preset;
        s.encoder_bit_depth    = bit_depth;
        s.static_config.encoder_bit_depth = bit_depth;
        s.sb_size              = 64;
        s.block_geometry_mode  = 8;
        s.max_block_count      = (uint16_t)table->entry_count;
        s.md_sequence_mode     = 2;
        s.hbd_mode_decision    = bit_depth > 8 ? 2 : 0;
        s.is_16bit_pipeline    = bit_depth > 8;
        s.max_input_luma_width = s.max_input_luma_height = 64;
        s.seq_header.enable_filter_intra                 = 1;
        EXPECT_EQ(build_sb_geometry(scs.get()), 0);
        if (!ppcs->sb_geom)
            ppcs->sb_geom = scs->sb_geom; // the sequence's, as for a picture of the configured size
        pcs->scs = ppcs->scs = scs.get();
        pcs->ppcs            = ppcs;
        ppcs->child_pcs      = pcs;
        ppcs->enc_mode       = preset;
        ppcs->pd_signals.max_md_cand_count = max_md_candidates(preset); // the picture's candidate limit
        ppcs->slice_type     = 1;
        ppcs->frame_type     = 0;
        ppcs->base_qindex    = 120;
        ppcs->aligned_width = ppcs->aligned_height = 64;
        ppcs->frm_hdr.tx_mode                      = TX_MODE_SELECT;
        pcs->picture_qp                            = 30;
        pcs->primary_ref_frame                     = 7;
        ppcs->ref_intra_percentage                 = 100;
        PictureBufferDescInitData pic{};
        pic.max_width = pic.max_height = 64, pic.bit_depth = 8, pic.color_format = 1, pic.plane_mask = 7;
        pic.left_padding = pic.right_padding = pic.top_padding = pic.bottom_padding = 8;
        pic.split_mode = bit_depth > 8; // 8-bit planes and packed 2-bit remainders
        EXPECT_EQ(picture_buffer_desc_ctor(&input, &pic), 0);
        if (bit_depth > 8) {
            memset(input.plane_2bit_y, 0x6C, input.luma_size / 4);
            memset(input.plane_2bit_cb, 0, input.chroma_size / 4);
            memset(input.plane_2bit_cr, 0, input.chroma_size / 4);
            PictureBufferDescInitData sbi{};
            sbi.max_width = sbi.max_height = 64, sbi.bit_depth = 10, sbi.color_format = 1, sbi.plane_mask = 7;
            EXPECT_EQ(picture_buffer_desc_ctor(&sb16, &sbi), 0);
        }
        for (uint32_t y = 0; y < 80; ++y)
            for (uint32_t x = 0; x < input.stride_y; ++x) {
                seed = seed * 1103515245u + 12345u;
                // A gradient with a textured quadrant: decisions differ by area.
                const uint32_t tex = x >= 40 && y >= 40 ? (seed >> 27) : 0;
                input.plane_y[y * input.stride_y + x] = (uint8_t)(x + 2 * y + tex);
            }
        memset(input.plane_cb, 100, input.chroma_size);
        memset(input.plane_cr, 140, input.chroma_size);
        ppcs->enhanced_picture = &input;
        configure_picture(scs.get(), pcs);
        // The passes keep their output to themselves: there is no picture
        // reconstruction here for final results to go into.
        pcs->md_results_final = 0;
        EXPECT_EQ(mode_decision_context_ctor(ctx.get(), scs.get(), 64, preset, (uint16_t)table->entry_count,
                                             (uint8_t)bit_depth, bit_depth > 8 ? 2 : 0, 0),
                  0);
        if (bit_depth > 8)
            ctx->input_sample16bit_buffer = &sb16;
    }
    ~IntraSuperblock() {
        ppcs->enhanced_picture = nullptr;
        if (ppcs->sb_geom == scs->sb_geom)
            ppcs->sb_geom = nullptr;
        picture_buffer_desc_dtor(&input);
        if (sb16.plane_y)
            picture_buffer_desc_dtor(&sb16);
        RYX_DELETE_OBJECT(pcs);
        RYX_DELETE_OBJECT(ppcs);
        sequence_control_set_dtor(scs.get());
    }
    void run() {
        ModeDecisionContext *md = ctx.get();
        md_context_segment_init(md, pcs, 0, 0);
        SuperBlock *sb  = pcs->sb_ptr_array[0];
        md->sb_index    = 0;
        md->superblock  = sb;
        md->tile_index  = 0;
        md->sb_origin_x = md->sb_origin_y = 0;
        md_context_sb_init(md, pcs, 120, 0);
        set_sb_md_signals(scs.get(), pcs, md);
        md->pd_pass = 1;
        set_md_pass_signals(scs.get(), pcs, md);
        if (tune)
            tune(md);
        build_sb_test_block_list(scs.get(), pcs, md, 1);
        ryx_aom_mode_decision_sb(scs.get(), pcs, md, md->test_blocks);
    }
    /* The squares the leaves of a chosen tree belong to, in coding order. */
    std::vector<uint32_t> squares_of(const std::vector<uint32_t> &leaves) const {
        std::vector<uint32_t> squares;
        for (uint32_t k : leaves) {
            const uint32_t q = get_block_geometry(table, k)->square_index;
            if (squares.empty() || squares.back() != q)
                squares.push_back(q);
        }
        return squares;
    }
    /* The encoder's two passes: the first over every block, then the
     * second over the first pass's refined squares. Returns the squares the
     * first pass chose. */
    std::vector<uint32_t> run_two_passes() {
        ModeDecisionContext *md = ctx.get();
        md_context_segment_init(md, pcs, 0, 0);
        md->sb_index    = 0;
        md->superblock  = pcs->sb_ptr_array[0];
        md->tile_index  = 0;
        md->sb_origin_x = md->sb_origin_y = 0;
        md_context_sb_init(md, pcs, 120, 0);
        set_sb_md_signals(scs.get(), pcs, md);
        md->pd_pass          = 0;
        md->md_direct_output = 0;
        set_md_pass_signals(scs.get(), pcs, md);
        md_copy_neighbor_arrays(pcs, md, MD_NA_SET_WORKING, MD_NA_SET_SQUARE, 0);
        build_sb_test_block_list(scs.get(), pcs, md, 1);
        ryx_aom_mode_decision_sb(scs.get(), pcs, md, md->test_blocks);
        md_copy_neighbor_arrays(pcs, md, MD_NA_SET_SQUARE, MD_NA_SET_WORKING, 0);
        std::vector<uint32_t> leaves;
        chosen_area(0, &leaves);
        const std::vector<uint32_t> squares = squares_of(leaves);
        refine_pd1_depths(scs.get(), pcs, md, 0);
        md->pd_pass = 1;
        set_md_pass_signals(scs.get(), pcs, md);
        md->md_direct_output = md->pred_depth_only && !md->ctrls.nsq.enabled;
        build_sb_test_block_list(scs.get(), pcs, md, 0);
        ryx_aom_mode_decision_sb(scs.get(), pcs, md, md->test_blocks);
        return squares;
    }
    /* Every leaf of the chosen tree is decided, and the tree covers the superblock. */
    void expect_fully_decided(std::vector<uint32_t> *leaves) const {
        EXPECT_EQ(chosen_area(0, leaves), 64u * 64u);
        for (uint32_t k : *leaves) {
            SCOPED_TRACE(k);
            EXPECT_EQ(ctx->block_coded[k], 1);
            EXPECT_LT(ctx->blocks[k].mode_info.pred_mode, 13u);
            EXPECT_LT(ctx->blocks[k].cost, 0x64139508EA00ull);
        }
    }
    /* Walks the chosen tree; returns the covered area, checking each leaf. */
    uint32_t chosen_area(uint32_t square, std::vector<uint32_t> *leaves) const {
        const MdBlock       &b = ctx->blocks[square];
        const BlockGeometry *g = get_block_geometry(table, square);
        if (b.split_flag) {
            uint32_t area = 0, child = square + g->square_part_count;
            for (int q = 0; q < 4; ++q) {
                area += chosen_area(child, leaves);
                child += get_block_geometry(table, child)->square_subtree_size;
            }
            return area;
        }
        uint32_t area = 0;
        const BlockGeometry *f = get_block_geometry(table, b.best_first_block);
        for (uint32_t k = b.best_first_block; k < b.best_first_block + f->part_count; ++k) {
            leaves->push_back(k);
            area += (uint32_t)get_block_geometry(table, k)->width * get_block_geometry(table, k)->height;
        }
        return area;
    }
};

class MdSuperblockPassDepthTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(MdSuperblockPassDepthTest, IntraSuperblockIsFullyDecided) {
    IntraSuperblock f(3, GetParam());
    f.run();
    ModeDecisionContext *md = f.ctx.get();
    ASSERT_GT(md->test_block_count, 0u);
    EXPECT_EQ(md->block_cost_valid[0], 1);
    std::vector<uint32_t> leaves;
    f.expect_fully_decided(&leaves);
    // The same content again: the same decisions.
    IntraSuperblock g(3, GetParam());
    g.run();
    std::vector<uint32_t> again;
    g.chosen_area(0, &again);
    EXPECT_EQ(again, leaves);
    for (uint32_t k : leaves) EXPECT_EQ(g.ctx->blocks[k].mode_info.pred_mode, md->blocks[k].mode_info.pred_mode);
}

INSTANTIATE_TEST_SUITE_P(BitDepths, MdSuperblockPassDepthTest, ::testing::Values(8u, 10u));

// The two passes as the encoder runs them: where the depth refinement keeps
// the first pass's squares only (preset 8) the second pass decides exactly
// those squares; with the cost-pruned refinement (preset 4) it decides its
// own depths. Either way every sample of the superblock is decided.
TEST(MdSuperblockPassTest, SecondPassDecidesOverTheFirstPassSquares) {
    for (const int8_t preset : {8, 4}) {
        SCOPED_TRACE(testing::Message() << "preset " << (int)preset);
        IntraSuperblock             f(3, 8, preset);
        const std::vector<uint32_t> first = f.run_two_passes();
        ModeDecisionContext        *md    = f.ctx.get();
        ASSERT_GT(first.size(), 1u); // the content splits the superblock
        EXPECT_EQ(md->pd1_depth_skip, preset == 8);
        std::vector<uint32_t> leaves;
        f.expect_fully_decided(&leaves);
        if (md->pd1_depth_skip)
            EXPECT_EQ(f.squares_of(leaves), first);
    }
}

// The split-similarity skip drops the children of a square that is split.
// With the depth decision, the square then wins over its undecided children
// (no leaf below the skip's size); in a pass without depth decision the split
// flags are final, so the skip must not apply: every split square keeps its
// children and every leaf is decided.
TEST(MdSuperblockPassTest, SplitSkipOnlyWhereTheDepthIsDecided) {
    for (const uint8_t depth_skip : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "depth decision skipped " << (int)depth_skip);
        IntraSuperblock f(3, 8);
        f.tune = [depth_skip](ModeDecisionContext *c) {
            c->pd1_depth_skip = c->pred_depth_only = depth_skip;
            // Every square of 16x16 or less looks alike in its quadrants.
            c->ctrls.split_similarity = SplitSimilarityControls{1, 16, {0x7FFFFFFFu, 101}};
        };
        f.run();
        ModeDecisionContext *md = f.ctx.get();
        std::vector<uint32_t> leaves;
        EXPECT_EQ(f.chosen_area(0, &leaves), 64u * 64u);
        uint32_t smallest = 64;
        for (uint32_t k : leaves) {
            EXPECT_EQ(md->block_coded[k], 1) << k;
            const BlockGeometry *g = get_block_geometry(f.table, k);
            smallest = std::min<uint32_t>(smallest, std::min<uint32_t>(g->width, g->height));
        }
        for (uint32_t e = 0; e < md->test_block_count; ++e) {
            const uint32_t b = md->test_blocks[e].block_index;
            if (depth_skip)
                EXPECT_EQ(md->blocks[b].split_flag, md->test_block_split[e]) << b;
        }
        if (depth_skip)
            EXPECT_EQ(smallest, 8u); // the full list splits every square down to 8x8
        else
            EXPECT_GE(smallest, 16u);
    }
}

} // namespace

namespace {

// Half-transform counts: a residual in the top half only codes nothing in
// the bottom half (horizontal minimum 0) but something in both vertical
// halves; a winner without coefficients measures nothing.
TEST(MdSuperblockPassTest, HalfTransformCounts) {
    IntraSuperblock      f(5);
    ModeDecisionContext *md = f.ctx.get();
    md->current_geometry     = get_block_geometry(f.table, 0);
    md->current_block        = &md->blocks[0];
    md->blocks[0].qindex     = 120;
    ModeDecisionCandidateBuffer *slot = md->candidate_buffers[0];
    slot->cand                        = &md->candidates[0];
    slot->cand->block_mi.pred_mode    = DC_PRED;
    int16_t *res = (int16_t *)(void *)slot->residual->plane_y;
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) res[y * slot->residual->stride_y + x] = (int16_t)(y < 32 ? ((x * 7 + y * 3) % 41) - 20 : 0);
    slot->block_has_coeff = 0;
    estimate_half_transform_counts(f.pcs, md, &md->blocks[0], slot);
    EXPECT_EQ(md->min_half_eob[0], 0xFFFF);
    EXPECT_EQ(md->min_half_eob[1], 0xFFFF);
    slot->block_has_coeff = 1;
    estimate_half_transform_counts(f.pcs, md, &md->blocks[0], slot);
    EXPECT_EQ(md->min_half_eob[0], 0);
    EXPECT_GT(md->min_half_eob[1], 0);
    EXPECT_NE(md->min_half_eob[1], 0xFFFF);
}

} // namespace

namespace {

/* The chroma intra search against a brute force over the same chroma
 * choices with the search's cost: dist x 128 + ((lambda x (mode rate +
 * coefficient rate) + 256) >> 9), the chroma mode rate transcribed from the
 * rate tables. */
struct ChromaSearchWorld {
    IntraSuperblock      f;
    ModeDecisionContext *md = nullptr;
    BlockSampleOffsets   o{};
    explicit ChromaSearchWorld(int8_t preset, bool cfl = false, uint32_t bit_depth = 8, uint8_t late = 0)
        : f(11, bit_depth, preset) {
        // Textured chroma, so that the chroma modes differ; part of it follows
        // the luma texture (rows 20 on), where chroma from luma pays.
        uint32_t seed = 5;
        for (uint32_t i = 0; i < f.input.chroma_size; ++i) {
            seed = seed * 1103515245u + 12345u;
            const uint32_t x = i % f.input.stride_cb, y = i / f.input.stride_cb;
            const uint32_t luma = f.input.plane_y[(2 * y) * f.input.stride_y + 2 * x];
            f.input.plane_cb[i] = (uint8_t)(y >= 20 ? 30 + luma / 2 : 60 + 3 * x + (seed >> 28));
            f.input.plane_cr[i] = (uint8_t)(y >= 20 ? 230 - luma / 2 : 200 - 2 * y - (seed >> 29));
        }
        f.tune = [cfl, late](ModeDecisionContext *c) {
            // The trial as the test asks, whatever the preset's level.
            c->full_cost.cfl_trial        = cfl;
            c->full_cost.cfl_reach        = cfl ? 2 : 0;
            c->ctrls.uv_search.late_level = late;
        };
        f.run();
        md = f.ctx.get();
    }
    /* Makes the square of size `size` at (x, y) the current block. */
    void use_block(uint32_t x, uint32_t y, uint32_t size) {
        const uint16_t idx   = find_block_geometry_index(f.table, x, y, size, 0);
        md->current_geometry = get_block_geometry(f.table, idx);
        md->current_block    = &md->blocks[idx];
        md->blk_origin_x = (uint16_t)x, md->blk_origin_y = (uint16_t)y;
        md->round_origin_x = x & ~7u, md->round_origin_y = y & ~7u;
        md_block_sample_offsets(md, &f.input, &o);
    }
    bool included(uint32_t m, uint8_t a) const {
        const bool directional = m >= V_PRED && m <= D67_PRED;
        return !directional || (a > 0 && (a <= 3 || m == V_PRED || m == H_PRED));
    }
    std::vector<std::pair<uint32_t, int>> pairs(uint8_t a) const {
        std::vector<std::pair<uint32_t, int>> v;
        const bool big = md->current_geometry->block_size >= BLOCK_8X8;
        for (uint32_t j = 0; j <= md->ctrls.intra.class_limit; ++j) {
            if (!included(j, a))
                continue;
            const bool directional = j >= V_PRED && j <= D67_PRED;
            for (int d = -3; d <= 3; ++d) {
                const bool with_deltas = directional && big && a < 3;
                if ((!with_deltas && d) || (a == 2 && d != -3 && d != 0 && d != 3))
                    continue;
                v.emplace_back(j, d);
            }
        }
        return v;
    }
    /* Coefficient rate and distortion of a chroma choice, as the search's full evaluation sets them up. */
    std::pair<uint64_t, uint64_t> evaluate(uint32_t j, int d, bool rdoq = true) {
        ModeDecisionCandidate c{};
        c.block_mi.pred_mode         = DC_PRED;
        c.block_mi.uv_mode           = j;
        c.block_mi.angle_delta[1]    = (int8_t)d;
        c.block_mi.filter_intra_mode = FILTER_INTRA_MODE_NONE;
        c.block_mi.ref_frame[0]      = INTRA_FRAME;
        c.block_mi.ref_frame[1]      = NONE_FRAME;
        c.tx_type_uv = (uint8_t)get_intra_uv_tx_type(j, (TxSize)md->current_geometry->tx_size_uv[0],
                                                     f.ppcs->frm_hdr.reduced_tx_set);
        ModeDecisionCandidateBuffer *slot = md->candidate_buffers[md->slot_count_full];
        slot->cand                        = &c;
        slot->y_has_coeff = slot->luma_nz_count = slot->block_has_coeff = 0;
        md->spatial_sse_allowed = md->ctrls.spatial_sse_stage < 3;
        md->rdoq_allowed = 1, md->md_stage_rdoq = rdoq, md->full_cost.rate_approx_level = 1;
        md->chroma_only = md->predict_chroma = 1;
        md_intra_prediction(0, md, f.pcs, slot);
        md_chroma_residuals(md, slot, &f.input, o.input_chroma, o.block_chroma, slot->prediction);
        uint64_t cb[4] = {0, 0, 0, 0}, cr[4] = {0, 0, 0, 0}, cbr = 0, crr = 0;
        ryx_aom_full_loop_chroma(f.pcs, md, slot, &f.input, COMPONENT_CHROMA, md->qindex, cb, cr, &cbr, &crr,
                                 md->spatial_sse_allowed);
        return {cbr + crr, cb[0] + cr[0]};
    }
    uint64_t uv_rate(uint32_t m, uint32_t j, int d) const {
        const MdRateEstimationContext *r  = md->rate_tables;
        const BlockSize                bs = (BlockSize)md->current_geometry->block_size;
        const int cfl = Block_Width[bs] <= 32 && Block_Height[bs] <= 32;
        uint64_t  rate = (uint64_t)r->uv_mode_rate[cfl][m][j];
        if (bs >= BLOCK_8X8 && j >= 1 && j <= 8)
            rate += (uint64_t)r->angle_delta_rate[j - 1][d + 3];
        if (j == 0 && f.ppcs->frm_hdr.allow_screen_content_tools && bs >= BLOCK_8X8 && Block_Width[bs] <= 64 &&
            Block_Height[bs] <= 64 && md->current_geometry->has_uv)
            rate += (uint64_t)r->palette_uv_mode_rate[0][0];
        return rate;
    }
    /* Fast cost of a choice: each plane's prediction-error variance / 4. */
    uint64_t fast_cost(uint32_t j, int d) {
        evaluate(j, d);
        const BlockGeometry         *g    = md->current_geometry;
        const ModeDecisionCandidateBuffer *slot = md->candidate_buffers[md->slot_count_full];
        uint64_t                      sum  = 0;
        for (int p = 1; p <= 2; ++p) {
            const uint8_t *in = p == 1 ? f.input.plane_cb : f.input.plane_cr;
            const uint8_t *pr = p == 1 ? slot->prediction->plane_cb : slot->prediction->plane_cr;
            int64_t        s1 = 0, s2 = 0;
            for (uint32_t y = 0; y < g->height_uv; ++y)
                for (uint32_t x = 0; x < g->width_uv; ++x) {
                    const int64_t e = (int64_t)in[o.input_chroma + y * f.input.stride_cb + x] -
                                      pr[o.block_chroma + y * slot->prediction->stride_cb + x];
                    s1 += e, s2 += e * e;
                }
            sum += (uint64_t)(s2 - (s1 * s1) / (int64_t)(g->width_uv * g->height_uv)) >> 2;
        }
        return sum;
    }
    struct Best {
        uint32_t mode = 255;
        int      delta = 99;
        uint64_t cost = ~0ull;
    };
    Best brute_force(uint32_t m, const std::vector<std::pair<uint32_t, int>> &set) {
        Best           b;
        const uint64_t lambda = md->full_lambda[0];
        for (const auto &p : set) {
            const auto     e    = evaluate(p.first, p.second);
            const uint64_t cost = e.second * 128 + ((lambda * (uv_rate(m, p.first, p.second) + e.first) + 256) >> 9);
            if (cost < b.cost)
                b = Best{p.first, p.second, cost};
        }
        return b;
    }
    /* Each luma mode with a result holds the brute-force best over the set;
     * the others are left as cleared. */
    void expect_results(const std::function<bool(uint32_t)> &has_result,
                        const std::vector<std::pair<uint32_t, int>> &set) {
        for (uint32_t m = 0; m <= PAETH_PRED; ++m) {
            SCOPED_TRACE(m);
            if (!has_result(m)) {
                EXPECT_EQ(md->best_uv_mode[m], 0xEEEEEEEEu);
                continue;
            }
            const Best b = brute_force(m, set);
            EXPECT_EQ(md->best_uv_mode[m], b.mode);
            EXPECT_EQ(md->best_uv_angle[m], b.delta);
            EXPECT_EQ(md->best_uv_cost[m], b.cost);
        }
    }
    void clear_results() {
        memset(md->best_uv_mode, 0xEE, sizeof(md->best_uv_mode));
        memset(md->best_uv_angle, 0x77, sizeof(md->best_uv_angle));
        md->chroma_search_done = 0;
    }
};

// On an intra picture every chroma candidate is evaluated fully (64 x 16 / 16
// of them may be): each luma mode gets the brute-force best chroma choice,
// directional ones only with a non-zero angular level, and the candidates
// before the chroma-only records are left alone.
TEST(MdChromaSearchTest, EveryLumaModeGetsTheBestChromaChoice) {
    ChromaSearchWorld w(4);
    ModeDecisionContext *md = w.md;
    ASSERT_EQ(md->extra_slot_count, 84u);
    md->ctrls.intra.class_limit = PAETH_PRED;
    for (uint8_t a : {1, 0, 2}) {
        for (const auto &blk : {std::array<uint32_t, 3>{16, 16, 16}, std::array<uint32_t, 3>{32, 0, 32}}) {
            SCOPED_TRACE(testing::Message() << "angular " << (int)a << " block at " << blk[0] << "," << blk[1]);
            w.use_block(blk[0], blk[1], blk[2]);
            md->ctrls.intra.mode = a;
            w.clear_results();
            const uint32_t limit = md->candidate_capacity - md->extra_slot_count;
            std::vector<ModeDecisionCandidate> before(md->candidates, md->candidates + limit);
            independent_chroma_search(w.f.pcs, &w.f.input, w.o.input_chroma, w.o.input_chroma, w.o.block_chroma, md);
            ASSERT_EQ(md->chroma_search_done, 1);
            EXPECT_EQ(memcmp(before.data(), md->candidates, limit * sizeof(ModeDecisionCandidate)), 0);
            w.expect_results([&](uint32_t m) { return w.included(m, a); }, w.pairs(a));
            for (uint32_t m = 0; m <= PAETH_PRED; ++m)
                if (w.included(m, a))
                    EXPECT_TRUE(w.included(md->best_uv_mode[m], a)) << m;
        }
    }
}

// With a count multiplier of 0 one ranked candidate is evaluated; when it is
// not UV_DC, UV_DC is evaluated too, and each luma mode chooses between them.
TEST(MdChromaSearchTest, UvDcJoinsASingleRankedCandidate) {
    ChromaSearchWorld w(4);
    ModeDecisionContext *md = w.md;
    md->ctrls.intra.class_limit          = PAETH_PRED;
    md->ctrls.intra.mode                 = 1;
    md->ctrls.uv_search.count_multiplier = 0;
    // The first 16x16 block (raster order) whose best-ranked chroma choice
    // is not UV_DC: which one depends on the neighbours the pass left.
    w.use_block(0, 0, 16);
    const auto all   = w.pairs(1); // the same set for every 16x16 block
    size_t     first = 0;
    bool       found = false;
    for (uint32_t k = 0; k < 16 && !found; ++k) {
        w.use_block(k % 4 * 16, k / 4 * 16, 16);
        uint64_t best = ~0ull;
        for (size_t i = 0; i < all.size(); ++i) {
            const uint64_t c = w.fast_cost(all[i].first, all[i].second);
            if (c < best)
                best = c, first = i;
        }
        found = all[first].first != (uint32_t)DC_PRED;
    }
    ASSERT_TRUE(found) << "the content must rank another chroma mode first somewhere";
    w.clear_results();
    independent_chroma_search(w.f.pcs, &w.f.input, w.o.input_chroma, w.o.input_chroma, w.o.block_chroma, md);
    w.expect_results([](uint32_t) { return true; }, {all[first], {DC_PRED, 0}});
}

// Both searches code with RDOQ whatever the previous block's stages left in
// the context's two RDOQ switches (a fresh context has both off, one after a
// block's last stage both on), and leave the switches as they found them. A
// thread's context codes whichever superblocks it is handed, so a search
// following the leftovers made the stream change with the thread count.
TEST(MdChromaSearchTest, SearchesIgnoreTheRdoqSwitchesThePreviousBlockLeft) {
    ChromaSearchWorld    w(4);
    ModeDecisionContext *md = w.md;
    md->ctrls.intra.class_limit = PAETH_PRED;
    md->ctrls.intra.mode        = 1;
    w.use_block(16, 16, 16);
    const auto all = w.pairs(1);
    bool       rdoq_matters = false;
    for (const auto &p : all) rdoq_matters |= w.evaluate(p.first, p.second, true) != w.evaluate(p.first, p.second, false);
    ASSERT_TRUE(rdoq_matters) << "the block must have a chroma choice that RDOQ codes otherwise";
    // Final-list intra candidates for the second search.
    const uint32_t         base = md->candidate_capacity - md->extra_slot_count;
    ModeDecisionCandidate *c    = md->candidates;
    const uint32_t         final_uv[][2] = {{V_PRED, D67_PRED}, {SMOOTH_PRED, V_PRED}, {H_PRED, PAETH_PRED}};
    ASSERT_LT(3u, base);
    for (uint32_t i = 0; i < 3; ++i) {
        memset(&c[i], 0, sizeof(c[i]));
        c[i].block_mi.pred_mode           = final_uv[i][0];
        c[i].block_mi.uv_mode             = final_uv[i][1];
        md->candidate_buffers[i]->cand    = &c[i];
        md->best_candidate_index_array[i] = i;
    }
    const std::vector<std::pair<uint32_t, int>> final_set = {
        {D67_PRED, 0}, {V_PRED, 0}, {PAETH_PRED, 0}, {DC_PRED, 0}};
    struct Leftover {
        uint8_t rdoq_allowed, md_stage_rdoq;
    } const leftovers[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const Leftover &l : leftovers) {
        for (bool final_list : {false, true}) {
            SCOPED_TRACE(testing::Message() << "left " << (int)l.rdoq_allowed << "," << (int)l.md_stage_rdoq
                                            << (final_list ? " final list" : " all candidates"));
            md->rdoq_allowed  = l.rdoq_allowed;
            md->md_stage_rdoq = l.md_stage_rdoq;
            w.clear_results();
            if (final_list)
                independent_chroma_search_final(w.f.pcs, &w.f.input, w.o.input_chroma, w.o.input_chroma,
                                                w.o.block_chroma, md, 3);
            else
                independent_chroma_search(w.f.pcs, &w.f.input, w.o.input_chroma, w.o.input_chroma, w.o.block_chroma,
                                          md);
            EXPECT_EQ(md->rdoq_allowed, l.rdoq_allowed);
            EXPECT_EQ(md->md_stage_rdoq, l.md_stage_rdoq);
            // The brute force codes each choice with RDOQ.
            if (final_list)
                w.expect_results([](uint32_t m) { return m == V_PRED || m == SMOOTH_PRED || m == H_PRED; },
                                 final_set);
            else
                w.expect_results([](uint32_t) { return true; }, all);
        }
    }
}

// The final-list variant evaluates the distinct chroma choices of the final
// list's intra candidates plus UV_DC, for the luma modes present there only.
TEST(MdChromaSearchTest, FinalListVariant) {
    ChromaSearchWorld w(4);
    ModeDecisionContext *md = w.md;
    w.use_block(16, 16, 16);
    const uint32_t base = md->candidate_capacity - md->extra_slot_count;
    ModeDecisionCandidate *c = md->candidates;
    struct Entry {
        uint32_t luma, uv;
        int8_t   delta;
        bool     inter;
    } const entries[] = {{V_PRED, V_PRED, 2, false}, {SMOOTH_PRED, V_PRED, 2, false}, {H_PRED, D45_PRED, 0, false},
                         {DC_PRED, DC_PRED, 0, false}, {NEARESTMV, PAETH_PRED, 0, true}};
    for (uint32_t i = 0; i < 5; ++i) {
        memset(&c[i], 0, sizeof(c[i]));
        c[i].block_mi.pred_mode      = entries[i].luma;
        c[i].block_mi.uv_mode        = entries[i].uv;
        c[i].block_mi.angle_delta[1] = entries[i].delta;
        md->candidate_buffers[i]->cand = &c[i];
        md->best_candidate_index_array[i] = i;
    }
    ASSERT_LT(5u, base);
    w.clear_results();
    independent_chroma_search_final(w.f.pcs, &w.f.input, w.o.input_chroma, w.o.input_chroma, w.o.block_chroma, md, 5);
    EXPECT_EQ(md->chroma_search_done, 1);
    w.expect_results([](uint32_t m) { return m == V_PRED || m == SMOOTH_PRED || m == H_PRED || m == DC_PRED; },
                     {{V_PRED, 2}, {D45_PRED, 0}, {DC_PRED, 0}});
}

// After a CfL trial, a cheaper chroma search result replaces the chroma
// mode: its mode and delta, its transform type, its CfL-priced mode rate,
// and the chroma coded again from its prediction.
TEST(MdChromaSearchTest, SearchResultReplacesTheCflChroma) {
    ChromaSearchWorld    w(4);
    ModeDecisionContext *md = w.md;
    w.use_block(16, 16, 16);
    ModeDecisionCandidate c{};
    c.block_mi.pred_mode         = H_PRED;
    c.block_mi.uv_mode           = 13;
    c.block_mi.cfl_alpha_signs   = 6;
    c.block_mi.cfl_alpha_idx     = 0x21;
    c.block_mi.filter_intra_mode = FILTER_INTRA_MODE_NONE;
    c.block_mi.ref_frame[0]      = INTRA_FRAME;
    c.block_mi.ref_frame[1]      = NONE_FRAME;
    ModeDecisionCandidateBuffer *slot = md->candidate_buffers[0];
    slot->cand                        = &c;
    md->chroma_search_done            = 1;
    md->best_uv_mode[H_PRED]          = D157_PRED;
    md->best_uv_angle[H_PRED]         = -2;
    md->best_uv_cost[H_PRED]          = 0;
    md->spatial_sse_allowed           = md->ctrls.spatial_sse_stage < 3;
    BlockDistortion cb = {{1000, 0, 0, 0}}, cr = {{1000, 0, 0, 0}};
    uint64_t        rcb = 500, rcr = 500;
    choose_chroma_after_cfl(w.f.pcs, &w.f.input, md, w.o.input_chroma, w.o.block_chroma, slot, md->qindex, &cb, &cr,
                            &rcb, &rcr);
    EXPECT_EQ(c.block_mi.uv_mode, (uint32_t)D157_PRED);
    EXPECT_EQ(c.block_mi.angle_delta[1], -2);
    EXPECT_EQ(c.tx_type_uv, (uint8_t)get_intra_uv_tx_type(D157_PRED, (TxSize)md->current_geometry->tx_size_uv[0],
                                                          w.f.ppcs->frm_hdr.reduced_tx_set));
    EXPECT_EQ(slot->fast_chroma_rate, w.uv_rate(H_PRED, D157_PRED, -2));
    const uint64_t got_rate = rcb + rcr, got_dist = cb.dist[0] + cr.dist[0];
    const auto     fresh    = w.evaluate(D157_PRED, -2);
    EXPECT_EQ(got_rate, fresh.first);
    EXPECT_EQ(got_dist, fresh.second);
}

// The late chroma searches (over the chroma candidates, over the final
// list's choices) in whole passes: every block decided, the same way twice,
// and with a late search the block's last result comes from the late search.
TEST(MdChromaSearchTest, LateSearchPasses) {
    for (uint8_t late : {1, 2}) {
        SCOPED_TRACE((int)late);
        ChromaSearchWorld a(4, false, 8, late), b(4, false, 8, late);
        std::vector<uint32_t> la, lb;
        EXPECT_EQ(a.f.chosen_area(0, &la), 64u * 64u);
        b.f.chosen_area(0, &lb);
        ASSERT_EQ(la, lb);
        for (uint32_t k : la) {
            EXPECT_EQ(a.md->block_coded[k], 1);
            EXPECT_EQ(a.md->blocks[k].mode_info.uv_mode, b.md->blocks[k].mode_info.uv_mode);
            EXPECT_EQ(a.md->blocks[k].mode_info.angle_delta[1], b.md->blocks[k].mode_info.angle_delta[1]);
        }
        EXPECT_EQ(a.md->chroma_search_done, 1) << "the last block's late search ran";
    }
}

// Without the chroma-only records and slots (a preset with no extra
// candidates) the search does not run: no result, no record written past
// the candidate array, and candidates take the no-search chroma.
TEST(MdChromaSearchTest, NoExtraSlotsNoSearch) {
    ChromaSearchWorld w(8);
    ModeDecisionContext *md = w.md;
    ASSERT_EQ(md->extra_slot_count, 0u);
    w.use_block(16, 16, 16);
    w.clear_results();
    std::vector<ModeDecisionCandidate> before(md->candidates, md->candidates + md->candidate_capacity);
    independent_chroma_search(w.f.pcs, &w.f.input, w.o.input_chroma, w.o.input_chroma, w.o.block_chroma, md);
    independent_chroma_search_final(w.f.pcs, &w.f.input, w.o.input_chroma, w.o.input_chroma, w.o.block_chroma, md, 0);
    EXPECT_EQ(md->chroma_search_done, 0);
    EXPECT_EQ(memcmp(before.data(), md->candidates, before.size() * sizeof(ModeDecisionCandidate)), 0);
    EXPECT_EQ(md->best_uv_mode[0], 0xEEEEEEEEu);
}

// Whole passes with the chroma search (and the CfL trial) in place decide
// every block, the same way twice, with 8-bit and with 16-bit mode decision.
TEST(MdChromaSearchTest, PassesWithChromaSearchAndCfl) {
    for (uint32_t bd : {8u, 10u})
    for (bool cfl : {false, true}) {
        SCOPED_TRACE(testing::Message() << "cfl " << cfl << " bit depth " << bd);
        ChromaSearchWorld a(4, cfl, bd), b(4, cfl, bd);
        std::vector<uint32_t> la, lb;
        EXPECT_EQ(a.f.chosen_area(0, &la), 64u * 64u);
        b.f.chosen_area(0, &lb);
        ASSERT_EQ(la, lb);
        bool any_cfl = false;
        for (uint32_t k : la) {
            const BlockModeInfo &x = a.md->blocks[k].mode_info, &y = b.md->blocks[k].mode_info;
            EXPECT_EQ(a.md->block_coded[k], 1);
            EXPECT_EQ(x.uv_mode, y.uv_mode);
            EXPECT_EQ(x.angle_delta[1], y.angle_delta[1]);
            EXPECT_EQ(x.cfl_alpha_idx, y.cfl_alpha_idx);
            EXPECT_LE(x.uv_mode, 13u);
            any_cfl |= x.uv_mode == 13;
            if (x.uv_mode != 13)
                EXPECT_EQ(x.cfl_alpha_idx | x.cfl_alpha_signs, 0);
        }
        if (!cfl)
            EXPECT_FALSE(any_cfl);
        else if (bd == 8)
            EXPECT_TRUE(any_cfl) << "this content codes some chroma from luma";
    }
}


// Screen content with palettes on: blocks of a few flat colours are decided
// (some of them with a luma palette whose colours are those of the block),
// and the same content gives the same decisions.
TEST(MdSuperblockPassTest, PalettePassDecidesEveryBlock) {
    std::vector<std::vector<uint32_t>> leaves(2);
    std::vector<std::vector<uint8_t>>  sizes(2);
    for (int run = 0; run < 2; ++run) {
        IntraSuperblock f(1, 8, 4);
        for (uint32_t y = 0; y < 80; ++y)
            for (uint32_t x = 0; x < f.input.stride_y; ++x)
                f.input.plane_y[y * f.input.stride_y + x] = (uint8_t)(((x / 6 + y / 5) % 3) * 70 + 20);
        f.ppcs->frm_hdr.allow_screen_content_tools = 1;
        f.ppcs->pd_signals.palette_level           = 1;
        f.tune = [](ModeDecisionContext *c) { c->ctrls.palette_level = 1; };
        ASSERT_EQ(alloc_md_palette_buffers(f.ctx.get()), 0);
        f.run();
        EXPECT_EQ(f.chosen_area(0, &leaves[run]), 64u * 64u);
        for (uint32_t k : leaves[run]) {
            const MdBlock &b = f.ctx->blocks[k];
            EXPECT_EQ(f.ctx->block_coded[k], 1);
            sizes[run].push_back(b.palette_size[0]);
            if (b.palette_size[0]) {
                EXPECT_GE(b.palette_size[0], 2);
                for (uint32_t j = 0; j < b.palette_size[0]; ++j)
                    EXPECT_TRUE(b.palette_colors[j] == 20 || b.palette_colors[j] == 90 || b.palette_colors[j] == 160)
                        << b.palette_colors[j];
            }
        }
    }
    EXPECT_EQ(leaves[0], leaves[1]);
    EXPECT_EQ(sizes[0], sizes[1]);
    bool any = false;
    for (uint8_t n : sizes[0]) any |= n != 0;
    EXPECT_TRUE(any) << "three flat colours: some block codes a palette";
}


// On a segmented picture every decided block takes its segment from its
// variance: with every variance 300 and the band edges 400, 350, ..., 50 of
// segments 0 to 7, the highest segment whose edge holds it is 2 (edge 300),
// or 1 when segment 2's qindex would not stay positive.
TEST(MdSuperblockPassTest, SegmentedPictureAssignsSegmentsByVariance) {
    for (int16_t drop : {0, 1}) {
        IntraSuperblock          f(2, 8, 8);
        std::vector<uint16_t>    record(85, 300);
        std::vector<uint16_t *>  rows = {record.data()};
        SegmentationParams      &p    = f.ppcs->segmentation_params;
        f.ppcs->variance              = rows.data();
        f.ppcs->pic_width_in_b64 = f.ppcs->pic_height_in_b64 = 1;
        p.segmentation_enabled                               = 1;
        for (int k = 0; k < 8; ++k) p.variance_bin_edge[k] = (uint16_t)(400 - 50 * k);
        p.feature_enabled[2][SEG_LVL_ALT_Q] = (uint8_t)drop;
        p.feature_data[2][SEG_LVL_ALT_Q]    = (int16_t)(drop ? -255 : 0);
        f.run();
        f.ppcs->variance = nullptr;
        std::vector<uint32_t> leaves;
        EXPECT_EQ(f.chosen_area(0, &leaves), 64u * 64u);
        for (uint32_t k : leaves) EXPECT_EQ(f.ctx->blocks[k].segment_id, drop ? 1 : 2) << k;
    }
}

} // namespace

namespace {

// The light first pass over the same superblock: squares only, a DC
// candidate per block, luma full costs; its partition tiles the superblock,
// and its refinement feeds a regular second pass. With the intra switch off
// on this intra picture every block still gets the DC fallback, so it
// decides exactly as with DC alone.
struct LightPd0Run {
    std::vector<uint64_t> costs;
    std::vector<uint32_t> leaves;
};

// What earlier blocks left in the candidate records: PAETH everywhere.
void leave_paeth_candidates(ModeDecisionContext *md) {
    for (uint32_t i = 0; i < md->candidate_capacity; ++i) {
        md_fill_dc_candidate(&md->candidates[i]);
        md->candidates[i].block_mi.pred_mode = PAETH_PRED;
    }
    for (uint32_t i = 0; i < 2; ++i) md->candidate_buffers[i]->cand = &md->candidates[0];
}

// The context at the picture's first superblock, its superblock signals set,
// before the first pass.
ModeDecisionContext *start_first_pass(IntraSuperblock &f) {
    ModeDecisionContext *md = f.ctx.get();
    md_context_segment_init(md, f.pcs, 0, 0);
    md->sb_index    = 0;
    md->superblock  = f.pcs->sb_ptr_array[0];
    md->tile_index  = 0;
    md->sb_origin_x = md->sb_origin_y = 0;
    md_context_sb_init(md, f.pcs, 120, 0);
    set_sb_md_signals(f.scs.get(), f.pcs, md);
    md->pd_pass = 0;
    return md;
}

LightPd0Run run_light_pd0(IntraSuperblock &f, int8_t level, bool intra_on,
                          const std::function<void(ModeDecisionContext *)> &before_pass = {}) {
    ModeDecisionContext *md = start_first_pass(f);
    md->light_pd0_level = level;
    md->light_pd1_level = -1;
    md->ctrls.lpd0.mode = level;
    set_md_pass_signals(f.scs.get(), f.pcs, md);
    set_light_pd0_signals(f.scs.get(), f.pcs, md);
    md->ctrls.intra.enabled     = intra_on;
    md->ctrls.intra.class_limit = DC_PRED;
    md->ctrls.nsq.enabled       = 0;
    build_sb_test_block_list(f.scs.get(), f.pcs, md, 1);
    save_restore_md_neighbors_sb(f.pcs, md, 0, 2);
    leave_paeth_candidates(md);
    if (before_pass)
        before_pass(md);
    ryx_aom_mode_decision_sb_light_pd0(f.scs.get(), f.pcs, md, md->test_blocks);
    save_restore_md_neighbors_sb(f.pcs, md, 2, 0);
    LightPd0Run r;
    for (uint32_t e = 0; e < md->test_block_count; ++e) r.costs.push_back(md->blocks[md->test_blocks[e].block_index].cost);
    f.chosen_area(0, &r.leaves);
    return r;
}

// What a candidate of another block left in the two slots: every chroma
// transform block flagged with coefficients, far end-of-block positions,
// large coefficients; the chroma reconstruction holds a marker.
constexpr uint8_t kChromaMarker = 0xA5;
void leave_stale_chroma(ModeDecisionContext *md) {
    for (uint32_t i = 0; i < 2; ++i) {
        ModeDecisionCandidateBuffer *slot = md->candidate_buffers[i];
        slot->u_has_coeff = slot->v_has_coeff = 0xFF;
        for (uint32_t t = 0; t < 4; ++t) slot->eob[MD_TXB_CB + t] = slot->eob[MD_TXB_CR + t] = 1024;
        UdPictureBufferDesc *c = slot->transform_coeffs;
        for (uint8_t *plane : {c->plane_cb, c->plane_cr})
            for (uint32_t k = 0; k < 32 * 32; ++k) // a 64x64 superblock's chroma
                reinterpret_cast<int32_t *>(plane)[k] = (k & 1) ? 30000 : -30000;
        UdPictureBufferDesc *rec = slot->reconstruction;
        memset(rec->plane_cb, kChromaMarker, rec->chroma_size);
        memset(rec->plane_cr, kChromaMarker, rec->chroma_size);
    }
}

bool chroma_untouched(const ModeDecisionContext *md) {
    for (uint32_t i = 0; i < 2; ++i) {
        const UdPictureBufferDesc *rec = md->candidate_buffers[i]->reconstruction;
        for (const uint8_t *plane : {rec->plane_cb, rec->plane_cr})
            for (uint32_t k = 0; k < rec->chroma_size; ++k)
                if (plane[k] != kChromaMarker)
                    return false;
    }
    return true;
}

// The light first pass keeps luma only: whatever chroma the slots hold from
// the thread's last candidates (the regular first pass before it evaluates
// chroma), its decisions, costs and luma edges are those of clean slots,
// and it reconstructs no chroma from the stale flags.
TEST(MdLightPd0Pass, ReconstructsLumaOnlyWhateverChromaTheSlotsHold) {
    for (int8_t level : {0, 2}) {
        SCOPED_TRACE(::testing::Message() << "level " << (int)level);
        IntraSuperblock   clean(11), stale(11);
        const LightPd0Run a = run_light_pd0(clean, level, true);
        const LightPd0Run b = run_light_pd0(stale, level, true, leave_stale_chroma);
        EXPECT_EQ(b.costs, a.costs);
        EXPECT_EQ(b.leaves, a.leaves);
        EXPECT_TRUE(chroma_untouched(stale.ctx.get()));
        for (uint32_t k : a.leaves) {
            SCOPED_TRACE(k);
            const MdBlock       &x = clean.ctx->blocks[k], &y = stale.ctx->blocks[k];
            const BlockGeometry *g = get_block_geometry(clean.table, k);
            ASSERT_TRUE(x.bottom_edge[0] && y.bottom_edge[0]);
            EXPECT_EQ(memcmp(x.bottom_edge[0], y.bottom_edge[0], g->width), 0);
            EXPECT_EQ(memcmp(x.right_edge[0], y.right_edge[0], g->height), 0);
        }
    }
}

TEST(MdLightPd0Pass, DecidesEverySquareAndFallsBackOnDc) {
    for (int8_t level : {0, 2}) {
        SCOPED_TRACE(::testing::Message() << "level " << (int)level);
        IntraSuperblock f(3);
        const LightPd0Run on = run_light_pd0(f, level, true);
        ModeDecisionContext *md = f.ctx.get();
        ASSERT_GT(md->test_block_count, 0u);
        std::vector<uint32_t> leaves;
        EXPECT_EQ(f.chosen_area(0, &leaves), 64u * 64u);
        for (uint32_t e = 0; e < md->test_block_count; ++e) {
            const uint32_t b = md->test_blocks[e].block_index;
            SCOPED_TRACE(b);
            EXPECT_EQ(md->block_coded[b] || !md->block_cost_valid[b], true);
            if (md->block_coded[b]) {
                EXPECT_LT(md->blocks[b].cost, 0x64139508EA00ull);
                EXPECT_EQ(md->blocks[b].mode_info.pred_mode, (uint32_t)DC_PRED);
            }
        }
        // The refinement and a regular second pass over what it lists.
        refine_pd1_depths(f.scs.get(), f.pcs, md, 0);
        md->pd_pass = 1;
        set_md_pass_signals(f.scs.get(), f.pcs, md);
        build_sb_test_block_list(f.scs.get(), f.pcs, md, 0);
        ryx_aom_mode_decision_sb(f.scs.get(), f.pcs, md, md->test_blocks);
        std::vector<uint32_t> final_leaves;
        EXPECT_EQ(f.chosen_area(0, &final_leaves), 64u * 64u);

        IntraSuperblock g(3);
        const LightPd0Run off = run_light_pd0(g, level, false);
        EXPECT_EQ(off.costs, on.costs);
        EXPECT_EQ(off.leaves, on.leaves);
    }
}

} // namespace

namespace {

// The light second pass after the light first one, on the first pass's
// depths only: one shape per block, every block of the partition decided
// with an intra mode and coded costs; with intra off the DC fallback
// decides as DC alone does.
// The shapes the light first pass tests follow the superblock's own NSQ
// controls, those a regular first pass sets for it, never those the
// context's last regular pass left for another superblock (of another
// picture, perhaps another size, whichever the thread coded before).
TEST(MdLightPd0Pass, NsqControlsAreTheSuperblocksWhateverTheContextLeft) {
    IntraSuperblock      f(29);
    ModeDecisionContext *md = start_first_pass(f);
    md->light_pd1_level     = -1;
    set_md_pass_signals(f.scs.get(), f.pcs, md);
    const NsqControls     regular      = md->ctrls.nsq;
    const NsqExitControls regular_exit = md->ctrls.nsq_exit;
    const uint8_t         level        = f.pcs->md_signals.nsq_level;
    EXPECT_EQ(regular.enabled, level >= 1 && level <= 19);
    for (int8_t light : {0, 2, 5})
        for (uint8_t left : {0, 19}) { // another superblock's pass: NSQ off, the highest level
            SCOPED_TRACE("light level " + std::to_string(light) + ", left level " + std::to_string(left));
            set_nsq_controls(&md->ctrls, left, 0, 0, 0);
            md->light_pd0_level = light;
            md->ctrls.lpd0.mode = light;
            set_light_pd0_signals(f.scs.get(), f.pcs, md);
            EXPECT_EQ(md->ctrls.nsq.enabled, regular.enabled);
            EXPECT_EQ(memcmp(md->ctrls.nsq.n, regular.n, sizeof(regular.n)), 0);
            EXPECT_EQ(md->ctrls.nsq.exit_level, regular.exit_level);
            EXPECT_EQ(md->ctrls.nsq.tighten, regular.tighten);
            EXPECT_EQ(md->ctrls.nsq_exit.enabled, regular_exit.enabled);
        }
}

struct LightPd1Run {
    std::vector<uint32_t> modes;
    std::vector<uint64_t> costs;
};

/* `before` sees the context just before the pass, as another block's work left it. */
LightPd1Run run_light_pd1(IntraSuperblock &f, bool intra_on, bool dc_only,
                          const std::function<void(ModeDecisionContext *)> &before = nullptr) {
    ModeDecisionContext *md = f.ctx.get();
    run_light_pd0(f, 2, true);
    md->ctrls.disallow_4x4           = 1;
    md->ctrls.depth_refine.mode      = DEPTH_REFINE_PD0_ONLY;
    refine_pd1_depths(f.scs.get(), f.pcs, md, 0);
    md->pd_pass = 1;
    md->ctrls.lpd1.mode = 0;
    set_md_pass_signals(f.scs.get(), f.pcs, md);
    set_light_pd1_signals(f.pcs, md);
    EXPECT_TRUE(light_pd1_allowed(f.pcs, md));
    md->ctrls.intra.enabled = intra_on;
    if (dc_only)
        md->ctrls.intra.class_limit = DC_PRED;
    md->ctrls.nsq.enabled = 0;
    md->md_direct_output  = 0;
    build_sb_test_block_list(f.scs.get(), f.pcs, md, 0);
    leave_paeth_candidates(md);
    if (before)
        before(md);
    ryx_aom_mode_decision_sb_light_pd1(f.scs.get(), f.pcs, md, md->test_blocks);
    LightPd1Run r;
    for (uint32_t e = 0; e < md->test_block_count; ++e) {
        const uint32_t b = md->test_blocks[e].block_index;
        r.modes.push_back(md->blocks[b].mode_info.pred_mode);
        r.costs.push_back(md->blocks[b].cost);
    }
    return r;
}

TEST(MdLightPd1Pass, DecidesThePartitionOfTheFirstPass) {
    IntraSuperblock      f(3);
    const LightPd1Run    run = run_light_pd1(f, true, false);
    ModeDecisionContext *md  = f.ctx.get();
    EXPECT_EQ(md->pred_depth_only, 1);
    std::vector<uint32_t> leaves;
    f.expect_fully_decided(&leaves);
    IntraSuperblock   g(3);
    const LightPd1Run again = run_light_pd1(g, true, false);
    EXPECT_EQ(again.modes, run.modes);
    EXPECT_EQ(again.costs, run.costs);
    // Intra off: the DC fallback, as with DC alone.
    IntraSuperblock   h(3), k(3);
    const LightPd1Run off = run_light_pd1(h, false, false), dc = run_light_pd1(k, true, true);
    EXPECT_EQ(off.modes, dc.modes);
    EXPECT_EQ(off.costs, dc.costs);
    for (uint32_t m : off.modes) EXPECT_EQ(m, (uint32_t)DC_PRED);
}

// The candidate records are the thread's: a block of another superblock may
// have left skip mode in them (its winner there). The pass decides its own
// blocks as if they were new, so none of its intra blocks comes out in skip
// mode, which would code them as inter blocks without residual; the
// decisions equal those of a context without that history.
TEST(MdLightPd1Pass, CandidatesLeftInSkipModeDecideAsNew) {
    for (const bool dc_only : {false, true}) {
        SCOPED_TRACE(dc_only ? "DC only" : "every intra mode");
        IntraSuperblock   f(3), g(3);
        const LightPd1Run clean = run_light_pd1(f, true, dc_only);
        const LightPd1Run run   = run_light_pd1(g, true, dc_only, [](ModeDecisionContext *md) {
            for (uint32_t i = 0; i < md->candidate_capacity; ++i)
                md->candidates[i].block_mi.flags |= MI_FLAG_SKIP_MODE | MI_FLAG_SKIP;
        });
        ModeDecisionContext *md = g.ctx.get();
        std::vector<uint32_t> leaves;
        g.expect_fully_decided(&leaves);
        for (uint32_t k : leaves) {
            SCOPED_TRACE(k);
            EXPECT_EQ(md->blocks[k].mode_info.flags & MI_FLAG_SKIP_MODE, 0);
        }
        EXPECT_EQ(run.modes, clean.modes);
        EXPECT_EQ(run.costs, clean.costs);
    }
}

// The regular full cost of the thread's last superblock may have priced a
// residual of every other row (its rate doubled for the rows skipped). The
// light pass codes whole blocks: its costs are those of a fresh context.
TEST(MdLightPd1Pass, CostsIgnoreTheRowStepOfTheLastRegularCost) {
    IntraSuperblock   f(5);
    const LightPd1Run clean = run_light_pd1(f, true, false);
    for (uint8_t step : {1, 2}) {
        SCOPED_TRACE(::testing::Message() << "step " << (int)step);
        IntraSuperblock   h(5);
        const LightPd1Run run = run_light_pd1(h, true, false, [step](ModeDecisionContext *md) { md->subres_step = step; });
        EXPECT_EQ(run.modes, clean.modes);
        EXPECT_EQ(run.costs, clean.costs);
    }
}

// On a picture segmented by variance the light pass gives each block the
// segment of its variance: the block records are the thread's and hold the
// segment of whatever superblock they had before (here 7), which the stream
// would otherwise code.
TEST(MdLightPd1Pass, BlocksTakeTheSegmentOfTheirVariance) {
    for (const uint16_t v : {250, 40}) {
        SCOPED_TRACE(v);
        IntraSuperblock       f(3);
        std::vector<uint16_t> variances(85, v);
        uint16_t             *rows[1] = {variances.data()};
        // Only segment 2's band reaches 250; every band reaches 40, and the
        // highest such segment is taken.
        const uint8_t expected = v == 250 ? 2 : 7;
        run_light_pd1(f, true, false, [&](ModeDecisionContext *md) {
            SegmentationParams &sp  = f.ppcs->segmentation_params;
            sp.segmentation_enabled = 1;
            for (int i = 0; i < MAX_SEGMENTS; ++i) sp.variance_bin_edge[i] = i == 2 ? 1000 : 100;
            f.ppcs->variance = rows;
            for (uint32_t i = 0; i < md->block_count; ++i) md->blocks[i].segment_id = expected == 7 ? 3 : 7;
        });
        ModeDecisionContext  *md = f.ctx.get();
        std::vector<uint32_t> leaves;
        f.expect_fully_decided(&leaves);
        for (uint32_t k : leaves) EXPECT_EQ(md->blocks[k].segment_id, expected) << k;
        f.ppcs->variance                                = nullptr;
        f.ppcs->segmentation_params.segmentation_enabled = 0;
    }
}

} // namespace

namespace {

// Pieces of the light first pass on the fixture's 64x64 block: equal fast
// costs keep the earlier candidate (the later one goes to the other slot),
// and the rate of a block that codes nothing at approximation level 0.
TEST(MdLightPd0Pass, TiesKeepTheEarlierCandidateAndEmptyBlocksCostTheirRate) {
    IntraSuperblock      f(3);
    ModeDecisionContext *md = f.ctx.get();
    run_light_pd0(f, 2, true); // leaves the superblock set up
    md->current_geometry = get_block_geometry(f.table, 0);
    md->current_block    = &md->blocks[0];
    md->blk_origin_x = md->blk_origin_y = 0;
    md_fill_dc_candidate(&md->candidates[0]);
    md_fill_dc_candidate(&md->candidates[1]);
    md->md_stage_0_best_cost = ~0ull;
    md->md_stage_0_best_slot = 7;
    const UdPictureBufferDesc *in = f.ppcs->enhanced_picture;
    const uint32_t input_offset   = in->origin_y * in->stride_y + in->origin_x;
    light_pd0_fast_cost_stage(f.pcs, md, 2, in, input_offset, 0);
    EXPECT_EQ(md->md_stage_0_best_slot, 0u);
    EXPECT_EQ(md->candidate_buffers[1]->cand, &md->candidates[1]);
    EXPECT_EQ(*md->candidate_buffers[0]->fast_cost, *md->candidate_buffers[1]->fast_cost);
    EXPECT_EQ(md->md_stage_0_best_cost, *md->candidate_buffers[0]->fast_cost);

    // Nothing to code, approximation level 0, temporal layer 5: (0 + 50 + 16 x 4) x 100.
    ModeDecisionCandidateBuffer *slot = md->candidate_buffers[0];
    UdPictureBufferDesc         *res  = slot->residual;
    memset(res->plane_y, 0, (size_t)res->stride_y * 64 * 2);
    md->full_cost.rate_approx_level = 0;
    md->subres_ctrls.row_step       = 0;
    f.ppcs->temporal_layer_index    = 5;
    uint64_t        rate = 0;
    BlockDistortion d{};
    evaluate_luma_light_pd0(f.pcs, md, slot, 250, &rate, &d);
    EXPECT_EQ(slot->eob[0], 0);
    EXPECT_EQ(rate, 11400u);
    EXPECT_EQ(d.dist[0], 0u);
    EXPECT_EQ(slot->y_has_coeff, 0);
}

} // namespace

namespace {

// The distortion-only level: the reference block at the whole-pel vector
// against the input, every second row doubled; a vector far outside the
// picture reads inside the padded reference.
TEST(MdLightPd0Pass, DistortionOnlyLevelMeasuresTheReferenceBlock) {
    IntraSuperblock      f(3);
    ModeDecisionContext *md = f.ctx.get();
    run_light_pd0(f, 2, true);
    ReferenceObject ref{};
    ref.reference_picture = f.ppcs->enhanced_picture; // the input itself
    ObjectWrapper w{};
    w.payload                      = &ref;
    f.pcs->ref_pic_ptr_array[0][0] = &w;
    md->light_pd0_level            = 5;
    md->current_geometry           = get_block_geometry(f.table, 0);
    md->current_block              = &md->blocks[0];
    md->blk_origin_x = md->blk_origin_y = 0;
    const UdPictureBufferDesc *in = f.ppcs->enhanced_picture;
    const uint32_t input_offset   = in->origin_y * in->stride_y + in->origin_x;
    ModeDecisionCandidateBuffer *slot = md->candidate_buffers[0];
    slot->cand                        = &md->candidates[0];
    md_fill_dc_candidate(slot->cand);
    slot->cand->block_mi.pred_mode    = NEWMV;
    slot->cand->block_mi.ref_frame[0] = LAST_FRAME;
    for (int16_t mvx : {0, 8 * 3000, -8 * 3000}) {
        slot->cand->block_mi.mv[0].x = mvx;
        slot->cand->block_mi.mv[0].y = (int16_t)-mvx;
        light_pd0_fast_cost_candidate(slot, f.pcs, md, in, input_offset, 0);
        if (mvx == 0)
            EXPECT_EQ(*slot->fast_cost, 0u); // the block against itself
    }
    f.pcs->ref_pic_ptr_array[0][0] = nullptr;
}

} // namespace

namespace {

// The statistics the shape pruning reads come from the squares the pass
// decides: the quadrant distortions when the quadrant rule or the split skip
// can use them, the half-transform minima when the half rule is on; with
// the rules off the pass leaves both alone.
TEST(MdSuperblockPassTest, SquaresGatherTheStatisticsTheirShapesRead) {
    struct Case {
        const char *name;
        uint32_t    quadrant_threshold;
        uint8_t     split_skip, half_rule;
        bool        want_quadrants, want_halves;
    } cases[] = {
        {"rules off", 0, 0, 0, false, false},
        {"quadrant rule", 40, 0, 0, true, false},
        {"split skip", 0, 1, 0, true, false},
        {"half rule", 0, 0, 1, false, true},
        {"all", 40, 1, 1, true, true},
    };
    const uint64_t unset_quadrant = 7;
    const uint16_t unset_half     = 0x1234;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IntraSuperblock f(3, 8);
        f.tune = [&c](ModeDecisionContext *m) {
            m->ctrls.nsq.n[NSQ_TH_QUADRANT] = c.quadrant_threshold;
            m->ctrls.split_similarity       = SplitSimilarityControls{c.split_skip, 64, {0, 0}};
            m->ctrls.nsq_exit.enabled       = c.half_rule;
            for (uint64_t &d : m->quadrant_distortion) d = unset_quadrant;
            m->min_half_eob[0] = m->min_half_eob[1] = unset_half;
        };
        f.run();
        const ModeDecisionContext *md = f.ctx.get();
        for (uint64_t d : md->quadrant_distortion) EXPECT_EQ(d != unset_quadrant, c.want_quadrants);
        for (uint16_t h : md->min_half_eob) EXPECT_EQ(h != unset_half, c.want_halves);
    }
}

} // namespace
