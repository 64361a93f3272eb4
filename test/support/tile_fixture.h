/* Key frames of random intra decisions for the tile-writer tests: the
 * superblocks' partitions and final block records, the mode-information
 * grid, the coefficient buffers, and the per-tile neighbour arrays, on a
 * frame_unit::Picture. Every tile is written with the library's superblock
 * writer; the decisions are kept so that a reader's results can be checked. */
#ifndef RYX_TEST_TILE_FIXTURE_H
#define RYX_TEST_TILE_FIXTURE_H

#include <string.h>

#include <map>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include "common/av1_tables.h"
#include "support/av1_tile_reader.h"
#include "common/block_geometry.h"
#include "entropy/cdf_defaults.h"
#include "support/frame_unit_fixture.h"
#include "common/neighbor_arrays.h"
#include "entropy/inter_syntax.h"
#include "prediction/mi_map.h"
#include "entropy/palette_tokens.h"
#include "transform/quantize.h"
#include "entropy/tile_writer.h"

namespace tile_test {

/* What the random decisions may use. */
struct Options {
    // Selects the superblock size in both the sequence header and the block geometry table.
    bool sb128          = false;
    bool tx_select      = true;
    bool segmentation   = false;
    bool seg_pre_skip   = false;
    // The value -1 equals no segment number, so by default no segment is forced to index 0.
    int  lossless_seg   = -1; /* a segment with quantizer index 0 */
    bool delta_q        = false;
    // Random steps of -10 to 10 are multiplied by this. The reader receives its base-2 logarithm,
    // so the values that make sense are 1, 2, 4 and 8.
    int  delta_q_res    = 1;
    bool cdef           = true;
    // The frame has 2^cdef_bits strength pairs, and a block's index is drawn from that many.
    int  cdef_bits      = 2;
    bool filter_intra   = true;
    bool screen_content = false;
    bool intrabc        = false; /* some blocks copy from the picture (with screen content) */
    bool inter_picture  = false; /* an inter picture: intra, single, compound and skip_mode blocks */
    bool high_precision = true;
    bool dual_filter    = true;
    bool reduced_tx_set = false;
    int  skip_percent   = 30;
    int  max_level      = 40; /* coefficient levels up to this */
    bool golomb         = true; /* a few levels far above, with Golomb remainders */
    int  min_block      = 4; /* smallest square side the partitions reach */
    bool all_lossless   = false;
    // Squares cut by the picture edge still follow the edge rules and can produce other sizes.
    uint8_t only_size   = BLOCK_INVALID; /* every block this size when set (partition NONE at that square) */
    bool chroma_palette = false; /* with screen content: chroma palettes too */
    // A nonzero entry for one plane is enough to switch restoration on in the sequence header.
    int  lr_type[3]     = {0, 0, 0}; /* frame restoration type per plane (RESTORE_*) */
    int  lr_unit_size   = 64; /* luma; chroma the same or half */
    bool lr_uv_half     = false;
    int  superres_denom = 8; /* above 8: the picture is coded at 8 / denom of its upscaled width */
    uint32_t seed       = 1;
};

// What a decoder should find for one transform block. The raster covers only the coded area, which
// is smaller than the transform when a side is 64, and a block without coefficients is recorded as
// DCT_DCT.
struct Coded {
    std::vector<int> coeff; /* coded area raster */
    int              eob, tx_type;
};

// Use in order: construct, configure(), decide(), then write the tiles and take reader_params().
// One generator feeds all decisions, so a seed and a set of options repeat the same frame, and an
// added or removed draw changes everything after it. The vectors of unique_ptr own the block
// records, palettes and maps; the grid, the coding order and the final records hold plain pointers
// into them and stay valid while the object lives.
class KeyFrame {
  public:
    frame_unit::Picture     pic;
    Options                 o;
    const BlockGeometryTable *table = nullptr;
    std::vector<std::unique_ptr<MbModeInfo>> mis;
    // One entry per 4x4 luma unit, row by row with mi_cols entries to a row; all units of a block
    // point to the same record.
    std::vector<MbModeInfo *>                grid;
    std::vector<uint8_t>                     seg_map;
    SegmentationNeighborMap                  seg_record{};
    std::vector<SuperBlock>                  sbs;
    // Final records of each superblock in coding order, in step with the coefficient areas below.
    std::vector<std::vector<FinalBlockInfo>> finals;
    // Chosen partition by geometry index for each superblock; only entries of square nodes are set
    // by the decisions.
    std::vector<std::vector<uint32_t>>       partitions;
    std::vector<MacroBlockD>                 mbds;
    // Indexed by plane, then superblock. Each buffer is a run of transform areas in coding order,
    // and the next area starts at its current size.
    std::vector<std::vector<int32_t>>        coeff_planes[3];
    std::vector<UdPictureBufferDesc>         coeff_desc;
    // Owns the neighbour arrays per tile. The pointer table after it refers to the inner vectors,
    // so those must not be resized once the table is filled.
    std::vector<std::vector<NeighborArray *>> na_store;
    std::vector<NeighborArray **>            na_ptrs;
    /* Expected coefficients by (plane, x, y) of the transform block. */
    std::map<std::tuple<int, int, int>, Coded> expected;
    std::vector<MbModeInfo *>                 order; /* blocks in coding order */
    std::vector<std::unique_ptr<PaletteInfo>> palettes;
    // Both maps are keyed by the block's row and column in units of 4 samples.
    std::map<std::pair<int, int>, std::pair<int, int>> ref_mvs; /* IntraBC reference (row, col) by block */
    std::map<std::pair<int, int>, av1_tile::TileReader::StackInputs> stacks; /* MV-stack inputs by block */
    std::vector<std::unique_ptr<uint8_t[]>>   maps;
    std::mt19937                              rng;

    // The picture is built before the member o, so the lambda reads the parameter opt. The
    // caller's own hook runs last and can override what the options set.
    KeyFrame(uint32_t w, uint32_t h, const Options &opt,
             const std::function<void(SequenceControlSet &)> &seq = nullptr, const enc_test::Tweak &config = nullptr)
        : pic(w, h,
              [&](SequenceControlSet &s) {
                  if (opt.sb128) {
                      s.seq_header.sb_block_size   = BLOCK_128X128;
                      s.seq_header.sb_mi_size      = 32;
                      s.seq_header.sb_mi_size_log2 = 5;
                  }
                  s.seq_header.enable_filter_intra = opt.filter_intra;
                  s.seq_header.enable_cdef         = opt.cdef;
                  s.seq_header.enable_restoration  = opt.lr_type[0] || opt.lr_type[1] || opt.lr_type[2];
                  if (seq)
                      seq(s);
              },
              config),
          o(opt), rng(opt.seed) {}

    // The restoration units come from a C allocation and are released with free(). Each neighbour
    // array first releases its own contents through its destructor pointer; slots that configure()
    // did not fill are null.
    ~KeyFrame() {
        for (RestorationInfo &rsi : pic.pcs->rst_info) free(rsi.unit_info);
        for (auto &v : na_store)
            for (NeighborArray *na : v)
                if (na) {
                    na->destructor(na);
                    delete na;
                }
    }

    // Uniform enough for tests, from 0 to n - 1; n must be above 0. Each call uses one generator
    // output.
    int rnd(int n) { return (int)(rng() % (uint32_t)n); }

