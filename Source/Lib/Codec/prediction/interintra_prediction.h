/*
 * Inter-intra prediction: an inter prediction mixed in place with an intra
 * prediction of the same block (DC, V, H or SMOOTH over the whole plane
 * block) through the smooth inter-intra mask of the mode or a wedge mask.
 */
#ifndef RYX_INTERINTRA_PREDICTION_H
#define RYX_INTERINTRA_PREDICTION_H

#include <stdint.h>

#include "common/block_geometry.h"
#include "common/definitions.h"
#include "common/macroblockd.h"
#include "common/neighbor_arrays.h"
#include "picture/pic_buffer_desc.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;
struct ModeDecisionContext;
struct MdBlock;

/* The intra mode an inter-intra mode predicts with. */
int32_t interintra_to_intra_mode(uint32_t interintra_mode);

/* Intra prediction of a plane block at (x, y) of the plane from the
 * reconstructed neighbours in na (8-bit or 16-bit samples by hbd), with the
 * block's availability; the unavailable edges take the AV1 substitutes and
 * the edges stop at the last column max_x and row max_y of the picture. */
void predict_interintra_intra(const NeighborArray *na, int32_t have_above, int32_t have_left, uint32_t x, uint32_t y,
                              uint32_t max_x, uint32_t max_y, TxSize tx_size, int32_t intra_mode, uint8_t *dst,
                              int32_t dst_stride, int32_t bd, int32_t hbd);

/* With use_precomputed_intra the luma intra prediction is the context's
 * buffer of the mode (stride = block width); chroma is always predicted. */
void build_interintra_prediction(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                                 uint8_t use_precomputed_intra, UdPictureBufferDesc *pred_pic,
                                 uint32_t interintra_mode, int32_t use_wedge, int32_t wedge_index,
                                 NeighborArray *luma_na, NeighborArray *cb_na, NeighborArray *cr_na,
                                 const struct MdBlock *blk_ptr, const BlockGeometry *blk_geom, uint16_t bo_x,
                                 uint16_t bo_y, uint16_t dst_x, uint16_t dst_y, uint32_t component_mask,
                                 int32_t bit_depth, uint8_t hbd, uint32_t sb_size);

#ifdef __cplusplus
}
#endif

#endif
