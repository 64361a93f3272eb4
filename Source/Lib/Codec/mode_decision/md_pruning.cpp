/*
 * Cost pruning of the depth refinement.
 */
#include "mode_decision/md_pruning.h"

#include <math.h>
#include <string.h>

#include "presets/enc_mode_config.h"
#include "prediction/inter_prediction.h"
#include "prediction/intra_prediction.h"
#include "mode_decision/partition_costs.h"
#include "mode_decision/mode_rates.h"
#include "picture/pcs.h"
#include "picture/reference_object.h"
#include "picture/sequence_control_set.h"

namespace {

// Block indexes mean something only within one geometry mode, so each function here takes its
// table from this helper. The picture's own sequence set is preferred, with the parent picture's
// as the fallback.
const BlockGeometryTable *geometry_table(const PictureControlSet *pcs) {
    const SequenceControlSet *scs = pcs->scs ? pcs->scs : pcs->ppcs->scs;
    return build_block_geometry_table((int32_t)scs->block_geometry_mode);
}

bool intra_only(const PictureControlSet *pcs) { return pcs->ppcs->slice_type == 1; }

/* The lowest threshold there is: every deviation reaches it. */
constexpr int64_t kAlwaysPrune = INT64_MIN;

// Raises 0 to 1 so that the value can serve as a divisor.
uint64_t max1(uint64_t v) { return v ? v : 1; }

/* Full lambda of the depth mode decision works in. */
uint64_t depth_full_lambda(const ModeDecisionContext *ctx) { return ctx->full_lambda[ctx->md_depth_mode ? 1 : 0]; }

// Cost of signalling a split at this square, with the lambda of the current depth mode. The early
// checks weigh it against block costs, and the children pruning adds it to their sum.
uint64_t split_rate(const PictureControlSet *pcs, const ModeDecisionContext *ctx, uint32_t block) {
    return ryx_av1_partition_rate_cost(pcs, ctx, block, PARTITION_SPLIT,
                                       ctx->partition_lambda[ctx->md_depth_mode ? 1 : 0], 1, ctx->rate_tables);
}

/* Percent thresholds: quantizer-scaled, 255 then meaning always, plus the offset. */
void thresholds(const SequenceControlSet *scs, const RefinementPruning *p, const uint8_t raw[2], int64_t offset,
                int64_t out[2]) {
    uint32_t num = 1, den = 1;
    if (p->qp_scaling)
        qp_threshold_ratio(1, &num, &den, scs ? scs->static_config.qp : 0);
    for (int i = 0; i < 2; ++i) {
        // 255 has its special meaning only with quantizer scaling; otherwise it is a plain 255
        // percent. The offset is skipped here because adding a negative one to the lowest 64-bit
        // value would overflow.
        if (p->qp_scaling && raw[i] == 255) {
            out[i] = kAlwaysPrune;
            continue;
        }
        // Rounds to nearest: raw 50 at a ratio of 3/2 gives (150 + 1) / 2 = 75. A negative offset
        // lowers the threshold, so pruning starts at a smaller deviation.
        const int64_t t = p->qp_scaling ? (int64_t)(((uint64_t)raw[i] * num + den / 2) / den) : raw[i];
        out[i]          = t + offset;
    }
}

/* (max(a, 1) - max(b, 1)) x 100 / max(b, 1), signed. */
int64_t deviation(uint64_t a, uint64_t b) {
    // The cast to signed comes before the subtraction, which would wrap in unsigned arithmetic
    // whenever a is below b. 150 against 100 gives 50, and 50 against 100 gives -50.
    const int64_t x = (int64_t)max1(a), y = (int64_t)max1(b);
    return (x - y) * 100 / y;
}

// Looks only at the first picture of the list, and returns null when that slot is empty.
const ReferenceObject *reference(const PictureControlSet *pcs, uint32_t list) {
    const ObjectWrapper *w = pcs->ref_pic_ptr_array[list][0];
    return w ? static_cast<const ReferenceObject *>(w->payload) : nullptr;
}

} // namespace

