/*
 * Fills an encoder configuration record with defaults, then changes it one text key and value at a
 * time. ryx_av1_enc_parse_parameter finds the key by linear search, first among keys with a parser
 * of their own, then among keys that take a name or a number, then in one table per field type.
 * Nothing is kept between calls except in the caller's record. set_default_configuration has to
 * run first, because the frame-resize parser frees the list pointers it finds in the record. When
 * two keys write one field, the later successful call wins.
 */
#include "enc_settings.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>
#include <strings.h>

#include "RyxAv1Metadata.h"
#include "dsp/cpu_flags.h"
#include "base/ryx_log.h"

using Cfg = UdRyxAv1EncConfiguration;

extern "C" UdErrorType set_default_configuration(Cfg *c) {
    if (!c) {
        RYX_LOG_ERR("The UdRyxAv1EncConfiguration structure is empty!\n");
        return UD_ErrorBadParameter;
    }
    // The whole record, padding included, starts from zero: the fields
    // without a default of their own (the statistics buffer, the derived
    // super-resolution byte, the reserved tail) must not keep what the
    // caller's memory held, which the checks would read as settings.
    memset(c, 0, sizeof(*c));
    c->enc_mode                 = 8;
    c->intra_period_length      = -2;
    c->intra_refresh_type       = 2;
    // The same all-ones value is the default of min_qp_allowed, undershoot_pct, overshoot_pct and
    // look_ahead_distance. These fields are unsigned, so the parser refuses "-1" for them; a text
    // value that restores the default has to be 4294967295 or 0xFFFFFFFF.
    c->hierarchical_levels      = 0xFFFFFFFF;
    c->pred_structure           = 2;
    c->source_width             = 0;
    c->source_height            = 0;
    c->forced_max_frame_width   = 0;
    c->forced_max_frame_height  = 0;
    // 60000 / 1000 is 60 frames per second. The two halves have separate keys, so they are best
    // set together: fps-num 30 alone would give 30 / 1000, or 0.03 frames per second.
    c->frame_rate_numerator     = 60000;
    c->frame_rate_denominator   = 1000;
    c->encoder_bit_depth        = 8;
    c->encoder_color_format     = 1;
    c->profile                  = 0;
    c->tier                     = 0;
    c->level                    = 0;
    c->color_primaries          = 2;
    c->transfer_characteristics = 2;
    c->matrix_coefficients      = 2;
    c->color_range              = 0;
    memset(&c->mastering_display, 0, sizeof(c->mastering_display));
    memset(&c->content_light_level, 0, sizeof(c->content_light_level));
    c->chroma_sample_position   = 0;
    c->rate_control_mode        = 0;
    c->qp                       = 35;
    c->use_qp_file              = false;
    c->target_bit_rate          = RYX_DEFAULT_TARGET_BIT_RATE;
    c->max_bit_rate             = 0;
    c->max_qp_allowed           = 63;
    c->min_qp_allowed           = 0xFFFFFFFF;
    c->minsection_pct           = 0;
    c->maxsection_pct           = 2000;
    c->undershoot_pct           = 0xFFFFFFFF;
    c->overshoot_pct            = 0xFFFFFFFF;
    c->mbr_overshoot_pct        = 50;
    c->buf_initial_sz           = 600;
    c->buf_optimal_sz           = 600;
    c->buf_sz                   = 1000;
    c->pass                     = 0;
    c->use_fixed_qindex_offsets = 0;
    memset(c->qindex_offsets, 0, sizeof(c->qindex_offsets));
    c->key_frame_chroma_qindex_offset = 0;
    c->key_frame_qindex_offset        = 0;
    memset(c->chroma_qindex_offsets, 0, sizeof(c->chroma_qindex_offsets));
    c->luma_y_dc_qindex_offset      = 0;
    c->chroma_u_dc_qindex_offset    = 0;
    c->chroma_u_ac_qindex_offset    = 0;
    c->chroma_v_dc_qindex_offset    = 0;
    c->chroma_v_ac_qindex_offset    = 0;
    c->enable_dlf_flag              = true;
    c->film_grain_denoise_strength  = 0;
    c->film_grain_denoise_apply     = 0;
    c->enable_cdef                  = -1;
    c->enable_restoration           = -1;
    c->enable_mfmv                  = -1;
    c->scene_change_detection       = 0;
    c->tile_columns                 = -1;
    c->tile_rows                    = -1;
    c->look_ahead_distance          = 0xFFFFFFFF;
    c->enable_tpl_la                = 1;
    c->recode_loop                  = 4;
    c->screen_content_mode          = 2;
    c->enable_adaptive_quantization = 2;
    c->enable_tf                    = 1;
    c->enable_overlays              = false;
    c->tune                         = 1;
    c->superres_mode                = 0;
    c->superres_denom               = 8;
    c->superres_kf_denom            = 8;
    c->superres_qthres              = 43;
    c->superres_kf_qthres           = 43;
    c->fast_decode                  = 0;
    c->sframe_dist                  = 0;
    c->sframe_mode                  = 2;
    c->channel_id                   = 0;
    c->active_channel_count         = 1;
    c->level_of_parallelism         = 0;
    c->pin_threads                  = 0;
    c->target_socket                = -1;
    c->use_cpu_flags                = RYX_CPU_FLAGS_ALL;
    c->enable_stat_report           = 0;
    c->recon_enabled                = false;
    c->force_key_frames             = false;
    c->intra_period_in_seconds      = 0;
    c->resize_mode                  = 0;
    c->resize_denom                 = 8;
    c->resize_kf_denom              = 8;
    c->enable_qm                    = false;
    c->qm_min                       = 8;
    c->qm_max                       = 15;
    c->gop_constraint_rc            = false;
    // The 128 lasts only until lambda-scale-factors is parsed: parse_list zeroes the whole array
    // first, so a list shorter than the array leaves 0, not 128, in the remaining entries.
    for (int32_t &f : c->lambda_scale_factors) f = 128;
    c->enable_dg         = true;
    c->startup_mg_size   = 0;
    c->startup_qp_offset = 0;
    // The three list pointers become null and the count 0 without any free, so the record must not
    // own lists from earlier keys at this point. Null pointers are also what lets
    // parse_resize_list call free before it has stored anything.
    memset(&c->frame_resz_events, 0, sizeof(c->frame_resz_events));
    c->enable_roi_map          = false;
    c->tf_strength             = 3;
    c->fgs_table               = nullptr;
    c->enable_variance_boost   = false;
    c->variance_boost_strength = 2;
    c->variance_octile         = 6;
    c->sharpness               = 0;
    c->variance_boost_curve    = 0;
    c->luminance_qp_bias       = 0;
    c->lossless                = false;
    c->avif                    = false;
    c->chroma_qm_min           = 8;
    c->chroma_qm_max           = 15;
    c->rtc                     = false;
    return UD_ErrorNone;
}

