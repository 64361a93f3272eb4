/*
 * The light first mode-decision pass: its candidates (a DC intra candidate and
 * the block's motion-search vectors as they are), the per-block core that
 * costs them on luma alone, the luma-only full cost of the winner, and the
 * superblock walk over squares with the depth decision between them.
 */
#ifndef RYX_MD_LIGHT_FIRST_PASS_H
#define RYX_MD_LIGHT_FIRST_PASS_H

#include <stdint.h>

#include "mode_decision/md_common.h"
#include "mode_decision/md_context.h"

#ifdef __cplusplus
extern "C" {
#endif

struct SequenceControlSet;
struct PictureControlSet;

/* Candidates of the light passes (at most three in the first). */
void    inject_dc_candidate_light_pd0(struct PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *count);
void    inject_me_candidates_light_pd0(struct PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *count,
                                       uint8_t compound_allowed);
void    inject_inter_candidates_light_pd0(struct PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *count);
/* Every block ends with at least one candidate: DC_PRED when no injector gave one. */
int32_t generate_md_candidates_light_pd0(ModeDecisionContext *ctx, uint32_t *count, struct PictureControlSet *pcs);

/* Luma-only full cost of the chosen slot. */
void evaluate_luma_light_pd0(struct PictureControlSet *pcs, ModeDecisionContext *ctx,
                             ModeDecisionCandidateBuffer *slot, uint32_t qindex, uint64_t *luma_rate,
                             BlockDistortion *luma_dist);
void md_full_cost_light_pd0(struct PictureControlSet *pcs, ModeDecisionContext *ctx,
                            ModeDecisionCandidateBuffer *slot, const UdPictureBufferDesc *input,
                            uint32_t input_offset, uint32_t block_offset);

/* The block core. */
void light_pd0_fast_cost_candidate(ModeDecisionCandidateBuffer *slot, struct PictureControlSet *pcs,
                                   ModeDecisionContext *ctx, const UdPictureBufferDesc *input, uint32_t input_offset,
                                   uint32_t block_offset);
void light_pd0_fast_cost_stage(struct PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t count,
                               const UdPictureBufferDesc *input, uint32_t input_offset, uint32_t block_offset);
void light_pd0_full_cost(struct PictureControlSet *pcs, ModeDecisionContext *ctx, const UdPictureBufferDesc *input,
                         uint32_t input_offset, uint32_t block_offset);
void mode_decision_block_core_light_pd0(struct PictureControlSet *pcs, ModeDecisionContext *ctx,
                                        const UdPictureBufferDesc *input);

/* The pass over a superblock's test-block list. */
void md_update_luma_recon_neighbors(ModeDecisionContext *ctx);
void md_depth_decision_done_light_pd0(struct PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t square);
void ryx_aom_mode_decision_sb_light_pd0(const struct SequenceControlSet *scs, struct PictureControlSet *pcs,
                                        ModeDecisionContext *ctx, const MdTestBlock *test_blocks);
/* Saves (src 0, dst 2) or restores (src 2, dst 0) the 8-bit luma
 * reconstruction neighbours of the 64x64 area at the superblock origin. */
void save_restore_md_neighbors_sb(struct PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t src_set,
                                  uint32_t dst_set);

#ifdef __cplusplus
}
#endif

#endif
