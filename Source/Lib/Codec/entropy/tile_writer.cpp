/*
 * Writes a tile's superblocks as AV1 symbols. The superblock call codes restoration units first,
 * then walks the block geometry table, coding a partition symbol and the blocks under it. Each
 * block sends mode information, transform sizes and coefficients, along one of two paths chosen by
 * slice type. Contexts come from neighbouring mode info and the tile's neighbour arrays, which
 * blocks update as they finish, so blocks must be written in coding order. The coded areas serve
 * as running offsets into the superblock's coefficients.
 */
#include "entropy/tile_writer.h"

#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "common/av1_tables.h"
#include "common/block_geometry.h"
#include "entropy/cdf_defaults.h"
#include "entropy/coefficients.h"
#include "entropy/frame_header.h"
#include "prediction/inter_mode_context.h"
#include "prediction/inter_prediction.h"
#include "entropy/inter_syntax.h"
#include "mode_decision/md_inter_prediction.h"
#include "prediction/mi_map.h"
#include "common/neighbor_arrays.h"
#include "entropy/palette_tokens.h"
#include "picture/pcs.h"
#include "transform/quantize.h"
#include "filters/restoration.h"
#include "base/ryx_log.h"
#include "picture/sequence_control_set.h"
#include "base/threads.h"
#include "entropy/txb_init_levels.h"

