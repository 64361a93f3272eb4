/* Overlapped block motion compensation and the OBMC search target. */
#include "prediction/obmc_prediction.h"
#include "scaling/scaled_pictures.h"

#include "prediction/blend.h"
#include "prediction/inter_masks.h"
#include "prediction/inter_prediction.h"
#include "mode_decision/md_context.h"
#include "picture/pcs.h"
#include "picture/sequence_control_set.h"

// Improves a block's prediction near its top and left edges by mixing in what the neighbours'
// motion would predict there. A shared walk over the above or left neighbours hands each inter
// neighbour to a callback, which predicts a strip with that neighbour's motion, blends a strip
// into the block, or accumulates the weighted target for motion search. Strips must be built
// before they are blended. Above comes before left throughout, because the left step works on the
// result of the above step. The search target repeats that order and the same masks, so that its
// error matches the blended prediction.
RYX_KERNEL(OverlappableFn) ryx_av1_calc_target_weighted_pred_above;
RYX_KERNEL(OverlappableFn) ryx_av1_calc_target_weighted_pred_left;

namespace {

constexpr int32_t kMaxSb = 128;

// Searches the size tables for an exact width and height in luma samples. Dimensions that match no
// entry give BLOCK_INVALID, which callers must test before indexing a table with the result.
BlockSize block_size_of(int32_t w, int32_t h) {
    for (int32_t b = 0; b < BLOCK_SIZES_ALL; ++b)
        if (Block_Width[b] == w && Block_Height[b] == h)
            return (BlockSize)b;
    return BLOCK_INVALID;
}

// Row and column are relative to the block's top-left 4x4 unit, so -1 reaches the row above or the
// column to the left. Such an index is valid only when xd reports that side as available.
const MbModeInfo *grid_at(const MacroBlockD *xd, int32_t row, int32_t col) {
    return xd->mi[row * xd->mi_stride + col];
}

/* What the strip callbacks need. */
struct StripContext {
    const PictureControlSet *pcs;
    const AV1Common         *cm;
    int32_t                  mi_row, mi_col;
    const ObmcStrips        *strips;
    // Kept apart from xd because each strip callback overwrites the edge distances in xd, and the
    // next callback must start again from the block's own value.
    int32_t                  far_edge; /* the saved right (above) or bottom (left) distance */
    // Bit 0 selects luma. Either of bits 1 and 2 selects both chroma planes, since the callbacks
    // test them together.
    uint32_t                 component_mask;
    BlockSize                bsize;
    int32_t                  hbd;
};

// Predicts one neighbour's stretch of one plane into the strip buffer. pos_x and pos_y locate the
// stretch in the picture and strip_x and strip_y within the strip, in samples of that plane. Only
// the neighbour's first reference and first MV are used, even when it has two references.
void predict_strip(const StripContext &c, MacroBlockD *xd, const MbModeInfo *nb, int32_t plane, int32_t pos_x,
                   int32_t pos_y, int32_t strip_x, int32_t strip_y, int32_t w, int32_t h, int32_t ss_x,
                   int32_t ss_y) {
    const UdPictureBufferDesc *ref = ryx_aom_get_reference_picture(c.pcs, (uint8_t)nb->block_mi.ref_frame[0]);
    if (!ref)
        return;
    // Identity scale factors and the reference's own size hold unless scaling is enabled for the
    // picture, in which case they are replaced for this reference.
    ScaleFactors sf = c.pcs->scs->sf_identity;
    uint16_t     ref_w = (uint16_t)ref->width, ref_h = (uint16_t)ref->height;
    if (!c.pcs->ppcs->is_scaling_off)
        reference_scale_factors(c.pcs, ref, &sf, &ref_w, &ref_h);
    const int32_t  bd = c.hbd ? ref->bit_depth : 8;
    ConvolveParams cp = init_convolve_params(0, plane, nullptr, 0, 0, bd > 10 ? bd : 8);
    // A reference with a separate 2-bit plane keeps one byte per sample in its main plane. Its
    // offset must therefore not be doubled even for high bit depth, while the destination strip
    // still uses two bytes per sample.
    const int32_t  split = plane == 0 ? ref->plane_2bit_y != nullptr : ref->plane_2bit_cb != nullptr;
    const int32_t  bytes = c.hbd && !split ? 2 : 1;
    const int32_t  stride = plane == 0 ? ref->stride_y : ref->stride_cb;
    const int32_t  ox = plane ? ref->origin_x >> 1 : ref->origin_x, oy = plane ? ref->origin_y >> 1 : ref->origin_y;
    const uint8_t *base = plane == 0 ? ref->plane_y : plane == 1 ? ref->plane_cb : ref->plane_cr;
    const uint8_t *b2   = plane == 0 ? ref->plane_2bit_y : plane == 1 ? ref->plane_2bit_cb : ref->plane_2bit_cr;
    const int32_t  s2   = plane == 0 ? ref->stride_2bit_y : ref->stride_2bit_cb;
    const uint8_t *src  = base + ((size_t)oy * stride + ox) * bytes;
    // The 2-bit plane has its own stride, so its start is computed separately from that of the
    // main plane. It stays null when the reference has no such plane.
    const uint8_t *src2 = b2 ? b2 + (size_t)oy * s2 + ox : nullptr;
    uint8_t       *dst  = c.strips->buf[plane] + ((size_t)strip_y * c.strips->stride[plane] + strip_x) * (c.hbd ? 2 : 1);
    const InterInterCompoundData comp = compound_data_of(&nb->block_mi);
    ryx_aom_build_inter_predictor(c.pcs->scs, src, src2, dst, (uint16_t)pos_y, (uint16_t)pos_x, nb->block_mi.mv[0],
                                  &sf, &cp, nb->block_mi.interp_filters, &comp, nullptr, ref_w, ref_h,
                                  (uint8_t)w, (uint8_t)h, c.bsize, xd, stride, c.strips->stride[plane], plane, ss_y,
                                  ss_x, c.hbd ? bd : 8, 0, 0, (uint8_t)c.hbd, 0, nullptr);
}

/* The strips of one neighbour; kAbove: a neighbour above (columns move),
 * else one to the left (rows move), the transpose. */
template <bool kAbove>
void strip_cb(int32_t, MacroBlockD *xd, int32_t rel, int32_t size, const MbModeInfo *nb, void *ctx) {
    const StripContext &c    = *static_cast<const StripContext *>(ctx);
    // Edge distances are in 1/8 sample, hence 4 samples times 8 per unit. They are moved from the
    // block to the neighbour's stretch: with n4_w = 8, rel = 2 and size = 4, the right distance
    // grows by (8 - 4 - 2) * 32 = 64, the 8 samples of the block that lie to the right of the
    // stretch.
    const int32_t       near = -(((kAbove ? c.mi_col : c.mi_row) + rel) * 4 * 8);
    const int32_t       far  = ((kAbove ? xd->n4_w : xd->n4_h) - size - rel) * 4 * 8 + c.far_edge;
    (kAbove ? xd->mb_to_left_edge : xd->mb_to_top_edge)     = near;
    (kAbove ? xd->mb_to_right_edge : xd->mb_to_bottom_edge) = far;
    for (int32_t plane = 0; plane < 3; ++plane) {
        if (plane == 0 ? !(c.component_mask & 1) : !(c.component_mask & 6))
            continue;
        const int32_t ss_x = plane ? c.cm->subsampling_x : 0, ss_y = plane ? c.cm->subsampling_y : 0;
        if (obmc_skips_plane(c.bsize, kAbove ? 0 : 1, ss_x, ss_y))
            continue;
        /* Across the edge: half the block (4 .. 32 luma samples); along it: the neighbour. */
        const int32_t ss_across = kAbove ? ss_y : ss_x, ss_along = kAbove ? ss_x : ss_y;
        // A 16-high block gives 8 luma rows and, with vertical subsampling, 4 chroma rows; a
        // 128-high block is held to 32 and 16. The lower limit of 4 can make the strip deeper than
        // the blend needs, as for the chroma of an 8-high block, where 4 rows are built and 2 are
        // blended.
        const int32_t across = ryx_clamp((kAbove ? Block_Height[c.bsize] : Block_Width[c.bsize]) >> (ss_across + 1), 4,
                                         64 >> (ss_across + 1));
        const int32_t along  = (size * 4) >> ss_along;
        // Chroma positions are first rounded down to a multiple of 8 luma samples. Unit 3 is luma
        // position 12, but with subsampling its chroma position is 8 >> 1 = 4.
        const auto    pos    = [plane](int32_t units, int32_t ss) { return plane ? ((units * 4) & ~7) >> ss : units * 4; };
        // The offset inside the strip uses the same rounding as the picture position. For even rel
        // it equals the unrounded offset that the blend callback uses, so both address the same
        // samples.
        const int32_t offset = ((rel * 4) & ~(plane ? 7 : 0)) >> ss_along;
        if (kAbove)
            predict_strip(c, xd, nb, plane, pos(c.mi_col + rel, ss_x), pos(c.mi_row, ss_y), offset, 0, along, across,
                          ss_x, ss_y);
        else
            predict_strip(c, xd, nb, plane, pos(c.mi_col, ss_x), pos(c.mi_row + rel, ss_y), 0, offset, across, along,
                          ss_x, ss_y);
    }
}

// State shared by the blend callbacks of both directions. The strips pointer is switched from the
// above set to the left set between the two walks.
struct BlendContext {
    const AV1Common     *cm;
    BlockSize            bsize;
    uint8_t             *dst[3];
    int32_t              dst_stride[3];
    const ObmcStrips    *strips;
    uint32_t             component_mask;
    int32_t              hbd;
};

// Blends one neighbour's stretch into the prediction in place. The prediction is both the first
// source and the destination, so the mask gives the weight of what is already there and 64 minus
// the mask that of the neighbour's strip.
template <bool kAbove>
void blend_cb(int32_t, MacroBlockD *, int32_t rel, int32_t size, const MbModeInfo *, void *ctx) {
    const BlendContext &c       = *static_cast<const BlendContext *>(ctx);
    // Half the block's side, at most 32 luma samples. This must not exceed the depth built by the
    // strip callback, or the blend would read samples that were never predicted.
    const int32_t       overlap = (kAbove ? ryx_clamp(Block_Height[c.bsize], 0, 64) : ryx_clamp(Block_Width[c.bsize], 0, 64)) >> 1;
    const int32_t       bytes   = c.hbd ? 2 : 1;
    for (int32_t plane = 0; plane < 3; ++plane) {
        if (plane == 0 ? !(c.component_mask & 1) : !(c.component_mask & 6))
            continue;
        const int32_t ss_x = plane ? c.cm->subsampling_x : 0, ss_y = plane ? c.cm->subsampling_y : 0;
        if (obmc_skips_plane(c.bsize, kAbove ? 0 : 1, ss_x, ss_y))
            continue;
        // The mask is chosen by the overlap in this plane's own samples, so a luma overlap of 8
        // uses the 8-entry mask and its subsampled chroma the 4-entry one.
        const int32_t  ov   = overlap >> (kAbove ? ss_y : ss_x);
        const uint8_t *mask = ryx_av1_get_obmc_mask(ov);
        const int32_t  ds   = c.dst_stride[plane];
        const int32_t  ss   = c.strips->stride[plane];
        if (kAbove) {
            const int32_t col = (rel * 4) >> ss_x, w = (size * 4) >> ss_x;
            uint8_t       *d   = c.dst[plane] + (size_t)col * bytes;
            const uint8_t *s   = c.strips->buf[plane] + (size_t)col * bytes;
            if (c.hbd)
                ryx_aom_highbd_blend_a64_vmask_16bit((uint16_t *)d, ds, (const uint16_t *)d, ds, (const uint16_t *)s,
                                                     ss, mask, w, ov, 10);
            else
                ryx_aom_blend_a64_vmask(d, ds, d, ds, s, ss, mask, w, ov);
        } else {
            const int32_t row = (rel * 4) >> ss_y, h = (((rel + size) * 4) >> ss_y) - row;
            uint8_t       *d   = c.dst[plane] + (size_t)row * ds * bytes;
            const uint8_t *s   = c.strips->buf[plane] + (size_t)row * ss * bytes;
            if (c.hbd)
                ryx_aom_highbd_blend_a64_hmask_16bit((uint16_t *)d, ds, (const uint16_t *)d, ds, (const uint16_t *)s,
                                                     ss, mask, ov, h, 10);
            else
                ryx_aom_blend_a64_hmask(d, ds, d, ds, s, ss, mask, ov, h);
        }
    }
}

// Walks the units along one edge and calls fn with the start relative to the block and the size in
// 4x4 units. Intra neighbours are stepped over without using up max_count. For a 64-wide block
// with 8-wide inter neighbours above, the limit of 4 ends the walk after 32 samples, and the rest
// of the edge gets no overlap.
template <bool kAbove>
void foreach_overlappable(int32_t hbd, const AV1Common *cm, MacroBlockD *xd, int32_t pos, int32_t max_count,
                          OverlappableFn fn, void *fun_ctx) {
    if (kAbove ? !xd->up_available : !xd->left_available)
        return;
    const int32_t n4  = kAbove ? xd->n4_w : xd->n4_h;
    const int32_t lim = kAbove ? cm->mi_cols : cm->mi_rows;
    // Units beyond the picture are not visited. The size passed to fn is capped by the block's
    // side but not by this end, so a neighbour that crosses the picture edge is passed whole.
    const int32_t end = pos + n4 < lim ? pos + n4 : lim;
    int32_t       count = 0;
    for (int32_t p = pos; p < end && count < max_count;) {
        const auto at = [&](int32_t q) { return kAbove ? grid_at(xd, -1, q - pos) : grid_at(xd, q - pos, -1); };
        const MbModeInfo *nb   = at(p);
        int32_t           step = kAbove ? Num_4x4_Blocks_Wide[nb->bsize] : Num_4x4_Blocks_High[nb->bsize];
        // A neighbour of 128 samples is taken in pieces of 64, and each piece counts towards
        // max_count.
        step                   = step < 16 ? step : 16;
        // Neighbours one unit long are handled in pairs, with the odd unit standing for both. At p
        // = 8 the record of unit 9 is used for units 8 and 9, and the walk goes on at 10. This
        // keeps every stretch at least 8 luma samples long.
        if (step == 1) {
            p    = p & ~1;
            nb   = at(p + 1);
            step = 2;
        }
        if (nb->block_mi.ref_frame[0] > INTRA_FRAME) {
            fn(hbd, xd, p - pos, n4 < step ? n4 : step, nb, fun_ctx);
            ++count;
        }
        p += step;
    }
}

// Rounds down to a power of two: 8 units give 3. Inputs of 0 and 1 both give 0, for which the
// neighbour limit is 0.
int32_t side_log2(int32_t n4) {
    int32_t l = 0;
    while ((1 << (l + 1)) <= n4) ++l;
    return l;
}

} // namespace

