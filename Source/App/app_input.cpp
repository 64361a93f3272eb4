/* y4m input of the encoder application. */
#include <cstdlib>
#include <cstring>

#include "app_config.h"

namespace {

// Recognises y4m input by its first bytes and turns its header line into the encoder's size, rate
// and bit depth. Detection must come first, at the start of the input: a regular file is rewound
// afterwards, but a pipe has lost the bytes. For raw pictures from a pipe they are kept in the
// configuration and handed out again by read_input_bytes. A y4m pipe simply continues after the
// signature, and read_y4m_header copes with both cases because it skips tags it does not know. The
// chroma table maps a tag's prefix to a format and a depth.
struct ChromaTag {
    const char *text;
    const char *format;
    uint32_t    depth;
};

/* Matched by prefix in this order: the longer names first. */
const ChromaTag kChromaTags[] = {
    {"420mpeg2", "420", 8}, {"420paldv", "420", 8}, {"420jpeg", "420", 8},
    {"420p16", "420", 16},  {"422p16", "422", 16},  {"444p16", "444", 16},
    {"420p14", "420", 14},  {"422p14", "422", 14},  {"444p14", "444", 14},
    {"420p12", "420", 12},  {"422p12", "422", 12},  {"444p12", "444", 12},
    {"420p10", "420", 10},  {"422p10", "422", 10},  {"444p10", "444", 10},
    {"420p9", "420", 9},    {"422p9", "422", 9},    {"444p9", "444", 9},
    {"420", "420", 8},      {"411", "411", 8},      {"422", "422", 8},
    {"444", "444", 8},      {"mono16", "mono", 16}, {"mono12", "mono", 12},
    {"mono10", "mono", 10}, {"mono9", "mono", 9},   {"mono", "mono", 8},
};

// Stops on the separator instead of passing it, so the header loop still sees the newline that
// ends it.
const char *skip_tag(const char *p) {
    while (*p && *p != ' ' && *p != '\n')
        ++p;
    return p;
}

} // namespace

bool is_y4m_input(EncAppConfig *cfg) {
    if (!cfg->input_file)
        return false;
    const size_t n = fread(cfg->y4m_magic, 1, sizeof(cfg->y4m_magic), cfg->input_file);
    const bool   y4m = n == sizeof(cfg->y4m_magic) && !memcmp(cfg->y4m_magic, "YUV4MPEG2", 9);
    // Standard input is treated like a pipe even if it was redirected from a file.
    if (!cfg->input_is_pipe && cfg->input_file != stdin)
        rewind(cfg->input_file);
    else if (!y4m)
        cfg->magic_pending = (uint8_t)n; /* a pipe cannot be rewound: the bytes start the first picture */
    return y4m;
}

// Raw picture data must be read through this function at least until the bytes kept from a pipe
// are used up; a plain fread would miss them. The result counts both sources and is less than
// asked at the end of the input.
size_t read_input_bytes(EncAppConfig *cfg, uint8_t *dst, size_t bytes) {
    size_t done = 0;
    if (cfg->magic_pending) {
        done              = bytes < cfg->magic_pending ? bytes : cfg->magic_pending;
        memcpy(dst, cfg->y4m_magic + (sizeof(cfg->y4m_magic) - cfg->magic_pending), done);
        // A small request leaves the rest for the next call: with 9 bytes pending and 4 asked for,
        // 5 remain.
        cfg->magic_pending = (uint8_t)(cfg->magic_pending - done);
    }
    return done + fread(dst + done, 1, bytes - done, cfg->input_file);
}

