/*
 * Codes the AV1 uncompressed frame header bit by bit and joins it with the finished tiles into one
 * unit of the output bitstream. The header struct is filled first, by the defaults and by the two
 * set functions that copy the quantizer, lossless and filter decisions of the picture control sets
 * into it. The main header writer then emits the fields in syntax order, and its conditions have
 * to match those by which a decoder knows which fields are present. Several writers also change
 * the state they read, such as slot bookkeeping, tile limits and grain point counts. Tiles must be
 * finished before the header is written, because their byte counts set the width of the tile size
 * fields, which the unit writer reads back afterwards.
 */
#include "entropy/frame_header.h"

#include <string.h>

#include <atomic>

#include "common/av1_tables.h"
#include "entropy/entropy_coding.h"
#include "base/mem_utils.h"
#include "base/test_seams.h"
#include "picture/pcs.h"
#include "picture/reference_object.h"
#include "base/ryx_log.h"
#include "picture/sequence_control_set.h"

namespace {

// S_FRAME does not count as intra, so it takes the inter branches of the header.
bool frame_is_intra(const FrameHeader &fh) { return fh.frame_type == KEY_FRAME || fh.frame_type == INTRA_ONLY_FRAME; }

/* log2 of a power-of-two value of 1, 2, 4 or 8. */
uint32_t log2_small(uint32_t v) {
    // Both 0 and 1 give 0, and 8 gives 3 after three shifts, so results for the listed inputs fit
    // the 2-bit field that delta_q_res is coded in.
    uint32_t l = 0;
    while (v > 1) {
        v >>= 1;
        ++l;
    }
    return l;
}

/* The slot refreshed first (-1: none). */
int8_t lowest_set_bit(uint8_t flags) {
    // Scans from slot 0 upwards: flags of 0x0C (slots 2 and 3) give 2.
    for (int8_t i = 0; i < FH_REF_FRAMES; ++i)
        if (flags & (1 << i))
            return i;
    return -1;
}

// Yields null when there is no child control set or the list entry is empty, so callers test the
// result before they read from it.
const ReferenceObject *reference_object(const PictureControlSet *pcs, int list, int index) {
    const ObjectWrapper *w = pcs ? pcs->ref_pic_ptr_array[list][index] : nullptr;
    return w ? (const ReferenceObject *)w->payload : nullptr;
}

/* The two's complement su(1 + bits). */
void write_signed(WriteBitBuffer *wb, int32_t value, int bits) { wb_write_bits_from(wb, (uint32_t)value, bits); }

// A 4-bit count followed by two bytes per point: two points take 4 + 2 * 16 = 36 bits. The count
// is written as stored, so it has to fit 4 bits and the table behind points.
void write_scaling_points(WriteBitBuffer *wb, const int32_t (*points)[2], int32_t count) {
    wb_write_literal(wb, (uint32_t)count, 4);
    for (int32_t i = 0; i < count; ++i) {
        wb_write_literal(wb, (uint32_t)points[i][0], 8);
        wb_write_literal(wb, (uint32_t)points[i][1], 8);
    }
}

// The offset of 128 moves the signed range -128..127 to 0..255, so that a coefficient fits an
// unsigned byte: -5 is written as 123.
void write_ar_coeffs(WriteBitBuffer *wb, const int32_t *coeffs, int count) {
    for (int i = 0; i < count; ++i) wb_write_literal(wb, (uint32_t)(coeffs[i] + 128), 8);
}

// Codes one reference's model as type, matrix and translation. The parameters are coded relative
// to prev, so prev has to be the model the decoder holds at this point, or it rebuilds other
// values. An identity model ends after its single 0 bit.
void write_global_motion_model(WriteBitBuffer *wb, const WarpedMotionParams *params, const WarpedMotionParams *prev,
                               int allow_high_precision_mv) {
    // The type is a prefix code of up to three bits: IDENTITY is 0, ROTZOOM 11, TRANSLATION 101
    // and AFFINE 100.
    const int type = params->wmtype;
    wb_write_bit(wb, type != IDENTITY);
    if (type == IDENTITY)
        return;
    wb_write_bit(wb, type == ROTZOOM);
    if (type != ROTZOOM)
        wb_write_bit(wb, type == TRANSLATION);
    // The matrix goes out before the translation although it has the higher indices. ROTZOOM codes
    // entries 2 and 3 only, since the other two follow from them; AFFINE codes 2 to 5.
    if (type >= ROTZOOM) {
        // The matrix in Q15 of the coded precision; the diagonal around 1.
        const int last = type == AFFINE ? 5 : 3;
        for (int i = 2; i <= last; ++i) {
            // Entries 2 and 5 are the diagonal, where 1.0 is 65536 in the stored Q16 and 32768
            // after the shift. Subtracting it keeps the value small enough for int16_t: 65736
            // becomes 32868 - 32768 = 100.
            const int32_t sub = (i == 2 || i == 5) ? 32768 : 0;
            wb_write_signed_subexp_ref(wb, 4097, 3, (int16_t)((prev->wmmat[i] >> 1) - sub),
                                       (int16_t)((params->wmmat[i] >> 1) - sub));
        }
    }
    const bool translation_only = type == TRANSLATION;
    // A pure translation is coded more coarsely than one that comes with a matrix. One whole
    // sample, 65536, becomes 8 with high-precision vectors (shift 13), 4 without them (shift 14)
    // and 64 beside a matrix (shift 10). The bit count bounds the magnitude: 12 bits give 4097,
    // the same bound as for the matrix entries above.
    const int  bits  = translation_only ? (allow_high_precision_mv ? 9 : 8) : 12;
    const int  shift = translation_only ? (allow_high_precision_mv ? 13 : 14) : 10;
    for (int i = 0; i < 2; ++i)
        wb_write_signed_subexp_ref(wb, (int16_t)((1 << bits) + 1), 3, (int16_t)(prev->wmmat[i] >> shift),
                                   (int16_t)(params->wmmat[i] >> shift));
}

// Predictor for frames without a primary reference. The two diagonal entries are 1.0 in Q16 and
// the rest 0, so the matrix differences of a near-identity model stay small.
const WarpedMotionParams kIdentity = {IDENTITY, {0, 0, 1 << 16, 0, 0, 1 << 16}, 0, 0, 0, 0, 0};

/* Restoration types as lr_type codes them. */
uint32_t lr_type_code(int32_t type) {
    // The switch maps by name, so the code does not depend on the numeric order of the restoration
    // enum. Any other type is written as 0, no restoration.
    switch (type) {
    case RESTORE_SWITCHABLE: return 1;
    case RESTORE_WIENER: return 2;
    case RESTORE_SGRPROJ: return 3;
    default: return 0;
    }
}

// Read when a header gets its defaults, so a change reaches headers initialised afterwards and
// leaves existing ones as they are. Being atomic, it may be set on one thread while another fills
// in defaults.
std::atomic<uint8_t> g_forced_disable_cdf_update{0};

} // namespace

