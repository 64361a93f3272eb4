/*
 * Sets the quantizer index of a picture's superblocks around the picture's base qindex, from
 * variance, cyclic refresh, motion statistics or the temporal-dependency model. The variance and
 * TPL steps adjust the qindex a superblock already holds, while the refresh step overwrites it
 * with base plus delta, so their order matters. Cyclic refresh runs in stages that share the
 * picture's CyclicRefresh record: set-up picks a window of superblocks, the plan predicts its
 * split before quantizers are chosen, apply writes the qindexes, and the shares report what was
 * applied. The motion-statistics qindex goes to a separate 64x64 array that only feeds the TPL
 * lambda scaling. The commit comes last, because the other steps raise the frame header's delta-q
 * flag that it settles and copies to the picture.
 */
#include "common/definitions.h"
#include "rate_control/sb_qindex.h"

#include <math.h>

#include <algorithm>

#include "picture/superblock.h"
#include "picture/encode_context.h"
#include "entropy/frame_header.h"
#include "picture/pcs.h"
#include "transform/quant_lambda.h"
#include "transform/quantize.h"
#include "rate_control/rc_common.h"
#include "rate_control/rc_state.h"
#include "picture/sequence_control_set.h"
#include "base/threads.h"
#include "rate_control/tpl_model.h"
#include "common/av1_common.h"

namespace {

enum { SLICE_INTRA = 1 };
constexpr int32_t kVar8x8First = 21; // 8x8 entries of a 64x64 variance row

int32_t sb_count_of(const PictureControlSet *pcs) { return pcs->sb_total_count; }

} // namespace

// Returns how far to lower a superblock's qindex: the flatter its 8x8 blocks, the larger the
// result, up to 80. The caller subtracts it.
extern "C" int32_t variance_boost_delta(int32_t base, const uint16_t *variances, uint8_t s, int32_t bd, uint8_t o,
                                        uint8_t curve) {
    uint16_t v[64];
    std::copy(variances, variances + 64, v);
    std::sort(v, v + 64);
    // The octile picks a rank among the 64 sorted variances, smoothed 1-2-1 with the ranks eight
    // places either side. Octile 6 reads v[39], v[47] and v[55]; at octiles 1 and 8 the missing
    // neighbour is replaced by the centre value itself.
    o                  = (uint8_t)std::min<int32_t>(std::max<int32_t>(o, 1), 8);
    const int32_t g    = v[8 * o - 1];
    const int32_t lo   = o < 2 ? v[7] : v[8 * o - 9];
    const int32_t hi   = o < 8 ? v[8 * o + 7] : v[63];
    // The floor of 1 keeps log2 defined, at 0, for a block without any variance.
    const int32_t V    = (lo + 2 * g + hi + 2) >> 2;
    const double  L    = log2((double)std::max(V, 1));
    static const double k[5] = {0.0, 0.65, 1.1, 1.6, 2.5};
    // The ratio by which the quantizer step shrinks. Curve 1 with strength 2 and V = 16 gives 2 *
    // 0.25 * (8 - 4) + 1 = 3. It falls to 1, meaning no boost, at V = 256, or at V = 1024 for
    // curve 2. The default curve is exponential and takes strengths above 4 as 4.
    const double u = curve == 1   ? s * 0.25 * (8 - L) + 1
                     : curve == 2 ? s * 0.15 * (10 - L) + 1
                                  : pow(1.018, (80 - 10 * L) * k[std::min<int32_t>(s, 4)]);
    const uint32_t w = qindex_to_q_scaled(base, bd);
    // The ratio is held to 1..8, so busy blocks are not made coarser and flat ones get at most an
    // eighth of the step.
    const int32_t  A = compute_qindex_delta(w, (uint32_t)(w / std::min(std::max(u, 1.0), 8.0)), bd);
    // The negative divisors turn the downward delta into a positive boost, and the base term
    // weakens it at low qindexes: at base 255 the factor is 295/295 = 1, at base 0 only 40/295.
    // Curve 2 varies less, from 496/1279 to 751/1279.
    const int32_t  r = curve == 2 ? A * (base + 496) / -1279 : A * (base + 40) / -295;
    return std::min(r, 80);
}

