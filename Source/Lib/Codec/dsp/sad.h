/*
 * Sums of absolute differences: one kernel per AV1 block size (single and
 * four-reference forms), two free-size kernels and the full-pel window search.
 */
#ifndef RYX_SAD_H
#define RYX_SAD_H

#include <stdint.h>
#include "dsp/kernel_ptr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The 22 AV1 block sizes of the fixed-size kernel families, as X(width, height). */
#define RYX_DSP_BLOCK_SIZES(X) \
    X(4, 4) X(4, 8) X(4, 16) X(8, 4) X(8, 8) X(8, 16) X(8, 32) X(16, 4) X(16, 8) X(16, 16) X(16, 32) X(16, 64) \
    X(32, 8) X(32, 16) X(32, 32) X(32, 64) X(64, 16) X(64, 32) X(64, 64) X(64, 128) X(128, 64) X(128, 128)

typedef uint32_t (*RyxSadFn)(const uint8_t *src, int32_t src_stride, const uint8_t *ref, int32_t ref_stride);
/* sad_array[i] is the SAD of src against ref_array[i]. */
typedef void (*RyxSadX4dFn)(const uint8_t *src, int32_t src_stride, const uint8_t *const ref_array[4],
                            int32_t ref_stride, uint32_t sad_array[4]);

#define RYX_DECLARE_SAD(w, h)                                                                                   \
    uint32_t ryx_aom_sad##w##x##h##_c(const uint8_t *src, int32_t src_stride, const uint8_t *ref,               \
                                      int32_t ref_stride);                                                     \
    extern RYX_KERNEL(RyxSadFn) ryx_aom_sad##w##x##h;                                                          \
    void ryx_aom_sad##w##x##h##x4d_c(const uint8_t *src, int32_t src_stride, const uint8_t *const ref_array[4], \
                                     int32_t ref_stride, uint32_t sad_array[4]);                               \
    extern RYX_KERNEL(RyxSadX4dFn) ryx_aom_sad##w##x##h##x4d;
RYX_DSP_BLOCK_SIZES(RYX_DECLARE_SAD)
#undef RYX_DECLARE_SAD

/* SAD of a width x height block of 8-bit samples. */
uint32_t ryx_nxm_sad_kernel_c(const uint8_t *src, uint32_t src_stride, const uint8_t *ref, uint32_t ref_stride,
                              uint32_t height, uint32_t width);
extern RYX_KERNEL(uint32_t(const uint8_t *src, uint32_t src_stride, const uint8_t *ref, uint32_t ref_stride,
                           uint32_t height, uint32_t width)) ryx_nxm_sad_kernel;

/* The same on 16-bit samples (strides in samples). */
uint32_t ryx_aom_sad_16b_kernel_c(const uint16_t *src, uint32_t src_stride, const uint16_t *ref, uint32_t ref_stride,
                                  uint32_t height, uint32_t width);
extern RYX_KERNEL(uint32_t(const uint16_t *src, uint32_t src_stride, const uint16_t *ref, uint32_t ref_stride,
                           uint32_t height, uint32_t width)) sad_16b_kernel;

/*
 * Full-pel window search: slides the block over search_area_width x
 * search_area_height candidates starting at ref (candidate rows
 * src_stride_raw apart, block rows ref_stride apart) and keeps the first
 * strictly smallest SAD. best_sad starts at 0xFFFFFF; *x_search_center and
 * *y_search_center are written only when a candidate is recorded. With
 * skip_search_line set, a 16-wide block of at most 16 rows skips the even
 * candidate rows.
 */
void ryx_sad_loop_kernel_c(const uint8_t *src, uint32_t src_stride, const uint8_t *ref, uint32_t ref_stride,
                           uint32_t block_height, uint32_t block_width, uint64_t *best_sad,
                           int16_t *x_search_center, int16_t *y_search_center, uint32_t src_stride_raw,
                           uint8_t skip_search_line, int16_t search_area_width, int16_t search_area_height);
extern RYX_KERNEL(void(const uint8_t *src, uint32_t src_stride, const uint8_t *ref, uint32_t ref_stride,
                       uint32_t block_height, uint32_t block_width, uint64_t *best_sad, int16_t *x_search_center,
                       int16_t *y_search_center, uint32_t src_stride_raw, uint8_t skip_search_line,
                       int16_t search_area_width, int16_t search_area_height)) ryx_sad_loop_kernel;

/* SSE4.1 variants: the free-size kernel at every height of the widths of
 * RYX_SAD_WIDTHS (others scalar); the search for blocks 4 to 128
 * wide (others scalar), reading up to 12 reference samples past the block
 * of the last position of each group of eight positions. */
/* The widths with a free-size routine of their own at each vector level
 * (X(width, level)), and the declarations of those routines and of the
 * free-size kernel that dispatches on them. */
#define RYX_SAD_WIDTHS(X, level) \
    X(4, level) X(8, level) X(16, level) X(24, level) X(32, level) X(40, level) X(48, level) X(56, level) \
        X(64, level) X(128, level)