    /* Frame-level set-up shared by the writer and the reader. */
    void configure() {
        // Must run before decide(), which needs the geometry table, the lossless flags, the grid
        // and the restoration units prepared here.
        SequenceControlSet      *scs = pic.scs;
        PictureParentControlSet *p   = pic.ppcs.get();
        PictureControlSet       *pcs = pic.pcs.get();
        scs->block_geometry_mode     = o.sb128 ? 9 : 8;
        table                        = build_block_geometry_table((int32_t)scs->block_geometry_mode);
        p->slice_type                = o.inter_picture ? 2 : 1;
        FrameHeader &fh              = p->frm_hdr;
        // A lossless frame has only 4x4 transforms, so that option wins over the transform
        // selection.
        fh.tx_mode                   = o.all_lossless ? ONLY_4X4 : o.tx_select ? TX_MODE_SELECT : TX_MODE_LARGEST;
        fh.cdef_params.cdef_bits     = (uint8_t)o.cdef_bits;
        fh.cdef_params.nb_cdef_strengths = 1 << o.cdef_bits;
        // Each index gets a different pair of strengths; index 3, for instance, gets 15 for luma
        // and 9 for chroma.
        for (int i = 0; i < (1 << o.cdef_bits); ++i) {
            fh.cdef_params.cdef_y_strength[i]  = (uint8_t)(i * 5);
            fh.cdef_params.cdef_uv_strength[i] = (uint8_t)(i * 3);
        }
        // Block copy needs the screen content tools, so asking for it switches them on as well.
        fh.allow_screen_content_tools = o.screen_content || o.intrabc;
        fh.allow_intrabc              = o.intrabc;
        if (o.inter_picture) {
            fh.frame_type                = INTER_FRAME;
            fh.reference_mode            = 2;
            fh.skip_mode_flag            = 1;
            fh.is_motion_mode_switchable = 1;
            fh.allow_warped_motion       = 1;
            fh.interpolation_filter      = SWITCHABLE_FILTER;
            fh.allow_high_precision_mv   = o.high_precision;
            fh.force_integer_mv          = 0;
            fh.order_hint                = 9;
            // Around the current order hint of 9, slots 0 to 3 hold the past hints 8, 7, 6 and 5,
            // and slots from 4 on hold future ones starting at 14. Pairs can therefore point in
            // one or both directions.
            for (int i = 0; i < FH_REF_FRAMES; ++i) fh.ref_order_hint[i] = (int32_t)(i < 4 ? 8 - i : 10 + i);
            auto &sh                      = scs->seq_header;
            sh.enable_interintra_compound = 1;
            sh.enable_masked_compound     = 1;
            sh.enable_jnt_comp            = 1;
            sh.enable_dual_filter         = o.dual_filter;
            sh.enable_order_hint          = 1;
            sh.order_hint_bits            = 7;
        }
        fh.reduced_tx_set             = o.reduced_tx_set;
        fh.delta_params.delta_q_present = o.delta_q;
        fh.delta_params.delta_q_res     = (uint8_t)o.delta_q_res;
        if (o.all_lossless) {
            fh.quantization_params.base_q_idx = 0;
            fh.coded_lossless = fh.all_lossless = 1;
        }
        SegmentationParams &sp = p->segmentation_params;
        sp                     = {};
        if (o.segmentation) {
            sp.segmentation_enabled    = 1;
            sp.segmentation_update_map = 1;
            sp.segmentation_update_data = 1;
            sp.last_active_seg_id      = 5;
            sp.seg_id_pre_skip         = o.seg_pre_skip;
            // The offsets run -14, -7, 0, 7, 14, 21. An offset of -255 brings any base index down
            // to 0 after clamping, which makes that segment lossless.
            for (int s = 0; s <= 5; ++s) {
                sp.feature_enabled[s][0] = 1;
                sp.feature_data[s][0]    = (int16_t)(s == o.lossless_seg ? -255 : s * 7 - 14);
            }
        }
        const int base = fh.quantization_params.base_q_idx;
        // The flag follows the clamped index rather than the option: with a base of 10, segment 0
        // gets 10 - 14, clamped to 0, and becomes lossless too.
        for (int s = 0; s < MAX_SEGMENTS; ++s) {
            const int q = sp.segmentation_enabled && sp.feature_enabled[s][0]
                ? std::min(255, std::max(0, base + sp.feature_data[s][0]))
                : base;
            pcs->lossless[s] = q == 0;
        }
        const AV1Common *cm = pic.cm.get();
        pcs->mi_stride      = cm->mi_cols;
        pcs->picture_width  = p->aligned_width;
        pcs->picture_height = p->aligned_height;
        grid.assign((size_t)cm->mi_rows * cm->mi_cols, nullptr);
        pcs->mi_grid_base = grid.data();
        seg_map.assign((size_t)cm->mi_rows * cm->mi_cols, 0);
        seg_record.data          = seg_map.data();
        pcs->segmentation_map    = &seg_record;
        // Every tile has its own set of neighbour arrays, so that writing one tile does not
        // disturb the contexts of another.
        const int tiles          = cm->tiles_info.tile_cols * cm->tiles_info.tile_rows;
        na_store.assign(tiles, {});
        na_ptrs.assign(tiles, nullptr);
        for (int t = 0; t < tiles; ++t) {
            na_store[t].assign(EP_NA_COUNT, nullptr);
            for (int k : {EP_NA_PARTITION_CONTEXT, EP_NA_LUMA_COEFF_CTX, EP_NA_CB_COEFF_CTX, EP_NA_CR_COEFF_CTX,
                          EP_NA_TXFM_CONTEXT}) {
                NeighborArray *na = new NeighborArray();
                // The extra 128 samples leave room for blocks of the last superblocks that reach
                // past the picture edge.
                EXPECT_EQ(neighbor_array_ctor(na, p->aligned_width + 128, p->aligned_height + 128,
                                              k == EP_NA_PARTITION_CONTEXT ? 2 : 1, 4, 4, 3),
                          0);
                na_store[t][k] = na;
            }
            na_ptrs[t] = na_store[t].data();
        }
        pcs->ep_na = na_ptrs.data();
        pic.cm->child_pcs = pcs;
        if (o.superres_denom != 8) {
            // The upscaled width whose downscaled width is the coded one.
            AV1Common *c                  = pic.cm.get();
            c->superres_scale_denominator = o.superres_denom;
            // Rounds so that scaling back gives the coded width again: 352 with denominator 12
            // gives 4228 / 8 = 528, and (528 * 8 + 6) / 12 is 352. The check below catches a width
            // for which this fails.
            c->superres_upscaled_width    = (c->frame_width * o.superres_denom + 4) / 8;
            EXPECT_EQ((c->superres_upscaled_width * 8 + o.superres_denom / 2) / o.superres_denom, c->frame_width);
        }
        for (int pl = 0; pl < 3; ++pl) {
            RestorationInfo &rsi       = pcs->rst_info[pl];
            rsi.frame_restoration_type = o.lr_type[pl];
            // Only the two chroma planes can take the halved unit size.
            rsi.restoration_unit_size  = pl && o.lr_uv_half ? o.lr_unit_size / 2 : o.lr_unit_size;
            EXPECT_EQ(ryx_av1_alloc_restoration_struct(cm, &rsi, pl > 0), 0);
        }
    }

    /* Random decisions of every restoration unit under its plane's frame type; a quarter repeat the
     * previous unit, whose coefficients are then coded as no change. */
    void decide_restoration() {
        // Inclusive limits of the three outer filter taps; the first tap, for example, is -5 +
        // rnd(16), which ends at 10.
        static const int taps_min[3] = {-5, -23, -17}, taps_max[3] = {10, 8, 46};
        for (int pl = 0; pl < 3; ++pl) {
            RestorationInfo &rsi = pic.pcs->rst_info[pl];
            for (int u = 0; u < rsi.units_per_tile; ++u) {
                RestorationUnitInfo &ru = rsi.unit_info[u];
                memset(&ru, 0, sizeof(ru));
                if (u && rnd(4) == 0) {
                    ru = rsi.unit_info[u - 1];
                    if (rsi.frame_restoration_type != RESTORE_SWITCHABLE && ru.restoration_type &&
                        ru.restoration_type != rsi.frame_restoration_type)
                        ru.restoration_type = RESTORE_NONE;
                    continue;
                }
                const int ft = rsi.frame_restoration_type;
                // A switchable frame picks among the three types evenly. Otherwise two thirds of
                // the units take the frame's type and the rest are off.
                ru.restoration_type = ft == RESTORE_SWITCHABLE ? rnd(3) : rnd(3) ? ft : RESTORE_NONE;
                for (int dir = 0; dir < 2; ++dir) {
                    int16_t *v = dir ? ru.wiener_info.hfilter : ru.wiener_info.vfilter;
                    // Chroma starts at the second tap, so its outermost tap keeps the zero from
                    // the memset above.
                    for (int t = pl ? 1 : 0; t < 3; ++t) v[t] = (int16_t)(taps_min[t] + rnd(taps_max[t] - taps_min[t] + 1));
                    // Makes the seven taps add up to zero, with the outer ones mirrored: 3, -7 and
                    // 15 give a centre of -22.
                    v[3] = (int16_t)(-2 * (v[0] + v[1] + v[2]));
                    v[4] = v[2], v[5] = v[1], v[6] = v[0], v[7] = 0;
                }
                SelfGuidedCoeffs &sg = ru.sgrproj_info;
                sg.ep                = rnd(16);
                // Gives -96 to 31 for the first weight and -32 to 95 for the second.
                sg.xqd[0]            = -96 + rnd(128);
                sg.xqd[1]            = -32 + rnd(128);
                // A pass without radius takes what a decoder infers.
                if (!Sgr_Params[sg.ep][0])
                    sg.xqd[0] = 0;
                // Comes after the first weight is settled, since the second is derived from it.
                // That weight is at most 31 here, so 128 - 31 = 97 and anything larger is clamped
                // to 95.
                if (!Sgr_Params[sg.ep][2])
                    sg.xqd[1] = std::min(95, std::max(-32, 128 - sg.xqd[0]));
            }
        }
    }

