/* Option table and setters of the encoder application. */
#include "app_config.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Turns option text into the fields of an EncAppConfig and manages that record's life. Each table
// row ties a command-line token and a configuration key to a setter, which returns 0 or an error
// code; rows marked G hand the text to the library's parser, the others use a setter of their own.
// apply_setting_by_key takes the path from key to row to setter. create_app_config makes the
// record with the library's defaults, and free_app_config releases what the setters opened or
// duplicated, so it must come after the encoder is finished with the record.
const uint32_t kBadParameter = (uint32_t)UD_ErrorBadParameter;

// The whole text must be a number: null, empty text, trailing characters and overflow all give
// false and leave *out alone. Base 0 lets the prefix choose the base, so "0x10" reads as 16 and
// "010" as 8.
bool read_i64(const char *value, int64_t *out) {
    if (!value || !*value)
        return false;
    char *end = nullptr;
    // strtoll reports overflow only through errno and does not clear it on success, so a value
    // left by an earlier call would look like a failure here.
    errno     = 0;
    const long long v = strtoll(value, &end, 0);
    if (errno || *end)
        return false;
    *out = v;
    return true;
}

// The destination is written only after a successful parse, so a refused value keeps the earlier
// setting. set_i32 and set_u32 follow the same rule.
uint32_t set_i64(const char *token, const char *value, int64_t *dst) {
    int64_t v;
    if (!read_i64(value, &v))
        return report_invalid_parameter(kBadParameter, token, value);
    *dst = v;
    return 0;
}

uint32_t set_i32(const char *token, const char *value, int32_t *dst) {
    int64_t v;
    // Parsing in 64 bits first lets the range be tested before the cast; 2147483648 is refused
    // here instead of being changed by the narrowing.
    if (!read_i64(value, &v) || v < INT32_MIN || v > INT32_MAX)
        return report_invalid_parameter(kBadParameter, token, value);
    *dst = (int32_t)v;
    return 0;
}

uint32_t set_u32(const char *token, const char *value, uint32_t *dst) {
    int64_t v;
    // The comparison is done in 64 bits, so -1 is not above the limit and goes on to the negative
    // test below, which has its own message.
    if (!read_i64(value, &v) || v > UINT32_MAX)
        return report_invalid_parameter(kBadParameter, token, value);
    if (v < 0) {
        fprintf(stderr, "Error: Invalid parameter '%s' with value '%s'. Token unable to accept negative values\n",
                token, value);
        return kBadParameter;
    }
    *dst = (uint32_t)v;
    return 0;
}

// Closes the file unless it is `keep`, a standard stream this layer did not open. The slot ends up
// null either way, so a second call does nothing.
void close_unless(FILE **f, FILE *keep) {
    if (*f && *f != keep)
        fclose(*f);
    *f = nullptr;
}

// Passes the option to the library under its bare name: "--width" becomes "width" and "-w" becomes
// "w". A configuration key arrives here as its row's token, so both sources meet in the same
// parser.
uint32_t set_generic(EncAppConfig *cfg, const char *token, const char *value) {
    const char *key = token;
    if (!strncmp(key, "--", 2))
        key += 2;
    if (*key == '-')
        ++key;
    // report_invalid_parameter prints nothing for code 0 and returns the code it was given, so the
    // library's result can be wrapped directly.
    return report_invalid_parameter((uint32_t)ryx_av1_enc_parse_parameter(&cfg->config, key, value), key, value);
}