// Unpacks the generic control arrays into named pruning fields. The four threshold bytes split
// into two for the parent and two for the children.
extern "C" void refinement_pruning_of(const DepthRefineControls *c, RefinementPruning *out) {
    memset(out, 0, sizeof(*out));
    memcpy(out->parent_th, c->r, 2);
    memcpy(out->child_th, c->r + 2, 2);
    out->extra_cost    = c->a;
    out->qp_scaling    = c->q[0];
    out->band_enabled  = c->q[1];
    out->band_factor   = c->q[2];
    out->band_count    = (uint8_t)c->b;
    // The band table is gathered from two arrays, so its order depends on these four lines.
    out->band[0]       = c->limits[0];
    out->band[1]       = c->limits[1];
    out->band[2]       = c->v[0];
    out->band[3]       = c->v[1];
    out->parent_rate_factor = c->t[0];
    out->child_rate_factor  = c->t[1];
    out->no_cost_rule       = c->u[0];
    out->ref_block_size     = c->u[1];
    out->complexity_limit   = c->flag;
    out->size_adaptive      = c->z;
}

// Follows the chosen partition in block order and records the largest and smallest square at which
// splitting stopped. If no square counts, the results stay at largest 0 and smallest 255, which
// callers can recognise by smallest exceeding largest.
extern "C" void pd0_selected_size_range(const PictureControlSet *pcs, const ModeDecisionContext *ctx,
                                        uint32_t *largest, uint32_t *smallest) {
    const BlockGeometryTable *t = geometry_table(pcs);
    uint32_t                  lo = 255, hi = 0;
    for (uint32_t i = 0; i < ctx->block_count;) {
        const BlockGeometry *g = get_block_geometry(t, i);
        if (g->shape == GEOM_SHAPE_NONE && ctx->blocks[i].split_flag) {
            // Steps over the square and its other shapes only, landing on its first child. An
            // unsplit square instead skips its whole subtree below, so no depth under a chosen
            // square is counted.
            i += g->square_part_count;
            continue;
        }
        // An unsplit 128x128 square is left out of the range in intra-only pictures.
        if (g->shape == GEOM_SHAPE_NONE && !(g->square_size == 128 && intra_only(pcs))) {
            lo = g->square_size < lo ? g->square_size : lo;
            hi = g->square_size > hi ? g->square_size : hi;
        }
        i += g->square_subtree_size;
    }
    *largest  = hi;
    *smallest = lo;
}

