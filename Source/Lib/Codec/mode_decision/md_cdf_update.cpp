/*
 * CDF adaptation of final blocks. The conditions follow the writer's, so the
 * CDFs adapt exactly where it codes a symbol.
 */
#include "mode_decision/md_cdf_update.h"

#include <stdlib.h>

#include "common/av1_tables.h"
#include "common/block_geometry.h"
#include "entropy/entropy_coding.h"
#include "entropy/frame_header.h"
#include "prediction/inter_masks.h"
#include "prediction/inter_mode_context.h"
#include "prediction/inter_prediction.h"
#include "entropy/inter_syntax.h"
#include "prediction/intra_prediction.h"
#include "mode_decision/md_inter_prediction.h"
#include "mode_decision/md_context.h"
#include "mode_decision/mode_rates.h"
#include "common/neighbor_arrays.h"
#include "picture/pcs.h"
#include "picture/sequence_control_set.h"
#include "entropy/tile_writer.h"

namespace {

// Comes right after the 13 ordinary intra modes, which is why the chroma mode alphabet has 14
// symbols where chroma from luma is allowed and 13 elsewhere.
constexpr uint32_t kUvCflPred = 13;

// The range also makes m - 1 a valid row, 0 to 7, of the angle delta CDFs.
bool is_directional(uint32_t m) { return m >= 1 && m <= 8; }
bool skip_mode_of(const MbModeInfo *m) { return (m->block_mi.flags & MI_FLAG_SKIP_MODE) != 0; }
// A neighbour in skip mode counts as skipped too, since skip mode implies skip without a flag of
// its own.
bool skip_of(const MbModeInfo *m) { return (m->block_mi.flags & (MI_FLAG_SKIP | MI_FLAG_SKIP_MODE)) != 0; }
// Relies on the frame numbering, in which the backward references come last.
bool is_bwd(int32_t r) { return r >= BWDREF_FRAME; }
uint32_t bit(int32_t r) { return 1u << r; }

// The arrays hold two bytes per unit: callers read offset 0 from the top array and offset 1 from
// the left one. A unit marked 0xFF reads as 0, so it sets no context bit.
uint8_t unit_byte(const uint8_t *a, uint32_t index, uint32_t offset) {
    const uint8_t b = a[index * 2 + offset];
    return b == 0xFF ? 0 : b;
}

const BlockGeometry *geometry_of(const PictureControlSet *pcs, const MdBlock *blk) {
    return get_block_geometry(build_block_geometry_table((int32_t)pcs->scs->block_geometry_mode), blk->mds_index);
}

// Walks the reference decision tree and adapts one binary CDF per node visited. The last CDF index
// names the node, and the context weighs the neighbours' use of one group of references against
// another. The neighbour counts must be taken first, as update_block_cdfs does.
void update_refs(FrameContext *fc, const MacroBlockD *xd, int8_t r0, int8_t r1) {
    const uint32_t L1 = bit(LAST_FRAME), L2 = bit(LAST2_FRAME), L3 = bit(LAST3_FRAME), G = bit(GOLDEN_FRAME);
    const uint32_t B = bit(BWDREF_FRAME), A2 = bit(ALTREF2_FRAME), A = bit(ALTREF_FRAME);
    auto           c = [&](uint32_t m0, uint32_t m1) { return ref_count_context(xd, m0, m1); };
    // Only a true second reference is compound. Inter-intra blocks arrive with r1 equal to
    // INTRA_FRAME and take the single-reference path.
    if (r1 > INTRA_FRAME) {
        const bool bidir = is_bwd(r0) != is_bwd(r1);
        adapt_cdf(fc->comp_ref_type_cdf[get_comp_reference_type_context(xd)], bidir, 2);
        if (bidir) {
            // Splits the forward references into LAST, LAST2 against LAST3, GOLDEN, then picks
            // within the pair. GOLDEN with ALTREF adapts forward nodes 0 and 2 with symbol 1, then
            // backward node 0 with symbol 1, and ends there.
            const bool far = r0 == LAST3_FRAME || r0 == GOLDEN_FRAME;
            adapt_cdf(fc->comp_ref_cdf[c(L1 | L2, L3 | G)][0], far, 2);
            if (far)
                adapt_cdf(fc->comp_ref_cdf[c(L3, G)][2], r0 == GOLDEN_FRAME, 2);
            else
                adapt_cdf(fc->comp_ref_cdf[c(L1, L2)][1], r0 == LAST2_FRAME, 2);
            adapt_cdf(fc->comp_bwdref_cdf[c(B | A2, A)][0], r1 == ALTREF_FRAME, 2);
            if (r1 != ALTREF_FRAME)
                adapt_cdf(fc->comp_bwdref_cdf[c(B, A2)][1], r1 == ALTREF2_FRAME, 2);
        } else {
            // Both references lie on one side. BWDREF first settles the pair at this node;
            // otherwise r1 is what remains to be told, so LAST with GOLDEN adapts the nodes with
            // 0, 1, 1.
            adapt_cdf(fc->uni_comp_ref_cdf[c(L1 | L2 | L3 | G, B | A2 | A)][0], r0 == BWDREF_FRAME, 2);
            if (r0 != BWDREF_FRAME) {
                const bool far = r1 == LAST3_FRAME || r1 == GOLDEN_FRAME;
                adapt_cdf(fc->uni_comp_ref_cdf[c(L2, L3 | G)][1], far, 2);
                if (far)
                    adapt_cdf(fc->uni_comp_ref_cdf[c(L3, G)][2], r1 == GOLDEN_FRAME, 2);
            }
        }
        return;
    }
    // Node 0 picks the direction; nodes 2, 3 and 4 serve forward references, 1 and 5 backward
    // ones. ALTREF2 adapts node 0 with 1, node 1 with 0 and node 5 with 1.
    adapt_cdf(fc->single_ref_cdf[c(L1 | L2 | L3 | G, B | A2 | A)][0], is_bwd(r0), 2);
    if (!is_bwd(r0)) {
        const bool far = r0 == LAST3_FRAME || r0 == GOLDEN_FRAME;
        adapt_cdf(fc->single_ref_cdf[c(L1 | L2, L3 | G)][2], far, 2);
        if (far)
            adapt_cdf(fc->single_ref_cdf[c(L3, G)][4], r0 == GOLDEN_FRAME, 2);
        else
            adapt_cdf(fc->single_ref_cdf[c(L1, L2)][3], r0 == LAST2_FRAME, 2);
    } else {
        adapt_cdf(fc->single_ref_cdf[c(B | A2, A)][1], r0 == ALTREF_FRAME, 2);
        if (r0 != ALTREF_FRAME)
            adapt_cdf(fc->single_ref_cdf[c(B, A2)][5], r0 == ALTREF2_FRAME, 2);
    }
}

} // namespace

