/* Command line, configuration files and informational output of the
 * encoder application. */
#include "app_cli.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The library's error enum as the unsigned status the functions here return, 0x80001005.
// read_command_line combines such statuses with bitwise OR and AND, so they stay plain integers
// rather than enum values.
const uint32_t kBadParameter = (uint32_t)UD_ErrorBadParameter;

/* Whole-text 64-bit number with a base taken from its prefix. */
bool whole_number(const char *text, int64_t *out, int base = 0) {
    // A null or empty text is no number, and *out keeps its old value whenever the answer is
    // false, so callers can preset a default.
    if (!text || !*text)
        return false;
    // strtoll reports a value beyond 64 bits only through errno, which it does not reset on
    // success; hence the zero first. The test of *end refuses trailing characters ("12x") and also
    // a text without any digit ("-"), where end stays at the start. With base 0, "0x10" reads as
    // 16 and "010" as 8.
    char *end = nullptr;
    errno     = 0;
    const long long v = strtoll(text, &end, base);
    if (errno || *end)
        return false;
    *out = v;
    return true;
}

// Decides whether a word with a leading dash is a value or an option. Base 10 is forced, so "-2"
// is a number while "-0x2" is not. A lone "-" has no digits and fails here; is_token refuses it
// too, which leaves it usable as the input name for standard input.
bool is_negative_number(const char *arg) {
    int64_t v;
    return arg[0] == '-' && whole_number(arg, &v, 10);
}

/* A token starts with '-' and has one more character; a negative number is a value. */
bool is_token(const char *arg) { return arg[0] == '-' && arg[1] && !is_negative_number(arg); }

// A spelling that is no longer accepted and the option that the error message names in its place.
struct RemovedOption {
    const char *old_token, *replacement;
};

// Searched by read_command_line before its general refusal of long single-dash options, so that
// these spellings get a message naming the replacement instead of the general one.
const RemovedOption kRemovedOptions[] = {
    {"-adaptive-quantization", "--aq-mode"}, {"-bit-depth", "--input-depth"}, {"-enc-mode", "--preset"},
    {"-intra-period", "--keyint"},           {"-lad", "--lookahead"},         {"-mfmv", "--enable-mfmv"},
    {"-qp-file", "--qpfile"},                {"-stat-report", "--enable-stat-report"},
};

/* Per-argument slots: the text until consumed, then the read marker. */
struct ArgumentSlots {
    // Both lists have argc entries and are indexed like argv; a word sits in at most one of them
    // and the other entry stays empty. What is neither empty nor marked as read once all options
    // are handled is reported as unprocessed.
    std::vector<std::string> tokens, arguments;
};

// Sorts the words of the command line into options and values before anything is read. Entry 0,
// the program name, stays empty in both lists.
ArgumentSlots make_slots(int32_t argc, char *const argv[]) {
    ArgumentSlots s;
    s.tokens.resize((size_t)argc);
    s.arguments.resize((size_t)argc);
    for (int32_t i = 1; i < argc; ++i) {
        // A negative number is recorded in neither list, so one that no option takes is not
        // reported as left over. For "--keyint -2" only the option is recorded; reading its value
        // later still marks the value's slot, which does no harm.
        if (is_negative_number(argv[i]))
            continue;
        (is_token(argv[i]) ? s.tokens : s.arguments)[(size_t)i] = argv[i];
    }
    return s;
}

// Takes a value only if it fits, with its terminator, in the buffers of COMMAND_LINE_MAX_SIZE
// bytes that find_option_value's callers use, so both ways of reading an option have the same
// limit. On refusal the target string is unchanged.
bool copy_value(const char *token, const char *arg, std::string &value) {
    if (strlen(arg) >= COMMAND_LINE_MAX_SIZE) {
        fprintf(stderr, "[RYX-Error]: The value of token `%s` is longer than %d bytes\n", token,
                COMMAND_LINE_MAX_SIZE - 1);
        return false;
    }
    value = arg;
    return true;
}

/* The values of a token, one per channel; found when the token was given. A
 * flag given without a value (last, or followed by a token) gives every
 * channel the empty value, which its setter reads as absent. */
bool read_token_values(uint32_t per_token, int32_t argc, char *const argv[], const char *token,
                       std::vector<std::string> &values, ArgumentSlots &slots, bool flag = false) {
    // The whole command line is scanned, and a later occurrence overwrites the values of an
    // earlier one, so the last one wins. Results are told apart by content: a single blank means
    // no value for that channel, TOKEN_ERROR_MARKER in the first entry means the option is
    // refused. The caller must pass at least per_token strings.
    bool found = false, duplicated = false, too_long = false;
    for (int32_t i = 1; i < argc; ++i) {
        if (strcmp(argv[i], token))
            continue;
        // Set from the second occurrence on, because found still holds the state from before this
        // one.
        duplicated |= found;
        found                       = true;
        // Marking each occurrence, not just the last, keeps an overridden duplicate out of the
        // list of unprocessed options.
        slots.tokens[(size_t)i]     = TOKEN_READ_MARKER;
        // Only options marked as flags may stand alone. Testing this ahead of the trailing-token
        // case matters: a flag in last place must yield empty strings, which reach its setter, and
        // not the blank that stops the caller's loop.
        if (flag && (i == argc - 1 || is_token(argv[i + 1]))) {
            for (uint32_t j = 0; j < per_token; ++j)
                values[j].clear();
            continue;
        }
        // The caller stops at the first blank entry, so with one in values[0] no setter runs for
        // any channel. Returning here also skips the "No argument found" error below, which is for
        // an option followed directly by another option.
        if (i == argc - 1) {
            /* A trailing token: it sets nothing. */
            values[0] = " ";
            return true;
        }
        // The values for the channels follow the option one after another. With two channels,
        // "--qp 30 --preset 8" gives values[0] = "30", while the second position holds an option
        // and gives a blank: channel 1 gets 30 and channel 2 keeps what it had.
        for (uint32_t j = 0; j < per_token; ++j) {
            const int32_t a = i + 1 + (int32_t)j;
            if (a >= argc || is_token(argv[a])) {
                values[j] = " ";
                continue;
            }
            // A value that is too long does not end the scan, so the remaining values are still
            // marked as read and each further long one gets its own message.
            if (!copy_value(token, argv[a], values[j]))
                too_long = true;
            slots.arguments[(size_t)a] = TOKEN_READ_MARKER;
        }
    }
    // copy_value has printed the reason already, so only the marker is set. The caller then
    // refuses the command line.
    if (too_long) {
        values[0] = TOKEN_ERROR_MARKER;
        return true;
    }
    // Reached when the first value position holds another option, as in "--qp --preset 8". Only
    // the first channel's value is compulsory; blanks for later channels are accepted.
    if (found && values[0] == " ") {
        fprintf(stderr, "[RYX-Error]: No argument found for token `%s`\n", token);
        values[0] = TOKEN_ERROR_MARKER;
    }
    if (duplicated) {
        fprintf(stderr, "\n[RYX-Warning]: Duplicate option %s specified, only `%s", token, token);
        // Lists the values that will take effect, stopping at the first channel that has none.
        for (uint32_t j = 0; j < per_token && !values[j].empty() && values[j] != " "; ++j)
            fprintf(stderr, " %s", values[j].c_str());
        fprintf(stderr, "` will apply\n\n");
    }
    return found;
}

// Leaves the log pointing at stderr in every case, so the field never refers to a closed stream
// and a second call does nothing. stderr itself is not closed, since all channels may share it.
void close_unless_stderr(EncAppConfig *cfg) {
    if (cfg->error_log && cfg->error_log != stderr)
        fclose(cfg->error_log);
    cfg->error_log = stderr;
}

// Tells whether the input can be read only once, from the command line alone. find_option_value
// returns 0 when it finds the option, so the condition fails only if both spellings are missing;
// --input is tried first and -i just when it is absent.
bool input_is_fifo(int32_t argc, char *const argv[]) {
    char value[COMMAND_LINE_MAX_SIZE];
    if (find_option_value(argc, argv, "--input", value) && find_option_value(argc, argv, "-i", value))
        return false;
    if (!strcmp(value, "stdin") || !strcmp(value, "-"))
        return true;
    // stat looks at the name without opening it, since opening a FIFO can block until a writer
    // appears. A name that cannot be examined counts as an ordinary file here.
    struct stat st;
    return !stat(value, &st) && S_ISFIFO(st.st_mode);
}

} // namespace

