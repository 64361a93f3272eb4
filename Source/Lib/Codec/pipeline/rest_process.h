/*
 * Loop-restoration stage: the per-segment search, and at the end of the
 * picture (one instance, under the picture's mutex) the decision, the
 * filter, the reference statistics, the reference-ready message and one
 * message per tile for entropy coding.
 */
#ifndef RYX_REST_PROCESS_H
#define RYX_REST_PROCESS_H

#include <stdint.h>

#include "RyxAv1ErrorCodes.h"
#include "picture/pic_buffer_desc.h"
#include "base/sys_resource_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

struct EncHandle;
struct PictureControlSet;
struct SequenceControlSet;

typedef struct RestContextInitData {
    int8_t enc_mode;
} RestContextInitData;

typedef struct RestContext {
    RyxDctor             destructor;
    ObjectFifo          *input_fifo; /* CdefResults */
    ObjectFifo          *output_fifo; /* RestResults */
    ObjectFifo          *picture_manager_fifo; /* reference ready */
    UdPictureBufferDesc *trial_picture; /* none without restoration */
    int32_t             *work; /* search and filter scratch */
} RestContext;

UdErrorType rest_context_ctor(void **slot, struct EncHandle *handle, const RestContextInitData *init,
                              uint32_t index, uint32_t demux_index);
void        rest_context_dtor(void *context);
void       *rest_kernel(void *context);
/* One restoration segment of a picture (the message's work between the FIFOs). */
void rest_process_segment(RestContext *ctx, struct PictureControlSet *pcs, ObjectWrapper *pcs_wrapper,
                          uint32_t segment);
/* The index of the largest of 16 usage counts, the first on ties. */
uint8_t most_used_index(const int32_t usage[16]);
void    store_reference_statistics(struct PictureControlSet *pcs, struct SequenceControlSet *scs);

#ifdef __cplusplus
}
#endif

#endif
