/*
 * Writes a readable summary of an encoder configuration to the log. print_configuration walks
 * through the record once and chooses its lines by pass, rate control mode and enabled tools,
 * while the small helpers turn numeric codes into text. It changes nothing in the record, but
 * expects one whose automatic values are already resolved, since it shifts and divides fields
 * without checking them.
 */
#include <cstdio>

#include "common/definitions.h"
#include "enc_settings.h"
#include "base/ryx_log.h"

namespace {

// Per thread: two encoders may be configured at the same time.
const char *tier_text(uint32_t tier) {
    // Ten digits and the terminator fit the largest uint32_t, 4294967295. The next call on the
    // same thread overwrites the text, so it has to be used before then.
    static thread_local char text[11];
    if (tier == 0)
        return "(auto)";
    snprintf(text, sizeof(text), "%u", tier);
    return text;
}

const char *level_text(uint32_t level) {
    // Kept apart from the buffer in tier_text, because print_configuration passes both results to
    // a single log call.
    static thread_local char text[16];
    if (level == 0)
        return "(auto)";
    // The level is stored as ten times its number: 51 prints as "5.1" and 40 as "4.0".
    snprintf(text, sizeof(text), "%.1f", level / 10.0);
    return text;
}

const char *profile_name(uint32_t profile) {
    switch (profile) {
    case 0: return "main profile";
    case 1: return "high profile";
    case 2: return "professional profile";
    // The parser stores numbers outside its name table as they are, so the name functions here
    // need a text for every other value.
    default: return "Unknown profile";
    }
}

const char *color_format_name(uint32_t format) {
    switch (format) {
    case 0: return "YUV400";
    case 1: return "YUV420";
    case 2: return "YUV422";
    case 3: return "YUV444";
    default: return "Unknown color format";
    }
}

const char *pred_structure_name(uint8_t pred) {
    switch (pred) {
    case 1: return "low delay";
    case 2: return "random access";
    default: return "Unknown pred structure";
    }
}

const char *key_frame_type_name(uint32_t type) {
    switch (type) {
    case 1: return "FWD key frame";
    case 2: return "key frame";
    default: return "Unknown key frame type";
    }
}

} // namespace

