/*
 * The encoder's intra prediction drivers: mode-decision candidates from the
 * reconstructed neighbour arrays, the luma intra predictions inter-intra
 * blends with, and the open-loop predictions of 16x16 source blocks from
 * samples read straight from a picture.
 */
#ifndef RYX_INTRA_DRIVERS_H
#define RYX_INTRA_DRIVERS_H

#include <stddef.h>
#include <stdint.h>

#include "prediction/intra_block.h"
#include "mode_decision/md_context.h"
#include "picture/pcs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Multipliers of the block width (above) and height (left) of the samples
 * mode decision copies for a mode with angle delta 0. */
extern const uint8_t intra_mode_neighbour_multipliers[INTRA_MODES][2];

/* Predicts every plane mode decision evaluates for the candidate; returns 0.
 * The first argument is ignored (the signature of the prediction table). */
int32_t md_intra_prediction(uint8_t unused, ModeDecisionContext *ctx, const PictureControlSet *pcs,
                            ModeDecisionCandidateBuffer *cand_bf);

/* How mode decision predicts a candidate, by kind: 0 intra, 1 inter. */
typedef int32_t (*MdPredictionFn)(uint8_t is16bit, ModeDecisionContext *ctx, const PictureControlSet *pcs,
                                  ModeDecisionCandidateBuffer *cand_bf);
extern const MdPredictionFn md_prediction_function_table[2];
void precompute_interintra_intra_predictions(const PictureControlSet *pcs, ModeDecisionContext *ctx);
void precompute_interintra_intra_prediction(ModeDecisionContext *ctx, const PictureControlSet *pcs,
                                            uint32_t interintra_mode, UdPictureBufferDesc *dst);

/* Open-loop reference samples: above[0] / left[0] the corner, then the row
 * above and the column to the left; 2 x width (height) samples with the
 * top-right/bottom-left flag. */
int32_t ryx_aom_intra_refs_from_picture(uint8_t top_right_bottom_left, uint8_t update_above, uint8_t *above,
                                        uint8_t *left, const UdPictureBufferDesc *src, uint32_t stride, int32_t x,
                                        int32_t y, int32_t width, int32_t height);
int32_t ryx_aom_intra_refs_from_buffer(uint8_t top_right_bottom_left, uint8_t update_above, uint8_t *above,
                                       uint8_t *left, const uint8_t *plane, uint32_t stride, int32_t x, int32_t y,
                                       int32_t width, int32_t height, int32_t pic_width, int32_t pic_height);
/* Filters and upsamples the edges of a 16x16 block in place (element 1 of
 * the open-loop arrays). */
void open_loop_intra_edge_filter(void *unused, int32_t mode, int32_t pic_width, int32_t pic_height, int32_t angle,
                                 int32_t x, int32_t y, uint8_t *above, uint8_t *left);
int32_t dispatch_intra_predictor(int32_t angle, int32_t mode, int32_t left_exists, int32_t above_exists,
                                 TxSize tx_size, const uint8_t *above, const uint8_t *left, uint8_t *dst,
                                 ptrdiff_t stride);

#ifdef __cplusplus
}
#endif

#endif
