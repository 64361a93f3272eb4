/*
 * Luma transform search of a candidate.
 */
#include "mode_decision/md_tx_search.h"

#include <string.h>

#include "common/av1_tables.h"
#include "common/block_geometry.h"
#include "mode_decision/coeff_rate.h"
#include "mode_decision/mode_rates.h"
#include "mode_decision/full_loop.h"
#include "prediction/inter_prediction.h"
#include "prediction/intra_block.h"
#include "prediction/intra_drivers.h"
#include "common/neighbor_arrays.h"
#include "mode_decision/md_context.h"
#include "mode_decision/md_costs.h"
#include "mode_decision/md_ssim.h"
#include "base/mem_utils.h"
#include "picture/pcs.h"
#include "picture/picture_operators.h"
#include "dsp/residual.h"
#include "picture/sequence_control_set.h"
#include "presets/enc_mode_config.h"
#include "entropy/tile_writer.h"
#include "transform/transforms.h"

namespace {

// Finds the luma transform depth of a candidate and a transform type for each of its transform
// blocks by rate-distortion cost. search_tx_depth goes through the depths and calls search_tx_type
// block by block; depth 0 works in the candidate's own slot, deeper ones in scratch slots whose
// result is copied back if it wins. The current depth, block index and coefficient offset travel
// in ctx->full_cost and must be set before the helpers are called. Deeper depths use their own
// neighbour arrays, seeded from those of depth 0, which are selected again at the end.
constexpr uint8_t kOrderEnd   = 17;
constexpr uint8_t kTxModeSelect = 2; /* the picture's transform mode: sizes chosen per block */
constexpr int     kGroupCount = 6;

/* Groups of the type search, tried in this order; 17 ends a group. */
constexpr uint8_t kTypeOrder[2][kGroupCount][16] = {
    {
        {DCT_DCT, kOrderEnd},
        {V_DCT, H_DCT, kOrderEnd},
        {ADST_ADST, kOrderEnd},
        {ADST_DCT, DCT_ADST, kOrderEnd},
        {FLIPADST_FLIPADST, IDTX, kOrderEnd},
        {FLIPADST_DCT, DCT_FLIPADST, ADST_FLIPADST, FLIPADST_ADST, V_ADST, H_ADST, V_FLIPADST, H_FLIPADST,
         kOrderEnd},
    },
    {
        /* Screen content: the identity transform comes right after DCT_DCT. */
        {DCT_DCT, IDTX, kOrderEnd},
        {V_DCT, H_DCT, kOrderEnd},
        {ADST_ADST, kOrderEnd},
        {ADST_DCT, DCT_ADST, kOrderEnd},
        {FLIPADST_FLIPADST, kOrderEnd},
        {FLIPADST_DCT, DCT_FLIPADST, ADST_FLIPADST, FLIPADST_ADST, V_ADST, H_ADST, V_FLIPADST, H_FLIPADST,
         kOrderEnd},
    }};

/* Quantizer-scaling switch of the sequence for the type search's SATD percentage. */
constexpr int kQpScalingSwitchTxType = 8;

// kind 0 is the dequantized coefficients, 1 the reconstruction and 2 the quantized coefficients.
// DCT_DCT works directly in the slot, so it needs no copy when it wins; the other types have
// pictures of their own, which keeps their results alive until the final choice.
UdPictureBufferDesc *type_picture(ModeDecisionContext *ctx, ModeDecisionCandidateBuffer *slot, TxfmType t,
                                  int kind) {
    if (t == DCT_DCT)
        return kind == 0 ? slot->transform_coeffs : (kind == 1 ? slot->reconstruction : slot->quantized_coeffs);
    return ctx->txt_scratch[t][kind];
}

/* Rate of a type's coefficients by the rate-approximation level. */
uint64_t type_search_rate(const ModeDecisionContext *ctx, uint16_t eob, uint32_t w, uint32_t h, uint64_t exact) {
    // Level 1 takes the exact rate, level 0 an estimate throughout, and other levels estimate only
    // small blocks of coefficients. In a 16x16 block small means an end position below 4: 3 gives
    // (3 + 6) x 1000 = 9000, while 4 at level 0 gives (4 + 30) x 100 = 3400.
    const uint8_t level = ctx->full_cost.rate_approx_level;
    const bool    large = eob >= ((h * w) >> 6);
    if (level == 1)
        return exact;
    if (!large)
        return (uint64_t)(eob + 6) * 1000;
    return level == 0 ? (uint64_t)(eob + 30) * 100 : exact;
}

} // namespace

// Keeps the lowest SATD seen so far in best_satd and rejects a type that lies more than percent
// above it. With a best of 1000 and 10 percent, 1100 is kept and 1101 is pruned. The caller starts
// best_satd at INT32_MAX, so the first type sets the reference.
extern "C" uint8_t tx_type_satd_pruned(int32_t *best_satd, int32_t satd, uint32_t percent) {
    if (satd < *best_satd) {
        *best_satd = satd;
        return 0;
    }
    return *best_satd * (int32_t)percent < (satd - *best_satd) * 100;
}

