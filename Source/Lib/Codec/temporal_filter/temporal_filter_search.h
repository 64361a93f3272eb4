/*
 * Motion of the temporal filter: for one 64x64 block of the filtered picture
 * and one window picture, the full-pel motion search, sub-pel rings at 64x64,
 * 32x32, 16x16 and 8x8, the split decisions, the final predictions (all
 * planes, or luma) and the errors that the filter kernels weigh. MVs in 1/8
 * sample.
 */
#ifndef RYX_TEMPORAL_FILTER_SEARCH_H
#define RYX_TEMPORAL_FILTER_SEARCH_H

#include <stdint.h>

#include "motion/me_context.h"
#include "picture/pic_buffer_desc.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureParentControlSet;

/* The buffers of one 64x64 block against one reference. */
typedef struct TfBlockBuffers {
    struct PictureParentControlSet *pcs; /* the filtered picture */
    struct PictureParentControlSet *ref_pcs;
    const UdPictureBufferDesc      *ref_input; /* the reference's 8-bit input picture */
    UdPictureBufferDesc             ref16; /* deep sequences: the reference's 16-bit copy, input geometry */
    uint8_t                        *pred[3]; /* luma stride 64, chroma 64 >> ss_x */
    uint16_t                       *pred16[3];
    uint32_t                        pred_stride[3];
    uint8_t                        *src[3]; /* the block in the filtered picture */
    uint16_t                       *src16[3];
    uint32_t                        src_stride[3];
    uint32_t                        x, y; /* luma origin of the block in the picture */
    uint32_t                        ss_x, ss_y;
    uint32_t                        search_bit_depth; /* 8 when searched on the 8-bit planes */
    uint32_t                        bit_depth; /* the sequence's */
    uint32_t                        pic_width, pic_height; /* the filtered picture's */
} TfBlockBuffers;

void tf_setup_me_block(MeContext *ctx, struct PictureParentControlSet *ref, struct PictureParentControlSet *pcs,
                       const UdPictureBufferDesc *input, uint32_t block_row, uint32_t block_col, uint32_t ss_x,
                       uint32_t ss_y);
/* mode 0: the base area; mode 1: twice the minimums, four times the maximums. */
void tf_set_hme_l0_area(MeContext *ctx, uint32_t mode);
int32_t tf_prefer_64x64(const MeContext *ctx);

/* Error of a size x size block: variance against the prediction (every
 * other row, doubled, with row_shift 1). */
uint64_t tf_block_error(const TfBlockBuffers *b, const MeContext *ctx, uint32_t size, uint32_t ox, uint32_t oy);

void tf_search_64x64(MeContext *ctx, const TfBlockBuffers *b);
void tf_search_32x32(MeContext *ctx, const TfBlockBuffers *b);
void tf_search_16x16(MeContext *ctx, const TfBlockBuffers *b, uint32_t q);
void tf_search_8x8(MeContext *ctx, const TfBlockBuffers *b, uint32_t q);
void tf_errors_from_64x64(MeContext *ctx, const TfBlockBuffers *b);
void tf_split_decision(MeContext *ctx, uint32_t q);
void tf_predict_64x64(const MeContext *ctx, const TfBlockBuffers *b);
void tf_predict_quadrant(const MeContext *ctx, const TfBlockBuffers *b, uint32_t q);

/* The whole motion stage of one block against one reference (after the ME set-up). */
void tf_block_motion(MeContext *ctx, const TfBlockBuffers *b);
/* Zero motion: prediction and 32x32 errors. */
void tf_block_zero_motion(MeContext *ctx, const TfBlockBuffers *b);

#ifdef __cplusplus
}
#endif

#endif
