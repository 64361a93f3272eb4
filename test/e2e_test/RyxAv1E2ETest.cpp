/* The end-to-end suites: ten fixtures that differ in the framework checks
 * they switch on, and the settings they are instantiated with. */
#include "RyxAv1E2ETest.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace ryx_av1_e2e_test_vector {

using namespace ryx_av1_video_source;

namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

/* Options go into the map by insertion: a key given twice keeps its first value. */
EncTestSetting make_setting(const std::string &name, const Options &options,
                            const std::vector<TestVideoVector> &vectors = yuv_vectors) {
    // The setting starts with no options, no frame events and its own copy of the vectors; a
    // caller that needs events adds them to the returned object.
    EncTestSetting s{name, {}, vectors, {}};
    for (const auto &kv : options)
        s.setting.insert(kv);
    return s;
}

std::string num(long v) { return std::to_string(v); }

/* One setting per value of `key`, named prefix + running number from `first`. */
void add_series(std::vector<EncTestSetting> &out, const std::string &prefix, int first, const std::string &key,
                const std::vector<std::string> &values, const Options &common,
                const std::vector<TestVideoVector> &vectors = yuv_vectors) {
    // Prefix "SuperResTest" with first = 2 and two values yields SuperResTest2 and SuperResTest3.
    for (size_t i = 0; i < values.size(); ++i) {
        // The series key goes in ahead of the common options. As make_setting keeps the first
        // value of a key, the series value wins should `common` hold the same key.
        Options o = {{key, values[i]}};
        o.insert(o.end(), common.begin(), common.end());
        out.push_back(make_setting(prefix + num(first + (long)i), o, vectors));
    }
}

// The names become test names and must stay unique within the list. Where a series follows a
// single setting of the same prefix, its first number continues after that one, so adding a value
// to a series can collide with a later entry.
std::vector<EncTestSetting> build_default_enc_settings() {
    std::vector<EncTestSetting> t;
    add_series(t, "EncModeTest", 1, "EncoderMode", {"0", "3", "5", "8"}, {});
    add_series(t, "IntraPeriodTest", 1, "IntraPeriod", {"-1", "10"}, {});
    // The QP series fixes RateControlMode at 0, so the six settings differ in their QP alone.
    add_series(t, "QpTest", 1, "QP", {"0", "10", "20", "32", "44", "63"}, {{"RateControlMode", "0"}});
    t.push_back(make_setting("DlfTest1", {{"LoopFilterEnable", "1"}}));
    add_series(t, "FilmGrainTest", 1, "FilmGrain", {"0", "1", "6", "10", "50"}, {{"BlankFrame", "10"}});
    t.push_back(make_setting("ConstrainIntraTest1", {{"ConstrainedIntra", "1"}}));
    t.push_back(make_setting("RateControlTest2", {{"RateControlMode", "1"}}));
    t.push_back(make_setting("SCDTest1", {{"SceneChangeDetection", "0"}}));
    t.push_back(make_setting("ScreenToolTest1", {{"ScreenContentMode", "0"}}));
    t.push_back(make_setting("ScreenToolTest2", {{"ScreenContentMode", "1"}, {"EncoderMode", "1"}}, screen_vectors));
    t.push_back(make_setting("AdapQTest1", {{"AdaptiveQuantization", "1"}}));
    t.push_back(make_setting("AltrefTest1", {{"EnableTF", "0"}}));
    t.push_back(make_setting("TileTest1", {{"TileRow", "1"}}));
    t.push_back(make_setting("TileTest2", {{"TileCol", "1"}}));
    t.push_back(make_setting("TileTest3", {{"TileCol", "1"}, {"TileRow", "1"}}));
    // The values are not in numeric order: PaletteModeTest1 to 6 use modes 1 to 6, and
    // PaletteModeTest7 uses mode 0.
    add_series(t, "PaletteModeTest", 1, "PaletteMode", {"1", "2", "3", "4", "5", "6", "0"},
               {{"ScreenContentMode", "1"}, {"EncoderMode", "1"}}, screen_vectors);
    t.push_back(make_setting("OverlayTest1", {{"EnableOverlays", "1"}}));
    t.push_back(make_setting("OverlayTest2", {{"EnableOverlays", "1"}, {"LevelOfParallelism", "1"}}));
    t.push_back(make_setting("OverlayTest3", {{"EnableOverlays", "1"}, {"EncoderMode", "5"}}));
    t.push_back(make_setting("SuperResTest1", {{"SuperresMode", "2"}}));
    add_series(t, "SuperResTest", 2, "Obmc", {"0", "1"}, {{"SuperresMode", "2"}, {"EncoderMode", "7"}});
    t.push_back(make_setting("SuperResTest5", {{"SuperresMode", "4"}}));
    t.push_back(make_setting("RefScalingTest1", {{"ResizeMode", "2"}}));
    add_series(t, "RefScalingTest", 2, "Obmc", {"0", "1"}, {{"ResizeMode", "2"}, {"EncoderMode", "7"}});
    // Two values from number 5 on make RefScalingTest5 and 6, which is why the next single setting
    // is number 7.
    add_series(t, "RefScalingTest", 5, "ScreenContentMode", {"1", "2"}, {{"ResizeMode", "2"}, {"EncoderMode", "7"}},
               screen_vectors);
    t.push_back(make_setting("RefScalingTest7", {{"ResizeMode", "2"}, {"EnableRestoration", "1"}, {"EncoderMode", "7"}}));
    t.push_back(
        make_setting("SuperResRefScalingTest0", {{"SuperresMode", "2"}, {"ResizeMode", "2"}, {"EncoderMode", "7"}}));
    t.push_back(make_setting("DummySrcTest1", {{"EncoderMode", "7"}}, dummy_420_vectors));
    add_series(t, "QMTest", 1, "EnableQM", {"0", "1"}, {});
    // EnableQM is already covered as QMTest1 and 2 by the series; these two add explicit level
    // limits, first the range 0 to 15, then the single level 15.
    t.push_back(make_setting("QMTest3", {{"EnableQM", "1"}, {"MinQmLevel", "0"}, {"MaxQmLevel", "15"}}));
    t.push_back(make_setting("QMTest4", {{"EnableQM", "1"}, {"MinQmLevel", "15"}, {"MaxQmLevel", "15"}}));
    return t;
}

