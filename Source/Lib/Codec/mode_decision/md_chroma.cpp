/*
 * Chroma decisions of the full-cost stage.
 */
#include "mode_decision/md_chroma.h"

#include "common/block_geometry.h"
#include "mode_decision/md_context.h"
#include "motion/mv_cost.h"
#include "dsp/sad.h"

#include <string.h>

#include "mode_decision/full_loop.h"
#include "prediction/inter_prediction.h"
#include "prediction/intra_drivers.h"
#include "prediction/intra_prediction.h"
#include "mode_decision/md_candidate_buffer.h"
#include "mode_decision/md_intra_candidates.h"
#include "mode_decision/mode_decision.h"
#include "mode_decision/mode_rates.h"
#include "picture/pcs.h"
#include "picture/sequence_control_set.h"

namespace {

// A plane counts as complex only strictly above this rounded per-sample variance, so exactly 150
// does not.
constexpr uint32_t kComplexVariance = 150;

// Offsets and strides count samples, not bytes: the 10-bit branch casts to uint16_t before adding
// the offset. Callers skip rows by passing a multiplied stride with a reduced row count.
uint32_t block_sad(bool hbd, const uint8_t *src, uint32_t src_offset, uint32_t src_stride, const uint8_t *ref,
                   uint32_t ref_offset, uint32_t ref_stride, uint32_t w, uint32_t rows) {
    if (hbd)
        return sad_16b_kernel((const uint16_t *)src + src_offset, src_stride, (const uint16_t *)ref + ref_offset,
                              ref_stride, rows, w);
    return ryx_nxm_sad_kernel(src + src_offset, src_stride, ref + ref_offset, ref_stride, rows, w);
}

/* Variance per sample of an input chroma block, through the block size's variance kernel. */
uint32_t chroma_variance(bool hbd, const uint8_t *plane, uint32_t offset, uint32_t stride, BlockSize bsize,
                         uint32_t log2_samples) {
    // Measuring the input against a flat zero block gives the input's own variance. The reference
    // stride is 0, so the first row of zeros is read again for each row, and the same array serves
    // both sample sizes.
    static const uint16_t kZero[64 * 64] = {0};
    uint32_t              sse            = 0, v;
    if (hbd) /* the 10-bit kernels take halved addresses */
        v = me_fn_table[bsize].variance_hbd10(
            (const uint8_t *)(((uintptr_t)((const uint16_t *)plane + offset)) >> 1), (int32_t)stride,
            (const uint8_t *)((uintptr_t)kZero >> 1), 0, &sse);
    else
        v = me_fn_table[bsize].variance(plane + offset, (int32_t)stride, (const uint8_t *)kZero, 0, &sse);
    // Divides by the sample count with rounding. For a 4x4 block log2_samples is 4, so a variance
    // of 2400 gives (2400 + 8) >> 4 = 150 and 2408 gives 151. log2_samples must be at least 1, or
    // the rounding shift would be negative.
    return (v + (1u << (log2_samples - 1))) >> log2_samples;
}

/* Adds a plane to the state: Cb to none or Cr, Cr to none or Cb. */
uint8_t with_plane(uint8_t state, int32_t plane) {
    // The opposite plane's flag decides the merge: if it is already set, or both are, the result
    // is both. Otherwise the result is the given plane alone, so adding a plane twice changes
    // nothing. Plane 1 is Cb, 2 is Cr.
    const uint8_t other = plane == 1 ? CHROMA_COMPLEX_CR : CHROMA_COMPLEX_CB;
    return state == other || state == CHROMA_COMPLEX_BOTH ? (uint8_t)CHROMA_COMPLEX_BOTH
                                                          : (uint8_t)(plane == 1 ? CHROMA_COMPLEX_CB : CHROMA_COMPLEX_CR);
}

} // namespace

// Flags Cb or Cr as complex when its prediction error exceeds twice that of luma or, on request,
// when its source variance is high. The result accumulates in ctx->chroma_complexity: a call can
// add a plane but not clear one, so the caller must reset it for a new block.
extern "C" void detect_complex_chroma(ModeDecisionContext *ctx, const ModeDecisionCandidateBuffer *slot,
                                      const UdPictureBufferDesc *input, const BlockSampleOffsets *offsets,
                                      uint8_t variance_test) {
    uint8_t state = ctx->chroma_complexity;
    // With both planes flagged nothing more can be added, so the SAD work is skipped.
    if (state == CHROMA_COMPLEX_BOTH)
        return;
    const BlockGeometry       *g    = ctx->current_geometry;
    const bool                 hbd  = ctx->hbd_md != 0;
    const UdPictureBufferDesc *pred = slot->prediction;
    const uint32_t             cw = g->width_uv, ch = g->height_uv;
    // Row subsampling shift: chroma heights from 9 use every fourth row, 5 to 8 every second,
    // smaller ones all. A height of 16 gives q = 2, hence 4 rows at four times the stride. The
    // sums are not scaled back, because all three planes use the same rows and are only compared
    // with each other.
    const uint32_t             q  = ch >= 9 ? 2 : (ch >= 5 ? 1 : 0);
    const uint32_t             rows = ch >> q;
    // Luma is measured over a chroma-sized area at the block's top-left corner, so its sum covers
    // as many samples as each chroma sum. Doubling it means a chroma plane must have more than
    // twice the luma error to be flagged.
    const uint32_t luma = 2 * block_sad(hbd, input->plane_y, offsets->input_luma, (uint32_t)input->stride_y << q,
                                        pred->plane_y, offsets->block_luma, (uint32_t)pred->stride_y << q, cw, rows);
    // A plane that is already flagged is not measured again. Its sum stays 0, which can never
    // exceed the unsigned luma sum, so the tests below ignore it.
    const uint32_t cb = state == CHROMA_COMPLEX_NONE || state == CHROMA_COMPLEX_CR
                            ? block_sad(hbd, input->plane_cb, offsets->input_chroma, (uint32_t)input->stride_cb << q,
                                        pred->plane_cb, offsets->block_chroma, (uint32_t)pred->stride_cb << q, cw, rows)
                            : 0;
    const uint32_t cr = state == CHROMA_COMPLEX_NONE || state == CHROMA_COMPLEX_CB
                            ? block_sad(hbd, input->plane_cr, offsets->input_chroma, (uint32_t)input->stride_cr << q,
                                        pred->plane_cr, offsets->block_chroma, (uint32_t)pred->stride_cr << q, cw, rows)
                            : 0;
    // When only Cb exceeds luma, with_plane still yields both if Cr was flagged on entry, since cr
    // is then 0 and cannot show it here.
    if (luma < cb)
        state = luma < cr ? (uint8_t)CHROMA_COMPLEX_BOTH : with_plane(state, 1);
    else if (luma < cr)
        state = with_plane(state, 2);
    // This test looks at the source alone, so it can flag a plane that the prediction happened to
    // match well.
    if (variance_test) {
        const BlockSize bsize = (BlockSize)g->block_size_uv;
        // log2 of the sample count. The tables count in units of 4 samples, so each dimension adds
        // 2: a 16x16 chroma block gives 2 + 2 + 4 = 8, for 256 samples.
        const uint32_t  n     = (uint32_t)(Mi_Width_Log2[bsize] + Mi_Height_Log2[bsize]) + 4;
        const uint32_t  v_cb  = chroma_variance(hbd, input->plane_cb, offsets->input_chroma, input->stride_cb, bsize, n);
        const uint32_t  v_cr  = chroma_variance(hbd, input->plane_cr, offsets->input_chroma, input->stride_cr, bsize, n);
        if (v_cb > kComplexVariance)
            state = v_cr > kComplexVariance ? (uint8_t)CHROMA_COMPLEX_BOTH : with_plane(state, 1);
        else if (v_cr > kComplexVariance)
            state = with_plane(state, 2);
    }
    ctx->chroma_complexity = state;
}

