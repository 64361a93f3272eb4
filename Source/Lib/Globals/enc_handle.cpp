/* Handle lifecycle: creating and destroying an encoder, and applying its configuration. */
#include "enc_handle.h"

#include <string.h>

#include "picture/encode_context.h"
#include "picture/pcs.h"
#include "enc_settings.h"
#include "lookahead/pred_structure.h"
#include "rate_control/complexity_class.h"
#include "base/processor_topology.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "base/ryx_object.h"
#include "picture/sequence_control_set.h"

// Covers the life of one encoder: ryx_av1_enc_init_handle allocates the component and its handle,
// ryx_av1_enc_set_parameter stores and checks a configuration, ryx_av1_enc_deinit empties the
// output and stops the pipeline, and ryx_av1_enc_deinit_handle frees what is left. The handle's
// flags for configured, started, shut down and error reported tie these calls together and decide
// which of them are refused or shortened. Teardown has a strict order: the FIFOs are shut down
// first so that blocked stage threads return, then the threads are joined, and only then are
// pools, contexts and the sequence freed.
extern "C" void destroy_object(void *object) {
    ryx_destroy_object(object);
    ryx_free(object);
}

namespace {

// A null array means that initialisation never got as far as these pools. The pools go before the
// array, because the array holds the only pointers through which they are reached here.
void destroy_resource_array(SystemResource **&pools, uint32_t count) {
    if (!pools)
        return;
    for (uint32_t i = 0; i < count; ++i) destroy_object(pools[i]);
    RYX_FREE(pools);
}

// Blocks until each thread of the stage has returned from its kernel, so shut_down_pipeline must
// have run before this whenever threads exist. A null array means that the contexts were never set
// up; a null slot is a thread that was not started, for example after an earlier thread creation
// failed.
void join_stage(EncHandle *h, EncStage stage) {
    if (!h->threads[stage])
        return;
    for (uint32_t i = 0; i < h->stage_counts[stage]; ++i)
        if (h->threads[stage][i])
            thread_join_and_destroy(h->threads[stage][i]);
    RYX_FREE(h->threads[stage]);
}

// These stages' destructors free their own records.
bool context_frees_itself(EncStage stage) {
    return stage == STAGE_RESOURCE_COORDINATION || stage == STAGE_PICTURE_ANALYSIS || stage == STAGE_PICTURE_DECISION;
}

// Must run after join_stage for the same stage, since a running kernel works on its context. The
// array stays in place until every record in it is gone, and its length is the stage count that
// create_stage_contexts stored next to it.
void destroy_contexts(EncHandle *h, EncStage stage) {
    if (!h->contexts[stage])
        return;
    for (uint32_t i = 0; i < h->stage_counts[stage]; ++i) {
        // The two branches must match what each stage's destructor does: destroy_object on a
        // record that frees itself would free it twice, and the plain destructor call on any other
        // record would leak it.
        if (context_frees_itself(stage))
            ryx_destroy_object(h->contexts[stage][i]);
        else
            destroy_object(h->contexts[stage][i]);
    }
    RYX_FREE(h->contexts[stage]);
}

// The library's own error report for a stage: an empty packet whose flags
// carry the code reaches the application through the output FIFO.
void error_callback(UdComponentHandle *app_handle, uint32_t error_code) {
    // Installed by fill_enc_handle as the error handler, with the component as its handle. Before
    // create_resources has built the output pool there is nowhere to put a packet, so an error
    // reported that early returns without setting any flag.
    EncHandle *h = app_handle ? app_handle->enc_handle : nullptr;
    if (!h || !h->output_stream_pools || !h->output_stream_pools[0])
        return;
    ObjectFifo *fifo = system_resource_get_producer_fifo(h->output_stream_pools[0], 0);
    if (!fifo)
        return;
    // Set before the input pools are shut down and before the packet is taken, so that a
    // ryx_av1_enc_deinit that starts from here on already chooses the path that neither sends nor
    // awaits the end of stream.
    h->error_reported = 1;
    // The stream cannot go on: a ryx_av1_enc_send_picture that waits for an
    // input object the failed stage may never give back returns instead
    // (before the take below, which can wait for the application).
    for (SystemResource *input : {h->luma_input_pool, h->input_buffer_pool, h->input_command_resource})
        shutdown_producer_fifos(input);
    ObjectWrapper *wrapper = nullptr;
    // Without a free packet the error cannot be delivered as one. The flag is still raised,
    // because it is what keeps ryx_av1_enc_get_packet from waiting for a packet that will not
    // come.
    if (acquire_empty_object(fifo, &wrapper) != UD_ErrorNone || !wrapper) {
        h->error_packet_out = 1;
        return;
    }
    UdBufferHeader *packet = static_cast<UdBufferHeader *>(wrapper->payload);
    packet->size           = 0;
    packet->n_filled_len   = 0; // a pooled header keeps the length of its last packet
    packet->p_buffer       = nullptr;
    // The code travels in the flags field; ryx_av1_enc_deinit recognises it there by its size, as
    // a value above every combination of the ordinary buffer flags. The packet is published before
    // error_packet_out is raised: in the other order a reader could see the flag, stop waiting and
    // miss the packet.
    packet->flags          = error_code;
    publish_full_object(wrapper);
    h->error_packet_out = 1;
}

void shutdown_pool_array(SystemResource **pools, uint32_t count) {
    if (pools)
        for (uint32_t i = 0; i < count; ++i) shutdown_producer_fifos(pools[i]);
}

// Wakes a stage thread that waits on one of the picture's own semaphores or
// conditions; it then finds its FIFOs shut down.
void wake_picture_waiters(SystemResource *ppcs_pool) {
    if (!ppcs_pool || !ppcs_pool->wrappers)
        return;
    for (uint32_t k = 0; k < ppcs_pool->object_count; ++k) {
        // A pool whose creation stopped half way can have empty wrapper slots or wrappers without
        // a payload, so both are tested before the picture is touched.
        PictureParentControlSet *p = ppcs_pool->wrappers[k] ? static_cast<PictureParentControlSet *>(
                                                                   ppcs_pool->wrappers[k]->payload)
                                                             : nullptr;
        if (!p)
            continue;
        // The condition is set to a value, while each semaphore gets a single post, which releases
        // one waiter. The semaphores are tested for null first because a picture may have been
        // built without them.
        value_condition_set(&p->me_done_condition, 1);
        if (p->tpl_disp_done_semaphore)
            semaphore_post(p->tpl_disp_done_semaphore);
        if (p->temp_filt_done_semaphore)
            semaphore_post(p->temp_filt_done_semaphore);
        if (p->pair_analysis && p->pair_analysis->done_semaphore)
            semaphore_post(p->pair_analysis->done_semaphore);
    }
}

// Every waiting kernel gets the shut-down code and returns, so that
// destroying the handle never waits for a thread forever: the inputs of
// every stage, the takes of empty objects from every pool, and the
// semaphores and conditions a stage blocks on. Absent resources are skipped.
void shut_down_pipeline(EncHandle *h) {
    shutdown_consumer_fifos(h->input_buffer_pool);
    shutdown_consumer_fifos(h->input_command_resource);
    // A stage can block on either side of a message resource: as consumer while it waits for the
    // next message, or as producer while it waits for an empty object to fill. Shutting down one
    // side alone would leave the other kind of waiter asleep and the later join would hang.
    for (SystemResource *r : h->inter_process) {
        shutdown_consumer_fifos(r);
        shutdown_producer_fifos(r);
    }
    const uint32_t n = h->instance_count;
    for (SystemResource **pools : {h->scs_pools, h->ppcs_pools, h->me_data_pools, h->pcs_pools,
                                   h->non_reference_recon_pools, h->reference_pools, h->tpl_reference_pools,
                                   h->pa_reference_pools, h->overlay_input_pools, h->output_stream_pools,
                                   h->recon_pools})
        shutdown_pool_array(pools, n);
    if (h->ppcs_pools)
        for (uint32_t i = 0; i < n; ++i) wake_picture_waiters(h->ppcs_pools[i]);
    // This semaphore belongs to the sequence and not to a pool, so closing FIFOs does not reach a
    // thread waiting on it. It is created in create_reference_pools and is still null when the
    // encoder was never initialised.
    if (h->scs_instances)
        for (uint32_t i = 0; i < n; ++i)
            if (h->scs_instances[i] && h->scs_instances[i]->scs && h->scs_instances[i]->scs->ref_list_semaphore)
                semaphore_post(h->scs_instances[i]->scs->ref_list_semaphore);
    // Raised last, once every waiter has been woken. It makes a second ryx_av1_enc_deinit return
    // at once, spares ryx_av1_enc_deinit_handle a second shutdown, and bars any further
    // configuration or initialisation of this handle.
    h->shut_down = 1;
}

UdErrorType fill_enc_handle(EncHandle *h, UdComponentHandle *component) {
    // Set before anything that can fail, so that destroy_object can undo a handle abandoned at any
    // later step. This relies on the handle having been allocated zeroed: members not reached yet
    // are null and the destructor skips them.
    h->destructor = enc_handle_dtor;
    take_processor_group_snapshot();
    h->instance_count = 1;
    RYX_CALLOC(h->app_callbacks, h->instance_count, sizeof(AppCallback *));
    RYX_CALLOC(h->app_callbacks[0], 1, sizeof(AppCallback));
    h->app_callbacks[0]->app_handle    = component;
    h->app_callbacks[0]->error_handler = error_callback;
    h->scs_pool_size                   = 10;
    RYX_CALLOC(h->scs_instances, h->instance_count, sizeof(SequenceControlSetInstance *));
    RYX_CALLOC(h->scs_instances[0], 1, sizeof(SequenceControlSetInstance));
    UdErrorType err = sequence_control_set_instance_ctor(h->scs_instances[0]);
    if (err != UD_ErrorNone) {
        // The instance is destroyed here and its slot cleared, because the caller goes on to run
        // enc_handle_dtor, which would otherwise destroy the same instance again.
        destroy_object(h->scs_instances[0]);
        h->scs_instances[0] = nullptr;
        return err;
    }
    h->scs_instances[0]->encode_context->app_callback_ptr = h->app_callbacks[0];
    ryx::take_forced_noise_class(h->scs_instances[0]->encode_context);
    h->eos_sent = h->eos_received = h->picture_sent = h->avif_picture_accepted = 0;
    h->error_reported = h->error_packet_out = 0;
    h->input_size_valid                                                        = 1;
    return UD_ErrorNone;
}

} // namespace

