/*
 * Warped motion: the neighbour samples of a local warp, the integer
 * least-squares fit of a local affine model, the shear parameters of a model
 * with their validity test, and the block warp (the AV1 warp filter) for
 * 8-bit and for split 10-bit references, single and compound.
 * Usable from C and C++.
 */
#ifndef RYX_WARPED_MOTION_H
#define RYX_WARPED_MOTION_H

#include <stdint.h>

#include "prediction/convolve_params.h"
#include "common/definitions.h"
#include "dsp/kernel_ptr.h"

#ifdef __cplusplus
extern "C" {
#endif

#define WARPEDMODEL_PREC_BITS 16
#define WARP_PARAM_REDUCE_BITS 6
#define WARPEDPIXEL_PREC_SHIFTS 64
#define WARPEDDIFF_PREC_BITS 10
#define LS_MV_MAX 256
#define WARPEDMODEL_TRANS_CLAMP (1 << 23)
#define WARPEDMODEL_NONDIAGAFFINE_CLAMP (1 << 13)
#define LEAST_SQUARES_SAMPLES_MAX 8

/* Keeps the samples whose moved point follows the block motion within
 * max(bw, bh) limited to 16..112 (1/8 sample); compacts both arrays in place.
 * Points are (x, y) pairs. Returns the number kept, at least 1. */
uint8_t ryx_av1_select_warp_samples(Mv mv, int32_t *pts, int32_t *pts_inref, int32_t count, BlockSize bsize);
/* Points are relative to the block's top-left luma sample. 0 with wmmat[0..5]
 * written, 1 when the fit is singular (nothing written). */
int32_t fit_local_affine(int32_t count, const int32_t *pts, const int32_t *pts_inref, BlockSize bsize, Mv mv,
                         WarpedMotionParams *params, int32_t mi_row, int32_t mi_col);
/* 0 when a model was fitted and its shear is valid, 1 otherwise. */
int32_t ryx_av1_find_warp_projection(int32_t count, const int32_t *pts, const int32_t *pts_inref, BlockSize bsize,
                                     Mv mv, WarpedMotionParams *params, int32_t mi_row, int32_t mi_col);
/* 1 when the model is usable (alpha..delta written), 0 when not; a model
 * with wmmat[2] <= 0 is left unchanged. */
int32_t ryx_av1_get_shear_params(WarpedMotionParams *params);
int32_t affine_model_valid(const WarpedMotionParams *params);
int32_t shear_within_limits(int16_t alpha, int16_t beta, int16_t gamma, int16_t delta);
int16_t divisor_reciprocal_32(uint32_t d, int16_t *shift);
int16_t divisor_reciprocal_64(uint64_t d, int16_t *shift);
int32_t scale_diag_term(int64_t product, int16_t reciprocal, int16_t shift);
int32_t scale_offdiag_term(int64_t product, int16_t reciprocal, int16_t shift);

#define RYX_WARP_AFFINE_ARGS                                                                                     \
    const int32_t *mat, const uint8_t *ref, int32_t width, int32_t height, int32_t stride, uint8_t *pred,        \
        int32_t p_col, int32_t p_row, int32_t p_width, int32_t p_height, int32_t p_stride, int32_t subsampling_x, \
        int32_t subsampling_y, ConvolveParams *conv_params, int16_t alpha, int16_t beta, int16_t gamma,           \
        int16_t delta
/* The 16-bit form reads (8-bit plane << 2) | (2-bit plane >> 6). */
#define RYX_HIGHBD_WARP_AFFINE_ARGS                                                                               \
    const int32_t *mat, const uint8_t *ref8b, const uint8_t *ref2b, int32_t width, int32_t height,               \
        int32_t stride8b, int32_t stride2b, uint16_t *pred, int32_t p_col, int32_t p_row, int32_t p_width,        \
        int32_t p_height, int32_t p_stride, int32_t subsampling_x, int32_t subsampling_y, int32_t bd,             \
        ConvolveParams *conv_params, int16_t alpha, int16_t beta, int16_t gamma, int16_t delta

void ryx_av1_warp_affine_c(RYX_WARP_AFFINE_ARGS);
extern RYX_KERNEL(void(RYX_WARP_AFFINE_ARGS)) ryx_av1_warp_affine;
void ryx_av1_highbd_warp_affine_c(RYX_HIGHBD_WARP_AFFINE_ARGS);
extern RYX_KERNEL(void(RYX_HIGHBD_WARP_AFFINE_ARGS)) ryx_av1_highbd_warp_affine;
void ryx_av1_warp_affine_sse4_1(RYX_WARP_AFFINE_ARGS);
void ryx_av1_warp_affine_avx2(RYX_WARP_AFFINE_ARGS);
void ryx_av1_highbd_warp_affine_sse4_1(RYX_HIGHBD_WARP_AFFINE_ARGS);
void ryx_av1_highbd_warp_affine_avx2(RYX_HIGHBD_WARP_AFFINE_ARGS);

/* Warps the p_width x p_height block at (p_col, p_row) of a plane. A ROTZOOM
 * model is completed (wmmat[4] = -wmmat[3], wmmat[5] = wmmat[2]) on a local
 * copy: the caller's record, often a picture's shared global model, is only
 * read. The model's shear must be valid. */
void warp_block(const WarpedMotionParams *params, int32_t use_16bit, int32_t bd, const uint8_t *ref8b,
                const uint8_t *ref2b, int32_t width, int32_t height, int32_t stride, uint8_t *pred, int32_t p_col,
                int32_t p_row, int32_t p_width, int32_t p_height, int32_t p_stride, int32_t subsampling_x,
                int32_t subsampling_y, ConvolveParams *conv_params);
void warp_block_lbd(const WarpedMotionParams *params, const uint8_t *ref, int32_t width, int32_t height,
                    int32_t stride, uint8_t *pred, int32_t p_col, int32_t p_row, int32_t p_width, int32_t p_height,
                    int32_t p_stride, int32_t subsampling_x, int32_t subsampling_y, ConvolveParams *conv_params);
void warp_block_hbd(const WarpedMotionParams *params, const uint8_t *ref8b, const uint8_t *ref2b, int32_t width,
                    int32_t height, int32_t stride, uint16_t *pred, int32_t p_col, int32_t p_row, int32_t p_width,
                    int32_t p_height, int32_t p_stride, int32_t subsampling_x, int32_t subsampling_y, int32_t bd,
                    ConvolveParams *conv_params);

/* Whether a model may be used by the warp filter: its shear (computed on a
 * local copy of the model) is valid. A ROTZOOM model is completed first. */
int32_t warp_model_shear_valid(const WarpedMotionParams *params);

#ifdef __cplusplus
}
#endif

#endif
