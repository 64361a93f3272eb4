/*
 * The working state of picture decision that its decisions (mini-GOPs,
 * reference sets, temporal filtering) read and write: kept apart from the
 * stage's thread so that the decisions need not include the stage.
 */
#ifndef RYX_PICTURE_DECISION_CONTEXT_H
#define RYX_PICTURE_DECISION_CONTEXT_H

#include <stdint.h>

#include "base/sys_resource_manager.h"
#include "lookahead/mini_gop.h"

#ifdef __cplusplus
extern "C" {
#endif


struct AppCallback;
struct PictureParentControlSet;

/* Internal errors of picture decision, reported through the error callback. */
#define PD_ERROR_STRUCTURE_TOO_LONG 0x2100
#define PD_ERROR_BAD_INTRA_FLAG 0x2101
#define PD_ERROR_PERIOD_TOO_LONG 0x2104
#define PD_ERROR_REORDER_SLOT_TAKEN 0x2107
#define PD_ERROR_LEVEL_COUNT 0x2108
#define PD_ERROR_REFERENCE_MISSING 0x130A

#define PD_MAX_MG_PICTURES 64
#define PD_KEEP_LIST_SIZE 64
#define PD_OVERLAY_TRACK 256

typedef struct PictureDecisionContext {
    RyxDctor    destructor;
    ObjectFifo *input_fifo;   /* picture-analysis results */
    ObjectFifo *output_fifo;  /* picture-decision results (motion-estimation tasks) */
    ObjectFifo *me_data_fifo; /* empty motion-estimation data */
    struct AppCallback *app_callback;
    uint8_t     failed;       /* an internal error was reported: no further work */
    /* Mini-GOPs of the pre-assignment buffer being processed. */
    uint32_t mini_gop_count;
    MiniGop  mini_gops[MINI_GOP_MAX_COUNT];
    /* The mini-GOP being processed, in decode order and in display order. */
    struct PictureParentControlSet *mg_pictures[PD_MAX_MG_PICTURES + 1];
    struct PictureParentControlSet *mg_display[PD_MAX_MG_PICTURES + 1];
    uint32_t                        mg_size;
    /* Shadow of the eight reference slots. */
    uint64_t slot_pic_number[8];
    uint64_t slot_decode_order[8];
    uint64_t slot_layer[8];
    uint32_t slot_order_hint[8];
    uint8_t  slot_filled_mask; /* slots any picture has refreshed */
    uint8_t  startup_flag;
    uint8_t  first_gop;
    uint64_t last_idr_number;
    uint64_t last_long_refresh; /* picture number that last refreshed slot 7 for distance */
    struct PictureParentControlSet *delayed_intra; /* held back to be filtered with the next mini-GOP */
    uint64_t picture_counter; /* renumbering in display order */
    struct PictureParentControlSet *previous; /* the last picture appended */
    uint8_t  sc_classes[5]; /* of the last intra picture */
    /* Scene-change state. */
    uint32_t *prev_hist[16]; /* 256 bins per region, allocated with histograms */
    uint64_t  prev_means[16];
    uint32_t  running_diff[16];
    uint8_t   reinit_running_diff;
    uint8_t   scene_state; /* 255 undecided */
    uint8_t   last_scene_change;
    /* Reference-set state. */
    uint32_t base_index;  /* BI */
    uint32_t layer1_toggle; /* LI */
    uint64_t last_sframe_number;
    uint8_t  sframe_pending;
    /* Decode-order state. */
    uint32_t la_group_counter;
    uint8_t  alt_base_flag;
    uint8_t  tf_direction;
    int32_t  noise_level_fp16; /* of the last measured picture */
    int32_t  kf_noise_ref;
    struct PictureParentControlSet *keep_list[PD_KEEP_LIST_SIZE]; /* low-delay past pictures for filtering */
    uint32_t                        keep_count;
    uint8_t  use_ld_structure;
    /* Overlays whose messages came and that are not used or released yet. */
    struct PictureParentControlSet *overlays_seen[PD_OVERLAY_TRACK];
    uint32_t                        overlays_seen_count;
} PictureDecisionContext;

/* Reports an internal error through the encoder's error callback; with
 * `stop` the stage does no further work. */
void pd_report_error(PictureDecisionContext *ctx, uint32_t code, uint8_t stop);

#ifdef __cplusplus
}
#endif

#endif
