/*
 * Superblock mode decision: per-block set-up, neighbour-array upkeep, the
 * reuse of blocks another shape already decided, and the 16-bit input.
 */
#include "mode_decision/mode_decision_sb.h"

#include <string.h>

#include "common/block_geometry.h"
#include "common/macroblockd.h"
#include "mode_decision/md_block.h"
#include "mode_decision/md_pruning.h"
#include "presets/md_signals.h"
#include "mode_decision/mode_rates.h"
#include "mode_decision/partition_costs.h"
#include "prediction/mi_map.h"
#include "dsp/picture_copy.h"
#include "picture/picture_operators.h"
#include "picture/pcs.h"
#include "base/ryx_malloc.h"
#include "picture/sequence_control_set.h"

namespace {

/* (above, left) partition contexts by block size, AV1 order. */
constexpr uint8_t kPartitionContext[BLOCK_SIZES_ALL][2] = {
    {31, 31}, {31, 30}, {30, 31}, {30, 30}, {30, 28}, {28, 30}, {28, 28}, {28, 24}, {24, 28}, {24, 24}, {24, 16},
    {16, 24}, {16, 16}, {16, 0},  {0, 16},  {0, 0},   {31, 28}, {28, 31}, {30, 24}, {24, 30}, {28, 16}, {16, 28}};

/* Transform size by block size and transform depth. */
constexpr uint8_t kTxSizeOfDepth[3][BLOCK_SIZES_ALL] = {
    {0, 5, 6, 1, 7, 8, 2, 9, 10, 3, 11, 12, 4, 4, 4, 4, 13, 14, 15, 16, 17, 18},
    {0, 5, 6, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 6, 7, 8, 9, 10},
    {0, 5, 6, 1, 0, 0, 0, 1, 1, 1, 2, 2, 2, 4, 4, 4, 0, 0, 1, 1, 2, 2}};

// Block indices only have meaning within one geometry mode, so each lookup here takes its table
// from the sequence's mode. The parent's sequence settings step in when the picture has none of
// its own.
const BlockGeometryTable *geometry_table(const PictureControlSet *pcs) {
    const SequenceControlSet *scs = pcs->scs ? pcs->scs : pcs->ppcs->scs;
    return build_block_geometry_table((int32_t)scs->block_geometry_mode);
}

uint32_t tile_of(const ModeDecisionContext *ctx) { return ctx->tile_index; }

/* The 16-bit switch: 8-bit mode decision of deeper input whose results are final. */
bool wide_case(const ModeDecisionContext *ctx) {
    return ctx->encoder_bit_depth > 8 && ctx->md_results_final && ctx->md_depth_mode == 0 && ctx->pd_pass == 1;
}
// At least one of this and uses_8bit holds. A nonzero md_depth_mode means 16-bit only, zero means
// 8-bit only, and the wide case turns both on, so that reconstruction edges are kept at both
// widths.
bool uses_16bit(const ModeDecisionContext *ctx) { return ctx->md_depth_mode != 0 || wide_case(ctx); }
bool uses_8bit(const ModeDecisionContext *ctx) { return ctx->md_depth_mode == 0 || wide_case(ctx); }

// Both the neighbour update and the copy between sets ask this one test. If they used different
// conditions, a restore could leave chroma entries of a rejected shape in the working set.
bool chroma_kept(const ModeDecisionContext *ctx, const BlockGeometry *g) {
    return g->has_uv && ctx->ctrls.uv_search.level < 2;
}

// A missing family or tile gives null, which the users below take as "nothing to write or copy".
// When the tile is present, its entry for the kind is read without a further test.
NeighborArray *na_of(NeighborArray ***family, uint32_t tile, uint32_t kind) {
    return family && family[tile] ? family[tile][kind] : nullptr;
}

void copy_na(NeighborArray *src, NeighborArray *dst, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
             uint32_t mask) {
    // Array kinds that exist in just one of the two sets are passed over silently.
    if (src && dst)
        neighbor_array_copy(src, dst, x, y, w, h, mask);
}

} // namespace

extern "C" void md_partition_context_of(BlockSize bsize, uint8_t *above, uint8_t *left) {
    *above = kPartitionContext[bsize][0];
    *left  = kPartitionContext[bsize][1];
}

extern "C" TxSize md_tx_size_of_depth(BlockSize bsize, uint32_t depth) {
    // A depth above 2 is treated as depth 0. For BLOCK_16X16 the depths 0, 1 and 2 give transform
    // sizes 2, 1 and 0, that is 16x16, 8x8 and 4x4.
    return (TxSize)kTxSizeOfDepth[depth < 3 ? depth : 0][bsize];
}