// Also undoes a handle that was only partly built. It expects the pipeline to be shut down
// already, since the joins below wait without a limit. Stages use pools, contexts and the
// application callback until they end, so nothing is released before the last join.
extern "C" void enc_handle_dtor(void *object) {
    EncHandle *h = static_cast<EncHandle *>(object);
    if (!h)
        return;
    // Threads first; entropy coding ends after restoration.
    static const EncStage join_order[] = {
        STAGE_RESOURCE_COORDINATION, STAGE_PICTURE_ANALYSIS, STAGE_PICTURE_DECISION,
        STAGE_MOTION_ESTIMATION, STAGE_INITIAL_RATE_CONTROL, STAGE_SOURCE_BASED_OPERATIONS,
        STAGE_TPL_DISPENSER, STAGE_PICTURE_MANAGER, STAGE_RATE_CONTROL,
        STAGE_MODE_DECISION_CONFIGURATION, STAGE_ENC_DEC, STAGE_DEBLOCKING, STAGE_CDEF,
        STAGE_RESTORATION, STAGE_ENTROPY_CODING, STAGE_PACKETIZATION};
    for (EncStage s : join_order) join_stage(h, s);
    // The encode context points at these records and stages report errors through them, which is
    // why they are freed only after all threads have been joined.
    if (h->app_callbacks) {
        for (uint32_t i = 0; i < h->instance_count; ++i) RYX_FREE(h->app_callbacks[i]);
        RYX_FREE(h->app_callbacks);
    }
    const uint32_t n = h->instance_count;
    destroy_resource_array(h->scs_pools, n);
    destroy_resource_array(h->ppcs_pools, n);
    destroy_resource_array(h->me_data_pools, n);
    destroy_resource_array(h->pcs_pools, n);
    destroy_resource_array(h->non_reference_recon_pools, n);
    destroy_resource_array(h->pa_reference_pools, n);
    destroy_resource_array(h->tpl_reference_pools, n);
    destroy_resource_array(h->overlay_input_pools, n);
    destroy_object(h->input_command_resource);
    h->input_command_resource = nullptr;
    destroy_object(h->luma_input_pool);
    h->luma_input_pool = nullptr;
    destroy_object(h->input_buffer_pool);
    h->input_buffer_pool = nullptr;
    destroy_resource_array(h->output_stream_pools, n);
    destroy_resource_array(h->recon_pools, n);
    for (int r = 0; r < INTER_PROCESS_RESOURCE_COUNT; ++r) {
        if (r == ENTROPY_CODING_RESULTS)
            continue;
        destroy_object(h->inter_process[r]);
        h->inter_process[r] = nullptr;
    }
    destroy_object(h->inter_process[ENTROPY_CODING_RESULTS]);
    h->inter_process[ENTROPY_CODING_RESULTS] = nullptr;
    // Contexts are destroyed after the message resources and nearly all pools, so a context
    // destructor must not touch a FIFO or a pooled object. This list and single_contexts below
    // together name each of the 16 stages once; a new stage has to be added to one of them, and to
    // join_order.
    static const EncStage context_order[] = {
        STAGE_RESOURCE_COORDINATION, STAGE_PICTURE_ANALYSIS, STAGE_MOTION_ESTIMATION, STAGE_TPL_DISPENSER,
        STAGE_SOURCE_BASED_OPERATIONS, STAGE_MODE_DECISION_CONFIGURATION, STAGE_ENC_DEC, STAGE_DEBLOCKING,
        STAGE_CDEF, STAGE_RESTORATION, STAGE_ENTROPY_CODING};
    for (EncStage s : context_order) destroy_contexts(h, s);
    if (h->scs_instances) {
        for (uint32_t i = 0; i < n; ++i) destroy_object(h->scs_instances[i]);
        RYX_FREE(h->scs_instances);
    }
    // These run after the sequence instances are gone, so the destructors of these five stages
    // cannot use the sequence or its encode context either.
    static const EncStage single_contexts[] = {STAGE_PICTURE_DECISION, STAGE_INITIAL_RATE_CONTROL,
                                               STAGE_PICTURE_MANAGER, STAGE_RATE_CONTROL, STAGE_PACKETIZATION};
    for (EncStage s : single_contexts) destroy_contexts(h, s);
    destroy_resource_array(h->reference_pools, n);
}

