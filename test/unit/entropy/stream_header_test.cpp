/* ryx_av1_enc_stream_header and its release through the public API: the
 * payload is a sequence header unit that libaom reads. */
#include <aom/aom_decoder.h>
#include <aom/aomdx.h>

#include "support/alloc_failure_sweep.h"
#include "support/av1_header_parser.h"
#include "support/enc_api_fixture.h"

namespace {

using namespace enc_test;

/* Checks a stream header of a w x h encoder and releases it. */
void expect_stream_header(UdComponentHandle *h, uint32_t w, uint32_t ht, uint32_t capacity) {
    // The ASSERT macros return from this helper only, so after a fatal failure here the calling
    // test still goes on to its next statement.
    UdBufferHeader *header = nullptr;
    ASSERT_EQ(ryx_av1_enc_stream_header(h, &header), UD_ErrorNone);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->size, sizeof(UdBufferHeader));
    // The capacity depends on the picture size, while n_filled_len counts the bytes really
    // written. The parsers below are given the filled length and never the capacity.
    EXPECT_EQ(header->allocated_size, capacity);
    EXPECT_EQ(header->pic_type, 255u);
    EXPECT_EQ(header->private_data, nullptr);
    ASSERT_NE(header->p_buffer, nullptr);

    av1_parse::Obu obu;
    ASSERT_TRUE(av1_parse::parse_obu(header->p_buffer, header->n_filled_len, &obu));
    EXPECT_EQ(obu.type, 1u);
    // In AV1, unit type 1 is the sequence header. Its header bytes and payload together must equal
    // the filled length, so nothing may follow the unit in the buffer.
    EXPECT_EQ(obu.header_bytes + obu.size, header->n_filled_len);
    av1_parse::SequenceHeader sh;
    ASSERT_TRUE(av1_parse::parse_sequence_header(obu.payload, obu.size, &sh));
    // The sequence header codes each dimension minus one, so a 64 wide picture is stored as 63.
    EXPECT_EQ(sh.max_frame_width_minus_1 + 1, w);
    EXPECT_EQ(sh.max_frame_height_minus_1 + 1, ht);
    EXPECT_TRUE(sh.trailing_bits_ok);

    aom_codec_stream_info_t si{};
    // libaom reads the same bytes independently of the test parser, so a mistake shared by the
    // encoder and that parser would still show here.
    EXPECT_EQ(aom_codec_peek_stream_info(aom_codec_av1_dx(), header->p_buffer, header->n_filled_len, &si),
              AOM_CODEC_OK);
    EXPECT_EQ(si.w, w);
    EXPECT_EQ(si.h, ht);
    // The release comes last because the checks above read both the header structure and the
    // buffer it points to.
    EXPECT_EQ(ryx_av1_enc_stream_header_release(header), UD_ErrorNone);
}

