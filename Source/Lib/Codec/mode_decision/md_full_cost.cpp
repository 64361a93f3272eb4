/*
 * Full-cost evaluation of a candidate: decisions before the transform search
 * and the single-transform luma path.
 */
#include "mode_decision/md_full_cost.h"

#include <math.h>

#include "common/av1_common.h"
#include "common/block_geometry.h"
#include "mode_decision/md_inter_modes.h"
#include "mode_decision/full_loop.h"
#include "prediction/inter_prediction.h"
#include "mode_decision/md_context.h"
#include "mode_decision/md_chroma.h"
#include "mode_decision/md_costs.h"
#include "mode_decision/md_inter_prediction.h"
#include "prediction/intra_drivers.h"
#include "mode_decision/md_tx_search.h"
#include "mode_decision/mode_decision.h"
#include "mode_decision/mode_rates.h"
#include "picture/pcs.h"
#include "picture/picture_operators.h"
#include "dsp/residual.h"
#include "dsp/sad.h"
#include "picture/sequence_control_set.h"
#include "entropy/tile_writer.h"
#include "transform/transforms.h"

// Blocks with a 128 side and the three smallest sizes keep one depth. An 8x8 block stops at 1
// because a single split already reaches 4x4. Sizes without a case, the 4:1 shapes among them, get
// 2.
extern "C" uint8_t max_tx_depth_for_bsize(BlockSize bsize) {
    switch (bsize) {
    case BLOCK_4X4:
    case BLOCK_4X8:
    case BLOCK_8X4:
    case BLOCK_64X128:
    case BLOCK_128X64:
    case BLOCK_128X128: return 0;
    case BLOCK_8X8: return 1;
    default: return 2;
    }
}

// Only depths 0 and 1 are tested, and 2 is returned without looking at its size, so the block must
// reach 4x4 within two splits. A 16x16 block goes 16x16, 8x8, 4x4 and gives 2.
extern "C" uint8_t lossless_tx_depth(const BlockGeometry *g) {
    for (uint8_t d = 0; d < 2; ++d)
        if (g->tx_size[d] == TX_4X4)
            return d;
    return 2;
}

// The tests run from strongest to weakest: lossless and a disabled search return at once, then
// come the searched range or the candidate's stored depth, the stage 3 bypass and the configured
// limit.
extern "C" void get_tx_depth_range(const PictureControlSet *pcs, const ModeDecisionContext *ctx,
                                   const ModeDecisionCandidateBuffer *slot, uint8_t *first, uint8_t *last) {
    const BlockGeometry         *g   = ctx->current_geometry;
    const TxDepthSearchControls &c   = ctx->txs_ctrls;
    const uint32_t               mode = slot->cand->block_mi.pred_mode;
    // Tested before the enabled switch, so that a lossless block gets its 4x4 depth even when the
    // depth search is off.
    if (ctx->current_block && ryx_av1_get_lossless(pcs, ctx->current_block->segment_id)) {
        // A lossless block is coded with 4x4 transforms only (no size is
        // signalled): the one depth that splits it into them.
        *first = *last = lossless_tx_depth(g);
        return;
    }
    if (!c.enabled) {
        *first = *last = 0;
        return;
    }
    if (!ctx->full_cost.depth_search_now) {
        *first = *last = slot->cand->block_mi.tx_depth;
    } else {
        *first = 0;
        *last  = max_tx_depth_for_bsize((BlockSize)g->block_size);
        // A block reaching past the aligned picture is kept at depth 0. For an aligned width of
        // 1920, a superblock at 1856 with a 16 wide block at offset 56 ends at 1928 and is not
        // split.
        if (ctx->sb_origin_x + g->origin_x + g->width > pcs->ppcs->aligned_width ||
            ctx->sb_origin_y + g->origin_y + g->height > pcs->ppcs->aligned_height)
            *last = 0;
    }
    if (ctx->md_stage == 3 && full_cost_bypass(ctx, slot))
        *first = *last = 0;
    const bool    inter = mode >= NEARESTMV;
    const bool    sq    = g->width == g->height;
    // Inter or intra is decided by the prediction mode here, not by md_inter_like, and square and
    // non-square blocks have separate limits.
    const uint8_t limit = inter ? (sq ? c.depth_limit_inter_square : c.depth_limit_inter_nsq)
                                : (sq ? c.depth_limit_intra_square : c.depth_limit_intra_nsq);
    if (*last > limit)
        *last = limit;
}

