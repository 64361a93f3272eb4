/*
 * Smooths the block and transform edges of a reconstructed picture in place. The frame driver
 * builds the level and threshold tables, then visits superblocks in raster order; for each plane,
 * vertical edges are filtered before the horizontal edges that share their samples. For each
 * 4-sample stretch of edge, the mode-information grid yields the transform sizes and levels on
 * both sides, and these choose the filter length and thresholds passed to a kernel pointer. The
 * high-variance thresholds come from ryx_av1_loop_filter_init, which has to run before any
 * filtering.
 */
#include "deblocking_filter.h"

#include <stdlib.h>
#include <string.h>

#include "av1_common.h"
#include "block_geometry.h"
#include "definitions.h"
#include "md_types.h"
#include "pcs.h"
#include "pic_buffer_desc.h"
#include "sequence_control_set.h"

// Null until the kernel set-up assigns them, and call_kernel calls through them without a check,
// so set-up must precede filtering. Horizontal and vertical name the direction of the edge, not of
// the filter taps.
void (*ryx_aom_lpf_horizontal_4)(RYX_LPF_ARGS);
void (*ryx_aom_lpf_horizontal_6)(RYX_LPF_ARGS);
void (*ryx_aom_lpf_horizontal_8)(RYX_LPF_ARGS);
void (*ryx_aom_lpf_horizontal_14)(RYX_LPF_ARGS);
void (*ryx_aom_lpf_vertical_4)(RYX_LPF_ARGS);
void (*ryx_aom_lpf_vertical_6)(RYX_LPF_ARGS);
void (*ryx_aom_lpf_vertical_8)(RYX_LPF_ARGS);
void (*ryx_aom_lpf_vertical_14)(RYX_LPF_ARGS);
void (*ryx_aom_highbd_lpf_horizontal_4)(RYX_HBD_LPF_ARGS);
void (*ryx_aom_highbd_lpf_horizontal_6)(RYX_HBD_LPF_ARGS);
void (*ryx_aom_highbd_lpf_horizontal_8)(RYX_HBD_LPF_ARGS);
void (*ryx_aom_highbd_lpf_horizontal_14)(RYX_HBD_LPF_ARGS);
void (*ryx_aom_highbd_lpf_vertical_4)(RYX_HBD_LPF_ARGS);
void (*ryx_aom_highbd_lpf_vertical_6)(RYX_HBD_LPF_ARGS);
void (*ryx_aom_highbd_lpf_vertical_8)(RYX_HBD_LPF_ARGS);
void (*ryx_aom_highbd_lpf_vertical_14)(RYX_HBD_LPF_ARGS);

