// Allocation failures keep naming the component as published.
#define RYX_ALLOC_SITE "Source/Lib/Codec/md_finalize.cpp"
/*
 * Superblock finalisation: final block records, statistics, motion field.
 */
#include "encode/sb_finalize.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <functional>

#include "filters/deblocking_filter.h"
#include "encode/encode_pass.h"
#include "encode/enc_dec_context.h"
#include "prediction/inter_prediction.h"
#include "common/macroblockd.h"
#include "mode_decision/coeff_rate.h"
#include "mode_decision/full_loop.h"
#include "mode_decision/md_cdf_update.h"
#include "picture/encode_context.h"
#include "prediction/mi_map.h"
#include "mode_decision/mode_decision_sb.h"
#include "mode_decision/mode_rates.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "encode/sb_block_walk.h"
#include "entropy/tile_writer.h"

namespace {

// Motion vectors are in eighths of a sample, so an odd component needs the high-precision step: 6
// is a quarter-sample position, 7 is not. The bit test also holds for negative values.
bool odd_component(Mv mv) { return (mv.x & 1) || (mv.y & 1); }

// The block's own reconstruction into the picture's, at (x, y).
void copy_block_recon(const MdBlock *blk, const BlockGeometry *g, UdPictureBufferDesc *dst, uint32_t x, uint32_t y,
                      bool hbd) {
    // A block without a reconstruction of its own, or a missing destination, leaves the picture
    // untouched.
    const UdPictureBufferDesc *src = blk->recon_picture;
    if (!src || !dst)
        return;
    // Strides and origins count samples, so the byte size is applied once to the finished offset:
    // at 16 bits, row 2 of a stride of 100 plus column 8 starts at (200 + 8) * 2 = 416 bytes.
    const size_t bytes = hbd ? 2 : 1;
    auto         copy  = [&](const uint8_t *s, uint32_t ss, uint32_t sox, uint32_t soy, uint8_t *d, uint32_t ds,
                        uint32_t dx, uint32_t dy, uint32_t w, uint32_t h) {
        for (uint32_t r = 0; r < h; ++r)
            memcpy(d + ((size_t)(dy + r) * ds + dx) * bytes, s + ((size_t)(soy + r) * ss + sox) * bytes, w * bytes);
    };
    // The source is read from its own origin because it holds this block alone; only the
    // destination adds the position in the picture.
    copy(src->plane_y, src->stride_y, src->origin_x, src->origin_y, dst->plane_y, dst->stride_y, dst->origin_x + x,
         dst->origin_y + y, g->width, g->height);
    if (!g->has_uv)
        return;
    // The luma position is rounded down to a multiple of 8 before halving, since small luma blocks
    // share one chroma block. A 4-wide block at x = 12 that carries chroma writes it at (12 & ~7)
    // >> 1 = 4, not 6.
    const uint32_t cx = (dst->origin_x >> 1) + ((x & ~7u) >> 1), cy = (dst->origin_y >> 1) + ((y & ~7u) >> 1);
    const uint32_t sox = src->origin_x >> 1, soy = src->origin_y >> 1;
    copy(src->plane_cb, src->stride_cb, sox, soy, dst->plane_cb, dst->stride_cb, cx, cy, g->width_uv, g->height_uv);
    copy(src->plane_cr, src->stride_cr, sox, soy, dst->plane_cr, dst->stride_cr, cx, cy, g->width_uv, g->height_uv);
}

// The block's quantized coefficients of every transform block into the
// superblock's buffer at the running offsets (empty blocks keep their room).
void copy_block_coeffs(EncDecContext *ctx, const MdBlock *blk, const BlockGeometry *g, UdPictureBufferDesc *sb_coeffs,
                       bool copy, const std::function<void(uint32_t, uint32_t, uint32_t)> &per_txb) {
    const UdPictureBufferDesc *src = blk->coeff_picture;
    const uint8_t              d   = blk->mode_info.tx_depth;
    // These offsets start at 0 for each block, while the ones in ctx run on through the
    // superblock; both must advance by the same amounts.
    uint32_t                   bl = 0, bc = 0; // offsets inside the block's own picture
    for (uint32_t t = 0; t < g->tx_count[d]; ++t) {
        // At depth 0 each luma transform block has its chroma partner. At greater depths the
        // chroma is not split along with the luma, so it goes with transform block 0 only.
        const bool     chroma_here = g->has_uv && (d == 0 || t == 0);
        const uint32_t n  = (uint32_t)g->tx_width[d] * g->tx_height[d];
        const uint32_t nc = (uint32_t)g->tx_width_uv[d] * g->tx_height_uv[d];
        if (copy && src && sb_coeffs) {
            // Bit t of the mask belongs to transform block t. When it is clear nothing is written,
            // and the reserved room keeps its earlier contents.
            if (blk->y_has_coeff & (1u << t))
                memcpy(reinterpret_cast<int32_t *>(sb_coeffs->plane_y) + ctx->coded_area_sb,
                       reinterpret_cast<const int32_t *>(src->plane_y) + bl, n * sizeof(int32_t));
            if (chroma_here && (blk->u_has_coeff & (1u << t)))
                memcpy(reinterpret_cast<int32_t *>(sb_coeffs->plane_cb) + ctx->coded_area_sb_uv,
                       reinterpret_cast<const int32_t *>(src->plane_cb) + bc, nc * sizeof(int32_t));
            if (chroma_here && (blk->v_has_coeff & (1u << t)))
                memcpy(reinterpret_cast<int32_t *>(sb_coeffs->plane_cr) + ctx->coded_area_sb_uv,
                       reinterpret_cast<const int32_t *>(src->plane_cr) + bc, nc * sizeof(int32_t));
        }
        // After the copy: the adaptation reads the coefficients the stream codes.
        if (per_txb)
            per_txb(t, ctx->coded_area_sb, ctx->coded_area_sb_uv);
        // Advanced even when nothing was copied, so the callback receives the same offsets either
        // way. Four 8x8 transforms starting at 0 get luma offsets 0, 64, 128 and 192. A whole
        // 128x128 superblock adds up to 16384, which fits 16 bits.
        ctx->coded_area_sb = (uint16_t)(ctx->coded_area_sb + n);
        bl += n;
        if (chroma_here) {
            ctx->coded_area_sb_uv = (uint16_t)(ctx->coded_area_sb_uv + nc);
            bc += nc;
        }
    }
}

// The coefficient CDFs of the superblock adapted to a block's coded
// coefficients, with the contexts of the CDF update's arrays.
void update_block_coeff_cdfs(const PictureControlSet *pcs, EncDecContext *ctx, MdBlock *blk, const BlockGeometry *g,
                             uint32_t x, uint32_t y, FrameContext *fc, NeighborArray *const na[3],
                             const UdPictureBufferDesc *sb_coeffs, uint32_t t, uint32_t luma_offset,
                             uint32_t chroma_offset) {
    ModeDecisionContext *md          = ctx->md_ctx;
    const uint8_t        d           = blk->mode_info.tx_depth;
    const bool           chroma_here = g->has_uv && (d == 0 || t == 0);
    // Selects the table of transform block origins, which is kept separately for intra and inter
    // blocks.
    const bool           inter       = blk->mode_info.pred_mode >= NEARESTMV;
    // The table origins are relative to the superblock, like the block's own origin, so
    // subtracting the latter leaves the offset inside the block. With the superblock at 64, the
    // block at 16 and the transform at 24, tx = 80 + 24 - 16 = 88.
    const uint32_t       tx = x + g->tx_origin_x[inter][d][t] - g->origin_x, ty = y + g->tx_origin_y[inter][d][t] - g->origin_y;
    // Chroma positions are halved and aligned down to 4 samples: 88 gives 44, and 12 gives 4.
    const uint32_t       cx = ((tx >> 1) & ~3u), cy = ((ty >> 1) & ~3u);
    int16_t              skip = 0, dc = 0;
    // The contexts have to be read before the writes at the end of this function, which replace
    // the neighbours' values with those of this transform block.
    ryx_aom_get_txb_context(pcs, 0, na[0], tx, ty, (BlockSize)g->block_size, (TxSize)g->tx_size[d], &skip, &dc);
    md->luma_txb_skip_ctx = (uint16_t)skip;
    md->luma_dc_sign_ctx  = (uint16_t)dc;
    if (chroma_here) {
        ryx_aom_get_txb_context(pcs, 1, na[1], cx, cy, (BlockSize)g->block_size_uv, (TxSize)g->tx_size_uv[d], &skip, &dc);
        md->cb_txb_skip_ctx = (uint16_t)skip;
        md->cb_dc_sign_ctx  = (uint16_t)dc;
        ryx_aom_get_txb_context(pcs, 2, na[2], cx, cy, (BlockSize)g->block_size_uv, (TxSize)g->tx_size_uv[d], &skip, &dc);
        md->cr_txb_skip_ctx = (uint16_t)skip;
        md->cr_dc_sign_ctx  = (uint16_t)dc;
    }
    // Candidate buffer 0 is borrowed to carry the block's mode to the estimator, and two of its
    // mode fields are overwritten. Without it the adaptation is skipped, but the neighbour arrays
    // below are still updated.
    ModeDecisionCandidateBuffer *slot = md->candidate_buffers ? md->candidate_buffers[0] : nullptr;
    if (slot && slot->cand) {
        slot->cand->block_mi.pred_mode         = blk->mode_info.pred_mode;
        slot->cand->block_mi.filter_intra_mode = blk->mode_info.filter_intra_mode;
        if (blk->coeff_info & MD_COEFF_INFO_HAS_COEFF) {
            // The estimated rates are discarded; the call is made for the adaptation of fc.
            uint64_t rates[3] = {0, 0, 0};
            ryx_av1_txb_estimate_coeff_bits(md, 1, fc, const_cast<PictureControlSet *>(pcs), slot, luma_offset,
                                            chroma_offset, sb_coeffs, blk->eob[t],
                                            chroma_here ? blk->eob[MD_TXB_CB + t] : (uint16_t)0,
                                            chroma_here ? blk->eob[MD_TXB_CR + t] : (uint16_t)0, &rates[0], &rates[1],
                                            &rates[2],
                                            (TxSize)g->tx_size[d], (TxSize)g->tx_size_uv[d], (TxfmType)blk->tx_type[t],
                                            (TxfmType)blk->tx_type_uv, chroma_here ? COMPONENT_ALL : COMPONENT_LUMA);
        }
    }
    // Written for blocks without coefficients too, because the transform blocks that follow derive
    // their contexts from these arrays.
    const uint32_t mask = NEIGHBOR_ARRAY_TOP_MASK | NEIGHBOR_ARRAY_LEFT_MASK;
    if (na[0])
        neighbor_array_write_value(na[0], &blk->dc_context[t], tx, ty, g->tx_width[d], g->tx_height[d], mask);
    if (chroma_here) {
        if (na[1])
            neighbor_array_write_value(na[1], &blk->dc_context[MD_TXB_CB + t], cx, cy, g->tx_width_uv[d],
                                       g->tx_height_uv[d], mask);
        if (na[2])
            neighbor_array_write_value(na[2], &blk->dc_context[MD_TXB_CR + t], cx, cy, g->tx_width_uv[d],
                                       g->tx_height_uv[d], mask);
    }
}

} // namespace