    bool qindex_zero(int seg) const { return pic.pcs->lossless[seg]; }

    /* Random decisions for every superblock of the picture. */
    void decide() {
        const AV1Common *cm   = pic.cm.get();
        const uint32_t   sb   = table->sb_size;
        const uint32_t   W    = pic.ppcs->aligned_width, H = pic.ppcs->aligned_height;
        // Rounds up, so a partly covered superblock at the right or bottom counts: a width of 200
        // with 64-sample superblocks gives 4 columns.
        const uint32_t   cols = (W + sb - 1) / sb, rows = (H + sb - 1) / sb;
        sbs.assign(cols * rows, SuperBlock{});
        finals.assign(cols * rows, {});
        // Every entry starts as split (3), which is what squares wholly outside the picture keep,
        // because square() returns before choosing for them.
        partitions.assign(cols * rows, std::vector<uint32_t>(table->entry_count, 3));
        mbds.assign(cols * rows, MacroBlockD{});
        coeff_desc.assign(cols * rows, UdPictureBufferDesc{});
        for (int p = 0; p < 3; ++p) coeff_planes[p].assign(cols * rows, {});
        for (uint32_t r = 0; r < rows; ++r)
            for (uint32_t c = 0; c < cols; ++c) {
                const uint32_t i = r * cols + c;
                SuperBlock    &s = sbs[i];
                s.index          = i;
                s.org_x          = c * sb;
                s.org_y          = r * sb;
                const TilesInfo &ti = cm->tiles_info;
                // Moves on while the next tile starts at or before this superblock, comparing in
                // units of 4 samples, and so ends on the tile that contains it.
                int tr = 0, tc = 0;
                while (tr + 1 < ti.tile_rows && (int)(r * sb / 4) >= ti.tile_row_start_mi[tr + 1]) ++tr;
                while (tc + 1 < ti.tile_cols && (int)(c * sb / 4) >= ti.tile_col_start_mi[tc + 1]) ++tc;
                ryx_av1_tile_set_row_bounds(&s.tile_info.bounds, &ti, cm->mi_rows, tr);
                ryx_av1_tile_set_col_bounds(&s.tile_info.bounds, &ti, cm->mi_cols, tc);
                s.tile_info.tile_index = tr * ti.tile_cols + tc;
                s.qindex               = (uint8_t)pic.ppcs->frm_hdr.quantization_params.base_q_idx;
                if (o.delta_q) {
                    const int res = o.delta_q_res;
                    // The lower limit of 1 keeps a delta from reaching index 0: a base of 10 with
                    // resolution 4 and a step of -10 gives -30, which becomes 1.
                    const int q   = std::max(1, std::min(255, (int)s.qindex + (rnd(21) - 10) * res));
                    s.qindex      = (uint8_t)q;
                }
                square(i, 0, s.org_x, s.org_y);
                // The pointers are taken only after square() has finished, since its appends can
                // move the vectors' storage.
                s.partition_array = partitions[i].data();
                s.final_blk_arr   = finals[i].data();
                s.final_blk_cnt   = (uint16_t)finals[i].size();
                UdPictureBufferDesc &d = coeff_desc[i];
                // Sixteen spare zeros leave every buffer non-empty, even without any chroma area.
                // The resize can move the data, so it must come before the addresses are stored.
                for (int p = 0; p < 3; ++p) coeff_planes[p][i].resize(coeff_planes[p][i].size() + 16);
                d.plane_y  = (uint8_t *)coeff_planes[0][i].data();
                d.plane_cb = (uint8_t *)coeff_planes[1][i].data();
                d.plane_cr = (uint8_t *)coeff_planes[2][i].data();
            }
        // Runs after all blocks are decided, so the restoration options do not alter the block
        // decisions drawn for the same seed.
        decide_restoration();
        // Mark CDEF strengths at the 64x64 areas' top-left entries.
        for (uint32_t y = 0; y < (uint32_t)cm->mi_rows; y += 16)
            for (uint32_t x = 0; x < (uint32_t)cm->mi_cols; x += 16)
                if (MbModeInfo *m = grid[y * cm->mi_cols + x])
                    m->cdef_strength = (int8_t)rnd(1 << o.cdef_bits);
    }

    /* Writes tile t; returns its payload. Tiles may be written from several threads at once. */
    std::vector<uint8_t> write_tile(int t) {
        // Touches only this tile's coder and neighbour arrays; the decisions, which all tiles
        // share, stay as decide() left them for the writer to use.
        EntropyCoder *coder = pic.tiles[t]->ec;
        // The base quantizer index is passed because AV1 picks its default coefficient
        // probabilities by it. Together with the resets below, this lets the tile be decoded on
        // its own and be written again with the same start state.
        ryx_aom_reset_entropy_contexts(coder, pic.ppcs->frm_hdr.quantization_params.base_q_idx);
        ryx_aom_bitstream_unit_reset(coder->ec_output_bitstream_ptr);
        ec_writer_start(&coder->ec_writer, coder->ec_output_bitstream_ptr);
        // With adaptation disabled in the frame header the probabilities must stay at their start
        // values, or a reader would lose step.
        coder->ec_writer.allow_update_cdf = !pic.ppcs->frm_hdr.disable_cdf_update;
        for (int k : {EP_NA_PARTITION_CONTEXT, EP_NA_LUMA_COEFF_CTX, EP_NA_CB_COEFF_CTX, EP_NA_CR_COEFF_CTX,
                      EP_NA_TXFM_CONTEXT})
            neighbor_array_reset(na_store[t][k]);
        EntropyCodingContext ctx{};
        reset_restoration_reference(&ctx);
        ctx.prev_qindex = pic.ppcs->frm_hdr.quantization_params.base_q_idx;
        // Superblocks are stored row by row over the picture. Skipping those of other tiles leaves
        // this tile's own in raster order, which is the order AV1 codes them in.
        for (size_t i = 0; i < sbs.size(); ++i) {
            if (sbs[i].tile_info.tile_index != t)
                continue;
            ctx.sb_origin_x = sbs[i].org_x;
            ctx.sb_origin_y = sbs[i].org_y;
            EXPECT_EQ(ryx_aom_write_superblock(&ctx, &sbs[i], pic.pcs.get(), (uint16_t)t, coder, &coeff_desc[i]), 0);
        }
        // The coder must be finished before its buffer and length are read. The bytes are then
        // copied out, so the result does not depend on the coder's later use.
        EXPECT_EQ(finish_tile_range_encoder(coder), 0);
        pic.tiles[t]->entropy_coding_tile_done = 1;
        return std::vector<uint8_t>(coder->ec_writer.buffer, coder->ec_writer.buffer + coder->ec_writer.pos);
    }

    /* Writes every tile; returns the tile payloads. */
    std::vector<std::vector<uint8_t>> write_tiles() {
        const TilesInfo &ti = pic.cm->tiles_info;
        std::vector<std::vector<uint8_t>> out;
        for (int t = 0; t < ti.tile_cols * ti.tile_rows; ++t) out.push_back(write_tile(t));
        return out;
    }