// On success the caller gets a handle with default settings written to config, which still has to
// go through ryx_av1_enc_set_parameter. A null config is detected only after the handle was built,
// and is then undone like any other failure.
extern "C" RYX_API UdErrorType ryx_av1_enc_init_handle(UdComponentHandle **p_handle,
                                                       UdRyxAv1EncConfiguration *config) {
    if (!p_handle)
        return UD_ErrorBadParameter;
    *p_handle = nullptr;
    log_configure();
    UdComponentHandle *component = static_cast<UdComponentHandle *>(ryx_calloc(1, sizeof(UdComponentHandle)));
    if (!component) {
        RYX_LOG_ERR("Component Struct Malloc Failed\n");
        return UD_ErrorInsufficientResources;
    }
    ryx_av1_print_version();
    component->size = sizeof(UdComponentHandle);
    // Preset so that a failed allocation of the handle skips both steps below and ends in the
    // common cleanup.
    UdErrorType err = UD_ErrorInsufficientResources;
    EncHandle  *h   = static_cast<EncHandle *>(ryx_calloc(1, sizeof(EncHandle)));
    if (h) {
        component->enc_handle = h;
        err                   = fill_enc_handle(h, component);
    }
    if (err == UD_ErrorNone) {
        if (!config) {
            RYX_LOG_ERR("The UdRyxAv1EncConfiguration structure is empty!\n");
            err = UD_ErrorBadParameter;
        } else {
            err = set_default_configuration(config);
        }
    }
    // No picture has been sent at this point, so the deinit call drains nothing and just marks the
    // handle as shut down. If the handle itself could not be allocated, that call returns an error
    // code that is ignored here.
    if (err != UD_ErrorNone) {
        // Nothing of a failed creation survives: the caller's pointer stays null.
        ryx_av1_enc_deinit(component);
        destroy_object(component->enc_handle);
        ryx_free(component);
        return err;
    }
    *p_handle = component;
    return UD_ErrorNone;
}

