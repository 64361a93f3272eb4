/* Warp samples, local warped models, overlappable neighbours and mode-info map updates. */
#include "prediction/mi_map.h"

#include <stdlib.h>
#include <string.h>

#include "prediction/inter_prediction.h"
#include "prediction/intra_prediction.h"
#include "common/macroblockd.h"
#include "mode_decision/md_context.h"
#include "base/mem_utils.h"
#include "picture/pcs.h"
#include "prediction/warped_motion.h"

// Maintains the picture's grid of mode-info pointers, one cell per 4x4 unit, and reads neighbours
// back from it for warped motion, overlap counting and segment id prediction. After a mode is
// chosen, the block's record is filled and its pointer spread over the cells the block covers, so
// later blocks reach a neighbour's record by stepping to an adjacent cell. The encode pass then
// corrects that same record's skip flags and segment id. For a new block, overlappable neighbours
// are counted first, since warp samples are gathered only when there are some, and the local warp
// fit reads the gathered samples.
RYX_KERNEL(void(MbModeInfo **grid, uint32_t stride, uint8_t rows, uint8_t cols)) ryx_copy_mi_map_grid;

namespace {

constexpr int32_t kMaxWarpSamples = LEAST_SQUARES_SAMPLES_MAX;

// A neighbour that combines ref with a second reference does not match, so mv[0] is the only
// vector record_warp_sample has to use.
inline bool single_ref_match(const MbModeInfo *m, int32_t ref) {
    return m->block_mi.ref_frame[0] == ref && m->block_mi.ref_frame[1] == NONE_FRAME;
}

/* Sample of a neighbour at (r, c) 4x4 units from the block's corner, each
 * side moved by half the neighbour's size in the direction of its sign. */
void record_warp_sample(WarpSampleSet *set, const MbModeInfo *cand, int32_t r, int32_t sr, int32_t c, int32_t sc) {
    const int32_t w = Block_Width[cand->bsize] > 4 ? Block_Width[cand->bsize] : 4;
    const int32_t h = Block_Height[cand->bsize] > 4 ? Block_Height[cand->bsize] : 4;
    // Positions are in eighths of a sample, so one 4x4 unit is 32, and the final 8 steps back one
    // whole sample from the neighbour's middle. An above neighbour 16 wide and 16 high at c = 0
    // gives x = 64 - 8 = 56 and y = -64 - 8 = -72, that is column 7 and row -9 from the block's
    // corner.
    const int32_t x = c * 32 + sc * (w / 2) * 8 - 8;
    const int32_t y = r * 32 + sr * (h / 2) * 8 - 8;
    // Nothing is checked against the array size here; callers stop once the set is full.
    const int32_t n = set->num_samples;
    set->sample_pos[2 * n]         = x;
    set->sample_pos[2 * n + 1]     = y;
    set->sample_pos_ref[2 * n]     = x + cand->block_mi.mv[0].x;
    set->sample_pos_ref[2 * n + 1] = y + cand->block_mi.mv[0].y;
    set->num_samples               = (uint8_t)(n + 1);
}

inline int32_t abs32(int32_t v) { return v < 0 ? -v : v; }

/* Neighbours along one side: the above row (transpose = false) or the left column. */
uint32_t count_side(MbModeInfo *const *grid, int32_t stride, int32_t start, int32_t end, bool column) {
    uint32_t count = 0;
    for (int32_t pos = start; pos < end;) {
        // pos is an absolute row or column of the picture, so grid must point at the start of the
        // row above or at the top of the left column. The rounding to even positions below relies
        // on this.
        const MbModeInfo *cand = column ? grid[pos * stride] : grid[pos];
        int32_t           step = column ? Num_4x4_Blocks_High[cand->bsize] : Num_4x4_Blocks_Wide[cand->bsize];
        // Steps are capped at 64 samples, so a neighbour 128 wide above a block 128 wide is
        // visited at offsets 0 and 16 and counts twice.
        if (step >= 16)
            step = 16;
        else if (step == 1) {
            // Sub-8 neighbours count once per 8x8, by the odd one of the pair.
            pos &= ~1;
            cand = column ? grid[(pos + 1) * stride] : grid[pos + 1];
            step = 2;
        }
        // Only inter neighbours count, as intra ones have no motion to overlap with.
        if (cand->block_mi.ref_frame[0] > INTRA_FRAME)
            ++count;
        pos += step;
    }
    return count;
}

} // namespace