// Returns 0 when the option is present and -1 when it is absent or its value is too long. The
// search runs from the end, so the last occurrence wins, as it does in read_token_values. A null
// value asks for presence only; otherwise it must point to COMMAND_LINE_MAX_SIZE bytes.
int32_t find_option_value(int32_t argc, char *const argv[], const char *token, char *value) {
    for (int32_t i = argc - 1; i > 0; --i) {
        if (strcmp(argv[i], token))
            continue;
        if (value) {
            // An option in last place yields an empty string and still counts as found. The next
            // word is taken as it is, even if it is an option itself, so callers have to validate
            // what they get.
            const char *next = i + 1 < argc ? argv[i + 1] : "";
            if (strlen(next) >= COMMAND_LINE_MAX_SIZE) {
                fprintf(stderr, "[RYX-Error]: The value of token `%s` is longer than %d bytes\n", token,
                        COMMAND_LINE_MAX_SIZE - 1);
                return -1;
            }
            strcpy(value, next);
        }
        return 0;
    }
    return -1;
}

// Returns 1 without --nch and 0 after printing an error, so a caller has to treat 0 as failure and
// not as a count. The result sizes the per-channel lists in read_command_line.
uint32_t get_channel_count(int32_t argc, char *const argv[]) {
    char value[COMMAND_LINE_MAX_SIZE];
    if (find_option_value(argc, argv, "--nch", value))
        return 1;
    int64_t n = 0;
    if (!whole_number(value, &n) || n < 1 || n > (int64_t)MAX_CHANNEL_NUMBER) {
        fprintf(stderr, "[RYX-Error]: The number of channels has to be within the range [1,%u]\n", MAX_CHANNEL_NUMBER);
        return 0;
    }
    return (uint32_t)n;
}

// Works out how many times the input is encoded and fills passes with the pass number of each run:
// {1, 2} for two passes, 0 for a single one. It reads the command line only, not configuration
// files. A return of 0 means an error was printed and passes was not written.
uint32_t get_pass_count(int32_t argc, char *const argv[], int32_t passes[MAX_ENCODE_PASSES]) {
    char value[COMMAND_LINE_MAX_SIZE];
    int  rc_mode = 0;
    // Any other text, including a wrong one, leaves mode 0 here, because this early look only has
    // to tell VBR and CBR from the rest.
    if (!find_option_value(argc, argv, "--rc", value)) {
        if (!strcmp(value, "1") || !strcmp(value, "vbr"))
            rc_mode = 1;
        else if (!strcmp(value, "2") || !strcmp(value, "cbr"))
            rc_mode = 2;
    }
    const bool fifo   = input_is_fifo(argc, argv);
    int64_t    preset = 0;
    // The range is tested only when the option was given; otherwise preset stays 0, which passes
    // the multi-pass limit of 9 further down. Base 10 lets "-1" through and keeps "010" from being
    // read as octal.
    if (!find_option_value(argc, argv, "--preset", value) &&
        (!whole_number(value, &preset, 10) || preset < -1 || preset > 13)) {
        fprintf(stderr, "Error: EncoderMode must be in the range of [-1-%d]\n", 13);
        return 0;
    }
    const bool has_keyint = !find_option_value(argc, argv, "--keyint", nullptr);
    const bool has_period = !find_option_value(argc, argv, "--intra-period", nullptr);
    if (has_keyint && has_period)
        fprintf(stderr, "[RYX-Warning]: --keyint and --intra-period specified, --keyint will take precedence!\n");
    if (has_keyint || has_period) {
        // The library's own parser turns the text into a period, so the checks below see the
        // number an encoder would be given. The record is thrown away afterwards; the channels get
        // the option later, from read_command_line.
        UdRyxAv1EncConfiguration scratch = {};
        if (has_keyint) {
            find_option_value(argc, argv, "--keyint", value);
            ryx_av1_enc_parse_parameter(&scratch, "keyint", value);
        } else {
            fprintf(stderr, "[RYX-Warning]: --intra-period is deprecated for --keyint\n");
            find_option_value(argc, argv, "--intra-period", value);
            ryx_av1_enc_parse_parameter(&scratch, "intra-period", value);
        }
        int64_t period = scratch.intra_period_length;
        // A period in seconds becomes frames only with the frame rate, which is not known here.
        // Any positive one is replaced by 2^31-2, the largest value the checks accept, so it
        // cannot be refused for its size. Zero and negative values keep their meaning.
        if (scratch.intra_period_in_seconds && period > 0)
            period = 2147483646;
        // For mode 0 the accepted values run from -2 to 2147483646; only INT32_MAX is cut off at
        // the top, because the field is 32 bits wide.
        if (rc_mode == 0 && (period < -2 || period == 2147483647)) {
            fprintf(stderr, "[RYX-Error]: The intra period must be [-2, 2^31-2], input %d\n", (int)period);
            return 0;
        }
        // VBR refuses -1 and -2, but only when the period was given on the command line: without
        // --keyint or --intra-period this whole block is skipped.
        if (rc_mode == 1 && period < 0) {
            fprintf(stderr, "[RYX-Error]: The intra period must be > 0 for RateControlMode %d \n", rc_mode);
            return 0;
        }
    }
    int64_t count = 1;
    if (!find_option_value(argc, argv, "--passes", value)) {
        // The bounds of a 32-bit integer are tested first, so a number that is absurdly large is
        // reported as an invalid parameter and not as a count outside [1, 2].
        if (!whole_number(value, &count) || count < INT32_MIN || count > INT32_MAX) {
            report_invalid_parameter(kBadParameter, "--passes", value);
            return 0;
        }
        /* -1 means not given; any other count outside [1, 2] is refused. */
        if (count == -1) {
            count = 1;
        } else if (count < 1 || count > MAX_ENCODE_PASSES) {
            fprintf(stderr, "[RYX-Error]: The number of passes has to be within the range [1,2], 2 being multi-pass "
                            "encoding\n");
            return 0;
        } else if (!find_option_value(argc, argv, "--pass", nullptr)) {
            // The two options contradict each other: --pass names the one pass this run performs,
            // --passes has the program run them all. Even "--passes 1" is refused next to --pass,
            // while "--passes -1" counts as not given and is accepted.
            fprintf(stderr, "[RYX-Error]: --passes is not accepted in combination with %s\n", "--pass");
            return 0;
        }
    }
    // A second pass would have to read the input again, which a pipe cannot offer. Because this
    // comes before the rate control checks, "--passes 2" on a pipe falls back to one pass with a
    // warning even in CRF mode, where a regular file would be refused.
    if (fifo && count > 1) {
        fprintf(stderr, "[RYX-Warning]: The number of passes has to be 1 when using a fifo, using 1-pass\n");
        count = 1;
    }
    // Two passes remain possible only for VBR with a preset up to 9. "--passes 2 --rc 1 --preset
    // 8" returns 2 with {1, 2}; the same line without --rc is mode 0 and is refused.
    if (count > 1) {
        if (rc_mode == 0) {
            fprintf(stderr, "[RYX-Error]: Multipass CRF is not supported.\n\n");
            return 0;
        }
        if (rc_mode == 2) {
            fprintf(stderr, "[RYX-Error]: Multipass CBR is not supported.\n\n");
            return 0;
        }
        if (preset > 9) {
            fprintf(stderr, "[RYX-Error]:  Multipass VBR is not supported for preset %d.\n\n", (int)preset);
            return 0;
        }
        passes[0] = 1;
        passes[1] = 2;
        return 2;
    }
    // Pass number 0 stands for a self-contained single-pass run, as opposed to 1, the first of
    // two.
    passes[0] = 0;
    return 1;
}

