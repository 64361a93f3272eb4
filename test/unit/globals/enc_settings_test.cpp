/*
 * Checks the encoder's configuration record through its whole life: filling it with defaults,
 * changing it from key/value text, verifying it, printing it, and printing the library version.
 * Most tests are tables: a loop starts each row from a fresh record, applies one change or one
 * parse call, and compares the return code, the fields and often the exact log text taken by a
 * LogCapture. The parser tests start from defaults(); the checking and printing tests start from
 * resolved_defaults(), because verification refuses some of the automatic values. Scaling-event
 * lists are heap memory owned by the record, so a test that parses them successfully must release
 * them.
 */
#include <cmath>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "RyxAv1Enc.h"
#include "dsp/cpu_flags.h"
#include "enc_settings.h"
#include "gtest/gtest.h"
#include "support/log_capture.h"

namespace {

using Cfg = UdRyxAv1EncConfiguration;

// Gives a test its own record to change. The memset puts known bytes into the padding too, which
// matters to the test that compares whole records with memcmp. The result is checked with EXPECT
// and not ASSERT, because a fatal gtest assertion contains a plain return and so cannot stand in a
// function that returns a value.
Cfg defaults() {
    Cfg c;
    memset(&c, 0, sizeof(c));
    EXPECT_EQ(UD_ErrorNone, set_default_configuration(&c));
    return c;
}

// Releases what the three scaling-event keys allocated. A list that was not parsed is still null,
// which free accepts. Clearing the struct afterwards removes the dangling pointers, so a second
// call does no harm, and resets event_count, which would otherwise force the length of the next
// list that is parsed into the same record.
void free_resize_lists(Cfg &c) {
    free(c.frame_resz_events.start_frame_nums);
    free(c.frame_resz_events.resize_kf_denoms);
    free(c.frame_resz_events.resize_denoms);
    memset(&c.frame_resz_events, 0, sizeof(c.frame_resz_events));
}

// These three helpers build the text a LogCapture is expected to hold: the tag of the level in
// front of the message. The newline belongs to the message, so callers pass it themselves, and a
// log of several messages is written as a sum of several calls.
std::string err(const std::string &m) { return "Ryx[error]: " + m; }
std::string warn(const std::string &m) { return "Ryx[warn]: " + m; }
std::string info(const std::string &m) { return "Ryx[info]: " + m; }

// ---------------------------------------------------------------------------
// Defaults

TEST(EncSettingsDefaults, EveryFieldHasItsDefault) {
    // The record is filled with 0xA5 and not with zeros, because many defaults are 0: in zeroed
    // memory a field that the function forgot would look right. With this fill a forgotten byte
    // reads 165 and the comparison fails.
    Cfg c;
    memset(&c, 0xA5, sizeof(c));
    ASSERT_EQ(UD_ErrorNone, set_default_configuration(&c));
    // One row per scalar field, with the value read when the array is built, so it must come after
    // the call above. Both sides are widened to int64_t, which keeps signed and unsigned sentinels
    // apart: hierarchical_levels is unsigned and must give 4294967295, while tile_columns is
    // signed and must give -1. A field whose signedness changed would therefore fail here.
    struct {
        const char *name;
        int64_t     actual, expected;
    } fields[] = {
#define D(f, v) {#f, (int64_t)c.f, (int64_t)(v)}
        D(enc_mode, 8), D(intra_period_length, -2), D(intra_refresh_type, 2), D(hierarchical_levels, 0xFFFFFFFF),
        D(pred_structure, 2), D(source_width, 0), D(source_height, 0), D(forced_max_frame_width, 0),
        D(forced_max_frame_height, 0), D(frame_rate_numerator, 60000), D(frame_rate_denominator, 1000),
        D(encoder_bit_depth, 8), D(encoder_color_format, 1), D(profile, 0), D(tier, 0), D(level, 0),
        D(color_primaries, 2), D(transfer_characteristics, 2), D(matrix_coefficients, 2), D(color_range, 0),
        D(chroma_sample_position, 0), D(rate_control_mode, 0), D(qp, 35), D(use_qp_file, 0),
        D(target_bit_rate, 2000513), D(max_bit_rate, 0), D(max_qp_allowed, 63), D(min_qp_allowed, 0xFFFFFFFF),
        D(minsection_pct, 0), D(maxsection_pct, 2000), D(undershoot_pct, 0xFFFFFFFF),
        D(overshoot_pct, 0xFFFFFFFF), D(mbr_overshoot_pct, 50), D(buf_initial_sz, 600), D(buf_optimal_sz, 600),
        D(buf_sz, 1000), D(pass, 0), D(use_fixed_qindex_offsets, 0), D(key_frame_chroma_qindex_offset, 0),
        D(key_frame_qindex_offset, 0), D(luma_y_dc_qindex_offset, 0), D(chroma_u_dc_qindex_offset, 0),
        D(chroma_u_ac_qindex_offset, 0), D(chroma_v_dc_qindex_offset, 0), D(chroma_v_ac_qindex_offset, 0),
        D(enable_dlf_flag, 1), D(film_grain_denoise_strength, 0), D(film_grain_denoise_apply, 0),
        D(enable_cdef, -1), D(enable_restoration, -1), D(enable_mfmv, -1), D(scene_change_detection, 0),
        D(tile_columns, -1), D(tile_rows, -1), D(look_ahead_distance, 0xFFFFFFFF), D(enable_tpl_la, 1),
        D(recode_loop, 4), D(screen_content_mode, 2), D(enable_adaptive_quantization, 2), D(enable_tf, 1),
        D(enable_overlays, 0), D(tune, 1), D(superres_mode, 0), D(superres_denom, 8), D(superres_kf_denom, 8),
        D(superres_qthres, 43), D(superres_kf_qthres, 43), D(fast_decode, 0), D(sframe_dist, 0),
        D(sframe_mode, 2), D(channel_id, 0), D(active_channel_count, 1), D(level_of_parallelism, 0),
        D(pin_threads, 0), D(target_socket, -1), D(use_cpu_flags, 0x3FFFFFFFFFFFFFFF), D(enable_stat_report, 0),
        D(recon_enabled, 0), D(force_key_frames, 0), D(intra_period_in_seconds, 0), D(resize_mode, 0),
        D(resize_denom, 8), D(resize_kf_denom, 8), D(enable_qm, 0), D(qm_min, 8), D(qm_max, 15),
        D(gop_constraint_rc, 0), D(enable_dg, 1), D(startup_mg_size, 0), D(startup_qp_offset, 0),
        D(frame_resz_events.event_count, 0), D(enable_roi_map, 0), D(tf_strength, 3),
        D(enable_variance_boost, 0), D(variance_boost_strength, 2), D(variance_octile, 6), D(sharpness, 0),
        D(variance_boost_curve, 0), D(luminance_qp_bias, 0), D(lossless, 0), D(avif, 0), D(chroma_qm_min, 8),
        D(chroma_qm_max, 15), D(rtc, 0),
#undef D
    };
    // The comparisons share this one source line, so a failure could not be told from another by
    // its position. The streamed name, made from the field by the macro, says which default is
    // wrong.
    for (const auto &f : fields) EXPECT_EQ(f.expected, f.actual) << f.name;
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(0, c.qindex_offsets[i]);
        EXPECT_EQ(0, c.chroma_qindex_offsets[i]);
    }
    for (int32_t f : c.lambda_scale_factors) EXPECT_EQ(128, f);
    // Compared as raw bytes, so that the check covers the complete struct, whatever members and
    // padding it has, and leaves no 0xA5 behind.
    const uint8_t *md = (const uint8_t *)&c.mastering_display;
    for (size_t i = 0; i < sizeof(c.mastering_display); ++i) EXPECT_EQ(0, md[i]);
    EXPECT_EQ(0, c.content_light_level.max_cll);
    EXPECT_EQ(0, c.content_light_level.max_fall);
    EXPECT_EQ(nullptr, c.frame_resz_events.start_frame_nums);
    EXPECT_EQ(nullptr, c.frame_resz_events.resize_kf_denoms);
    EXPECT_EQ(nullptr, c.frame_resz_events.resize_denoms);
    EXPECT_EQ(nullptr, c.fgs_table);

    // Fields without a default keep nothing of what the memory held.
    EXPECT_EQ(nullptr, c.rc_stats_buffer.data);
    // The size has to be cleared along with the pointer: verification looks at
    // rc_stats_buffer.size by itself when it refuses superres or resize together with statistics,
    // so a leftover size would make a plain configuration fail.
    EXPECT_EQ(0u, c.rc_stats_buffer.size);
    EXPECT_EQ(0, c.superres_auto_search);
    for (uint8_t b : c.reserved) EXPECT_EQ(0, b);
}

// A null pointer must be answered with an error code and one logged line before anything is
// written. The log is compared in full, so an additional message would fail the test too.
TEST(EncSettingsDefaults, NullRecordIsRefused) {
    LogCapture log;
    EXPECT_EQ(UD_ErrorBadParameter, set_default_configuration(nullptr));
    EXPECT_EQ(err("The UdRyxAv1EncConfiguration structure is empty!\n"), log.text());
}

// ---------------------------------------------------------------------------
// Key/value parser

enum Kind { U32, U8, I64, I32, I8, BOOL, OTHER };

// One parser key with a good value. The check runs on the record after parsing. The kind does not
// steer the parser: it picks the row of unacceptable values that the key is tried with later, so
// the order of the Kind enumerators must match the order of the rows in that table. OTHER has no
// row and marks keys with a syntax of their own.
struct KeyCase {
    const char                     *key;
    const char                     *value;
    Kind                            kind;
    std::function<void(const Cfg &)> expect;
};

// Builds the check for a single field. Both sides are widened to int64_t, which holds the extremes
// used in the table, from INT64_MIN for buf_initial_sz to 4294967295 for qp, so no expected value
// is cut to the field's width before the comparison. The field's name goes into the failure
// message.
#define IS(f, v) [](const Cfg &c) { EXPECT_EQ((int64_t)(v), (int64_t)c.f) << #f; }

