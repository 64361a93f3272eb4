/*
 * Robust fit of a translation, rotation-zoom or affine model to point
 * correspondences: RANSAC over minimal samples from a generator seeded with
 * the point count, then least-squares re-fits of the best candidates to
 * their inliers (distance below 1.25 samples).
 */
#ifndef RYX_RANSAC_H
#define RYX_RANSAC_H

#include <stdbool.h>
#include <stdint.h>

#include "motion/corner_detect.h"
#include "common/definitions.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RANSAC_TRIALS 20
#define RANSAC_REFITS 5

/* x' = m2 x + m3 y + tx, y' = m4 x + m5 y + ty with params (tx, ty, m2, m3, m4, m5). */
typedef struct RansacMotion {
    double   params[6];
    int32_t *inliers; /* the caller's room for n (x, y) pairs */
    int32_t  num_inliers;
} RansacMotion;

/* TRANSLATION, ROTZOOM or AFFINE. False for too few points, or with
 * *mem_alloc_failed set when working memory cannot be had; the motions are
 * identity with 0 inliers then. */
bool ryx_aom_ransac(const Correspondence *matched_points, int32_t npoints, TransformationType type,
                    RansacMotion *motions, int32_t num_desired_motions, bool *mem_alloc_failed);
/* Gaussian elimination with partial pivoting by adjacent swaps; false when singular. A and b are overwritten. */
bool linsolve(int32_t n, double *A, int32_t stride, double *b, double *x);

#ifdef __cplusplus
}
#endif

#endif
