/*
 * Inter prediction in mode decision: a candidate's prediction with the
 * interpolation-filter search and its rate-distortion model, the compound
 * prediction store that feeds the mask searches, the reduced predictions of
 * the light passes, and the interpolation-filter rate and context.
 */
#ifndef RYX_MD_INTER_PREDICTION_H
#define RYX_MD_INTER_PREDICTION_H

#include <stdint.h>

#include "common/definitions.h"
#include "common/macroblockd.h"
#include "common/md_types.h"
#include "picture/pic_buffer_desc.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;
struct PictureParentControlSet;
struct ModeDecisionContext;
struct ModeDecisionCandidateBuffer;

/* Context 0..15 of the filter of direction dir (0 vertical, 1 horizontal)
 * from the above and left neighbours that use ref_frame[0]. */
int32_t ryx_aom_get_interp_filter_context(const MacroBlockD *xd, int32_t dir, const int8_t *ref_frame);
/* 0 unless the frame's filter is switchable; else the rate of the block's
 * filter in one direction, or two with dual filter. */
int32_t ryx_av1_switchable_interp_rate(const BlockModeInfo *mi, const struct PictureParentControlSet *frame_header,
                                       const struct ModeDecisionContext *ctx, uint8_t dual_filter);

int32_t ryx_aom_md_inter_prediction(uint8_t is16bit, struct ModeDecisionContext *ctx,
                                    const struct PictureControlSet *pcs, struct ModeDecisionCandidateBuffer *cand_bf);
/* Chooses the candidate's filter pair by modelled cost. */
void md_inter_prediction_core(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                              struct ModeDecisionCandidateBuffer *cand_bf, const UdPictureBufferDesc *ref_pic_list0,
                              const UdPictureBufferDesc *ref_pic_list1, uint8_t is16bit, uint32_t bit_depth);
void model_filter_candidate_rd(const struct PictureControlSet *pcs, const UdPictureBufferDesc *pred,
                               const struct ModeDecisionContext *ctx, int32_t first_plane, int32_t last_plane,
                               int32_t *rate, uint64_t *dist, uint32_t bit_depth);
void rd_from_plane_sse(BlockSize plane_bsize, int16_t dequant, uint32_t bit_depth, uint64_t sse, int32_t *rate,
                       int64_t *dist, int32_t simple);
void laplacian_rd_model(uint64_t sse, int32_t n_log2, int64_t qstep, int32_t *rate, int64_t *dist);
void interpolate_rd_tables(int32_t x, int32_t *rate_q10, int32_t *dist_q10);
/* The smooth-filter penalty of the visual-quality tune, percent. */
uint32_t smooth_filter_penalty(uint32_t qp);

/* Empties both lists: where a block's inter candidates start (and before each
 * NEAREST/NEAR compound reference pair). */
void reset_compound_prediction_store(struct ModeDecisionContext *ctx);
/* Sets the context's p0, p1, r1 and d10 for the candidate; true when the two
 * single predictions are so alike that the mask search is skipped. */
bool prepare_compound_prediction_store(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                                       const ModeDecisionCandidate *cand);

int32_t md_inter_prediction_light_pd0(uint8_t unused, struct ModeDecisionContext *ctx,
                                      const struct PictureControlSet *pcs,
                                      struct ModeDecisionCandidateBuffer *cand_bf);
int32_t md_inter_prediction_light_pd1(uint8_t is16bit, struct ModeDecisionContext *ctx,
                                      const struct PictureControlSet *pcs,
                                      struct ModeDecisionCandidateBuffer *cand_bf);

#ifdef __cplusplus
}
#endif

#endif
