/*
 * Budgets bits and picks quantizers for VBR, from first-pass or look-ahead records, and keeps CRF
 * under a maximum bit rate. For VBR, a picture's set-up passes bits down from stream to key-frame
 * group to GF group to picture; the target correction and quantizer choice follow, and the
 * post-encode update feeds the error back into the bounds and the group's size model. Capped CRF
 * instead measures spending over a window of coded pictures held in a ring, and moves the active
 * worst quality and picture quantizer by what is left. Both share the rate-control state, so
 * callers must restore a group's figures before set-up and save its budgets afterwards. The
 * statistics buffer has its own mutex, taken inside rc_mutex in the post-encode path.
 */
#include "rate_control/rc_multipass.h"

#include <math.h>

#include <algorithm>

#include "common/definitions.h"
#include "picture/encode_context.h"
#include "entropy/frame_header.h"
#include "prediction/inter_prediction.h"
#include "picture/pcs.h"
#include "transform/quant_lambda.h"
#include "rate_control/rc_common.h"
#include "picture/reference_object.h"
#include "picture/sequence_control_set.h"
#include "rate_control/rc_lock.h"
#include "base/threads.h"

using ryx::bd_of;
using ryx::cfg_of;
using ryx::ctx_of;
using ryx::is_intra;
using ryx::is_key;
using ryx::rc_of;
using ryx::step;

