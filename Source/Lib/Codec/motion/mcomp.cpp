/* Full-pel searches of mode decision and the intra-block-copy search. */
#include "motion/mcomp.h"

#include <stdlib.h>

#include "common/macroblockd.h"
#include "mode_decision/md_context.h"
#include "picture/pcs.h"

namespace {

inline int32_t abs32(int32_t v) { return v < 0 ? -v : v; }

// Both ends of the window count as inside, unlike in all_inside, which leaves a margin of one.
inline bool inside(const MvLimits &l, int32_t x, int32_t y) {
    return x >= l.col_min && x <= l.col_max && y >= l.row_min && y <= l.row_max;
}

/* All of best +- r strictly inside the limits. */
inline bool all_inside(const MvLimits &l, Mv best, int32_t r) {
    return best.y - r > l.row_min && best.y + r < l.row_max && best.x - r > l.col_min && best.x + r < l.col_max;
}

// Brings a vector to the nearest position in the window, so that a search can measure its starting
// point without a further check.
inline Mv clamp_to(const MvLimits &l, Mv m) {
    Mv out;
    out.x = (int16_t)ryx_clamp(m.x, l.col_min, l.col_max);
    out.y = (int16_t)ryx_clamp(m.y, l.row_min, l.row_max);
    return out;
}

inline Mv make_mv(int32_t x, int32_t y) {
    Mv m;
    m.x = (int16_t)x;
    m.y = (int16_t)y;
    return m;
}

// Converts eighth pels to whole pels, rounding towards minus infinity: 19 gives 2 and -3 gives -1.
inline Mv full_of(const Mv *ref_mv) { return make_mv(ref_mv->x >> 3, ref_mv->y >> 3); }

// Address of the block that m points at in reference 0. The ptrdiff_t cast keeps the row product
// wide, and a negative m reaches above or left of the block position.
inline const uint8_t *ref_at(const FullpelSearchState *s, Mv m) {
    return s->ref[0] + (ptrdiff_t)m.y * s->ref_stride[0] + m.x;
}

/* SAD search bookkeeping shared by the diamond, refining and mesh searches. */
struct Candidate {
    FullpelSearchState *state;
    int32_t             sad_per_bit;
    // The reference vector in whole pels, against which the rate is measured.
    Mv                  ref_full;
    // Lowest SAD plus rate so far. The searches seed it with the cost of their starting point, so
    // a candidate must be strictly better to win and the first of equals is kept.
    uint32_t            best_cost;
    /* Keeps m when SAD + rate beats the best; the rate only once the SAD does. */
    bool consider(Mv m, uint32_t sad) {
        if (sad >= best_cost)
            return false;
        const uint32_t cost = sad + mv_sad_cost(state, m, ref_full, sad_per_bit);
        if (cost >= best_cost)
            return false;
        best_cost = cost;
        return true;
    }
};

uint32_t sad_at(const FullpelSearchState *s, const MeFnEntry *fn, Mv m) {
    return fn->sad(s->src, s->src_stride, ref_at(s, m), s->ref_stride[0]);
}

// Keeps the outgoing best as second best. Callers that may reject a search result must therefore
// save and restore both vectors.
void move_best(FullpelSearchState *s, Mv to) {
    s->second_best_mv = s->best_mv;
    s->best_mv        = to;
}

/* Variance cost of the state's best MV, kept unless the search measured nothing. */
uint32_t to_variance_domain(const FullpelSearchState *s, const MeFnEntry *fn, uint32_t cost, const Mv *ref_mv) {
    return cost == FULLPEL_COST_MAX ? cost : fullpel_var_cost(s, fn, s->best_mv, ref_mv, 1);
}

// Runs the diamond search from start, then restarts it from the same start with smaller first
// radii, and keeps the cheapest result. Each search ranks its candidates by SAD, but results are
// compared by variance cost, so each is converted first. Restarts that would only retrace an
// earlier search are skipped using the repeats count.
uint32_t fullpel_diamond_search(const SearchSiteConfig *cfg, FullpelSearchState *s, const MeFnEntry *fn, Mv start,
                                int32_t step_param, int32_t sad_per_bit, const Mv *ref_mv) {
    const Mv      ref_full = full_of(ref_mv);
    // Number of smaller starting radii left. With step_param 6 the first search uses radii 16, 8,
    // 4, 2 and 1, and four restarts remain.
    const int32_t further  = 10 - step_param;
    int32_t       repeats  = 0;
    uint32_t      best     = diamond_search(cfg, s, fn, start, step_param, sad_per_bit, ref_full, &repeats);
    best                   = to_variance_domain(s, fn, best, ref_mv);
    // False only when no level of the first search moved. Its last level has then already tested
    // the radius 1 neighbours of start, so refining would find nothing.
    bool    refine         = repeats <= further;
    int32_t pending        = 0;
    // Starts at repeats because that many first levels found nothing, so restarting just below
    // them gives the same path. With repeats 2, the first restart is at step_param + 3.
    for (int32_t n = repeats; n < further;) {
        ++n;
        if (pending) {
            --pending;
            continue;
        }
        // The restart overwrites both vectors in the state, so they are kept here in case it turns
        // out no cheaper.
        const Mv saved_best = s->best_mv, saved_second = s->second_best_mv;
        int32_t  r          = 0;
        uint32_t cost = diamond_search(cfg, s, fn, start, step_param + n, sad_per_bit, ref_full, &r);
        cost          = to_variance_domain(s, fn, cost, ref_mv);
        // The r fruitless levels of this restart make the next r restarts redundant, and the loop
        // counts them off without searching.
        pending       = r;
        if (r > further - n)
            refine = false;
        if (cost < best)
            best = cost;
        else
            s->best_mv = saved_best, s->second_best_mv = saved_second;
    }
    if (refine) {
        const Mv saved_best = s->best_mv, saved_second = s->second_best_mv;
        uint32_t cost       = refining_search(s, fn, sad_per_bit, ref_full);
        cost                = to_variance_domain(s, fn, cost, ref_mv);
        if (cost < best)
            best = cost;
        else
            s->best_mv = saved_best, s->second_best_mv = saved_second;
    }
    return best;
}

// Searches a grid around the current best vector, coarse first and then finer, each pass centred
// on the result of the one before. Returns a variance cost, or FULLPEL_COST_MAX when the first
// pattern is unusable, which makes the caller keep its earlier result.
uint32_t exhaustive_mesh_search(PictureControlSet *pcs, FullpelSearchState *s, const MeFnEntry *fn,
                                int32_t sad_per_bit, const Mv *ref_mv) {
    MeshPattern p[MESH_PATTERNS];
    for (int32_t k = 0; k < MESH_PATTERNS; ++k)
        p[k] = {(int32_t)pcs->mesh_patterns[k][0], (int32_t)pcs->mesh_patterns[k][1]};
    const Mv rf = full_of(ref_mv);
    // Besides bounding the range, this guarantees that range / interval below is at least 1, so
    // the later division by it is defined.
    if (p[0].range < 7 || p[0].range > 256 || p[0].interval < 1 || p[0].range < p[0].interval)
        return FULLPEL_COST_MAX;
    // The larger component of the best vector widens the first pass. For best (40, -100) and
    // pattern {64, 8}, m is 100, the range becomes 125 and the interval 125 / 8 = 15, so the grid
    // keeps about the same number of points.
    const int32_t m     = abs32(s->best_mv.x) > abs32(s->best_mv.y) ? abs32(s->best_mv.x) : abs32(s->best_mv.y);
    int32_t       range = (5 * m) >> 2;
    range               = range > p[0].range ? range : p[0].range;
    range               = range < 256 ? range : 256;
    int32_t interval    = range / (p[0].range / p[0].interval);
    interval            = interval > p[0].interval ? interval : p[0].interval;
    uint32_t cost       = mesh_search_pass(s, fn, range, interval, sad_per_bit, rf);
    // A first pass at interval 1 has already tested each position, so the finer patterns are
    // needed only after a coarse one.
    if (interval > 1 && range > 7)
        for (int32_t k = 1; k < MESH_PATTERNS; ++k) {
            // Overwriting cost loses nothing: the pass starts by measuring the previous best and
            // returns that cost or a lower one.
            cost = mesh_search_pass(s, fn, p[k].range, p[k].interval, sad_per_bit, rf);
            if (p[k].interval == 1)
                break;
        }
    return to_variance_domain(s, fn, cost, ref_mv);
}

// Rounds down, and gives 0 for values of 1 or less.
inline int32_t log2_of(int32_t v) {
    int32_t l = 0;
    while ((1 << (l + 1)) <= v) ++l;
    return l;
}

} // namespace