// Right after ryx_av1_enc_set_parameter, before ryx_av1_enc_init.
TEST(StreamHeaderTest, CapacityAndPayloadBySize) {
    // The sizes come in close pairs on either side of each capacity step. Eight more rows take
    // 1487616 samples to 1497600 and the capacity from 2000000 to 3000000. Eight more rows at
    // width 4864 take 3n / 2 from 21012480 to 21070848, and from there the capacity is 3n / 2
    // itself. For 7680x4320 that gives 49766400.
    struct Case {
        uint32_t w, h, capacity;
    } const cases[] = {
        {64, 64, 2000000},
        {640, 480, 2000000},
        {1248, 1192, 2000000}, // 1487616 samples
        {1248, 1200, 3000000}, // 1497600
        {1920, 1080, 3000000},
        {4864, 2880, 3000000},            // 3n / 2 = 21012480: not above
        {4864, 2888, 4864 * 2888 * 3 / 2}, // above
        {7680, 4320, 7680 * 4320 * 3 / 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        UdComponentHandle *h = configured_handle([&](UdRyxAv1EncConfiguration &cfg) {
            cfg.source_width  = c.w;
            cfg.source_height = c.h;
        });
        ASSERT_NE(h, nullptr);
        expect_stream_header(h, c.w, c.h, c.capacity);
        EXPECT_EQ(ryx_av1_enc_deinit_handle(h), UD_ErrorNone);
    }
}

TEST(StreamHeaderTest, AfterInitAndRepeated) {
    // A bit depth of 10 leaves the expected capacity at 2000000, the same as for the 64x64 row of
    // the size table.
    Encoder e([](UdRyxAv1EncConfiguration &c) { c.encoder_bit_depth = 10; });
    ASSERT_TRUE(e.ok());
    expect_stream_header(e.handle(), 64, 64, 2000000);
    // The first call has already released its header, so this one shows that the release leaves
    // the encoder able to build an equal header again.
    expect_stream_header(e.handle(), 64, 64, 2000000);
}

TEST(StreamHeaderTest, BadArguments) {
    UdBufferHeader *header = nullptr;
    EXPECT_EQ(ryx_av1_enc_stream_header(nullptr, &header), UD_ErrorBadParameter);
    // A value-initialised handle has only null and zero members, which tests the check behind the
    // one for a null handle pointer.
    UdComponentHandle destroyed{};
    EXPECT_EQ(ryx_av1_enc_stream_header(&destroyed, &header), UD_ErrorBadParameter);
    UdComponentHandle *h = configured_handle(nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ryx_av1_enc_stream_header(h, nullptr), UD_ErrorBadParameter);
    // The same variable went into both failed calls above, so a null here shows that neither of
    // them wrote to the output pointer.
    EXPECT_EQ(header, nullptr);
    EXPECT_EQ(ryx_av1_enc_deinit_handle(h), UD_ErrorNone);

    EXPECT_EQ(ryx_av1_enc_stream_header_release(nullptr), UD_ErrorBadParameter);
    // This header is a local variable with a null p_buffer. The release has to refuse it before
    // freeing anything, since the structure did not come from the heap.
    UdBufferHeader empty{};
    EXPECT_EQ(ryx_av1_enc_stream_header_release(&empty), UD_ErrorBadParameter);
}

// The configured tier and colour range reach the header in their own bits:
// the header parses to its end and libaom reads the picture size after them.
TEST(StreamHeaderTest, TierAndColourRangeInTheirBits) {
    // The level is given as major times ten plus minor, and the coded index is (major - 2) * 4 +
    // minor. Level 51 gives 3 * 4 + 1 = 13, level 40 gives 8 and level 31 gives 5. Level 0 leaves
    // the choice to the encoder, which derives it from picture size and frame rate.
    struct Case {
        uint32_t w, h, level, tier, range;
        uint32_t seq_level_idx;
    } const cases[] = {
        {64, 64, 51, 1, 1, 13},
        {1920, 1080, 0, 1, 0, 9}, // 60 frames per second: level 4.1
        {64, 64, 40, 1, 1, 8},
        {64, 64, 31, 1, 1, 5}, // no tier below 4.0
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " tier " << c.tier << " range " << c.range);
        UdComponentHandle *h = configured_handle([&](UdRyxAv1EncConfiguration &cfg) {
            cfg.source_width             = c.w;
            cfg.source_height            = c.h;
            cfg.level                    = c.level;
            cfg.tier                     = c.tier;
            cfg.color_range              = c.range;
            cfg.color_primaries          = 9;
            // The transfer value differs from the two values beside it, so writing it in the wrong
            // order would change the parsed fields.
            cfg.transfer_characteristics = 16;
            cfg.matrix_coefficients      = 9;
            cfg.frame_rate_numerator     = 60;
            cfg.frame_rate_denominator   = 1;
        });
        ASSERT_NE(h, nullptr);
        UdBufferHeader *header = nullptr;
        ASSERT_EQ(ryx_av1_enc_stream_header(h, &header), UD_ErrorNone);
        av1_parse::Obu            obu;
        av1_parse::SequenceHeader sh;
        ASSERT_TRUE(av1_parse::parse_obu(header->p_buffer, header->n_filled_len, &obu));
        ASSERT_TRUE(av1_parse::parse_sequence_header(obu.payload, obu.size, &sh));
        // The colour fields lie near the end of the sequence header, so one written with the wrong
        // number of bits would displace the trailing bits.
        EXPECT_TRUE(sh.trailing_bits_ok);
        EXPECT_EQ(sh.seq_level_idx[0], c.seq_level_idx);
        // AV1 codes a tier bit only for a level index above 7. The level 31 row asks for tier 1
        // but has index 5, so no bit is written and the tier reads as 0.
        EXPECT_EQ(sh.seq_tier[0], c.seq_level_idx > 7 ? c.tier : 0u);
        EXPECT_EQ(sh.color_primaries, 9u);
        EXPECT_EQ(sh.transfer_characteristics, 16u);
        EXPECT_EQ(sh.matrix_coefficients, 9u);
        EXPECT_EQ(sh.color_range, c.range);
        aom_codec_stream_info_t si{};
        EXPECT_EQ(aom_codec_peek_stream_info(aom_codec_av1_dx(), header->p_buffer, header->n_filled_len, &si),
                  AOM_CODEC_OK);
        // The picture size is coded after level and tier, so a surplus or absent tier bit would
        // shift the width and height read here.
        EXPECT_EQ(si.w, c.w);
        EXPECT_EQ(si.h, c.h);
        EXPECT_EQ(ryx_av1_enc_stream_header_release(header), UD_ErrorNone);
        EXPECT_EQ(ryx_av1_enc_deinit_handle(h), UD_ErrorNone);
    }
}

