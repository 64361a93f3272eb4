/*
 * Light second pass: low-distortion flags, the luma transform rule, the block
 * core and the pass over a superblock.
 */
#include "mode_decision/md_light_second_pass.h"

#include <string.h>

#include <atomic>

#include "mode_decision/full_loop.h"
#include "prediction/inter_prediction.h"
#include "prediction/intra_drivers.h"
#include "prediction/intra_prediction.h"
#include "mode_decision/md_block.h"
#include "mode_decision/md_common.h"
#include "mode_decision/md_costs.h"
#include "mode_decision/md_intra_candidates.h"
#include "mode_decision/md_inter_candidates.h"
#include "mode_decision/md_inter_prediction.h"
#include "mode_decision/md_refs.h"
#include "presets/md_signals.h"
#include "prediction/mi_map.h"
#include "mode_decision/mode_decision_sb.h"
#include "mode_decision/mode_rates.h"
#include "motion/mv_cost.h"
#include "prediction/mvref.h"
#include "mode_decision/partition_costs.h"
#include "picture/encode_context.h"
#include "picture/pcs.h"
#include "picture/sequence_control_set.h"
#include "transform/transforms.h"

namespace {

// Relies on the inter modes being contiguous in the enum.
bool inter_mode(uint32_t mode) { return mode >= NEARESTMV && mode <= NEW_NEWMV; }

// A missing neighbour counts as not skipped.
bool skipped(const MbModeInfo *m) { return m && (m->block_mi.flags & MI_FLAG_SKIP); }

bool same_refs(const BlockModeInfo &a, const BlockModeInfo &b) {
    return a.ref_frame[0] == b.ref_frame[0] && a.ref_frame[1] == b.ref_frame[1];
}

// Each vector is compared as one packed integer, both components at once. The second one counts
// only when there is a second reference, as it may hold leftovers otherwise.
bool same_mvs(const BlockModeInfo &a, const BlockModeInfo &b) {
    return a.mv[0].as_int == b.mv[0].as_int && (a.ref_frame[1] <= 0 || a.mv[1].as_int == b.mv[1].as_int);
}

/* Predicts the planes the context asks for. The light pass's inter
 * candidates (translation without a global model, plain average, no
 * inter-intra, 8-bit samples, blocks of at least 8x8) take the pass's own
 * prediction; anything else the full one. `hbd` asks for 16-bit samples. */
void predict_light_pd1_candidate(uint8_t hbd, ModeDecisionContext *ctx, PictureControlSet *pcs,
                                 ModeDecisionCandidateBuffer *slot) {
    const BlockModeInfo &mi = slot->cand->block_mi;
    const BlockGeometry *g  = ctx->current_geometry;
    const bool           inter = mi.pred_mode >= NEARESTMV;
    // Each term excludes a case outside the light prediction: intra, 16-bit samples, a side below
    // 8, global motion, non-translational motion, inter-intra, or a compound type other than the
    // plain average.
    const bool           plain = inter && !hbd && g->width >= 8 && g->height >= 8 &&
        mi.pred_mode != GLOBALMV && mi.pred_mode != GLOBAL_GLOBALMV && mi.motion_mode == SIMPLE_TRANSLATION &&
        !(mi.flags & MI_FLAG_INTERINTRA) &&
        (mi.ref_frame[1] <= INTRA_FRAME || mi.compound_type == COMPOUND_AVERAGE);
    if (plain) {
        md_inter_prediction_light_pd1(0, ctx, pcs, slot);
        count_md_event(pcs, &ModeDecisionCounts::light_pass_plain_predictions);
    } else {
        // The regular table is indexed by kind, 1 for inter and 0 for intra, and receives the
        // requested sample width unchanged.
        md_prediction_function_table[inter ? 1 : 0](hbd, ctx, pcs, slot);
    }
}

} // namespace

