/*
 * Judges one encoder configuration before encoding, comparing single settings with their limits
 * and then combinations of settings with one another. Problems go to the log as they are found,
 * and a local flag collects them into the single status returned at the end. The configuration is
 * also an output: a few unsuitable settings are replaced with a usable value instead of being
 * refused. Later checks read the replaced values, so the order of the blocks is part of the
 * behaviour. Two helpers judge the first-pass statistics and the film grain table and give back a
 * text when they object.
 */
#include <cstdint>
#include <initializer_list>

#include "common/definitions.h"
#include "enc_settings.h"
#include "filters/film_grain.h"
#include "rate_control/firstpass.h"
#include "base/ryx_log.h"

// Every check runs even after an earlier one failed, so that the application
// sees all problems at once.
#define CFG_ERROR(...) (RYX_LOG_ERR(__VA_ARGS__), failed = true)
// Like CFG_ERROR this is one comma expression that also sets the caller's local failed, so it can
// stand as the whole body of an if without braces. The message goes straight to log_message with a
// null tag.
#define CFG_UNTAGGED_ERROR(...) (log_message(RYX_LOG_ALL, nullptr, __VA_ARGS__), failed = true)
// Logs without touching failed: a configuration that draws nothing but warnings is still accepted.
#define CFG_WARN(...) RYX_LOG_WRN(__VA_ARGS__)