// True leaves DCT_DCT as the only type to try. This covers transforms with a side above 32 and
// sizes whose type set holds a single type, where there is nothing to choose, besides the cases
// where the settings or the stage turn the search off.
extern "C" uint8_t is_tx_type_search_skipped(const PictureControlSet *pcs, const ModeDecisionContext *ctx,
                                             const ModeDecisionCandidateBuffer *slot, uint32_t depth,
                                             uint8_t inter_like) {
    const BlockGeometry *g = ctx->current_geometry;
    const TxSize         t = (TxSize)g->tx_size[depth];
    return !ctx->full_cost.tx_type_search || (ctx->md_stage == 3 && ctx->md_low_distortion) ||
           full_cost_bypass(ctx, slot) || Tx_Width[t] > 32 || Tx_Height[t] > 32 ||
           ext_tx_set_type_count(t, inter_like, pcs->ppcs->frm_hdr.reduced_tx_set) == 1;
}

// Takes the configured count for inter or intra and for small (a side below 16) or large
// transforms, then subtracts the reduction of depth 1 or 2. The count is signed and 64 bits wide
// so that a reduction larger than the count goes negative and is raised to 1, which keeps the
// DCT_DCT group.
extern "C" uint32_t tx_type_group_count(const ModeDecisionContext *ctx, const ModeDecisionCandidateBuffer *slot,
                                        uint8_t dct_only) {
    if (dct_only)
        return 1;
    const TxTypeSearchControls &c     = ctx->txt_ctrls;
    const uint32_t              d     = ctx->full_cost.tx_depth;
    const BlockGeometry        *g     = ctx->current_geometry;
    const bool                  small = g->tx_width[d] < 16 || g->tx_height[d] < 16;
    const bool                  inter = slot->cand->block_mi.pred_mode >= NEARESTMV;
    int64_t                     n     = inter ? (small ? c.inter_groups_small : c.inter_groups_large)
                                              : (small ? c.intra_groups_small : c.intra_groups_large);
    if (d == 1)
        n -= c.depth1_reduction;
    else if (d == 2)
        n -= c.depth2_reduction;
    return n < 1 ? 1u : (uint32_t)n;
}

// The rate is 0 when the type is not signalled, that is, when the set has one type or code 0.
// Inter rates depend on set, square size and type; intra rates also on the prediction direction,
// for which a filter-intra mode is first mapped to its matching direction.
extern "C" uint64_t md_tx_type_rate(const ModeDecisionContext *ctx, const ModeDecisionCandidateBuffer *slot,
                                    uint8_t inter_like, TxSize tx_size, TxfmType tx_type, uint8_t reduced_set) {
    const int32_t set = ext_tx_set_code(tx_size, inter_like, reduced_set);
    if (ext_tx_set_type_count(tx_size, inter_like, reduced_set) <= 1 || !set)
        return 0;
    const int32_t                 sqr   = Tx_Size_Sqr[tx_size];
    const MdRateEstimationContext *rt   = ctx->rate_tables;
    const BlockModeInfo           &mi   = slot->cand->block_mi;
    if (inter_like)
        return (uint64_t)rt->inter_tx_type_rate[set][sqr][tx_type];
    const uint32_t dir = mi.filter_intra_mode != FILTER_INTRA_MODE_NONE
                             ? Filter_Intra_Mode_To_Intra_Dir[mi.filter_intra_mode]
                             : mi.pred_mode;
    return (uint64_t)rt->intra_tx_type_rate[set][sqr][dir][tx_type];
}

// Moves a winning type other than DCT_DCT from its scratch pictures into the slot. It reads
// coeff_offset, so it has to run before search_tx_type advances that offset.
extern "C" void copy_tx_type_result(ModeDecisionCandidateBuffer *slot, const ModeDecisionContext *ctx,
                                    uint32_t slot_offset, TxfmType tx_type) {
    const BlockGeometry *g   = ctx->current_geometry;
    const TxSize         t   = (TxSize)g->tx_size[ctx->full_cost.tx_depth];
    const uint32_t       tw  = (uint32_t)Tx_Width[t], th = (uint32_t)Tx_Height[t];
    const uint32_t       off = ctx->full_cost.coeff_offset;
    UdPictureBufferDesc *const *s = ctx->txt_scratch[tx_type];
    // Coefficients of a transform block lie packed from coeff_offset on, so one copy takes them
    // all; the reconstruction has a stride and is copied row by row.
    memcpy((int32_t *)slot->transform_coeffs->plane_y + off, (const int32_t *)s[0]->plane_y + off,
           sizeof(int32_t) * tw * th);
    memcpy((int32_t *)slot->quantized_coeffs->plane_y + off, (const int32_t *)s[2]->plane_y + off,
           sizeof(int32_t) * tw * th);
    const uint32_t bytes = ctx->hbd_md ? 2u : 1u;
    for (uint32_t row = 0; row < th; ++row)
        memcpy(slot->reconstruction->plane_y + ((size_t)slot_offset + row * slot->reconstruction->stride_y) * bytes,
               s[1]->plane_y + ((size_t)slot_offset + row * s[1]->stride_y) * bytes, tw * bytes);
}