// The symbol must lie in 0 to n - 1, so callers shift values that start elsewhere, such as palette
// sizes and angle deltas, before passing them.
extern "C" void adapt_cdf(AomCdfProb *cdf, int32_t symbol, int32_t n) { ryx_update_cdf(cdf, symbol, n); }

extern "C" void update_partition_cdf(const PictureControlSet *pcs, const MdBlock *blk, int32_t mi_row, int32_t mi_col,
                                     const NeighborArray *na) {
    const int32_t   rows = pcs->ppcs->av1_cm->mi_rows, cols = pcs->ppcs->av1_cm->mi_cols;
    const BlockSize bsize = (BlockSize)geometry_of(pcs, blk)->block_size;
    if (mi_row >= rows || mi_col >= cols || bsize < BLOCK_8X8)
        return;
    const int32_t half = Num_4x4_Blocks_Wide[bsize] / 2;
    // When the second half of the block starts at or past the frame edge, the full partition
    // symbol is not coded. A 64x64 block has half = 8, so at mi_row 16 in a frame of 24 rows it
    // returns here.
    if (mi_row + half >= rows || mi_col + half >= cols)
        return;
    const int32_t bsl   = Mi_Width_Log2[bsize];
    // Each neighbour byte carries one bit per block size; bit bsl - 1 is the one for the current
    // size.
    const int32_t above = (unit_byte(na->top_array, (uint32_t)(mi_col * 4) >> na->granularity_log2, 0) >> (bsl - 1)) & 1;
    const int32_t left  = (unit_byte(na->left_array, (uint32_t)(mi_row * 4) >> na->granularity_log2, 1) >> (bsl - 1)) & 1;
    // 8x8 blocks have just the four basic partitions, and 128x128 blocks lack the two four-way
    // splits.
    const int32_t n     = bsize == BLOCK_8X8 ? 4 : bsize == BLOCK_128X128 ? 8 : 10;
    // Four contexts per block size: a 64x64 block has bsl 4, so left = 1 and above = 0 give 12 + 2
    // = 14.
    adapt_cdf(blk->mbd->tile_ctx->partition_cdf[4 * (bsl - 1) + 2 * left + above], (int32_t)blk->partition, n);
}

