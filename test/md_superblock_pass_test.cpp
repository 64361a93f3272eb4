/*
 * A whole regular mode-decision pass over the superblock of a 64x64 intra
 * picture, on the picture structures the pools create: every listed square
 * is decided, the chosen partition tree tiles the superblock with decided
 * intra blocks, and the same content gives the same decisions.
 */
#include <string.h>

#include <memory>
#include <vector>

#include "enc_settings.h"
#include "encode_context.h"
#include "quantize.h"
#include "reference_object.h"
#include "gtest/gtest.h"
#include "inter_prediction.h"
#include "intra_prediction.h"
#include "md_block.h"
#include "md_config_process.h"
#include "md_light_pd0.h"
#include "md_light_pd1.h"
#include "md_signals.h"
#include "md_test_blocks.h"
#include "mode_decision_sb.h"
#include "mv_cost.h"
#include "pcs.h"
#include "rtcd.h"
#include "ryx_object.h"
#include "sequence_control_set.h"
#include "test_txfm_reference.h"

namespace {

// The context is set up in two steps, new and then mode_decision_context_ctor, so it is released
// in two. The dtor runs first because it needs the struct that delete then frees.
struct CtxDeleter {
    void operator()(ModeDecisionContext *c) const {
        mode_decision_context_dctor(c);
        delete c;
    }
};

// Holds what one superblock needs for mode decision: sequence, pictures, input samples and
// context. The constructor builds it all, run() makes one regular pass, and chosen_area() reads
// the result back from the context's blocks. The light-pass helpers further down drive the same
// fixture without calling run().
struct IntraSuperblock {
    std::unique_ptr<SequenceControlSet> scs{new SequenceControlSet()};
    std::unique_ptr<EncodeContext>      ec{new EncodeContext()};
    // The creators fill these two raw pointers and the destructor body deletes them, unlike the
    // smart pointers around them.
    PictureParentControlSet            *ppcs = nullptr;
    PictureControlSet                  *pcs  = nullptr;
    UdPictureBufferDesc                 input{};
    // Declared after scs and ec, so it is destroyed before their memory is freed. The destructor
    // body has already deleted both picture control sets by then.
    std::unique_ptr<ModeDecisionContext, CtxDeleter> ctx{new ModeDecisionContext()};
    const BlockGeometryTable           *table = nullptr;