    // Describes the frame to the reader as the writer sees it, so configure() must have run and
    // the headers must not change between this call and the writing.
    av1_tile::FrameParams reader_params() const {
        const PictureParentControlSet *p  = pic.ppcs.get();
        const FrameHeader             &fh = p->frm_hdr;
        av1_tile::FrameParams          f;
        f.mi_rows = pic.cm->mi_rows;
        f.mi_cols = pic.cm->mi_cols;
        f.sb128   = o.sb128;
        f.tx_mode = fh.tx_mode;
        f.enable_cdef = pic.scs->seq_header.enable_cdef;
        f.coded_lossless = fh.coded_lossless;
        f.allow_screen_content_tools = fh.allow_screen_content_tools;
        f.cdef_bits = fh.cdef_params.cdef_bits;
        f.delta_q_present = fh.delta_params.delta_q_present;
        // Turns the resolution 1, 2, 4 or 8 into its logarithm 0 to 3; any other value is passed
        // as 0.
        f.delta_q_res_log2 = fh.delta_params.delta_q_res == 8 ? 3 : fh.delta_params.delta_q_res == 4 ? 2 : fh.delta_params.delta_q_res == 2 ? 1 : 0;
        f.base_q_idx = fh.quantization_params.base_q_idx;
        const SegmentationParams &sp = p->segmentation_params;
        f.segmentation_enabled = sp.segmentation_enabled;
        f.seg_id_pre_skip = sp.seg_id_pre_skip;
        f.last_active_seg_id = sp.last_active_seg_id;
        for (int s = 0; s < 8; ++s) {
            // The same clamped sum as in configure(), so that writer and reader agree on which
            // segments are lossless.
            f.seg_qidx[s] = sp.segmentation_enabled && sp.feature_enabled[s][0]
                ? std::min(255, std::max(0, f.base_q_idx + sp.feature_data[s][0]))
                : f.base_q_idx;
            f.lossless[s] = f.seg_qidx[s] == 0;
        }
        f.reduced_tx_set = fh.reduced_tx_set;
        f.enable_filter_intra = pic.scs->seq_header.enable_filter_intra;
        f.disable_cdf_update = fh.disable_cdf_update;
        f.bit_depth = (int)pic.scs->encoder_bit_depth;
        f.allow_intrabc = fh.allow_intrabc;
        f.intra_frame   = !o.inter_picture;
        if (o.inter_picture) {
            f.skip_mode_present          = fh.skip_mode_flag;
            // The pair is fixed to match the references that inter_decisions() gives to its
            // skip_mode blocks.
            f.skip_mode_frame[0]         = LAST_FRAME;
            f.skip_mode_frame[1]         = BWDREF_FRAME;
            f.reference_select           = fh.reference_mode == 2;
            f.force_integer_mv           = fh.force_integer_mv;
            f.allow_high_precision_mv    = fh.allow_high_precision_mv;
            f.is_motion_mode_switchable  = fh.is_motion_mode_switchable;
            f.allow_warped_motion        = fh.allow_warped_motion;
            f.interpolation_filter       = fh.interpolation_filter;
            const auto &sh               = pic.scs->seq_header;
            f.enable_interintra_compound = sh.enable_interintra_compound;
            f.enable_masked_compound     = sh.enable_masked_compound;
            f.enable_jnt_comp            = sh.enable_jnt_comp;
            f.enable_dual_filter         = sh.enable_dual_filter;
            f.order_hint                 = (int)fh.order_hint;
            f.order_hint_bits            = sh.order_hint_bits;
            // The reader looks hints up by reference name 1 to 7, while the header stores them by
            // slot, so the lookup goes through ref_frame_idx.
            for (int r = 1; r <= 7; ++r) f.ref_order_hint[r] = fh.ref_order_hint[fh.ref_frame_idx[r - 1]];
        }
        // The frame header codes restoration types only under these conditions.
        const bool lr = pic.scs->seq_header.enable_restoration && !fh.all_lossless && !fh.allow_intrabc;
        for (int pl = 0; pl < 3; ++pl) {
            f.lr_type[pl]      = lr ? pic.pcs->rst_info[pl].frame_restoration_type : 0;
            f.lr_unit_size[pl] = pic.pcs->rst_info[pl].restoration_unit_size;
        }
        // This is the upscaled width, whereas mi_cols above still counts the coded one; the two
        // differ when superres is on.
        f.frame_width   = pic.cm->superres_upscaled_width;
        f.frame_height  = pic.cm->frame_height;
        f.subsampling_x = pic.cm->subsampling_x;
        f.subsampling_y = pic.cm->subsampling_y;
        f.superres_denom = pic.cm->superres_scale_denominator;
        return f;
    }

  private:
    // Translates a partition number into the shape stored in the geometry table. Entry 3, the
    // split, is only a filler: square() recurses for a split and never looks it up.
    static uint32_t geom_shape_of(uint32_t partition) {
        static const uint32_t map[10] = {GEOM_SHAPE_NONE,   GEOM_SHAPE_HORZ,   GEOM_SHAPE_VERT,   0,
                                         GEOM_SHAPE_HORZ_A, GEOM_SHAPE_HORZ_B, GEOM_SHAPE_VERT_A, GEOM_SHAPE_VERT_B,
                                         GEOM_SHAPE_HORZ_4, GEOM_SHAPE_VERT_4};
        return map[partition];
    }

    /* The square whose none entry is d at (x, y). */
    void square(uint32_t sbi, uint32_t d, uint32_t x, uint32_t y) {
        // Walks the partition tree in coding order: it chooses a partition, recurses for a split
        // and otherwise adds the blocks of that shape. A square starting outside the picture
        // returns without using a random draw.
        const BlockGeometry *g  = get_block_geometry(table, d);
        const uint32_t       W  = pic.ppcs->aligned_width, H = pic.ppcs->aligned_height;
        const uint32_t       s  = g->width;
        if (x >= W || y >= H)
            return;
        // Tells whether the lower and the right half start inside the picture. For a 64 square at
        // y = 64 and a height of 88, the lower half would start at 96, so rows is false.
        const bool rows = y + s / 2 < H, colsok = x + s / 2 < W;
        std::vector<uint32_t> allowed;
        // With min_block 16, a 32 square may split but a 16 square may not. This limit holds only
        // for squares whose halves start inside; at the edges a split stays possible.
        const bool can_split = s > 4 && s / 2 >= (uint32_t)o.min_block;
        if (o.all_lossless && s > 16) {
            allowed = {3}; // the final record holds sixteen 4x4 luma transforms
        } else if (rows && colsok) {
            if (o.only_size != BLOCK_INVALID) {
                // A square of the wanted size is left whole and any other is split. The two tests
                // that follow replace this choice when the wanted size is a rectangle with one
                // side equal to this square.
                allowed.push_back(Block_Width[o.only_size] == s && Block_Height[o.only_size] == s ? 0u : 3u);
                // For a wanted 64x32 a 64 square takes partition 1, for 64x16 it takes partition
                // 8, the four horizontal strips.
                if (Block_Width[o.only_size] == s && Block_Height[o.only_size] != s)
                    allowed = {Block_Height[o.only_size] < s ? (Block_Height[o.only_size] * 4 == s ? 8u : 1u) : 0u};
                if (Block_Height[o.only_size] == s && Block_Width[o.only_size] != s)
                    allowed = {Block_Width[o.only_size] * 4 == s ? 9u : 2u};
            } else {
                allowed.push_back(0);
                if (s >= 8) {
                    allowed.push_back(1);
                    allowed.push_back(2);
                }
                if (can_split)
                    allowed.push_back(3);
                if (s >= 16 && table->shape_count >= 9)
                    for (uint32_t k = 4; k <= 7; ++k) allowed.push_back(k);
                // AV1 has no four-strip partitions for 8 or 128 squares, which gives the two size
                // limits. The geometry table must also have been built with enough shapes.
                if (s >= 16 && s < 128 && table->shape_count >= 9) {
                    allowed.push_back(8);
                    allowed.push_back(9);
                }
            }
        } else if (rows) {
            // The right half is outside, so AV1 can signal only a vertical partition or a split
            // here. The next branch is the same for the lower half, and a split is implied when
            // both are outside.
            allowed = {2, 3};
        } else if (colsok) {
            allowed = {1, 3};
        } else {
            allowed = {3};
        }
        const uint32_t part = allowed[rnd((int)allowed.size())];
        partitions[sbi][d]  = part;
        if (part == 3) {
            // The children follow this square's own entries in the table, each taking up a whole
            // subtree of entries. They are visited top left, top right, bottom left, bottom right.
            const uint32_t child = d + g->square_part_count;
            const uint32_t step  = get_block_geometry(table, child)->square_subtree_size;
            for (uint32_t k = 0; k < 4; ++k)
                square(sbi, child + k * step, x + (k & 1) * s / 2, y + (k >> 1) * s / 2);
            return;
        }
        const uint32_t shape = geom_shape_of(part);
        // The entries of one square hold the blocks of all its shapes, and only those of the
        // chosen shape are added, in table order.
        for (uint32_t e = d; e < d + g->square_part_count; ++e) {
            const BlockGeometry *b = get_block_geometry(table, e);
            if (b->shape != shape)
                continue;
            // Table origins are relative to the superblock. A part that starts outside the
            // picture, such as the lower half at the bottom edge, is not coded and gets no record.
            const uint32_t bx = sbs[sbi].org_x + b->origin_x, by = sbs[sbi].org_y + b->origin_y;
            if ((int)(by / 4) >= pic.cm->mi_rows || (int)(bx / 4) >= pic.cm->mi_cols)
                continue; // left out by the partition
            add_block(sbi, e, bx, by);
        }
    }

