/*
 * Streams at the presets whose levels let mode decision code the picture
 * itself (no encode pass where it wrote its output into the picture and the
 * superblock's coefficient buffer): libaom and dav1d decode every packet to
 * exactly the reconstruction, 8 and 10 bits, random access, low delay and
 * all intra; the path does run where it is on (8-bit input above preset 2,
 * superblocks whose second pass tests one shape at the predicted depths)
 * and nowhere else; one and several threads give the same stream.
 */
#include <stdint.h>

#include "md_finalize.h"
#include "md_stream_layouts.h"

namespace {

using namespace intra_stream;
using md_stream::Layout;

struct Expect {
    Layout layout;
    bool   final; /* some superblock is coded from mode decision's output alone */
};

using FinalCase = stream_case::StreamCase<Expect>;

class MdResultsFinalStream : public ::testing::TestWithParam<FinalCase> {};

TEST_P(MdResultsFinalStream, DecodersReproduceTheReconstruction) {
    const FinalCase &c      = GetParam();
    const uint64_t   before = md_final_superblock_count();
    const Result     r      = md_stream::encode(c, c.extra.layout);
    ASSERT_TRUE(r.eos);
    EXPECT_EQ(r.recons.size(), c.frames);
    expect_decodes_to_recons(r);
    EXPECT_EQ(md_final_superblock_count() > before, c.extra.final);
}

const Expect kRa{Layout::kRandomAccess, true}, kLd{Layout::kLowDelay, true};
const Expect kRaOff{Layout::kRandomAccess, false}, kAiOff{Layout::kAllIntra, false};

const FinalCase kCases[] = {
    {"RandomAccessTexturedPreset8", 160, 90, 8, 17, 8, textured, nullptr, kRa},
    {"RandomAccessPanningPreset10", 160, 90, 8, 17, 10, smooth_panning, nullptr, kRa},
    {"RandomAccessPanningPreset13", 160, 90, 8, 17, 13, smooth_panning, nullptr, kRa},
    {"RandomAccessPanningVgaPreset12", 640, 480, 8, 9, 12, smooth_panning, nullptr, kRa},
    {"RandomAccessTwoTilesPreset9", 640, 480, 8, 5, 9, textured,
     [](UdRyxAv1EncConfiguration &cfg) { cfg.tile_columns = 1; }, kRa},
    {"LowDelayPanningPreset8", 160, 90, 8, 12, 8, smooth_panning, nullptr, kLd},
    {"LowDelayTexturedPreset12", 160, 90, 8, 12, 12, textured, nullptr, kLd},
    // The encode pass codes every superblock: the slow presets; where the
    // second pass tests several shapes or depths (the presets up to 7, and
    // intra pictures, whose levels test non-square shapes); deeper input
    // (whose final candidates would need high-bit-depth samples).
    {"RandomAccessTexturedPreset2", 160, 90, 8, 9, 2, textured, nullptr, kRaOff},
    {"RandomAccessTexturedPreset3", 160, 90, 8, 9, 3, textured, nullptr, kRaOff},
    {"RandomAccessPanningPreset5", 160, 90, 8, 17, 5, smooth_panning, nullptr, kRaOff},
    {"AllIntraTexturedPreset1", 160, 90, 8, 2, 1, textured, nullptr, kAiOff},
    {"AllIntraTexturedPreset6", 160, 90, 8, 3, 6, textured, nullptr, kAiOff},
    {"AllIntraTexturedPreset11", 160, 90, 8, 3, 11, textured, nullptr, kAiOff},
    {"AllIntraBarsPreset13", 160, 90, 8, 3, 13, colour_bars, nullptr, kAiOff},
    {"RandomAccessTexturedPreset10Bit10", 160, 90, 10, 9, 10, textured, nullptr, kRaOff},
    {"AllIntraTexturedPreset12Bit10", 160, 90, 10, 3, 12, textured, nullptr, kAiOff},
};

INSTANTIATE_TEST_SUITE_P(Presets, MdResultsFinalStream, ::testing::ValuesIn(kCases), stream_case::CaseName());

/* Mode decision writes the reconstruction and coefficients of its
 * superblocks on whichever EncDec thread takes them: one thread per stage,
 * as many as the machine gives and eight give the same packets and
 * reconstructions. */
TEST(MdResultsFinalStreamThreads, OneAndSeveralThreadsGiveTheSameStream) {
    const FinalCase cases[] = {
        {"RandomAccess", 640, 480, 8, 9, 8, smooth_panning, nullptr, kRa},
        {"RandomAccessTwoTiles", 640, 480, 8, 9, 12, textured,
         [](UdRyxAv1EncConfiguration &cfg) { cfg.tile_columns = 1; }, kRa},
        {"LowDelay", 640, 480, 8, 6, 12, smooth_panning, nullptr, kLd},
    };
    for (const FinalCase &c : cases) md_stream::expect_thread_counts_alike(c, c.extra.layout);
}

} // namespace