// Caches the working-set pointers of the current tile in the context. They depend on the tile
// index and on the fields that uses_8bit and uses_16bit read, so this must run again after any of
// those change; ryx_aom_mode_decision_sb calls it at the start of each superblock.
extern "C" void md_select_neighbor_arrays(PictureControlSet *pcs, ModeDecisionContext *ctx) {
    const uint32_t     t  = tile_of(ctx);
    MdNeighborArrays  &na = ctx->neighbors;
    na.partition_context  = na_of(pcs->md_na[MD_NA_SET_WORKING], t, MD_NA_PARTITION_CONTEXT);
    na.luma_coeff_ctx     = na_of(pcs->md_na[MD_NA_SET_WORKING], t, MD_NA_LUMA_COEFF_CTX);
    na.cb_coeff_ctx       = na_of(pcs->md_na[MD_NA_SET_WORKING], t, MD_NA_CB_COEFF_CTX);
    na.cr_coeff_ctx       = na_of(pcs->md_na[MD_NA_SET_WORKING], t, MD_NA_CR_COEFF_CTX);
    na.txfm_context       = na_of(pcs->md_na[MD_NA_SET_WORKING], t, MD_NA_TXFM_CONTEXT);
    ctx->luma_dc_sign_ctx_na = na_of(pcs->md_na[MD_NA_SET_WORKING], t, MD_NA_LUMA_DC_SIGN_LEVEL_COEFF);
    const uint8_t kinds[3]   = {MD_NA_RECON_Y, MD_NA_RECON_CB, MD_NA_RECON_CR};
    for (int p = 0; p < 3; ++p) {
        // A sample width that is not in use gets a null pointer, so no stale array from an earlier
        // pass remains selected.
        na.recon[p]       = uses_8bit(ctx) ? na_of(pcs->md_recon_na[MD_NA_SET_WORKING], t, kinds[p]) : nullptr;
        na.recon_16bit[p] = uses_16bit(ctx) ? na_of(pcs->md_recon_na_16bit[MD_NA_SET_WORKING], t, kinds[p])
                                            : nullptr;
    }
    for (int d = 0; d < 2; ++d) {
        const uint32_t kind = d ? MD_NA_RECON_Y_TX2 : MD_NA_RECON_Y_TX1;
        // The first index is the transform depth less one, the second the sample width with 1 for
        // 16-bit. md_update_neighbor_arrays indexes it the same way.
        ctx->recon_tx[d][0] = uses_8bit(ctx) ? na_of(pcs->md_recon_na[MD_NA_SET_WORKING], t, kind) : nullptr;
        ctx->recon_tx[d][1] = uses_16bit(ctx) ? na_of(pcs->md_recon_na_16bit[MD_NA_SET_WORKING], t, kind)
                                              : nullptr;
    }
}

extern "C" int32_t md_alloc_block_palette(MdBlock *blk) {
    // Zeroed memory makes the colour map pointer null until the second allocation succeeds.
    blk->palette_storage = (PaletteInfo *)ryx_calloc(1, sizeof(PaletteInfo));
    if (!blk->palette_storage)
        return UD_ErrorInsufficientResources;
    blk->palette_storage->color_idx_map = (uint8_t *)ryx_malloc(MD_PALETTE_MAP_BYTES);
    if (!blk->palette_storage->color_idx_map) {
        // The structure is of no use without its map, so it is given back before the failure is
        // reported.
        RYX_FREE(blk->palette_storage);
        return UD_ErrorInsufficientResources;
    }
    return UD_ErrorNone;
}

// Prepares one block entry and the context's position for it. It runs once for the square and
// again for each block of each shape, and all shapes of a square receive the same split flag.
// Costs and partition contexts already in the entry are left alone.
extern "C" void md_init_block(PictureControlSet *pcs, ModeDecisionContext *ctx, uint8_t split_flag,
                              uint32_t block_index) {
    const BlockGeometry *g   = get_block_geometry(geometry_table(pcs), block_index);
    MdBlock             *blk = &ctx->blocks[block_index];
    ctx->block_core_flag     = 0;
    ctx->palette_rescale     = 0;
    // Geometry origins are relative to the superblock; everything that indexes picture-wide arrays
    // needs the absolute position.
    ctx->blk_origin_x        = (uint16_t)(ctx->sb_origin_x + g->origin_x);
    ctx->blk_origin_y        = (uint16_t)(ctx->sb_origin_y + g->origin_y);
    // Rounding down to a multiple of 8 luma samples gives blocks that share a chroma block the
    // same chroma position: x = 20 becomes 16, which is chroma column 8.
    ctx->round_origin_x      = ctx->blk_origin_x & ~7u;
    ctx->round_origin_y      = ctx->blk_origin_y & ~7u;
    blk->mds_index           = (uint16_t)block_index;
    blk->split_flag          = split_flag;
    blk->qindex              = ctx->qindex;
    // Only storage that exists is marked: a block without it gets no palette candidate.
    if (ryx_av1_allow_palette(pcs->ppcs->pd_signals.palette_level, (BlockSize)g->block_size) &&
        !blk->palette_storage)
        md_alloc_block_palette(blk);
    // Taken from the pointer, not from the allocation's return value, so storage kept from an
    // earlier visit counts as well and a failed allocation simply means no palette.
    blk->palette_allocated = blk->palette_storage != nullptr;
    // The entry is reused between passes, so sizes left by an earlier decision must not survive.
    blk->palette_size[0] = blk->palette_size[1] = 0;
    // BLOCK_8X4 orders before BLOCK_8X8, so the comparison leaves 4x4 squares out.
    ctx->square_block = ctx->sb_size == 64 && g->shape == GEOM_SHAPE_NONE && g->block_size > BLOCK_8X4;
}

// Reads the contexts at the block's origin, so md_init_block has to set blk_origin_x and
// blk_origin_y first.
extern "C" void md_load_partition_context(ModeDecisionContext *ctx) {
    MdBlock       *blk = ctx->current_block;
    NeighborArray *na  = ctx->neighbors.partition_context;
    if (ctx->pd_pass == 0 || !na) {
        // Here 255 tells readers of the block that no context was loaded, unlike a 255 found in
        // the arrays below.
        blk->above_partition_ctx = blk->left_partition_ctx = 255;
        return;
    }
    // Each unit holds the (above, left) pair that md_update_neighbor_arrays writes. The top array
    // is read at byte 0 and the left array at byte 1, so with 4-sample units of two bytes, x = 64
    // reads entry 32 and y = 64 reads entry 33.
    const uint8_t a = na->top_array[(ctx->blk_origin_x >> na->granularity_log2) * na->unit_size];
    const uint8_t l = na->left_array[(ctx->blk_origin_y >> na->granularity_log2) * na->unit_size + 1];
    // An array entry of 255 is turned into context 0, so it never reaches the block as the "not
    // loaded" mark.
    blk->above_partition_ctx = a == 255 ? 0 : a;
    blk->left_partition_ctx  = l == 255 ? 0 : l;
}

