/*
 * Frame-level common state of a picture: its size in 4x4 units, sample
 * format, frame and super-resolution sizes, and the tile layout.
 */
#ifndef RYX_AV1_COMMON_H
#define RYX_AV1_COMMON_H

#include <stdint.h>

#include "picture/pic_buffer_desc.h"
#include "common/tile_layout.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Wiener search controls of a picture. */
typedef struct WienerSearchControls {
    uint8_t enabled;
    uint8_t filter_tap_lvl; /* 1: 7 taps, 2: 5 taps */
    uint8_t use_refinement;
    uint8_t max_one_refinement_step;
    uint8_t use_prev_frame_coeffs;
    uint8_t use_chroma;
} WienerSearchControls;

/* Self-guided search controls of a picture; [0] luma, [1] chroma. */
typedef struct SelfGuidedSearchControls {
    uint8_t enabled;
    uint8_t sg_filter_mode; /* range mode */
    int8_t  start_ep[2];
    int8_t  end_ep[2]; /* exclusive */
    int8_t  ep_inc[2];
    uint8_t refine[2];
    uint8_t use_chroma;
} SelfGuidedSearchControls;

typedef struct AV1Common {
    int32_t   mi_rows; /* height / 4 */
    int32_t   mi_cols; /* width / 4 */
    int32_t   mi_stride; /* 64x64 columns x 16 */
    uint8_t   use_highbitdepth;
    uint32_t  bit_depth;
    uint32_t  color_format;
    int32_t   subsampling_x;
    int32_t   subsampling_y;
    TilesInfo tiles_info;
    int32_t   frame_width; /* coded size minus the multiple-of-8 pads */
    int32_t   frame_height;
    int32_t   superres_upscaled_width;
    int32_t   superres_upscaled_height;
    uint8_t   superres_scale_denominator; /* 8: no super-resolution */
    /* Loop restoration: the picture being filtered, the filter's destination and the search controls. */
    struct PictureControlSet *child_pcs;
    FrameBufferConfig        *frame_to_show; /* the reconstruction after deblocking and CDEF */
    FrameBufferConfig         rst_frame; /* allocated and freed by each frame filtering */
    int32_t                   byte_alignment;
    WienerSearchControls      wn_ctrls;
    SelfGuidedSearchControls  sg_ctrls;
    uint8_t                   rest_context_in_search; /* stripe context rows in the trial filtering */
    int32_t                   sg_frame_ep_cnt[16]; /* units choosing each self-guided set */
    int32_t                   sg_frame_ep; /* the most used set */
} AV1Common;

#ifdef __cplusplus
}
#endif

#endif
