/* The encode pass of a superblock: intra blocks reconstructed from their
 * decided modes, the DCT_DCT fallback of empty transform blocks, and the
 * report of a block record no pass can code. */
#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "pipeline/enc_dec_process.h"
#include "enc_handle.h"
#include "picture/encode_context.h"
#include "support/av1_intra_reference.h"
#include "encode/encode_pass.h"
#include "gtest/gtest.h"
#include "prediction/inter_prediction.h"
#include "prediction/intra_prediction.h"
#include "common/macroblockd.h"
#include "support/picture_set_fixture.h"
#include "transform/quantize.h"
#include "dsp/rtcd.h"
#include "base/ryx_object.h"

namespace {

std::vector<uint32_t> g_codes;
void                  record_code(UdComponentHandle *, uint32_t code) { g_codes.push_back(code); }

UdPictureBufferDesc *picture(uint16_t size, int32_t depth, uint16_t pad) {
    PictureBufferDescInitData init{};
    init.max_width = init.max_height = size;
    init.bit_depth                   = depth;
    init.color_format                = 1;
    init.plane_mask                  = PICTURE_BUFFER_DESC_FULL_MASK;
    init.left_padding = init.right_padding = init.top_padding = init.bottom_padding = pad;
    UdPictureBufferDesc *p = nullptr;
    EXPECT_EQ(ryx_new_object(&p, picture_buffer_desc_ctor, &init), 0);
    return p;
}

// One 64x64 superblock picture, 8 bits, geometry mode 8, the encode pass's
// neighbour arrays of its tile and an EncDec context with its mode-decision
// context.
struct EncodeRig {
    PictureSet                     s;
    std::unique_ptr<EncodeContext> ec{new EncodeContext()};
    AppCallback                    cb{nullptr, record_code};
    const BlockGeometryTable      *table = nullptr;
    EncDecContext                 *ctx   = nullptr;
    SuperBlock                    *sb    = nullptr;
    UdPictureBufferDesc           *input = nullptr, *recon = nullptr, *coeffs = nullptr;
    UdPictureBufferDesc           *coeff_list[1]{};
    NonReferenceReconObject        ro{};
    NeighborArray                  arrays[EP_NA_COUNT]{};
    NeighborArray                 *ptrs[EP_NA_COUNT]{};
    NeighborArray                **tiles[1]{};
    SbGeometry                     sbg{};
    EncodeRig() {
        g_codes.clear();
        setup_intra_c_only();
        SequenceControlSet *scs   = s.scs.get();
        scs->encode_context       = ec.get();
        ec->app_callback_ptr      = &cb;
        scs->block_geometry_mode  = 8;
        table                     = build_block_geometry_table(8);
        scs->max_block_count      = (uint16_t)table->entry_count;
        scs->sb_size              = 64;
        scs->super_block_size     = 64;
        scs->encoder_bit_depth    = 8;
        scs->encoder_color_format = 1;
        scs->hbd_mode_decision    = 0;
        scs->static_config.enc_mode = 8;
        scs->seq_header.sb_block_size = BLOCK_64X64;
        build_quantizer_tables(0, 0, 8, 0, 0, 0, 0, 0, &ec->quants_8bit, &ec->deq_8bit);
        init_quantizer_matrices(s.pcs->gqmatrix, s.pcs->giqmatrix);
        EXPECT_EQ(enc_dec_context_ctor_fifos(&ctx, scs, nullptr, nullptr, nullptr), 0);
        for (int k = 0; k < EP_NA_COUNT; ++k) {
            const bool recon_kind = k <= EP_NA_RECON_CR;
            ptrs[k]               = &arrays[k];
            EXPECT_EQ(neighbor_array_ctor(ptrs[k], 128, 128, (uint8_t)(k == EP_NA_PARTITION_CONTEXT ? 2 : 1),
                                          recon_kind ? 1 : 4, recon_kind ? 1 : 4, NEIGHBOR_ARRAY_FULL_MASK),
                      0);
            neighbor_array_reset(ptrs[k]);
        }
        tiles[0]        = ptrs;
        s.pcs->ep_na    = tiles;
        input           = picture(64, 8, 16);
        recon           = picture(64, 8, 16);
        coeffs          = picture(64, 32, 0);
        coeff_list[0]   = coeffs;
        ro.recon_picture        = recon;
        ro.sb_coeff_buffers     = coeff_list;
        ro.sb_coeff_buffer_count = 1;
        s.ppcs->recon_obj        = &ro;
        s.ppcs->enhanced_picture = input;
        s.ppcs->aligned_width = s.ppcs->aligned_height = 64;
        s.ppcs->base_qindex   = 60;
        memset(sbg.block_inside, 1, sizeof(sbg.block_inside));
        s.ppcs->sb_geom = &sbg;
        EXPECT_EQ(ryx_new_object(&sb, sb_object_ctor, (uint8_t)64, (uint16_t)0, (uint16_t)0, (uint16_t)0, 8,
                                 (uint8_t)0, 0, (uint16_t)table->entry_count, s.pcs.get()),
                  0);
        ModeDecisionContext *md = ctx->md_ctx;
        for (uint32_t i = 0; i < md->block_count; ++i) md->blocks[i].partition = PARTITION_SPLIT;
        md->full_lambda[0] = 1000;
    }
    ~EncodeRig() {
        s.ppcs->recon_obj        = nullptr;
        s.ppcs->enhanced_picture = nullptr;
        s.ppcs->sb_geom          = nullptr;
        s.pcs->ep_na             = nullptr;
        for (NeighborArray *p : ptrs) neighbor_array_dtor(p);
        RYX_DELETE_OBJECT(sb);
        RYX_DELETE_OBJECT(ctx);
        RYX_DELETE_OBJECT(input);
        RYX_DELETE_OBJECT(recon);
        RYX_DELETE_OBJECT(coeffs);
    }
    // An intra block at geometry entry i, no neighbours outside the picture.
    MdBlock &intra(uint32_t i, uint32_t mode, uint8_t qindex) {
        MdBlock             &b = ctx->md_ctx->blocks[i];
        const BlockGeometry *g = get_block_geometry(table, i);
        b.mode_info.pred_mode  = mode;
        b.mode_info.uv_mode    = DC_PRED;
        b.mode_info.filter_intra_mode = FILTER_INTRA_MODE_NONE;
        b.mode_info.ref_frame[0]      = INTRA_FRAME;
        b.mode_info.ref_frame[1]      = NONE_FRAME;
        b.qindex                      = qindex;
        MacroBlockD *xd               = b.mbd;
        xd->mb_to_left_edge           = -(int32_t)g->origin_x * 8;
        xd->mb_to_top_edge            = -(int32_t)g->origin_y * 8;
        xd->mb_to_right_edge          = (64 - g->origin_x - g->width) * 8;
        xd->mb_to_bottom_edge         = (64 - g->origin_y - g->height) * 8;
        xd->up_available = xd->chroma_up_available = g->origin_y > 0;
        xd->left_available = xd->chroma_left_available = g->origin_x > 0;
        xd->tile                      = {0, 16, 0, 16, 0, 0, 0};
        xd->mi_row                    = g->origin_y >> 2;
        xd->mi_col                    = g->origin_x >> 2;
        return b;
    }
    void fill_input(uint32_t value) {
        for (int p = 0; p < 3; ++p) {
            const uint32_t d = p ? 2 : 1, stride = p ? input->stride_cb : input->stride_y;
            uint8_t       *base = p == 0 ? input->plane_y : p == 1 ? input->plane_cb : input->plane_cr;
            for (uint32_t y = 0; y < 64 / d; ++y)
                memset(base + (input->origin_y / d + y) * stride + input->origin_x / d, (int)value, 64 / d);
        }
    }
    uint8_t recon_at(int p, uint32_t x, uint32_t y) const {
        const uint32_t d = p ? 2 : 1, stride = p ? recon->stride_cb : recon->stride_y;
        const uint8_t *base = p == 0 ? recon->plane_y : p == 1 ? recon->plane_cb : recon->plane_cr;
        return base[(recon->origin_y / d + y) * stride + recon->origin_x / d + x];
    }
    void encode() { ryx_aom_encode_sb(s.scs.get(), s.pcs.get(), sb, 0, 0, 0, ctx); }
};

TEST(EncodePass, IntraBlocksReconstructTheirInputAndEmptyTransformsFallBackToDct) {
    struct Case {
        uint32_t value; // flat input
        bool     coded; // a flat 128 is the DC prediction itself
    } cases[] = {{128, false}, {200, true}, {40, true}};
    for (const Case &c : cases) {
        EncodeRig r;
        r.fill_input(c.value);
        // One 16x16 block at the origin; everything else lies outside.
        const uint32_t k = find_block_geometry_index(r.table, 0, 0, 16, 0);
        memset(r.sbg.block_inside, 0, sizeof(r.sbg.block_inside));
        r.sbg.block_inside[k] = 1;
        MdBlock &b     = r.intra(k, DC_PRED, 60);
        b.partition    = PARTITION_NONE;
        b.tx_type[0]   = 1; // what mode decision tried; replaced when nothing is coded
        b.coeff_info   = MD_COEFF_INFO_HAS_COEFF;
        r.encode();
        EXPECT_TRUE(g_codes.empty());
        EXPECT_EQ((b.coeff_info & MD_COEFF_INFO_HAS_COEFF) != 0, c.coded) << c.value;
        EXPECT_EQ(b.y_has_coeff != 0, c.coded) << c.value;
        EXPECT_EQ(b.tx_type[0], c.coded ? 1 : DCT_DCT) << c.value;
        EXPECT_EQ(b.eob[0] > 0, c.coded) << c.value;
        for (int p = 0; p < 3; ++p)
            for (uint32_t y = 0; y < (p ? 8u : 16u); ++y)
                for (uint32_t x = 0; x < (p ? 8u : 16u); ++x)
                    ASSERT_NEAR(r.recon_at(p, x, y), (int)c.value, 3) << "plane " << p << " at " << x << "," << y;
    }
}

TEST(EncodePass, AModeAboveTwentyFourIsReportedAndTheSuperblockGoesNoFurther) {
    EncodeRig      r;
    r.fill_input(90);
    const uint32_t q0 = find_block_geometry_index(r.table, 0, 0, 32, 0);
    const uint32_t q1 = find_block_geometry_index(r.table, 32, 0, 32, 0);
    memset(r.sbg.block_inside, 0, sizeof(r.sbg.block_inside));
    r.sbg.block_inside[q0] = r.sbg.block_inside[q1] = 1;
    MdBlock       &bad  = r.intra(q0, DC_PRED, 60);
    bad.partition       = PARTITION_NONE;
    bad.mode_info.pred_mode = 25;
    MdBlock &next       = r.intra(q1, DC_PRED, 60);
    next.partition      = PARTITION_NONE;
    next.coeff_info     = MD_COEFF_INFO_HAS_COEFF | 5; // as mode decision left it
    memset(r.recon->plane_y, 0x5A, r.recon->luma_size);
    r.encode();
    ASSERT_EQ(g_codes.size(), 1u);
    EXPECT_EQ(g_codes[0], 0x501u);
    EXPECT_EQ(next.coeff_info, MD_COEFF_INFO_HAS_COEFF | 5u);
    EXPECT_EQ(r.recon_at(0, 40, 8), 0x5A); // never predicted
}

/* A two-colour palette block at 8 bits: its prediction is the colour map
 * through the palette, the colours reach the bitstream as mode decision
 * chose them (no rescaling at this depth), and an input equal to the
 * palette picture reconstructs exactly. */
TEST(EncodePass, EightBitPaletteBlockPredictsItsMapWithItsOwnColours) {
    EncodeRig r;
    r.fill_input(128);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            r.input->plane_y[(r.input->origin_y + y) * r.input->stride_y + r.input->origin_x + x] = x < 8 ? 50 : 200;
    const uint32_t k = find_block_geometry_index(r.table, 0, 0, 16, 0);
    memset(r.sbg.block_inside, 0, sizeof(r.sbg.block_inside));
    r.sbg.block_inside[k] = 1;
    MdBlock &b            = r.intra(k, DC_PRED, 60);
    b.partition           = PARTITION_NONE;
    std::vector<uint8_t> map(16 * 16);
    for (uint32_t i = 0; i < map.size(); ++i) map[i] = (i % 16) < 8 ? 0 : 1;
    PaletteInfo palette{};
    palette.colors[0]     = 50;
    palette.colors[1]     = 200;
    palette.color_idx_map = map.data();
    b.palette_storage     = &palette;
    b.palette_size[0]     = 2;
    b.palette_size[1]     = 0;
    // The storage is the test's: the block lets go of it whatever fails.
    struct Release {
        MdBlock &block;
        ~Release() { block.palette_storage = nullptr; }
    } release{b};
    r.encode();
    EXPECT_TRUE(g_codes.empty());
    EXPECT_EQ(palette.colors[0], 50);
    EXPECT_EQ(palette.colors[1], 200);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) ASSERT_EQ(r.recon_at(0, x, y), x < 8 ? 50 : 200) << x << "," << y;
    EXPECT_EQ(b.y_has_coeff, 0);
}

} // namespace