    // Draws all choices of one block and files them. The order matters: the palette code reads the
    // neighbours from the grid, the coefficients depend on the transform depth and modes, and the
    // block enters the grid and the lists only when it is complete.
    void add_block(uint32_t sbi, uint32_t e, uint32_t x, uint32_t y) {
        const BlockGeometry *g     = get_block_geometry(table, e);
        const BlockSize      bsize = (BlockSize)g->block_size;
        auto                 m     = std::make_unique<MbModeInfo>();
        // Clears flags, vectors and palette sizes, so every choice not made below counts as off.
        memset(m.get(), 0, sizeof(MbModeInfo));
        BlockModeInfo &bm = m->block_mi;
        m->bsize          = bsize;
        bm.ref_frame[0]   = 0;
        // Reference 0 with -1 as the second marks an intra block; inter_decisions() overwrites
        // both when it picks an inter mode.
        bm.ref_frame[1]   = -1;
        bm.filter_intra_mode = FILTER_INTRA_MODE_NONE;
        const bool skip      = rnd(100) < o.skip_percent;
        if (skip)
            bm.flags |= MI_FLAG_SKIP;
        const SegmentationParams &sp = pic.ppcs->segmentation_params;
        m->segment_id = sp.segmentation_enabled ? (uint8_t)rnd(sp.last_active_seg_id + 1) : 0;
        // A skipped block takes the predicted segment unless ids precede skip: keep
        // its choices valid for any segment.
        const bool seg_may_change = sp.segmentation_enabled && !sp.seg_id_pre_skip && skip;
        // Lossless blocks code 4x4 transforms; the final record holds sixteen.
        if (pic.pcs->lossless[m->segment_id] && !skip && (g->width > 16 || g->height > 16) && !o.all_lossless)
            m->segment_id = (uint8_t)((m->segment_id + 1) % (sp.last_active_seg_id + 1));
        // Read only now, because the step above may have moved the block to the next segment.
        const bool lossless       = pic.pcs->lossless[m->segment_id];
        bm.pred_mode              = (uint32_t)(o.screen_content && rnd(2) ? 0 : rnd(13)); // palettes need DC
        const bool intrabc        = o.intrabc && rnd(3) == 0;
        Stack      st;
        if (o.inter_picture)
            inter_decisions(*m, *g, bsize, skip, st);
        // Must follow inter_decisions(), which sets the reference it tests.
        const bool inter_block = bm.ref_frame[0] > 0;
        if (intrabc) {
            bm.flags |= MI_FLAG_USE_INTRABC;
            bm.pred_mode = 0;
            // Whole-sample displacements and references.
            bm.mv[0].y = (int16_t)(-8 * (1 + rnd(300)));
            // Vectors count eighths of a sample. The block copies from 1 to 300 samples higher up
            // and up to 200 samples to either side.
            bm.mv[0].x = (int16_t)(8 * (rnd(401) - 200));
            ref_mvs[{(int)y / 4, (int)x / 4}] = {8 * (rnd(61) - 30), 8 * (rnd(61) - 30)};
        }
        // Modes 1 to 8 are the directional ones. They take an angle step of -3 to 3, which blocks
        // below 8x8 do not code.
        if (bsize >= BLOCK_8X8 && bm.pred_mode >= 1 && bm.pred_mode <= 8)
            bm.angle_delta[0] = (int8_t)(rnd(7) - 3);
        if (g->has_uv && !intrabc && !inter_block) {
            // Whether chroma from luma is allowed depends on the block being lossless. If the
            // segment can still change, the mode is offered only when both cases allow it;
            // otherwise the block's own case decides.
            const bool cfl_any    = cfl_allowed_for_block(bsize, 0) && cfl_allowed_for_block(bsize, 1);
            const bool cfl_ok     = seg_may_change ? cfl_any : cfl_allowed_for_block(bsize, lossless);
            bm.uv_mode            = (uint32_t)(o.chroma_palette && rnd(2) ? 0 : rnd(cfl_ok ? 14 : 13));
            if (bm.uv_mode == 13) {
                bm.cfl_alpha_signs = (uint8_t)rnd(8);
                bm.cfl_alpha_idx   = (uint8_t)rnd(256);
            } else if (bsize >= BLOCK_8X8 && bm.uv_mode >= 1 && bm.uv_mode <= 8) {
                bm.angle_delta[1] = (int8_t)(rnd(7) - 3);
            }
        }
        PaletteInfo *palette = nullptr;
        if (!intrabc && !inter_block && o.screen_content && bm.pred_mode == 0 && ryx_av1_allow_palette(1, bsize) && rnd(3)) {
            // Colours partly from the neighbours' palettes (the cache), partly new.
            std::vector<int> pool;
            // Looks at the blocks directly above and to the left; either is null at the picture
            // edge.
            for (const MbModeInfo *nb : {y >= 4 ? grid[(y / 4 - 1) * pic.cm->mi_cols + x / 4] : nullptr,
                                         x >= 4 ? grid[(y / 4) * pic.cm->mi_cols + x / 4 - 1] : nullptr})
                if (nb)
                    for (int i = 0; i < nb->palette_size[0]; ++i) pool.push_back(nb->palette_colors[i]);
            const int        n = 2 + rnd(7);
            const int        maxv = (1 << pic.scs->encoder_bit_depth) - 1;
            std::vector<int> cols;
            // Repeats until n different colours are found. This ends because there are at least
            // 256 sample values for at most 8 colours, and half or more of the draws are not taken
            // from the pool.
            while ((int)cols.size() < n) {
                // When there is a pool, half of the draws come from it. Of the new colours a
                // quarter are the extremes 0 or maximum, the others any value.
                const int v = !pool.empty() && rnd(2) ? pool[rnd((int)pool.size())] : rnd(4) ? rnd(maxv + 1) : (rnd(2) ? 0 : maxv);
                if (std::find(cols.begin(), cols.end(), v) == cols.end())
                    cols.push_back(v);
            }
            // Luma palettes are coded in ascending order, so the list must be sorted before it is
            // stored.
            std::sort(cols.begin(), cols.end());
            palettes.push_back(std::make_unique<PaletteInfo>());
            palette = palettes.back().get();
            // Palettes go up to 64x64 blocks, so this size fits every map. The vector owns the map
            // and the palette only points to it.
            maps.push_back(std::make_unique<uint8_t[]>(64 * 64));
            palette->color_idx_map = maps.back().get();
            for (int i = 0; i < n; ++i) palette->colors[i] = m->palette_colors[i] = (uint16_t)cols[i];
            m->palette_size[0] = (uint8_t)n;
            const int bw = g->width;
            for (int i = 0; i < g->width * g->height; ++i) {
                // A new index is drawn at each row start and for a quarter of the other samples;
                // the rest repeat their left neighbour, which gives runs. The first sample is
                // always new, so index -1 is never read.
                const bool fresh = i % bw == 0 || rnd(4) == 0;
                palette->color_idx_map[i] = (uint8_t)(fresh ? rnd(n) : palette->color_idx_map[i - 1]);
            }
        }
        // Runs after the luma palette so that both can share one record; without a luma palette
        // the call creates the record itself.
        if (g->has_uv && !intrabc && !inter_block && o.screen_content && o.chroma_palette && bm.uv_mode == 0 &&
            ryx_av1_allow_palette(1, bsize) && rnd(3))
            palette = chroma_palette(*m, palette, x, y, bsize);
        // Filter intra is only coded for DC blocks without a luma palette and with both sides up
        // to 32.
        if (!m->palette_size[0] && !intrabc && !inter_block && pic.scs->seq_header.enable_filter_intra && bm.pred_mode == 0 && Block_Width[bsize] <= 32 &&
            Block_Height[bsize] <= 32 && rnd(2))
            bm.filter_intra_mode = (uint8_t)rnd(5);
        // Transform depth where the geometry's size follows AV1's split chain.
        if (o.tx_select && !lossless) {
            const int max_depth = std::min<int>(Max_Tx_Depth[bsize], 2);
            TxSize    t         = (TxSize)Max_Tx_Size_Rect[bsize];
            int       ok        = 0;
            for (int dd = 1; dd <= max_depth; ++dd) {
                t = (TxSize)Split_Tx_Size[t];
                // Stops at the first depth where the geometry table and AV1's split chain
                // disagree, so only depths at which both name the same transform size can be
                // drawn.
                if (g->tx_size[dd] != t)
                    break;
                ok = dd;
            }
            // A skipped inter block codes no transform size: its largest one.
            const bool skipped = skip || (bm.flags & MI_FLAG_SKIP_MODE);
            // For a skipped inter or block-copy record the depth is 0 and no draw is used;
            // otherwise it is 0 to ok.
            bm.tx_depth        = (uint8_t)((intrabc || inter_block) && skipped ? 0 : rnd(ok + 1));
        }
        FinalBlockInfo fb;
        memset(&fb, 0, sizeof(fb));
        fb.mbd       = &mbds[sbi];
        fb.mds_index = (uint16_t)e;
        fb.qindex    = sbs[sbi].qindex;
        if (inter_block) {
            // Packs three contexts: bits 0 to 2 for new, bit 3 for zero, and the reference context
            // from bit 4. Values 5, 1 and 2 give 5 + 8 + 32 = 45.
            fb.inter_mode_ctx  = (int16_t)(st.in.new_mv_ctx | st.in.zero_mv_ctx << 3 | st.in.ref_mv_ctx << 4);
            // A position without a decision is -1 in the stack inputs and 255 in the unsigned
            // record.
            for (int k = 0; k < 4; ++k) fb.drl_ctx[k] = (uint8_t)(st.in.drl_ctx[k] < 0 ? 255 : st.in.drl_ctx[k]);
            fb.drl_index = (uint8_t)st.drl_index;
            for (int i = 0; i < 2; ++i) {
                fb.pred_mv[i].y = (int16_t)st.in.pred_mv[i][0];
                fb.pred_mv[i].x = (int16_t)st.in.pred_mv[i][1];
            }
            fb.overlappable_count = st.in.overlappable ? 1 : 0;
            // Keeps the same inputs the writer gets through the final record, so the reader can be
            // given them for this block position.
            stacks[{(int)y / 4, (int)x / 4}] = st.in;
        }
        if (intrabc) {
            const auto &rv = ref_mvs[{(int)y / 4, (int)x / 4}];
            fb.pred_mv[0].y = (int16_t)rv.first;
            fb.pred_mv[0].x = (int16_t)rv.second;
        }
        fb.palette   = palette;
        fb.palette_size[0] = m->palette_size[0];
        fb.palette_size[1] = m->palette_size[1];
        // Fills in the end positions and transform types of the record, so it must run before the
        // record is copied into the list below.
        coefficients(sbi, fb, *g, *m, x, y, skip || (bm.flags & MI_FLAG_SKIP_MODE), lossless);
        // Units past the right or bottom edge are left out, since the grid covers only the
        // picture. The stored pointer stays valid after the move below, because only the ownership
        // moves and not the record.
        for (int r = 0; r < g->height / 4 && (int)(y / 4) + r < pic.cm->mi_rows; ++r)
            for (int c = 0; c < g->width / 4 && (int)(x / 4) + c < pic.cm->mi_cols; ++c)
                grid[(y / 4 + r) * pic.cm->mi_cols + x / 4 + c] = m.get();
        order.push_back(m.get());
        finals[sbi].push_back(fb);
        mis.push_back(std::move(m));
    }

