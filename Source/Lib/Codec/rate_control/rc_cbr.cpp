/*
 * Sets per-picture bit targets for constant bit rate from how full the rate buffer is, and turns a
 * target into a qindex. cbr_picture_setup runs first: it refreshes the key-frame and golden-group
 * state, handles size changes and stores the target that cbr_qindex later reads. cbr_qindex then
 * brackets the quantizer between an active best and an active worst and lets the shared rate model
 * choose inside that range. The methods communicate through the encode context's RateControlState,
 * whose buffer level, averages and last qindexes come from the post-encode update. A resize resets
 * part of that state, because history gathered at the old size no longer predicts the new one.
 */
#include "rate_control/rc_cbr.h"
#include "rate_control/rc_common.h"
#include "rate_control/sb_qindex.h"

#include <math.h>
#include <stdio.h>
#include <algorithm>
#include <stdlib.h>

#include "common/definitions.h"
#include "picture/encode_context.h"
#include "entropy/frame_header.h"
#include "picture/pcs.h"
#include "transform/quant_lambda.h"
#include "base/ryx_log.h"
#include "picture/sequence_control_set.h"
#include "rate_control/rc_lock.h"
#include "base/threads.h"

using ryx::bd_of;
using ryx::ctx_of;
using ryx::is_intra;
using ryx::is_key;
using ryx::rc_of;
using ryx::regulate;
using ryx::step;

namespace {

using Lock = RcLock;

// Upper qindex for the picture, driven by the buffer. At or below an eighth of the optimal level
// it is the worst quality; from there it falls linearly to the average A at the optimal level.
// With A 100, worst 200, optimal 800 and level 450, the result is 100 + 350 * 100 / 700 = 150.
int32_t cbr_active_worst(const PictureParentControlSet *p) {
    const RateControlState *rc = rc_of(p);
    if (is_key(p))
        return rc->worst_quality;
    int32_t A = rc->avg_frame_qindex_inter;
    // Soon after a key frame the inter average holds few new samples, so a lower key-frame average
    // takes precedence.
    if (rc->frames_since_key < 4)
        A = std::min(A, rc->avg_frame_qindex_key);
    const int32_t M        = std::min(rc->worst_quality, A * 5 / 4);
    const int64_t optimal  = rc->optimal_buffer_level;
    const int64_t critical = optimal >> 3;
    const int64_t level    = rc->buffer_level;
    if (level <= optimal) {
        if (level <= critical)
            return rc->worst_quality;
        if (critical == optimal)
            return A;
        return (int32_t)(A + (optimal - level) * (rc->worst_quality - A) / (optimal - critical));
    }
    // Above the optimal level, M drops by one for each s bits of surplus, about a third of M at a
    // full buffer. With M 125 and 4100 bits between optimal and maximum, s is 4100 / 41 = 100, so
    // a surplus of 1000 gives 115. Both zero checks guard the divisions.
    if (M / 3 != 0) {
        const int64_t s = (rc->maximum_buffer_size - optimal) / (M / 3);
        return s ? (int32_t)(M - (level - optimal) / s) : M;
    }
    return M;
}

// Linear above qp 7 and flat at 0 below it: qp 20 gives 52 and qp 63 gives 224.
int32_t rtc_qindex_of_qp(int32_t qp) { return qp < 7 ? 0 : 4 * qp - 28; }

// Lower qindex for the picture: from the key-frame average for intra pictures, otherwise from the
// qp of a reference mapped through the real-time quality table. The result is not yet bounded, so
// cbr_qindex clamps it.
int32_t cbr_active_best(PictureParentControlSet *p, int32_t W, const RcReference *refs, int32_t count,
                        int32_t first_l1) {
    RateControlState *rc  = rc_of(p);
    const int32_t     bd  = bd_of(p);
    const int32_t    *rtc = active_quality_table(AQ_RTC, bd);
    if (is_intra(p)) {
        if (rc->frames_since_key_frame == 0)
            return rc->best_quality;
        const int32_t k = kf_active_quality(rc, rc->avg_frame_qindex_key, bd);
        // Pictures of at most 101376 luma samples aim for three quarters of the quantizer step,
        // hence a lower qindex.
        const double  f = (int64_t)p->frame_width * p->frame_height > 101376 ? 1.0 : 0.75;
        return k + qindex_delta_for_qsteps(step(k, bd), step(k, bd) * f, bd);
    }
    (void)first_l1;
    if (p->scs->flat_rtc_structure) {
        const int32_t t = rtc_qindex_of_qp(count > 0 ? refs[0].qp : 0);
        rc->arf_q       = t;
        return rtc[std::min(t, W)];
    }
    // The non-intra reference of the lowest layer, then the nearest; any is
    // preferred to an intra first list-0 reference.
    const RcReference *best = count > 0 ? &refs[0] : nullptr;
    bool               have = false;
    for (int32_t i = 0; i < count; ++i) {
        const RcReference &r = refs[i];
        if (r.is_intra)
            continue;
        // Picture numbers are unsigned, so the larger one is found before subtracting; a reference
        // may lie on either side in display order.
        const uint64_t d  = r.picture_number > p->picture_number ? r.picture_number - p->picture_number
                                                                 : p->picture_number - r.picture_number;
        const uint64_t bd0 = best ? (best->picture_number > p->picture_number ? best->picture_number - p->picture_number
                                                                              : p->picture_number - best->picture_number)
                                  : 0;
        // The have flag lets the first non-intra reference replace the refs[0] default whatever
        // its layer. If all references are intra, refs[0] stays.
        if (!have || r.temporal_layer < best->temporal_layer ||
            (r.temporal_layer == best->temporal_layer && d < bd0)) {
            best = &r;
            have = true;
        }
    }
    const int32_t t = rtc_qindex_of_qp(best ? best->qp : 0);
    rc->arf_q       = t;
    int32_t B       = rtc[ryx_clamp(t, 0, 255)];
    const int32_t ref_layer = best ? best->temporal_layer : 0;
    // Each layer above the reference's moves B half the remaining way to W. With W 200, B 100 and
    // two layers between them, B becomes 150 and then 175.
    for (int32_t l = ref_layer; l < p->temporal_layer_index; ++l) B = (W + B + 1) / 2;
    return B;
}

} // namespace

