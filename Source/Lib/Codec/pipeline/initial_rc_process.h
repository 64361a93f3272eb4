/* Initial rate control: the look-ahead queue, each picture's TPL group and statistics window. */
#ifndef RYX_INITIAL_RC_PROCESS_H
#define RYX_INITIAL_RC_PROCESS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct EncHandle;
struct PictureParentControlSet;

/* The look-ahead queue: one slot per parent picture, entered at decode
 * order modulo the slot count and released from the head in order. */
typedef struct InitialRateControlContext {
    void (*destructor)(void *);
    struct ObjectFifo               *input_fifo; /* MotionEstimationResults */
    struct ObjectFifo               *output_fifo; /* InitialRateControlResults */
    struct PictureParentControlSet **lad_queue;
    uint32_t                         lad_queue_size;
    uint32_t                         lad_queue_head;
    uint8_t                          failed; /* an error was reported: inputs are only released */
    /* One-pass VBR: where the last base-layer picture's statistics window
     * ends; the pictures after it read no further. */
    uint64_t window_end;
    uint8_t  window_set;
} InitialRateControlContext;

int32_t initial_rate_control_context_ctor(void **slot, struct EncHandle *handle, uint32_t slot_count);
void    initial_rate_control_context_dtor(void *context);
void   *initial_rate_control_kernel(void *context);
/* One message (it stays with the caller). */
void    initial_rate_control_process_message(InitialRateControlContext *ctx, struct ObjectWrapper *message);
/* Stores the picture in its slot; 0, or the internal error (nothing stored) when the slot is taken. */
int32_t lad_queue_insert(InitialRateControlContext *ctx, struct PictureParentControlSet *ppcs);
/* Posts every picture from the head that may leave; 0 or an error. */
int32_t process_lad_queue(InitialRateControlContext *ctx, uint8_t bypass);
/* The statistics records the picture's rate control may read, and in
 * one-pass VBR the look-ahead totals as they stand once the base layer's
 * window is in them. */
void    set_stats_window(InitialRateControlContext *ctx, struct PictureParentControlSet *ppcs);
/* The TPL group of a base-layer picture up to look-ahead group `last_mg`. */
void    build_tpl_group(InitialRateControlContext *ctx, struct PictureParentControlSet *ppcs, uint64_t last_mg);

#ifdef __cplusplus
}
#endif

#endif