// Any nonzero argument is stored as 1, because the value ends up in a one-bit header field.
extern "C" void ryx_test_force_disable_cdf_update(uint8_t on) { g_forced_disable_cdf_update = on ? 1 : 0; }

// Clears the whole header, then sets the fields whose neutral value is not 0. It must run before
// the set functions and any other code that fills the header, as it discards what is there.
extern "C" void ryx_frame_header_defaults(FrameHeader *fh) {
    memset(fh, 0, sizeof(*fh));
    fh->disable_cdf_update    = g_forced_disable_cdf_update;
    fh->show_frame            = 1;
    fh->primary_ref_frame     = PRIMARY_REF_NONE;
    fh->refresh_frame_context = 1;
    fh->interpolation_filter  = SWITCHABLE_FILTER;
    // 3 is the lowest damping the syntax can express; the CDEF writer subtracts 3, so a 0 left
    // here would wrap around.
    fh->cdef_params.cdef_damping = 3;
    for (int i = 0; i < FH_REF_FRAMES; ++i) {
        // -1 marks a slot without a known picture. The search in wb_write_frame_size_with_refs
        // skips such slots instead of matching them by number.
        fh->ref_order_hint[i] = -1;
        fh->slot_table[i]     = -1;
    }
}

// Returns 1 when a decoder that reuses b's parameters would get a's grain. The random seed is left
// out on purpose of the comparison: it is coded for each frame with grain, even when the other
// parameters are taken from a reference.
extern "C" int ryx_aom_film_grain_params_equal(const FilmGrainParams *a, const FilmGrainParams *b) {
    if (a->apply_grain != b->apply_grain || a->overlap_flag != b->overlap_flag ||
        a->clip_to_restricted_range != b->clip_to_restricted_range ||
        a->chroma_scaling_from_luma != b->chroma_scaling_from_luma || a->scaling_shift != b->scaling_shift ||
        a->ar_coeff_lag != b->ar_coeff_lag || a->ar_coeff_shift != b->ar_coeff_shift ||
        a->grain_scale_shift != b->grain_scale_shift || a->cb_mult != b->cb_mult ||
        a->cb_luma_mult != b->cb_luma_mult || a->cb_offset != b->cb_offset || a->cr_mult != b->cr_mult ||
        a->cr_luma_mult != b->cr_luma_mult || a->cr_offset != b->cr_offset || a->num_y_points != b->num_y_points ||
        a->num_cb_points != b->num_cb_points || a->num_cr_points != b->num_cr_points)
        return 0;
    // The coded entries only (what lies past the counts is never written),
    // counts held to the tables' sizes.
    const int lag    = ryx_clamp(a->ar_coeff_lag, 0, 3);
    // The number of autoregressive neighbours for the lag: lag 2 gives 2 * 2 * 3 = 12 and lag 3
    // gives 24. Chroma has one more coefficient, for the luma contribution, when there are luma
    // points. The film grain writer uses the same formulas, so both look at the same entries.
    const int luma   = 2 * lag * (lag + 1);
    const int chroma = luma + (a->num_y_points > 0);
    // The counts were found equal above, so those of a hold for b too. The clamp keeps memcmp
    // inside the tables even when a stored count is out of range.
    const int y = ryx_clamp(a->num_y_points, 0, 14), cb = ryx_clamp(a->num_cb_points, 0, 10),
              cr = ryx_clamp(a->num_cr_points, 0, 10);
    if (memcmp(a->scaling_points_y, b->scaling_points_y, sizeof(a->scaling_points_y[0]) * y) ||
        memcmp(a->scaling_points_cb, b->scaling_points_cb, sizeof(a->scaling_points_cb[0]) * cb) ||
        memcmp(a->scaling_points_cr, b->scaling_points_cr, sizeof(a->scaling_points_cr[0]) * cr) ||
        memcmp(a->ar_coeffs_y, b->ar_coeffs_y, sizeof(a->ar_coeffs_y[0]) * luma) ||
        memcmp(a->ar_coeffs_cb, b->ar_coeffs_cb, sizeof(a->ar_coeffs_cb[0]) * chroma) ||
        memcmp(a->ar_coeffs_cr, b->ar_coeffs_cr, sizeof(a->ar_coeffs_cr[0]) * chroma))
        return 0;
    return 1;
}

// Writes nothing when the sequence has super-resolution off. Otherwise one bit tells whether the
// width is scaled, and the denominator follows in 3 bits as its distance from 9: 8 gives the
// single bit 0, while 12 gives a 1 and then the value 3. Denominators therefore have to lie in
// 8..16.
extern "C" void wb_write_superres_params(const SequenceControlSet *scs, const PictureParentControlSet *ppcs,
                                         WriteBitBuffer *wb) {
    if (!scs->seq_header.enable_superres)
        return;
    const uint8_t denom = ppcs->av1_cm->superres_scale_denominator;
    wb_write_bit(wb, denom != 8);
    if (denom != 8)
        wb_write_literal(wb, denom - 9u, 3);
}

// Sizes are coded minus 1 in 16 bits, so a render size of 0 would wrap to 65535; 1 to 65536 can be
// expressed.
extern "C" void wb_write_render_size(const PictureParentControlSet *ppcs, WriteBitBuffer *wb) {
    const uint8_t different = ppcs->frm_hdr.render_and_frame_size_different;
    wb_write_bit(wb, different);
    if (different) {
        wb_write_literal(wb, ppcs->render_width - 1u, 16);
        wb_write_literal(wb, ppcs->render_height - 1u, 16);
    }
}

