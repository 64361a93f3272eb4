/*
 * Fast and full rate-distortion costs of mode decision candidates.
 */
#include "mode_decision/md_costs.h"

#include <stdlib.h>
#include <string.h>

#include "common/av1_tables.h"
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
#include "prediction/mvref.h"
#include "entropy/palette_tokens.h"
#include "picture/pcs.h"
#include "base/ryx_log.h"
#include "picture/sequence_control_set.h"

namespace {

// Prices mode decision candidates as distortion plus lambda-weighted rate, in a fast form and a
// full form. The fast functions add up the syntax a candidate would code, from the context's rate
// tables and the block contexts set beforehand, and leave the sums in the candidate buffer's fast
// rates. md_full_cost adds those stored rates to coefficient, skip and transform-size rates, so a
// fast cost must have run on the same buffer first. It may also rewrite the candidate, dropping
// its residual or turning skip mode on. md_full_cost_light reads none of the stored rates and
// writes only the full cost.
constexpr int32_t kRefCatLevel = 640;
// Index of a zero difference in a vector component table. A pointer moved here can be indexed with
// signed differences.
constexpr int32_t kMvCentre    = (MV_COMPONENT_RATE_ENTRIES - 1) / 2;

int32_t min_side(BlockSize b) { return Block_Width[b] < Block_Height[b] ? Block_Width[b] : Block_Height[b]; }
bool    is_directional(uint32_t m) { return m >= 1 && m <= 8; }
bool    is_near_mode(uint32_t m) { return m == NEARMV || m == NEAR_NEARMV || m == NEAR_NEWMV || m == NEW_NEARMV; }

/* skip_mode = 0 costs this much wherever the frame codes skip_mode. */
uint64_t skip_mode_off_rate(const PictureControlSet *pcs, const ModeDecisionContext *ctx, BlockSize bsize) {
    // Where the flag is not coded it must cost nothing. Both sides must be at least 8, so a 4x16
    // block pays 0 while an 8x8 block pays for the flag.
    if (pcs->ppcs->slice_type == 1 || !pcs->ppcs->frm_hdr.skip_mode_flag || min_side(bsize) < 8)
        return 0;
    return (uint64_t)ctx->rate_tables->skip_mode_rate[ctx->skip_mode_ctx][0];
}


// Walks the mode tree the way the bitstream codes it: a flag for new, then global, then nearest
// against near, stopping at the first flag that settles the mode. NEWMV pays one flag, GLOBALMV
// two, NEARESTMV and NEARMV three.
uint64_t inter_mode_rate(const ModeDecisionContext *ctx, const BlockModeInfo &mi, uint8_t ref_type) {
    const MdRateEstimationContext *r  = ctx->rate_tables;
    const int32_t                  mc = get_inter_mode_context(ctx->inter_mode_ctx[ref_type], mi.ref_frame);
    const uint32_t                 m  = mi.pred_mode;
    // A compound mode is one symbol covering both lists, and its context is used whole instead of
    // being split into bit fields.
    if (m >= NEAREST_NEARESTMV)
        return (uint64_t)r->compound_mode_rate[mc][m - NEAREST_NEARESTMV];
    // The single-reference context packs three contexts: bits 0 to 2 for the new flag, bit 3 for
    // the global flag, bits 4 to 7 for the last one. A value of 42 gives 2, 1 and 2. In each
    // table, index 0 means the mode named by the flag was chosen.
    uint64_t rate = (uint64_t)r->new_mv_rate[mc & 7][m != NEWMV];
    if (m != NEWMV) {
        rate += (uint64_t)r->zero_mv_rate[(mc >> 3) & 1][m != GLOBALMV];
        if (m != GLOBALMV)
            rate += (uint64_t)r->ref_mv_rate[(mc >> 4) & 15][m != NEARESTMV];
    }
    return rate;
}

/* Lists whose vectors are coded against a predictor. */
void new_mv_lists(uint32_t m, bool *l0, bool *l1) {
    *l0 = m == NEWMV || m == NEW_NEWMV || m == NEW_NEARESTMV || m == NEW_NEARMV;
    *l1 = m == NEW_NEWMV || m == NEAREST_NEWMV || m == NEAR_NEWMV;
}

// The filter is priced here only if interp_filter_search is 1 and the block would really code one:
// the frame filter must be switchable, and warped or global-motion blocks signal none. Otherwise
// the rate is 0.
uint64_t interp_rate_at_fast_stage(const PictureControlSet *pcs, const ModeDecisionContext *ctx,
                                   const BlockModeInfo &mi, BlockSize bsize) {
    if (ctx->interp_filter_search != 1 || mi.motion_mode == WARPED_CAUSAL ||
        ryx_aom_is_global_mv_block(&mi, bsize, pcs->ppcs->global_motion) || pcs->ppcs->interp_filter != SWITCHABLE)
        return 0;
    return (uint64_t)ryx_av1_switchable_interp_rate(&mi, pcs->ppcs, ctx, pcs->scs->seq_header.enable_dual_filter);
}

/* The skip-mode substitution of the fast costs. */
uint64_t fast_inter_cost(const ModeDecisionContext *ctx, const ModeDecisionCandidateBuffer *cand_bf, uint64_t rate,
                         uint32_t lambda, uint64_t dist) {
    // Skip mode replaces all other mode syntax, so its flag alone competes with the whole rate:
    // with a rate of 2000 and a flag of 150, an allowed candidate is priced at 150. The distortion
    // stays the same, and the callers store the unsubstituted rate, which md_full_cost needs for
    // its own comparison.
    const uint64_t sm = (uint64_t)ctx->rate_tables->skip_mode_rate[ctx->skip_mode_ctx][1];
    return md_rd_cost(dist, cand_bf->cand->skip_mode_allowed && sm < rate ? sm : rate, lambda);
}

// Puts the buffer and its candidate in the state of a block without residual. Everything derived
// from coefficients has to go together, since the cumulative levels feed the neighbours' contexts
// and a leftover depth or transform type would describe transforms that are not coded. Costs,
// rates and distortions are left to the caller.
void clear_coefficients(ModeDecisionCandidateBuffer *cand_bf) {
    cand_bf->block_has_coeff = 0;
    cand_bf->y_has_coeff     = 0;
    cand_bf->u_has_coeff     = 0;
    cand_bf->v_has_coeff     = 0;
    cand_bf->luma_nz_count   = 0;
    memset(cand_bf->cul_level, 0, sizeof(cand_bf->cul_level));
    memset(cand_bf->eob, 0, sizeof(cand_bf->eob));
    ModeDecisionCandidate *c = cand_bf->cand;
    c->block_mi.tx_depth     = 0;
    memset(c->tx_type, DCT_DCT, sizeof(c->tx_type));
    c->tx_type_uv = DCT_DCT;
}

} // namespace

