/*
 * Portable scalar versions of the block variance, sub-pixel variance and 16x16 squared-error
 * kernels, together with the kernel pointers callers go through. Each kernel gets the sum of
 * differences and the sum of squares from ryx_diff_moments, then forms sse - sum * sum / n or
 * hands back the squares alone. Sub-pixel variance first interpolates the source into a packed
 * block and then measures that like any other. Buffers of 16-bit samples that arrive as byte
 * pointers are converted by ryx_samples_of_halved before any sample is read.
 */
#include "dsp/variance.h"

#include "base/mem_utils.h"

namespace {

template <int32_t W, int32_t H>
uint32_t variance_wxh(const uint8_t *src, int32_t src_stride, const uint8_t *ref, int32_t ref_stride, uint32_t *sse) {
    int64_t sum;
    ryx_diff_moments(src, src_stride, ref, ref_stride, W, H, sse, &sum);
    // Narrowing the sum loses nothing: the largest block, 128x128, gives at most 16384 * 255 =
    // 4,177,920 in magnitude.
    return ryx_variance_from_sums(*sse, (int32_t)sum, W * H);
}

template <int32_t W, int32_t H>
uint32_t sub_pixel_variance_wxh(const uint8_t *src, int32_t src_stride, int32_t xoffset, int32_t yoffset,
                                const uint8_t *ref, int32_t ref_stride, uint32_t *sse) {
    // Packed rows, so the stride passed on with this block is W, not src_stride.
    uint8_t pred[W * H];
    ryx_bilinear_subpel_block(src, src_stride, xoffset, yoffset, W, H, pred);
    return variance_wxh<W, H>(pred, W, ref, ref_stride, sse);
}

template <int32_t W, int32_t H>
uint32_t highbd_10_variance_wxh(const uint8_t *src, int32_t src_stride, const uint8_t *ref, int32_t ref_stride,
                                uint32_t *sse) {
    // 64 bits are needed: 16384 squares of 1023 come to about 17.1 billion, beyond 32 bits, and
    // fit again only after the shift by 4.
    uint64_t sse_total;
    int64_t  sum_total;
    ryx_diff_moments(ryx_samples_of_halved(src), src_stride, ryx_samples_of_halved(ref), ref_stride, W, H,
                     &sse_total, &sum_total);
    // Back to 8-bit precision with rounding before the variance is formed.
    *sse              = (uint32_t)((sse_total + 8) >> 4);
    // Differences scale by 4 where squares scale by 16, hence 2 bits here against 4 above. Halves
    // round upward: a total of 2 gives 1, and -2 gives 0.
    const int32_t sum = (int32_t)((sum_total + 2) >> 2);
    const int64_t var = (int64_t)*sse - ((int64_t)sum * sum) / (W * H);
    // Rounding the two totals separately can push the result below zero. In a 4x4 block with
    // fourteen differences of 3 and two of 2, the squares 134 become 8 and the sum 46 becomes 12,
    // so 8 - 144 / 16 = -1, returned as 0.
    return var >= 0 ? (uint32_t)var : 0;
}

} // namespace

// For one block size, defines the three kernel pointers and the scalar functions with the _c
// suffix, which forward to the templates above.
#define RYX_DEFINE_VARIANCE(w, h)                                                                                 \
    RYX_KERNEL(RyxVarianceFn) ryx_aom_variance##w##x##h;                                                          \
    RYX_KERNEL(RyxSubpixVarianceFn) ryx_aom_sub_pixel_variance##w##x##h;                                          \
    RYX_KERNEL(RyxVarianceFn) ryx_aom_highbd_10_variance##w##x##h;                                                \
    uint32_t ryx_aom_variance##w##x##h##_c(const uint8_t *src, int32_t src_stride, const uint8_t *ref,            \
                                           int32_t ref_stride, uint32_t *sse) {                                   \
        return variance_wxh<w, h>(src, src_stride, ref, ref_stride, sse);                                         \
    }                                                                                                             \
    uint32_t ryx_aom_sub_pixel_variance##w##x##h##_c(const uint8_t *src, int32_t src_stride, int32_t xoffset,     \
                                                     int32_t yoffset, const uint8_t *ref, int32_t ref_stride,    \
                                                     uint32_t *sse) {                                             \
        return sub_pixel_variance_wxh<w, h>(src, src_stride, xoffset, yoffset, ref, ref_stride, sse);             \
    }                                                                                                             \
    uint32_t ryx_aom_highbd_10_variance##w##x##h##_c(const uint8_t *src, int32_t src_stride, const uint8_t *ref,   \
                                                     int32_t ref_stride, uint32_t *sse) {                         \
        return highbd_10_variance_wxh<w, h>(src, src_stride, ref, ref_stride, sse);                               \
    }
