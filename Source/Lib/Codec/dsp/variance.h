/*
 * Variance and sum-of-squares kernels of 8-bit and 16-bit blocks, the
 * bilinear sub-pixel variance and the upsampled prediction of the sub-pixel
 * motion search.
 */
#ifndef RYX_VARIANCE_H
#define RYX_VARIANCE_H

#include <stdint.h>

#include "common/definitions.h"
#include "dsp/sad.h"
#include "dsp/kernel_ptr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Returns the variance, writes the unnormalised sum of squared differences. The
 * 10-bit family uses the same type with halved-address 16-bit buffers. */
typedef uint32_t (*RyxVarianceFn)(const uint8_t *src, int32_t src_stride, const uint8_t *ref, int32_t ref_stride,
                                  uint32_t *sse);
/* Variance of src interpolated at (xoffset, yoffset) eighth samples (0..7) against ref. */
typedef uint32_t (*RyxSubpixVarianceFn)(const uint8_t *src, int32_t src_stride, int32_t xoffset, int32_t yoffset,
                                        const uint8_t *ref, int32_t ref_stride, uint32_t *sse);

#define RYX_DECLARE_VARIANCE(w, h)                                                                              \
    uint32_t ryx_aom_variance##w##x##h##_c(const uint8_t *src, int32_t src_stride, const uint8_t *ref,          \
                                           int32_t ref_stride, uint32_t *sse);                                 \
    extern RYX_KERNEL(RyxVarianceFn) ryx_aom_variance##w##x##h;                                                \
    uint32_t ryx_aom_sub_pixel_variance##w##x##h##_c(const uint8_t *src, int32_t src_stride, int32_t xoffset,   \
                                                     int32_t yoffset, const uint8_t *ref, int32_t ref_stride,  \
                                                     uint32_t *sse);                                           \
    extern RYX_KERNEL(RyxSubpixVarianceFn) ryx_aom_sub_pixel_variance##w##x##h;                                \
    uint32_t ryx_aom_highbd_10_variance##w##x##h##_c(const uint8_t *src, int32_t src_stride, const uint8_t *ref, \
                                                     int32_t ref_stride, uint32_t *sse);                       \
    extern RYX_KERNEL(RyxVarianceFn) ryx_aom_highbd_10_variance##w##x##h;
RYX_DSP_BLOCK_SIZES(RYX_DECLARE_VARIANCE)
#undef RYX_DECLARE_VARIANCE

/* The block sizes of width 8 and more. */
#define RYX_VARIANCE_SIZES_FROM_8(X)                                                                          \
    X(8, 4) X(8, 8) X(8, 16) X(8, 32) X(16, 4) X(16, 8) X(16, 16) X(16, 32) X(16, 64) X(32, 8) X(32, 16)      \
    X(32, 32) X(32, 64) X(64, 16) X(64, 32) X(64, 64) X(64, 128) X(128, 64) X(128, 128)

/* Instruction-set variants of the block variances and the 16x16 MSE. */
#define RYX_DECLARE_VARIANCE_LEVEL(w, h, level)                                                               \
    uint32_t ryx_aom_variance##w##x##h##_##level(const uint8_t *src, int32_t src_stride, const uint8_t *ref,  \
                                                 int32_t ref_stride, uint32_t *sse);
#define RYX_DECLARE_VARIANCE_SSE2(w, h) RYX_DECLARE_VARIANCE_LEVEL(w, h, sse2)
#define RYX_DECLARE_VARIANCE_AVX2(w, h) RYX_DECLARE_VARIANCE_LEVEL(w, h, avx2)
RYX_DSP_BLOCK_SIZES(RYX_DECLARE_VARIANCE_SSE2)
RYX_VARIANCE_SIZES_FROM_8(RYX_DECLARE_VARIANCE_AVX2)
#undef RYX_DECLARE_VARIANCE_SSE2
#undef RYX_DECLARE_VARIANCE_AVX2
#undef RYX_DECLARE_VARIANCE_LEVEL

/* The sub-pixel variances of AVX2: widths 16 and more, less 32x8 and 64x16. */
#define RYX_SUBPEL_VARIANCE_SIZES_AVX2(X)                                                                     \
    X(16, 4) X(16, 8) X(16, 16) X(16, 32) X(16, 64) X(32, 16) X(32, 32) X(32, 64) X(64, 32) X(64, 64)          \
    X(64, 128) X(128, 64) X(128, 128)

