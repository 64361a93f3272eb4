/* Wedge, difference-weighted and inter-intra wedge searches and their model. */
#include "mode_decision/compound_search.h"

#include <math.h>

#include "common/block_geometry.h"
#include "mode_decision/md_context.h"
#include "picture/pcs.h"
#include "transform/quantize.h"
#include "dsp/sum_squares.h"

// Strides count samples, not bytes, in the 8-bit and 16-bit kernels alike, as the C versions index
// typed pointers with them.
RYX_KERNEL(int64_t(const uint8_t *a, int32_t a_stride, const uint8_t *b, int32_t b_stride, int32_t width,
                   int32_t height)) ryx_aom_sse;
RYX_KERNEL(int64_t(const uint16_t *a, int32_t a_stride, const uint16_t *b, int32_t b_stride, int32_t width,
                   int32_t height)) ryx_aom_highbd_sse;
// d may be the same array as a: the wedge search passes its residual for both, so an
// implementation has to read a[i] before it writes d[i].
RYX_KERNEL(void(int16_t *d, const int16_t *a, const int16_t *b, int32_t n)) ryx_av1_wedge_compute_delta_squares;
// Returns 1 when the masked sum exceeds the limit, else 0; the result is used directly as the
// wedge sign.
RYX_KERNEL(int8_t(const int16_t *ds, const uint8_t *m, int32_t n, int64_t limit)) ryx_av1_wedge_sign_from_residuals;

namespace {

/* The used entries of the curve-fit tables: x = 31, 33, ..., 61, then 62. */
const double kRateTable[4][17] = {
    {772.072881, 982.202274, 1188.037853, 1395.588773, 1584.23123, 1766.822555, 1926.743565, 2047.431137,
     2154.743767, 2277.593051, 2307.452938, 2397.654644, 2558.591037, 2787.944296, 3083.396602, 3442.630134,
     3645.440541},
    {647.928463, 817.489721, 999.260562, 1197.062998, 1378.926484, 1552.663779, 1692.451951, 1822.16272,
     1966.686071, 2033.700134, 2161.688858, 2334.023491, 2549.665519, 2810.107395, 3116.841567, 3471.360486,
     3667.005616},
    {547.26859, 680.02254, 834.529973, 1008.264989, 1173.971886, 1330.510941, 1466.923387, 1586.515722,
     1746.648696, 1909.075485, 2060.1592, 2259.762505, 2497.447898, 2775.367434, 3095.67317, 3460.517161,
     3660.31352},
    {323.326511, 380.443211, 441.214916, 512.9, 592.364455, 661.940693, 724.800679, 873.050019, 939.292954,
     1033.893184, 1219.174326, 1471.648357, 1790.093491, 2176.617364, 2633.327614, 3162.331876, 3454.602899},
};
// Factors that scale the mean squared error. The row comes from sse_norm_category and the column
// is the one used for kRateTable, so both tables must keep the same 17 positions.
const double kDistTable[2][17] = {
    {1.035921, 0.574895, 0.314123, 0.17144, 0.092762, 0.049324, 0.027008, 0.015539, 0.008733, 0.008105, 0.004065,
     0.002848, 0.001865, 0.001103, 0.00055, 0.000193, 0.000085},
    {1.020728, 0.570548, 0.313825, 0.171324, 0.09275, 0.049319, 0.027008, 0.015539, 0.008733, 0.008105, 0.004065,
     0.002848, 0.001865, 0.001103, 0.00055, 0.000193, 0.000085},
};
// Picks the kRateTable row by block size, in BlockSize order: 8x8 uses row 0, 16x16 row 1, 32x32
// row 2 and 64x64 row 3. The last six entries are the 1:4 and 4:1 shapes.
const uint8_t kRateCategory[BLOCK_SIZES_ALL] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3, 3, 0, 0, 1, 1, 2, 2};

/* Sizes without wedges have no wedge index to try (their masks do not exist). */
inline int32_t wedge_count(BlockSize bsize) {
    const int32_t bits = ryx_av1_get_wedge_bits(bsize);
    return bits ? 1 << bits : 0;
}