// Returns the next word of a configuration file as a string the caller must free, or null at the
// end of the file. Words end at white space or at a colon, so a value can contain neither.
char *next_config_word(FILE *file) {
    int c;
    for (;;) {
        c = fgetc(file);
        if (c == EOF)
            return nullptr;
        // A '#' starts a comment only where a word could begin; inside a word it is an ordinary
        // character. The comment runs to the end of its line, and the search then goes on with the
        // next one.
        if (c == '#') {
            while ((c = fgetc(file)) != EOF && c != '\n') {
            }
            if (c == EOF)
                return nullptr;
            continue;
        }
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f')
            break;
    }
    std::string word;
    // A colon with nothing before it is returned as a word of its own. This happens for "Key :
    // value", which yields "Key", ":" and "value"; read_config_file drops the middle one.
    if (c == ':') {
        word = ":";
    } else {
        /* A colon ends a word and is taken with it: "Key:value" and "Key: value" read alike. */
        while (c != EOF && c != ':' && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') {
            word += (char)c;
            c = fgetc(file);
        }
    }
    return strdup(word.c_str());
}

// Applies the file's settings in the order they are written, so a repeated key takes its last
// value. The first failure ends the reading, and settings applied before it stay in the
// configuration. The channel number is zero-based and printed from 1.
uint32_t read_config_file(EncAppConfig *cfg, const char *path, uint32_t channel) {
    FILE *f = fopen(path, "r");
    if (!f) {
        fprintf(stderr, "Error channel %u: Couldn't open Config File: %s\n", channel + 1, path);
        return kBadParameter;
    }
    uint32_t result = 0;
    for (;;) {
        char *key = next_config_word(f);
        if (!key)
            break;
        char *value = next_config_word(f);
        // Only the form with a blank before the colon arrives here with ":" as the value; in
        // "Key:value" and "Key: value" the colon was taken together with the key.
        if (value && !strcmp(value, ":")) {
            free(value);
            value = next_config_word(f);
        }
        // The file ended after a key. Only the key is allocated at this point, and the break still
        // leads to the fclose below.
        if (!value) {
            fprintf(stderr, "Error channel %u: Config File: %s is missing a value for %s\n", channel + 1, path, key);
            free(key);
            result = kBadParameter;
            break;
        }
        result = apply_setting_by_key(cfg, key, value, channel);
        free(key);
        free(value);
        if (result)
            break;
    }
    fclose(f);
    return result;
}

// Checks the size before verify_app_settings looks at the rest, and returns 0 or the bad-parameter
// status. It runs after the y4m header was read, so a size missing from the options may have come
// from there.
uint32_t check_picture_size(EncAppConfig *cfg, uint32_t channel) {
    FILE          *log = error_log_of(cfg);
    const uint32_t id  = channel + 1;
    uint32_t       rc  = 0;
// A comma expression that prints and records the failure, so it can stand as the single statement
// of an if without braces. The log is an argument, and the macro is undefined again at the end of
// the function.
#define fail(to, ...) (fprintf(to, __VA_ARGS__), rc = kBadParameter)
    const uint32_t w = cfg->config.source_width, h = cfg->config.source_height;
    // Three causes get different messages: a beginning that resembles a y4m signature but was not
    // accepted, an empty input, and raw video without -w and -h. input_size gives -1 for a pipe,
    // so an empty pipe is recognised by having no first bytes pending.
    if (cfg->input_file && !cfg->y4m_input && (!w || !h)) {
        /* Without a y4m header nothing tells the picture size. */
        if (!memcmp(cfg->y4m_magic, "YUV4MPEG", 8))
            fail(log, "Error instance %u: the input %s has a bad y4m signature `%.9s` (expected `YUV4MPEG2`)\n", id,
                 cfg->input_path.c_str(), (const char *)cfg->y4m_magic);
        else if (input_size(cfg) == 0 || (cfg->input_is_pipe && !cfg->magic_pending))
            fail(log, "Error instance %u: the input %s is empty\n", id, cfg->input_path.c_str());
        else
            fail(log, "Error instance %u: the input %s is not a y4m file (it does not begin with `YUV4MPEG2`): raw "
                      "input needs its picture size, -w and -h\n",
                 id, cfg->input_path.c_str());
        // Returning here keeps one cause from being reported twice, as the range test below
        // concerns a known size.
        return rc;
    }
    // A size with a zero in it is passed over here rather than reported as out of range. Both
    // limits are inclusive: 16384x8704 is accepted and 2x64 is refused.
    if (w && h && (w < 4 || w > 16384 || h < 4 || h > 8704)) {
        fail(log, "Error instance %u: the picture size %ux%u is outside what the encoder codes (4x4 to 16384x8704)\n",
             id, w, h);
        return rc;
    }
#undef fail
    return rc;
}

// Checks settings that depend on each other, which a single option's setter cannot do. It goes
// through the tests without stopping at a failure, so a user sees all the problems at once; only
// an unusable frame rate ends it early, before the division.
uint32_t verify_app_settings(EncAppConfig *cfg, uint32_t channel) {
    FILE          *log = error_log_of(cfg);
    const uint32_t id  = channel + 1;
    uint32_t       rc  = 0;
#define fail(to, ...) (fprintf(to, __VA_ARGS__), rc = kBadParameter)
    if (!cfg->input_file)
        fail(log, "Error instance %u: Invalid Input File\n", id);
    // 0 is allowed and means up to the end of the input. The value -1 for an unknown length is
    // assigned by read_command_line only after this check, so it is refused when it comes from the
    // user.
    if (cfg->frames_to_encode < 0)
        fail(log, "Error instance %u: FrameToBeEncoded must be greater than 0\n", id);
    if (cfg->buffered_input == 0)
        fail(log, "Error instance %u: Buffered Input cannot be 0\n", id);
    if (cfg->buffered_input < -1)
        fail(log, "Error instance %u: Invalid buffered_input. buffered_input must be -1 or greater than or equal to 1\n",
             id);
    if (cfg->buffered_input != -1 && cfg->y4m_input)
        fail(log, "Error instance %u: Buffered input is currently not available with y4m inputs\n", id);
    // Buffering needs an explicit frame count. With --nb 10 and no -n the comparison is 0 < 10 and
    // fails; with buffering off it is 0 < -1, which does not hold, and passes.
    if (cfg->frames_to_encode < cfg->buffered_input)
        fail(log,
             "Error instance %u: Invalid buffered_input. buffered_input must be less or equal to the number of frames "
             "to be encoded\n",
             id);
    if (cfg->config.superres_mode && cfg->config.resize_mode)
        fail(log, "Error instance %u: --superres-mode and --resize-mode cannot be used together: choose one\n", id);
    /* The per-picture statistics are measured by the encoder only when asked to. */
    if (!cfg->outputs[APP_OUTPUT_STAT].path.empty() && cfg->config.enable_stat_report != 1)
        fail(log, "Error instance %u: --stat-file needs --enable-stat-report 1 (the encoder measures nothing without it)\n",
             id);
    if (cfg->config.use_qp_file && !cfg->qp_file)
        fail(log, "Error instance %u: Could not find QP file, UseQpFile is set to 1\n", id);
    if (cfg->injector > 1)
        fail(log, "Error Instance %u: Invalid injector [0 - 1]\n", id);
    // Compared in whole frames per second. This works only because read_command_line shifts the
    // rate to its scaled form after this function has accepted it.
    if (cfg->injector && cfg->injector_frame_rate > 240)
        fail(log, "Error Instance %u: The maximum allowed injector_frame_rate is 240 fps\n", id);
    if (cfg->injector && cfg->injector_frame_rate == 0)
        fail(log, "Error Instance %u: The injector frame rate should be greater than 0 fps \n", id);
    const uint32_t num = cfg->config.frame_rate_numerator, den = cfg->config.frame_rate_denominator;
    // Both are unsigned, so zero is the only unusable value. The return is needed because a zero
    // denominator would make the division below undefined.
    if (!num || !den) {
        fail(log, "Error Instance %u: The frame_rate_numerator and frame_rate_denominator should be greater than 0\n", id);
        return rc;
    }
    // A whole-number division: 60000/1000 gives 60, and 241000/1000 gives 241 and is refused.
    if (num / den > 240)
        fail(log, "Error Instance %u: The maximum allowed frame_rate is 240 fps\n", id);
#undef fail
    return rc;
}

/* Bytes of a seekable input file, or -1. */
int64_t input_size(const EncAppConfig *cfg) {
    // The size comes from the open file, not from its name. The result 0 is kept distinct from -1,
    // so that callers can report an empty file separately from an input whose length cannot be
    // known.
    struct stat st;
    if (!cfg->input_file || cfg->input_file == stdin || cfg->input_is_pipe || fstat(fileno(cfg->input_file), &st))
        return -1;
    return (int64_t)st.st_size;
}