// Shared by two tests and built on the first call. Several values probe the number syntax on the
// way: "0x10" gives 16 and "010" gives 8, so the prefix selects the base; " 40" shows that a
// leading space is accepted; "+10" and "-0x0B" show that signs are. Others sit on the limit of
// their type, such as "4294967295" for U32 and "-128" for I8, to show that the limit itself is
// still good.
const std::vector<KeyCase> &key_cases() {
    static const std::vector<KeyCase> cases = {
        {"w", "1920", U32, IS(source_width, 1920)},
        {"width", "0x10", U32, IS(source_width, 16)},
        {"h", "1080", U32, IS(source_height, 1080)},
        {"height", "010", U32, IS(source_height, 8)},
        {"q", " 40", U32, IS(qp, 40)},
        {"qp", "4294967295", U32, IS(qp, 4294967295u)},
        {"film-grain", "10", U32, IS(film_grain_denoise_strength, 10)},
        {"hierarchical-levels", "3", U32, IS(hierarchical_levels, 3)},
        {"tier", "1", U32, IS(tier, 1)},
        {"level", "51", U32, IS(level, 51)},
        {"lp", "3", U32, IS(level_of_parallelism, 3)},
        {"pin", "4", U32, IS(pin_threads, 4)},
        {"fps-num", "30000", U32, IS(frame_rate_numerator, 30000)},
        {"fps-denom", "1001", U32, IS(frame_rate_denominator, 1001)},
        {"lookahead", "60", U32, IS(look_ahead_distance, 60)},
        {"scd", "1", U32, IS(scene_change_detection, 1)},
        {"max-qp", "50", U32, IS(max_qp_allowed, 50)},
        {"min-qp", "10", U32, IS(min_qp_allowed, 10)},
        {"minsection-pct", "5", U32, IS(minsection_pct, 5)},
        {"maxsection-pct", "300", U32, IS(maxsection_pct, 300)},
        {"undershoot-pct", "30", U32, IS(undershoot_pct, 30)},
        {"overshoot-pct", "40", U32, IS(overshoot_pct, 40)},
        {"mbr-overshoot-pct", "20", U32, IS(mbr_overshoot_pct, 20)},
        {"recode-loop", "2", U32, IS(recode_loop, 2)},
        {"enable-stat-report", "1", U32, IS(enable_stat_report, 1)},
        {"scm", "0", U32, IS(screen_content_mode, 0)},
        {"input-depth", "10", U32, IS(encoder_bit_depth, 10)},
        {"forced-max-frame-width", "3840", U32, IS(forced_max_frame_width, 3840)},
        {"forced-max-frame-height", "2160", U32, IS(forced_max_frame_height, 2160)},

        {"pred-struct", "1", U8, IS(pred_structure, 1)},
        {"enable-tpl-la", "0", U8, IS(enable_tpl_la, 0)},
        {"aq-mode", "1", U8, IS(enable_adaptive_quantization, 1)},
        {"superres-mode", "4", U8, IS(superres_mode, 4)},
        {"superres-qthres", "30", U8, IS(superres_qthres, 30)},
        {"superres-kf-qthres", "31", U8, IS(superres_kf_qthres, 31)},
        {"superres-denom", "12", U8, IS(superres_denom, 12)},
        {"superres-kf-denom", "13", U8, IS(superres_kf_denom, 13)},
        {"tune", "2", U8, IS(tune, 2)},
        {"film-grain-denoise", "1", U8, IS(film_grain_denoise_apply, 1)},
        {"resize-mode", "3", U8, IS(resize_mode, 3)},
        {"resize-denom", "10", U8, IS(resize_denom, 10)},
        {"resize-kf-denom", "11", U8, IS(resize_kf_denom, 11)},
        {"qm-min", "2", U8, IS(qm_min, 2)},
        {"qm-max", "9", U8, IS(qm_max, 9)},
        {"chroma-qm-min", "3", U8, IS(chroma_qm_min, 3)},
        {"chroma-qm-max", "10", U8, IS(chroma_qm_max, 10)},
        {"use-fixed-qindex-offsets", "1", U8, IS(use_fixed_qindex_offsets, 1)},
        {"startup-mg-size", "3", U8, IS(startup_mg_size, 3)},
        {"variance-boost-strength", "4", U8, IS(variance_boost_strength, 4)},
        {"variance-octile", "255", U8, IS(variance_octile, 255)},
        {"variance-boost-curve", "2", U8, IS(variance_boost_curve, 2)},
        {"fast-decode", "1", U8, IS(fast_decode, 1)},
        {"luminance-qp-bias", "50", U8, IS(luminance_qp_bias, 50)},
        {"enable-tf", "2", U8, IS(enable_tf, 2)},
        {"tf-strength", "1", U8, IS(tf_strength, 1)},

        {"buf-initial-sz", "-9223372036854775808", I64, IS(buf_initial_sz, INT64_MIN)},
        {"buf-optimal-sz", "700", I64, IS(buf_optimal_sz, 700)},
        {"buf-sz", "9223372036854775807", I64, IS(buf_sz, INT64_MAX)},

        {"key-frame-chroma-qindex-offset", "-5", I32, IS(key_frame_chroma_qindex_offset, -5)},
        {"key-frame-qindex-offset", "6", I32, IS(key_frame_qindex_offset, 6)},
        {"luma-y-dc-qindex-offset", "-7", I32, IS(luma_y_dc_qindex_offset, -7)},
        {"chroma-u-dc-qindex-offset", "8", I32, IS(chroma_u_dc_qindex_offset, 8)},
        {"chroma-u-ac-qindex-offset", "-9", I32, IS(chroma_u_ac_qindex_offset, -9)},
        {"chroma-v-dc-qindex-offset", "+10", I32, IS(chroma_v_dc_qindex_offset, 10)},
        {"chroma-v-ac-qindex-offset", "-0x0B", I32, IS(chroma_v_ac_qindex_offset, -11)},
        {"pass", "2", I32, IS(pass, 2)},
        {"enable-cdef", "3", I32, IS(enable_cdef, 3)},
        {"enable-restoration", "0", I32, IS(enable_restoration, 0)},
        {"enable-mfmv", "1", I32, IS(enable_mfmv, 1)},
        {"intra-period", "-2147483648", I32, IS(intra_period_length, INT32_MIN)},
        {"tile-rows", "2", I32, IS(tile_rows, 2)},
        {"tile-columns", "3", I32, IS(tile_columns, 3)},
        {"ss", "1", I32, IS(target_socket, 1)},
        {"sframe-dist", "2147483647", I32, IS(sframe_dist, INT32_MAX)},

        {"preset", "-1", I8, IS(enc_mode, -1)},
        {"sharpness", "-128", I8, IS(sharpness, -128)},
        {"startup-qp-offset", "127", I8, IS(startup_qp_offset, 127)},

        {"use-q-file", "true", BOOL, IS(use_qp_file, 1)},
        {"enable-dlf", "NO", BOOL, IS(enable_dlf_flag, 0)},
        {"enable-overlays", "Yes", BOOL, IS(enable_overlays, 1)},
        {"enable-force-key-frames", "1", BOOL, IS(force_key_frames, 1)},
        {"enable-qm", "TRUE", BOOL, IS(enable_qm, 1)},
        {"enable-dg", "false", BOOL, IS(enable_dg, 0)},
        {"gop-constraint-rc", "yes", BOOL, IS(gop_constraint_rc, 1)},
        {"enable-variance-boost", "1", BOOL, IS(enable_variance_boost, 1)},
        {"lossless", "1", BOOL, IS(lossless, 1)},
        {"avif", "1", BOOL, IS(avif, 1)},
        {"rtc", "1", BOOL, IS(rtc, 1)},

        {"keyint", "120", OTHER,
         [](const Cfg &c) {
             // The key counts the distance between key frames, while the field holds the pictures
             // in between, one fewer: 120 is stored as 119. The seconds flag must stay 0, as it
             // would turn the length into a time.
             EXPECT_EQ(119, c.intra_period_length);
             EXPECT_EQ(0, c.intra_period_in_seconds);
         }},
        {"tbr", "2.5M", OTHER, IS(target_bit_rate, 2500000)},
        {"mbr", "3000", OTHER, IS(max_bit_rate, 3000000)},
        {"crf", "30", OTHER, IS(qp, 30)},
        {"rc", "vbr", OTHER, IS(rate_control_mode, 1)},
        {"profile", "high", OTHER, IS(profile, 1)},
        {"color-format", "444", OTHER, IS(encoder_color_format, 3)},
        {"irefresh-type", "cra", OTHER, IS(intra_refresh_type, 1)},
        {"sframe-mode", "strict", OTHER, IS(sframe_mode, 1)},
        {"asm", "avx2", OTHER, IS(use_cpu_flags, 0x1FF)},
        {"color-primaries", "bt2020", OTHER, IS(color_primaries, 9)},
        {"transfer-characteristics", "smpte2084", OTHER, IS(transfer_characteristics, 16)},
        {"matrix-coefficients", "identity", OTHER, IS(matrix_coefficients, 0)},
        {"color-range", "full", OTHER, IS(color_range, 1)},
        {"chroma-sample-position", "topleft", OTHER, IS(chroma_sample_position, 2)},
        {"mastering-display", "R(0.5,0)", OTHER,
         [](const Cfg &c) {
             // Read as bytes because the value is stored with its high byte first, whatever the
             // host's order is. 0.5 in 16 fractional bits is 0.5 * 65536 = 32768 = 0x8000, which
             // gives 0x80 and then 0x00.
             const uint8_t *b = (const uint8_t *)&c.mastering_display;
             EXPECT_EQ(0x80, b[0]);
             EXPECT_EQ(0x00, b[1]);
         }},
        {"content-light", "1000,400", OTHER,
         [](const Cfg &c) {
             // The light level is also stored high byte first: 1000 is 0x03E8, so 0x03 comes
             // before 0xE8. Reading the member as a host integer would give another number on a
             // little-endian machine.
             const uint8_t *b = (const uint8_t *)&c.content_light_level;
             EXPECT_EQ(0x03, b[0]);
             EXPECT_EQ(0xE8, b[1]);
         }},
        {"qindex-offsets", "[1,-2,3]", OTHER,
         [](const Cfg &c) {
             // Three entries for six slots are enough; the slots that got no entry must be zero.
             // The full array is compared, so a write past the third entry shows. The next row
             // gives its list without brackets, which are optional.
             const int32_t expected[6] = {1, -2, 3, 0, 0, 0};
             EXPECT_EQ(0, memcmp(expected, c.qindex_offsets, sizeof(expected)));
         }},
        {"chroma-qindex-offsets", "4,5", OTHER,
         [](const Cfg &c) {
             const int32_t expected[6] = {4, 5, 0, 0, 0, 0};
             EXPECT_EQ(0, memcmp(expected, c.chroma_qindex_offsets, sizeof(expected)));
         }},
        {"lambda-scale-factors", "[64,128,256,1,2,3,4]", OTHER,
         [](const Cfg &c) {
             const int32_t expected[7] = {64, 128, 256, 1, 2, 3, 4};
             EXPECT_EQ(0, memcmp(expected, c.lambda_scale_factors, sizeof(expected)));
         }},
        {"frame-resz-events", "[0,10,18446744073709551615]", OTHER,
         [](const Cfg &c) {
             // The count is asserted, not just expected, because the lines below index the list:
             // with a count of 0 the pointer would be null and the test would crash instead of
             // failing. The third entry is the largest 64-bit number, so a start frame parsed
             // through a narrower type or a signed one would not come back intact.
             ASSERT_EQ(3u, c.frame_resz_events.event_count);
             EXPECT_EQ(0u, c.frame_resz_events.start_frame_nums[0]);
             EXPECT_EQ(10u, c.frame_resz_events.start_frame_nums[1]);
             EXPECT_EQ(UINT64_MAX, c.frame_resz_events.start_frame_nums[2]);
         }},
        {"frame-resz-kf-denoms", "8,9", OTHER,
         [](const Cfg &c) {
             // Here the denominators come without any start frames. Whichever of the three list
             // keys is parsed first sets the common event_count, so a record may hold one list
             // while the other two are still null.
             ASSERT_EQ(2u, c.frame_resz_events.event_count);
             EXPECT_EQ(8u, c.frame_resz_events.resize_kf_denoms[0]);
             EXPECT_EQ(9u, c.frame_resz_events.resize_kf_denoms[1]);
         }},
        {"frame-resz-denoms", "16", OTHER,
         [](const Cfg &c) {
             ASSERT_EQ(1u, c.frame_resz_events.event_count);
             EXPECT_EQ(16u, c.frame_resz_events.resize_denoms[0]);
         }},
    };
    return cases;
}
#undef IS

// Runs each row on a record of its own, so that a key cannot pass thanks to a value left by an
// earlier one, and so that the length of one scaling-event list does not bind the next.
TEST(EncSettingsParse, EveryKeySetsItsField) {
    for (const KeyCase &k : key_cases()) {
        SCOPED_TRACE(std::string(k.key) + "=" + k.value);
        Cfg c = defaults();
        EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_parse_parameter(&c, k.key, k.value));
        k.expect(c);
        // Needed for the three frame-resz keys, whose lists are allocated by the parser. For the
        // other keys the pointers are null and this does nothing.
        free_resize_lists(c);
    }
}

// Tries each key of a typed kind with values that its type cannot take, and expects a refusal that
// leaves the record as it was. The rows are indexed by Kind, so they must stay in the order of its
// enumerators. They hold the nearest numbers outside the range, such as 256 and -1 for U8, as well
// as trailing characters, fractions and empty text. "-1" for the unsigned kinds matters because
// the C library's strtoul family accepts it and wraps it to a large number.
TEST(EncSettingsParse, BadValuesOfTypedKeysChangeNothing) {
    const std::vector<std::vector<const char *>> bad = {
        /* U32 */ {"", "abc", "12x", "-1", " 5 ", "4294967296", "99999999999999999999", "1.5"},
        /* U8 */ {"", "256", "-1", "0x100", "7 "},
        /* I64 */ {"", "9223372036854775808", "-9223372036854775809", "1e3"},
        /* I32 */ {"", "2147483648", "-2147483649", "0x80000000", "4294967295"},
        /* I8 */ {"", "128", "-129", "255"},
        /* BOOL */ {"", "2", "on", "truex", "-1", "01"},
    };
    for (const KeyCase &k : key_cases()) {
        // Must come before the indexing below: the table has six rows, and OTHER, the seventh
        // enumerator, would read past its end.
        if (k.kind == OTHER)
            continue;
        for (const char *value : bad[k.kind]) {
            SCOPED_TRACE(std::string(k.key) + "=\"" + value + "\"");
            Cfg       c = defaults();
            // The copy is compared byte by byte after the call, so a refused value may not disturb
            // the key's own field nor a neighbouring one. Keys with their own syntax do not
            // promise this: some of them change fields even when they answer with an error.
            const Cfg before = c;
            EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_parse_parameter(&c, k.key, value));
            EXPECT_EQ(0, memcmp(&before, &c, sizeof(c)));
        }
    }
}

// Each of the three arguments is passed as null in turn and must be refused. The capture starts
// after these calls, so what they may log is left open, while the unknown keys that follow must be
// refused without a message.
TEST(EncSettingsParse, NullArgumentsAndUnknownKeys) {
    Cfg c = defaults();
    EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_parse_parameter(nullptr, "preset", "4"));
    EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_parse_parameter(&c, nullptr, "4"));
    EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_parse_parameter(&c, "preset", nullptr));
    LogCapture log;
    // Keys must match exactly: no change of case, no trimmed space, no leading dash, and no use of
    // the field's own name in place of the key. The value "4" would be good for "preset", so the
    // key alone is the reason for the refusal, and enc_mode must still hold its default 8
    // afterwards.
    for (const char *key : {"Preset", "preset ", "", "enc_mode", "-preset"})
        EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_parse_parameter(&c, key, "4")) << key;
    EXPECT_EQ("", log.text());
    EXPECT_EQ(8, c.enc_mode);
}

// Keys with their own syntax: value, expected result, expected log, and the
// fields afterwards (starting from the defaults with rc 1 and aq 0, so that
// the side effects of "crf" and "rc" show).
struct SyntaxCase {
    const char                     *key;
    const char                     *value;
    UdErrorType                     result;
    std::string                     log;
    std::function<void(const Cfg &)> expect;
};

