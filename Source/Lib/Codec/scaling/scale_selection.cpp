/* Per-picture resize and super-resolution decisions. */
#include "scaling/scale_selection.h"

#include <atomic>

#include "picture/encode_context.h"
#include "transform/quantize.h"
#include "base/ryx_log.h"
#include "base/ryx_object.h"
#include "scaling/superres_upscale.h"
#include "base/test_seams.h"
#include "transform/transforms.h"

namespace {

// Turns the encoder's resize and super-resolution settings into one picture's coded size and the
// source that later stages read. ryx_aom_init_resize_superres drives it: it picks a resize
// denominator, then a super-resolution denominator on top, checks the pair, and shrinks the width
// a second time. Denominators mean 8/denominator, so 8 is full size and 16 is half. The outcome
// lives in the picture control set, whose in-use flags and resize size must be stored before
// set_picture_frame_size reads them. When nothing is scaled, or the scaled copy cannot be made,
// set_frame_size_for_resize puts the picture back on its input.
constexpr uint32_t kSuperresSeed = 34567, kResizeSeed = 56789;
// Two separate seeds, so a super-resolution draw does not shift the sequence of resize draws.
std::atomic<uint32_t> g_superres_seed{kSuperresSeed}, g_resize_seed{kResizeSeed};

// One draw: the seed advances exactly once per draw, also when threads draw
// at the same time, so the stated sequence is what the draws share out.
uint8_t draw(std::atomic<uint32_t> &seed) {
    // A failed exchange reloads old with the current seed, so next is worked out again from what
    // another thread stored. Relaxed order is enough because the seed guards no other data.
    uint32_t old = seed.load(std::memory_order_relaxed), next;
    do {
        next = resize_random_next(old);
    } while (!seed.compare_exchange_weak(old, next, std::memory_order_relaxed));
    // Bits 16..30 modulo 9, plus 8, give 8..16. From the starting seed 34567 the next seed is
    // 1606930484, its upper bits are 24519, the remainder is 3 and the first super-resolution draw
    // is 11.
    return (uint8_t)(((next >> 16) & 0x7FFF) % 9 + 8);
}

// The quantizer table's scale grows with bit depth, so the divisor does too: 4, 16 or 64 for 8, 10
// or 12 bits. Another depth yields -1.0.
double qindex_to_qstep(int32_t qindex, int32_t bit_depth) {
    const double q = ryx_av1_ac_quant(qindex, 0, bit_depth);
    return bit_depth == 8 ? q / 4.0 : bit_depth == 10 ? q / 16.0 : bit_depth == 12 ? q / 64.0 : -1.0;
}

const UdRyxAv1EncConfiguration &config(const SequenceControlSet *scs) { return scs->static_config; }

// Colour format 0 is 4:0:0.
constexpr uint32_t kColorFormatMonochrome = 0;

// The input's size as the stream states it: an input picture holds the
// picture padded to a multiple of 8, the sequence's pads say by how much.
FrameScaleParams stated_input_size(const SequenceControlSet *scs, const UdPictureBufferDesc *input) {
    FrameScaleParams size{input->width, input->height, 8};
    // The pads are taken off only when both dimensions equal the sequence's padded maximum. With a
    // maximum height of 1088 and a bottom pad of 8 the stated height is 1080; an input of another
    // size is used as it is.
    if (input->width == scs->max_input_luma_width && input->height == scs->max_input_luma_height) {
        size.width  = (uint16_t)(size.width - scs->max_input_pad_right);
        size.height = (uint16_t)(size.height - scs->max_input_pad_bottom);
    }
    return size;
}

// Rate control and packetization decide super-resolution again on their own
// threads while picture decision draws for later pictures: a random scale is
// drawn once per input, so that which picture gets which draw does not
// depend on how the threads interleave.
uint8_t picture_resize_denom(const SequenceControlSet *scs, PictureParentControlSet *ppcs) {
    const UdRyxAv1EncConfiguration &c = config(scs);
    // The event mode has its own random kind, set per picture, and it needs the same single draw
    // as the plain random mode.
    const bool drawn = c.resize_mode == RESIZE_MODE_RANDOM ||
        (c.resize_mode == RESIZE_MODE_EVENTS && ppcs->resize_event_kind == RESIZE_MODE_RANDOM);
    if (!drawn)
        return select_resize_denom(scs, ppcs);
    // Zero marks "not drawn yet". A draw is 8 or more, so a stored draw cannot be mistaken for it.
    if (!ppcs->resize_denom_drawn)
        ppcs->resize_denom_drawn = select_resize_denom(scs, ppcs);
    return ppcs->resize_denom_drawn;
}

} // namespace

