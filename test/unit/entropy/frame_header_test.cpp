/* The uncompressed frame header read back by a parser written from the AV1
 * syntax tables: a table of headers over every frame type and sub-syntax,
 * the tile information, and the flags the writer leaves out. */
#include <string.h>

#include <functional>
#include <string>

#include "support/av1_header_parser.h"
#include "support/frame_unit_fixture.h"
#include "gtest/gtest.h"
#include "support/log_capture.h"

namespace {

using frame_unit::Picture;
using P = av1_parse::FrameHeader;

// One row of the table. HeadersReadBack builds a picture, runs setup, writes and parses the
// header, compares the common fields with expect_common() and then runs check. Both setup and
// check may be null.
struct HeaderCase {
    // Shown in the failure trace and not unique: the generated rows share names. "shown_again"
    // also steers the test, which compares the name to choose the one-byte path, so renaming that
    // row changes what is run.
    const char                                     *name;
    std::function<void(Picture &)>                  setup;
    std::function<void(const P &, const Picture &)> check;
    uint32_t                                        w = 64, h = 64;
    // Handed to the Picture constructor and not called from setup, so the sequence settings are
    // part of the picture from the start.
    std::function<void(SequenceControlSet &)>       seq = nullptr;
};

// Compares the fields all full headers share. Where the syntax leaves a field out, the comparison
// is skipped, using either the parser's own "coded" flags or the same condition on the picture.
// Values are read from the picture after writing, so what the writer changed there counts.
void expect_common(const P &p, const Picture &pic) {
    const FrameHeader        &fh = pic.ppcs->frm_hdr;
    const QuantizationParams &q  = fh.quantization_params;
    // Switch frames are not in this group: they carry references and go through the inter checks.
    const bool                intra = fh.frame_type == KEY_FRAME || fh.frame_type == INTRA_ONLY_FRAME;
    EXPECT_EQ(p.frame_type, (uint32_t)fh.frame_type);
    EXPECT_EQ(p.show_frame, fh.show_frame);
    // A shown frame has no showable_frame bit, so there is nothing to compare.
    if (!fh.show_frame)
        EXPECT_EQ(p.showable_frame, fh.showable_frame);
    if (p.error_resilient_coded)
        EXPECT_EQ(p.error_resilient_mode, fh.error_resilient_mode);
    EXPECT_EQ(p.disable_cdf_update, fh.disable_cdf_update);
    EXPECT_EQ(p.allow_screen_content_tools, fh.allow_screen_content_tools);
    // Just the low bits of the order hint are coded. With order_hint_bits_minus_1 at 6 the mask is
    // 127, and a hint of 130 would read back as 2.
    EXPECT_EQ(p.order_hint, fh.order_hint & ((1u << (pic.seq.order_hint_bits_minus_1 + 1)) - 1));
    // Intra and error resilient frames code no primary reference; the "switch" case checks that it
    // then reads as 7, meaning none.
    if (!intra && !fh.error_resilient_mode)
        EXPECT_EQ(p.primary_ref_frame, fh.primary_ref_frame);
    if (p.refresh_coded)
        EXPECT_EQ(p.refresh_frame_flags, fh.refresh_frame_flags);
    // Superres narrows the coded frame but not its height. The "superres" case has an upscaled
    // width of 64 and a frame width of 32, while the height is compared with the upscaled height.
    EXPECT_EQ(p.upscaled_width, (uint32_t)pic.cm->superres_upscaled_width);
    EXPECT_EQ(p.frame_width, (uint32_t)pic.cm->frame_width);
    EXPECT_EQ(p.frame_height, (uint32_t)pic.cm->superres_upscaled_height);
    if (!intra) {
        for (int i = 0; i < 7; ++i) EXPECT_EQ(p.ref_frame_idx[i], fh.ref_frame_idx[i]);
        EXPECT_EQ(p.allow_high_precision_mv, fh.allow_high_precision_mv);
        EXPECT_EQ(p.interpolation_filter, (uint32_t)fh.interpolation_filter);
        EXPECT_EQ(p.is_motion_mode_switchable, fh.is_motion_mode_switchable);
        // One bit on the wire: it says whether blocks choose their reference mode, so any other
        // mode reads as 0.
        EXPECT_EQ(p.reference_select, fh.reference_mode == REFERENCE_MODE_SELECT);
    }
    // The bit is the inverse of refresh_frame_context and is also forced to 1 when CDF updates are
    // off or the header is the reduced still one. The writer can clear refresh_frame_context
    // itself, as "inter_no_refresh" shows.
    EXPECT_EQ(p.disable_frame_end_update_cdf,
              fh.refresh_frame_context == 0 || fh.disable_cdf_update || pic.seq.reduced_still_picture_header);
    EXPECT_EQ(p.base_q_idx, q.base_q_idx);
    EXPECT_EQ(p.delta_q_y_dc, q.delta_q_y_dc);
    EXPECT_EQ(p.delta_q_u_dc, q.delta_q_u_dc);
    EXPECT_EQ(p.delta_q_u_ac, q.delta_q_u_ac);
    EXPECT_EQ(p.delta_q_v_dc, q.delta_q_v_dc);
    EXPECT_EQ(p.delta_q_v_ac, q.delta_q_v_ac);
    EXPECT_EQ(p.using_qmatrix, q.using_qmatrix);
    EXPECT_EQ(p.segmentation_enabled, pic.ppcs->segmentation_params.segmentation_enabled);
    // With a base index of 0 the syntax has no delta_q_present bit, whatever the picture asks for.
    if (q.base_q_idx)
        EXPECT_EQ(p.delta_q_present, fh.delta_params.delta_q_present);
    // The picture stores the step itself and the header its base-2 logarithm: a step of 4 is coded
    // as 2.
    if (p.delta_q_present)
        EXPECT_EQ(1u << p.delta_q_res, fh.delta_params.delta_q_res);
    // A lossless frame uses 4x4 transforms alone, so no transform mode bit is coded.
    if (!p.coded_lossless)
        EXPECT_EQ(p.tx_mode_select, fh.tx_mode == TX_MODE_SELECT);
    // Lossless and IntraBC frames have no loop filter or CDEF syntax, so the levels stored in the
    // picture need not match what is read.
    if (!p.coded_lossless && !fh.allow_intrabc) {
        // Just the two luma levels: the chroma levels are coded only if one of these is nonzero.
        for (int i = 0; i < 2; ++i) EXPECT_EQ(p.loop_filter_level[i], (uint32_t)fh.loop_filter_params.loop_filter_level[i]);
        EXPECT_EQ(p.loop_filter_sharpness, (uint32_t)fh.loop_filter_params.loop_filter_sharpness);
        if (pic.seq.enable_cdef) {
            EXPECT_EQ(p.cdef_damping_minus_3 + 3, fh.cdef_params.cdef_damping);
            EXPECT_EQ(p.cdef_bits, fh.cdef_params.cdef_bits);
            // The number of pairs follows the coded bits and not the picture's count of strengths:
            // 2 bits mean 4 pairs.
            for (uint32_t i = 0; i < (1u << p.cdef_bits); ++i) {
                EXPECT_EQ(p.cdef_y_strength[i], fh.cdef_params.cdef_y_strength[i]);
                EXPECT_EQ(p.cdef_uv_strength[i], fh.cdef_params.cdef_uv_strength[i]);
            }
        }
    }
    // Restoration depends on all_lossless, not coded_lossless, because a frame coded without loss
    // can still be upscaled by superres and then restored.
    if (pic.seq.enable_restoration && !p.all_lossless && !fh.allow_intrabc)
        for (int i = 0; i < 3; ++i) EXPECT_EQ(p.lr_type[i], (uint32_t)pic.pcs->rst_info[i].frame_restoration_type);
    EXPECT_EQ(p.reduced_tx_set, fh.reduced_tx_set);
    if (!intra)
        for (int r = 1; r <= 7; ++r) {
            const WarpedMotionParams &gm = pic.ppcs->global_motion[r];
            EXPECT_EQ(p.gm[r].type, (uint32_t)gm.wmtype) << "ref " << r;
            // ROTZOOM codes four parameters, but the reader derives the other two from them, so
            // all six are compared. For TRANSLATION two are compared and for IDENTITY none.
            const int coded = gm.wmtype == AFFINE ? 6 : gm.wmtype == ROTZOOM ? 6 : gm.wmtype == TRANSLATION ? 2 : 0;
            for (int k = 0; k < coded; ++k) EXPECT_EQ(p.gm[r].params[k], gm.wmmat[k]) << "ref " << r << " param " << k;
        }
}

/* A model of each global-motion type, in the precision it is coded with. */
WarpedMotionParams gm_model(int type, int variant) {
    // The values must be multiples of the coding step for their type, or they would be rounded and
    // not read back equal. variant changes some of them, so a model can differ from the one it is
    // predicted from.
    WarpedMotionParams m = {};
    m.wmtype             = type;
    // 1 << 16 is 1.0, so these two on the diagonal with zeros elsewhere make the identity.
    m.wmmat[2] = m.wmmat[5] = 1 << 16;
    if (type == TRANSLATION) {
        // Steps of 1 << 14 can be coded with or without high precision vectors, which the global
        // motion cases need as they run both. Variant 1 gives 4 and -6 steps.
        m.wmmat[0] = (1 << 14) * (3 + variant);
        m.wmmat[1] = -(1 << 14) * (7 - variant);
    } else if (type >= ROTZOOM) {
        // Here the translation step is 1024 and the matrix step is 2, finer than for a pure
        // translation. The test on type relies on ROTZOOM and AFFINE being the highest values.
        m.wmmat[0] = 1024 * (37 + variant);
        m.wmmat[1] = -1024 * 5;
        m.wmmat[2] = (1 << 16) + 2 * (300 + variant);
        m.wmmat[3] = -2 * 120;
        // A rotation with zoom must have wmmat[4] = -wmmat[3] and wmmat[5] = wmmat[2], because the
        // reader rebuilds them that way. AFFINE gets values of its own, so mixing up the two types
        // is noticed.
        m.wmmat[4] = type == AFFINE ? 2 * (77 - variant) : 2 * 120;
        m.wmmat[5] = type == AFFINE ? (1 << 16) - 2 * 55 : m.wmmat[2];
    }
    return m;
}

// The starting point of the inter cases. Setups call it first and then change single fields;
// calling it later would overwrite their changes.
void inter_picture(Picture &pic) {
    FrameHeader &fh              = pic.ppcs->frm_hdr;
    fh.frame_type                = INTER_FRAME;
    // Bit 1 alone, so slot 1 is refreshed. The "inter" case expects that number in the slot table.
    fh.refresh_frame_flags       = 0x02;
    fh.order_hint                = 9;
    // Names the first reference as primary, so the syntax that depends on having one, such as the
    // segmentation update flags, is coded.
    fh.primary_ref_frame         = 0;
    fh.allow_high_precision_mv   = 1;
    fh.interpolation_filter      = SWITCHABLE_FILTER;
    fh.is_motion_mode_switchable = 1;
    pic.ppcs->slice_type         = 2;
}

// A complete parameter set with nonzero chroma. seed changes the random seed and one luma scaling
// value. Since equality ignores the random seed, it is the scaling value that makes grain(2) and
// grain(3) differ, 42 against 43.
FilmGrainParams grain(int seed) {
    FilmGrainParams fg = {};
    fg.apply_grain     = 1;
    fg.random_seed     = (uint16_t)(1234 + seed);
    fg.num_y_points    = 2;
    // Points are pairs of position and scaling, and the positions must rise, here from 0 to 255.
    fg.scaling_points_y[0][0] = 0;
    fg.scaling_points_y[0][1] = 20;
    fg.scaling_points_y[1][0] = 255;
    fg.scaling_points_y[1][1] = 40 + seed;
    fg.num_cb_points          = 1;
    fg.scaling_points_cb[0][0] = 128;
    fg.scaling_points_cb[0][1] = 30;
    fg.num_cr_points           = 1;
    fg.scaling_points_cr[0][0] = 100;
    fg.scaling_points_cr[0][1] = 25;
    fg.scaling_shift           = 9;
    fg.ar_coeff_lag            = 1;
    // Lag 1 means 2 * 1 * (1 + 1) = 4 luma coefficients, here -7, -2, 3 and 8. Chroma has one
    // more, for its dependence on luma, hence the 5 below. Both signs are used to test the coded
    // offset.
    for (int i = 0; i < 4; ++i) fg.ar_coeffs_y[i] = i * 5 - 7;
    for (int i = 0; i < 5; ++i) fg.ar_coeffs_cb[i] = 3 - i;
    for (int i = 0; i < 5; ++i) fg.ar_coeffs_cr[i] = i - 2;
    fg.ar_coeff_shift    = 7;
    fg.grain_scale_shift = 1;
    fg.cb_mult = 128, fg.cb_luma_mult = 192, fg.cb_offset = 256;
    fg.cr_mult = 120, fg.cr_luma_mult = 180, fg.cr_offset = 300;
    fg.overlap_flag             = 1;
    fg.clip_to_restricted_range = 0;
    return fg;
}

// For grain sent in full: it requires update_grain to be 1, so the cases that reuse a reference's
// grain check their fields themselves. The coefficient counts and single chroma points match what
// grain() fills in.
void expect_grain(const av1_parse::FilmGrain &g, const FilmGrainParams &fg) {
    EXPECT_EQ(g.apply_grain, 1u);
    EXPECT_EQ(g.grain_seed, fg.random_seed);
    EXPECT_EQ(g.update_grain, 1u);
    EXPECT_EQ(g.num_y_points, (uint32_t)fg.num_y_points);
    for (int i = 0; i < fg.num_y_points; ++i) {
        EXPECT_EQ(g.point_y_value[i], (uint32_t)fg.scaling_points_y[i][0]);
        EXPECT_EQ(g.point_y_scaling[i], (uint32_t)fg.scaling_points_y[i][1]);
    }
    EXPECT_EQ(g.num_cb_points, (uint32_t)fg.num_cb_points);
    EXPECT_EQ(g.point_cb_scaling[0], (uint32_t)fg.scaling_points_cb[0][1]);
    EXPECT_EQ(g.num_cr_points, (uint32_t)fg.num_cr_points);
    EXPECT_EQ(g.point_cr_value[0], (uint32_t)fg.scaling_points_cr[0][0]);
    // The header carries this shift minus 8 and the coefficient shift minus 6, so 9 and 7 are both
    // coded as 1.
    EXPECT_EQ(g.grain_scaling_minus_8 + 8, (uint32_t)fg.scaling_shift);
    EXPECT_EQ(g.ar_coeff_lag, (uint32_t)fg.ar_coeff_lag);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g.ar_coeffs_y[i], fg.ar_coeffs_y[i]);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(g.ar_coeffs_cb[i], fg.ar_coeffs_cb[i]);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(g.ar_coeffs_cr[i], fg.ar_coeffs_cr[i]);
    EXPECT_EQ(g.ar_coeff_shift_minus_6 + 6, (uint32_t)fg.ar_coeff_shift);
    EXPECT_EQ(g.grain_scale_shift, (uint32_t)fg.grain_scale_shift);
    EXPECT_EQ(g.cb_mult, (uint32_t)fg.cb_mult);
    EXPECT_EQ(g.cb_luma_mult, (uint32_t)fg.cb_luma_mult);
    EXPECT_EQ(g.cb_offset, (uint32_t)fg.cb_offset);
    EXPECT_EQ(g.cr_mult, (uint32_t)fg.cr_mult);
    EXPECT_EQ(g.cr_offset, (uint32_t)fg.cr_offset);
    EXPECT_EQ(g.overlap_flag, (uint32_t)fg.overlap_flag);
}