// Prices the flags that pick an entry of the reference vector stack. Modes with neither a near
// vector nor a new vector in every list have no such choice and cost 0.
extern "C" uint64_t md_drl_rate(const ModeDecisionContext *ctx, uint32_t mode, uint8_t ref_type, uint8_t drl_index) {
    const bool nw = mode == NEWMV || mode == NEW_NEWMV;
    if (!nw && !is_near_mode(mode))
        return 0;
    const RefMvStackEntry *stack = ctx->ref_mv_stack[ref_type];
    const int32_t          count = ctx->current_block->mbd->ref_mv_count[ref_type];
    // Near modes start at stack entry 1, because entry 0 is the nearest vector, so their index is
    // shifted by one to share the loop below.
    const int32_t          index = nw ? drl_index : drl_index + 1;
    uint64_t               rate  = 0;
    // At most two flags are coded, and one only when a further entry exists to move on to. NEWMV
    // with drl_index 1 and three entries pays a "go on" flag at 0 and a "stop" flag at 1. A near
    // mode with two entries or fewer pays nothing.
    for (int32_t i = nw ? 0 : 1; i < (nw ? 2 : 3) && i + 1 < count; ++i) {
        const bool    hi0 = stack[i].weight >= kRefCatLevel, hi1 = stack[i + 1].weight >= kRefCatLevel;
        // The context compares the weights of this entry and the next with kRefCatLevel: both at
        // or above it give 0, only the first gives 1, both below give 2. The remaining case, low
        // then high, falls back to 0.
        const int32_t c   = hi0 && hi1 ? 0 : hi0 ? 1 : !hi0 && !hi1 ? 2 : 0;
        rate += (uint64_t)ctx->rate_tables->drl_mode_rate[c][index != i];
        if (index == i)
            break;
    }
    return rate;
}