/* Presets 0 to 10 with one feature switched on. */
std::vector<EncTestSetting> build_preset_settings(const std::string &prefix, const std::string &key,
                                                  const std::string &value) {
    std::vector<EncTestSetting> t;
    // Names count from 1 but presets from 0: OverlayPresetTest1 runs EncoderMode 0 and
    // OverlayPresetTest11 runs EncoderMode 10.
    for (int n = 1; n <= 11; ++n)
        t.push_back(make_setting(prefix + num(n), {{"EncoderMode", num(n - 1)}, {key, value}}));
    return t;
}

// Gives 54 settings, 27 for each prediction structure. The number n - 1 is read as three base-3
// digits: the highest selects the preset (8 to 10), the middle one the interval (16, 32, 64) and
// the lowest the hierarchical levels (3 to 5). For n = 14 the value 13 gives preset 9, interval 32
// and 4 levels.
std::vector<EncTestSetting> build_sframe_settings() {
    std::vector<EncTestSetting> t;
    // Numbering restarts at 1 for each half, so the two prefixes are what keeps the names
    // distinct.
    const struct {
        const char *prefix, *structure;
    } halves[] = {{"SframeTest", "1"}, {"SframeRATest", "2"}};
    for (const auto &h : halves)
        for (int n = 1; n <= 27; ++n)
            t.push_back(make_setting(h.prefix + num(n), {{"SframeMode", "2"},
                                                         {"ForcedMaximumFrameWidth", "1920"},
                                                         {"ForcedMaximumFrameHeight", "1080"},
                                                         {"EncoderMode", num(8 + (n - 1) / 9)},
                                                         {"SframeInterval", num(16 << (((n - 1) / 3) % 3))},
                                                         {"HierarchicalLevels", num(3 + (n - 1) % 3)},
                                                         {"PredStructure", h.structure}}));
    return t;
}