// Giving the option again replaces the earlier input, which is closed first. The path is stored
// before the file is tried, so after a failed open input_path holds the new name while input_file
// is null.
uint32_t set_input_file(EncAppConfig *cfg, const char *token, const char *value) {
    /* A pipe is never rewound; a named one this layer opened is still closed. */
    if (cfg->input_file && cfg->input_file != stdin)
        fclose(cfg->input_file);
    cfg->input_file    = nullptr;
    cfg->input_is_pipe = false;
    cfg->input_path.clear();
    if (!value || !*value)
        return report_invalid_parameter(kBadParameter, token, "");
    cfg->input_path = value;
    if (!strcmp(value, "stdin") || !strcmp(value, "-")) {
        cfg->input_file    = stdin;
        // Must be set before is_y4m_input runs: that function reads the first bytes and rewinds
        // unless the input is marked as a pipe.
        cfg->input_is_pipe = true;
        cfg->y4m_input     = is_y4m_input(cfg);
        return 0;
    }
    struct stat st;
    if (stat(value, &st)) {
        fprintf(stderr, "Error: the input file %s cannot be opened: %s\n", value, strerror(errno));
        return kBadParameter;
    }
    // On common platforms fopen in read mode can succeed on a directory and only the later reads
    // fail, so it is refused by name here.
    if (S_ISDIR(st.st_mode)) {
        fprintf(stderr, "Error: the input %s is a directory, not a file\n", value);
        return kBadParameter;
    }
    cfg->input_file = fopen(value, "rb");
    // fstat describes the file that was actually opened, and its mode decides below whether this
    // is a pipe.
    if (!cfg->input_file || fstat(fileno(cfg->input_file), &st)) {
        fprintf(stderr, "Error: the input file %s cannot be opened: %s\n", value, strerror(errno));
        return kBadParameter;
    }
    cfg->input_is_pipe = S_ISFIFO(st.st_mode);
    cfg->y4m_input     = is_y4m_input(cfg);
    return 0;
}

// Only the first character counts, and a missing value means on: the flag alone, "1" and "yes"
// enable mapping, while "0" disables it.
uint32_t set_allow_mmap(EncAppConfig *cfg, const char *, const char *value) {
    cfg->allow_mmap = !value || value[0] != '0';
    return 0;
}

/* An output is only named here: it is opened once the run can start. */
uint32_t set_output_path(EncAppConfig *cfg, AppOutputKind kind, const char *token, const char *value) {
    // An empty name is refused because an empty path in the record means that no such output was
    // asked for.
    if (!value || !*value)
        return report_invalid_parameter(kBadParameter, token, "");
    cfg->outputs[kind].path = value;
    return 0;
}

uint32_t set_stream_file(EncAppConfig *cfg, const char *token, const char *value) {
    if (value) {
        const size_t n  = strlen(value);
        // The length test keeps value + n - 4 inside the string for names under four characters.
        // The match is case-sensitive: "a.obu" selects raw output, "a.ivf" and "a.OBU" keep the
        // IVF header.
        cfg->ivf_output = !(n >= 4 && !strcmp(value + n - 4, ".obu"));
    }
    return set_output_path(cfg, APP_OUTPUT_STREAM, token, value);
}

/* The log is opened once the names are checked; a folder that does not exist is refused here. */
uint32_t set_error_file(EncAppConfig *cfg, const char *token, const char *value) {
    if (!value || !*value)
        return report_invalid_parameter(kBadParameter, token, "");
    cfg->error_log_path = value;
    // The word "stderr" names the stream, not a file, so there is no folder to check.
    if (!strcmp(value, "stderr"))
        return 0;
    const char       *slash  = strrchr(value, '/');
    // The folder is the text before the last slash: "logs/run.txt" gives "logs" and "run.txt"
    // gives ".". For "/run.txt" the slash itself is kept, since cutting it would leave an empty
    // name instead of the root.
    const std::string folder = slash ? std::string(value, slash == value ? 1 : (size_t)(slash - value)) : ".";
    struct stat       st;
    const int         missing = stat(folder.c_str(), &st);
    if (missing || !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "Error: Invalid parameter '%s' with value '%s': the folder %s cannot hold it: %s\n", token, value,
                folder.c_str(), missing ? strerror(errno) : "is not a folder");
        // Clearing the path keeps a refused name from being opened later as the log.
        cfg->error_log_path.clear();
        return kBadParameter;
    }
    return 0;
}

