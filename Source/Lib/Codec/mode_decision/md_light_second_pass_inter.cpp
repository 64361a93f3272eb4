/*
 * Inter side of the light second mode-decision pass: the block's reference
 * set-up (motion-estimation position, reference list, MV stacks, the light
 * refinement of the motion-estimation vectors) and its reduced candidate
 * set: NEAREST/NEAR and their compound forms straight from the MV stack,
 * NEWMV/NEW_NEWMV from motion estimation; no reference pruning, no
 * compound-type or motion-mode variants.
 */
#include "mode_decision/md_light_second_pass.h"

#include <string.h>

#include "prediction/inter_prediction.h"
#include "common/macroblockd.h"
#include "mode_decision/md_candidate_buffer.h"
#include "mode_decision/md_inter_candidates.h"
#include "mode_decision/md_mv_search.h"
#include "mode_decision/md_refs.h"
#include "prediction/mi_map.h"
#include "mode_decision/mode_decision.h"
#include "prediction/mvref.h"
#include "picture/pcs.h"
#include "picture/encode_context.h"
#include "picture/sequence_control_set.h"

namespace {

Mv zero_mv() { return md_make_mv(0, 0); }

// A block without its MacroBlockD counts as having an empty stack.
uint8_t stack_count(const ModeDecisionContext *ctx, uint8_t type) {
    const MacroBlockD *xd = ctx->current_block ? ctx->current_block->mbd : nullptr;
    return xd ? xd->ref_mv_count[type] : 0;
}

// Number of NEAR predictors to try for one reference type. A zero near_limit turns NEAR off
// altogether; otherwise the count that the stack offers is cut to cap, so 3 offered with a cap of
// 2 gives 2.
uint8_t near_count(const ModeDecisionContext *ctx, uint8_t type, uint32_t mode, uint8_t cap) {
    if (!ctx->inter.inject.near_limit)
        return 0;
    const uint8_t n = get_drl_candidate_count(stack_count(ctx, type), mode);
    return n < cap ? n : cap;
}

/* The NEAR vector(s) of predictor index i, as the decoder derives them. */
void near_mvs(const ModeDecisionContext *ctx, uint8_t type, bool compound, uint32_t mode, uint8_t i, Mv out[2]) {
    const MacroBlockD *xd = ctx->current_block ? ctx->current_block->mbd : nullptr;
    Mv                 cand[2] = {zero_mv(), zero_mv()}, ref[2] = {zero_mv(), zero_mv()};
    out[0] = out[1] = zero_mv();
    // Only out reaches the caller; cand and ref are scratch. out is zeroed first so that neither
    // vector is ever read uninitialised, the second one included when the reference is single.
    ryx_av1_get_mode_mvs_from_stack(ctx, xd, type, compound, mode, i, cand, out, ref);
}

uint8_t pair_type(int8_t r0, int8_t r1) {
    int8_t rf[2] = {r0, r1};
    return (uint8_t)ref_frame_type_from_pair(rf);
}

/* Average compound written directly: compound_idx 1, comp_group_idx 0. */
void set_average_compound(ModeDecisionCandidate *c) {
    c->block_mi.compound_type = COMPOUND_AVERAGE;
    // Only these two bits change; the flags byte holds other flags that must survive.
    c->block_mi.flags         = (uint8_t)((c->block_mi.flags & ~MI_FLAG_COMP_GROUP_IDX) | MI_FLAG_COMPOUND_IDX);
}

/* The block's motion-estimation vector of (list, index): the light
 * refinement's vector of this block (ME vectors of the block before it). */
Mv me_vector(const ModeDecisionContext *ctx, uint8_t list, uint8_t index) {
    // Four slots per list: list 1, index 2 is slot 6. light_pd1_inter_block_setup fills the array
    // with this same layout, so the two must change together.
    return ctx->inter.clamped_mv[4u * list + index];
}

} // namespace

