/* Initial rate control (look-ahead) and the TPL controls of a picture. */
#ifndef RYX_INITIAL_RC_PROCESS_H
#define RYX_INITIAL_RC_PROCESS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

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

/* What the TPL controls read of a picture. */
typedef struct TplPictureInfo {
    uint32_t hierarchical_levels;
    uint8_t  is_intra;              /* slice type is not the inter one */
    uint8_t  input_resolution;      /* resolution class of the sequence */
    uint8_t  tpl_lookahead_mini_gops;
    uint8_t  rate_control_mode;
} TplPictureInfo;

uint8_t tpl_level(uint8_t tpl_enabled, int8_t enc_mode);
uint8_t tpl_ext_level(int8_t enc_mode);
/* Fills the picture's controls (when both are given) and returns the TPL
 * block size; without a picture only the block size is computed. */
uint8_t set_tpl_controls(TplControls *ctrls, const TplPictureInfo *pic, uint8_t level, uint32_t width,
                         uint32_t height);
void set_tpl_ext_options(TplControls *ctrls, uint8_t level, uint8_t input_resolution);

#ifdef __cplusplus
}
#endif

#endif
