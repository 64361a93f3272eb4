/* Call sequences of the exported API: answers to null arguments and the
 * shortest complete life of an encoder handle; then the answers to calls
 * that arrive out of order, repeated, after the end or with values the
 * stream cannot carry. */
#include <cstdint>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"

#include "../support/av1_header_parser.h"
#include "../support/returns_promptly.h"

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

// Every stage thread starts with init and stops with deinit.
TEST(EncApiTest, check_normal_setup) {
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
TEST(EncApiTest, repeat_normal_setup) {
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

/* ---- Calls out of order, repeated, after the end ---- */

// A new handle with the library's defaults and a small source; level of
// parallelism 1 keeps the pools small.
void create(EncApiContext &context, uint32_t width = 64, uint32_t height = 64) {
    memset(&context, 0, sizeof(context));
    ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_init_handle(&context.enc_handle, &context.enc_params));
    context.enc_params.source_width         = width;
    context.enc_params.source_height        = height;
    context.enc_params.level_of_parallelism = 1;
}

// A handle after an accepted configuration and ryx_av1_enc_init.
void start(EncApiContext &context) {
    create(context);
    ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_set_parameter(context.enc_handle, &context.enc_params));
    ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_init(context.enc_handle));
}

void stop(EncApiContext &context) {
    EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_deinit(context.enc_handle));
    EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_deinit_handle(context.enc_handle));
}

// The payload of the stream header, or nothing when the call is refused.
std::vector<uint8_t> stream_header(UdComponentHandle *handle, UdErrorType *rc = nullptr) {
    UdBufferHeader *header = nullptr;
    const UdErrorType result = ryx_av1_enc_stream_header(handle, &header);
    if (rc)
        *rc = result;
    std::vector<uint8_t> bytes;
    if (result == UD_ErrorNone) {
        bytes.assign(header->p_buffer, header->p_buffer + header->n_filled_len);
        EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_stream_header_release(header));
    } else {
        EXPECT_EQ(nullptr, header);
    }
    return bytes;
}

bool parse_stream_header(const std::vector<uint8_t> &bytes, av1_parse::SequenceHeader *sh) {
    av1_parse::Obu obu;
    return av1_parse::parse_obu(bytes.data(), bytes.size(), &obu) && obu.type == 1 &&
        obu.header_bytes + obu.size == bytes.size() && av1_parse::parse_sequence_header(obu.payload, obu.size, sh) &&
        sh->trailing_bits_ok;
}

// Before a configuration was accepted, or after a refused one, the sequence
// describes nothing that can be coded: initialisation and the stream header
// are refused (they read a configuration of zeros, or 2x2).
TEST(EncApiTest, init_and_stream_header_need_an_accepted_configuration) {
    struct Case {
        const char *name;
        bool        accepted_first; // a configuration was accepted before the refused one
        uint32_t    width, height;  // the refused size; 0 x 0: no set_parameter at all
    } const cases[] = {
        {"never configured", false, 0, 0},
        {"2x2 refused", false, 2, 2},
        {"16385x64 refused", false, 16385, 64},
        {"accepted, then 2x2 refused", true, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EncApiContext context;
        create(context);
        if (c.accepted_first) {
            ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_set_parameter(context.enc_handle, &context.enc_params));
        }
        if (c.width) {
            context.enc_params.source_width  = c.width;
            context.enc_params.source_height = c.height;
            EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_set_parameter(context.enc_handle, &context.enc_params));
        }
        UdErrorType rc = UD_ErrorNone;
        EXPECT_TRUE(stream_header(context.enc_handle, &rc).empty());
        EXPECT_EQ(UD_ErrorBadParameter, rc);
        EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_init(context.enc_handle));
        // Corrected, the same handle goes on.
        context.enc_params.source_width  = 64;
        context.enc_params.source_height = 64;
        EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_set_parameter(context.enc_handle, &context.enc_params));
        av1_parse::SequenceHeader sh;
        ASSERT_TRUE(parse_stream_header(stream_header(context.enc_handle), &sh));
        EXPECT_EQ(63u, sh.max_frame_width_minus_1);
        EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_init(context.enc_handle));
        stop(context);
    }
}

