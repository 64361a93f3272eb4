/*
 * Builds the AV1 inter prediction of one block and writes it straight into the frame's current
 * planes. compute_inter_prediction walks the planes; for inter-intra blocks it first stores an
 * intra prediction, then predict_inter forms one or two reference predictions by scaled 8-tap
 * filtering or by warping, combines them and finally applies overlapped blending. Intermediate
 * predictions carry extra fractional bits set by RoundingVariables, and the combining step removes
 * them. PredState keeps the blend mask across planes, so luma has to run before chroma.
 * add_warp_samples and warp_estimation derive local warp parameters, while predict_inter takes
 * such parameters ready-made from the block.
 */
#include "support/av1_inter_pred_reference.h"

#include <stdlib.h>

#include <algorithm>

#include "common/av1_tables.h"
#include "common/definitions.h"

namespace av1_ref {

namespace {

constexpr int FILTER_BITS        = 7;
constexpr int SUBPEL_BITS        = 4;
constexpr int SUBPEL_MASK        = 15;
// Scaled positions are held in 1/1024 sample units: the bits above 10 are the whole sample, and
// bits 6 to 9 select one of 16 filter phases.
constexpr int SCALE_SUBPEL_BITS  = 10;
constexpr int REF_SCALE_SHIFT    = 14;
constexpr int MAX_FRAME_DISTANCE = 31;
constexpr int EIGHTTAP = 0, EIGHTTAP_SMOOTH = 1, EIGHTTAP_SHARP = 2;

int clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }

int64_t round2signed(int64_t x, int n) { return round2signed64(x, n); }

constexpr int WARPEDMODEL_PREC_BITS           = 16;
constexpr int WARP_PARAM_REDUCE_BITS          = 6;
constexpr int WARPEDPIXEL_PREC_SHIFTS         = 64;
constexpr int WARPEDDIFF_PREC_BITS            = 10;
constexpr int DIV_LUT_BITS                    = 8;
constexpr int DIV_LUT_PREC_BITS               = 14;
// Measured in 1/8 sample, so 256 is a difference of 32 whole samples.
constexpr int LS_MV_MAX                       = 256;
constexpr int WARPEDMODEL_TRANS_CLAMP         = 1 << 23;
constexpr int WARPEDMODEL_NONDIAGAFFINE_CLAMP = 1 << 13;
constexpr int LEAST_SQUARES_SAMPLES_MAX       = 8;

// Returns the index of the highest set bit; both 0 and 1 give 0.
int floor_log2(uint64_t x) {
    int s = 0;
    while (x > 1) {
        x >>= 1;
        s++;
    }
    return s;
}

// Approximates 1/d as div_factor / 2^div_shift, so callers can divide by multiplying and rounding.
// The leading bit of |d| goes into the shift and the next 8 bits index Div_Lut; the sign of d
// moves to the factor. For d = 3, n = 1 and e = 1, so the index is 1 << 7 = 128 and the shift is
// 15. d must not be zero, since e would become -1 and the index negative.
void resolve_divisor(int64_t d, int *div_shift, int64_t *div_factor) {
    const int64_t a = d < 0 ? -d : d;
    const int     n = floor_log2((uint64_t)a);
    const int64_t e = a - ((int64_t)1 << n);
    int64_t       f;
    // Rounding here can carry e up to 256, so the table needs 257 entries rather than 256.
    if (n > DIV_LUT_BITS)
        f = round2signed64(e, n - DIV_LUT_BITS);
    else
        f = e << (DIV_LUT_BITS - n);
    *div_shift  = n + DIV_LUT_PREC_BITS;
    *div_factor = d < 0 ? -(int64_t)Div_Lut[f] : Div_Lut[f];
}

// Blocks of 4 or fewer samples along the filtered direction switch to filter sets 4 and 5; any
// other filter index passes through unchanged. The test is made separately per direction, so a
// 4x16 block changes only its horizontal filter.
int short_filter(int interp_filter, int side) {
    if (side <= 4) {
        if (interp_filter == EIGHTTAP || interp_filter == EIGHTTAP_SHARP)
            return 4;
        if (interp_filter == EIGHTTAP_SMOOTH)
            return 5;
    }
    return interp_filter;
}

} // namespace

// Rounds half away from zero, so x and -x give mirrored results: -6 with n = 2 gives -2, where
// round2 gives -1. The early return for n == 0 avoids a shift by -1.
int64_t round2signed64(int64_t x, int n) {
    if (n == 0)
        return x;
    if (x >= 0)
        return (x + ((int64_t)1 << (n - 1))) >> n;
    return -((-x + ((int64_t)1 << (n - 1))) >> n);
}

// Rounds half towards plus infinity and relies on an arithmetic right shift for negative input.
// The result must fit in int after the shift.
int round2(int64_t x, int n) {
    if (n == 0)
        return (int)x;
    return (int)((x + ((int64_t)1 << (n - 1))) >> n);
}

int clip1(int64_t x, int bit_depth) {
    const int64_t max = ((int64_t)1 << bit_depth) - 1;
    return (int)(x < 0 ? 0 : x > max ? max : x);
}

// Splits the 14 bits of gain from two 7-bit filter passes between the passes and a final step. A
// single prediction removes all 14 bits in the passes, as 3 + 11 or, at 12 bits, 5 + 9, leaving
// inter_post_round at 0. A compound prediction removes 3 + 7 and keeps 4 bits, or 5 + 7 and keeps
// 2 at 12 bits, so that precision survives until the two predictions are merged.
RoundingVariables rounding_variables(int is_compound, int bit_depth) {
    RoundingVariables rv;
    rv.inter_round0 = 3;
    rv.inter_round1 = is_compound ? 7 : 11;
    if (bit_depth == 12)
        rv.inter_round0 = rv.inter_round0 + 2;
    if (bit_depth == 12 && !is_compound)
        rv.inter_round1 = rv.inter_round1 - 2;
    rv.inter_post_round = 2 * FILTER_BITS - (rv.inter_round0 + rv.inter_round1);
    return rv;
}