    /* A chroma palette: U colours partly from the neighbours' U palettes, V colours in any order (near
     * each other, so that deltas pay, or far apart), and a chroma map of runs. */
    PaletteInfo *chroma_palette(MbModeInfo &m, PaletteInfo *palette, uint32_t x, uint32_t y, BlockSize bsize) {
        // With a luma palette present its record is extended. A new record is zeroed, which leaves
        // its luma part empty.
        if (!palette) {
            palettes.push_back(std::make_unique<PaletteInfo>());
            palette = palettes.back().get();
            memset(palette, 0, sizeof(*palette));
        }
        std::vector<int> pool;
        for (const MbModeInfo *nb : {y >= 4 ? grid[(y / 4 - 1) * pic.cm->mi_cols + x / 4] : nullptr,
                                     x >= 4 ? grid[(y / 4) * pic.cm->mi_cols + x / 4 - 1] : nullptr})
            if (nb)
                for (int i = 0; i < nb->palette_size[1]; ++i) pool.push_back(nb->palette_colors_uv[i]);
        const int        n = 2 + rnd(7), maxv = (1 << pic.scs->encoder_bit_depth) - 1;
        std::vector<int> u;
        while ((int)u.size() < n) {
            const int v = !pool.empty() && rnd(2) ? pool[rnd((int)pool.size())] : rnd(maxv + 1);
            if (std::find(u.begin(), u.end(), v) == u.end())
                u.push_back(v);
        }
        std::sort(u.begin(), u.end());
        // Two thirds of the palettes have steps of at most 1 to 12 between neighbouring V colours;
        // the others can jump across the whole range.
        const int spread = rnd(3) ? 1 + rnd(12) : maxv + 1;
        int       v      = rnd(maxv + 1);
        for (int i = 0; i < n; ++i) {
            // The colour array holds the Y, U and V colours one after the other, each in
            // PALETTE_MAX_SIZE places. Only the U colours are copied to the mode record, where
            // later blocks look for them.
            palette->colors[PALETTE_MAX_SIZE + i] = m.palette_colors_uv[i] = (uint16_t)u[i];
            palette->colors[2 * PALETTE_MAX_SIZE + i] = (uint16_t)v;
            // Adding the range twice keeps the sum from going negative before the remainder: at 8
            // bits, v = 0 with a step of -256 gives 256, which wraps to 0.
            v = (v + rnd(2 * spread + 1) - spread + 2 * (maxv + 1)) % (maxv + 1); // wraps around
        }
        m.palette_size[1] = (uint8_t)n;
        // Chroma has half the luma size in each direction, but never less than 4 samples.
        const int bw = std::max(4, Block_Width[bsize] >> 1), bh = std::max(4, Block_Height[bsize] >> 1);
        maps.push_back(std::make_unique<uint8_t[]>((size_t)bw * bh));
        palette->color_idx_map_uv = maps.back().get();
        for (int i = 0; i < bw * bh; ++i) {
            const bool fresh = i % bw == 0 || rnd(3) == 0;
            palette->color_idx_map_uv[i] = (uint8_t)(fresh ? rnd(n) : palette->color_idx_map_uv[i - 1]);
        }
        return palette;
    }

    // Carries the motion-vector stack inputs and the chosen index from inter_decisions() to the
    // final record.
    struct Stack {
        av1_tile::TileReader::StackInputs in;
        int                               drl_index = 0;
    };

    // Gives an even value from -256 to 256. With high precision a random 1 may be added, so odd
    // values occur only then.
    int even_mv() { return 2 * (rnd(257) - 128) * (o.high_precision ? 1 : 1) + (o.high_precision ? rnd(2) : 0); }