// Cheap tests that run on costs already known. They can only clear *up or *down, never widen them,
// and they return the threshold offsets in the form that the parent and children pruning take.
extern "C" void refinement_early_checks(const SequenceControlSet *scs, PictureControlSet *pcs,
                                        ModeDecisionContext *ctx, const RefinementPruning *p, uint32_t leaf,
                                        int32_t *up, int32_t *down, int64_t offsets[2]) {
    const BlockGeometryTable *t = geometry_table(pcs);
    const BlockGeometry      *g = get_block_geometry(t, leaf);
    MdBlock                  *q = &ctx->blocks[leaf];
    offsets[0] = offsets[1] = 0;
    if (p->band_enabled && p->band_count) {
        // The limit is area x factor x 128 plus lambda / 32, rounded. A 16x16 block with factor 2
        // and lambda 3200 gets 65536 + 100 = 65636. Four bands are then 16409 wide, so a cost of
        // 20000 falls in band 1, while a cost of exactly 65636 gives index 4, past the last band.
        const uint64_t limit = (((uint64_t)p->band_factor * g->width * g->height) << 7) +
            ((depth_full_lambda(ctx) + 16) >> 5);
        const uint64_t width = limit / p->band_count;
        // A limit below the band count has no bands; a cost at the top of the
        // range falls past the last band, whose value is 0.
        if (ctx->block_coded[leaf] && q->cost <= limit && width) {
            const uint64_t band  = q->cost / width;
            // The band width follows the configured count, but the lookup is capped at the table
            // size, so bands beyond the table also read as 0.
            const uint32_t count = p->band_count < REFINE_BAND_ENTRIES ? p->band_count : REFINE_BAND_ENTRIES;
            const int64_t  v     = band < count ? p->band[band] : 0;
            // The stop value ends refinement in both directions and leaves the offsets at 0. Other
            // values are negated, so a positive entry makes later pruning stricter.
            if (v == REFINE_BAND_STOP)
                *up = *down = 0;
            else
                offsets[0] = offsets[1] = -v;
        }
    }
    const uint32_t parent = g->parent_square_index;
    // A square of superblock size has no parent to try. The parent is dropped when signalling its
    // split costs less than factor / 10000 of its cost: with factor 50 and a cost of 100000, a
    // rate below 500 clears *up.
    if (*up && p->parent_rate_factor && g->square_size < ctx->sb_size && ctx->block_coded[parent]) {
        const uint64_t r = split_rate(pcs, ctx, parent);
        if (r * 10000 < (uint64_t)p->parent_rate_factor * ctx->blocks[parent].cost)
            *up = 0;
    }
    if (p->child_rate_factor && ctx->block_coded[leaf]) {
        // The children are dropped when the split rate exceeds factor / 1000 of the block's cost.
        // With factor 50 and a cost of 100000 the limit is 5000; the light levels add 20 and raise
        // it to 7000.
        uint64_t factor = p->child_rate_factor;
        if (ctx->light_pd0_level >= 0) {
            factor += 20;
            // Both contexts are written before the rate is requested and keep this value in the
            // block record afterwards.
            q->above_partition_ctx = q->left_partition_ctx = 255;
        }
        const uint64_t r = split_rate(pcs, ctx, leaf);
        if (r * 1000 > factor * q->cost)
            *down = 0;
    }
    // The reference statistics are indexed by the current superblock number, so they are used only
    // when the reference has the same size and its statistics fit the aligned picture dimensions.
    if (p->ref_block_size && !intra_only(pcs) && is_reference_same_size(pcs->ppcs, 0, 0)) {
        const ReferenceObject *r0 = reference(pcs, 0);
        const uint32_t         sb = ctx->sb_index;
        const uint32_t         w = pcs->ppcs->aligned_width, h = pcs->ppcs->aligned_height;
        if (r0 && r0->sb_min_sq_size && r0->sb_max_sq_size && reference_statistics_fit(r0, w, h)) {
            uint32_t lo = r0->sb_min_sq_size[sb], hi = r0->sb_max_sq_size[sb];
            const ReferenceObject *r1 = pcs->ppcs->slice_type == 0 && pcs->ppcs->ref_list1_count &&
                    is_reference_same_size(pcs->ppcs, 1, 0)
                ? reference(pcs, 1)
                : nullptr;
            // The second list can only widen the range. With 64 to 64 from list 0 and 32 to 64
            // from list 1, the result is 32 to 64 and a 64x64 leaf keeps its refinement.
            if (r1 && r1->sb_min_sq_size && r1->sb_max_sq_size && reference_statistics_fit(r1, w, h)) {
                lo = r1->sb_min_sq_size[sb] < lo ? r1->sb_min_sq_size[sb] : lo;
                hi = r1->sb_max_sq_size[sb] > hi ? r1->sb_max_sq_size[sb] : hi;
            }
            // Refinement stops only for a leaf that fills the superblock, and only if the
            // references recorded that same size as both smallest and largest.
            if (g->square_size == ctx->sb_size && lo == g->square_size && hi == g->square_size)
                *up = *down = 0;
        }
    }
    (void)scs;
}

// Narrows how many parent depths are tried; *up counts them as a negative number. Call it only
// while a parent depth is still wanted, since the second threshold writes -1 without looking at
// the old value.
extern "C" void prune_refinement_parent(const SequenceControlSet *scs, PictureControlSet *pcs,
                                        ModeDecisionContext *ctx, const RefinementPruning *p, uint32_t leaf,
                                        int32_t *up, int64_t offset) {
    const BlockGeometry *g      = get_block_geometry(geometry_table(pcs), leaf);
    const uint32_t       parent = g->parent_square_index;
    // Without a parent cost there is nothing to compare: rule 0 drops the parents, rule 1 keeps at
    // most one depth, and other values leave *up as it was.
    if (!ctx->block_coded[parent]) {
        if (p->no_cost_rule == 0)
            *up = 0;
        else if (p->no_cost_rule == 1 && *up < -1)
            *up = -1;
        return;
    }
    int64_t th[2];
    thresholds(scs, p, p->parent_th, offset, th);
    // A floor under the parent's cost for dropping it entirely. For a 16x16 leaf with extra cost 1
    // and lambda 512 it is 18000 + 7864320 = 7882320. A cheaper parent can still be limited to one
    // depth. With no extra cost the floor is 0 and has no effect.
    uint64_t min_cost = 0;
    if (p->extra_cost)
        min_cost = ((depth_full_lambda(ctx) * p->extra_cost * 18000 + 256) >> 9) +
            (((uint64_t)g->width * g->height * p->extra_cost * 240) << 7);
    const uint64_t cp = ctx->blocks[parent].cost;
    // The parent covers four blocks of the leaf's size, hence the factor 4. A parent at 4400
    // against a leaf at 1000 deviates by 10 percent; thresholds of 20 and 5 then keep just one
    // parent depth.
    const int64_t  d  = deviation(cp, 4 * ctx->blocks[leaf].cost);
    if (d >= th[0] && cp >= min_cost)
        *up = 0;
    else if (d >= th[1])
        *up = -1;
}

