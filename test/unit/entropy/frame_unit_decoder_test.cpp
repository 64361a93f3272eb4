/* Frame units that real decoders accept: the library's sequence header,
 * frame headers and tiles whose few symbols (one skipped DC_PRED block per
 * 64x64 superblock) the library's writer codes, decoded by libaom through
 * its public API and controls and by dav1d through its public API. */
#include <string.h>

#include <memory>
#include <vector>

#include <aom/aom_decoder.h>
#include <aom/aomdx.h>
#include <dav1d/dav1d.h>

#include "entropy/cdf_defaults.h"
#include "entropy/entropy_coding.h"
#include "support/frame_unit_fixture.h"
#include "gtest/gtest.h"

namespace {

using frame_unit::Picture;

/* The symbols of one tile: every 64x64 superblock is one skipped block
 * predicted with DC_PRED in luma and chroma, partition NONE. Contexts follow
 * the AV1 selection with neighbours inside the tile only. */
void code_tile(EntropyCoder *coder, const TileBounds &tile, bool intra_frame) {
    AomWriter    *w  = &coder->ec_writer;
    FrameContext *fc = coder->fc;
    // Positions count in units of 4 luma samples, so a step of 16 is one 64x64 superblock. A
    // single tile of 128x128 (32 x 32 units) gives four superblocks in raster order, the order in
    // which a decoder reads them.
    for (int r = tile.mi_row_start; r < tile.mi_row_end; r += 16)
        for (int c = tile.mi_col_start; c < tile.mi_col_end; c += 16) {
            // Both flags are 0 or 1 and are measured from the tile's start, not the picture's,
            // because a block in another tile does not count as an available neighbour.
            const int above = r > tile.mi_row_start, left = c > tile.mi_col_start;
            // Neighbours are 64x64 blocks as well: the partition context is 0.
            ec_write_symbol_adapt(w, 0, fc->partition_cdf[4 * 3 + 0], 10); // PARTITION_NONE
            // The context is the number of skipped neighbours: 0, 1, 1, 2 over the four
            // superblocks of a one-tile 128x128 picture. Since the block is skipped, no CDEF index
            // follows, even when the header sets cdef_bits to 1.
            ec_write_symbol_adapt(w, 1, fc->skip_cdfs[above + left], 2); // skipped neighbours count
            if (intra_frame) {
                // A neighbour outside the tile counts as DC_PRED too, so context [0][0] also holds
                // along the tile's edges.
                ec_write_symbol_adapt(w, 0, fc->kf_y_cdf[0][0], 13); // DC_PRED next to DC_PRED
            } else {
                // For the four superblocks of one tile this gives 0, 2, 2, 3. A wrong context
                // would make the decoder read the symbol with another probability table and lose
                // step with the writer.
                const int ctx = above && left ? 3 : above || left ? 2 : 0; // intra neighbours
                // Symbol 0 marks an intra block. Inter frames must say so for each block, and the
                // luma mode then comes from y_mode_cdf instead of the neighbour-driven kf_y_cdf.
                ec_write_symbol_adapt(w, 0, fc->intra_inter_cdf[ctx], 2);
                ec_write_symbol_adapt(w, 0, fc->y_mode_cdf[3], 13); // size group of 64x64
            }
            // The first index picks the table without CfL, which has 13 symbols instead of 14; the
            // second is the luma mode, DC_PRED.
            ec_write_symbol_adapt(w, 0, fc->uv_mode_cdf[0][0], 13); // no CfL above 32x32
        }
}

/* Codes every tile of the picture, starting from `start` (defaults when null). */
void code_picture(Picture &pic, const FrameContext *start, bool intra_frame) {
    const TilesInfo &ti = pic.cm->tiles_info;
    // Tiles are numbered in raster order: with 2 x 2 tiles, t = 3 is row 3 / 2 = 1 and column 3 %
    // 2 = 1.
    for (int t = 0; t < ti.tile_cols * ti.tile_rows; ++t) {
        EntropyCoder *coder = pic.tiles[t]->ec;
        // Every tile starts from the same context, never from what the previous tile adapted,
        // because a decoder treats tiles independently. The choice must agree with the header: a
        // frame with a primary reference needs that reference's stored context here. The defaults
        // are set from base_q_idx, so the frame header has to be filled in before this call.
        if (start)
            *coder->fc = *start;
        else
            ryx_aom_reset_entropy_contexts(coder, pic.ppcs->frm_hdr.quantization_params.base_q_idx);
        ryx_aom_bitstream_unit_reset(coder->ec_output_bitstream_ptr);
        ec_writer_start(&coder->ec_writer, coder->ec_output_bitstream_ptr);
        // The writer must adapt its tables exactly when the header tells the decoder to. Otherwise
        // the two sets of probabilities drift apart after the first symbol.
        coder->ec_writer.allow_update_cdf = !pic.ppcs->frm_hdr.disable_cdf_update;
        TileBounds tile;
        ryx_av1_tile_set_row_bounds(&tile, &ti, pic.cm->mi_rows, t / ti.tile_cols);
        ryx_av1_tile_set_col_bounds(&tile, &ti, pic.cm->mi_cols, t % ti.tile_cols);
        code_tile(coder, tile, intra_frame);
        // Finishing flushes the range coder, so it has to follow the tile's last symbol. On
        // failure the ASSERT leaves this function at once, with the remaining tiles uncoded.
        ASSERT_EQ(finish_tile_range_encoder(coder), 0);
        pic.tiles[t]->entropy_coding_tile_done = 1;
    }
}

/* The context a reference keeps: the last tile's, counters cleared. */
FrameContext stored_context(const Picture &pic) {
    // Call this after code_picture, when the tables have adapted. It works on a copy, so the
    // tile's own context keeps its counters.
    FrameContext fc = *pic.tiles.back()->ec->fc;
    // The counters set how fast a table adapts. A frame that loads a stored context starts
    // counting from zero, and the writer has to do the same to stay in step with the decoder.
    ryx_aom_reset_cdf_symbol_counters(&fc);
    return fc;
}

/* A temporal unit: the delimiter, the sequence header before key frames, the frame unit. */
std::vector<uint8_t> temporal_unit(Picture &pic, bool with_sequence_header, bool show_existing) {
    Bitstream bs;
    // EXPECT is used here because ASSERT needs a function that returns void.
    EXPECT_EQ(ryx_aom_output_bitstream_ctor(&bs, 64), 0); // grows for the tiles
    // A temporal delimiter takes two bytes: the OBU header and a size of zero.
    std::vector<uint8_t> tu(2);
    ryx_aom_write_temporal_delimiter_obu(tu.data());
    if (with_sequence_header)
        tu.insert(tu.end(), pic.seq_unit.begin(), pic.seq_unit.end());
    EXPECT_EQ(ryx_aom_write_frame_obu(&bs, pic.scs, pic.pcs.get(), show_existing), 0);
    // The pointer is fetched only after the write, because a buffer that grows may move.
    const uint8_t *out = bs.output_bitstream_ptr->buffer_begin;
    tu.insert(tu.end(), out, out + ryx_aom_bitstream_size(&bs));
    // The bytes have already been copied into tu, so the result does not depend on the stream's
    // buffer.
    bs.destructor(&bs);
    return tu;
}

// Sequence settings shared by the key and inter pictures of a test. Only the key frame's unit
// carries the sequence header, so an inter picture built with other settings would be written in a
// syntax the decoder does not expect.
void stream_sequence(SequenceControlSet &s) {
    s.seq_header.seq_choose_screen_content_tools = 2;
    s.seq_header.enable_order_hint              = 1;
    // Seven bits allow order hints from 0 to 127; the tests use 1 and 2 for their inter frames.
    s.seq_header.order_hint_bits                = 7;
    s.seq_header.enable_cdef                    = 1;
    s.seq_header.enable_restoration             = 1; // every plane's type is none
}

/* What each decoded picture must show. */
struct Expected {
    // With no neighbours, 8-bit DC_PRED gives 128, and with neighbours it gives their average,
    // again 128. Skipped blocks add no residual, so the whole picture stays at 128.
    bool     flat = true; /* every sample 128 (no film grain) */
    uint32_t width = 128, height = 128;
    int      frame_type = 0, show_existing = 0, tile_cols = 1, tile_rows = 1, base_q_idx = 0;
};

/* Per temporal unit: what is decoded (or nothing for a hidden frame). */
struct Unit {
    std::vector<uint8_t> bytes;
    // True when the unit must output exactly one picture, false when it must output none.
    bool                 shows;
    Expected             expected;
    // A copy, like the grain and the global motion, so a test may change the Picture for its next
    // unit without altering what this one is compared with.
    FrameHeader          record; /* as written */
    FilmGrainParams      grain;
    // Indexed by reference frame: entry 0 is the intra frame, and entries 1 to 7 are the inter
    // references.
    WarpedMotionParams   gm[REF_FRAMES];
};

// Expects 8-bit 4:2:0 planes with strides in bytes. A 128x128 picture is checked as 128x128 luma
// and two 64x64 chroma planes; padding beyond the width is not read.
bool flat_planes(const uint8_t *const planes[3], const ptrdiff_t strides[3], uint32_t w, uint32_t h) {
    for (int p = 0; p < 3; ++p) {
        const uint32_t pw = p ? w / 2 : w, ph = p ? h / 2 : h;
        for (uint32_t y = 0; y < ph; ++y)
            for (uint32_t x = 0; x < pw; ++x)
                if (planes[p][y * strides[p] + x] != 128)
                    return false;
    }
    return true;
}

// One decoder instance takes the units in order, because later units use the reference slots and
// contexts that earlier ones left behind. A unit that fails to decode therefore ends the run.
void decode_with_libaom(const std::vector<Unit> &units) {
    aom_codec_ctx_t codec;
    ASSERT_EQ(aom_codec_dec_init(&codec, aom_codec_av1_dx(), nullptr, 0), AOM_CODEC_OK);
    for (size_t i = 0; i < units.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "libaom unit " << i);
        const Unit &u = units[i];
        ASSERT_EQ(aom_codec_decode(&codec, u.bytes.data(), u.bytes.size(), nullptr), AOM_CODEC_OK)
            << aom_codec_error_detail(&codec);
        // This and the other query results start at values the tests do not expect, so a control
        // that reports success without writing its result still fails the comparison.
        int shown_again = -1;
        ASSERT_EQ(aom_codec_control(&codec, AOMD_GET_SHOW_EXISTING_FRAME_FLAG, &shown_again), AOM_CODEC_OK);
        EXPECT_EQ(shown_again, u.expected.show_existing);
        // A shown-again unit codes no quantizer, tile layout or order hint of its own, so these
        // are checked only for newly coded frames.
        if (!u.expected.show_existing) {
            int base_q = -1;
            ASSERT_EQ(aom_codec_control(&codec, AOMD_GET_BASE_Q_IDX, &base_q), AOM_CODEC_OK);
            EXPECT_EQ(base_q, u.expected.base_q_idx);
            aom_tile_info tiles{};
            ASSERT_EQ(aom_codec_control(&codec, AOMD_GET_TILE_INFO, &tiles), AOM_CODEC_OK);
            EXPECT_EQ(tiles.tile_columns, u.expected.tile_cols);
            EXPECT_EQ(tiles.tile_rows, u.expected.tile_rows);
            unsigned order_hint = 99;
            ASSERT_EQ(aom_codec_control(&codec, AOMD_GET_ORDER_HINT, &order_hint), AOM_CODEC_OK);
            EXPECT_EQ(order_hint, u.record.order_hint);
            int show = -1;
            ASSERT_EQ(aom_codec_control(&codec, AOMD_GET_SHOW_FRAME_FLAG, &show), AOM_CODEC_OK);
            EXPECT_EQ(show, u.record.show_frame);
        }
        // A null iterator starts the walk over the unit's output. Reading until null is returned
        // counts every picture, so an extra one is noticed as well as a lacking one.
        aom_codec_iter_t iter   = nullptr;
        int              frames = 0;
        while (aom_image_t *img = aom_codec_get_frame(&codec, &iter)) {
            ++frames;
            EXPECT_EQ(img->d_w, u.expected.width);
            EXPECT_EQ(img->d_h, u.expected.height);
            const uint8_t *planes[3]  = {img->planes[0], img->planes[1], img->planes[2]};
            const ptrdiff_t strides[3] = {img->stride[0], img->stride[1], img->stride[2]};
            if (u.expected.flat)
                EXPECT_TRUE(flat_planes(planes, strides, img->d_w, img->d_h));
            int corrupted = -1;
            ASSERT_EQ(aom_codec_control(&codec, AOMD_GET_FRAME_CORRUPTED, &corrupted), AOM_CODEC_OK);
            EXPECT_EQ(corrupted, 0);
        }
        EXPECT_EQ(frames, u.shows ? 1 : 0);
    }
    aom_codec_destroy(&codec);
}

