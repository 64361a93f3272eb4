/*
 * Sub-pixel convolution of inter prediction: the single-reference and
 * compound kernels (unscaled and scaled, 8-bit and 16-bit samples), the
 * per-block dispatchers with their function tables, the compound distance
 * weights and the reference scale factors. Usable from C and C++.
 *
 * Kernels read 3 samples (rows) before and 4 after the block: the caller
 * passes a padded reference. 16-bit kernels take real 16-bit sample pointers.
 */
#ifndef RYX_CONVOLVE_H
#define RYX_CONVOLVE_H

#include <stdint.h>

#include "prediction/convolve_params.h"
#include "common/definitions.h"
#include "dsp/kernel_ptr.h"

#ifdef __cplusplus
extern "C" {
#endif

struct SequenceHeader;

/* Position of a block in the reference, 1/1024 sample; steps of 1024 are
 * unscaled. Unscaled positions are the 1/16 fractions times 64. */
typedef struct SubpelPosition {
    int32_t x_step;
    int32_t y_step;
    int32_t subpel_x;
    int32_t subpel_y;
} SubpelPosition;

/* Phases are 1/16 fractions (the kernels use phase & 15). */
#define RYX_CONVOLVE_ARGS                                                                                         \
    const uint8_t *src, int32_t src_stride, uint8_t *dst, int32_t dst_stride, int32_t w, int32_t h,               \
        const InterpFilterParams *filter_params_x, const InterpFilterParams *filter_params_y, int32_t subpel_x_q4, \
        int32_t subpel_y_q4, const ConvolveParams *conv_params
#define RYX_HIGHBD_CONVOLVE_ARGS                                                                                  \
    const uint16_t *src, int32_t src_stride, uint16_t *dst, int32_t dst_stride, int32_t w, int32_t h,             \
        const InterpFilterParams *filter_params_x, const InterpFilterParams *filter_params_y, int32_t subpel_x_q4, \
        int32_t subpel_y_q4, const ConvolveParams *conv_params, int32_t bd
/* Positions in 1/1024 sample (0..1023) and steps of at most 2048. */
#define RYX_CONVOLVE_SCALE_ARGS                                                                                   \
    const uint8_t *src, int32_t src_stride, uint8_t *dst, int32_t dst_stride, int32_t w, int32_t h,               \
        const InterpFilterParams *filter_params_x, const InterpFilterParams *filter_params_y, int32_t subpel_x_qn, \
        int32_t x_step_qn, int32_t subpel_y_qn, int32_t y_step_qn, const ConvolveParams *conv_params
#define RYX_HIGHBD_CONVOLVE_SCALE_ARGS                                                                            \
    const uint16_t *src, int32_t src_stride, uint16_t *dst, int32_t dst_stride, int32_t w, int32_t h,             \
        const InterpFilterParams *filter_params_x, const InterpFilterParams *filter_params_y, int32_t subpel_x_qn, \
        int32_t x_step_qn, int32_t subpel_y_qn, int32_t y_step_qn, const ConvolveParams *conv_params, int32_t bd

typedef void (*ConvolveFn)(RYX_CONVOLVE_ARGS);
typedef void (*HighbdConvolveFn)(RYX_HIGHBD_CONVOLVE_ARGS);
typedef void (*ConvolveScaleFn)(RYX_CONVOLVE_SCALE_ARGS);
typedef void (*HighbdConvolveScaleFn)(RYX_HIGHBD_CONVOLVE_SCALE_ARGS);

/* Single reference: write final pixels. */
void ryx_av1_convolve_2d_sr_c(RYX_CONVOLVE_ARGS);
void ryx_av1_convolve_x_sr_c(RYX_CONVOLVE_ARGS);
void ryx_av1_convolve_y_sr_c(RYX_CONVOLVE_ARGS); /* conv_params is not read */
void ryx_av1_convolve_2d_copy_sr_c(RYX_CONVOLVE_ARGS);
void ryx_av1_highbd_convolve_2d_sr_c(RYX_HIGHBD_CONVOLVE_ARGS);
void ryx_av1_highbd_convolve_x_sr_c(RYX_HIGHBD_CONVOLVE_ARGS);
void ryx_av1_highbd_convolve_y_sr_c(RYX_HIGHBD_CONVOLVE_ARGS);
void ryx_av1_highbd_convolve_2d_copy_sr_c(RYX_HIGHBD_CONVOLVE_ARGS);

/* Compound: do_average 0 fills the compound buffer, 1 combines with it and
 * writes only the destination. */
void ryx_av1_jnt_convolve_2d_c(RYX_CONVOLVE_ARGS);
void ryx_av1_jnt_convolve_x_c(RYX_CONVOLVE_ARGS);
void ryx_av1_jnt_convolve_y_c(RYX_CONVOLVE_ARGS);
void ryx_av1_jnt_convolve_2d_copy_c(RYX_CONVOLVE_ARGS);
void ryx_av1_highbd_jnt_convolve_2d_c(RYX_HIGHBD_CONVOLVE_ARGS);
void ryx_av1_highbd_jnt_convolve_x_c(RYX_HIGHBD_CONVOLVE_ARGS);
void ryx_av1_highbd_jnt_convolve_y_c(RYX_HIGHBD_CONVOLVE_ARGS);
void ryx_av1_highbd_jnt_convolve_2d_copy_c(RYX_HIGHBD_CONVOLVE_ARGS);

/* 8-bit variants: each hands the calls it does not serve to its scalar kernel. */
void ryx_av1_convolve_2d_sr_sse2(RYX_CONVOLVE_ARGS);
void ryx_av1_convolve_x_sr_sse2(RYX_CONVOLVE_ARGS);
void ryx_av1_convolve_y_sr_sse2(RYX_CONVOLVE_ARGS);
void ryx_av1_convolve_2d_copy_sr_sse2(RYX_CONVOLVE_ARGS);
void ryx_av1_jnt_convolve_2d_sse2(RYX_CONVOLVE_ARGS);
void ryx_av1_jnt_convolve_x_sse2(RYX_CONVOLVE_ARGS);
void ryx_av1_jnt_convolve_y_sse2(RYX_CONVOLVE_ARGS);
void ryx_av1_jnt_convolve_2d_copy_sse2(RYX_CONVOLVE_ARGS);
void ryx_av1_jnt_convolve_2d_ssse3(RYX_CONVOLVE_ARGS);
void ryx_av1_convolve_2d_sr_avx2(RYX_CONVOLVE_ARGS);
void ryx_av1_convolve_x_sr_avx2(RYX_CONVOLVE_ARGS);
void ryx_av1_convolve_y_sr_avx2(RYX_CONVOLVE_ARGS);
void ryx_av1_convolve_2d_copy_sr_avx2(RYX_CONVOLVE_ARGS);
void ryx_av1_jnt_convolve_2d_avx2(RYX_CONVOLVE_ARGS);
void ryx_av1_jnt_convolve_x_avx2(RYX_CONVOLVE_ARGS);
void ryx_av1_jnt_convolve_y_avx2(RYX_CONVOLVE_ARGS);
void ryx_av1_jnt_convolve_2d_copy_avx2(RYX_CONVOLVE_ARGS);
void ryx_av1_convolve_2d_sr_avx512(RYX_CONVOLVE_ARGS);
void ryx_av1_convolve_x_sr_avx512(RYX_CONVOLVE_ARGS);
void ryx_av1_convolve_y_sr_avx512(RYX_CONVOLVE_ARGS);
void ryx_av1_convolve_2d_copy_sr_avx512(RYX_CONVOLVE_ARGS);
void ryx_av1_jnt_convolve_2d_avx512(RYX_CONVOLVE_ARGS);
void ryx_av1_jnt_convolve_x_avx512(RYX_CONVOLVE_ARGS);
void ryx_av1_jnt_convolve_y_avx512(RYX_CONVOLVE_ARGS);
void ryx_av1_jnt_convolve_2d_copy_avx512(RYX_CONVOLVE_ARGS);

/* 16-bit sample variants: each hands the calls it does not serve to its scalar kernel. */
void ryx_av1_highbd_convolve_2d_sr_ssse3(RYX_HIGHBD_CONVOLVE_ARGS);
void ryx_av1_highbd_convolve_x_sr_ssse3(RYX_HIGHBD_CONVOLVE_ARGS);
void ryx_av1_highbd_convolve_y_sr_ssse3(RYX_HIGHBD_CONVOLVE_ARGS);
void ryx_av1_highbd_convolve_2d_copy_sr_ssse3(RYX_HIGHBD_CONVOLVE_ARGS);
void ryx_av1_highbd_jnt_convolve_2d_sse4_1(RYX_HIGHBD_CONVOLVE_ARGS);
void ryx_av1_highbd_jnt_convolve_x_sse4_1(RYX_HIGHBD_CONVOLVE_ARGS);
void ryx_av1_highbd_jnt_convolve_y_sse4_1(RYX_HIGHBD_CONVOLVE_ARGS);
void ryx_av1_highbd_jnt_convolve_2d_copy_sse4_1(RYX_HIGHBD_CONVOLVE_ARGS);
void ryx_av1_highbd_convolve_2d_sr_avx2(RYX_HIGHBD_CONVOLVE_ARGS);
void ryx_av1_highbd_convolve_x_sr_avx2(RYX_HIGHBD_CONVOLVE_ARGS);
void ryx_av1_highbd_convolve_y_sr_avx2(RYX_HIGHBD_CONVOLVE_ARGS);
void ryx_av1_highbd_convolve_2d_copy_sr_avx2(RYX_HIGHBD_CONVOLVE_ARGS);
void ryx_av1_highbd_jnt_convolve_2d_avx2(RYX_HIGHBD_CONVOLVE_ARGS);
void ryx_av1_highbd_jnt_convolve_x_avx2(RYX_HIGHBD_CONVOLVE_ARGS);
void ryx_av1_highbd_jnt_convolve_y_avx2(RYX_HIGHBD_CONVOLVE_ARGS);
void ryx_av1_highbd_jnt_convolve_2d_copy_avx2(RYX_HIGHBD_CONVOLVE_ARGS);

/* Scaled references, single or compound by compound_output. */
void ryx_av1_convolve_2d_scale_c(RYX_CONVOLVE_SCALE_ARGS);
void ryx_av1_highbd_convolve_2d_scale_c(RYX_HIGHBD_CONVOLVE_SCALE_ARGS);
void ryx_av1_convolve_2d_scale_sse4_1(RYX_CONVOLVE_SCALE_ARGS);
void ryx_av1_highbd_convolve_2d_scale_sse4_1(RYX_HIGHBD_CONVOLVE_SCALE_ARGS);

extern RYX_KERNEL(ConvolveFn) ryx_av1_convolve_2d_sr;
extern RYX_KERNEL(ConvolveFn) ryx_av1_convolve_x_sr;
extern RYX_KERNEL(ConvolveFn) ryx_av1_convolve_y_sr;
extern RYX_KERNEL(ConvolveFn) ryx_av1_convolve_2d_copy_sr;
extern RYX_KERNEL(HighbdConvolveFn) ryx_av1_highbd_convolve_2d_sr;
extern RYX_KERNEL(HighbdConvolveFn) ryx_av1_highbd_convolve_x_sr;
extern RYX_KERNEL(HighbdConvolveFn) ryx_av1_highbd_convolve_y_sr;
extern RYX_KERNEL(HighbdConvolveFn) ryx_av1_highbd_convolve_2d_copy_sr;
extern RYX_KERNEL(ConvolveFn) ryx_av1_jnt_convolve_2d;
extern RYX_KERNEL(ConvolveFn) ryx_av1_jnt_convolve_x;
extern RYX_KERNEL(ConvolveFn) ryx_av1_jnt_convolve_y;
extern RYX_KERNEL(ConvolveFn) ryx_av1_jnt_convolve_2d_copy;
extern RYX_KERNEL(HighbdConvolveFn) ryx_av1_highbd_jnt_convolve_2d;
extern RYX_KERNEL(HighbdConvolveFn) ryx_av1_highbd_jnt_convolve_x;
extern RYX_KERNEL(HighbdConvolveFn) ryx_av1_highbd_jnt_convolve_y;
extern RYX_KERNEL(HighbdConvolveFn) ryx_av1_highbd_jnt_convolve_2d_copy;
extern RYX_KERNEL(ConvolveScaleFn) ryx_av1_convolve_2d_scale;
extern RYX_KERNEL(HighbdConvolveScaleFn) ryx_av1_highbd_convolve_2d_scale;

/* Indexed by 4 x (horizontal phase != 0) + 2 x (vertical phase != 0) +
 * compound_output: copy, jnt copy, y, jnt y, x, jnt x, 2d, jnt 2d. */
extern RYX_KERNEL(ConvolveFn) convolve_function_table[8];
extern RYX_KERNEL(HighbdConvolveFn) highbd_convolve_function_table[8];
/* Copy the current kernel pointers into the tables; call after the
 * kernel-pointer set-up. Safe while other encoders read the tables. */
void init_convolve_function_table(void);
void init_highbd_convolve_function_table(void);

/* Per-block dispatch: filters by block side, the scaled kernel unless both
 * steps are 1024, else the table entry of the phases (position >> 6).
 * sf is not read. */
void convolve_dispatch_lbd(const uint8_t *src, int32_t src_stride, uint8_t *dst, int32_t dst_stride,
                           const SubpelPosition *subpel, const ScaleFactors *sf, int32_t w, int32_t h,
                           const ConvolveParams *conv_params, uint32_t interp_filters, int32_t is_intrabc);
void convolve_dispatch_hbd(const uint16_t *src, int32_t src_stride, uint16_t *dst, int32_t dst_stride,
                           const SubpelPosition *subpel, const ScaleFactors *sf, int32_t w, int32_t h,
                           const ConvolveParams *conv_params, uint32_t interp_filters, int32_t is_intrabc,
                           int32_t bd);
/* Intra block copy: a half-sample bilinear average in each direction whose
 * position is non-zero (the fraction itself is not used). */
void intrabc_convolve_lbd(const uint8_t *src, int32_t src_stride, uint8_t *dst, int32_t dst_stride, int32_t w,
                          int32_t h, int32_t subpel_x, int32_t subpel_y, const ConvolveParams *conv_params);
void intrabc_convolve_hbd(const uint16_t *src, int32_t src_stride, uint16_t *dst, int32_t dst_stride, int32_t w,
                          int32_t h, int32_t subpel_x, int32_t subpel_y, const ConvolveParams *conv_params,
                          int32_t bd);

/* Light mode-decision passes: unscaled blocks are copied at full sample
 * (positions ignored); scaled blocks use the regular filter. */
void convolve_fullpel_or_scaled_lbd(const uint8_t *src, int32_t src_stride, uint8_t *dst, int32_t dst_stride,
                                    int32_t w, int32_t h, const SubpelPosition *subpel,
                                    const ConvolveParams *conv_params);
/* A reference kept as an 8-bit plane of the 8 high bits and an unpacked
 * 2-bit plane (one byte per sample, bits 7..6), both with `stride`; the
 * 2-bit plane is read for bd > 8 only. At bd 8 dst holds 8-bit samples. */
void convolve_dispatch_split_planes(const uint8_t *src8, const uint8_t *src2b, int32_t stride, uint16_t *dst,
                                    int32_t dst_stride, int32_t w, int32_t h, uint32_t interp_filters,
                                    const SubpelPosition *subpel, const ConvolveParams *conv_params, int32_t bd);

/* Signed distance of two order hints; 0 with order hints disabled. */
int32_t ryx_av1_get_relative_dist(const struct SequenceHeader *seq, int32_t a, int32_t b);
/* Distance weights of a compound pair: out flag 0 (weights untouched) unless
 * is_compound is set and compound_idx is 0. order_idx picks the weight-pair
 * table (1: swapped pairs). */
void ryx_av1_dist_wtd_comp_weights(const struct SequenceHeader *seq, int32_t cur_order_hint,
                                   int32_t fwd_order_hint, int32_t bck_order_hint, int32_t compound_idx,
                                   int32_t order_idx, int32_t *fwd_weight, int32_t *bck_weight,
                                   int32_t *use_dist_wtd_comp_avg, int32_t is_compound);

/* Reference scale factors: invalid (scales -1, the rest unchanged) when the
 * reference is more than twice as large or over 16 times smaller. */
void    ryx_av1_setup_scale_factors(ScaleFactors *sf, int32_t ref_width, int32_t ref_height, int32_t cur_width,
                                    int32_t cur_height);
int64_t scaled_position_x(int32_t position, const ScaleFactors *sf);
int64_t scaled_position_y(int32_t position, const ScaleFactors *sf);
int64_t unscaled_position(int32_t position, const ScaleFactors *sf);

static inline int32_t scale_factors_valid(const ScaleFactors *sf) {
    return sf->x_scale_q14 != -1 && sf->y_scale_q14 != -1;
}
static inline int32_t scale_factors_scaled(const ScaleFactors *sf) {
    return scale_factors_valid(sf) && (sf->x_scale_q14 != (1 << 14) || sf->y_scale_q14 != (1 << 14));
}
static inline int32_t step_is_scaled(int32_t x_step, int32_t y_step) {
    return x_step != (1 << SCALE_SUBPEL_BITS) || y_step != (1 << SCALE_SUBPEL_BITS);
}
/* 1/1024 to 1/16 sample units, in place. */
static inline void subpel_to_q4(SubpelPosition *subpel) {
    subpel->x_step >>= SCALE_EXTRA_BITS;
    subpel->y_step >>= SCALE_EXTRA_BITS;
    subpel->subpel_x >>= SCALE_EXTRA_BITS;
    subpel->subpel_y >>= SCALE_EXTRA_BITS;
}

#ifdef __cplusplus
}
#endif

#endif
