/*
 * Partition decisions of mode decision from the per-block costs: the best
 * non-square shape of a square, the bottom-up choice between a square and
 * its four quadrants, and the early comparison of the quadrants decided so
 * far with their parent.
 */
#ifndef RYX_PARTITION_COSTS_H
#define RYX_PARTITION_COSTS_H

#include <stdint.h>

#include "common/definitions.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;
struct ModeDecisionContext;

/* Cost of a block that was not decided. */
#define MAX_MODE_COST 110035267545600ull

/* The partition type of a geometry shape (GEOM_SHAPE_*). */
PartitionType partition_of_shape(uint32_t shape);

/* After the last block of the current shape: the shape's summed cost with
 * its partition rate. A complete shape becomes the square's result unless
 * `compare` is set and the square already costs no more. */
uint64_t ryx_aom_nsq_shape_decision(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                                    uint8_t compare);

/* Walks up from a square while it is the last quadrant of its parent and
 * keeps, at each level, the parent or its split. Returns the highest block
 * kept unsplit (the starting block when none was). */
uint32_t ryx_aom_inter_depth_decision(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                                      uint32_t last_index);

/* Parent cost (MAX_MODE_COST when not decided) and split cost (quadrants
 * plus split rate; MAX_MODE_COST when a quadrant inside the picture is not
 * decided or none is inside) of the quadrants ending at `last_quadrant`. */
void compute_depth_costs(struct ModeDecisionContext *ctx, const struct PictureControlSet *pcs,
                         uint32_t last_quadrant, uint32_t parent, uint32_t step, uint64_t *parent_cost,
                         uint64_t *split_cost);

/* While the quadrants of `parent` are decided: the parent's cost and the cost
 * of the quadrants before the current block plus the split rate. */
void compute_children_cost(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx, uint32_t parent,
                           uint32_t step, uint64_t *parent_cost, uint64_t *split_cost);
/* The same for the light first pass: the parent's partition contexts are
 * marked unknown instead of copied. */
void compute_children_cost_light(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                                 uint32_t parent, uint32_t step, uint64_t *parent_cost, uint64_t *split_cost);

#ifdef __cplusplus
}
#endif

#endif
