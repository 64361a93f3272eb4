/*
 * Intra block copy candidates of a block: the displacement search over the
 * already coded part of the tile (the superblock rows above and the area to
 * the left of the current superblock) and the candidates it yields.
 */
#ifndef RYX_MD_INTRABC_H
#define RYX_MD_INTRABC_H

#include "motion/mcomp.h"
#include "mode_decision/md_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

#define INTRABC_MAX_DVS 2

/* Whole-pel search regions of a block at (mi_row, mi_col) of bw x bh pixels:
 * 0 the superblock rows above, 1 the area left of the current superblock;
 * returns the number of regions (1 with single_region). */
uint32_t intrabc_regions(const TileBounds *tile, int32_t mi_row, int32_t mi_col, int32_t bw, int32_t bh,
                         int32_t sb_mi_size, int32_t sb_mi_log2, uint8_t single_region, MvLimits regions[2]);
/* Prints the always-shown "ASSERT_ERRRR" line when the condition is false. */
void     intrabc_assert(int32_t condition);
/* Up to two displacement vectors (eighth pels) of the current block; 0 found
 * also when the search's scratch cannot be allocated. */
void     intrabc_search(struct PictureControlSet *pcs, ModeDecisionContext *ctx, const struct SequenceControlSet *scs,
                        MdBlock *blk, Mv *dvs, uint32_t *dv_count);
/* One candidate per displacement vector found. */
void     inject_intrabc_candidates(struct PictureControlSet *pcs, ModeDecisionContext *ctx,
                                   const struct SequenceControlSet *scs, MdBlock *blk, uint32_t *count);

#ifdef __cplusplus
}
#endif

#endif
