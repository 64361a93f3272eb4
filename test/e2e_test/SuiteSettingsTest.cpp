/* The suites' settings: tables and generators, the test names googletest
 * registers, the order options are applied in, the list-file reader and
 * the per-frame scaling events. */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "RyxAv1E2ETest.h"
#include "VectorFolder.h"

namespace ryx_av1_e2e_test {

using namespace ryx_av1_e2e_test_vector;
using namespace ryx_av1_video_source;

namespace {

using Options = std::map<std::string, std::string>;

// Searches linearly and returns a pointer into the caller's list, so the list must outlive the
// pointer. With duplicate names the first one wins, and an unknown name gives null, which a caller
// has to check before use.
const EncTestSetting *find_setting(const std::vector<EncTestSetting> &list, const std::string &name) {
    for (const EncTestSetting &s : list)
        if (s.name == name)
            return &s;
    return nullptr;
}

// Samples rows from the tables and generators and pins their name, their full option map and,
// where given, their first vector. The names carry a running index, so inserting or reordering
// settings in a generator shifts later names and fails here even if every option is still
// produced.
TEST(SuiteSettingsTest, settings_hold_the_options_and_vectors_of_their_row) {
    // The generated lists are kept in named locals because the table below refers to them and
    // find_setting returns pointers into them.
    const std::vector<EncTestSetting> ref_scaling = generate_ref_scaling_settings(),
                                      superres_ref = generate_superres_ref_scaling_settings(),
                                      segments = generate_segment_settings(), superres = generate_superres_settings(),
                                      qthres = generate_superres_qthres_settings(),
                                      modes  = generate_enc_mode_settings(),
                                      preset_levels =
                                          generate_preset_level_settings("RefScaling", "ResizeMode", ref_scaling_resize_modes),
                                      random_access = generate_ref_scaling_random_access_settings();
    // The sampled indices fix the nesting order of the generators. RefScaling40 fits a grid of
    // nine denominators, 8 to 16, with ResizeKfDenom moving fastest: 40 = 4 * 9 + 4, so both are 8
    // + 4 = 12. SuperResRefScaling1 starts from 9 instead and steps the superres pair first,
    // giving resize 9 and superres 10.
    const struct {
        // A reference, so a row costs no copy of its list.
        const std::vector<EncTestSetting> &list;
        const char                        *name;
        Options                            options;
        // Null where the row makes no claim about the file; the vector list must still hold
        // something.
        const char                        *first_vector;
    } cases[] = {
        {ref_scaling, "RefScaling0", {{"ResizeMode", "1"}, {"ResizeDenom", "8"}, {"ResizeKfDenom", "8"}}, "kirland_640_480_30.yuv"},
        {ref_scaling, "RefScaling1", {{"ResizeMode", "1"}, {"ResizeDenom", "8"}, {"ResizeKfDenom", "9"}}, nullptr},
        {ref_scaling, "RefScaling40", {{"ResizeMode", "1"}, {"ResizeDenom", "12"}, {"ResizeKfDenom", "12"}}, nullptr},
        {ref_scaling, "RefScaling80", {{"ResizeMode", "1"}, {"ResizeDenom", "16"}, {"ResizeKfDenom", "16"}}, nullptr},
        {superres, "SuperRes10", {{"SuperresMode", "1"}, {"SuperresDenom", "9"}, {"SuperresKfDenom", "9"}}, nullptr},
        {superres_ref, "SuperResRefScaling63",
         {{"ResizeMode", "1"}, {"ResizeDenom", "16"}, {"ResizeKfDenom", "16"}, {"SuperresMode", "1"},
          {"SuperresDenom", "16"}, {"SuperresKfDenom", "16"}}, nullptr},
        {superres_ref, "SuperResRefScaling1",
         {{"ResizeMode", "1"}, {"ResizeDenom", "9"}, {"ResizeKfDenom", "9"}, {"SuperresMode", "1"},
          {"SuperresDenom", "10"}, {"SuperresKfDenom", "10"}}, nullptr},
        {qthres, "SuperResQThres4", {{"SuperresMode", "3"}, {"SuperresQthres", "1"}, {"SuperresKfQthres", "37"}}, nullptr},
        {segments, "AqMode1_1", {{"AdaptiveQuantization", "1"}, {"QP", "63"}, {"EncoderMode", "7"}}, "niklas_1280_720_30.y4m"},
        {segments, "AqMode1_7",
         {{"AdaptiveQuantization", "1"}, {"QP", "63"}, {"EncoderMode", "10"}, {"TileRow", "1"}, {"TileCol", "1"}},
         "niklas_1280_720_30.y4m"},
        {modes, "EncModeTest13", {{"EncoderMode", "13"}}, nullptr},
        {preset_levels, "RefScaling14", {{"HierarchicalLevels", "4"}, {"EncoderMode", "1"}, {"ResizeMode", "2"}}, nullptr},
        {preset_levels, "RefScaling38", {{"HierarchicalLevels", "5"}, {"EncoderMode", "12"}, {"ResizeMode", "2"}}, nullptr},
        {sframe_settings(), "SframeTest1",
         {{"SframeMode", "2"}, {"ForcedMaximumFrameWidth", "1920"}, {"ForcedMaximumFrameHeight", "1080"},
          {"EncoderMode", "8"}, {"SframeInterval", "16"}, {"HierarchicalLevels", "3"}, {"PredStructure", "1"}}, nullptr},
        {sframe_settings(), "SframeTest5",
         {{"SframeMode", "2"}, {"ForcedMaximumFrameWidth", "1920"}, {"ForcedMaximumFrameHeight", "1080"},
          {"EncoderMode", "8"}, {"SframeInterval", "32"}, {"HierarchicalLevels", "4"}, {"PredStructure", "1"}}, nullptr},
        {sframe_settings(), "SframeRATest27",
         {{"SframeMode", "2"}, {"ForcedMaximumFrameWidth", "1920"}, {"ForcedMaximumFrameHeight", "1080"},
          {"EncoderMode", "10"}, {"SframeInterval", "64"}, {"HierarchicalLevels", "5"}, {"PredStructure", "2"}}, nullptr},
        {tile_settings(), "TileTest3", {{"TileCol", "1"}, {"TileRow", "0"}}, nullptr},
        {overlay_preset_settings(), "OverlayPresetTest11", {{"EncoderMode", "10"}, {"EnableOverlays", "1"}}, nullptr},
        {superres_preset_settings(), "SuperResPresetTest1", {{"EncoderMode", "0"}, {"SuperresMode", "2"}}, nullptr},
        {default_enc_settings(), "EncModeTest4", {{"EncoderMode", "8"}}, nullptr},
        {default_enc_settings(), "IntraPeriodTest1", {{"IntraPeriod", "-1"}}, nullptr},
        {default_enc_settings(), "QpTest6", {{"RateControlMode", "0"}, {"QP", "63"}}, nullptr},
        {default_enc_settings(), "FilmGrainTest5", {{"FilmGrain", "50"}, {"BlankFrame", "10"}}, nullptr},
        {default_enc_settings(), "ScreenToolTest2", {{"ScreenContentMode", "1"}, {"EncoderMode", "1"}}, "screendata.y4m"},
        {default_enc_settings(), "PaletteModeTest7",
         {{"PaletteMode", "0"}, {"ScreenContentMode", "1"}, {"EncoderMode", "1"}}, "screendata.y4m"},
        {default_enc_settings(), "SuperResTest3", {{"SuperresMode", "2"}, {"Obmc", "1"}, {"EncoderMode", "7"}}, nullptr},
        {default_enc_settings(), "RefScalingTest6",
         {{"ResizeMode", "2"}, {"ScreenContentMode", "2"}, {"EncoderMode", "7"}}, "screendata.y4m"},
        {default_enc_settings(), "DummySrcTest1", {{"EncoderMode", "7"}}, "colorbar_480p_8_420"},
        {default_enc_settings(), "QMTest4", {{"EnableQM", "1"}, {"MinQmLevel", "15"}, {"MaxQmLevel", "15"}}, nullptr},
        {random_access, "RefScalingRandomAccess1",
         {{"ResizeMode", "4"}, {"RateControlMode", "1"}, {"TargetBitRate", "1000"}}, "kirland_640_480_30.yuv"},
    };
    for (const auto &c : cases) {
        // The assertion that follows ends the whole test at the first name not found, since the
        // checks after it read through this pointer.
        const EncTestSetting *s = find_setting(c.list, c.name);
        ASSERT_NE(s, nullptr) << c.name;
        // Compares whole maps, so an additional option fails just like an absent or changed one.
        // The order in which a row writes its options has no effect, as the map sorts its keys.
        EXPECT_EQ(c.options, s->setting) << c.name;
        // Must be fatal: the next check reads element 0.
        ASSERT_FALSE(s->test_vectors.empty()) << c.name;
        if (c.first_vector)
            EXPECT_EQ(c.first_vector, s->test_vectors[0].file_name) << c.name;
    }
    /* The numbering has gaps where the list has none. */
    for (const char *absent : {"SuperResTest4", "RefScalingTest4"})
        EXPECT_EQ(nullptr, find_setting(default_enc_settings(), absent)) << absent;
    // The settings are combinations with the given values, so an empty value list leaves nothing
    // to combine and yields no setting at all.
    EXPECT_TRUE(generate_preset_level_settings("P", "ResizeMode", {}).empty());
    // Two values double the count: index 77 fits the last of 3 levels * 13 encoder modes * 2
    // values = 78 settings. With a single value the last index is 38, as in the RefScaling38 row
    // above.
    const std::vector<EncTestSetting> two = generate_preset_level_settings("P", "ResizeMode", {"1", "2"});
    ASSERT_NE(nullptr, find_setting(two, "P77"));
    // The last setting carries the last choice of each dimension: level 5, mode 12 and the second
    // value.
    EXPECT_EQ((Options{{"HierarchicalLevels", "5"}, {"EncoderMode", "12"}, {"ResizeMode", "2"}}),
              find_setting(two, "P77")->setting);
}

/* Every test the suites register, disabled ones included. */
std::set<std::string> registered_tests() {
    // A set folds equal names together, so a count taken from it tells only whether a name is
    // present, not how often it was registered.
    std::set<std::string>      names;
    // Googletest has expanded the parameterised suites by the time a test body runs, so their
    // instances can be listed from here.
    const ::testing::UnitTest *u = ::testing::UnitTest::GetInstance();
    // The total counts are used because they ignore the run's filter; counts of tests to run would
    // make the result depend on the command line.
    for (int i = 0; i < u->total_test_suite_count(); ++i) {
        const ::testing::TestSuite *suite = u->GetTestSuite(i);
        for (int j = 0; j < suite->total_test_count(); ++j)
            names.insert(std::string(suite->name()) + "." + suite->GetTestInfo(j)->name());
    }
    return names;
}

// Guards the full names, which filters and test lists select by: instantiation prefix, slash,
// suite, dot, test, slash, setting name. Renaming any of these parts, or adding or dropping the
// DISABLED_ prefix, changes the name and fails here.
TEST(SuiteSettingsTest, tests_are_named_prefix_suite_test_setting) {
    const std::set<std::string> names = registered_tests();
    for (const char *name : {
             "RyxAv1/ConformanceDeathTest.DefaultSettingTest/EncModeTest1",
             "RyxAv1/ConformanceDeathTest.DefaultSettingTest/QMTest4",
             "RyxAv1/CrashDeathTest.NotCrashTest/EncModeTest13",
             "RyxAv1/LongtimeConformanceTest.DISABLED_LongtimeTest/default_setting",
             "RyxAv1/OverlayPresetConformanceTest.DISABLED_OverlayPresetTest/OverlayPresetTest11",
             "RyxAv1/SuperResPresetConformanceTest.DISABLED_SupreResPresetTest/SuperResPresetTest1",
             "RyxAv1/SwitchFrameConformanceTest.DISABLED_SwitchFrameTest/SframeRATest27",
             "REFSCALINGTEST/FeaturePresetConformanceTest.DISABLED_FeaturePresetConformanceTest/RefScaling38",
             "REFSCALINGRANDOMACCESSTEST/SuperResTest.SuperResolutionTest/RefScalingRandomAccess1",
             "REFSCALINGTEST/SuperResTest.SuperResolutionTest/RefScaling80",
             "SUPERRESQTHRESTEST/SuperResTest.SuperResolutionTest/SuperResQThres8",
             "SUPERRESREFSCALINGTEST/SuperResTest.SuperResolutionTest/SuperResRefScaling63",
             "SUPERRESTEST/SuperResTest.SuperResolutionTest/SuperRes80",
             "SEGMENTTEST/SegmentTest.AqMode1Test/AqMode1_7",
             "TILETEST/TileIndependenceTest.TileTest/TileTest4",
         })
        EXPECT_EQ(1u, names.count(name)) << name;
    // Names that must not exist. SuperResTest4 is a gap in the numbering, while RefScaling39 and
    // TileTest5 lie one past the last setting and so catch a generator or table that has grown.
    for (const char *name : {"RyxAv1/ConformanceDeathTest.DefaultSettingTest/SuperResTest4",
                             "REFSCALINGTEST/FeaturePresetConformanceTest.DISABLED_FeaturePresetConformanceTest/RefScaling39",
                             "TILETEST/TileIndependenceTest.TileTest/TileTest5"})
        EXPECT_EQ(0u, names.count(name)) << name;
}

/* The list reader on a file of the given text. */
struct ListCase {
    // Not owned: rows built from a std::string need that string to live as long as the table.
    const char                  *text;
    // Looked at only when the row expects success; a row with an error leaves it empty.
    std::vector<TestVideoVector> vectors;
    const char                  *error; /* a part of the message, or null */
};

// Each row goes through a real file, since the reader takes an open FILE. Accepted rows are
// compared field by field, refused rows only by a part of their message.
TEST(VectorListTest, lines_become_vectors_or_are_refused_with_their_number) {
    // The file name alone has 1100 characters, beyond the 1023 a line may have, while the nine
    // fields are otherwise well formed, so length is the sole reason for refusal.
    const std::string long_line = std::string(1100, 'x') + " 0 420 640 480 8 0 0 60\n";
    // The format word has 20 characters against a limit of 15; the line itself is short enough and
    // has nine fields.
    const std::string long_word = "a.yuv 0 420p10_and_then_some 64 64 8 0 0 1\n";
    // The accepted rows also cover a line ending in CR LF, a tab as separator and a last line
    // without a newline. In the bit-depth row 266 becomes 266 - 256 = 10. Fields and lines are
    // counted from 1 in messages, so the word eight is field 6.
    const ListCase    cases[] = {
        {"# only comments\n\n\r\n#another\n", {}, nullptr},
        {"kirland_640_480_30.yuv 0 420 640 480 8 0 0 60\n",
         {make_vector("kirland_640_480_30.yuv", FILE_TYPE_YUV, FORMAT_420, 640, 480, 8, false, 0, 60)}, nullptr},
        {"# header\n\npark.y4m 1 420p10 160 90 10 1 2 6\nb.yuv\t0 422 64 48 8 0 0 3",
         {make_vector("park.y4m", FILE_TYPE_Y4M, FORMAT_420P10, 160, 90, 10, true, 2, 6),
          make_vector("b.yuv", FILE_TYPE_YUV, FORMAT_420, 64, 48, 8, false, 0, 3)},
         nullptr},
        /* any file type but 0 is y4m; the bit depth keeps its low 8 bits */
        {"c.y4m 2 420 64 64 266 0 0 1\n", {make_vector("c.y4m", FILE_TYPE_Y4M, FORMAT_420, 64, 64, 10, false, 0, 1)}, nullptr},
        {"a.yuv 0 420 640 480 8 0 0 60\nb.yuv 0 420 640 480 8 0 0\n", {}, "line 2 has 8 fields, 9 expected"},
        {"a.yuv 0 420 640 480 eight 0 0 60\n", {}, "line 1: field 6 is not a number"},
        {long_word.c_str(), {}, "line 1: the format word is longer than 15 characters"},
        {long_line.c_str(), {}, "line 1 is longer than 1023 characters"},
    };
    for (const ListCase &c : cases) {
        // A fresh temporary file for each row, which the system removes when it is closed. It is
        // opened in binary mode, so the CR LF row reaches the reader unchanged.
        FILE *f = tmpfile();
        ASSERT_NE(f, nullptr);
        fputs(c.text, f);
        // Switching a stream from writing to reading needs a reposition in between, and the reader
        // has to start at the first byte.
        rewind(f);
        std::vector<TestVideoVector> got;
        std::string                  error;
        const bool                   ok = read_vector_list(f, &got, &error);
        // The test closes what it opened, before any check that could leave the function; the
        // reader must therefore leave the stream open.
        fclose(f);
        // Success is expected exactly when the row names no error.
        EXPECT_EQ(c.error == nullptr, ok) << c.text;
        if (c.error) {
            EXPECT_NE(std::string::npos, error.find(c.error)) << error;
            // What a refused list leaves in the output vector is not checked here.
            continue;
        }
        // Fatal, because the loop indexes both vectors with the same counter.
        ASSERT_EQ(c.vectors.size(), got.size()) << c.text;
        for (size_t i = 0; i < got.size(); ++i) {
            const TestVideoVector &e = c.vectors[i], &g = got[i];
            EXPECT_EQ(e.file_name, g.file_name);
            EXPECT_EQ(e.file_type, g.file_type) << e.file_name;
            EXPECT_EQ(e.image_format, g.image_format) << e.file_name;
            EXPECT_EQ(e.width, g.width) << e.file_name;
            EXPECT_EQ(e.height, g.height) << e.file_name;
            EXPECT_EQ(e.bit_depth, g.bit_depth) << e.file_name;
            EXPECT_EQ(e.compressed_ten_bit, g.compressed_ten_bit) << e.file_name;
            EXPECT_EQ(e.start_frame, g.start_frame) << e.file_name;
            EXPECT_EQ(e.frame_count, g.frame_count) << e.file_name;
        }
    }
}

// Covers the step above the reader: whatever happens to the list file, the generator hands back
// one setting, so a test is still registered that can report the reason.
TEST(VectorListTest, a_list_without_vectors_makes_a_setting_that_names_the_path) {
    // The generator receives a bare file name, yet its error must name a path in this folder, so
    // the folder object has to exist before the generator is called and until the loop ends.
    VectorFolder folder;
    const struct {
        // A null text means the file is not written at all, unlike an empty text, which makes an
        // empty file.
        const char *file, *text, *error;
        // The short.cfg row expects 0 although its first line is valid: one refused line discards
        // the vectors read before it. In good.cfg a frame count of 0 is accepted.
        size_t      vectors;
    } cases[] = {
        {"missing.cfg", nullptr, "can not be opened", 0},
        {"empty.cfg", "", "holds no test vector", 0},
        {"comments.cfg", "# nothing\n\n", "holds no test vector", 0},
        {"short.cfg", "a.yuv 0 420 64 64 8 0 0 1\nb.yuv 0 420\n", "line 2 has 3 fields", 0},
        {"good.cfg", "a.yuv 0 420 64 64 8 0 0 1\nb.y4m 1 420 64 64 8 0 0 0\n", nullptr, 2},
    };
    for (const auto &c : cases) {
        const std::string path = c.text ? folder.write_text(c.file, c.text) : folder.dir() + "/" + c.file;
        // Keeps what the generator prints out of the test log; the captured text is dropped.
        testing::internal::CaptureStdout();
        const std::vector<EncTestSetting> settings = generate_vector_list_settings(c.file);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(1u, settings.size());
        EXPECT_EQ("default_setting", settings[0].name);
        EXPECT_TRUE(settings[0].setting.empty());
        EXPECT_TRUE(settings[0].frame_events.empty());
        EXPECT_EQ(c.vectors, settings[0].test_vectors.size()) << c.file;
        if (c.error) {
            // Both parts are required: the path tells which file, the second text tells why.
            EXPECT_NE(std::string::npos, settings[0].error.find(path)) << settings[0].error;
            EXPECT_NE(std::string::npos, settings[0].error.find(c.error)) << settings[0].error;
        } else {
            EXPECT_EQ("", settings[0].error);
        }
    }
}

/* A conformance fixture whose test only applies its setting, so that what
 * the framework makes of a setting can be looked at without an encode. */
class SettingApplicationTest : public ConformanceDeathTest {
  protected:
    void apply() { config_test(); }
    // The framework's own copy of the setting, which may be ordered differently from GetParam(),
    // where the events stay as they were listed.
    const EncTestSetting &applied() const { return setting_; }
    // Remains owned by the framework; the test checks it for null after apply().
    EncAppConfig         *app() const { return app_config_; }
};

// Reads the order from the log the framework prints while applying options. The check on order
// runs for each setting; the branches below then pick further checks by setting name, so renaming
// a setting silently skips its branch.
TEST_P(SettingApplicationTest, OptionsApplyInKeyOrder) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    apply();
    // Both captures end here, before the first assertion that could return. Googletest allows one
    // capture per stream at a time, so the branches below could not start theirs otherwise.
    const std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
    ASSERT_NE(app(), nullptr);
    const std::string &name = GetParam().name;
    /* Keys in ascending byte order, whatever order the row lists them in. */
    size_t last = 0;
    // The map iterates in ascending key order, so the positions found in the log must never go
    // backwards.
    for (const auto &kv : GetParam().setting) {
        // The closing newline makes the value match in full; without it, a value of 6 would also
        // be found in a line that says 63.
        const size_t at = out.find("EncSetting: " + kv.first + " = " + kv.second + "\n");
        ASSERT_NE(std::string::npos, at) << kv.first;
        EXPECT_GE(at, last) << kv.first << " applied out of order";
        last = at;
    }
    if (name == "QpTest1") {
        EXPECT_LT(out.find("EncSetting: QP"), out.find("EncSetting: RateControlMode"));
        EXPECT_EQ(0u, app()->config.qp);
        EXPECT_EQ(0u, app()->config.rate_control_mode);
    } else if (name == "TileTest3") {
        EXPECT_LT(out.find("EncSetting: TileCol"), out.find("EncSetting: TileRow"));
        EXPECT_EQ(1, app()->config.tile_columns);
        EXPECT_EQ(1, app()->config.tile_rows);
    } else if (name == "AltrefTest1") {
        // An option name the application does not know is reported on stderr, and applying the
        // setting still leaves a usable app().
        EXPECT_NE(std::string::npos, err.find("Error channel 1: Config File contains unknown token EnableTF\n")) << err;
    } else if (name == "RefScalingRandomAccess0") {
        /* The framework's copy is sorted by frame: frames 0-9 carry nothing,
         * frame 10 one node 1, 16, 15. */
        for (uint32_t frame = 0; frame < 10; ++frame)
            EXPECT_EQ(nullptr, build_frame_private_data(applied(), frame)) << frame;
        testing::internal::CaptureStdout();
        // The caller owns the returned chain and releases it with free_private_data below.
        PrivateDataNode *node = build_frame_private_data(applied(), 10);
        EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find(
                                         "ScalingEvent @ Frame 10 param list:\t1\t16\t15\t\n"));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(nullptr, node->next);
        EXPECT_EQ((uint32_t)REF_FRAME_SCALING_EVENT, node->type);
        // Three parameters of four bytes each. The setting holds them as strings, and the node
        // carries them as 32-bit integers.
        ASSERT_EQ(12u, node->size);
        const int32_t expected[3] = {1, 16, 15};
        EXPECT_EQ(0, memcmp(expected, node->data, 12));
        free_private_data(node);
        EXPECT_EQ(4, app()->config.resize_mode);
    } else if (name == "SameFrameEvents") {
        /* Given out of frame order; both events of frame 5 fire, the later first. */
        testing::internal::CaptureStdout();
        // The events are listed for frames 9, 5, 2, 5. Sorting by frame must keep the two entries
        // for frame 5 in their listed order, or the two expected arrays below would swap.
        PrivateDataNode *node = build_frame_private_data(applied(), 5);
        testing::internal::GetCapturedStdout();
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->next, nullptr);
        EXPECT_EQ(nullptr, node->next->next);
        // Here later means listed later in the setting, not a later frame: both arrays belong to
        // frame 5.
        const int32_t later[3] = {2, 0, 0}, earlier[3] = {1, 9, 13};
        EXPECT_EQ(0, memcmp(later, node->data, 12));
        EXPECT_EQ(0, memcmp(earlier, node->next->data, 12));
        // Only the head is passed, and only after the last look at node->next.
        free_private_data(node);
    }
}

