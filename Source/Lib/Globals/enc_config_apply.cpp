/* The configuration copy of ryx_av1_enc_set_parameter and the sequence settings derived from it. */
#include <math.h>
#include <string.h>

#include <algorithm>

#include "enc_handle.h"
#include "presets/enc_mode_config.h"
#include "entropy/entropy_coding.h"
#include "picture/encode_context.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "picture/sequence_control_set.h"
#include "temporal_filter/tf_ref_controls.h"

namespace {

// The slowest and fastest presets the configuration checks accept.
constexpr int8_t RYX_MAX_ENC_PRESET = 13;

// Returns a heap copy that the caller owns, or null when the source is null, the count is 0 or the
// allocation fails. The bytes go through memcpy, so T must be trivially copyable.
template <class T> T *copy_list(const T *src, uint32_t count) {
    if (!src || !count)
        return nullptr;
    T *dst = static_cast<T *>(ryx_malloc(sizeof(T) * count));
    if (dst)
        memcpy(dst, src, sizeof(T) * count);
    return dst;
}

// Call this only on lists made by copy_list, not on a record that still holds the application's
// pointers.
void free_resize_lists(FrameResizeEvents &e) {
    RYX_FREE(e.start_frame_nums);
    RYX_FREE(e.resize_kf_denoms);
    RYX_FREE(e.resize_denoms);
    e.event_count = 0;
}

} // namespace

