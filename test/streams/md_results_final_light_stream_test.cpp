/*
 * Streams where mode decision codes the picture itself in the cases that
 * kept the encode pass before: the light second pass on 10-bit input (the
 * winner of its 8-bit fast stage is costed, coded and reconstructed on the
 * high-bit-depth samples, the 8-bit copy is split off afterwards and both
 * widths of the edges are kept), and lossless pictures (4x4 transforms in
 * the order the writer reads them). libaom and dav1d decode every packet to
 * exactly the reconstruction; the path really runs there (no encode pass);
 * one and several threads give the same stream. Intra pictures of 10-bit
 * input are decided on high-bit-depth samples at every preset, so the light
 * pass never sees them: no all-intra row for it.
 */
#include <stdint.h>

#include "support/md_stream_layouts.h"

namespace {

using namespace intra_stream;
using md_stream::Layout;

struct Expect {
    Layout layout;
};

using LightFinalCase = stream_case::StreamCase<Expect>;

class MdResultsFinalLightStream : public ::testing::TestWithParam<LightFinalCase> {};

TEST_P(MdResultsFinalLightStream, DecodersReproduceTheReconstruction) {
    const LightFinalCase &c = GetParam();
    const Result          r = md_stream::encode(c, c.extra.layout);
    ASSERT_TRUE(r.eos);
    EXPECT_EQ(r.recons.size(), c.frames);
    expect_decodes_to_recons(r);
    EXPECT_GT(r.md.light_pass_final_blocks, 0u) << "the light second pass never coded a block itself";
    EXPECT_GT(r.md.final_superblocks, 0u);
}

const Expect kRa{Layout::kRandomAccess}, kLd{Layout::kLowDelay}, kAi{Layout::kAllIntra};

const LightFinalCase kCases[] = {
    {"RandomAccessPanningPreset10Bit10", 160, 90, 10, 17, 10, smooth_panning, nullptr, kRa},
    {"RandomAccessTexturedPreset12Bit10", 160, 90, 10, 17, 12, textured, nullptr, kRa},
    {"RandomAccessPanningPreset13Bit10", 160, 90, 10, 17, 13, smooth_panning, nullptr, kRa},
    {"RandomAccessTwoTilesPreset12Bit10", 640, 480, 10, 5, 12, textured,
     [](UdRyxAv1EncConfiguration &cfg) { cfg.tile_columns = 1; }, kRa},
    {"LowDelayPanningPreset12Bit10", 160, 90, 10, 12, 12, smooth_panning, nullptr, kLd},
    {"LowDelayTexturedPreset13Bit10", 160, 90, 10, 12, 13, textured, nullptr, kLd},
    {"RandomAccessBarsPreset11Bit10", 160, 90, 10, 9, 11, colour_bars, nullptr, kRa},
    {"RandomAccessTexturedPreset9Bit10", 160, 90, 10, 9, 9, textured, nullptr, kRa},
};

INSTANTIATE_TEST_SUITE_P(Presets, MdResultsFinalLightStream, ::testing::ValuesIn(kCases), stream_case::CaseName());

/* Lossless pictures: mode decision's final coefficients (4x4 transforms
 * only) are what the writer codes, and the reconstruction is the source. */
void lossless(UdRyxAv1EncConfiguration &cfg) {
    cfg.rate_control_mode = 0;
    cfg.qp                = 0;
    cfg.lossless          = true;
}

class MdResultsFinalLosslessStream : public ::testing::TestWithParam<LightFinalCase> {};

TEST_P(MdResultsFinalLosslessStream, DecodersReproduceTheSource) {
    const LightFinalCase &c = GetParam();
    const Result          r = md_stream::encode(c, c.extra.layout, lossless);
    ASSERT_TRUE(r.eos);
    ASSERT_EQ(r.recons.size(), c.frames);
    expect_decodes_to_recons(r);
    EXPECT_EQ(first_difference(r.recons, r.sources), "") << "the reconstruction is not the source";
    EXPECT_GT(r.md.final_superblocks, 0u) << "the encode pass coded every superblock";
}

const LightFinalCase kLosslessCases[] = {
    {"AllIntraTexturedPreset8", 160, 90, 8, 2, 8, textured, nullptr, kAi},
    {"AllIntraBarsPreset13", 160, 90, 8, 2, 13, colour_bars, nullptr, kAi},
    {"RandomAccessPanningPreset10", 160, 90, 8, 9, 10, smooth_panning, nullptr, kRa},
    {"RandomAccessTexturedPreset4", 96, 64, 8, 5, 4, textured, nullptr, kRa},
    {"LowDelayTexturedPreset12", 160, 90, 8, 6, 12, textured, nullptr, kLd},
    {"AllIntraTexturedPreset9Bit10", 160, 90, 10, 2, 9, textured, nullptr, kAi},
    {"RandomAccessPanningPreset12Bit10", 160, 90, 10, 9, 12, smooth_panning, nullptr, kRa},
    {"LowDelayTexturedPreset10Bit10", 160, 90, 10, 6, 10, textured, nullptr, kLd},
    {"RandomAccessTwoTilesPreset11", 256, 128, 8, 5, 11, textured,
     [](UdRyxAv1EncConfiguration &cfg) { cfg.tile_columns = 1; }, kRa},
    {"RandomAccessOdd71x45Preset6", 71, 45, 8, 5, 6, textured, nullptr, kRa},
    // Palette and intra block copy among the 4x4 transforms.
    {"AllIntraScreenContentPreset8", 128, 64, 8, 2, 8, colour_bars,
     [](UdRyxAv1EncConfiguration &cfg) { cfg.screen_content_mode = 1; }, kAi},
    {"AllIntraScreenContentPreset10Bit10", 128, 64, 10, 2, 10, colour_bars,
     [](UdRyxAv1EncConfiguration &cfg) { cfg.screen_content_mode = 1; }, kAi},
};

INSTANTIATE_TEST_SUITE_P(Presets, MdResultsFinalLosslessStream, ::testing::ValuesIn(kLosslessCases),
                         stream_case::CaseName());

/* Mode decision writes the final output of its superblocks on whichever
 * EncDec thread takes them. */
TEST(MdResultsFinalLightLosslessThreads, OneAndSeveralThreadsGiveTheSameStream) {
    const LightFinalCase cases[] = {
        {"RandomAccessBit10", 320, 240, 10, 9, 12, smooth_panning, nullptr, kRa},
        {"LowDelayTwoTilesBit10", 640, 480, 10, 5, 13, textured,
         [](UdRyxAv1EncConfiguration &cfg) { cfg.tile_columns = 1; }, kLd},
        {"LosslessRandomAccess", 320, 192, 8, 9, 10, textured, lossless, kRa},
        {"LosslessAllIntraBit10", 320, 192, 10, 2, 9, textured, lossless, kAi},
    };
    for (const LightFinalCase &c : cases) md_stream::expect_thread_counts_alike(c, c.extra.layout);
}

} // namespace