namespace {

/* ---- Edge kernels ---- */

/* Filters the position whose q0 is at s; `across` steps over the edge. */
template <class S>
void filter_position(S *s, ptrdiff_t across, int32_t length, int32_t blimit, int32_t limit, int32_t thresh,
                     int32_t bd) {
    int32_t p[7], q[7];
    // Samples read on each side of the edge. The longer filters change one fewer than they read:
    // 14 changes six, 8 changes three and 6 changes two, while 4 changes up to two of its two.
    const int32_t taps = length == 14 ? 7 : length == 8 ? 4 : length == 6 ? 3 : 2;
    for (int32_t k = 0; k < taps; ++k) {
        p[k] = s[-(k + 1) * across];
        q[k] = s[k * across];
    }
    // Thresholds are given on the 8-bit scale. At 10 bits the shift is 2, so a limit of 8 becomes
    // 32.
    const int32_t sh = bd - 8;
    limit <<= sh;
    blimit <<= sh;
    thresh <<= sh;
    // Mask: neighbouring differences within the tap range of the filter mask.
    const int32_t mask_taps = length == 4 ? 2 : length == 6 ? 3 : 4;
    // A step larger than the limit on either side is taken as picture detail, and the position is
    // left unchanged. Length 14 checks the same three steps per side as length 8.
    for (int32_t k = 1; k < mask_taps; ++k)
        if (abs(p[k] - p[k - 1]) > limit || abs(q[k] - q[k - 1]) > limit)
            return;
    // A jump too large across the edge itself also stops filtering. With p1, p0, q0, q1 = 98, 100,
    // 110, 112 the measure is 10 * 2 + 14 / 2 = 27.
    if (abs(p[0] - q[0]) * 2 + abs(p[1] - q[1]) / 2 > blimit)
        return;
    const int32_t flat_tol = 1 << sh;
    // Checks that samples from..to on both sides stay within one 8-bit step of p0 or q0. The range
    // must lie within the taps loaded above, which is why 4 to 6 is asked for length 14 alone.
    auto          flat_over = [&](int32_t from, int32_t to) {
        for (int32_t k = from; k <= to; ++k)
            if (abs(p[k] - p[0]) > flat_tol || abs(q[k] - q[0]) > flat_tol)
                return false;
        return true;
    };
    if (length == 14 && flat_over(1, 3) && flat_over(4, 6)) {
        // 14-tap: p5..q5 from p6..q6, weights 1 except 2 at the centre.
        int32_t v[14];
        // Lays the samples out in spatial order, p6 at index 0, p0 at 6, q0 at 7 and q6 at 13, so
        // that one loop serves both sides.
        for (int32_t k = 0; k < 7; ++k) {
            v[6 - k] = p[k];
            v[7 + k] = q[k];
        }
        int32_t out[12];
        for (int32_t i = 1; i <= 12; ++i) {
            int32_t sum = 8;
            // The weights add up to 16, matching the rounding term 8 and the shift by 4. Indices
            // past the ends repeat p6 or q6: for p5 (i = 1) the sum is 7 * p6 + 2 * p5 + 2 * p4 +
            // p3 + p2 + p1 + p0 + q0.
            for (int32_t j = -6; j <= 6; ++j) sum += v[ryx_clamp(i + j, 0, 13)] * (abs(j) <= 1 ? 2 : 1);
            out[i - 1] = sum >> 4;
        }
        // Results are written after all twelve are computed, and p6 and q6 keep their values.
        for (int32_t k = 0; k < 6; ++k) {
            s[-(k + 1) * across] = (S)out[5 - k];
            s[k * across]        = (S)out[6 + k];
        }
        return;
    }
    // Length 14 falls back to this filter when the inner samples are flat but the outer ones are
    // not. Weights add up to 8; p3 and q3 are read but not changed.
    if ((length == 8 || length == 14) && flat_over(1, 3)) {
        const int32_t p3 = p[3], p2 = p[2], p1 = p[1], p0 = p[0], q0 = q[0], q1 = q[1], q2 = q[2], q3 = q[3];
        s[-3 * across] = (S)((p3 + p3 + p3 + 2 * p2 + p1 + p0 + q0 + 4) >> 3);
        s[-2 * across] = (S)((p3 + p3 + p2 + 2 * p1 + p0 + q0 + q1 + 4) >> 3);
        s[-1 * across] = (S)((p3 + p2 + p1 + 2 * p0 + q0 + q1 + q2 + 4) >> 3);
        s[0]           = (S)((p2 + p1 + p0 + 2 * q0 + q1 + q2 + q3 + 4) >> 3);
        s[1 * across]  = (S)((p1 + p0 + q0 + 2 * q1 + q2 + q3 + q3 + 4) >> 3);
        s[2 * across]  = (S)((p0 + q0 + q1 + 2 * q2 + q3 + q3 + q3 + 4) >> 3);
        return;
    }
    // Chroma counterpart with three samples per side. Again the weights total 8 and the outermost
    // samples, p2 and q2, stay as they are.
    if (length == 6 && flat_over(1, 2)) {
        const int32_t p2 = p[2], p1 = p[1], p0 = p[0], q0 = q[0], q1 = q[1], q2 = q[2];
        s[-2 * across] = (S)((p2 * 3 + p1 * 2 + p0 * 2 + q0 + 4) >> 3);
        s[-1 * across] = (S)((p2 + p1 * 2 + p0 * 2 + q0 * 2 + q1 + 4) >> 3);
        s[0]           = (S)((p1 + p0 * 2 + q0 * 2 + q1 * 2 + q2 + 4) >> 3);
        s[1 * across]  = (S)((p0 + q0 * 2 + q1 * 2 + q2 * 3 + 4) >> 3);
        return;
    }
    // Narrow filter on the signed samples.
    const bool    hev  = abs(p[1] - p[0]) > thresh || abs(q[1] - q[0]) > thresh;
    // Subtracting half the range centres the samples on zero, so the clips below work on signed
    // values of the given bit depth; off is added back on output.
    const int32_t off  = 0x80 << sh;
    const int32_t lo   = -(1 << (bd - 1)), hi = (1 << (bd - 1)) - 1;
    auto          clip = [&](int32_t v) { return ryx_clamp(v, lo, hi); };
    const int32_t ps1 = p[1] - off, ps0 = p[0] - off, qs0 = q[0] - off, qs1 = q[1] - off;
    // The outer difference counts only at high variance, where p1 and q1 are then left alone.
    // Without it, 100, 100, 108, 108 gives filter = 24, f1 = f2 = 3 and an outer correction of 2,
    // so the result is 102, 103, 105, 106.
    int32_t       filter = hev ? clip(ps1 - qs1) : 0;
    filter               = clip(filter + 3 * (qs0 - ps0));
    // The different rounding terms keep both sides from moving at a tie: filter = 4 gives f1 = 1
    // but f2 = 0.
    const int32_t f1     = clip(filter + 4) >> 3;
    const int32_t f2     = clip(filter + 3) >> 3;
    s[0]                 = (S)(clip(qs0 - f1) + off);
    s[-across]           = (S)(clip(ps0 + f2) + off);
    if (!hev) {
        const int32_t f = (f1 + 1) >> 1;
        s[across]       = (S)(clip(qs1 - f) + off);
        s[-2 * across]  = (S)(clip(ps1 + f) + off);
    }
}

/* Four positions along the edge. */
template <class S>
void filter_edge(S *s, ptrdiff_t along, ptrdiff_t across, int32_t length, const uint8_t *blimit,
                 const uint8_t *limit, const uint8_t *thresh, int32_t bd) {
    // Each position decides on its own whether and how strongly it is filtered, so the four may
    // take different branches.
    for (int32_t i = 0; i < 4; ++i) filter_position(s + i * along, across, length, *blimit, *limit, *thresh, bd);
}

} // namespace

