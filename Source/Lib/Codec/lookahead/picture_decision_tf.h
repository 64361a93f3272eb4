/*
 * Temporal-filter decisions of picture decision: which parameter set a
 * picture filters with, its noise level, its window of past and future
 * pictures, the filtering tasks for the motion-estimation threads, and the
 * low-delay list of past pictures kept for later base pictures.
 */
#ifndef RYX_PICTURE_DECISION_TF_H
#define RYX_PICTURE_DECISION_TF_H

#include <stdint.h>

#include "lookahead/picture_decision_context.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureParentControlSet;
struct EncodeContext;
struct SequenceControlSet;

#define PD_NOISY_THRESHOLD 14999

/* The picture's filter parameters from the sequence's three sets (disabled for pictures not filtered). */
void set_tf_parameters(PictureDecisionContext *ctx, struct PictureParentControlSet *ppcs);
/* Extra window pictures from the noise level (0 with the adaptive mode off). */
int32_t tf_adaptive_count(const struct PictureParentControlSet *ppcs, int32_t noise, uint32_t qp);
/* Noise, window, and the window's mean intensity and histogram difference. 0 or 0x80001000. */
UdErrorType estimate_picture_noise_for_tf(struct PictureParentControlSet *ppcs, struct EncodeContext *ec,
                                          struct SequenceControlSet *scs, PictureDecisionContext *ctx);
/* Window pictures only, with the count of extra pictures b already known. */
void build_tf_window(struct PictureParentControlSet *ppcs, struct EncodeContext *ec, PictureDecisionContext *ctx,
                     int32_t b);
/* Direction hint from the two error sums: 0, 1, or 255 for neither. */
uint8_t tf_direction_from_errors(uint64_t s1, uint64_t s2);

#ifdef __cplusplus
}

namespace ryx {

/* Filtering a picture, around the stage's tasks for its segments: the first
 * step keeps low-delay past pictures, measures the noise and readies the
 * picture's filter state; it returns 1 when the picture is filtered, with
 * the number of segment tasks to post (possibly 0). Once they are done, the
 * second step takes the filter's motion direction (when it filtered) and
 * releases the kept pictures at a base picture. */
uint8_t tf_begin_picture(PictureDecisionContext *ctx, struct PictureParentControlSet *ppcs, uint32_t *segments);
void    tf_end_picture(PictureDecisionContext *ctx, struct PictureParentControlSet *ppcs, uint8_t filtered);

} // namespace ryx
#endif

#endif
