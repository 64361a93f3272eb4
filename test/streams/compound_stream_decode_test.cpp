/* Streams whose blocks code compound prediction of every kind (average,
 * distance-weighted, wedge and difference-weighted masks) and inter-intra,
 * at the slow presets that search them, low delay and random access, 8 and
 * 10 bits: libaom and dav1d decode every picture to exactly the
 * reconstruction, and a reader of the AV1 syntax reads every frame to its
 * exit. The content is made for those tools: two textures that move apart,
 * joined along moving diagonal edges (a block straddling an edge predicts
 * each side from another reference: wedges and difference masks), over a
 * cross-fade between them (a weighted sum of two references). */
#include <stdint.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/coded_frames_helper.h"
#include "gtest/gtest.h"
#include "support/inter_stream_reader.h"
#include "support/lowdelay_stream_fixture.h"
#include "support/stream_case.h"

namespace {

using intra_stream::Frame;
using intra_stream::Result;
using intra_stream::Settings;

uint32_t texture(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = (x * 2654435761u) ^ (y * 2246822519u) ^ (seed * 3266489917u);
    h ^= h >> 15;
    return ((x / 6 + y / 5 + seed) % 3) * 50 + (h % 40) + ((x * 3 + y * (2 + seed)) & 63);
}

void crossing_layers(Frame &f, uint32_t k) {
    const uint32_t max = (1u << f.bit_depth) - 1;
    for (int p = 0; p < 3; ++p)
        for (uint32_t y = 0; y < f.plane_height(p); ++y)
            for (uint32_t x = 0; x < f.plane_width(p); ++x) {
                const uint32_t s = p ? 2 : 1, lx = x * s, ly = y * s;
                const uint32_t a = texture(lx + 2 * k + 64, ly, 1 + p), b = texture(lx + 200 - 2 * k, ly + k, 7 + p);
                uint32_t       v;
                if (ly < f.height / 2) {
                    v = ((lx + 2 * ly + 5 * k) / 24) % 2 ? a : b;
                } else {
                    const uint32_t w = (k * 5) % 17; // weight of a in sixteenths
                    v                = (a * w + b * (16 - w)) / 16;
                }
                v <<= f.bit_depth - 8;
                f.at(p, x, y) = (uint16_t)(v > max ? max : v);
            }
}

// Compound types as the reader reports them.
enum : uint32_t { AVERAGE = 1 << 0, DISTANCE = 1 << 1, WEDGE = 1 << 2, DIFFWTD = 1 << 3, INTER_INTRA = 1 << 4 };

struct Compound {
    bool     low_delay; /* else random access */
    uint32_t tools;     /* what the stream must carry for the case to mean anything */
};

using Case = stream_case::StreamCase<Compound>;

/* Low delay codes without the in-loop filters: deblocking, CDEF and
 * restoration as the preset sets them. */
void with_in_loop_filters(UdRyxAv1EncConfiguration &cfg) {
    cfg.enable_dlf_flag    = true;
    cfg.enable_cdef        = -1;
    cfg.enable_restoration = -1;
}

class CompoundStream : public ::testing::TestWithParam<Case> {};

TEST_P(CompoundStream, DecodesToTheReconstruction) {
    const Case  &c = GetParam();
    const Result r = coded_frames::encode(stream_case::settings_of(c), c.extra.low_delay,
                                          600000); // the slowest presets on a loaded machine
    ASSERT_TRUE(r.eos);
    intra_stream::expect_decodes_to_recons(r);

    uint32_t seen = 0;
    coded_frames::for_each_coded_frame(r, [&](const inter_stream::ParsedFrame &f) {
        for (const av1_tile::Block &b : f.blocks) {
            if (!b.is_inter)
                continue;
            if (b.ref_frame[1] > 0)
                seen |= 1u << b.compound_type; // 0 average, 1 distance, 2 wedge, 3 difference-weighted
            if (b.interintra)
                seen |= INTER_INTRA;
        }
    });
    EXPECT_EQ(seen & c.extra.tools, c.extra.tools) << "compound tools coded: " << seen;
}

// The compound searches (masks, distance weights, the prediction store)
// keep no state between superblocks that threads could reorder: one thread
// and as many as the machine gives code the same stream.
TEST(CompoundStreamThreads, OneAndSeveralThreadsGiveTheSameStream) {
    Result runs[2];
    for (int t = 0; t < 2; ++t) {
        Settings s;
        s.width = 160, s.height = 90, s.bit_depth = 8, s.frames = 5, s.preset = 2;
        s.paint = crossing_layers;
        s.tweak = [t](UdRyxAv1EncConfiguration &cfg) {
            cfg.pred_structure       = 2;
            cfg.level_of_parallelism = t ? 0 : 1;
        };
        runs[t] = intra_stream::encode(s, 600000);
        ASSERT_TRUE(runs[t].eos);
    }
    EXPECT_EQ(intra_stream::packet_differences(runs[0], runs[1]), "");
}

INSTANTIATE_TEST_SUITE_P(
    Streams, CompoundStream,
    ::testing::Values(Case{"LowDelayPreset1", 160, 90, 8, 10, 1, crossing_layers, nullptr,
                           {true, AVERAGE | DISTANCE | WEDGE | DIFFWTD | INTER_INTRA}},
                      Case{"LowDelayPreset2TenBit", 160, 90, 10, 10, 2, crossing_layers, nullptr,
                           {true, AVERAGE | WEDGE | DIFFWTD}},
                      Case{"LowDelayPreset2Filtered", 160, 90, 8, 10, 2, crossing_layers, with_in_loop_filters,
                           {true, AVERAGE | WEDGE | DIFFWTD}},
                      Case{"LowDelayPreset0TenBit", 160, 90, 10, 4, 0, crossing_layers, nullptr,
                           {true, AVERAGE | WEDGE | DIFFWTD}},
                      Case{"RandomAccessPreset2", 160, 90, 8, 5, 2, crossing_layers,
                           intra_stream::without_in_loop_filters, {false, AVERAGE | WEDGE | DIFFWTD | INTER_INTRA}},
                      Case{"RandomAccessPreset1TenBitFiltered", 160, 90, 10, 5, 1, crossing_layers, nullptr,
                           {false, AVERAGE | WEDGE | DIFFWTD}}),
    stream_case::CaseName());

} // namespace