// Runs transform, quantization, distortion and rate for transform block 0 alone. Rate and
// distortion are added to the caller's totals and y_has_coeff is only ever set, so the caller has
// to clear them first, as md_full_cost_candidate does.
extern "C" void evaluate_luma_dct_only(const PictureControlSet *pcs, ModeDecisionContext *ctx,
                                       ModeDecisionCandidateBuffer *slot, uint8_t skip_transform, uint32_t qindex,
                                       uint64_t *luma_rate, BlockDistortion *luma_dist) {
    const ModeDecisionCandidate *cand = slot->cand;
    const bool                 inter  = md_inter_like(cand);
    const uint32_t             r      = ctx->subres_ctrls.row_step;
    const UdPictureBufferDesc *input  = md_input_picture(pcs, ctx);
    const LumaTxb              b      = luma_txb(pcs, ctx, input, inter, 0, 0);
    // With subsampled rows the transform is done at size t, while the rate call further down still
    // receives the width and height of the block's own size b.tx_size.
    const TxSize               t      = tx_size_by_row_step(b.tx_size, r);
    const FullCostSettings    &s      = ctx->full_cost;
    ctx->three_quad_energy            = 0;
    ctx->full_cost.coeff_offset       = 0;
    // For inter candidates md_full_cost_candidate has already written the residual of the whole
    // block.
    if (!inter)
        luma_txb_residual(ctx, slot, input, &b);

    int32_t shape = ctx->coeff_shape;
    // luma_nz_count and block_has_coeff still hold the previous evaluation's result, since
    // md_full_cost_candidate rewrites them after the luma. A 32x32 transform takes the N4 shape
    // below 2 x 2 = 4. With a side of 8 the integer division gives 0, so the count test cannot
    // hold and only the missing coefficients can select N4.
    if ((ctx->md_stage == 3 && ctx->md_low_distortion && s.stage3_n4) ||
        (s.prev_result_n4 && ctx->md_stage == 3 && ctx->md_staging_continue &&
         (slot->luma_nz_count < (Tx_Height[t] / 16) * (Tx_Width[t] / 16) || !slot->block_has_coeff)))
        shape = COEFF_SHAPE_N4;
    uint16_t skip_ctx = 0, dc_ctx = 0;
    luma_txb_contexts(pcs, ctx, &b, t, &skip_ctx, &dc_ctx);

    int32_t *coeff = (int32_t *)ctx->tx_coeffs->plane_y;
    int32_t *q     = (int32_t *)slot->quantized_coeffs->plane_y;
    int32_t *dq    = (int32_t *)slot->transform_coeffs->plane_y;
    // These values stand when the transform is skipped, so the slot then reports a transform block
    // without coefficients.
    uint16_t eob   = 0;
    uint8_t  level = 0;
    if (!skip_transform) {
        const int16_t *res = (const int16_t *)slot->residual->plane_y + b.y * slot->residual->stride_y + b.x;
        ryx_aom_forward_transform(pcs, ctx, res, slot->residual->stride_y, coeff, (uint32_t)Tx_Width[t], t,
                                  &ctx->three_quad_energy, ctx->hbd_md ? 10 : 8, DCT_DCT, COMPONENT_LUMA, shape);
        level = ryx_aom_quantize_inv_quantize(pcs, ctx, coeff, q, dq, qindex, md_segment_qindex_offset(pcs, ctx), t,
                                              &eob, COMPONENT_LUMA, md_sample_bit_depth(ctx), DCT_DCT, skip_ctx, dc_ctx,
                                              cand->block_mi.pred_mode, ctx->full_lambda[ctx->hbd_md ? 1 : 0], 0);
    }
    slot->eob[0]       = eob;
    slot->cul_level[0] = level;
    uint64_t dist[4];
    luma_txb_distortion(pcs, ctx, slot, input, &b, DCT_DCT, t, shape, ctx->spatial_sse_allowed, skip_transform, eob,
                        coeff, dq, slot->reconstruction, dist);
    for (int i = 0; i < 4; ++i) luma_dist->dist[i] += dist[i];
    *luma_rate += luma_txb_rate(ctx, eob, (uint32_t)Tx_Width[b.tx_size], (uint32_t)Tx_Height[b.tx_size],
                                exact_luma_coeff_rate(pcs, ctx, slot, slot->quantized_coeffs, 0, t, DCT_DCT, eob,
                                                      skip_ctx, dc_ctx));
    slot->cand->tx_type[0] = DCT_DCT;
    if (eob)
        slot->y_has_coeff |= 1;
    // Inter chroma takes its transform type from the luma, so it is stored together with it.
    if (inter)
        slot->cand->tx_type_uv = DCT_DCT;
}

