/* A bit-rate change sent with a key picture in the middle of a low-delay CBR
 * stream: the rate before the change follows the old target and the rate
 * after it the new one, measured over the coded packets, and libaom and
 * dav1d decode every picture to exactly its reconstruction. */
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/intra_stream_fixture.h"

namespace {

using intra_stream::Frame;
using intra_stream::Result;
using intra_stream::Settings;

constexpr uint32_t kFps = 30, kFrames = 150, kChangeAt = 60;

uint32_t mix(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h          = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

/* A texture of 4x4 cells panned right and down by a sample a picture, with a
 * little noise of each picture's own: the same complexity throughout, so
 * that the target is the only thing that changes. */
void paint_panned(Frame &f, uint32_t index) {
    for (int p = 0; p < 3; ++p) {
        const int32_t sh = p ? 1 : 0;
        for (uint32_t y = 0; y < f.plane_height(p); ++y)
            for (uint32_t x = 0; x < f.plane_width(p); ++x) {
                const uint32_t lx = (x << sh) + 4096 - index, ly = (y << sh) + 4096 - index;
                uint32_t       v  = (p ? 100u : 60u) + (lx + ly) / 8 % 40 + mix(lx / 4, ly / 4, 3 + (uint32_t)p) % (p ? 16 : 64);
                v += mix(x, y, 1000 + index) % 5;
                f.at(p, x, y) = (uint16_t)(v > 255 ? 255 : v);
            }
    }
}

/* Bits per second of pictures [first, last) (low delay: one packet a picture). */
double rate_over(const Result &r, uint32_t first, uint32_t last) {
    uint64_t bytes = 0;
    for (uint32_t k = first; k < last; ++k) bytes += r.packets[k].size();
    return 8.0 * (double)bytes * kFps / (last - first);
}

TEST(RcChangeEventStream, RateFollowsTheNewTargetAfterARateChange) {
    struct Case {
        uint32_t from, to;
    } cases[] = {{80000, 240000}, {240000, 80000}};
    for (const Case &c : cases) {
        SCOPED_TRACE("from " + std::to_string(c.from) + " to " + std::to_string(c.to));
        // A new bit rate, the quantizer as configured.
        uint32_t        payload[2] = {0, c.to};
        PrivateDataNode node{};
        node.type = RATE_CHANGE_EVENT;
        node.size = sizeof payload;
        node.data = payload;
        Settings s;
        s.width = 160, s.height = 96, s.frames = kFrames, s.preset = 13;
        s.paint        = paint_panned;
        s.private_data = [&node](uint32_t i) { return i == kChangeAt ? &node : nullptr; };
        s.pic_type     = [](uint32_t i) { return i == kChangeAt ? 3u : 255u; }; // changes come with key pictures
        s.tweak        = [c](UdRyxAv1EncConfiguration &cfg) {
            cfg.frame_rate_numerator   = kFps;
            cfg.frame_rate_denominator = 1;
            cfg.rate_control_mode      = 2;
            cfg.pred_structure         = 1;
            cfg.target_bit_rate        = c.from;
        };
        const Result r = intra_stream::encode_and_expect_decodes(s);
        ASSERT_EQ(r.packets.size(), kFrames);
        // A second to settle after the start and after the change.
        const double before = rate_over(r, kFps, kChangeAt);
        const double after  = rate_over(r, kChangeAt + kFps, kFrames);
        EXPECT_NEAR(before, c.from, 0.3 * c.from) << "rate before the change " << before;
        EXPECT_NEAR(after, c.to, 0.25 * c.to) << "rate after the change " << after;
    }
}

} // namespace
