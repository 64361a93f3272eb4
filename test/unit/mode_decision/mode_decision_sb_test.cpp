/*
 * Per-block set-up and neighbour-array upkeep of the superblock driver, the
 * palette storage of blocks and the 16-bit superblock input.
 */
#include <string.h>

#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "support/log_capture.h"
#include "common/macroblockd.h"
#include "mode_decision/mode_decision_sb.h"
#include "support/picture_set_fixture.h"
#include "dsp/rtcd.h"
#include "base/ryx_malloc.h"
#include "base/test_seams.h"

namespace {

struct CtxDeleter {
    void operator()(ModeDecisionContext *c) const {
        mode_decision_context_dctor(c);
        delete c;
    }
};

struct SbFixture : PictureSet {
    std::unique_ptr<ModeDecisionContext, CtxDeleter> ctx{new ModeDecisionContext()};
    const BlockGeometryTable                        *table;
    NeighborArray                                    arrays[MD_NEIGHBOR_ARRAY_SETS][MD_NA_CONTEXT_COUNT + MD_NA_RECON_COUNT]{};
    NeighborArray                                   *ptrs[MD_NEIGHBOR_ARRAY_SETS][MD_NA_CONTEXT_COUNT + MD_NA_RECON_COUNT]{};
    NeighborArray                                  **ctx_tiles[MD_NEIGHBOR_ARRAY_SETS][1];
    NeighborArray                                  **recon_tiles[MD_NEIGHBOR_ARRAY_SETS][1];
    SbFixture() {
        setup_common_dsp_rtcd(0);
        setup_aom_dsp_rtcd(0);
        scs->block_geometry_mode = 8;
        table                    = build_block_geometry_table(8);
        EXPECT_EQ(mode_decision_context_ctor(ctx.get(), scs.get(), 64, 1, (uint16_t)table->entry_count, 8, 0, 2), 0);
        ctx->sb_size = 64;
        for (uint32_t set = 0; set < MD_NEIGHBOR_ARRAY_SETS; ++set) {
            for (uint32_t k = 0; k < MD_NA_CONTEXT_COUNT + MD_NA_RECON_COUNT; ++k) {
                const bool recon = k >= MD_NA_CONTEXT_COUNT;
                ptrs[set][k]     = &arrays[set][k];
                EXPECT_EQ(neighbor_array_ctor(ptrs[set][k], 256, 256,
                                              (uint8_t)(!recon && k == MD_NA_PARTITION_CONTEXT ? 2 : 1),
                                              recon ? 1 : 4, recon ? 1 : 4, NEIGHBOR_ARRAY_FULL_MASK),
                          0);
                neighbor_array_reset(ptrs[set][k]);
            }
            ctx_tiles[set][0]   = &ptrs[set][0];
            recon_tiles[set][0] = &ptrs[set][MD_NA_CONTEXT_COUNT];
            pcs->md_na[set]       = ctx_tiles[set];
            pcs->md_recon_na[set] = recon_tiles[set];
        }
    }
    ~SbFixture() {
        for (auto &set : ptrs)
            for (NeighborArray *p : set) neighbor_array_dtor(p);
        for (uint32_t set = 0; set < MD_NEIGHBOR_ARRAY_SETS; ++set) pcs->md_na[set] = pcs->md_recon_na[set] = nullptr;
    }
    uint32_t find(BlockSize bsize, uint32_t x, uint32_t y) const {
        for (uint32_t i = 0; i < table->entry_count; ++i) {
            const BlockGeometry &g = table->entries[i];
            if (g.block_size == bsize && g.origin_x == x && g.origin_y == y)
                return i;
        }
        ADD_FAILURE() << "no block";
        return 0;
    }
    void current(uint32_t k) {
        ctx->current_block    = &ctx->blocks[k];
        ctx->current_geometry = &table->entries[k];
    }
};

// Palette storage is marked only where it exists; a failing allocation
// leaves neither a record nor a half-built one.
TEST(MdSbTest, PaletteStorageMarkedOnlyWhenAllocated) {
    for (uint64_t fail : {0u, 1u, 2u}) {
        SbFixture f;
        f.ppcs->pd_signals.palette_level = 1;
        const uint32_t k                 = f.find(BLOCK_16X16, 16, 16);
        {
            LogCapture quiet(RYX_LOG_FATAL);
            ryx_alloc_fail_at(fail);
            md_init_block(f.pcs.get(), f.ctx.get(), 1, k);
            ryx_alloc_fail_at(0);
        }
        const MdBlock &b = f.ctx->blocks[k];
        SCOPED_TRACE(fail);
        EXPECT_EQ(b.palette_allocated, fail == 0);
        EXPECT_EQ(b.palette_storage != nullptr, fail == 0);
        if (b.palette_storage)
            EXPECT_NE(b.palette_storage->color_idx_map, nullptr);
        EXPECT_EQ(b.mds_index, k);
        EXPECT_EQ(b.split_flag, 1);
        // A block too small for palettes gets no storage.
        const uint32_t small = f.find(BLOCK_8X4, 0, 0);
        md_init_block(f.pcs.get(), f.ctx.get(), 0, small);
        EXPECT_EQ(f.ctx->blocks[small].palette_storage, nullptr);
        EXPECT_EQ(f.ctx->blocks[small].palette_allocated, 0);
    }
}

// A decided block leaves its size's partition contexts, which the block to
// its right reads above-less and the block below reads left-less; the first
// pass reads 255 throughout.
TEST(MdSbTest, PartitionContextsRoundTrip) {
    struct Case {
        BlockSize bsize;
        uint8_t   above, left;
    } cases[] = {{BLOCK_4X4, 31, 31}, {BLOCK_16X8, 28, 30}, {BLOCK_32X64, 24, 16}, {BLOCK_64X16, 16, 28}};
    for (const Case &c : cases) {
        SbFixture f;
        f.ctx->pd_pass = 1;
        md_select_neighbor_arrays(f.pcs.get(), f.ctx.get());
        const uint32_t k = f.find(c.bsize, 0, 0);
        md_init_block(f.pcs.get(), f.ctx.get(), 0, k);
        f.current(k);
        md_update_neighbor_arrays(f.pcs.get(), f.ctx.get());
        // A block at the same origin reads both of this block's values.
        md_load_partition_context(f.ctx.get());
        EXPECT_EQ(f.ctx->blocks[k].above_partition_ctx, c.above) << (int)c.bsize;
        EXPECT_EQ(f.ctx->blocks[k].left_partition_ctx, c.left) << (int)c.bsize;
        // Nothing written yet further right: 255 reads as 0.
        const uint32_t right = f.find(BLOCK_64X64, 0, 0);
        f.ctx->sb_origin_x   = 64;
        md_init_block(f.pcs.get(), f.ctx.get(), 0, right);
        f.current(right);
        md_load_partition_context(f.ctx.get());
        EXPECT_EQ(f.ctx->blocks[right].above_partition_ctx, 0);
        EXPECT_EQ(f.ctx->blocks[right].left_partition_ctx, c.left);
        f.ctx->pd_pass = 0;
        md_load_partition_context(f.ctx.get());
        EXPECT_EQ(f.ctx->blocks[right].above_partition_ctx, 255);
    }
}

// Reconstruction edges and coefficient contexts go to the working set; a
// copy from set 1 restores the square's area only.
TEST(MdSbTest, NeighbourUpdateAndRestore) {
    SbFixture f;
    f.ctx->pd_pass        = 1;
    f.ctx->update_txb_ctx = 1;
    md_select_neighbor_arrays(f.pcs.get(), f.ctx.get());
    const uint32_t k = f.find(BLOCK_16X16, 16, 0);
    md_copy_neighbor_arrays(f.pcs.get(), f.ctx.get(), MD_NA_SET_WORKING, MD_NA_SET_SQUARE, k);
    md_init_block(f.pcs.get(), f.ctx.get(), 0, k);
    f.current(k);
    MdBlock &b = f.ctx->blocks[k];
    for (int i = 0; i < 16; ++i) b.bottom_edge[0][i] = (uint8_t)(100 + i), b.right_edge[0][i] = (uint8_t)(50 + i);
    b.dc_context[0] = 7;
    b.mode_info.tx_depth = 0;
    md_update_neighbor_arrays(f.pcs.get(), f.ctx.get());
    NeighborArray *y = f.ptrs[MD_NA_SET_WORKING][MD_NA_CONTEXT_COUNT + MD_NA_RECON_Y];
    EXPECT_EQ(y->top_array[16], 100);
    EXPECT_EQ(y->top_array[31], 115);
    EXPECT_EQ(y->left_array[15], 65);
    EXPECT_EQ(y->top_array[32], 0xFF);
    NeighborArray *lc = f.ptrs[MD_NA_SET_WORKING][MD_NA_LUMA_COEFF_CTX];
    EXPECT_EQ(lc->top_array[16 / 4], 7);
    EXPECT_EQ(f.ptrs[MD_NA_SET_WORKING][MD_NA_LUMA_DC_SIGN_LEVEL_COEFF]->top_array[16 / 4], 7);
    md_copy_neighbor_arrays(f.pcs.get(), f.ctx.get(), MD_NA_SET_SQUARE, MD_NA_SET_WORKING, k);
    EXPECT_EQ(y->top_array[16], 0xFF);
    EXPECT_EQ(lc->top_array[16 / 4], 0xFF);
    // With the first pass's no-reconstruction flag the samples stay untouched.
    f.ctx->skip_recon = 1;
    md_update_neighbor_arrays(f.pcs.get(), f.ctx.get());
    EXPECT_EQ(y->top_array[16], 0xFF);
    EXPECT_EQ(lc->top_array[16 / 4], 7);
}

// The 16-bit input of an edge superblock: packed from the 8-bit and 2-bit
// planes, the last column and row repeated to the superblock's size, and
// copied without reaching past the picture's storage.
TEST(MdSbTest, SixteenBitInputOfAnEdgeSuperblock) {
    SbFixture f;
    PictureBufferDescInitData in_init{};
    in_init.max_width = 72, in_init.max_height = 40, in_init.bit_depth = 10, in_init.color_format = 1;
    in_init.plane_mask = 7, in_init.split_mode = true;
    in_init.left_padding = in_init.right_padding = in_init.top_padding = in_init.bottom_padding = 8;
    UdPictureBufferDesc in{};
    ASSERT_EQ(picture_buffer_desc_ctor(&in, &in_init), 0);
    for (uint32_t r = 0; r < 56; ++r)
        for (uint32_t c = 0; c < in.stride_y; ++c) in.plane_y[r * in.stride_y + c] = (uint8_t)(r * 3 + c);
    // Four 2-bit values per byte, the first in the top bits: 0, 1, 2, 3.
    memset(in.plane_2bit_y, 0x1B, in.luma_size / 4);
    memset(in.plane_cb, 9, in.chroma_size);
    memset(in.plane_cr, 9, in.chroma_size);
    memset(in.plane_2bit_cb, 0, in.chroma_size / 4);
    memset(in.plane_2bit_cr, 0, in.chroma_size / 4);
    PictureBufferDescInitData out_init = in_init;
    out_init.split_mode                = false;
    UdPictureBufferDesc out{}, sb{};
    ASSERT_EQ(picture_buffer_desc_ctor(&out, &out_init), 0);
    PictureBufferDescInitData sb_init{};
    sb_init.max_width = sb_init.max_height = 64, sb_init.bit_depth = 10, sb_init.color_format = 1,
    sb_init.plane_mask = 7;
    ASSERT_EQ(picture_buffer_desc_ctor(&sb, &sb_init), 0);
    f.pcs->input_frame16bit       = &out;
    f.ctx->input_sample16bit_buffer = &sb;
    f.ppcs->aligned_width = 72, f.ppcs->aligned_height = 40;
    f.ctx->sb_origin_x = 64, f.ctx->sb_origin_y = 0;
    EXPECT_EQ(md_pack_sb_input16(f.scs.get(), f.pcs.get(), f.ctx.get(), &in), &out);
    EXPECT_EQ(f.ctx->input_16bit_packed, 1);
    const uint16_t *s16 = (const uint16_t *)(const void *)sb.plane_y;
    auto sample = [&](uint32_t x, uint32_t y) {
        return (uint16_t)(((uint8_t)((y + 8) * 3 + x + 8) << 2) | (x & 3));
    };
    EXPECT_EQ(s16[0], sample(64, 0));
    EXPECT_EQ(s16[7], sample(71, 0));
    EXPECT_EQ(s16[8], sample(71, 0));             // repeated to the right
    EXPECT_EQ(s16[63 * sb.stride_y + 63], sample(71, 39)); // and below
    const uint16_t *o16 = (const uint16_t *)(const void *)out.plane_y;
    EXPECT_EQ(o16[(size_t)8 * out.stride_y + 8 + 64], sample(64, 0));
    // A second call does nothing more.
    memset(sb.plane_y, 0, 2);
    md_pack_sb_input16(f.scs.get(), f.pcs.get(), f.ctx.get(), &in);
    EXPECT_EQ(s16[0], 0);
    f.pcs->input_frame16bit = nullptr;
    picture_buffer_desc_dtor(&in);
    picture_buffer_desc_dtor(&out);
    picture_buffer_desc_dtor(&sb);
}

} // namespace

