/* The encoder application's command line, configuration files, channel and
 * pass counts and setting checks. */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "RyxAv1E2ETest.h"
#include "VectorFolder.h"
#include "app_cli.h"

namespace {

/* Small inputs in a test's own folder. */
class InputFolder : public VectorFolder {
  public:
    // Writes the bytes through the base class and hands back what write_text returns, which the
    // tests then pass on the command line as the file's name.
    std::string file(const std::string &name, const std::string &bytes) { return write_text(name, bytes); }
    /* Raw 4:2:0 8-bit pictures of w x h. */
    std::string raw(const std::string &name, uint32_t w, uint32_t h, uint32_t frames) {
        // The cast makes the product size_t before it grows. A 64x64 picture takes 64 * 64 * 3 / 2
        // = 6144 bytes, so three frames give 18432 bytes. The division comes before the frame
        // count, so w * h should be even or each frame loses half a byte.
        return file(name, std::string((size_t)w * h * 3 / 2 * frames, '\x40'));
    }
    // The header must bring its own newline, because the first FRAME line is appended straight
    // after it. Each frame costs 6 bytes more than its payload. For 64 frames of 16x16 that is 64
    // * 390 = 24960 bytes after the header, and dividing by the bare picture size of 384 would
    // give 65 frames instead of 64.
    std::string y4m(const std::string &name, const std::string &header, uint32_t frame_bytes, uint32_t frames) {
        std::string s = header;
        // With frames at 0 the file holds the header alone.
        for (uint32_t i = 0; i < frames; ++i)
            s += "FRAME\n" + std::string(frame_bytes, '\x50');
        return file(name, s);
    }
};

/* Channels created as the application creates them, destroyed at the end. */
struct Channels {
    // Keeps n and creates the first n entries of the fixed array. The caller must keep n at or
    // below MAX_CHANNEL_NUMBER, since nothing here checks it.
    explicit Channels(uint32_t n) : count(n) {
        for (uint32_t c = 0; c < n; ++c)
            create_channel(&list[c]);
    }
    // Destroys the same first count entries that the constructor created, so count must not change
    // in between. Configurations read through list are valid only while this object lives.
    ~Channels() {
        for (uint32_t c = 0; c < count; ++c)
            destroy_channel(&list[c]);
    }
    uint32_t   count;
    EncChannel list[MAX_CHANNEL_NUMBER];
};

// Builds the writable argument array that the application's functions take from a list of strings.
// ptrs points into the strings of text, so text must stay unchanged after construction, and a
// copied Argv would still point at the strings of its source. The array holds exactly argc()
// entries with no null pointer after them.
struct Argv {
    explicit Argv(const std::vector<std::string> &args) : text(args) {
        // The program name goes in before the pointers are gathered, because inserting moves the
        // strings and would leave earlier pointers dangling. It also shifts the options to index
        // 1, as in a real main: {"--nch", "2"} gives argc() 3.
        text.insert(text.begin(), "RyxAv1EncApp");
        for (std::string &t : text)
            ptrs.push_back(&t[0]);
    }
    int32_t argc() const { return (int32_t)ptrs.size(); }
    char  **argv() { return ptrs.data(); }
    std::vector<std::string> text;
    std::vector<char *>      ptrs;
};

// Pairs the parser's return code with the text it wrote to standard error, so that one call can be
// checked for both.
struct CliResult {
    uint32_t    result;
    std::string err;
};

// Parses args into the channels the caller owns, so their configurations can be inspected after
// the call. Standard error is captured around the parse alone. GoogleTest allows one stderr
// capture at a time, so callers must not hold one open when they call this.
CliResult run_command_line(Channels &ch, const std::vector<std::string> &args) {
    // The strings behind argv live in this local and are gone when the function returns.
    Argv a(args);
    testing::internal::CaptureStderr();
    const uint32_t rc = read_command_line(a.argc(), a.argv(), ch.list, ch.count);
    return {rc, testing::internal::GetCapturedStderr()};
}

// The functions under test return uint32_t, so the error code is cast once here to keep the
// comparisons between equal types.
const uint32_t kBad = (uint32_t)UD_ErrorBadParameter;

// Runs each row through the whole parser on a channel of its own, then checks the return code, a
// fragment of the message and the configuration that results. Rows that expect 0 may still expect
// a warning, as the duplicate preset does.
TEST(AppCommandLineTest, tokens_values_and_their_errors) {
    InputFolder       in;
    // Three frames, so that the frame count can be derived from the file size: skipping 1 leaves 2
    // to encode, and skipping 3 leaves none and is refused.
    const std::string raw = in.raw("clip.yuv", 64, 64, 3);
    const std::string y4m = in.y4m("clip.y4m", "YUV4MPEG2 W64 H48 F25:1 Ip A1:1 C420jpeg\n", 64 * 48 * 3 / 2, 2);
    /* Tiny pictures: their frame lines add up to more than a picture. */
    const std::string tiny = in.y4m("tiny.y4m", "YUV4MPEG2 W16 H16 F25:1 Ip A1:1 C420jpeg\n", 16 * 16 * 3 / 2, 64);
    // Three ways to part a key from its value are mixed here: a colon between spaces, a colon
    // without spaces and a plain space, along with a comment line and a trailing comment. Keyint
    // 10 must arrive as an intra period of 9, because it counts the key frame too.
    const std::string cfg = in.file("keyint.cfg", "# options\nKeyint : 10 # x\nEncoderMode:7\nQP 30\n");
    // The file ends after the key, so the reader finds no word to use as its value.
    const std::string bad_cfg = in.file("bad.cfg", "Keyint\n");
    const std::string grain   = in.file("grain.tbl", "filmgrn1\n");
    // The expected message puts the limit at 2047 bytes, so this value has to be longer than that.
    const std::string too_long(COMMAND_LINE_MAX_SIZE, 'x');
    const std::vector<std::string> size = {"-w", "64", "-h", "64"};
    using Check = std::function<bool(const EncAppConfig &)>;
    // For the rows where the code and the message decide and the configuration is left unchecked.
    const Check any = [](const EncAppConfig &) { return true; };
    // The preset default is read from a new record rather than written here as a number, so the
    // trailing token row keeps holding when the default changes.
    EncAppConfig *defaults = create_app_config();
    ASSERT_NE(defaults, nullptr);
    const int8_t default_preset = defaults->config.enc_mode;
    free_app_config(defaults);
    // One command line and what must come of it. The message is searched for as a substring, so it
    // may be a fragment of a longer text, and a null message means that standard error is not
    // compared with any expected text.
    struct Case {
        const char              *what;
        std::vector<std::string> args;
        uint32_t                 result;
        const char              *message; /* on standard error, or null */
        // Asked on the first channel's configuration after the parse, for refused command lines as
        // well, so rows that expect an error pass `any`.
        Check                    holds;
    } cases[] = {
        {"duplicate preset", {"-i", raw, "-w", "64", "-h", "64", "--preset", "4", "--preset", "8"}, 0,
         "[RYX-Warning]: Duplicate option --preset specified, only `--preset 8` will apply",
         [](const EncAppConfig &c) { return c.config.enc_mode == 8; }},
        {"removed option", {"-i", raw, "-lad", "4"}, kBad, "[RYX-Error]: -lad has been removed, use --lookahead instead",
         any},
        {"single dash long token", {"-i", raw, "-abc", "1"}, kBad,
         "[RYX-Error]: single dash long tokens have been removed!", any},
        {"negative value", {"-i", raw, "-w", "64", "-h", "64", "--ss", "-1", "--key-frame-qindex-offset", "-20"}, 0,
         nullptr, [](const EncAppConfig &c) { return c.config.target_socket == -1 && c.config.key_frame_qindex_offset == -20; }},
        {"trailing token", {"-i", raw, "-w", "64", "-h", "64", "--preset"}, 0, nullptr,
         [default_preset](const EncAppConfig &c) { return c.config.enc_mode == default_preset; }},
        {"missing value", {"-i", raw, "--preset", "--rc", "1"}, kBad, "[RYX-Error]: No argument found for token `--preset`",
         any},
        /* Flags stand without a value at the end, before a token, or take one. */
        {"flag last", {"-i", raw, "-w", "64", "-h", "64", "--no-progress"}, 0, nullptr,
         [](const EncAppConfig &c) { return c.progress == 0; }},
        {"flag before a token", {"-i", raw, "--no-progress", "-w", "64", "-h", "64"}, 0, nullptr,
         [](const EncAppConfig &c) { return c.progress == 0; }},
        {"flag with a value", {"-i", raw, "-w", "64", "-h", "64", "--no-progress", "0"}, 0, nullptr,
         [](const EncAppConfig &c) { return c.progress == 1; }},
        {"progress flags without values", {"-i", raw, "--progress", "--allow-mmap-file", "-w", "64", "-h", "64", "--progress"},
         0, "Duplicate option --progress specified, only `--progress` will apply",
         [](const EncAppConfig &c) { return c.progress == 1 && c.allow_mmap; }},
        {"progress level", {"-i", raw, "--progress", "2", "-w", "64", "-h", "64", "--allow-mmap-file", "0"}, 0, nullptr,
         [](const EncAppConfig &c) { return c.progress == 2 && !c.allow_mmap; }},
        {"flag last after a refused value", {"-i", raw, "-w", "64", "-h", "64", "--tile-rows", "many", "--no-progress"},
         kBad, "Error: Invalid parameter 'tile-rows' with value 'many'", any},
        {"stray argument", {"-i", raw, "-w", "64", "-h", "64", "stray-thing"}, kBad,
         "Unprocessed arguments: stray-thing \nMaybe missing spacing between tokens", any},
        {"unknown token", {"-i", raw, "-w", "64", "-h", "64", "--no-such-option", "3"}, kBad,
         "Unprocessed tokens: --no-such-option", any},
        {"value beyond the buffer", {"-i", raw, "-w", "64", "-h", "64", "--stats", too_long}, kBad,
         "[RYX-Error]: The value of token `--stats` is longer than 2047 bytes", any},
        {"configuration file", {"-i", raw, "-w", "64", "-h", "64", "-c", cfg}, 0, nullptr,
         [](const EncAppConfig &c) { return c.config.intra_period_length == 9 && c.config.enc_mode == 7 && c.config.qp == 30; }},
        {"configuration file without a value", {"-i", raw, "-w", "64", "-h", "64", "--config", bad_cfg}, kBad,
         "is missing a value for Keyint", any},
        {"missing configuration file", {"-i", raw, "-w", "64", "-h", "64", "-c", in.dir() + "/none.cfg"}, kBad,
         "Error channel 1: Couldn't open Config File: ", any},
        {"y4m tags", {"-i", y4m}, 0, nullptr,
         [](const EncAppConfig &c) {
             // No -w or -h is given in this row, so the size and frame rate can come only from the
             // file's header line, and the two frames only from its length.
             return c.config.source_width == 64 && c.config.source_height == 48 && c.config.frame_rate_numerator == 25 &&
                    c.y4m_input && c.frames_to_encode == 2 && c.input_width == 64;
         }},
        {"frames counted from a y4m file", {"-i", tiny}, 0, nullptr,
         [](const EncAppConfig &c) { return c.frames_to_encode == 64; }},
        {"frames counted from the file", {"-i", raw, "-w", "64", "-h", "64", "--skip", "1"}, 0, nullptr,
         [](const EncAppConfig &c) { return c.frames_to_encode == 2 && c.frames_to_skip == 1; }},
        {"skip beyond the file", {"-i", raw, "-w", "64", "-h", "64", "--skip", "3", "-n", "2"}, kBad,
         "FramesToBeSkipped is greater than or equal to the number of frames detected", any},
        {"no input", {"-w", "64", "-h", "64"}, kBad, "Error instance 1: Invalid Input File", any},
        {"grain table with denoising", {"-i", raw, "-w", "64", "-h", "64", "--film-grain", "10", "--fgs-table", grain},
         0, "Warning: Both film-grain-denoise and fgs-table were specified\nfilm-grain-denoise will be disabled",
         [](const EncAppConfig &c) { return c.config.fgs_table != nullptr && c.config.film_grain_denoise_strength == 0; }},
        /* A good grain table does not hide a refused option. */
        {"grain table after a refused option", {"-i", raw, "-w", "64", "-h", "64", "--tile-rows", "many", "--fgs-table", grain},
         kBad, "Error: Invalid parameter 'tile-rows' with value 'many'", any},
    };
    for (const Case &c : cases) {
        // A new channel for each row keeps one row's settings and errors out of the next.
        Channels        ch(1);
        const CliResult r = run_command_line(ch, c.args);
        // The captured text is added to the failure output, since the parser's own message usually
        // tells why the code differs.
        EXPECT_EQ(c.result, r.result) << c.what << "\n" << r.err;
        if (c.message)
            EXPECT_NE(std::string::npos, r.err.find(c.message)) << c.what << "\n" << r.err;
        EXPECT_TRUE(c.holds(*ch.list[0].config)) << c.what;
        // A command line that succeeds must also have consumed each of its tokens, even when it
        // prints a warning.
        if (c.result == 0)
            EXPECT_EQ(std::string::npos, r.err.find("Unprocessed")) << c.what << "\n" << r.err;
    }
}

// With --nch 2 an option takes one value per channel, in channel order, so `--preset 5 9` gives 5
// to the first and 9 to the second. The second half checks the two exceptions: a flag without
// values, and a channel that has no input.
TEST(AppCommandLineTest, each_channel_takes_its_own_value) {
    InputFolder       in;
    // The files differ in length, so the frame counts 2 and 4 show which channel opened which
    // file.
    const std::string a = in.raw("a.yuv", 64, 64, 2), b = in.raw("b.yuv", 64, 64, 4);
    Channels          ch(2);
    const CliResult   r =
        run_command_line(ch, {"--nch", "2", "-i", a, b, "-w", "64", "64", "-h", "64", "64", "--preset", "5", "9"});
    // Stops the test on failure, because the values checked below mean nothing after a refused
    // parse.
    ASSERT_EQ(0u, r.result) << r.err;
    EXPECT_EQ(2, ch.list[0].config->frames_to_encode);
    EXPECT_EQ(4, ch.list[1].config->frames_to_encode);
    EXPECT_EQ(5, ch.list[0].config->config.enc_mode);
    EXPECT_EQ(9, ch.list[1].config->config.enc_mode);
    // channel_id counts from 0, while the messages count instances from 1.
    EXPECT_EQ(1u, ch.list[1].config->config.channel_id);

    /* A flag without a value holds for every channel. */
    Channels        flags(2);
    // The flag is the last token, so no value follows it for either channel.
    const CliResult f = run_command_line(flags, {"--nch", "2", "-i", a, b, "-w", "64", "64", "-h", "64", "64", "--no-progress"});
    ASSERT_EQ(0u, f.result) << f.err;
    EXPECT_EQ(0, flags.list[0].config->progress);
    EXPECT_EQ(0, flags.list[1].config->progress);

    /* One channel without an input fails alone: the other stays usable. */
    Channels        half(2);
    // -i has one value for two channels. The call as a whole still returns 0, so a caller has to
    // look at each channel's return_error to learn which ones can be used.
    const CliResult h = run_command_line(half, {"--nch", "2", "-i", a, "-w", "64", "64", "-h", "64", "64"});
    EXPECT_EQ(0u, h.result) << h.err;
    EXPECT_EQ(0u, half.list[0].return_error);
    EXPECT_NE(0u, half.list[1].return_error);
    // The failing channel is list[1], which the message calls instance 2.
    EXPECT_NE(std::string::npos, h.err.find("Error instance 2: Invalid Input File")) << h.err;
}

// Without --nch there is one channel. The number may be hexadecimal, as 0x6 giving 6 shows. Values
// outside 1 to 6 give a count of 0, which stands for the error.
TEST(AppCommandLineTest, channel_counts) {
    const struct {
        std::vector<std::string> args;
        uint32_t                 count;
    } cases[] = {{{}, 1}, {{"--nch", "2"}, 2}, {{"--nch", "0x6"}, 6}, {{"--nch", "7"}, 0}, {{"--nch", "0"}, 0}};
    for (const auto &c : cases) {
        Argv a(c.args);
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.count, get_channel_count(a.argc(), a.argv()));
        const std::string err = testing::internal::GetCapturedStderr();
        // Compares two truth values, so the range message must appear when the count is 0 and must
        // be absent otherwise.
        EXPECT_EQ(c.count == 0, err.find("The number of channels has to be within the range [1,6]") != std::string::npos)
            << err;
    }
}

