/* The encoder application's side files: y4m frame lines, the ROI map, the
 * film-grain table, locked statistics files, IVF headers, the setters'
 * edge cases and the encoder context's buffered input. */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "app_config.h"
#include "app_encode.h"
#include "filters/film_grain.h"

namespace {

// Checks the encoder application's helper functions on small inputs built on the spot, comparing
// return codes, captured message text, parsed fields and bytes written. Tests keep the
// application's record in a smart pointer whose deleter calls free_app_config, so a failed ASSERT
// that leaves early still releases it, and an explicit reset marks the places where the release
// itself matters. Functions that take a stream get a rewound temporary file, while those that take
// a name get a path under /tmp or a named pipe. Tests that call the encoder library or the reader
// follow a fixed order: create the handle, apply settings, start or skip input, set up the
// context, then tear down.
struct AppConfigDeleter {
    void operator()(EncAppConfig *c) const { free_app_config(c); }
};
using AppConfigPtr = std::unique_ptr<EncAppConfig, AppConfigDeleter>;

const uint32_t kBad = (uint32_t)UD_ErrorBadParameter;

// Returns a stream positioned at the start of the text, so the function under test reads it as a
// newly opened file. The file has no name and disappears once the stream is closed. The text must
// not contain a zero byte, because fputs stops there.
FILE *text_file(const std::string &text) {
    FILE *f = tmpfile();
    fputs(text.c_str(), f);
    rewind(f);
    return f;
}

// The process id keeps test processes running at the same time off each other's files. Within one
// process the same name gives the same path again, so a test has to remove its file when done.
std::string temp_path(const char *name) { return std::string("/tmp/ryx_app_") + std::to_string(getpid()) + "_" + name; }

// Gives an empty string both for a file that cannot be opened and for one without bytes. The
// character is held in an int so that a 0xff byte is not taken for EOF.
std::string read_all(const std::string &path) {
    std::string s;
    FILE       *f = fopen(path.c_str(), "rb");
    if (!f)
        return s;
    for (int c; (c = fgetc(f)) != EOF;)
        s += (char)c;
    fclose(f);
    return s;
}

// The returned length covers the whole line with its parameters and newline: "FRAME Ixyz" is 10
// characters, so 11 is expected, and the "xx" after the first line is not counted. A wrong tag and
// an empty input both give 0, but only the wrong tag writes a message, since running out of input
// is the normal end of a clip.
TEST(AppSideFilesTest, y4m_frame_lines) {
    const struct {
        const char *text;
        uint32_t    length;
        bool        reported;
    } cases[] = {{"FRAME\nxx", 6, false}, {"FRAME Ixyz\n", 11, false}, {"FRAMX\n", 0, true}, {"", 0, false}};
    for (const auto &c : cases) {
        FILE *f = text_file(c.text), *err = tmpfile();
        EXPECT_EQ(c.length, read_y4m_frame_delimiter(f, err)) << c.text;
        // The write position of the log serves as the message length: 56 bytes when the message
        // was written once, 0 when nothing was.
        EXPECT_EQ(c.reported ? 56L : 0L, ftell(err)) << c.text; /* "Failed to read proper y4m frame delimeter. Read broken.\n" */
        fclose(f);
        fclose(err);
    }
    FILE *f = text_file("abc\ndef");
    // The return value tells how the line ended. The first call consumes "abc" and its newline,
    // fgetc then takes the 'd', and the second call runs through "ef" to the end of the file
    // without meeting a newline.
    EXPECT_EQ('\n', skip_line(f));
    EXPECT_EQ('d', fgetc(f));
    EXPECT_EQ(EOF, skip_line(f));
    fclose(f);
}

// Builds one event line: the picture number, then the pattern repeated until there is one offset
// per block. With {5, -3, 5, 0} and 80 blocks the pattern appears 20 times. The pattern must not
// be empty, as its size is the divisor. An empty picture gives a bare list of offsets, which the
// overlong case appends to its own padding.
std::string roi_line(const char *picture, const std::vector<int> &pattern, size_t blocks) {
    std::string s = picture;
    for (size_t b = 0; b < blocks; ++b)
        s += " " + std::to_string(pattern[b % pattern.size()]);
    return s + "\n";
}

// The height of 480 is 7.5 blocks and counts as 8, which is why 79 offsets are too few. A blank
// line between events is skipped. An "end" line after an event stops the reading with success, so
// the event behind it is not counted, while "end" before the first event is an error. The offsets
// 0 to 8 are nine distinct values, one more than the eight segments allowed.
TEST(AppSideFilesTest, roi_map_of_a_640x480_picture) {
    /* 10 x 8 blocks of 64x64: 80 offsets per line. */
    const struct {
        std::string text;
        uint32_t    result;
        const char *message;
        size_t      events;
    } cases[] = {
        {roi_line("0", {5, -3, 5, 0}, 80) + "\n" + roi_line("7", {1}, 80), 0, nullptr, 2},
        {roi_line("0", {-1, -2}, 80), 0, "Warning: All qp offsets are negative may result in undecodable bitstream", 1},
        {roi_line("0", {5}, 79), kBad, "not enough qp offset within a ROI event", 0},
        {roi_line("0", {300}, 80), kBad, "Invalid qp offset 300. The expected range is between -255 and 255", 0},
        {roi_line("0", {0, 1, 2, 3, 4, 5, 6, 7, 8}, 80), kBad, "Maximum number of segment supported by AV1 spec is eight", 0},
        {roi_line("18446744073709551615", {1}, 80), kBad, nullptr, 0},
        {"end\n" + roi_line("0", {1}, 80), kBad, nullptr, 0},
        {roi_line("0", {1}, 80) + "end\n" + roi_line("1", {1}, 80), 0, nullptr, 1},
        /* A line beyond the buffer is refused, not read as a second event. */
        {"0" + std::string(900, ' ') + roi_line("", {1}, 80), kBad, "May exceed the line length limitation", 0},
    };
    for (const auto &c : cases) {
        AppConfigPtr cfg(create_app_config());
        ASSERT_TRUE(cfg);
        cfg->config.source_width  = 640;
        cfg->config.source_height = 480;
        cfg->roi_map_file         = text_file(c.text);
        testing::internal::CaptureStderr();
        const uint32_t    rc  = read_roi_map_file(cfg.get());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.result, rc) << c.text.substr(0, 40) << "\n" << err;
        if (c.message)
            EXPECT_NE(std::string::npos, err.find(c.message)) << err;
        // The number of events is compared only on success; a refused file promises nothing about
        // what was stored before the error.
        if (c.result == 0)
            EXPECT_EQ(c.events, cfg->roi_map.events.size());
    }
    AppConfigPtr cfg(create_app_config());
    cfg->config.source_width  = 640;
    cfg->config.source_height = 480;
    cfg->roi_map_file         = text_file(roi_line("3", {5, -3, 5, 0}, 80));
    ASSERT_EQ(0u, read_roi_map_file(cfg.get()));
    ASSERT_EQ(1u, cfg->roi_map.events.size());
    // Segments are numbered by descending offset, not by first appearance. The line holds 5, -3
    // and 0, so 5 becomes segment 0, 0 becomes segment 1 and -3 becomes segment 2, with 2 as the
    // highest index. The block pattern 5, -3, 5, 0 therefore maps to 0, 2, 0, 1.
    const RoiEvent &ev = cfg->roi_map.events[0];
    EXPECT_EQ(3u, ev.picture_number);
    EXPECT_EQ(2, ev.max_seg_index);
    EXPECT_EQ(5, ev.seg_qp[0]);
    EXPECT_EQ(0, ev.seg_qp[1]);
    EXPECT_EQ(-3, ev.seg_qp[2]);
    ASSERT_EQ(80u, ev.block_map.size());
    EXPECT_EQ((std::vector<uint8_t>{0, 2, 0, 1, 0, 2, 0, 1}), std::vector<uint8_t>(ev.block_map.begin(), ev.block_map.begin() + 8));
}