// Explains why a file yields no picture to encode, by printing its size next to the bytes one
// picture needs. With these numbers a wrong -w, -h or --input-depth is easy to spot. An empty file
// gets a shorter message of its own.
void report_no_pictures(EncAppConfig *cfg, uint32_t channel) {
    FILE         *log  = error_log_of(cfg);
    const int64_t size = input_size(cfg);
    const char   *path = cfg->input_path.c_str();
    if (size == 0) {
        fprintf(log, "Error instance %u: the input %s is empty\n", channel + 1, path);
        return;
    }
    const UdRyxAv1EncConfiguration &c     = cfg->config;
    const uint64_t                  bytes = input_frame_bytes(cfg);
    fprintf(log,
            "Error instance %u: the input %s (%lld bytes%s) holds no complete picture of %ux%u, %u-bit (%llu bytes "
            "each)\n",
            channel + 1, path, (long long)size, cfg->y4m_input ? " after its y4m header" : "", c.source_width,
            c.source_height, c.encoder_bit_depth, (unsigned long long)bytes);
}

// Returns the number of complete pictures in a regular file. It returns -1 for standard input and
// pipes, when the file cannot be examined, and also when it holds less than one picture, so the
// result is never 0.
int64_t count_input_frames(EncAppConfig *cfg) {
    if (!cfg->input_file || cfg->input_file == stdin || cfg->input_is_pipe)
        return -1;
    struct stat st;
    if (fstat(fileno(cfg->input_file), &st))
        return -1;
    /* The picture size as the reader reads it (odd sizes round the chroma up). */
    uint64_t size  = (uint64_t)st.st_size;
    uint64_t frame = input_frame_bytes(cfg);
    if (cfg->y4m_input && frame) {
        /* Past the stream header every picture follows a "FRAME" line. */
        const uint64_t header = cfg->y4m_header_end > 0 ? (uint64_t)cfg->y4m_header_end : 0;
        // The sizes are unsigned, so a header position beyond the end of the file must give 0 and
        // not wrap round to a huge number.
        size                  = size > header ? size - header : 0;
        // "FRAME" and its newline are 6 bytes. If a picture takes 6144 bytes, each one occupies
        // 6150, and a file of 61550 bytes with a 50-byte header holds 61500 / 6150 = 10.
        frame += 6;
    }
    // Also keeps a zero picture size out of the division. An incomplete picture at the end of a
    // longer file is dropped by the rounding.
    if (!frame || size / frame == 0)
        return -1;
    return (int64_t)(size / frame);
}

// Fills the channels in a fixed order: configuration files, then options, then error logs, y4m
// headers, grain tables and final checks. Options therefore override the files. The channels must
// come from create_channel. It returns 0 when at least one channel is usable and nothing was left
// over; each channel's own status is in return_error.
uint32_t read_command_line(int32_t argc, char *const argv[], EncChannel *channels, uint32_t channel_count) {
    std::vector<std::string> values(channel_count);
    ArgumentSlots            slots = make_slots(argc, argv);
    const auto               reset = [&values] {
        for (std::string &v : values)
            v.clear();
    };
    /* Decided before the channels are configured; consumed so that they are not left over. */
    for (const char *token : {"--nch", "--passes"}) {
        // These two take a single value whatever the number of channels, hence a list of one. With
        // channel_count values requested, they would mark words that belong to nothing as read.
        std::vector<std::string> one(1);
        read_token_values(1, argc, argv, token, one, slots);
    }
    // Only the first of the two spellings that is present is read, because of the break.
    for (const char *token : {"-c", "--config"}) {
        reset();
        if (!read_token_values(channel_count, argc, argv, token, values, slots))
            continue;
        // A failing file does not end the run at once. Its status stays in return_error, where the
        // statuses of later options are added to it, so the channel is skipped by the final
        // checks.
        for (uint32_t c = 0; c < channel_count && values[c] != " " && values[c] != TOKEN_ERROR_MARKER; ++c)
            channels[c].return_error = read_config_file(channels[c].config, values[c].c_str(), c);
        break;
    }
    {
        /* --crf is rate control mode 0: a --rc naming another mode would be silently overruled. */
        char rc[COMMAND_LINE_MAX_SIZE];
        // --crf next to a --rc that already means mode 0 is harmless and accepted: "0", "crf" or
        // "cqp". The comparison is on the text, so another spelling of the same number, such as
        // "00", is refused.
        if (!find_option_value(argc, argv, "--crf", nullptr) && !find_option_value(argc, argv, "--rc", rc) &&
            strcmp(rc, "0") && strcmp(rc, "crf") && strcmp(rc, "cqp")) {
            fprintf(stderr, "[RYX-Error]: --crf selects rate control mode 0 (CRF); it cannot be combined with --rc %s\n",
                    rc);
            return kBadParameter;
        }
    }
    // Looks at words 1, 3, 5 and so on, which is where options stand when each takes one value. A
    // bare "--" ends this check.
    for (int32_t i = 1; i < argc; i += 2) {
        if (!strcmp(argv[i], "--"))
            break;
        for (const RemovedOption &r : kRemovedOptions)
            if (!strcmp(argv[i], r.old_token)) {
                fprintf(stderr, "[RYX-Error]: %s has been removed, use %s instead\n", r.old_token, r.replacement);
                return kBadParameter;
            }
        // Short options such as -i have exactly two characters and pass, as do options with two
        // dashes and values like "-10".
        if (argv[i][0] == '-' && argv[i][1] != '-' && strlen(argv[i]) > 2 && !is_negative_number(argv[i])) {
            fprintf(stderr, "[RYX-Error]: single dash long tokens have been removed!\n");
            return kBadParameter;
        }
    }
    // Options are applied in the order of the table, not in the order of the command line. Where
    // two options set the same field, the later table entry wins, so moving entries can change the
    // result.
    for (const ConfigEntry *e = config_entry_table; e->token; ++e) {
        reset();
        if (!read_token_values(channel_count, argc, argv, e->token, values, slots, e->flag))
            continue;
        // A missing or overlong value refuses the whole command line, whereas a value that a
        // setter rejects, just below, marks only its own channel.
        if (values[0] == TOKEN_ERROR_MARKER)
            return kBadParameter;
        // Stops at the first channel without a value, so the channels after it keep their earlier
        // setting. The OR keeps a failure on record when later options succeed.
        for (uint32_t c = 0; c < channel_count && values[c] != " "; ++c)
            channels[c].return_error |= e->setter(channels[c].config, e->token, values[c].c_str());
    }
    {
        // The names of all channels are handed over together, in one array of pointers. This has
        // to wait until every option is applied, and it must come before the logs are opened,
        // since mode "w+" empties an existing file.
        std::vector<EncAppConfig *> cfgs;
        for (uint32_t c = 0; c < channel_count; ++c)
            cfgs.push_back(channels[c].config);
        if (check_file_names(cfgs.data(), channel_count))
            return kBadParameter;
    }
    for (uint32_t c = 0; c < channel_count; ++c) {
        EncAppConfig      *cfg  = channels[c].config;
        const std::string &path = cfg->error_log_path;
        if (path.empty() || path == "stderr")
            continue;
        // Closes a log that may already be open before its pointer is overwritten. Both a
        // configuration file and an option can set the path, so the file is opened only now, when
        // the final name is known.
        close_unless_stderr(cfg);
        cfg->error_log = fopen(path.c_str(), "w+");
        if (!cfg->error_log) {
            fprintf(stderr, "Error channel %u: the error log %s cannot be opened: %s\n", c + 1, path.c_str(),
                    strerror(errno));
            // Puts a usable stream back in place of the null pointer, so that later messages and
            // close_unless_stderr can still work with the field.
            cfg->error_log = stderr;
            return kBadParameter;
        }
    }
    for (uint32_t c = 0; c < channel_count; ++c) {
        EncAppConfig *cfg = channels[c].config;
        // The library learns each channel's index and how many run side by side. The y4m header is
        // read in the same loop, ahead of the size check and the frame count, which depend on it.
        cfg->config.channel_id = c;
        cfg->config.active_channel_count = channel_count;
        if (cfg->y4m_input && read_y4m_header(cfg)) {
            fprintf(stderr, "Error found when reading the y4m file parameters.\n");
            return kBadParameter;
        }
    }
    for (uint32_t c = 0; c < channel_count; ++c) {
        EncAppConfig *cfg = channels[c].config;
        if (!cfg->fgs_table_path)
            continue;
        // The table takes precedence: the denoise strength is cleared, so that the channel has one
        // source of film grain and not two.
        if (cfg->config.film_grain_denoise_strength) {
            fprintf(stderr, "Warning: Both film-grain-denoise and fgs-table were specified\nfilm-grain-denoise will be "
                            "disabled\n");
            cfg->config.film_grain_denoise_strength = 0;
        }
        /* Added to the status: an earlier refused option must not read as success. */
        channels[c].return_error |= read_film_grain_table(cfg);
    }
    // Starts with the error and is ANDed with each channel's status, so a single 0 makes it 0.
    // With statuses 0 and 0x80001005 the result is 0 and the caller can go on with the good
    // channel; if both are 0x80001005, the error remains.
    uint32_t result = kBadParameter;
    for (uint32_t c = 0; c < channel_count; ++c) {
        EncAppConfig *cfg = channels[c].config;
        // Each stage runs only while the channel is free of errors, so a channel that was refused
        // earlier does not produce follow-up messages.
        if (!channels[c].return_error)
            channels[c].return_error = check_picture_size(cfg, c);
        if (!channels[c].return_error) {
            channels[c].return_error = verify_app_settings(cfg, c);
            if (!channels[c].return_error) {
                // Turns the rate into fixed point with 16 fraction bits, so 60 becomes 3932160. It
                // may happen only once per channel, and only after the limit of 240 was checked.
                if (cfg->injector)
                    cfg->injector_frame_rate <<= 16;
                cfg->input_width  = cfg->config.source_width;
                cfg->input_height = cfg->config.source_height;
                const int64_t available = count_input_frames(cfg);
                // Replaces "until the end" by a real count where the length is known: 100 pictures
                // with 10 skipped give 90. For an input of unknown length it becomes -1.
                if (cfg->frames_to_encode == 0)
                    cfg->frames_to_encode = available < 0 ? -1 : available - cfg->frames_to_skip;
                // For standard input and pipes, -1 is a normal value and means the length is open.
                // For a regular file it means that no picture can be taken from it, which is an
                // error.
                if (cfg->frames_to_encode == -1 && cfg->input_file != stdin && !cfg->input_is_pipe) {
                    report_no_pictures(cfg, c);
                    channels[c].return_error = kBadParameter;
                }
                // Applies also when -n gave an explicit count, because skipping everything leaves
                // nothing to begin with.
                if (available >= 0 && cfg->frames_to_skip >= available) {
                    fprintf(error_log_of(cfg),
                            "Error instance %u: FramesToBeSkipped is greater than or equal to the number of frames "
                            "detected\n",
                            c + 1);
                    channels[c].return_error = kBadParameter;
                }
            }
        }
        // Runs for channels that failed as well, since it is the combination of all statuses that
        // decides the result.
        result &= channels[c].return_error;
    }
    // Everything that no option claimed is an error, so a mistyped option is not silently ignored.
    // Words that were read carry the marker and are passed over, as are the empty entries.
    bool left = false, left_dash = false;
    std::string list;
    for (const std::string &t : slots.tokens)
        if (!t.empty() && t != TOKEN_READ_MARKER)
            list += t + " ";
    if (!list.empty()) {
        fprintf(stderr, "Unprocessed tokens: %s\n\n", list.c_str());
        left = true;
    }
    list.clear();
    for (const std::string &a : slots.arguments)
        if (!a.empty() && a != TOKEN_READ_MARKER) {
            list += a + " ";
            // A dash inside a leftover value, as in "clip-b", suggests that an option was written
            // without a space before it, and the message then adds a hint.
            left_dash |= a.find('-') != std::string::npos;
        }
    if (!list.empty()) {
        fprintf(stderr, "Unprocessed arguments: %s%s\n\n", list.c_str(),
                left_dash ? "\nMaybe missing spacing between tokens" : "");
        left = true;
    }
    // Leftover words refuse the whole command line, even when each channel passed its checks.
    return left ? kBadParameter : result;
}

