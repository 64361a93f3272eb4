/*
 * Hierarchical motion estimation of a 64x64 block: the zero-motion check,
 * the three search levels on the sixteenth-, quarter- and full-resolution
 * pictures, and the choice of each reference's starting MV.
 */
#ifndef RYX_ME_HME_H
#define RYX_ME_HME_H

#include <stdint.h>

#include "motion/me_context.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ((d * 5) >> 3), plus 1 when d is not a multiple of 8, on 16 bits. */
uint16_t scale_five_eighths(uint16_t d);

/* Zero-motion SADs per 4096 samples of the block at (x, y) and the pruning they allow. */
void hme_zero_motion_check(MeContext *ctx, int32_t x, int32_t y, uint8_t hierarchical_levels,
                           uint8_t near_references);
/* Pre-HME: two long thin regions per reference on the sixteenth-resolution pictures. */
void prehme_search(MeContext *ctx, int32_t x, int32_t y, const uint16_t dist[ME_MAX_LISTS][ME_MAX_REFS]);
/* The levels, each when its switch is set; dist[l][r] is the distance of each reference. */
void hme_level0(MeContext *ctx, int32_t x, int32_t y, const uint16_t dist[ME_MAX_LISTS][ME_MAX_REFS]);
void hme_level1(MeContext *ctx, int32_t x, int32_t y);
void hme_level2(MeContext *ctx, int32_t x, int32_t y);
/* hme_mv_x, hme_mv_y and hme_sad of every reference from the highest enabled level. */
void hme_choose_results(MeContext *ctx);

#ifdef __cplusplus
}
#endif

#endif
