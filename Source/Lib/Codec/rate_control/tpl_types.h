/*
 * Records of the temporal dependency model (TPL): the controls of a picture,
 * the statistics of one unit of the picture's TPL block size, the reusable
 * search result of a 16x16 unit, and the source-side statistics of a 16x16
 * unit.
 */
#ifndef RYX_TPL_TYPES_H
#define RYX_TPL_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The TPL controls of a picture. */
typedef struct TplControls {
    uint8_t  tpl_enable;
    uint8_t  tpl_compute_rate;
    uint8_t  tpl_layer_qindex;
    uint8_t  tpl_skip_intra_top_layer;
    uint32_t tpl_intra_mode_end;
    uint32_t tpl_coeff_shape;
    uint8_t  tpl_use_pred_sad;
    int8_t   tpl_max_layer;
    double   tpl_adjust_factor;
    uint8_t  tpl_large_block;
    uint8_t  tpl_subsample_tx;
    uint8_t  tpl_block_size;
    uint8_t  tpl_subpel_depth;
    uint8_t  tpl_subpel_search_option;
} TplControls;

/* Distortions and rates: at least 1, scale 16, shifted by the transform subsampling. */
typedef struct TplStats {
    int64_t  source_ref_distortion;
    int64_t  recon_ref_distortion;
    int64_t  source_ref_rate;
    int64_t  recon_ref_rate;
    int64_t  propagated_rate;
    int64_t  propagated_distortion;
    int16_t  mv[2]; /* eighth pel: column, row */
    uint64_t ref_picture_number;
} TplStats;

/* Kept so that a later group can reuse the search of a 16x16 unit. */
typedef struct TplSearchResult {
    uint64_t source_ref_distortion;
    uint64_t source_ref_rate;
    uint64_t ref_picture_number;
    int16_t  mv[2];
    uint8_t  best_mode; /* intra mode 0..12, or 16 for inter */
    int32_t  ref_frame_index; /* -1 none */
    int32_t  best_intra_mode;
} TplSearchResult;

/* Source-side statistics of a 16x16 unit, for encoders that keep them
 * apart from the motion search (never, while the search runs in-loop). */
typedef struct TplSrcStats {
    int64_t  source_ref_distortion;
    int64_t  source_ref_rate;
    uint64_t ref_picture_number;
    int16_t  mv[2];
    uint8_t  best_mode;
    int32_t  ref_frame_index;
} TplSrcStats;

#ifdef __cplusplus
}
#endif

#endif