uint32_t set_recon_file(EncAppConfig *cfg, const char *t, const char *v) { return set_output_path(cfg, APP_OUTPUT_RECON, t, v); }
uint32_t set_stat_file(EncAppConfig *cfg, const char *t, const char *v) { return set_output_path(cfg, APP_OUTPUT_STAT, t, v); }
// Unlike an output, this file is opened at once, so an unreadable one is reported while the
// options are parsed. The path is kept as well, for the check that no output overwrites a file the
// run reads.
uint32_t set_qp_file(EncAppConfig *cfg, const char *t, const char *v) {
    cfg->qp_path = v ? v : "";
    return open_option_file(&cfg->qp_file, t, v, "r");
}
uint32_t set_roi_file(EncAppConfig *cfg, const char *t, const char *v) {
    cfg->roi_map_path = v ? v : "";
    return open_option_file(&cfg->roi_map_file, t, v, "r");
}

// Opening and closing the table only proves that it can be read; the record keeps just its path. A
// null value is already refused by open_option_file, so strdup gets a real string.
uint32_t set_fgs_table(EncAppConfig *cfg, const char *token, const char *value) {
    FILE    *f  = nullptr;
    uint32_t rc = open_option_file(&f, token, value, "r");
    if (rc)
        return rc;
    fclose(f);
    char *copy = strdup(value);
    if (!copy)
        return report_invalid_parameter((uint32_t)UD_ErrorInsufficientResources, token, value);
    // The old path is freed only once the copy exists, so running out of memory leaves the earlier
    // setting in place. The copy comes from strdup and must be released with free, not delete.
    free(cfg->fgs_table_path);
    cfg->fgs_table_path = copy;
    return 0;
}

uint32_t set_stats(EncAppConfig *cfg, const char *token, const char *value) {
    char *copy = value ? strdup(value) : nullptr;
    if (!copy)
        return report_invalid_parameter((uint32_t)UD_ErrorInsufficientResources, token, value ? value : "");
    free(cfg->stats_path);
    cfg->stats_path = copy;
    return 0;
}

// Accepts the option and stores nothing in the record; the row exists so that the token and its
// key are found in the table.
uint32_t set_passes(EncAppConfig *, const char *, const char *) { return 0; }
uint32_t set_frames(EncAppConfig *cfg, const char *t, const char *v) {
    const uint32_t rc  = set_i64(t, v, &cfg->frames_to_encode);
    // Only a positive count that parsed marks the number as given; "-n 0" stores 0 and leaves the
    // mark off.
    cfg->frames_given = !rc && cfg->frames_to_encode > 0;
    return rc;
}
uint32_t set_skip(EncAppConfig *cfg, const char *t, const char *v) {
    const uint32_t rc = set_i64(t, v, &cfg->frames_to_skip);
    // Derived from the stored count, so "--skip 0" after "--skip 10" cancels the pending skip.
    cfg->skip_pending = cfg->frames_to_skip > 0;
    return rc;
}
uint32_t set_buffered(EncAppConfig *cfg, const char *t, const char *v) { return set_i32(t, v, &cfg->buffered_input); }
uint32_t set_injector(EncAppConfig *cfg, const char *t, const char *v) { return set_u32(t, v, &cfg->injector); }
uint32_t set_injector_rate(EncAppConfig *cfg, const char *t, const char *v) {
    return set_u32(t, v, &cfg->injector_frame_rate);
}

/* "N" or "Nf" frames, "N.Ns" seconds; an empty piece names nothing. */
bool key_frame_spec_ok(const std::string &spec) {
    if (spec.empty())
        return true;
    // Requiring a leading digit shuts out what strtod would otherwise take: signs, leading spaces,
    // "inf" and "nan".
    if (spec[0] < '0' || spec[0] > '9')
        return false;
    char *end = nullptr;
    errno     = 0;
    strtod(spec.c_str(), &end);
    // After the number there may be nothing or exactly one suffix letter. "48", "48f" and "2.5s"
    // pass; "48fs" and "2.5x" do not.
    return !errno && (!*end || (end[1] == '\0' && (*end == 'f' || *end == 's')));
}