// Once initialised, the pools are sized for the configuration init saw; a
// new one (here a larger picture) is refused and changes nothing, also
// after deinit, and on a handle stopped before it was started.
TEST(EncApiTest, set_parameter_is_refused_once_initialised) {
    EncApiContext context;
    start(context);
    const std::vector<uint8_t> before = stream_header(context.enc_handle);
    ASSERT_FALSE(before.empty());
    context.enc_params.source_width  = 1280;
    context.enc_params.source_height = 720;
    EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_set_parameter(context.enc_handle, &context.enc_params));
    EXPECT_EQ(before, stream_header(context.enc_handle));
    EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_deinit(context.enc_handle));
    EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_set_parameter(context.enc_handle, &context.enc_params));
    EXPECT_EQ(before, stream_header(context.enc_handle));
    EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_deinit_handle(context.enc_handle));

    create(context);
    EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_deinit(context.enc_handle));
    EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_set_parameter(context.enc_handle, &context.enc_params));
    EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_deinit_handle(context.enc_handle));
}

// A second initialisation would build every pool again over the first (the
// leak shows under AddressSanitizer); a new stream takes a new handle. A
// repeated deinit has nothing left to do.
TEST(EncApiTest, init_is_refused_when_repeated_or_after_deinit) {
    struct Case {
        const char *name;
        bool        init_first, deinit_first;
    } const cases[] = {
        {"second init", true, false},
        {"init after deinit", true, true},
        {"init after a deinit without init", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EncApiContext context;
        create(context);
        ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_set_parameter(context.enc_handle, &context.enc_params));
        if (c.init_first) {
            ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_init(context.enc_handle));
        }
        if (c.deinit_first) {
            ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_deinit(context.enc_handle));
        }
        EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_init(context.enc_handle));
        EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_deinit(context.enc_handle));
        EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_deinit(context.enc_handle));
        EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_deinit_handle(context.enc_handle));
    }
}

// A picture whose header has no p_buffer, or whose planes are not all there,
// is refused before anything is read or taken: the caller's header is left
// as it was, and deinit has no picture to drain.
TEST(EncApiTest, pictures_without_planes_are_refused) {
    struct Case {
        const char *name;
        bool        no_buffer, no_y, no_cb, no_cr;
    } const cases[] = {
        {"no p_buffer", true, false, false, false}, {"no luma plane", false, true, false, false},
        {"no Cb plane", false, false, true, false}, {"no Cr plane", false, false, false, true},
        {"no plane", false, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EncApiContext context;
        start(context);
        Picture picture(64, 64);
        if (c.no_buffer)
            picture.header.p_buffer = nullptr;
        if (c.no_y)
            picture.planes.plane_y = nullptr;
        if (c.no_cb)
            picture.planes.plane_cb = nullptr;
        if (c.no_cr)
            picture.planes.plane_cr = nullptr;
        EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_send_picture(context.enc_handle, &picture.header));
        EXPECT_EQ(0u, picture.header.flags);
        EXPECT_EQ(255u, picture.header.pic_type);
        UdErrorType rc = UD_ErrorMax;
        ASSERT_TRUE(returns_promptly([&] { rc = ryx_av1_enc_deinit(context.enc_handle); }));
        EXPECT_EQ(UD_ErrorNone, rc);
        EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_deinit_handle(context.enc_handle));
    }
}

// After deinit nothing is taken; after the end of stream no picture is
// taken, and a repeated end-of-stream mark is answered as done. The
// caller's header is left as it was.
TEST(EncApiTest, send_picture_after_the_end_is_refused) {
    EncApiContext context;
    start(context);
    ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_deinit(context.enc_handle));
    Picture        picture(64, 64);
    UdBufferHeader eos{};
    eos.size  = sizeof(UdBufferHeader);
    eos.flags = RYX_BUFFERFLAG_EOS;
    EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_send_picture(context.enc_handle, &picture.header));
    EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_send_picture(context.enc_handle, &eos));
    EXPECT_EQ(0u, picture.header.flags);
    EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_deinit_handle(context.enc_handle));

    start(context);
    ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_send_picture(context.enc_handle, &eos));
    EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_send_picture(context.enc_handle, &picture.header));
    EXPECT_EQ(0u, picture.header.flags);
    EXPECT_EQ(255u, picture.header.pic_type);
    picture.header.flags = RYX_BUFFERFLAG_EOS; // a last picture that also ends the stream
    EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_send_picture(context.enc_handle, &picture.header));
    EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_send_picture(context.enc_handle, &eos));
    // Destroyed without deinit, which would wait for the end-of-stream packet.
    EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_deinit_handle(context.enc_handle));
}

