/* The superblock writer against a transcription of the AV1 tile syntax:
 * random intra decisions and coefficients are written, read back by the
 * test's reader with its own contexts, and every decision, coefficient and
 * final CDF must match; the tile's exit checks must pass. */
#include <string.h>

#include <map>
#include <thread>
#include <tuple>

#include "support/av1_tile_reader.h"
#include "gtest/gtest.h"
#include "support/log_capture.h"
#include "support/test_txfm_reference.h"
#include "support/tile_fixture.h"
#include "entropy/inter_syntax.h"
#include "base/threads.h"

namespace {

using tile_test::KeyFrame;
using tile_test::Options;

// Cases that omit the last two values get a single tile; 1, 1 asks for two columns and two rows.
struct Case {
    const char *name;
    uint32_t    w, h;
    Options     o;
    uint8_t     tile_cols_log2 = 0, tile_rows_log2 = 0;
};

/* Every CDF and counter of the written context equals the reader's (AV1 form). */
void same_cdfs(const FrameContext &written, const FrameContext &read) {
    // The conversion works in place, so it is done on a copy and the writer's own context stays as
    // it was. The reader's context is already in AV1 form.
    FrameContext w = written;
    for_each_frame_context_cdf(&w, av1_tile::to_av1_form, nullptr);
    std::vector<std::pair<AomCdfProb *, int>> spans;
    for_each_frame_context_cdf(
        &w, [](AomCdfProb *cdf, int n, void *o) { static_cast<std::vector<std::pair<AomCdfProb *, int>> *>(o)->push_back({cdf, n}); },
        &spans);
    // Both contexts are viewed as flat arrays of CDF words. The spans point into the copy, and
    // their offsets from its start locate the same CDF in the reader's context.
    const AomCdfProb *base = (const AomCdfProb *)&w, *r = (const AomCdfProb *)&read;
    for (const auto &s : spans) {
        const size_t off = (size_t)(s.first - base);
        // The bound is inclusive because the adaptation counter sits right after the n entries: a
        // 2-symbol CDF takes 3 words, indices 0 to 2. Only the first difference is reported, as
        // one wrong symbol tends to disturb many later words.
        for (int i = 0; i <= s.second; ++i)
            if (base[off + i] != r[off + i]) {
                ADD_FAILURE() << "adapted CDFs differ at word " << off + i << ": " << base[off + i] << " " << r[off + i];
                return;
            }
    }
}

/* Writes the frame's tiles and reads every tile back. */
void round_trip(KeyFrame &k, const std::function<void(KeyFrame &)> &after_decide = nullptr,
                const std::vector<int> &decoded_q = {}) {
    // The order matters: configure and decide fill the picture, the optional hook alters the
    // decisions, and only then are the tiles written. The caller must have set the tile layout
    // already. decoded_q, if given, holds by superblock index the quantizer index a decoder should
    // arrive at, for cases where it differs from the one requested.
    k.configure();
    k.decide();
    if (after_decide)
        after_decide(k);
    const auto tiles = k.write_tiles();
    const AV1Common *cm = k.pic.cm.get();
    const TilesInfo &ti = cm->tiles_info;
    size_t           next = 0; // index into k.order
    std::map<std::tuple<int, int, int>, av1_tile::LrUnit> units; // read, by plane, row and column
    for (int t = 0; t < ti.tile_cols * ti.tile_rows; ++t) {
        SCOPED_TRACE(::testing::Message() << "tile " << t);
        TileBounds b;
        // Tiles are numbered row by row: with two columns, tile 3 is row 1, column 1.
        ryx_av1_tile_set_row_bounds(&b, &ti, cm->mi_rows, t / ti.tile_cols);
        ryx_av1_tile_set_col_bounds(&b, &ti, cm->mi_cols, t % ti.tile_cols);
        // Tiles adapt independently, so the reader begins each one from the default CDFs again.
        // The coefficient defaults depend on the base quantizer index and must use the frame's
        // value.
        FrameContext start;
        ryx_aom_init_coef_cdfs(&start, k.pic.ppcs->frm_hdr.quantization_params.base_q_idx);
        ryx_aom_init_mode_cdfs(&start);
        av1_tile::TileReader r(k.reader_params(), start, b.mi_row_start, b.mi_row_end, b.mi_col_start, b.mi_col_end);
        // The reader does not derive vector predictions. It asks these callbacks, which look them
        // up in the fixture by the row and column passed in, so the round trip checks how vectors
        // are coded against a prediction and not the prediction itself.
        r.ref_dv = [&](int row, int col) { return k.ref_mvs[{row, col}]; };
        r.stack  = [&](int row, int col) { return k.stacks[{row, col}]; };
        // A failed ASSERT leaves round_trip only; the calling test carries on with its next
        // statement.
        ASSERT_TRUE(r.decode(tiles[t].data(), tiles[t].size()));
        EXPECT_TRUE(r.exit_ok());
        same_cdfs(*k.pic.tiles[t]->ec->fc, r.cdfs());
        // emplace refuses a key already present, so a unit coded by two superblocks or two tiles
        // is caught here.
        for (const av1_tile::LrUnit &u : r.lr_units())
            EXPECT_TRUE(units.emplace(std::make_tuple(u.plane, u.row, u.col), u).second)
                << "unit " << u.row << "," << u.col << " of plane " << u.plane << " read twice";
        // The blocks of this tile, in the order the writer met them.
        std::vector<const FinalBlockInfo *> fbs;
        // Runs parallel to fbs: owners[i] is the superblock that supplies the origin and quantizer
        // index for block i.
        std::vector<const SuperBlock *>     owners;
        for (size_t i = 0; i < k.sbs.size(); ++i)
            if (k.sbs[i].tile_info.tile_index == t)
                for (uint16_t j = 0; j < k.sbs[i].final_blk_cnt; ++j) {
                    fbs.push_back(&k.sbs[i].final_blk_arr[j]);
                    owners.push_back(&k.sbs[i]);
                }
        EXPECT_EQ(r.blocks().size(), fbs.size());
        // A count mismatch has been reported by now; the smaller count keeps the indexing in range
        // while still showing where the blocks first diverge.
        for (size_t i = 0; i < std::min(fbs.size(), r.blocks().size()); ++i) {
            const av1_tile::Block &rb = r.blocks()[i];
            const BlockGeometry   *g  = get_block_geometry(k.table, fbs[i]->mds_index);
            // Positions are in units of 4 samples and the grid has mi_cols entries per row. Block
            // position 18, for instance, is sample 72, which is what the origin checks below rely
            // on.
            const MbModeInfo      *m  = k.pic.pcs->mi_grid_base[rb.mi_row * cm->mi_cols + rb.mi_col];
            const BlockModeInfo   &bm = m->block_mi;
            SCOPED_TRACE(::testing::Message() << "block " << i << " at " << rb.mi_row << "," << rb.mi_col);
            EXPECT_EQ(rb.mi_row * 4, (int)(owners[i]->org_y + g->origin_y));
            EXPECT_EQ(rb.mi_col * 4, (int)(owners[i]->org_x + g->origin_x));
            ASSERT_EQ(rb.mi_size, g->block_size);
            EXPECT_EQ(rb.has_chroma, g->has_uv);
            // A skip_mode block counts as skipped even if its own skip bit is clear, so either
            // flag is enough.
            EXPECT_EQ(rb.skip, (bm.flags & (MI_FLAG_SKIP | MI_FLAG_SKIP_MODE)) != 0);
            EXPECT_EQ(rb.skip_mode, (bm.flags & MI_FLAG_SKIP_MODE) != 0);
            // Reference 0 is the intra frame, so a positive first reference means inter. A
            // positive second one means compound, which is why the vector loop below runs 1 + 1
            // times in that case.
            const bool inter = bm.ref_frame[0] > 0;
            const bool lossless = k.pic.pcs->lossless[m->segment_id];
            EXPECT_EQ(rb.is_inter, inter);
            if (inter) {
                EXPECT_EQ(rb.ref_frame[0], bm.ref_frame[0]);
                EXPECT_EQ(rb.ref_frame[1], bm.ref_frame[1]);
                EXPECT_EQ(rb.mode, (int)bm.pred_mode);
                // Under skip_mode AV1 infers the remaining inter syntax instead of coding it, so
                // there is nothing read to compare. The nested conditions below follow the same
                // principle: a field is checked only when the syntax carries it.
                if (!rb.skip_mode) {
                    EXPECT_EQ(rb.drl_index, fbs[i]->drl_index);
                    for (int l = 0; l < 1 + (bm.ref_frame[1] > 0); ++l) {
                        // The reader stores the row component first, then the column.
                        EXPECT_EQ(rb.mv[l][0], bm.mv[l].y);
                        EXPECT_EQ(rb.mv[l][1], bm.mv[l].x);
                    }
                    EXPECT_EQ(rb.interintra, (bm.flags & MI_FLAG_INTERINTRA) != 0);
                    if (rb.interintra) {
                        EXPECT_EQ(rb.interintra_mode, (int)bm.interintra_mode);
                        EXPECT_EQ(rb.wedge_interintra, (bm.flags & MI_FLAG_WEDGE_INTERINTRA) != 0);
                        if (rb.wedge_interintra)
                            EXPECT_EQ(rb.interintra_wedge_index, bm.interintra_wedge_index);
                    }
                    EXPECT_EQ(rb.motion_mode, (int)bm.motion_mode);
                    if (bm.ref_frame[1] > 0) {
                        EXPECT_EQ(rb.comp_group_idx, (bm.flags & MI_FLAG_COMP_GROUP_IDX) != 0);
                        // The group flag selects the syntax that follows: set, a compound type
                        // with its wedge or mask parameters; clear, just compound_idx.
                        if (rb.comp_group_idx) {
                            EXPECT_EQ(rb.compound_type, (int)bm.compound_type);
                            if (rb.compound_type == 2) {
                                EXPECT_EQ(rb.wedge_index, bm.wedge_index);
                                EXPECT_EQ(rb.wedge_sign, bm.wedge_sign);
                            } else {
                                EXPECT_EQ(rb.mask_type, bm.mask_type);
                            }
                        } else {
                            EXPECT_EQ(rb.compound_idx, (bm.flags & MI_FLAG_COMPOUND_IDX) != 0);
                        }
                    }
                    // Two filters are packed in one 32-bit word, the first in the low half:
                    // 0x00020001 gives 1 and 2.
                    EXPECT_EQ(rb.interp_filter[0], (int)(bm.interp_filters & 0xFFFF));
                    EXPECT_EQ(rb.interp_filter[1], (int)(bm.interp_filters >> 16));
                }
            }
            EXPECT_EQ(rb.segment_id, m->segment_id);
            EXPECT_EQ(rb.use_intrabc, (bm.flags & MI_FLAG_USE_INTRABC) != 0);
            if (rb.use_intrabc) {
                // The displacement of an IntraBC block is kept in the slot of the first motion
                // vector.
                EXPECT_EQ(rb.dv_row, bm.mv[0].y);
                EXPECT_EQ(rb.dv_col, bm.mv[0].x);
            }
            if (!inter) {
            EXPECT_EQ(rb.y_mode, (int)bm.pred_mode);
            EXPECT_EQ(rb.angle_delta_y, bm.angle_delta[0]);
            if (g->has_uv && !inter) {
                EXPECT_EQ(rb.uv_mode, (int)bm.uv_mode);
                if (bm.uv_mode == 13) {
                    EXPECT_EQ(rb.cfl_alpha_signs, bm.cfl_alpha_signs);
                    // The joint sign code leaves out the case of both alphas being zero, so adding
                    // 1 restores a plain base-3 pair. Code 0 gives 1 / 3 = 0 and 1 % 3 = 1: U is
                    // zero and V is not. Code 7 gives 2 and 2: both are nonzero.
                    const int su = (bm.cfl_alpha_signs + 1) / 3, sv = (bm.cfl_alpha_signs + 1) % 3;
                    // A zero sign means no magnitude is coded, so the index is compared only for a
                    // nonzero one. U sits in the upper four bits and V in the lower four: 0x35 is
                    // 3 and 5.
                    if (su)
                        EXPECT_EQ(rb.cfl_alpha_u, bm.cfl_alpha_idx >> 4);
                    if (sv)
                        EXPECT_EQ(rb.cfl_alpha_v, bm.cfl_alpha_idx & 15);
                } else {
                    EXPECT_EQ(rb.angle_delta_uv, bm.angle_delta[1]);
                }
            }
            EXPECT_EQ(rb.filter_intra_mode, bm.filter_intra_mode);
            }
            // Asserted rather than expected, since the size bounds the colour loop that follows.
            ASSERT_EQ(rb.palette_size_y, fbs[i]->palette_size[0]);
            if (rb.palette_size_y) {
                for (int c = 0; c < rb.palette_size_y; ++c) EXPECT_EQ(rb.palette_colors_y[c], fbs[i]->palette->colors[c]);
                // Only the part of the map inside the picture is coded. A 64x64 block at mi_row 32
                // of a picture 136 high (34 units) has (34 - 32) x 4 = 8 visible rows. Rows of the
                // map still lie the full block width apart.
                const int vis_h = std::min<int>(g->height, (cm->mi_rows - rb.mi_row) * 4);
                const int vis_w = std::min<int>(g->width, (cm->mi_cols - rb.mi_col) * 4);
                for (int yy = 0; yy < vis_h; ++yy)
                    for (int xx = 0; xx < vis_w; ++xx)
                        ASSERT_EQ(rb.color_map_y[yy * g->width + xx], fbs[i]->palette->color_idx_map[yy * g->width + xx])
                            << "map at " << xx << "," << yy;
            }
            ASSERT_EQ(rb.palette_size_uv, fbs[i]->palette_size[1]);
            if (rb.palette_size_uv) {
                // One array holds the three palettes in runs of PALETTE_MAX_SIZE: luma, then U,
                // then V.
                const uint16_t *col = fbs[i]->palette->colors;
                for (int c = 0; c < rb.palette_size_uv; ++c) {
                    EXPECT_EQ(rb.palette_colors_u[c], col[PALETTE_MAX_SIZE + c]) << "U colour " << c;
                    EXPECT_EQ(rb.palette_colors_v[c], col[2 * PALETTE_MAX_SIZE + c]) << "V colour " << c;
                }
                // The visible chroma area; a side under 4 is read 2 wider.
                int cw = std::max(4, g->width / 2), vis_h = std::min<int>(g->height, (cm->mi_rows - rb.mi_row) * 4) / 2;
                // Halved from the visible luma: 8 visible columns of a 64-wide block make 4 chroma
                // columns, while the map rows stay 32 apart.
                int vis_w = std::min<int>(g->width, (cm->mi_cols - rb.mi_col) * 4) / 2;
                vis_h += g->height / 2 < 4 ? 2 : 0;
                vis_w += g->width / 2 < 4 ? 2 : 0;
                for (int yy = 0; yy < vis_h; ++yy)
                    for (int xx = 0; xx < vis_w; ++xx)
                        ASSERT_EQ(rb.color_map_uv[yy * cw + xx], fbs[i]->palette->color_idx_map_uv[yy * cw + xx])
                            << "chroma map at " << xx << "," << yy;
            }
            const bool no_residual = (bm.flags & (MI_FLAG_SKIP | MI_FLAG_SKIP_MODE)) != 0;
            // The order of the tests matters. A skipped inter block codes no size and takes the
            // largest one, but in a lossless segment it must fall through to 4x4. Otherwise the
            // chosen depth applies if the frame selects sizes, and the largest size if it does
            // not. A skipped intra block still goes by its depth.
            const int tx = inter && no_residual && !lossless ? (int)Max_Tx_Size_Rect[g->block_size] : lossless ? (int)TX_4X4 : k.o.tx_select ? (int)g->tx_size[bm.tx_depth] : (int)Max_Tx_Size_Rect[g->block_size];
            EXPECT_EQ(rb.tx_size, tx);
            // A negative index means there is no CDEF value to compare for this block.
            if (rb.cdef_idx >= 0) {
                // The strength is taken from the first block of the 64x64 area: clearing the low
                // four bits rounds down to 16 units of 4 samples, so mi_row 21 becomes 16.
                const MbModeInfo *src = k.pic.pcs->mi_grid_base[(rb.mi_row & ~15) * cm->mi_cols + (rb.mi_col & ~15)];
                EXPECT_EQ(rb.cdef_idx, src->cdef_strength);
            }
            // The superblock's own index is expected unless the caller supplied the values a
            // decoder reaches.
            if (k.o.delta_q)
                EXPECT_EQ(rb.qindex, decoded_q.empty() ? (int)owners[i]->qindex : decoded_q[owners[i]->index]);
            for (const av1_tile::TxBlock &tb : rb.txbs) {
                // Entries are removed once matched. A transform block read twice therefore fails
                // the lookup, and one never read is left over for the check at the end.
                auto it = k.expected.find(std::make_tuple(tb.plane, tb.start_x, tb.start_y));
                ASSERT_NE(it, k.expected.end()) << "plane " << tb.plane << " at " << tb.start_x << "," << tb.start_y;
                EXPECT_EQ(tb.eob, it->second.eob);
                // With no coefficients AV1 codes no transform type either, so both are compared
                // only for a nonzero end of block.
                if (tb.eob) {
                    EXPECT_EQ(tb.tx_type, it->second.tx_type);
                    EXPECT_EQ(tb.quant, it->second.coeff);
                }
                k.expected.erase(it);
            }
        }
        // Accumulates the writer's blocks over the tiles; the sum must equal the number of blocks
        // decided, which catches a superblock assigned to no tile.
        next += fbs.size();
    }
    // Every restoration unit of a plane with a coded type was read once, as decided.
    const av1_tile::FrameParams f = k.reader_params();
    for (int pl = 0; pl < 3; ++pl) {
        const RestorationInfo &rsi = k.pic.pcs->rst_info[pl];
        // A type of 0 means the frame codes no restoration for the plane, and the loop is then
        // skipped whatever the picture's unit info holds.
        for (int u = 0; f.lr_type[pl] && u < rsi.units_per_tile; ++u) {
            // Units are stored row by row: with 3 per row, unit 5 is row 1, column 2.
            const int row = u / rsi.horz_units_per_tile, col = u % rsi.horz_units_per_tile;
            SCOPED_TRACE(::testing::Message() << "plane " << pl << " unit " << row << "," << col);
            const auto it = units.find(std::make_tuple(pl, row, col));
            ASSERT_NE(it, units.end()) << "not read";
            const RestorationUnitInfo &ru = rsi.unit_info[u];
            const av1_tile::LrUnit    &rd = it->second;
            ASSERT_EQ(rd.type, ru.restoration_type);
            // The AV1 chroma filter is shorter and its outermost tap is not coded, so chroma
            // starts at tap 1. The vertical filter comes first in the bitstream.
            if (rd.type == RESTORE_WIENER)
                for (int t = pl ? 1 : 0; t < 3; ++t) {
                    EXPECT_EQ(rd.wiener[0][t], ru.wiener_info.vfilter[t]) << "vertical tap " << t;
                    EXPECT_EQ(rd.wiener[1][t], ru.wiener_info.hfilter[t]) << "horizontal tap " << t;
                }
            if (rd.type == RESTORE_SGRPROJ) {
                EXPECT_EQ(rd.sgr_set, ru.sgrproj_info.ep);
                EXPECT_EQ(rd.xqd[0], ru.sgrproj_info.xqd[0]);
                EXPECT_EQ(rd.xqd[1], ru.sgrproj_info.xqd[1]);
            }
            // Whatever stays in the map after these loops was read without the frame calling for
            // it.
            units.erase(it);
        }
    }
    EXPECT_TRUE(units.empty()) << units.size() << " restoration units read that the frame does not code";
    // Every transform block a decoder sees was read (skipped blocks record none).
    EXPECT_EQ(next, k.order.size());
    EXPECT_TRUE(k.expected.empty()) << k.expected.size() << " transform blocks not read";
}

class TileWriterTest : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override { setup_dispatch_c_only(); }
};