// A horizontal edge runs along neighbouring samples and is crossed by stepping a line, so it
// passes (1, pitch); a vertical edge passes (pitch, 1). The 8-bit versions fix the depth at 8,
// which makes the threshold shift zero.
#define RYX_DEFINE_LPF(len)                                                                                       \
    extern "C" void ryx_aom_lpf_horizontal_##len##_c(RYX_LPF_ARGS) {                                             \
        filter_edge(s, 1, pitch, len, blimit, limit, thresh, 8);                                                  \
    }                                                                                                             \
    extern "C" void ryx_aom_lpf_vertical_##len##_c(RYX_LPF_ARGS) {                                               \
        filter_edge(s, pitch, 1, len, blimit, limit, thresh, 8);                                                  \
    }                                                                                                             \
    extern "C" void ryx_aom_highbd_lpf_horizontal_##len##_c(RYX_HBD_LPF_ARGS) {                                  \
        filter_edge(s, 1, pitch, len, blimit, limit, thresh, bd);                                                 \
    }                                                                                                             \
    extern "C" void ryx_aom_highbd_lpf_vertical_##len##_c(RYX_HBD_LPF_ARGS) {                                    \
        filter_edge(s, pitch, 1, len, blimit, limit, thresh, bd);                                                 \
    }
RYX_DEFINE_LPF(4)
RYX_DEFINE_LPF(6)
RYX_DEFINE_LPF(8)
RYX_DEFINE_LPF(14)
#undef RYX_DEFINE_LPF

/* ---- Tables ---- */

extern "C" void build_edge_limits(LoopFilterInfo *lfi, int32_t sharpness) {
    for (int32_t lvl = 0; lvl < LF_LEVELS; ++lvl) {
        // Sharpness lowers the inner limit, by shifting and then by a cap. Level 32 gives 32 at
        // sharpness 0, but at sharpness 5 it gives 32 >> 2 = 8, capped to 9 - 5 = 4. The edge
        // limit is then 2 * 34 + 4 = 72.
        int32_t limit = lvl >> ((sharpness > 0) + (sharpness > 4));
        if (sharpness > 0 && limit > 9 - sharpness)
            limit = 9 - sharpness;
        if (limit < 1)
            limit = 1;
        memset(lfi->lfthr[lvl].lim, limit, sizeof(lfi->lfthr[lvl].lim));
        memset(lfi->lfthr[lvl].mblim, 2 * (lvl + 2) + limit, sizeof(lfi->lfthr[lvl].mblim));
    }
}

