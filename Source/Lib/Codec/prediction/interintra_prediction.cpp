/* Inter-intra: the intra part from the neighbour arrays and the masked mix. */
#include "prediction/interintra_prediction.h"

#include "prediction/inter_masks.h"
#include "prediction/intra_prediction.h"
#include "mode_decision/md_context.h"

namespace {

// Predicts the intra half of an inter-intra block and mixes it into an inter prediction that
// already stands in the picture buffer. build_interintra_prediction walks the requested planes;
// for each it takes a ready luma prediction from the context or has predict_interintra_intra make
// one in a local buffer, from edges that fill_edges gathers out of the neighbour arrays. The
// masked combine reads the inter samples from the destination and writes the mix over them, so the
// inter prediction must be finished first.
template <class T>
void fill_edges(const NeighborArray *na, int32_t have_above, int32_t have_left, uint32_t x, uint32_t y,
                uint32_t max_x, uint32_t max_y, int32_t w, int32_t h, int32_t bd, T *above, T *left) {
    const T       *top     = (const T *)na->top_array;
    const T       *lft     = (const T *)na->left_array;
    const T       *corner  = (const T *)na->top_left_array;
    const T        base    = (T)(1 << (bd - 1));
    // Real samples end at the block's own width or the picture's last column, whichever comes
    // first, and the rest of the 2 * w entries repeat the last one. With x = 16, w = 8 and max_x =
    // 19, above[0..3] take top[16..19] and above[4..15] repeat top[19].
    const uint32_t a_limit = x + w - 1 < max_x ? x + w - 1 : max_x;
    const uint32_t l_limit = y + h - 1 < max_y ? y + h - 1 : max_y;
    // A missing edge borrows the first sample of the other; with neither, the row above is one
    // below the mid value and the left column one above it, 127 and 129 at 8 bits.
    for (int32_t i = 0; i < 2 * w; ++i)
        above[i] = have_above ? top[x + i < a_limit ? x + i : a_limit] : have_left ? lft[y] : (T)(base - 1);
    for (int32_t i = 0; i < 2 * h; ++i)
        left[i] = have_left ? lft[y + i < l_limit ? y + i : l_limit] : have_above ? top[x] : (T)(base + 1);
    // The corner goes in front of both edges, so each pointer needs a writable slot at index -1.
    above[-1] = have_above && have_left ? corner[neighbor_array_top_left_index(na, x, y)]
        : have_above                    ? top[x]
        : have_left                     ? lft[y]
                                        : base;
    left[-1] = above[-1];
}

} // namespace

