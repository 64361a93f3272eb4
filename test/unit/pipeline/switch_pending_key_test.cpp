/* A switch-frame distance in low delay that falls on a non-base picture
 * leaves the switch for the next base picture. When a key picture comes
 * first, the key picture restarts the distance: the waiting switch is void,
 * and the picture after the key picture is an ordinary inter picture. The
 * streams must decode in libaom and dav1d to the reconstruction, with key
 * and switch frames exactly where the rule puts them. */
#include <string>
#include <vector>

#include "support/intra_stream_fixture.h"
#include "support/obu_walk.h"

namespace {

using namespace intra_stream;

constexpr uint32_t kKeyFrame = 0, kSwitchFrame = 3;

struct PendingCase {
    const char           *name;
    int32_t               intra_period; /* key pictures every intra_period + 1 */
    int32_t               sframe_dist;
    uint32_t              frames;
    std::vector<uint32_t> keys;     /* coding-order indices of the key frames */
    std::vector<uint32_t> switches; /* coding-order indices of the switch frames */
};

void PrintTo(const PendingCase &c, std::ostream *os) { *os << c.name; }

class SwitchPendingKey : public ::testing::TestWithParam<PendingCase> {};

// Two levels in low delay: base pictures 4, 8, 12, ...; low delay codes in
// display order, so the coding index is the picture number.
TEST_P(SwitchPendingKey, KeyPictureVoidsTheWaitingSwitch) {
    const PendingCase &c = GetParam();
    Settings           s;
    s.width = s.height = 64;
    s.frames = c.frames, s.paint = smooth_panning;
    s.tweak = [c](UdRyxAv1EncConfiguration &cfg) {
        cfg.pred_structure      = 1;
        cfg.hierarchical_levels = 2;
        cfg.intra_period_length = c.intra_period;
        cfg.intra_refresh_type  = 2; // key pictures restart the distance
        cfg.sframe_mode         = 2;
        cfg.sframe_dist         = c.sframe_dist;
    };
    const Result r = encode_and_expect_decodes(s);
    bool         parsed = false;
    const std::vector<av1_parse::FrameHeader> headers = obu_walk::coded_frame_headers(r.packets, nullptr, &parsed);
    EXPECT_TRUE(parsed);
    ASSERT_EQ(headers.size(), c.frames);
    std::vector<uint32_t> keys, switches;
    for (uint32_t i = 0; i < headers.size(); ++i) {
        if (headers[i].frame_type == kKeyFrame)
            keys.push_back(i);
        if (headers[i].frame_type == kSwitchFrame)
            switches.push_back(i);
    }
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(switches, c.switches);
}

// The first key picture after picture 0 is intra_period of them later, the
// next ones intra_period + 1 apart.
const PendingCase kCases[] = {
    // Keys 0 and 11. Distance 5 on 5 -> base 8; on 10 (layer 1), right before
    // the key picture 11: void. From 11 the distance lands on 16 -> base 19,
    // and base 15 stays an inter picture.
    {"Distance5KeyAt11", 11, 5, 21, {0, 11}, {8, 19}},
    // Keys 0, 11 and 23. Distance 10 lands on 10 and on 21, each before a key
    // picture that comes ahead of the next base picture: no switch frame.
    {"Distance10KeysAt11And23", 11, 10, 26, {0, 11, 23}, {}},
    // Keys 0, 7, 15 and 23. Distance 6 lands on 6, 13 and 21, each waiting
    // past the next key picture: no switch frame.
    {"Distance6KeysAt7And15And23", 7, 6, 25, {0, 7, 15, 23}, {}},
};


INSTANTIATE_TEST_SUITE_P(Switch, SwitchPendingKey, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PendingCase> &i) { return std::string(i.param.name); });

} // namespace
