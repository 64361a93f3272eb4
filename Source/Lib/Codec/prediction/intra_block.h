/*
 * The block intra predictor: where a transform block's prediction goes, how
 * many neighbouring samples exist around it, and the edge preparation
 * (missing samples, smoothing, upsampling) before the mode's predictor runs.
 * Palette blocks are served from their colour map.
 */
#ifndef RYX_INTRA_BLOCK_H
#define RYX_INTRA_BLOCK_H

#include <stddef.h>
#include <stdint.h>

#include "common/block_geometry.h"
#include "common/definitions.h"
#include "prediction/intra_prediction.h"
#include "common/macroblockd.h"
#include "picture/pic_buffer_desc.h"
#include "picture/sequence_control_set.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Palette of a block as mode decision hands it over: colours plane-major
 * (3 planes x 8), then the colour index of every sample of the block (row
 * stride = the plane's block width). */
typedef struct PalettePredictionInfo {
    uint16_t colors[3 * 8];
    uint8_t *color_map;
} PalettePredictionInfo;

/* The encode pass passes stage 1: its destination is the transform block's
 * position in the picture; any other stage writes at (dst_x, dst_y).
 * col_off / row_off: the transform block inside the block in 4-sample units
 * of the plane. Positions txb_x .. blk_y are luma samples of the picture. */
void ryx_aom_intra_prediction_lbd(uint8_t stage, const BlockGeometry *geom, MacroBlockD *xd, int32_t bw,
                                  int32_t bh, TxSize tx_size, PredictionMode mode, int32_t angle_delta,
                                  int32_t use_palette, const PalettePredictionInfo *palette,
                                  int32_t filter_intra_mode, const uint8_t *top_row, const uint8_t *left_col,
                                  UdPictureBufferDesc *dst, int32_t col_off, int32_t row_off, int32_t plane,
                                  BlockSize bsize, uint32_t txb_x, uint32_t txb_y, uint32_t blk_x, uint32_t blk_y,
                                  uint32_t dst_x, uint32_t dst_y, const SequenceHeader *seq);
/* The same with 16-bit neighbour rows and destination. */
void ryx_aom_intra_prediction_hbd(int32_t bd, uint8_t stage, const BlockGeometry *geom, MacroBlockD *xd,
                                  int32_t bw, int32_t bh, TxSize tx_size, PredictionMode mode, int32_t angle_delta,
                                  int32_t use_palette, const PalettePredictionInfo *palette,
                                  int32_t filter_intra_mode, const uint16_t *top_row, const uint16_t *left_col,
                                  UdPictureBufferDesc *dst, int32_t col_off, int32_t row_off, int32_t plane,
                                  BlockSize bsize, uint32_t txb_x, uint32_t txb_y, uint32_t blk_x, uint32_t blk_y,
                                  uint32_t dst_x, uint32_t dst_y, const SequenceHeader *seq);

/* Second stage: top and left point at the first sample after the corner
 * (element -1 is the corner); n_* are the counts of existing samples (<= 0
 * none). */
void predict_intra_from_neighbours_lbd(const MacroBlockD *xd, const uint8_t *top, const uint8_t *left, uint8_t *dst,
                                       ptrdiff_t dst_stride, PredictionMode mode, int32_t angle_delta,
                                       int32_t filter_intra_mode, TxSize tx_size, int32_t disable_edge_filter,
                                       int32_t n_top, int32_t n_topright, int32_t n_left, int32_t n_bottomleft,
                                       int32_t plane);
void predict_intra_from_neighbours_hbd(const MacroBlockD *xd, const uint16_t *top, const uint16_t *left,
                                       uint16_t *dst, ptrdiff_t dst_stride, PredictionMode mode,
                                       int32_t angle_delta, int32_t filter_intra_mode, TxSize tx_size,
                                       int32_t disable_edge_filter, int32_t n_top, int32_t n_topright,
                                       int32_t n_left, int32_t n_bottomleft, int32_t plane, int32_t bd);

/* 1 when a neighbour of the plane (above or left) uses a smooth mode. */
int32_t edge_filter_type(const MacroBlockD *xd, int32_t plane);

#ifdef __cplusplus
}
#endif

#endif