extern "C" {

// Scans the above row, the left column, the top-left corner and then the top-right corner, and
// stops as soon as the set is full. The count is returned and also left in set->num_samples.
uint8_t collect_warp_samples(const MacroBlockD *xd, int32_t mi_rows, int32_t mi_cols, int32_t sb_mi_size,
                             int32_t partition, int32_t ref, WarpSampleSet *set) {
    (void)mi_rows;
    const int32_t bw4 = xd->n4_w, bh4 = xd->n4_h;
    const int32_t stride = xd->mi_stride;
    set->num_samples     = 0;
    bool do_top_left = true, do_top_right = true;
    if (xd->up_available) {
        const MbModeInfo *above   = xd->mi[-stride];
        const int32_t     above_w = Num_4x4_Blocks_Wide[above->bsize];
        if (bw4 <= above_w) {
            // The remainder of a negative number is zero or negative, so this is how far left of
            // the block the neighbour starts. It relies on blocks starting at a multiple of their
            // own width: mi_col = 6 and above_w = 4 give -2, a neighbour starting at column 4. A
            // negative offset means it also covers the top-left cell, which must then not be
            // recorded a second time.
            const int32_t col_offset = -xd->mi_col % above_w;
            if (col_offset < 0)
                do_top_left = false;
            // The neighbour reaches past the block's right edge and so covers the top-right cell
            // as well. With an offset of -2 and above_w = 4, a block 2 units wide ends exactly
            // where the neighbour does, and the corner is still scanned.
            if (col_offset + above_w > bw4)
                do_top_right = false;
            if (single_ref_match(above, ref)) {
                record_warp_sample(set, above, 0, -1, col_offset, 1);
                if (set->num_samples >= kMaxWarpSamples)
                    return kMaxWarpSamples;
            }
        } else {
            // Several narrower neighbours lie above, and the walk ends at the picture's right
            // edge. For bw4 = 8 and neighbours 4, 2 and 2 wide, i takes the values 0, 4 and 6.
            const int32_t end = bw4 < mi_cols - xd->mi_col ? bw4 : mi_cols - xd->mi_col;
            for (int32_t i = 0; i < end;) {
                const MbModeInfo *cand   = xd->mi[i - stride];
                const int32_t     cand_w = Num_4x4_Blocks_Wide[cand->bsize];
                const int32_t     step   = bw4 < cand_w ? bw4 : cand_w;
                if (single_ref_match(cand, ref)) {
                    record_warp_sample(set, cand, 0, -1, i, 1);
                    if (set->num_samples >= kMaxWarpSamples)
                        return kMaxWarpSamples;
                }
                i += step;
            }
        }
    }
    if (xd->left_available) {
        const MbModeInfo *left   = xd->mi[-1];
        const int32_t     left_h = Num_4x4_Blocks_High[left->bsize];
        if (bh4 <= left_h) {
            // Same reasoning as for the above row, turned by 90 degrees. The offset goes in as the
            // row, and the signs place the sample down and to the left of the block's corner.
            const int32_t row_offset = -xd->mi_row % left_h;
            if (row_offset < 0)
                do_top_left = false;
            if (single_ref_match(left, ref)) {
                record_warp_sample(set, left, row_offset, 1, 0, -1);
                if (set->num_samples >= kMaxWarpSamples)
                    return kMaxWarpSamples;
            }
        } else {
            const int32_t end = bh4 < mi_rows - xd->mi_row ? bh4 : mi_rows - xd->mi_row;
            for (int32_t i = 0; i < end;) {
                const MbModeInfo *cand   = xd->mi[i * stride - 1];
                const int32_t     cand_h = Num_4x4_Blocks_High[cand->bsize];
                const int32_t     step   = bh4 < cand_h ? bh4 : cand_h;
                if (single_ref_match(cand, ref)) {
                    record_warp_sample(set, cand, i, 1, 0, -1);
                    if (set->num_samples >= kMaxWarpSamples)
                        return kMaxWarpSamples;
                }
                i += step;
            }
        }
    }
    // Both signs are negative because this neighbour lies up and to the left. The flag is cleared
    // when the above or left neighbour already covers this cell.
    if (do_top_left && xd->up_available && xd->left_available) {
        const MbModeInfo *cand = xd->mi[-stride - 1];
        if (single_ref_match(cand, ref)) {
            record_warp_sample(set, cand, 0, -1, 0, -1);
            if (set->num_samples >= kMaxWarpSamples)
                return kMaxWarpSamples;
        }
    }
    // The helper decides from the position in the superblock and the partition whether the
    // top-right block can be used; the cell must also lie inside the current tile.
    if (do_top_right &&
        mv_ref_top_right_available(sb_mi_size, bw4, bh4, xd->mi_row, xd->mi_col, xd->is_sec_rect, partition)) {
        const int32_t row = xd->mi_row - 1, col = xd->mi_col + bw4;
        if (row >= xd->tile.mi_row_start && row < xd->tile.mi_row_end && col >= xd->tile.mi_col_start &&
            col < xd->tile.mi_col_end) {
            const MbModeInfo *cand = xd->mi[-stride + bw4];
            // No limit check is needed after this one: each earlier stage returned when the set
            // filled up, so a slot is free here.
            if (single_ref_match(cand, ref))
                record_warp_sample(set, cand, 0, -1, bw4, 1);
        }
    }
    return set->num_samples;
}

void ryx_av1_count_warp_samples_per_ref(PictureControlSet *pcs, ModeDecisionContext *ctx) {
    // Cleared before the early return, so a block that gathers nothing leaves zero counts, and
    // ryx_av1_find_local_warp_params then rejects the warp instead of using the previous block's
    // samples.
    for (int32_t r = 0; r < SINGLE_REF_TYPES; ++r) ctx->wm_sample_info[r].num_samples = 0;
    const BlockGeometry *geom = ctx->current_geometry;
    // overlappable_neighbors must already belong to this block, so
    // ryx_av1_count_overlappable_neighbors has to run first.
    if (!pcs->md_signals.allow_warped_motion || geom->width < 8 || geom->height < 8 || !ctx->overlappable_neighbors)
        return;
    const MacroBlockD *xd        = ctx->current_block->mbd;
    const int32_t      partition = shape_to_partition[geom->shape];
    for (uint32_t k = 0; k < ctx->tot_ref_frame_types; ++k) {
        const int32_t type = ctx->ref_frame_type_arr[k];
        // Intra and compound types are passed over; type is used as an index into wm_sample_info,
        // which is kept per single reference.
        if (type < LAST_FRAME || type >= SINGLE_REF_TYPES)
            continue;
        collect_warp_samples(xd, pcs->ppcs->av1_cm->mi_rows, pcs->ppcs->av1_cm->mi_cols, pcs->scs->seq_header.sb_mi_size,
                             partition, type, &ctx->wm_sample_info[type]);
    }
}

// Fits a warp model for one candidate vector from the samples gathered for ref. Returns 1 if the
// model can be used; *num_samples holds the number of samples given to the fit, even when the fit
// or a later test rejects it.
uint8_t ryx_av1_find_local_warp_params(const ModeDecisionContext *ctx, Mv mv, const BlockGeometry *geom, int32_t ref,
                                       WarpedMotionParams *wm, uint8_t *num_samples, uint16_t threshold1,
                                       uint16_t threshold2, uint8_t skip_checks) {
    *num_samples = 0;
    if (geom->width < 8 || geom->height < 8)
        return 0;
    const WarpSampleSet &set = ctx->wm_sample_info[ref];
    int32_t              pts[2 * kMaxWarpSamples], pts_ref[2 * kMaxWarpSamples];
    // The gathered samples serve each vector tried for this reference, so the selection below
    // works on copies.
    memcpy(pts, set.sample_pos, sizeof(pts));
    memcpy(pts_ref, set.sample_pos_ref, sizeof(pts_ref));
    int32_t count = set.num_samples;
    if (!count)
        return 0;
    const BlockSize bsize = (BlockSize)geom->block_size;
    // A lone sample is kept without selection, since dropping it would leave nothing to fit.
    if (count > 1)
        count = ryx_av1_select_warp_samples(mv, pts, pts_ref, count, bsize);
    *num_samples = (uint8_t)count;
    // A nonzero result means that no valid model was found. The block position goes in as row,
    // then column, in 4x4 units.
    if (ryx_av1_find_warp_projection(count, pts, pts_ref, bsize, mv, wm, ctx->blk_origin_y >> 2,
                                     ctx->blk_origin_x >> 2))
        return 0;
    if (skip_checks)
        return 1;
    const int32_t a = abs32(wm->alpha), b = abs32(wm->beta), g = abs32(wm->gamma), d = abs32(wm->delta);
    if (a + b < threshold1 && g + d < threshold1)
        return 0; // too close to a translation to be worth a warp
    // Too strong a warp is rejected only if both sums exceed the limit. With a = 10 and b = 20 the
    // first is 40 + 140 = 180; a threshold2 of 150 then rejects the model only if 4 * (g + d) is
    // above 150 too.
    if (4 * a + 7 * b > threshold2 && 4 * (g + d) > threshold2)
        return 0;
    return 1;
}

void ryx_av1_count_overlappable_neighbors(const PictureControlSet *pcs, ModeDecisionContext *ctx, BlockSize bsize,
                                          int32_t mi_row, int32_t mi_col) {
    // The block record keeps the count for the block syntax (whether OBMC is
    // coded); the context's copy serves the candidates being costed.
    ctx->overlappable_neighbors         = 0;
    // Both copies are zeroed before the size test, so blocks with a side under 8 report no
    // neighbours.
    ctx->current_block->overlappable_count = 0;
    if (Block_Width[bsize] < 8 || Block_Height[bsize] < 8)
        return;
    const MacroBlockD *xd     = ctx->current_block->mbd;
    const int32_t      stride = pcs->mi_stride;
    MbModeInfo *const *grid   = pcs->mi_grid_base;
    const AV1Common   *cm     = pcs->ppcs->av1_cm;
    uint32_t           count  = 0;
    if (xd->up_available) {
        // The span is cut at the picture edge, so cells beyond the last column are not taken as
        // starting points.
        const int32_t end = mi_col + Num_4x4_Blocks_Wide[bsize] < cm->mi_cols ? mi_col + Num_4x4_Blocks_Wide[bsize]
                                                                               : cm->mi_cols;
        // The pointer is to column 0 of the row above, because count_side adds the absolute column
        // itself; the left side likewise passes row 0 of the column before the block.
        count += count_side(grid + (mi_row - 1) * stride, stride, mi_col, end, false);
    }
    if (xd->left_available) {
        const int32_t end = mi_row + Num_4x4_Blocks_High[bsize] < cm->mi_rows ? mi_row + Num_4x4_Blocks_High[bsize]
                                                                               : cm->mi_rows;
        count += count_side(grid + mi_col - 1, stride, mi_row, end, true);
    }
    ctx->overlappable_neighbors            = count;
    ctx->current_block->overlappable_count = count;
}

// x and y are in luma samples; the helper wants 4x4 units, row first.
MbModeInfo *ryx_av1_set_mi_grid_ptr(PictureControlSet *pcs, uint32_t x, uint32_t y) {
    return point_mi_grid_entry(pcs, (int32_t)(y >> 2), (int32_t)(x >> 2));
}

// Only these three small sizes are barred, so 4x16 and 16x4 may use a palette, while blocks with a
// side of 128 may not.
uint8_t ryx_av1_allow_palette(uint8_t palette_enabled, BlockSize bsize) {
    return palette_enabled && bsize != BLOCK_4X4 && bsize != BLOCK_4X8 && bsize != BLOCK_8X4 &&
        Block_Width[bsize] <= 64 && Block_Height[bsize] <= 64;
}

uint8_t ryx_aom_get_segment_id_prediction(const PictureControlSet *pcs, const MacroBlockD *xd, uint32_t x, uint32_t y,
                                          uint8_t *ctx) {
    const uint8_t *map    = pcs->segmentation_map->data;
    const int32_t  stride = pcs->picture_width >> 2;
    const int32_t  row = (int32_t)(y >> 2), col = (int32_t)(x >> 2);
    // -1 stands for a missing neighbour, which cannot clash with the unsigned ids in the map. The
    // corner needs both sides to be available.
    const int32_t  up_left = xd->up_available && xd->left_available ? map[(row - 1) * stride + col - 1] : -1;
    const int32_t  up      = xd->up_available ? map[(row - 1) * stride + col] : -1;
    const int32_t  left    = xd->left_available ? map[row * stride + col - 1] : -1;
    // The context grows with agreement: 2 if all three ids are equal, 1 if just two are, 0 if none
    // are or a neighbour is missing.
    if (up_left < 0)
        *ctx = 0;
    else if (up_left == up && up_left == left)
        *ctx = 2;
    else if (up_left == up || up_left == left || up == left)
        *ctx = 1;
    else
        *ctx = 0;
    if (up == -1)
        return (uint8_t)(left == -1 ? 0 : left);
    if (left == -1)
        return (uint8_t)up;
    // The left id wins unless the corner agrees with the one above. Corner 3, above 3, left 5
    // predicts 3; corner 7, above 3, left 5 predicts 5.
    return (uint8_t)(up_left == up ? up : left);
}

void ryx_aom_set_segment_id_map(PictureControlSet *pcs, BlockSize bsize, uint32_t x, uint32_t y, uint8_t segment_id) {
    uint8_t         *map    = pcs->segmentation_map->data;
    const int32_t    stride = pcs->picture_width >> 2;
    const AV1Common *cm     = pcs->ppcs->av1_cm;
    const int32_t    row = (int32_t)(y >> 2), col = (int32_t)(x >> 2);
    // Blocks may hang over the picture edge, so only the part inside is written. With mi_cols =
    // 100, a block 64 wide at column 96 sets 4 cells per row instead of 16.
    const int32_t    rows = ryx_clamp(cm->mi_rows - row, 0, Num_4x4_Blocks_High[bsize]);
    const int32_t    cols = ryx_clamp(cm->mi_cols - col, 0, Num_4x4_Blocks_Wide[bsize]);
    for (int32_t r = 0; r < rows; ++r) memset(map + (row + r) * stride + col, segment_id, (size_t)cols);
}

// Spreads the pointer in the block's corner cell over the whole block, so that cell must be set
// beforehand. Nothing is clipped: the grid needs room for the block's full size, even past the
// picture edge.
void ryx_copy_mi_map_grid_c(MbModeInfo **grid, uint32_t stride, uint8_t rows, uint8_t cols) {
    MbModeInfo *const q = grid[0];
    if (cols == 1) {
        for (uint32_t i = 0; i < rows; ++i) grid[i * stride] = q;
    } else if (cols == 2) {
        for (uint32_t i = 0; i < rows; ++i) grid[i * stride] = grid[i * stride + 1] = q;
    } else {
        // Cells are written four at a time, which relies on cols being a multiple of 4, as it is
        // for block widths of 16 samples and up.
        for (uint32_t i = 0; i < rows; ++i)
            for (uint32_t j = 0; j < cols; j += 4) {
                MbModeInfo **p = grid + i * stride + j;
                p[0] = p[1] = p[2] = p[3] = q;
            }
    }
}

} // extern "C"