namespace {

// The values are the partition symbols themselves: write_partition codes them directly and indexes
// the partition CDF with them, so they cannot be renumbered.
constexpr uint32_t kPartNone = 0, kPartHorz = 1, kPartVert = 2, kPartSplit = 3, kPartHorzA = 4, kPartHorzB = 5,
                   kPartVertA = 6, kPartVertB = 7, kPartHorz4 = 8, kPartVert4 = 9;
// Comes after the 13 ordinary chroma modes, 0 to 12, so a block without chroma-from-luma can use
// an alphabet of 13 symbols instead of 14.
constexpr uint32_t kUvCflPred = 13;

// size is the number of bytes per slot and offset the byte within it. 0xFF stands for no
// neighbour; reading it as 0 gives that neighbour clear partition bits, the same as a 128-sample
// side.
inline uint8_t unit_byte(const uint8_t *a, uint32_t index, uint32_t size, uint32_t offset) {
    const uint8_t b = a[index * size + offset];
    return b == 0xFF ? 0 : b;
}

inline bool is_directional(uint32_t mode) { return mode >= 1 && mode <= 8; }

/* Where the writer finds the picture's and the tile's state. */
struct BlockEnv {
    PictureControlSet       *pcs;
    PictureParentControlSet *ppcs;
    SequenceControlSet      *scs;
    FrameHeader             *fh;
    NeighborArray          **na;
    int32_t                  mi_rows, mi_cols;
    uint32_t                 pic_w, pic_h; /* luma samples, multiples of 8 */
};

// Gathers pointers borrowed from the picture, so there is nothing to release. The neighbour arrays
// are those of tile_idx, which keeps the contexts of tiles apart.
BlockEnv block_env(PictureControlSet *pcs, uint16_t tile_idx) {
    BlockEnv e;
    e.pcs     = pcs;
    e.ppcs    = pcs->ppcs;
    e.scs     = pcs->scs;
    e.fh      = &pcs->ppcs->frm_hdr;
    e.na      = pcs->ep_na[tile_idx];
    e.mi_rows = pcs->ppcs->av1_cm->mi_rows;
    e.mi_cols = pcs->ppcs->av1_cm->mi_cols;
    e.pic_w   = pcs->ppcs->aligned_width;
    e.pic_h   = pcs->ppcs->aligned_height;
    return e;
}

void set_block_position(MacroBlockD *xd, const TileBounds &tile, int32_t mi_row, int32_t bh, int32_t mi_col,
                        int32_t bw, int32_t mi_stride, int32_t mi_rows, int32_t mi_cols) {
    xd->tile              = tile;
    xd->mi_row            = mi_row;
    xd->mi_col            = mi_col;
    xd->mi_stride         = mi_stride;
    xd->up_available      = mi_row > tile.mi_row_start;
    xd->left_available    = mi_col > tile.mi_col_start;
    // A mode-info unit is 4 samples and distances are in eighths of a sample, hence the 32. Bottom
    // and right are measured to the picture edge, not the tile's, and go negative when the block
    // sticks out: with 270 rows, a 16-row block at row 256 gives -2 * 32 = -64, which is 8 samples
    // outside.
    xd->mb_to_top_edge    = -(mi_row * 32);
    xd->mb_to_bottom_edge = (mi_rows - bh - mi_row) * 32;
    xd->mb_to_left_edge   = -(mi_col * 32);
    xd->mb_to_right_edge  = (mi_cols - bw - mi_col) * 32;
    xd->n4_w              = (uint8_t)bw;
    xd->n4_h              = (uint8_t)bh;
    xd->width             = (uint8_t)bw;
    xd->height            = (uint8_t)bh;
    // Marks a later part of a divided square. A 64x32 block (16 by 8 units) at row 8 gives 8 & 15,
    // non-zero, so it is the lower half. A 32x64 block at column 8 gives (8 + 8) & 15 = 0, so it
    // is the right half.
    if (bw > bh)
        xd->is_sec_rect = (mi_row & (bw - 1)) != 0;
    else if (bw < bh)
        xd->is_sec_rect = ((mi_col + bw) & (bh - 1)) == 0;
    else
        xd->is_sec_rect = 0;
}

bool block_skip(const MbModeInfo *m) {
    // A skip_mode block has no residual whatever its skip bit says.
    return (m->block_mi.flags & (MI_FLAG_SKIP | MI_FLAG_SKIP_MODE)) != 0;
}

// The context, 0 to 2, counts the neighbours without residual; a missing neighbour adds nothing.
void write_skip(const MacroBlockD *xd, FrameContext *fc, AomWriter *w, int skip) {
    const int ctx = (xd->above_mbmi ? block_skip(xd->above_mbmi) : 0) + (xd->left_mbmi ? block_skip(xd->left_mbmi) : 0);
    ec_write_symbol_adapt(w, skip, fc->skip_cdfs[ctx], 2);
}

void write_segment_id(const BlockEnv &e, FrameContext *fc, AomWriter *w, BlockSize bsize, const MacroBlockD *xd,
                      MbModeInfo *m, int skip) {
    const SegmentationParams &sp = e.ppcs->segmentation_params;
    if (!sp.segmentation_enabled)
        return;
    uint8_t       ctx;
    const int32_t pred = ryx_aom_get_segment_id_prediction(e.pcs, xd, (uint32_t)xd->mi_col * 4, (uint32_t)xd->mi_row * 4, &ctx);
    // A skipped block sends no id. It takes the predicted one, and m is changed to match what a
    // decoder infers. Lossless state and the segment quantizer are looked up through
    // m->segment_id, so callers do that after this call.
    if (skip) {
        m->segment_id = (uint8_t)pred;
    } else {
        // Ids close to the prediction get small numbers. The bound passed here is the number of
        // ids in use, while the coded alphabet stays at MAX_SEGMENTS.
        const int32_t coded = neg_interleave(m->segment_id, pred, sp.last_active_seg_id + 1);
        ec_write_symbol_adapt(w, coded, fc->seg_spatial_pred_cdf[ctx], MAX_SEGMENTS);
    }
    ryx_aom_set_segment_id_map(e.pcs, bsize, (uint32_t)xd->mi_col * 4, (uint32_t)xd->mi_row * 4, m->segment_id);
}

void write_cdef_index(const BlockEnv &e, EntropyCodingContext *ctx, AomWriter *w, int skip, int32_t mi_col,
                      int32_t mi_row) {
    FrameHeader &fh = *e.fh;
    if (fh.coded_lossless || fh.allow_intrabc) {
        // Every tile of the picture gets here, on several threads: the CDEF
        // stage has normally switched the filter off already, and then
        // nothing is written.
        FrameCdefParams &cp = fh.cdef_params;
        if (cp.cdef_bits || cp.nb_cdef_strengths != 1 || cp.cdef_y_strength[0] || cp.cdef_uv_strength[0]) {
            cp.cdef_bits          = 0;
            cp.nb_cdef_strengths  = 1;
            cp.cdef_y_strength[0] = 0;
            cp.cdef_uv_strength[0] = 0;
        }
        return;
    }
    // A decoder reads no index when the sequence has CDEF off.
    if (!e.scs->seq_header.enable_cdef)
        return;
    // The first block of a superblock clears the sent flags of all its 64x64 areas.
    const int32_t sb_mask = e.scs->seq_header.sb_mi_size - 1;
    if (!(mi_row & sb_mask) && !(mi_col & sb_mask))
        memset(ctx->cdef_transmitted, 0, sizeof(ctx->cdef_transmitted));
    // A 128 superblock holds four 64x64 areas, each with its own index: row 16, column 0 gives q =
    // 2. A 64 superblock uses entry 0.
    const int32_t q = e.scs->seq_header.sb_mi_size == 32 ? ((mi_row >> 4) & 1) * 2 + ((mi_col >> 4) & 1) : 0;
    // The index goes out with the first block of the area that is not skipped; an area made up of
    // skipped blocks sends none.
    if (ctx->cdef_transmitted[q] || skip)
        return;
    // Masking with ~15 finds the top-left unit of the 64x64 area, which holds the strength
    // whichever block ends up carrying it.
    const MbModeInfo *src = e.pcs->mi_grid_base[(mi_row & ~15) * e.pcs->mi_stride + (mi_col & ~15)];
    ec_write_literal(w, src->cdef_strength, fh.cdef_params.cdef_bits);
    ctx->cdef_transmitted[q] = 1;
}

/* Delta q at the superblock's first block; the tile's index follows what a decoder computes. */
void write_block_delta_q(const BlockEnv &e, EntropyCodingContext *ctx, FrameContext *fc, AomWriter *w,
                         BlockSize bsize, int skip, int32_t mi_row, int32_t mi_col, uint8_t qindex) {
    const DeltaParams &dp = e.fh->delta_params;
    if (!dp.delta_q_present)
        return;
    const int32_t sb_mi = e.scs->seq_header.sb_mi_size;
    // The delta belongs to the first block of a superblock. It is left out when that block fills
    // the whole superblock and is skipped, as there is then nothing to quantize.
    if ((bsize == (e.scs->seq_header.sb_mi_size == 32 ? BLOCK_128X128 : BLOCK_64X64) && skip) || ((mi_row | mi_col) & (sb_mi - 1)))
        return;
    const int32_t res   = dp.delta_q_res ? dp.delta_q_res : 1;
    // The delta is sent in steps of res and the division drops the remainder. Going from 100 to
    // 107 with res 4 sends 1 and tracks 104, not 107, because the next delta has to start from the
    // value the decoder holds.
    const int32_t delta = (qindex - ctx->prev_qindex) / res;
    write_delta_qindex(fc, delta, w);
    ctx->prev_qindex = ryx_clamp(ctx->prev_qindex + delta * res, 1, 255);
    if (ctx->prev_qindex != qindex)
        RYX_LOG_ERR("superblock qindex %d is off the delta q grid, coded as %d\n", qindex, ctx->prev_qindex);
}

void write_angle_delta(FrameContext *fc, AomWriter *w, BlockSize bsize, uint32_t mode, int32_t delta) {
    // Deltas -3 to 3 become symbols 0 to 6, with one CDF per directional mode. Other modes and the
    // sizes listed before BLOCK_8X8 send nothing.
    if (bsize >= BLOCK_8X8 && is_directional(mode))
        ec_write_symbol_adapt(w, delta + 3, fc->angle_delta_cdf[mode - 1], 7);
}

void write_cfl_alphas(FrameContext *fc, uint8_t idx, uint8_t signs, AomWriter *w) {
    ec_write_symbol_adapt(w, signs, fc->cfl_sign_cdf, 8);
    // signs + 1 equals 3 * sign_u + sign_v, and * 11 >> 5 divides by 3 for 1 to 8. For signs 4,
    // sign_u is 55 >> 5 = 1 and sign_v is 5 - 3 = 2, so U takes CDF 4 - 2 = 2 and V takes CDF 12 -
    // 8 = 4. A sign of 0 means a zero alpha, which is not sent.
    const int32_t sign_u = ((signs + 1) * 11) >> 5;
    const int32_t sign_v = signs + 1 - 3 * sign_u;
    if (sign_u)
        ec_write_symbol_adapt(w, idx >> 4, fc->cfl_alpha_cdf[signs - 2], 16);
    if (sign_v)
        ec_write_symbol_adapt(w, idx & 15, fc->cfl_alpha_cdf[3 * signs - 8 * sign_u], 16);
}

void write_intra_uv_mode(FrameContext *fc, AomWriter *w, BlockSize bsize, const BlockModeInfo &bm, int cfl) {
    // The alphabet size depends on cfl, so the flag must equal what a decoder derives for this
    // block, or the two read different CDFs.
    ec_write_symbol_adapt(w, (int)bm.uv_mode, fc->uv_mode_cdf[cfl][bm.pred_mode], cfl ? 14 : 13);
    if (bm.uv_mode == kUvCflPred)
        write_cfl_alphas(fc, bm.cfl_alpha_idx, bm.cfl_alpha_signs, w);
    else
        write_angle_delta(fc, w, bsize, bm.uv_mode, bm.angle_delta[1]);
}

void write_filter_intra(const BlockEnv &e, FrameContext *fc, AomWriter *w, BlockSize bsize, const MbModeInfo *m) {
    // Filter intra exists for DC blocks (mode 0) without a luma palette and with both sides at
    // most 32. In other cases a decoder expects no flag.
    if (!e.scs->seq_header.enable_filter_intra || m->block_mi.pred_mode != 0 || m->palette_size[0] ||
        Block_Width[bsize] > 32 || Block_Height[bsize] > 32)
        return;
    const int used = m->block_mi.filter_intra_mode != FILTER_INTRA_MODE_NONE;
    ec_write_symbol_adapt(w, used, fc->filter_intra_cdfs[bsize], 2);
    if (used)
        ec_write_symbol_adapt(w, m->block_mi.filter_intra_mode, fc->filter_intra_mode_cdf, FILTER_INTRA_MODES);
}

bool is_inter_block(const MbModeInfo *m) {
    return (m->block_mi.flags & MI_FLAG_USE_INTRABC) || m->block_mi.ref_frame[0] > 0;
}

void set_txfm_context(const BlockEnv &e, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t tw, uint8_t th) {
    // The top array records transform widths and the left array heights, because later blocks
    // compare along the edge they share.
    NeighborArray *na = e.na[EP_NA_TXFM_CONTEXT];
    neighbor_array_write_value(na, &tw, x, y, w, h, NEIGHBOR_ARRAY_TOP_MASK);
    neighbor_array_write_value(na, &th, x, y, w, h, NEIGHBOR_ARRAY_LEFT_MASK);
}

/* One node of an inter block's transform split tree (row and column in 4-sample units inside the block). */
void write_tx_size_vartx(const BlockEnv &e, FrameContext *fc, AomWriter *w, const MacroBlockD *xd,
                         const BlockGeometry *g, TxSize block_tx, TxSize t, int32_t depth, int32_t row, int32_t col) {
    // Edge distances >> 5 turn eighths of a sample into 4-sample units. A node that starts outside
    // the picture sends nothing and leaves the contexts alone.
    const int32_t max_h = g->height / 4 + (xd->mb_to_bottom_edge < 0 ? xd->mb_to_bottom_edge >> 5 : 0);
    const int32_t max_w = g->width / 4 + (xd->mb_to_right_edge < 0 ? xd->mb_to_right_edge >> 5 : 0);
    if (row >= max_h || col >= max_w)
        return;
    const int32_t x = xd->mi_col * 4 + col * 4, y = xd->mi_row * 4 + row * 4;
    // Two levels of splitting, or a 4x4 transform, end the tree. A decoder knows this too, so no
    // flag is sent and the size is just recorded.
    if (depth == 2 || t == TX_4X4) {
        set_txfm_context(e, x, y, Tx_Width[t], Tx_Height[t], (uint8_t)Tx_Width[t], (uint8_t)Tx_Height[t]);
        return;
    }
    NeighborArray *na = e.na[EP_NA_TXFM_CONTEXT];
    // These are 1 when the neighbour's recorded transform is narrower, or shorter, than this node.
    const int32_t  above = na->top_array[x >> na->granularity_log2] < Tx_Width[t];
    const int32_t  left  = na->left_array[y >> na->granularity_log2] < Tx_Height[t];
    const int32_t  side  = Block_Width[g->block_size] > Block_Height[g->block_size] ? Block_Width[g->block_size]
                                                                                     : Block_Height[g->block_size];
    // sq is the square transform class of the block's longer side, capped at 64. A 64x64 block has
    // category 0 at its root and 1 for a 32x32 node; a 16x16 block has (4 - 2) * 2 = 4 at its root
    // and 5 below it. Each category has three contexts.
    const int32_t  sq    = side >= 64 ? 4 : side == 32 ? 3 : side == 16 ? 2 : 1;
    const int32_t  cat   = (Tx_Size_Sqr_Up[t] != sq && sq >= 2 ? 1 : 0) + (4 - sq) * 2;
    AomCdfProb    *cdf   = fc->txfm_partition_cdf[cat * 3 + above + left];
    // A node that differs from the block's chosen size is split, and the recursion stops where the
    // two are equal.
    if (t != block_tx) {
        ec_write_symbol_adapt(w, 1, cdf, 2);
        const TxSize u = (TxSize)Split_Tx_Size[t];
        // Children of 4x4 have no flags of their own, so the whole node is recorded in one step
        // instead of once per child.
        if (u == TX_4X4 && block_tx == TX_4X4) {
            set_txfm_context(e, x, y, Tx_Width[t], Tx_Height[t], 4, 4);
            return;
        }
        for (int32_t r = 0; r < Tx_Height[t] / 4; r += Tx_Height[u] / 4)
            for (int32_t c = 0; c < Tx_Width[t] / 4; c += Tx_Width[u] / 4)
                write_tx_size_vartx(e, fc, w, xd, g, block_tx, u, depth + 1, row + r, col + c);
        return;
    }
    ec_write_symbol_adapt(w, 0, cdf, 2);
    set_txfm_context(e, x, y, Tx_Width[t], Tx_Height[t], (uint8_t)Tx_Width[t], (uint8_t)Tx_Height[t]);
}

/* Transform size of a block when the picture selects it (intra depth, or the
 * contexts of a skipped or lossless block). */
void write_block_tx_size(const BlockEnv &e, FrameContext *fc, AomWriter *w, const MacroBlockD *xd,
                         const MbModeInfo *m, const BlockGeometry *g, int skip, int lossless) {
    const BlockSize bsize = (BlockSize)g->block_size;
    const int32_t   x = xd->mi_col * 4, y = xd->mi_row * 4;
    const TxSize    tx    = lossless ? TX_4X4 : (TxSize)g->tx_size[m->block_mi.tx_depth];
    const bool      inter = is_inter_block(m);
    // No size is sent in these cases, yet later blocks still read the contexts. A skipped inter
    // block records its full block size; the others record their transform size.
    if (bsize == BLOCK_4X4 || (inter && skip) || lossless) {
        set_txfm_context(e, x, y, g->width, g->height, (uint8_t)(inter && skip ? g->width : Tx_Width[tx]),
                         (uint8_t)(inter && skip ? g->height : Tx_Height[tx]));
        return;
    }
    if (inter) {
        // A block larger than its largest transform holds several trees, one per max_tx area.
        // Trees that start outside the picture are dropped by the check at the top of
        // write_tx_size_vartx.
        const TxSize max_tx = (TxSize)Max_Tx_Size_Rect[bsize];
        const int32_t mh = Tx_Height[max_tx] >> 2, mw = Tx_Width[max_tx] >> 2;
        for (int32_t r = 0; r < g->height / 4; r += mh)
            for (int32_t c = 0; c < g->width / 4; c += mw) write_tx_size_vartx(e, fc, w, xd, g, tx, max_tx, 0, r, c);
        return;
    }
    const TxSize   max_tx = (TxSize)Max_Tx_Size_Rect[bsize];
    // The intra choice is sent as a count of steps down from the largest transform. If one step
    // reaches 4x4, the category is 0 and the alphabet has two symbols; from two steps on, the
    // depth stops at 2 and there are three.
    const int32_t  depth  = tx_split_steps(max_tx, tx);
    const int32_t  steps  = tx_split_steps(max_tx, TX_4X4);
    const int32_t  max_depth = steps < 2 ? steps : 2;
    const int32_t  category  = steps - 1;
    const int32_t  max_w = Tx_Width[max_tx], max_h = Tx_Height[max_tx];
    NeighborArray *na = e.na[EP_NA_TXFM_CONTEXT];
    // An intra neighbour is judged by its recorded transform size, an inter one by its block size.
    // Each available side at least as large as this block's largest transform adds 1, giving
    // contexts 0 to 2.
    int32_t        ctx = 0;
    if (xd->up_available) {
        const MbModeInfo *a  = xd->above_mbmi;
        const int32_t     aw = is_inter_block(a) ? Block_Width[a->bsize] : na->top_array[x >> na->granularity_log2];
        ctx += aw >= max_w;
    }
    if (xd->left_available) {
        const MbModeInfo *l  = xd->left_mbmi;
        const int32_t     lh = is_inter_block(l) ? Block_Height[l->bsize] : na->left_array[y >> na->granularity_log2];
        ctx += lh >= max_h;
    }
    ec_write_symbol_adapt(w, depth, fc->tx_size_cdf[category][ctx], max_depth + 1);
    set_txfm_context(e, x, y, g->width, g->height, (uint8_t)Tx_Width[tx], (uint8_t)Tx_Height[tx]);
}

/* Transform-set type of AV1 (0 DCT only, 1..3 inter sets, 1..2 intra sets) and its size. */
int32_t tx_set_of(TxSize tx, bool inter, int reduced) {
    // Larger transforms allow fewer types. Without the reduced set, inter 8x8 gives 1, 16x16 gives
    // 2 and 32x32 gives 3, while intra 8x8 gives 1, 16x16 gives 2 and 32x32 gives 0. The longer
    // side sets the limit, so 16x64 gives 0.
    const int32_t sqr = Tx_Size_Sqr[tx], sqr_up = Tx_Size_Sqr_Up[tx];
    if (sqr_up > TX_32X32)
        return 0;
    if (inter)
        return reduced || sqr_up == TX_32X32 ? 3 : sqr == TX_16X16 ? 2 : 1;
    if (sqr_up == TX_32X32)
        return 0;
    return reduced || sqr == TX_16X16 ? 2 : 1;
}

int32_t tx_type_symbol(int32_t set, bool inter, TxfmType t) {
    const uint8_t *inv = inter ? (set == 1 ? Tx_Type_Inter_Inv_Set1 : set == 2 ? Tx_Type_Inter_Inv_Set2 : Tx_Type_Inter_Inv_Set3)
                               : (set == 1 ? Tx_Type_Intra_Inv_Set1 : Tx_Type_Intra_Inv_Set2);
    const int32_t  n   = inter ? inter_tx_type_symbols(set) : intra_tx_type_symbols(set);
    // The symbol is the position of the type in the set's table. A type that is not in the set
    // yields 0, so callers have to pass a type the set contains.
    for (int32_t i = 0; i < n; ++i)
        if (inv[i] == t)
            return i;
    return 0;
}

void write_tx_type(const PictureParentControlSet *ppcs, FrameContext *fc, const MbModeInfo *m, AomWriter *w,
                   uint32_t intra_dir, TxfmType tx_type, TxSize tx, uint8_t qindex) {
    const bool    inter = is_inter_block(m) || m->block_mi.pred_mode >= 13;
    const int32_t set   = tx_set_of(tx, inter, ppcs->frm_hdr.reduced_tx_set);
    // Set 0 leaves no choice and a qindex of 0 carries no type, so nothing is written and a
    // decoder infers the type.
    if (!set || !qindex)
        return;
    const int32_t sqr = Tx_Size_Sqr[tx];
    const int32_t s   = tx_type_symbol(set, inter, tx_type);
    if (inter) {
        ec_write_symbol_adapt(w, s, fc->inter_ext_tx_cdf[set][sqr], inter_tx_type_symbols(set));
    } else {
        // A filter-intra block has luma mode DC, so its filter mode is mapped to an intra
        // direction to select the CDF.
        const uint32_t dir = m->block_mi.filter_intra_mode != FILTER_INTRA_MODE_NONE
            ? Filter_Intra_Mode_To_Intra_Dir[m->block_mi.filter_intra_mode]
            : intra_dir;
        ec_write_symbol_adapt(w, s, fc->intra_ext_tx_cdf[set][sqr][dir], intra_tx_type_symbols(set));
    }
}

AomCdfProb *eob_pt_cdf(FrameContext *fc, TxSize tx, int32_t ptype, int32_t ctx, int32_t *n) {
    // Sides count up to 32, as longer ones code 32 coefficients. 16x16 gives 4 + 4 - 4 = 4, the
    // 256-coefficient CDF with 9 classes; 64x64 gives 6 and 11 classes. The two largest tables
    // have a single context.
    const int32_t multi = ryx_clamp(Tx_Width_Log2[tx], 0, 5) + ryx_clamp(Tx_Height_Log2[tx], 0, 5) - 4;
    *n                  = multi + 5;
    switch (multi) {
    case 0: return fc->eob_flag_cdf16[ptype][ctx];
    case 1: return fc->eob_flag_cdf32[ptype][ctx];
    case 2: return fc->eob_flag_cdf64[ptype][ctx];
    case 3: return fc->eob_flag_cdf128[ptype][ctx];
    case 4: return fc->eob_flag_cdf256[ptype][ctx];
    case 5: return fc->eob_flag_cdf512[ptype][0];
    default: return fc->eob_flag_cdf1024[ptype][0];
    }
}

int32_t eob_class(uint16_t eob) {
    // From class 2 on, each class spans twice as many values as the one before: eob 1 is class 1,
    // 2 is class 2, 3 and 4 are class 3, 5 to 8 are class 4. group_start in write_txb_coefficients
    // lists the first eob of each class.
    int32_t k = 1;
    if (eob >= 2) {
        uint32_t v = eob - 1, l = 0;
        while (v >>= 1) ++l;
        k = 2 + (int32_t)l;
    }
    return k;
}

/* The range context of a position (levels with a row pitch of width + 4). */
int32_t br_context(const uint8_t *levels, int32_t q, int32_t bwl, TxClass cls) {
    // The row pitch includes the padding, which lets the reads to the right of a position run past
    // the last column without reaching the next row.
    const int32_t  stride = (1 << bwl) + TX_PAD_HOR;
    const int32_t  row = q >> bwl, col = q - (row << bwl);
    const uint8_t *l   = levels + row * stride + col;
    int32_t        n   = l[1] + l[stride];
    if (cls == TX_CLASS_2D)
        n += l[stride + 1];
    else if (cls == TX_CLASS_HORIZ)
        n += l[2];
    else
        n += l[2 * stride];
    // Half the sum of three neighbours, rounded up and capped at 6. A sum of 5 gives 3. Position 0
    // uses that directly; a position close to it adds 7, giving 10, and the rest add 14, giving
    // 17.
    int32_t r = (n + 1) >> 1;
    r         = r < 6 ? r : 6;
    if (q == 0)
        return r;
    const bool near = cls == TX_CLASS_2D ? row < 2 && col < 2 : cls == TX_CLASS_HORIZ ? col == 0 : row == 0;
    return r + (near ? 7 : 14);
}

/* The level map of a range context counts each level up to 15, as AV1 caps it. */
void clip_levels(uint8_t *levels, int32_t w, int32_t h) {
    const int32_t stride = w + TX_PAD_HOR;
    for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c)
            if (levels[r * stride + c] > 15)
                levels[r * stride + c] = 15;
}

