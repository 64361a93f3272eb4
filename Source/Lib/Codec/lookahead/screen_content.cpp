/*
 * Assigns five screen-content class bytes to a picture, using the context's sc_classes as memory
 * between calls, so an intra picture has to pass through before the pictures that inherit from it.
 */
#include "lookahead/screen_content.h"

#include <string.h>

#include "lookahead/picture_analysis.h"
#include "picture/pcs.h"
#include "picture/sequence_control_set.h"

namespace ryx {

// Step 9: screen-content classes.
void decide_picture_screen_content(PictureDecisionContext *ctx, const SequenceControlSet *scs,
                                   PictureParentControlSet *p) {
    uint8_t *cls[5] = {&p->sc_content_detected, &p->sc_class1, &p->sc_class2, &p->sc_class3, &p->sc_class4};
    if (!p->intra_flag) {
        for (int i = 0; i < 5; ++i) *cls[i] = ctx->sc_classes[i];
        return;
    }
    const UdRyxAv1EncConfiguration &c = scs->static_config;
    // At other parallelism levels the intra picture's own class fields are left as they stand and
    // merely copied to the context below.
    if (c.level_of_parallelism == 1) {
        uint8_t classes[5] = {};
        if (c.screen_content_mode != 2) {
            // A mode other than 2 fills all five classes with the same value.
            memset(classes, (uint8_t)c.screen_content_mode, sizeof classes);
        } else if (scs->input_resolution <= 4 && p->enhanced_picture) {
            const UdPictureBufferDesc *in = p->enhanced_picture;
            detect_screen_content(in->plane_y + (size_t)in->origin_y * in->stride_y + in->origin_x, in->stride_y,
                                  in->width, in->height, classes);
        }
        for (int i = 0; i < 5; ++i) *cls[i] = classes[i];
    }
    for (int i = 0; i < 5; ++i) ctx->sc_classes[i] = *cls[i];
}

} // namespace ryx