// Publishes the current block's results to the working arrays that later blocks predict from and
// take contexts from. Current block, geometry, origins and rounded origins must all describe the
// same block beforehand; md_update_block_neighbors sees to that.
extern "C" void md_update_neighbor_arrays(PictureControlSet *pcs, ModeDecisionContext *ctx) {
    const BlockGeometry *g     = ctx->current_geometry;
    const MdBlock       *blk   = ctx->current_block;
    const BlockSize      bsize = (BlockSize)g->block_size;
    const uint32_t       x = ctx->blk_origin_x, y = ctx->blk_origin_y;
    uint8_t              pc[2];
    // The whole pair goes into both the top and the left array; the reader picks the byte it
    // needs.
    md_partition_context_of(bsize, &pc[0], &pc[1]);
    if (ctx->neighbors.partition_context)
        neighbor_array_write_value(ctx->neighbors.partition_context, pc, x, y, g->width, g->height,
                                   NEIGHBOR_ARRAY_TOP_MASK | NEIGHBOR_ARRAY_LEFT_MASK);
    const uint32_t depth    = blk->mode_info.tx_depth;
    // Intra block copy has no inter reference frame but uses the inter transform layout, so its
    // flag has to be tested as well; otherwise the transform origins below would come from the
    // wrong table.
    const bool     inter    = blk->mode_info.ref_frame[0] > 0 || (blk->mode_info.flags & MI_FLAG_USE_INTRABC);
    const bool     chroma   = chroma_kept(ctx, g);
    const uint32_t tm       = NEIGHBOR_ARRAY_TOP_MASK | NEIGHBOR_ARRAY_LEFT_MASK;
    if (ctx->update_txb_ctx) {
        // Contexts are written per transform block, since each can have its own value in
        // dc_context; the chroma values lie at MD_TXB_CB and MD_TXB_CR plus the same index.
        for (uint32_t t = 0; t < g->tx_count[depth]; ++t) {
            const uint32_t tx = ctx->sb_origin_x + g->tx_origin_x[inter][depth][t];
            const uint32_t ty = ctx->sb_origin_y + g->tx_origin_y[inter][depth][t];
            const uint8_t  v  = blk->dc_context[t];
            if (ctx->neighbors.luma_coeff_ctx)
                neighbor_array_write_value(ctx->neighbors.luma_coeff_ctx, &v, tx, ty, g->tx_width[depth],
                                           g->tx_height[depth], tm);
            if (ctx->luma_dc_sign_ctx_na)
                neighbor_array_write_value(ctx->luma_dc_sign_ctx_na, &v, tx, ty, g->tx_width[depth],
                                           g->tx_height[depth], tm);
            // At depth 0 each luma transform has a chroma partner. Deeper luma splits do not split
            // chroma, so only the first transform writes it.
            if (chroma && (depth == 0 || t == 0)) {
                // Chroma positions snap to 4-sample units: tx = 20 gives 10, then 8.
                const uint32_t cx = (tx >> 1) & ~3u, cy = (ty >> 1) & ~3u;
                const uint8_t  cb = blk->dc_context[MD_TXB_CB + t], cr = blk->dc_context[MD_TXB_CR + t];
                if (ctx->neighbors.cb_coeff_ctx)
                    neighbor_array_write_value(ctx->neighbors.cb_coeff_ctx, &cb, cx, cy, g->tx_width_uv[depth],
                                               g->tx_height_uv[depth], tm);
                if (ctx->neighbors.cr_coeff_ctx)
                    neighbor_array_write_value(ctx->neighbors.cr_coeff_ctx, &cr, cx, cy, g->tx_width_uv[depth],
                                               g->tx_height_uv[depth], tm);
            }
        }
    }
    if (pcs->ppcs->frm_hdr.tx_mode == TX_MODE_SELECT && ctx->neighbors.txfm_context) {
        const TxSize  ts   = md_tx_size_of_depth(bsize, depth);
        // The top array keeps transform widths and the left array heights: a 16x8 block at depth 0
        // writes 16 above and 8 to the left, over its full extent.
        const uint8_t top  = (uint8_t)Tx_Width[ts];
        const uint8_t left = (uint8_t)Tx_Height[ts];
        neighbor_array_write_value(ctx->neighbors.txfm_context, &top, x, y, g->width, g->height,
                                   NEIGHBOR_ARRAY_TOP_MASK);
        neighbor_array_write_value(ctx->neighbors.txfm_context, &left, x, y, g->width, g->height,
                                   NEIGHBOR_ARRAY_LEFT_MASK);
    }
    // The contexts above are updated even when reconstruction is skipped; only the sample edges
    // are left out.
    if (ctx->skip_recon && !ctx->skip_recon_override)
        return;
    // Chroma uses the rounded origin, because a 4-sample-wide block may carry chroma for its
    // neighbour too.
    const uint32_t cx = ctx->round_origin_x >> 1, cy = ctx->round_origin_y >> 1;
    for (int width16 = 1; width16 >= 0; --width16) {
        if (width16 ? !uses_16bit(ctx) : !uses_8bit(ctx))
            continue;
        for (int p = 0; p < 3; ++p) {
            if (p && !chroma)
                break;
            const uint32_t w = p ? g->width_uv : g->width, h = p ? g->height_uv : g->height;
            const uint32_t px = p ? cx : x, py = p ? cy : y;
            // The two arrays of the transform-depth search receive the same final luma edges, so
            // that the next block starts from identical neighbours at each depth.
            NeighborArray *arrays[3] = {width16 ? ctx->neighbors.recon_16bit[p] : ctx->neighbors.recon[p],
                                        p == 0 && ctx->txs_recon_arrays ? ctx->recon_tx[0][width16] : nullptr,
                                        p == 0 && ctx->txs_recon_arrays ? ctx->recon_tx[1][width16] : nullptr};
            for (NeighborArray *na : arrays) {
                if (!na)
                    continue;
                // The samples come from the edges saved in the block, not from a reconstructed
                // picture, so these must hold the final result at each width in use.
                if (width16)
                    neighbor_array_write_edges16(na, blk->bottom_edge_16bit[p], blk->right_edge_16bit[p], px, py, w,
                                                 h);
                else
                    neighbor_array_write_edges8(na, blk->bottom_edge[p], blk->right_edge[p], px, py, w, h);
            }
        }
    }
}