    /* Random inter decisions of a block of an inter picture (a third stay intra). */
    void inter_decisions(MbModeInfo &m, const BlockGeometry &g, BlockSize bsize, bool skip, Stack &st) {
        BlockModeInfo &bm      = m.block_mi;
        const bool     big     = Block_Width[bsize] >= 8 && Block_Height[bsize] >= 8;
        // Of six outcomes two stay intra and one asks for skip_mode. A block too small for
        // skip_mode falls through to the ordinary inter choices.
        const int      kind    = rnd(6);
        if (kind < 2)
            return; // intra
        if (kind == 2 && big) {
            bm.flags |= MI_FLAG_SKIP_MODE | MI_FLAG_COMPOUND_IDX; // compound_idx 1 when not coded
            bm.pred_mode    = NEAREST_NEARESTMV;
            bm.ref_frame[0] = LAST_FRAME;
            bm.ref_frame[1] = BWDREF_FRAME;
            // Each vector is set equal to its prediction, because a skip_mode block codes no
            // motion of its own.
            st.in.pred_mv[0][0] = bm.mv[0].y = (int16_t)even_mv();
            st.in.pred_mv[0][1] = bm.mv[0].x = (int16_t)even_mv();
            st.in.pred_mv[1][0] = bm.mv[1].y = (int16_t)even_mv();
            st.in.pred_mv[1][1] = bm.mv[1].x = (int16_t)even_mv();
            return;
        }
        (void)skip;
        const bool compound = big && rnd(2);
        if (compound) {
            int r0, r1;
            // Draws again until the pair is one that the syntax can express.
            do {
                r0 = 1 + rnd(7), r1 = 1 + rnd(7);
            } while (!is_codable_ref_pair(r0, r1));
            bm.ref_frame[0] = (int8_t)r0, bm.ref_frame[1] = (int8_t)r1;
            bm.pred_mode    = (uint32_t)(NEAREST_NEARESTMV + rnd(8));
        } else {
            bm.ref_frame[0] = (int8_t)(1 + rnd(7)), bm.ref_frame[1] = -1;
            bm.pred_mode    = (uint32_t)(NEARESTMV + rnd(4));
        }
        st.in.new_mv_ctx  = rnd(6);
        st.in.zero_mv_ctx = rnd(2);
        st.in.ref_mv_ctx  = rnd(6);
        const int found   = rnd(3); // DRL positions with a decision: none, the first, both
        // With one decision found, positions 0 and 2 get a context and 1 and 3 get -1; with two,
        // all four get one. This way the pattern holds whether reading starts at position 0 or 1.
        for (int k = 0; k < 4; ++k) st.in.drl_ctx[k] = (k % 2) < found ? rnd(3) : -1;
        const uint32_t mode = bm.pred_mode;
        const bool     near = mode == NEARMV || mode == NEAR_NEARMV || mode == NEAR_NEWMV || mode == NEW_NEARMV;
        // Only these modes code an index, and it cannot exceed the number of decisions found.
        // Other modes keep 0.
        if (near || mode == NEWMV || mode == NEW_NEWMV)
            st.drl_index = rnd(found + 1);
        for (int i = 0; i < 2; ++i) {
            st.in.pred_mv[i][0] = even_mv();
            st.in.pred_mv[i][1] = even_mv();
        }
        // NEW components differ from their references; the others equal them.
        const bool new0 = mode == NEWMV || mode == NEW_NEWMV || mode == NEW_NEARESTMV || mode == NEW_NEARMV;
        // A compound mode can code a new vector for just one of its references, so each side has
        // its own flag.
        const bool new1 = mode == NEW_NEWMV || mode == NEAREST_NEWMV || mode == NEAR_NEWMV;
        for (int i = 0; i < 1 + compound; ++i) {
            const bool coded = i ? new1 : new0;
            // A quarter of the coded components have no difference. One in eight of the other
            // horizontal ones is made 40 times larger to reach big vectors, at most 257 * 40 =
            // 10280, which still fits 16 bits.
            const int  dy = coded ? (rnd(4) ? even_mv() : 0) : 0, dx = coded ? (rnd(4) ? even_mv() * (rnd(8) ? 1 : 40) : 0) : 0;
            // Without high precision the lowest bit is cleared, which rounds down: 7 becomes 6 and
            // -3 becomes -4.
            auto       fit = [&](int v) { return o.high_precision ? v : v & ~1; };
            bm.mv[i].y = (int16_t)fit(st.in.pred_mv[i][0] + fit(dy));
            bm.mv[i].x = (int16_t)fit(st.in.pred_mv[i][1] + fit(dx));
            st.in.pred_mv[i][0] = fit(st.in.pred_mv[i][0]);
            st.in.pred_mv[i][1] = fit(st.in.pred_mv[i][1]);
            // Built from the already rounded prediction, so the difference to be coded is exactly
            // the rounded step, and zero for a component that is not new.
            bm.mv[i].y = (int16_t)(st.in.pred_mv[i][0] + (coded ? fit(dy) : 0));
            bm.mv[i].x = (int16_t)(st.in.pred_mv[i][1] + (coded ? fit(dx) : 0));
        }
        // Decided before the motion mode, because blending with intra limits which motion modes
        // are allowed.
        if (!compound && is_interintra_allowed(bsize, mode, bm.ref_frame[0], bm.ref_frame[1]) && rnd(3) == 0) {
            bm.flags |= MI_FLAG_INTERINTRA;
            bm.interintra_mode = (uint32_t)rnd(4);
            if (rnd(2)) {
                bm.flags |= MI_FLAG_WEDGE_INTERINTRA;
                bm.interintra_wedge_index = (int8_t)rnd(16);
            }
        }
        st.in.overlappable = rnd(3) != 0;
        st.in.num_samples  = rnd(3);
        bm.num_proj_ref    = (uint8_t)st.in.num_samples;
        // For an inter-intra block the motion mode check gets reference 0 as the second reference
        // in place of -1.
        const int8_t r1    = (bm.flags & MI_FLAG_INTERINTRA) ? 0 : bm.ref_frame[1];
        const int allowed  = ryx_aom_motion_mode_allowed(pic.pcs.get(), bm.num_proj_ref, st.in.overlappable, bsize,
                                                         bm.ref_frame[0], r1, mode);
        // The library's answer is the highest mode allowed, so every value from 0 up to it can be
        // drawn.
        bm.motion_mode     = (uint32_t)rnd(allowed + 1);
        if (compound) {
            if (rnd(2)) {
                bm.flags |= MI_FLAG_COMP_GROUP_IDX | MI_FLAG_COMPOUND_IDX; // compound_idx 1 when not coded
                // Type 2 is drawn only for block sizes that have wedge shapes; all other sizes use
                // 3.
                bm.compound_type = Wedge_Bits[bsize] && rnd(2) ? 2 : 3;
                bm.wedge_index   = (uint8_t)rnd(16);
                bm.wedge_sign    = (uint8_t)rnd(2);
                bm.mask_type     = (uint8_t)rnd(2);
            } else if (rnd(2)) {
                bm.flags |= MI_FLAG_COMPOUND_IDX;
            }
        }
        // Blocks that use the global motion and blocks with motion mode 2 code no filter, so their
        // filters stay at the zero set by the memset in add_block().
        const bool global_block = (mode == GLOBALMV || mode == GLOBAL_GLOBALMV) && big; // identity models
        if (bm.motion_mode != 2 && !global_block) {
            // Without dual filters the second value copies the first and uses no draw. The first
            // goes in the low 16 bits, the second in the high ones.
            const uint32_t f0 = (uint32_t)rnd(3), f1 = o.dual_filter ? (uint32_t)rnd(3) : f0;
            bm.interp_filters = f0 | f1 << 16;
        }
        (void)g;
    }

    // Out of 100 draws, 3 give a level of 15 to 3014, 37 give 1 or 2, and 60 give 1 to max_level.
    // The result is never 0; callers leave a coefficient out by not calling this.
    int random_level() {
        const int k = rnd(100);
        if (k < 3 && o.golomb)
            return 15 + rnd(3000); // Golomb remainders
        if (k < 40)
            return 1 + rnd(2);
        return 1 + rnd(o.max_level);
    }

    // Draws only types that the intra set for this size contains, since no other could be coded:
    // one type from 32 samples up, five for the reduced or 16x16 set, seven for smaller sizes.
    int intra_tx_type(TxSize tx, const BlockModeInfo &bm, int qindex) {
        const int sqr = Tx_Size_Sqr[tx], up = Tx_Size_Sqr_Up[tx];
        if (up >= TX_32X32 || qindex == 0)
            return DCT_DCT;
        (void)bm;
        if (o.reduced_tx_set || sqr == TX_16X16)
            return Tx_Type_Intra_Inv_Set2[rnd(5)];
        return Tx_Type_Intra_Inv_Set1[rnd(7)];
    }

    // Inter blocks have larger sets than intra ones: 16 types for small transforms, 12 when the
    // square size is 16x16, 2 at 32, and DCT only above that.
    int inter_tx_type(TxSize tx, int qindex) {
        const int sqr = Tx_Size_Sqr[tx], up = Tx_Size_Sqr_Up[tx];
        if (up > TX_32X32 || qindex == 0)
            return DCT_DCT;
        if (o.reduced_tx_set || up == TX_32X32)
            return Tx_Type_Inter_Inv_Set3[rnd(2)];
        if (sqr == TX_16X16)
            return Tx_Type_Inter_Inv_Set2[rnd(12)];
        return Tx_Type_Inter_Inv_Set1[rnd(16)];
    }

    /* AV1's chroma type of an inter block: the luma type at the chroma origin when its set has it. */
    int inter_chroma_tx_type(TxSize tx, int luma_type) {
        const int sqr = Tx_Size_Sqr[tx], up = Tx_Size_Sqr_Up[tx];
        if (up > TX_32X32)
            return DCT_DCT;
        // The set number must follow the same size rules as inter_tx_type(). A luma type missing
        // from the chroma set falls back to DCT_DCT.
        const int set = o.reduced_tx_set || up == TX_32X32 ? 3 : sqr == TX_16X16 ? 2 : 1;
        return Tx_Type_In_Set_Inter[set][luma_type] ? luma_type : DCT_DCT;
    }

