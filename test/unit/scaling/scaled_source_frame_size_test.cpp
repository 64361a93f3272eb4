/* Pictures coded at another size state their size in the frame header, with
 * the bit counts the sequence header declares. Frame headers are written by
 * several threads, and an inter picture's may be written before the key
 * picture's sequence header: the bit counts must be known from the moment
 * the maximum frame size is, not only once a sequence header is written. */
#include <stdint.h>

#include "gtest/gtest.h"

#include "RyxAv1Enc.h"
#include "enc_handle.h"
#include "support/log_capture.h"
#include "pipeline/resource_coordination_process.h"
#include "picture/sequence_control_set.h"

namespace {

/* Bits needed for size - 1 (what frame_width_bits_minus_1 + 1 must cover). */
uint32_t bits_of_size_minus_1(uint32_t size) {
    uint32_t bits = 0;
    for (uint32_t v = size - 1; v; v >>= 1) ++bits;
    return bits ? bits : 1;
}

TEST(ScaledSourceFrameSize, BitCountsKnownBeforeAnyHeaderIsWritten) {
    const struct {
        uint32_t width, height, forced_width, forced_height;
    } cases[] = {
        {64, 64, 0, 0},     // a power of two: 6 bits for 63
        {66, 34, 0, 0},     // just above: 7 and 6 bits
        {1920, 1080, 0, 0}, // 11 bits each
        {640, 480, 4096, 2176},
    };
    for (const auto &c : cases) {
        UdComponentHandle       *h = nullptr;
        UdRyxAv1EncConfiguration cfg{};
        {
            LogCapture quiet(RYX_LOG_FATAL);
            ASSERT_EQ(ryx_av1_enc_init_handle(&h, &cfg), UD_ErrorNone);
        }
        cfg.source_width = c.width, cfg.source_height = c.height;
        cfg.forced_max_frame_width = c.forced_width, cfg.forced_max_frame_height = c.forced_height;
        {
            LogCapture quiet(RYX_LOG_FATAL);
            ASSERT_EQ(ryx_av1_enc_set_parameter(h, &cfg), UD_ErrorNone) << c.width << "x" << c.height;
        }
        SequenceControlSet *scs = h->enc_handle->scs_instances[0]->scs;
        const uint32_t      mw = c.forced_width ? c.forced_width : c.width;
        const uint32_t      mh = c.forced_height ? c.forced_height : c.height;
        EXPECT_EQ(scs->seq_header.frame_width_bits, bits_of_size_minus_1(mw)) << c.width << "x" << c.height;
        EXPECT_EQ(scs->seq_header.frame_height_bits, bits_of_size_minus_1(mh)) << c.width << "x" << c.height;
        // A resolution change on a key picture brings new counts with the new size.
        apply_input_size(scs, c.width / 2 + 3, c.height / 2 + 1);
        if (!c.forced_width) {
            EXPECT_EQ(scs->seq_header.frame_width_bits, bits_of_size_minus_1(scs->seq_header.max_frame_width));
            EXPECT_EQ(scs->seq_header.frame_height_bits, bits_of_size_minus_1(scs->seq_header.max_frame_height));
            EXPECT_LT(scs->seq_header.max_frame_width, mw); // the change did shrink the maximum
        }
        EXPECT_EQ(ryx_av1_enc_deinit_handle(h), UD_ErrorNone);
    }
}

} // namespace