RYX_DSP_BLOCK_SIZES(RYX_DEFINE_VARIANCE)
#undef RYX_DEFINE_VARIANCE

RYX_KERNEL(RyxVarianceFn) ryx_aom_mse16x16;
RYX_KERNEL(void(const uint8_t *src, int32_t src_stride, const uint8_t *ref, int32_t ref_stride,
                uint32_t *sse)) ryx_aom_highbd_8_mse16x16;
RYX_KERNEL(uint32_t(const uint16_t *a, int32_t a_stride, const uint16_t *b, int32_t b_stride, int32_t w, int32_t h,
                    uint32_t *sse)) variance_highbd;

// The result is not divided by the 256 samples. The sum of differences is collected only because
// the shared helper produces it.
uint32_t ryx_aom_mse16x16_c(const uint8_t *src, int32_t src_stride, const uint8_t *ref, int32_t ref_stride,
                            uint32_t *sse) {
    int64_t sum;
    ryx_diff_moments(src, src_stride, ref, ref_stride, 16, 16, sse, &sum);
    return *sse;
}

void ryx_aom_highbd_8_mse16x16_c(const uint8_t *src, int32_t src_stride, const uint8_t *ref, int32_t ref_stride,
                                 uint32_t *sse) {
    uint64_t total;
    int64_t  sum;
    ryx_diff_moments(ryx_samples_of_halved(src), src_stride, ryx_samples_of_halved(ref), ref_stride, 16, 16, &total,
                     &sum);
    *sse = (uint32_t)total;
}

uint32_t variance_highbd_c(const uint16_t *a, int32_t a_stride, const uint16_t *b, int32_t b_stride, int32_t w,
                           int32_t h, uint32_t *sse) {
    int64_t sum;
    ryx_diff_moments(a, a_stride, b, b_stride, w, h, sse, &sum);
    // Tested after the moments are taken, so an empty block still stores 0 in *sse.
    if (w <= 0 || h <= 0)
        return 0; // nothing to divide by
    // The sum is defined as a wrapping 32-bit value.
    return ryx_variance_from_sums(*sse, (int32_t)(uint32_t)(uint64_t)sum, (uint64_t)((int64_t)w * h));
}

// Blends across into tmp, then down into dst, each pass rounding to nearest. With xoffset 3 the
// taps are 80 and 48, so neighbours 10 and 20 give (800 + 960 + 64) >> 7 = 14. Offset 0 has taps
// 128 and 0 and returns the sample unchanged.
void ryx_bilinear_subpel_block(const uint8_t *src, int32_t src_stride, int32_t xoffset, int32_t yoffset,
                               uint32_t w, uint32_t h, uint8_t *dst) {
    // Taps (128 - 16k, 16k) of the eighth-sample offset k.
    const uint32_t f0 = 128 - 16 * (uint32_t)xoffset, f1 = 16 * (uint32_t)xoffset;
    const uint32_t g0 = 128 - 16 * (uint32_t)yoffset, g1 = 16 * (uint32_t)yoffset;
    // Sized for the largest block plus one row, so w and h must not exceed 128.
    uint16_t       tmp[(128 + 1) * 128];
    // Runs to h inclusive because the vertical pass reads row r + 1 even for the last output row.
    for (uint32_t r = 0; r <= h; ++r) {
        const uint8_t *s = src + (ptrdiff_t)r * src_stride;
        for (uint32_t j = 0; j < w; ++j) tmp[r * w + j] = (uint16_t)((s[j] * f0 + s[j + 1] * f1 + 64) >> 7);
    }
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t j = 0; j < w; ++j)
            dst[r * w + j] = (uint8_t)((tmp[r * w + j] * g0 + tmp[(r + 1) * w + j] * g1 + 64) >> 7);
}