    // Stays zeroed in the 8-bit case, which the destructor recognises by its null plane_y.
    UdPictureBufferDesc                 sb16{};
    // The seed alone varies the picture content, so two fixtures built with the same seed and bit
    // depth start from equal input. That is what lets the tests compare decisions across fixtures.
    explicit IntraSuperblock(uint32_t seed, uint32_t bit_depth = 8) {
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
        init.enc_mode                                       = 8;
        init.tile_column_count = init.tile_row_count = 1;
        init.tile_layout_settings                    = {0, 0, 4};
        // One geometry table serves the whole fixture: its entry count sizes the pictures, the
        // sequence and the context, and block_geometry_mode below names the same mode 8. If one of
        // them differed, a block index valid in one place could be out of range in another.
        table                                        = build_block_geometry_table(8);
        init.max_block_count                         = (uint16_t)table->entry_count;
        init.mrp_l0_refs = 4, init.mrp_l1_refs = 3;
        input_resolution_class(&init.resolution_class, 64 * 64);
        EXPECT_EQ(ppcs_creator((void **)&ppcs, &init), UD_ErrorNone);
        // The picture's own control set is created with the parent's av1_cm, so the parent has to
        // be created first.
        init.av1_cm = ppcs->av1_cm;
        EXPECT_EQ(pcs_creator((void **)&pcs, &init), UD_ErrorNone);
        // Tables are built for both depths whatever bit_depth is, so the choice between them is
        // left to the code under test.
        build_quantizer_tables(0, 0, 8, 0, 0, 0, 0, 0, &ec->quants_8bit, &ec->deq_8bit);
        build_quantizer_tables(0, 0, 10, 0, 0, 0, 0, 0, &ec->quants_hbd, &ec->deq_hbd);
        SequenceControlSet &s  = *scs;
        s.encode_context       = ec.get();
        s.static_config        = init.static_config;
        s.static_config.enc_mode = 8;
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
        // This call receives only the sequence control set, so the sizes and the geometry mode
        // have to be stored there beforehand.
        EXPECT_EQ(build_sb_geometry(scs.get()), 0);
        if (!ppcs->sb_geom)
            ppcs->sb_geom = scs->sb_geom; // the sequence's, as for a picture of the configured size
        pcs->scs = ppcs->scs = scs.get();
        pcs->ppcs            = ppcs;
        ppcs->child_pcs      = pcs;
        ppcs->enc_mode       = 8;
        ppcs->slice_type     = 1;
        ppcs->frame_type     = 0;
        ppcs->base_qindex    = 120;
        ppcs->aligned_width = ppcs->aligned_height = 64;
        ppcs->frm_hdr.tx_mode                      = TX_MODE_SELECT;
        pcs->picture_qp                            = 30;
        pcs->primary_ref_frame                     = 7;
        ppcs->ref_intra_percentage                 = 100;
        PictureBufferDescInitData pic{};
        // The main planes are 8-bit even for 10-bit input, where split_mode adds separate planes
        // for the low two bits. The padding of 8 on each side makes the luma buffer 80 rows high.
        pic.max_width = pic.max_height = 64, pic.bit_depth = 8, pic.color_format = 1, pic.plane_mask = 7;
        pic.left_padding = pic.right_padding = pic.top_padding = pic.bottom_padding = 8;
        pic.split_mode = bit_depth > 8; // 8-bit planes and packed 2-bit remainders
        EXPECT_EQ(picture_buffer_desc_ctor(&input, &pic), 0);
        if (bit_depth > 8) {
            // Four 2-bit remainders share a byte, hence a quarter of the plane size. 0x6C is
            // binary 01 10 11 00, so luma gets all four remainder values, while chroma gets zero:
            // a chroma sample of 100 stands for 100 x 4 = 400 in 10 bits.
            memset(input.plane_2bit_y, 0x6C, input.luma_size / 4);
            memset(input.plane_2bit_cb, 0, input.chroma_size / 4);
            memset(input.plane_2bit_cr, 0, input.chroma_size / 4);
            // A single 64x64 superblock of 10-bit samples without padding. The fixture owns it,
            // and the context only gets a pointer to it further down.
            PictureBufferDescInitData sbi{};
            sbi.max_width = sbi.max_height = 64, sbi.bit_depth = 10, sbi.color_format = 1, sbi.plane_mask = 7;
            EXPECT_EQ(picture_buffer_desc_ctor(&sb16, &sbi), 0);
        }
        // The loops cover the padding too: 8 + 64 + 8 = 80 rows over the full stride. x and y
        // count from the start of the buffer, so picture sample (0, 0) is at (8, 8), and the
        // texture that begins at 40 starts at picture position 32, the lower right quadrant.
        for (uint32_t y = 0; y < 80; ++y)
            for (uint32_t x = 0; x < input.stride_y; ++x) {
                // The generator steps for every sample, textured or not, so the noise depends only
                // on the seed and the position. Its top five bits are used, giving 0 to 31.
                seed = seed * 1103515245u + 12345u;
                // A gradient with a textured quadrant: decisions differ by area.
                const uint32_t tex = x >= 40 && y >= 40 ? (seed >> 27) : 0;
                // Inside the picture the sum fits a byte: at x = y = 71 it is at most 71 + 142 +
                // 31 = 244. Only samples in the padding can wrap.
                input.plane_y[y * input.stride_y + x] = (uint8_t)(x + 2 * y + tex);
            }
        memset(input.plane_cb, 100, input.chroma_size);
        memset(input.plane_cr, 140, input.chroma_size);
        // The parent picture borrows the fixture's input here. It is attached before
        // configure_picture so that the picture is complete when it is configured.
        ppcs->enhanced_picture = &input;
        configure_picture(scs.get(), pcs);
        EXPECT_EQ(mode_decision_context_ctor(ctx.get(), scs.get(), 64, 8, (uint16_t)table->entry_count,
                                             (uint8_t)bit_depth, bit_depth > 8 ? 2 : 0, 0),
                  0);
        if (bit_depth > 8)
            ctx->input_sample16bit_buffer = &sb16;
    }
    // Borrowed pointers are detached before the objects holding them are deleted: the input
    // belongs to this fixture, and the geometry may belong to the sequence. The sequence control
    // set goes last, because both pictures point to it.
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
    // One regular pass, without a first pass before it. The order matters: the segment and
    // superblock state come first, then the superblock's signals, then the signals of the pass,
    // then the block list built under those signals, and last the decision over that list.
    void run() {
        ModeDecisionContext *md = ctx.get();
        md_context_segment_init(md, pcs, 0, 0);
        SuperBlock *sb  = pcs->sb_ptr_array[0];
        md->sb_index    = 0;
        md->superblock  = sb;
        md->tile_index  = 0;
        md->sb_origin_x = md->sb_origin_y = 0;
        // The 120 repeats the base_qindex given to the picture in the constructor.
        md_context_sb_init(md, pcs, 120, 0);
        set_sb_md_signals(scs.get(), pcs, md);
        md->pd_pass = 1;
        set_md_pass_signals(scs.get(), pcs, md);
        // The last argument asks for the list of a first pass, taken from the geometry and not
        // from earlier decisions. That is why refine_pd1_depths is not needed here although
        // pd_pass is 1.
        build_sb_test_block_list(scs.get(), pcs, md, 1);
        ryx_aom_mode_decision_sb(scs.get(), pcs, md, md->test_blocks);
    }
    /* Walks the chosen tree; returns the covered area, checking each leaf. */
    uint32_t chosen_area(uint32_t square, std::vector<uint32_t> *leaves) const {
        // Recursive walk from a square's index. A split square adds up its four quadrants; any
        // other square adds the blocks of its winning shape to leaves, in coding tree order, and
        // returns their area.
        const MdBlock       &b = ctx->blocks[square];
        const BlockGeometry *g = get_block_geometry(table, square);
        if (b.split_flag) {
            // The entries of one square, all shapes included, lie together, and its first quadrant
            // follows them. In this geometry the 64x64 takes 25 entries, so its first 32x32 is
            // block 25.
            uint32_t area = 0, child = square + g->square_part_count;
            for (int q = 0; q < 4; ++q) {
                area += chosen_area(child, leaves);
                // Skips the quadrant with everything below it, which leads to its next sibling.
                child += get_block_geometry(table, child)->square_subtree_size;
            }
            return area;
        }
        uint32_t area = 0;
        // The parts of a shape have consecutive indices, and the first part's geometry tells how
        // many there are. If two 64x32 halves win, blocks 1 and 2 are added and the area is 2048 +
        // 2048 = 4096.
        const BlockGeometry *f = get_block_geometry(table, b.best_first_block);
        for (uint32_t k = b.best_first_block; k < b.best_first_block + f->part_count; ++k) {
            leaves->push_back(k);
            area += (uint32_t)get_block_geometry(table, k)->width * get_block_geometry(table, k)->height;
        }
        return area;
    }
};

class MdSuperblockPassDepthTest : public ::testing::TestWithParam<uint32_t> {};

// The parameter is the bit depth. The area check catches gaps and overlaps that change the total,
// and the loop then checks each chosen block by itself.
TEST_P(MdSuperblockPassDepthTest, IntraSuperblockIsFullyDecided) {
    IntraSuperblock f(3, GetParam());
    f.run();
    ModeDecisionContext *md = f.ctx.get();
    ASSERT_GT(md->test_block_count, 0u);
    EXPECT_EQ(md->block_cost_valid[0], 1);
    std::vector<uint32_t> leaves;
    EXPECT_EQ(f.chosen_area(0, &leaves), 64u * 64u);
    for (uint32_t k : leaves) {
        SCOPED_TRACE(k);
        EXPECT_EQ(md->block_coded[k], 1);
        // AV1 numbers its luma intra modes 0 to 12, so this rules out an inter mode.
        EXPECT_LT(md->blocks[k].mode_info.pred_mode, 13u);
        EXPECT_LT(md->blocks[k].cost, 0x64139508EA00ull);
    }
    // The same content again: the same decisions.
    IntraSuperblock g(3, GetParam());
    g.run();
    std::vector<uint32_t> again;
    g.chosen_area(0, &again);
    // Compares order as well as content: both lists come from the same tree walk, so equal lists
    // mean equal partitions and shapes.
    EXPECT_EQ(again, leaves);
    for (uint32_t k : leaves) EXPECT_EQ(g.ctx->blocks[k].mode_info.pred_mode, md->blocks[k].mode_info.pred_mode);
}

// At 10 bits the constructor also creates the split input planes and the 16-bit superblock buffer,
// so this run covers their setup and release as well.
INSTANTIATE_TEST_SUITE_P(BitDepths, MdSuperblockPassDepthTest, ::testing::Values(8u, 10u));

} // namespace