// The record owns both allocations until free_final_palettes releases them. The structure is
// zeroed, so if the second allocation fails the palette stays attached with a null map, a state
// that the copy and the release both test for or accept.
extern "C" int32_t alloc_final_palette(FinalBlockInfo *f) {
    f->palette = (PaletteInfo *)ryx_calloc(1, sizeof(PaletteInfo));
    if (!f->palette)
        return UD_ErrorInsufficientResources;
    f->palette->color_idx_map = (uint8_t *)ryx_malloc(MD_PALETTE_MAP_BYTES);
    return f->palette->color_idx_map ? UD_ErrorNone : UD_ErrorInsufficientResources;
}

// Releases the palettes of the first final_blk_cnt records, each map before the structure that
// points to it. Records beyond the count are not looked at, so the count must cover every record
// that owns a palette. Resetting it to 0 leaves a second call nothing to do.
extern "C" void free_final_palettes(SuperBlock *sb) {
    if (!sb || !sb->final_blk_arr)
        return;
    for (uint32_t i = 0; i < sb->final_blk_cnt; ++i) {
        FinalBlockInfo *f = &sb->final_blk_arr[i];
        if (f->palette)
            RYX_FREE(f->palette->color_idx_map);
        RYX_FREE(f->palette);
    }
    sb->final_blk_cnt = 0;
}