uint8_t segment_qindex(const PictureParentControlSet *ppcs, uint8_t segment_id) {
    const SegmentationParams &sp = ppcs->segmentation_params;
    // Feature 0 of a segment is an offset to the frame's base index, and the sum is held within 0
    // to 255.
    int32_t                   q  = ppcs->frm_hdr.quantization_params.base_q_idx;
    if (sp.segmentation_enabled && sp.feature_enabled[segment_id][0])
        q = ryx_clamp(q + sp.feature_data[segment_id][0], 0, 255);
    return (uint8_t)q;
}

void write_block_coefficients(const BlockEnv &e, EntropyCodingContext *ctx, FrameContext *fc, AomWriter *w,
                              const FinalBlockInfo *blk, const BlockGeometry *g, const MacroBlockD *xd,
                              const MbModeInfo *m, uint32_t x, uint32_t y, uint32_t intra_dir,
                              const UdPictureBufferDesc *coeff, int lossless) {
    const bool     inter    = is_inter_block(m);
    const uint32_t depth    = lossless ? 0 : m->block_mi.tx_depth;
    // The geometry keeps separate transform position tables for intra (0) and inter (1) blocks.
    const uint32_t order    = inter ? 1 : 0;
    const TxSize   tx       = lossless ? TX_4X4 : (TxSize)g->tx_size[depth];
    const TxSize   tx_uv    = lossless ? TX_4X4 : (TxSize)g->tx_size_uv[depth];
    const uint8_t  qindex   = segment_qindex(e.ppcs, m->segment_id);
    const uint32_t mi_cols4 = (uint32_t)e.mi_cols * 4, mi_rows4 = (uint32_t)e.mi_rows * 4;
    const int32_t *planes[3] = {(const int32_t *)coeff->plane_y, (const int32_t *)coeff->plane_cb,
                                (const int32_t *)coeff->plane_cr};
    // Transform positions in the geometry table are relative to the superblock, like the block's
    // own origin. Taking the block origin off x and y therefore gives the base they are added to.
    const uint32_t org_x = x - g->origin_x, org_y = y - g->origin_y; /* superblock origin */
    const BlockSize bsize_uv = (BlockSize)g->block_size_uv;
    (void)xd;

    auto luma = [&](uint32_t i, uint32_t tx_count_for_lossless) {
        (void)tx_count_for_lossless;
        uint32_t tx_x, tx_y;
        if (lossless) {
            const uint32_t per_row = g->width / 4;
            tx_x                   = x + (i % per_row) * 4;
            tx_y                   = y + (i / per_row) * 4;
        } else {
            tx_x = org_x + g->tx_origin_x[order][depth][i];
            tx_y = org_y + g->tx_origin_y[order][depth][i];
        }
        const uint32_t area = (uint32_t)(Tx_Width[tx] * Tx_Height[tx]);
        // A transform that starts outside the picture sends nothing and records no context.
        if (tx_x < mi_cols4 && tx_y < mi_rows4) {
            int16_t skip_ctx, dc_ctx;
            ryx_aom_get_txb_context(e.pcs, 0, e.na[EP_NA_LUMA_COEFF_CTX], tx_x, tx_y, (BlockSize)g->block_size, tx,
                                    &skip_ctx, &dc_ctx);
            const uint8_t c = write_txb_coefficients(e.ppcs, fc, m, w, tx, intra_dir, planes[0] + ctx->coded_area_sb,
                                                     0, skip_ctx, dc_ctx,
                                                     i < MAX_TX_BLOCKS_LUMA ? blk->eob_y[i] : (uint16_t)0,
                                                     i < MAX_TX_BLOCKS_LUMA ? (TxfmType)blk->tx_type[i] : DCT_DCT,
                                                     qindex);
            // The returned byte packs the level sum and the DC sign. It is stored on both edges,
            // where ryx_aom_get_txb_context reads it for the transforms to the right and below.
            neighbor_array_write_value(e.na[EP_NA_LUMA_COEFF_CTX], &c, tx_x, tx_y, Tx_Width[tx], Tx_Height[tx],
                                       NEIGHBOR_ARRAY_TOP_MASK | NEIGHBOR_ARRAY_LEFT_MASK);
        }
        // The offset also moves on for transforms outside the picture, because the coefficient
        // layout keeps room for them.
        ctx->coded_area_sb += area;
    };
    auto chroma = [&](uint32_t i, uint32_t luma_x, uint32_t luma_y) {
        // Rounding down to a multiple of 4 puts the chroma of small luma blocks on the 4x4 grid:
        // luma 12 gives 6, which becomes 4.
        const uint32_t cx = (luma_x >> 1) & ~3u, cy = (luma_y >> 1) & ~3u;
        const uint32_t area = (uint32_t)(Tx_Width[tx_uv] * Tx_Height[tx_uv]);
        if (cx < (mi_cols4 >> 1) && cy < (mi_rows4 >> 1)) {
            for (int32_t p = 1; p <= 2; ++p) {
                NeighborArray *na = e.na[p == 1 ? EP_NA_CB_COEFF_CTX : EP_NA_CR_COEFF_CTX];
                int16_t        skip_ctx, dc_ctx;
                ryx_aom_get_txb_context(e.pcs, p, na, cx, cy, bsize_uv, tx_uv, &skip_ctx, &dc_ctx);
                const uint16_t eob = p == 1 ? blk->eob_cb[i] : blk->eob_cr[i];
                const uint8_t  c   = write_txb_coefficients(e.ppcs, fc, m, w, tx_uv, intra_dir,
                                                         planes[p] + ctx->coded_area_sb_uv, p, skip_ctx, dc_ctx, eob,
                                                         (TxfmType)blk->tx_type_uv, qindex);
                neighbor_array_write_value(na, &c, cx, cy, Tx_Width[tx_uv], Tx_Height[tx_uv],
                                           NEIGHBOR_ARRAY_TOP_MASK | NEIGHBOR_ARRAY_LEFT_MASK);
            }
        }
        // Cb and Cr use the same offset into their planes, so it advances once, after both.
        ctx->coded_area_sb_uv += area;
    };

    if (lossless) {
        // Lossless blocks code 4x4 transforms over each 64x64 chunk: luma in raster order, then chroma.
        const uint32_t n = (uint32_t)(g->width / 4) * (g->height / 4);
        for (uint32_t i = 0; i < n; ++i) luma(i, n);
        if (g->has_uv) {
            const uint32_t cw = Block_Width[bsize_uv] / 4, ch = Block_Height[bsize_uv] / 4;
            const uint32_t bx = (x >> 1) & ~3u, by = (y >> 1) & ~3u;
            for (uint32_t p = 1; p <= 2; ++p)
                for (uint32_t r = 0; r < ch; ++r)
                    for (uint32_t c = 0; c < cw; ++c) {
                        const uint32_t cx = bx + 4 * c, cy = by + 4 * r;
                        NeighborArray *na = e.na[p == 1 ? EP_NA_CB_COEFF_CTX : EP_NA_CR_COEFF_CTX];
                        const uint32_t k  = r * cw + c;
                        // The 4x4 transforms lie 16 coefficients apart in raster order.
                        // coded_area_sb_uv stays fixed until both planes are written, so each
                        // plane starts from the same offset.
                        const int32_t *cf = planes[p] + ctx->coded_area_sb_uv + 16 * k;
                        if (cx < (mi_cols4 >> 1) && cy < (mi_rows4 >> 1)) {
                            int16_t skip_ctx, dc_ctx;
                            ryx_aom_get_txb_context(e.pcs, (int32_t)p, na, cx, cy, bsize_uv, TX_4X4, &skip_ctx,
                                                    &dc_ctx);
                            const uint16_t eob = k < 4 ? (p == 1 ? blk->eob_cb[k] : blk->eob_cr[k]) : 0;
                            const uint8_t  v   = write_txb_coefficients(e.ppcs, fc, m, w, TX_4X4, intra_dir, cf,
                                                                     (int32_t)p, skip_ctx, dc_ctx, eob,
                                                                     (TxfmType)blk->tx_type_uv, qindex);
                            neighbor_array_write_value(na, &v, cx, cy, 4, 4,
                                                       NEIGHBOR_ARRAY_TOP_MASK | NEIGHBOR_ARRAY_LEFT_MASK);
                        }
                    }
            ctx->coded_area_sb_uv += cw * ch * 16;
        }
        return;
    }
    if (depth == 0) {
        // Without a split, each luma transform is followed by its own Cb and Cr transforms, which
        // interleaves the planes in blocks with several transforms. With a split, all luma
        // transforms come first and one chroma pair follows at the block's position.
        for (uint32_t i = 0; i < g->tx_count[0]; ++i) {
            luma(i, 0);
            if (g->has_uv)
                chroma(i, org_x + g->tx_origin_x[order][0][i], org_y + g->tx_origin_y[order][0][i]);
        }
    } else {
        for (uint32_t i = 0; i < g->tx_count[depth]; ++i) luma(i, 0);
        if (g->has_uv)
            chroma(0, x, y);
    }
}


