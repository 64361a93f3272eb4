/* Motion-mode searches of inter candidates. */
#include "mode_decision/md_inter_modes.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "common/av1_tables.h"
#include "mode_decision/compound_search.h"
#include "prediction/inter_masks.h"
#include "prediction/inter_prediction.h"
#include "entropy/inter_syntax.h"
#include "common/macroblockd.h"
#include "motion/mcomp.h"
#include "mode_decision/md_costs.h"
#include "mode_decision/md_inter_candidates.h"
#include "mode_decision/md_mv_search.h"
#include "picture/encode_context.h"
#include "mode_decision/md_context.h"
#include "prediction/mi_map.h"
#include "mode_decision/mode_decision.h"
#include "mode_decision/mode_rates.h"
#include "prediction/obmc_prediction.h"
#include "picture/pcs.h"
#include "motion/subpel_search.h"
#include "dsp/sum_squares.h"

namespace {

inline Mv make_mv(int32_t x, int32_t y) { return md_make_mv(x, y); }

// The multiplier that weighs vector rate in the motion searches. It reads entry 0 of the lambda
// table for both sample depths. The division truncates, so a lambda of 6400 gives 100 while one of
// 40 would give 0; the floor of 1 keeps the vector rate from dropping out of the search cost.
uint32_t err_per_bit_of(const ModeDecisionContext *ctx) {
    const uint32_t e = ctx->full_lambda[0] / 64;
    return e ? e : 1;
}

/* The luma prediction of a single-reference record into buf (stride = width), 16-bit samples with hbd. */
void predict_luma(const PictureControlSet *pcs, ModeDecisionContext *ctx, const BlockModeInfo &mi,
                  const WarpedMotionParams *wm, uint8_t *buf, bool hbd = false) {
    const BlockGeometry *g = ctx->current_geometry;
    // Only the luma plane of this descriptor points at memory, and its origin stays zero, so the
    // call below must keep the luma mask. The buffer must hold width times height samples, each
    // two bytes wide with hbd.
    UdPictureBufferDesc  pic{};
    pic.plane_y  = buf;
    pic.stride_y = g->width;
    pic.width    = g->width;
    pic.height   = g->height;
    const UdPictureBufferDesc *ref =
        md_reference_picture(const_cast<PictureControlSet *>(pcs), ctx, (uint8_t)mi.ref_frame[0]);
    ryx_aom_inter_prediction(pcs->scs, pcs, &mi, wm, nullptr, ctx->current_block, g, 0, 0, ctx, nullptr, nullptr,
                             nullptr, ref, nullptr, ctx->blk_origin_x, ctx->blk_origin_y, &pic, 0, 0,
                             PICTURE_BUFFER_DESC_LUMA_MASK, hbd ? (uint8_t)pcs->scs->encoder_bit_depth : 8, 0);
}

// A picture set in the inter context takes precedence over the enhanced source picture. Both serve
// the 8-bit paths only; callers take input_frame16bit themselves for 16-bit samples.
const UdPictureBufferDesc *input_of(const PictureControlSet *pcs, const ModeDecisionContext *ctx) {
    return ctx->inter.input ? ctx->inter.input : pcs->ppcs->enhanced_picture;
}

/* Re-chooses the predictor and index for a refined NEWMV vector; the MV-difference check decides. */
uint8_t rechoose_predictor(ModeDecisionContext *ctx, ModeDecisionCandidate *cand) {
    BlockModeInfo &mi = cand->block_mi;
    // The same vector fills both slots because the record has one reference. With rate estimation
    // off the call leaves drl_index and pred_mv alone, so the range check below then runs against
    // the earlier predictor.
    choose_best_mv_pred(ctx, (uint8_t)mi.ref_frame[0], NEWMV, mi.mv[0], mi.mv[0], &cand->drl_index, cand->pred_mv);
    return !ctx->inter.inject.mv_diff_check || is_mv_diff_in_range(cand->pred_mv, mi.mv[0], mi.mv[0], 0);
}

} // namespace