namespace {

// One line of help. Two neighbouring rows with exactly the same text are taken as two spellings of
// one option and printed together, so spellings must stay adjacent with identical texts, and
// different options next to each other need different texts.
struct HelpRow {
    const char *token, *text;
};

// The closing row of each table. Its null token ends the loops, and it also makes it valid to look
// one row ahead from the last real row.
#define END_GROUP {nullptr, nullptr}
const HelpRow kOptions[] = {
    {"--help", "Shows the command line options currently available"},
    {"--color-help", "Extra help for adding AV1 metadata to the bitstream"},
    {"--version", "Shows the version of the encoder library the program runs with"},
    {"-i", "Input file name, use 'stdin' or '-' for standard input"},
    {"--input", "Input file name, use 'stdin' or '-' for standard input"},
    {"--allow-mmap-file", "Allow memory mapping for the input file, default is 1 [0-1]"},
    {"-b", "Output file name, a name ending in .obu writes raw OBUs instead of IVF"},
    {"--output", "Output file name, a name ending in .obu writes raw OBUs instead of IVF"},
    {"-c", "Configuration file name, one per channel"},
    {"--config", "Configuration file name, one per channel"},
    {"--errlog", "Error file name, default is stderr"},
    {"-o", "Reconstructed yuv file name, written in display order"},
    {"--recon", "Reconstructed yuv file name, written in display order"},
    {"--stat-file", "PSNR / SSIM per picture stat output file name, requires --enable-stat-report 1"},
    {"--progress", "Verbosity of the output, default is 1 [0: no progress is printed, 2: detailed output]"},
    {"--no-progress", "Do not print out progress, default is 0 [1: `--progress 0`, 0: `--progress 1`]"},
    {"--preset", "Encoder preset, presets < 0 are for debugging. Higher presets means faster encodes, but with a "
                 "quality tradeoff; without `--rtc 1` presets 11 to 13 run as 10 (a warning says so), default is 8 [-1-13]"},
    {"--ryxav1-params", "colon separated list of key=value pairs of parameters with keys based on command line "
                        "options without --"},
    END_GROUP};
// Ranges in these texts are only words and enforce nothing. Those of -w and -h repeat the limits
// in check_picture_size, and the 240 of --fps and --inj-frm-rt repeats the one in
// verify_app_settings, so they have to be changed together.
const HelpRow kGlobalOptions[] = {
    {"-w", "Frame width, default is 0 (taken from the y4m header) [4-16384]"},
    {"--width", "Frame width, default is 0 (taken from the y4m header) [4-16384]"},
    {"-h", "Frame height, default is 0 (taken from the y4m header) [4-8704]"},
    {"--height", "Frame height, default is 0 (taken from the y4m header) [4-8704]"},
    {"--forced-max-frame-width", "Maximum frame width value to force, default is 0 [0: the frame width, 4-16384]"},
    {"--forced-max-frame-height", "Maximum frame height value to force, default is 0 [0: the frame height, 4-8704]"},
    {"-n", "Number of frames to encode. If `n` is larger than the input, the encoder will loop back and continue "
           "encoding, default is 0 [0: until EOF, 1-`(2^63)-1`]"},
    {"--frames", "Number of frames to encode. If `n` is larger than the input, the encoder will loop back and continue "
                 "encoding, default is 0 [0: until EOF, 1-`(2^63)-1`]"},
    {"--skip", "Number of frames to skip, default is 0 [0-`(2^63)-1`]"},
    {"--nb", "Number of frames to buffer and loop over while encoding, default is -1 [-1: none, 1-`(2^31)-1`]"},
    {"--color-format", "Color format, only yuv420 is supported at this time, default is 1 [0: yuv400, 1: yuv420, 2: "
                       "yuv422, 3: yuv444]"},
    {"--profile", "Bitstream profile, default is 0 [0: main, 1: high, 2: professional]"},
    {"--level", "Bitstream level, defined in A.3 of the av1 spec, default is 0 [0: autodetect from input, 2.0-7.3]"},
    {"--fps", "Input video frame rate, whole numbers only (--fps-num and --fps-denom give others), inferred if y4m, default is 60 [1-240]"},
    {"--fps-num", "Input video frame rate numerator, default is 60000 [0-2^32-1]"},
    {"--fps-denom", "Input video frame rate denominator, default is 1000 [0-2^32-1]"},
    {"--input-depth", "Input video file and output bitstream bit-depth, default is 8 [8, 10]"},
    {"--inj", "Inject pictures to the library at defined frame rate, default is 0 [0-1]"},
    {"--inj-frm-rt", "Set injector frame rate, only applicable with `--inj 1`, default is 60 [0-240]"},
    {"--enable-stat-report", "Calculates and outputs PSNR SSIM metrics at the end of encoding, default is 0 [0-1]"},
    {"--asm", "Limit assembly instruction set, default is max [c, mmx, sse, sse2, sse3, ssse3, sse4_1, sse4_2, avx, "
              "avx2, avx512, max]"},
    {"--lp", "Level of parallelism: how many pictures are in flight and threads the stages run (1: one thread, 6: "
             "the most), not a number of cores; 0 chooses from the processors available, default is 0 [0-6, higher "
             "values run as 6]"},
    {"--pin", "Pin the execution to the first --lp cores. Overwritten to 1 when `--ss` is set, default is 0 [0: off, "
              "1: on]"},
    {"--ss", "Specifies which socket to run on, assumes a max of two sockets, default is -1 [-1, 0, 1]"},
    END_GROUP};
// The remark that --crf does not go with --rc 1 or 2 describes a check in read_command_line, which
// compares the raw texts of both options.
const HelpRow kRcOptions[] = {
    {"--rc", "Rate control mode, default is 0 [0: CRF or CQP (if `--aq-mode` is 0), 1: VBR, 2: CBR]"},
    {"-q", "Initial QP level value, default is 35 [0-63]"},
    {"--qp", "Initial QP level value, default is 35 [0-63]"},
    {"--crf", "Constant Rate Factor value, setting this value is equal to `--rc 0 --aq-mode 2 --qp x`, default is 35 "
              "[0-63]; not with --rc 1 or 2"},
    {"--tbr", "Target Bitrate (kbps), only applicable for VBR and CBR encoding, default is 7000 [0-100000, higher "
              "values run as 100000]"},
    {"--mbr", "Maximum Bitrate (kbps) only applicable for CRF encoding, default is 0 [0: none, 1-100000]"},
    {"--use-q-file", "Overwrite the encoder default picture based QP assignments and use QP values from `--qpfile`, "
                     "default is 0 [0-1]"},
    {"--qpfile", "Path to a file containing per picture QP value"},
    {"--max-qp", "Maximum (highest) quantizer, only applicable for VBR and CBR, default is 63 [0-63]"},
    {"--min-qp", "Minimum (lowest) quantizer, at most --max-qp, only applicable for VBR and CBR, default is 1 [0-63]"},
    {"--aq-mode", "Set adaptive QP level, default is 2 [0: off, 1: variance base using AV1 segments, 2: deltaq pred "
                  "efficiency]"},
    {"--use-fixed-qindex-offsets", "Overwrite the encoder default hierarchical layer based QP assignment and use fixed "
                                   "Q index offsets, default is 0 [0-2]"},
    {"--key-frame-qindex-offset", "Overwrite the encoder default keyframe Q index assignment, default is 0 [-256-255]"},
    {"--key-frame-chroma-qindex-offset", "Overwrite the encoder default chroma keyframe Q index assignment, default is "
                                         "0 [-256-255]"},
    {"--qindex-offsets", "list of luma Q index offsets per hierarchical layer, separated by `,` with each offset in "
                         "the range of [-256-255], default is `0,0,..,0`"},
    {"--chroma-qindex-offsets", "list of chroma Q index offsets per hierarchical layer, separated by `,` with each "
                                "offset in the range of [-256-255], default is `0,0,..,0`"},
    {"--luma-y-dc-qindex-offset", "Luma Y DC Qindex Offset, default is 0 [-64-63]"},
    {"--chroma-u-dc-qindex-offset", "Chroma U DC Qindex Offset, default is 0 [-64-63]"},
    {"--chroma-u-ac-qindex-offset", "Chroma U AC Qindex Offset, default is 0 [-64-63]"},
    {"--chroma-v-dc-qindex-offset", "Chroma V DC Qindex Offset, default is 0 [-64-63]"},
    {"--chroma-v-ac-qindex-offset", "Chroma V AC Qindex Offset, default is 0 [-64-63]"},
    {"--lambda-scale-factors", "list of scale factors of the lambda values of the frame update types (key, "
                               "alt-ref, ...), separated by `,` as integers of 1/128, default is `128,128,..,128`"},
    {"--undershoot-pct", "Allowable datarate undershoot (min) target (percentage), default depends on the rate "
                         "control mode [0-100]"},
    {"--overshoot-pct", "Allowable datarate overshoot (max) target (percentage), default depends on the rate control "
                        "mode [0-100]"},
    {"--mbr-overshoot-pct", "Allowable datarate overshoot (max) target (percentage), default is 50 [0-100]"},
    {"--gop-constraint-rc", "Enable GoP constraint rc. When enabled, the rate control matches the target rate for "
                            "each GoP, default is 0 [0-1]"},
    {"--buf-sz", "Client buffer size (ms), only applicable for CBR, default is 1000 [20-10000]"},
    {"--buf-initial-sz", "Client initial buffer size (ms), only applicable for CBR, default is 600 [20-10000]"},
    {"--buf-optimal-sz", "Client optimal buffer size (ms), only applicable for CBR, default is 600 [20-10000]"},
    {"--recode-loop", "Recode loop level: how often a picture may be coded again to meet the rate, default is 4 [0: off, "
                      "1-3, 4: preset based]"},
    {"--minsection-pct", "GOP min bitrate (expressed as a percentage of the target rate), default is 0 [0-100]"},
    {"--maxsection-pct", "GOP max bitrate (expressed as a percentage of the target rate), default is 2000 [0-10000]"},
    {"--enable-qm", "Enable quantisation matrices, default is 0 [0-1]"},
    {"--qm-min", "Min quant matrix flatness, default is 8 [0-15]"},
    {"--qm-max", "Max quant matrix flatness, default is 15 [0-15]"},
    {"--chroma-qm-min", "Min chroma quant matrix flatness, default is 8 [0-15]"},
    {"--chroma-qm-max", "Max chroma quant matrix flatness, default is 15 [0-15]"},
    {"--roi-map-file", "Enable Region Of Interest and specify a picture based QP Offset map file, default is off"},
    {"--tf-strength", "Adjust temporal filtering strength, default is 1 [0-4]"},
    {"--luminance-qp-bias", "Adjusts the frame's QP based on the frame's average luma value, default is 0 [0-100]"},
    {"--sharpness", "Bias towards decreased sharpness, default is 0 [-7-7]"},
    END_GROUP};
// get_pass_count holds the rules behind these rows: two passes need VBR, a preset of at most 9 and
// an input that is not a pipe.
const HelpRow kMultiPassOptions[] = {
    {"--pass", "Multi-pass selection, default is 0 [0: single pass encode, 1: first pass, 2: second pass]"},
    {"--stats", "Filename for multi-pass encoding, default is \"ryxav1_2pass.log\""},
    {"--passes", "Number of encoding passes, default is preset dependent but generally 1 [1: one pass encode, 2: "
                 "multi-pass encode]"},
    END_GROUP};
// The limits of --keyint depend on the rate control mode: get_pass_count accepts -1 and -2 for CRF
// and refuses both for VBR.
const HelpRow kGopOptions[] = {
    {"--keyint", "GOP size (frames), default is -2 [-2: ~5 seconds, -1: \"infinite\" and only applicable for CRF, "
                 "0: same as -1]"},
    {"--irefresh-type", "Intra refresh type, default is 2 [1: FWD Frame (Open GOP), 2: KEY Frame (Closed GOP)]"},
    {"--scd", "Scene change detection control, default is 0 [0-1]"},
    {"--lookahead", "Number of frames in the future to look ahead, not including minigop, temporal filtering, and "
                    "rate control, default is -1 [-1: auto, 0-120]"},
    {"--hierarchical-levels", "Set hierarchical levels beyond the base layer, default is <=M12: 5, else: 4 [2-5]"},
    {"--pred-struct", "Set prediction structure, default is 2 [1: low delay frames, 2: random access]"},
    {"--rtc", "Enables fast settings for rtc when using low-delay mode, default is 0 [0-1]"},
    {"--force-key-frames", "Force key frames at the comma separated specifiers. `#f` for frames, `#.#s` for seconds"},
    {"--startup-mg-size", "Specify another mini-gop configuration for the first mini-gop after a key-frame, default "
                          "is 0 [0: OFF, 2: 3 temporal layers, 3: 4 temporal layers, 4: 5 temporal layers]"},
    {"--startup-qp-offset", "Specify an offset to the input-qp of the startup GOP prior to the picture-qp derivation, "
                            "default is 0 [-63,63]"},
    END_GROUP};
// The exclusion between --superres-mode and --resize-mode mentioned in their rows is enforced by
// verify_app_settings, once both values are final.
const HelpRow kAv1Options[] = {
    {"--tile-rows", "Number of tile rows to use, `TileRow == log2(x)`, default is -1 (chosen from the resolution) [-1, 0-6]"},
    {"--tile-columns", "Number of tile columns to use, `TileCol == log2(x)`, default is -1 (chosen from the resolution) "
                       "[-1, 0-4]"},
    {"--enable-dlf", "Deblocking loop filter control, default is 1 [0: off, 1: on, 2: more accurate]"},
    {"--enable-cdef", "Enable Constrained Directional Enhancement Filter, default is 1 [0-1]"},
    {"--enable-restoration", "Enable loop restoration filter, default is 1 [0-1]"},
    {"--enable-tpl-la", "Temporal Dependency model control, currently forced on library side, only applicable for "
                        "CRF/CQP, default is 1 [0-1]"},
    {"--enable-mfmv", "Motion Field Motion Vector control, default is -1 [-1: auto, 0-1]"},
    {"--enable-dg", "Dynamic GoP control, default is 1 [0-1]"},
    {"--fast-decode", "Fast Decoder levels, default is 0 [0-2]"},
    {"--enable-tf", "Enable ALT-REF (temporally filtered) frames, default is 1 [0-2]"},
    {"--enable-overlays", "Enable the insertion of overlayer pictures which will be used as an additional reference "
                          "frame for the base layer picture, default is 0 [0-1]"},
    {"--tune", "Optimize the encoding process for different desired outcomes, default is 1 [0: VQ, 1: PSNR, 2: "
               "SSIM]"},
    {"--scm", "Set screen content detection level, default is 2 [0: off, 1: on, 2: content adaptive]"},
    {"--film-grain", "Enable film grain, default is 0 [0: off, 1-50: level of denoising for film grain]"},
    {"--film-grain-denoise", "Apply denoising when film grain is ON, default is 1 [0: no denoising, film grain data is "
                             "still in frame header, 1: level of denoising is set by the film-grain parameter]"},
    {"--fgs-table", "Set the film grain model table path"},
    {"--superres-mode", "Enable super-resolution mode, not with --resize-mode, default is 0 [0: off, 1: fixed, 2: random, 3: "
                       "q-threshold, 4: auto]"},
    {"--superres-denom", "Super-resolution denominator, only applicable for mode == 1, default is 8 [8-16]"},
    {"--superres-kf-denom", "Super-resolution denominator for key frames, only applicable for mode == 1, default is 8 "
                            "[8-16]"},
    {"--superres-qthres", "Super-resolution q-threshold, only applicable for mode == 3, default is 43 [0-63]"},
    {"--superres-kf-qthres", "Super-resolution q-threshold for key frames, only applicable for mode == 3, default is "
                             "43 [0-63]"},
    {"--sframe-dist", "S-Frame interval (frames) (0: OFF[default], > 0: ON)"},
    {"--sframe-mode", "S-Frame insertion mode ([1-2], 1: the considered frame will be made into an S-Frame only if it "
                      "is an altref frame, 2: the next altref frame will be made into an S-Frame[default])"},
    {"--resize-mode", "Enable resize mode, not with --superres-mode, default is 0 [0: none, 1: fixed scale, 2: random scale, 3: dynamic scale, 4: random "
                      "access]"},
    {"--resize-denom", "Resize denominator, only applicable for mode == 1 [8-16]"},
    {"--resize-kf-denom", "Resize denominator for key frames, only applicable for mode == 1 [8-16]"},
    {"--frame-resz-events", "Frame number list of resize events, separated by `,`, only applicable for mode == 4"},
    {"--frame-resz-kf-denoms", "Key frame resize denominators of the resize events, separated by `,` [8-16]"},
    {"--frame-resz-denoms", "Resize denominators of the resize events, separated by `,` [8-16]"},
    {"--lossless", "Enable lossless coding, default is 0 [0-1]"},
    {"--avif", "Enable still-picture coding, default is 0 [0-1]"},
    END_GROUP};
// --color-help also has a row in the first group. The two are not merged, because only
// neighbouring rows of the same table are compared.
const HelpRow kColorOptions[] = {
    {"--color-help", "Extra help for adding AV1 metadata to the bitstream"},
    {"--color-primaries", "Color primaries, refer to --color-help. Default is 2 [0-12, 22]"},
    {"--transfer-characteristics", "Transfer characteristics, refer to --color-help. Default is 2 [0-22]"},
    {"--matrix-coefficients", "Matrix coefficients, refer to --color-help. Default is 2 [0-14]"},
    {"--color-range", "Color range, default is 0 [0: Studio, 1: Full]"},
    {"--chroma-sample-position", "Chroma sample position, default is 'unknown' ['unknown', 'vertical'/'left', "
                                 "'colocated'/'topleft']"},
    {"--mastering-display", "Mastering display metadata in the format of \"G(x,y)B(x,y)R(x,y)WP(x,y)L(max,min)\", "
                            "see --color-help"},
    {"--content-light", "Set content light level in the format of \"max_cll,max_fall\", see --color-help"},
    END_GROUP};
const HelpRow kVarianceBoostOptions[] = {
    {"--enable-variance-boost", "Enable variance boost, default is 0 [0-1]"},
    {"--variance-boost-strength", "Variance boost strength, default is 2 [1-4]"},
    {"--variance-octile", "Octile for variance boost, default is 6 [1-8]"},
    {"--variance-boost-curve", "Curve for variance boost, default is 0 [0-2]"},
    END_GROUP};
#undef END_GROUP

// The order here is the order of the sections in the help and in the parameter reference. A new
// table has to be entered here; otherwise its rows are not printed, and has_help_row treats its
// options as undescribed.
const struct {
    const char    *title;
    const HelpRow *rows;
} kHelpGroups[] = {
    {"Options", kOptions},
    {"Encoder Global Options", kGlobalOptions},
    {"Rate Control Options", kRcOptions},
    {"Multi-pass Options", kMultiPassOptions},
    {"GOP size and type Options", kGopOptions},
    {"AV1 Specific Options", kAv1Options},
    {"Color Description Options", kColorOptions},
    {"Variance Boost Options", kVarianceBoostOptions},
};

} // namespace