int32_t ceil_log2_of(int32_t x) {
    if (x < 2)
        return 0;
    // The result is the number of bits in x - 1: 4 gives 2 and 5 gives 3.
    int32_t  l = 0;
    uint32_t v = (uint32_t)(x - 1);
    while (v) {
        ++l;
        v >>= 1;
    }
    return l;
}

/* Sorted colours as a literal, then deltas of shrinking width. */
void write_palette_colors_delta(const uint16_t *col, int32_t m, int32_t bd, int32_t min_delta, AomWriter *w) {
    if (m <= 0)
        return;
    ec_write_literal(w, col[0], bd);
    if (m == 1)
        return;
    int32_t max_delta = 0;
    for (int32_t i = 1; i < m; ++i)
        if (col[i] - col[i - 1] > max_delta)
            max_delta = col[i] - col[i - 1];
    // Widths start at bd - 3 and the 2-bit selector adds the rest. At 8 bits, {200, 240, 250} with
    // min_delta 1 has a largest delta of 40, so bits is 6 and the selector 1.
    const int32_t min_bits = bd - 3;
    int32_t       bits     = ceil_log2_of(max_delta + 1 - min_delta);
    bits                   = bits > min_bits ? bits : min_bits;
    ec_write_literal(w, bits - min_bits, 2);
    int32_t range = (1 << bd) - col[0] - min_delta;
    for (int32_t i = 1; i < m; ++i) {
        const int32_t delta = col[i] - col[i - 1];
        ec_write_literal(w, delta - min_delta, bits);
        // The next delta cannot exceed the room above the current colour. For {200, 240, 250},
        // range falls from 55 to 15 after the first delta, so the second, sent as 10 - 1 = 9,
        // takes 4 bits instead of 6.
        range -= delta;
        const int32_t r = ceil_log2_of(range);
        bits            = bits < r ? bits : r;
    }
}

/* Which cache entries are palette colours, then the others as deltas (luma: at least 1 apart). */
void write_palette_colors(const MacroBlockD *xd, const uint16_t *colors, int32_t bd, AomWriter *w, int32_t n,
                          int32_t min_delta = 1) {
    uint16_t      cache[PALETTE_CACHE_MAX], fresh[PALETTE_MAX_SIZE];
    uint8_t       found[PALETTE_CACHE_MAX];
    const int32_t cn = ryx_av1_get_palette_cache(xd, cache);
    const int32_t m  = palette_index_color_cache(cache, cn, colors, n, found, fresh);
    // The flags stop once all n colours are found, a point a decoder can count for itself.
    // palette_color_cost_y uses the same stop rule, so price and bitstream agree.
    for (int32_t i = 0, flagged = 0; i < cn && flagged < n; ++i) {
        ec_write_bit(w, found[i]);
        flagged += found[i];
    }
    write_palette_colors_delta(fresh, m, bd, min_delta, w);
}

/* V colours: wrapped deltas when they take fewer bits than the literals. */
void write_palette_colors_v(const uint16_t *v, int32_t n, int32_t bd, AomWriter *w) {
    const int32_t max_val = 1 << bd, min_bits = bd - 4;
    int32_t       delta[PALETTE_MAX_SIZE] = {0}, max_abs = 0, nonzero = 0;
    for (int32_t i = 1; i < n; ++i) {
        // V colours are not sorted, so differences have a sign and wrap around the sample range.
        // At 8 bits, going from 250 to 3 is -247, which becomes -247 + 256 = 9.
        int32_t d = v[i] - v[i - 1];
        if (d > max_val / 2)
            d -= max_val;
        else if (d < -max_val / 2)
            d += max_val;
        delta[i] = d;
        max_abs  = abs(d) > max_abs ? abs(d) : max_abs;
        nonzero += d != 0;
    }
    int32_t bits = ceil_log2_of(max_abs + 1);
    bits         = bits > min_bits ? bits : min_bits;
    // The extra-bit field reaches min_bits + 3 at most.
    const bool    codable    = bits <= min_bits + 3;
    // Counts the width selector, the first colour, the magnitudes and one sign for each non-zero
    // difference. The leading mode bit is left out because both forms pay it.
    const int32_t delta_cost = 2 + bd + (n - 1) * bits + nonzero;
    if (codable && delta_cost < n * bd) {
        ec_write_literal(w, 1, 1);
        ec_write_literal(w, bits - min_bits, 2);
        ec_write_literal(w, v[0], bd);
        for (int32_t i = 1; i < n; ++i) {
            ec_write_literal(w, abs(delta[i]), bits);
            if (delta[i])
                ec_write_bit(w, delta[i] < 0);
        }
        return;
    }
    ec_write_literal(w, 0, 1);
    for (int32_t i = 0; i < n; ++i) ec_write_literal(w, v[i], bd);
}

/* U colours against the cache of the neighbours' U palettes, then the V colours. */
void write_palette_colors_uv(const MacroBlockD *xd, const uint16_t *colors_u, const uint16_t *colors_v, int32_t bd,
                             AomWriter *w, int32_t n) {
    // The U cache follows the luma rule over the neighbours' U palettes.
    MacroBlockD cx = *xd;
    // Copies of the neighbours, with the U palette placed in the luma fields, let the luma cache
    // code serve U. They live on this stack frame, so cx and its pointers must not outlast the
    // call.
    MbModeInfo  above, left;
    for (auto nb : {std::make_pair(xd->above_mbmi, &above), std::make_pair(xd->left_mbmi, &left)})
        if (nb.first) {
            *nb.second                 = *nb.first;
            nb.second->palette_size[0] = nb.first->palette_size[1];
            memcpy(nb.second->palette_colors, nb.first->palette_colors_uv, sizeof(nb.second->palette_colors));
        }
    cx.above_mbmi = xd->above_mbmi ? &above : nullptr;
    cx.left_mbmi  = xd->left_mbmi ? &left : nullptr;
    // A min_delta of 0 permits equal neighbouring U colours, which can still differ in V.
    write_palette_colors(&cx, colors_u, bd, w, n, 0);
    write_palette_colors_v(colors_v, n, bd, w);
}

void write_palette_mode_info(const BlockEnv &e, FrameContext *fc, AomWriter *w, const MacroBlockD *xd,
                             const MbModeInfo *m, const FinalBlockInfo *blk, BlockSize bsize, bool has_uv) {
    const int32_t n    = blk->palette ? blk->palette_size[0] : 0;
    // The context is 0 for an 8x8 block and rises by 1 for each doubling of a side.
    const int32_t bctx = Mi_Width_Log2[bsize] + Mi_Height_Log2[bsize] - 2;
    const int32_t bd   = (int32_t)e.scs->encoder_bit_depth;
    if (m->block_mi.pred_mode == 0) {
        const int32_t nctx = (xd->above_mbmi && xd->above_mbmi->palette_size[0] > 0) +
            (xd->left_mbmi && xd->left_mbmi->palette_size[0] > 0);
        ec_write_symbol_adapt(w, n > 0, fc->palette_y_mode_cdf[bctx][nctx], 2);
        if (n > 0) {
            // Palettes have 2 to 8 colours, so the size is sent less 2, as one of 7 symbols.
            ec_write_symbol_adapt(w, n - 2, fc->palette_y_size_cdf[bctx], PALETTE_MAX_SIZE - 1);
            write_palette_colors(xd, blk->palette->colors, bd, w, n);
        }
    }
    // A chroma palette requires chroma mode DC. Its flag uses whether the block has a luma palette
    // as context, so n stays 0 for a block without one.
    if (has_uv && m->block_mi.uv_mode == 0) {
        const int32_t nuv = blk->palette ? blk->palette_size[1] : 0;
        ec_write_symbol_adapt(w, nuv > 0, fc->palette_uv_mode_cdf[n > 0], 2);
        if (nuv > 0) {
            ec_write_symbol_adapt(w, nuv - 2, fc->palette_uv_size_cdf[bctx], PALETTE_MAX_SIZE - 1);
            // The colours array holds Y, U and V one after the other, PALETTE_MAX_SIZE entries
            // each.
            write_palette_colors_uv(xd, blk->palette->colors + PALETTE_MAX_SIZE,
                                    blk->palette->colors + 2 * PALETTE_MAX_SIZE, bd, w, nuv);
        }
    }
}

/* The chroma map in wavefront order over the visible chroma area; a chroma side under 4 counts 2 more. */
void write_palette_color_map_uv(FrameContext *fc, AomWriter *w, const BlockEnv &e, const MacroBlockD *xd,
                                const FinalBlockInfo *blk, BlockSize bsize) {
    const int32_t n  = blk->palette_size[1];
    const int32_t sx = e.pcs->ppcs->av1_cm->subsampling_x, sy = e.pcs->ppcs->av1_cm->subsampling_y;
    // Both sides are cut at the picture edge before the chroma shift, so samples outside are not
    // coded. bw stays uncut because it is the row stride of the map.
    const int32_t vis_w = (e.mi_cols - xd->mi_col) * 4, vis_h = (e.mi_rows - xd->mi_row) * 4;
    int32_t       bw = Block_Width[bsize] >> sx;
    int32_t       cols = (Block_Width[bsize] < vis_w ? Block_Width[bsize] : vis_w) >> sx;
    int32_t       rows = (Block_Height[bsize] < vis_h ? Block_Height[bsize] : vis_h) >> sy;
    if (bw < 4) {
        bw += 2;
        cols += 2;
    }
    if ((Block_Height[bsize] >> sy) < 4)
        rows += 2;
    const PaletteMapWalk walk = {rows, cols, n, bw, blk->palette->color_idx_map_uv, fc->palette_uv_color_index_cdf,
                                 nullptr};
    static thread_local PaletteToken tokens[64 * 64];
    int32_t                          count = 0;
    // Updates are off because ec_write_symbol_adapt below adapts each CDF as its symbol is
    // written; adapting here as well would do it twice. The contexts depend on the map alone, so
    // collecting all tokens first does not change them.
    cost_and_tokenize_color_map(&walk, tokens, &count, 1, 0, 0);
    ec_write_uniform(w, (uint16_t)n, blk->palette->color_idx_map_uv[0]);
    for (int32_t k = 0; k < count; ++k) ec_write_symbol_adapt(w, tokens[k].token, tokens[k].cdf, n);
}