extern "C" {

// Key-frame target. The first picture may spend three quarters of the starting buffer; later ones
// get (b + 16) / 16 average frames. At 30 fps b is 44, which makes 3.75 averages before the caps
// below.
int64_t cbr_iframe_target(const SequenceControlSet *scs, const PictureParentControlSet *ppcs) {
    const RateControlState *rc = &scs->encode_context->rc;
    const int64_t           avg = rc->avg_frame_bandwidth;
    int64_t                 target;
    if (ppcs->picture_number == 0) {
        target = rc->starting_buffer_level >= (INT64_C(1) << 32) ? INT32_MAX : rc->starting_buffer_level * 3 / 4;
    } else {
        int32_t b = std::max(32, (int32_t)(2 * rc->frame_rate - 16));
        // Less than half a second after the previous key frame the boost shrinks in proportion. At
        // 30 fps and 5 frames, b goes from 44 to 14 and the target to 1.875 averages.
        if (rc->frames_since_key_frame < rc->frame_rate / 2)
            b = (int32_t)(b * rc->frames_since_key_frame / (rc->frame_rate / 2));
        target = ((int64_t)(b + 16) * avg) >> 4; // 64-bit: high rates at low frame rates overflow 32 bits
    }
    return std::min(std::min(target, (int64_t)rc->max_intra_bitrate_pct * avg / 100), (int64_t)rc->max_frame_bandwidth);
}

// Inter target: the average frame size, corrected by half the buffer's percentage deviation from
// optimal. With optimal 10000 and level 7980, diff / one is 2020 / 101 = 20, so the target drops
// by 10 %. The shoot percentages cap the deviation, and zero percentages turn the correction off.
int64_t cbr_pframe_target(const SequenceControlSet *scs) {
    const RateControlState *rc   = &scs->encode_context->rc;
    int64_t                 t    = rc->avg_frame_bandwidth;
    const int64_t           diff = rc->optimal_buffer_level - rc->buffer_level;
    // The added 1 keeps the divisor nonzero for small buffers.
    const int64_t           one  = rc->optimal_buffer_level / 100 + 1;
    if (diff > 0)
        t -= t * std::min(diff / one, (int64_t)rc->under_shoot_pct) / 200;
    else if (diff < 0)
        t += t * std::min(-diff / one, (int64_t)rc->over_shoot_pct) / 200;
    // The floor of a sixteenth of the average, and of 200 bits, keeps a drained buffer from
    // starving the picture.
    return std::max(t, std::max((int64_t)rc->avg_frame_bandwidth >> 4, (int64_t)200));
}

void cbr_picture_setup(PictureParentControlSet *ppcs) {
    SequenceControlSet *scs = ppcs->scs;
    RateControlState   *rc  = rc_of(ppcs);
    const int32_t       ip  = scs->static_config.intra_period_length;
    if (is_intra(ppcs)) {
        rc->kf_boost               = 2300;
        // Must be read before frames_to_key is restarted on the next line: a countdown at exactly
        // zero is what marks this picture as arriving on schedule.
        rc->key_frame_at_schedule  = ppcs->picture_number != 0 && rc->frames_to_key == 0;
        rc->frames_to_key          = ip + 1;
    }
    const UdRyxAv1EncConfiguration &c = scs->static_config;
    if (c.resize_mode == RESIZE_MODE_DYNAMIC && c.pass == 0 && c.pred_structure == PRED_LOW_DELAY) {
        dynamic_resize(ppcs);
        // The sequence's resize fields are rewritten only when the state has moved.
        if ((uint32_t)rc->resize_state != scs->dynamic_resize_state) {
            static const uint8_t denom[3] = {8, 17, 16};
            if (rc->resize_state >= 0 && rc->resize_state < 3)
                scs->dynamic_resize_denom = denom[rc->resize_state];
            else
                assert_message(0, "unknown resize denom");
            scs->dynamic_resize_state = (uint32_t)rc->resize_state;
        }
    } else if (rc->last_coded_width && (rc->last_coded_width != ppcs->frame_width ||
                                        rc->last_coded_height != ppcs->frame_height)) {
        reset_rate_control_on_resize(ppcs, ppcs->frame_width, ppcs->frame_height, rc->last_coded_width,
                                     rc->last_coded_height);
    }
    rc->last_coded_width  = ppcs->frame_width;
    rc->last_coded_height = ppcs->frame_height;
    // A golden group starts every 32 frames after a key frame and is cut short at the next one;
    // reaching it marks the group constrained, which the post-encode update consults for
    // last_boosted_qindex.
    if (rc->frames_since_key_frame % 32 == 0) {
        rc->baseline_gf_interval = std::min(rc->frames_to_key, 32);
        rc->gfu_boost            = 2000;
        rc->constrained_gf_group = rc->baseline_gf_interval >= rc->frames_to_key;
    }
    // Intra-only pictures are not key frames here, so they get the inter target.
    if (scs->static_config.rate_control_mode == RC_MODE_CBR)
        ppcs->target_bits = ppcs->base_frame_target = is_key(ppcs) ? cbr_iframe_target(scs, ppcs)
                                                                   : cbr_pframe_target(scs);
    else
        ppcs->target_bits = ppcs->base_frame_target = 0;
}

// Restarts the buffer at its optimal level, which makes the inter target plain average size, then
// adapts the inter average and correction factor to the area ratio r. Doubling both dimensions
// gives r = 4, which still takes the midpoint with the worst quality rather than the worst itself.
void reset_rate_control_on_resize(PictureParentControlSet *ppcs, int32_t new_w, int32_t new_h, int32_t old_w,
                                  int32_t old_h) {
    RateControlState *rc = rc_of(ppcs);
    rc->buffer_level = rc->bits_off_target = rc->optimal_buffer_level;
    ppcs->target_bits                      = cbr_pframe_target(ppcs->scs);
    const double r = ((double)new_w * new_h) / ((double)old_w * old_h);
    if (r > 4)
        rc->avg_frame_qindex_inter = rc->worst_quality;
    else if (r > 1)
        rc->avg_frame_qindex_inter = (rc->worst_quality + rc->avg_frame_qindex_inter) >> 1;
    const int32_t W = regulate_qindex(ppcs, ppcs->target_bits, rc->best_quality, cbr_active_worst(ppcs), new_w, new_h);
    // Locked only after regulate_qindex, which takes the same mutex while reading the factor. Slot
    // 0 is the one CBR inter pictures use.
    Lock          l(ctx_of(ppcs)->rate_factor_mutex);
    double       &f = rc->rate_correction_factors[0];
    if (r < 1 && W > rc->worst_quality * 90 / 100)
        f *= 0.85;
    if (r >= 1) {
        if (r < 4 && W > rc->last_q_inter * 130 / 100)
            f *= 0.8;
        if (W <= rc->last_q_inter * 120 / 100)
            f *= 2;
    }
}

// Chooses the final qindex and leaves the allowed range in top_index and bottom_index.
int32_t cbr_qindex(PictureParentControlSet *ppcs, const RcReference *refs, int32_t count, int32_t first_l1) {
    Lock              lock(ctx_of(ppcs)->rc_mutex);
    RateControlState *rc = rc_of(ppcs);
    const int32_t     bd = bd_of(ppcs);
    int32_t           W  = cbr_active_worst(ppcs);
    int32_t           B  = cbr_active_best(ppcs, W, refs, count, first_l1);
    // B is clamped first and W then against B, so the range handed to the model is never inverted.
    B                    = ryx_clamp(B, rc->best_quality, rc->worst_quality);
    W                    = ryx_clamp(W, B, rc->worst_quality);
    ppcs->top_index      = W;
    ppcs->bottom_index   = B;
    // A key frame off schedule gets a top index shifted by the qindex change for twice the rate at
    // W, but not below the bottom. init_rate_control starts the counter at 8, not 0.
    if (is_key(ppcs) && !rc->key_frame_at_schedule && rc->frames_since_key_frame != 0) {
        ppcs->top_index += qindex_delta_by_rate(rc, 0, W, 2.0, bd, ppcs->sc_content_detected);
        ppcs->top_index = std::max(ppcs->top_index, ppcs->bottom_index);
    }
    int32_t q;
    // A scheduled key frame bypasses the model and reuses the last boosted qindex.
    if (is_key(ppcs) && rc->key_frame_at_schedule) {
        q = rc->last_boosted_qindex;
    } else {
        // A refreshed picture's segments are budgeted as its update will project them.
        RcRefreshPlan plan_buf;
        q = regulate(ppcs, cyclic_refresh_plan(ppcs, &plan_buf), ppcs->target_bits, B, W, ppcs->frame_width,
                     ppcs->frame_height);
        // The model can exceed the top, since its CBR smoothing clamps only to the overall quality
        // limits and the top may have been lowered above. The excess stands only when the target
        // is already at the frame bandwidth ceiling.
        if (q > ppcs->top_index) {
            if (ppcs->target_bits >= rc->max_frame_bandwidth)
                ppcs->top_index = q;
            else
                q = ppcs->top_index;
        }
    }
    rc->arf_q = q;
    // The unsigned cast turns a negative intra period into a huge value, so it skips these
    // adjustments. An intra picture is averaged with the previous qindex, or with q + 20 at
    // picture 0: 100 becomes 110. arf_q keeps the unadjusted q.
    if ((uint32_t)ppcs->scs->static_config.intra_period_length < 256) {
        if (is_intra(ppcs))
            return (q + (ppcs->picture_number != 0 ? rc->q_1_frame : q + 20)) / 2;
        if (ppcs->temporal_layer_index == 0)
            return q + qindex_delta_by_rate(rc, 1, W, 1.1, bd, ppcs->sc_content_detected);
    }
    return q;
}

// Gathers buffer and quantizer statistics over a window and moves between state 0 (full size), 1
// (three quarters) and 2 (half). A key frame discards the window, and the first second after one
// is not sampled.
void dynamic_resize(PictureParentControlSet *p) {
    SequenceControlSet *s  = p->scs;
    RateControlState   *rc = rc_of(p);
    const int32_t       iw = s->max_input_luma_width, ih = s->max_input_luma_height;
    auto clear = [rc] { rc->resize_avg_qindex_sum = rc->resize_low_buffer_count = rc->resize_frame_count = 0; };
    if (is_key(p)) {
        clear();
        return;
    }
    if (rc->frames_since_key_frame <= rc->frame_rate)
        return;
    rc->resize_avg_qindex_sum += rc->last_q_inter;
    if (rc->buffer_level < (int64_t)(int32_t)(rc->optimal_buffer_level * 30 / 100))
        ++rc->resize_low_buffer_count;
    ++rc->resize_frame_count;
    // The window closes after two seconds or 30 frames, whichever is shorter.
    if (rc->resize_frame_count < std::min((int32_t)(2 * rc->frame_rate), 30))
        return;
    const int32_t a = rc->resize_avg_qindex_sum / std::max(rc->resize_frame_count, 1);
    auto go = [&](int32_t to, int32_t num, int32_t den) {
        // Printed before the assignment so that the old state is still available.
        printf("Dynamic resize: %d --> %d\n", rc->resize_state, to);
        rc->resize_state = to;
        clear();
        reset_rate_control_on_resize(p, iw * num / den, ih * num / den, iw, ih);
    };
    // Shrinks one state when more than a quarter of the window had a low buffer: 8 frames out of
    // 30, as 30 >> 2 is 7. Inputs of 25559 samples or fewer are never shrunk.
    if ((rc->resize_frame_count >> 2) < rc->resize_low_buffer_count && iw * ih > 25559) {
        if (rc->resize_state == 1)
            go(2, 1, 2);
        else if (rc->resize_state == 0)
            go(1, 3, 4);
        else
            clear();
    } else if (rc->resize_state != 0 && a < rc->worst_quality * 70 / 100) {
        // Growing back from half size goes straight to full only when the average is under half
        // the worst quality; otherwise it stops at three quarters.
        if (rc->resize_state == 1 || a < rc->worst_quality * 50 / 100)
            go(0, 1, 1);
        else
            go(1, 3, 4);
    } else {
        clear();
    }
}

} // extern "C"