// Sets two flags telling whether the distortion is low against two limits that grow with block
// area and picture QP. A second round may raise the limits when both neighbours were skipped; it
// can set a flag but never clears one.
extern "C" void light_pd1_low_distortion_flags(const LightPd1LowDistortion *c, uint32_t dist, uint32_t picture_qp,
                                               uint32_t width, uint32_t height, int8_t subres_decision,
                                               const BlockModeInfo *winner, const MbModeInfo *above,
                                               const MbModeInfo *left, uint8_t flags[2]) {
    // The product is 32-bit, so dist has to stay below about 42.9 million for the comparison to
    // mean anything.
    const uint32_t d    = dist * 100;
    // For QP 40 and a 16x16 block this is 20 * 256 = 5120. A distortion of 100 gives d = 10000,
    // which passes factor 2 (10240) but not factor 1 (5120). QP 0 or 1 makes the area 0, and then
    // no distortion passes.
    const uint32_t area = (picture_qp / 2) * height * width;
    flags[0]            = d < c->factor1 * area;
    flags[1]            = d < area * c->factor2;
    const uint32_t level = c->nbr_level;
    bool           done;
    // With a neighbour level and both enables set, the first flag is granted without a test, and
    // only the second decides whether the neighbours are still looked at.
    if (level && c->nbr_enable[0] && c->nbr_enable[1]) {
        flags[0] = 1;
        done     = flags[1];
    } else {
        done = flags[0] && flags[1];
    }
    // The neighbours can only add flags, so they are not consulted when both are set, when the
    // level is 0, or when the row subsampling decision is 0.
    if (done || !level || subres_decision == 0)
        return;
    if (!skipped(above) || !skipped(left))
        return;
    // Doubled multipliers, halved again below so that 1.5 can be expressed. By default each limit
    // is multiplied by the level.
    uint32_t g = 2 * level, h = 2 * level;
    if (same_refs(*winner, above->block_mi) && same_refs(*winner, left->block_mi) &&
        winner->pred_mode == above->block_mi.pred_mode && winner->pred_mode == left->block_mi.pred_mode) {
        // Fixed values replace the level's: the same references and mode as both neighbours give 2
        // and 1.5 times the limits, and equal vectors on top of that give 3 and 2 times.
        g = 4, h = 3;
        if (inter_mode(winner->pred_mode) && same_mvs(*winner, above->block_mi) && same_mvs(*winner, left->block_mi))
            g = 6, h = 4;
    }
    // The halving follows the multiplication and truncates: a factor of 3 with multiplier 3 gives
    // 9 / 2 = 4.
    flags[0] = flags[0] || d < area * (g * c->factor1 / 2);
    flags[1] = flags[1] || d < area * ((uint32_t)c->factor2 * h / 2);
}

// Returns whether the luma transform should be done for the candidate. With the rule disabled the
// answer is always yes.
extern "C" bool light_pd1_luma_tx_by_neighbours(const LightPd1LumaSkip *c, const BlockModeInfo *cand,
                                                const MbModeInfo *above, const MbModeInfo *left) {
    if (!c->enabled)
        return true;
    const uint32_t a      = c->level;
    const bool     inter  = inter_mode(cand->pred_mode);
    // Level 2 answers no for each inter candidate, whatever its neighbours are.
    const bool     result = !(a == 2 && inter);
    // The neighbours matter only if both exist and were skipped, and at level 0 both must be
    // NEAREST_NEARESTMV as well. At level 1 an inter candidate between two skipped neighbours
    // returns false; with one of them not skipped it returns true.
    if (above && left && skipped(above) && skipped(left) &&
        ((above->block_mi.pred_mode == NEAREST_NEARESTMV && left->block_mi.pred_mode == NEAREST_NEARESTMV) || a)) {
        if ((c->nearest_nearest && cand->pred_mode == NEAREST_NEARESTMV) || (a == 1 && inter))
            return false;
    }
    return result;
}

// ---- The block core and the pass ----

namespace {

const SequenceControlSet *scs_of(const PictureControlSet *pcs) { return pcs->scs ? pcs->scs : pcs->ppcs->scs; }

ModeDecisionCandidateBuffer *slot_at(ModeDecisionContext *ctx, uint32_t i) { return ctx->candidate_buffers[i]; }

// The same filter is packed into both 16-bit halves, so filter 2 becomes 0x20002. A switchable
// frame filter yields 0, because the pass searches no filter and needs one definite value.
uint32_t frame_filters(const PictureControlSet *pcs) {
    const uint32_t f = pcs->ppcs->interp_filter;
    return f == SWITCHABLE ? 0 : f * 0x10001u;
}

} // namespace

