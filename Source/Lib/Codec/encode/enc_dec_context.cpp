/*
 * Makes one block current in the thread's context and in its mode-decision context together, so
 * that the two stay in step.
 */
#include "encode/enc_dec_context.h"

extern "C" MdBlock *enc_dec_set_current_block(EncDecContext *ctx, const BlockGeometryTable *table, uint32_t index,
                                              uint32_t x0, uint32_t y0) {
    ModeDecisionContext *md = ctx->md_ctx;
    MdBlock             *b  = &md->blocks[index];
    const BlockGeometry *g  = get_block_geometry(table, index);
    md->current_block       = b;
    md->current_geometry    = g;
    ctx->blk_ptr            = b;
    ctx->blk_geom           = g;
    b->mds_index            = (uint16_t)index;
    // Superblock origin plus offset inside it: x0 = 64 and origin_x = 16 give 80.
    ctx->blk_org_x          = (uint16_t)(x0 + g->origin_x);
    ctx->blk_org_y          = (uint16_t)(y0 + g->origin_y);
    md->blk_origin_x        = ctx->blk_org_x;
    md->blk_origin_y        = ctx->blk_org_y;
    return b;
}