// Two passes over the superblocks: the first applies the boosts and finds the extremes, the second
// limits the spread, which needs the extremes of the whole picture.
extern "C" void apply_variance_sb_qindex_offsets(PictureControlSet *pcs) {
    PictureParentControlSet        *p = pcs->ppcs;
    const UdRyxAv1EncConfiguration &c = p->scs->static_config;
    p->frm_hdr.delta_params.delta_q_present = 1;
    const int32_t n  = sb_count_of(pcs);
    int32_t       mn = 255, mx = 0;
    for (int32_t i = 0; i < n; ++i) {
        SuperBlock   *sb = pcs->sb_ptr_array[i];
        const int32_t d  = variance_boost_delta(p->base_qindex, p->variance[i] + kVar8x8First, c.variance_boost_strength,
                                                (int32_t)c.encoder_bit_depth, c.variance_octile, c.variance_boost_curve);
        // The lower bound of 1 keeps a boosted superblock off qindex 0, which AV1 can treat as
        // lossless.
        sb->qindex       = (uint8_t)ryx_clamp(sb->qindex - d, 1, 255);
        mn               = std::min<int32_t>(mn, sb->qindex);
        mx               = std::max<int32_t>(mx, sb->qindex);
    }
    // The centre is anchored to the lowest qindex, so a wide spread is cut from the top: for
    // 60..180 it is 60 + 40 = 100 and the clamp gives 60..140. A spread of 80 or less passes
    // unchanged.
    const int32_t m = mn + (std::min(mx - mn, 80) >> 1);
    for (int32_t i = 0; i < n; ++i) {
        SuperBlock *sb = pcs->sb_ptr_array[i];
        sb->qindex     = (uint8_t)ryx_clamp(m + ryx_clamp(sb->qindex - m, -40, 40), 1, 255);
    }
}

// Decides whether the picture refreshes and, if so, which run of superblocks and at what rate
// ratio. Takes rc_mutex itself and releases it on both ways out, since the window position and the
// adjustments carry over between pictures.
extern "C" void cyclic_refresh_setup(PictureParentControlSet *p) {
    EncodeContext    *ctx = p->scs->encode_context;
    RateControlState *rc  = &ctx->rc;
    CyclicRefresh    *cr  = &p->cyclic_refresh;
    const bool        intra = p->slice_type == SLICE_INTRA;
    // A zero count makes cyclic_refresh_shares return null until cyclic_refresh_apply has run on
    // this picture.
    cr->sb_count            = 0; // no segments counted on this picture yet
    mutex_lock(ctx->rc_mutex);
    // A key or intra picture resets both adjustments to the top of their ranges, although it is
    // not refreshed itself.
    if (intra) {
        rc->percent_refresh_adjustment   = 5;
        rc->rate_ratio_qdelta_adjustment = 0.25;
    }
    const int32_t P     = rc->percent_refresh_adjustment + (p->sc_content_detected ? 25 : 20);
    cr->percent_refresh = P;
    // Without the flat structure only the base temporal layer refreshes, and the window position
    // stays put on skipped pictures.
    if (intra || (p->temporal_layer_index > 0 && !p->scs->flat_rtc_structure)) {
        cr->apply_cyclic_refresh = 0;
        mutex_unlock(ctx->rc_mutex);
        return;
    }
    const int32_t n          = p->child_pcs ? p->child_pcs->sb_total_count : p->scs->sb_total_count;
    cr->apply_cyclic_refresh = 1;
    // A start left past a shrunk picture begins again at 0, and the window
    // ends at the picture's last superblock; the next one starts at 0.
    int32_t start = ctx->cyclic_refresh_position;
    if (start >= n || start < 0)
        start = 0;
    // With 100 superblocks and P = 25 successive pictures take 0..24, 25..49, 50..74 and 75..99,
    // then the position returns to 0.
    const int32_t end            = std::min(start + P * n / 100, n);
    cr->sb_start                 = start;
    cr->sb_end                   = end;
    ctx->cyclic_refresh_position = end < n ? end : 0;
    cr->max_qdelta_perc          = 60;
    const double adj             = rc->rate_ratio_qdelta_adjustment;
    // Tested first so that P is positive where the last branch divides by it.
    if (P < 1) {
        cr->rate_ratio_qdelta = adj + 1.5;
    } else if (p->sc_content_detected) {
        // Screen content starts high and loses 0.1 per ten frames since the key frame, reaching
        // the full 0.75 at 80 frames. An overshoot in either of the last two frames takes off
        // another 0.25.
        cr->rate_ratio_qdelta = 2.25 + adj - std::min(0.75, 0.1 * (rc->frames_since_key / 10));
        if (rc->rc_1_frame < 0 || rc->rc_2_frame < 0)
            cr->rate_ratio_qdelta -= 0.25;
        cr->rate_boost_fac = 10;
    } else {
        // Refresh is stronger soon after a key frame: with P = 25 and no hierarchical levels, the
        // 1.5 holds for the first 400 / 25 = 16 frames, then 1.15.
        cr->rate_ratio_qdelta = (rc->frames_since_key < (400 << p->hierarchical_levels) / P ? 1.5 : 1.15) + adj;
        cr->rate_boost_fac    = 15;
    }
    mutex_unlock(ctx->rc_mutex);
}

