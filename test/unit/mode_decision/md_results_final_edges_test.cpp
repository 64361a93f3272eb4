/*
 * Edges a block of deeper input leaves for its neighbours when mode
 * decision codes the picture itself: its final candidate is reconstructed
 * in 16 bits (into the picture, or into the block's own picture when the
 * pass tests several shapes or depths), its 8-bit copy is split off into
 * the picture's 8-bit reconstruction, and both widths of its bottom row and
 * right column are kept: the 16-bit ones for the next final candidates, the
 * 8-bit ones (the copy's samples, the 16-bit ones without their two low
 * bits) for the next 8-bit decisions.
 */
#include <stdint.h>

#include <vector>

#include "gtest/gtest.h"
#include "mode_decision/md_block.h"
#include "picture/pic_buffer_desc.h"
#include "support/picture_set_fixture.h"
#include "dsp/rtcd.h"

namespace {

constexpr uint32_t kPad = 8;

struct DeepEdgeFixture : PictureSet {
    ModeDecisionContext         ctx{};
    MdBlock                     blk{};
    NonReferenceReconObject     ro{};
    UdPictureBufferDesc         pic8{}, pic16{}, own{};
    ModeDecisionCandidateBuffer slot{};
    std::vector<uint8_t>        e8  = std::vector<uint8_t>(6 * 64);
    std::vector<uint16_t>       e16 = std::vector<uint16_t>(6 * 64);
    explicit DeepEdgeFixture(bool direct) {
        setup_common_dsp_rtcd(0);
        setup_aom_dsp_rtcd(0);
        PictureBufferDescInitData init{};
        init.max_width = init.max_height = 64, init.bit_depth = 10, init.color_format = 1, init.plane_mask = 7;
        init.left_padding = init.top_padding = init.right_padding = init.bottom_padding = kPad;
        init.split_mode = 1;
        EXPECT_EQ(picture_buffer_desc_ctor(&pic8, &init), 0);
        init.split_mode = 0;
        EXPECT_EQ(picture_buffer_desc_ctor(&pic16, &init), 0);
        init.max_width = init.max_height = 16;
        init.left_padding = init.top_padding = init.right_padding = init.bottom_padding = 0;
        EXPECT_EQ(picture_buffer_desc_ctor(&own, &init), 0);
        ro.recon_picture       = &pic8;
        ro.recon_picture_16bit = &pic16;
        ppcs->recon_obj        = &ro;
        ppcs->is_reference     = 0;
        ctx.current_geometry   = &build_block_geometry_table(2)->entries[7]; // 16x16 at (16, 0)
        ctx.current_block      = &blk;
        ctx.encoder_bit_depth  = 10;
        ctx.md_results_final   = 1;
        ctx.pd_pass            = 1;
        ctx.md_direct_output   = direct;
        ctx.blk_origin_x = ctx.round_origin_x = 16;
        for (int p = 0; p < 3; ++p) {
            blk.bottom_edge[p] = &e8[p * 64], blk.right_edge[p] = &e8[(3 + p) * 64];
            blk.bottom_edge_16bit[p] = &e16[p * 64], blk.right_edge_16bit[p] = &e16[(3 + p) * 64];
        }
        blk.recon_picture = &own;
        // The block's 10-bit reconstruction where its final candidate wrote it.
        for (int p = 0; p < 3; ++p) {
            const uint32_t s = p ? 8 : 16;
            for (uint32_t y = 0; y < s; ++y)
                for (uint32_t x = 0; x < s; ++x) *at(p, x, y) = sample(p, x, y);
        }
    }
    ~DeepEdgeFixture() {
        picture_buffer_desc_dtor(&pic8);
        picture_buffer_desc_dtor(&pic16);
        picture_buffer_desc_dtor(&own);
    }
    static uint16_t sample(int p, uint32_t x, uint32_t y) { return (uint16_t)((x * 37 + y * 101 + p * 211 + 3) & 1023); }
    uint16_t *at(int p, uint32_t x, uint32_t y) {
        const UdPictureBufferDesc *d = ctx.md_direct_output ? &pic16 : &own;
        const uint32_t ox = ctx.md_direct_output ? (p ? (kPad + 16) / 2 : kPad + 16) : 0;
        const uint32_t oy = ctx.md_direct_output ? (p ? kPad / 2 : kPad) : 0;
        uint8_t       *plane  = p == 0 ? d->plane_y : p == 1 ? d->plane_cb : d->plane_cr;
        const uint32_t stride = p ? d->stride_cb : d->stride_y;
        return (uint16_t *)(void *)plane + (size_t)(oy + y) * stride + ox + x;
    }
};

TEST(MdResultsFinalEdges, DeepBlocksKeepBothWidthsOfTheirEdges) {
    for (bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "picture" : "block's own picture");
        DeepEdgeFixture f(direct);
        f.ctx.md_depth_mode = 2;
        convert_recon_to_8bit(f.pcs.get(), &f.ctx);
        f.ctx.md_depth_mode = 0;
        store_block_recon_edges(f.pcs.get(), &f.ctx, &f.slot);
        for (int p = 0; p < 3; ++p) {
            const uint32_t s = p ? 8 : 16;
            for (uint32_t i = 0; i < s; ++i) {
                EXPECT_EQ(f.blk.bottom_edge_16bit[p][i], f.sample(p, i, s - 1)) << p << " " << i;
                EXPECT_EQ(f.blk.right_edge_16bit[p][i], f.sample(p, s - 1, i)) << p << " " << i;
                EXPECT_EQ(f.blk.bottom_edge[p][i], f.sample(p, i, s - 1) >> 2) << p << " " << i;
                EXPECT_EQ(f.blk.right_edge[p][i], f.sample(p, s - 1, i) >> 2) << p << " " << i;
            }
        }
    }
}

} // namespace