// Stops the encoder but frees no memory; ryx_av1_enc_deinit_handle does that. There are three ways
// through: after a stage error it takes whatever packets are ready, after a normal run it drains
// to the end of stream, and with no picture sent it goes straight to the shutdown.
extern "C" RYX_API UdErrorType ryx_av1_enc_deinit(UdComponentHandle *handle) {
    if (!handle || !handle->enc_handle)
        return UD_ErrorBadParameter;
    EncHandle  *h      = handle->enc_handle;
    UdErrorType result = UD_ErrorNone;
    if (h->shut_down)
        return UD_ErrorNone; // a second stop has nothing left to do
    // After a stage's error the pictures in flight may never come out: the
    // end of stream is neither sent (its buffers may never come back) nor
    // waited for; what is there is taken, the error packet reported.
    if (h->luma_input_producer_fifo && h->picture_sent && h->error_reported && !h->eos_received) {
        for (;;) {
            ObjectWrapper *w = nullptr;
            // This take does not wait: an empty FIFO gives a null wrapper and ends the loop, so a
            // stage that died cannot hold up the application here.
            try_acquire_full_object(h->output_stream_consumer_fifo, &w);
            if (!w)
                break;
            UdBufferHeader *packet = static_cast<UdBufferHeader *>(w->payload);
            // The four flags combined form the largest value an ordinary packet can carry here, so
            // anything greater must be an error code written by error_callback.
            if (packet->flags > (RYX_BUFFERFLAG_EOS | RYX_BUFFERFLAG_SHOW_EXT | RYX_BUFFERFLAG_HAS_TD |
                                 RYX_BUFFERFLAG_IS_ALT_REF))
                result = UD_ErrorMax;
            // The packet was taken straight from the FIFO, so its wrapper is recorded by hand
            // before the release call is given the packet.
            packet->wrapper = w;
            ryx_av1_enc_release_out_buffer(&packet);
        }
    } else if (h->luma_input_producer_fifo && h->picture_sent) {
        if (!h->eos_sent) {
            RYX_LOG_ERR("deinit called without sending EOS!\n");
            UdBufferHeader eos{};
            eos.flags = RYX_BUFFERFLAG_EOS;
            ryx_av1_enc_send_picture(handle, &eos);
        }
        // Drain until the end-of-stream packet; an error packet ends it too.
        for (;;) {
            UdBufferHeader *packet = nullptr;
            if (ryx_av1_enc_get_packet(handle, &packet, 1) == UD_ErrorMax)
                result = UD_ErrorMax;
            if (!packet)
                break;
            // The flag is read before the packet is released, because the buffer goes back to its
            // pool and may be reused. An error does not leave the loop earlier for the same
            // reason: the packet in hand is released first.
            const bool eos = packet->flags & RYX_BUFFERFLAG_EOS;
            ryx_av1_enc_release_out_buffer(&packet);
            if (eos || result == UD_ErrorMax)
                break;
        }
    }
    // Even after a failed drain.
    shut_down_pipeline(h);
    return result;
}