// Compares the leaf with its four children plus the split rate and narrows *down, the number of
// child depths. As with the parent, call it only while *down is nonzero, because the second
// threshold writes 1 regardless of the old value.
extern "C" void prune_refinement_children(const SequenceControlSet *scs, PictureControlSet *pcs,
                                          ModeDecisionContext *ctx, const RefinementPruning *p, uint32_t leaf,
                                          int32_t *down, int64_t offset) {
    const BlockGeometryTable *t     = geometry_table(pcs);
    const BlockGeometry      *g     = get_block_geometry(t, leaf);
    uint64_t                  sum   = 0;
    uint32_t                  count = 0;
    // The first child follows the square's own shapes, and each sibling lies one full subtree
    // further on.
    uint32_t                  child = leaf + g->square_part_count;
    for (int i = 0; i < 4 && child < ctx->block_count; ++i) {
        if (ctx->block_coded[child]) {
            sum += ctx->blocks[child].cost;
            ++count;
        }
        child += get_block_geometry(t, child)->square_subtree_size;
    }
    if (!count) {
        if (p->no_cost_rule == 0)
            *down = 0;
        else if (p->no_cost_rule == 1 && *down > 1)
            *down = 1;
        return;
    }
    int64_t th[2];
    thresholds(scs, p, p->child_th, offset, th);
    // Uncoded children are stood for by the mean of the coded ones: costs 100, 200 and 300 give
    // 600 / 3 x 4 = 800 before the split rate is added.
    const uint64_t s = split_rate(pcs, ctx, leaf) + sum / count * 4;
    const int64_t  d = deviation(s, ctx->blocks[leaf].cost);
    if (d >= th[0])
        *down = 0;
    else if (d >= th[1])
        *down = 1;
    else if (*down > 2)
        *down = 2;
}

// ---- Partition search pruning ----

