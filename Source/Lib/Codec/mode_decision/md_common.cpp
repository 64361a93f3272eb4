/*
 * Shared steps of the mode decision's full-cost stage: the geometry, residual, contexts, rate and
 * distortion of one luma transform block, plus the lambdas of each block. luma_txb works out where
 * a transform block lies and how much of it is inside the picture, and the residual, context and
 * distortion helpers take that record. The row step in the context's subsampling controls shortens
 * the block in several of them, so it must not change between these calls for one block. The
 * lambda functions scale the base lambdas by the geometric mean of per-unit factors and leave the
 * result in the context.
 */
#include "mode_decision/md_common.h"
#include "picture/encode_context.h"

#include <math.h>

#include "common/av1_tables.h"
#include "common/block_geometry.h"
#include "common/neighbor_arrays.h"
#include "dsp/residual.h"
#include "dsp/sad.h"
#include "entropy/tile_writer.h"
#include "mode_decision/coeff_rate.h"
#include "mode_decision/full_loop.h"
#include "mode_decision/md_context.h"
#include "mode_decision/md_ssim.h"
#include "picture/pcs.h"
#include "picture/picture_operators.h"
#include "picture/sequence_control_set.h"

// Row step 1 keeps every second row and step 2 every fourth, so the height shrinks by the same
// ratio while the width stays. Sizes without an entry come back unchanged: TX_8X8 becomes TX_8X4
// at step 1 but stays TX_8X8 at step 2.
extern "C" TxSize tx_size_by_row_step(TxSize tx_size, uint32_t row_step) {
    if (row_step == 1) {
        switch (tx_size) {
        case TX_8X8: return TX_8X4;
        case TX_16X16: return TX_16X8;
        case TX_32X32: return TX_32X16;
        case TX_64X64: return TX_64X32;
        default: return tx_size;
        }
    }
    if (row_step == 2) {
        switch (tx_size) {
        case TX_16X16: return TX_16X4;
        case TX_32X32: return TX_32X8;
        case TX_64X64: return TX_64X16;
        default: return tx_size;
        }
    }
    return tx_size;
}

// Holds only at stage 3 with staging still running and no coefficients on the block. The
// distortion limit grows with area and qindex: a 16x16 block at qindex 100 gives 25600, so with a
// factor of 4 the fast luma distortion must be below 6400. A zero factor turns the test off.
extern "C" uint8_t full_cost_bypass(const ModeDecisionContext *ctx, const ModeDecisionCandidateBuffer *slot) {
    const FullCostSettings &s = ctx->full_cost;
    const BlockGeometry    *g = ctx->current_geometry;
    return s.bypass_factor && ctx->md_stage == 3 && ctx->md_staging_continue && !slot->block_has_coeff &&
           s.bypass_factor * slot->fast_luma_distortion < (uint32_t)g->width * g->height * ctx->qindex;
}

// Compares the prediction error of the even rows with that of the odd rows. When the two are
// close, one set of rows can stand for both and the decision becomes 1, otherwise 0. The size is
// fixed at 64x64, so the caller must pass the offsets of such a block.
extern "C" void decide_residual_subsampling(ModeDecisionContext *ctx, const ModeDecisionCandidateBuffer *slot,
                                            const UdPictureBufferDesc *input, uint32_t input_offset,
                                            uint32_t block_offset) {
    const UdPictureBufferDesc *pred = slot->prediction;
    uint32_t                   sad[2];
    for (uint32_t odd = 0; odd < 2; ++odd) {
        // Doubling both strides from row 0 or row 1 makes 32 rows span the whole 64-row block. The
        // offsets count samples, so the 16-bit path casts the plane before adding them.
        const uint32_t in_off = input_offset + odd * input->stride_y, pr_off = block_offset + odd * pred->stride_y;
        if (ctx->hbd_md)
            sad[odd] = sad_16b_kernel((const uint16_t *)input->plane_y + in_off, 2u * input->stride_y,
                                      (const uint16_t *)pred->plane_y + pr_off, 2u * pred->stride_y, 32, 64);
        else
            sad[odd] = ryx_nxm_sad_kernel(input->plane_y + in_off, 2u * input->stride_y, pred->plane_y + pr_off,
                                          2u * pred->stride_y, 32, 64);
        // The odd sum is the divisor below, so a perfect prediction must not leave it at zero.
        if (sad[odd] < 1)
            sad[odd] = 1;
    }
    // Deviation in percent of the odd sum, sign dropped: sums of 1100 and 1000 give 10, which
    // passes a threshold of 10 or more. Even 10-bit sums times 100 fit in 32 bits at this block
    // size.
    int32_t deviation = ((int32_t)sad[0] - (int32_t)sad[1]) * 100 / (int32_t)sad[1];
    deviation         = deviation < 0 ? -deviation : deviation;
    ctx->subres_ctrls.decision = deviation <= (int32_t)ctx->subres_ctrls.threshold ? 1 : 0;
}

