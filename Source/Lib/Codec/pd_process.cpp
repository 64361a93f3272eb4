/*
 * Decides which pictures of a mini-GOP are kept as references and prepares the slots of the
 * reorder queue.
 */
#include "pd_process.h"

extern "C" uint8_t is_layer_picture_referenced(uint32_t levels, uint32_t layer, uint32_t position, uint32_t ref_mode,
                                               uint8_t is_overlay) {
    if (is_overlay)
        return 0;
    if (layer < levels || levels > 5 || levels <= 1)
        return 1;
    // Top-layer pictures: the scheme decides which of them are kept.
    if (levels == 5 || ref_mode == 0)
        return 0;
    if (ref_mode == 1)
        return 1;
    // With ref_mode above 1, four levels keep top-layer positions 0 and 8; two or three levels
    // keep only position 0.
    return levels == 4 ? (position == 0 || position == 8) : position == 0;
}

extern "C" int32_t pd_reorder_entry_init(PdReorderEntry *entry, uint32_t index) {
    entry->picture_number = index;
    entry->ppcs_wrapper   = nullptr;
    return UD_ErrorNone;
}
