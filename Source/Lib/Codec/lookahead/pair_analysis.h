/*
 * Pair analysis of the dynamic mini-GOP decision: one picture's 64x64 blocks
 * searched in another's, and whether a 32-picture node splits in two.
 */
#ifndef RYX_PAIR_ANALYSIS_H
#define RYX_PAIR_ANALYSIS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct PictureParentControlSet;

/* One segment of the pair analysis of a picture against its pair
 * record's reference (run by a motion-estimation thread). */
void pair_analysis_segment(struct PictureParentControlSet *ppcs, uint32_t segment_index);

/* Shares, from a pair record, with B = the picture's 64x64 block count. */
typedef struct PairAnalysisResult {
    int16_t  zoom;   /* balance x 100 / B */
    uint64_t average_sad;
    uint32_t high;   /* share of blocks with SAD above 7,680 */
    uint32_t moving; /* share of blocks with a non-zero vector */
} PairAnalysisResult;
/* Whether the 32-picture node splits into its halves: r[0] last against
 * first, r[1] middle against first, r[2] last against middle. */
uint8_t pair_analysis_splits(const PairAnalysisResult r[3], uint32_t mini_gops_since_idr, uint32_t previous_levels);

#ifdef __cplusplus
}
#endif

#endif