// The pass makes no depth decision and handles no 4x4 blocks, so it is allowed only when the
// predicted depth alone is tested, 4x4 is disallowed and the superblock is 64.
extern "C" bool light_pd1_allowed(const PictureControlSet *pcs, const ModeDecisionContext *ctx) {
    (void)pcs;
    return ctx->md_depth_mode == 0 && ctx->pred_depth_only &&
        (ctx->ctrls.disallow_4x4 || ctx->ctrls.sb_disallow_4x4) && ctx->sb_size == 64;
}

// Collects intra candidates, then inter ones, into the context's list and prunes them by
// reference. The count is at least 1 on return, which the fast stage needs to leave a freshly
// filled slot behind.
extern "C" void generate_md_candidates_light_pd1(ModeDecisionContext *ctx, uint32_t *count, PictureControlSet *pcs) {
    const BlockGeometry           *g    = ctx->current_geometry;
    const PictureParentControlSet *ppcs = pcs->ppcs;
    uint32_t                       n    = 0;
    // The vector registry belongs to one block; entries left from the previous block would count
    // against this one's candidates.
    ctx->mv_registry_count              = 0;
    ctx->me_new_allowed                 = 1;
    const IntraControls &ic             = ctx->ctrls.intra;
    if (ic.enabled && g->square_size < 128) {
        uint8_t dc_only = ic.class_limit == DC_PRED;
        // If the class limit does not already demand DC alone, a low motion-search distortion can,
        // since a good inter match leaves little for other intra modes to gain.
        if (ctx->dc_only_enabled[0] && ctx->dc_only_enabled[1] && !dc_only && ctx->mv_refine_switch) {
            const uint32_t t = ppcs->temporal_layer_index;
            // The limit per sample is strict in the base layer, loose in the highest and 30 in
            // between: a 16x16 block in a middle layer takes DC alone below 256 * 30 = 7680. Layer
            // 0 is tested first, so it gets 10 even when it is also the highest.
            const uint32_t f = t == 0 ? 10 : t == ppcs->hierarchical_levels ? 200 : 30;
            dc_only          = ctx->me_distortion < (uint32_t)g->width * g->height * f;
        }
        inject_intra_candidates(pcs, ctx, dc_only, &n);
    }
    if (ppcs->slice_type != 1) {
        inject_inter_candidates_light_pd1(pcs, ctx, &n);
        // n includes the intra candidates, so the zero-vector fallback is used only when neither
        // injector produced anything.
        if (!n)
            inject_zero_mv_fallback(pcs, ctx, &n);
    }
    if (ppcs->pd_signals.ref_pruning_flag)
        n = filter_candidates_by_reference(pcs, ctx, n);
    if (!n) {
        // Pruning may have emptied the list, or an intra-only picture may have had intra switched
        // off; DC still gives the block something to code.
        md_fill_dc_candidate(&ctx->candidates[0]);
        n = 1;
    }
    ctx->candidate_count = n;
    *count               = n;
}

// Predicts luma into the slot, measures it and adds a rate only if the candidate can still
// compete. The prediction stays in the slot and the full cost uses it for the winner.
extern "C" void light_pd1_fast_cost_candidate(ModeDecisionCandidateBuffer *slot, PictureControlSet *pcs,
                                              ModeDecisionContext *ctx, const UdPictureBufferDesc *in,
                                              const BlockSampleOffsets *o) {
    const BlockGeometry *g      = ctx->current_geometry;
    const uint32_t       lambda = ctx->fast_lambda[0];
    ModeDecisionCandidate *c    = slot->cand;
    ctx->predict_chroma         = 0;
    const bool inter            = c->block_mi.pred_mode >= NEARESTMV;
    predict_light_pd1_candidate(0, ctx, pcs, slot);
    const MeFnEntry           &fn   = me_fn_table[g->block_size];
    const UdPictureBufferDesc *pred = slot->prediction;
    uint32_t                   sse  = 0;
    uint32_t d = fn.variance(pred->plane_y + o->block_luma, pred->stride_y, in->plane_y + o->input_luma, in->stride_y,
                             &sse);
    d = scs_of(pcs)->static_config.rtc ? d / 3 : d >> 2;
    slot->fast_luma_distortion = d;
    // Marks the slot's luma prediction as usable by the full cost that follows.
    slot->valid_luma_pred      = 1;
    uint64_t cost              = MD_MAX_COST;
    // The rate is the costly part, so distortion times 128 is checked against the best cost first.
    // With a best cost of 100000, a distortion of 800 gives 102400 and the cost stays at
    // MD_MAX_COST.
    if (ctx->md_stage_0_best_cost == ~0ull || ctx->md_stage_0_best_cost >= (uint64_t)d * 128) {
        // With rate estimation off the cost is the bare distortion, and both rates are cleared so
        // the slot keeps none from an earlier candidate.
        if (ctx->rate_est_off) {
            cost                   = d;
            slot->fast_luma_rate   = 0;
            slot->fast_chroma_rate = 0;
        } else {
            cost = inter ? md_inter_fast_cost(pcs, ctx, slot, lambda, d) : md_intra_fast_cost(pcs, ctx, slot, lambda, d);
        }
    }
    *slot->fast_cost = cost;
    *slot->full_cost = cost;
}

