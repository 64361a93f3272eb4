/*
 * Statistics of a coded picture against its source after the in-loop
 * filters: the sums of squared error of the three planes (from which the
 * report derives PSNR) and their mean SSIM over 8x8 windows on a 4-sample
 * grid.
 */
#ifndef RYX_PIC_STATS_H
#define RYX_PIC_STATS_H

#include <stdint.h>

#include "picture/pcs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* SSIM of one window from its sums over n sample pairs (x source, y
 * reconstruction); constants for bit depths 8, 10 and 12, none otherwise. */
double ryx_ssim_similarity(int64_t sum_x, int64_t sum_y, int64_t sum_xx, int64_t sum_yy, int64_t sum_xy, int64_t n,
                           uint32_t bit_depth);
/* Mean window SSIM of a w x h plane; NaN when w or h is 8 or less. */
double ssim_plane_8bit(const uint8_t *src, uint32_t src_stride, const uint8_t *rec, uint32_t rec_stride, uint32_t w,
                       uint32_t h);
double ssim_plane_16bit(const uint16_t *src, uint32_t src_stride, const uint16_t *rec, uint32_t rec_stride, uint32_t w,
                        uint32_t h, uint32_t shift);

/* Store the results in the parent picture; 0, or 0x80001000 (logged) when a
 * temporary buffer cannot be had, nothing stored then. */
int32_t ryx_aom_psnr_calculations(PictureControlSet *pcs, const SequenceControlSet *scs, uint8_t free_flag);
int32_t ryx_aom_ssim_calculations(PictureControlSet *pcs, const SequenceControlSet *scs, uint8_t free_flag);
void    ryx_aom_free_psnr_ssim_buffers(PictureControlSet *pcs, const SequenceControlSet *scs);

#ifdef __cplusplus
}
#endif

#endif