/* A grain table in a file, read through the record. */
uint32_t read_grain(const std::string &text, AppConfigPtr &cfg, std::string *err) {
    const std::string path = temp_path("grain.tbl");
    FILE             *f    = fopen(path.c_str(), "w");
    fputs(text.c_str(), f);
    fclose(f);
    // A new record for each call keeps a table read earlier from hiding a failure: the refused
    // cases expect a null table afterwards. It also means that a table pointer taken before the
    // call belongs to the old record and must be fetched again.
    cfg.reset(create_app_config());
    // The record gets its own copy because it outlives the local path string.
    cfg->fgs_table_path = strdup(path.c_str());
    testing::internal::CaptureStderr();
    const uint32_t rc = read_film_grain_table(cfg.get());
    *err              = testing::internal::GetCapturedStderr();
    remove(path.c_str());
    return rc;
}

// One complete entry that the other cases are derived from. The E line has two times and then the
// apply flag, the seed and the update flag; the p line has 12 values, starting with the lag. Lag 1
// needs 2 * 1 * (1 + 1) = 4 luma coefficients, and each chroma plane takes one more, hence the
// five values after cCb and cCr.
const char kGrainEntry[] = "filmgrn1\n"
                           "E 0 9223372036854775807 1 7391 1\n"
                           "\tp 1 7 0 11 0 1 128 192 256 128 192 256\n"
                           "\tsY 2  0 20 255 40\n"
                           "\tsCb 1 10 30\n"
                           "\tsCr 0\n"
                           "\tcY 1 2 3 4\n"
                           "\tcCb 5 6 7 8 9\n"
                           "\tcCr -1 -2 -3 -4 -5\n";