namespace {

// One integer at s in base 0 (strtol rules) within [lo, hi]; returns the
// position after it, or null. The range is checked in 64 bits, whatever the
// width of long.
const char *read_signed(const char *s, int64_t lo, int64_t hi, int64_t *out) {
    char *end;
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would otherwise look like a range error.
    errno             = 0;
    const long long v = strtoll(s, &end, 0);
    // end == s means that no digits were found. For a 64-bit T the limits cover every long long,
    // so only ERANGE catches an overflow there, since strtoll then returns the nearest limit.
    if (end == s || errno == ERANGE || v < lo || v > hi)
        return nullptr;
    *out = v;
    return end;
}

// As read_signed for [0, hi]; a value that reads as negative is refused
// rather than wrapped.
const char *read_unsigned(const char *s, uint64_t hi, uint64_t *out) {
    char *end;
    // strtoull accepts a minus sign and wraps, so "-1" would come back as the largest 64-bit
    // value. The signed read finds the sign first. A positive number too large for it saturates at
    // the positive maximum and passes, leaving the real range check to the second read.
    if (strtoll(s, &end, 0) < 0 || end == s)
        return nullptr;
    // Cleared after the signed read, which sets ERANGE for values between 2^63 and 2^64 - 1 that
    // are still valid here.
    errno                      = 0;
    const unsigned long long v = strtoull(s, &end, 0);
    if (errno == ERANGE || v > hi)
        return nullptr;
    *out = v;
    return end;
}

// One integer of type T at s; returns the position after it, or null.
template <class T> const char *read_int(const char *s, T *out) {
    // The limits of T are passed down as the accepted range, so the narrowing casts below cannot
    // change the value. For uint8_t, "255" is stored and "256" gives null instead of 0. Text after
    // the number is left for the caller to judge, which is what the list reader relies on.
    const char *end;
    if constexpr (std::is_signed<T>::value) {
        int64_t v;
        end = read_signed(s, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), &v);
        if (end)
            *out = (T)v;
    } else {
        uint64_t v;
        end = read_unsigned(s, std::numeric_limits<T>::max(), &v);
        if (end)
            *out = (T)v;
    }
    return end;
}