// Either allocation failing returns 0x80001000, hands nothing out and leaks nothing.
TEST(StreamHeaderTest, AllocationFailures) {
    // The handle is made before the sweep, so its own allocations are not among those counted or
    // failed.
    UdComponentHandle *h = configured_handle(nullptr);
    ASSERT_NE(h, nullptr);
    // Each pass uses the same handle, so a failed call must leave it fit for the next one. The
    // returned code tells the sweep how the pass ended.
    const uint64_t allocations = sweep_allocation_failures([h]() {
        UdBufferHeader *header = nullptr;
        const int32_t   rc     = ryx_av1_enc_stream_header(h, &header);
        // A successful pass releases its header, or it would count as a leak. After a failure the
        // pointer, null at the start of each pass, must still be null.
        if (rc == UD_ErrorNone)
            EXPECT_EQ(ryx_av1_enc_stream_header_release(header), UD_ErrorNone);
        else
            EXPECT_EQ(header, nullptr);
        return rc;
    });
    EXPECT_EQ(allocations, 2u);
    EXPECT_EQ(ryx_av1_enc_deinit_handle(h), UD_ErrorNone);
}

} // namespace

namespace {

using namespace enc_test;

// The sequence header of an encoder's stream header (released again).
void parsed_stream_header(UdComponentHandle *h, av1_parse::SequenceHeader *sh) {
    UdBufferHeader *header = nullptr;
    ASSERT_EQ(ryx_av1_enc_stream_header(h, &header), UD_ErrorNone);
    av1_parse::Obu obu;
    // The result is kept in a variable so that the header is released before the assertion can
    // return. The && skips the second parse when the first fails, as obu would then hold no usable
    // payload.
    const bool     ok = av1_parse::parse_obu(header->p_buffer, header->n_filled_len, &obu) &&
        av1_parse::parse_sequence_header(obu.payload, obu.size, sh);
    EXPECT_EQ(ryx_av1_enc_stream_header_release(header), UD_ErrorNone);
    ASSERT_TRUE(ok);
}

// Before the first picture the stream header already carries the tool
// switches of the configuration and the preset.
TEST(StreamHeaderTest, ToolFlagsFollowPresetAndSettings) {
    // A setting of -1 follows the preset, and other values override it. Neighbouring rows bracket
    // each switch: masked compound ends after preset 2, filter intra after 5, restoration after 8
    // and inter-intra after 9. An explicit 1 turns restoration on even at preset 13, and an
    // explicit 0 turns it off at preset 4.
    struct Case {
        int8_t  preset;
        bool    rtc;
        int32_t cdef, restoration;
        uint8_t superres;
        // Expected: filter intra, inter-intra, masked and distance-weighted compound, restoration, cdef, superres.
        uint32_t filter_intra, interintra, masked, rest, cdef_on, superres_on;
    } const cases[] = {
        {-1, false, -1, -1, 0, 1, 1, 1, 1, 1, 0}, // restoration: self-guided up to 3, Wiener up to 8
        {2, false, -1, -1, 0, 1, 1, 1, 1, 1, 0},  {3, false, -1, -1, 0, 1, 1, 0, 1, 1, 0},
        {5, false, -1, -1, 0, 1, 1, 0, 1, 1, 0},  {6, false, -1, -1, 0, 0, 1, 0, 1, 1, 0},
        {8, false, -1, -1, 0, 0, 1, 0, 1, 1, 0},  {9, false, -1, -1, 0, 0, 1, 0, 0, 1, 0},
        {10, false, -1, -1, 0, 0, 0, 0, 0, 1, 0}, {13, false, 0, 1, 0, 0, 0, 0, 1, 0, 0},
        {4, false, 2, 0, 0, 1, 1, 0, 0, 1, 0},    {7, true, -1, -1, 0, 0, 1, 0, 1, 1, 0},
        {8, true, -1, -1, 0, 0, 1, 0, 0, 1, 0},   {6, false, -1, -1, 1, 0, 1, 0, 1, 1, 1},
    };
    for (const Case &c : cases) {
        // The int8_t and uint8_t fields are cast because a stream would print them as characters.
        SCOPED_TRACE(testing::Message() << "preset " << (int)c.preset << " rtc " << c.rtc << " cdef " << c.cdef
                                        << " restoration " << c.restoration << " superres " << (int)c.superres);
        UdComponentHandle *h = configured_handle([&](UdRyxAv1EncConfiguration &cfg) {
            cfg.enc_mode           = c.preset;
            cfg.enable_cdef        = c.cdef;
            cfg.enable_restoration = c.restoration;
            cfg.superres_mode      = c.superres;
            cfg.superres_denom     = 12; // a fixed denominator of 8 would switch it off again
            // The rtc rows change these settings as a group. With it restoration is already off at
            // preset 8, where the row without rtc still has it on.
            if (c.rtc) {
                cfg.rtc            = true;
                cfg.pred_structure = 1;
                cfg.rate_control_mode = 2;
                cfg.target_bit_rate   = 1000000;
            }
        });
        ASSERT_NE(h, nullptr);
        av1_parse::SequenceHeader sh;
        // A fatal failure inside the helper does not stop the caller by itself. This wrapper does,
        // so sh is not checked unless it was filled.
        ASSERT_NO_FATAL_FAILURE(parsed_stream_header(h, &sh));
        EXPECT_EQ(sh.enable_filter_intra, c.filter_intra);
        EXPECT_EQ(sh.enable_intra_edge_filter, 1u);
        EXPECT_EQ(sh.enable_interintra_compound, c.interintra);
        EXPECT_EQ(sh.enable_masked_compound, c.masked);
        // One column serves both flags, as masked and distance-weighted compound are expected to
        // switch together.
        EXPECT_EQ(sh.enable_jnt_comp, c.masked);
        EXPECT_EQ(sh.enable_warped_motion, 1u);
        EXPECT_EQ(sh.enable_restoration, c.rest);
        EXPECT_EQ(sh.enable_cdef, c.cdef_on);
        EXPECT_EQ(sh.enable_superres, c.superres_on);
        EXPECT_EQ(ryx_av1_enc_deinit_handle(h), UD_ErrorNone);
    }
}

// All-intra encodes keep Wiener restoration at every preset (class below 6).
TEST(StreamHeaderTest, AllIntraKeepsRestoration) {
    for (int8_t preset : {6, 10, 13}) {
        SCOPED_TRACE((int)preset);
        UdComponentHandle *h = configured_handle([&](UdRyxAv1EncConfiguration &cfg) {
            cfg.enc_mode            = preset;
            // An intra period of 0 is what makes the encode all-intra. With the default period,
            // preset 10 expects restoration to be off in the table above.
            cfg.intra_period_length = 0;
        });
        ASSERT_NE(h, nullptr);
        av1_parse::SequenceHeader sh;
        ASSERT_NO_FATAL_FAILURE(parsed_stream_header(h, &sh));
        EXPECT_EQ(sh.enable_restoration, 1u);
        EXPECT_EQ(ryx_av1_enc_deinit_handle(h), UD_ErrorNone);
    }
}

} // namespace
