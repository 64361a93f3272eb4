/*
 * The in-loop filter stages between EncDec and entropy coding: deblocking
 * (whole pictures), CDEF (per segment, the end of the picture under the
 * picture's mutex) and loop restoration (per segment, then one result per
 * tile). Each stage posts one message per segment of the next.
 */
#ifndef RYX_DLF_PROCESS_H
#define RYX_DLF_PROCESS_H

#include <stdint.h>

#include "RyxAv1ErrorCodes.h"
#include "base/sys_resource_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

struct EncHandle;
struct PictureControlSet;
struct SequenceControlSet;

typedef struct DlfContext {
    RyxDctor    destructor;
    ObjectFifo *input_fifo; /* EncDecResults */
    ObjectFifo *output_fifo; /* DlfResults */
} DlfContext;

UdErrorType dlf_context_ctor(void **slot, struct EncHandle *handle, uint32_t index);
void        dlf_context_dtor(void *context);
void       *dlf_kernel(void *context);
/* Deblocking of one picture, then its CDEF segments posted to `output`. */
void dlf_process_picture(struct PictureControlSet *pcs, ObjectWrapper *pcs_wrapper, ObjectFifo *output);

/* The `segment`-th part [start, end) of `count` units cut into `parts`. */
static inline uint32_t segment_start(uint32_t segment, uint32_t count, uint32_t parts) {
    return segment * count / parts;
}

#ifdef __cplusplus
}
#endif

#endif