// Evaluates one slot in a fixed order: vector refinement and prediction, depth range, residual,
// luma, chroma, then md_full_cost on the collected sums. Later steps read what earlier ones leave
// in ctx and slot, such as the row step, the chosen depth and the coefficient flags.
extern "C" void md_full_cost_candidate(const PictureControlSet *pcs, ModeDecisionContext *ctx,
                                       ModeDecisionCandidateBuffer *slot, const UdPictureBufferDesc *input,
                                       const BlockSampleOffsets *offsets) {
    const BlockGeometry    *g     = ctx->current_geometry;
    ModeDecisionCandidate  *cand  = slot->cand;
    const FullCostSettings &s     = ctx->full_cost;
    const uint8_t           hbd   = ctx->hbd_md != 0;
    const uint32_t          mode  = cand->block_mi.pred_mode;
    const bool              inter_mode = mode >= NEARESTMV && mode <= NEW_NEWMV;
    const uint8_t           inter      = md_inter_like(cand);
    // md_full_cost may choose skip mode, so a slot that is evaluated again must start without the
    // earlier choice.
    cand->block_mi.flags &= (uint8_t)~MI_FLAG_SKIP_MODE;
    slot->total_distortion = 0;

    /* Prediction refresh, after the warped and OBMC vector refinement. */
    if (inter_mode) {
        refine_motion_at_full_cost(pcs, ctx, slot, cand);
        // A luma prediction that is still valid is reused unless chroma or one of the refresh
        // settings asks for a new one.
        if (s.chroma_now || s.refresh_inter || s.full_depth_refresh || !slot->valid_luma_pred) {
            ryx_aom_md_inter_prediction(hbd, ctx, pcs, slot);
            slot->valid_luma_pred = 1;
        }
    } else if (s.chroma_now || s.full_depth_refresh) {
        // Luma is predicted again only under full_depth_refresh. When chroma alone is wanted, the
        // existing luma prediction is kept.
        ctx->chroma_only = !s.full_depth_refresh;
        (cand->block_mi.flags & MI_FLAG_USE_INTRABC ? ryx_aom_md_inter_prediction : md_intra_prediction)(hbd, ctx, pcs,
                                                                                                      slot);
        // Chroma only for this call: later predictions (the next block's fast stage) predict luma again.
        ctx->chroma_only = 0;
    }

    slot->y_has_coeff = 0;
    slot->u_has_coeff = slot->v_has_coeff = 0;
    uint8_t first = 0, last = 0;
    get_tx_depth_range(pcs, ctx, slot, &first, &last);

    ResidualSubsamplingControls &sub = ctx->subres_ctrls;
    decide_residual_subsampling_when_due(pcs, ctx, slot, input, offsets->input_luma, offsets->block_luma);
    // sub refers to the context's own controls, so clearing the step here also changes what
    // evaluate_luma_dct_only reads as its row step.
    sub.row_step       = sub.decision == 1 ? sub.row_step : 0;
    const uint32_t r   = sub.row_step;
    ctx->subres_step   = (uint8_t)r;
    slot->coeff_row_step = (uint8_t)r;
    // A step of 1 doubles the source and prediction strides and halves the height: a 16 row block
    // yields 8 residual rows, taken from every second line. The residual stride is not shifted, so
    // these rows lie next to each other.
    if (inter)
        md_residual(hbd, input->plane_y, offsets->input_luma, (uint32_t)input->stride_y << r,
                    slot->prediction->plane_y, offsets->block_luma, (uint32_t)slot->prediction->stride_y << r,
                    (int16_t *)slot->residual->plane_y, offsets->block_luma, slot->residual->stride_y, g->width,
                    (uint32_t)g->height >> r);

    uint64_t        rate[3] = {0, 0, 0};
    BlockDistortion dist[3] = {{{0, 0, 0, 0}}, {{0, 0, 0, 0}}, {{0, 0, 0, 0}}};
    const uint32_t  qindex  = ctx->current_block->qindex;
    ctx->full_cost.tx_depth = 0;
    // The depth search points this at the arrays of the depth it prices; any
    // other evaluation reads the tile's own contexts, never an array left
    // from an earlier block (or an earlier picture's).
    ctx->full_cost.luma_ctx_na = nullptr;
    // The short path requires depth 0 to be the sole depth and the transform type search to be
    // skipped. Any other case goes through search_tx_depth, even with a single depth.
    if (g->square_size <= 64 && first == 0 && last == 0 && !pcs->ppcs->sc_class1 &&
        is_tx_type_search_skipped(pcs, ctx, slot, 0, inter))
        evaluate_luma_dct_only(pcs, ctx, slot, full_cost_bypass(ctx, slot), qindex, &rate[0], &dist[0]);
    else
        search_tx_depth(slot, ctx, pcs, first, last, qindex, &rate[0], &dist[0]);
    // Luma only at this point; it is set again once the chroma flags are known.
    slot->block_has_coeff = slot->y_has_coeff != 0;
    uint32_t count        = 0;
    // Sums the end-of-block positions of the transform blocks at the candidate's depth. It is an
    // upper bound on the nonzero coefficients rather than an exact count.
    for (uint32_t i = 0; i < g->tx_count[cand->block_mi.tx_depth]; ++i) count += slot->eob[i];
    slot->luma_nz_count = (uint16_t)count;

    ctx->chroma_complexity = CHROMA_COMPLEX_NONE;
    if (s.chroma_complexity_switch && ctx->md_stage == 3 && (s.prev_result_n4 || ctx->md_low_distortion))
        detect_complex_chroma(ctx, slot, input, offsets, 1);
    if (s.chroma_now && g->has_uv) {
        const bool cfl = !inter && ctx->md_stage == 3 && s.cfl_trial && g->width <= 32 && g->height <= 32;
        if (cfl)
            search_cfl(pcs, slot, ctx, input, offsets->input_chroma, offsets->block_chroma);
        // Taken after search_cfl, so that the residuals include whatever chroma prediction that
        // search leaves behind.
        md_chroma_residuals(ctx, slot, input, offsets->input_chroma, offsets->block_chroma, slot->prediction);
        ryx_aom_full_loop_chroma(pcs, ctx, slot, input, COMPONENT_CHROMA, ctx->qindex, dist[1].dist, dist[2].dist,
                                 &rate[1], &rate[2], ctx->spatial_sse_allowed);
        if (cfl) {
            // The comparison needs the distortions and rates that the chroma loop has just filled,
            // and gets pointers to them so that it can replace them. Without an earlier chroma
            // search there is no rival, and only the chroma mode rate is renewed.
            if (ctx->chroma_search_done)
                choose_chroma_after_cfl(pcs, input, ctx, offsets->input_chroma, offsets->block_chroma, slot,
                                        ctx->qindex, &dist[1], &dist[2], &rate[1], &rate[2]);
            else
                slot->fast_chroma_rate = intra_uv_mode_rate(pcs, ctx, slot, 1);
        }
    }
    slot->block_has_coeff = slot->y_has_coeff || slot->u_has_coeff || slot->v_has_coeff;
    md_full_cost(const_cast<PictureControlSet *>(pcs), ctx, slot, ctx->full_lambda[hbd], dist[0].dist, dist[1].dist,
                 dist[2].dist, rate[0], rate[1], rate[2]);
}