// Three seeds per case, offset by the width: seed 1 at width 128 gives 7919 + 128 = 8047. The
// layout is set here because round_trip configures and writes with whatever tiles it finds.
TEST_P(TileWriterTest, DecisionsReadBack) {
    const Case &c = GetParam();
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        Options o = c.o;
        o.seed    = seed * 7919 + c.w;
        KeyFrame k(c.w, c.h, o);
        ASSERT_NE(k.pic.handle, nullptr);
        k.pic.layout(c.tile_cols_log2, c.tile_rows_log2);
        round_trip(k);
    }
}

// A superblock index off the delta grid is coded as the nearest index below
// it that a decoder reaches, and the next superblock's delta starts from there.
TEST(TileWriterDeltaQ, OffGridIndexFollowsTheDecoder) {
    setup_dispatch_c_only();
    Options o;
    o.delta_q      = true;
    o.delta_q_res  = 4;
    // AV1 codes no delta for a skipped block that fills its superblock. Without skipped blocks,
    // all three superblocks of this 192x64 picture carry one.
    o.skip_percent = 0;
    KeyFrame k(192, 64, o);
    ASSERT_NE(k.pic.handle, nullptr);
    LogCapture log(RYX_LOG_ERROR);
    const int  base = k.pic.ppcs->frm_hdr.quantization_params.base_q_idx;
    round_trip(
        k,
        [&](KeyFrame &f) {
            // With a step of 4 and quotients cut toward zero: 5 / 4 = 1 reaches base + 4; from
            // there 4 / 4 = 1 reaches base + 8; then -21 / 4 = -5 reaches base - 12. Had the
            // second delta started from the requested base + 5, 3 / 4 = 0 would have left it at
            // base + 4.
            const int q[3] = {base + 5, base + 8, base - 13};
            for (size_t i = 0; i < f.sbs.size(); ++i) {
                f.sbs[i].qindex = (uint8_t)q[i];
                // The index is stored in the superblock and again in its blocks, and the two have
                // to agree.
                for (FinalBlockInfo &fb : f.finals[i]) fb.qindex = (uint8_t)q[i];
            }
        },
        {base + 4, base + 8, base - 12});
    EXPECT_NE(log.text().find("off the delta q grid"), std::string::npos);
}

