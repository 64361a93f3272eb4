/*
 * Motion searches of mode decision: the looped SAD kernel of the predictive
 * search, the full-pel window search and its cost, the sub-pel search set-up,
 * the clamp of vectors to the padded reference, the block's place in the
 * motion-estimation results, and the drivers that refine the
 * motion-estimation vectors and search around the MV predictors.
 * Usable from C and C++.
 */
#ifndef RYX_MD_MV_SEARCH_H
#define RYX_MD_MV_SEARCH_H

#include <stdint.h>

#include "common/definitions.h"
#include "dsp/kernel_ptr.h"
#include "motion/mv_cost.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;
struct SequenceControlSet;
struct ModeDecisionContext;
struct MdSubpelControls;
struct UdPictureBufferDesc;
struct MeSbResults;

/* Scans an area of area_w x area_h whole-pel positions whose top-left
 * position (start_x, start_y, whole pels) is at ref, in groups of eight
 * columns; keeps the position of lowest SAD plus MV cost strictly below
 * *best_cost. Vectors are base + 8 x offset, eighth pels. */
typedef void RyxPmeSadLoopFn(const ryx_mv_cost_param *cost_params, const uint8_t *src, uint32_t src_stride,
                             const uint8_t *ref, uint32_t ref_stride, uint32_t block_height, uint32_t block_width,
                             uint32_t *best_cost, int16_t *best_x, int16_t *best_y, int32_t start_x, int32_t start_y,
                             int32_t area_w, int32_t area_h, int32_t step, int32_t base_x, int32_t base_y);
RyxPmeSadLoopFn ryx_pme_sad_loop_kernel_c;
extern RYX_KERNEL(RyxPmeSadLoopFn) ryx_pme_sad_loop_kernel;

/* MV-cost record of the searches, costed against ref_mv with lambda. */
void init_mv_cost_param(ryx_mv_cost_param *p, const struct ModeDecisionContext *ctx, const Mv *ref_mv,
                        uint8_t qindex, uint32_t lambda, uint8_t hbd);

/* Searches the window [x_min, x_max] x [y_min, y_max] (whole pels around the
 * whole-pel centre, eighth pels) after clamping it to the padded reference;
 * replaces the best vector and cost only on a strictly lower cost. */
void fullpel_window_search(struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                           const struct UdPictureBufferDesc *input, const struct UdPictureBufferDesc *ref,
                           uint32_t input_offset, uint32_t dist_type, int16_t centre_x, int16_t centre_y,
                           int32_t x_min, int32_t x_max, int32_t y_min, int32_t y_max, int32_t step,
                           uint8_t skip_inner, int16_t *best_x, int16_t *best_y, uint32_t *best_cost, uint8_t hbd);
/* The SAD form of an already clamped window through the looped kernel; the
 * columns that do not fill a group of eight are searched point by point. */
void fullpel_window_search_sad_loop(const ryx_mv_cost_param *p, struct ModeDecisionContext *ctx,
                                    const struct UdPictureBufferDesc *input, const struct UdPictureBufferDesc *ref,
                                    uint32_t input_offset, int16_t centre_x, int16_t centre_y, int32_t x_min,
                                    int32_t x_max, int32_t y_min, int32_t y_max, int32_t step, int16_t *best_x,
                                    int16_t *best_y, uint32_t *best_cost);

/* Keeps a block at (bx, by) of bw x bh moved by (*x, *y) eighth pels inside the padded reference. */
void clamp_mv_to_padded_reference(int32_t bx, int32_t by, int32_t bw, int32_t bh,
                                  const struct UdPictureBufferDesc *ref, int16_t *x, int16_t *y);

/* The block's motion-estimation record, block index and candidate offset. */
void locate_me_block(const struct SequenceControlSet *scs, const struct PictureControlSet *pcs,
                     struct ModeDecisionContext *ctx);

/* The reference picture of (AV1) ref_frame at the current picture's size; null when absent. */
struct UdPictureBufferDesc *md_reference_picture(struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                                                 uint8_t ref_frame);

/* Sub-pel refinement of *mv (kind 0 motion-estimation refinement, 1
 * predictive search) for reference type ref_type; returns its distortion. */
uint32_t md_subpel_search(uint8_t kind, struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                          const struct MdSubpelControls *sc, uint8_t ref_type, Mv *mv);

/* Motion classes of the square refinement: 0 no search, larger searches further. */
uint8_t motion_class_from_mvps(const struct ModeDecisionContext *ctx, uint8_t list, uint8_t index, int16_t x,
                               int16_t y);
uint8_t motion_class_from_stored_motion(const struct PictureControlSet *pcs, const struct ModeDecisionContext *ctx,
                                        uint8_t list, uint8_t index, int16_t x, int16_t y);

void search_square_block_mv(struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                            const struct UdPictureBufferDesc *input, uint32_t input_offset, uint8_t ref_type,
                            int16_t *x, int16_t *y);
void search_nsq_block_mv(struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                         const struct UdPictureBufferDesc *input, uint32_t input_offset, uint8_t ref_type,
                         const struct MeSbResults *me, int16_t *x, int16_t *y);

/* Refines the motion-estimation vector of every single reference of the block's list. */
void refine_me_mvs(struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                   const struct UdPictureBufferDesc *input);
void refine_me_mvs_light_pd1(struct PictureControlSet *pcs, const struct UdPictureBufferDesc *input,
                             struct ModeDecisionContext *ctx);
/* Searches around the best MV predictor of every single reference. */
void predictive_motion_search(struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                              const struct UdPictureBufferDesc *input);

/* The motion-estimation vector of (list, index) for the block, eighth pels; 0 when the results lack it. */
Mv md_me_mv(const struct PictureControlSet *pcs, const struct ModeDecisionContext *ctx, uint8_t list, uint8_t index);

#ifdef __cplusplus
}
#endif

#endif
