/* The application's option layer as the end-to-end program uses it. */
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_config.h"

namespace {

// Lets a unique_ptr release the record with free_app_config, the counterpart of create_app_config,
// also when an ASSERT leaves the test early.
struct AppConfigDeleter {
    void operator()(EncAppConfig *c) const { free_app_config(c); }
};
using AppConfigPtr = std::unique_ptr<EncAppConfig, AppConfigDeleter>;

// One setting given by key and the outcome expected of it. The predicate is a plain function
// pointer, so the lambdas in the table cannot capture anything.
struct KeyCase {
    const char *key, *value;
    uint32_t    result;
    /* What the library configuration holds afterwards. */
    bool (*holds)(const UdRyxAv1EncConfiguration &);
};

// Several rows pin a conversion between the text and the stored value. A target bit rate of 1000
// is stored as 1000000, a level of 5.1 as 51 and a level of 4 as 40. A CDEF level of 3 becomes -1,
// while 0 stays 0. Rows whose predicate returns true check the refusal alone.
const KeyCase kKeyCases[] = {
    {"QP", "20", 0, [](const UdRyxAv1EncConfiguration &c) { return c.qp == 20; }},
    {"IntraPeriod", "3", 0, [](const UdRyxAv1EncConfiguration &c) { return c.intra_period_length == 3; }},
    /* keyint counts frames: a period of 10 frames is intra_period 9 */
    {"Keyint", "10", 0, [](const UdRyxAv1EncConfiguration &c) { return c.intra_period_length == 9; }},
    {"RateControlMode", "1", 0, [](const UdRyxAv1EncConfiguration &c) { return c.rate_control_mode == 1; }},
    {"TargetBitRate", "1000", 0, [](const UdRyxAv1EncConfiguration &c) { return c.target_bit_rate == 1000000; }},
    {"MinQpAllowed", "20", 0, [](const UdRyxAv1EncConfiguration &c) { return c.min_qp_allowed == 20; }},
    {"MaxQpAllowed", "50", 0, [](const UdRyxAv1EncConfiguration &c) { return c.max_qp_allowed == 50; }},
    {"TileCol", "2", 0, [](const UdRyxAv1EncConfiguration &c) { return c.tile_columns == 2; }},
    {"SourceWidth", "352", 0, [](const UdRyxAv1EncConfiguration &c) { return c.source_width == 352; }},
    {"CDEFLevel", "3", 0, [](const UdRyxAv1EncConfiguration &c) { return c.enable_cdef == -1; }},
    {"CDEFLevel", "0", 0, [](const UdRyxAv1EncConfiguration &c) { return c.enable_cdef == 0; }},
    {"Level", "4", 0, [](const UdRyxAv1EncConfiguration &c) { return c.level == 40; }},
    {"Level", "5.1", 0, [](const UdRyxAv1EncConfiguration &c) { return c.level == 51; }},
    {"Level", "high", 0, [](const UdRyxAv1EncConfiguration &c) { return c.level == 9999999; }},
    {"FrameRate", "25", 0,
     [](const UdRyxAv1EncConfiguration &c) { return c.frame_rate_numerator == 25 && c.frame_rate_denominator == 1; }},
    {"RyxAv1Params", "preset=8:keyint=10", 0,
     [](const UdRyxAv1EncConfiguration &c) { return c.enc_mode == 8 && c.intra_period_length == 9; }},
    /* the pair the library refuses fails; the others are still set */
    {"RyxAv1Params", "preset=7:no-such-key=1:keyint=5", (uint32_t)UD_ErrorBadParameter,
     [](const UdRyxAv1EncConfiguration &c) { return c.enc_mode == 7 && c.intra_period_length == 4; }},
    {"QP", "abc", (uint32_t)UD_ErrorBadParameter, [](const UdRyxAv1EncConfiguration &) { return true; }},
    /* keys the suites use but the table spells differently */
    {"EnableTF", "0", (uint32_t)UD_ErrorBadParameter, [](const UdRyxAv1EncConfiguration &) { return true; }},
    {"Obmc", "0", (uint32_t)UD_ErrorBadParameter, [](const UdRyxAv1EncConfiguration &) { return true; }},
};

// The predicate is asked after refused settings too. That is how the list of pairs with one
// unknown key proves partial application: the call reports an error, yet the preset is 7 and the
// intra period 4.
TEST(AppConfigTest, settings_reach_the_library_configuration_by_key) {
    for (const KeyCase &k : kKeyCases) {
        // A new record for each row, because several rows set the same field and a leftover value
        // could satisfy the next predicate.
        AppConfigPtr cfg(create_app_config());
        ASSERT_TRUE(cfg);
        EXPECT_EQ(k.result, apply_setting_by_key(cfg.get(), k.key, k.value, 0)) << k.key << "=" << k.value;
        EXPECT_TRUE(k.holds(cfg->config)) << k.key << "=" << k.value;
    }
}

// Compares a new record with the defaults the library itself writes, then spot checks fields of
// the application's own. The last part changes a value and checks that copying carries it over.
TEST(AppConfigTest, a_new_record_holds_the_library_defaults) {
    AppConfigPtr cfg(create_app_config());
    ASSERT_TRUE(cfg);
    // Starts from zero because the memcmp below looks at every byte, including any that the
    // library does not write.
    UdRyxAv1EncConfiguration defaults = {};
    UdComponentHandle       *handle   = nullptr;
    // The handle is needed only because creating it fills in the defaults. It is released at once,
    // and defaults stays usable as it is the test's own variable.
    ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_init_handle(&handle, &defaults));
    ryx_av1_enc_deinit_handle(handle);
    EXPECT_EQ(0, memcmp(&defaults, &cfg->config, sizeof(defaults)));
    EXPECT_EQ(0xFFFFFFFFu, cfg->config.min_qp_allowed);
    EXPECT_EQ(stderr, cfg->error_log);
    EXPECT_EQ(-1, cfg->buffered_input);
    EXPECT_EQ(1, cfg->progress);
    EXPECT_EQ(60u, cfg->injector_frame_rate);

