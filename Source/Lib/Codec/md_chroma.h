/*
 * Chroma decisions of the full-cost stage: which chroma planes of a block
 * are complex (the chroma loop then keeps their full coefficient shape).
 */
#ifndef RYX_MD_CHROMA_H
#define RYX_MD_CHROMA_H

#include <stdint.h>

#include "md_full_cost.h"
#include "pic_buffer_desc.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ModeDecisionContext;
struct ModeDecisionCandidateBuffer;

/* Chroma-complexity states of the context. */
enum {
    CHROMA_COMPLEX_NONE = 0,
    CHROMA_COMPLEX_BOTH = 1,
    CHROMA_COMPLEX_CB   = 2,
    CHROMA_COMPLEX_CR   = 3
};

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

#ifdef __cplusplus
}
#endif

#endif
