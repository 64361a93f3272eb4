/*
 * Block geometry: every block that mode decision may examine inside one
 * superblock, in search order, with its position, size, shape, chroma
 * presence, transform layouts and the index links between squares and shapes.
 * One table per geometry mode, built once per process and then only read, so
 * that encoders of different modes can run side by side.
 *
 * Also here: the 64x64 quad-tree table, the mini-GOP table and ryx_log2f.
 */
#ifndef RYX_BLOCK_GEOMETRY_H
#define RYX_BLOCK_GEOMETRY_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "common/definitions.h"
#include "dsp/kernel_ptr.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BLOCK_GEOMETRY_MODE_COUNT 11 /* modes 0..9, and 10 for any other value */
#define MAX_BLOCK_GEOMETRY_ENTRIES 4421 /* mode 9 */
#define BLOCK_GEOMETRY_DEPTHS 6
#define MAX_TX_DEPTH_COUNT 3
#define MAX_TX_BLOCKS_PER_DEPTH 16
#define SB64_BLOCK_COUNT 85
#define MINI_GOP_ENTRY_COUNT 31

/* Partition shapes of a square, in the encoder's numbering. */
enum {
    GEOM_SHAPE_NONE    = 0,
    GEOM_SHAPE_HORZ    = 1,
    GEOM_SHAPE_VERT    = 2,
    GEOM_SHAPE_HORZ_4  = 3,
    GEOM_SHAPE_VERT_4  = 4,
    GEOM_SHAPE_HORZ_A  = 5,
    GEOM_SHAPE_HORZ_B  = 6,
    GEOM_SHAPE_VERT_A  = 7,
    GEOM_SHAPE_VERT_B  = 8,
    GEOM_SHAPE_COUNT   = 9
};

/* One block; sizes and positions in luma samples, positions relative to the
 * superblock's top-left corner. */
typedef struct BlockGeometry {
    uint32_t shape;
    uint8_t  origin_x;
    uint8_t  origin_y;
    bool     has_uv; /* the block carries the chroma of its area */
    uint8_t  square_size; /* side of the square the block is a part of */
    uint8_t  width;
    uint8_t  height;
    uint8_t  width_uv; /* half the luma size, at least 4 */
    uint8_t  height_uv;
    int32_t  block_size; /* BlockSize */
    int32_t  block_size_uv; /* BlockSize of the 4:2:0 chroma */
    uint8_t  tx_count[MAX_TX_DEPTH_COUNT];
    uint8_t  tx_size[MAX_TX_DEPTH_COUNT]; /* TxSize */
    uint8_t  tx_size_uv[MAX_TX_DEPTH_COUNT];
    uint8_t  tx_width[MAX_TX_DEPTH_COUNT];
    uint8_t  tx_height[MAX_TX_DEPTH_COUNT];
    uint8_t  tx_width_uv[MAX_TX_DEPTH_COUNT];
    uint8_t  tx_height_uv[MAX_TX_DEPTH_COUNT];
    /* [order][depth][transform block]: order 0 raster over the block, order 1
     * depth-2 blocks grouped by their depth-1 block. */
    uint8_t  tx_origin_x[2][MAX_TX_DEPTH_COUNT][MAX_TX_BLOCKS_PER_DEPTH];
    uint8_t  tx_origin_y[2][MAX_TX_DEPTH_COUNT][MAX_TX_BLOCKS_PER_DEPTH];
    uint16_t block_index;
    uint8_t  index_in_square; /* running number among all parts of all shapes of the square */
    uint16_t square_index; /* the none entry of the block's square */
    uint16_t parent_square_index; /* the none entry of the square one depth up; 0 at depth 0 */
    uint8_t  part_count;
    uint8_t  part_index;
    uint8_t  quadrant; /* of the square in its parent: 0 TL, 1 TR, 2 BL, 3 BR */
    int32_t  geometry_mode;
    uint8_t  depth; /* log2(superblock / square size), 5 beyond a sixteenth */
    uint16_t square_part_count; /* from a square's none entry to its first child square */
    uint16_t square_subtree_size; /* from a square's none entry to the next square of its depth */
    bool     is_last_quadrant;
    bool     similar; /* another part-0 entry has the same block size and origin */
    uint8_t  similar_count;
    uint16_t similar_list[3];
} BlockGeometry;

typedef struct BlockGeometryTable {
    int32_t        geometry_mode;
    uint32_t       sb_size;
    uint32_t       max_depth; /* depth levels: square sizes sb_size .. sb_size >> (max_depth - 1) */
    uint32_t       shape_count;
    uint32_t       entry_count;
    uint16_t       square_part_count[BLOCK_GEOMETRY_DEPTHS];
    uint16_t       square_subtree_size[BLOCK_GEOMETRY_DEPTHS];
    BlockGeometry *entries;
} BlockGeometryTable;

/* The table of the geometry mode (values outside 0..9 give mode 10), built on
 * the first request of the process and never changed afterwards; safe to call
 * from several threads. Needs the kernel table (ryx_log2f) set up. */
const BlockGeometryTable *build_block_geometry_table(int32_t geometry_mode);

/* No bounds check. */
static inline const BlockGeometry *get_block_geometry(const BlockGeometryTable *table, uint32_t index) {
    return &table->entries[index];
}
/* block_index of the first shape-0 entry with that origin and square size; 0 when none.
 * The last argument is accepted for the callers' convenience and not used. */
uint16_t find_block_geometry_index(const BlockGeometryTable *table, uint32_t origin_x, uint32_t origin_y,
                                   uint32_t square_size, int32_t unused);
/* Parts of the shape at loop index `shape` (0..8) of a square of the given size. */
uint32_t part_count_of_shape(uint32_t shape, uint32_t square_size);

/* Chroma transform: 64-sample sides coded as 32. */
TxSize adjust_tx_size_uv(TxSize tx_size);
/* BLOCK_INVALID for a size AV1 does not allow. */
BlockSize get_plane_block_size(BlockSize block_size, int32_t subsampling_x, int32_t subsampling_y);
/* TX_INVALID for an invalid subsampled size. */
TxSize get_max_uv_tx_size(BlockSize block_size, int32_t subsampling_x, int32_t subsampling_y);
/* Plane 0: the largest rectangular transform; other planes the 4:2:0 chroma one. */
TxSize get_max_tx_size(BlockSize block_size, int32_t plane);

/* One block of the 64x64 quad-tree, in depth-first order. */
typedef struct Sb64BlockEntry {
    uint8_t depth; /* 0..3 */
    uint8_t size; /* 64, 32, 16, 8 */
    uint8_t size_log2;
    uint8_t origin_x;
    uint8_t origin_y;
    uint8_t raster_index; /* among the blocks of its size in the 64x64 area */
    uint8_t quadrant_32x32; /* 1..4, 0 for the 64x64 block */
} Sb64BlockEntry;
const Sb64BlockEntry *get_sb64_block_entry(uint32_t index);

/* One node of the 32-picture binary tree of mini-GOPs, in pre-order. */
typedef struct MiniGopEntry {
    uint8_t hierarchical_levels;
    uint8_t start_index;
    uint8_t end_index;
    uint8_t length;
} MiniGopEntry;
const MiniGopEntry *get_mini_gop_entry(uint32_t index);

/* Position of the highest set bit; 0 for 0 and 1. */
uint32_t ryx_log2f_c(uint32_t x);
uint32_t ryx_log2f_sse2(uint32_t x);
extern RYX_KERNEL(uint32_t(uint32_t x)) ryx_log2f;

#ifdef __cplusplus
}
#endif

#endif
