/*
 * Resource coordination: the first stage. Applies the change events of each
 * input, keeps the active sequence control set current, gives the input its
 * parent picture control set (and an overlay picture when overlays are on)
 * with its numbering, quantizer, film-grain seed and PA reference, and hands
 * it to picture analysis - one input late in random access, at once in low
 * delay. The end-of-stream input adds no picture.
 */
#ifndef RYX_RESOURCE_COORDINATION_PROCESS_H
#define RYX_RESOURCE_COORDINATION_PROCESS_H

#include <stdint.h>

#include "RyxAv1Enc.h"
#include "RyxAv1ErrorCodes.h"
#include "base/sys_resource_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

struct EncHandle;
struct PictureParentControlSet;
struct SequenceControlSet;

typedef struct ResourceCoordinationContext {
    RyxDctor        destructor;
    ObjectFifo     *input_fifo;  /* input commands */
    ObjectFifo     *output_fifo; /* ResourceCoordinationResults */
    ObjectFifo    **ppcs_pool_fifos;
    ObjectFifo    **scs_pool_fifos;
    ObjectWrapper **active_scs_wrappers;
    uint64_t       *picture_numbers;
    struct SequenceControlSetInstance **scs_instances;
    struct AppCallback                 *app_callback;
    uint32_t                            instance_count;
    uint8_t                             settings_changed; /* by a change event; cleared once a picture took it */
    uint8_t                             end_of_stream_seen;
    ObjectWrapper                      *pending_wrapper; /* random access: posted with the next input */
    /* With overlays the pending alt-ref's overlay: the pair is posted together
     * once the next input tells whether the stream ends there. */
    ObjectWrapper *pending_overlay_wrapper;
} ResourceCoordinationContext;

/* Builds the context of the encoder's first instance; 0 or 0x80001000. */
UdErrorType resource_coordination_context_ctor(ResourceCoordinationContext **context, struct EncHandle *handle);
void        resource_coordination_context_dtor(void *context);
/* The thread body (argument: the context); returns once the input FIFO is shut down. */
void *resource_coordination_kernel(void *context);

/* End of stream: records the last picture number and, when every earlier
 * picture was already shown, posts the final empty packet. */
void signal_end_of_sequence(struct PictureParentControlSet *ppcs);

/* The film-grain seed that follows `seed`: + 3381 modulo 65536, 7391 in place of 0. */
uint16_t next_film_grain_seed(uint16_t seed);

/* A new input size: each dimension rounded up to a multiple of 8, the added
 * amount as right and bottom padding; the master's derived sizes follow.
 * The caller holds the configuration mutex. */
void apply_input_size(struct SequenceControlSet *scs, uint32_t width, uint32_t height);

/* The size and rate changes of a key picture's private data, applied to the
 * master under the configuration mutex (which the API holds while it reads
 * the input size). A node of the wrong size or without data is reported and
 * skipped. Returns whether a setting changed. */
uint8_t apply_input_change_events(struct SequenceControlSet *scs, const UdBufferHeader *input);

#ifdef __cplusplus
}
#endif

#endif
