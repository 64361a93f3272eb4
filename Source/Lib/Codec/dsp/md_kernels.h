/*
 * Kernels of mode decision's costs that the instruction-set levels
 * implement: the SSIM of one window, the cumulative level of a transform
 * block, the wedge searches' residual sums, the palette search's clustering
 * and the intra gradient histogram.
 */
#ifndef RYX_MD_KERNELS_H
#define RYX_MD_KERNELS_H

#include <stdint.h>

#include "dsp/kernel_ptr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* SSIM of one window (8-bit samples, or 16-bit samples of bit depth 10). */
double ryx_ssim_4x4_c(const uint8_t *src, uint32_t src_stride, const uint8_t *rec, uint32_t rec_stride);
double ryx_ssim_8x8_c(const uint8_t *src, uint32_t src_stride, const uint8_t *rec, uint32_t rec_stride);
double ryx_ssim_4x4_hbd_c(const uint16_t *src, uint32_t src_stride, const uint16_t *rec, uint32_t rec_stride);
double ryx_ssim_8x8_hbd_c(const uint16_t *src, uint32_t src_stride, const uint16_t *rec, uint32_t rec_stride);
/* The scalar kernels' values for any samples. */
double ryx_ssim_4x4_avx2(const uint8_t *src, uint32_t src_stride, const uint8_t *rec, uint32_t rec_stride);
double ryx_ssim_8x8_avx2(const uint8_t *src, uint32_t src_stride, const uint8_t *rec, uint32_t rec_stride);
double ryx_ssim_4x4_hbd_avx2(const uint16_t *src, uint32_t src_stride, const uint16_t *rec, uint32_t rec_stride);
double ryx_ssim_8x8_hbd_avx2(const uint16_t *src, uint32_t src_stride, const uint16_t *rec, uint32_t rec_stride);
extern RYX_KERNEL(double(const uint8_t *src, uint32_t src_stride, const uint8_t *rec,
                         uint32_t rec_stride)) ryx_ssim_4x4;
extern RYX_KERNEL(double(const uint8_t *src, uint32_t src_stride, const uint8_t *rec,
                         uint32_t rec_stride)) ryx_ssim_8x8;
extern RYX_KERNEL(double(const uint16_t *src, uint32_t src_stride, const uint16_t *rec,
                         uint32_t rec_stride)) ryx_ssim_4x4_hbd;
extern RYX_KERNEL(double(const uint16_t *src, uint32_t src_stride, const uint16_t *rec,
                         uint32_t rec_stride)) ryx_ssim_8x8_hbd;

/* Sum of the levels in scan order up to eob, capped at 63, with the DC sign
 * in bits 6-7 (64 negative, 128 positive). */
uint8_t ryx_av1_compute_cul_level_c(const int16_t *scan, const int32_t *qcoeff, uint16_t *eob);
uint8_t ryx_av1_compute_cul_level_avx2(const int16_t *scan, const int32_t *qcoeff, uint16_t *eob);
extern RYX_KERNEL(uint8_t(const int16_t *scan, const int32_t *qcoeff, uint16_t *eob)) ryx_av1_compute_cul_level;

/* d = a^2 - b^2 in 32 bits, clamped to int16. */
void ryx_av1_wedge_compute_delta_squares_c(int16_t *d, const int16_t *a, const int16_t *b, int32_t n);
extern RYX_KERNEL(void(int16_t *d, const int16_t *a, const int16_t *b,
                       int32_t n)) ryx_av1_wedge_compute_delta_squares;
/* Whether the 64-bit sum of ds[i] m[i] exceeds limit; n >= 1. */
int8_t ryx_av1_wedge_sign_from_residuals_c(const int16_t *ds, const uint8_t *m, int32_t n, int64_t limit);
int8_t ryx_av1_wedge_sign_from_residuals_sse2(const int16_t *ds, const uint8_t *m, int32_t n, int64_t limit);
extern RYX_KERNEL(int8_t(const int16_t *ds, const uint8_t *m, int32_t n,
                         int64_t limit)) ryx_av1_wedge_sign_from_residuals;
void ryx_av1_wedge_compute_delta_squares_avx2(int16_t *d, const int16_t *a, const int16_t *b, int32_t n);
int8_t ryx_av1_wedge_sign_from_residuals_avx2(const int16_t *ds, const uint8_t *m, int32_t n, int64_t limit);

/* For each point the index of the nearest centroid (squared distance; the
 * earliest on ties). dim2: points and centroids are (a, b) pairs. */
void ryx_av1_calc_indices_dim1_c(const int32_t *data, const int32_t *centroids, uint8_t *indices, int32_t n,
                                 int32_t k);
void ryx_av1_calc_indices_dim2_c(const int32_t *data, const int32_t *centroids, uint8_t *indices, int32_t n,
                                 int32_t k);
/* Lloyd iterations from the given centroids (k at most 8), at most max_itr,
 * stopping when the centroids settle or the distortion grows (the last
 * improvement kept). */
void ryx_av1_k_means_dim1_c(const int32_t *data, int32_t *centroids, uint8_t *indices, int32_t n, int32_t k,
                            int32_t max_itr);
void ryx_av1_k_means_dim2_c(const int32_t *data, int32_t *centroids, uint8_t *indices, int32_t n, int32_t k,
                            int32_t max_itr);
void ryx_av1_calc_indices_dim1_avx2(const int32_t *data, const int32_t *centroids, uint8_t *indices, int32_t n,
                                    int32_t k);
void ryx_av1_calc_indices_dim2_avx2(const int32_t *data, const int32_t *centroids, uint8_t *indices, int32_t n,
                                    int32_t k);
void ryx_av1_k_means_dim1_avx2(const int32_t *data, int32_t *centroids, uint8_t *indices, int32_t n, int32_t k,
                               int32_t max_itr);
void ryx_av1_k_means_dim2_avx2(const int32_t *data, int32_t *centroids, uint8_t *indices, int32_t n, int32_t k,
                               int32_t max_itr);

extern RYX_KERNEL(void(const int32_t *data, const int32_t *centroids, uint8_t *indices, int32_t n,
                       int32_t k)) ryx_av1_calc_indices_dim1;
extern RYX_KERNEL(void(const int32_t *data, const int32_t *centroids, uint8_t *indices, int32_t n,
                       int32_t k)) ryx_av1_calc_indices_dim2;
extern RYX_KERNEL(void(const int32_t *data, int32_t *centroids, uint8_t *indices, int32_t n, int32_t k,
                       int32_t max_itr)) ryx_av1_k_means_dim1;
extern RYX_KERNEL(void(const int32_t *data, int32_t *centroids, uint8_t *indices, int32_t n, int32_t k,
                       int32_t max_itr)) ryx_av1_k_means_dim2;

/* Adds to each of the 8 direction bins the gradient energy of the samples
 * falling into it. */
void ryx_av1_get_gradient_hist_c(const uint8_t *src, int32_t src_stride, int32_t rows, int32_t cols,
                                 uint64_t *hist);
void ryx_av1_get_gradient_hist_avx2(const uint8_t *src, int32_t src_stride, int32_t rows, int32_t cols,
                                    uint64_t *hist);
extern RYX_KERNEL(void(const uint8_t *src, int32_t src_stride, int32_t rows, int32_t cols,
                       uint64_t *hist)) ryx_av1_get_gradient_hist;

#ifdef __cplusplus
}
#endif

#endif