#define RYX_DECLARE_SAD_WIDTH(w, level)                                                                          \
    uint32_t sad_##w##xn_##level(const uint8_t *src, uint32_t src_stride, const uint8_t *ref, uint32_t ref_stride, \
                                 uint32_t height);
#define RYX_DECLARE_SAD_WIDTH_KERNELS(level)                                                                \
    RYX_SAD_WIDTHS(RYX_DECLARE_SAD_WIDTH, level)                                                            \
    uint32_t ryx_nxm_sad_kernel_##level(const uint8_t *src, uint32_t src_stride, const uint8_t *ref,        \
                                        uint32_t ref_stride, uint32_t height, uint32_t width);
RYX_DECLARE_SAD_WIDTH_KERNELS(sse4_1)
void     ryx_sad_loop_kernel_sse4_1(const uint8_t *src, uint32_t src_stride, const uint8_t *ref, uint32_t ref_stride,
                                    uint32_t block_height, uint32_t block_width, uint64_t *best_sad,
                                    int16_t *x_search_center, int16_t *y_search_center, uint32_t src_stride_raw,
                                    uint8_t skip_search_line, int16_t search_area_width, int16_t search_area_height);

/* AVX2 variants. The free-size kernels serve the widths of their own
 * routines (8-bit: RYX_SAD_WIDTHS; 16-bit: multiples of 4) at every
 * height and hand any other width to the scalar kernel. */
#define RYX_DECLARE_SAD_AVX2(w, h)                                                                              \
    uint32_t ryx_aom_sad##w##x##h##_avx2(const uint8_t *src, int32_t src_stride, const uint8_t *ref,            \
                                         int32_t ref_stride);                                                  \
    void     ryx_aom_sad##w##x##h##x4d_avx2(const uint8_t *src, int32_t src_stride, const uint8_t *const ref_array[4], \
                                        int32_t ref_stride, uint32_t sad_array[4]);
RYX_DSP_BLOCK_SIZES(RYX_DECLARE_SAD_AVX2)
#undef RYX_DECLARE_SAD_AVX2

RYX_DECLARE_SAD_WIDTH_KERNELS(avx2)
uint32_t sad_16b_kernel_avx2(const uint16_t *src, uint32_t src_stride, const uint16_t *ref, uint32_t ref_stride,
                             uint32_t height, uint32_t width);
/* Reads up to 12 reference samples past the block of the last position of
 * each group of eight positions (the picture margins cover them). */
void ryx_sad_loop_kernel_avx2(const uint8_t *src, uint32_t src_stride, const uint8_t *ref, uint32_t ref_stride,
                              uint32_t block_height, uint32_t block_width, uint64_t *best_sad,
                              int16_t *x_search_center, int16_t *y_search_center, uint32_t src_stride_raw,
                              uint8_t skip_search_line, int16_t search_area_width, int16_t search_area_height);

/* AVX-512 variants: the six 64- and 128-wide block SADs, the two 128-wide
 * four-reference SADs, and the free-size kernel (widths 64 and 128 at every
 * height, the narrower widths of RYX_SAD_WIDTHS through the AVX2
 * routines, others scalar). */
#define RYX_SAD_AVX512_SIZES(X) X(64, 16) X(64, 32) X(64, 64) X(64, 128) X(128, 64) X(128, 128)
#define RYX_DECLARE_SAD_AVX512(w, h)                                                                          \
    uint32_t ryx_aom_sad##w##x##h##_avx512(const uint8_t *src, int32_t src_stride, const uint8_t *ref,        \
                                           int32_t ref_stride);
RYX_SAD_AVX512_SIZES(RYX_DECLARE_SAD_AVX512)
#undef RYX_DECLARE_SAD_AVX512
void     ryx_aom_sad128x64x4d_avx512(const uint8_t *src, int32_t src_stride, const uint8_t *const ref_array[4],
                                     int32_t ref_stride, uint32_t sad_array[4]);
void     ryx_aom_sad128x128x4d_avx512(const uint8_t *src, int32_t src_stride, const uint8_t *const ref_array[4],
                                      int32_t ref_stride, uint32_t sad_array[4]);
uint32_t ryx_nxm_sad_kernel_avx512(const uint8_t *src, uint32_t src_stride, const uint8_t *ref, uint32_t ref_stride,
                                   uint32_t height, uint32_t width);
/* The window search of blocks up to 128x128; reads exactly each position's
 * block (the positions of a group of eight past the area included). */
void ryx_sad_loop_kernel_avx512(const uint8_t *src, uint32_t src_stride, const uint8_t *ref, uint32_t ref_stride,
                                uint32_t block_height, uint32_t block_width, uint64_t *best_sad,
                                int16_t *x_search_center, int16_t *y_search_center, uint32_t src_stride_raw,
                                uint8_t skip_search_line, int16_t search_area_width, int16_t search_area_height);

#ifdef __cplusplus
}
#endif

#endif