// Fills scs->static_config from the application's record, then settles it in place. Later rules
// read values that earlier ones changed, such as enc_mode, rate_control_mode and
// hierarchical_levels, so their order matters. derive_sequence_settings builds on the result.
extern "C" void copy_api_configuration(SequenceControlSet *scs, UdRyxAv1EncConfiguration *config) {
    UdRyxAv1EncConfiguration &c       = scs->static_config;
    const uint32_t            instance = config->channel_id + 1;
    // Fields without a rule below are copied unchanged; the sequence owns
    // copies of the resize lists.
    free_resize_lists(c.frame_resz_events);
    const uint8_t auto_search = c.superres_auto_search;
    int32_t       previous_qindex_offsets[6];
    // Saved before the whole-record assignment overwrites them, and put back below when fixed
    // offsets are off.
    memcpy(previous_qindex_offsets, c.qindex_offsets, sizeof(previous_qindex_offsets));
    c                         = *config;
    c.superres_auto_search    = auto_search;
    // The assignment above brought in the application's list pointers. Dropping them keeps a later
    // free_resize_lists from freeing memory the sequence does not own.
    c.frame_resz_events       = FrameResizeEvents{};
    // Pictures take the grain record as it is checked now, not as the
    // application may change it later.
    if (config->fgs_table) {
        scs->fgs_table_copy = *config->fgs_table;
        c.fgs_table         = &scs->fgs_table_copy;
    }

    scs->max_input_luma_width  = (uint16_t)config->source_width;
    scs->max_input_luma_height = (uint16_t)config->source_height;
    if (c.rtc && c.pred_structure != PRED_LOW_DELAY) {
        c.pred_structure = 1;
        RYX_LOG_WRN("Instance %u: Force low delay pred strucutre to be used for rtc.\n", instance);
    }
    // This clears the flag in the caller's record, not in c, where it is set to 1 below. The bit
    // rate cap check reads the caller's flag, so the cap is dropped for still, all-intra and
    // low-delay encodes.
    if (c.avif || c.intra_period_length == 0 || c.pred_structure == PRED_LOW_DELAY)
        config->enable_tpl_la = 0;
    scs->rc_qindex_derivation = (c.avif || c.intra_period_length == 0) ? 0 : 1;
    scs->speed_control        = 0;
    scs->sb_cdf_carry_over    = 0;
    scs->b64_variance_8x8     = 1;
    scs->b64_size             = 64;
    scs->tf_segment_columns   = scs->max_input_luma_width < 64 ? 1 : 4;
    scs->tf_segment_rows      = scs->max_input_luma_height < 64 ? 1 : 4;
    scs->all_intra            = c.intra_period_length == 0;
    // Only presets the checks accept are mapped; a preset beyond the range
    // is left for the checks to refuse rather than silently coded as another.
    if (c.rtc && c.enc_mode > 12 && c.enc_mode <= RYX_MAX_ENC_PRESET) {
        RYX_LOG_WRN("Preset M%d is mapped to M12.\n", c.enc_mode);
        c.enc_mode = 12;
    } else if (!c.rtc && c.enc_mode > 10 && c.enc_mode <= RYX_MAX_ENC_PRESET) {
        RYX_LOG_WRN("Preset M%d is mapped to M10.\n", c.enc_mode);
        c.enc_mode = 10;
    }
    uint8_t res_class = 0;
    // A local class from the unpadded size, for the preset and level rules here;
    // scs->input_resolution is set later from the padded size.
    input_resolution_class(&res_class, (uint32_t)scs->max_input_luma_width * scs->max_input_luma_height);
    if (c.pred_structure == PRED_RANDOM_ACCESS && c.enc_mode > 9 && res_class > 4) {
        c.enc_mode = 9;
        RYX_LOG_WRN("Setting preset to M9 as it is the highest supported preset for 4k and higher resolutions in "
                    "Random Access mode\n");
    }
    // A value of 1 turns the qindex derivation off and any other non-zero value turns it on,
    // replacing the choice made above.
    if (c.use_fixed_qindex_offsets) {
        c.use_qp_file             = 0;
        scs->rc_qindex_derivation = c.use_fixed_qindex_offsets != 1;
    }
    // qindex_offsets keep their previous values unless fixed offsets are used.
    if (!c.use_fixed_qindex_offsets)
        memcpy(c.qindex_offsets, previous_qindex_offsets, sizeof(c.qindex_offsets));
    // AV1 is lossless only when the qindex and its DC and AC offsets are all 0, so the offsets are
    // cleared here and the quantizer limits further down.
    if (c.lossless) {
        c.luma_y_dc_qindex_offset = c.chroma_u_dc_qindex_offset = c.chroma_u_ac_qindex_offset = 0;
        c.chroma_v_dc_qindex_offset = c.chroma_v_ac_qindex_offset = 0;
    }
    if (c.film_grain_denoise_strength == 0 && c.film_grain_denoise_apply == 1)
        RYX_LOG_WRN("Film grain denoise apply signal is going to be ignored when film grain is off.\n");
    // Set here, before any picture thread runs: a user grain table codes grain too.
    scs->seq_header.film_grain_params_present = c.film_grain_denoise_strength != 0 || c.fgs_table != nullptr;
    scs->hbd_mode_decision                    = c.encoder_bit_depth > 8 ? -1 : 0;
    if (c.tile_rows == -1)
        c.tile_rows = 0;
    if (c.tile_columns == -1)
        c.tile_columns = 0;
    if (c.lossless && c.rate_control_mode) {
        c.rate_control_mode = 0;
        RYX_LOG_WRN("Switched to CQP mode since lossless coding is enabled\n");
    }
    if (c.pass == 0 && c.rtc && c.enc_mode < 7) {
        c.enc_mode = 7;
        RYX_LOG_WRN("rtc mode only supports presets [7-%d]. Forcing preset to 7.\n", 13);
    }
    int32_t levels = (int32_t)c.hierarchical_levels;
    // A flat request becomes -1 in both branches, so the default levels are used either way; above
    // M10 flat_rtc_structure is set as well.
    if (c.rtc && levels == 0) {
        levels = -1;
        if (c.enc_mode > 10) {
            scs->flat_rtc_structure = 1;
            RYX_LOG_WRN("Flat prediction structure for rtc is under development and is intended for debugging "
                        "purposes only at this stage\n");
        } else {
            RYX_LOG_WRN("Flat structure for rtc is supported only with presets M11 or M12, use default "
                        "hierarchical_levels\n");
        }
    }
    // Low delay defaults to 2 levels with CBR or from M10 up, otherwise to 3. Elsewhere, with
    // fast_decode 0 and neither VBR nor CBR, class 3 at M8 gives 5 levels, but class 4 at M8 gives
    // 4 because its preset limit is one lower.
    if (levels == -1) {
        if (c.pred_structure == PRED_LOW_DELAY)
            levels = (c.rate_control_mode == RC_MODE_CBR || c.enc_mode > 9) ? 2 : 3;
        else if (c.fast_decode == 0 && c.rate_control_mode != RC_MODE_VBR && c.rate_control_mode != RC_MODE_CBR)
            levels = (res_class < 6 && c.enc_mode < (res_class < 4 ? 9 : 8)) ? 5 : 4;
        else
            levels = 4;
    }
    if (c.pass == 0 && c.pred_structure == PRED_LOW_DELAY && c.rate_control_mode == RC_MODE_CBR && levels != 2) {
        levels = 2;
        RYX_LOG_WRN("Forced Low delay CBR mode to use HierarchicalLevels = 2\n");
    }
    if (scs->all_intra)
        levels = 2;
    c.hierarchical_levels            = (uint32_t)levels;
    scs->initial_hierarchical_levels = (uint32_t)levels;
    if (config->enable_tpl_la == 0 && c.max_bit_rate) {
        c.max_bit_rate = 0;
        RYX_LOG_WRN("Maximum bit rate only supported with tpl on. max bit rate 0 is used instead.\n");
    }
    // Lossless allows only quantizer 0. Otherwise -1 in the unsigned field means unset, and the
    // minimum becomes 4 with rate control and 0 without.
    if (c.lossless) {
        c.max_qp_allowed = c.min_qp_allowed = 0;
    } else if ((int32_t)c.min_qp_allowed == -1) {
        c.min_qp_allowed = c.rate_control_mode ? 4 : 0;
    }
    if ((int32_t)c.undershoot_pct == -1)
        c.undershoot_pct = c.rate_control_mode == RC_MODE_VBR ? 50 : 25;
    if ((int32_t)c.overshoot_pct == -1)
        c.overshoot_pct = 25;
    scs->one_pass_vbr = c.rate_control_mode == RC_MODE_VBR && c.pass == 0;
    if (c.lossless)
        c.enable_adaptive_quantization = 0;
    scs->encoder_bit_depth    = c.encoder_bit_depth;
    scs->encoder_color_format = c.encoder_color_format;
    scs->is_16bit_pipeline    = c.encoder_bit_depth > 8;
    // Relies on the order of the format values: chroma width is halved for everything but YUV444,
    // chroma height only for formats below YUV422.
    scs->subsampling_x        = c.encoder_color_format != COLOR_FORMAT_YUV444;
    scs->subsampling_y        = c.encoder_color_format < COLOR_FORMAT_YUV422;
    if (c.level_of_parallelism > 6) {
        c.level_of_parallelism = 6;
        RYX_LOG_WRN("Level of parallelism supports levels [0-%d]. Setting maximum parallelism level.\n", 6);
        RYX_LOG_WRN("Level of parallelism does not correspond to a target number of processors to use. See "
                    "Docs/Parameters.md for info.\n");
    }
    c.enable_tpl_la = 1;
    // A 16.16 fixed-point rate with 8 fraction bits of precision: 30000/1001 gives 7680000 / 1001
    // = 7672, shifted to 1964032, about 29.97. If either term is 0 the previous rate stays.
    if (c.frame_rate_numerator && c.frame_rate_denominator)
        scs->frame_rate = (int32_t)((c.frame_rate_numerator * 256u / c.frame_rate_denominator) << 8);
    const uint32_t g = 1u << c.hierarchical_levels;
    // -2 asks for an automatic period: the rate is fitted to whole mini-GOPs and multiplied by 5.
    // At 30 fps with g = 32, (32 + 30) / 32 * 32 = 32, so the period is 160, or 159 for refresh
    // type 1.
    if (c.intra_period_length == -2) {
        const uint32_t fps   = (uint32_t)scs->frame_rate >> 16;
        c.intra_period_length = (int32_t)(((g + fps) / g * g) * 5) - (c.intra_refresh_type == 1 ? 1 : 0);
        scs->all_intra        = c.intra_period_length == 0;
    } else if (c.intra_period_in_seconds && c.frame_rate_denominator) {
        // The period was given in seconds and is truncated to whole pictures: 2 seconds at
        // 30000/1001 become 59.
        c.intra_period_length = (int32_t)((double)c.frame_rate_numerator / c.frame_rate_denominator *
                                          c.intra_period_length);
    }
    // The default spans two mini-GOPs, or three with rate control, plus a margin, up to 120
    // pictures: g = 32 gives 73 or 106.
    if ((int32_t)c.look_ahead_distance == -1)
        c.look_ahead_distance = c.rate_control_mode ? std::min(120u, 3 * g + 10) : std::min(120u, 2 * g + 9);
    if (c.avif || scs->all_intra)
        c.enable_tf = 0;
    c.superres_auto_search = c.superres_mode == SUPERRES_MODE_AUTO;
    c.frame_resz_events.start_frame_nums =
        copy_list(config->frame_resz_events.start_frame_nums, config->frame_resz_events.event_count);
    c.frame_resz_events.resize_kf_denoms =
        copy_list(config->frame_resz_events.resize_kf_denoms, config->frame_resz_events.event_count);
    c.frame_resz_events.resize_denoms =
        copy_list(config->frame_resz_events.resize_denoms, config->frame_resz_events.event_count);
    c.frame_resz_events.event_count = config->frame_resz_events.event_count;
    // A forced size wins over the fixed maximum used with sframe_dist, and that over the unpadded
    // input size. vbr_qp later takes its picture area from these two fields.
    scs->seq_header.max_frame_width  = (uint16_t)(c.forced_max_frame_width ? c.forced_max_frame_width
                                                  : c.sframe_dist > 0      ? 16384
                                                                           : scs->max_input_luma_width);
    scs->seq_header.max_frame_height = (uint16_t)(c.forced_max_frame_height ? c.forced_max_frame_height
                                                  : c.sframe_dist > 0       ? 8704
                                                                            : scs->max_input_luma_height);
    set_frame_size_bits(scs);
    if (c.enable_qm) {
        // Level 15 is AV1's flat setting, so ranges pinned to 15 in luma and chroma would not
        // change the quantizer.
        if (c.qm_min == 15 && c.qm_max == 15 && c.chroma_qm_min == 15 && c.chroma_qm_max == 15) {
            c.enable_qm = 0;
            RYX_LOG_WRN("Quantization matrices will be forced off since all min/max quant matrix levels are set "
                        "to 15\n");
        } else if (c.lossless) {
            c.enable_qm = 0;
            RYX_LOG_WRN("Quantization matrices will be forced off since lossless coding is applied\n");
        }
    }
}

