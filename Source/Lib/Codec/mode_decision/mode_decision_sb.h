/*
 * Mode decision of a superblock: the walk over the test-block list, the
 * per-block set-up, the shape and depth decisions between blocks and the
 * upkeep of the picture's neighbour arrays as blocks are decided.
 */
#ifndef RYX_MODE_DECISION_SB_H
#define RYX_MODE_DECISION_SB_H

#include "mode_decision/md_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Neighbour-array sets of a tile. */
enum { MD_NA_SET_WORKING = 0, MD_NA_SET_SQUARE = 1, MD_NA_SET_SUPERBLOCK = 2 };

/* Partition-context bytes (above, left) a decided block leaves. */
void md_partition_context_of(BlockSize bsize, uint8_t *above, uint8_t *left);
/* Transform size a block size codes at a transform depth (0..2). */
TxSize md_tx_size_of_depth(BlockSize bsize, uint32_t depth);

void    md_select_neighbor_arrays(struct PictureControlSet *pcs, ModeDecisionContext *ctx);
/* Palette record with its colour map; 0 or 0x80001000, leaving no partial record. */
int32_t md_alloc_block_palette(MdBlock *blk);
void    md_init_block(struct PictureControlSet *pcs, ModeDecisionContext *ctx, uint8_t split_flag,
                      uint32_t block_index);
void    md_load_partition_context(ModeDecisionContext *ctx);
void    md_update_neighbor_arrays(struct PictureControlSet *pcs, ModeDecisionContext *ctx);
void    md_update_block_neighbors(struct PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t block_index);
void    md_update_shape_neighbors(struct PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t first_block);
void    md_copy_neighbor_arrays(struct PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t src_set,
                                uint32_t dst_set, uint32_t square_index);
void    md_copy_block(struct PictureControlSet *pcs, ModeDecisionContext *ctx, const MdBlock *src, MdBlock *dst);
/* The first coded block of the same position and size in another shape. */
void    find_redundant_block(const BlockGeometry *geom, const ModeDecisionContext *ctx, uint8_t *found,
                             uint16_t *index);
/* A non-square block: takes over the decision of its redundant
 * block when one is coded; true when the block needs no evaluation. */
bool    md_reuse_redundant_block(struct PictureControlSet *pcs, ModeDecisionContext *ctx);
/* The regular mode-decision pass over the superblock's test-block list. */
void ryx_aom_mode_decision_sb(const struct SequenceControlSet *scs, struct PictureControlSet *pcs,
                              ModeDecisionContext *ctx, const MdTestBlock *test_blocks);
/* The picture's 16-bit input with the superblock's part packed (once per superblock). */
UdPictureBufferDesc *md_pack_sb_input16(const struct SequenceControlSet *scs, struct PictureControlSet *pcs,
                                        ModeDecisionContext *ctx, const UdPictureBufferDesc *input);

#ifdef __cplusplus
}
#endif

#endif