// Converts a rate ratio to a qindex delta, floored at a percentage of q: with the 60 that set-up
// stores, q = 100 cannot drop by more than 60.
extern "C" int32_t cyclic_refresh_qdelta(const PictureParentControlSet *p, int32_t q, double ratio) {
    const RateControlState *rc = &p->scs->encode_context->rc;
    const int32_t d = qindex_delta_by_rate(rc, 1, q, ratio, (int32_t)p->scs->static_config.encoder_bit_depth,
                                           p->sc_content_detected);
    return std::max(d, -(q * p->cyclic_refresh.max_qdelta_perc / 100));
}

namespace {

// The window's split into the two segments, and the rate boost factor the
// second one's mean distortion gives: both independent of the qindex, so
// known as soon as the window is set up.
struct RefreshSplit {
    // Index 1 counts window superblocks whose distortion is below the picture average, index 0 the
    // others.
    int32_t seg_count[2];
    int32_t rate_boost_fac;
};

// Starts from the boost factor stored in the record and does not change it. cyclic_refresh_apply
// stores the raised factor back, so a split taken after it would add the raise a second time.
RefreshSplit refresh_split(const PictureParentControlSet *p, int32_t n) {
    const CyclicRefresh *cr  = &p->cyclic_refresh;
    const uint64_t       M   = p->avg_me_distortion;
    const int32_t        end = std::min(cr->sb_end, n);
    RefreshSplit         s{{0, 0}, cr->rate_boost_fac};
    uint64_t             sum = 0;
    for (int32_t i = cr->sb_start; i < end; ++i) {
        const uint32_t dist = p->me_8x8_sad_norm[i];
        if (dist < M) {
            ++s.seg_count[1];
            sum += dist;
        } else {
            ++s.seg_count[0];
        }
    }
    if (!p->sc_content_detected && s.seg_count[1] > 0 && M > 0) {
        // How far, in percent, the second segment's mean lies below the average. Its members are
        // all below M, so the unsigned subtraction cannot wrap. M = 1000 with a mean of 400 gives
        // 60, which raises a factor of 15 to 20.
        const uint64_t d = (M - sum / (uint64_t)s.seg_count[1]) * 100 / M;
        s.rate_boost_fac += d > 75 ? 10 : d > 50 ? 5 : 0;
    }
    return s;
}

double second_segment_ratio(const CyclicRefresh *cr, int32_t rate_boost_fac) {
    // A factor of 20 with a ratio of 1.75 gives 2 * 1.75 = 3.5; the cap of 4 bounds stronger
    // combinations.
    return std::min(rate_boost_fac * 0.1 * cr->rate_ratio_qdelta, 4.0);
}

} // namespace

