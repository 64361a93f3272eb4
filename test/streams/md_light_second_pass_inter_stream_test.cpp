/*
 * Streams whose inter pictures the light second mode-decision pass decides
 * (the fast presets, random access and low delay, a texture that moves):
 * libaom and dav1d decode every packet to exactly the reconstruction, the
 * stream does not depend on the thread count, and the pass does run on the
 * inter pictures, predicting their candidates with its own prediction.
 */
#include <stdint.h>

#include <vector>

#include "support/intra_stream_fixture.h"
#include "support/lowdelay_stream_fixture.h"
#include "support/stream_case.h"

namespace {

using namespace intra_stream;

struct Structure {
    bool low_delay;
    bool light = true; /* the light pass decides some inter blocks */
};

using LightPd1Case = stream_case::StreamCase<Structure>;

const Structure kRandomAccess{false}, kLowDelay{true};
// Deeper pictures are decided in the regular pass (mode decision in high bit
// depth); the textured low-delay stream at preset 10 looks too busy for the
// light one.
const Structure kRandomAccessRegular{false, false}, kLowDelayRegular{true, false};

/* Random access with every stage thread running, or low delay (its own
 * collector, the in-loop filters off, one thread per stage). */
Result encode_case(const LightPd1Case &c, stream_case::Tweak extra = nullptr) {
    if (c.extra.low_delay)
        return lowdelay_stream::encode(stream_case::settings_of(c, [extra](UdRyxAv1EncConfiguration &cfg) {
            lowdelay_stream::low_delay(cfg);
            if (extra)
                extra(cfg);
        }));
    return encode(stream_case::settings_of(c, [extra](UdRyxAv1EncConfiguration &cfg) {
        cfg.pred_structure = 2;
        if (extra)
            extra(cfg);
    }));
}

class LightPd1InterStream : public ::testing::TestWithParam<LightPd1Case> {};

TEST_P(LightPd1InterStream, DecodersReproduceTheReconstruction) {
    const LightPd1Case &c = GetParam();
    const Result        r = encode_case(c);
    ASSERT_TRUE(r.eos);
    EXPECT_EQ(r.recons.size(), c.frames);
    expect_decodes_to_recons(r);
    if (c.extra.light)
        EXPECT_GT(r.md.light_pass_inter_blocks, 0u) << "the light pass decided no inter block";
    // Its inter candidates take the pass's own prediction.
    if (r.md.light_pass_inter_blocks > 0)
        EXPECT_GT(r.md.light_pass_plain_predictions, 0u);
}

const LightPd1Case kCases[] = {
    {"RandomAccessPanningPreset10", 160, 90, 8, 17, 10, smooth_panning, nullptr, kRandomAccess},
    {"RandomAccessPanningPreset12", 160, 90, 8, 17, 12, smooth_panning, nullptr, kRandomAccess},
    {"RandomAccessTexturedPreset13", 160, 90, 8, 17, 13, textured, nullptr, kRandomAccess},
    {"RandomAccessPanningVgaPreset11", 640, 480, 8, 9, 11, smooth_panning, nullptr, kRandomAccess},
    {"RandomAccessPanningPreset12Bit10", 160, 90, 10, 17, 12, smooth_panning, nullptr, kRandomAccessRegular},
    {"RandomAccessTexturedPreset10Bit10", 160, 90, 10, 9, 10, textured, nullptr, kRandomAccessRegular},
    {"LowDelayPanningPreset12", 160, 90, 8, 16, 12, smooth_panning, nullptr, kLowDelay},
    {"LowDelayPanningPreset13", 160, 90, 8, 16, 13, smooth_panning, nullptr, kLowDelay},
    {"LowDelayTexturedPreset10", 160, 90, 8, 16, 10, textured, nullptr, kLowDelayRegular},
    {"LowDelayPanningPreset12Bit10", 160, 90, 10, 12, 12, smooth_panning, nullptr, kLowDelayRegular},
};

INSTANTIATE_TEST_SUITE_P(Streams, LightPd1InterStream, ::testing::ValuesIn(kCases), stream_case::CaseName());

/* The pass runs per superblock on whichever EncDec thread takes it, and
 * reads its neighbours' decisions: one thread per stage, as many as the
 * machine gives and eight give the same packets and reconstructions. */
TEST(LightPd1InterStreamThreads, OneAndSeveralThreadsGiveTheSameStream) {
    const LightPd1Case cases[] = {
        {"RandomAccess", 640, 480, 8, 9, 12, smooth_panning, nullptr, kRandomAccess},
        {"RandomAccessBit10", 640, 480, 10, 9, 12, smooth_panning, nullptr, kRandomAccess},
        {"RandomAccessTwoTiles", 640, 480, 8, 9, 11, textured,
         [](UdRyxAv1EncConfiguration &c) { c.tile_columns = 1; }, kRandomAccess},
    };
    for (const LightPd1Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Result> runs;
        for (uint32_t lp : {1u, 0u, 8u}) {
            runs.push_back(encode_case(c, [lp](UdRyxAv1EncConfiguration &cfg) { cfg.level_of_parallelism = lp; }));
            ASSERT_TRUE(runs.back().eos);
        }
        expect_runs_alike(runs);
    }
}

/* The pass decides inter blocks only where the levels turn it on for inter
 * pictures: not at all in an all-intra stream nor at the slower presets,
 * where every inter picture's light-PD1 level is 0; at the fast presets the
 * pictures above the base layer get it. */
TEST(LightPd1InterStreamCount, RunsOnInterPicturesOfTheFastPresetsOnly) {
    struct Row {
        const char *what;
        int8_t      preset;
        bool        all_intra;
        bool        runs;
    } rows[] = {
        {"all intra at preset 12", 12, true, false},
        {"random access at preset 6", 6, false, false},
        {"random access at preset 12", 12, false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Settings s;
        s.width          = 160;
        s.height         = 90;
        s.frames         = 9;
        s.preset         = row.preset;
        s.paint          = smooth_panning;
        const bool intra = row.all_intra;
        s.tweak          = [intra](UdRyxAv1EncConfiguration &cfg) {
            if (intra)
                all_intra(cfg);
        };
        const Result r = encode(s);
        ASSERT_TRUE(r.eos);
        EXPECT_EQ(r.md.light_pass_inter_blocks > 0, row.runs);
        // The pass's own inter prediction serves it alone.
        EXPECT_EQ(r.md.light_pass_plain_predictions > 0, row.runs) << r.md.light_pass_plain_predictions;
    }
}

} // namespace