// get_pass_count returns how many passes to run, or 0 when it refuses the options, and writes the
// number of each pass into the array. A single pass is numbered 0 and a pair is numbered 1 and 2.
// The rows also show that it checks presets and intra periods, even when no --passes is given.
TEST(AppCommandLineTest, pass_combinations) {
    const struct {
        std::vector<std::string> args;
        uint32_t                 count;
        // Expected contents of the pass array. Rows with count 0 put zeros here that are not
        // compared, and second matters only when count is 2.
        int32_t                  first, second;
        const char              *message;
    } cases[] = {
        {{}, 1, 0, 0, nullptr},
        {{"--passes", "1"}, 1, 0, 0, nullptr},
        {{"--passes", "-1"}, 1, 0, 0, nullptr},
        {{"--passes", "2", "--rc", "1", "--preset", "8"}, 2, 1, 2, nullptr},
        {{"--passes", "2", "--rc", "vbr"}, 2, 1, 2, nullptr},
        {{"--passes", "2", "--rc", "0"}, 0, 0, 0, "[RYX-Error]: Multipass CRF is not supported."},
        {{"--passes", "2", "--rc", "cbr"}, 0, 0, 0, "[RYX-Error]: Multipass CBR is not supported."},
        {{"--passes", "2", "--rc", "1", "--preset", "10"}, 0, 0, 0,
         "[RYX-Error]:  Multipass VBR is not supported for preset 10."},
        {{"--passes", "2", "--rc", "1", "-i", "stdin"}, 1, 0, 0,
         "[RYX-Warning]: The number of passes has to be 1 when using a fifo, using 1-pass"},
        {{"--passes", "3"}, 0, 0, 0, "The number of passes has to be within the range [1,2]"},
        {{"--passes", "0"}, 0, 0, 0, "The number of passes has to be within the range [1,2]"},
        {{"--passes", "-5"}, 0, 0, 0, "The number of passes has to be within the range [1,2]"},
        {{"--passes", "two"}, 0, 0, 0, "Error: Invalid parameter '--passes' with value 'two'"},
        {{"--passes", "2", "--pass", "1", "--rc", "1"}, 0, 0, 0,
         "[RYX-Error]: --passes is not accepted in combination with --pass"},
        {{"--preset", "14"}, 0, 0, 0, "Error: EncoderMode must be in the range of [-1-13]"},
        {{"--keyint", "10", "--intra-period", "5"}, 1, 0, 0,
         "[RYX-Warning]: --keyint and --intra-period specified, --keyint will take precedence!"},
        {{"--intra-period", "5"}, 1, 0, 0, "[RYX-Warning]: --intra-period is deprecated for --keyint"},
        {{"--rc", "1", "--keyint", "-1"}, 0, 0, 0, "[RYX-Error]: The intra period must be > 0 for RateControlMode 1"},
    };
    for (const auto &c : cases) {
        Argv    a(c.args);
        // No row expects -7, so an entry that the call should have filled but did not touch fails
        // the comparison.
        int32_t passes[2] = {-7, -7};
        testing::internal::CaptureStderr();
        const uint32_t    n   = get_pass_count(a.argc(), a.argv(), passes);
        const std::string err = testing::internal::GetCapturedStderr();
        // Labels the row with its first two arguments. The size checks are needed because the
        // first row has no arguments at all.
        const std::string what = c.args.empty() ? "(none)" : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
        EXPECT_EQ(c.count, n) << what << "\n" << err;
        // The array is looked at only as far as the returned count vouches for it: not at all for
        // 0, one entry for 1 and both for 2.
        if (n) {
            EXPECT_EQ(c.first, passes[0]) << what;
            if (n == 2)
                EXPECT_EQ(c.second, passes[1]) << what;
        }
        if (c.message)
            EXPECT_NE(std::string::npos, err.find(c.message)) << what << "\n" << err;
    }
}

