/*
 * The motion-compensated temporal filter of one picture, run as one task per
 * segment of 64x64 blocks by the motion-estimation threads. The first
 * segment prepares the picture under its mutex (16-bit copies of a deep
 * window, the saved source), every segment filters its blocks in place, and
 * the last one completes the picture and posts its semaphore once.
 */
#ifndef RYX_TEMPORAL_FILTER_H
#define RYX_TEMPORAL_FILTER_H

#include <stdint.h>

#include "motion/me_context.h"
#include "picture/pic_buffer_desc.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureParentControlSet;
struct TfControls;

/* The picture's filter settings from the control set picture decision chose
 * for it (all zero, filter off, for a picture without one); also the
 * picture's filter level, which the filter tasks' motion settings and mode
 * decision read. */
void tf_set_picture_settings(struct PictureParentControlSet *pcs, const struct TfControls *controls);

/* The 16-bit copy (whole padded buffers) of a deep window member, sized by
 * the filtered picture `centre`: luma, and chroma when `chroma` is set. A
 * member that already has its copy keeps it. 0, or 0x80001000 with nothing
 * of the copy left when an allocation fails. The filter frees every copy of
 * the window when the picture completes; tf_free_buf16 frees one member's. */
int32_t tf_build_buf16(const struct PictureParentControlSet *centre, struct PictureParentControlSet *member,
                       uint8_t chroma);
void    tf_free_buf16(struct PictureParentControlSet *member);

/* One segment of the picture; window is the picture's tf_picture_list. 0, or
 * 0x80001000 when this segment's own buffers could not be allocated (the
 * picture still completes). */
int32_t ryx_aom_temporal_filtering(struct PictureParentControlSet **window, struct PictureParentControlSet *pcs,
                                   MeContext *ctx, int32_t segment);

/* Block columns [*col_start, *col_end) and rows of a segment. */
void tf_segment_blocks(uint32_t width, uint32_t height, uint32_t cols, uint32_t rows, uint32_t segment,
                       uint32_t *col_start, uint32_t *col_end, uint32_t *row_start, uint32_t *row_end);
/* Window indexes the picture is filtered against, in order; returns their count. */
uint32_t tf_window_order(uint32_t past, uint32_t future, uint32_t step, uint32_t *order);
uint16_t tf_distance_base(uint32_t coded_width, uint32_t coded_height);
/* Decay factors of the call (both workers); `zero_motion` selects the worker. */
void tf_compute_decays(MeContext *ctx, const struct PictureParentControlSet *pcs, int32_t zero_motion);
/* The strength shift from a 64x64 error. */
int32_t tf_shift_from_block_error(uint64_t err_64x64);

int32_t  tf_save_source(struct PictureParentControlSet *pcs, uint32_t ss_y, uint8_t is_highbd);
int32_t  tf_save_source_luma(struct PictureParentControlSet *pcs, uint8_t is_highbd);
void     tf_finish_picture(struct PictureParentControlSet *pcs);
uint32_t tf_filtered_distortion(const struct PictureParentControlSet *pcs, const uint8_t *filtered,
                                const uint8_t *saved, uint32_t stride, uint8_t is_16bit);

#ifdef __cplusplus
}
#endif

#endif