/* ---- chroma from luma ---- */

namespace {

// The chroma mode value of chroma from luma, directly after the 13 intra modes 0 to 12. It also
// indexes the chroma mode rate table.
constexpr uint32_t kUvCflPred = 13;
// These values are the base-3 digits of the joint sign, see cfl_alpha_of, so their numbering must
// not change.
enum { CFL_SIGN_ZERO = 0, CFL_SIGN_NEG = 1, CFL_SIGN_POS = 2 };

// Strides and width are in samples; bytes is the sample size, 1 or 2, and scales them all. The
// planes must not overlap, as memcpy is used.
void copy_rows(const uint8_t *src, uint32_t src_stride, uint8_t *dst, uint32_t dst_stride, uint32_t w, uint32_t h,
               uint32_t bytes) {
    for (uint32_t r = 0; r < h; ++r)
        memcpy(dst + (size_t)r * dst_stride * bytes, src + (size_t)r * src_stride * bytes, (size_t)w * bytes);
}

// Rounds down: 16 gives 4, 24 also gives 4, and 0 gives 0.
uint32_t log2_of(uint32_t v) {
    uint32_t n = 0;
    while ((1u << (n + 1)) <= v) ++n;
    return n;
}

} // namespace

// Decodes one plane's signed alpha. joint_sign + 1 equals 3 * sign_u + sign_v, so joint sign 6
// with index 0x35 gives 7 = 3 * 2 + 1: Cb is positive with index 3, alpha 4, and Cr is negative
// with index 5, alpha -6.
extern "C" int32_t cfl_alpha_of(uint8_t joint_sign, uint8_t alpha_idx, int32_t plane) {
    // Multiplying by 11 and shifting by 5 divides by 3 exactly for the values 1 to 8 that joint
    // signs 0 to 7 produce: 5 gives 55 >> 5 = 1 and 6 gives 66 >> 5 = 2.
    const int32_t sign_u = ((joint_sign + 1) * 11) >> 5;
    const int32_t sign_v = joint_sign + 1 - 3 * sign_u;
    const int32_t sign   = plane == 1 ? sign_u : sign_v;
    // Cb's index sits in the high four bits and Cr's in the low four.
    const int32_t index  = plane == 1 ? alpha_idx >> 4 : alpha_idx & 15;
    // Index 0 means magnitude 1, so magnitudes run from 1 to 16 and a zero alpha can only be
    // expressed through the sign.
    return sign == CFL_SIGN_ZERO ? 0 : (sign == CFL_SIGN_POS ? index + 1 : -(index + 1));
}

// Rebuilds the candidate's luma, prediction plus inverse-transformed residual, into ctx->cfl_luma,
// one transform block at a time. It needs the luma coefficients, eobs and transform types of this
// slot to be final, because CfL must work from the luma the decoder will have.
extern "C" void reconstruct_luma_for_cfl(const PictureControlSet *pcs, ModeDecisionContext *ctx,
                                         ModeDecisionCandidateBuffer *slot) {
    const BlockGeometry         *g     = ctx->current_geometry;
    const ModeDecisionCandidate *cand  = slot->cand;
    const uint32_t               d     = cand->block_mi.tx_depth;
    // Transform block positions are stored separately for inter-like and intra blocks, so the
    // order must match the one used when the coefficients were produced.
    const int32_t                order = md_inter_like(cand) ? 1 : 0;
    const uint8_t                hbd   = ctx->hbd_md != 0;
    const UdPictureBufferDesc   *pred  = slot->prediction;
    const uint32_t               tw = g->tx_width[d], th = g->tx_height[d], stride = ctx->sb_size;
    uint32_t                     coeff_offset = 0;
    // Coefficients are packed by transform block rather than by picture position, hence an offset
    // that grows by tw * th: 256 for each 16x16 transform.
    for (uint32_t i = 0; i < g->tx_count[d]; ++i, coeff_offset += tw * th) {
        const uint32_t x = g->tx_origin_x[order][d][i], y = g->tx_origin_y[order][d][i];
        const uint32_t pred_off = y * pred->stride_y + x, off = y * stride + x;
        // Bit i tells whether transform block i has coefficients. Without any, the reconstruction
        // equals the prediction and a copy is enough.
        if (slot->y_has_coeff & (1u << i))
            ryx_aom_inv_transform_recon(pcs, ctx, pred->plane_y, pred_off, pred->stride_y, ctx->cfl_luma, off, stride,
                                        (const int32_t *)slot->transform_coeffs->plane_y, coeff_offset, hbd,
                                        (TxSize)g->tx_size[d], (TxfmType)cand->tx_type[i], COMPONENT_LUMA,
                                        slot->eob[i]);
        else
            copy_rows(pred->plane_y + (size_t)pred_off * (hbd ? 2 : 1), pred->stride_y,
                      ctx->cfl_luma + (size_t)off * (hbd ? 2 : 1), stride, tw, th, hbd ? 2 : 1);
    }
}

// Leaves the block's subsampled, zero-mean luma in ctx->cfl_ac. It must run before
// evaluate_cfl_alpha or apply_cfl_prediction, which both read that buffer, and has to be repeated
// whenever the luma choice changes.
extern "C" void prepare_cfl_luma(const PictureControlSet *pcs, ModeDecisionContext *ctx,
                                 ModeDecisionCandidateBuffer *slot) {
    reconstruct_luma_for_cfl(pcs, ctx, slot);
    const BlockGeometry *g  = ctx->current_geometry;
    const uint32_t       cw = g->width_uv, ch = g->height_uv;
    // Where chroma is as wide or as high as luma, the chroma block also covers the neighbouring
    // 4-sample luma block, so the luma extent is doubled. A 4x16 luma block with 4x8 chroma reads
    // 8x16 luma samples.
    const uint32_t       lw = cw == g->width ? 2 * cw : g->width, lh = ch == g->height ? 2 * ch : g->height;
    // Rounding the origin down to a multiple of 8 starts the area at that earlier neighbour: an x
    // of 12 becomes 8. The neighbour's samples must already be in cfl_luma, since the call above
    // writes the current block only.
    const size_t         off = (size_t)(g->origin_y & ~7u) * ctx->sb_size + (g->origin_x & ~7u);
    if (ctx->hbd_md)
        ryx_cfl_luma_subsampling_420_hbd((const uint16_t *)ctx->cfl_luma + off, ctx->sb_size, ctx->cfl_ac,
                                         (int32_t)lw, (int32_t)lh);
    else
        ryx_cfl_luma_subsampling_420_lbd(ctx->cfl_luma + off, ctx->sb_size, ctx->cfl_ac, (int32_t)lw, (int32_t)lh);
    // Removing the average leaves only the luma variation, as the DC prediction already supplies
    // the chroma mean. The last arguments are the rounding term and the shift: 32 and 6 for an 8x8
    // chroma block.
    ryx_subtract_average(ctx->cfl_ac, (int32_t)cw, (int32_t)ch, (int32_t)(cw * ch) / 2,
                         (int32_t)(log2_of(cw) + log2_of(ch)));
}

