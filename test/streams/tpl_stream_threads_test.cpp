/* TPL in whole encodes at the presets whose TPL refines vectors to sub-pel
 * positions and searches the directional intra modes: the TPL statistics,
 * and so the quantizers they steer, may not depend on how many threads the
 * dispensers and the other stages run on. */
#include <stdint.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/intra_stream_fixture.h"

namespace {

using intra_stream::Frame;
using intra_stream::Result;
using intra_stream::Settings;

// A textured picture panned by a third of a sample per picture, so that the
// best vectors are fractional, with diagonal stripes the directional modes
// predict.
void panned(Frame &f, uint32_t index) {
    for (int p = 0; p < 3; ++p)
        for (uint32_t y = 0; y < f.plane_height(p); ++y)
            for (uint32_t x = 0; x < f.plane_width(p); ++x) {
                const uint32_t lx = (3 * (x << (p ? 1 : 0)) + index) / 3, ly = y << (p ? 1 : 0);
                const uint32_t t  = (lx + ly) % 24;
                uint32_t       v  = 40 + 7 * (t < 12 ? t : 24 - t) + ((lx * 7 + ly * 13) % 17);
                if (lx > f.width / 2)
                    v += ((lx * 2654435761u) >> 28) ^ ((ly * 40503u) >> 12 & 15);
                f.at(p, x, y) = (uint16_t)(v > 255 ? 255 : v);
            }
}

TEST(TplStreamThreads, SubpelAndDirectionalSearchesDoNotDependOnTheThreadCount) {
    for (int8_t preset : {2}) {
        SCOPED_TRACE("preset " + std::to_string(preset));
        Settings s;
        s.width  = 192;
        s.height = 128;
        s.frames = 6;
        s.preset = preset;
        s.paint  = panned;
        std::vector<Result> runs;
        for (uint32_t lp : {1u, 6u}) {
            s.tweak = [lp](UdRyxAv1EncConfiguration &c) {
                c.level_of_parallelism = lp;
                c.hierarchical_levels  = 2;
            };
            runs.push_back(intra_stream::encode(s));
            ASSERT_TRUE(runs.back().eos);
        }
        intra_stream::expect_decodes_to_recons(runs[0]);
        EXPECT_EQ(intra_stream::packet_differences(runs[0], runs[1]), "");
    }
}

} // namespace