extern "C" void decide_residual_subsampling_when_due(const PictureControlSet *pcs, ModeDecisionContext *ctx,
                                                     const ModeDecisionCandidateBuffer *slot,
                                                     const UdPictureBufferDesc *input, uint32_t input_offset,
                                                     uint32_t block_offset) {
    const BlockGeometry         *g   = ctx->current_geometry;
    ResidualSubsamplingControls &sub = ctx->subres_ctrls;
    // A decision of -1 means still open. Once it is 0 or 1 this returns early, so the first 64x64
    // candidate to reach stage 3 in pass 0 settles it for those that follow, until the field is
    // set back to -1.
    if (!sub.threshold || ctx->pd_pass != 0 || ctx->md_stage != 3 || sub.decision != -1 || g->width != 64 ||
        g->height != 64)
        return;
    decide_residual_subsampling(ctx, slot, input, input_offset, block_offset);
    // The event is counted only when a level step is set as well, since a positive decision alone
    // does not count.
    if (sub.decision == 1 && sub.level_step)
        count_md_event(pcs, &ModeDecisionCounts::subsampled_superblocks);
}

// Level 1 returns the exact rate. Other levels replace it with an estimate from eob when the block
// is sparse, and level 0 does so for dense blocks too. For 32x32 the limit is 16: eob 5 gives
// 11000, while eob 20 gives 14000 at level 0 and the exact rate at higher levels.
extern "C" uint64_t luma_txb_rate(const ModeDecisionContext *ctx, uint16_t eob, uint32_t width, uint32_t height,
                                  uint64_t exact_rate) {
    const uint8_t level = ctx->full_cost.rate_approx_level;
    if (level == 1)
        return exact_rate;
    // The integer division makes the limit 0 for areas under 64 samples, so a 4x4 or 4x8 block
    // never takes this branch.
    if (eob < (height * width) / 64)
        return (uint64_t)(eob + 6) * 1000;
    return level == 0 ? (uint64_t)(eob + 15) * 400 : exact_rate;
}

// The picture must match the sample size the rest of mode decision works with, because callers
// read its planes as 16-bit whenever hbd_md is set.
extern "C" const UdPictureBufferDesc *md_input_picture(const PictureControlSet *pcs, const ModeDecisionContext *ctx) {
    return ctx->hbd_md ? pcs->input_frame16bit : pcs->ppcs->enhanced_picture;
}

// The origins in the geometry tables are relative to the superblock, so its origin is added for
// picture positions, while b.x and b.y stay relative for the block buffers. Inter-like blocks use
// their own table, as their transform partitioning can differ at the same depth.
extern "C" LumaTxb luma_txb(const PictureControlSet *pcs, const ModeDecisionContext *ctx,
                            const UdPictureBufferDesc *input, uint8_t inter_like, uint32_t depth, uint32_t index) {
    const BlockGeometry *g = ctx->current_geometry;
    LumaTxb              b;
    b.tx_size          = (TxSize)g->tx_size[depth];
    b.x                = g->tx_origin_x[inter_like ? 1 : 0][depth][index];
    b.y                = g->tx_origin_y[inter_like ? 1 : 0][depth][index];
    b.input_offset     = (input->origin_y + ctx->sb_origin_y + b.y) * input->stride_y + input->origin_x +
                     ctx->sb_origin_x + b.x;
    // Room left up to the aligned picture edge, signed because a block may start beyond it. With
    // an aligned width of 200, a 64-wide transform at x 192 has a crop width of 8; one starting at
    // 256 would go negative and is clamped to 0.
    const int32_t room_w = (int32_t)pcs->ppcs->aligned_width - (int32_t)(ctx->sb_origin_x + b.x);
    const int32_t room_h = (int32_t)pcs->ppcs->aligned_height - (int32_t)(ctx->sb_origin_y + b.y);
    b.crop_w             = (uint32_t)ryx_clamp(room_w, 0, Tx_Width[b.tx_size]);
    b.crop_h             = (uint32_t)ryx_clamp(room_h, 0, Tx_Height[b.tx_size] >> ctx->subres_ctrls.row_step);
    return b;
}