// Measures the selected planes with the candidate's alpha. The CfL prediction is built in
// ctx->cfl_prediction, so the DC prediction in slot->prediction survives and many alphas can be
// tried on it; slot->residual is overwritten by each trial. Results are added to *dist and *rate,
// so callers must zero them first.
extern "C" void evaluate_cfl_alpha(const PictureControlSet *pcs, ModeDecisionCandidateBuffer *slot,
                                   ModeDecisionContext *ctx, uint32_t component, const UdPictureBufferDesc *input,
                                   uint32_t input_chroma_offset, uint32_t block_chroma_offset, BlockDistortion *dist,
                                   uint64_t *rate, uint8_t zero_alpha) {
    const BlockGeometry         *g    = ctx->current_geometry;
    const ModeDecisionCandidate *cand = slot->cand;
    const uint8_t                hbd  = ctx->hbd_md != 0;
    const uint32_t               cw = g->width_uv, ch = g->height_uv;
    for (int32_t plane = 1; plane <= 2; ++plane) {
        const bool selected = component == COMPONENT_CHROMA || component == COMPONENT_ALL ||
                              component == (uint32_t)(plane == 1 ? COMPONENT_CHROMA_CB : COMPONENT_CHROMA_CR);
        if (!selected)
            continue;
        // With zero_alpha set the candidate's sign and index fields are ignored, and the plane is
        // measured with the DC prediction alone.
        const int32_t alpha = zero_alpha ? 0 : cfl_alpha_of(cand->block_mi.cfl_alpha_signs,
                                                           cand->block_mi.cfl_alpha_idx, plane);
        const UdPictureBufferDesc *dc  = slot->prediction;
        UdPictureBufferDesc       *dst = ctx->cfl_prediction;
        uint8_t       *dc_plane  = plane == 1 ? dc->plane_cb : dc->plane_cr;
        uint8_t       *dst_plane = plane == 1 ? dst->plane_cb : dst->plane_cr;
        const uint32_t dc_stride = plane == 1 ? dc->stride_cb : dc->stride_cr;
        const uint32_t dst_stride = plane == 1 ? dst->stride_cb : dst->stride_cr;
        if (hbd)
            ryx_cfl_predict_hbd(ctx->cfl_ac, (const uint16_t *)dc_plane + block_chroma_offset, (int32_t)dc_stride,
                                (uint16_t *)dst_plane + block_chroma_offset, (int32_t)dst_stride, alpha, 10,
                                (int32_t)cw, (int32_t)ch);
        else
            ryx_cfl_predict_lbd(ctx->cfl_ac, dc_plane + block_chroma_offset, (int32_t)dc_stride,
                                dst_plane + block_chroma_offset, (int32_t)dst_stride, alpha, 8, (int32_t)cw,
                                (int32_t)ch);
        const UdPictureBufferDesc *res = slot->residual;
        md_residual(hbd, plane == 1 ? input->plane_cb : input->plane_cr, input_chroma_offset,
                    plane == 1 ? input->stride_cb : input->stride_cr, dst_plane, block_chroma_offset, dst_stride,
                    (int16_t *)(plane == 1 ? res->plane_cb : res->plane_cr), block_chroma_offset,
                    plane == 1 ? res->stride_cb : res->stride_cr, cw, ch);
        // The chroma loop takes records for both planes, but only those of the plane evaluated
        // here are read afterwards.
        uint64_t cb_dist[DIST_RECORD_SIZE] = {0, 0, 0, 0}, cr_dist[DIST_RECORD_SIZE] = {0, 0, 0, 0};
        uint64_t cb_rate = 0, cr_rate = 0;
        ryx_aom_full_loop_chroma(pcs, ctx, slot, input, plane == 1 ? COMPONENT_CHROMA_CB : COMPONENT_CHROMA_CR,
                                 ctx->qindex, cb_dist, cr_dist, &cb_rate, &cr_rate, 0);
        for (int k = 0; k < DIST_RECORD_SIZE; ++k) dist->dist[k] += plane == 1 ? cb_dist[k] : cr_dist[k];
        *rate += plane == 1 ? cb_rate : cr_rate;
    }
}

// Finds the cheapest joint sign and pair of alpha indices. Each plane's best cost is kept per
// joint sign, so the planes are searched separately and joined by sum instead of trying every
// pair. It returns the total including the mode's rate, or MD_MAX_COST with the outputs untouched.
// The candidate's alpha fields are left at the last trial, so the caller must set them.
extern "C" uint64_t search_cfl_alpha(const PictureControlSet *pcs, ModeDecisionCandidateBuffer *slot,
                                     ModeDecisionContext *ctx, const UdPictureBufferDesc *input,
                                     uint32_t input_chroma_offset, uint32_t block_chroma_offset, uint8_t *best_idx,
                                     uint8_t *best_sign) {
    ModeDecisionCandidate          *cand   = slot->cand;
    const MdRateEstimationContext  *rt     = ctx->rate_tables;
    const uint64_t                  lambda = ctx->full_lambda[ctx->hbd_md ? 1 : 0];
    // The CfL mode's own rate does not depend on alpha, so it is computed once and added only when
    // two plane costs are joined.
    const uint64_t                  mode_cost =
        ((uint64_t)rt->uv_mode_rate[1][cand->block_mi.pred_mode][kUvCflPred] * lambda + 256) >> 9;
    const uint32_t reach = ctx->full_cost.cfl_reach;
    // cost_of and index_of are indexed by joint sign, then plane. MD_MAX_COST marks a plane not
    // yet priced under that sign.
    uint64_t       best_total = MD_MAX_COST, cost_of[8][2];
    uint8_t        index_of[8][2] = {{0}};
    uint8_t        joint = 0;
    bool           found = false;
    for (auto &c : cost_of) c[0] = c[1] = MD_MAX_COST;
    // Reads the alpha from the candidate, so the sign and index fields must be set before each
    // call. The record and rate start from zero because evaluate_cfl_alpha accumulates.
    auto evaluate = [&](int32_t p, uint64_t &d0, uint64_t &rate) {
        BlockDistortion dist = {{0, 0, 0, 0}};
        rate                 = 0;
        evaluate_cfl_alpha(pcs, slot, ctx, p == 0 ? COMPONENT_CHROMA_CB : COMPONENT_CHROMA_CR, input,
                           input_chroma_offset, block_chroma_offset, &dist, &rate, 0);
        d0 = dist.dist[DIST_RECON];
    };
    // The rate of the signs and index is added to the coefficient rate before weighting, so
    // rounding happens once per plane.
    auto cost = [&](uint64_t d0, uint64_t rate, int32_t j, int32_t p, int32_t k) {
        return d0 * 128 + ((((uint64_t)rt->cfl_alpha_rate[j][p][k] + rate) * lambda + 256) >> 9);
    };
    /* Zero alpha of each plane prices every joint sign whose sign of that plane is zero. */
    for (int32_t p = 0; p < 2; ++p) {
        // Joint sign 0 decodes to a zero Cb sign and 2 to a zero Cr sign, so each pass measures
        // its plane with alpha 0.
        cand->block_mi.cfl_alpha_signs = p == 0 ? 0 : 2;
        cand->block_mi.cfl_alpha_idx   = 0;
        uint64_t d0, rate;
        evaluate(p, d0, rate);
        // A rate of INT64_MAX marks a rejected evaluation. The entries then stay at MD_MAX_COST
        // and cannot form a total.
        if (rate == (uint64_t)INT64_MAX)
            continue;
        // Joint signs 0 and 1 have a zero Cb sign with a negative or positive Cr; 2 and 5 have a
        // zero Cr sign with a negative or positive Cb. Both signs zero has no joint value.
        const int32_t js[2][2] = {{0, 1}, {2, 5}};
        for (int32_t j : js[p]) cost_of[j][p] = cost(d0, rate, j, p, 0);
    }
    for (int32_t p = 0; p < 2; ++p)
        for (int32_t s = CFL_SIGN_NEG; s <= CFL_SIGN_POS; ++s) {
            // Controls how far the index search goes: indices up to reach are always tried, later
            // ones only while credit is at least k. With reach 1, improvements at 0 and 1 raise
            // credit to 2, so 2 is tried; without a gain there the search stops at 3. With reach 0
            // only index 0 is tried.
            uint32_t credit = 0;
            for (int32_t k = 0; k < 16; ++k) {
                if ((uint32_t)k > reach && credit < (uint32_t)k)
                    break;
                // 17 * k writes k into both halves of the byte, so the plane being measured finds
                // it wherever its index lies: 3 becomes 0x33.
                cand->block_mi.cfl_alpha_idx = (uint8_t)(17 * k);
                bool     improved = false;
                uint64_t d0 = 0, rate = 0;
                // o is the other plane's sign. It does not affect this plane's samples, only the
                // rate of the joint sign.
                for (int32_t o = CFL_SIGN_ZERO; o <= CFL_SIGN_POS; ++o) {
                    // The inverse of the decoding in cfl_alpha_of: Cb positive (s = 2) with Cr
                    // negative (o = 1) gives 3 * 2 + 1 - 1 = 6. Since s is at least 1, j is never
                    // negative.
                    const int32_t j = p == 0 ? 3 * s + o - 1 : 3 * o + s - 1;
                    // One evaluation serves all three joint signs of this plane's alpha. It has to
                    // happen on the first pass of o, because the later passes reuse d0 and rate.
                    if (o == CFL_SIGN_ZERO) {
                        cand->block_mi.cfl_alpha_signs = (uint8_t)j;
                        evaluate(p, d0, rate);
                        // Leaves only the loop over o. The index counts as no improvement, and
                        // credit decides whether larger ones are still tried.
                        if (rate == (uint64_t)INT64_MAX)
                            break;
                    }
                    const uint64_t c = cost(d0, rate, j, p, k);
                    // The strict comparison keeps the smaller index on a tie.
                    if (c < cost_of[j][p]) {
                        cost_of[j][p]  = c;
                        index_of[j][p] = (uint8_t)k;
                        improved       = true;
                        // A total exists only once the other plane has a cost under the same joint
                        // sign. Improving either plane of the winning sign lowers its total as
                        // well, so index_of still matches joint when the search ends.
                        if (cost_of[j][1 - p] != MD_MAX_COST && c + mode_cost + cost_of[j][1 - p] < best_total) {
                            best_total = c + mode_cost + cost_of[j][1 - p];
                            joint      = (uint8_t)j;
                            found      = true;
                        }
                    }
                }
                if (improved)
                    credit += reach;
            }
        }
    // Packs the indices as cfl_alpha_of reads them: Cb 3 and Cr 5 give 53.
    if (best_total != MD_MAX_COST) {
        *best_idx  = found ? (uint8_t)(index_of[joint][0] * 16 + index_of[joint][1]) : 0;
        *best_sign = joint;
    }
    return best_total;
}