extern "C" void ryx_av1_loop_filter_init(PictureParentControlSet *ppcs) {
    LoopFilterInfo *lfi                          = &ppcs->lf_info;
    ppcs->lf_params.combine_vertical_horizontal = 1;
    build_edge_limits(lfi, ppcs->lf_params.loop_filter_sharpness);
    // These thresholds depend on the level alone, so the per-frame set-up, which rebuilds the
    // limits for the current sharpness, does not touch them.
    for (int32_t lvl = 0; lvl < LF_LEVELS; ++lvl)
        memset(lfi->lfthr[lvl].hev_thr, lvl >> 4, sizeof(lfi->lfthr[lvl].hev_thr));
}

namespace {

/* Segment feature of a plane and direction: alternative loop filter Y vertical, Y horizontal, Cb, Cr. */
const int32_t kSegLfFeature[3][2] = {{1, 2}, {3, 3}, {4, 4}};
// Index into delta_lf when separate deltas are in use: luma has one per edge direction, and each
// chroma plane uses a single one for both.
const int32_t kDeltaLfIndex[3][2]  = {{0, 1}, {2, 2}, {3, 3}};

// Luma has separate levels for vertical (0) and horizontal (1) edges. Chroma ignores the
// direction: plane 1 reads entry 2 and plane 2 reads entry 3.
int32_t base_level(const LoopFilterParams *lf, int32_t plane, int32_t dir) {
    return plane == 0 ? lf->loop_filter_level[dir] : lf->loop_filter_level[plane + 1];
}

int32_t segment_level(const SegmentationParams *seg, int32_t segment, int32_t plane, int32_t dir, int32_t lvl) {
    const int32_t feature = kSegLfFeature[plane][dir];
    // Without segmentation, or with the feature off for this segment, the level passes through
    // unclamped.
    if (seg && seg->segmentation_enabled && seg->feature_enabled[segment][feature])
        lvl = ryx_clamp(lvl + seg->feature_data[segment][feature], 0, MAX_LOOP_FILTER);
    return lvl;
}

/* 0 for intra modes, GLOBALMV and GLOBAL_GLOBALMV; 1 for other inter modes. */
int32_t mode_class(uint32_t mode) { return mode >= 13 && mode != 15 && mode != 23; }

} // namespace

extern "C" void ryx_av1_loop_filter_frame_init(const LoopFilterParams *lf, const SegmentationParams *seg,
                                               LoopFilterInfo *lfi, int32_t plane_start, int32_t plane_end) {
    build_edge_limits(lfi, lf->loop_filter_sharpness);
    for (int32_t plane = plane_start; plane < plane_end; ++plane) {
        // With both luma levels at zero the loop ends, so chroma is not prepared either.
        // ryx_av1_loop_filter_sb stops under the same condition; the two tests must stay in step,
        // or it would read levels not built for this frame.
        if (plane == 0 && !lf->loop_filter_level[0] && !lf->loop_filter_level[1])
            break;
        if ((plane == 1 && !lf->loop_filter_level[2]) || (plane == 2 && !lf->loop_filter_level[3]))
            continue;
        for (int32_t segment = 0; segment < LF_MAX_SEGMENTS; ++segment) {
            for (int32_t dir = 0; dir < 2; ++dir) {
                const int32_t lvl = segment_level(seg, segment, plane, dir, base_level(lf, plane, dir));
                if (!lf->mode_ref_delta_enabled) {
                    memset(lfi->lvl[plane][segment][dir], lvl, sizeof(lfi->lvl[plane][segment][dir]));
                    continue;
                }
                // Deltas count double from level 32 up: level 40 with a reference delta of -1
                // becomes 38, while level 20 becomes 19.
                const int32_t scale                = 1 << (lvl >> 5);
                lfi->lvl[plane][segment][dir][0][0] = (uint8_t)ryx_clamp(lvl + lf->ref_deltas[0] * scale, 0,
                                                                         MAX_LOOP_FILTER);
                // Intra blocks take no mode delta. Both mode entries are filled, so the lookup
                // needs no special case for them.
                lfi->lvl[plane][segment][dir][0][1] = lfi->lvl[plane][segment][dir][0][0];
                for (int32_t ref = 1; ref < LF_REF_FRAMES; ++ref)
                    for (int32_t mode = 0; mode < LF_MODE_CLASSES; ++mode)
                        lfi->lvl[plane][segment][dir][ref][mode] = (uint8_t)ryx_clamp(
                            lvl + lf->ref_deltas[ref] * scale + lf->mode_deltas[mode] * scale, 0, MAX_LOOP_FILTER);
            }
        }
    }
}