// Without the override the decoder takes the size from the sequence header, and only the
// super-resolution and render size follow. The coded width is the one after upscaling, since the
// decoder derives the narrower coded width from the super-resolution denominator.
extern "C" void wb_write_frame_size(const SequenceControlSet *scs, const PictureParentControlSet *ppcs,
                                    int frame_size_override_flag, WriteBitBuffer *wb) {
    if (frame_size_override_flag) {
        const AV1Common *cm = ppcs->av1_cm;
        // The field widths come from the sequence header state, so set_frame_size_bits must have
        // run before a header states its own size.
        wb_write_literal(wb, (uint32_t)cm->superres_upscaled_width - 1, scs->seq_header.frame_width_bits);
        wb_write_literal(wb, (uint32_t)cm->superres_upscaled_height - 1, scs->seq_header.frame_height_bits);
    }
    wb_write_superres_params(scs, ppcs, wb);
    wb_write_render_size(ppcs, wb);
}

// Offers each reference in turn as the source of the frame size, one bit per reference. The first
// match ends the list; after it only the super-resolution parameters follow, as the render size is
// inherited too. Without a match seven 0 bits go out and then the explicit size.
extern "C" void wb_write_frame_size_with_refs(const SequenceControlSet *scs, const PictureParentControlSet *ppcs,
                                              WriteBitBuffer *wb) {
    const FrameHeader       &fh  = ppcs->frm_hdr;
    const PictureControlSet *pcs = ppcs->child_pcs;
    const AV1Common         *cm  = ppcs->av1_cm;
    for (int i = 0; i < FH_REFS_PER_FRAME; ++i) {
        // Goes from the reference to its slot and on to the picture number kept for that slot.
        // That number is then looked up in both reference lists, since the slot itself does not
        // hold the picture's dimensions here.
        const int32_t number = fh.ref_order_hint[fh.ref_frame_idx[i] & 7];
        bool          found  = false;
        for (int list = 0; list < MAX_REF_LISTS && number != -1 && !found; ++list)
            for (int k = 0; k < MAX_REFS_PER_LIST && !found; ++k) {
                const ReferenceObject *ref = reference_object(pcs, list, k);
                // The size the decoder keeps for the slot: upscaled width and frame height.
                found = ref && ref->reference_picture && ref->ref_picture_number == (uint64_t)(int64_t)number &&
                        ref->upscaled_width == cm->superres_upscaled_width &&
                        ref->frame_height == cm->superres_upscaled_height;
            }
        wb_write_bit(wb, found);
        if (found) {
            wb_write_superres_params(scs, ppcs, wb);
            return;
        }
    }
    wb_write_frame_size(scs, ppcs, 1, wb);
}

// A zero offset costs one bit. Otherwise a 1 and seven bits of two's complement follow, which
// covers -64..63: -3 is written as 1 and then 1111101.
extern "C" void wb_write_delta_q(WriteBitBuffer *wb, int delta_q) {
    wb_write_bit(wb, delta_q != 0);
    if (delta_q)
        write_signed(wb, delta_q, 6);
}

// Copies the picture's final quantizer into the header. It must run after the base index, the
// matrix levels and the lossless signals are settled and before the header is written, because the
// header writer reads nothing but these copies.
extern "C" void ryx_frame_header_set_quantizer(PictureControlSet *pcs) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    QuantizationParams            &q    = pcs->ppcs->frm_hdr.quantization_params;
    q.base_q_idx                        = ppcs->base_qindex;
    q.delta_q_y_dc                      = 0;
    q.delta_q_u_dc                      = ppcs->delta_q_u_dc;
    q.delta_q_u_ac                      = ppcs->delta_q_u_ac;
    q.delta_q_v_dc                      = ppcs->delta_q_v_dc;
    q.delta_q_v_ac                      = ppcs->delta_q_v_ac;
    q.using_qmatrix                     = ppcs->using_qmatrix;
    q.qm_y                              = pcs->qm_level[0];
    q.qm_u                              = pcs->qm_level[1];
    q.qm_v                              = pcs->qm_level[2];
    // The lossless state mode decision coded with: the decoder derives the
    // same from the quantizer and the segments, and reads no delta-q, loop
    // filter, CDEF, restoration or transform-mode syntax where it implies them.
    FrameHeader &fh   = pcs->ppcs->frm_hdr;
    fh.coded_lossless = pcs->md_signals.coded_lossless;
    fh.all_lossless   = pcs->md_signals.all_lossless;
    if (!q.base_q_idx)
        fh.delta_params.delta_q_present = 0; // not coded with a zero base: the blocks code no delta
}

// Copies the chosen loop filter and CDEF parameters into the header, so it must run after both
// searches and before the header is written. With the deblocking filter disabled its levels become
// 0, whatever the search left behind.
extern "C" void ryx_frame_header_set_filters(PictureParentControlSet *ppcs) {
    FrameLoopFilterParams  &lf  = ppcs->frm_hdr.loop_filter_params;
    const LoopFilterParams &src = ppcs->lf_params;
    const bool              on  = ppcs->dlf_ctrls.enabled != 0;
    for (int i = 0; i < 4; ++i) lf.loop_filter_level[i] = on ? src.loop_filter_level[i] : 0;
    lf.loop_filter_sharpness     = on ? src.loop_filter_sharpness : 0;
    lf.loop_filter_delta_enabled = on ? src.mode_ref_delta_enabled : 0;
    FrameCdefParams  &cdef = ppcs->frm_hdr.cdef_params;
    const CdefParams &cp   = ppcs->cdef_params;
    // Held to 3..6 because the header has just 2 bits for damping - 3.
    cdef.cdef_damping      = (uint8_t)(cp.cdef_damping < 3 ? 3 : cp.cdef_damping > 6 ? 6 : cp.cdef_damping);
    cdef.cdef_bits         = (uint8_t)cp.cdef_bits;
    cdef.nb_cdef_strengths = cp.nb_cdef_strengths;
    for (int i = 0; i < FH_CDEF_STRENGTHS; ++i) {
        // With cdef_bits of 2 the first four strengths are taken over and the rest cleared. The
        // check against CDEF_MAX_STRENGTHS keeps the read inside the source table.
        const bool used        = i < CDEF_MAX_STRENGTHS && i < (1 << cp.cdef_bits);
        cdef.cdef_y_strength[i]  = used ? cp.cdef_y_strength[i] : 0;
        cdef.cdef_uv_strength[i] = used ? cp.cdef_uv_strength[i] : 0;
    }
}