uint32_t set_force_key_frames(EncAppConfig *cfg, const char *token, const char *value) {
    if (!value)
        return kBadParameter;
    std::vector<std::string> specs;
    try {
        const char *p = value;
        // Splits at the commas and keeps empty pieces: "0,48f," gives "0", "48f" and an empty one,
        // which key_frame_spec_ok accepts.
        for (;;) {
            const char *comma = strchr(p, ',');
            specs.emplace_back(p, comma ? (size_t)(comma - p) : strlen(p));
            if (!comma)
                break;
            p = comma + 1;
        }
        // One zeroed entry per piece gives this list the same length as the specs swapped in
        // below.
        cfg->forced_key_frames.assign(specs.size(), 0);
    } catch (const std::bad_alloc &) {
        fprintf(stderr, "Error parsing forced key frames list\n");
        return kBadParameter;
    }
    for (const std::string &spec : specs)
        if (!key_frame_spec_ok(spec)) {
            fprintf(stderr, "Error: Invalid parameter '%s' with value '%s': `%s` is not a frame (`N` or `Nf`) or a "
                            "time in seconds (`N.Ns`)\n",
                    token, value, spec.c_str());
            return kBadParameter;
        }
    cfg->forced_key_frame_specs.swap(specs);
    // The list also needs the library's own switch turned on, and that call's result becomes the
    // setter's.
    return (uint32_t)ryx_av1_enc_parse_parameter(&cfg->config, "enable-force-key-frames", "true");
}

// The inverse of set_progress on the same field: the bare flag gives 0, and only a value starting
// with '0' turns progress back on, as 1.
uint32_t set_no_progress(EncAppConfig *cfg, const char *, const char *value) {
    cfg->progress = value && value[0] == '0' ? 1 : 0;
    return 0;
}

uint32_t set_progress(EncAppConfig *cfg, const char *, const char *value) {
    const char c  = value && value[0] ? value[0] : '1';
    // The first character decides: '0' gives 0, '2' gives 2, and anything else, including a
    // missing or empty value, gives 1.
    cfg->progress = c == '0' ? 0 : c == '2' ? 2 : 1;
    return 0;
}

uint32_t set_frame_rate(EncAppConfig *cfg, const char *token, const char *value) {
    /* Whole frames per second only: --fps-num and --fps-denom give any other rate. */
    int64_t v = 0;
    if (!read_i64(value, &v) || v < 0 || v > UINT32_MAX) {
        fprintf(stderr, "Error: Invalid parameter '%s' with value '%s': a whole number of frames per second (use "
                        "--fps-num and --fps-denom for other rates)\n",
                token, value ? value : "");
        return kBadParameter;
    }
    cfg->config.frame_rate_numerator   = (uint32_t)v;
    // Resets any denominator set earlier, so the order of options matters: "--fps-denom 1001"
    // followed by "--fps 30" ends as 30/1.
    cfg->config.frame_rate_denominator = 1;
    return 0;
}

/* "G(x,y)B(x,y)R(x,y)WP(x,y)L(max,min)" in full: the library's parser takes what it can of any text. */
uint32_t set_mastering_display(EncAppConfig *cfg, const char *token, const char *value) {
    double v[10];
    // %n stores the count of characters read only when sscanf has matched everything up to the
    // last parenthesis, so -1 still here means the text was incomplete.
    int    used = -1;
    if (value)
        sscanf(value, "G(%lf,%lf)B(%lf,%lf)R(%lf,%lf)WP(%lf,%lf)L(%lf,%lf)%n", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
               &v[6], &v[7], &v[8], &v[9], &used);
    bool ok = value && used >= 0 && value[used] == '\0';
    // The first eight values are the x and y coordinates. `ok` is tested first because the array
    // is filled only after a full match; reading it otherwise would use unset values.
    for (int i = 0; ok && i < 8; ++i)
        ok = v[i] >= 0 && v[i] <= 1;
    // v[8] is the maximum and v[9] the minimum, in the order of L(max,min). A NaN fails these
    // comparisons and is refused too.
    ok = ok && v[9] >= 0 && v[8] >= v[9];
    if (!ok) {
        fprintf(stderr, "Error: Invalid parameter '%s' with value '%s': the format is "
                        "G(x,y)B(x,y)R(x,y)WP(x,y)L(max,min), x and y in [0, 1], max >= min >= 0\n",
                token, value ? value : "");
        return kBadParameter;
    }
    return set_generic(cfg, token, value);
}

