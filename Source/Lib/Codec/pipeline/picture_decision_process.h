/* Picture decision: mini-GOPs, picture types and references. */
#ifndef RYX_PICTURE_DECISION_PROCESS_H
#define RYX_PICTURE_DECISION_PROCESS_H

#include <stdint.h>

#include "base/sys_resource_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One slot of the display-order reorder queue: the picture number it waits
 * for (its index at first, advanced by the queue size on each release) and
 * the picture once it has arrived. */
typedef struct PdReorderEntry {
    RyxDctor       destructor;
    uint64_t       picture_number;
    ObjectWrapper *ppcs_wrapper;
} PdReorderEntry;

/* Stores the slot's index as the first picture number it waits for; always 0. */
int32_t pd_reorder_entry_init(PdReorderEntry *entry, uint32_t index);

/* Whether the picture at `position` of a mini-GOP with `hierarchical_levels`
 * levels and the given temporal layer serves as a reference, under the
 * sequence's reference scheme `ref_mode`. */
uint8_t is_layer_picture_referenced(uint32_t hierarchical_levels, uint32_t temporal_layer, uint32_t position,
                                    uint32_t ref_mode, uint8_t is_overlay);

#define MINI_GOP_MAX_COUNT 16

/* One mini-GOP of the pre-assignment buffer (indexes into the buffer). */
typedef struct MiniGop {
    uint32_t start_index;
    uint32_t end_index;
    uint32_t length;
    uint32_t intra_count;
    uint32_t idr_count;
    uint32_t hierarchical_levels;
} MiniGop;

/* Cuts a buffer of `count` pictures into mini-GOPs. `levels` is the
 * hierarchy of a full mini-GOP, `last_is_idr` whether the buffer's last
 * picture is an IDR, `random_access` whether the prediction structure is
 * random access; the buffer's intra and IDR counts go to the last mini-GOP.
 * Returns the number of mini-GOPs written to `list` (at most 16). */
uint32_t build_mini_gop_list(uint32_t count, uint32_t levels, uint8_t last_is_idr, uint8_t random_access,
                             uint32_t intra_count, uint32_t idr_count, MiniGop list[MINI_GOP_MAX_COUNT]);

struct PredictionStructure;

/* The intra decision of a picture in display order: IDR, CRA or neither,
 * from the intra period and its refresh type (1 CRA, 2 IDR), the picture's
 * intra-period position, scene-change flag and requested type (3: key). */
void decide_picture_intra_type(uint8_t all_intra, int32_t intra_period_length, uint32_t intra_refresh_type,
                               uint32_t intra_period_position, uint8_t scene_change, uint32_t input_pic_type,
                               uint8_t *idr, uint8_t *cra);
/* The pre-assignment buffer closes on an intra picture, a full mini-GOP of
 * 2^levels pictures, the end of the sequence, or at every low-delay picture. */
uint8_t pre_assignment_buffer_closes(uint32_t intra_count, uint32_t count, uint32_t levels, uint8_t end_of_sequence,
                                     uint8_t low_delay);

/* Scene change of the current picture against the previous one, region by
 * region of a `columns` x `rows` histogram grid over a width x height
 * picture (region sizes as the histograms were cut, the last region taking
 * the remainder). Histograms hold 256 bins per region, index i x columns + j;
 * means are the region means of the previous, current and next pictures.
 * `running_diff` (one per region) and `reinit` carry the detector's state
 * from picture to picture. Returns 1 when at least half of the regions
 * changed scene; a one-picture flash is not a scene change. */
uint8_t detect_scene_change(const uint32_t *const *prev_hist, const uint32_t *const *cur_hist,
                            const uint64_t *prev_means, const uint64_t *cur_means, const uint64_t *next_means,
                            uint32_t columns, uint32_t rows, uint32_t width, uint32_t height,
                            uint32_t *running_diff, uint8_t *reinit);

/* Position in its structure of the j-th picture (display order) of a full
 * random-access mini-GOP that follows the previous one: the structure's
 * first entry is the mini-GOP's last picture. */
uint32_t mini_gop_position(const struct PredictionStructure *ps, uint32_t j);

/* Decode orders of a mini-GOP's pictures in display order: each takes the
 * next sequential value of *counter; a full random-access mini-GOP without
 * an IDR sorts by its structure's order from `*base` instead. *base then
 * advances by the mini-GOP's length. */
void assign_mini_gop_decode_orders(const struct PredictionStructure *ps, const MiniGop *gop, uint8_t random_access,
                                   uint8_t has_idr, uint64_t *base, uint64_t *counter, uint64_t *decode_orders);

struct EncHandle;
struct PictureParentControlSet;
struct SequenceControlSet;
struct EncodeContext;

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

/* Builds the context; histograms_needed allocates the previous picture's
 * histograms. 0 or 0x80001000. */
UdErrorType picture_decision_context_ctor(PictureDecisionContext **context, struct EncHandle *handle,
                                          uint8_t histograms_needed);
void        picture_decision_context_dtor(void *context);
/* The thread body (argument: the context); returns once the input FIFO is shut down. */
void *picture_decision_kernel(void *context);

/* Whether a held-back intra picture: IDR or CRA of a random-access sequence
 * with an intra period other than 0, not the end of the sequence, and an IDR
 * or a CRA in a mini-GOP shorter than its structure's period. */
uint8_t is_delayed_intra(const struct PictureParentControlSet *ppcs);
/* A non-reference picture that is not the first of its mini-GOP, when the sequence codes a light first pass. */
uint8_t is_non_reference_skip(const struct PictureParentControlSet *ppcs);
/* A low-delay structure inside a random-access sequence. */
uint8_t uses_low_delay_fallback(const struct PictureParentControlSet *ppcs);

/* One segment of the pair analysis of a picture against its pair
 * record's reference (run by a motion-estimation thread). */
void pair_analysis_segment(struct PictureParentControlSet *ppcs, uint32_t segment_index);

/* Shares, from a pair record, with B = the picture's 64x64 block count. */
typedef struct PairAnalysisResult {
    int16_t  zoom;   /* balance x 100 / B */
    uint64_t average_sad;
    uint32_t high;   /* share of blocks with SAD above 7,680 */
    uint32_t moving; /* share of blocks with a non-zero vector */
} PairAnalysisResult;
/* Whether the 32-picture node splits into its halves: r[0] last against
 * first, r[1] middle against first, r[2] last against middle. */
uint8_t pair_analysis_splits(const PairAnalysisResult r[3], uint32_t mini_gops_since_idr, uint32_t previous_levels);

/* An overlay is analysed as picture analysis does an input, once its alt-ref is known. */
void analyse_overlay_picture(struct PictureParentControlSet *overlay);

/* Posts one motion-estimation-thread task (a TASK_* type) for a segment of the picture. */
void pd_post_task(PictureDecisionContext *ctx, struct PictureParentControlSet *ppcs, uint32_t segment_index,
                  uint8_t task_type);

/* Reports an internal error through the encoder's error callback; with
 * `stop` the stage does no further work. */
void pd_report_error(PictureDecisionContext *ctx, uint32_t code, uint8_t stop);

/* Waits on a semaphore that another stage posts; returns 0 once it is
 * posted, or 1 when the pipeline shuts down first (the FIFO's consumers
 * are shut down). */
uint8_t pd_wait_or_shutdown(RyxHandle semaphore, ObjectFifo *input_fifo);

#ifdef __cplusplus
}
#endif

#endif
