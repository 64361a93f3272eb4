/*
 * Film-grain description of one picture, in the order and meaning of the AV1
 * film_grain_params syntax. One lives in every parent picture and a copy
 * with every reference picture; records are compared, copied and cleared
 * as a whole.
 */
#ifndef RYX_FILM_GRAIN_H
#define RYX_FILM_GRAIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FilmGrainParams {
    int32_t  apply_grain;
    int32_t  update_parameters; /* 0: taken from a reference picture */
    int32_t  scaling_points_y[14][2]; /* {intensity, scaling}, increasing intensities */
    int32_t  num_y_points; /* 0..14 */
    int32_t  scaling_points_cb[10][2];
    int32_t  num_cb_points; /* 0..10 */
    int32_t  scaling_points_cr[10][2];
    int32_t  num_cr_points; /* 0..10 */
    int32_t  scaling_shift; /* 8..11 */
    int32_t  ar_coeff_lag; /* 0..3 */
    int32_t  ar_coeffs_y[24];
    int32_t  ar_coeffs_cb[25]; /* the last used entry weighs the co-located luma grain */
    int32_t  ar_coeffs_cr[25];
    int32_t  ar_coeff_shift; /* 6..9 */
    int32_t  cb_mult;
    int32_t  cb_luma_mult;
    int32_t  cb_offset;
    int32_t  cr_mult;
    int32_t  cr_luma_mult;
    int32_t  cr_offset;
    int32_t  overlap_flag;
    int32_t  clip_to_restricted_range;
    uint32_t bit_depth; /* precision of the grain values: 8 or 10 */
    int32_t  chroma_scaling_from_luma;
    int32_t  grain_scale_shift; /* 0..3 */
    uint16_t random_seed;
    int32_t  ignore_ref; /* nonzero: never signalled as a reference's copy */
} FilmGrainParams;

/* Adds the grain `params` describes, in place, to a picture of height x width
 * luma samples and its two chroma planes (8-bit, or 16-bit samples when
 * use_high_bit_depth; strides in samples), as an AV1 decoder adds it to its
 * output. Every sample is covered, odd sizes included. An allocation failure
 * is logged and leaves the picture unchanged. Safe to call from several
 * threads on different pictures. */
void ryx_av1_add_film_grain_run(const FilmGrainParams *params, uint8_t *luma, uint8_t *cb, uint8_t *cr,
                                int32_t height, int32_t width, int32_t luma_stride, int32_t chroma_stride,
                                int32_t use_high_bit_depth, int32_t chroma_subsamp_y, int32_t chroma_subsamp_x);

/* Copies height rows of width samples (1 or 2 bytes each); strides in samples. */
void film_grain_copy_rect(const uint8_t *src, int32_t src_stride, uint8_t *dst, int32_t dst_stride, int32_t width,
                          int32_t height, int32_t use_high_bit_depth);

/* Null when an application's record can be signalled in AV1 and reproduced by
 * a decoder for pictures with the given chroma subsampling; otherwise the
 * reason it cannot. */
const char *ryx_av1_film_grain_params_problem(const FilmGrainParams *params, int32_t subsampling_x,
                                              int32_t subsampling_y);

#ifdef __cplusplus
}
#endif

#endif
