/*
 * The picture-analysis stage: analyses each input picture
 * (lookahead/picture_analysis.h) and hands it to picture decision.
 * Overlay pictures pass through untouched.
 */
#ifndef RYX_PICTURE_ANALYSIS_PROCESS_H
#define RYX_PICTURE_ANALYSIS_PROCESS_H

#include <stdint.h>

#include "RyxAv1ErrorCodes.h"
#include "base/sys_resource_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

struct EncHandle;

typedef struct PictureAnalysisContext {
    RyxDctor    destructor;
    ObjectFifo *input_fifo;
    ObjectFifo *output_fifo;
} PictureAnalysisContext;

UdErrorType picture_analysis_context_ctor(PictureAnalysisContext **context, struct EncHandle *handle,
                                          uint32_t index);
void        picture_analysis_context_dtor(void *context);
/* The thread body (argument: the context); returns once the input FIFO is shut down. */
void *picture_analysis_kernel(void *context);

#ifdef __cplusplus
}
#endif

#endif