// Applies a list such as "a=1:b=2" piece by piece. A bad piece does not stop the loop: later ones
// are still applied, and the codes are combined so that any failure makes the result nonzero.
uint32_t set_params(EncAppConfig *cfg, const char *, const char *value) {
    if (!value)
        return kBadParameter;
    uint32_t    rc = 0;
    const char *p  = value;
    while (*p) {
        const char *end = strchr(p, ':');
        if (!end)
            end = p + strlen(p);
        const std::string piece(p, (size_t)(end - p));
        // The first '=' splits the piece, so "a=b=c" sets a to "b=c".
        const size_t      eq = piece.find('=');
        /* A piece without a key, a value or an '=' sets nothing; it is a failure. */
        if (eq == std::string::npos || eq == 0 || eq + 1 == piece.size()) {
            rc |= kBadParameter;
        } else {
            const std::string key = piece.substr(0, eq), val = piece.substr(eq + 1);
            const uint32_t    r   = (uint32_t)ryx_av1_enc_parse_parameter(&cfg->config, key.c_str(), val.c_str());
            if (r)
                fprintf(stderr, "Warning: failed to set parameter '%s' with key '%s'\n", key.c_str(), val.c_str());
            rc |= r;
        }
        // Steps over a colon but stays on the terminator so the loop ends. A single trailing colon
        // is therefore harmless, while "a=1::b=2" holds an empty piece and fails.
        p = *end ? end + 1 : end;
    }
    return rc;
}

uint32_t set_cdef(EncAppConfig *cfg, const char *token, const char *value) {
    int32_t        v  = 0;
    const uint32_t rc = set_i32(token, value, &v);
    // Zero is stored as 0; any other number, or a value that does not parse, is stored as -1.
    cfg->config.enable_cdef = rc || v ? -1 : 0;
    return rc;
}

uint32_t set_level(EncAppConfig *cfg, const char *, const char *value) {
    // strtoul returns 0 both for zero and for text that is no number, so "0" is compared
    // separately.
    const bool number = value && (strtoul(value, nullptr, 0) != 0 || !strcmp(value, "0"));
    // Levels are stored as ten times their number: "5.0" becomes 50. Text that is not a number
    // selects 9999999, and the setter reports no error for it.
    cfg->config.level = number ? (uint32_t)(strtod(value, nullptr) * 10) : 9999999;
    return 0;
}

} // namespace

// Closes the file already in the slot, so repeating an option leaks no handle. If the new open
// fails, the slot is left null, not pointing at the closed file.
uint32_t open_option_file(FILE **slot, const char *token, const char *path, const char *mode) {
    if (!slot || !path)
        return report_invalid_parameter(kBadParameter, token, "");
    if (*slot)
        fclose(*slot);
    *slot = fopen(path, mode);
    if (!*slot)
        return report_invalid_parameter(kBadParameter, token, path);
    return 0;
}