extern "C" uint64_t md_intra_fast_cost(PictureControlSet *pcs, ModeDecisionContext *ctx,
                                       ModeDecisionCandidateBuffer *cand_bf, uint32_t lambda,
                                       uint64_t luma_distortion) {
    const MdRateEstimationContext *r     = ctx->rate_tables;
    const ModeDecisionCandidate   *cand  = cand_bf->cand;
    const BlockModeInfo           &mi    = cand->block_mi;
    const BlockSize                bsize = (BlockSize)ctx->current_geometry->block_size;
    const FrameHeader             &fh    = pcs->ppcs->frm_hdr;
    const bool                     ibc   = (mi.flags & MI_FLAG_USE_INTRABC) != 0;
    // Intra block copy codes a displacement vector instead of an intra mode, so it returns early
    // with just the vector rate and the flag. Both fast rates are still written, because
    // md_full_cost adds them whatever the mode.
    if (fh.allow_intrabc && ibc) {
        int32_t *const dv[2] = {(int32_t *)r->dv_component_rate[0] + kMvCentre,
                                (int32_t *)r->dv_component_rate[1] + kMvCentre};
        const uint64_t rate = mv_rate_weighted(mi.mv[0], cand->pred_mv[0], r->dv_joint_rate, dv,
                                               MV_RATE_WEIGHT_INTRABC) +
            (uint64_t)r->intrabc_rate[1];
        cand_bf->fast_luma_rate   = rate;
        cand_bf->fast_chroma_rate = 0;
        return md_rd_cost(luma_distortion, rate, lambda);
    }
    const uint32_t m         = mi.pred_mode;
    const bool     intra_pic = pcs->ppcs->slice_type == 1;
    uint64_t       rate;
    // Intra pictures code the luma mode from the above and left mode contexts. Other pictures code
    // it by block size group and also pay for the flag that says the block is not inter.
    if (intra_pic)
        rate = (uint64_t)r->kf_y_mode_rate[ctx->intra_luma_top_ctx][ctx->intra_luma_left_ctx][m];
    else
        rate = (uint64_t)r->y_mode_rate[Size_Group[bsize]][m] + (uint64_t)r->intra_inter_rate[ctx->is_inter_ctx][0];
    rate += skip_mode_off_rate(pcs, ctx, bsize);
    // The directional modes are 1 to 8, hence the m - 1 index. The angle delta runs from -3 to 3
    // and is shifted to 0..6. Blocks below 8x8 code no delta.
    if (bsize >= BLOCK_8X8 && is_directional(m))
        rate += (uint64_t)r->angle_delta_rate[m - 1][mi.angle_delta[0] + 3];
    const int32_t n = cand->palette_size[0];
    // The palette flag is paid by every DC candidate of an allowed block, even with no palette, so
    // that both choices are compared fairly.
    if (ryx_aom_is_palette_allowed(pcs, bsize) && m == DC_PRED) {
        MacroBlockD  *xd   = ctx->current_block->mbd;
        // Size context counted from 8x8: an 8x8 block gives 1 + 1 - 2 = 0 and a 64x64 block gives
        // 4 + 4 - 2 = 6.
        const int32_t bctx = Mi_Width_Log2[bsize] + Mi_Height_Log2[bsize] - 2;
        // Counts the available neighbours that use a luma palette, 0 to 2. Availability is tested
        // before the pointer is followed.
        const int32_t yctx = (xd->up_available && xd->above_mbmi && xd->above_mbmi->palette_size[0] > 0) +
            (xd->left_available && xd->left_mbmi && xd->left_mbmi->palette_size[0] > 0);
        rate += (uint64_t)r->palette_y_mode_rate[bctx][yctx][n > 0];
        if (n > 0) {
            uint16_t      cache[PALETTE_CACHE_MAX];
            const int32_t cache_n = ryx_av1_get_palette_cache(xd, cache);
            // A palette has at least two colours, so size n is stored at n - 2. The first map
            // index has no neighbours to predict it and is priced with a uniform code; the colours
            // are priced against the cache built from the neighbours.
            rate += (uint64_t)r->palette_y_size_rate[bctx][n - 2] +
                (uint64_t)uniform_code_cost(n, cand->palette->color_idx_map[0]) +
                palette_color_cost_y(cand->palette->colors, cache, n, cache_n, (int32_t)pcs->scs->encoder_bit_depth) +
                palette_color_map_cost(cand, r, xd, 0, bsize, ctx->palette_map_rate_off);
        }
    }
    // Filter intra is signalled only for DC without a luma palette and with both sides at most 32.
    // As with the palette, the flag is paid even when the tool is unused.
    if (pcs->scs->seq_header.enable_filter_intra && m == DC_PRED && n == 0 && Block_Width[bsize] <= 32 &&
        Block_Height[bsize] <= 32) {
        const bool used = mi.filter_intra_mode != FILTER_INTRA_MODE_NONE;
        rate += (uint64_t)r->filter_intra_rate[bsize][used];
        if (used)
            rate += (uint64_t)r->filter_intra_mode_rate[mi.filter_intra_mode];
    }
    // Blocks that carry no chroma store 0, so no chroma rate from an earlier use of the slot
    // reaches the full cost.
    cand_bf->fast_chroma_rate = ctx->current_geometry->has_uv ? intra_uv_mode_rate(pcs, ctx, cand_bf, 0) : 0;
    if (fh.allow_intrabc) {
        if (ibc)
            log_message(RYX_LOG_ERROR, NULL, "this block ibc should be off\n");
        rate += (uint64_t)r->intrabc_rate[0];
    }
    cand_bf->fast_luma_rate = rate;
    return md_rd_cost(luma_distortion, rate + cand_bf->fast_chroma_rate, lambda);
}