// Tries the types group by group: transform, SATD check, quantization, distortion, then rate,
// leaving a type as soon as one step rules it out. The winner's rate and distortion are added to
// luma_rate and luma_dist, so the caller must clear them before the first transform block.
extern "C" void search_tx_type(const PictureControlSet *pcs, ModeDecisionContext *ctx,
                               ModeDecisionCandidateBuffer *slot, uint32_t qindex, uint8_t bypass,
                               uint64_t *luma_rate, BlockDistortion *luma_dist) {
    const PictureParentControlSet *ppcs    = pcs->ppcs;
    const FullCostSettings        &s       = ctx->full_cost;
    const TxTypeSearchControls    &c       = ctx->txt_ctrls;
    const BlockGeometry           *g       = ctx->current_geometry;
    ModeDecisionCandidate         *cand    = slot->cand;
    const uint8_t                  hbd     = ctx->hbd_md != 0;
    const uint32_t                 lambda  = ctx->full_lambda[hbd];
    const uint32_t                 depth   = s.tx_depth, index = s.txb_index;
    const uint8_t                  inter   = md_inter_like(cand);
    const uint8_t                  reduced = ppcs->frm_hdr.reduced_tx_set;
    // r is a shift: only th >> r rows are transformed, and the SATD and the SSIM distortion are
    // shifted left by r to make up for the rows left out.
    const uint32_t                 r       = ctx->subres_ctrls.row_step;
    const UdPictureBufferDesc     *input   = md_input_picture(pcs, ctx);
    const LumaTxb                  b       = luma_txb(pcs, ctx, input, inter, depth, index);
    const TxSize                   t       = tx_size_by_row_step(b.tx_size, r);
    const uint32_t                 tw      = (uint32_t)Tx_Width[b.tx_size], th = (uint32_t)Tx_Height[b.tx_size];
    const uint8_t dct_only = is_tx_type_search_skipped(pcs, ctx, slot, depth, inter) || bypass;
    const int16_t seg      = md_segment_qindex_offset(pcs, ctx);

    int32_t shape = ctx->coeff_shape;
    // The N4 shape is also used when an earlier result shows few coefficients: for a 32x32
    // transform fewer than 2 x 2 = 4. With a side below 16 the product is 0, so only a block
    // without coefficients qualifies.
    if ((ctx->md_stage == 3 && ctx->md_low_distortion) ||
        (s.prev_result_n4 && ctx->md_staging_continue && ctx->md_stage == 3 &&
         (slot->luma_nz_count < (th / 16) * (tw / 16) || !slot->block_has_coeff)))
        shape = COEFF_SHAPE_N4;

    uint64_t best_cost = UINT64_MAX, best_dct_cost = UINT64_MAX;
    int32_t  best_satd = INT32_MAX;
    TxfmType best      = DCT_DCT;

    uint32_t percent = dct_only ? 0 : (inter ? c.satd_percent_inter : c.satd_percent_intra);
    if (c.qp_scaling)
        percent = qp_scale_threshold(pcs->scs->qp_threshold_scaling[kQpScalingSwitchTxType],
                                     (uint32_t)pcs->scs->static_config.qp, percent);

    uint16_t skip_ctx = 0, dc_ctx = 0;
    // The contexts depend on the neighbours and not on the type, so one lookup serves all types.
    luma_txb_contexts(pcs, ctx, &b, t, &skip_ctx, &dc_ctx);

    // The two offsets differ: slot_off addresses samples in a picture with a stride, off addresses
    // packed coefficients.
    const uint32_t slot_off = luma_sample_offset(slot->residual, b.x, b.y);
    const uint32_t off      = s.coeff_offset;
    int32_t       *coeff    = (int32_t *)ctx->tx_coeffs->plane_y + off;
    /* Intra blocks below depth 0 need their reconstruction for the next transform block. */
    const uint8_t  pixel_domain = ctx->spatial_sse_allowed || !(inter || depth == 0) ? 1 : 0;

    uint16_t eob[TX_TYPES]           = {0};
    uint64_t rate[TX_TYPES]          = {0};
    uint64_t dist[TX_TYPES][4]       = {{0}};
    uint8_t  level[TX_TYPES]         = {0};
    const uint8_t(*order)[16]        = kTypeOrder[ppcs->sc_class1 ? 1 : 0];
    const uint32_t groups            = tx_type_group_count(ctx, slot, dct_only);
    TxfmType       evaluated[TX_TYPES];
    uint32_t       evaluated_count   = 0;
    bool           done              = false;

    for (uint32_t grp = 0; grp < groups && !done; ++grp) {
        // Reset for each group, so the end-position exit below reacts only to a new best found in
        // the current group.
        uint32_t group_best_eob = 4096;
        for (int i = 0; i < 16 && order[grp][i] != kOrderEnd && !done; ++i) {
            const TxfmType T = (TxfmType)order[grp][i];
            if (dct_only && T != DCT_DCT)
                continue;
            if (T != DCT_DCT) {
                if (!tx_type_in_ext_set(b.tx_size, inter, reduced, T))
                    continue;
                // Drops a type whose signalling cost alone is too high against the full cost of
                // DCT_DCT, in thousandths: a factor of 50 means more than 5 percent. It relies on
                // DCT_DCT being first in both orders, so that its cost is known here.
                if (c.rate_pruning_factor &&
                    ((md_tx_type_rate(ctx, slot, inter, t, T, reduced) * lambda + 256) >> 9) * 1000 >
                        (uint64_t)c.rate_pruning_factor * best_dct_cost)
                    continue;
            }
            ctx->three_quad_energy = 0;
            int32_t *q  = (int32_t *)type_picture(ctx, slot, T, 2)->plane_y + off;
            int32_t *dq = (int32_t *)type_picture(ctx, slot, T, 0)->plane_y + off;
            eob[T]      = 0;
            level[T]    = 0;
            // With bypass nothing is transformed or quantized; the end position and level stay 0.
            if (!bypass) {
                ryx_aom_forward_transform(pcs, ctx, (const int16_t *)slot->residual->plane_y + slot_off,
                                          slot->residual->stride_y, coeff, (uint32_t)Tx_Width[t], t,
                                          &ctx->three_quad_energy, hbd ? 10 : 8, T, COMPONENT_LUMA, shape);
                // Pruning on the transformed values comes before quantization and so spares the
                // quantization, distortion and rate of poor types.
                if (percent &&
                    tx_type_satd_pruned(&best_satd,
                                        (int32_t)((uint32_t)ryx_aom_satd(coeff, (int32_t)((th >> r) * tw)) << r),
                                        percent))
                    continue;
                level[T] = ryx_aom_quantize_inv_quantize(pcs, ctx, coeff, q, dq, qindex, seg, t, &eob[T],
                                                         COMPONENT_LUMA, md_sample_bit_depth(ctx), T, skip_ctx, dc_ctx,
                                                         cand->block_mi.pred_mode, lambda, 0);
            }
            // Without coefficients each type leaves just the prediction, so DCT_DCT alone stands
            // for the empty block.
            if (T != DCT_DCT && eob[T] == 0)
                continue;
            luma_txb_distortion(pcs, ctx, slot, input, &b, T, t, shape, pixel_domain, bypass, eob[T], coeff, dq,
                                type_picture(ctx, slot, T, 1), dist[T]);
            // 128 is the weight of the distortion in the cost. If that part already exceeds the
            // best cost, no rate can make the type win and its rate need not be computed.
            if (dist[T][0] * 128 > best_cost)
                continue;
            // Only types that were fully costed are recorded, since the SSIM ranking reads their
            // distortion, rate and reconstruction.
            evaluated[evaluated_count++] = T;
            rate[T] = type_search_rate(ctx, eob[T], tw, th,
                                       exact_luma_coeff_rate(pcs, ctx, slot, type_picture(ctx, slot, T, 2), off, t, T,
                                                             eob[T], skip_ctx, dc_ctx));
            const uint64_t cost = md_rd_cost(dist[T][0], rate[T], lambda);
            // The strict comparison keeps the earlier type on a tie.
            if (cost < best_cost) {
                best           = T;
                best_cost      = cost;
                group_best_eob = eob[T];
                if (T == DCT_DCT)
                    best_dct_cost = cost;
            }
            // SSIM modes 2 and 3 take no early exit, so the ranking after the loop can choose
            // among all surviving types. For an 8x8 transform and a factor of 1, the cost
            // threshold is 64 x 128 = 8192 plus a small rate term; a factor of 0 turns that test
            // off.
            if (ctx->ssim_mode < 2 && !dct_only) {
                const uint64_t x = c.exit_factor
                                       ? (uint64_t)tw * th * c.exit_factor * 128 + ((lambda + 256ull) >> 9)
                                       : 0;
                if (group_best_eob < c.exit_eob_threshold || best_cost < x)
                    done = true;
            }
        }
    }
    /* SSIM re-ranking: among the types whose cost is within the factor of the
     * best, the lowest SSIM cost wins (ties to the lower cost). */
    uint64_t best_ssim_dist = 0;
    // The allowed excess is 5 or 6 percent by input resolution: a best cost of 100000 admits types
    // up to 105000 at the lower resolutions.
    if ((ctx->ssim_mode == 2 || ctx->ssim_mode == 3) && evaluated_count) {
        const double   f          = pcs->scs->input_resolution < 4 ? 1.05 : 1.06;
        const uint64_t limit      = (uint64_t)((double)best_cost * f);
        uint64_t       best_ssim  = UINT64_MAX, ranked_cost = best_cost;
        for (uint32_t i = 0; i < evaluated_count; ++i) {
            const TxfmType       T    = evaluated[i];
            const uint64_t       cost = md_rd_cost(dist[T][0], rate[T], lambda);
            const UdPictureBufferDesc *rp = type_picture(ctx, slot, T, 1);
            if (cost > limit)
                continue;
            const uint64_t sd = (ryx_ssim_distortion(input->plane_y, b.input_offset, input->stride_y, rp->plane_y,
                                                     luma_sample_offset(rp, b.x, b.y), rp->stride_y, b.crop_w, b.crop_h,
                                                     hbd) *
                                 16)
                                << r;
            const uint64_t ssim_cost = md_rd_cost(sd, rate[T], lambda);
            if (ssim_cost < best_ssim || (ssim_cost == best_ssim && cost < ranked_cost)) {
                best           = T;
                ranked_cost    = cost;
                best_ssim      = ssim_cost;
                best_ssim_dist = sd;
            }
        }
    }

    cand->tx_type[index] = (uint8_t)best;
    *luma_rate += rate[best];
    luma_dist->dist[0] += dist[best][0];
    luma_dist->dist[1] += dist[best][1];
    // Entries 2 and 3 are summed in modes 1 and 3 only. Mode 3 puts the winner's SSIM distortion
    // from the ranking in entry 2; mode 2 ranks by SSIM but leaves both entries as they were.
    if (ctx->ssim_mode == 1) {
        luma_dist->dist[2] += dist[best][2];
        luma_dist->dist[3] += dist[best][3];
    } else if (ctx->ssim_mode == 3) {
        luma_dist->dist[2] += best_ssim_dist;
        luma_dist->dist[3] += dist[best][3];
    }
    // The bit is cleared as well as set, so no state from an earlier search of this transform
    // block survives.
    if (eob[best])
        slot->y_has_coeff |= (uint16_t)(1u << index);
    else
        slot->y_has_coeff &= (uint16_t)~(1u << index);
    slot->cul_level[index] = level[best];
    slot->eob[index]       = eob[best];
    if (best != DCT_DCT)
        copy_tx_type_result(slot, ctx, slot_off, best);
    // Moves to the next transform block's packed coefficients: a 16x16 block advances by 256, or
    // by 128 when r is 1.
    ctx->full_cost.coeff_offset += (th >> r) * tw;
    // Inter chroma takes the type of the first luma transform block, or DCT_DCT when the set of
    // the chroma transform size does not hold that type.
    if (inter && index == 0)
        cand->tx_type_uv = tx_type_in_ext_set((TxSize)g->tx_size_uv[depth], 1, reduced, (TxfmType)cand->tx_type[0])
                               ? cand->tx_type[0]
                               : (uint8_t)DCT_DCT;
}