namespace {

// Adapts the settings to the pass. A first pass replaces the preset, rate control mode and
// quantizer, so input_enc_mode keeps the earlier preset for first_pass_light below.
void apply_pass_rules(SequenceControlSet *scs) {
    UdRyxAv1EncConfiguration &c = scs->static_config;
    scs->pass_count             = c.pass == 0 ? 1 : 2;
    scs->input_enc_mode         = (uint8_t)c.enc_mode;
    scs->first_pass_downscale   = 0;
    if (c.pass == 1) {
        // Must read the preset before the next line replaces it. M7 and up then run as M13, and M0
        // to M6 as M9.
        scs->first_pass_downscale = c.enc_mode > 8;
        c.enc_mode                = (uint8_t)c.enc_mode > 6 ? 13 : 9;
        c.rate_control_mode       = 0;
        c.qp                      = 43;
        c.intra_refresh_type      = 2;
        c.max_bit_rate            = 0;
    } else if (c.pass == 2) {
        c.intra_refresh_type = 2;
    }
    // Halves only when both sides are at least 128 and keeps the result even: 1918 / 2 = 959
    // becomes 958. Padding to a multiple of 8 follows later, on the halved size.
    if (scs->first_pass_downscale && scs->max_input_luma_width >= 128 && scs->max_input_luma_height >= 128) {
        scs->max_input_luma_width  = (uint16_t)((scs->max_input_luma_width / 2) & ~1u);
        scs->max_input_luma_height = (uint16_t)((scs->max_input_luma_height / 2) & ~1u);
    }
    if (scs->one_pass_vbr)
        c.intra_refresh_type = 2;
    scs->first_pass_light = c.pass == 1 && scs->input_enc_mode > 6;
    // CBR and uncapped CQP/CRF never recode. Value 4 asks for a choice: 2 for capped CRF or
    // presets below M4, otherwise 1. Other values are kept.
    if (c.recode_loop) {
        if ((c.rate_control_mode == RC_MODE_CQP_CRF && c.max_bit_rate == 0) || c.rate_control_mode == RC_MODE_CBR)
            c.recode_loop = 0;
        else if (c.recode_loop == 4)
            c.recode_loop = (c.rate_control_mode == RC_MODE_CQP_CRF || c.enc_mode < 4) ? 2 : 1;
    }
    scs->encode_context->rc.recode_level = (uint8_t)c.recode_loop;
}

// Turns fixed scaling by 8/8, which is full size, into mode 0 and drops dynamic resizing outside
// one-pass low-delay CBR. The TPL decision, the tile rule and the super block size read these
// modes, so this has to run before them.
void simplify_scaling(SequenceControlSet *scs) {
    UdRyxAv1EncConfiguration &c = scs->static_config;
    if (c.superres_mode == SUPERRES_MODE_FIXED && c.superres_denom == 8 && c.superres_kf_denom == 8)
        c.superres_mode = 0;
    if (c.resize_mode == RESIZE_MODE_DYNAMIC && !(c.pred_structure == PRED_LOW_DELAY && c.pass == 0 && c.rate_control_mode == RC_MODE_CBR)) {
        c.resize_mode = 0;
        RYX_LOG_WRN("Resize dynamic mode only works at 1-pass CBR low delay mode!\n");
    }
    if (c.superres_mode == SUPERRES_MODE_QTHRESH && c.superres_qthres == 63 && c.superres_kf_qthres == 63)
        c.superres_mode = 0;
    if (c.resize_mode == RESIZE_MODE_FIXED && c.resize_denom == 8 && c.resize_kf_denom == 8)
        c.resize_mode = 0;
}

// Returns 1 unless a setting rules TPL out. The tests form one chain, so only the first reason is
// logged. Automatic superres is not refused, unlike the fixed and random modes.
uint8_t tpl_decision(const SequenceControlSet *scs) {
    const UdRyxAv1EncConfiguration &c = scs->static_config;
    const char                     *why = nullptr;
    if (scs->all_intra)
        why = "TPL is disabled for all-intra coding\n";
    else if (c.avif)
        why = "TPL is disabled for avif\n";
    else if (c.enable_adaptive_quantization == 0)
        why = "TPL is disabled for aq_mode 0\n";
    else if (c.pred_structure == PRED_LOW_DELAY)
        why = "TPL is disabled in low delay applications.\n";
    else if (c.superres_mode == SUPERRES_MODE_FIXED || c.superres_mode == SUPERRES_MODE_RANDOM || c.superres_mode > SUPERRES_MODE_AUTO)
        why = "TPL will be disabled when super resolution is enabled!\n";
    else if (c.resize_mode)
        why = "TPL will be disabled when reference scalings (resize) is enabled!\n";
    if (why)
        RYX_LOG_WRN("%s", why);
    return why == nullptr;
}

// Brings the lookahead distance and the mini-GOP count into agreement. The caller must set
// tf_delay_pictures and tpl_lookahead_mini_gops first. Here g is the mini-GOP size, d the filter
// delay and w the mini-GOPs wanted for TPL, 0 or 1.
void apply_lookahead_rule(SequenceControlSet *scs) {
    UdRyxAv1EncConfiguration &c = scs->static_config;
    const int32_t             l = (int32_t)c.hierarchical_levels, g = 1 << l;
    const int32_t             d = (int32_t)scs->tf_delay_pictures, w = scs->tpl_lookahead_mini_gops;
    // Signed arithmetic lets a short distance go negative instead of wrapping. With g = 16 and d =
    // 3, anything below 21 is raised to 3 + 16 + 2 = 21.
    if ((int32_t)c.look_ahead_distance - d - 1 < g + 1) {
        c.look_ahead_distance = (uint32_t)(d + g + 2);
        RYX_LOG_WRN("Minimum lookahead distance to run %dL with TF %d is %d. Force the look_ahead_distance to be %d\n",
                    l + 1, c.enable_tf, c.look_ahead_distance, c.look_ahead_distance);
    }
    // Counts the mini-GOPs that fit beyond the first, rounded to nearest. With g = 16, d = 3 and
    // distance 58: 58 - 3 - 1 - 17 = 37, plus 8 is 45, and 45 / 17 = 2.
    const int32_t f = (std::max(0, std::max(0, (int32_t)c.look_ahead_distance - d - 1) - g - 1) + (g + 1) / 2) /
        (g + 1);
    const int32_t n          = d + (g + 1) * (w + 1) + 1;
    scs->lookahead_mini_gops = (uint8_t)f;
    // With g = 16, d = 3 and w = 1, n is 3 + 17 * 2 + 1 = 38. Distance 21 gives f = 0 and grows to
    // 38. A longer distance than needed is cut to n only in two-pass encodes; one-pass encodes
    // keep f.
    if (f < w) {
        scs->lookahead_mini_gops = (uint8_t)w;
        c.look_ahead_distance    = (uint32_t)n;
        RYX_LOG_WRN("Lookahead distance is not long enough to get best bdrate trade off. Force the "
                    "look_ahead_distance to be %d\n",
                    n);
    } else if (f > w && (c.pass == 1 || c.pass == 2)) {
        scs->lookahead_mini_gops = (uint8_t)w;
        c.look_ahead_distance    = (uint32_t)n;
        RYX_LOG_WRN("For CRF or 2PASS RC mode, the maximum needed Lookahead distance is %d. Force the "
                    "look_ahead_distance to be %d\n",
                    n, n);
    }
}

// Quantizer of VBR and first-pass encodes from the bits per sample and second.
void vbr_qp(SequenceControlSet *scs) {
    UdRyxAv1EncConfiguration &c = scs->static_config;
    if (c.qp != 35)
        RYX_LOG_WRN("The input q value is ignored in vbr mode %d\n", c.qp);
    // Bits per sample and minute over the integer frame rate, in 64 bits; a
    // rate below one picture per second divides by the exact fraction rather
    // than by a truncated 0.
    const uint64_t area = (uint64_t)scs->seq_header.max_frame_width * scs->seq_header.max_frame_height;
    const uint64_t bits = (uint64_t)c.target_bit_rate * 60;
    // A zero denominator leaves both fps and b at 0, which ends in quantizer 55 rather than a
    // division by zero.
    const uint32_t fps  = c.frame_rate_denominator ? c.frame_rate_numerator / c.frame_rate_denominator : 0;
    uint64_t       b    = 0;
    if (area && fps)
        b = bits / fps / area;
    else if (area && c.frame_rate_numerator)
        b = bits * c.frame_rate_denominator / c.frame_rate_numerator / area;
    // More bits per sample give a lower quantizer. For 5 Mbit/s at 1920x1080 and 30 fps, 300000000
    // / 30 / 2073600 = 4, so qp is 40.
    c.qp                = b == 0 ? 55 : b == 1 ? 50 : b <= 3 ? 45 : b <= 5 ? 40 : b <= 7 ? 35 : 30;
}

// The first match wins, so the settings that force 64 take priority over the preset rules. It
// reads qp and input_resolution, so both must be final before the call.
uint8_t super_block_size(const SequenceControlSet *scs) {
    const UdRyxAv1EncConfiguration &c   = scs->static_config;
    const uint8_t                   res = scs->input_resolution;
    if (c.sframe_dist != 0)
        return 64;
    if ((c.fast_decode && c.qp <= 56 && res >= 2) || c.resize_mode || c.rtc || res == 0 || c.enable_variance_boost)
        return 64;
    if (c.avif || scs->all_intra)
        return (res < 5 && c.enc_mode > 5) ? 64 : 128;
    if (c.enc_mode < 0)
        return 128;
    // At M0 and M1 the 128 size starts at qp 57 for classes below 3 and at qp 51 from class 3 up.
    if (c.enc_mode <= 1)
        return res < 3 ? (c.qp > 56 ? 128 : 64) : (c.qp < 51 ? 64 : 128);
    if (c.enc_mode <= 5)
        return c.qp > 57 ? 128 : 64;
    return 64;
}

// Picks one block geometry for the whole sequence. A flag survives only if it holds for both base
// values and all five k, so a single looser combination can lead to a mode with more blocks.
void set_block_geometry_mode(SequenceControlSet *scs) {
    const UdRyxAv1EncConfiguration &c = scs->static_config;
    bool r0 = true, nf = true, na = true, m8 = true, m16 = true;
    for (uint8_t base = 0; base <= 1; ++base)
        for (uint8_t k = 0; k <= 4; ++k) {
            const uint8_t level = block_size_restriction_level(c.enc_mode, base, k, c.rtc);
            uint8_t       f4, f8, min_size;
            set_block_size_restriction_controls(nullptr, level, &f4, &f8, &min_size);
            r0 &= level == 0;
            nf &= !f4 && !f8;
            na &= !f4;
            m8 &= min_size >= 8;
            m16 &= min_size >= 16;
        }
    const bool no4 = disallow_4x4_blocks(c.enc_mode);
    const bool no8 = disallow_8x8_blocks(c.enc_mode, c.rtc, (uint8_t)c.screen_content_mode);
    uint32_t   mode;
    // The first match wins, so stricter tests must stay ahead of looser ones, such as nf && m16
    // before nf && m8 before nf alone. Super blocks of 128 use only modes 9 and 10.
    if (scs->super_block_size == 128)
        mode = (na && no4) ? 10 : 9;
    else if (r0 && no4 && no8)
        mode = 0;
    else if (nf && no4 && no8 && m16)
        mode = 1;
    else if (r0 && no4)
        mode = 2;
    else if (nf && !no4)
        mode = 6;
    else if (nf && m16)
        mode = 3;
    else if (nf && m8)
        mode = 4;
    else if (nf)
        mode = 5;
    else if (na)
        mode = 7;
    else
        mode = 8;
    scs->block_geometry_mode = mode;
    // Entries of each mode's table, which initialisation builds.
    static const uint16_t kEntries[11] = {21, 41, 85, 105, 169, 425, 681, 849, 1101, 4421, 2377};
    // kEntries is indexed by mode, 0 to 10: mode 0 gives 21 and mode 9 the largest count, 4421. A
    // new mode needs an entry that matches the length of its table.
    scs->max_block_count               = kEntries[mode];
}

} // namespace

