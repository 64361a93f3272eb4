/*
 * Film-grain estimation from a source picture: the flat-block finder, the
 * Wiener denoiser, the auto-regressive noise model and the per-picture
 * denoise-and-model process that turns their measurements into a
 * FilmGrainParams record.
 */
#ifndef RYX_NOISE_MODEL_H
#define RYX_NOISE_MODEL_H

#include <stdint.h>

#include "RyxAv1ErrorCodes.h"
#include "filters/film_grain.h"
#include "picture/pic_buffer_desc.h"
#include "dsp/kernel_ptr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* n linear equations A x = b (A row-major). */
typedef struct EquationSystem {
    double *A;
    double *b;
    double *x;
    int     n;
} EquationSystem;

int  eqns_init(EquationSystem *eqns, int n);
void eqns_clear(EquationSystem *eqns);
/* dst and src of the same size. */
void eqns_copy(EquationSystem *dst, const EquationSystem *src);
void eqns_free(EquationSystem *eqns);
/* Solves a copy of the system into x: 1, 0 when singular, -1 out of memory. */
int eqns_solve(EquationSystem *eqns);

/* Noise strength as a function of intensity, one equation per bin. */
typedef struct NoiseStrengthSolver {
    EquationSystem eqns;
    double         min_intensity;
    double         max_intensity;
    int            num_bins;
    int            num_equations;
    double         total;
} NoiseStrengthSolver;

typedef struct NoiseStrengthLut {
    double (*points)[2];
    int num_points;
} NoiseStrengthLut;

typedef struct NoiseState {
    EquationSystem      eqns;
    NoiseStrengthSolver strength_solver;
    int                 num_observations;
    double              ar_gain;
} NoiseState;

enum NoiseShape { NOISE_SHAPE_DIAMOND = 0, NOISE_SHAPE_SQUARE = 1 };

typedef struct NoiseModelParams {
    int shape; /* NoiseShape */
    int lag;
    int bit_depth;
    int use_highbd;
} NoiseModelParams;

typedef struct NoiseModel {
    NoiseModelParams params;
    NoiseState       combined_state[3];
    NoiseState       latest_state[3];
    int32_t (*coords)[2]; /* {dx, dy} per coefficient */
    int n;
} NoiseModel;

enum NoiseStatus {
    NOISE_STATUS_OK                   = 0,
    NOISE_STATUS_INVALID_ARGUMENT     = 1,
    NOISE_STATUS_INSUFFICIENT_FLAT    = 2,
    NOISE_STATUS_INTERNAL_ERROR       = 4,
    NOISE_STATUS_LUMA_AR_UNSOLVABLE   = 5,
};

int  noise_coeff_count(int shape, int lag);
int  ryx_aom_noise_model_init(NoiseModel *model, NoiseModelParams params);
void ryx_aom_noise_model_free(NoiseModel *model);
/* data/denoised: three planes of 8-bit or 16-bit samples (params.use_highbd);
 * width, height in luma samples; one flat byte per block_size block. */
int ryx_aom_noise_model_update(NoiseModel *model, const uint8_t *const data[3], const uint8_t *const denoised[3],
                               int width, int height, const int strides[3], const int chroma_sub_log2[2],
                               const uint8_t *flat_blocks, int block_size);
void ryx_aom_noise_model_save_latest(NoiseModel *model);
int  ryx_aom_noise_model_get_grain_parameters(NoiseModel *model, FilmGrainParams *params);

/* Strength solver pieces, used by the model and its tests. */
int    noise_strength_solver_init(NoiseStrengthSolver *solver, int num_bins, int bit_depth);
void   noise_strength_solver_add_measurement(NoiseStrengthSolver *solver, double value, double strength);
int    noise_strength_solver_solve(NoiseStrengthSolver *solver);
double noise_strength_solver_get_value(const NoiseStrengthSolver *solver, double value);
/* At most max_points points (a negative count: one per bin); 0 on failure. */
int  noise_strength_solver_fit_piecewise(const NoiseStrengthSolver *solver, int max_points, NoiseStrengthLut *lut);
void noise_strength_lut_free(NoiseStrengthLut *lut);

void ryx_av1_add_block_observations_internal_c(uint32_t n, const double val, const double recp, double *buffer,
                                               double *buffer_norm, double *b, double *A);
extern RYX_KERNEL(void(uint32_t n, const double val, const double recp, double *buffer, double *buffer_norm,
                       double *b, double *A)) ryx_av1_add_block_observations_internal;

typedef struct FlatBlockFinder {
    double *AtA_inv;
    double *A;
    int     block_size;
    double  normalization;
    int     use_highbd;
} FlatBlockFinder;