/* ---- transform-depth search ---- */

namespace {

uint32_t bytes_per_sample(const ModeDecisionContext *ctx) { return ctx->hbd_md ? 2u : 1u; }

/* Rows of a w x h block at sample offset `off` of two pictures of equal stride. */
void copy_block_rows(const uint8_t *src, uint8_t *dst, uint32_t stride, uint32_t off, uint32_t w, uint32_t h,
                     uint32_t bytes) {
    for (uint32_t row = 0; row < h; ++row)
        memcpy(dst + ((size_t)off + (size_t)row * stride) * bytes, src + ((size_t)off + (size_t)row * stride) * bytes,
               (size_t)w * bytes);
}

// Each tile has one reconstruction array per depth, at consecutive indices from depth 0; the
// result is null when the picture has no arrays of this bit depth.
NeighborArray *recon_array(const PictureControlSet *pcs, const ModeDecisionContext *ctx, uint32_t depth) {
    NeighborArray ***const *family = ctx->hbd_md ? pcs->md_recon_na_16bit : pcs->md_recon_na;
    return family[0] ? family[0][ctx->tile_index][MD_NA_RECON_Y + depth] : nullptr;
}

NeighborArray *dc_sign_level_array(const PictureControlSet *pcs, const ModeDecisionContext *ctx) {
    return pcs->md_na[0] ? pcs->md_na[0][ctx->tile_index][MD_NA_LUMA_DC_SIGN_LEVEL_COEFF] : nullptr;
}

/* Transform-size rate of a depth, when the picture selects transform sizes per block. */
uint64_t depth_tx_size_rate(const PictureControlSet *pcs, ModeDecisionContext *ctx, ModeDecisionCandidateBuffer *slot,
                            uint8_t has_coeff) {
    // The size costs bits only when the picture chooses it per block; otherwise every depth
    // compares without it.
    if (pcs->md_signals.tx_mode != kTxModeSelect)
        return 0;
    return tx_size_rate(slot, ctx, pcs, ctx->full_cost.tx_depth, has_coeff);
}

/* Edge samples of a transform block from a reconstruction array: element 0 the corner. */
template <class T> struct TxEdges {
    // Room for the corner and twice a side of 64, the largest transform. The zero fill means an
    // edge that is not copied reads as 0.
    T above[1 + 2 * 64] = {}, left[1 + 2 * 64] = {};
};

template <class T>
void edges_from_array(TxEdges<T> &e, const NeighborArray *na, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                      uint32_t n_above, uint32_t n_left) {
    const T *top = (const T *)na->top_array, *left = (const T *)na->left_array;
    // At picture row 0 there is nothing above and at column 0 nothing to the left. The corner
    // needs both; its array is indexed along the diagonal, so with max_pic_h 1080, x 64 and y 32
    // it is read at 1112.
    if (y)
        memcpy(e.above + 1, top + x, sizeof(T) * w * n_above);
    if (x)
        memcpy(e.left + 1, left + y, sizeof(T) * h * n_left);
    if (x && y)
        e.above[0] = e.left[0] = ((const T *)na->top_left_array)[na->max_pic_h + x - y];
}

} // namespace