// The whole text as one integer of type T; *out is left alone on failure.
template <class T> bool parse_int(const char *s, T *out) {
    // Reads into a local first, so that "12x", whose number is fine but whose tail is not, leaves
    // *out untouched.
    T           v;
    const char *end = read_int(s, &v);
    // The number must end the text: a trailing blank is refused, while strtoll skips leading ones.
    // With base 0, "0x10" gives 16 and "010" gives 8.
    if (!end || *end)
        return false;
    *out = v;
    return true;
}

// The words match in any letter case, so "Yes" and "TRUE" both work. Other spellings, such as "on"
// or "2", are refused and leave *out alone.
bool parse_bool(const char *s, bool *out) {
    if (!strcmp(s, "1") || !strcasecmp(s, "true") || !strcasecmp(s, "yes"))
        *out = true;
    else if (!strcmp(s, "0") || !strcasecmp(s, "false") || !strcasecmp(s, "no"))
        *out = false;
    else
        return false;
    return true;
}

// Lists: "[" and "]" are skipped wherever they stand, entries are separated
// by ",". read(p, index) reads the entry at p and returns its end or null.
// Stops at the first entry that does not read or is followed by anything
// else; *count is the number of entries accepted before that. True when the
// whole text was consumed.
const char *skip_brackets(const char *p) {
    while (*p == '[' || *p == ']') ++p;
    return p;
}

// For "[1,2,3]" the opening bracket is skipped, each read stops at a comma or at "]", and the walk
// ends with *count at 3. Empty text and "[]" succeed with a count of 0, and one trailing comma is
// accepted. "1,,2" fails with a count of 1, because no entry can be read at the second comma.
template <class Read> bool walk_list(const char *s, size_t *count, Read read) {
    *count        = 0;
    const char *p = skip_brackets(s);
    while (*p) {
        const char *end = read(p, *count);
        if (!end)
            return false;
        p = skip_brackets(end);
        // Blanks are accepted only where the entry reader skips them, that is before a number: "1,
        // 2" is a list of two, but "1 ,2" stops here at the blank.
        if (*p == ',')
            p = skip_brackets(p + 1);
        else if (*p)
            return false;
        // Counted only after the separator was accepted. In "1,2x" the second number has been
        // read, and with parse_list also stored, but *count stays at 1.
        ++*count;
    }
    return true;
}

// Sizes a list before memory is allocated for it. The result of the walk is ignored, so text that
// breaks off gives the number of entries before the break; callers must still parse the list to
// learn whether all of it is valid. Entries are read in base 10 and not range-checked, so "0x10"
// stops at the "x" and counts as 0.
size_t count_list_entries(const char *s) {
    size_t count;
    walk_list(s, &count, [](const char *p, size_t) -> const char * {
        char *end;
        strtoll(p, &end, 10);
        return end == p ? nullptr : end;
    });
    return count;
}

// Zeroes dst[0..n) and fills it from the list; entries stored before a
// failure stay.
template <class T> bool parse_list(const char *s, T *dst, size_t n) {
    // The clearing happens before anything is validated, so the old contents are lost even when
    // the list is then refused. On success, entries the text does not supply are 0.
    memset(dst, 0, n * sizeof(T));
    size_t count;
    // The i < n test keeps a long list from writing past dst: entry n gives null, the walk fails,
    // and the first n values stay stored. The type of dst sets the range of each entry through
    // read_int.
    return walk_list(s, &count,
                     [dst, n](const char *p, size_t i) { return i < n ? read_int(p, &dst[i]) : nullptr; });
}

UdErrorType result_of(bool ok) { return ok ? UD_ErrorNone : UD_ErrorBadParameter; }

// --- keys with their own syntax ---

UdErrorType parse_keyint(Cfg *c, const char *value) {
    // A plain number is the distance between key frames, while the field holds the frames between
    // them: "64" is stored as 63, "0" as -1, and the negative values -1 and -2 are stored
    // unchanged. With an "s" the number is stored as it is and the flag marks it as seconds, so
    // "5s" gives 5. The intra-period key writes the same field without subtracting one.
    char *end;
    errno             = 0;
    const long long n = strtoll(value, &end, 0);
    // Checked before the suffix is looked at, so both forms obey the same limits and the int32_t
    // casts below lose nothing.
    if (end != value && (errno == ERANGE || n < -2 || n > INT32_MAX))
        return UD_ErrorBadParameter;
    if (end != value && *end == '\0') {
        c->intra_period_in_seconds = 0;
        c->intra_period_length     = (int32_t)(n >= 0 ? n - 1 : n);
        return UD_ErrorNone;
    }
    if (end != value && *end == 's') {
        c->intra_period_in_seconds = 1;
        c->intra_period_length     = (int32_t)n;
        return UD_ErrorNone;
    }
    // Also a value without digits: it is no key-frame interval at all.
    RYX_LOG_ERR("Invalid keyint value: %s\n", value);
    return UD_ErrorBadParameter;
}