extern "C" void update_palette_cdfs(MacroBlockD *xd, const BlockModeInfo *mi, const MdBlock *blk, BlockSize bsize,
                                    uint8_t has_chroma) {
    FrameContext *fc   = xd->tile_ctx;
    const int32_t n    = blk->palette_size[0];
    // Sum of the two log2 sizes, counted from 8x8: 8x8 gives 1 + 1 - 2 = 0 and 64x64 gives 4 + 4 -
    // 2 = 6.
    const int32_t bctx = Mi_Width_Log2[bsize] + Mi_Height_Log2[bsize] - 2;
    if (mi->pred_mode == DC_PRED) {
        const int32_t nctx = (xd->above_mbmi && xd->above_mbmi->palette_size[0] > 0) +
            (xd->left_mbmi && xd->left_mbmi->palette_size[0] > 0);
        adapt_cdf(fc->palette_y_mode_cdf[bctx][nctx], n > 0, 2);
        // A palette in use has at least two colours, so size 2 becomes symbol 0.
        if (n > 0)
            adapt_cdf(fc->palette_y_size_cdf[bctx], n - 2, PALETTE_MAX_SIZE - 1);
    }
    if (has_chroma && mi->uv_mode == DC_PRED) {
        const int32_t nuv = blk->palette_size[1];
        // The context is whether luma uses a palette, so n is needed here even when the luma
        // branch was not taken.
        adapt_cdf(fc->palette_uv_mode_cdf[n > 0], nuv > 0, 2);
        if (nuv > 0)
            adapt_cdf(fc->palette_uv_size_cdf[bctx], nuv - 2, PALETTE_MAX_SIZE - 1);
    }
}

