/*
 * Partition decisions from the per-block costs of mode decision.
 */
#include "mode_decision/partition_costs.h"

#include "common/block_geometry.h"
#include "mode_decision/md_context.h"
#include "mode_decision/mode_rates.h"
#include "picture/pcs.h"
#include "picture/sequence_control_set.h"

namespace {

// Written to both partition contexts of a parent when the light pass does not copy them from the
// first quadrant.
constexpr uint8_t kUnknownPartitionContext = 255;

const BlockGeometry *geometry_of(const PictureControlSet *pcs, uint32_t index) {
    return get_block_geometry(build_block_geometry_table((int32_t)pcs->scs->block_geometry_mode), index);
}

const SbGeometry &sb_geometry_of(const PictureControlSet *pcs, const ModeDecisionContext *ctx) {
    return *md_sb_geometry(pcs, ctx->sb_index);
}

/* Lambda-scaled rate of coding `type` at the square `index`, with the
 * picture's exact-split setting unless the caller needs the exact rate. */
uint64_t partition_rate_cost(const PictureControlSet *pcs, const ModeDecisionContext *ctx, uint32_t index,
                             PartitionType type, uint8_t exact_split) {
    // The lambda follows the bit depth of the decision: entry 1 when hbd_md is set, entry 0
    // otherwise.
    return ryx_av1_partition_rate_cost(pcs, ctx, index, type, ctx->partition_lambda[ctx->hbd_md ? 1 : 0],
                                       exact_split, ctx->rate_tables);
}

uint8_t picture_exact_split(const PictureControlSet *pcs) { return pcs->md_signals.exact_split; }

// Works from ctx->current_geometry, so it must run while the current block is a quadrant of
// `parent`, with `step` the index distance between neighbouring quadrants.
void children_cost(const PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t parent, uint32_t step,
                   uint64_t *parent_cost, uint64_t *split_cost, bool copy_contexts) {
    // With no parent cost to compare against, the pair MAX_MODE_COST and 0 makes the split look
    // cheaper, so a caller comparing the two does not give up on the quadrants.
    if (!ctx->block_cost_valid[parent]) {
        *parent_cost = MAX_MODE_COST;
        *split_cost  = 0;
        return;
    }
    const BlockGeometry *g   = ctx->current_geometry;
    uint64_t             sum = 0;
    // Walks back over the quadrants already passed: for quadrant 2 it visits square_index - step
    // and square_index - 2 * step. For quadrant 0 the sum stays 0 and the split cost is the rate
    // alone.
    for (uint32_t i = 1; i <= g->quadrant; ++i) {
        const uint32_t q = g->square_index - i * step;
        // A quadrant without a valid cost adds nothing, so the sum covers just the decided ones.
        if (ctx->block_cost_valid[q])
            sum += ctx->blocks[q].cost;
    }
    MdBlock       &p     = ctx->blocks[parent];
    const MdBlock &first = ctx->blocks[g->square_index - g->quadrant * step];
    // The parent's contexts are stored before the split rate is requested for that same parent
    // index; keep this order.
    p.left_partition_ctx  = copy_contexts ? first.left_partition_ctx : kUnknownPartitionContext;
    p.above_partition_ctx = copy_contexts ? first.above_partition_ctx : kUnknownPartitionContext;
    *split_cost           = sum + partition_rate_cost(pcs, ctx, parent, PARTITION_SPLIT, 1);
    *parent_cost          = p.cost;
}

} // namespace

// The table is indexed by shape, so its order must follow the GEOM_SHAPE_* values. An index past
// the end gives PARTITION_NONE.
extern "C" PartitionType partition_of_shape(uint32_t shape) {
    static const PartitionType kByShape[GEOM_SHAPE_COUNT] = {
        PARTITION_NONE,   PARTITION_HORZ,   PARTITION_VERT,   PARTITION_HORZ_4, PARTITION_VERT_4,
        PARTITION_HORZ_A, PARTITION_HORZ_B, PARTITION_VERT_A, PARTITION_VERT_B};
    return shape < GEOM_SHAPE_COUNT ? kByShape[shape] : PARTITION_NONE;
}

// The current geometry must be the last part of the shape, because the first part is found by
// counting back: block_index 12 with part_count 4 covers blocks 9 to 12.
extern "C" uint64_t ryx_aom_nsq_shape_decision(const PictureControlSet *pcs, ModeDecisionContext *ctx,
                                               uint8_t compare) {
    const BlockGeometry *g      = ctx->current_geometry;
    const SbGeometry    &sbg    = sb_geometry_of(pcs, ctx);
    const uint32_t       first  = g->block_index + 1u - g->part_count;
    uint64_t             sum    = 0;
    bool                 decided = true;
    for (uint32_t k = 0; k < g->part_count; ++k) {
        const uint32_t idx = first + k;
        // Later parts that are not flagged inside are left out of both the sum and the validity
        // test; the first part is counted in any case.
        if (k && !sbg.block_inside[idx])
            continue;
        // One undecided part blocks the update of the square below, but its stored cost still
        // enters the returned sum.
        decided = decided && ctx->block_cost_valid[idx];
        sum += ctx->blocks[idx].cost;
    }
    const PartitionType type = partition_of_shape(g->shape);
    sum += partition_rate_cost(pcs, ctx, g->square_index, type, picture_exact_split(pcs));
    if (!decided)
        return sum;
    MdBlock &sq = ctx->blocks[g->square_index];
    // A tie keeps the square's earlier result. Without `compare`, or when the square has no valid
    // cost yet, a complete shape overwrites it.
    if (compare && ctx->block_cost_valid[g->square_index] && sq.cost <= sum)
        return sum;
    ctx->block_cost_valid[g->square_index] = 1;
    sq.cost                                = sum;
    sq.partition                           = type;
    sq.best_first_block                    = (uint16_t)first;
    return sum;
}