// Writes the base index, the offsets and the matrix levels. V has offsets and a matrix level of
// its own only when the sequence allows separate chroma quantizers; otherwise the decoder reuses
// those of U, so the two must then be equal in the encoder as well.
extern "C" void wb_write_quantization_params(const SequenceControlSet *scs, const PictureParentControlSet *ppcs,
                                             WriteBitBuffer *wb) {
    const QuantizationParams &q        = ppcs->frm_hdr.quantization_params;
    const int                 separate = ryx_separate_uv_delta_q(scs);
    wb_write_literal(wb, q.base_q_idx, 8);
    wb_write_delta_q(wb, q.delta_q_y_dc);
    // A difference in either the DC or the AC offset is enough, and then both V offsets are
    // written, including one that equals its U counterpart.
    const int diff_uv_delta = separate && (q.delta_q_u_dc != q.delta_q_v_dc || q.delta_q_u_ac != q.delta_q_v_ac);
    if (separate)
        wb_write_bit(wb, diff_uv_delta);
    wb_write_delta_q(wb, q.delta_q_u_dc);
    wb_write_delta_q(wb, q.delta_q_u_ac);
    if (diff_uv_delta) {
        wb_write_delta_q(wb, q.delta_q_v_dc);
        wb_write_delta_q(wb, q.delta_q_v_ac);
    }
    wb_write_bit(wb, q.using_qmatrix);
    if (q.using_qmatrix) {
        wb_write_literal(wb, q.qm_y, 4);
        wb_write_literal(wb, q.qm_u, 4);
        if (separate)
            wb_write_literal(wb, q.qm_v, 4);
    }
}

// Writes the segmentation switch, the update flags and the feature table. A disabled segmentation
// takes a single 0 bit.
extern "C" void wb_write_segmentation_params(PictureParentControlSet *ppcs, WriteBitBuffer *wb) {
    SegmentationParams &seg = ppcs->segmentation_params;
    wb_write_bit(wb, seg.segmentation_enabled);
    if (!seg.segmentation_enabled)
        return;
    // Without a primary reference there is no earlier segmentation to keep. The decoder then
    // assumes that map and data are both updated, so no flags are written and the feature table
    // always follows.
    int update_data = 1;
    if (ppcs->frm_hdr.primary_ref_frame != PRIMARY_REF_NONE) {
        wb_write_bit(wb, seg.segmentation_update_map);
        if (seg.segmentation_update_map) {
            // Temporal prediction of the map is not supported: the blocks
            // code their segment ids, so the flag goes out as 0.
            if (seg.segmentation_temporal_update)
                RYX_LOG_ERR("Temporal update is not supported yet! \n");
            wb_write_bit(wb, 0);
        }
        update_data = seg.segmentation_update_data;
        wb_write_bit(wb, update_data);
    }
    if (!update_data)
        return;
    for (int i = 0; i < MAX_SEGMENTS; ++i)
        for (int j = 0; j < SEG_LVL_MAX; ++j) {
            // Each feature has its own enable bit; a value follows only when it is set, with the
            // width and signedness the two tables give for that feature. A signed value takes one
            // bit more than the table says.
            const int enabled = seg.feature_enabled[i][j] != 0;
            wb_write_bit(wb, enabled);
            if (!enabled)
                continue;
            const int bits = Segmentation_Feature_Bits[j];
            if (Segmentation_Feature_Signed[j])
                write_signed(wb, seg.feature_data[i][j], bits);
            else
                wb_write_literal(wb, (uint32_t)seg.feature_data[i][j], bits);
        }
}

// Writes nothing for a frame that allows IntraBC, since the decoder turns the in-loop filters off
// by itself there.
extern "C" void wb_write_loop_filter_params(const PictureParentControlSet *ppcs, WriteBitBuffer *wb) {
    const FrameLoopFilterParams &lf = ppcs->frm_hdr.loop_filter_params;
    if (ppcs->frm_hdr.allow_intrabc)
        return;
    wb_write_literal(wb, (uint32_t)lf.loop_filter_level[0], 6);
    wb_write_literal(wb, (uint32_t)lf.loop_filter_level[1], 6);
    // The two chroma levels are coded only when a luma level is nonzero. With both luma levels at
    // 0 the decoder skips deblocking entirely, so chroma levels set on their own would have no
    // effect.
    if (lf.loop_filter_level[0] || lf.loop_filter_level[1]) {
        wb_write_literal(wb, (uint32_t)lf.loop_filter_level[2], 6);
        wb_write_literal(wb, (uint32_t)lf.loop_filter_level[3], 6);
    }
    wb_write_literal(wb, (uint32_t)lf.loop_filter_sharpness, 3);
    // The reference and mode deltas are not written: the flag goes out as 0.
    if (lf.loop_filter_delta_enabled)
        RYX_LOG_ERR("Loop Filter is not supported yet \n");
    wb_write_bit(wb, 0);
}

// Writes the damping, the index width and the strength pairs; nothing at all for an IntraBC frame.
// Each pair takes 12 bits, so cdef_bits of 3 leads to eight pairs and 96 bits.
extern "C" void wb_write_cdef_params(const PictureParentControlSet *ppcs, WriteBitBuffer *wb) {
    const FrameCdefParams &cdef = ppcs->frm_hdr.cdef_params;
    if (ppcs->frm_hdr.allow_intrabc)
        return;
    wb_write_literal(wb, cdef.cdef_damping - 3u, 2);
    wb_write_literal(wb, cdef.cdef_bits, 2);
    // As many pairs as the blocks can index, whatever count is stored.
    for (int i = 0; i < (1 << cdef.cdef_bits); ++i) {
        wb_write_literal(wb, cdef.cdef_y_strength[i], 6);
        wb_write_literal(wb, cdef.cdef_uv_strength[i], 6);
    }
}