// Each row starts from a record that passes, changes it through edit and expects the matching
// message. The first row changes nothing and must be accepted, which shows that the later refusals
// come from the edits and not from the starting record.
TEST(AppCommandLineTest, settings_checks_name_what_is_wrong) {
    using Edit = std::function<void(EncAppConfig &)>;
    // A null message stands for a record that must be accepted. With a message, the check must
    // both return the bad parameter code and write that text.
    const struct {
        Edit        edit;
        const char *message;
    } cases[] = {
        {[](EncAppConfig &) {}, nullptr},
        {[](EncAppConfig &c) { c.frames_to_encode = -2; }, "Error instance 1: FrameToBeEncoded must be greater than 0"},
        {[](EncAppConfig &c) { c.buffered_input = 0; }, "Error instance 1: Buffered Input cannot be 0"},
        {[](EncAppConfig &c) { c.buffered_input = -2; }, "buffered_input must be -1 or greater than or equal to 1"},
        {[](EncAppConfig &c) { c.buffered_input = 20; }, "buffered_input must be less or equal to the number of frames"},
        {[](EncAppConfig &c) { c.buffered_input = 2, c.y4m_input = true; },
         "Buffered input is currently not available with y4m inputs"},
        {[](EncAppConfig &c) { c.config.use_qp_file = true; }, "Could not find QP file, UseQpFile is set to 1"},
        {[](EncAppConfig &c) { c.injector = 2; }, "Error Instance 1: Invalid injector [0 - 1]"},
        {[](EncAppConfig &c) { c.injector = 1, c.injector_frame_rate = 241; },
         "The maximum allowed injector_frame_rate is 240 fps"},
        {[](EncAppConfig &c) { c.injector = 1, c.injector_frame_rate = 0; },
         "The injector frame rate should be greater than 0 fps"},
        {[](EncAppConfig &c) { c.config.frame_rate_denominator = 0; },
         "The frame_rate_numerator and frame_rate_denominator should be greater than 0"},
        {[](EncAppConfig &c) { c.config.frame_rate_numerator = 241, c.config.frame_rate_denominator = 1; },
         "The maximum allowed frame_rate is 240 fps"},
    };
    for (const auto &c : cases) {
        EncAppConfig *cfg = create_app_config();
        ASSERT_NE(cfg, nullptr);
        // An empty temporary file serves as the open input, so that a missing input is not what
        // gets reported.
        cfg->input_file       = tmpfile();
        // Ten frames are the bound for the buffered input row: 20 is more than the clip has and is
        // refused.
        cfg->frames_to_encode = 10;
        FILE *log             = tmpfile();
        // Messages go to the record's own log stream, so a temporary file in its place lets them
        // be read back without capturing standard error.
        cfg->error_log        = log;
        // The edit runs after the starting values are set, so it can override them, as the row
        // with frames_to_encode -2 does.
        c.edit(*cfg);
        const uint32_t rc = verify_app_settings(cfg, 0);
        std::string    text(4096, '\0');
        // The stream was written last, and C requires a repositioning call such as this before the
        // same stream is read.
        rewind(log);
        // Reads at most 4096 bytes, then cuts the string to the number read, so the search below
        // does not run over the zero padding.
        text.resize(fread(&text[0], 1, text.size(), log));
        EXPECT_EQ(c.message ? kBad : 0u, rc) << text;
        if (c.message)
            EXPECT_NE(std::string::npos, text.find(c.message)) << text;
        free_app_config(cfg);
    }
}