#define G set_generic
// Lookups by key stop at the first match, so the order of rows sharing a key matters: "InputFile"
// resolves to "-i", which is then the token its setter sees. Aliases must name the same setter.
// The last column marks flags that may stand without a value, and the null row ends the search
// loop, so new rows go above it.
const ConfigEntry config_entry_table[] = {
    {"-i", "InputFile", set_input_file},
    {"--input", "InputFile", set_input_file},
    {"--allow-mmap-file", "AllowMmapFile", set_allow_mmap, true},
    {"-b", "StreamFile", set_stream_file},
    {"--output", "StreamFile", set_stream_file},
    {"--errlog", "ErrorFile", set_error_file},
    {"-o", "ReconFile", set_recon_file},
    {"--recon", "ReconFile", set_recon_file},
    {"--stat-file", "StatFile", set_stat_file},
    {"--progress", "Progress", set_progress, true},
    {"--no-progress", "NoProgress", set_no_progress, true},
    {"--preset", "EncoderMode", G},
    {"--ryxav1-params", "RyxAv1Params", set_params},
    {"-w", "SourceWidth", G},
    {"--width", "SourceWidth", G},
    {"-h", "SourceHeight", G},
    {"--height", "SourceHeight", G},
    {"--forced-max-frame-width", "ForcedMaximumFrameWidth", G},
    {"--forced-max-frame-height", "ForcedMaximumFrameHeight", G},
    {"-n", "FrameToBeEncoded", set_frames},
    {"--frames", "FrameToBeEncoded", set_frames},
    {"--nb", "BufferedInput", set_buffered},
    {"--skip", "FrameToBeSkipped", set_skip},
    {"--tier", "Tier", G},
    {"--color-format", "EncoderColorFormat", G},
    {"--profile", "Profile", G},
    {"--level", "Level", set_level},
    {"--fps", "FrameRate", set_frame_rate},
    {"--fps-num", "FrameRateNumerator", G},
    {"--fps-denom", "FrameRateDenominator", G},
    {"--input-depth", "EncoderBitDepth", G},
    {"--inj", "Injector", set_injector},
    {"--inj-frm-rt", "InjectorFrameRate", set_injector_rate},
    {"--enable-stat-report", "StatReport", G},
    {"--asm", "Asm", G},
    {"--lp", "LevelOfParallelism", G},
    {"--pin", "PinnedExecution", G},
    {"--ss", "TargetSocket", G},
    {"--rc", "RateControlMode", G},
    {"-q", "QP", G},
    {"--qp", "QP", G},
    {"--crf", "CRF", G},
    {"--tbr", "TargetBitRate", G},
    {"--mbr", "MaxBitRate", G},
    {"--use-q-file", "UseQpFile", G},
    {"--qpfile", "QpFile", set_qp_file},
    {"--max-qp", "MaxQpAllowed", G},
    {"--min-qp", "MinQpAllowed", G},
    {"--aq-mode", "AdaptiveQuantization", G},
    {"--use-fixed-qindex-offsets", "UseFixedQIndexOffsets", G},
    {"--key-frame-qindex-offset", "KeyFrameQIndexOffset", G},
    {"--key-frame-chroma-qindex-offset", "KeyFrameChromaQIndexOffset", G},
    {"--qindex-offsets", "QIndexOffsets", G},
    {"--chroma-qindex-offsets", "ChromaQIndexOffsets", G},
    {"--luma-y-dc-qindex-offset", "LumaYDCQindexOffset", G},
    {"--chroma-u-dc-qindex-offset", "ChromaUDCQindexOffset", G},
    {"--chroma-u-ac-qindex-offset", "ChromaUACQindexOffset", G},
    {"--chroma-v-dc-qindex-offset", "ChromaVDCQindexOffset", G},
    {"--chroma-v-ac-qindex-offset", "ChromaVACQindexOffset", G},
    {"--lambda-scale-factors", "LambdaScaleFactors", G},
    {"--undershoot-pct", "UnderShootPct", G},
    {"--overshoot-pct", "OverShootPct", G},
    {"--mbr-overshoot-pct", "MbrOverShootPct", G},
    {"--gop-constraint-rc", "GopConstraintRc", G},
    {"--buf-sz", "BufSz", G},
    {"--buf-initial-sz", "BufInitialSz", G},
    {"--buf-optimal-sz", "BufOptimalSz", G},
    {"--recode-loop", "RecodeLoop", G},
    {"--minsection-pct", "MinSectionPct", G},
    {"--maxsection-pct", "MaxSectionPct", G},
    {"--pass", "Pass", G},
    {"--stats", "Stats", set_stats},
    {"--passes", "Passes", set_passes},
    {"--intra-period", "IntraPeriod", G},
    {"--keyint", "Keyint", G},
    {"--irefresh-type", "IntraRefreshType", G},
    {"--scd", "SceneChangeDetection", G},
    {"--lookahead", "Lookahead", G},
    {"--hierarchical-levels", "HierarchicalLevels", G},
    {"--pred-struct", "PredStructure", G},
    {"--force-key-frames", "ForceKeyFrames", set_force_key_frames},
    {"--startup-mg-size", "StartupMgSize", G},
    {"--startup-qp-offset", "StartupGopQpOffset", G},
    {"--tile-rows", "TileRow", G},
    {"--tile-columns", "TileCol", G},
    {"--enable-dlf", "LoopFilterEnable", G},
    {"--enable-cdef", "CDEFLevel", set_cdef},
    {"--enable-restoration", "EnableRestoration", G},
    {"--enable-tpl-la", "EnableTPLModel", G},
    {"--enable-mfmv", "Mfmv", G},
    {"--enable-dg", "EnableDg", G},
    {"--fast-decode", "FastDecode", G},
    {"--tune", "Tune", G},
    {"--enable-tf", "EnableTf", G},
    {"--enable-overlays", "EnableOverlays", G},
    {"--scm", "ScreenContentMode", G},
    {"--film-grain", "FilmGrain", G},
    {"--film-grain-denoise", "FilmGrainDenoise", G},
    {"--fgs-table", "FilmGrainTable", set_fgs_table},
    {"--superres-mode", "SuperresMode", G},
    {"--superres-denom", "SuperresDenom", G},
    {"--superres-kf-denom", "SuperresKfDenom", G},
    {"--superres-qthres", "SuperresQthres", G},
    {"--superres-kf-qthres", "SuperresKfQthres", G},
    {"--sframe-dist", "SframeInterval", G},
    {"--sframe-mode", "SframeMode", G},
    {"--resize-mode", "ResizeMode", G},
    {"--resize-denom", "ResizeDenom", G},
    {"--resize-kf-denom", "ResizeKfDenom", G},
    {"--frame-resz-events", "ResizeFrameEvts", G},
    {"--frame-resz-kf-denoms", "ResizeFrameKFDenoms", G},
    {"--frame-resz-denoms", "ResizeFrameDenoms", G},
    {"--color-primaries", "ColorPrimaries", G},
    {"--transfer-characteristics", "TransferCharacteristics", G},
    {"--matrix-coefficients", "MatrixCoefficients", G},
    {"--color-range", "ColorRange", G},
    {"--chroma-sample-position", "ChromaSamplePosition", G},
    {"--mastering-display", "MasteringDisplay", set_mastering_display},
    {"--content-light", "ContentLightLevel", G},
    {"--enable-qm", "EnableQM", G},
    {"--qm-min", "MinQmLevel", G},
    {"--qm-max", "MaxQmLevel", G},
    {"--chroma-qm-min", "MinChromaQmLevel", G},
    {"--chroma-qm-max", "MaxChromaQmLevel", G},
    {"--roi-map-file", "RoiMapFile", set_roi_file},
    {"--sharpness", "Sharpness", G},
    {"--enable-variance-boost", "EnableVarianceBoost", G},
    {"--variance-boost-strength", "VarianceBoostStrength", G},
    {"--variance-octile", "VarianceOctile", G},
    {"--variance-boost-curve", "VarianceBoostCurve", G},
    {"--tf-strength", "TemporalFilteringStrength", G},
    {"--luminance-qp-bias", "LuminanceQpBias", G},
    {"--lossless", "Lossless", G},
    {"--avif", "Avif", G},
    {"--rtc", "RealTime", G},
    {nullptr, nullptr, nullptr},
};
#undef G