// `step` is the index distance between sibling quadrants: with last_quadrant 20 and step 5 the
// four are 5, 10, 15 and 20.
extern "C" void compute_depth_costs(ModeDecisionContext *ctx, const PictureControlSet *pcs, uint32_t last_quadrant,
                                    uint32_t parent, uint32_t step, uint64_t *parent_cost, uint64_t *split_cost) {
    const SbGeometry &sbg = sb_geometry_of(pcs, ctx);
    const uint32_t    pic_w = pcs->ppcs->aligned_width, pic_h = pcs->ppcs->aligned_height;
    bool              any_inside = false, missing = false;
    uint64_t          sum        = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t       q = last_quadrant - (3 - i) * step;
        const BlockGeometry *g = geometry_of(pcs, q);
        // A quadrant counts as inside when its top-left sample lies within the aligned picture
        // size; one that starts outside may stay undecided without ruling out the split.
        if (sbg.x + g->origin_x < pic_w && sbg.y + g->origin_y < pic_h) {
            any_inside = true;
            missing    = missing || !ctx->block_cost_valid[q];
        }
        if (ctx->block_cost_valid[q])
            sum += ctx->blocks[q].cost;
    }
    *split_cost = MAX_MODE_COST;
    // The first quadrant shares the parent's top-left corner, so its partition contexts hold for
    // the parent too. They are copied before the split rate is asked for.
    if (any_inside && !missing) {
        MdBlock       &p  = ctx->blocks[parent];
        const MdBlock &q0 = ctx->blocks[last_quadrant - 3 * step];
        p.left_partition_ctx  = q0.left_partition_ctx;
        p.above_partition_ctx = q0.above_partition_ctx;
        *split_cost           = sum + partition_rate_cost(pcs, ctx, parent, PARTITION_SPLIT, picture_exact_split(pcs));
    }
    *parent_cost = ctx->block_cost_valid[parent] ? ctx->blocks[parent].cost : MAX_MODE_COST;
}

extern "C" uint32_t ryx_aom_inter_depth_decision(const PictureControlSet *pcs, ModeDecisionContext *ctx,
                                                 uint32_t last_index) {
    const BlockGeometry *g = geometry_of(pcs, last_index);
    // If the block itself is split, or siblings are still to come, no parent can be decided yet.
    if (ctx->blocks[last_index].split_flag || !g->is_last_quadrant)
        return last_index;
    uint32_t kept = last_index, current = last_index;
    // Each round settles one parent, which then serves as the current quadrant of the next level.
    // The climb ends at a square that is not the last of its four.
    while (g->is_last_quadrant) {
        const uint32_t parent = g->parent_square_index;
        uint64_t       parent_cost, split_cost;
        compute_depth_costs(ctx, pcs, current, parent, g->square_subtree_size, &parent_cost, &split_cost);
        // The bias is in thousandths, 0 meaning none: 950 turns a split cost of 2000 into 1900.
        // MAX_MODE_COST is left unscaled because the test below recognises it by equality.
        if (ctx->depth_bias_split && split_cost != MAX_MODE_COST)
            split_cost = split_cost * ctx->depth_bias_split / 1000;
        MdBlock &p = ctx->blocks[parent];
        // Neither choice has a cost, so the parent is marked split and its cost is not made valid;
        // the level above then finds this quadrant undecided.
        if (parent_cost == MAX_MODE_COST && split_cost == MAX_MODE_COST) {
            p.partition  = PARTITION_SPLIT;
            p.split_flag = 1;
        } else {
            // An undecided parent keeps the full MAX_MODE_COST without bias, so a smaller split
            // cost wins. Otherwise, with a bias of 990, a parent of 1000 gives threshold 990 and
            // still beats a split of 995.
            const uint64_t threshold = parent_cost == MAX_MODE_COST ? parent_cost * 1000 / 1000
                                                                    : parent_cost * ctx->depth_bias_parent / 1000;
            if (threshold > split_cost) {
                // The stored cost includes the split bias, so the biased value is what the next
                // level sums.
                p.cost       = split_cost;
                p.partition  = PARTITION_SPLIT;
                p.split_flag = 1;
            } else {
                p.split_flag = 0;
                p.cost       = parent_cost;
                kept         = parent;
            }
            // Must be set before climbing, since compute_depth_costs reads it for this square as a
            // quadrant of the next parent.
            ctx->block_cost_valid[parent] = 1;
        }
        current = parent;
        g       = geometry_of(pcs, current);
    }
    return kept;
}

extern "C" void compute_children_cost(const PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t parent,
                                      uint32_t step, uint64_t *parent_cost, uint64_t *split_cost) {
    children_cost(pcs, ctx, parent, step, parent_cost, split_cost, true);
}

extern "C" void compute_children_cost_light(const PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t parent,
                                            uint32_t step, uint64_t *parent_cost, uint64_t *split_cost) {
    children_cost(pcs, ctx, parent, step, parent_cost, split_cost, false);
}