// Depth must be at least 1, as the scratch slot is depth - 1. Inter prediction and residual are
// the same at each depth and are copied; intra stops early because each transform block is
// predicted anew from its reconstructed neighbours.
extern "C" void prepare_depth_buffer(ModeDecisionCandidateBuffer *slot, ModeDecisionContext *ctx, uint32_t depth,
                                     uint8_t inter_like) {
    ModeDecisionCandidateBuffer *w = ctx->scratch_slots[depth - 1];
    *w->cand                       = *slot->cand;
    w->block_has_coeff             = slot->block_has_coeff;
    if (!inter_like)
        return;
    const BlockGeometry *g   = ctx->current_geometry;
    // The copies assume that the slot pictures have the superblock size as stride and hold the
    // block at its place in the superblock. The residual is 16 bits wide at either bit depth,
    // hence the fixed 2.
    const uint32_t       off = (uint32_t)g->origin_y * ctx->sb_size + g->origin_x;
    copy_block_rows(slot->prediction->plane_y, w->prediction->plane_y, ctx->sb_size, off, g->width, g->height,
                    bytes_per_sample(ctx));
    copy_block_rows(slot->residual->plane_y, w->residual->plane_y, ctx->sb_size, off, g->width, g->height, 2);
}

// Makes a deeper depth's result the candidate's own, overwriting what depth 0 left in the slot.
extern "C" void adopt_depth_buffer(ModeDecisionCandidateBuffer *slot, ModeDecisionContext *ctx, uint32_t depth) {
    const ModeDecisionCandidateBuffer *w = ctx->scratch_slots[depth - 1];
    const BlockGeometry               *g = ctx->current_geometry;
    *slot->cand                          = *w->cand;
    memcpy(slot->eob, w->eob, sizeof(uint16_t) * MAX_TX_BLOCKS_LUMA);
    memcpy(slot->cul_level, w->cul_level, MAX_TX_BLOCKS_LUMA);
    slot->y_has_coeff  = w->y_has_coeff;
    const uint32_t off = (uint32_t)g->origin_y * ctx->sb_size + g->origin_x;
    copy_block_rows(w->prediction->plane_y, slot->prediction->plane_y, ctx->sb_size, off, g->width, g->height,
                    bytes_per_sample(ctx));
    // Coefficients are packed from the start of the buffer, because search_tx_depth sets
    // coeff_offset back to 0 for each depth.
    const size_t n = sizeof(int32_t) * g->width * g->height;
    memcpy(slot->transform_coeffs->plane_y, w->transform_coeffs->plane_y, n);
    memcpy(slot->quantized_coeffs->plane_y, w->quantized_coeffs->plane_y, n);
}