extern "C" void ryx_av1_copy_md_block_to_final(const PictureControlSet *pcs, EncDecContext *ctx, const MdBlock *b,
                                               FinalBlockInfo *f) {
    (void)ctx;
    f->palette_size[0] = b->palette_size[0];
    f->palette_size[1] = b->palette_size[1];
    // The block size comes from the current geometry in ctx, so the caller must have made this
    // block current first. Without a geometry only the palette sizes are copied.
    const BlockGeometry *g = ctx && ctx->blk_geom ? ctx->blk_geom : nullptr;
    if (g && ryx_av1_allow_palette(pcs->ppcs->pd_signals.palette_level, (BlockSize)g->block_size)) {
        if (!f->palette) {
            RYX_LOG_ERR("palette: Not-Enough-Memory\n");
        } else {
            // The palette is copied by value, because mode decision's own storage is freed at the
            // end of ryx_aom_finalize_sb. A block without storage leaves the zeroed colours.
            if (b->palette_storage)
                memcpy(f->palette->colors, b->palette_storage->colors, sizeof(f->palette->colors));
            if (f->palette->color_idx_map && b->palette_storage && b->palette_storage->color_idx_map)
                memcpy(f->palette->color_idx_map, b->palette_storage->color_idx_map, MD_PALETTE_MAP_BYTES);
            else if (!f->palette->color_idx_map)
                RYX_LOG_ERR("palette: Not-Enough-Memory\n");
        }
    }
    // The block keeps the end positions of all planes in one array, with Cb starting at MD_TXB_CB
    // and Cr at MD_TXB_CR; the record splits them by plane.
    memcpy(f->eob_y, b->eob, sizeof(f->eob_y));
    memcpy(f->eob_cb, b->eob + MD_TXB_CB, sizeof(f->eob_cb));
    memcpy(f->eob_cr, b->eob + MD_TXB_CR, sizeof(f->eob_cr));
    memcpy(f->tx_type, b->tx_type, sizeof(f->tx_type));
    f->tx_type_uv         = b->tx_type_uv;
    f->overlappable_count = b->overlappable_count;
    f->qindex             = b->qindex;
    f->inter_mode_ctx     = b->inter_mode_ctx;
    f->drl_index          = b->drl_index;
    f->pred_mv[0]         = b->pred_mv[0];
    f->pred_mv[1]         = b->pred_mv[1];
    f->mds_index          = b->mds_index;
    memcpy(f->drl_ctx, b->drl_ctx, sizeof(f->drl_ctx));
    // ryx_aom_finalize_sb clears f->mbd before the call and sets the shared pointer afterwards, so
    // this copy does not run for it. With the shared pointer already set, each block would
    // overwrite the same structure.
    if (f->mbd && b->mbd)
        *f->mbd = *b->mbd;
}