namespace {

// The pruning rules treat every shape not listed here as vertical, so a new horizontal shape has
// to be added.
bool is_horizontal(uint32_t shape) {
    return shape == GEOM_SHAPE_HORZ || shape == GEOM_SHAPE_HORZ_4 || shape == GEOM_SHAPE_HORZ_A ||
        shape == GEOM_SHAPE_HORZ_B;
}

// coeff_info packs the coefficient count and a has-coefficients flag into one value; these two
// helpers take it apart.
uint32_t coeff_count(const MdBlock &b) { return b.coeff_info & MD_COEFF_INFO_COUNT_MASK; }
bool     has_coeff(const MdBlock &b) { return (b.coeff_info & MD_COEFF_INFO_HAS_COEFF) != 0; }

uint64_t absdiff(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }
uint64_t min64(uint64_t a, uint64_t b) { return a < b ? a : b; }
uint64_t max64(uint64_t a, uint64_t b) { return a > b ? a : b; }

// Abandons the remaining quadrants of a parent once the children coded so far cost too much
// against it. The caller keeps *skip and *skip_until between calls, and blocks must arrive in
// rising index order for the skipped range to work. The cost function is the only difference
// between the full and light variants.
template <class ChildrenCost>
void children_cost_skip(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *skip_until, uint8_t *skip,
                        ChildrenCost cost) {
    const BlockGeometry *g = ctx->current_geometry;
    const uint32_t       k = ctx->current_block->mds_index;
    // Blocks before *skip_until still belong to the abandoned parent. The first block at or past
    // it clears the flag and is judged afresh.
    if (*skip) {
        if (k < *skip_until)
            return;
        *skip = 0;
    }
    if (g->depth == 0) // the superblock has no parent
        return;
    const uint32_t p   = g->parent_square_index;
    uint64_t       pc  = MD_COST_MAX, ch = 0;
    // The 128x128 root is not used as a parent in intra-only pictures; its cost then stays at the
    // maximum and no skip can start.
    const bool     root128 = intra_only(pcs) && p == 0 && ctx->sb_size == 128;
    if (ctx->block_cost_valid[p] && !root128)
        cost(pcs, ctx, p, g->square_subtree_size, &pc, &ch);
    // The first quadrant has its own threshold, in thousandths of the parent's cost. Zero stands
    // for 1000, meaning the children must at least equal the parent.
    uint64_t t = ctx->ctrls.exit_th.v[g->quadrant == 0 ? 0 : 1];
    if (t == 0)
        t = 1000;
    // With a parent at 5000 and a threshold of 900, children at 4600 trigger the skip, as 4600000
    // reaches 4500000. The skip ends at the first index after the parent's subtree.
    if (pc != MD_COST_MAX && ch * 1000 >= pc * t) {
        *skip       = 1;
        *skip_until = p + get_block_geometry(geometry_table(pcs), p)->square_subtree_size;
    } else {
        *skip = 0;
    }
}

// Takes the index of the square, not of the shape's own block, since the partition is signalled
// for the square.
uint64_t shape_rate(PictureControlSet *pcs, const ModeDecisionContext *ctx, uint32_t square, uint32_t partition) {
    return ryx_av1_partition_rate_cost(pcs, ctx, square, partition,
                                       ctx->partition_lambda[ctx->md_depth_mode ? 1 : 0], 1, ctx->rate_tables);
}

} // namespace

extern "C" void md_children_cost_skip(const SequenceControlSet *scs, PictureControlSet *pcs,
                                      ModeDecisionContext *ctx, uint32_t *skip_until, uint8_t *skip) {
    children_cost_skip(pcs, ctx, skip_until, skip, compute_children_cost);
    (void)scs;
}

extern "C" void md_children_cost_skip_light(const SequenceControlSet *scs, PictureControlSet *pcs,
                                            ModeDecisionContext *ctx, uint32_t *skip_until, uint8_t *skip) {
    children_cost_skip(pcs, ctx, skip_until, skip, compute_children_cost_light);
    (void)scs;
}

// True when the square looks uniform enough to skip splitting: the standard deviation of its four
// quadrant distortions and its coefficients per 100 samples are both below their thresholds.
// Distortions 100, 110, 90 and 100 deviate by about 7.1; 20 coefficients in a 16x16 square give
// 2000 / 256 = 7. The quadrant distortions must belong to the current square.
extern "C" bool md_split_skip_check(const ModeDecisionContext *ctx) {
    const BlockGeometry *g = ctx->current_geometry;
    const MdBlock       &q = ctx->blocks[g->square_index];
    const uint64_t      *d = ctx->quadrant_distortion;
    const float          mean = (float)(d[0] + d[1] + d[2] + d[3]) / 4.0f;
    float                var  = 0.0f;
    for (int i = 0; i < 4; ++i) var += ((float)d[i] - mean) * ((float)d[i] - mean);
    const float    deviation = sqrtf(var / 4.0f);
    const uint32_t s         = g->square_size;
    return deviation < (float)(int32_t)ctx->ctrls.split_similarity.th[0] &&
        coeff_count(q) * 100 / (s * s) < ctx->ctrls.split_similarity.th[1];
}