// Walks the block's reference types and, for each, adds stack entry 0 as NEAREST, then the NEAR
// predictors. A candidate is built in slot *count and gets all its fields before
// md_count_inter_candidate is called. NEAREST is added without a duplicate check; NEAR goes
// through is_mv_injected.
extern "C" void inject_nearest_near_candidates_light_pd1(PictureControlSet *pcs, ModeDecisionContext *ctx,
                                                         uint32_t *count, uint8_t compound_allowed) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const MdInjectControls        &ic   = ctx->inter.inject;
    uint32_t                       me_n = 0;
    const uint8_t                 *me   = md_block_me_candidates(pcs, ctx, &me_n);
    for (uint32_t e = 0; e < ctx->tot_ref_frame_types; ++e) {
        const uint8_t t = ctx->ref_frame_type_arr[e];
        int8_t        rf[2];
        ref_frame_pair_from_type(rf, t);
        // A second reference above INTRA_FRAME means a pair of inter references. Pairs use the
        // stack of the combined type t, single references the stack of r.
        if (rf[1] > INTRA_FRAME) {
            if (!compound_allowed)
                continue;
            const RefMvStackEntry &s0 = ctx->ref_mv_stack[t][0];
            ModeDecisionCandidate *c = md_new_inter_candidate(ctx, *count, NEAREST_NEARESTMV, rf[0], rf[1], s0.this_mv,
                                                              s0.comp_mv);
            // Skip mode needs a segment that is not lossless, the frame's skip_mode_flag, and
            // exactly the frame's two skip-mode references in the same order.
            c->skip_mode_allowed = !ryx_av1_get_lossless(pcs, ctx->current_block->segment_id) &&
                ppcs->frm_hdr.skip_mode_flag && rf[0] == ppcs->skip_mode_refs[0] && rf[1] == ppcs->skip_mode_refs[1];
            set_average_compound(c);
            md_count_inter_candidate(pcs, ctx, count);
            const uint8_t n = near_count(ctx, t, NEAR_NEARMV, ic.max_near_nearmv);
            for (uint8_t k = 0; k < n; ++k) {
                Mv v[2];
                near_mvs(ctx, t, true, NEAR_NEARMV, k, v);
                // A dropped duplicate does not renumber the rest: if k = 0 repeats an injected
                // pair, k = 1 still carries drl_index 1, because the index names the position in
                // the stack and not the order of injection.
                if (is_mv_injected(ctx, v[0], v[1], t))
                    continue;
                c            = md_new_inter_candidate(ctx, *count, NEAR_NEARMV, rf[0], rf[1], v[0], v[1]);
                c->drl_index = k;
                set_average_compound(c);
                md_count_inter_candidate(pcs, ctx, count);
            }
            continue;
        }
        const int8_t r = rf[0];
        // Types that are not inter references have no NEAREST or NEAR vector to offer.
        if (r < LAST_FRAME)
            continue;
        uint8_t list, index;
        md_ref_list_index(r, &list, &index);
        // The low two bits of the first motion-estimation candidate are its direction: 0 or 1
        // keeps only that list's references. Direction 2 equals neither list, so then no single
        // reference passes. With no motion-estimation candidates the filter is off.
        if (ic.nearest_near_me_list_only && me_n && (me[0] & 3) != list)
            continue;
        md_new_inter_candidate(ctx, *count, NEARESTMV, r, NONE_FRAME, ctx->ref_mv_stack[r][0].this_mv, zero_mv());
        md_count_inter_candidate(pcs, ctx, count);
        const uint8_t n = near_count(ctx, (uint8_t)r, NEARMV, ic.max_nearmv);
        for (uint8_t k = 0; k < n; ++k) {
            Mv v[2];
            near_mvs(ctx, (uint8_t)r, false, NEARMV, k, v);
            // A single reference passes its one vector twice, here and in the NEWMV check.
            if (is_mv_injected(ctx, v[0], v[0], (uint8_t)r))
                continue;
            ModeDecisionCandidate *c = md_new_inter_candidate(ctx, *count, NEARMV, r, NONE_FRAME, v[0], zero_mv());
            c->drl_index             = k;
            md_count_inter_candidate(pcs, ctx, count);
        }
    }
}

