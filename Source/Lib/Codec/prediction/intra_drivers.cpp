/* Intra prediction drivers of mode decision, inter-intra and open-loop analysis. */
#include "prediction/intra_drivers.h"

#include <string.h>

#include "common/av1_tables.h"
#include "mode_decision/md_inter_prediction.h"
#include "base/mem_utils.h"
#include "common/neighbor_arrays.h"

namespace {

// Feeds the intra predictors from two sources. Mode decision and inter-intra share one path:
// neighbour samples are copied from the reconstruction arrays into local rows, and the block
// predictor writes the result at 8 or 16 bits. The open-loop path reads its neighbours from a
// picture plane instead and runs in steps: gather the reference samples, filter them in place,
// then dispatch to a predictor. The gathering step stores the corner in element 0, while the later
// steps expect pointers to the sample after it.
constexpr uint32_t kUvCflPred = 13;
const int32_t      kInterintraToIntra[4] = {DC_PRED, V_PRED, H_PRED, SMOOTH_PRED};

// Neighbour rows read from a reconstruction array: element 0 the corner.
template <class T> struct Rows {
    // Room for the corner and two block sides of up to 128 samples. Both rows start zeroed, so
    // samples that are not copied stay 0.
    T above[1 + 2 * 128] = {}, left[1 + 2 * 128] = {};
};

template <class T>
void rows_from_array(Rows<T> &r, const NeighborArray *na, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                     uint32_t sb, int32_t m_top, int32_t m_left) {
    const T *top = (const T *)na->top_array, *left = (const T *)na->left_array;
    if (y)
        memcpy(r.above + 1, top + x, (size_t)w * m_top * sizeof(T));
    if (x) {
        // The doubled left length is used only while it stays inside the superblock. With sb = 64,
        // h = 16 and m_left = 2, a block at y % sb = 48 would reach 80 and falls back to 16
        // samples; at 32 it reaches exactly 64 and keeps 32.
        const uint32_t n = (y % sb) + h * m_left > sb ? h : h * m_left;
        memcpy(r.left + 1, left + y, (size_t)n * sizeof(T));
    }
    // Corner samples are stored by picture diagonal. Adding max_pic_h before subtracting y keeps
    // the index from going below zero when y exceeds x.
    if (x && y)
        r.above[0] = r.left[0] = ((const T *)na->top_left_array)[na->max_pic_h + x - y];
}

// One plane of one block through the block intra predictor.
void predict_plane(ModeDecisionContext *ctx, const PictureControlSet *pcs, UdPictureBufferDesc *dst, int32_t plane,
                   int32_t mode, int32_t delta, int32_t m_top, int32_t m_left, TxSize tx_size, int32_t use_palette,
                   const PalettePredictionInfo *palette, int32_t filter_intra_mode, int32_t col_off,
                   int32_t row_off, uint32_t dst_x, uint32_t dst_y) {
    const BlockGeometry *geom = ctx->current_geometry;
    const bool           chroma = plane != 0;
    const uint32_t x  = chroma ? ctx->round_origin_x >> 1 : ctx->blk_origin_x;
    const uint32_t y  = chroma ? ctx->round_origin_y >> 1 : ctx->blk_origin_y;
    const uint32_t w  = chroma ? geom->width_uv : geom->width, h = chroma ? geom->height_uv : geom->height;
    const uint32_t sb = chroma ? ctx->sb_size >> 1 : ctx->sb_size;
    MacroBlockD   *xd = ctx->current_block->mbd;
    const SequenceHeader *seq = &pcs->scs->seq_header;
    if (ctx->hbd_md) {
        Rows<uint16_t> r;
        rows_from_array(r, ctx->neighbors.recon_16bit[plane], x, y, w, h, sb, m_top, m_left);
        // Stage 0 makes the predictor write at (dst_x, dst_y). The block origins passed on are
        // luma positions for chroma planes too, unlike x and y above.
        ryx_aom_intra_prediction_hbd(10, 0, geom, xd, (int32_t)w, (int32_t)h, tx_size, (PredictionMode)mode, delta,
                                     use_palette, palette, filter_intra_mode, r.above, r.left, dst, col_off,
                                     row_off, plane, (BlockSize)geom->block_size, ctx->blk_origin_x,
                                     ctx->blk_origin_y, ctx->blk_origin_x, ctx->blk_origin_y, dst_x, dst_y, seq);
    } else {
        Rows<uint8_t> r;
        rows_from_array(r, ctx->neighbors.recon[plane], x, y, w, h, sb, m_top, m_left);
        ryx_aom_intra_prediction_lbd(0, geom, xd, (int32_t)w, (int32_t)h, tx_size, (PredictionMode)mode, delta,
                                     use_palette, palette, filter_intra_mode, r.above, r.left, dst, col_off,
                                     row_off, plane, (BlockSize)geom->block_size, ctx->blk_origin_x,
                                     ctx->blk_origin_y, ctx->blk_origin_x, ctx->blk_origin_y, dst_x, dst_y, seq);
    }
}

// Relies on the directional modes being contiguous in the enum; plain vertical and horizontal
// count as directional.
bool is_directional(int32_t mode) { return mode >= V_PRED && mode <= D67_PRED; }

} // namespace