extern "C" void md_adjust_nsq_thresholds(PictureControlSet *pcs, ModeDecisionContext *ctx, const MdTestBlock *e) {
    // The global-motion rule (no global candidates for the shapes of a square
    // that chose another mode) joins here with the global-motion control
    // that asks for it.
    if (ctx->ctrls.nsq.tighten && ctx->pd_pass == 1 && e->refine) {
        // The thresholds are changed in place in the context's controls, so the reapply flag is
        // raised with them. Lower values prune more for the half-cost rule and rate A, higher
        // values for B and C. A zero, which turns a rate rule off, stays zero for A but becomes 60
        // for B and C.
        uint32_t *n               = ctx->ctrls.nsq.n;
        ctx->pass_signals_reapply = 1;
        n[NSQ_TH_HALF_COST]       = n[NSQ_TH_HALF_COST] < 85 ? n[NSQ_TH_HALF_COST] : 85;
        n[NSQ_TH_RATE_A]          = n[NSQ_TH_RATE_A] < 60 ? n[NSQ_TH_RATE_A] : 60;
        n[NSQ_TH_RATE_B]          = n[NSQ_TH_RATE_B] > 60 ? n[NSQ_TH_RATE_B] : 60;
        n[NSQ_TH_RATE_C]          = n[NSQ_TH_RATE_C] > 60 ? n[NSQ_TH_RATE_C] : 60;
    }
    (void)pcs;
}

// Five independent rate rules, each turned off by a zero threshold; true means the shape can be
// skipped. Squares up to 16x16 shift the first four thresholds towards pruning. Without a coded
// square there is nothing to compare and the shape is kept.
extern "C" bool nsq_prune_by_rate(PictureControlSet *pcs, ModeDecisionContext *ctx) {
    const BlockGeometry *g = ctx->current_geometry;
    const uint32_t       q = g->square_index;
    if (!ctx->block_coded[q])
        return false;
    const MdBlock  &sq    = ctx->blocks[q];
    const uint32_t *n     = ctx->ctrls.nsq.n;
    const uint64_t  adj   = n[NSQ_TH_SMALL_ADJUST];
    const bool      small = g->square_size <= 16;
    const uint32_t  type  = partition_of_shape(g->shape);
    if (uint64_t ta = n[NSQ_TH_RATE_A]) {
        // Stops at 1, because 0 would mean off and the unsigned subtraction would wrap.
        if (small)
            ta = ta <= adj ? 1 : ta - adj;
        if (shape_rate(pcs, ctx, q, type) * 1000 > ta * sq.own_cost)
            return true;
    }
    if (uint64_t tb = n[NSQ_TH_RATE_B]) {
        if (g->shape == GEOM_SHAPE_HORZ || g->shape == GEOM_SHAPE_VERT) {
            if (small)
                tb += adj;
            const uint64_t h = shape_rate(pcs, ctx, q, PARTITION_HORZ), v = shape_rate(pcs, ctx, q, PARTITION_VERT);
            // Drops the direction that is clearly dearer to signal. With tb 60, a horizontal rate
            // of 200 and a vertical rate of 110, 12000 exceeds 11000 and the horizontal shape
            // goes.
            if (g->shape == GEOM_SHAPE_HORZ ? tb * h > 100 * v : tb * v > 100 * h)
                return true;
        }
    }
    if (uint64_t tc = n[NSQ_TH_RATE_C]) {
        if (g->shape != GEOM_SHAPE_HORZ && g->shape != GEOM_SHAPE_VERT) {
            if (small)
                tc += adj;
            // The remaining shapes are measured against the rate of the partition already chosen
            // for the square.
            if (tc * shape_rate(pcs, ctx, q, type) > 100 * shape_rate(pcs, ctx, q, sq.partition))
                return true;
        }
    }
    if (uint64_t td = n[NSQ_TH_RATE_D]) {
        if (sq.split_flag) {
            if (small)
                td += adj;
            // The square was already found better split, and a split that costs under td / 10000
            // of the square's cost rules the shape out.
            if (shape_rate(pcs, ctx, q, PARTITION_SPLIT) * 10000 < td * sq.own_cost)
                return true;
        }
    }
    if (const uint64_t te = n[NSQ_TH_BALANCE]) {
        const uint64_t lambda = ctx->partition_lambda[ctx->md_depth_mode ? 1 : 0];
        // Rate and distortion are brought to the same cost scale before their balance is tested.
        // With te 10, a rate part of 100 and a distortion part of 1200 prune, as 1200 exceeds
        // 1000. If exactly one part is zero, the shape is always pruned.
        const uint64_t rc     = (lambda * sq.total_rate + 256) >> 9;
        const uint64_t dc     = (uint64_t)sq.total_distortion * 128;
        if (max64(rc, dc) > te * min64(rc, dc))
            return true;
    }
    return false;
}