namespace {

/* Without coded coefficients a block takes the predicted segment id; the id goes into the map and the record. */
void store_segment_id(PictureControlSet *pcs, const MdBlock *blk, MbModeInfo *rec, BlockSize bsize, uint32_t x,
                      uint32_t y) {
    uint8_t seg = blk->segment_id;
    if (!(blk->coeff_info & MD_COEFF_INFO_HAS_COEFF)) {
        // The context is only a by-product of the prediction here and is dropped.
        uint8_t ctx;
        seg = ryx_aom_get_segment_id_prediction(pcs, blk->mbd, x, y, &ctx);
    }
    // Later blocks predict their ids from this map, so it must receive the final id, not the one
    // first chosen.
    ryx_aom_set_segment_id_map(pcs, bsize, x, y, seg);
    rec->segment_id = seg;
}

} // namespace

extern "C" {

void ryx_av1_update_mi_map(const MdBlock *blk, uint32_t x, uint32_t y, const BlockGeometry *geom,
                           PictureControlSet *pcs, const ModeDecisionContext *ctx) {
    MbModeInfo     *rec   = ryx_av1_set_mi_grid_ptr(pcs, x, y);
    const BlockSize bsize = (BlockSize)geom->block_size;
    // ryx_memcpy is a function pointer that may still be null, in which case the standard memcpy
    // is used.
    void *(*copy)(void *, const void *, size_t) = ryx_memcpy ? ryx_memcpy : memcpy;
    copy(&rec->block_mi, &blk->mode_info, sizeof(rec->block_mi));
    if (ryx_av1_allow_palette(pcs->ppcs->palette_enabled, bsize)) {
        rec->palette_size[0] = blk->palette_size[0];
        rec->palette_size[1] = blk->palette_size[1];
        memcpy(rec->palette_colors, blk->palette_colors, sizeof(rec->palette_colors));
    } else {
        // Sizes are cleared explicitly so that the record cannot keep a palette from an earlier
        // use.
        rec->palette_size[0] = rec->palette_size[1] = 0;
    }
    rec->bsize     = (uint32_t)bsize;
    rec->partition = shape_to_partition[geom->shape];
    if (ctx->mi_update_segment && pcs->ppcs->segmentation_params.segmentation_enabled)
        store_segment_id(pcs, blk, rec, bsize, x, y);
    // Sizes are passed in 4x4 units: a block 16 wide and 8 high covers 2 rows and 4 columns.
    ryx_copy_mi_map_grid(&pcs->mi_grid_base[(y >> 2) * pcs->mi_stride + (x >> 2)], (uint32_t)pcs->mi_stride,
                         (uint8_t)(geom->height >> 2), (uint8_t)(geom->width >> 2));
}

// Works on the record already reached through xd->mi[0] and reads its bsize, so
// ryx_av1_update_mi_map must have filled it and the grid must point to it. Changes made here show
// in all of the block's cells, since they share the one record.
void update_mi_map_enc_dec(const MdBlock *blk, const ModeDecisionContext *ctx, PictureControlSet *pcs,
                           uint8_t copy_palette) {
    const MacroBlockD *xd  = blk->mbd;
    MbModeInfo        *rec = xd->mi[0];
    const uint32_t     x = (uint32_t)xd->mi_col << 2, y = (uint32_t)xd->mi_row << 2;
    // Both flags are cleared first because the lines below only set bits; a skip flag from mode
    // decision would otherwise survive on a block that now has coefficients.
    rec->block_mi.flags    = (uint8_t)(rec->block_mi.flags & ~(MI_FLAG_SKIP | MI_FLAG_SKIP_MODE));
    if (!(blk->coeff_info & MD_COEFF_INFO_HAS_COEFF))
        rec->block_mi.flags |= MI_FLAG_SKIP;
    rec->block_mi.flags |= blk->mode_info.flags & MI_FLAG_SKIP_MODE;
    if (pcs->ppcs->segmentation_params.segmentation_enabled)
        store_segment_id(pcs, blk, rec, (BlockSize)rec->bsize, x, y);
    // Only the colours are refreshed; the palette sizes stay as mode decision stored them.
    if (copy_palette && ctx->encoder_bit_depth > 8 && !ctx->bypass_encdec_palette && rec->palette_size[0])
        memcpy(rec->palette_colors, blk->palette_colors, sizeof(rec->palette_colors));
}

} // extern "C"