void write_palette_color_map(FrameContext *fc, AomWriter *w, const BlockEnv &e, const MacroBlockD *xd,
                             const FinalBlockInfo *blk, BlockSize bsize) {
    if (!blk->palette)
        return;
    const int32_t n = blk->palette_size[0];
    if (n) {
        int32_t bw, bh, rows, cols;
        ryx_av1_get_block_dimensions(bsize, 0, xd, &bw, &bh, &rows, &cols);
        // 64 * 64 tokens are enough because write_intra_elements codes palettes for sides up to
        // 64. One buffer per thread keeps concurrently written tiles from overwriting each other's
        // tokens.
        static thread_local PaletteToken tokens[64 * 64];
        const int32_t count = tokenize_palette_color_map(fc, blk->palette->color_idx_map, bw, rows, cols, n, tokens, 0);
        ec_write_uniform(w, (uint16_t)n, tokens[0].token);
        for (int32_t k = 1; k < count; ++k) ec_write_symbol_adapt(w, tokens[k].token, tokens[k].cdf, n);
    }
    if (blk->palette_size[1])
        write_palette_color_map_uv(fc, w, e, xd, blk, bsize);
}

/* What follows the luma mode of an intra block: its angle, the chroma mode, the palette and filter intra. */
void write_intra_elements(const BlockEnv &e, FrameContext *fc, AomWriter *w, const MacroBlockD *xd,
                          const MbModeInfo *m, const FinalBlockInfo *blk, const BlockGeometry *g, int lossless) {
    const BlockSize      bsize = (BlockSize)g->block_size;
    const BlockModeInfo &bm    = m->block_mi;
    // The order of these elements is fixed by the bitstream: luma angle, chroma mode, palette,
    // filter intra. The map itself is written later, after all mode information.
    write_angle_delta(fc, w, bsize, bm.pred_mode, bm.angle_delta[0]);
    if (g->has_uv)
        write_intra_uv_mode(fc, w, bsize, bm, cfl_allowed_for_block(bsize, lossless));
    // The palette flags are sent whenever this test holds, even for a block without a palette,
    // since a decoder reads them under the same conditions.
    if (bsize >= BLOCK_8X8 && Block_Width[bsize] <= 64 && Block_Height[bsize] <= 64 &&
        e.ppcs->frm_hdr.allow_screen_content_tools)
        write_palette_mode_info(e, fc, w, xd, m, blk, bsize, g->has_uv);
    write_filter_intra(e, fc, w, bsize, m);
}

bool skip_mode_of(const MbModeInfo *m) { return (m->block_mi.flags & MI_FLAG_SKIP_MODE) != 0; }

/* The segment id of a block of an inter picture, before (pre_skip) or after the skip flag. */
void write_inter_segment_id(const BlockEnv &e, FrameContext *fc, AomWriter *w, BlockSize bsize, const MacroBlockD *xd,
                            MbModeInfo *m, int skip, bool pre_skip) {
    const SegmentationParams &sp = e.ppcs->segmentation_params;
    if (!sp.segmentation_enabled || !sp.segmentation_update_map)
        return;
    // A block calls this on both sides of its skip flag, and seg_id_pre_skip lets one of the two
    // calls through. In the early call a decoder does not know the skip flag yet, so the id is
    // coded as for an unskipped block.
    if (pre_skip != (sp.seg_id_pre_skip != 0))
        return;
    if (sp.segmentation_temporal_update)
        RYX_LOG_ERR("Temporal update is not supported yet! \n");
    // The frame header writes temporal update as 0: ids are always coded spatially.
    write_segment_id(e, fc, w, bsize, xd, m, pre_skip ? 0 : skip);
}

void write_inter_block_info(const BlockEnv &e, FrameContext *fc, AomWriter *w, MacroBlockD *xd, MbModeInfo *m,
                            const FinalBlockInfo *blk, BlockSize bsize, int32_t *status) {
    BlockModeInfo     &bm  = m->block_mi;
    const FrameHeader &fh  = *e.fh;
    const auto        &seq = e.scs->seq_header;
    // Fills the neighbour reference counters from which the contexts of the reference syntax are
    // derived, so it has to run before write_ref_frames.
    ryx_aom_count_neighbor_refs(xd);
    // A reference pair that cannot be coded ends the block here. Nothing of the pair has been
    // written, but earlier elements of the block already are.
    if (write_ref_frames(fc, &fh, xd, w, m) < 0) {
        *status = UD_ErrorBadParameter;
        return;
    }
    const int16_t mode_ctx = (int16_t)get_inter_mode_context(blk->inter_mode_ctx, bm.ref_frame);
    const uint32_t mode    = bm.pred_mode;
    if (mode >= NEAREST_NEARESTMV)
        write_inter_compound_mode(fc, w, mode, mode_ctx);
    else
        write_inter_mode(fc, w, mode, mode_ctx);
    write_drl_index(fc, w, mode, blk);
    const int32_t precision = fh.force_integer_mv ? (int32_t)MV_PRECISION_INTEGER : (int32_t)fh.allow_high_precision_mv;
    // A difference is sent for each vector that is new: both for NEW_NEWMV, vector 1 where the
    // second half of the name is NEWMV, vector 0 where the first half is NEW. The remaining modes
    // send none and take their vectors from the prediction list.
    if (mode == NEWMV || mode == NEW_NEWMV)
        for (int32_t i = 0; i < 1 + (mode == NEW_NEWMV); ++i) write_mv(w, bm.mv[i], blk->pred_mv[i], &fc->nmvc, precision);
    else if (mode == NEAREST_NEWMV || mode == NEAR_NEWMV)
        write_mv(w, bm.mv[1], blk->pred_mv[1], &fc->nmvc, precision);
    else if (mode == NEW_NEARESTMV || mode == NEW_NEARMV)
        write_mv(w, bm.mv[0], blk->pred_mv[0], &fc->nmvc, precision);
    if (seq.enable_interintra_compound && is_interintra_allowed(bsize, mode, bm.ref_frame[0], bm.ref_frame[1])) {
        const int32_t group = Size_Group[bsize];
        const int32_t ii    = (bm.flags & MI_FLAG_INTERINTRA) != 0;
        // INTRA_FRAME as second reference marks an inter-intra block. The tests below then leave
        // out motion mode and the compound elements, and blocks coded later see the same value in
        // this neighbour.
        if (ii)
            bm.ref_frame[1] = INTRA_FRAME;
        ec_write_symbol_adapt(w, ii, fc->interintra_cdf[group], 2);
        if (ii) {
            ec_write_symbol_adapt(w, (int)bm.interintra_mode, fc->interintra_mode_cdf[group], 4);
            if (is_wedge_allowed(bsize)) {
                const int32_t wedge = (bm.flags & MI_FLAG_WEDGE_INTERINTRA) != 0;
                ec_write_symbol_adapt(w, wedge, fc->wedge_interintra_cdf[bsize], 2);
                if (wedge)
                    ec_write_symbol_adapt(w, bm.interintra_wedge_index, fc->wedge_idx_cdf[bsize], 16);
            }
        }
    }
    if (fh.is_motion_mode_switchable && bm.ref_frame[1] != INTRA_FRAME) {
        // The permitted modes decide the alphabet: a flag when OBMC is the most that is allowed,
        // three symbols when warping is allowed too, and nothing when simple motion is the sole
        // choice.
        const int32_t allowed = ryx_aom_motion_mode_allowed(e.pcs, bm.num_proj_ref, blk->overlappable_count, bsize,
                                                            bm.ref_frame[0], bm.ref_frame[1], mode);
        if (allowed == MOTION_ALLOWED_OBMC)
            ec_write_symbol_adapt(w, bm.motion_mode == 1, fc->obmc_cdf[bsize], 2);
        else if (allowed == MOTION_ALLOWED_WARPED)
            ec_write_symbol_adapt(w, (int)bm.motion_mode, fc->motion_mode_cdf[bsize], 3);
    }
    if (bm.ref_frame[1] > INTRA_FRAME) {
        const bool at_least_8 = Block_Width[bsize] >= 8 && Block_Height[bsize] >= 8;
        // Group 0 holds the averaging forms and group 1 the masked ones. Blocks with a side under
        // 8, and sequences without masked compound, stay in group 0 and send no flag.
        int32_t    group_idx  = 0;
        if (at_least_8 && seq.enable_masked_compound) {
            group_idx = (bm.flags & MI_FLAG_COMP_GROUP_IDX) != 0;
            ec_write_symbol_adapt(w, group_idx, fc->comp_group_idx_cdf[get_comp_group_idx_context(xd)], 2);
        }
        if (!group_idx) {
            if (seq.enable_jnt_comp) {
                const int32_t hint0 = fh.ref_order_hint[fh.ref_frame_idx[bm.ref_frame[0] - 1]];
                const int32_t hint1 = fh.ref_order_hint[fh.ref_frame_idx[bm.ref_frame[1] - 1]];
                // Equal distances to the two references start the context at 3, unequal ones at 0.
                // Each neighbour can add 1, through its compound index flag if it has two inter
                // references, else through ALTREF as its first reference, so the range is 0 to 5.
                const int32_t fwd   = abs(ryx_av1_get_relative_dist(&seq, hint0, (int32_t)fh.order_hint));
                const int32_t bck   = abs(ryx_av1_get_relative_dist(&seq, hint1, (int32_t)fh.order_hint));
                int32_t       ctx   = fwd == bck ? 3 : 0;
                for (const MbModeInfo *nb : {xd->up_available ? xd->above_mbmi : nullptr,
                                             xd->left_available ? xd->left_mbmi : nullptr})
                    if (nb) {
                        if (nb->block_mi.ref_frame[1] > INTRA_FRAME)
                            ctx += (nb->block_mi.flags & MI_FLAG_COMPOUND_IDX) != 0;
                        else if (nb->block_mi.ref_frame[0] == ALTREF_FRAME)
                            ctx += 1;
                    }
                ec_write_symbol_adapt(w, (bm.flags & MI_FLAG_COMPOUND_IDX) != 0, fc->compound_index_cdf[ctx], 2);
            }
        } else {
            // Type 2 is the wedge and becomes symbol 0; the other masked type becomes 1. Where the
            // block size permits no wedge, the type is implied and not sent.
            if (at_least_8 && is_wedge_allowed(bsize))
                ec_write_symbol_adapt(w, (int)bm.compound_type - 2, fc->compound_type_cdf[bsize], 2);
            if (bm.compound_type == 2) {
                ec_write_symbol_adapt(w, bm.wedge_index, fc->wedge_idx_cdf[bsize], 16);
                ec_write_bit(w, bm.wedge_sign);
            } else {
                ec_write_literal(w, bm.mask_type, 1);
            }
        }
    }
    // The filter is sent per block when the frame leaves it open. Skip-mode, warped (motion mode
    // 2) and global-motion blocks send none, as their filter is inferred.
    if (fh.interpolation_filter == SWITCHABLE_FILTER && !skip_mode_of(m) && bm.motion_mode != 2 &&
        !ryx_aom_is_global_mv_block(&bm, bsize, e.ppcs->global_motion)) {
        for (int32_t dir = 0; dir < (seq.enable_dual_filter ? 2 : 1); ++dir) {
            // Each direction has 16 bits, direction 0 in the low half. Without dual filters one
            // symbol is sent and a decoder uses it for both directions.
            const int32_t f = (int32_t)((bm.interp_filters >> (16 * dir)) & 0xFFFF);
            ec_write_symbol_adapt(w, f, fc->switchable_interp_cdf[ryx_aom_get_interp_filter_context(xd, dir, bm.ref_frame)], 3);
        }
    }
}

/* Neighbour state after every coded block: partition context, and for a block without residual its
 * coefficient contexts and coded areas. */