// A wait that no packet can end returns at once: after deinit (with a null
// packet, as after the end of the stream), and before any picture was sent,
// in both prediction structures.
TEST(EncApiTest, get_packet_does_not_wait_when_no_packet_can_come) {
    for (uint8_t pred_structure : {1, 2}) {
        for (bool deinit_first : {false, true}) {
            SCOPED_TRACE(testing::Message() << "pred_structure " << (int)pred_structure << ", deinit "
                                            << deinit_first);
            EncApiContext context;
            create(context);
            context.enc_params.pred_structure = pred_structure;
            ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_set_parameter(context.enc_handle, &context.enc_params));
            ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_init(context.enc_handle));
            if (deinit_first) {
                ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_deinit(context.enc_handle));
            }
            for (uint8_t pic_send_done : {0, 1}) {
                UdBufferHeader *packet = reinterpret_cast<UdBufferHeader *>(&context);
                UdErrorType     rc     = UD_ErrorNone;
                ASSERT_TRUE(returns_promptly(
                    [&] { rc = ryx_av1_enc_get_packet(context.enc_handle, &packet, pic_send_done); }));
                EXPECT_EQ(UD_NoErrorEmptyQueue, rc);
                if (deinit_first) {
                    EXPECT_EQ(nullptr, packet);
                }
            }
            stop(context);
        }
    }
}

// The configured tier reaches the sequence header wherever the level codes
// one (from 4.0 up); below, none is coded.
TEST(EncApiTest, stream_header_carries_the_configured_tier) {
    struct Case {
        uint32_t level, tier, width, height, fps;
        uint32_t seq_level_idx;
        bool     coded;
    } const cases[] = {
        {51, 1, 64, 64, 30, 13, true},     {51, 0, 64, 64, 30, 13, true},  {40, 1, 64, 64, 30, 8, true},
        {31, 1, 64, 64, 30, 5, false},     {0, 1, 1920, 1080, 60, 9, true}, // derived level 4.1
        {0, 1, 1280, 720, 30, 5, false}, // derived level 3.1
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << ", tier " << c.tier << ", " << c.width << "x"
                                        << c.height);
        EncApiContext context;
        create(context, c.width, c.height);
        context.enc_params.level                  = c.level;
        context.enc_params.tier                   = c.tier;
        context.enc_params.frame_rate_numerator   = c.fps;
        context.enc_params.frame_rate_denominator = 1;
        ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_set_parameter(context.enc_handle, &context.enc_params));
        av1_parse::SequenceHeader sh;
        ASSERT_TRUE(parse_stream_header(stream_header(context.enc_handle), &sh));
        EXPECT_EQ(c.seq_level_idx, sh.seq_level_idx[0]);
        EXPECT_EQ(c.coded, sh.tier_coded[0]);
        EXPECT_EQ(c.coded ? c.tier : 0u, sh.seq_tier[0]);
        EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_deinit_handle(context.enc_handle));
    }
}

// Every value the checks accept fits its field of the sequence header: the
// colour description and range read back as configured, up to 255.
TEST(EncApiTest, stream_header_carries_the_colour_description) {
    struct Case {
        uint32_t primaries, transfer, matrix, range;
    } const cases[] = {{9, 16, 9, 1}, {1, 1, 1, 0}, {255, 255, 255, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.primaries << "/" << c.transfer << "/" << c.matrix << " range "
                                        << c.range);
        EncApiContext context;
        create(context);
        context.enc_params.color_primaries          = c.primaries;
        context.enc_params.transfer_characteristics = c.transfer;
        context.enc_params.matrix_coefficients      = c.matrix;
        context.enc_params.color_range              = c.range;
        ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_set_parameter(context.enc_handle, &context.enc_params));
        av1_parse::SequenceHeader sh;
        ASSERT_TRUE(parse_stream_header(stream_header(context.enc_handle), &sh));
        EXPECT_EQ(1u, sh.color_description_present_flag);
        EXPECT_EQ(c.primaries, sh.color_primaries);
        EXPECT_EQ(c.transfer, sh.transfer_characteristics);
        EXPECT_EQ(c.matrix, sh.matrix_coefficients);
        EXPECT_TRUE(sh.color_range_coded);
        EXPECT_EQ(c.range, sh.color_range);
        EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_deinit_handle(context.enc_handle));
    }
}