// Judges a shape by the smallest coefficient counts of the horizontal and vertical halves. 0xFFFF
// in either direction means no decision.
extern "C" bool nsq_prune_by_half_eob(const ModeDecisionContext *ctx) {
    const BlockGeometry *g = ctx->current_geometry;
    const uint32_t       q = g->square_index;
    const uint16_t       hm = ctx->min_half_eob[0], vm = ctx->min_half_eob[1];
    if (!ctx->block_coded[q] || !ctx->ctrls.nsq_exit.enabled || hm == 0xFFFF || vm == 0xFFFF)
        return false;
    // A half is doubled to compare with the whole square. For 200 coefficients and thresholds of
    // 90 and 60 percent the limits are 180 and 120. Minimums of 70 and 60 double to 140 and 120:
    // horizontal shapes are pruned, vertical ones kept. A square without coefficients makes both
    // limits 0 and prunes either direction.
    const uint16_t h2 = (uint16_t)(2 * hm), v2 = (uint16_t)(2 * vm);
    const uint64_t count = coeff_count(ctx->blocks[q]);
    const uint64_t t1 = count * ctx->ctrls.nsq_exit.th[0] / 100, t2 = count * ctx->ctrls.nsq_exit.th[1] / 100;
    if (h2 >= t1 && v2 >= t1)
        return true;
    if (is_horizontal(g->shape))
        return v2 <= h2 && h2 >= t2;
    return h2 <= v2 && v2 >= t2;
}

// Prunes a shape when the two halves it would separate have similar distortion. A larger threshold
// prunes more, and it is scaled by the square's mode, the shape's direction and the imbalance
// inside the halves.
extern "C" bool nsq_prune_by_quadrants(const ModeDecisionContext *ctx) {
    const BlockGeometry *g = ctx->current_geometry;
    const uint32_t       q = g->square_index;
    uint64_t             th = ctx->ctrls.nsq.n[NSQ_TH_QUADRANT];
    if (!ctx->block_coded[q] || !th)
        return false;
    const MdBlock &sq    = ctx->blocks[q];
    // Distortion's share of the square's cost in percent, on the 128-per-unit scale of the cost.
    const uint64_t ratio = (uint64_t)sq.total_distortion * 12800 / max1(sq.own_cost);
    const uint32_t mode  = sq.mode_info.pred_mode;
    if (mode == DC_PRED || mode == V_PRED || mode == H_PRED || mode == NEAREST_NEARESTMV || mode == NEAR_NEARMV)
        th *= 2;
    else if ((mode >= D45_PRED && mode <= PAETH_PRED) || mode == GLOBALMV || mode == GLOBAL_GLOBALMV)
        th *= 4;
    else if (mode == NEWMV || mode == NEW_NEWMV)
        th = th * 75 / 100;
    uint64_t d[4];
    for (int i = 0; i < 4; ++i) d[i] = max1(ctx->quadrant_distortion[i]);
    uint64_t a, b, m;
    if (is_horizontal(g->shape)) {
        // A prediction direction that does not suit the shape multiplies the threshold again, so
        // D45_PRED reaches 16 times the base. The matching direction sets it to 0, which prevents
        // pruning while the ratio is at most 100.
        if (mode == V_PRED || mode == D45_PRED || mode == D135_PRED || mode == D113_PRED || mode == D67_PRED)
            th *= 4;
        else if (mode == H_PRED)
            th = 0;
        a = d[0] + d[1], b = d[2] + d[3];
        m = min64(absdiff(d[0], d[1]) * 100 / min64(d[0], d[1]), absdiff(d[2], d[3]) * 100 / min64(d[2], d[3]));
    } else {
        if (mode == H_PRED || mode == D45_PRED || mode == D135_PRED || mode == D157_PRED || mode == D203_PRED)
            th *= 4;
        else if (mode == V_PRED)
            th = 0;
        a = d[0] + d[2], b = d[1] + d[3];
        m = min64(absdiff(d[0], d[2]) * 100 / min64(d[0], d[2]), absdiff(d[1], d[3]) * 100 / min64(d[1], d[3]));
    }
    const uint64_t imbalance = absdiff(a, b) * 100 / min64(a, b);
    // Distortions 100, 150, 200 and 220 have imbalances of 50 and 10 percent inside the top and
    // bottom halves, so the threshold grows by the smaller, 10 percent: 40 becomes 44. The halves,
    // 250 and 420, differ by 68 percent.
    th += th * m / 100;
    if (ratio <= 50)
        return false;
    // The threshold fades in between ratios 50 and 100: 44 at ratio 80 gives 44 x 60 / 100 = 26,
    // and an imbalance of 68 keeps the shape. Above 100 the ratio itself is the limit. The early
    // return also keeps 2 x ratio - 100 from wrapping.
    const uint64_t limit = ratio <= 100 ? th * (2 * ratio - 100) / 100 : ratio;
    return imbalance < limit;
}