void block_end_steps(const BlockEnv &e, EntropyCodingContext *ctx, const BlockGeometry *g, uint32_t x, uint32_t y,
                     int skip, uint8_t qindex) {
    const BlockSize bsize = (BlockSize)g->block_size;
    // Weighting by area makes the average count samples rather than blocks.
    const uint32_t  area  = (uint32_t)g->width * g->height;
    // Tiles of a picture are written in parallel; the last one averages the quantizer.
    mutex_lock(e.pcs->entropy_coding_mutex);
    e.pcs->qindex_total += (uint64_t)qindex * area;
    e.pcs->qindex_count += area;
    mutex_unlock(e.pcs->entropy_coding_mutex);
    uint8_t pc[2];
    // The two bytes, above then left, make up one slot of the array; write_partition reads them
    // back with offsets 0 and 1.
    partition_context_of(bsize, &pc[0], &pc[1]);
    neighbor_array_write_value(e.na[EP_NA_PARTITION_CONTEXT], pc, x, y, g->width, g->height,
                               NEIGHBOR_ARRAY_TOP_MASK | NEIGHBOR_ARRAY_LEFT_MASK);
    // A skipped block leaves zero contexts, as if all its transforms were empty. The coefficient
    // offsets still advance by its area, so the next block finds its own data.
    if (skip) {
        const uint8_t zero = 0;
        neighbor_array_write_value(e.na[EP_NA_LUMA_COEFF_CTX], &zero, x, y, g->width, g->height,
                                   NEIGHBOR_ARRAY_TOP_MASK | NEIGHBOR_ARRAY_LEFT_MASK);
        ctx->coded_area_sb += (uint32_t)g->width * g->height;
        if (g->has_uv) {
            const uint32_t cw = Block_Width[g->block_size_uv], ch = Block_Height[g->block_size_uv];
            // (x >> 3) << 2 halves the position and rounds it to a multiple of 4, the same place
            // the chroma coefficients use: 12 gives 4.
            neighbor_array_write_value(e.na[EP_NA_CB_COEFF_CTX], &zero, (x >> 3) << 2, (y >> 3) << 2, cw, ch,
                                       NEIGHBOR_ARRAY_TOP_MASK | NEIGHBOR_ARRAY_LEFT_MASK);
            neighbor_array_write_value(e.na[EP_NA_CR_COEFF_CTX], &zero, (x >> 3) << 2, (y >> 3) << 2, cw, ch,
                                       NEIGHBOR_ARRAY_TOP_MASK | NEIGHBOR_ARRAY_LEFT_MASK);
            ctx->coded_area_sb_uv += cw * ch;
        }
    }
}

int32_t write_inter_picture_block(const BlockEnv &e, EntropyCodingContext *ctx, EntropyCoder *coder,
                                  FinalBlockInfo *blk, const BlockGeometry *g, MacroBlockD *xd, MbModeInfo *m,
                                  uint32_t x, uint32_t y, const UdPictureBufferDesc *coeff) {
    FrameContext   *fc    = coder->fc;
    AomWriter      *w     = &coder->ec_writer;
    const BlockSize bsize = (BlockSize)g->block_size;
    BlockModeInfo  &bm    = m->block_mi;
    const int32_t   mi_row = xd->mi_row, mi_col = xd->mi_col;
    const bool      big    = Block_Width[bsize] >= 8 && Block_Height[bsize] >= 8;
    bool            skip_mode = skip_mode_of(m);
    if (skip_mode && !(e.fh->skip_mode_flag && big)) {
        // Not codable here: logged, and the block keeps its full syntax.
        RYX_LOG_ERR("SKIP not supported\n");
        skip_mode = false;
    }
    // skip_mode implies no residual.
    const int skip = skip_mode || (bm.flags & MI_FLAG_SKIP);
    write_inter_segment_id(e, fc, w, bsize, xd, m, skip, true);
    // Where the frame and block size permit skip mode, a decoder reads the flag, so it is sent
    // also when it is 0.
    if (e.fh->skip_mode_flag && big) {
        const int c = (xd->above_mbmi && skip_mode_of(xd->above_mbmi)) + (xd->left_mbmi && skip_mode_of(xd->left_mbmi));
        ec_write_symbol_adapt(w, skip_mode, fc->skip_mode_cdfs[c], 2);
    }
    // Skip mode already implies the skip flag, so sending both would be redundant and a decoder
    // would not expect it.
    if (!skip_mode)
        write_skip(xd, fc, w, skip);
    write_inter_segment_id(e, fc, w, bsize, xd, m, skip, false);
    // Looked up after both segment id calls, because a skipped block may just have taken a
    // predicted id.
    const int lossless = e.pcs->lossless[m->segment_id];
    write_cdef_index(e, ctx, w, skip, mi_col, mi_row);
    write_block_delta_q(e, ctx, fc, w, bsize, skip, mi_row, mi_col, blk->qindex);
    int32_t status = 0;
    // A skip-mode block sends no modes, references or vectors; a decoder derives them all.
    if (!skip_mode) {
        const bool inter = bm.pred_mode >= NEARESTMV && bm.pred_mode <= NEW_NEWMV;
        write_is_inter(fc, w, xd, inter);
        if (!inter) {
            ec_write_symbol_adapt(w, (int)bm.pred_mode, fc->y_mode_cdf[Size_Group[bsize]], 13);
            write_intra_elements(e, fc, w, xd, m, blk, g, lossless);
        } else {
            write_inter_block_info(e, fc, w, xd, m, blk, bsize, &status);
            // The early return leaves contexts and coefficient offsets without this block, so the
            // caller has to treat the tile's data as failed.
            if (status)
                return status;
        }
        write_palette_color_map(fc, w, e, xd, blk, bsize);
    }
    if (e.fh->tx_mode == TX_MODE_SELECT)
        write_block_tx_size(e, fc, w, xd, m, g, skip, lossless);
    // Inter modes lie outside the intra range, so an inter block passes 0 as its intra direction.
    if (!skip)
        write_block_coefficients(e, ctx, fc, w, blk, g, xd, m, x, y,
                                 bm.pred_mode < NEARESTMV ? bm.pred_mode : 0, coeff, lossless);
    block_end_steps(e, ctx, g, x, y, skip, blk->qindex);
    return 0;
}

/* The restoration units of the three planes whose top-left corners lie in the block (its superblock). */
void write_units_in_block(const BlockEnv &e, EntropyCodingContext *ctx, FrameContext *fc, AomWriter *w,
                          int32_t sb_size, int32_t mi_row, int32_t mi_col, BlockSize bsize) {
    for (int32_t plane = 0; plane < 3; ++plane) {
        int32_t c0, c1, r0, r1, first;
        // The call yields half-open row and column ranges of units. first is the index of the
        // starting unit, and rows of units lie horz_units_per_tile apart; an empty plane is passed
        // over.
        if (!ryx_av1_loop_restoration_corners_in_sb(e.ppcs->av1_cm, sb_size, plane, mi_row, mi_col, bsize, &c0, &c1,
                                                    &r0, &r1, &first))
            continue;
        const RestorationInfo &rsi = e.pcs->rst_info[plane];
        for (int32_t r = r0; r < r1; ++r)
            for (int32_t c = c0; c < c1; ++c)
                write_restoration_unit(e.pcs, fc, ctx, &rsi.unit_info[first + r * rsi.horz_units_per_tile + c], w,
                                       plane);
    }
}

} // namespace