/* One 64x64 inter block with the skip_mode flag and without the skip bit, in a picture with or without skip mode. */
struct SkipModeFrame {
    // Members are initialised in this order, so the options exist before the frame that is built
    // from them.
    Options  o;
    KeyFrame k;
    std::vector<uint8_t> tile;
    explicit SkipModeFrame(bool skip_mode_present)
        : o(make()), k(64, 64, o, [](SequenceControlSet &s) {
              // Leaving these compound tools out of the sequence keeps their symbols out of the
              // block's syntax. Order hints stay on because AV1 allows skip mode only with them.
              s.seq_header.enable_interintra_compound = 0;
              s.seq_header.enable_masked_compound     = 0;
              s.seq_header.enable_jnt_comp            = 0;
              s.seq_header.enable_order_hint          = 1;
              s.seq_header.order_hint_bits            = 7;
          }) {
        // configure runs before the header is turned into an inter frame, and decide after it. The
        // block's mode is overwritten last, so decide cannot replace it.
        k.configure();
        FrameHeader &fh          = k.pic.ppcs->frm_hdr;
        k.pic.ppcs->slice_type   = 2;
        fh.frame_type            = INTER_FRAME;
        fh.skip_mode_flag        = skip_mode_present;
        // With this value the choice between single and compound is coded per block, which is why
        // the test without skip mode can read it from comp_inter_cdf.
        fh.reference_mode        = 2;
        fh.interpolation_filter  = 0;
        fh.is_motion_mode_switchable = 0;
        k.decide();
        // Picture and block are both 64x64, so the first entry is the only block.
        MbModeInfo *m             = k.order[0];
        m->block_mi.pred_mode     = NEAREST_NEARESTMV;
        m->block_mi.ref_frame[0]  = LAST_FRAME;
        m->block_mi.ref_frame[1]  = BWDREF_FRAME;
        m->block_mi.flags         = MI_FLAG_SKIP_MODE; // the skip bit left clear
        m->block_mi.interp_filters = 0;
        FinalBlockInfo &fb = k.finals[0][0];
        fb.eob_y[0]        = 5; // would be coded if the block were not skipped
        memset(fb.drl_ctx, 255, sizeof(fb.drl_ctx));
    }
    // Kept apart from the constructor so that a test can start capturing the log before the tile
    // is written.
    void write() { tile = k.write_tiles()[0]; }
    // Static because the member initialiser needs it before the frame exists; the segment test
    // borrows the same single-block options.
    static Options make() {
        Options o;
        o.only_size    = BLOCK_64X64;
        o.skip_percent = 0;
        o.cdef         = false;
        return o;
    }
};