// Covers the keys whose values are not plain numbers of one type. The small functions at the top
// build the checks for the table, so that a row can state the fields it expects in a few numbers.
// For a refused value the row states what the fields must still hold, or, for "asm", what the
// refusal writes into them.
TEST(EncSettingsParse, KeysWithTheirOwnSyntax) {
    // Returns a check for both keyint fields. The inner function captures by copy, and must do so:
    // it runs from the loop at the end of the test, long after the parameters of this call are
    // gone.
    const auto keyint = [](int32_t length, uint8_t seconds) {
        return [=](const Cfg &c) {
            EXPECT_EQ(length, c.intra_period_length);
            EXPECT_EQ(seconds, c.intra_period_in_seconds);
        };
    };
    // The defaults of the two fields, expected after each refused keyint value: an error may
    // change neither the length nor the seconds flag.
    const auto unchanged_keyint = keyint(-2, 0);
    // Expects bits per second. A number without a suffix is in kilobits, so "1000" gives 1000000;
    // "1.5k" gives 1500 and "1000b" gives 1000. The limit is 100000000: "200000" is lowered to it
    // with a warning and still succeeds. Refused values leave the default 2000513.
    const auto tbr              = [](uint32_t v) { return [=](const Cfg &c) { EXPECT_EQ(v, c.target_bit_rate); }; };
    // The keys "crf" and "rc" write more than the field they are named after, so three fields are
    // checked together. "crf" 30 moves mode 1 to 0, switches aq to 2 and sets qp 30. "rc" with
    // "cqp" also gives mode 0 but sets aq to 0, which is how the two spellings of mode 0 differ. A
    // refused value leaves 1, 0 and 35.
    const auto rc_aq            = [](int rc, int aq, uint32_t qp) {
        return [=](const Cfg &c) {
            EXPECT_EQ(rc, c.rate_control_mode);
            EXPECT_EQ(aq, c.enable_adaptive_quantization);
            EXPECT_EQ(qp, c.qp);
        };
    };
    // Takes a pointer to the member, so one function serves the keys that store a plain 32-bit
    // number. Such keys accept a number as well as a name, and the number is not range-checked
    // here: profile "7" parses and is left for verification to refuse.
    const auto field = [](uint32_t Cfg::*f, uint32_t v) { return [=](const Cfg &c) { EXPECT_EQ(v, c.*f); }; };
    // A refused "asm" value does not leave the mask alone: the field becomes 0x8000000000000000, a
    // mask that verification refuses too. A caller that ignores the parser's error is thus still
    // stopped later.
    const auto cpu   = [](uint64_t v) { return [=](const Cfg &c) { EXPECT_EQ(v, c.use_cpu_flags); }; };
    const UdErrorType ok = UD_ErrorNone, bad = UD_ErrorBadParameter;

    // The keyint rows show the conversion at its edges. 0 and -1 both give -1, -2 stays -2, and
    // from 1 upwards one is subtracted, so "0x10" gives 15. With the suffix "s" the number is kept
    // as it is and the seconds flag is set: "5s" gives 5 and 1. Text that is no number is logged,
    // while a number out of range, such as "-3", is refused silently, and the rows fix that
    // difference.
    const SyntaxCase cases[] = {
        {"keyint", "0", ok, "", keyint(-1, 0)},
        {"keyint", "-1", ok, "", keyint(-1, 0)},
        {"keyint", "-2", ok, "", keyint(-2, 0)},
        {"keyint", "5s", ok, "", keyint(5, 1)},
        {"keyint", "2147483647s", ok, "", keyint(INT32_MAX, 1)},
        {"keyint", "0x10", ok, "", keyint(15, 0)},
        {"keyint", "-3", bad, "", unchanged_keyint},
        {"keyint", "2147483648", bad, "", unchanged_keyint},
        {"keyint", "12x", bad, err("Invalid keyint value: 12x\n"), unchanged_keyint},
        {"keyint", "", bad, err("Invalid keyint value: \n"), unchanged_keyint},
        {"keyint", "s", bad, err("Invalid keyint value: s\n"), unchanged_keyint},

        {"tbr", "1000", ok, "", tbr(1000000)},
        {"tbr", "1.5k", ok, "", tbr(1500)},
        {"tbr", "1000b", ok, "", tbr(1000)},
        {"tbr", "100000", ok, "", tbr(100000000)},
        {"tbr", "200000", ok, warn("Bitrate value: 200000 has been set to 100000000\n"), tbr(100000000)},
        {"tbr", "4294967295M", ok, warn("Bitrate value: 4294967295M has been set to 100000000\n"), tbr(100000000)},
        {"tbr", "5x", bad, "", tbr(2000513)},
        {"tbr", "-1", bad, err("Invalid bitrate value: -1\n"), tbr(2000513)},
        {"tbr", "4294967296", bad, err("Invalid bitrate value: 4294967296\n"), tbr(2000513)},
        {"tbr", "nan", bad, err("Invalid bitrate value: nan\n"), tbr(2000513)},
        {"tbr", "inf", bad, err("Invalid bitrate value: inf\n"), tbr(2000513)},
        {"tbr", "k", bad, err("Invalid bitrate value: k\n"), tbr(2000513)},

        {"crf", "30", ok, "", rc_aq(0, 2, 30)},
        {"crf", "-1", bad, "", rc_aq(1, 0, 35)},
        {"rc", "cqp", ok, "", rc_aq(0, 0, 35)},
        {"rc", "crf", ok, "", rc_aq(0, 2, 35)},
        {"rc", "0", ok, "", rc_aq(0, 0, 35)},
        {"rc", "1", ok, "", rc_aq(1, 0, 35)},
        {"rc", "cbr", ok, "", rc_aq(2, 0, 35)},
        {"rc", "2", ok, "", rc_aq(2, 0, 35)},
        {"rc", "CBR", bad, err("Invalid rc mode: CBR\n"), rc_aq(1, 0, 35)},
        {"rc", "3", bad, err("Invalid rc mode: 3\n"), rc_aq(1, 0, 35)},

        {"color-primaries", "9", ok, "", field(&Cfg::color_primaries, 9)},
        {"color-primaries", "BT2020", bad, "", field(&Cfg::color_primaries, 2)},
        {"profile", "7", ok, "", field(&Cfg::profile, 7)},
        {"profile", "-1", bad, "", field(&Cfg::profile, 0)},
        {"irefresh-type", "kf ", bad, "", field(&Cfg::intra_refresh_type, 2)},

        {"asm", "AVX2", bad, "", cpu(0x8000000000000000ull)},
        {"asm", "12", bad, "", cpu(0x8000000000000000ull)},
        {"asm", "0x1FF", bad, "", cpu(0x8000000000000000ull)},
    };
    for (const SyntaxCase &k : cases) {
        SCOPED_TRACE(std::string(k.key) + "=\"" + k.value + "\"");
        Cfg c                          = defaults();
        c.rate_control_mode            = 1;
        c.enable_adaptive_quantization = 0;
        // Created after the record is filled, so that the captured text can come from the parse
        // call alone. The comparison below is exact, hence a row with no log text also fails when
        // an unexpected warning appears.
        LogCapture log;
        EXPECT_EQ(k.result, ryx_av1_enc_parse_parameter(&c, k.key, k.value));
        EXPECT_EQ(k.log, log.text());
        k.expect(c);
    }
}

// Walks through the names that the named keys accept, including synonyms that share a number, such
// as "mono" and "400" for color format 0 or "idr" and "kf" for refresh type 2. The colour keys
// have no name for 2, the value that these fields have by default.
TEST(EncSettingsParse, EveryNameOfTheNamedKeys) {
    const struct {
        const char *key, *name;
        uint32_t    value;
        uint32_t Cfg::*field;
    } names[] = {
        {"profile", "main", 0, &Cfg::profile},
        {"profile", "high", 1, &Cfg::profile},
        {"profile", "professional", 2, &Cfg::profile},
        {"color-format", "mono", 0, &Cfg::encoder_color_format},
        {"color-format", "400", 0, &Cfg::encoder_color_format},
        {"color-format", "420", 1, &Cfg::encoder_color_format},
        {"color-format", "422", 2, &Cfg::encoder_color_format},
        {"color-format", "444", 3, &Cfg::encoder_color_format},
        {"irefresh-type", "cra", 1, &Cfg::intra_refresh_type},
        {"irefresh-type", "fwdkf", 1, &Cfg::intra_refresh_type},
        {"irefresh-type", "idr", 2, &Cfg::intra_refresh_type},
        {"irefresh-type", "kf", 2, &Cfg::intra_refresh_type},
        {"sframe-mode", "strict", 1, &Cfg::sframe_mode},
        {"sframe-mode", "nearest", 2, &Cfg::sframe_mode},
        {"color-primaries", "bt709", 1, &Cfg::color_primaries},
        {"color-primaries", "bt470m", 4, &Cfg::color_primaries},
        {"color-primaries", "bt470bg", 5, &Cfg::color_primaries},
        {"color-primaries", "bt601", 6, &Cfg::color_primaries},
        {"color-primaries", "smpte240", 7, &Cfg::color_primaries},
        {"color-primaries", "film", 8, &Cfg::color_primaries},
        {"color-primaries", "bt2020", 9, &Cfg::color_primaries},
        {"color-primaries", "xyz", 10, &Cfg::color_primaries},
        {"color-primaries", "smpte431", 11, &Cfg::color_primaries},
        {"color-primaries", "smpte432", 12, &Cfg::color_primaries},
        {"color-primaries", "ebu3213", 22, &Cfg::color_primaries},
        {"transfer-characteristics", "bt709", 1, &Cfg::transfer_characteristics},
        {"transfer-characteristics", "bt470m", 4, &Cfg::transfer_characteristics},
        {"transfer-characteristics", "bt470bg", 5, &Cfg::transfer_characteristics},
        {"transfer-characteristics", "bt601", 6, &Cfg::transfer_characteristics},
        {"transfer-characteristics", "smpte240", 7, &Cfg::transfer_characteristics},
        {"transfer-characteristics", "linear", 8, &Cfg::transfer_characteristics},
        {"transfer-characteristics", "log100", 9, &Cfg::transfer_characteristics},
        {"transfer-characteristics", "log100-sqrt10", 10, &Cfg::transfer_characteristics},
        {"transfer-characteristics", "iec61966", 11, &Cfg::transfer_characteristics},
        {"transfer-characteristics", "bt1361", 12, &Cfg::transfer_characteristics},
        {"transfer-characteristics", "srgb", 13, &Cfg::transfer_characteristics},
        {"transfer-characteristics", "bt2020-10", 14, &Cfg::transfer_characteristics},
        {"transfer-characteristics", "bt2020-12", 15, &Cfg::transfer_characteristics},
        {"transfer-characteristics", "smpte2084", 16, &Cfg::transfer_characteristics},
        {"transfer-characteristics", "smpte428", 17, &Cfg::transfer_characteristics},
        {"transfer-characteristics", "hlg", 18, &Cfg::transfer_characteristics},
        {"matrix-coefficients", "identity", 0, &Cfg::matrix_coefficients},
        {"matrix-coefficients", "bt709", 1, &Cfg::matrix_coefficients},
        {"matrix-coefficients", "fcc", 4, &Cfg::matrix_coefficients},
        {"matrix-coefficients", "bt470bg", 5, &Cfg::matrix_coefficients},
        {"matrix-coefficients", "bt601", 6, &Cfg::matrix_coefficients},
        {"matrix-coefficients", "smpte240", 7, &Cfg::matrix_coefficients},
        {"matrix-coefficients", "ycgco", 8, &Cfg::matrix_coefficients},
        {"matrix-coefficients", "bt2020-ncl", 9, &Cfg::matrix_coefficients},
        {"matrix-coefficients", "bt2020-cl", 10, &Cfg::matrix_coefficients},
        {"matrix-coefficients", "smpte2085", 11, &Cfg::matrix_coefficients},
        {"matrix-coefficients", "chroma-ncl", 12, &Cfg::matrix_coefficients},
        {"matrix-coefficients", "chroma-cl", 13, &Cfg::matrix_coefficients},
        {"matrix-coefficients", "ictcp", 14, &Cfg::matrix_coefficients},
        {"color-range", "studio", 0, &Cfg::color_range},
        {"color-range", "full", 1, &Cfg::color_range},
        {"chroma-sample-position", "unknown", 0, &Cfg::chroma_sample_position},
        {"chroma-sample-position", "vertical", 1, &Cfg::chroma_sample_position},
        {"chroma-sample-position", "left", 1, &Cfg::chroma_sample_position},
        {"chroma-sample-position", "colocated", 2, &Cfg::chroma_sample_position},
        {"chroma-sample-position", "topleft", 2, &Cfg::chroma_sample_position},
    };
    for (const auto &n : names) {
        Cfg c    = defaults();
        // 77 is the value of none of the names, so the check shows that the parser really wrote
        // the field. Without it "main" would pass even if nothing was stored, because the profile
        // is already 0 by default.
        c.*n.field = 77;
        EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_parse_parameter(&c, n.key, n.name)) << n.key << " " << n.name;
        EXPECT_EQ(n.value, c.*n.field) << n.key << " " << n.name;
    }
}

/* A level enables its own instruction-set flags and those of every level
 * below it; its number is its place in the list. The level name of the mask
 * comes back from asm_level_name. */
TEST(EncSettingsParse, EveryInstructionSetLevel) {
    // The order of the rows is part of the test: the index is the number that the key accepts for
    // that level, and the flags are summed up from the first row down. A new level must be
    // inserted at the same place as in the encoder's own list, or every later number and mask is
    // off.
    const struct {
        const char *name;
        uint64_t    own_flags;
    } levels[] = {
        {"c", 0},
        {"mmx", RYX_CPU_FLAGS_MMX},
        {"sse", RYX_CPU_FLAGS_SSE},
        {"sse2", RYX_CPU_FLAGS_SSE2},
        {"sse3", RYX_CPU_FLAGS_SSE3},
        {"ssse3", RYX_CPU_FLAGS_SSSE3},
        {"sse4_1", RYX_CPU_FLAGS_SSE4_1},
        {"sse4_2", RYX_CPU_FLAGS_SSE4_2},
        {"avx", RYX_CPU_FLAGS_AVX},
        {"avx2", RYX_CPU_FLAGS_AVX2},
        {"avx512", RYX_CPU_FLAGS_AVX512F | RYX_CPU_FLAGS_AVX512CD | RYX_CPU_FLAGS_AVX512DQ | RYX_CPU_FLAGS_AVX512ER |
                       RYX_CPU_FLAGS_AVX512PF | RYX_CPU_FLAGS_AVX512BW | RYX_CPU_FLAGS_AVX512VL},
        {"avx512icl", RYX_CPU_FLAGS_AVX512ICL},
    };
    uint64_t mask = 0;
    for (size_t n = 0; n < sizeof(levels) / sizeof(levels[0]); ++n) {
        // Grows the expected mask before the checks of this level, so that a level contains
        // itself. "c" adds nothing and gives 0, and "avx2", at index 9, has collected nine single
        // flags, which matches the 0x1FF expected for it in the key table.
        mask |= levels[n].own_flags;
        // Kept in a named string because the loop below holds the pointer from c_str(), which is
        // valid as long as this object lives.
        const std::string number = std::to_string(n);
        for (const char *value : {levels[n].name, number.c_str()}) {
            Cfg c           = defaults();
            // An arbitrary mask that must disappear completely. It catches a parser that adds the
            // level's flags to what is there instead of replacing it, most clearly for "c", where
            // the result must be 0.
            c.use_cpu_flags = 0x5555;
            EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_parse_parameter(&c, "asm", value)) << value;
            EXPECT_EQ(mask, c.use_cpu_flags) << value;
            EXPECT_STREQ(asm_level_name(c.use_cpu_flags), levels[n].name) << value;
        }
    }
    // "max" enables every flag, the default.
    for (const char *value : {"max", "100"}) {
        // The highest level in the list is 11, and 12 is refused as a value of this key. 100 is
        // accepted all the same, as the numeric spelling of "max". The result is compared both
        // with a fresh default and with RYX_CPU_FLAGS_ALL, so the two cannot drift apart
        // unnoticed.
        Cfg c           = defaults();
        c.use_cpu_flags = 0x5555;
        EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_parse_parameter(&c, "asm", value)) << value;
        EXPECT_EQ(defaults().use_cpu_flags, c.use_cpu_flags) << value;
        EXPECT_EQ(RYX_CPU_FLAGS_ALL, c.use_cpu_flags) << value;
    }
}

