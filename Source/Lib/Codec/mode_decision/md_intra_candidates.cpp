/*
 * Candidate generation of the regular pass: intra modes with angle deltas,
 * filter intra and palette, the reference filter and the classes.
 */
#include "mode_decision/md_intra_candidates.h"

#include <string.h>

#include "common/av1_tables.h"
#include "prediction/inter_prediction.h"
#include "mode_decision/md_inter_candidates.h"
#include "mode_decision/md_intrabc.h"
#include "mode_decision/md_candidate_buffer.h"
#include "prediction/intra_prediction.h"
#include "prediction/mi_map.h"
#include "mode_decision/mode_decision.h"
#include "prediction/mvref.h"
#include "mode_decision/palette_search.h"
#include "picture/pcs.h"
#include "base/ryx_log.h"
#include "picture/sequence_control_set.h"

// Builds the list of prediction candidates that mode decision evaluates for one block, in the
// context's candidate array. generate_md_candidates drives it: the intra, filter-intra, IntraBC
// and palette injectors run first, then the inter ones, all continuing at one shared count. The
// reference filter may then compact the list, and the classifier runs last because it counts what
// is left. The intra injectors here write the slot at the count and advance it only when the
// candidate is kept, so a dropped slot is overwritten by the next one. Palette candidates point
// into context records, and the assertion ties one predictor view to each record.
static_assert(sizeof(((ModeDecisionContext *)nullptr)->palette_pred_records) ==
                  MD_PALETTE_SLOTS * sizeof(PalettePredictionInfo),
              "one predictor view per palette record");

namespace {

bool directional(uint32_t m) { return m >= V_PRED && m <= D67_PRED; }

/* The intra direction each filter-intra mode stands for. */
constexpr uint8_t kFilterIntraDirection[FILTER_INTRA_MODES] = {DC_PRED, V_PRED, H_PRED, D157_PRED, PAETH_PRED};

/* The fields every intra candidate shares; the chroma mode follows the
 * chroma search when it ran for the luma direction. */
void fill_intra(ModeDecisionCandidate *c, const PictureControlSet *pcs, const ModeDecisionContext *ctx,
                uint32_t mode, int8_t delta, uint8_t filter_mode, uint32_t chroma_of, int8_t chroma_delta) {
    BlockModeInfo &mi   = c->block_mi;
    mi.pred_mode        = mode;
    mi.angle_delta[0]   = delta;
    mi.filter_intra_mode = filter_mode;
    // Slots are reused from block to block, so the palette pointers and sizes of an earlier
    // candidate must be cleared here. inject_palette_records sets them again after this call.
    c->palette          = nullptr;
    c->palette_pred     = nullptr;
    c->palette_size[0] = c->palette_size[1] = 0;
    c->skip_mode_allowed = 0;
    mi.flags &= (uint8_t) ~(MI_FLAG_USE_INTRABC | MI_FLAG_INTERINTRA);
    mi.cfl_alpha_signs = mi.cfl_alpha_idx = 0;
    c->tx_type[0]                         = DCT_DCT;
    // The search result is indexed by luma direction alone, so the angle variants of one direction
    // share one chroma mode and angle. Without a search, chroma takes the direction and delta that
    // the caller passes.
    if (ctx->chroma_search_done) {
        mi.uv_mode        = ctx->best_uv_mode[chroma_of];
        mi.angle_delta[1] = ctx->best_uv_angle[chroma_of];
    } else {
        mi.uv_mode        = chroma_of;
        mi.angle_delta[1] = chroma_delta;
    }
    // Must follow the choice of uv_mode above, because the chroma transform is derived from it.
    // finish_intra then bases its lossless decision on the result.
    c->tx_type_uv = (uint8_t)get_intra_uv_tx_type(mi.uv_mode, (TxSize)ctx->current_geometry->tx_size_uv[0],
                                                  pcs->ppcs->frm_hdr.reduced_tx_set);
}

/* The lossless drop rule, then the neutral reference fields and the count. */
void finish_intra(ModeDecisionCandidate *c, const PictureControlSet *pcs, const ModeDecisionContext *ctx,
                  uint32_t *count) {
    // Returning before the count moves is what drops the candidate: its slot stays beyond the end
    // of the list.
    if (ryx_av1_get_lossless(pcs, ctx->current_block->segment_id) && c->tx_type_uv != DCT_DCT)
        return;
    c->block_mi.ref_frame[0] = INTRA_FRAME;
    c->block_mi.ref_frame[1] = NONE_FRAME;
    c->block_mi.motion_mode  = SIMPLE_TRANSLATION;
    md_count_candidate(count, pcs->ppcs->pd_signals.max_md_cand_count);
}

} // namespace

