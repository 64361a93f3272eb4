/* The block intra predictor: neighbour counts, edge preparation, palette. */
#include "prediction/intra_block.h"

#include "common/av1_tables.h"
#include "common/md_types.h"
#include "base/mem_utils.h"

namespace {

// Predicts one transform block of an intra block, from palette colours or from the reconstructed
// samples above and to the left. intra_prediction locates the destination, handles palette itself,
// and otherwise counts the neighbour samples that exist on each side. predict_from_neighbours
// turns the counts into two padded edges, filters or upsamples them for directional modes and
// calls the kernel. Both are templates over Lbd or Hbd, which supply the kernels of one sample
// width, so a change to the shared body affects both widths. Callers that already know their
// counts can enter at the second stage.
constexpr int32_t kEdgeMargin = 16;
// One unit of angle_delta turns the direction by 3 degrees.
constexpr int32_t kAngleStep  = 3;

// Relies on the enum keeping V_PRED to D67_PRED together. V_PRED and H_PRED count as directional
// too, so they can be turned by angle_delta and go through the dr kernel.
bool is_directional(int32_t mode) { return mode >= V_PRED && mode <= D67_PRED; }

// Luma needs no test for inter blocks, whose modes are numbered from 13, above the smooth ones.
// The chroma mode is consulted only once the block is known to be neither inter nor intra block
// copy.
bool uses_smooth_mode(const MbModeInfo *mi, int32_t plane) {
    if (plane == 0)
        return mi->block_mi.pred_mode >= SMOOTH_PRED && mi->block_mi.pred_mode <= SMOOTH_H_PRED;
    if ((mi->block_mi.flags & MI_FLAG_USE_INTRABC) || mi->block_mi.ref_frame[0] > 0)
        return false;
    return mi->block_mi.uv_mode >= SMOOTH_PRED && mi->block_mi.uv_mode <= SMOOTH_H_PRED;
}

// What differs between the two sample widths.
struct Lbd {
    using T                             = uint8_t;
    // The longest edge is 64 + 64 = 128 samples, so this size and the one in Hbd both leave slack
    // behind it.
    static constexpr int32_t kAboveSize = 160;
    int32_t                  bd         = 8;
    int32_t                  base() const { return 128; }
    void                     filter(T *p, int32_t n, int32_t s) const { ryx_av1_filter_intra_edge(p, n, s); }
    void                     upsample(T *p, int32_t n) const { ryx_av1_upsample_intra_edge(p, n); }
    void                     corner(T *a, T *l) const { smooth_edge_corner(a, l); }
    void                     filter_intra(T *d, ptrdiff_t s, TxSize t, const T *a, const T *l, int32_t m) const {
        ryx_av1_filter_intra_predictor(d, s, t, a, l, m);
    }
    void dc(int32_t has_left, int32_t has_top, T *d, ptrdiff_t s, TxSize t, const T *a, const T *l) const {
        ryx_intra_dc_pred[has_left][has_top][t](d, s, a, l);
    }
    void table(int32_t mode, T *d, ptrdiff_t s, TxSize t, const T *a, const T *l) const {
        ryx_intra_pred[mode][t](d, s, a, l);
    }
    void dr(T *d, ptrdiff_t s, TxSize t, const T *a, const T *l, int32_t ua, int32_t ul, int32_t angle) const {
        dr_predictor_lbd(d, s, t, a, l, ua, ul, angle);
    }
    // Keeps the low byte, whereas Hbd at 8 bits clips: 300 becomes 44 here and 255 there.
    T palette(uint16_t colour) const { return (T)(colour & 0xFF); }
};

// The depth has no default and must be given as Hbd{bd}, since the mid value and several kernels
// depend on it.
struct Hbd {
    using T                             = uint16_t;
    static constexpr int32_t kAboveSize = 144;
    int32_t                  bd;
    // The mid value scales with the depth: 128 at 8 bits, 512 at 10 bits.
    int32_t                  base() const { return 128 << (bd - 8); }
    void                     filter(T *p, int32_t n, int32_t s) const { ryx_av1_filter_intra_edge_high(p, n, s); }
    void                     upsample(T *p, int32_t n) const { upsample_intra_edge_hbd(p, n, bd); }
    void                     corner(T *a, T *l) const { smooth_edge_corner_hbd(a, l); }
    void                     filter_intra(T *d, ptrdiff_t s, TxSize t, const T *a, const T *l, int32_t m) const {
        filter_intra_predictor_hbd(d, s, t, a, l, m, bd);
    }
    void dc(int32_t has_left, int32_t has_top, T *d, ptrdiff_t s, TxSize t, const T *a, const T *l) const {
        ryx_intra_dc_pred_high[has_left][has_top][t](d, s, a, l, bd);
    }
    void table(int32_t mode, T *d, ptrdiff_t s, TxSize t, const T *a, const T *l) const {
        ryx_intra_pred_high[mode][t](d, s, a, l, bd);
    }
    void dr(T *d, ptrdiff_t s, TxSize t, const T *a, const T *l, int32_t ua, int32_t ul, int32_t angle) const {
        dr_predictor_hbd(d, s, t, a, l, ua, ul, angle, bd);
    }
    T palette(uint16_t colour) const { return (T)(bd == 8 && colour > 255 ? 255 : colour); }
};

template <class T> void fill(T *p, int32_t n, T v) {
    for (int32_t i = 0; i < n; ++i) p[i] = v;
}

// One edge: n existing samples, then optionally `extra` more at `txn`, then
// the last one repeated up to `needed`.
template <class T>
void build_edge(T *edge, const T *src, int32_t n, int32_t txn, int32_t extra, int32_t needed) {
    // Needs n of at least 1, because the padding repeats the last copied sample. With extra
    // samples n should equal txn, or the positions between them keep the buffer's initial fill.
    // For n = txn = 8, extra = 4 and needed = 16, twelve samples are copied and positions 12 to 15
    // repeat number 11.
    ryx_memcpy(edge, src, (size_t)n * sizeof(T));
    int32_t copied = n;
    if (extra > 0) {
        ryx_memcpy(edge + txn, src + txn, (size_t)extra * sizeof(T));
        copied = txn + extra;
    }
    fill(edge + copied, needed - copied, edge[copied - 1]);
}

// top and left point at the first sample beside the block. The counts say how many samples may be
// read from there; zero or less means that the edge does not exist and gets substitutes.
template <class K>
void predict_from_neighbours(const K &k, const MacroBlockD *xd, const typename K::T *top,
                             const typename K::T *left, typename K::T *dst, ptrdiff_t dst_stride,
                             int32_t mode, int32_t angle_delta, int32_t filter_intra_mode, TxSize tx_size,
                             int32_t disable_edge_filter, int32_t n_top, int32_t n_topright, int32_t n_left,
                             int32_t n_bottomleft, int32_t plane) {
    using T               = typename K::T;
    const int32_t txw     = Tx_Width[tx_size], txh = Tx_Height[tx_size];
    const int32_t base    = k.base();
    const bool    fi      = filter_intra_mode != FILTER_INTRA_MODE_NONE;
    const bool    dir     = is_directional(mode);
    // Bits of the table entry as used below: 2 left, 4 above, 8 above right, 16 corner, 32 below
    // left.
    const int32_t ext     = intra_mode_edge_needs[mode];
    int32_t       angle   = 0;
    bool          need_left = ext & 2, need_above = ext & 4, need_corner = ext & 16;
    // For directional modes the final angle replaces the table's answer: up to 90 degrees only the
    // row above is used, from 180 only the left column, and in between both. A 45 degree mode with
    // angle_delta 3 gives 54, so the left column is not built.
    if (dir) {
        angle       = Mode_To_Angle[mode] + kAngleStep * angle_delta;
        need_corner = true;
        need_above  = angle < 180;
        need_left   = angle > 90;
    }
    if (fi)
        need_above = need_left = need_corner = true;
    n_top = n_top > 0 ? n_top : 0, n_left = n_left > 0 ? n_left : 0;
    n_topright = n_topright > 0 ? n_topright : 0, n_bottomleft = n_bottomleft > 0 ? n_bottomleft : 0;

    // When the only edge a mode needs is missing, the result is flat and no buffers are built. A
    // vertical block without a row above is filled with left[0], or with 127 at 8 bits if the left
    // is missing too; a horizontal one with neither edge gets 129.
    if (!fi && ((!need_above && !n_left) || (!need_left && !n_top))) {
        const int32_t v = need_left ? (n_top ? top[0] : base + 1) : (n_left ? left[0] : base - 1);
        for (int32_t i = 0; i < txh; ++i, dst += dst_stride) fill(dst, txw, (T)v);
        return;
    }

    // The margin in front makes index -1, the corner, valid. The initial fill gives a defined
    // value to positions that no later step writes.
    T above_buf[kEdgeMargin + K::kAboveSize], left_buf[kEdgeMargin + K::kAboveSize];
    fill(above_buf, kEdgeMargin + K::kAboveSize, (T)(sizeof(T) == 1 ? 128 : 0x8080));
    fill(left_buf, kEdgeMargin + K::kAboveSize, (T)(sizeof(T) == 1 ? 128 : 0x8080));
    T *const above = above_buf + kEdgeMargin, *const left_col = left_buf + kEdgeMargin;

    if (need_left) {
        // Only angles above 180 degrees run past the bottom of the left column; the edge then
        // grows by the block width to txh + txw samples.
        const bool    need_bottom = fi ? false : dir ? angle > 180 : (ext & 32) != 0;
        const int32_t needed      = txh + (need_bottom ? txw : 0);
        if (!n_left)
            fill(left_col, needed, (T)(n_top ? top[0] : base + 1));
        else
            build_edge(left_col, left, n_left, txh, need_bottom ? n_bottomleft : 0, needed);
    }
    if (need_above) {
        const bool    need_right = fi ? false : dir ? angle < 90 : (ext & 8) != 0;
        const int32_t needed     = txw + (need_right ? txh : 0);
        if (!n_top)
            fill(above, needed, (T)(n_left ? left[0] : base - 1));
        else
            build_edge(above, top, n_top, txw, need_right ? n_topright : 0, needed);
    }
    if (need_corner) {
        // top[-1] is read only when both edges exist; otherwise the corner copies the first sample
        // of the existing edge, or takes the mid value.
        const T c = n_top && n_left ? top[-1] : n_top ? top[0] : n_left ? left[0] : (T)base;
        above[-1] = left_col[-1] = c;
    }

    if (fi) {
        k.filter_intra(dst, dst_stride, tx_size, above, left_col, filter_intra_mode);
        return;
    }
    if (!dir) {
        // DC passes availability on, so that substituted samples do not enter its average.
        if (mode == DC_PRED)
            k.dc(n_left > 0, n_top > 0, dst, dst_stride, tx_size, above, left_col);
        else
            k.table(mode, dst, dst_stride, tx_size, above, left_col);
        return;
    }
    int32_t upsample_above = 0, upsample_left = 0;
    if (!disable_edge_filter) {
        const int32_t t = edge_filter_type(xd, plane);
        // At exactly 90 and 180 degrees the samples are copied straight along the axis, so those
        // edges stay unfiltered.
        if (angle != 90 && angle != 180) {
            const int32_t kc = need_corner ? 1 : 0;
            // The corner is smoothed first, because the edge filters below start on it. An 8x16
            // block reaches the limit of 24; 8x8, with 16, does not.
            if (need_above && need_left && txw + txh >= 24)
                k.corner(above, left_col);
            // The length covers the corner, the existing samples and, below 90 degrees, the
            // extension: a 16x16 block at 45 degrees with n_top = 16 filters 16 + 1 + 16 = 33
            // samples. A wholly substituted edge is constant and is skipped.
            if (need_above && n_top)
                k.filter(above - kc, n_top + kc + (angle < 90 ? txh : 0),
                         intra_edge_filter_strength(txw, txh, angle - 90, t));
            if (need_left && n_left)
                k.filter(left_col - kc, n_left + kc + (angle > 180 ? txw : 0),
                         intra_edge_filter_strength(txh, txw, angle - 180, t));
        }
        // Upsampling follows the filter and works on its output. The flag also goes to the dr
        // kernel, which must know that the edge has doubled density.
        upsample_above = edge_upsample_needed(txw, txh, angle - 90, t);
        if (need_above && upsample_above)
            k.upsample(above, txw + (angle < 90 ? txh : 0));
        upsample_left = edge_upsample_needed(txh, txw, angle - 180, t);
        if (need_left && upsample_left)
            k.upsample(left_col, txh + (angle > 180 ? txw : 0));
    }
    k.dr(dst, dst_stride, tx_size, above, left_col, upsample_above, upsample_left, angle);
}

template <class K>
void intra_prediction(const K &k, uint8_t stage, const BlockGeometry *geom, MacroBlockD *xd, int32_t bw,
                      int32_t bh, TxSize tx_size, PredictionMode mode, int32_t angle_delta, int32_t use_palette,
                      const PalettePredictionInfo *palette, int32_t filter_intra_mode, const typename K::T *top_row,
                      const typename K::T *left_col, UdPictureBufferDesc *dst, int32_t col_off, int32_t row_off,
                      int32_t plane, BlockSize bsize, uint32_t txb_x, uint32_t txb_y, uint32_t blk_x,
                      uint32_t blk_y, uint32_t dst_x, uint32_t dst_y, const SequenceHeader *seq) {
    using T = typename K::T;
    // Destination.
    uint32_t x = dst_x, y = dst_y;
    // In stage 1 the destination is a picture position instead of dst_x, dst_y; chroma is halved
    // and rounded down to a multiple of 4, so blk_x = 20 gives 8.
    if (stage == 1) {
        if (plane == 0)
            x = txb_x, y = txb_y;
        else
            x = (blk_x >> 1) & ~3u, y = (blk_y >> 1) & ~3u;
    }
    T        *out;
    ptrdiff_t stride;
    if (plane == 0) {
        stride = dst->stride_y;
        // The cast comes before the offset, so stride and origin count samples at either width.
        out    = (T *)dst->plane_y + (dst->origin_y + y) * stride + dst->origin_x + x;
    } else {
        stride = plane == 1 ? dst->stride_cb : dst->stride_cr;
        out = (T *)(plane == 1 ? dst->plane_cb : dst->plane_cr) + (dst->origin_y / 2 + y) * stride +
              dst->origin_x / 2 + x;
    }
    const int32_t txw = Tx_Width[tx_size], txh = Tx_Height[tx_size];
    if (use_palette) {
        // Each plane owns 8 consecutive colours. The index map is bw wide and the offsets are in
        // units of 4 samples: row_off = 2, col_off = 1 and bw = 16 start at 2 * 4 * 16 + 4 = 132.
        const uint16_t *colours = palette->colors + plane * 8;
        const uint8_t  *map     = palette->color_map + (row_off * 4) * bw + col_off * 4;
        for (int32_t i = 0; i < txh; ++i, out += stride, map += bw)
            for (int32_t j = 0; j < txw; ++j) out[j] = k.palette(colours[map[j]]);
        return;
    }
    // Neighbour counts.
    const int32_t ss = plane ? 1 : 0;
    const int32_t txw4 = txw >> 2, txh4 = txh >> 2;
    // Edge distances are in eighths of a sample and a mode-info unit is 4 samples, hence the shift
    // by 5: -512 gives row 16.
    const int32_t mi_row = -xd->mb_to_top_edge >> 5, mi_col = -xd->mb_to_left_edge >> 5;
    // A nonzero offset means that the neighbour lies inside the same block, so it exists whatever
    // surrounds the block.
    const int32_t have_top  = row_off || (plane ? xd->chroma_up_available : xd->up_available);
    const int32_t have_left = col_off || (plane ? xd->chroma_left_available : xd->left_available);
    // Plane samples between the right side of this transform block and the picture edge, negative
    // when it crosses. In luma with bw = 32, txw = 16, col_off = 4 and a distance of -64, it is -8
    // - 16 - 16 + 32 = -8.
    const int32_t xr = (xd->mb_to_right_edge >> (3 + ss)) - col_off * 4 - txw + bw;
    const int32_t yd = (xd->mb_to_bottom_edge >> (3 + ss)) - row_off * 4 - txh + bh;
    // The tile end is tested in luma mode-info units, so chroma offsets are scaled up by ss first.
    const int32_t right_available  = ((txw4 + col_off) << ss) + mi_col < xd->tile.mi_col_end;
    const int32_t bottom_available = yd > 0 && ((txh4 + row_off) << ss) + mi_row < xd->tile.mi_row_end;
    const int32_t partition        = shape_to_partition[geom->shape];
    const BlockSize ref_bsize      = chroma_reference_block_size(bsize, ss, ss);
    const int32_t   sb_size        = Block_Width[seq->sb_block_size];
    // Lying inside the tile is not enough: the samples above right must already be reconstructed,
    // which depends on the partition and the coding order.
    const int32_t   have_top_right = top_right_available(sb_size, ref_bsize, mi_row, mi_col, have_top,
                                                         right_available, partition, tx_size, row_off, col_off,
                                                         ss, ss);
    const int32_t have_bottom_left = bottom_left_available(sb_size, ref_bsize, mi_row, mi_col, bottom_available,
                                                           have_left, partition, tx_size, row_off, col_off, ss,
                                                           ss);
    // Cut at the picture edge: txw = 16 with xr = -8 leaves 8 samples. The result can be negative
    // for a block wholly outside, and the callee raises it to 0.
    const int32_t n_top        = have_top ? (txw < xr + txw ? txw : xr + txw) : 0;
    const int32_t n_topright   = have_top_right ? (txw < xr ? txw : xr) : 0;
    const int32_t n_left       = have_left ? (txh < yd + txh ? txh : yd + txh) : 0;
    const int32_t n_bottomleft = have_bottom_left ? (txh < yd ? txh : yd) : 0;
    // Element 0 of top_row and left_col is the corner, so the edges proper start one sample later.
    predict_from_neighbours(k, xd, top_row + 1, left_col + 1, out, stride, mode, angle_delta, filter_intra_mode,
                            tx_size, !seq->enable_intra_edge_filter, n_top, n_topright, n_left, n_bottomleft,
                            plane);
}

} // namespace