// Without this sequence flag a frame header has no grain syntax at all, so the grain cases need it
// before the picture is built.
void grain_sequence(SequenceControlSet &s) { s.seq_header.film_grain_params_present = 1; }

// Builds the fixed cases first and then the generated ones. The lambdas run after this function
// has returned, so those made in loops must capture their loop values by copy.
std::vector<HeaderCase> header_cases() {
    std::vector<HeaderCase> cases = {
        {"key_shown", nullptr,
         [](const P &p, const Picture &) {
             // A shown key frame is error resilient and refreshes all slots by rule, so neither
             // value takes bits. "key_hidden" covers the opposite.
             EXPECT_FALSE(p.error_resilient_coded);
             EXPECT_FALSE(p.refresh_coded);
             EXPECT_EQ(p.frame_size_override_flag, 0u);
             EXPECT_EQ(p.disable_frame_end_update_cdf, 0u); // refresh_frame_context starts at 1
         }},
        {"key_hidden",
         [](Picture &pic) {
             pic.ppcs->frm_hdr.show_frame          = 0;
             pic.ppcs->frm_hdr.showable_frame      = 1;
             pic.ppcs->frm_hdr.refresh_frame_flags = 0x10;
         },
         [](const P &p, const Picture &pic) {
             EXPECT_TRUE(p.error_resilient_coded);
             EXPECT_TRUE(p.refresh_coded);
             // A key frame's entry is expected to be 0, not 4, which the lowest set bit of 0x10
             // would give.
             EXPECT_EQ(pic.ppcs->frm_hdr.slot_table[0], 0);
         }},
        {"intra_only",
         [](Picture &pic) {
             pic.ppcs->frm_hdr.frame_type          = INTRA_ONLY_FRAME;
             // 0x0C refreshes slots 2 and 3, and slot_table_pos picks the table entry to fill, so
             // entry 3 becomes 2.
             pic.ppcs->frm_hdr.refresh_frame_flags = 0x0C;
             pic.ppcs->frm_hdr.slot_table_pos      = 3;
         },
         [](const P &p, const Picture &pic) {
             EXPECT_TRUE(p.refresh_coded);
             EXPECT_EQ(pic.ppcs->frm_hdr.slot_table[3], 2); // the lowest refreshed slot
         }},
        {"inter", inter_picture,
         [](const P &p, const Picture &pic) {
             EXPECT_EQ(p.primary_ref_frame, 0u);
             EXPECT_EQ(p.is_filter_switchable, 1u);
             EXPECT_EQ(pic.ppcs->frm_hdr.slot_table[0], 1);
             EXPECT_EQ(pic.ppcs->frm_hdr.refreshes_slots, 1);
         }},
        {"inter_no_refresh",
         [](Picture &pic) {
             inter_picture(pic);
             FrameHeader &fh            = pic.ppcs->frm_hdr;
             fh.refresh_frame_flags     = 0;
             fh.interpolation_filter    = 2;
             fh.allow_high_precision_mv = 0;
             fh.reference_mode          = REFERENCE_MODE_SELECT;
             fh.disable_frame_end_update = 1; // forbidden: written as disabled
         },
         [](const P &p, const Picture &pic) {
             EXPECT_EQ(pic.ppcs->frm_hdr.refreshes_slots, 0);
             EXPECT_EQ(p.interpolation_filter, 2u);
             EXPECT_EQ(p.disable_frame_end_update_cdf, 1u);
             // The writer clears the picture's own flag as well as the coded one. expect_common()
             // works out its expected bit from this flag, so the two must agree.
             EXPECT_EQ(pic.ppcs->frm_hdr.refresh_frame_context, 0);
         }},
        {"switch",
         [](Picture &pic) {
             inter_picture(pic);
             FrameHeader &fh         = pic.ppcs->frm_hdr;
             fh.frame_type           = S_FRAME;
             fh.error_resilient_mode = 1;
             // A different hint per slot (1, 4, 7 up to 22), so hints written in the wrong order
             // are caught.
             for (int i = 0; i < 8; ++i) fh.ref_order_hint[i] = 3 * i + 1;
         },
         [](const P &p, const Picture &) {
             // A switch frame has its size override, its refresh of all slots and its missing
             // primary reference by rule, so none of the three is coded.
             EXPECT_EQ(p.frame_size_override_flag, 1u);
             EXPECT_FALSE(p.refresh_coded);
             ASSERT_TRUE(p.ref_order_hint_coded);
             for (int i = 0; i < 8; ++i) EXPECT_EQ(p.ref_order_hint[i], 3u * i + 1);
             EXPECT_EQ(p.primary_ref_frame, 7u);
         }},
        {"render_size",
         [](Picture &pic) {
             pic.ppcs->frm_hdr.render_and_frame_size_different = 1;
             pic.ppcs->render_width                            = 50;
             pic.ppcs->render_height                           = 40;
         },
         [](const P &p, const Picture &) {
             // The frame itself is not resized; the different render size is what makes the writer
             // set the override.
             EXPECT_EQ(p.frame_size_override_flag, 1u);
             EXPECT_EQ(p.render_width, 50u);
             EXPECT_EQ(p.render_height, 40u);
         }},
        {"superres",
         [](Picture &pic) {
             // Denominator 16 halves the width: 64 * 8 / 16 = 32. Both fields are set by hand and
             // must agree, because the reader works out the width from the denominator. It is
             // coded as 16 - 9 = 7.
             pic.cm->superres_scale_denominator = 16;
             pic.cm->frame_width                = 32;
         },
         [](const P &p, const Picture &) {
             EXPECT_EQ(p.use_superres, 1u);
             EXPECT_EQ(p.coded_denom, 7u);
         },
         64, 64, [](SequenceControlSet &s) { s.seq_header.enable_superres = 1; }},
        {"inter_found_ref_superres",
         [](Picture &pic) {
             inter_picture(pic);
             pic.use_references();
             pic.ppcs->frm_hdr.render_and_frame_size_different = 1; // forces the override
             // Slot 2's order hint and the second reference's picture number are both 40, so that
             // slot is known to hold the picture. The writer sends a 0 bit for each reference it
             // passes over and a 1 at index 2.
             pic.ppcs->frm_hdr.ref_order_hint[2]               = 40;
             pic.refs[1].ref_picture_number                    = 40;
         },
         [](const P &p, const Picture &) {
             EXPECT_EQ(p.found_ref, 2); // LAST and GOLDEN are not usable
             // The superres bit comes right after the found reference, even though the size is
             // taken from that reference. Enabling superres in the sequence puts it there, and a
             // wrong number of found bits would shift it.
             EXPECT_EQ(p.use_superres, 0u);
         },
         64, 64, [](SequenceControlSet &s) { s.seq_header.enable_superres = 1; }},
        {"inter_no_usable_ref",
         [](Picture &pic) {
             inter_picture(pic);
             pic.use_references(); // no slot holds their pictures
             pic.ppcs->frm_hdr.render_and_frame_size_different = 1;
             pic.ppcs->render_width                            = 30;
             pic.ppcs->render_height                           = 20;
         },
         [](const P &p, const Picture &) {
             EXPECT_EQ(p.found_ref, -1); // seven 0 bits, then the sizes
             EXPECT_EQ(p.render_width, 30u);
             EXPECT_EQ(p.render_height, 20u);
         }},
        {"separate_uv_deltas_differ",
         [](Picture &pic) {
             QuantizationParams &q = pic.ppcs->frm_hdr.quantization_params;
             // All four deltas are set and U differs from V, so V's own values must be coded. The
             // V matrix level is sent separately only when the sequence allows separate chroma
             // deltas, which lets 15 differ from 2.
             q.delta_q_u_dc = 4, q.delta_q_u_ac = -2, q.delta_q_v_dc = -9, q.delta_q_v_ac = 0;
             q.using_qmatrix = 1, q.qm_y = 1, q.qm_u = 2, q.qm_v = 15;
         },
         [](const P &p, const Picture &) {
             EXPECT_EQ(p.diff_uv_delta, 1u);
             EXPECT_EQ(p.qm_v, 15u);
         },
         64, 64, [](SequenceControlSet &s) { s.static_config.chroma_u_dc_qindex_offset = 3; }},
        {"separate_uv_deltas_equal",
         [](Picture &pic) {
             QuantizationParams &q = pic.ppcs->frm_hdr.quantization_params;
             // The sequence still allows separate deltas, here through another offset, so the bit
             // that says they differ is coded and must be 0. V then takes U's values.
             q.delta_q_u_dc = q.delta_q_v_dc = 5;
             q.delta_q_u_ac = q.delta_q_v_ac = -5;
         },
         [](const P &p, const Picture &) { EXPECT_EQ(p.diff_uv_delta, 0u); },
         64, 64, [](SequenceControlSet &s) { s.static_config.chroma_v_ac_qindex_offset = -1; }},
        {"intrabc",
         [](Picture &pic) {
             FrameHeader &fh                   = pic.ppcs->frm_hdr;
             fh.allow_screen_content_tools     = 1;
             fh.allow_intrabc                  = 1;
             // With IntraBC the loop filter delta bit is left out even when quantizer deltas are
             // on. Turning them on here tests that gap.
             fh.delta_params.delta_q_present   = 1;
             fh.delta_params.delta_q_res       = 2;
             pic.pcs->rst_info[0].frame_restoration_type = RESTORE_WIENER;
             pic.pcs->rst_info[0].restoration_unit_size  = 64;
         },
         [](const P &p, const Picture &) {
             EXPECT_EQ(p.allow_intrabc, 1u);
             EXPECT_EQ(p.loop_filter_level[0], 0u); // no filter syntax with IntraBC
             EXPECT_FALSE(p.uses_lr);
         },
         64, 64, [](SequenceControlSet &s) {
             s.seq_header.seq_choose_screen_content_tools = 2;
             // CDEF and restoration are on for the sequence and a Wiener filter is chosen in the
             // setup, so IntraBC alone accounts for their missing syntax.
             s.seq_header.enable_cdef = s.seq_header.enable_restoration = 1;
         }},
        {"segmentation",
         [](Picture &pic) {
             SegmentationParams &seg   = pic.ppcs->segmentation_params;
             seg.segmentation_enabled  = 1;
             // The first index is the segment and the second the feature. Features 0 and 1 carry
             // signed values, feature 5 an unsigned one of 3 bits and feature 6 just its enable
             // bit, so the four cover the different ways a value is coded.
             seg.feature_enabled[0][0] = 1;
             seg.feature_data[0][0]    = -40;
             seg.feature_enabled[3][1] = 1;
             seg.feature_data[3][1]    = 21;
             seg.feature_enabled[5][5] = 1;
             seg.feature_data[5][5]    = 6;
             seg.feature_enabled[7][6] = 1;
         },
         [](const P &p, const Picture &) {
             EXPECT_EQ(p.feature_value[0][0], -40);
             EXPECT_EQ(p.feature_value[3][1], 21);
             EXPECT_EQ(p.feature_value[5][5], 6);
             EXPECT_EQ(p.feature_enabled[7][6], 1u);
             EXPECT_EQ(p.feature_enabled[7][7], 0u);
         }},
        {"segmentation_with_primary",
         [](Picture &pic) {
             inter_picture(pic);
             SegmentationParams &seg      = pic.ppcs->segmentation_params;
             seg.segmentation_enabled     = 1;
             // These flags are coded only with a primary reference; without one they are taken as
             // 1. With update_data at 0 no feature bits follow.
             seg.segmentation_update_map  = 1;
             seg.segmentation_update_data = 0;
         },
         [](const P &p, const Picture &) {
             EXPECT_EQ(p.segmentation_update_map, 1u);
             EXPECT_EQ(p.segmentation_temporal_update, 0u);
             EXPECT_EQ(p.segmentation_update_data, 0u);
         }},
        {"delta_q",
         [](Picture &pic) {
             pic.ppcs->frm_hdr.delta_params.delta_q_present = 1;
             pic.ppcs->frm_hdr.delta_params.delta_q_res     = 4;
         },
         [](const P &p, const Picture &pic) {
             EXPECT_EQ(p.delta_q_res, 2u);
             EXPECT_EQ(p.delta_lf_present, 0u);
             EXPECT_EQ(pic.ppcs->frm_hdr.prev_qindex[0], 100);
         }},
        {"quantizer_deltas_and_matrices",
         [](Picture &pic) {
             QuantizationParams &q = pic.ppcs->frm_hdr.quantization_params;
             q.delta_q_y_dc        = -5;
             // 63 and -64 are the limits of the 7-bit signed delta. U and V are equal here, as are
             // qm_u and qm_v, because without separate chroma deltas one value is sent for both.
             q.delta_q_u_dc = q.delta_q_v_dc = 63;
             q.delta_q_u_ac = q.delta_q_v_ac = -64;
             q.using_qmatrix                 = 1;
             q.qm_y = 3, q.qm_u = 9, q.qm_v = 9;
         },
         [](const P &p, const Picture &) {
             EXPECT_EQ(p.qm_y, 3u);
             EXPECT_EQ(p.qm_u, 9u);
         }},
        {"lossless",
         [](Picture &pic) {
             pic.ppcs->frm_hdr.quantization_params.base_q_idx = 0;
             // The picture's flags are set by hand to match the base index of 0. The parser works
             // out losslessness from the quantizer values, so flags that disagreed would make the
             // two sides expect different syntax.
             pic.ppcs->frm_hdr.coded_lossless = pic.ppcs->frm_hdr.all_lossless = 1;
         },
         [](const P &p, const Picture &) {
             EXPECT_TRUE(p.coded_lossless);
             EXPECT_EQ(p.delta_q_present, 0u);
         }},
        {"cdef_pairs_follow_the_bits",
         [](Picture &pic) {
             FrameCdefParams &c   = pic.ppcs->frm_hdr.cdef_params;
             c.cdef_bits          = 2;
             c.nb_cdef_strengths  = 3; // fewer than the blocks can index
             for (int i = 0; i < 4; ++i) {
                 // Luma strengths are 5, 14, 23 and 32, chroma 63, 56, 49 and 42. The fourth pair
                 // lies past nb_cdef_strengths but must still be written, as 2 bits can select it;
                 // the check looks for its 32.
                 c.cdef_y_strength[i]  = (uint8_t)(9 * i + 5);
                 c.cdef_uv_strength[i] = (uint8_t)(63 - 7 * i);
             }
         },
         [](const P &p, const Picture &) { EXPECT_EQ(p.cdef_y_strength[3], 32u); },
         64, 64, [](SequenceControlSet &s) { s.seq_header.enable_cdef = 1; }},
        {"reduced_still_picture",
         [](Picture &pic) {
             // A render size of its own, with no override flag to write.
             pic.ppcs->frm_hdr.render_and_frame_size_different = 1;
             pic.ppcs->render_width                            = 50;
             pic.ppcs->render_height                           = 40;
         },
         [](const P &p, const Picture &) {
             // The reduced header has no override bit, so it reads as 0, yet the render size is
             // still coded and must come through.
             EXPECT_EQ(p.frame_size_override_flag, 0u);
             EXPECT_EQ(p.render_width, 50u);
             EXPECT_EQ(p.render_height, 40u);
         },
         64, 64, [](SequenceControlSet &s) {
             s.seq_header.still_picture = s.seq_header.reduced_still_picture_header = 1;
         }},
        {"shown_again",
         [](Picture &pic) { pic.ppcs->frm_hdr.frame_to_show_map_idx = 5; },
         [](const P &p, const Picture &) {
             EXPECT_EQ(p.show_existing_frame, 1u);
             EXPECT_EQ(p.frame_to_show_map_idx, 5u);
         }},
    };
    // Every restoration type on each plane, every luma unit size, chroma halved or not.
    struct Lr {
        // Filter type for each plane, then the luma and chroma unit sizes. U and V share one size
        // because the header has a single chroma shift.
        int32_t y, u, v, size, uv_size;
        bool    sb128;
    } const lrs[] = {
        {RESTORE_NONE, RESTORE_NONE, RESTORE_NONE, 64, 64, false},
        {RESTORE_WIENER, RESTORE_NONE, RESTORE_NONE, 64, 64, false},
        {RESTORE_SGRPROJ, RESTORE_WIENER, RESTORE_SWITCHABLE, 128, 64, false},
        {RESTORE_SWITCHABLE, RESTORE_SGRPROJ, RESTORE_NONE, 256, 256, false},
        {RESTORE_NONE, RESTORE_NONE, RESTORE_WIENER, 128, 128, true},
        {RESTORE_WIENER, RESTORE_WIENER, RESTORE_WIENER, 256, 128, true},
    };
    for (const Lr &lr : lrs)
        cases.push_back({"restoration",
                         [lr](Picture &pic) {
                             const int32_t types[3] = {lr.y, lr.u, lr.v};
                             for (int i = 0; i < 3; ++i) {
                                 pic.pcs->rst_info[i].frame_restoration_type = types[i];
                                 pic.pcs->rst_info[i].restoration_unit_size  = i ? lr.uv_size : lr.size;
                             }
                         },
                         [lr](const P &p, const Picture &) {
                             // Without a filter on any plane no unit size is coded, so the first
                             // row ends here.
                             if (!p.uses_lr)
                                 return;
                             EXPECT_EQ(p.loop_restoration_size[0], (uint32_t)lr.size);
                             // Relies on RESTORE_NONE being 0. With both chroma planes off there
                             // is no shift bit and the stored chroma size does not matter.
                             if (lr.u || lr.v)
                                 EXPECT_EQ(p.loop_restoration_size[1], (uint32_t)lr.uv_size);
                         },
                         64, 64, [lr](SequenceControlSet &s) {
                             s.seq_header.enable_restoration = 1;
                             // A 128 superblock rules out units of 64, so one bit chooses between
                             // 128 and 256. The other rows need one bit for 64 and two for the
                             // larger sizes. The superblock is 128 / 4 = 32 units wide, and 32 is
                             // 2 to the power 5.
                             if (lr.sb128) {
                                 s.seq_header.sb_block_size   = BLOCK_128X128;
                                 s.seq_header.sb_mi_size      = 32;
                                 s.seq_header.sb_mi_size_log2 = 5;
                             }
                         }});
    // Each global-motion type, against the identity and against a primary reference's models.
    for (int type : {TRANSLATION, ROTZOOM, AFFINE})
        for (int primary : {0, 1})
            for (int hp : {0, 1})
                cases.push_back({"global_motion",
                                 [=](Picture &pic) {
                                     inter_picture(pic);
                                     pic.ppcs->frm_hdr.allow_high_precision_mv = (uint8_t)hp;
                                     // With a primary reference the parameters are coded as
                                     // differences from ref_global_motion, and without one from
                                     // the identity.
                                     pic.ppcs->frm_hdr.primary_ref_frame       = primary ? 3 : PRIMARY_REF_NONE;
                                     for (int r = 1; r <= 7; ++r) {
                                         // Odd references get the tested type and even ones the
                                         // identity, so a coded model is followed by one without
                                         // parameters. The reference models use variant r + 1, so
                                         // the differences are not zero: for ROTZOOM the first
                                         // translation is one step lower than its reference.
                                         pic.ppcs->global_motion[r] = gm_model(r % 2 ? type : IDENTITY, r);
                                         if (primary)
                                             pic.pcs->ref_global_motion[r] = gm_model(type, r + 1);
                                     }
                                 },
                                 nullptr});
    cases.push_back({"grain_key",
                     [](Picture &pic) { pic.ppcs->film_grain_params = grain(0); },
                     [](const P &p, const Picture &pic) {
                         expect_grain(p.film_grain, pic.ppcs->film_grain_params);
                         // The writer sets this itself: a key frame has no reference to take grain
                         // from, so the parameters are sent in full.
                         EXPECT_EQ(pic.ppcs->film_grain_params.update_parameters, 1);
                     },
                     64, 64, grain_sequence});
    cases.push_back({"grain_reuses_last",
                     [](Picture &pic) {
                         inter_picture(pic);
                         pic.use_references();
                         pic.ppcs->film_grain_params       = grain(1);
                         pic.refs[0].film_grain_params     = grain(1);
                         pic.refs[0].film_grain_params.random_seed = 7; // the seed is not compared
                         // The header names the slot and not the place in the reference list.
                         // Mapping the first reference to slot 6 makes the two differ, so 6 is
                         // expected and not 0.
                         pic.ppcs->frm_hdr.ref_frame_idx[0] = 6;
                     },
                     [](const P &p, const Picture &pic) {
                         EXPECT_EQ(p.film_grain.update_grain, 0u);
                         EXPECT_EQ(p.film_grain.film_grain_params_ref_idx, 6u);
                         EXPECT_EQ(pic.ppcs->film_grain_params.update_parameters, 0);
                     },
                     64, 64, grain_sequence});
    cases.push_back({"grain_reuses_bwdref",
                     [](Picture &pic) {
                         inter_picture(pic);
                         pic.use_references();
                         pic.ppcs->slice_type          = 0; // B
                         pic.ppcs->film_grain_params   = grain(2);
                         // The first reference's grain differs in one scaling value and the
                         // second's is equal, so the writer must go on to the second. Counted from
                         // LAST as 0, BWDREF is 4.
                         pic.refs[0].film_grain_params = grain(3);
                         pic.refs[1].film_grain_params = grain(2);
                     },
                     [](const P &p, const Picture &) {
                         EXPECT_EQ(p.film_grain.update_grain, 0u);
                         EXPECT_EQ(p.film_grain.film_grain_params_ref_idx, 4u); // BWDREF, not ALTREF
                     },
                     64, 64, grain_sequence});
    cases.push_back({"grain_new_on_inter",
                     [](Picture &pic) {
                         inter_picture(pic);
                         pic.use_references();
                         pic.ppcs->film_grain_params   = grain(4);
                         pic.refs[0].film_grain_params = grain(4);
                         // The reference's grain is equal and would be reused, but this flag makes
                         // the writer send the parameters again.
                         pic.ppcs->film_grain_params.ignore_ref = 1;
                     },
                     [](const P &p, const Picture &pic) { expect_grain(p.film_grain, pic.ppcs->film_grain_params); },
                     64, 64, grain_sequence});
    cases.push_back({"wider_than_4096",
                     nullptr,
                     [](const P &p, const Picture &) {
                         EXPECT_EQ(p.tile_info.tile_cols_log2, 1u); // the minimum, without a coded increment
                         // 4160 samples are 65 superblocks of 64, one more than the 64 a tile may
                         // span, so two columns are forced. The first takes (65 + 1) / 2 = 33
                         // superblocks and the second 32. A start is counted in units of 4
                         // samples, 16 to a superblock.
                         EXPECT_EQ(p.tile_info.tile_cols, 2u);
                         EXPECT_EQ(p.tile_info.context_update_tile_id, 1u);
                         EXPECT_EQ(p.tile_info.mi_col_starts[1], 33u * 16);
                     },
                     4160, 64});
    for (uint32_t bytes : {255u, 256u})
        cases.push_back({bytes == 255 ? "tiles_2x2_255" : "tiles_2x2_256",
                         [bytes](Picture &pic) {
                             pic.layout(1, 1);
                             // Sizes in tile order. The largest of the first three decides the
                             // width of the size field: 255 needs one byte and 256 needs two. The
                             // 70000 would need three, so counting the last tile would show.
                             pic.fake_tile_bytes({bytes, 17, bytes, 70000}); // the last tile never counts
                         },
                         [bytes](const P &p, const Picture &pic) {
                             EXPECT_EQ(p.tile_info.tile_cols, 2u);
                             EXPECT_EQ(p.tile_info.tile_rows, 2u);
                             EXPECT_EQ(p.tile_info.context_update_tile_id, 3u);
                             EXPECT_EQ(p.tile_info.tile_size_bytes_minus_1, bytes == 255 ? 0u : 1u);
                             // The writer also keeps the chosen width in the picture, and it has
                             // to match what the header tells the decoder.
                             EXPECT_EQ(pic.pcs->tile_size_bytes_minus_1, p.tile_info.tile_size_bytes_minus_1);
                             // The 128 samples are split into two columns of 64, and 64 / 4 = 16.
                             EXPECT_EQ(p.tile_info.mi_col_starts[1], 16u);
                         },
                         128, 128});
    return cases;
}