extern "C" uint8_t ryx_filter_intra_allowed_bsize(BlockSize bsize) {
    // The range test comes first so that an out-of-range size does not index the dimension tables.
    return bsize < BLOCK_SIZES_ALL && Block_Width[bsize] <= 32 && Block_Height[bsize] <= 32;
}

extern "C" void md_fill_dc_candidate(ModeDecisionCandidate *c) {
    BlockModeInfo &mi = c->block_mi;
    // Clears vectors, flags and chroma-from-luma fields in one go. A caller that turns the record
    // into something else, as the IntraBC injector does, must set its flags and vector after this
    // call.
    memset(&mi, 0, sizeof(mi));
    mi.pred_mode         = DC_PRED;
    mi.uv_mode           = DC_PRED;
    mi.filter_intra_mode = FILTER_INTRA_MODE_NONE;
    mi.ref_frame[0]      = INTRA_FRAME;
    mi.ref_frame[1]      = NONE_FRAME;
    mi.motion_mode       = SIMPLE_TRANSLATION;
    c->palette           = nullptr;
    c->palette_size[0] = c->palette_size[1] = 0;
    c->skip_mode_allowed = 0;
    c->drl_index         = 0;
    c->tx_type[0]        = DCT_DCT;
    c->tx_type_uv        = DCT_DCT;
}

// Maps the chroma mode to its transform type, then falls back to DCT_DCT when that type is not in
// the set the size allows. For example, an 8x16 transform has square-up size 16x16, so it passes
// the 32x32 test, and its square size 8x8 selects SET_INTRA_1 unless the reduced set is on. A
// 16x16 transform selects SET_INTRA_2.
extern "C" TxType get_intra_uv_tx_type(uint32_t uv_mode, TxSize tx_size_uv, uint8_t reduced_tx_set) {
    enum { SET_DCT_ONLY = 0, SET_INTRA_1 = 1, SET_INTRA_2 = 2 };
    const uint32_t up = Tx_Size_Sqr_Up[tx_size_uv];
    if (up >= TX_32X32)
        return DCT_DCT;
    const uint32_t set  = reduced_tx_set || Tx_Size_Sqr[tx_size_uv] == TX_16X16 ? SET_INTRA_2 : SET_INTRA_1;
    // Modes from 14 up have no entry to look up and are treated as DC_PRED.
    const TxType   type = (TxType)Mode_To_Txfm[uv_mode < 14 ? uv_mode : (uint32_t)DC_PRED];
    return Tx_Type_In_Set_Intra[set][type] ? type : DCT_DCT;
}

// Walks the luma modes from DC_PRED up to the class limit and adds one candidate per mode and
// permitted angle delta. A higher level means fewer directional candidates, except that level 0
// has none at all. Non-directional modes do not depend on the level.
extern "C" void inject_intra_candidates(PictureControlSet *pcs, ModeDecisionContext *ctx, uint8_t dc_only,
                                        uint32_t *count) {
    const BlockGeometry *g     = ctx->current_geometry;
    const uint32_t       last  = dc_only ? (uint32_t)DC_PRED : ctx->ctrls.intra.class_limit;
    const uint8_t        level = ctx->ctrls.intra.mode;
    const bool           deltas = level && g->block_size >= BLOCK_8X8;
    for (uint32_t m = DC_PRED; m <= last && m < INTRA_MODES; ++m) {
        uint32_t steps = 1;
        if (directional(m)) {
            // From level 4 on, only the vertical and horizontal directions remain.
            if (!level || (level >= 4 && m != V_PRED && m != H_PRED))
                continue;
            steps = level <= 2 && deltas ? 7 : 1;
        }
        for (uint32_t s = 0; s < steps; ++s) {
            // Seven steps map to deltas -3 to 3. A single step has to give delta 0 and not -3,
            // hence the separate case.
            const int8_t delta = steps == 1 ? 0 : (int8_t)((int32_t)s - 3);
            // Level 1 keeps all seven deltas and level 2 keeps -3, 0 and 3. From level 3 on, only
            // delta 0 is left.
            if ((level >= 2 && delta != 0 && delta != -3 && delta != 3) || (level >= 3 && delta != 0))
                continue;
            ModeDecisionCandidate *c = &ctx->candidates[*count];
            fill_intra(c, pcs, ctx, m, delta, FILTER_INTRA_MODE_NONE, m, delta);
            finish_intra(c, pcs, ctx, count);
        }
    }
}