extern "C" {

// Nonzero when either neighbour uses a smooth mode, which selects the other filter strengths. A
// null neighbour counts as not smooth, and chroma has its own neighbour pointers.
int32_t edge_filter_type(const MacroBlockD *xd, int32_t plane) {
    const MbModeInfo *above = plane ? xd->chroma_above_mbmi : xd->above_mbmi;
    const MbModeInfo *left  = plane ? xd->chroma_left_mbmi : xd->left_mbmi;
    return (above && uses_smooth_mode(above, plane)) || (left && uses_smooth_mode(left, plane));
}

// Here top and left already point past the corner, unlike top_row and left_col of the block-level
// functions.
void predict_intra_from_neighbours_lbd(const MacroBlockD *xd, const uint8_t *top, const uint8_t *left, uint8_t *dst,
                                       ptrdiff_t dst_stride, PredictionMode mode, int32_t angle_delta,
                                       int32_t filter_intra_mode, TxSize tx_size, int32_t disable_edge_filter,
                                       int32_t n_top, int32_t n_topright, int32_t n_left, int32_t n_bottomleft,
                                       int32_t plane) {
    predict_from_neighbours(Lbd{}, xd, top, left, dst, dst_stride, mode, angle_delta, filter_intra_mode, tx_size,
                            disable_edge_filter, n_top, n_topright, n_left, n_bottomleft, plane);
}

void predict_intra_from_neighbours_hbd(const MacroBlockD *xd, const uint16_t *top, const uint16_t *left,
                                       uint16_t *dst, ptrdiff_t dst_stride, PredictionMode mode,
                                       int32_t angle_delta, int32_t filter_intra_mode, TxSize tx_size,
                                       int32_t disable_edge_filter, int32_t n_top, int32_t n_topright,
                                       int32_t n_left, int32_t n_bottomleft, int32_t plane, int32_t bd) {
    predict_from_neighbours(Hbd{bd}, xd, top, left, dst, dst_stride, mode, angle_delta, filter_intra_mode,
                            tx_size, disable_edge_filter, n_top, n_topright, n_left, n_bottomleft, plane);
}

// Every sample goes through the 8-bit kernels, so the planes of dst must hold one byte per sample.
void ryx_aom_intra_prediction_lbd(uint8_t stage, const BlockGeometry *geom, MacroBlockD *xd, int32_t bw,
                                  int32_t bh, TxSize tx_size, PredictionMode mode, int32_t angle_delta,
                                  int32_t use_palette, const PalettePredictionInfo *palette,
                                  int32_t filter_intra_mode, const uint8_t *top_row, const uint8_t *left_col,
                                  UdPictureBufferDesc *dst, int32_t col_off, int32_t row_off, int32_t plane,
                                  BlockSize bsize, uint32_t txb_x, uint32_t txb_y, uint32_t blk_x, uint32_t blk_y,
                                  uint32_t dst_x, uint32_t dst_y, const SequenceHeader *seq) {
    intra_prediction(Lbd{}, stage, geom, xd, bw, bh, tx_size, mode, angle_delta, use_palette, palette,
                     filter_intra_mode, top_row, left_col, dst, col_off, row_off, plane, bsize, txb_x, txb_y, blk_x,
                     blk_y, dst_x, dst_y, seq);
}

void ryx_aom_intra_prediction_hbd(int32_t bd, uint8_t stage, const BlockGeometry *geom, MacroBlockD *xd,
                                  int32_t bw, int32_t bh, TxSize tx_size, PredictionMode mode, int32_t angle_delta,
                                  int32_t use_palette, const PalettePredictionInfo *palette,
                                  int32_t filter_intra_mode, const uint16_t *top_row, const uint16_t *left_col,
                                  UdPictureBufferDesc *dst, int32_t col_off, int32_t row_off, int32_t plane,
                                  BlockSize bsize, uint32_t txb_x, uint32_t txb_y, uint32_t blk_x, uint32_t blk_y,
                                  uint32_t dst_x, uint32_t dst_y, const SequenceHeader *seq) {
    // The planes of dst are read as 16-bit samples, even when bd is 8.
    intra_prediction(Hbd{bd}, stage, geom, xd, bw, bh, tx_size, mode, angle_delta, use_palette, palette,
                     filter_intra_mode, top_row, left_col, dst, col_off, row_off, plane, bsize, txb_x, txb_y, blk_x,
                     blk_y, dst_x, dst_y, seq);
}

} // extern "C"