// Maps a block position plus motion vector to a start point and step in the reference, in 1/1024
// sample. mv holds row then column in 1/8 luma sample. Without scaling, x = 8 and mv[1] = 4 give
// orig_x = 128 + 8 + 8 = 144, then 136 * 64 + 32 = 8736: whole sample 8 and phase 8 of 16, which
// is half a sample. The step is then 1024.
ScaledStart motion_vector_scaling(int frame_width, int frame_height, int ref_upscaled_width, int ref_frame_height,
                                  int sub_x, int sub_y, int x, int y, const int mv[2]) {
    const int     x_scale     = ((ref_upscaled_width << REF_SCALE_SHIFT) + (frame_width / 2)) / frame_width;
    const int     y_scale     = ((ref_frame_height << REF_SCALE_SHIFT) + (frame_height / 2)) / frame_height;
    // Half a sample is added before scaling and taken off after it, so that sample centres are
    // scaled rather than left edges.
    const int     half_sample = 1 << (SUBPEL_BITS - 1);
    // Doubling turns 1/8 units into 1/16; the shift by sub_x then halves the vector for a
    // subsampled plane without losing the lowest bit.
    const int     orig_x      = (x << SUBPEL_BITS) + ((2 * mv[1]) >> sub_x) + half_sample;
    const int     orig_y      = (y << SUBPEL_BITS) + ((2 * mv[0]) >> sub_y) + half_sample;
    const int64_t base_x      = (int64_t)orig_x * x_scale - (half_sample << REF_SCALE_SHIFT);
    const int64_t base_y      = (int64_t)orig_y * y_scale - (half_sample << REF_SCALE_SHIFT);
    // Half of one 1/16 step in 1/1024 units, which is 32. The filters drop the low 6 bits of a
    // position, so this offset makes that truncation round to the nearest phase.
    const int     off         = (1 << (SCALE_SUBPEL_BITS - SUBPEL_BITS)) / 2;
    ScaledStart   s;
    s.start_x = (int)(round2signed(base_x, REF_SCALE_SHIFT + SUBPEL_BITS - SCALE_SUBPEL_BITS) + off);
    s.start_y = (int)(round2signed(base_y, REF_SCALE_SHIFT + SUBPEL_BITS - SCALE_SUBPEL_BITS) + off);
    s.step_x  = (int)round2signed(x_scale, REF_SCALE_SHIFT - SCALE_SUBPEL_BITS);
    s.step_y  = (int)round2signed(y_scale, REF_SCALE_SHIFT - SCALE_SUBPEL_BITS);
    return s;
}

// Separable 8-tap filter: rows first into a temporary buffer, then columns into pred, which is
// packed with stride w. Results keep whatever extra bits rv leaves, and clipping to the bit depth
// is left to the caller.
void block_inter_prediction(const RefPlane &ref, int x, int y, int x_step, int y_step, int w, int h,
                            const int interp_filter[2], const RoundingVariables &rv, int32_t *pred) {
    // Counts the reference rows that h output rows can touch, plus those needed by the taps. For h
    // = 8 and y_step = 1024 this is (7168 + 1023) >> 10 = 7, plus 8, so 15 rows.
    const int intermediate_height = (((h - 1) * y_step + (1 << SCALE_SUBPEL_BITS) - 1) >> SCALE_SUBPEL_BITS) + 8;
    int32_t  *intermediate        = new int32_t[intermediate_height * w];
    // interp_filter[1] is the horizontal filter and interp_filter[0] the vertical one.
    int       f                   = short_filter(interp_filter[1], w);
    for (int r = 0; r < intermediate_height; r++) {
        for (int c = 0; c < w; c++) {
            int64_t s = 0;
            int     p = x + x_step * c;
            // The taps reach from 3 samples before the position to 4 after it. Both coordinates
            // are clamped to the plane, so a vector pointing outside the picture repeats the
            // border samples and never reads beyond them.
            for (int t = 0; t < 8; t++)
                s += Subpel_Filters[f][(p >> 6) & SUBPEL_MASK][t] *
                    ref.samples[clip3(0, ref.last_y, (y >> 10) + r - 3) * ref.stride +
                                clip3(0, ref.last_x, (p >> 10) + t - 3)];
            intermediate[r * w + c] = round2(s, rv.inter_round0);
        }
    }
    f = short_filter(interp_filter[0], h);
    for (int r = 0; r < h; r++) {
        for (int c = 0; c < w; c++) {
            int64_t s = 0;
            // Only the fraction of y is kept, because the first pass already started at the whole
            // row (y >> 10) - 3. Tap 0 for output row 0 therefore lands on intermediate row 0.
            int     p = (y & 1023) + y_step * r;
            for (int t = 0; t < 8; t++)
                s += Subpel_Filters[f][(p >> 6) & SUBPEL_MASK][t] * (int64_t)intermediate[((p >> 10) + t) * w + c];
            pred[r * w + c] = round2(s, rv.inter_round1);
        }
    }
    delete[] intermediate;
}

// Signed distance a - b between order hints that wrap around, found by sign-extending the low
// order_hint_bits bits. With 4 bits, a = 1 and b = 15 give -14, whose low bits yield 2 - 0 = 2, so
// hint 1 counts as two after 15. order_hint_bits must be at least 1 when hints are enabled.
int get_relative_dist(int enable_order_hint, int order_hint_bits, int a, int b) {
    if (!enable_order_hint)
        return 0;
    int diff = a - b;
    int m    = 1 << (order_hint_bits - 1);
    diff     = (diff & (m - 1)) - (diff & m);
    return diff;
}

// Picks the two blend weights from how far each reference lies from the current frame. With order
// hints disabled both distances are 0, which leads to the last lookup row.
DistanceWeights distance_weights(int enable_order_hint, int order_hint_bits, int order_hint,
                                 const int order_hints[2]) {
    int dist[2];
    for (int ref_list = 0; ref_list < 2; ref_list++) {
        const int h    = order_hints[ref_list];
        dist[ref_list] = clip3(0, MAX_FRAME_DISTANCE,
                               abs(get_relative_dist(enable_order_hint, order_hint_bits, h, order_hint)));
    }
    // The distances are crossed over: d0 belongs to list 1 and d1 to list 0. Swapping them back
    // would hand the weights to the wrong predictions.
    const int       d0    = dist[1];
    const int       d1    = dist[0];
    const int       order = d0 <= d1;
    DistanceWeights out;
    if (d0 == 0 || d1 == 0) {
        out.fwd_weight = Quant_Dist_Lookup[3][order];
        out.bck_weight = Quant_Dist_Lookup[3][1 - order];
    } else {
        // Finds the first row whose weight ratio passes the distance ratio, with the comparison
        // direction depending on which distance is larger. If no row matches, i ends at 3 and
        // selects the same row as the zero-distance case.
        int i;
        for (i = 0; i < 3; i++) {
            const int c0 = Quant_Dist_Weight[i][order];
            const int c1 = Quant_Dist_Weight[i][1 - order];
            if (order) {
                if (d0 * c0 > d1 * c1)
                    break;
            } else {
                if (d0 * c0 < d1 * c1)
                    break;
            }
        }
        out.fwd_weight = Quant_Dist_Lookup[i][order];
        out.bck_weight = Quant_Dist_Lookup[i][1 - order];
    }
    return out;
}

