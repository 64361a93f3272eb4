/*
 * Chooses an intra mode for the 16x16 blocks of one 64x64 block, working from source samples
 * alone. The exported search walks the block geometry table, keeps the entries that stand for a
 * 16x16 position, and hands each to search_block. That gathers the edge samples once, predicts the
 * block with each candidate mode and keeps the cheapest, as measured by prediction_cost. Results
 * go into entries that must already exist, addressed by the block's position in the whole picture.
 */
#include "motion/open_loop_intra.h"

#include <string.h>

#include "common/av1_tables.h"
#include "common/block_geometry.h"
#include "prediction/intra_drivers.h"
#include "base/mem_utils.h"
#include "picture/pcs.h"
#include "dsp/sad.h"
#include "picture/sequence_control_set.h"
#include "dsp/sum_squares.h"
#include "transform/transforms.h"
#include "transform/txfm_common.h"

namespace {

constexpr int32_t kEdgeBytes  = 160;
constexpr int32_t kEdgeMargin = 16; /* room before the corner for the edge filter */
constexpr int32_t kBlock      = 16;

/* First index of each quad-tree level in the 64x64 geometry's inside flags. */
constexpr uint32_t kLevelStart[4] = {0, 1, 5, 21};

/* The cost of one prediction of the block at src. */
int64_t prediction_cost(const PictureParentControlSet *ppcs, const uint8_t *src, uint32_t stride,
                        const uint8_t *pred) {
    if (ppcs->ois_use_sad)
        return ryx_nxm_sad_kernel(src, stride, pred, kBlock, kBlock, kBlock);
    // With a row shift only every other row is transformed, and the SATD doubled.
    const int32_t k = ppcs->ois_row_shift;
    int16_t       residual[kBlock * kBlock];
    int32_t       coeff[kBlock * kBlock];
    // A shift of 1 doubles all three strides, so rows 0, 2, 4 and so on are used: 8 rows of 16
    // samples, which is why TX_16X8 and 128 coefficients follow. Only shifts 0 and 1 match the two
    // transform sizes.
    ryx_aom_subtract_block(kBlock >> k, kBlock, residual, (ptrdiff_t)kBlock << k, src, (ptrdiff_t)stride << k, pred,
                           (ptrdiff_t)kBlock << k);
    ryx_aom_fwd_txfm_by_shape(residual, (uint32_t)kBlock << k, coeff, k ? TX_16X8 : TX_16X16, ppcs->ois_coeff_shape,
                              8, 0);
    return (int64_t)ryx_aom_satd(coeff, (kBlock * kBlock) >> k) << k;
}

void search_block(const PictureParentControlSet *ppcs, const UdPictureBufferDesc *input, uint32_t px, uint32_t py,
                  OisBlockResult *r) {
    *r = OisBlockResult{};
    const uint32_t stride = input->stride_y;
    const uint8_t *src    = input->plane_y + (size_t)(input->origin_y + py) * stride + input->origin_x + px;
    // Index kEdgeMargin holds the corner sample, so the predictors below get pointers one further
    // on, at the first sample of each edge.
    uint8_t        above[kEdgeBytes] = {0}, left[kEdgeBytes] = {0};
    ryx_aom_intra_refs_from_picture(1, 1, above + kEdgeMargin, left + kEdgeMargin, input, stride, (int32_t)px,
                                    (int32_t)py, kBlock, kBlock);
    int64_t  best      = INT64_MAX;
    uint32_t best_mode = DC_PRED;
    // Mode 0 is tried whatever the limit, and the strict comparison below keeps the lower mode
    // number when costs are equal.
    for (uint32_t m = 0; m <= ppcs->ois_last_mode; ++m) {
        const bool    directional = m >= V_PRED && m <= D67_PRED;
        const int32_t angle       = directional ? Mode_To_Angle[m] : 0;
        uint8_t       pred[kBlock * kBlock];
        if (directional) {
            // The edge preparation works in place: on copies, so that every mode sees the same samples.
            uint8_t a[kEdgeBytes], l[kEdgeBytes];
            memcpy(a, above, sizeof(a));
            memcpy(l, left, sizeof(l));
            open_loop_intra_edge_filter(nullptr, (int32_t)m, input->width, input->height, angle, (int32_t)px,
                                        (int32_t)py, a + kEdgeMargin + 1, l + kEdgeMargin + 1);
            dispatch_intra_predictor(angle, (int32_t)m, px > 0, py > 0, TX_16X16, a + kEdgeMargin + 1,
                                     l + kEdgeMargin + 1, pred, kBlock);
        } else {
            dispatch_intra_predictor(angle, (int32_t)m, px > 0, py > 0, TX_16X16, above + kEdgeMargin + 1,
                                     left + kEdgeMargin + 1, pred, kBlock);
        }
        const int64_t cost = prediction_cost(ppcs, src, stride, pred);
        if (cost < best) {
            best      = cost;
            best_mode = m;
        }
    }
    r->best_cost = best;
    r->best_mode = best_mode;
}

} // namespace

extern "C" int32_t ryx_aom_open_loop_intra_search(PictureParentControlSet *ppcs, uint32_t sb_index,
                                                  const UdPictureBufferDesc *input) {
    const B64Geometry &geom     = ppcs->scs->b64_geom[sb_index];
    const uint32_t     stride16 = ((uint32_t)ppcs->aligned_width + 15) >> 4;
    OisBlockResult   **results  = ppcs->me_data->ois_results;
    for (uint32_t i = 0; i < SB64_BLOCK_COUNT; ++i) {
        const Sb64BlockEntry *e  = get_sb64_block_entry(i);
        const uint32_t        bx = e->origin_x, by = e->origin_y;
        // Depth selects the start of the level and the raster index the block within it: depth 2
        // with raster index 6 reads flag 5 + 6 = 11.
        if (!geom.block_inside[kLevelStart[e->depth] + e->raster_index])
            continue;
        // A 16x16 block reaching past the picture is evaluated through the smaller block at its corner.
        const bool past_edge = (uint32_t)(input->width - geom.x - bx) < (uint32_t)kBlock ||
            (uint32_t)(input->height - geom.y - by) < (uint32_t)kBlock;
        // With a height of 1080 the blocks at y = 1072 have 8 rows left, so an 8x8 entry there
        // with both origins on multiples of 16 stands in for the 16x16 one.
        if (e->size != kBlock && !(bx % kBlock == 0 && by % kBlock == 0 && past_edge))
            continue;
        const uint32_t px = geom.x + bx, py = geom.y + by;
        // The index counts 16x16 units across the picture: at an aligned width of 1920 a row holds
        // 120, so the block at (32, 16) uses entry 120 + 2 = 122.
        search_block(ppcs, input, px, py, results[(py >> 4) * stride16 + (px >> 4)]);
    }
    return 0;
}