// Compares the header dav1d parsed with the copy taken when the unit was written. It is reached
// only for units that both code and show their picture.
void expect_dav1d_header(const Dav1dFrameHeader &h, const Unit &u) {
    const FrameHeader &r = u.record;
    EXPECT_EQ((int)h.frame_type, r.frame_type);
    // dav1d keeps two widths, and index 1 is the one after super-resolution. Super-resolution is
    // expected to be off, as checked further down.
    EXPECT_EQ(h.width[1], (int)u.expected.width);
    EXPECT_EQ(h.height, (int)u.expected.height);
    EXPECT_EQ(h.frame_offset, (int)r.order_hint);
    EXPECT_EQ(h.disable_cdf_update, r.disable_cdf_update);
    EXPECT_EQ(h.allow_screen_content_tools, r.allow_screen_content_tools);
    EXPECT_EQ(h.primary_ref_frame, r.primary_ref_frame);
    // A shown key frame refreshes all slots and has no references or motion settings, so these
    // fields are compared only for other frame types.
    if (r.frame_type != KEY_FRAME) {
        EXPECT_EQ(h.refresh_frame_flags, r.refresh_frame_flags);
        for (int i = 0; i < 7; ++i) EXPECT_EQ(h.refidx[i], r.ref_frame_idx[i]);
        EXPECT_EQ(h.hp, r.allow_high_precision_mv);
        EXPECT_EQ(h.switchable_motion_mode, r.is_motion_mode_switchable);
        EXPECT_EQ((int)h.subpel_filter_mode, r.interpolation_filter);
        EXPECT_EQ(h.frame_ref_short_signaling, 0);
        // dav1d numbers the seven inter references from 0, while gm keeps entry 0 for the intra
        // frame; hence gmv[i] pairs with gm[i + 1]. The matrix is compared only when the type is
        // not IDENTITY, as an identity model has no coded parameters.
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ((int)h.gmv[i].type, u.gm[i + 1].wmtype) << "ref " << i + 1;
            for (int k = 0; k < 6 && u.gm[i + 1].wmtype != IDENTITY; ++k)
                EXPECT_EQ(h.gmv[i].matrix[k], u.gm[i + 1].wmmat[k]) << "ref " << i + 1 << " " << k;
        }
    }
    EXPECT_EQ(h.refresh_context, r.refresh_frame_context != 0);
    EXPECT_EQ(h.tiling.cols, u.expected.tile_cols);
    EXPECT_EQ(h.tiling.rows, u.expected.tile_rows);
    EXPECT_EQ(h.quant.yac, r.quantization_params.base_q_idx);
    EXPECT_EQ(h.quant.ydc_delta, r.quantization_params.delta_q_y_dc);
    EXPECT_EQ(h.quant.udc_delta, r.quantization_params.delta_q_u_dc);
    EXPECT_EQ(h.quant.uac_delta, r.quantization_params.delta_q_u_ac);
    EXPECT_EQ(h.loopfilter.level_y[0], r.loop_filter_params.loop_filter_level[0]);
    EXPECT_EQ(h.loopfilter.level_y[1], r.loop_filter_params.loop_filter_level[1]);
    // The record keeps four levels in one array: two for luma, then U at index 2 and V at index 3.
    EXPECT_EQ(h.loopfilter.level_u, r.loop_filter_params.loop_filter_level[2]);
    EXPECT_EQ(h.loopfilter.level_v, r.loop_filter_params.loop_filter_level[3]);
    EXPECT_EQ(h.loopfilter.mode_ref_delta_enabled, 0);
    EXPECT_EQ(h.loopfilter.sharpness, r.loop_filter_params.loop_filter_sharpness);
    // For a shown key frame the flag is not coded and is taken as 1, whatever the record holds.
    // Other frames carry the recorded value.
    EXPECT_EQ(h.error_resilient_mode, r.frame_type == KEY_FRAME && r.show_frame ? 1 : r.error_resilient_mode);
    EXPECT_EQ(h.frame_size_override, 0);
    EXPECT_EQ(h.render_width, (int)u.expected.width);
    EXPECT_EQ(h.super_res.enabled, 0);
    EXPECT_EQ(h.segmentation.enabled, 0);
    EXPECT_EQ(h.delta.q.present, r.delta_params.delta_q_present);
    for (int p = 0; p < 3; ++p) EXPECT_EQ((int)h.restoration.type[p], (int)DAV1D_RESTORATION_NONE);
    EXPECT_EQ(h.switchable_comp_refs, r.reference_mode == REFERENCE_MODE_SELECT);
    EXPECT_EQ(h.skip_mode_enabled, 0);
    EXPECT_EQ(h.warp_motion, r.allow_warped_motion);
    EXPECT_EQ(h.cdef.damping, r.cdef_params.cdef_damping);
    EXPECT_EQ(h.cdef.n_bits, r.cdef_params.cdef_bits);
    // The header codes 1 << cdef_bits strength pairs. With cdef_bits at 1, as key_frame sets it,
    // pairs 0 and 1 are compared, which covers both strengths set there.
    for (int i = 0; i < (1 << r.cdef_params.cdef_bits); ++i) {
        EXPECT_EQ(h.cdef.y_strength[i], r.cdef_params.cdef_y_strength[i]);
        EXPECT_EQ(h.cdef.uv_strength[i], r.cdef_params.cdef_uv_strength[i]);
    }
    EXPECT_EQ((int)h.txfm_mode, r.tx_mode == TX_MODE_SELECT ? DAV1D_TX_SWITCHABLE : DAV1D_TX_LARGEST);
    EXPECT_EQ(h.reduced_txtp_set, r.reduced_tx_set);
    const FilmGrainParams &g = u.grain;
    EXPECT_EQ(h.film_grain.present, g.apply_grain);
    if (g.apply_grain) {
        const Dav1dFilmGrainData &d = h.film_grain.data;
        EXPECT_EQ(d.seed, g.random_seed);
        EXPECT_EQ(d.num_y_points, g.num_y_points);
        for (int i = 0; i < g.num_y_points; ++i) {
            EXPECT_EQ(d.y_points[i][0], g.scaling_points_y[i][0]);
            EXPECT_EQ(d.y_points[i][1], g.scaling_points_y[i][1]);
        }
        EXPECT_EQ(d.num_uv_points[0], g.num_cb_points);
        EXPECT_EQ(d.num_uv_points[1], g.num_cr_points);
        EXPECT_EQ(d.uv_points[0][0][1], g.scaling_points_cb[0][1]);
        EXPECT_EQ(d.uv_points[1][0][0], g.scaling_points_cr[0][0]);
        EXPECT_EQ(d.scaling_shift, g.scaling_shift);
        EXPECT_EQ(d.ar_coeff_lag, g.ar_coeff_lag);
        // An autoregression lag of 1 has 2 * 1 * (1 + 1) = 4 luma coefficients. Chroma has a
        // fifth, which weighs the luma grain. A larger lag in a test would need longer loops here.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(d.ar_coeffs_y[i], g.ar_coeffs_y[i]);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(d.ar_coeffs_uv[0][i], g.ar_coeffs_cb[i]);
            EXPECT_EQ(d.ar_coeffs_uv[1][i], g.ar_coeffs_cr[i]);
        }
        EXPECT_EQ(d.ar_coeff_shift, (uint64_t)g.ar_coeff_shift);
        EXPECT_EQ(d.grain_scale_shift, g.grain_scale_shift);
        // dav1d keeps the multipliers and offsets centred.
        EXPECT_EQ(d.uv_mult[0], g.cb_mult - 128);
        // The record holds the values as coded, with 128 as zero for multipliers and 256 as zero
        // for offsets. A coded cr_mult of 129 is thus 1 in dav1d, and a cr_offset of 250 is -6.
        EXPECT_EQ(d.uv_mult[1], g.cr_mult - 128);
        EXPECT_EQ(d.uv_luma_mult[0], g.cb_luma_mult - 128);
        EXPECT_EQ(d.uv_luma_mult[1], g.cr_luma_mult - 128);
        EXPECT_EQ(d.uv_offset[0], g.cb_offset - 256);
        EXPECT_EQ(d.uv_offset[1], g.cr_offset - 256);
        EXPECT_EQ(d.overlap_flag, g.overlap_flag);
        EXPECT_EQ(d.clip_to_restricted_range, g.clip_to_restricted_range);
    }
}

