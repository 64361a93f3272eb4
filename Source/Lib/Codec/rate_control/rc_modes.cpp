/*
 * Picks a picture's bit target and, once it is encoded, decides whether to encode it again and at
 * which qindex. The target is set first, then the recode decision compares the projected size with
 * a band around that target, or around the frame budget under capped CRF. A miss narrows the
 * caller's qindex range and chooses a new q by the rate model, by bisection or by a mix of both.
 * The caller keeps q, the range and the seen flags between rounds, while the decision holds
 * rc_mutex throughout.
 */
#include "rate_control/rc_modes.h"

#include <algorithm>

#include "rate_control/rc_common.h"
#include "rate_control/rc_multipass.h"
#include "rate_control/sb_qindex.h"
#include "common/definitions.h"
#include "picture/encode_context.h"
#include "entropy/frame_header.h"
#include "picture/pcs.h"
#include "transform/quant_lambda.h"
#include "picture/sequence_control_set.h"
#include "rate_control/rc_lock.h"
#include "base/threads.h"

using ryx::bd_of;
using ryx::cfg_of;
using ryx::ctx_of;
using ryx::is_intra;
using ryx::is_key;
using ryx::step;
using ryx::update_factors;

namespace {

using Lock = RcLock;

} // namespace

// Call this once per picture: under VBR the correction also withdraws bits from the fast pool, so
// a second call would withdraw twice.
extern "C" void set_picture_target(PictureParentControlSet *ppcs) {
    int64_t target = ppcs->base_frame_target;
    if (cfg_of(ppcs).rate_control_mode == RC_MODE_VBR)
        vbr_target_correction(ppcs, &target);
    ppcs->target_bits = target;
}

namespace {

// Re-fits the factors and the quantizer until q reaches the stop value (at
// least it when above, at most it otherwise), at most 11 times.
int32_t regulate_until(PictureParentControlSet *p, const RcRefreshShares *shares, int32_t bottom, int32_t top,
                       bool above, int32_t stop, int32_t q_high) {
    // Each round shifts the correction factor, so the same target gives another q. After the last
    // round q may still miss the stop value; the caller's clamp then brings it into range.
    int32_t q = 0;
    for (int i = 0; i < 11; ++i) {
        update_factors(p, shares, p->projected_frame_size, p->frame_width, p->frame_height);
        q = regulate_qindex(p, p->target_bits, bottom, above ? std::max(top, q_high) : top, p->frame_width,
                            p->frame_height);
        if (above ? q >= stop : q <= stop)
            break;
    }
    return q;
}

} // namespace

