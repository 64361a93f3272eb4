/* Picture decision: mini-GOPs, picture types and references. */
#ifndef RYX_PD_PROCESS_H
#define RYX_PD_PROCESS_H

#include <stdint.h>

#include "sys_resource_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One slot of the display-order reorder queue: the picture number it waits
 * for (its index at first, advanced by the queue size on each release) and
 * the picture once it has arrived. */
typedef struct PdReorderEntry {
    RyxDctor       destructor;
    uint64_t       picture_number;
    ObjectWrapper *ppcs_wrapper;
} PdReorderEntry;

/* Stores the slot's index as the first picture number it waits for; always 0. */
int32_t pd_reorder_entry_init(PdReorderEntry *entry, uint32_t index);

/* Whether the picture at `position` of a mini-GOP with `hierarchical_levels`
 * levels and the given temporal layer serves as a reference, under the
 * sequence's reference scheme `ref_mode`. */
uint8_t is_layer_picture_referenced(uint32_t hierarchical_levels, uint32_t temporal_layer, uint32_t position,
                                    uint32_t ref_mode, uint8_t is_overlay);

#ifdef __cplusplus
}
#endif

#endif
