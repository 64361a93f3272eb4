/*
 * The steps of the shared rate model that hand over to a mode's own rate
 * control: the picture target (VBR corrects it) and EncDec's recode decision
 * (capped CRF moves its active worst first). Above both modes, so that
 * neither needs the other.
 */
#ifndef RYX_RC_MODES_H
#define RYX_RC_MODES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct PictureParentControlSet;

/* The picture's target from its base target (the caller holds rc_mutex). */
void set_picture_target(struct PictureParentControlSet *ppcs);

/* EncDec's check after the last superblock (takes rc_mutex). */
void recode_loop_decision(struct PictureParentControlSet *ppcs, int32_t *loop, int32_t *q, int32_t *q_low,
                          int32_t *q_high, int32_t top_index, int32_t bottom_index, int32_t *undershoot_seen,
                          int32_t *overshoot_seen, int32_t loop_count);

#ifdef __cplusplus
}
#endif

#endif