#define RYX_DECLARE_SUBPEL_VARIANCE_LEVEL(w, h, level)                                                        \
    uint32_t ryx_aom_sub_pixel_variance##w##x##h##_##level(const uint8_t *src, int32_t src_stride,           \
                                                           int32_t xoffset, int32_t yoffset,                 \
                                                           const uint8_t *ref, int32_t ref_stride, uint32_t *sse);
#define RYX_DECLARE_SUBPEL_VARIANCE_SSE2(w, h) RYX_DECLARE_SUBPEL_VARIANCE_LEVEL(w, h, sse2)
#define RYX_DECLARE_SUBPEL_VARIANCE_SSSE3(w, h) RYX_DECLARE_SUBPEL_VARIANCE_LEVEL(w, h, ssse3)
#define RYX_DECLARE_SUBPEL_VARIANCE_AVX2(w, h) RYX_DECLARE_SUBPEL_VARIANCE_LEVEL(w, h, avx2)
RYX_DSP_BLOCK_SIZES(RYX_DECLARE_SUBPEL_VARIANCE_SSE2)
RYX_DSP_BLOCK_SIZES(RYX_DECLARE_SUBPEL_VARIANCE_SSSE3)
RYX_SUBPEL_VARIANCE_SIZES_AVX2(RYX_DECLARE_SUBPEL_VARIANCE_AVX2)
#undef RYX_DECLARE_SUBPEL_VARIANCE_SSE2
#undef RYX_DECLARE_SUBPEL_VARIANCE_SSSE3
#undef RYX_DECLARE_SUBPEL_VARIANCE_AVX2
#undef RYX_DECLARE_SUBPEL_VARIANCE_LEVEL

/* The sub-pixel variance strips under the SSE2 and SSSE3 wrappers: a strip
 * 4, 8 or 16 samples wide of h rows (h 1..64 at width 16, even 2..64 at
 * widths 4 and 8), src interpolated at (x_offset, y_offset) and measured
 * against ref; returns the sum of the differences, stores the sum of their
 * squares. The averaging forms measure (interpolated + sec + 1) >> 1. */
typedef int32_t (*RyxSubpelStripFn)(const uint8_t *src, ptrdiff_t src_stride, int32_t x_offset, int32_t y_offset,
                                    const uint8_t *ref, ptrdiff_t ref_stride, int32_t h, uint32_t *sse);
typedef int32_t (*RyxSubpelAvgStripFn)(const uint8_t *src, ptrdiff_t src_stride, int32_t x_offset, int32_t y_offset,
                                       const uint8_t *ref, ptrdiff_t ref_stride, const uint8_t *sec,
                                       ptrdiff_t sec_stride, int32_t h, uint32_t *sse);
#define RYX_DECLARE_SUBPEL_STRIP(w, level)                                                                     \
    int32_t ryx_aom_sub_pixel_variance_w##w##_##level(const uint8_t *src, ptrdiff_t src_stride, int32_t x_offset, \
                                                      int32_t y_offset, const uint8_t *ref, ptrdiff_t ref_stride, \
                                                      int32_t h, uint32_t *sse);                                 \
    int32_t ryx_aom_sub_pixel_avg_variance_w##w##_##level(                                                     \
        const uint8_t *src, ptrdiff_t src_stride, int32_t x_offset, int32_t y_offset, const uint8_t *ref,      \
        ptrdiff_t ref_stride, const uint8_t *sec, ptrdiff_t sec_stride, int32_t h, uint32_t *sse);
RYX_DECLARE_SUBPEL_STRIP(4, sse2)
RYX_DECLARE_SUBPEL_STRIP(8, sse2)
RYX_DECLARE_SUBPEL_STRIP(16, sse2)
RYX_DECLARE_SUBPEL_STRIP(4, ssse3)
RYX_DECLARE_SUBPEL_STRIP(8, ssse3)
RYX_DECLARE_SUBPEL_STRIP(16, ssse3)
#undef RYX_DECLARE_SUBPEL_STRIP

/* The AVX-512 block variances: widths 32 to 128. */
#define RYX_VARIANCE_SIZES_AVX512(X)                                                                          \
    X(32, 8) X(32, 16) X(32, 32) X(32, 64) X(64, 16) X(64, 32) X(64, 64) X(64, 128) X(128, 64) X(128, 128)
