/*
 * Row walkers shared by the scalar reference kernels: a per-sample function
 * of one or two source blocks into a destination block, and a 64-bit sum of
 * squared differences. Strides count elements of their own buffer. C++ only;
 * local to each file that includes it, so that a kernel compiled for one
 * instruction set never lends its copy to another.
 */
#ifndef RYX_SAMPLE_MAPS_H
#define RYX_SAMPLE_MAPS_H

#include <stddef.h>
#include <stdint.h>

namespace ryx {
namespace {

template <class S, class D, class F>
inline void map_samples(const S *src, ptrdiff_t src_stride, D *dst, ptrdiff_t dst_stride, uint32_t width,
                        uint32_t height, F f) {
    for (uint32_t y = 0; y < height; ++y, src += src_stride, dst += dst_stride)
        for (uint32_t x = 0; x < width; ++x) dst[x] = f(src[x]);
}

template <class S0, class S1, class D, class F>
inline void map_samples(const S0 *src0, ptrdiff_t src0_stride, const S1 *src1, ptrdiff_t src1_stride, D *dst,
                        ptrdiff_t dst_stride, uint32_t width, uint32_t height, F f) {
    for (uint32_t y = 0; y < height; ++y, src0 += src0_stride, src1 += src1_stride, dst += dst_stride)
        for (uint32_t x = 0; x < width; ++x) dst[x] = f(src0[x], src1[x]);
}

/* source - prediction as int16: exact for 8-bit samples, modulo 2^16 for
 * 16-bit ones. */
template <class S>
inline void residual_block(const S *src, ptrdiff_t src_stride, const S *pred, ptrdiff_t pred_stride, int16_t *res,
                           ptrdiff_t res_stride, uint32_t width, uint32_t height) {
    map_samples(src, src_stride, pred, pred_stride, res, res_stride, width, height,
                [](S a, S b) { return (int16_t)(uint16_t)(a - b); });
}

/* Square of a difference of up to 33 bits, modulo 2^64 (defined wrap). */
inline uint64_t square_u64(int64_t d) {
    const uint64_t ad = d < 0 ? 0 - (uint64_t)d : (uint64_t)d;
    return ad * ad;
}

/* Sum of (a - b)^2 over the block in 64 bits. */
template <class S>
inline uint64_t sum_squared_diff(const S *a, ptrdiff_t a_stride, const S *b, ptrdiff_t b_stride, uint32_t width,
                                 uint32_t height) {
    uint64_t sum = 0;
    for (uint32_t y = 0; y < height; ++y, a += a_stride, b += b_stride)
        for (uint32_t x = 0; x < width; ++x) sum += square_u64((int64_t)a[x] - (int64_t)b[x]);
    return sum;
}

/* Sum of a^2 over the block in 64 bits. */
template <class S>
inline uint64_t sum_squares_block(const S *a, ptrdiff_t a_stride, uint32_t width, uint32_t height) {
    uint64_t sum = 0;
    for (uint32_t y = 0; y < height; ++y, a += a_stride)
        for (uint32_t x = 0; x < width; ++x) sum += square_u64((int64_t)a[x]);
    return sum;
}

} // namespace
} // namespace ryx

#endif
