#include "av1_inter_pred_reference.h"

#include <stdlib.h>

#include "av1_tables.h"

namespace av1_ref {

namespace {

constexpr int FILTER_BITS        = 7;
constexpr int SUBPEL_BITS        = 4;
constexpr int SUBPEL_MASK        = 15;
constexpr int SCALE_SUBPEL_BITS  = 10;
constexpr int REF_SCALE_SHIFT    = 14;
constexpr int MAX_FRAME_DISTANCE = 31;
constexpr int EIGHTTAP = 0, EIGHTTAP_SMOOTH = 1, EIGHTTAP_SHARP = 2;

int clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }

int64_t round2signed(int64_t x, int n) { return x >= 0 ? round2(x, n) : -(int64_t)round2(-x, n); }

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

int round2(int64_t x, int n) {
    if (n == 0)
        return (int)x;
    return (int)((x + ((int64_t)1 << (n - 1))) >> n);
}

int clip1(int64_t x, int bit_depth) {
    const int64_t max = ((int64_t)1 << bit_depth) - 1;
    return (int)(x < 0 ? 0 : x > max ? max : x);
}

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

ScaledStart motion_vector_scaling(int frame_width, int frame_height, int ref_upscaled_width, int ref_frame_height,
                                  int sub_x, int sub_y, int x, int y, const int mv[2]) {
    const int     x_scale     = ((ref_upscaled_width << REF_SCALE_SHIFT) + (frame_width / 2)) / frame_width;
    const int     y_scale     = ((ref_frame_height << REF_SCALE_SHIFT) + (frame_height / 2)) / frame_height;
    const int     half_sample = 1 << (SUBPEL_BITS - 1);
    const int     orig_x      = (x << SUBPEL_BITS) + ((2 * mv[1]) >> sub_x) + half_sample;
    const int     orig_y      = (y << SUBPEL_BITS) + ((2 * mv[0]) >> sub_y) + half_sample;
    const int64_t base_x      = (int64_t)orig_x * x_scale - (half_sample << REF_SCALE_SHIFT);
    const int64_t base_y      = (int64_t)orig_y * y_scale - (half_sample << REF_SCALE_SHIFT);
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
    const int intermediate_height = (((h - 1) * y_step + (1 << SCALE_SUBPEL_BITS) - 1) >> SCALE_SUBPEL_BITS) + 8;
    int32_t  *intermediate        = new int32_t[intermediate_height * w];
    int       f                   = short_filter(interp_filter[1], w);
    for (int r = 0; r < intermediate_height; r++) {
        for (int c = 0; c < w; c++) {
            int64_t s = 0;
            int     p = x + x_step * c;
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
            int     p = (y & 1023) + y_step * r;
            for (int t = 0; t < 8; t++)
                s += Subpel_Filters[f][(p >> 6) & SUBPEL_MASK][t] * (int64_t)intermediate[((p >> 10) + t) * w + c];
            pred[r * w + c] = round2(s, rv.inter_round1);
        }
    }
    delete[] intermediate;
}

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
        dist[ref_list] = clip3(0, MAX_FRAME_DISTANCE,
                               abs(get_relative_dist(enable_order_hint, order_hint_bits, h, order_hint)));
    }
    const int       d0    = dist[1];
    const int       d1    = dist[0];
    const int       order = d0 <= d1;
    DistanceWeights out;
    if (d0 == 0 || d1 == 0) {
        out.fwd_weight = Quant_Dist_Lookup[3][order];
        out.bck_weight = Quant_Dist_Lookup[3][1 - order];
    } else {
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

} // namespace av1_ref