// Returns 1 when the help was printed and 0 when --help was not given, so the caller can tell
// whether the request was served. The other print functions below follow the same convention.
uint32_t print_help(int32_t argc, char *const argv[]) {
    if (find_option_value(argc, argv, "--help", nullptr))
        return 0;
    const char *prog = argv[0];
    printf("Usage: RyxAv1EncApp <options> <-b dst_filename> -i src_filename\n\nExamples:\n");
    printf("Multi-pass encode (VBR):\n    %s <--stats ryxav1_2pass.log> --passes 2 --rc 1 --tbr 1000 -b dst_filename "
           "-i src_filename\n",
           prog);
    printf("Single-pass encode (CRF):\n    %s --crf 43 -b dst_filename -i src_filename\n", prog);
    printf("Single-pass encode (VBR):\n    %s --passes 1 --rc 1 --tbr 1000 -b dst_filename -i src_filename\n", prog);
    for (const auto &group : kHelpGroups) {
        printf("\n%s:\n", group.title);
        for (const HelpRow *row = group.rows; row->token; ++row) {
            const HelpRow *next = row + 1;
            if (next->token && !strcmp(row->text, next->text)) {
                printf("  %s, %-25s    %-25s\n", row->token, next->token, next->text);
                // Skips the second spelling, which has just been printed on the same line. At most
                // two rows are joined; a third with the same text would start a new line.
                ++row;
            } else {
                printf("      %-25s    %-25s\n", row->token, row->text);
            }
        }
    }
    return 1;
}

