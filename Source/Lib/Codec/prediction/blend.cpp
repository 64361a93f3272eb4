/*
 * Blends two predictions sample by sample with weights from 0 to 64, where the weight applies to
 * the first source and the rest of 64 to the second. One loop template, blend, does all the work;
 * callers supply one function that finds the weight of a position and another that combines the
 * two samples. Masks come as a full two-dimensional block, as one weight per column or as one per
 * row. The d16 variants blend intermediate compound values and convert them to pixels in the same
 * step.
 */
#include "prediction/blend.h"

#include <stddef.h>

RYX_KERNEL(void(RYX_BLEND_MASK_ARGS(uint8_t))) ryx_aom_blend_a64_mask;
RYX_KERNEL(void(RYX_BLEND_MASK_ARGS(uint16_t), int32_t)) ryx_aom_highbd_blend_a64_mask;
RYX_KERNEL(void(RYX_BLEND_LINE_ARGS(uint8_t))) ryx_aom_blend_a64_hmask;
RYX_KERNEL(void(RYX_BLEND_LINE_ARGS(uint8_t))) ryx_aom_blend_a64_vmask;
RYX_KERNEL(void(RYX_BLEND_LINE_ARGS(uint16_t), int32_t)) ryx_aom_highbd_blend_a64_hmask_16bit;
RYX_KERNEL(void(RYX_BLEND_LINE_ARGS(uint16_t), int32_t)) ryx_aom_highbd_blend_a64_vmask_16bit;
RYX_KERNEL(void(RYX_BLEND_D16_ARGS(uint8_t))) ryx_aom_lowbd_blend_a64_d16_mask;
RYX_KERNEL(void(RYX_BLEND_D16_ARGS(uint16_t), int32_t)) ryx_aom_highbd_blend_a64_d16_mask;

namespace {

/* Weight of output (i, j) of a two-dimensional mask, averaged over the
 * subsampled positions. */
inline int32_t mask_weight(const uint8_t *mask, uint32_t ms, int32_t i, int32_t j, int32_t subw, int32_t subh) {
    // Maps an output position to the mask, which has twice the resolution in each subsampled
    // direction and must cover the enlarged block. With both directions subsampled, output (1, 2)
    // averages mask rows 2 and 3 at columns 4 and 5; weights 10, 20, 30 and 41 give (101 + 2) >> 2
    // = 25.
    const uint8_t *m = mask + (size_t)(i << subh) * ms + (j << subw);
    if (subw && subh)
        return (m[0] + m[1] + m[ms] + m[ms + 1] + 2) >> 2;
    if (subw)
        return (m[0] + m[1] + 1) >> 1;
    if (subh)
        return (m[0] + m[ms] + 1) >> 1;
    return m[0];
}

/* dst = F(m, src0, src1) over the block, with m = Weight(i, j). */
template <class D, class S, class Weight, class F>
void blend(D *dst, uint32_t dst_stride, const S *src0, uint32_t src0_stride, const S *src1, uint32_t src1_stride,
           int32_t w, int32_t h, Weight weight, F f) {
    // Strides count samples, not bytes. The casts widen the row offset before it is multiplied by
    // the stride.
    for (int32_t i = 0; i < h; ++i)
        for (int32_t j = 0; j < w; ++j)
            dst[(size_t)i * dst_stride + j] =
                f(weight(i, j), src0[(size_t)i * src0_stride + j], src1[(size_t)i * src1_stride + j]);
}

// Adding 32, half of 64, rounds to nearest: m = 16, a = 100 and b = 200 give 11232 >> 6 = 175.
// Weights 64 and 0 return a and b exactly, and since the result always lies between the two
// samples, the cast back to T loses nothing.
template <class T> T plain(int32_t m, T a, T b) { return (T)((m * a + (64 - m) * b + 32) >> 6); }

template <class T> void blend_mask(RYX_BLEND_MASK_ARGS(T)) {
    blend(dst, dst_stride, src0, src0_stride, src1, src1_stride, w, h,
          [=](int32_t i, int32_t j) { return mask_weight(mask, mask_stride, i, j, subw, subh); }, plain<T>);
}

// The mask holds w weights, used again for each row.
template <class T> void blend_hmask(RYX_BLEND_LINE_ARGS(T)) {
    blend(dst, dst_stride, src0, src0_stride, src1, src1_stride, w, h,
          [=](int32_t, int32_t j) { return (int32_t)mask[j]; }, plain<T>);
}

// The mask holds h weights, each applied across its whole row.
template <class T> void blend_vmask(RYX_BLEND_LINE_ARGS(T)) {
    blend(dst, dst_stride, src0, src0_stride, src1, src1_stride, w, h,
          [=](int32_t i, int32_t) { return (int32_t)mask[i]; }, plain<T>);
}

/* Blend of compound values, then back from the compound offset form. */
template <class T, class Clip> void blend_d16(RYX_BLEND_D16_ARGS(T), int32_t bd, Clip clip) {
    // Both depend only on the convolution settings and the bit depth, so they are computed once
    // for the block.
    const int32_t round_offset = compound_round_offset(conv_params, bd);
    const int32_t s            = compound_final_shift(conv_params);
    blend(dst, dst_stride, src0, src0_stride, src1, src1_stride, w, h,
          [=](int32_t i, int32_t j) { return mask_weight(mask, mask_stride, i, j, subw, subh); },
          [=](int32_t m, uint16_t a, uint16_t b) {
              // The weighted sum is cut here without rounding; rounding is left to the final
              // shift. For m = 32, a = 6000 and b = 6400, v is 6200. The offset is contained in
              // both inputs and so survives the average, which is why it is subtracted once. The
              // difference may be negative, hence the signed arithmetic and the clip.
              const int32_t v = (m * a + (64 - m) * b) >> 6;
              return clip(round_shift_i32(v - round_offset, s));
          });
}

} // namespace