// Input and prediction step over rows by the shifted stride, but the residual keeps its own
// stride. The kept rows therefore end up adjacent, in the layout a transform of the reduced height
// expects.
extern "C" void luma_txb_residual(const ModeDecisionContext *ctx, ModeDecisionCandidateBuffer *slot,
                                  const UdPictureBufferDesc *input, const LumaTxb *b) {
    const uint32_t r = ctx->subres_ctrls.row_step;
    md_residual(ctx->hbd_md != 0, input->plane_y, b->input_offset, (uint32_t)input->stride_y << r,
                slot->prediction->plane_y, luma_sample_offset(slot->prediction, b->x, b->y),
                (uint32_t)slot->prediction->stride_y << r, (int16_t *)slot->residual->plane_y,
                luma_sample_offset(slot->residual, b->x, b->y), slot->residual->stride_y,
                (uint32_t)Tx_Width[b->tx_size], (uint32_t)Tx_Height[b->tx_size] >> r);
}

extern "C" void luma_txb_contexts(const PictureControlSet *pcs, const ModeDecisionContext *ctx, const LumaTxb *b,
                                  TxSize tx_size, uint16_t *txb_skip_ctx, uint16_t *dc_sign_ctx) {
    *txb_skip_ctx = *dc_sign_ctx = 0;
    // With context updates off, both contexts stay zero and the neighbours are not read.
    if (!ctx->update_txb_ctx)
        return;
    // An array set in the full-cost settings takes precedence over the context's regular neighbour
    // array.
    const NeighborArray *na = ctx->full_cost.luma_ctx_na ? ctx->full_cost.luma_ctx_na : ctx->neighbors.luma_coeff_ctx;
    int16_t              skip = 0, dc = 0;
    ryx_aom_get_txb_context(pcs, 0, na, ctx->sb_origin_x + b->x, ctx->sb_origin_y + b->y,
                            (BlockSize)ctx->current_geometry->block_size, tx_size, &skip, &dc);
    *txb_skip_ctx = (uint16_t)skip;
    *dc_sign_ctx  = (uint16_t)dc;
}

