/*
 * Encode pass of a superblock.
 */
#include "encode/encode_pass.h"

#include <string.h>

#include <algorithm>

#include "encode/enc_dec_context.h"
#include "picture/encode_context.h"
#include "mode_decision/full_loop.h"
#include "prediction/inter_prediction.h"
#include "prediction/intra_block.h"
#include "prediction/intra_prediction.h"
#include "dsp/pack_unpack.h"
#include "picture/picture_operators.h"
#include "dsp/residual.h"
#include "encode/sb_block_walk.h"
#include "mode_decision/mode_decision.h"
#include "entropy/tile_writer.h"
#include "transform/transforms.h"

namespace {

// The uv_mode value one past the 13 intra modes, 0 to 12. The intra predictor is not asked for it:
// predict_intra_txb requests DC_PRED instead, and encode_pass_cfl adds the scaled luma on top.
constexpr uint32_t UV_CFL_PRED = 13;

// What every block of the superblock works with.
struct EncodePass {
    const SequenceControlSet *scs;
    PictureControlSet        *pcs;
    PictureParentControlSet  *ppcs;
    SuperBlock               *sb;
    uint32_t                  sb_index;
    // Luma position of the superblock in the picture. Transform origins are added to it, and
    // code_plane subtracts it again to index the superblock-sized 16-bit input.
    uint32_t                  x0, y0;
    EncDecContext            *ctx;
    ModeDecisionContext      *md;
    UdPictureBufferDesc      *rec;
    UdPictureBufferDesc      *input;
    UdPictureBufferDesc      *sb_coeffs; // quantized, for entropy coding
    UdPictureBufferDesc      *dequant; // dequantized, transient per transform block
    NeighborArray            *recon_na[3];
    // Entries may be null: context_of then reports zero contexts and write_dc_context writes
    // nothing.
    NeighborArray            *coeff_na[3];
    bool                      hbd; // 16-bit samples
    // Depth of the sample values, not of their storage: hbd can be set with a depth of 8, and
    // encode_pass_prepare_sb_input then widens the 8-bit input.
    uint32_t                  bit_depth;
};

// The cast comes before a caller adds an offset, so offsets count elements of T and not bytes. T
// must match what the buffer holds: the sample type chosen by ep.hbd, or int32_t for coefficients.
template <class T> T *plane_of(const UdPictureBufferDesc *p, int plane) {
    return reinterpret_cast<T *>(plane == 0 ? p->plane_y : plane == 1 ? p->plane_cb : p->plane_cr);
}
uint32_t stride_of(const UdPictureBufferDesc *p, int plane) { return plane ? p->stride_cb : p->stride_y; }
// Offset in samples of (x, y) of a plane (chroma positions are chroma samples).
uint32_t offset_of(const UdPictureBufferDesc *p, int plane, uint32_t x, uint32_t y) {
    // The border origin is stored in luma samples and halved for chroma. With an origin of (64,
    // 64) and a chroma stride of 100, chroma (4, 1) lies at (32 + 1) * 100 + 32 + 4 = 3336.
    const uint32_t s = plane ? 1 : 0;
    return ((p->origin_y >> s) + y) * stride_of(p, plane) + (p->origin_x >> s) + x;
}

// Above and left neighbours of a transform block from a reconstruction
// array: row[0] and col[0] are the corner, then 2 x width above and the
// given count to the left.
template <class T>
void gather_neighbours(const NeighborArray *na, uint32_t x, uint32_t y, uint32_t above, uint32_t left, bool has_top,
                       bool has_left, T *row, T *col) {
    // Nothing is written for a missing side or past the end of an array, so the caller must have
    // filled row and col beforehand. With x = 56, above = 32 and 64 entries in the top array, only
    // i = 0 to 7 are copied.
    const T *top = reinterpret_cast<const T *>(na->top_array);
    const T *lft = reinterpret_cast<const T *>(na->left_array);
    if (has_top)
        for (uint32_t i = 0; i < above && x + i < na->top_array_size; ++i) row[1 + i] = top[x + i];
    if (has_left)
        for (uint32_t i = 0; i < left && y + i < na->left_array_size; ++i) col[1 + i] = lft[y + i];
    // The corner at (x - 1, y - 1) exists only when both sides do; at x = 0 or y = 0 the unsigned
    // subtraction would wrap.
    if (has_top && has_left)
        row[0] = col[0] = reinterpret_cast<const T *>(na->top_left_array)[neighbor_array_top_left_index(na, x - 1, y - 1)];
}

// Stores the context byte from code_plane along the block's top and left edges, where context_of
// finds it for later blocks.
void write_dc_context(NeighborArray *na, uint8_t value, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    if (na)
        neighbor_array_write_value(na, &value, x, y, w, h, NEIGHBOR_ARRAY_TOP_MASK | NEIGHBOR_ARRAY_LEFT_MASK);
}

// The block's chroma from its luma: the prediction in the reconstruction is
// the DC prediction the chroma-from-luma model adds to.
void encode_pass_cfl(EncodePass &ep, const MdBlock *r, const BlockGeometry *e, uint32_t blk_x, uint32_t blk_y) {
    const uint8_t d   = r->mode_info.tx_depth;
    const TxSize  tx  = (TxSize)e->tx_size_uv[d];
    const int32_t cw = Tx_Width[tx], ch = Tx_Height[tx];
    // A luma block 4 samples wide shares its chroma with a neighbour: width and width_uv are both
    // 4, and the luma covering that chroma is 2 x 4 = 8 wide. Heights work alike. For the same
    // reason the position below is aligned down to 8, so a block at x = 12 reads luma from x = 8.
    const int32_t lw  = e->width == e->width_uv ? 2 * e->width_uv : e->width;
    const int32_t lh  = e->height == e->height_uv ? 2 * e->height_uv : e->height;
    int16_t      *buf = reinterpret_cast<int16_t *>(ep.md->scratch_1k);
    const uint32_t lo = offset_of(ep.rec, 0, blk_x & ~7u, blk_y & ~7u);
    if (ep.hbd)
        ryx_cfl_luma_subsampling_420_hbd(plane_of<uint16_t>(ep.rec, 0) + lo, ep.rec->stride_y, buf, lw, lh);
    else
        ryx_cfl_luma_subsampling_420_lbd(plane_of<uint8_t>(ep.rec, 0) + lo, ep.rec->stride_y, buf, lw, lh);
    // The mean is taken over cw x ch values, a power of two, so it is a shift with half the count
    // as rounding: 8 x 4 gives shift 3 + 2 = 5 and rounding 16. Removing the mean leaves the level
    // of the chroma to the DC prediction.
    const int32_t shift = (int32_t)(ryx_log2f((uint32_t)cw) + ryx_log2f((uint32_t)ch));
    ryx_subtract_average(buf, cw, ch, 1 << (shift - 1), shift);
    const int32_t joint = r->mode_info.cfl_alpha_signs;
    // For n = joint + 1 from 1 to 8, (n * 11) >> 5 equals n / 3, so the signs are two base-3
    // digits: joint = 4 gives n = 5, sign_u = 1 and sign_v = 2. Sign 0 means no scaling, 1
    // negative, 2 positive. With cfl_alpha_idx = 0x23 the alphas become -3 for Cb and 4 for Cr.
    const int32_t sign_u = ((joint + 1) * 11) >> 5, sign_v = joint + 1 - 3 * sign_u;
    auto alpha = [](int32_t sign, int32_t idx) { return sign == 2 ? idx + 1 : sign == 1 ? -(idx + 1) : 0; };
    const int32_t alphas[2] = {alpha(sign_u, r->mode_info.cfl_alpha_idx >> 4), alpha(sign_v, r->mode_info.cfl_alpha_idx & 15)};
    const uint32_t cx = (blk_x >> 1) & ~3u, cy = (blk_y >> 1) & ~3u;
    // Prediction and destination are the same samples, so this may run only once per block, before
    // code_plane takes the chroma residual. A second run would add the luma part twice.
    for (int p = 1; p <= 2; ++p) {
        const uint32_t o = offset_of(ep.rec, p, cx, cy), s = stride_of(ep.rec, p);
        if (ep.hbd) {
            uint16_t *dst = plane_of<uint16_t>(ep.rec, p) + o;
            ryx_cfl_predict_hbd(buf, dst, (int32_t)s, dst, (int32_t)s, alphas[p - 1], (int32_t)ep.bit_depth, cw, ch);
        } else {
            uint8_t *dst = plane_of<uint8_t>(ep.rec, p) + o;
            ryx_cfl_predict_lbd(buf, dst, (int32_t)s, dst, (int32_t)s, alphas[p - 1], 8, cw, ch);
        }
    }
}

// Residual, forward transform, quantization of one plane of a transform
// block; returns the coefficient-context byte.
uint8_t code_plane(EncodePass &ep, const MdBlock *r, int plane, uint32_t px, uint32_t py, TxSize tx, TxfmType type,
                   uint32_t coeff_offset, uint16_t skip_ctx, uint16_t dc_ctx, uint16_t *eob) {
    const uint32_t w = Tx_Width[tx], h = Tx_Height[tx];
    // The residual is packed with stride w from offset 0 and overwritten by the next call for the
    // same plane. The coefficients use coeff_offset instead, because sb_coeffs keeps those of the
    // whole superblock for entropy coding.
    int16_t       *res = reinterpret_cast<int16_t *>(plane ? ep.md->residual16bit->plane_cb : ep.md->residual16bit->plane_y);
    const uint32_t s   = plane ? 1 : 0;
    const uint32_t ro  = offset_of(ep.rec, plane, px, py);
    if (ep.hbd) {
        // The superblock's own 16-bit input, from its top-left sample.
        const UdPictureBufferDesc *in = ep.ctx->input_sample16bit_buffer;
        // Picture positions are made relative to the superblock: with x0 = 128, a chroma sample at
        // px = 72 lies at 72 - 64 = 8.
        const uint32_t io = offset_of(in, plane, px - (ep.x0 >> s), py - (ep.y0 >> s));
        ryx_residual_kernel(in ? (plane == 0 ? in->plane_y : plane == 1 ? in->plane_cb : in->plane_cr) : nullptr, io,
                            stride_of(in, plane), plane == 0 ? ep.rec->plane_y : plane == 1 ? ep.rec->plane_cb : ep.rec->plane_cr,
                            ro, stride_of(ep.rec, plane), res, 0, w, 1, w, h);
    } else {
        const uint32_t io = offset_of(ep.input, plane, px, py);
        ryx_residual_kernel(plane == 0 ? ep.input->plane_y : plane == 1 ? ep.input->plane_cb : ep.input->plane_cr, io,
                            stride_of(ep.input, plane),
                            plane == 0 ? ep.rec->plane_y : plane == 1 ? ep.rec->plane_cb : ep.rec->plane_cr, ro,
                            stride_of(ep.rec, plane), res, 0, w, 0, w, h);
    }
    int32_t *coeff = plane_of<int32_t>(ep.md->tx_coeffs, plane) + coeff_offset;
    ryx_aom_forward_transform(ep.pcs, ep.md, res, w, coeff, w, tx, &ep.md->three_quad_energy, ep.bit_depth, type,
                              plane ? 1 : 0, 0);
    // Index 1 is the 10-bit lambda, index 0 serves other depths.
    const uint32_t lambda = ep.md->full_lambda[ep.bit_depth == 10 ? 1 : 0];
    const SegmentationParams &seg = ep.ppcs->segmentation_params;
    // The segment's quantizer offset counts only while segmentation is enabled; otherwise
    // feature_data is not read and the offset is 0.
    const int32_t seg_delta = seg.segmentation_enabled ? seg.feature_data[r->segment_id][SEG_LVL_ALT_Q] : 0;
    return ryx_aom_quantize_inv_quantize(ep.pcs, ep.md, coeff, plane_of<int32_t>(ep.sb_coeffs, plane) + coeff_offset,
                                         plane_of<int32_t>(ep.dequant, plane) + coeff_offset, r->qindex, seg_delta, tx,
                                         eob, plane == 0 ? COMPONENT_LUMA : plane == 1 ? COMPONENT_CHROMA_CB
                                                                                      : COMPONENT_CHROMA_CR,
                                         ep.bit_depth, type, skip_ctx, dc_ctx, r->mode_info.pred_mode, lambda, 1);
}

// Transform block t of the current block; (tx, ty) its luma position.
void encode_pass_code_txb(EncodePass &ep, MdBlock *r, const BlockGeometry *e, uint32_t t, uint32_t tx, uint32_t ty,
                          uint32_t planes) {
    const uint8_t d     = r->mode_info.tx_depth;
    // False for intra block copy as well: such blocks arrive through encode_pass_inter_block but
    // have a pred_mode below NEARESTMV.
    const bool    inter = r->mode_info.pred_mode >= NEARESTMV;
    ModeDecisionContext *md = ep.md;
    if (planes & 1) {
        // With md_skip_blk set no transform runs and both values stay 0. They are still stored
        // below, which replaces whatever the record held before.
        uint16_t eob  = 0;
        uint8_t  byte = 0;
        if (!ep.ctx->md_skip_blk)
            byte = code_plane(ep, r, 0, tx, ty, (TxSize)e->tx_size[d], (TxfmType)r->tx_type[t], ep.ctx->coded_area_sb,
                              md->luma_txb_skip_ctx, md->luma_dc_sign_ctx, &eob);
        r->dc_context[t] = byte;
        if (eob)
            r->y_has_coeff = (uint16_t)(r->y_has_coeff | (1u << t));
        r->eob[t] = eob;
        // A transform block without coefficients falls back to DCT_DCT, and the first one of an
        // inter block takes the chroma type with it. This has to precede the chroma branch, which
        // reads tx_type_uv in the same call.
        if (!eob) {
            r->tx_type[t] = DCT_DCT;
            if (t == 0 && inter)
                r->tx_type_uv = DCT_DCT;
        }
    }
    if (planes & 6) {
        // The model reads reconstructed luma, so the luma that covers this chroma must be
        // finished. encode_pass_intra_block therefore asks for chroma only after its luma loop.
        if (!inter && r->mode_info.uv_mode == UV_CFL_PRED)
            encode_pass_cfl(ep, r, e, ep.ctx->blk_org_x, ep.ctx->blk_org_y);
        // Aligning to 8 before halving lets a 4-wide block find the chroma it shares with its
        // neighbour: tx = 12 becomes 8, then 4.
        const uint32_t cx = (tx & ~7u) >> 1, cy = (ty & ~7u) >> 1;
        for (int p = 1; p <= 2; ++p) {
            uint16_t eob  = 0;
            uint8_t  byte = 0;
            if (!ep.ctx->md_skip_blk)
                byte = code_plane(ep, r, p, cx, cy, (TxSize)e->tx_size_uv[d], (TxfmType)r->tx_type_uv,
                                  ep.ctx->coded_area_sb_uv, p == 1 ? md->cb_txb_skip_ctx : md->cr_txb_skip_ctx,
                                  p == 1 ? md->cb_dc_sign_ctx : md->cr_dc_sign_ctx, &eob);
            // The three planes keep separate ranges in dc_context and eob, with chroma starting at
            // MD_TXB_CB and MD_TXB_CR. encode_pass_recon_txb reads the same slots.
            const uint32_t slot = (p == 1 ? MD_TXB_CB : MD_TXB_CR) + t;
            r->dc_context[slot] = byte;
            r->eob[slot]        = eob;
            if (eob) {
                if (p == 1)
                    r->u_has_coeff = (uint8_t)(r->u_has_coeff | (1u << t));
                else
                    r->v_has_coeff = (uint8_t)(r->v_has_coeff | (1u << t));
            }
        }
    }
}

// Adds the inverse transform to the prediction already in the reconstruction, in place. It must
// follow encode_pass_code_txb for the same t and come before the coded-area offsets advance, since
// ep.dequant is read at those offsets. A plane whose has-coefficient bit is clear keeps its bare
// prediction.
void encode_pass_recon_txb(EncodePass &ep, const MdBlock *r, const BlockGeometry *e, uint32_t t, uint32_t tx,
                           uint32_t ty, uint32_t planes) {
    // encode_pass_inter_block bypasses coding for skip-mode blocks, so ep.dequant holds nothing
    // that belongs to this one.
    if (r->mode_info.flags & MI_FLAG_SKIP_MODE)
        return;
    const uint8_t d  = r->mode_info.tx_depth;
    auto          recon = [&](int p, uint32_t x, uint32_t y, TxSize size, TxfmType type, uint32_t coeff_offset,
                     uint16_t eob) {
        uint8_t       *base = p == 0 ? ep.rec->plane_y : p == 1 ? ep.rec->plane_cb : ep.rec->plane_cr;
        const uint32_t o = offset_of(ep.rec, p, x, y), s = stride_of(ep.rec, p);
        ryx_aom_inv_transform_recon(ep.pcs, ep.md, base, o, s, base, o, s, plane_of<int32_t>(ep.dequant, p), coeff_offset,
                                    ep.hbd, size, type,
                                    p == 0 ? COMPONENT_LUMA : p == 1 ? COMPONENT_CHROMA_CB : COMPONENT_CHROMA_CR, eob);
    };
    if ((planes & 1) && (r->y_has_coeff & (1u << t)))
        recon(0, tx, ty, (TxSize)e->tx_size[d], (TxfmType)r->tx_type[t], ep.ctx->coded_area_sb, r->eob[t]);
    const uint32_t cx = (tx & ~7u) >> 1, cy = (ty & ~7u) >> 1;
    if ((planes & 2) && (r->u_has_coeff & (1u << t)))
        recon(1, cx, cy, (TxSize)e->tx_size_uv[d], (TxfmType)r->tx_type_uv, ep.ctx->coded_area_sb_uv,
              r->eob[MD_TXB_CB + t]);
    if ((planes & 4) && (r->v_has_coeff & (1u << t)))
        recon(2, cx, cy, (TxSize)e->tx_size_uv[d], (TxfmType)r->tx_type_uv, ep.ctx->coded_area_sb_uv,
              r->eob[MD_TXB_CR + t]);
}

template <class T>
void predict_intra_txb(EncodePass &ep, MdBlock *r, const BlockGeometry *e, int plane, uint32_t px, uint32_t py,
                       uint32_t blk_x, uint32_t blk_y, bool has_top, bool has_left, uint32_t left_count) {
    const uint8_t d    = r->mode_info.tx_depth;
    const TxSize  tx   = (TxSize)(plane ? e->tx_size_uv[d] : e->tx_size[d]);
    const uint32_t tw  = Tx_Width[tx];
    // Room for the corner and 2 x 64 neighbours, twice the largest transform side. The zero fill
    // gives a defined value to each entry that gather_neighbours leaves out.
    T              row[2 * 64 + 1], col[2 * 64 + 1];
    memset(row, 0, sizeof(row));
    memset(col, 0, sizeof(col));
    gather_neighbours(ep.recon_na[plane], px, py, 2 * tw, left_count, has_top, has_left, row, col);
    const BlockModeInfo &mi = r->mode_info;
    const uint32_t       uv   = mi.uv_mode == UV_CFL_PRED ? (uint32_t)DC_PRED : mi.uv_mode;
    const PredictionMode mode = (PredictionMode)(plane ? uv : mi.pred_mode);
    PalettePredictionInfo pal{};
    // Palettes are used for luma only. The colours are copied but the index map is merely pointed
    // to, so palette_storage has to stay valid during the prediction call.
    const bool            use_palette = plane == 0 && r->palette_size[0] > 0 && r->palette_storage;
    if (use_palette) {
        memcpy(pal.colors, r->palette_storage->colors, sizeof(pal.colors));
        pal.color_map = r->palette_storage->color_idx_map;
    }
    // Position inside the block in units of 4 samples: a luma transform at px = 80 in a block at
    // 64 has col_off = 4. Intra chroma is one transform block, so its offsets are 0.
    const int32_t  col_off = plane ? 0 : (int32_t)(px - blk_x) / 4, row_off = plane ? 0 : (int32_t)(py - blk_y) / 4;
    const int32_t  bw = plane ? e->width_uv : e->width, bh = plane ? e->height_uv : e->height;
    const int32_t  filter = plane ? FILTER_INTRA_MODE_NONE : mi.filter_intra_mode;
    // The edge availability rules take the luma block size for every plane.
    const BlockSize bsize = (BlockSize)e->block_size;
    // Both branches are compiled for either T; the casts let the branch that is not taken compile
    // too.
    if (sizeof(T) == 2)
        ryx_aom_intra_prediction_hbd((int32_t)ep.bit_depth, 1, e, r->mbd, bw, bh, tx, mode, mi.angle_delta[plane ? 1 : 0],
                                     use_palette, &pal, filter, reinterpret_cast<const uint16_t *>(row),
                                     reinterpret_cast<const uint16_t *>(col), ep.rec, col_off, row_off, plane, bsize,
                                     px, py, blk_x, blk_y, 0, 0, &ep.scs->seq_header);
    else
        ryx_aom_intra_prediction_lbd(1, e, r->mbd, bw, bh, tx, mode, mi.angle_delta[plane ? 1 : 0], use_palette, &pal,
                                     filter, reinterpret_cast<const uint8_t *>(row),
                                     reinterpret_cast<const uint8_t *>(col), ep.rec, col_off, row_off, plane, bsize, px,
                                     py, blk_x, blk_y, 0, 0, &ep.scs->seq_header);
}

// Derives the contexts from the bytes that earlier blocks left in coeff_na, so it has to run
// before the current transform block writes its own byte there.
void context_of(EncodePass &ep, int plane, uint32_t x, uint32_t y, BlockSize bsize, TxSize tx, uint16_t *skip,
                uint16_t *dc) {
    int16_t s = 0, c = 0;
    if (ep.coeff_na[plane])
        ryx_aom_get_txb_context(ep.pcs, plane, ep.coeff_na[plane], x, y, bsize, tx, &s, &c);
    *skip = (uint16_t)s;
    *dc   = (uint16_t)c;
}

// Luma transform blocks are finished one at a time, because each may predict from the one before:
// contexts, prediction, coding, reconstruction, then the neighbour update. Updating before
// reconstruction, or once after the loop, would give the next transform block stale edges. Chroma
// follows as a single transform block.
void encode_pass_intra_block(EncodePass &ep, MdBlock *r, const BlockGeometry *e) {
    const uint8_t  d  = r->mode_info.tx_depth;
    const uint32_t S  = ep.scs->sb_size;
    const uint32_t bx = ep.ctx->blk_org_x, by = ep.ctx->blk_org_y;
    r->y_has_coeff = 0;
    r->u_has_coeff = r->v_has_coeff = 0;
    ModeDecisionContext *md = ep.md;
    for (uint32_t t = 0; t < e->tx_count[d]; ++t) {
        ep.ctx->txb_itr     = (uint8_t)t;
        const uint32_t tx   = ep.x0 + e->tx_origin_x[0][d][t], ty = ep.y0 + e->tx_origin_y[0][d][t];
        const uint32_t tw   = e->tx_width[d], th = e->tx_height[d];
        context_of(ep, 0, tx, ty, (BlockSize)e->block_size, (TxSize)e->tx_size[d], &md->luma_txb_skip_ctx,
                   &md->luma_dc_sign_ctx);
        // Left neighbours reach down to twice the transform height unless that passes the
        // superblock's bottom, below which nothing is coded yet. With S = 64 and th = 16, ty % S =
        // 32 ends exactly at 64 and keeps 32 samples, while 48 would end at 80 and gets 16.
        const uint32_t left = (ty % S) + 2 * th > S ? th : 2 * th;
        if (ep.hbd)
            predict_intra_txb<uint16_t>(ep, r, e, 0, tx, ty, bx, by, ty != 0, tx != 0, left);
        else
            predict_intra_txb<uint8_t>(ep, r, e, 0, tx, ty, bx, by, ty != 0, tx != 0, left);
        encode_pass_code_txb(ep, r, e, t, tx, ty, EP_PLANES_LUMA);
        encode_pass_recon_txb(ep, r, e, t, tx, ty, EP_PLANES_LUMA);
        update_recon_neighbor_arrays(ep.recon_na[0], nullptr, nullptr, ep.rec, tx, ty, tw, th, 0, 0, 1, ep.hbd);
        // The offset grows by area, so coefficients lie back to back: after two 16 x 16 transforms
        // the third starts at 512.
        ep.ctx->coded_area_sb = (uint16_t)(ep.ctx->coded_area_sb + tw * th);
        write_dc_context(ep.coeff_na[0], r->dc_context[t], tx, ty, tw, th);
    }
    if (e->has_uv) {
        const uint32_t cx = bx / 8 * 4, cy = by / 8 * 4, half = S / 2;
        const uint32_t ctw = e->tx_width_uv[d], cth = e->tx_height_uv[d];
        const TxSize   ctx_size = (TxSize)e->tx_size_uv[d];
        context_of(ep, 1, cx, cy, (BlockSize)e->block_size_uv, ctx_size, &md->cb_txb_skip_ctx, &md->cb_dc_sign_ctx);
        context_of(ep, 2, cx, cy, (BlockSize)e->block_size_uv, ctx_size, &md->cr_txb_skip_ctx, &md->cr_dc_sign_ctx);
        const uint32_t left = (cy % half) + 2 * cth > half ? cth : 2 * cth;
        // Testing by >= 8 is the same as cy != 0, as cy = by / 8 * 4. A block at by = 4 belongs to
        // the chroma at cy = 0, which has no row above.
        for (int p = 1; p <= 2; ++p) {
            if (ep.hbd)
                predict_intra_txb<uint16_t>(ep, r, e, p, cx, cy, bx, by, by >= 8, bx >= 8, left);
            else
                predict_intra_txb<uint8_t>(ep, r, e, p, cx, cy, bx, by, by >= 8, bx >= 8, left);
        }
        // A luma position is passed, not (cx, cy), because encode_pass_code_txb and
        // encode_pass_recon_txb do the halving themselves.
        const uint32_t tx = ep.x0 + e->tx_origin_x[0][d][0], ty = ep.y0 + e->tx_origin_y[0][d][0];
        encode_pass_code_txb(ep, r, e, 0, tx, ty, EP_PLANES_CHROMA);
        encode_pass_recon_txb(ep, r, e, 0, tx, ty, EP_PLANES_CHROMA);
        // Mask 6 selects Cb and Cr only, so the zero luma sizes go unused. The position is again
        // in luma samples.
        update_recon_neighbor_arrays(nullptr, ep.recon_na[1], ep.recon_na[2], ep.rec, bx, by, 0, 0, ctw, cth, 6,
                                     ep.hbd);
        ep.ctx->coded_area_sb_uv = (uint16_t)(ep.ctx->coded_area_sb_uv + ctw * cth);
        write_dc_context(ep.coeff_na[1], r->dc_context[MD_TXB_CB], cx, cy, ctw, cth);
        write_dc_context(ep.coeff_na[2], r->dc_context[MD_TXB_CR], cx, cy, ctw, cth);
    }
    // The flag was cleared before this block, so it now reports what the encode pass coded and not
    // what mode decision had found.
    if (r->y_has_coeff || r->u_has_coeff || r->v_has_coeff)
        r->coeff_info |= MD_COEFF_INFO_HAS_COEFF;
}

// The whole block is predicted before the loop, which only adds residuals. No transform block
// needs its predecessor's samples, so one update of the reconstruction arrays at the end is
// enough.
void encode_pass_inter_block(EncodePass &ep, MdBlock *r, const BlockGeometry *e) {
    const BlockModeInfo &mi   = r->mode_info;
    const bool           ibc  = (mi.flags & MI_FLAG_USE_INTRABC) != 0;
    // Intra block copy predicts from the picture being reconstructed, so ep.rec is its reference
    // and there is no second one.
    const UdPictureBufferDesc *ref0 = ibc ? ep.rec : ryx_aom_get_reference_picture(ep.pcs, (uint8_t)mi.ref_frame[0]);
    const UdPictureBufferDesc *ref1 =
        ibc || mi.ref_frame[1] <= INTRA_FRAME ? nullptr : ryx_aom_get_reference_picture(ep.pcs, (uint8_t)mi.ref_frame[1]);
    ryx_aom_inter_prediction(ep.scs, ep.pcs, &mi, &r->warp_params[0], &r->warp_params[1], r, e, 0, 0, ep.md,
                             ep.recon_na[0], ep.recon_na[1], ep.recon_na[2], ref0, ref1, ep.ctx->blk_org_x,
                             ep.ctx->blk_org_y, ep.rec, ep.ctx->blk_org_x, ep.ctx->blk_org_y, EP_PLANES_ALL,
                             (uint8_t)ep.bit_depth, ep.hbd);
    const uint8_t d = mi.tx_depth;
    r->y_has_coeff  = 0;
    r->u_has_coeff = r->v_has_coeff = 0;
    ModeDecisionContext *md = ep.md;
    for (uint32_t t = 0; t < e->tx_count[d]; ++t) {
        ep.ctx->txb_itr         = (uint8_t)t;
        // At depth 0 each luma transform block brings its own chroma; at greater depth the chroma
        // is coded once, together with t = 0. In a block with has_uv, four transforms at depth 0
        // code chroma four times, four at depth 1 only once.
        const bool     chroma   = e->has_uv && (d == 0 || t == 0);
        const uint32_t tx       = ep.x0 + e->tx_origin_x[1][d][t], ty = ep.y0 + e->tx_origin_y[1][d][t];
        const uint32_t tw       = e->tx_width[d], th = e->tx_height[d];
        const uint32_t ctw      = e->tx_width_uv[d], cth = e->tx_height_uv[d];
        const uint32_t cx = tx / 8 * 4, cy = ty / 8 * 4;
        context_of(ep, 0, tx, ty, (BlockSize)e->block_size, (TxSize)e->tx_size[d], &md->luma_txb_skip_ctx,
                   &md->luma_dc_sign_ctx);
        if (chroma) {
            context_of(ep, 1, cx, cy, (BlockSize)e->block_size_uv, (TxSize)e->tx_size_uv[d], &md->cb_txb_skip_ctx,
                       &md->cb_dc_sign_ctx);
            context_of(ep, 2, cx, cy, (BlockSize)e->block_size_uv, (TxSize)e->tx_size_uv[d], &md->cr_txb_skip_ctx,
                       &md->cr_dc_sign_ctx);
        }
        const uint32_t planes = chroma ? EP_PLANES_ALL : EP_PLANES_LUMA;
        // These values are otherwise stored by encode_pass_code_txb, which is not called here. The
        // zero context bytes still reach the neighbour arrays below.
        if (mi.flags & MI_FLAG_SKIP_MODE) {
            r->dc_context[t] = r->dc_context[MD_TXB_CB + t] = r->dc_context[MD_TXB_CR + t] = 0;
            r->eob[t] = r->eob[MD_TXB_CB + t] = r->eob[MD_TXB_CR + t] = 0;
        } else {
            encode_pass_code_txb(ep, r, e, t, tx, ty, planes);
        }
        encode_pass_recon_txb(ep, r, e, t, tx, ty, planes);
        // Advances for transform blocks without coefficients too, so a position depends on the
        // area covered and not on what was coded. Sixteen bits suffice: a 128 x 128 superblock
        // ends at 16384.
        ep.ctx->coded_area_sb = (uint16_t)(ep.ctx->coded_area_sb + tw * th);
        write_dc_context(ep.coeff_na[0], r->dc_context[t], tx, ty, tw, th);
        if (chroma) {
            ep.ctx->coded_area_sb_uv = (uint16_t)(ep.ctx->coded_area_sb_uv + ctw * cth);
            write_dc_context(ep.coeff_na[1], r->dc_context[MD_TXB_CB + t], cx, cy, ctw, cth);
            write_dc_context(ep.coeff_na[2], r->dc_context[MD_TXB_CR + t], cx, cy, ctw, cth);
        }
    }
    if (r->y_has_coeff || r->u_has_coeff || r->v_has_coeff)
        r->coeff_info |= MD_COEFF_INFO_HAS_COEFF;
    // Mask 7 covers all planes and 1 luma alone. A block without has_uv leaves the chroma arrays
    // to the block that codes the shared chroma.
    update_recon_neighbor_arrays(ep.recon_na[0], ep.recon_na[1], ep.recon_na[2], ep.rec, ep.ctx->blk_org_x,
                                 ep.ctx->blk_org_y, e->width, e->height, e->width_uv, e->height_uv,
                                 e->has_uv ? 7u : 1u, ep.hbd);
}

// The 16-bit superblock input of the 16-bit pipeline.
void encode_pass_prepare_sb_input(EncodePass &ep) {
    // code_plane reads this buffer in place of ep.input when ep.hbd is set, so it must be filled
    // before the block walk starts.
    UdPictureBufferDesc *sb16 = ep.ctx->input_sample16bit_buffer;
    if (!ep.scs->is_16bit_pipeline || !sb16)
        return;
    const uint32_t S = ep.scs->sb_size;
    const uint32_t pw = ep.ppcs->aligned_width, ph = ep.ppcs->aligned_height;
    // The picture edge can cut the superblock: S = 64, aligned_width = 360 and x0 = 320 leave w =
    // 40.
    uint32_t       w = std::min(S, pw - ep.x0), h = std::min(S, ph - ep.y0);
    const UdPictureBufferDesc *in = ep.input;
    if (ep.bit_depth > 8) {
        for (int p = 0; p < 3; ++p) {
            const uint32_t s   = p ? 1 : 0;
            const uint8_t *msb = p == 0 ? in->plane_y : p == 1 ? in->plane_cb : in->plane_cr;
            const uint8_t *lsb = p == 0 ? in->plane_2bit_y : p == 1 ? in->plane_2bit_cb : in->plane_2bit_cr;
            // One sample offset serves both planes, but four samples share a byte of the 2-bit
            // plane, so offset and stride are divided by 4 there: sample 64 is byte 16.
            const uint32_t io  = offset_of(in, p, ep.x0 >> s, ep.y0 >> s);
            const uint32_t s2  = (p ? in->stride_2bit_cb : in->stride_2bit_y);
            ryx_aom_compressed_packmsb_call(msb + io, stride_of(in, p), lsb + io / 4, s2 / 4,
                                            plane_of<uint16_t>(sb16, p) + offset_of(sb16, p, 0, 0), stride_of(sb16, p),
                                            w >> s, h >> s);
            // Fills the rest of the buffer so that blocks reaching over the picture edge read
            // defined samples. For S = 64 and w = 40 that is 24 luma and 12 chroma columns.
            ryx_aom_pad_right_bottom_16bit(plane_of<uint16_t>(sb16, p) + offset_of(sb16, p, 0, 0), stride_of(sb16, p),
                                           w >> s, h >> s, (S - w) >> s, (S - h) >> s);
        }
        return;
    }
    // Here a cut superblock reads on into the input picture's own padding instead. With w = 40
    // from above and a right_padding of 16, w becomes min(64, 360 + 16 - 320) = 56. Sizes of 64
    // and 128 stay as they are.
    if (w < 128 && w != 64)
        w = std::min(S, pw + ep.scs->right_padding - ep.x0);
    if (h < 128 && h != 64)
        h = std::min(S, ph + ep.scs->bottom_padding - ep.y0);
    for (int p = 0; p < 3; ++p) {
        const uint32_t s = p ? 1 : 0;
        ryx_convert_8bit_to_16bit(plane_of<uint8_t>(in, p) + offset_of(in, p, ep.x0 >> s, ep.y0 >> s), stride_of(in, p),
                                  plane_of<uint16_t>(sb16, p) + offset_of(sb16, p, 0, 0), stride_of(sb16, p), w >> s,
                                  h >> s);
    }
}

} // namespace