// Cheaper variant of md_inter_fast_cost: it estimates the vector rate from its length and leaves
// out the inter-intra, motion mode and compound type rates. Distortion comes before lambda here,
// the reverse of the table functions; both are integers, so swapped arguments would still compile.
extern "C" uint64_t md_inter_fast_cost_approx(ModeDecisionContext *ctx, ModeDecisionCandidateBuffer *cand_bf,
                                              uint64_t luma_distortion, uint32_t lambda, PictureControlSet *pcs) {
    const ModeDecisionCandidate *cand  = cand_bf->cand;
    const BlockModeInfo         &mi    = cand->block_mi;
    const BlockSize              bsize = (BlockSize)ctx->current_geometry->block_size;
    const uint8_t                t     = (uint8_t)ref_frame_type_from_pair(mi.ref_frame);
    const uint32_t               k     = pcs->ppcs->frm_hdr.allow_screen_content_tools ? 20 : 50;
    uint64_t rate = (uint64_t)ctx->rate_tables->intra_inter_rate[ctx->is_inter_ctx][1] + inter_mode_rate(ctx, mi, t) +
        md_drl_rate(ctx, mi.pred_mode, t, cand->drl_index);
    bool l0, l1;
    new_mv_lists(mi.pred_mode, &l0, &l1);
    // Each coded vector costs a fixed 1296 plus k per unit of difference from its predictor. A
    // difference of (3, -5) gives 8 * 50 + 1296 = 1696, or 1456 with the screen content factor of
    // 20.
    for (int32_t l = 0; l < 2; ++l)
        if (l ? l1 : l0)
            rate += (uint64_t)(abs(mi.mv[l].x - cand->pred_mv[l].x) + abs(mi.mv[l].y - cand->pred_mv[l].y)) * k + 1296;
    rate += ctx->ref_frame_type_rate[t] + interp_rate_at_fast_stage(pcs, ctx, mi, bsize) +
        skip_mode_off_rate(pcs, ctx, bsize);
    cand_bf->fast_luma_rate   = rate;
    cand_bf->fast_chroma_rate = 0;
    return fast_inter_cost(ctx, cand_bf, rate, lambda, luma_distortion);
}