// Covers the integer lists that live inside the record. Unlike the typed keys these are written
// while they are read, so a refused list has already changed the field. One record is reused on
// purpose, which shows that a new list clears what the last one left.
TEST(EncSettingsParse, FixedLengthLists) {
    Cfg c = defaults();
    // Brackets need not be balanced: they are skipped before and after an entry, and a space
    // before a number is accepted. The value therefore reads as 1, 2, 3, with zeros in the other
    // three slots.
    EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_parse_parameter(&c, "qindex-offsets", "[1],[ 2],3]"));
    const int32_t three[6] = {1, 2, 3, 0, 0, 0};
    EXPECT_EQ(0, memcmp(three, c.qindex_offsets, sizeof(three)));

    // Seven entries for six slots: fails after storing six.
    EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_parse_parameter(&c, "qindex-offsets", "1,2,3,4,5,6,7"));
    // Distinct numbers in each slot, so a lost or shifted entry would show. The call has failed,
    // yet the six entries that fit are there, and the seventh must not be written behind the
    // array.
    const int32_t six[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(0, memcmp(six, c.qindex_offsets, sizeof(six)));

    // A bad entry, or a good one followed by anything but a separator, fails;
    // the entries read so far stay, the rest are zero.
    const struct {
        const char *value;
        int32_t     expected[7];
    } bad[] = {
        {"9,x", {9, 0, 0, 0, 0, 0, 0}},
        {"9,,3", {9, 0, 0, 0, 0, 0, 0}},
        {"9;3", {9, 0, 0, 0, 0, 0, 0}},
        {"9 ,3", {9, 0, 0, 0, 0, 0, 0}},
        {"9[3", {9, 0, 0, 0, 0, 0, 0}},
        {"9,2147483648", {9, 0, 0, 0, 0, 0, 0}},
        {"1,2,3,4,5,6,7,8", {1, 2, 3, 4, 5, 6, 7}},
    };
    // On the first pass the seven factors still hold their default 128, so the zeros after the 9
    // prove that the list is cleared before it is read. "9 ,3" fails because a space may stand
    // before a number but not after it, and "9[3" fails because a bracket does not separate
    // entries.
    for (const auto &b : bad) {
        EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_parse_parameter(&c, "lambda-scale-factors", b.value)) << b.value;
        EXPECT_EQ(0, memcmp(b.expected, c.lambda_scale_factors, sizeof(b.expected))) << b.value;
    }
    // An empty list is fine for a field of fixed length and means that the slots are zero. The
    // scaling-event keys differ here: they refuse an empty list, as the length of theirs is taken
    // from it.
    EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_parse_parameter(&c, "chroma-qindex-offsets", "[]"));
    for (int32_t v : c.chroma_qindex_offsets) EXPECT_EQ(0, v);
}

// A refused scaling-event list gives up every list of its configuration:
// the caller abandons a refused configuration, so nothing may stay allocated
// in it (the test frees nothing; the sanitizer build reports a leak).
TEST(EncSettingsParse, RefusedScalingEventListLeavesNoList) {
    // Each row parses a good list first and then a refused one, so there is allocated memory to
    // give up at the moment of the error. The rows cover a different length, an entry that is no
    // number, an empty list, a negative entry under the key that is already set, and a first list
    // whose length binds the start frames.
    const struct {
        const char *first_key, *first_value, *refused_key, *refused_value;
    } cases[] = {
        {"frame-resz-events", "[0,10]", "frame-resz-denoms", "8"},         // other length
        {"frame-resz-events", "[0,10]", "frame-resz-kf-denoms", "[8,x]"},   // no number
        {"frame-resz-denoms", "10,12", "frame-resz-kf-denoms", "[]"},       // empty
        {"frame-resz-kf-denoms", "8,9,10", "frame-resz-kf-denoms", "8,-9,10"}, // the same key, negative
        {"frame-resz-denoms", "10,12", "frame-resz-events", "[0,1,2]"},     // the first list's length wins
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(std::string(t.first_key) + "=" + t.first_value + ", then " + t.refused_key + "=" +
                     t.refused_value);
        Cfg        c = defaults();
        // Keeps the expected error messages out of the test output. Their text is checked in the
        // next test, not here.
        LogCapture log;
        ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_parse_parameter(&c, t.first_key, t.first_value));
        EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_parse_parameter(&c, t.refused_key, t.refused_value));
        // The count must go back to 0 together with the pointers. If it stayed, the record would
        // claim events that have no lists, and a list parsed later would be held to the old
        // length.
        EXPECT_EQ(0u, c.frame_resz_events.event_count);
        EXPECT_EQ(nullptr, c.frame_resz_events.start_frame_nums);
        EXPECT_EQ(nullptr, c.frame_resz_events.resize_kf_denoms);
        EXPECT_EQ(nullptr, c.frame_resz_events.resize_denoms);
    }
}

// Follows one record through a refusal and a fresh start. The first accepted list fixes the number
// of events, and later lists under the other keys must have as many entries.
TEST(EncSettingsParse, ScalingEventListsShareOneLength) {
    Cfg c = defaults();
    LogCapture log;
    EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_parse_parameter(&c, "frame-resz-denoms", "8,10"));
    EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_parse_parameter(&c, "frame-resz-kf-denoms", "8"));
    // The message names the key that was refused and the length it should have had, 2 from the
    // list before it, not the length 1 that it had.
    EXPECT_EQ(err("Error: Size for the list passed to frame-resz-kf-denoms doesn't match 2\n"), log.text());
    EXPECT_EQ(nullptr, c.frame_resz_events.resize_kf_denoms);

    // The refusal gave the lists up; they start again, and the same key again
    // with the same length replaces its list.
    EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_parse_parameter(&c, "frame-resz-denoms", "[10,14]"));
    // The same key with the same length is a replacement: the old list must be released by the
    // parser, because the record keeps one pointer and the test frees just what is there at the
    // end. The checks further down expect 12 and 16, not the earlier 10 and 14.
    EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_parse_parameter(&c, "frame-resz-denoms", "[12,16]"));
    EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_parse_parameter(&c, "frame-resz-kf-denoms", "9,11"));
    EXPECT_EQ(UD_ErrorNone, ryx_av1_enc_parse_parameter(&c, "frame-resz-events", "0,30"));
    ASSERT_EQ(2u, c.frame_resz_events.event_count);
    EXPECT_EQ(12u, c.frame_resz_events.resize_denoms[0]);
    EXPECT_EQ(16u, c.frame_resz_events.resize_denoms[1]);
    EXPECT_EQ(11u, c.frame_resz_events.resize_kf_denoms[1]);
    EXPECT_EQ(30u, c.frame_resz_events.start_frame_nums[1]);

    // Negative numbers are refused for the unsigned lists.
    EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_parse_parameter(&c, "frame-resz-events", "0,-30"));
    // The refusal just above has given the lists up already, so this finds null pointers. What it
    // ensures is a count of 0 for the empty-list case that follows.
    free_resize_lists(c);

    // An empty list has no length to fix.
    LogCapture log2;
    EXPECT_EQ(UD_ErrorBadParameter, ryx_av1_enc_parse_parameter(&c, "frame-resz-events", "[]"));
    // With no list in the record the expected length is still 0, and the empty list has length 0
    // too. It is refused nevertheless, and that is why the message reads oddly: it reports the
    // stored count, not a real mismatch.
    EXPECT_EQ(err("Error: Size for the list passed to frame-resz-events doesn't match 0\n"), log2.text());
    EXPECT_EQ(0u, c.frame_resz_events.event_count);
}

// ---------------------------------------------------------------------------
// Checks

// The defaults at 1280x720 with the automatic values resolved the way the
// sequence's copy of the record has them when it is checked.
Cfg resolved_defaults() {
    // The base for the checking and printing tests. The forced maximum sizes are left at 0, in
    // which case the source size stands in for them: a source width of 16385 is reported for both
    // the source and the forced width.
    Cfg c                 = defaults();
    c.source_width        = 1280;
    c.source_height       = 720;
    // The resolved numbers fit together and appear again in the expected texts: 5 hierarchical
    // levels print as a mini-gop of 1 << 5 = 32 pictures, and an intra period of 159 prints as a
    // gop of 160.
    c.hierarchical_levels = 5;
    c.intra_period_length = 159;
    c.look_ahead_distance = 73;
    c.tile_columns        = 0;
    c.tile_rows           = 0;
    // This field and the two percentages below default to 0xFFFFFFFF. As unsigned numbers these
    // lie far above the limits of 63 and 100, so without the replacement each row would report
    // three more errors.
    c.min_qp_allowed      = 0;
    c.undershoot_pct      = 25;
    c.overshoot_pct       = 25;
    return c;
}

// One verification run. The function changes the resolved defaults, and the log is the complete
// expected text, in the order in which the messages appear. A warning alone does not make the call
// fail, so the result is stated separately from the log.
struct CheckCase {
    const char                     *name;
    std::function<void(Cfg &)>       change;
    std::string                     log;
    bool                            fails;
    // For the rows where verification corrects the record instead of refusing it. The default of
    // nullptr lets the other rows leave it out, and the loop tests it before the call, since
    // calling an empty std::function throws.
    std::function<void(const Cfg &)> after = nullptr;
};

// Prefix of the messages for the first channel. The number printed is channel_id plus one: the
// base record has channel_id 0 and gives "Instance 1", and the row that sets it to 4 expects
// "Instance 5". The punctuation after the number differs between messages, so it belongs to the
// argument.
std::string e(const char *m) { return err(std::string("Instance 1") + m); }
std::string w(const char *m) { return warn(std::string("Instance 1") + m); }

