/* Initial rate control (look-ahead) and the TPL controls of a picture. */
#ifndef RYX_INITIAL_RC_PROCESS_H
#define RYX_INITIAL_RC_PROCESS_H

#include <stdint.h>

#include "rate_control/tpl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What the TPL controls read of a picture. */
typedef struct TplPictureInfo {
    uint32_t hierarchical_levels;
    uint8_t  is_intra;              /* slice type is not the inter one */
    uint8_t  input_resolution;      /* resolution class of the sequence */
    uint8_t  tpl_lookahead_mini_gops;
    uint8_t  rate_control_mode;
} TplPictureInfo;

uint8_t tpl_level(uint8_t tpl_enabled, int8_t enc_mode);
uint8_t tpl_ext_level(int8_t enc_mode);
/* Fills the picture's controls (when both are given) and returns the TPL
 * block size; without a picture only the block size is computed. */
uint8_t set_tpl_controls(TplControls *ctrls, const TplPictureInfo *pic, uint8_t level, uint32_t width,
                         uint32_t height);
void set_tpl_ext_options(TplControls *ctrls, uint8_t level, uint8_t input_resolution);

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
/* The four TPL-use flags of a picture from its controls. */
void    set_tpl_use_flags(struct PictureParentControlSet *ppcs);
/* One-pass VBR: the picture copies its look-ahead record; a non-intra
 * picture fills the record's size and error from its motion statistics. */
void    lookahead_stats_from_me(struct PictureParentControlSet *ppcs);

#ifdef __cplusplus
}
#endif

#endif
