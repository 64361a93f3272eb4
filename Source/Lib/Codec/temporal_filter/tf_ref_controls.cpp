/*
 * Turns encoder settings into the control sets of the temporal filter and of reference selection.
 * Each half works in two steps: a mode function maps preset, prediction structure and similar
 * inputs to a mode number, and a set function expands that number from a constant table and then
 * adjusts it to the hierarchy depth or the rate control. The filter has separate sets for key,
 * base-layer and layer-1 pictures. tf_delay_pictures reads the filled key and base sets, so it has
 * to run after set_tf_controls.
 */
#include "temporal_filter/tf_ref_controls.h"

#include <algorithm>

#include "common/definitions.h"

namespace {

// The largest 64-bit value, so no block error can exceed it as a threshold.
constexpr uint64_t kNeverRefine = ~0ull;

// Per-set values of one filter mode, in field order.
struct TfRow {
    // The tables below initialise these fields by position, so a field added or moved here has to
    // be changed in every row too.
    uint8_t  chroma_mode, num_past_pics, num_future_pics, noise_adjust_pics, reuse_noise_level, md_tf_level;
    uint8_t  subpel_levels[3];
    uint8_t  search_flags[4];
    uint64_t block_error_threshold;
    uint8_t  search_mode;
    uint16_t search_value;
    uint8_t  refine_levels[4];
};

// Key frames never take past pictures: the row's past count is not applied.
const TfRow kMode1[3] = {{1, 0, 24, 1, 0, 1, {1, 1, 1}, {1, 0, 0, 0}, 0, 1, 0, {0, 0, 1, 0}},
                         {1, 1, 1, 1, 0, 1, {1, 1, 1}, {1, 0, 0, 0}, 0, 1, 0, {0, 0, 1, 0}},
                         {1, 1, 1, 1, 0, 1, {1, 1, 1}, {1, 0, 0, 0}, 0, 1, 0, {0, 0, 1, 0}}};
// Rows are in the order key, base layer, layer 1, as set_tf_controls indexes them.
const TfRow kMode2[3] = {{1, 0, 24, 1, 0, 1, {1, 1, 1}, {1, 0, 0, 0}, 8192, 1, 0, {0, 0, 1, 0}},
                         {1, 1, 1, 2, 0, 1, {1, 1, 1}, {1, 0, 0, 0}, 8192, 1, 0, {0, 0, 1, 0}},
                         {1, 1, 1, 1, 0, 1, {1, 1, 1}, {1, 0, 0, 0}, 8192, 1, 0, {0, 0, 1, 0}}};
const TfRow kMode5[3] = {{1, 0, 24, 1, 0, 2, {2, 1, 0}, {1, 0, 1, 0}, 20480, 0, 0, {0, 1, 1, 1}},
                         {1, 1, 1, 3, 0, 2, {2, 1, 0}, {1, 0, 1, 0}, 20480, 0, 0, {0, 1, 1, 1}},
                         {1, 1, 1, 2, 0, 2, {2, 1, 0}, {1, 0, 1, 0}, 20480, 0, 0, {0, 1, 1, 1}}};
// Has no layer-1 row; set_tf_controls must not read rows[2] for this mode.
const TfRow kMode9[2] = {{0, 0, 8, 0, 1, 3, {2, 1, 0}, {1, 1, 1, 1}, kNeverRefine, 0, 256, {35, 4, 2, 1}},
                         {0, 1, 1, 4, 1, 3, {2, 1, 0}, {1, 1, 1, 1}, kNeverRefine, 0, 256, {35, 4, 1, 1}}};
// The low-delay modes have a single row, applied to the base layer.
const TfRow kModeLd1   = {1, 1, 0, 0, 0, 4, {0, 0, 0}, {0, 0, 0, 0}, 20480, 0, 0, {0, 1, 1, 0}};
const TfRow kModeLd2   = {2, 1, 0, 0, 0, 4, {0, 0, 0}, {0, 0, 0, 0}, kNeverRefine, 0, 0, {0, 0, 1, 0}};

// Copies a row and enables the set. The max_num limits and use_zz_based_filter are not in the
// rows; the caller sets them.
void apply(TfControls *c, const TfRow &r, bool key_frame) {
    c->enabled     = 1;
    c->chroma_mode = r.chroma_mode;
    // For key frames the field keeps whatever value it had before the call.
    if (!key_frame)
        c->num_past_pics = r.num_past_pics;
    c->num_future_pics       = r.num_future_pics;
    c->noise_adjust_pics     = r.noise_adjust_pics;
    c->reuse_noise_level     = r.reuse_noise_level;
    c->md_tf_level           = r.md_tf_level;
    std::copy(r.subpel_levels, r.subpel_levels + 3, c->subpel_levels);
    std::copy(r.search_flags, r.search_flags + 4, c->search_flags);
    c->block_error_threshold = r.block_error_threshold;
    c->search_mode           = r.search_mode;
    c->search_value          = r.search_value;
    std::copy(r.refine_levels, r.refine_levels + 4, c->refine_levels);
}

} // namespace