FILE *error_log_of(const EncAppConfig *cfg) { return cfg->error_log ? cfg->error_log : stderr; }

uint32_t report_invalid_parameter(uint32_t code, const char *token, const char *value) {
    if (code)
        fprintf(stderr, "Error: Invalid parameter '%s' with value '%s'\n", token ? token : "", value ? value : "");
    return code;
}

// The log starts as standard error, which the record does not own; free_app_config leaves it open
// for that reason.
EncAppConfig *alloc_app_config() {
    EncAppConfig *cfg = new (std::nothrow) EncAppConfig();
    if (cfg)
        cfg->error_log = stderr;
    return cfg;
}

EncAppConfig *create_app_config() {
    EncAppConfig *cfg = alloc_app_config();
    if (!cfg)
        return nullptr;
    UdComponentHandle *handle = nullptr;
    // The handle is created only so that the library fills in the configuration; it is released
    // again at once and is not stored in enc_handle.
    if (ryx_av1_enc_init_handle(&handle, &cfg->config) != UD_ErrorNone || !handle) {
        free_app_config(cfg);
        return nullptr;
    }
    ryx_av1_enc_deinit_handle(handle);
    return cfg;
}

// Accepts null, so it also serves failure paths, such as the one in create_app_config, where the
// record is only partly filled.
void free_app_config(EncAppConfig *cfg) {
    if (!cfg)
        return;
    close_unless(&cfg->input_file, stdin);
    discard_outputs(cfg);
    close_unless(&cfg->error_log, stderr);
    close_unless(&cfg->qp_file, nullptr);
    close_unless(&cfg->stats_write_file, nullptr);
    // A statistics file made by this run but never completed is removed, after its handle has been
    // closed above. A file that existed before is not recorded in stats_created_path and stays.
    if (!cfg->stats_created_path.empty() && !cfg->stats_written)
        unlink(cfg->stats_created_path.c_str());
    close_unless(&cfg->stats_read_file, nullptr);
    close_unless(&cfg->roi_map_file, nullptr);
    free(cfg->fgs_table_path);
    free(cfg->stats_path);
    free_encoder_buffers(cfg);
    free(cfg->fgs_params);
    free(cfg->stats_buffer);
    // The scaling-event lists were allocated by the parser into our copy of
    // the configuration; the library keeps its own copies, so ours are freed
    // only here, once every pass is over and the encoder is gone.
    free(cfg->config.frame_resz_events.start_frame_nums);
    // These lists are released with free, as are the table and statistics buffers above, so
    // whatever fills them must allocate with the malloc family.
    free(cfg->config.frame_resz_events.resize_kf_denoms);
    free(cfg->config.frame_resz_events.resize_denoms);
    cfg->config.frame_resz_events = FrameResizeEvents{};
    delete cfg;
}

