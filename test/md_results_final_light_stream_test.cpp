/*
 * Streams where the light second pass codes the picture itself on 10-bit
 * input: the winner of its 8-bit fast stage is costed, coded and
 * reconstructed on the high-bit-depth samples, the 8-bit copy is split off
 * afterwards and both widths of the edges are kept. libaom and dav1d decode
 * every packet to exactly the reconstruction; the pass really decides
 * blocks with final results there (no encode pass); one and several
 * threads give the same stream.
 */
#include <stdint.h>

#include "md_finalize.h"
#include "md_light_pd1.h"
#include "md_stream_layouts.h"

namespace {

using namespace intra_stream;
using md_stream::Layout;

struct Expect {
    Layout layout;
};

using LightFinalCase = stream_case::StreamCase<Expect>;

class MdResultsFinalLightStream : public ::testing::TestWithParam<LightFinalCase> {};

TEST_P(MdResultsFinalLightStream, DecodersReproduceTheReconstruction) {
    const LightFinalCase &c      = GetParam();
    const uint64_t        light  = light_pd1_final_block_count();
    const uint64_t        final  = md_final_superblock_count();
    const Result          r      = md_stream::encode(c, c.extra.layout);
    ASSERT_TRUE(r.eos);
    EXPECT_EQ(r.recons.size(), c.frames);
    expect_decodes_to_recons(r);
    EXPECT_GT(light_pd1_final_block_count(), light) << "the light second pass never coded a block itself";
    EXPECT_GT(md_final_superblock_count(), final);
}

const Expect kRa{Layout::kRandomAccess}, kLd{Layout::kLowDelay};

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

TEST(MdResultsFinalLightStreamThreads, OneAndSeveralThreadsGiveTheSameStream) {
    const LightFinalCase cases[] = {
        {"RandomAccessBit10", 320, 240, 10, 9, 12, smooth_panning, nullptr, kRa},
        {"LowDelayTwoTilesBit10", 640, 480, 10, 5, 13, textured,
         [](UdRyxAv1EncConfiguration &cfg) { cfg.tile_columns = 1; }, kLd},
    };
    for (const LightFinalCase &c : cases) md_stream::expect_thread_counts_alike(c, c.extra.layout);
}

} // namespace