// A word ends at white space, at a colon or at a comment. The colon in `Keyint:10` is swallowed as
// a separator, but one standing alone between spaces comes back as a word of its own, so users of
// next_config_word have to be ready to skip it.
TEST(AppCommandLineTest, config_words) {
    const struct {
        const char              *text;
        std::vector<std::string> words;
    } cases[] = {
        {"Keyint : 10 # x\n", {"Keyint", ":", "10"}},
        {"Keyint:10\n", {"Keyint", "10"}},
        {"Keyint: 10\n", {"Keyint", "10"}},
        {"  # only a comment", {}},
        {"#c\n\tQP\t20\r\n", {"QP", "20"}},
    };
    for (const auto &c : cases) {
        FILE *f = tmpfile();
        fputs(c.text, f);
        // Moves back to the start, since the text was written through the same stream that is now
        // read.
        rewind(f);
        std::vector<std::string> got;
        // A null return ends the file. The comment-only row gets it on the first call and leaves
        // the list empty.
        for (char *w; (w = next_config_word(f));) {
            // The word is copied into the list before it is freed. next_config_word allocates each
            // word, and the caller has to release it.
            got.push_back(w);
            free(w);
        }
        fclose(f);
        EXPECT_EQ(c.words, got) << c.text;
    }
}

