/*
 * Integer models of the AV1 deblocking, CDEF and loop restoration steps, run on whole frames. The
 * deblocking stage rewrites its frame in place, while CDEF and restoration read finished input
 * frames and write to a separate copy, so their block order cannot affect the result. Restoration
 * needs both the deblocked and the CDEF frame, because samples beyond a stripe's edge come from
 * the former. Mode info is fetched through a callback on the 4x4 luma grid, and thresholds and
 * strengths given on an 8-bit scale are shifted up to the frame's bit depth where they are used.
 */
#include "support/av1_filter_reference.h"

#include <stdlib.h>

#include "common/av1_tables.h"
#include "common/definitions.h"

namespace av1_ref {

namespace {

int32_t Clip3(int32_t lo, int32_t hi, int32_t v) { return v < lo ? lo : v > hi ? hi : v; }
// Rounds half up, for negative values too: Round2(5, 1) is 3 and Round2(-3, 1) is -1. The n == 0
// case is split off because it would otherwise shift by -1.
int32_t Round2(int64_t x, int32_t n) { return n == 0 ? (int32_t)x : (int32_t)((x + ((int64_t)1 << (n - 1))) >> n); }
// Gives 0 for an input of 0 as well as for 1; both callers rule out zero beforehand.
int32_t FloorLog2(uint32_t x) {
    int32_t s = 0;
    while (x > 1) {
        x >>= 1;
        ++s;
    }
    return s;
}
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

/* ---------------- Loop filter ---------------- */

struct LfState {
    filter_test::Frame     &f;
    const MiAt             &mi;
    const LoopFilterHeader &h;
    const FrameGeometry    &g;
};

// Reference 0 and negative values both count as intra.
int32_t is_inter(const MbModeInfo *m) { return m->block_mi.ref_frame[0] > 0; }
int32_t skip_of(const MbModeInfo *m) { return (m->block_mi.flags & MI_FLAG_SKIP) ? 1 : 0; }

/* LoopfilterTxSizes as the decoder derives them from the block's syntax. */
int32_t lf_tx_size(const MbModeInfo *m, int32_t plane, int32_t subX, int32_t subY) {
    const int32_t miSize = (int32_t)m->bsize;
    if (plane == 0) {
        int32_t txSz = Max_Tx_Size_Rect[miSize];
        // A skipped inter block has no residual, so its split depth is ignored and the largest
        // transform that fits the block stands. Otherwise each depth step goes one level down the
        // split table.
        if (!(skip_of(m) && is_inter(m)))
            for (int32_t i = 0; i < m->block_mi.tx_depth; i++) txSz = Split_Tx_Size[txSz];
        return txSz;
    }
    // Chroma does not follow tx_depth: its size comes from the subsampled block alone.
    const int32_t uvTx = Max_Tx_Size_Rect[Subsampled_Size[miSize][subX][subY]];
    // Chroma transforms stop at 32 samples a side, so a 64 side is halved while a 16 side is kept:
    // 16x64 becomes 16x32, and 64x64 or 64x32 becomes 32x32.
    if (Tx_Width[uvTx] == 64 || Tx_Height[uvTx] == 64) {
        if (Tx_Width[uvTx] == 16)
            return TX_16X32;
        if (Tx_Height[uvTx] == 16)
            return TX_32X16;
        return TX_32X32;
    }
    return uvTx;
}

int32_t seg_feature_active_idx(const LoopFilterHeader &h, int32_t idx, int32_t feature) {
    return h.segmentation_enabled && h.feature_enabled[idx][feature];
}

int32_t filter_strength_selection(const LoopFilterHeader &h, int32_t segment, int32_t ref, int32_t modeType,
                                  int32_t deltaLF, int32_t plane, int32_t pass) {
    // Index 0 is luma across vertical edges, 1 luma across horizontal edges, 2 and 3 the two
    // chroma planes, which use one level for both passes. The segment feature number follows the
    // same order.
    const int32_t i               = (plane == 0) ? pass : (plane + 1);
    const int32_t baseFilterLevel = Clip3(0, 63, deltaLF + h.loop_filter_level[i]);
    int32_t       lvlSeg          = baseFilterLevel;
    const int32_t feature         = 1 + i; // SEG_LVL_ALT_LF_Y_V + i
    if (seg_feature_active_idx(h, segment, feature)) {
        lvlSeg = h.feature_data[segment][feature] + lvlSeg;
        lvlSeg = Clip3(0, 63, lvlSeg);
    }
    if (h.loop_filter_delta_enabled == 1) {
        // Deltas count double from level 32 upwards: level 40 with a reference delta of 1 becomes
        // 42. The scale is a multiplication because the deltas may be negative.
        const int32_t nShift = lvlSeg >> 5;
        // Intra blocks take the reference delta alone; the mode delta is added for the other
        // references.
        if (ref == 0)
            lvlSeg = lvlSeg + h.loop_filter_ref_deltas[0] * (1 << nShift);
        else
            lvlSeg = lvlSeg + h.loop_filter_ref_deltas[ref] * (1 << nShift) +
                h.loop_filter_mode_deltas[modeType] * (1 << nShift);
        lvlSeg = Clip3(0, 63, lvlSeg);
    }
    return lvlSeg;
}

// Derives the level and its three thresholds for one block, on the 8-bit scale. Level 32 at
// sharpness 0 gives limit 32, blimit 2 * 34 + 32 = 100 and thresh 2; at sharpness 5 the limit is
// 32 >> 2 = 8 capped to 4, and blimit drops to 72.
void filter_strength(const LfState &s, int32_t row, int32_t col, int32_t plane, int32_t pass, int32_t *lvl,
                     int32_t *limit, int32_t *blimit, int32_t *thresh) {
    const MbModeInfo *m        = s.mi(row, col);
    const int32_t     segment  = m->segment_id;
    const int32_t     ref      = m->block_mi.ref_frame[0];
    const int32_t     mode     = (int32_t)m->block_mi.pred_mode;
    const int32_t     modeType = (mode >= 13 && mode != 15 && mode != 23) ? 1 : 0; // NEARESTMV, GLOBALMV, GLOBAL_GLOBALMV
    const int32_t     deltaLF  = s.h.delta_lf_multi == 0 ? s.h.delta_lf[0]
                                                         : s.h.delta_lf[(plane == 0) ? pass : (plane + 1)];
    *lvl          = filter_strength_selection(s.h, segment, ref, modeType, deltaLF, plane, pass);
    const int32_t sharp = s.h.loop_filter_sharpness;
    const int32_t shift = sharp > 4 ? 2 : sharp > 0 ? 1 : 0;
    *limit              = sharp > 0 ? Clip3(1, 9 - sharp, *lvl >> shift) : Max(1, *lvl >> shift);
    *blimit             = 2 * (*lvl + 2) + *limit;
    *thresh             = *lvl >> 4;
}

// Filters one line of samples across an edge. (x, y) is the first sample after the edge, and (dx,
// dy) is the unit step across it.
void sample_filter(const LfState &s, int32_t x, int32_t y, int32_t plane, int32_t limit, int32_t blimit,
                   int32_t thresh, int32_t dx, int32_t dy, int32_t filterSize) {
    filter_test::Plane &F  = s.f.p[plane];
    const int32_t       bd = s.g.bit_depth;
    // S(0) and up lie on the current side of the edge, S(-1) and down on the previous side. It
    // returns a reference into the frame, so the samples are copied to locals before anything is
    // written.
    auto                S  = [&](int32_t k) -> int32_t & { return F.at(y + dy * k, x + dx * k); };
    const int32_t q0 = S(0), q1 = S(1), q2 = S(2), q3 = S(3);
    const int32_t p0 = S(-1), p1 = S(-2), p2 = S(-3), p3 = S(-4);
    // Mask process.
    int32_t       hevMask  = 0;
    // Thresholds are scaled to the bit depth: a thresh of 2 is compared as 8 at 10 bits.
    const int32_t threshBd = thresh << (bd - 8);
    hevMask |= (abs(p1 - p0) > threshBd);
    hevMask |= (abs(q1 - q0) > threshBd);
    // Chroma has no 8-tap mask: any chroma size above 4 uses length 6, which leaves p3 and q3 out
    // of the decisions.
    const int32_t filterLen = filterSize == 4 ? 4 : plane != 0 ? 6 : filterSize == 8 ? 8 : 16;
    const int32_t limitBd = limit << (bd - 8), blimitBd = blimit << (bd - 8);
    int32_t       mask = 0;
    mask |= (abs(p1 - p0) > limitBd);
    mask |= (abs(q1 - q0) > limitBd);
    mask |= (abs(p0 - q0) * 2 + abs(p1 - q1) / 2 > blimitBd);
    if (filterLen >= 6) {
        mask |= (abs(p2 - p1) > limitBd);
        mask |= (abs(q2 - q1) > limitBd);
    }
    if (filterLen >= 8) {
        mask |= (abs(p3 - p2) > limitBd);
        mask |= (abs(q3 - q2) > limitBd);
    }
    const int32_t filterMask  = (mask == 0);
    // Flat means within one 8-bit step of the sample next to the edge, which is 4 at 10 bits.
    const int32_t thresholdBd = 1 << (bd - 8);
    int32_t       flatMask = 0, flatMask2 = 0;
    if (filterSize >= 8) {
        mask = 0;
        mask |= (abs(p1 - p0) > thresholdBd);
        mask |= (abs(q1 - q0) > thresholdBd);
        mask |= (abs(p2 - p0) > thresholdBd);
        mask |= (abs(q2 - q0) > thresholdBd);
        if (filterLen >= 8) {
            mask |= (abs(p3 - p0) > thresholdBd);
            mask |= (abs(q3 - q0) > thresholdBd);
        }
        flatMask = (mask == 0);
    }
    // Seven samples on each side are read here, so this must stay behind the size test: smaller
    // transforms do not guarantee that many samples belong to the two blocks.
    if (filterSize >= 16) {
        const int32_t q4 = S(4), q5 = S(5), q6 = S(6), p4 = S(-5), p5 = S(-6), p6 = S(-7);
        mask = 0;
        mask |= (abs(p6 - p0) > thresholdBd);
        mask |= (abs(q6 - q0) > thresholdBd);
        mask |= (abs(p5 - p0) > thresholdBd);
        mask |= (abs(q5 - q0) > thresholdBd);
        mask |= (abs(p4 - p0) > thresholdBd);
        mask |= (abs(q4 - q0) > thresholdBd);
        flatMask2 = (mask == 0);
    }
    if (filterMask == 0)
        return;
    if (filterSize == 4 || flatMask == 0) {
        // Narrow filter.
        auto          c4  = [&](int32_t v) { return Clip3(-(1 << (bd - 1)), (1 << (bd - 1)) - 1, v); };
        // Subtracting the mid-level centres the samples on zero, so that c4 can clamp to the
        // signed range of the bit depth, -128 to 127 at 8 bits. The offset is added back on
        // writing.
        const int32_t o   = 0x80 << (bd - 8);
        const int32_t ps1 = p1 - o, ps0 = p0 - o, qs0 = q0 - o, qs1 = q1 - o;
        int32_t       filter = hevMask ? c4(ps1 - qs1) : 0;
        filter               = c4(filter + 3 * (qs0 - ps0));
        // The two roundings differ so that both sides together move by the intended amount: a
        // filter value of 12 gives 16 >> 3 = 2 for q0 and 15 >> 3 = 1 for p0.
        const int32_t filter1 = c4(filter + 4) >> 3;
        const int32_t filter2 = c4(filter + 3) >> 3;
        S(0)                  = c4(qs0 - filter1) + o;
        S(-1)                 = c4(ps0 + filter2) + o;
        // The second samples move by half the step, and not at all where high edge variance
        // suggests real detail.
        if (!hevMask) {
            filter = Round2(filter1, 1);
            S(1)   = c4(qs1 - filter) + o;
            S(-2)  = c4(ps1 + filter) + o;
        }
        return;
    }
    // The tap weights sum to 1 << log2Size. The wide filter has 13 taps with three doubled, making
    // 16; luma size 8 has 7 taps with one doubled, making 8; chroma has 5 taps with three doubled,
    // also 8.
    const int32_t log2Size = (filterSize == 8 || flatMask2 == 0) ? 3 : 4;
    const int32_t n        = log2Size == 4 ? 6 : plane == 0 ? 3 : 2;
    const int32_t n2       = (log2Size == 3 && plane == 0) ? 0 : 1;
    // Results are held back until the whole line is computed, since each output needs the
    // unfiltered neighbours. Twelve entries fit the widest case, six samples on each side.
    int32_t       Fv[12];
    for (int32_t i = -n; i < n; i++) {
        int32_t t = 0;
        for (int32_t j = -n; j <= n; j++) {
            // Positions past the outermost sample repeat it. Samples -(n + 1) and n are read but
            // not changed.
            const int32_t p   = Clip3(-(n + 1), n, i + j);
            const int32_t tap = (abs(j) <= n2) ? 2 : 1;
            t += S(p) * tap;
        }
        Fv[i + n] = Round2(t, log2Size);
    }
    for (int32_t i = -n; i < n; i++) S(i) = Fv[i + n];
}

// Handles the four-sample edge at the left (pass 0) or top (pass 1) of one unit, deciding from the
// blocks on both sides whether and how strongly to filter.
void edge_loop_filter(const LfState &s, int32_t plane, int32_t pass, int32_t row, int32_t col) {
    const int32_t subX = plane == 0 ? 0 : s.g.subsampling_x;
    const int32_t subY = plane == 0 ? 0 : s.g.subsampling_y;
    const int32_t dx = pass == 0 ? 1 : 0, dy = pass == 0 ? 0 : 1;
    const int32_t x = col * 4, y = row * 4;
    // Subsampled chroma takes its mode info from the odd row and column of the luma units it
    // covers. x and y are computed first because they must keep the even position.
    row |= subY;
    col |= subX;
    int32_t onScreen = 1;
    // Units starting outside the picture are skipped, and so are the picture's own left and top
    // borders, which have no neighbour to filter against.
    if (x >= s.g.frame_width)
        onScreen = 0;
    else if (y >= s.g.frame_height)
        onScreen = 0;
    else if (pass == 0 && x == 0)
        onScreen = 0;
    else if (pass == 1 && y == 0)
        onScreen = 0;
    if (!onScreen)
        return;
    const int32_t     xP = x >> subX, yP = y >> subY;
    // The previous block is one chroma unit back, which is two luma units when subsampled: at
    // 4:2:0, column 4 becomes 5 and its neighbour is column 3.
    const int32_t     prevRow = row - (dy << subY), prevCol = col - (dx << subX);
    const MbModeInfo *cur       = s.mi(row, col);
    const MbModeInfo *prv       = s.mi(prevRow, prevCol);
    const int32_t     MiSize    = (int32_t)cur->bsize;
    const int32_t     txSz      = lf_tx_size(cur, plane, subX, subY);
    const int32_t     planeSize = Subsampled_Size[MiSize][subX][subY];
    const int32_t     skip      = skip_of(cur);
    const int32_t     isIntra   = cur->block_mi.ref_frame[0] <= 0;
    const int32_t     prevTxSz  = lf_tx_size(prv, plane, subX, subY);
    int32_t           isBlockEdge = 0;
    if (pass == 0 && xP % Block_Width[planeSize] == 0)
        isBlockEdge = 1;
    else if (pass == 1 && yP % Block_Height[planeSize] == 0)
        isBlockEdge = 1;
    int32_t isTxEdge = 0;
    if (pass == 0 && xP % Tx_Width[txSz] == 0)
        isTxEdge = 1;
    else if (pass == 1 && yP % Tx_Height[txSz] == 0)
        isTxEdge = 1;
    int32_t applyFilter = 0;
    // Transform edges inside a skipped inter block stay untouched, as there is no residual to
    // cause a step there. Block edges are filtered regardless of skip.
    if (isTxEdge == 0)
        applyFilter = 0;
    else if (isBlockEdge == 1 || skip == 0 || isIntra == 1)
        applyFilter = 1;
    // The smaller transform across the edge sets the length, so a 32-wide transform beside an
    // 8-wide one gets size 8. This keeps the filter from reaching past the smaller one.
    const int32_t baseSize = pass == 0 ? Min(Tx_Width[prevTxSz], Tx_Width[txSz])
                                       : Min(Tx_Height[prevTxSz], Tx_Height[txSz]);
    const int32_t filterSize = plane == 0 ? Min(16, baseSize) : Min(8, baseSize);
    int32_t       lvl, limit, blimit, thresh;
    filter_strength(s, row, col, plane, pass, &lvl, &limit, &blimit, &thresh);
    // A level of zero on the current side falls back to the previous block's strength; the edge is
    // left alone when that is zero too.
    if (lvl == 0)
        filter_strength(s, prevRow, prevCol, plane, pass, &lvl, &limit, &blimit, &thresh);
    // dx and dy swap roles here to walk along the edge: pass 0 steps down the rows, pass 1 along
    // the columns.
    for (int32_t i = 0; i < 4; i++)
        if (applyFilter == 1 && lvl > 0)
            sample_filter(s, xP + dy * i, yP + dx * i, plane, limit, blimit, thresh, dx, dy, filterSize);
}

} // namespace

void loop_filter(filter_test::Frame &f, const MiAt &mi, const LoopFilterHeader &hdr, const FrameGeometry &g) {
    LoopFilterHeader h = hdr;
    // With both luma levels at zero the chroma levels are cleared as well. This is done on a copy,
    // since the caller's header is const.
    if (!h.loop_filter_level[0] && !h.loop_filter_level[1])
        h.loop_filter_level[2] = h.loop_filter_level[3] = 0; // not coded
    const LfState s{f, mi, h, g};
    for (int32_t plane = 0; plane < 3; plane++) {
        if (plane == 0 || h.loop_filter_level[1 + plane]) {
            // Vertical edges of the whole plane are finished before the horizontal ones start,
            // because the second pass works on the output of the first. Swapping or interleaving
            // the passes changes the result.
            for (int32_t pass = 0; pass < 2; pass++) {
                const int32_t rowStep = plane == 0 ? 1 : (1 << g.subsampling_y);
                const int32_t colStep = plane == 0 ? 1 : (1 << g.subsampling_x);
                for (int32_t row = 0; row < g.mi_rows; row += rowStep)
                    for (int32_t col = 0; col < g.mi_cols; col += colStep) edge_loop_filter(s, plane, pass, row, col);
            }
        }
    }
}

/* ---------------- CDEF ---------------- */

namespace {

// Limits a neighbour's pull: small differences pass, large ones fade to zero. With threshold 4 and
// damping 5 the shift is 3, so a difference of 10 gives 4 - 1 = 3, and one of 40 gives 4 - 5,
// clamped to 0.
int32_t constrain(int32_t diff, int32_t threshold, int32_t damping) {
    if (!threshold)
        return 0;
    const int32_t dampingAdj = Max(0, damping - FloorLog2((uint32_t)threshold));
    const int32_t sign       = (diff < 0) ? -1 : 1;
    return sign * Clip3(0, abs(diff), threshold - (abs(diff) >> dampingAdj));
}

// Finds the dominant direction of an 8x8 luma block by summing the samples along the lines of
// eight directions; the direction whose squared line sums are largest wins.
void cdef_direction(const filter_test::Frame &curr, const FrameGeometry &g, int32_t r, int32_t c, int32_t *yDir,
                    int32_t *var) {
    // Entry n is 840 / n, which normalises a squared sum over a line of n samples without a
    // division.
    static const int32_t Div[9] = {0, 840, 420, 280, 210, 168, 140, 120, 105};
    int32_t              cost[8], partial[8][15];
    for (int32_t i = 0; i < 8; i++) {
        cost[i] = 0;
        for (int32_t j = 0; j < 15; j++) partial[i][j] = 0;
    }
    int32_t       bestCost = 0;
    *yDir                  = 0;
    const int32_t x0 = c << 2, y0 = r << 2;
    for (int32_t i = 0; i < 8; i++) {
        for (int32_t j = 0; j < 8; j++) {
            // Samples are reduced to 8 bits and centred on zero, so the search behaves alike at
            // every depth and the costs stay within 32 bits.
            const int32_t x = (curr.p[0].at(y0 + i, x0 + j) >> (g.bit_depth - 8)) - 128;
            partial[0][i + j] += x;
            partial[1][i + j / 2] += x;
            partial[2][i] += x;
            partial[3][3 + i - j / 2] += x;
            partial[4][7 + i - j] += x;
            partial[5][3 - i / 2 + j] += x;
            partial[6][j] += x;
            partial[7][i / 2 + j] += x;
        }
    }
    for (int32_t i = 0; i < 8; i++) {
        cost[2] += partial[2][i] * partial[2][i];
        cost[6] += partial[6][i] * partial[6][i];
    }
    cost[2] *= Div[8];
    cost[6] *= Div[8];
    for (int32_t i = 0; i < 7; i++) {
        cost[0] += (partial[0][i] * partial[0][i] + partial[0][14 - i] * partial[0][14 - i]) * Div[i + 1];
        cost[4] += (partial[4][i] * partial[4][i] + partial[4][14 - i] * partial[4][14 - i]) * Div[i + 1];
    }
    cost[0] += partial[0][7] * partial[0][7] * Div[8];
    cost[4] += partial[4][7] * partial[4][7] * Div[8];
    // Odd directions have 11 lines: 3 to 7 hold eight samples each, while lines j and 10 - j hold
    // 2 * j + 2.
    for (int32_t i = 1; i < 8; i += 2) {
        for (int32_t j = 0; j < 4 + 1; j++) cost[i] += partial[i][3 + j] * partial[i][3 + j];
        cost[i] *= Div[8];
        for (int32_t j = 0; j < 4 - 1; j++)
            cost[i] += (partial[i][j] * partial[i][j] + partial[i][10 - j] * partial[i][10 - j]) * Div[2 * j + 2];
    }
    // The strict comparison gives ties to the lowest index, and a block of all zeros keeps
    // direction 0. The variance is the winner's lead over the perpendicular direction, four steps
    // away.
    for (int32_t i = 0; i < 8; i++) {
        if (cost[i] > bestCost) {
            bestCost = cost[i];
            *yDir    = i;
        }
    }
    *var = (bestCost - cost[(*yDir + 4) & 7]) >> 10;
}

// Filters one block of a plane. Neighbours come from curr and results go to out, so no block sees
// another's filtered samples.
void cdef_filter(const filter_test::Frame &curr, filter_test::Frame &out, const FrameGeometry &g, int32_t plane,
                 int32_t r, int32_t c, int32_t priStr, int32_t secStr, int32_t damping, int32_t dir) {
    const int32_t coeffShift = g.bit_depth - 8;
    const int32_t subX = plane > 0 ? g.subsampling_x : 0, subY = plane > 0 ? g.subsampling_y : 0;
    const int32_t x0 = (c * 4) >> subX, y0 = (r * 4) >> subY;
    const int32_t w = 8 >> subX, h = 8 >> subY;
    auto          get_at = [&](int32_t i, int32_t j, int32_t d, int32_t k, int32_t sign, bool *avail) {
        const int32_t y = y0 + i + sign * Cdef_Directions[d][k][0];
        const int32_t x = x0 + j + sign * Cdef_Directions[d][k][1];
        // Availability is tested on the luma unit grid. Negative positions shift down to negative
        // units and are rejected, and the 0 returned for them must not be used without checking
        // avail.
        const int32_t candidateR = (y * (1 << subY)) >> 2, candidateC = (x * (1 << subX)) >> 2;
        *avail = candidateC >= 0 && candidateC < g.mi_cols && candidateR >= 0 && candidateR < g.mi_rows;
        return *avail ? curr.p[plane].at(y, x) : 0;
    };
    for (int32_t i = 0; i < h; i++) {
        for (int32_t j = 0; j < w; j++) {
            int32_t       sum = 0;
            const int32_t x   = curr.p[plane].at(y0 + i, x0 + j);
            int32_t       max = x, min = x;
            for (int32_t k = 0; k < 2; k++) {
                for (int32_t sign = -1; sign <= 1; sign += 2) {
                    bool          avail;
                    const int32_t p = get_at(i, j, dir, k, sign, &avail);
                    if (avail) {
                        // The low bit of the 8-bit-scale primary strength selects the tap set, for
                        // the secondary taps below as well.
                        sum += Cdef_Pri_Taps[(priStr >> coeffShift) & 1][k] * constrain(p - x, priStr, damping);
                        max = Max(p, max);
                        min = Min(p, min);
                    }
                    // Secondary taps lie two steps, or 45 degrees, to either side of the primary
                    // direction; the mask wraps the index around the eight directions.
                    for (int32_t dirOff = -2; dirOff <= 2; dirOff += 4) {
                        const int32_t s = get_at(i, j, (dir + dirOff) & 7, k, sign, &avail);
                        if (avail) {
                            sum += Cdef_Sec_Taps[(priStr >> coeffShift) & 1][k] * constrain(s - x, secStr, damping);
                            max = Max(s, max);
                            min = Min(s, min);
                        }
                    }
                }
            }
            // Subtracting one for negative sums makes the rounding symmetric: 8 gives 1 and -8
            // gives -1. The clamp keeps the result within the range of the centre and the
            // available neighbours.
            out.p[plane].at(y0 + i, x0 + j) = Clip3(min, max, x + ((8 + sum - (sum < 0)) >> 4));
        }
    }
}

} // namespace

filter_test::Frame cdef(const filter_test::Frame &curr, const MiAt &mi, const CdefHeader &h,
                        const std::function<int32_t(int32_t, int32_t)> &idx_of, const FrameGeometry &g) {
    filter_test::Frame out        = curr; // every block is first copied
    const int32_t      coeffShift = g.bit_depth - 8;
    for (int32_t r = 0; r < g.mi_rows; r += 2) {
        for (int32_t c = 0; c < g.mi_cols; c += 2) {
            // Sixteen units make 64 luma samples, so the strength index is looked up per 64x64
            // area while the filter works on 8x8 blocks.
            const int32_t idx = idx_of(r >> 4, c >> 4);
            if (idx == -1)
                continue;
            auto          sk   = [&](int32_t rr, int32_t cc) { return skip_of(mi(rr, cc)); };
            // An 8x8 block is left as copied when all four of its 4x4 units are skipped; one
            // unskipped unit is enough to filter the whole block.
            const int32_t skip = sk(r, c) && sk(r + 1, c) && sk(r, c + 1) && sk(r + 1, c + 1);
            if (skip)
                continue;
            int32_t yDir, var;
            cdef_direction(curr, g, r, c, &yDir, &var);
            int32_t       priStr = h.y_pri[idx] << coeffShift;
            int32_t       secStr = h.y_sec[idx] << coeffShift;
            // The direction is chosen from the coded strength, before the variance adjustment
            // below can bring it to zero.
            int32_t       dir    = (priStr == 0) ? 0 : yDir;
            const int32_t varStr = (var >> 6) ? Min(FloorLog2((uint32_t)(var >> 6)), 12) : 0;
            // Luma primary strength grows with directional variance: strength 8 with var 640 has
            // varStr 3 and becomes (8 * 7 + 8) >> 4 = 4. varStr 12 keeps the full strength, and
            // zero variance switches the primary filter off.
            priStr               = var ? (priStr * (4 + varStr) + 8) >> 4 : 0;
            int32_t damping      = h.cdef_damping + coeffShift;
            cdef_filter(curr, out, g, 0, r, c, priStr, secStr, damping, dir);
            priStr  = h.uv_pri[idx] << coeffShift;
            secStr  = h.uv_sec[idx] << coeffShift;
            // Chroma reuses the luma direction, remapped for the subsampling shape. It has no
            // variance adjustment, and its damping is one lower.
            dir     = (priStr == 0) ? 0 : Cdef_Uv_Dir[g.subsampling_x][g.subsampling_y][yDir];
            damping = h.cdef_damping + coeffShift - 1;
            cdef_filter(curr, out, g, 1, r, c, priStr, secStr, damping, dir);
            cdef_filter(curr, out, g, 2, r, c, priStr, secStr, damping, dir);
        }
    }
    return out;
}

/* ---------------- Loop restoration ---------------- */

int32_t count_units_in_frame(int32_t unitSize, int32_t frameSize) {
    // A remainder under half a unit joins the last unit: with size 64, a length of 95 gives one
    // unit and 96 gives two. There is at least one unit.
    return Max((frameSize + (unitSize >> 1)) / unitSize, 1);
}

namespace {

// Inputs, output and limits for one block. The stripe and plane bounds are inclusive, in samples
// of the current plane, and must be set before any sample is fetched.
struct LrState {
    const filter_test::Frame &curr;
    const filter_test::Frame &cdef;
    filter_test::Frame       &lr;
    const FrameGeometry      &g;
    int32_t                   StripeStartY, StripeEndY, PlaneEndX, PlaneEndY;
};

int32_t get_source_sample(const LrState &s, int32_t plane, int32_t x, int32_t y) {
    // Clamping to the plane comes before the stripe test, so rows below the picture repeat its
    // last row from the CDEF frame when that row lies inside the stripe.
    x = Min(s.PlaneEndX, x);
    x = Max(0, x);
    y = Min(s.PlaneEndY, y);
    y = Max(0, y);
    // Outside the stripe, the deblocked frame supplies at most two rows, and rows further out
    // repeat the second. For a stripe starting at row 56, row 53 is read from row 54.
    if (y < s.StripeStartY) {
        y = Max(s.StripeStartY - 2, y);
        return s.curr.p[plane].at(y, x);
    } else if (y > s.StripeEndY) {
        y = Min(s.StripeEndY + 2, y);
        return s.curr.p[plane].at(y, x);
    }
    return s.cdef.p[plane].at(y, x);
}

/* F[i][j] for the block; returns false when the pass's radius is 0. */
bool box_filter(const LrState &s, int32_t plane, int32_t x, int32_t y, int32_t w, int32_t h, int32_t set,
                int32_t pass, std::vector<int32_t> &F) {
    const int32_t r = Sgr_Params[set][pass * 2 + 0];
    if (r == 0)
        return false;
    const int32_t eps = Sgr_Params[set][pass * 2 + 1];
    const int32_t BitDepth = s.g.bit_depth;
    const int32_t n = (2 * r + 1) * (2 * r + 1);
    const int32_t n2e = n * n * eps;
    const int32_t sc  = (((1 << 20) + n2e / 2) / n2e); // SGRPROJ_MTABLE_BITS 20
    // One extra row and column on each side, because the weighting step below reads the 3x3
    // neighbourhood of every sample. The at helper accepts indices from -1.
    std::vector<int32_t> A((size_t)(h + 2) * (w + 2)), B((size_t)(h + 2) * (w + 2));
    auto                 at = [&](std::vector<int32_t> &v, int32_t i, int32_t j) -> int32_t & {
        return v[(size_t)(i + 1) * (w + 2) + (j + 1)];
    };
    for (int32_t i = -1; i < h + 1; i++) {
        for (int32_t j = -1; j < w + 1; j++) {
            int64_t a = 0, b = 0;
            for (int32_t dy = -r; dy <= r; dy++)
                for (int32_t dx = -r; dx <= r; dx++) {
                    const int64_t c = get_source_sample(s, plane, x + j + dx, y + i + dy);
                    a += c * c;
                    b += c;
                }
            // Only the variance estimate is brought to the 8-bit scale; b keeps full depth for the
            // mean used in B.
            a                = Round2(a, 2 * (BitDepth - 8));
            const int64_t d  = Round2(b, BitDepth - 8);
            // The two sums are rounded separately, which can push the difference slightly below
            // zero, hence the floor.
            const int64_t p  = a * n - d * d > 0 ? a * n - d * d : 0;
            const int64_t z  = Round2(p * sc, 20);
            int32_t       a2;
            if (z >= 255)
                a2 = 256;
            else if (z == 0)
                a2 = 1;
            else
                a2 = (int32_t)(((z << 8) + (z / 2)) / (z + 1)); // SGRPROJ_SGR_BITS 8
            // Fixed-point reciprocal of the box size: 455 for 9 samples, 164 for 25.
            const int32_t oneOverN = ((1 << 12) + (n / 2)) / n; // SGRPROJ_RECIP_BITS 12
            const int64_t b2       = (int64_t)((1 << 8) - a2) * b * oneOverN;
            at(A, i, j)            = a2;
            at(B, i, j)            = Round2(b2, 12);
        }
    }
    F.assign((size_t)w * h, 0);
    for (int32_t i = 0; i < h; i++) {
        // The shift matches the sum of the weights. Pass 0 uses odd rows of A and B: an even row
        // has two such neighbours with weights totalling 32, an odd row just itself with 16. Pass
        // 1 weights total 32 on every row.
        int32_t shift = 5;
        if (pass == 0 && (i & 1))
            shift = 4;
        for (int32_t j = 0; j < w; j++) {
            int64_t a = 0, b = 0;
            for (int32_t dy = -1; dy <= 1; dy++)
                for (int32_t dx = -1; dx <= 1; dx++) {
                    int32_t weight;
                    if (pass == 0)
                        weight = ((i + dy) & 1) ? ((dx == 0) ? 6 : 5) : 0;
                    else
                        weight = (dx == 0 || dy == 0) ? 4 : 3;
                    a += weight * at(A, i + dy, j + dx);
                    b += weight * at(B, i + dy, j + dx);
                }
            const int64_t v     = a * s.cdef.p[plane].at(y + i, x + j) + b;
            // Four fraction bits remain in F. Where A is 256 throughout and B is 0, v is 8192
            // times the sample, and the shift by 9 leaves 16 times it, the same scale as uu in
            // self_guided.
            F[(size_t)i * w + j] = Round2(v, 8 + shift - 4); // SGRPROJ_RST_BITS 4
        }
    }
    return true;
}

int32_t clip1(int32_t v, int32_t bd) { return Clip3(0, (1 << bd) - 1, v); }

void self_guided(const LrState &s, int32_t plane, const LrUnit &u, int32_t x, int32_t y, int32_t w, int32_t h) {
    std::vector<int32_t> flt0, flt1;
    const int32_t        set = u.sgr_set;
    box_filter(s, plane, x, y, w, h, set, 0, flt0);
    box_filter(s, plane, x, y, w, h, set, 1, flt1);
    // The weights total 128. The first goes to the pass 0 result, the second to the unfiltered
    // sample, and the derived remainder to the pass 1 result.
    const int32_t w0 = u.xqd[0], w1 = u.xqd[1], w2 = (1 << 7) - w0 - w1;
    const int32_t r0 = Sgr_Params[set][0], r1 = Sgr_Params[set][2];
    for (int32_t i = 0; i < h; i++)
        for (int32_t j = 0; j < w; j++) {
            const int64_t uu = s.cdef.p[plane].at(y + i, x + j) << 4;
            int64_t       v  = w1 * uu;
            // A pass with radius 0 leaves its vector empty, so it must not be indexed; its weight
            // goes to the unfiltered sample instead.
            v += r0 ? (int64_t)w0 * flt0[(size_t)i * w + j] : w0 * uu;
            v += r1 ? (int64_t)w2 * flt1[(size_t)i * w + j] : w2 * uu;
            const int32_t sres = Round2(v, 4 + 7);
            s.lr.p[plane].at(y + i, x + j) = clip1(sres, s.g.bit_depth);
        }
}

void wiener(const LrState &s, int32_t plane, const LrUnit &u, int32_t x, int32_t y, int32_t w, int32_t h) {
    const int32_t BitDepth = s.g.bit_depth;
    // The two shifts add up to 14 at each depth, undoing the gain of 128 from both filters. At 12
    // bits more is dropped in the first stage to keep the intermediate values small.
    int32_t       InterRound0 = 3, InterRound1 = 11;
    if (BitDepth == 12) {
        InterRound0 = 5;
        InterRound1 = 9;
    }
    int32_t vfilter[7], hfilter[7];
    for (int32_t pass = 0; pass < 2; ++pass) {
        int32_t *filter = pass == 0 ? vfilter : hfilter;
        // Filters are symmetric, and the centre tap is whatever brings the sum to 128: coded taps
        // 3, -7 and 15 give 128 - 22 = 106.
        filter[3]       = 128;
        for (int32_t i = 0; i < 3; i++) {
            const int32_t c = u.wiener[pass][i];
            filter[i]       = c;
            filter[6 - i]   = c;
            filter[3] -= 2 * c;
        }
    }
    // Bounds for the intermediate values, which may overshoot the sample range: at 8 bits they are
    // clamped to -2048 to 6143.
    const int32_t        offset = (1 << (BitDepth + 7 - InterRound0 - 1));
    const int32_t        limit  = (1 << (BitDepth + 1 + 7 - InterRound0)) - 1;
    // Three extra rows above and below feed the 7-tap vertical filter, so intermediate row r
    // stands for picture row y + r - 3.
    std::vector<int32_t> inter((size_t)(h + 6) * w);
    for (int32_t r = 0; r < h + 6; r++)
        for (int32_t c = 0; c < w; c++) {
            int32_t sum = 0;
            for (int32_t t = 0; t < 7; t++) sum += hfilter[t] * get_source_sample(s, plane, x + c + t - 3, y + r - 3);
            const int32_t v       = Round2(sum, InterRound0);
            inter[(size_t)r * w + c] = Clip3(-offset, limit - offset, v);
        }
    for (int32_t r = 0; r < h; r++)
        for (int32_t c = 0; c < w; c++) {
            int32_t sum = 0;
            for (int32_t t = 0; t < 7; t++) sum += vfilter[t] * inter[(size_t)(r + t) * w + c];
            const int32_t v                  = Round2(sum, InterRound1);
            s.lr.p[plane].at(y + r, x + c) = clip1(v, BitDepth);
        }
}

} // namespace

filter_test::Frame loop_restoration(const filter_test::Frame &curr, const filter_test::Frame &cdef,
                                    const LrPlane planes[3], const FrameGeometry &g) {
    // Starting from the CDEF frame means that planes and units without restoration keep its
    // samples.
    filter_test::Frame lr = cdef;
    for (int32_t y = 0; y < g.frame_height; y += 4) {
        for (int32_t x = 0; x < g.frame_width; x += 4) {
            for (int32_t plane = 0; plane < 3; plane++) {
                if (planes[plane].frame_type == 0)
                    continue;
                const int32_t row = y >> 2, col = x >> 2;
                const int32_t lumaY     = row * 4;
                // Stripes are 64 luma rows high but shifted up by 8, so the first covers rows 0 to
                // 55: row 52 gives stripe 0 and row 56 gives stripe 1.
                const int32_t stripeNum = (lumaY + 8) / 64;
                const int32_t subX = plane == 0 ? 0 : g.subsampling_x, subY = plane == 0 ? 0 : g.subsampling_y;
                LrState       s{curr, cdef, lr, g, 0, 0, 0, 0};
                s.StripeStartY         = ((-8 + stripeNum * 64) >> subY);
                s.StripeEndY           = s.StripeStartY + (64 >> subY) - 1;
                const int32_t unitSize = planes[plane].unit_size;
                const int32_t unitRows = count_units_in_frame(unitSize, Round2(g.frame_height, subY));
                const int32_t unitCols = count_units_in_frame(unitSize, Round2(g.frame_width, subX));
                // Unit rows carry the same 8-row shift as the stripes, while unit columns do not.
                // The minimum folds the remainder into the last unit: with size 64 and height 128,
                // luma row 120 computes 2 and is held to 1.
                const int32_t unitRow  = Min(unitRows - 1, ((row * 4 + 8) >> subY) / unitSize);
                const int32_t unitCol  = Min(unitCols - 1, ((col * 4) >> subX) / unitSize);
                s.PlaneEndX            = Round2(g.frame_width, subX) - 1;
                s.PlaneEndY            = Round2(g.frame_height, subY) - 1;
                const int32_t px = (col * 4) >> subX, py = (row * 4) >> subY;
                // Blocks at the right and bottom are cut to the plane, so no sample beyond its end
                // is written.
                const int32_t w  = Min(4 >> subX, s.PlaneEndX - px + 1);
                const int32_t h  = Min(4 >> subY, s.PlaneEndY - py + 1);
                const LrUnit &u  = planes[plane].units[(size_t)unitRow * unitCols + unitCol];
                if (u.type == 1)
                    wiener(s, plane, u, px, py, w, h);
                else if (u.type == 2)
                    self_guided(s, plane, u, px, py, w, h);
            }
        }
    }
    return lr;
}

} // namespace av1_ref