extern "C" uint64_t md_inter_fast_cost(PictureControlSet *pcs, ModeDecisionContext *ctx,
                                       ModeDecisionCandidateBuffer *cand_bf, uint32_t lambda,
                                       uint64_t luma_distortion) {
    if (ctx->approx_inter_rate) {
        count_md_event(pcs, &ModeDecisionCounts::approx_inter_rate_costs);
        return md_inter_fast_cost_approx(ctx, cand_bf, luma_distortion, lambda, pcs);
    }
    const MdRateEstimationContext *r     = ctx->rate_tables;
    const ModeDecisionCandidate   *cand  = cand_bf->cand;
    const BlockModeInfo           &mi    = cand->block_mi;
    const BlockSize                bsize = (BlockSize)ctx->current_geometry->block_size;
    const SequenceHeader          &seq   = pcs->scs->seq_header;
    const uint32_t                 m     = mi.pred_mode;
    const uint8_t                  t     = (uint8_t)ref_frame_type_from_pair(mi.ref_frame);
    uint64_t rate = (uint64_t)r->intra_inter_rate[ctx->is_inter_ctx][1] + inter_mode_rate(ctx, mi, t) +
        md_drl_rate(ctx, m, t, cand->drl_index);
    bool l0, l1;
    new_mv_lists(m, &l0, &l1);
    // Only lists with a newly coded vector pay here; nearest, near and global vectors are derived
    // from the stack or the frame.
    for (int32_t l = 0; l < 2; ++l)
        if (l ? l1 : l0)
            rate += mv_rate_weighted(mi.mv[l], cand->pred_mv[l], r->mv_joint_rate, r->mv_component_rate_centre,
                                     MV_RATE_WEIGHT_INTER);
    // The inter-intra flag is paid wherever the tool is allowed, but its mode only when it is
    // used, and the wedge choice only for block sizes that have wedge bits.
    if (seq.enable_interintra_compound && is_interintra_allowed(bsize, m, mi.ref_frame[0], mi.ref_frame[1])) {
        const int32_t group = Size_Group[bsize];
        const bool    ii    = (mi.flags & MI_FLAG_INTERINTRA) != 0;
        rate += (uint64_t)r->interintra_rate[group][ii];
        if (ii) {
            rate += (uint64_t)r->interintra_mode_rate[group][mi.interintra_mode];
            if (ryx_av1_get_wedge_bits(bsize) > 0) {
                const bool wedge = (mi.flags & MI_FLAG_WEDGE_INTERINTRA) != 0;
                rate += (uint64_t)r->wedge_interintra_rate[bsize][wedge];
                if (wedge)
                    rate += (uint64_t)r->wedge_idx_rate[bsize][mi.interintra_wedge_index];
            }
        }
    }
    // Only single-reference modes, which sort up to NEWMV, can code a motion mode. A second
    // reference of INTRA_FRAME marks an inter-intra block, which codes none.
    if (m <= NEWMV && pcs->ppcs->frm_hdr.is_motion_mode_switchable && mi.ref_frame[1] != INTRA_FRAME) {
        const int32_t allowed = ryx_aom_motion_mode_allowed(pcs, mi.num_proj_ref, ctx->overlappable_neighbors, bsize,
                                                            mi.ref_frame[0], mi.ref_frame[1], m);
        // The symbol depends on what the block may use: a two-way flag if OBMC is the limit, the
        // full motion mode symbol if warping is allowed too, and nothing if only simple
        // translation is possible.
        if (allowed == MOTION_ALLOWED_OBMC)
            rate += (uint64_t)r->obmc_rate[bsize][mi.motion_mode == OBMC_CAUSAL];
        else if (allowed == MOTION_ALLOWED_WARPED)
            rate += (uint64_t)r->motion_mode_rate[bsize][mi.motion_mode];
    }
    rate += compound_prediction_rate(pcs, ctx, cand, bsize) + ctx->ref_frame_type_rate[t];
    rate += interp_rate_at_fast_stage(pcs, ctx, mi, bsize) + skip_mode_off_rate(pcs, ctx, bsize);
    cand_bf->fast_luma_rate   = rate;
    // Inter blocks have no chroma mode of their own, so the whole mode rate sits in the luma part.
    cand_bf->fast_chroma_rate = 0;
    return fast_inter_cost(ctx, cand_bf, rate, lambda, luma_distortion);
}

// Index 0 is intra, which also covers intra block copy, and index 1 is inter. Both entries must
// keep the same signature.
const MdFastCostFn md_fast_cost_table[2] = {md_intra_fast_cost, md_inter_fast_cost};

