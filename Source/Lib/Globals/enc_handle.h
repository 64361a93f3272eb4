/*
 * The encoder instance behind an application's component handle: every
 * pool, FIFO, process context and thread of one encoder, and the
 * end-of-stream state of its API.
 */
#ifndef RYX_ENC_HANDLE_H
#define RYX_ENC_HANDLE_H

#include <stdint.h>

#include <atomic>

#include "RyxAv1Enc.h"
#include "base/sys_resource_manager.h"
#include "base/threads.h"
#include "picture/encode_context.h"

#ifdef __cplusplus
extern "C" {
#endif

struct SequenceControlSet;
struct SequenceControlSetInstance;

/* The process kinds of the pipeline, in the handle's order. */
typedef enum EncStage {
    STAGE_RESOURCE_COORDINATION,
    STAGE_PICTURE_ANALYSIS,
    STAGE_PICTURE_DECISION,
    STAGE_MOTION_ESTIMATION,
    STAGE_INITIAL_RATE_CONTROL,
    STAGE_SOURCE_BASED_OPERATIONS,
    STAGE_TPL_DISPENSER,
    STAGE_PICTURE_MANAGER,
    STAGE_RATE_CONTROL,
    STAGE_MODE_DECISION_CONFIGURATION,
    STAGE_ENC_DEC,
    STAGE_ENTROPY_CODING,
    STAGE_DEBLOCKING,
    STAGE_CDEF,
    STAGE_RESTORATION,
    STAGE_PACKETIZATION,
    STAGE_COUNT
} EncStage;

/* The messages between process kinds, in the handle's order. */
typedef enum InterProcessResource {
    RESOURCE_COORDINATION_RESULTS,
    PICTURE_ANALYSIS_RESULTS,
    PICTURE_DECISION_RESULTS,
    MOTION_ESTIMATION_RESULTS,
    INITIAL_RATE_CONTROL_RESULTS,
    PICTURE_DEMUX_RESULTS,
    TPL_DISPENSER_TASKS,
    RATE_CONTROL_TASKS,
    RATE_CONTROL_RESULTS,
    ENC_DEC_TASKS,
    ENC_DEC_RESULTS,
    ENTROPY_CODING_RESULTS,
    DLF_RESULTS,
    CDEF_RESULTS,
    REST_RESULTS,
    INTER_PROCESS_RESOURCE_COUNT
} InterProcessResource;

typedef struct EncHandle {
    RyxDctor destructor;
    uint32_t instance_count;
    uint32_t scs_pool_size;
    /* Per instance. */
    SystemResource                    **scs_pools;
    struct SequenceControlSetInstance **scs_instances;
    SystemResource                    **pcs_pools;
    SystemResource                    **non_reference_recon_pools;
    SystemResource                    **ppcs_pools;
    SystemResource                    **me_data_pools;
    SystemResource                    **reference_pools;
    SystemResource                    **tpl_reference_pools;
    SystemResource                    **pa_reference_pools;
    SystemResource                    **overlay_input_pools;
    /* Per stage: the thread handles and the process contexts (records whose
     * first member is their destructor). */
    RyxHandle *threads[STAGE_COUNT];
    void     **contexts[STAGE_COUNT];
    uint32_t   stage_counts[STAGE_COUNT];
    SystemResource  *input_buffer_pool;
    SystemResource  *luma_input_pool;
    SystemResource  *input_command_resource;
    SystemResource **output_stream_pools;
    SystemResource **recon_pools;
    SystemResource  *inter_process[INTER_PROCESS_RESOURCE_COUNT];
    AppCallback    **app_callbacks;
    ObjectFifo      *input_buffer_producer_fifo;
    ObjectFifo      *input_command_producer_fifo;
    ObjectFifo      *luma_input_producer_fifo;
    ObjectFifo      *output_stream_consumer_fifo;
    ObjectFifo      *recon_consumer_fifo;
    /* Read by ryx_av1_enc_get_packet, which may run on another thread than
     * the calls that set them. */
    std::atomic<uint8_t> eos_sent;
    std::atomic<uint8_t> eos_received;
    std::atomic<uint8_t> picture_sent;
    uint8_t          input_size_valid;
    uint8_t          avif_picture_accepted;
    /* How far the API has brought the handle; each call checks it, so that a
     * call out of order is refused instead of reading what is not there. */
    uint8_t configured; /* the last ryx_av1_enc_set_parameter succeeded */
    uint8_t started;    /* ryx_av1_enc_init ran on a configured handle (also when it failed) */
    std::atomic<uint8_t> shut_down; /* ryx_av1_enc_deinit ran */
    /* A stage reported an error: the stream cannot end normally, so deinit
     * neither sends the end of stream nor waits for its packet. */
    std::atomic<uint8_t> error_reported;
    /* Its error packet is on the output (or could not be made): from then
     * on ryx_av1_enc_get_packet never waits. */
    std::atomic<uint8_t> error_packet_out;
    /* Reconstructions ryx_av1_get_recon handed out: with the pipeline's
     * count, how many wait for the client. */
    std::atomic<uint64_t> recons_taken;
} EncHandle;

/* Releases everything the handle owns, in dependency order; null members
 * are skipped, so a half-built handle is undone too. */
void enc_handle_dtor(void *handle);
/* Destroys a record whose first member is its destructor and frees it. */
void destroy_object(void *object);

/* Steps of ryx_av1_enc_set_parameter on a sequence control set. */
void        copy_api_configuration(struct SequenceControlSet *scs, UdRyxAv1EncConfiguration *config);
void        derive_sequence_settings(struct SequenceControlSet *scs);
UdErrorType set_buffer_and_process_counts(struct SequenceControlSet *scs);
void        set_segment_counts(struct SequenceControlSet *scs);

#ifdef __cplusplus
}

namespace ryx {

/* How mode decision coded the handle's pictures so far (zero for a new
 * handle): where the paths it can take did run. */
struct ModeDecisionStatistics {
    uint64_t final_superblocks;       /* coded from mode decision's output alone (no encode pass) */
    uint64_t light_pass_inter_blocks; /* decided by the light second pass on inter pictures */
    uint64_t light_pass_final_blocks; /* coded by the light second pass itself */
    uint64_t lambda_modulated_blocks; /* blocks (decided or coded) whose lambda TPL or SSIM statistics changed */
    uint64_t residual_skip_blocks;    /* inter blocks the encode pass coded without residual, as decided */
    uint64_t low_distortion_blocks;   /* marked low-distortion after the fast-cost stage */
    uint64_t late_chroma_searches;    /* chroma searches run over a block's final list */
    uint64_t subsampled_superblocks;  /* whose full-cost search measured subsampled residual rows */
    uint64_t me_candidate_lists;        /* blocks whose references came from their motion-estimation candidates */
    uint64_t obmc_fullpel_searches;     /* full-pel searches of OBMC candidates' vectors */
    uint64_t wedge_interintra_searches; /* wedge searches of inter-intra candidates */
    uint64_t obmc_upsampled_subpel_searches; /* OBMC sub-pel searches measured on upsampled predictions */
    uint64_t approx_inter_rate_costs;        /* inter fast costs priced with the approximate MV rate */
    uint64_t light_pass_plain_predictions;   /* inter predictions of the light second pass's own (translation only) kind */
};
ModeDecisionStatistics md_statistics(const UdComponentHandle *component);

} // namespace ryx
#endif

#endif