// Replaces the first occurrence only. The piece to replace must be present in the entry, since
// find would otherwise return npos and replace would throw.
std::string grain_with(const char *from, const char *to) {
    std::string s = kGrainEntry;
    s.replace(s.find(from), strlen(from), to);
    return s;
}

TEST(AppSideFilesTest, film_grain_tables) {
    AppConfigPtr cfg;
    std::string  err;
    ASSERT_EQ(0u, read_grain("filmgrn1\n", cfg, &err)) << err;
    const FilmGrainParams *p = cfg->config.fgs_table;
    ASSERT_NE(p, nullptr);
    // A file with nothing but the magic line is valid and gives a table with just these two flags
    // set. The comparison covers the whole structure, so a stray value in another member shows up
    // too.
    FilmGrainParams expected = {};
    expected.apply_grain     = 1;
    expected.ignore_ref      = 1;
    EXPECT_EQ(0, memcmp(&expected, p, sizeof(expected)));

    ASSERT_EQ(0u, read_grain(kGrainEntry, cfg, &err)) << err;
    p = cfg->config.fgs_table;
    EXPECT_EQ(7391, p->random_seed);
    EXPECT_EQ(1, p->update_parameters);
    EXPECT_EQ(1, p->ar_coeff_lag);
    EXPECT_EQ(7, p->ar_coeff_shift);
    EXPECT_EQ(11, p->scaling_shift);
    EXPECT_EQ(1, p->overlap_flag);
    EXPECT_EQ(256, p->cr_offset);
    EXPECT_EQ(2, p->num_y_points);
    // The first index picks the point and the second its half: 0 for the position, 1 for the
    // scaling. The sY line "2  0 20 255 40" thus has (255, 40) as point 1.
    EXPECT_EQ(255, p->scaling_points_y[1][0]);
    EXPECT_EQ(40, p->scaling_points_y[1][1]);
    EXPECT_EQ(1, p->num_cb_points);
    EXPECT_EQ(30, p->scaling_points_cb[0][1]);
    EXPECT_EQ(0, p->num_cr_points);
    EXPECT_EQ(4, p->ar_coeffs_y[3]);
    EXPECT_EQ(9, p->ar_coeffs_cb[4]);
    EXPECT_EQ(-5, p->ar_coeffs_cr[4]);

    // The count in "Read n != 3" leaves out the two times: "E 0 1 1 7" has two of the three values
    // that follow them. The X entry reports 0 although it has all its numbers, because the tag
    // already fails to match. Messages are matched as substrings, since one of them contains the
    // process's own path.
    const struct {
        std::string text;
        const char *message;
    } refused[] = {
        {"filmgrn2\n", "invalid grain table magic"},
        {"filmgrn1\nE 0 1\n", "invalid grain table /tmp/"},
        {"filmgrn1\nX 0 1 1 1 1\n", "Unable to read entry header. Read 0 != 3"},
        {"filmgrn1\nE 0 1 1 7\n", "Unable to read entry header. Read 2 != 3"},
        {grain_with("\tp 1 7 0 11 0 1 128 192 256 128 192 256", "\tp 1 7 0"), "Unable to read entry header. Read 3 != 12"},
        {grain_with("\tcCb 5 6 7 8 9", "\tcCb 5 6"), "Unable to read Cb coeffs"},
        {grain_with("\tcY", "\tcQ"), "Unable to read Y coeffs header (cY)"},
        /* Counts and lag beyond the record would overflow it. */
        {grain_with("\tsY 2  0 20 255 40", "\tsY 15 "), "Invalid number of y points 15"},
        {grain_with("\tsY 2", "\tsY -1"), "Invalid number of y points -1"},
        {grain_with("\tsCb 1 10 30", "\tsCb 11 1 2"), "Invalid number of cb points 11"},
        {grain_with("\tsCr 0", "\tsCr 1000000"), "Invalid number of cr points 1000000"},
        {grain_with("\tp 1 7", "\tp 4 7"), "Invalid auto-regression lag 4"},
        {grain_with("\tp 1 7", "\tp -1 7"), "Invalid auto-regression lag -1"},
    };
    for (const auto &r : refused) {
        EXPECT_EQ(kBad, read_grain(r.text, cfg, &err)) << r.text;
        EXPECT_NE(std::string::npos, err.find(r.message)) << r.message << "\n" << err;
        EXPECT_EQ(nullptr, cfg->config.fgs_table);
    }
    /* The largest counts the record holds are read. */
    std::string most = "\tsY 14";
    // Positions rise by 16 from 0, so the last of the 14 points lies at 13 * 16 = 208, the value
    // checked below.
    for (int i = 0; i < 14; ++i)
        most += " " + std::to_string(i * 16) + " 20";
    ASSERT_EQ(0u, read_grain(grain_with("\tsY 2  0 20 255 40", most.c_str()), cfg, &err)) << err;
    EXPECT_EQ(14, cfg->config.fgs_table->num_y_points);
    EXPECT_EQ(208, cfg->config.fgs_table->scaling_points_y[13][0]);
}