// Writes the restoration type of the three planes and then the unit sizes. The types come from the
// child control set, so the restoration search has to be complete.
extern "C" void wb_write_restoration_params(const SequenceControlSet *scs, const PictureParentControlSet *ppcs,
                                            WriteBitBuffer *wb) {
    if (ppcs->frm_hdr.allow_intrabc)
        return;
    const RestorationInfo *rst = ppcs->child_pcs->rst_info;
    bool                   uses = false, uses_chroma = false;
    for (int p = 0; p < 3; ++p) {
        const uint32_t code = lr_type_code(rst[p].frame_restoration_type);
        wb_write_literal(wb, code, 2);
        uses |= code != 0;
        uses_chroma |= p > 0 && code != 0;
    }
    if (!uses)
        return;
    // The luma entry gives the base size even when only chroma is restored, so it must be set in
    // that case too. With 64x64 superblocks, size 64 is coded as 0, 128 as 10 and 256 as 11. With
    // 128x128 superblocks a unit cannot be smaller than 128, so one bit separates 128 from 256.
    const int32_t size = rst[0].restoration_unit_size;
    if (scs->seq_header.sb_block_size == BLOCK_128X128) {
        wb_write_bit(wb, size > 128);
    } else {
        wb_write_bit(wb, size > 64);
        if (size > 64)
            wb_write_bit(wb, size > 128);
    }
    // One bit tells whether chroma units differ from the luma size; the decoder reads a 1 as half
    // the size in each direction. The second plane's size stands for both chroma planes.
    if (uses_chroma)
        wb_write_bit(wb, rst[1].restoration_unit_size != size);
}

// Writes one model per reference, starting at index 1 because index 0 is the intra frame. The
// predictors are the models stored with the primary reference, or the identity when there is none.
extern "C" void wb_write_global_motion_params(const PictureParentControlSet *ppcs, WriteBitBuffer *wb) {
    const FrameHeader &fh = ppcs->frm_hdr;
    for (int ref = 1; ref <= FH_REFS_PER_FRAME; ++ref) {
        const WarpedMotionParams *prev =
            fh.primary_ref_frame == PRIMARY_REF_NONE ? &kIdentity : &ppcs->child_pcs->ref_global_motion[ref];
        write_global_motion_model(wb, &ppcs->global_motion[ref], prev, fh.allow_high_precision_mv);
    }
}

// Writes the grain parameters, or a pointer to a reference that already carries the same ones. It
// also updates the picture's own copy: update_parameters records the choice, and chroma counts the
// syntax implies are set to 0.
extern "C" void wb_write_film_grain_params(const SequenceControlSet *scs, PictureParentControlSet *ppcs,
                                           WriteBitBuffer *wb) {
    FilmGrainParams   *fg = &ppcs->film_grain_params;
    const FrameHeader &fh = ppcs->frm_hdr;
    wb_write_bit(wb, fg->apply_grain);
    if (!fg->apply_grain)
        return;
    // The seed precedes the reuse decision, so a frame that borrows its parameters still gets its
    // own noise pattern.
    wb_write_literal(wb, fg->random_seed, 16);
    if (fh.frame_type == INTER_FRAME) {
        // Reuse is tried for INTER_FRAME only, first with the head of list 0 and then, when
        // slice_type is 0, with the head of list 1. The index written is the slot number, which
        // must be one of the frame's own references. ignore_ref forces the full set.
        int update_grain = 1, ref_idx = 0;
        if (!fg->ignore_ref) {
            const ReferenceObject *last = reference_object(ppcs->child_pcs, 0, 0);
            const ReferenceObject *bwd  = reference_object(ppcs->child_pcs, 1, 0);
            if (last && ryx_aom_film_grain_params_equal(fg, &last->film_grain_params)) {
                update_grain = 0;
                ref_idx      = fh.ref_frame_idx[0]; // LAST
            } else if (ppcs->slice_type == 0 && bwd && ryx_aom_film_grain_params_equal(fg, &bwd->film_grain_params)) {
                update_grain = 0;
                ref_idx      = fh.ref_frame_idx[4]; // BWDREF, the first reference of list 1
            }
        }
        fg->update_parameters = update_grain;
        wb_write_bit(wb, update_grain);
        if (!update_grain) {
            wb_write_literal(wb, (uint32_t)ref_idx, 3);
            return;
        }
    } else {
        fg->update_parameters = 1;
    }
    write_scaling_points(wb, fg->scaling_points_y, fg->num_y_points);
    wb_write_bit(wb, fg->chroma_scaling_from_luma); // never monochrome
    // Chroma points are not coded when chroma follows the luma curve, or for 4:2:0 without luma
    // points. The counts are cleared because the code below tests them: a stale count would emit
    // multipliers that the decoder does not read.
    if (fg->chroma_scaling_from_luma || (scs->subsampling_x == 1 && scs->subsampling_y == 1 && !fg->num_y_points)) {
        fg->num_cb_points = fg->num_cr_points = 0;
    } else {
        write_scaling_points(wb, fg->scaling_points_cb, fg->num_cb_points);
        write_scaling_points(wb, fg->scaling_points_cr, fg->num_cr_points);
    }
    wb_write_literal(wb, (uint32_t)fg->scaling_shift - 8, 2);
    wb_write_literal(wb, (uint32_t)fg->ar_coeff_lag, 2);
    const int num_pos_luma   = 2 * fg->ar_coeff_lag * (fg->ar_coeff_lag + 1);
    // One extra chroma coefficient weights the luma grain, so it exists only with luma points: at
    // lag 3 there are 25 instead of 24.
    const int num_pos_chroma = fg->num_y_points ? num_pos_luma + 1 : num_pos_luma;
    if (fg->num_y_points)
        write_ar_coeffs(wb, fg->ar_coeffs_y, num_pos_luma);
    // Chroma that follows luma has no points of its own but still has autoregressive coefficients,
    // hence the two-part condition. The multipliers further down depend on the points alone.
    if (fg->chroma_scaling_from_luma || fg->num_cb_points)
        write_ar_coeffs(wb, fg->ar_coeffs_cb, num_pos_chroma);
    if (fg->chroma_scaling_from_luma || fg->num_cr_points)
        write_ar_coeffs(wb, fg->ar_coeffs_cr, num_pos_chroma);
    wb_write_literal(wb, (uint32_t)fg->ar_coeff_shift - 6, 2);
    wb_write_literal(wb, (uint32_t)fg->grain_scale_shift, 2);
    if (fg->num_cb_points) {
        wb_write_literal(wb, (uint32_t)fg->cb_mult, 8);
        wb_write_literal(wb, (uint32_t)fg->cb_luma_mult, 8);
        wb_write_literal(wb, (uint32_t)fg->cb_offset, 9);
    }
    if (fg->num_cr_points) {
        wb_write_literal(wb, (uint32_t)fg->cr_mult, 8);
        wb_write_literal(wb, (uint32_t)fg->cr_luma_mult, 8);
        wb_write_literal(wb, (uint32_t)fg->cr_offset, 9);
    }
    wb_write_bit(wb, fg->overlap_flag);
    wb_write_bit(wb, fg->clip_to_restricted_range);
}

