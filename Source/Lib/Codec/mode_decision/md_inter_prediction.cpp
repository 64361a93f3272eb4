/* Mode-decision inter prediction: filter search, compound store, light passes. */
#include "mode_decision/md_inter_prediction.h"
#include "scaling/scaled_pictures.h"

#include "common/block_geometry.h"
#include "prediction/inter_prediction.h"
#include "mode_decision/md_context.h"
#include "picture/pcs.h"
#include "dsp/picture_copy.h"
#include "transform/quantize.h"
#include "dsp/residual.h"
#include "base/ryx_log.h"
#include "dsp/sad.h"
#include "picture/sequence_control_set.h"
#include "dsp/sum_squares.h"

namespace {

/* The Laplacian model's breakpoints and its rate and distortion in Q10. */
const int32_t kXsq[104] = {
    0,     4,     8,     12,    16,    20,    24,    28,    32,     40,     48,     56,     64,     72,     80,
    88,    96,    112,   128,   144,   160,   176,   192,   208,    224,    256,    288,    320,    352,    384,
    416,   448,   480,   544,   608,   672,   736,   800,   864,    928,    992,    1120,   1248,   1376,   1504,
    1632,  1760,  1888,  2016,  2272,  2528,  2784,  3040,  3296,   3552,   3808,   4064,   4576,   5088,   5600,
    6112,  6624,  7136,  7648,  8160,  9184,  10208, 11232, 12256,  13280,  14304,  15328,  16352,  18400,  20448,
    22496, 24544, 26592, 28640, 30688, 32736, 36832, 40928, 45024,  49120,  53216,  57312,  61408,  65504,  73696,
    81888, 90080, 98272, 106464, 114656, 122848, 131040, 147424, 163808, 180192, 196576, 212960, 229344, 245728};
// Entry k belongs to breakpoint k of kXsq: the rate falls from 65536 at ratio 0 to 0 at the last
// entries. The interpolation also reads entry k + 1, so all three tables must keep the same length
// and spacing.
const int32_t kRateQ10[104] = {
    65536, 6086, 5574, 5275, 5063, 4899, 4764, 4651, 4553, 4389, 4255, 4142, 4044, 3958, 3881, 3811, 3748, 3635,
    3538,  3453, 3376, 3307, 3244, 3186, 3133, 3037, 2952, 2877, 2809, 2747, 2690, 2638, 2589, 2501, 2423, 2353,
    2290,  2232, 2179, 2130, 2084, 2001, 1928, 1862, 1802, 1748, 1698, 1651, 1608, 1530, 1460, 1398, 1342, 1290,
    1243,  1199, 1159, 1086, 1021, 963,  911,  864,  821,  781,  745,  680,  623,  574,  530,  490,  455,  424,
    395,   345,  304,  269,  239,  213,  190,  171,  154,  126,  104,  87,   73,   61,   52,   44,   38,   28,
    21,    16,   12,   10,   8,    6,    5,    3,    2,    1,    1,    1,    0,    0};
// The share of the squared error that remains after quantization, where 1024 means all of it. It
// rises with the ratio, so a coarse step against a small error leaves the whole error and costs
// almost no rate.
const int32_t kDistQ10[104] = {
    0,   0,   1,   1,   1,   2,   2,   2,   3,   3,   4,   5,   5,   6,   7,   7,   8,   9,   11,  12,  13,
    15,  16,  17,  18,  21,  24,  26,  29,  31,  34,  36,  39,  44,  49,  54,  59,  64,  69,  73,  78,  88,
    97,  106, 115, 124, 133, 142, 151, 167, 184, 200, 215, 231, 245, 260, 274, 301, 327, 351, 375, 397, 418,
    439, 458, 495, 528, 559, 587, 613, 637, 659, 680, 717, 749, 777, 801, 823, 842, 859, 874, 899, 919, 936,
    949, 960, 969, 977, 983, 994, 1001, 1006, 1010, 1013, 1015, 1017, 1018, 1020, 1022, 1022, 1023, 1023, 1023,
    1024};

/* (vertical, horizontal) pairs in the order they are tried. */
const uint8_t kFilterPairs[9][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};

int32_t floor_log2_u32(uint32_t v) { return (int32_t)ryx_log2f_c(v); }

/* Is the block's vector a whole-sample one in both components? */
bool fullpel(Mv mv) { return (mv.x & 7) == 0 && (mv.y & 7) == 0; }

// Returns a byte pointer to luma sample (x, y) of the input picture, while the stride is given in
// samples. The 16-bit picture is also held through a byte pointer, which is why the sample offset
// is doubled for it.
const uint8_t *input_luma(const PictureControlSet *pcs, bool hbd, int32_t *stride, uint32_t x, uint32_t y) {
    const UdPictureBufferDesc *in = hbd ? pcs->input_frame16bit : pcs->ppcs->enhanced_picture;
    *stride                       = in->stride_y;
    return in->plane_y + ((size_t)(in->origin_y + y) * in->stride_y + in->origin_x + x) * (hbd ? 2 : 1);
}

/* The block's neighbour arrays for the sample width. */
void neighbour_arrays(const ModeDecisionContext *ctx, bool is16bit, NeighborArray **na) {
    for (int32_t p = 0; p < 3; ++p) na[p] = is16bit ? ctx->neighbors.recon_16bit[p] : ctx->neighbors.recon[p];
}

/* Scale factors of a reference for the light passes. */
ScaleFactors light_scale_factors(const PictureControlSet *pcs, const UdPictureBufferDesc *ref) {
    // Identity factors are the default and stay in use when scaling is off or the reference is
    // null, so the caller always gets usable factors.
    ScaleFactors sf = pcs->scs->sf_identity;
    if (!pcs->ppcs->is_scaling_off && ref)
        reference_scale_factors(pcs, ref, &sf, nullptr, nullptr);
    return sf;
}

} // namespace