// Derives the settings that depend on the configuration as a whole; call it after
// copy_api_configuration. The steps feed each other: pass and scaling rules settle the modes, the
// padded size gives the resolution class, the filter delay feeds the lookahead, and quantizer and
// class help pick the super block size.
extern "C" void derive_sequence_settings(SequenceControlSet *scs) {
    UdRyxAv1EncConfiguration &c = scs->static_config;
    apply_pass_rules(scs);
    simplify_scaling(scs);
    scs->tpl_enabled = tpl_decision(scs);

    const uint16_t w = scs->max_input_luma_width, h = scs->max_input_luma_height;
    // Pads up to a multiple of 8; the outer % 8 turns 8 into 0 for sizes that already fit. 1918 %
    // 8 = 6 gives 2, hence 1920. The padded size replaces the input size, so a second call without
    // a fresh copy would find a padding of 0.
    scs->max_input_pad_right   = (uint16_t)((8 - w % 8) % 8);
    scs->max_input_pad_bottom  = (uint16_t)((8 - h % 8) % 8);
    scs->max_input_luma_width  = (uint16_t)(w + scs->max_input_pad_right);
    scs->max_input_luma_height = (uint16_t)(h + scs->max_input_pad_bottom);
    scs->pad_right             = scs->max_input_pad_right;
    scs->pad_bottom            = scs->max_input_pad_bottom;
    scs->seq_luma_width        = scs->max_input_luma_width;
    scs->seq_luma_height       = scs->max_input_luma_height;
    scs->seq_pad_right         = (int16_t)scs->max_input_pad_right;
    scs->seq_pad_bottom        = (int16_t)scs->max_input_pad_bottom;
    scs->chroma_width          = scs->max_input_luma_width >> scs->subsampling_x;
    scs->chroma_height         = scs->max_input_luma_height >> scs->subsampling_y;
    c.source_width             = scs->max_input_luma_width;
    c.source_height            = scs->max_input_luma_height;

    // Scaling of references rules out tiles; the random modes keep buffers
    // for every denominator.
    const struct {
        uint8_t     mode;
        const char *tiles_warning, *name;
    } scaling[] = {{c.superres_mode, "Tiles will be disabled when super resolution is enabled!\n", "Super resolution"},
                   {c.resize_mode, "Tiles will be disabled when resize is enabled!\n", "Resize"}};
    for (const auto &sc : scaling) {
        if (!sc.mode)
            continue;
        // Tiles are cleared at the first active mode, so with both modes on the warning appears
        // once.
        if (c.tile_rows || c.tile_columns) {
            c.tile_rows = c.tile_columns = 0;
            RYX_LOG_WRN("%s", sc.tiles_warning);
        }
        if (sc.mode == 2)
            RYX_LOG_WRN("%s random mode is designed for test and debugging purpose,\nit creates array of picture "
                        "buffers for all scaling denominators (up to 8) of each reference frame.\nThis mode retains "
                        "a significant amount of memory, much more than other modes!\n",
                        sc.name);
    }
    // A first pass already has rate control mode 0 here, so it is recognised by its pass number.
    if (c.rate_control_mode == RC_MODE_VBR || c.pass == 1)
        vbr_qp(scs);
    scs->static_qp = (int16_t)c.qp;
    input_resolution_class(&scs->input_resolution, (uint32_t)scs->max_input_luma_width * scs->max_input_luma_height);
    scs->md_sequence_mode = 2;

    const bool still = c.avif || scs->all_intra;
    // Still and all-intra encodes get entries 6, 7 and 9 at any preset and the others from M4 up.
    // Other encodes get all ten from M0 up and none for negative presets.
    for (int i = 0; i < 10; ++i) {
        const bool always = i == 6 || i == 7 || i == 9; // switches 7, 8 and 10
        scs->qp_threshold_scaling[i] = still ? (always || c.enc_mode >= 4) : c.enc_mode >= 0;
    }
    // Set before the tf_delay_pictures call below, which takes it as an input.
    scs->lookahead_analysis = c.pred_structure == PRED_RANDOM_ACCESS && c.pass != 1;
    for (int i = 0; i < 6; ++i) scs->vq_tuning[i] = c.tune == 0;

    set_tf_controls(&scs->tf_controls[0], &scs->tf_controls[1], &scs->tf_controls[2],
                    tf_controls_mode(c.enable_tf, c.hierarchical_levels, c.lossless, c.pred_structure, c.enc_mode,
                                     (uint8_t)c.screen_content_mode, c.rtc),
                    c.hierarchical_levels);
    scs->tf_delay_pictures =
        tf_delay_pictures(&scs->tf_controls[0], &scs->tf_controls[1], c.intra_period_length == 0,
                          c.scene_change_detection || scs->lookahead_analysis || scs->one_pass_vbr);

    if (c.avif || scs->all_intra || c.pred_structure == PRED_LOW_DELAY) {
        scs->lookahead_mini_gops = scs->tpl_lookahead_mini_gops = 0;
    } else {
        // One mini-GOP or none: 5 levels need a distance of at least 32, with TPL on and a class
        // below 6. Only rate-controlled encodes then adjust the distance itself.
        scs->tpl_lookahead_mini_gops =
            c.look_ahead_distance >= (1u << c.hierarchical_levels) && scs->tpl_enabled && scs->input_resolution < 6;
        if (c.rate_control_mode)
            apply_lookahead_rule(scs);
        else
            scs->lookahead_mini_gops = scs->tpl_lookahead_mini_gops;
    }

    scs->super_block_size            = super_block_size(scs);
    const bool big                   = scs->super_block_size == 128;
    scs->seq_header.sb_block_size    = big ? BLOCK_128X128 : BLOCK_64X64;
    scs->sb_size                     = big ? 128 : 64;
    // In units of 4 samples: 128 / 4 = 32 = 2^5 and 64 / 4 = 16 = 2^4.
    scs->seq_header.sb_mi_size       = big ? 32 : 16;
    scs->seq_header.sb_mi_size_log2  = big ? 5 : 4;

    // Settled before picture_statistics_needed is computed below, so a refused boost does not
    // request statistics by itself.
    if (c.enable_variance_boost) {
        if (c.rate_control_mode == RC_MODE_CBR) {
            c.enable_variance_boost = 0;
            RYX_LOG_WRN("Variance Boost is incompatible with CBR rate control, disabling Variance Boost\n");
        } else if (c.enable_adaptive_quantization == 1) {
            c.enable_variance_boost = 0;
            RYX_LOG_WRN("Variance AQ based on segmentation with Variance Boost not supported, disabling Variance "
                        "Boost\n");
        }
        if (c.variance_boost_strength > 3)
            RYX_LOG_WRN("Aggressive Variance Boost strength used. This is a curve that's only useful under specific "
                        "situations. Use with caution!\n");
    }
    // Two-pass encodes and one-pass VBR had their refresh type set to 2 in apply_pass_rules, so
    // this does not apply to them. initial_hierarchical_levels keeps the earlier value, while
    // hierarchical_levels_in_use takes the new one at the end.
    if (c.intra_refresh_type == 1 && c.hierarchical_levels != 4) {
        c.hierarchical_levels = 4;
        RYX_LOG_WRN("Fwd key frame is only supported for hierarchical levels 4 at this point. Hierarchical levels "
                    "are set to 4\n");
    }
    set_block_geometry_mode(scs);
    scs->left_padding = scs->top_padding = scs->right_padding = 72;
    // The bottom border follows the super block size: 64 gives 72, like the other sides, and 128
    // gives 136.
    scs->bottom_padding                                       = (int16_t)(scs->super_block_size + 8);
    if (!(c.enable_tf && c.rate_control_mode == RC_MODE_CQP_CRF))
        c.enable_overlays = 0;
    scs->low_latency_pipeline = scs->pm_serial_mode = c.level_of_parallelism == 1 || c.pred_structure == PRED_LOW_DELAY;
    scs->in_loop_me                                  = 1;
    scs->sb_geometry_mode                            = 1;
    scs->enable_mfmv  = derive_enable_mfmv_flag((int8_t)c.enable_mfmv, c.enc_mode, c.rtc, scs->input_resolution);
    scs->pd_fast_path = c.enc_mode > 2;
    // The request survives only if none of these conditions holds; M8, a class above 4 or either
    // pass of a two-pass encode is enough to turn it off.
    scs->dynamic_gop  = c.enable_dg && !(c.rate_control_mode == RC_MODE_VBR || c.rate_control_mode == RC_MODE_CBR ||
                                        scs->input_resolution > 4 || c.fast_decode || c.pred_structure == PRED_LOW_DELAY ||
                                        c.pass || c.enc_mode > 7);
    if (c.encoder_bit_depth < 10)
        scs->hbd_mode_decision = 0;
    if (c.scene_change_detection == 1)
        RYX_LOG_WRN("Scene Change is not optimal and may produce suboptimal keyframe placements\n");
    set_ref_controls(&scs->ref_controls,
                     ref_controls_mode(c.rtc, c.enc_mode, scs->input_resolution, c.fast_decode, c.pred_structure,
                                       c.encoder_bit_depth),
                     c.pred_structure, c.rate_control_mode, (uint8_t)c.screen_content_mode);
    scs->gop_constraint_rc_on       = c.gop_constraint_rc != 0;
    scs->picture_statistics_needed  = c.enable_adaptive_quantization == 1 || c.scene_change_detection == 1 ||
        scs->vq_tuning[0] || c.enable_variance_boost;
    scs->dynamic_resize_state       = 0;
    // 8 is the full-size denominator, so dynamic resizing starts unscaled.
    scs->dynamic_resize_denom       = 8;
    scs->lambda_modulation          = 1;
    scs->rtc_low_preset             = c.rtc && c.enc_mode <= 7;
    scs->hierarchical_levels_in_use = c.hierarchical_levels;
    // The stream header returned before the first picture already describes the stream.
    set_sequence_tool_flags(scs);
}