// Both planes share one input offset and one block offset, in samples. The residual must be
// refreshed through this after any change of prediction, because the chroma full loop is run on
// slot->residual.
extern "C" void md_chroma_residuals(const ModeDecisionContext *ctx, ModeDecisionCandidateBuffer *slot,
                                    const UdPictureBufferDesc *input, uint32_t input_chroma_offset,
                                    uint32_t block_chroma_offset, const UdPictureBufferDesc *pred) {
    const BlockGeometry       *g   = ctx->current_geometry;
    const UdPictureBufferDesc *res = slot->residual;
    for (int32_t plane = 1; plane <= 2; ++plane)
        md_residual(ctx->hbd_md != 0, plane == 1 ? input->plane_cb : input->plane_cr, input_chroma_offset,
                    plane == 1 ? input->stride_cb : input->stride_cr, plane == 1 ? pred->plane_cb : pred->plane_cr,
                    block_chroma_offset, plane == 1 ? pred->stride_cb : pred->stride_cr,
                    (int16_t *)(plane == 1 ? res->plane_cb : res->plane_cr), block_chroma_offset,
                    plane == 1 ? res->stride_cb : res->stride_cr, g->width_uv, g->height_uv);
}

// Works in place: the slot must hold the DC prediction on entry and the CfL prediction replaces
// it. It must therefore run once per DC prediction, as a second call would add the luma term
// again. ctx->cfl_ac must belong to this block.
extern "C" void apply_cfl_prediction(ModeDecisionContext *ctx, ModeDecisionCandidateBuffer *slot,
                                     uint32_t block_chroma_offset) {
    const BlockGeometry *g    = ctx->current_geometry;
    const BlockModeInfo &mi   = slot->cand->block_mi;
    UdPictureBufferDesc *pred = slot->prediction;
    for (int32_t plane = 1; plane <= 2; ++plane) {
        const int32_t  alpha  = cfl_alpha_of(mi.cfl_alpha_signs, mi.cfl_alpha_idx, plane);
        uint8_t       *p      = plane == 1 ? pred->plane_cb : pred->plane_cr;
        const int32_t  stride = plane == 1 ? pred->stride_cb : pred->stride_cr;
        if (ctx->hbd_md)
            ryx_cfl_predict_hbd(ctx->cfl_ac, (const uint16_t *)p + block_chroma_offset, stride,
                                (uint16_t *)p + block_chroma_offset, stride, alpha, 10, g->width_uv, g->height_uv);
        else
            ryx_cfl_predict_lbd(ctx->cfl_ac, p + block_chroma_offset, stride, p + block_chroma_offset, stride, alpha,
                                8, g->width_uv, g->height_uv);
    }
}


/* ---- CfL trial and chroma-mode replacement ---- */

namespace {

/* Predicts the chroma planes of the slot's candidate alone. */
void predict_chroma_only(const PictureControlSet *pcs, ModeDecisionContext *ctx, ModeDecisionCandidateBuffer *slot) {
    // Both flags are saved and put back, so the surrounding stage keeps its own settings whatever
    // they were.
    const uint8_t only = ctx->chroma_only, predict = ctx->predict_chroma;
    ctx->chroma_only = ctx->predict_chroma = 1;
    md_intra_prediction(0, ctx, pcs, slot);
    ctx->chroma_only    = only;
    ctx->predict_chroma = predict;
}

// Distortion is weighted by 128 and the rate term is rounded at a shift of 9. With lambda 512,
// rate 1000 and distortion 10 the cost is 1280 + 1000 = 2280. Costs are comparable only if they
// all use this scale, as the CfL search does.
uint64_t rd_cost(uint64_t lambda, uint64_t rate, uint64_t dist) { return dist * 128 + ((lambda * rate + 256) >> 9); }

// The full-cost lambda exists once per bit depth, and distortions measured at 10 bits need the
// second entry.
uint64_t md_full_lambda_of(const ModeDecisionContext *ctx) { return ctx->full_lambda[ctx->hbd_md ? 1 : 0]; }

} // namespace

