/*
 * Motion-mode searches of inter candidates: the inter-intra mode and wedge
 * choice, the refinement of warped and OBMC vectors, the OBMC trial of the
 * fast-cost stage and the motion refinement of the full-cost stages.
 * Usable from C and C++.
 */
#ifndef RYX_MD_INTER_MODES_H
#define RYX_MD_INTER_MODES_H

#include <stdint.h>

#include "common/definitions.h"
#include "common/md_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;
struct ModeDecisionContext;
struct ModeDecisionCandidateBuffer;
struct UdPictureBufferDesc;
struct BlockSampleOffsets;

/* Chooses interintra_mode (and the wedge) of an inter-intra candidate. */
void    choose_interintra_mode(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                               ModeDecisionCandidate *cand);
/* Best wedge of the block for the given intra and inter predictions (stride = width); its cost. */
int64_t pick_interintra_wedge_cost(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                                   BlockSize bsize, const uint8_t *intra, const uint8_t *inter, const uint8_t *src,
                                   int32_t src_stride, int8_t *wedge_index);
/* The refinements return false when the candidate must be dropped. */
uint8_t refine_warped_mv(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                         ModeDecisionCandidate *cand);
uint8_t refine_obmc_mv(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                       ModeDecisionCandidate *cand, uint8_t level);

/* OBMC tried on a single-reference candidate in the fast-cost stage. */
void md_fast_obmc_trial(struct ModeDecisionCandidateBuffer *slot, struct PictureControlSet *pcs,
                        struct ModeDecisionContext *ctx, const struct UdPictureBufferDesc *input,
                        const struct BlockSampleOffsets *o);
/* Warped and OBMC vector refinement at the full-cost stage the levels name. */
void refine_motion_at_full_cost(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                                struct ModeDecisionCandidateBuffer *slot, ModeDecisionCandidate *cand);
void update_mv_rate_after_refinement(const struct ModeDecisionContext *ctx, struct ModeDecisionCandidateBuffer *slot,
                                     const ModeDecisionCandidate *cand, Mv prev_mv, Mv prev_pred);

#ifdef __cplusplus
}
#endif

#endif