extern "C" uint8_t lf_level_with_deltas(const LoopFilterParams *lf, const SegmentationParams *seg,
                                        const LoopFilterInfo *lfi, const MbModeInfo *mi, int32_t plane,
                                        int32_t dir) {
    // The mask keeps the index inside the level table, and a negative reference is treated as
    // intra below for the same reason.
    const int32_t segment = mi->segment_id & (LF_MAX_SEGMENTS - 1);
    const int32_t ref     = mi->block_mi.ref_frame[0] > 0 ? mi->block_mi.ref_frame[0] : 0;
    const int32_t mode    = mode_class(mi->block_mi.pred_mode);
    // Without superblock deltas the table from ryx_av1_loop_filter_frame_init already holds the
    // answer. Otherwise the level is derived here in the same way, starting from the shifted base.
    if (!lf->delta_lf_present)
        return lfi->lvl[plane][segment][dir][ref][mode];
    const int32_t delta = lf->delta_lf[lf->delta_lf_multi ? kDeltaLfIndex[plane][dir] : 0];
    // Clamping before the segment offset matters. With a maximum of 63, base 60 plus delta 10
    // becomes 63, and a segment offset of -5 then gives 58 instead of 63.
    int32_t       lvl   = ryx_clamp(delta + base_level(lf, plane, dir), 0, MAX_LOOP_FILTER);
    lvl                 = segment_level(seg, segment, plane, dir, lvl);
    if (lf->mode_ref_delta_enabled) {
        const int32_t scale = 1 << (lvl >> 5);
        lvl += lf->ref_deltas[ref] * scale;
        if (ref > 0)
            lvl += lf->mode_deltas[mode] * scale;
        lvl = ryx_clamp(lvl, 0, MAX_LOOP_FILTER);
    }
    return (uint8_t)lvl;
}