extern "C" void print_configuration(const UdRyxAv1EncConfiguration *c, bool tpl_enabled) {
    RYX_LOG_INF("-------------------------------------------\n");
    // A first pass logs one line in place of all the settings.
    if (c->pass == 1) {
        RYX_LOG_INF("RYX [config]: preset \t\t\t\t\t\t\t: Pass 1\n");
    } else {
        RYX_LOG_INF("RYX [config]: %s\ttier %s\tlevel %s\n", profile_name(c->profile), tier_text(c->tier),
                    level_text(c->level));
        RYX_LOG_INF("RYX [config]: width / height / fps numerator / fps denominator \t\t: %d / %d / %d / %d\n",
                    (int)c->source_width, (int)c->source_height, (int)c->frame_rate_numerator,
                    (int)c->frame_rate_denominator);
        RYX_LOG_INF("RYX [config]: bit-depth / color format \t\t\t\t\t: %d / %s\n", (int)c->encoder_bit_depth,
                    color_format_name(c->encoder_color_format));
        RYX_LOG_INF("RYX [config]: preset / tune / pred struct \t\t\t\t\t: %d / %s / %s\n", c->enc_mode,
                    c->tune == 0 ? "VQ" : c->tune == 1 ? "PSNR" : "SSIM", pred_structure_name(c->pred_structure));
        // The length excludes the key frame, so 63 prints as 64 and -1 as 0. Adding in uint32_t
        // avoids signed overflow at INT32_MAX. The shift turns levels into frames, 5 giving 32,
        // and needs a resolved value: the default 0xFFFFFFFF is not a valid shift count.
        RYX_LOG_INF("RYX [config]: gop size / mini-gop size / key-frame type \t\t\t: %d / %d / %s\n",
                    (int)((uint32_t)c->intra_period_length + 1), 1 << c->hierarchical_levels,
                    key_frame_type_name(c->intra_refresh_type));

        // Mode 0 covers both CQP and CRF. It is reported as CQP only when neither TPL nor variance
        // boost is on; enable_adaptive_quantization plays no part in the label.
        const bool        cqp        = !tpl_enabled && !c->enable_variance_boost;
        const char *const assignment = cqp ? "CQP Assignment" : "rate factor";
        // Lossless is tested first, so it hides whatever rate control mode is set. The capped case
        // must come before the plain mode 0 case, which would match it too and drop the maximum
        // bitrate. Bitrates are divided down to whole thousands, so 2500999 prints as 2500.
        if (c->lossless) {
            RYX_LOG_INF("RYX [config]: BRC mode\t\t\t\t\t\t\t: Lossless Coding \n");
        } else if (c->rate_control_mode == RC_MODE_VBR) {
            RYX_LOG_INF("RYX [config]: BRC mode / target bitrate (kbps)\t\t\t\t: VBR / %d \n",
                        (int)(c->target_bit_rate / 1000));
        } else if (c->rate_control_mode == RC_MODE_CBR) {
            RYX_LOG_INF("RYX [config]: BRC mode / target bitrate (kbps)\t\t\t\t: CBR / %d\n",
                        (int)(c->target_bit_rate / 1000));
        } else if (c->rate_control_mode == RC_MODE_CQP_CRF && c->max_bit_rate != 0) {
            RYX_LOG_INF("RYX [config]: BRC mode / %s / max bitrate (kbps)\t\t\t: %s / %d / %d\n", assignment,
                        cqp ? "CQP" : "capped CRF", (int)c->qp, (int)(c->max_bit_rate / 1000));
        } else if (c->rate_control_mode == RC_MODE_CQP_CRF) {
            RYX_LOG_INF("RYX [config]: BRC mode / %s \t\t\t\t\t: %s / %d \n", assignment, cqp ? "CQP" : "CRF",
                        (int)c->qp);
        }

        if (c->rate_control_mode != RC_MODE_CBR) {
            // RYX_LOG_INF stands alone between an unbraced if and its else, so it must remain a
            // macro or function that forms a single statement.
            if (c->enable_variance_boost)
                RYX_LOG_INF("RYX [config]: AQ mode / Variance Boost strength / octile / curve \t\t: %d / %d / %d / %d\n",
                            c->enable_adaptive_quantization, c->variance_boost_strength, c->variance_octile,
                            c->variance_boost_curve);
            else
                RYX_LOG_INF("RYX [config]: AQ mode / Variance Boost \t\t\t\t\t: %d / %d\n",
                            c->enable_adaptive_quantization, 0);
        }
        if (c->film_grain_denoise_strength != 0)
            RYX_LOG_INF("RYX [config]: film grain synth / denoising / level \t\t\t\t: %d / %d / %d\n", 1,
                        c->film_grain_denoise_apply, (int)c->film_grain_denoise_strength);
        RYX_LOG_INF("RYX [config]: sharpness / luminance-based QP bias \t\t\t\t: %d / %d\n", c->sharpness,
                    c->luminance_qp_bias);
        // Strength 3 is the default and prints nothing; other strengths are shown only when
        // enable_tf is 1. With 2 the stored strength is not shown, and with 0 there is no line at
        // all.
        if (c->enable_tf == 1 && c->tf_strength != 3)
            RYX_LOG_INF("RYX [config]: temporal filtering strength \t\t\t\t\t: %d\n", c->tf_strength);
        else if (c->enable_tf == 2)
            RYX_LOG_INF("RYX [config]: temporal filtering strength \t\t\t\t\t: auto\n");
    }
    RYX_LOG_INF("-------------------------------------------\n");
    fflush(stdout);
}