void decode_with_dav1d(const std::vector<Unit> &units) {
    Dav1dSettings s;
    dav1d_default_settings(&s);
    // One thread and a frame delay of 1 make dav1d return a unit's picture before the next unit is
    // sent, so each result can be matched to its unit.
    s.n_threads       = 1;
    s.max_frame_delay = 1;
    s.apply_grain     = 0; // the grain is checked in the header; the samples stay flat
    Dav1dContext *ctx = nullptr;
    ASSERT_EQ(dav1d_open(&ctx, &s), 0);
    for (size_t i = 0; i < units.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "dav1d unit " << i);
        const Unit &u = units[i];
        Dav1dData   data;
        // dav1d allocates the buffer and takes over the reference when the data is sent
        // successfully, so nothing is freed here.
        uint8_t    *buf = dav1d_data_create(&data, u.bytes.size());
        ASSERT_NE(buf, nullptr);
        memcpy(buf, u.bytes.data(), u.bytes.size());
        ASSERT_EQ(dav1d_send_data(ctx, &data), 0);
        Dav1dPicture pic;
        memset(&pic, 0, sizeof(pic));
        const int rc = dav1d_get_picture(ctx, &pic);
        if (!u.shows) {
            // EAGAIN means that dav1d wants more data before it can output a picture, which is the
            // right answer for a hidden frame.
            EXPECT_EQ(rc, DAV1D_ERR(EAGAIN));
            continue;
        }
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(pic.p.w, (int)u.expected.width);
        EXPECT_EQ(pic.p.h, (int)u.expected.height);
        const uint8_t  *planes[3]  = {(const uint8_t *)pic.data[0], (const uint8_t *)pic.data[1],
                                      (const uint8_t *)pic.data[2]};
        // dav1d has one stride for luma and one shared by both chroma planes, so index 1 is used
        // twice.
        const ptrdiff_t strides[3] = {pic.stride[0], pic.stride[1], pic.stride[1]};
        // Checked regardless of expected.flat, because grain is not applied in this decoder.
        EXPECT_TRUE(flat_planes(planes, strides, pic.p.w, pic.p.h));
        if (!u.expected.show_existing)
            expect_dav1d_header(*pic.frame_hdr, u);
        // The frame header belongs to the picture, so it must be compared before the picture is
        // released.
        dav1d_picture_unref(&pic);
    }
    dav1d_close(&ctx);
}