TEST(AppSideFilesTest, a_locked_statistics_file_is_refused_and_stays_whole) {
    const std::string path = temp_path("stats.log");
    AppConfigPtr      first(create_app_config()), second(create_app_config());
    first->stats_path  = strdup(path.c_str());
    second->stats_path = strdup(path.c_str());
    const RyxAv1StatsBuffer none = {nullptr, 0};
    // The last argument is the zero-based encoder instance. Opening the file here also takes the
    // lock that the second record then runs into.
    ASSERT_EQ(0u, prepare_pass_stats(first.get(), PASS_KIND_FIRST, none, 0));
    ASSERT_NE(first->stats_write_file, nullptr);
    fputs("first pass statistics", first->stats_write_file);
    // Without the flush the text could still sit in the stream's buffer when the path is read back
    // below, and the check for truncation would see an empty file.
    fflush(first->stats_write_file);
    first->stats_written = true; // as the end of a pass marks it: the file it made stays
    FILE *log          = tmpfile();
    second->error_log  = log;
    testing::internal::CaptureStderr();
    // The refusal is reported in two places: the lock message goes to stderr and the instance
    // message to the record's error log. Index 1 is printed as instance 2.
    EXPECT_EQ(kBad, prepare_pass_stats(second.get(), PASS_KIND_FIRST, none, 1));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("ERROR: locking " + path + " failed, is it used by other encoder?")) << err;
    std::string text(512, '\0');
    // The stream was last written to, and C requires repositioning before it is read. The string
    // is then cut to the number of bytes that were really there.
    rewind(log);
    text.resize(fread(&text[0], 1, text.size(), log));
    EXPECT_NE(std::string::npos, text.find("Error instance 2: can't open stats file " + path + " for write")) << text;
    EXPECT_EQ("first pass statistics", read_all(path)); /* not truncated by the refused encoder */
    second.reset();

    /* Once released, the file reads back for the final pass of a library pass 2. */
    first.reset();
    AppConfigPtr final_pass(create_app_config());
    final_pass->stats_path  = strdup(path.c_str());
    final_pass->config.pass = 2;
    ASSERT_EQ(0u, prepare_pass_stats(final_pass.get(), PASS_KIND_LIBRARY, none, 0));
    // 21 is the length of "first pass statistics" without a terminating zero, so the buffer holds
    // exactly the file's bytes.
    ASSERT_EQ(21u, final_pass->config.rc_stats_buffer.size);
    EXPECT_EQ(0, memcmp("first pass statistics", final_pass->config.rc_stats_buffer.data, 21));
    final_pass.reset();

    /* A combined run's final pass needs the first pass's statistics. */
    AppConfigPtr combined(create_app_config());
    combined->error_log = tmpfile();
    EXPECT_EQ(kBad, prepare_pass_stats(combined.get(), PASS_KIND_FINAL, none, 0));
    uint8_t stats[4] = {1, 2, 3, 4};
    EXPECT_EQ(0u, prepare_pass_stats(combined.get(), PASS_KIND_FINAL, {stats, 4}, 0));
    // Comparing pointers shows that the record refers to the caller's buffer instead of copying
    // it; the statistics must stay alive as long as the pass uses them.
    EXPECT_EQ(stats, combined->config.rc_stats_buffer.data);
    remove(path.c_str());
}

// Reads four bytes, lowest first, whatever the byte order of the host; all four must lie inside
// the string. The step through uint8_t matters where char is signed: 1001 is stored as e9 03 00
// 00, and a sign-extended e9 would set all the upper bits.
uint32_t le32(const std::string &s, size_t at) {
    return (uint32_t)(uint8_t)s[at] | (uint32_t)(uint8_t)s[at + 1] << 8 | (uint32_t)(uint8_t)s[at + 2] << 16 |
           (uint32_t)(uint8_t)s[at + 3] << 24;
}