// Splits the 2x2 part of a warp into a horizontal shear (alpha, beta) and a vertical shear (gamma,
// delta), as used by the two passes of block_warp. An identity warp, with 65536 at indices 2 and 5
// and zeros elsewhere, gives four zeros and is valid. warp_params[2] is used as a divisor and must
// not be zero.
Shear setup_shear(const int warp_params[6]) {
    const int64_t alpha0 = clip3(-32768, 32767, warp_params[2] - (1 << WARPEDMODEL_PREC_BITS));
    const int64_t beta0  = clip3(-32768, 32767, warp_params[3]);
    int           div_shift;
    int64_t       div_factor;
    resolve_divisor(warp_params[2], &div_shift, &div_factor);
    const int64_t v      = (int64_t)warp_params[4] * (1 << WARPEDMODEL_PREC_BITS);
    const int64_t gamma0 = clip3(-32768, 32767, (int)round2signed64(v * div_factor, div_shift));
    const int64_t w      = (int64_t)warp_params[3] * warp_params[4];
    /* Clip3 of the full value; the 16-bit range keeps it within int. */
    int64_t delta0 = warp_params[5] - round2signed64(w * div_factor, div_shift) - (1 << WARPEDMODEL_PREC_BITS);
    delta0         = delta0 < -32768 ? -32768 : delta0 > 32767 ? 32767 : delta0;
    Shear s;
    // Scaled by multiplication: the rounded values may be negative.
    s.alpha = (int)(round2signed64(alpha0, WARP_PARAM_REDUCE_BITS) * (1 << WARP_PARAM_REDUCE_BITS));
    s.beta  = (int)(round2signed64(beta0, WARP_PARAM_REDUCE_BITS) * (1 << WARP_PARAM_REDUCE_BITS));
    s.gamma = (int)(round2signed64(gamma0, WARP_PARAM_REDUCE_BITS) * (1 << WARP_PARAM_REDUCE_BITS));
    s.delta = (int)(round2signed64(delta0, WARP_PARAM_REDUCE_BITS) * (1 << WARP_PARAM_REDUCE_BITS));
    s.valid = 1;
    // This limit keeps the filter index in range. In block_warp i2 goes down to -4 and i1 spans -7
    // to 7, so the shear moves the 16-bit fraction by less than 65536 either way; after dividing
    // by 1024 and adding 64 the index stays within 0 to 192. The vertical test uses 4 and 4
    // because both of its offsets span -4 to 3.
    if (4 * abs(s.alpha) + 7 * abs(s.beta) >= (1 << WARPEDMODEL_PREC_BITS))
        s.valid = 0;
    if (4 * abs(s.gamma) + 4 * abs(s.delta) >= (1 << WARPEDMODEL_PREC_BITS))
        s.valid = 0;
    return s;
}

// Filters scanned neighbour samples for warp_estimation and returns how many rows of cand_list
// count. Each row holds y and x in the current frame, then y and x in the reference. A sample is
// kept when its own motion differs from mv by no more than a threshold based on block size. At
// most 8 samples are examined, so cand_list needs room for 8 rows.
int add_warp_samples(const int (*scanned)[4], int count, int mi_size, const int mv[2], int (*cand_list)[4]) {
    int num_samples = 0, num_samples_scanned = 0;
    for (int c = 0; c < count; c++) {
        if (num_samples_scanned >= LEAST_SQUARES_SAMPLES_MAX)
            break;
        const int bw        = Num_4x4_Blocks_Wide[mi_size] * 4;
        const int bh        = Num_4x4_Blocks_High[mi_size] * 4;
        // The larger block side in samples, limited to 16..112: an 8x8 block allows a total
        // difference of 16, and a 128-wide block allows 112.
        const int threshold = clip3(16, 112, bw > bh ? bw : bh);
        const int mv_diff_row = abs((scanned[c][2] - scanned[c][0]) - mv[0]);
        const int mv_diff_col = abs((scanned[c][3] - scanned[c][1]) - mv[1]);
        const int valid       = (mv_diff_row + mv_diff_col) <= threshold;
        num_samples_scanned++;
        // The first sample is stored even when it fails the test, but without advancing
        // num_samples. A later valid sample then overwrites slot 0.
        if (valid == 0 && num_samples_scanned > 1)
            continue;
        for (int j = 0; j < 4; j++) cand_list[num_samples][j] = scanned[c][j];
        if (valid == 1)
            num_samples++;
    }
    // When all samples failed, slot 0 still holds the first one scanned, and it is reported as the
    // single sample. Zero is returned only when nothing was scanned.
    if (num_samples == 0 && num_samples_scanned > 0)
        num_samples = 1;
    return num_samples;
}

// Fits an affine warp to the samples by least squares. It accumulates the normal equations
// relative to the block centre, solves them with the approximate reciprocal of the determinant,
// and then sets the translation so the centre moves by mv. A zero determinant, which also results
// when no sample is usable, returns with valid at 0 and the parameters zeroed.
WarpEstimate warp_estimation(const int (*cand_list)[4], int num_samples, int mi_row, int mi_col, int mi_size,
                             const int mv[2]) {
    int64_t A[2][2] = {{0, 0}, {0, 0}}, Bx[2] = {0, 0}, By[2] = {0, 0};
    const auto ls_product = [](int64_t a, int64_t b) { return ((a * b) >> 2) + (a + b); };
    const int w4   = Num_4x4_Blocks_Wide[mi_size];
    const int h4   = Num_4x4_Blocks_High[mi_size];
    // Centre of the block in luma samples. With mi_row = 2 and a block 8 high this is 8 + 4 - 1 =
    // 11, and suy is 88 in 1/8 sample.
    const int midY = mi_row * 4 + h4 * 2 - 1;
    const int midX = mi_col * 4 + w4 * 2 - 1;
    const int suy  = midY * 8;
    const int sux  = midX * 8;
    const int duy  = suy + mv[0];
    const int dux  = sux + mv[1];
    for (int i = 0; i < num_samples; i++) {
        const int sy = cand_list[i][0] - suy;
        const int sx = cand_list[i][1] - sux;
        const int dy = cand_list[i][2] - duy;
        const int dx = cand_list[i][3] - dux;
        // Samples whose residual motion reaches 32 samples in either direction are left out of the
        // sums.
        if (abs(sx - dx) < LS_MV_MAX && abs(sy - dy) < LS_MV_MAX) {
            A[0][0] += ls_product(sx, sx) + 8;
            A[0][1] += ls_product(sx, sy) + 4;
            A[1][1] += ls_product(sy, sy) + 8;
            Bx[0] += ls_product(sx, dx) + 8;
            Bx[1] += ls_product(sy, dx) + 4;
            By[0] += ls_product(sx, dy) + 4;
            By[1] += ls_product(sy, dy) + 8;
        }
    }
    WarpEstimate out{};
    const int64_t det = A[0][0] * A[1][1] - A[0][1] * A[0][1];
    out.valid         = det != 0;
    if (det == 0)
        return out;
    int     div_shift;
    int64_t div_factor;
    resolve_divisor(det, &div_shift, &div_factor);
    // The solved parameters need 16 fractional bits, so that much is taken off the shift. Since
    // the shift is at least 14, it can fall to -2; the factor is then multiplied by up to 4
    // instead and the shift set to 0, as a negative shift count is not allowed.
    div_shift -= WARPEDMODEL_PREC_BITS;
    if (div_shift < 0) {
        div_factor = div_factor * ((int64_t)1 << (-div_shift));
        div_shift  = 0;
    }
    const auto nondiag = [&](int64_t v) {
        const int64_t r = round2signed64(v * div_factor, div_shift);
        const int64_t lo = -WARPEDMODEL_NONDIAGAFFINE_CLAMP + 1, hi = WARPEDMODEL_NONDIAGAFFINE_CLAMP - 1;
        return (int)(r < lo ? lo : r > hi ? hi : r);
    };
    // Keeps the diagonal terms within 57345..73727, that is 65536 plus or minus 8191. Besides
    // limiting zoom, this keeps params[2] positive, as the division in setup_shear requires.
    const auto diag = [&](int64_t v) {
        const int64_t r  = round2signed64(v * div_factor, div_shift);
        const int64_t lo = (1 << WARPEDMODEL_PREC_BITS) - WARPEDMODEL_NONDIAGAFFINE_CLAMP + 1;
        const int64_t hi = (1 << WARPEDMODEL_PREC_BITS) + WARPEDMODEL_NONDIAGAFFINE_CLAMP - 1;
        return (int)(r < lo ? lo : r > hi ? hi : r);
    };
    int *p = out.params;
    // Multiplies the right-hand sides by the adjugate of the symmetric matrix A; the division by
    // det happens inside diag and nondiag.
    p[2]   = diag(A[1][1] * Bx[0] - A[0][1] * Bx[1]);
    p[3]   = nondiag(-A[0][1] * Bx[0] + A[0][0] * Bx[1]);
    p[4]   = nondiag(A[1][1] * By[0] - A[0][1] * By[1]);
    p[5]   = diag(-A[0][1] * By[0] + A[0][0] * By[1]);
    const int64_t mvx = mv[1];
    const int64_t mvy = mv[0];
    // Solves for the offset that makes the warp send (midX, midY) to itself plus mv. The vector is
    // in 1/8 sample, so a scale of 8192 brings it to 16 fractional bits: mv = 8 becomes 65536, one
    // sample.
    const int64_t vx  = mvx * (1 << (WARPEDMODEL_PREC_BITS - 3)) -
        ((int64_t)midX * (p[2] - (1 << WARPEDMODEL_PREC_BITS)) + (int64_t)midY * p[3]);
    const int64_t vy = mvy * (1 << (WARPEDMODEL_PREC_BITS - 3)) -
        ((int64_t)midX * p[4] + (int64_t)midY * (p[5] - (1 << WARPEDMODEL_PREC_BITS)));
    p[0] = (int)(vx < -WARPEDMODEL_TRANS_CLAMP ? -WARPEDMODEL_TRANS_CLAMP
                 : vx > WARPEDMODEL_TRANS_CLAMP - 1 ? WARPEDMODEL_TRANS_CLAMP - 1 : vx);
    p[1] = (int)(vy < -WARPEDMODEL_TRANS_CLAMP ? -WARPEDMODEL_TRANS_CLAMP
                 : vy > WARPEDMODEL_TRANS_CLAMP - 1 ? WARPEDMODEL_TRANS_CLAMP - 1 : vy);
    return out;
}

