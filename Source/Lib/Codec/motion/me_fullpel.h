/*
 * Full-pel stage of motion estimation for one 64x64 block: the scan of a
 * search area for all 85 blocks at once, the zero-motion check that may move
 * the search centre, and the pruning of references by HME or full-pel
 * distortion. Results per (list, reference) live in the MeContext in search
 * order: 64x64, four 32x32, sixteen 16x16, sixty-four 8x8.
 */
#ifndef RYX_ME_FULLPEL_H
#define RYX_ME_FULLPEL_H

#include <stdint.h>

#include "motion/me_context.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ME_SAD_INIT 0x3FC000u
/* Offsets of each block size inside the 85 results. */
#define ME_RESULT_64X64 0
#define ME_RESULT_32X32 1
#define ME_RESULT_16X16 5
#define ME_RESULT_8X8 21

/* Resets the results of (list, ref) and points the current-reference pointers at them. */
void me_set_current_reference(MeContext *ctx, uint32_t list, uint32_t ref);
/* Scans width x height full-pel positions from (ox, oy), every row top first, for the 85 blocks of
 * ctx->src_ptr against ctx->search_origin_ref[list][ref] (the reference at the area's first position). */
void fullpel_search_area(MeContext *ctx, uint32_t list, uint32_t ref, int16_t ox, int16_t oy, uint32_t width,
                         uint32_t height);
/* Moves the centre to (0, 0) when zero motion is at least as good (every other row of the block at
 * (x, y)); returns twice the SAD at the clamped centre. ref is the reference luma at the block position. */
uint64_t me_zero_mv_check(const MeContext *ctx, const uint8_t *ref, uint32_t ref_stride, int32_t x, int32_t y,
                          int32_t ref_width, int32_t ref_height, int16_t *cx, int16_t *cy);
/* Pruning after HME (indexes 1..3 only) and the area divisors of small HME results. */
void hme_prune_references(MeContext *ctx);
/* Full-pel distortion of every searched reference, then the pruning by it. */
void prune_after_fullpel(MeContext *ctx);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
extern "C" {
#endif

struct PictureParentControlSet;

/* Sizes, places and scans the area of every searched reference of the block at (x, y) of a picture
 * pw x ph; dist[l][r] are the reference distances. hist_diff is the picture's histogram difference
 * (-1 when not measured), resolution_class the sequence's. */
void full_pel_search_per_reference(MeContext *ctx, int32_t x, int32_t y, int32_t pw, int32_t ph,
                                   const uint16_t dist[ME_MAX_LISTS][ME_MAX_REFS], int32_t hist_diff,
                                   uint8_t resolution_class);

/* Motion estimation of the 64x64 block sb_index at (sb_origin_x, sb_origin_y): reset, HME, full-pel
 * search with pruning, candidates and statistics. Returns 0. */
int32_t ryx_aom_motion_estimation_sb(struct PictureParentControlSet *ppcs, uint32_t sb_index, uint32_t sb_origin_x,
                                     uint32_t sb_origin_y, MeContext *ctx, const UdPictureBufferDesc *input);

#ifdef __cplusplus
}
#endif

#endif