// Points the intra edge reads and the coefficient contexts at the arrays of the current tx_depth,
// so that must be set first. Depth 0 uses the picture's level array; deeper depths use the private
// copy if there is one.
extern "C" void select_depth_neighbor_arrays(const PictureControlSet *pcs, ModeDecisionContext *ctx,
                                             uint8_t inter_like) {
    const uint32_t d = ctx->full_cost.tx_depth;
    if (!inter_like) {
        NeighborArray *na = recon_array(pcs, ctx, d);
        if (ctx->hbd_md)
            ctx->neighbors.recon_16bit[0] = na;
        else
            ctx->neighbors.recon[0] = na;
    }
    ctx->full_cost.luma_ctx_na = d == 0 || !ctx->txs_luma_ctx_na ? dc_sign_level_array(pcs, ctx) : ctx->txs_luma_ctx_na;
}

// Refreshes a deeper depth's arrays from the depth-0 ones, since the search of a depth overwrites
// them as its transform blocks are finished. The context copy is shared by the deeper depths, so
// it has to be seeded again before each one.
extern "C" void seed_depth_neighbor_arrays(const PictureControlSet *pcs, ModeDecisionContext *ctx,
                                           uint8_t inter_like, uint32_t depth) {
    const BlockGeometry *g = ctx->current_geometry;
    const uint32_t       x = ctx->blk_origin_x, y = ctx->blk_origin_y;
    if (!inter_like) {
        const NeighborArray *src = recon_array(pcs, ctx, 0);
        NeighborArray       *dst = recon_array(pcs, ctx, depth);
        if (src && dst) {
            // Below-left samples past the superblock are never available, and
            // that part of the column belongs to the superblock row another
            // thread may be coding: the copy stops at the superblock's bottom.
            const uint32_t sb_end = ctx->sb_origin_y + ctx->sb_size;
            const uint32_t bottom = pcs->ppcs->aligned_height < sb_end ? pcs->ppcs->aligned_height : sb_end;
            const uint32_t below  = bottom > y ? bottom - y : 0;
            // In a 64-high superblock at row 0, a 32-high block at row 32 has 64 - 32 = 32 rows
            // left, so 32 rows are copied instead of 64.
            const uint32_t rows   = 2u * g->height < below ? 2u * g->height : below;
            neighbor_array_copy(src, dst, x, y, g->width, g->height, NEIGHBOR_ARRAY_TOP_LEFT_MASK);
            // Twice the width, so that directional modes find their above-right samples.
            neighbor_array_copy(src, dst, x, y, 2u * g->width, g->height, NEIGHBOR_ARRAY_TOP_MASK);
            neighbor_array_copy(src, dst, x, y, g->width, rows, NEIGHBOR_ARRAY_LEFT_MASK);
        }
    }
    const NeighborArray *level = dc_sign_level_array(pcs, ctx);
    if (level && ctx->txs_luma_ctx_na)
        neighbor_array_copy(level, ctx->txs_luma_ctx_na, x, y, g->width, g->height,
                            NEIGHBOR_ARRAY_TOP_MASK | NEIGHBOR_ARRAY_LEFT_MASK);
}

