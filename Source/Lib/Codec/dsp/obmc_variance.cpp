/*
 * Computes SAD, variance and sub-pixel variance of a prediction against a weighted target. All
 * three rest on one rounded per-sample difference: the SAD adds its magnitudes, while the variance
 * restores the sign for the sum and squares the magnitude. The sub-pixel form first interpolates
 * into a local block and then runs the variance on it. Templates carry the block size, and a macro
 * stamps out the named functions and kernel objects for each listed size.
 */
#include "dsp/obmc_variance.h"

#include "dsp/variance.h"

namespace {

/* |wsrc - pre * mask| / 4096 rounded half up; the difference is a wrapping
 * 32-bit value and its magnitude is taken without overflow. */
inline uint32_t rounded_magnitude(int32_t wsrc, uint8_t pre, int32_t mask, bool *negative) {
    // Unsigned arithmetic makes the product and the difference wrap instead of overflowing a
    // signed type, which would be undefined.
    const uint32_t e = (uint32_t)wsrc - (uint32_t)pre * (uint32_t)mask;
    *negative        = (int32_t)e < 0;
    // Rounding the magnitude keeps both signs symmetric: a difference of -6144 gives (6144 + 2048)
    // >> 12 = 2, just as +6144 does. Shifting the negative value directly would round it
    // differently.
    return ((*negative ? 0u - e : e) + 2048) >> 12;
}

// wsrc and mask advance by W because they are packed blocks; only pre has a stride of its own.
template <int32_t W, int32_t H>
uint32_t obmc_sad_wxh(const uint8_t *pre, int32_t pre_stride, const int32_t *wsrc, const int32_t *mask) {
    uint32_t sad = 0;
    bool     negative;
    for (int32_t i = 0; i < H; ++i, pre += pre_stride, wsrc += W, mask += W)
        for (int32_t j = 0; j < W; ++j) sad += rounded_magnitude(wsrc[j], pre[j], mask[j], &negative);
    return sad;
}

// The sum must keep the sign so that a constant offset can be told from noise, while the squares
// need only the magnitude.
template <int32_t W, int32_t H>
uint32_t obmc_variance_wxh(const uint8_t *pre, int32_t pre_stride, const int32_t *wsrc, const int32_t *mask,
                           uint32_t *sse) {
    // Both sums wrap as 32-bit values; real targets stay far below that.
    uint32_t sum = 0, sq = 0;
    bool     negative;
    for (int32_t i = 0; i < H; ++i, pre += pre_stride, wsrc += W, mask += W)
        for (int32_t j = 0; j < W; ++j) {
            const uint32_t m = rounded_magnitude(wsrc[j], pre[j], mask[j], &negative);
            sum += negative ? 0u - m : m;
            sq += m * m;
        }
    *sse = sq;
    // The cast reads the wrapped sum as signed again: 0xFFFFFFFE becomes -2.
    return ryx_variance_from_sums(sq, (int32_t)sum, W * H);
}

template <int32_t W, int32_t H>
uint32_t obmc_sub_pixel_variance_wxh(const uint8_t *pre, int32_t pre_stride, int32_t xoffset, int32_t yoffset,
                                     const int32_t *wsrc, const int32_t *mask, uint32_t *sse) {
    // The interpolated block is packed, so the variance call below takes W as its stride in place
    // of pre_stride.
    uint8_t pred[W * H];
    ryx_bilinear_subpel_block(pre, pre_stride, xoffset, yoffset, W, H, pred);
    return obmc_variance_wxh<W, H>(pred, W, wsrc, mask, sse);
}

} // namespace

// The definitions carry no linkage of their own; they take C linkage from the earlier declarations
// in the header, so both signatures must stay identical.
#define RYX_DEFINE_OBMC(w, h)                                                                                     \
    RYX_KERNEL(RyxObmcSadFn) ryx_aom_obmc_sad##w##x##h;                                                           \
    RYX_KERNEL(RyxObmcVarianceFn) ryx_aom_obmc_variance##w##x##h;                                                 \
    RYX_KERNEL(RyxObmcSubpixVarianceFn) ryx_aom_obmc_sub_pixel_variance##w##x##h;                                 \
    uint32_t ryx_aom_obmc_sad##w##x##h##_c(const uint8_t *pre, int32_t pre_stride, const int32_t *wsrc,           \
                                           const int32_t *mask) {                                                 \
        return obmc_sad_wxh<w, h>(pre, pre_stride, wsrc, mask);                                                   \
    }                                                                                                             \
    uint32_t ryx_aom_obmc_variance##w##x##h##_c(const uint8_t *pre, int32_t pre_stride, const int32_t *wsrc,      \
                                                const int32_t *mask, uint32_t *sse) {                             \
        return obmc_variance_wxh<w, h>(pre, pre_stride, wsrc, mask, sse);                                         \
    }                                                                                                             \
    uint32_t ryx_aom_obmc_sub_pixel_variance##w##x##h##_c(const uint8_t *pre, int32_t pre_stride, int32_t xoffset, \
                                                          int32_t yoffset, const int32_t *wsrc,                  \
                                                          const int32_t *mask, uint32_t *sse) {                   \
        return obmc_sub_pixel_variance_wxh<w, h>(pre, pre_stride, xoffset, yoffset, wsrc, mask, sse);             \
    }
// The header expands the same size list, which keeps declarations and definitions in step.
RYX_DSP_BLOCK_SIZES(RYX_DEFINE_OBMC)
#undef RYX_DEFINE_OBMC