// Publishes a block's reconstructed samples as neighbours for later blocks, so call it only when
// those samples are final. Position is in luma samples for all planes, while sizes are given
// separately for luma and chroma. Mask bits 1, 2 and 4 select Y, Cb and Cr; a selected plane with
// a null array is skipped.
extern "C" void update_recon_neighbor_arrays(NeighborArray *y_na, NeighborArray *cb_na, NeighborArray *cr_na,
                                             const UdPictureBufferDesc *recon, uint32_t x, uint32_t y, uint32_t w,
                                             uint32_t h, uint32_t cw, uint32_t ch, uint32_t mask, uint8_t is_16bit) {
    auto write = [&](NeighborArray *na, int p, uint32_t px, uint32_t py, uint32_t pw, uint32_t ph) {
        if (!na)
            return;
        // The picture is addressed with its border origin added, the array with the plain picture
        // position, which is what gather_neighbours looks up.
        const uint32_t s = p ? 1 : 0;
        if (is_16bit)
            neighbor_array_write_samples16(na, plane_of<uint16_t>(recon, p), stride_of(recon, p),
                                           (recon->origin_x >> s) + px, (recon->origin_y >> s) + py, px, py, pw, ph,
                                           NEIGHBOR_ARRAY_FULL_MASK);
        else
            neighbor_array_write_samples8(na, plane_of<uint8_t>(recon, p), stride_of(recon, p),
                                          (recon->origin_x >> s) + px, (recon->origin_y >> s) + py, px, py, pw, ph,
                                          NEIGHBOR_ARRAY_FULL_MASK);
    };
    if (mask & 1)
        write(y_na, 0, x, y, w, h);
    const uint32_t cx = (x & ~7u) >> 1, cy = (y & ~7u) >> 1;
    if (mask & 2)
        write(cb_na, 1, cx, cy, cw, ch);
    if (mask & 4)
        write(cr_na, 2, cx, cy, cw, ch);
}

