/*
 * Projected motion field of a picture: the stored vectors of its references
 * projected onto it (the temporal candidates of the reference-vector list),
 * the references' sides and the reference order of the picture.
 */
#ifndef RYX_MOTION_FIELD_H
#define RYX_MOTION_FIELD_H

#include <stdint.h>

#include "picture/pcs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reference frames in the AV1 numbering. */
enum {
    MF_INTRA_FRAME   = 0,
    MF_LAST_FRAME    = 1,
    MF_LAST2_FRAME   = 2,
    MF_LAST3_FRAME   = 3,
    MF_GOLDEN_FRAME  = 4,
    MF_BWDREF_FRAME  = 5,
    MF_ALTREF2_FRAME = 6,
    MF_ALTREF_FRAME  = 7
};
#define MF_MAX_FRAME_DISTANCE 31
#define MF_INVALID_MV_COMPONENT (-32768)

/* Reference sides and the projected motion field of the picture. */
void setup_motion_field(const SequenceControlSet *scs, PictureControlSet *pcs);
/* Order hints: 0 distance when order hints are off. */
int32_t mf_relative_dist(const SequenceControlSet *scs, int32_t a, int32_t b);
void    set_reference_order_block(PictureControlSet *pcs);

#ifdef __cplusplus
}
#endif

#endif