extern "C" void update_intra_mode_cdfs(const PictureControlSet *pcs, const MdBlock *blk, uint8_t intra_frame,
                                       int32_t mi_row, int32_t mi_col) {
    MacroBlockD         *xd    = blk->mbd;
    FrameContext        *fc    = xd->tile_ctx;
    const BlockModeInfo &mi    = blk->mode_info;
    const BlockGeometry *g     = geometry_of(pcs, blk);
    const BlockSize      bsize = (BlockSize)g->block_size;
    const uint32_t       mode  = mi.pred_mode;
    if (intra_frame) {
        // A missing neighbour counts as mode 0, which is DC_PRED.
        const uint32_t above = xd->above_mbmi ? xd->above_mbmi->block_mi.pred_mode : 0;
        const uint32_t left  = xd->left_mbmi ? xd->left_mbmi->block_mi.pred_mode : 0;
        adapt_cdf(fc->kf_y_cdf[Intra_Mode_Context[above]][Intra_Mode_Context[left]], (int32_t)mode, 13);
    } else {
        adapt_cdf(fc->y_mode_cdf[Size_Group[bsize]], (int32_t)mode, 13);
    }
    // Filter intra is signalled only for DC blocks without a luma palette and with both sides at
    // most 32; elsewhere its flag must not adapt.
    if (pcs->scs->seq_header.enable_filter_intra && mode == DC_PRED && blk->palette_size[0] == 0 &&
        Block_Width[bsize] <= 32 && Block_Height[bsize] <= 32) {
        const bool used = mi.filter_intra_mode != FILTER_INTRA_MODE_NONE;
        adapt_cdf(fc->filter_intra_cdfs[bsize], used, 2);
        if (used)
            adapt_cdf(fc->filter_intra_mode_cdf, mi.filter_intra_mode, FILTER_INTRA_MODES);
    }
    // Deltas run from -3 to 3, so adding 3 gives symbols 0 to 6.
    if (bsize >= BLOCK_8X8 && is_directional(mode))
        adapt_cdf(fc->angle_delta_cdf[mode - 1], mi.angle_delta[0] + 3, 7);
    if (g->has_uv) {
        const int32_t cfl = cfl_allowed_for_block(bsize, pcs->lossless[blk->segment_id]);
        adapt_cdf(fc->uv_mode_cdf[cfl][mode], (int32_t)mi.uv_mode, cfl ? 14 : 13);
        if (mi.uv_mode == kUvCflPred) {
            // The joint sign j packs both planes: (j + 1) * 11 >> 5 equals (j + 1) / 3 for j from
            // 0 to 7, and sign_v is the remainder. For j = 4, sign_u is 1 and sign_v is 2, so the
            // alpha contexts are 2 for U and 12 - 8 = 4 for V. A sign of 0 means a zero alpha, for
            // which no magnitude is coded.
            const int32_t j = mi.cfl_alpha_signs, sign_u = ((j + 1) * 11) >> 5, sign_v = (j + 1) - 3 * sign_u;
            adapt_cdf(fc->cfl_sign_cdf, j, 8);
            if (sign_u)
                adapt_cdf(fc->cfl_alpha_cdf[j - 2], mi.cfl_alpha_idx >> 4, 16);
            if (sign_v)
                adapt_cdf(fc->cfl_alpha_cdf[3 * j - 8 * sign_u], mi.cfl_alpha_idx & 15, 16);
        } else if (bsize >= BLOCK_8X8 && is_directional(mi.uv_mode)) {
            adapt_cdf(fc->angle_delta_cdf[mi.uv_mode - 1], mi.angle_delta[1] + 3, 7);
        }
    }
    // Luma palettes are coded on blocks without chroma as well.
    if (ryx_aom_is_palette_allowed(pcs, bsize))
        update_palette_cdfs(xd, &mi, blk, bsize, g->has_uv);
    (void)mi_row;
    (void)mi_col;
}

// Needs a nonzero v, because the magnitude is coded as abs(v) - 1; update_mv_cdfs leaves zero
// components out. For v = 14 the value 13 falls in class 0 with offset 13, which splits into
// integer bit d = 1, quarter-sample fraction f = 2 and eighth-sample bit e = 1.
extern "C" void update_mv_component_cdfs(int32_t v, NmvComponent *comp, int32_t precision) {
    int32_t       o;
    const int32_t m = ryx_av1_get_mv_class(abs(v) - 1, &o);
    const int32_t d = o >> 3, f = (o >> 1) & 3, e = o & 1;
    adapt_cdf(comp->sign_cdf, v < 0, 2);
    adapt_cdf(comp->classes_cdf, m, MV_CLASSES);
    // Class 0 has a single integer bit with its own CDF; class m above it codes m bits, lowest
    // first, each with a CDF per position.
    if (m == 0)
        adapt_cdf(comp->class0_cdf, d, 2);
    else
        for (int32_t i = 0; i < m; ++i) adapt_cdf(comp->bits_cdf[i], (d >> i) & 1, 2);
    // Integer vectors stop before the fraction, and quarter-sample ones before the last bit, so
    // those CDFs stay untouched.
    if (precision >= MV_PRECISION_QUARTER)
        adapt_cdf(m == 0 ? comp->class0_fp_cdf[d] : comp->fp_cdf, f, 4);
    if (precision > MV_PRECISION_QUARTER)
        adapt_cdf(m == 0 ? comp->class0_hp_cdf : comp->hp_cdf, e, 2);
}

