/*
 * Records fatal picture-decision errors in the context, then passes the code to the application's
 * handler.
 */
#include "lookahead/picture_decision_context.h"

#include "picture/encode_context.h"

extern "C" void pd_report_error(PictureDecisionContext *ctx, uint32_t code, uint8_t stop) {
    if (stop)
        ctx->failed = 1;
    AppCallback *cb = ctx->app_callback;
    // With no callback or handler set, the code is dropped; `failed` still holds.
    if (cb && cb->error_handler)
        cb->error_handler(cb->app_handle, code);
}
