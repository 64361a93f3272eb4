/*
 * Encode context: the encoder-wide mutable state that the process kernels
 * share - the queues in which pictures wait for their turn, the reference
 * slots of picture decision, end-of-stream bookkeeping, speed-control
 * counters, the TPL group table, the rate-control and first-pass statistics
 * state, the prediction structures and the quantizer tables. One per
 * encoder, owned by its sequence control set instance. Each shared member
 * has its own mutex; the queues without one belong to a single process kind.
 */
#ifndef RYX_ENCODE_CONTEXT_H
#define RYX_ENCODE_CONTEXT_H

#include <stdint.h>

#include <atomic>

#include "RyxAv1Enc.h"
#include "rate_control/firstpass.h"
#include "lookahead/pred_structure.h"
#include "transform/quantizer_tables.h"
#include "rate_control/rc_state.h"
#include "base/sys_resource_manager.h"
#include "base/threads.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The application handle and the error callback of one encoder instance:
 * internal errors reach the application through it. */
typedef struct AppCallback {
    UdComponentHandle *app_handle;
    void (*error_handler)(UdComponentHandle *app_handle, uint32_t error_code);
} AppCallback;

struct UdPictureBufferDesc;
/* Queue entries built by the stages that own the queues; each is a record
 * whose first member is its destructor. */
struct PdReorderEntry;
struct PmInputQueueEntry;
struct ReferenceQueueEntry;
struct PacketizationReorderEntry;

#define PD_PICTURE_QUEUE_SIZE 128
#define PD_DPB_SLOT_COUNT 8
#define UNDISPLAYED_QUEUE_SIZE 80
#define TPL_GROUP_MAX_PICTURES 512
#define CODED_FRAMES_STAT_QUEUE_SIZE 2000
#define RC_PARAM_QUEUE_SIZE 256
#define INITIAL_SC_PRESET 5
#define DEFAULT_RECODE_TOLERANCE_PCT 25
#define MIN_ALIGNED_WINDOW_RATE_INIT 0xfffffffffffffull

/* How mode decision coded the handle's pictures, summed over its EncDec
 * threads (relaxed: nothing is ordered by them). */
typedef struct ModeDecisionCounts {
    std::atomic<uint64_t> final_superblocks; /* coded from mode decision's output alone (no encode pass) */
    std::atomic<uint64_t> light_pass_inter_blocks; /* decided by the light second pass on inter pictures */
    std::atomic<uint64_t> light_pass_final_blocks; /* coded by the light second pass itself */
    std::atomic<uint64_t> lambda_modulated_blocks; /* blocks whose lambda TPL or SSIM statistics changed */
    std::atomic<uint64_t> residual_skip_blocks; /* inter blocks the encode pass coded without residual */
    std::atomic<uint64_t> low_distortion_blocks; /* marked low-distortion after the fast-cost stage */
    std::atomic<uint64_t> late_chroma_searches; /* chroma searches run over a block's final list */
    std::atomic<uint64_t> subsampled_superblocks; /* full-cost search on subsampled residual rows */
    std::atomic<uint64_t> me_candidate_lists; /* blocks whose references came from their motion-estimation candidates */
    std::atomic<uint64_t> obmc_fullpel_searches; /* full-pel searches of OBMC candidates' vectors */
    std::atomic<uint64_t> wedge_interintra_searches; /* wedge searches of inter-intra candidates */
    std::atomic<uint64_t> obmc_upsampled_subpel_searches; /* OBMC sub-pel searches on upsampled predictions */
    std::atomic<uint64_t> approx_inter_rate_costs; /* inter fast costs priced with the approximate MV rate */
    std::atomic<uint64_t> light_pass_plain_predictions; /* inter predictions of the light second pass's own kind */
} ModeDecisionCounts;

/* One of the eight picture-analysis reference slots of picture decision. */
typedef struct PdReferenceSlot {
    void (*destructor)(void *);
    ObjectWrapper *pa_ref_wrapper;
    ObjectWrapper *y8b_wrapper; /* may be none */
    uint64_t       picture_number;
    uint8_t        is_valid; /* occupied */
    uint64_t       decode_order;
    uint8_t        is_alt_ref;
} PdReferenceSlot;

/* Not occupied; always succeeds. */
int32_t pd_reference_slot_ctor(PdReferenceSlot *slot);

/* One record of the capped-CRF coded-frame ring. */
typedef struct CodedFramesStatsEntry {
    void (*destructor)(void *);
    uint64_t picture_number;
    int64_t  frame_size; /* bits; -1 when empty */
    uint8_t  end_of_sequence_flag;
} CodedFramesStatsEntry;

/* The last reference-frame scaling request received as private data. */
typedef struct RefFrameScalingEvent {
    uint64_t start_frame_number;
    uint32_t scaling_mode;
    uint32_t scale_denom;
    uint32_t scale_kf_denom;
} RefFrameScalingEvent;