namespace {

/* A help text as a Markdown table cell. */
std::string markdown_cell(const char *text) {
    // A '|' would end the cell, so it is written as "\|"; all other characters are copied
    // unchanged.
    std::string out;
    for (const char *p = text; *p; ++p) {
        if (*p == '|')
            out += '\\';
        out += *p;
    }
    return out;
}

// Finds the option's entry in the table that drives the parsing, or null if it has none. The
// reference then shows an empty configuration key.
const ConfigEntry *entry_for_token(const char *token) {
    for (const ConfigEntry *e = config_entry_table; e->token; ++e)
        if (!strcmp(e->token, token))
            return e;
    return nullptr;
}

// Searches every group, so an option counts as described no matter which section its row is in.
bool has_help_row(const char *token) {
    for (const auto &group : kHelpGroups)
        for (const HelpRow *row = group.rows; row->token; ++row)
            if (!strcmp(row->token, token))
                return true;
    return false;
}

} // namespace

// Builds the Markdown reference from the same help rows that --help prints, joined with the keys
// of the option table. A new option or a changed text therefore alters the output without an edit
// here.
void write_parameter_reference(FILE *out) {
    fprintf(out, "# RyxAv1EncApp parameters\n\n"
                 "<!-- Written by `RyxAv1EncApp --print-parameter-reference` from the program's option and help "
                 "tables; a test checks that this file is what the program writes. -->\n\n"
                 "Each option takes its value as the next argument (`--preset 8`); with `--nch N`, one value per "
                 "channel. A configuration file (`-c`) holds `Key: value` lines with the keys below; `#` starts a "
                 "comment. `--ryxav1-params` takes `key=value` pairs separated by `:`, the keys being the options "
                 "without their dashes.\n");
    for (const auto &group : kHelpGroups) {
        fprintf(out, "\n## %s\n\n| Option | Configuration key | Description |\n| --- | --- | --- |\n", group.title);
        for (const HelpRow *row = group.rows; row->token; ++row) {
            std::string    tokens = std::string("`") + row->token + "`";
            const HelpRow *next   = row + 1;
            if (next->token && !strcmp(row->text, next->text)) {
                tokens += std::string(", `") + next->token + "`";
                ++row;
            }
            // The key is looked up by the first spelling of a pair only. The second still appears
            // in the option column, but its own table entry is not consulted.
            const ConfigEntry *e = entry_for_token(row->token);
            fprintf(out, "| %s | %s | %s |\n", tokens.c_str(), e ? (std::string("`") + e->key + "`").c_str() : "",
                    markdown_cell(row->text).c_str());
        }
    }
    // Collects the options that can be parsed but have no help row, so that they appear in the
    // reference all the same. The section is left out when there are none.
    std::string rest;
    for (const ConfigEntry *e = config_entry_table; e->token; ++e)
        if (!has_help_row(e->token))
            rest += std::string("| `") + e->token + "` | `" + e->key + "` |\n";
    if (!rest.empty())
        fprintf(out, "\n## Options without a description\n\n| Option | Configuration key |\n| --- | --- |\n%s",
                rest.c_str());
}