// Each of these functions looks for its own token in the arguments. It prints and returns 1 when
// the token is there, and returns 0 without output when it is not, so a program can stop after a
// 1.
TEST(AppCommandLineTest, informational_options) {
    const struct {
        uint32_t (*print)(int32_t, char *const[]);
        const char *token, *text;
    } cases[] = {
        {print_help, "--help", "Encoder preset, presets < 0 are for debugging. Higher presets means faster encodes, but "
                               "with a quality tradeoff"},
        {print_help, "--help", "  -i, --input"},
        {print_help, "--help", "\nMulti-pass Options:\n"},
        {print_color_help, "--color-help", "\t0: studio (default)\n\t1: full"},
        {print_version, "--version", "RYX-AV1 v1.0.0 ("},
    };
    for (const auto &c : cases) {
        // Holds the program name alone, the case in which nothing may be printed.
        Argv none({});
        testing::internal::CaptureStdout();
        EXPECT_EQ(0u, c.print(none.argc(), none.argv()));
        EXPECT_EQ("", testing::internal::GetCapturedStdout());
        Argv with({c.token});
        testing::internal::CaptureStdout();
        EXPECT_EQ(1u, c.print(with.argc(), with.argv()));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(std::string::npos, out.find(c.text)) << c.token;
    }
    // The whole help is taken once more to look up the option table in it. A token has to be
    // followed by a space or a comma there, so the entry for --passes cannot stand in for a
    // missing --pass. The table ends at the entry whose token is null.
    Argv help({"--help"});
    testing::internal::CaptureStdout();
    print_help(help.argc(), help.argv());
    const std::string out = testing::internal::GetCapturedStdout();
    /* Every option the table knows is described, but the deprecated period and the tier. */
    for (const ConfigEntry *e = config_entry_table; e->token; ++e)
        EXPECT_TRUE(!strcmp(e->token, "--intra-period") || !strcmp(e->token, "--tier") ||out.find(std::string(e->token) + " ") != std::string::npos ||
                    out.find(std::string(e->token) + ",") != std::string::npos)
            << e->token;
}