namespace {

/* ---- Edge decision and drivers ---- */

struct DeblockContext {
    // All pointers are borrowed from the picture and must outlive the context, which make_context
    // builds anew for each superblock call.
    PictureControlSet       *pcs;
    const LoopFilterParams  *lf;
    const SegmentationParams *seg;
    const LoopFilterInfo    *lfi;
    int32_t                  mi_rows;
    int32_t                  mi_cols;
    int32_t                  bd;
};

/* Square transform size (0 = 4 .. 4 = 64) across the edge of a block in a plane. */
int32_t lf_transform_size(const MbModeInfo *mi, int32_t plane, int32_t ss_x, int32_t ss_y, int32_t dir) {
    const BlockSize bsize = (BlockSize)mi->bsize;
    TxSize          tx;
    if (plane == 0) {
        tx                   = (TxSize)Max_Tx_Size_Rect[bsize];
        // A skipped inter block has no residual and so no inner transform edges; its largest
        // transform is used whatever tx_depth says. For other blocks each depth step splits once,
        // so 32x32 at depth 1 becomes 16x16.
        const bool skip_inter = (mi->block_mi.flags & MI_FLAG_SKIP) && mi->block_mi.ref_frame[0] > 0;
        if (!skip_inter)
            for (int32_t d = 0; d < mi->block_mi.tx_depth; ++d) tx = (TxSize)Split_Tx_Size[tx];
    } else {
        const BlockSize plane_bsize = get_plane_block_size(bsize, ss_x, ss_y);
        tx                          = (TxSize)Max_Tx_Size_Rect[plane_bsize == BLOCK_INVALID ? BLOCK_4X4 : plane_bsize];
        tx                          = (TxSize)Adjusted_Tx_Size[tx]; // a 64-sample side deblocks as 32
    }
    // Gives the side that the edge direction crosses: a 16x8 transform returns 2 for vertical
    // edges and 1 for horizontal ones.
    return dir == 0 ? Tx_Width_Log2[tx] - 2 : Tx_Height_Log2[tx] - 2;
}

/* Decision for the position at plane sample (x, y); returns the transform size to advance by. */
int32_t edge_filter_params(const DeblockContext &c, const DeblockPlaneView &v, int32_t plane, int32_t x, int32_t y,
                           int32_t dir, EdgeFilterParams *out) {
    // Cleared first, so each early return below means no filtering. A return of 0 still moves the
    // caller on by one 4-sample unit.
    out->filter_length = 0;
    if (x >= v.width || y >= v.height)
        return 0;
    // With subsampling, one chroma unit covers two luma units per axis, and the OR selects the odd
    // one. Chroma row 4 maps to (8 >> 2) | 1 = 3, the lower of luma rows 2 and 3.
    const int32_t mi_row = (((y << v.ss_y) >> 2) | v.ss_y);
    const int32_t mi_col = (((x << v.ss_x) >> 2) | v.ss_x);
    if (mi_row >= c.mi_rows || mi_col >= c.mi_cols)
        return 0;
    MbModeInfo **grid = c.pcs->mi_grid_base;
    const int32_t stride = c.pcs->mi_stride;
    const MbModeInfo *mi = grid[mi_row * stride + mi_col];
    if (!mi)
        return 0;
    const int32_t ts    = lf_transform_size(mi, plane, v.ss_x, v.ss_y, dir);
    const int32_t coord = dir == 0 ? x : y;
    // Inside a transform there is no edge to filter. For ts = 2 the mask is 15, so only multiples
    // of 16 pass.
    if (coord & ((4 << ts) - 1))
        return ts;
    const int32_t level = lf_level_with_deltas(c.lf, c.seg, c.lfi, mi, plane, dir);
    // The picture's own border has no neighbour on its other side; leaving here also keeps the
    // lookup below inside the grid.
    if (coord == 0)
        return ts;
    // One unit back in the plane is two luma units when subsampled, so the lookup stays on odd
    // positions: from column 3 it goes to 1.
    const MbModeInfo *prev = dir == 0 ? grid[mi_row * stride + mi_col - (1 << v.ss_x)]
                                      : grid[(mi_row - (1 << v.ss_y)) * stride + mi_col];
    if (!prev)
        return 0;
    const int32_t   pts         = lf_transform_size(prev, plane, v.ss_x, v.ss_y, dir);
    const int32_t   plevel      = lf_level_with_deltas(c.lf, c.seg, c.lfi, prev, plane, dir);
    const BlockSize plane_bsize = get_plane_block_size((BlockSize)mi->bsize, v.ss_x, v.ss_y);
    const int32_t   extent      = plane_bsize == BLOCK_INVALID ? 4
                 : dir == 0                                    ? Block_Width[plane_bsize]
                                                               : Block_Height[plane_bsize];
    // Relies on a block's position being a multiple of its size in the plane, so a remainder marks
    // a transform edge inside the block.
    const bool block_edge = coord % extent == 0;
    auto       skip_inter = [](const MbModeInfo *m) {
        return (m->block_mi.flags & MI_FLAG_SKIP) && m->block_mi.ref_frame[0] > 0;
    };
    // An edge is filtered if either side has a level. The exception is an edge within a skipped
    // inter block, where prediction runs on without any residual that could cause a step.
    if ((level || plevel) && !(skip_inter(mi) && skip_inter(prev) && !block_edge)) {
        // The smaller transform bounds the filter's reach. A 32-sample luma transform beside an
        // 8-sample one gives m = 1 and length 8; chroma uses 4 or 6.
        const int32_t m    = ts < pts ? ts : pts;
        out->filter_length = m == 0 ? 4 : plane ? 6 : m == 1 ? 8 : 14;
        // The current block's level takes precedence, and the previous block's is used when it is
        // zero.
        const LoopFilterThresholds &t = c.lfi->lfthr[level ? level : plevel];
        out->lim                       = t.lim;
        out->mblim                     = t.mblim;
        out->hev_thr                   = t.hev_thr;
    }
    return ts;
}

void call_kernel(const DeblockContext &c, const DeblockPlaneView &v, int32_t x, int32_t y, int32_t dir,
                 const EdgeFilterParams &p) {
    // Counted in samples, so it is added after the cast to the 16-bit type.
    const size_t offset = (size_t)y * v.stride + x;
    if (v.shift) {
        uint16_t *s = (uint16_t *)v.origin + offset;
        void (*k)(RYX_HBD_LPF_ARGS);
        switch (p.filter_length) {
        case 4: k = dir ? ryx_aom_highbd_lpf_horizontal_4 : ryx_aom_highbd_lpf_vertical_4; break;
        case 6: k = dir ? ryx_aom_highbd_lpf_horizontal_6 : ryx_aom_highbd_lpf_vertical_6; break;
        case 8: k = dir ? ryx_aom_highbd_lpf_horizontal_8 : ryx_aom_highbd_lpf_vertical_8; break;
        default: k = dir ? ryx_aom_highbd_lpf_horizontal_14 : ryx_aom_highbd_lpf_vertical_14; break;
        }
        k(s, v.stride, p.mblim, p.lim, p.hev_thr, c.bd);
    } else {
        uint8_t *s = v.origin + offset;
        void (*k)(RYX_LPF_ARGS);
        switch (p.filter_length) {
        case 4: k = dir ? ryx_aom_lpf_horizontal_4 : ryx_aom_lpf_vertical_4; break;
        case 6: k = dir ? ryx_aom_lpf_horizontal_6 : ryx_aom_lpf_vertical_6; break;
        case 8: k = dir ? ryx_aom_lpf_horizontal_8 : ryx_aom_lpf_vertical_8; break;
        default: k = dir ? ryx_aom_lpf_horizontal_14 : ryx_aom_lpf_vertical_14; break;
        }
        k(s, v.stride, p.mblim, p.lim, p.hev_thr);
    }
}

/* Units of the superblock across (luma count before subsampling) limited at a super-resolved or resized edge. */
int32_t sb_units(const PictureParentControlSet *ppcs, int32_t start, int32_t coded, int32_t sb_size, int32_t ss) {
    const int32_t full = (sb_size >> 2) >> ss;
    // Coded size 100 with 64-sample superblocks leaves r = 36, and the superblock starting at 64
    // gets (36 + 3) >> 2 = 9 luma units, or 5 chroma units from 18 samples. In other cases the
    // full count is walked and edge_filter_params rejects positions outside the picture.
    const int32_t r    = coded % sb_size;
    if ((ppcs->superres_in_use || ppcs->resize_in_use) && r && start == coded - r)
        return ss ? ((((r + ss) >> ss) + 3) >> 2) : ((r + 3) >> 2);
    return full;
}

/* Edges of one direction of one plane of the superblock at (mi_row, mi_col). */
void deblock_plane_edges(const DeblockContext &c, const DeblockPlaneView &v, int32_t plane, int32_t mi_row,
                         int32_t mi_col, int32_t sb_size, int32_t dir) {
    const PictureParentControlSet *ppcs = c.pcs->ppcs;
    const AV1Common               *cm   = ppcs->av1_cm;
    const int32_t units_x = sb_units(ppcs, mi_col * 4, cm->frame_width, sb_size, v.ss_x);
    const int32_t units_y = sb_units(ppcs, mi_row * 4, cm->frame_height, sb_size, v.ss_y);
    const int32_t x0      = (mi_col * 4) >> v.ss_x;
    const int32_t y0      = (mi_row * 4) >> v.ss_y;
    EdgeFilterParams p;
    if (dir == 0) {
        for (int32_t r = 0; r < units_y; ++r) {
            for (int32_t u = 0; u < units_x;) {
                const int32_t x  = x0 + u * 4, y = y0 + r * 4;
                const int32_t ts = edge_filter_params(c, v, plane, x, y, 0, &p);
                if (p.filter_length)
                    call_kernel(c, v, x, y, 0, p);
                // Steps by the transform just seen, so a 16-sample one moves four units. Sizes can
                // differ from row to row, which is why each row is walked separately.
                u += 1 << ts;
            }
        }
    } else {
        // For horizontal edges the walk goes down each 4-sample column, because the step now
        // follows transform heights.
        for (int32_t u = 0; u < units_x; ++u) {
            for (int32_t r = 0; r < units_y;) {
                const int32_t x  = x0 + u * 4, y = y0 + r * 4;
                const int32_t ts = edge_filter_params(c, v, plane, x, y, 1, &p);
                if (p.filter_length)
                    call_kernel(c, v, x, y, 1, p);
                r += 1 << ts;
            }
        }
    }
}

// An 8-bit picture may also be held in 16-bit samples. It then uses the high-depth kernels with a
// depth of 8, which leaves the thresholds unscaled.
bool recon_is_16bit(const SequenceControlSet *scs) { return scs->is_16bit_pipeline || scs->encoder_bit_depth > 8; }

/* Plane view of the reconstruction (the superblock pointer is set per superblock). */
DeblockPlaneView plane_view(const UdPictureBufferDesc *recon, const PictureControlSet *pcs, int32_t plane) {
    const SequenceControlSet *scs = pcs->scs;
    const AV1Common          *cm  = pcs->ppcs->av1_cm;
    DeblockPlaneView          v{};
    v.shift           = recon_is_16bit(scs) ? 1 : 0;
    v.ss_x            = plane ? cm->subsampling_x : 0;
    v.ss_y            = plane ? cm->subsampling_y : 0;
    v.stride          = plane == 0 ? recon->stride_y : plane == 1 ? recon->stride_cb : recon->stride_cr;
    uint8_t *buf      = plane == 0 ? recon->plane_y : plane == 1 ? recon->plane_cb : recon->plane_cr;
    // Skips the border around the picture, so that (0, 0) in the view is the first picture sample.
    // The offset is in samples and is doubled to bytes for 16-bit storage.
    const size_t off  = (size_t)(recon->origin_y >> v.ss_y) * v.stride + (recon->origin_x >> v.ss_x);
    v.origin          = buf + (off << v.shift);
    // The last chroma column and row of an odd-sized picture are filtered like any other.
    v.width  = (cm->frame_width + v.ss_x) >> v.ss_x;
    v.height = (cm->frame_height + v.ss_y) >> v.ss_y;
    return v;
}

DeblockContext make_context(PictureControlSet *pcs) {
    PictureParentControlSet *ppcs = pcs->ppcs;
    DeblockContext           c;
    c.pcs     = pcs;
    c.lf      = &ppcs->lf_params;
    c.seg     = &ppcs->segmentation_params;
    c.lfi     = &ppcs->lf_info;
    c.mi_rows = ppcs->av1_cm->mi_rows;
    c.mi_cols = ppcs->av1_cm->mi_cols;
    c.bd      = (int32_t)pcs->scs->encoder_bit_depth;
    return c;
}

bool plane_filtered(const LoopFilterParams *lf, int32_t plane) {
    // Luma always passes here, because the caller has already stopped if both of its levels are
    // zero.
    return plane == 0 ? true : plane == 1 ? lf->loop_filter_level[2] != 0 : lf->loop_filter_level[3] != 0;
}

} // namespace

