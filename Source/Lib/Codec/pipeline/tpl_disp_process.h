/*
 * Source-based operations and the TPL dispenser. Source-based operations
 * runs the temporal dependency model over the TPL group of each mini-GOP's
 * base-layer picture (waiting for motion estimation of every group picture,
 * then searching the members in group order through the dispenser threads)
 * and hands every picture to the picture manager. The dispenser threads
 * search one picture's segments in a wavefront.
 */
#ifndef RYX_TPL_DISP_PROCESS_H
#define RYX_TPL_DISP_PROCESS_H

#include <stdint.h>

#include "RyxAv1ErrorCodes.h"
#include "picture/enc_dec_segments.h"
#include "pipeline/process_messages.h"
#include "base/sys_resource_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

struct EncHandle;
struct EncodeContext;
struct SequenceControlSet;
struct PictureParentControlSet;

#define TPL_REFERENCE_SLOTS 9

typedef struct TplReferenceSlot {
    ObjectWrapper *wrapper;
    int32_t        group_index; /* -1: free */
    uint8_t        refresh_mask;
    uint8_t        in_use;
} TplReferenceSlot;

typedef struct SourceBasedOperationsContext {
    RyxDctor         destructor;
    ObjectFifo      *input_fifo; /* InitialRateControlResults */
    ObjectFifo      *picture_manager_fifo; /* PictureDemuxResults */
    ObjectFifo      *tpl_tasks_fifo; /* TplDispenserTasks */
    TplReferenceSlot slots[TPL_REFERENCE_SLOTS];
} SourceBasedOperationsContext;

typedef struct TplDispenserContext {
    RyxDctor    destructor;
    ObjectFifo *input_fifo;
    ObjectFifo *output_fifo; /* row starts posted back to the dispensers */
    int32_t     processed_count;
    uint32_t    block_index;
} TplDispenserContext;

UdErrorType source_based_operations_context_ctor(void **slot, struct EncHandle *handle, uint32_t tpl_index,
                                                 uint32_t index);
UdErrorType tpl_dispenser_context_ctor(void **slot, struct EncHandle *handle, uint32_t index, uint32_t producer_index);
void        source_based_operations_context_dtor(void *context);
void        tpl_dispenser_context_dtor(void *context);
void       *source_based_operations_kernel(void *context);
void       *tpl_dispenser_kernel(void *context);

void run_tpl_for_mini_gop(struct EncodeContext *ec, struct SequenceControlSet *scs, struct PictureParentControlSet *first,
                          SourceBasedOperationsContext *ctx);
/* The segment wavefront scheduler on a TPL task: 1 and the segment in
 * *segment_index when one is handed out; a row start it must post goes to `output`. */
uint8_t assign_tpl_segments(EncDecSegments *segments, uint16_t *segment_index, TplDispenserTasks *task,
                            uint32_t group_index, ObjectFifo *output);
/* The TPL quantizer of a group picture for the configured quantizer. */
int32_t tpl_picture_qindex(const struct SequenceControlSet *scs, const struct PictureParentControlSet *ppcs);
/* One dispenser task (it stays with the caller). */
void tpl_dispenser_process_task(TplDispenserContext *ctx, TplDispenserTasks *task);

#ifdef __cplusplus
}
#endif

#endif