// Rates are in 1/512 bit, hence the rounded shift by 9, and distortion is weighted by 128. Rate
// 1024 with multiplier 100 adds 200. The product is formed in 64 bits because both factors can be
// large.
inline int64_t rd_cost(int32_t rate, int64_t dist, uint32_t rdmult) {
    return dist * 128 + (((int64_t)rdmult * rate + 256) >> 9);
}

/* The searches' cost of a choice: the plain sse, or the modelled rate (plus
 * the choice's own rate) and distortion. */
int64_t choice_cost(const PictureControlSet *pcs, const ModeDecisionContext *ctx, BlockSize bsize, uint64_t sse,
                    int32_t samples, uint32_t rdmult, uint8_t use_model, int32_t extra_rate);

/* 8-bit or 10-bit lambda by the high-bit-depth mode; mode 2 counts as 8-bit. */
inline uint32_t search_rdmult(const ModeDecisionContext *ctx, int32_t hbd) { return ctx->full_lambda[hbd ? 1 : 0]; }

/* The picture's input at the block: 16-bit in 16-bit mode. */
const uint8_t *block_source(const PictureControlSet *pcs, const ModeDecisionContext *ctx, int32_t hbd,
                            int32_t *stride) {
    // The block origin is relative to the picture, so the buffer's own border origin is added to
    // reach the sample.
    const UdPictureBufferDesc *in = hbd ? pcs->input_frame16bit : pcs->ppcs->enhanced_picture;
    *stride                       = in->stride_y;
    const size_t off = (size_t)(in->origin_y + ctx->blk_origin_y) * in->stride_y + in->origin_x + ctx->blk_origin_x;
    // plane_y is a byte pointer while off counts samples, so the 16-bit picture needs twice the
    // offset.
    return in->plane_y + off * (hbd ? 2 : 1);
}

// One body for both sample widths. Differences and the sum are 64-bit, so unsigned samples cannot
// wrap and a large 16-bit block cannot overflow.
template <class S>
int64_t block_sse(const S *a, int32_t a_stride, const S *b, int32_t b_stride, int32_t width, int32_t height) {
    int64_t sse = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const int64_t d = (int64_t)a[y * a_stride + x] - b[y * b_stride + x];
            sse += d * d;
        }
    return sse;
}

} // namespace

extern "C" {

int64_t ryx_aom_sse_c(const uint8_t *a, int32_t a_stride, const uint8_t *b, int32_t b_stride, int32_t width,
                      int32_t height) {
    return block_sse(a, a_stride, b, b_stride, width, height);
}

int64_t ryx_aom_highbd_sse_c(const uint16_t *a, int32_t a_stride, const uint16_t *b, int32_t b_stride,
                             int32_t width, int32_t height) {
    return block_sse(a, a_stride, b, b_stride, width, height);
}

// Stores how much more squared error a has than b at each sample, saturated to 16 bits: 300 and
// 100 give 80000, kept as 32767. Each element depends on its own index alone, which is what makes
// in-place use work.
void ryx_av1_wedge_compute_delta_squares_c(int16_t *d, const int16_t *a, const int16_t *b, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        d[i] = (int16_t)ryx_clamp(a[i] * a[i] - b[i] * b[i], INT16_MIN, INT16_MAX);
}

// A sum equal to the limit gives sign 0.
int8_t ryx_av1_wedge_sign_from_residuals_c(const int16_t *ds, const uint8_t *m, int32_t n, int64_t limit) {
    int64_t acc = 0;
    for (int32_t i = 0; i < n; ++i) acc += ds[i] * m[i];
    return acc > limit;
}

int32_t sse_norm_category(double mse) { return mse > 16.0 ? 1 : 0; }

void curve_fit_rd_lookup(BlockSize bsize, double mse, double xqr, double *rate_f, double *dist_f) {
    // Keeps the table position in range: 16 or more is pulled just below 16, which lands on x =
    // 62, the last column.
    const double  v = xqr < -14.999999 ? -14.999999 : xqr > 15.999999 ? 15.999999 : xqr;
    // Steps of one in xqr move x by two: xqr 0 gives 31 and column 0, xqr 3 gives 37 and column 3.
    const int32_t x = (int32_t)floor((v + 15.5) * 2);
    /* Only x = 31, 33, ..., 61 and 62 occur: the quotient is at least 0. */
    const int32_t k = x >= 62 ? 16 : ryx_clamp((x - 31) / 2, 0, 15);
    *rate_f         = kRateTable[kRateCategory[bsize]][k];
    *dist_f         = kDistTable[sse_norm_category(mse)][k];
}

void model_rd_from_sse(const PictureControlSet *pcs, BlockSize bsize, int64_t sse, int32_t samples, int32_t *rate,
                       int64_t *dist, const ModeDecisionContext *ctx, uint32_t rdmult) {
    // Uses the picture's base quantizer index, so block-level quantizer changes do not affect the
    // model.
    const int32_t dq    = ryx_av1_ac_quant(pcs->ppcs->base_qindex, 0, ctx->hbd_md ? 10 : 8);
    // Held at 1 or more because its square is a divisor below.
    const int32_t qstep = (dq >> 3) > 1 ? dq >> 3 : 1;
    int32_t       r     = 0;
    int64_t       d     = 0;
    // A perfect prediction skips the curve and reports zero rate and zero distortion.
    if (sse != 0) {
        const double   mse = (double)sse / samples;
        // Both values are integers here, so the ratio is truncated before the logarithm. With
        // qstep 10, an error of 1600 gives 1600 / 100 = 16, then xqr 4 and column 4.
        const uint32_t q   = (uint32_t)mse / (uint32_t)(qstep * qstep);
        const double   xqr = (double)ryx_log2f(q);
        double         rate_f, dist_f;
        curve_fit_rd_lookup(bsize, mse, xqr, &rate_f, &dist_f);
        r = (int32_t)(samples * rate_f + 0.5);
        d = (int64_t)(mse * dist_f * samples + 0.5);
        // sse << 11 is rd_cost of rate 0 and distortion sse << 4, that is sse * 16 * 128. If
        // coding the residual is no cheaper than dropping it, the model reports the dropped case,
        // so the result never costs more than that.
        if (r == 0 || rd_cost(r, d, rdmult) >= (sse << 11)) {
            r = 0;
            d = sse << 4;
        }
    }
    if (rate)
        *rate = r;
    if (dist)
        *dist = d;
}

} // extern "C"

