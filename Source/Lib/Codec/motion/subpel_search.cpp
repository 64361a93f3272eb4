/* Sub-pel tree searches. */
#include "motion/subpel_search.h"

#include <stdlib.h>
#include <string.h>

#include "common/macroblockd.h"
#include "mode_decision/md_context.h"
#include "dsp/variance.h"
#include "prediction/convolve_ref.h"

namespace {

// Returned for positions outside the limits, so that the opposite neighbour wins the diagonal
// choice.
constexpr int32_t kMaxCost = 0x7FFFFFFF;

// The low three bits are the eighth-pel fraction, for negative values too: -8 & 7 is 0.
inline bool is_whole(Mv m) { return !(m.x & 7) && !(m.y & 7); }

inline Mv make_mv(int32_t x, int32_t y) {
    Mv m;
    m.x = (int16_t)x;
    m.y = (int16_t)y;
    return m;
}

/* The search of one block: its best so far and how candidates are measured. */
struct Tree {
    // The searches fill this struct by position in a brace list, so the order of the fields down
    // to pred matters.
    const SubpelSearchParams *p;
    MacroBlockD              *xd;
    const AV1Common          *cm;
    bool                      upsampled;
    bool                      pruned; /* the cost-kind-4 early skip */
    Mv                        best;
    uint32_t                  best_cost;
    // The error without the MV cost; best_cost is this plus the cost of best.
    uint32_t                  best_dist;
    uint32_t                  best_sse;
    // Scratch for error_at, large enough for a 128x128 block.
    uint8_t                   pred[128 * 128];
    /* The OBMC form: weighted source and mask instead of the source, its own MV cost. */
    struct Obmc {
        const int32_t *wsrc, *mask;
        int32_t        mi_row, mi_col;
        const Mv      *ref_mv;
        uint8_t        light;
        const int32_t *joint_cost;
        const int32_t *const *comp_cost;
        int32_t        err_per_bit;
    };
    // Null selects the ordinary search; when set, it must be set before centre(), which already
    // measures through it.
    const Obmc *obmc = nullptr;

    uint32_t error_at(Mv m, uint32_t *sse) {
        const SubpelVarParams &v   = p->var_params;
        // The shift rounds down and the mask gives the matching positive fraction: x = -3 is whole
        // pel -1 plus 5/8.
        const uint8_t         *ref = v.ref_buf.buf + (ptrdiff_t)(m.y >> 3) * v.ref_buf.stride + (m.x >> 3);
        if (upsampled) {
            // The OBMC search passes no xd, so the block position comes from its own fields.
            const int32_t mi_row = obmc ? obmc->mi_row : xd ? xd->mi_row : 0;
            const int32_t mi_col = obmc ? obmc->mi_col : xd ? xd->mi_col : 0;
            ryx_aom_upsampled_pred(xd, cm, mi_row, mi_col, &m, pred, v.block_w, v.block_h, m.x & 7, m.y & 7, ref,
                                   v.ref_buf.stride, v.upsampled_mode);
            if (obmc)
                return v.fns->obmc_variance(pred, v.block_w, obmc->wsrc, obmc->mask, sse);
            return v.fns->variance(pred, v.block_w, v.src_buf.buf, v.src_buf.stride, sse);
        }
        if (obmc)
            return v.fns->obmc_subpel_variance(ref, v.ref_buf.stride, m.x & 7, m.y & 7, obmc->wsrc, obmc->mask, sse);
        return v.fns->subpel_variance(ref, v.ref_buf.stride, m.x & 7, m.y & 7, v.src_buf.buf, v.src_buf.stride, sse);
    }

    // The full MV cost of the ordinary search comes from cost_params; the OBMC form has a light
    // and a full variant, each measured against its reference MV.
    uint32_t mv_cost(const Mv &m) const {
        if (!obmc)
            return (uint32_t)ryx_av1_mv_err_cost_param(&m, &p->cost_params);
        if (obmc->light)
            return ryx_av1_mv_err_cost_light(&m, obmc->ref_mv);
        return (uint32_t)ryx_av1_mv_err_cost(&m, obmc->ref_mv, obmc->joint_cost, obmc->comp_cost, obmc->err_per_bit);
    }

