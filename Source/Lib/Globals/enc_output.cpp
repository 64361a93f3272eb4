/* The output calls: coded packets, reconstructed pictures, the stream header
 * and the first-pass statistics. */
#include <chrono>
#include <thread>

#include "RyxAv1Metadata.h"
#include "enc_handle.h"
#include "entropy/entropy_coding.h"
#include "picture/encode_context.h"
#include "base/mem_utils.h"
#include "metadata.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "picture/sequence_control_set.h"

namespace {

// Flags of an error packet carry a stage's code above the four packet bits.
const uint32_t kErrorFlags = 16;

SequenceControlSet *scs_of(const UdComponentHandle *component) {
    return component->enc_handle->scs_instances[0]->scs;
}

/* Payload bytes of a stream header, by luma samples of the picture. */
uint32_t stream_header_capacity(uint32_t luma_samples) {
    const uint32_t large = 3 * luma_samples / 2;
    if (large > 21012480)
        return large;
    return luma_samples < 1497600 ? 2000000 : 3000000;
}

/* A new header whose payload is the sequence header unit of scs. */
UdErrorType new_stream_header(SequenceControlSet *scs, UdBufferHeader **header) {
    const uint32_t  capacity = stream_header_capacity((uint32_t)scs->max_input_luma_width * scs->max_input_luma_height);
    UdBufferHeader *out      = static_cast<UdBufferHeader *>(ryx_calloc(1, sizeof(UdBufferHeader)));
    if (!out)
        return UD_ErrorInsufficientResources;
    out->p_buffer = static_cast<uint8_t *>(ryx_malloc(capacity));
    if (!out->p_buffer) {
        ryx_free(out);
        return UD_ErrorInsufficientResources;
    }
    out->size           = sizeof(UdBufferHeader);
    out->allocated_size = capacity;
    out->private_data   = nullptr;
    out->pic_type       = 255;
    // A unit over the header's payload; it owns nothing.
    OutputBitstreamUnit unit      = {nullptr, capacity, out->p_buffer, out->p_buffer};
    Bitstream           bitstream = {nullptr, &unit};
    ryx_aom_bitstream_unit_reset(&unit);
    ryx_aom_write_sequence_header_obu(&bitstream, scs);
    out->n_filled_len = ryx_aom_bitstream_size(&bitstream);
    *header           = out;
    return UD_ErrorNone;
}

// Every reconstruction slot holds a picture the client has not taken: the
// pipeline waits for the client, and so would a packet it is yet to make.
bool reconstructions_hold_the_pipeline(const UdComponentHandle *component) {
    EncHandle          *h   = component->enc_handle;
    SequenceControlSet *scs = scs_of(component);
    EncodeContext      *ec  = component->enc_handle->scs_instances[0]->encode_context;
    if (!scs->static_config.recon_enabled || !ec || !ec->recon_count_mutex)
        return false;
    mutex_lock(ec->recon_count_mutex);
    const uint64_t made = ec->recon_output_count;
    mutex_unlock(ec->recon_count_mutex);
    const uint64_t taken = h->recons_taken.load();
    return made > taken && made - taken >= scs->recon_count;
}

} // namespace

