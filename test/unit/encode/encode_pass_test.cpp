/* The encode pass of a superblock: intra blocks reconstructed from their
 * decided modes, the DCT_DCT fallback of empty transform blocks, inter
 * blocks that keep mode decision's choice of no residual, and the report of
 * a block record no pass can code. */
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
#include "picture/reference_object.h"
#include "prediction/convolve.h"
#include "support/picture_set_fixture.h"
#include "transform/quantize.h"
#include "dsp/rtcd.h"
#include "base/ryx_object.h"

namespace {

std::vector<uint32_t> g_codes;
void                  record_code(UdComponentHandle *, uint32_t code) { g_codes.push_back(code); }

// depth 10: the encoder's split form, eight high bits and a plane of low bits.
UdPictureBufferDesc *picture(uint16_t size, int32_t depth, uint16_t pad) {
    PictureBufferDescInitData init{};
    init.split_mode                  = depth == 10;
    init.max_width = init.max_height = size;
    init.bit_depth                   = depth;
    init.color_format                = 1;
    init.plane_mask                  = PICTURE_BUFFER_DESC_FULL_MASK;
    init.left_padding = init.right_padding = init.top_padding = init.bottom_padding = pad;
    UdPictureBufferDesc *p = nullptr;
    EXPECT_EQ(ryx_new_object(&p, picture_buffer_desc_ctor, &init), 0);
    return p;
}

// One 64x64 superblock picture, 8 or 10 bits (the 16-bit pipeline),
// geometry mode 8, the encode pass's neighbour arrays of its tile and an
// EncDec context with its mode-decision context.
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
    NeighborArray                  arrays16[EP_NA_RECON16_COUNT]{};
    NeighborArray                 *ptrs16[EP_NA_RECON16_COUNT]{};
    NeighborArray                **tiles16[1]{};
    SbGeometry                     sbg{};
    const int32_t                  depth;
    explicit EncodeRig(int32_t bit_depth = 8) : depth(bit_depth) {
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
        scs->encoder_bit_depth    = (uint32_t)depth;
        scs->static_config.encoder_bit_depth = (uint32_t)depth;
        scs->is_16bit_pipeline    = depth > 8;
        scs->encoder_color_format = 1;
        scs->hbd_mode_decision    = 0;
        scs->static_config.enc_mode = 8;
        scs->seq_header.sb_block_size = BLOCK_64X64;
        build_quantizer_tables(0, 0, 8, 0, 0, 0, 0, 0, &ec->quants_8bit, &ec->deq_8bit);
        if (depth > 8)
            build_quantizer_tables(0, 0, depth, 0, 0, 0, 0, 0, &ec->quants_hbd, &ec->deq_hbd);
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
        for (int k = 0; k < EP_NA_RECON16_COUNT; ++k) {
            ptrs16[k] = &arrays16[k];
            EXPECT_EQ(neighbor_array_ctor(ptrs16[k], 128, 128, 2, 1, 1, NEIGHBOR_ARRAY_FULL_MASK), 0);
            neighbor_array_reset(ptrs16[k]);
        }
        tiles16[0] = ptrs16;
        if (depth > 8)
            s.pcs->ep_recon_na_16bit = tiles16;
        input           = picture(64, depth, 16);
        recon           = picture(64, depth > 8 ? 16 : 8, 16);
        coeffs          = picture(64, 32, 0);
        coeff_list[0]   = coeffs;
        ro.recon_picture        = recon;
        if (depth > 8)
            ro.recon_picture_16bit = recon;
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
        s.pcs->ep_recon_na_16bit = nullptr;
        for (NeighborArray *p : ptrs) neighbor_array_dtor(p);
        for (NeighborArray *p : ptrs16) neighbor_array_dtor(p);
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
    // A flat input; at 10 bits the value's low bits are 0 (the low-bit planes stay clear).
    void fill_input(uint32_t value) {
        if (depth > 8) {
            EXPECT_EQ(value & 3, 0u);
            value >>= 2;
            memset(input->plane_2bit_y, 0, input->luma_size);
            memset(input->plane_2bit_cb, 0, input->chroma_size);
            memset(input->plane_2bit_cr, 0, input->chroma_size);
        }
        for (int p = 0; p < 3; ++p) {
            const uint32_t d = p ? 2 : 1, stride = p ? input->stride_cb : input->stride_y;
            uint8_t       *base = p == 0 ? input->plane_y : p == 1 ? input->plane_cb : input->plane_cr;
            for (uint32_t y = 0; y < 64 / d; ++y)
                memset(base + (input->origin_y / d + y) * stride + input->origin_x / d, (int)value, 64 / d);
        }
    }
    uint32_t recon_at(int p, uint32_t x, uint32_t y) const {
        const uint32_t d = p ? 2 : 1, stride = p ? recon->stride_cb : recon->stride_y;
        const uint8_t *base = p == 0 ? recon->plane_y : p == 1 ? recon->plane_cb : recon->plane_cr;
        const size_t   k    = (size_t)(recon->origin_y / d + y) * stride + recon->origin_x / d + x;
        return depth > 8 ? reinterpret_cast<const uint16_t *>(base)[k] : base[k];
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
    EXPECT_EQ(r.recon_at(0, 40, 8), 0x5Au); // never predicted
}

// A 16x16 block at the origin, alone in the superblock, with a two-colour
// palette whose map takes the first colour left of x = 8 and the second to
// the right. The storage is the test's: the block lets go of it whatever fails.
struct TwoColourPaletteBlock {
    std::vector<uint8_t> map = std::vector<uint8_t>(16 * 16);
    PaletteInfo          palette{};
    MdBlock             *block = nullptr;
    TwoColourPaletteBlock(EncodeRig &r, uint16_t left, uint16_t right) {
        const uint32_t k = find_block_geometry_index(r.table, 0, 0, 16, 0);
        memset(r.sbg.block_inside, 0, sizeof(r.sbg.block_inside));
        r.sbg.block_inside[k]  = 1;
        block                  = &r.intra(k, DC_PRED, 60);
        block->partition       = PARTITION_NONE;
        for (uint32_t i = 0; i < map.size(); ++i) map[i] = (i % 16) < 8 ? 0 : 1;
        palette.colors[0]      = left;
        palette.colors[1]      = right;
        palette.color_idx_map  = map.data();
        block->palette_storage = &palette;
        block->palette_size[0] = 2;
        block->palette_size[1] = 0;
    }
    ~TwoColourPaletteBlock() { block->palette_storage = nullptr; }
};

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
    TwoColourPaletteBlock pb(r, 50, 200);
    MdBlock              &b       = *pb.block;
    const PaletteInfo    &palette = pb.palette;
    r.encode();
    EXPECT_TRUE(g_codes.empty());
    EXPECT_EQ(palette.colors[0], 50);
    EXPECT_EQ(palette.colors[1], 200);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) ASSERT_EQ(r.recon_at(0, x, y), x < 8 ? 50u : 200u) << x << "," << y;
    EXPECT_EQ(b.y_has_coeff, 0);
}

