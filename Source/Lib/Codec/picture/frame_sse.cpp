/*
 * Measures the squared error of one plane between two frame records. A macro makes the exported
 * functions by binding a region kernel (8-bit or 16-bit), a plane member and its stride member.
 * They all go through plane_sse_part, which finds the first sample of the rectangle in both
 * records and hands the two addresses to the kernel.
 */
#include "picture/frame_sse.h"

#include "dsp/picture_sse.h"

namespace {

using RegionSse = int64_t (*)(const uint8_t *, int32_t, const uint8_t *, int32_t, int32_t, int32_t);

/* One plane of both records, moved to (hstart, vstart). The offset is added
 * to the address value because a 16-bit plane pointer is a halved handle,
 * whose step is one sample. */
int64_t plane_sse_part(RegionSse region, uint8_t *FrameBufferConfig::*plane, int32_t FrameBufferConfig::*stride,
                       const FrameBufferConfig *a, const FrameBufferConfig *b, int32_t hstart, int32_t width,
                       int32_t vstart, int32_t height) {
    const auto origin = [&](const FrameBufferConfig *f) {
        // The row offset is multiplied at pointer width, so a large plane does not overflow 32
        // bits. With vstart 2, stride 100 and hstart 5 the address value grows by 205.
        return (const uint8_t *)((uintptr_t)(f->*plane) + (uintptr_t)((intptr_t)vstart * (f->*stride) + hstart));
    };
    return region(origin(a), a->*stride, origin(b), b->*stride, width, height);
}

} // namespace

#define RYX_DEFINE_SSE_PART(name, region, plane, stride)                                                         \
    int64_t name(const FrameBufferConfig *a, const FrameBufferConfig *b, int32_t hstart, int32_t width,           \
                 int32_t vstart, int32_t height) {                                                               \
        return plane_sse_part(region, &FrameBufferConfig::plane, &FrameBufferConfig::stride, a, b, hstart, width, \
                              vstart, height);                                                                   \
    }
// Cb and Cr share chroma_stride; positions count samples of the measured plane.
RYX_DEFINE_SSE_PART(ryx_aom_get_y_sse_part, get_sse_region_8bit, luma_plane, luma_stride)
RYX_DEFINE_SSE_PART(ryx_aom_get_u_sse_part, get_sse_region_8bit, cb_plane, chroma_stride)
RYX_DEFINE_SSE_PART(ryx_aom_get_v_sse_part, get_sse_region_8bit, cr_plane, chroma_stride)
RYX_DEFINE_SSE_PART(ryx_aom_highbd_get_y_sse_part, get_sse_region_16bit, luma_plane, luma_stride)
RYX_DEFINE_SSE_PART(ryx_aom_highbd_get_u_sse_part, get_sse_region_16bit, cb_plane, chroma_stride)
RYX_DEFINE_SSE_PART(ryx_aom_highbd_get_v_sse_part, get_sse_region_16bit, cr_plane, chroma_stride)
#undef RYX_DEFINE_SSE_PART