// Tries CfL against the candidate's present chroma mode and leaves the slot with the winner's mode
// fields and prediction. If the independent search has run, CfL is kept without a comparison,
// because choose_chroma_after_cfl later weighs it against that search's result. slot->residual
// still holds a trial on return, so the residuals must be recomputed before coding chroma.
extern "C" void search_cfl(const PictureControlSet *pcs, ModeDecisionCandidateBuffer *slot, ModeDecisionContext *ctx,
                           const UdPictureBufferDesc *input, uint32_t input_chroma_offset,
                           uint32_t block_chroma_offset) {
    ModeDecisionCandidate *cand  = slot->cand;
    BlockModeInfo         &mi    = cand->block_mi;
    // The chroma mode, angle and transform type are overwritten for the trial and are needed again
    // if CfL loses.
    const uint32_t         u     = mi.uv_mode;
    const int8_t           delta = mi.angle_delta[1];
    const uint8_t          txt   = cand->tx_type_uv;
    const uint64_t         lambda = md_full_lambda_of(ctx);
    uint64_t               plain  = MD_COST_MAX;
    // The present mode is priced only when its cost is compared below. This uses slot->prediction
    // as it stands, so it must come before anything replaces that prediction.
    if (!ctx->chroma_search_done) {
        mi.cfl_alpha_signs = mi.cfl_alpha_idx = 0;
        const uint64_t m = intra_uv_mode_rate(pcs, ctx, slot, 0);
        md_chroma_residuals(ctx, slot, input, input_chroma_offset, block_chroma_offset, slot->prediction);
        uint64_t cb[DIST_RECORD_SIZE] = {0, 0, 0, 0}, cr[DIST_RECORD_SIZE] = {0, 0, 0, 0}, cb_rate = 0, cr_rate = 0;
        ryx_aom_full_loop_chroma(pcs, ctx, slot, input, COMPONENT_CHROMA, ctx->qindex, cb, cr, &cb_rate, &cr_rate, 0);
        plain = rd_cost(lambda, cb_rate + cr_rate + m, cb[DIST_RECON] + cr[DIST_RECON]);
    }
    // These fields must be set before the prediction and the alpha search, which both read them
    // from the candidate.
    mi.uv_mode        = kUvCflPred;
    mi.angle_delta[1] = 0;
    cand->tx_type_uv  = DCT_DCT;
    // A candidate that came in with DC or CfL has the DC prediction in its slot already, so only
    // other modes need a new one.
    if (u != DC_PRED && u != kUvCflPred)
        predict_chroma_only(pcs, ctx, slot); // the DC prediction CfL adds to
    prepare_cfl_luma(pcs, ctx, slot);
    uint8_t        idx = 0, sign = 0;
    const uint64_t cfl = search_cfl_alpha(pcs, slot, ctx, input, input_chroma_offset, block_chroma_offset, &idx, &sign);
    // Without the independent search CfL must be strictly cheaper, and a failed alpha search never
    // wins.
    if (ctx->chroma_search_done || (cfl != MD_COST_MAX && cfl < plain)) {
        mi.uv_mode         = kUvCflPred;
        mi.cfl_alpha_signs = sign;
        mi.cfl_alpha_idx   = idx;
        apply_cfl_prediction(ctx, slot, block_chroma_offset);
        return;
    }
    // A candidate that arrived as CfL has no plain mode to return to and becomes DC, the mode its
    // slot was predicted with.
    mi.uv_mode         = u == kUvCflPred ? (uint32_t)DC_PRED : u;
    mi.angle_delta[1]  = delta;
    cand->tx_type_uv   = txt;
    mi.cfl_alpha_signs = mi.cfl_alpha_idx = 0;
    // The alpha search wrote its trials to ctx->cfl_prediction, so the slot still holds DC. Any
    // other restored mode has to be predicted again.
    if (mi.uv_mode != DC_PRED)
        predict_chroma_only(pcs, ctx, slot);
}

// Weighs the slot's evaluated chroma choice against the independent search's best for the same
// luma mode. On entry the distortions and rates describe the current choice; if it loses, mode,
// prediction, coefficients, distortions and rates are all replaced together.
// slot->fast_chroma_rate is set on every path.
extern "C" void choose_chroma_after_cfl(const PictureControlSet *pcs, const UdPictureBufferDesc *input,
                                        ModeDecisionContext *ctx, uint32_t input_chroma_offset,
                                        uint32_t block_chroma_offset, ModeDecisionCandidateBuffer *slot,
                                        uint32_t qindex, BlockDistortion *cb_dist, BlockDistortion *cr_dist,
                                        uint64_t *cb_rate, uint64_t *cr_rate) {
    const BlockGeometry   *g      = ctx->current_geometry;
    ModeDecisionCandidate *cand   = slot->cand;
    BlockModeInfo         &mi     = cand->block_mi;
    const uint64_t         lambda = md_full_lambda_of(ctx);
    const uint64_t         m      = intra_uv_mode_rate(pcs, ctx, slot, 1);
    const uint64_t current = rd_cost(lambda, *cb_rate + *cr_rate + m, cb_dist->dist[DIST_RECON] + cr_dist->dist[DIST_RECON]);
    // The best_uv tables are indexed by intra luma mode, so any other prediction mode falls back
    // to the DC entry.
    const uint32_t luma    = mi.pred_mode < INTRA_MODES ? mi.pred_mode : (uint32_t)DC_PRED;
    // Without the independent search the best_uv tables have not been filled for this block, so
    // only the mode rate is recorded.
    if (!ctx->chroma_search_done) {
        slot->fast_chroma_rate = m;
        return;
    }
    // A palette block's UV_DC also prices the chroma palette flag.
    int64_t        palette = 0;
    const uint32_t x = ctx->blk_origin_x, y = ctx->blk_origin_y;
    // A block under 8 samples in a dimension carries chroma only at the odd 4-sample position. A
    // 4x8 block at x = 12, y = 8 passes since 12 & 4 is set; at x = 8 it does not.
    const bool     carries_chroma = ((x & 4) || g->width >= 8) && ((y & 4) || g->height >= 8);
    if (ctx->best_uv_mode[luma] == DC_PRED && ryx_aom_is_palette_allowed(pcs, (BlockSize)g->block_size) &&
        carries_chroma && cand->palette && cand->palette_size[0]) {
        // The search priced its modes on candidates without a palette. The correction is the
        // flag's cost with a luma palette minus its cost without one, which can be negative, hence
        // the signed type.
        const MdRateEstimationContext *rt = ctx->rate_tables;
        const uint32_t                 uv = cand->palette_size[1] != 0;
        palette = (int64_t)(((uint64_t)rt->palette_uv_mode_rate[1][uv] * lambda + 256) >> 9) -
                  (int64_t)(((uint64_t)rt->palette_uv_mode_rate[0][uv] * lambda + 256) >> 9);
    }
    // On a tie the current choice stays, which saves a new prediction and transform pass.
    if (palette + (int64_t)ctx->best_uv_cost[luma] >= (int64_t)current) {
        slot->fast_chroma_rate = m;
        return;
    }
    mi.uv_mode             = ctx->best_uv_mode[luma];
    mi.angle_delta[1]      = ctx->best_uv_angle[luma];
    mi.cfl_alpha_signs     = mi.cfl_alpha_idx = 0;
    // Must follow the mode changes above, because the rate is computed from the slot's candidate.
    slot->fast_chroma_rate = intra_uv_mode_rate(pcs, ctx, slot, 1);
    cand->tx_type_uv       = (uint8_t)get_intra_uv_tx_type(mi.uv_mode, (TxSize)g->tx_size_uv[0],
                                                           pcs->ppcs->frm_hdr.reduced_tx_set);
    // Clears the chroma results of the rejected choice, so that the evaluation below starts from
    // zero and no old end-of-block position or coefficient flag survives.
    for (uint32_t i = MD_TXB_CB; i < MD_TXB_SLOTS; ++i) slot->eob[i] = 0;
    slot->u_has_coeff = slot->v_has_coeff = 0;
    *cb_dist = *cr_dist = BlockDistortion{{0, 0, 0, 0}};
    *cb_rate = *cr_rate = 0;
    // The order matters: the prediction uses the new mode, the residual uses that prediction, and
    // the full loop uses that residual.
    predict_chroma_only(pcs, ctx, slot);
    md_chroma_residuals(ctx, slot, input, input_chroma_offset, block_chroma_offset, slot->prediction);
    ryx_aom_full_loop_chroma(pcs, ctx, slot, input, COMPONENT_CHROMA, qindex, cb_dist->dist, cr_dist->dist, cb_rate,
                             cr_rate, 1);
}