// Needs cyclic_refresh_setup first and the final base qindex. Superblocks outside the window get
// the base qindex, whatever they held before.
extern "C" void cyclic_refresh_apply(PictureControlSet *pcs) {
    PictureParentControlSet *p  = pcs->ppcs;
    CyclicRefresh           *cr = &p->cyclic_refresh;
    if (!cr->apply_cyclic_refresh)
        return;
    p->frm_hdr.delta_params.delta_q_present = 1;
    const uint64_t     M     = p->avg_me_distortion;
    const int32_t      n     = sb_count_of(pcs);
    const int32_t      end   = std::min(cr->sb_end, n);
    const RefreshSplit split = refresh_split(p, n);
    cr->seg_count[0]         = split.seg_count[0];
    cr->seg_count[1]         = split.seg_count[1];
    cr->rate_boost_fac       = split.rate_boost_fac;
    cr->sb_count             = n;
    const int32_t base  = p->base_qindex;
    cr->qindex_delta[0] = cyclic_refresh_qdelta(p, base, cr->rate_ratio_qdelta);
    cr->qindex_delta[1] = cyclic_refresh_qdelta(p, base, second_segment_ratio(cr, cr->rate_boost_fac));
    // Keeps the result one delta-q step away from both ends of the range: a resolution of 4 gives
    // 4..251.
    const int32_t r     = std::max<int32_t>(p->frm_hdr.delta_params.delta_q_res, 1);
    for (int32_t i = 0; i < n; ++i) {
        int32_t delta = 0;
        if (i >= cr->sb_start && i < end)
            delta = cr->qindex_delta[p->me_8x8_sad_norm[i] < M ? 1 : 0];
        pcs->sb_ptr_array[i]->qindex = (uint8_t)ryx_clamp(base + delta, r, 255 - r);
    }
}

// Gives rate control the segment fractions and rate ratios rather than qindex deltas, because the
// base qindex is not needed for them. Returns null when there is no refresh to account for; the
// record itself is left unchanged.
extern "C" const RcRefreshPlan *cyclic_refresh_plan(const PictureParentControlSet *p, RcRefreshPlan *out) {
    const CyclicRefresh *cr = &p->cyclic_refresh;
    // Rate control applies the refresh to pictures with motion statistics only.
    if (!cr->apply_cyclic_refresh || !p->me_8x8_sad_norm)
        return nullptr;
    const int32_t n = p->child_pcs ? (int32_t)p->child_pcs->sb_total_count : (int32_t)p->scs->sb_total_count;
    if (n <= 0)
        return nullptr;
    const RefreshSplit split = refresh_split(p, n);
    out->p1                  = (double)split.seg_count[0] / n;
    out->p2                  = (double)split.seg_count[1] / n;
    out->ratio1              = cr->rate_ratio_qdelta;
    out->ratio2              = second_segment_ratio(cr, split.rate_boost_fac);
    return out;
}

// The counterpart of the plan after cyclic_refresh_apply, with the deltas really used. The
// fractions are of the whole picture, so 70 and 30 superblocks out of 400 give 0.175 and 0.075,
// and the rest stays at base.
extern "C" const RcRefreshShares *cyclic_refresh_shares(const PictureParentControlSet *p, RcRefreshShares *out) {
    const CyclicRefresh *cr = &p->cyclic_refresh;
    if (!cr->apply_cyclic_refresh || cr->sb_count <= 0)
        return nullptr;
    out->p1     = (double)cr->seg_count[0] / cr->sb_count;
    out->p2     = (double)cr->seg_count[1] / cr->sb_count;
    out->delta1 = cr->qindex_delta[0];
    out->delta2 = cr->qindex_delta[1];
    return out;
}

