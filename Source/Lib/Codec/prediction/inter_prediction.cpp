/* Motion-compensated prediction of a plane block and of a whole block. */
#include "prediction/inter_prediction.h"
#include "scaling/scaled_pictures.h"

#include "prediction/interintra_prediction.h"
#include "prediction/intra_prediction.h"
#include "prediction/masked_compound.h"
#include "mode_decision/md_context.h"
#include "prediction/obmc_prediction.h"
#include "picture/pcs.h"
#include "picture/picture_operators.h"
#include "picture/reference_object.h"
#include "picture/sequence_control_set.h"
#include "prediction/warped_motion.h"

namespace {

// Counted in 16-bit samples, so the window takes 165888 bytes of stack in the call that joins
// split samples.
constexpr int32_t kJoinWindowMax = 288 * 288;

inline int32_t is_global_mode(uint32_t mode) { return mode == GLOBALMV || mode == GLOBAL_GLOBALMV; }

inline int16_t clamp_component(int32_t v, int32_t lo, int32_t hi) { return (int16_t)ryx_clamp(v, lo, hi); }

/* The unscaled vector in 1/16 sample of the plane, clamped so that the
 * block starts at most bw + 4 samples outside the picture. */
Mv clamp_mv_to_reference_border(const MacroBlockD *xd, Mv mv, int32_t bw, int32_t bh, int32_t ss_x, int32_t ss_y) {
    // Vectors are in 1/8 luma sample. Full-resolution planes double them to 1/16, while a halved
    // plane keeps the number, since 1/8 luma sample is 1/16 chroma sample: 12 becomes 24 (1.5
    // samples) in luma and stays 12 (0.75) in chroma. Shifting as unsigned avoids a left shift of
    // a negative value.
    const int16_t vx    = (int16_t)(uint16_t)((uint32_t)(int32_t)mv.x << (1 - ss_x));
    const int16_t vy    = (int16_t)(uint16_t)((uint32_t)(int32_t)mv.y << (1 - ss_y));
    const int32_t sp    = SUBPEL_SHIFTS;
    Mv            out;
    // The edge distances get the same scaling as the vector, so both sides are in 1/16 sample. For
    // a luma block with bw 16 and mb_to_left_edge -512 the lower limit is -1024 - 20 * 16 = -1344,
    // which is 84 samples to the left.
    out.x = clamp_component(vx, xd->mb_to_left_edge * (1 << (1 - ss_x)) - (bw + 4) * sp,
                            xd->mb_to_right_edge * (1 << (1 - ss_x)) + bw * sp + 3 * sp);
    out.y = clamp_component(vy, xd->mb_to_top_edge * (1 << (1 - ss_y)) - (bh + 4) * sp,
                            xd->mb_to_bottom_edge * (1 << (1 - ss_y)) + bh * sp + 3 * sp);
    return out;
}

// Gives null without a picture, for a frame outside LAST_FRAME..ALTREF_FRAME (intra or none) and
// for an empty reference slot, so callers have to test the result.
const ReferenceObject *reference_object_of(const PictureControlSet *pcs, int32_t frame) {
    if (!pcs || frame < LAST_FRAME || frame > ALTREF_FRAME)
        return nullptr;
    const ObjectWrapper *w = pcs->ref_pic_ptr_array[reference_list_of(frame)][reference_index_of(frame)];
    return w ? static_cast<const ReferenceObject *>(w->payload) : nullptr;
}

/* Plane pointers of a picture at its origin (chroma at half the origin). */
struct PlaneView {
    const uint8_t *src;
    // Null when the picture holds whole samples in src; ryx_aom_build_inter_predictor takes a
    // non-null pointer as the sign of split storage.
    const uint8_t *src_2b;
    // In samples, not bytes, also when a sample takes two bytes.
    int32_t        stride;
};

PlaneView plane_view(const UdPictureBufferDesc *pic, int32_t plane, int32_t hbd) {
    // A high bit depth picture with 2-bit planes keeps the rest of each sample in a byte plane, so
    // its offsets count single bytes. Only whole 16-bit samples need the doubled offset.
    const int32_t bytes = hbd && !pic->plane_2bit_y && !pic->plane_2bit_cb ? 2 : 1;
    PlaneView     v{};
    if (plane == 0) {
        v.stride = pic->stride_y;
        v.src    = pic->plane_y + ((size_t)pic->origin_y * pic->stride_y + pic->origin_x) * bytes;
        v.src_2b = pic->plane_2bit_y
            ? pic->plane_2bit_y + (size_t)pic->origin_y * pic->stride_2bit_y + pic->origin_x
            : nullptr;
    } else {
        const uint8_t *p   = plane == 1 ? pic->plane_cb : pic->plane_cr;
        const uint8_t *p2  = plane == 1 ? pic->plane_2bit_cb : pic->plane_2bit_cr;
        const int32_t  s   = plane == 1 ? pic->stride_cb : pic->stride_cr;
        const int32_t  s2  = plane == 1 ? pic->stride_2bit_cb : pic->stride_2bit_cr;
        const size_t   off = (size_t)(pic->origin_y >> 1) * s + (pic->origin_x >> 1);
        v.stride           = s;
        v.src              = p + off * bytes;
        v.src_2b           = p2 ? p2 + (size_t)(pic->origin_y >> 1) * s2 + (pic->origin_x >> 1) : nullptr;
    }
    return v;
}

/* The destination of a plane at (x, y) of the plane (chroma coordinates
 * already halved), in bytes. */
uint8_t *plane_dst(UdPictureBufferDesc *pic, int32_t plane, int32_t x, int32_t y, int32_t hbd, int32_t *stride) {
    // A destination has no split form here: at high bit depth it is addressed as 16-bit samples,
    // and the returned stride still counts samples.
    const int32_t bytes = hbd ? 2 : 1;
    if (plane == 0) {
        *stride = pic->stride_y;
        return pic->plane_y + ((size_t)(pic->origin_y + y) * pic->stride_y + pic->origin_x + x) * bytes;
    }
    uint8_t *p = plane == 1 ? pic->plane_cb : pic->plane_cr;
    *stride    = plane == 1 ? pic->stride_cb : pic->stride_cr;
    return p + ((size_t)((pic->origin_y >> 1) + y) * *stride + (pic->origin_x >> 1) + x) * bytes;
}

// A missing model counts as plain translation.
int32_t model_type(const WarpedMotionParams *wm) { return wm ? wm->wmtype : TRANSLATION; }

} // namespace