// Chooses between candidates with two alternating slots: the best so far is left untouched and the
// next trial takes the other one. Best cost and best slot must be initialised by the caller.
extern "C" void light_pd1_fast_cost_stage(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t count,
                                          const UdPictureBufferDesc *in, const BlockSampleOffsets *o) {
    const uint32_t filters = frame_filters(pcs);
    uint32_t       i       = 0;
    // Chroma waits for the full cost of the winner, so the losers never pay for it.
    ctx->full_cost.chroma_now = 0;
    for (uint32_t k = 0; k < count; ++k) {
        ModeDecisionCandidateBuffer *slot = slot_at(ctx, i);
        slot->cand                        = &ctx->candidates[k];
        slot->cand->block_mi.tx_depth     = 0;
        // Every candidate gets the frame's filter before its prediction, because the record may
        // hold another block's value.
        slot->cand->block_mi.interp_filters = filters;
        light_pd1_fast_cost_candidate(slot, pcs, ctx, in, o);
        if (*slot->fast_cost < ctx->md_stage_0_best_cost) {
            ctx->md_stage_0_best_cost = *slot->fast_cost;
            ctx->md_stage_0_best_slot = i;
            // Only an improvement switches slots; a losing candidate is overwritten by the next
            // one, and a tie keeps the earlier winner.
            i                         = 1 - i;
        }
    }
}