// Collects the buffers in ep, prepares the 16-bit input, then walks the superblock's coded blocks
// and dispatches each by its prediction mode. Each block depends on the neighbour arrays and
// coefficient offsets its predecessors left, so blocks cannot be reordered or coded in parallel.
extern "C" void ryx_aom_encode_sb(const SequenceControlSet *scs, PictureControlSet *pcs, SuperBlock *sb,
                                  uint32_t sb_index, uint32_t x0, uint32_t y0, EncDecContext *ctx) {
    EncodePass ep{};
    ep.scs       = scs;
    ep.pcs       = pcs;
    ep.ppcs      = pcs->ppcs;
    ep.sb        = sb;
    ep.sb_index  = sb_index;
    ep.x0        = x0;
    ep.y0        = y0;
    ep.ctx       = ctx;
    ep.md        = ctx->md_ctx;
    ep.hbd       = ctx->is_16bit != 0;
    ep.bit_depth = ctx->bit_depth;
    ep.input     = ep.ppcs->enhanced_picture;
    ryx_aom_get_recon_picture(pcs, &ep.rec, ctx->is_16bit);
    NonReferenceReconObject *ro = ep.ppcs->recon_obj;
    // An index beyond the buffer count yields null, just as a picture without buffers does, and
    // the check further down then returns before anything is written.
    ep.sb_coeffs = ro && ro->sb_coeff_buffers && sb_index < ro->sb_coeff_buffer_count ? ro->sb_coeff_buffers[sb_index]
                                                                                      : nullptr;
    ep.dequant = ctx->dequant_coeffs;
    const uint16_t t = ctx->tile_index;
    if (ep.hbd && pcs->ep_recon_na_16bit && pcs->ep_recon_na_16bit[t]) {
        for (int p = 0; p < 3; ++p) ep.recon_na[p] = pcs->ep_recon_na_16bit[t][EP_NA_RECON16_Y + p];
    } else if (pcs->ep_na && pcs->ep_na[t]) {
        for (int p = 0; p < 3; ++p) ep.recon_na[p] = pcs->ep_na[t][EP_NA_RECON_Y + p];
    }
    // Coefficient contexts do not depend on the sample size, so they come from ep_na even when the
    // reconstruction arrays are the 16-bit ones.
    if (pcs->ep_na && pcs->ep_na[t]) {
        ep.coeff_na[0] = pcs->ep_na[t][EP_NA_LUMA_COEFF_CTX];
        ep.coeff_na[1] = pcs->ep_na[t][EP_NA_CB_COEFF_CTX];
        ep.coeff_na[2] = pcs->ep_na[t][EP_NA_CR_COEFF_CTX];
    }
    if (!ep.rec || !ep.input || !ep.sb_coeffs || !ep.dequant || !ep.md->tx_coeffs || !ep.md->residual16bit ||
        !ep.md->blocks)
        return;
    encode_pass_prepare_sb_input(ep);
    // Offsets accumulate over all blocks of the superblock, so they are reset here and not per
    // block.
    ctx->coded_area_sb = ctx->coded_area_sb_uv = 0;
    ep.md->update_txb_ctx                      = 1;
    const BlockGeometryTable *table = build_block_geometry_table((int32_t)scs->block_geometry_mode);
    const SbGeometry         *sbg   = sb_geometry_of(scs, pcs->ppcs, sb_index);
    ModeDecisionContext      *md    = ep.md;
    walk_sb_coded_blocks(
        table, md->block_count ? md->block_count : scs->max_block_count, md->blocks, sbg,
        [&](uint32_t m) {
            md->blocks[m].mds_index = (uint16_t)m;
            return true;
        },
        [&](uint32_t, uint32_t i) {
            // Has to come first: blk_geom, the block origins and md's current block are set here
            // for the calls that follow.
            MdBlock             *r = enc_dec_set_current_block(ctx, table, i, x0, y0);
            const BlockGeometry *e = ctx->blk_geom;
            const uint32_t mode    = r->mode_info.pred_mode;
            // Inter blocks without coefficients in mode decision keep none
            // here when the passes reuse that decision; a lossless block
            // codes every residual (its chroma may not have been decided).
            ctx->md_skip_blk = md->ctrls.md_bypass && mode >= NEARESTMV &&
                !(r->coeff_info & MD_COEFF_INFO_HAS_COEFF) && !ryx_av1_get_lossless(pcs, r->segment_id);
            // Only a statistic: the increment must be atomic, but no other data is ordered by it,
            // so relaxed order is enough.
            if (ctx->md_skip_blk && scs->encode_context)
                scs->encode_context->md_counts.residual_skip_blocks.fetch_add(1, std::memory_order_relaxed);
            // Until here the flag still holds mode decision's result, from which md_skip_blk was
            // just derived; clearing it earlier would lose that. The block functions set it again
            // if a coefficient remains.
            r->coeff_info &= ~MD_COEFF_INFO_HAS_COEFF;
            // The quantizer prices with the block's own lambda, as mode decision did.
            set_block_lambdas(md, ep.pcs);
            if (mode < NEARESTMV) {
                // Colours still on the 8-bit scale are raised to 10 bits, 200 becoming 800, before
                // predict_intra_txb copies them. The record itself is changed, so a second run
                // over the same block would scale them again.
                if (ep.bit_depth > 8 && md->md_depth_mode == 0 && r->palette_storage)
                    for (uint32_t k = 0; k < r->palette_size[0]; ++k)
                        r->palette_storage->colors[k] = (uint16_t)(r->palette_storage->colors[k] << 2);
                // Intra block copy has an intra pred_mode but predicts from a displaced block, so
                // it takes the inter path.
                if (!(r->mode_info.flags & MI_FLAG_USE_INTRABC)) {
                    encode_pass_intra_block(ep, r, e);
                } else {
                    encode_pass_inter_block(ep, r, e);
                }
            } else if (mode > NEW_NEWMV) {
                // A mode past the last compound one is reported and the block stays uncoded: no
                // offset advances and the walk receives false.
                report_encoder_error(scs, ENCODE_PASS_BAD_MODE);
                return false;
            } else {
                encode_pass_inter_block(ep, r, e);
            }
            return true;
        });
}
