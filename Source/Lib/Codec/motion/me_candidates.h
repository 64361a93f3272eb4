/*
 * The outputs of motion estimation for one 64x64 block: the reference
 * candidates and MVs of its 85 blocks, the per-superblock distortion
 * statistics and the motion flag of global-motion estimation.
 */
#ifndef RYX_ME_CANDIDATES_H
#define RYX_ME_CANDIDATES_H

#include <stdint.h>

#include "motion/me_context.h"
#include "picture/pcs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Output number (64x64, 32x32, 16x16 raster, 8x8 raster) of each search position. */
extern const uint8_t *const me_search_to_output_table;

/* Width (or height) of the 64x64 block at origin inside a picture of that size rounded up to 8. */
uint32_t me_block_extent(uint32_t picture_size, uint32_t origin);

/* Candidate byte: direction, first and second index, first and second list. */
static inline uint8_t me_candidate_byte(uint32_t direction, uint32_t first_index, uint32_t second_index,
                                        uint32_t first_list, uint32_t second_list) {
    return (uint8_t)(direction | (first_index << 2) | (second_index << 4) | (first_list << 6) | (second_list << 7));
}

/* The three builders; `blocks` is the number of output blocks (85, 21 or 5). */
void build_me_candidates(MeContext *ctx, MeSbResults *res, const MotionEstimationData *me, uint32_t blocks,
                         uint8_t restrict_pairs);
void build_me_candidates_one_per_list(MeContext *ctx, MeSbResults *res, const MotionEstimationData *me,
                                      uint32_t blocks);
void build_me_candidates_single(MeContext *ctx, MeSbResults *res, const MotionEstimationData *me, uint32_t blocks);

/* Distortion statistics of the block from block_best_sad; area = its samples inside the picture. */
void compute_me_sb_statistics(const MeContext *ctx, PictureParentControlSet *ppcs, uint32_t sb_index, uint32_t area,
                              uint8_t resolution_class);
/* 1 when many blocks of one reference move by more than a few pels in one direction. */
uint8_t me_sb_motion_flag(const MeContext *ctx, const MeSbResults *res, const MotionEstimationData *me,
                          uint32_t blocks, uint8_t resolution_class);

#ifdef __cplusplus
}
#endif

#endif
