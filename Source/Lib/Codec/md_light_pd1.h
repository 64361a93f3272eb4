/*
 * Pieces of the light second mode-decision pass: the low-distortion flags of
 * its winner (which let the full cost simplify the winner's transform work)
 * and the rule that tells whether the winner's luma is transformed at all.
 */
#ifndef RYX_MD_LIGHT_PD1_H
#define RYX_MD_LIGHT_PD1_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "md_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Low-distortion controls of the light second pass. */
typedef struct LightPd1LowDistortion {
    uint32_t factor1; /* F1 */
    uint16_t factor2; /* F2 */
    uint8_t  nbr_level; /* neighbour agreement, 0 off */
    uint8_t  nbr_enable[2];
} LightPd1LowDistortion;

/* The two low-distortion flags of a winner with luma distortion `dist`, from
 * the picture QP and the block size, and, when agreement is on, from the
 * above and left neighbours (null when absent). All in unsigned 32 bits. */
void light_pd1_low_distortion_flags(const LightPd1LowDistortion *c, uint32_t dist, uint32_t picture_qp,
                                    uint32_t width, uint32_t height, int8_t subres_decision,
                                    const BlockModeInfo *winner, const MbModeInfo *above, const MbModeInfo *left,
                                    uint8_t flags[2]);

/* Luma-skip controls of the light second pass's full cost. */
typedef struct LightPd1LumaSkip {
    uint8_t enabled;
    uint8_t level; /* 0; 1 inter next to skipped neighbours; 2 inter never */
    uint8_t nearest_nearest; /* NEAREST_NEARESTMV next to skipped neighbours */
} LightPd1LumaSkip;

/* The neighbour rule of the luma transform: false when the candidate's luma
 * is not transformed. */
bool light_pd1_luma_tx_by_neighbours(const LightPd1LumaSkip *c, const BlockModeInfo *cand, const MbModeInfo *above,
                                     const MbModeInfo *left);

#ifdef __cplusplus
}
#endif

#endif