// Changes one setting, or one combination, per row and compares the complete outcome. The
// statistics buffers are local arrays that some rows capture by reference, so the table is an
// ordinary local too and must not be made static or outlive this function. A statistics record is
// 56 bytes long, and the last one in a buffer is the total.
TEST(EncSettingsVerify, EachRowAlone) {
    // A first pass of one picture: its record and the total, which counts one picture.
    uint8_t      stats[2 * 56] = {};
    const double one           = 1.0;
    // Writes a picture count of 1.0 into the total, which is the second record here: it starts at
    // byte 56, and its count lies 24 bytes in. memcpy is used because a byte array need not be
    // aligned for a double.
    memcpy(stats + 56 + 24, &one, sizeof(one));
    // Application buffers that cannot be read: too short, no picture counted, a layer above 5.
    uint8_t      short_stats[56 + 55] = {};
    // Left at zero throughout: the length is a correct three records, so the refusal can come from
    // the total's picture count alone.
    uint8_t      uncounted[3 * 56]    = {};
    uint8_t      nan_count[2 * 56]    = {};
    uint8_t      deep_layer[3 * 56]   = {};
    // NaN compares false with everything, so a check written as "count is below 1" would let it
    // pass. The buffer with this count makes sure that the condition is put in a way that refuses
    // it.
    const double nan = std::nan("");
    memcpy(nan_count + 56 + 24, &nan, sizeof(nan));
    // The buffer has three records, so the total starts at 2 * 56. It gets a valid count, because
    // otherwise the missing count would be reported and the layer would not be reached.
    memcpy(deep_layer + 2 * 56 + 24, &one, sizeof(one));
    // The byte 50 into the second record holds the temporal layer. 6 is the first value above the
    // limit of 5, and the bad record is not the first one, so a check that looked at the first
    // record only would miss it.
    deep_layer[56 + 50] = 6;
    // The limits are 8 and 16, so each list holds one good entry on a limit and one just outside:
    // 17 at index 1 of the first and 7 at index 0 of the second. Static storage lets the row's
    // function use them without a capture.
    static uint32_t kf_denoms[2] = {8, 17}, denoms[2] = {7, 16};

    // Messages that occur in more than one row, or are long, get a name here, with the number of
    // the check that writes them. A size that is too large is reported twice, for the source and
    // for the forced maximum, because the latter follows the source when it is 0.
    const std::string r26 = e(": Source Width must be less than or equal to 16384\n");
    const std::string r27 = e(": Source Height must be less than or equal to 8704)\n");
    const std::string r30 = e(": Forced Max Width must be less than or equal to 16384\n");
    const std::string r31 = e(": Forced Max Height must be less than or equal to 8704)\n");
    const std::string r35 =
        err("Error instance 1: Source Width/Height must be less than or equal to Forced Max Width/Height\n");
    const std::string r19 = w(": The GoP constraint RC mode is a work-in-progress project, and is only available for "
                              "demos, experimentation, and further development uses and should not be used for "
                              "benchmarking until fully implemented.\n");
    const std::string r47  = e(": The frame rate should be greater than 0 fps \n");
    const std::string r50  = e(": The rate control mode must be [0 - 2] \n");
    const std::string r97  = e(": Only hierarchical levels 2-5 is currently supported.\n");
    const std::string r74  = e(": Only support 420 now \n");
    // This warning does not depend on one side of the picture. 16384x720 has 11,796,480 pixels and
    // gets none, while 7680x4320 with 33,177,600 and 65540x720 with 47,188,800 do.
    const std::string r117 = w(": 8K and higher resolution support is currently a work-in-progress project, and is "
                               "only available for demos, experimentation, and further development uses and should "
                               "not be used for benchmarking until fully implemented.\n");
    const std::string r122 = warn("If you are using tiles with the intent of increasing the decoder speed, please also "
                                  "consider using --fast-decode 1 or 2, especially if the intended decoder is running "
                                  "with limited multi-threading capabilities.\n");
    const std::string r40 = e(": The intra period must be > 0 for RateControlMode 1 \n");

    // The number at the start of a name is that of the check it exercises; rows without one cover
    // the remaining rules. Verification does not stop at the first problem, so a row must list
    // each message that its change causes. For that reason some rows change a second field: it
    // silences a check that is not meant.
    const CheckCase cases[] = {
        {"defaults", [](Cfg &) {}, "", false, nullptr},
        {"1 preset 14", [](Cfg &c) { c.enc_mode = 14; }, e(": EncoderMode must be in the range of [-1-13]\n"), true},
        {"1 preset -2", [](Cfg &c) { c.enc_mode = -2; }, e(": EncoderMode must be in the range of [-1-13]\n"), true},
        {"1 preset -1", [](Cfg &c) { c.enc_mode = -1; }, "", false},
        {"1 preset 13", [](Cfg &c) { c.enc_mode = 13; }, "", false},
        {"2 width 3",
         [](Cfg &c) {
             // The forced width is set explicitly, because at 0 it would follow the source width
             // of 3 and add its own "at least 4" error to the expected one.
             c.source_width           = 3;
             c.forced_max_frame_width = 1280;
         },
         e(": Source Width must be at least 4\n"), true},
        {"3 height 3",
         [](Cfg &c) {
             c.source_height           = 3;
             c.forced_max_frame_height = 720;
         },
         e(": Source Height must be at least 4\n"), true},
        {"4 pred 0", [](Cfg &c) { c.pred_structure = 0; },
         e(": Pred Structure must be [1 (low delay) or 2 (random access)]\n"), true},
        {"4 pred 3", [](Cfg &c) { c.pred_structure = 3; },
         e(": Pred Structure must be [1 (low delay) or 2 (random access)]\n"), true},
        {"5 low delay pass 1",
         [](Cfg &c) {
             c.pred_structure = 1;
             c.pass           = 1;
         },
         e(": Multi-passes is not support with Low Delay mode \n"), true},
        {"6 buf_sz", [](Cfg &c) { c.buf_sz = 10001; }, e(": The maximum buffer size must be between [20, 10000]\n"),
         true},
        {"7 buf_initial_sz 10001", [](Cfg &c) { c.buf_initial_sz = 10001; },
         e(": The initial buffer size must be between [20, 10000] \n"), true,
         [](const Cfg &c) { EXPECT_EQ(10001, c.buf_initial_sz); }},
        {"7 buf_initial_sz 19", [](Cfg &c) { c.buf_initial_sz = 19; },
         e(": The initial buffer size must be between [20, 10000] \n"), true},
        {"8 buf_initial_sz = buf_sz", [](Cfg &c) { c.buf_initial_sz = 1000; },
         warn("The initial buffer size must be less than maximum buffer size. Defaulting initial buffer size to "
              "maximum buffer size - 1 (999)\n"),
         false, [](const Cfg &c) { EXPECT_EQ(999, c.buf_initial_sz); }},
        {"9 buf_optimal_sz", [](Cfg &c) { c.buf_optimal_sz = 10001; },
         e(": The optimal buffer size must be between [20, 10000]\n"), true},
        {"10 buf_optimal_sz = buf_sz", [](Cfg &c) { c.buf_optimal_sz = 1000; },
         warn("The optimal buffer size must be less than maximum buffer size. Defaulting optimal buffer size to "
              "maximum buffer size - 1 (999)\n"),
         false, [](const Cfg &c) { EXPECT_EQ(999, c.buf_optimal_sz); }},
        {"6 8 10 smallest buf_sz", [](Cfg &c) { c.buf_sz = INT64_MIN; },
         e(": The maximum buffer size must be between [20, 10000]\n") +
             warn("The initial buffer size must be less than maximum buffer size. Defaulting initial buffer size to "
                  "maximum buffer size - 1 (4294967295)\n") +
             warn("The optimal buffer size must be less than maximum buffer size. Defaulting optimal buffer size to "
                  "maximum buffer size - 1 (4294967295)\n"),
         true},
        {"11 overshoot", [](Cfg &c) { c.overshoot_pct = 101; },
         e(": The overshoot percentage must be between [0, 100] \n"), true},
        {"12 mbr overshoot", [](Cfg &c) { c.mbr_overshoot_pct = 101; },
         e(": The max bitrate overshoot percentage must be between [0, 100] \n"), true},
        {"13 undershoot", [](Cfg &c) { c.undershoot_pct = 101; },
         e(": The undershoot percentage must be between [0, 100] \n"), true},
        {"14 tbr",
         [](Cfg &c) {
             // Rate control is switched on first, since a changed target under mode 0 is refused
             // by another check. The default 2000513 counts as not set: the base record passes
             // with it in mode 0, while 2000000 in the same mode is refused.
             c.rate_control_mode = 1;
             c.target_bit_rate   = 100000001;
         },
         e(": The target bit rate must be between [0, 100000] kbps \n"), true},
        {"15 mbr", [](Cfg &c) { c.max_bit_rate = 100000001; },
         e(": The maximum bit rate must be between [0, 100000] kbps \n"), true},
        {"16 maxsection", [](Cfg &c) { c.maxsection_pct = 10001; },
         e(": The max section percentage must be between [0, 10000] \n"), true},
        {"17 minsection", [](Cfg &c) { c.minsection_pct = 101; },
         e(": The min section percentage must be between [0, 100] \n"), true},
        {"18 gop constraint crf", [](Cfg &c) { c.gop_constraint_rc = true; },
         e(": Gop constraint rc is only supported with VBR mode when Gop size is greater than 119 \n") + r19, true},
        {"18 gop constraint short gop",
         [](Cfg &c) {
             // The field is one less than the gop size: 118 means 119 pictures, which is not
             // greater than 119, so the row fails. The row after it uses 119, that is 120
             // pictures, and passes with the work-in-progress warning alone.
             c.gop_constraint_rc   = true;
             c.rate_control_mode   = 1;
             c.intra_period_length = 118;
         },
         e(": Gop constraint rc is only supported with VBR mode when Gop size is greater than 119 \n") + r19, true},
        {"19 gop constraint",
         [](Cfg &c) {
             c.gop_constraint_rc   = true;
             c.rate_control_mode   = 1;
             c.intra_period_length = 119;
         },
         r19, false},
        {"20 force key frames low delay",
         [](Cfg &c) {
             // In low delay the flag is corrected and not refused, so the call succeeds and the
             // record comes back changed. The same flag under mode 1 is an error, as the next row
             // shows.
             c.force_key_frames = true;
             c.pred_structure   = 1;
         },
         w(": Force key frames is now supported for lowdelay but the force_key_frames flag does not need to be set be "
           "on. Please follow the app samples shown by the FTR_KF_ON_FLY_SAMPLE macro on how to use it. "
           "force_key_frames will now be set to 0 \n"),
         false, [](const Cfg &c) { EXPECT_FALSE(c.force_key_frames); }},
        {"21 force key frames vbr",
         [](Cfg &c) {
             c.force_key_frames  = true;
             c.rate_control_mode = 1;
         },
         e(": Force key frames is not supported for VBR mode \n"), true},
        {"22 mbr with vbr",
         [](Cfg &c) {
             c.rate_control_mode = 1;
             c.max_bit_rate      = 1000;
         },
         e(": Max Bitrate only supported with CRF mode\n"), true},
        {"23 cbr random access", [](Cfg &c) { c.rate_control_mode = 2; },
         err("CBR Rate control is currently not supported for RANDOM_ACCESS, use VBR mode\n"), true},
        {"24 vbr low delay",
         [](Cfg &c) {
             c.rate_control_mode = 1;
             c.pred_structure    = 1;
         },
         err("VBR Rate control is currently not supported for LOW_DELAY, use CBR mode\n"), true},
        {"25 tbr with crf", [](Cfg &c) { c.target_bit_rate = 2000000; },
         e(": Target Bitrate only supported when --rc is  1/2 (VBR/CBR). Current --rc: 0\n"), true},
        {"26 width", [](Cfg &c) { c.source_width = 16385; }, r26 + r30, true},
        {"26 width 65540 (4 in 16 bits)", [](Cfg &c) { c.source_width = 65540; }, r26 + r30 + r117, true},
        {"27 height", [](Cfg &c) { c.source_height = 8705; }, r27 + r31, true},
        {"27 height 65540", [](Cfg &c) { c.source_height = 65540; }, r27 + r31 + r117, true},
        {"28 forced width", [](Cfg &c) { c.forced_max_frame_width = 3; },
         e(": Forced Max Width must be at least 4\n") + r35, true},
        {"29 forced height", [](Cfg &c) { c.forced_max_frame_height = 3; },
         e(": Forced Max Height must be at least 4\n") + r35, true},
        {"30 forced width", [](Cfg &c) { c.forced_max_frame_width = 16385; }, r30, true},
        {"31 forced height", [](Cfg &c) { c.forced_max_frame_height = 8705; }, r31, true},
        {"30 31 switch frames",
         [](Cfg &c) {
             // The largest width is itself allowed, also with switch frames on. Nothing may be
             // logged, neither for the source nor for the forced size that follows it.
             c.sframe_dist    = 10;
             c.source_width   = 16384;
             c.source_height  = 720;
         },
         "", false},
        {"32 small width",
         [](Cfg &c) {
             // Below 64 in one dimension three tools are switched off: adaptive quantization and
             // restoration with a warning, the tpl flag silently. Restoration is off from the
             // start here, so that its warning does not appear and the first one can be checked
             // alone.
             c.source_width       = 48;
             c.enable_restoration = 0;
         },
         w(": AQ mode 2 is unsupported with source dimensions (48 / 720), setting AQ mode to 0\n"), false,
         [](const Cfg &c) {
             EXPECT_EQ(0, c.enable_adaptive_quantization);
             EXPECT_EQ(0, c.enable_tpl_la);
         }},
        {"33 small height",
         [](Cfg &c) {
             // The counterpart of the row above with the small side in the height: adaptive
             // quantization is off beforehand, which leaves the restoration warning as the one
             // message.
             c.source_height                = 63;
             c.enable_adaptive_quantization = 0;
         },
         w(": Restoration Filtering is unsupported with source dimensions (1280 / 63), disabling Restoration "
           "Filtering\n"),
         false,
         [](const Cfg &c) {
             EXPECT_EQ(0, c.enable_restoration);
             EXPECT_EQ(0, c.enable_tpl_la);
         }},
        {"32 33 34 48x720", [](Cfg &c) { c.source_width = 48; },
         w(": AQ mode 2 is unsupported with source dimensions (48 / 720), setting AQ mode to 0\n") +
             w(": Restoration Filtering is unsupported with source dimensions (48 / 720), disabling Restoration "
               "Filtering\n"),
         false,
         [](const Cfg &c) {
             // With nothing preset, one small side is enough to produce both warnings and to turn
             // the three fields to 0.
             EXPECT_EQ(0, c.enable_adaptive_quantization);
             EXPECT_EQ(0, c.enable_restoration);
             EXPECT_EQ(0, c.enable_tpl_la);
         }},
        {"34 quietly",
         [](Cfg &c) {
             // Both tools that warn are off already, so the log stays empty although the record is
             // still changed. A caller learns of the cleared tpl flag only by reading the field.
             c.source_width                 = 4;
             c.enable_adaptive_quantization = 0;
             c.enable_restoration           = 0;
         },
         "", false, [](const Cfg &c) { EXPECT_EQ(0, c.enable_tpl_la); }},
        {"32 64x64 is not small",
         [](Cfg &c) {
             // 64 is the smallest size that counts as normal, so the tpl flag must survive.
             // Together with the rows for 63 and 48 this fixes the limit.
             c.source_width  = 64;
             c.source_height = 64;
         },
         "", false, [](const Cfg &c) { EXPECT_EQ(1, c.enable_tpl_la); }},
        {"35 forced width below source", [](Cfg &c) { c.forced_max_frame_width = 640; }, r35, true},
        {"36 level 19", [](Cfg &c) { c.level = 19; }, e(": Level must be in the range of [2.0-7.3]\n"), true},
        {"36 level 74", [](Cfg &c) { c.level = 74; }, e(": Level must be in the range of [2.0-7.3]\n"), true},
        {"36 level 25", [](Cfg &c) { c.level = 25; }, "", false},
        {"tier 1", [](Cfg &c) { c.tier = 1; }, "", false},
        {"tier 2", [](Cfg &c) { c.tier = 2; }, e(" : Invalid tier. tier must be [0 - 1]\n"), true},
        {"tier 0xFFFFFFFF", [](Cfg &c) { c.tier = 0xFFFFFFFF; }, e(" : Invalid tier. tier must be [0 - 1]\n"), true},
        {"37 crf", [](Cfg &c) { c.qp = 64; }, e(": CRF must be [0 - 63]\n"), true},
        {"37 qp",
         [](Cfg &c) {
             // The limit is the same 63 as in the row before. Adaptive quantization at 0 makes it
             // a constant-QP setup, so the message speaks of QP where the other one speaks of CRF.
             c.qp                           = 64;
             c.enable_adaptive_quantization = 0;
         },
         e(": QP must be [0 - 63]\n"), true},
        {"38 hierarchical levels 6", [](Cfg &c) { c.hierarchical_levels = 6; },
         e(": Hierarchical Levels supported [0-5]\n") + r97, true},
        {"38 hierarchical levels unresolved", [](Cfg &c) { c.hierarchical_levels = 0xFFFFFFFF; },
         e(": Hierarchical Levels supported [0-5]\n") + r97, true},
        {"39 intra period -3", [](Cfg &c) { c.intra_period_length = -3; },
         e(": The intra period must be [-2, 2^31-2]  \n"), true},
        {"39 intra period max", [](Cfg &c) { c.intra_period_length = INT32_MAX; },
         e(": The intra period must be [-2, 2^31-2]  \n"), true},
        {"40 vbr intra period",
         [](Cfg &c) {
             // -2 is the automatic value and valid by itself, as the range in check 39 says. Under
             // mode 1 it must have been resolved to a positive length before verification,
             // otherwise it is refused here.
             c.rate_control_mode   = 1;
             c.intra_period_length = -2;
         },
         r40, true},
        {"41 refresh type 3", [](Cfg &c) { c.intra_refresh_type = 3; }, e(": Invalid intra Refresh Type [1-2]\n"),
         true},
        {"41 refresh type 0", [](Cfg &c) { c.intra_refresh_type = 0; }, e(": Invalid intra Refresh Type [1-2]\n"),
         true},
        {"42 rc 3 first pass",
         [](Cfg &c) {
             c.rate_control_mode = 3;
             c.pass              = 1;
         },
         e(": Only rate control mode 0~2 are supported for 2-pass \n") + r50, true},
        {"42 rc 3 with stats",
         [&](Cfg &c) {
             // The pass stays 0: a statistics pointer alone is enough for the setup to be treated
             // as two-pass. Mode 3 is then reported twice, once by this check and once by the
             // general one for the mode.
             c.rate_control_mode    = 3;
             c.rc_stats_buffer.data = stats;
         },
         e(": Only rate control mode 0~2 are supported for 2-pass \n") + r50, true},
        {"43 no stats",
         [](Cfg &c) {
             c.rate_control_mode = 1;
             c.pass              = 2;
         },
         e(": RC stats buffer not available \n"), true},
        {"44 empty stats",
         [&](Cfg &c) {
             // A pointer without a size. The previous row has neither and reports the missing
             // buffer instead, so the pointer is looked at before the size.
             c.rate_control_mode    = 1;
             c.pass                 = 2;
             c.rc_stats_buffer.data = stats;
         },
         e(": RC stats buffer size is 0 \n"), true},
        {"43 44 stats given",
         [&](Cfg &c) {
             // The smallest buffer that is accepted: 112 bytes, one picture record and the total
             // that counts it. The four rows after this one spoil a single property each.
             c.rate_control_mode    = 1;
             c.pass                 = 2;
             c.rc_stats_buffer.data = stats;
             c.rc_stats_buffer.size = sizeof(stats);
         },
         "", false},
        {"pass-2 stats of under two records",
         [&](Cfg &c) {
             // 56 + 55 = 111 bytes, one byte short of two full records, so the length is refused
             // before a total could be read from beyond the first record.
             c.rate_control_mode    = 1;
             c.pass                 = 2;
             c.rc_stats_buffer.data = short_stats;
             c.rc_stats_buffer.size = sizeof(short_stats);
         },
         e(": The RC stats buffer cannot be used: the statistics of the first pass must hold at least one picture "
           "record and the total\n"),
         true},
        {"pass-2 stats counting no picture",
         [&](Cfg &c) {
             c.rate_control_mode    = 1;
             c.pass                 = 2;
             c.rc_stats_buffer.data = uncounted;
             c.rc_stats_buffer.size = sizeof(uncounted);
         },
         e(": The RC stats buffer cannot be used: the total record of the first-pass statistics counts no "
           "picture\n"),
         true},
        {"pass-2 stats counting NaN pictures",
         [&](Cfg &c) {
             c.rate_control_mode    = 1;
             c.pass                 = 2;
             c.rc_stats_buffer.data = nan_count;
             c.rc_stats_buffer.size = sizeof(nan_count);
         },
         e(": The RC stats buffer cannot be used: the total record of the first-pass statistics counts no "
           "picture\n"),
         true},
        {"pass-2 stats with layer 6",
         [&](Cfg &c) {
             c.rate_control_mode    = 1;
             c.pass                 = 2;
             c.rc_stats_buffer.data = deep_layer;
             c.rc_stats_buffer.size = sizeof(deep_layer);
         },
         e(": The RC stats buffer cannot be used: a first-pass statistics record has a temporal layer above 5\n"),
         true},
        {"45 profile", [](Cfg &c) { c.profile = 3; }, e(": The maximum allowed profile value is 2 \n"), true},
        {"46 fps 241", [](Cfg &c) { c.frame_rate_numerator = 241, c.frame_rate_denominator = 1; },
         e(": The maximum allowed frame rate is 240 fps\n"), true},
        {"46 fps 240", [](Cfg &c) { c.frame_rate_numerator = 240, c.frame_rate_denominator = 1; }, "", false},
        {"46 numerator that wraps 32 bits",
         [](Cfg &c) { c.frame_rate_numerator = 0x01000000 + 60, c.frame_rate_denominator = 1; },
         e(": The maximum allowed frame rate is 240 fps\n"), true},
        {"47 fps below 1/256", [](Cfg &c) { c.frame_rate_numerator = 1; }, r47, true},
        {"48 numerator 0", [](Cfg &c) { c.frame_rate_numerator = 0; },
         r47 + e(": The frame_rate_numerator and frame_rate_denominator must be greater than 0\n"), true},
        {"48 denominator 0", [](Cfg &c) { c.frame_rate_denominator = 0; },
         r47 + e(": The frame_rate_numerator and frame_rate_denominator must be greater than 0\n"), true},
        {"49 recode loop", [](Cfg &c) { c.recode_loop = 5; }, e(": The recode_loop must be [0 - 4] \n"), true},
        {"50 rc 3", [](Cfg &c) { c.rate_control_mode = 3; }, r50, true},
        {"51 lookahead", [](Cfg &c) { c.look_ahead_distance = 121; },
         e(": The lookahead distance must be [0 - 120] \n"), true},
        {"51 lookahead unresolved", [](Cfg &c) { c.look_ahead_distance = 0xFFFFFFFF; }, "", false},
        {"52 tile rows 7", [](Cfg &c) { c.tile_rows = 7; }, e(": Log2Tile rows/cols must be [0 - 6] \n") + r122,
         true},
        {"52 53 tile columns -2", [](Cfg &c) { c.tile_columns = -2; },
         e(": Log2Tile rows/cols must be [0 - 6] \n") +
             e(": MaxTiles is 128 and MaxTileCols is 16 (Annex A.3) \n"),
         true},
        {"53 tile columns 5", [](Cfg &c) { c.tile_columns = 5; },
         e(": MaxTiles is 128 and MaxTileCols is 16 (Annex A.3) \n") + r122, true},
        {"53 256 tiles", [](Cfg &c) { c.tile_columns = 4, c.tile_rows = 4; },
         e(": MaxTiles is 128 and MaxTileCols is 16 (Annex A.3) \n") + r122, true},
        {"53 128 tiles", [](Cfg &c) { c.tile_columns = 4, c.tile_rows = 3; }, r122, false},
        {"54 max qp", [](Cfg &c) { c.max_qp_allowed = 70, c.min_qp_allowed = 80; },
         e(": MaxQpAllowed must be [0 - 63]\n"), true},
        {"55 min qp", [](Cfg &c) { c.min_qp_allowed = 64; }, e(": MinQpAllowed must be [0 - 63]\n"), true},
        {"56 min above max", [](Cfg &c) { c.max_qp_allowed = 20, c.min_qp_allowed = 30; },
         e(":  MinQpAllowed must be smaller than or equal to MaxQpAllowed\n"), true},
        {"57 fixed offsets", [](Cfg &c) { c.use_fixed_qindex_offsets = 3; },
         e(": The use_fixed_qindex_offsets must be [0 - 2] \n"), true},
        {"58 kf offset", [](Cfg &c) { c.key_frame_qindex_offset = -65; },
         e(" : Invalid key_frame_qindex_offset. key_frame_qindex_offset must be [-64 - 63]\n"), true},
        {"59 two layer offsets", [](Cfg &c) { c.qindex_offsets[0] = 64, c.qindex_offsets[5] = -65; },
         e(" : Invalid qindex_offsets. qindex_offsets must be [-64 - 63]\n") +
             e(" : Invalid qindex_offsets. qindex_offsets must be [-64 - 63]\n"),
         true},
        {"59 unused layer", [](Cfg &c) { c.hierarchical_levels = 2, c.qindex_offsets[3] = 100; }, "", false},
        {"60 kf chroma offset", [](Cfg &c) { c.key_frame_chroma_qindex_offset = 64; },
         e(" : Invalid key_frame_chroma_qindex_offset. key_frame_chroma_qindex_offset must be [-64 - 63]\n"), true},
        {"61 luma dc", [](Cfg &c) { c.luma_y_dc_qindex_offset = 64; },
         e(" : Invalid luma_y_dc_qindex_offset. luma_y_dc_qindex_offset must be [-64 - 63]\n"), true},
        {"62 u dc", [](Cfg &c) { c.chroma_u_dc_qindex_offset = -65; },
         e(" : Invalid chroma_u_dc_qindex_offset. chroma_u_dc_qindex_offset must be [-64 - 63]\n"), true},
        {"63 u ac", [](Cfg &c) { c.chroma_u_ac_qindex_offset = 64; },
         e(" : Invalid chroma_u_ac_qindex_offset. chroma_u_ac_qindex_offset must be [-64 - 63]\n"), true},
        {"64 v dc", [](Cfg &c) { c.chroma_v_dc_qindex_offset = 64; },
         e(" : Invalid chroma_v_dc_qindex_offset. chroma_v_dc_qindex_offset must be [-64 - 63]\n"), true},
        {"65 v ac", [](Cfg &c) { c.chroma_v_ac_qindex_offset = INT32_MIN; },
         e(" : Invalid chroma_v_ac_qindex_offset. chroma_v_ac_qindex_offset must be [-64 - 63]\n"), true},
        {"66 chroma layer offsets", [](Cfg &c) { c.chroma_qindex_offsets[2] = 64; },
         e(" : Invalid chroma_qindex_offsets. chroma_qindex_offsets must be [-64 - 63]\n"), true},
        {"67 startup qp offset", [](Cfg &c) { c.startup_qp_offset = -64; },
         e(" : Invalid startup_qp_offset. startup_qp_offset must be [-63 - 63]\n"), true},
        {"68 stat report", [](Cfg &c) { c.enable_stat_report = 1; },
         warn("Instances 1: Enabling StatReport can decrease encoding speed\n"), false},
        {"69 stat report 2", [](Cfg &c) { c.enable_stat_report = 2; },
         e(" : Invalid StatReport. StatReport must be [0 - 1]\n"), true},
        {"70 scm", [](Cfg &c) { c.screen_content_mode = 3; },
         e(" : Invalid screen_content_mode. screen_content_mode must be [0 - 2]\n"), true},
        {"71 aq", [](Cfg &c) { c.enable_adaptive_quantization = 3; },
         e(" : Invalid enable_adaptive_quantization. enable_adaptive_quantization must be [0-2]\n"), true},
        {"72 bit depth 9", [](Cfg &c) { c.encoder_bit_depth = 9; },
         e(": Encoder Bit Depth shall be only 8 or 10 \n"), true},
        {"72 73 bit depth 12", [](Cfg &c) { c.encoder_bit_depth = 12; },
         e(": Encoder Bit Depth shall be only 8 or 10 \n") +
             e(": The encoder bit depth shall be equal to 8 or 10 for Main/High Profile\n"),
         true},
        {"74 profile 2 422", [](Cfg &c) { c.profile = 2, c.encoder_color_format = 2; }, r74, true},
        {"74 75 main 444", [](Cfg &c) { c.encoder_color_format = 3; },
         r74 + e(": Non 420 color format requires profile 1 or 2\n"), true},
        {"76 high 420", [](Cfg &c) { c.profile = 1; }, e(": Profile 1 requires 4:4:4 color format\n"), true},
        {"77 professional 420", [](Cfg &c) { c.profile = 2; },
         e(": Profile 2 bit-depth < 10 requires 4:2:2 color format\n"), true},
        {"78 asm", [](Cfg &c) { c.use_cpu_flags = 0x8000000000000000ull; },
         e(": param '--asm' have invalid value.\nValue should be [0 - 11] or [c, mmx, sse, sse2, sse3, ssse3, "
           "sse4_1, sse4_2, avx, avx2, avx512, avx512icl, max]\n"),
         true},
        {"79 socket 2", [](Cfg &c) { c.target_socket = 2; },
         e(": Invalid target_socket. target_socket must be [-1 - 1] \n"), true},
        {"79 socket -2", [](Cfg &c) { c.target_socket = -2; },
         e(": Invalid target_socket. target_socket must be [-1 - 1] \n"), true},
        {"80 cdef 5", [](Cfg &c) { c.enable_cdef = 5; },
         e(": Invalid CDEF level [0 - 4, -1 for auto], your input: 5\n"), true},
        {"80 cdef -2", [](Cfg &c) { c.enable_cdef = -2; },
         e(": Invalid CDEF level [0 - 4, -1 for auto], your input: -2\n"), true},
        {"81 restoration", [](Cfg &c) { c.enable_restoration = 2; },
         e(": Invalid restoration flag [0 - 1, -1 for auto], your input: 2\n"), true},
        {"82 mfmv", [](Cfg &c) { c.enable_mfmv = -2; },
         e(": Invalid motion field motion vector flag [0/1 or -1 for auto], your input: -2\n"), true},
        {"83 fast decode", [](Cfg &c) { c.fast_decode = 3; },
         e(": Invalid fast decode flag [0 - 2, 0 for no decoder-targeted optimization], your input: 3\n"), true},
        {"84 tune", [](Cfg &c) { c.tune = 3; },
         e(": Invalid tune flag [0 - 2, 0 for VQ, 1 for PSNR and 2 for SSIM], your input: 3\n"), true},
        {"85 ssim vbr", [](Cfg &c) { c.tune = 2, c.rate_control_mode = 1; },
         e(": tune SSIM only supports CRF rate control mode currently\n"), true},
        {"85 ssim low delay", [](Cfg &c) { c.tune = 2, c.pred_structure = 1; },
         e(": tune SSIM only supports CRF rate control mode currently\n"), true},
        {"86 ssim", [](Cfg &c) { c.tune = 2; },
         w(": tune ssim (2) is supported for testing and debugging purposes.This configuration should not be used "
           "for any benchmarking analysis at this stage\n"),
         false},
        {"87 superres mode", [](Cfg &c) { c.superres_mode = 5; },
         e(": invalid superres-mode 5, should be in the range [0 - 4]\n"), true},
        {"88 superres first pass", [](Cfg &c) { c.superres_mode = 1, c.pass = 1; },
         e(": superres is not supported for 2-pass\n"), true},
        {"88 superres with stats", [](Cfg &c) { c.superres_mode = 4, c.rc_stats_buffer.size = 56; },
         e(": superres is not supported for 2-pass\n"), true},
        {"resize first pass", [](Cfg &c) { c.resize_mode = 1, c.resize_denom = 12, c.pass = 1; },
         e(": resize is not supported for 2-pass\n"), true},
        {"resize with stats", [](Cfg &c) { c.resize_mode = 4, c.rc_stats_buffer.size = 56; },
         e(": resize is not supported for 2-pass\n"), true},
        {"89 qthres", [](Cfg &c) { c.superres_qthres = 64; },
         e(": invalid superres-qthres 64, should be in the range [0 - 63] \n"), true},
        {"90 kf qthres", [](Cfg &c) { c.superres_kf_qthres = 64; },
         e(": invalid superres-kf-qthres 64, should be in the range [0 - 63] \n"), true},
        {"91 kf denom", [](Cfg &c) { c.superres_kf_denom = 7; },
         e(": invalid superres-kf-denom 7, should be in the range [8 - 16] \n"), true},
        {"92 denom", [](Cfg &c) { c.superres_denom = 17; },
         e(": invalid superres-denom 17, should be in the range [8 - 16] \n"), true},
        {"93 resize mode", [](Cfg &c) { c.resize_mode = 5; },
         "Error instance 1: invalid resize-mode 5, should be in the range [0 - 4]\n", true},
        {"94 resize kf denom", [](Cfg &c) { c.resize_kf_denom = 17; },
         "Error instance 1: invalid resize-kf-denom 17, should be in the range [8 - 16] \n", true},
        {"95 resize denom", [](Cfg &c) { c.resize_denom = 7; },
         "Error instance 1: invalid resize-denom 7, should be in the range [8 - 16] \n", true},
        {"scaling event denominators",
         [](Cfg &c) {
             // Both lists are checked entry by entry. The good entries 8 and 16 produce no
             // message, so the log has one line for the 7 and one for the 17, each naming the key
             // to which the list belongs.
             c.frame_resz_events.event_count      = 2;
             c.frame_resz_events.resize_kf_denoms = kf_denoms;
             c.frame_resz_events.resize_denoms    = denoms;
         },
         e(": invalid frame-resz-denoms 7, should be in the range [8 - 16] \n") +
             e(": invalid frame-resz-kf-denoms 17, should be in the range [8 - 16] \n"),
         true},
        {"96 identity matrix", [](Cfg &c) { c.matrix_coefficients = 0; },
         e(": Identity matrix (matrix_coefficient = 0) may be used only with 4:4:4 color format.\n"), true},
        {"97 hierarchical levels 1", [](Cfg &c) { c.hierarchical_levels = 1; }, r97, true},
        {"98 vbr keyint -1", [](Cfg &c) { c.rate_control_mode = 1, c.intra_period_length = -1; },
         r40 + e(": keyint = -1 is not supported for modes other than CRF rate control encoding modes.\n"), true},
        {"99 8k at preset 4", [](Cfg &c) { c.source_width = 7680, c.source_height = 4320, c.enc_mode = 4; },
         e(": 8k+ resolution support is limited to M5 and faster presets.\n") + r117, true},
        {"99 8k avif", [](Cfg &c) { c.source_width = 7680, c.source_height = 4320, c.enc_mode = 4, c.avif = true; },
         r117, false},
        {"99 4k at preset 4", [](Cfg &c) { c.source_width = 4096, c.source_height = 2160, c.enc_mode = 4; }, "",
         false},
        {"100 overlays multi-pass", [](Cfg &c) { c.pass = 1, c.enable_overlays = true; },
         e(": The overlay frames feature is currently not supported with multi-pass encoding\n"), true},
        {"101 pass 3", [](Cfg &c) { c.pass = 3, c.rate_control_mode = 1; },
         e(": 3 pass encode is not supported. --pass has a range of [0-2]\n"), true},
        {"101 pass -1", [](Cfg &c) { c.pass = -1; },
         e(": -1 pass encode is not supported. --pass has a range of [0-2]\n"), true},
        {"102 open gop multi-pass", [](Cfg &c) { c.pass = 1, c.intra_refresh_type = 1; },
         e(": Multi-pass encode only supports closed-gop configurations.\n"), true},
        {"103 crf multi-pass", [](Cfg &c) { c.pass = 2; }, e(": CRF does not support Multi-pass. Use single pass\n"),
         true},
        {"104 aq off with rc", [](Cfg &c) { c.enable_adaptive_quantization = 0, c.rate_control_mode = 1; },
         e(": Adaptive quantization can not be turned OFF when RC ON\n"), true},
        {"105 sframe dist", [](Cfg &c) { c.sframe_dist = -1; },
         err("Error instance 1: switch frame interval must be >= 0\n"), true},
        {"106 sframe flat", [](Cfg &c) { c.sframe_dist = 1, c.hierarchical_levels = 0; },
         r97 + err("Error instance 1: switch frame feature does not support flat IPPP\n"), true},
        {"107 sframe mode", [](Cfg &c) { c.sframe_dist = 1, c.sframe_mode = 3; },
         err("Error instance 1: invalid switch frame mode 3, should be in the range [1 - 2]\n"), true},
        {"108 aq 1", [](Cfg &c) { c.enable_adaptive_quantization = 1; },
         w(": The adaptive quantization mode using segmentation is at a support level only to be available for "
           "demos, experimentation, and further development uses and should not be used for benchmarking until "
           "fully implemented.\n"),
         false},
        {"109 primaries 0", [](Cfg &c) { c.color_primaries = 0; },
         w(": value 0 for color_primaries is reserved and not recommended for usage.\n"), false},
        {"109 primaries 3", [](Cfg &c) { c.color_primaries = 3; },
         w(": value 3 for color_primaries is reserved and not recommended for usage.\n"), false},
        {"109 primaries 13", [](Cfg &c) { c.color_primaries = 13; },
         w(": value 13 for color_primaries is reserved and not recommended for usage.\n"), false},
        {"109 primaries 21", [](Cfg &c) { c.color_primaries = 21; },
         w(": value 21 for color_primaries is reserved and not recommended for usage.\n"), false},
        {"109 primaries 23", [](Cfg &c) { c.color_primaries = 23; },
         w(": value 23 for color_primaries is reserved and not recommended for usage.\n"), false},
        {"109 primaries 12 and 22", [](Cfg &c) { c.color_primaries = 12; }, "", false},
        {"109 primaries 22", [](Cfg &c) { c.color_primaries = 22; }, "", false},
        {"110 transfer 3", [](Cfg &c) { c.transfer_characteristics = 3; },
         w(": value 3 for transfer_characteristics is reserved and not recommended for usage.\n"), false},
        {"110 transfer 19", [](Cfg &c) { c.transfer_characteristics = 19; },
         w(": value 19 for transfer_characteristics is reserved and not recommended for usage.\n"), false},
        {"111 matrix 3", [](Cfg &c) { c.matrix_coefficients = 3; },
         w(": value 3 for matrix_coefficients is reserved and not recommended for usage.\n"), false},
        {"111 matrix 15", [](Cfg &c) { c.matrix_coefficients = 15; },
         w(": value 15 for matrix_coefficients is reserved and not recommended for usage.\n"), false},
        // Eight bits each in the sequence header: 255 is only reserved, 256 does not fit.
        {"primaries 255", [](Cfg &c) { c.color_primaries = 255; },
         w(": value 255 for color_primaries is reserved and not recommended for usage.\n"), false},
        {"primaries 256", [](Cfg &c) { c.color_primaries = 256; },
         e(" : Invalid color_primaries. color_primaries must be [0 - 255]\n"), true},
        {"primaries 265", [](Cfg &c) { c.color_primaries = 265; },
         e(" : Invalid color_primaries. color_primaries must be [0 - 255]\n"), true},
        {"transfer 255", [](Cfg &c) { c.transfer_characteristics = 255; },
         w(": value 255 for transfer_characteristics is reserved and not recommended for usage.\n"), false},
        {"transfer 256", [](Cfg &c) { c.transfer_characteristics = 256; },
         e(" : Invalid transfer_characteristics. transfer_characteristics must be [0 - 255]\n"), true},
        {"matrix 255", [](Cfg &c) { c.matrix_coefficients = 255; },
         w(": value 255 for matrix_coefficients is reserved and not recommended for usage.\n"), false},
        {"matrix 0xFFFFFFFF", [](Cfg &c) { c.matrix_coefficients = 0xFFFFFFFF; },
         e(" : Invalid matrix_coefficients. matrix_coefficients must be [0 - 255]\n"), true},
        {"all three 300", [](Cfg &c) { c.color_primaries = c.transfer_characteristics = c.matrix_coefficients = 300; },
         e(" : Invalid color_primaries. color_primaries must be [0 - 255]\n") +
             e(" : Invalid transfer_characteristics. transfer_characteristics must be [0 - 255]\n") +
             e(" : Invalid matrix_coefficients. matrix_coefficients must be [0 - 255]\n"),
         true},
        {"color range 1", [](Cfg &c) { c.color_range = 1; }, "", false},
        {"color range 2", [](Cfg &c) { c.color_range = 2; },
         e(" : Invalid color_range. color_range must be [0 - 1]\n"), true},
        {"112 chroma position 3", [](Cfg &c) { c.chroma_sample_position = 3; },
         w(": value 3 for chroma_sample_position is reserved and not recommended for usage.\n"), false},
        {"113 chroma position 4", [](Cfg &c) { c.chroma_sample_position = 4; },
         e(": chroma sample position 4 is unknown.\n"), true},
        {"114 film grain fast preset", [](Cfg &c) { c.film_grain_denoise_strength = 10; },
         w(": It is recommended to not use Film Grain for presets greater than 6 as it produces a significant compute "
           "overhead. This combination should only be used for debug purposes.\n"),
         false},
        {"114 film grain preset 6", [](Cfg &c) { c.film_grain_denoise_strength = 10, c.enc_mode = 6; }, "", false},
        {"115 film grain strength", [](Cfg &c) { c.film_grain_denoise_strength = 51, c.enc_mode = 6; },
         e(": Film grain denoise strength is only supported for values between [0,50]\n"), true},
        {"116 denoise apply", [](Cfg &c) { c.film_grain_denoise_apply = 2; },
         e(": The film grain denoise apply signal can only have a value of 0 or 1\n"), true},
        {"117 8k", [](Cfg &c) { c.source_width = 7680, c.source_height = 4320; }, r117, false},
        {"118 tune 0 low delay", [](Cfg &c) { c.pred_structure = 1, c.tune = 0; },
         w(": Tune 0 is not applicable for low-delay, tune will be forced to 1.\n"), false,
         [](const Cfg &c) { EXPECT_EQ(1, c.tune); }},
        {"119 superres low delay", [](Cfg &c) { c.pred_structure = 1, c.superres_mode = 1; },
         e(": Superres is not supported for low-delay.\n"), true},
        {"120 overlays low delay", [](Cfg &c) { c.pred_structure = 1, c.enable_overlays = true; },
         e(": Overlay is not supported for low-delay.\n"), true},
        {"121 scene change", [](Cfg &c) { c.scene_change_detection = 1; },
         warn("RYX-AV1 has an integrated mode decision mechanism to handle scene changes and will not insert a key "
              "frame at scene changes\n"),
         false, [](const Cfg &c) { EXPECT_EQ(0u, c.scene_change_detection); }},
        {"122 tiles", [](Cfg &c) { c.tile_columns = 1; }, r122, false},
        {"123 fast decode tune 0", [](Cfg &c) { c.tune = 0, c.fast_decode = 1; },
         warn("--fast - decode has been developed and optimized with --tune 1. Please use it with caution when "
              "encoding with --tune 0. You can also consider using --tile-columns 1 if you are targeting a high "
              "quality encode and a multi-core high-performance decoder HW\n"),
         false},
        {"124 qm levels", [](Cfg &c) { c.enable_qm = true, c.qm_max = 5; },
         e(":  Min quant matrix level must not greater than max quant matrix level\n"), true},
        {"124 qm off", [](Cfg &c) { c.qm_max = 5; }, "", false},
        {"125 chroma qm levels", [](Cfg &c) { c.enable_qm = true, c.chroma_qm_max = 5; },
         e(":  Min chroma quant matrix level must not greater than max chroma quant matrix level\n"), true},
        {"qm-min level", [](Cfg &c) { c.qm_min = 16, c.qm_max = 16; },
         e(": invalid qm-min 16, should be in the range [0 - 15] \n") +
             e(": invalid qm-max 16, should be in the range [0 - 15] \n"),
         true},
        {"chroma qm levels", [](Cfg &c) { c.chroma_qm_min = 200, c.chroma_qm_max = 255; },
         e(": invalid chroma-qm-min 200, should be in the range [0 - 15] \n") +
             e(": invalid chroma-qm-max 255, should be in the range [0 - 15] \n"),
         true},
        {"126 startup mg 1", [](Cfg &c) { c.startup_mg_size = 1; }, e(": Startup MG size supported [0, 2, 3, 4]\n"),
         true},
        {"127 startup mg above levels", [](Cfg &c) { c.startup_mg_size = 4, c.hierarchical_levels = 3; },
         e(": Startup MG size must less than or equal to hierarchical levels\n"), true},
        {"128 startup mg vbr", [](Cfg &c) { c.startup_mg_size = 2, c.rate_control_mode = 1; },
         e(": Startup MG size feature only supports CRF/CQP rate control mode\n"), true},
        {"129 startup qp offset vbr", [](Cfg &c) { c.startup_qp_offset = 5, c.rate_control_mode = 1; },
         e(": Startup QP offset only supports CRF/CQP rate control mode\n"), true},
        {"130 boost strength 0", [](Cfg &c) { c.variance_boost_strength = 0; },
         e(": Variance Boost strength must be between 1 and 4\n"), true},
        {"130 boost strength 5", [](Cfg &c) { c.variance_boost_strength = 5; },
         e(": Variance Boost strength must be between 1 and 4\n"), true},
        {"131 octile 0", [](Cfg &c) { c.variance_octile = 0; }, e(": Variance Boost octile must be between 1 and 8\n"),
         true},
        {"131 octile 9", [](Cfg &c) { c.variance_octile = 9; }, e(": Variance Boost octile must be between 1 and 8\n"),
         true},
        {"132 tf strength", [](Cfg &c) { c.tf_strength = 5; },
         e(": Temporal filtering strength must be between 0 and 4\n"), true},
        {"enable_tf 3", [](Cfg &c) { c.enable_tf = 3; }, e(" : Invalid enable_tf. enable_tf must be [0 - 2]\n"), true},
        {"enable_tf 2", [](Cfg &c) { c.enable_tf = 2; }, "", false},
        {"133 boost curve", [](Cfg &c) { c.variance_boost_curve = 3; },
         e(": Variance Boost curve must be between 0 and 2\n"), true},
        {"134 luminance bias", [](Cfg &c) { c.luminance_qp_bias = 101; },
         e(": Luminance-based QP bias value must be between 0 and 100\n"), true},
        {"135 sharpness 8", [](Cfg &c) { c.sharpness = 8; }, e(": Sharpness level must be between -7 and 7\n"), true},
        {"135 sharpness -8", [](Cfg &c) { c.sharpness = -8; }, e(": Sharpness level must be between -7 and 7\n"),
         true},
        {"instance number", [](Cfg &c) { c.channel_id = 4, c.enc_mode = 14; },
         err("Instance 5: EncoderMode must be in the range of [-1-13]\n"), true},
        {"several at once", [](Cfg &c) { c.enc_mode = 14, c.qp = 64, c.tune = 0, c.fast_decode = 1; },
         e(": EncoderMode must be in the range of [-1-13]\n") + e(": CRF must be [0 - 63]\n") +
             warn("--fast - decode has been developed and optimized with --tune 1. Please use it with caution when "
                  "encoding with --tune 0. You can also consider using --tile-columns 1 if you are targeting a high "
                  "quality encode and a multi-core high-performance decoder HW\n"),
         true},
    };
    // The row's name goes into the trace, because a failure below would otherwise show just the
    // shared lines of this loop.
    for (const CheckCase &k : cases) {
        SCOPED_TRACE(k.name);
        // A new record for each row: verification writes corrections into the record it checks, so
        // reuse would carry them, and the row's own change, into the next one.
        Cfg c = resolved_defaults();
        k.change(c);
        LogCapture log;
        EXPECT_EQ(k.fails ? UD_ErrorBadParameter : UD_ErrorNone, verify_configuration(&c));
        // The whole log is compared, so an extra, missing or reordered message fails even when the
        // return code is right. When a new check is added to verification, rows that trip it by
        // accident show up here.
        EXPECT_EQ(k.log, log.text());
        if (k.after)
            k.after(c);
    }
}

