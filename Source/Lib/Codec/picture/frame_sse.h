/*
 * Sum of squared errors between the same rectangle of one plane of two
 * frame records, through the plane measures of dsp/picture_sse.h.
 */
#ifndef RYX_FRAME_SSE_H
#define RYX_FRAME_SSE_H

#include <stdint.h>

#include "picture/pic_buffer_desc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* SSE of the width x height rectangle at (hstart, vstart) of one plane of a
 * against the same rectangle of b; the highbd forms read 16-bit records. */
typedef int64_t RyxSsePartFn(const FrameBufferConfig *a, const FrameBufferConfig *b, int32_t hstart, int32_t width,
                             int32_t vstart, int32_t height);
RyxSsePartFn ryx_aom_get_y_sse_part, ryx_aom_get_u_sse_part, ryx_aom_get_v_sse_part;
RyxSsePartFn ryx_aom_highbd_get_y_sse_part, ryx_aom_highbd_get_u_sse_part, ryx_aom_highbd_get_v_sse_part;

#ifdef __cplusplus
}
#endif

#endif