namespace {

// Half-transform counts: a residual in the top half only codes nothing in
// the bottom half (horizontal minimum 0) but something in both vertical
// halves; a winner without coefficients measures nothing.
TEST(MdSuperblockPassTest, HalfTransformCounts) {
    // Calls the half-transform estimate directly on a hand-made residual, so run() is not used and
    // the fields it would have set are filled in below.
    IntraSuperblock      f(5);
    ModeDecisionContext *md = f.ctx.get();
    md->current_geometry     = get_block_geometry(f.table, 0);
    md->current_block        = &md->blocks[0];
    md->blocks[0].qindex     = 120;
    ModeDecisionCandidateBuffer *slot = md->candidate_buffers[0];
    // The plane pointer is cast because the residual holds signed 16-bit samples; the stride below
    // therefore counts samples, not bytes.
    slot->cand                        = &md->candidates[0];
    slot->cand->block_mi.pred_mode    = DC_PRED;
    int16_t *res = (int16_t *)(void *)slot->residual->plane_y;
    // Rows 0 to 31 get a pattern from -20 to 20 and rows 32 to 63 get zero. The left and right
    // halves thus both hold energy, but of the top and bottom halves only the top one does.
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) res[y * slot->residual->stride_y + x] = (int16_t)(y < 32 ? ((x * 7 + y * 3) % 41) - 20 : 0);
    // The residual is already in place, so only this flag separates the two calls. With it clear,
    // both minimums must come back as 0xFFFF, the mark for not measured.
    slot->block_has_coeff = 0;
    estimate_half_transform_counts(f.pcs, md, &md->blocks[0], slot);
    EXPECT_EQ(md->min_half_eob[0], 0xFFFF);
    EXPECT_EQ(md->min_half_eob[1], 0xFFFF);
    slot->block_has_coeff = 1;
    estimate_half_transform_counts(f.pcs, md, &md->blocks[0], slot);
    // Each entry is the smaller count of its two halves. The empty bottom half makes entry 0 zero,
    // which is a measured result and distinct from 0xFFFF.
    EXPECT_EQ(md->min_half_eob[0], 0);
    EXPECT_GT(md->min_half_eob[1], 0);
    EXPECT_NE(md->min_half_eob[1], 0xFFFF);
}

} // namespace

