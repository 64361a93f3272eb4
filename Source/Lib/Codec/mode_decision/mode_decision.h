/*
 * Small services of mode decision that other stages call: the SAD-per-bit
 * weights of the motion searches, the per-segment lossless test, the mapping
 * of a block to its motion-estimation result block, and the scalar kernels of
 * the gradient-direction histogram and the 32-bit buffer fill.
 */
#ifndef RYX_MODE_DECISION_H
#define RYX_MODE_DECISION_H

#include <stdint.h>

#include "common/block_geometry.h"
#include "dsp/kernel_ptr.h"
#include "dsp/md_kernels.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;

#define GRADIENT_HIST_BINS 8

/* Fills the process-wide SAD-per-bit tables on the first call; later calls,
 * from any thread, return once the tables are there. */
void    ryx_av1_init_me_luts(void);
int32_t ryx_av1_get_sad_per_bit(int32_t qindex, int32_t is_hbd);

/* The picture's lossless byte of the segment when the picture uses
 * segmentation, else that of segment 0. */
uint8_t ryx_av1_get_lossless(const struct PictureControlSet *pcs, uint8_t segment_id);

/* Motion-estimation block of a block inside its 64x64 area: 0 the 64x64
 * block, 1..4 the 32x32, 5..20 the 16x16 and 21..84 the 8x8 blocks, raster
 * order per level; mapped to the parent level when the motion search did not
 * keep the finer results. */
uint32_t get_me_block_index(const BlockGeometry *geom, uint8_t keep_8x8, uint8_t keep_16x16);


/* Writes the value into 4 x groups + extra consecutive 32-bit words. */
void ryx_initialize_buffer_32bits_c(uint32_t *buffer, uint32_t groups_of_128, uint32_t extra_words, uint32_t value);
/* Its SSE2 variant is declared with the byte copies (base/mem_utils.h). */
extern RYX_KERNEL(void(uint32_t *buffer, uint32_t groups_of_128, uint32_t extra_words,
                       uint32_t value)) ryx_initialize_buffer_32bits;

#ifdef __cplusplus
}
#endif

#endif
