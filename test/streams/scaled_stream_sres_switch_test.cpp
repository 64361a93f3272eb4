/* Switch frames at distances that land on pictures of any layer: the
 * nearest mode makes the base picture that follows (low delay) or that
 * heads the mini-GOP holding the distance (random access) the switch frame.
 * The stream must decode in libaom and dav1d to the reconstruction, with the
 * switch frames where the rule puts them. */
#include <algorithm>
#include <vector>

#include "support/intra_stream_fixture.h"
#include "support/obu_walk.h"

namespace {

using namespace intra_stream;

/* The order hints of the switch frames among the frame headers of the
 * packets (with few pictures the order hint is the picture number). */
std::vector<uint32_t> switch_frame_hints(const std::vector<std::vector<uint8_t>> &packets) {
    std::vector<uint32_t> hints;
    for (const av1_parse::FrameHeader &fh : obu_walk::coded_frame_headers(packets))
        if (fh.frame_type == 3)
            hints.push_back(fh.order_hint);
    std::sort(hints.begin(), hints.end());
    return hints;
}

struct SwitchDistanceCase {
    const char           *name;
    uint8_t               pred_structure; /* 1 low delay, 2 random access */
    uint32_t              sframe_mode;    /* 1 strict, 2 nearest */
    int32_t               sframe_dist;
    uint32_t              bit_depth;
    std::vector<uint32_t> expect; /* picture numbers of the switch frames */
};

void PrintTo(const SwitchDistanceCase &c, std::ostream *os) { *os << c.name; }

class SwitchFrameDistance : public ::testing::TestWithParam<SwitchDistanceCase> {};

// Two levels (mini-GOPs of four pictures, base pictures 4, 8, 12, 16), 17 pictures.
TEST_P(SwitchFrameDistance, SwitchFramesWhereTheRulePutsThemDecode) {
    const SwitchDistanceCase &c = GetParam();
    Settings                  s;
    s.width = s.height = 64;
    s.bit_depth = c.bit_depth, s.frames = 17, s.paint = smooth_panning;
    s.tweak = [c](UdRyxAv1EncConfiguration &cfg) {
        cfg.pred_structure      = c.pred_structure;
        cfg.hierarchical_levels = 2;
        cfg.sframe_mode         = c.sframe_mode;
        cfg.sframe_dist         = c.sframe_dist;
    };
    const Result r = encode_and_expect_decodes(s);
    EXPECT_EQ(switch_frame_hints(r.packets), c.expect);
}

const SwitchDistanceCase kCases[] = {
    // Distances on top-layer (5, 15) and layer-1 (10) pictures.
    {"LowDelayNearest5", 1, 2, 5, 8, {8, 12, 16}},
    {"LowDelayNearest3Bit10", 1, 2, 3, 10, {4, 8, 12, 16}},
    {"LowDelayNearest6", 1, 2, 6, 8, {8, 12}},
    // A distance on a base picture makes that picture the switch frame.
    {"LowDelayNearest8", 1, 2, 8, 8, {8, 16}},
    {"LowDelayStrict6", 1, 1, 6, 8, {12}},
    {"RandomAccessNearest5", 2, 2, 5, 8, {8, 12, 16}},
    {"RandomAccessNearest6Bit10", 2, 2, 6, 10, {8, 12}},
};

INSTANTIATE_TEST_SUITE_P(Switch, SwitchFrameDistance, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SwitchDistanceCase> &i) { return std::string(i.param.name); });

} // namespace
