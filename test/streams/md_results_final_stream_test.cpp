/*
 * Streams at the presets whose levels let mode decision code the picture
 * itself (no encode pass where its second pass wrote the final
 * reconstruction and coefficients, into the picture and the superblock's
 * coefficient buffer directly or through each block's own pictures): libaom
 * and dav1d decode every packet to exactly the reconstruction, random
 * access, low delay and all intra; the path does run where it is on (8-bit
 * input above preset 2, 10-bit above preset 7, whichever shapes and depths
 * the second pass tests) and nowhere else; one and several threads give the same stream.
 */
#include <stdint.h>

#include "support/md_stream_layouts.h"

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
    const FinalCase &c = GetParam();
    const Result     r = md_stream::encode(c, c.extra.layout);
    ASSERT_TRUE(r.eos);
    EXPECT_EQ(r.recons.size(), c.frames);
    expect_decodes_to_recons(r);
    EXPECT_EQ(r.md.final_superblocks > 0, c.extra.final);
}

const Expect kRa{Layout::kRandomAccess, true}, kLd{Layout::kLowDelay, true}, kAi{Layout::kAllIntra, true};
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
    // Second passes over several shapes and depths (non-square shapes up
    // to preset 7 and on intra pictures; 4-wide and 4-high blocks at
    // preset 3): each block's own pictures carry the winners' output.
    {"RandomAccessTexturedPreset3", 160, 90, 8, 9, 3, textured, nullptr, kRa},
    {"RandomAccessPanningPreset5", 160, 90, 8, 17, 5, smooth_panning, nullptr, kRa},
    {"LowDelayTexturedPreset4", 160, 90, 8, 6, 4, textured, nullptr, kLd},
    {"AllIntraTexturedPreset6", 160, 90, 8, 3, 6, textured, nullptr, kAi},
    {"AllIntraTexturedPreset11", 160, 90, 8, 3, 11, textured, nullptr, kAi},
    {"AllIntraBarsPreset13", 160, 90, 8, 3, 13, colour_bars, nullptr, kAi},
    // Deeper input above preset 7: stage 3 and the final selection switch
    // to its high-bit-depth samples and the 8-bit copy is split off
    // afterwards (the light second pass likewise: MdResultsFinalLightStream).
    {"RandomAccessTexturedPreset10Bit10", 160, 90, 10, 9, 10, textured, nullptr, kRa},
    {"RandomAccessPanningPreset8Bit10", 160, 90, 10, 17, 8, smooth_panning, nullptr, kRa},
    {"RandomAccessPanningVgaPreset12Bit10", 640, 480, 10, 9, 12, smooth_panning, nullptr, kRa},
    {"RandomAccessTwoTilesPreset9Bit10", 640, 480, 10, 5, 9, textured,
     [](UdRyxAv1EncConfiguration &cfg) { cfg.tile_columns = 1; }, kRa},
    {"LowDelayPanningPreset8Bit10", 160, 90, 10, 12, 8, smooth_panning, nullptr, kLd},
    {"LowDelayTexturedPreset12Bit10", 160, 90, 10, 12, 12, textured, nullptr, kLd},
    {"AllIntraTexturedPreset9Bit10", 160, 90, 10, 3, 9, textured, nullptr, kAi},
    {"AllIntraTexturedPreset12Bit10", 160, 90, 10, 3, 12, textured, nullptr, kAi},
    {"AllIntraBarsPreset13Bit10", 160, 90, 10, 3, 13, colour_bars, nullptr, kAi},
    // 128x128 superblocks (coarse quantizers at presets 2 to 5 from 480x360
    // on): blocks 128 wide or high have one chroma unit per 64x64 luma unit,
    // each reconstructed where it lies.
    {"RandomAccessPanningPreset4Qp60", 480, 360, 8, 5, 4, smooth_panning,
     [](UdRyxAv1EncConfiguration &cfg) { cfg.qp = 60; }, kRa},
    // The encode pass codes every superblock: the slow presets (up to 7
    // for deeper input).
    {"RandomAccessTexturedPreset2", 160, 90, 8, 9, 2, textured, nullptr, kRaOff},
    {"AllIntraTexturedPreset1", 160, 90, 8, 2, 1, textured, nullptr, kAiOff},
    {"RandomAccessTexturedPreset7Bit10", 160, 90, 10, 9, 7, textured, nullptr, kRaOff},
    {"AllIntraTexturedPreset6Bit10", 160, 90, 10, 3, 6, textured, nullptr, kAiOff},
};

INSTANTIATE_TEST_SUITE_P(Presets, MdResultsFinalStream, ::testing::ValuesIn(kCases), stream_case::CaseName());

/* Mode decision writes the reconstruction and coefficients of its
 * superblocks on whichever EncDec thread takes them: one thread per stage,
 * as many as the machine gives and eight give the same packets and
 * reconstructions. */
class MdResultsFinalStreamThreads : public ::testing::TestWithParam<FinalCase> {};

TEST_P(MdResultsFinalStreamThreads, OneAndSeveralThreadsGiveTheSameStream) {
    const FinalCase &c = GetParam();
    md_stream::expect_thread_counts_alike(c, c.extra.layout);
}

const FinalCase kThreadCases[] = {
    {"RandomAccess", 640, 480, 8, 9, 8, smooth_panning, nullptr, kRa},
    {"RandomAccessTwoTiles", 640, 480, 8, 9, 12, textured,
     [](UdRyxAv1EncConfiguration &cfg) { cfg.tile_columns = 1; }, kRa},
    {"LowDelay", 640, 480, 8, 6, 12, smooth_panning, nullptr, kLd},
    // Blocks' own pictures, and coefficient CDFs adapted per superblock.
    {"RandomAccessPreset4", 160, 96, 8, 9, 4, textured, nullptr, kRa},
    {"AllIntraPreset6", 320, 192, 8, 2, 6, textured, nullptr, kAi},
    {"RandomAccessBit10", 640, 480, 10, 9, 8, smooth_panning, nullptr, kRa},
    {"LowDelayPreset9Bit10", 320, 192, 10, 6, 9, textured, nullptr, kLd},
    {"AllIntraPreset10Bit10", 320, 192, 10, 2, 10, textured, nullptr, kAi},
};

INSTANTIATE_TEST_SUITE_P(Presets, MdResultsFinalStreamThreads, ::testing::ValuesIn(kThreadCases),
                         stream_case::CaseName());

} // namespace