// Maps each 64x64 block's motion variance to an offset of -8..8 around the base qindex; intra
// pictures get the base throughout.
extern "C" void set_motion_stat_qindex(PictureControlSet *pcs) {
    const PictureParentControlSet *p    = pcs->ppcs;
    const int32_t                  base = p->base_qindex;
    const int32_t                  n    = pcs->b64_total_count;
    const int32_t                  r    = std::max<int32_t>(p->frm_hdr.delta_params.delta_q_res, 1);
    if (p->slice_type == SLICE_INTRA || n == 0) {
        std::fill(pcs->b64_me_qindex, pcs->b64_me_qindex + n, (uint8_t)base);
        return;
    }
    uint64_t sum = 0;
    uint32_t mx = 0, mn = UINT32_MAX;
    for (int32_t j = 0; j < n; ++j) {
        const uint32_t v = p->me_8x8_sad_variance[j];
        sum += v;
        mx = std::max(mx, v);
        mn = std::min(mn, v);
    }
    const int64_t b = (int64_t)(sum / (uint64_t)n);
    for (int32_t j = 0; j < n; ++j) {
        // Each side of the mean is scaled by its own extreme. With mean 100, minimum 20 and
        // maximum 300, a variance of 200 gives 100 * 8 / 200 = 4 and one of 60 gives -4. The
        // equality tests avoid dividing by zero when all variances match.
        const int64_t x = (int64_t)p->me_8x8_sad_variance[j] - b;
        int64_t       o = 0;
        if (x > 0)
            o = mx == b ? 0 : x * 8 / ((int64_t)mx - b);
        else
            o = mn == b ? 0 : x * -8 / ((int64_t)mn - b);
        o                    = ryx_clamp64(o, 1 - 36 * r, 36 * r - 1);
        pcs->b64_me_qindex[j] = (uint8_t)ryx_clamp((int32_t)(base + o), r, 255 - r);
    }
}

// Finds the qindex whose DC step matches the current step divided by a power of beta, and returns
// the distance to it. Beta above 1 lowers the qindex, more gently on inter pictures: a step of 100
// with beta 4 aims at 50 for intra but 71 for inter.
extern "C" int32_t tpl_qindex_offset(int32_t bd, int32_t q, double beta, uint8_t intra) {
    const int32_t D       = ryx_av1_dc_quant(q, 0, bd);
    const double  divisor = !intra && beta > 1 ? pow(beta, 0.25) : sqrt(beta);
    const int32_t t       = (int32_t)rint(D / divisor);
    int32_t       r       = q;
    // Walks one index at a time and stops at the first step at or past the target, or at the end
    // of the table.
    if (t < D)
        while (r > 0 && ryx_av1_dc_quant(r, 0, bd) > t) --r;
    else if (t > D)
        while (r < 255 && ryx_av1_dc_quant(r, 0, bd) < t) ++r;
    return r - q;
}

