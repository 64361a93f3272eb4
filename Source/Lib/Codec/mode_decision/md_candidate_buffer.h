/*
 * Evaluation slots of mode decision: the constructors and destructors of a
 * pool slot (its own prediction and coefficient pictures, the context's shared
 * residual and reconstruction) and of a scratch slot (all five pictures of its
 * own), the rule by which injectors count candidates against the
 * picture's candidate limit, and the ordering of slots by their costs.
 */
#ifndef RYX_MD_CANDIDATE_BUFFER_H
#define RYX_MD_CANDIDATE_BUFFER_H

#include <stdint.h>

#include "mode_decision/md_context.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A pool slot with the planes of plane_mask. 0, the picture constructor's
 * error, or 0x80001000; on failure the owner runs the slot's destructor. */
int32_t mode_decision_candidate_buffer_shared_ctor(ModeDecisionCandidateBuffer *slot, uint8_t bit_depth,
                                                   uint8_t sb_size, uint32_t plane_mask,
                                                   UdPictureBufferDesc *shared_residual,
                                                   UdPictureBufferDesc *shared_recon, uint64_t *fast_cost,
                                                   uint64_t *full_cost, uint64_t *full_cost_ssim);
/* A scratch slot owning all five pictures, all planes; no candidate, no cost entries. */
int32_t mode_decision_candidate_buffer_ctor(ModeDecisionCandidateBuffer *slot, uint8_t sb_size, uint8_t bit_depth);

/* Destructors: each picture is destroyed, freed and cleared, so a second call frees nothing. */
void mode_decision_candidate_buffer_shared_dctor(void *slot);
void mode_decision_candidate_buffer_dctor(void *slot);

/* Counts the candidate just written at *count: advances when count + 1 stays
 * below the limit, else logs "Mode decision candidate count exceeded" and
 * leaves the count, so the next candidate overwrites the same slot. Returns
 * 1 when the candidate was kept. */
int32_t md_count_candidate(uint32_t *count, uint32_t limit);

/* Both orderings keep the earlier entry of two equal costs. */
void sort_buffers_by_fast_cost(const ModeDecisionContext *ctx, uint32_t first_slot, uint32_t count,
                               uint32_t *list);
void sort_buffers_by_full_cost(const ModeDecisionContext *ctx, uint32_t count, uint32_t *list);

/* The cost every stage reads of a slot. */
uint64_t md_slot_fast_cost(const ModeDecisionContext *ctx, uint32_t slot);
uint64_t md_slot_full_cost(const ModeDecisionContext *ctx, uint32_t slot);

#ifdef __cplusplus
}
#endif

#endif
