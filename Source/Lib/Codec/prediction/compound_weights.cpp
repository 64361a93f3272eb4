/* Order-hint distances and the distance weights of compound prediction. */
#include "common/av1_tables.h"
#include "prediction/convolve.h"
#include "picture/sequence_control_set.h"

namespace {

// Turns the order hints of a compound pair into the two weights that blend its predictions.
// Wrapped hint differences become clamped distances, and comparing their weighted products picks a
// row of the weight table. The caller reads the weights only when the returned flag is 1.
constexpr int32_t kMaxFrameDistance = 31;

int32_t clamped_distance(int32_t d) {
    // INT32_MIN has no positive counterpart, so negating it below would overflow.
    if (d == INT32_MIN)
        return 0;
    d = d < 0 ? -d : d;
    return d > kMaxFrameDistance ? kMaxFrameDistance : d;
}

} // namespace

extern "C" {

int32_t ryx_av1_get_relative_dist(const SequenceHeader *seq, int32_t a, int32_t b) {
    if (!seq->enable_order_hint)
        return 0;
    // Order hints wrap at OrderHintBits: the difference is taken modulo that range.
    const uint32_t d = (uint32_t)a - (uint32_t)b;
    // Bit m acts as the sign of the wrapped difference. With 7 hint bits, a = 2 and b = 126 give d
    // & 127 = 4, so the result is 4; swapping them gives 60 - 64 = -4.
    const uint32_t m = 1u << (seq->order_hint_bits - 1);
    return (int32_t)((int64_t)(d & (m - 1)) - (int64_t)(d & m));
}

void ryx_av1_dist_wtd_comp_weights(const SequenceHeader *seq, int32_t cur_order_hint, int32_t fwd_order_hint,
                                   int32_t bck_order_hint, int32_t compound_idx, int32_t order_idx,
                                   int32_t *fwd_weight, int32_t *bck_weight, int32_t *use_dist_wtd_comp_avg,
                                   int32_t is_compound) {
    if (!is_compound || compound_idx) {
        *use_dist_wtd_comp_avg = 0;
        return;
    }
    *use_dist_wtd_comp_avg = 1;
    const int32_t d0    = clamped_distance(ryx_av1_get_relative_dist(seq, bck_order_hint, cur_order_hint));
    const int32_t d1    = clamped_distance(ryx_av1_get_relative_dist(seq, cur_order_hint, fwd_order_hint));
    const int32_t order = d0 <= d1;
    int32_t       i     = 3;
    // A zero distance skips the search and keeps row 3, which is also the row left when none of
    // the three comparisons breaks.
    if (d0 && d1) {
        for (i = 0; i < 3; ++i) {
            const int32_t c0 = Quant_Dist_Weight[i][order], c1 = Quant_Dist_Weight[i][1 - order];
            if (order ? d0 * c0 > d1 * c1 : d0 * c0 < d1 * c1)
                break;
        }
    }
    // Table 1 holds the pairs of table 0 swapped.
    const int32_t first = order_idx ? 1 - order : order;
    *fwd_weight         = Quant_Dist_Lookup[i][first];
    *bck_weight         = Quant_Dist_Lookup[i][1 - first];
}

} // extern "C"
