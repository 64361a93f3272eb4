/* The reference decoder on the streams the library can make without
 * coding pictures, and its statistics helpers. */
#include <vector>

#include <aom/aom_image.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "RefDecoder.h"
#include "RyxAv1E2EParamsTest.h"
#include "RyxAv1Enc.h"

using namespace ryx_av1_e2e_tools;

namespace {

// Covers an empty list, a run left open at the end, runs closed by a key and by an intra-only
// frame, key frames alone, and an unknown type inside a run. In the second case the run of 3 must
// win over the later, unclosed one.
TEST(RefDecoderTest, longest_intra_run) {
    const struct {
        std::vector<uint32_t> types;
        int32_t               run;
    } cases[] = {{{}, -1}, {{0, 1, 1, 1, 0, 1}, 3}, {{0, 1, 1, 1, 1}, -1}, {{0, 3, 1, 2, 1}, 2},
                 {{0, 0, 0}, -1}, {{2, 1, 7, 1, 0}, 2}};
    for (const auto &c : cases)
        EXPECT_EQ(c.run, longest_intra_run(c.types)) << testing::PrintToString(c.types);
}

// 0x506 is 4:4:4 with the alpha bit and has its own code, while the made-up 0x123 must fall to the
// default of 1.
TEST(RefDecoderTest, image_formats_map_to_frame_formats) {
    const struct {
        uint32_t aom, code;
    } cases[] = {{AOM_IMG_FMT_YV12, 0},   {AOM_IMG_FMT_I420, 6},   {AOM_IMG_FMT_AOMYV12, 7}, {AOM_IMG_FMT_AOMI420, 8},
                 {AOM_IMG_FMT_I422, 1},   {AOM_IMG_FMT_I444, 2},   {0x506, 9},               {AOM_IMG_FMT_I42016, 0},
                 {AOM_IMG_FMT_I42216, 1}, {AOM_IMG_FMT_I44416, 2}, {0x123, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(c.code, map_aom_image_format(c.aom)) << std::hex << c.aom;
}

// Makes a 320x240 stream header without coding a picture. An empty result stands for failure in
// any step, so callers must check for it before using the bytes.
std::vector<uint8_t> library_stream_header(uint32_t depth) {
    UdComponentHandle       *h   = nullptr;
    UdRyxAv1EncConfiguration cfg = {};
    std::vector<uint8_t>     bytes;
    if (ryx_av1_enc_init_handle(&h, &cfg) != UD_ErrorNone)
        return bytes;
    cfg.source_width      = 320;
    cfg.source_height     = 240;
    cfg.encoder_bit_depth = depth;
    UdBufferHeader *header = nullptr;
    if (ryx_av1_enc_set_parameter(h, &cfg) == UD_ErrorNone && ryx_av1_enc_stream_header(h, &header) == UD_ErrorNone) {
        // The bytes are copied out before the release, and the handle is closed below whether or
        // not the header was made.
        bytes.assign(header->p_buffer, header->p_buffer + header->n_filled_len);
        ryx_av1_enc_stream_header_release(header);
    }
    ryx_av1_enc_deinit_handle(h);
    return bytes;
}

TEST(RefDecoderTest, the_library_stream_header_decodes_and_is_parsed) {
    for (uint32_t depth : {8u, 10u}) {
        const std::vector<uint8_t> header = library_stream_header(depth);
        ASSERT_FALSE(header.empty());
        std::unique_ptr<RefDecoder> dec(create_reference_decoder(true));
        ASSERT_TRUE(dec);
        testing::internal::CaptureStdout();
        // No unit in this packet ends a frame, so all of it is carried over and libaom is not
        // asked to decode anything yet. The statistics checked below therefore come from the
        // parser alone.
        const int rc = dec->decode(header.data(), (uint32_t)header.size());
        const std::string text = testing::internal::GetCapturedStdout();
        EXPECT_EQ((int)RefDecoder::REF_CODEC_OK, rc) << text;
        EXPECT_NE(std::string::npos, text.find("SPS header: profile(0)")) << text;
        VideoFrame frame;
        EXPECT_EQ((int)RefDecoder::REF_CODEC_NO_FRAME, dec->get_frame(frame));
        const StreamInfo &info = dec->stream_info;
        EXPECT_EQ(0u, info.profile);
        EXPECT_EQ(depth, info.bit_depth);
        // The configuration leaves the choice of superblock size to the library, so either is
        // accepted.
        EXPECT_TRUE(info.sb_size == 64 || info.sb_size == 128);
        EXPECT_EQ(320u, info.max_frame_width);
        EXPECT_TRUE(info.frame_type_list.empty()); /* no frame was coded */
        // With no frame decoded, the extremes keep their starting values: the minimum at the top
        // of the range and the maximum at the bottom, ready for the first frame to replace both.
        EXPECT_EQ(255, info.min_qindex);
        EXPECT_EQ(0, info.max_qindex);
    }
}

TEST(RefDecoderTest, a_broken_packet_is_an_error) {
    const std::vector<uint8_t> header = library_stream_header(8);
    ASSERT_GT(header.size(), 4u);
    std::unique_ptr<RefDecoder> dec(create_reference_decoder(false));
    ASSERT_TRUE(dec);
    // Two bytes short, the last unit claims more than is left, so the split into units fails
    // before libaom sees the data.
    std::vector<uint8_t> truncated(header.begin(), header.end() - 2);
    testing::internal::CaptureStdout();
    EXPECT_NE((int)RefDecoder::REF_CODEC_OK, dec->decode(truncated.data(), (uint32_t)truncated.size()));
    // The byte is 0x92: a temporal delimiter with a size field and the forbidden top bit set. The
    // failed call before it left nothing carried over, so this packet is judged by itself.
    const uint8_t forbidden[2] = {0x80 | (ryx_av1_e2e_tools::OBU_TEMPORAL_DELIMITER << 3) | 2, 0};
    EXPECT_NE((int)RefDecoder::REF_CODEC_OK, dec->decode(forbidden, 2));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("decoder decode error"));
}

// The pairs sit on both sides of rounding steps: 1 gives 0 but 2 gives 1, and 246 gives 61 but 247
// gives 62. The out-of-range 256 is held at 63 and must print the message looked for at the end,
// which is why output is captured.
TEST(CodingOptionCheckTest, quantizer_index_to_qp) {
    const struct {
        int16_t  qindex;
        uint32_t qp;
    } cases[] = {{0, 0}, {255, 63}, {250, 62}, {246, 61}, {2, 1}, {3, 1}, {1, 0}, {247, 62}, {256, 63}, {128, 32}};
    testing::internal::CaptureStdout();
    for (const auto &c : cases)
        EXPECT_EQ(c.qp, ryx_av1_e2e_test::qindex_to_qp(c.qindex)) << c.qindex;
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("qindex is larger than 255!"));
}

TEST(CodingOptionCheckTest, minimum_qp_and_tile_sizes_follow_the_library) {
    UdRyxAv1EncConfiguration c = {};
    // All ones stands for a minimum that was not set. It resolves to 4 in rate control mode 1 and
    // to 0 in mode 0.
    c.min_qp_allowed           = 0xFFFFFFFFu;
    c.rate_control_mode        = 1;
    EXPECT_EQ(4u, ryx_av1_e2e_test::resolved_min_qp(c));
    c.rate_control_mode = 0;
    EXPECT_EQ(0u, ryx_av1_e2e_test::resolved_min_qp(c));
    c.min_qp_allowed = 20;
    EXPECT_EQ(20u, ryx_av1_e2e_test::resolved_min_qp(c));
    // Lossless wins even over the explicit minimum of 20 set just before.
    c.lossless = true;
    EXPECT_EQ(0u, ryx_av1_e2e_test::resolved_min_qp(c));
    /* first tile of uniform spacing, 4x4 units */
    const struct {
        uint32_t size, sb;
        int32_t  log2;
        uint32_t units;
    } tiles[] = {{640, 64, 0, 160}, {480, 64, 0, 120}, {640, 64, 1, 80}, {480, 64, 2, 32},
                 {640, 64, 2, 48},  {640, 128, 1, 96}, {1088, 64, 3, 48}, {64, 64, 3, 16}};
    for (const auto &t : tiles)
        EXPECT_EQ(t.units, ryx_av1_e2e_test::expected_tile_size(t.size, t.sb, t.log2))
            << t.size << " " << t.sb << " " << t.log2;
}

// Starts from a configuration and statistics that agree, then breaks one value at a time and
// expects the message that belongs to it.
TEST(CodingOptionCheckTest, every_check_catches_its_mismatch) {
    UdRyxAv1EncConfiguration c = {};
    c.profile = 0, c.encoder_bit_depth = 8, c.encoder_color_format = 1, c.intra_period_length = 3;
    c.min_qp_allowed = 0xFFFFFFFFu, c.max_qp_allowed = 63, c.rate_control_mode = 0, c.qp = 20;
    StreamInfo good;
    // Format 0 is the frame code that matches colour format 1 of the configuration. The codes
    // differ, so the two numbers are not meant to be equal.
    good.profile = 0, good.bit_depth = 8, good.format = 0, good.max_intra_period = 3;
    // Mode 0: key and reference pictures finer than the configured QP 20.
    good.min_qindex = 24, good.max_qindex = 80, good.tile_cols = 160, good.tile_rows = 120, good.sb_size = 64;
    testing::internal::CaptureStdout();
    // The matching pair has to pass first; otherwise a failure further down could come from the
    // baseline and not from the spoiled value.
    ryx_av1_e2e_test::check_coding_options(c, good, 640, 480);
    EXPECT_FALSE(HasFailure());
    // The lambdas capture nothing, so they convert to plain function pointers. Each may change the
    // statistics or the configuration. The constant QP check appears twice, with a largest index
    // above and one below the 80 of the baseline, so both directions must be caught.
    const struct {
        const char *text;
        void (*spoil)(StreamInfo &, UdRyxAv1EncConfiguration &);
    } cases[] = {
        {"config profile", [](StreamInfo &s, UdRyxAv1EncConfiguration &) { s.profile = 1; }},
        {"config bitdepth", [](StreamInfo &s, UdRyxAv1EncConfiguration &) { s.bit_depth = 10; }},
        {"color format is mismatch", [](StreamInfo &s, UdRyxAv1EncConfiguration &) { s.format = 1; }},
        {"config intra period", [](StreamInfo &s, UdRyxAv1EncConfiguration &) { s.max_intra_period = -1; }},
        {"Min qp allowd", [](StreamInfo &, UdRyxAv1EncConfiguration &k) { k.min_qp_allowed = 30; }},
        {"Max qp allowd", [](StreamInfo &, UdRyxAv1EncConfiguration &k) { k.max_qp_allowed = 10; }},
        {"QP fluctuate in const qp mode", [](StreamInfo &s, UdRyxAv1EncConfiguration &) { s.max_qindex = 120; }},
        {"QP fluctuate in const qp mode", [](StreamInfo &s, UdRyxAv1EncConfiguration &) { s.max_qindex = 76; }},
        {"Tile columns", [](StreamInfo &s, UdRyxAv1EncConfiguration &) { s.tile_cols = 80; }},
        {"Tile rows", [](StreamInfo &, UdRyxAv1EncConfiguration &k) { k.tile_rows = 1; }},
    };
    for (const auto &k : cases) {
        // Fresh copies for each case, so one spoiled value does not reach the next case.
        StreamInfo               s   = good;
        UdRyxAv1EncConfiguration cfg = c;
        k.spoil(s, cfg);
        ::testing::TestPartResultArray results;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
            // While the reporter is in scope, failures raised here go into results and do not fail
            // this test. The inner block ends its life before the EXPECT_TRUE below, which has to
            // report normally.
            ryx_av1_e2e_test::check_coding_options(cfg, s, 640, 480);
        }
        bool found = false;
        // One spoiled value may set off several checks, so all the messages are searched and one
        // match is enough.
        for (int i = 0; i < results.size(); ++i)
            found |= std::string(results.GetTestPartResult(i).message()).find(k.text) != std::string::npos;
        EXPECT_TRUE(found) << k.text;
    }
    // Ends the capture begun before the first check and drops the text; gtest allows only one
    // capture of stdout at a time.
    testing::internal::GetCapturedStdout();
}

} // namespace
