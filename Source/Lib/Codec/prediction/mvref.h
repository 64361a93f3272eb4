/*
 * Reference motion vectors of a block: its neighbourhood in the mode-info
 * grid, the reference MV stacks and inter-mode contexts per reference-frame
 * type, global-motion MVs and the MVs a mode takes from its stack. The
 * stacks must equal what a decoder derives for the same block, since modes
 * and dynamic reference indices are coded against them.
 * Usable from C and C++.
 */
#ifndef RYX_MVREF_H
#define RYX_MVREF_H

#include <stdint.h>

#include "common/block_geometry.h"
#include "common/definitions.h"
#include "common/md_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;
struct ModeDecisionContext;
struct MdBlock;
struct MacroBlockD;

#define MAX_REF_MV_STACK_SIZE 8
#define REF_CAT_LEVEL 640
#define MV_REF_TYPES 29 /* 8 single references, 12 bidirectional and 9 unidirectional pairs */
#define SINGLE_REF_TYPES 8
#define MAX_TEMPORAL_SAMPLES 19 /* 16 inside a block of 16x16 units and 3 around it */
#define INVALID_MV_WORD 0x80008000u

/* Mode-context bits: NEWMV context (0-2), global-MV flag (3), reference context (4-7). */
#define MODE_CTX_GLOBALMV_BIT 3
#define MODE_CTX_REFMV_OFFSET 4

typedef struct RefMvStackEntry {
    Mv      this_mv; /* for the first reference */
    Mv      comp_mv; /* for the second reference of a pair */
    int32_t weight;
} RefMvStackEntry;

/* Warp samples of one reference: positions relative to the block's top-left
 * corner in 1/8 pel, x then y, and the same positions moved by the neighbour's MV. */
typedef struct WarpSampleSet {
    uint8_t num_samples;
    int32_t sample_pos[2 * 8];
    int32_t sample_pos_ref[2 * 8];
} WarpSampleSet;

/* The type (0..28) of a reference pair; rf[1] <= 0 names a single reference. */
int32_t ref_frame_type_from_pair(const int8_t *rf);
/* The inverse: types below 8 give (type, -1). */
void ref_frame_pair_from_type(int8_t *rf, int32_t type);

/* Removes the 1/8-pel bit without high precision, or rounds to whole pels
 * (a remainder of 4 toward zero) with force_integer_mv. */
void lower_mv_precision(Mv *mv, int32_t allow_hp, int32_t force_integer_mv);
/* The global-motion MV of a block at (mi_row, mi_col). */
Mv ryx_av1_get_gm_mv(const WarpedMotionParams *gm, int32_t allow_hp, BlockSize bsize, int32_t mi_col, int32_t mi_row,
                     int32_t force_integer_mv);

/* Whether the block's above-right neighbour of the motion-vector scans is
 * already coded; sb_mi_size in 4x4 units, partition an AV1 partition type. */
int32_t mv_ref_top_right_available(int32_t sb_mi_size, int32_t bw4, int32_t bh4, int32_t mi_row, int32_t mi_col,
                                   int32_t is_sec_rect, int32_t partition);

/* Points the grid entry of 4x4 unit (mi_row, mi_col) at its array record and returns the record. */
MbModeInfo *point_mi_grid_entry(struct PictureControlSet *pcs, int32_t mi_row, int32_t mi_col);

/* Fills the current block's MacroBlockD (ctx->current_block->mbd) from
 * ctx->current_geometry, ctx->blk_origin_x/y and the superblock's tile, and
 * stores the block's partition into its first grid record. */
void ryx_av1_setup_macroblockd(struct PictureControlSet *pcs, struct ModeDecisionContext *ctx);

/* Stacks, stack counts and inter-mode contexts of the listed types, in list order. */
void ryx_av1_build_ref_mv_stacks(struct ModeDecisionContext *ctx, struct MdBlock *blk, const BlockGeometry *geom,
                                 uint16_t origin_x, uint16_t origin_y, const uint8_t *ref_types, uint32_t count,
                                 struct PictureControlSet *pcs);

/* The candidate, near and reference MVs a mode takes from its type's stack;
 * MVs a mode does not take are left as they are. */
void ryx_av1_get_mode_mvs_from_stack(const struct ModeDecisionContext *ctx, const struct MacroBlockD *xd,
                                     int32_t ref_type, int32_t is_compound, uint32_t mode, int32_t drl_index,
                                     Mv *cand_mv, Mv *near_mv, Mv *ref_mv);
/* Entries 0 and 1 of a single reference's stack (the invalid MV past the count), at the picture's precision. */
void ryx_av1_get_nearest_near_mvs(int32_t allow_hp, const RefMvStackEntry (*stacks)[MAX_REF_MV_STACK_SIZE],
                                  const struct MacroBlockD *xd, int32_t ref_frame, Mv *nearest, Mv *near_mv,
                                  int32_t force_integer_mv);

#ifdef __cplusplus
}
#endif

#endif
