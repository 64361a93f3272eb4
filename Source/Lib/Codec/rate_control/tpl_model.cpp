/*
 * Models how much later pictures depend on each unit of a picture, and turns that into quantizer
 * and lambda guidance. Search results are stored per unit, then each unit's quality loss is pushed
 * onto the area it references in another picture of the group. Accumulated costs are finally
 * reduced to a picture ratio r0, per-unit lambda factors and superblock betas. All statistics of a
 * group must be stored before propagation, because storing overwrites a unit's accumulators, and a
 * picture must receive its dependents' costs before passing on its own. The SSIM factors are
 * separate and use only source variance.
 */
#include "rate_control/tpl_model.h"

#include <math.h>

#include <algorithm>

#include "common/av1_common.h"
#include "picture/pcs.h"
#include "picture/pic_buffer_desc.h"
#include "transform/quantize.h"
#include "picture/sequence_control_set.h"
#include "dsp/variance.h"

namespace {

// Division in C++ truncates towards zero, which would put position -1 in block 0. Here -1 / 16
// gives -1 and -17 / 16 gives -2. b must be positive.
int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// An eighth-pel vector component to full pels, halves away from zero.
int32_t round_mv_to_pel(int32_t v) { return v >= 0 ? (v + 4) / 8 : -((-v + 4) / 8); }

// A denominator of 8 means no horizontal scaling, so it also stands in for a missing or zero one.
uint32_t superres_denom(const PictureParentControlSet *p) {
    const uint32_t d = p->av1_cm ? p->av1_cm->superres_scale_denominator : 8;
    return d ? d : 8;
}

// dep(u): the cost the unit passes on to later pictures, with the TPL rate multiplier.
int64_t dependency_cost(const TplStats *u, int64_t rdmult) {
    // Rates are in 1/512 units, hence the rounded shift by 9. With rdmult 100, rate 1024 and
    // distortion 10 the cost is 1280 + 200 = 1480.
    return u->propagated_distortion * 128 + ((rdmult * u->propagated_rate + 256) >> 9);
}

} // namespace

extern "C" TplGrid tpl_grid(const PictureParentControlSet *p) {
    TplGrid g;
    // The grid spans the upscaled width, so code working in coded columns has to scale them, as
    // tpl_generate_r0_beta does.
    g.width  = p->av1_cm && p->av1_cm->superres_upscaled_width ? (uint32_t)p->av1_cm->superres_upscaled_width
                                                              : p->aligned_width;
    g.height = p->aligned_height;
    g.unit   = p->tpl_ctrls.tpl_block_size == 32 ? 32 : 16;
    // Shift from 4x4 columns or rows to units: 4 of them per 16-sample unit, 8 per 32-sample unit.
    g.shift  = g.unit == 32 ? 3 : 2;
    g.mi_rows = g.height / 4;
    g.mi_cols = (g.width + 15) / 16 * 4;
    // Rounded up: the units of a picture of an odd 16-column count still have
    // their own last column (the allocation and mode decision's reader agree).
    g.stride = (g.mi_cols + (1u << g.shift) - 1) >> g.shift;
    g.rows   = (g.mi_rows + (1u << g.shift) - 1) >> g.shift;
    return g;
}

// Does no bounds check: row must be below g->rows and col below g->stride.
extern "C" TplStats *tpl_unit(const PictureParentControlSet *p, const TplGrid *g, uint32_t row, uint32_t col) {
    return p->me_data->tpl_stats[row * g->stride + col];
}

// Estimates the extra rate caused by the reference being reconstructed rather than source. rp is
// the propagated rate, dr and ds the distortions against the two references, n the sample count.
// dr must not be 0, which tpl_store_stats ensures by its floor of 1.
extern "C" int64_t tpl_delta_rate_cost(int64_t rp, int64_t dr, int64_t ds, int32_t n) {
    if (ds <= 128)
        return rp;
    // The distortion ratio is a real quotient: as an integer it would be 0
    // whenever the reconstructed reference is worse than the source one.
    const double b = (double)ds / (double)dr;
    const double p = log2(b) + 2.0 * (double)(rp >> 13) / n;
    double       h;
    if (p > log2(10.0)) {
        // For large p the formula below tends to 1 / b, and taking the limit avoids a huge
        // exponential. With ds / dr = 0.5, n = 256 and rp = 1024 * 8192, p is 7, h is 2 and the
        // result 128 * 8192.
        h = 1.0 / b;
    } else {
        const double e = exp2(p);
        h              = e / ((1.0 - b) * b + e * b);
    }
    // The cast drops the fraction before scaling by 8192, the same scale that rp >> 13 removes
    // above.
    return (int64_t)(log2(h) * n * 0.5) * 8192;
}