// Uses the costs of the plain two-way halves to judge the finer shapes of the same direction.
// Those halves sit right after the square, horizontal pair first, and must have been coded
// earlier; otherwise the shape is kept.
extern "C" bool nsq_prune_by_half_costs(const ModeDecisionContext *ctx) {
    const BlockGeometry *g  = ctx->current_geometry;
    const uint32_t       q  = g->square_index;
    uint32_t             t  = ctx->ctrls.nsq.n[NSQ_TH_HALF_COST];
    const uint64_t       t2 = ctx->ctrls.nsq.n[NSQ_TH_HALF_COST_CROSS];
    if (t == NSQ_HALF_COST_OFF || g->shape == GEOM_SHAPE_HORZ || g->shape == GEOM_SHAPE_VERT)
        return false;
    const MdBlock *b     = ctx->blocks;
    const uint8_t *coded = ctx->block_coded;
    const uint64_t hsum  = b[q + 1].own_cost + b[q + 2].own_cost;
    const uint64_t vsum  = b[q + 3].own_cost + b[q + 4].own_cost;
    // Four-way shapes get five percentage points more tolerance.
    if (g->shape == GEOM_SHAPE_HORZ_4 || g->shape == GEOM_SHAPE_VERT_4)
        t += 5;
    // The shape's own halves (top and bottom, or left and right) against
    // the square, then against the other direction's halves.
    const bool     horizontal = is_horizontal(g->shape);
    const uint32_t own0 = horizontal ? q + 1 : q + 3, own1 = own0 + 1;
    const uint32_t oth0 = horizontal ? q + 3 : q + 1, oth1 = oth0 + 1;
    if (!(coded[q] && coded[own0] && coded[own1]))
        return false;
    const uint32_t first_a = horizontal ? GEOM_SHAPE_HORZ_A : GEOM_SHAPE_VERT_A;
    const uint32_t first_b = horizontal ? GEOM_SHAPE_HORZ_B : GEOM_SHAPE_VERT_B;
    // The A shapes divide the first half and the B shapes the second. If that half has no
    // coefficients, dividing it promises little, so the limit tightens by ten points.
    if ((g->shape == first_a && !has_coeff(b[own0])) || (g->shape == first_b && !has_coeff(b[own1])))
        t -= 10;
    const uint64_t own = horizontal ? hsum : vsum, other = horizontal ? vsum : hsum;
    // With a threshold of 85 and a square at 1000, halves that together cost 900 exceed 850 and
    // prune the shape.
    if (own > (uint64_t)t * b[q].own_cost / 100)
        return true;
    // The cross-direction test needs both halves of the other direction coded. A zero threshold
    // does not turn it off: the limit becomes 0 and any nonzero cost prunes.
    return coded[oth0] && coded[oth1] && own > t2 * other / 100;
}

// True as soon as one rule rejects the shape. The current geometry should be a non-square shape,
// since the later rules would treat the square itself as vertical.
extern "C" bool md_prune_nsq_shape(PictureControlSet *pcs, ModeDecisionContext *ctx) {
    return nsq_prune_by_rate(pcs, ctx) || nsq_prune_by_half_eob(ctx) || nsq_prune_by_quadrants(ctx) ||
        nsq_prune_by_half_costs(ctx);
}
