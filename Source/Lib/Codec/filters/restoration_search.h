/*
 * Loop-restoration search: per segment, the unfiltered, Wiener and
 * self-guided distortions of every unit (statistics, solver, quantisation,
 * refinement; parameter sets and projection); per picture, the frame
 * restoration types and unit decisions by rate and distortion.
 */
#ifndef RYX_RESTORATION_SEARCH_H
#define RYX_RESTORATION_SEARCH_H

#include <stdint.h>
#include "dsp/kernel_ptr.h"

#include "filters/restoration.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;
struct FrameBufferConfig;

/* Searches the units of one segment in every plane to be searched. work: 2 x RESTORATION_WORK_HALF int32. */
void ryx_av1_restoration_seg_search(int32_t *work, struct FrameBufferConfig *degraded,
                                    const struct FrameBufferConfig *source, struct FrameBufferConfig *trial,
                                    struct PictureControlSet *pcs, int32_t segment);
/* Frame restoration types and unit decisions. 0, or 0x80001000 with restoration signalled off on every plane. */
int32_t ryx_av1_rest_finish_search(struct PictureControlSet *pcs);

int32_t count_wiener_coeff_bits(int32_t window, const WienerCoeffs *cand, const WienerCoeffs *ref);
int32_t count_selfguided_coeff_bits(const SelfGuidedCoeffs *cand, const SelfGuidedCoeffs *ref);
/* double(bits >> 4) x rdmult / 512 + sse x 128. */
double rest_rd_cost(int64_t bits, int64_t sse, int32_t rdmult);

/* Wiener statistics: M (w^2) and H (w^2 x w^2) over the rectangle, mean removed. */
void ryx_av1_compute_stats_c(int32_t wiener_win, const uint8_t *dgd8, const uint8_t *src8, int32_t h_start,
                             int32_t h_end, int32_t v_start, int32_t v_end, int32_t dgd_stride, int32_t src_stride,
                             int64_t *M, int64_t *H);
void ryx_av1_compute_stats_highbd_c(int32_t wiener_win, const uint8_t *dgd8, const uint8_t *src8, int32_t h_start,
                                    int32_t h_end, int32_t v_start, int32_t v_end, int32_t dgd_stride,
                                    int32_t src_stride, int64_t *M, int64_t *H, int32_t bit_depth);
extern RYX_KERNEL(void(int32_t wiener_win, const uint8_t *dgd8, const uint8_t *src8, int32_t h_start, int32_t h_end, int32_t v_start, int32_t v_end, int32_t dgd_stride, int32_t src_stride, int64_t *M, int64_t *H)) ryx_av1_compute_stats;
extern RYX_KERNEL(void(int32_t wiener_win, const uint8_t *dgd8, const uint8_t *src8, int32_t h_start, int32_t h_end, int32_t v_start, int32_t v_end, int32_t dgd_stride, int32_t src_stride, int64_t *M, int64_t *H, int32_t bit_depth)) ryx_av1_compute_stats_highbd;
/* Separable solution in Q16 (vertical a, horizontal b); always 1. */
int32_t solve_wiener_separable(int32_t wiener_win, const int64_t *M, const int64_t *H, int32_t *a, int32_t *b);
int32_t solve_tap_system(int32_t n, int64_t *A, int32_t stride, int64_t *b, int32_t *x);
void    quantize_wiener_taps(int32_t wiener_win, const int32_t *f, int16_t *t);
int64_t wiener_score(int32_t wiener_win, const int64_t *M, const int64_t *H, const int16_t *vfilt,
                     const int16_t *hfilt);

/* Projection. 8-bit and 16-bit (halved addresses) errors of the self-guided output against the source. */
int64_t ryx_av1_lowbd_pixel_proj_error_c(const uint8_t *src8, int32_t width, int32_t height, int32_t src_stride,
                                         const uint8_t *dat8, int32_t dat_stride, int32_t *flt0, int32_t flt0_stride,
                                         int32_t *flt1, int32_t flt1_stride, int32_t xq[2],
                                         const SgrParamsType *params);
int64_t ryx_av1_highbd_pixel_proj_error_c(const uint8_t *src8, int32_t width, int32_t height, int32_t src_stride,
                                          const uint8_t *dat8, int32_t dat_stride, int32_t *flt0,
                                          int32_t flt0_stride, int32_t *flt1, int32_t flt1_stride, int32_t xq[2],
                                          const SgrParamsType *params);
/* The projection weights (Q7) from the sums of the products of the two
 * filters' deviations (H) and of each with the source's (C) over `size`
 * pixels; (0, 0) for an ill-posed system. */
void proj_subspace_solve(double H00, double H11, double H01, double C0, double C1, double size, int32_t *xq,
                         const SgrParamsType *params);
void    ryx_get_proj_subspace_c(const uint8_t *src8, int32_t width, int32_t height, int32_t src_stride,
                                const uint8_t *dat8, int32_t dat_stride, int32_t use_highbitdepth, int32_t *flt0,
                                int32_t flt0_stride, int32_t *flt1, int32_t flt1_stride, int32_t *xq,
                                const SgrParamsType *params);
extern RYX_KERNEL(int64_t(const uint8_t *src8, int32_t width, int32_t height, int32_t src_stride, const uint8_t *dat8, int32_t dat_stride, int32_t *flt0, int32_t flt0_stride, int32_t *flt1, int32_t flt1_stride, int32_t xq[2], const SgrParamsType *params)) ryx_av1_lowbd_pixel_proj_error;
extern RYX_KERNEL(int64_t(const uint8_t *src8, int32_t width, int32_t height, int32_t src_stride, const uint8_t *dat8, int32_t dat_stride, int32_t *flt0, int32_t flt0_stride, int32_t *flt1, int32_t flt1_stride, int32_t xq[2], const SgrParamsType *params)) ryx_av1_highbd_pixel_proj_error;
extern RYX_KERNEL(void(const uint8_t *src8, int32_t width, int32_t height, int32_t src_stride, const uint8_t *dat8, int32_t dat_stride, int32_t use_highbitdepth, int32_t *flt0, int32_t flt0_stride, int32_t *flt1, int32_t flt1_stride, int32_t *xq, const SgrParamsType *params)) ryx_get_proj_subspace;
void quantize_projection_values(const int32_t *xq, int32_t *xqd, const SgrParamsType *params);
/* Integer search of xqd around its value (steps start_step, start_step / 2, .. 1) on the projection error. */
int64_t refine_projection_values(const uint8_t *src, int32_t width, int32_t height, int32_t src_stride,
                                 const uint8_t *dat, int32_t dat_stride, int32_t highbd, int32_t *flt0,
                                 int32_t flt0_stride, int32_t *flt1, int32_t flt1_stride, int32_t start_step,
                                 int32_t *xqd, int32_t refine, const SgrParamsType *params);

#ifdef __cplusplus
}
#endif

#endif