// Warps one 8x8 cell, number i8 down and j8 across, of a w by h prediction; the caller loops over
// the cells. The affine map is evaluated only at the cell centre, and the shears from setup_shear
// bend the filter phase around that point.
void block_warp(const RefPlane &ref, const int warp_params[6], int x, int y, int i8, int j8, int w, int h, int sub_x,
                int sub_y, const RoundingVariables &rv, int32_t *pred) {
    const int     lastX = ref.last_x, lastY = ref.last_y;
    // Blocks may start left of or above the picture: scaled by multiplication.
    const int64_t srcX  = (int64_t)(x + j8 * 8 + 4) * (1 << sub_x);
    const int64_t srcY  = (int64_t)(y + i8 * 8 + 4) * (1 << sub_y);
    // The map works on luma positions, so the centre is scaled up for subsampled planes beforehand
    // and the result is shifted back down afterwards.
    const int64_t dstX  = warp_params[2] * srcX + warp_params[3] * srcY + warp_params[0];
    const int64_t dstY  = warp_params[4] * srcX + warp_params[5] * srcY + warp_params[1];
    const Shear   sh    = setup_shear(warp_params);
    int64_t       intermediate[15][8];
    const int64_t x4  = dstX >> sub_x;
    const int64_t y4  = dstY >> sub_y;
    const int64_t ix4 = x4 >> WARPEDMODEL_PREC_BITS;
    const int64_t sx4 = x4 & ((1 << WARPEDMODEL_PREC_BITS) - 1);
    const int64_t iy4 = y4 >> WARPEDMODEL_PREC_BITS;
    const int64_t sy4 = y4 & ((1 << WARPEDMODEL_PREC_BITS) - 1);
    // Fifteen rows are filtered horizontally, since 8 output rows with 8 taps each need rows -7 to
    // 7 around the centre.
    for (int i1 = -7; i1 < 8; i1++) {
        for (int i2 = -4; i2 < 4; i2++) {
            const int64_t sx   = sx4 + sh.alpha * i2 + sh.beta * i1;
            // Turns the 16-bit fraction into steps of 1/64 sample. Adding 64 makes room for
            // negative positions, as the shear may move the phase up to a sample either way.
            const int     offs = round2(sx, WARPEDDIFF_PREC_BITS) + WARPEDPIXEL_PREC_SHIFTS;
            int64_t       s    = 0;
            for (int i3 = 0; i3 < 8; i3++)
                s += Warped_Filters[offs][i3] *
                    ref.samples[clip3(0, lastY, (int)(iy4 + i1)) * ref.stride +
                                clip3(0, lastX, (int)(ix4 + i2 - 3 + i3))];
            intermediate[i1 + 7][i2 + 4] = round2(s, rv.inter_round0);
        }
    }
    // The bounds cut off the last cell when the block size is not a multiple of 8: with h = 12 and
    // i8 = 1 the limit is 0, so only four rows are written.
    for (int i1 = -4; i1 < std::min(4, h - i8 * 8 - 4); i1++) {
        for (int i2 = -4; i2 < std::min(4, w - j8 * 8 - 4); i2++) {
            const int64_t sy   = sy4 + sh.gamma * i2 + sh.delta * i1;
            const int     offs = round2(sy, WARPEDDIFF_PREC_BITS) + WARPEDPIXEL_PREC_SHIFTS;
            int64_t       s    = 0;
            for (int i3 = 0; i3 < 8; i3++) s += Warped_Filters[offs][i3] * intermediate[i1 + i3 + 4][i2 + 4];
            pred[(i8 * 8 + i1 + 4) * w + j8 * 8 + i2 + 4] = round2(s, rv.inter_round1);
        }
    }
}