// Compares coding the residual, dropping it and, where allowed, skip mode, then stores the
// winner's cost, rate and distortion. The distortion arrays are also outputs: when the residual is
// dropped, their coded entries are overwritten with the skipped ones.
extern "C" void md_full_cost(PictureControlSet *pcs, ModeDecisionContext *ctx, ModeDecisionCandidateBuffer *cand_bf,
                             uint32_t lambda, uint64_t y_dist[4], uint64_t cb_dist[4], uint64_t cr_dist[4],
                             uint64_t y_rate, uint64_t cb_rate, uint64_t cr_rate) {
    const MdRateEstimationContext *r    = ctx->rate_tables;
    ModeDecisionCandidate         *cand = cand_bf->cand;
    uint64_t                       t1 = 0, t0 = 0;
    // Both transform-size rates are taken now, with the candidate's own depth, because
    // clear_coefficients later resets that depth to 0.
    if (!ctx->rate_est_off && pcs->ppcs->frm_hdr.tx_mode == TX_MODE_SELECT) {
        if (cand_bf->block_has_coeff)
            t1 = tx_size_rate(cand_bf, ctx, pcs, cand->block_mi.tx_depth, 1);
        t0 = tx_size_rate(cand_bf, ctx, pcs, cand->block_mi.tx_depth, 0);
    }
    const uint64_t coded_rate   = y_rate + cb_rate + cr_rate + (uint64_t)r->skip_rate[ctx->skip_ctx][0] + t1;
    const uint64_t skipped_rate = (uint64_t)r->skip_rate[ctx->skip_ctx][1] + t0;
    uint64_t      *d[3]         = {y_dist, cb_dist, cr_dist};
    auto           sum          = [&](int32_t k) { return d[0][k] + d[1][k] + d[2][k]; };
    // Dropping the residual is tried only for inter modes that have coefficients, and never in a
    // lossless segment, where the residual is needed for exact reconstruction.
    if (!pcs->lossless[ctx->current_block->segment_id] && ctx->skip_decision_on && cand_bf->block_has_coeff &&
        cand->block_mi.pred_mode >= NEARESTMV) {
        // The mode rates are the same for both choices and are left out of this comparison. On a
        // tie the coefficients are kept.
        const uint64_t coded   = md_rd_cost(sum(MD_DIST_CODED), coded_rate, lambda);
        const uint64_t skipped = md_rd_cost(sum(MD_DIST_SKIPPED), skipped_rate, lambda);
        if (skipped < coded) {
            // Overwriting the coded entries lets the sums below serve both outcomes. The cleared
            // block_has_coeff likewise makes the rate below pick skipped_rate.
            for (uint64_t *p : d) {
                p[MD_DIST_CODED]      = p[MD_DIST_SKIPPED];
                p[MD_DIST_SSIM_CODED] = p[MD_DIST_SSIM_SKIPPED];
            }
            clear_coefficients(cand_bf);
        }
    }
    const bool ssim = ctx->ssim_mode > 0;
    uint64_t   rate = cand_bf->fast_luma_rate + cand_bf->fast_chroma_rate +
        (cand_bf->block_has_coeff ? coded_rate : skipped_rate);
    uint64_t dist      = sum(MD_DIST_CODED);
    uint64_t dist_ssim = ssim ? sum(MD_DIST_SSIM_CODED) : 0;
    uint64_t cost      = md_rd_cost(dist, rate, lambda);
    if (cand->skip_mode_allowed) {
        // The flag is cleared first, so a value left from an earlier evaluation cannot survive
        // when skip mode loses this time.
        cand->block_mi.flags &= (uint8_t)~MI_FLAG_SKIP_MODE;
        const uint64_t sm_rate = (uint64_t)r->skip_mode_rate[ctx->skip_mode_ctx][1];
        // Skip mode codes no residual, so it is judged on the skipped distortion, and its flag
        // replaces the complete rate, stored mode rates included. Unlike the residual test above,
        // a tie goes to skip mode.
        const uint64_t sm_cost = md_rd_cost(sum(MD_DIST_SKIPPED), sm_rate, lambda);
        if (sm_cost <= cost) {
            cand->block_mi.flags |= MI_FLAG_SKIP_MODE;
            clear_coefficients(cand_bf);
            rate = sm_rate;
            dist = sum(MD_DIST_SKIPPED);
            if (ssim)
                dist_ssim = sum(MD_DIST_SSIM_SKIPPED);
            cost = sm_cost;
        }
    }
    *cand_bf->full_cost       = cost;
    cand_bf->total_rate       = rate;
    cand_bf->total_distortion = (uint32_t)dist;
    // The SSIM cost prices the choice already made with the regular distortions; it does not
    // influence that choice.
    if (ssim)
        *cand_bf->full_cost_ssim = md_rd_cost(dist_ssim, rate, lambda);
}

extern "C" void md_full_cost_light(ModeDecisionContext *ctx, ModeDecisionCandidateBuffer *cand_bf,
                                   uint64_t distortion, uint32_t lambda, uint64_t luma_rate) {
    // Skip and partition rates are read at context 0, so they add the same amount to every
    // candidate priced with these tables, and only distortion and luma rate separate the
    // candidates.
    const MdRateEstimationContext *r = ctx->rate_tables;
    *cand_bf->full_cost = md_rd_cost(distortion, luma_rate + (uint64_t)r->skip_rate[0][0] + (uint64_t)r->partition_rate[0][0], lambda);
}
