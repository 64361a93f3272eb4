/*
 * The per-block neighbourhood view that mode decision, prediction, motion-vector
 * prediction and the tile writer share: where the block lies in its tile and in
 * the picture, which neighbours exist, and the mode-information grid around it.
 */
#ifndef RYX_MACROBLOCKD_H
#define RYX_MACROBLOCKD_H

#include <stdint.h>

#include "common/definitions.h"
#include "common/md_types.h"
#include "common/tile_layout.h"

#ifdef __cplusplus
extern "C" {
#endif

struct FrameContext;

/* Reference-frame types: 8 single references (0 = intra frame) and 21 pairs. */
#define MODE_CTX_REF_FRAMES 29

typedef struct MacroBlockD {
    /* Block size in 4x4 units from the block-size tables, and from the geometry. */
    uint8_t n4_w;
    uint8_t n4_h;
    uint8_t width; /* from the block geometry, 4x4 units */
    uint8_t height;
    uint8_t ref_mv_count[MODE_CTX_REF_FRAMES]; /* valid stack entries per type, 0..8 */
    uint8_t is_sec_rect; /* second rectangle of a horizontal or vertical split */
    /* Non-zero when the neighbour lies inside the tile. */
    uint8_t up_available;
    uint8_t left_available;
    uint8_t chroma_up_available;
    uint8_t chroma_left_available;
    TileBounds tile; /* 4x4 units, ends exclusive */
    /* The picture's mode-information grid: one pointer per 4x4 unit. */
    int32_t      mi_stride;
    MbModeInfo **mi; /* the grid entry of the block's first 4x4 unit */
    /* Distances to the picture edges in 1/8 luma samples (left and top at most 0). */
    int32_t mb_to_left_edge;
    int32_t mb_to_right_edge;
    int32_t mb_to_top_edge;
    int32_t mb_to_bottom_edge;
    int32_t mi_row;
    int32_t mi_col;
    /* 4-sample columns and rows of the block inside the picture. */
    int32_t max_blocks_wide;
    int32_t max_blocks_high;
    MbModeInfo *above_mbmi;
    MbModeInfo *left_mbmi;
    MbModeInfo *chroma_above_mbmi;
    MbModeInfo *chroma_left_mbmi;
    uint32_t    bsize; /* BlockSize; set by the overlapped-prediction strip builders */
    struct FrameContext *tile_ctx;
    /* Transform-size context rows above and left of the block. */
    uint8_t *above_txfm_context;
    uint8_t *left_txfm_context;
    /* Reference counts of the above and left neighbours, per reference frame
     * (intra frame and LAST..ALTREF), written by the reference-context rules. */
    uint8_t neighbors_ref_counts[8];
} MacroBlockD;

#ifdef __cplusplus
}
#endif

#endif
