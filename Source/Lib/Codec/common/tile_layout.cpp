/*
 * Computes how a picture's superblocks are divided into tiles and hands out the bounds of single
 * tiles. The limits come first, then the column split, and the row split last, because the fewest
 * rows allowed depends on the columns chosen. The bounds functions read the start tables that the
 * layout fills, so they may be called only after it.
 */
#include "common/tile_layout.h"

#include "common/definitions.h"
#include "picture/pcs.h"

namespace {

/* Smallest k with (unit << k) >= target. */
uint8_t log2_to_cover(uint32_t unit, uint32_t target) {
    // A unit of 64 and a target of 100 give 1. A target no larger than the unit gives 0; the unit
    // must not be zero.
    uint8_t k = 0;
    while ((unit << k) < target) ++k;
    return k;
}

/* Uniform starts every ceil(sb_count / 2^log2) superblocks, stored in 4x4
 * units; returns the number of tiles and the tile size in superblocks. */
uint8_t set_uniform_starts(uint16_t *starts, int32_t sb_count, int32_t log2, uint8_t sb_log2, int32_t *size_sb) {
    // Rounding the size up can yield fewer tiles than 1 << log2. Nine superblocks at log2 = 3 give
    // size 2 and starts 0, 2, 4, 6, 8, hence five tiles.
    const int32_t size = (sb_count + (1 << log2) - 1) >> log2;
    int32_t       i    = 0;
    for (int32_t start = 0; start < sb_count; start += size) starts[i++] = (uint16_t)(start << sb_log2);
    // The closing entry is a whole number of superblocks and may lie past the picture's last 4x4
    // unit, so the bounds functions clip it.
    starts[i] = (uint16_t)(sb_count << sb_log2);
    *size_sb  = size;
    return (uint8_t)i;
}

int32_t sb_count(int32_t mi, uint8_t sb_log2) { return (mi + (1 << sb_log2) - 1) >> sb_log2; }

} // namespace

extern "C" void set_tile_limits(TilesInfo *tiles, int32_t mi_rows, int32_t mi_cols, uint8_t sb_log2) {
    const uint32_t sb_cols    = (uint32_t)sb_count(mi_cols, sb_log2);
    const uint32_t sb_rows    = (uint32_t)sb_count(mi_rows, sb_log2);
    tiles->max_tile_width_sb  = (uint16_t)(4096 >> (sb_log2 + 2));
    tiles->min_log2_tile_cols = log2_to_cover(tiles->max_tile_width_sb, sb_cols);
    tiles->max_log2_tile_cols = log2_to_cover(1, sb_cols < MAX_TILE_COLS ? sb_cols : MAX_TILE_COLS);
    tiles->max_log2_tile_rows = log2_to_cover(1, sb_rows < MAX_TILE_ROWS ? sb_rows : MAX_TILE_ROWS);
    tiles->min_log2_tile_rows = 0;
    // Area limit in superblocks: 2304 for 64x64 ones (shift 12) and 576 for 128x128 ones (shift
    // 14).
    const uint32_t max_area   = 9437184u >> (2 * sb_log2 + 4); // 4096 x 2304 samples
    const uint8_t  k          = log2_to_cover(max_area, sb_cols * sb_rows);
    tiles->min_log2_tiles     = tiles->min_log2_tile_cols > k ? tiles->min_log2_tile_cols : k;
}

extern "C" void set_tile_layout(TilesInfo *tiles, int32_t mi_rows, int32_t mi_cols, const TileLayoutSettings *settings) {
    const uint8_t s = settings->sb_mi_size_log2;
    set_tile_limits(tiles, mi_rows, mi_cols, s);
    tiles->uniform_tile_spacing_flag = 1;

    tiles->tile_cols_log2 = ryx_clamp(settings->tile_cols_log2, tiles->min_log2_tile_cols, tiles->max_log2_tile_cols);
    int32_t width_sb;
    tiles->tile_cols = set_uniform_starts(tiles->tile_col_start_mi, sb_count(mi_cols, s), tiles->tile_cols_log2, s,
                                          &width_sb);
    // Columns already supply part of the required tile count. With min_log2_tiles = 2 and one
    // column split, at least one row split remains.
    const int32_t min_rows    = tiles->min_log2_tiles - tiles->tile_cols_log2;
    tiles->min_log2_tile_rows = (uint8_t)(min_rows > 0 ? min_rows : 0);
    tiles->max_tile_height_sb = (uint16_t)(sb_count(mi_rows, s) >> tiles->min_log2_tile_rows);
    tiles->tile_width         = (width_sb << s) < mi_cols ? width_sb << s : mi_cols;

    tiles->tile_rows_log2 = ryx_clamp(settings->tile_rows_log2, tiles->min_log2_tile_rows, tiles->max_log2_tile_rows);
    int32_t height_sb;
    tiles->tile_rows = set_uniform_starts(tiles->tile_row_start_mi, sb_count(mi_rows, s), tiles->tile_rows_log2, s,
                                          &height_sb);
    tiles->tile_height = (height_sb << s) < mi_rows ? height_sb << s : mi_rows;
}

extern "C" void ryx_av1_tile_set_row_bounds(TileBounds *tile, const TilesInfo *tiles, int32_t mi_rows, int32_t row) {
    tile->mi_row_start     = tiles->tile_row_start_mi[row];
    // Reads the entry after the row, so row must be below tile_rows. For 270 unit rows and 64x64
    // superblocks the last entry is 17 * 16 = 272 and is clipped to 270.
    const int32_t end      = tiles->tile_row_start_mi[row + 1];
    tile->mi_row_end       = end < mi_rows ? end : mi_rows;
    tile->tile_row         = row;
    tile->tg_horz_boundary = 0;
}

extern "C" void ryx_av1_tile_set_col_bounds(TileBounds *tile, const TilesInfo *tiles, int32_t mi_cols, int32_t col) {
    tile->mi_col_start = tiles->tile_col_start_mi[col];
    const int32_t end  = tiles->tile_col_start_mi[col + 1];
    tile->mi_col_end   = end < mi_cols ? end : mi_cols;
    tile->tile_col     = col;
}

extern "C" void ryx_aom_set_tile_info(PictureParentControlSet *ppcs) {
    // The picture's unit counts and the requested tile settings must be set before this call.
    AV1Common *cm = ppcs->av1_cm;
    set_tile_layout(&cm->tiles_info, cm->mi_rows, cm->mi_cols, &ppcs->tile_layout_settings);
}