/* ---- independent chroma search ---- */

namespace {

/* Chroma candidates of the search: at most DC, 8 directional modes with 7
 * deltas and the 4 smooth and Paeth modes. */
constexpr uint32_t kChromaSearchMax = 61;

// One chroma mode with its angle delta, the unit in which both searches list and compare
// candidates.
struct ChromaPair {
    uint32_t mode;
    int8_t   delta;
};

/* Builds the chroma-only candidate of a pair at candidate index base + n and
 * counts it, unless the lossless rule drops it. */
void add_chroma_candidate(const PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t base, ChromaPair pair,
                          uint32_t *n) {
    // A dropped candidate leaves *n unchanged, so the next pair reuses its record and the kept
    // ones stay contiguous. The caller must ensure that base + *n is within the candidate array.
    ModeDecisionCandidate *c = &ctx->candidates[base + *n];
    memset(c, 0, sizeof(*c));
    BlockModeInfo &mi     = c->block_mi;
    // A placeholder luma mode: choose_for_luma_mode later writes each real luma mode here to price
    // the pair under it.
    mi.pred_mode          = DC_PRED;
    mi.uv_mode            = pair.mode;
    mi.angle_delta[1]     = pair.delta;
    mi.filter_intra_mode  = FILTER_INTRA_MODE_NONE;
    mi.ref_frame[0]       = INTRA_FRAME;
    mi.ref_frame[1]       = NONE_FRAME;
    mi.motion_mode        = SIMPLE_TRANSLATION;
    c->tx_type_uv         = (uint8_t)get_intra_uv_tx_type(pair.mode, (TxSize)ctx->current_geometry->tx_size_uv[0],
                                                          pcs->ppcs->frm_hdr.reduced_tx_set);
    // Lossless segments keep only pairs whose derived transform type is DCT_DCT.
    if (ryx_av1_get_lossless(pcs, ctx->current_block->segment_id) && c->tx_type_uv != DCT_DCT)
        return;
    ++*n;
}

/* The chroma search's stage settings, kept to be restored. */
struct SearchSettings {
    uint8_t spatial, rdoq, rdoq_stage, rate_level, predict_chroma, chroma_now, chroma_only;
    int32_t stage;
};

// Switches the context to chroma-only evaluation and returns the previous settings. Every call
// must be matched by leave_search, or the luma stages that follow would run with chroma-only
// flags.
SearchSettings enter_search(ModeDecisionContext *ctx) {
    const SearchSettings saved = {ctx->spatial_sse_allowed,        ctx->rdoq_allowed,   ctx->md_stage_rdoq,
                                  ctx->full_cost.rate_approx_level, ctx->predict_chroma, ctx->full_cost.chroma_now,
                                  ctx->chroma_only,                 ctx->md_stage};
    ctx->spatial_sse_allowed         = ctx->ctrls.spatial_sse_stage < 3;
    // RDOQ runs in the search: the stage's request too, or it would be
    // whatever the thread's last block left.
    ctx->rdoq_allowed                = 1;
    ctx->md_stage_rdoq               = 1;
    ctx->full_cost.rate_approx_level = 1;
    ctx->predict_chroma              = 1;
    ctx->full_cost.chroma_now        = 1;
    ctx->chroma_only                 = 1;
    return saved;
}

void leave_search(ModeDecisionContext *ctx, const SearchSettings &s) {
    ctx->spatial_sse_allowed         = s.spatial;
    ctx->rdoq_allowed                = s.rdoq;
    ctx->md_stage_rdoq               = s.rdoq_stage;
    ctx->full_cost.rate_approx_level = s.rate_level;
    ctx->predict_chroma              = s.predict_chroma;
    ctx->full_cost.chroma_now        = s.chroma_now;
    ctx->chroma_only                 = s.chroma_only;
    ctx->md_stage                    = s.stage;
}

/* Evaluation slot of chroma candidate i: the chroma-only slots after M0. */
ModeDecisionCandidateBuffer *chroma_slot(ModeDecisionContext *ctx, uint32_t base, uint32_t i) {
    // Slot i and record base + i always belong together. The slot is bound again on each call but
    // keeps its prediction, so a candidate predicted in one loop can be evaluated in a later one.
    // The luma coefficient state is cleared, as these candidates have no luma.
    ModeDecisionCandidateBuffer *slot = ctx->candidate_buffers[ctx->slot_count_full + i];
    slot->cand                        = &ctx->candidates[base + i];
    slot->y_has_coeff                 = 0;
    slot->luma_nz_count               = 0;
    slot->block_has_coeff             = 0;
    return slot;
}

/* Sum of the Cb and Cr variances of the prediction error, scaled to the
 * sample depth. */
uint64_t chroma_fast_cost(const ModeDecisionContext *ctx, const ModeDecisionCandidateBuffer *slot,
                          const UdPictureBufferDesc *input, uint32_t in_cb, uint32_t in_cr, uint32_t blk) {
    const BlockGeometry       *g    = ctx->current_geometry;
    const MeFnEntry           &fn   = me_fn_table[g->block_size_uv];
    const UdPictureBufferDesc *pred = slot->prediction;
    // Variance ignores a constant offset in the error, so a mode that only misses the mean level
    // is not penalised in this ranking.
    uint64_t                   sum  = 0;
    for (int32_t plane = 1; plane <= 2; ++plane) {
        const uint8_t *src    = plane == 1 ? input->plane_cb : input->plane_cr;
        const uint8_t *ref    = plane == 1 ? pred->plane_cb : pred->plane_cr;
        const int32_t  ss     = plane == 1 ? input->stride_cb : input->stride_cr;
        const int32_t  rs     = plane == 1 ? pred->stride_cb : pred->stride_cr;
        const uint32_t off    = plane == 1 ? in_cb : in_cr;
        uint32_t       sse    = 0;
        if (ctx->hbd_md) // the 10-bit kernels take halved addresses
            sum += fn.variance_hbd10((const uint8_t *)((uintptr_t)((const uint16_t *)(const void *)src + off) >> 1),
                                     ss, (const uint8_t *)((uintptr_t)((const uint16_t *)(const void *)ref + blk) >> 1),
                                     rs, &sse) >> 1;
        else
            sum += fn.variance(src + off, ss, ref + blk, rs, &sse) >> 2;
    }
    return sum;
}

/* Coefficient rate and distortion of both chroma planes of a slot. */
void chroma_full_evaluation(const PictureControlSet *pcs, ModeDecisionContext *ctx, ModeDecisionCandidateBuffer *slot,
                            const UdPictureBufferDesc *input, uint32_t in_off, uint32_t blk, uint64_t *rate,
                            uint64_t *dist) {
    // The slot must already hold the candidate's chroma prediction; it is not made here.
    md_chroma_residuals(ctx, slot, input, in_off, blk, slot->prediction);
    uint64_t cb[DIST_RECORD_SIZE] = {0, 0, 0, 0}, cr[DIST_RECORD_SIZE] = {0, 0, 0, 0}, cb_rate = 0, cr_rate = 0;
    ryx_aom_full_loop_chroma(pcs, ctx, slot, input, COMPONENT_CHROMA, ctx->qindex, cb, cr, &cb_rate, &cr_rate,
                             ctx->spatial_sse_allowed);
    *rate = cb_rate + cr_rate;
    *dist = cb[DIST_RECON] + cr[DIST_RECON];
}

/* The best evaluated chroma choice of luma mode m (step 7 of the search). */
void choose_for_luma_mode(const PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t base, uint32_t m,
                          const uint32_t *evaluated, uint32_t count, const uint64_t *rate, const uint64_t *dist) {
    // Only the chroma mode's rate depends on the luma mode. Coefficient rates and distortions
    // measured once are therefore reused for every m, and just the mode rate is recomputed.
    const uint64_t lambda = md_full_lambda_of(ctx);
    uint64_t       best   = ~0ull;
    for (uint32_t k = 0; k < count; ++k) {
        // rate and dist are indexed by candidate, not by position in the evaluated list. Entries
        // of candidates outside that list are unset and must not be read.
        const uint32_t               i    = evaluated[k];
        ModeDecisionCandidateBuffer *slot = chroma_slot(ctx, base, i);
        // Must be written before the rate call, since the chroma mode rate is conditioned on the
        // luma mode.
        slot->cand->block_mi.pred_mode    = m;
        const uint64_t cost = rd_cost(lambda, intra_uv_mode_rate(pcs, ctx, slot, 0) + rate[i], dist[i]);
        // On a tie the earlier entry of the list wins. With an empty list the tables for m stay as
        // they were.
        if (cost < best) {
            best                   = cost;
            ctx->best_uv_mode[m]   = slot->cand->block_mi.uv_mode;
            ctx->best_uv_angle[m]  = slot->cand->block_mi.angle_delta[1];
            ctx->best_uv_cost[m]   = cost;
        }
    }
}

/* Room for the chroma candidates: only a context built with the extra
 * chroma-only records and slots has it. */
bool chroma_search_room(const ModeDecisionContext *ctx, uint32_t *base) {
    // The extra records lie at the end of the candidate array: a capacity of 500 with 61 extra
    // gives base 439. Fewer than 61 would not hold the largest candidate list.
    if (ctx->extra_slot_count < kChromaSearchMax || ctx->candidate_capacity < ctx->extra_slot_count)
        return false;
    *base = ctx->candidate_capacity - ctx->extra_slot_count;
    return true;
}

// IntraBC blocks carry an intra prediction mode but are predicted from a displaced block, so the
// mode test alone would let them through.
bool intra_like(const ModeDecisionCandidate *c) {
    return c->block_mi.pred_mode < NEARESTMV && !(c->block_mi.flags & MI_FLAG_USE_INTRABC);
}

} // namespace