// The component is freed in every case, so the pointer is invalid afterwards even when the result
// is UD_ErrorUndefined, which means that it had no encoder behind it.
extern "C" RYX_API UdErrorType ryx_av1_enc_deinit_handle(UdComponentHandle *handle) {
    if (!handle)
        return UD_ErrorInvalidComponent;
    UdErrorType err = UD_ErrorUndefined;
    if (handle->enc_handle) {
        // Destroyed without ryx_av1_enc_deinit: the threads must still end
        // before the destructor waits for them (nothing is drained).
        if (!handle->enc_handle->shut_down)
            shut_down_pipeline(handle->enc_handle);
        destroy_object(handle->enc_handle);
        handle->enc_handle = nullptr;
        err                = UD_ErrorNone;
    }
    ryx_free(handle);
    return err;
}

// May be called repeatedly until ryx_av1_enc_init runs; each call replaces the previous
// configuration. The configuration is first copied and then checked in place, so a rejected one
// has already overwritten the old one. That is why the configured flag is cleared first and set
// again only at the very end.
extern "C" RYX_API UdErrorType ryx_av1_enc_set_parameter(UdComponentHandle *handle, UdRyxAv1EncConfiguration *config) {
    if (!handle || !handle->enc_handle || !config)
        return UD_ErrorBadParameter;
    EncHandle *h = handle->enc_handle;
    // The pools are sized for the configuration that ryx_av1_enc_init saw;
    // from then on only the changes that pictures carry apply.
    if (h->started || h->shut_down) {
        RYX_LOG_ERR("ryx_av1_enc_set_parameter is refused once the encoder was initialised or shut down\n");
        return UD_ErrorBadParameter;
    }
    // Until this call succeeds the sequence holds no usable configuration.
    h->configured                        = 0;
    SequenceControlSetInstance *instance = h->scs_instances[0];
    SequenceControlSet         *scs      = instance->scs;
    copy_api_configuration(scs, config);
    if (verify_configuration(&scs->static_config) == UD_ErrorBadParameter)
        return UD_ErrorBadParameter;
    if (scs->static_config.avif) {
        scs->seq_header.still_picture                = 1;
        scs->seq_header.reduced_still_picture_header = 1;
    }
    derive_sequence_settings(scs);
    EncodeContext *ec = instance->encode_context;
    // The group of an earlier call is released before its pointer is overwritten. If the new one
    // cannot be built, the pointer is nulled so that the destructor of the encode context does not
    // meet a destroyed object.
    destroy_object(ec->prediction_structure_group);
    ec->prediction_structure_group = static_cast<PredictionStructureGroup *>(
        ryx_calloc(1, sizeof(PredictionStructureGroup)));
    if (ec->prediction_structure_group &&
        prediction_structure_group_ctor(ec->prediction_structure_group) != UD_ErrorNone) {
        destroy_object(ec->prediction_structure_group);
        ec->prediction_structure_group = nullptr;
    }
    if (!ec->prediction_structure_group)
        return UD_ErrorInsufficientResources;
    const UdErrorType err = set_buffer_and_process_counts(scs);
    print_configuration(&scs->static_config, scs->tpl_enabled);
    // The sequence keeps copies of the resize events; the application's lists
    // are its own and are left alone.
    (void)config;
    h->configured = err == UD_ErrorNone;
    return err;
}