// Here n = 0 gives the length of the hierarchy's picture group, for example 32 for 5 levels.
// set_tf_controls asks with 1 for the base layer and 2 for layer 1.
extern "C" uint32_t layer_reference_count(uint32_t levels, uint32_t n) {
    if (n == 0)
        return 1u << levels;
    if (n == 1)
        return 7;
    return levels < 5 ? 1 : 2;
}

extern "C" uint8_t tf_controls_mode(uint8_t enable_tf, uint32_t levels, uint8_t lossless, uint8_t pred_structure,
                                    int8_t enc_mode, uint8_t screen_content_mode, uint8_t rtc) {
    const bool possible = enable_tf && levels != 0 && !lossless;
    // Low delay reports "no filtering" as TF_MODE_LD0, not TF_MODE_OFF. Filtering there needs
    // real-time mode and a screen content mode other than 1, and ends above preset 10.
    if (pred_structure == PRED_LOW_DELAY) {
        if (possible && screen_content_mode != 1 && rtc)
            return enc_mode < 8 ? TF_MODE_LD1 : enc_mode <= 10 ? TF_MODE_LD2 : TF_MODE_LD0;
        return TF_MODE_LD0;
    }
    if (!possible)
        return TF_MODE_OFF;
    // The numbers returned from here on have to match the tables that set_tf_controls selects: 1,
    // 2, 5 and 9.
    if (enc_mode <= 1)
        return 1;
    if (enc_mode == 2)
        return 2;
    return enc_mode <= 7 ? 5 : 9;
}

extern "C" void set_tf_controls(TfControls *key, TfControls *base, TfControls *layer1, uint8_t mode,
                                uint32_t levels) {
    // Cleared first because several paths return early; a set that no row reaches stays disabled
    // with its other fields largely untouched.
    key->enabled = base->enabled = layer1->enabled = 0;
    // This comparison needs the low-delay values to be larger than every numbered mode.
    if (mode >= TF_MODE_LD0) {
        // Low delay filters base-layer pictures only, from one past picture.
        if (mode == TF_MODE_LD0)
            return;
        apply(base, mode == TF_MODE_LD1 ? kModeLd1 : kModeLd2, false);
        base->use_zz_based_filter = 1;
        base->max_num_past_pics   = 1;
        base->max_num_future_pics = 0;
        key->search_mode = base->search_mode = layer1->search_mode = 0;
        return;
    }
    // A mode without a table leaves all three sets disabled.
    const TfRow *rows = mode == 1 ? kMode1 : mode == 2 ? kMode2 : mode == 5 ? kMode5 : mode == 9 ? kMode9 : nullptr;
    if (!rows)
        return;
    const uint32_t g = 1u << levels;
    apply(key, rows[0], true);
    apply(base, rows[1], false);
    if (mode != 9)
        apply(layer1, rows[2], false);
    // The limits follow the group length g. With 5 levels g is 32, giving 32 future pictures for
    // key frames, min(32, 7) = 7 each way for the base layer and min(16, 2) = 2 for layer 1. With
    // 3 levels they are 8, 7 and 1.
    key->max_num_future_pics = (uint8_t)std::min<uint32_t>(g, 255);
    base->max_num_past_pics = base->max_num_future_pics = (uint8_t)std::min(g, layer_reference_count(levels, 1));
    layer1->max_num_past_pics = layer1->max_num_future_pics =
        (uint8_t)std::min(g / 2, layer_reference_count(levels, 2));
    key->use_zz_based_filter = base->use_zz_based_filter = layer1->use_zz_based_filter = 0;
}