// A number without a suffix counts in thousands: "2000" and "2000k" both give 2000000, "2.5m"
// gives 2500000 and "500b" gives 500. A fraction of a bit is cut off. *field is written only on
// success.
UdErrorType parse_bitrate(const char *value, uint32_t *field) {
    char        *end;
    const double v = strtod(value, &end);
    // strtod also reads "inf" and "nan", which isfinite turns away before they reach the
    // arithmetic and the cast to an integer.
    if (end == value || !std::isfinite(v) || v < 0 || v > 4294967295.0) {
        RYX_LOG_ERR("Invalid bitrate value: %s\n", value);
        return UD_ErrorBadParameter;
    }
    double unit;
    // Only the first character after the number picks the unit, so "2000kbps" is read like
    // "2000k".
    switch (*end) {
    case '\0':
    case 'k':
    case 'K': unit = 1000; break;
    case 'm':
    case 'M': unit = 1000000; break;
    case 'b':
    case 'B': unit = 1; break;
    default: return UD_ErrorBadParameter;
    }
    // The product is formed and compared as a double, because it can exceed 32 bits: "5000m" is
    // 5000000000, which is capped at 100000000 with a warning and still counts as success. After
    // the test the cast fits.
    const double bits = v * unit;
    if (bits > 100000000.0) {
        RYX_LOG_WRN("Bitrate value: %s has been set to 100000000\n", value);
        *field = 100000000;
    } else {
        *field = (uint32_t)bits;
    }
    return UD_ErrorNone;
}

// Takes whole numbers only, so "23.5" is refused. As parse_int leaves qp alone on failure, a
// refused value changes none of the three fields. The keys q and qp write the same qp but do not
// touch the rate control mode or adaptive quantization.
UdErrorType parse_crf(Cfg *c, const char *value) {
    if (!parse_int(value, &c->qp))
        return UD_ErrorBadParameter;
    c->rate_control_mode            = 0;
    c->enable_adaptive_quantization = 2;
    return UD_ErrorNone;
}

UdErrorType parse_rc_mode(Cfg *c, const char *value) {
    if (!strcmp(value, "0")) {
        // Unlike the names "cqp" and "crf" below, the digit leaves enable_adaptive_quantization as
        // it was.
        c->rate_control_mode = 0;
    } else if (!strcmp(value, "1") || !strcmp(value, "vbr")) {
        c->rate_control_mode = 1;
    } else if (!strcmp(value, "2") || !strcmp(value, "cbr")) {
        c->rate_control_mode = 2;
    } else if (!strcmp(value, "cqp") || !strcmp(value, "crf")) {
        c->rate_control_mode            = 0;
        // Both names select mode 0 and differ only in this field. An aq-mode key given later
        // replaces the choice made here; one given earlier is lost.
        c->enable_adaptive_quantization = !strcmp(value, "crf") ? 2 : 0;
    } else {
        RYX_LOG_ERR("Invalid rc mode: %s\n", value);
        return UD_ErrorBadParameter;
    }
    return UD_ErrorNone;
}

UdErrorType parse_asm_level(Cfg *c, const char *value) {
    // A level enables its own flag and every flag below it.
    constexpr auto up_to = [](uint64_t flag) { return (flag << 1) - 1; };
    // Each entry can be chosen by name or by number, compared as exact text: "avx2" and "9" match,
    // "09" does not. With a single-bit flag of 0x8, for example, up_to gives 0x10 - 1 = 0xF, which
    // is that bit and the three below it. The masks therefore depend on the flags being ordered
    // from older to newer instruction sets.
    static const struct {
        const char *name, *number;
        uint64_t    mask;
    } levels[] = {
        {"c", "0", 0},
        {"mmx", "1", up_to(RYX_CPU_FLAGS_MMX)},
        {"sse", "2", up_to(RYX_CPU_FLAGS_SSE)},
        {"sse2", "3", up_to(RYX_CPU_FLAGS_SSE2)},
        {"sse3", "4", up_to(RYX_CPU_FLAGS_SSE3)},
        {"ssse3", "5", up_to(RYX_CPU_FLAGS_SSSE3)},
        {"sse4_1", "6", up_to(RYX_CPU_FLAGS_SSE4_1)},
        {"sse4_2", "7", up_to(RYX_CPU_FLAGS_SSE4_2)},
        {"avx", "8", up_to(RYX_CPU_FLAGS_AVX)},
        {"avx2", "9", up_to(RYX_CPU_FLAGS_AVX2)},
        {"avx512", "10", up_to(RYX_CPU_FLAGS_AVX512VL)},
        {"avx512icl", "11", up_to(RYX_CPU_FLAGS_AVX512ICL)},
        {"max", "100", RYX_CPU_FLAGS_ALL},
    };
    for (const auto &l : levels) {
        if (!strcmp(value, l.name) || !strcmp(value, l.number)) {
            c->use_cpu_flags = l.mask;
            return UD_ErrorNone;
        }
    }
    // An invalid level the checks refuse, so a caller that ignores this
    // result still cannot encode with it.
    c->use_cpu_flags = 0x8000000000000000ull;
    return UD_ErrorBadParameter;
}