/* At 10 bits a palette chosen by an 8-bit mode decision holds 8-bit colours:
 * the encode pass scales them to 10 bits before it predicts and codes the
 * block (what reaches the bitstream), and leaves alone colours that a 10-bit
 * mode decision chose. An input equal to the palette picture then
 * reconstructs exactly, with no residual. */
TEST(EncodePass, TenBitPaletteColoursReachTheBlockAtTenBits) {
    const struct Case {
        uint8_t  md_depth_mode; /* 0: mode decision at 8 bits */
        uint16_t decided[2];    /* the colours mode decision left */
    } cases[] = {{0, {50, 200}}, {1, {200, 800}}, {2, {200, 800}}};
    for (const Case &c : cases) {
        EncodeRig r(10);
        r.fill_input(512);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) // 200 and 800, eight high bits here
                r.input->plane_y[(r.input->origin_y + y) * r.input->stride_y + r.input->origin_x + x] = x < 8 ? 50 : 200;
        r.ctx->md_ctx->md_depth_mode = c.md_depth_mode;
        TwoColourPaletteBlock pb(r, c.decided[0], c.decided[1]);
        MdBlock              &b       = *pb.block;
        const PaletteInfo    &palette = pb.palette;
        r.encode();
        EXPECT_TRUE(g_codes.empty());
        EXPECT_EQ(palette.colors[0], 200) << "depth mode " << (int)c.md_depth_mode;
        EXPECT_EQ(palette.colors[1], 800) << "depth mode " << (int)c.md_depth_mode;
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x)
                ASSERT_EQ(r.recon_at(0, x, y), x < 8 ? 200u : 800u) << x << "," << y << " depth mode "
                                                                   << (int)c.md_depth_mode;
        EXPECT_EQ(b.y_has_coeff, 0) << "depth mode " << (int)c.md_depth_mode;
        for (int p = 1; p < 3; ++p) EXPECT_EQ(r.recon_at(p, 3, 3), 512u) << "plane " << p;
    }
}