// skip_mode stands for skip: no residual, the block's coded areas and coefficient contexts as a skipped block's.
TEST(TileWriterSkipMode, SkipModeBlockCodesNoResidual) {
    setup_dispatch_c_only();
    SkipModeFrame f(true);
    ASSERT_NE(f.k.pic.handle, nullptr);
    f.write();
    FrameContext fc;
    ryx_aom_init_coef_cdfs(&fc, f.k.pic.ppcs->frm_hdr.quantization_params.base_q_idx);
    ryx_aom_init_mode_cdfs(&fc);
    for_each_frame_context_cdf(&fc, av1_tile::to_av1_form, nullptr);
    av1_symbol::SymbolDecoder d(f.tile.data(), f.tile.size());
    // Each block size has 4 partition contexts and 64x64 is the fourth size, so 3 x 4 is its
    // context without neighbours. A 64x64 block has 10 partition types.
    EXPECT_EQ(d.read_symbol(fc.partition_cdf[3 * 4], 10), 0); // NONE
    EXPECT_EQ(d.read_symbol(fc.skip_mode_cdfs[0], 2), 1);
    EXPECT_TRUE(d.exit_symbol()) << "nothing follows skip_mode";
    // The 16 entries span the 64-sample width in units of 4. The block was given an end of block
    // of 5, so zeros show that its coefficients were treated as absent.
    const NeighborArray *na = f.k.na_store[0][EP_NA_LUMA_COEFF_CTX];
    for (int i = 0; i < 16; ++i) EXPECT_EQ(na->top_array[i], 0) << "contexts of a block without residual";
}