extern "C" {

void reset_restoration_reference(EntropyCodingContext *ctx) {
    // Units are coded as differences from the last unit of the same plane and filter, so encoder
    // and decoder must start from equal values. These are the starting values AV1 defines.
    static const int16_t mid[WIENER_TAPS] = {3, -7, 15, -22, 15, -7, 3, 0};
    for (int32_t p = 0; p < 3; ++p) {
        memcpy(ctx->wiener_ref[p].vfilter, mid, sizeof(mid));
        memcpy(ctx->wiener_ref[p].hfilter, mid, sizeof(mid));
        ctx->sgrproj_ref[p].xqd[0] = -32;
        ctx->sgrproj_ref[p].xqd[1] = 31;
    }
}

void write_wiener_filter(int32_t wiener_win, const WienerCoeffs *info, WienerCoeffs *ref, AomWriter *w) {
    for (int32_t dir = 0; dir < 2; ++dir) {
        // Three taps per direction are enough because the filter is symmetric and its centre
        // follows from the others: for 3, -7, 15 it is -2 * (3 - 7 + 15) = -22. A 5-tap window
        // leaves out the outermost tap.
        const int16_t *v = dir ? info->hfilter : info->vfilter;
        const int16_t *r = dir ? ref->hfilter : ref->vfilter;
        // Taps recentred on their minimum: -5, -23, -17.
        if (wiener_win == 7)
            ec_write_subexp_ref(w, 16, 1, (uint16_t)(r[0] + 5), (uint16_t)(v[0] + 5));
        ec_write_subexp_ref(w, 32, 2, (uint16_t)(r[1] + 23), (uint16_t)(v[1] + 23));
        ec_write_subexp_ref(w, 64, 3, (uint16_t)(r[2] + 17), (uint16_t)(v[2] + 17));
    }
    *ref = *info;
}

void write_sgrproj_filter(const SelfGuidedCoeffs *info, SelfGuidedCoeffs *ref, AomWriter *w) {
    constexpr int32_t kParamSetBits = 4; /* SGRPROJ_PARAMS sets */
    // The set index goes first because it tells a decoder which radii are zero, and so which
    // coefficients follow. The offsets 96 and 32 move each coefficient's range to start at 0. The
    // whole info then becomes the reference, including a coefficient that was not sent.
    ec_write_literal(w, info->ep, kParamSetBits);
    const uint8_t *params = Sgr_Params[info->ep];
    // A pass with radius 0 has no coefficient of its own.
    if (params[0])
        ec_write_subexp_ref(w, 128, 4, (uint16_t)(ref->xqd[0] + 96), (uint16_t)(info->xqd[0] + 96));
    if (params[2])
        ec_write_subexp_ref(w, 128, 4, (uint16_t)(ref->xqd[1] + 32), (uint16_t)(info->xqd[1] + 32));
    *ref = *info;
}

void write_restoration_unit(const PictureControlSet *pcs, FrameContext *fc, EntropyCodingContext *ctx,
                            const RestorationUnitInfo *unit, AomWriter *w, int32_t plane) {
    // The frame type decides what a unit sends: its own type if the frame is switchable, otherwise
    // an on/off flag. The parameters of an active filter follow, coded against this plane's
    // reference, and chroma uses the 5-tap Wiener window.
    const int32_t frame_type = pcs->rst_info[plane].frame_restoration_type;
    const int32_t type       = unit->restoration_type;
    switch (frame_type) {
    case RESTORE_NONE: return;
    case RESTORE_SWITCHABLE: ec_write_symbol_adapt(w, type, fc->switchable_restore_cdf, 3); break;
    case RESTORE_WIENER: ec_write_symbol_adapt(w, type != RESTORE_NONE, fc->wiener_restore_cdf, 2); break;
    default: ec_write_symbol_adapt(w, type != RESTORE_NONE, fc->sgrproj_restore_cdf, 2); break;
    }
    if (type == RESTORE_WIENER)
        write_wiener_filter(plane ? 5 : 7, &unit->wiener_info, &ctx->wiener_ref[plane], w);
    else if (type == RESTORE_SGRPROJ)
        write_sgrproj_filter(&unit->sgrproj_info, &ctx->sgrproj_ref[plane], w);
}

void partition_context_of(BlockSize bsize, uint8_t *above, uint8_t *left) {
    // Bits set for every square size the block is smaller than, per direction.
    static const uint8_t ctx_of_side[6] = {31, 30, 28, 24, 16, 0}; /* 4 .. 128 */
    *above = ctx_of_side[Mi_Width_Log2[bsize]];
    *left  = ctx_of_side[Mi_Height_Log2[bsize]];
}

int32_t neg_interleave(int32_t x, int32_t r, int32_t max) {
    // Renumbers x so that values near the prediction r come first, without two values sharing a
    // number. With r 2 and max 8, x = 2, 3, 1 gives 0, 1, 2, while 6 is too far away and stays 6.
    // With r 6, x = 6, 7, 5 gives 0, 1, 2 and the rest count down, so 1 gives 8 - 1 - 1 = 6. At
    // either end of the range there is nothing to interleave.
    if (!r)
        return x;
    if (r >= max - 1)
        return max - x - 1;
    const int32_t diff = x - r;
    if (2 * r < max) {
        if (abs(diff) <= r)
            return diff > 0 ? 2 * diff - 1 : -2 * diff;
        return x;
    }
    if (abs(diff) < max - r)
        return diff > 0 ? 2 * diff - 1 : -2 * diff;
    return max - x - 1;
}

int32_t cfl_allowed_for_block(BlockSize bsize, int32_t lossless) {
    // A lossless block qualifies when its chroma block is 4x4, the size of its transforms.
    // Otherwise both luma sides must be at most 32.
    if (lossless)
        return get_plane_block_size(bsize, 1, 1) == BLOCK_4X4;
    return Block_Width[bsize] <= 32 && Block_Height[bsize] <= 32;
}

void write_delta_qindex(FrameContext *fc, int32_t delta, AomWriter *w) {
    const int32_t a = abs(delta);
    // Magnitudes 0 to 2 are symbols, and 3 is an escape to a length and a remainder. For delta
    // -10, symbol 3 is followed by r = 3 sent as 2 in 3 bits, then 10 - 8 - 1 = 1 in 3 bits, then
    // the sign bit 1. Zero has no sign.
    ec_write_symbol_adapt(w, a < 3 ? a : 3, fc->delta_q_cdf, 4);
    if (a >= 3) {
        uint32_t v = (uint32_t)(a - 1), r = 0;
        while (v >>= 1) ++r;
        ec_write_literal(w, (int)r - 1, 3);
        ec_write_literal(w, a - (1 << r) - 1, (int)r);
    }
    if (delta)
        ec_write_bit(w, delta < 0);
}

void write_partition(const PictureControlSet *pcs, FrameContext *fc, AomWriter *w, BlockSize bsize,
                     uint32_t partition, uint32_t x, uint32_t y, NeighborArray *na) {
    if (bsize < BLOCK_8X8)
        return;
    // bsl is 1 for 8x8 and 5 for 128x128. Bit bsl - 1 of a neighbour's byte says that it is
    // smaller than this block. A 16-wide block above stored 28, binary 11100, which reads as 1 for
    // a 64x64 block and 0 for a 16x16 one.
    const int32_t bsl   = Mi_Width_Log2[bsize];
    const int32_t above = (unit_byte(na->top_array, x >> na->granularity_log2, 2, 0) >> (bsl - 1)) & 1;
    const int32_t left  = (unit_byte(na->left_array, y >> na->granularity_log2, 2, 1) >> (bsl - 1)) & 1;
    AomCdfProb   *cdf   = fc->partition_cdf[4 * (bsl - 1) + 2 * left + above];
    // An 8x8 block has just the four basic partitions, and a 128x128 block lacks the two with four
    // strips.
    const int32_t n     = bsize == BLOCK_8X8 ? 4 : bsize == BLOCK_128X128 ? 8 : 10;
    const uint32_t half = Block_Width[bsize] / 2u;
    // These test whether the lower and the right half begin inside the picture.
    const bool     has_rows = y + half < pcs->ppcs->aligned_height, has_cols = x + half < pcs->ppcs->aligned_width;
    // Recovers the probability of one symbol from the falling inverse CDF, whose implied entry
    // before the first is 32768.
    auto           p        = [&](int32_t k) { return (int32_t)(k ? cdf[k - 1] - cdf[k] : 32768 - cdf[0]); };
    if (has_rows && has_cols) {
        ec_write_symbol_adapt(w, (int)partition, cdf, n);
    } else if (has_rows || has_cols) {
        // With the right half outside, the choice is split or vertical, and the split gets the
        // summed probability of the partitions that cut the left half across. With the lower half
        // outside, it gets those that cut the upper half downwards.
        int32_t prob;
        if (has_rows)
            prob = p(kPartHorz) + p(kPartSplit) + p(kPartHorzA) + p(kPartHorzB) + p(kPartVertA) +
                (bsize != BLOCK_128X128 ? p(kPartHorz4) : 0);
        else
            prob = p(kPartVert) + p(kPartSplit) + p(kPartHorzA) + p(kPartVertA) + p(kPartVertB) +
                (bsize != BLOCK_128X128 ? p(kPartVert4) : 0);
        // Inverse CDF of the two-symbol choice: P(split) is 32768 minus the first entry's CDF.
        const AomCdfProb icdf[2] = {(AomCdfProb)prob, 0};
        // The two-symbol CDF is a temporary, so it is written without adaptation and the partition
        // CDF stays as it is. With both halves outside no symbol is sent, because the split is
        // implied.
        ec_write_symbol(w, partition == kPartSplit, icdf, 2);
    }
}

void ryx_aom_get_txb_context(const PictureControlSet *pcs, int32_t plane, const NeighborArray *na, uint32_t x,
                             uint32_t y, BlockSize plane_bsize, TxSize tx_size, int16_t *txb_skip_ctx,
                             int16_t *dc_sign_ctx) {
    const uint32_t pw = plane ? pcs->ppcs->aligned_width >> 1 : pcs->ppcs->aligned_width;
    const uint32_t ph = plane ? pcs->ppcs->aligned_height >> 1 : pcs->ppcs->aligned_height;
    int32_t        w4 = Tx_Width[tx_size] >> 2, h4 = Tx_Height[tx_size] >> 2;
    const int32_t  ux = (int32_t)(x >> 2), uy = (int32_t)(y >> 2);
    // Neighbour units past the picture edge are not read. A 64-wide transform with 8 samples left
    // inside looks at 2 units of 4 samples.
    w4                = ryx_clamp(w4, 0, (int32_t)(pw >> 2) - ux);
    h4                = ryx_clamp(h4, 0, (int32_t)(ph >> 2) - uy);
    const uint8_t *top = na->top_array + (x >> na->granularity_log2);
    const uint8_t *lft = na->left_array + (y >> na->granularity_log2);
    const bool     top_valid = w4 > 0 && top[0] != 0xFF, left_valid = h4 > 0 && lft[0] != 0xFF;
    int32_t        sign = 0;
    uint8_t        top_or = 0, left_or = 0;
    if (top_valid)
        for (int32_t k = 0; k < w4; ++k) {
            // The top two bits carry the DC sign as write_txb_coefficients packs it, 1 for
            // negative and 2 for positive. The units vote over both edges: a positive majority
            // gives context 2, a negative one 1, and a tie 0.
            const uint8_t b = top[k] == 0xFF ? 0 : top[k];
            sign += (b >> 6) == 1 ? -1 : (b >> 6) == 2 ? 1 : 0;
            top_or |= b;
        }
    if (left_valid)
        for (int32_t k = 0; k < h4; ++k) {
            const uint8_t b = lft[k] == 0xFF ? 0 : lft[k];
            sign += (b >> 6) == 1 ? -1 : (b >> 6) == 2 ? 1 : 0;
            left_or |= b;
        }
    *dc_sign_ctx = (int16_t)(sign > 0 ? 2 : sign < 0 ? 1 : 0);
    const int32_t tw = Tx_Width[tx_size], th = Tx_Height[tx_size];
    const int32_t bw = Block_Width[plane_bsize], bh = Block_Height[plane_bsize];
    // Chroma contexts run from 7 to 12: one step for each edge with any non-zero byte, and 3 more
    // when the transform is smaller than the block.
    if (plane) {
        *txb_skip_ctx = (int16_t)(7 + (top_or != 0) + (left_or != 0) + (bw * bh > tw * th ? 3 : 0));
        return;
    }
    // A transform that fills its block uses context 0, whatever the neighbours hold.
    if (bw == tw && bh == th) {
        *txb_skip_ctx = 0;
        return;
    }
    static const uint8_t table[5][5] = {
        {1, 2, 2, 2, 3}, {1, 4, 4, 4, 5}, {1, 4, 4, 4, 5}, {1, 4, 4, 4, 5}, {1, 4, 4, 4, 6}};
    // The table is indexed by the smaller edge value and by the OR of both, each capped at 4. Edge
    // values 2 and 5 give lo = 2 and hi = 7, capped to 4, so the context is 5.
    const int32_t t = top_or & 63, l = left_or & 63;
    const int32_t lo = t < l ? t : l, hi = t | l;
    *txb_skip_ctx    = table[lo < 4 ? lo : 4][hi < 4 ? hi : 4];
}

uint8_t write_txb_coefficients(const PictureParentControlSet *ppcs, FrameContext *fc, const MbModeInfo *mbmi,
                               AomWriter *w, TxSize tx_size, uint32_t intra_dir, const int32_t *coeff, int32_t plane,
                               int16_t txb_skip_ctx, int16_t dc_sign_ctx, uint16_t eob, TxfmType tx_type,
                               uint8_t qindex) {
    // The size class is the mean of the short and the long side's class, rounded up: 8x16 gives (1
    // + 2 + 1) >> 1 = 2.
    const int32_t s     = (Tx_Size_Sqr[tx_size] + Tx_Size_Sqr_Up[tx_size] + 1) >> 1;
    const int32_t ptype = plane > 0;
    ec_write_symbol_adapt(w, eob == 0, fc->txb_skip_cdf[s][txb_skip_ctx], 2);
    // The 0 returned for an empty transform is also its context byte, meaning no levels and no DC
    // sign.
    if (!eob)
        return 0;
    const TxSize  adj = coded_tx_size(tx_size);
    const int32_t bwl = Tx_Width_Log2[adj], width = Tx_Width[adj], height = Tx_Height[adj];
    // Holds levels for at most 32 by 32 coefficients plus padding, since larger transforms are
    // coded through their 32-sample part.
    uint8_t       level_buf[(32 + TX_PAD_HOR) * (32 + TX_PAD_TOP + TX_PAD_BOTTOM) + TX_PAD_END];
    uint8_t      *levels = level_buf + TX_PAD_TOP * (width + TX_PAD_HOR);
    ryx_av1_txb_init_levels(coeff, width, height, levels);
    if (!plane)
        write_tx_type(ppcs, fc, mbmi, w, intra_dir, tx_type, tx_size, qindex);
    const TxClass cls = get_tx_class(tx_type);
    // End of block: its class, then the offset bits.
    const int32_t  k       = eob_class(eob);
    static const int32_t group_start[12] = {0, 1, 2, 3, 5, 9, 17, 33, 65, 129, 257, 513};
    int32_t        n_pt;
    AomCdfProb    *pt_cdf = eob_pt_cdf(fc, tx_size, ptype, cls == TX_CLASS_2D ? 0 : 1, &n_pt);
    ec_write_symbol_adapt(w, k - 1, pt_cdf, n_pt);
    // The first offset bit is coded with a CDF and the rest as plain bits. For eob 11, k is 5, the
    // class starts at 9 and has 3 offset bits, so extra = 2 is sent as 0 with the CDF, then 1 and
    // 0.
    const int32_t offset_bits = k - 2 > 0 ? k - 2 : 0;
    if (offset_bits > 0) {
        const int32_t extra = eob - group_start[k];
        ec_write_symbol_adapt(w, (extra >> (offset_bits - 1)) & 1, fc->eob_extra_cdf[s][ptype][k], 2);
        for (int32_t b = offset_bits - 2; b >= 0; --b) ec_write_bit(w, (extra >> b) & 1);
    }
    const ScanOrder *so = get_scan_order(tx_size, tx_type);
    int8_t           contexts[1024];
    // The contexts are taken from the levels as first set up, and the clipping for the range
    // contexts follows, so these two calls must keep their order.
    ryx_av1_get_nz_map_contexts(levels, so->scan, eob, tx_size, cls, contexts);
    clip_levels(levels, width, height);
    // Levels go from the last coefficient back to the first, so the neighbours a context uses are
    // already known to a decoder. The last one cannot be zero, so it is sent less 1 with three
    // symbols.
    for (int32_t j = eob - 1; j >= 0; --j) {
        const int32_t  q = so->scan[j];
        const uint32_t l = (uint32_t)abs(coeff[q]);
        const int32_t  base = l < 3 ? (int32_t)l : 3;
        if (j == eob - 1)
            ec_write_symbol_adapt(w, base - 1, fc->coeff_base_eob_cdf[s][ptype][contexts[q]], 3);
        else
            ec_write_symbol_adapt(w, base, fc->coeff_base_cdf[s][ptype][contexts[q]], 4);
        if (l > 2) {
            const int32_t r = br_context(levels, q, bwl, cls);
            // Adds up to four symbols worth 3 each on top of the base 3, stopping at the first one
            // below 3. Level 8 sends 3 and then 2; level 20 sends four 3s, which reach 15, and the
            // rest follows in the sign pass.
            for (uint32_t step = 0; step < 12; step += 3) {
                const uint32_t mv = l - 3 - step < 3 ? l - 3 - step : 3;
                ec_write_symbol_adapt(w, (int)mv, fc->coeff_br_cdf[s < 3 ? s : 3][ptype][r], 4);
                if (mv < 3)
                    break;
            }
        }
    }
    uint32_t sum = 0;
    // The second pass runs forwards and sends signs. The sign of the first scan position uses a
    // CDF with the neighbours' DC context, the others plain bits. Levels of 15 and more add their
    // excess: 20 sends 20 - 15 = 5.
    for (int32_t j = 0; j < eob; ++j) {
        const int32_t  q = so->scan[j];
        const int32_t  v = coeff[q];
        const uint32_t l = (uint32_t)abs(v);
        if (!l)
            continue;
        if (j == 0)
            ec_write_symbol_adapt(w, v < 0, fc->dc_sign_cdf[ptype][dc_sign_ctx], 2);
        else
            ec_write_bit(w, v < 0);
        if (l > 14)
            ec_write_exp_golomb(w, (int)(l - 15));
        sum += l;
    }
    // Packs the context byte: the level sum, capped at 63, in the low six bits, and the DC sign
    // above them. ryx_aom_get_txb_context unpacks it in the same way.
    uint8_t c = (uint8_t)(sum < 63 ? sum : 63);
    if (coeff[0] < 0)
        c |= 0x40;
    else if (coeff[0] > 0)
        c |= 0x80;
    return c;
}

int32_t ryx_aom_write_superblock(EntropyCodingContext *ctx, SuperBlock *sb, PictureControlSet *pcs, uint16_t tile_idx,
                                 EntropyCoder *coder, const UdPictureBufferDesc *coeff) {
    const BlockEnv            e     = block_env(pcs, tile_idx);
    const BlockGeometryTable *table = build_block_geometry_table((int32_t)e.scs->block_geometry_mode);
    FrameContext             *fc    = coder->fc;
    AomWriter                *w     = &coder->ec_writer;
    // Coefficients are laid out per superblock, so both offsets start again from 0.
    ctx->coded_area_sb = ctx->coded_area_sb_uv = 0;
    const uint32_t sb_size  = table->sb_size;
    // A superblock fully inside the picture needs no edge test for its blocks.
    const bool     complete = ctx->sb_origin_x + sb_size <= e.pic_w && ctx->sb_origin_y + sb_size <= e.pic_h;
    // Units are coded exactly when the frame header codes restoration types.
    const bool     lr_coded = e.scs->seq_header.enable_restoration && !e.fh->all_lossless && !e.fh->allow_intrabc;
    // The superblock's units come before its first partition symbol, also
    // where the edge of the picture splits the superblock implicitly.
    if (lr_coded)
        write_units_in_block(e, ctx, fc, w, (int32_t)sb_size, (int32_t)ctx->sb_origin_y / 4,
                             (int32_t)ctx->sb_origin_x / 4, sb_size == 128 ? BLOCK_128X128 : BLOCK_64X64);
    uint32_t       d = 0, n = 0;
    int32_t        status = 0;
    auto           block  = [&](uint32_t k) {
        // The first error is kept and returned at the end, while the walk goes on through the
        // remaining blocks.
        const int32_t rc = write_block_mode_info(pcs, ctx, coder, sb, &sb->final_blk_arr[k], tile_idx, coeff);
        if (rc && !status)
            status = rc;
    };
    // d steps through the geometry table, which also holds shapes that were not chosen, while n
    // counts the blocks actually coded and indexes final_blk_arr.
    while (d < table->entry_count) {
        const BlockGeometry *g = get_block_geometry(table, d);
        const uint32_t       x = ctx->sb_origin_x + g->origin_x, y = ctx->sb_origin_y + g->origin_y;
        const BlockSize      bsize = (BlockSize)g->block_size;
        // At the picture edge, a square needs its origin inside and its right or lower half
        // starting inside. Otherwise a decoder splits it without a symbol, so the walk goes
        // straight on to its parts.
        const bool coded = complete || (x < e.pic_w && y < e.pic_h && (x + g->width / 2u < e.pic_w || y + g->height / 2u < e.pic_h));
        if (!coded) {
            d += g->square_part_count;
            continue;
        }
        int32_t        mi_row = (int32_t)y / 4, mi_col = (int32_t)x / 4;
        const int32_t  half = Num_4x4_Blocks_Wide[bsize] / 2, quarter = Num_4x4_Blocks_Wide[bsize] / 4;
        // The partition of a square is stored under its geometry index, not under a block number.
        const uint32_t part = sb->partition_array[d];
        if (bsize >= BLOCK_8X8) {
            write_partition(pcs, fc, w, bsize, part, x, y, e.na[EP_NA_PARTITION_CONTEXT]);
        }
        switch (part) {
        case kPartNone: block(n); break;
        case kPartHorz:
            block(n);
            // The second half exists when it starts inside the picture, and n moves on just in
            // that case, so that it keeps matching the stored blocks.
            if (mi_row + half < e.mi_rows)
                block(++n);
            break;
        case kPartVert:
            block(n);
            // The same rule as for horizontal halves, applied to columns.
            if (mi_col + half < e.mi_cols)
                block(++n);
            break;
        case kPartSplit: break;
        case kPartHorzA:
        case kPartHorzB:
        case kPartVertA:
        case kPartVertB:
            // These shapes have three blocks. n ends on the last of them, and the shared step at
            // the end of the loop moves to the next.
            block(n);
            block(n + 1);
            block(n + 2);
            n += 2;
            break;
        case kPartHorz4:
        case kPartVert4:
            for (int32_t k = 0; k < 4; ++k) {
                // The first strip starts inside by construction. A later one is dropped, with all
                // that follow, once its start lies beyond the picture, and n then stays on the
                // last strip coded.
                if (k > 0) {
                    if ((part == kPartHorz4 ? mi_row : mi_col) >= (part == kPartHorz4 ? e.mi_rows : e.mi_cols))
                        break;
                    ++n;
                }
                block(n);
                (part == kPartHorz4 ? mi_row : mi_col) += quarter;
            }
            break;
        default: break;
        }
        if (part == kPartSplit) {
            // A split goes down to the first of the four parts, while any other partition jumps
            // over the whole subtree of this square.
            d += g->square_part_count;
        } else {
            d += g->square_subtree_size;
            ++n;
        }
    }
    return status;
}

int32_t write_block_mode_info(PictureControlSet *pcs, EntropyCodingContext *ctx, EntropyCoder *coder,
                              SuperBlock *sb, FinalBlockInfo *blk, uint16_t tile_idx,
                              const UdPictureBufferDesc *coeff) {
    const BlockEnv            e     = block_env(pcs, tile_idx);
    const BlockGeometryTable *table = build_block_geometry_table((int32_t)e.scs->block_geometry_mode);
    const BlockGeometry      *g     = get_block_geometry(table, blk->mds_index);
    FrameContext             *fc    = coder->fc;
    AomWriter                *w     = &coder->ec_writer;
    const BlockSize           bsize = (BlockSize)g->block_size;
    const uint32_t            x = ctx->sb_origin_x + g->origin_x, y = ctx->sb_origin_y + g->origin_y;
    const int32_t             mi_row = (int32_t)y / 4, mi_col = (int32_t)x / 4;
    // Points at the block's top-left unit in the picture-wide grid. One entry back is the left
    // neighbour and one stride back the upper one.
    MbModeInfo              **grid = pcs->mi_grid_base + mi_row * pcs->mi_stride + mi_col;
    MbModeInfo               *m    = *grid;
    ctx->mbmi                      = m;
    MacroBlockD *xd                = blk->mbd;
    xd->mi                         = grid;
    xd->tile_ctx                   = fc;
    set_block_position(xd, sb->tile_info.bounds, mi_row, Num_4x4_Blocks_High[bsize], mi_col,
                       Num_4x4_Blocks_Wide[bsize], pcs->mi_stride, e.mi_rows, e.mi_cols);
    // Neighbours across a tile boundary are null, since availability was worked out from the
    // tile's bounds. The context code relies on these pointers being null rather than stale.
    xd->above_mbmi = xd->up_available ? grid[-pcs->mi_stride] : nullptr;
    xd->left_mbmi  = xd->left_available ? grid[-1] : nullptr;
    const BlockModeInfo &bm = m->block_mi;
    const SegmentationParams &sp = e.ppcs->segmentation_params;
    int skip = (bm.flags & MI_FLAG_SKIP) != 0;
    // Slice type 1 uses the intra-picture syntax below; other types have a syntax of their own.
    // The position and neighbours are set up by now, as both paths need them.
    if (e.ppcs->slice_type != 1)
        return write_inter_picture_block(e, ctx, coder, blk, g, xd, m, x, y, coeff);
    // The segment id goes before or after the skip flag, as the segmentation parameters say. When
    // it goes first it cannot depend on skip, so 0 is passed.
    if (sp.segmentation_enabled && sp.seg_id_pre_skip)
        write_segment_id(e, fc, w, bsize, xd, m, 0);
    write_skip(xd, fc, w, skip);
    if (sp.segmentation_enabled && !sp.seg_id_pre_skip)
        write_segment_id(e, fc, w, bsize, xd, m, skip);
    // Follows the segment id because a skipped block may have changed it.
    const int lossless = pcs->lossless[m->segment_id];
    write_cdef_index(e, ctx, w, skip, mi_col, mi_row);
    write_block_delta_q(e, ctx, fc, w, bsize, skip, mi_row, mi_col, blk->qindex);
    const bool intrabc = (bm.flags & MI_FLAG_USE_INTRABC) != 0;
    // The flag is sent for all blocks of a picture that allows block copy, and the displacement
    // just when it is set.
    if (e.ppcs->frm_hdr.allow_intrabc && e.ppcs->frm_hdr.allow_screen_content_tools)
        write_intrabc_info(fc, w, intrabc, bm.mv[0], blk->pred_mv[0]);
    // A block-copy block has no intra mode, palette or filter elements, so the syntax goes
    // straight on to the transform size.
    if (!intrabc) {
        // A missing neighbour counts as mode 0, DC. The two modes are reduced to classes that
        // select the luma mode CDF.
        const uint32_t above = xd->above_mbmi ? xd->above_mbmi->block_mi.pred_mode : 0;
        const uint32_t left  = xd->left_mbmi ? xd->left_mbmi->block_mi.pred_mode : 0;
        ec_write_symbol_adapt(w, (int)bm.pred_mode, fc->kf_y_cdf[Intra_Mode_Context[above]][Intra_Mode_Context[left]],
                              13);
        write_intra_elements(e, fc, w, xd, m, blk, g, lossless);
        write_palette_color_map(fc, w, e, xd, blk, bsize);
    }
    if (e.fh->tx_mode == TX_MODE_SELECT)
        write_block_tx_size(e, fc, w, xd, m, g, skip, lossless);
    // Skipped blocks send no coefficients; block_end_steps clears their contexts and advances the
    // offsets in their place.
    if (!skip)
        write_block_coefficients(e, ctx, fc, w, blk, g, xd, m, x, y, bm.pred_mode, coeff, lossless);
    block_end_steps(e, ctx, g, x, y, skip, blk->qindex);
    return 0;
}

} // extern "C"