// Each counter is loaded on its own with relaxed order, so while stages are running the values can
// come from slightly different moments. The list fills the result by position and must keep the
// member order of ModeDecisionStatistics. The handle must be a live one, as no pointer is tested.
ryx::ModeDecisionStatistics ryx::md_statistics(const UdComponentHandle *component) {
    const ModeDecisionCounts &c = component->enc_handle->scs_instances[0]->encode_context->md_counts;
    return {c.final_superblocks.load(std::memory_order_relaxed), c.light_pass_inter_blocks.load(std::memory_order_relaxed),
            c.light_pass_final_blocks.load(std::memory_order_relaxed),
            c.lambda_modulated_blocks.load(std::memory_order_relaxed),
            c.residual_skip_blocks.load(std::memory_order_relaxed),
            c.low_distortion_blocks.load(std::memory_order_relaxed),
            c.late_chroma_searches.load(std::memory_order_relaxed),
            c.subsampled_superblocks.load(std::memory_order_relaxed),
            c.me_candidate_lists.load(std::memory_order_relaxed),
            c.obmc_fullpel_searches.load(std::memory_order_relaxed),
            c.wedge_interintra_searches.load(std::memory_order_relaxed),
            c.obmc_upsampled_subpel_searches.load(std::memory_order_relaxed),
            c.approx_inter_rate_costs.load(std::memory_order_relaxed),
            c.light_pass_plain_predictions.load(std::memory_order_relaxed)};
}
