/* Picture decision: mini-GOPs, picture types and references. */
#ifndef RYX_PD_PROCESS_H
#define RYX_PD_PROCESS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Whether the picture at `position` of a mini-GOP with `hierarchical_levels`
 * levels and the given temporal layer serves as a reference, under the
 * sequence's reference scheme `ref_mode`. */
uint8_t is_layer_picture_referenced(uint32_t hierarchical_levels, uint32_t temporal_layer, uint32_t position,
                                    uint32_t ref_mode, uint8_t is_overlay);

#ifdef __cplusplus
}
#endif

#endif
