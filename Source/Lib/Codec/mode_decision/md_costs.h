/*
 * Rate-distortion costs of mode decision: the fast cost of a candidate from
 * its mode-information rate and a cheap distortion, and the full cost with
 * the coefficient, transform-size and skip rates and its two skip decisions
 * (drop the residual, code the block in skip mode).
 */
#ifndef RYX_MD_COSTS_H
#define RYX_MD_COSTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;
struct ModeDecisionContext;
struct ModeDecisionCandidateBuffer;

/* D x 128 + ((lambda x rate + 256) >> 9). */
static inline uint64_t md_rd_cost(uint64_t distortion, uint64_t rate, uint32_t lambda) {
    return distortion * 128 + ((lambda * rate + 256) >> 9);
}

/* Elements of a distortion record (units of 16 x the sum of squared errors). */
enum { MD_DIST_CODED = 0, MD_DIST_SKIPPED = 1, MD_DIST_SSIM_CODED = 2, MD_DIST_SSIM_SKIPPED = 3 };

typedef uint64_t (*MdFastCostFn)(struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                                 struct ModeDecisionCandidateBuffer *cand_bf, uint32_t lambda,
                                 uint64_t luma_distortion);

/* Rate of the predictor index (DRL bits) of a NEWMV, NEARMV or compound candidate. */
uint64_t md_drl_rate(const struct ModeDecisionContext *ctx, uint32_t mode, uint8_t ref_type, uint8_t drl_index);

/* Fast costs; both write the slot's fast luma and chroma rates. */
uint64_t md_intra_fast_cost(struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                            struct ModeDecisionCandidateBuffer *cand_bf, uint32_t lambda, uint64_t luma_distortion);
uint64_t md_inter_fast_cost(struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                            struct ModeDecisionCandidateBuffer *cand_bf, uint32_t lambda, uint64_t luma_distortion);
/* The inter fast cost with motion-vector rates approximated from the vector differences. */
uint64_t md_inter_fast_cost_approx(struct ModeDecisionContext *ctx, struct ModeDecisionCandidateBuffer *cand_bf,
                                   uint64_t luma_distortion, uint32_t lambda, struct PictureControlSet *pcs);
/* Entry 0 intra (and IntraBC and palette), entry 1 inter modes. */
extern const MdFastCostFn md_fast_cost_table[2];

/* Full cost, total rate and distortion (and the SSIM full cost when the
 * context's SSIM level is positive) into the slot; may drop the residual of an
 * inter candidate and may choose skip mode for a skip-mode candidate. */
void md_full_cost(struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                  struct ModeDecisionCandidateBuffer *cand_bf, uint32_t lambda, uint64_t y_dist[4],
                  uint64_t cb_dist[4], uint64_t cr_dist[4], uint64_t y_rate, uint64_t cb_rate, uint64_t cr_rate);
/* The light passes' full cost: the rate plus fixed no-skip and no-split rates of context 0. */
void md_full_cost_light(struct ModeDecisionContext *ctx, struct ModeDecisionCandidateBuffer *cand_bf,
                        uint64_t distortion, uint32_t lambda, uint64_t luma_rate);

#ifdef __cplusplus
}
#endif

#endif