// DC and the modes above D67_PRED are always included. For the directional modes, level 0 admits
// none, levels 1 to 3 admit all, and higher levels only vertical and horizontal.
extern "C" uint8_t chroma_mode_included(uint32_t mode, uint8_t angular_level) {
    if (mode == DC_PRED || mode > D67_PRED)
        return 1;
    if (!angular_level)
        return 0;
    return angular_level <= 3 || mode == V_PRED || mode == H_PRED;
}

// Finds the best chroma mode for each luma mode before the luma candidates are final. Every pair
// is predicted and ranked by a fast cost, the leading ones get a full evaluation, and those
// results are priced under each luma mode into the best_uv tables. Without the extra slots it
// returns with chroma_search_done unchanged.
extern "C" void independent_chroma_search(const PictureControlSet *pcs, const UdPictureBufferDesc *input,
                                          uint32_t input_cb_offset, uint32_t input_cr_offset,
                                          uint32_t block_chroma_offset, ModeDecisionContext *ctx) {
    uint32_t base;
    if (!chroma_search_room(ctx, &base))
        return;
    const BlockGeometry *g    = ctx->current_geometry;
    const uint8_t        A    = ctx->ctrls.intra.mode;
    // Caps the highest mode at Paeth, so the loops below stay within the intra modes.
    const uint32_t       U    = ctx->ctrls.intra.class_limit < INTRA_MODES ? ctx->ctrls.intra.class_limit : (uint32_t)PAETH_PRED;
    uint32_t             n    = 0;
    for (uint32_t j = DC_PRED; j <= U; ++j) {
        if (!chroma_mode_included(j, A))
            continue;
        // Angle deltas are tried only for directional modes, from BLOCK_8X8 on and at levels below
        // 3. With all modes enabled, level 1 gives 1 + 8 * 7 + 4 = 61 candidates, level 2 keeps
        // deltas -3, 0 and 3 for 1 + 8 * 3 + 4 = 29, and level 3 gives 13.
        const bool deltas = j >= V_PRED && j <= D67_PRED && g->block_size >= BLOCK_8X8 && A < 3;
        for (int8_t d = deltas ? -3 : 0; d <= (deltas ? 3 : 0); ++d)
            if (!(A == 2 && d != -3 && d != 0 && d != 3))
                add_chroma_candidate(pcs, ctx, base, ChromaPair{j, d}, &n);
    }
    const SearchSettings saved = enter_search(ctx);
    for (uint32_t i = 0; i < n; ++i) {
        ModeDecisionCandidateBuffer *slot = chroma_slot(ctx, base, i);
        md_intra_prediction(0, ctx, pcs, slot);
        *slot->fast_cost = chroma_fast_cost(ctx, slot, input, input_cb_offset, input_cr_offset, block_chroma_offset);
    }
    uint32_t ranked[kChromaSearchMax];
    memset(ranked, 0xFF, sizeof(ranked));
    // ranked receives indices into the slot array, so the slot offset has to be subtracted before
    // they are used as candidate numbers.
    sort_buffers_by_fast_cost(ctx, ctx->slot_count_full, n, ranked);
    // The sort has used these costs; marking the slots unused keeps them from being taken for live
    // candidates afterwards.
    for (uint32_t i = 0; i < n; ++i) *ctx->candidate_buffers[ctx->slot_count_full + i]->fast_cost = MD_SLOT_UNUSED_COST;
    const PictureParentControlSet *ppcs  = pcs->ppcs;
    const SequenceControlSet      *scs   = pcs->scs ? pcs->scs : ppcs->scs;
    const bool                     still = scs->static_config.avif || scs->all_intra;
    const uint32_t                 top   = ppcs->temporal_layer_index == ppcs->hierarchical_levels;
    // The number of full evaluations in sixteenths before scaling. A base of 32 with a multiplier
    // of 4 gives 128 / 16 = 8 evaluations.
    const uint32_t base_count = ppcs->slice_type == 1 && !still ? 64 : top ? 16 : 32;
    const uint32_t scaled     = base_count * ctx->ctrls.uv_search.count_multiplier;
    // At least one candidate is evaluated even when scaling gives less than 16, and the next line
    // limits the number to those that exist.
    uint32_t       take       = scaled < 16 ? 1 : scaled / 16;
    take                      = take < n ? take : n;
    uint32_t evaluated[kChromaSearchMax + 1], count = 0;
    bool     has_dc = false;
    for (uint32_t k = 0; k < take; ++k) {
        evaluated[count++] = ranked[k] - ctx->slot_count_full;
        has_dc |= ctx->candidates[base + evaluated[count - 1]].block_mi.uv_mode == (uint32_t)DC_PRED;
    }
    // DC is evaluated even when it ranked too low. This can add one entry beyond take, which is
    // why the list has one spare element.
    if (!has_dc && count < n)
        evaluated[count++] = 0; // the first candidate: UV_DC with delta 0
    uint64_t rate[kChromaSearchMax], dist[kChromaSearchMax];
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t i = evaluated[k];
        chroma_full_evaluation(pcs, ctx, chroma_slot(ctx, base, i), input, input_cb_offset, block_chroma_offset,
                               &rate[i], &dist[i]);
    }
    // Covers the same modes as the candidate loop. Luma modes left out here keep whatever the
    // best_uv tables held.
    for (uint32_t m = DC_PRED; m <= U; ++m)
        if (chroma_mode_included(m, A))
            choose_for_luma_mode(pcs, ctx, base, m, evaluated, count, rate, dist);
    leave_search(ctx, saved);
    // From here on search_cfl keeps CfL without its own comparison, and choose_chroma_after_cfl
    // uses the best_uv tables.
    ctx->chroma_search_done = 1;
}