extern "C" {

// Adds a vector's rate to a SAD. The light model charges 400 per whole pel of distance plus a
// constant 1296, ignoring sad_per_bit. The full model reads the joint and component tables, and
// without them the rate is 0, leaving the SAD alone to decide.
uint32_t mv_sad_cost(const FullpelSearchState *state, Mv mv, Mv ref_full, int32_t sad_per_bit) {
    const int32_t dx = mv.x - ref_full.x, dy = mv.y - ref_full.y;
    if (state->light_cost)
        return (uint32_t)(abs32(dx) + abs32(dy)) * 400u + 1296u;
    if (!state->joint_cost || !state->comp_cost[0] || !state->comp_cost[1])
        return 0;
    // Whole pels to eighth pels in 16-bit arithmetic, as the component tables are indexed.
    const int32_t ex = ryx_clamp((int16_t)(uint16_t)((uint32_t)dx * 8u), -MV_COST_MAX, MV_COST_MAX);
    const int32_t ey = ryx_clamp((int16_t)(uint16_t)((uint32_t)dy * 8u), -MV_COST_MAX, MV_COST_MAX);
    const int32_t j  = ryx_av1_get_mv_joint(ex, ey);
    // Component 0 is the row, hence ey, and component 1 the column. The indices can be negative,
    // so the pointers must refer to the middle of their tables.
    const uint32_t rate =
        (uint32_t)(state->joint_cost[j] + state->comp_cost[0][ey] + state->comp_cost[1][ex]);
    // Divides by 512 with rounding: sad_per_bit 20 and rate 1000 give 20256 >> 9 = 39.
    return ((uint32_t)sad_per_bit * rate + 256u) >> 9;
}

// Site 0 is the centre, followed by eight sites for each radius from 1024 down to 1. Level n
// therefore starts at index 1 + 8 * n with radius 1024 >> n, for example index 65 and radius 4 for
// level 8; diamond_search relies on this layout. The offsets hold only for the stride given here.
void ryx_av1_init_search_sites(SearchSiteConfig *cfg, int32_t stride) {
    cfg->sites[0].mv.as_int = 0;
    cfg->sites[0].offset    = 0;
    int32_t k               = 1;
    for (int32_t r = 1024; r >= 1; r >>= 1) {
        // Straight neighbours come first and diagonals after, which gives diamond_search two
        // groups of four.
        const int32_t d[8][2] = {{0, -r}, {0, r}, {-r, 0}, {r, 0}, {-r, -r}, {r, -r}, {-r, r}, {r, r}};
        for (int32_t i = 0; i < 8; ++i, ++k) {
            cfg->sites[k].mv     = make_mv(d[i][0], d[i][1]);
            cfg->sites[k].offset = d[i][1] * stride + d[i][0];
        }
    }
    cfg->site_count     = SEARCH_SITES;
    cfg->sites_per_step = 8;
}

// Intersects the window with what lies within 1023 whole pels of the reference, and within 2047 of
// zero. Limits that are already tighter stay. A fractional reference rounds inwards: 3 eighths
// gives -1022 to 1023, while 0 gives -1023 to 1023.
void ryx_av1_set_mv_search_range(MvLimits *l, const Mv *ref_mv) {
    auto lower = [](int32_t v) { return v < -8191 ? -2047 : ((v - 1) >> 3) - 1022; };
    auto upper = [](int32_t v) { return v >= 8192 ? 2047 : (v >> 3) + 1023; };
    l->col_min = l->col_min > lower(ref_mv->x) ? l->col_min : lower(ref_mv->x);
    l->col_max = l->col_max < upper(ref_mv->x) ? l->col_max : upper(ref_mv->x);
    l->row_min = l->row_min > lower(ref_mv->y) ? l->row_min : lower(ref_mv->y);
    l->row_max = l->row_max < upper(ref_mv->y) ? l->row_max : upper(ref_mv->y);
}

// Checks a displacement in stages: whole pels, inside the tile, room for chroma, then far enough
// behind the current block in decoding order. Positions and vectors are in eighth pels up to the
// superblock tests, so one 4-pixel unit is 32.
int32_t ryx_aom_is_dv_valid(Mv dv, const MacroBlockD *xd, int32_t mi_row, int32_t mi_col, BlockSize bsize,
                            int32_t sb_mi_size_log2) {
    const int32_t bw = Block_Width[bsize], bh = Block_Height[bsize];
    if ((dv.x & 7) || (dv.y & 7))
        return 0;
    const TileBounds &t      = xd->tile;
    const int32_t     top    = mi_row * 32 + dv.y;
    const int32_t     left   = mi_col * 32 + dv.x;
    const int32_t     bottom = (mi_row * 4 + bh) * 8 + dv.y;
    const int32_t     right  = (mi_col * 4 + bw) * 8 + dv.x;
    if (top < t.mi_row_start * 32 || left < t.mi_col_start * 32 || bottom > t.mi_row_end * 32 ||
        right > t.mi_col_end * 32)
        return 0;
    const int32_t n4_w = bw >> 2, n4_h = bh >> 2;
    // A block 4 pixels wide or high at an even unit position carries no chroma; the block at the
    // following odd position codes it for both.
    const bool    has_chroma = !((mi_row & 1) == 0 && (n4_h & 1)) && !((mi_col & 1) == 0 && (n4_w & 1));
    if (has_chroma) {
        // That chroma also covers the luma unit to the left, so the source must start at least one
        // unit inside the tile. The height test does the same for the unit above.
        if (bw < 8 && left < t.mi_col_start * 32 + 32)
            return 0;
        if (bh < 8 && top < t.mi_row_start * 32 + 32)
            return 0;
    }
    // Superblock size in pixels: 64 for a log2 of 4, 128 for 5.
    const int32_t sb            = 4 << sb_mi_size_log2;
    const int32_t active_row    = mi_row >> sb_mi_size_log2;
    // Bottom and right are exclusive, so 1 is subtracted to find the superblock row, and below the
    // 64-pixel column, of the last source sample.
    const int32_t src_row       = ((bottom >> 3) - 1) / sb;
    // Tile width in 64-pixel columns, rounded up: 100 units of 4 pixels give 7. It turns row and
    // column into one raster index. With the block in row 2, column 3, the index is 17, so the
    // source must stay below 13.
    const int32_t units         = ((t.mi_col_end - t.mi_col_start - 1) >> 4) + 1;
    const int32_t active_col64  = (mi_col * 4) >> 6;
    const int32_t src_col64     = ((right >> 3) - 1) >> 6;
    // Samples of the last 4 units of 64 columns are not yet available to a decoder.
    if (src_row * units + src_col64 >= active_row * units + active_col64 - 4)
        return 0;
    if (src_row > active_row)
        return 0;
    // Each superblock row further up lets the source reach 5 more 64-pixel columns to the right,
    // or 6 with 128-pixel superblocks. For a block in column 6, the same row allows columns up to
    // 1 and the row above up to 6.
    const int32_t gradient = 5 + (sb > 64 ? 1 : 0);
    if (src_col64 >= active_col64 - 4 + gradient * (active_row - src_row))
        return 0;
    // Wavefront limit: the source may lie at most one superblock further right for each row it is
    // higher up. With 64-pixel superblocks this is the tighter bound from two rows up.
    if (sb == 64) {
        if (src_col64 > active_col64 + (active_row - src_row))
            return 0;
    } else {
        const int32_t src_col128 = ((right >> 3) - 1) >> 7, active_col128 = (mi_col * 4) >> 7;
        if (src_col128 > active_col128 + (active_row - src_row))
            return 0;
    }
    return 1;
}

// Variance at a whole-pel vector, plus its rate when use_mv_cost is set. This is the common
// measure for comparing results of different searches.
uint32_t fullpel_var_cost(const FullpelSearchState *s, const MeFnEntry *fn, Mv mv, const Mv *ref_mv,
                          int32_t use_mv_cost) {
    uint32_t       sse;
    const uint32_t var = fn->variance(s->src, s->src_stride, ref_at(s, mv), s->ref_stride[0], &sse);
    if (!use_mv_cost)
        return var;
    // The reference vector is in eighth pels, so the candidate is scaled to match before the rate
    // is taken.
    const Mv eighth = make_mv(mv.x * 8, mv.y * 8);
    if (s->light_cost)
        return var + ryx_av1_mv_err_cost_light(&eighth, ref_mv);
    return var + (uint32_t)ryx_av1_mv_err_cost(&eighth, ref_mv, s->joint_cost, s->comp_cost, s->err_per_bit);
}

// Tests eight sites around the current best at each level, halving the radius from 1024 >>
// step_param down to 1. Returns the SAD cost and leaves the vector in best_mv. On return, repeats
// holds the number of leading levels that found nothing better than start, which the caller uses
// to skip restarts.
uint32_t diamond_search(const SearchSiteConfig *cfg, FullpelSearchState *s, const MeFnEntry *fn, Mv start,
                        int32_t step_param, int32_t sad_per_bit, Mv ref_full, int32_t *repeats) {
    *repeats         = 0;
    const Mv begin   = clamp_to(s->limits, start);
    s->best_mv       = begin;
    Candidate c      = {s, sad_per_bit, ref_full, 0};
    c.best_cost      = sad_at(s, fn, begin) + mv_sad_cost(s, begin, ref_full, sad_per_bit);
    for (int32_t level = step_param; level < SEARCH_SITE_LEVELS; ++level) {
        const SearchSite *sites  = &cfg->sites[1 + 8 * level];
        const int32_t     radius = 1024 >> level;
        // The centre stays fixed while a level is tested; the best vector moves only once its
        // eight sites have been compared.
        const Mv          centre = s->best_mv;
        int32_t           winner = -1;
        // When the whole square fits, the sites need no separate bounds check and can be measured
        // four at a time. Near an edge they are checked and measured singly.
        if (all_inside(s->limits, centre, radius)) {
            for (int32_t g = 0; g < 8; g += 4) {
                const uint8_t *refs[4];
                uint32_t       sads[4];
                for (int32_t i = 0; i < 4; ++i) refs[i] = ref_at(s, centre) + sites[g + i].mv.y * s->ref_stride[0] +
                        sites[g + i].mv.x;
                fn->sad_x4(s->src, s->src_stride, refs, s->ref_stride[0], sads);
                for (int32_t i = 0; i < 4; ++i)
                    if (c.consider(make_mv(centre.x + sites[g + i].mv.x, centre.y + sites[g + i].mv.y), sads[i]))
                        winner = g + i;
            }
        } else {
            for (int32_t i = 0; i < 8; ++i) {
                const Mv m = make_mv(centre.x + sites[i].mv.x, centre.y + sites[i].mv.y);
                if (inside(s->limits, m.x, m.y) && c.consider(m, sad_at(s, fn, m)))
                    winner = i;
            }
        }
        // Costs only fall, so once the search has moved it cannot return to its beginning.
        // Comparing best_mv with begin thus counts only levels before the first move.
        if (winner >= 0)
            move_best(s, make_mv(centre.x + sites[winner].mv.x, centre.y + sites[winner].mv.y));
        else if (s->best_mv.as_int == begin.as_int)
            ++*repeats;
    }
    return c.best_cost;
}

// Walks from best_mv to the cheapest of its four straight neighbours, for at most eight steps, and
// stops as soon as none is better. The caller must have left best_mv inside the limits, since it
// is measured without clamping.
uint32_t refining_search(FullpelSearchState *s, const MeFnEntry *fn, int32_t sad_per_bit, Mv ref_full) {
    static const int32_t nb[4][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
    Candidate            c        = {s, sad_per_bit, ref_full, 0};
    c.best_cost = sad_at(s, fn, s->best_mv) + mv_sad_cost(s, s->best_mv, ref_full, sad_per_bit);
    for (int32_t step = 0; step < 8; ++step) {
        const Mv centre = s->best_mv;
        int32_t  winner = -1;
        if (all_inside(s->limits, centre, 1)) {
            const uint8_t *refs[4];
            uint32_t       sads[4];
            for (int32_t i = 0; i < 4; ++i) refs[i] = ref_at(s, make_mv(centre.x + nb[i][0], centre.y + nb[i][1]));
            fn->sad_x4(s->src, s->src_stride, refs, s->ref_stride[0], sads);
            for (int32_t i = 0; i < 4; ++i)
                if (c.consider(make_mv(centre.x + nb[i][0], centre.y + nb[i][1]), sads[i]))
                    winner = i;
        } else {
            for (int32_t i = 0; i < 4; ++i) {
                const Mv m = make_mv(centre.x + nb[i][0], centre.y + nb[i][1]);
                if (inside(s->limits, m.x, m.y) && c.consider(m, sad_at(s, fn, m)))
                    winner = i;
            }
        }
        if (winner < 0)
            break;
        move_best(s, make_mv(centre.x + nb[winner][0], centre.y + nb[winner][1]));
    }
    return c.best_cost;
}

// Measures a grid of the given interval around the best vector, clipped to the limits, and leaves
// the cheapest position in best_mv. The centre is measured first, so the result is no worse than
// the clamped starting point even when the grid misses it.
uint32_t mesh_search_pass(FullpelSearchState *s, const MeFnEntry *fn, int32_t range, int32_t interval,
                          int32_t sad_per_bit, Mv ref_full) {
    const Mv        centre = clamp_to(s->limits, s->best_mv);
    const MvLimits &l      = s->limits;
    s->best_mv             = centre;
    Candidate c            = {s, sad_per_bit, ref_full, 0};
    c.best_cost            = sad_at(s, fn, centre) + mv_sad_cost(s, centre, ref_full, sad_per_bit);
    // Offsets from the centre, clipped so that the loops need no bounds check. With range 64,
    // centre row 10 and row_min -20, the first offset is -30, and the grid is stepped from there.
    const int32_t r0 = -range > l.row_min - centre.y ? -range : l.row_min - centre.y;
    const int32_t r1 = range < l.row_max - centre.y ? range : l.row_max - centre.y;
    const int32_t c0 = -range > l.col_min - centre.x ? -range : l.col_min - centre.x;
    const int32_t c1 = range < l.col_max - centre.x ? range : l.col_max - centre.x;
    for (int32_t r = r0; r <= r1; r += interval) {
        if (interval > 1) {
            for (int32_t col = c0; col <= c1; col += interval) {
                const Mv m = make_mv(centre.x + col, centre.y + r);
                // Moving the best vector here does not shift the grid, because centre is a
                // separate copy.
                if (c.consider(m, sad_at(s, fn, m)))
                    move_best(s, m);
            }
            continue;
        }
        // A dense pass takes four neighbouring columns per SAD call. Offsets -15 to 15 make seven
        // such groups, and the last three columns are measured one by one.
        for (int32_t col = c0; col <= c1; col += 4) {
            if (col + 3 <= c1) {
                const uint8_t *refs[4];
                uint32_t       sads[4];
                for (int32_t i = 0; i < 4; ++i) refs[i] = ref_at(s, make_mv(centre.x + col + i, centre.y + r));
                fn->sad_x4(s->src, s->src_stride, refs, s->ref_stride[0], sads);
                for (int32_t i = 0; i < 4; ++i) {
                    const Mv m = make_mv(centre.x + col + i, centre.y + r);
                    if (c.consider(m, sads[i]))
                        move_best(s, m);
                }
            } else {
                for (int32_t i = col; i <= c1; ++i) {
                    const Mv m = make_mv(centre.x + i, centre.y + r);
                    if (c.consider(m, sad_at(s, fn, m)))
                        move_best(s, m);
                }
            }
        }
    }
    return c.best_cost;
}

// Finds the displacement for a block in two stages: a diamond search with an optional mesh, then a
// lookup of identical blocks by hash. The stages compare variance costs, and the winner is left in
// best_mv. With a method other than 1, cost stays 0, which no hash match can undercut, so best_mv
// keeps its incoming value.
int32_t ryx_av1_intrabc_full_pixel_search(PictureControlSet *pcs, FullpelSearchState *state, BlockSize bsize,
                                          Mv start, int32_t step_param, int32_t method, int32_t sad_per_bit,
                                          int32_t *cost_list, const Mv *ref_mv, int32_t x, int32_t y,
                                          int32_t is_intrabc) {
    const MeFnEntry *fn = &me_fn_table[bsize];
    // The threshold is this search's own constant: the picture's field is written only before EncDec starts.
    const int32_t threshold = INTRABC_EXHAUSTIVE_THRESHOLD;
    // No neighbour costs are produced here, so the list is filled with the largest value.
    if (cost_list)
        for (int32_t k = 0; k < 5; ++k) cost_list[k] = 0x7FFFFFFF;
    const int32_t bw = Block_Width[bsize], bh = Block_Height[bsize];
    uint32_t      cost = 0;
    if (method == 1) {
        cost = fullpel_diamond_search(&pcs->ss_cfg, state, fn, start, step_param, sad_per_bit, ref_mv);
        // Scales the threshold with block area: 16x16 shifts by 6 and gives 524288, while 4x4
        // shifts by 10 and gives 32768. The result is widened to 64 bits before the picture's own
        // shift is applied.
        const int32_t shift = 10 - log2_of(bw / 4) - log2_of(bh / 4);
        const int64_t limit = ((int64_t)(threshold >> shift)) << pcs->ppcs->exhaustive_search_shift;
        // The mesh is costly, so it runs only where enabled and where the diamond result is still
        // poor for the block size.
        if (state->exhaustive_search && (int64_t)cost > limit) {
            const Mv saved_best = state->best_mv, saved_second = state->second_best_mv;
            const uint32_t mesh = exhaustive_mesh_search(pcs, state, fn, sad_per_bit, ref_mv);
            if (mesh < cost)
                cost = mesh;
            else
                state->best_mv = saved_best, state->second_best_mv = saved_second;
        }
    }
    // Hash stage: exact copies of square blocks anywhere in the picture.
    const int32_t max_hashed = pcs->ppcs->pd_signals.intrabc_ctrls.max_block_size;
    // Leaving here keeps the first stage's vector. Only square blocks are looked up, as the table
    // is filled with square sizes up to the same maximum.
    if (bw != bh || x < 0 || y < 0 || bw > max_hashed || hash_bucket_of(0, bw) < 0 || !pcs->hash_table ||
        !state->hash_scratch)
        return 0;
    uint32_t hash1, hash2;
    compute_block_hash(state->src, state->src_stride, bw, &hash1, &hash2, 0, &state->crc1, &state->crc2,
                       state->hash_scratch);
    // The first hash selects the bucket; the second, compared in the loop, filters out different
    // blocks that share it.
    const uint32_t count = hash_table_bucket_count(pcs->hash_table, hash1);
    // With intra block copy the table describes the picture being coded, so a lone entry can be
    // the block itself and offers nothing to copy.
    if (count <= (uint32_t)(is_intrabc ? 1 : 0))
        return 0;
    uint32_t       best_hash_cost = FULLPEL_COST_MAX;
    Mv             best_dv;
    VectorIterator it = hash_table_bucket_begin(pcs->hash_table, hash1);
    best_dv.as_int    = 0;
    for (uint32_t k = 0; k < count; ++k, vector_iterator_next(&it)) {
        const BlockHashEntry *e = (const BlockHashEntry *)vector_iterator_get(&it);
        if (e->hash2 != hash2)
            continue;
        // Entries store picture positions; subtracting the block's own gives the displacement in
        // whole pels.
        const Mv dv = make_mv(e->x - x, e->y - y);
        // The validity rule takes eighth pels and 4-pixel units, hence the scaling by 8 and the
        // shifts by 2. It also rejects the block's own entry, whose displacement is zero.
        if (is_intrabc &&
            !ryx_aom_is_dv_valid(make_mv(dv.x * 8, dv.y * 8), state->xd, y >> 2, x >> 2, bsize,
                                 pcs->scs->seq_header.sb_mi_size_log2))
            continue;
        if (!inside(state->limits, dv.x, dv.y))
            continue;
        const uint32_t c = fullpel_var_cost(state, fn, dv, ref_mv, 1);
        if (c < best_hash_cost) {
            best_hash_cost = c;
            best_dv        = dv;
        }
    }
    // Going through move_best keeps the first stage's vector as second best.
    if (best_hash_cost < cost)
        move_best(state, best_dv);
    return 0;
}

// Walks from the clamped start to the cheapest neighbour until none improves or the iteration
// limit is reached. The result goes to *best, and the state's best_mv is left alone. With zero
// iterations the clamped start and its cost are returned.
uint32_t ryx_av1_obmc_full_pixel_search(const ModeDecisionContext *ctx, FullpelSearchState *s, Mv start,
                                        int32_t sad_per_bit, const MeFnEntry *fn, const Mv *ref_mv, Mv *best,
                                        int32_t ref_index) {
    static const int32_t nb[8][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
    // Must precede the first mv_sad_cost call, which reads this flag to choose its rate model.
    s->light_cost                 = ctx->light_mv_cost;
    const int32_t  stride         = s->ref_stride[ref_index];
    const uint8_t *ref            = s->ref[ref_index];
    const Mv       rf             = full_of(ref_mv);
    Mv             b              = clamp_to(s->limits, start);
    // The source pixels are not used here: the SAD compares the reference with the weighted source
    // and mask prepared in ctx.
    auto           obmc_sad_at    = [&](Mv m) {
        return fn->obmc_sad(ref + (ptrdiff_t)m.y * stride + m.x, stride, ctx->obmc_wsrc, ctx->obmc_mask);
    };
    uint32_t      best_cost = mv_sad_cost(s, b, rf, sad_per_bit) + obmc_sad_at(b);
    // The four straight neighbours head the table, so a count of 4 leaves out the diagonals.
    const int32_t count     = ctx->obmc_refine_8_neighbours ? 8 : 4;
    for (int32_t it = 0; it < ctx->obmc_refine_iterations; ++it) {
        int32_t winner = -1;
        for (int32_t i = 0; i < count; ++i) {
            const Mv m = make_mv(b.x + nb[i][0], b.y + nb[i][1]);
            if (!inside(s->limits, m.x, m.y))
                continue;
            const uint32_t sad = obmc_sad_at(m);
            // The rate can only add to the SAD, so a candidate that already loses on SAD is
            // dropped before the rate is computed.
            if (sad >= best_cost)
                continue;
            const uint32_t c = sad + mv_sad_cost(s, m, rf, sad_per_bit);
            if (c < best_cost) {
                best_cost = c;
                winner    = i;
            }
        }
        if (winner < 0)
            break;
        // The move waits until the neighbours have been compared, so they are measured around one
        // fixed position.
        b = make_mv(b.x + nb[winner][0], b.y + nb[winner][1]);
    }
    *best = b;
    return best_cost;
}

} // extern "C"
