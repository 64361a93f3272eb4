/* Picture manager: the records of its two encode-context queues. */
#ifndef RYX_PIC_MANAGER_PROCESS_H
#define RYX_PIC_MANAGER_PROCESS_H

#include <stdint.h>

#include "sys_resource_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A reference picture from its arrival until its last user has started
 * (and, where required, it is fully coded); guarded by the encode context's
 * reference_queue_mutex. */
typedef struct ReferenceQueueEntry {
    RyxDctor       destructor;
    uint64_t       picture_number;
    uint64_t       decode_order;
    ObjectWrapper *reference_object_wrapper; /* none until the reconstruction is ready */
    uint8_t        release_enable;
    uint8_t        reference_available;
    uint8_t        is_reference;
    uint8_t        is_alt_ref;
    uint8_t        coding_done;
    uint32_t       slice_type;
    uint8_t        temporal_layer_index;
    uint8_t        feedback_arrived;
    uint8_t        refresh_mask;
    uint64_t       last_user_decode_order;
    uint8_t        inherits_contexts; /* released only after its own feedback */
    uint8_t        in_use;
} ReferenceQueueEntry;

/* A picture waiting for its references. */
typedef struct PmInputQueueEntry {
    RyxDctor       destructor;
    ObjectWrapper *input_object_wrapper; /* none when the slot is free */
} PmInputQueueEntry;

/* Not in use, picture number 0xFFFFFFFF; always 0. */
int32_t reference_queue_entry_ctor(ReferenceQueueEntry *entry);
/* Free slot; always 0. */
int32_t pm_input_queue_entry_ctor(PmInputQueueEntry *entry);

#ifdef __cplusplus
}
#endif

#endif