namespace {

int64_t choice_cost(const PictureControlSet *pcs, const ModeDecisionContext *ctx, BlockSize bsize, uint64_t sse,
                    int32_t samples, uint32_t rdmult, uint8_t use_model, int32_t extra_rate) {
    // Without the model, rdmult and extra_rate have no effect. Costs of the two modes are on
    // different scales and must not be compared with each other.
    if (!use_model)
        return (int64_t)sse;
    int32_t rate;
    int64_t dist;
    model_rd_from_sse(pcs, bsize, (int64_t)sse, samples, &rate, &dist, ctx, rdmult);
    return rd_cost(rate + extra_rate, dist, rdmult);
}

} // namespace

extern "C" {

int64_t pick_wedge_sign_and_index(const PictureControlSet *pcs, ModeDecisionContext *ctx, BlockSize bsize,
                                  const uint8_t *p0, const int16_t *r1, const int16_t *d10, int8_t *best_sign,
                                  int8_t *best_index) {
    const int32_t  hbd    = ctx->hbd_md == 1;
    const uint32_t rdmult = search_rdmult(ctx, hbd);
    const int32_t  bw = Block_Width[bsize], bh = Block_Height[bsize], n = bw * bh;
    int32_t        src_stride;
    const uint8_t *src = block_source(pcs, ctx, hbd, &src_stride);
    // Large enough for a 128x128 block and packed at stride bw; p0 is read at the same stride.
    int16_t        r0[128 * 128];
    if (hbd)
        ryx_aom_highbd_subtract_block(bh, bw, r0, bw, (const uint16_t *)src, src_stride, (const uint16_t *)p0, bw);
    else
        ryx_aom_subtract_block(bh, bw, r0, bw, src, src_stride, p0, bw);
    // Has to be taken before r0 is overwritten below. Mask weights run from 0 to 64, so 32 is the
    // half-way weight. The masked sum exceeds this limit when the first predictor's extra error
    // lies mostly where the mask favours it, and sign 1 then selects the opposite mask.
    const int64_t limit = ((int64_t)ryx_aom_sum_squares_i16(r0, (uint32_t)n) -
                           (int64_t)ryx_aom_sum_squares_i16(r1, (uint32_t)n)) * 32;
    // Works in place: from here on r0 holds the differences of squares, no longer the residual.
    ryx_av1_wedge_compute_delta_squares(r0, r0, r1, n);
    int64_t best = INT64_MAX, cost = INT64_MAX;
    for (int32_t i = 0; i < wedge_count(bsize); ++i) {
        // The sign is decided from the sign-0 mask alone, so each wedge needs one error
        // computation instead of two.
        const int8_t   sign = ryx_av1_wedge_sign_from_residuals(r0, get_wedge_mask(i, 0, bsize), n, limit);
        const uint64_t sse  = ryx_av1_wedge_sse_from_residuals(r1, d10, get_wedge_mask(i, sign, bsize), n);
        cost = choice_cost(pcs, ctx, bsize, sse, n, rdmult, ctx->compound_model_rd, 0);
        // The strict comparison keeps the lower index on a tie. For a size without wedges the loop
        // does not run and the outputs keep the caller's values.
        if (cost < best) {
            best        = cost;
            *best_sign  = sign;
            *best_index = (int8_t)i;
        }
    }
    return cost;
}

void pick_wedge_params(const PictureControlSet *pcs, ModeDecisionContext *ctx, InterInterCompoundData *comp,
                       BlockSize bsize, const uint8_t *p0, const int16_t *r1, const int16_t *d10) {
    // Index 255, stored as -1, is what remains when the size has no wedge to try.
    int8_t sign = 0, index = (int8_t)255;
    pick_wedge_sign_and_index(pcs, ctx, bsize, p0, r1, d10, &sign, &index);
    comp->wedge_sign  = sign;
    comp->wedge_index = index;
}

void pick_diffwtd_mask_type(const PictureControlSet *pcs, ModeDecisionContext *ctx, InterInterCompoundData *comp,
                            BlockSize bsize, const uint8_t *p0, const uint8_t *p1, const int16_t *r1,
                            const int16_t *d10) {
    const int32_t  hbd    = ctx->hbd_md == 1;
    const uint32_t rdmult = search_rdmult(ctx, hbd);
    const int32_t  bw = Block_Width[bsize], bh = Block_Height[bsize];
    // Block sides are powers of two, so this equals the sample count exactly: 16x8 gives 1 << 7 =
    // 128.
    const int32_t  n  = 1 << ryx_log2f((uint32_t)(bw * bh));
    uint8_t        masks[2][128 * 128];
    int64_t        costs[2];
    // The loop index doubles as the mask type given to the builder: cost 0 belongs to DIFFWTD_38
    // and cost 1 to its inverse.
    for (int32_t t = 0; t < 2; ++t) {
        if (hbd)
            ryx_av1_build_compound_diffwtd_mask_highbd(masks[t], (uint8_t)t, (const uint16_t *)p0, bw,
                                                       (const uint16_t *)p1, bw, bh, bw, 10);
        else
            ryx_av1_build_compound_diffwtd_mask(masks[t], (uint8_t)t, p0, bw, p1, bw, bh, bw);
        // The mask is built at stride bw, so it lines up sample by sample with the packed residual
        // and difference.
        const uint64_t sse = ryx_av1_wedge_sse_from_residuals(r1, d10, masks[t], n);
        costs[t] = choice_cost(pcs, ctx, bsize, sse, n, rdmult, ctx->compound_model_rd, 0);
    }
    // The inverse mask has to be strictly cheaper; a tie keeps DIFFWTD_38.
    comp->mask_type = costs[1] < costs[0] ? DIFFWTD_38_INV : DIFFWTD_38;
}

void search_masked_compound_params(const PictureControlSet *pcs, ModeDecisionContext *ctx,
                                   InterInterCompoundData *comp, BlockSize bsize, const uint8_t *p0,
                                   const uint8_t *p1, const int16_t *r1, const int16_t *d10) {
    // Any other compound type leaves comp as it came in.
    if (comp->type == COMPOUND_WEDGE)
        pick_wedge_params(pcs, ctx, comp, bsize, p0, r1, d10);
    else if (comp->type == COMPOUND_DIFFWTD)
        pick_diffwtd_mask_type(pcs, ctx, comp, bsize, p0, p1, r1, d10);
}

void md_masked_compound_search(const PictureControlSet *pcs, ModeDecisionContext *ctx, ModeDecisionCandidate *cand) {
    BlockModeInfo         *mi   = &cand->block_mi;
    // Filled by position, so the order of values must follow the struct's members. Starting from
    // the candidate's own values means that fields the chosen search does not set are written back
    // unchanged.
    InterInterCompoundData comp = {(int32_t)mi->compound_type, (int8_t)mi->wedge_index, (int8_t)mi->wedge_sign,
                                   mi->mask_type};
    // Reads the predictions, residual and difference held in the context, so these must already
    // belong to this candidate's block and references.
    search_masked_compound_params(pcs, ctx, &comp, (BlockSize)ctx->current_geometry->block_size, ctx->pred0,
                                  ctx->pred1, ctx->residual1, ctx->diff10);
    // The index passes through a signed byte on the way, and the cast restores it: the "none"
    // value -1 becomes 255 again.
    mi->wedge_index = (uint8_t)comp.wedge_index;
    mi->wedge_sign  = (uint8_t)comp.wedge_sign;
    mi->mask_type   = comp.mask_type;
}

// Tries each wedge with the sign given by the caller and keeps the cheapest. Returns INT64_MAX and
// leaves best_index alone when the size has no wedges.
int64_t pick_interintra_wedge(const PictureControlSet *pcs, ModeDecisionContext *ctx, BlockSize bsize,
                              const int16_t *residual, const int16_t *diff, int8_t wedge_sign, int8_t *best_index) {
    // Any nonzero bit-depth mode takes the second lambda here, whereas the compound searches above
    // do so for mode 1 alone.
    const uint32_t rdmult = search_rdmult(ctx, ctx->hbd_md != 0);
    const int32_t  n      = Block_Width[bsize] * Block_Height[bsize];
    int64_t        best   = INT64_MAX;
    for (int32_t i = 0; i < wedge_count(bsize); ++i) {
        const uint64_t sse = ryx_av1_wedge_sse_from_residuals(residual, diff, get_wedge_mask(i, wedge_sign, bsize), n);
        // The index's own signalling rate counts only under the model, because a plain sse has no
        // rate to add it to.
        const int64_t  cost = choice_cost(pcs, ctx, bsize, sse, n, rdmult, ctx->interintra_model_rd,
                                          ctx->interintra_model_rd ? ctx->rate_tables->wedge_idx_rate[bsize][i] : 0);
        if (cost < best) {
            best        = cost;
            *best_index = (int8_t)i;
        }
    }
    return best;
}

int64_t *estimate_inter_rd_from_sse(const PictureControlSet *pcs, ModeDecisionContext *ctx, BlockSize bsize,
                                    int32_t width, int32_t height, const uint8_t *src, int32_t src_stride,
                                    const uint8_t *pred, int32_t pred_stride, int32_t first_plane, int32_t last_plane,
                                    int32_t unused0, int32_t unused1, int32_t *rate, int64_t *dist,
                                    int32_t *plane_rate, int64_t *plane_sse, int64_t *plane_dist) {
    (void)unused0;
    (void)unused1;
    const int32_t  samples = width * height;
    const uint32_t rdmult  = search_rdmult(ctx, ctx->hbd_md != 0);
    for (int32_t p = first_plane; p <= last_plane; ++p) {
        // Chroma planes use the 4:2:0 block size. It affects nothing but the rate row the model
        // picks; the sample count comes from width and height.
        const BlockSize pbs = p == 0 ? bsize : plane_block_size(bsize, 1, 1);
        const int64_t   sse = ctx->hbd_md ? ryx_aom_highbd_sse((const uint16_t *)src, src_stride,
                                                               (const uint16_t *)pred, pred_stride, width, height)
                                          : ryx_aom_sse(src, src_stride, pred, pred_stride, width, height);
        int32_t r;
        int64_t d;
        // The per-plane outputs below are optional and indexed by the plane number itself, not by
        // its distance from first_plane. The totals are added to, so the caller must initialise
        // *rate and *dist.
        model_rd_from_sse(pcs, pbs, sse, samples, &r, &d, ctx, rdmult);
        if (plane_rate)
            plane_rate[p] = r;
        if (plane_sse)
            plane_sse[p] = sse;
        if (plane_dist)
            plane_dist[p] = d;
        *rate += r;
        *dist += d;
    }
    return dist;
}

} // extern "C"
