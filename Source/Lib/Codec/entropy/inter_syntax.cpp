/*
 * Writes the inter-prediction syntax of a block as adaptive entropy-coded symbols: motion vectors,
 * the intra/inter flag, reference frames, modes and the candidate index. Symbols go through
 * ec_write_symbol_adapt with a CDF picked by a context, which the context functions mostly derive
 * from the above and left neighbours. The reference contexts depend on shared state:
 * ryx_aom_count_neighbor_refs must fill the counts in the MacroBlockD for the current block before
 * write_ref_frames compares them. Symbol order and context values must match what an AV1 decoder
 * derives, or the rest of the tile decodes wrongly.
 */
#include "entropy/inter_syntax.h"

#include <stdlib.h>
#include <string.h>

extern "C" {

// Takes z, a difference's magnitude minus 1 in eighths of a sample. Above 15 the class is
// floor(log2(z >> 3)): z = 45 gives 45 >> 3 = 5, class 2, base 32 and offset 13.
int32_t ryx_av1_get_mv_class(int32_t z, int32_t *offset) {
    int32_t c = 0;
    if (z >= 16) {
        uint32_t v = (uint32_t)z >> 3;
        while (v >>= 1) ++c;
        // Values beyond the last class stay in it, so only their offset grows.
        c = c < MV_CLASSES - 1 ? c : MV_CLASSES - 1;
    }
    // Classes above 0 start at 2 << (class + 2).
    const int32_t base = c ? 2 << (c + 2) : 0;
    // The offset is optional; callers that need just the class may pass NULL.
    if (offset)
        *offset = z - base;
    return c;
}

// Codes one nonzero difference; zero is signalled by the joint symbol in write_mv, as z would be
// -1 here. For v = -46, z is 45: sign 1, class 2, offset 13, hence d = 1, fr = 2, hp = 1.
void write_mv_component(AomWriter *w, int32_t v, NmvComponent *comp, int32_t precision) {
    const int32_t sign = v < 0;
    const int32_t z    = abs(v) - 1;
    int32_t       offset;
    const int32_t c    = ryx_av1_get_mv_class(z, &offset);
    const int32_t d    = offset >> 3, fr = (offset >> 1) & 3, hp = offset & 1;
    ec_write_symbol_adapt(w, sign, comp->sign_cdf, 2);
    ec_write_symbol_adapt(w, c, comp->classes_cdf, MV_CLASSES);
    // Class 0 spans two whole samples, so one symbol holds d. Class c spans 2^c samples and sends
    // c bits, lowest first.
    if (c == 0)
        ec_write_symbol_adapt(w, d, comp->class0_cdf, 2);
    else
        for (int32_t i = 0; i < c; ++i) ec_write_symbol_adapt(w, (d >> i) & 1, comp->bits_cdf[i], 2);
    // Without the fraction symbols a decoder assumes fr = 3 and hp = 1. The difference must
    // therefore be a multiple of 8 at integer precision: v = 24 gives z = 23, offset 7, which has
    // exactly those values.
    if (precision > MV_PRECISION_INTEGER)
        ec_write_symbol_adapt(w, fr, c == 0 ? comp->class0_fp_cdf[d] : comp->fp_cdf, 4);
    // With hp left out, the difference must be even, which makes z odd and hp 1.
    if (precision > MV_PRECISION_QUARTER)
        ec_write_symbol_adapt(w, hp, c == 0 ? comp->class0_hp_cdf : comp->hp_cdf, 2);
}

void write_mv(AomWriter *w, Mv mv, Mv ref, NmvContext *ctx, int32_t precision) {
    const int32_t dy = mv.y - ref.y, dx = mv.x - ref.x;
    // Joint is 0 for no difference, 1 for horizontal only, 2 for vertical only and 3 for both. It
    // tells the decoder which components follow, vertical first.
    const int32_t joint = (dx != 0) + 2 * (dy != 0);
    ec_write_symbol_adapt(w, joint, ctx->joints_cdf, 4);
    if (dy)
        write_mv_component(w, dy, &ctx->comps[0], precision);
    if (dx)
        write_mv_component(w, dx, &ctx->comps[1], precision);
}

void write_intrabc_info(FrameContext *fc, AomWriter *w, int32_t use_intrabc, Mv dv, Mv ref) {
    ec_write_symbol_adapt(w, use_intrabc, fc->intrabc_cdf, 2);
    // Block vectors adapt their own context, ndvc, apart from ordinary motion vectors, and are
    // coded in whole samples.
    if (use_intrabc)
        write_mv(w, dv, ref, &fc->ndvc, MV_PRECISION_INTEGER);
}

} // extern "C"