extern "C" {

// Each pair is above, then left: for an 8x8 block, {2, 1} copies 16 samples above and 8 to the
// left.
const uint8_t intra_mode_neighbour_multipliers[INTRA_MODES][2] = {
    {1, 1}, {1, 1}, {1, 1}, {2, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 2}, {2, 1}, {1, 1}, {1, 1}, {1, 1}, {2, 2}};

const MdPredictionFn md_prediction_function_table[2] = {md_intra_prediction, ryx_aom_md_inter_prediction};

int32_t md_intra_prediction(uint8_t, ModeDecisionContext *ctx, const PictureControlSet *pcs,
                            ModeDecisionCandidateBuffer *cand_bf) {
    const ModeDecisionCandidate *cand = cand_bf->cand;
    const BlockGeometry         *geom = ctx->current_geometry;
    const int32_t                depth = cand->block_mi.tx_depth;
    for (int32_t plane = ctx->chroma_only ? 1 : 0; plane < (ctx->predict_chroma ? 3 : 1); ++plane) {
        int32_t mode = (int32_t)(plane ? cand->block_mi.uv_mode : cand->block_mi.pred_mode);
        // This must come before the multiplier lookup, because the table ends at mode 12.
        if (plane && (uint32_t)mode == kUvCflPred)
            mode = DC_PRED; // chroma from luma starts from its DC prediction
        const int32_t delta  = cand->block_mi.angle_delta[plane ? 1 : 0];
        // A non-zero delta turns the angle away from the mode's nominal one, so two sides' worth
        // of samples is copied in both directions.
        const int32_t m_top  = delta ? 2 : intra_mode_neighbour_multipliers[mode][0];
        const int32_t m_left = delta ? 2 : intra_mode_neighbour_multipliers[mode][1];
        const int32_t palette = !plane && cand->palette_pred && cand->palette_size[0];
        // Chroma positions are halved and rounded down to a multiple of 4: a luma origin of 12
        // gives 6, then 4.
        const uint32_t dst_x  = plane ? (geom->origin_x >> 1) & ~3u : geom->origin_x;
        const uint32_t dst_y  = plane ? (geom->origin_y >> 1) & ~3u : geom->origin_y;
        predict_plane(ctx, pcs, cand_bf->prediction, plane, mode, delta, m_top, m_left,
                      (TxSize)(plane ? geom->tx_size_uv[depth] : geom->tx_size[depth]), palette, cand->palette_pred,
                      plane ? FILTER_INTRA_MODE_NONE : cand->block_mi.filter_intra_mode, 0, 0, dst_x, dst_y);
    }
    return UD_ErrorNone;
}

void precompute_interintra_intra_prediction(ModeDecisionContext *ctx, const PictureControlSet *pcs,
                                            uint32_t interintra_mode, UdPictureBufferDesc *dst) {
    const BlockGeometry *geom = ctx->current_geometry;
    // Luma only, with delta 0 and double-length neighbours whatever the mode. The transform offset
    // is in 4-sample units, so 8 samples become 2. The mask keeps the mode index within the
    // four-entry table.
    predict_plane(ctx, pcs, dst, 0, kInterintraToIntra[interintra_mode & 3], 0, 2, 2, (TxSize)geom->tx_size[0], 0,
                  nullptr, FILTER_INTRA_MODE_NONE, (geom->tx_origin_x[0][0][0] - geom->origin_x) / 4,
                  (geom->tx_origin_y[0][0][0] - geom->origin_y) / 4, 0, 0);
}

void precompute_interintra_intra_predictions(const PictureControlSet *pcs, ModeDecisionContext *ctx) {
    for (uint32_t m = 0; m < 4; ++m) {
        UdPictureBufferDesc dst{};
        dst.plane_y  = ctx->intrapred_buf[m];
        // The stride equals the block width, so each prediction is packed without gaps and must be
        // read back with that stride.
        dst.stride_y = ctx->current_geometry->width;
        precompute_interintra_intra_prediction(ctx, pcs, m, &dst);
    }
}

int32_t ryx_aom_intra_refs_from_buffer(uint8_t flag, uint8_t update_above, uint8_t *above, uint8_t *left,
                                       const uint8_t *plane, uint32_t stride, int32_t x, int32_t y, int32_t width,
                                       int32_t height, int32_t pic_width, int32_t pic_height) {
    const int32_t na_max = flag ? 2 * width : width, nl_max = flag ? 2 * height : height;
    // Defaults for samples that are not filled in later. A block at the picture's top-left keeps
    // them, with 128 as its corner.
    memset(above, 127, (size_t)na_max + 1);
    memset(left, 129, (size_t)nl_max + 1);
    const uint8_t *src = plane + (ptrdiff_t)y * stride + x;
    const int32_t  na  = na_max < pic_width - x ? na_max : pic_width - x;
    // The left samples are limited with the above count: callers use squares.
    const int32_t nl = na_max < pic_height - y ? na_max : pic_height - y;
    if (x && y) {
        above[0] = left[0] = src[-(ptrdiff_t)stride - 1];
    } else {
        above[0] = left[0] = 128;
        if (x)
            left[0] = src[-1];
        else if (!y)
            return 0;
        else {
            // At the left picture edge the sample above the block stands in for the corner and the
            // left column.
            memset(left, src[-(ptrdiff_t)stride], (size_t)nl + 1);
            above[0] = src[-(ptrdiff_t)stride];
        }
    }
    if (x) {
        for (int32_t i = 0; i < nl; ++i) left[1 + i] = src[(ptrdiff_t)i * stride - 1];
        // For a 16x16 block this sets left[17] to left[32] to left[16], replacing the bottom-left
        // samples just read with copies of the last one beside the block.
        if (flag)
            for (int32_t k = 0; k < height; ++k) left[1 + na_max - height + k] = left[na_max - height];
    }
    if (!y) {
        // On the top picture row there is nothing above, so a left sample is repeated: left[1]
        // when the whole span fits in the picture.
        memset(above, left[1 + na_max - na], (size_t)na + 1);
        return 0;
    }
    if (update_above)
        ryx_memcpy(above + 1, src - stride, (size_t)na);
    if (flag && x)
        for (int32_t k = 0; k < width; ++k) above[1 + width + k] = above[width];
    return 0;
}

int32_t ryx_aom_intra_refs_from_picture(uint8_t flag, uint8_t update_above, uint8_t *above, uint8_t *left,
                                        const UdPictureBufferDesc *src, uint32_t stride, int32_t x, int32_t y,
                                        int32_t width, int32_t height) {
    // Skipping the picture's origin offset makes x and y relative to the picture area, not to the
    // start of the buffer.
    return ryx_aom_intra_refs_from_buffer(flag, update_above, above, left,
                                          src->plane_y + (size_t)src->origin_y * stride + src->origin_x, stride, x, y,
                                          width, height, src->width, src->height);
}

void open_loop_intra_edge_filter(void *, int32_t mode, int32_t pic_width, int32_t pic_height, int32_t angle,
                                 int32_t x, int32_t y, uint8_t *above, uint8_t *left) {
    const int32_t ext = intra_mode_edge_needs[mode];
    bool need_left = ext & 2, need_above = ext & 4, need_corner = ext & 16;
    // For directional modes the angle decides instead of the table: between 90 and 180 both edges
    // are needed.
    if (is_directional(mode)) {
        need_corner = true;
        need_above  = angle < 180;
        need_left   = angle > 90;
    }
    const int32_t aligned_w = (pic_width + 15) & ~15, aligned_h = (pic_height + 15) & ~15;
    const int32_t n_top  = y > 0 ? (16 < aligned_w - x + 16 ? 16 : aligned_w - x + 16) : 0;
    const int32_t n_left = x > 0 ? (16 < aligned_h - y + 16 ? 16 : aligned_h - y + 16) : 0;
    if (angle != 90 && angle != 180) {
        // Stepping back by k puts the corner at element 0 of the filtered run, where it feeds the
        // taps but is not changed.
        const int32_t k = need_corner ? 1 : 0;
        // Done before either edge is filtered, so both filters see the same smoothed corner.
        if (need_above && need_left)
            smooth_edge_corner(above, left);
        // Below 90 degrees the run also covers the top-right: 16 + 1 + 16 = 33 elements. At 45
        // degrees the strength is 3, at 67 it is 2.
        if (need_above && n_top > 0)
            ryx_av1_filter_intra_edge(above - k, n_top + k + (angle < 90 ? 16 : 0),
                                      intra_edge_filter_strength(16, 16, angle - 90, 0));
        if (need_left && n_left > 0)
            ryx_av1_filter_intra_edge(left - k, n_left + k + (angle > 180 ? 16 : 0),
                                      intra_edge_filter_strength(16, 16, angle - 180, 0));
    }
    if (need_above && edge_upsample_needed(16, 16, angle - 90, 0))
        ryx_av1_upsample_intra_edge(above, angle < 90 ? 32 : 16);
    if (need_left && edge_upsample_needed(16, 16, angle - 180, 0))
        ryx_av1_upsample_intra_edge(left, angle > 180 ? 32 : 16);
}

int32_t dispatch_intra_predictor(int32_t angle, int32_t mode, int32_t left_exists, int32_t above_exists,
                                 TxSize tx_size, const uint8_t *above, const uint8_t *left, uint8_t *dst,
                                 ptrdiff_t stride) {
    // Both upsample flags are 0, so the edges are read at one element per sample. The existence
    // flags matter only to DC, which picks its variant by them.
    if (is_directional(mode))
        dr_predictor_lbd(dst, stride, tx_size, above, left, 0, 0, angle);
    else if (mode == DC_PRED)
        ryx_intra_dc_pred[left_exists ? 1 : 0][above_exists ? 1 : 0][tx_size](dst, stride, above, left);
    else
        ryx_intra_pred[mode][tx_size](dst, stride, above, left);
    return 0;
}

} // extern "C"