// Fills dist with the error after coding in 0 and the error of the bare prediction in 1, both at
// 16 times the squared sample error, and the matching SSIM figures in 2 and 3. Entries 2 and 3
// stay zero outside the pixel domain. In the pixel domain, recon is written as well.
extern "C" void luma_txb_distortion(const PictureControlSet *pcs, const ModeDecisionContext *ctx,
                                    const ModeDecisionCandidateBuffer *slot, const UdPictureBufferDesc *input,
                                    const LumaTxb *b, TxfmType tx_type, TxSize mapped, int32_t shape,
                                    uint8_t pixel_domain, uint8_t skipped, uint16_t eob, const int32_t *coeff,
                                    const int32_t *dqcoeff, UdPictureBufferDesc *recon, uint64_t dist[4]) {
    const uint8_t              hbd  = ctx->hbd_md != 0;
    const uint32_t             r    = ctx->subres_ctrls.row_step;
    const uint32_t             tw   = (uint32_t)Tx_Width[b->tx_size], th = (uint32_t)Tx_Height[b->tx_size];
    const UdPictureBufferDesc *pred = slot->prediction;
    const uint32_t             pred_off = luma_sample_offset(pred, b->x, b->y);
    dist[0] = dist[1] = dist[2] = dist[3] = 0;
    if (!pixel_domain && !skipped) {
        // AV1 keeps at most 32 coefficients per side of a 64-point transform, so coefficient rows
        // are packed at no more than 32.
        const uint32_t stride = tw < 32 ? tw : 32;
        const uint32_t rows   = (th >> r) < 32 ? (th >> r) : 32;
        // A reduced shape shifts the side down, with a width floor of 4: 16 columns at shape 3
        // would be 2 and become 4.
        const uint32_t w      = shape == COEFF_SHAPE_ALL ? stride : ((tw >> shape) > 4 ? tw >> shape : 4);
        const uint32_t h      = shape == COEFF_SHAPE_ALL ? rows : (th >> r) >> shape;
        uint64_t       pair[2];
        ryx_aom_full_distortion_pair(coeff, dqcoeff, stride, w, h, pair, eob);
        const uint32_t samples = (uint32_t)(Tx_Width[mapped] * Tx_Height[mapped]);
        // AV1 coefficients of up to 256 samples carry an 8x gain, hence 64x in energy, and each
        // larger class halves the gain. The shift brings all of them to the 16x scale: 16x16 goes
        // right by 2, 32x32 is unchanged and 64x64 goes left by 2.
        const int32_t  k       = samples <= 256 ? 0 : (samples <= 1024 ? 1 : 2);
        const int32_t  shift   = 2 - 2 * k;
        for (int i = 0; i < 2; ++i) {
            // The extra energy goes into both figures, so it raises the distortion without
            // favouring coding over skipping.
            const uint64_t v = pair[i] + ctx->three_quad_energy;
            dist[i]          = shift >= 0 ? v >> shift : v << -shift;
        }
    } else if (!pixel_domain) {
        /* Nothing was transformed: the transform buffer holds another block's
         * coefficients, so the distortion is the prediction error. */
        dist[0] = dist[1] = md_spatial_distortion(hbd, input->plane_y, b->input_offset, input->stride_y,
                                                  pred->plane_y, pred_off, pred->stride_y, b->crop_w, b->crop_h) *
                            16;
    } else {
        const uint32_t recon_off = luma_sample_offset(recon, b->x, b->y);
        // Without coefficients the reconstruction equals the prediction. It still has to be
        // copied, because recon is measured below and would otherwise hold old samples.
        if (eob)
            ryx_aom_inv_transform_recon(pcs, ctx, pred->plane_y, pred_off, pred->stride_y, recon->plane_y, recon_off,
                                        recon->stride_y, dqcoeff, 0, hbd, b->tx_size, tx_type, COMPONENT_LUMA, eob);
        else
            ryx_aom_picture_copy_region(pred, pred_off, 0, recon, recon_off, 0, tw, th, 0, 0,
                                        PICTURE_BUFFER_DESC_Y_FLAG, hbd);
        if (ctx->ssim_mode == 1 || ctx->ssim_mode == 3) {
            dist[3] = ryx_ssim_distortion(input->plane_y, b->input_offset, input->stride_y, pred->plane_y, pred_off,
                                          pred->stride_y, b->crop_w, b->crop_h, hbd) *
                      16;
            dist[2] = ryx_ssim_distortion(input->plane_y, b->input_offset, input->stride_y, recon->plane_y,
                                          recon_off, recon->stride_y, b->crop_w, b->crop_h, hbd) *
                      16;
        }
        dist[1] = md_spatial_distortion(hbd, input->plane_y, b->input_offset, input->stride_y, pred->plane_y,
                                        pred_off, pred->stride_y, b->crop_w, b->crop_h) *
                  16;
        dist[0] = md_spatial_distortion(hbd, input->plane_y, b->input_offset, input->stride_y, recon->plane_y,
                                        recon_off, recon->stride_y, b->crop_w, b->crop_h) *
                  16;
    }
    // The figures cover at most one in 2^r of the transform's rows, so they are scaled up to
    // compare with blocks measured in full. Step 1 doubles them.
    for (int i = 0; i < 4; ++i) dist[i] <<= r;
}

// The estimator gets no contexts as arguments, so they are stored in the mode decision context
// first. The chroma eobs and sizes passed along are fillers, as only the luma component is
// requested.
extern "C" uint64_t exact_luma_coeff_rate(const PictureControlSet *pcs, ModeDecisionContext *ctx,
                                          ModeDecisionCandidateBuffer *slot, const UdPictureBufferDesc *coeffs,
                                          uint32_t coeff_offset, TxSize tx_size, TxfmType tx_type, uint16_t eob,
                                          uint16_t txb_skip_ctx, uint16_t dc_sign_ctx) {
    uint64_t y_rate = 0, cb_rate = 0, cr_rate = 0;
    ctx->luma_txb_skip_ctx = txb_skip_ctx;
    ctx->luma_dc_sign_ctx  = dc_sign_ctx;
    ryx_av1_txb_estimate_coeff_bits(ctx, 0, nullptr, const_cast<PictureControlSet *>(pcs), slot, coeff_offset, 0,
                                    coeffs, eob, 0, 0, &y_rate, &cb_rate, &cr_rate, tx_size, TX_4X4, tx_type, DCT_DCT,
                                    COEFF_RATE_LUMA);
    return y_rate;
}

/* ---- per-block lambdas ---- */

