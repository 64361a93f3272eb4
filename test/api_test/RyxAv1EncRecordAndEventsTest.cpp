/* What the library makes of memory the application owns: the configuration
 * record it fills, and the change events a picture carries. */
#include <cstdint>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"

#include "../support/returns_promptly.h"

#include "RyxAv1Enc.h"
#include "RyxAv1EncApiTest.h"
#include "RyxAv1ErrorCodes.h"

namespace {

// The record as ryx_av1_enc_init_handle leaves it in memory that held `fill`.
std::vector<uint8_t> defaults_over(uint8_t fill) {
    std::vector<uint8_t> bytes(sizeof(UdRyxAv1EncConfiguration), fill);
    UdRyxAv1EncConfiguration *config = reinterpret_cast<UdRyxAv1EncConfiguration *>(bytes.data());
    UdComponentHandle        *handle = nullptr;
    EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_init_handle(&handle, config));
    EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_deinit_handle(handle));
    return bytes;
}

// Every byte of the record, padding included, is the library's after the
// call: a record on the stack reads the same whatever the stack held.
TEST(EncConfigRecordTest, init_handle_writes_every_byte_of_the_record) {
    const std::vector<uint8_t> zero = defaults_over(0x00);
    for (uint8_t fill : {0xA5, 0xFF, 0x01}) {
        SCOPED_TRACE(testing::Message() << "memory filled with 0x" << std::hex << (int)fill);
        const std::vector<uint8_t> other = defaults_over(fill);
        size_t first_difference = zero.size();
        for (size_t i = 0; i < zero.size() && first_difference == zero.size(); ++i)
            if (zero[i] != other[i])
                first_difference = i;
        EXPECT_EQ(zero.size(), first_difference) << "first differing byte at offset " << first_difference;
        const UdRyxAv1EncConfiguration *c = reinterpret_cast<const UdRyxAv1EncConfiguration *>(other.data());
        EXPECT_EQ(nullptr, c->rc_stats_buffer.data);
        EXPECT_EQ(0u, c->rc_stats_buffer.size);
    }
}

// A one-pass super-resolution configuration in a record whose memory held
// stale bytes is accepted: nothing of them reads as first-pass statistics.
TEST(EncConfigRecordTest, stale_memory_does_not_make_a_two_pass_configuration) {
    for (uint8_t fill : {0x00, 0xA5}) {
        SCOPED_TRACE(testing::Message() << "memory filled with 0x" << std::hex << (int)fill);
        std::vector<uint8_t>      bytes(sizeof(UdRyxAv1EncConfiguration), fill);
        UdRyxAv1EncConfiguration *config = reinterpret_cast<UdRyxAv1EncConfiguration *>(bytes.data());
        UdComponentHandle        *handle = nullptr;
        ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_init_handle(&handle, config));
        config->source_width   = 640;
        config->source_height  = 480;
        config->superres_mode  = 1;
        config->superres_denom = 12;
        EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_set_parameter(handle, config));
        EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_deinit_handle(handle));
    }
}

/* One 8-bit 4:2:0 key picture of w x h samples, with a resolution change. */
struct KeyPicture : Picture {
    uint16_t        change[4];
    PrivateDataNode node{};
    KeyPicture(uint32_t w, uint32_t h, const uint16_t (&event)[4]) : Picture(w, h) {
        header.pic_type = 3;
        memcpy(change, event, sizeof(change));
        node.type           = RES_CHANGE_EVENT;
        node.data           = change;
        node.size           = sizeof(change);
        header.private_data = &node;
    }
};

// Paddings that cover the whole new size leave no picture to read; the
// change is refused, the stream ends with what came before, and the
// application's event is left as it gave it (the library keeps nothing of
// it: the sanitizer build reports a leak or a late read).
TEST(EncResolutionChangeTest, paddings_not_smaller_than_the_new_size_are_refused) {
    const struct {
        uint16_t    event[4]; // width, height, bottom pad, right pad
        UdErrorType expected;
    } cases[] = {
        {{64, 64, 65535, 65535}, UD_ErrorBadParameter},
        {{64, 64, 0, 64}, UD_ErrorBadParameter},
        {{64, 64, 64, 0}, UD_ErrorBadParameter},
        {{64, 64, 65, 0}, UD_ErrorBadParameter},
        {{64, 64, 0, 0}, UD_ErrorNone},
        {{64, 64, 7, 7}, UD_ErrorNone},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.event[0] << "x" << c.event[1] << " pads " << c.event[2] << ", "
                                        << c.event[3]);
        UdRyxAv1EncConfiguration config;
        UdComponentHandle       *handle = nullptr;
        ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_init_handle(&handle, &config));
        config.source_width         = 64;
        config.source_height        = 64;
        config.pred_structure       = 1;
        config.level_of_parallelism = 1;
        ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_set_parameter(handle, &config));
        ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_init(handle));
        KeyPicture        picture(64, 64, c.event);
        const uint16_t   *given = picture.change;
        UdErrorType       rc    = UD_ErrorUndefined;
        ASSERT_TRUE(returns_promptly([&] { rc = ryx_av1_enc_send_picture(handle, &picture.header); }));
        EXPECT_EQ(c.expected, rc);
        EXPECT_EQ(&picture.node, picture.header.private_data);
        EXPECT_EQ(given, picture.node.data);
        EXPECT_EQ(0, memcmp(c.event, picture.change, sizeof(picture.change)));
        // A refused change ends the stream; an accepted one codes the picture.
        EXPECT_EQ(c.expected == UD_ErrorNone ? 0u : (uint32_t)RYX_BUFFERFLAG_EOS, picture.header.flags);
        memset(picture.change, 0xEE, sizeof(picture.change)); // the event is the application's again
        ASSERT_TRUE(returns_promptly([&] { rc = ryx_av1_enc_deinit(handle); }));
        EXPECT_EQ(UD_ErrorNone, rc);
        EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_deinit_handle(handle));
    }
}

} // namespace
