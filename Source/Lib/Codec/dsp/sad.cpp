/*
 * Scalar kernels that add up absolute sample differences between a source block and a reference
 * block, and the pointer slots through which they or their vector variants are called. The
 * fixed-size, four-reference, free-size and window-search forms all end in one shared double loop,
 * so they agree on the sum for the same block. The set-up calls fill the slots with the `_c`
 * functions here or a faster variant. The kernels keep no state of their own; results go out by
 * return value or through the caller's pointers.
 */
#include "dsp/sad.h"

#include <stddef.h>

namespace {

// Strides count samples, not bytes, because they advance typed pointers. The 32-bit sum has room
// for 128x128 blocks even at 16 bits: 16384 * 65535 = 1073725440. A zero width or height gives 0.
template <class Sample>
inline uint32_t sad_block(const Sample *src, ptrdiff_t src_stride, const Sample *ref, ptrdiff_t ref_stride,
                          uint32_t width, uint32_t height) {
    uint32_t sad = 0;
    for (uint32_t i = 0; i < height; ++i, src += src_stride, ref += ref_stride)
        for (uint32_t j = 0; j < width; ++j) {
            // Both samples are widened to unsigned, so the smaller must be taken from the larger
            // or the result would wrap: 10 against 250 adds 240.
            const uint32_t a = src[j], b = ref[j];
            sad += a > b ? a - b : b - a;
        }
    return sad;
}

template <uint32_t W, uint32_t H>
uint32_t sad_wxh(const uint8_t *src, int32_t src_stride, const uint8_t *ref, int32_t ref_stride) {
    return sad_block(src, src_stride, ref, ref_stride, W, H);
}

template <uint32_t W, uint32_t H>
void sad_wxh_x4d(const uint8_t *src, int32_t src_stride, const uint8_t *const ref_array[4], int32_t ref_stride,
                 uint32_t sad_array[4]) {
    for (int i = 0; i < 4; ++i) sad_array[i] = sad_block(src, src_stride, ref_array[i], ref_stride, W, H);
}

} // namespace

// For (16, 8) this defines the slots ryx_aom_sad16x8 and ryx_aom_sad16x8x4d and their two `_c`
// functions. The names must match the declarations in sad.h, which give them C linkage.
#define RYX_DEFINE_SAD(w, h)                                                                                        \
    RYX_KERNEL(RyxSadFn) ryx_aom_sad##w##x##h;                                                                      \
    RYX_KERNEL(RyxSadX4dFn) ryx_aom_sad##w##x##h##x4d;                                                             \
    uint32_t    ryx_aom_sad##w##x##h##_c(const uint8_t *src, int32_t src_stride, const uint8_t *ref,               \
                                      int32_t ref_stride) {                                                     \
        return sad_wxh<w, h>(src, src_stride, ref, ref_stride);                                                     \
    }                                                                                                               \
    void ryx_aom_sad##w##x##h##x4d_c(const uint8_t *src, int32_t src_stride, const uint8_t *const ref_array[4],     \
                                     int32_t ref_stride, uint32_t sad_array[4]) {                                   \
        sad_wxh_x4d<w, h>(src, src_stride, ref_array, ref_stride, sad_array);                                       \
    }
RYX_DSP_BLOCK_SIZES(RYX_DEFINE_SAD)
#undef RYX_DEFINE_SAD

RYX_KERNEL(uint32_t(const uint8_t *src, uint32_t src_stride, const uint8_t *ref, uint32_t ref_stride, uint32_t height,
                    uint32_t width)) ryx_nxm_sad_kernel;
RYX_KERNEL(uint32_t(const uint16_t *src, uint32_t src_stride, const uint16_t *ref, uint32_t ref_stride,
                    uint32_t height, uint32_t width)) sad_16b_kernel;
RYX_KERNEL(void(const uint8_t *src, uint32_t src_stride, const uint8_t *ref, uint32_t ref_stride,
                uint32_t block_height, uint32_t block_width, uint64_t *best_sad, int16_t *x_search_center,
                int16_t *y_search_center, uint32_t src_stride_raw, uint8_t skip_search_line,
                int16_t search_area_width, int16_t search_area_height)) ryx_sad_loop_kernel;

uint32_t ryx_nxm_sad_kernel_c(const uint8_t *src, uint32_t src_stride, const uint8_t *ref, uint32_t ref_stride,
                              uint32_t height, uint32_t width) {
    // The kernel takes height before width, the helper width before height; both are uint32_t, so
    // a mix-up would compile silently.
    return sad_block(src, src_stride, ref, ref_stride, width, height);
}

uint32_t ryx_aom_sad_16b_kernel_c(const uint16_t *src, uint32_t src_stride, const uint16_t *ref, uint32_t ref_stride,
                                  uint32_t height, uint32_t width) {
    return sad_block(src, src_stride, ref, ref_stride, width, height);
}

void ryx_sad_loop_kernel_c(const uint8_t *src, uint32_t src_stride, const uint8_t *ref, uint32_t ref_stride,
                           uint32_t block_height, uint32_t block_width, uint64_t *best_sad,
                           int16_t *x_search_center, int16_t *y_search_center, uint32_t src_stride_raw,
                           uint8_t skip_search_line, int16_t search_area_width, int16_t search_area_height) {
    // Row-subsampled callers measure 16-wide blocks on odd candidate rows only.
    const bool skip_even_rows = block_width == 16 && block_height <= 16 && skip_search_line;
    // A 128x128 8-bit block sums to at most 16384 * 255 = 4177920, below this start value, so the
    // first measured candidate is recorded. If no row is measured, as with a height of 1 while
    // even rows are skipped, this value is returned.
    uint64_t   best           = 0xFFFFFF;
    for (int y = 0; y < search_area_height; ++y) {
        if (skip_even_rows && (y & 1) == 0)
            continue;
        // Widening y first keeps the offset from wrapping at 32 bits.
        const uint8_t *row = ref + (size_t)y * src_stride_raw;
        for (int x = 0; x < search_area_width; ++x) {
            const uint32_t sad = sad_block(src, src_stride, row + x, ref_stride, block_width, block_height);
            // On a tie the earlier position stays: sums 90, 70, 70 at x = 0, 1, 2 record x = 1.
            if (sad < best) {
                best             = sad;
                *x_search_center = (int16_t)x;
                *y_search_center = (int16_t)y;
            }
        }
    }
    *best_sad = best;
}
