/*
 * Sets up a zero-filled motion-estimation context with its scratch buffer and releases that buffer
 * again.
 */
#include "motion/me_context.h"

#include "RyxAv1ErrorCodes.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"

extern "C" void me_context_dctor(void *object) {
    MeContext *ctx = static_cast<MeContext *>(object);
    RYX_FREE(ctx->me_scratch);
}

extern "C" int32_t ryx_aom_me_context_ctor(MeContext *ctx) {
    // Set before the allocation, so the caller can destroy the context after a failed return too.
    ctx->destructor = me_context_dctor;
    ctx->me_scratch = static_cast<uint8_t *>(ryx_calloc(1, 256));
    if (!ctx->me_scratch) {
        log_alloc_failure("Source/Lib/Codec/me_context", __LINE__);
        return (int32_t)UD_ErrorInsufficientResources;
    }
    ctx->me_type     = 0;
    ctx->num_lists   = 1;
    ctx->num_refs[1] = 0;
    return (int32_t)UD_ErrorNone;
}