extern "C" {

// The range test relies on the compound modes being contiguous in the enum, from NEAREST_NEARESTMV
// to NEW_NEWMV.
int32_t is_compound_mode(uint32_t mode) { return mode >= NEAREST_NEARESTMV && mode <= NEW_NEWMV; }
int32_t uses_intra_block_copy(const BlockModeInfo *mi) { return (mi->flags & MI_FLAG_USE_INTRABC) != 0; }
// Intra block copy predicts from a displaced block, so it counts as inter whatever its reference
// frame says.
int32_t is_inter_coded(const BlockModeInfo *mi) { return uses_intra_block_copy(mi) || mi->ref_frame[0] > INTRA_FRAME; }
// Both sides must reach 8, so a 4x16 block fails on its width.
int32_t allows_motion_variation(BlockSize bsize) { return Block_Width[bsize] >= 8 && Block_Height[bsize] >= 8; }
int32_t reference_list_of(int32_t frame) { return frame >= BWDREF_FRAME ? 1 : 0; }
// Each list counts from its own first frame: GOLDEN_FRAME (4) gives list 0, index 3, and
// ALTREF_FRAME (7) gives list 1, index 2. Frames below LAST_FRAME would give a negative index,
// which reference_object_of rules out first.
int32_t reference_index_of(int32_t frame) { return frame >= BWDREF_FRAME ? frame - BWDREF_FRAME : frame - LAST_FRAME; }

InterInterCompoundData compound_data_of(const BlockModeInfo *mi) {
    InterInterCompoundData c;
    c.type        = (int32_t)mi->compound_type;
    c.wedge_index = (int8_t)mi->wedge_index;
    c.wedge_sign  = (int8_t)mi->wedge_sign;
    c.mask_type   = mi->mask_type;
    return c;
}

ConvolveParams init_convolve_params(int32_t do_average, int32_t plane, uint16_t *compound_buffer,
                                    int32_t compound_stride, int32_t is_compound, int32_t bd) {
    (void)plane;
    // Zeroing leaves the distance weights off; ryx_aom_inter_prediction fills them in for the
    // second reference only.
    ConvolveParams cp{};
    cp.do_average      = do_average;
    cp.compound_buffer = compound_buffer;
    cp.compound_stride = compound_stride;
    cp.compound_output = is_compound;
    set_convolve_rounding(&cp, is_compound, bd);
    return cp;
}

// Turns a block position and vector into a whole-sample position in the reference plane plus a
// fraction and a step in the finer scaled precision. A scaled reference is projected through its
// scale functions; otherwise the vector is clamped and added directly. Both branches fill every
// output, so the convolution code needs no separate case for the position.
void compute_subpel_position(const SequenceControlSet *scs, uint16_t pre_y, uint16_t pre_x, Mv mv,
                             const ScaleFactors *sf, uint16_t frame_width, uint16_t frame_height, uint8_t bw,
                             uint8_t bh, const MacroBlockD *xd, int32_t ss_y, int32_t ss_x, SubpelPosition *subpel,
                             int32_t *pos_y, int32_t *pos_x) {
    if (scale_factors_scaled(sf)) {
        // The position is built in 1/16 sample before scaling, because the projection must cover
        // block origin and vector together. Multiplying instead of shifting keeps negative vectors
        // well defined. With pre_x 100 and a luma mv.x of 12, orig_x is 1600 + 24 = 1624.
        const int32_t orig_y = pre_y * SUBPEL_SHIFTS + mv.y * (1 << (1 - ss_y));
        const int32_t orig_x = pre_x * SUBPEL_SHIFTS + mv.x * (1 << (1 - ss_x));
        // Adds half of one 1/16-sample unit in the finer precision to the scaled position.
        int64_t       py     = sf->scale_y(orig_y, sf) + (1 << (SCALE_EXTRA_BITS - 1));
        int64_t       px     = sf->scale_x(orig_x, sf) + (1 << (SCALE_EXTRA_BITS - 1));
        // The margin outside the picture depends on the superblock, not on this block: with a size
        // of 64, m is 160, so luma may start 152 samples before the edge and halved chroma 80 - 8
        // = 72. On the far side the limit is 4 samples past the plane.
        const int32_t m      = 2 * (int32_t)scs->super_block_size + 32;
        const int64_t top    = -(int64_t)(((m >> ss_y) - 8) << SCALE_SUBPEL_BITS);
        const int64_t left   = -(int64_t)(((m >> ss_x) - 8) << SCALE_SUBPEL_BITS);
        const int64_t bottom = (int64_t)((frame_height >> ss_y) + 4) << SCALE_SUBPEL_BITS;
        const int64_t right  = (int64_t)((frame_width >> ss_x) + 4) << SCALE_SUBPEL_BITS;
        py                   = ryx_clamp64(py, top, bottom);
        px                   = ryx_clamp64(px, left, right);
        // Masking gives a non-negative fraction for negative positions too, and the shift below
        // rounds down to match: a position of -1 becomes sample -1 with the largest fraction.
        subpel->subpel_x     = (int32_t)(px & ((1 << SCALE_SUBPEL_BITS) - 1));
        subpel->subpel_y     = (int32_t)(py & ((1 << SCALE_SUBPEL_BITS) - 1));
        subpel->x_step       = sf->x_step;
        subpel->y_step       = sf->y_step;
        *pos_x               = (int32_t)(px >> SCALE_SUBPEL_BITS);
        *pos_y               = (int32_t)(py >> SCALE_SUBPEL_BITS);
        return;
    }
    const Mv v       = clamp_mv_to_reference_border(xd, mv, bw, bh, ss_x, ss_y);
    // Splits the 1/16-sample vector into a fraction, moved up to the scaled precision, and a whole
    // part rounded down. A v.x of -24 gives fraction 8 and whole part -2, together -1.5 samples.
    subpel->subpel_x = (v.x & SUBPEL_MASK) << SCALE_EXTRA_BITS;
    subpel->subpel_y = (v.y & SUBPEL_MASK) << SCALE_EXTRA_BITS;
    // A step of exactly one sample, as the reference has the size of the picture.
    subpel->x_step   = 1 << SCALE_SUBPEL_BITS;
    subpel->y_step   = 1 << SCALE_SUBPEL_BITS;
    *pos_x           = pre_x + (v.x >> SUBPEL_BITS);
    *pos_y           = pre_y + (v.y >> SUBPEL_BITS);
}

// Decided per plane and per reference, as bw and bh are the plane's own sides: an 8x8 luma block
// can be warped while its 4x4 chroma blocks are translated.
int32_t plane_block_uses_warp(const BlockModeInfo *mi, const WarpedMotionParams *wm, const ScaleFactors *sf,
                              int32_t bw, int32_t bh, int32_t force_integer_mv) {
    if (bw < 8 || bh < 8 || force_integer_mv || !wm)
        return 0;
    // A block with local warp is settled here. If its model is invalid or fails the shear test it
    // is predicted by translation, and the global-motion rule below is not tried.
    if (mi->motion_mode == WARPED_CAUSAL)
        return !wm->invalid && warp_model_shear_valid(wm);
    // For global motion the model must go beyond translation, which the ordinary convolution
    // already handles, and the reference must be unscaled.
    return is_global_mode(mi->pred_mode) && wm->wmtype > TRANSLATION && !scale_factors_scaled(sf) &&
        warp_model_shear_valid(wm);
}

// Predicts one plane block from one reference. src and src_2b point at the plane's origin and not
// at the block, since the position comes from pre_x, pre_y and the vector. Warp is tried first,
// then the masked second reference, then plain convolution by sample storage. For a compound pair
// the caller runs this twice with the same compound buffer, first reference first.
void ryx_aom_build_inter_predictor(const SequenceControlSet *scs, const uint8_t *src, const uint8_t *src_2b,
                                   uint8_t *dst, uint16_t pre_y, uint16_t pre_x, Mv mv, const ScaleFactors *sf,
                                   ConvolveParams *conv_params, uint32_t interp_filters,
                                   const InterInterCompoundData *comp_data, uint8_t *seg_mask, uint16_t frame_width,
                                   uint16_t frame_height, uint8_t bw, uint8_t bh, BlockSize bsize,
                                   const MacroBlockD *xd, int32_t src_stride, int32_t dst_stride, int32_t plane,
                                   int32_t ss_y, int32_t ss_x, int32_t bit_depth, uint8_t is_intrabc,
                                   uint8_t is_masked_compound, uint8_t is16bit, uint8_t use_warp,
                                   const WarpedMotionParams *wm) {
    // is16bit selects 16-bit samples even at a bit depth of 8, so the sample layout must not be
    // derived from bit_depth alone.
    const int32_t hbd = bit_depth > 8 || is16bit;
    if (use_warp) {
        /* A subsampled plane of an odd-sized picture has the rounded-up size. */
        const int32_t plane_w = (frame_width + ss_x) >> ss_x, plane_h = (frame_height + ss_y) >> ss_y;
        if (!is_masked_compound) {
            warp_block(wm, hbd, bit_depth, src, src_2b, plane_w, plane_h, src_stride, dst, pre_x, pre_y, bw, bh,
                       dst_stride, ss_x, ss_y, conv_params);
        } else {
            // The caller asked for averaging with the first prediction. It is switched off because
            // the mask, not an average, combines this pair.
            conv_params->do_average = 0;
            predict_masked_warped_second_reference(src, src_2b, src_stride, plane_w, plane_h, dst, dst_stride, bsize,
                                                   bw, bh, conv_params, comp_data, seg_mask, bit_depth, plane, pre_x,
                                                   pre_y, wm, hbd);
        }
        return;
    }
    SubpelPosition subpel;
    int32_t        pos_x, pos_y;
    compute_subpel_position(scs, pre_y, pre_x, mv, sf, frame_width, frame_height, bw, bh, xd, ss_y, ss_x, &subpel,
                            &pos_y, &pos_x);
    // In samples and possibly negative, as the clamped position may lie in the border before the
    // plane's origin; hence the signed pointer-sized type.
    const ptrdiff_t move  = (ptrdiff_t)pos_y * src_stride + pos_x;
    const int32_t   split = src_2b != nullptr;
    if (is_masked_compound) {
        conv_params->do_average = 0;
        // src is a byte pointer, so the offset doubles only for whole 16-bit samples. 8-bit and
        // split planes hold one byte per sample.
        predict_masked_second_reference(split || !hbd ? src + move : src + 2 * move, split ? src_2b + move : nullptr,
                                        src_stride, dst, dst_stride, bsize, bw, bh, interp_filters, &subpel, sf,
                                        conv_params, comp_data, seg_mask, bit_depth, plane != 0, is_intrabc, hbd);
        return;
    }
    if (!hbd) {
        convolve_dispatch_lbd(src + move, src_stride, dst, dst_stride, &subpel, sf, bw, bh, conv_params,
                              interp_filters, is_intrabc);
        return;
    }
    if (split) {
        uint16_t        window[kJoinWindowMax];
        int32_t         stride = 0;
        // Merges the two planes around the block into 16-bit samples. The convolution has to start
        // from the returned pointer with the returned stride, as src_stride no longer applies. The
        // window is local, so the result must be used before this branch returns.
        const uint16_t *joined = join_split_window(src + move, src_2b + move, src_stride, sf, bw, bh, window, &stride);
        convolve_dispatch_hbd(joined, stride, (uint16_t *)dst, dst_stride, &subpel, sf, bw, bh, conv_params,
                              interp_filters, is_intrabc, bit_depth);
        return;
    }
    // The cast comes before the addition, so that move counts 16-bit samples.
    convolve_dispatch_hbd((const uint16_t *)src + move, src_stride, (uint16_t *)dst, dst_stride, &subpel, sf, bw, bh,
                          conv_params, interp_filters, is_intrabc, bit_depth);
}

// Chroma of a block with a 4-sample side also covers neighbouring luma blocks, so each piece is
// predicted with the vector, filters and reference of the block that owns it. Returns false, with
// nothing written, when this does not apply or a neighbour is not inter coded; the caller then
// predicts the area with the block's own vectors. pcs must not be null.
bool predict_sub8x8_chroma(const PictureControlSet *pcs, const MacroBlockD *xd, const BlockModeInfo *mi,
                           UdPictureBufferDesc *pred_pic, uint16_t dst_origin_x, uint16_t dst_origin_y,
                           uint16_t pre_x, uint16_t pre_y, int32_t ss_x, int32_t ss_y, BlockSize bsize,
                           ConvolveParams *conv_params_cb, ConvolveParams *conv_params_cr,
                           const ScaleFactors *sf_identity, uint8_t *seg_mask, int32_t bit_depth) {
    const int32_t bw = Block_Width[bsize], bh = Block_Height[bsize];
    if (!((bw < 8 && ss_x) || (bh < 8 && ss_y)) || uses_intra_block_copy(mi))
        return false;
    // Only a side of 4 reaches back to a neighbour: 4x16 looks left but not up, and 4x4 looks at
    // all four blocks of its 8x8 area.
    const int32_t row_start = bh == 4 && ss_y ? -1 : 0;
    const int32_t col_start = bw == 4 && ss_x ? -1 : 0;
    /* A local view of the 2x2 neighbourhood: the block itself is the candidate. */
    const BlockModeInfo *view[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};
    for (int32_t row = row_start; row <= 0; ++row) {
        for (int32_t col = col_start; col <= 0; ++col) {
            const BlockModeInfo *e;
            if (row == 0 && col == 0) {
                e = mi;
            } else {
                // One step in this grid is a 4-sample unit, so -1 is the block directly to the
                // left and -mi_stride the one directly above.
                const MbModeInfo *g = xd->mi[row * xd->mi_stride + col];
                e                   = g ? &g->block_mi : nullptr;
            }
            // All candidates are checked before the first piece is predicted, so a refusal leaves
            // no partly written chroma.
            if (!e || !is_inter_coded(e))
                return false;
            view[row + 1][col + 1] = e;
        }
    }
    // For a 4x4 block with both directions subsampled a piece is 2x2. If ps is 8x8 the area is 4x4
    // and the loops below make four pieces, with row and col going from -1 to 0 in step with y and
    // x.
    const int32_t   b4_w       = bw >> ss_x, b4_h = bh >> ss_y;
    const BlockSize ps         = chroma_reference_block_size(bsize, ss_x, ss_y);
    const int32_t   b8_w       = Block_Width[ps] >> ss_x, b8_h = Block_Height[ps] >> ss_y;
    const int32_t   hbd        = bit_depth > 8;
    const bool      scaling    = !pcs->ppcs->is_scaling_off;
    int32_t row = row_start;
    for (int32_t y = 0; y < b8_h; y += b4_h, ++row) {
        int32_t col = col_start;
        for (int32_t x = 0; x < b8_w; x += b4_w, ++col) {
            const BlockModeInfo       *e   = view[row + 1][col + 1];
            // Only the first reference and vector of each owner are used, even if that neighbour
            // is compound.
            const UdPictureBufferDesc *ref = ryx_aom_get_reference_picture(pcs, (uint8_t)e->ref_frame[0]);
            if (!ref)
                continue;
            // Starts again from the identity for each piece, so that the scale of one owner's
            // reference does not carry over to the next.
            ScaleFactors sf = *sf_identity;
            uint16_t     ref_w = (uint16_t)ref->width, ref_h = (uint16_t)ref->height;
            if (scaling)
                reference_scale_factors(pcs, ref, &sf, &ref_w, &ref_h);
            const InterInterCompoundData comp = compound_data_of(e);
            for (int32_t plane = 1; plane <= 2; ++plane) {
                const PlaneView v = plane_view(ref, plane, hbd);
                int32_t         dst_stride;
                // The area starts at the 8x8 luma corner: a dst_origin_x of 12 is rounded down to
                // 8, chroma 4. Half the picture origin is subtracted because plane_dst adds it
                // again.
                uint8_t *dst = plane_dst(pred_pic, plane, ((pred_pic->origin_x + (dst_origin_x & ~7)) >> 1) -
                                             (pred_pic->origin_x >> 1) + x,
                                         ((pred_pic->origin_y + (dst_origin_y & ~7)) >> 1) - (pred_pic->origin_y >> 1) + y,
                                         hbd, &dst_stride);
                ryx_aom_build_inter_predictor(pcs->scs, v.src, v.src_2b, dst, (uint16_t)(pre_y + y),
                                              (uint16_t)(pre_x + x), e->mv[0], &sf,
                                              plane == 1 ? conv_params_cb : conv_params_cr, e->interp_filters, &comp,
                                              seg_mask, ref_w, ref_h, (uint8_t)b4_w, (uint8_t)b4_h, bsize,
                                              xd, v.stride, dst_stride, plane, ss_y, ss_x, bit_depth, 0, 0,
                                              (uint8_t)hbd, 0, nullptr);
            }
        }
    }
    return true;
}

// Predicts a block in a fixed order: luma, then chroma, each from one or two references, then the
// inter-intra blend, then overlapped neighbours. The later steps work on what the earlier ones
// left in pred_pic, so they cannot be moved forward. pcs may be null; reference scaling, per-owner
// chroma and OBMC are then skipped.
int32_t ryx_aom_inter_prediction(const SequenceControlSet *scs, const PictureControlSet *pcs,
                                 const BlockModeInfo *mi, const WarpedMotionParams *wm_l0,
                                 const WarpedMotionParams *wm_l1, const MdBlock *blk_ptr,
                                 const BlockGeometry *blk_geom, uint8_t use_precomputed_obmc,
                                 uint8_t use_precomputed_ii, ModeDecisionContext *ctx,
                                 NeighborArray *recon_neighbor_array, NeighborArray *cb_recon_neighbor_array,
                                 NeighborArray *cr_recon_neighbor_array, const UdPictureBufferDesc *ref_pic_list0,
                                 const UdPictureBufferDesc *ref_pic_list1, uint16_t pu_origin_x, uint16_t pu_origin_y,
                                 UdPictureBufferDesc *pred_pic, uint16_t dst_origin_x, uint16_t dst_origin_y,
                                 uint32_t component_mask, uint8_t bit_depth, uint8_t is_16bit_pipeline) {
    const int32_t hbd         = bit_depth > 8 || is_16bit_pipeline;
    const ScaleFactors sf_identity = scs->sf_identity;
    ScaleFactors       sf[2]       = {sf_identity, sf_identity};
    const bool         scaling     = pcs && !pcs->ppcs->is_scaling_off;
    const bool         intrabc     = uses_intra_block_copy(mi) != 0;
    const UdPictureBufferDesc *refs[2] = {ref_pic_list0, ref_pic_list1};
    // Stays 0 for a missing reference, which predict_plane skips.
    uint16_t                   ref_w[2] = {0, 0}, ref_h[2] = {0, 0};
    for (int32_t i = 0; i < 2; ++i)
        if (refs[i]) {
            ref_w[i] = (uint16_t)refs[i]->width, ref_h[i] = (uint16_t)refs[i]->height;
            if (scaling)
                reference_scale_factors(pcs, refs[i], &sf[i], &ref_w[i], &ref_h[i]);
        }
    // A second entry of INTRA_FRAME, as AV1 uses for inter-intra, or of no frame is not a compound
    // pair, so such a block runs a single prediction.
    const bool compound = mi->ref_frame[1] > INTRA_FRAME;
    int32_t    fwd_weight = 0, bck_weight = 0, use_dist = 0;
    if (compound) {
        const ReferenceObject *r0 = reference_object_of(pcs, mi->ref_frame[0]);
        const ReferenceObject *r1 = reference_object_of(pcs, mi->ref_frame[1]);
        // The weights follow the order-hint distances of the two references. Hints that cannot be
        // looked up count as 0.
        ryx_av1_dist_wtd_comp_weights(&scs->seq_header, pcs ? (int32_t)pcs->ppcs->cur_order_hint : 0,
                                      r0 ? r0->frame_info.order_hint : 0, r1 ? r1->frame_info.order_hint : 0,
                                      (mi->flags & MI_FLAG_COMPOUND_IDX) != 0, 0, &fwd_weight, &bck_weight, &use_dist,
                                      1);
    }
    const int32_t force_integer_mv = pcs ? pcs->ppcs->force_integer_mv : 0;
    const InterInterCompoundData comp    = compound_data_of(mi);
    const bool                   masked  = compound && is_masked_compound_type(comp.type);
    const WarpedMotionParams    *wm[2]   = {wm_l0, wm_l1};
    const MacroBlockD           *xd      = blk_ptr->mbd;
    const BlockSize              bsize   = (BlockSize)blk_geom->block_size;
    // These hold the first prediction of a compound pair until the second arrives. Their sizes
    // match the strides of 128 and 64 given to init_convolve_params and must change together with
    // them.
    uint16_t                     luma_buffer[128 * 128];
    uint16_t                     cb_buffer[64 * 64];
    uint16_t                     cr_buffer[64 * 64];
    // Shared by all planes. AV1 derives a difference-weighted mask from luma and reuses it for
    // chroma, so luma has to be predicted first.
    uint8_t                      seg_mask[INTER_PRED_MASK_BYTES];

    /* One plane's references in turn: the second one combines into the destination. */
    const auto predict_plane = [&](int32_t plane, ConvolveParams base, uint8_t *dst, int32_t dst_stride,
                                   uint16_t pre_x, uint16_t pre_y, int32_t bw, int32_t bh, int32_t ss) {
        for (int32_t i = 0; i < (compound ? 2 : 1); ++i) {
            const UdPictureBufferDesc *ref = refs[i];
            if (!ref)
                continue;
            // A fresh copy per reference keeps the averaging flags out of the first prediction.
            // Both copies still point to the same compound buffer, which is how the second finds
            // the first.
            ConvolveParams cp = base;
            if (i == 1) {
                cp.do_average              = 1;
                cp.first_weight            = fwd_weight;
                cp.second_weight           = bck_weight;
                cp.use_jnt_comp_avg        = use_dist;
                cp.use_jnt_comp_avg_scaled = use_dist;
            }
            // Intra block copy reads the current picture, so it uses the identity scale whatever
            // the reference scaling is.
            const ScaleFactors *s    = intrabc || !scaling ? &sf_identity : &sf[i];
            const uint8_t       warp = (uint8_t)plane_block_uses_warp(mi, wm[i], s, bw, bh, force_integer_mv);
            const PlaneView     v    = plane_view(ref, plane, hbd);
            // The masked flag is set for the second reference only: the first is predicted
            // normally, and the blend needs both.
            ryx_aom_build_inter_predictor(scs, v.src, v.src_2b, dst, pre_y, pre_x, mi->mv[i], s, &cp,
                                          mi->interp_filters, &comp, seg_mask, ref_w[i], ref_h[i], (uint8_t)bw,
                                          (uint8_t)bh, bsize, xd, v.stride, dst_stride, plane, ss, ss, bit_depth,
                                          (uint8_t)intrabc, (uint8_t)(i == 1 && masked), (uint8_t)is_16bit_pipeline,
                                          warp, wm[i]);
        }
    };

    if (component_mask & PICTURE_BUFFER_DESC_LUMA_MASK) {
        int32_t        dst_stride;
        uint8_t       *dst = plane_dst(pred_pic, 0, dst_origin_x, dst_origin_y, hbd, &dst_stride);
        ConvolveParams cp  = init_convolve_params(0, 0, luma_buffer, 128, compound, bit_depth);
        predict_plane(0, cp, dst, dst_stride, pu_origin_x, pu_origin_y, blk_geom->width, blk_geom->height, 0);
    }
    if (blk_geom->has_uv && (component_mask & PICTURE_BUFFER_DESC_CHROMA_MASK)) {
        const int32_t  cx     = ((pred_pic->origin_x + (dst_origin_x & ~7)) >> 1) - (pred_pic->origin_x >> 1);
        const int32_t  cy     = ((pred_pic->origin_y + (dst_origin_y & ~7)) >> 1) - (pred_pic->origin_y >> 1);
        // Rounds down to a multiple of 4 chroma samples, matching the 8x8 luma alignment of the
        // destination: a 4x4 block at luma x 12 gives 6, then 4.
        const uint16_t pre_x  = (uint16_t)((pu_origin_x >> 1) & ~3);
        const uint16_t pre_y  = (uint16_t)((pu_origin_y >> 1) & ~3);
        ConvolveParams cp_cb  = init_convolve_params(0, 1, cb_buffer, 64, compound, bit_depth);
        ConvolveParams cp_cr  = init_convolve_params(0, 2, cr_buffer, 64, compound, bit_depth);
        bool           done   = false;
        if ((blk_geom->width == 4 || blk_geom->height == 4) && pcs)
            done = predict_sub8x8_chroma(pcs, xd, mi, pred_pic, dst_origin_x, dst_origin_y, pre_x, pre_y, 1, 1,
                                         bsize, &cp_cb, &cp_cr, &sf_identity, seg_mask, bit_depth);
        // Reached also when the per-owner prediction declined. It wrote nothing then, so the whole
        // chroma area is predicted here from the block's own references.
        if (!done) {
            for (int32_t plane = 1; plane <= 2; ++plane) {
                int32_t  dst_stride;
                uint8_t *dst = plane_dst(pred_pic, plane, cx, cy, hbd, &dst_stride);
                predict_plane(plane, plane == 1 ? cp_cb : cp_cr, dst, dst_stride, pre_x, pre_y, blk_geom->width_uv,
                              blk_geom->height_uv, 1);
            }
        }
    }
    if (mi->flags & MI_FLAG_INTERINTRA)
        build_interintra_prediction(pcs, ctx, use_precomputed_ii, pred_pic, mi->interintra_mode,
                                    (mi->flags & MI_FLAG_WEDGE_INTERINTRA) != 0, mi->interintra_wedge_index,
                                    recon_neighbor_array, cb_recon_neighbor_array, cr_recon_neighbor_array, blk_ptr,
                                    blk_geom, pu_origin_x, pu_origin_y, dst_origin_x, dst_origin_y, component_mask,
                                    bit_depth, (uint8_t)hbd, scs->super_block_size);
    /* The neighbours' references come through the picture. */
    if (mi->motion_mode == OBMC_CAUSAL && pcs)
        build_obmc_prediction(pcs, blk_ptr, use_precomputed_obmc, ctx, pu_origin_x, pu_origin_y, pred_pic,
                              dst_origin_x, dst_origin_y, component_mask, bit_depth, is_16bit_pipeline);
    // The result is 0 on every path; a missing reference is skipped without being reported.
    return 0;
}

UdPictureBufferDesc *ryx_aom_get_reference_picture(const PictureControlSet *pcs, uint8_t ref_frame) {
    const ReferenceObject *r = reference_object_of(pcs, ref_frame);
    return r ? r->reference_picture : nullptr;
}

// A reference picture's reconstruction lives in its reference object, so the 8-bit case looks
// there first and falls back to the picture's own reconstruction object. The 16-bit case reads
// only the latter. The result is null when there is no such object.
void ryx_aom_get_recon_picture(const PictureControlSet *pcs, UdPictureBufferDesc **recon_ptr, uint8_t is_16bit) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    if (is_16bit)
        *recon_ptr = ppcs->recon_obj ? ppcs->recon_obj->recon_picture_16bit : nullptr;
    else if (ppcs->is_reference && ppcs->reference_picture_wrapper)
        *recon_ptr = static_cast<ReferenceObject *>(ppcs->reference_picture_wrapper->payload)->reference_picture;
    else
        *recon_ptr = ppcs->recon_obj ? ppcs->recon_obj->recon_picture : nullptr;
}

int32_t ryx_aom_is_global_mv_block(const BlockModeInfo *mi, BlockSize bsize,
                                   const WarpedMotionParams *global_motion) {
    if (!is_global_mode(mi->pred_mode))
        return 0;
    // The shorter side decides: 16x4 gives 4 and is refused.
    const int32_t side = Block_Width[bsize] < Block_Height[bsize] ? Block_Width[bsize] : Block_Height[bsize];
    if (side < 8)
        return 0;
    const int32_t refs = is_compound_mode(mi->pred_mode) ? 2 : 1;
    for (int32_t i = 0; i < refs; ++i) {
        const int32_t f = mi->ref_frame[i];
        // A single translational model rules out the whole block, even if the other reference has
        // a richer one. References outside the valid range are passed over, which also keeps the
        // table index in bounds.
        if (f >= LAST_FRAME && f <= ALTREF_FRAME && model_type(&global_motion[f]) == TRANSLATION)
            return 0;
    }
    return 1;
}

} // extern "C"
