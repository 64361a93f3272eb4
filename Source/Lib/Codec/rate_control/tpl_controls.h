/* The TPL controls of a picture: the level of a preset, the per-picture
 * controls and extended options, and which TPL results the picture uses. */
#ifndef RYX_TPL_CONTROLS_H
#define RYX_TPL_CONTROLS_H

#include <stdint.h>

#include "rate_control/tpl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureParentControlSet;
struct SequenceControlSet;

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

/* The four TPL-use flags of a picture from its controls. */
void set_tpl_use_flags(struct PictureParentControlSet *ppcs);

#ifdef __cplusplus
}

namespace ryx {
/* The picture's TPL controls from its sequence's level (the extended options wait for its group). */
void set_picture_tpl_controls(const SequenceControlSet *scs, PictureParentControlSet *p);
} // namespace ryx
#endif

#endif