// A picture without skip mode: the flag is logged and the block gets its full syntax.
TEST(TileWriterSkipMode, WithoutSkipModeTheBlockKeepsItsSyntax) {
    setup_dispatch_c_only();
    SkipModeFrame f(false);
    ASSERT_NE(f.k.pic.handle, nullptr);
    // Started after the frame is built, so the text comes from writing the tile.
    LogCapture log(RYX_LOG_ERROR);
    f.write();
    EXPECT_NE(log.text().find("SKIP not supported"), std::string::npos);
    FrameContext fc;
    ryx_aom_init_coef_cdfs(&fc, f.k.pic.ppcs->frm_hdr.quantization_params.base_q_idx);
    ryx_aom_init_mode_cdfs(&fc);
    for_each_frame_context_cdf(&fc, av1_tile::to_av1_form, nullptr);
    av1_symbol::SymbolDecoder d(f.tile.data(), f.tile.size());
    EXPECT_EQ(d.read_symbol(fc.partition_cdf[3 * 4], 10), 0);
    // No skip_mode symbol comes between the partition and this bit. The symbols must be read in
    // coding order, since each one moves the decoder's state. The check stops at the compound flag
    // and leaves the rest of the tile unread.
    EXPECT_EQ(d.read_symbol(fc.skip_cdfs[0], 2), 0) << "the block's own skip bit";
    EXPECT_EQ(d.read_symbol(fc.intra_inter_cdf[0], 2), 1) << "is_inter";
    // Without neighbours AV1 uses context 1 for the compound flag, unlike the two symbols before
    // it, which use context 0.
    EXPECT_EQ(d.read_symbol(fc.comp_inter_cdf[1], 2), 1) << "compound";
}