// The configuration's scaling-event lists are released and the member
// cleared: a refused configuration is given up, and what its earlier keys
// allocated must not stay behind with nobody to free it.
UdErrorType refuse_resize_lists(FrameResizeEvents &ev) {
    // free accepts null, so lists that were never given need no test. Resetting the structure also
    // sets event_count to 0, so a later list may have a different length.
    free(ev.start_frame_nums);
    free(ev.resize_kf_denoms);
    free(ev.resize_denoms);
    ev = FrameResizeEvents{};
    return UD_ErrorBadParameter;
}

// The three lists describe the same events entry by entry, so they must have equal lengths;
// whichever key comes first fixes event_count. After "frame-resz-events" with 3 entries, a
// "frame-resz-denoms" list of 2 is refused and the 3 stored entries are freed with it. T follows
// from the member pointer and sets the element size and the range of each entry. On success the
// record owns the array, which comes from malloc.
template <class T>
UdErrorType parse_resize_list(Cfg *c, const char *key, const char *value, T *FrameResizeEvents::*list) {
    FrameResizeEvents &ev    = c->frame_resz_events;
    const size_t       count = count_list_entries(value);
    // event_count 0 means that no list has been stored yet, so any length is accepted. The upper
    // limit keeps the cast to uint32_t below exact.
    if (count == 0 || count > UINT32_MAX || (ev.event_count && ev.event_count != count)) {
        RYX_LOG_ERR("Error: Size for the list passed to %s doesn't match %u\n", key, ev.event_count);
        return refuse_resize_lists(ev);
    }
    // Repeating a key replaces its earlier list. The pointer is overwritten at once, with null if
    // malloc fails, so refuse_resize_lists cannot free the old block a second time.
    free(ev.*list);
    ev.*list = (T *)malloc(count * sizeof(T));
    if (!(ev.*list)) {
        RYX_ALLOC_FAILED();
        refuse_resize_lists(ev);
        return UD_ErrorInsufficientResources;
    }
    ev.event_count = (uint32_t)count;
    // The second pass decides validity. For "1,2,x" the count was 2, so the array has two entries
    // and the text after them makes parse_list fail. "09" counts as an entry in base 10 but fails
    // here, where base 0 takes the leading 0 as octal.
    const UdErrorType rc = result_of(parse_list(value, ev.*list, count));
    return rc == UD_ErrorNone ? rc : refuse_resize_lists(ev);
}

// --- keys whose value is a name or a number ---

struct NamedValue {
    const char *name;
    uint32_t    value;
};

// Names are matched exactly, lower case included, and several may share one number, as "mono" and
// "400" do. profile_name and color_format_name in the print-out list the same numbers and have to
// be kept in step with these tables.
const NamedValue profile_names[]      = {{"main", 0}, {"high", 1}, {"professional", 2}};
const NamedValue color_format_names[] = {{"mono", 0}, {"400", 0}, {"420", 1}, {"422", 2}, {"444", 3}};
const NamedValue irefresh_names[]     = {{"cra", 1}, {"fwdkf", 1}, {"idr", 2}, {"kf", 2}};
const NamedValue sframe_mode_names[]  = {{"strict", 1}, {"nearest", 2}};
// The default 2 has no name in this table or in the transfer and matrix tables, so it can only be
// given as a number.
const NamedValue primaries_names[]    = {{"bt709", 1},     {"bt470m", 4},    {"bt470bg", 5},  {"bt601", 6},
                                         {"smpte240", 7},  {"film", 8},      {"bt2020", 9},   {"xyz", 10},
                                         {"smpte431", 11}, {"smpte432", 12}, {"ebu3213", 22}};
