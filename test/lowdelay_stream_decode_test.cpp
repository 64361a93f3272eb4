/* Low-delay streams of inter pictures through the whole encoder: libaom and
 * dav1d decode every picture to exactly the reconstruction the encoder
 * returns, and a reader written from the AV1 syntax and decoding processes
 * (headers over the reference slots, tile syntax, MV stacks, overlappable
 * neighbours, warp samples and the projected motion field) reads every
 * frame to its exit with nothing left over. */
#include <stdint.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "inter_stream_reader.h"
#include "lowdelay_stream_fixture.h"

namespace {

using lowdelay_stream::Frame;
using lowdelay_stream::Result;
using lowdelay_stream::Settings;

// Every sample a step of 7 from the last, the whole picture shifted by one
// per picture: nearly static content, each picture close to the previous.
void ramp(Frame &f, uint32_t index) {
    uint32_t k = 0;
    for (int p = 0; p < 3; ++p)
        for (uint16_t &v : f.planes[p]) v = (uint16_t)(((k++ * 7 + index) & 255) << (f.bit_depth - 8));
}

struct Case {
    const char              *name;
    uint32_t                 width, height, bit_depth, frames;
    intra_stream::Painter    paint;
};

// The reader's view of the stream: every frame header parses, every tile
// reads to its exit, one frame per picture.
void expect_readable(const Result &r, uint32_t frames) {
    inter_stream::StreamReader                    reader;
    const std::vector<inter_stream::ParsedFrame> parsed = reader.read(r.packets);
    EXPECT_EQ(parsed.size(), frames);
    for (size_t k = 0; k < parsed.size(); ++k) {
        EXPECT_TRUE(parsed[k].header_ok) << "frame " << k;
        EXPECT_TRUE(parsed[k].tile_read && parsed[k].tile_ok && parsed[k].exit_ok) << "frame " << k;
    }
}

TEST(LowDelayStream, DecodesToTheReconstruction) {
    const Case cases[] = {
        {"64x64 ramp, 8 bits", 64, 64, 8, 6, ramp},
        {"160x90 textured, 8 bits", 160, 90, 8, 20, intra_stream::textured},
        {"160x90 textured, 10 bits", 160, 90, 10, 12, intra_stream::textured},
        {"160x90 bars, 8 bits", 160, 90, 8, 10, intra_stream::colour_bars},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        s.width = c.width, s.height = c.height, s.bit_depth = c.bit_depth, s.frames = c.frames;
        s.preset = 8;
        s.paint  = c.paint;
        s.tweak  = lowdelay_stream::low_delay;
        const Result r = lowdelay_stream::encode(s);
        ASSERT_TRUE(r.eos);
        expect_readable(r, c.frames);
        intra_stream::expect_decodes_to_recons(r);
    }
}

} // namespace
