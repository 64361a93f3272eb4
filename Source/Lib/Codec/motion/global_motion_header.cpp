/*
 * Gives every reference frame a complete model in pcs->gm_params: the slot is first reset to
 * identity, then overwritten only where the parent picture found a model.
 */
#include "motion/global_motion_header.h"

#include <string.h>

#include "prediction/warped_motion.h"

extern "C" void set_global_motion_header_params(PictureControlSet *pcs) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    for (int f = 0; f < REF_FRAMES; ++f) {
        WarpedMotionParams &p = pcs->gm_params[f];
        memset(&p, 0, sizeof(p));
        p.wmmat[2] = p.wmmat[5] = 1 << 16;
        if (!ppcs->gm_found[f])
            continue;
        p = ppcs->global_motion[f];
        ryx_av1_get_shear_params(&p);
        if (p.wmtype == TRANSLATION) {
            const bool hp = pcs->md_signals.allow_high_precision_mv;
            for (int i = 0; i < 2; ++i) {
                const int64_t v = p.wmmat[i];
                int64_t       t;
                // Halves round away from zero, so opposite translations stay symmetric: 5000
                // becomes 8192 and -5000 becomes -8192; without high precision both become 0.
                if (hp)
                    t = v >= 0 ? (v + (1 << 12)) >> 13 : -((-v + (1 << 12)) >> 13);
                else
                    t = 2 * (v >= 0 ? (v + (1 << 13)) >> 14 : -((-v + (1 << 13)) >> 14));
                p.wmmat[i] = (int32_t)(t * (1 << 13));
            }
        }
    }
}
