/*
 * Chroma decisions of the full-cost stage: which chroma planes of a block
 * are complex (the chroma loop then keeps their full coefficient shape).
 */
#ifndef RYX_MD_CHROMA_H
#define RYX_MD_CHROMA_H

#include <stdint.h>

#include "mode_decision/md_common.h"
#include "picture/pic_buffer_desc.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ModeDecisionContext;
struct ModeDecisionCandidateBuffer;

/* Marks the chroma planes whose prediction error exceeds twice the luma's
 * over the chroma-sized area, and with the variance test those whose input
 * variance per sample is above 150. */
void detect_complex_chroma(struct ModeDecisionContext *ctx, const struct ModeDecisionCandidateBuffer *slot,
                           const UdPictureBufferDesc *input, const BlockSampleOffsets *offsets,
                           uint8_t variance_test);

struct PictureControlSet;

/* The AV1 alpha (eighths) of a plane (1 Cb, 2 Cr) from the joint sign and the index byte. */
int32_t cfl_alpha_of(uint8_t joint_sign, uint8_t alpha_idx, int32_t plane);

/* The block's luma reconstruction of the candidate's transform blocks into
 * the context's CfL luma buffer, then its 4:2:0 AC without the mean. */
void reconstruct_luma_for_cfl(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                              struct ModeDecisionCandidateBuffer *slot);
void prepare_cfl_luma(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                      struct ModeDecisionCandidateBuffer *slot);

/* CfL prediction, residual and chroma loop of the selected planes (2 Cb, 3 Cr,
 * 1 or 4 both) with the candidate's alphas, added to the accumulators. */
void evaluate_cfl_alpha(const struct PictureControlSet *pcs, struct ModeDecisionCandidateBuffer *slot,
                        struct ModeDecisionContext *ctx, uint32_t component, const UdPictureBufferDesc *input,
                        uint32_t input_chroma_offset, uint32_t block_chroma_offset, BlockDistortion *dist,
                        uint64_t *rate, uint8_t zero_alpha);

/* Best CfL chroma cost over signs and magnitudes (MD_MAX_COST when nothing
 * was evaluated), with its index byte and joint sign. */
uint64_t search_cfl_alpha(const struct PictureControlSet *pcs, struct ModeDecisionCandidateBuffer *slot,
                          struct ModeDecisionContext *ctx, const UdPictureBufferDesc *input,
                          uint32_t input_chroma_offset, uint32_t block_chroma_offset, uint8_t *best_idx,
                          uint8_t *best_sign);

/* Cb and Cr residuals of the block: input against the given prediction. */
void md_chroma_residuals(const struct ModeDecisionContext *ctx, struct ModeDecisionCandidateBuffer *slot,
                         const UdPictureBufferDesc *input, uint32_t input_chroma_offset,
                         uint32_t block_chroma_offset, const UdPictureBufferDesc *pred);
/* CfL with the candidate's alphas in place on the slot's DC chroma prediction. */
void apply_cfl_prediction(struct ModeDecisionContext *ctx, struct ModeDecisionCandidateBuffer *slot,
                          uint32_t block_chroma_offset);

/* The CfL trial of an intra candidate at the last stage: keeps CfL with its
 * best alphas when it beats the candidate's own chroma mode (always when the
 * chroma search has results), its prediction then carrying CfL. */
void search_cfl(const struct PictureControlSet *pcs, struct ModeDecisionCandidateBuffer *slot,
                struct ModeDecisionContext *ctx, const UdPictureBufferDesc *input, uint32_t input_chroma_offset,
                uint32_t block_chroma_offset);
/* After the chroma loop of a CfL trial: takes the chroma search's best mode
 * for the luma mode when cheaper and codes the chroma again with it; sets
 * the slot's chroma mode rate. */
void choose_chroma_after_cfl(const struct PictureControlSet *pcs, const UdPictureBufferDesc *input,
                             struct ModeDecisionContext *ctx, uint32_t input_chroma_offset,
                             uint32_t block_chroma_offset, struct ModeDecisionCandidateBuffer *slot, uint32_t qindex,
                             BlockDistortion *cb_dist, BlockDistortion *cr_dist, uint64_t *cb_rate,
                             uint64_t *cr_rate);

/* Whether a mode takes part in the chroma search at an angular level: DC and
 * the non-directional modes always; directional ones from level 1, only V and
 * H above level 3. */
uint8_t chroma_mode_included(uint32_t mode, uint8_t angular_level);
/* The best chroma mode, angle delta and cost per luma intra mode, over the
 * chroma candidates (early search) or over the final list's chroma choices
 * (final variant). Runs only in a context with the chroma-only records and
 * slots; marks the results done. */
void independent_chroma_search(const struct PictureControlSet *pcs, const UdPictureBufferDesc *input,
                               uint32_t input_cb_offset, uint32_t input_cr_offset, uint32_t block_chroma_offset,
                               struct ModeDecisionContext *ctx);
void independent_chroma_search_final(const struct PictureControlSet *pcs, const UdPictureBufferDesc *input,
                                     uint32_t input_cb_offset, uint32_t input_cr_offset,
                                     uint32_t block_chroma_offset, struct ModeDecisionContext *ctx,
                                     uint32_t final_count);
uint8_t late_chroma_search_wanted(const struct ModeDecisionContext *ctx, struct ModeDecisionCandidateBuffer **slots,
                                  const uint32_t *final_list);
/* Stage 3: an intra candidate takes the chroma choice found for its luma mode. */
void apply_best_chroma_mode(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                            struct ModeDecisionCandidateBuffer *slot);

#ifdef __cplusplus
}
#endif

#endif
