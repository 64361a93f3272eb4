/*
 * Per-superblock qindexes around the picture's base qindex: variance boost,
 * the rolling intra-refresh window of real-time CBR and the per-64x64
 * motion-statistics qindex of the lambda modulation.
 */
#ifndef RYX_SB_QINDEX_H
#define RYX_SB_QINDEX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;
struct PictureParentControlSet;

/* Qindex decrease (0..80) of a superblock from its 64 8x8 variances. */
int32_t variance_boost_delta(int32_t base, const uint16_t *variances, uint8_t strength, int32_t bit_depth,
                             uint8_t octile, uint8_t curve);
void    apply_variance_sb_qindex_offsets(struct PictureControlSet *pcs);

void    cyclic_refresh_setup(struct PictureParentControlSet *ppcs);
void    cyclic_refresh_apply(struct PictureControlSet *pcs);
int32_t cyclic_refresh_qdelta(const struct PictureParentControlSet *ppcs, int32_t q, double ratio);
/* The fractions of the picture's superblocks in the two refresh segments and
 * their deltas, written to out; null when no refresh was applied to it. */
const struct RcRefreshShares *cyclic_refresh_shares(const struct PictureParentControlSet *ppcs,
                                                    struct RcRefreshShares *out);

/* What the refresh of a picture set up for it will do, for its quantizer
 * choice: the shares of the two segments (known from its window and motion
 * statistics before the base qindex) and the rate ratios their deltas follow;
 * null when no refresh will be applied to it. */
const struct RcRefreshPlan *cyclic_refresh_plan(const struct PictureParentControlSet *ppcs,
                                                struct RcRefreshPlan *out);

void set_motion_stat_qindex(struct PictureControlSet *pcs);

/* Qindex change that divides the DC quantizer of q by the TPL ratio beta's
 * root (fourth root for inter pictures with beta above 1, else square root). */
int32_t tpl_qindex_offset(int32_t bit_depth, int32_t q, double beta, uint8_t intra);

/* TPL superblock qindex offsets from the superblock betas, each followed by
 * the superblock's lambda scaling of its TPL factors. */
void apply_tpl_sb_qindex_offsets(struct PictureControlSet *pcs);
void tpl_sb_lambda_scaling(struct PictureControlSet *pcs, uint32_t sb_index);

/* After the offsets: mode decision and the quantizers follow the superblock
 * qindexes exactly when the frame header codes them (never with a zero base,
 * whose header carries no delta q). */
void commit_sb_qindex_offsets(struct PictureControlSet *pcs);

#ifdef __cplusplus
}
#endif

#endif