#include "entropy/frame_header.h"
#include "common/macroblockd.h"
#include "common/md_types.h"
#include "picture/pcs.h"
#include "base/ryx_log.h"
#include "presets/enc_mode_config.h"

namespace {

// Intra block copy counts as inter although its reference is the intra frame.
bool nb_inter(const MbModeInfo *m) { return (m->block_mi.flags & MI_FLAG_USE_INTRABC) || m->block_mi.ref_frame[0] > 0; }
// A second reference of 0 or below is no second inter reference, so intra and inter-intra blocks
// also count as single.
bool nb_single(const MbModeInfo *m) { return m->block_mi.ref_frame[1] <= 0; }
bool is_bwd(int32_t r) { return r >= BWDREF_FRAME; }
// Compound with both references on the same side, forward or backward.
bool nb_uni(const MbModeInfo *m) {
    return nb_inter(m) && !nb_single(m) && is_bwd(m->block_mi.ref_frame[0]) == is_bwd(m->block_mi.ref_frame[1]);
}
uint32_t bit(int32_t r) { return 1u << r; }

} // namespace

extern "C" {

void ryx_aom_count_neighbor_refs(MacroBlockD *xd) {
    memset(xd->neighbors_ref_counts, 0, sizeof(xd->neighbors_ref_counts));
    const MbModeInfo *nb[2] = {xd->up_available ? xd->above_mbmi : NULL, xd->left_available ? xd->left_mbmi : NULL};
    for (const MbModeInfo *m : nb)
        if (m && nb_inter(m)) {
            // An intra block copy neighbour lands in entry 0, which ref_count_context never reads.
            xd->neighbors_ref_counts[m->block_mi.ref_frame[0] > 0 ? m->block_mi.ref_frame[0] : 0]++;
            if (m->block_mi.ref_frame[1] > 0)
                xd->neighbors_ref_counts[m->block_mi.ref_frame[1]]++;
        }
}

int32_t get_intra_inter_context(const MacroBlockD *xd) {
    const MbModeInfo *a = xd->up_available ? xd->above_mbmi : NULL, *l = xd->left_available ? xd->left_mbmi : NULL;
    if (a && l) {
        const int32_t ai = !nb_inter(a), li = !nb_inter(l);
        return ai && li ? 3 : ai || li ? 1 : 0;
    }
    // A lone neighbour gives 2 when intra and 0 when inter; 1 and 3 arise only with two
    // neighbours.
    if (a || l)
        return 2 * !nb_inter(a ? a : l);
    return 0;
}

// Contexts 0 and 1 come from single neighbours, 2 and 3 from a mix, 4 from two compound ones. An
// intra neighbour counts as single and not backward, so the mixed case tests it separately.
int32_t get_comp_mode_context(const MacroBlockD *xd) {
    const MbModeInfo *a = xd->up_available ? xd->above_mbmi : NULL, *l = xd->left_available ? xd->left_mbmi : NULL;
    if (a && l) {
        const bool as = nb_single(a), ls = nb_single(l);
        if (as && ls)
            return is_bwd(a->block_mi.ref_frame[0]) ^ is_bwd(l->block_mi.ref_frame[0]);
        if (as)
            return 2 + (is_bwd(a->block_mi.ref_frame[0]) || !nb_inter(a));
        if (ls)
            return 2 + (is_bwd(l->block_mi.ref_frame[0]) || !nb_inter(l));
        return 4;
    }
    if (a || l) {
        const MbModeInfo *m = a ? a : l;
        return nb_single(m) ? is_bwd(m->block_mi.ref_frame[0]) : 3;
    }
    return 1;
}

// Returns 0 to 4, rising with the evidence for same-side pairs; 2 is the neutral value when the
// neighbours tell nothing.
int32_t get_comp_reference_type_context(const MacroBlockD *xd) {
    const MbModeInfo *a = xd->up_available ? xd->above_mbmi : NULL, *l = xd->left_available ? xd->left_mbmi : NULL;
    if (a && l) {
        const bool ai = !nb_inter(a), li = !nb_inter(l);
        if (ai && li)
            return 2;
        if (ai || li) {
            const MbModeInfo *m = ai ? l : a;
            return nb_single(m) ? 2 : 1 + 2 * nb_uni(m);
        }
        const bool as = nb_single(a), ls = nb_single(l);
        const int32_t a0 = a->block_mi.ref_frame[0], l0 = l->block_mi.ref_frame[0];
        if (as && ls)
            return 1 + 2 * (is_bwd(a0) == is_bwd(l0));
        if (as || ls) {
            const MbModeInfo *c = as ? l : a;
            return nb_uni(c) ? 3 + (is_bwd(a0) == is_bwd(l0)) : 1;
        }
        const bool au = nb_uni(a), lu = nb_uni(l);
        if (!au && !lu)
            return 0;
        if (!au || !lu)
            return 2;
        // Among codable same-side pairs the first reference is LAST or BWDREF, so this test tells
        // whether both neighbours use the same side.
        return 3 + ((a0 == BWDREF_FRAME) == (l0 == BWDREF_FRAME));
    }
    if (a || l) {
        const MbModeInfo *m = a ? a : l;
        return nb_inter(m) && !nb_single(m) ? 4 * nb_uni(m) : 2;
    }
    return 2;
}

// Compares how often the neighbours use two groups of references: 0 when the first is used less, 1
// on a tie, 2 when it is used more. With counts LAST 2 and GOLDEN 1, LAST against GOLDEN gives 2.
int32_t ref_count_context(const MacroBlockD *xd, uint32_t first_mask, uint32_t second_mask) {
    int32_t a = 0, b = 0;
    for (int32_t r = LAST_FRAME; r <= ALTREF_FRAME; ++r) {
        if (first_mask & bit(r))
            a += xd->neighbors_ref_counts[r];
        if (second_mask & bit(r))
            b += xd->neighbors_ref_counts[r];
    }
    return a == b ? 1 : a < b ? 0 : 2;
}

// Pairs must be in ascending order. Any forward reference may join any backward one, but same-side
// pairs are limited to LAST with LAST2, LAST3 or GOLDEN, and BWDREF with ALTREF.
int32_t is_codable_ref_pair(int32_t r0, int32_t r1) {
    if (r0 < LAST_FRAME || r1 <= r0 || r1 > ALTREF_FRAME)
        return 0;
    if (is_bwd(r0) != is_bwd(r1))
        return 1;
    return (r0 == LAST_FRAME && r1 <= GOLDEN_FRAME) || (r0 == BWDREF_FRAME && r1 == ALTREF_FRAME);
}

void write_is_inter(FrameContext *fc, AomWriter *w, const MacroBlockD *xd, int32_t is_inter) {
    ec_write_symbol_adapt(w, is_inter, fc->intra_inter_cdf[get_intra_inter_context(xd)], 2);
}

// Walks a binary tree of references, each node having its own CDF and a context comparing the
// counts of its two branches. Returns 0, or -1 before any symbol is written when the pair or the
// picture's reference mode rules the block out.
int32_t write_ref_frames(FrameContext *fc, const FrameHeader *fh, MacroBlockD *xd, AomWriter *w,
                         const MbModeInfo *mbmi) {
    const int32_t r0 = mbmi->block_mi.ref_frame[0], r1 = mbmi->block_mi.ref_frame[1];
    const bool    compound = r1 > INTRA_FRAME;
    if (compound && !is_codable_ref_pair(r0, r1)) {
        RYX_LOG_ERR("reference pair %d, %d cannot be coded\n", r0, r1);
        return -1;
    }
    const uint32_t L1 = bit(LAST_FRAME), L2 = bit(LAST2_FRAME), L3 = bit(LAST3_FRAME), G = bit(GOLDEN_FRAME);
    const uint32_t B = bit(BWDREF_FRAME), A2 = bit(ALTREF2_FRAME), A = bit(ALTREF_FRAME);
    const int32_t  min_side = Block_Width[mbmi->bsize] < Block_Height[mbmi->bsize] ? Block_Width[mbmi->bsize]
                                                                                  : Block_Height[mbmi->bsize];
    // The single/compound flag exists only when the picture selects per block and the shorter side
    // is at least 8.
    if (fh->reference_mode == 2 && min_side >= 8)
        ec_write_symbol_adapt(w, compound, fc->comp_inter_cdf[get_comp_mode_context(xd)], 2);
    else if (compound && fh->reference_mode != 2) {
        RYX_LOG_ERR("compound block in a picture of single references\n");
        return -1;
    }
    auto code = [&](int32_t v, AomCdfProb *cdf) { ec_write_symbol_adapt(w, v, cdf, 2); };
    if (compound) {
        const bool bidir = is_bwd(r0) != is_bwd(r1);
        code(bidir, fc->comp_ref_type_cdf[get_comp_reference_type_context(xd)]);
        if (bidir) {
            // The forward half comes first, then the backward half. LAST2 with ALTREF codes 0, 1
            // for the forward reference and a single 1 for the backward one.
            const int32_t c = ref_count_context(xd, L1 | L2, L3 | G);
            code(r0 == LAST3_FRAME || r0 == GOLDEN_FRAME, fc->comp_ref_cdf[c][0]);
            if (r0 == LAST3_FRAME || r0 == GOLDEN_FRAME)
                code(r0 == GOLDEN_FRAME, fc->comp_ref_cdf[ref_count_context(xd, L3, G)][2]);
            else
                code(r0 == LAST2_FRAME, fc->comp_ref_cdf[ref_count_context(xd, L1, L2)][1]);
            code(r1 == ALTREF_FRAME, fc->comp_bwdref_cdf[ref_count_context(xd, B | A2, A)][0]);
            if (r1 != ALTREF_FRAME)
                code(r1 == ALTREF2_FRAME, fc->comp_bwdref_cdf[ref_count_context(xd, B, A2)][1]);
        } else {
            // A 1 ends the tree, since BWDREF has only ALTREF as a same-side partner. Otherwise r0
            // is LAST and only r1 remains to be told.
            code(r0 == BWDREF_FRAME, fc->uni_comp_ref_cdf[ref_count_context(xd, L1 | L2 | L3 | G, B | A2 | A)][0]);
            if (r0 != BWDREF_FRAME) {
                const bool far = r1 == LAST3_FRAME || r1 == GOLDEN_FRAME;
                code(far, fc->uni_comp_ref_cdf[ref_count_context(xd, L2, L3 | G)][1]);
                if (far)
                    code(r1 == GOLDEN_FRAME, fc->uni_comp_ref_cdf[ref_count_context(xd, L3, G)][2]);
            }
        }
        return 0;
    }
    // GOLDEN, for example, codes 0 (forward), 1 (LAST3 or GOLDEN), 1.
    code(is_bwd(r0), fc->single_ref_cdf[ref_count_context(xd, L1 | L2 | L3 | G, B | A2 | A)][0]);
    if (!is_bwd(r0)) {
        const bool far = r0 == LAST3_FRAME || r0 == GOLDEN_FRAME;
        code(far, fc->single_ref_cdf[ref_count_context(xd, L1 | L2, L3 | G)][2]);
        if (far)
            code(r0 == GOLDEN_FRAME, fc->single_ref_cdf[ref_count_context(xd, L3, G)][4]);
        else
            code(r0 == LAST2_FRAME, fc->single_ref_cdf[ref_count_context(xd, L1, L2)][3]);
    } else {
        code(r0 == ALTREF_FRAME, fc->single_ref_cdf[ref_count_context(xd, B | A2, A)][1]);
        if (r0 != ALTREF_FRAME)
            code(r0 == ALTREF2_FRAME, fc->single_ref_cdf[ref_count_context(xd, B, A2)][5]);
    }
    return 0;
}

// Unary choice in the order NEWMV, GLOBALMV, NEARESTMV, with NEARMV left when all three are
// refused. mode_ctx packs the three contexts: bits 0-2, bit 3 and bits 4-7.
void write_inter_mode(FrameContext *fc, AomWriter *w, uint32_t mode, int16_t mode_ctx) {
    ec_write_symbol_adapt(w, mode != NEWMV, fc->newmv_cdf[mode_ctx & 7], 2);
    if (mode == NEWMV)
        return;
    ec_write_symbol_adapt(w, mode != GLOBALMV, fc->zeromv_cdf[(mode_ctx >> 3) & 1], 2);
    if (mode == GLOBALMV)
        return;
    ec_write_symbol_adapt(w, mode != NEARESTMV, fc->refmv_cdf[(mode_ctx >> 4) & 15], 2);
}

void write_inter_compound_mode(FrameContext *fc, AomWriter *w, uint32_t mode, int16_t ctx) {
    ec_write_symbol_adapt(w, (int)(mode - NEAREST_NEARESTMV), fc->inter_compound_mode_cdf[ctx], 8);
}

void write_drl_index(FrameContext *fc, AomWriter *w, uint32_t mode, const FinalBlockInfo *blk) {
    const bool near = mode == NEARMV || mode == NEAR_NEARMV || mode == NEAR_NEWMV || mode == NEW_NEARMV;
    const bool nw   = mode == NEWMV || mode == NEW_NEWMV;
    if (!near && !nw)
        return;
    // NEAR modes use the second pair of contexts and NEW modes the first. An entry of 255 means no
    // symbol for that step. With both present, drl_index 1 codes 1, 0 and drl_index 2 codes 1, 1.
    const uint8_t *ctx = blk->drl_ctx + (near ? 2 : 0);
    for (int32_t k = 0; k < 2; ++k) {
        if (ctx[k] == 255)
            continue;
        ec_write_symbol_adapt(w, blk->drl_index != k, fc->drl_cdf[ctx[k]], 2);
        if (blk->drl_index == k)
            return;
    }
}

// Returns the highest motion mode the block may signal, so the caller can tell which syntax
// applies.
int32_t ryx_aom_motion_mode_allowed(const PictureControlSet *pcs, uint32_t num_proj_ref, uint32_t overlappable_count,
                                    BlockSize bsize, int8_t r0, int8_t r1, uint32_t mode) {
    const FrameHeader &fh = pcs->ppcs->frm_hdr;
    if (!fh.is_motion_mode_switchable)
        return MOTION_ALLOWED_SIMPLE;
    const bool at_least_8 = Block_Width[bsize] >= 8 && Block_Height[bsize] >= 8;
    // Such a block already follows the global warp model, so it has no motion mode of its own.
    if (!fh.force_integer_mv && (mode == GLOBALMV || mode == GLOBAL_GLOBALMV) && r0 > 0 &&
        pcs->ppcs->global_motion[r0].wmtype > TRANSLATION && at_least_8)
        return MOTION_ALLOWED_SIMPLE;
    // r1 must be exactly -1: compound blocks and inter-intra blocks, whose r1 is 0, are both
    // refused. Overlapped prediction also needs a neighbour to overlap with.
    if (!at_least_8 || mode < NEARESTMV || mode > NEWMV || r1 != -1 || !overlappable_count)
        return MOTION_ALLOWED_SIMPLE;
    // A scaled first reference cannot be warped.
    const uint32_t list = r0 >= BWDREF_FRAME, index = list ? (uint32_t)(r0 - BWDREF_FRAME) : (uint32_t)(r0 - LAST_FRAME);
    const bool     scaled = r0 > 0 && !is_reference_same_size(pcs->ppcs, list, index);
    if (fh.allow_warped_motion && num_proj_ref >= 1 && !fh.force_integer_mv && !scaled)
        return MOTION_ALLOWED_WARPED;
    return MOTION_ALLOWED_OBMC;
}

int32_t is_interintra_allowed(BlockSize bsize, uint32_t mode, int8_t r0, int8_t r1) {
    // The range relies on the AV1 block-size order, where the 4:1 shapes come after the largest
    // square and so fall outside.
    return bsize >= BLOCK_8X8 && bsize <= BLOCK_32X32 && mode >= NEARESTMV && mode <= NEWMV && r0 > 0 && r1 <= 0;
}

int32_t get_comp_group_idx_context(const MacroBlockD *xd) {
    int32_t           ctx = 0;
    const MbModeInfo *nb[2] = {xd->up_available ? xd->above_mbmi : NULL, xd->left_available ? xd->left_mbmi : NULL};
    for (const MbModeInfo *m : nb)
        if (m) {
            if (m->block_mi.ref_frame[1] > 0)
                ctx += (m->block_mi.flags & MI_FLAG_COMP_GROUP_IDX) != 0;
            else if (m->block_mi.ref_frame[0] == ALTREF_FRAME)
                ctx += 3;
        }
    // Two single ALTREF neighbours would sum to 6, past the last context.
    return ctx < 5 ? ctx : 5;
}

} // extern "C"