const NamedValue transfer_names[]     = {{"bt709", 1},      {"bt470m", 4},     {"bt470bg", 5},   {"bt601", 6},
                                         {"smpte240", 7},   {"linear", 8},     {"log100", 9},    {"log100-sqrt10", 10},
                                         {"iec61966", 11},  {"bt1361", 12},    {"srgb", 13},     {"bt2020-10", 14},
                                         {"bt2020-12", 15}, {"smpte2084", 16}, {"smpte428", 17}, {"hlg", 18}};
const NamedValue matrix_names[]       = {{"identity", 0},   {"bt709", 1},      {"fcc", 4},        {"bt470bg", 5},
                                         {"bt601", 6},      {"smpte240", 7},   {"ycgco", 8},      {"bt2020-ncl", 9},
                                         {"bt2020-cl", 10}, {"smpte2085", 11}, {"chroma-ncl", 12}, {"chroma-cl", 13},
                                         {"ictcp", 14}};
const NamedValue color_range_names[]  = {{"studio", 0}, {"full", 1}};
const NamedValue chroma_pos_names[]   = {
    {"unknown", 0}, {"vertical", 1}, {"left", 1}, {"colocated", 2}, {"topleft", 2}};

// The member pointer fixes the field type to uint32_t; a field of another width cannot be listed
// here.
struct NamedKey {
    const char        *key;
    uint32_t Cfg::    *field;
    const NamedValue  *names;
    size_t             count;
};

// Expands to two initialisers, the table and its length, so the count always belongs to the table
// beside it.
#define NAMES(a) a, std::size(a)
const NamedKey named_keys[] = {
    {"profile", &Cfg::profile, NAMES(profile_names)},
    {"color-format", &Cfg::encoder_color_format, NAMES(color_format_names)},
    {"irefresh-type", &Cfg::intra_refresh_type, NAMES(irefresh_names)},
    {"sframe-mode", &Cfg::sframe_mode, NAMES(sframe_mode_names)},
    {"color-primaries", &Cfg::color_primaries, NAMES(primaries_names)},
    {"transfer-characteristics", &Cfg::transfer_characteristics, NAMES(transfer_names)},
    {"matrix-coefficients", &Cfg::matrix_coefficients, NAMES(matrix_names)},
    {"color-range", &Cfg::color_range, NAMES(color_range_names)},
    {"chroma-sample-position", &Cfg::chroma_sample_position, NAMES(chroma_pos_names)},
};
#undef NAMES

// A number is accepted whether or not the table contains it: profile "7" is stored as 7. Only text
// that is neither a listed name nor a uint32_t is refused, and the field then keeps its value.
UdErrorType parse_named(Cfg *c, const NamedKey &k, const char *value) {
    for (size_t i = 0; i < k.count; ++i) {
        if (!strcmp(value, k.names[i].name)) {
            c->*k.field = k.names[i].value;
            return UD_ErrorNone;
        }
    }
    return result_of(parse_int(value, &(c->*k.field)));
}

// --- keys with their own syntax, by key ---

struct SpecialKey {
    const char *key;
    UdErrorType (*parse)(Cfg *c, const char *key, const char *value);
};

const SpecialKey special_keys[] = {
    {"keyint", [](Cfg *c, const char *, const char *v) { return parse_keyint(c, v); }},
    {"tbr", [](Cfg *c, const char *, const char *v) { return parse_bitrate(v, &c->target_bit_rate); }},
    {"mbr", [](Cfg *c, const char *, const char *v) { return parse_bitrate(v, &c->max_bit_rate); }},
    {"crf", [](Cfg *c, const char *, const char *v) { return parse_crf(c, v); }},
    {"rc", [](Cfg *c, const char *, const char *v) { return parse_rc_mode(c, v); }},
    {"asm", [](Cfg *c, const char *, const char *v) { return parse_asm_level(c, v); }},
    {"mastering-display",
     [](Cfg *c, const char *, const char *v) {
         // result_of takes true as success, so this parser and the content-light one must return
         // nonzero when the text was accepted.
         return result_of(ryx_aom_parse_mastering_display(&c->mastering_display, v));
     }},
    {"content-light",
     [](Cfg *c, const char *, const char *v) {
         return result_of(ryx_aom_parse_content_light_level(&c->content_light_level, v));
     }},
    {"qindex-offsets",
     [](Cfg *c, const char *, const char *v) {
         return result_of(parse_list(v, c->qindex_offsets, std::size(c->qindex_offsets)));
     }},
    {"chroma-qindex-offsets",
     [](Cfg *c, const char *, const char *v) {
         return result_of(parse_list(v, c->chroma_qindex_offsets, std::size(c->chroma_qindex_offsets)));
     }},
    {"lambda-scale-factors",
     [](Cfg *c, const char *, const char *v) {
         return result_of(parse_list(v, c->lambda_scale_factors, std::size(c->lambda_scale_factors)));
     }},
    {"frame-resz-events",
     [](Cfg *c, const char *k, const char *v) {
         return parse_resize_list(c, k, v, &FrameResizeEvents::start_frame_nums);
     }},
    {"frame-resz-kf-denoms",
     [](Cfg *c, const char *k, const char *v) {
         return parse_resize_list(c, k, v, &FrameResizeEvents::resize_kf_denoms);
     }},
    {"frame-resz-denoms",
     [](Cfg *c, const char *k, const char *v) {
         return parse_resize_list(c, k, v, &FrameResizeEvents::resize_denoms);
     }},
};

