/*
 * Each worker loops over its own pair of FIFOs: it takes a message, analyses the picture it points
 * to, and forwards the same picture wrapper in a fresh message. The constructor binds both FIFOs
 * by the worker's index, so it has to run before the kernel. Workers share no state here beyond
 * the queues, so two pictures may leave in a different order than they came in.
 */
#include "pipeline/picture_analysis_process.h"

#include "RyxAv1Enc.h"
#include "enc_handle.h"
#include "picture/pcs.h"
#include "lookahead/picture_analysis.h"
#include "picture/picture_operators.h"
#include "pipeline/process_messages.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "picture/sequence_control_set.h"

extern "C" void picture_analysis_context_dtor(void *p) { ryx_free(p); }

extern "C" UdErrorType picture_analysis_context_ctor(PictureAnalysisContext **out, EncHandle *h, uint32_t index) {
    PictureAnalysisContext *ctx = static_cast<PictureAnalysisContext *>(ryx_calloc(1, sizeof(*ctx)));
    *out                        = ctx;
    if (!ctx) {
        RYX_ALLOC_FAILED();
        return UD_ErrorInsufficientResources;
    }
    ctx->destructor  = picture_analysis_context_dtor;
    ctx->input_fifo  = system_resource_get_consumer_fifo(h->inter_process[RESOURCE_COORDINATION_RESULTS], index);
    ctx->output_fifo = system_resource_get_producer_fifo(h->inter_process[PICTURE_ANALYSIS_RESULTS], index);
    return UD_ErrorNone;
}

extern "C" void *picture_analysis_kernel(void *p) {
    PictureAnalysisContext *ctx = static_cast<PictureAnalysisContext *>(p);
    for (;;) {
        ObjectWrapper *in = nullptr;
        if (acquire_full_object(ctx->input_fifo, &in) == UD_NoErrorFifoShutdown || !in)
            return nullptr;
        // The wrapper is read out before the input message is released, since the message may be
        // refilled once it is back in its pool.
        ObjectWrapper *pw = static_cast<ResourceCoordinationResults *>(in->payload)->pcs_wrapper;
        analyse_picture(static_cast<PictureParentControlSet *>(pw->payload));
        ObjectWrapper *out = nullptr;
        acquire_empty_object(ctx->output_fifo, &out);
        if (!out) { // shut down while waiting for an output message
            release_object_reference(in);
            return nullptr;
        }
        static_cast<PictureAnalysisResults *>(out->payload)->pcs_wrapper = pw;
        release_object_reference(in);
        publish_full_object(out);
    }
}