// Call this after code_picture, since it writes out the tiles coded there. The header, grain and
// global motion are then copied from the same picture.
Unit make_unit(Picture &pic, bool seq, bool show_existing, bool shows, const Expected &e) {
    Unit u;
    u.bytes    = temporal_unit(pic, seq, show_existing);
    u.shows    = shows;
    u.expected = e;
    u.record   = pic.ppcs->frm_hdr;
    u.grain    = pic.ppcs->film_grain_params;
    memcpy(u.gm, pic.ppcs->global_motion, sizeof(u.gm));
    return u;
}

// Sets only the quantizer and CDEF; everything else keeps the values the Picture was built with.
// inter_frame starts from the same settings.
void key_frame(Picture &pic) {
    FrameHeader &fh                   = pic.ppcs->frm_hdr;
    fh.quantization_params.base_q_idx = 80;
    fh.cdef_params.cdef_bits          = 1;
    fh.cdef_params.cdef_y_strength[1] = 17;
    fh.cdef_params.cdef_uv_strength[0] = 6;
}

/* An inter frame of the key frame's settings whose references all sit in
 * slot 0, the key frame's, which is also its primary reference. */
void inter_frame(Picture &pic, uint32_t order_hint, uint8_t refresh) {
    key_frame(pic);
    FrameHeader &fh        = pic.ppcs->frm_hdr;
    fh.frame_type          = INTER_FRAME;
    fh.order_hint          = order_hint;
    // This is an index into ref_frame_idx, not a slot number. Entry 0 points to slot 0, so the
    // decoder loads the key frame's stored context, and the tiles must be coded from
    // stored_context of the key picture.
    fh.primary_ref_frame   = 0;
    // One bit per slot: 0x02 stores the frame in slot 1 and leaves the key frame in slot 0, while
    // 0x01 replaces the key frame once this frame is decoded.
    fh.refresh_frame_flags = refresh;
    for (int i = 0; i < FH_REFS_PER_FRAME; ++i) fh.ref_frame_idx[i] = 0;
}