/* The command line the framework prints for a vector configures the
 * application as the setting configured the framework. */
TEST(AppCommandLineTest, framework_command_line_gives_the_setting_configuration) {
    using namespace ryx_av1_e2e_test_vector;
    using namespace ryx_av1_video_source;
    InputFolder       in;
    const std::string clip = in.raw("clip.yuv", 64, 64, 3);
    char              cwd[4096];
    // The working directory belongs to the whole process, so it is remembered here and restored at
    // the end of the test.
    ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
    ASSERT_EQ(0, chdir(in.dir().c_str())); /* the command line writes output.ivf and recon.yuv */
    in.path("output.ivf");
    in.path("recon.yuv");
    // Names of settings in the framework's own list. The search result is dereferenced without a
    // check, so each name must exist there.
    const std::vector<std::string> names = {"QpTest1", "TileTest3", "QMTest3", "EncModeTest4", "OverlayTest2"};
    for (const std::string &name : names) {
        // Both iterators have to come from one container, which requires default_enc_settings to
        // return the same object on each call. The setting found is copied into s.
        EncTestSetting s = *std::find_if(default_enc_settings().begin(), default_enc_settings().end(),
                                         [&](const EncTestSetting &e) { return e.name == name; });
        // Cuts the folder and its slash off the path, leaving `clip.yuv`, which resolves because
        // of the chdir above. The command line is split at spaces below, so the file name must not
        // contain any.
        const TestVideoVector v = make_vector(clip.substr(in.dir().size() + 1), FILE_TYPE_YUV, FORMAT_420, 64, 64, 8,
                                              false, 0, 3);
        const std::string cmd = ryx_av1_e2e_test::build_app_command_line(s, v);
        /* What the framework sets up: the setting applied by key, then the vector's geometry. */
        EncAppConfig *expected = create_app_config();
        ASSERT_NE(expected, nullptr);
        // Messages from applying the settings are captured only to keep them out of the test
        // output, and their text is dropped.
        testing::internal::CaptureStderr();
        for (const auto &kv : s.setting)
            apply_setting_by_key(expected, kv.first.c_str(), kv.second.c_str(), 0);
        testing::internal::GetCapturedStderr();
        // Runs after the settings, so that the geometry of the vector has the last word in the
        // expected record.
        YuvVideoSource(v.file_name, v.image_format, v.width, v.height, v.bit_depth).fill_enc_config(&expected->config);
        std::vector<std::string> args;
        // Splits the command at single spaces. For `a b`, p = 0 and q = 1 give `a`, then p = 2 and
        // q = 3, the end of the string, give `b`, and p = 4 ends the loop. Two spaces in a row
        // would yield an empty argument, and quotes are not understood.
        for (size_t p = 0, q; p < cmd.size(); p = q + 1) {
            q = cmd.find(' ', p);
            if (q == std::string::npos)
                q = cmd.size();
            args.push_back(cmd.substr(p, q - p));
        }
        // Argv puts a program name in front again, so keeping this one would turn it into a stray
        // argument.
        args.erase(args.begin()); /* the program name */
        Channels        ch(1);
        const CliResult r = run_command_line(ch, args);
        EXPECT_EQ(0u, r.result) << cmd << "\n" << r.err;
        // Works on a copy, so that the two channel fields can be evened out without touching the
        // channel.
        UdRyxAv1EncConfiguration got = ch.list[0].config->config;
        // The channel number and the channel count are taken from the expected record, which
        // leaves them out of the comparison.
        got.channel_id               = expected->config.channel_id;
        got.active_channel_count     = expected->config.active_channel_count;
        // Compares the structures byte by byte, so a field added later is covered without a change
        // here. Padding bytes take part as well and have to match.
        EXPECT_EQ(0, memcmp(&expected->config, &got, sizeof(got))) << cmd;
        free_app_config(expected);
    }
    ASSERT_EQ(0, chdir(cwd));
}