// Runs the table with a new picture for each row, so nothing a setup or the writer changes reaches
// the next one.
TEST(FrameHeaderWriterTest, HeadersReadBack) {
    for (const HeaderCase &c : header_cases()) {
        SCOPED_TRACE(c.name);
        Picture pic(c.w, c.h, c.seq);
        ASSERT_NE(pic.handle, nullptr);
        if (c.setup)
            c.setup(pic);
        const bool shown_again = !strcmp(c.name, "shown_again");
        uint8_t    payload[2048];
        // The fill has ones in its low bits, so the zero padding checked below must come from the
        // writer and not from the buffer.
        memset(payload, 0xEE, sizeof(payload));
        const uint32_t bytes = write_frame_header_obu_payload(pic.scs, pic.ppcs.get(), payload, shown_again, shown_again);
        // The parser needs the state of the reference slots as well as the sequence header, since
        // an inter header depends on earlier frames.
        const av1_parse::DecoderState st = pic.reference_slots();
        P                             p;
        ASSERT_TRUE(av1_parse::parse_frame_header(payload, bytes, pic.seq, st, &p));
        if (shown_again) {
            EXPECT_EQ(bytes, 1u);
            EXPECT_EQ(payload[0], 0xD8); // 1, 101, then the trailing 1
        } else {
            expect_common(p, pic);
            // The header ends in its last byte, padded with zero bits.
            EXPECT_EQ((p.bits + 7) / 8, bytes);
            // With 13 bits the header takes 2 bytes and leaves 3 bits over; the mask is then (1 <<
            // 3) - 1 = 7.
            if (p.bits % 8)
                EXPECT_EQ(payload[bytes - 1] & ((1 << (8 - p.bits % 8)) - 1), 0);
        }
        if (c.check)
            c.check(p, pic);
    }
}

