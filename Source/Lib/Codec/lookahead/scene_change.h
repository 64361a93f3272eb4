/*
 * Scene changes of picture decision: the head picture's histograms against
 * the previous picture's, and the previous histograms kept for the next one.
 */
#ifndef RYX_SCENE_CHANGE_H
#define RYX_SCENE_CHANGE_H

#include "lookahead/picture_decision_context.h"

#ifdef __cplusplus
struct PictureParentControlSet;
struct SequenceControlSet;

namespace ryx {

/* Sets the head picture's histogram difference and scene-change flag (a
 * scene change makes it a CRA); next is the picture after it, if any. */
void detect_head_scene_change(PictureDecisionContext *ctx, const SequenceControlSet *scs, PictureParentControlSet *h,
                              PictureParentControlSet *next);
/* Keeps the head picture's histograms and means as the previous picture's. */
void store_previous_histograms(PictureDecisionContext *ctx, const SequenceControlSet *scs, PictureParentControlSet *h);

} // namespace ryx
#endif

#endif