    /* The value a neighbour check yields for the diagonal choice. */
    int64_t check(Mv m) {
        if (m.x < p->x_min || m.x > p->x_max || m.y < p->y_min || m.y > p->y_max)
            return kMaxCost;
        const uint32_t cost = mv_cost(m);
        // Skips the measurement when the MV cost plus the best error so far is already too high.
        // With best_cost 1000, best_dist 900 and 1000 permille, an MV cost of 120 gives 1020 and
        // is skipped. The estimate is still returned to steer the diagonal.
        if (pruned && p->cost_params.cost_kind == 4 &&
            (int64_t)cost + best_dist > (int64_t)best_cost * p->cost_params.early_skip_permille / 1000)
            return (int64_t)cost + best_dist;
        uint32_t       sse;
        const uint32_t err   = error_at(m, &sse);
        const int64_t  total = (int64_t)err + cost;
        // While the best is a whole-pel position, a challenger is scaled before the comparison. At
        // 110 percent against a best of 1000, a total of 950 counts as 1045 and loses, while 900
        // counts as 990 and wins. The stored cost is the unscaled total; a setting of 0 means no
        // bias.
        const int64_t  bias  = !obmc && p->var_params.fullpel_bias_percent && is_whole(best)
             ? p->var_params.fullpel_bias_percent
             : 100;
        if (total * bias / 100 < (int64_t)best_cost) {
            best_cost = (uint32_t)total;
            best      = m;
            best_dist = err;
            best_sse  = sse;
        }
        return total;
    }

    // Must run before level(), because check() compares with the best_cost and best_dist set here.
    // The ordinary search measures at the whole-pel part of the start, without interpolation; the
    // upsampled OBMC form goes through error_at, as its candidates do.
    void centre() {
        uint32_t               sse;
        const SubpelVarParams &v   = p->var_params;
        const uint8_t         *ref = v.ref_buf.buf + (ptrdiff_t)(best.y >> 3) * v.ref_buf.stride + (best.x >> 3);
        const uint32_t         err = !obmc ? v.fns->variance(ref, v.ref_buf.stride, v.src_buf.buf, v.src_buf.stride, &sse)
                    : upsampled ? error_at(best, &sse)
                                : v.fns->obmc_variance(ref, v.ref_buf.stride, obmc->wsrc, obmc->mask, &sse);
        best_dist = err;
        best_sse  = sse;
        best_cost = err + mv_cost(best);
    }

    /* One level of step s; the diagonal and the second-level check as allowed. */
    void level(int32_t s, bool diagonal, bool second) {
        // A copy, because check() moves best while the four neighbours are still being placed
        // around the old centre.
        const Mv      b  = best;
        const int64_t l  = check(make_mv(b.x - s, b.y));
        const int64_t r  = check(make_mv(b.x + s, b.y));
        const int64_t u  = check(make_mv(b.x, b.y - s));
        const int64_t d  = check(make_mv(b.x, b.y + s));
        // Points to the cheaper side on each axis, with ties going left and up. With s = 4, left
        // 500, right 480, up 510 and down 530 the diagonal is (+4, -4).
        int32_t       kx = r < l ? s : -s;
        int32_t       ky = d < u ? s : -s;
        if (diagonal)
            check(make_mv(b.x + kx, b.y + ky));
        if (!second || p->steps_per_level <= 1 || best.as_int == b.as_int)
            return;
        // The second check goes on from the new best. If only x moved, the diagonal on the ky side
        // belongs to the first check, so ky turns to the other side; the same holds for kx. From
        // (0, 0) with ky = -4 and a move to (4, 0), it tries (4, 4) and (8, 0).
        const Mv n = best;
        if (n.y == b.y)
            ky = -ky;
        if (n.x == b.x)
            kx = -kx;
        const uint32_t before = best_cost;
        check(make_mv(n.x, n.y + ky));
        check(make_mv(n.x + kx, n.y));
        // The far corner is worth measuring only when one of the two steps towards it has helped.
        if (best_cost < before)
            check(make_mv(n.x + kx, n.y + ky));
    }

    // Measured against a constant, the variance is that of the reference itself. It is averaged
    // per sample with rounding: a 16x16 block gives n = 8 and (var + 128) >> 8. A threshold of 0
    // turns the test off, as the comparison is strict.
    bool flat_reference() const {
        uint8_t flat[128]; // one row of a constant block (stride 0)
        memset(flat, 128, sizeof(flat));
        const SubpelVarParams &v   = p->var_params;
        const uint8_t         *ref = v.ref_buf.buf + (ptrdiff_t)(best.y >> 3) * v.ref_buf.stride + (best.x >> 3);
        uint32_t               sse;
        const uint32_t         var = v.fns->variance(ref, v.ref_buf.stride, flat, 0, &sse);
        int32_t                n   = 0;
        while ((1 << (n + 1)) <= v.block_w * v.block_h) ++n;
        return (int64_t)((var + (1u << (n - 1))) >> n) < p->flat_threshold;
    }

