/*
 * Cost pruning of the depth refinement.
 */
#include "md_pruning.h"

#include <string.h>

#include "enc_mode_config.h"
#include "mode_rates.h"
#include "pcs.h"
#include "reference_object.h"
#include "sequence_control_set.h"

namespace {

const BlockGeometryTable *geometry_table(const PictureControlSet *pcs) {
    const SequenceControlSet *scs = pcs->scs ? pcs->scs : pcs->ppcs->scs;
    return build_block_geometry_table((int32_t)scs->block_geometry_mode);
}

bool intra_only(const PictureControlSet *pcs) { return pcs->ppcs->slice_type == 1; }

/* The lowest threshold there is: every deviation reaches it. */
constexpr int64_t kAlwaysPrune = INT64_MIN;

// Flooring at 1 keeps deviation() from dividing by zero when a cost is 0.
uint64_t max1(uint64_t v) { return v ? v : 1; }

/* Full lambda of the depth mode decision works in. */
uint64_t depth_full_lambda(const ModeDecisionContext *ctx) { return ctx->full_lambda[ctx->md_depth_mode ? 1 : 0]; }

// Priced with the partition lambda, not the full lambda; both are indexed by whether mode decision
// works above 8 bits.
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
        // The sentinel bypasses the offset, since adding a negative offset to INT64_MIN would
        // overflow. Without QP scaling, 255 is an ordinary 255 percent.
        if (p->qp_scaling && raw[i] == 255) {
            out[i] = kAlwaysPrune;
            continue;
        }
        // Adding den / 2 rounds to nearest: raw 50 at a ratio of 3/4 gives (150 + 2) / 4 = 38, and
        // an offset of -10 then makes it 28.
        const int64_t t = p->qp_scaling ? (int64_t)(((uint64_t)raw[i] * num + den / 2) / den) : raw[i];
        out[i]          = t + offset;
    }
}

/* (max(a, 1) - max(b, 1)) x 100 / max(b, 1), signed. */
int64_t deviation(uint64_t a, uint64_t b) {
    // Both values turn signed before the subtraction, so a cheaper `a` gives a negative
    // percentage. For 1200 against 1000 the result is 20.
    const int64_t x = (int64_t)max1(a), y = (int64_t)max1(b);
    return (x - y) * 100 / y;
}

const ReferenceObject *reference(const PictureControlSet *pcs, uint32_t list) {
    const ObjectWrapper *w = pcs->ref_pic_ptr_array[list][0];
    return w ? static_cast<const ReferenceObject *>(w->payload) : nullptr;
}

} // namespace