namespace {

constexpr int MASK_MASTER_SIZE = 64;
constexpr int BLOCK_8X8_ = 3, BLOCK_SIZES_ = 22, WEDGE_TYPES = 16;
constexpr int WEDGE_HORIZONTAL = 0, WEDGE_VERTICAL = 1, WEDGE_OBLIQUE27 = 2, WEDGE_OBLIQUE63 = 3,
              WEDGE_OBLIQUE117 = 4, WEDGE_OBLIQUE153 = 5;
constexpr int GLOBALMV_ = 15, GLOBAL_GLOBALMV_ = 23, TRANSLATION_ = 1, LOCALWARP = 2, OBMC = 1;
constexpr int INTRA_FRAME_ = 0, MI_SIZE = 4, MAX_SB_SIZE = 128;
// Inter-intra modes have their own numbering, which differs from the intra modes below: smooth is
// 3 here and 9 there. compute_inter_prediction translates between them before calling
// predict_intra.
constexpr int II_DC_PRED = 0, II_V_PRED = 1, II_H_PRED = 2, II_SMOOTH_PRED = 3;
constexpr int DC_PRED_ = 0, V_PRED_ = 1, H_PRED_ = 2, SMOOTH_PRED_ = 9;

// Holds the wedge blend masks for each usable block size, sign and wedge index. The constructor
// builds six 64x64 master masks, one per edge direction, and then cuts each block mask out of a
// master at an offset given by the codebook. Weights run from 0 to 64, and the two signs of a
// wedge add up to 64 at every sample. Sizes with Wedge_Bits of 0 keep empty vectors and must not
// be looked up.
struct WedgeTables {
    int master[6][64][64];
    std::vector<uint8_t> masks[BLOCK_SIZES_][2][WEDGE_TYPES];
    WedgeTables() {
        int w = MASK_MASTER_SIZE, h = MASK_MASTER_SIZE;
        for (int j = 0; j < w; j++) {
            int shift = MASK_MASTER_SIZE / 4;
            for (int i = 0; i < h; i += 2) {
                master[WEDGE_OBLIQUE63][i][j] = Wedge_Master_Oblique_Even[clip3(0, MASK_MASTER_SIZE - 1, j - shift)];
                // The shift drops by one every two rows, which moves the edge one column per two
                // rows and gives the steep slope. Odd rows use a separate profile, read with the
                // already reduced shift.
                shift -= 1;
                master[WEDGE_OBLIQUE63][i + 1][j] = Wedge_Master_Oblique_Odd[clip3(0, MASK_MASTER_SIZE - 1, j - shift)];
                master[WEDGE_VERTICAL][i][j]      = Wedge_Master_Vertical[j];
                master[WEDGE_VERTICAL][i + 1][j]  = Wedge_Master_Vertical[j];
            }
        }
        // Derives the other four directions from the two finished masters: transposing swaps steep
        // and shallow, while mirroring the columns and taking 64 - msk gives the opposite slope.
        for (int i = 0; i < h; i++) {
            for (int j = 0; j < w; j++) {
                const int msk                          = master[WEDGE_OBLIQUE63][i][j];
                master[WEDGE_OBLIQUE27][j][i]          = msk;
                master[WEDGE_OBLIQUE117][i][w - 1 - j] = 64 - msk;
                master[WEDGE_OBLIQUE153][w - 1 - j][i] = 64 - msk;
                master[WEDGE_HORIZONTAL][j][i]         = master[WEDGE_VERTICAL][i][j];
            }
        }
        for (int bsize = BLOCK_8X8_; bsize < BLOCK_SIZES_; bsize++) {
            if (Wedge_Bits[bsize] == 0)
                continue;
            w = Num_4x4_Blocks_Wide[bsize] * 4;
            h = Num_4x4_Blocks_High[bsize] * 4;
            for (int wedge = 0; wedge < WEDGE_TYPES; wedge++) {
                // Codebook choice by proportions: 0 for tall blocks, 1 for wide ones, 2 for square
                // ones.
                const int shape = Num_4x4_Blocks_High[bsize] > Num_4x4_Blocks_Wide[bsize]   ? 0
                                  : Num_4x4_Blocks_High[bsize] < Num_4x4_Blocks_Wide[bsize] ? 1
                                                                                            : 2;
                const int dir  = Wedge_Codebook[shape][wedge][0];
                // The codebook gives the edge position in eighths of the block, and the window is
                // placed so that this point falls on the master's centre. With w = 16 and an entry
                // of 4, xoff is 32 - 8 = 24, so the edge passes mid-block.
                const int xoff = MASK_MASTER_SIZE / 2 - ((Wedge_Codebook[shape][wedge][1] * w) >> 3);
                const int yoff = MASK_MASTER_SIZE / 2 - ((Wedge_Codebook[shape][wedge][2] * h) >> 3);
                // Averages the mask along the top row and left column, counting the corner once,
                // hence w + h - 1 samples. The result decides the sign, so that sign 0 favours the
                // first weight along that border whatever the master's orientation.
                int       sum  = 0;
                for (int i = 0; i < w; i++) sum += master[dir][yoff][xoff + i];
                for (int i = 1; i < h; i++) sum += master[dir][yoff + i][xoff];
                const int avg      = (sum + (w + h - 1) / 2) / (w + h - 1);
                const int flipSign = (avg < 32);
                masks[bsize][flipSign][wedge].resize((size_t)w * h);
                masks[bsize][!flipSign][wedge].resize((size_t)w * h);
                for (int i = 0; i < h; i++)
                    for (int j = 0; j < w; j++) {
                        masks[bsize][flipSign][wedge][i * w + j]  = (uint8_t)master[dir][yoff + i][xoff + j];
                        masks[bsize][!flipSign][wedge][i * w + j] = (uint8_t)(64 - master[dir][yoff + i][xoff + j]);
                    }
            }
        }
    }
};

// The tables are built on the first call and shared from then on; C++ guarantees that a local
// static is initialised once even with concurrent callers.
const WedgeTables &wedge_tables() {
    static const WedgeTables t;
    return t;
}

int block_width(int bsize) { return Num_4x4_Blocks_Wide[bsize] * 4; }
int block_height(int bsize) { return Num_4x4_Blocks_High[bsize] * 4; }

/* The state of one block's prediction: the Mask array lives across planes. */
struct PredState {
    DecFrame       &f;
    const DecBlock &b;
    int             mask[MAX_SB_SIZE][MAX_SB_SIZE];
    RoundingVariables rv;
    int             fwd_weight = 0, bck_weight = 0;
    PredState(DecFrame &frame, const DecBlock &block) : f(frame), b(block) {}

    const DecModeInfo &mi_at(int row, int col) const { return f.mi[(size_t)row * f.mi_stride + col]; }
    int32_t &curr(int plane, int y, int x) { return f.curr[plane][(size_t)y * f.curr_w[plane] + x]; }

    // Uses the same scale formula as motion_vector_scaling, so a reference counts as unscaled
    // exactly when that function would see a factor of 16384.
    int is_scaled(int ref_frame) const {
        const DecRefFrame *r      = f.refs[ref_frame];
        const int          xScale = ((r->upscaled_width << 14) + (f.frame_width / 2)) / f.frame_width;
        const int          yScale = ((r->frame_height << 14) + (f.frame_height / 2)) / f.frame_height;
        return xScale != (1 << 14) || yScale != (1 << 14);
    }

    // Describes a reference plane without copying it. The subsampled size is rounded up before
    // taking the last index: a width of 101 has 51 chroma columns, so the last one is 50.
    RefPlane ref_plane(int ref_frame, int plane) const {
        const DecRefFrame *r    = f.refs[ref_frame];
        const int          subX = plane ? f.sub_x : 0, subY = plane ? f.sub_y : 0;
        return {r->planes[plane].data(), r->plane_w[plane], ((r->upscaled_width + subX) >> subX) - 1,
                ((r->frame_height + subY) >> subY) - 1};
    }

