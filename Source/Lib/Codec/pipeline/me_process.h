/*
 * Motion-estimation stage: several instances take the picture-decision
 * tasks of one segment each - open-loop motion search over the segment's
 * 64x64 blocks (with global motion once the picture's last block is done),
 * temporal filtering, or the pair analysis of picture decision. Only motion
 * search posts a result for initial rate control.
 */
#ifndef RYX_ME_PROCESS_H
#define RYX_ME_PROCESS_H

#include <stdint.h>

#include "RyxAv1ErrorCodes.h"
#include "motion/me_context.h"
#include "base/sys_resource_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

struct EncHandle;
struct PictureParentControlSet;


typedef struct MotionEstimationContext {
    RyxDctor    destructor;
    ObjectFifo *input_fifo; /* PictureDecisionResults */
    ObjectFifo *output_fifo; /* MotionEstimationResults */
    MeContext  *me_context;
} MotionEstimationContext;

UdErrorType motion_estimation_context_ctor(void **slot, struct EncHandle *handle, uint32_t index);
void        motion_estimation_context_dtor(void *context);
void       *motion_estimation_kernel(void *context);

/* The 64x64-block rectangle [x0, x1) x [y0, y1) of an ME segment. */
void me_segment_bounds(uint32_t segment, uint32_t block_columns, uint32_t block_rows, uint32_t segment_columns,
                       uint32_t segment_rows, uint32_t *x0, uint32_t *x1, uint32_t *y0, uint32_t *y1);
/* Counts one finished 64x64 block of the picture; true on the call that
 * completes the picture (global motion then runs once, on that thread). */
uint8_t me_block_done(struct PictureParentControlSet *ppcs);
/* One task: what the kernel does between its FIFOs (the task stays with the caller). */
void motion_estimation_process_task(MotionEstimationContext *ctx, ObjectWrapper *task);

#ifdef __cplusplus
}
#endif

#endif
