/* Screen-content classes picture decision gives each picture. */
#ifndef RYX_SCREEN_CONTENT_H
#define RYX_SCREEN_CONTENT_H

#include "lookahead/picture_decision_context.h"

#ifdef __cplusplus
struct PictureParentControlSet;
struct SequenceControlSet;

namespace ryx {

/* An intra picture decides the classes (from the configuration or its
 * content); the pictures after it take the last intra picture's. */
void decide_picture_screen_content(PictureDecisionContext *ctx, const SequenceControlSet *scs,
                                   PictureParentControlSet *p);

} // namespace ryx
#endif

#endif
