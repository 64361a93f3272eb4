/*
 * Scalar averaging and squared error of 8-bit blocks, plus a rectangle copy for samples of any
 * byte size. The per-sample loops come from shared templates, and the one-line average is the
 * block average with a height of one. The kernel variables are defined here but not assigned.
 */
#include "dsp/picture_copy.h"

#include "base/mem_utils.h"
#include "dsp/sample_maps.h"

RYX_KERNEL(void(const uint8_t *, uint32_t, const uint8_t *, uint32_t, uint8_t *, uint32_t, uint32_t,
                uint32_t)) ryx_picture_average_kernel;
RYX_KERNEL(void(const uint8_t *, const uint8_t *, uint8_t *, uint32_t)) ryx_picture_average_kernel1_line;
RYX_KERNEL(uint64_t(const uint8_t *, uint32_t, uint32_t, const uint8_t *, int32_t, uint32_t, uint32_t,
                    uint32_t)) ryx_spatial_full_distortion_kernel;

extern "C" void ryx_picture_average_kernel_c(const uint8_t *src0, uint32_t src0_stride, const uint8_t *src1,
                                             uint32_t src1_stride, uint8_t *dst, uint32_t dst_stride,
                                             uint32_t width, uint32_t height) {
    // The bytes are promoted to int, so 255 + 255 + 1 = 511 does not wrap, and the added 1 rounds
    // halves up: 10 and 13 give 24 >> 1 = 12.
    ryx::map_samples(src0, src0_stride, src1, src1_stride, dst, dst_stride, width, height,
                     [](uint8_t a, uint8_t b) { return (uint8_t)((a + b + 1) >> 1); });
}

extern "C" void ryx_picture_average_kernel1_line_c(const uint8_t *src0, const uint8_t *src1, uint8_t *dst,
                                                   uint32_t width) {
    // Strides of 0 work because a height of 1 has no second row to step to.
    ryx_picture_average_kernel_c(src0, 0, src1, 0, dst, 0, width, 1);
}

extern "C" uint64_t ryx_spatial_full_distortion_kernel_c(const uint8_t *input, uint32_t input_offset,
                                                         uint32_t input_stride, const uint8_t *recon,
                                                         int32_t recon_offset, uint32_t recon_stride, uint32_t width,
                                                         uint32_t height) {
    return ryx::sum_squared_diff(input + input_offset, input_stride, recon + recon_offset, recon_stride, width,
                                 height);
}

extern "C" void copy_plane_region(const void *src, uint32_t src_stride, void *dst, uint32_t dst_stride,
                                  uint32_t width, uint32_t height, uint32_t bytes_per_sample) {
    const uint8_t *s = static_cast<const uint8_t *>(src);
    uint8_t       *d = static_cast<uint8_t *>(dst);
    // Strides count samples, so row 2 at stride 100 with 2-byte samples starts at byte 400.
    // Casting r first keeps the product out of 32-bit arithmetic on 64-bit targets. Destination
    // bytes between width and stride are left alone.
    for (uint32_t r = 0; r < height; ++r)
        ryx_memcpy_c(d + (size_t)r * dst_stride * bytes_per_sample, s + (size_t)r * src_stride * bytes_per_sample,
                     (size_t)width * bytes_per_sample);
}