// Syntax the writer leaves out goes with its flag as 0 and an error logged.
TEST(FrameHeaderWriterTest, UnsupportedFlagsWrittenAsZero) {
    Picture pic(64, 64);
    ASSERT_NE(pic.handle, nullptr);
    // An inter picture with a primary reference is needed here, because the temporal update flag
    // is coded only when there is one.
    inter_picture(pic);
    pic.ppcs->frm_hdr.loop_filter_params.loop_filter_delta_enabled = 1;
    // Quantizer deltas must be on for the loop filter delta bit to be coded; otherwise a 0 would
    // prove nothing.
    pic.ppcs->frm_hdr.delta_params.delta_q_present                 = 1;
    pic.ppcs->frm_hdr.delta_params.delta_q_res                     = 1;
    pic.ppcs->frm_hdr.delta_params.delta_lf_present                = 1;
    SegmentationParams &seg                                        = pic.ppcs->segmentation_params;
    seg.segmentation_enabled = seg.segmentation_update_map = seg.segmentation_temporal_update = 1;
    // Created before the write so it catches the messages logged during it.
    LogCapture log(RYX_LOG_ERROR);
    uint8_t    payload[2048];
    const uint32_t bytes = write_frame_header_obu_payload(pic.scs, pic.ppcs.get(), payload, 0, 0);
    P              p;
    // Parsing to the end shows that the flags are 0 and that none of the syntax they would bring
    // in was written.
    ASSERT_TRUE(av1_parse::parse_frame_header(payload, bytes, pic.seq, pic.reference_slots(), &p));
    EXPECT_EQ(p.loop_filter_delta_enabled, 0u);
    EXPECT_EQ(p.delta_lf_present, 0u);
    EXPECT_EQ(p.segmentation_temporal_update, 0u);
    const std::string text = log.text();
    for (const char *msg : {"Loop Filter is not supported yet", "delta_lf_present not supported yet",
                            "Temporal update is not supported yet!"})
        EXPECT_NE(text.find(msg), std::string::npos) << msg;
}

