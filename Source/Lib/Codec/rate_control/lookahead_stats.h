/* Look-ahead statistics estimated from the motion search (one-pass VBR has no first pass). */
#ifndef RYX_LOOKAHEAD_STATS_H
#define RYX_LOOKAHEAD_STATS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct PictureParentControlSet;

/* One-pass VBR: the picture copies its look-ahead record; a non-intra
 * picture fills the record's size and error from its motion statistics. */
void lookahead_stats_from_me(struct PictureParentControlSet *ppcs);

#ifdef __cplusplus
}

namespace ryx {
/* Mean normalised 8x8 motion SAD over the picture's 64x64 blocks; 0 for an intra picture. */
uint64_t average_me_distortion(const PictureParentControlSet *p);
} // namespace ryx
#endif

#endif
