/*
 * 10-bit streams at the presets whose levels decide inter pictures on 8-bit
 * samples (the picture's own high-bit-depth level, not the sequence's),
 * where the light second pass then decides them: libaom and dav1d decode
 * every packet to exactly the reconstruction, the pass does run on those
 * pictures, and the stream does not depend on the thread count (the
 * picture's 16-bit input, which the in-loop filter searches read, is
 * another picture's unless packed for every superblock). The pictures the
 * levels keep on high-bit-depth samples (every picture below preset 3,
 * intra pictures) never reach the light pass.
 */
#include <stdint.h>

#include "support/md_stream_layouts.h"

namespace {

using namespace intra_stream;
using md_stream::Layout;

struct Expect {
    Layout layout;
    bool   light; /* the light second pass decides some inter blocks */
};

using HbdCase = stream_case::StreamCase<Expect>;

class LightHbdStream : public ::testing::TestWithParam<HbdCase> {};

TEST_P(LightHbdStream, DecodersReproduceTheReconstruction) {
    const HbdCase &c = GetParam();
    const Result   r = md_stream::encode(c, c.extra.layout);
    ASSERT_TRUE(r.eos);
    EXPECT_EQ(r.recons.size(), c.frames);
    expect_decodes_to_recons(r);
    EXPECT_EQ(r.md.light_pass_inter_blocks > 0, c.extra.light);
}

const Expect kRandomAccess{Layout::kRandomAccess, true}, kLowDelay{Layout::kLowDelay, true};
const Expect kRandomAccessRegular{Layout::kRandomAccess, false}, kAllIntraRegular{Layout::kAllIntra, false};

const HbdCase kCases[] = {
    {"RandomAccessPanningPreset10", 160, 90, 10, 17, 10, smooth_panning, nullptr, kRandomAccess},
    {"RandomAccessPanningPreset12", 160, 90, 10, 17, 12, smooth_panning, nullptr, kRandomAccess},
    {"RandomAccessTexturedPreset13", 160, 90, 10, 17, 13, textured, nullptr, kRandomAccess},
    {"LowDelayPanningPreset12", 160, 90, 10, 12, 12, smooth_panning, nullptr, kLowDelay},
    {"LowDelayPanningPreset13", 160, 90, 10, 12, 13, smooth_panning, nullptr, kLowDelay},
    // Every picture in high bit depth: no light pass.
    {"RandomAccessPanningPreset2", 160, 90, 10, 9, 2, smooth_panning, nullptr, kRandomAccessRegular},
    {"AllIntraPreset12", 160, 90, 10, 4, 12, textured, nullptr, kAllIntraRegular},
};

INSTANTIATE_TEST_SUITE_P(Bit10, LightHbdStream, ::testing::ValuesIn(kCases), stream_case::CaseName());

TEST(LightHbdStreamThreads, OneAndSeveralThreadsGiveTheSameStream) {
    const HbdCase cases[] = {
        {"RandomAccess", 320, 240, 10, 9, 12, smooth_panning, nullptr, kRandomAccess},
        {"RandomAccessTextured", 320, 240, 10, 9, 10, textured, nullptr, kRandomAccess},
    };
    for (const HbdCase &c : cases) md_stream::expect_thread_counts_alike(c, c.extra.layout);
}

} // namespace