// A key frame in 2 x 2 tiles, an inter frame (hidden) that starts from the
// key frame's stored context, the inter frame shown again.
TEST(FrameUnitDecoderTest, KeyTilesInterAndShownAgain) {
    std::vector<Unit> units;
    Picture           key(128, 128, stream_sequence);
    ASSERT_NE(key.handle, nullptr);
    key_frame(key);
    // This gives 2 x 2 tiles of one superblock each, so no block has a neighbour and all contexts
    // are 0. It must come before code_picture, which walks the tile layout.
    key.layout(1, 1);
    code_picture(key, nullptr, true);
    Expected e;
    e.tile_cols = e.tile_rows = 2;
    e.base_q_idx = 80;
    units.push_back(make_unit(key, true, false, true, e));
    const FrameContext stored = stored_context(key);

    Picture inter(128, 128, stream_sequence);
    ASSERT_NE(inter.handle, nullptr);
    // The frame goes to slot 1, the slot that frame_to_show_map_idx names further down when it is
    // shown again.
    inter_frame(inter, 1, 0x02);
    FrameHeader &fh                   = inter.ppcs->frm_hdr;
    // A hidden frame can be shown later only if its own header marks it as showable, so both flags
    // are needed.
    fh.show_frame                     = 0;
    fh.showable_frame                 = 1;
    // Without high precision, a translation-only model is coded in steps of 1 << 14, and the odd
    // multiple of 1 << 13 given to reference 4 could not be represented.
    fh.allow_high_precision_mv        = 1;
    fh.interpolation_filter           = SWITCHABLE_FILTER;
    fh.quantization_params.base_q_idx = 120;
    // Global motion travels in the header even though no block uses it.
    inter.ppcs->global_motion[1] = {ROTZOOM, {1024 * 12, -1024 * 3, (1 << 16) + 2 * 100, 2 * 40, -2 * 40, (1 << 16) + 2 * 100}, 0, 0, 0, 0, 0};
    inter.ppcs->global_motion[4] = {TRANSLATION, {(1 << 13) * 5, -(1 << 13) * 2, 1 << 16, 0, 0, 1 << 16}, 0, 0, 0, 0, 0};
    // No layout call was made for this picture, so its single tile holds four superblocks and uses
    // the neighbour contexts that the key frame's small tiles never reach.
    code_picture(inter, &stored, false);
    Expected hidden = e;
    hidden.tile_cols = hidden.tile_rows = 1;
    hidden.frame_type = INTER_FRAME;
    hidden.base_q_idx = 120;
    units.push_back(make_unit(inter, false, false, false, hidden));

    // Shown again; the layout still has 2 x 2 tiles, which adds the
    // tile-group byte but no tile data.
    inter.ppcs->frm_hdr.frame_to_show_map_idx = 1;
    inter.layout(1, 1);
    Expected again      = hidden;
    again.show_existing = 1;
    units.push_back(make_unit(inter, false, true, true, again));
    EXPECT_EQ(units.back().bytes.size(), 2u + 2u + 1u + 1u); // delimiter, header + size, 1 byte, 0x00

    decode_with_libaom(units);
    decode_with_dav1d(units);
}