extern "C" void ryx_av1_loop_filter_sb(UdPictureBufferDesc *recon, PictureControlSet *pcs, int32_t mi_row,
                                       int32_t mi_col, int32_t plane_start, int32_t plane_end, uint8_t last_col) {
    const DeblockContext c       = make_context(pcs);
    const int32_t        sb_size = (int32_t)pcs->scs->super_block_size;
    const int32_t        sb_mi   = sb_size >> 2;
    for (int32_t plane = plane_start; plane < plane_end && plane < 3; ++plane) {
        if (plane == 0 && !c.lf->loop_filter_level[0] && !c.lf->loop_filter_level[1])
            break;
        if (!plane_filtered(c.lf, plane))
            continue;
        const DeblockPlaneView v = plane_view(recon, pcs, plane);
        // Horizontal edges lag one superblock behind. Filtering this superblock's left edge
        // changes up to six samples in the previous one, whose horizontal edges must see the
        // finished values. Superblocks in a row must therefore be visited from left to right.
        deblock_plane_edges(c, v, plane, mi_row, mi_col, sb_size, 0);
        if (mi_col - sb_mi >= 0)
            deblock_plane_edges(c, v, plane, mi_row, mi_col - sb_mi, sb_size, 1);
        // No superblock follows to finish the last one's horizontal edges, so they are done at
        // once. Without last_col set they would stay unfiltered.
        if (last_col)
            deblock_plane_edges(c, v, plane, mi_row, mi_col, sb_size, 1);
    }
}