extern "C" int64_t tpl_rate_estimate(const int32_t *qcoeff, int32_t eob, TxSize tx_size) {
    const int16_t *scan = get_scan_order(tx_size, DCT_DCT)->scan;
    int64_t        rate = 1;
    for (int32_t i = 0; i < eob; ++i) {
        const uint32_t a = (uint32_t)std::abs(qcoeff[scan[i]]);
        uint32_t       l = 0;
        while ((a + 1) >> (l + 1)) ++l;
        // Each scanned coefficient costs 1, plus 1 if nonzero, plus floor(log2(a + 1)). Levels 3,
        // 0, 1 cost 4 + 1 + 3; with the initial 1 that is 9, returned as 9 << 9 = 4608.
        rate += 1 + (a > 0) + l;
    }
    return rate << 9;
}

extern "C" void tpl_store_stats(PictureParentControlSet *p, const TplStats *stats, uint32_t x, uint32_t y,
                                uint32_t bs) {
    const TplGrid g = tpl_grid(p);
    TplStats      s = *stats;
    // The floor of 1 matters because propagation divides by the reconstructed-reference
    // distortion.
    s.source_ref_distortion = std::max<int64_t>(s.source_ref_distortion, 1);
    s.recon_ref_distortion  = std::max<int64_t>(s.recon_ref_distortion, 1);
    s.source_ref_rate       = std::max<int64_t>(s.source_ref_rate, 1);
    s.recon_ref_rate        = std::max<int64_t>(s.recon_ref_rate, 1);
    // A 32x32 result is spread over four 16x16 units, a quarter each: distortion 1000 becomes 250
    // per unit. The floor is applied again since small values divide to 0, and units beyond the
    // grid are skipped.
    if (g.unit == 16 && bs == 32) {
        s.source_ref_distortion = std::max<int64_t>(s.source_ref_distortion / 4, 1);
        s.recon_ref_distortion  = std::max<int64_t>(s.recon_ref_distortion / 4, 1);
        s.source_ref_rate       = std::max<int64_t>(s.source_ref_rate / 4, 1);
        s.recon_ref_rate        = std::max<int64_t>(s.recon_ref_rate / 4, 1);
        for (uint32_t r = y / 16; r < y / 16 + 2 && r < g.rows; ++r)
            for (uint32_t c = x / 16; c < x / 16 + 2 && c < g.stride; ++c) *tpl_unit(p, &g, r, c) = s;
        return;
    }
    // A block of the unit size, or a 16x16 block of the picture's edge over
    // the 32x32 unit that holds it.
    const uint32_t r = y / g.unit, c = x / g.unit;
    if (r < g.rows && c < g.stride)
        *tpl_unit(p, &g, r, c) = s;
}

// Adds one source unit's cost to the up to four grid blocks its motion-shifted area overlaps in
// the target, in proportion to the overlap. mv[1] is vertical and mv[0] horizontal.
extern "C" void tpl_propagate_block(PictureParentControlSet *target, const PictureParentControlSet *source,
                                    const TplStats *st, uint32_t row, uint32_t col, uint32_t bs) {
    const TplGrid g  = tpl_grid(target);
    const int64_t py = (int64_t)row * bs, px = (int64_t)col * bs;
    const int64_t rr = py + round_mv_to_pel(st->mv[1]);
    const int64_t rc = px + round_mv_to_pel(st->mv[0]);
    const int64_t br = floor_div(rr, bs) * bs, bc = floor_div(rc, bs) * bs;
    const int64_t n  = (int64_t)bs * bs;
    const int64_t dd = st->recon_ref_distortion - st->source_ref_distortion;
    // The loss dd from using a reconstructed reference is passed on, along with the same fraction
    // of what the unit itself received. With distortions 400 and 100 and 800 propagated: 300 * 800
    // / 400 + 300 = 900. D is negative if the reconstruction predicts better than the source.
    const int64_t D  = dd * st->propagated_distortion / st->recon_ref_distortion + dd;
    int64_t       R  = st->recon_ref_rate - st->source_ref_rate;
    if (source->tpl_ctrls.tpl_compute_rate)
        R += tpl_delta_rate_cost(st->propagated_rate, st->recon_ref_distortion, st->source_ref_distortion,
                                 (int32_t)n);
    for (int32_t k = 0; k < 4; ++k) {
        const int64_t gr = br + (k >> 1) * (int64_t)bs, gc = bc + (k & 1) * (int64_t)bs;
        if (gr < 0 || gc < 0 || gr >= (int64_t)g.height || gc >= (int64_t)g.width)
            continue; // outside the reference: dropped
        const int64_t ow = std::min(rc + bs, gc + bs) - std::max(rc, gc);
        const int64_t oh = std::min(rr + bs, gr + bs) - std::max(rr, gr);
        if (ow <= 0 || oh <= 0)
            continue;
        // A 16x16 block shifted 5 pels right overlaps two blocks by 11 and 5 columns, areas 176
        // and 80 of 256. A D of 900 then adds 618 and 281, with the fractions dropped.
        const int64_t area = ow * oh;
        for (int64_t ur = gr / g.unit; ur < (gr + bs + g.unit - 1) / g.unit && ur < (int64_t)g.rows; ++ur)
            for (int64_t uc = gc / g.unit; uc < (gc + bs + g.unit - 1) / g.unit && uc < (int64_t)g.stride; ++uc) {
                TplStats *u = tpl_unit(target, &g, (uint32_t)ur, (uint32_t)uc);
                u->propagated_rate += R * area / n;
                u->propagated_distortion += D * area / n;
            }
    }
}

