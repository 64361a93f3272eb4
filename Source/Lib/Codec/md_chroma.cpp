/*
 * Chroma decisions of the full-cost stage.
 */
#include "md_chroma.h"

#include "block_geometry.h"
#include "md_process.h"
#include "mv_cost.h"
#include "sad.h"

#include <string.h>

#include "full_loop.h"
#include "intra_prediction.h"

namespace {

constexpr uint32_t kComplexVariance = 150;

// Offsets and strides count samples, not bytes, so the 16-bit case casts the pointers before
// adding the offset.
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
    // Against a flat zero block the variance kernel yields the input's own variance. Stride 0
    // reuses one row of zeros, and the 16-bit element type lets the same array serve both sample
    // sizes.
    static const uint16_t kZero[64 * 64] = {0};
    uint32_t              sse            = 0, v;
    if (hbd) /* the 10-bit kernels take halved addresses */
        v = me_fn_table[bsize].variance_hbd10(
            (const uint8_t *)(((uintptr_t)((const uint16_t *)plane + offset)) >> 1), (int32_t)stride,
            (const uint8_t *)((uintptr_t)kZero >> 1), 0, &sse);
    else
        v = me_fn_table[bsize].variance(plane + offset, (int32_t)stride, (const uint8_t *)kZero, 0, &sse);
    // Turns the block total into a rounded per-sample value: an 8x8 block with total 9664 gives
    // (9664 + 32) >> 6 = 151, just above the limit.
    return (v + (1u << (log2_samples - 1))) >> log2_samples;
}

/* Adds a plane to the state: Cb to none or Cr, Cr to none or Cb. */
uint8_t with_plane(uint8_t state, int32_t plane) {
    // Adding a plane that is already marked leaves the state alone; adding the missing one gives
    // the combined state, which is numbered 1 and so cannot be formed by OR-ing the two plane
    // values.
    const uint8_t other = plane == 1 ? CHROMA_COMPLEX_CR : CHROMA_COMPLEX_CB;
    return state == other || state == CHROMA_COMPLEX_BOTH ? (uint8_t)CHROMA_COMPLEX_BOTH
                                                          : (uint8_t)(plane == 1 ? CHROMA_COMPLEX_CB : CHROMA_COMPLEX_CR);
}

} // namespace