namespace {

// The light first pass over the same superblock: squares only, a DC
// candidate per block, luma full costs; its partition tiles the superblock,
// and its refinement feeds a regular second pass. With the intra switch off
// on this intra picture every block still gets the DC fallback, so it
// decides exactly as with DC alone.
struct LightPd0Run {
    // Costs follow the order of the test-block list and leaves the order of the tree walk, so two
    // runs can be compared element by element.
    std::vector<uint64_t> costs;
    std::vector<uint32_t> leaves;
};

// What earlier blocks left in the candidate records: PAETH everywhere.
void leave_paeth_candidates(ModeDecisionContext *md) {
    // Makes stale data visible: a pass that used a candidate before filling it would decide PAETH,
    // and the DC checks in the tests would fail.
    for (uint32_t i = 0; i < md->candidate_capacity; ++i) {
        md_fill_dc_candidate(&md->candidates[i]);
        md->candidates[i].block_mi.pred_mode = PAETH_PRED;
    }
    for (uint32_t i = 0; i < 2; ++i) md->candidate_buffers[i]->cand = &md->candidates[0];
}

// Runs the light first pass at a forced level and leaves the context ready for a second pass. The
// overrides of intra and non-square settings come after the signal functions, which could
// otherwise replace them, and before the list is built.
LightPd0Run run_light_pd0(IntraSuperblock &f, int8_t level, bool intra_on) {
    ModeDecisionContext *md = f.ctx.get();
    md_context_segment_init(md, f.pcs, 0, 0);
    md->sb_index    = 0;
    md->superblock  = f.pcs->sb_ptr_array[0];
    md->tile_index  = 0;
    md->sb_origin_x = md->sb_origin_y = 0;
    md_context_sb_init(md, f.pcs, 120, 0);
    set_sb_md_signals(f.scs.get(), f.pcs, md);
    md->pd_pass         = 0;
    md->light_pd0_level = level;
    md->light_pd1_level = -1;
    md->ctrls.lpd0.mode = level;
    set_md_pass_signals(f.scs.get(), f.pcs, md);
    set_light_pd0_signals(f.scs.get(), f.pcs, md);
    md->ctrls.intra.enabled     = intra_on;
    md->ctrls.intra.class_limit = DC_PRED;
    md->ctrls.nsq.enabled       = 0;
    build_sb_test_block_list(f.scs.get(), f.pcs, md, 1);
    // The neighbour state is saved here and put back after the pass with the two indices swapped.
    // A later pass over the superblock then starts from its original neighbours, not from those
    // the first pass left.
    save_restore_md_neighbors_sb(f.pcs, md, 0, 2);
    // Has to come right before the pass, so that the stale records are what it finds.
    leave_paeth_candidates(md);
    ryx_aom_mode_decision_sb_light_pd0(f.scs.get(), f.pcs, md, md->test_blocks);
    save_restore_md_neighbors_sb(f.pcs, md, 2, 0);
    LightPd0Run r;
    // Only listed blocks are read, since the others hold no decision of this pass.
    for (uint32_t e = 0; e < md->test_block_count; ++e) r.costs.push_back(md->blocks[md->test_blocks[e].block_index].cost);
    f.chosen_area(0, &r.leaves);
    return r;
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
            // A listed block may end undecided only if its cost is marked invalid as well, so that
            // nothing can rely on it.
            EXPECT_EQ(md->block_coded[b] || !md->block_cost_valid[b], true);
            if (md->block_coded[b]) {
                EXPECT_LT(md->blocks[b].cost, 0x64139508EA00ull);
                // The candidate records held PAETH before the pass, so DC here shows that the pass
                // filled in its own candidate.
                EXPECT_EQ(md->blocks[b].mode_info.pred_mode, (uint32_t)DC_PRED);
            }
        }
        // The refinement and a regular second pass over what it lists.
        refine_pd1_depths(f.scs.get(), f.pcs, md, 0);
        // The pass number is changed before the signals are derived again, since they belong to
        // the pass about to run.
        md->pd_pass = 1;
        set_md_pass_signals(f.scs.get(), f.pcs, md);
        // With 0 as the last argument the list follows the depths that refine_pd1_depths marked
        // from the first pass's decisions.
        build_sb_test_block_list(f.scs.get(), f.pcs, md, 0);
        ryx_aom_mode_decision_sb(f.scs.get(), f.pcs, md, md->test_blocks);
        std::vector<uint32_t> final_leaves;
        EXPECT_EQ(f.chosen_area(0, &final_leaves), 64u * 64u);