// Unary code of each log2 count above its minimum, ended by a 0 unless the maximum is reached,
// where the decoder stops by itself. For columns with minimum 0, maximum 6 and log2 2 the bits are
// 110; with maximum 2 they are 11.
extern "C" void wb_write_uniform_tile_spacing(const TilesInfo *tiles, WriteBitBuffer *wb) {
    for (int i = tiles->min_log2_tile_cols; i < tiles->tile_cols_log2; ++i) wb_write_bit(wb, 1);
    if (tiles->tile_cols_log2 < tiles->max_log2_tile_cols)
        wb_write_bit(wb, 0);
    for (int i = tiles->min_log2_tile_rows; i < tiles->tile_rows_log2; ++i) wb_write_bit(wb, 1);
    if (tiles->tile_rows_log2 < tiles->max_log2_tile_rows)
        wb_write_bit(wb, 0);
}

// Writes the tile layout and fixes the byte width of the tile size fields. The tiles' pos values
// must be final, so the range encoders have to be finished first. The width is left in
// tile_size_bytes_minus_1 for the unit writer.
extern "C" void wb_write_tile_info(PictureParentControlSet *ppcs, WriteBitBuffer *wb) {
    PictureControlSet *pcs   = ppcs->child_pcs;
    AV1Common         *cm    = ppcs->av1_cm;
    TilesInfo         *tiles = &cm->tiles_info;
    // Reset first, so that the early returns below do not leave the width of an earlier call
    // behind.
    pcs->tile_size_bytes_minus_1 = 0;
    set_tile_limits(tiles, cm->mi_rows, cm->mi_cols, ppcs->tile_layout_settings.sb_mi_size_log2);
    wb_write_bit(wb, tiles->uniform_tile_spacing_flag);
    if (!tiles->uniform_tile_spacing_flag) {
        RYX_LOG_ERR("NON uniform_tile_spacing_flag not supported yet\n");
        return;
    }
    // The row minimum depends on the columns chosen: if at least 2^3 tiles are needed and there
    // are 2^1 columns, rows start at log2 2. It must be set before the spacing is written, as the
    // unary code for rows counts from it.
    const int32_t min_rows     = tiles->min_log2_tiles - tiles->tile_cols_log2;
    tiles->min_log2_tile_rows  = (uint8_t)(min_rows > 0 ? min_rows : 0);
    wb_write_uniform_tile_spacing(tiles, wb);
    const int tile_bits = tiles->tile_cols_log2 + tiles->tile_rows_log2;
    if (!tile_bits)
        return;
    const int count = tiles->tile_cols * tiles->tile_rows;
    wb_write_literal(wb, (uint32_t)count - 1, tile_bits); // context_update_tile_id: the last tile
    uint32_t largest = 0;
    // The last tile is left out since it has no size field; its length follows from the end of the
    // unit. A largest size of 300 bytes needs two bytes, stored and written as 1.
    for (int t = 0; t < count - 1; ++t) {
        const uint32_t n = pcs->ec_info[t]->ec->ec_writer.pos;
        largest          = n > largest ? n : largest;
    }
    pcs->tile_size_bytes_minus_1 = largest < 256 ? 0 : largest < 65536 ? 1 : largest < 16777216 ? 2 : 3;
    wb_write_literal(wb, pcs->tile_size_bytes_minus_1, 2);
}