// Pictures that reference this one must have been propagated first, since its units pass on what
// they have accumulated so far.
extern "C" void tpl_propagate_picture(PictureParentControlSet **group, uint32_t index, uint32_t group_size) {
    PictureParentControlSet *p = group[index];
    if (!p->me_data || !p->me_data->tpl_stats)
        return;
    const TplGrid g = tpl_grid(p);
    for (uint32_t r = 0; r < g.rows; ++r)
        for (uint32_t c = 0; c < g.stride; ++c) {
            const TplStats *st = tpl_unit(p, &g, r, c);
            for (uint32_t j = 0; j < group_size; ++j) {
                PictureParentControlSet *t = group[j];
                // Reference pictures are found by picture number. A unit whose reference is not in
                // the group passes nothing on.
                if (j != index && t && t->picture_number == st->ref_picture_number && t->me_data &&
                    t->me_data->tpl_stats) {
                    tpl_propagate_block(t, p, st, r, c, g.unit);
                    break;
                }
            }
        }
}

// h is the picture's total cost. p->tpl_r0 must already be set when h is nonzero, as it is the
// divisor here. A unit ratio of 0.5 with r0 0.25 gives 2 + 1.2 = 3.2.
extern "C" void tpl_set_rdmult_factors(PictureParentControlSet *p, int64_t h) {
    MotionEstimationData *m = p->me_data;
    if (!m || !m->tpl_rdmult_scaling_factors)
        return;
    const TplGrid g = tpl_grid(p);
    const int64_t M = m->tpl_rdmult;
    for (uint32_t r = 0; r < g.rows; ++r)
        for (uint32_t c = 0; c < g.stride; ++c) {
            const TplStats *u = tpl_unit(p, &g, r, c);
            const int64_t   I = u->recon_ref_distortion, D = dependency_cost(u, M);
            double          f = 1.2;
            if (h != 0 && I > 0)
                f = (double)(I * 128) / (double)(D + I * 128) / p->tpl_r0 + 1.2;
            m->tpl_rdmult_scaling_factors[r * g.stride + c] = f;
        }
}

