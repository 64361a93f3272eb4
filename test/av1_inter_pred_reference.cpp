/*
 * Computes AV1 inter prediction samples from a reference plane along two paths. For plain motion,
 * motion_vector_scaling turns a position and vector into a start and step in 1/1024 sample, which
 * block_inter_prediction filters first across and then down. For warped motion, add_warp_samples
 * selects candidates, warp_estimation fits a model to them, and block_warp filters one 8x8 section
 * with the terms from setup_shear. Both filters take their shifts from rounding_variables and
 * leave the results unclipped. No state is kept between calls; the functions share only constant
 * tables.
 */
#include "av1_inter_pred_reference.h"

#include <stdlib.h>

#include <algorithm>

#include "av1_tables.h"
#include "definitions.h"

namespace av1_ref {

namespace {

constexpr int FILTER_BITS        = 7;
constexpr int SUBPEL_BITS        = 4;
constexpr int SUBPEL_MASK        = 15;
// Positions carry 10 fractional bits; the top four of them select the filter phase, hence the (p
// >> 6) & SUBPEL_MASK below.
constexpr int SCALE_SUBPEL_BITS  = 10;
// A scale of 1 << 14 means that reference and frame have the same size.
constexpr int REF_SCALE_SHIFT    = 14;
constexpr int MAX_FRAME_DISTANCE = 31;
constexpr int EIGHTTAP = 0, EIGHTTAP_SMOOTH = 1, EIGHTTAP_SHARP = 2;

int clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }

int64_t round2signed(int64_t x, int n) { return round2signed64(x, n); }

constexpr int WARPEDMODEL_PREC_BITS           = 16;
constexpr int WARP_PARAM_REDUCE_BITS          = 6;
// Added to the rounded phase so that positions up to one sample to the left still give a table
// index of 0 or more.
constexpr int WARPEDPIXEL_PREC_SHIFTS         = 64;
constexpr int WARPEDDIFF_PREC_BITS            = 10;
constexpr int DIV_LUT_BITS                    = 8;
constexpr int DIV_LUT_PREC_BITS               = 14;
// In 1/8 luma sample, so 32 samples.
constexpr int LS_MV_MAX                       = 256;
constexpr int WARPEDMODEL_TRANS_CLAMP         = 1 << 23;
constexpr int WARPEDMODEL_NONDIAGAFFINE_CLAMP = 1 << 13;
constexpr int LEAST_SQUARES_SAMPLES_MAX       = 8;

int floor_log2(uint64_t x) {
    int s = 0;
    while (x > 1) {
        x >>= 1;
        s++;
    }
    return s;
}

// Approximates 1 / d as div_factor / 2^div_shift. The bits below the leading one become an 8-bit
// index: d = 300 gives n = 8, e = 44, f = 44 and a shift of 22. Rounding can carry f up to 256, as
// for d = 2047, so the table needs that entry too. d must not be 0, for which f would be negative.
void resolve_divisor(int64_t d, int *div_shift, int64_t *div_factor) {
    const int64_t a = d < 0 ? -d : d;
    const int     n = floor_log2((uint64_t)a);
    const int64_t e = a - ((int64_t)1 << n);
    int64_t       f;
    if (n > DIV_LUT_BITS)
        f = round2signed64(e, n - DIV_LUT_BITS);
    else
        f = e << (DIV_LUT_BITS - n);
    *div_shift  = n + DIV_LUT_PREC_BITS;
    *div_factor = d < 0 ? -(int64_t)Div_Lut[f] : Div_Lut[f];
}

// Sides of up to 4 samples use the shorter filters in rows 4 and 5; other filter types pass
// through unchanged. Width and height are judged separately, so a 4x16 block can mix both kinds.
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

// Rounds the magnitude, so halves go away from zero: -3 with n = 1 gives -2, where round2 gives
// -1. The two are not interchangeable for negative values. n = 0 needs its own exit, as the
// rounding term would shift by -1.
int64_t round2signed64(int64_t x, int n) {
    if (n == 0)
        return x;
    if (x >= 0)
        return (x + ((int64_t)1 << (n - 1))) >> n;
    return -((-x + ((int64_t)1 << (n - 1))) >> n);
}

int round2(int64_t x, int n) {
    if (n == 0)
        return (int)x;
    return (int)((x + ((int64_t)1 << (n - 1))) >> n);
}

int clip1(int64_t x, int bit_depth) {
    const int64_t max = ((int64_t)1 << bit_depth) - 1;
    return (int)(x < 0 ? 0 : x > max ? max : x);
}

// The two filter passes add 14 bits of gain, and what the two shifts leave of it is
// inter_post_round. Single prediction leaves 0; compound leaves 4 bits, or 2 at 12 bits.
RoundingVariables rounding_variables(int is_compound, int bit_depth) {
    RoundingVariables rv;
    rv.inter_round0 = 3;
    rv.inter_round1 = is_compound ? 7 : 11;
    if (bit_depth == 12)
        rv.inter_round0 = rv.inter_round0 + 2;
    // Takes back the 2 bits added to the first shift, so that single prediction still removes all
    // 14.
    if (bit_depth == 12 && !is_compound)
        rv.inter_round1 = rv.inter_round1 - 2;
    rv.inter_post_round = 2 * FILTER_BITS - (rv.inter_round0 + rv.inter_round1);
    return rv;
}

// With equal sizes, x = 8, mv[1] = 4 and no subsampling, orig_x is 128 + 8 + 8 = 144, base_x is
// 136 << 14 and start_x is 8704 + 32 = 8736: sample 8, phase 8 of 16, which is the half sample
// asked for. The step is then 1024.
ScaledStart motion_vector_scaling(int frame_width, int frame_height, int ref_upscaled_width, int ref_frame_height,
                                  int sub_x, int sub_y, int x, int y, const int mv[2]) {
    const int     x_scale     = ((ref_upscaled_width << REF_SCALE_SHIFT) + (frame_width / 2)) / frame_width;
    const int     y_scale     = ((ref_frame_height << REF_SCALE_SHIFT) + (frame_height / 2)) / frame_height;
    // Scaling is done on sample centres: the half sample is added before the multiplication and
    // taken off, at reference scale, after it.
    const int     half_sample = 1 << (SUBPEL_BITS - 1);
    // Doubling turns 1/8 into 1/16 luma sample; the shift by sub_x then gives 1/16 sample of the
    // plane without losing a bit.
    const int     orig_x      = (x << SUBPEL_BITS) + ((2 * mv[1]) >> sub_x) + half_sample;
    const int     orig_y      = (y << SUBPEL_BITS) + ((2 * mv[0]) >> sub_y) + half_sample;
    const int64_t base_x      = (int64_t)orig_x * x_scale - (half_sample << REF_SCALE_SHIFT);
    const int64_t base_y      = (int64_t)orig_y * y_scale - (half_sample << REF_SCALE_SHIFT);
    // Half a 1/16 step, 32, so that dropping the low six bits later rounds to the nearest phase.
    const int     off         = (1 << (SCALE_SUBPEL_BITS - SUBPEL_BITS)) / 2;
    ScaledStart   s;
    s.start_x = (int)(round2signed(base_x, REF_SCALE_SHIFT + SUBPEL_BITS - SCALE_SUBPEL_BITS) + off);
    s.start_y = (int)(round2signed(base_y, REF_SCALE_SHIFT + SUBPEL_BITS - SCALE_SUBPEL_BITS) + off);
    s.step_x  = (int)round2signed(x_scale, REF_SCALE_SHIFT - SCALE_SUBPEL_BITS);
    s.step_y  = (int)round2signed(y_scale, REF_SCALE_SHIFT - SCALE_SUBPEL_BITS);
    return s;
}

void block_inter_prediction(const RefPlane &ref, int x, int y, int x_step, int y_step, int w, int h,
                            const int interp_filter[2], const RoundingVariables &rv, int32_t *pred) {
    // Rows reached by the last output row at the largest start fraction, plus 8 for the taps: h =
    // 8 at step 1024 gives 7 + 8 = 15.
    const int intermediate_height = (((h - 1) * y_step + (1 << SCALE_SUBPEL_BITS) - 1) >> SCALE_SUBPEL_BITS) + 8;
    int32_t  *intermediate        = new int32_t[intermediate_height * w];
    int       f                   = short_filter(interp_filter[1], w);
    for (int r = 0; r < intermediate_height; r++) {
        for (int c = 0; c < w; c++) {
            int64_t s = 0;
            int     p = x + x_step * c;
            // Tap 3 lies on the integer position. Row and column are clamped separately, so reads
            // outside the plane repeat its edge samples.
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
            // Only the fraction of y is used, because intermediate row 0 already stands for (y >>
            // 10) - 3; for the same reason the taps below have no -3.
            int     p = (y & 1023) + y_step * r;
            for (int t = 0; t < 8; t++)
                s += Subpel_Filters[f][(p >> 6) & SUBPEL_MASK][t] * (int64_t)intermediate[((p >> 10) + t) * w + c];
            pred[r * w + c] = round2(s, rv.inter_round1);
        }
    }
    delete[] intermediate;
}

// Sign-extends the difference from order_hint_bits bits, so hints may wrap: with 7 bits, a = 2 and
// b = 126 give -124, which becomes 4. order_hint_bits must be at least 1 when hints are enabled.
int get_relative_dist(int enable_order_hint, int order_hint_bits, int a, int b) {
    if (!enable_order_hint)
        return 0;
    int diff = a - b;
    int m    = 1 << (order_hint_bits - 1);
    diff     = (diff & (m - 1)) - (diff & m);
    return diff;
}

DistanceWeights distance_weights(int enable_order_hint, int order_hint_bits, int order_hint,
                                 const int order_hints[2]) {
    int dist[2];
    for (int ref_list = 0; ref_list < 2; ref_list++) {
        const int h    = order_hints[ref_list];
        // With order hints off both distances are 0 and the zero case below decides.
        dist[ref_list] = clip3(0, MAX_FRAME_DISTANCE,
                               abs(get_relative_dist(enable_order_hint, order_hint_bits, h, order_hint)));
    }
    // Crossed on purpose: d0 is the distance of the second reference, d1 that of the first.
    const int       d0    = dist[1];
    const int       d1    = dist[0];
    const int       order = d0 <= d1;
    DistanceWeights out;
    if (d0 == 0 || d1 == 0) {
        out.fwd_weight = Quant_Dist_Lookup[3][order];
        out.bck_weight = Quant_Dist_Lookup[3][1 - order];
    } else {
        int i;
        // Cross products compare the ratio of the distances with that of each row without
        // dividing. If no row stops the loop, i ends at 3, the same row as for a zero distance.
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

// Splits the model into a horizontal shear (alpha, beta) and a vertical one (gamma, delta), each
// as the offset from no warp; the identity model gives four zeros. warp_params[2] is the divisor
// and must not be 0. block_warp uses the terms without reading valid, so that test is up to the
// caller.
Shear setup_shear(const int warp_params[6]) {
    const int64_t alpha0 = clip3(-32768, 32767, warp_params[2] - (1 << WARPEDMODEL_PREC_BITS));
    const int64_t beta0  = clip3(-32768, 32767, warp_params[3]);
    int           div_shift;
    int64_t       div_factor;
    resolve_divisor(warp_params[2], &div_shift, &div_factor);
    const int64_t v      = (int64_t)warp_params[4] << WARPEDMODEL_PREC_BITS;
    const int64_t gamma0 = clip3(-32768, 32767, (int)round2signed64(v * div_factor, div_shift));
    const int64_t w      = (int64_t)warp_params[3] * warp_params[4];
    /* Clip3 of the full value; the 16-bit range keeps it within int. */
    int64_t delta0 = warp_params[5] - round2signed64(w * div_factor, div_shift) - (1 << WARPEDMODEL_PREC_BITS);
    delta0         = delta0 < -32768 ? -32768 : delta0 > 32767 ? 32767 : delta0;
    Shear s;
    // Rounds to a multiple of 64: 100 becomes 128.
    s.alpha = (int)(round2signed64(alpha0, WARP_PARAM_REDUCE_BITS) << WARP_PARAM_REDUCE_BITS);
    s.beta  = (int)(round2signed64(beta0, WARP_PARAM_REDUCE_BITS) << WARP_PARAM_REDUCE_BITS);
    s.gamma = (int)(round2signed64(gamma0, WARP_PARAM_REDUCE_BITS) << WARP_PARAM_REDUCE_BITS);
    s.delta = (int)(round2signed64(delta0, WARP_PARAM_REDUCE_BITS) << WARP_PARAM_REDUCE_BITS);
    s.valid = 1;
    // Weighted by the largest column and row offsets in block_warp, 4 and 7. Below the limit the
    // phase drifts by less than one sample, which keeps its filter index within 0..192. The next
    // test does the same for the vertical pass, whose offsets reach 4 and 4.
    if (4 * abs(s.alpha) + 7 * abs(s.beta) >= (1 << WARPEDMODEL_PREC_BITS))
        s.valid = 0;
    if (4 * abs(s.gamma) + 4 * abs(s.delta) >= (1 << WARPEDMODEL_PREC_BITS))
        s.valid = 0;
    return s;
}

int add_warp_samples(const int (*scanned)[4], int count, int mi_size, const int mv[2], int (*cand_list)[4]) {
    int num_samples = 0, num_samples_scanned = 0;
    for (int c = 0; c < count; c++) {
        if (num_samples_scanned >= LEAST_SQUARES_SAMPLES_MAX)
            break;
        const int bw        = Num_4x4_Blocks_Wide[mi_size] * 4;
        const int bh        = Num_4x4_Blocks_High[mi_size] * 4;
        // The allowed difference grows with the longer side: 16 for an 8x16 block, 112 for
        // 128x128.
        const int threshold = clip3(16, 112, bw > bh ? bw : bh);
        const int mv_diff_row = abs((scanned[c][2] - scanned[c][0]) - mv[0]);
        const int mv_diff_col = abs((scanned[c][3] - scanned[c][1]) - mv[1]);
        const int valid       = (mv_diff_row + mv_diff_col) <= threshold;
        num_samples_scanned++;
        // The first candidate is stored even if it fails the threshold, but is not counted, so the
        // next valid one overwrites it.
        if (valid == 0 && num_samples_scanned > 1)
            continue;
        for (int j = 0; j < 4; j++) cand_list[num_samples][j] = scanned[c][j];
        if (valid == 1)
            num_samples++;
    }
    // No candidate passed; the first one still sits in slot 0 and serves as the only sample.
    if (num_samples == 0 && num_samples_scanned > 0)
        num_samples = 1;
    return num_samples;
}

// Least squares fit of the four matrix terms, with positions taken relative to the block centre.
// The translation is not fitted but derived at the end from mv.
WarpEstimate warp_estimation(const int (*cand_list)[4], int num_samples, int mi_row, int mi_col, int mi_size,
                             const int mv[2]) {
    int64_t A[2][2] = {{0, 0}, {0, 0}}, Bx[2] = {0, 0}, By[2] = {0, 0};
    const auto ls_product = [](int64_t a, int64_t b) { return ((a * b) >> 2) + (a + b); };
    const int w4   = Num_4x4_Blocks_Wide[mi_size];
    const int h4   = Num_4x4_Blocks_High[mi_size];
    const int midY = mi_row * 4 + h4 * 2 - 1;
    const int midX = mi_col * 4 + w4 * 2 - 1;
    const int suy  = midY * 8;
    const int sux  = midX * 8;
    // The moved centre, so that dx and dy no longer contain the block's own motion.
    const int duy  = suy + mv[0];
    const int dux  = sux + mv[1];
    for (int i = 0; i < num_samples; i++) {
        const int sy = cand_list[i][0] - suy;
        const int sx = cand_list[i][1] - sux;
        const int dy = cand_list[i][2] - duy;
        const int dx = cand_list[i][3] - dux;
        // Leaves out samples whose motion differs from the block's by 32 luma samples or more in
        // either direction.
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
    // Also the result when no sample was used; the parameters are then all 0.
    out.valid         = det != 0;
    if (det == 0)
        return out;
    int     div_shift;
    int64_t div_factor;
    resolve_divisor(det, &div_shift, &div_factor);
    // Leaves 16 fractional bits in the quotient. For a determinant below 4 the shift would turn
    // negative, so the factor is scaled up instead.
    div_shift -= WARPEDMODEL_PREC_BITS;
    if (div_shift < 0) {
        div_factor = div_factor << (-div_shift);
        div_shift  = 0;
    }
    const auto nondiag = [&](int64_t v) {
        const int64_t r = round2signed64(v * div_factor, div_shift);
        const int64_t lo = -WARPEDMODEL_NONDIAGAFFINE_CLAMP + 1, hi = WARPEDMODEL_NONDIAGAFFINE_CLAMP - 1;
        return (int)(r < lo ? lo : r > hi ? hi : r);
    };
    // Holds the diagonal terms within 65536 +- 8191, so params[2] is never 0 when setup_shear
    // divides by it.
    const auto diag = [&](int64_t v) {
        const int64_t r  = round2signed64(v * div_factor, div_shift);
        const int64_t lo = (1 << WARPEDMODEL_PREC_BITS) - WARPEDMODEL_NONDIAGAFFINE_CLAMP + 1;
        const int64_t hi = (1 << WARPEDMODEL_PREC_BITS) + WARPEDMODEL_NONDIAGAFFINE_CLAMP - 1;
        return (int)(r < lo ? lo : r > hi ? hi : r);
    };
    int *p = out.params;
    // Solves the 2x2 system by Cramer's rule; A is symmetric, so A[0][1] stands in for both
    // off-diagonal entries.
    p[2]   = diag(A[1][1] * Bx[0] - A[0][1] * Bx[1]);
    p[3]   = nondiag(-A[0][1] * Bx[0] + A[0][0] * Bx[1]);
    p[4]   = nondiag(A[1][1] * By[0] - A[0][1] * By[1]);
    p[5]   = diag(-A[0][1] * By[0] + A[0][0] * By[1]);
    const int64_t mvx = mv[1];
    const int64_t mvy = mv[0];
    // Chosen so that the block centre moves by exactly mv, before clamping; the factor 1 << 13
    // takes 1/8 sample to 16 fractional bits.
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

void block_warp(const RefPlane &ref, const int warp_params[6], int x, int y, int i8, int j8, int w, int h, int sub_x,
                int sub_y, const RoundingVariables &rv, int32_t *pred) {
    const int     lastX = ref.last_x, lastY = ref.last_y;
    // The model works in luma positions, so the section's centre is scaled up to luma here and the
    // mapped point is scaled back below.
    const int64_t srcX  = (x + j8 * 8 + 4) << sub_x;
    const int64_t srcY  = (y + i8 * 8 + 4) << sub_y;
    const int64_t dstX  = warp_params[2] * srcX + warp_params[3] * srcY + warp_params[0];
    const int64_t dstY  = warp_params[4] * srcX + warp_params[5] * srcY + warp_params[1];
    const Shear   sh    = setup_shear(warp_params);
    int64_t       intermediate[15][8];
    const int64_t x4  = dstX >> sub_x;
    const int64_t y4  = dstY >> sub_y;
    const int64_t ix4 = x4 >> WARPEDMODEL_PREC_BITS;
    // For negative positions, too, the shift above rounds down and this mask gives a fraction of 0
    // or more, so the two fit together.
    const int64_t sx4 = x4 & ((1 << WARPEDMODEL_PREC_BITS) - 1);
    const int64_t iy4 = y4 >> WARPEDMODEL_PREC_BITS;
    const int64_t sy4 = y4 & ((1 << WARPEDMODEL_PREC_BITS) - 1);
    // Eight output rows need 15 input rows for the 8-tap vertical filter.
    for (int i1 = -7; i1 < 8; i1++) {
        for (int i2 = -4; i2 < 4; i2++) {
            const int64_t sx   = sx4 + sh.alpha * i2 + sh.beta * i1;
            // Rounds the 16-bit fraction to 1/64 sample.
            const int     offs = round2(sx, WARPEDDIFF_PREC_BITS) + WARPEDPIXEL_PREC_SHIFTS;
            int64_t       s    = 0;
            for (int i3 = 0; i3 < 8; i3++)
                s += Warped_Filters[offs][i3] *
                    ref.samples[clip3(0, lastY, (int)(iy4 + i1)) * ref.stride +
                                clip3(0, lastX, (int)(ix4 + i2 - 3 + i3))];
            intermediate[i1 + 7][i2 + 4] = round2(s, rv.inter_round0);
        }
    }
    // Crops the section at the block's edge: h = 12 with i8 = 1 ends at 0, so only rows 8..11 are
    // written.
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

} // namespace av1_ref