// Makes block k current before publishing it, and leaves it current on return. Callers that go on
// using the current geometry must expect it to have moved.
extern "C" void md_update_block_neighbors(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t k) {
    const BlockGeometry *g = get_block_geometry(geometry_table(pcs), k);
    ctx->current_geometry  = g;
    ctx->current_block     = &ctx->blocks[k];
    ctx->blk_origin_x      = (uint16_t)(ctx->sb_origin_x + g->origin_x);
    ctx->blk_origin_y      = (uint16_t)(ctx->sb_origin_y + g->origin_y);
    ctx->round_origin_x    = ctx->blk_origin_x & ~7u;
    ctx->round_origin_y    = ctx->blk_origin_y & ~7u;
    // A block without a decision, for instance one outside the picture, must not overwrite valid
    // neighbours with old data.
    if (!ctx->block_coded[k])
        return;
    md_update_neighbor_arrays(pcs, ctx);
    // The first pass needs the mode-information grid only when it prices
    // coefficient contexts.
    if (!(ctx->pd_pass == 0 && ctx->ctrls.pd0_flag && !ctx->update_txb_ctx))
        ryx_av1_update_mi_map(ctx->current_block, ctx->blk_origin_x, ctx->blk_origin_y, g, pcs, ctx);
}

extern "C" void md_update_shape_neighbors(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t first) {
    const BlockGeometry *g = get_block_geometry(geometry_table(pcs), first);
    // The blocks of a shape have consecutive indices, so first must be the shape's part 0. They
    // are published in coding order, each over its own area.
    for (uint32_t i = 0; i < g->part_count; ++i) md_update_block_neighbors(pcs, ctx, first + i);
}

// Moves the neighbour state of one square between two sets: working to square saves it before a
// shape overwrites it, square to working restores it for the next shape or for the children. Only
// the square's own extent is copied, so what lies outside it is untouched.
extern "C" void md_copy_neighbor_arrays(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t src_set,
                                        uint32_t dst_set, uint32_t square) {
    const BlockGeometry *g = get_block_geometry(geometry_table(pcs), square);
    const uint32_t       t = tile_of(ctx);
    const uint32_t       x = ctx->sb_origin_x + g->origin_x, y = ctx->sb_origin_y + g->origin_y;
    // Gives the same chroma position as halving the rounded origin: 20 / 8 * 4 = 8.
    const uint32_t       cx = x / 8 * 4, cy = y / 8 * 4;
    const bool           chroma = chroma_kept(ctx, g);
    const uint32_t       tl     = NEIGHBOR_ARRAY_TOP_MASK | NEIGHBOR_ARRAY_LEFT_MASK;
    copy_na(na_of(pcs->md_na[src_set], t, MD_NA_PARTITION_CONTEXT), na_of(pcs->md_na[dst_set], t, MD_NA_PARTITION_CONTEXT),
            x, y, g->width, g->height, tl);
    for (int width16 = 0; width16 < 2; ++width16) {
        if (width16 ? !uses_16bit(ctx) : !uses_8bit(ctx))
            continue;
        NeighborArray ***s = width16 ? pcs->md_recon_na_16bit[src_set] : pcs->md_recon_na[src_set];
        NeighborArray ***d = width16 ? pcs->md_recon_na_16bit[dst_set] : pcs->md_recon_na[dst_set];
        // Reconstruction arrays are copied with the full mask, beyond the top and left entries
        // that suffice for the contexts.
        copy_na(na_of(s, t, MD_NA_RECON_Y), na_of(d, t, MD_NA_RECON_Y), x, y, g->width, g->height,
                NEIGHBOR_ARRAY_FULL_MASK);
        if (ctx->txs_recon_arrays)
            for (uint32_t kind : {MD_NA_RECON_Y_TX1, MD_NA_RECON_Y_TX2})
                copy_na(na_of(s, t, kind), na_of(d, t, kind), x, y, g->width, g->height, NEIGHBOR_ARRAY_FULL_MASK);
        if (chroma)
            for (uint32_t kind : {MD_NA_RECON_CB, MD_NA_RECON_CR})
                copy_na(na_of(s, t, kind), na_of(d, t, kind), cx, cy, g->width_uv, g->height_uv,
                        NEIGHBOR_ARRAY_FULL_MASK);
    }
    for (uint32_t kind : {MD_NA_LUMA_COEFF_CTX, MD_NA_LUMA_DC_SIGN_LEVEL_COEFF, MD_NA_TXFM_CONTEXT})
        copy_na(na_of(pcs->md_na[src_set], t, kind), na_of(pcs->md_na[dst_set], t, kind), x, y, g->width, g->height,
                tl);
    if (chroma)
        for (uint32_t kind : {MD_NA_CB_COEFF_CTX, MD_NA_CR_COEFF_CTX})
            copy_na(na_of(pcs->md_na[src_set], t, kind), na_of(pcs->md_na[dst_set], t, kind), cx, cy, g->width_uv,
                    g->height_uv, tl);
}