/* The line of the help that describes `token`. */
std::string help_line(const std::string &token) {
    Argv help({"--help"});
    testing::internal::CaptureStdout();
    print_help(help.argc(), help.argv());
    const std::string out = testing::internal::GetCapturedStdout();
    // Walks the help line by line. A last line without a newline ends at the end of the text, and
    // p = q + 1 then leaves the loop.
    for (size_t p = 0, q; p < out.size(); p = q + 1) {
        q = out.find('\n', p);
        if (q == std::string::npos)
            q = out.size();
        /* "  -s, --long    text" or "      --long    text" (not the examples' command lines). */
        const std::string line = out.substr(p, q - p);
        // The character after the token rules out longer options that begin with the same text.
        for (const char *after : {" ", ","}) {
            const size_t at = line.find(token + after);
            // Options start in column 2 for the short form or column 6 for the long one: in `  -i,
            // --input` the -i is at 2 and --input at 6. A mention elsewhere in a description is
            // passed over.
            if (at == 2 || at == 6)
                return line;
        }
    }
    // An unknown token gives an empty line, in which the caller's search for the range then fails.
    return "";
}

/* Whether the program takes `token value` (after `setup`): the option's
 * setter, the application's checks and the library's. */
bool accepted(const std::vector<std::pair<std::string, std::string>> &options) {
    EncAppConfig *cfg = create_app_config();
    if (!cfg)
        return false;
    // The starting values form a record that the checks below can accept: an open input, ten
    // frames and a 64x64 picture. The options come later and may replace them, as the -w and -h
    // rows do.
    cfg->input_file                  = tmpfile();
    cfg->frames_to_encode            = 10;
    cfg->config.source_width         = 64;
    cfg->config.source_height        = 64;
    testing::internal::CaptureStderr();
    bool ok = true;
    for (const auto &o : options) {
        const ConfigEntry *e = config_entry_table;
        // Looks the token up by its exact spelling. The walk stops at the null token that ends the
        // table, and an option not found counts as refused.
        while (e->token && o.first != e->token)
            ++e;
        // Setters return 0 on success. Once one option is refused, ok stays false and the short
        // circuit keeps the remaining setters from running.
        ok = ok && e->token && !e->setter(cfg, e->token, o.second.c_str());
    }
    // These checks also return 0 for a good record, hence the negations. They run after the last
    // option because they judge the record as a whole.
    ok = ok && !check_picture_size(cfg, 0) && !verify_app_settings(cfg, 0);
    UdComponentHandle       *handle = nullptr;
    UdRyxAv1EncConfiguration scratch;
    // scratch only receives the defaults that creating a handle writes. The record under test goes
    // to ryx_av1_enc_set_parameter, so limits that only the library knows count too. The handle is
    // released only if it was created.
    if (ok && ryx_av1_enc_init_handle(&handle, &scratch) == UD_ErrorNone) {
        ok = ryx_av1_enc_set_parameter(handle, &cfg->config) == UD_ErrorNone;
        ryx_av1_enc_deinit_handle(handle);
    }
    // Ends the capture and drops the text, since refusals are expected here and only the verdict
    // matters.
    testing::internal::GetCapturedStderr();
    free_app_config(cfg);
    return ok;
}

/* The ranges and defaults the help states are those the program keeps. */
TEST(AppCommandLineTest, help_ranges_are_what_the_program_accepts) {
    // Ties the wording of the help to behaviour: range must appear in the option's help line, the
    // good values must be accepted and the bad ones refused. Most rows use the two ends of the
    // range and their nearest neighbours outside it, such as 4 and 16384 against 3 and 16385 for
    // -w.
    const struct {
        const char              *token;
        const char              *range; /* in the help line */
        std::vector<std::string> good, bad;
        // Options applied before the one under test, for values that are valid only in company:
        // the bit rate rows need rate control mode 1, and a minimum QP of 63 needs a maximum of
        // 63.
        std::vector<std::pair<std::string, std::string>> setup;
    } cases[] = {
        {"-w", "[4-16384]", {"4", "16384"}, {"3", "16385"}, {}},
        {"-h", "[4-8704]", {"4", "8704"}, {"3", "8705"}, {}},
        {"--crf", "[0-63]", {"0", "63"}, {"64"}, {}},
        {"--qp", "[0-63]", {"0", "63"}, {"64"}, {}},
        {"--max-qp", "[0-63]", {"63"}, {"64"}, {{"--rc", "1"}}},
        {"--min-qp", "[0-63]", {"0", "63"}, {"64"}, {{"--rc", "1"}, {"--max-qp", "63"}}},
        {"--tbr", "[0-100000, higher values run as 100000]", {"0", "100000", "100001"}, {"-1"}, {{"--rc", "1"}}},
        {"--tile-columns", "[-1, 0-4]", {"-1", "0", "4"}, {"5", "-2"}, {}},
        {"--tile-rows", "[-1, 0-6]", {"-1", "0", "6"}, {"7", "-2"}, {{"--tile-columns", "0"}}},
        {"--fps", "[1-240]", {"1", "240"}, {"0", "241", "25.5", "abc"}, {}},
        {"--lp", "[0-6, higher values run as 6]", {"0", "6", "7"}, {"-1"}, {}},
        {"--preset", "[-1-13]", {"-1", "13"}, {"-2", "14"}, {}},
        {"--force-key-frames", "`#f` for frames", {"3f,10,,1.5s"}, {"abc", "3x", "-1"}, {}},
        {"--mastering-display", "G(x,y)B(x,y)R(x,y)WP(x,y)L(max,min)",
         {"G(0.265,0.69)B(0.15,0.06)R(0.68,0.32)WP(0.3127,0.329)L(1000,0.01)"},
         {"garbage", "G(0.265,0.69)B(0.15,0.06)R(0.68,0.32)WP(0.3127,0.329)L(1000,0.01)x",
          "G(2,0.69)B(0.15,0.06)R(0.68,0.32)WP(0.3127,0.329)L(1000,0.01)"},
         {}},
    };
    for (const auto &c : cases) {
        const std::string line = help_line(c.token);
        EXPECT_NE(std::string::npos, line.find(c.range)) << c.token << ": " << line;
        for (const std::string &v : c.good) {
            // Copies the setup for each value, so that one value does not pile up on another, and
            // puts the option under test last.
            auto options = c.setup;
            options.push_back({c.token, v});
            EXPECT_TRUE(accepted(options)) << c.token << " " << v;
        }
        for (const std::string &v : c.bad) {
            auto options = c.setup;
            options.push_back({c.token, v});
            EXPECT_FALSE(accepted(options)) << c.token << " " << v;
        }
    }
    /* The preset default the help states is the library's. */
    EncAppConfig *defaults = create_app_config();
    ASSERT_NE(defaults, nullptr);
    // The space after the number keeps a default of 1 from matching a help text that says 10.
    EXPECT_NE(std::string::npos,
              help_line("--preset").find("default is " + std::to_string(defaults->config.enc_mode) + " "))
        << help_line("--preset");
    free_app_config(defaults);
    /* What the help sends the reader to exists. */
    Argv help({"--help"});
    testing::internal::CaptureStdout();
    print_help(help.argc(), help.argv());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string::npos, out.find("user guide")) << "no user guide exists";
}