TEST(AppSideFilesTest, ivf_headers_and_the_rewritten_frame_count) {
    const struct {
        const char *name;
        bool        ivf;
    } outputs[] = {{"out.ivf", true}, {"out.obu", false}};
    for (const auto &o : outputs) {
        const std::string path = temp_path(o.name);
        AppConfigPtr      cfg(create_app_config());
        ASSERT_EQ(0u, apply_setting_by_key(cfg.get(), "StreamFile", path.c_str(), 0));
        EXPECT_EQ(o.ivf, cfg->ivf_output);
        EXPECT_EQ(nullptr, cfg->bitstream_file) << "naming the output opens nothing";
        ASSERT_EQ(0u, open_outputs(cfg.get(), 0));
        ASSERT_NE(nullptr, cfg->bitstream_file);
        cfg->input_width                   = 352;
        cfg->input_height                  = 288;
        cfg->config.frame_rate_numerator   = 30000;
        cfg->config.frame_rate_denominator = 1001;
        if (o.ivf)
            write_ivf_file_header(cfg.get(), 0);
        for (uint32_t f = 0; f < 3; ++f) {
            if (o.ivf)
                write_ivf_frame_header(cfg.get(), 2);
            // The length is given explicitly because the second byte is zero and would end a C
            // string. The expected text for the plain output names its length of 6 for the same
            // reason.
            fwrite("\x12\x00", 1, 2, cfg->bitstream_file);
            ++cfg->frames_written;
        }
        EXPECT_TRUE(finish_outputs(cfg.get(), 0, true)); /* finishing rewrites the IVF header's count */
        cfg.reset();
        const std::string s = read_all(path);
        remove(path.c_str());
        if (!o.ivf) {
            EXPECT_EQ(std::string("\x12\x00\x12\x00\x12\x00", 6), s);
            continue;
        }
        // The file header takes 32 bytes and each frame a 12-byte header plus 2 bytes of data, so
        // three frames make 32 + 3 * 14 = 74 bytes.
        ASSERT_EQ(32u + 3 * 14, s.size());
        EXPECT_EQ("DKIF", s.substr(0, 4));
        // This word packs two 16-bit fields: the version, 0, in the low half and the header's
        // length, 32, in the high half. Width and height share the word at offset 12 in the same
        // way, with the width low.
        EXPECT_EQ(0u, le32(s, 4) & 0xffff);
        EXPECT_EQ(32u, le32(s, 4) >> 16);
        EXPECT_EQ("AV01", s.substr(8, 4));
        EXPECT_EQ(352u | 288u << 16, le32(s, 12));
        EXPECT_EQ(30000u, le32(s, 16));
        EXPECT_EQ(1001u, le32(s, 20));
        EXPECT_EQ(3u, le32(s, 24));
        EXPECT_EQ(0u, le32(s, 28));
        // Frame f starts at 32 + 14 * f with its size, followed by a 64-bit timestamp checked as
        // two halves. For frame 2 the size is at 60, the timestamp at 64 and 68, and the data at
        // 72.
        for (uint32_t f = 0; f < 3; ++f) {
            EXPECT_EQ(2u, le32(s, 32 + 14 * f));
            EXPECT_EQ(f, le32(s, 36 + 14 * f)); /* the timestamp counts the frames */
            EXPECT_EQ(0u, le32(s, 40 + 14 * f));
        }
    }
}

TEST(AppSideFilesTest, parameter_lists_fail_on_a_malformed_piece) {
    const struct {
        const char *value;
        uint32_t    result;
        // In this field and the next, -100 marks a setting that must keep its initial value. A
        // keyint of 10 is stored as a period of 9.
        int8_t      preset;
        int32_t     period;
    } cases[] = {
        {"preset=8:keyint=10", 0, 8, 9},
        {"preset=8::keyint=10", (uint32_t)UD_ErrorBadParameter, 8, 9},
        {"preset=8:junk:keyint=10", (uint32_t)UD_ErrorBadParameter, 8, 9},
        {"preset=8:=3:keyint=10", (uint32_t)UD_ErrorBadParameter, 8, 9},
        {"preset=:keyint=10", (uint32_t)UD_ErrorBadParameter, -100, 9},
        {"preset=8:keyint", (uint32_t)UD_ErrorBadParameter, 8, -100},
    };
    // A malformed piece makes the whole call fail but does not stop it: in
    // "preset=8:junk:keyint=10" both the preset before the bad piece and the period after it are
    // applied.
    for (const auto &c : cases) {
        AppConfigPtr cfg(create_app_config());
        // The initial values are taken from the new record, so the test does not depend on what
        // the defaults are.
        const int8_t  preset0 = cfg->config.enc_mode;
        const int32_t period0 = cfg->config.intra_period_length;
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.result, apply_setting_by_key(cfg.get(), "RyxAv1Params", c.value, 0)) << c.value;
        // The text is dropped, but the capture must still be ended: googletest allows just one
        // stderr capture at a time, and the next case starts another.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.preset == -100 ? preset0 : c.preset, cfg->config.enc_mode) << c.value;
        EXPECT_EQ(c.period == -100 ? period0 : c.period, cfg->config.intra_period_length) << c.value;
    }
}

/* Raw pictures from a pipe: the bytes the y4m test reads cannot be put
 * back, yet the first picture must start with them. */