/* Inter blocks that mode decision coded without residual are coded without
 * one here too when the mode-decision bypass asks for it: the block is its
 * prediction and the encoder counts it. A block mode decision gave a
 * residual, an intra block, a lossless block (its chroma may be undecided)
 * and any block without the bypass code their residual. Either way the
 * stream decodes to the reconstruction, so only this shows the choice. */
TEST(EncodePass, InterBlockWithoutModeDecisionResidualKeepsNoneUnderTheBypass) {
    const struct Case {
        const char *name;
        bool        bypass, md_coeff, inter, lossless;
        bool        skipped; /* no residual coded */
    } cases[] = {
        {"bypassed inter block without residual", true, false, true, false, true},
        {"no bypass", false, false, true, false, false},
        {"mode decision coded a residual", true, true, true, false, false},
        {"intra block", true, false, false, false, false},
        {"lossless block", true, false, true, true, false},
    };
    for (const Case &c : cases) {
        EncodeRig r;
        r.fill_input(150);
        UdPictureBufferDesc *ref = picture(64, 8, 16);
        ASSERT_NE(ref, nullptr);
        memset(ref->plane_y, 100, ref->luma_size);
        memset(ref->plane_cb, 100, ref->chroma_size);
        memset(ref->plane_cr, 100, ref->chroma_size);
        ReferenceObject refobj{};
        refobj.reference_picture = ref;
        ObjectWrapper wrapper{};
        wrapper.payload = &refobj;
        r.s.pcs->ref_pic_ptr_array[0][0] = &wrapper;
        init_convolve_function_table(); // the scalar kernels' table, as the rig's dispatch
        ryx_av1_setup_scale_factors(&r.s.scs->sf_identity, 64, 64, 64, 64);
        r.s.ppcs->is_scaling_off = 1;
        r.s.pcs->lossless[0]     = c.lossless;
        const uint32_t k = find_block_geometry_index(r.table, 0, 0, 16, 0);
        memset(r.sbg.block_inside, 0, sizeof(r.sbg.block_inside));
        r.sbg.block_inside[k] = 1;
        MdBlock &b            = r.intra(k, DC_PRED, 60);
        b.partition           = PARTITION_NONE;
        if (c.inter) {
            b.mode_info.pred_mode    = NEWMV;
            b.mode_info.ref_frame[0] = LAST_FRAME;
            b.mode_info.ref_frame[1] = NONE_FRAME;
            b.mode_info.mv[0].as_int = 0;
            b.mode_info.motion_mode  = SIMPLE_TRANSLATION;
        }
        b.coeff_info                    = c.md_coeff ? MD_COEFF_INFO_HAS_COEFF : 0;
        r.ctx->md_ctx->ctrls.md_bypass  = c.bypass;
        r.encode();
        r.s.pcs->ref_pic_ptr_array[0][0] = nullptr;
        RYX_DELETE_OBJECT(ref);
        EXPECT_TRUE(g_codes.empty()) << c.name;
        EXPECT_EQ(r.ec->md_counts.residual_skip_blocks.load(), c.skipped ? 1u : 0u) << c.name;
        EXPECT_EQ(b.y_has_coeff == 0 && b.u_has_coeff == 0 && b.v_has_coeff == 0, c.skipped) << c.name;
        EXPECT_EQ((b.coeff_info & MD_COEFF_INFO_HAS_COEFF) == 0, c.skipped) << c.name;
        // The lossless row keeps mode decision's 16x16 transform, which a
        // lossless picture does not code: only the choice is checked there.
        if (c.lossless)
            continue;
        // Skipped: the prediction (the reference); coded: the input, within
        // the quantizer's error.
        const int expect = c.skipped ? 100 : 150;
        for (int p = 0; p < 3; ++p)
            for (uint32_t y = 0; y < (p ? 8u : 16u); ++y)
                for (uint32_t x = 0; x < (p ? 8u : 16u); ++x)
                    ASSERT_NEAR(r.recon_at(p, x, y), expect, c.skipped ? 0 : 3)
                        << c.name << ": plane " << p << " at " << x << "," << y;
    }
}

} // namespace