extern "C" void recode_loop_decision(PictureParentControlSet *ppcs, int32_t *loop, int32_t *q, int32_t *q_low,
                                     int32_t *q_high, int32_t top, int32_t bottom, int32_t *undershoot_seen,
                                     int32_t *overshoot_seen, int32_t loop_count) {
    EncodeContext                  *ctx = ctx_of(ppcs);
    RateControlState               *rc  = &ctx->rc;
    const UdRyxAv1EncConfiguration &c   = cfg_of(ppcs);
    const int32_t                   bd  = bd_of(ppcs);
    // EncDec threads and the rate-control thread share the model.
    Lock          lock(ctx->rc_mutex);
    const bool    capped_crf = rc->model_mode == RC_MODEL_CRF && c.max_bit_rate != 0;
    int64_t       projected  = 0;
    *loop                    = 0;
    if (rc->recode_level != RC_RECODE_OFF && (rc->model_mode != RC_MODEL_CRF || c.max_bit_rate)) {
        Lock b(ppcs->rc_stats_mutex);
        // The sum is divided by 512 with rounding, so 1280 becomes 1536 >> 9 = 3. When recoding is
        // off, or CRF has no maximum rate, the projection stays 0.
        projected = ((ppcs->total_block_rate + 256) >> 9) + (is_key(ppcs) ? 13 : 0);
    }
    ppcs->projected_frame_size = projected;
    if (rc->recode_level == RC_RECODE_KF && !is_intra(ppcs))
        return;
    if (capped_crf && ppcs->temporal_layer_index != 0)
        return;
    // This runs before the bands are computed, as it can move q_high and the active worst that the
    // rest of the decision relies on.
    if (capped_crf)
        capped_crf_recode(ppcs, *q, q_high);
    const int32_t q_in = *q;
    int64_t       under, over;
    if (rc->model_mode == RC_MODEL_CRF) {
        const int64_t K = ppcs->frame_budget;
        const int64_t m = std::max(K * 25 / 100, (int64_t)100);
        // On the first round the lower limit is 0, so capped CRF never recodes for undershoot
        // then. With a budget of 1000 the margin is 250: above 1250 is too big, and from the
        // second round below 750 is too small.
        under           = loop_count > 0 && K - m > 0 ? K - m : 0;
        over            = K + m;
    } else {
        const int64_t T = ppcs->target_bits;
        const int64_t m = std::max(T * 25 / 100, (int64_t)100);
        // The margin is at least 100 bits: a target of 200 accepts 100 to 300, not 150 to 250.
        under           = std::max(T - m, (int64_t)0);
        over            = std::min(T + m, (int64_t)rc->max_frame_bandwidth);
    }
    // CRF sets no maximum frame size (0): only a model that has one treats a
    // picture as too big for it, and only then scales the step by it.
    const bool big      = rc->max_frame_bandwidth > 0 && projected >= rc->max_frame_bandwidth;
    const bool boosted  = is_intra(ppcs) || ppcs->update_type == GF_UPDATE || ppcs->update_type == ARF_UPDATE;
    const bool eligible = big || rc->recode_level == RC_RECODE_ALL ||
                          ((rc->recode_level == RC_RECODE_KF || rc->recode_level == RC_RECODE_KF_ARF_GF) && boosted);
    // A miss counts only if q still has room to move in the needed direction; otherwise another
    // encode would give the same result.
    if (eligible && ((projected > std::max(over, (int64_t)1) && *q < std::max(top, *q_high)) ||
                     (projected < under && *q > bottom))) {
        // The picture's refresh segments weigh in as in the post-encode update.
        RcRefreshShares        shares_buf;
        const RcRefreshShares *shares = cyclic_refresh_shares(ppcs, &shares_buf);
        auto refresh = [&] { update_factors(ppcs, shares, projected, ppcs->frame_width, ppcs->frame_height); };
        if (projected > ppcs->target_bits) {
            // With q already at its ceiling the range has no room left, so the ceiling rises by
            // the size ratio: twice the maximum size asks for twice the quantizer step.
            if (*q_high == *q && big)
                *q_high = find_qindex_by_qstep(step(*q_high, bd) * projected / rc->max_frame_bandwidth, bd,
                                               rc->best_quality, rc->worst_quality);
            *q_low = std::min(*q + 1, *q_high);
            // Once both directions have been seen the answer is bracketed, so bisection replaces
            // the model. Overshoot rounds up and undershoot down: 100 and 109 give 105 here, 104
            // below.
            if (*undershoot_seen || loop_count > 2 || (loop_count == 2 && !is_intra(ppcs))) {
                refresh();
                *q = (*q_low + *q_high + 1) / 2;
            } else if (loop_count == 2) {
                const int32_t R = regulate_until(ppcs, shares, bottom, top, true, *q_low, *q_high);
                *q              = ((*q_high + *q_low + 1) / 2 + R + 1) / 2;
            } else {
                *q = regulate_until(ppcs, shares, bottom, top, true, *q_low, *q_high);
            }
            *overshoot_seen = 1;
        } else {
            *q_high = std::max(*q_low, *q - 1);
            if (*overshoot_seen || loop_count > 2 || (loop_count == 2 && !is_intra(ppcs))) {
                refresh();
                *q = (*q_high + *q_low) / 2;
            } else if (loop_count == 2) {
                const int32_t R = regulate_until(ppcs, shares, bottom, top, false, *q_high, *q_high);
                *q              = ((*q_high + *q_low) / 2 + R) / 2;
            } else {
                *q = regulate_until(ppcs, shares, bottom, top, false, *q_high, *q_high);
            }
            *undershoot_seen = 1;
        }
        *q = ryx_clamp(*q, *q_low, *q_high);
    }
    *q    = ryx_clamp(*q, qp_to_qindex[std::min(c.min_qp_allowed, 63u)], qp_to_qindex[std::min(c.max_qp_allowed, 63u)]);
    *loop = *q != q_in;
    // When a recoded base-layer picture has settled, the active worst is derived back from its q,
    // so later pictures start from what the cap really needed.
    if (capped_crf && *q == q_in && ppcs->temporal_layer_index == 0 && loop_count > 0) {
        const int32_t a = is_intra(ppcs) ? kf_qindex_for_active_best(rc, *q, bd) : gf_qindex_for_active_best(rc, *q, bd);
        rc->active_worst_quality = ryx_clamp(a, rc->best_allowed_q, rc->worst_allowed_q);
    }
}