    // Predicts a w by h area of one plane at sample position (x, y). Vectors, references and
    // filters come from the mode info at candRow, candCol, which for small chroma blocks may be a
    // neighbour, while warp, mask and blend choices come from the current block.
    void predict_inter(int plane, int x, int y, int w, int h, int candRow, int candCol) {
        const DecModeInfo &cand       = mi_at(candRow, candCol);
        const int          isCompound = cand.ref_frame[1] > INTRA_FRAME_;
        rv                            = rounding_variables(isCompound, f.bit_depth);
        int LocalValid                = b.local_valid;
        if (plane == 0 && b.motion_mode == LOCALWARP && LocalValid)
            LocalValid = setup_shear(b.local_warp).valid;
        std::vector<int32_t> preds[2];
        for (int refList = 0; refList < 1 + isCompound; refList++) {
            const int refFrame    = cand.ref_frame[refList];
            int       globalValid = 0;
            if ((b.y_mode == GLOBALMV_ || b.y_mode == GLOBAL_GLOBALMV_) && f.gm_type[refFrame] > TRANSLATION_)
                globalValid = setup_shear(f.gm_params[refFrame]).valid;
            // 0 selects ordinary filtering, 1 the block's local warp and 2 the frame's global
            // warp; local wins when both apply. Areas under 8 samples on a side are never warped,
            // as block_warp works in 8x8 cells, so the 4x4 chroma of an 8x8 block is filtered
            // normally.
            int useWarp;
            if (w < 8 || h < 8)
                useWarp = 0;
            else if (f.force_integer_mv == 1)
                useWarp = 0;
            else if (b.motion_mode == LOCALWARP && LocalValid == 1)
                useWarp = 1;
            else if ((b.y_mode == GLOBALMV_ || b.y_mode == GLOBAL_GLOBALMV_) && f.gm_type[refFrame] > TRANSLATION_ &&
                     !is_scaled(refFrame) && globalValid == 1)
                useWarp = 2;
            else
                useWarp = 0;
            const DecRefFrame *r    = f.refs[refFrame];
            const int          subX = plane ? f.sub_x : 0, subY = plane ? f.sub_y : 0;
            preds[refList].assign((size_t)w * h, 0);
            if (useWarp) {
                const int *params = useWarp == 1 ? b.local_warp : f.gm_params[refFrame];
                for (int i8 = 0; i8 <= (h - 1) >> 3; i8++)
                    for (int j8 = 0; j8 <= (w - 1) >> 3; j8++)
                        block_warp(ref_plane(refFrame, plane), params, x, y, i8, j8, w, h, subX, subY, rv,
                                   preds[refList].data());
            } else {
                const ScaledStart st = motion_vector_scaling(f.frame_width, f.frame_height, r->upscaled_width,
                                                             r->frame_height, subX, subY, x, y, cand.mv[refList]);
                block_inter_prediction(ref_plane(refFrame, plane), st.start_x, st.start_y, st.step_x, st.step_y, w,
                                       h, cand.interp_filter, rv, preds[refList].data());
            }
        }
        const int ct = b.compound_type;
        if (ct == REF_COMPOUND_WEDGE && plane == 0) {
            for (int i = 0; i < h; i++)
                for (int j = 0; j < w; j++) mask[i][j] = wedge_mask(b.mi_size, b.wedge_sign, b.wedge_index, i, j);
        } else if (ct == REF_COMPOUND_INTRA) {
            // The weight curve is defined for 128 samples, so smaller blocks step through it
            // faster: a 16x8 block uses every 8th entry. This mask is rebuilt at the size of each
            // plane, unlike the wedge and difference masks.
            const int sizeScale = MAX_SB_SIZE / std::max(h, w);
            for (int i = 0; i < h; i++)
                for (int j = 0; j < w; j++) {
                    if (b.interintra_mode == II_V_PRED)
                        mask[i][j] = Ii_Weights_1d[i * sizeScale];
                    else if (b.interintra_mode == II_H_PRED)
                        mask[i][j] = Ii_Weights_1d[j * sizeScale];
                    else if (b.interintra_mode == II_SMOOTH_PRED)
                        mask[i][j] = Ii_Weights_1d[std::min(i, j) * sizeScale];
                    else
                        mask[i][j] = 32;
                }
        } else if (ct == REF_COMPOUND_DIFFWTD && plane == 0) {
            for (int i = 0; i < h; i++)
                for (int j = 0; j < w; j++) {
                    // Gives the first prediction more weight where the two differ more. The
                    // difference is brought back to 8-bit scale first: at 8 bits a raw value of
                    // 1600 becomes 100, so m = 38 + 6 = 44. mask_type swaps the roles of the two
                    // predictions.
                    int diff = abs(preds[0][i * w + j] - preds[1][i * w + j]);
                    diff     = round2(diff, (f.bit_depth - 8) + rv.inter_post_round);
                    const int m = clip3(0, 64, 38 + diff / 16);
                    mask[i][j]  = b.mask_type ? 64 - m : m;
                }
        }
        if (ct == REF_COMPOUND_DISTANCE) {
            // Reads both references, so this compound type is valid only when the candidate has
            // two.
            const int hints[2] = {f.refs[cand.ref_frame[0]]->order_hint, f.refs[cand.ref_frame[1]]->order_hint};
            const DistanceWeights dw = distance_weights(f.enable_order_hint, f.order_hint_bits, f.order_hint, hints);
            fwd_weight = dw.fwd_weight;
            bck_weight = dw.bck_weight;
        }
        for (int i = 0; i < h; i++)
            for (int j = 0; j < w; j++) {
                const int64_t p0 = preds[0][i * w + j];
                // A single prediction has no bits left to remove, because inter_post_round is 0
                // for it, so clipping is enough. An inter-intra block fills only preds[0]; its
                // compound type must therefore not be average or distance, which both read
                // preds[1].
                if (!isCompound && !b.interintra)
                    curr(plane, y + i, x + j) = clip1(p0, f.bit_depth);
                else if (ct == REF_COMPOUND_AVERAGE)
                    curr(plane, y + i, x + j) =
                        clip1(round2(p0 + preds[1][i * w + j], 1 + rv.inter_post_round), f.bit_depth);
                else if (ct == REF_COMPOUND_DISTANCE)
                    curr(plane, y + i, x + j) = clip1(
                        round2(fwd_weight * p0 + bck_weight * (int64_t)preds[1][i * w + j], 4 + rv.inter_post_round),
                        f.bit_depth);
            }
        if (!(!isCompound && !b.interintra) && ct != REF_COMPOUND_AVERAGE && ct != REF_COMPOUND_DISTANCE)
            mask_blend(preds, plane, x, y, w, h);
        // Must come last, since it blends neighbour predictions into the samples just written.
        if (b.motion_mode == OBMC)
            overlapped_motion_compensation(plane, w, h);
    }