// Transforms, quantizes and measures the whole luma block as one DCT transform block. The rate is
// added to *luma_rate and not assigned, so the caller has to pass it in as 0.
extern "C" void evaluate_luma_light_pd1(PictureControlSet *pcs, ModeDecisionContext *ctx,
                                        ModeDecisionCandidateBuffer *slot, uint64_t *luma_rate,
                                        BlockDistortion *luma_dist) {
    const ModeDecisionCandidate *cand  = slot->cand;
    const bool                   inter = cand->block_mi.pred_mode >= NEARESTMV;
    const UdPictureBufferDesc   *input = md_input_picture(pcs, ctx);
    const LumaTxb                b     = luma_txb(pcs, ctx, input, inter, 0, 0);
    ctx->three_quad_energy             = 0;
    // The whole block at full height: its rate is not scaled for skipped
    // rows either, whatever step the thread's last regular full cost used.
    const uint8_t row_step             = ctx->subres_ctrls.row_step;
    ctx->subres_ctrls.row_step         = 0;
    ctx->subres_step                   = 0;
    slot->coeff_row_step               = 0;
    // The residual has to be formed after the row step was cleared, so that it covers each row.
    luma_txb_residual(ctx, slot, input, &b);
    // A block flagged as low distortion may keep a smaller corner of the coefficients, if the
    // controls permit it. The distortion below receives the same shape and must agree with the
    // transform.
    const int32_t shape = ctx->md_low_distortion && ctx->full_cost.stage3_n4 ? COEFF_SHAPE_N4 : ctx->coeff_shape;
    int32_t      *coeff = (int32_t *)(void *)ctx->tx_coeffs->plane_y;
    int32_t      *q     = (int32_t *)(void *)slot->quantized_coeffs->plane_y;
    int32_t      *dq    = (int32_t *)(void *)slot->transform_coeffs->plane_y;
    const int16_t *res  = (const int16_t *)(const void *)slot->residual->plane_y + b.y * slot->residual->stride_y + b.x;
    ryx_aom_forward_transform(pcs, ctx, res, slot->residual->stride_y, coeff, (uint32_t)Tx_Width[b.tx_size],
                              b.tx_size, &ctx->three_quad_energy, ctx->hbd_md ? 10 : 8, DCT_DCT, COMPONENT_LUMA,
                              shape);
    uint16_t eob = 0;
    // Produces both the levels for the rate (q) and the dequantized values for the distortion
    // (dq). The lambda entry follows the sample width in use.
    slot->cul_level[0] = ryx_aom_quantize_inv_quantize(pcs, ctx, coeff, q, dq, ctx->current_block->qindex, 0,
                                                       b.tx_size, &eob, COMPONENT_LUMA, md_sample_bit_depth(ctx),
                                                       DCT_DCT, 0, 0, cand->block_mi.pred_mode,
                                                       ctx->full_lambda[ctx->hbd_md ? 1 : 0], 0);
    slot->eob[0] = eob;
    uint64_t dist[4];
    luma_txb_distortion(pcs, ctx, slot, input, &b, DCT_DCT, b.tx_size, shape, 0, 0, eob, coeff, dq,
                        slot->reconstruction, dist);
    luma_dist->dist[0] = dist[0];
    luma_dist->dist[1] = dist[1];
    *luma_rate += luma_txb_rate(ctx, eob, (uint32_t)Tx_Width[b.tx_size], (uint32_t)Tx_Height[b.tx_size],
                                exact_luma_coeff_rate(pcs, ctx, slot, slot->quantized_coeffs, 0, b.tx_size, DCT_DCT,
                                                      eob, 0, 0));
    // No transform type is searched, so the type is written back in case the record still holds
    // another. AV1 derives the chroma type of an inter block from luma, hence the matching chroma
    // value for inter only.
    slot->cand->tx_type[0] = DCT_DCT;
    slot->y_has_coeff      = eob != 0;
    if (inter)
        slot->cand->tx_type_uv = DCT_DCT;
    // Later users of the shared controls see the row step they had before.
    ctx->subres_ctrls.row_step = row_step;
}

// Costs the winner on luma and, where the block has it, chroma. Luma uses the prediction the fast
// stage left in the slot, unless the switch to 16-bit samples calls for a new one; chroma is
// predicted here for the first time in the usual case.
extern "C" void md_full_cost_light_pd1(PictureControlSet *pcs, ModeDecisionContext *ctx,
                                       ModeDecisionCandidateBuffer *slot, const UdPictureBufferDesc *input,
                                       const BlockSampleOffsets *o) {
    const BlockGeometry *g = ctx->current_geometry;
    BlockDistortion      y{}, cb{}, cr{};
    uint64_t             rate[3] = {0, 0, 0};
    // The candidate record may still carry the skip mode an earlier block's
    // winner in this slot chose: only the cost below may choose it again.
    slot->cand->block_mi.flags &= (uint8_t)~MI_FLAG_SKIP_MODE;
    // The chroma branch below may not run, and the slot would then keep the flags of an earlier
    // candidate.
    slot->u_has_coeff = slot->v_has_coeff = 0;
    // Switched to high-bit-depth samples: the fast stage's 8-bit luma
    // prediction is not what is coded; predict the block again in 16 bits.
    if (ctx->full_cost.full_depth_refresh) {
        ctx->chroma_only    = 0;
        // Chroma is predicted in the same call when it will be evaluated, which is why the chroma
        // branch below does not predict again after a refresh.
        ctx->predict_chroma = g->has_uv && ctx->ctrls.chroma.level < 2;
        md_prediction_function_table[slot->cand->block_mi.pred_mode >= NEARESTMV ? 1 : 0](1, ctx, pcs, slot);
        slot->valid_luma_pred = 1;
    }
    evaluate_luma_light_pd1(pcs, ctx, slot, &rate[0], &y);
    slot->luma_nz_count   = slot->eob[0];
    // Starts from luma alone; the chroma branch widens it to all three planes.
    slot->block_has_coeff = slot->y_has_coeff != 0;
    if (g->has_uv && ctx->ctrls.chroma.level < 2) {
        // No chroma shortcut: both planes, no complexity state from an earlier
        // block; coefficient rates with contexts 0, as for luma.
        ctx->chroma_complexity = CHROMA_COMPLEX_NONE;
        ctx->cb_txb_skip_ctx = ctx->cb_dc_sign_ctx = ctx->cr_txb_skip_ctx = ctx->cr_dc_sign_ctx = 0;
        // Restricts the next prediction to chroma, so the luma samples behind the cost just
        // measured are not made again.
        ctx->chroma_only         = 1;
        ctx->predict_chroma      = 1;
        ctx->pd1_chroma_selector = 1;
        if (!ctx->full_cost.full_depth_refresh)
            predict_light_pd1_candidate(0, ctx, pcs, slot);
        // Cleared at once: left set, it would keep the next block's luma from being predicted.
        ctx->chroma_only = 0;
        ryx_aom_full_loop_chroma_light(pcs, ctx, slot, input, o->input_chroma, o->block_chroma, COMPONENT_CHROMA,
                                       ctx->qindex, cb.dist, cr.dist, &rate[1], &rate[2]);
        slot->block_has_coeff = slot->y_has_coeff || slot->u_has_coeff || slot->v_has_coeff;
    }
    // Lambda entry 0 belongs to 8-bit samples and entry 1 to deeper ones, matching the samples the
    // distortions were measured on.
    md_full_cost(pcs, ctx, slot, ctx->full_lambda[ctx->hbd_md ? 1 : 0], y.dist, cb.dist, cr.dist, rate[0], rate[1],
                 rate[2]);
}