    // The chroma type is not coded but follows from the chroma mode, so nothing is random here.
    int chroma_tx_type(TxSize tx, const BlockModeInfo &bm, bool lossless) {
        const int up = Tx_Size_Sqr_Up[tx];
        if (lossless || up >= TX_32X32)
            return DCT_DCT;
        const int set = o.reduced_tx_set || Tx_Size_Sqr[tx] == TX_16X16 ? 2 : 1;
        const int t   = Mode_To_Txfm[bm.uv_mode];
        return Tx_Type_In_Set_Intra[set][t] ? t : DCT_DCT;
    }

    /* Fills one transform block at the plane's running offset; records it when a decoder reads it. */
    void txb(uint32_t sbi, int plane, uint32_t px, uint32_t py, TxSize tx, int tx_type, uint16_t *eob_out) {
        // A 64-sample side codes only its first 32 coefficients: a 64x64 transform has a 32x32
        // coded area, stored packed at the start of its place.
        const TxSize     adj = (TxSize)Adjusted_Tx_Size[tx];
        const int        cw = Tx_Width[adj], ch = Tx_Height[adj];
        std::vector<int32_t> &buf = coeff_planes[plane][sbi];
        const size_t     off = buf.size();
        // Reserves the full transform size, even where only part of it is coded, and zeroes it.
        buf.resize(off + (size_t)Tx_Width[tx] * Tx_Height[tx], 0);
        // Chroma limits are half the luma ones in both directions, as in 4:2:0.
        const uint32_t pw = plane ? pic.cm->mi_cols * 2 : pic.cm->mi_cols * 4;
        const uint32_t ph = plane ? pic.cm->mi_rows * 2 : pic.cm->mi_rows * 4;
        const bool     visible = px < pw && py < ph;
        const int      n       = cw * ch;
        // A quarter of the blocks are empty. Of the others a third may end anywhere in the coded
        // area, and the rest end within the first 24 positions.
        int            eob     = rnd(4) == 0 ? 0 : 1 + rnd(rnd(3) == 0 ? n : std::min(n, 24));
        const ScanOrder *so = get_scan_order(tx, (TxfmType)tx_type);
        for (int j = 0; j < eob; ++j) {
            const bool last = j == eob - 1;
            // The last position always gets a nonzero level, since otherwise the end position
            // would be wrong. A third of the earlier ones are zero.
            int        l    = last || rnd(3) ? random_level() : 0;
            buf[off + so->scan[j]] = rnd(2) ? -l : l;
        }
        *eob_out = (uint16_t)eob;
        // A transform that starts outside the picture still takes up its area in the buffer, but a
        // reader never meets it, so nothing is expected for it.
        if (visible) {
            Coded c;
            c.coeff.assign(buf.begin() + off, buf.begin() + off + n);
            c.eob     = eob;
            c.tx_type = eob ? tx_type : DCT_DCT;
            expected[std::make_tuple(plane, (int)px, (int)py)] = c;
        }
    }

    void coefficients(uint32_t sbi, FinalBlockInfo &fb, const BlockGeometry &g, const MbModeInfo &m, uint32_t x,
                      uint32_t y, bool skip, bool lossless) {
        const BlockModeInfo &bm = m.block_mi;
        // Recomputes the block's effective quantizer index, because index 0 restricts the
        // transform type to DCT_DCT.
        const int q = pic.ppcs->segmentation_params.segmentation_enabled
            ? std::min(255, std::max(0, pic.ppcs->frm_hdr.quantization_params.base_q_idx +
                                           pic.ppcs->segmentation_params.feature_data[m.segment_id][0]))
            : pic.ppcs->frm_hdr.quantization_params.base_q_idx;
        if (skip) {
            // Skipped blocks hold an area too.
            coeff_planes[0][sbi].resize(coeff_planes[0][sbi].size() + (size_t)g.width * g.height, 0);
            if (g.has_uv) {
                // Both chroma areas are kept too, so the offsets of the blocks that follow stay
                // correct.
                const size_t a = (size_t)Block_Width[g.block_size_uv] * Block_Height[g.block_size_uv];
                coeff_planes[1][sbi].resize(coeff_planes[1][sbi].size() + a, 0);
                coeff_planes[2][sbi].resize(coeff_planes[2][sbi].size() + a, 0);
            }
            return;
        }
        if (lossless) {
            const uint32_t n = (g.width / 4u) * (g.height / 4u);
            for (uint32_t i = 0; i < n; ++i) {
                uint16_t e;
                txb(sbi, 0, x + (i % (g.width / 4u)) * 4, y + (i / (g.width / 4u)) * 4, TX_4X4, DCT_DCT, &e);
                fb.eob_y[i < 16 ? i : 15] = i < 16 ? e : 0;
            }
            if (g.has_uv) {
                const uint32_t cw = Block_Width[g.block_size_uv] / 4, chh = Block_Height[g.block_size_uv] / 4;
                // Chroma starts on a multiple of 4 samples: a luma x of 12 gives 6, which is moved
                // back to 4 for a chroma block shared by several small luma blocks.
                const uint32_t bx = (x >> 1) & ~3u, by = (y >> 1) & ~3u;
                for (int p = 1; p <= 2; ++p)
                    for (uint32_t k = 0; k < cw * chh; ++k) {
                        uint16_t e;
                        txb(sbi, p, bx + 4 * (k % cw), by + 4 * (k / cw), TX_4X4, DCT_DCT, &e);
                        (p == 1 ? fb.eob_cb : fb.eob_cr)[k] = e;
                    }
            }
            return;
        }
        const uint32_t d   = bm.tx_depth;
        const TxSize   tx  = (TxSize)g.tx_size[d];
        const TxSize   tuv = (TxSize)g.tx_size_uv[d];
        // The superblock's origin, to which the transform origins in the geometry table are
        // relative.
        const uint32_t ox  = x - g.origin_x, oy = y - g.origin_y;
        const bool     inter = (bm.flags & MI_FLAG_USE_INTRABC) != 0 || bm.ref_frame[0] > 0;
        // The table lists transform positions separately for intra and inter blocks, and block
        // copy uses the inter ones.
        const uint32_t order = inter ? 1 : 0;
        int            uvt   = g.has_uv ? chroma_tx_type(tuv, bm, lossless) : DCT_DCT;
        fb.tx_type_uv        = (uint8_t)uvt;
        // Writes the two chroma transforms of one position. For inter blocks it reads the luma
        // type and end position found just before, so the luma transform must be filled first.
        auto chroma          = [&](uint32_t i, uint32_t lx, uint32_t ly) {
            if (inter) {
                // The luma transform at the chroma origin: the block's first, or the quarter's.
                const uint32_t k = d == 0 ? i : 0;
                // An empty luma transform carries no type, so chroma then uses DCT_DCT.
                uvt              = inter_chroma_tx_type(tuv, fb.eob_y[k] ? (int)fb.tx_type[k] : (int)DCT_DCT);
                fb.tx_type_uv    = (uint8_t)uvt;
            }
            txb(sbi, 1, (lx >> 1) & ~3u, (ly >> 1) & ~3u, tuv, uvt, &fb.eob_cb[i]);
            txb(sbi, 2, (lx >> 1) & ~3u, (ly >> 1) & ~3u, tuv, uvt, &fb.eob_cr[i]);
        };
        for (uint32_t i = 0; i < g.tx_count[d]; ++i) {
            const uint32_t tx_x = ox + g.tx_origin_x[order][d][i], tx_y = oy + g.tx_origin_y[order][d][i];
            const int      t    = inter ? inter_tx_type(tx, q) : intra_tx_type(tx, bm, q);
            fb.tx_type[i]       = (uint8_t)t;
            txb(sbi, 0, tx_x, tx_y, tx, t, &fb.eob_y[i]);
            // At depth 0 the chroma transforms follow each luma transform, which matters for
            // blocks with several 64-sample units. With split luma they come once, after all the
            // luma transforms.
            if (d == 0 && g.has_uv)
                chroma(i, tx_x, tx_y);
        }
        if (d > 0 && g.has_uv)
            chroma(0, x, y);
    }
};

} // namespace tile_test

#endif
