/*
 * Reference set-up of a block in mode decision: the reference list narrowed
 * to the motion-estimation candidates, the distortion of the MV predictors
 * of every single reference, the pruning of references per injection kind,
 * the reference signalling rates, and the inter steps of the block set-up
 * that run them.
 * Usable from C and C++.
 */
#ifndef RYX_MD_REFS_H
#define RYX_MD_REFS_H

#include <stdint.h>

#include "common/definitions.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;
struct ModeDecisionContext;
struct UdPictureBufferDesc;

uint8_t use_me_candidate_list(const struct PictureControlSet *pcs, const struct ModeDecisionContext *ctx);
/* Replaces the block's reference-type list by the references of its ME candidates. */
void    decode_me_candidates(const struct PictureControlSet *pcs, const struct ModeDecisionContext *ctx,
                             uint8_t *list, uint8_t *length);
/* Share of inter 16x16 units under the block in the look-ahead statistics and
 * the farthest reference index used per list; false without statistics. */
uint8_t me_reference_statistics(const struct PictureControlSet *pcs, const struct ModeDecisionContext *ctx,
                                uint32_t *inter_share, uint8_t *far0, uint8_t *far1);
void    compute_mvp_distortions(struct PictureControlSet *pcs, struct ModeDecisionContext *ctx);
void    prune_references_by_distortion(struct PictureControlSet *pcs, struct ModeDecisionContext *ctx);
void    estimate_reference_rates(struct ModeDecisionContext *ctx, const struct PictureControlSet *pcs);
uint8_t both_neighbours_intra(const struct ModeDecisionContext *ctx);

/* Inter steps of the block set-up before the candidates (reference list,
 * MV stacks, MVP skip, refinements, pruning, predictive search) and after
 * them (reference rates). */
void md_inter_block_setup(struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                          const struct UdPictureBufferDesc *input);
void md_inter_block_rates(struct PictureControlSet *pcs, struct ModeDecisionContext *ctx);

#ifdef __cplusplus
}
#endif

#endif
