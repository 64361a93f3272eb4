/*
 * Inter candidates of a block in the regular mode-decision pass: the vectors
 * of the reference-MV stack, of motion estimation and of the predictive
 * search, mixed and global candidates, the 3x3 refinements, the registry of
 * injected vectors, the reference-pruning rules, the predictor choice, and
 * the compound-type and motion-mode variants of each candidate.
 * Usable from C and C++.
 */
#ifndef RYX_MD_INTER_CANDIDATES_H
#define RYX_MD_INTER_CANDIDATES_H

#include <stdint.h>

#include "common/definitions.h"
#include "common/md_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;
struct ModeDecisionContext;

/* (list, index in list) -> LAST..ALTREF. */
int8_t  ryx_get_ref_frame_type(uint8_t list, uint8_t index);
uint8_t ryx_have_newmv_in_inter_mode(uint32_t mode);

/* The single reference (LAST..ALTREF) of a reference-list entry: a single
 * type, or a pair without second member; 0 for other pairs. */
uint8_t md_single_ref_of_type(uint8_t type, int8_t *frame);
/* List (0 LAST..GOLDEN, 1 BWDREF..ALTREF) and index in it of a single reference. */
void    md_ref_list_index(int8_t frame, uint8_t *list, uint8_t *index);

/* Whether an ME candidate byte names (list, index) as its first or second member. */
uint8_t me_candidate_holds(uint8_t cand, uint8_t list, uint8_t index);
/* Whether the block's ME candidates name (list, index). */
uint8_t is_ref_in_me_candidates(const struct PictureControlSet *pcs, const struct ModeDecisionContext *ctx,
                                uint8_t list, uint8_t index);

uint8_t is_mv_valid(Mv mv);
uint8_t is_mv_diff_in_range(const Mv *pred_mvs, Mv mv0, Mv mv1, uint8_t compound);
/* True when the vector(s) of reference type ref_type must not be injected (already registered or invalid). */
uint8_t is_mv_injected(const struct ModeDecisionContext *ctx, Mv mv0, Mv mv1, uint8_t ref_type);
/* Appends to the registry unless it is full. */
void    register_injected_mv(struct ModeDecisionContext *ctx, Mv mv0, Mv mv1, uint8_t ref_type);

uint8_t is_ref_allowed(const struct ModeDecisionContext *ctx, uint32_t kind, uint8_t list, uint8_t index);
uint8_t is_ref_pair_allowed(const struct ModeDecisionContext *ctx, uint32_t kind, uint8_t list0, uint8_t index0,
                            uint8_t list1, uint8_t index1);

uint8_t get_drl_candidate_count(uint8_t stack_count, uint32_t mode);
/* The predictor index of lowest MV and index rate; leaves drl and pred_mvs as
 * they are with rate estimation off. */
void    choose_best_mv_pred(struct ModeDecisionContext *ctx, uint8_t ref_type, uint32_t mode, Mv mv0, Mv mv1,
                            uint8_t *drl, Mv *pred_mvs);

void inject_inter_candidates(struct PictureControlSet *pcs, struct ModeDecisionContext *ctx, uint32_t *count);
void inject_nearest_near_candidates(struct PictureControlSet *pcs, struct ModeDecisionContext *ctx, uint32_t *count,
                                    uint8_t compound_allowed);
void inject_new_mixed_candidates(struct PictureControlSet *pcs, struct ModeDecisionContext *ctx, uint32_t *count);
void inject_me_new_candidates(struct PictureControlSet *pcs, struct ModeDecisionContext *ctx, uint32_t *count,
                              uint8_t compound_allowed);
void inject_global_candidates(struct PictureControlSet *pcs, struct ModeDecisionContext *ctx, uint32_t *count,
                              uint8_t compound_allowed);
void inject_bipred_3x3_candidates(struct PictureControlSet *pcs, struct ModeDecisionContext *ctx, uint32_t *count);
void inject_unipred_3x3_candidates(struct PictureControlSet *pcs, struct ModeDecisionContext *ctx, uint32_t *count);
void inject_pme_candidates(struct PictureControlSet *pcs, struct ModeDecisionContext *ctx, uint32_t *count,
                           uint8_t compound_allowed);
/* One NEWMV candidate of zero motion on LAST (or BWDREF). */
void inject_zero_mv_fallback(struct PictureControlSet *pcs, struct ModeDecisionContext *ctx, uint32_t *count);
void inject_zero_mv_fallback_bwd(struct PictureControlSet *pcs, struct ModeDecisionContext *ctx, uint32_t *count);

/* Building blocks the light second pass shares with the regular injectors:
 * a fresh inter candidate in the slot at count (DC chroma, the reference's
 * warp samples, average compound indices), its count under the limit with
 * its registry entry (true when kept), the block's ME candidate bytes with
 * their count, and the vector-difference rule of the MV check. */
ModeDecisionCandidate *md_new_inter_candidate(struct ModeDecisionContext *ctx, uint32_t count, uint32_t mode,
                                              int8_t r0, int8_t r1, Mv mv0, Mv mv1);
uint8_t                md_count_inter_candidate(struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                                                uint32_t *count);
const uint8_t         *md_block_me_candidates(const struct PictureControlSet *pcs,
                                              const struct ModeDecisionContext *ctx, uint32_t *n);
uint8_t                md_mv_diff_allowed(const struct ModeDecisionContext *ctx, const Mv *pred_mvs, Mv mv0, Mv mv1,
                                          uint8_t compound);
uint8_t                md_mvp_skip_applies(const struct ModeDecisionContext *ctx);

/* Compound types and motion modes. */
void    set_compound_type(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                          ModeDecisionCandidate *cand, uint32_t variant);
uint8_t compound_type_count(uint8_t level, BlockSize bsize);
uint8_t is_compound_search_restricted(const struct ModeDecisionContext *ctx, int8_t r0, int8_t r1);
uint8_t is_interintra_candidate_allowed(uint8_t level, BlockSize bsize, uint32_t mode, const int8_t *ref_frame);
uint8_t ryx_filter_intra_allowed(uint8_t enabled, BlockSize bsize, uint8_t palette_size, uint32_t mode);
uint8_t is_obmc_allowed(const struct PictureControlSet *pcs, const struct ModeDecisionContext *ctx, BlockSize bsize,
                        uint8_t at_driver, int8_t r0, int8_t r1, uint32_t mode);
uint8_t is_warp_allowed(const struct PictureControlSet *pcs, const struct ModeDecisionContext *ctx);
void    inject_compound_type_variants(struct PictureControlSet *pcs, struct ModeDecisionContext *ctx, uint32_t *count);
void    inject_motion_mode_variants(struct PictureControlSet *pcs, struct ModeDecisionContext *ctx, uint32_t *count,
                                    uint8_t interintra, uint8_t warped, uint8_t obmc);

#ifdef __cplusplus
}
#endif

#endif
