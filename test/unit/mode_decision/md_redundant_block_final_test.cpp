/*
 * A block of another shape with the same size and origin as a coded block
 * takes over that block's final coefficients when mode decision codes the
 * superblock itself: its coefficients are kept one transform block after
 * another, so they move as runs of the block's luma and chroma areas,
 * whatever the strides of the pictures holding them.
 */
#include <stdint.h>
#include <string.h>

#include <memory>

#include "gtest/gtest.h"
#include "mode_decision/mode_decision_sb.h"
#include "support/picture_set_fixture.h"
#include "dsp/rtcd.h"
#include "base/ryx_malloc.h"
#include "base/ryx_object.h"

namespace {

struct CtxDeleter {
    void operator()(ModeDecisionContext *c) const {
        mode_decision_context_dctor(c);
        delete c;
    }
};

// 32-bit planes of a block-sized picture with room around it (strides wider
// than the block).
UdPictureBufferDesc *padded_coefficients(const BlockGeometry &g) {
    UdPictureBufferDesc *p = static_cast<UdPictureBufferDesc *>(ryx_calloc(1, sizeof(UdPictureBufferDesc)));
    PictureBufferDescInitData init{};
    init.max_width = g.width, init.max_height = g.height, init.bit_depth = 32;
    init.color_format = COLOR_FORMAT_YUV420, init.plane_mask = PICTURE_BUFFER_DESC_FULL_MASK;
    init.left_padding = init.right_padding = init.top_padding = init.bottom_padding = 8;
    EXPECT_EQ(picture_buffer_desc_ctor(p, &init), 0);
    return p;
}

struct Reuse {
    BlockSize size;
    uint32_t  x, y;
};

TEST(MdRedundantBlockFinal, CoefficientsMoveAsRuns) {
    const Reuse cases[] = {{BLOCK_64X32, 0, 0}, {BLOCK_32X16, 32, 32}, {BLOCK_16X8, 16, 0}};
    for (const Reuse &c : cases) {
        PictureSet f;
        setup_common_dsp_rtcd(0);
        f.scs->block_geometry_mode                 = 8;
        const BlockGeometryTable                  *table = build_block_geometry_table(8);
        std::unique_ptr<ModeDecisionContext, CtxDeleter> ctx{new ModeDecisionContext()};
        // Preset 8 on 8-bit input: blocks own coefficient and reconstruction pictures.
        ASSERT_EQ(mode_decision_context_ctor(ctx.get(), f.scs.get(), 64, 8, (uint16_t)table->entry_count, 8, 0, 2), 0);
        ctx->sb_size = 64;
        // The coded block and the block of the other shape taking it over.
        uint32_t coded = 0, other = 0;
        bool     found = false;
        for (uint32_t i = 0; i < table->entry_count && !found; ++i) {
            const BlockGeometry &g = table->entries[i];
            if (g.block_size == c.size && g.origin_x == c.x && g.origin_y == c.y && g.similar && g.part_index == 0) {
                other = i, coded = g.similar_list[0], found = true;
            }
        }
        ASSERT_TRUE(found) << c.size;
        const BlockGeometry &g = table->entries[other];
        SCOPED_TRACE(testing::Message() << g.width << "x" << g.height << " at " << c.x << "," << c.y);
        MdBlock &src = ctx->blocks[coded], &dst = ctx->blocks[other];
        ASSERT_TRUE(src.coeff_picture && dst.coeff_picture);
        RYX_DELETE_OBJECT(src.coeff_picture);
        RYX_DELETE_OBJECT(dst.coeff_picture);
        src.coeff_picture = padded_coefficients(table->entries[coded]);
        dst.coeff_picture = padded_coefficients(g);
        const uint32_t luma = (uint32_t)g.width * g.height, chroma = (uint32_t)g.width_uv * g.height_uv;
        int32_t *s[3] = {(int32_t *)src.coeff_picture->plane_y, (int32_t *)src.coeff_picture->plane_cb,
                         (int32_t *)src.coeff_picture->plane_cr};
        int32_t *d[3] = {(int32_t *)dst.coeff_picture->plane_y, (int32_t *)dst.coeff_picture->plane_cb,
                         (int32_t *)dst.coeff_picture->plane_cr};
        for (int p = 0; p < 3; ++p) {
            const uint32_t n = p ? chroma : luma;
            for (uint32_t k = 0; k < n; ++k) s[p][k] = (int32_t)(100000 * p + k + 1);
            memset(d[p], 0xFF, (p ? dst.coeff_picture->chroma_size : dst.coeff_picture->luma_size) * 4);
        }
        ctx->md_results_final         = 1;
        ctx->pd_pass                  = 1;
        ctx->neighbors_saved          = 0;
        ctx->block_coded[coded]       = ctx->block_cost_valid[coded] = 1;
        ctx->current_block            = &dst;
        ctx->current_geometry         = &g;
        ASSERT_TRUE(md_reuse_redundant_block(f.pcs.get(), ctx.get()));
        for (int p = 0; p < 3; ++p) {
            const uint32_t n = p ? chroma : luma;
            uint32_t       first_bad = n;
            for (uint32_t k = 0; k < n && first_bad == n; ++k)
                if (d[p][k] != s[p][k])
                    first_bad = k;
            EXPECT_EQ(first_bad, n) << "plane " << p;
            // Nothing past the run.
            EXPECT_EQ(d[p][n], -1) << "plane " << p;
        }
    }
}

} // namespace