namespace {

// Largest signed 32-bit value, given to all four lambdas when no factor covers the block.
constexpr uint32_t kLambdaOutside = 2147483647u;

// AV1 expresses the superres ratio as a denominator over 8, so 8 means no scaling. A missing or
// zero value falls back to it, which makes the callers' d / 8 conversions neutral.
uint32_t superres_denominator(const PictureControlSet *pcs) {
    const uint32_t d = pcs->ppcs->av1_cm ? pcs->ppcs->av1_cm->superres_scale_denominator : 8;
    return d ? d : 8;
}

/* The four block lambdas from starting values scaled by g. */
void scale_lambdas(ModeDecisionContext *ctx, const uint32_t fast[2], const uint32_t full[2], double g) {
    uint32_t f[2] = {fast[0], fast[1]}, l[2] = {full[0], full[1]};
    // The pointer itself tells base values from block lambdas that already had the shift. Both
    // arrays must therefore come from the same source, and scaled values must be passed from
    // another array.
    if (fast == ctx->base_fast_lambda) {
        // The EncDec pair holds the high-bit-depth lambdas at 8-bit scale;
        // the context's own carry the 16x (full) and 4x (fast) of 10-bit
        // sample errors, and so must the block lambdas made from them.
        f[1] <<= 2;
        l[1] <<= 4;
    }
    for (int i = 0; i < 2; ++i) {
        ctx->fast_lambda[i] = (uint32_t)(f[i] * g + 0.5);
        ctx->full_lambda[i] = (uint32_t)(l[i] * g + 0.5);
    }
}

bool tuned_for_ssim(const PictureControlSet *pcs) { return pcs->scs->static_config.tune == 2; }

} // namespace

// Exclusive end column, in factor units, of the superblock holding mi_col, at upscaled width. With
// 64x64 superblocks, no superres, unit 4 and mi_col 20, the superblock starts at 16 and ends at
// 32, giving 35 / 4 = 8.
extern "C" uint32_t tpl_unit_col_end(const PictureControlSet *pcs, uint32_t mi_col, uint32_t unit) {
    const uint32_t d     = superres_denominator(pcs);
    const uint32_t s     = pcs->scs->sb_size == 128 ? 5 : 4;
    const uint32_t sb_mi = pcs->scs->sb_size / 4;
    return ((((mi_col >> s) << s) * d + 4) / 8 + ((sb_mi * d + 4) >> 3) + unit - 1) / unit;
}

// Averages the factors under the block and scales the base lambdas by the result. Superres only
// stretches horizontally, so columns and widths are converted by d / 8 while rows are not.
extern "C" void set_block_lambda_tpl(ModeDecisionContext *ctx, const PictureControlSet *pcs) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const BlockGeometry           *g    = ctx->current_geometry;
    // In units of 4 samples: 8 is a 32x32 factor unit, 4 a 16x16 one.
    const uint32_t                 unit = ppcs->tpl_ctrls.tpl_block_size == 32 ? 8 : 4;
    const uint32_t                 d    = superres_denominator(pcs);
    const uint32_t mi_row = ctx->blk_origin_y / 4u, mi_col = ctx->blk_origin_x / 4u;
    const uint32_t c0     = (mi_col * d + 4) >> 3;
    const uint32_t w4     = ((uint32_t)g->width / 4 * d + 4) >> 3;
    const uint32_t h_units = ((uint32_t)g->height / 4 + unit - 1) / unit;
    const uint32_t w_units = (unit + w4 - 1) / unit;
    const uint32_t src_w   = ppcs->av1_cm ? (uint32_t)ppcs->av1_cm->superres_upscaled_width : ppcs->aligned_width;
    // Must equal the row length of the factor table, which follows the upscaled width rounded up
    // to 16: 1920 samples give 480 columns of 4, or 120 units of 16.
    const uint32_t stride  = ((((src_w + 15) >> 4) * 4) + unit - 1) / unit;
    const uint32_t mi_rows = ppcs->av1_cm ? (uint32_t)ppcs->av1_cm->mi_rows : ppcs->aligned_height / 4u;
    const uint32_t rows    = (mi_rows + unit - 1) / unit;
    const uint32_t r0      = mi_row / unit;
    const double  *factors = ppcs->me_data ? ppcs->me_data->tpl_sb_rdmult_scaling_factors : nullptr;
    if (factors && r0 < rows) {
        const uint32_t col_end = tpl_unit_col_end(pcs, mi_col, unit);
        double         sum     = 0;
        uint32_t       count   = 0;
        for (uint32_t r = r0; r < r0 + h_units && r < rows; ++r)
            for (uint32_t k = c0 / unit; k < stride && k < c0 / unit + w_units && k < col_end; ++k) {
                // Summing logs gives the geometric mean, so factors 0.5 and 2 cancel to 1 where a
                // plain average would give 1.25.
                sum += log(factors[r * stride + k]);
                ++count;
            }
        if (count) {
            scale_lambdas(ctx, ctx->base_fast_lambda, ctx->base_full_lambda, exp(sum / count));
            // Runs after the scaling above, since with block lambda tuning on it multiplies the
            // lambdas just stored.
            if (tuned_for_ssim(pcs))
                set_block_lambda_ssim(ctx, pcs, mi_row, mi_col);
            return;
        }
    }
    ctx->fast_lambda[0] = ctx->fast_lambda[1] = ctx->full_lambda[0] = ctx->full_lambda[1] = kLambdaOutside;
}

