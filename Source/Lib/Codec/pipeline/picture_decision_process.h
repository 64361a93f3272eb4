/* Picture decision: mini-GOPs, picture types and references. */
#ifndef RYX_PICTURE_DECISION_PROCESS_H
#define RYX_PICTURE_DECISION_PROCESS_H

#include <stdint.h>

#include "base/sys_resource_manager.h"
#include "lookahead/mini_gop.h"
#include "lookahead/picture_decision_context.h"

#ifdef __cplusplus
extern "C" {
#endif

struct EncHandle;
struct PictureParentControlSet;
struct SequenceControlSet;
struct EncodeContext;

/* Builds the context; histograms_needed allocates the previous picture's
 * histograms. 0 or 0x80001000. */
UdErrorType picture_decision_context_ctor(PictureDecisionContext **context, struct EncHandle *handle,
                                          uint8_t histograms_needed);
void        picture_decision_context_dtor(void *context);
/* The thread body (argument: the context); returns once the input FIFO is shut down. */
void *picture_decision_kernel(void *context);

/* An overlay is analysed as picture analysis does an input, once its alt-ref is known. */
void analyse_overlay_picture(struct PictureParentControlSet *overlay);

/* Filters the picture when its parameters ask: one motion-estimation task
 * per segment, then the wait for the last one. */
void filter_picture(PictureDecisionContext *ctx, struct PictureParentControlSet *ppcs);

/* Posts one motion-estimation-thread task (a TASK_* type) for a segment of the picture. */
void pd_post_task(PictureDecisionContext *ctx, struct PictureParentControlSet *ppcs, uint32_t segment_index,
                  uint8_t task_type);

/* Waits on a semaphore that another stage posts; returns 0 once it is
 * posted, or 1 when the pipeline shuts down first (the FIFO's consumers
 * are shut down). */
uint8_t pd_wait_or_shutdown(RyxHandle semaphore, ObjectFifo *input_fifo);

#ifdef __cplusplus
}
#endif

#endif
