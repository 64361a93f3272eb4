#include "rate_control/rc_cbr.h"
#include "rate_control/rc_multipass.h"
#include "rate_control/sb_qindex.h"

#include <math.h>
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

namespace {

constexpr double kMinFactor = 0.005;
constexpr double kMaxFactor = 50.0;

using Lock = RcLock;

EncodeContext *ctx_of(const PictureParentControlSet *p) { return p->scs->encode_context; }
RateControlState *rc_of(const PictureParentControlSet *p) { return &p->scs->encode_context->rc; }
const UdRyxAv1EncConfiguration &cfg_of(const PictureParentControlSet *p) { return p->scs->static_config; }

bool is_key(const PictureParentControlSet *p) { return p->frame_type == KEY_FRAME; }
bool is_intra(const PictureParentControlSet *p) {
    return p->frame_type == KEY_FRAME || p->frame_type == INTRA_ONLY_FRAME;
}
int32_t bd_of(const PictureParentControlSet *p) { return (int32_t)p->scs->static_config.encoder_bit_depth; }
uint8_t cbr_model(const RateControlState *rc) { return (uint8_t)(rc->model_mode == RC_MODEL_CBR); }
int64_t mbs_of(int32_t w, int32_t h) { return (int64_t)((w + 15) >> 4) * ((h + 15) >> 4); }
double  step(int32_t q, int32_t bd) { return qindex_to_qstep(q, bd); }

// The average frame bandwidth moved by at most 10 % since the last frame.
bool bandwidth_steady(const RateControlState *rc) {
    const int64_t d = llabs((int64_t)rc->avg_frame_bandwidth - rc->last_avg_frame_bandwidth);
    return d * 10 <= (int64_t)rc->last_avg_frame_bandwidth;
}

int32_t slot_of(const PictureParentControlSet *p) {
    const uint8_t mode = cfg_of(p).rate_control_mode;
    if (mode == RC_MODE_VBR)
        return is_key(p) ? 0 : ryx_clamp(1 + p->temporal_layer_index, 1, RC_CORRECTION_FACTOR_COUNT - 1);
    if (is_key(p))
        return RC_KEY_FRAME_FACTOR_SLOT;
    if (mode != RC_MODE_CBR && (p->update_type == GF_UPDATE || p->update_type == ARF_UPDATE) && !p->is_overlay)
        return 4;
    return 0;
}

double size_ratio(const RateControlState *rc, int32_t w, int32_t h) {
    return ((double)rc->frame_width * rc->frame_height) / ((double)w * h);
}

int32_t cbr_active_worst(const PictureParentControlSet *p) {
    const RateControlState *rc = rc_of(p);
    if (is_key(p))
        return rc->worst_quality;
    int32_t A = rc->avg_frame_qindex_inter;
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
    if (M / 3 != 0) {
        const int64_t s = (rc->maximum_buffer_size - optimal) / (M / 3);
        return s ? (int32_t)(M - (level - optimal) / s) : M;
    }
    return M;
}

int32_t rtc_qindex_of_qp(int32_t qp) { return qp < 7 ? 0 : 4 * qp - 28; }

int32_t cbr_active_best(PictureParentControlSet *p, int32_t W, const RcReference *refs, int32_t count,
                        int32_t first_l1) {
    RateControlState *rc  = rc_of(p);
    const int32_t     bd  = bd_of(p);
    const int32_t    *rtc = active_quality_table(AQ_RTC, bd);
    if (is_intra(p)) {
        if (rc->frames_since_key_frame == 0)
            return rc->best_quality;
        const int32_t k = kf_active_quality(rc, rc->avg_frame_qindex_key, bd);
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
        const uint64_t d  = r.picture_number > p->picture_number ? r.picture_number - p->picture_number
                                                                 : p->picture_number - r.picture_number;
        const uint64_t bd0 = best ? (best->picture_number > p->picture_number ? best->picture_number - p->picture_number
                                                                              : p->picture_number - best->picture_number)
                                  : 0;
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
    for (int32_t l = ref_layer; l < p->temporal_layer_index; ++l) B = (W + B + 1) / 2;
    return B;
}

int32_t adjust_qindex_cbr(const PictureParentControlSet *p, int32_t q) {
    static const int32_t layer_limit[6][6] = {{60, 0, 0, 0, 0, 0},   {60, 5, 0, 0, 0, 0},
                                              {60, 20, 2, 0, 0, 0},  {60, 20, 10, 2, 0, 0},
                                              {60, 20, 10, 5, 2, 0}, {60, 30, 20, 10, 5, 2}};
    const RateControlState *rc = rc_of(p);
    const int32_t           bd = bd_of(p);
    int32_t L = layer_limit[std::min<int32_t>(p->hierarchical_levels, 5)][std::min<int32_t>(p->temporal_layer_index, 5)];
    L         = std::min(L, std::max(1, p->sc_content_detected ? rc->q_1_frame / 2 : rc->q_1_frame / 3));
    if (!is_intra(p) && rc->frames_since_key_frame > 1 && bandwidth_steady(rc)) {
        if (p->temporal_layer_index == 0 && rc->prev_avg_me_distortion != 0 && rc->avg_me_distortion != 0 &&
            rc->frames_since_key_frame > 10) {
            const double x = (double)rc->avg_me_distortion / rc->prev_avg_me_distortion - 1;
            if (x < 0 && rc->buffer_level > rc->optimal_buffer_level / 4 && q > rc->worst_quality / 2)
                q += qindex_delta_for_qsteps(step(q, bd), step(q, bd) * (tanh(4 * x) * 0.5 + 1), bd);
        }
        q = std::max(q, rc->q_1_frame - L);
    }
    return ryx_clamp(q, rc->best_quality, rc->worst_quality);
}

int32_t adjust_qindex_cbr_flat(const PictureParentControlSet *p, int32_t q) {
    const RateControlState *rc = rc_of(p);
    const int32_t           bd = bd_of(p);
    const int32_t           q1 = rc->q_1_frame, q2 = rc->q_2_frame;
    const int32_t D = p->sc_content_detected ? std::min(8, std::max(1, q1 / 16)) : std::min(16, std::max(1, q1 / 8));
    const bool    large_drop = rc->rc_1_frame == RC_OVERSHOOT && rc->avg_me_distortion > 1000 &&
                            rc->buffer_level < rc->optimal_buffer_level / 2 && rc->frames_since_key_frame > 4;
    if (!is_intra(p) && rc->frames_since_key_frame > 1 && q1 > 0 && q2 > 0 && bandwidth_steady(rc)) {
        if (rc->rc_1_frame * rc->rc_2_frame == -1 && q1 != q2 && !large_drop) {
            const int32_t m = ryx_clamp(q, std::min(q1, q2), std::max(q1, q2));
            q = rc->rc_1_frame == RC_OVERSHOOT && m < q && rc->frames_since_key_frame > 10 ? (q + m) >> 1 : m;
        }
        if (rc->prev_avg_me_distortion != 0 && rc->avg_me_distortion != 0 && rc->frames_since_key_frame > 10) {
            const double x = (double)rc->avg_me_distortion / rc->prev_avg_me_distortion - 1;
            if (x < 0 && rc->buffer_level > rc->optimal_buffer_level / 4 && q > rc->worst_quality / 2)
                q += qindex_delta_for_qsteps(step(q, bd), step(q, bd) * (tanh(4 * x) * 0.5 + 1), bd);
            else if (q1 > q && x > 0.1 &&
                     rc->buffer_level < std::min(rc->maximum_buffer_size, 2 * rc->optimal_buffer_level))
                q = (q1 + 3 * q) >> 2;
        }
        if (q < q1 - D)
            q = q1 - D;
        else if (q > q1 + (large_drop ? 120 : 90))
            q = q1 + (large_drop ? 120 : 90);
    }
    return ryx_clamp(q, rc->best_quality, rc->worst_quality);
}

// The first q in [lo, hi) whose bits per MB are at most the target (hi when
// none), or q - 1 when that one is nearer the target.
template <class Bits> int32_t closest_qindex(const Bits &bits, int64_t target, int32_t lo, int32_t hi) {
    int32_t a = lo, b = hi;
    while (a < b) {
        const int32_t m = a + ((b - a) >> 1);
        if (bits(m) <= target)
            b = m;
        else
            a = m + 1;
    }
    const int32_t q = a;
    if (bits(q) > target)
        return q;
    if (q > lo && bits(q - 1) - target < target - bits(q))
        return q - 1;
    return q;
}

// The model's qindex for a target; with a refresh plan the bits per MB at a
// candidate q weigh in the segments at the deltas the refresh would give at
// q, as the post-encode update projects the coded picture.
int32_t regulate(PictureParentControlSet *p, const RcRefreshPlan *plan, int64_t target, int32_t best, int32_t worst,
                 int32_t w, int32_t h) {
    const RateControlState *rc     = rc_of(p);
    const double            f      = get_rate_correction_factor(p, w, h);
    const int64_t           bpm    = (int64_t)((uint64_t)std::max<int64_t>(target, 0) * 512 / (uint64_t)mbs_of(w, h));
    const uint8_t           inter  = (uint8_t)!is_key(p);
    const int32_t           bd     = bd_of(p);
    const uint8_t           screen = p->sc_content_detected;
    int32_t                 q;
    if (!plan) {
        q = find_closest_qindex(bpm, inter, f, bd, screen, cbr_model(rc), best, worst);
    } else {
        auto at = [&](int32_t x) {
            return (double)bits_per_mb(inter, ryx_clamp(x, 0, 255), f, bd, screen, cbr_model(rc));
        };
        auto bits = [&](int32_t x) {
            return plan->p1 * at(x + cyclic_refresh_qdelta(p, x, plan->ratio1)) +
                   plan->p2 * at(x + cyclic_refresh_qdelta(p, x, plan->ratio2)) + (1 - plan->p1 - plan->p2) * at(x);
        };
        q = closest_qindex(bits, bpm, best, worst);
    }
    if (rc->model_mode == RC_MODEL_CBR)
        q = p->scs->flat_rtc_structure ? adjust_qindex_cbr_flat(p, q) : adjust_qindex_cbr(p, q);
    return q;
}

} // namespace

extern "C" int32_t regulate_qindex(PictureParentControlSet *p, int64_t target, int32_t best, int32_t worst, int32_t w,
                                   int32_t h) {
    return regulate(p, nullptr, target, best, worst, w, h);
}

namespace {

// Projected bits of the picture at its base qindex, with the refresh segments
// weighed in when cyclic refresh is applied.
int64_t projected_bits(const PictureParentControlSet *p, const RcRefreshShares *cr, double f, int32_t w, int32_t h) {
    const RateControlState *rc    = rc_of(p);
    const uint8_t           inter = (uint8_t)!is_key(p);
    const int32_t           mbs   = (int32_t)mbs_of(w, h);
    const int32_t           base  = p->base_qindex;
    auto bits = [&](int32_t q) {
        return (double)estimate_bits_at_q(inter, ryx_clamp(q, 0, 255), mbs, f, bd_of(p), p->sc_content_detected,
                                          cbr_model(rc));
    };
    if (!cr)
        return (int64_t)bits(base);
    return (int64_t)rint(cr->p1 * bits(base + cr->delta1) + cr->p2 * bits(base + cr->delta2) +
                         (1 - cr->p1 - cr->p2) * bits(base));
}

void update_factors(PictureParentControlSet *p, const RcRefreshShares *cr, int64_t actual, int32_t w, int32_t h) {
    if (p->is_overlay)
        return;
    RateControlState *rc        = rc_of(p);
    double            f         = get_rate_correction_factor(p, w, h);
    const int64_t     projected = projected_bits(p, cr, f, w, h);
    const int32_t     pct       = projected > 200 ? (int32_t)std::min(actual * 100 / projected, (int64_t)INT32_MAX) : 100;
    rc->q_2_frame               = rc->q_1_frame;
    rc->q_1_frame               = p->base_qindex;
    rc->rc_2_frame              = rc->rc_1_frame;
    rc->rc_1_frame              = pct > 110 ? RC_OVERSHOOT : pct < 90 ? RC_UNDERSHOOT : RC_ON_TARGET;
    double damp                 = 0.75;
    if (pct > 0) {
        const double l = fabs(log10(pct / 100.0));
        damp = rc->model_mode == RC_MODEL_CBR ? std::min(0.5, l) * (p->sc_content_detected ? 0.5 : 0.75) + 0.25
                                              : std::min(1.0, l) * 0.5 + 0.25;
    }
    if (cr) {
        if (pct > 125) {
            rc->percent_refresh_adjustment   = std::max(rc->percent_refresh_adjustment - 1, -5);
            rc->rate_ratio_qdelta_adjustment = std::max(rc->rate_ratio_qdelta_adjustment - 0.05, 0.0);
        } else if (pct < 50) {
            rc->percent_refresh_adjustment   = std::min(rc->percent_refresh_adjustment + 1, 5);
            rc->rate_ratio_qdelta_adjustment = std::min(rc->rate_ratio_qdelta_adjustment + 0.05, 0.25);
        }
    }
    if (pct > 102)
        f = std::min((int32_t)((pct - 100) * damp + 100) * f / 100, kMaxFactor);
    else if (pct < 99)
        f = std::max((int32_t)(100 - (100 - pct) * damp) * f / 100, kMinFactor);
    set_rate_correction_factor(p, f, w, h);
}

// The per-frame part of the post-encode update; sums go to the state or to
// the picture's group record.
template <class Sums> void post_encode(PictureParentControlSet *p, const RcRefreshShares *cr, Sums &&sums) {
    EncodeContext    *ctx  = ctx_of(p);
    RateControlState *rc   = &ctx->rc;
    const int32_t     bd   = bd_of(p);
    Lock              lock(ctx->rc_mutex);
    const int64_t     actual = p->actual_bits;
    update_factors(p, cr, actual, p->frame_width, p->frame_height);
    const int32_t base = p->base_qindex;
    if (!is_key(p)) {
        {
            Lock c(ctx->frames_since_key_mutex);
            ++rc->frames_since_key;
        }
        if (!p->is_overlay && p->update_type != GF_UPDATE && p->update_type != ARF_UPDATE &&
            p->update_type != INTNL_ARF_UPDATE) {
            rc->avg_frame_qindex_inter = (base + 3 * rc->avg_frame_qindex_inter + 2) >> 2;
            rc->last_q_inter           = (int32_t)qindex_to_qstep(base, bd);
        }
    } else {
        rc->avg_frame_qindex_key = (base + 3 * rc->avg_frame_qindex_key + 2) >> 2;
        rc->last_q_key           = (int32_t)qindex_to_qstep(base, bd);
        Lock c(ctx->frames_since_key_mutex);
        rc->frames_since_key = 0;
    }
    if (base < rc->last_boosted_qindex || is_key(p) ||
        (!rc->constrained_gf_group && (p->update_type == ARF_UPDATE || p->update_type == INTNL_ARF_UPDATE ||
                                       (p->update_type == GF_UPDATE && !p->is_overlay))))
        rc->last_boosted_qindex = base;
    const int64_t shown = p->frm_hdr.show_frame ? rc->avg_frame_bandwidth : 0;
    rc->bits_off_target = std::min(rc->bits_off_target + shown - actual, rc->maximum_buffer_size);
    rc->buffer_level    = rc->bits_off_target;
    rc->last_avg_frame_bandwidth = rc->avg_frame_bandwidth;
    sums(rc, !is_key(p), actual, shown);
    if (is_key(p))
        rc->frames_since_key_frame = 0;
}

} // namespace

extern "C" {

void setup_rate_control_config(SequenceControlSet *scs) {
    RateControlState               *rc  = &scs->encode_context->rc;
    const UdRyxAv1EncConfiguration &c   = scs->static_config;
    const int32_t                   mul = scs->first_pass_downscale ? 2 : 1;
    rc->frame_width                     = scs->max_input_luma_width * mul;
    rc->frame_height                    = scs->max_input_luma_height * mul;
    rc->mb_cols                         = ((scs->max_input_luma_width + 15) >> 4) * mul;
    rc->mb_rows                         = ((scs->max_input_luma_height + 15) >> 4) * mul;
    rc->num_mbs                         = rc->mb_cols * rc->mb_rows;
    rc->bit_depth                       = (int32_t)c.encoder_bit_depth;
    rc->min_section_pct                 = (int32_t)c.minsection_pct;
    rc->max_section_pct                 = (int32_t)c.maxsection_pct;
    rc->model_mode = c.rate_control_mode == RC_MODE_VBR   ? RC_MODEL_VBR
                     : c.rate_control_mode == RC_MODE_CBR ? RC_MODEL_CBR
                                                          : RC_MODEL_CRF;
    rc->best_allowed_q  = qp_to_qindex[std::min(c.min_qp_allowed, 63u)];
    rc->worst_allowed_q = qp_to_qindex[std::min(c.max_qp_allowed, 63u)];
    rc->under_shoot_pct = c.gop_constraint_rc ? 0 : (int32_t)c.undershoot_pct;
    rc->over_shoot_pct  = c.gop_constraint_rc ? 0 : (int32_t)c.overshoot_pct;
    if (c.rate_control_mode == RC_MODE_VBR) {
        rc->starting_buffer_level_ms = 60000;
        rc->optimal_buffer_level_ms  = 60000;
        rc->maximum_buffer_size_ms   = 240000;
    } else {
        rc->starting_buffer_level_ms = c.buf_initial_sz;
        rc->optimal_buffer_level_ms  = c.buf_optimal_sz;
        rc->maximum_buffer_size_ms   = c.buf_sz;
    }
    rc->max_intra_bitrate_pct = 300;
    rc->sframe_dist           = c.sframe_dist;
    rc->sframe_mode           = (int32_t)c.sframe_mode;
}

void set_rate_buffer_levels(SequenceControlSet *scs) {
    RateControlState *rc  = &scs->encode_context->rc;
    const int64_t     tbr = scs->static_config.target_bit_rate;
    rc->starting_buffer_level = tbr * rc->starting_buffer_level_ms / 1000;
    rc->optimal_buffer_level  = rc->optimal_buffer_level_ms ? tbr * rc->optimal_buffer_level_ms / 1000 : tbr / 8;
    rc->maximum_buffer_size   = rc->maximum_buffer_size_ms ? tbr * rc->maximum_buffer_size_ms / 1000 : tbr / 8;
}

void set_frame_rate(SequenceControlSet *scs, double rate) {
    RateControlState *rc  = &scs->encode_context->rc;
    const double      tbr = scs->static_config.target_bit_rate;
    rc->frame_rate        = rate < 0.1 ? 30 : rate;
    rc->avg_frame_bandwidth = (int32_t)(tbr / rc->frame_rate);
    const int64_t by_pct = (int64_t)rc->avg_frame_bandwidth * rc->max_section_pct / 100;
    rc->max_frame_bandwidth =
        (int32_t)std::min(std::max(std::max((int64_t)rc->num_mbs * 250, (int64_t)2025000), by_pct), (int64_t)INT32_MAX);
}

void init_rate_control(SequenceControlSet *scs) {
    EncodeContext                  *ctx = scs->encode_context;
    RateControlState               *rc  = &ctx->rc;
    const UdRyxAv1EncConfiguration &c   = scs->static_config;
    const bool                      cbr = c.rate_control_mode == RC_MODE_CBR;
    rc->worst_quality                   = rc->worst_allowed_q;
    rc->best_quality                    = rc->best_allowed_q;
    const int32_t avg = cbr ? rc->worst_allowed_q : (rc->worst_allowed_q + rc->best_allowed_q) / 2;
    rc->avg_frame_qindex_key = rc->avg_frame_qindex_inter = avg;
    rc->last_q_key = rc->last_q_inter = avg;
    rc->buffer_level = rc->bits_off_target = rc->starting_buffer_level;
    rc->total_actual_bits = rc->total_target_bits = 0;
    rc->frames_since_key_frame                    = 8;
    {
        Lock l(ctx->rate_factor_mutex);
        for (double &f : rc->rate_correction_factors) f = 0.7;
        rc->rate_correction_factors[RC_KEY_FRAME_FACTOR_SLOT] = cbr ? 0.7 : 1.0;
    }
    rc->baseline_gf_interval = 1 << c.hierarchical_levels;
    rc->is_one_pass_cbr      = cbr;
    if (c.rate_control_mode == RC_MODE_VBR || cbr)
        set_frame_rate(scs, c.frame_rate_denominator ? (double)c.frame_rate_numerator / c.frame_rate_denominator : 0);
    rc->rolling_target_bits = rc->rolling_actual_bits = rc->avg_frame_bandwidth;
    rc->avg_me_distortion = rc->prev_avg_me_distortion = 0;
}

int64_t cbr_iframe_target(const SequenceControlSet *scs, const PictureParentControlSet *ppcs) {
    const RateControlState *rc = &scs->encode_context->rc;
    const int64_t           avg = rc->avg_frame_bandwidth;
    int64_t                 target;
    if (ppcs->picture_number == 0) {
        target = rc->starting_buffer_level >= (INT64_C(1) << 32) ? INT32_MAX : rc->starting_buffer_level * 3 / 4;
    } else {
        int32_t b = std::max(32, (int32_t)(2 * rc->frame_rate - 16));
        if (rc->frames_since_key_frame < rc->frame_rate / 2)
            b = (int32_t)(b * rc->frames_since_key_frame / (rc->frame_rate / 2));
        target = ((int64_t)(b + 16) * avg) >> 4; // 64-bit: high rates at low frame rates overflow 32 bits
    }
    return std::min(std::min(target, (int64_t)rc->max_intra_bitrate_pct * avg / 100), (int64_t)rc->max_frame_bandwidth);
}

int64_t cbr_pframe_target(const SequenceControlSet *scs) {
    const RateControlState *rc   = &scs->encode_context->rc;
    int64_t                 t    = rc->avg_frame_bandwidth;
    const int64_t           diff = rc->optimal_buffer_level - rc->buffer_level;
    const int64_t           one  = rc->optimal_buffer_level / 100 + 1;
    if (diff > 0)
        t -= t * std::min(diff / one, (int64_t)rc->under_shoot_pct) / 200;
    else if (diff < 0)
        t += t * std::min(-diff / one, (int64_t)rc->over_shoot_pct) / 200;
    return std::max(t, std::max((int64_t)rc->avg_frame_bandwidth >> 4, (int64_t)200));
}

void cbr_picture_setup(PictureParentControlSet *ppcs) {
    SequenceControlSet *scs = ppcs->scs;
    RateControlState   *rc  = rc_of(ppcs);
    const int32_t       ip  = scs->static_config.intra_period_length;
    if (is_intra(ppcs)) {
        rc->kf_boost               = 2300;
        rc->key_frame_at_schedule  = ppcs->picture_number != 0 && rc->frames_to_key == 0;
        rc->frames_to_key          = ip + 1;
    }
    const UdRyxAv1EncConfiguration &c = scs->static_config;
    if (c.resize_mode == RESIZE_MODE_DYNAMIC && c.pass == 0 && c.pred_structure == PRED_LOW_DELAY) {
        dynamic_resize(ppcs);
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
    if (rc->frames_since_key_frame % 32 == 0) {
        rc->baseline_gf_interval = std::min(rc->frames_to_key, 32);
        rc->gfu_boost            = 2000;
        rc->constrained_gf_group = rc->baseline_gf_interval >= rc->frames_to_key;
    }
    if (scs->static_config.rate_control_mode == RC_MODE_CBR)
        ppcs->target_bits = ppcs->base_frame_target = is_key(ppcs) ? cbr_iframe_target(scs, ppcs)
                                                                   : cbr_pframe_target(scs);
    else
        ppcs->target_bits = ppcs->base_frame_target = 0;
}

void set_picture_target(PictureParentControlSet *ppcs) {
    int64_t target = ppcs->base_frame_target;
    if (cfg_of(ppcs).rate_control_mode == RC_MODE_VBR)
        vbr_target_correction(ppcs, &target);
    ppcs->target_bits = target;
}

void advance_key_frame_counters(PictureParentControlSet *ppcs) {
    RateControlState *rc = rc_of(ppcs);
    Lock              l(ctx_of(ppcs)->rc_mutex);
    if (ppcs->frm_hdr.show_frame) {
        ++rc->frames_since_key_frame;
        --rc->frames_to_key;
    }
}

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

int32_t cbr_qindex(PictureParentControlSet *ppcs, const RcReference *refs, int32_t count, int32_t first_l1) {
    Lock              lock(ctx_of(ppcs)->rc_mutex);
    RateControlState *rc = rc_of(ppcs);
    const int32_t     bd = bd_of(ppcs);
    int32_t           W  = cbr_active_worst(ppcs);
    int32_t           B  = cbr_active_best(ppcs, W, refs, count, first_l1);
    B                    = ryx_clamp(B, rc->best_quality, rc->worst_quality);
    W                    = ryx_clamp(W, B, rc->worst_quality);
    ppcs->top_index      = W;
    ppcs->bottom_index   = B;
    if (is_key(ppcs) && !rc->key_frame_at_schedule && rc->frames_since_key_frame != 0) {
        ppcs->top_index += qindex_delta_by_rate(rc, 0, W, 2.0, bd, ppcs->sc_content_detected);
        ppcs->top_index = std::max(ppcs->top_index, ppcs->bottom_index);
    }
    int32_t q;
    if (is_key(ppcs) && rc->key_frame_at_schedule) {
        q = rc->last_boosted_qindex;
    } else {
        // A refreshed picture's segments are budgeted as its update will project them.
        RcRefreshPlan plan_buf;
        q = regulate(ppcs, cyclic_refresh_plan(ppcs, &plan_buf), ppcs->target_bits, B, W, ppcs->frame_width,
                     ppcs->frame_height);
        if (q > ppcs->top_index) {
            if (ppcs->target_bits >= rc->max_frame_bandwidth)
                ppcs->top_index = q;
            else
                q = ppcs->top_index;
        }
    }
    rc->arf_q = q;
    if ((uint32_t)ppcs->scs->static_config.intra_period_length < 256) {
        if (is_intra(ppcs))
            return (q + (ppcs->picture_number != 0 ? rc->q_1_frame : q + 20)) / 2;
        if (ppcs->temporal_layer_index == 0)
            return q + qindex_delta_by_rate(rc, 1, W, 1.1, bd, ppcs->sc_content_detected);
    }
    return q;
}

double get_rate_correction_factor(PictureParentControlSet *ppcs, int32_t w, int32_t h) {
    RateControlState *rc = rc_of(ppcs);
    double            f;
    {
        Lock l(ctx_of(ppcs)->rate_factor_mutex);
        f = rc->rate_correction_factors[slot_of(ppcs)];
    }
    f *= size_ratio(rc, w, h);
    return f < kMinFactor ? kMinFactor : f > kMaxFactor ? kMaxFactor : f;
}

void set_rate_correction_factor(PictureParentControlSet *ppcs, double f, int32_t w, int32_t h) {
    RateControlState *rc = rc_of(ppcs);
    f /= size_ratio(rc, w, h);
    f = f < kMinFactor ? kMinFactor : f > kMaxFactor ? kMaxFactor : f;
    Lock l(ctx_of(ppcs)->rate_factor_mutex);
    rc->rate_correction_factors[slot_of(ppcs)] = f;
}

void update_rate_correction_factors(PictureParentControlSet *ppcs, const RcRefreshShares *cr, int32_t w, int32_t h) {
    update_factors(ppcs, cr, ppcs->actual_bits, w, h);
}

int32_t find_closest_qindex(int64_t target, uint8_t inter, double factor, int32_t bd, uint8_t screen, uint8_t cbr,
                            int32_t lo, int32_t hi) {
    return closest_qindex([&](int32_t q) { return (int64_t)bits_per_mb(inter, q, factor, bd, screen, cbr); }, target,
                          lo, hi);
}

int32_t find_qindex_by_qstep(double target_step, int32_t bd, int32_t lo, int32_t hi) {
    int32_t a = lo, b = hi;
    while (a < b) {
        const int32_t m = a + ((b - a) >> 1);
        if (qindex_to_qstep(m, bd) >= target_step)
            b = m;
        else
            a = m + 1;
    }
    return a;
}

void post_encode_update(PictureParentControlSet *ppcs, const RcRefreshShares *cr) {
    post_encode(ppcs, cr, [ppcs](RateControlState *rc, bool inter, int64_t actual, int64_t shown) {
        if (inter) {
            rc->rolling_target_bits = (int32_t)((3 * (int64_t)rc->rolling_target_bits + ppcs->target_bits + 2) >> 2);
            rc->rolling_actual_bits = (int32_t)((3 * (int64_t)rc->rolling_actual_bits + actual + 2) >> 2);
        }
        rc->total_actual_bits += actual;
        rc->total_target_bits += shown;
    });
}

void post_encode_update_group(PictureParentControlSet *ppcs, const RcRefreshShares *cr) {
    RateControlGroup *g = ppcs->rate_control_param;
    if (!g) {
        post_encode_update(ppcs, cr);
        return;
    }
    post_encode(ppcs, cr, [ppcs, g](RateControlState *, bool inter, int64_t actual, int64_t shown) {
        if (inter) {
            g->rolling_target_bits = (3 * g->rolling_target_bits + ppcs->target_bits + 2) >> 2;
            g->rolling_actual_bits = (3 * g->rolling_actual_bits + actual + 2) >> 2;
        }
        g->total_actual_bits += actual;
        g->total_target_bits += shown;
    });
}

} // extern "C"

namespace {

// Re-fits the factors and the quantizer until q reaches the stop value (at
// least it when above, at most it otherwise), at most 11 times.
int32_t regulate_until(PictureParentControlSet *p, const RcRefreshShares *shares, int32_t bottom, int32_t top,
                       bool above, int32_t stop, int32_t q_high) {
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
        projected = ((ppcs->total_block_rate + 256) >> 9) + (is_key(ppcs) ? 13 : 0);
    }
    ppcs->projected_frame_size = projected;
    if (rc->recode_level == RC_RECODE_KF && !is_intra(ppcs))
        return;
    if (capped_crf && ppcs->temporal_layer_index != 0)
        return;
    if (capped_crf)
        capped_crf_recode(ppcs, *q, q_high);
    const int32_t q_in = *q;
    int64_t       under, over;
    if (rc->model_mode == RC_MODEL_CRF) {
        const int64_t K = ppcs->frame_budget;
        const int64_t m = std::max(K * 25 / 100, (int64_t)100);
        under           = loop_count > 0 && K - m > 0 ? K - m : 0;
        over            = K + m;
    } else {
        const int64_t T = ppcs->target_bits;
        const int64_t m = std::max(T * 25 / 100, (int64_t)100);
        under           = std::max(T - m, (int64_t)0);
        over            = std::min(T + m, (int64_t)rc->max_frame_bandwidth);
    }
    // CRF sets no maximum frame size (0): only a model that has one treats a
    // picture as too big for it, and only then scales the step by it.
    const bool big      = rc->max_frame_bandwidth > 0 && projected >= rc->max_frame_bandwidth;
    const bool boosted  = is_intra(ppcs) || ppcs->update_type == GF_UPDATE || ppcs->update_type == ARF_UPDATE;
    const bool eligible = big || rc->recode_level == RC_RECODE_ALL ||
                          ((rc->recode_level == RC_RECODE_KF || rc->recode_level == RC_RECODE_KF_ARF_GF) && boosted);
    if (eligible && ((projected > std::max(over, (int64_t)1) && *q < std::max(top, *q_high)) ||
                     (projected < under && *q > bottom))) {
        // The picture's refresh segments weigh in as in the post-encode update.
        RcRefreshShares        shares_buf;
        const RcRefreshShares *shares = cyclic_refresh_shares(ppcs, &shares_buf);
        auto refresh = [&] { update_factors(ppcs, shares, projected, ppcs->frame_width, ppcs->frame_height); };
        if (projected > ppcs->target_bits) {
            if (*q_high == *q && big)
                *q_high = find_qindex_by_qstep(step(*q_high, bd) * projected / rc->max_frame_bandwidth, bd,
                                               rc->best_quality, rc->worst_quality);
            *q_low = std::min(*q + 1, *q_high);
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
    if (capped_crf && *q == q_in && ppcs->temporal_layer_index == 0 && loop_count > 0) {
        const int32_t a = is_intra(ppcs) ? kf_qindex_for_active_best(rc, *q, bd) : gf_qindex_for_active_best(rc, *q, bd);
        rc->active_worst_quality = ryx_clamp(a, rc->best_allowed_q, rc->worst_allowed_q);
    }
}
