/* Motion-search statistics of a picture of one 64x64 superblock, as the
 * mode-decision signal set-up reads them. */
#ifndef RYX_MD_MOTION_STATS_FIXTURE_H
#define RYX_MD_MOTION_STATS_FIXTURE_H

#include "picture/pcs.h"

struct OneSuperblockStatistics {
    uint32_t d64 = 1000, d32 = 900, d16 = 800, d8 = 700, var = 5000;
    void     attach(PictureParentControlSet *ppcs) {
        ppcs->me_64x64_sad_norm   = &d64;
        ppcs->me_32x32_sad_norm   = &d32;
        ppcs->me_16x16_sad_norm   = &d16;
        ppcs->me_8x8_sad_norm     = &d8;
        ppcs->me_8x8_sad_variance = &var;
        ppcs->pic_width_in_b64 = ppcs->pic_height_in_b64 = 1;
        ppcs->b64_total_count                             = 1;
    }
};

#endif
