/*
 * Holds the rate model shared by the rate-control modes: it predicts bits from a qindex and a
 * correction factor, searches for the qindex that meets a target, and corrects the factor from the
 * size actually coded. Sequence start runs setup_rate_control_config, then set_rate_buffer_levels,
 * then init_rate_control, since each reads values the one before it stored. Per picture, regulate
 * picks a qindex before coding, and the post-encode update afterwards feeds the actual bits back
 * into factors, averages and the buffer level. All of this state sits in the encode context:
 * rc_mutex covers the post-encode update, while rate_factor_mutex is held only for short accesses
 * to the factor array.
 */
#include "rate_control/rc_common.h"
#include "rate_control/sb_qindex.h"

#include <math.h>
#include <algorithm>
#include <stdlib.h>

#include "common/definitions.h"
#include "picture/encode_context.h"
#include "entropy/frame_header.h"
#include "picture/pcs.h"
#include "transform/quant_lambda.h"
#include "picture/sequence_control_set.h"
#include "rate_control/rc_lock.h"
#include "base/threads.h"

namespace ryx {

EncodeContext *ctx_of(const PictureParentControlSet *p) { return p->scs->encode_context; }
RateControlState *rc_of(const PictureParentControlSet *p) { return &p->scs->encode_context->rc; }
const UdRyxAv1EncConfiguration &cfg_of(const PictureParentControlSet *p) { return p->scs->static_config; }

bool is_key(const PictureParentControlSet *p) { return p->frame_type == KEY_FRAME; }
// Counts intra-only pictures too, unlike is_key. Such a picture skips the inter smoothing of the
// CBR adjustments but still uses an inter correction factor and is modelled as inter.
bool is_intra(const PictureParentControlSet *p) {
    return p->frame_type == KEY_FRAME || p->frame_type == INTRA_ONLY_FRAME;
}
int32_t bd_of(const PictureParentControlSet *p) { return (int32_t)p->scs->static_config.encoder_bit_depth; }
double  step(int32_t q, int32_t bd) { return qindex_to_qstep(q, bd); }

} // namespace ryx

using ryx::bd_of;
using ryx::cfg_of;
using ryx::ctx_of;
using ryx::is_intra;
using ryx::is_key;
using ryx::rc_of;
using ryx::regulate;
using ryx::step;
using ryx::update_factors;