extern "C" void inject_filter_intra_candidates(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *count) {
    const uint32_t l    = ctx->ctrls.intra.class_limit;
    // A filter mode is offered only when the direction it stands for lies within the intra class
    // limit, so the thresholds follow kFilterIntraDirection. With the limit at PAETH_PRED all five
    // modes qualify, and a max_mode of 2 then cuts the loop to modes 0, 1 and 2.
    int32_t        last = l == PAETH_PRED ? 4 : l >= 6 ? 3 : l >= 2 ? 2 : l == 1 ? 1 : 0;
    const int32_t  cap  = (int32_t)ctx->ctrls.filter_intra.max_mode;
    last                = last < cap ? last : cap;
    for (int32_t f = 0; f <= last; ++f) {
        ModeDecisionCandidate *c = &ctx->candidates[*count];
        // Luma is coded as DC_PRED plus a filter mode, while chroma follows the direction from the
        // table.
        fill_intra(c, pcs, ctx, DC_PRED, 0, (uint8_t)f, kFilterIntraDirection[f], 0);
        finish_intra(c, pcs, ctx, count);
    }
}

extern "C" void inject_palette_candidates(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *count) {
    // No records to search into, or no block storage to keep a winner's
    // palette in (their allocation failed): no palette candidate.
    if (!ctx->palette_cand_array || !ctx->palette_size_array || !ctx->current_block->palette_allocated ||
        !ctx->current_block->palette_storage)
        return;
    uint32_t n = 0;
    search_palette_luma(pcs, ctx, ctx->palette_cand_array, ctx->palette_size_array, &n);
    inject_palette_records(pcs, ctx, n, count);
}

extern "C" void inject_palette_records(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t n,
                                       uint32_t *count) {
    if (!ctx->palette_cand_array || !ctx->palette_size_array)
        return;
    // The search's count is bounded by the slots as well, since both record arrays are indexed by
    // j.
    for (uint32_t j = 0; j < n && j < MD_PALETTE_SLOTS; ++j) {
        ModeDecisionCandidate *c = &ctx->candidates[*count];
        fill_intra(c, pcs, ctx, DC_PRED, 0, FILTER_INTRA_MODE_NONE, DC_PRED, 0);
        c->palette         = &ctx->palette_cand_array[j];
        c->palette_size[0] = ctx->palette_size_array[j];
        c->palette_size[1] = 0;
        // The predictor's view of the record: its luma colours and map.
        PalettePredictionInfo *pp = &ctx->palette_pred_records[j];
        // The colours are copied but the index map is shared by pointer, so the palette record
        // must stay unchanged for as long as the candidate is in use.
        memcpy(pp->colors, c->palette->colors, sizeof(pp->colors));
        pp->color_map   = c->palette->color_idx_map;
        c->palette_pred = pp;
        finish_intra(c, pcs, ctx, count);
    }
}

// Keeps intra candidates and those whose reference pair is in the block's list of reference types,
// moving survivors to the front in their original order. Returns the new count.
extern "C" uint32_t filter_candidates_by_reference(PictureControlSet *pcs, ModeDecisionContext *ctx,
                                                   uint32_t count) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const ModeDecisionCandidate &c    = ctx->candidates[i];
        bool                         keep = c.block_mi.ref_frame[0] == INTRA_FRAME;
        for (uint32_t r = 0; !keep && r < ctx->tot_ref_frame_types; ++r) {
            int8_t pair[2];
            ref_frame_pair_from_type(pair, ctx->ref_frame_type_arr[r]);
            keep = pair[0] == c.block_mi.ref_frame[0] && pair[1] == c.block_mi.ref_frame[1];
        }
        if (keep) {
            // kept never exceeds i, so the copy cannot overwrite an entry that is still to be
            // read.
            if (kept != i)
                ctx->candidates[kept] = c;
            ++kept;
        }
    }
    // An empty result gets a zero-motion candidate, added through kept so that the returned count
    // includes it.
    if (!kept)
        inject_zero_mv_fallback_bwd(pcs, ctx, &kept);
    return kept;
}

