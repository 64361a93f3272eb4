/*
 * Sub-pel refinement of full-pel MVs to 1/2, 1/4 and 1/8 pel: the pruned
 * tree search (TPL and mode decision), the mode-decision variant measured on
 * upsampled predictions, and the OBMC variant.
 * Usable from C and C++.
 */
#ifndef RYX_SUBPEL_SEARCH_H
#define RYX_SUBPEL_SEARCH_H

#include <stdint.h>

#include "common/definitions.h"
#include "motion/mcomp.h"
#include "motion/mv_cost.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ModeDecisionContext;
struct MacroBlockD;
struct AV1Common;

typedef struct SubpelBuffer {
    const uint8_t *buf;
    int32_t        stride;
} SubpelBuffer;

typedef struct SubpelVarParams {
    const MeFnEntry *fns;
    int32_t          upsampled_mode; /* filter of the upsampled prediction */
    SubpelBuffer     ref_buf; /* the block's position at MV (0, 0) */
    SubpelBuffer     src_buf;
    int32_t          block_w;
    int32_t          block_h;
    int32_t          fullpel_bias_percent;
} SubpelVarParams;

typedef struct SubpelSearchParams {
    int32_t           high_precision;
    uint8_t           stop_level; /* 0 stops at 1/8, 1 at 1/4, 2 at 1/2 pel */
    int32_t           steps_per_level; /* above 1: the second-level check */
    int32_t           flat_threshold;
    uint8_t           early_exit_weight;
    int32_t           stop_percent;
    uint8_t           prune_level;
    uint8_t           no_error_record;
    uint8_t           list_index;
    uint8_t           ref_index;
    int32_t           x_min, x_max, y_min, y_max; /* eighth pels, inclusive */
    ryx_mv_cost_param cost_params;
    SubpelVarParams   var_params;
} SubpelSearchParams;

/* The eighth-pel limits of a search from the full-pel window and the reference MV. */
void ryx_av1_set_subpel_mv_search_range(SubpelSearchParams *params, const MvLimits *limits, const Mv *ref_mv);

uint32_t subpel_tree_search_md(struct ModeDecisionContext *ctx, struct MacroBlockD *xd, const struct AV1Common *cm,
                               const SubpelSearchParams *params, Mv start_mv, Mv *best_mv, uint32_t *distortion,
                               uint32_t *sse, int32_t q, BlockSize bsize, uint8_t skip);
uint32_t ryx_av1_subpel_tree_search_pruned(struct ModeDecisionContext *ctx, struct MacroBlockD *xd,
                                           const struct AV1Common *cm, const SubpelSearchParams *params,
                                           Mv start_mv, Mv *best_mv, uint32_t *distortion, uint32_t *sse, int32_t q,
                                           BlockSize bsize, uint8_t skip);

/* The OBMC refinement of a full-pel best (whole pels in, eighth pels out) by the weighted
 * error of ctx's weighted source and mask; upsampled_mode 0 measures with the plain kernels. */
uint32_t ryx_av1_subpel_tree_search(struct ModeDecisionContext *ctx, FullpelSearchState *state,
                                    const struct AV1Common *cm, int32_t mi_row, int32_t mi_col, Mv *best_mv,
                                    const Mv *ref_mv, int32_t allow_hp, int32_t err_per_bit, const MeFnEntry *fn,
                                    int32_t stop_level, int32_t steps_per_level, const int32_t *joint_cost,
                                    const int32_t *const comp_cost[2], uint32_t *distortion, uint32_t *sse,
                                    int32_t ref_index, int32_t upsampled_mode);

#ifdef __cplusplus
}
#endif

#endif