extern "C" void store_block_motion_field(const PictureControlSet *pcs, uint32_t frame_mi_rows, uint32_t frame_mi_cols,
                                         const MbModeInfo *mi, uint32_t mi_row, uint32_t mi_col, uint32_t w4,
                                         uint32_t h4, MotionFieldRecord *mvs) {
    (void)frame_mi_rows;
    // One record covers 8x8 luma samples, that is 2x2 units of 4. An odd column count rounds up:
    // 45 columns give a stride of 23.
    const uint32_t     stride = (frame_mi_cols + 1) >> 1;
    // With that stride, row 6 and column 10 lead to record 3 * 23 + 5 = 74.
    MotionFieldRecord *first  = mvs + (size_t)(mi_row >> 1) * stride + (mi_col >> 1);
    // Rounding up gives even a 4x4 block one record. Small blocks that share an 8x8 area write the
    // same record in turn, so the last one coded stays.
    for (uint32_t r = 0; r < (h4 + 1) >> 1; ++r)
        for (uint32_t c = 0; c < (w4 + 1) >> 1; ++c) {
            MotionFieldRecord *e = first + (size_t)r * stride + c;
            // The default for a cell whose block has no usable motion; it also clears what an
            // earlier picture or block left there.
            e->mv.as_int         = 0;
            e->ref_frame_offset  = 255;
            // The second reference is examined last and replaces the first when both qualify.
            for (int list = 0; list < 2; ++list) {
                const int8_t ref = mi->block_mi.ref_frame[list];
                const Mv     mv  = mi->block_mi.mv[list];
                // Testing the reference first keeps intra and absent references from being used as
                // an index. A vector with either component beyond 4095 in magnitude is passed
                // over, so (4096, 0) is not stored while (4095, 0) is.
                if (ref > INTRA_FRAME && pcs->ref_frame_side[ref] == 0 && mv.x >= -4095 && mv.x <= 4095 &&
                    mv.y >= -4095 && mv.y <= 4095) {
                    e->mv               = mv;
                    e->ref_frame_offset = (uint8_t)ref;
                }
            }
        }
}

