/* Pictures that inherit their entropy contexts from a primary reference:
 * the picture manager picks the reference, the frame header names it, the
 * coder starts from the contexts the reference saved (those a decoder
 * saves: the frame-end contexts of the update tile, symbol counters
 * cleared) and codes global motion against the reference's parameters.
 * libaom and dav1d must decode every picture to exactly the
 * reconstruction, whatever the thread count. */
#include <stdint.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "gtest/gtest.h"

#include "enc_handle.h"
#include "support/av1_header_parser.h"
#include "support/intra_stream_fixture.h"
#include "support/coded_frames_helper.h"
#include "support/lowdelay_stream_fixture.h"
#include "support/obu_walk.h"
#include "support/stream_case.h"
#include "picture/sequence_control_set.h"

namespace {

using intra_stream::Result;
using intra_stream::Settings;

/* What the checks need to know of a row besides its configuration. */
struct Inherit {
    bool low_delay;        /* else random access */
    bool segments = false; /* inheriting pictures code segments */
};

using Case = stream_case::StreamCase<Inherit>;

// The headers of the coded frames, in decode order. Only the headers are
// read: a tile of an inheriting frame needs the contexts its reference saved.
std::vector<av1_parse::FrameHeader> coded_frames(const Result &r) {
    bool                                      parsed = false;
    const std::vector<av1_parse::FrameHeader> out    = obu_walk::coded_frame_headers(r.packets, nullptr, &parsed);
    EXPECT_TRUE(parsed) << "a frame header does not parse";
    return out;
}

Result encode(const Case &c, bool inherit) {
    Settings s = stream_case::settings_of(c);
    s.at_start = [inherit](UdComponentHandle *h) {
        h->enc_handle->scs_instances[0]->scs->inherit_entropy_contexts = inherit;
    };
    return coded_frames::encode(s, c.extra.low_delay, intra_stream::kDefaultLimitMs);
}

class InheritedContexts : public ::testing::TestWithParam<Case> {};

// With the switch on, inter pictures name a primary reference and both
// decoders reproduce the reconstruction; off (the default), none does.
TEST_P(InheritedContexts, DecodersReproduceTheReconstruction) {
    const Case  &c = GetParam();
    const Result on = encode(c, true);
    intra_stream::expect_decodes_to_recons(on);
    bool inheriting = false, segmented = false;
    for (const av1_parse::FrameHeader &fh : coded_frames(on)) {
        inheriting |= fh.primary_ref_frame != 7;
        segmented |= fh.primary_ref_frame != 7 && fh.segmentation_enabled;
    }
    EXPECT_TRUE(inheriting) << "no picture took its contexts from a reference";
    EXPECT_EQ(segmented, c.extra.segments) << "segmentation in an inheriting picture";
    const Result off = encode(c, false);
    for (const av1_parse::FrameHeader &fh : coded_frames(off)) EXPECT_EQ(fh.primary_ref_frame, 7u);
}

// The pictures wait for the contexts of their references, never for a
// thread: one thread per stage or four give the same packets. (Random
// access: low-delay streams at this preset still depend on the thread
// count without inherited contexts too.)
TEST(InheritedContextsThreads, SameStreamWhateverTheThreadCount) {
    Result runs[2];
    for (uint32_t threads : {1u, 4u}) {
        const Case c{"", 160, 90, 8, 12, 10, intra_stream::textured,
                     [threads](UdRyxAv1EncConfiguration &cfg) { cfg.level_of_parallelism = threads; }, {false}};
        runs[threads == 4] = encode(c, true);
        ASSERT_TRUE(runs[threads == 4].eos);
    }
    EXPECT_EQ(intra_stream::packet_differences(runs[0], runs[1]), "");
}

const Case kCases[] = {
    {"LowDelayTextured", 160, 90, 8, 10, 8, intra_stream::textured, nullptr, {true}},
    {"LowDelayBit10", 160, 90, 10, 8, 8, intra_stream::textured, nullptr, {true}},
    {"RandomAccessBars", 64, 64, 8, 17, 10, intra_stream::colour_bars, nullptr, {false}},
    {"RandomAccessTexturedBit10", 160, 90, 10, 17, 10, intra_stream::textured, nullptr, {false}},
    // Two tiles: the contexts saved are the last tile's, the one the header names for the update.
    {"RandomAccessTwoTileColumns", 160, 90, 8, 9, 10, intra_stream::textured,
     [](UdRyxAv1EncConfiguration &cfg) { cfg.tile_columns = 1; }, {false}},
    {"LowDelayTwoTileRows", 160, 144, 8, 8, 8, intra_stream::textured,
     [](UdRyxAv1EncConfiguration &cfg) { cfg.tile_rows = 1; }, {true}},
    // Segments (segment-based adaptive quantization): the segmentation data goes out in full.
    {"RandomAccessSegments", 160, 90, 8, 9, 10, intra_stream::textured,
     [](UdRyxAv1EncConfiguration &cfg) { cfg.enable_adaptive_quantization = 1; }, {false, true}},
    {"RandomAccessOverlays", 64, 64, 8, 17, 10, intra_stream::textured,
     [](UdRyxAv1EncConfiguration &cfg) { cfg.enable_overlays = true; }, {false}},
    {"RandomAccessPreset2", 64, 64, 8, 9, 2, intra_stream::textured, nullptr, {false}},
    {"RandomAccessFourThreads", 160, 90, 8, 17, 10, intra_stream::textured,
     [](UdRyxAv1EncConfiguration &cfg) { cfg.level_of_parallelism = 4; }, {false}},
};

INSTANTIATE_TEST_SUITE_P(Streams, InheritedContexts, ::testing::ValuesIn(kCases), stream_case::CaseName());

} // namespace
