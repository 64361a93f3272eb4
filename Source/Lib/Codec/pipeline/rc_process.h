/*
 * Rate-control stage: each new picture's quantizer (rate_control/picture_qindex.h)
 * and scaling, the coded sizes fed back, and the pictures waiting for them.
 */
#ifndef RYX_RC_PROCESS_H
#define RYX_RC_PROCESS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct SequenceControlSet;

/* Whether the quantizers follow the coded sizes: VBR, CBR, and CRF with a
 * maximum rate. Such pictures start one at a time in decode order, each once
 * every picture before it is coded, and rate control chooses each one's
 * quantizer after the feedback of every picture before it: what it sees
 * then is the same at every run, whatever the threads and the timing. */
int rate_control_follows_feedback(const struct SequenceControlSet *scs);

#ifdef __cplusplus
}
#endif

#endif

#ifndef RYX_RC_KERNEL_DECLS
#define RYX_RC_KERNEL_DECLS
#include "base/sys_resource_manager.h"
#ifdef __cplusplus
extern "C" {
#endif
/* New pictures that can wait at once for the feedback before them (the
 * picture manager starts such pictures one at a time). */
#define RC_WAITING_MAX 8

typedef struct RateControlContext {
    RyxDctor       destructor;
    ObjectFifo    *rate_control_input_fifo; /* picture manager and packetization */
    ObjectFifo    *rate_control_output_fifo; /* mode-decision configuration */
    ObjectFifo    *motion_estimation_output_fifo; /* re-runs after a scaling change */
    uint64_t       feedback_count; /* pictures whose feedback has been applied */
    ObjectWrapper *waiting[RC_WAITING_MAX]; /* new-picture tasks waiting for that feedback, in arrival order */
    uint32_t       waiting_count;
} RateControlContext;

int32_t rate_control_context_ctor(void **slot, const SystemResource *rate_control_tasks,
                                  const SystemResource *rate_control_results,
                                  const SystemResource *picture_decision_results, uint32_t me_index);
void    rate_control_context_dtor(void *context);
/* The thread body; returns when the input FIFO is shut down. */
void   *rate_control_kernel(void *context);
#ifdef __cplusplus
}
#endif
#endif