// Unpacks the level's compact control fields into named ones. The band values come from two
// separate arrays and are laid out in one run, so that a band number can index them directly.
extern "C" void refinement_pruning_of(const DepthRefineControls *c, RefinementPruning *out) {
    memset(out, 0, sizeof(*out));
    memcpy(out->parent_th, c->r, 2);
    memcpy(out->child_th, c->r + 2, 2);
    out->extra_cost    = c->a;
    out->qp_scaling    = c->q[0];
    out->band_enabled  = c->q[1];
    out->band_factor   = c->q[2];
    out->band_count    = (uint8_t)c->b;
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

// Walks the geometry in coding order, following split flags down to the squares that were kept. If
// no square is counted, the results stay at largest 0 and smallest 255, which a caller can
// recognise because smallest exceeds largest.
extern "C" void pd0_selected_size_range(const PictureControlSet *pcs, const ModeDecisionContext *ctx,
                                        uint32_t *largest, uint32_t *smallest) {
    const BlockGeometryTable *t = geometry_table(pcs);
    uint32_t                  lo = 255, hi = 0;
    for (uint32_t i = 0; i < ctx->block_count;) {
        const BlockGeometry *g = get_block_geometry(t, i);
        // Stepping over only the square's own shape entries lands on its first child; the step at
        // the end of the loop passes the children as well.
        if (g->shape == GEOM_SHAPE_NONE && ctx->blocks[i].split_flag) {
            i += g->square_part_count;
            continue;
        }
        // An unsplit 128 square of an intra picture is left out of the range, yet its subtree is
        // still passed over.
        if (g->shape == GEOM_SHAPE_NONE && !(g->square_size == 128 && intra_only(pcs))) {
            lo = g->square_size < lo ? g->square_size : lo;
            hi = g->square_size > hi ? g->square_size : hi;
        }
        i += g->square_subtree_size;
    }
    *largest  = hi;
    *smallest = lo;
}

// Cheap tests on the leaf before its cost is compared with its parent or children. They can only
// zero *up and *down, never widen them. The offsets are percentages to add to the thresholds of
// the later parent and child comparisons.
extern "C" void refinement_early_checks(const SequenceControlSet *scs, PictureControlSet *pcs,
                                        ModeDecisionContext *ctx, const RefinementPruning *p, uint32_t leaf,
                                        int32_t *up, int32_t *down, int64_t offsets[2]) {
    const BlockGeometryTable *t = geometry_table(pcs);
    const BlockGeometry      *g = get_block_geometry(t, leaf);
    MdBlock                  *q = &ctx->blocks[leaf];
    offsets[0] = offsets[1] = 0;
    if (p->band_enabled && p->band_count) {
        // The limit has the form of a cost: a per-sample distortion shifted by 7 plus a small
        // lambda term. For 16x16, factor 10 and lambda 3200 it is 327680 + 100 = 327780. Four
        // bands are then 81945 wide, and a cost of 200000 falls in band 2.
        const uint64_t limit = (((uint64_t)p->band_factor * g->width * g->height) << 7) +
            ((depth_full_lambda(ctx) + 16) >> 5);
        const uint64_t width = limit / p->band_count;
        // A limit below the band count has no bands; a cost at the top of the
        // range falls past the last band, whose value is 0.
        if (ctx->block_coded[leaf] && q->cost <= limit && width) {
            const uint64_t band  = q->cost / width;
            const uint32_t count = p->band_count < REFINE_BAND_ENTRIES ? p->band_count : REFINE_BAND_ENTRIES;
            const int64_t  v     = band < count ? p->band[band] : 0;
            // A stop value ends refinement both ways. Any other value is negated, so a positive
            // one lowers the thresholds and makes pruning come sooner.
            if (v == REFINE_BAND_STOP)
                *up = *down = 0;
            else
                offsets[0] = offsets[1] = -v;
        }
    }
    const uint32_t parent = g->parent_square_index;
    // The parent is dropped when signalling its split is a tiny share of its cost, counted in
    // 1/10000. With a factor of 100 and a parent cost of 50000, a rate below 500 drops it. A
    // superblock-sized square has no parent to test.
    if (*up && p->parent_rate_factor && g->square_size < ctx->sb_size && ctx->block_coded[parent]) {
        const uint64_t r = split_rate(pcs, ctx, parent);
        if (r * 10000 < (uint64_t)p->parent_rate_factor * ctx->blocks[parent].cost)
            *up = 0;
    }
    if (p->child_rate_factor && ctx->block_coded[leaf]) {
        uint64_t factor = p->child_rate_factor;
        if (ctx->light_pd0_level >= 0) {
            factor += 20;
            q->above_partition_ctx = q->left_partition_ctx = 255;
        }
        const uint64_t r = split_rate(pcs, ctx, leaf);
        // Children are dropped when the split alone is too dear, in thousandths of the leaf's
        // cost: at a factor of 50 and a cost of 40000, any rate above 2000.
        if (r * 1000 > factor * q->cost)
            *down = 0;
    }
    // The reference's per-superblock sizes are read with this picture's superblock index, which
    // names the same area only if both pictures have the same size.
    if (p->ref_block_size && !intra_only(pcs) && is_reference_same_size(pcs->ppcs, 0, 0)) {
        const ReferenceObject *r0 = reference(pcs, 0);
        const uint32_t         sb = ctx->sb_index;
        if (r0 && r0->sb_min_sq_size && r0->sb_max_sq_size) {
            uint32_t lo = r0->sb_min_sq_size[sb], hi = r0->sb_max_sq_size[sb];
            const ReferenceObject *r1 = pcs->ppcs->slice_type == 0 && pcs->ppcs->ref_list1_count &&
                    is_reference_same_size(pcs->ppcs, 1, 0)
                ? reference(pcs, 1)
                : nullptr;
            // The range is widened over both references, so the test below passes only if both
            // agree.
            if (r1 && r1->sb_min_sq_size && r1->sb_max_sq_size) {
                lo = r1->sb_min_sq_size[sb] < lo ? r1->sb_min_sq_size[sb] : lo;
                hi = r1->sb_max_sq_size[sb] > hi ? r1->sb_max_sq_size[sb] : hi;
            }
            // Refinement stops only for a leaf covering the whole superblock whose references used
            // that one size throughout, for example 64 as both minimum and maximum.
            if (g->square_size == ctx->sb_size && lo == g->square_size && hi == g->square_size)
                *up = *down = 0;
        }
    }
    (void)scs;
}

// Limits how many depths above the leaf are tested; *up counts them as a negative number. Call it
// only while *up is below 0, because the second threshold assigns -1 outright.
extern "C" void prune_refinement_parent(const SequenceControlSet *scs, PictureControlSet *pcs,
                                        ModeDecisionContext *ctx, const RefinementPruning *p, uint32_t leaf,
                                        int32_t *up, int64_t offset) {
    const BlockGeometry *g      = get_block_geometry(geometry_table(pcs), leaf);
    const uint32_t       parent = g->parent_square_index;
    // Without a parent cost nothing can be compared: rule 0 drops the parent, rule 1 keeps at most
    // one depth, and other rules leave the range alone.
    if (!ctx->block_coded[parent]) {
        if (p->no_cost_rule == 0)
            *up = 0;
        else if (p->no_cost_rule == 1 && *up < -1)
            *up = -1;
        return;
    }
    int64_t th[2];
    thresholds(scs, p, p->parent_th, offset, th);
    // A parent cheaper than this floor is not dropped by the first threshold, though the second
    // can still limit it to one depth. With extra_cost 0 the floor is 0 and has no effect.
    uint64_t min_cost = 0;
    if (p->extra_cost)
        min_cost = ((depth_full_lambda(ctx) * p->extra_cost * 18000 + 256) >> 9) +
            (((uint64_t)g->width * g->height * p->extra_cost * 240) << 7);
    const uint64_t cp = ctx->blocks[parent].cost;
    // The parent covers four times the leaf's area, so the leaf's cost is scaled by 4. A parent of
    // 5000 against a leaf of 1000 deviates by 25 percent.
    const int64_t  d  = deviation(cp, 4 * ctx->blocks[leaf].cost);
    if (d >= th[0] && cp >= min_cost)
        *up = 0;
    else if (d >= th[1])
        *up = -1;
}

// The counterpart for the depths below, with *down positive. The cost of the children is estimated
// from those that were coded.
extern "C" void prune_refinement_children(const SequenceControlSet *scs, PictureControlSet *pcs,
                                          ModeDecisionContext *ctx, const RefinementPruning *p, uint32_t leaf,
                                          int32_t *down, int64_t offset) {
    const BlockGeometryTable *t     = geometry_table(pcs);
    const BlockGeometry      *g     = get_block_geometry(t, leaf);
    uint64_t                  sum   = 0;
    uint32_t                  count = 0;
    // The first child follows the leaf's own shape entries; each further child lies one whole
    // subtree later.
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
    // Uncoded children are assumed to cost the average of the coded ones: 100, 200 and 300 give
    // 600 / 3 * 4 = 800, to which the rate of signalling the split is added.
    const uint64_t s = split_rate(pcs, ctx, leaf) + sum / count * 4;
    const int64_t  d = deviation(s, ctx->blocks[leaf].cost);
    if (d >= th[0])
        *down = 0;
    else if (d >= th[1])
        *down = 1;
    else if (*down > 2)
        *down = 2;
}