        // A new fixture with the same seed, so that the intra switch is the only difference
        // between the two runs.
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
struct LightPd1Run {
    // Both vectors have one entry per listed block, in list order.
    std::vector<uint32_t> modes;
    std::vector<uint64_t> costs;
};

// Runs both light passes. The first always uses level 2 with intra on, so the partition does not
// depend on the flags; intra_on and dc_only affect only the second pass.
LightPd1Run run_light_pd1(IntraSuperblock &f, bool intra_on, bool dc_only) {
    ModeDecisionContext *md = f.ctx.get();
    run_light_pd0(f, 2, true);
    md->ctrls.disallow_4x4           = 1;
    // Both controls are set before refine_pd1_depths so that they apply to it. This mode keeps
    // just the leaves of the first pass, without parents or children.
    md->ctrls.depth_refine.mode      = DEPTH_REFINE_PD0_ONLY;
    refine_pd1_depths(f.scs.get(), f.pcs, md, 0);
    md->pd_pass = 1;
    md->ctrls.lpd1.mode = 0;
    set_md_pass_signals(f.scs.get(), f.pcs, md);
    set_light_pd1_signals(f.pcs, md);
    // Confirms that the setup qualifies for the light pass, which is called directly below
    // whatever the answer is.
    EXPECT_TRUE(light_pd1_allowed(f.pcs, md));
    md->ctrls.intra.enabled = intra_on;
    if (dc_only)
        md->ctrls.intra.class_limit = DC_PRED;
    md->ctrls.nsq.enabled = 0;
    md->md_direct_output  = 0;
    build_sb_test_block_list(f.scs.get(), f.pcs, md, 0);
    // The first pass has used the candidate records since they were last set to PAETH, so they are
    // made stale again for this pass.
    leave_paeth_candidates(md);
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
    // Follows from the refinement mode in run_light_pd1: no depth other than the predicted one is
    // tested.
    EXPECT_EQ(md->pred_depth_only, 1);
    std::vector<uint32_t> leaves;
    EXPECT_EQ(f.chosen_area(0, &leaves), 64u * 64u);
    for (uint32_t k : leaves) {
        SCOPED_TRACE(k);
        EXPECT_EQ(md->block_coded[k], 1);
        EXPECT_LT(md->blocks[k].mode_info.pred_mode, 13u);
        EXPECT_LT(md->blocks[k].cost, 0x64139508EA00ull);
    }
    IntraSuperblock   g(3);
    const LightPd1Run again = run_light_pd1(g, true, false);
    EXPECT_EQ(again.modes, run.modes);
    EXPECT_EQ(again.costs, run.costs);
    // Intra off: the DC fallback, as with DC alone.
    IntraSuperblock   h(3), k(3);
    // The two runs reach DC by different ways: h has no intra candidates and needs the fallback,
    // while k has intra on but limited to DC. Each has its own fixture, so neither sees the
    // other's state.
    const LightPd1Run off = run_light_pd1(h, false, false), dc = run_light_pd1(k, true, true);
    EXPECT_EQ(off.modes, dc.modes);
    EXPECT_EQ(off.costs, dc.costs);
    // Equal modes alone would not be enough, since both runs could have kept the stale PAETH.
    for (uint32_t m : off.modes) EXPECT_EQ(m, (uint32_t)DC_PRED);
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
    // The stage is called on its own, so the current block and its origin are set by hand to the
    // 64x64 at the superblock's corner.
    md->current_geometry = get_block_geometry(f.table, 0);
    md->current_block    = &md->blocks[0];
    md->blk_origin_x = md->blk_origin_y = 0;
    md_fill_dc_candidate(&md->candidates[0]);
    md_fill_dc_candidate(&md->candidates[1]);
    // Start values that cannot be mistaken for a result: any real cost is below the maximum, and
    // slot 7 is neither of the two slots in use.
    md->md_stage_0_best_cost = ~0ull;
    md->md_stage_0_best_slot = 7;
    const UdPictureBufferDesc *in = f.ppcs->enhanced_picture;
    // The plane pointer addresses the start of the padded buffer, so the first picture sample lies
    // 8 rows and 8 columns in.
    const uint32_t input_offset   = in->origin_y * in->stride_y + in->origin_x;
    light_pd0_fast_cost_stage(f.pcs, md, 2, in, input_offset, 0);
    // Two identical DC candidates force the tie. The first wins slot 0, and the second must not
    // replace it on an equal cost.
    EXPECT_EQ(md->md_stage_0_best_slot, 0u);
    EXPECT_EQ(md->candidate_buffers[1]->cand, &md->candidates[1]);
    EXPECT_EQ(*md->candidate_buffers[0]->fast_cost, *md->candidate_buffers[1]->fast_cost);
    EXPECT_EQ(md->md_stage_0_best_cost, *md->candidate_buffers[0]->fast_cost);

    // Nothing to code, approximation level 0, temporal layer 5: (0 + 50 + 16 x 4) x 100.
    ModeDecisionCandidateBuffer *slot = md->candidate_buffers[0];
    UdPictureBufferDesc         *res  = slot->residual;
    // Clears 64 rows, with two bytes for each 16-bit residual sample.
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
    // With the input as its own reference, a zero vector compares the block with itself and the
    // expected cost is known.
    ref.reference_picture = f.ppcs->enhanced_picture; // the input itself
    ObjectWrapper w{};
    w.payload                      = &ref;
    // The picture now points to objects on this test's stack. They are gone before the fixture's
    // destructor runs, so the entry is cleared again at the end of the test.
    f.pcs->ref_pic_ptr_array[0][0] = &w;
    // Changed only after the setup run at level 2, which needed no reference picture.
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
    // Vectors are in eighths of a sample, so 8 x 3000 = 24000 means 3000 samples and still fits 16
    // bits. The vertical part is negated, so the far vectors leave the 64x64 picture past opposite
    // corners. They have no expected cost; the calls only exercise the reads.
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