/* --crf is rate control mode 0: another --rc with it is refused, not overruled. */
TEST(AppCommandLineTest, crf_with_another_rate_control_mode_is_refused) {
    // The rows give --crf after --rc in one case and before it in the others, so the conflict has
    // to be found in either order. Mode 0 given explicitly agrees with --crf and is accepted.
    InputFolder       in;
    const std::string raw = in.raw("clip.yuv", 64, 64, 3);
    const struct {
        std::vector<std::string> args;
        uint32_t                 result;
    } cases[] = {
        {{"--rc", "1", "--tbr", "500", "--crf", "30"}, kBad},
        {{"--crf", "30", "--rc", "vbr"}, kBad},
        {{"--crf", "30", "--rc", "0"}, 0},
        {{"--crf", "30"}, 0},
    };
    for (const auto &c : cases) {
        // The input and size are the same for all rows, so the rate control options alone decide
        // the result.
        std::vector<std::string> args = {"-i", raw, "-w", "64", "-h", "64"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Channels        ch(1);
        const CliResult r = run_command_line(ch, args);
        EXPECT_EQ(c.result, r.result) << r.err;
        if (c.result)
            EXPECT_NE(std::string::npos, r.err.find("--crf selects rate control mode 0 (CRF)")) << r.err;
    }
}

/* Docs/Parameters.md is what the program writes for --print-parameter-reference. */
TEST(AppCommandLineTest, parameter_reference_is_the_committed_file) {
    const std::string source = std::string(RYX_SOURCE_ROOT) + "/Docs/Parameters.md";
    // Opened in binary mode, so that the bytes are compared as they are stored, line ends
    // included.
    FILE *f            = fopen(source.c_str(), "rb");
    ASSERT_NE(nullptr, f) << source;
    std::string committed;
    char        buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof(buf), f)) > 0;)
        committed.append(buf, n);
    fclose(f);
    FILE *out = tmpfile();
    ASSERT_NE(nullptr, out);
    write_parameter_reference(out);
    // The stream stands at the end of what was just written, so ftell gives its length. It has to
    // be asked before the rewind, which would make it 0.
    std::string written((size_t)ftell(out), '\0');
    rewind(out);
    ASSERT_EQ(written.size(), fread(&written[0], 1, written.size(), out));
    fclose(out);
    // Compares inside EXPECT_TRUE, so a difference prints the instruction below instead of both
    // complete documents.
    EXPECT_TRUE(committed == written)
        << source << " is not what the program writes: run `RyxAv1EncApp --print-parameter-reference > Docs/Parameters.md`";
    /* The program answers the option, and every option of the table is in the reference. */
    const std::string cmd = std::string(RYX_ENC_APP) + " --print-parameter-reference";
    // Runs the built program through the shell and reads its standard output, which covers the
    // option itself and not only the function behind it.
    FILE             *p   = popen(cmd.c_str(), "r");
    ASSERT_NE(nullptr, p);
    std::string printed;
    for (size_t n; (n = fread(buf, 1, sizeof(buf), p)) > 0;)
        printed.append(buf, n);
    // pclose waits for the program and returns its exit status, so 0 means that it ended normally
    // and reported success.
    EXPECT_EQ(0, pclose(p));
    EXPECT_TRUE(printed == written);
    // The token is searched for between backticks, so a longer option that contains it does not
    // count as its entry.
    for (const ConfigEntry *e = config_entry_table; e->token; ++e)
        EXPECT_NE(std::string::npos, written.find(std::string("`") + e->token + "`")) << e->token;
}

} // namespace
