/*
 * Streams whose frame headers code the switchable interpolation filter: the
 * filter search of mode decision picks smooth and sharp filters for blocks
 * with fractional motion, the blocks code them, and libaom and dav1d decode
 * every picture, low delay and random access, 8 and 10 bits, to exactly the
 * reconstruction the encoder returns.
 */
#include <math.h>
#include <stdint.h>

#include <ostream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/coded_frames_helper.h"

namespace {

using intra_stream::Frame;
using intra_stream::Result;
using intra_stream::Settings;

/* Soft waves with a fine grain and a few hard edges, moved by (1.25, 0.625)
 * samples a picture: fractional motion over content where the smooth and the
 * sharp filters each predict some blocks better than the regular one. */
void drifting_grain(Frame &f, uint32_t index) {
    const uint32_t max = (1u << f.bit_depth) - 1;
    const double   dx = 1.25 * index, dy = 0.625 * index;
    for (int p = 0; p < 3; ++p) {
        const double scale = p ? 2.0 : 1.0;
        for (uint32_t y = 0; y < f.plane_height(p); ++y)
            for (uint32_t x = 0; x < f.plane_width(p); ++x) {
                const double u = x * scale + dx, v = y * scale + dy;
                const int    iu = (int)floor(u), iv = (int)floor(v);
                uint32_t     h  = (uint32_t)iu * 2654435761u ^ (uint32_t)iv * 2246822519u;
                h ^= h >> 15;
                double s = 0.45 + 0.25 * sin(u / 4.0) * cos(v / 6.0) + 0.04 * ((double)(h % 64) / 64.0 - 0.5);
                if (((iu / 16) + (iv / 12)) % 4 == 0)
                    s = (iu / 3) % 2 ? 0.95 : 0.1; // stripes with hard edges near white and black
                s = s < 0 ? 0 : s > 1 ? 1 : s;
                f.at(p, x, y) = (uint16_t)lround(s * max);
            }
    }
}

using Case = coded_frames::StreamCase;

/* The blocks that code a filter other than the regular one. */
int non_regular_filter_blocks(const Result &r) {
    int n = 0;
    coded_frames::for_each_coded_frame(r, [&](const inter_stream::ParsedFrame &f) {
        for (const av1_tile::Block &b : f.blocks)
            n += b.is_inter && (b.interp_filter[0] != 0 || b.interp_filter[1] != 0);
    });
    return n;
}

class SwitchableFilterStream : public ::testing::TestWithParam<Case> {};

TEST_P(SwitchableFilterStream, DecodesToTheReconstructionWithTheSearchedFilters) {
    const Case  &c = GetParam();
    const Result r = coded_frames::encode_case(c);
    ASSERT_FALSE(::testing::Test::HasFailure());
    intra_stream::expect_decodes_to_recons(r);
    // Without a smooth or sharp block the stream would not show the filters reach the decoder.
    EXPECT_GT(non_regular_filter_blocks(r), 0);
}

// The filter search runs at the last full-cost stage from preset 0 on (at
// the fast presets only below the highest layer, where skipping is low);
// slow presets add OBMC neighbours and the sub-8x8 chroma of 4xN blocks whose
// neighbours carry their own filters.
INSTANTIATE_TEST_SUITE_P(
    Streams, SwitchableFilterStream,
    ::testing::Values(Case{"LowDelayPreset2", 160, 90, 8, 10, 2, drifting_grain, nullptr, {true}},
                      Case{"LowDelayPreset4TenBit", 160, 90, 10, 8, 4, drifting_grain, nullptr, {true}},
                      Case{"LowDelayPreset8", 160, 90, 8, 20, 8, drifting_grain, nullptr, {true}},
                      Case{"LowDelayTexturedPreset8", 160, 90, 8, 20, 8, intra_stream::textured, nullptr, {true}},
                      Case{"LowDelayPreset10TenBit", 160, 90, 10, 12, 10, drifting_grain, nullptr, {true}},
                      Case{"RandomAccessPreset3", 96, 64, 8, 9, 3, drifting_grain, nullptr, {false}},
                      Case{"RandomAccessPreset8TenBit", 160, 90, 10, 17, 8, drifting_grain, nullptr, {false}},
                      Case{"RandomAccessPreset10", 160, 90, 8, 17, 10, drifting_grain, nullptr, {false}}),
    stream_case::CaseName());

} // namespace