namespace {

/* Mode decision codes some superblocks of a picture itself and leaves the
 * others to the encode pass; each predicts from its own reconstruction
 * neighbour arrays, so the superblock's final reconstruction goes into
 * those of the path that did not code it. */
void share_final_recon_edges(const SequenceControlSet *scs, PictureControlSet *pcs, uint16_t tile,
                             const UdPictureBufferDesc *rec, uint32_t x0, uint32_t y0, bool final, bool sixteen) {
    // Slots 0 to 2 are luma, Cb and Cr. Slots 3 and 4 are extra luma arrays that only the mode
    // decision branch fills in.
    NeighborArray *na[5] = {};
    // A superblock that mode decision coded goes to the encode pass's arrays, and any other goes
    // to mode decision's. If the tile has no such arrays, there is nothing to share.
    if (final && sixteen) {
        NeighborArray **ep = pcs->ep_recon_na_16bit ? pcs->ep_recon_na_16bit[tile] : nullptr;
        if (!ep)
            return;
        na[0] = ep[EP_NA_RECON16_Y], na[1] = ep[EP_NA_RECON16_Y + 1], na[2] = ep[EP_NA_RECON16_Y + 2];
    } else if (final) {
        NeighborArray **ep = pcs->ep_na ? pcs->ep_na[tile] : nullptr;
        if (!ep)
            return;
        na[0] = ep[EP_NA_RECON_Y], na[1] = ep[EP_NA_RECON_CB], na[2] = ep[EP_NA_RECON_CR];
    } else {
        // Deeper input: the second pass's final candidates predict from the
        // 16-bit arrays (its 8-bit decisions keep their own samples).
        NeighborArray ***md = sixteen ? pcs->md_recon_na_16bit[MD_NA_SET_WORKING] : pcs->md_recon_na[MD_NA_SET_WORKING];
        if (!md || !md[tile])
            return;
        na[0] = md[tile][MD_NA_RECON_Y], na[1] = md[tile][MD_NA_RECON_CB], na[2] = md[tile][MD_NA_RECON_CR];
        na[3] = md[tile][MD_NA_RECON_Y_TX1], na[4] = md[tile][MD_NA_RECON_Y_TX2];
    }
    const PictureParentControlSet *ppcs = pcs->ppcs;
    // Superblocks at the right and bottom edges are cut to the aligned picture: with 64-sample
    // superblocks and a width of 200, the one at x0 = 192 is 8 wide. The origin must lie inside
    // the picture, or the unsigned subtraction would wrap.
    const uint32_t                 w    = std::min<uint32_t>(scs->sb_size, ppcs->aligned_width - x0);
    const uint32_t                 h    = std::min<uint32_t>(scs->sb_size, ppcs->aligned_height - y0);
    update_recon_neighbor_arrays(na[0], na[1], na[2], rec, x0, y0, w, h, w >> 1, h >> 1, 7, sixteen);
    // The two transform-depth arrays hold luma only, hence plane mask 1 and no chroma size.
    for (int d = 3; d < 5; ++d)
        update_recon_neighbor_arrays(na[d], nullptr, nullptr, rec, x0, y0, w, h, 0, 0, 1, sixteen);
}

} // namespace