TEST(FrameHeaderWriterTest, FilmGrainEquality) {
    const FilmGrainParams a = grain(5);
    // Each row changes one thing in a copy of the same grain and gives the result expected. The
    // random seed and the update flag do not count. Entries past the coded ones do not count
    // either: point 5 of 2, luma coefficient 4 of 4, Cb coefficient 5 of 5. The last Cr
    // coefficient, index 4 of 5, does.
    struct Case {
        const char                           *name;
        std::function<void(FilmGrainParams &)> change;
        int                                   equal;
    } const cases[] = {
        {"same", nullptr, 1},
        {"seed", [](FilmGrainParams &g) { g.random_seed ^= 1; }, 1},
        {"update flag", [](FilmGrainParams &g) { g.update_parameters = 1; }, 1},
        {"apply", [](FilmGrainParams &g) { g.apply_grain = 0; }, 0},
        {"scaling point", [](FilmGrainParams &g) { g.scaling_points_y[1][1]++; }, 0},
        {"cr point", [](FilmGrainParams &g) { g.scaling_points_cr[0][0]++; }, 0},
        {"ar coefficient", [](FilmGrainParams &g) { g.ar_coeffs_cr[4] = 9; }, 0},
        {"past the coded points", [](FilmGrainParams &g) { g.scaling_points_y[5][1] = 77; }, 1},
        {"past the coded coefficients", [](FilmGrainParams &g) { g.ar_coeffs_y[4] = g.ar_coeffs_cb[5] = 3; }, 1},
        {"lag", [](FilmGrainParams &g) { g.ar_coeff_lag = 2; }, 0},
        {"cb offset", [](FilmGrainParams &g) { g.cb_offset = 0; }, 0},
        {"overlap", [](FilmGrainParams &g) { g.overlap_flag = 0; }, 0},
        {"scale shift", [](FilmGrainParams &g) { g.grain_scale_shift = 0; }, 0},
        {"chroma from luma", [](FilmGrainParams &g) { g.chroma_scaling_from_luma = 1; }, 0},
    };
    for (const Case &c : cases) {
        // A new copy per row, so changes do not add up. The "same" row has no change function and
        // compares two equal sets.
        FilmGrainParams b = a;
        if (c.change)
            c.change(b);
        EXPECT_EQ(ryx_aom_film_grain_params_equal(&a, &b), c.equal) << c.name;
    }
}

} // namespace