typedef struct EncodeContext {
    void (*destructor)(void *);
    struct AppCallback *app_callback_ptr;
    RyxHandle           recon_count_mutex;
    uint64_t            recon_output_count;
    RyxHandle           eos_mutex; /* guards the end-of-stream record */
    uint64_t            total_input_count; /* pictures output so far */
    ObjectFifo         *output_stream_fifo;
    ObjectFifo         *recon_fifo;
    ObjectFifo         *reference_pool_fifo;
    ObjectFifo         *pa_reference_pool_fifo;
    ObjectFifo         *tpl_reference_pool_fifo;
    ObjectFifo         *overlay_input_pool_fifo; /* null without overlays */
    /* Picture decision's display-order reorder queue. */
    struct PdReorderEntry **pd_reorder_queue;
    uint32_t                pd_reorder_queue_size;
    /* Coded but not yet shown pictures, sorted by packetization. It grows
     * instead of dropping a picture when more are pending than expected. */
    ObjectWrapper **undisplayed_queue;
    uint32_t        undisplayed_count;
    uint32_t        undisplayed_capacity;
    /* Picture-decision state. */
    uint32_t pd_reorder_queue_head_index;
    uint32_t pre_assignment_intra_count;
    uint32_t pre_assignment_idr_count;
    uint8_t  pre_assignment_eos_flag;
    uint32_t intra_period_position;
    uint32_t pictures_since_intra; /* saturates at 1024 */
    uint32_t pictures_since_idr; /* saturates at 1024 */
    /* Parent pictures collected for the current mini-GOP (pre-assignment buffer). */
    ObjectWrapper **pd_picture_queue;
    uint32_t        pd_picture_count;
    PdReferenceSlot **pd_dpb;
    RyxHandle         pd_dpb_mutex;
    struct PmInputQueueEntry **pm_input_queue;
    uint32_t                   pm_input_queue_size;
    struct ReferenceQueueEntry **reference_queue;
    uint32_t                     reference_queue_size;
    RyxHandle                    reference_queue_mutex;
    struct PacketizationReorderEntry **packetization_reorder_queue;
    uint32_t                           packetization_reorder_queue_size;
    uint32_t                           packetization_reorder_queue_head_index;
    /* More picture-decision state. */
    uint32_t previous_mini_gop_hierarchical_levels;
    uint32_t mini_gop_count_since_idr;
    uint32_t pred_struct_position;
    uint8_t  pred_struct_position_reset;
    uint64_t decode_order_base;
    uint8_t  initial_picture; /* the first sequence control set is not set up yet */
    uint64_t terminating_picture_number; /* all ones until end of stream */
    uint8_t  terminating_sequence_flag_received;
    PredictionStructureGroup *prediction_structure_group;
    /* Speed control. */
    uint64_t       sc_frame_in;
    uint64_t       sc_frame_out;
    RyxHandle      sc_buffer_mutex;
    int32_t        sc_preset; /* kept within 1..13 */
    ObjectWrapper *previous_ppcs_wrapper; /* last parent that was not an overlay */
    uint64_t       decode_order_counter;
    RyxHandle      rc_mutex; /* rate control's per-picture set-up and stats_out */
    /* TPL group table, indexed by group position. */
    uint64_t                    tpl_pic_numbers[TPL_GROUP_MAX_PICTURES]; /* all ones: none */
    struct UdPictureBufferDesc *tpl_recon_pics[TPL_GROUP_MAX_PICTURES];
    uint8_t                     tpl_members[TPL_GROUP_MAX_PICTURES]; /* searched (TPL member) pictures */
    RateControlState            rc;
    /* Capped CRF. */
    CodedFramesStatsEntry **coded_frames_stat_queue;
    uint32_t                coded_frames_stat_head_index;
    uint64_t                total_bits_window; /* bits of the window just completed */
    uint64_t                max_window_rate;
    uint64_t                max_aligned_window_rate;
    uint64_t                min_aligned_window_rate;
    uint64_t                capped_crf_window_length;
    RyxHandle               rate_factor_mutex;
    /* First-pass statistics. */
    FirstPassStats      *stats_in_buffer;
    int32_t              stats_in_count;
    FirstPassStatsBuffer stats_buf_ctx;
    /* First pass, packetization only: records written so far, and the
     * record count after which the totals follow (0 until the last picture
     * is known). Pictures leave in decode order, so the last picture is not
     * the last record written. */
    uint64_t first_pass_records_written;
    uint64_t first_pass_record_count;
    FirstPassStatsOut    stats_out;
    RyxHandle            frames_since_key_mutex;
    /* One record per group of pictures, in one block. */
    RateControlGroup   **rc_param_queue;
    int32_t              rc_param_queue_head_index;
    RyxHandle            rc_param_queue_mutex;
    RefFrameScalingEvent scaling_event;
    int32_t              cyclic_refresh_position;
    void                *roi_map;
    Quants               quants_hbd;
    Dequants             deq_hbd;
    Quants               quants_8bit;
    Dequants             deq_8bit;
    ModeDecisionCounts md_counts;
    /* Taken from the noise-class seam when the handle is made: while set,
     * every measured picture takes forced_noise_class (0..3). */
    uint8_t noise_class_forced;
    int8_t  forced_noise_class;
} EncodeContext;

/* Constructs a zero-filled context in place; init_data is not used. 0 or
 * 0x80001000, after which encode_context_dtor releases what was built. */
int32_t encode_context_ctor(EncodeContext *context, void *init_data);
void    encode_context_dtor(void *context);

/* Appends a hidden picture; the queue grows when full. 0, or 0x80001000 when
 * it cannot grow (the wrapper then stays with the caller). */
int32_t        push_undisplayed(EncodeContext *context, ObjectWrapper *wrapper);
/* The first queued wrapper, or none (logged) when the queue is empty. */
ObjectWrapper *pop_undisplayed(EncodeContext *context);

struct SequenceControlSet;
/* An internal error to the encoder's error callback (the next packet carries it). */
void report_encoder_error(const struct SequenceControlSet *scs, uint32_t code);

#ifdef __cplusplus
}
#endif

#endif
