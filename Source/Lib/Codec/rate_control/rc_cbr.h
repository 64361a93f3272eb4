/*
 * Constant-bit-rate rate control over the shared rate model (rc_common.h):
 * per-picture targets from the rate buffer, the active worst and best
 * qindexes and the CBR quantizer choice, and the resizes of low-delay CBR.
 *
 * Locking: cbr_qindex takes the encode context's rc_mutex itself, the others
 * run with it held by their caller; the correction factors are read and
 * written under rate_factor_mutex, always taken after rc_mutex.
 */
#ifndef RYX_RC_CBR_H
#define RYX_RC_CBR_H

#include <stdint.h>

#include "rate_control/rc_common.h"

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

/* Per picture; the caller holds rc_mutex. */
int64_t cbr_iframe_target(const struct SequenceControlSet *scs, const struct PictureParentControlSet *ppcs);
int64_t cbr_pframe_target(const struct SequenceControlSet *scs);
void    cbr_picture_setup(struct PictureParentControlSet *ppcs);
void    reset_rate_control_on_resize(struct PictureParentControlSet *ppcs, int32_t new_w, int32_t new_h,
                                     int32_t old_w, int32_t old_h);
/* Low-delay CBR with dynamic resize (rc_mutex held). */
void dynamic_resize(struct PictureParentControlSet *ppcs);

/* The CBR quantizer choice; refs are the picture's list-0 then list-1
 * references (first_l1 the index of the first list-1 one, or count when
 * none). Takes rc_mutex. */
int32_t cbr_qindex(struct PictureParentControlSet *ppcs, const RcReference *refs, int32_t count, int32_t first_l1);

#ifdef __cplusplus
}
#endif

#endif