// The application's unchanged defaults plus a picture size pass once the
// automatic values are resolved: the configuration that every caller starts from.
TEST(EncSettingsVerify, ParsedSettingsPass) {
    // Puts the parser and the checks together: what the one stores, the other must accept. "5s" is
    // a telling case, as it leaves a length of 5 with the seconds flag set, and that pair has to
    // pass unresolved.
    Cfg c = resolved_defaults();
    for (const auto &kv : std::vector<std::pair<const char *, const char *>>{
             {"preset", "4"}, {"crf", "30"}, {"keyint", "5s"}, {"tile-columns", "1"}, {"fast-decode", "1"},
             {"enable-qm", "1"}, {"qm-min", "0"}, {"chroma-qm-max", "15"}, {"color-primaries", "bt709"},
             {"mastering-display", "G(0.265,0.690)B(0.150,0.060)R(0.680,0.320)WP(0.3127,0.3290)L(1000,0.0001)"}})
        ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_parse_parameter(&c, kv.first, kv.second)) << kv.first;
    // Captures at error level, so warnings do not count in this test: it asks that the settings
    // are accepted, not that they are free of advice.
    LogCapture log(RYX_LOG_ERROR);
    EXPECT_EQ(UD_ErrorNone, verify_configuration(&c));
    EXPECT_EQ("", log.text());
}