// Copies decision results field by field instead of assigning the whole structure, because the
// destination must keep its own buffers, its index and its split flag. Sizes come from the current
// geometry, so the destination has to be the current block and the source must have the same
// dimensions.
extern "C" void md_copy_block(PictureControlSet *pcs, ModeDecisionContext *ctx, const MdBlock *src, MdBlock *dst) {
    const BlockGeometry *g = ctx->current_geometry;
    dst->segment_id        = src->segment_id;
    if (ryx_av1_allow_palette(pcs->ppcs->pd_signals.palette_level, (BlockSize)g->block_size)) {
        if (src->palette_storage && dst->palette_storage) {
            memcpy(dst->palette_storage->colors, src->palette_storage->colors, sizeof(dst->palette_storage->colors));
            if (src->palette_storage->color_idx_map && dst->palette_storage->color_idx_map)
                memcpy(dst->palette_storage->color_idx_map, src->palette_storage->color_idx_map,
                       MD_PALETTE_MAP_BYTES);
            // The size is taken over only along with the colours; without storage on both sides it
            // becomes 0, so the block never claims a palette it has no data for.
            dst->palette_size[0] = src->palette_size[0];
            dst->palette_size[1] = src->palette_size[1];
        } else {
            dst->palette_size[0] = dst->palette_size[1] = 0;
        }
        memcpy(dst->palette_colors, src->palette_colors, sizeof(dst->palette_colors));
    }
    dst->mode_info = src->mode_info;
    memcpy(dst->eob, src->eob, sizeof(dst->eob));
    memcpy(dst->tx_type, src->tx_type, sizeof(dst->tx_type));
    dst->tx_type_uv = src->tx_type_uv;
    memcpy(dst->dc_context, src->dc_context, sizeof(dst->dc_context));
    dst->coeff_info         = src->coeff_info;
    dst->y_has_coeff        = src->y_has_coeff;
    dst->u_has_coeff        = src->u_has_coeff;
    dst->v_has_coeff        = src->v_has_coeff;
    dst->overlappable_count = src->overlappable_count;
    dst->qindex             = src->qindex;
    // Copies what the pointer refers to, so the two blocks do not come to share one descriptor.
    if (src->mbd && dst->mbd)
        *dst->mbd = *src->mbd;
    dst->inter_mode_ctx = src->inter_mode_ctx;
    dst->drl_index      = src->drl_index;
    dst->pred_mv[0]     = src->pred_mv[0];
    dst->pred_mv[1]     = src->pred_mv[1];
    dst->partition      = src->partition;
    memcpy(dst->drl_ctx, src->drl_ctx, sizeof(dst->drl_ctx));
    dst->total_distortion    = src->total_distortion;
    dst->left_partition_ctx  = src->left_partition_ctx;
    dst->above_partition_ctx = src->above_partition_ctx;
    dst->cost                = src->cost;
    dst->own_cost            = src->own_cost;
    for (int p = 0; p < 3; ++p) {
        const size_t luma = p == 0;
        // Only the widths in use are copied. The right edge is one block height long and the
        // bottom edge one width; at 16 bits a 32x16 block moves 32 and 64 luma bytes.
        if (uses_8bit(ctx) && src->right_edge[p] && dst->right_edge[p]) {
            memcpy(dst->right_edge[p], src->right_edge[p], luma ? g->height : g->height_uv);
            memcpy(dst->bottom_edge[p], src->bottom_edge[p], luma ? g->width : g->width_uv);
        }
        if (uses_16bit(ctx) && src->right_edge_16bit[p] && dst->right_edge_16bit[p]) {
            memcpy(dst->right_edge_16bit[p], src->right_edge_16bit[p], 2u * (luma ? g->height : g->height_uv));
            memcpy(dst->bottom_edge_16bit[p], src->bottom_edge_16bit[p], 2u * (luma ? g->width : g->width_uv));
        }
    }
    dst->warp_params[0] = src->warp_params[0];
    dst->warp_params[1] = src->warp_params[1];
}

// Looks for a block of another shape that is already decided and can stand in for this one. The
// output index is written only when found is set to 1.
extern "C" void find_redundant_block(const BlockGeometry *geom, const ModeDecisionContext *ctx, uint8_t *found,
                                     uint16_t *index) {
    *found = 0;
    if (!geom->similar)
        return;
    // At most three candidates are looked at and the first coded one wins, so the list order is
    // the order of preference.
    for (uint32_t i = 0; i < geom->similar_count && i < 3; ++i) {
        const uint16_t r = geom->similar_list[i];
        if (ctx->block_coded[r]) {
            *found = 1;
            *index = r;
            return;
        }
    }
}