// The comparison is exact, including case. The closing null row is never returned, so callers can
// use the token and setter of any row they get.
const ConfigEntry *find_config_entry_by_key(const char *key) {
    if (!key)
        return nullptr;
    for (const ConfigEntry *e = config_entry_table; e->token; ++e)
        if (!strcmp(e->key, key))
            return e;
    return nullptr;
}

// `channel` counts from 0 and is printed from 1. Any nonzero code from the setter becomes the
// bad-parameter code, and since setters may print their own reason, one bad value can produce two
// messages.
uint32_t apply_setting_by_key(EncAppConfig *cfg, const char *key, const char *value, uint32_t channel) {
    const ConfigEntry *e = find_config_entry_by_key(key);
    if (!e) {
        fprintf(stderr, "Error channel %u: Config File contains unknown token %s\n", channel + 1, key ? key : "");
        return kBadParameter;
    }
    if (e->setter(cfg, e->token, value)) {
        fprintf(stderr, "Error channel %u: Config File contains invalid value %s for token %s\n", channel + 1,
                value ? value : "", key);
        return kBadParameter;
    }
    return 0;
}

std::string token_for_key(const char *key) {
    const ConfigEntry *e = find_config_entry_by_key(key);
    return e ? e->token : "";
}

// A plain structure copy: pointers inside the configuration, such as the scaling-event lists, are
// shared with the record. The copy must not free them or use them after free_app_config.
uint32_t copy_library_config(UdRyxAv1EncConfiguration *dst, const EncAppConfig *cfg) {
    *dst = cfg->config;
    return 0;
}