// Turns mode decision's result for one superblock into its final state. A walk in coding order
// writes one final record per block, gathers statistics, adapts the CDFs and stores motion. Mode
// decision's palettes are then freed, the summary is published, the edges are shared and the
// superblock may be deblocked. The order matters: records copy palettes before they are freed, and
// edges are taken before filtering.
extern "C" int32_t ryx_aom_finalize_sb(const SequenceControlSet *scs, PictureControlSet *pcs, SuperBlock *sb,
                                       uint32_t sb_index, uint32_t x0, uint32_t y0, EncDecContext *ctx) {
    ModeDecisionContext     *md     = ctx->md_ctx;
    PictureParentControlSet *ppcs   = pcs->ppcs;
    // final means that mode decision coded this superblock itself. With direct also set, no
    // samples or coefficients are copied here, and the adaptation reads the superblock's buffer as
    // it stands.
    const bool               final  = md->md_results_final != 0;
    const bool               direct = md->md_direct_output != 0;
    UdPictureBufferDesc     *rec    = nullptr;
    ryx_aom_get_recon_picture(pcs, &rec, ctx->is_16bit);
    UdPictureBufferDesc *sb_coeffs = ppcs->recon_obj && ppcs->recon_obj->sb_coeff_buffers &&
            sb_index < ppcs->recon_obj->sb_coeff_buffer_count
        ? ppcs->recon_obj->sb_coeff_buffers[sb_index]
        : nullptr;
    // The coefficient offsets count from the start of this superblock's buffer.
    ctx->coded_area_sb = ctx->coded_area_sb_uv = 0;
    // Relaxed order is enough for a plain tally, as no other data is published through it.
    if (final)
        scs->encode_context->md_counts.final_superblocks.fetch_add(1, std::memory_order_relaxed);
    // Starting values that the first block replaces: any size is at most 128 and above 0, and
    // all_skip holds until a block with coefficients appears.
    uint8_t has_intra = 0, all_skip = 1, root_mvp = 0, min_size = 128, max_size = 0;
    // The records of an earlier encode of this superblock go first.
    free_final_palettes(sb);
    uint16_t                  count = 0;
    const BlockGeometryTable *table = build_block_geometry_table((int32_t)scs->block_geometry_mode);
    const SbGeometry         *sbg   = sb_geometry_of(scs, ppcs, sb_index);
    // Motion is kept only for a reference picture with a wrapper. The walk relies on this test
    // when it follows the wrapper to its payload.
    const bool                mvs   = scs->seq_header.enable_ref_frame_mvs && ppcs->slice_type != 1 &&
        ppcs->is_reference && ppcs->reference_picture_wrapper;
    const AV1Common *cm = ppcs->av1_cm;
    // Per-superblock adaptation of the CDFs the rates are rebuilt from.
    const PictureMdSignals &mds        = pcs->md_signals;
    // A null fc switches off both kinds of adaptation below, whatever the control flags say.
    FrameContext           *fc         = mds.update_any_cdf && pcs->ec_ctx_array ? &pcs->ec_ctx_array[sb_index] : nullptr;
    const bool              syntax_cdf = mds.update_any_cdf && mds.cdf_ctrls.update_se;
    const bool              coef_cdf   = mds.update_any_cdf && mds.cdf_ctrls.update_coef;
    NeighborArray         **ep         = pcs->ep_na ? pcs->ep_na[sb->tile_info.tile_index] : nullptr;
    NeighborArray *const    cdf_na[3]  = {ep ? ep[EP_NA_CDF_LUMA_COEFF_CTX] : nullptr, ep ? ep[EP_NA_CDF_CB_COEFF_CTX] : nullptr,
                                          ep ? ep[EP_NA_CDF_CR_COEFF_CTX] : nullptr};
    // Both callbacks return true throughout, so the walk runs to its end and its result is not
    // needed. If the block count is 0, the sequence's maximum is used instead.
    walk_sb_coded_blocks(
        table, md->block_count ? md->block_count : scs->max_block_count, md->blocks, sbg,
        [&](uint32_t m) {
            // Recorded for split squares too, so that the whole partition tree can be followed
            // later.
            sb->partition_array[m] = md->blocks[m].partition;
            md->blocks[m].mds_index = (uint16_t)m;
            // The partition is adapted on reaching the square, before its blocks overwrite the
            // partition context around it.
            if (syntax_cdf && fc && md->blocks[m].mbd && ep && ep[EP_NA_PARTITION_CONTEXT]) {
                const BlockGeometry *g          = get_block_geometry(table, m);
                md->blocks[m].mbd->tile_ctx     = fc;
                update_partition_cdf(pcs, &md->blocks[m], (int32_t)((y0 + g->origin_y) >> 2),
                                     (int32_t)((x0 + g->origin_x) >> 2), ep[EP_NA_PARTITION_CONTEXT]);
            }
            return true;
        },
        [&](uint32_t m, uint32_t i) {
            // Makes the block current, so it must precede the read of ctx->blk_geom and the copy
            // into the final record.
            MdBlock             *b = enc_dec_set_current_block(ctx, table, i, x0, y0);
            const BlockGeometry *g = ctx->blk_geom;
            const uint32_t x = x0 + g->origin_x, y = y0 + g->origin_y, area = (uint32_t)g->width * g->height;
            const BlockModeInfo &mi = b->mode_info;
            if (mi.pred_mode >= NEARESTMV) {
                // The second vector counts only if there is a second inter reference. The block's
                // area is added once even when both vectors are odd.
                if (ppcs->frm_hdr.allow_high_precision_mv &&
                    (odd_component(mi.mv[0]) || (mi.ref_frame[1] > INTRA_FRAME && odd_component(mi.mv[1]))))
                    ctx->tot_hp_coded_area += area;
                // m is the square, not the block, so this covers every partition of the root that
                // is not a split: two horizontal halves have i = 1 and 2 but m = 0.
                if (m == 0 && mi.pred_mode != NEWMV && mi.pred_mode != NEW_NEWMV)
                    root_mvp = 1;
            } else {
                ctx->tot_intra_coded_area += area;
                has_intra = 1;
            }
            if (b->coeff_info & MD_COEFF_INFO_HAS_COEFF)
                all_skip = 0;
            else
                ctx->tot_skip_coded_area += area;
            // Sizes are those of the enclosing square, so a 64x32 block counts as 64.
            min_size = g->square_size < min_size ? g->square_size : min_size;
            max_size = g->square_size > max_size ? g->square_size : max_size;
            // The total belongs to the whole picture, so superblocks finalised in parallel must
            // add to it under the lock.
            mutex_lock(ppcs->rc_stats_mutex);
            ppcs->total_block_rate += (int64_t)b->total_rate;
            mutex_unlock(ppcs->rc_stats_mutex);
            if (final && !direct)
                copy_block_recon(b, g, rec, x, y, md->encoder_bit_depth > 8);
            // The coefficient walk is also needed when only the CDFs adapt. It then copies nothing
            // but still supplies the running offsets.
            if ((final && !direct) || (coef_cdf && fc)) {
                // Left empty when coefficients are not adapted, which the walk takes as no
                // callback.
                std::function<void(uint32_t, uint32_t, uint32_t)> adapt;
                if (coef_cdf && fc)
                    adapt = [&](uint32_t t, uint32_t lo, uint32_t co) {
                        update_block_coeff_cdfs(pcs, ctx, b, g, x, y, fc, cdf_na, sb_coeffs, t, lo, co);
                    };
                copy_block_coeffs(ctx, b, g, sb_coeffs, final && !direct, adapt);
            }
            // Has to precede the motion field step below, which reads the block's mode from the
            // picture's mode info grid.
            if (!final && b->mbd && b->mbd->mi)
                update_mi_map_enc_dec(b, md, pcs, 1);
            if (syntax_cdf && fc && b->mbd) {
                // The block's partition context and transform-size syntax, then its mode information.
                uint8_t above, left;
                md_partition_context_of((BlockSize)g->block_size, &above, &left);
                if (NeighborArray *pna = ep ? ep[EP_NA_PARTITION_CONTEXT] : nullptr) {
                    const uint8_t pair[2] = {above, left};
                    neighbor_array_write_value(pna, pair, x, y, g->width, g->height,
                                               NEIGHBOR_ARRAY_TOP_MASK | NEIGHBOR_ARRAY_LEFT_MASK);
                }
                MacroBlockD *xd = b->mbd;
                xd->tile_ctx    = fc;
                // The context pointers go straight into the tile's arrays at the block's position:
                // x = 72 with a granularity of 4 samples is entry 18.
                if (NeighborArray *tna = ep ? ep[EP_NA_CDF_TXFM_CONTEXT] : nullptr) {
                    xd->above_txfm_context = tna->top_array + (x >> tna->granularity_log2);
                    xd->left_txfm_context  = tna->left_array + (y >> tna->granularity_log2);
                    tx_size_bits(pcs, b->segment_id, md->rate_tables, xd, &b->mode_info,
                                 (TxSize)g->tx_size[b->mode_info.tx_depth], ppcs->frm_hdr.tx_mode,
                                 (BlockSize)g->block_size, !(b->coeff_info & MD_COEFF_INFO_HAS_COEFF), fc, 1);
                }
                update_block_cdfs(pcs, b, (int32_t)(y >> 2), (int32_t)(x >> 2));
            }
            // The pointers are cleared because the record may still hold those of an earlier
            // encode, whose palettes were freed above.
            FinalBlockInfo *f = &sb->final_blk_arr[count];
            f->mbd            = nullptr;
            f->palette        = nullptr;
            // The same condition guards the palette copy, so a record has a palette exactly where
            // the copy expects one.
            if (ryx_av1_allow_palette(ppcs->pd_signals.palette_level, (BlockSize)g->block_size) &&
                alloc_final_palette(f) != UD_ErrorNone)
                RYX_ALLOC_FAILED();
            ryx_av1_copy_md_block_to_final(pcs, ctx, b, f);
            // All records of the superblock share this one structure; none of them owns it.
            f->mbd = sb->av1xd;
            // Counted now, so that its palette is freed with the others.
            sb->final_blk_cnt = ++count;
            if (mvs && cm && pcs->mi_grid_base) {
                const ReferenceObject *ref = static_cast<const ReferenceObject *>(ppcs->reference_picture_wrapper->payload);
                // The grid is indexed in units of 4 samples: with a stride of 50, the block at x =
                // 24, y = 16 is entry 4 * 50 + 6 = 206.
                const MbModeInfo      *mbmi = pcs->mi_grid_base[(y >> 2) * pcs->mi_stride + (x >> 2)];
                if (ref->mvs && mbmi) {
                    const uint32_t cols = (uint32_t)cm->mi_cols, rows = (uint32_t)cm->mi_rows;
                    // A block may reach past the picture edge. With 90 columns, a 64-wide block at
                    // x = 320 starts at column 80 and keeps 10 of its 16; uncut, it would spill
                    // into the records of the next row.
                    const uint32_t w4 = std::min<uint32_t>(g->width >> 2, cols - (x >> 2));
                    const uint32_t h4 = std::min<uint32_t>(g->height >> 2, rows - (y >> 2));
                    store_block_motion_field(pcs, rows, cols, mbmi, y >> 2, x >> 2, w4, h4, ref->mvs);
                }
            }
            return true;
        });
    sb->final_blk_cnt = count;
    // The final records hold their own copies by now, so mode decision's palettes can go. Clearing
    // the flag keeps a later pass from freeing them again.
    if (ppcs->pd_signals.palette_level && md->blocks) {
        for (uint32_t i = 0; i < md->block_count; ++i) {
            MdBlock *b = &md->blocks[i];
            if (!b->palette_allocated)
                continue;
            if (b->palette_storage)
                RYX_FREE(b->palette_storage->color_idx_map);
            RYX_FREE(b->palette_storage);
            b->palette_allocated = 0;
        }
    }
    // The test of sb_intra stands for all five arrays, which are expected to exist together.
    if (pcs->sb_intra && sb_index < pcs->init_b64_total_count) {
        pcs->sb_intra[sb_index]       = has_intra;
        pcs->sb_skip[sb_index]        = all_skip;
        pcs->sb_64x64_mvp[sb_index]   = root_mvp;
        pcs->sb_min_sq_size[sb_index] = min_size;
        pcs->sb_max_sq_size[sb_index] = max_size;
    }
    // Before the superblock is deblocked: both paths predict from unfiltered samples.
    if (pcs->md_results_final && rec && (!ctx->is_16bit || scs->encoder_bit_depth > 8))
        share_final_recon_edges(scs, pcs, (uint16_t)sb->tile_info.tile_index, rec, x0, y0, final,
                                ctx->is_16bit != 0);
    const DlfPictureControls &dlf = ppcs->dlf_ctrls;
    // Filtering superblock by superblock is limited to pictures with a single tile.
    if (dlf.enabled && dlf.dlf_in_encode_pass && scs->tile_group_columns * scs->tile_group_rows <= 1 && rec) {
        // The levels and frame tables are set up with superblock 0, so it has to be finalised
        // before any other is filtered.
        if (sb_index == 0) {
            ryx_av1_loop_filter_init(ppcs);
            ryx_av1_pick_filter_level(ppcs->enhanced_picture, pcs, 2);
            ryx_av1_loop_filter_frame_init(&ppcs->lf_params, &ppcs->segmentation_params, &ppcs->lf_info, 0, 3);
        }
        // Filtering is skipped only when both luma levels are zero.
        if (ppcs->lf_params.loop_filter_level[0] || ppcs->lf_params.loop_filter_level[1]) {
            const uint32_t width = ppcs->aligned_width;
            const uint32_t w     = std::min<uint32_t>(scs->sb_size, width - x0);
            // The last argument marks the end of a superblock row: for a width of 200, x0 = 192
            // and w = 8 meet the edge.
            ryx_av1_loop_filter_sb(rec, pcs, (int32_t)(y0 >> 2), (int32_t)(x0 >> 2), 0, 3, x0 + w == width);
        }
    }
    return UD_ErrorNone;
}
