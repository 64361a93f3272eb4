/*
 * The mode-decision context: slot counts of the presets, what the creator
 * builds for each depth mode, its clean unwinding, the per-segment and
 * per-superblock set-up and the lambdas.
 */
#include <string.h>

#include <memory>
#include <vector>

#include "support/alloc_failure_sweep.h"
#include "gtest/gtest.h"
#include "common/macroblockd.h"
#include "mode_decision/md_context.h"
#include "support/picture_set_fixture.h"
#include "transform/quant_lambda.h"
#include "dsp/rtcd.h"

namespace {

struct ContextFixture : PictureSet {
    ContextFixture() {
        setup_common_dsp_rtcd(0);
        setup_aom_dsp_rtcd(0);
        scs->block_geometry_mode   = 0;
        scs->max_input_luma_width  = 200;
        scs->max_input_luma_height = 104;
    }
};

struct CtxDeleter {
    void operator()(ModeDecisionContext *c) const {
        mode_decision_context_dctor(c);
        delete c;
    }
};
using CtxPtr = std::unique_ptr<ModeDecisionContext, CtxDeleter>;

CtxPtr make_context(const SequenceControlSet *scs, uint8_t sb, int8_t preset, uint16_t blocks, uint8_t bd,
                    uint8_t depth, int32_t *rc) {
    CtxPtr ctx(new ModeDecisionContext());
    *rc = mode_decision_context_ctor(ctx.get(), scs, sb, preset, blocks, bd, depth, 2);
    return ctx;
}

// M0 = 4 + the largest stage-1 total any picture can ask for with the most
// generous count numerator of the preset (worked from the count tables);
// 84 chroma-only slots exactly when the extra-candidate controls reserve them.
TEST(MdContextTest, SlotCountsOfPresets) {
    ContextFixture f;
    struct Case {
        int8_t   preset;
        uint32_t m0, e, k;
    } cases[] = {
        {0, 121, 84, 1225 + 84}, // numerator 18: 72 + 2 + 2 + 18 intra, 36 x 3 + 9 inter
        {8, 18, 0, 190},         // numerator 2: 8 + 2 + 2 + 2, or 4 x 3 + 2
        {13, 8, 0, 80},          // numerator 0: the minimum count 1 per class
    };
    for (uint8_t scaling : {0, 1}) {
        memset(f.scs->qp_threshold_scaling, scaling, sizeof(f.scs->qp_threshold_scaling));
        for (const Case &c : cases) {
            uint32_t m0, e, k;
            md_context_slot_counts(f.scs.get(), c.preset, &m0, &e, &k);
            EXPECT_EQ(m0, c.m0) << (int)c.preset << " scaling " << (int)scaling;
            EXPECT_EQ(e, c.e) << (int)c.preset;
            EXPECT_EQ(k, c.k) << (int)c.preset;
        }
    }
}

// Depth mode 0 has only 8-bit edges and square scratch, 1 only 16-bit ones,
// 2 (and the setting 255) both; blocks own their pictures only when the
// preset asks for them at the bit depth; every slot of the pool is counted.
TEST(MdContextTest, BuffersFollowDepthModeAndPreset) {
    ContextFixture f;
    struct Case {
        uint8_t depth, bd;
        int8_t  preset;
        bool    eight, sixteen, own_pictures;
    } cases[] = {
        {0, 8, 8, true, false, true},   {1, 10, 8, false, true, true}, {2, 10, 8, true, true, true},
        {255, 10, 8, true, true, true}, {0, 8, 1, true, false, false}, {1, 10, 5, false, true, false},
    };
    for (const Case &c : cases) {
        int32_t rc;
        CtxPtr  ctx = make_context(f.scs.get(), 64, c.preset, 21, c.bd, c.depth, &rc);
        SCOPED_TRACE(testing::Message() << "depth " << (int)c.depth << " preset " << (int)c.preset);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(ctx->blocks[20].right_edge[0] != nullptr, c.eight);
        EXPECT_EQ(ctx->blocks[20].bottom_edge[2] != nullptr, c.eight);
        EXPECT_EQ(ctx->square_scratch != nullptr, c.eight);
        EXPECT_EQ(ctx->blocks[20].right_edge_16bit[0] != nullptr, c.sixteen);
        EXPECT_EQ(ctx->square_scratch_16bit != nullptr, c.sixteen);
        EXPECT_EQ(ctx->blocks[7].coeff_picture != nullptr, c.own_pictures);
        EXPECT_EQ(ctx->blocks[7].recon_picture != nullptr, c.own_pictures);
        // Edge storage of consecutive blocks does not overlap.
        if (c.eight)
            EXPECT_EQ(ctx->blocks[1].right_edge[0] - ctx->blocks[0].right_edge[0], 64);
        if (c.sixteen)
            EXPECT_EQ(ctx->blocks[1].right_edge_16bit[0] - ctx->blocks[0].right_edge_16bit[0], 128);
        EXPECT_EQ(ctx->slot_count, ctx->slot_count_full + ctx->extra_slot_count);
        // The first M0 slots predict all planes; the chroma-only slots after them have no luma.
        for (uint32_t i = 0; i < ctx->slot_count; ++i) {
            const ModeDecisionCandidateBuffer *slot = ctx->candidate_buffers[i];
            ASSERT_NE(slot, nullptr);
            EXPECT_EQ(slot->prediction->plane_y != nullptr, i < ctx->slot_count_full) << i;
            ASSERT_NE(slot->prediction->plane_cb, nullptr);
            EXPECT_EQ(slot->fast_cost, &ctx->fast_cost_array[i]);
            EXPECT_EQ(slot->full_cost, &ctx->full_cost_array[i]);
            EXPECT_EQ(slot->residual, ctx->residual16bit);
            EXPECT_EQ(slot->reconstruction, ctx->recon);
        }
        for (int d = 0; d < 2; ++d) {
            ASSERT_NE(ctx->scratch_slots[d], nullptr);
            EXPECT_NE(ctx->scratch_slots[d]->reconstruction, ctx->recon); // owns its pictures
            EXPECT_EQ(ctx->scratch_slots[d]->cand, ctx->scratch_candidates[d]);
        }
        EXPECT_EQ(ctx->extra_slot_count, c.preset <= 5 ? 84u : 0u);
        for (uint32_t i = 0; i < 21; ++i) {
            EXPECT_EQ(ctx->blocks[i].mbd, ctx->blocks[0].mbd + i);
            EXPECT_EQ(ctx->blocks[i].segment_id, 0);
        }
        EXPECT_EQ(ctx->md_depth_mode, c.depth == 255 ? 2 : c.depth);
        for (uint32_t j = 0; j + ctx->extra_slot_count < ctx->candidate_capacity; ++j)
            ASSERT_EQ(ctx->candidate_cost_ptrs[j], &ctx->candidate_costs[j]);
        for (uint32_t j = 0; j < ctx->candidate_capacity; ++j) ASSERT_EQ(ctx->candidates[j].palette, nullptr);
        // The CfL trial's buffers hold a 16-bit superblock of luma, a 32x32 AC
        // and both chroma planes at the working depth (the sanitizer checks
        // the whole extent); the depth search's context copy covers the picture.
        ASSERT_NE(ctx->cfl_luma, nullptr);
        ASSERT_NE(ctx->cfl_ac, nullptr);
        memset(ctx->cfl_luma, 0x5A, 64 * 64 * sizeof(uint16_t));
        memset(ctx->cfl_ac, 0x5A, CFL_BUF_LINE * CFL_BUF_LINE * sizeof(int16_t));
        ASSERT_NE(ctx->cfl_prediction, nullptr);
        ASSERT_NE(ctx->cfl_prediction->plane_cb, nullptr);
        ASSERT_NE(ctx->cfl_prediction->plane_cr, nullptr);
        EXPECT_EQ(ctx->cfl_prediction->bit_depth, c.depth ? 10 : 8);
        ASSERT_NE(ctx->txs_luma_ctx_na, nullptr);
        const uint8_t level = 3;
        neighbor_array_write_value(ctx->txs_luma_ctx_na, &level, f.scs->max_input_luma_width - 4u,
                                   f.scs->max_input_luma_height - 4u, 4, 4,
                                   NEIGHBOR_ARRAY_TOP_MASK | NEIGHBOR_ARRAY_LEFT_MASK);
    }
}

// Every failing allocation of the creator is reported as 0x80001000 and the
// destroyer releases what was built before it (no leak under the sanitizer).
TEST(MdContextTest, AllocationFailureSweep) {
    ContextFixture f;
    for (int8_t preset : {5, 13}) { // with and without the chroma-only slots
        const uint64_t total = sweep_allocation_failures([&]() {
            std::unique_ptr<ModeDecisionContext> ctx(new ModeDecisionContext());
            const int32_t rc = mode_decision_context_ctor(ctx.get(), f.scs.get(), 64, preset, 21, 10, 2, 2);
            mode_decision_context_dctor(ctx.get());
            return rc;
        });
        EXPECT_GT(total, 0u);
    }
}

// The destroyer also frees the palette storage of blocks and the palette
// search buffers, which are added after creation, and tolerates a second run.
TEST(MdContextTest, DestroyerFreesLateBuffersAndRunsTwice) {
    ContextFixture f;
    int32_t        rc;
    CtxPtr         ctx = make_context(f.scs.get(), 64, 8, 21, 8, 0, &rc);
    ASSERT_EQ(rc, 0);
    MdBlock &b        = ctx->blocks[3];
    b.palette_storage = (PaletteInfo *)ryx_calloc(1, sizeof(PaletteInfo));
    b.palette_storage->color_idx_map = (uint8_t *)ryx_malloc(MD_PALETTE_MAP_BYTES);
    ctx->palette_buffer              = (uint8_t *)ryx_malloc(MD_PALETTE_BUFFER_BYTES);
    ctx->palette_cand_array = (PaletteInfo *)ryx_calloc(MD_PALETTE_SLOTS, sizeof(PaletteInfo));
    for (int i = 0; i < MD_PALETTE_SLOTS; ++i)
        ctx->palette_cand_array[i].color_idx_map = (uint8_t *)ryx_malloc(MD_PALETTE_MAP_BYTES);
    ctx->palette_size_array = (uint8_t *)ryx_malloc(MD_PALETTE_SLOTS);
    mode_decision_context_dctor(ctx.get());
    EXPECT_EQ(ctx->palette_cand_array, nullptr);
    EXPECT_EQ(ctx->blocks, nullptr);
    // The deleter runs the destroyer once more.
}

struct Lambdas {
    uint32_t full8, fast8, full10, fast10;
};

// Lambdas from the quantizer and the superblock statistic, scaled for
// non-base layers that reference little intra, by the picture's weight, the
// 10-bit factors and the configured per-update-type scale.
TEST(MdContextTest, LambdaScaling) {
    ContextFixture f;
    f.picture(8, 1);
    f.ppcs->base_qindex = 120;
    ModeDecisionContext ctx{};
    for (int i = 0; i < 7; ++i) f.scs->static_config.lambda_scale_factors[i] = 128;
    struct Case {
        uint8_t  rtc, layer, ref_intra;
        uint16_t weight;
        uint8_t  update_type;
        int32_t  factor;
        uint64_t num, den; // expected scale of each base lambda (before the 10-bit factors)
    } cases[] = {
        {0, 0, 10, 0, 0, 128, 1, 1},                // base layer: no layer scaling
        {0, 1, 49, 0, 0, 128, 138, 128},            // reference intra share below 50
        {0, 1, 50, 0, 0, 128, 1, 1},                // at 50: none
        {1, 1, 10, 0, 0, 128, 1, 1},                // real time: none
        {0, 1, 10, 300, 0, 128, 138 * 300, 16384},  // both
        {0, 0, 10, 175, 3, 64, 175, 128},           // weight and a halving scale factor
    };
    for (const Case &c : cases) {
        f.scs->static_config.rtc = c.rtc;
        f.pcs->temporal_layer_index = c.layer;
        f.ppcs->ref_intra_percentage = c.ref_intra;
        f.pcs->lambda_weight         = c.weight;
        f.ppcs->update_type          = c.update_type;
        f.scs->static_config.lambda_scale_factors[c.update_type] = c.factor;
        md_context_sb_init(&ctx, f.pcs.get(), 200, 90);
        SCOPED_TRACE(testing::Message() << "weight " << c.weight << " layer " << (int)c.layer);
        // Base qindex: the superblock's qindex is used only with delta q or TPL offsets.
        EXPECT_EQ(ctx.qindex, 120);
        const uint32_t full8  = compute_full_lambda(f.pcs.get(), 120, 90, 8);
        const uint32_t fast8  = compute_fast_lambda(f.pcs.get(), 120, 90, 8);
        const uint32_t full10 = compute_full_lambda(f.pcs.get(), 120, 90, 10);
        const uint32_t fast10 = compute_fast_lambda(f.pcs.get(), 120, 90, 10);
        // Each step truncates: layer (x138 >> 7), weight (x w >> 7), factor (x f >> 7).
        auto steps = [&](uint32_t v, uint32_t mul10) {
            if (!c.rtc && c.layer > 0 && c.ref_intra < 50)
                v = v * 138 >> 7;
            if (c.weight)
                v = v * c.weight >> 7;
            v *= mul10;
            return (uint32_t)((uint64_t)v * (uint32_t)c.factor >> 7);
        };
        EXPECT_EQ(ctx.full_lambda[0], steps(full8, 1));
        EXPECT_EQ(ctx.fast_lambda[0], steps(fast8, 1));
        EXPECT_EQ(ctx.full_lambda[1], steps(full10, 16));
        EXPECT_EQ(ctx.fast_lambda[1], steps(fast10, 4));
        EXPECT_EQ(ctx.partition_lambda[0], ctx.full_lambda[0]);
        EXPECT_EQ(ctx.partition_lambda[1], ctx.full_lambda[1]);
        // Within a truncation of the stated ratio.
        EXPECT_NEAR((double)ctx.full_lambda[0], (double)full8 * c.num / c.den * c.factor / 128, 3.0);
        f.scs->static_config.lambda_scale_factors[c.update_type] = 128;
    }
    f.ppcs->delta_q_present = 1;
    md_context_sb_init(&ctx, f.pcs.get(), 200, 90);
    EXPECT_EQ(ctx.qindex, 200);
    EXPECT_EQ(ctx.sb_average_64x64_stat, 90);
}

// Segment 0 of a tile group resets the neighbour arrays of that group's
// tiles only, in all three sets; later segments reset nothing.
TEST(MdContextTest, SegmentZeroResetsOnlyItsTiles) {
    ContextFixture f;
    f.pcs->tile_column_count = 2;
    f.pcs->tile_row_count    = 2;
    f.scs->tile_group_columns = 2;
    f.scs->tile_group_rows    = 1;
    f.pcs->hbd_md             = 0;
    const uint32_t tiles = 4;
    std::vector<NeighborArray> arrays(MD_NEIGHBOR_ARRAY_SETS * tiles * (MD_NA_CONTEXT_COUNT + MD_NA_RECON_COUNT));
    std::vector<NeighborArray *> ptrs(arrays.size());
    size_t a = 0;
    for (uint32_t set = 0; set < MD_NEIGHBOR_ARRAY_SETS; ++set) {
        NeighborArray ***ctxs   = new NeighborArray **[tiles];
        NeighborArray ***recons = new NeighborArray **[tiles];
        for (uint32_t tile = 0; tile < tiles; ++tile) {
            ctxs[tile] = &ptrs[a];
            for (uint32_t k = 0; k < MD_NA_CONTEXT_COUNT; ++k, ++a) {
                ptrs[a] = &arrays[a];
                ASSERT_EQ(neighbor_array_ctor(ptrs[a], 64, 64, 1, 4, 4, NEIGHBOR_ARRAY_FULL_MASK), 0);
                memset(ptrs[a]->top_array, 0, ptrs[a]->top_array_size);
            }
            recons[tile] = &ptrs[a];
            for (uint32_t k = 0; k < MD_NA_RECON_COUNT; ++k, ++a) {
                ptrs[a] = &arrays[a];
                ASSERT_EQ(neighbor_array_ctor(ptrs[a], 64, 64, 1, 1, 1, NEIGHBOR_ARRAY_FULL_MASK), 0);
                memset(ptrs[a]->top_array, 0, ptrs[a]->top_array_size);
            }
        }
        f.pcs->md_na[set]       = ctxs;
        f.pcs->md_recon_na[set] = recons;
    }
    ModeDecisionContext ctx{};
    md_context_segment_init(&ctx, f.pcs.get(), 1, 3);
    for (uint32_t i = 0; i < a; ++i) EXPECT_EQ(ptrs[i]->top_array[0], 0) << i;
    md_context_segment_init(&ctx, f.pcs.get(), 1, 0);
    const uint32_t per_tile_kinds = MD_NA_CONTEXT_COUNT + MD_NA_RECON_COUNT;
    for (uint32_t i = 0; i < a; ++i) {
        const uint32_t tile = (i / per_tile_kinds) % tiles;
        EXPECT_EQ(ptrs[i]->top_array[0], tile == 1 || tile == 3 ? 0xFF : 0) << i;
    }
    for (NeighborArray *p : ptrs) neighbor_array_dtor(p);
    for (uint32_t set = 0; set < MD_NEIGHBOR_ARRAY_SETS; ++set) {
        delete[] f.pcs->md_na[set];
        delete[] f.pcs->md_recon_na[set];
        f.pcs->md_na[set] = f.pcs->md_recon_na[set] = nullptr;
    }
}

} // namespace