// --- plain typed keys ---

template <class T> struct TypedKey {
    const char *key;
    T Cfg::    *field;
};

// Two keys may name one field, as "w" and "width" do; the search treats them as separate entries.
const TypedKey<uint32_t> u32_keys[] = {
    {"w", &Cfg::source_width},
    {"width", &Cfg::source_width},
    {"h", &Cfg::source_height},
    {"height", &Cfg::source_height},
    {"q", &Cfg::qp},
    {"qp", &Cfg::qp},
    {"film-grain", &Cfg::film_grain_denoise_strength},
    {"hierarchical-levels", &Cfg::hierarchical_levels},
    {"tier", &Cfg::tier},
    {"level", &Cfg::level},
    {"lp", &Cfg::level_of_parallelism},
    {"pin", &Cfg::pin_threads},
    {"fps-num", &Cfg::frame_rate_numerator},
    {"fps-denom", &Cfg::frame_rate_denominator},
    {"lookahead", &Cfg::look_ahead_distance},
    {"scd", &Cfg::scene_change_detection},
    {"max-qp", &Cfg::max_qp_allowed},
    {"min-qp", &Cfg::min_qp_allowed},
    {"minsection-pct", &Cfg::minsection_pct},
    {"maxsection-pct", &Cfg::maxsection_pct},
    {"undershoot-pct", &Cfg::undershoot_pct},
    {"overshoot-pct", &Cfg::overshoot_pct},
    {"mbr-overshoot-pct", &Cfg::mbr_overshoot_pct},
    {"recode-loop", &Cfg::recode_loop},
    {"enable-stat-report", &Cfg::enable_stat_report},
    {"scm", &Cfg::screen_content_mode},
    {"input-depth", &Cfg::encoder_bit_depth},
    {"forced-max-frame-width", &Cfg::forced_max_frame_width},
    {"forced-max-frame-height", &Cfg::forced_max_frame_height},
};

// Values run from 0 to 255; anything larger is an error and is not cut down to its low byte.
const TypedKey<uint8_t> u8_keys[] = {
    {"pred-struct", &Cfg::pred_structure},
    {"enable-tpl-la", &Cfg::enable_tpl_la},
    {"aq-mode", &Cfg::enable_adaptive_quantization},
    {"superres-mode", &Cfg::superres_mode},
    {"superres-qthres", &Cfg::superres_qthres},
    {"superres-kf-qthres", &Cfg::superres_kf_qthres},
    {"superres-denom", &Cfg::superres_denom},
    {"superres-kf-denom", &Cfg::superres_kf_denom},
    {"tune", &Cfg::tune},
    {"film-grain-denoise", &Cfg::film_grain_denoise_apply},
    {"resize-mode", &Cfg::resize_mode},
    {"resize-denom", &Cfg::resize_denom},
    {"resize-kf-denom", &Cfg::resize_kf_denom},
    {"qm-min", &Cfg::qm_min},
    {"qm-max", &Cfg::qm_max},
    {"chroma-qm-min", &Cfg::chroma_qm_min},
    {"chroma-qm-max", &Cfg::chroma_qm_max},
    {"use-fixed-qindex-offsets", &Cfg::use_fixed_qindex_offsets},
    {"startup-mg-size", &Cfg::startup_mg_size},
    {"variance-boost-strength", &Cfg::variance_boost_strength},
    {"variance-octile", &Cfg::variance_octile},
    {"variance-boost-curve", &Cfg::variance_boost_curve},
    {"fast-decode", &Cfg::fast_decode},
    {"luminance-qp-bias", &Cfg::luminance_qp_bias},
    {"enable-tf", &Cfg::enable_tf},
    {"tf-strength", &Cfg::tf_strength},
};

const TypedKey<int64_t> i64_keys[] = {
    {"buf-initial-sz", &Cfg::buf_initial_sz},
    {"buf-optimal-sz", &Cfg::buf_optimal_sz},
    {"buf-sz", &Cfg::buf_sz},
};

