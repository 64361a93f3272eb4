/*
 * One-pass rate model: the rate buffer, per-picture targets, the quantizer
 * choice through the bits-per-macroblock model and its self-correcting
 * factors, the post-encode update and the recode decision of EncDec.
 *
 * Locking: every entry point that touches the shared state takes the encode
 * context's rc_mutex itself (the set-up functions called by rate control's
 * step under rc_mutex are the exception: their caller holds it); the
 * correction factors are read and written under rate_factor_mutex, always
 * taken after rc_mutex.
 */
#ifndef RYX_RC_CBR_H
#define RYX_RC_CBR_H

#include <stdint.h>

#include "rate_control/rc_state.h"

#ifdef __cplusplus
extern "C" {
#endif

struct SequenceControlSet;
struct PictureParentControlSet;

/* A reference of a picture as the active-best choice sees it. */
typedef struct RcReference {
    int32_t  qp;
    uint8_t  temporal_layer;
    uint8_t  is_intra;
    uint64_t picture_number;
} RcReference;

/* Set-up (resource coordination and rate control). */
void setup_rate_control_config(struct SequenceControlSet *scs);
void set_rate_buffer_levels(struct SequenceControlSet *scs);
void init_rate_control(struct SequenceControlSet *scs);
void set_frame_rate(struct SequenceControlSet *scs, double rate);

/* Per picture; the caller holds rc_mutex. */
int64_t cbr_iframe_target(const struct SequenceControlSet *scs, const struct PictureParentControlSet *ppcs);
int64_t cbr_pframe_target(const struct SequenceControlSet *scs);
void    cbr_picture_setup(struct PictureParentControlSet *ppcs);
void    set_picture_target(struct PictureParentControlSet *ppcs);
void    advance_key_frame_counters(struct PictureParentControlSet *ppcs);
void    reset_rate_control_on_resize(struct PictureParentControlSet *ppcs, int32_t new_w, int32_t new_h,
                                     int32_t old_w, int32_t old_h);

/* The CBR quantizer choice; refs are the picture's list-0 then list-1
 * references (first_l1 the index of the first list-1 one, or count when
 * none). Takes rc_mutex. */
int32_t cbr_qindex(struct PictureParentControlSet *ppcs, const RcReference *refs, int32_t count, int32_t first_l1);

/* Correction factors (take rate_factor_mutex). */
double get_rate_correction_factor(struct PictureParentControlSet *ppcs, int32_t w, int32_t h);
void   set_rate_correction_factor(struct PictureParentControlSet *ppcs, double f, int32_t w, int32_t h);
/* Fractions of superblocks in the two cyclic-refresh segments and their
 * qindex deltas; null when cyclic refresh is not applied. */
typedef struct RcRefreshShares {
    double  p1, p2;
    int32_t delta1, delta2;
} RcRefreshShares;
/* The refresh a picture's quantizer choice weighs in: the two segments'
 * shares and the rate ratios that give their deltas at any qindex. */
typedef struct RcRefreshPlan {
    double p1, p2;
    double ratio1, ratio2;
} RcRefreshPlan;
/* The caller holds rc_mutex. */
void update_rate_correction_factors(struct PictureParentControlSet *ppcs, const RcRefreshShares *cr, int32_t w,
                                    int32_t h);

/* The model's qindex for a target in [best, worst] at size w x h (CBR adjusted). */
int32_t regulate_qindex(struct PictureParentControlSet *ppcs, int64_t target, int32_t best, int32_t worst, int32_t w,
                        int32_t h);
/* Qindex searches of the model. */
int32_t find_closest_qindex(int64_t target_bits_per_mb, uint8_t inter, double factor, int32_t bit_depth,
                            uint8_t screen, uint8_t one_pass_cbr, int32_t lo, int32_t hi);
int32_t find_qindex_by_qstep(double target_step, int32_t bit_depth, int32_t lo, int32_t hi);

/* After packetization (take rc_mutex). */
void post_encode_update(struct PictureParentControlSet *ppcs, const RcRefreshShares *cr);
void post_encode_update_group(struct PictureParentControlSet *ppcs, const RcRefreshShares *cr);

/* EncDec's check after the last superblock (takes rc_mutex). */
void recode_loop_decision(struct PictureParentControlSet *ppcs, int32_t *loop, int32_t *q, int32_t *q_low,
                          int32_t *q_high, int32_t top_index, int32_t bottom_index, int32_t *undershoot_seen,
                          int32_t *overshoot_seen, int32_t loop_count);

#ifdef __cplusplus
}
#endif

#endif