// ---------------------------------------------------------------------------
// Print-out

const char *const rule = "-------------------------------------------\n";

// Fixes the complete print-out for the base record, tabs and trailing spaces included. Several
// numbers are derived: tier 0 and level 0 print as "(auto)", and the intra period 159 prints as a
// gop size of 160.
TEST(EncSettingsPrint, DefaultsAt1280x720) {
    const Cfg  c = resolved_defaults();
    LogCapture log;
    print_configuration(&c, true);
    // Each line is logged by itself and so carries its own tag, which is why info() is applied
    // line by line and not once to the block. The closing rule is the same text as the opening
    // one.
    EXPECT_EQ(info(rule) + info("RYX [config]: main profile\ttier (auto)\tlevel (auto)\n") +
                  info("RYX [config]: width / height / fps numerator / fps denominator \t\t: 1280 / 720 / 60000 / "
                       "1000\n") +
                  info("RYX [config]: bit-depth / color format \t\t\t\t\t: 8 / YUV420\n") +
                  info("RYX [config]: preset / tune / pred struct \t\t\t\t\t: 8 / PSNR / random access\n") +
                  info("RYX [config]: gop size / mini-gop size / key-frame type \t\t\t: 160 / 32 / key frame\n") +
                  info("RYX [config]: BRC mode / rate factor \t\t\t\t\t: CRF / 35 \n") +
                  info("RYX [config]: AQ mode / Variance Boost \t\t\t\t\t: 2 / 0\n") +
                  info("RYX [config]: sharpness / luminance-based QP bias \t\t\t\t: 0 / 0\n") + info(rule),
              log.text());
}