// Builds the superblock's 16-bit samples from the 8-bit planes and the separate 2-bit planes,
// extends them to the full superblock size and writes them into the 16-bit picture that is
// returned. That pointer can be null when the picture has no such frame.
extern "C" UdPictureBufferDesc *md_pack_sb_input16(const SequenceControlSet *scs, PictureControlSet *pcs,
                                                   ModeDecisionContext *ctx, const UdPictureBufferDesc *in) {
    UdPictureBufferDesc *out = pcs->input_frame16bit;
    UdPictureBufferDesc *sb  = ctx->input_sample16bit_buffer;
    // Packing happens once per setting of the flag; a later pass over the same superblock gets the
    // finished picture straight away.
    if (ctx->input_16bit_packed || !sb || !out)
        return out;
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const uint32_t                 s    = ctx->sb_size;
    const uint32_t                 x = ctx->sb_origin_x, y = ctx->sb_origin_y;
    const uint32_t                 pw = ppcs->aligned_width, ph = ppcs->aligned_height;
    // Samples left in the picture, at most one superblock: with an aligned width of 1928, x = 1920
    // and a size of 64, w is 8. The values are unsigned, so the origin must lie inside the
    // picture.
    const uint32_t                 w = pw - x < s ? pw - x : s, h = ph - y < s ? ph - y : s;
    for (int p = 0; p < 3; ++p) {
        const uint32_t sh = p ? 1 : 0;
        const uint8_t *p8 = p == 0 ? in->plane_y : p == 1 ? in->plane_cb : in->plane_cr;
        const uint8_t *p2 = p == 0 ? in->plane_2bit_y : p == 1 ? in->plane_2bit_cb : in->plane_2bit_cr;
        const uint32_t st = p ? in->stride_cb : in->stride_y;
        const uint32_t st2 = p == 0 ? in->stride_2bit_y : p == 1 ? in->stride_2bit_cb : in->stride_2bit_cr;
        const uint32_t ox = ((in->origin_x + x) >> sh), oy = ((in->origin_y + y) >> sh);
        uint16_t      *dst = (uint16_t *)(void *)(p == 0 ? sb->plane_y : p == 1 ? sb->plane_cb : sb->plane_cr);
        const uint32_t ds  = p ? sb->stride_cb : sb->stride_y;
        const uint32_t bw = w >> sh, bh = h >> sh, full = s >> sh;
        // The low bits are packed four samples to a byte, hence the divisions by 4: column 64
        // starts at byte 16. The destination buffer holds the superblock from its first sample,
        // with no padding offset.
        ryx_aom_compressed_packmsb_call(p8 + (size_t)oy * st + ox, st, p2 + (size_t)oy * st2 / 4 + ox / 4, st2 / 4,
                                        dst, ds, bw, bh);
        // Extend to the whole superblock: the last column to the right, the last row below.
        for (uint32_t r = 0; r < bh; ++r)
            for (uint32_t c = bw; c < full; ++c) dst[(size_t)r * ds + c] = dst[(size_t)r * ds + bw - 1];
        // Must follow the column extension, since it repeats a whole row of full samples,
        // including those just added on the right.
        for (uint32_t r = bh; r < full; ++r) memcpy(dst + (size_t)r * ds, dst + (size_t)(bh - 1) * ds, full * 2);
        uint16_t      *pic = (uint16_t *)(void *)(p == 0 ? out->plane_y : p == 1 ? out->plane_cb : out->plane_cr);
        const uint32_t ps  = p ? out->stride_cb : out->stride_y;
        // Within the picture's storage: an edge superblock may reach past its padding.
        const uint32_t px = (out->origin_x + x) >> sh, py = (out->origin_y + y) >> sh;
        // The plane's size over its stride gives the rows in storage, which bounds the copy at the
        // bottom as the stride does on the right.
        const uint32_t rows = (p ? out->chroma_size : out->luma_size) / ps;
        const uint32_t cw = ps - px < full ? ps - px : full, chh = rows - py < full ? rows - py : full;
        copy_rows_16bit(dst, ds, pic + (size_t)py * ps + px, ps, cw, chh);
    }
    ctx->input_16bit_packed = 1;
    (void)scs;
    return out;
}

namespace {

// Both pictures hold just the one block, starting at the first sample of each plane, so no origin
// is added. The last argument is the number of bytes per sample.
void copy_block_picture(const UdPictureBufferDesc *src, UdPictureBufferDesc *dst, const BlockGeometry *g,
                        uint32_t bytes) {
    for (int p = 0; p < 3; ++p) {
        const uint8_t *sp = p == 0 ? src->plane_y : p == 1 ? src->plane_cb : src->plane_cr;
        uint8_t       *dp = p == 0 ? dst->plane_y : p == 1 ? dst->plane_cb : dst->plane_cr;
        if (!sp || !dp)
            continue;
        const uint32_t w = p ? g->width_uv : g->width, h = p ? g->height_uv : g->height;
        const uint32_t ss = p ? src->stride_cb : src->stride_y, ds = p ? dst->stride_cb : dst->stride_y;
        copy_plane_region(sp, ss, dp, ds, w, h, bytes);
    }
}

// Coefficients are kept one transform block after another, whatever the
// picture's strides: the block's luma and chroma areas as runs.
void copy_block_coefficients(const UdPictureBufferDesc *src, UdPictureBufferDesc *dst, const BlockGeometry *g) {
    for (int p = 0; p < 3 && (p == 0 || g->has_uv); ++p) {
        const uint8_t *sp = p == 0 ? src->plane_y : p == 1 ? src->plane_cb : src->plane_cr;
        uint8_t       *dp = p == 0 ? dst->plane_y : p == 1 ? dst->plane_cb : dst->plane_cr;
        if (!sp || !dp)
            continue;
        // A 16x16 block with chroma copies 256 luma and 64 coefficients per chroma plane, as
        // 32-bit values.
        const size_t n = p ? (size_t)g->width_uv * g->height_uv : (size_t)g->width * g->height;
        memcpy(dp, sp, n * sizeof(int32_t));
    }
}

} // namespace

// Returns true when the current block took over an equal block's result, which lets the caller
// skip the search. The flags and costs are copied too, so the shape comparison treats it like a
// searched block.
extern "C" bool md_reuse_redundant_block(PictureControlSet *pcs, ModeDecisionContext *ctx) {
    const BlockGeometry *g = ctx->current_geometry;
    uint8_t              found = 0;
    uint16_t             r     = 0;
    find_redundant_block(g, ctx, &found, &r);
    if (!found)
        return false;
    const uint32_t k = g->block_index;
    // A reused first part needs the restore as well: a later part of the shape may still be
    // searched and must not see neighbours left by the previous shape.
    if (ctx->neighbors_saved && g->part_index == 0)
        md_copy_neighbor_arrays(pcs, ctx, MD_NA_SET_SQUARE, MD_NA_SET_WORKING, g->square_index);
    MdBlock *src = &ctx->blocks[r], *dst = &ctx->blocks[k];
    md_copy_block(pcs, ctx, src, dst);
    ctx->block_coded[k]      = ctx->block_coded[r];
    ctx->block_cost_valid[k] = ctx->block_cost_valid[r];
    // Samples and coefficients are needed only when this pass's results are final; otherwise the
    // decision data is enough.
    if (ctx->md_results_final && ctx->pd_pass == 1) {
        if (src->recon_picture && dst->recon_picture)
            copy_block_picture(src->recon_picture, dst->recon_picture, g, ctx->encoder_bit_depth > 8 ? 2 : 1);
        if (src->coeff_picture && dst->coeff_picture)
            copy_block_coefficients(src->coeff_picture, dst->coeff_picture, g);
    }
    return true;
}