    // Merges two sources with weights of m and 64 - m. For a compound block these are the two
    // reference predictions; for inter-intra, m weights the intra samples that predict_intra left
    // in curr, which are read here and then overwritten.
    void mask_blend(const std::vector<int32_t> *preds, int plane, int dstX, int dstY, int w, int h) {
        const int subX = plane ? f.sub_x : 0, subY = plane ? f.sub_y : 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                int m;
                // A smooth inter-intra mask already has the plane's size and is read directly. The
                // others are at luma size, so chroma averages the luma weights it covers: 64, 64,
                // 32 and 32 give (192 + 2) >> 2 = 48.
                if ((!subX && !subY) || (b.interintra && !b.wedge_interintra))
                    m = mask[y][x];
                else if (subX && !subY)
                    m = round2(mask[y][2 * x] + mask[y][2 * x + 1], 1);
                else
                    m = round2(mask[2 * y][2 * x] + mask[2 * y][2 * x + 1] + mask[2 * y + 1][2 * x] +
                                   mask[2 * y + 1][2 * x + 1],
                               2);
                if (b.interintra) {
                    const int pred0 = clip1(round2(preds[0][y * w + x], rv.inter_post_round), f.bit_depth);
                    const int pred1 = curr(plane, y + dstY, x + dstX);
                    curr(plane, y + dstY, x + dstX) = round2(m * pred1 + (64 - m) * pred0, 6);
                } else {
                    const int64_t pred0 = preds[0][y * w + x];
                    const int64_t pred1 = preds[1][y * w + x];
                    curr(plane, y + dstY, x + dstX) =
                        clip1(round2(m * pred0 + (64 - m) * pred1, 6 + rv.inter_post_round), f.bit_depth);
                }
            }
    }

    const uint8_t *get_obmc_mask(int length) {
        return length == 2 ? Obmc_Mask_2 : length == 4 ? Obmc_Mask_4 : length == 8 ? Obmc_Mask_8
             : length == 16 ? Obmc_Mask_16 : Obmc_Mask_32;
    }

    // Predicts a strip of the current block with a neighbour's first vector and reference, then
    // blends it in. Position comes from x4, y4 in 4-sample units, not from the neighbour. Pass 0
    // fades by row away from the top edge and pass 1 by column away from the left edge; m is the
    // share kept by the samples already present.
    void predict_overlap(int plane, int candRow, int candCol, int x4, int y4, int predW, int predH, int pass,
                         const uint8_t *mask1d) {
        const DecModeInfo &cand = mi_at(candRow, candCol);
        const int          subX = plane ? f.sub_x : 0, subY = plane ? f.sub_y : 0;
        const int          refFrame = cand.ref_frame[0];
        const DecRefFrame *r        = f.refs[refFrame];
        const int          predX    = (x4 * 4) >> subX;
        const int          predY    = (y4 * 4) >> subY;
        const ScaledStart  st       = motion_vector_scaling(f.frame_width, f.frame_height, r->upscaled_width,
                                                            r->frame_height, subX, subY, predX, predY, cand.mv[0]);
        std::vector<int32_t> obmcPred((size_t)predW * predH);
        // Reuses rv from the preceding predict_inter call. With single-prediction rounding the
        // output is already at sample scale and needs only clipping.
        block_inter_prediction(ref_plane(refFrame, plane), st.start_x, st.start_y, st.step_x, st.step_y, predW,
                               predH, cand.interp_filter, rv, obmcPred.data());
        for (int i = 0; i < predH; i++)
            for (int j = 0; j < predW; j++) {
                const int o = clip1(obmcPred[i * predW + j], f.bit_depth);
                const int m = pass == 0 ? mask1d[i] : mask1d[j];
                curr(plane, predY + i, predX + j) = round2(m * curr(plane, predY + i, predX + j) + (64 - m) * o, 6);
            }
    }

    // Blends in the motion of inter neighbours above, then left. The left pass works on samples
    // the above pass has changed, so swapping the passes would alter the result.
    void overlapped_motion_compensation(int plane, int w, int h) {
        const int subX = plane ? f.sub_x : 0, subY = plane ? f.sub_y : 0;
        const int MiSize = b.mi_size, MiRow = b.mi_row, MiCol = b.mi_col;
        if (b.avail_u) {
            if (Subsampled_Size[MiSize][subX][subY] >= BLOCK_8X8_) {
                const int w4 = Num_4x4_Blocks_Wide[MiSize];
                int       x4 = MiCol, y4 = MiRow, nCount = 0;
                // Limits how many neighbours contribute: one for a block 8 wide, two for 16, three
                // for 32 and four from 64 up.
                const int nLimit = std::min(4, (int)Mi_Width_Log2[MiSize]);
                while (nCount < nLimit && x4 < std::min(f.mi_cols, MiCol + w4)) {
                    // Choosing the odd column treats two 4-wide neighbours as one 8-wide unit and
                    // takes the vector of the right one. The minimum step of 2 keeps the walk
                    // aligned to such pairs, and the maximum of 16 is 64 samples.
                    const int candRow = MiRow - 1, candCol = x4 | 1;
                    const int candSz  = mi_at(candRow, candCol).mi_size;
                    const int step4   = clip3(2, 16, Num_4x4_Blocks_Wide[candSz]);
                    if (mi_at(candRow, candCol).ref_frame[0] > INTRA_FRAME_) {
                        nCount += 1;
                        const int predW = std::min(w, (step4 * MI_SIZE) >> subX);
                        // The strip covers at most half the block and at most 32 luma rows, which
                        // is also why the fade masks stop at 32.
                        const int predH = std::min(h >> 1, 32 >> subY);
                        predict_overlap(plane, candRow, candCol, x4, y4, predW, predH, 0, get_obmc_mask(predH));
                    }
                    x4 += step4;
                }
            }
        }
        if (b.avail_l) {
            const int h4 = Num_4x4_Blocks_High[MiSize];
            int       x4 = MiCol, y4 = MiRow, nCount = 0;
            const int nLimit = std::min(4, (int)Mi_Height_Log2[MiSize]);
            while (nCount < nLimit && y4 < std::min(f.mi_rows, MiRow + h4)) {
                const int candCol = MiCol - 1, candRow = y4 | 1;
                const int candSz  = mi_at(candRow, candCol).mi_size;
                const int step4   = clip3(2, 16, Num_4x4_Blocks_High[candSz]);
                if (mi_at(candRow, candCol).ref_frame[0] > INTRA_FRAME_) {
                    nCount += 1;
                    const int predW = std::min(w >> 1, 32 >> subX);
                    const int predH = std::min(h, (step4 * MI_SIZE) >> subY);
                    // For chroma 4 samples wide the strip is 2 samples wide, which is where the
                    // shortest fade mask is used.
                    predict_overlap(plane, candRow, candCol, x4, y4, predW, predH, 1, get_obmc_mask(predW));
                }
                y4 += step4;
            }
        }
    }

