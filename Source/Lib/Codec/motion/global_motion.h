/*
 * Global-motion estimation: one warp model per reference of a picture, from
 * FAST-corner or motion-estimation correspondences through RANSAC, converted
 * to the coded fixed-point form, refined by the warp error and kept only when
 * its error gain pays for its coding cost. Also the pre-processor that looks
 * for global motion in the temporal filter's window.
 */
#ifndef RYX_GLOBAL_MOTION_H
#define RYX_GLOBAL_MOTION_H

#include <stdint.h>

#include "motion/corner_detect.h"
#include "common/definitions.h"
#include "motion/global_motion_types.h"
#include "picture/pic_buffer_desc.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureParentControlSet;
struct GmControls;

#define GM_TRANS_CLAMP 4194304 /* 2^22 */
#define GM_REFINE_FIRST_STEP 16

/* Runs after every motion-estimation segment of the picture, under its mutex. */
void ryx_aom_global_motion_estimation(struct PictureParentControlSet *ppcs, UdPictureBufferDesc *input);
/* Sets the picture's controls for the pre-processor and looks for motion
 * against one or two pictures of the temporal-filter window (window[0] first). */
void ryx_aom_gm_pre_processor(struct PictureParentControlSet *ppcs, struct PictureParentControlSet **window);

/* The model of one reference; cur and ref are 8-bit luma at the resolution used. */
void estimate_reference_gm(struct PictureParentControlSet *ppcs, const int32_t *corners, int32_t num_corners,
                           const UdPictureBufferDesc *cur, const UdPictureBufferDesc *ref, int32_t factor,
                           uint8_t checker, WarpedMotionParams *out, uint8_t allow_high_precision_mv, int32_t list,
                           int32_t index);
void upscale_gm_translation(WarpedMotionParams *params, int32_t factor);

/* The estimation's settings from the picture's global-motion level record. */
void gm_estimation_controls_from_levels(const struct GmControls *levels, GmEstimationControls *out);
/* The picture's estimation settings from its levels, before any of its
 * temporal-filter or motion-estimation tasks; clears its earlier results. */
void gm_begin_picture(const struct GmControls *levels, GmPictureState *gm);
/* The models found for (list, index) become the picture's models of the
 * reference frames LAST + index (list 0) and BWDREF + index (list 1), their
 * translations scaled up from the resolution they were estimated at; every
 * other reference frame gets the identity model. Intra pictures: identity. */
void transfer_global_motion(struct PictureParentControlSet *ppcs);

/* Model arithmetic. */
TransformationType gm_type_of(const int32_t *wmmat);
void               force_wm_type(WarpedMotionParams *wm, TransformationType type);
/* (tx, ty, m2, m3, m4, m5) to the fixed-point parameters. */
void    convert_model_to_params(const double *params, WarpedMotionParams *wm);
int64_t gm_params_cost(const WarpedMotionParams *wm, uint8_t allow_high_precision_mv);
/* set 0 the acceptance test, set 1 the refinement test. */
int32_t gm_error_ratio_ok(double ratio, int64_t cost, int32_t set);
/* One refined parameter moved by k of its units, clamped. */
int32_t gm_step_param(int32_t p, int32_t value, int32_t k);
/* Whole-picture SAD at zero motion, in 64 bits. */
uint64_t gm_zero_motion_error(const uint8_t *cur, int32_t cur_stride, const uint8_t *ref, int32_t ref_stride,
                              int32_t width, int32_t height);
/* Refines wm (of the given type) by the warp error; returns the error reached. */
int64_t refine_gm_params(const struct PictureParentControlSet *ppcs, WarpedMotionParams *wm, TransformationType type,
                         const UdPictureBufferDesc *cur, const UdPictureBufferDesc *ref, uint8_t checker,
                         int64_t best_error, uint64_t e0, int64_t cost);
/* Correspondences from the picture's ME candidates of (list, index); returns their count. */
int32_t me_correspondences(const struct PictureParentControlSet *ppcs, int32_t list, int32_t index, uint32_t source,
                           int32_t level_shift, int32_t width, int32_t height, Correspondence *out);

#ifdef __cplusplus
}
#endif

#endif