// Rescales the TPL lambda factors under one superblock so that their geometric mean equals the
// lambda ratio between the superblock's qindex and the picture's base. Relative differences inside
// the superblock survive. Needs the superblock's final qindex.
extern "C" void tpl_sb_lambda_scaling(PictureControlSet *pcs, uint32_t sb_index) {
    PictureParentControlSet *p = pcs->ppcs;
    MotionEstimationData    *m = p->me_data;
    if (!m || !m->tpl_rdmult_scaling_factors || !m->tpl_sb_rdmult_scaling_factors || !pcs->sb_ptr_array)
        return;
    const SuperBlock *sb = pcs->sb_ptr_array[sb_index];
    const TplGrid     g  = tpl_grid(p);
    const uint32_t    d  = p->av1_cm && p->av1_cm->superres_scale_denominator ? p->av1_cm->superres_scale_denominator : 8;
    const uint32_t    S  = pcs->scs->sb_size;
    // Super-resolution shrinks only the width, so columns are scaled back up by d / 8 and rows are
    // not. With d = 16 and 16-sample units, a 64-wide superblock at x = 64 covers columns 8 to 15.
    const uint32_t    c0 = sb->org_x * d / 8 / g.unit, c1 = std::min(((sb->org_x + S) * d / 8 + g.unit - 1) / g.unit, g.stride);
    const uint32_t    r0 = sb->org_y / g.unit, r1 = std::min((sb->org_y + S + g.unit - 1) / g.unit, g.rows);
    double            log_sum = 0;
    uint32_t          count   = 0;
    for (uint32_t r = r0; r < r1; ++r)
        for (uint32_t c = c0; c < c1; ++c) {
            log_sum += log(m->tpl_rdmult_scaling_factors[r * g.stride + c]);
            ++count;
        }
    if (!count)
        return;
    // The mean is taken in the log domain because the factors are multipliers: 1 and 4 have a mean
    // of 2 and become 0.5 and 2 times the lambda ratio.
    const double G  = exp(log_sum / count);
    const int32_t bd = p->scs->static_config.encoder_bit_depth > 8 ? 10 : 8;
    // The motion-statistics qindex of the superblock: of its 64x64 blocks inside the picture.
    int32_t me_q = sb->qindex;
    if (pcs->b64_me_qindex) {
        const uint32_t cols64 = ((uint32_t)p->aligned_width + 63) / 64, rows64 = ((uint32_t)p->aligned_height + 63) / 64;
        uint32_t       sum = 0, n = 0;
        for (uint32_t y = sb->org_y / 64; y < std::min((sb->org_y + S) / 64, rows64); ++y)
            for (uint32_t x = sb->org_x / 64; x < std::min((sb->org_x + S) / 64, cols64); ++x) {
                sum += pcs->b64_me_qindex[y * cols64 + x];
                ++n;
            }
        if (n)
            me_q = (int32_t)(sum / n);
    }
    const double L0 = compute_full_lambda(pcs, p->base_qindex, p->base_qindex, bd);
    const double L1 = compute_full_lambda(pcs, sb->qindex, me_q, bd);
    for (uint32_t r = r0; r < r1; ++r)
        for (uint32_t c = c0; c < c1; ++c)
            m->tpl_sb_rdmult_scaling_factors[r * g.stride + c] =
                L1 / L0 / G * m->tpl_rdmult_scaling_factors[r * g.stride + c];
    p->blk_lambda_tuning = 1;
}

// Adds the TPL offset to the qindex the superblock holds, so earlier adjustments are kept. With
// the offsets enabled, the delta-q flag is raised even if this picture lacks valid statistics and
// its qindexes stay as they are.
extern "C" void apply_tpl_sb_qindex_offsets(PictureControlSet *pcs) {
    PictureParentControlSet *p = pcs->ppcs;
    if (p->tpl_sb_qindex_offsets)
        p->frm_hdr.delta_params.delta_q_present = 1;
    if (!p->tpl_sb_qindex_offsets || !p->tpl_stats_valid || !p->me_data || !p->me_data->tpl_beta || !pcs->sb_ptr_array)
        return;
    const int32_t bd    = (int32_t)p->scs->static_config.encoder_bit_depth;
    const int32_t r     = std::max<int32_t>(p->frm_hdr.delta_params.delta_q_res, 1);
    const uint8_t intra = p->slice_type == SLICE_INTRA;
    for (uint32_t i = 0; i < pcs->sb_total_count; ++i) {
        SuperBlock   *sb = pcs->sb_ptr_array[i];
        const int32_t a  = ryx_clamp(tpl_qindex_offset(bd, sb->qindex, p->me_data->tpl_beta[i], intra), 1 - 36 * r,
                                     36 * r - 1);
        // Must precede the lambda scaling, which reads the updated qindex.
        sb->qindex = (uint8_t)ryx_clamp(sb->qindex + a, 1, 255);
        tpl_sb_lambda_scaling(pcs, i);
    }
}

// Run after the steps that raise the flag. AV1 codes delta-q only with a nonzero base qindex, so a
// base of 0 clears it before the picture's copy is taken.
extern "C" void commit_sb_qindex_offsets(PictureControlSet *pcs) {
    PictureParentControlSet *p = pcs->ppcs;
    if (!p->base_qindex)
        p->frm_hdr.delta_params.delta_q_present = 0;
    p->delta_q_present = p->frm_hdr.delta_params.delta_q_present;
}