// The states a handle goes through, and how a test reaches each.
enum HandleState { CREATED, CONFIGURED, REFUSED, STARTED, SHUT_DOWN, STOPPED_UNSTARTED, STATE_COUNT };
const char *const kStateNames[STATE_COUNT] = {"created",    "configured", "configuration refused",
                                              "started",    "shut down",  "shut down, never started"};

void reach(EncApiContext &context, HandleState state) {
    create(context);
    if (state == CREATED)
        return;
    ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_set_parameter(context.enc_handle, &context.enc_params));
    if (state == REFUSED) {
        context.enc_params.source_width = 2;
        ASSERT_EQ(UD_ErrorBadParameter, ryx_av1_enc_set_parameter(context.enc_handle, &context.enc_params));
        context.enc_params.source_width = 64;
    }
    if (state == STARTED || state == SHUT_DOWN) {
        ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_init(context.enc_handle));
    }
    if (state == SHUT_DOWN || state == STOPPED_UNSTARTED) {
        ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_deinit(context.enc_handle));
    }
}

struct CallRow {
    const char *name;
    UdErrorType (*call)(EncApiContext &);
    bool        posts; // takes an input when it succeeds
    UdErrorType expected[STATE_COUNT];
};

UdErrorType call_set_parameter(EncApiContext &c) { return ryx_av1_enc_set_parameter(c.enc_handle, &c.enc_params); }
UdErrorType call_init(EncApiContext &c) { return ryx_av1_enc_init(c.enc_handle); }
UdErrorType call_send_picture(EncApiContext &c) {
    Picture picture(64, 64);
    return ryx_av1_enc_send_picture(c.enc_handle, &picture.header);
}
UdErrorType call_send_eos(EncApiContext &c) {
    UdBufferHeader eos{};
    eos.size  = sizeof(UdBufferHeader);
    eos.flags = RYX_BUFFERFLAG_EOS;
    return ryx_av1_enc_send_picture(c.enc_handle, &eos);
}
UdErrorType call_get_packet(EncApiContext &c, uint8_t pic_send_done) {
    UdBufferHeader   *packet = nullptr;
    const UdErrorType rc     = ryx_av1_enc_get_packet(c.enc_handle, &packet, pic_send_done);
    ryx_av1_enc_release_out_buffer(&packet);
    return rc;
}
UdErrorType call_get_packet_waiting(EncApiContext &c) { return call_get_packet(c, 1); }
UdErrorType call_get_packet_at_once(EncApiContext &c) { return call_get_packet(c, 0); }
UdErrorType call_get_recon(EncApiContext &c) {
    std::vector<uint8_t> buffer(64 * 64 * 3 / 2);
    UdBufferHeader       recon{};
    recon.size           = sizeof(UdBufferHeader);
    recon.p_buffer       = buffer.data();
    recon.allocated_size = (uint32_t)buffer.size();
    return ryx_av1_get_recon(c.enc_handle, &recon);
}
UdErrorType call_stream_header(EncApiContext &c) {
    UdErrorType rc = UD_ErrorNone;
    stream_header(c.enc_handle, &rc);
    return rc;
}
UdErrorType call_get_stream_info(EncApiContext &c) {
    RyxAv1StatsBuffer info{};
    return ryx_av1_enc_get_stream_info(c.enc_handle, RYX_AV1_STREAM_INFO_FIRST_PASS_STATS, &info);
}
UdErrorType call_deinit(EncApiContext &c) { return ryx_av1_enc_deinit(c.enc_handle); }