// In the first pass the settings of the final encode are not printed: a single line stands between
// the two rules. The exact comparison also proves that the usual lines are absent.
TEST(EncSettingsPrint, FirstPass) {
    Cfg c  = resolved_defaults();
    c.pass = 1;
    LogCapture log;
    print_configuration(&c, true);
    EXPECT_EQ(info(rule) + info("RYX [config]: preset \t\t\t\t\t\t\t: Pass 1\n") + info(rule), log.text());
}

// The print-out goes through the log at info level, so a log limited to warnings must stay empty
// even though the function is called as usual.
TEST(EncSettingsPrint, BelowInfoNothingIsPrinted) {
    const Cfg  c = resolved_defaults();
    LogCapture log(RYX_LOG_WARN);
    print_configuration(&c, true);
    EXPECT_EQ("", log.text());
}

// Variants: the lines that must appear, and those that must not.
TEST(EncSettingsPrint, Variants) {
    // Compares parts of the text rather than the whole of it, so that a row names what its change
    // affects and nothing else. The flag passed as the second argument of the print function is
    // part of the row: with false the base record is shown as CQP instead of CRF.
    const struct {
        const char                *name;
        std::function<void(Cfg &)>  change;
        bool                       tpl;
        std::vector<std::string>   present, absent = {};
    } cases[] = {
        {"tier and level", [](Cfg &c) { c.tier = 1, c.level = 51; }, true,
         {"RYX [config]: main profile\ttier 1\tlevel 5.1\n"}},
        {"names",
         [](Cfg &c) {
             // Two lengths are derived here: an intra period of -1 prints as a gop size of 0,
             // since one is added, and two hierarchical levels print as a mini-gop of 1 << 2 = 4.
             c.profile = 2, c.encoder_color_format = 2, c.encoder_bit_depth = 10, c.enc_mode = -1, c.tune = 0,
             c.pred_structure = 1, c.intra_refresh_type = 1, c.hierarchical_levels = 2, c.intra_period_length = -1;
         },
         true,
         {"RYX [config]: professional profile\ttier (auto)\tlevel (auto)\n",
          "RYX [config]: bit-depth / color format \t\t\t\t\t: 10 / YUV422\n",
          "RYX [config]: preset / tune / pred struct \t\t\t\t\t: -1 / VQ / low delay\n",
          "RYX [config]: gop size / mini-gop size / key-frame type \t\t\t: 0 / 4 / FWD key frame\n"}},
        {"unknown names",
         [](Cfg &c) {
             // Printing does not rely on an earlier verification: numbers outside the known ranges
             // must give an "Unknown" text and not an index past the end of a name table. Tune 2
             // is a known value and still prints as SSIM.
             c.profile = 3, c.encoder_color_format = 4, c.tune = 2, c.pred_structure = 0, c.intra_refresh_type = 0;
         },
         true,
         {"RYX [config]: Unknown profile\t", ": 8 / Unknown color format\n",
          ": 8 / SSIM / Unknown pred structure\n", ": 160 / 32 / Unknown key frame type\n"}},
        {"lossless", [](Cfg &c) { c.lossless = true, c.rate_control_mode = 1; }, true,
         {"RYX [config]: BRC mode\t\t\t\t\t\t\t: Lossless Coding \n"}, {"VBR"}},
        {"vbr", [](Cfg &c) { c.rate_control_mode = 1, c.target_bit_rate = 5000999; }, true,
         {"RYX [config]: BRC mode / target bitrate (kbps)\t\t\t\t: VBR / 5000 \n", "AQ mode / Variance Boost"}},
        {"cbr", [](Cfg &c) { c.rate_control_mode = 2, c.target_bit_rate = 800000; }, true,
         {"RYX [config]: BRC mode / target bitrate (kbps)\t\t\t\t: CBR / 800\n"}, {"AQ mode"}},
        {"capped crf", [](Cfg &c) { c.max_bit_rate = 3000000; }, true,
         {"RYX [config]: BRC mode / rate factor / max bitrate (kbps)\t\t\t: capped CRF / 35 / 3000\n"}},
        {"cqp", [](Cfg &) {}, false, {"RYX [config]: BRC mode / CQP Assignment \t\t\t\t\t: CQP / 35 \n"}},
        {"cqp capped", [](Cfg &c) { c.max_bit_rate = 3000000; }, false,
         {"RYX [config]: BRC mode / CQP Assignment / max bitrate (kbps)\t\t\t: CQP / 35 / 3000\n"}},
        {"variance boost without tpl",
         [](Cfg &c) {
             // With the flag false the plain record would be shown as CQP, but variance boost
             // makes the print-out say CRF again. The boost line grows as well: beside the mode it
             // lists the strength, the octile and the curve as 3, 5 and 1.
             c.enable_variance_boost = true, c.variance_boost_strength = 3, c.variance_octile = 5,
             c.variance_boost_curve = 1;
         },
         false,
         {"RYX [config]: BRC mode / rate factor \t\t\t\t\t: CRF / 35 \n",
          "RYX [config]: AQ mode / Variance Boost strength / octile / curve \t\t: 2 / 3 / 5 / 1\n"}},
        {"other rc mode", [](Cfg &c) { c.rate_control_mode = 3; }, true, {"AQ mode / Variance Boost"}, {"BRC"}},
        {"film grain", [](Cfg &c) { c.film_grain_denoise_strength = 12, c.film_grain_denoise_apply = 1; }, true,
         {"RYX [config]: film grain synth / denoising / level \t\t\t\t: 1 / 1 / 12\n"}},
        {"sharpness and bias", [](Cfg &c) { c.sharpness = -3, c.luminance_qp_bias = 40; }, true,
         {"RYX [config]: sharpness / luminance-based QP bias \t\t\t\t: -3 / 40\n"}},
        {"tf strength", [](Cfg &c) { c.tf_strength = 1; }, true,
         {"RYX [config]: temporal filtering strength \t\t\t\t\t: 1\n"}},
        {"adaptive tf", [](Cfg &c) { c.enable_tf = 2, c.tf_strength = 1; }, true,
         {"RYX [config]: temporal filtering strength \t\t\t\t\t: auto\n"}},
        {"tf off", [](Cfg &c) { c.enable_tf = 0, c.tf_strength = 1; }, true, {}, {"temporal filtering"}},
    };
    // Each variant has its own record and its own capture, so a line printed for one row cannot
    // satisfy the search of another. The record is not verified first, which lets rows use values
    // that verification would refuse.
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        Cfg c = resolved_defaults();
        k.change(c);
        LogCapture log;
        print_configuration(&c, k.tpl);
        const std::string text = log.text();
        // Both lists are searched as substrings, and the captured text is added to the message of
        // a failure. An absent part can be as short as "VBR": the lossless row sets mode 1 and
        // must still not mention it.
        for (const std::string &line : k.present) EXPECT_NE(std::string::npos, text.find(line)) << line << text;
        for (const std::string &part : k.absent) EXPECT_EQ(std::string::npos, text.find(part)) << part << text;
    }
}

// ---------------------------------------------------------------------------
// Version

TEST(EncSettingsVersion, TextAndBanner) {
    // The version changes with releases, so the test checks its form and then uses the string
    // itself to build the expected banner. Six characters is the shortest possible text, a "v"
    // with three one-digit numbers and two dots.
    const std::string v = ryx_av1_get_version();
    ASSERT_GE(v.size(), 6u);
    EXPECT_EQ('v', v[0]);
    unsigned major, minor, patch;
    char     tail;
    // The result must be exactly 3. The extra %c at the end would take a character left after the
    // patch number and make the result 4, so a suffix is refused as surely as a missing number.
    EXPECT_EQ(3, sscanf(v.c_str(), "v%u.%u.%u%c", &major, &minor, &patch, &tail)) << v;

    LogCapture log;
    ryx_av1_print_version();
    const std::string text = log.text();
    // The build line contains text that depends on the compiler and the day, so the banner cannot
    // be compared as a whole. It is checked at its fixed places instead: a position of 0 means
    // that the log starts with the rule and the version line.
    EXPECT_EQ(0u, text.find(info(rule) + info("RYX [version]:\tRYX-AV1 Encoder Lib " + v + "\n") +
                            info("RYX [build]  :\t")));
    EXPECT_NE(std::string::npos, text.find(" 64 bit\n" + info("LIB Build date: ")));
    // The last occurrence of the rule must begin exactly its own length before the end, so nothing
    // may be logged after the closing rule.
    EXPECT_EQ(text.size() - info(rule).size(), text.rfind(info(rule)));
}

} // namespace