// Marks accumulate in the context: a call can add a plane but does not clear one, so the state has
// to be reset elsewhere when a new block starts. Once both planes are marked there is nothing left
// to find.
extern "C" void detect_complex_chroma(ModeDecisionContext *ctx, const ModeDecisionCandidateBuffer *slot,
                                      const UdPictureBufferDesc *input, const BlockSampleOffsets *offsets,
                                      uint8_t variance_test) {
    uint8_t state = ctx->chroma_complexity;
    if (state == CHROMA_COMPLEX_BOTH)
        return;
    const BlockGeometry       *g    = ctx->current_geometry;
    const bool                 hbd  = ctx->hbd_md != 0;
    const UdPictureBufferDesc *pred = slot->prediction;
    const uint32_t             cw = g->width_uv, ch = g->height_uv;
    // Taller blocks are sampled sparsely: every fourth row from height 9, every second from height
    // 5. A chroma height of 16 compares 4 rows at four times the stride.
    const uint32_t             q  = ch >= 9 ? 2 : (ch >= 5 ? 1 : 0);
    const uint32_t             rows = ch >> q;
    // Luma is measured over the same width and number of rows as chroma, so the sums compare
    // directly without scaling by area. The doubling makes chroma count as complex only when its
    // error is more than twice luma's.
    const uint32_t luma = 2 * block_sad(hbd, input->plane_y, offsets->input_luma, (uint32_t)input->stride_y << q,
                                        pred->plane_y, offsets->block_luma, (uint32_t)pred->stride_y << q, cw, rows);
    // A plane that is already marked is given error 0, which can never exceed the luma value, so
    // its SAD is not computed again.
    const uint32_t cb = state == CHROMA_COMPLEX_NONE || state == CHROMA_COMPLEX_CR
                            ? block_sad(hbd, input->plane_cb, offsets->input_chroma, (uint32_t)input->stride_cb << q,
                                        pred->plane_cb, offsets->block_chroma, (uint32_t)pred->stride_cb << q, cw, rows)
                            : 0;
    const uint32_t cr = state == CHROMA_COMPLEX_NONE || state == CHROMA_COMPLEX_CB
                            ? block_sad(hbd, input->plane_cr, offsets->input_chroma, (uint32_t)input->stride_cr << q,
                                        pred->plane_cr, offsets->block_chroma, (uint32_t)pred->stride_cr << q, cw, rows)
                            : 0;
    if (luma < cb)
        state = luma < cr ? (uint8_t)CHROMA_COMPLEX_BOTH : with_plane(state, 1);
    else if (luma < cr)
        state = with_plane(state, 2);
    // This test looks at the input alone and can add a plane that the prediction error did not
    // mark.
    if (variance_test) {
        const BlockSize bsize = (BlockSize)g->block_size_uv;
        // The table logs are in units of 4 samples, so 2 is added per dimension: an 8x8 block
        // gives 1 + 1 + 4 = 6, the log2 of its 64 samples.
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

// AV1's chroma-from-luma mode number, used to index the chroma mode rates.
constexpr uint32_t kUvCflPred = 13;
enum { CFL_SIGN_ZERO = 0, CFL_SIGN_NEG = 1, CFL_SIGN_POS = 2 };

// Strides and width are in samples; bytes is the sample size, 1 or 2, and scales them to
// addresses.
void copy_rows(const uint8_t *src, uint32_t src_stride, uint8_t *dst, uint32_t dst_stride, uint32_t w, uint32_t h,
               uint32_t bytes) {
    for (uint32_t r = 0; r < h; ++r)
        memcpy(dst + (size_t)r * dst_stride * bytes, src + (size_t)r * src_stride * bytes, (size_t)w * bytes);
}

// Rounds down, and gives 0 for an input of 0.
uint32_t log2_of(uint32_t v) {
    uint32_t n = 0;
    while ((1u << (n + 1)) <= v) ++n;
    return n;
}

} // namespace

// joint_sign + 1 equals 3 * sign_u + sign_v, and multiplying by 11 and shifting by 5 divides by 3
// exactly over the valid range 0 to 7. Joint sign 6 gives 77 >> 5 = 2 for Cb, positive, and 7 - 6
// = 1 for Cr, negative. With index byte 0x35 the alphas are then 4 and -6. Magnitudes are stored
// less one because zero is expressed by the sign.
extern "C" int32_t cfl_alpha_of(uint8_t joint_sign, uint8_t alpha_idx, int32_t plane) {
    const int32_t sign_u = ((joint_sign + 1) * 11) >> 5;
    const int32_t sign_v = joint_sign + 1 - 3 * sign_u;
    const int32_t sign   = plane == 1 ? sign_u : sign_v;
    const int32_t index  = plane == 1 ? alpha_idx >> 4 : alpha_idx & 15;
    return sign == CFL_SIGN_ZERO ? 0 : (sign == CFL_SIGN_POS ? index + 1 : -(index + 1));
}

// Writes into a buffer one superblock wide, at the block's position inside the superblock. That
// placement lets prepare_cfl_luma read luma of neighbouring small blocks next to the current one.
extern "C" void reconstruct_luma_for_cfl(const PictureControlSet *pcs, ModeDecisionContext *ctx,
                                         ModeDecisionCandidateBuffer *slot) {
    const BlockGeometry         *g     = ctx->current_geometry;
    const ModeDecisionCandidate *cand  = slot->cand;
    const uint32_t               d     = cand->block_mi.tx_depth;
    const int32_t                order = md_inter_like(cand) ? 1 : 0;
    const uint8_t                hbd   = ctx->hbd_md != 0;
    const UdPictureBufferDesc   *pred  = slot->prediction;
    const uint32_t               tw = g->tx_width[d], th = g->tx_height[d], stride = ctx->sb_size;
    uint32_t                     coeff_offset = 0;
    // Coefficients of successive transform blocks lie back to back, so their offset advances by
    // the transform area and not by picture position.
    for (uint32_t i = 0; i < g->tx_count[d]; ++i, coeff_offset += tw * th) {
        const uint32_t x = g->tx_origin_x[order][d][i], y = g->tx_origin_y[order][d][i];
        const uint32_t pred_off = y * pred->stride_y + x, off = y * stride + x;
        // Without coefficients the reconstruction equals the prediction, so a plain copy replaces
        // the inverse transform.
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

// Has to run before evaluate_cfl_alpha, search_cfl_alpha or apply_cfl_prediction, all of which
// depend on the cfl_ac it leaves in the context.
extern "C" void prepare_cfl_luma(const PictureControlSet *pcs, ModeDecisionContext *ctx,
                                 ModeDecisionCandidateBuffer *slot) {
    reconstruct_luma_for_cfl(pcs, ctx, slot);
    const BlockGeometry *g  = ctx->current_geometry;
    const uint32_t       cw = g->width_uv, ch = g->height_uv;
    // Equal chroma and luma widths mean a luma block 4 wide whose chroma also covers its
    // neighbour, so luma is taken at twice the chroma size; heights work the same way.
    const uint32_t       lw = cw == g->width ? 2 * cw : g->width, lh = ch == g->height ? 2 * ch : g->height;
    // Steps back to the 8-sample grid to include that neighbour: a 4-wide block at x = 12 reads
    // from x = 8. Only the current block was just written, so the neighbour's samples must still
    // be in cfl_luma from earlier.
    const size_t         off = (size_t)(g->origin_y & ~7u) * ctx->sb_size + (g->origin_x & ~7u);
    if (ctx->hbd_md)
        ryx_cfl_luma_subsampling_420_hbd((const uint16_t *)ctx->cfl_luma + off, ctx->sb_size, ctx->cfl_ac,
                                         (int32_t)lw, (int32_t)lh);
    else
        ryx_cfl_luma_subsampling_420_lbd(ctx->cfl_luma + off, ctx->sb_size, ctx->cfl_ac, (int32_t)lw, (int32_t)lh);
    // Removing the mean leaves pure variation for alpha to scale, while the level comes from the
    // DC prediction. An 8x4 chroma block uses rounding term 16 and shift 5 for its 32 samples.
    ryx_subtract_average(ctx->cfl_ac, (int32_t)cw, (int32_t)ch, (int32_t)(cw * ch) / 2,
                         (int32_t)(log2_of(cw) + log2_of(ch)));
}

// Adds to dist and rate without clearing them, so the caller sets their starting values. The
// slot's chroma residual is overwritten on each evaluation.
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
        const int32_t alpha = zero_alpha ? 0 : cfl_alpha_of(cand->block_mi.cfl_alpha_signs,
                                                           cand->block_mi.cfl_alpha_idx, plane);
        const UdPictureBufferDesc *dc  = slot->prediction;
        // The result goes to a separate buffer so that the slot's DC prediction stays intact as
        // the base for the next alpha tried.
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
        uint64_t cb_dist[DIST_RECORD_SIZE] = {0, 0, 0, 0}, cr_dist[DIST_RECORD_SIZE] = {0, 0, 0, 0};
        uint64_t cb_rate = 0, cr_rate = 0;
        // The loop is asked for one plane at a time, so only that plane's distortion and rate are
        // added below. It works from the residual just written to the slot.
        ryx_aom_full_loop_chroma(pcs, ctx, slot, input, plane == 1 ? COMPONENT_CHROMA_CB : COMPONENT_CHROMA_CR,
                                 ctx->qindex, cb_dist, cr_dist, &cb_rate, &cr_rate, 0);
        for (int k = 0; k < DIST_RECORD_SIZE; ++k) dist->dist[k] += plane == 1 ? cb_dist[k] : cr_dist[k];
        *rate += plane == 1 ? cb_rate : cr_rate;
    }
}

// Keeps the best cost of each plane separately for each of the eight joint signs, and forms a
// total once both planes have a cost under the same sign. The candidate's alpha fields serve as
// scratch space and end up holding the last trial, so the caller must store the returned index and
// sign itself.
extern "C" uint64_t search_cfl_alpha(const PictureControlSet *pcs, ModeDecisionCandidateBuffer *slot,
                                     ModeDecisionContext *ctx, const UdPictureBufferDesc *input,
                                     uint32_t input_chroma_offset, uint32_t block_chroma_offset, uint8_t *best_idx,
                                     uint8_t *best_sign) {
    ModeDecisionCandidate          *cand   = slot->cand;
    const MdRateEstimationContext  *rt     = ctx->rate_tables;
    const uint64_t                  lambda = ctx->full_lambda[ctx->hbd_md ? 1 : 0];
    const uint64_t                  mode_cost =
        ((uint64_t)rt->uv_mode_rate[1][cand->block_mi.pred_mode][kUvCflPred] * lambda + 256) >> 9;
    const uint32_t reach = ctx->full_cost.cfl_reach;
    uint64_t       best_total = MD_MAX_COST, cost_of[8][2];
    uint8_t        index_of[8][2] = {{0}};
    uint8_t        joint = 0;
    bool           found = false;
    // The maximum marks a plane and sign pair as not yet priced; it is tested before adding so
    // that it never enters a sum.
    for (auto &c : cost_of) c[0] = c[1] = MD_MAX_COST;
    auto evaluate = [&](int32_t p, uint64_t &d0, uint64_t &rate) {
        BlockDistortion dist = {{0, 0, 0, 0}};
        // Starting from zero lets an INT64_MAX rate arrive unchanged, so the comparisons below can
        // recognise it.
        rate                 = 0;
        evaluate_cfl_alpha(pcs, slot, ctx, p == 0 ? COMPONENT_CHROMA_CB : COMPONENT_CHROMA_CR, input,
                           input_chroma_offset, block_chroma_offset, &dist, &rate, 0);
        d0 = dist.dist[DIST_RECON];
    };
    // Distortion is multiplied by 128 and the rate term is rounded and shifted by 9, the same
    // scale as mode_cost, so the parts can be added.
    auto cost = [&](uint64_t d0, uint64_t rate, int32_t j, int32_t p, int32_t k) {
        return d0 * 128 + ((((uint64_t)rt->cfl_alpha_rate[j][p][k] + rate) * lambda + 256) >> 9);
    };
    /* Zero alpha of each plane prices every joint sign whose sign of that plane is zero. */
    for (int32_t p = 0; p < 2; ++p) {
        // Joint sign 0 decodes to a zero Cb sign and 2 to a zero Cr sign, which is what makes
        // these trials zero-alpha ones.
        cand->block_mi.cfl_alpha_signs = p == 0 ? 0 : 2;
        cand->block_mi.cfl_alpha_idx   = 0;
        uint64_t d0, rate;
        evaluate(p, d0, rate);
        if (rate == (uint64_t)INT64_MAX)
            continue;
        // Signs 0 and 1 are those with zero Cb, 2 and 5 those with zero Cr. The trial's distortion
        // is shared, and only the sign's rate differs.
        const int32_t js[2][2] = {{0, 1}, {2, 5}};
        for (int32_t j : js[p]) cost_of[j][p] = cost(d0, rate, j, p, 0);
    }
    for (int32_t p = 0; p < 2; ++p)
        for (int32_t s = CFL_SIGN_NEG; s <= CFL_SIGN_POS; ++s) {
            uint32_t credit = 0;
            for (int32_t k = 0; k < 16; ++k) {
                // Magnitudes up to reach are always tried; beyond that, each improving step earns
                // reach more credit. With reach 1, index 2 is tried only if indices 0 and 1 both
                // improved; with reach 0 only index 0 is tried.
                if ((uint32_t)k > reach && credit < (uint32_t)k)
                    break;
                // Multiplying by 17 puts k in both halves of the byte, so it suits either plane: 5
                // becomes 0x55.
                cand->block_mi.cfl_alpha_idx = (uint8_t)(17 * k);
                bool     improved = false;
                uint64_t d0 = 0, rate = 0;
                for (int32_t o = CFL_SIGN_ZERO; o <= CFL_SIGN_POS; ++o) {
                    // The inverse of the decoding in cfl_alpha_of: positive Cb with negative Cr
                    // gives 3 * 2 + 1 - 1 = 6. As s is not zero, the result stays within 0 to 7.
                    const int32_t j = p == 0 ? 3 * s + o - 1 : 3 * o + s - 1;
                    // The other plane's sign does not change this plane's prediction, so one
                    // evaluation serves all three signs. A failed evaluation ends this magnitude
                    // without earning credit.
                    if (o == CFL_SIGN_ZERO) {
                        cand->block_mi.cfl_alpha_signs = (uint8_t)j;
                        evaluate(p, d0, rate);
                        if (rate == (uint64_t)INT64_MAX)
                            break;
                    }
                    const uint64_t c = cost(d0, rate, j, p, k);
                    if (c < cost_of[j][p]) {
                        cost_of[j][p]  = c;
                        index_of[j][p] = (uint8_t)k;
                        improved       = true;
                        // During the Cb pass only signs with zero Cr have a partner cost; pairs
                        // with both alphas nonzero are completed in the Cr pass, when the Cb costs
                        // are final.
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
    // If no pair was completed, the output arguments keep their previous contents, so the caller
    // must check for MD_MAX_COST before using them.
    if (best_total != MD_MAX_COST) {
        *best_idx  = found ? (uint8_t)(index_of[joint][0] * 16 + index_of[joint][1]) : 0;
        *best_sign = joint;
    }
    return best_total;
}

// The residual shares the prediction's block offset, while the input is addressed by its own
// offset.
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

// Source and destination are the same plane, so this must run once, after any alpha search:
// afterwards the slot no longer holds the DC prediction that evaluate_cfl_alpha starts from.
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