namespace {

/* Offset of a shape's first block from its square, by square size. */
constexpr uint8_t kShapeOffset[GEOM_SHAPE_COUNT]     = {0, 1, 3, 5, 9, 13, 16, 19, 22};
// Each offset is the sum of the block counts of the shapes before it. A 128 square has no
// four-part shapes, so their entries are unused zeros and the next shape starts at 1 + 2 + 2 = 5
// instead of 13.
constexpr uint8_t kShapeOffset128[GEOM_SHAPE_COUNT]  = {0, 1, 3, 0, 0, 5, 8, 11, 14};
constexpr uint8_t kShapeBlocks[GEOM_SHAPE_COUNT]     = {1, 2, 2, 4, 4, 3, 3, 3, 3};

uint32_t shape_first(uint32_t square, uint32_t shape, uint32_t square_size) {
    return square + (square_size == 128 ? kShapeOffset128[shape] : kShapeOffset[shape]);
}

bool inside(const PictureControlSet *pcs, const ModeDecisionContext *ctx, uint32_t k) {
    const SbGeometry *g = md_sb_geometry(pcs, ctx->sb_index);
    // Without superblock geometry all blocks count as inside.
    return !g || g->block_inside[k];
}

// Changes only the two pointers. The origins still belong to the previous block until
// md_init_block runs.
void set_current(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t k) {
    ctx->current_block    = &ctx->blocks[k];
    ctx->current_geometry = get_block_geometry(geometry_table(pcs), k);
}

// Decides one block by the cheapest means available: drop it when outside or pruned, reuse an
// equal block, and only then run the full search.
void mode_decision_block(PictureControlSet *pcs, ModeDecisionContext *ctx, const MdTestBlock *e,
                         const UdPictureBufferDesc *input) {
    const BlockGeometry *g = ctx->current_geometry;
    const uint32_t       k = g->block_index;
    if (!inside(pcs, ctx, k))
        return;
    // A pruned shape is dropped whole: its first block stays without a cost.
    if (g->shape != GEOM_SHAPE_NONE && g->part_index == 0) {
        if (pcs->ppcs->slice_type != 1)
            md_adjust_nsq_thresholds(pcs, ctx, e);
        if (md_prune_nsq_shape(pcs, ctx))
            return;
    }
    // Squares are always searched themselves; only parts of other shapes may be taken over.
    if (g->shape != GEOM_SHAPE_NONE && md_reuse_redundant_block(pcs, ctx))
        return;
    // Each shape has to start from the neighbours the square started with, not from those its
    // predecessor published. Later parts keep the working set, which by then holds their sibling's
    // edges.
    if (ctx->neighbors_saved && g->part_index == 0)
        md_copy_neighbor_arrays(pcs, ctx, MD_NA_SET_SQUARE, MD_NA_SET_WORKING, g->square_index);
    mode_decision_block_core(pcs, ctx, ctx->sb_index, input);
}

// Runs after each block of a shape. The last part triggers the comparison of shapes; an earlier
// part either ends the shape through stop or publishes its neighbours for the next part.
void md_nsq_block_done(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t k, uint8_t *stop, uint32_t j,
                       bool save_needed) {
    const BlockGeometry *g = ctx->current_geometry;
    const uint32_t       q = g->square_index;
    *stop                  = 0;
    const bool last        = g->part_index + 1u == g->part_count;
    if (last) {
        ryx_aom_nsq_shape_decision(pcs, ctx, j != 0);
    } else {
        // With a square cost at hand, the shape ends once its partial cost exceeds it. Two of four
        // parts at 450 each plus a rate of 120 make 1020, so against a square cost of 1000 the
        // other two are not searched.
        if (ctx->block_cost_valid[q]) {
            const uint32_t first = k - g->part_index;
            uint64_t       sum   = 0;
            bool           valid = true;
            for (uint32_t i = first; i <= k; ++i) {
                // One part without a valid cost, such as the first of a pruned shape, ends the
                // shape whatever the sum is.
                valid = valid && ctx->block_cost_valid[i];
                sum += ctx->blocks[i].cost;
            }
            // Only a non-split shape is priced here: the exact-split setting does not matter.
            sum += ryx_av1_partition_rate_cost(pcs, ctx, q, partition_of_shape(g->shape),
                                               ctx->partition_lambda[ctx->md_depth_mode ? 1 : 0], 1, ctx->rate_tables);
            *stop = !valid || sum > ctx->blocks[q].cost;
        } else {
            *stop = !ctx->block_cost_valid[k];
        }
    }
    if (g->shape != GEOM_SHAPE_NONE && !*stop && !last && inside(pcs, ctx, k + 1)) {
        // The starting state must be saved before the first publication overwrites it, and only
        // once per square; a second save would record a changed state.
        if (!ctx->neighbors_saved && save_needed) {
            md_copy_neighbor_arrays(pcs, ctx, MD_NA_SET_WORKING, MD_NA_SET_SQUARE, q);
            ctx->neighbors_saved = 1;
        }
        md_update_block_neighbors(pcs, ctx, k);
    }
}

void md_depth_decision_done(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t q) {
    // When the depth decision is off, the square stands for itself; otherwise r is the index the
    // decision between depths returns.
    const uint32_t r = ctx->pd_pass == 1 && ctx->pd1_depth_skip ? q : ryx_aom_inter_depth_decision(pcs, ctx, q);
    // Only a winner that is not split publishes its best shape. Searching the shapes left the
    // working arrays in the state of whichever ran last, so the winner has to be written again.
    if (ctx->block_cost_valid[r] && !ctx->blocks[r].split_flag)
        md_update_shape_neighbors(pcs, ctx, ctx->blocks[r].best_first_block);
}

} // namespace