// Publishes a finished transform block to the arrays of its depth: the reconstruction feeds the
// next intra prediction, the level the coefficient contexts of the next block. It must run before
// the next transform block starts.
extern "C" void update_depth_neighbor_arrays(const PictureControlSet *pcs, ModeDecisionContext *ctx,
                                             const ModeDecisionCandidateBuffer *slot, uint8_t inter_like) {
    const BlockGeometry *g  = ctx->current_geometry;
    const uint32_t       d  = ctx->full_cost.tx_depth, i = ctx->full_cost.txb_index;
    // Transform block positions differ between inter and intra and are relative to the superblock;
    // px and py are the same point in the picture.
    const uint32_t       tx = g->tx_origin_x[inter_like ? 1 : 0][d][i], ty = g->tx_origin_y[inter_like ? 1 : 0][d][i];
    const uint32_t       tw = g->tx_width[d], th = g->tx_height[d];
    const uint32_t       px = ctx->sb_origin_x + tx, py = ctx->sb_origin_y + ty;
    if (!inter_like) {
        NeighborArray *na = recon_array(pcs, ctx, d);
        if (na) {
            const UdPictureBufferDesc *r = slot->reconstruction;
            if (ctx->hbd_md)
                neighbor_array_write_samples16(na, (const uint16_t *)r->plane_y, r->stride_y, tx, ty, px, py, tw, th,
                                               NEIGHBOR_ARRAY_FULL_MASK);
            else
                neighbor_array_write_samples8(na, r->plane_y, r->stride_y, tx, ty, px, py, tw, th,
                                              NEIGHBOR_ARRAY_FULL_MASK);
        }
    }
    if (ctx->txs_luma_ctx_na)
        neighbor_array_write_value(ctx->txs_luma_ctx_na, &slot->cul_level[i], px, py, tw, th,
                                   NEIGHBOR_ARRAY_TOP_MASK | NEIGHBOR_ARRAY_LEFT_MASK);
}

// Predicts one transform block from the reconstruction array chosen by
// select_depth_neighbor_arrays, so the earlier blocks of this depth must already have been written
// there.
extern "C" void predict_intra_tx_block(ModeDecisionContext *ctx, const PictureControlSet *pcs,
                                       ModeDecisionCandidateBuffer *slot) {
    const BlockGeometry         *g    = ctx->current_geometry;
    const ModeDecisionCandidate *cand = slot->cand;
    const uint32_t               d = ctx->full_cost.tx_depth, i = ctx->full_cost.txb_index;
    const uint32_t               tx = g->tx_origin_x[0][d][i], ty = g->tx_origin_y[0][d][i];
    const TxSize                 t  = (TxSize)g->tx_size[d];
    const uint32_t               tw = g->tx_width[d], th = g->tx_height[d];
    const uint32_t               x = ctx->blk_origin_x + (tx - g->origin_x), y = ctx->blk_origin_y + (ty - g->origin_y);
    const int32_t                mode  = (int32_t)cand->block_mi.pred_mode;
    const int32_t                delta = cand->block_mi.angle_delta[0];
    // With an angle delta both edges are taken at twice the side, whatever the mode's own
    // multipliers say.
    uint32_t n_above = delta ? 2 : intra_mode_neighbour_multipliers[mode][0];
    uint32_t n_left  = delta ? 2 : intra_mode_neighbour_multipliers[mode][1];
    // Below-left samples past the superblock are not available: at row 48 of a 64-high superblock
    // a 16-high block would reach 48 + 32 = 80, so only one length is read.
    if (n_left == 2 && (y % ctx->sb_size) + 2 * th > ctx->sb_size)
        n_left = 1;
    const int32_t         palette = cand->palette_pred && cand->palette_size[0];
    const SequenceHeader *seq     = &pcs->scs->seq_header;
    // Offsets inside the block count units of 4 samples: 16 samples to the right is 4.
    const int32_t         col_off = (int32_t)(tx - g->origin_x) / 4, row_off = (int32_t)(ty - g->origin_y) / 4;
    if (ctx->hbd_md) {
        TxEdges<uint16_t> e;
        edges_from_array(e, ctx->neighbors.recon_16bit[0], x, y, tw, th, n_above, n_left);
        ryx_aom_intra_prediction_hbd(10, 0, g, ctx->current_block->mbd, g->width, g->height, t, (PredictionMode)mode,
                                     delta, palette, cand->palette_pred, cand->block_mi.filter_intra_mode, e.above,
                                     e.left, slot->prediction, col_off, row_off, 0, (BlockSize)g->block_size, x, y,
                                     ctx->blk_origin_x, ctx->blk_origin_y, tx, ty, seq);
    } else {
        TxEdges<uint8_t> e;
        edges_from_array(e, ctx->neighbors.recon[0], x, y, tw, th, n_above, n_left);
        ryx_aom_intra_prediction_lbd(0, g, ctx->current_block->mbd, g->width, g->height, t, (PredictionMode)mode, delta,
                                     palette, cand->palette_pred, cand->block_mi.filter_intra_mode, e.above, e.left,
                                     slot->prediction, col_off, row_off, 0, (BlockSize)g->block_size, x, y,
                                     ctx->blk_origin_x, ctx->blk_origin_y, tx, ty, seq);
    }
}