    void finish(Mv *best_mv, uint32_t *distortion, uint32_t *sse) const {
        *best_mv    = best;
        *distortion = best_dist;
        *sse        = best_sse;
    }
};

int32_t level_count(const SubpelSearchParams *p) {
    // Stop level 0 gives three levels, of steps 4, 2 and 1 eighths; without high precision the
    // last is dropped. Stop level 3 gives 0, which means no refinement.
    const int32_t n = 3 - p->stop_level;
    return p->high_precision ? n : (n < 2 ? n : 2);
}

} // namespace

extern "C" {

void ryx_av1_set_subpel_mv_search_range(SubpelSearchParams *p, const MvLimits *l, const Mv *ref_mv) {
    // Each limit is the tighter of the full-pel window and 1023 pels around the reference MV, then
    // clamped to the MV range. A col_min of -100 gives -800; with a reference x of 40 the other
    // bound is -8144, so x_min is -800.
    const int32_t max_range = 1023 * 8, max_mv = (1 << 14) - 1;
    p->x_min = ryx_clamp(l->col_min * 8 > ref_mv->x - max_range ? l->col_min * 8 : ref_mv->x - max_range, -max_mv,
                         max_mv);
    p->x_max = ryx_clamp(l->col_max * 8 < ref_mv->x + max_range ? l->col_max * 8 : ref_mv->x + max_range, -max_mv,
                         max_mv);
    p->y_min = ryx_clamp(l->row_min * 8 > ref_mv->y - max_range ? l->row_min * 8 : ref_mv->y - max_range, -max_mv,
                         max_mv);
    p->y_max = ryx_clamp(l->row_max * 8 < ref_mv->y + max_range ? l->row_max * 8 : ref_mv->y + max_range, -max_mv,
                         max_mv);
}

uint32_t subpel_tree_search_md(ModeDecisionContext *ctx, MacroBlockD *xd, const AV1Common *cm,
                               const SubpelSearchParams *params, Mv start_mv, Mv *best_mv, uint32_t *distortion,
                               uint32_t *sse, int32_t q, BlockSize bsize, uint8_t skip) {
    (void)bsize;
    Tree t{params, xd, cm, true, false, start_mv, 0, 0, 0, {}};
    t.centre();
    // The outputs are filled with the centre first, so every early return below leaves them valid.
    t.finish(best_mv, distortion, sse);
    const uint8_t list = params->list_index, ref = params->ref_index;
    if (ctx && !params->no_error_record)
        ctx->subpel_centre_error[list][ref] = (int32_t)t.best_cost;
    int32_t levels = level_count(params);
    if (ctx && ctx->subpel_level_reduction == 1 && ctx->subpel_reduction_percent) {
        const int64_t earlier = ctx->subpel_earlier_error[list][ref];
        const Mv      em      = ctx->subpel_earlier_mv[list][ref];
        // Compares the centre with the earlier result: 1200 against 1000 gives 20000 / 1201 = 16
        // percent. Reaching the limit leaves only the half-pel level; otherwise an MV far from the
        // earlier one allows two. The added 1 prevents a division by zero.
        if (((int64_t)t.best_cost - earlier) * 100 / ((int64_t)t.best_cost + 1) >= ctx->subpel_reduction_percent)
            levels = levels < 1 ? levels : 1;
        else if (abs(t.best.x - em.x) > ctx->subpel_mv_distance || abs(t.best.y - em.y) > ctx->subpel_mv_distance)
            levels = levels < 2 ? levels : 2;
    }
    if (skip || t.flat_reference())
        return t.best_cost;
    // The bar grows with block area and q: 16x16 with weight 1 and q = 100 gives 64 * 50 = 3200,
    // and a centre below that is kept as it is.
    const int64_t early = (int64_t)((params->var_params.block_w * params->var_params.block_h) >> 2) *
        params->early_exit_weight * (q >> 1);
    if ((int64_t)t.best_cost < early || levels <= 0)
        return t.best_cost;
    for (int32_t k = 0, s = 4; k < levels; ++k, s >>= 1) t.level(s, true, true);
    t.finish(best_mv, distortion, sse);
    return t.best_cost;
}

uint32_t ryx_av1_subpel_tree_search_pruned(ModeDecisionContext *ctx, MacroBlockD *xd, const AV1Common *cm,
                                           const SubpelSearchParams *params, Mv start_mv, Mv *best_mv,
                                           uint32_t *distortion, uint32_t *sse, int32_t q, BlockSize bsize,
                                           uint8_t skip) {
    (void)bsize;
    // Unlike the mode-decision variant, it measures with the sub-pel kernels instead of upsampled
    // predictions, and turns the early skip in check() on.
    Tree t{params, xd, cm, false, true, start_mv, 0, 0, 0, {}};
    t.centre();
    t.finish(best_mv, distortion, sse);
    if (ctx && !params->no_error_record)
        ctx->subpel_centre_error[params->list_index][params->ref_index] = (int32_t)t.best_cost;
    if (skip)
        return t.best_cost;
    // The area is shifted by 3 here, so the bar is about half that of subpel_tree_search_md.
    const int64_t early = (int64_t)((params->var_params.block_w * params->var_params.block_h) >> 3) *
        params->early_exit_weight * (q >> 1);
    const int32_t levels = level_count(params);
    // The flatness test stands last because it costs another variance measurement.
    if ((int64_t)t.best_cost < early || levels <= 0 || t.flat_reference())
        return t.best_cost;
    const uint32_t centre = t.best_cost;
    const bool     large  = params->var_params.block_w >= 64 || params->var_params.block_h >= 64;
    // The cost below which a level may use diagonals and the second check. Level 0 sets
    // practically no bound, while levels above 3 set 0, which no cost is below.
    uint32_t       prune  = params->prune_level == 0 ? (uint32_t)kMaxCost
               : params->prune_level == 1     ? centre
               : params->prune_level <= 3     ? (large ? centre / 2 : centre)
                                              : 0;
    for (int32_t k = 0, s = 4; k < levels; ++k, s >>= 1) {
        const uint32_t before = t.best_cost;
        // Both arguments are evaluated before the level runs. With prune equal to the centre cost,
        // the half-pel level therefore tries only the four neighbours.
        t.level(s, t.best_cost < prune, t.best_cost < prune);
        const int64_t b = t.best_cost > 0 ? t.best_cost : 1, p0 = before > 0 ? before : 1;
        // A gain is negative: 1000 to 950 is -5 and 1000 to 990 is -1, so a stop_percent of -3
        // goes on after the first and stops after the second. Costs of 0 are taken as 1 for the
        // division.
        if ((b - p0) * 100 / p0 >= params->stop_percent)
            break;
        // Tightens the bar once, after the half-pel level: if the cost fell from 1000 to 900, the
        // quarter-pel level again goes without diagonals, and the eighth-pel level has them only
        // if the cost dropped below 900.
        if (k == 0 && params->prune_level && prune >= t.best_cost)
            prune = t.best_cost;
    }
    t.finish(best_mv, distortion, sse);
    return t.best_cost;
}

uint32_t ryx_av1_subpel_tree_search(ModeDecisionContext *ctx, FullpelSearchState *state, const AV1Common *cm,
                                    int32_t mi_row, int32_t mi_col, Mv *best_mv, const Mv *ref_mv, int32_t allow_hp,
                                    int32_t err_per_bit, const MeFnEntry *fn, int32_t stop_level,
                                    int32_t steps_per_level, const int32_t *joint_cost,
                                    const int32_t *const comp_cost[2], uint32_t *distortion, uint32_t *sse,
                                    int32_t ref_index, int32_t upsampled_mode) {
    // The source buffer and cost_params stay zero, since the OBMC branches take the weighted
    // source, mask and MV costs from o. Here ctx must not be null, unlike in the other two
    // searches.
    SubpelSearchParams p{};
    p.high_precision           = allow_hp;
    p.stop_level               = (uint8_t)stop_level;
    p.steps_per_level          = steps_per_level;
    p.var_params.fns           = fn;
    p.var_params.upsampled_mode = upsampled_mode;
    p.var_params.ref_buf       = {state->ref[ref_index], state->ref_stride[ref_index]};
    p.var_params.block_w       = ctx->current_geometry->width;
    p.var_params.block_h       = ctx->current_geometry->height;
    ryx_av1_set_subpel_mv_search_range(&p, &state->limits, ref_mv);
    const Tree::Obmc o = {ctx->obmc_wsrc, ctx->obmc_mask, mi_row, mi_col, ref_mv, ctx->light_mv_cost, joint_cost,
                          comp_cost, err_per_bit};
    // The start arrives in whole pels and is scaled to eighths, while best_mv is returned in
    // eighths.
    Tree t{&p, nullptr, cm, upsampled_mode != 0, false, make_mv(best_mv->x * 8, best_mv->y * 8), 0, 0, 0, {}};
    t.obmc = &o;
    t.centre();
    const int32_t levels = level_count(&p);
    for (int32_t k = 0, s = 4; k < levels; ++k, s >>= 1) t.level(s, true, true);
    t.finish(best_mv, distortion, sse);
    return t.best_cost;
}

} // extern "C"