// Temporal update set in an inter picture: the header writes it as 0, so the
// block's segment id is still coded, with spatial prediction.
TEST(TileWriterSegments, TemporalUpdateCodesSpatially) {
    setup_dispatch_c_only();
    Options o    = SkipModeFrame::make();
    o.segmentation = true;
    KeyFrame k(64, 64, o);
    ASSERT_NE(k.pic.handle, nullptr);
    k.configure();
    k.pic.ppcs->slice_type                                       = 2;
    k.pic.ppcs->frm_hdr.frame_type                               = INTER_FRAME;
    k.pic.ppcs->segmentation_params.segmentation_temporal_update = 1;
    k.decide();
    MbModeInfo *m       = k.order[0];
    // Clearing the flags removes skip as well. AV1 infers the segment id of a skipped block when
    // the id follows the skip bit, so the id would not be coded.
    m->block_mi.flags   = 0;
    m->segment_id       = 4;
    LogCapture log(RYX_LOG_ERROR);
    const auto tile = k.write_tiles()[0];
    EXPECT_NE(log.text().find("Temporal update is not supported yet!"), std::string::npos);
    FrameContext fc;
    ryx_aom_init_coef_cdfs(&fc, k.pic.ppcs->frm_hdr.quantization_params.base_q_idx);
    ryx_aom_init_mode_cdfs(&fc);
    for_each_frame_context_cdf(&fc, av1_tile::to_av1_form, nullptr);
    av1_symbol::SymbolDecoder d(tile.data(), tile.size());
    EXPECT_EQ(d.read_symbol(fc.partition_cdf[3 * 4], 10), 0);
    // The segment id follows directly, with no temporal prediction flag in between, which is what
    // a decoder expects after a header that says 0.
    EXPECT_EQ(d.read_symbol(fc.skip_cdfs[0], 2), 0);
    EXPECT_EQ(d.read_symbol(fc.seg_spatial_pred_cdf[0], 8), 4) << "no neighbours: prediction 0, the id itself";
}

