/* The switch-frame suite's own check. The placement rule against positions
 * worked out by hand, and the fixture on short encodes: streams with switch
 * frames pass, and a stream whose encoder was told no switch-frame distance
 * fails naming the picture that should have been one. */
#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "RyxAv1E2ETest.h"
#include "SwitchFrameCheck.h"

namespace ryx_av1_e2e_test {

using namespace ryx_av1_e2e_test_vector;
using namespace ryx_av1_video_source;

namespace {

constexpr uint32_t kLowDelay = 1, kRandomAccess = 2, kStrict = 1, kNearest = 2;

struct PlacementCase {
    const char           *name;
    SwitchFrameRule       rule; /* structure, mode, distance, levels */
    uint64_t              pictures;
    std::vector<uint64_t> keys, switches;
    uint64_t              checked_through;
};

void PrintTo(const PlacementCase &c, std::ostream *os) { *os << c.name; }

class SwitchFramePlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(SwitchFramePlacement, PicturesTheRulePuts) {
    const PlacementCase         &c = GetParam();
    const SwitchFrameExpectation e = expected_switch_frames(c.rule, c.pictures, c.keys);
    EXPECT_EQ(e.switches, c.switches);
    EXPECT_EQ(e.checked_through, c.checked_through);
}

// 60 pictures as the suite's clips have. Base pictures end the mini-GOPs of
// 2^levels pictures after the key picture; a trailing mini-GOP cut short is
// not predicted.
const PlacementCase kPlacements[] = {
    // SframeTest1: 16, 32 and 48 are base pictures of mini-GOPs of 8.
    {"LowDelay16Levels3", {kLowDelay, kNearest, 16, 3}, 60, {0}, {16, 32, 48}, 56},
    // SframeTest3: 16 waits for base 32, which is on the distance itself; 48
    // would wait for 64, past the clip.
    {"LowDelay16Levels5", {kLowDelay, kNearest, 16, 5}, 60, {0}, {32}, 32},
    // Low delay, distance 10 in mini-GOPs of 8: 10 -> 16, 20 -> 24, 30 -> 32,
    // 40 on base 40, 50 -> 56.
    {"LowDelay10Levels3", {kLowDelay, kNearest, 10, 3}, 60, {0}, {16, 24, 32, 40, 56}, 56},
    // SframeRATest27 and every distance of 64: no picture reaches it.
    {"RandomAccess64Levels5", {kRandomAccess, kNearest, 64, 5}, 60, {0}, {}, 32},
    {"LowDelay64Levels3", {kLowDelay, kNearest, 64, 3}, 60, {0}, {}, 56},
    // SframeRATest3: mini-GOP 1..32 holds 16 and 32.
    {"RandomAccess16Levels5", {kRandomAccess, kNearest, 16, 5}, 60, {0}, {32}, 32},
    // Distance 12 in mini-GOPs of 8: those holding 12, 24, 36 and 48 end at
    // 16, 24, 40 and 48.
    {"RandomAccess12Levels3", {kRandomAccess, kNearest, 12, 3}, 60, {0}, {16, 24, 40, 48}, 56},
    // Strict: only base pictures on the distance, 24 and 48.
    {"Strict12Levels3", {kLowDelay, kStrict, 12, 3}, 60, {0}, {24, 48}, 56},
    {"StrictRandomAccess12Levels3", {kRandomAccess, kStrict, 12, 3}, 60, {0}, {24, 48}, 56},
    // Key pictures restart the count and drop a waiting switch (low delay,
    // mini-GOPs of 4): key 11, distance 5 -> 8 and 16 -> 19.
    {"KeyAt11Distance5", {kLowDelay, kNearest, 5, 2}, 21, {0, 11}, {8, 19}, 19},
    // Distance 10 on 10 and 21, each cut off by a key picture: none.
    {"KeysAt11And23Distance10", {kLowDelay, kNearest, 10, 2}, 26, {0, 11, 23}, {}, 23},
    // No distance: none.
    {"Off", {kLowDelay, kNearest, 0, 3}, 60, {0}, {}, 0},
};

INSTANTIATE_TEST_SUITE_P(SwitchFrames, SwitchFramePlacement, ::testing::ValuesIn(kPlacements),
                         [](const ::testing::TestParamInfo<PlacementCase> &i) { return std::string(i.param.name); });

/* Short encodes of the 160x90 clip (20 pictures, looped) through the suite's fixture. */
EncTestSetting short_setting(const char *name, const char *structure, const char *distance, const char *levels) {
    return EncTestSetting(name,
                          {{"SframeMode", "2"}, {"EncoderMode", "8"}, {"SframeInterval", distance},
                           {"HierarchicalLevels", levels}, {"PredStructure", structure}},
                          {make_vector("park_joy_90p_8_420.y4m", FILE_TYPE_Y4M, FORMAT_420, 160, 90, 8, false, 0, 20)});
}

/* Low delay, distance 8, mini-GOPs of 4: switch frames 8 and 16. Random
 * access, distance 12, mini-GOPs of 4: only the mini-GOP 9..12 holds a
 * multiple, so 12 alone. */
std::vector<EncTestSetting> short_settings() {
    return {short_setting("LowDelay8Levels2", "1", "8", "2"), short_setting("RandomAccess12Levels2", "2", "12", "2")};
}

class SwitchFrameSuiteCheck : public SwitchFrameConformanceTest {};

TEST_P(SwitchFrameSuiteCheck, StreamCodesItsSwitchFrames) { run_death_test(); }

INSTANTIATE_TEST_SUITE_P(RyxAv1, SwitchFrameSuiteCheck, ::testing::ValuesIn(short_settings()), get_setting_name);

/* The same settings with the encoder's distance set to 0 behind the
 * fixture's back: the check must name the first missing switch frame. */
class SwitchFramesTurnedOff : public SwitchFrameConformanceTest {
  protected:
    void update_enc_setting() override {
        SwitchFrameConformanceTest::update_enc_setting();
        av1enc_ctx_.enc_params.sframe_dist = 0;
    }
};

TEST_P(SwitchFramesTurnedOff, CheckNamesTheMissingSwitchFrame) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (::testing::internal::InDeathTestChild()) {
        run_death_test();
        return;
    }
    const std::string want = std::string("picture ") + (GetParam().name == "LowDelay8Levels2" ? "8" : "12") +
        " is not coded as a switch frame";
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        run_death_test();
    }
    bool named = false;
    for (int i = 0; i < results.size(); ++i)
        named |= std::string(results.GetTestPartResult(i).message()).find(want) != std::string::npos;
    EXPECT_TRUE(named) << "no failure says \"" << want << "\"";
}

INSTANTIATE_TEST_SUITE_P(RyxAv1, SwitchFramesTurnedOff, ::testing::ValuesIn(short_settings()), get_setting_name);

} // namespace

} // namespace ryx_av1_e2e_test