namespace {

// A block of another shape with the same position and size takes over the
// coded block's decision, flags and, with final results, its pictures.
TEST(MdSbTest, RedundantBlockReuse) {
    SbFixture f;
    MdBlock  &h0 = f.ctx->blocks[1]; // 64x32 of H at (0, 0)
    h0.cost      = 1234;
    h0.own_cost  = 1200;
    h0.mode_info.pred_mode = SMOOTH_PRED;
    h0.coeff_info          = 17;
    f.current(16); // 64x32 of HB at (0, 0)
    EXPECT_FALSE(md_reuse_redundant_block(f.pcs.get(), f.ctx.get()));
    f.ctx->block_coded[1] = f.ctx->block_cost_valid[1] = 1;
    f.ctx->blocks[16].split_flag                        = 1;
    f.ctx->blocks[16].mds_index                         = 16;
    ASSERT_TRUE(md_reuse_redundant_block(f.pcs.get(), f.ctx.get()));
    const MdBlock &b = f.ctx->blocks[16];
    EXPECT_EQ(b.cost, 1234u);
    EXPECT_EQ(b.own_cost, 1200u);
    EXPECT_EQ(b.mode_info.pred_mode, (uint32_t)SMOOTH_PRED);
    EXPECT_EQ(b.coeff_info, 17u);
    EXPECT_EQ(b.split_flag, 1);  // not copied
    EXPECT_EQ(b.mds_index, 16);  // not copied
    EXPECT_EQ(f.ctx->block_coded[16], 1);
    EXPECT_EQ(f.ctx->block_cost_valid[16], 1);
    // The square has no redundant block.
    f.current(0);
    EXPECT_FALSE(md_reuse_redundant_block(f.pcs.get(), f.ctx.get()));
}

} // namespace
