/*
 * Open-loop intra search of motion estimation: for every 16x16 block of a
 * 64x64 block of the source picture, the intra mode that best predicts it
 * from neighbouring source samples (not reconstructed ones) and its cost,
 * left in the picture's motion-estimation data for the look-ahead stages.
 */
#ifndef RYX_OPEN_LOOP_INTRA_H
#define RYX_OPEN_LOOP_INTRA_H

#include <stdint.h>

#include "picture/pic_buffer_desc.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureParentControlSet;

/* Searches the 16x16 blocks of 64x64 block sb_index of the 8-bit luma input;
 * the settings are the picture's ois_* fields, the results go to
 * ois_results of its motion-estimation data. Returns 0. */
int32_t ryx_aom_open_loop_intra_search(struct PictureParentControlSet *ppcs, uint32_t sb_index,
                                       const UdPictureBufferDesc *input);

#ifdef __cplusplus
}
#endif

#endif
