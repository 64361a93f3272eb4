/*
 * Pieces of the light second mode-decision pass: the low-distortion flags of
 * its winner (which let the full cost simplify the winner's transform work)
 * and the rule that tells whether the winner's luma is transformed at all.
 */
#ifndef RYX_MD_LIGHT_SECOND_PASS_H
#define RYX_MD_LIGHT_SECOND_PASS_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "mode_decision/md_common.h"
#include "mode_decision/md_context.h"
#include "common/md_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Low-distortion controls of the light second pass. */
typedef struct LightPd1LowDistortion {
    uint32_t factor1; /* F1 */
    uint16_t factor2; /* F2 */
    uint8_t  nbr_level; /* neighbour agreement, 0 off */
    uint8_t  nbr_enable[2];
} LightPd1LowDistortion;

/* The two low-distortion flags of a winner with luma distortion `dist`, from
 * the picture QP and the block size, and, when agreement is on, from the
 * above and left neighbours (null when absent). All in unsigned 32 bits. */
void light_pd1_low_distortion_flags(const LightPd1LowDistortion *c, uint32_t dist, uint32_t picture_qp,
                                    uint32_t width, uint32_t height, int8_t subres_decision,
                                    const BlockModeInfo *winner, const MbModeInfo *above, const MbModeInfo *left,
                                    uint8_t flags[2]);

/* Luma-skip controls of the light second pass's full cost. */
typedef struct LightPd1LumaSkip {
    uint8_t enabled;
    uint8_t level; /* 0; 1 inter next to skipped neighbours; 2 inter never */
    uint8_t nearest_nearest; /* NEAREST_NEARESTMV next to skipped neighbours */
} LightPd1LumaSkip;

/* The neighbour rule of the luma transform: false when the candidate's luma
 * is not transformed. */
bool light_pd1_luma_tx_by_neighbours(const LightPd1LumaSkip *c, const BlockModeInfo *cand, const MbModeInfo *above,
                                     const MbModeInfo *left);

struct SequenceControlSet;
struct PictureControlSet;

/* Whether the light second pass can decide the superblock: 8-bit mode
 * decision of an 8-bit picture, the first pass's depths only, no 4x4
 * blocks, 64x64 superblocks. */
bool light_pd1_allowed(const struct PictureControlSet *pcs, const ModeDecisionContext *ctx);

/* Candidates: the regular intra ones (DC only below an ME-distortion bar),
 * on inter pictures the light inter set (zero motion on LAST when it gives
 * none), with the DC fallback when nothing is injected. */
void generate_md_candidates_light_pd1(ModeDecisionContext *ctx, uint32_t *count, struct PictureControlSet *pcs);

/* Inter candidates of the pass: NEAREST/NEAR (and their compound forms)
 * from the MV stack, NEWMV/NEW_NEWMV from motion estimation. */
void inject_inter_candidates_light_pd1(struct PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *count);
void inject_nearest_near_candidates_light_pd1(struct PictureControlSet *pcs, ModeDecisionContext *ctx,
                                              uint32_t *count, uint8_t compound_allowed);
void inject_me_new_candidates_light_pd1(struct PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *count,
                                        uint8_t compound_allowed);
/* The block's reference set-up before the candidates: motion-estimation
 * position, reference list (narrowed to the ME candidates at list level 3),
 * MV stacks, MVP skip and the light refinement of the ME vectors. */
void light_pd1_inter_block_setup(struct PictureControlSet *pcs, ModeDecisionContext *ctx,
                                 const UdPictureBufferDesc *input);
void light_pd1_fast_cost_candidate(ModeDecisionCandidateBuffer *slot, struct PictureControlSet *pcs,
                                   ModeDecisionContext *ctx, const UdPictureBufferDesc *input,
                                   const BlockSampleOffsets *offsets);
void light_pd1_fast_cost_stage(struct PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t count,
                               const UdPictureBufferDesc *input, const BlockSampleOffsets *offsets);
/* Luma with one DCT_DCT transform of the depth-0 size (contexts 0, no segment delta). */
void evaluate_luma_light_pd1(struct PictureControlSet *pcs, ModeDecisionContext *ctx,
                             ModeDecisionCandidateBuffer *slot, uint64_t *luma_rate, BlockDistortion *luma_dist);
void md_full_cost_light_pd1(struct PictureControlSet *pcs, ModeDecisionContext *ctx,
                            ModeDecisionCandidateBuffer *slot, const UdPictureBufferDesc *input,
                            const BlockSampleOffsets *offsets);
void mode_decision_block_core_light_pd1(struct PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t sb_index,
                                        const UdPictureBufferDesc *input);
/* The pass over a superblock's test-block list: one shape per block. */
void ryx_aom_mode_decision_sb_light_pd1(const struct SequenceControlSet *scs, struct PictureControlSet *pcs,
                                        ModeDecisionContext *ctx, const MdTestBlock *test_blocks);

#ifdef __cplusplus
}
#endif

#endif