// Tiles written in parallel add every coded block's quantizer index x area and area to the picture's
// quantizer total and count under the entropy-coding mutex, skipped blocks included.
TEST(TileWriterStatistics, ConcurrentTilesSumEveryBlock) {
    setup_dispatch_c_only();
    Options o;
    o.delta_q     = true;
    o.delta_q_res = 2;
    o.seed        = 77;
    KeyFrame k(320, 264, o);
    ASSERT_NE(k.pic.handle, nullptr);
    k.pic.layout(1, 1);
    k.configure();
    k.decide();
    // The expected sums are taken from the decisions before writing. A block counts with its full
    // geometry even where it crosses the picture edge: 64x64 at index 90 adds 90 x 4096 = 368640
    // to the first and 4096 to the second.
    uint64_t qarea = 0, area = 0;
    for (const SuperBlock &sb : k.sbs)
        for (uint16_t j = 0; j < sb.final_blk_cnt; ++j) {
            const BlockGeometry *g = get_block_geometry(k.table, sb.final_blk_arr[j].mds_index);
            qarea += (uint64_t)sb.final_blk_arr[j].qindex * g->width * g->height;
            area += (uint64_t)g->width * g->height;
        }
    // If the superblocks shared one index, a writer using that of the first everywhere would still
    // reach the right total.
    ASSERT_NE(qarea, area * k.sbs[0].qindex) << "superblocks with one quantizer index prove little";
    // The mutex must exist before the first thread starts and outlive the last one. It is
    // destroyed after the joins and the pointer is cleared, so no stale handle stays in the
    // picture.
    k.pic.pcs->entropy_coding_mutex = mutex_create();
    ASSERT_NE(k.pic.pcs->entropy_coding_mutex, nullptr);
    k.pic.pcs->qindex_total = 0;
    k.pic.pcs->qindex_count = 0;
    const int                tiles = k.pic.cm->tiles_info.tile_cols * k.pic.cm->tiles_info.tile_rows;
    std::vector<std::thread> threads;
    // The tile number is captured by value because the loop changes it while threads run; the
    // frame is shared by reference and stays alive until they are joined.
    for (int t = 0; t < tiles; ++t) threads.emplace_back([&k, t] { k.write_tile(t); });
    for (std::thread &th : threads) th.join();
    mutex_destroy(k.pic.pcs->entropy_coding_mutex);
    k.pic.pcs->entropy_coding_mutex = nullptr;
    EXPECT_EQ(k.pic.pcs->qindex_total, qarea);
    EXPECT_EQ(k.pic.pcs->qindex_count, area);
}

// Starts from the fixture's defaults, unlike a fixed preset, so a case states just what it
// changes. It runs while the table below is initialised, before main.
Options opts(std::function<void(Options &)> f) {
    Options o;
    f(o);
    return o;
}