namespace {

// Both bounds apply when a factor is read and again when it is stored, so one extreme picture
// cannot drive the model to zero or let it run away.
constexpr double kMinFactor = 0.005;
constexpr double kMaxFactor = 50.0;

using Lock = RcLock;

uint8_t cbr_model(const RateControlState *rc) { return (uint8_t)(rc->model_mode == RC_MODEL_CBR); }
// Counts 16x16 blocks with partial ones rounded up: 1920x1080 gives 120 * 68 = 8160. Positive
// sizes give at least 1, which regulate relies on when dividing.
int64_t mbs_of(int32_t w, int32_t h) { return (int64_t)((w + 15) >> 4) * ((h + 15) >> 4); }

// The average frame bandwidth moved by at most 10 % since the last frame.
bool bandwidth_steady(const RateControlState *rc) {
    // Compared by multiplication, so a previous bandwidth of zero needs no special case: it counts
    // as steady only if the current one is zero as well.
    const int64_t d = llabs((int64_t)rc->avg_frame_bandwidth - rc->last_avg_frame_bandwidth);
    return d * 10 <= (int64_t)rc->last_avg_frame_bandwidth;
}

// Selects which correction factor a picture reads and trains. VBR keeps key frames in slot 0 and
// gives each temporal layer its own slot, with deep layers sharing the last. The other modes have
// a key-frame slot and use slot 0 for ordinary inter pictures; outside CBR, golden and alt-ref
// pictures that are not overlays use slot 4.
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

// Nominal area over coded area. Factors are stored relative to the nominal size, so pictures coded
// at different sizes can share one; a 1920x1080 sequence coded at 960x540 has ratio 4.
double size_ratio(const RateControlState *rc, int32_t w, int32_t h) {
    return ((double)rc->frame_width * rc->frame_height) / ((double)w * h);
}

// Smooths the CBR qindex for layered structures by limiting how far it may fall below the previous
// picture's. The table row is the hierarchy depth and the column the temporal layer. Rises are not
// limited here apart from the overall quality range.
int32_t adjust_qindex_cbr(const PictureParentControlSet *p, int32_t q) {
    static const int32_t layer_limit[6][6] = {{60, 0, 0, 0, 0, 0},   {60, 5, 0, 0, 0, 0},
                                              {60, 20, 2, 0, 0, 0},  {60, 20, 10, 2, 0, 0},
                                              {60, 20, 10, 5, 2, 0}, {60, 30, 20, 10, 5, 2}};
    const RateControlState *rc = rc_of(p);
    const int32_t           bd = bd_of(p);
    int32_t L = layer_limit[std::min<int32_t>(p->hierarchical_levels, 5)][std::min<int32_t>(p->temporal_layer_index, 5)];
    // The allowed drop is also at most a third of the previous qindex, or half for screen content.
    // At depth 2 and layer 1 the table gives 20: a previous qindex of 90 keeps 20, while 30
    // reduces it to 10.
    L         = std::min(L, std::max(1, p->sc_content_detected ? rc->q_1_frame / 2 : rc->q_1_frame / 3));
    if (!is_intra(p) && rc->frames_since_key_frame > 1 && bandwidth_steady(rc)) {
        if (p->temporal_layer_index == 0 && rc->prev_avg_me_distortion != 0 && rc->avg_me_distortion != 0 &&
            rc->frames_since_key_frame > 10) {
            // x is the relative change in motion distortion. When it falls, the quantizer step is
            // scaled by a factor between 0.5 and 1, provided the buffer is not low and q is in the
            // upper half of the range. For x = -0.25 the factor is about 0.62.
            const double x = (double)rc->avg_me_distortion / rc->prev_avg_me_distortion - 1;
            if (x < 0 && rc->buffer_level > rc->optimal_buffer_level / 4 && q > rc->worst_quality / 2)
                q += qindex_delta_for_qsteps(step(q, bd), step(q, bd) * (tanh(4 * x) * 0.5 + 1), bd);
        }
        // Applied after the distortion adjustment, so that reduction also respects the drop limit.
        q = std::max(q, rc->q_1_frame - L);
    }
    return ryx_clamp(q, rc->best_quality, rc->worst_quality);
}

// Smooths the CBR qindex for flat structures using the qindexes and outcomes of the last two
// pictures: it first damps oscillation, then reacts to motion distortion, and finally keeps q
// within a band around the previous qindex.
int32_t adjust_qindex_cbr_flat(const PictureParentControlSet *p, int32_t q) {
    const RateControlState *rc = rc_of(p);
    const int32_t           bd = bd_of(p);
    const int32_t           q1 = rc->q_1_frame, q2 = rc->q_2_frame;
    // Largest allowed drop: an eighth of the previous qindex within 1 to 16, or a sixteenth within
    // 1 to 8 for screen content.
    const int32_t D = p->sc_content_detected ? std::min(8, std::max(1, q1 / 16)) : std::min(16, std::max(1, q1 / 8));
    // Overshoot on complex motion with the buffer under half its optimal level. It turns off the
    // oscillation damping and widens the permitted rise, so q can climb quickly.
    const bool    large_drop = rc->rc_1_frame == RC_OVERSHOOT && rc->avg_me_distortion > 1000 &&
                            rc->buffer_level < rc->optimal_buffer_level / 2 && rc->frames_since_key_frame > 4;
    if (!is_intra(p) && rc->frames_since_key_frame > 1 && q1 > 0 && q2 > 0 && bandwidth_steady(rc)) {
        // A product of -1 means the last two pictures missed in opposite directions, so q is held
        // between their qindexes.
        if (rc->rc_1_frame * rc->rc_2_frame == -1 && q1 != q2 && !large_drop) {
            const int32_t m = ryx_clamp(q, std::min(q1, q2), std::max(q1, q2));
            // After an overshoot, a clamp that would lower q is applied only halfway. With q1 100,
            // q2 140 and q 160, m is 140 and q becomes 150.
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
        // The band is asymmetric, as a fast rise protects the buffer while a fast fall would spend
        // it. A previous qindex of 80 allows 70 to 170, or up to 200 on a large drop.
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
    // Binary search, valid only if bits does not increase with q. hi is never probed inside the
    // loop, so it is checked afterwards.
    int32_t a = lo, b = hi;
    while (a < b) {
        const int32_t m = a + ((b - a) >> 1);
        if (bits(m) <= target)
            b = m;
        else
            a = m + 1;
    }
    const int32_t q = a;
    // Reached when even hi costs more than the target; no higher qindex is allowed, so hi is
    // returned.
    if (bits(q) > target)
        return q;
    // Overshooting slightly beats undershooting widely: with target 100, 110 bits at q - 1 and 70
    // at q, the distances are 10 and 30 and q - 1 wins. A tie keeps q.
    if (q > lo && bits(q - 1) - target < target - bits(q))
        return q - 1;
    return q;
}

} // namespace

namespace ryx {

// The model's qindex for a target; with a refresh plan the bits per MB at a
// candidate q weigh in the segments at the deltas the refresh would give at
// q, as the post-encode update projects the coded picture.
int32_t regulate(PictureParentControlSet *p, const RcRefreshPlan *plan, int64_t target, int32_t best, int32_t worst,
                 int32_t w, int32_t h) {
    // Converts the target to bits per macroblock at the picture's size, searches for the matching
    // qindex, and in CBR smooths the result against earlier pictures.
    const RateControlState *rc     = rc_of(p);
    const double            f      = get_rate_correction_factor(p, w, h);
    // Bits per macroblock are scaled by 512 to keep precision in integers: 100000 bits over
    // 1280x720, or 3600 blocks, become 14222. A negative target is treated as zero, which pushes
    // the search towards worst.
    const int64_t           bpm    = (int64_t)((uint64_t)std::max<int64_t>(target, 0) * 512 / (uint64_t)mbs_of(w, h));
    const uint8_t           inter  = (uint8_t)!is_key(p);
    const int32_t           bd     = bd_of(p);
    const uint8_t           screen = p->sc_content_detected;
    int32_t                 q;
    if (!plan) {
        q = find_closest_qindex(bpm, inter, f, bd, screen, cbr_model(rc), best, worst);
    } else {
        // A segment delta can take x outside the qindex range, so each lookup is clamped to
        // 0..255.
        auto at = [&](int32_t x) {
            return (double)bits_per_mb(inter, ryx_clamp(x, 0, 255), f, bd, screen, cbr_model(rc));
        };
        auto bits = [&](int32_t x) {
            // The deltas are recomputed for every candidate because they depend on x; the share
            // outside the two segments is costed at x itself.
            return plan->p1 * at(x + cyclic_refresh_qdelta(p, x, plan->ratio1)) +
                   plan->p2 * at(x + cyclic_refresh_qdelta(p, x, plan->ratio2)) + (1 - plan->p1 - plan->p2) * at(x);
        };
        q = closest_qindex(bits, bpm, best, worst);
    }
    // The adjustments clamp to the state's quality limits and not to best and worst, so a CBR
    // result can leave the range the caller passed.
    if (rc->model_mode == RC_MODEL_CBR)
        q = p->scs->flat_rtc_structure ? adjust_qindex_cbr_flat(p, q) : adjust_qindex_cbr(p, q);
    return q;
}

} // namespace ryx

// Entry without a refresh plan: the whole picture is costed at a single qindex.
extern "C" int32_t regulate_qindex(PictureParentControlSet *p, int64_t target, int32_t best, int32_t worst, int32_t w,
                                   int32_t h) {
    return regulate(p, nullptr, target, best, worst, w, h);
}

namespace {

// Projected bits of the picture at its base qindex, with the refresh segments
// weighed in when cyclic refresh is applied.
int64_t projected_bits(const PictureParentControlSet *p, const RcRefreshShares *cr, double f, int32_t w, int32_t h) {
    // Uses the deltas the picture was really coded with, so the comparison with the actual size in
    // update_factors reflects model error and not the refresh itself.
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

} // namespace

namespace ryx {

// Compares the coded size with the model's prediction and moves the correction factor part of the
// way to the observed ratio. It also shifts the two-picture history used by the CBR smoothing.
// Overlay pictures change neither.
void update_factors(PictureParentControlSet *p, const RcRefreshShares *cr, int64_t actual, int32_t w, int32_t h) {
    if (p->is_overlay)
        return;
    RateControlState *rc        = rc_of(p);
    double            f         = get_rate_correction_factor(p, w, h);
    const int64_t     projected = projected_bits(p, cr, f, w, h);
    // Actual size as a percentage of the projection. Projections of 200 bits or less are too small
    // to judge and count as exactly on target.
    const int32_t     pct       = projected > 200 ? (int32_t)std::min(actual * 100 / projected, (int64_t)INT32_MAX) : 100;
    // The older entries are copied before the newer ones are overwritten; the reverse order would
    // lose a picture of history.
    rc->q_2_frame               = rc->q_1_frame;
    rc->q_1_frame               = p->base_qindex;
    rc->rc_2_frame              = rc->rc_1_frame;
    rc->rc_1_frame              = pct > 110 ? RC_OVERSHOOT : pct < 90 ? RC_UNDERSHOOT : RC_ON_TARGET;
    double damp                 = 0.75;
    if (pct > 0) {
        // Larger misses are corrected more strongly, from a quarter of the error upwards. CBR
        // reaches at most 0.625, or 0.5 for screen content, and the other modes 0.75. A pct of
        // zero has no logarithm and keeps the 0.75 set above.
        const double l = fabs(log10(pct / 100.0));
        damp = rc->model_mode == RC_MODEL_CBR ? std::min(0.5, l) * (p->sc_content_detected ? 0.5 : 0.75) + 0.25
                                              : std::min(1.0, l) * 0.5 + 0.25;
    }
    // Cyclic refresh backs off after a clear overshoot and grows after a strong undershoot, in
    // small steps within -5..5 and 0..0.25. Anything from 50 to 125 % leaves it unchanged.
    if (cr) {
        if (pct > 125) {
            rc->percent_refresh_adjustment   = std::max(rc->percent_refresh_adjustment - 1, -5);
            rc->rate_ratio_qdelta_adjustment = std::max(rc->rate_ratio_qdelta_adjustment - 0.05, 0.0);
        } else if (pct < 50) {
            rc->percent_refresh_adjustment   = std::min(rc->percent_refresh_adjustment + 1, 5);
            rc->rate_ratio_qdelta_adjustment = std::min(rc->rate_ratio_qdelta_adjustment + 0.05, 0.25);
        }
    }
    // Results from 99 to 102 % leave the factor alone. A CBR picture without screen content at 200
    // % has a damp of about 0.476, so the factor grows by 1.47 instead of 2; at 50 % it shrinks to
    // 0.76.
    if (pct > 102)
        f = std::min((int32_t)((pct - 100) * damp + 100) * f / 100, kMaxFactor);
    else if (pct < 99)
        f = std::max((int32_t)(100 - (100 - pct) * damp) * f / 100, kMinFactor);
    set_rate_correction_factor(p, f, w, h);
}

} // namespace ryx

namespace {

// The per-frame part of the post-encode update; sums go to the state or to
// the picture's group record.
template <class Sums> void post_encode(PictureParentControlSet *p, const RcRefreshShares *cr, Sums &&sums) {
    EncodeContext    *ctx  = ctx_of(p);
    RateControlState *rc   = &ctx->rc;
    const int32_t     bd   = bd_of(p);
    // Held for the whole update, so readers that take rc_mutex see averages, buffer level and
    // counters change together.
    Lock              lock(ctx->rc_mutex);
    const int64_t     actual = p->actual_bits;
    update_factors(p, cr, actual, p->frame_width, p->frame_height);
    const int32_t base = p->base_qindex;
    if (!is_key(p)) {
        {
            Lock c(ctx->frames_since_key_mutex);
            ++rc->frames_since_key;
        }
        // Golden, alt-ref and overlay pictures are left out of the inter average, because their
        // qindexes are not typical of ordinary inter pictures.
        if (!p->is_overlay && p->update_type != GF_UPDATE && p->update_type != ARF_UPDATE &&
            p->update_type != INTNL_ARF_UPDATE) {
            // Running average with a quarter weight for the new picture, rounded: an average of
            // 100 and a base of 120 give 422 >> 2 = 105.
            rc->avg_frame_qindex_inter = (base + 3 * rc->avg_frame_qindex_inter + 2) >> 2;
            rc->last_q_inter           = (int32_t)qindex_to_qstep(base, bd);
        }
    } else {
        rc->avg_frame_qindex_key = (base + 3 * rc->avg_frame_qindex_key + 2) >> 2;
        rc->last_q_key           = (int32_t)qindex_to_qstep(base, bd);
        Lock c(ctx->frames_since_key_mutex);
        rc->frames_since_key = 0;
    }
    // Remembers the qindex of the latest key or boosted picture, or of any picture coded lower
    // than it. In a constrained group, alt-ref and golden pictures no longer raise it. cbr_qindex
    // reuses the value for key frames on schedule.
    if (base < rc->last_boosted_qindex || is_key(p) ||
        (!rc->constrained_gf_group && (p->update_type == ARF_UPDATE || p->update_type == INTNL_ARF_UPDATE ||
                                       (p->update_type == GF_UPDATE && !p->is_overlay))))
        rc->last_boosted_qindex = base;
    // Only shown pictures bring in channel bits; a hidden one just spends. With 50000 bits per
    // frame, a shown picture of 80000 lowers the level by 30000. The level is capped at the buffer
    // size but may go negative.
    const int64_t shown = p->frm_hdr.show_frame ? rc->avg_frame_bandwidth : 0;
    rc->bits_off_target = std::min(rc->bits_off_target + shown - actual, rc->maximum_buffer_size);
    rc->buffer_level    = rc->bits_off_target;
    rc->last_avg_frame_bandwidth = rc->avg_frame_bandwidth;
    sums(rc, !is_key(p), actual, shown);
    // Restarts the count of shown pictures, separate from frames_since_key, which counts coded
    // inter pictures.
    if (is_key(p))
        rc->frames_since_key_frame = 0;
}

} // namespace

extern "C" {

// Copies the configuration into the rate-control state. With first-pass downscaling the dimensions
// are doubled, so the nominal size refers to the full picture.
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
    // The configured limits are capped at 63 before they index the qp table.
    rc->best_allowed_q  = qp_to_qindex[std::min(c.min_qp_allowed, 63u)];
    rc->worst_allowed_q = qp_to_qindex[std::min(c.max_qp_allowed, 63u)];
    // With the GOP constraint both percentages become zero, which removes the buffer correction
    // from cbr_pframe_target.
    rc->under_shoot_pct = c.gop_constraint_rc ? 0 : (int32_t)c.undershoot_pct;
    rc->over_shoot_pct  = c.gop_constraint_rc ? 0 : (int32_t)c.overshoot_pct;
    // VBR ignores the configured buffer sizes and works with a minute-long optimal level and a
    // four-minute maximum.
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

// Converts buffer durations into bits at the target rate: 600 ms at 2000000 bits per second is
// 1200000 bits. A zero optimal or maximum duration falls back to an eighth of a second, while a
// zero starting level stays zero.
void set_rate_buffer_levels(SequenceControlSet *scs) {
    RateControlState *rc  = &scs->encode_context->rc;
    const int64_t     tbr = scs->static_config.target_bit_rate;
    rc->starting_buffer_level = tbr * rc->starting_buffer_level_ms / 1000;
    rc->optimal_buffer_level  = rc->optimal_buffer_level_ms ? tbr * rc->optimal_buffer_level_ms / 1000 : tbr / 8;
    rc->maximum_buffer_size   = rc->maximum_buffer_size_ms ? tbr * rc->maximum_buffer_size_ms / 1000 : tbr / 8;
}

// Derives the average and maximum frame sizes. A rate below 0.1, including the 0 passed for a
// missing denominator, is replaced by 30 fps.
void set_frame_rate(SequenceControlSet *scs, double rate) {
    RateControlState *rc  = &scs->encode_context->rc;
    const double      tbr = scs->static_config.target_bit_rate;
    rc->frame_rate        = rate < 0.1 ? 30 : rate;
    rc->avg_frame_bandwidth = (int32_t)(tbr / rc->frame_rate);
    const int64_t by_pct = (int64_t)rc->avg_frame_bandwidth * rc->max_section_pct / 100;
    // The ceiling is the largest of 250 bits per macroblock, 2025000 bits and the configured
    // percentage of the average. For 1920x1080 the first is 8160 * 250 = 2040000.
    rc->max_frame_bandwidth =
        (int32_t)std::min(std::max(std::max((int64_t)rc->num_mbs * 250, (int64_t)2025000), by_pct), (int64_t)INT32_MAX);
}

// Puts the state at its starting point for a sequence. It needs the quality limits and buffer
// levels already in place.
void init_rate_control(SequenceControlSet *scs) {
    EncodeContext                  *ctx = scs->encode_context;
    RateControlState               *rc  = &ctx->rc;
    const UdRyxAv1EncConfiguration &c   = scs->static_config;
    const bool                      cbr = c.rate_control_mode == RC_MODE_CBR;
    rc->worst_quality                   = rc->worst_allowed_q;
    rc->best_quality                    = rc->best_allowed_q;
    // CBR starts from the worst quality and works down, which keeps early pictures small; the
    // other modes start midway between the limits.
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
    // Must follow set_frame_rate, which computes the average frame size these rolling values start
    // from.
    rc->rolling_target_bits = rc->rolling_actual_bits = rc->avg_frame_bandwidth;
    rc->avg_me_distortion = rc->prev_avg_me_distortion = 0;
}

// Takes rc_mutex itself. Hidden pictures do not advance the counters; once frames_to_key reaches
// zero, cbr_picture_setup treats the next intra picture as scheduled.
void advance_key_frame_counters(PictureParentControlSet *ppcs) {
    RateControlState *rc = rc_of(ppcs);
    Lock              l(ctx_of(ppcs)->rc_mutex);
    if (ppcs->frm_hdr.show_frame) {
        ++rc->frames_since_key_frame;
        --rc->frames_to_key;
    }
}

// Returns the picture's factor scaled to the given size. The lock covers only the array read, so
// the value is a snapshot.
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

// Inverse of the getter: dividing by the size ratio brings the factor back to nominal size. A
// factor of 2 at ratio 4 is stored as 0.5 and reads back as 2 at the same size.
void set_rate_correction_factor(PictureParentControlSet *ppcs, double f, int32_t w, int32_t h) {
    RateControlState *rc = rc_of(ppcs);
    f /= size_ratio(rc, w, h);
    f = f < kMinFactor ? kMinFactor : f > kMaxFactor ? kMaxFactor : f;
    Lock l(ctx_of(ppcs)->rate_factor_mutex);
    rc->rate_correction_factors[slot_of(ppcs)] = f;
}

// Needs actual_bits filled in. Besides the factor it shifts the qindex history and can change the
// refresh adjustments, so calling it twice for a picture counts that picture twice.
void update_rate_correction_factors(PictureParentControlSet *ppcs, const RcRefreshShares *cr, int32_t w, int32_t h) {
    update_factors(ppcs, cr, ppcs->actual_bits, w, h);
}

int32_t find_closest_qindex(int64_t target, uint8_t inter, double factor, int32_t bd, uint8_t screen, uint8_t cbr,
                            int32_t lo, int32_t hi) {
    return closest_qindex([&](int32_t q) { return (int64_t)bits_per_mb(inter, q, factor, bd, screen, cbr); }, target,
                          lo, hi);
}

// First qindex in the range whose step reaches target_step, relying on steps growing with qindex.
// If none before hi does, hi is returned untested.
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
    // Key frames are left out of the rolling averages, where their size would distort the inter
    // trend, but do count in the totals. The target total adds the channel share of shown
    // pictures, not target_bits.
    post_encode(ppcs, cr, [ppcs](RateControlState *rc, bool inter, int64_t actual, int64_t shown) {
        if (inter) {
            rc->rolling_target_bits = (int32_t)((3 * (int64_t)rc->rolling_target_bits + ppcs->target_bits + 2) >> 2);
            rc->rolling_actual_bits = (int32_t)((3 * (int64_t)rc->rolling_actual_bits + actual + 2) >> 2);
        }
        rc->total_actual_bits += actual;
        rc->total_target_bits += shown;
    });
}

// Keeps rolling and total sums in the picture's group record instead of the shared state; factors,
// averages and buffer level are still updated in the shared state. A picture without a record
// falls back to the plain update.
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
