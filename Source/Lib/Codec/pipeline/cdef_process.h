/*
 * CDEF stage: per segment the distortion of every candidate strength on the
 * segment's 64x64 filter blocks; at the end of the picture (under the
 * picture's mutex, on the instance that finishes the last segment) the
 * strength choice, the picture filter, the restoration boundaries after
 * CDEF, the super-resolution upscale and the rescaled source, then one
 * message per restoration segment.
 */
#ifndef RYX_CDEF_PROCESS_H
#define RYX_CDEF_PROCESS_H

#include <stdint.h>

#include "RyxAv1ErrorCodes.h"
#include "base/sys_resource_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

struct EncHandle;
struct EncodeContext;
struct PictureControlSet;
struct SequenceControlSet;
struct UdPictureBufferDesc;

/* The distortion stored for a chroma candidate that has no chroma strength. */
#define CDEF_NO_CHROMA_DISTORTION 66585600ull

typedef struct CdefContext {
    RyxDctor    destructor;
    ObjectFifo *input_fifo; /* DlfResults */
    ObjectFifo *output_fifo; /* CdefResults */
} CdefContext;

UdErrorType cdef_context_ctor(void **slot, struct EncHandle *handle, uint32_t index);
void        cdef_context_dtor(void *context);
void       *cdef_kernel(void *context);

/* Candidate distortions of the filter blocks of one CDEF segment. */
void cdef_process_segment(struct PictureControlSet *pcs, struct SequenceControlSet *scs, uint32_t segment);
/* One segment done; the last one runs the end of the picture and posts the
 * restoration segments to `output`. 0, or an error for the callback. */
int32_t cdef_segment_done(struct PictureControlSet *pcs, ObjectWrapper *pcs_wrapper, ObjectFifo *output);
/* Upscales the reconstruction in place; 0, or 0x80001000 with it unchanged. */
int32_t super_res_upscale_recon(struct PictureControlSet *pcs, struct SequenceControlSet *scs);

#ifdef __cplusplus
}
#endif

#endif