TEST(AppSideFilesTest, raw_input_from_a_pipe_keeps_its_first_bytes) {
    const std::string fifo = temp_path("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const std::string raw = "0123456789abcdefghij";
    // Opening a pipe for writing blocks until somebody opens it for reading, so the writer needs
    // its own thread while the setting opens the other end.
    std::thread       writer([&] {
        FILE *w = fopen(fifo.c_str(), "wb");
        if (w) {
            fputs(raw.c_str(), w);
            fclose(w);
        }
    });
    AppConfigPtr cfg(create_app_config());
    ASSERT_EQ(0u, apply_setting_by_key(cfg.get(), "InputFile", fifo.c_str(), 0));
    // The join can come before the reads because 20 bytes fit into the pipe's buffer, letting the
    // writer finish on its own.
    writer.join();
    EXPECT_TRUE(cfg->input_is_pipe);
    EXPECT_FALSE(cfg->y4m_input);
    uint8_t got[32] = {};
    EXPECT_EQ(5u, read_input_bytes(cfg.get(), got, 5));
    // Asking for 27 bytes gives the 15 that remain, a short count at the end of the input rather
    // than an error. The 12 untouched zero bytes of the array end the string compared next.
    EXPECT_EQ(15u, read_input_bytes(cfg.get(), got + 5, 27));
    EXPECT_EQ(raw, std::string((const char *)got));
    cfg.reset();
    remove(fifo.c_str());
}

TEST(AppSideFilesTest, buffered_input_loops_over_a_short_file) {
    const std::string path = temp_path("short.yuv");
    FILE             *f    = fopen(path.c_str(), "wb");
    // One 8-bit 4:2:0 picture: 4096 luma samples and half as many chroma samples, 6144 bytes. The
    // two pictures are filled with 0x10 and 0x20, so any byte tells which picture it came from.
    const size_t      picture = 64 * 64 * 3 / 2;
    for (int i = 0; i < 2; ++i)
        for (size_t b = 0; b < picture; ++b)
            fputc(i ? 0x20 : 0x10, f);
    fclose(f);
    AppConfigPtr cfg(create_app_config());
    ASSERT_EQ(0u, ryx_av1_enc_init_handle(&cfg->enc_handle, &cfg->config));
    testing::internal::CaptureStderr();
    ASSERT_EQ(0u, apply_setting_by_key(cfg.get(), "InputFile", path.c_str(), 0));
    ASSERT_EQ(0u, apply_setting_by_key(cfg.get(), "SourceWidth", "64", 0));
    ASSERT_EQ(0u, apply_setting_by_key(cfg.get(), "SourceHeight", "64", 0));
    ASSERT_EQ(0u, apply_setting_by_key(cfg.get(), "BufferedInput", "3", 0));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(picture, input_frame_bytes(cfg.get()));
    /* Three pictures from a file of two: the third is the first again. */
    EXPECT_EQ(0u, init_encoder_context(cfg.get(), 0));
    ASSERT_EQ(3u, cfg->buffered_frames.size());
    EXPECT_EQ(0x10, cfg->buffered_frames[0][0]);
    EXPECT_EQ(0x20, cfg->buffered_frames[1][picture - 1]);
    EXPECT_EQ(0x10, cfg->buffered_frames[2][0]);
    EXPECT_EQ(nullptr, ((UdInputPicture *)cfg->input_buffer->p_buffer)->plane_y); /* pictures stay in the buffers */
    ryx_av1_enc_deinit(cfg->enc_handle);
    deinit_encoder_context(cfg.get());
    remove(path.c_str());
}

} // namespace

namespace {

TEST(AppSideFilesTest, forced_key_frames_resolve_to_frame_numbers) {
    // An entry may be a frame number, with or without an f, or a time in seconds, and an empty
    // entry is skipped. At 30 frames per second 1.5s becomes frame 45.
    const struct {
        const char          *value;
        uint32_t             fps_num, fps_den;
        std::vector<int64_t> frames;
    } cases[] = {
        {"3f,10,,1.5s", 30, 1, {3, 10, 45}},
        {"2s", 30000, 1001, {60}}, /* 59.94 frames, rounded */
        {"0", 25, 1, {0}},
    };
    for (const auto &c : cases) {
        AppConfigPtr cfg(create_app_config());
        ASSERT_EQ(0u, apply_setting_by_key(cfg.get(), "ForceKeyFrames", c.value, 0));
        // The rate is set after the list has been parsed, so times can only turn into frame
        // numbers in the resolve step that follows.
        cfg->config.frame_rate_numerator   = c.fps_num;
        cfg->config.frame_rate_denominator = c.fps_den;
        resolve_forced_key_frames(cfg.get());
        EXPECT_EQ(c.frames, cfg->forced_key_frames) << c.value;
    }
}

TEST(AppSideFilesTest, plane_psnr_of_the_summary) {
    const uint8_t a8[4] = {10, 20, 30, 40}, b8[4] = {10, 20, 30, 44};
    // Identical planes have no error and would give an infinite ratio; 100 dB stands for that
    // case, and the reconstruction test relies on it for its sums.
    EXPECT_DOUBLE_EQ(100.0, plane_psnr_db(a8, a8, 2, 2, 1, 8));
    /* sse 16 over 4 samples: mse 4 */
    EXPECT_NEAR(10 * std::log10(255.0 * 255.0 / 4), plane_psnr_db(a8, b8, 2, 2, 1, 8), 1e-12);
    // Samples above 8 bits take two bytes, low byte first. The errors 2 and 4 give a squared sum
    // of 20 over 2 samples, a mean of 10, and the peak is 1023 instead of 255.
    const uint8_t a10[4] = {0x00, 0x02, 0xff, 0x03}, b10[4] = {0x02, 0x02, 0xfb, 0x03}; /* 512 vs 514, 1023 vs 1019 */
    EXPECT_NEAR(10 * std::log10(1023.0 * 1023.0 / 10), plane_psnr_db(a10, b10, 2, 1, 2, 10), 1e-12);
}

} // namespace