// The same search limited to what the final candidates need: their distinct chroma pairs plus DC,
// priced only for luma modes that occur among them. The list is short, so all pairs get a full
// evaluation without a fast ranking.
extern "C" void independent_chroma_search_final(const PictureControlSet *pcs, const UdPictureBufferDesc *input,
                                                uint32_t input_cb_offset, uint32_t input_cr_offset,
                                                uint32_t block_chroma_offset, ModeDecisionContext *ctx,
                                                uint32_t final_count) {
    uint32_t base;
    if (!chroma_search_room(ctx, &base))
        return;
    ChromaPair pairs[kChromaSearchMax];
    uint32_t   distinct = 0;
    bool       luma_modes[INTRA_MODES] = {false};
    for (uint32_t k = 0; k < final_count; ++k) {
        const ModeDecisionCandidate *c = ctx->candidate_buffers[ctx->best_candidate_index_array[k]]->cand;
        if (!intra_like(c))
            continue;
        // Recorded before the chroma filter below, so a luma mode whose candidate uses DC or CfL
        // chroma still gets a best choice.
        luma_modes[c->block_mi.pred_mode] = true;
        const uint32_t uv = c->block_mi.uv_mode;
        // DC is appended once after the loop, and CfL is left out because its alpha has a search
        // of its own.
        if (uv == (uint32_t)DC_PRED || uv >= kUvCflPred)
            continue;
        bool seen = false;
        for (uint32_t i = 0; i < distinct && !seen; ++i)
            seen = pairs[i].mode == uv && pairs[i].delta == c->block_mi.angle_delta[1];
        // Stops at 60 pairs to keep the last element for DC; further distinct pairs are dropped.
        if (!seen && distinct + 1 < kChromaSearchMax)
            pairs[distinct++] = ChromaPair{uv, c->block_mi.angle_delta[1]};
    }
    pairs[distinct++] = ChromaPair{(uint32_t)DC_PRED, 0};
    uint32_t n = 0;
    // The lossless rule may drop pairs, so from here on n counts the candidates, not distinct.
    for (uint32_t i = 0; i < distinct; ++i) add_chroma_candidate(pcs, ctx, base, pairs[i], &n);
    const SearchSettings saved = enter_search(ctx);
    uint32_t             evaluated[kChromaSearchMax];
    uint64_t             rate[kChromaSearchMax], dist[kChromaSearchMax];
    for (uint32_t i = 0; i < n; ++i) {
        ModeDecisionCandidateBuffer *slot = chroma_slot(ctx, base, i);
        md_intra_prediction(0, ctx, pcs, slot);
        chroma_full_evaluation(pcs, ctx, slot, input, input_cb_offset, block_chroma_offset, &rate[i], &dist[i]);
        evaluated[i] = i;
    }
    for (uint32_t m = DC_PRED; m < INTRA_MODES; ++m)
        if (luma_modes[m])
            choose_for_luma_mode(pcs, ctx, base, m, evaluated, n, rate, dist);
    leave_search(ctx, saved);
    ctx->chroma_search_done = 1;
}

// Decides whether the late search is worth running: some final intra candidate must stand to gain
// from it, and inter must not be clearly ahead. An empty list or one without intra candidates
// gives 0.
extern "C" uint8_t late_chroma_search_wanted(const ModeDecisionContext *ctx, ModeDecisionCandidateBuffer **slots,
                                             const uint32_t *final_list) {
    const ChromaSearchControls &c       = ctx->ctrls.uv_search;
    uint32_t                    counted = 0;
    uint64_t                    bi = MD_COST_MAX, be = MD_COST_MAX;
    for (uint32_t k = 0; k < ctx->md_stage_3_total_count; ++k) {
        const ModeDecisionCandidateBuffer *s    = slots[final_list[k]];
        const uint64_t                     cost = *s->full_cost;
        if (intra_like(s->cand)) {
            // With late_exclude_dc set, intra candidates that already use DC chroma do not count
            // as a reason to search, but their cost still enters the comparison below.
            if (!(c.late_exclude_dc && s->cand->block_mi.uv_mode == (uint32_t)DC_PRED))
                ++counted;
            bi = cost < bi ? cost : bi;
        } else {
            be = cost < be ? cost : be;
        }
    }
    // late_ratio is a percentage, and 0 turns the test off. At 110, a best inter cost of 100 rules
    // the search out against an intra cost of 111 (11000 < 11100) but not against 110.
    if (c.late_ratio && be * c.late_ratio < bi * 100)
        return 0;
    return counted > 0;
}

// Copies the search result into a candidate. Only the mode, angle, transform type and mode rate
// change; prediction and residual do not, so chroma has to be predicted again afterwards. The
// best_uv entry for this luma mode must have been filled.
extern "C" void apply_best_chroma_mode(const PictureControlSet *pcs, ModeDecisionContext *ctx,
                                       ModeDecisionCandidateBuffer *slot) {
    const BlockGeometry   *g    = ctx->current_geometry;
    ModeDecisionCandidate *cand = slot->cand;
    BlockModeInfo         &mi   = cand->block_mi;
    if (!intra_like(cand) || g->square_size >= 128 || !g->has_uv)
        return;
    const uint32_t m = mi.pred_mode;
    // When the candidate already has the best pair, its transform type and rate are left as they
    // are.
    if (mi.uv_mode == ctx->best_uv_mode[m] && mi.angle_delta[1] == ctx->best_uv_angle[m])
        return;
    mi.uv_mode             = ctx->best_uv_mode[m];
    mi.angle_delta[1]      = ctx->best_uv_angle[m];
    cand->tx_type_uv       = (uint8_t)get_intra_uv_tx_type(mi.uv_mode, (TxSize)g->tx_size_uv[0],
                                                           pcs->ppcs->frm_hdr.reduced_tx_set);
    // Priced last, since the rate depends on the mode and angle just written.
    slot->fast_chroma_rate = intra_uv_mode_rate(pcs, ctx, slot, 1);
}