/* The double loops over two denominators: `keys(a, b)` gives the options of one pair. */
std::vector<EncTestSetting> denominator_grid(const std::string &prefix, int low, int high,
                                             Options (*keys)(const std::string &, const std::string &)) {
    // The second denominator changes fastest. A range of 8 to 16 makes 81 settings, and number 10
    // is the pair (9, 9), because 10 = 1 * 9 + 1.
    std::vector<EncTestSetting> t;
    // The list's size is read before the new setting is appended, so the numbers start at 0 and
    // equal the position in the list.
    for (int a = low; a <= high; ++a)
        for (int b = low; b <= high; ++b)
            t.push_back(make_setting(prefix + num((long)t.size()), keys(num(a), num(b))));
    return t;
}

} // namespace

// The list is built on the first call and kept until the program ends, so the returned reference
// stays valid; the accessors below work the same way.
const std::vector<EncTestSetting> &default_enc_settings() {
    static const std::vector<EncTestSetting> t = build_default_enc_settings();
    return t;
}

const std::vector<EncTestSetting> &overlay_preset_settings() {
    static const std::vector<EncTestSetting> t = build_preset_settings("OverlayPresetTest", "EnableOverlays", "1");
    return t;
}

const std::vector<EncTestSetting> &superres_preset_settings() {
    static const std::vector<EncTestSetting> t = build_preset_settings("SuperResPresetTest", "SuperresMode", "2");
    return t;
}

const std::vector<EncTestSetting> &sframe_settings() {
    static const std::vector<EncTestSetting> t = build_sframe_settings();
    return t;
}

// Covers the four on/off pairs of tile columns and rows. TileTest1 to 3 also occur in the default
// settings with other options (there TileTest1 sets TileRow to 1), which causes no clash because
// the lists feed different suites.
const std::vector<EncTestSetting> &tile_settings() {
    static const std::vector<EncTestSetting> t = {
        make_setting("TileTest1", {{"TileCol", "0"}, {"TileRow", "0"}}),
        make_setting("TileTest2", {{"TileCol", "0"}, {"TileRow", "1"}}),
        make_setting("TileTest3", {{"TileCol", "1"}, {"TileRow", "0"}}),
        make_setting("TileTest4", {{"TileCol", "1"}, {"TileRow", "1"}}),
    };
    return t;
}

const std::vector<std::string> ref_scaling_resize_modes = {"2"};

// Here the number is the preset itself, 0 to 13, whereas EncModeTest1 to 4 of the default settings
// stand for presets 0, 3, 5 and 8.
std::vector<EncTestSetting> generate_enc_mode_settings() {
    std::vector<EncTestSetting> t;
    for (int i = 0; i <= 13; ++i)
        t.push_back(make_setting("EncModeTest" + num(i), {{"EncoderMode", num(i)}}));
    return t;
}

// Eight settings: the four bases without tiles come first as AqMode1_0 to 3, then the same four
// with one tile row and one tile column option as AqMode1_4 to 7. AqMode1_5 is therefore QP 63 at
// EncoderMode 7 with tiles.
std::vector<EncTestSetting> generate_segment_settings() {
    const Options bases[] = {{{"AdaptiveQuantization", "1"}, {"QP", "1"}, {"EncoderMode", "7"}},
                             {{"AdaptiveQuantization", "1"}, {"QP", "63"}, {"EncoderMode", "7"}},
                             {{"AdaptiveQuantization", "1"}, {"QP", "1"}, {"EncoderMode", "10"}},
                             {{"AdaptiveQuantization", "1"}, {"QP", "63"}, {"EncoderMode", "10"}}};
    std::vector<EncTestSetting> t;
    for (int tiles = 0; tiles < 2; ++tiles)
        for (const Options &base : bases) {
            // Works on a copy, so the tile options of the second pass never end up in the shared
            // base.
            Options o = base;
            if (tiles)
                o.insert(o.end(), {{"TileRow", "1"}, {"TileCol", "1"}});
            t.push_back(make_setting("AqMode1_" + num((long)t.size()), o, hd_y4m_vectors));
        }
    return t;
}

