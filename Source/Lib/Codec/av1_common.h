/*
 * Frame-level common state of a picture: its size in 4x4 units, sample
 * format, frame and super-resolution sizes, and the tile layout.
 */
#ifndef RYX_AV1_COMMON_H
#define RYX_AV1_COMMON_H

#include <stdint.h>

#include "tile_layout.h"

#ifdef __cplusplus
extern "C" {
#endif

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
} AV1Common;

#ifdef __cplusplus
}
#endif

#endif