    // Moves the record away from its defaults first, so the copy has to carry a value that was
    // set.
    ASSERT_EQ(0u, apply_setting_by_key(cfg.get(), "QP", "33", 0));
    UdRyxAv1EncConfiguration copy = {};
    EXPECT_EQ(0u, copy_library_config(&copy, cfg.get()));
    EXPECT_EQ(0, memcmp(&copy, &cfg->config, sizeof(copy)));
}

// The lookup goes from a key to the token listed first for it, so IntraPeriod gives
// --intra-period. Keys are case sensitive: QP gives -q, while qp gives an empty string, just as an
// unknown key does.
TEST(AppConfigTest, keys_turn_back_into_their_first_token) {
    const struct {
        const char *key, *token;
    } cases[] = {{"InputFile", "-i"}, {"QP", "-q"},           {"SourceWidth", "-w"}, {"SourceHeight", "-h"},
                 {"EncoderBitDepth", "--input-depth"},        {"EncoderColorFormat", "--color-format"},
                 {"StreamFile", "-b"}, {"ReconFile", "-o"},   {"IntraPeriod", "--intra-period"},
                 {"NoSuchKey", ""},   {"qp", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(c.token, token_for_key(c.key)) << c.key;
}

// One record is used throughout, so the order of the calls matters: each progress check builds on
// the value that the call before it left.
TEST(AppConfigTest, own_setters_keep_their_rules) {
    AppConfigPtr cfg(create_app_config());
    ASSERT_TRUE(cfg);
    // The empty item between the two commas is kept as a spec of its own, which makes four entries
    // and not three.
    EXPECT_EQ(0u, apply_setting_by_key(cfg.get(), "ForceKeyFrames", "1,20,,40", 0));
    ASSERT_EQ(4u, cfg->forced_key_frame_specs.size());
    EXPECT_EQ("", cfg->forced_key_frame_specs[2]);
    EXPECT_EQ("40", cfg->forced_key_frame_specs[3]);
    // The frame numbers have one zero per spec at this point. Setting the option stores the texts
    // and does not yet turn them into numbers.
    EXPECT_EQ(std::vector<int64_t>(4, 0), cfg->forced_key_frames);
    EXPECT_TRUE(cfg->config.force_key_frames);
    // An unknown level is not an error: the call returns 0 and the value stays at the default of
    // 1.
    EXPECT_EQ(0u, apply_setting_by_key(cfg.get(), "Progress", "7", 0));
    EXPECT_EQ(1, cfg->progress);
    EXPECT_EQ(0u, apply_setting_by_key(cfg.get(), "Progress", "2", 0));
    EXPECT_EQ(2, cfg->progress);
    // Denying NoProgress turns progress back to 1, not to the level 2 that was set before.
    EXPECT_EQ(0u, apply_setting_by_key(cfg.get(), "NoProgress", "0", 0));
    EXPECT_EQ(1, cfg->progress);
    // The count may be hexadecimal, so 0x10 means 16 frames. The setter also raises skip_pending.
    EXPECT_EQ(0u, apply_setting_by_key(cfg.get(), "FrameToBeSkipped", "0x10", 0));
    EXPECT_EQ(16, cfg->frames_to_skip);
    EXPECT_TRUE(cfg->skip_pending);
    EXPECT_EQ((uint32_t)UD_ErrorBadParameter, apply_setting_by_key(cfg.get(), "Injector", "-1", 0));
    EXPECT_EQ((uint32_t)UD_ErrorBadParameter, apply_setting_by_key(cfg.get(), "InputFile", "/no/such/file", 0));
}

/* A y4m header in a temporary file, read as the application reads it. */
uint32_t read_header(const char *text, EncAppConfig *cfg, bool *is_y4m) {
    // The stream stays open in cfg after the function returns, and the caller closes it.
    cfg->input_file = tmpfile();
    fputs(text, cfg->input_file);
    // A frame line follows the header as in a real file, so the tests can tell where the header
    // reading stopped.
    fputs("FRAME\n", cfg->input_file);
    rewind(cfg->input_file);
    *is_y4m = is_y4m_input(cfg);
    // Relies on the signature probe having put the stream back at its start, since the header line
    // is read from the beginning.
    return read_y4m_header(cfg);
}

// Covers tags in different orders, 8 and 10 bit formats, and headers that are refused for their
// chroma format, for interlacing or for a missing width or frame rate.
TEST(AppConfigTest, y4m_headers) {
    // A width of 0 marks the rows where only the result is checked. The C422 and Cmono rows are
    // refused too but still list values, because the reader fills in the size, depth and rate
    // before it returns the error.
    const struct {
        const char *header;
        uint32_t    result, width, height, depth, fps_num, fps_den;
    } cases[] = {
        {"YUV4MPEG2 W640 H480 F30:1 Ip A1:1 C420jpeg\n", 0, 640, 480, 8, 30, 1},
        {"YUV4MPEG2 W640 H480 F30:1 Ip A1:1 C420p10\n", 0, 640, 480, 10, 30, 1},
        {"YUV4MPEG2 C420p10 W160 H90 F30000:1001 XYSCSS=420P10\n", 0, 160, 90, 10, 30000, 1001},
        {"YUV4MPEG2 W640 H480 F30:1 Ip A1:1 C422\n", (uint32_t)UD_ErrorBadParameter, 640, 480, 8, 30, 1},
        {"YUV4MPEG2 W640 H480 F30:1 Im A1:1 C420jpeg\n", (uint32_t)UD_ErrorBadParameter, 0, 0, 0, 0, 0},
        {"YUV4MPEG2 H480 F30:1\n", (uint32_t)UD_ErrorBadParameter, 0, 0, 0, 0, 0},
        {"YUV4MPEG2 W640 H480\n", (uint32_t)UD_ErrorBadParameter, 0, 0, 0, 0, 0},
        {"YUV4MPEG2 W64 H64 F25:1 Cmono\n", (uint32_t)UD_ErrorBadParameter, 64, 64, 8, 25, 1},
    };
    for (const auto &c : cases) {
        EncAppConfig cfg;
        // This record is a plain local and not one from create_app_config, so the stream for
        // messages is set by hand.
        cfg.error_log = stderr;
        bool is_y4m   = false;
        EXPECT_EQ(c.result, read_header(c.header, &cfg, &is_y4m)) << c.header;
        // Refused headers still carry the signature, so they are recognised as y4m before the
        // reader turns them down.
        EXPECT_TRUE(is_y4m);
        if (c.width) {
            EXPECT_EQ(c.width, cfg.config.source_width) << c.header;
            EXPECT_EQ(c.height, cfg.config.source_height) << c.header;
            EXPECT_EQ(c.depth, cfg.config.encoder_bit_depth) << c.header;
            EXPECT_EQ(c.fps_num, cfg.config.frame_rate_numerator) << c.header;
            EXPECT_EQ(c.fps_den, cfg.config.frame_rate_denominator) << c.header;
        }
        // The offset counts the newline as well: the first header is 43 characters long, so its
        // FRAME line begins at offset 43.
        if (c.result == 0) /* the frames start right after the header line */
            EXPECT_EQ((int64_t)strlen(c.header), cfg.y4m_header_end) << c.header;
        fclose(cfg.input_file);
    }
}

// The file holds only the first eight characters of the signature `YUV4MPEG2`, so the probe meets
// the end of the file early. It has to answer false and still leave the stream at its start, where
// raw video would be read from.
TEST(AppConfigTest, y4m_signature_needs_nine_bytes) {
    EncAppConfig cfg;
    cfg.input_file = tmpfile();
    fputs("YUV4MPEG", cfg.input_file);
    rewind(cfg.input_file);
    EXPECT_FALSE(is_y4m_input(&cfg));
    EXPECT_EQ(0L, ftell(cfg.input_file)); /* rewound for the reader */
    fclose(cfg.input_file);
}

} // namespace
