/* Streams with loop restoration: a panning camera texture with sensor noise,
 * random access, at the presets whose restoration levels search Wiener
 * filters (presets up to 8, pictures below the top layer) and self-guided
 * filters (presets 0 to 3). The units the search keeps reach the tiles,
 * and libaom and dav1d decode every picture to exactly the reconstruction;
 * above preset 8 no frame codes a restoration type. Resized and super-resolved
 * pictures are restored too. */
#include <stdint.h>

#include <string>

#include "gtest/gtest.h"
#include "support/coded_frames_helper.h"
#include "support/scaled_stream_compare.h"
#include "support/xorshift_noise.h"

namespace {

using intra_stream::Frame;
using intra_stream::Result;

int tri(int x, int period) {
    const int m = ((x % period) + period) % period;
    return m < period / 2 ? m : period - m;
}

/* Ramps and triangle waves that pan left and down, with uniform noise of
 * +-2 in luma and +-1 in chroma: what a coded picture blurs and rings on. */
void noisy_pan(Frame &f, uint32_t index) {
    XorshiftNoise noise{0x9E3779B9u ^ (index * 40503u + 1u)};
    const int k = (int)index, max = (1 << f.bit_depth) - 1, shift = (int)f.bit_depth - 8;
    for (uint32_t r = 0; r < f.height; ++r)
        for (uint32_t c = 0; c < f.width; ++c) {
            const int x = (int)c - 3 * k, y = (int)r + k;
            int       s = 30 + (int)(r * 160 / f.height) + tri(2 * x, 40) + (tri(x - 2 * y, 18) << 1);
            s           = (s << shift) + noise.around(2);
            f.at(0, c, r) = (uint16_t)(s < 0 ? 0 : s > max ? max : s);
        }
    for (int p = 1; p < 3; ++p)
        for (uint32_t r = 0; r < f.plane_height(p); ++r)
            for (uint32_t c = 0; c < f.plane_width(p); ++c) {
                const int x = (int)c - 3 * k / 2, y = (int)r + k / 2;
                int       s = p == 1 ? 100 + tri(x, 50) : 150 - tri(y, 40);
                s           = (s << shift) + noise.around(1);
                f.at(p, c, r) = (uint16_t)(s < 0 ? 0 : s > max ? max : s);
            }
}

/* The same camera over gentler waves and a fine diagonal pattern. */
void noisy_waves(Frame &f, uint32_t index) {
    XorshiftNoise noise{0x7F4A7C15u ^ (index * 40503u + 1u)};
    const int k = (int)index, max = (1 << f.bit_depth) - 1, shift = (int)f.bit_depth - 8;
    for (int p = 0; p < 3; ++p)
        for (uint32_t r = 0; r < f.plane_height(p); ++r)
            for (uint32_t c = 0; c < f.plane_width(p); ++c) {
                const int s = p ? 2 : 1, x = (int)c * s + 2 * k, y = (int)r * s;
                int v = p ? 128 + tri(y, 30) - 15
                          : 40 + tri(x, 96) + tri(y, 64) + (tri(x + y, 24) >> 1) + ((x * 3 + y * 5) & 15);
                v             = (v << shift) + noise.around(p ? 1 : 2);
                f.at(p, c, r) = (uint16_t)(v < 0 ? 0 : v > max ? max : v);
            }
}

struct Expect {
    bool wiener, self_guided; /* units of the type must appear */
    bool self_guided_searched; /* the preset's self-guided level is on */
    bool any;                  /* a frame may code a restoration type at all */
};

using Case = stream_case::StreamCase<Expect>;

struct Seen {
    int frames_with_types = 0;
    int units[3]          = {}; /* by unit type: none, Wiener, self-guided */
};

Seen read_restoration(const Result &r) {
    Seen s;
    coded_frames::for_each_coded_frame(r, [&](const inter_stream::ParsedFrame &f) {
        s.frames_with_types += f.fh.uses_lr ? 1 : 0;
        for (const av1_tile::LrUnit &u : f.lr_units)
            if (u.type >= 0 && u.type < 3)
                ++s.units[u.type];
    });
    return s;
}

class RestorationStream : public ::testing::TestWithParam<Case> {};

TEST_P(RestorationStream, UnitsReachTheTilesAndDecodeToTheReconstruction) {
    const Case  &c = GetParam();
    const Result r = coded_frames::encode(stream_case::settings_of(c), false, 600000);
    ASSERT_TRUE(r.eos);
    intra_stream::expect_decodes_to_recons(r);
    const Seen s = read_restoration(r);
    if (c.extra.wiener)
        EXPECT_GT(s.units[1], 0) << "no Wiener unit";
    if (c.extra.self_guided)
        EXPECT_GT(s.units[2], 0) << "no self-guided unit";
    if (!c.extra.self_guided_searched)
        EXPECT_EQ(s.units[2], 0) << "self-guided units where the level is off";
    if (!c.extra.any)
        EXPECT_EQ(s.frames_with_types, 0) << "restoration where the preset turns it off";
}

void crf(UdRyxAv1EncConfiguration &cfg) { cfg.qp = 45; }

/* Pictures coded 8/13 wide and restored after the normative upscaling. */
void super_resolved(UdRyxAv1EncConfiguration &cfg) {
    crf(cfg);
    cfg.superres_mode     = SUPERRES_MODE_FIXED;
    cfg.superres_denom    = 13;
    cfg.superres_kf_denom = 13;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, RestorationStream,
    ::testing::Values(Case{"Preset2", 320, 256, 8, 5, 2, noisy_pan, crf, {true, false, true, true}},
                      Case{"Preset2Waves", 320, 256, 8, 3, 2, noisy_waves, crf, {false, true, true, true}},
                      Case{"Preset4", 320, 256, 8, 9, 4, noisy_pan, crf, {true, false, false, true}},
                      Case{"Preset8", 320, 256, 8, 9, 8, noisy_pan, crf, {true, false, false, true}},
                      Case{"Preset8TenBit", 320, 256, 10, 9, 8, noisy_pan, crf, {true, false, false, true}},
                      Case{"Preset10", 320, 256, 8, 9, 10, noisy_pan, crf, {false, false, false, false}},
                      // Units counted on the upscaled width, filtered after the upscaling.
                      Case{"Preset2SuperResolved", 320, 180, 8, 3, 2, noisy_waves, super_resolved,
                           {false, false, true, true}},
                      // Units whose columns follow the upscaled width (the stream reader
                      // must take the denominator): both types at 10 bits, and a picture
                      // of one superblock row whose units end past its coded columns.
                      Case{"Preset2SuperResolvedTenBit", 320, 180, 10, 3, 2, noisy_waves, super_resolved,
                           {true, true, true, true}},
                      Case{"Preset2SuperResolvedTenBitOneRow", 400, 90, 10, 3, 2, noisy_pan, super_resolved,
                           {true, true, true, true}}),
    stream_case::CaseName());

// Resized pictures have fewer units than the input (three columns of units
// across 640, two across the coded 427) and context rows of the coded width.
// Decoded pictures are compared over their coded size.
TEST(RestorationResizedStream, UnitsOfTheCodedSizeDecodeToTheReconstruction) {
    intra_stream::Settings s;
    s.width = 640, s.height = 360, s.bit_depth = 8, s.frames = 5, s.preset = 4;
    s.paint = noisy_pan;
    s.tweak = [](UdRyxAv1EncConfiguration &cfg) {
        crf(cfg);
        cfg.resize_mode     = RESIZE_MODE_FIXED;
        cfg.resize_denom    = 12;
        cfg.resize_kf_denom = 12;
    };
    Result r;
    r.eos = true;
    scaled_stream::encode_and_expect_scaled_decodes(s, &r.packets);
    const Seen seen = read_restoration(r);
    EXPECT_GT(seen.frames_with_types, 0) << "no frame codes restoration";
    EXPECT_GT(seen.units[1], 0) << "no Wiener unit";
}

// The segment searches of a picture run in several threads; the decisions
// do not depend on which thread searched which segment.
TEST(RestorationStreamThreads, OneAndSeveralThreadsGiveTheSameStream) {
    Result runs[2];
    for (int t = 0; t < 2; ++t) {
        intra_stream::Settings s;
        s.width = 320, s.height = 256, s.bit_depth = 8, s.frames = 3, s.preset = 2;
        s.paint = noisy_waves; // Wiener and self-guided searched
        s.tweak = [t](UdRyxAv1EncConfiguration &cfg) {
            cfg.pred_structure       = 2;
            cfg.qp                   = 45;
            cfg.level_of_parallelism = t ? 0 : 1;
        };
        runs[t] = intra_stream::encode(s, 600000);
        ASSERT_TRUE(runs[t].eos);
    }
    EXPECT_GT(read_restoration(runs[0]).units[2], 0);
    EXPECT_EQ(intra_stream::packet_differences(runs[0], runs[1]), "");
}

} // namespace