int  ryx_aom_flat_block_finder_init(FlatBlockFinder *finder, int block_size, int bit_depth, int use_highbd);
void ryx_aom_flat_block_finder_free(FlatBlockFinder *finder);
void ryx_aom_flat_block_finder_extract_block_c(const FlatBlockFinder *finder, const uint8_t *data, int w, int h,
                                               int stride, int offsx, int offsy, double *plane, double *block);
extern RYX_KERNEL(void(const FlatBlockFinder *finder, const uint8_t *data, int w, int h, int stride, int offsx,
                       int offsy, double *plane, double *block)) ryx_aom_flat_block_finder_extract_block;
/* Marks flat blocks (255 by the thresholds, bit 0 by score); the number of flat blocks, or -1. */
int ryx_aom_flat_block_finder_run(const FlatBlockFinder *finder, const uint8_t *data, int w, int h, int stride,
                                  uint8_t *flat_blocks);

void ryx_av1_pointwise_multiply_c(const float *a, float *b, float *c, double *b_d, double *c_d, int32_t n);
extern RYX_KERNEL(void(const float *a, float *b, float *c, double *b_d, double *c_d,
                       int32_t n)) ryx_av1_pointwise_multiply;
void ryx_av1_apply_window_function_to_plane_c(int32_t y_size, int32_t x_size, float *result_ptr,
                                              uint32_t result_stride, float *block, float *plane,
                                              const float *window_function);
extern RYX_KERNEL(void(int32_t y_size, int32_t x_size, float *result_ptr, uint32_t result_stride, float *block,
                       float *plane, const float *window_function)) ryx_av1_apply_window_function_to_plane;
void ryx_aom_noise_tx_filter_c(int32_t block_size, float *block_ptr, const float psd);
/* The AVX2 kernels of the five loops; each equals its scalar kernel bit for bit. */
void ryx_av1_add_block_observations_internal_avx2(uint32_t n, const double val, const double recp, double *buffer,
                                                  double *buffer_norm, double *b, double *A);
void ryx_aom_flat_block_finder_extract_block_avx2(const FlatBlockFinder *finder, const uint8_t *data, int w, int h,
                                                  int stride, int offsx, int offsy, double *plane, double *block);
void ryx_av1_pointwise_multiply_avx2(const float *a, float *b, float *c, double *b_d, double *c_d, int32_t n);
void ryx_av1_apply_window_function_to_plane_avx2(int32_t y_size, int32_t x_size, float *result_ptr,
                                                 uint32_t result_stride, float *block, float *plane,
                                                 const float *window_function);
void ryx_aom_noise_tx_filter_avx2(int32_t block_size, float *block_ptr, const float psd);
extern RYX_KERNEL(void(int32_t block_size, float *block_ptr, const float psd)) ryx_aom_noise_tx_filter;

/* The raised-cosine window of an n x n block (n = 2..64), or null. */
const float *denoise_window(int n);
float        noise_psd_default(int block_size, float noise_level);
int ryx_aom_wiener_denoise_2d(const uint8_t *const data[3], uint8_t *const denoised[3], int w, int h,
                              const int stride[3], const int chroma_sub[2], const float noise_psd[3], int block_size,
                              int bit_depth, int use_highbd);

typedef struct DenoiseAndModelInitData {
    uint16_t noise_level;
    uint32_t bit_depth;
    uint32_t encoder_color_format; /* 3 = 4:4:4 */
    uint16_t width;
    uint16_t height;
    uint16_t stride_y;
    uint16_t stride_cb;
    uint16_t stride_cr;
    uint8_t  denoise_apply;
} DenoiseAndModelInitData;

typedef struct DenoiseAndModel {
    void (*destructor)(void *p);
    int32_t         block_size;
    int32_t         bit_depth;
    float           noise_level;
    int32_t         width;
    int32_t         height;
    int32_t         y_stride;
    int32_t         uv_stride;
    int32_t         num_blocks_w;
    int32_t         num_blocks_h;
    float           noise_psd[3];
    uint8_t        *denoised[3];
    uint16_t       *input16[3];
    uint8_t        *flat_blocks;
    FlatBlockFinder flat_block_finder;
    NoiseModel      noise_model;
    uint8_t         denoise_apply;
} DenoiseAndModel;

void        ryx_aom_denoise_and_model_dtor(void *p);
UdErrorType ryx_aom_denoise_and_model_ctor(DenoiseAndModel *object, const DenoiseAndModelInitData *init);
/* 1 when the run completed (with or without parameters), 0 on failure. */
int ryx_aom_denoise_and_model_run(DenoiseAndModel *object, UdPictureBufferDesc *picture, FilmGrainParams *params,
                                  int use_highbd);

/* The visible area of a split-form picture as three 16-bit planes with the picture's strides. */
void unpack_picture_to_16bit(const UdPictureBufferDesc *pic, uint16_t *const planes16[3]);

#ifdef __cplusplus
}
#endif

#endif