/* The AVX-512 sub-pixel variances: widths 32 to 128, less 32x8 and 64x16. */
#define RYX_SUBPEL_VARIANCE_SIZES_AVX512(X)                                                                   \
    X(32, 16) X(32, 32) X(32, 64) X(64, 32) X(64, 64) X(64, 128) X(128, 64) X(128, 128)
#define RYX_DECLARE_VARIANCE_AVX512(w, h)                                                                     \
    uint32_t ryx_aom_variance##w##x##h##_avx512(const uint8_t *src, int32_t src_stride, const uint8_t *ref,   \
                                                int32_t ref_stride, uint32_t *sse);
#define RYX_DECLARE_SUBPEL_VARIANCE_AVX512(w, h)                                                              \
    uint32_t ryx_aom_sub_pixel_variance##w##x##h##_avx512(const uint8_t *src, int32_t src_stride,            \
                                                          int32_t xoffset, int32_t yoffset, const uint8_t *ref, \
                                                          int32_t ref_stride, uint32_t *sse);
RYX_VARIANCE_SIZES_AVX512(RYX_DECLARE_VARIANCE_AVX512)
RYX_SUBPEL_VARIANCE_SIZES_AVX512(RYX_DECLARE_SUBPEL_VARIANCE_AVX512)
#undef RYX_DECLARE_VARIANCE_AVX512
#undef RYX_DECLARE_SUBPEL_VARIANCE_AVX512

/* The 10-bit variances of AVX2: widths 8 and more, less 8x4 and 16x4; SSE2
 * has 16x4 as well. */
#define RYX_HIGHBD_VARIANCE_SIZES_AVX2(X)                                                                     \
    X(8, 8) X(8, 16) X(8, 32) X(16, 8) X(16, 16) X(16, 32) X(16, 64) X(32, 8) X(32, 16) X(32, 32) X(32, 64)    \
    X(64, 16) X(64, 32) X(64, 64) X(64, 128) X(128, 64) X(128, 128)
#define RYX_HIGHBD_VARIANCE_SIZES_SSE2(X) RYX_HIGHBD_VARIANCE_SIZES_AVX2(X) X(16, 4)
#define RYX_DECLARE_HIGHBD_VARIANCE_LEVEL(w, h, level)                                                        \
    uint32_t ryx_aom_highbd_10_variance##w##x##h##_##level(const uint8_t *src, int32_t src_stride,           \
                                                           const uint8_t *ref, int32_t ref_stride, uint32_t *sse);
#define RYX_DECLARE_HIGHBD_VARIANCE_SSE2(w, h) RYX_DECLARE_HIGHBD_VARIANCE_LEVEL(w, h, sse2)
#define RYX_DECLARE_HIGHBD_VARIANCE_AVX2(w, h) RYX_DECLARE_HIGHBD_VARIANCE_LEVEL(w, h, avx2)
RYX_HIGHBD_VARIANCE_SIZES_SSE2(RYX_DECLARE_HIGHBD_VARIANCE_SSE2)
RYX_HIGHBD_VARIANCE_SIZES_AVX2(RYX_DECLARE_HIGHBD_VARIANCE_AVX2)
#undef RYX_DECLARE_HIGHBD_VARIANCE_SSE2
#undef RYX_DECLARE_HIGHBD_VARIANCE_AVX2
#undef RYX_DECLARE_HIGHBD_VARIANCE_LEVEL
void ryx_aom_highbd_8_mse16x16_sse2(const uint8_t *src, int32_t src_stride, const uint8_t *ref, int32_t ref_stride,
                                    uint32_t *sse);
/* Serve blocks whose width is a multiple of 8 (SSE4.1) or 16 (AVX2); any
 * other block goes to variance_highbd_c. */
uint32_t variance_highbd_sse4_1(const uint16_t *a, int32_t a_stride, const uint16_t *b, int32_t b_stride, int32_t w,
                                int32_t h, uint32_t *sse);
uint32_t variance_highbd_avx2(const uint16_t *a, int32_t a_stride, const uint16_t *b, int32_t b_stride, int32_t w,
                              int32_t h, uint32_t *sse);
