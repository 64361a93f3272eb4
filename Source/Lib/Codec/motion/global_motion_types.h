/*
 * Global-motion records of a picture: the estimation's settings, which the
 * pipeline sets per preset (or the pre-processor overrides), and its results
 * per reference list and index.
 */
#ifndef RYX_GLOBAL_MOTION_TYPES_H
#define RYX_GLOBAL_MOTION_TYPES_H

#include <stdint.h>

#include "common/definitions.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GM_LISTS 2
#define GM_REFS_PER_LIST 4

/* Where the correspondences come from. */
typedef enum GmCorrespondenceSource {
    GM_CORR_ME_64X64   = 0,
    GM_CORR_ME_32X32   = 1,
    GM_CORR_ME_16X16   = 2,
    GM_CORR_ME_8X8     = 3,
    GM_CORR_FAST_CORNERS = 4
} GmCorrespondenceSource;

/* Resolution of the estimation. */
typedef enum GmDownsampleMode {
    GM_DOWNSAMPLE_FULL      = 0,
    GM_DOWNSAMPLE_QUARTER   = 1,
    GM_DOWNSAMPLE_SIXTEENTH = 2,
    GM_DOWNSAMPLE_QUARTER_IF_STILL   = 3, /* quarter when the mean ME distortion is below 5, else full */
    GM_DOWNSAMPLE_SIXTEENTH_IF_STILL = 4 /* sixteenth below 10, else quarter */
} GmDownsampleMode;

typedef struct GmEstimationControls {
    uint8_t  enabled;
    uint8_t  skip_list1_after_identity;
    uint8_t  first_model; /* TransformationType range tried */
    uint8_t  last_model;
    uint8_t  require_moving_sbs;
    uint8_t  refine_steps;
    uint8_t  downsample_mode; /* GmDownsampleMode */
    uint8_t  corner_quarters;
    uint8_t  checker_error;
    uint8_t  match_window; /* odd */
    uint8_t  use_pre_processor;
    uint8_t  one_ref_above_base;
    uint8_t  skip_weak_refinement;
    uint8_t  pre_processor_switch; /* the pre-processor ran on the picture */
    uint32_t correspondence_source; /* GmCorrespondenceSource */
} GmEstimationControls;

typedef struct GmPictureState {
    GmEstimationControls gm_ctrls;
    int32_t              gm_level; /* resolution used: 0 full, 1 quarter, 2 sixteenth */
    WarpedMotionParams   gm_params[GM_LISTS][GM_REFS_PER_LIST];
    uint8_t              gm_found[GM_LISTS][GM_REFS_PER_LIST];
    uint8_t              gm_any;
    uint8_t              gm_pre_found;
} GmPictureState;

#ifdef __cplusplus
}
#endif

#endif