extern "C" uint32_t tf_delay_pictures(const TfControls *key, const TfControls *base, uint8_t all_intra,
                                      uint8_t wait_for_two) {
    // Noise adjustment can widen the window by up to 6 pictures, so they are reserved in advance,
    // within the limit. A key set with 24 future pictures needs min(30, 32) = 30 at 5 levels, but
    // 16 at 4 levels.
    auto need = [](const TfControls *c) {
        return (uint32_t)std::min<uint32_t>(c->num_future_pics + (c->noise_adjust_pics ? 6 : 0), c->max_num_future_pics);
    };
    // Key frames count towards the delay only in all-intra coding; otherwise the base layer alone
    // decides.
    const uint32_t k = (all_intra && key->enabled) ? need(key) : 0;
    const uint32_t b = base->enabled ? need(base) : 0;
    uint32_t       d = std::max(k, b);
    return wait_for_two ? std::max(d, 2u) : d;
}

// Real time is decided first and ignores resolution, decode speed and structure. Each number
// returned here has a row in set_ref_controls.
extern "C" uint8_t ref_controls_mode(uint8_t rtc, int8_t p, uint8_t input_resolution, uint8_t fast_decode,
                                     uint8_t pred_structure, uint32_t bit_depth) {
    if (rtc)
        return p < 10 ? 7 : p == 10 ? 8 : 0;
    const bool light = input_resolution < 2 || fast_decode < 2;
    if (p < 0)
        return light ? 1 : 6;
    if (p <= 2)
        return light ? 2 : 6;
    if (p <= 4)
        return light ? 4 : 6;
    if (p <= 8)
        return 6;
    if (p == 9)
        return pred_structure == PRED_RANDOM_ACCESS ? 7 : 8;
    if (pred_structure == PRED_RANDOM_ACCESS)
        return bit_depth > 8 ? 7 : 10;
    return 0;
}

extern "C" void set_ref_controls(RefControls *c, uint8_t mode, uint8_t pred_structure, uint8_t rate_control_mode,
                                 uint8_t scm) {
    static const struct {
        uint8_t     mode;
        RefControls ctrls;
    } rows[] = {
        {0, {0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {1, {1, 2, 2, 2, 2, 4, 3, 4, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {2, {1, 2, 2, 2, 2, 4, 3, 4, 3, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
        {4, {1, 2, 2, 2, 2, 4, 3, 4, 3, 1, 1, 60000, 1, 1, 3, 0, 0, 0, 0}},
        {6, {0, 2, 2, 1, 1, 3, 2, 3, 2, 0, 2, 60000, 1, 1, 3, 0, 0, 0, 0}},
        {7, {0, 2, 2, 1, 1, 3, 2, 2, 2, 0, 2, 60000, 1, 1, 3, 0, 0, 0, 0}},
        // The fastest multi-reference mode pairs only the first references in
        // motion estimation (rate-neutral in low delay at preset 9; in random
        // access there it cost 0.1% of rate). No mode drops base-layer
        // references: in low delay that cost 4% of rate at preset 9 and 13%
        // in real time at preset 10.
        {8, {0, 2, 2, 1, 1, 3, 2, 1, 1, 0, 2, 60000, 1, 1, 3, 0, 1, 0, 0}},
        {10, {0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    *c = rows[0].ctrls;
    // A mode not in the table keeps row 0, assigned above.
    for (const auto &r : rows)
        if (r.mode == mode)
            *c = r.ctrls;
    c->ld_ref_class = 0;
    if (pred_structure != PRED_LOW_DELAY)
        return;
    // Constant bitrate drops the list 1 references. This has to precede the arrays below, which
    // copy the counts for the class.
    if (rate_control_mode == RC_MODE_CBR) {
        c->ref_scheme = 0;
        c->sc_base_list1_refs = c->sc_layer_list1_refs = c->base_list1_refs = c->layer_list1_refs = 0;
        c->extended_refs = c->ref_prune_mode = c->ref_prune_md_a = c->ref_prune_md_b = c->ref_prune_level = 0;
    }
    const uint8_t sc[4]    = {c->sc_base_list0_refs, c->sc_base_list1_refs, c->sc_layer_list0_refs,
                              c->sc_layer_list1_refs};
    const uint8_t other[4] = {c->base_list0_refs, c->base_list1_refs, c->layer_list0_refs, c->layer_list1_refs};
    uint8_t       most     = 0;
    // An scm of 0 considers only the ordinary counts, 1 only the screen content ones, and other
    // values both, as either may then apply.
    if (scm != 0)
        most = std::max(most, *std::max_element(sc, sc + 4));
    if (scm != 1)
        most = std::max(most, *std::max_element(other, other + 4));
    // Class 2 means at most one reference per list, 1 at most two, 0 more.
    c->ld_ref_class = most <= 1 ? 2 : most <= 2 ? 1 : 0;
}