// Takes one block through the pass: setup, candidates, fast choice, full cost of the winner,
// selection, reconstruction and the neighbour update. The caller must have set the current
// geometry and block, and run md_init_block.
extern "C" void mode_decision_block_core_light_pd1(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t sb_index,
                                                   const UdPictureBufferDesc *in) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const BlockGeometry           *g    = ctx->current_geometry;
    BlockSampleOffsets             o;
    md_block_sample_offsets(ctx, in, &o);
    const SequenceControlSet *seq = scs_of(pcs);
    // Copied from the picture before the lambdas are set, so that a value from another picture
    // cannot influence them.
    ctx->blk_lambda_tuning        = ppcs->blk_lambda_tuning;
    md_assign_block_segment(pcs, ctx);
    set_block_lambdas(ctx, pcs);
    ryx_av1_setup_macroblockd(pcs, ctx);
    // Candidates keep the frame's filters: no filter search (whatever the
    // thread's last regular block left).
    ctx->interp_filter_search              = 0;
    ctx->current_block->mode_info.tx_depth = 0;
    set_block_rate_contexts(pcs, ctx);
    ctx->chroma_search_done = 0;
    light_pd1_inter_block_setup(pcs, ctx, in);
    uint32_t count = 0;
    generate_md_candidates_light_pd1(ctx, &count, pcs);
    md_inter_block_rates(pcs, ctx);
    // Start values the fast stage depends on: with the best cost at its maximum the first
    // candidate is taken, and slot 0 is a valid winner from the start.
    ctx->md_stage             = 0;
    ctx->md_stage_0_best_slot = 0;
    ctx->md_stage_0_best_cost = ~0ull;
    ctx->md_low_distortion    = 0;
    light_pd1_fast_cost_stage(pcs, ctx, count, in, &o);
    ctx->md_staging_continue = 0;
    ModeDecisionCandidateBuffer *w = slot_at(ctx, ctx->md_stage_0_best_slot);
    // Deeper input whose results are final: the winner is costed, coded and
    // reconstructed on the picture's high-bit-depth samples.
    const MdFinalInput         fin      = md_final_input(pcs, ctx, in, &o);
    // The fast stage compared against `in`; from here on the winner is measured against this
    // picture, which may have deeper samples.
    const UdPictureBufferDesc *final_in = fin.input;
    // A plain event counter shared between threads: it must be atomic, but it orders nothing else,
    // so relaxed ordering is enough.
    if (ctx->md_results_final)
        seq->encode_context->md_counts.light_pass_final_blocks.fetch_add(1, std::memory_order_relaxed);
    // These switches live in the context and are read by the helpers during the full cost, so they
    // are all set before it.
    ctx->md_stage                  = 3;
    ctx->full_cost.chroma_now      = 1;
    ctx->predict_chroma            = 1;
    ctx->rdoq_allowed              = 1;
    ctx->md_stage_rdoq             = 1; // the final stage's RDOQ, whatever the last regular block left
    ctx->full_cost.rate_approx_level = 1;
    md_full_cost_light_pd1(pcs, ctx, w, final_in, &o);
    const uint32_t win = ctx->md_stage_0_best_slot;
    // The winner is the result: a list of one.
    select_best_candidate(pcs, ctx, sb_index, ctx->candidate_buffers, &win, 1);
    // The pass offers no palette candidates, so sizes left in the block record must not reach
    // coding.
    ctx->current_block->palette_size[0] = ctx->current_block->palette_size[1] = 0;
    // Reconstructs from the winner's slot, whose coefficients the full cost has just produced.
    reconstruct_final_candidate(pcs, ctx, w, g);
    // Only a block that really moved to high-bit-depth samples has to return; the next block's
    // fast stage works on 8-bit samples again.
    if (fin.switched)
        md_switch_back_to_8bit(pcs, ctx, fin.sample_depth, !ctx->skip_recon);
    // Later blocks predict from these edges, so they are stored with the block and then written to
    // the neighbour arrays for each plane.
    if (!ctx->skip_recon) {
        store_block_recon_edges(pcs, ctx, w);
        // Deeper input with final results keeps both widths: the fast stage
        // predicts from the 8-bit edges, the final candidate from the 16-bit ones.
        const MdBlock *blk = ctx->current_block;
        for (int p = 0; p < 3; ++p) {
            // Leaving the loop at the first chroma plane covers both, as neither exists or was
            // evaluated without the other.
            if (p && !(g->has_uv && ctx->ctrls.chroma.level < 2))
                break;
            // Chroma positions start from the origin rounded down to 8, then halved: luma x = 12
            // rounds to 8 and gives chroma x = 4.
            const uint32_t x = p ? ctx->round_origin_x >> 1 : ctx->blk_origin_x;
            const uint32_t y = p ? ctx->round_origin_y >> 1 : ctx->blk_origin_y;
            const uint32_t bw = p ? g->width_uv : g->width, bh = p ? g->height_uv : g->height;
            if (ctx->neighbors.recon[p] && blk->bottom_edge[p])
                neighbor_array_write_edges8(ctx->neighbors.recon[p], blk->bottom_edge[p], blk->right_edge[p], x, y, bw,
                                            bh);
            if (ctx->neighbors.recon_16bit[p] && blk->bottom_edge_16bit[p])
                neighbor_array_write_edges16(ctx->neighbors.recon_16bit[p], blk->bottom_edge_16bit[p],
                                             blk->right_edge_16bit[p], x, y, bw, bh);
        }
    }
    // The superblock walk updates the contexts and the mode info map only for blocks marked as
    // coded.
    ctx->block_coded[g->block_index] = ctx->block_cost_valid[g->block_index] = 1;
}