// Turns each motion-estimation candidate byte into NEWMV or NEW_NEWMV. Bits 0-1 hold the
// direction, bits 2-3 and 4-5 two reference indices, and bits 6 and 7 the lists of a pair's first
// and second reference. The vectors come from clamped_mv, so light_pd1_inter_block_setup must have
// run for this block.
extern "C" void inject_me_new_candidates_light_pd1(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *count,
                                                   uint8_t compound_allowed) {
    uint32_t       n  = 0;
    const uint8_t *me = md_block_me_candidates(pcs, ctx, &n);
    const uint8_t  L  = ctx->inter.inject.new_me_count_level;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t  d   = me[i];
        const uint32_t dir = d & 3u;
        // Level 0 keeps every candidate. Above it pairs always stay, while single directions stay
        // only in short lists: up to 3 entries at level 1, a lone entry at higher levels. With 4
        // entries at level 1, only the pairs remain.
        const bool     use = L == 0 || dir == 2 || (L == 1 ? n <= 3 : n <= 1);
        if (!use)
            continue;
        if (dir <= 1) {
            // Which index field counts depends on the list: 0x21 is direction 1, so its index
            // comes from bits 4-5 and is 2.
            const uint8_t list = (uint8_t)dir, index = (uint8_t)(list ? (d >> 4) & 3 : (d >> 2) & 3);
            const int8_t  r    = ryx_get_ref_frame_type(list, index);
            const Mv      v    = me_vector(ctx, list, index);
            if (is_mv_injected(ctx, v, v, (uint8_t)r))
                continue;
            Mv      pred[2] = {zero_mv(), zero_mv()};
            uint8_t drl     = 0;
            choose_best_mv_pred(ctx, (uint8_t)r, NEWMV, v, v, &drl, pred);
            // The candidate is built only after this test, so a vector whose difference from the
            // predictor is not allowed takes no slot. The last argument is 0 for one reference and
            // 1 for a pair.
            if (!md_mv_diff_allowed(ctx, pred, v, v, 0))
                continue;
            ModeDecisionCandidate *c = md_new_inter_candidate(ctx, *count, NEWMV, r, NONE_FRAME, v, zero_mv());
            c->pred_mv[0]            = pred[0];
            c->drl_index             = drl;
            md_count_inter_candidate(pcs, ctx, count);
        } else if (dir == 2) {
            // MVP skip drops the pairs only; single NEWMV candidates are still tried.
            if (!compound_allowed || md_mvp_skip_applies(ctx))
                continue;
            // For example 0x92 is direction 2 with list 0 index 0 as the first reference and list
            // 1 index 1 as the second.
            const uint8_t l0 = (d >> 6) & 1, l1 = (d >> 7) & 1, i0 = (d >> 2) & 3, i1 = (d >> 4) & 3;
            const int8_t  r0 = ryx_get_ref_frame_type(l0, i0), r1 = ryx_get_ref_frame_type(l1, i1);
            const uint8_t t  = pair_type(r0, r1);
            const Mv      v0 = me_vector(ctx, l0, i0), v1 = me_vector(ctx, l1, i1);
            if (is_mv_injected(ctx, v0, v1, t))
                continue;
            Mv      pred[2] = {zero_mv(), zero_mv()};
            uint8_t drl     = 0;
            choose_best_mv_pred(ctx, t, NEW_NEWMV, v0, v1, &drl, pred);
            if (!md_mv_diff_allowed(ctx, pred, v0, v1, 1))
                continue;
            ModeDecisionCandidate *c = md_new_inter_candidate(ctx, *count, NEW_NEWMV, r0, r1, v0, v1);
            c->pred_mv[0]            = pred[0];
            c->pred_mv[1]            = pred[1];
            c->drl_index             = drl;
            set_average_compound(c);
            md_count_inter_candidate(pcs, ctx, count);
        }
    }
}