extern "C" void set_block_lambdas(ModeDecisionContext *ctx, const PictureControlSet *pcs) {
    // Without base lambdas there is nothing to scale, and the context keeps the ones it has.
    if (!ctx->base_fast_lambda || !ctx->base_full_lambda)
        return;
    const uint32_t before = ctx->full_lambda[0];
    if (pcs->ppcs->blk_lambda_tuning)
        set_block_lambda_tpl(ctx, pcs);
    else if (tuned_for_ssim(pcs))
        set_block_lambda_ssim(ctx, pcs, ctx->blk_origin_y >> 2, ctx->blk_origin_x >> 2);
    if (ctx->full_lambda[0] != before)
        count_md_event(pcs, &ModeDecisionCounts::lambda_modulated_blocks);
}

// Relaxed ordering is enough because the counter publishes no other data; the atomic add alone
// keeps concurrent increments from being lost. Events are dropped when no encode context can be
// reached.
void count_md_event(const PictureControlSet *pcs, std::atomic<uint64_t> ModeDecisionCounts::*counter) {
    const SequenceControlSet *scs = pcs->scs ? pcs->scs : pcs->ppcs ? pcs->ppcs->scs : nullptr;
    if (scs && scs->encode_context)
        (scs->encode_context->md_counts.*counter).fetch_add(1, std::memory_order_relaxed);
}

// Works like the TPL variant but on fixed 16x16 units and without superres conversion. When the
// factors are missing or no unit lies inside the picture, it leaves the lambdas as they are
// instead of setting the outside value.
extern "C" void set_block_lambda_ssim(ModeDecisionContext *ctx, const PictureControlSet *pcs, uint32_t mi_row,
                                      uint32_t mi_col) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const double *factors = ppcs->me_data ? ppcs->me_data->tpl_rate_stats : nullptr;
    if (!pcs->scs->static_config.enable_tpl_la || !factors || !ppcs->av1_cm)
        return;
    const BlockGeometry *g      = ctx->current_geometry;
    const uint32_t       cols   = ((uint32_t)ppcs->av1_cm->mi_cols + 3) / 4;
    const uint32_t       rows   = ((uint32_t)ppcs->av1_cm->mi_rows + 3) / 4;
    const uint32_t       r0 = mi_row / 4, k0 = mi_col / 4;
    const uint32_t       nr = ((uint32_t)g->height / 4 + 3) / 4, nc = ((uint32_t)g->width / 4 + 3) / 4;
    double               sum   = 0;
    uint32_t             count = 0;
    for (uint32_t r = r0; r < r0 + nr && r < rows; ++r)
        for (uint32_t k = k0; k < k0 + nc && k < cols; ++k) {
            sum += log(factors[r * cols + k]);
            ++count;
        }
    if (!count)
        return;
    const double g_mean = exp(sum / count);
    if (ppcs->blk_lambda_tuning) {
        // Local copies keep the pointer test in scale_lambdas from shifting the high-bit-depth
        // pair twice. A base full lambda of 100 becomes 1600, a TPL factor of 1.5 makes it 2400,
        // and a mean of 0.5 here gives 1200.
        const uint32_t fast[2] = {ctx->fast_lambda[0], ctx->fast_lambda[1]};
        const uint32_t full[2] = {ctx->full_lambda[0], ctx->full_lambda[1]};
        scale_lambdas(ctx, fast, full, g_mean);
    } else {
        scale_lambdas(ctx, ctx->base_fast_lambda, ctx->base_full_lambda, g_mean);
    }
}