extern "C" void ryx_av1_loop_filter_frame(UdPictureBufferDesc *recon, PictureControlSet *pcs, int32_t plane_start,
                                          int32_t plane_end) {
    PictureParentControlSet *ppcs    = pcs->ppcs;
    const int32_t            sb_log2 = (int32_t)ryx_log2f(pcs->scs->super_block_size);
    const int32_t            sb_size = 1 << sb_log2;
    // Must precede the loop, since the superblock calls read the limits and levels it stores in
    // lf_info.
    ryx_av1_loop_filter_frame_init(&ppcs->lf_params, &ppcs->segmentation_params, &ppcs->lf_info, plane_start,
                                   plane_end);
    const AV1Common *cm      = ppcs->av1_cm;
    // Rounded up so that a partial superblock at the bottom or right is visited too: 1080 lines
    // with 64-sample superblocks give 17 rows.
    const int32_t    sb_rows = (cm->frame_height + sb_size - 1) >> sb_log2;
    const int32_t    sb_cols = (cm->frame_width + sb_size - 1) >> sb_log2;
    for (int32_t r = 0; r < sb_rows; ++r)
        for (int32_t col = 0; col < sb_cols; ++col)
            ryx_av1_loop_filter_sb(recon, pcs, (r * sb_size) >> 2, (col * sb_size) >> 2, plane_start, plane_end,
                                   col == sb_cols - 1);
}
