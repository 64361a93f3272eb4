/*
 * Tile layout of a picture: how the superblock grid is cut into tile columns
 * and rows (uniform spacing only, power-of-two counts clamped to the AV1
 * limits), and the per-tile bounds record of the pipeline.
 */
#ifndef RYX_TILE_LAYOUT_H
#define RYX_TILE_LAYOUT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MAX_TILE_ROWS 64
#define MAX_TILE_COLS 64

/* The tile fields of a picture's frame-level record. */
typedef struct TilesInfo {
    uint8_t  uniform_tile_spacing_flag;
    int32_t  tile_cols_log2;
    int32_t  tile_rows_log2;
    uint8_t  tile_cols;
    uint8_t  tile_rows;
    uint8_t  min_log2_tile_cols;
    uint8_t  max_log2_tile_cols;
    uint8_t  max_log2_tile_rows;
    uint8_t  min_log2_tile_rows;
    uint8_t  min_log2_tiles;
    uint16_t max_tile_width_sb;
    uint16_t max_tile_height_sb;
    int32_t  tile_width; /* 4x4 units, clipped to the picture */
    int32_t  tile_height;
    /* Starts in 4x4 units; the entry after the last start is the picture's end. */
    uint16_t tile_col_start_mi[MAX_TILE_COLS + 1];
    uint16_t tile_row_start_mi[MAX_TILE_ROWS + 1];
} TilesInfo;

/* Bounds of one tile in 4x4 units, ends exclusive. */
typedef struct TileBounds {
    int32_t mi_row_start;
    int32_t mi_row_end;
    int32_t mi_col_start;
    int32_t mi_col_end;
    int32_t tg_horz_boundary; /* cleared by the row set-up */
    int32_t tile_row;
    int32_t tile_col;
} TileBounds;

/* What the layout is computed from. */
typedef struct TileLayoutSettings {
    uint8_t tile_rows_log2; /* requested */
    uint8_t tile_cols_log2; /* requested */
    uint8_t sb_mi_size_log2; /* 4 for 64x64 superblocks, 5 for 128x128 */
} TileLayoutSettings;

/* The AV1 limits for a picture of mi_rows x mi_cols 4x4 units. */
void set_tile_limits(TilesInfo *tiles, int32_t mi_rows, int32_t mi_cols, uint8_t sb_mi_size_log2);
/* The whole uniform layout: limits, clamped log2 counts, start tables, counts and sizes. */
void set_tile_layout(TilesInfo *tiles, int32_t mi_rows, int32_t mi_cols, const TileLayoutSettings *settings);

void ryx_av1_tile_set_row_bounds(TileBounds *tile, const TilesInfo *tiles, int32_t mi_rows, int32_t row);
void ryx_av1_tile_set_col_bounds(TileBounds *tile, const TilesInfo *tiles, int32_t mi_cols, int32_t col);

#ifdef __cplusplus
}
#endif

#endif