namespace {

using Lock = RcLock;

// Layer budget weights by layer depth 1..6.
const double kLayerWeight[6] = {0.8, 0.7, 0.6, 0.6, 1.0, 1.0};
// Rate-factor levels by update type, and the level factors.
const int32_t kRateFactorLevel[FRAME_UPDATE_TYPES] = {5, 0, 4, 4, 0, 0, 3};
// Level 3 is special: rate_factor_qdelta lowers its 1.5 with pyramid depth, and crf_level_factor
// puts 1.7 in its place.
const double  kLevelFactor[6]                      = {1.0, 1.0, 1.0, 1.5, 2.0, 2.0};
// TPL-ratio divisors by hierarchical levels.
const double kKeyDivisor[6]   = {1.0, 2.0, 2.0, 1.0, 1.0, 0.7};
// A larger divisor lowers the TPL ratio, which raises the boost and asks for a finer quantizer.
// The six entries rely on levels_of capping the index at 5.
const double kInterDivisor[6] = {1.0, 3.0, 3.0, 2.0, 1.0, 1.0};
// Quantizer-power terms by qindex / 32.
const double kPowerTerm[9] = {0.65, 0.7, 0.75, 0.8, 0.85, 0.9, 0.95, 0.95, 0.95};

// Ring positions are taken modulo this size, so a picture's slot is found from its distance to the
// head.
constexpr int32_t kCappedRingSize = CODED_FRAMES_STAT_QUEUE_SIZE;

// The stream's rate error (percent of the bits spent) beyond which the
// quantizer bounds widen, whatever larger per-picture tolerance the under-
// and overshoot percentages give: held to those (VBR's 50 % by default), the
// bounds never widen inside them and are pulled back towards the rolling
// rate, so the rate settles at the tolerance's edge (a third under target).
constexpr int32_t kRateErrorBand = 5;
// How far an undershoot lowers a GF group's bits per picture in the worst
// quality estimate (the mirror of an overshoot's factor 2). One pass has no
// first-pass sizes to correct a too coarse estimate with.
constexpr double kOnePassUndershootFactor = 0.5;
// The share of a picture's target the bits off target may add to it or take
// from it. A surplus adds at most half the target. A deficit may take three
// quarters: a group whose first-pass sizes foretold its final cost badly (a
// fade coded far finer than the first pass) leaves a deficit of a quarter of
// the stream's bits, which at half the target outlived a 10 s stream.
constexpr int64_t kRaisePct = 50, kLowerPct = 75;
// The fitted size exponent's bounds and the weight of its prior of 1 (the
// linear model), in squared log step ratios.
constexpr double kSizeExponentMin = 0.5, kSizeExponentMax = 3.0, kSizeExponentPrior = 1.0;

bool lookahead(const SequenceControlSet *s) { return s->one_pass_vbr != 0; }
bool two_pass(const SequenceControlSet *s) { return s->pass_count == 2; }
// The totals a picture's budgets read: in one-pass VBR those of the windows
// up to its own (its copy), else the first pass's.
const FirstPassStats *totals_of(const PictureParentControlSet *p) {
    // Callers must cope with null. Look-ahead mode also gets it when the buffer has no totals,
    // although its own figures lie in the picture.
    const FirstPassStatsBuffer *b = p->scs->stats_buf_ctx;
    if (!b || !b->total_stats)
        return nullptr;
    return lookahead(p->scs) ? &p->stats_total : b->total_stats;
}
// The cap keeps the level inside the six-entry divisor tables and the seven-entry arrays of
// allocate_gf_group_bits.
int32_t levels_of(const PictureParentControlSet *p) { return std::min<int32_t>(p->hierarchical_levels, 5); }
int32_t intra_period(const SequenceControlSet *s) {
    const int32_t ip = s->static_config.intra_period_length;
    // A negative period means no periodic key picture. One less than INT32_MAX leaves room for the
    // `ip + 1` that is stored in 32 bits later.
    return ip < 0 ? INT32_MAX - 1 : ip;
}
int32_t qpi(uint32_t qp) { return qp_to_qindex[std::min(qp, 63u)]; }

// The first q in [lo, hi) for which `fits` holds, else hi.
template <class F> int32_t first_q(int32_t lo, int32_t hi, F &&fits) {
    // The test must go from false to true once as q grows. The upper end is never tested, only
    // returned when nothing below it fits. For 0 to 8 with a fit from 5 on, the probes are 4, 6
    // and 5, and the result is 5.
    while (lo < hi) {
        const int32_t mid = (lo + hi) >> 1;
        if (fits(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// The statistics records from the reading cursor to the readable end.
struct Records {
    // A half-open range: two null pointers, or equal ones, make the loops over it run zero times.
    const FirstPassStats *cur = nullptr, *end = nullptr;
};
Records records_of(const SequenceControlSet *s) {
    const FirstPassStatsBuffer *b = s->stats_buf_ctx;
    // A cursor past the readable end gives an empty range instead of one that runs backwards.
    if (!b || !b->stats_cursor || !b->stats_in_end || b->stats_cursor > b->stats_in_end)
        return Records{};
    return Records{b->stats_cursor, b->stats_in_end};
}
// The next record, advancing the cursor; null at the readable end.
const FirstPassStats *read_record(SequenceControlSet *s) {
    FirstPassStatsBuffer *b = s->stats_buf_ctx;
    if (!b || !b->stats_cursor || b->stats_cursor >= b->stats_in_end)
        return nullptr;
    // The returned pointer stays inside the record array. After this step records_of starts behind
    // the record, which is why callers put it back as the range's start when it belongs to the
    // group.
    return b->stats_cursor++;
}

int64_t frame_max_bits(const SequenceControlSet *s) {
    const RateControlState *rc = &s->encode_context->rc;
    // Widened to 64 bits before multiplying. An average of 10000 bits at 2000 percent allows
    // 200000, which the absolute frame limit may cut further.
    const int64_t           by_pct = (int64_t)rc->avg_frame_bandwidth * s->static_config.maxsection_pct / 100;
    return std::max<int64_t>(std::min<int64_t>(by_pct, rc->max_frame_bandwidth), 0);
}

// Section limits from the mean coded error of the records, and the error left.
void set_section_limits(SequenceControlSet *s, Records r) {
    // Two measures are used here: the limits come from the mean coded error, while the error left
    // sums frame_error, which is first-pass bits. That sum is the denominator for sharing bits
    // among key groups.
    const UdRyxAv1EncConfiguration &c   = s->static_config;
    double                          sum = 0, err = 0, n = 0;
    for (const FirstPassStats *p = r.cur; p < r.end; ++p) {
        sum += p->coded_error;
        err += frame_error(s, p);
        n += 1;
    }
    // The tiny addend keeps an empty range from dividing by zero; the mean is then 0.
    const double m         = sum / (n + 0.000001);
    s->modified_error_min  = (int64_t)(c.minsection_pct * m / 100);
    s->modified_error_max  = (int64_t)(c.maxsection_pct * m / 100);
    s->modified_error_left = err;
}

// The window from the key picture's own record on: every picture of it is
// paid for, the key picture too.
void prepare_lookahead_section(SequenceControlSet *s, const FirstPassStats *own) {
    Records r = records_of(s);
    if (own)
        r.cur = own;
    set_section_limits(s, r);
    const RateControlState *rc = &s->encode_context->rc;
    // The window is credited at the target rate: 60 records at 3,000,000 bits per second and 30
    // frames per second add 6,000,000 bits. setup_key_frame_group then settles the part that does
    // not belong to its group.
    s->bits_left += (int64_t)(s->static_config.target_bit_rate / rc->frame_rate * (double)(r.end - r.cur));
}

// Gives the key group its share of the stream's bits, takes the key picture's part out of it, and
// leaves the rest with its error sum for the GF groups. It must run before define_gf_group, which
// draws on both leftovers.
void setup_key_frame_group(PictureParentControlSet *p, const FirstPassStats *own) {
    SequenceControlSet *s  = p->scs;
    RateControlState   *rc = rc_of(p);
    const int32_t       ip = intra_period(s);
    rc->frames_since_key_frame = 0;
    s->kf_group_bits = s->kf_group_error_left = 0;
    // The key picture's record is the one just read: the group starts there.
    Records r = records_of(s);
    if (own)
        r.cur = own;
    double  E    = 0;
    int64_t read = 0;
    // The period counts the pictures between key pictures, so a group has one more: a period of 59
    // reads up to 60 records.
    for (const FirstPassStats *q = r.cur; q < r.end && read < (int64_t)ip + 1; ++q, ++read) E += frame_error(s, q);
    const bool la = lookahead(s);
    if (la) {
        const bool last_in_window = p->end_of_sequence_in_group != 0;
        // A look-ahead window may end before the group does, so the record count is trusted as the
        // group length only when the sequence ends here.
        rc->frames_to_key         = last_in_window ? (int32_t)std::min<int64_t>((int64_t)ip + 1, read) : ip + 1;
        if (last_in_window && p->rate_control_param)
            p->rate_control_param->last_picture_in_group = 1;
    } else {
        rc->frames_to_key = (int32_t)std::min<int64_t>((int64_t)ip + 1, read);
    }
    // At least 1, because the length divides further down.
    const int64_t ftk = std::max(rc->frames_to_key, 1);
    if ((s->bits_left > 0 && s->modified_error_left > 0) || la) {
        // The share follows the error: a group with 300 of the remaining 1200 receives a quarter
        // of the bits left.
        double share = s->modified_error_left > 0 ? E / s->modified_error_left * (double)s->bits_left : 0;
        // When the window is shorter than the key period, its records cannot weigh the full group,
        // so the average frame bandwidth times the group length is used instead.
        if (la && (int64_t)p->stats_count < ip && !p->end_of_sequence_in_group)
            share = (double)rc->avg_frame_bandwidth * (double)ftk;
        s->kf_group_bits = std::max<int64_t>((int64_t)std::min((double)(frame_max_bits(s) * ftk), share), 0);
    }
    if (la) {
        // The window's pictures past the key group come back with the next
        // key picture's window, and pictures of the group beyond the window
        // are paid for now: the group's bits are taken once.
        s->bits_left = s->bits_left -
                       (int64_t)(((double)p->stats_count - (double)ftk) *
                                 (s->static_config.target_bit_rate / rc->frame_rate)) -
                       s->kf_group_bits;
    } else {
        s->bits_left = std::max<int64_t>(s->bits_left - s->kf_group_bits, 0);
    }
    // Initialisation leaves this at 100; clearing it keeps vbr_regulate from taking its shortcut
    // to the bottom quantizer.
    s->kf_zeromotion_pct = 0;
    int64_t K;
    if (two_pass(s)) {
        // Every size of the group 0: the key picture's share is 0 too.
        K = E > 0 && own ? (int64_t)((double)s->kf_group_bits * (double)own->frame_size_bits / E) : 0;
    } else {
        int64_t n = ftk, total = s->kf_group_bits;
        if (la) {
            // In look-ahead mode the boost is worked out over at most five seconds. At 30 frames
            // per second a group of 300 is treated as 150 pictures holding half of the bits.
            const int64_t L = (int64_t)(5 * rc->frame_rate);
            if (L < ftk) {
                n     = L;
                total = std::min(total, s->kf_group_bits * L / ftk);
            }
        }
        K = calculate_boost_bits((int32_t)(n - 1), rc->kf_boost, total);
    }
    // The key picture is paid first, so the GF groups divide only what remains.
    s->kf_group_bits -= K;
    p->base_frame_target  = K;
    // The key picture's own error goes too, matching define_gf_group, which skips the first record
    // of an intra picture. Otherwise the GF groups' shares would not add up to the bits left.
    s->kf_group_error_left = (int64_t)(E - (own ? frame_error(s, own) : 0));
    s->modified_error_left -= E;
}

} // namespace

extern "C" bool gf_group_decision(PictureParentControlSet *p) {
    // Outside the fallback the picture's own mark decides, and the recorded range of cleared
    // numbers is left alone.
    if (!p->uses_ld_fallback)
        return p->gf_group_start != 0;
    // Later pictures of the list may still be in the stages before rate
    // control, which set their marks: their marks are not cleared here but
    // counted as cleared through the list's picture numbers. Another
    // picture's mark is the group base picture decision gave it, which is
    // what initial rate control copies into the mark.
    RateControlState *rc      = rc_of(p);
    const auto        cleared = [rc](const PictureParentControlSet *g) {
        // Cleared marks are remembered as one inclusive range of picture numbers; both ends count
        // as cleared.
        return rc->fallback_list_valid && g->picture_number >= rc->fallback_list_first &&
            g->picture_number <= rc->fallback_list_last;
    };
    bool           start = false;
    const uint32_t n     = std::min<uint32_t>(p->tpl_group_size, TPL_GROUP_MAX_SIZE);
    const uint32_t count = gf_group_count(p);
    for (uint32_t i = 0; i < n; ++i) {
        const PictureParentControlSet *g    = p->tpl_group[i];
        const bool                     mark = g == p ? p->gf_group_start != 0 : g && g->tpl_group_base;
        // A mark counts only inside this picture's own GF group, from its number up to the group's
        // count, so a later group's start in a longer TPL list does not trigger one here.
        if (g && g->uses_ld_fallback && mark && !cleared(g) && g->picture_number >= p->picture_number &&
            g->picture_number < p->picture_number + count)
            start = true;
    }
    // Every mark of the list is cleared (a list overlapping the last one adds to it).
    p->gf_group_start = 0;
    uint64_t first = p->picture_number, last = p->picture_number;
    for (uint32_t i = 0; i < n; ++i)
        if (p->tpl_group[i]) {
            first = std::min(first, p->tpl_group[i]->picture_number);
            last  = std::max(last, p->tpl_group[i]->picture_number);
        }
    // Overlapping or adjacent ranges are joined; others replace the old one. With 8 to 15
    // recorded, a list of 16 to 23 makes 8 to 23, while 30 to 37 stands alone. Adding 1 rather
    // than subtracting avoids unsigned wrap at picture 0.
    if (rc->fallback_list_valid && first <= rc->fallback_list_last + 1 && last + 1 >= rc->fallback_list_first) {
        first = std::min(first, rc->fallback_list_first);
        last  = std::max(last, rc->fallback_list_last);
    }
    rc->fallback_list_valid = 1;
    rc->fallback_list_first = first;
    rc->fallback_list_last  = last;
    return start;
}

namespace {

// The exponent of the first-pass size model, 1 until pictures come back.
double size_exponent(const TwoPassGroupModel &m) {
    // A least-squares slope through the origin with a prior pulling it to 1. No samples give 1/1 =
    // 1; sums of 3 and 1 give 4/2 = 2. The bounds keep a few odd pictures from steering it too
    // far.
    const double k = (m.fit_xy + kSizeExponentPrior) / (m.fit_xx + kSizeExponentPrior);
    return std::min(std::max(k, kSizeExponentMin), kSizeExponentMax);
}

// Takes the GF group's bits out of the key group, sets the active worst quality from them, then
// writes a base target into the group's non-key pictures. The caller holds the statistics buffer's
// mutex, as the records are read directly.
void define_gf_group(PictureParentControlSet *p, const FirstPassStats *own, int64_t to_key) {
    SequenceControlSet             *s  = p->scs;
    RateControlState               *rc = rc_of(p);
    const UdRyxAv1EncConfiguration &c  = s->static_config;
    const int32_t                   bd = bd_of(p);
    const int32_t                   n  = (int32_t)gf_group_count(p);
    Records                         r  = records_of(s);
    if (own)
        r.cur = own;
    double  group_error = 0, coded_sum = 0, group_size = 0;
    int32_t read        = 0;
    for (const FirstPassStats *q = r.cur; q < r.end && read < n; ++q, ++read) {
        coded_sum += q->coded_error;
        // An intra picture's own record is left out because its bits were already taken from the
        // key group. Its coded error still enters the sum used for the one-pass quality estimate.
        if (!(read == 0 && is_intra(p))) {
            group_error += frame_error(s, q);
            group_size += (double)q->frame_size_bits;
        }
    }
    // The quantizer step the first pass used; sizes are rescaled from it. Without records a
    // neutral 1.0 is used.
    const double s0          = r.cur < r.end ? step(r.cur->base_qindex, bd) : 1.0;
    rc->constrained_gf_group = read >= rc->frames_to_key;
    // A key picture is paid separately, so a group of 17 records starting with one spreads its
    // bits over 16 pictures.
    const int32_t interval   = is_key(p) ? std::max(read - 1, 1) : n;
    rc->baseline_gf_interval = interval;
    int64_t kgb = s->kf_group_bits;
    // When the key period outlasts the look-ahead, the error left covers just the visible window,
    // so the bits are cut to the same stretch: 48 records with 240 pictures to the key picture use
    // a fifth.
    if (lookahead(s) && (int64_t)intra_period(s) > ((int64_t)s->lookahead_mini_gops + 1) << p->hierarchical_levels &&
        to_key > 0)
        kgb = kgb * std::min<int64_t>(p->stats_count, to_key) / to_key;
    int64_t gf_bits = 0;
    // No bits or no error left gives a group of 0 bits. Otherwise the error share applies, limited
    // by the per-frame maximum times the interval and by what the key group still has.
    if (kgb > 0 && s->kf_group_error_left > 0)
        gf_bits = std::min<int64_t>(frame_max_bits(s) * interval,
                                    (int64_t)std::min(std::max(group_error / (double)s->kf_group_error_left * (double)kgb,
                                                               0.0),
                                                      (double)kgb));
    rc->gf_group_bits = gf_bits;
    s->kf_group_bits  = std::max<int64_t>(s->kf_group_bits - gf_bits, 0);
    // A single-picture group leaves the active worst quality and the size model as they were.
    if (interval >= 2) {
        const int64_t f = gf_bits / interval;
        double        h = 1;
        if (c.target_bit_rate) {
            // The bits off target as a percentage of one second's bits turn into a factor on the
            // size estimate. At -50 the factor is 1.5 and the quantizer gets coarser; below -100
            // it is 2. At +40 one pass uses 0.6, while two passes stop at 0.75.
            const int64_t l = rc->vbr_bits_off_target * 100 / (int64_t)c.target_bit_rate;
            if (l < -100) {
                h = 2;
            } else {
                const double m = (100.0 - (double)std::min<int64_t>(l, 100)) / 100.0;
                const double o = c.gop_constraint_rc ? 0.5 : two_pass(s) ? 0.75 : kOnePassUndershootFactor;
                h              = l < 1 ? std::min(2.0, m) : std::max(o, m);
            }
        }
        int32_t q;
        if (two_pass(s))
            q = first_q(rc->best_quality, rc->worst_quality, [&](int32_t x) {
                // Size is taken as inversely proportional to the step: 2,000,000 first-pass bits
                // at step 40 need a step of about 80 to fit 1,000,000 when the factor is 1.
                return gf_bits >= (int64_t)(group_size * s0 * h / step(x, bd));
            });
        else
            q = twopass_worst_quality(s, coded_sum / interval, f, h);
        // One group can at most halve the active worst, so a value of 160 does not fall below 80
        // however cheap the group looks.
        rc->active_worst_quality = std::max(q, rc->active_worst_quality >> 1);
        if (two_pass(s)) {
            // The group's figures start anew, but the sums of the exponent fit are kept, so what
            // earlier groups taught about sizes carries over.
            TwoPassGroupModel &m = rc->gf_model;
            m.valid              = 1;
            m.worst              = rc->active_worst_quality;
            m.bits               = gf_bits;
            m.size               = group_size;
            m.s0                 = s0;
            m.pictures           = interval;
            m.coded = m.coded_size = 0;
        }
    }
    // Reduced together with the key group's bits, so later groups keep their proportion. With 400
    // units of error and 400000 bits, a group of 100 takes 100000 and leaves 300 units for 300000.
    s->kf_group_error_left -= (int64_t)group_error;
    // The group's pictures and their budgets.
    const uint32_t count = std::min<uint32_t>((uint32_t)n, std::min<uint32_t>(p->tpl_group_size, TPL_GROUP_MAX_SIZE));
    GfGroupMember  members[TPL_GROUP_MAX_SIZE];
    for (uint32_t i = 0; i < count; ++i) {
        const PictureParentControlSet *g = p->tpl_group[i];
        members[i] = GfGroupMember{g->update_type, g->pyramid_level, (uint8_t)is_key(g), 0};
    }
    // In the final pass each picture is paid by its own first-pass size. A picture without a
    // record gets 0, and key pictures keep the target setup_key_frame_group gave them.
    if (two_pass(s) && c.pass == 2) {
        for (uint32_t i = 0; i < count; ++i) {
            PictureParentControlSet *g = p->tpl_group[i];
            if (members[i].is_key)
                continue;
            const FirstPassStats *q = firstpass_input_record(s->stats_buf_ctx, g->picture_number);
            g->base_frame_target =
                group_size > 0 && q ? (int64_t)((double)gf_bits * (double)q->frame_size_bits / group_size) : 0;
        }
        return;
    }
    // Otherwise the bits are split evenly with boosts by layer, on small copies that are written
    // back afterwards.
    allocate_gf_group_bits(p, gf_bits, interval, read, members, (int32_t)count);
    for (uint32_t i = 0; i < count; ++i)
        if (!members[i].is_key)
            p->tpl_group[i]->base_frame_target = members[i].base_target;
}

/* The first-pass sizes of a group can foretell its cost at a finer qindex
 * far too low: what the first pass's coarse qindex skipped (noise, fine
 * texture) costs bits of its own below it, so a short clip spent its budget
 * within the first group. Once pictures of the group come back, the group's
 * worst quality is solved again for what is left of it: its remaining
 * pictures' share of the budget, plus the part of the bits off target the
 * target correction will hand them, against their first-pass sizes under the
 * fitted exponent. The group's own bound stays the lowest it can be. */
void reestimate_group_worst(PictureParentControlSet *p) {
    RateControlState        *rc = rc_of(p);
    const TwoPassGroupModel &m  = rc->gf_model;
    const double             size = m.size - m.coded_size;
    // With no picture back yet, or no first-pass size left, the current bound stands.
    if (m.coded <= 0 || size <= 0)
        return;
    const double k = size_exponent(m);
    // The target correction spreads the bits off target over the next 16
    // pictures (fewer at the stream's end).
    const FirstPassStats *t      = totals_of(p);
    // At least 1, so the division is sound at the stream's end or without totals.
    const int64_t         spread = std::max<int64_t>(
        std::min<int64_t>(16, t ? (int64_t)(t->count - (double)p->picture_number) : 1), 1);
    const int64_t rest  = std::max<int64_t>((int64_t)(m.pictures - m.coded), 1);
    // Only the part the remaining pictures will receive is counted: 160000 bits spread over 16
    // pictures give a group with 4 left 40000.
    const int64_t share = rc->vbr_bits_off_target * std::min(rest, spread) / spread;
    const int64_t bits  = (int64_t)((double)m.bits * size / m.size) + share;
    const int32_t bd    = bd_of(p);
    // A group that has overspent beyond its share gets the worst quality directly, since no
    // quantizer could fit it.
    const int32_t q     = bits <= 0 ? rc->worst_quality : first_q(rc->best_quality, rc->worst_quality, [&](int32_t x) {
        return bits >= (int64_t)(size * pow(m.s0 / step(x, bd), k));
    });
    rc->active_worst_quality = std::max(m.worst, q);
}

// A coded picture of the group: its first-pass size and one point of the fit.
void two_pass_group_feedback(PictureParentControlSet *p) {
    TwoPassGroupModel    &m = rc_of(p)->gf_model;
    FirstPassStatsBuffer *b = p->scs->stats_buf_ctx;
    // Overlays and intra pictures stay out of the fit, as does anything coded before a group has
    // set up the model.
    if (!m.valid || !b || p->is_overlay || is_intra(p))
        return;
    double size = 0;
    {
        // The lock covers just the record lookup. rc_mutex is already held by the post-encode
        // update, so this mutex comes second.
        Lock                  l(b->mutex);
        const FirstPassStats *r = firstpass_input_record(b, p->picture_number);
        size                    = r ? (double)r->frame_size_bits : 0;
    }
    // The picture counts as coded even when its record is missing; then it simply adds no size.
    m.coded += 1;
    m.coded_size += size;
    if (size > 0 && p->actual_bits > 0) {
        // One point of log size ratio against log step ratio. First-pass step 80 coded at 40 gives
        // x = 0.693; a size growing from 100000 to 400000 gives 1.386. From zero sums the exponent
        // becomes 1.961 / 1.480, about 1.32. Equal steps give x = 0 and leave the fit unchanged.
        const double x = log(m.s0 / step(p->base_qindex, bd_of(p)));
        m.fit_xy += x * log((double)p->actual_bits / size);
        m.fit_xx += x * x;
    }
}

// The level and its factor of the rate-factor delta.
int32_t rate_factor_level(const PictureParentControlSet *p) {
    return kRateFactorLevel[std::min<int32_t>(p->update_type, FRAME_UPDATE_TYPES - 1)];
}
int32_t rate_factor_qdelta(const PictureParentControlSet *p, int32_t q) {
    const int32_t level = rate_factor_level(p);
    double        f     = kLevelFactor[level];
    // Deeper pyramid levels get less: 1.5 at level 2, 1.4 at level 3, down to 1.0 from level 7 on.
    if (level == 3)
        f = std::max(1.5 - (p->pyramid_level - 2) * 0.1, 1.0);
    return qindex_delta_by_rate(rc_of(p), (uint8_t)(level != 5), q, f, bd_of(p), p->sc_content_detected);
}

void adjust_active_bounds(const PictureParentControlSet *p, int32_t *B, int32_t *W) {
    const SequenceControlSet *s  = p->scs;
    const RateControlState   *rc = rc_of(p);
    int32_t                   b = *B, w = *W;
    // The post-encode update's extensions are applied here. With minq 8, fast 4 and maxq 10, a
    // reference or intra picture gets 12 off its best and 5 on its worst; others get 6 and 10. A
    // scene transition hint of 1 skips them.
    if (p->scene_transition_hint != 1) {
        const bool full = is_intra(p) || p->is_reference ||
                          (s->static_config.gop_constraint_rc && p->temporal_layer_index <= 1);
        if (full) {
            b -= s->extend_minq + s->extend_minq_fast;
            w += s->extend_maxq / 2;
        } else {
            b -= (s->extend_minq + s->extend_minq_fast) / 2;
            w += s->extend_maxq;
        }
    }
    // The best is clamped first and then serves as the floor of the worst, so the pair cannot
    // cross.
    const int32_t b2 = ryx_clamp(b, rc->best_quality, rc->worst_quality);
    const int32_t w2 = ryx_clamp(std::max(b, w + rate_factor_qdelta(p, w)), b2, rc->worst_quality);
    *B               = b2;
    *W               = w2;
}

bool is_boosted_update(const PictureParentControlSet *p) {
    return !p->is_overlay &&
           (p->update_type == GF_UPDATE || p->update_type == ARF_UPDATE || p->update_type == INTNL_ARF_UPDATE);
}

int32_t vbr_active_best_inter(const PictureParentControlSet *p, int32_t W) {
    const RateControlState *rc = rc_of(p);
    const int32_t           bd = bd_of(p);
    if (!is_boosted_update(p))
        return active_quality_table(AQ_INTER, bd)[ryx_clamp(W, 0, 255)];
    // From two pictures after the key picture the average inter qindex may replace a higher worst,
    // so the boost is measured from what pictures really use.
    const int32_t d = (rc->model_mode == RC_MODEL_VBR || rc->model_mode == RC_MODEL_CBR) && rc->frames_since_key_frame >= 2
                          ? std::min(W, rc->avg_frame_qindex_inter)
                          : W;
    const int32_t a = active_quality_table(AQ_ARFGF_HIGH_MOTION, bd)[ryx_clamp(d, 0, 255)];
    const int32_t g = gf_active_quality(rc, d, bd);
    // The references' TPL ratios are not recorded with them: the factor stays 1.
    const double f = 1.0;
    int32_t      r = a - (int32_t)((a - g) * f);
    // Each further pyramid level moves the result halfway to the worst. From 80 with a worst of
    // 160, level 3 goes to 120 and then 140.
    if (p->update_type == INTNL_ARF_UPDATE)
        for (int32_t k = 1; k < p->pyramid_level; ++k) r = (W + r + 1) / 2;
    return r;
}

int32_t vbr_regulate(PictureParentControlSet *p, int32_t top, int32_t bottom) {
    const SequenceControlSet *s  = p->scs;
    const RateControlState   *rc = rc_of(p);
    // An intra picture of a nearly motionless section takes the bottom quantizer without asking
    // the model.
    if (is_intra(p) && s->kf_zeromotion_pct >= 99 && rc->frames_to_key > 1)
        return bottom;
    int32_t r = regulate_qindex(p, p->target_bits, bottom, top, p->frame_width, p->frame_height);
    // A q above the top is kept only when the target has reached the maximum frame size, where
    // holding the top could overrun the limit. The bottom wins over everything else.
    if (r > top && p->target_bits < rc->max_frame_bandwidth)
        r = top;
    return std::max(r, bottom);
}

// The level-factor delta of the look-ahead CRF path.
double crf_level_factor(int32_t level) { return level == 3 ? 1.7 : kLevelFactor[level]; }

} // namespace

extern "C" {

uint32_t gf_group_count(const PictureParentControlSet *p) {
    // The count is at least 1, the picture itself, even for an empty TPL group. If the look-ahead
    // group changes at entry 16 of 24, the result is 16; null entries are passed over.
    uint32_t n = p->tpl_group_size ? p->tpl_group_size : 1;
    // A GF group is the picture's own look-ahead group (its mini-GOP): a
    // TPL group that looks further ahead holds the next GF groups too. It
    // ends before the next key picture, read from the group's own pictures
    // (all decided before the picture left the look-ahead): the rate-control
    // group's count is closed only once picture decision reaches that
    // picture, which may come before or after this picture's rate control.
    for (uint32_t i = 1; i < n && i < TPL_GROUP_MAX_SIZE; ++i) {
        const PictureParentControlSet *g = p->tpl_group[i];
        if (g && (g->la_group_index != p->la_group_index || g->idr_flag)) {
            n = i;
            break;
        }
    }
    return std::min<uint32_t>(n, TPL_GROUP_MAX_SIZE);
}

void snapshot_lookahead_totals(FirstPassStatsBuffer *b, FirstPassStats *out) {
    // The copy is made under the mutex so that a concurrent accumulation cannot leave it half
    // updated. The caller must not hold that mutex.
    Lock l(b->mutex);
    if (b->total_stats)
        *out = *b->total_stats;
    else
        reset_firstpass_stats(out);
}

double frame_error(const SequenceControlSet *s, const FirstPassStats *r) {
    if (!s->stats_buf_ctx || !s->stats_buf_ctx->total_stats)
        return 0;
    // Error here means the first-pass size in bits. Without totals it is 0, which makes the shares
    // built on it 0 as well.
    return (double)(uint64_t)r->frame_size_bits;
}

// Finds the lowest qindex whose estimated bits per macroblock, from the coded error, fit the
// budget. A factor above 1 makes the estimate larger and the result coarser. No budget gives the
// worst quality.
int32_t twopass_worst_quality(const SequenceControlSet *s, double error, int64_t bits, double factor) {
    const RateControlState         *rc = &s->encode_context->rc;
    const UdRyxAv1EncConfiguration &c  = s->static_config;
    if (bits <= 0)
        return rc->worst_quality;
    const int32_t mbs  = std::max(rc->num_mbs, 1);
    const double  e_mb = error / mbs;
    // The tighter of the two percentages sets the constant: 50 gives 1,350,000, and the clamp
    // holds it between 1,250,000 and 1,550,000.
    const double  E    = 1250000 + 4000 * ryx_clamp((int32_t)std::min(c.undershoot_pct, c.overshoot_pct) - 25, 0, 75);
    // Scaled by 512 to keep precision in integers: 100000 bits over 3600 macroblocks give 14222.
    const int64_t target = bits * 512 / mbs;
    const int32_t bd     = (int32_t)c.encoder_bit_depth;
    return first_q(rc->best_quality, rc->worst_quality, [&](int32_t q) {
        const int32_t i = q / 32;
        const double  t = (q % 32) / 32.0;
        // The exponent is interpolated between table entries. For q 48 the index is 1 and the
        // fraction 0.5, so it is 0.7 + 0.05 * 0.5 = 0.725.
        const double  p = kPowerTerm[i] + (kPowerTerm[std::min(i + 1, 8)] - kPowerTerm[i]) * t;
        // The bounds keep a flat picture with zero error at 0.05 rather than 0, so the estimate
        // still depends on q.
        const double  cf = std::min(std::max(pow(e_mb / 96.0, p), 0.05), 5.0);
        return (int64_t)(E * cf * factor / step(q, bd)) <= target;
    });
}

// Returns the boosted picture's part of the total, boost / (boost + 100 * n). A boost of 500 over
// 15 other pictures takes 500 / 2000, a quarter. With no other pictures it takes everything,
// limited to 32 bits.
int32_t calculate_boost_bits(int32_t n, int32_t boost, int64_t total) {
    if (boost == 0 || total <= 0)
        return 0;
    if (n <= 0)
        return (int32_t)std::min<int64_t>(total, INT32_MAX);
    // The divisor in 64 bits: a long group would wrap it (to 0 at worst).
    uint32_t b = (uint32_t)boost;
    int64_t  d = (int64_t)b + 100 * (int64_t)n;
    // Large boosts are scaled down along with the divisor, which keeps the ratio: 3000 over 15
    // pictures becomes 1500 / 2250, the same two thirds as 3000 / 4500.
    if (b >= 1024) {
        d = d / (int64_t)(b / 1024);
        b = b / (b >> 10);
    }
    const int64_t r = total * (int64_t)b / d;
    return r < 0 ? 0 : (int32_t)std::min<int64_t>(r, INT32_MAX);
}

// A record of size 0 would earn no bits in the final pass, so it borrows the last size seen in its
// temporal layer. Zeros before a layer's first real size stay 0. The records are changed in place,
// so the caller must hold the buffer's mutex.
void fill_zero_frame_sizes(SequenceControlSet *s) {
    FirstPassStatsBuffer *b = s->stats_buf_ctx;
    const Records         r = records_of(s);
    int64_t               remembered[6] = {0, 0, 0, 0, 0, 0};
    int64_t               sum           = 0;
    for (FirstPassStats *p = const_cast<FirstPassStats *>(r.cur); p < r.end; ++p) {
        // Layers above 5 share the deepest slot.
        const uint32_t l = std::min<uint32_t>(p->temporal_layer_index, 5);
        if (p->frame_size_bits == 0)
            p->frame_size_bits = remembered[l];
        remembered[l] = p->frame_size_bits;
        sum += p->frame_size_bits;
    }
    // The total is rewritten because shares are computed against it; the old sum would no longer
    // match the records.
    if (b && b->total_stats)
        b->total_stats->frame_size_bits = sum;
}

// Sets up the state from the finished first-pass records. The order matters: totals give the frame
// rate and bit budget, then zero sizes are filled in, and only then are the section limits
// computed, since their error sum reads those sizes.
void init_multi_pass(SequenceControlSet *s) {
    FirstPassStatsBuffer *b = s->stats_buf_ctx;
    if (!b || !b->total_stats || !b->total_left_stats)
        return;
    Lock                            l(b->mutex);
    RateControlState               *rc = &s->encode_context->rc;
    const UdRyxAv1EncConfiguration &c  = s->static_config;
    FirstPassStats                 *t  = b->total_stats;
    reset_firstpass_stats(t);
    const Records r   = records_of(s);
    int64_t       sum = 0;
    for (const FirstPassStats *p = r.cur; p < r.end; ++p) {
        accumulate_firstpass_stats(t, p);
        sum += p->frame_size_bits;
    }
    t->frame_size_bits = sum;
    setup_rate_control_config(s);
    *b->total_left_stats = *t;
    // Durations count ten million units per second: 300 pictures over 100,000,000 units give 30
    // frames per second. A zero duration passes 0 instead of dividing.
    set_frame_rate(s, t->duration > 0 ? t->count * 10000000.0 / t->duration : 0);
    s->bits_left = (int64_t)(c.target_bit_rate * t->duration / 10000000.0);
    // This changes the total size, so the copy of the totals left has to be taken again after it.
    fill_zero_frame_sizes(s);
    *b->total_left_stats = *t;
    set_section_limits(s, r);
    rc->vbr_bits_off_target = rc->vbr_bits_off_target_fast = 0;
    rc->rate_error_estimate                                = 0;
    // Clears the exponent fit as well, which define_gf_group would otherwise carry on from.
    rc->gf_model                                           = TwoPassGroupModel{};
    s->kf_zeromotion_pct                                   = 100;
}

void init_single_pass(SequenceControlSet *s) {
    FirstPassStatsBuffer *b = s->stats_buf_ctx;
    if (!b || !b->stats_in_end)
        return;
    RateControlState *rc = &s->encode_context->rc;
    // The look-ahead records of a whole stream: they live in the statistics
    // output, which grows with the stream (the buffer's own array holds only
    // the first few pictures, and every later window would be empty).
    if (s->one_pass_vbr && !b->in_output)
        stats_buffer_use_output(b, &s->encode_context->stats_out);
    setup_rate_control_config(s);
    // Look-ahead mode starts with no bits: prepare_lookahead_section credits them window by
    // window.
    s->bits_left = s->modified_error_min = s->modified_error_max = 0;
    s->modified_error_left                                        = 0;
    rc->vbr_bits_off_target = rc->vbr_bits_off_target_fast = 0;
    rc->rate_error_estimate                                = 0;
    s->kf_zeromotion_pct                                   = 100;
}

// Prepares a VBR picture's budgets: seeds the quality at picture 0, reads the record at the
// cursor, then sets up the key group and the GF group where they start. The cursor must already
// stand at the picture's window, as restore_group_state leaves it.
void vbr_picture_setup(PictureParentControlSet *p) {
    SequenceControlSet   *s  = p->scs;
    RateControlState     *rc = rc_of(p);
    FirstPassStatsBuffer *b  = s->stats_buf_ctx;
    if (!b)
        return;
    // Held to the end, since the helpers walk the records and move the cursor without locking.
    Lock          l(b->mutex);
    const int32_t bd = bd_of(p);
    const FirstPassStats *total = totals_of(p);
    if (p->picture_number == 0 && total && b->total_left_stats) {
        if (lookahead(s))
            *b->total_left_stats = *total;
        const FirstPassStats *left = b->total_left_stats;
        const double          rest = total->count - (double)p->picture_number;
        // Two passes divide the bits left by the pictures left, while look-ahead mode does not
        // know the stream's length and uses the average frame bandwidth.
        const int64_t a = lookahead(s) ? rc->avg_frame_bandwidth : rest > 0 ? (int64_t)(s->bits_left / rest) : 0;
        int32_t       q;
        const Records r = records_of(s);
        if (two_pass(s) && r.cur < r.end) {
            const double  s0   = step(r.cur->base_qindex, bd);
            const double  size = (double)total->frame_size_bits;
            // The first estimate fits the full stream's first-pass size, rescaled by step, into
            // the bits left.
            q = first_q(rc->best_quality, rc->worst_quality,
                        [&](int32_t x) { return s->bits_left >= (int64_t)(size * s0 / step(x, bd)); });
        } else {
            q = twopass_worst_quality(s, left->count > 0 ? left->coded_error / left->count : 0, a, 1.0);
        }
        rc->active_worst_quality = rc->avg_frame_qindex_inter = q;
        // The key average starts halfway to the best allowed quality: 120 with a best of 20 gives
        // 70.
        rc->avg_frame_qindex_key                              = (q + rc->best_allowed_q) / 2;
    }
    const FirstPassStats *own = read_record(s);
    if (own && b->total_left_stats)
        subtract_firstpass_stats(b->total_left_stats, own);
    // The key group comes first because a key picture that also starts a GF group draws on the
    // bits set aside here.
    if (is_key(p)) {
        if (lookahead(s))
            prepare_lookahead_section(s, own);
        setup_key_frame_group(p, own);
    }
    if (gf_group_decision(p)) {
        // Pictures from the group's first record to the next key picture:
        // the group's records start at its first picture in display order,
        // which lies before a group-start picture coded ahead of it.
        const Records r     = records_of(s);
        const FirstPassStats *first = own ? own : r.cur < r.end ? r.cur : nullptr;
        // For picture 16 with 44 pictures to the key picture, the key is at 60. If the group's
        // first record is picture 1, the distance becomes 59, so the pictures displayed before
        // this one are counted.
        const int64_t key_at = (int64_t)p->picture_number + rc->frames_to_key;
        int64_t       to_key = rc->frames_to_key;
        if (first && !is_key(p))
            to_key = std::max<int64_t>(key_at - (int64_t)first->frame, 1);
        // In look-ahead mode the window has moved on since the key picture, so the error left is
        // summed again over the records visible now, stopping at the next key picture.
        if (lookahead(s) && !is_key(p)) {
            double e = 0;
            for (const FirstPassStats *q = first; q && q < r.end && (int64_t)q->frame < key_at; ++q)
                e += frame_error(s, q);
            s->kf_group_error_left = (int64_t)e;
        }
        define_gf_group(p, own, to_key);
    } else if (two_pass(s) && s->static_config.pass == 2 && rc->gf_model.valid && !p->is_overlay) {
        reestimate_group_worst(p);
    }
}

// Pays each non-key member an even share and adds a part of the boost to ARF and internal ARF
// pictures by layer depth. Works on the member copies only; the caller writes the targets back.
void allocate_gf_group_bits(PictureParentControlSet *p, int64_t gf_bits, int32_t interval, int32_t records_read,
                            GfGroupMember *members, int32_t count) {
    RateControlState *rc     = rc_of(p);
    const int32_t     levels = levels_of(p);
    int64_t           B      = calculate_boost_bits(interval, rc->gfu_boost, gf_bits);
    // A key picture with at most two records keeps the full amount as the even part, without
    // setting the boost aside.
    const int64_t     R      = is_key(p) && records_read <= 2 ? gf_bits : gf_bits - B;
    const int64_t     e      = interval ? R / interval : 1;
    int32_t           n[7]   = {0, 0, 0, 0, 0, 0, 0};
    // A group shorter than half its nominal size, fewer than 8 pictures at 4 levels, counts its
    // ARFs double or triple, which makes each one's extra smaller.
    const bool        short_group = interval < (1 << levels) / 2;
    for (int32_t i = 0; i < count; ++i) {
        const GfGroupMember &m = members[i];
        const int32_t        d = std::min<int32_t>(m.layer_depth, 6);
        if (m.update_type == ARF_UPDATE)
            n[d] += short_group ? 2 : 1;
        else if (m.update_type == INTNL_ARF_UPDATE)
            n[d] += short_group ? 3 : 1;
    }
    int64_t bits[7] = {0, 0, 0, 0, 0, 0, 0};
    for (int32_t j = 1; j <= levels; ++j) {
        if (n[j] == 0)
            continue;
        // Each depth takes its weight of what shallower ones left, and the deepest level takes the
        // rest. With 3 levels and 100000 bits: depth 1 gets 80000, depth 2 gets 70 percent of
        // 20000 or 14000, depth 3 the last 6000, each divided by the depth's count.
        const double w = j == levels ? 1.0 : kLayerWeight[j - 1];
        bits[j]        = (int64_t)(B * w / n[j]);
        B -= (int64_t)(B * w);
    }
    for (int32_t i = 0; i < count; ++i) {
        GfGroupMember &m = members[i];
        if (m.is_key)
            continue;
        // Depths beyond 6 share the last slot. That slot stays 0, as levels stop at 5, so such
        // members receive just the even share.
        const int32_t d = std::min<int32_t>(m.layer_depth, 6);
        if (m.update_type == ARF_UPDATE || m.update_type == INTNL_ARF_UPDATE)
            m.base_target = e + bits[d];
        else if (m.update_type == OVERLAY_UPDATE || m.update_type == INTNL_OVERLAY_UPDATE)
            m.base_target = 0;
        else
            m.base_target = e;
    }
}

// Spreads the bits off target over the coming pictures, then lets ordinary inter pictures draw on
// the fast pool. The caller holds rc_mutex, because the pool is changed here.
void vbr_target_correction(PictureParentControlSet *p, int64_t *target) {
    RateControlState     *rc    = rc_of(p);
    const FirstPassStats *t     = totals_of(p);
    const double          total = t ? t->count : 0;
    const int64_t         F     = (int64_t)std::min(16.0, total - (double)p->picture_number);
    // With no totals or no pictures left the slow correction is skipped.
    if (F > 0) {
        // A surplus of 320000 over 16 pictures offers 20000, but a target of 30000 takes at most
        // 15000. A deficit of the same size may remove the full 20000, as its limit is 22500.
        const int64_t d = std::min<int64_t>(llabs(rc->vbr_bits_off_target / F),
                                            *target * (rc->vbr_bits_off_target >= 0 ? kRaisePct : kLowerPct) / 100);
        *target += rc->vbr_bits_off_target >= 0 ? d : -d;
    }
    if (!is_intra(p) && p->update_type != GF_UPDATE && p->update_type != ARF_UPDATE && !p->is_overlay &&
        rc->vbr_bits_off_target_fast != 0) {
        const int64_t m = std::max<int64_t>(rc->avg_frame_bandwidth, *target);
        int64_t       x = std::min(rc->vbr_bits_off_target_fast, m);
        // At most an eighth of the pool, or of the larger of target and average, is paid at once.
        // A pool of 40000 with 20000 as that larger value pays 5000, so several pictures share it.
        x               = std::min(x, std::max(rc->vbr_bits_off_target_fast / 8, m / 8));
        *target += x;
        rc->vbr_bits_off_target_fast -= x;
    }
}

// Chooses the picture's qindex between bounds built from the active worst quality, and stores them
// as bottom and top for the recode loop. The target must be set first, as the model solves for it.
int32_t vbr_qindex(PictureParentControlSet *p) {
    RateControlState *rc = rc_of(p);
    const int32_t     bd = bd_of(p);
    const int32_t     lv = levels_of(p);
    const int32_t     w0 = 100, w1 = lv == 2 ? 300 : 100;
    int32_t           W  = rc->active_worst_quality;
    int32_t           B;
    if (p->temporal_layer_index > 0) {
        const int32_t d = p->pyramid_level;
        // The best lies between the qindex last coded one depth up and the worst. With 99 stored
        // and a worst of 160, equal weights give 26100 / 200 = 130; at 2 hierarchical levels the
        // worst weighs three times as much.
        if (d >= 2 && d <= 6)
            B = ((rc->layer_depth_qindex[d - 1] + 1) * w0 + W * w1 + (w0 + w1) / 2) / (w0 + w1);
        else
            B = vbr_active_best_inter(p, W);
        // The worst moves a quarter of the way to the best: 120 and 160 give 602 / 4 = 150.
        if (is_boosted_update(p))
            W = (B + 3 * W + 2) / 4;
    } else {
        const double k = is_intra(p) ? 0.75 : 0.9;
        // A missing TPL ratio counts as 1. A ratio of 0.25 on an intra picture gives 0.5 * 0.75 =
        // 0.375, so well-referenced pictures start from a much finer quantizer.
        B              = qindex_for_dc_ratio(W, sqrt(p->tpl_r0 > 0 ? p->tpl_r0 : 1.0) * k, bd);
        if (p->sc_content_detected && p->scs->one_pass_vbr && is_intra(p))
            B /= 2;
        if (!is_intra(p))
            rc->arf_q = B;
        // Clamped before the average, so that the narrowed worst cannot end up below the best.
        B = ryx_clamp(B, rc->best_quality, W);
        W = (B + 3 * W + 2) / 4;
    }
    adjust_active_bounds(p, &B, &W);
    const int32_t q  = vbr_regulate(p, W, B);
    // When the model goes past the worst at the maximum frame size, the top follows q; the recode
    // loop then starts with q inside its range.
    p->top_index     = q > W && p->target_bits >= rc->max_frame_bandwidth ? q : W;
    p->bottom_index  = B;
    // For an ARF the final q replaces the provisional bound stored above.
    if (p->update_type == ARF_UPDATE)
        rc->arf_q = q;
    return q;
}

// Gives a CRF picture its bounds from the active worst `a`, using TPL statistics when valid and
// its references' quantizers otherwise. It returns the bottom bound as the picture's qindex and
// refreshes the boosts that capped CRF reads.
int32_t crf_tpl_qindex(PictureParentControlSet *p, int32_t a) {
    RateControlState *rc    = rc_of(p);
    const int32_t     bd    = bd_of(p);
    const int32_t     lv    = levels_of(p);
    const int32_t     w0    = 100, w1 = lv == 2 ? 300 : 100;
    const bool        intra = is_intra(p);
    const int32_t     level = intra ? 5 : p->temporal_layer_index == 0 ? 4 : p->is_top_layer ? 0 : 3;
    PictureControlSet *pcs  = p->child_pcs;
    int32_t            G    = 0;
    int32_t            ref_layer = 0;
    if (pcs && !intra) {
        const ReferenceObject *r0 = pcs->ref_frame_objects[LAST_FRAME];
        if (r0) {
            // Turns a reference's QP into the qindex scale, the reverse of (q + 2) >> 2: QP 30
            // gives 122. With two references the coarser one and the higher layer count.
            G         = 4 * r0->ref_qp + 2;
            ref_layer = r0->tmp_layer_idx;
        }
        const ReferenceObject *r1 = p->ref_list1_count ? pcs->ref_frame_objects[BWDREF_FRAME] : nullptr;
        if (r1 && p->slice_type == 0) {
            G         = std::max(G, 4 * r1->ref_qp + 2);
            ref_layer = std::max<int32_t>(ref_layer, r1->tmp_layer_idx);
        }
    }
    const double f   = p->tpl_ctrls.tpl_adjust_factor;
    double       r0  = p->tpl_r0;
    const bool   has = p->tpl_stats_valid && r0 > 0;
    const int32_t m  = (int32_t)p->tpl_group_size;
    if (has) {
        if (!intra) {
            if (f != 0)
                r0 = r0 / f / kInterDivisor[lv];
            const double x0 = pow(2.0, lv / 2) * (lv % 2 ? sqrt(2.0) : 1.0);
            const double x  = std::min(std::max(sqrt((double)(1 << lv) + m), x0), 10.0);
            // With 4 levels and 32 pictures the root of 48 is 6.93; at a ratio of 0.5 the boost is
            // 269.3 / 0.5, rounded to 539. A smaller ratio means more reuse and a larger boost.
            rc->gfu_boost   = (int32_t)rint((10 * x + 200) / r0);
        } else {
            if (f != 0)
                r0 /= f;
            r0 /= kKeyDivisor[lv];
            const double k3 = p->input_resolution > 3 ? 4 : 3;
            // With a factor of 3 and a ratio of 0.1 this gives 582 / 0.1 = 5820. The limit of 400
            // per TPL member keeps a short group from claiming a boost it cannot repay.
            rc->kf_boost    = (int32_t)std::min(rint(k3 * (17 * 7 + 75) / r0), (double)p->tpl_member_count * 400);
        }
    }
    int32_t B, W;
    if (has) {
        double k = intra ? (p->temporal_layer_index == 0 ? 0.75 : 0.9) : (p->temporal_layer_index == 0 ? 0.9 : 1.0);
        // A TPL group shorter than two mini-GOPs sees less of the reuse, so the quantizer is
        // lowered less.
        if (!intra && p->scs->lookahead_mini_gops && m < (2 << lv))
            k = std::min(k + 0.1, 1.0);
        const int32_t q = qindex_for_dc_ratio(a, sqrt(r0) * k, bd);
        // Replaces the reference-based value, so the floor applied below no longer comes from the
        // references.
        if (!intra)
            G = q;
        B = ryx_clamp(q, rc->best_quality, a);
        W = (B + 3 * a + 2) / 4;
    } else {
        B = W = a;
        if (!intra && p->temporal_layer_index > 0 && !p->is_top_layer) {
            B = G;
            if (level == 3)
                for (int32_t t = ref_layer; t < p->temporal_layer_index; ++t) {
                    const int32_t w0s = lv == 5 ? w0 + p->ref_intra_percentage : w0;
                    B = (a * w1 + w0s * B + (w0s + w1) / 2) / (w0s + w1);
                }
        }
    }
    // A picture above the base layer is not coded finer than this value, even if the bound came
    // out lower.
    if (p->temporal_layer_index > 0)
        B = std::max(G, B);
    if (!intra)
        W = std::max(W + qindex_delta_by_rate(rc, (uint8_t)(level != 5), W, crf_level_factor(level), bd,
                                              p->sc_content_detected),
                     B);
    B               = ryx_clamp(B, rc->best_quality, rc->worst_quality);
    W               = ryx_clamp(W, B, rc->worst_quality);
    p->top_index    = W;
    p->bottom_index = B;
    return B;
}

// Derives the boosts from the TPL ratio for the VBR path. Must run once per picture and before
// vbr_qindex, since it overwrites the picture's ratio with the normalised one; a second call would
// divide it again.
void set_boosts_from_tpl(PictureParentControlSet *p) {
    RateControlState *rc = rc_of(p);
    const int32_t     lv = levels_of(p);
    const double      f  = p->tpl_ctrls.tpl_adjust_factor;
    // Longer key groups raise the boost, within limits: 49 pictures to the key give 7, and
    // anything from 100 on gives 10.
    const double      x  = std::min(std::max(sqrt((double)std::max(rc->frames_to_key, 0)), 4.0), 10.0);
    if (p->frame_type == INTRA_ONLY_FRAME || p->tpl_r0 <= 0)
        return;
    double r0 = p->tpl_r0;
    if (!is_key(p)) {
        if (f != 0)
            r0 = r0 / f / kInterDivisor[lv];
    } else {
        if (f != 0)
            r0 /= f;
        r0 /= kKeyDivisor[lv];
        const double k3 = p->input_resolution > 3 ? 4 : 3;
        rc->kf_boost    = (int32_t)std::min(rint(k3 * (17 * x + 75) / r0), 10000.0);
    }
    rc->gfu_boost = (int32_t)rint((10 * x + 200) / r0);
    p->tpl_r0     = r0;
}

} // extern "C"

namespace {

// The figures the VBR post-encode update reads and extends: the state's, or
// a rate-constrained group's copies.
struct VbrFigures {
    // Pointers let one update serve both owners. The pointed-to figures are changed in place,
    // apart from the rolling sums and totals, which are only read.
    int64_t *bits_off, *fast, *rolling_target, *rolling_actual, *total_actual, *total_target;
    int32_t *rate_error, *extend_minq, *extend_maxq, *extend_minq_fast;
};

// Books the picture's saving or excess and turns the error into wider or narrower quantizer bounds
// for later pictures. The caller holds rc_mutex, and `group` tells whose figures `v` points to.
void vbr_post_encode(PictureParentControlSet *p, const VbrFigures &v, bool group) {
    SequenceControlSet             *s  = p->scs;
    RateControlState               *rc = rc_of(p);
    const UdRyxAv1EncConfiguration &c  = s->static_config;
    const bool                      gc = c.gop_constraint_rc != 0;
    const int64_t                   actual = p->actual_bits;
    if (!group && two_pass(s) && c.pass == 2)
        two_pass_group_feedback(p);
    *v.bits_off += p->base_frame_target - actual;
    int64_t e2 = 0;
    // The error is a percentage of the bits spent, positive when under budget: 50000 over on
    // 1,000,000 spent is -5. Before anything was counted it is 0.
    if (*v.total_actual != 0) {
        *v.rate_error = (int32_t)ryx_clamp64(*v.bits_off * 100 / *v.total_actual, -100, 100);
        e2            = *v.total_target ? *v.bits_off * 100 / *v.total_target : 0;
    } else {
        *v.rate_error = 0;
    }
    if (!p->is_overlay) {
        // Deeper slots are filled too, so vbr_qindex finds a recent value one depth up even when a
        // depth was skipped.
        for (int32_t d = p->pyramid_level; d <= 6; ++d) rc->layer_depth_qindex[d] = p->base_qindex;
        const int32_t span = rc->worst_quality - rc->active_worst_quality;
        // Too few bits spent: the worst bound is pulled back, and the best is lowered only while
        // the rolling figures do not show spending above target, so a correction already at work
        // is not doubled.
        if (*v.rate_error > std::min(rc->under_shoot_pct, kRateErrorBand)) {
            --*v.extend_maxq;
            if (*v.rolling_target >= *v.rolling_actual)
                ++*v.extend_minq;
        } else if (*v.rate_error < -std::min(rc->over_shoot_pct, kRateErrorBand)) {
            --*v.extend_minq;
            if (*v.rolling_target < *v.rolling_actual)
                *v.extend_maxq += gc ? (e2 < -100 ? 10 : 2) : 1;
        } else {
            // Inside the band one picture costing over twice both its budget and the average still
            // widens the worst bound by a step; then the rolling rate pulls the bounds back.
            if (p->base_frame_target * 2 < actual && (int64_t)rc->avg_frame_bandwidth * 2 < actual)
                ++*v.extend_maxq;
            if (*v.rolling_target < *v.rolling_actual)
                --*v.extend_minq;
            else if (*v.rolling_target > *v.rolling_actual)
                --*v.extend_maxq;
            if (group && gc) {
                if (*v.extend_minq > 16)
                    *v.extend_minq -= 5;
                if (*v.extend_maxq < -span / 3)
                    *v.extend_maxq += 5;
            }
        }
        *v.extend_minq = ryx_clamp(*v.extend_minq, group && gc ? -12 : 0, 48);
        // Without the GOP constraint the extension stays between 0 and the distance to the worst
        // quality, where a larger value would have no effect.
        if (!gc)
            *v.extend_maxq = ryx_clamp(*v.extend_maxq, 0, std::max(span, 0));
        if (!is_intra(p) && p->update_type != GF_UPDATE && p->update_type != ARF_UPDATE) {
            // A picture below half its budget puts the shortfall in the fast pool. A budget of
            // 40000 and 12000 spent adds 8000; with an average of 20000 the extra extension is
            // 8000 * 8 / 20000 = 3. The pool holds at most four average pictures.
            if (actual < p->base_frame_target / 2 && *v.rate_error > 0) {
                *v.fast += p->base_frame_target / 2 - actual;
                *v.fast = std::min<int64_t>(*v.fast, 4 * (int64_t)rc->avg_frame_bandwidth);
                *v.extend_minq_fast =
                    rc->avg_frame_bandwidth ? (int32_t)(*v.fast * 8 / rc->avg_frame_bandwidth) : 0;
            }
            // vbr_target_correction may have emptied the pool, and then the extra extension must
            // go as well. Together with the normal one it stays at 48 or less.
            if (*v.fast == 0)
                *v.extend_minq_fast = 0;
            *v.extend_minq_fast = std::min(*v.extend_minq_fast, 48 - *v.extend_minq);
        }
    }
}

// Capped-CRF window of picture number f: ring start, frames, budget, spent and coded count.
struct CappedWindow {
    uint32_t start;
    int64_t  w, budget, spent, coded;
    // The percentages of the window's pictures still to come and of its budget still unspent;
    // comparing them shows whether spending runs ahead.
    int64_t  u, v;
};

int64_t rounded_frame_rate(const UdRyxAv1EncConfiguration &c) {
    if (!c.frame_rate_denominator)
        return 0;
    // Rounds to the nearest whole rate through 16 fractional bits, so 30000/1001 becomes 30. Rates
    // below one half give 0, which callers handle apart.
    const uint64_t fps16 = ((uint64_t)c.frame_rate_numerator << 16) / c.frame_rate_denominator;
    return (int64_t)((fps16 + 0x8000) >> 16);
}

CappedWindow capped_window(const PictureParentControlSet *p) {
    const SequenceControlSet       *s  = p->scs;
    const EncodeContext            *ec = s->encode_context;
    const UdRyxAv1EncConfiguration &c  = s->static_config;
    const uint64_t                  N  = std::max<uint64_t>(ec->capped_crf_window_length, 1);
    const uint64_t                  f  = p->picture_number;
    CappedWindow                    w{};
    // Windows are aligned to multiples of their length: picture 130 with a length of 60 belongs to
    // the one starting at 120.
    w.start = (uint32_t)((f - f % N) % kCappedRingSize);
    w.w     = (int64_t)N;
    if (two_pass(s) && s->stats_buf_ctx && s->stats_buf_ctx->total_stats) {
        const int64_t total = (int64_t)s->stats_buf_ctx->total_stats->count;
        // A final pass past its first pass's pictures still has one frame to come.
        w.w = std::max<int64_t>(std::min<int64_t>(w.start + (int64_t)N, total) - w.start, 1);
    }
    const int64_t fps = rounded_frame_rate(c);
    // At 3,000,000 bits per second, 60 pictures at 30 per second get 6,000,000, plus the overshoot
    // percentage. A rate that rounds to 0 is computed in floating point instead.
    if (fps > 0)
        w.budget = (int64_t)c.max_bit_rate * w.w / fps;
    else if (c.frame_rate_numerator)
        w.budget = (int64_t)((double)c.max_bit_rate * w.w * c.frame_rate_denominator / c.frame_rate_numerator);
    w.budget += w.budget * c.mbr_overshoot_pct / 100;
    // At least 1, as the budget divides below.
    w.budget = std::max<int64_t>(w.budget, 1);
    for (uint64_t i = 0; i < N; ++i) {
        const CodedFramesStatsEntry *e = ec->coded_frames_stat_queue[(w.start + i) % kCappedRingSize];
        // Slots not yet coded hold a negative size and add nothing.
        if (e->frame_size > 0) {
            w.spent += e->frame_size;
            ++w.coded;
        }
    }
    // With 15 of 60 pictures coded and half the budget spent, 75 percent of the pictures face 50
    // percent of the bits.
    w.u = (w.w - w.coded) * 100 / w.w;
    w.v = std::max<int64_t>(w.budget - w.spent, 0) * 100 / w.budget;
    return w;
}

} // namespace

extern "C" {

// Runs the update on the shared state. The rolling sums are copied to 64-bit locals and not
// written back, as the update only reads them; the rate error is stored again at the end.
void vbr_post_encode_update(PictureParentControlSet *p) {
    SequenceControlSet *s  = p->scs;
    RateControlState   *rc = rc_of(p);
    Lock                l(ctx_of(p)->rc_mutex);
    int32_t             rate_error = rc->rate_error_estimate;
    VbrFigures          v{&rc->vbr_bits_off_target,
                 &rc->vbr_bits_off_target_fast,
                 nullptr,
                 nullptr,
                 &rc->total_actual_bits,
                 &rc->total_target_bits,
                 &rate_error,
                 &s->extend_minq,
                 &s->extend_maxq,
                 &s->extend_minq_fast};
    int64_t rt = rc->rolling_target_bits, ra = rc->rolling_actual_bits;
    v.rolling_target = &rt;
    v.rolling_actual = &ra;
    vbr_post_encode(p, v, false);
    rc->rate_error_estimate = rate_error;
}

void vbr_post_encode_update_group(PictureParentControlSet *p) {
    RateControlGroup *g = p->rate_control_param;
    if (!g) {
        // This must come before the lock below, because the function called takes rc_mutex itself.
        vbr_post_encode_update(p);
        return;
    }
    Lock       l(ctx_of(p)->rc_mutex);
    VbrFigures v{&g->vbr_bits_off_target, &g->vbr_bits_off_target_fast, &g->rolling_target_bits,
                 &g->rolling_actual_bits, &g->total_actual_bits,        &g->total_target_bits,
                 &g->rate_error_estimate, &g->extend_minq,              &g->extend_maxq,
                 &g->extend_minq_fast};
    vbr_post_encode(p, v, true);
}

uint64_t capped_crf_window(const SequenceControlSet *s) {
    const FirstPassStatsBuffer *b = s->stats_buf_ctx;
    // The window covers the first pass's pictures, up to 1000. A count of 0 is possible, so users
    // raise the length to at least 1.
    if (two_pass(s) && s->static_config.max_bit_rate && b && b->total_stats)
        return std::min<uint64_t>((uint64_t)b->total_stats->count, 1000);
    return 60;
}

// Records a coded picture's size in the ring and retires the entries whose window is complete,
// tracking the highest and lowest window rates on the way.
void capped_crf_update_window(PictureParentControlSet *p) {
    EncodeContext                  *ec = ctx_of(p);
    const UdRyxAv1EncConfiguration &c  = cfg_of(p);
    Lock                            l(ec->rc_mutex);
    CodedFramesStatsEntry         **q    = ec->coded_frames_stat_queue;
    const uint64_t                  N    = std::max<uint64_t>(ec->capped_crf_window_length, 1);
    uint32_t                        head = ec->coded_frames_stat_head_index;
    // Pictures may arrive out of order, so the slot comes from the number's distance to the head:
    // with 40 at the head, picture 43 goes three slots further.
    CodedFramesStatsEntry *e = q[(head + p->picture_number - q[head]->picture_number) % kCappedRingSize];
    e->picture_number        = p->picture_number;
    e->frame_size            = (int64_t)p->total_num_bits;
    e->end_of_sequence_flag  = p->end_of_sequence_flag;
    for (;;) {
        const CodedFramesStatsEntry *h = q[head];
        // The head has not been coded yet, so nothing can be retired.
        if (h->frame_size < 0)
            break;
        bool complete = h->end_of_sequence_flag != 0;
        if (!complete) {
            complete = true;
            for (uint64_t i = 0; i < N; ++i) {
                const CodedFramesStatsEntry *x = q[(head + i) % kCappedRingSize];
                if (x->frame_size < 0) {
                    complete = false;
                    break;
                }
                // The end of the sequence closes a window early, since no further pictures will
                // fill it.
                if (x->end_of_sequence_flag)
                    break;
            }
        }
        if (!complete)
            break;
        uint64_t bits = 0, summed = 0;
        for (uint64_t i = 0; i < N; ++i) {
            const CodedFramesStatsEntry *x = q[(head + i) % kCappedRingSize];
            bits += (uint64_t)std::max<int64_t>(x->frame_size, 0);
            ++summed;
            if (x->end_of_sequence_flag)
                break;
        }
        ec->total_bits_window = bits;
        // Short windows at the end are left out of the rates. 6,000,000 bits over 60 pictures at
        // 30 per second are recorded as 3000, in thousands of bits per second.
        if (summed == N) {
            const uint64_t r = bits * (uint64_t)rounded_frame_rate(c) / N / 1000;
            ec->max_window_rate = std::max(ec->max_window_rate, r);
            if (h->picture_number % N == 0) {
                ec->max_aligned_window_rate = std::max(ec->max_aligned_window_rate, r);
                ec->min_aligned_window_rate = std::min(ec->min_aligned_window_rate, r);
            }
        }
        // The slot is freed for the picture one ring length later. Advancing its number keeps the
        // distance calculation above valid when the head comes round again.
        q[head]->frame_size = -1;
        q[head]->picture_number += kCappedRingSize;
        q[head]->end_of_sequence_flag = 0;
        head = (head + 1) % kCappedRingSize;
    }
    ec->coded_frames_stat_head_index = head;
}

// Sets a capped-CRF picture's budget from the window's unspent bits and raises the quantizer when
// spending runs ahead. Needs the picture's base qindex and the boosts to be set already.
void capped_crf_adjust(PictureParentControlSet *p) {
    SequenceControlSet             *s  = p->scs;
    EncodeContext                  *ec = s->encode_context;
    RateControlState               *rc = &ec->rc;
    const UdRyxAv1EncConfiguration &c  = s->static_config;
    Lock                            l(ec->rc_mutex);
    const CappedWindow              w    = capped_window(p);
    const int64_t                   left = std::max<int64_t>(w.budget - w.spent, 0);
    const int32_t                   ip   = c.intra_period_length;
    int64_t                         D;
    if (is_intra(p)) {
        // The key picture's share is taken over its key group, or over the window when that is
        // shorter or there is no period.
        const int64_t n = ip <= 0 || w.w < (int64_t)ip + 1 ? w.w : (int64_t)ip + 1;
        D               = calculate_boost_bits((int32_t)n, rc->kf_boost, left);
        if (rc->kf_boost > (KF_BOOST_HIGH - KF_BOOST_LOW) / 3 + KF_BOOST_LOW)
            D = D * 14 / 10;
    } else if (p->temporal_layer_index > 0) {
        // Pictures above the base layer have no budget of their own, and the recode decision
        // passes over them.
        D = 0;
    } else {
        const int64_t g = (int64_t)1 << p->hierarchical_levels;
        // The mini-GOP's even share comes first: 16 pictures with 3,000,000 bits left for 30 give
        // 1,600,000, of which the boost decides the base picture's part.
        D               = calculate_boost_bits((int32_t)g, rc->gfu_boost, g * left / std::max<int64_t>(w.w - w.coded, 1));
        if (rc->gfu_boost > (GF_BOOST_HIGH - GF_BOOST_LOW) / 3 + GF_BOOST_LOW)
            D = D * 12 / 10;
    }
    int32_t       aw = rc->active_worst_quality;
    int32_t       b  = 0;
    // With at most 15 percent of the budget left the quantizer rises by the full active worst. Up
    // to 70 percent the rise fades out: with an active worst of 110, 37 percent of the bits and 50
    // of the pictures left, it is 55 * 33 / 55 = 33. If 60 percent of the pictures were left it
    // would be 66.
    if (w.v <= 15)
        b = aw;
    else if (w.v <= 70 && w.v < w.u + 10)
        b = (int32_t)((w.v + 20 < w.u ? aw : aw / 2) * (70 - w.v) / 55);
    const int32_t qp_q = qpi(c.qp);
    if (p->temporal_layer_index == 0) {
        aw += b / 2;
        // Close to the window's end with plenty unspent, the active worst comes down by a tenth.
        if (w.u + 20 < w.v && w.u < 10 && aw > qp_q)
            aw -= aw / 10;
    }
    // The configured QP is the floor, so leftover bits do not push quality beyond what CRF asked
    // for.
    rc->active_worst_quality = ryx_clamp(aw, qp_q, qpi(c.max_qp_allowed));
    p->base_qindex = (uint8_t)ryx_clamp(p->base_qindex + b, qpi(c.min_qp_allowed), qpi(c.max_qp_allowed));
    p->picture_qp  = (uint8_t)ryx_clamp((p->base_qindex + 2) >> 2, (int32_t)c.min_qp_allowed, (int32_t)c.max_qp_allowed);
    const int64_t K = D == 0 ? 1 : std::min<int64_t>(D, INT32_MAX);
    p->frame_budget = K;
    // The target is 80 percent of the budget, which leaves the recode loop some margin before the
    // budget is broken.
    p->target_bits  = K * 8 / 10;
}

// Moves the active worst after a base-layer picture has been sized. The caller holds rc_mutex and
// has stored the projected size.
void capped_crf_recode(PictureParentControlSet *p, int32_t q, int32_t *q_high) {
    SequenceControlSet             *s  = p->scs;
    RateControlState               *rc = rc_of(p);
    const UdRyxAv1EncConfiguration &c  = s->static_config;
    const int32_t                   bd = bd_of(p);
    const int64_t                   K  = p->frame_budget;
    const int64_t                   size = p->projected_frame_size;
    const int32_t                   qp_q = qpi(c.qp), max_q = qpi(c.max_qp_allowed);
    if (q < max_q && size > K && p->temporal_layer_index == 0) {
        const double aw_step = step(rc->active_worst_quality, bd);
        // Finds the quantizer whose step shrinks the picture to its budget: twice the budget needs
        // about twice the active worst's step. The result also becomes the upper limit of the
        // recode search.
        int32_t      w       = first_q(rc->best_quality, rc->worst_quality,
                                       [&](int32_t x) { return K >= (int64_t)((double)size * aw_step / step(x, bd)); });
        w                        = ryx_clamp(w, rc->best_allowed_q, rc->worst_allowed_q);
        rc->active_worst_quality = w;
        p->top_index             = w;
        if (q_high)
            *q_high = w;
        return;
    }
    // Undershoot is answered only on the first encode, so repeated recodes of one picture do not
    // lower the bound again and again.
    if (p->temporal_layer_index != 0 || size >= K || p->loop_count != 0)
        return;
    const CappedWindow win = capped_window(p);
    int32_t            aw  = rc->active_worst_quality;
    // Lowered only while more budget than pictures remains. From 150, a picture under a third of
    // its budget gives 120, under half 132, under two thirds 138.
    if (aw > qp_q && win.u < win.v) {
        if (size < K / 3)
            aw -= aw / 5;
        else if (size < K / 2)
            aw -= aw / 8;
        else if (size < 2 * K / 3)
            aw -= aw / 12;
        rc->active_worst_quality = ryx_clamp(aw, qp_q, max_q);
    }
}

// Loads a rate-control group's figures into the shared state before one of its pictures is set up,
// and places the record cursor at the picture's window. save_group_budgets is its counterpart.
void restore_group_state(PictureParentControlSet *p, RateControlGroup *g) {
    SequenceControlSet             *s  = p->scs;
    RateControlState               *rc = rc_of(p);
    const UdRyxAv1EncConfiguration &c  = s->static_config;
    if (!g)
        return;
    // Both rolling sums start equal, so the first pictures look on target. This precedes the mode
    // check and so applies to other modes too.
    if (c.gop_constraint_rc && p->picture_number == g->first_picture_number)
        g->rolling_target_bits = g->rolling_actual_bits = rc->avg_frame_bandwidth;
    if (c.rate_control_mode != RC_MODE_VBR)
        return;
    FirstPassStatsBuffer *b = s->stats_buf_ctx;
    if (b && b->stats_in_start) {
        // The accumulation takes the buffer's mutex itself.
        if (s->one_pass_vbr && s->low_latency_pipeline) {
            if (p->temporal_layer_index == 0)
                accumulate_lookahead_stats(b, p->stats_start_index, p->stats_end_index);
            snapshot_lookahead_totals(b, &p->stats_total);
        }
        Lock l(b->mutex);
        b->stats_cursor = b->stats_in_start + p->stats_start_index;
        // In one pass the readable end moves with each picture's window; in two passes the full
        // first-pass range stays readable.
        if (s->one_pass_vbr)
            b->stats_in_end = b->stats_in_start + p->stats_end_index;
    }
    s->kf_group_bits       = g->kf_group_bits;
    s->kf_group_error_left = g->kf_group_error_left;
    // Constrained groups carry their own error and extensions, which vbr_post_encode_update_group
    // keeps up to date, so one group's overspend does not move another's bounds.
    if (c.gop_constraint_rc) {
        s->extend_minq               = g->extend_minq;
        s->extend_maxq               = g->extend_maxq;
        s->extend_minq_fast          = g->extend_minq_fast;
        rc->vbr_bits_off_target      = g->vbr_bits_off_target;
        rc->vbr_bits_off_target_fast = g->vbr_bits_off_target_fast;
        rc->rolling_target_bits      = (int32_t)g->rolling_target_bits;
        rc->rolling_actual_bits      = (int32_t)g->rolling_actual_bits;
        rc->rate_error_estimate      = g->rate_error_estimate;
        rc->total_actual_bits        = g->total_actual_bits;
        rc->total_target_bits        = g->total_target_bits;
    }
    const int64_t ip  = intra_period(s);
    const int64_t d   = (int64_t)(p->picture_number - p->last_idr_picture);
    int64_t       n   = ip + 1;
    const bool    odd = p->hierarchical_levels != s->static_config.hierarchical_levels || p->end_of_sequence_in_group;
    // The key group is cut short when the records end first. With a period of 59, a key picture at
    // 120 and a last record at 149, it has 30 pictures; for picture 130 that leaves 20 to go.
    if (b && b->stats_in_start && b->stats_in_end > b->stats_in_start && (!s->one_pass_vbr || odd)) {
        // The record's picture number as written with it: the integer copy
        // is 0 in look-ahead records of intra pictures.
        const int64_t last = (int64_t)(b->stats_in_end - 1)->frame;
        n                  = std::min<int64_t>(ip + 1, last - (int64_t)p->last_idr_picture + 1);
    }
    rc->frames_to_key          = (int32_t)(n - d);
    rc->frames_since_key_frame = (int32_t)d;
    // The flag makes this happen once per group; a second pass would shrink the bits again.
    if (s->one_pass_vbr && d != ip + 1 && ((int64_t)s->lookahead_mini_gops + 1) * (1 << c.hierarchical_levels) < ip &&
        odd && !g->budget_scaled && ip - d + 1 > 0) {
        // The key group's bits are shared among the pictures not yet
        // budgeted: from the first picture of this one's group in display
        // order (its window start), which a group-start picture coded ahead
        // of its group lies behind. Counted from the picture itself, the
        // group's earlier pictures went unpaid and the stream fell short.
        const int64_t first = (int64_t)p->stats_start_index - (int64_t)p->last_idr_picture;
        const int64_t u     = std::min<int64_t>(d, std::max<int64_t>(first, 0));
        // With a period of 239, a shortened group of 120 and 40 pictures already budgeted, 80 of
        // the planned 200 remain, so 40 percent of the bits are kept.
        s->kf_group_bits = (n - u) * s->kf_group_bits / (ip - u + 1);
        g->budget_scaled = 1;
    }
}

// Call it after the picture's set-up and before another group is restored, or the remaining
// key-group bits would be lost. The other figures need no saving here, as the post-encode update
// writes them to the group directly.
void save_group_budgets(PictureParentControlSet *p, RateControlGroup *g) {
    if (!g)
        return;
    g->kf_group_bits       = p->scs->kf_group_bits;
    g->kf_group_error_left = p->scs->kf_group_error_left;
}

} // extern "C"