uint32_t ryx_aom_mse16x16_sse2(const uint8_t *src, int32_t src_stride, const uint8_t *ref, int32_t ref_stride,
                               uint32_t *sse);
uint32_t ryx_aom_mse16x16_avx2(const uint8_t *src, int32_t src_stride, const uint8_t *ref, int32_t ref_stride,
                               uint32_t *sse);

/* Sum of squared differences of a 16x16 block, written to *sse and returned. */
uint32_t ryx_aom_mse16x16_c(const uint8_t *src, int32_t src_stride, const uint8_t *ref, int32_t ref_stride,
                            uint32_t *sse);
extern RYX_KERNEL(RyxVarianceFn) ryx_aom_mse16x16;

/* The same on halved-address 16-bit buffers; the 64-bit sum truncated to 32 bits. */
void ryx_aom_highbd_8_mse16x16_c(const uint8_t *src, int32_t src_stride, const uint8_t *ref, int32_t ref_stride,
                                 uint32_t *sse);
extern RYX_KERNEL(void(const uint8_t *src, int32_t src_stride, const uint8_t *ref, int32_t ref_stride,
                       uint32_t *sse)) ryx_aom_highbd_8_mse16x16;

/* Free-size variance of plain 16-bit buffers; an empty block gives 0. */
uint32_t variance_highbd_c(const uint16_t *a, int32_t a_stride, const uint16_t *b, int32_t b_stride, int32_t w,
                           int32_t h, uint32_t *sse);
extern RYX_KERNEL(uint32_t(const uint16_t *a, int32_t a_stride, const uint16_t *b, int32_t b_stride, int32_t w,
                           int32_t h, uint32_t *sse)) variance_highbd;

struct MacroBlockD;
struct AV1Common;

/* The upsampled prediction of the sub-pixel search: whole-sample copies of
 * widths 4, 8 and multiples of 16 in SSE2, the filters of modes 1 to 3
 * through the convolution pointers; any other call goes to the scalar kernel. */
void ryx_aom_upsampled_pred_sse2(struct MacroBlockD *xd, const struct AV1Common *cm, int32_t mi_row, int32_t mi_col,
                                 const Mv *mv, uint8_t *comp_pred, int32_t width, int32_t height,
                                 int32_t subpel_x_q3, int32_t subpel_y_q3, const uint8_t *ref, int32_t ref_stride,
                                 int32_t subpel_search);

/*
 * The two bilinear passes of the sub-pixel variance: w x h samples of src
 * interpolated at (xoffset, yoffset) eighth samples into dst (stride w).
 * Reads h + 1 rows and w + 1 columns of src whatever the offsets.
 */
void ryx_bilinear_subpel_block(const uint8_t *src, int32_t src_stride, int32_t xoffset, int32_t yoffset,
                               uint32_t w, uint32_t h, uint8_t *dst);

/* sse - sum * sum / n in unsigned 32-bit arithmetic, unclamped. */
static inline uint32_t ryx_variance_from_sums(uint32_t sse, int32_t sum, uint64_t n) {
    return sse - (uint32_t)((uint64_t)((int64_t)sum * sum) / n);
}

/* A 16-bit buffer passed as a byte pointer holds the sample address halved. */
static inline const uint16_t *ryx_samples_of_halved(const uint8_t *handle) {
    return (const uint16_t *)((uintptr_t)handle << 1);
}

#ifdef __cplusplus
}

#include <stddef.h>

namespace {

/* Sum of the differences a - b (exact) and of their squares, each square a
 * 32-bit value added into Sse (a 32-bit accumulator wraps by definition).
 * Local to each including file: no instruction-set variant is shared. */
template <class Sample, class Sse>
inline void ryx_diff_moments(const Sample *a, ptrdiff_t a_stride, const Sample *b, ptrdiff_t b_stride, int32_t w,
                             int32_t h, Sse *sse, int64_t *sum) {
    Sse     sq = 0;
    int64_t s  = 0;
    for (int32_t i = 0; i < h; ++i, a += a_stride, b += b_stride)
        for (int32_t j = 0; j < w; ++j) {
            const int32_t d = (int32_t)a[j] - (int32_t)b[j];
            s += d;
            sq += (uint32_t)d * (uint32_t)d;
        }
    *sse = sq;
    *sum = s;
}

} // namespace
#endif

#endif