// All pairs from RefScaling0 (8, 8) to RefScaling80 (16, 16). The lambda must stay without
// captures, since denominator_grid takes a plain function pointer.
std::vector<EncTestSetting> generate_ref_scaling_settings() {
    return denominator_grid("RefScaling", 8, 16, [](const std::string &d, const std::string &k) {
        return Options{{"ResizeMode", "1"}, {"ResizeDenom", d}, {"ResizeKfDenom", k}};
    });
}

std::vector<EncTestSetting> generate_superres_settings() {
    return denominator_grid("SuperRes", 8, 16, [](const std::string &d, const std::string &k) {
        return Options{{"SuperresMode", "1"}, {"SuperresDenom", d}, {"SuperresKfDenom", k}};
    });
}

// The number in the name is the row of the table, so reordering rows renames tests.
// SuperResQThres2 is the row {17, 63}: SuperresQthres 17 and SuperresKfQthres 63.
std::vector<EncTestSetting> generate_superres_qthres_settings() {
    static const int thresholds[9][2] = {{63, 63}, {63, 41}, {17, 63}, {41, 11}, {1, 37},
                                         {11, 11}, {1, 1},   {17, 29}, {29, 11}};
    std::vector<EncTestSetting> t;
    for (const auto &q : thresholds)
        t.push_back(make_setting("SuperResQThres" + num((long)t.size()),
                                 {{"SuperresMode", "3"}, {"SuperresQthres", num(q[0])}, {"SuperresKfQthres", num(q[1])}}));
    return t;
}

// The grid starts at 9, not 8, and so has 64 settings. Each pair holds one resize and one
// super-resolution denominator, and each of them also fills the matching Kf option.
// SuperResRefScaling10 has resize denominator 10 and super-resolution denominator 11, as 10 = 1 *
// 8 + 2.
std::vector<EncTestSetting> generate_superres_ref_scaling_settings() {
    return denominator_grid("SuperResRefScaling", 9, 16, [](const std::string &r, const std::string &s) {
        return Options{{"ResizeMode", "1"},   {"ResizeDenom", r},   {"ResizeKfDenom", r},
                       {"SuperresMode", "1"}, {"SuperresDenom", s}, {"SuperresKfDenom", s}};
    });
}

// Levels change slowest and values fastest, giving 3 * 13 * values.size() settings. With one value
// there are 39, and number 14 is level 4 with preset 1. A second value would shift the numbers of
// nearly all settings.
std::vector<EncTestSetting> generate_preset_level_settings(const std::string &prefix, const std::string &key,
                                                           const std::vector<std::string> &values) {
    std::vector<EncTestSetting> t;
    for (int level = 3; level <= 5; ++level)
        for (int preset = 0; preset <= 12; ++preset)
            for (const std::string &v : values)
                t.push_back(make_setting(prefix + num((long)t.size()),
                                         {{"HierarchicalLevels", num(level)}, {"EncoderMode", num(preset)}, {key, v}}));
    return t;
}

// Both settings carry the same five events, at frames 10 to 50, so they differ only in rate
// control. The parameters stay text because FrameEvent stores strings.
std::vector<EncTestSetting> generate_ref_scaling_random_access_settings() {
    static const struct {
        uint32_t    frame;
        const char *params[3];
    } events[] = {{10, {"1", "16", "15"}}, {20, {"0", "0", "0"}}, {30, {"2", "0", "0"}},
                  {40, {"1", "12", "10"}}, {50, {"1", "9", "13"}}};
    std::vector<FrameEvent> list;
    for (const auto &e : events)
        list.push_back(FrameEvent{{e.params[0], e.params[1], e.params[2]},
                                  REF_FRAME_SCALING_EVENT,
                                  e.frame,
                                  "ScalingEvent @ Frame " + num(e.frame)});
    const Options options[2] = {{{"ResizeMode", "4"}, {"RateControlMode", "0"}},
                                {{"ResizeMode", "4"}, {"RateControlMode", "1"}, {"TargetBitRate", "1000"}}};
    std::vector<EncTestSetting> t;
    for (const Options &o : options) {
        // make_setting leaves the events empty, so the list is attached to the setting just
        // appended.
        t.push_back(make_setting("RefScalingRandomAccess" + num((long)t.size()), o));
        t.back().frame_events = list;
    }
    return t;
}

