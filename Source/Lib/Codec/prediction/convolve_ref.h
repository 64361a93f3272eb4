/*
 * Separable 8-tap filters on planes: the one-dimensional sub-pixel
 * interpolation of upsampled motion-search prediction, and the two-pass
 * Wiener loop-restoration filter (taps given without the centre 128, which
 * the kernel adds back), and the eighth-sample upsampled prediction of the
 * sub-pixel motion search.
 *
 * A filter argument points at one 8-tap kernel inside a table of 16 phases
 * that starts on a 256-byte boundary: the table is the pointer with its low
 * 8 bits cleared, the initial phase its distance from the table in kernels.
 */
#ifndef RYX_CONVOLVE_REF_H
#define RYX_CONVOLVE_REF_H

#include <stddef.h>
#include <stdint.h>

#include "prediction/convolve_params.h"
#include "dsp/kernel_ptr.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int16_t InterpKernel[SUBPEL_TAPS];

static inline const InterpKernel *kernel_table_base(const int16_t *filter) {
    return (const InterpKernel *)((uintptr_t)filter & ~(uintptr_t)0xFF);
}

static inline int32_t kernel_table_phase(const InterpKernel *base, const int16_t *filter) {
    return (int32_t)(((uintptr_t)filter - (uintptr_t)base) / sizeof(InterpKernel));
}

/* Positions in 1/16 sample: x_step 16 is unscaled. filter_y and y_step
 * (horizontal) or filter_x and x_step (vertical) are ignored. */
#define RYX_CONVOLVE8_ARGS                                                                                        \
    const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst, ptrdiff_t dst_stride, const int16_t *filter_x,      \
        int32_t x_step_q4, const int16_t *filter_y, int32_t y_step_q4, int32_t w, int32_t h
void ryx_aom_convolve8_horiz_c(RYX_CONVOLVE8_ARGS);
extern RYX_KERNEL(void(RYX_CONVOLVE8_ARGS)) ryx_aom_convolve8_horiz;
void ryx_aom_convolve8_vert_c(RYX_CONVOLVE8_ARGS);
extern RYX_KERNEL(void(RYX_CONVOLVE8_ARGS)) ryx_aom_convolve8_vert;
/* Vector variants: each hands the calls it does not serve to its scalar kernel. */
void ryx_aom_convolve8_horiz_ssse3(RYX_CONVOLVE8_ARGS);
void ryx_aom_convolve8_vert_ssse3(RYX_CONVOLVE8_ARGS);
void ryx_aom_convolve8_horiz_avx2(RYX_CONVOLVE8_ARGS);
void ryx_aom_convolve8_vert_avx2(RYX_CONVOLVE8_ARGS);

/* Blocks of at most 128 x 128; reads 3 samples before and 4 after the block
 * in both directions. */
void ryx_av1_wiener_convolve_add_src_c(const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst, ptrdiff_t dst_stride,
                                       const int16_t *filter_x, const int16_t *filter_y, int32_t w, int32_t h,
                                       const ConvolveParams *conv_params);
extern RYX_KERNEL(void(const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst, ptrdiff_t dst_stride,
                       const int16_t *filter_x, const int16_t *filter_y, int32_t w, int32_t h,
                       const ConvolveParams *conv_params)) ryx_av1_wiener_convolve_add_src;
/* src8 and dst8 are halved addresses of 16-bit planes. */
void ryx_av1_highbd_wiener_convolve_add_src_c(const uint8_t *src8, ptrdiff_t src_stride, uint8_t *dst8,
                                              ptrdiff_t dst_stride, const int16_t *filter_x,
                                              const int16_t *filter_y, int32_t w, int32_t h,
                                              const ConvolveParams *conv_params, int32_t bd);
extern RYX_KERNEL(void(const uint8_t *src8, ptrdiff_t src_stride, uint8_t *dst8, ptrdiff_t dst_stride,
                       const int16_t *filter_x, const int16_t *filter_y, int32_t w, int32_t h,
                       const ConvolveParams *conv_params, int32_t bd)) ryx_av1_highbd_wiener_convolve_add_src;

/*
 * Eighth-sample prediction of a width x height block (width and height at
 * most 128) into comp_pred (stride width), from ref at the whole-sample
 * position. subpel_search picks the filter: 1 bilinear, 2 regular 4-tap,
 * 3 regular 8-tap; whole-sample positions are copied whatever it is, and any
 * other value writes nothing at a fractional position. xd, cm, mi_row, mi_col
 * and mv belong to the interface and are not read.
 */
void ryx_aom_upsampled_pred_c(struct MacroBlockD *xd, const struct AV1Common *cm, int32_t mi_row, int32_t mi_col,
                              const Mv *mv, uint8_t *comp_pred, int32_t width, int32_t height, int32_t subpel_x_q3,
                              int32_t subpel_y_q3, const uint8_t *ref, int32_t ref_stride, int32_t subpel_search);
extern RYX_KERNEL(void(struct MacroBlockD *xd, const struct AV1Common *cm, int32_t mi_row, int32_t mi_col,
                       const Mv *mv, uint8_t *comp_pred, int32_t width, int32_t height, int32_t subpel_x_q3,
                       int32_t subpel_y_q3, const uint8_t *ref, int32_t ref_stride,
                       int32_t subpel_search)) ryx_aom_upsampled_pred;

#ifdef __cplusplus
}
#endif

#endif