// Writes the header fields in the order the syntax demands. A field whose value the decoder infers
// is not written, but later conditions still read the stored one, so the stored value has to agree
// with the inference. The function also updates slot bookkeeping, the CDF refresh flag and vector
// precision in the header.
extern "C" void write_uncompressed_frame_header(SequenceControlSet *scs, PictureParentControlSet *ppcs,
                                                WriteBitBuffer *wb, int show_existing_frame) {
    const SequenceHeader &sh = scs->seq_header;
    FrameHeader          &fh = ppcs->frm_hdr;
    const AV1Common      *cm = ppcs->av1_cm;
    fh.refreshes_slots       = 1;
    if (!sh.reduced_still_picture_header) {
        wb_write_bit(wb, show_existing_frame != 0);
        // Showing an already coded frame needs only its slot number; frame type, sizes and tiles
        // are those of the stored frame.
        if (show_existing_frame) {
            wb_write_literal(wb, fh.frame_to_show_map_idx, 3);
            if (sh.frame_id_numbers_present_flag)
                RYX_LOG_ERR("frame_id_numbers_present_flag not supported yet\n");
            return;
        }
        wb_write_literal(wb, (uint32_t)fh.frame_type, 2);
        wb_write_bit(wb, fh.show_frame);
        if (!fh.show_frame)
            wb_write_bit(wb, fh.showable_frame);
        if (!(fh.frame_type == S_FRAME || (fh.frame_type == KEY_FRAME && fh.show_frame)))
            wb_write_bit(wb, fh.error_resilient_mode);
    }
    wb_write_bit(wb, fh.disable_cdf_update);
    // A sequence value of 2 leaves the choice to each frame; with any other value the frame's flag
    // is not coded and must match the sequence setting. The integer vector choice works the same
    // way.
    if (sh.seq_choose_screen_content_tools == 2)
        wb_write_bit(wb, fh.allow_screen_content_tools);
    if (fh.allow_screen_content_tools && sh.seq_choose_integer_mv == 2)
        wb_write_bit(wb, fh.force_integer_mv);
    // A reduced still-picture header has no override flag: its size is the sequence's.
    const int frame_size_override_flag = !sh.reduced_still_picture_header &&
                                         (fh.frame_type == S_FRAME || fh.render_and_frame_size_different ||
                                          cm->superres_upscaled_width != sh.max_frame_width ||
                                          cm->superres_upscaled_height != sh.max_frame_height);
    if (!sh.reduced_still_picture_header) {
        if (sh.frame_id_numbers_present_flag)
            wb_write_literal(wb, fh.current_frame_id, sh.frame_id_length);
        if (fh.frame_type != S_FRAME)
            wb_write_bit(wb, frame_size_override_flag);
        if (sh.enable_order_hint)
            wb_write_literal(wb, fh.order_hint, sh.order_hint_bits);
        if (!fh.error_resilient_mode && !frame_is_intra(fh))
            wb_write_literal(wb, fh.primary_ref_frame, 3);
    }
    // refresh_frame_flags, then the slots' order hints when the decoder reads them.
    const bool all_refreshed = fh.frame_type == S_FRAME || (fh.frame_type == KEY_FRAME && fh.show_frame);
    if (!all_refreshed)
        wb_write_literal(wb, fh.refresh_frame_flags, 8);
    // Shown key frames and S_FRAME refresh all eight slots by definition, so their flags are not
    // coded and count as 0xFF here.
    const uint8_t refresh = all_refreshed ? 0xFF : fh.refresh_frame_flags;
    if ((!frame_is_intra(fh) || refresh != 0xFF) && fh.error_resilient_mode && sh.enable_order_hint)
        for (int i = 0; i < FH_REF_FRAMES; ++i) wb_write_literal(wb, (uint32_t)fh.ref_order_hint[i], sh.order_hint_bits);
    // Bookkeeping that writes no bits: slot_table records the lowest slot this picture refreshes
    // at the current position, which wraps around after eight entries. An intra-only frame makes
    // an entry even without a refresh, and then it is -1.
    if (fh.frame_type != KEY_FRAME) {
        const int8_t lowest = lowest_set_bit(fh.refresh_frame_flags);
        if (fh.frame_type == INTRA_ONLY_FRAME || lowest >= 0)
            fh.slot_table[fh.slot_table_pos % FH_REF_FRAMES] = lowest;
        if (fh.frame_type != INTRA_ONLY_FRAME && !fh.refresh_frame_flags)
            fh.refreshes_slots = 0;
    }
    if (frame_is_intra(fh)) {
        wb_write_frame_size(scs, ppcs, frame_size_override_flag, wb);
        // IntraBC needs equal coded and upscaled widths, so the flag is left out when
        // super-resolution is in use; allow_intrabc must then be 0, as the filter writers test it.
        if (fh.allow_screen_content_tools && cm->superres_upscaled_width == cm->frame_width)
            wb_write_bit(wb, fh.allow_intrabc);
        if (fh.frame_type == KEY_FRAME)
            fh.slot_table[0] = 0;
    } else {
        if (sh.enable_order_hint)
            wb_write_bit(wb, fh.frame_refs_short_signaling != 0);
        // With short signalling only the slots of LAST (index 0) and GOLDEN (index 3) are sent,
        // and the decoder derives the other five from the order hints. The stored ref_frame_idx
        // values must equal that derivation.
        if (fh.frame_refs_short_signaling) {
            wb_write_literal(wb, fh.ref_frame_idx[0], 3);
            wb_write_literal(wb, fh.ref_frame_idx[3], 3);
        }
        for (int i = 0; i < FH_REFS_PER_FRAME; ++i) {
            if (!fh.frame_refs_short_signaling)
                wb_write_literal(wb, fh.ref_frame_idx[i], 3);
            if (sh.frame_id_numbers_present_flag)
                RYX_LOG_ERR("frame_id_numbers_present_flag not supported yet\n");
        }
        if (!fh.error_resilient_mode && frame_size_override_flag)
            wb_write_frame_size_with_refs(scs, ppcs, wb);
        else
            wb_write_frame_size(scs, ppcs, frame_size_override_flag, wb);
        // Integer vectors imply low precision. The stored flag is cleared and not just left out,
        // because the global motion writer later picks its translation precision from it.
        if (fh.force_integer_mv)
            fh.allow_high_precision_mv = 0;
        else
            wb_write_bit(wb, fh.allow_high_precision_mv);
        wb_write_bit(wb, fh.interpolation_filter == SWITCHABLE_FILTER);
        if (fh.interpolation_filter != SWITCHABLE_FILTER)
            wb_write_literal(wb, (uint32_t)fh.interpolation_filter, 2);
        wb_write_bit(wb, fh.is_motion_mode_switchable);
        if (!fh.error_resilient_mode && sh.enable_ref_frame_mvs && sh.enable_order_hint)
            wb_write_bit(wb, fh.use_ref_frame_mvs);
    }
    // Without symbol adaptation the decoder infers disable_frame_end_update_cdf.
    if (fh.disable_frame_end_update || fh.disable_cdf_update)
        fh.refresh_frame_context = 0;
    if (!sh.reduced_still_picture_header && !fh.disable_cdf_update)
        wb_write_bit(wb, fh.refresh_frame_context == 0);
    wb_write_tile_info(ppcs, wb);
    wb_write_quantization_params(scs, ppcs, wb);
    wb_write_segmentation_params(ppcs, wb);
    DeltaParams &delta = fh.delta_params;
    // A base index of 0 allows no delta-q, and the flag is not coded;
    // ryx_frame_header_set_quantizer clears the stored one to match.
    if (fh.quantization_params.base_q_idx > 0) {
        wb_write_bit(wb, delta.delta_q_present);
        if (delta.delta_q_present) {
            wb_write_literal(wb, log2_small(delta.delta_q_res), 2);
            const int tiles = cm->tiles_info.tile_cols * cm->tiles_info.tile_rows;
            for (int t = 0; t < tiles && t < FH_MAX_TILES; ++t) fh.prev_qindex[t] = fh.quantization_params.base_q_idx;
            if (!fh.allow_intrabc) {
                // Blocks never code loop-filter deltas: the flag goes out as 0.
                if (delta.delta_lf_present)
                    RYX_LOG_ERR("delta_lf_present not supported yet\n");
                wb_write_bit(wb, 0);
            }
        }
    }
    // The two lossless states differ under super-resolution: a frame can be coded without loss and
    // still be upscaled. Deblocking and CDEF are then skipped, but restoration may still run on
    // the upscaled picture, so its parameters are coded.
    if (!fh.all_lossless) {
        if (!fh.coded_lossless) {
            wb_write_loop_filter_params(ppcs, wb);
            if (sh.enable_cdef)
                wb_write_cdef_params(ppcs, wb);
        }
        if (sh.enable_restoration)
            wb_write_restoration_params(scs, ppcs, wb);
    }
    if (!fh.coded_lossless)
        wb_write_bit(wb, fh.tx_mode == TX_MODE_SELECT);
    if (!frame_is_intra(fh))
        wb_write_bit(wb, fh.reference_mode == REFERENCE_MODE_SELECT);
    // The decoder derives from the order hints whether skip mode is possible at all, so
    // skip_mode_allowed must follow the same rule or all later fields shift by a bit.
    if (fh.skip_mode_allowed)
        wb_write_bit(wb, fh.skip_mode_flag);
    if (!fh.error_resilient_mode && !frame_is_intra(fh) && sh.enable_warped_motion)
        wb_write_bit(wb, fh.allow_warped_motion);
    wb_write_bit(wb, fh.reduced_tx_set);
    if (!frame_is_intra(fh))
        wb_write_global_motion_params(ppcs, wb);
    if (sh.film_grain_params_present && (fh.show_frame || fh.showable_frame))
        wb_write_film_grain_params(scs, ppcs, wb);
}

