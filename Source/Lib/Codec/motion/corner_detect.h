/*
 * Point correspondences between two pictures for global motion: FAST-9
 * corners (threshold 18, bisection score, 3x3 non-maximum suppression),
 * pairing by normalised cross-correlation of square windows within a radius,
 * and a local refinement of each pair. Pictures are 8-bit luma planes.
 */
#ifndef RYX_CORNER_DETECT_H
#define RYX_CORNER_DETECT_H

#include <stdint.h>

#include "dsp/kernel_ptr.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FAST_CORNER_THRESHOLD 18
#define GM_MAX_CORNERS 4096

/* A point of the current picture and the matching point of the reference. */
typedef struct Correspondence {
    int32_t x;
    int32_t y;
    int32_t rx;
    int32_t ry;
} Correspondence;

/* Corners are (x, y) pairs in raster order. */
int32_t *fast_corners(const uint8_t *buf, int32_t width, int32_t height, int32_t stride, int32_t threshold,
                      int32_t *count);
/* Copies at most max_count corners (2 ints each); 0 when none or the detector failed. */
int32_t detect_corners(const uint8_t *buf, int32_t width, int32_t height, int32_t stride, int32_t *corners,
                       int32_t max_count);
/* N * sum v^2 - (sum v)^2 of the window of side w centred on (x, y). */
int64_t window_variance(const uint8_t *buf, int32_t stride, int32_t x, int32_t y, int32_t w);

#define RYX_CROSS_CORRELATION_ARGS                                                                        \
    const uint8_t *im1, int32_t stride1, int32_t x1, int32_t y1, const uint8_t *im2, int32_t stride2,   \
        int32_t x2, int32_t y2, int32_t window
/* cov^2 / var2 of the two windows (0 when cov < 0; not a number when image 2's window is flat). */
double ryx_av1_compute_cross_correlation_c(RYX_CROSS_CORRELATION_ARGS);
extern RYX_KERNEL(double(RYX_CROSS_CORRELATION_ARGS)) ryx_av1_compute_cross_correlation;
/* Level variants: every window. */
double ryx_av1_compute_cross_correlation_sse4_1(RYX_CROSS_CORRELATION_ARGS);
double ryx_av1_compute_cross_correlation_avx2(RYX_CROSS_CORRELATION_ARGS);

/* Pairs and refines; returns the number of correspondences written. */
int32_t match_corners(const uint8_t *cur, const int32_t *cur_corners, int32_t num_cur, const uint8_t *ref,
                      const int32_t *ref_corners, int32_t num_ref, int32_t width, int32_t height, int32_t cur_stride,
                      int32_t ref_stride, Correspondence *out, int32_t window);
void refine_correspondences(const uint8_t *cur, int32_t cur_stride, const uint8_t *ref, int32_t ref_stride,
                            int32_t width, int32_t height, Correspondence *corr, int32_t count, int32_t window);

#ifdef __cplusplus
}
#endif

#endif
