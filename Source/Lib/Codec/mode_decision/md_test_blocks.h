/*
 * The list of blocks a mode-decision pass tests in a superblock: every block
 * from the superblock size down to the smallest allowed one before the first
 * pass, and, for the second pass, the blocks the first pass chose with the
 * parents and children around them that the depth refinement adds.
 */
#ifndef RYX_MD_TEST_BLOCKS_H
#define RYX_MD_TEST_BLOCKS_H

#include "mode_decision/md_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Smallest square size the superblock may test. */
uint8_t md_min_block_size(const ModeDecisionContext *ctx);

/* Shapes of the square `block_index` (GEOM_SHAPE_*), in test order. */
void get_nsq_shapes_to_test(const struct PictureControlSet *pcs, const ModeDecisionContext *ctx,
                            const BlockGeometry *geom, uint32_t block_index, uint32_t *shapes, uint8_t *count);
/* Clears the coded and cost-valid flags and fills the context's list. */
void build_sb_test_block_list(const struct SequenceControlSet *scs, struct PictureControlSet *pcs,
                              ModeDecisionContext *ctx, uint8_t test_all);
/* Marks the second pass's blocks from the first pass's decisions; sets
 * pred_depth_only when nothing is added around any chosen block. */
void refine_pd1_depths(const struct SequenceControlSet *scs, struct PictureControlSet *pcs, ModeDecisionContext *ctx,
                       uint16_t sb_index);

#ifdef __cplusplus
}
#endif

#endif