extern "C" {

// Unsigned arithmetic wraps modulo 2^32, which the generator relies on; signed arithmetic would be
// undefined on overflow.
uint32_t resize_random_next(uint32_t seed) { return seed * 1103515245u + 12345u; }
int32_t  resize_random_next_bits(uint32_t seed) { return (int32_t)((resize_random_next(seed) >> 16) & 0x7FFF); }
uint8_t  superres_random_denom(void) { return draw(g_superres_seed); }
uint8_t  resize_random_denom(void) { return draw(g_resize_seed); }
// Restarts both sequences. A denominator already kept in a picture's resize_denom_drawn is not
// touched.
void     reset_scale_random_seeds(void) { g_superres_seed = kSuperresSeed, g_resize_seed = kResizeSeed; }

// Tests each distinct plane width for an odd negative err, the one case where the two roundings
// part: -3 / 2 is -2 when floored and -1 when truncated, while even or positive values halve
// alike.
int32_t superres_start_unambiguous(uint16_t upscaled_width, uint8_t denom, int32_t ss_x, int32_t chroma) {
    if (denom == 8)
        return 1;
    uint16_t coded = upscaled_width;
    // Rewrites coded in place to the width before upscaling; the upscaled width stays as the other
    // side of the ratio.
    ryx_av1_calculate_scaled_superres_size(&coded, denom);
    // Luma, then subsampled chroma (4:4:4 chroma has the luma's widths).
    const int32_t subs[2] = {0, ss_x};
    // Without chroma, or with chroma as wide as luma, the second pass would repeat the first, so
    // it is left out.
    for (int32_t i = 0; i < (chroma && ss_x ? 2 : 1); ++i) {
        // Rounds odd widths up when halving: round is 0 for luma and 1 for chroma subsampled by
        // one bit, so 1707 becomes 854.
        const int32_t round = (1 << subs[i]) >> 1;
        const int32_t d = (coded + round) >> subs[i], u = (upscaled_width + round) >> subs[i];
        const int32_t err = u * upscale_convolve_step(d, u) - d * (1 << 14);
        if (err < 0 && (err & 1))
            return 0;
    }
    return 1;
}

// Steps down one denominator at a time. The loop ends at 8 at the latest, and a value of 8 or less
// comes back unchanged.
uint8_t unambiguous_superres_denom(uint16_t upscaled_width, uint8_t denom, int32_t ss_x, int32_t chroma) {
    while (denom > 8 && !superres_start_unambiguous(upscaled_width, denom, ss_x, chroma)) --denom;
    return denom;
}

// Steps of 4 up to 61, which gives 244; the last two are set apart so that 63 reaches the top
// index, 255.
int32_t quantizer_to_qindex(int32_t q) { return q < 62 ? q * 4 : q == 62 ? 249 : 255; }

// Works in place on one dimension, so callers choose whether to scale the width alone
// (super-resolution) or both (resize). Denominators 8 and above 17 leave it unchanged.
void ryx_av1_calculate_scaled_superres_size(uint16_t *dimension, uint8_t denom) {
    if (denom == 8 || denom > 17)
        return;
    const uint32_t d = *dimension;
    // 17 is a special code and not a divisor: it means three quarters, rounded up, so 101 becomes
    // 76.
    if (denom == 17) {
        *dimension = (uint16_t)((d * 3 + 3) >> 2);
        return;
    }
    // Rounds to nearest, so 1920 at 9 becomes 1707. The result does not fall below 16, or below
    // the dimension itself if that is smaller: 20 at 16 gives 10 and is raised to 16, while 12
    // stays 12.
    const uint32_t scaled = (d * 8 + denom / 2) / denom, floor = d < 16 ? d : 16;
    *dimension            = (uint16_t)(scaled > floor ? scaled : floor);
}

// Frame types 0 and 2 are AV1's key and intra-only frames.
int32_t is_key_or_intra_only_frame(const PictureParentControlSet *ppcs) {
    return ppcs->frame_type == 0 || ppcs->frame_type == 2;
}

// The order of the tests matters: a key frame wins over its layer, and with a flat hierarchy other
// pictures are leaves even though their layer is 0. The top layer is judged by the picture's own
// level count, not the configured one.
int32_t ryx_aom_superres_decision_kind(const SequenceControlSet *scs, const PictureParentControlSet *ppcs) {
    if (ppcs->frame_type == 0)
        return SUPERRES_UPDATE_KEY;
    if (config(scs).hierarchical_levels == 0)
        return SUPERRES_UPDATE_LEAF;
    if (ppcs->temporal_layer_index == 0)
        return SUPERRES_UPDATE_BASE;
    if (ppcs->temporal_layer_index != ppcs->hierarchical_levels)
        return SUPERRES_UPDATE_INNER;
    return SUPERRES_UPDATE_LEAF;
}

// Not repeatable in the random modes, since each call advances the shared resize seed;
// picture_resize_denom keeps the first result for that reason. Only frame type 0 takes the
// key-frame denominator, so intra-only frames use the ordinary one.
uint8_t select_resize_denom(const SequenceControlSet *scs, const PictureParentControlSet *ppcs) {
    const UdRyxAv1EncConfiguration &c = config(scs);
    switch (c.resize_mode) {
    case RESIZE_MODE_NONE: return 8;
    case RESIZE_MODE_FIXED: return ppcs->frame_type == 0 ? c.resize_kf_denom : c.resize_denom;
    case RESIZE_MODE_RANDOM: return resize_random_denom();
    case RESIZE_MODE_DYNAMIC: return scs->dynamic_resize_denom;
    case RESIZE_MODE_EVENTS:
        // In event mode the picture's own kind and denominators replace the configured ones. Kinds
        // other than none, fixed and random assert and fall back to full size.
        switch (ppcs->resize_event_kind) {
        case RESIZE_MODE_NONE: return 8;
        case RESIZE_MODE_FIXED:
            return (uint8_t)(ppcs->frame_type == 0 ? ppcs->resize_event_kf_denom : ppcs->resize_event_denom);
        case RESIZE_MODE_RANDOM: return resize_random_denom();
        default: assert_message(0, "unknown resize random access mode"); return 8;
        }
    default: assert_message(0, "unknown resize mode"); return 8;
    }
}

// True for the two auto searches that code a picture at several denominators;
// superres_denom_from_qindex uses it to force a real candidate.
int32_t superres_auto_trials_enabled(const SequenceControlSet *scs) {
    return config(scs).superres_mode == SUPERRES_MODE_AUTO && config(scs).superres_auto_search != SUPERRES_AUTO_SOLO;
}

// Transforms 16x4 luma blocks along the rows, averages the squared coefficients of each horizontal
// frequency over the blocks, then sums from the highest band down. energy[k] thus never grows with
// k, and energy[0] is not written.
void analyze_horizontal_frequency_energy(const PictureParentControlSet *ppcs, double energy[16]) {
    const UdPictureBufferDesc *src = ppcs->current_source_picture;
    const int32_t              width = src->width, height = src->height, stride = src->stride_y;
    const uint8_t             *luma = src->plane_y + (size_t)src->origin_y * stride + src->origin_x;
    uint64_t                   bands[16] = {};
    int64_t                    n = 0;
    // The strict bounds leave out a block that ends exactly on the right or bottom edge: a width
    // of 64 uses x = 0, 16 and 32. A picture no wider than 16 or no higher than 4 has no block at
    // all.
    for (int32_t y = 0; y < height - 4; y += 4)
        for (int32_t x = 0; x < width - 16; x += 16) {
            int16_t block[64];
            int32_t coeffs[64];
            for (int32_t i = 0; i < 4; ++i)
                for (int32_t j = 0; j < 16; ++j) block[i * 16 + j] = luma[(size_t)(y + i) * stride + x + j];
            // H_DCT transforms horizontally only, so coeffs[k + 16 * r] is frequency k of row r.
            ryx_av1_fwd_txfm2d_16x4(block, coeffs, 16, H_DCT, 8);
            // Starts at 1 because the constant term says nothing about horizontal detail.
            for (int32_t k = 1; k < 16; ++k) {
                // The initial 2 rounds the division by the block's four rows to nearest.
                uint64_t sum = 2;
                for (int32_t r = 0; r < 4; ++r) sum += (uint64_t)((int64_t)coeffs[k + 16 * r] * coeffs[k + 16 * r]);
                bands[k] += sum >> 2;
            }
            ++n;
        }
    if (n > 0) {
        energy[15] = (double)bands[15] / (double)n;
        for (int32_t k = 14; k >= 1; --k) energy[k] = energy[k + 1] + (double)bands[k] / (double)n;
    } else {
        // With no block measured, the huge energies exceed the threshold at the first band tested,
        // so superres_denom_from_energy answers 8.
        for (int32_t k = 1; k < 16; ++k) energy[k] = 1e20;
    }
}

// A larger factor allows stronger scaling. Update types other than key and base get 0, which makes
// the threshold 0, so that positive energy in band 15 already keeps the denominator at 8.
double superres_energy_threshold(const RateControlState *rc, int32_t update_type) {
    if (update_type == SUPERRES_UPDATE_KEY)
        return rc->frames_to_key <= 1 ? 0.012 : 0.008;
    return update_type == SUPERRES_UPDATE_BASE ? 0.008 : 0.0;
}

// Finds how many of the top bands hold too little energy to matter at this quantizer and drops
// that share of the width. The threshold is the smaller of a multiple of the squared step and a
// share of the whole energy[1], so a coarse quantizer alone cannot discard most of the detail.
uint8_t superres_denom_from_energy(int32_t qindex, const double energy[16], double threshold_factor,
                                   double share_factor) {
    const double q = qindex_to_qstep(qindex, 8);
    const double a = threshold_factor * q * q, b = share_factor * energy[1];
    const double t = a < b ? a : b;
    int32_t      k = 16;
    // energy[k - 1] covers bands k - 1 to 15. If energy[12] is within the threshold and energy[11]
    // is above it, the loop stops at k = 12 and the denominator is 24 - 12 = 12. With no stop, k
    // ends at 8 and gives 16.
    for (; k >= 9; --k)
        if (energy[k - 1] > t)
            break;
    if (k < 9)
        k = 8;
    return (uint8_t)(24 - k);
}

uint8_t superres_denom_from_qindex(const SequenceControlSet *scs, const PictureParentControlSet *ppcs,
                                   int32_t qindex, int32_t allow_key, int32_t allow_base) {
    const int32_t t = ryx_aom_superres_decision_kind(scs, ppcs);
    // Checked before the energy analysis, which walks the whole picture and would be wasted on
    // types that are not allowed.
    if (!((t == SUPERRES_UPDATE_KEY && allow_key) || (t == SUPERRES_UPDATE_BASE && allow_base)))
        return 8;
    double energy[16] = {};
    analyze_horizontal_frequency_energy(ppcs, energy);
    const double factor = superres_energy_threshold(&scs->encode_context->rc, t);
    uint8_t      d      = superres_denom_from_energy(qindex, energy, factor, 0.2);
    // When trials follow, 8 would leave nothing to compare with full size, so the first candidate
    // is at least 9.
    if (superres_auto_trials_enabled(scs) && d < 9)
        d = 9;
    return d;
}

// Starts a new decision: it clears the trial counters, so it must not run again between the trials
// of one picture. params->superres_denom stays 8 unless a mode below raises it.
void select_superres_params(FrameScaleParams *params, const SequenceControlSet *scs, PictureParentControlSet *ppcs) {
    const UdRyxAv1EncConfiguration &c = config(scs);
    ppcs->superres_recode_loop = 0, ppcs->superres_total_recode_loop = 0;
    params->superres_denom = 8;
    // AV1 does not allow intra block copy together with super-resolution.
    if (ppcs->allow_intrabc)
        return;
    const int32_t qindex = quantizer_to_qindex(ppcs->picture_qp);
    switch (c.superres_mode) {
    case SUPERRES_MODE_FIXED:
        params->superres_denom = ppcs->frame_type == 0 ? c.superres_kf_denom : c.superres_denom;
        break;
    case SUPERRES_MODE_RANDOM: params->superres_denom = superres_random_denom(); break;
    case SUPERRES_MODE_QTHRESH: {
        if (ppcs->palette_enabled)
            break;
        const int32_t threshold =
            quantizer_to_qindex(is_key_or_intra_only_frame(ppcs) ? c.superres_kf_qthres : c.superres_qthres);
        // Strictly above the threshold, so a picture exactly at it keeps its full width.
        if (qindex > threshold)
            params->superres_denom = superres_denom_from_qindex(scs, ppcs, qindex, 1, 1);
        break;
    }
    case SUPERRES_MODE_AUTO: {
        const int32_t type = c.superres_auto_search;
        // The single-candidate search has no full-size trial to fall back on and so asks for a
        // qindex above 128; the others only need it above 0.
        if (!(type == SUPERRES_AUTO_SOLO ? qindex > 128 : qindex > 0))
            break;
        if (type == SUPERRES_AUTO_SOLO) {
            params->superres_denom = superres_denom_from_qindex(scs, ppcs, qindex, 1, 1);
        } else if (type == SUPERRES_AUTO_DUAL) {
            const uint8_t d               = superres_denom_from_qindex(scs, ppcs, qindex, 1, 1);
            ppcs->superres_denom_array[0] = d;
            // The scaled candidate is coded first and full size second. If the candidate is
            // already 8, the trial count stays 0.
            if (d != 8) {
                ppcs->superres_denom_array[1]    = 8;
                ppcs->superres_total_recode_loop = 2;
                params->superres_denom           = d;
            }
        } else {
            const int32_t t = ryx_aom_superres_decision_kind(scs, ppcs);
            if (t == SUPERRES_UPDATE_KEY || t == SUPERRES_UPDATE_BASE) {
                // Lists 9..16 and then 8, nine trials in all. ryx_aom_init_resize_superres indexes
                // this array with superres_recode_loop, so entry 0 has to match the denominator
                // returned here.
                for (int32_t k = 0; k < 8; ++k) ppcs->superres_denom_array[k] = (uint8_t)(9 + k);
                ppcs->superres_denom_array[8]    = 8;
                ppcs->superres_total_recode_loop = 9;
                params->superres_denom           = 9;
            }
        }
        break;
    }
    default: break;
    }
}

// Keeps the coded width at half the source width or more after both scalings. For 1920 resized to
// 1280, denominator 10 passes (10240 against 9600) and 12 fails (10240 against 11520).
int32_t scaled_width_valid(int32_t width, int32_t resized_width, int32_t superres_denom) {
    return resized_width * 8 >= (width * superres_denom) / 2;
}

// params->width must still be the resized width here, before super-resolution shrinks it.
int32_t scaled_size_valid(int32_t width, const FrameScaleParams *params) {
    return scaled_width_valid(width, params->width, params->superres_denom);
}

// Returns 1 without changes when the pair is valid. Otherwise it lowers only denominators that
// were drawn at random, and returns whether the result fits; the outputs may have changed even
// when it returns 0.
int32_t validate_scale_params(int32_t resize_mode, int32_t superres_mode, int32_t width, int32_t height,
                              FrameScaleParams *params, uint8_t *resize_denom) {
    if (scaled_size_valid(width, params))
        return 1;
    // Recovers the resize denominator from the sizes, rounded to nearest, and takes the larger of
    // the two directions.
    const int32_t rw = (width * 8 + params->width / 2) / params->width;
    const int32_t rh = (height * 8 + params->height / 2) / params->height;
    *resize_denom    = (uint8_t)(rw > rh ? rw : rh);
    // Scales from the source size each time, so rounding does not build up over repeated steps.
    const auto rescale = [&] {
        params->width = (uint16_t)width, params->height = (uint16_t)height;
        ryx_av1_calculate_scaled_superres_size(&params->width, *resize_denom);
        ryx_av1_calculate_scaled_superres_size(&params->height, *resize_denom);
    };
    if (resize_mode == RESIZE_MODE_RANDOM && superres_mode == SUPERRES_MODE_RANDOM) {
        do {
            // Lowers the larger of the two, and super-resolution on a tie. While either is above 8
            // the one lowered is too, so neither drops below 8.
            if (*resize_denom > params->superres_denom)
                --*resize_denom;
            else
                --params->superres_denom;
            rescale();
        } while (!scaled_size_valid(width, params) && (*resize_denom > 8 || params->superres_denom > 8));
    } else if (resize_mode == RESIZE_MODE_RANDOM) {
        *resize_denom = (uint8_t)(128 / params->superres_denom);
        rescale();
        // The quotient keeps the product of the denominators within 128, which is half size, but
        // rounded dimensions can still miss the limit by a little; one more step makes up for
        // that.
        if (!scaled_size_valid(width, params) && *resize_denom > 8) {
            --*resize_denom;
            rescale();
        }
    } else if (superres_mode == SUPERRES_MODE_RANDOM) {
        // Here the resize is fixed, so params->width stays and only the super-resolution
        // denominator gives way. A resize denominator of 12 allows 128 / 12 = 10.
        params->superres_denom = (uint8_t)(128 / *resize_denom);
        if (!scaled_size_valid(width, params) && params->superres_denom > 8)
            --params->superres_denom;
    } else {
        // Neither denominator was random, so configured values are not altered and the caller has
        // to deal with the failure.
        return 0;
    }
    return scaled_size_valid(width, params);
}

// Derives the picture's geometry from the coded size in params. resize_width, resize_height and
// both in-use flags must be up to date in ppcs, since they are read here as the upscaled size and
// to decide on motion field prediction.
void set_picture_frame_size(SequenceControlSet *scs, PictureParentControlSet *ppcs, const FrameScaleParams *params) {
    const uint16_t w = params->width, h = params->height;
    AV1Common     *cm = ppcs->av1_cm;
    ppcs->frame_width = w, ppcs->frame_height = h;
    ppcs->aligned_width  = (uint16_t)((w + 7) & ~7);
    ppcs->aligned_height = (uint16_t)((h + 7) & ~7);
    if (cm) {
        cm->frame_width = w, cm->frame_height = h;
        cm->superres_upscaled_width  = ppcs->resize_width;
        cm->superres_upscaled_height = ppcs->resize_height;
        cm->superres_scale_denominator = params->superres_denom;
        // Mode info units are 4 samples wide, and the stride covers whole superblocks: a width of
        // 1707 is aligned to 1712 and has 428 columns, and with 64-sample superblocks the stride
        // is 27 * 16 = 432.
        cm->mi_cols   = ppcs->aligned_width >> 2;
        cm->mi_rows   = ppcs->aligned_height >> 2;
        cm->mi_stride = (scs->sb_size / 4) * ((ppcs->aligned_width + scs->sb_size - 1) / scs->sb_size);
    }
    ppcs->render_width = ppcs->resize_width, ppcs->render_height = ppcs->resize_height;
    input_resolution_class(&ppcs->input_resolution, (uint32_t)w * h);
    // Also the 64x64 block counts of the new size.
    if (build_picture_b64_geometry(scs, ppcs) != UD_ErrorNone || build_picture_sb_geometry(scs, ppcs) != UD_ErrorNone)
        RYX_LOG_ERR("block geometry of the scaled picture size failed\n");
    // Motion field prediction is switched off for scaled pictures and IDR pictures; otherwise the
    // sequence setting holds.
    ppcs->frame_mfmv_enabled =
        (ppcs->superres_in_use || ppcs->resize_in_use || ppcs->idr_flag) ? 0 : scs->enable_mfmv;
}

// Makes the picture unscaled: also the way back when scaling turns out to change nothing or fails.
// The flags and sizes are reset first because set_picture_frame_size reads them.
void set_frame_size_for_resize(SequenceControlSet *scs, PictureParentControlSet *ppcs, UdPictureBufferDesc *input) {
    ppcs->superres_in_use = 0, ppcs->superres_denom = 8;
    ppcs->resize_in_use = 0, ppcs->resize_denom = 8;
    ppcs->resize_width = input->width, ppcs->resize_height = input->height;
    const FrameScaleParams params{input->width, input->height, 8};
    set_picture_frame_size(scs, ppcs, &params);
    // The coded area stays the padded input; the stream states the input's own size.
    const FrameScaleParams stated = stated_input_size(scs, input);
    // Must follow set_picture_frame_size, which wrote the padded size to these fields. The mode
    // info counts keep covering the padding: 1088 padded rows give 272 units while the frame
    // height reads 1080.
    if (AV1Common *cm = ppcs->av1_cm) {
        cm->frame_width = cm->superres_upscaled_width = stated.width;
        cm->frame_height = cm->superres_upscaled_height = stated.height;
    }
    // Every later stage codes the input again; its scaled copy of an earlier decision goes.
    ppcs->enhanced_picture = ppcs->current_source_picture = input;
    // Freed only after the source pointers have moved to the input, since they may have pointed at
    // this copy.
    ryx_aom_free_scaled_picture(&ppcs->scaled_input_picture);
}

// May run several times for one picture, once per super-resolution trial. Each run starts from the
// kept input and replaces the denominators, the geometry and the scaled copy of the run before.
void ryx_aom_init_resize_superres(SequenceControlSet *scs, PictureParentControlSet *ppcs) {
    const UdRyxAv1EncConfiguration &c     = config(scs);
    // The input before scaling: a trial after an earlier decision scales the input again, not its copy.
    if (!ppcs->unscaled_input_picture)
        ppcs->unscaled_input_picture = ppcs->enhanced_picture;
    UdPictureBufferDesc            *input = ppcs->unscaled_input_picture;
    // Scaled sizes follow from the size the stream states, not the padded one.
    const FrameScaleParams          stated = stated_input_size(scs, input);
    const uint16_t                  w0 = stated.width, h0 = stated.height;
    FrameScaleParams                params{w0, h0, 8};
    // Decisions analyse the input: a scaled source of an earlier call is about to go.
    ppcs->enhanced_picture = ppcs->current_source_picture = input;
    ppcs->resize_denom = 8;
    if (c.resize_mode != RESIZE_MODE_NONE)
        ppcs->resize_denom = picture_resize_denom(scs, ppcs);
    ppcs->resize_in_use = ppcs->resize_denom != 8;
    if (ppcs->resize_denom != 8) {
        ryx_av1_calculate_scaled_superres_size(&params.width, ppcs->resize_denom);
        ryx_av1_calculate_scaled_superres_size(&params.height, ppcs->resize_denom);
    }
    // Recorded before super-resolution narrows params.width: this is the size the decoder upscales
    // to.
    ppcs->resize_width = params.width, ppcs->resize_height = params.height;
    if (c.superres_mode != SUPERRES_MODE_NONE) {
        // Later trials take their denominator from the list made by the first pass. Once the
        // counter reaches the total, the denominator held in the picture is used. Calling
        // select_superres_params here instead would reset the counter.
        if (c.superres_mode == SUPERRES_MODE_AUTO && ppcs->superres_recode_loop > 0)
            params.superres_denom = ppcs->superres_recode_loop < ppcs->superres_total_recode_loop
                                        ? ppcs->superres_denom_array[ppcs->superres_recode_loop]
                                        : ppcs->superres_denom;
        else
            select_superres_params(&params, scs, ppcs);
        if (params.superres_denom != 8) {
            uint8_t r = ppcs->resize_denom;
            if (!validate_scale_params(c.resize_mode, c.superres_mode, w0, h0, &params, &r)) {
                RYX_LOG_ERR("Invalid scale parameters, disable scaling! super-res denom: %u, resize denom: %u "
                            "resets to %u\n",
                            params.superres_denom, r, 8u);
                params.width = w0, params.height = h0;
                r            = 8;
            }
            // Validation may have lowered the resize denominator and rescaled params, so the
            // upscaled size has to follow.
            if (r != ppcs->resize_denom) {
                ppcs->resize_denom = r, ppcs->resize_in_use = r != 8;
                ppcs->resize_width = params.width, ppcs->resize_height = params.height;
            }
            // A smaller denominator keeps the size valid; it also keeps the
            // two decoders' pictures alike.
            params.superres_denom = unambiguous_superres_denom(
                params.width, params.superres_denom, scs->subsampling_x,
                scs->encoder_color_format != kColorFormatMonochrome);
            // Super-resolution is horizontal only, so the height is left alone.
            ryx_av1_calculate_scaled_superres_size(&params.width, params.superres_denom);
        }
    }
    ryx_aom_free_scaled_picture(&ppcs->scaled_input_picture);
    // Stored before set_picture_frame_size runs, which reads superres_in_use.
    ppcs->superres_denom  = params.superres_denom;
    ppcs->superres_in_use = params.superres_denom != 8;
    // Compares sizes and not denominators: a width of 16 stays 16 at any super-resolution
    // denominator, and the call then also sets the denominators back to 8.
    if (params.width == w0 && params.height == h0) {
        set_frame_size_for_resize(scs, ppcs, input);
        return;
    }
    // The rescaled area is the stated picture, without the alignment padding.
    UdPictureBufferDesc stated_input = *input;
    // Changes a local copy of the descriptor, so the input keeps its padded size for later runs.
    stated_input.width = w0, stated_input.height = h0;
    UdErrorType rc = ryx_aom_alloc_scaled_picture(&ppcs->scaled_input_picture, input, params.width, params.height);
    if (rc == UD_ErrorNone)
        rc = ryx_aom_scale_source_and_references(&stated_input, ppcs->scaled_input_picture, ppcs->scaled_input_picture->bit_depth,
                                                 sequence_plane_count(scs->encoder_color_format == kColorFormatMonochrome),
                                                 scs->subsampling_x, scs->subsampling_y,
                                                 (uint8_t)ppcs->scaled_input_picture->packed_flag,
                                                 PICTURE_BUFFER_DESC_FULL_MASK, 1);
    // Covers a failed allocation as well as a failed rescale; the call below also frees a copy
    // that was allocated but not filled.
    if (rc != UD_ErrorNone) {
        // Without a scaled source the picture is coded at its input size.
        RYX_LOG_ERR("Scaled source picture failed (0x%x), coding the picture unscaled\n", (unsigned)rc);
        set_frame_size_for_resize(scs, ppcs, input);
        return;
    }
    // Motion estimation, mode decision, the encode pass and the filter searches code the scaled copy.
    ppcs->enhanced_picture = ppcs->current_source_picture = ppcs->scaled_input_picture;
    set_picture_frame_size(scs, ppcs, &params);
    store_scaled_pa_reference(ppcs, &params);
    // An IDR picture refers to no earlier picture, so it has no references to bring to the new
    // size.
    if (ppcs->idr_flag != 1)
        prepare_scaled_me_references(scs, ppcs, ppcs->current_source_picture);
}

} // extern "C"