namespace {

/* Splits a line into at most `max` white-space separated words; false when
 * there are more. */
size_t split_words(const char *line, const char **words, size_t *lengths, size_t max, bool *more) {
    // The words are pointers into `line` with separate lengths; they are not terminated and are
    // valid only as long as the buffer is unchanged.
    size_t n = 0;
    *more    = false;
    for (const char *p = line;;) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f')
            ++p;
        if (!*p)
            return n;
        const char *start = p;
        while (*p && !strchr(" \t\r\n\v\f", *p))
            ++p;
        // Reached only once a further word has been found, so trailing white space after the last
        // permitted word does not set `more`.
        if (n == max) {
            *more = true;
            return n;
        }
        words[n]   = start;
        lengths[n] = (size_t)(p - start);
        ++n;
    }
}

/* A whole decimal 32-bit integer, as "%d" reads a well-formed one. */
bool whole_int(const char *word, size_t length, int32_t *out) {
    // The word is followed by the rest of its line, so it is copied to get the terminated string
    // that strtol and the end check need.
    const std::string text(word, length);
    char             *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success; a leftover ERANGE would
    // reject a valid number.
    errno                 = 0;
    const long v          = strtol(text.c_str(), &end, 10);
    // Rejects a word without digits, one with trailing text such as "12a", and values outside 32
    // bits. The explicit limits matter where long has 64 bits: there 2147483648 converts without
    // ERANGE.
    if (end == text.c_str() || *end || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = (int32_t)v;
    return true;
}

} // namespace

// Each good line appends one vector at once, so after a false return `vectors` still holds those
// read before the bad line; the caller has to discard them. `error` is written only on failure.
bool read_vector_list(FILE *file, std::vector<TestVideoVector> *vectors, std::string *error) {
    char     line[1024];
    uint32_t number = 0;
    while (fgets(line, sizeof(line), file)) {
        // Counted before blank lines and comments are skipped, so that messages give the line's
        // real position in the file.
        ++number;
        const size_t length = strlen(line);
        // A full buffer without a newline means fgets delivered only part of the line. Going on
        // would parse the remainder as a line of its own and throw off the count.
        if (length == sizeof(line) - 1 && line[length - 1] != '\n' && !feof(file)) {
            *error = "line " + std::to_string(number) + " is longer than 1023 characters";
            return false;
        }
        // A comment is recognised only by '#' in the first column; after leading blanks the
        // character is taken as the start of the first field.
        if (line[0] == '\n' || line[0] == '\r' || line[0] == '#')
            continue;
        const char *words[9];
        size_t      lengths[9];
        bool        more = false;
        // Words beyond the ninth do not change n, so a line with extra words is read by its first
        // nine.
        const size_t n   = split_words(line, words, lengths, 9, &more);
        if (n == 0)
            continue; /* white space only: carries no vector */
        if (n < 9) {
            *error = "line " + std::to_string(number) + " has " + std::to_string(n) + " fields, 9 expected";
            return false;
        }
        if (lengths[2] > 15) {
            *error = "line " + std::to_string(number) + ": the format word is longer than 15 characters";
            return false;
        }
        int32_t values[9] = {};
        // Fields 0 and 2 are the file name and the format word; the other seven must be whole
        // numbers. Messages count fields from 1, hence f + 1.
        for (int f = 1; f < 9; ++f)
            if (f != 2 && !whole_int(words[f], lengths[f], &values[f])) {
                *error = "line " + std::to_string(number) + ": field " + std::to_string(f + 1) + " is not a number";
                return false;
            }
        const std::string format(words[2], lengths[2]);
        TestVideoVector   v;
        v.file_name          = std::string(words[0], lengths[0]);
        // File type 0 selects raw YUV and any other number Y4M. The format works likewise: only
        // the exact word 420p10 selects the ten-bit layout, and other words mean FORMAT_420.
        v.file_type          = values[1] == 0 ? FILE_TYPE_YUV : FILE_TYPE_Y4M;
        v.image_format       = format == "420p10" ? FORMAT_420P10 : FORMAT_420;
        v.width              = (uint32_t)values[3];
        v.height             = (uint32_t)values[4];
        v.bit_depth          = (uint8_t)(values[5] & 0xff);
        v.compressed_ten_bit = values[6] != 0;
        v.start_frame        = (uint32_t)values[7];
        v.frame_count        = (uint32_t)values[8];
        vectors->push_back(v);
    }
    // A file of only comments and blank lines also ends here with success; the caller checks for
    // an empty list.
    return true;
}

