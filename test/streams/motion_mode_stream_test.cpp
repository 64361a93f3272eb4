/* Inter streams whose blocks code the motion modes (overlapped-block motion
 * compensation and local warp) at the slow presets that search them, low
 * delay and random access, 8 and 10 bits, several threads: libaom and dav1d
 * decode every picture to exactly the reconstruction, and the stream carries
 * blocks of each mode the row names. The content pans and zooms, so that
 * neighbouring blocks move differently. */
#include <stdint.h>

#include <string>

#include "support/coded_frames_helper.h"
#include "gtest/gtest.h"
#include "support/inter_stream_reader.h"
#include "support/stream_case.h"

namespace {

using intra_stream::Frame;

// Texture with blocks, edges and noise, panned by 3 samples a picture and
// zoomed by 3 % a picture.
void panning_zoom(Frame &f, uint32_t index) {
    const uint32_t max = (1u << f.bit_depth) - 1;
    for (int p = 0; p < 3; ++p)
        for (uint32_t y = 0; y < f.plane_height(p); ++y)
            for (uint32_t x = 0; x < f.plane_width(p); ++x) {
                const double   zoom = 1.0 + 0.03 * index, s = p ? 2.0 : 1.0;
                // Zoom about the picture's centre, so that motion differs everywhere.
                const double   cx = f.width / 2.0, cy = f.height / 2.0;
                const uint32_t ix = (uint32_t)((x * s - cx) / zoom + cx + 3.0 * index),
                               iy = (uint32_t)((y * s - cy) / zoom + cy + 200.0);
                uint32_t v = ((ix * 5 + iy * 3) & 127) + ((ix / 8 + iy / 8) % 2) * 64 + (p ? 30 : 0);
                v <<= f.bit_depth - 8;
                f.at(p, x, y) = (uint16_t)(v > max ? max : v);
            }
}

enum : uint32_t { OBMC = 1 << 1, LOCAL_WARP = 1 << 2 };

struct MotionModes {
    bool     low_delay;
    uint32_t modes; /* what the stream must carry */
};

using Case = stream_case::StreamCase<MotionModes>;

class MotionModeStream : public ::testing::TestWithParam<Case> {};

TEST_P(MotionModeStream, DecodesToTheReconstruction) {
    const Case                &c = GetParam();
    const intra_stream::Result r = coded_frames::encode(stream_case::settings_of(c), c.extra.low_delay, 600000);
    ASSERT_TRUE(r.eos);
    EXPECT_EQ(r.recons.size(), c.frames);
    intra_stream::expect_decodes_to_recons(r);
    uint32_t seen = 0, blocks[3] = {0, 0, 0}; // per mode: simple, OBMC, local warp
    coded_frames::for_each_coded_frame(r, [&](const inter_stream::ParsedFrame &f) {
        for (const av1_tile::Block &b : f.blocks)
            if (b.is_inter && b.motion_mode >= 0 && b.motion_mode < 3) {
                seen |= 1u << b.motion_mode;
                ++blocks[b.motion_mode];
            }
    });
    EXPECT_EQ(seen & c.extra.modes, c.extra.modes)
        << "blocks coded: " << blocks[0] << " simple, " << blocks[1] << " OBMC, " << blocks[2] << " local warp";
}

INSTANTIATE_TEST_SUITE_P(
    Streams, MotionModeStream,
    ::testing::Values(Case{"LowDelayPreset1", 160, 90, 8, 6, 1, panning_zoom, nullptr, {true, OBMC}},
                      Case{"LowDelayPreset2TenBit", 160, 90, 10, 6, 2, panning_zoom, nullptr, {true, OBMC}},
                      Case{"RandomAccessPreset2", 160, 90, 8, 9, 2, panning_zoom, nullptr, {false, OBMC | LOCAL_WARP}},
                      Case{"RandomAccessPreset6TenBit", 160, 90, 10, 9, 6, panning_zoom, nullptr, {false, LOCAL_WARP}},
                      Case{"RandomAccessPreset1FourThreads", 160, 90, 8, 9, 1, panning_zoom,
                           [](UdRyxAv1EncConfiguration &cfg) { cfg.level_of_parallelism = 4; }, {false, OBMC | LOCAL_WARP}},
                      Case{"LowDelayPreset0FourThreads", 96, 64, 8, 4, 0, panning_zoom,
                           [](UdRyxAv1EncConfiguration &cfg) { cfg.level_of_parallelism = 4; }, {true, OBMC}}),
    stream_case::CaseName());

} // namespace