// Every call in every state of a handle answers the code its header
// documents, at once, and the handle is released afterwards without a leak
// (AddressSanitizer reports one). A call that took an input is followed by
// deinit_handle alone: deinit would wait for the end-of-stream packet.
TEST(EncApiTest, every_call_in_every_state) {
    const UdErrorType ok = UD_ErrorNone, bad = UD_ErrorBadParameter, empty = UD_NoErrorEmptyQueue,
                      max = UD_ErrorMax;
    const CallRow rows[] = {
        // created, configured, refused, started, shut down, shut down never started
        {"set_parameter", call_set_parameter, false, {ok, ok, ok, bad, bad, bad}},
        {"init", call_init, false, {bad, ok, bad, bad, bad, bad}},
        {"send_picture", call_send_picture, true, {bad, bad, bad, ok, bad, bad}},
        {"send_picture, end of stream", call_send_eos, true, {bad, bad, bad, ok, bad, bad}},
        {"get_packet, all sent", call_get_packet_waiting, false, {bad, bad, bad, empty, empty, bad}},
        {"get_packet", call_get_packet_at_once, false, {bad, bad, bad, empty, empty, bad}},
        {"get_recon", call_get_recon, false, {max, max, max, max, max, max}},
        {"stream_header", call_stream_header, false, {bad, ok, bad, ok, ok, ok}},
        {"get_stream_info", call_get_stream_info, false, {ok, ok, ok, ok, ok, ok}},
        {"deinit", call_deinit, false, {ok, ok, ok, ok, ok, ok}},
    };
    for (const CallRow &row : rows) {
        for (int s = 0; s < STATE_COUNT; ++s) {
            SCOPED_TRACE(testing::Message() << row.name << " when " << kStateNames[s]);
            EncApiContext context;
            reach(context, (HandleState)s);
            UdErrorType rc = UD_ErrorUndefined;
            ASSERT_TRUE(returns_promptly([&] { rc = row.call(context); }));
            EXPECT_EQ(row.expected[s], rc);
            if (!(row.posts && rc == UD_ErrorNone)) {
                ASSERT_TRUE(returns_promptly([&] { rc = ryx_av1_enc_deinit(context.enc_handle); }));
                EXPECT_EQ(UD_ErrorNone, rc);
            }
            EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_deinit_handle(context.enc_handle));
        }
    }
}

// Every call with null arguments, or with a component whose encoder is gone,
// answers its documented code and touches nothing.
TEST(EncApiTest, every_call_with_missing_arguments) {
    UdComponentHandle  gone{sizeof(UdComponentHandle), nullptr, nullptr};
    UdBufferHeader     header{};
    UdBufferHeader    *packet = nullptr;
    RyxAv1StatsBuffer  info{};
    UdRyxAv1EncConfiguration config{};
    for (UdComponentHandle *h : {static_cast<UdComponentHandle *>(nullptr), &gone}) {
        SCOPED_TRACE(h ? "component without encoder" : "null component");
        EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_set_parameter(h, &config));
        EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_init(h));
        EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_send_picture(h, &header));
        EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_get_packet(h, &packet, 1));
        EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_get_recon(h, &header));
        EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_stream_header(h, &packet));
        EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_get_stream_info(h, RYX_AV1_STREAM_INFO_FIRST_PASS_STATS, &info));
        EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_deinit(h));
        EXPECT_EQ(nullptr, packet);
    }
    EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_parse_parameter(nullptr, "preset", "4"));
    EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_parse_parameter(&config, nullptr, "4"));
    EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_parse_parameter(&config, "preset", nullptr));
    EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_stream_header_release(nullptr));
    EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_stream_header_release(&header));
    ryx_av1_enc_release_out_buffer(nullptr);
    ryx_av1_enc_release_out_buffer(&packet);
    packet = &header; // a header the library does not own
    ryx_av1_enc_release_out_buffer(&packet);

    // A live, started encoder with the other argument missing.
    EncApiContext context;
    start(context);
    EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_send_picture(context.enc_handle, nullptr));
    EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_get_packet(context.enc_handle, nullptr, 1));
    EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_get_recon(context.enc_handle, nullptr));
    EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_stream_header(context.enc_handle, nullptr));
    EXPECT_EQ(UD_ErrorBadParameter,
              ryx_av1_enc_get_stream_info(context.enc_handle, RYX_AV1_STREAM_INFO_FIRST_PASS_STATS, nullptr));
    EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_get_stream_info(context.enc_handle, 0, &info));
    EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_set_parameter(context.enc_handle, nullptr));
    stop(context);
}

} // namespace