// Negative text is valid here, so the -1 defaults of fields such as enable_cdef, tile_rows and
// target_socket can be restored with "-1".
const TypedKey<int32_t> i32_keys[] = {
    {"key-frame-chroma-qindex-offset", &Cfg::key_frame_chroma_qindex_offset},
    {"key-frame-qindex-offset", &Cfg::key_frame_qindex_offset},
    {"luma-y-dc-qindex-offset", &Cfg::luma_y_dc_qindex_offset},
    {"chroma-u-dc-qindex-offset", &Cfg::chroma_u_dc_qindex_offset},
    {"chroma-u-ac-qindex-offset", &Cfg::chroma_u_ac_qindex_offset},
    {"chroma-v-dc-qindex-offset", &Cfg::chroma_v_dc_qindex_offset},
    {"chroma-v-ac-qindex-offset", &Cfg::chroma_v_ac_qindex_offset},
    {"pass", &Cfg::pass},
    {"enable-cdef", &Cfg::enable_cdef},
    {"enable-restoration", &Cfg::enable_restoration},
    {"enable-mfmv", &Cfg::enable_mfmv},
    {"intra-period", &Cfg::intra_period_length},
    {"tile-rows", &Cfg::tile_rows},
    {"tile-columns", &Cfg::tile_columns},
    {"ss", &Cfg::target_socket},
    {"sframe-dist", &Cfg::sframe_dist},
};

const TypedKey<int8_t> i8_keys[] = {
    {"preset", &Cfg::enc_mode},
    {"sharpness", &Cfg::sharpness},
    {"startup-qp-offset", &Cfg::startup_qp_offset},
};

const TypedKey<bool> bool_keys[] = {
    {"use-q-file", &Cfg::use_qp_file},
    {"enable-dlf", &Cfg::enable_dlf_flag},
    {"enable-overlays", &Cfg::enable_overlays},
    {"enable-force-key-frames", &Cfg::force_key_frames},
    {"enable-qm", &Cfg::enable_qm},
    {"enable-dg", &Cfg::enable_dg},
    {"gop-constraint-rc", &Cfg::gop_constraint_rc},
    {"enable-variance-boost", &Cfg::enable_variance_boost},
    {"lossless", &Cfg::lossless},
    {"avif", &Cfg::avif},
    {"rtc", &Cfg::rtc},
};

// Looks the key up in one typed table; on a match stores the parsed value
// (the field keeps its value when parsing fails) and sets *result.
template <class T, size_t N, class Parse>
bool set_typed(Cfg *c, const TypedKey<T> (&table)[N], const char *key, const char *value, Parse parse,
               UdErrorType *result) {
    // The return value says whether the key was found, not whether its value was good. A known key
    // with a bad value also returns true, so the caller stops searching and passes on the error in
    // *result.
    for (const TypedKey<T> &k : table) {
        if (strcmp(key, k.key))
            continue;
        T v;
        *result = result_of(parse(value, &v));
        // v is set only when the parser succeeded, so it must not be read before this test.
        if (*result == UD_ErrorNone)
            c->*k.field = v;
        return true;
    }
    return false;
}

} // namespace

// Keys are case-sensitive, and none stands in more than one table, so the search order does not
// affect the outcome. An unknown key gives the same UD_ErrorBadParameter as a bad value. Passing
// here does not mean a value suits the encoder: preset "100" fits int8_t and is stored, and limits
// of that kind are left to the later checks.
extern "C" UdErrorType ryx_av1_enc_parse_parameter(Cfg *config, const char *name, const char *value) {
    if (!config || !name || !value)
        return UD_ErrorBadParameter;
    for (const SpecialKey &k : special_keys)
        if (!strcmp(name, k.key))
            return k.parse(config, name, value);
    for (const NamedKey &k : named_keys)
        if (!strcmp(name, k.key))
            return parse_named(config, k, value);
    UdErrorType result;
    // The || chain stops at the first table that knows the key, and that call has set result. If
    // none does, result is still unset, which is why the last return does not use it.
    if (set_typed(config, u32_keys, name, value, parse_int<uint32_t>, &result) ||
        set_typed(config, u8_keys, name, value, parse_int<uint8_t>, &result) ||
        set_typed(config, i64_keys, name, value, parse_int<int64_t>, &result) ||
        set_typed(config, i32_keys, name, value, parse_int<int32_t>, &result) ||
        set_typed(config, i8_keys, name, value, parse_int<int8_t>, &result) ||
        set_typed(config, bool_keys, name, value, parse_bool, &result))
        return result;
    return UD_ErrorBadParameter;
}
