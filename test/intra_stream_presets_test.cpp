/* All-intra encodes across the presets, where the light mode-decision
 * passes, the partition pruning and the cost-pruned depth refinement take
 * turns: libaom and dav1d must decode every packet to exactly the
 * reconstruction. */
#include "intra_stream_fixture.h"

namespace {

using namespace intra_stream;

struct PresetCase {
    const char *name;
    int8_t      preset;
    uint32_t    width, height, bit_depth, frames;
};

class IntraStreamPreset : public ::testing::TestWithParam<PresetCase> {};

TEST_P(IntraStreamPreset, DecodersReproduceTheReconstruction) {
    const PresetCase &c = GetParam();
    Settings          s;
    s.width     = c.width;
    s.height    = c.height;
    s.bit_depth = c.bit_depth;
    s.frames    = c.frames;
    s.preset    = c.preset;
    s.paint     = textured;
    s.tweak     = [](UdRyxAv1EncConfiguration &cfg) { all_intra(cfg); };
    const Result r = encode(s, 60000);
    EXPECT_EQ(r.stall, "");
    EXPECT_EQ(r.recons.size(), c.frames);
    expect_decodes_to_recons(r);
}

// Sizes with partial superblocks at the right and bottom edges, where the
// light passes' detectors and the shape pruning meet the picture boundary.
const PresetCase kPresets[] = {
    {"PresetMinus1", -1, 64, 64, 8, 1},   {"Preset0", 0, 96, 72, 8, 1},
    {"Preset2", 2, 96, 72, 8, 1},         {"Preset4", 4, 160, 90, 8, 1},
    {"Preset5Bit10", 5, 160, 90, 10, 1},  {"Preset6", 6, 160, 90, 8, 2},
    {"Preset7", 7, 160, 90, 8, 1},        {"Preset9", 9, 160, 90, 8, 2},
    {"Preset10Vga", 10, 640, 480, 8, 1},  {"Preset11", 11, 160, 90, 8, 2},
    {"Preset12", 12, 160, 90, 8, 2},      {"Preset13", 13, 320, 180, 8, 1},
    {"Preset12Bit10", 12, 160, 90, 10, 1},
};

INSTANTIATE_TEST_SUITE_P(AllIntraPresets, IntraStreamPreset, ::testing::ValuesIn(kPresets),
                         [](const ::testing::TestParamInfo<PresetCase> &i) { return std::string(i.param.name); });

} // namespace