// Called when googletest registers the tests, before any test body runs. The names looked up must
// exist in the default table, because the result is dereferenced without a check and no assertion
// could report a null here.
std::vector<EncTestSetting> application_settings() {
    std::vector<EncTestSetting> out;
    for (const char *name : {"QpTest1", "TileTest3", "AltrefTest1"})
        out.push_back(*find_setting(default_enc_settings(), name));
    // The element belongs to a temporary vector; push_back copies it before that vector is
    // destroyed.
    out.push_back(generate_ref_scaling_random_access_settings()[0]);
    // Supplies what no table row has: two events on one frame, in a list that is not sorted by
    // frame.
    EncTestSetting same{"SameFrameEvents", {{"ResizeMode", "4"}}, yuv_vectors};
    // Each entry gives the three parameters, the event type, the frame number and the text printed
    // when it fires. The neighbours at frames 9 and 2 must not show up when frame 5 is built.
    same.frame_events = {{{"1", "1", "1"}, REF_FRAME_SCALING_EVENT, 9, "ScalingEvent @ Frame 9"},
                         {{"1", "9", "13"}, REF_FRAME_SCALING_EVENT, 5, "ScalingEvent @ Frame 5"},
                         {{"0", "0", "0"}, REF_FRAME_SCALING_EVENT, 2, "ScalingEvent @ Frame 2"},
                         {{"2", "0", "0"}, REF_FRAME_SCALING_EVENT, 5, "ScalingEvent @ Frame 5"}};
    out.push_back(same);
    return out;
}