// Costs each depth from first to last and keeps the cheapest; luma_rate and luma_dist receive the
// winner's values. The transform-size rate takes part in the comparison but is not included in
// luma_rate.
extern "C" void search_tx_depth(ModeDecisionCandidateBuffer *slot, ModeDecisionContext *ctx,
                                const PictureControlSet *pcs, uint8_t first, uint8_t last, uint32_t qindex,
                                uint64_t *luma_rate, BlockDistortion *luma_dist) {
    const BlockGeometry       *g      = ctx->current_geometry;
    const uint32_t             lambda = ctx->full_lambda[ctx->hbd_md ? 1 : 0];
    const uint8_t              inter  = md_inter_like(slot->cand);
    const UdPictureBufferDesc *input  = md_input_picture(pcs, ctx);
    const uint32_t             exit_x = ctx->txs_ctrls.depth_exit_percent;
    const uint8_t              bypass = full_cost_bypass(ctx, slot);
    uint64_t                   best_cost  = UINT64_MAX;
    uint32_t                   best_depth = 0, best_count = UINT32_MAX;
    for (uint32_t d = first; d <= last; ++d) {
        // Skips deeper depths when the best one so far has too few coefficients. The count starts
        // at its maximum, so the first depth is tried.
        if (best_count < ctx->txs_ctrls.min_coeff_count)
            continue;
        ctx->full_cost.tx_depth = (uint8_t)d;
        if (d > 0) {
            prepare_depth_buffer(slot, ctx, d, inter);
            seed_depth_neighbor_arrays(pcs, ctx, inter, d);
        }
        ModeDecisionCandidateBuffer *w = d ? ctx->scratch_slots[d - 1] : slot;
        // Set after prepare_depth_buffer, which overwrites the scratch candidate with the slot's.
        w->cand->block_mi.tx_depth     = (uint8_t)d;
        if (ctx->update_txb_ctx || !inter)
            select_depth_neighbor_arrays(pcs, ctx, inter);
        ctx->full_cost.coeff_offset = 0;
        w->y_has_coeff              = 0;
        uint64_t        rate        = 0;
        BlockDistortion dist        = {{0, 0, 0, 0}};
        uint8_t         has_coeff   = 0;
        const uint32_t  count       = g->tx_count[d];
        for (uint32_t i = 0; i < count; ++i) {
            ctx->full_cost.txb_index = (uint8_t)i;
            if (!inter) {
                if (d > 0)
                    predict_intra_tx_block(ctx, pcs, w);
                // The intra residual can be formed only now, after this block's prediction; an
                // inter residual is already in the slot.
                const LumaTxb b = luma_txb(pcs, ctx, input, 0, d, i);
                luma_txb_residual(ctx, w, input, &b);
            }
            search_tx_type(pcs, ctx, w, qindex, bypass, &rate, &dist);
            if (d > 0)
                update_depth_neighbor_arrays(pcs, ctx, w, inter);
            if (w->eob[i])
                has_coeff = 1;
            // Cost only grows with further blocks, so a partial cost above the best ends the
            // depth; it then loses the comparison below.
            if (best_cost < md_rd_cost(dist.dist[0], rate, lambda))
                break;
            /* The projected exit needs a depth costed before this one. */
            if (exit_x && d > 0 && best_cost != UINT64_MAX) {
                const uint64_t tb = depth_tx_size_rate(pcs, ctx, w, has_coeff);
                const unsigned __int128 lhs = (unsigned __int128)md_rd_cost(dist.dist[0], tb + rate, lambda) * 100;
                // Compares with the best depth's cost for the same share of blocks: with 4 blocks,
                // a best of 8000 and 120 percent, the depth is dropped after the first block if it
                // costs more than 2400. 128 bits keep the products from overflowing.
                const unsigned __int128 rhs = (unsigned __int128)exit_x * ((unsigned __int128)(i + 1) * best_cost / count);
                if (lhs > rhs) {
                    // The maximum values make sure that the abandoned depth, whose sums cover only
                    // some blocks, cannot win below.
                    rate = dist.dist[0] = MD_MAX_COST;
                    break;
                }
            }
        }
        if (last == 0) {
            *luma_rate = rate;
            *luma_dist = dist;
            break;
        }
        const uint64_t cost = md_rd_cost(dist.dist[0], depth_tx_size_rate(pcs, ctx, w, has_coeff) + rate, lambda);
        // On a tie the shallower depth stays, as it was costed first.
        if (cost < best_cost) {
            best_cost  = cost;
            best_depth = d;
            *luma_rate = rate;
            *luma_dist = dist;
            best_count = 0;
            for (uint32_t i = 0; i < count; ++i) best_count += w->eob[i];
        }
    }
    // Depth 0 was searched in the slot itself, so only a deeper winner has to be copied.
    if (best_depth != 0)
        adopt_depth_buffer(slot, ctx, best_depth);
    // Every later prediction (the next candidates, the block's chroma, the next
    // blocks) and the block's own reconstruction write read the depth-0 arrays:
    // leave none of a deeper depth selected.
    if (last > 0 && (ctx->update_txb_ctx || !inter)) {
        // tx_depth goes back to 0 first, because the selection reads it.
        ctx->full_cost.tx_depth = 0;
        select_depth_neighbor_arrays(pcs, ctx, inter);
    }
}
