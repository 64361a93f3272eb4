/* Low-delay streams of inter pictures through the whole encoder: libaom and
 * dav1d decode every picture to exactly the reconstruction the encoder
 * returns, and a reader written from the AV1 syntax and decoding processes
 * (headers over the reference slots, tile syntax, MV stacks, overlappable
 * neighbours, warp samples and the projected motion field) reads every
 * frame to its exit with nothing left over. */
#include <stdint.h>

#include <ostream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/inter_stream_reader.h"
#include "support/lowdelay_stream_fixture.h"
#include "support/stream_case.h"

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

// Texture with blocks, edges and noise, panned by 3 samples a picture and
// zoomed by 1 % a picture: motion that motion search finds, with neighbours
// whose vectors differ (OBMC, local warp, compound and inter-intra candidates).
void panning(Frame &f, uint32_t index) {
    const uint32_t max = (1u << f.bit_depth) - 1;
    for (int p = 0; p < 3; ++p)
        for (uint32_t y = 0; y < f.plane_height(p); ++y)
            for (uint32_t x = 0; x < f.plane_width(p); ++x) {
                const double   zoom = 1.0 + 0.01 * index;
                const uint32_t ix = (uint32_t)((x + index * 3.0 / (p ? 2 : 1)) * zoom), iy = (uint32_t)(y * zoom);
                uint32_t       h  = ix * 2654435761u ^ iy * 2246822519u;
                h ^= h >> 13;
                uint32_t v = ((ix * 5 + iy * 3) & 127) + ((ix / 8 + iy / 8) % 2) * 64 + (h % 32) + (p ? 30 : 0);
                v <<= f.bit_depth - 8;
                f.at(p, x, y) = (uint16_t)(v > max ? max : v);
            }
}

using Case = stream_case::StreamCase<>;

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

class LowDelayStream : public ::testing::TestWithParam<Case> {};

TEST_P(LowDelayStream, DecodesToTheReconstruction) {
    const Case  &c = GetParam();
    const Result r = lowdelay_stream::encode(stream_case::settings_of(c, lowdelay_stream::low_delay));
    ASSERT_TRUE(r.eos);
    expect_readable(r, c.frames);
    intra_stream::expect_decodes_to_recons(r);
}

// Nearly static and textured pictures at the default preset; moving ones at
// the slow presets, whose tools differ (OBMC and masked compounds at 0 to 2,
// local warp at 6), at both depths; the fast presets, whose reference
// structure keeps the key picture beside the base pictures, past the
// eighth picture.
INSTANTIATE_TEST_SUITE_P(
    Streams, LowDelayStream,
    ::testing::Values(Case{"Ramp64x64", 64, 64, 8, 6, 8, ramp},
                      Case{"Textured8bit", 160, 90, 8, 20, 8, intra_stream::textured},
                      Case{"Textured10bit", 160, 90, 10, 12, 8, intra_stream::textured},
                      Case{"Bars8bit", 160, 90, 8, 10, 8, intra_stream::colour_bars},
                      Case{"PanningPreset0", 96, 64, 8, 4, 0, panning},
                      Case{"PanningPreset1TenBit", 160, 90, 10, 3, 1, panning},
                      Case{"PanningPreset2", 96, 64, 8, 6, 2, panning},
                      Case{"PanningPreset4TenBit", 160, 90, 10, 8, 4, panning},
                      Case{"PanningPreset6", 160, 90, 8, 12, 6, panning},
                      Case{"PanningPreset10", 160, 90, 8, 20, 10, panning},
                      Case{"RampPreset13TenBit", 64, 64, 10, 24, 13, ramp}),
    stream_case::CaseName());

} // namespace