uint32_t print_parameter_reference(int32_t argc, char *const argv[]) {
    if (find_option_value(argc, argv, "--print-parameter-reference", nullptr))
        return 0;
    write_parameter_reference(stdout);
    return 1;
}

uint32_t print_color_help(int32_t argc, char *const argv[]) {
    if (find_option_value(argc, argv, "--color-help", nullptr))
        return 0;
    // This text is fixed and not derived from the option parser, so a name or number added there
    // has to be added here by hand.
    printf("The values of the colour description options, as the AV1 sequence header codes them.\n\n");
    printf("\nSupported value for --color-primaries:\n"
           "\tbt709\t1\n\tunspecified\t2 (default)\n\tbt470m\t4\n\tbt470bg\t5\n\tbt601\t6\n\tsmpte240\t7\n"
           "\tfilm\t8\n\tbt2020\t9\n\txyz\t10\n\tsmpte431\t11\n\tsmpte432\t12\n\tebu3213\t22\n");
    printf("\nSupported value for --transfer-characteristics:\n"
           "\tbt709\t1\n\tunspecified\t2 (default)\n\tbt470m\t4\n\tbt470bg\t5\n\tbt601\t6\n\tsmpte240\t7\n"
           "\tlinear\t8\n\tlog100\t9\n\tlog100-sqrt10\t10\n\tiec61966\t11\n\tbt1361\t12\n\tsrgb\t13\n"
           "\tbt2020-10\t14\n\tbt2020-12\t15\n\tsmpte2084\t16\n\tsmpte428\t17\n\thlg\t18\n");
    printf("\nSupported value for --matrix-coefficients:\n"
           "\tidentity\t0\n\tbt709\t1\n\tunspecified\t2 (default)\n\tfcc\t4\n\tbt470bg\t5\n\tbt601\t6\n"
           "\tsmpte240\t7\n\tycgco\t8\n\tbt2020-ncl\t9\n\tbt2020-cl\t10\n\tsmpte2085\t11\n\tchroma-ncl\t12\n"
           "\tchroma-cl\t13\n\tictcp\t14\n");
    printf("\nSupported value for --color-range:\n\t0: studio (default)\n\t1: full\n");
    printf("\nSupported value for --chroma-sample-position:\n"
           "\tunknown (default)\n\tvertical/left\n\tcolocated/topleft\n");
    printf("\n--mastering-display: G(x,y)B(x,y)R(x,y)WP(x,y)L(max,min)\n"
           "\tx and y of the primaries and white point are in [0, 1], max and min luminance in cd/m2\n");
    printf("\n--content-light: max_cll,max_fall\n\tboth are clipped to 0 to 65535\n");
    return 1;
}

uint32_t print_version(int32_t argc, char *const argv[]) {
    if (find_option_value(argc, argv, "--version", nullptr))
        return 0;
#ifdef NDEBUG
    // Describes how this program was compiled, while the version number next to it is asked from
    // the library at run time.
    const char *build = "release";
#else
    const char *build = "debug";
#endif
    printf("RYX-AV1 %s (%s)\n", ryx_av1_get_version(), build);
    return 1;
}

// Gives a channel its settings record and its encoder handle, and returns 0 or the library's
// status. If the allocation fails, config is null and destroy_channel does nothing; if the handle
// cannot be created, the record still belongs to the channel and destroy_channel frees it.
uint32_t create_channel(EncChannel *channel) {
    channel->config = alloc_app_config();
    if (!channel->config)
        return (uint32_t)UD_ErrorInsufficientResources;
    channel->exit_cond = channel->exit_cond_output = channel->exit_cond_recon = channel->exit_cond_input =
        APP_EXIT_NONE;
    channel->active = false;
    // This call also writes the library's defaults into the configuration, so it must come before
    // any file or option is applied; afterwards it would wipe them out.
    return (uint32_t)ryx_av1_enc_init_handle(&channel->config->enc_handle, &channel->config->config);
}

// Releases everything a channel owns. It can be called for a channel whose setup failed half-way
// and may be repeated, because config is null after the first call.
void destroy_channel(EncChannel *channel) {
    EncAppConfig *cfg = channel->config;
    if (!cfg)
        return;
    if (cfg->enc_handle) {
        // The order matters: deinit first stops the encoder's stages, so that none is at work when
        // the application's buffers are freed, and deinit_handle then destroys the encoder. For a
        // handle that was never initialised, deinit has nothing to stop and returns 0.
        ryx_av1_enc_deinit(cfg->enc_handle);
        free_encoder_buffers(cfg);
        ryx_av1_enc_deinit_handle(cfg->enc_handle);
        // deinit_handle has freed the handle, so the pointer is cleared before the record is
        // passed on to free_app_config.
        cfg->enc_handle = nullptr;
    }
    free_app_config(cfg);
    channel->config = nullptr;
}