// Writes the header at dst from bit 0 and returns its length rounded up to whole bytes: 13 bits
// give 2. Trailing bits belong to a header that forms a unit of its own; in front of a tile group
// the header is padded with zeros.
extern "C" uint32_t write_frame_header_obu_payload(SequenceControlSet *scs, PictureParentControlSet *ppcs,
                                                   uint8_t *dst, int show_existing_frame, int trailing_bits) {
    WriteBitBuffer wb = {dst, 0};
    write_uncompressed_frame_header(scs, ppcs, &wb, show_existing_frame);
    if (trailing_bits)
        wb_write_trailing_bits(&wb);
    return wb_bytes_written(&wb); // the rest of the last byte is 0
}

namespace {

/* Far above the longest uncompressed header the syntax allows. */
constexpr uint32_t kMaxFrameHeaderBytes = 2048;
constexpr uint64_t kMaxObuPayload       = (1u << 28) - 1; // four LEB128 bytes

} // namespace

// Appends one unit at the write position: a full frame with its tiles, or just a header when an
// existing frame is shown. Errors are returned before a byte reaches the bitstream, and the write
// position moves at the very end. The header fields changed while building the header stay changed
// even on failure.
extern "C" int32_t ryx_aom_write_frame_obu(Bitstream *bitstream, SequenceControlSet *scs, PictureControlSet *pcs,
                                           uint8_t show_existing_frame) {
    PictureParentControlSet *ppcs  = pcs->ppcs;
    const TilesInfo         *tiles = &ppcs->av1_cm->tiles_info;
    const int                count = show_existing_frame ? 0 : tiles->tile_cols * tiles->tile_rows;
    // A tile whose finish failed has no bytes: refuse the picture rather
    // than write it empty.
    for (int t = 0; t < count; ++t)
        if (!pcs->ec_info[t] || !pcs->ec_info[t]->ec || !pcs->ec_info[t]->ec->ec_writer.pos)
            return UD_ErrorInsufficientResources;

    // The header is built in a local buffer first because its length is part of the unit's size
    // field, which precedes it. Writing it also sets tile_size_bytes_minus_1, so the size width
    // may be read only after this call.
    uint8_t        header[kMaxFrameHeaderBytes];
    const uint32_t header_bytes =
        write_frame_header_obu_payload(scs, ppcs, header, show_existing_frame, show_existing_frame);
    uint8_t        tile_group[4];
    const uint32_t tile_group_bytes =
        wb_write_tile_group_header(tile_group, 0, 0, tiles->tile_cols_log2 + tiles->tile_rows_log2, 0);
    const uint32_t size_bytes = pcs->tile_size_bytes_minus_1 + 1u;
    uint64_t       payload    = header_bytes + tile_group_bytes;
    // Every tile but the last carries a size field. A 20-byte header, a 1-byte tile-group header
    // and tiles of 300 and 200 bytes make 20 + 1 + 300 + 2 + 200 = 523 bytes; with a 2-byte length
    // and the unit header 526 bytes are reserved.
    for (int t = 0; t < count; ++t) payload += pcs->ec_info[t]->ec->ec_writer.pos + (t < count - 1 ? size_bytes : 0);
    if (payload > kMaxObuPayload)
        return UD_ErrorInsufficientResources;

    OutputBitstreamUnit *unit = bitstream->output_bitstream_ptr;
    const int32_t        rc   = ryx_aom_bitstream_unit_reserve(unit, 1 + leb128_size(payload) + payload);
    if (rc != UD_ErrorNone)
        return rc;
    // Taken after the reservation, since growing the unit may move its buffer and leave an earlier
    // pointer stale.
    uint8_t       *dst = unit->buffer_av1;
    const uint32_t h   = write_obu_header(show_existing_frame ? RYX_OBU_FRAME_HEADER : RYX_OBU_FRAME, 0, dst);
    size_t         s   = 0;
    write_leb128(payload, 4, dst + h, &s);
    uint8_t *p = dst + h + s;
    memcpy(p, header, header_bytes);
    p += header_bytes;
    memcpy(p, tile_group, tile_group_bytes);
    p += tile_group_bytes;
    for (int t = 0; t < count; ++t) {
        const AomWriter *w = &pcs->ec_info[t]->ec->ec_writer;
        if (count > 1 && t < count - 1) {
            // Sizes are stored minus 1 in little-endian order, so a 300-byte tile with a two-byte
            // field gives 299, the bytes 0x2B 0x01. The check at the top rules out a pos of 0,
            // which would wrap here.
            write_tile_size_le(p, (int)size_bytes, w->pos - 1);
            p += size_bytes;
        }
        (ryx_memcpy ? ryx_memcpy : ryx_memcpy_c)(p, w->buffer, w->pos);
        p += w->pos;
    }
    unit->buffer_av1 = p;
    return UD_ErrorNone;
}