extern "C" void update_mv_cdfs(Mv mv, Mv ref, NmvContext *ctx, int32_t precision) {
    // Adapts on the difference from the predictor, taken in 16 bits.
    const int32_t dy = (int16_t)(mv.y - ref.y), dx = (int16_t)(mv.x - ref.x);
    // The joint symbol already says which components are nonzero, so a zero one needs no further
    // update. Component 0 is vertical and 1 is horizontal.
    adapt_cdf(ctx->joints_cdf, ryx_av1_get_mv_joint(dx, dy), 4);
    if (dy)
        update_mv_component_cdfs(dy, &ctx->comps[0], precision);
    if (dx)
        update_mv_component_cdfs(dx, &ctx->comps[1], precision);
}

// Adapts the mode symbols of one final block in syntax order, leaving early wherever the remaining
// symbols are implied. The block's mbd must already point at its neighbours and at the tile's
// CDFs, since contexts are read from the first and updates go to the second.
extern "C" void update_block_cdfs(const PictureControlSet *pcs, const MdBlock *blk, int32_t mi_row, int32_t mi_col) {
    MacroBlockD              *xd    = blk->mbd;
    FrameContext             *fc    = xd->tile_ctx;
    const BlockModeInfo      &mi    = blk->mode_info;
    const BlockSize           bsize = (BlockSize)geometry_of(pcs, blk)->block_size;
    const FrameHeader        &fh    = pcs->ppcs->frm_hdr;
    const SegmentationParams &sp    = pcs->ppcs->segmentation_params;
    const SequenceHeader     &seq   = pcs->scs->seq_header;
    // When set, the skip mode, skip, intra/inter and inter mode symbols below are left unadapted.
    const bool                seg   = sp.segmentation_enabled && sp.seg_id_pre_skip;
    const bool                intra_frame = pcs->ppcs->slice_type == 1;
    const bool at_least_8 = Block_Width[bsize] >= 8 && Block_Height[bsize] >= 8;
    const bool skip_mode  = (mi.flags & MI_FLAG_SKIP_MODE) != 0;
    const bool intrabc    = (mi.flags & MI_FLAG_USE_INTRABC) != 0;
    // An unavailable neighbour becomes null and adds nothing to the skip contexts, which therefore
    // run from 0 to 2.
    const MbModeInfo *a   = xd->up_available ? xd->above_mbmi : nullptr;
    const MbModeInfo *l   = xd->left_available ? xd->left_mbmi : nullptr;
    if (!intra_frame && fh.skip_mode_flag && !seg && at_least_8)
        adapt_cdf(fc->skip_mode_cdfs[(a && skip_mode_of(a)) + (l && skip_mode_of(l))], skip_mode, 2);
    if (!skip_mode && !seg)
        adapt_cdf(fc->skip_cdfs[(a && skip_of(a)) + (l && skip_of(l))], (mi.flags & MI_FLAG_SKIP) != 0, 2);
    // Relies on all inter modes being numbered from NEARESTMV upwards.
    const bool inter = mi.pred_mode >= NEARESTMV;
    if (!intrabc && !inter && !skip_mode)
        update_intra_mode_cdfs(pcs, blk, intra_frame, mi_row, mi_col);
    if (intra_frame) {
        if (fh.allow_intrabc && fh.allow_screen_content_tools) {
            adapt_cdf(fc->intrabc_cdf, intrabc, 2);
            // Displacement vectors adapt their own CDFs, as the writer codes them.
            if (intrabc)
                update_mv_cdfs(mi.mv[0], blk->pred_mv[0], &fc->ndvc, MV_PRECISION_INTEGER);
        }
        // Everything below concerns inter frames only.
        return;
    }
    // Skip mode implies the references, the mode and the vectors, so no further symbol follows.
    if (skip_mode)
        return;
    if (!seg)
        adapt_cdf(fc->intra_inter_cdf[get_intra_inter_context(xd)], inter, 2);
    if (!inter)
        return;
    // Must come before update_refs and the reference contexts, which depend on these neighbour
    // counts.
    ryx_aom_count_neighbor_refs(xd);
    const int8_t r0 = mi.ref_frame[0];
    const bool   ii = (mi.flags & MI_FLAG_INTERINTRA) != 0;
    // Puts INTRA_FRAME in the second place for inter-intra blocks, so that each r1 > INTRA_FRAME
    // test below treats them as single-reference.
    const int8_t r1 = ii ? (int8_t)INTRA_FRAME : mi.ref_frame[1];
    const uint32_t mode = mi.pred_mode;
    if (fh.reference_mode == REFERENCE_MODE_SELECT && at_least_8)
        adapt_cdf(fc->comp_inter_cdf[get_comp_mode_context(xd)], r1 > INTRA_FRAME, 2);
    update_refs(fc, xd, r0, r1);
    if (seq.enable_interintra_compound && is_interintra_allowed(bsize, mode, r0, r1)) {
        const int32_t group = Size_Group[bsize];
        adapt_cdf(fc->interintra_cdf[group], ii, 2);
        if (ii) {
            adapt_cdf(fc->interintra_mode_cdf[group], (int32_t)mi.interintra_mode, 4);
            if (is_wedge_allowed(bsize)) {
                const bool wedge = (mi.flags & MI_FLAG_WEDGE_INTERINTRA) != 0;
                adapt_cdf(fc->wedge_interintra_cdf[bsize], wedge, 2);
                if (wedge)
                    adapt_cdf(fc->wedge_idx_cdf[bsize], mi.interintra_wedge_index, 16);
            }
        }
    }
    // The allowed motion modes choose the alphabet: a binary OBMC flag, a three-way symbol when
    // warping is possible too, or nothing when only simple motion remains.
    if (fh.is_motion_mode_switchable && r1 != INTRA_FRAME) {
        const int32_t allowed =
            ryx_aom_motion_mode_allowed(pcs, mi.num_proj_ref, blk->overlappable_count, bsize, r0, r1, mode);
        if (allowed == MOTION_ALLOWED_OBMC)
            adapt_cdf(fc->obmc_cdf[bsize], mi.motion_mode == OBMC_CAUSAL, 2);
        else if (allowed == MOTION_ALLOWED_WARPED)
            adapt_cdf(fc->motion_mode_cdf[bsize], (int32_t)mi.motion_mode, 3);
    }
    if (r1 > INTRA_FRAME) {
        // Group 0 is the averaging kind, refined by compound_idx; group 1 is the masked kind,
        // refined by the mask type. Where the group is not signalled it stays 0.
        int32_t group = 0;
        if (at_least_8 && seq.enable_masked_compound) {
            group = (mi.flags & MI_FLAG_COMP_GROUP_IDX) != 0;
            adapt_cdf(fc->comp_group_idx_cdf[get_comp_group_idx_context(xd)], group, 2);
        }
        if (!group) {
            if (seq.enable_jnt_comp)
                adapt_cdf(fc->compound_index_cdf[get_comp_index_context(pcs, xd, r0, r1)],
                          (mi.flags & MI_FLAG_COMPOUND_IDX) != 0, 2);
        } else {
            // Subtracting 2 maps the two masked types onto symbols 0 and 1. Without wedge support
            // for the size only one type is left, so nothing is coded.
            if (at_least_8 && is_wedge_allowed(bsize))
                adapt_cdf(fc->compound_type_cdf[bsize], (int32_t)mi.compound_type - 2, 2);
            if (mi.compound_type == COMPOUND_WEDGE)
                adapt_cdf(fc->wedge_idx_cdf[bsize], mi.wedge_index, 16);
        }
    }
    // Warped blocks and global motion blocks carry no filter choice.
    if (fh.interpolation_filter == SWITCHABLE_FILTER && mi.motion_mode != WARPED_CAUSAL &&
        !ryx_aom_is_global_mv_block(&mi, bsize, pcs->ppcs->global_motion)) {
        const int8_t rf[2] = {r0, r1};
        // Each direction's filter takes 16 bits of interp_filters, direction 0 in the low half.
        // Without dual filters one symbol covers both.
        for (int32_t dir = 0; dir < (seq.enable_dual_filter ? 2 : 1); ++dir)
            adapt_cdf(fc->switchable_interp_cdf[ryx_aom_get_interp_filter_context(xd, dir, rf)],
                      (int32_t)((mi.interp_filters >> (16 * dir)) & 0xFFFF), 3);
    }
    if (!seg) {
        const int8_t   rf[2] = {r0, r1};
        // Packs three contexts for single references: bits 0 to 2 for new, bit 3 for global, bits
        // 4 to 7 for nearest against near. A value of 37 gives 5, 0 and 2.
        const uint16_t mc    = get_inter_mode_context(blk->inter_mode_ctx, rf);
        if (mode >= NEAREST_NEARESTMV) {
            adapt_cdf(fc->inter_compound_mode_cdf[mc], (int32_t)(mode - NEAREST_NEARESTMV), 8);
        } else {
            // A chain of binary choices where 0 stops: GLOBALMV adapts with 1, 0 and NEARMV with
            // 1, 1, 1.
            adapt_cdf(fc->newmv_cdf[mc & 7], mode != NEWMV, 2);
            if (mode != NEWMV) {
                adapt_cdf(fc->zeromv_cdf[(mc >> 3) & 1], mode != GLOBALMV, 2);
                if (mode != GLOBALMV)
                    adapt_cdf(fc->refmv_cdf[(mc >> 4) & 15], mode != NEARESTMV, 2);
            }
        }
    }
    // Only these modes choose among several candidate vectors; a mode with NEAR in either half
    // counts as near, even when the other half is new.
    const bool near = mode == NEARMV || mode == NEAR_NEARMV || mode == NEAR_NEWMV || mode == NEW_NEARMV;
    const bool nw   = mode == NEWMV || mode == NEW_NEWMV;
    if (near || nw) {
        // Entries 0 and 1 of drl_ctx belong to the new modes, 2 and 3 to the near ones.
        const uint8_t *ctx = blk->drl_ctx + (near ? 2 : 0);
        for (int32_t k = 0; k < 2; ++k) {
            // 255 marks a position at which no choice is coded.
            if (ctx[k] == 255)
                continue;
            // Symbol 1 means go on, 0 means stop: index 1 adapts with 1 then 0, index 2 with 1
            // twice.
            adapt_cdf(fc->drl_cdf[ctx[k]], blk->drl_index != k, 2);
            if (blk->drl_index == k)
                break;
        }
    }
    const int32_t precision = fh.force_integer_mv ? (int32_t)MV_PRECISION_INTEGER : (int32_t)fh.allow_high_precision_mv;
    // Only newly coded vectors adapt the vector CDFs: both for NEW_NEWMV, and in the mixed modes
    // just the half named NEW, which is vector 1 when it comes second.
    if (nw)
        for (int32_t i = 0; i < 1 + (mode == NEW_NEWMV); ++i) update_mv_cdfs(mi.mv[i], blk->pred_mv[i], &fc->nmvc, precision);
    else if (mode == NEAREST_NEWMV || mode == NEAR_NEWMV)
        update_mv_cdfs(mi.mv[1], blk->pred_mv[1], &fc->nmvc, precision);
    else if (mode == NEW_NEARESTMV || mode == NEW_NEARMV)
        update_mv_cdfs(mi.mv[0], blk->pred_mv[0], &fc->nmvc, precision);
}