// Sizes such as 200x136 and 72x40 leave partial superblocks at the right or bottom edge, which
// brings in forced splits and clipped palette maps.
const Case kCases[] = {
    {"Sb64", 128, 128, opts([](Options &) {})},
    {"Sb64EdgesLargest", 200, 136, opts([](Options &o) { o.tx_select = false; })},
    {"Sb128Edges", 264, 200, opts([](Options &o) { o.sb128 = true; })},
    {"Sb128Tiles", 256, 256, opts([](Options &o) { o.sb128 = true; }), 1, 1},
    {"Sb64Tiles", 320, 192, opts([](Options &o) { o.cdef_bits = 3; }), 1, 1},
    {"SmallBlocks", 72, 40, opts([](Options &o) { o.skip_percent = 10; })},
    {"Segments", 192, 128, opts([](Options &o) { o.segmentation = true; })},
    {"SegmentsPreSkip", 192, 128, opts([](Options &o) { o.segmentation = o.seg_pre_skip = true; })},
    {"LosslessSegment", 136, 136, opts([](Options &o) {
         // One lossless segment among lossy ones mixes 4x4 transforms with larger ones inside the
         // same tile.
         o.segmentation = true;
         o.lossless_seg = 2;
         o.min_block    = 8;
     })},
    {"DeltaQ", 256, 192, opts([](Options &o) {
         o.delta_q     = true;
         o.delta_q_res = 4;
     })},
    {"CdefOffNoFilterIntra", 128, 128, opts([](Options &o) {
         o.cdef         = false;
         o.filter_intra = false;
     })},
    {"ReducedSetScreenContent", 128, 128, opts([](Options &o) {
         o.reduced_tx_set = true;
         o.screen_content = true;
     })},
    // CfL in a lossless block only with a 4x4 chroma residual: a 16x16 block's chroma mode has 13 symbols.
    {"Lossless16x16", 128, 96, opts([](Options &o) {
         o.all_lossless = true;
         o.only_size    = BLOCK_16X16;
         o.skip_percent = 0;
     })},
    {"LosslessSmall", 64, 64, opts([](Options &o) {
         o.all_lossless = true;
         o.min_block    = 4;
     })},
    {"Palettes", 200, 136, opts([](Options &o) {
         o.screen_content = true;
         o.skip_percent   = 20;
     })},
    {"PalettesSb128", 264, 136, opts([](Options &o) {
         o.screen_content = true;
         o.sb128          = true;
     })},
    {"IntraBC", 192, 136, opts([](Options &o) { o.intrabc = true; })},
    {"IntraBCLargestReduced", 136, 128, opts([](Options &o) {
         o.intrabc        = true;
         o.tx_select      = false;
         o.reduced_tx_set = true;
         o.screen_content = true;
     })},
    {"InterPicture", 192, 136, opts([](Options &o) { o.inter_picture = true; })},
    {"InterPictureQuarterPel", 136, 136, opts([](Options &o) {
         o.inter_picture  = true;
         o.high_precision = false;
         o.dual_filter    = false;
         o.segmentation   = true;
     })},
    {"InterPictureSb128", 264, 136, opts([](Options &o) {
         o.inter_picture = true;
         o.sb128         = true;
     }), 1, 0},
    {"ChromaPalettes", 200, 136, opts([](Options &o) {
         o.screen_content = o.chroma_palette = true;
         o.skip_percent                      = 20;
     })},
    {"ChromaPalettesSb128", 264, 200, opts([](Options &o) {
         o.screen_content = o.chroma_palette = true;
         o.sb128                             = true;
     })},
    {"InterPictureChromaPalettes", 136, 136, opts([](Options &o) {
         o.inter_picture = o.screen_content = o.chroma_palette = true;
     })},
    // Units of 64 under 64x64 superblocks: one per superblock; chroma halves to 32.
    {"RestorationUnits64", 200, 136, opts([](Options &o) {
         o.lr_type[0] = RESTORE_WIENER;
         o.lr_type[1] = RESTORE_SGRPROJ;
         o.lr_type[2] = RESTORE_SWITCHABLE;
         o.lr_uv_half = true;
     })},
    {"RestorationUnits128Tiles", 320, 264, opts([](Options &o) {
         o.lr_type[0]   = RESTORE_SWITCHABLE;
         o.lr_type[2]   = RESTORE_WIENER;
         o.lr_unit_size = 128;
     }), 1, 1},
    // Units of 256 under 128x128 superblocks: some superblocks hold no corner, edge units absorb the rest.
    {"RestorationUnits256Sb128", 392, 328, opts([](Options &o) {
         // With 392 columns and units of 256, the remaining 136 samples make a second unit because
         // they are at least half a unit; 328 rows leave 72, less than half, so the only row of
         // units grows to cover them.
         o.sb128        = true;
         o.lr_type[0]   = RESTORE_SGRPROJ;
         o.lr_type[1]   = RESTORE_SWITCHABLE;
         o.lr_type[2]   = RESTORE_SGRPROJ;
         o.lr_unit_size = 256;
         o.lr_uv_half   = true;
     })},
    {"RestorationInterPicture", 136, 136, opts([](Options &o) {
         o.inter_picture = true;
         o.lr_type[0]    = o.lr_type[1] = o.lr_type[2] = RESTORE_SWITCHABLE;
     })},
    // Super-resolution: unit columns count in upscaled samples.
    {"RestorationSuperres", 200, 136, opts([](Options &o) {
         o.lr_type[0]     = RESTORE_SWITCHABLE;
         o.lr_type[1]     = RESTORE_WIENER;
         o.lr_type[2]     = RESTORE_SGRPROJ;
         // In AV1 the coded width is 8/13 of the upscaled one with this denominator, so unit
         // columns do not line up with superblock columns.
         o.superres_denom = 13;
     })},
    // The frame header codes no restoration types with IntraBC: no unit syntax either.
    {"RestorationWithIntraBC", 136, 136, opts([](Options &o) {
         o.intrabc    = true;
         o.lr_type[0] = RESTORE_WIENER;
     })},
    {"RestorationLossless", 64, 64, opts([](Options &o) {
         o.all_lossless = true;
         o.lr_type[1]   = RESTORE_WIENER;
     })},
    {"GolombLevels", 64, 64, opts([](Options &o) {
         // Levels above 14 need an Exp-Golomb remainder in AV1, so a limit of 400 exercises that
         // path; skipping is off so that coefficients are coded.
         o.max_level    = 400;
         o.skip_percent = 0;
     })},
};

// The suite runs once per table entry, and the entry's name identifies it in the test name.
INSTANTIATE_TEST_SUITE_P(Tiles, TileWriterTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

} // namespace