    /* predict_intra for the four inter-intra modes (no edge filtering applies). */
    void predict_intra(int plane, int x, int y, int haveLeft, int haveAbove, int mode, int log2W, int log2H) {
        const int w = 1 << log2W, h = 1 << log2H;
        int       maxX = (f.mi_cols * MI_SIZE) - 1, maxY = (f.mi_rows * MI_SIZE) - 1;
        if (plane > 0) {
            maxX = ((f.mi_cols * MI_SIZE) >> f.sub_x) - 1;
            maxY = ((f.mi_rows * MI_SIZE) >> f.sub_y) - 1;
        }
        std::vector<int> above_buf(w + h + 1), left_buf(w + h + 1);
        int             *AboveRow = above_buf.data() + 1, *LeftCol = left_buf.data() + 1;
        const int        bd       = f.bit_depth;
        for (int i = 0; i < w + h; i++) {
            // A missing edge borrows the nearest sample of the other edge. If both are missing the
            // row above becomes 127 and the left column 129 at 8 bits.
            if (!haveAbove && haveLeft)
                AboveRow[i] = curr(plane, y, x - 1);
            else if (!haveAbove && !haveLeft)
                AboveRow[i] = (1 << (bd - 1)) - 1;
            else {
                // Positions past the block's own width, or past the picture, repeat the last
                // permitted sample, so nothing above and to the right of the block is read.
                const int aboveLimit = std::min(maxX, x + w - 1);
                AboveRow[i]          = curr(plane, y - 1, std::min(aboveLimit, x + i));
            }
            if (!haveLeft && haveAbove)
                LeftCol[i] = curr(plane, y - 1, x);
            else if (!haveLeft && !haveAbove)
                LeftCol[i] = (1 << (bd - 1)) + 1;
            else {
                const int leftLimit = std::min(maxY, y + h - 1);
                LeftCol[i]          = curr(plane, std::min(leftLimit, y + i), x - 1);
            }
        }
        std::vector<int> pred((size_t)w * h);
        if (mode == SMOOTH_PRED_) {
            // Indexed by log2 of the side, so both sides must be 4 to 64; the first two entries
            // only pad the index.
            const uint8_t *weights[7] = {nullptr, nullptr, Sm_Weights_Tx_4x4, Sm_Weights_Tx_8x8, Sm_Weights_Tx_16x16,
                                         Sm_Weights_Tx_32x32, Sm_Weights_Tx_64x64};
            const uint8_t *wx = weights[log2W], *wy = weights[log2H];
            for (int i = 0; i < h; i++)
                for (int j = 0; j < w; j++) {
                    // Blends each column towards the bottom-left sample and each row towards the
                    // top-right one. Each pair of weights adds up to 256, 512 in all, which the
                    // rounding by 9 bits removes.
                    const int sp = wy[i] * AboveRow[j] + (256 - wy[i]) * LeftCol[h - 1] + wx[j] * LeftCol[i] +
                        (256 - wx[j]) * AboveRow[w - 1];
                    pred[i * w + j] = round2(sp, 9);
                }
        } else if (mode == DC_PRED_) {
            int v;
            if (haveLeft && haveAbove) {
                int sum = 0;
                for (int k = 0; k < h; k++) sum += LeftCol[k];
                for (int k = 0; k < w; k++) sum += AboveRow[k];
                // Half the count is added so the division rounds to nearest. A real division is
                // needed because w + h need not be a power of two, such as 12 for an 8x4 block;
                // the one-edge cases can shift.
                sum += (w + h) >> 1;
                v = sum / (w + h);
            } else if (haveLeft) {
                int sum = 0;
                for (int k = 0; k < h; k++) sum += LeftCol[k];
                v = clip1((sum + (h >> 1)) >> log2H, bd);
            } else if (haveAbove) {
                int sum = 0;
                for (int k = 0; k < w; k++) sum += AboveRow[k];
                v = clip1((sum + (w >> 1)) >> log2W, bd);
            } else {
                v = 1 << (bd - 1);
            }
            for (auto &p : pred) p = v;
        } else {
            for (int i = 0; i < h; i++)
                for (int j = 0; j < w; j++) pred[i * w + j] = mode == V_PRED_ ? AboveRow[j] : LeftCol[i];
        }
        for (int i = 0; i < h; i++)
            for (int j = 0; j < w; j++) curr(plane, y + i, x + j) = pred[i * w + j];
    }
};

} // namespace

// i is the row and j the column within the luma block; the stored masks are packed with the block
// width as stride.
int wedge_mask(int bsize, int sign, int index, int i, int j) {
    return wedge_tables().masks[bsize][sign][index][(size_t)i * block_width(bsize) + j];
}

// Entry point for one block: predicts luma and, when has_chroma is set, both chroma planes into
// frame.curr. The same PredState serves all planes so that chroma can use the luma mask.
void compute_inter_prediction(DecFrame &frame, const DecBlock &block) {
    PredState st(frame, block);
    const int MiRow = block.mi_row, MiCol = block.mi_col, MiSize = block.mi_size;
    for (int plane = 0; plane < 1 + block.has_chroma * 2; plane++) {
        const int planeSz = Subsampled_Size[MiSize][plane ? frame.sub_x : 0][plane ? frame.sub_y : 0];
        const int num4x4W = Num_4x4_Blocks_Wide[planeSz];
        const int num4x4H = Num_4x4_Blocks_High[planeSz];
        const int log2W   = 2 + Mi_Width_Log2[planeSz];
        const int log2H   = 2 + Mi_Height_Log2[planeSz];
        const int subX    = (plane > 0) ? frame.sub_x : 0;
        const int subY    = (plane > 0) ? frame.sub_y : 0;
        const int baseX   = (MiCol >> subX) * MI_SIZE;
        const int baseY   = (MiRow >> subY) * MI_SIZE;
        // Rounds down to the first mode info cell sharing this chroma block. With MiRow = 5 and
        // vertical subsampling, candRow is 4 and baseY is 8.
        int       candRow = (MiRow >> subY) << subY;
        int       candCol = (MiCol >> subX) << subX;
        if (block.interintra) {
            const int mode = block.interintra_mode == II_DC_PRED ? DC_PRED_
                : block.interintra_mode == II_V_PRED             ? V_PRED_
                : block.interintra_mode == II_H_PRED             ? H_PRED_
                                                                 : SMOOTH_PRED_;
            st.predict_intra(plane, baseX, baseY, plane == 0 ? block.avail_l : block.avail_l_chroma,
                             plane == 0 ? block.avail_u : block.avail_u_chroma, mode, log2W, log2H);
        }
        // Size predicted per mode info cell, which can be smaller than the plane's block. A 4x4
        // luma block in 4:2:0 gives 2x2, so the 4x4 chroma block is put together from four
        // predictions, each with the motion of its own luma block.
        int predW = block_width(MiSize) >> subX;
        int predH = block_height(MiSize) >> subY;
        int someUseIntra = 0;
        for (int r = 0; r < (num4x4H << subY); r++)
            for (int c = 0; c < (num4x4W << subX); c++)
                if (st.mi_at(candRow + r, candCol + c).ref_frame[0] == INTRA_FRAME_)
                    someUseIntra = 1;
        // An intra neighbour has no motion to borrow, so if any covered cell is intra the whole
        // chroma block is predicted once with the current block's motion.
        if (someUseIntra) {
            predW   = num4x4W * 4;
            predH   = num4x4H * 4;
            candRow = MiRow;
            candCol = MiCol;
        }
        int r = 0;
        // r and c advance one mode info cell for each predicted piece. When the piece spans the
        // whole plane block, both loops run once and stay at the first candidate.
        for (int y = 0; y < num4x4H * 4; y += predH) {
            int c = 0;
            for (int x = 0; x < num4x4W * 4; x += predW) {
                st.predict_inter(plane, baseX + x, baseY + y, predW, predH, candRow + r, candCol + c);
                c++;
            }
            r++;
        }
    }
}

} // namespace av1_ref