// Walks the list of squares to test. For each it sets up the square, tries its shapes block by
// block, restores the neighbours if children follow, lets the depth decision publish a winner, and
// may mark the children to be skipped. The list order matters, since each entry reads neighbours
// that earlier ones published. The split flags come from a parallel array in the context, with the
// same index.
extern "C" void ryx_aom_mode_decision_sb(const SequenceControlSet *scs, PictureControlSet *pcs,
                                         ModeDecisionContext *ctx, const MdTestBlock *test_blocks) {
    md_select_neighbor_arrays(pcs, ctx);
    const UdPictureBufferDesc *input = pcs->ppcs->enhanced_picture;
    // A 16-bit pass reads the packed picture. In the wide case the packing is done for its side
    // effect only, and the search goes on with the 8-bit input.
    if (ctx->md_depth_mode)
        input = md_pack_sb_input16(scs, pcs, ctx, input);
    else if (ctx->encoder_bit_depth > 8 && ctx->md_results_final && ctx->pd_pass == 1)
        md_pack_sb_input16(scs, pcs, ctx, input);
    ctx->luma_coeff_offset = ctx->chroma_coeff_offset = 0;
    ctx->neighbors_saved   = 0;
    ctx->pass_signals_reapply = 0;
    uint8_t  skip          = 0;
    // These two live across list entries. Once skip is set, only md_children_cost_skip can clear
    // it through its pointer.
    uint32_t skip_until    = 0;
    ctx->depth_bias_split  = ctx->ctrls.cost_weights[0];
    ctx->depth_bias_parent = ctx->ctrls.cost_weights[1];
    for (uint32_t e = 0; e < ctx->test_block_count; ++e) {
        const MdTestBlock *tb = &test_blocks[e];
        const uint32_t     b  = tb->block_index;
        const uint8_t      s  = ctx->test_block_split[e];
        set_current(pcs, ctx, b);
        // Cleared before the loop and tested at each entry, so a request raised while one square
        // is handled takes effect from the next one, before that block is set up.
        if (ctx->pass_signals_reapply) {
            set_md_pass_signals(scs, pcs, ctx);
            ctx->pass_signals_reapply = 0;
        }
        // Supplies the origin that the partition context load needs. The loaded context outlives
        // the second set-up in the shape loop, which does not touch those fields.
        md_init_block(pcs, ctx, s, b);
        md_load_partition_context(ctx);
        // The split flags of a pass without depth decision are final: no
        // square may drop the children it is split into.
        const bool depth_decided = !(ctx->pd_pass == 1 && ctx->pd1_depth_skip);
        if (depth_decided)
            md_children_cost_skip(scs, pcs, ctx, &skip_until, &skip);
        const uint32_t q = ctx->current_geometry->square_index;
        // Saving pays only if something will restore: a second non-square shape or the children of
        // a split. For the square followed by one other shape and no split, nothing reads the
        // saved set.
        const bool save_needed = tb->shape_count > 2 || (tb->shape_count == 2 && tb->shapes[0] != GEOM_SHAPE_NONE) ||
            ctx->blocks[q].split_flag;
        const uint32_t sq = ctx->current_geometry->square_size;
        // A skipped square tests no shapes, but still goes through the depth decision below.
        for (uint32_t j = 0; !skip && j < tb->shape_count; ++j) {
            const uint32_t shape = tb->shapes[j];
            const uint32_t first = shape_first(b, shape, sq);
            for (uint32_t k = first; k < first + kShapeBlocks[shape]; ++k) {
                set_current(pcs, ctx, k);
                md_init_block(pcs, ctx, s, k);
                mode_decision_block(pcs, ctx, tb, input);
                uint8_t stop = 0;
                md_nsq_block_done(pcs, ctx, k, &stop, j, save_needed);
                // Leaves only the current shape; the next one in the list is still tried.
                if (stop)
                    break;
            }
        }
        // The children must see the neighbours from before this square's shapes were tried. This
        // comes before the depth decision, as a restore after it would wipe out the winner's
        // entries.
        if (ctx->neighbors_saved && ctx->blocks[q].split_flag)
            md_copy_neighbor_arrays(pcs, ctx, MD_NA_SET_SQUARE, MD_NA_SET_WORKING, q);
        md_depth_decision_done(pcs, ctx, q);
        if (depth_decided && ctx->ctrls.split_similarity.enabled) {
            const BlockGeometry *g    = ctx->current_geometry;
            // The depth decision step may have made another block current while publishing, so the
            // square is taken from the current geometry again and can differ from q.
            const uint32_t       last = g->square_index;
            if (ctx->blocks[last].split_flag && ctx->block_coded[last] &&
                g->square_size <= ctx->ctrls.split_similarity.step && md_split_skip_check(ctx)) {
                // Square 5 with a subtree of 25 blocks sets the limit to 30, the first index after
                // all its descendants.
                skip       = 1;
                skip_until = last + g->square_subtree_size;
            }
        }
        // The saved set belongs to this square alone; keeping the flag would restore its state
        // into the next one.
        ctx->neighbors_saved = 0;
    }
}