INSTANTIATE_TEST_SUITE_P(RyxAv1, SettingApplicationTest, ::testing::ValuesIn(application_settings()),
                         get_setting_name);

/* A setting that encodes nothing fails, with the reason it has no vectors. */
class EmptySettingTest : public ConformanceDeathTest {};

// The expected failure is caught rather than reported. The reporter lives only in the inner block,
// so the assertions after it count as real results of this test again.
TEST_P(EmptySettingTest, FailsNamingTheReason) {
    ::testing::TestPartResultArray results;
    testing::internal::CaptureStdout();
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        run_death_test();
    }
    testing::internal::GetCapturedStdout();
    // Exactly one failure: none would mean that an empty setting passes unnoticed. It also guards
    // the access to result 0.
    ASSERT_EQ(1, results.size());
    const std::string message = results.GetTestPartResult(0).message();
    // A setting that brings its own reason must show that text; one without falls back to the
    // general message.
    EXPECT_NE(std::string::npos,
              message.find(GetParam().error.empty() ? "the setting has no test vectors" : GetParam().error))
        << message;
}

// The two ways to have no vectors: a setting built without any, and one whose list file gave none.
// The path is only text to be found in the message; no file is opened for it.
std::vector<EncTestSetting> empty_settings() {
    EncTestSetting listed("ListedNothing", {}, {});
    listed.error = "/some/folder/list.cfg: the list holds no test vector";
    return {EncTestSetting("NoVectors", {{"EncoderMode", "8"}}, {}), listed};
}

INSTANTIATE_TEST_SUITE_P(RyxAv1, EmptySettingTest, ::testing::ValuesIn(empty_settings()), get_setting_name);

} // namespace

} // namespace ryx_av1_e2e_test