extern "C" RYX_API UdErrorType ryx_av1_enc_get_packet(UdComponentHandle *component, UdBufferHeader **packet,
                                                      uint8_t pic_send_done) {
    if (!component || !component->enc_handle || !packet || !component->enc_handle->output_stream_consumer_fifo)
        return UD_ErrorBadParameter;
    EncHandle *h = component->enc_handle;
    // After the end-of-stream packet, and after the encoder was shut down,
    // no packet can come.
    if (h->eos_received || h->shut_down) {
        *packet = nullptr;
        return UD_NoErrorEmptyQueue;
    }
    // Waiting only while a packet can still come: something was sent, and
    // with the all-pictures-sent flag the end of stream too (random access
    // holds the last picture back until the next input).
    const bool low_delay = scs_of(component)->static_config.pred_structure == PRED_LOW_DELAY;
    // Once a stage's error packet is out, the pictures in flight may never
    // come: what is there (the error packet among it) is handed out without
    // waiting, and then the error stands. A wait that began before is ended
    // by the error packet itself.
    const bool     failed = h->error_packet_out;
    const bool     wait   = !failed && h->picture_sent && (low_delay || (pic_send_done && h->eos_sent));
    ObjectWrapper *wrapper = nullptr;
    if (wait && scs_of(component)->static_config.recon_enabled) {
        // A client that takes reconstructions only after its packets: the
        // wait ends with an empty answer once the pipeline waits for it.
        while (!wrapper) {
            try_acquire_full_object(h->output_stream_consumer_fifo, &wrapper);
            if (wrapper || h->shut_down || h->error_packet_out)
                break;
            if (reconstructions_hold_the_pipeline(component))
                return UD_NoErrorEmptyQueue;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    } else if (wait) {
        acquire_full_object(h->output_stream_consumer_fifo, &wrapper);
    } else {
        try_acquire_full_object(h->output_stream_consumer_fifo, &wrapper);
    }
    if (!wrapper && failed) {
        *packet = nullptr;
        return UD_ErrorMax;
    }
    if (!wrapper)
        return UD_NoErrorEmptyQueue; // none ready, or shut down
    UdBufferHeader *header = static_cast<UdBufferHeader *>(wrapper->payload);
    *packet                = header;
    // An error packet's flags are a stage's code: its bit 0 is no end of
    // stream (the error must keep being answered as one).
    const bool error = header->flags >= kErrorFlags;
    if (!error && (header->flags & RYX_BUFFERFLAG_EOS))
        h->eos_received = 1;
    header->wrapper = wrapper;
    return error ? UD_ErrorMax : UD_ErrorNone;
}

extern "C" RYX_API void ryx_av1_enc_release_out_buffer(UdBufferHeader **packet) {
    if (!packet || !*packet || !(*packet)->wrapper)
        return;
    UdBufferHeader *header  = *packet;
    ObjectWrapper  *wrapper = static_cast<ObjectWrapper *>(header->wrapper);
    // Cleared before the header goes back to its pool: a second release of
    // the same header finds nothing to release.
    header->wrapper = nullptr;
    ryx_free(header->p_buffer);
    header->p_buffer = nullptr;
    release_object_reference(wrapper);
}

extern "C" RYX_API UdErrorType ryx_av1_get_recon(UdComponentHandle *component, UdBufferHeader *recon) {
    if (!component || !component->enc_handle || !recon)
        return UD_ErrorBadParameter;
    EncHandle *h = component->enc_handle;
    if (!scs_of(component)->static_config.recon_enabled || !h->recon_consumer_fifo)
        return UD_ErrorMax;
    ObjectWrapper *wrapper = nullptr;
    try_acquire_full_object(h->recon_consumer_fifo, &wrapper);
    if (!wrapper)
        return UD_NoErrorEmptyQueue;
    h->recons_taken.fetch_add(1);
    UdBufferHeader *picture = static_cast<UdBufferHeader *>(wrapper->payload);
    const bool      payload = picture->p_buffer && picture->n_filled_len;
    UdErrorType     result  = UD_ErrorBadParameter;
    // The caller's allocated size describes its own buffer; a picture that
    // does not fit is not copied (and not kept: the pool slot goes back).
    if (!payload || (recon->p_buffer && recon->allocated_size >= picture->n_filled_len)) {
        recon->size           = picture->size;
        recon->n_filled_len   = picture->n_filled_len;
        recon->private_data   = picture->private_data;
        recon->encode_time_ms = picture->encode_time_ms;
        recon->pts            = picture->pts;
        recon->dts            = picture->dts;
        recon->flags          = picture->flags;
        recon->pic_type       = picture->pic_type;
        if (attach_input_metadata(recon, picture->metadata) != UD_ErrorNone)
            ryx_metadata_array_free(&recon->metadata);
        if (payload)
            ryx_memcpy(recon->p_buffer, picture->p_buffer, picture->n_filled_len);
        result = recon->flags <= RYX_BUFFERFLAG_EOS ? UD_ErrorNone : UD_ErrorMax;
    } else {
        RYX_LOG_ERR("The reconstructed picture needs %u bytes, the buffer holds %u\n", picture->n_filled_len,
                    recon->allocated_size);
    }
    ryx_metadata_array_free(&picture->metadata);
    release_object_reference(wrapper);
    return result;
}

extern "C" RYX_API UdErrorType ryx_av1_enc_get_stream_info(UdComponentHandle *component, uint32_t info_id,
                                                           RyxAv1StatsBuffer *info) {
    if (!component || !component->enc_handle || !info || info_id != RYX_AV1_STREAM_INFO_FIRST_PASS_STATS)
        return UD_ErrorBadParameter;
    EncodeContext *ec = component->enc_handle->scs_instances[0]->encode_context;
    mutex_lock(ec->rc_mutex); // rate control appends to the statistics under it
    info->data = ec->stats_out.stat;
    info->size = (uint64_t)ec->stats_out.size * sizeof(FirstPassStats);
    mutex_unlock(ec->rc_mutex);
    return UD_ErrorNone;
}

extern "C" RYX_API UdErrorType ryx_av1_enc_stream_header(UdComponentHandle *component, UdBufferHeader **header) {
    if (!component || !component->enc_handle || !header)
        return UD_ErrorBadParameter;
    // Before a configuration was accepted the sequence describes none, or a
    // refused one.
    if (!component->enc_handle->configured) {
        RYX_LOG_ERR("ryx_av1_enc_stream_header needs a configuration that ryx_av1_enc_set_parameter accepted\n");
        return UD_ErrorBadParameter;
    }
    SequenceControlSetInstance *instance = component->enc_handle->scs_instances[0];
    // Picture input changes the size, and the writer stores the level and
    // frame-size bits, in the sequence control set: both under its mutex.
    mutex_lock(instance->config_mutex);
    const UdErrorType rc = new_stream_header(instance->scs, header);
    mutex_unlock(instance->config_mutex);
    return rc;
}

extern "C" RYX_API UdErrorType ryx_av1_enc_stream_header_release(UdBufferHeader *header) {
    if (!header || !header->p_buffer)
        return UD_ErrorBadParameter;
    ryx_free(header->p_buffer);
    ryx_free(header);
    return UD_ErrorNone;
}