extern "C" void tpl_generate_r0_beta(PictureParentControlSet *p) {
    MotionEstimationData *m = p->me_data;
    if (!m || !m->tpl_stats)
        return;
    const TplGrid  g    = tpl_grid(p);
    const uint32_t d    = superres_denom(p);
    // Column step on the upscaled grid. With 16-sample units it is 4 unscaled and 8 at denominator
    // 16, so every second unit is then sampled.
    const uint32_t step = std::max(((1u << g.shift) * d + 4) / 8, 1u);
    const int64_t  M    = m->tpl_rdmult;
    int64_t        I = 0, Dsum = 0, Dmax = 0, n = 0;
    for (uint32_t r = 0; r < g.mi_rows; r += 1u << g.shift)
        for (uint32_t k = 0; k < g.mi_cols; k += step) {
            const TplStats *u   = tpl_unit(p, &g, r >> g.shift, k >> g.shift);
            const int64_t   dep = dependency_cost(u, M);
            I += u->recon_ref_distortion;
            Dsum += dep;
            Dmax = std::max(Dmax, dep);
            ++n;
        }
    const int64_t H = Dsum + I * 128;
    if (H != 0) {
        // r0 is the picture's own cost as a share of own plus passed-on cost: I = 100 and Dsum =
        // 38400 give 12800 / 51200 = 0.25.
        p->tpl_r0 = (double)(I * 128) / (double)H;
        // Tests for a peak above 100 times the mean and above nine tenths of the sum. With 400
        // units, a sum of 1000000 and a peak of 950000, both hold.
        if (n && Dsum / n * 100 < Dmax && Dsum * 9 / 10 < Dmax)
            p->tpl_r0 = 1; // one unit dominates the picture
        p->tpl_stats_valid = 1;
    } else {
        // r0 keeps its earlier value here, so readers have to check the valid flag.
        p->tpl_stats_valid = 0;
    }
    // Must follow the r0 update, which its factors divide by.
    tpl_set_rdmult_factors(p, H);
    if (!m->tpl_beta)
        return;
    const uint32_t S       = p->scs ? p->scs->sb_size : 64;
    const uint32_t sb_mi   = S / 4;
    const uint32_t coded_w = p->av1_cm && p->av1_cm->frame_width ? (uint32_t)p->av1_cm->frame_width : g.width;
    const uint32_t sb_cols = (coded_w + S - 1) / S, sb_rows = (g.height + S - 1) / S;
    for (uint32_t sr = 0; sr < sb_rows; ++sr)
        for (uint32_t sc = 0; sc < sb_cols; ++sc) {
            const uint32_t x4 = sc * sb_mi, y4 = sr * sb_mi;
            // Maps coded columns to upscaled ones. At denominator 16, the second 64-sample
            // superblock starts at x4 = 16 and covers upscaled columns 32 to 63.
            const uint32_t c0 = (d * x4 + 4) >> 3, c1 = (d * (x4 + sb_mi) + 4) / 8;
            int64_t        Is = 0, Ds = 0;
            for (uint32_t r = y4; r < y4 + sb_mi && r < g.mi_rows; r += 1u << g.shift)
                for (uint32_t k = c0; k < c1 && k < g.mi_cols; k += step) {
                    const TplStats *u = tpl_unit(p, &g, r >> g.shift, k >> g.shift);
                    Is += u->recon_ref_distortion;
                    Ds += dependency_cost(u, M);
                }
            double beta = 1;
            // A superblock that later pictures rely on more than average gets a beta above 1: r0
            // 0.5 over a local ratio of 0.25 gives 2. Without any distortion it stays neutral at
            // 1.
            if (Is > 0)
                beta = p->tpl_r0 / ((double)(Is * 128) / (double)(Ds + Is * 128));
            m->tpl_beta[sr * sb_cols + sc] = beta;
        }
}

extern "C" uint32_t block_variance_8x8(const uint8_t *src, int32_t stride) {
    static const uint8_t flat[8] = {128, 128, 128, 128, 128, 128, 128, 128};
    uint32_t             sse     = 0;
    // Stride 0 reuses the same flat row for all eight lines, and a constant reference does not
    // change the variance. The sum over 64 samples is then rounded to a per-sample value: 100
    // gives 2.
    const uint32_t       var     = ryx_aom_variance8x8(src, stride, flat, 0, &sse);
    return (var + 32) >> 6;
}

extern "C" void tpl_set_ssim_factors(PictureParentControlSet *p) {
    const SequenceControlSet *s = p->scs;
    MotionEstimationData     *m = p->me_data;
    if (!s || !s->static_config.enable_tpl_la || !m || !m->tpl_rate_stats || !p->enhanced_picture)
        return;
    const UdPictureBufferDesc *in = p->enhanced_picture;
    const uint32_t             w = p->aligned_width, h = p->aligned_height;
    // This grid is 16x16 whatever the TPL unit size is.
    const uint32_t             cols = (w + 15) / 16, rows = (h + 15) / 16;
    const uint8_t             *y0   = in->plane_y + (size_t)in->origin_y * in->stride_y + in->origin_x;
    double                     a = -0.0004489, b = 17.492222;
    if (s->input_resolution == 3) {
        a = -0.0011489;
        b = 37.492222;
    } else if (s->input_resolution >= 4) {
        a = -0.0022489;
        b = 35.492222;
    }
    double log_sum = 0;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            double   var = 0;
            uint32_t cnt = 0;
            for (uint32_t oy = 0; oy < 16; oy += 8)
                for (uint32_t ox = 0; ox < 16; ox += 8) {
                    const uint32_t x = c * 16 + ox, y = r * 16 + oy;
                    // 8x8 blocks starting outside the aligned picture are left out, and cnt keeps
                    // the average right at the edges.
                    if (x >= w || y >= h)
                        continue;
                    var += block_variance_8x8(y0 + (size_t)y * in->stride_y + x, in->stride_y);
                    ++cnt;
                }
            const double var16 = cnt ? var / cnt : 0;
            // Rises from b for a flat block towards b + 67.035434 for strong texture. It stays
            // positive, which the logarithm below needs.
            const double f     = (1 - exp(var16 * a)) * 67.035434 + b;
            m->tpl_rate_stats[r * cols + c] = f;
            log_sum += log(f);
        }
    // Dividing by the geometric mean leaves the factors averaging 1 in that sense: 20 and 80 have
    // mean 40 and become 0.5 and 2.
    const double mean = exp(log_sum / (rows * cols));
    for (uint32_t i = 0; i < rows * cols; ++i) m->tpl_rate_stats[i] /= mean;
}
