/*
 * Super-block object: one per superblock of a picture control set, in raster
 * order. It carries the superblock's position, quantizer and tile, and the
 * storage into which the encode pass writes the final coding decisions that
 * entropy coding reads.
 */
#ifndef RYX_SUPERBLOCK_H
#define RYX_SUPERBLOCK_H

#include <stdint.h>

#include "common/md_types.h"
#include "common/tile_layout.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;

/* The tile that contains a superblock. */
typedef struct SbTileInfo {
    TileBounds bounds;
    int32_t    tile_index; /* tile row x tile columns + tile column */
} SbTileInfo;

typedef struct SuperBlock {
    void (*destructor)(void *);
    struct PictureControlSet *pcs; /* the owner */
    FinalBlockInfo           *final_blk_arr; /* not initialised; filled by the encode pass */
    ModeDecisionCandidate    *candidate; /* one record, not initialised */
    uint32_t                 *partition_array; /* AV1 partition per block-geometry entry */
    uint32_t                  index; /* raster order */
    uint32_t                  org_x;
    uint32_t                  org_y;
    uint8_t                   qindex;
    SbTileInfo                tile_info;
    uint16_t                  final_blk_cnt; /* entries of final_blk_arr that are set, palettes owned */
    struct MacroBlockD       *av1xd; /* what the writer fills for each final block */
    uint8_t                   final_blk_arr_borrowed; /* final_blk_arr is the owner's */
} SuperBlock;

/* Whether every block-size restriction level the preset can choose keeps
 * mode decision from blocks smaller than `size`. */
uint8_t preset_min_block_size_at_least(int32_t enc_mode, uint8_t rtc, uint8_t size);

/* Final blocks a superblock can hold: the superblock size and the smallest
 * block mode decision may choose at the preset decide it. */
uint32_t sb_final_block_capacity(uint8_t sb_size, int32_t enc_mode, uint8_t rtc, int32_t screen_content_mode);

/* The owner allocates sb zero-filled. 0, or 0x80001000 after which the owner
 * runs the destructor and frees the record. qindex, tile and final count are
 * not touched. */
int32_t sb_object_ctor(SuperBlock *sb, uint8_t sb_size, uint16_t origin_x, uint16_t origin_y, uint16_t index,
                       int32_t enc_mode, uint8_t rtc, int32_t screen_content_mode, uint16_t block_count,
                       struct PictureControlSet *pcs);
/* sb_object_ctor with the final blocks in `final_blocks` (the superblock's
 * capacity of zero-filled entries that the caller keeps and frees). */
int32_t sb_object_ctor_in(SuperBlock *sb, uint8_t sb_size, uint16_t origin_x, uint16_t origin_y, uint16_t index,
                          int32_t enc_mode, uint8_t rtc, int32_t screen_content_mode, uint16_t block_count,
                          struct PictureControlSet *pcs, FinalBlockInfo *final_blocks);
/* Frees the arrays and the palettes of the final blocks; the owner frees the record. */
void sb_object_dtor(void *sb);

#ifdef __cplusplus
}
#endif

#endif
