/*
 * Variable-bit-rate rate control over per-picture statistics records (a
 * first pass's, or the look-ahead window's of a single pass): key-frame and
 * GF-group budgets, per-picture budgets by layer, the VBR quantizer, the
 * quantizer of constant-rate-factor encodes with look-ahead and capped CRF
 * (a maximum bit rate over a window of pictures).
 *
 * Locking: the set-up and quantizer functions run on the rate-control thread
 * with the encode context's rc_mutex held by the caller; they take the
 * statistics buffer's mutex themselves (always after rc_mutex). The feedback
 * functions (vbr_post_encode_update, capped_crf_update_window) and
 * capped_crf_recode take rc_mutex themselves.
 */
#ifndef RYX_RC_MULTIPASS_H
#define RYX_RC_MULTIPASS_H

#include <stdbool.h>
#include <stdint.h>

#include "rate_control/firstpass.h"

#ifdef __cplusplus
extern "C" {
#endif

struct SequenceControlSet;
struct PictureParentControlSet;

/* The frame-size model. */
double  frame_error(const struct SequenceControlSet *scs, const FirstPassStats *record);
int32_t twopass_worst_quality(const struct SequenceControlSet *scs, double error, int64_t bits, double factor);
int32_t calculate_boost_bits(int32_t n, int32_t boost, int64_t total);

/* One-pass VBR: copies the look-ahead totals as they stand (under the
 * buffer's mutex); a picture's rate control reads its copy. */
void snapshot_lookahead_totals(FirstPassStatsBuffer *stats_buf, FirstPassStats *out);

/* Sequence set-ups. */
void init_multi_pass(struct SequenceControlSet *scs);
void init_single_pass(struct SequenceControlSet *scs);
/* Zero sizes take the last size of their temporal layer; the total's size is their sum. */
void fill_zero_frame_sizes(struct SequenceControlSet *scs);

/* Pictures of the GF group a group-start picture heads (its first TPL group
 * entries of its own look-ahead group). */
uint32_t gf_group_count(const struct PictureParentControlSet *ppcs);
/* Whether the picture starts a GF group (rc_mutex held). */
bool gf_group_decision(struct PictureParentControlSet *ppcs);

/* Per picture (rc_mutex held). */
void    vbr_picture_setup(struct PictureParentControlSet *ppcs);
void    vbr_target_correction(struct PictureParentControlSet *ppcs, int64_t *target);
int32_t vbr_qindex(struct PictureParentControlSet *ppcs);
int32_t crf_tpl_qindex(struct PictureParentControlSet *ppcs, int32_t reference_qindex);
void    set_boosts_from_tpl(struct PictureParentControlSet *ppcs);

/* The budget of one GF group's pictures by layer depth. */
typedef struct GfGroupMember {
    uint8_t update_type;
    uint8_t layer_depth;
    uint8_t is_key;
    int64_t base_target; /* out */
} GfGroupMember;
void allocate_gf_group_bits(struct PictureParentControlSet *ppcs, int64_t gf_group_bits, int32_t interval,
                            int32_t records_read, GfGroupMember *members, int32_t count);

/* Feedback (takes rc_mutex). */
void vbr_post_encode_update(struct PictureParentControlSet *ppcs);
void vbr_post_encode_update_group(struct PictureParentControlSet *ppcs);

/* Capped CRF. */
void capped_crf_update_window(struct PictureParentControlSet *ppcs);
void capped_crf_adjust(struct PictureParentControlSet *ppcs);
/* The recode step of EncDec's recode decision (the caller holds rc_mutex):
 * may raise the active worst, the top index and *q_high, or lower the
 * active worst; q is read only. */
void capped_crf_recode(struct PictureParentControlSet *ppcs, int32_t q, int32_t *q_high);
/* The window length of a picture (60, or a final pass's picture count up to 1000). */
uint64_t capped_crf_window(const struct SequenceControlSet *scs);

/* Group records of rate-constrained groups (rc_mutex held). */
struct RateControlGroup;
void restore_group_state(struct PictureParentControlSet *ppcs, struct RateControlGroup *group);
void save_group_budgets(struct PictureParentControlSet *ppcs, struct RateControlGroup *group);

#ifdef __cplusplus
}
#endif

#endif