extern "C" {

// Takes the log2 of the side in 4x4 units. An 8-sample side is 2 units, log2 1, and allows one
// neighbour; 16 allows two, 32 three, and both 64 and 128 four. Values outside the table are
// clamped to its ends.
int32_t obmc_max_neighbours(int32_t log2_side) {
    static const int32_t limits[6] = {0, 1, 2, 3, 4, 4};
    return limits[ryx_clamp(log2_side, 0, 5)];
}

void foreach_overlappable_above(int32_t hbd, const AV1Common *cm, MacroBlockD *xd, int32_t mi_col, int32_t max_count,
                                OverlappableFn fn, void *fun_ctx) {
    foreach_overlappable<true>(hbd, cm, xd, mi_col, max_count, fn, fun_ctx);
}

void foreach_overlappable_left(int32_t hbd, const AV1Common *cm, MacroBlockD *xd, int32_t mi_row, int32_t max_count,
                               OverlappableFn fn, void *fun_ctx) {
    foreach_overlappable<false>(hbd, cm, xd, mi_row, max_count, fn, fun_ctx);
}

// Fills the strip buffers for the sides that are available and leaves the others untouched. The
// blend walks must see the same neighbours, so they use the same availability flags and limits.
void build_obmc_neighbour_strips(uint32_t component_mask, BlockSize bsize, const PictureControlSet *pcs,
                                 const MacroBlockD *xd_in, int32_t mi_row, int32_t mi_col, const ObmcStrips *above,
                                 const ObmcStrips *left, int32_t hbd) {
    const AV1Common *cm = pcs->ppcs->av1_cm;
    // The caller's descriptor stays unchanged because the callbacks write into this copy.
    MacroBlockD      xd = *xd_in; /* the edge distances change during the scans */
    xd.bsize            = bsize;
    if (xd.up_available) {
        const int32_t this_h = xd.n4_h * 4, pred_h = this_h < 64 ? this_h / 2 : 32;
        StripContext  c{pcs, cm, mi_row, mi_col, above, xd.mb_to_right_edge, component_mask, bsize, hbd};
        // The above strip ends before the block does, so its bottom is farther from the picture's
        // bottom edge. A 16-high block has an 8-row strip, which adds 8 * 8 = 64 in 1/8 samples.
        xd.mb_to_bottom_edge += (this_h - pred_h) * 8;
        foreach_overlappable_above(hbd, cm, &xd, mi_col, obmc_max_neighbours(side_log2(xd.n4_w)), strip_cb<true>, &c);
        // The above walk left the distances of its last neighbour in the copy. Without this reset
        // the left walk would inherit wrong left, right and bottom distances.
        xd = *xd_in;
        xd.bsize = bsize;
    }
    if (xd.left_available) {
        const int32_t this_w = xd.n4_w * 4, pred_w = this_w < 64 ? this_w / 2 : 32;
        StripContext  c{pcs, cm, mi_row, mi_col, left, xd.mb_to_bottom_edge, component_mask, bsize, hbd};
        xd.mb_to_right_edge += (this_w - pred_w) * 8;
        foreach_overlappable_left(hbd, cm, &xd, mi_row, obmc_max_neighbours(side_log2(xd.n4_h)), strip_cb<false>, &c);
    }
}

// Blends the above strips and then the left ones into pred_pic. In the top-left corner, where both
// overlap, the left blend works on samples already mixed with the above strip, so swapping the
// walks would change the result.
void blend_obmc_neighbours(const PictureControlSet *pcs, const MacroBlockD *xd_in, BlockSize bsize, int32_t mi_row,
                           int32_t mi_col, UdPictureBufferDesc *pred_pic, uint16_t dst_x, uint16_t dst_y,
                           uint32_t component_mask, const ObmcStrips *above, const ObmcStrips *left, int32_t hbd) {
    const AV1Common *cm    = pcs->ppcs->av1_cm;
    MacroBlockD      xd    = *xd_in;
    const int32_t    bytes = hbd ? 2 : 1;
    BlendContext     c{cm, bsize, {}, {}, above, component_mask, hbd};
    c.dst_stride[0] = pred_pic->stride_y;
    c.dst_stride[1] = pred_pic->stride_cb;
    c.dst_stride[2] = pred_pic->stride_cr;
    c.dst[0] = pred_pic->plane_y + ((size_t)(pred_pic->origin_y + dst_y) * pred_pic->stride_y + pred_pic->origin_x + dst_x) * bytes;
    // Chroma starts at the luma position rounded down to 8 and halved, matching the positions used
    // when the strips were predicted: dst_x = 12 adds 4 chroma samples. The Cb stride serves for
    // both planes' offset, so the two chroma strides must be equal.
    const size_t coff = (size_t)((pred_pic->origin_y + (dst_y & ~7)) >> 1) * pred_pic->stride_cb +
        ((pred_pic->origin_x + (dst_x & ~7)) >> 1);
    // An absent chroma plane stays null, so component_mask must not select chroma for such a
    // picture.
    c.dst[1] = pred_pic->plane_cb ? pred_pic->plane_cb + coff * bytes : nullptr;
    c.dst[2] = pred_pic->plane_cr ? pred_pic->plane_cr + coff * bytes : nullptr;
    foreach_overlappable_above(hbd, cm, &xd, mi_col, obmc_max_neighbours(side_log2(xd.n4_w)), blend_cb<true>, &c);
    c.strips = left;
    foreach_overlappable_left(hbd, cm, &xd, mi_row, obmc_max_neighbours(side_log2(xd.n4_h)), blend_cb<false>, &c);
}

// Builds strips in the context's buffers for the selected planes and records which ones are there.
// Each plane gets a full luma-sized area with the block width as stride, chroma included, and
// readers must compute the same layout.
void ryx_aom_build_obmc_neighbor_predictions(const PictureControlSet *pcs, ModeDecisionContext *ctx,
                                             uint32_t component_mask) {
    const BlockGeometry *g     = ctx->current_geometry;
    const int32_t        hbd   = ctx->hbd_md != 0;
    const int32_t        bytes = hbd ? 2 : 1;
    const size_t         area  = (size_t)g->width * g->height * bytes;
    ObmcStrips           above, left;
    for (int32_t p = 0; p < 3; ++p) {
        above.buf[p]    = ctx->obmc_above_strips + p * area;
        left.buf[p]     = ctx->obmc_left_strips + p * area;
        above.stride[p] = left.stride[p] = g->width;
    }
    build_obmc_neighbour_strips(component_mask, (BlockSize)g->block_size, pcs, ctx->current_block->mbd,
                                ctx->blk_origin_y >> 2, ctx->blk_origin_x >> 2, &above, &left, hbd);
    if (component_mask & 1) {
        ctx->obmc_luma_ready       = 1;
        ctx->obmc_luma_ready_16bit = (uint8_t)hbd;
    }
    // Set only when both chroma bits were requested. It is not cleared here, so it has to be reset
    // before another block reuses the buffers.
    if ((component_mask & 6) == 6)
        ctx->obmc_chroma_ready = 1;
}

// Applies the overlap to an existing prediction in pred_pic, so the block's own prediction must be
// there first. bo_x and bo_y give the block's place in the picture, dst_x and dst_y its place in
// pred_pic. A block whose dimensions match no block size is left unchanged.
void build_obmc_prediction(const PictureControlSet *pcs, const MdBlock *blk_ptr, uint8_t use_ctx_strips,
                           ModeDecisionContext *ctx, uint16_t bo_x, uint16_t bo_y, UdPictureBufferDesc *pred_pic,
                           uint16_t dst_x, uint16_t dst_y, uint32_t component_mask, int32_t bit_depth,
                           uint8_t is16bit) {
    const int32_t      hbd = bit_depth > 8 || is16bit;
    const MacroBlockD *xd  = blk_ptr->mbd;
    const BlockSize    bsize = block_size_of(xd->n4_w * 4, xd->n4_h * 4);
    if (bsize == BLOCK_INVALID)
        return;
    const int32_t mi_row = bo_y >> 2, mi_col = bo_x >> 2;
    if (use_ctx_strips) {
        /* The luma strips are built on every call (which also covers strips
         * built before with the other sample width); chroma once per block. */
        ryx_aom_build_obmc_neighbor_predictions(pcs, ctx, 1);
        if (!ctx->obmc_chroma_ready && (component_mask == 6 || component_mask == 7))
            ryx_aom_build_obmc_neighbor_predictions(pcs, ctx, 6);
        const BlockGeometry *g     = ctx->current_geometry;
        // The plane spacing follows hbd_md, as when the strips were built, while the blend reads
        // samples by hbd. The two must agree on the sample width.
        const size_t         area  = (size_t)g->width * g->height * (ctx->hbd_md ? 2 : 1);
        ObmcStrips           above, left;
        for (int32_t p = 0; p < 3; ++p) {
            above.buf[p]    = ctx->obmc_above_strips + p * area;
            left.buf[p]     = ctx->obmc_left_strips + p * area;
            above.stride[p] = left.stride[p] = g->width;
        }
        blend_obmc_neighbours(pcs, xd, bsize, mi_row, mi_col, pred_pic, dst_x, dst_y, component_mask, &above, &left,
                              hbd);
        return;
    }
    /* Encode pass: strips of the block in local buffers, stride = block width. */
    const int32_t bytes = hbd ? 2 : 1;
    const size_t  plane_bytes = (size_t)kMaxSb * kMaxSb * bytes;
    // Room for three planes of 128x128 at two bytes per sample, 98304 bytes for each of the two
    // buffers, all on the stack. With one-byte samples the planes are packed closer and part of
    // the space is unused.
    uint8_t       above_buf[3 * kMaxSb * kMaxSb * 2];
    uint8_t       left_buf[3 * kMaxSb * kMaxSb * 2];
    ObmcStrips    above, left;
    for (int32_t p = 0; p < 3; ++p) {
        above.buf[p]    = above_buf + p * plane_bytes;
        left.buf[p]     = left_buf + p * plane_bytes;
        above.stride[p] = left.stride[p] = Block_Width[bsize];
    }
    build_obmc_neighbour_strips(component_mask, bsize, pcs, xd, mi_row, mi_col, &above, &left, hbd);
    blend_obmc_neighbours(pcs, xd, bsize, mi_row, mi_col, pred_pic, dst_x, dst_y, component_mask, &above, &left, hbd);
}

// Applies the overlap to a candidate's prediction during mode decision. The context's strips are
// used except in a 16-bit re-prediction, which builds its own local ones. Chroma is included only
// when the context asks for it, and the return value is always 0.
int32_t ryx_aom_md_obmc_prediction(uint8_t is16bit, ModeDecisionContext *ctx, const PictureControlSet *pcs,
                                   ModeDecisionCandidateBuffer *cand_bf) {
    const BlockGeometry *g = ctx->current_geometry;
    build_obmc_prediction(pcs, ctx->current_block, (uint8_t)!ctx->is_16bit_repredict, ctx, ctx->blk_origin_x,
                          ctx->blk_origin_y, cand_bf->prediction, g->origin_x, g->origin_y,
                          ctx->predict_chroma ? 7u : 1u,
                          is16bit ? 10 : 8, 0);
    return 0;
}

// Stores the above neighbour's weighted samples and the weight left for the block's own
// prediction, at a scale of 64. It assigns rather than accumulates, so it must run before the left
// step. Columns without an inter neighbour keep the initial 0 and 64.
void ryx_av1_calc_target_weighted_pred_above_c(int32_t, MacroBlockD *, int32_t rel_pos, int32_t size,
                                               const MbModeInfo *, void *fun_ctx) {
    const ObmcTargetContext *c    = static_cast<const ObmcTargetContext *>(fun_ctx);
    const uint8_t           *mask = ryx_av1_get_obmc_mask(c->overlap);
    for (int32_t i = 0; i < c->overlap; ++i)
        for (int32_t j = rel_pos * 4; j < (rel_pos + size) * 4; ++j) {
            c->wsrc[i * c->bw + j] = (64 - mask[i]) * c->above[i * c->above_stride + j];
            c->mask[i * c->bw + j] = mask[i];
        }
}

// Folds the left neighbour into values already scaled to 4096. With above mask 48 and sample 100,
// and left mask 32 and sample 60, wsrc goes from 16 * 100 * 64 = 102400 to 1600 * 32 + 60 * 64 *
// 32 = 174080, and the mask from 3072 to 48 * 32 = 1536. The right shift by 6 loses nothing
// because the caller has just multiplied by 64.
void ryx_av1_calc_target_weighted_pred_left_c(int32_t, MacroBlockD *, int32_t rel_pos, int32_t size,
                                              const MbModeInfo *, void *fun_ctx) {
    const ObmcTargetContext *c    = static_cast<const ObmcTargetContext *>(fun_ctx);
    const uint8_t           *mask = ryx_av1_get_obmc_mask(c->overlap);
    for (int32_t i = rel_pos * 4; i < (rel_pos + size) * 4; ++i)
        for (int32_t j = 0; j < c->overlap; ++j) {
            int32_t *w = &c->wsrc[i * c->bw + j];
            int32_t *m = &c->mask[i * c->bw + j];
            *w         = (*w >> 6) * mask[j] + (c->left[i * c->left_stride + j] * 64) * (64 - mask[j]);
            *m         = (*m >> 6) * mask[j];
        }
}

// Prepares wsrc and mask so that a search can score a candidate sample p by wsrc - p * mask, which
// is 4096 times the error after blending. The above and left inputs are 8-bit luma strips laid out
// from the block's origin. A block larger than obmc_max_size returns early and leaves the arrays
// as they were.
void precompute_obmc_data(const PictureControlSet *pcs, ModeDecisionContext *ctx, const AV1Common *cm,
                          MacroBlockD *xd, int32_t mi_row, int32_t mi_col, const uint8_t *above, int32_t above_stride,
                          const uint8_t *left, int32_t left_stride) {
    const int32_t bw = xd->n4_w * 4, bh = xd->n4_h * 4;
    if (bw > ctx->obmc_max_size || bh > ctx->obmc_max_size)
        return;
    ObmcTargetContext c{ctx->obmc_wsrc, ctx->obmc_mask, above, above_stride, left, left_stride, 0, bw};
    // The starting state means no neighbour contribution and full weight for the block's own
    // prediction. Samples that no callback reaches end with a mask of 64 * 64 = 4096.
    for (int32_t i = 0; i < bw * bh; ++i) {
        c.wsrc[i] = 0;
        c.mask[i] = 64;
    }
    if (xd->up_available) {
        c.overlap = (bh < 64 ? bh : 64) >> 1;
        foreach_overlappable_above(0, cm, xd, mi_col, obmc_max_neighbours(side_log2(xd->n4_w)),
                                   ryx_av1_calc_target_weighted_pred_above, &c);
    }
    // Raises the scale from 64 to 4096 for the whole block, even when no left neighbour exists, so
    // that the final subtraction uses one scale everywhere.
    for (int32_t i = 0; i < bw * bh; ++i) {
        c.wsrc[i] *= 64;
        c.mask[i] *= 64;
    }
    if (xd->left_available) {
        // The context is shared by both walks, so the overlap must be set again here, this time
        // from the width.
        c.overlap = (bw < 64 ? bw : 64) >> 1;
        foreach_overlappable_left(0, cm, xd, mi_row, obmc_max_neighbours(side_log2(xd->n4_h)),
                                  ryx_av1_calc_target_weighted_pred_left, &c);
    }
    const UdPictureBufferDesc *src = pcs->ppcs->enhanced_picture;
    const uint8_t *s = src->plane_y + (size_t)(src->origin_y + mi_row * 4) * src->stride_y + src->origin_x + mi_col * 4;
    // Turns the neighbours' sum into the target the block's own prediction has to meet. With
    // source 90 and a sum of 174080, wsrc is 368640 - 174080 = 194560; at mask 1536 the best
    // prediction is about 127. The result can be negative when the neighbours alone exceed the
    // source.
    for (int32_t i = 0; i < bh; ++i)
        for (int32_t j = 0; j < bw; ++j) c.wsrc[i * bw + j] = s[i * src->stride_y + j] * 4096 - c.wsrc[i * bw + j];
}

} // extern "C"