// Parses the single header line tag by tag, in any order. Size and rate are required; without a
// chroma tag the input counts as 8-bit 4:2:0.
uint32_t read_y4m_header(EncAppConfig *cfg) {
    char line[4097];
    if (!cfg->input_file || !fgets(line, sizeof(line), cfg->input_file))
        return (uint32_t)UD_ErrorBadParameter;
    uint32_t    width = 0, height = 0, fps_num = 0, fps_den = 0, depth = 8;
    const char *chroma = "420";
    const char *p      = line;
    while (*p && *p != '\n') {
        if (*p == ' ') {
            ++p;
            continue;
        }
        char *end = nullptr;
        switch (*p) {
        case 'W':
            // Without digits strtoul returns 0 and sets end just behind the letter, so the loop
            // still advances and the zero is reported after it.
            width = (uint32_t)strtoul(p + 1, &end, 10);
            p     = end;
            break;
        case 'H':
            height = (uint32_t)strtoul(p + 1, &end, 10);
            p      = end;
            break;
        case 'F':
            fps_num = (uint32_t)strtoul(p + 1, &end, 10);
            // Steps over the separator between the two numbers: F30000:1001 gives 30000 and 1001.
            if (*end && *end != '\n')
                fps_den = (uint32_t)strtoul(end + 1, &end, 10);
            p = end;
            break;
        case 'A':
            // The two numbers are parsed just to move past them; their values are not used.
            strtoul(p + 1, &end, 10);
            if (*end && *end != '\n')
                strtoul(end + 1, &end, 10);
            p = end;
            break;
        case 'I':
            if (p[1] != 'p' && p[1] != 't' && p[1] != 'b') {
                fprintf(error_log_of(cfg), "interlace type not supported\n");
                return (uint32_t)UD_ErrorBadParameter;
            }
            /* The encoder codes frames: both fields of a frame are coded together as one picture. */
            if (p[1] != 'p')
                fprintf(error_log_of(cfg),
                        "Warning instance %u: the input is interlaced (%s field first); each frame of two fields is "
                        "coded as one progressive picture\n",
                        cfg->config.channel_id + 1, p[1] == 't' ? "top" : "bottom");
            p = skip_tag(p);
            break;
        case 'C': {
            const ChromaTag *tag = nullptr;
            // The first prefix that fits wins, so C420p10 reaches its 10-bit row before the plain
            // 420 row, which would report 8 bits.
            for (const ChromaTag &t : kChromaTags)
                if (!strncmp(p + 1, t.text, strlen(t.text))) {
                    tag = &t;
                    break;
                }
            if (!tag) {
                fprintf(error_log_of(cfg), "chroma format not supported\n");
                return (uint32_t)UD_ErrorBadParameter;
            }
            chroma = tag->format;
            depth  = tag->depth;
            p      = skip_tag(p);
            break;
        }
        default: p = skip_tag(p); break;
        }
    }
    if (!width) {
        fprintf(error_log_of(cfg), "width not found in y4m header\n");
        return (uint32_t)UD_ErrorBadParameter;
    }
    if (!height) {
        fprintf(error_log_of(cfg), "height not found in y4m header\n");
        return (uint32_t)UD_ErrorBadParameter;
    }
    // A zero in either part is refused like a missing rate, which keeps a zero denominator out of
    // the configuration.
    if (!fps_num || !fps_den) {
        fprintf(error_log_of(cfg), "frame rate not found in y4m header\n");
        return (uint32_t)UD_ErrorBadParameter;
    }
    cfg->config.source_width           = width;
    cfg->config.source_height          = height;
    cfg->config.frame_rate_numerator   = fps_num;
    cfg->config.frame_rate_denominator = fps_den;
    cfg->config.encoder_bit_depth      = depth;
    // The offset right behind the header line, where the first picture's frame line begins;
    // init_encoder_context seeks back to it when it loops over a short input.
    cfg->y4m_header_end                = ftell(cfg->input_file);
    // Checked last, so the other formats in the table are recognised and named in the message; by
    // then the configuration already holds the header's values.
    if (strcmp(chroma, "420")) {
        fprintf(error_log_of(cfg), "Error instance %u: %s chroma format not supported, only 420 is supported at this time.\n",
                cfg->config.channel_id + 1, chroma);
        return (uint32_t)UD_ErrorBadParameter;
    }
    return 0;
}