extern "C" void inject_inter_candidates_light_pd1(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *count) {
    const BlockGeometry    *g  = ctx->current_geometry;
    const MdInjectControls &ic = ctx->inter.inject;
    // AV1 has no compound prediction for blocks with a side of 4, so 4x16 is excluded while 8x8
    // may use it.
    const uint8_t           compound_allowed =
        pcs->ppcs->frm_hdr.reference_mode == REFERENCE_MODE_SELECT && g->width != 4 && g->height != 4;
    MacroBlockD *xd = ctx->current_block ? ctx->current_block->mbd : nullptr;
    if (pcs->ppcs->frm_hdr.is_motion_mode_switchable && xd)
        ryx_av1_count_overlappable_neighbors(pcs, ctx, (BlockSize)g->block_size, xd->mi_row, xd->mi_col);
    else
        ctx->overlappable_neighbors = 0;
    ryx_av1_count_warp_samples_per_ref(pcs, ctx);
    // NEAREST and NEAR go first, so a motion-estimation vector equal to one of them is the
    // duplicate that gets dropped, and the stack-based mode stays.
    if (ic.nearest_near && !md_mvp_skip_applies(ctx))
        inject_nearest_near_candidates_light_pd1(pcs, ctx, count, compound_allowed);
    if (ic.me_new && ctx->me_new_allowed)
        inject_me_new_candidates_light_pd1(pcs, ctx, count, compound_allowed);
}

// Prepares the per-block state that the injectors read, and so has to run before them. The order
// inside matters: the reference list is settled before the stacks are built from it, and the
// vectors are loaded before they are refined.
extern "C" void light_pd1_inter_block_setup(PictureControlSet *pcs, ModeDecisionContext *ctx,
                                            const UdPictureBufferDesc *input) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const SequenceControlSet      *scs  = pcs->scs ? pcs->scs : ppcs->scs;
    MdInterContext                &in   = ctx->inter;
    in.input                            = input;
    in.obmc_data_ready                  = 0;
    locate_me_block(scs, pcs, ctx);
    ctx->tot_ref_frame_types = ppcs->tot_ref_frame_types;
    // The block works on its own copy, so narrowing the list below leaves the picture's list
    // intact for other blocks.
    memcpy(ctx->ref_frame_type_arr, ppcs->ref_frame_type_arr, sizeof(ctx->ref_frame_type_arr));
    // On this return the stacks, MVP skip and clamped_mv are left as they were and hold nothing
    // valid for this block.
    if (ppcs->slice_type == 1)
        return;
    if (in.me_cand_list_level == 3 && use_me_candidate_list(pcs, ctx)) {
        decode_me_candidates(pcs, ctx, ctx->ref_frame_type_arr, &ctx->tot_ref_frame_types);
        count_md_event(pcs, &ModeDecisionCounts::me_candidate_lists);
    }
    MdBlock *blk = ctx->current_block;
    // Stacks are built just for the types still listed, which are also the types the NEAREST/NEAR
    // injector walks.
    if (!ctx->rate_est_off && blk && blk->mbd)
        ryx_av1_build_ref_mv_stacks(ctx, blk, ctx->current_geometry, ctx->blk_origin_x, ctx->blk_origin_y,
                                    ctx->ref_frame_type_arr, ctx->tot_ref_frame_types, pcs);
    in.mvp_skip  = in.inject.mvp_skip_enable ? both_neighbours_intra(ctx) : 0;
    in.pme_block = 0;
    memset(in.mvp_count, 0, sizeof(in.mvp_count));
    // The injectors read the refined vector of every reference the
    // refinement visits; the others keep their motion-estimation vectors.
    for (uint8_t list = 0; list < 2; ++list) {
        const uint32_t refs = list ? ppcs->ref_list1_count : ppcs->ref_list0_count;
        // Slots past the list's reference count are zeroed rather than left stale: with 2
        // references in list 1, slots 4 and 5 get vectors, 6 and 7 zero.
        for (uint8_t index = 0; index < 4; ++index)
            in.clamped_mv[4u * list + index] = index < refs ? md_me_mv(pcs, ctx, list, index) : zero_mv();
    }
    // Must stay after the loop, which would otherwise overwrite the refined vectors.
    refine_me_mvs_light_pd1(pcs, input, ctx);
}