extern "C" {

// A value past the last inter-intra mode reads entry 0, DC_PRED, so the table is never overrun.
int32_t interintra_to_intra_mode(uint32_t interintra_mode) {
    static const int32_t map[INTERINTRA_MODES] = {DC_PRED, V_PRED, H_PRED, SMOOTH_PRED};
    return map[interintra_mode < INTERINTRA_MODES ? interintra_mode : 0];
}

void predict_interintra_intra(const NeighborArray *na, int32_t have_above, int32_t have_left, uint32_t x, uint32_t y,
                              uint32_t max_x, uint32_t max_y, TxSize tx_size, int32_t intra_mode, uint8_t *dst,
                              int32_t dst_stride, int32_t bd, int32_t hbd) {
    const int32_t w = Tx_Width[tx_size], h = Tx_Height[tx_size];
    if (hbd) {
        // One slot for the corner plus twice the longest side of 64; passing the address of
        // element 1 is what makes index -1 valid.
        uint16_t above[1 + 2 * 64], left[1 + 2 * 64];
        fill_edges<uint16_t>(na, have_above, have_left, x, y, max_x, max_y, w, h, bd, above + 1, left + 1);
        // DC is looked up by availability because it averages only the edges that exist; the other
        // modes run on the substituted edges.
        IntraHighPredFn f = intra_mode == DC_PRED ? ryx_intra_dc_pred_high[have_left != 0][have_above != 0][tx_size]
                                                  : ryx_intra_pred_high[intra_mode][tx_size];
        f((uint16_t *)dst, dst_stride, above + 1, left + 1, bd);
    } else {
        uint8_t above[1 + 2 * 64], left[1 + 2 * 64];
        fill_edges<uint8_t>(na, have_above, have_left, x, y, max_x, max_y, w, h, 8, above + 1, left + 1);
        IntraPredFn f = intra_mode == DC_PRED ? ryx_intra_dc_pred[have_left != 0][have_above != 0][tx_size]
                                              : ryx_intra_pred[intra_mode][tx_size];
        f(dst, dst_stride, above + 1, left + 1);
    }
}

void build_interintra_prediction(const PictureControlSet *pcs, ModeDecisionContext *ctx,
                                 uint8_t use_precomputed_intra, UdPictureBufferDesc *pred_pic,
                                 uint32_t interintra_mode, int32_t use_wedge, int32_t wedge_index,
                                 NeighborArray *luma_na, NeighborArray *cb_na, NeighborArray *cr_na,
                                 const MdBlock *blk_ptr, const BlockGeometry *blk_geom, uint16_t bo_x,
                                 uint16_t bo_y, uint16_t dst_x, uint16_t dst_y, uint32_t component_mask,
                                 int32_t bit_depth, uint8_t hbd, uint32_t sb_size) {
    (void)pcs;
    (void)sb_size; /* the four modes read h left samples: the superblock limit on 2h never matters */
    const MacroBlockD *xd    = blk_ptr->mbd;
    const BlockSize    bsize = (BlockSize)blk_geom->block_size;
    const int32_t      bytes = hbd ? 2 : 1;
    // Chroma alone starts at plane 1. For a block without chroma last is 0, so a chroma-only
    // request then runs no iteration.
    const int32_t      first = (component_mask & 1) ? 0 : 1;
    const int32_t      last  = (component_mask & 6) && blk_geom->has_uv ? 2 : 0;
    for (int32_t plane = first; plane <= last; ++plane) {
        const BlockSize pbs    = plane ? plane_block_size(bsize, 1, 1) : bsize;
        const int32_t   w      = plane ? blk_geom->width_uv : blk_geom->width;
        int32_t         stride = plane == 0 ? pred_pic->stride_y : plane == 1 ? pred_pic->stride_cb : pred_pic->stride_cr;
        uint8_t        *base   = plane == 0 ? pred_pic->plane_y : plane == 1 ? pred_pic->plane_cb : pred_pic->plane_cr;
        // Counted in samples. Chroma first drops to a multiple of 8 luma samples, so a block 4
        // wide lands on the chroma it shares: dst_x = 20 becomes 16, then 8.
        const size_t    off    = plane == 0
                  ? (size_t)(pred_pic->origin_y + dst_y) * stride + pred_pic->origin_x + dst_x
                  : (size_t)((pred_pic->origin_y + (dst_y & ~7)) >> 1) * stride + ((pred_pic->origin_x + (dst_x & ~7)) >> 1);
        uint8_t *dst = base + off * bytes;
        uint8_t  local[32 * 32 * 2];
        const uint8_t *intra        = local;
        int32_t        intra_stride = w;
        if (plane == 0 && use_precomputed_intra) {
            intra = ctx->intrapred_buf[interintra_mode < INTERINTRA_MODES ? interintra_mode : 0];
        } else {
            const NeighborArray *na = plane == 0 ? luma_na : plane == 1 ? cb_na : cr_na;
            // Rounded to agree with the destination: bo_x = 20 gives 10, then 8.
            const uint32_t       x  = plane ? ((uint32_t)(bo_x >> 1) & ~3u) : bo_x;
            const uint32_t       y  = plane ? ((uint32_t)(bo_y >> 1) & ~3u) : bo_y;
            const int32_t have_above = plane ? xd->chroma_up_available : xd->up_available;
            const int32_t have_left  = plane ? xd->chroma_left_available : xd->left_available;
            const TxSize  tx         = (TxSize)(plane ? blk_geom->tx_size_uv[0] : blk_geom->tx_size[0]);
            /* The picture's last mi-aligned column and row, in samples of the plane. */
            const int32_t cols = bo_x + blk_geom->width + (xd->mb_to_right_edge >> 3);
            const int32_t rows = bo_y + blk_geom->height + (xd->mb_to_bottom_edge >> 3);
            // The edge distances are in eighths of a luma sample and negative past the picture:
            // bo_x = 64, width 32 and a distance of -64 give 88 columns, so max_x is 87 in luma
            // and 43 in chroma.
            const uint32_t max_x = (uint32_t)((plane ? cols >> 1 : cols) - 1);
            const uint32_t max_y = (uint32_t)((plane ? rows >> 1 : rows) - 1);
            predict_interintra_intra(na, have_above, have_left, x, y, max_x, max_y, tx,
                                     interintra_to_intra_mode(interintra_mode), local, w, bit_depth, hbd);
        }
        if (hbd)
            combine_interintra_hbd((int32_t)interintra_mode, use_wedge, wedge_index, 0, bsize, pbs, (uint16_t *)dst,
                                   stride, (const uint16_t *)dst, stride, (const uint16_t *)intra, intra_stride,
                                   bit_depth);
        else
            combine_interintra_lbd((int32_t)interintra_mode, use_wedge, wedge_index, 0, bsize, pbs, dst, stride, dst,
                                   stride, intra, intra_stride);
    }
}

} // extern "C"