extern "C" void classify_md_candidates(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t count) {
    const SequenceControlSet *scs   = pcs->scs ? pcs->scs : pcs->ppcs->scs;
    const BlockGeometry      *g     = ctx->current_geometry;
    const uint8_t             level = ctx->ctrls.cand_count.m_th;
    bool                      merge = false;
    if (level != 255) {
        // The smaller of the two motion search distortions is divided by the block area, giving a
        // whole-number average per pixel. With qp 31 and level 2 the threshold is (63 - 31) * 2 /
        // 2 = 32. A 16x16 block with distortion 5120 averages 20, so its inter candidates are
        // merged into one class.
        const uint32_t d  = ctx->me_distortion < ctx->pme_distortion ? ctx->me_distortion : ctx->pme_distortion;
        // Limiting qp to 63 keeps the unsigned subtraction below from wrapping. At 63 the
        // threshold is 0 and nothing merges.
        const uint32_t qp = scs->static_config.qp < 63 ? scs->static_config.qp : 63;
        merge             = d / ((uint32_t)g->width * g->height) < (uint16_t)(((63 - qp) * level) / 2);
    }
    ctx->inter_class_merge = merge;
    for (uint32_t k = 0; k < CAND_CLASS_TOTAL; ++k) ctx->md_stage_0_count[k] = 0;
    for (uint32_t i = 0; i < count; ++i) {
        ModeDecisionCandidate &c = ctx->candidates[i];
        const uint32_t         m = c.block_mi.pred_mode;
        // IntraBC candidates carry DC_PRED and no palette, so they are counted with the intra
        // class.
        if (m < NEARESTMV)
            c.cand_class = c.palette && c.palette_size[0] ? CAND_CLASS_PALETTE : CAND_CLASS_INTRA;
        else
            c.cand_class = m == NEWMV || m == NEW_NEWMV || merge ? CAND_CLASS_NEW_MV : CAND_CLASS_INTER;
        ++ctx->md_stage_0_count[c.cand_class];
    }
}

extern "C" int32_t generate_md_candidates(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *out_count) {
    const BlockGeometry *g     = ctx->current_geometry;
    uint32_t             count = 0;
    // This state is reset before the first injector runs, so that nothing from the previous block
    // carries over.
    ctx->mv_registry_count     = 0;
    ctx->me_new_allowed        = 1;
    ctx->pme_allowed           = 1;
    const IntraControls &ic    = ctx->ctrls.intra;
    uint8_t              dc_only = ic.enabled && ic.class_limit == DC_PRED;
    if (ctx->dc_only_enabled[0] && (ctx->pme_switch || ctx->mv_refine_switch)) {
        const PictureParentControlSet *ppcs = pcs->ppcs;
        // The distortion limit is 200 per pixel in the highest temporal layer and 10 elsewhere:
        // for a 16x16 block, 51200 against 2560. Below it, intra is cut to DC_PRED, provided the
        // second switch is also on.
        const uint32_t th = (uint32_t)g->width * g->height * (ppcs->temporal_layer_index == ppcs->hierarchical_levels
                                                                  ? 200u : 10u);
        const uint32_t d  = ctx->me_distortion < ctx->pme_distortion ? ctx->me_distortion : ctx->pme_distortion;
        if (d < th && ctx->dc_only_enabled[1])
            dc_only = 1;
    }
    if (ic.enabled) {
        // Blocks with a 128 square size skip the regular intra modes. If nothing else yields a
        // candidate, they rely on the fallbacks below.
        if (g->square_size < 128)
            inject_intra_candidates(pcs, ctx, dc_only, &count);
        if (ctx->ctrls.filter_intra.enabled && ryx_filter_intra_allowed_bsize((BlockSize)g->block_size))
            inject_filter_intra_candidates(pcs, ctx, &count);
        // Only in pictures whose header allows intra block copy: a decoder reads no IntraBC block elsewhere.
        if (ctx->ctrls.intrabc_allowed && pcs->ppcs->frm_hdr.allow_intrabc)
            inject_intrabc_candidates(pcs, ctx, pcs->scs ? pcs->scs : pcs->ppcs->scs, ctx->current_block, &count);
        if (ryx_av1_allow_palette(ctx->ctrls.palette_level, (BlockSize)g->block_size))
            inject_palette_candidates(pcs, ctx, &count);
    }
    if (pcs->ppcs->slice_type != 1) {
        inject_inter_candidates(pcs, ctx, &count);
        // The count includes the intra candidates, so the zero-motion fallback is used only when
        // no injector so far has added anything.
        if (!count)
            inject_zero_mv_fallback(pcs, ctx, &count);
    }
    // Runs after all injectors, because it rewrites the list and its count.
    if (pcs->ppcs->pd_signals.ref_pruning_flag)
        count = filter_candidates_by_reference(pcs, ctx, count);
    if (!count) {
        // No injector produced a candidate (every intra tool off, or every
        // one dropped): DC_PRED keeps the block codable.
        ModeDecisionCandidate *c = &ctx->candidates[0];
        fill_intra(c, pcs, ctx, DC_PRED, 0, FILTER_INTRA_MODE_NONE, DC_PRED, 0);
        c->block_mi.ref_frame[0] = INTRA_FRAME;
        c->block_mi.ref_frame[1] = NONE_FRAME;
        c->block_mi.motion_mode  = SIMPLE_TRANSLATION;
        count                    = 1;
    }
    ctx->candidate_count = count;
    // Needs the final list: the per-class counters are rebuilt from zero and add up to count.
    classify_md_candidates(pcs, ctx, count);
    *out_count = count;
    return 0;
}
