// Allocation failures keep naming the component as published.
#define RYX_ALLOC_SITE "Source/Lib/Codec/coding_unit.cpp"
#include "picture/superblock.h"

#include "presets/enc_mode_config.h"
#include "common/macroblockd.h"
#include "encode/sb_finalize.h"
#include "base/ryx_object.h"

/* Restriction classes the preset rules distinguish. */
static const uint8_t RESTRICTION_CLASS_COUNT = 5;

// Walks both values of the flag and the five restriction classes, gets the smallest block size for
// each resulting level, and gives 0 at the first one below `size`. A 1 therefore holds for all the
// combinations tried, so a buffer can be sized without knowing which one a picture will use.
extern "C" uint8_t preset_min_block_size_at_least(int32_t enc_mode, uint8_t rtc, uint8_t size) {
    for (uint8_t flag = 0; flag <= 1; ++flag) {
        for (uint8_t cls = 0; cls < RESTRICTION_CLASS_COUNT; ++cls) {
            const uint8_t level = block_size_restriction_level((int8_t)enc_mode, flag, cls, rtc);
            uint8_t       min_size;
            set_block_size_restriction_controls(NULL, level, NULL, NULL, &min_size);
            if (min_size < size)
                return 0;
        }
    }
    return 1;
}

// Most of the counts are the superblock area divided by a block area: the 16384 samples of a
// 128x128 superblock make 1024 blocks of 4x4, 256 of 8x8 or 64 of 16x16. With 4x4 ruled out and
// min8 true, a 64x64 superblock gets 256 / 4 = 64 entries.
extern "C" uint32_t sb_final_block_capacity(uint8_t sb_size, int32_t enc_mode, uint8_t rtc,
                                            int32_t screen_content_mode) {
    const bool min8  = preset_min_block_size_at_least(enc_mode, rtc, 8);
    const bool min16 = preset_min_block_size_at_least(enc_mode, rtc, 16);
    const bool no4x4 = disallow_4x4_blocks((int8_t)enc_mode);
    const bool no8x8 = disallow_8x8_blocks((int8_t)enc_mode, rtc, (uint8_t)screen_content_mode);
    uint32_t   cap; // for a 128x128 superblock; a 64x64 one holds a quarter
    if (no8x8)
        cap = min16 ? 64 : 256;
    else if (no4x4)
        cap = min8 ? 256 : 512;
    else
        cap = 1024;
    return sb_size == 128 ? cap : cap / 4;
}

// The palettes belong to the final blocks, so they go first, while the array still exists. A
// borrowed array is left to its owner, but the palettes are freed here all the same.
extern "C" void sb_object_dtor(void *p) {
    SuperBlock *sb = (SuperBlock *)p;
    free_final_palettes(sb);
    RYX_FREE(sb->av1xd);
    RYX_FREE(sb->candidate);
    if (!sb->final_blk_arr_borrowed)
        RYX_FREE(sb->final_blk_arr);
    RYX_FREE(sb->partition_array);
}

extern "C" int32_t sb_object_ctor_in(SuperBlock *sb, uint8_t sb_size, uint16_t origin_x, uint16_t origin_y,
                                     uint16_t index, int32_t enc_mode, uint8_t rtc, int32_t screen_content_mode,
                                     uint16_t block_count, struct PictureControlSet *pcs,
                                     FinalBlockInfo *final_blocks) {
    // Set before the first allocation, so that the owner can run the destructor on a record whose
    // construction stopped halfway; the owner's zero fill keeps the pointers not yet reached null.
    sb->destructor = sb_object_dtor;
    sb->pcs        = pcs;
    sb->index      = index;
    sb->org_x      = origin_x;
    sb->org_y      = origin_y;
    if (final_blocks) {
        sb->final_blk_arr          = final_blocks;
        sb->final_blk_arr_borrowed = 1;
    } else {
        // A record built again (a resized picture's grid) owns what it takes now.
        sb->final_blk_arr_borrowed = 0;
        const uint32_t capacity    = sb_final_block_capacity(sb_size, enc_mode, rtc, screen_content_mode);
        RYX_CALLOC(sb->final_blk_arr, capacity, sizeof(*sb->final_blk_arr));
    }
    RYX_CALLOC(sb->av1xd, 1, sizeof(*sb->av1xd));
    RYX_MALLOC(sb->candidate, sizeof(*sb->candidate));
    RYX_MALLOC(sb->partition_array, (size_t)block_count * sizeof(*sb->partition_array));
    return UD_ErrorNone;
}

extern "C" int32_t sb_object_ctor(SuperBlock *sb, uint8_t sb_size, uint16_t origin_x, uint16_t origin_y,
                                  uint16_t index, int32_t enc_mode, uint8_t rtc, int32_t screen_content_mode,
                                  uint16_t block_count, struct PictureControlSet *pcs) {
    return sb_object_ctor_in(sb, sb_size, origin_x, origin_y, index, enc_mode, rtc, screen_content_mode, block_count,
                             pcs, nullptr);
}