// One tile of four superblocks (every neighbour context), film grain on,
// then an inter frame with its own grain and a primary reference.
TEST(FrameUnitDecoderTest, FilmGrainFrames) {
    // Adds the film grain flag to the shared settings. Both pictures need it, because the sequence
    // header decides whether frame headers carry grain parameters.
    auto grain_sequence = [](SequenceControlSet &s) {
        stream_sequence(s);
        s.seq_header.film_grain_params_present = 1;
    };
    std::vector<Unit> units;
    Picture           key(128, 128, grain_sequence);
    ASSERT_NE(key.handle, nullptr);
    key_frame(key);
    FilmGrainParams &g = key.ppcs->film_grain_params;
    // Clearing first leaves every field not set below at zero.
    g                  = {};
    g.apply_grain      = 1;
    g.random_seed      = 4321;
    g.num_y_points     = 2;
    // Each point is a sample value and its scaling: 16 maps to 30 and 235 to 50. The sample values
    // must increase from point to point.
    g.scaling_points_y[0][0] = 16, g.scaling_points_y[0][1] = 30;
    g.scaling_points_y[1][0] = 235, g.scaling_points_y[1][1] = 50;
    g.num_cb_points = 1, g.scaling_points_cb[0][0] = 128, g.scaling_points_cb[0][1] = 20;
    g.num_cr_points = 1, g.scaling_points_cr[0][0] = 128, g.scaling_points_cr[0][1] = 22;
    g.scaling_shift = 10, g.ar_coeff_lag = 1, g.ar_coeff_shift = 7, g.grain_scale_shift = 0;
    // Gives -6, -2, 2, 6 for luma. The next line gives -3 to 1 for Cb and 2 down to -2 for Cr, so
    // signs and plane order are both exercised.
    for (int i = 0; i < 4; ++i) g.ar_coeffs_y[i] = 4 * i - 6;
    for (int i = 0; i < 5; ++i) g.ar_coeffs_cb[i] = i - 3, g.ar_coeffs_cr[i] = 2 - i;
    // Relative to their centres, the Cb values are 0, 64 and 0, and the Cr values on the next line
    // are 1, 62 and -6.
    g.cb_mult = 128, g.cb_luma_mult = 192, g.cb_offset = 256;
    g.cr_mult = 129, g.cr_luma_mult = 190, g.cr_offset = 250;
    g.overlap_flag = 1, g.clip_to_restricted_range = 1;
    code_picture(key, nullptr, true);
    Expected e;
    e.base_q_idx = 80;
    // This turns off only the sample check in the libaom pass. The dav1d pass still expects 128
    // everywhere.
    e.flat       = false; // libaom adds the grain
    units.push_back(make_unit(key, true, false, true, e));
    const FrameContext stored = stored_context(key);

    Picture inter(128, 128, grain_sequence);
    ASSERT_NE(inter.handle, nullptr);
    inter_frame(inter, 2, 0x01);
    // g refers to the key picture's parameters, so this copies them. The seed and point count
    // changed next affect only the inter frame, whose second luma point is then no longer coded or
    // compared.
    inter.ppcs->film_grain_params              = g;
    inter.ppcs->film_grain_params.random_seed  = 99;
    inter.ppcs->film_grain_params.num_y_points = 1;
    code_picture(inter, &stored, false);
    Expected ei   = e;
    ei.frame_type = INTER_FRAME;
    units.push_back(make_unit(inter, false, false, true, ei));

    decode_with_libaom(units);
    decode_with_dav1d(units);
}

} // namespace