namespace {
// Both ends are included. Arguments widen to 64 bits first, so an unsigned 32-bit 0xFFFFFFFF is
// compared as 4294967295 and does not pass for -1.
bool in_range(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

// A setting with its allowed range, for the rows that share one message.
struct NamedRange {
    const char *key;
    // Wide enough for signed and unsigned 32-bit settings alike, so a huge unsigned value stays
    // huge and is printed as it was given.
    int64_t     value;
    int         lo, hi;
    bool        valid() const { return in_range(value, lo, hi); }
};
} // namespace

// The pointer is used without a null test, so the caller must pass a real configuration.
// Replacements made along the way stay in it even when the result is UD_ErrorBadParameter, and a
// caller that needs its original values must keep a copy.
extern "C" UdErrorType verify_configuration(UdRyxAv1EncConfiguration *c) {
    // Messages show channel_id plus one, so channel 0 is reported as instance 1.
    const unsigned ch     = c->channel_id + 1;
    bool           failed = false;

    // The picture and frame-rate checks read the full-width fields: a 16-bit
    // copy of the size or a 32-bit frame-rate product would wrap into range.
    const uint32_t width  = c->source_width;
    const uint32_t height = c->source_height;
    // A forced maximum wins. Without one, switch frames open the maximum to the largest supported
    // size, and otherwise it equals the source, in which case the comparison of source with
    // maximum further down cannot fail.
    const uint32_t max_w  = c->forced_max_frame_width ? c->forced_max_frame_width
                                                      : c->sframe_dist > 0 ? 16384 : width;
    const uint32_t max_h  = c->forced_max_frame_height ? c->forced_max_frame_height
                                                       : c->sframe_dist > 0 ? 8704 : height;
    // The cast has to come before the multiplication: 65536 x 65536 is 0 in 32 bits and would slip
    // under the area limits below.
    const uint64_t area   = (uint64_t)width * height;
    // Frames per second with 16 fractional bits, of which the lower 8 are zero because the
    // division is done at 8 bits. 30000/1001 gives 7672, shifted to 1964032, or 29.96875. A zero
    // numerator or denominator gives 0, which avoids a division by zero and is reported below.
    const uint64_t frame_rate = c->frame_rate_numerator && c->frame_rate_denominator
        ? ((uint64_t)c->frame_rate_numerator * 256 / c->frame_rate_denominator) << 8
        : 0;
    // buf_sz - 1 without signed overflow (buf_sz itself may be out of range).
    const unsigned buf_sz_minus_1 = (unsigned)((uint64_t)c->buf_sz - 1);

    // Adding 1 moves the lowest preset, -1, to 0, and the unsigned cast turns anything just below
    // it into a large number: -2 becomes 255. One comparison thus covers both ends, and 13 + 1 =
    // 14 still passes.
    if ((uint8_t)(c->enc_mode + 1) > 14)
        CFG_ERROR("Instance %u: EncoderMode must be in the range of [-1-%d]\n", ch, 13);
    if (width < 4)
        CFG_ERROR("Instance %u: Source Width must be at least 4\n", ch);
    if (height < 4)
        CFG_ERROR("Instance %u: Source Height must be at least 4\n", ch);
    if (c->pred_structure < PRED_LOW_DELAY || c->pred_structure > PRED_RANDOM_ACCESS)
        CFG_ERROR("Instance %u: Pred Structure must be [%d (low delay) or %d (random access)]\n", ch, 1, 2);
    if (c->pred_structure == PRED_LOW_DELAY && c->pass > 0)
        CFG_ERROR("Instance %u: Multi-passes is not support with Low Delay mode \n", ch);
    if (!in_range(c->buf_sz, 20, 10000))
        CFG_ERROR("Instance %u: The maximum buffer size must be between [20, 10000]\n", ch);
    // The relation to buf_sz is only tested for a value that is in range, so one bad initial size
    // does not draw both an error and a warning.
    if (!in_range(c->buf_initial_sz, 20, 10000)) {
        CFG_ERROR("Instance %u: The initial buffer size must be between [20, 10000] \n", ch);
    } else if (c->buf_initial_sz >= c->buf_sz) {
        CFG_WARN("The initial buffer size must be less than maximum buffer size. Defaulting initial buffer size to "
                 "maximum buffer size - 1 (%u)\n",
                 buf_sz_minus_1);
        // With buf_sz 1000, an initial size of 1000 or 1500 becomes 999. When buf_sz is itself out
        // of range the result is of no use, but the call has already failed by then.
        c->buf_initial_sz = (int64_t)((uint64_t)c->buf_sz - 1);
    }
    if (!in_range(c->buf_optimal_sz, 20, 10000)) {
        CFG_ERROR("Instance %u: The optimal buffer size must be between [20, 10000]\n", ch);
    } else if (c->buf_optimal_sz >= c->buf_sz) {
        CFG_WARN("The optimal buffer size must be less than maximum buffer size. Defaulting optimal buffer size to "
                 "maximum buffer size - 1 (%u)\n",
                 buf_sz_minus_1);
        // Same rule as for the initial size. The two are adjusted independently, so both may end
        // at buf_sz - 1.
        c->buf_optimal_sz = (int64_t)((uint64_t)c->buf_sz - 1);
    }
    if (c->overshoot_pct > 100)
        CFG_ERROR("Instance %u: The overshoot percentage must be between [0, 100] \n", ch);
    if (c->mbr_overshoot_pct > 100)
        CFG_ERROR("Instance %u: The max bitrate overshoot percentage must be between [0, 100] \n", ch);
    if (c->undershoot_pct > 100)
        CFG_ERROR("Instance %u: The undershoot percentage must be between [0, 100] \n", ch);
    // The limit is in bits per second and the message in kbps: 100000000 is 100000 kbps. The
    // maximum bit rate below uses the same units.
    if (c->target_bit_rate > 100000000)
        CFG_ERROR("Instance %u: The target bit rate must be between [0, 100000] kbps \n", ch);
    if (c->max_bit_rate > 100000000)
        CFG_ERROR("Instance %u: The maximum bit rate must be between [0, 100000] kbps \n", ch);
    if (c->maxsection_pct > 10000)
        CFG_ERROR("Instance %u: The max section percentage must be between [0, 10000] \n", ch);
    if (c->minsection_pct > 100)
        CFG_ERROR("Instance %u: The min section percentage must be between [0, 100] \n", ch);
    // Needs VBR together with an intra period of 119 or more, so the negative periods are refused
    // too.
    if (c->gop_constraint_rc && !(c->rate_control_mode == RC_MODE_VBR && c->intra_period_length >= 119))
        CFG_ERROR("Instance %u: Gop constraint rc is only supported with VBR mode when Gop size is greater than 119 \n",
                  ch);
    if (c->gop_constraint_rc)
        CFG_WARN("Instance %u: The GoP constraint RC mode is a work-in-progress project, and is only available for "
                 "demos, experimentation, and further development uses and should not be used for benchmarking until "
                 "fully implemented.\n",
                 ch);
    // Under CBR, or outside random access, the flag is dropped with a warning rather than refused.
    // This test comes first, so VBR with low delay ends here with the flag cleared and gets its
    // error from the rate control checks below; only VBR with random access reaches the error
    // branch.
    if (c->force_key_frames && (c->rate_control_mode == RC_MODE_CBR || c->pred_structure != PRED_RANDOM_ACCESS)) {
        CFG_WARN("Instance %u: Force key frames is now supported for lowdelay but the force_key_frames flag does not "
                 "need to be set be on. Please follow the app samples shown by the FTR_KF_ON_FLY_SAMPLE macro on how to "
                 "use it. force_key_frames will now be set to 0 \n",
                 ch);
        c->force_key_frames = false;
    } else if (c->force_key_frames && c->rate_control_mode == RC_MODE_VBR) {
        CFG_ERROR("Instance %u: Force key frames is not supported for VBR mode \n", ch);
    }
    // A maximum of 0 passes in every mode; any other value is tied to CQP/CRF.
    if (c->rate_control_mode != RC_MODE_CQP_CRF && c->max_bit_rate != 0)
        CFG_ERROR("Instance %u: Max Bitrate only supported with CRF mode\n", ch);
    // Together with the next check this pairs CBR with low delay and VBR with random access.
    // CQP/CRF is accepted with either structure.
    if (c->rate_control_mode == RC_MODE_CBR && c->pred_structure == PRED_RANDOM_ACCESS)
        CFG_ERROR("CBR Rate control is currently not supported for RANDOM_ACCESS, use VBR mode\n");
    if (c->rate_control_mode == RC_MODE_VBR && c->pred_structure == PRED_LOW_DELAY)
        CFG_ERROR("VBR Rate control is currently not supported for LOW_DELAY, use CBR mode\n");
    // A target that differs from the default is taken as a request for a bit rate, which has no
    // place in CQP/CRF. Giving the default value explicitly cannot be told apart from leaving it
    // alone, and passes.
    if (c->rate_control_mode == RC_MODE_CQP_CRF && c->target_bit_rate != RYX_DEFAULT_TARGET_BIT_RATE)
        CFG_ERROR("Instance %u: Target Bitrate only supported when --rc is  1/2 (VBR/CBR). Current --rc: %d\n", ch,
                  c->rate_control_mode);
    if (width > 16384)
        CFG_ERROR("Instance %u: Source Width must be less than or equal to 16384\n", ch);
    if (height > 8704)
        CFG_ERROR("Instance %u: Source Height must be less than or equal to 8704)\n", ch);
    // When the maximum falls back to the source size, a source that is too small is reported here
    // a second time under the Forced Max name. The upper limits below behave the same way.
    if (max_w < 4)
        CFG_ERROR("Instance %u: Forced Max Width must be at least 4\n", ch);
    if (max_h < 4)
        CFG_ERROR("Instance %u: Forced Max Height must be at least 4\n", ch);
    if (max_w > 16384)
        CFG_ERROR("Instance %u: Forced Max Width must be less than or equal to 16384\n", ch);
    if (max_h > 8704)
        CFG_ERROR("Instance %u: Forced Max Height must be less than or equal to 8704)\n", ch);
    // A side of 4 to 63 samples is accepted, but three tools are switched off for it. Sides below
    // 4 have already failed. One short side is enough: 1920x48 takes this path.
    if (in_range(width, 4, 63) || in_range(height, 4, 63)) {
        if (c->enable_adaptive_quantization != 0) {
            CFG_WARN("Instance %u: AQ mode %i is unsupported with source dimensions (%i / %i), setting AQ mode to 0\n",
                     ch, c->enable_adaptive_quantization, (int)width, (int)height);
            // Later checks see this 0. Under VBR or CBR, where adaptive quantization must be on,
            // such a small picture is therefore refused further down.
            c->enable_adaptive_quantization = 0;
        }
        if (c->enable_restoration != 0) {
            CFG_WARN("Instance %u: Restoration Filtering is unsupported with source dimensions (%i / %i), disabling "
                     "Restoration Filtering\n",
                     ch, (int)width, (int)height);
            c->enable_restoration = 0;
        }
        // Switched off without a log message, unlike the two tools above.
        c->enable_tpl_la = 0;
    }
    // One dimension alone is enough to fail, and equality is allowed. The check adds something
    // only when a maximum was forced: with switch frames alone it repeats the absolute limits.
    if (width > max_w || height > max_h)
        CFG_ERROR("Error instance %u: Source Width/Height must be less than or equal to Forced Max Width/Height\n", ch);
    // Levels are written as major times ten plus minor, so 5.1 is 51. The value 0 skips the check.
    if (c->level != 0 && (c->level < 20 || c->level > 73))
        CFG_ERROR("Instance %u: Level must be in the range of [2.0-7.3]\n", ch);
    // The sequence header codes the tier in one bit.
    if (c->tier > 1)
        CFG_ERROR("Instance %u : Invalid tier. tier must be [0 - 1]\n", ch);
    // The limit is the same in either case; adaptive quantization only selects the name used in
    // the message.
    if (c->qp > 63)
        CFG_ERROR("Instance %u: %s must be [0 - %d]\n", ch, c->enable_adaptive_quantization ? "CRF" : "QP", 63);
    // Upper bound only. A later check narrows the accepted range to 2-5, so 6 draws two messages,
    // and 0 or 1 just the later one.
    if (c->hierarchical_levels > 5)
        CFG_ERROR("Instance %u: Hierarchical Levels supported [0-5]\n", ch);
    // This range is applied for CQP/CRF; VBR has its own, stricter lower bound next. The limit
    // 2147483646 is one below the largest signed 32-bit value.
    if ((c->intra_period_length < -2 || c->intra_period_length > 2147483646) && c->rate_control_mode == RC_MODE_CQP_CRF)
        CFG_ERROR("Instance %u: The intra period must be [-2, 2^31-2]  \n", ch);
    if (c->intra_period_length < 0 && c->rate_control_mode == RC_MODE_VBR)
        CFG_ERROR("Instance %u: The intra period must be > 0 for RateControlMode %d \n", ch, c->rate_control_mode);
    if (c->intra_refresh_type < 1 || c->intra_refresh_type > 2)
        CFG_ERROR("Instance %u: Invalid intra Refresh Type [1-2]\n", ch);
    // Such a mode also fails the plain mode check below. This message adds that a multi-pass run
    // was asked for, shown by pass 1 or by statistics being present.
    if (c->rate_control_mode > RC_MODE_CBR && (c->pass == 1 || c->rc_stats_buffer.data))
        CFG_ERROR("Instance %u: Only rate control mode 0~2 are supported for 2-pass \n", ch);
    // The final VBR pass works from the first pass's statistics. Absent data and an empty buffer
    // get their own messages, and the content check that follows leaves out both cases so that
    // they are not reported twice.
    if (c->rate_control_mode == RC_MODE_VBR && c->pass == 2) {
        if (!c->rc_stats_buffer.data)
            CFG_ERROR("Instance %u: RC stats buffer not available \n", ch);
        else if (c->rc_stats_buffer.size == 0)
            CFG_ERROR("Instance %u: RC stats buffer size is 0 \n", ch);
    }
    if (c->pass == 2 && c->rc_stats_buffer.data &&
        !(c->rate_control_mode == RC_MODE_VBR && c->rc_stats_buffer.size == 0)) {
        // Null means the checker has no objection; otherwise the returned text becomes the reason
        // in the message. Outside VBR an empty buffer with non-null data also gets here, so the
        // checker has to cope with size 0.
        if (const char *why = check_pass2_stats(c->rc_stats_buffer.data, c->rc_stats_buffer.size))
            CFG_ERROR("Instance %u: The RC stats buffer cannot be used: %s\n", ch, why);
    }
    if (c->profile > PROFILE_PROFESSIONAL)
        CFG_ERROR("Instance %u: The maximum allowed profile value is 2 \n", ch);
    // 240 fps in this format is 240 x 65536 = 0xF00000, which itself still passes.
    if (frame_rate > 0xF00000)
        CFG_ERROR("Instance %u: The maximum allowed frame rate is 240 fps\n", ch);
    // Also catches rates too low for 8 fractional bits: 1/300 gives 256/300, which truncates to 0.
    // A zero numerator or denominator ends here as well and then draws the more precise message
    // after it.
    if (frame_rate == 0)
        CFG_ERROR("Instance %u: The frame rate should be greater than 0 fps \n", ch);
    if (c->frame_rate_numerator == 0 || c->frame_rate_denominator == 0)
        CFG_ERROR("Instance %u: The frame_rate_numerator and frame_rate_denominator must be greater than 0\n", ch);
    if (c->recode_loop > 4)
        CFG_ERROR("Instance %u: The recode_loop must be [0 - 4] \n", ch);
    if (c->rate_control_mode > RC_MODE_CBR)
        CFG_ERROR("Instance %u: The rate control mode must be [0 - 2] \n", ch);
    // 0xFFFFFFFF is let through as a special value beside the normal range of 0 to 120.
    if (c->look_ahead_distance > 120 && c->look_ahead_distance != 0xFFFFFFFF)
        CFG_ERROR("Instance %u: The lookahead distance must be [0 - %d] \n", ch, 120);
    // Log2 tile counts as unsigned numbers: 2^cols x 2^rows > 128 is
    // cols + rows > 7, without shifting by an unchecked amount.
    const uint32_t tile_cols_log2 = (uint32_t)c->tile_columns;
    const uint32_t tile_rows_log2 = (uint32_t)c->tile_rows;
    // A negative count became a huge unsigned number in the conversion, so the upper limits catch
    // it as well.
    if (tile_rows_log2 > 6 || tile_cols_log2 > 6)
        CFG_ERROR("Instance %u: Log2Tile rows/cols must be [0 - 6] \n", ch);
    // 4 + 3 = 7 means 16 x 8 = 128 tiles and passes, while 4 + 4 = 8 would be 256. The sum is
    // taken in 64 bits because two unchecked 32-bit counts could wrap to a small number. Columns
    // have a limit of their own, 2^4 = 16.
    if ((uint64_t)tile_cols_log2 + tile_rows_log2 > 7 || tile_cols_log2 > 4)
        CFG_ERROR("Instance %u: MaxTiles is 128 and MaxTileCols is 16 (Annex A.3) \n", ch);
    // The chain stops at the first problem, so the two bounds are compared only once both are
    // known to lie in 0-63. Equal bounds are allowed.
    if (c->max_qp_allowed > 63)
        CFG_ERROR("Instance %u: MaxQpAllowed must be [0 - %d]\n", ch, 63);
    else if (c->min_qp_allowed > 63)
        CFG_ERROR("Instance %u: MinQpAllowed must be [0 - %d]\n", ch, 63);
    else if (c->max_qp_allowed < c->min_qp_allowed)
        CFG_ERROR("Instance %u:  MinQpAllowed must be smaller than or equal to MaxQpAllowed\n", ch);
    if (c->use_fixed_qindex_offsets > 2)
        CFG_ERROR("Instance %u: The use_fixed_qindex_offsets must be [0 - 2] \n", ch);
    // The limits for the qindex offsets, here and below, are those of a signed 7-bit number, hence
    // one step more on the negative side.
    if (!in_range(c->key_frame_qindex_offset, -64, 63))
        CFG_ERROR("Instance %u : Invalid key_frame_qindex_offset. key_frame_qindex_offset must be [-64 - 63]\n", ch);
    // Only the layers in use, and never beyond the six entries of the arrays.
    const uint64_t layers = (uint64_t)c->hierarchical_levels + 1 < 6 ? (uint64_t)c->hierarchical_levels + 1 : 6;
    // hierarchical_levels may already have been refused but still arrives here, since nothing
    // returns early; that is why the bound is clamped. With 3 levels, entries 0 to 3 are examined,
    // and each bad entry logs its own message.
    for (uint64_t i = 0; i < layers; ++i)
        if (!in_range(c->qindex_offsets[i], -64, 63))
            CFG_ERROR("Instance %u : Invalid qindex_offsets. qindex_offsets must be [-64 - 63]\n", ch);
    if (!in_range(c->key_frame_chroma_qindex_offset, -64, 63))
        CFG_ERROR("Instance %u : Invalid key_frame_chroma_qindex_offset. key_frame_chroma_qindex_offset must be [-64 - "
                  "63]\n",
                  ch);
    if (!in_range(c->luma_y_dc_qindex_offset, -64, 63))
        CFG_ERROR("Instance %u : Invalid luma_y_dc_qindex_offset. luma_y_dc_qindex_offset must be [-64 - 63]\n", ch);
    if (!in_range(c->chroma_u_dc_qindex_offset, -64, 63))
        CFG_ERROR("Instance %u : Invalid chroma_u_dc_qindex_offset. chroma_u_dc_qindex_offset must be [-64 - 63]\n",
                  ch);
    if (!in_range(c->chroma_u_ac_qindex_offset, -64, 63))
        CFG_ERROR("Instance %u : Invalid chroma_u_ac_qindex_offset. chroma_u_ac_qindex_offset must be [-64 - 63]\n",
                  ch);
    if (!in_range(c->chroma_v_dc_qindex_offset, -64, 63))
        CFG_ERROR("Instance %u : Invalid chroma_v_dc_qindex_offset. chroma_v_dc_qindex_offset must be [-64 - 63]\n",
                  ch);
    if (!in_range(c->chroma_v_ac_qindex_offset, -64, 63))
        CFG_ERROR("Instance %u : Invalid chroma_v_ac_qindex_offset. chroma_v_ac_qindex_offset must be [-64 - 63]\n",
                  ch);
    // Same layers as for qindex_offsets; entries beyond the layers in use are not looked at.
    for (uint64_t i = 0; i < layers; ++i)
        if (!in_range(c->chroma_qindex_offsets[i], -64, 63))
            CFG_ERROR("Instance %u : Invalid chroma_qindex_offsets. chroma_qindex_offsets must be [-64 - 63]\n", ch);
    // Symmetric, unlike the qindex offsets above: -64 is refused here.
    if (!in_range(c->startup_qp_offset, -63, 63))
        CFG_ERROR("Instance %u : Invalid startup_qp_offset. startup_qp_offset must be [-63 - 63]\n", ch);
    if (c->enable_stat_report == 1)
        CFG_WARN("Instances %u: Enabling StatReport can decrease encoding speed\n", ch);
    if (c->enable_stat_report > 1)
        CFG_ERROR("Instance %u : Invalid StatReport. StatReport must be [0 - 1]\n", ch);
    if (c->screen_content_mode > 2)
        CFG_ERROR("Instance %u : Invalid screen_content_mode. screen_content_mode must be [0 - 2]\n", ch);
    if (c->enable_adaptive_quantization > 2)
        CFG_ERROR("Instance %u : Invalid enable_adaptive_quantization. enable_adaptive_quantization must be [0-2]\n",
                  ch);
    if (c->encoder_bit_depth != 8 && c->encoder_bit_depth != 10)
        CFG_ERROR("Instance %u: Encoder Bit Depth shall be only 8 or 10 \n", ch);
    // A depth above 10 has already failed the previous check, so 12 bits under profile 0 or 1
    // draws two messages.
    if (c->profile <= PROFILE_HIGH && c->encoder_bit_depth > 10)
        CFG_ERROR("Instance %u: The encoder bit depth shall be equal to 8 or 10 for Main/High Profile\n", ch);
    // Together with the profile checks below this leaves PROFILE_MAIN as the only profile that can
    // pass: PROFILE_HIGH asks for 4:4:4, and PROFILE_PROFESSIONAL, at the 8 or 10 bits allowed
    // above, asks for 4:2:2. Whoever opens another colour format here has to go through those
    // rules, the identity matrix check and the film grain call as well.
    if (c->encoder_color_format != COLOR_FORMAT_YUV420)
        CFG_ERROR("Instance %u: Only support 420 now \n", ch);
    if (c->profile == PROFILE_MAIN && c->encoder_color_format > COLOR_FORMAT_YUV420)
        CFG_ERROR("Instance %u: Non 420 color format requires profile 1 or 2\n", ch);
    if (c->profile == PROFILE_HIGH && c->encoder_color_format != COLOR_FORMAT_YUV444)
        CFG_ERROR("Instance %u: Profile 1 requires 4:4:4 color format\n", ch);
    if (c->profile == PROFILE_PROFESSIONAL && c->encoder_bit_depth <= 10 &&
        c->encoder_color_format != COLOR_FORMAT_YUV422)
        CFG_ERROR("Instance %u: Profile 2 bit-depth < 10 requires 4:2:2 color format\n", ch);
    // The shift keeps bit 63 alone, so a mask with that bit set is refused and the other bits are
    // not looked at.
    if (c->use_cpu_flags >> 63)
        CFG_ERROR("Instance %u: param '--asm' have invalid value.\nValue should be [0 - 11] or [c, mmx, sse, sse2, sse3, "
                  "ssse3, sse4_1, sse4_2, avx, avx2, avx512, avx512icl, max]\n",
                  ch);
    if (!in_range(c->target_socket, -1, 1))
        CFG_ERROR("Instance %u: Invalid target_socket. target_socket must be [-1 - 1] \n", ch);
    // For this and the next two settings -1 means automatic, so the range test has to be a signed
    // one.
    if (!in_range(c->enable_cdef, -1, 4))
        CFG_ERROR("Instance %u: Invalid CDEF level [0 - 4, -1 for auto], your input: %d\n", ch, c->enable_cdef);
    // A small picture had this set to 0 above, so it passes here whatever was asked for.
    if (!in_range(c->enable_restoration, -1, 1))
        CFG_ERROR("Instance %u: Invalid restoration flag [0 - 1, -1 for auto], your input: %d\n", ch,
                  c->enable_restoration);
    if (!in_range(c->enable_mfmv, -1, 1))
        CFG_ERROR("Instance %u: Invalid motion field motion vector flag [0/1 or -1 for auto], your input: %d\n", ch,
                  c->enable_mfmv);
    if (c->fast_decode > 2)
        CFG_ERROR("Instance %u: Invalid fast decode flag [0 - 2, 0 for no decoder-targeted optimization], your input: "
                  "%d\n",
                  ch, c->fast_decode);
    if (c->tune > 2)
        CFG_ERROR("Instance %u: Invalid tune flag [0 - 2, 0 for VQ, 1 for PSNR and 2 for SSIM], your input: %d\n", ch,
                  c->tune);
    // Tune 2 needs both CQP/CRF and random access. When that combination is refused, the warning
    // in the second branch is left out.
    if (c->tune == 2 && (c->rate_control_mode != RC_MODE_CQP_CRF || c->pred_structure != PRED_RANDOM_ACCESS))
        CFG_ERROR("Instance %u: tune SSIM only supports CRF rate control mode currently\n", ch);
    else if (c->tune == 2)
        CFG_WARN("Instance %u: tune ssim (2) is supported for testing and debugging purposes.This configuration should "
                 "not be used for any benchmarking analysis at this stage\n",
                 ch);
    if (c->superres_mode > SUPERRES_MODE_AUTO)
        CFG_ERROR("Instance %u: invalid superres-mode %d, should be in the range [%d - %d]\n", ch, c->superres_mode, 0,
                  4);
    // A run counts as multi-pass here when it is pass 1 or when statistics are supplied, so the
    // size of the buffer matters even if pass is 0.
    if (c->superres_mode != SUPERRES_MODE_NONE && (c->rc_stats_buffer.size != 0 || c->pass == 1))
        CFG_ERROR("Instance %u: superres is not supported for 2-pass\n", ch);
    // The first element names its type so that the element type of the list can be deduced; the
    // others can then be plain braces. The denominators stand under a fixed 8: 8/8 keeps the width
    // and 8/16 halves it. The ranges are applied even with superres off, so unused fields must
    // hold valid values too.
    for (const NamedRange &r : {NamedRange{"superres-qthres", c->superres_qthres, 0, 63},
                                {"superres-kf-qthres", c->superres_kf_qthres, 0, 63},
                                {"superres-kf-denom", c->superres_kf_denom, 8, 16},
                                {"superres-denom", c->superres_denom, 8, 16}})
        if (!r.valid())
            CFG_ERROR("Instance %u: invalid %s %lld, should be in the range [%d - %d] \n", ch, r.key,
                      (long long)r.value, r.lo, r.hi);
    if (c->resize_mode > RESIZE_MODE_EVENTS)
        CFG_UNTAGGED_ERROR("Error instance %u: invalid resize-mode %d, should be in the range [%d - %d]\n", ch,
                           c->resize_mode, 0, 4);
    // As with superres, the denominators are checked in every resize mode, so they must be in 8-16
    // even when resizing is off.
    for (const NamedRange &r :
         {NamedRange{"resize-kf-denom", c->resize_kf_denom, 8, 16}, {"resize-denom", c->resize_denom, 8, 16}})
        if (!r.valid())
            CFG_UNTAGGED_ERROR("Error instance %u: invalid %s %lld, should be in the range [%d - %d] \n", ch, r.key,
                               (long long)r.value, r.lo, r.hi);
    // The final pass codes every picture at the size the first pass measured:
    // a scaling resize would leave its pictures without a coded size (the
    // encoder stopped on a division by zero). The dynamic mode and a fixed
    // scale of 8/8 are switched off later instead.
    const bool scales = c->resize_mode == RESIZE_MODE_RANDOM || c->resize_mode == RESIZE_MODE_EVENTS ||
                        (c->resize_mode == RESIZE_MODE_FIXED && (c->resize_denom != 8 || c->resize_kf_denom != 8));
    // A fixed resize with denominators 8 and 16 counts as scaling because one of them differs from
    // 8; with 8 and 8 it does not.
    if (scales && (c->rc_stats_buffer.size != 0 || c->pass == 1))
        CFG_ERROR("Instance %u: resize is not supported for 2-pass\n", ch);
    // The scaling events' denominators index the same scale tables.
    const FrameResizeEvents &ev = c->frame_resz_events;
    // An array that is given must hold at least event_count entries. The loop does not look at
    // resize_mode, so events supplied along with another mode are checked too.
    for (uint32_t i = 0; i < ev.event_count; ++i) {
        // A null array is replaced by 8, which is in range, so leaving one out is allowed. If both
        // denominators of an event are bad, two messages appear.
        for (const NamedRange &r : {NamedRange{"frame-resz-denoms", ev.resize_denoms ? ev.resize_denoms[i] : 8, 8, 16},
                                    {"frame-resz-kf-denoms", ev.resize_kf_denoms ? ev.resize_kf_denoms[i] : 8, 8, 16}})
            if (!r.valid())
                CFG_ERROR("Instance %u: invalid %s %lld, should be in the range [%d - %d] \n", ch, r.key,
                          (long long)r.value, r.lo, r.hi);
    }
    // 4:2:0 is the only format that passes above, so in effect the value 0 is refused for every
    // configuration.
    if (c->matrix_coefficients == 0 && c->encoder_color_format != COLOR_FORMAT_YUV444)
        CFG_ERROR("Instance %u: Identity matrix (matrix_coefficient = 0) may be used only with 4:4:4 color format.\n",
                  ch);
    if (c->hierarchical_levels < 2 || c->hierarchical_levels > 5)
        CFG_ERROR("Instance %u: Only hierarchical levels 2-5 is currently supported.\n", ch);
    // Adds a more exact message to the one that a negative period has already drawn under VBR.
    if (c->rate_control_mode == RC_MODE_VBR && c->intra_period_length == -1)
        CFG_ERROR("Instance %u: keyint = -1 is not supported for modes other than CRF rate control encoding modes.\n",
                  ch);
    // Exactly 21012480 samples is still allowed; 7680x4320 is 33177600 and lies above. Presets up
    // to 4 are refused there unless avif is set.
    if (!c->avif && area > 21012480 && c->enc_mode <= 4)
        CFG_ERROR("Instance %u: 8k+ resolution support is limited to M5 and faster presets.\n", ch);
    if (c->pass > 0 && c->enable_overlays)
        CFG_ERROR("Instance %u: The overlay frames feature is currently not supported with multi-pass encoding\n", ch);
    // The other tests of pass look for positive values, so a negative one is caught only here.
    if (c->pass < 0 || c->pass > 2)
        CFG_ERROR("Instance %u: %d pass encode is not supported. --pass has a range of [0-2]\n", ch, c->pass);
    if (c->intra_refresh_type != 2 && c->pass > 0)
        CFG_ERROR("Instance %u: Multi-pass encode only supports closed-gop configurations.\n", ch);
    // This leaves pass 2 to VBR alone: CQP/CRF is refused here, and CBR needs low delay, which
    // does not take multiple passes.
    if (c->pass > 1 && c->rate_control_mode == RC_MODE_CQP_CRF)
        CFG_ERROR("Instance %u: CRF does not support Multi-pass. Use single pass\n", ch);
    // The 0 may come from the small-picture block above and not just from the caller.
    if (c->enable_adaptive_quantization == 0 && c->rate_control_mode != RC_MODE_CQP_CRF)
        CFG_ERROR("Instance %u: Adaptive quantization can not be turned OFF when RC ON\n", ch);
    if (c->sframe_dist < 0)
        CFG_ERROR("Error instance %u: switch frame interval must be >= 0\n", ch);
    if (c->sframe_dist > 0 && c->hierarchical_levels == 0)
        CFG_ERROR("Error instance %u: switch frame feature does not support flat IPPP\n", ch);
    // sframe_mode is examined only while switch frames are on; otherwise its value does not
    // matter.
    if (c->sframe_dist > 0 && c->sframe_mode != 1 && c->sframe_mode != 2)
        CFG_ERROR("Error instance %u: invalid switch frame mode %d, should be in the range [%d - %d]\n", ch,
                  (int)c->sframe_mode, 1, 2);
    if (c->enable_adaptive_quantization == 1)
        CFG_WARN("Instance %u: The adaptive quantization mode using segmentation is at a support level only to be "
                 "available for demos, experimentation, and further development uses and should not be used for "
                 "benchmarking until fully implemented.\n",
                 ch);
    // The sequence header codes the colour description in 8 bits per value
    // and the range in one bit: wider values would spill into other fields.
    const uint32_t cp = c->color_primaries;
    // Above 255 is an error, while reserved codes that fit in 8 bits only warn. Of the codes above
    // 12, just 22 passes silently.
    if (cp > 255)
        CFG_ERROR("Instance %u : Invalid color_primaries. color_primaries must be [0 - 255]\n", ch);
    else if (cp == 0 || cp == 3 || in_range(cp, 13, 21) || cp > 22)
        CFG_WARN("Instance %u: value %u for color_primaries is reserved and not recommended for usage.\n", ch, cp);
    const uint32_t tc = c->transfer_characteristics;
    if (tc > 255)
        CFG_ERROR("Instance %u : Invalid transfer_characteristics. transfer_characteristics must be [0 - 255]\n", ch);
    else if (tc == 0 || tc == 3 || tc > 18)
        CFG_WARN("Instance %u: value %u for transfer_characteristics is reserved and not recommended for usage.\n", ch,
                 tc);
    const uint32_t mc = c->matrix_coefficients;
    // 0 is not treated as reserved here: it is the identity matrix, which has its own check above.
    if (mc > 255)
        CFG_ERROR("Instance %u : Invalid matrix_coefficients. matrix_coefficients must be [0 - 255]\n", ch);
    else if (mc == 3 || mc > 14)
        CFG_WARN("Instance %u: value %u for matrix_coefficients is reserved and not recommended for usage.\n", ch, mc);
    if (c->color_range > 1)
        CFG_ERROR("Instance %u : Invalid color_range. color_range must be [0 - 1]\n", ch);
    // 3 is accepted with a warning; the next check refuses what lies above it.
    if (c->chroma_sample_position == 3)
        CFG_WARN("Instance %u: value %d for chroma_sample_position is reserved and not recommended for usage.\n", ch,
                 3);
    if (c->chroma_sample_position > 3)
        CFG_ERROR("Instance %u: chroma sample position %d is unknown.\n", ch, (int)c->chroma_sample_position);
    if (c->film_grain_denoise_strength != 0 && c->enc_mode > 6)
        CFG_WARN("Instance %u: It is recommended to not use Film Grain for presets greater than 6 as it produces a "
                 "significant compute overhead. This combination should only be used for debug purposes.\n",
                 ch);
    if (c->film_grain_denoise_strength > 50)
        CFG_ERROR("Instance %u: Film grain denoise strength is only supported for values between [0,50]\n", ch);
    if (c->film_grain_denoise_apply > 1)
        CFG_ERROR("Instance %u: The film grain denoise apply signal can only have a value of 0 or 1\n", ch);
    // A null table skips the check.
    if (c->fgs_table) {
        // Only 4:2:0 pictures are coded.
        const char *why = ryx_av1_film_grain_params_problem(c->fgs_table, 1, 1);
        if (why)
            CFG_ERROR("Instance %u: Invalid film grain table: %s\n", ch, why);
    }
    // Same threshold as in the preset check above. With avif set, or with a preset above 4, the
    // size draws this warning and no error there.
    if (area > 21012480)
        CFG_WARN("Instance %u: 8K and higher resolution support is currently a work-in-progress project, and is only "
                 "available for demos, experimentation, and further development uses and should not be used for "
                 "benchmarking until fully implemented.\n",
                 ch);
    // This has to come before the --fast-decode hint below, which tests tune again: once changed
    // to 1, low delay no longer triggers it. Tune 2 with low delay was refused earlier and is not
    // altered here.
    if (c->pred_structure == PRED_LOW_DELAY && c->tune == 0) {
        CFG_WARN("Instance %u: Tune 0 is not applicable for low-delay, tune will be forced to 1.\n", ch);
        c->tune = 1;
    }
    if (c->pred_structure == PRED_LOW_DELAY && c->superres_mode != SUPERRES_MODE_NONE)
        CFG_ERROR("Instance %u: Superres is not supported for low-delay.\n", ch);
    if (c->pred_structure == PRED_LOW_DELAY && c->enable_overlays)
        CFG_ERROR("Instance %u: Overlay is not supported for low-delay.\n", ch);
    // A request for scene change detection does not fail the call; the field is cleared whatever
    // value it held.
    if (c->scene_change_detection != 0) {
        CFG_WARN("RYX-AV1 has an integrated mode decision mechanism to handle scene changes and will not insert a key "
                 "frame at scene changes\n");
        c->scene_change_detection = 0;
    }
    if (c->tile_columns > 0 || c->tile_rows > 0)
        CFG_WARN("If you are using tiles with the intent of increasing the decoder speed, please also consider using "
                 "--fast-decode 1 or 2, especially if the intended decoder is running with limited multi-threading "
                 "capabilities.\n");
    if (c->tune == 0 && c->fast_decode != 0)
        CFG_WARN("--fast - decode has been developed and optimized with --tune 1. Please use it with caution when "
                 "encoding with --tune 0. You can also consider using --tile-columns 1 if you are targeting a high "
                 "quality encode and a multi-core high-performance decoder HW\n");
    // The order of the limits matters only with quantizer matrices on, whereas the ranges in the
    // loop below are applied in either case. Equal limits are allowed.
    if (c->enable_qm && c->qm_max < c->qm_min)
        CFG_ERROR("Instance %u:  Min quant matrix level must not greater than max quant matrix level\n", ch);
    if (c->enable_qm && c->chroma_qm_max < c->chroma_qm_min)
        CFG_ERROR("Instance %u:  Min chroma quant matrix level must not greater than max chroma quant matrix level\n",
                  ch);
    // Quantizer-matrix levels index the 16 matrix sets.
    for (const NamedRange &r : {NamedRange{"qm-min", c->qm_min, 0, 15},
                                {"qm-max", c->qm_max, 0, 15},
                                {"chroma-qm-min", c->chroma_qm_min, 0, 15},
                                {"chroma-qm-max", c->chroma_qm_max, 0, 15}})
        if (!r.valid())
            CFG_ERROR("Instance %u: invalid %s %lld, should be in the range [%d - %d] \n", ch, r.key,
                      (long long)r.value, r.lo, r.hi);
    // 0 skips the range, and 1 is refused.
    if (c->startup_mg_size != 0 && !in_range(c->startup_mg_size, 2, 4))
        CFG_ERROR("Instance %u: Startup MG size supported [0, 2, 3, 4]\n", ch);
    // A size of 4 with 3 hierarchical levels fails.
    if (c->startup_mg_size > c->hierarchical_levels)
        CFG_ERROR("Instance %u: Startup MG size must less than or equal to hierarchical levels\n", ch);
    // This feature and the startup QP offset next are tied to CQP/CRF only when they are set: 0
    // passes in the other modes.
    if (c->startup_mg_size != 0 && c->rate_control_mode != RC_MODE_CQP_CRF)
        CFG_ERROR("Instance %u: Startup MG size feature only supports CRF/CQP rate control mode\n", ch);
    if (c->startup_qp_offset != 0 && c->rate_control_mode != RC_MODE_CQP_CRF)
        CFG_ERROR("Instance %u: Startup QP offset only supports CRF/CQP rate control mode\n", ch);
    // 0 does not serve as an off value: no enabling switch is consulted, so the strength must be
    // 1-4 in every configuration. The same goes for the octile next.
    if (c->variance_boost_strength == 0 || c->variance_boost_strength > 4)
        CFG_ERROR("Instance %u: Variance Boost strength must be between 1 and 4\n", ch);
    if (c->variance_octile == 0 || c->variance_octile > 8)
        CFG_ERROR("Instance %u: Variance Boost octile must be between 1 and 8\n", ch);
    if (c->tf_strength > 4)
        CFG_ERROR("Instance %u: Temporal filtering strength must be between 0 and 4\n", ch);
    // The temporal-filter control sets exist for off, on and adaptive only.
    if (c->enable_tf > 2)
        CFG_ERROR("Instance %u : Invalid enable_tf. enable_tf must be [0 - 2]\n", ch);
    if (c->variance_boost_curve > 2)
        CFG_ERROR("Instance %u: Variance Boost curve must be between 0 and 2\n", ch);
    if (c->luminance_qp_bias > 100)
        CFG_ERROR("Instance %u: Luminance-based QP bias value must be between 0 and 100\n", ch);
    if (!in_range(c->sharpness, -7, 7))
        CFG_ERROR("Instance %u: Sharpness level must be between -7 and 7\n", ch);

    // Replaced settings do not count as failure, so UD_ErrorNone may come with a changed
    // configuration.
    return failed ? UD_ErrorBadParameter : UD_ErrorNone;
}