// Returns exactly one setting even on failure. The suite therefore still has a test, and that test
// can report the problem through `error` instead of silently vanishing.
std::vector<EncTestSetting> generate_vector_list_settings(const std::string &list_name) {
    EncTestSetting    s{"default_setting", {}, {}, {}};
    const std::string path = get_vector_path() + "/" + list_name;
    FILE             *f    = fopen(path.c_str(), "r");
    if (!f) {
        printf("test configuration file can not be opended: %s!\n", path.c_str());
        s.error = "test configuration file can not be opened: " + path;
        return {s};
    }
    std::string why;
    // The parse error comes first and keeps its line number; the empty-list message is used only
    // when the file itself was read without complaint.
    if (!read_vector_list(f, &s.test_vectors, &why))
        s.error = path + ": " + why;
    else if (s.test_vectors.empty())
        s.error = path + ": the list holds no test vector";
    fclose(f);
    // Drops the vectors read before a bad line, so a setting with an error never carries a partial
    // list.
    if (!s.error.empty()) {
        printf("%s\n", s.error.c_str());
        s.test_vectors.clear();
    }
    return {s};
}

} // namespace ryx_av1_e2e_test_vector

namespace ryx_av1_e2e_test {

using namespace ryx_av1_e2e_test_vector;

// The setting's name serves as the parameter part of the test name, so it must be unique within
// one instantiation and consist of letters, digits and underscores.
std::string get_setting_name(::testing::TestParamInfo<EncTestSetting> info) { return info.param.name; }

// Switches on both halves of the picture comparison, the reconstruction queue and the reference
// decoder, together with statistics and the setting's options. The flags are set before the base
// class configures itself, an order the other fixtures share.
void ConformanceDeathTest::config_test() {
    enable_recon_queue = enable_ref_decoder = enable_statistics = enable_settings = true;
    RyxAv1E2ETestFramework::config_test();
}

// Leaves the reconstruction queue and the reference decoder at their default of false: the presets
// are run for a clean encode, with no picture comparison requested.
void CrashDeathTest::config_test() {
    enable_statistics = enable_settings = true;
    RyxAv1E2ETestFramework::config_test();
}

void SegmentTest::config_test() {
    enable_recon_queue = enable_ref_decoder = enable_statistics = enable_settings = true;
    RyxAv1E2ETestFramework::config_test();
}

void SuperResTest::config_test() {
    enable_recon_queue = enable_ref_decoder = enable_statistics = enable_settings = true;
    RyxAv1E2ETestFramework::config_test();
}

// The only fixture here that also sets enable_tile_controls, on top of the flags used for
// conformance.
void TileIndependenceTest::config_test() {
    enable_recon_queue = enable_ref_decoder = enable_statistics = enable_settings = enable_tile_controls = true;
    RyxAv1E2ETestFramework::config_test();
}

TEST_P(ConformanceDeathTest, DefaultSettingTest) { run_death_test(); }
// GoogleTest skips tests whose name starts with DISABLED_ unless it is run with
// --gtest_also_run_disabled_tests; the suites are still instantiated.
TEST_P(FeaturePresetConformanceTest, DISABLED_FeaturePresetConformanceTest) { run_death_test(); }
TEST_P(OverlayPresetConformanceTest, DISABLED_OverlayPresetTest) { run_death_test(); }
TEST_P(SuperResPresetConformanceTest, DISABLED_SupreResPresetTest) { run_death_test(); }
TEST_P(SwitchFrameConformanceTest, DISABLED_SwitchFrameTest) { run_death_test(); }
TEST_P(LongtimeConformanceTest, DISABLED_LongtimeTest) { run_death_test(); }
TEST_P(CrashDeathTest, NotCrashTest) { run_death_test(); }
TEST_P(SegmentTest, AqMode1Test) { run_death_test(); }
TEST_P(SuperResTest, SuperResolutionTest) { run_death_test(); }
TEST_P(TileIndependenceTest, TileTest) { run_death_test(); }

INSTANTIATE_TEST_SUITE_P(RyxAv1, ConformanceDeathTest, ::testing::ValuesIn(default_enc_settings()), get_setting_name);
INSTANTIATE_TEST_SUITE_P(RyxAv1, CrashDeathTest, ::testing::ValuesIn(generate_enc_mode_settings()), get_setting_name);
// GoogleTest generates the parameters when it registers tests, so the list file is opened even in
// runs that skip the disabled test, and a missing file prints its message then.
INSTANTIATE_TEST_SUITE_P(RyxAv1, LongtimeConformanceTest,
                         ::testing::ValuesIn(generate_vector_list_settings("longtime_comformance_test.cfg")),
                         get_setting_name);
INSTANTIATE_TEST_SUITE_P(RyxAv1, OverlayPresetConformanceTest, ::testing::ValuesIn(overlay_preset_settings()),
                         get_setting_name);
INSTANTIATE_TEST_SUITE_P(RyxAv1, SuperResPresetConformanceTest, ::testing::ValuesIn(superres_preset_settings()),
                         get_setting_name);
INSTANTIATE_TEST_SUITE_P(RyxAv1, SwitchFrameConformanceTest, ::testing::ValuesIn(sframe_settings()),
                         get_setting_name);
// The single resize mode makes 39 tests. The prefix REFSCALINGTEST is used again for SuperResTest
// below, which is allowed because the suite differs.
INSTANTIATE_TEST_SUITE_P(REFSCALINGTEST, FeaturePresetConformanceTest,
                         ::testing::ValuesIn(generate_preset_level_settings("RefScaling", "ResizeMode",
                                                                            ref_scaling_resize_modes)),
                         get_setting_name);
INSTANTIATE_TEST_SUITE_P(REFSCALINGRANDOMACCESSTEST, SuperResTest,
                         ::testing::ValuesIn(generate_ref_scaling_random_access_settings()), get_setting_name);
INSTANTIATE_TEST_SUITE_P(REFSCALINGTEST, SuperResTest, ::testing::ValuesIn(generate_ref_scaling_settings()),
                         get_setting_name);
INSTANTIATE_TEST_SUITE_P(SUPERRESQTHRESTEST, SuperResTest, ::testing::ValuesIn(generate_superres_qthres_settings()),
                         get_setting_name);
INSTANTIATE_TEST_SUITE_P(SUPERRESREFSCALINGTEST, SuperResTest,
                         ::testing::ValuesIn(generate_superres_ref_scaling_settings()), get_setting_name);
INSTANTIATE_TEST_SUITE_P(SUPERRESTEST, SuperResTest, ::testing::ValuesIn(generate_superres_settings()),
                         get_setting_name);
INSTANTIATE_TEST_SUITE_P(SEGMENTTEST, SegmentTest, ::testing::ValuesIn(generate_segment_settings()), get_setting_name);
INSTANTIATE_TEST_SUITE_P(TILETEST, TileIndependenceTest, ::testing::ValuesIn(tile_settings()), get_setting_name);

} // namespace ryx_av1_e2e_test