namespace {

/* Pictures of a 3-picture clip whose samples are the picture's number + 1,
 * read as the encode loop reads them: a number beyond the file loops. */
TEST(AppSideFilesTest, input_pictures_from_files_maps_buffers_and_pipes) {
    const uint32_t    w = 64, h = 64, picture = w * h * 3 / 2;
    std::string       raw, y4m = "YUV4MPEG2 W64 H64 F30:1 Ip C420jpeg\n";
    for (int i = 0; i < 3; ++i) {
        raw += std::string(picture, (char)(i + 1));
        y4m += "FRAME\n" + std::string(picture, (char)(i + 1));
    }
    const struct {
        const char          *name;
        bool                 y4m, pipe, mapped;
        const char          *allow_mmap, *buffered;
        int64_t              frames;
        // One picture is skipped first, so the lists start at 2. Files wrap round to picture 1,
        // but the buffered case wraps within its two stored pictures, giving 2, 3, 2, 3, 2. A pipe
        // cannot be read again and ends after 3.
        std::vector<uint8_t> expected; /* picture samples; fewer than frames: the input ends */
    } cases[] = {
        {"mapped raw", false, false, true, "1", "-1", 5, {2, 3, 1, 2, 3}},
        {"read raw", false, false, false, "0", "-1", 5, {2, 3, 1, 2, 3}},
        {"buffered raw", false, false, false, "1", "2", 5, {2, 3, 2, 3, 2}},
        {"y4m", true, false, false, "1", "-1", 5, {2, 3, 1, 2, 3}},
        {"raw from a pipe", false, true, false, "1", "-1", -1, {2, 3}},
    };
    for (const auto &c : cases) {
        const std::string path = temp_path(c.pipe ? "pipe" : c.y4m ? "in.y4m" : "in.yuv");
        std::thread       writer;
        if (c.pipe) {
            ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
            // The three pictures are 18432 bytes, which fit into the default pipe buffer of Linux,
            // so this thread can be joined before the first picture is read.
            writer = std::thread([&] {
                FILE *f = fopen(path.c_str(), "wb");
                if (f) {
                    fwrite(raw.data(), 1, raw.size(), f);
                    fclose(f);
                }
            });
        } else {
            FILE *f = fopen(path.c_str(), "wb");
            const std::string &bytes = c.y4m ? y4m : raw;
            fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
        AppConfigPtr cfg(create_app_config());
        ASSERT_EQ(0u, ryx_av1_enc_init_handle(&cfg->enc_handle, &cfg->config));
        testing::internal::CaptureStderr();
        EXPECT_EQ(0u, apply_setting_by_key(cfg.get(), "InputFile", path.c_str(), 0)) << c.name;
        if (c.pipe)
            writer.join();
        if (c.y4m)
            EXPECT_EQ(0u, read_y4m_header(cfg.get()));
        for (const auto &kv : {std::make_pair("SourceWidth", "64"), std::make_pair("SourceHeight", "64"),
                               std::make_pair("AllowMmapFile", c.allow_mmap), std::make_pair("BufferedInput", c.buffered),
                               std::make_pair("FrameToBeSkipped", "1")})
            EXPECT_EQ(0u, apply_setting_by_key(cfg.get(), kv.first, kv.second, 0)) << c.name << " " << kv.first;
        testing::internal::GetCapturedStderr();
        cfg->frames_to_encode = c.frames;
        cfg->frames_given     = c.frames > 0; /* as -n: a count beyond the file loops */
        {
            // The reader works on the record, so the enclosing block ends its life before the
            // context is torn down and the record released.
            AppInputReader reader(cfg.get());
            EXPECT_EQ(picture, reader.frame_bytes());
            reader.start();
            EXPECT_EQ(c.mapped, reader.mapped()) << c.name;
            ASSERT_TRUE(reader.skip()) << c.name;
            // The context is set up after the skip because this step fills the picture buffers; in
            // the other order the buffered case would start with picture 1.
            ASSERT_EQ(0u, init_encoder_context(cfg.get(), 0)) << c.name;
            // Without a frame count one more picture is requested than the input has, so that the
            // end of the input is tested as well.
            const size_t n = c.frames < 0 ? c.expected.size() + 1 : (size_t)c.frames;
            for (size_t i = 0; i < n; ++i) {
                const bool more = reader.next((int64_t)i);
                EXPECT_EQ(i < c.expected.size(), more) << c.name << " picture " << i;
                if (!more || i >= c.expected.size())
                    break;
                const UdInputPicture *p = (const UdInputPicture *)cfg->input_buffer->p_buffer;
                EXPECT_EQ(c.expected[i], p->plane_y[0]) << c.name << " picture " << i;
                EXPECT_EQ(c.expected[i], p->plane_y[w * h - 1]) << c.name << " picture " << i;
                // Cr is the last plane, so this is the picture's final byte; together with the two
                // luma checks it catches wrong plane offsets and short reads.
                EXPECT_EQ(c.expected[i], p->plane_cr[w * h / 4 - 1]) << c.name << " picture " << i;
                EXPECT_EQ(w, p->stride_y);
                EXPECT_EQ(w / 2, p->stride_cb);
            }
            ryx_av1_enc_deinit(cfg->enc_handle);
        }
        deinit_encoder_context(cfg.get());
        cfg.reset();
        remove(path.c_str());
    }
}

} // namespace

namespace {

TEST(AppSideFilesTest, reconstruction_in_display_order_with_its_psnr) {
    AppConfigPtr cfg(create_app_config());
    cfg->config.source_width         = 4;
    cfg->config.source_height        = 4;
    cfg->config.encoder_bit_depth    = 8;
    cfg->config.encoder_color_format = APP_COLOR_FORMAT_YUV420;
    cfg->recon_file                  = tmpfile();
    const size_t picture = 16 + 2 * 4;
    // Every sample of picture pts is 10 * pts + 10, for example 30 for picture 2, which lets a
    // single byte identify a picture in the output. A 4x4 picture has 16 luma and twice 4 chroma
    // samples, 24 bytes.
    const auto   source  = [&](int64_t pts) { return std::vector<uint8_t>(picture, (uint8_t)(10 * pts + 10)); };
    AppReconSink sink(cfg.get());
    for (int64_t pts = 0; pts < 5; ++pts)
        sink.keep_source(pts, source(pts));
    /* Decode order of a small hierarchy; picture 2's luma is 2 off everywhere. */
    for (int64_t pts : {0, 2, 1, 3}) {
        std::vector<uint8_t> r = source(pts);
        if (pts == 2)
            for (size_t i = 0; i < 16; ++i)
                r[i] = (uint8_t)(r[i] + 2);
        sink.add(pts, r.data(), (uint32_t)r.size());
    }
    const std::vector<uint8_t> small(6, 7); /* coded at another size: written, not measured */
    sink.add(4, small.data(), (uint32_t)small.size());
    const std::vector<uint8_t> later = source(6); /* after a gap: held until the end */
    sink.add(6, later.data(), (uint32_t)later.size());
    // Pictures 0 to 3 and the small one are written by now, 4 * 24 + 6 = 102 bytes. Picture 2 had
    // to wait for picture 1, and picture 6 is still held because 5 never came.
    EXPECT_EQ((long)(4 * picture + small.size()), ftell(cfg->recon_file));
    sink.flush();
    // Only pictures 0 to 3 are measured: picture 4 has another size and no source was kept for
    // picture 6.
    EXPECT_EQ(4u, sink.psnr_frames());
    // Three exact pictures add 100 dB each, and picture 2 with its mean squared error of 4 adds
    // about 42.11. Its chroma was left unchanged, so the other two planes reach the full 400.
    EXPECT_NEAR(300 + 10 * std::log10(255.0 * 255.0 / 4), sink.psnr_sum(0), 1e-9);
    EXPECT_DOUBLE_EQ(400, sink.psnr_sum(1));
    EXPECT_DOUBLE_EQ(400, sink.psnr_sum(2));
    std::vector<uint8_t> file(5 * picture + small.size());
    rewind(cfg->recon_file);
    ASSERT_EQ(file.size(), fread(file.data(), 1, file.size(), cfg->recon_file));
    // Picture 2 starts with 32, its source value 30 plus the offset of 2. The flushed picture 6
    // follows the small one directly, at 102, with no room left for the missing picture 5.
    const uint8_t firsts[6] = {10, 20, 32, 40, 7, 70};
    const size_t  at[6]     = {0, picture, 2 * picture, 3 * picture, 4 * picture, 4 * picture + small.size()};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(firsts[i], file[at[i]]) << "picture " << i;
}

} // namespace