extern "C" {

int32_t ryx_aom_get_interp_filter_context(const MacroBlockD *xd, int32_t dir, const int8_t *ref_frame) {
    // Contexts come in groups of four: direction picks the half and a second inter reference picks
    // the group within it. Horizontal with a compound block gives (2 + 1) * 4 = 12, so the result
    // lies in 12..15.
    const int32_t base = ((dir & 1) * 2 + (ref_frame[1] > INTRA_FRAME)) * 4;
    // Yields the neighbour's own filter for this direction, or 3 when the neighbour is absent or
    // uses ref_frame[0] in neither of its slots.
    const auto    type = [&](const MbModeInfo *nb, uint8_t avail) {
        if (!avail || !nb)
            return 3;
        const int8_t *r = nb->block_mi.ref_frame;
        if (r[0] != ref_frame[0] && r[1] != ref_frame[0])
            return 3;
        return (int32_t)interp_filter_of_direction(nb->block_mi.interp_filters, dir);
    };
    const int32_t left  = type(xd->left_mbmi, xd->left_available);
    const int32_t above = type(xd->above_mbmi, xd->up_available);
    // The equality test must come first, since it also covers two neighbours without a usable
    // filter (3 and 3). After it, a lone usable neighbour decides, and two that disagree fall back
    // to 3. Left 3 and above 1 on a vertical single-reference block give context 1.
    if (left == above)
        return base + left;
    if (left == 3)
        return base + above;
    if (above == 3)
        return base + left;
    return base + 3;
}

int32_t ryx_av1_switchable_interp_rate(const BlockModeInfo *mi, const PictureParentControlSet *frame_header,
                                       const ModeDecisionContext *ctx, uint8_t dual_filter) {
    if (frame_header->interp_filter != SWITCHABLE)
        return 0;
    const MacroBlockD *xd   = ctx->current_block->mbd;
    int32_t            rate = 0;
    // Without dual filter both directions share one filter, so only direction 0 is charged.
    for (int32_t dir = 0; dir < (dual_filter ? 2 : 1); ++dir) {
        const int32_t c = ryx_aom_get_interp_filter_context(xd, dir, mi->ref_frame);
        rate += ctx->rate_tables->interp_filter_rate[c][interp_filter_of_direction(mi->interp_filters, dir)];
    }
    return rate;
}

// The qp is capped at 63 and cut into bands of 16, giving an index of 0..3. For example qp 40
// falls in band 2 and returns 110, which raises a smooth filter's cost by a tenth.
uint32_t smooth_filter_penalty(uint32_t qp) {
    static const uint32_t penalty[4] = {130, 120, 110, 100};
    return penalty[(qp > 63 ? 63 : qp) >> 4];
}

// Linear interpolation between breakpoints k and k + 1 of the tables. x must lie in 0..245727: the
// top value gives k = 102 and so reads entry 103, the last one.
void interpolate_rd_tables(int32_t x, int32_t *rate_q10, int32_t *dist_q10) {
    // The breakpoints form groups of eight whose spacing, 4 << e, doubles from group to group, so
    // k follows from the top bits of t without a search. For x = 100, t is 33, e is 2 and k is 16,
    // where kXsq is 96.
    const int32_t t = (x >> 2) + 8;
    const int32_t e = floor_log2_u32((uint32_t)t) - 3;
    const int32_t k = ((t >> e) & 7) | (e * 8);
    // The position between the two breakpoints in Q10, 0 to 1023. With x = 100 it is (4 << 10) >>
    // 4 = 256, a quarter of the way, and the rate becomes (3748 * 768 + 3635 * 256) >> 10 = 3719.
    const int32_t a = ((x - kXsq[k]) << 10) >> (e + 2);
    *rate_q10       = (kRateQ10[k] * (1024 - a) + kRateQ10[k + 1] * a) >> 10;
    *dist_q10       = (kDistQ10[k] * (1024 - a) + kDistQ10[k + 1] * a) >> 10;
}

// Turns a block's squared error into a modelled rate and distortion, for 1 << n_log2 samples and
// an 8-bit scale step. The rate is halved from Q10 to Q9, the scale that the callers' shift by 9
// with lambda expects.
void laplacian_rd_model(uint64_t sse, int32_t n_log2, int64_t qstep, int32_t *rate, int64_t *dist) {
    // A perfect prediction costs nothing, and the division below needs a non-zero error.
    if (sse == 0) {
        *rate = 0;
        *dist = 0;
        return;
    }
    // The squared step over the mean squared error per sample, rounded, in Q10. For 256 samples,
    // step 10 and error 25600 it is 1024, that is 1.0. The tables then give 2063 and 80, so the
    // rate is 264064 and the distortion 2000.
    uint64_t x = (((uint64_t)(qstep * qstep) << (n_log2 + 10)) + (sse >> 1)) / sse;
    // The cap keeps the table index at 102 or below, so that the interpolation's read of the next
    // entry stays inside the tables.
    x          = x > 245727 ? 245727 : x;
    int32_t rq, dq;
    interpolate_rd_tables((int32_t)x, &rq, &dq);
    *rate = (int32_t)((((int64_t)rq << n_log2) + 1) >> 1);
    *dist = (int64_t)((sse * (uint64_t)dq + 512) >> 10);
}

// Models one plane's rate and distortion from an error already brought to 8-bit scale. Either
// branch's distortion is multiplied by 16 at the end, so the two can be used in the same cost.
void rd_from_plane_sse(BlockSize plane_bsize, int16_t dequant, uint32_t bit_depth, uint64_t sse, int32_t *rate,
                       int64_t *dist, int32_t simple) {
    // Drops the quantizer's three fractional bits plus the extra sample bits, so the step fits the
    // 8-bit scale error: 80 >> 3 at 8 bits and 320 >> 5 at 10 bits both give 10.
    const int64_t q = dequant >> (bit_depth - 5);
    // A linear model in place of the tables. With step 100 and error 1280 the rate is (180 * 1280)
    // >> 7 = 1800 and the distortion 500 before the scaling by 16. From step 120 on the rate is
    // taken as zero.
    if (simple) {
        *rate = q >= 120 ? 0 : (int32_t)(((280 - q) * (int64_t)sse) >> 7);
        *dist = (int64_t)((sse * (uint64_t)q) >> 8);
    } else {
        // The sample count as a power of two, for example 8 for a 16x16 plane block.
        const int32_t n_log2 = floor_log2_u32((uint32_t)(Block_Width[plane_bsize] * Block_Height[plane_bsize]));
        laplacian_rd_model(sse, n_log2, q, rate, dist);
    }
    *dist *= 16;
}

// Sums the modelled rate and distortion over planes first_plane to last_plane, both included. The
// outputs are cleared first, so they don't accumulate between calls.
void model_filter_candidate_rd(const PictureControlSet *pcs, const UdPictureBufferDesc *pred,
                               const ModeDecisionContext *ctx, int32_t first_plane, int32_t last_plane,
                               int32_t *rate, uint64_t *dist, uint32_t bit_depth) {
    const BlockGeometry       *g   = ctx->current_geometry;
    const bool                 hbd = bit_depth > 8;
    const UdPictureBufferDesc *in  = hbd ? pcs->input_frame16bit : pcs->ppcs->enhanced_picture;
    const int32_t dq = ryx_av1_ac_quant(pcs->ppcs->base_qindex, 0, hbd ? 10 : 8);
    *rate            = 0;
    *dist            = 0;
    for (int32_t p = first_plane; p <= last_plane; ++p) {
        const int32_t  sub = p ? 1 : 0;
        const int32_t  w = p ? g->width_uv : g->width, h = p ? g->height_uv : g->height;
        const uint8_t *src_base = p == 0 ? in->plane_y : p == 1 ? in->plane_cb : in->plane_cr;
        const uint8_t *prd_base = p == 0 ? pred->plane_y : p == 1 ? pred->plane_cb : pred->plane_cr;
        const int32_t  ss = p ? in->stride_cb : in->stride_y, ps = p ? pred->stride_cb : pred->stride_y;
        // The input is addressed by the block's position in the picture, the prediction by the
        // geometry's own origin. The two offsets must not be swapped or shared.
        const uint32_t src_off = (uint32_t)(((in->origin_y + ctx->blk_origin_y) >> sub) * ss +
                                            ((in->origin_x + ctx->blk_origin_x) >> sub));
        const uint32_t prd_off = (uint32_t)(((pred->origin_y + g->origin_y) >> sub) * ps +
                                            ((pred->origin_x + g->origin_x) >> sub));
        // Luma blocks taller than 16 rows may be measured on every second row: strides double, the
        // row count halves and the sum is doubled afterwards. A 32-row block is thus judged on 16
        // rows.
        const int32_t skip = p == 0 && ctx->filter_model_skip_rows && h > 16 ? 1 : 0;
        uint64_t sse = hbd ? ryx_full_distortion_kernel16_bits((const uint16_t *)src_base, src_off, ss << skip,
                                                               (const uint16_t *)prd_base, (int32_t)prd_off,
                                                               ps << skip, w, h >> skip)
                           : ryx_spatial_full_distortion_kernel(src_base, src_off, ss << skip, prd_base,
                                                                (int32_t)prd_off, ps << skip, w, h >> skip);
        sse <<= skip;
        // In this mode the weighted error alone ranks the filters, and the modelled rate stays 0.
        if (ctx->filter_model_sse_only) {
            *dist += 10 * sse;
            continue;
        }
        // Squared error grows by four for each extra sample bit, so 10-bit errors are divided by
        // 16 with rounding: 1000 becomes (1000 + 8) >> 4 = 63. At 8 bits the shift and the
        // rounding term are both 0.
        const int32_t   s   = 2 * (int32_t)bit_depth - 16;
        const BlockSize pbs = p ? plane_block_size((BlockSize)g->block_size, 1, 1) : (BlockSize)g->block_size;
        int32_t         r;
        int64_t         d;
        rd_from_plane_sse(pbs, (int16_t)dq, bit_depth, (sse + ((1ull << s) >> 1)) >> s, &r, &d, 0);
        *rate += r;
        *dist += (uint64_t)d;
    }
}

// Tries each allowed pair, costs it as filter rate plus modelled luma error, and leaves the winner
// in the candidate. It also updates valid_luma_pred, the skip-mode permission and total_rate,
// which the caller and later stages rely on.
void md_inter_prediction_core(const PictureControlSet *pcs, ModeDecisionContext *ctx,
                              ModeDecisionCandidateBuffer *cand_bf, const UdPictureBufferDesc *ref_pic_list0,
                              const UdPictureBufferDesc *ref_pic_list1, uint8_t is16bit, uint32_t bit_depth) {
    ModeDecisionCandidate *cand      = cand_bf->cand;
    BlockModeInfo         *mi        = &cand->block_mi;
    const bool             compound  = mi->ref_frame[1] > INTRA_FRAME;
    // With whole-sample vectors and no scaling no luma interpolation takes place, so all the pairs
    // predict the same luma. Only the rate can then separate them, and the predictions are
    // skipped.
    const bool             rate_only = fullpel(mi->mv[0]) && (!compound || fullpel(mi->mv[1])) &&
        pcs->ppcs->is_scaling_off;
    // The 16-bit lambda is brought to the scale of the normalised errors: a shift by 4 for a
    // 10-bit depth, by 0 for 8.
    const uint64_t lambda = is16bit ? ctx->full_lambda[1] >> (2 * bit_depth - 16) : ctx->full_lambda[0];
    const uint8_t  dual   = pcs->scs->seq_header.enable_dual_filter;
    const uint32_t entry  = mi->interp_filters;
    const bool     vq_noisy = pcs->scs->static_config.tune == 0 && pcs->ppcs->noise_level > 14999;
    uint64_t       best_cost = UINT64_MAX;
    uint32_t       best_pair = entry;
    int32_t        best_rate = 0;
    NeighborArray *na[3];
    neighbour_arrays(ctx, is16bit, na);
    for (const auto &pair : kFilterPairs) {
        // Without dual filter only pairs with equal halves are legal, which leaves three of the
        // nine.
        if (!dual && pair[0] != pair[1])
            continue;
        // The trial pair is written into the candidate itself because both the rate and the
        // prediction read it from there. The winner must therefore be written back after the loop.
        mi->interp_filters   = pack_interp_filters(pair[0], pair[1]);
        const int32_t rate_f = ryx_av1_switchable_interp_rate(mi, pcs->ppcs, ctx, dual);
        uint64_t      cost;
        if (rate_only) {
            cost = ((uint64_t)rate_f * lambda + 256) >> 9;
        } else {
            const UdPictureBufferDesc *pred = cand_bf->prediction;
            // After stage 0 the candidate's buffer may already hold luma made with the entry pair,
            // and it is then measured as it is. The other trials go to the scratch picture, so
            // that this luma is not overwritten before its pair has been tried.
            if (!(cand_bf->valid_luma_pred && mi->interp_filters == entry && ctx->md_stage > 0 &&
                  pcs->scs->encoder_bit_depth == 8)) {
                pred = ctx->scratch_prediction;
                ryx_aom_inter_prediction(pcs->scs, pcs, mi, &cand->warp_params[0], &cand->warp_params[1],
                                         ctx->current_block, ctx->current_geometry, 1, !ctx->is_16bit_repredict, ctx,
                                         na[0], na[1], na[2], ref_pic_list0, ref_pic_list1, ctx->blk_origin_x,
                                         ctx->blk_origin_y, ctx->scratch_prediction, ctx->current_geometry->origin_x,
                                         ctx->current_geometry->origin_y, PICTURE_BUFFER_DESC_LUMA_MASK,
                                         is16bit ? 10 : 8, 0);
            }
            int32_t  rate_m;
            uint64_t dist;
            model_filter_candidate_rd(pcs, pred, ctx, 0, 0, &rate_m, &dist, bit_depth);
            cost = dist * 128 + (((uint64_t)(rate_m + rate_f) * lambda + 256) >> 9);
        }
        if (vq_noisy && (pair[0] == EIGHTTAP_SMOOTH || pair[1] == EIGHTTAP_SMOOTH))
            cost = cost * smooth_filter_penalty(pcs->ppcs->picture_qp) / 100;
        // The strict comparison lets the earlier pair win a tie, so the regular pair, tried first,
        // is kept when nothing beats it.
        if (cost < best_cost) {
            best_cost = cost;
            best_pair = mi->interp_filters;
            best_rate = rate_f;
        }
    }
    mi->interp_filters = best_pair;
    // Luma made with the entry pair no longer matches the chosen one, and clearing the flag makes
    // the caller predict it again. In the rate-only case the samples don't depend on the pair, so
    // they stay valid.
    if (!rate_only && best_pair != entry)
        cand_bf->valid_luma_pred = 0;
    // A skip-mode block is predicted with the regular filters (the decoder reads no filter for it): a
    // candidate with other filters can no longer be coded in skip mode, at this stage or a later one.
    if (best_pair != 0) {
        mi->flags &= (uint8_t)~MI_FLAG_SKIP_MODE;
        cand->skip_mode_allowed = 0;
    }
    // Only the winner's filter rate joins the candidate's running total; the modelled residual
    // rate served the comparison alone.
    cand_bf->total_rate += (uint64_t)best_rate;
}

// Predicts a candidate into its own buffer: it resolves the references, searches the filters if
// allowed, and then predicts the planes still needed. The search must come first, since it may
// change the filters and invalidate the luma.
int32_t ryx_aom_md_inter_prediction(uint8_t is16bit, ModeDecisionContext *ctx, const PictureControlSet *pcs,
                                    ModeDecisionCandidateBuffer *cand_bf) {
    ModeDecisionCandidate     *cand = cand_bf->cand;
    BlockModeInfo             *mi   = &cand->block_mi;
    const uint8_t              bd   = is16bit ? 10 : 8;
    const UdPictureBufferDesc *ref0 = ryx_aom_get_reference_picture(pcs, (uint8_t)mi->ref_frame[0]);
    const UdPictureBufferDesc *ref1 = ryx_aom_get_reference_picture(pcs, (uint8_t)mi->ref_frame[1]);
    const bool                 ibc  = uses_intra_block_copy(mi) != 0;
    // Intra block copy predicts from the reconstruction of the current picture, so that replaces
    // list 0 and there is no second reference.
    if (ibc) {
        UdPictureBufferDesc *recon = nullptr;
        ryx_aom_get_recon_picture(pcs, &recon, is16bit);
        ref0 = recon;
        ref1 = nullptr;
    }
    const BlockSize bsize = (BlockSize)ctx->current_geometry->block_size;
    // The search is left out where the block has no free filter choice: a fixed frame filter,
    // block copy, warped motion and global-motion blocks.
    if (ctx->interp_filter_search && pcs->ppcs->interp_filter == SWITCHABLE && !ibc &&
        mi->motion_mode != WARPED_CAUSAL && !ryx_aom_is_global_mv_block(mi, bsize, pcs->ppcs->global_motion))
        md_inter_prediction_core(pcs, ctx, cand_bf, ref0, ref1, is16bit,
                                 is16bit ? pcs->scs->encoder_bit_depth : 8);
    // One bit per plane: 7 is luma and both chroma planes, 1 is luma alone.
    uint32_t mask = ctx->predict_chroma ? 7u : 1u;
    // Luma kept from an earlier stage need not be made again, so only chroma is predicted.
    // Difference-weighted compound is excepted because its blending mask is derived from the luma
    // predictions, and chroma needs that mask.
    if (ctx->md_stage > 0 && cand_bf->valid_luma_pred && ctx->predict_chroma && !ctx->is_16bit_repredict &&
        !(mi->ref_frame[1] > INTRA_FRAME && mi->compound_type == COMPOUND_DIFFWTD))
        mask = PICTURE_BUFFER_DESC_CHROMA_MASK;
    NeighborArray *na[3];
    neighbour_arrays(ctx, is16bit, na);
    const uint8_t not_repredict = !ctx->is_16bit_repredict;
    ryx_aom_inter_prediction(pcs->scs, pcs, mi, &cand->warp_params[0], &cand->warp_params[1], ctx->current_block,
                             ctx->current_geometry, not_repredict, not_repredict, ctx, na[0], na[1], na[2], ref0,
                             ref1, ctx->blk_origin_x, ctx->blk_origin_y, cand_bf->prediction,
                             ctx->current_geometry->origin_x, ctx->current_geometry->origin_y, mask, bd, 0);
    return 0;
}

// Store entries are keyed by reference, global use and vector, not by block position or size.
// Without a reset a new block could match samples predicted for another one. Clearing the counters
// is enough, as lookups stop at count.
void reset_compound_prediction_store(ModeDecisionContext *ctx) {
    for (CompoundPredictionStore &store : ctx->compound_store) {
        store.count = 0;
        store.next  = 0;
    }
}

/* The entry holding the prediction of (reference, global use, vector): found, or else taken (the oldest once
 * the store is full) and marked as not yet predicted. */
static uint8_t *compound_store_entry(CompoundPredictionStore &store, int8_t ref, uint8_t global, uint32_t key,
                                     bool *found) {
    for (int32_t i = 0; i < store.count; ++i)
        if (store.keys[i] == key && store.refs[i] == ref && store.global[i] == global) {
            *found = true;
            return store.buf[i];
        }
    int32_t slot;
    if (store.count < COMPOUND_STORE_ENTRIES) {
        slot = store.count++;
    } else {
        // While the store fills, next stays 0, which is the oldest slot at the moment it becomes
        // full. From then on slots are reused in turn, and the evicted samples are overwritten.
        slot       = store.next;
        store.next = (uint8_t)((store.next + 1) % COMPOUND_STORE_ENTRIES);
    }
    store.keys[slot]   = key;
    store.refs[slot]   = ref;
    store.global[slot] = global;
    *found             = false;
    return store.buf[slot];
}

// Fetches or makes the two single-reference luma predictions of a compound candidate. Each list
// has its own store, so taking a slot for list 1 can't evict the prediction just found for list 0.
bool prepare_compound_prediction_store(const PictureControlSet *pcs, ModeDecisionContext *ctx,
                                       const ModeDecisionCandidate *cand) {
    const bool           hbd = ctx->hbd_md == 1;
    const BlockGeometry *g   = ctx->current_geometry;
    const int32_t        bw = g->width, bh = g->height;
    const uint8_t        global = cand->block_mi.pred_mode == GLOBAL_GLOBALMV;
    uint8_t             *pred[2];
    for (int32_t list = 0; list < 2; ++list) {
        bool found = false;
        pred[list] = compound_store_entry(ctx->compound_store[list], cand->block_mi.ref_frame[list], global,
                                          cand->block_mi.mv[list].as_int, &found);
        if (found)
            continue;
        // A copy of the mode info is turned into a plain single-reference block with the regular
        // filters and no inter-intra, so the stored samples depend on little more than the store's
        // key. The candidate itself stays untouched.
        BlockModeInfo single = cand->block_mi;
        single.pred_mode     = cand->block_mi.pred_mode == GLOBAL_GLOBALMV ? GLOBALMV : NEWMV;
        single.mv[0]         = cand->block_mi.mv[list];
        single.ref_frame[0]  = cand->block_mi.ref_frame[list];
        single.ref_frame[1]  = NONE_FRAME;
        single.interp_filters = 0;
        single.flags &= (uint8_t)~MI_FLAG_INTERINTRA;
        // A picture header wrapped around the store's buffer: zero origin and a stride equal to
        // the block width, so the samples lie packed, as the difference kernels below read them.
        UdPictureBufferDesc pic{};
        pic.plane_y  = pred[list];
        pic.stride_y = (uint16_t)bw;
        pic.width    = (uint16_t)bw;
        pic.height   = (uint16_t)bh;
        ryx_aom_inter_prediction(pcs->scs, pcs, &single, &cand->warp_params[list], nullptr, ctx->current_block, g, 0,
                                 0, ctx, nullptr, nullptr, nullptr,
                                 ryx_aom_get_reference_picture(pcs, (uint8_t)single.ref_frame[0]), nullptr,
                                 ctx->blk_origin_x, ctx->blk_origin_y, &pic, 0, 0, PICTURE_BUFFER_DESC_LUMA_MASK,
                                 hbd ? 10 : 8, 0);
    }
    // These point into the store rather than to copies, so they hold good only until their slots
    // are reused or the store is reset.
    ctx->pred0 = pred[0];
    ctx->pred1 = pred[1];
    const uint32_t sad = hbd ? sad_16b_kernel((const uint16_t *)pred[0], (uint32_t)bw, (const uint16_t *)pred[1],
                                              (uint32_t)bw, (uint32_t)bh, (uint32_t)bw)
                             : ryx_nxm_sad_kernel(pred[0], (uint32_t)bw, pred[1], (uint32_t)bw, (uint32_t)bh,
                                                  (uint32_t)bw);
    // The threshold is a mean difference per sample: with threshold 1 a 16x16 block counts as
    // alike below a sum of 256. On this return residual1 and diff10 are not written, so callers
    // may use them only after a false result.
    if ((uint64_t)sad < (uint64_t)bw * ctx->compound_similarity_threshold * bh)
        return true;
    int32_t        src_stride;
    const uint8_t *src = input_luma(pcs, hbd, &src_stride, ctx->blk_origin_x, ctx->blk_origin_y);
    // residual1 is source minus prediction 1 and diff10 is prediction 1 minus prediction 0. For a
    // mask weight m out of 64 on prediction 0, the blended residual is residual1 + m * diff10 /
    // 64, so a mask can be judged without blending.
    if (hbd) {
        ryx_aom_highbd_subtract_block(bh, bw, ctx->residual1, bw, (const uint16_t *)src, src_stride,
                                      (const uint16_t *)pred[1], bw);
        ryx_aom_highbd_subtract_block(bh, bw, ctx->diff10, bw, (const uint16_t *)pred[1], bw,
                                      (const uint16_t *)pred[0], bw);
    } else {
        ryx_aom_subtract_block(bh, bw, ctx->residual1, bw, src, src_stride, pred[1], bw);
        ryx_aom_subtract_block(bh, bw, ctx->diff10, bw, pred[1], bw, pred[0], bw);
    }
    return false;
}

// Luma-only 8-bit prediction at whole-sample positions, with no filter search. It works for one or
// two references and always returns 0.
int32_t md_inter_prediction_light_pd0(uint8_t unused, ModeDecisionContext *ctx, const PictureControlSet *pcs,
                                      ModeDecisionCandidateBuffer *cand_bf) {
    (void)unused;
    const BlockModeInfo *mi = &cand_bf->cand->block_mi;
    const BlockGeometry *g  = ctx->current_geometry;
    const bool           compound = mi->ref_frame[1] > INTRA_FRAME;
    uint16_t             buffer[128 * 128];
    ConvolveParams       cp = init_convolve_params(0, 0, buffer, 128, compound, 8);
    UdPictureBufferDesc *dst_pic = cand_bf->prediction;
    uint8_t *dst = dst_pic->plane_y + (size_t)(dst_pic->origin_y + g->origin_y) * dst_pic->stride_y + dst_pic->origin_x +
        g->origin_x;
    for (int32_t i = 0; i < (compound ? 2 : 1); ++i) {
        const UdPictureBufferDesc *ref = ryx_aom_get_reference_picture(pcs, (uint8_t)mi->ref_frame[i]);
        if (!ref)
            continue;
        const ScaleFactors sf = light_scale_factors(pcs, ref);
        // The shift drops the eighth-pel fraction and rounds towards minus infinity: 13 becomes 1
        // and -5 becomes -1.
        int32_t            pos_x = ctx->blk_origin_x + (mi->mv[i].x >> 3);
        int32_t            pos_y = ctx->blk_origin_y + (mi->mv[i].y >> 3);
        SubpelPosition     subpel{1 << SCALE_SUBPEL_BITS, 1 << SCALE_SUBPEL_BITS, 0, 0};
        // Only a scaled reference needs real steps and phases; they replace the unit steps and the
        // whole-sample position set above.
        if (scale_factors_scaled(&sf))
            compute_subpel_position(pcs->scs, ctx->blk_origin_y, ctx->blk_origin_x, mi->mv[i], &sf, ref->width,
                                    ref->height, g->width, g->height, ctx->current_block->mbd, 0, 0, &subpel, &pos_y,
                                    &pos_x);
        // The convolve parameters live across the loop, so the second reference is averaged with
        // the intermediate result of the first, with equal weights.
        if (i == 1) {
            cp.do_average       = 1;
            cp.use_jnt_comp_avg = 0;
        }
        const uint8_t *src = ref->plane_y + (ptrdiff_t)(ref->origin_y + pos_y) * ref->stride_y + ref->origin_x + pos_x;
        convolve_fullpel_or_scaled_lbd(src, ref->stride_y, dst, dst_pic->stride_y, g->width, g->height, &subpel, &cp);
    }
    return 0;
}

// Predicts with the candidate's filters as they stand, one plane at a time, and always returns 0.
// Stage 0 makes luma only, and later stages only chroma, so the luma must already be in the buffer
// by then.
int32_t md_inter_prediction_light_pd1(uint8_t is16bit, ModeDecisionContext *ctx, const PictureControlSet *pcs,
                                      ModeDecisionCandidateBuffer *cand_bf) {
    const BlockModeInfo *mi       = &cand_bf->cand->block_mi;
    const BlockGeometry *g        = ctx->current_geometry;
    const bool           compound = mi->ref_frame[1] > INTRA_FRAME;
    const int32_t        bd       = is16bit ? 10 : 8;
    const int32_t        bytes    = is16bit ? 2 : 1;
    uint32_t             mask     = 1;
    // Selector 1 asks for both chroma planes (bits 1 and 2), 2 for Cb alone, and other values for
    // Cr alone.
    if (ctx->md_stage > 0)
        mask = ctx->pd1_chroma_selector == 1 ? 6u : ctx->pd1_chroma_selector == 2 ? 2u : 4u;
    UdPictureBufferDesc *dst_pic = cand_bf->prediction;
    uint16_t             buffer[128 * 128];
    for (int32_t plane = 0; plane < 3; ++plane) {
        if (!(mask & (1u << plane)))
            continue;
        const int32_t  sub = plane ? 1 : 0;
        const int32_t  w = plane ? g->width_uv : g->width, h = plane ? g->height_uv : g->height;
        // Set up afresh for each plane, which also clears the averaging switch left by the
        // previous one. The intermediate rows are 64 samples apart for luma and 32 for chroma, so
        // a compound block must not be wider than that.
        ConvolveParams cp = init_convolve_params(0, plane, buffer, plane ? 32 : 64, compound, bd);
        const int32_t  ds = plane == 0 ? dst_pic->stride_y : dst_pic->stride_cb;
        uint8_t *dbase = plane == 0 ? dst_pic->plane_y : plane == 1 ? dst_pic->plane_cb : dst_pic->plane_cr;
        uint8_t *dst   = dbase + ((size_t)((dst_pic->origin_y + g->origin_y) >> sub) * ds +
                                ((dst_pic->origin_x + g->origin_x) >> sub)) * bytes;
        for (int32_t i = 0; i < (compound ? 2 : 1); ++i) {
            const UdPictureBufferDesc *ref = ryx_aom_get_reference_picture(pcs, (uint8_t)mi->ref_frame[i]);
            if (!ref)
                continue;
            const ScaleFactors sf = light_scale_factors(pcs, ref);
            SubpelPosition     subpel;
            int32_t            pos_x, pos_y;
            // Position and size are passed in the plane's own samples, so the returned position
            // can be added directly to the subsampled origin below.
            compute_subpel_position(pcs->scs, (uint16_t)(ctx->blk_origin_y >> sub), (uint16_t)(ctx->blk_origin_x >> sub),
                                    mi->mv[i], &sf, ref->width, ref->height, (uint8_t)w, (uint8_t)h,
                                    ctx->current_block->mbd, sub, sub, &subpel, &pos_y, &pos_x);
            if (i == 1) {
                cp.do_average       = 1;
                cp.use_jnt_comp_avg = 0;
            }
            const int32_t  rs   = plane == 0 ? ref->stride_y : ref->stride_cb;
            const int32_t  rs2  = plane == 0 ? ref->stride_2bit_y : ref->stride_2bit_cb;
            const uint8_t *b8   = plane == 0 ? ref->plane_y : plane == 1 ? ref->plane_cb : ref->plane_cr;
            const uint8_t *b2   = plane == 0 ? ref->plane_2bit_y : plane == 1 ? ref->plane_2bit_cb : ref->plane_2bit_cr;
            // The reference keeps its upper eight bits and its two low bits in separate planes
            // with separate strides, so each needs its own offset. The offsets are signed because
            // a vector may point left of or above the picture.
            const ptrdiff_t off  = (ptrdiff_t)((ref->origin_y >> sub) + pos_y) * rs + (ref->origin_x >> sub) + pos_x;
            const ptrdiff_t off2 = (ptrdiff_t)((ref->origin_y >> sub) + pos_y) * rs2 + (ref->origin_x >> sub) + pos_x;
            convolve_dispatch_split_planes(b8 + off, b2 ? b2 + off2 : nullptr, rs, (uint16_t *)dst, ds, w, h,
                                           mi->interp_filters, &subpel, &cp, bd);
        }
    }
    return 0;
}

} // extern "C"