extern "C" void ryx_aom_blend_a64_mask_c(RYX_BLEND_MASK_ARGS(uint8_t)) {
    blend_mask(dst, dst_stride, src0, src0_stride, src1, src1_stride, mask, mask_stride, w, h, subw, subh);
}

// No clip to bd is needed, as an average of two samples within range stays within range.
extern "C" void ryx_aom_highbd_blend_a64_mask_c(RYX_BLEND_MASK_ARGS(uint16_t), int32_t bd) {
    blend_mask(dst, dst_stride, src0, src0_stride, src1, src1_stride, mask, mask_stride, w, h, subw, subh);
}

extern "C" void ryx_aom_blend_a64_hmask_c(RYX_BLEND_LINE_ARGS(uint8_t)) {
    blend_hmask(dst, dst_stride, src0, src0_stride, src1, src1_stride, mask, w, h);
}

extern "C" void ryx_aom_blend_a64_vmask_c(RYX_BLEND_LINE_ARGS(uint8_t)) {
    blend_vmask(dst, dst_stride, src0, src0_stride, src1, src1_stride, mask, w, h);
}

extern "C" void ryx_aom_highbd_blend_a64_hmask_16bit_c(RYX_BLEND_LINE_ARGS(uint16_t), int32_t bd) {
    blend_hmask(dst, dst_stride, src0, src0_stride, src1, src1_stride, mask, w, h);
}

extern "C" void ryx_aom_highbd_blend_a64_vmask_16bit_c(RYX_BLEND_LINE_ARGS(uint16_t), int32_t bd) {
    blend_vmask(dst, dst_stride, src0, src0_stride, src1, src1_stride, mask, w, h);
}

// Fixes the bit depth at 8 and clips to the 8-bit pixel range.
extern "C" void ryx_aom_lowbd_blend_a64_d16_mask_c(RYX_BLEND_D16_ARGS(uint8_t)) {
    blend_d16(dst, dst_stride, src0, src0_stride, src1, src1_stride, mask, mask_stride, w, h, subw, subh,
              conv_params, 8, clip_pixel);
}

// The bit depth sets both the offset to remove and, through the lambda, the upper limit of the
// clip.
extern "C" void ryx_aom_highbd_blend_a64_d16_mask_c(RYX_BLEND_D16_ARGS(uint16_t), int32_t bd) {
    blend_d16(dst, dst_stride, src0, src0_stride, src1, src1_stride, mask, mask_stride, w, h, subw, subh,
              conv_params, bd, [bd](int32_t v) { return clip_pixel_highbd(v, bd); });
}