extern "C" {

// Prepares the two difference blocks the wedge search works from: residual is source minus inter,
// diff is inter minus intra. Returns the cost of the search and leaves the chosen shape in
// wedge_index.
int64_t pick_interintra_wedge_cost(const PictureControlSet *pcs, ModeDecisionContext *ctx, BlockSize bsize,
                                   const uint8_t *intra, const uint8_t *inter, const uint8_t *src, int32_t src_stride,
                                   int8_t *wedge_index) {
    const int32_t w = Block_Width[bsize], h = Block_Height[bsize];
    // Both blocks share pred_scratch2 back to back, w * h 16-bit values each, so a 32x32 block
    // takes 4096 bytes. The inter prediction passed in must therefore not live in that buffer;
    // choose_interintra_mode keeps it in pred_scratch.
    int16_t      *residual = (int16_t *)(void *)ctx->inter.pred_scratch2;
    int16_t      *diff     = residual + w * h;
    if (ctx->hbd_md) {
        ryx_aom_highbd_subtract_block(h, w, residual, w, (const uint16_t *)(const void *)src, src_stride,
                                      (const uint16_t *)(const void *)inter, w);
        ryx_aom_highbd_subtract_block(h, w, diff, w, (const uint16_t *)(const void *)inter, w,
                                      (const uint16_t *)(const void *)intra, w);
    } else {
        ryx_aom_subtract_block(h, w, residual, w, src, src_stride, inter, w);
        ryx_aom_subtract_block(h, w, diff, w, inter, w, intra, w);
    }
    *wedge_index = -1;
    count_md_event(pcs, &ModeDecisionCounts::wedge_interintra_searches);
    return pick_interintra_wedge(pcs, ctx, bsize, residual, diff, 0, wedge_index);
}

// Tries each smooth blend of the block's inter and intra predictions, keeps the cheapest mode,
// then searches a wedge for that mode alone. The inter prediction is made once and reused by all
// trials.
void choose_interintra_mode(const PictureControlSet *pcs, ModeDecisionContext *ctx, ModeDecisionCandidate *cand) {
    const BlockGeometry *g     = ctx->current_geometry;
    const BlockSize      bsize = (BlockSize)g->block_size;
    BlockModeInfo       &mi    = cand->block_mi;
    // The flag has to be off before predict_luma runs, since the blends below need the plain inter
    // prediction. It is not set again here; marking the candidate as inter-intra is left to the
    // caller.
    mi.flags                   = (uint8_t)(mi.flags & ~MI_FLAG_INTERINTRA);
    mi.interp_filters          = 0;
    // These defaults are what the candidate keeps when the function returns early: DC blending and
    // no wedge index.
    mi.interintra_mode         = II_DC_PRED;
    mi.interintra_wedge_index  = -1;
    const bool                 hbd = ctx->hbd_md != 0;
    const UdPictureBufferDesc *in  = hbd ? pcs->input_frame16bit : input_of(pcs, ctx);
    if (!in || !ctx->intrapred_buf[0] || g->width > 32 || g->height > 32)
        return; // the block's intra predictions exist for 8x8 to 32x32 blocks
    uint8_t *inter = ctx->inter.pred_scratch;
    predict_luma(pcs, ctx, mi, &cand->warp_params[0], inter, hbd);
    const int32_t  w = g->width, h = g->height, bytes = hbd ? 2 : 1;
    // plane_y is a byte pointer while origins and strides count samples, hence the final factor: a
    // sample offset of 100 is 200 bytes into a 16-bit plane.
    const uint8_t *src = in->plane_y +
        ((size_t)(ctx->blk_origin_y + in->origin_y) * in->stride_y + ctx->blk_origin_x + in->origin_x) * bytes;
    // One array backs both depths, with blend as its byte view. The size check above is what keeps
    // a block within 32 * 32 samples.
    uint16_t       blend16[32 * 32];
    uint8_t       *blend = (uint8_t *)(void *)blend16;
    const int32_t  bd    = (int32_t)pcs->scs->encoder_bit_depth;
    uint64_t       best  = ~0ull;
    const MdCompoundControls &cc = ctx->inter.compound;
    for (int32_t m = 0; m < INTERINTRA_MODES; ++m) {
        if (hbd)
            combine_interintra_hbd(m, 0, 0, 0, bsize, bsize, blend16, w, (const uint16_t *)(const void *)inter, w,
                                   (const uint16_t *)(const void *)ctx->intrapred_buf[m], w, bd);
        else
            combine_interintra_lbd(m, 0, 0, 0, bsize, bsize, blend, w, inter, w, ctx->intrapred_buf[m], w);
        uint64_t cost;
        if (cc.interintra_model) {
            // The modelled rate is joined by the cost of signalling the mode, and both are weighed
            // by the lambda of the current depth. With dist 100, lambda 512 and r 20 the cost is
            // 12800 + (10496 >> 9) = 12820.
            int32_t rate = 0;
            int64_t dist = 0;
            estimate_inter_rd_from_sse(pcs, ctx, bsize, w, h, src, in->stride_y, blend, w, 0, 0, 0, 0, &rate, &dist,
                                       nullptr, nullptr, nullptr);
            const uint64_t r = (uint64_t)rate + (uint64_t)ctx->rate_tables->interintra_mode_rate[Size_Group[bsize]][m];
            const uint64_t lambda = ctx->full_lambda[hbd ? 1 : 0];
            cost                  = (uint64_t)dist * 128 + ((lambda * r + 256) >> 9);
        } else {
            // Without the model the cost is the bare squared error, so the signalling rate of the
            // mode has no influence.
            cost = hbd ? (uint64_t)ryx_aom_highbd_sse(blend16, w, (const uint16_t *)(const void *)src, in->stride_y,
                                                      w, h)
                       : (uint64_t)ryx_aom_sse(blend, w, src, in->stride_y, w, h);
        }
        // The strict comparison leaves a tie with the lower mode number. The initial maximum lets
        // the first mode in.
        if (cost < best) {
            best               = cost;
            mi.interintra_mode = (uint32_t)m;
        }
    }
    // Square blocks read entry 0 and all other shapes entry 1. A zero level, or a block size
    // without wedge shapes, ends the choice with the smooth mode.
    const uint8_t level = cc.wedge_interintra_level[g->width == g->height ? 0 : 1];
    if (!level || ryx_av1_get_wedge_bits(bsize) == 0)
        return;
    int8_t        wi = -1;
    const int64_t W  = pick_interintra_wedge_cost(pcs, ctx, bsize, ctx->intrapred_buf[mi.interintra_mode], inter,
                                                 src, in->stride_y, &wi);
    mi.interintra_wedge_index = wi;
    // Level 1 takes the wedge whatever it costs. Other levels need a cost that is not negative and
    // is strictly below the best smooth cost; the sign test comes first because the comparison is
    // unsigned.
    if (level == 1 || (W >= 0 && (uint64_t)W < best))
        mi.flags |= MI_FLAG_WEDGE_INTERINTRA;
    else
        mi.flags = (uint8_t)(mi.flags & ~MI_FLAG_WEDGE_INTERINTRA);
}

// Walks the vector of a warped candidate downhill: each round tests the neighbours of the centre
// and moves to the cheapest vector so far. Every trial derives its own warp model and prediction.
// The candidate receives the vector and predictor but not the matching warp parameters, so the
// caller must derive those again. Returns 0 when the new vector fails the difference check.
uint8_t refine_warped_mv(const PictureControlSet *pcs, ModeDecisionContext *ctx, ModeDecisionCandidate *cand) {
    const BlockGeometry        *g  = ctx->current_geometry;
    const MdMotionModeControls &mc = ctx->inter.motion;
    BlockModeInfo              &mi = cand->block_mi;
    const bool                  hbd = ctx->hbd_md != 0;
    const UdPictureBufferDesc  *in  = hbd ? pcs->input_frame16bit : input_of(pcs, ctx);
    if (!in)
        return 1; // nothing to measure against: the vector stays
    static const int8_t kStraight[4][2] = {{-1, 0}, {0, 1}, {1, 0}, {0, -1}};
    static const int8_t kDiagonal[4][2] = {{1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
    // Vectors are in eighths of a sample. Without high precision the step is 2, so an even
    // starting vector stays on quarter-sample positions.
    const int32_t  scale = pcs->ppcs->frm_hdr.allow_high_precision_mv ? 1 : 2;
    const int32_t  epb   = (int32_t)err_per_bit_of(ctx);
    const uint8_t *src   = in->plane_y + ((size_t)(ctx->blk_origin_y + in->origin_y) * in->stride_y +
                                        ctx->blk_origin_x + in->origin_x) * (hbd ? 2 : 1);
    const MeFnEntry &fn  = me_fn_table[g->block_size];
    const MdRateEstimationContext *rt = ctx->rate_tables;
    // All trials are priced against this one predictor. It is chosen anew only after the search,
    // for the winning vector.
    const Mv pred = cand->pred_mv[0];
    std::vector<uint32_t> tested;
    // The previous centre starts at the extreme of the 16-bit range, a value that matches no
    // ordinary neighbour, so the first round skips nothing.
    Mv       best = mi.mv[0], centre = mi.mv[0], prev_centre = make_mv(0x7FFF, 0x7FFF);
    uint64_t best_cost = ~0ull;
    const auto try_at = [&](Mv v) {
        for (uint32_t t : tested)
            if (t == v.as_int)
                return;
        // Recorded before the warp derivation, so a vector that yields no usable model is not
        // attempted again when a later round reaches it.
        tested.push_back(v.as_int);
        WarpedMotionParams wm{};
        uint8_t            used = 0;
        // A vector without a valid local warp cannot win. If that holds for all of them, best
        // stays at the starting vector and the first round ends the loop.
        if (!ryx_av1_find_local_warp_params(ctx, v, g, mi.ref_frame[0], &wm, &used, mc.warp_thresholds[0],
                                            mc.warp_thresholds[1], 0))
            return;
        // The trial works on a copy, which leaves the candidate's own record untouched until the
        // search is over.
        BlockModeInfo w = mi;
        w.mv[0]         = v;
        w.motion_mode   = WARPED_CAUSAL;
        w.num_proj_ref  = used;
        predict_luma(pcs, ctx, w, &wm, ctx->inter.pred_scratch, hbd);
        uint32_t       sse;
        // The high-bit-depth variance functions follow the libaom convention of taking a 16-bit
        // address halved and doubling it again inside, so the buffers must lie at even addresses.
        const uint64_t var  = hbd ? fn.variance_hbd10((const uint8_t *)((uintptr_t)src >> 1), in->stride_y,
                                                      (const uint8_t *)((uintptr_t)ctx->inter.pred_scratch >> 1),
                                                      g->width, &sse)
                                  : fn.variance(src, in->stride_y, ctx->inter.pred_scratch, g->width, &sse);
        // Distortion plus the price of the vector: the light estimate if selected, otherwise the
        // rate tables, or nothing when there are no tables.
        const uint64_t cost = var + (ctx->light_mv_cost ? ryx_av1_mv_err_cost_light(&v, &pred)
                                     : rt ? (uint64_t)ryx_av1_mv_err_cost(&v, &pred, rt->mv_joint_rate,
                                                                          rt->mv_component_rate_centre, epb)
                                          : 0);
        if (cost < best_cost) {
            best_cost = cost;
            best      = v;
        }
    };
    for (uint32_t it = 0; it < mc.warp_refine_iterations; ++it) {
        if (it == 0)
            try_at(centre);
        for (int32_t j = 0; j < 4; ++j) {
            // With scale 2 and a centre of (8, 8) this tests (6, 8), (8, 10), (10, 8) and (8, 6).
            // The previous centre is skipped, having been measured already.
            const Mv v = make_mv(centre.x + kStraight[j][0] * scale, centre.y + kStraight[j][1] * scale);
            if (v.as_int != prev_centre.as_int)
                try_at(v);
        }
        if (mc.warp_refine_8_neighbours)
            for (int32_t j = 0; j < 4; ++j) {
                const Mv v = make_mv(centre.x + kDiagonal[j][0] * scale, centre.y + kDiagonal[j][1] * scale);
                if (v.as_int != prev_centre.as_int)
                    try_at(v);
            }
        // No neighbour beat the centre, so another round would only repeat the same vectors. The
        // best cost carries over between rounds, so the centre moves only on a real gain.
        if (best.as_int == centre.as_int)
            break;
        prev_centre = centre;
        centre      = best;
    }
    mi.mv[0] = best;
    return rechoose_predictor(ctx, cand);
}

// Refines the vector of an overlapped candidate against a source weighted by the neighbours'
// predictions. Returning 1 from an early exit means the vector stands as it is; otherwise the
// result is that of the predictor check, and a 0 obliges the caller to put the old vector,
// predictor and index back.
uint8_t refine_obmc_mv(const PictureControlSet *pcs, ModeDecisionContext *ctx, ModeDecisionCandidate *cand,
                       uint8_t level) {
    const BlockGeometry        *g  = ctx->current_geometry;
    const MdMotionModeControls &mc = ctx->inter.motion;
    BlockModeInfo              &mi = cand->block_mi;
    MacroBlockD                *xd = ctx->current_block ? ctx->current_block->mbd : nullptr;
    const AV1Common            *cm = pcs->ppcs->av1_cm;
    if (g->width > mc.obmc_refine_max_side || g->height > mc.obmc_refine_max_side)
        return 1;
    if (!xd || !cm || ctx->hbd_md || !ctx->obmc_wsrc || !ctx->obmc_mask)
        return 1; // keeps the vector: the search measures 8-bit samples
    // The weighted source and mask depend on the block and its neighbours, not on the candidate,
    // so they are computed once and shared by later candidates. The flag must be cleared before
    // another block is searched.
    if (!ctx->inter.obmc_data_ready) {
        if (!ctx->obmc_luma_ready)
            ryx_aom_build_obmc_neighbor_predictions(pcs, ctx, PICTURE_BUFFER_DESC_LUMA_MASK);
        precompute_obmc_data(pcs, ctx, cm, xd, xd->mi_row, xd->mi_col, ctx->obmc_above_strips, g->width,
                             ctx->obmc_left_strips, g->width);
        ctx->inter.obmc_data_ready = 1;
    }
    const UdPictureBufferDesc *ref =
        md_reference_picture(const_cast<PictureControlSet *>(pcs), ctx, (uint8_t)mi.ref_frame[0]);
    if (!ref)
        return 1;
    const int32_t bx = ctx->blk_origin_x, by = ctx->blk_origin_y, bw = g->width, bh = g->height;
    const int32_t pw = pcs->ppcs->aligned_width, ph = pcs->ppcs->aligned_height;
    FullpelSearchState s{};
    // Points at the block's own position in the reference, so a zero vector reads the co-located
    // samples.
    s.ref[0]        = ref->plane_y + (size_t)(by + ref->origin_y) * ref->stride_y + bx + ref->origin_x;
    s.ref_stride[0] = ref->stride_y;
    // Whole-sample limits that let the block lie just outside the picture. For a 16-wide block at
    // x = 64 in a 1920-wide picture, x runs from -84 to 1860. The next call adjusts this window
    // for the predictor, so it has to follow.
    s.limits        = MvLimits{-(bw + 4) - bx, pw + 4 - bx, -(bh + 4) - by, ph + 4 - by};
    ryx_av1_set_mv_search_range(&s.limits, &cand->pred_mv[0]);
    s.err_per_bit = (int32_t)err_per_bit_of(ctx);
    s.xd          = xd;
    const MdRateEstimationContext *rt = ctx->rate_tables;
    s.joint_cost   = rt ? rt->mv_joint_rate : nullptr;
    s.comp_cost[0] = rt ? rt->mv_component_rate_centre[0] : nullptr;
    s.comp_cost[1] = rt ? rt->mv_component_rate_centre[1] : nullptr;
    const MeFnEntry &fn  = me_fn_table[g->block_size];
    const int32_t    spb = ryx_av1_get_sad_per_bit(pcs->ppcs->frm_hdr.quantization_params.base_q_idx, 0);
    // Drops the fraction to get a whole-sample start: 21 becomes 2, and -5 becomes -1 because the
    // shift rounds down.
    Mv               best = make_mv(mi.mv[0].x >> 3, mi.mv[0].y >> 3);
    // Levels 0, 1 and 3 search whole-sample positions first. The others go straight to the
    // sub-sample search from the truncated start.
    const bool       full = level == 0 || level == 1 || level == 3;
    if (full) {
        ryx_av1_obmc_full_pixel_search(ctx, &s, best, spb, &fn, &cand->pred_mv[0], &best, 0);
        count_md_event(pcs, &ModeDecisionCounts::obmc_fullpel_searches);
    }
    // The OBMC vector is refined to the finest step the picture allows, with
    // the second-level check, on predictions of the regular 8-tap filter.
    uint32_t                 dist = 0, sse = 0;
    constexpr int32_t        kStopLevel = 0, kStepsPerLevel = 2, kUpsampledRegular = 3;
    // best goes in as whole samples and comes back in eighths, which is why it can be stored in
    // the candidate directly below.
    ryx_av1_subpel_tree_search(ctx, &s, cm, xd->mi_row, xd->mi_col, &best, &cand->pred_mv[0],
                               pcs->ppcs->frm_hdr.allow_high_precision_mv, s.err_per_bit, &fn, kStopLevel,
                               kStepsPerLevel, s.joint_cost, s.comp_cost, &dist, &sse, 0, kUpsampledRegular);
    count_md_event(pcs, &ModeDecisionCounts::obmc_upsampled_subpel_searches);
    mi.mv[0] = best;
    return rechoose_predictor(ctx, cand);
}

// Replaces the simple prediction of a single-reference candidate with its overlapped one when that
// is no dearer at fast cost. The slot must already hold the fast rates, distortion and cost of the
// simple version, since they are the figures to beat.
void md_fast_obmc_trial(ModeDecisionCandidateBuffer *slot, PictureControlSet *pcs, ModeDecisionContext *ctx,
                        const UdPictureBufferDesc *input, const BlockSampleOffsets *o) {
    ModeDecisionCandidate *c  = slot->cand;
    BlockModeInfo         &mi = c->block_mi;
    const BlockGeometry   *g  = ctx->current_geometry;
    const BlockSize        bs = (BlockSize)g->block_size;
    if (mi.pred_mode < NEARESTMV || mi.pred_mode > NEWMV)
        return;
    if (!is_obmc_allowed(pcs, ctx, bs, 1, mi.ref_frame[0], NONE_FRAME, mi.pred_mode) || mi.motion_mode != 0 ||
        (mi.flags & MI_FLAG_INTERINTRA))
        return;
    const int32_t allowed = ryx_aom_motion_mode_allowed(pcs, mi.num_proj_ref, ctx->overlappable_neighbors, bs,
                                                        mi.ref_frame[0], mi.ref_frame[1], mi.pred_mode);
    const MdRateEstimationContext *rt = ctx->rate_tables;
    // The extra rate of signalling overlap instead of simple motion. The table depends on whether
    // overlap is the only alternative (1) or warping is open too (2). Rates of 100 and 340 give a
    // delta of 240; without tables it stays 0.
    int64_t delta = 0;
    if (rt && allowed == 1)
        delta = (int64_t)rt->obmc_rate[bs][1] - rt->obmc_rate[bs][0];
    else if (rt && allowed == 2)
        delta = (int64_t)rt->motion_mode_rate[bs][1] - rt->motion_mode_rate[bs][0];
    // Kept aside so that the slot can be put back if the trial loses.
    const uint64_t luma = slot->fast_luma_rate, chroma = slot->fast_chroma_rate, cost = *slot->fast_cost;
    const uint32_t dist = slot->fast_luma_distortion;
    const bool     hbd  = ctx->md_depth_mode != 0;
    // The mode has to be in the record before the prediction is built. Chroma is switched off
    // because only luma is measured here.
    mi.motion_mode      = OBMC_CAUSAL;
    ctx->predict_chroma = 0;
    ryx_aom_md_obmc_prediction(hbd, ctx, pcs, slot);
    const MeFnEntry           &fn   = me_fn_table[bs];
    const UdPictureBufferDesc *pred = slot->prediction;
    uint32_t                   sse, d;
    if (hbd) {
        // The offsets count samples, so the cast to 16-bit pointers must come before they are
        // added.
        const uint16_t *s = (const uint16_t *)(const void *)input->plane_y + o->input_luma;
        const uint16_t *p = (const uint16_t *)(const void *)pred->plane_y + o->block_luma;
        d = fn.variance_hbd10((const uint8_t *)((uintptr_t)s >> 1), input->stride_y,
                              (const uint8_t *)((uintptr_t)p >> 1), pred->stride_y, &sse) >> 1;
    } else {
        d = fn.variance(input->plane_y + o->input_luma, input->stride_y, pred->plane_y + o->block_luma,
                        pred->stride_y, &sse) >> 2;
    }
    const uint32_t lambda = ctx->fast_lambda[hbd ? 1 : 0];
    // Summed as signed values because the delta can be negative when overlap is the cheaper
    // symbol.
    const uint64_t rate   = (uint64_t)((int64_t)luma + delta + (int64_t)chroma);
    const uint64_t nc     = (uint64_t)d * 128 + (((uint64_t)lambda * rate + 256) >> 9);
    // A tie keeps the overlapped version. When it loses, the slot's buffer still holds the
    // overlapped samples, so the luma prediction is marked invalid and must be rebuilt before use.
    if (nc > cost) {
        slot->fast_luma_rate       = luma;
        slot->fast_chroma_rate     = chroma;
        *slot->fast_cost           = cost;
        slot->fast_luma_distortion = dist;
        mi.motion_mode             = SIMPLE_TRANSLATION;
        slot->valid_luma_pred      = 0;
    } else {
        *slot->fast_cost           = nc;
        slot->fast_luma_distortion = d;
        slot->valid_luma_pred      = 1;
    }
}

// Swaps the vector's share of the fast luma rate after a refinement, leaving the rest of the total
// alone. A total of 500 with an old vector rate of 180 and a new one of 120 becomes 440. Each
// vector is priced against its own predictor, so the caller must save the old pair before
// refining.
void update_mv_rate_after_refinement(const ModeDecisionContext *ctx, ModeDecisionCandidateBuffer *slot,
                                     const ModeDecisionCandidate *cand, Mv prev_mv, Mv prev_pred) {
    const MdRateEstimationContext *rt = ctx->rate_tables;
    if (!rt)
        return;
    const uint64_t now = mv_rate_weighted(cand->block_mi.mv[0], cand->pred_mv[0], rt->mv_joint_rate,
                                          rt->mv_component_rate_centre, MV_RATE_WEIGHT_INTER);
    const uint64_t was =
        mv_rate_weighted(prev_mv, prev_pred, rt->mv_joint_rate, rt->mv_component_rate_centre, MV_RATE_WEIGHT_INTER);
    slot->fast_luma_rate = slot->fast_luma_rate + now - was;
}

// Runs the warped and overlapped refinements for NEWMV candidates in pass 1, each at the single
// stage its level selects. A kept change also updates the rate and invalidates the luma
// prediction, which was made with the old vector.
void refine_motion_at_full_cost(const PictureControlSet *pcs, ModeDecisionContext *ctx,
                                ModeDecisionCandidateBuffer *slot, ModeDecisionCandidate *cand) {
    if (ctx->pd_pass != 1)
        return;
    const MdMotionModeControls &mc = ctx->inter.motion;
    BlockModeInfo              &mi = cand->block_mi;
    const int32_t               stage = ctx->md_stage;
    // Level 1 refines at stage 1 and level 2 at stage 3. The -1 for other levels stands for no
    // stage, which turns the refinement off.
    const int32_t wstage = mc.warp_refine_level == 1 ? 1 : mc.warp_refine_level == 2 ? 3 : -1;
    if (wstage == stage && mi.motion_mode == WARPED_CAUSAL && mi.pred_mode == NEWMV) {
        // The whole candidate is saved because vector, predictor, index, sample count and warp
        // parameters may all change, and they have to be restored together.
        const ModeDecisionCandidate saved = *cand;
        bool                        ok    = false;
        if (mc.warp_refine_iterations && !mc.warp_refine_off && refine_warped_mv(pcs, ctx, cand) &&
            mi.mv[0].as_int != saved.block_mi.mv[0].as_int) {
            uint8_t used = 0;
            // The search does not hand over the model of its winner, so it is derived again here
            // with the same thresholds. Without this the new vector would be paired with the old
            // warp parameters.
            ok = ryx_av1_find_local_warp_params(ctx, mi.mv[0], ctx->current_geometry, mi.ref_frame[0],
                                                &cand->warp_params[0], &used, mc.warp_thresholds[0],
                                                mc.warp_thresholds[1], 0) != 0;
            mi.num_proj_ref = used;
        }
        if (ok) {
            update_mv_rate_after_refinement(ctx, slot, cand, saved.block_mi.mv[0], saved.pred_mv[0]);
            slot->valid_luma_pred = 0;
        } else {
            *cand = saved;
        }
    }
    const uint8_t ol     = mc.obmc_refine_level;
    // Levels 1 and 2 act at stage 1, levels 3 and 4 at stage 3. Within each pair the odd level
    // adds the whole-sample search in refine_obmc_mv.
    const int32_t ostage = ol == 1 || ol == 2 ? 1 : ol == 3 || ol == 4 ? 3 : -1;
    if (ostage == stage && mi.motion_mode == OBMC_CAUSAL && mi.pred_mode == NEWMV) {
        // The overlapped search alters only these three fields, so saving them is enough to undo
        // it.
        const Mv      mv0 = mi.mv[0], pred0 = cand->pred_mv[0];
        const uint8_t drl = cand->drl_index;
        if (!refine_obmc_mv(pcs, ctx, cand, ol)) {
            mi.mv[0]         = mv0;
            cand->pred_mv[0] = pred0;
            cand->drl_index  = drl;
        } else if (mi.mv[0].as_int != mv0.as_int) {
            update_mv_rate_after_refinement(ctx, slot, cand, mv0, pred0);
            slot->valid_luma_pred = 0;
        }
    }
}

} // extern "C"