namespace {

// Indexed by shape and added to a square's block index to reach that shape's first block. The
// entries depend on the order of the shape enum and must match the table of the first pass.
constexpr uint8_t kShapeOffsetPd1[GEOM_SHAPE_COUNT] = {0, 1, 3, 5, 9, 13, 16, 19, 22};

} // namespace

// Codes the listed blocks in order, without comparing depths: each entry is final. After each
// block the neighbour arrays and the mode info map are updated, because the next block reads them.
extern "C" void ryx_aom_mode_decision_sb_light_pd1(const SequenceControlSet *scs, PictureControlSet *pcs,
                                                   ModeDecisionContext *ctx, const MdTestBlock *test_blocks) {
    const BlockGeometryTable *table = build_block_geometry_table((int32_t)scs_of(pcs)->block_geometry_mode);
    // The pass evaluates and keeps the chroma of every block that has it,
    // without a chroma search, whatever the thread's last regular pass set.
    set_chroma_controls(&ctx->ctrls, 0);
    ctx->ctrls.uv_search.level      = 1;
    ctx->ctrls.uv_search.late_level = 0;
    md_select_neighbor_arrays(pcs, ctx);
    const UdPictureBufferDesc *input = pcs->ppcs->enhanced_picture;
    // Coefficient storage starts over for each superblock.
    ctx->luma_coeff_offset = ctx->chroma_coeff_offset = 0;
    const SbGeometry *sbg = md_sb_geometry(pcs, ctx->sb_index);
    for (uint32_t e = 0; e < ctx->test_block_count; ++e) {
        const MdTestBlock   *tb = &test_blocks[e];
        // Only the first listed shape is used, and an empty shape list means the square itself.
        const uint32_t       p  = tb->block_index + kShapeOffsetPd1[tb->shape_count ? tb->shapes[0] : 0];
        const BlockGeometry *g  = get_block_geometry(table, p);
        ctx->current_geometry   = g;
        ctx->current_block      = &ctx->blocks[p];
        md_init_block(pcs, ctx, 0, p);
        // A block outside the picture is not coded, but its square still gets a partition and
        // first block below. Without superblock geometry every block counts as inside.
        if (!sbg || sbg->block_inside[p])
            mode_decision_block_core_light_pd1(pcs, ctx, ctx->sb_index, input);
        const uint32_t q  = g->square_index;
        MdBlock       &sq = ctx->blocks[q];
        sq.partition        = partition_of_shape(g->shape);
        sq.best_first_block = (uint16_t)p;
        // No smaller depth is tried, so the square is never split.
        sq.split_flag       = 0;
        // The square's own record was not initialised when the shape starts at another block. No
        // cost is copied up, as no depth decision follows in this pass.
        if (p != q) {
            sq.qindex    = ctx->qindex;
            sq.mds_index = (uint16_t)q;
        }
        if (ctx->block_coded[p]) {
            ctx->current_geometry = g;
            ctx->current_block    = &ctx->blocks[p];
            uint8_t pc[2];
            md_partition_context_of((BlockSize)g->block_size, &pc[0], &pc[1]);
            // The above and left partition contexts are written together, one byte for each
            // direction.
            if (ctx->neighbors.partition_context)
                neighbor_array_write_value(ctx->neighbors.partition_context, pc, ctx->blk_origin_x, ctx->blk_origin_y,
                                           g->width, g->height, NEIGHBOR_ARRAY_TOP_MASK | NEIGHBOR_ARRAY_LEFT_MASK);
            // Transform size contexts matter only when the frame signals a size per block. The
            // transform's width goes to the above context and its height to the left one, so a
            // 16x8 transform writes 16 and 8.
            if (pcs->ppcs->frm_hdr.tx_mode == TX_MODE_SELECT && ctx->neighbors.txfm_context) {
                const TxSize  ts   = md_tx_size_of_depth((BlockSize)g->block_size, ctx->blocks[p].mode_info.tx_depth);
                const uint8_t top  = (uint8_t)Tx_Width[ts];
                const uint8_t left = (uint8_t)Tx_Height[ts];
                neighbor_array_write_value(ctx->neighbors.txfm_context, &top, ctx->blk_origin_x, ctx->blk_origin_y,
                                           g->width, g->height, NEIGHBOR_ARRAY_TOP_MASK);
                neighbor_array_write_value(ctx->neighbors.txfm_context, &left, ctx->blk_origin_x, ctx->blk_origin_y,
                                           g->width, g->height, NEIGHBOR_ARRAY_LEFT_MASK);
            }
            // Later blocks take their above and left neighbours from this map, so it has to be
            // updated before the next entry starts.
            ryx_av1_update_mi_map(&ctx->blocks[p], ctx->blk_origin_x, ctx->blk_origin_y, g, pcs, ctx);
        }
    }
    // Adds the length of the list, so entries left out as lying outside the picture are counted
    // too.
    if (pcs->ppcs->slice_type != 1)
        scs_of(pcs)->encode_context->md_counts.light_pass_inter_blocks.fetch_add(ctx->test_block_count,
                                                                                 std::memory_order_relaxed);
    (void)scs;
}
