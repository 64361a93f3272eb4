/*
 * The rate model every rate-control mode shares: the set-up of the state and
 * its rate buffer, the frame rate, the quantizer choice through the
 * bits-per-macroblock model (CBR adjusted) and its self-correcting factors,
 * the post-encode update and the key-frame counters.
 *
 * Locking: every entry point that touches the shared state takes the encode
 * context's rc_mutex itself (the set-up functions called by rate control's
 * step under rc_mutex are the exception: their caller holds it); the
 * correction factors are read and written under rate_factor_mutex, always
 * taken after rc_mutex.
 */
#ifndef RYX_RC_COMMON_H
#define RYX_RC_COMMON_H

#include <stdint.h>

#include "rate_control/rc_state.h"

#ifdef __cplusplus
extern "C" {
#endif

struct SequenceControlSet;
struct PictureParentControlSet;

/* Set-up (resource coordination and rate control). */
void setup_rate_control_config(struct SequenceControlSet *scs);
void set_rate_buffer_levels(struct SequenceControlSet *scs);
void init_rate_control(struct SequenceControlSet *scs);
void set_frame_rate(struct SequenceControlSet *scs, double rate);

/* Counts a shown picture (takes rc_mutex). */
void advance_key_frame_counters(struct PictureParentControlSet *ppcs);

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

#ifdef __cplusplus
}

struct EncodeContext;
struct UdRyxAv1EncConfiguration;

namespace ryx {
/* A picture's encode context, rate-control state, settings and bit depth. */
EncodeContext                  *ctx_of(const PictureParentControlSet *p);
RateControlState               *rc_of(const PictureParentControlSet *p);
const UdRyxAv1EncConfiguration &cfg_of(const PictureParentControlSet *p);
int32_t                         bd_of(const PictureParentControlSet *p);
bool                            is_key(const PictureParentControlSet *p);
bool                            is_intra(const PictureParentControlSet *p);
double                          step(int32_t q, int32_t bd);

/* regulate_qindex, with the refresh plan (or null) the CBR choice weighs in. */
int32_t regulate(PictureParentControlSet *p, const RcRefreshPlan *plan, int64_t target, int32_t best, int32_t worst,
                 int32_t w, int32_t h);
/* The factor update for a picture of `actual` bits: the post-encode update's,
 * and the recode loop's with the projected size (the caller holds rc_mutex). */
void update_factors(PictureParentControlSet *p, const RcRefreshShares *cr, int64_t actual, int32_t w, int32_t h);
} // namespace ryx
#endif

#endif
