/*
 * The coded blocks of a superblock in coding order, from the partition that
 * mode decision chose at each square: the encode pass and the finalisation
 * walk them alike.
 */
#ifndef RYX_SB_BLOCK_WALK_H
#define RYX_SB_BLOCK_WALK_H

#include <stdint.h>

#include "common/block_geometry.h"
#include "common/definitions.h"
#include "mode_decision/md_context.h"
#include "picture/pcs.h"
#include "picture/sequence_control_set.h"

#ifdef __cplusplus

/* Blocks of a partition, and the geometry offset of its first block from its
 * square (64-sample squares and smaller; 128-sample squares have no
 * four-way partitions). */
static const uint8_t partition_block_count[PARTITION_TYPES]        = {1, 2, 2, 0, 3, 3, 3, 3, 4, 4};
static const uint8_t partition_first_block[PARTITION_TYPES]        = {0, 1, 3, 0, 13, 16, 19, 22, 5, 9};
static const uint8_t partition_first_block_128[PARTITION_TYPES]    = {0, 1, 3, 0, 5, 8, 11, 14, 0, 0};

/* The geometry of a superblock: the picture's own (resize, super-resolution), else the sequence's. */
static inline const SbGeometry *sb_geometry_of(const SequenceControlSet *scs, const PictureParentControlSet *ppcs,
                                               uint32_t sb_index) {
    return ppcs->sb_geom ? &ppcs->sb_geom[sb_index] : scs->sb_geom ? &scs->sb_geom[sb_index] : NULL;
}

/* on_square(m) for every square the walk reaches (before its blocks); then
 * on_block(m, i) for each block i of its partition that lies in the picture.
 * Returns false as soon as a callback does. */
template <class OnSquare, class OnBlock>
bool walk_sb_coded_blocks(const BlockGeometryTable *table, uint32_t block_count, const MdBlock *blocks,
                          const SbGeometry *sb_geom, OnSquare on_square, OnBlock on_block) {
    uint32_t m = 0;
    while (m < block_count) {
        const BlockGeometry *g = get_block_geometry(table, m);
        if (!on_square(m))
            return false;
        const uint32_t partition = blocks[m].partition;
        if (partition == PARTITION_SPLIT) {
            m += g->square_part_count;
            continue;
        }
        if (partition < PARTITION_TYPES) {
            const uint8_t *first = g->square_size == 128 ? partition_first_block_128 : partition_first_block;
            for (uint32_t k = 0; k < partition_block_count[partition]; ++k) {
                const uint32_t i = m + first[partition] + k;
                if (i < block_count && (!sb_geom || sb_geom->block_inside[i]) && !on_block(m, i))
                    return false;
            }
        }
        m += g->square_subtree_size;
    }
    return true;
}

#endif

#endif
