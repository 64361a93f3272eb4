/* Picture manager: the records of its two encode-context queues. */
#ifndef RYX_PIC_MANAGER_PROCESS_H
#define RYX_PIC_MANAGER_PROCESS_H

#include <stdint.h>

#include "base/sys_resource_manager.h"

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

/* Errors the pipeline stages report through the application's callback. */
enum {
    PACKETIZATION_ERROR_BUFFER = 0x701, /* a bitstream larger than its packet buffer */
    PM_ERROR_NO_FREE_ENTRY     = 0x1305, /* no free reference entry, or a ready reference not queued */
    PM_ERROR_PERIOD            = 0x1306, /* prediction-structure period too large */
    PM_ERROR_EMPTY_QUEUE       = 0x1308, /* reference ready with an empty queue */
    PM_ERROR_BAD_TYPE          = 0x1309, /* message type other than 1 to 4 */
    PM_ERROR_MISSING_REF       = 0x130A, /* a starting picture's reference is missing */
    PIPELINE_ERROR_INTERNAL    = 0x1310 /* a queue of the pipeline lost or could not keep a picture */
};

struct EncodeContext;
struct EncHandle;
struct SequenceControlSet;
struct PictureParentControlSet;
struct PictureControlSet;

/* The code goes to the application as an error packet. */
void report_pipeline_error(struct EncodeContext *ec, uint32_t code);

typedef struct PictureManagerContext {
    RyxDctor    destructor;
    ObjectFifo *input_fifo;
    ObjectFifo *rate_control_output_fifo;
    ObjectFifo *pcs_pool_fifo; /* child picture control sets */
    ObjectFifo *recon_pool_fifo; /* reconstruction objects */
    uint64_t    last_started_decode_order;
    uint64_t    started_watermark; /* every decode order up to it has started */
    uint64_t   *started_ring; /* started decode orders above the watermark */
    uint32_t    ring_size;
    uint32_t    ring_head;
    uint32_t    ring_tail;
    uint64_t    done_counter; /* decode orders coded, in order */
    uint8_t     failed; /* an error was reported: inputs are only released */
} PictureManagerContext;

UdErrorType picture_manager_context_ctor(void **slot, struct EncHandle *handle, uint32_t rate_control_index,
                                         uint32_t ring_size);
void        picture_manager_context_dtor(void *context);
void       *picture_manager_kernel(void *context);

/* One message: what the kernel does between its FIFOs (the message stays with the caller). */
void picture_manager_process_message(PictureManagerContext *ctx, ObjectWrapper *message);

/* The in-use reference entry with that picture number, or none. */
ReferenceQueueEntry *find_reference_entry(struct EncodeContext *ec, uint64_t picture_number);
/* The child's hold on its reference objects, list by list, goes back. */
void release_child_references(struct PictureControlSet *pcs);
/* Screen content: the child's colour-index token table (2 x 128 x 128 zeroed
 * entries per 128x128 area of the sequence's size), each tile's part
 * recorded as the tiles are laid out; none without screen-content tools.
 * 0 or 0x80001000. */
int32_t alloc_picture_table(struct SequenceControlSet *scs, struct PictureControlSet *pcs);
void    free_picture_table(struct PictureControlSet *pcs);
/* Tile groups and EncDec segments of a child picture. */
void setup_tile_groups(struct PictureControlSet *pcs);
void reinit_child_for_rerun(struct SequenceControlSet *scs, struct PictureParentControlSet *ppcs);
/* Releases every queued reference (end of stream), posting one reference-list unit each. */
void release_all_reference_entries(struct SequenceControlSet *scs);

/* Not in use, picture number 0xFFFFFFFF; always 0. */
int32_t reference_queue_entry_ctor(ReferenceQueueEntry *entry);
/* Free slot; always 0. */
int32_t pm_input_queue_entry_ctor(PmInputQueueEntry *entry);

#ifdef __cplusplus
}
#endif

#endif
