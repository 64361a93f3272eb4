/* Call sequences of the exported API: answers to null arguments and the
 * shortest complete life of an encoder handle. */
#include <cstdint>
#include <cstring>

#include "gtest/gtest.h"

#include "RyxAv1Enc.h"
#include "RyxAv1EncApiTest.h"
#include "RyxAv1ErrorCodes.h"

namespace {

TEST(EncApiDeathTest, set_parameter_null_pointer) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EncApiContext context;
    memset(&context, 0, sizeof(context));

    // A handle the refused creation must overwrite.
    context.enc_handle = reinterpret_cast<UdComponentHandle *>(&context);
    EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_init_handle(&context.enc_handle, nullptr));
    // The refused creation must have left null behind, so this is a null handle.
    EXPECT_EQ(nullptr, context.enc_handle);
    EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_set_parameter(context.enc_handle, nullptr));
    EXPECT_EQ(UD_ErrorInvalidComponent, ryx_av1_enc_deinit_handle(nullptr));
}

TEST(EncApiTest, check_null_pointer) {
    EncApiContext context;
    memset(&context, 0, sizeof(context));

    EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_init_handle(nullptr, nullptr));
    EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_init_handle(&context.enc_handle, nullptr));
    EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_set_parameter(nullptr, nullptr));
    EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_init(nullptr));
    ryx_av1_enc_release_out_buffer(nullptr);
    EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_deinit(nullptr));
    EXPECT_EQ(UD_ErrorInvalidComponent, ryx_av1_enc_deinit_handle(nullptr));
    EXPECT_EQ(nullptr, context.enc_handle);
}

// Needs a pipeline that starts and stops; run with --gtest_also_run_disabled_tests.
TEST(EncApiTest, DISABLED_check_normal_setup) {
    EncApiContext context;
    memset(&context, 0, sizeof(context));

    EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_init_handle(&context.enc_handle, &context.enc_params))
        << "ryx_av1_enc_init_handle failed";
    context.enc_params.source_width  = 1280;
    context.enc_params.source_height = 720;
    EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_set_parameter(context.enc_handle, &context.enc_params))
        << "ryx_av1_enc_set_parameter failed";
    EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_init(context.enc_handle)) << "ryx_av1_enc_init failed";
    // No picture was sent: stopping sends no end of stream and drains nothing.
    EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_deinit(context.enc_handle)) << "ryx_av1_enc_deinit failed";
    EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_deinit_handle(context.enc_handle)) << "ryx_av1_enc_deinit_handle failed";
}

// Handles that are configured but never started, made and destroyed 500
// times in one process.
TEST(EncApiTest, DISABLED_repeat_normal_setup) {
    EncApiContext context;
    memset(&context, 0, sizeof(context));

    for (uint64_t i = 0; i < 500; i++) {
        ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_init_handle(&context.enc_handle, &context.enc_params))
            << "ryx_av1_enc_init_handle failed at " << i << " times";
        context.enc_params.source_width  = 1280;
        context.enc_params.source_height = 720;
        ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_set_parameter(context.enc_handle, &context.enc_params))
            << "ryx_av1_enc_set_parameter failed at " << i << " times";
        ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_deinit_handle(context.enc_handle))
            << "ryx_av1_enc_deinit_handle failed at " << i << " times";
    }
}

} // namespace
