/* Mode-decision levels of a picture and their expansion per superblock and pass. */
#include <string.h>

#include <atomic>

#include "presets/md_signals.h"
#include "base/test_seams.h"
#include "presets/md_inter_signals.h"
#include "transform/quant_lambda.h"

namespace {

bool is_intra(const PictureParentControlSet *ppcs) { return ppcs->slice_type == 1; }
// With hierarchical_levels at 0, pictures of layer 0 are base and top at once.
bool is_top(const PictureParentControlSet *ppcs) { return ppcs->temporal_layer_index == ppcs->hierarchical_levels; }
// The complexity class is -1 on pictures that were not measured: read as normal (2).
uint8_t complexity(const PictureControlSet *pcs) {
    return pcs->complexity_class < 0 || pcs->complexity_class > 3 ? 2 : (uint8_t)pcs->complexity_class;
}
bool still_image(const SequenceControlSet *scs) { return scs->static_config.avif || scs->all_intra; }
// Intra pictures use a fixed limit. The table has entries for layers 0 to 5, and deeper layers
// share the last one.
double tpl_limit(const PictureParentControlSet *ppcs, const double (&by_layer)[6]) {
    return is_intra(ppcs) ? 0.05 : by_layer[ppcs->temporal_layer_index < 6 ? ppcs->temporal_layer_index : 5];
}
// False when the statistics are not valid, so callers then keep their untuned level.
bool tpl_below(const PictureParentControlSet *ppcs, const double (&by_layer)[6]) {
    return ppcs->tpl_stats_valid && ppcs->tpl_r0 < tpl_limit(ppcs, by_layer);
}

const SbGeometry *sb_geometry(const PictureControlSet *pcs, const ModeDecisionContext *ctx) {
    // The picture's own geometry takes precedence over the sequence's. The result is null when
    // neither exists, and callers must handle that.
    const SbGeometry *g = pcs->ppcs->sb_geom ? pcs->ppcs->sb_geom : pcs->scs ? pcs->scs->sb_geom : nullptr;
    return g ? &g[ctx->sb_index] : nullptr;
}

// The superblock fills the n-grid: each edge's remainder is 0 or above n / 2.
bool fills_grid(const SbGeometry *g, uint32_t n) {
    if (!g)
        return true;
    const uint32_t w = g->width & (n - 1), h = g->height & (n - 1);
    // For n = 64, a width of 40 leaves 40, above 32, and passes; a width of 32 fails because the
    // comparison is strict. Unknown geometry counts as filled.
    return (w == 0 || w > n / 2) && (h == 0 || h > n / 2);
}

uint64_t md_full_lambda(const ModeDecisionContext *ctx) {
    // full_lambda has two entries, and md_depth_mode selects which one decisions are priced with.
    // Every threshold built on lambda in these functions goes through here so that it matches the
    // active mode.
    return ctx->md_depth_mode ? ctx->full_lambda[1] : ctx->full_lambda[0];
}

// Returns the inter candidate level and, through flag, whether intra candidates may be dropped.
// The flag is raised only on non-reference pictures whose references are at most 50 percent intra,
// and it stays 0 on intra pictures and after a cut.
uint8_t inter_cand_and_intra_skip(const SequenceControlSet *scs, const PictureParentControlSet *ppcs, uint8_t *flag) {
    const int8_t  p = ppcs->enc_mode;
    const uint8_t r = scs->static_config.rtc, t = ppcs->temporal_layer_index;
    auto          cut_level = [&]() -> uint8_t {
        if (r)
            return 1;
        // Presets 0 to 2 get level 0 on the base layer and 1 above it, presets 3 to 7 get 1, and
        // faster ones get 2.
        return p < 0 ? 0 : p <= 2 ? (t > 0) : p <= 7 ? 1 : 2;
    };
    uint8_t level;
    *flag = 0;
    if (is_intra(ppcs)) {
        level = 0;
    } else if (ppcs->after_cut) {
        level = cut_level();
    } else if (!r) {
        if (p < 6) {
            level = cut_level();
        } else {
            *flag = !ppcs->is_reference && ppcs->ref_intra_percentage < 51;
            level = p <= 7 ? 1 : 2;
        }
    } else {
        *flag = p >= 8 && !ppcs->is_reference && ppcs->ref_intra_percentage <= 50;
        level = 1;
    }
    // The light first pass replaces the level but leaves the flag as decided above.
    return scs->first_pass_light ? 6 : level;
}

void txt_chroma_interp(const SequenceControlSet *scs, const PictureParentControlSet *ppcs, PictureMdSignals *md) {
    static const uint8_t skip_limit[7] = {100, 100, 85, 50, 30, 30, 30};
    const int8_t         p = ppcs->enc_mode;
    const uint8_t        r = scs->static_config.rtc, s = ppcs->sc_content_detected, t = ppcs->temporal_layer_index;
    const bool           b = t == 0, intra = is_intra(ppcs);
    // Applies above the base layer only. For resolution class 2 the limit is 85, so a reference
    // skip share of 90 counts as high and the faster presets then turn the interpolation filter
    // level to 0. The modulo keeps the index inside the table.
    const bool           skip_high = t > 0 && ppcs->ref_skip_percentage > skip_limit[ppcs->input_resolution % 7];
    uint8_t              txt_b, txt_t, chroma, interp = 4;
    if (!r) {
        if (p < 0)
            txt_b = 2, txt_t = 3, chroma = 0, interp = 2;
        else if (p <= 1)
            txt_b = 2, txt_t = 5, chroma = 0;
        else if (p == 2)
            txt_b = 3, txt_t = 8, chroma = 0;
        else if (p == 3)
            txt_b = 5, txt_t = 8, chroma = !b;
        else if (p <= 8)
            txt_b = 7, txt_t = 9, chroma = !b;
        else if (p == 9)
            txt_b = 7, txt_t = 10, chroma = !b;
        else
            txt_b = 7, txt_t = 10, chroma = b ? 1 : 2, interp = skip_high ? 0 : 4;
    } else {
        const uint8_t rtc_chroma = intra ? 0 : 3;
        if (p < 0)
            txt_b = 7, txt_t = 9, chroma = 0, interp = 2;
        else if (p <= 8)
            txt_b = 7, txt_t = 9, chroma = p < 8 ? 0 : rtc_chroma;
        else if (p == 9)
            txt_b = 7, txt_t = 9, chroma = rtc_chroma, interp = skip_high ? 0 : 4;
        else if (p <= 11 || s)
            txt_b = 7, txt_t = 10, chroma = rtc_chroma, interp = skip_high ? 0 : 4;
        else
            txt_b = txt_t = 0, chroma = rtc_chroma, interp = skip_high ? 0 : 4;
    }
    // The branches give a transform-type level for the base layer and one for the layers above;
    // only the one that fits this picture is stored.
    md->txt_level           = b ? txt_b : txt_t;
    md->chroma_level        = chroma;
    md->interp_filter_level = interp;
}

uint8_t depth_refine_level(const SequenceControlSet *scs, const PictureControlSet *pcs) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const int8_t                   p    = ppcs->enc_mode;
    const uint8_t                  k    = complexity(pcs);
    const bool                     low  = k <= 1;
    uint8_t                        l;
    // The order of the cases is a priority: screen content comes before still images, and both
    // come before the preset and complexity rules.
    if (ppcs->sc_content_detected)
        l = p < 6 ? 0 : p == 6 ? 2 : p <= 9 ? 6 : p == 10 ? 8 : scs->static_config.rtc ? 9 : 8;
    else if (still_image(scs))
        l = (uint8_t)((scs->input_resolution < 5 ? 3 : 6) + (p < 6 ? 0 : p <= 8 ? 1 : 2));
    else if (p < 2)
        l = 0;
    else if (p == 2)
        l = low ? 1 : 2;
    else if (p == 3)
        l = low ? 2 : 3;
    else if (p == 4)
        l = low ? 5 : 6;
    else if (p <= 6)
        l = low ? 5 : k == 3 ? 7 : 6;
    else if (p == 7)
        l = low ? 6 : k == 3 ? 9 : 8;
    else
        l = 9;
    static const double limits[6] = {0.2, 0.3, 0.4, 0.5, 0.5, 0.5};
    // Pictures whose r0 lies below their layer's limit go one level lower, but level 0 stays 0.
    // Preset 5 with complexity 3 has level 7 and ends at 6 this way.
    if (p < 10 && l && tpl_below(ppcs, limits))
        --l;
    return l;
}

// Fills two independent levels. set_sb_md_signals later uses the real-time one only for real-time
// coding without screen content, and the other one in all remaining cases.
void depth_removal_levels(const PictureControlSet *pcs, PictureMdSignals *md) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const int8_t                   p    = ppcs->enc_mode;
    const uint8_t                  c = ppcs->input_resolution, k = complexity(pcs);
    const bool                     b = ppcs->temporal_layer_index == 0, nr = !ppcs->is_reference;
    const uint8_t rtc_level = p < 7 ? 0 : p <= 9 ? nr : p <= 11 ? 1 : 2;
    // Pictures without useful motion statistics, intra ones and those after a cut, get no general
    // depth removal, while the real-time level is still stored.
    if (is_intra(ppcs) || ppcs->after_cut) {
        md->depth_removal_level     = 0;
        md->rtc_depth_removal_level = rtc_level;
        return;
    }
    if (ppcs->sc_content_detected) {
        md->depth_removal_level     = p < 7 ? 0 : p <= 9 ? (b ? 0 : 6) : b ? 5 : 14;
        md->rtc_depth_removal_level = rtc_level;
        return;
    }
    uint8_t l = 0, rl = 0;
    // Presets below 3 keep both levels at 0.
    if (p < 3) {
    } else if (p <= 5) {
        // (base, above) by class and complexity.
        static const uint8_t rows[3][3][2] = {{{1, 2}, {3, 4}, {3, 5}}, {{1, 2}, {3, 5}, {3, 6}},
                                              {{1, 3}, {4, 7}, {4, 8}}};
        const int            ci          = c < 2 ? 0 : c == 2 ? 1 : 2;
        // Complexities 0 and 1 share the first column, 2 and 3 take the next two. Class 2 with
        // complexity 3 above the base layer reads rows[1][2][1], which is 6.
        const int            ki          = k <= 1 ? 0 : k - 1;
        l                                = rows[ci][ki][b ? 0 : 1];
    } else if (p <= 8) {
        if (c < 2)
            l = k == 3 && !b ? 6 : 5;
        else if (c == 2)
            l = k == 3 && !b ? 7 : 6;
        else
            l = b ? 6 : k <= 1 ? 8 : k == 2 ? 9 : 11;
        rl = p == 6 ? 0 : nr;
    } else {
        l  = c < 2 ? 7 : c == 2 ? (b ? 9 : 11) : b ? 9 : 14;
        rl = rtc_level;
    }
    md->depth_removal_level     = l;
    md->rtc_depth_removal_level = rl;
}

// Picks the picture's proposed level for the light second pass. It is a starting point only, since
// set_sb_md_signals may raise it per superblock in real time and the light-pass rules may lower
// it.
uint8_t lpd1_picture_level(const SequenceControlSet *scs, const PictureControlSet *pcs) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const int8_t                   p    = ppcs->enc_mode;
    const uint8_t                  c = ppcs->input_resolution, k = complexity(pcs), r = scs->static_config.rtc;
    const uint8_t                  s = ppcs->sc_content_detected;
    const bool                     up = ppcs->temporal_layer_index > 0, top = is_top(ppcs), b = !up;
    const bool                     intra = is_intra(ppcs);
    uint8_t                        l     = 0;
    if (s) {
        l = p < 5 ? 0 : p <= 8 ? (top ? 2 : 0) : p == 9 ? (up ? 4 : 0) : up ? 5 : 0;
    } else if (!r) {
        if (p < 7)
            l = 0;
        else if (p <= 9)
            l = c < 2 ? (top ? 2 : 0) : c == 2 ? (up ? 2 : 0) : up ? 3 : 0;
        else if (c < 3)
            l = up ? (k <= 1 ? 3 : k == 2 ? 4 : 5) : 0;
        else
            l = up ? 5 : 0;
    } else if (p < 7) {
        if (c < 2)
            l = k == 3 ? (top ? 2 : 0) : k == 2 ? (top ? 1 : 0) : 0;
        else
            l = up ? (k <= 1 ? 1 : 2) : 0;
    } else if (p <= 8) {
        if (c < 2)
            l = k == 3 ? (up ? 3 : 0) : k <= 1 ? (top ? 1 : 0) : up ? 2 : 0;
        else
            l = k == 3 ? (up ? 4 : 0) : k == 2 ? (up ? 3 : 0) : top ? 2 : 0;
    } else if (p <= 10) {
        if (c < 3)
            l = k == 3 ? (up ? 4 : 0) : top ? 3 : 0;
        else
            l = up ? (k <= 1 ? 4 : 5) : 0;
    } else if (p == 11) {
        l = up ? 6 : 0;
    } else {
        l = intra ? 0 : b ? 3 : 7;
    }
    // In real time, inter pictures of the base layer outside the first-layer case go one level up,
    // capped at 7: preset 12 moves from 3 to 4.
    if (!intra && b && !ppcs->pd_signals.rtc_first_layer_flag && r && (s ? p > 9 : p > 8))
        l = l + 1 > 7 ? 7 : (uint8_t)(l + 1);
    // The light second pass is ruled out with high bit depth decisions, with 4x4 blocks allowed or
    // with superblocks other than 64. This reads disallow_4x4 from the picture's signals, so
    // set_picture_md_signals must store that field before calling here.
    if (ppcs->pd_signals.hbd_mode_decision || !pcs->md_signals.disallow_4x4 || scs->sb_size != 64)
        l = 0;
    return l;
}

uint8_t txs_picture_level(const SequenceControlSet *scs, const PictureParentControlSet *ppcs) {
    const int8_t  p = ppcs->enc_mode;
    const uint8_t r = scs->static_config.rtc;
    const bool    b = ppcs->temporal_layer_index == 0, intra = is_intra(ppcs);
    int           l;
    if (!r)
        l = p < 2 ? 2 : p == 2 ? (is_top(ppcs) ? 0 : 3) : p <= 7 ? (b ? 3 : 0) : b ? 4 : 0;
    else if (p < 8)
        l = b ? 3 : 0;
    else if (p == 8 && ppcs->sc_content_detected)
        l = b ? 4 : 0;
    else
        l = intra ? 4 : 0;
    if (intra && scs->rtc_low_preset)
        l = 4;
    // Above qp 58, in sequence modes 1 and 2, the level moves down one step, so 4 becomes 3. Level
    // 1 stays, because reaching 0 would turn the search off and change tx_mode with it.
    if (l && scs->static_config.qp > 58 && (scs->md_sequence_mode == 1 || scs->md_sequence_mode == 2))
        l = l == 1 ? 1 : l - 1;
    return (uint8_t)l;
}

} // namespace

extern "C" uint8_t md_extra_candidates_level(int8_t p, uint8_t intra) {
    return p < 0 ? 1 : p == 0 ? (intra ? 1 : 4) : p <= 5 ? 4 : 5;
}

extern "C" uint8_t md_candidate_count_level(const SequenceControlSet *scs, int8_t p, uint8_t is_base, uint8_t rtc,
                                            uint8_t screen) {
    // Still images are settled first and ignore the layer, real time and screen arguments.
    if (still_image(scs))
        return p < 0 ? 2 : p <= 2 ? 3 : p <= 5 ? 4 : p <= 8 ? 6 : 8;
    if (rtc)
        return p <= 8 ? 7 : p == 9 ? 8 : p == 10 ? 9 : 10;
    // Here b is 1 above the base layer, the opposite of its meaning in the neighbouring functions.
    // Preset 2 gives 4 on the base layer and 5 above it.
    const uint8_t b = !is_base;
    if (p < 0)
        return (uint8_t)(1 + b);
    if (p <= 3)
        return (uint8_t)((p == 0 ? 2 : p == 1 ? 3 : 4) + b);
    if (p == 4 && !screen)
        return 5;
    if (p <= 5)
        return (uint8_t)(6 + b);
    if (p <= 8)
        return (uint8_t)(7 + b);
    if (p == 9)
        return is_base ? 8 : 10;
    return (uint8_t)(9 + b);
}

// Starts from a level by preset, then corrects it for r0, screen class, complexity and qp, in that
// order. Level 0 means off, and a result that climbs past 19 also ends as 0, so the high end of
// the scale runs into off.
extern "C" uint8_t nsq_level(const PictureControlSet *pcs, int8_t p, int8_t k_in, uint32_t q) {
    const PictureParentControlSet *ppcs  = pcs->ppcs;
    const SequenceControlSet      *scs   = pcs->scs ? pcs->scs : ppcs->scs;
    const bool                     still = still_image(scs);
    const bool                     b     = ppcs->temporal_layer_index == 0;
    const uint8_t                  k     = k_in < 0 || k_in > 3 ? 2 : (uint8_t)k_in;
    int                            l;
    if (still)
        l = p < 0 ? 3 : p == 0 ? 4 : p == 1 ? 7 : p == 2 ? 9 : p <= 4 ? 12 : p <= 7 ? 17 : p == 8 ? 18 : 19;
    else
        l = p <= 0 ? (b ? 2 : 3) : p == 1 ? 6 : p <= 3 ? 7 : p == 4 ? 12 : p <= 6 ? 15
            : p == 7 && !scs->static_config.rtc ? 18 : 19;
    const bool tuned = still ? p >= 2 : p >= 4;
    if (tuned) {
        static const double limits[6] = {0.10, 0.15, 0.20, 0.25, 0.25, 0.25};
        // A low r0 takes four levels off but not below 8: 18 becomes 14 and 9 becomes 8. Levels
        // already under 8 are untouched.
        if (tpl_below(ppcs, limits) && l >= 8)
            l = l - 4 > 8 ? l - 4 : 8;
    }
    if ((tuned || (p <= 0 && !scs->static_config.avif)) && l > 8 && ppcs->sc_class2)
        l = l - 2 > 8 ? l - 2 : 8;
    // Complex pictures move two levels up, and past 19 they turn the tool off; simple ones move
    // three down, with 1 as the floor.
    if (k == 3)
        l = l + 2 > 19 ? 0 : l + 2;
    else if (k <= 1)
        l = l - 3 > 1 ? l - 3 : 1;
    // Off must leave here: the qp steps below would otherwise turn 0 back into a working level.
    if (l == 0)
        return 0;
    // A low qp raises the level and a very high one lowers it by one. Preset 8 at level 19 with qp
    // 35 gives 19 + 3 = 22, which is past the range and returns 0. The two preset groups differ
    // only in the middle and the upper qp limits.
    int up = 0;
    if (p > 5) {
        up = q <= 39 ? 3 : q <= 43 ? 2 : q <= 48 ? 1 : 0;
        if (q >= 57)
            l = l - 1 > 1 ? l - 1 : 1;
    } else {
        up = q <= 39 ? 3 : q <= 45 ? 2 : q <= 48 ? 1 : 0;
        if (q >= 60)
            l = l - 1 > 1 ? l - 1 : 1;
    }
    l += up;
    return l > 19 ? 0 : (uint8_t)l;
}

extern "C" uint8_t lpd0_level(const PictureControlSet *pcs, int8_t p) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const SequenceControlSet      *scs  = pcs->scs ? pcs->scs : ppcs->scs;
    // Superblocks of 128 do not use the light first pass.
    if (scs->sb_size == 128)
        return 0;
    const uint32_t q  = scs->static_config.qp;
    const bool     md = scs->md_sequence_mode >= 2;
    // These offsets act only from sequence mode 2 on and favour low qp: qp 35 gives u = 2 and w =
    // 1, qp 42 gives u = 1 and w = 0.
    const int      u  = md ? (q < 40 ? 2 : q < 44 ? 1 : 0) : 0;
    const int      w  = md ? (q < 40 ? 1 : 0) : 0;
    const uint8_t  c = ppcs->input_resolution, k = complexity(pcs), r = scs->static_config.rtc;
    const bool     first = ppcs->temporal_layer_index == 0 || ppcs->after_cut, intra = is_intra(ppcs);
    // Chooses between a value for base-layer pictures and those after a cut, and one for the rest.
    // Both arguments are plain numbers, so nothing depends on evaluation order.
    auto           xy    = [&](int x, int y) { return first ? x : y; };
    int            l;
    if (!r) {
        if (p < 4)
            l = 0;
        else if (p == 4)
            l = 1;
        else if (p == 5)
            l = c < 2 ? 3 : xy(3, 5);
        else if (p <= 7)
            l = c < 2 ? 3 : c == 2 ? xy(3, 5) : k <= 1 ? xy(3, 5) : k == 2 ? xy(4, 6) : xy(7, 8);
        else if (p == 8)
            l = c < 2 ? u + 3 : c == 2 ? xy(w + 3, w + 5) : k <= 1 ? xy(w + 3, w + 5) : k == 2 ? xy(w + 5, w + 7)
                                                                                                  : xy(w + 7, 8);
        else if (c <= 1)
            l = k <= 1 ? xy(u + 3, u + 5) : k == 2 ? xy(u + 4, u + 6) : xy(u + 5, u + 7);
        else
            l = k <= 1 ? xy(u + 3, u + 5) : k == 2 ? xy(u + 5, u + 7) : xy(u + 7, 8);
    } else if (ppcs->sc_content_detected) {
        if (p < 10)
            l = k <= 1 ? 3 : k == 2 ? xy(5, 7) : xy(6, 7);
        else
            l = k <= 1 ? 4 : k == 2 ? (intra ? 5 : 7) : intra ? 6 : 7;
    } else {
        // The first-layer flag widens the low-preset rule up to preset 10 and gives preset 11 its
        // own row. Without the flag the low-preset rule ends at preset 7.
        const bool first_layer = ppcs->pd_signals.rtc_first_layer_flag && p <= 11;
        auto       low_presets = [&]() {
            if (c < 2)
                return intra ? 0 : 1;
            return c >= 3 && k == 3 ? xy(3, 6) : xy(3, 4);
        };
        if (first_layer && p <= 10)
            l = low_presets();
        else if (first_layer)
            l = c < 2 ? 3 : c == 2 ? xy(3, 5) : k <= 1 ? xy(5, 6) : k == 2 ? xy(5, 7) : 7;
        else if (p < 8)
            l = low_presets();
        else if (p <= 9)
            l = c <= 1 ? 3 : c == 2 ? xy(3, 5) : k <= 1 ? xy(3, 5) : k == 2 ? xy(4, 6) : 7;
        else
            l = k == 3 ? 7 : (intra || ppcs->after_cut) ? 6 : 7;
    }
    // The cap is needed because the qp offset can overshoot: u = 2 with the row value u + 7 makes
    // 9.
    return (uint8_t)(l > 8 ? 8 : l);
}

extern "C" uint64_t light_pd0_threshold(const SequenceControlSet *scs, const ModeDecisionContext *ctx) {
    const uint64_t sb = scs->sb_size;
    // For a superblock of 64 the fixed part is 768 * 4096 = 3145728, to which 16 lambdas are
    // added. set_light_pd0_signals compares it with the 64x64 distortion times 128.
    return 16 * md_full_lambda(ctx) + 768 * sb * sb;
}

// Gathers the motion-search figures of one superblock. Distortions are averaged over its 64x64
// blocks, whereas the variance is the largest of them, so one busy quarter is enough to mark a
// superblock of 128 as difficult.
extern "C" void sb_me_statistics(const PictureControlSet *pcs, const ModeDecisionContext *ctx, SbMeStatistics *out) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    // Everything is cleared first, so when an array is missing the caller sees valid = 0 and zero
    // figures.
    memset(out, 0, sizeof(*out));
    if (!ppcs->me_64x64_sad_norm || !ppcs->me_32x32_sad_norm || !ppcs->me_16x16_sad_norm ||
        !ppcs->me_8x8_sad_norm || !ppcs->me_8x8_sad_variance || !ppcs->pic_width_in_b64)
        return;
    out->valid          = 1;
    // A superblock above 64 covers two blocks each way. At the right and bottom picture borders
    // the loops stop early and n counts the blocks that were really summed.
    const uint32_t step = ctx->sb_size > 64 ? 2 : 1;
    const uint32_t x0 = ctx->sb_origin_x / 64, y0 = ctx->sb_origin_y / 64;
    uint64_t       sum[4] = {0, 0, 0, 0};
    uint32_t       n      = 0;
    for (uint32_t y = y0; y < y0 + step && y < ppcs->pic_height_in_b64; ++y)
        for (uint32_t x = x0; x < x0 + step && x < ppcs->pic_width_in_b64; ++x) {
            const uint32_t i = y * ppcs->pic_width_in_b64 + x;
            sum[0] += ppcs->me_64x64_sad_norm[i];
            sum[1] += ppcs->me_32x32_sad_norm[i];
            sum[2] += ppcs->me_16x16_sad_norm[i];
            sum[3] += ppcs->me_8x8_sad_norm[i];
            if (ppcs->me_8x8_sad_variance[i] > out->variance)
                out->variance = ppcs->me_8x8_sad_variance[i];
            ++n;
        }
    if (!n)
        return;
    out->d64 = (uint32_t)(sum[0] / n);
    out->d32 = (uint32_t)(sum[1] / n);
    out->d16 = (uint32_t)(sum[2] / n);
    out->d8  = (uint32_t)(sum[3] / n);
}

namespace {
// Level set by tests for the inter-intra tool, where 0 means no override. It is shared by the
// whole process and atomic, so a store may coincide with a picture being set up; relaxed order
// suffices because no other data depends on it.
std::atomic<uint8_t> g_forced_interintra_level{0};
} // namespace

extern "C" void ryx_test_force_interintra_level(uint8_t level) {
    g_forced_interintra_level.store(level, std::memory_order_relaxed);
}

// Only real time's fastest preset: there the estimate costs next to nothing
// in rate for a few percent of speed, while at random access's fastest it
// costs several percent of rate for as little speed.
extern "C" uint8_t approx_inter_rate_flag(int8_t p, uint8_t rtc) { return rtc && p >= 12; }

// Decides all levels that hold for the whole picture and stores them in pcs->md_signals, which the
// superblock and pass functions then expand. It must run before them. Inside, a few helpers read
// fields stored earlier, so the calls cannot be reordered freely.
extern "C" void set_picture_md_signals(const SequenceControlSet *scs, PictureControlSet *pcs) {
    const PictureParentControlSet  *ppcs = pcs->ppcs;
    const UdRyxAv1EncConfiguration &cfg  = scs->static_config;
    PictureMdSignals               &md   = pcs->md_signals;
    const int8_t                    p    = ppcs->enc_mode;
    const uint8_t                   r = cfg.rtc, s = ppcs->sc_content_detected, t = ppcs->temporal_layer_index;
    const bool                      b = t == 0, intra = is_intra(ppcs);
    const uint8_t                   k = complexity(pcs);

    set_mfmv_signals(scs, pcs);
    set_cdf_signals(scs, pcs);
    set_frame_tool_signals(scs, pcs);
    set_inter_picture_controls(pcs);

    md.md_stage_flag    = r ? p > 8 : p > 9;
    // Inter candidates priced without the MV rate tables (zero MV rates, an
    // L1 estimate of the vector rate).
    pcs->approx_inter_rate = approx_inter_rate_flag(p, r);
    md.inter_cand_level = inter_cand_and_intra_skip(scs, ppcs, &md.intra_skip_flag);
    txt_chroma_interp(scs, ppcs, &md);
    md.md_extra_cand_level = md_extra_candidates_level(p, intra);

    if (s)
        md.full_loop_level = p < 7 ? 1 : b ? 2 : 0;
    else if (p < 5)
        md.full_loop_level = 1;
    else if (!r && p <= 9)
        md.full_loop_level = b ? 2 : 0;
    else
        md.full_loop_level = intra ? 2 : 0;
    // This overrides the choice above for intra pictures, whatever the preset gave.
    if (intra && scs->rtc_low_preset)
        md.full_loop_level = 0;

    if (p < 0) {
        md.inter_level_a = md.inter_level_b = md.inter_level_c = 1;
    } else {
        // Non-zero only on base-layer pictures, up to preset 5, or up to preset 7 in real time.
        md.inter_level_a = b && (!r ? p <= 5 : p < 8) ? 2 : 0;
        md.inter_level_b = 0;
        md.inter_level_c = p == 0 ? 1 : p == 1 ? 2 : p <= 3 ? 4 : 0;
    }
    md.compound_level = md_buffered_tool_level(p);

    // With at most one reference in each list there is nothing to prune.
    if (ppcs->ref_list0_count < 2 && ppcs->ref_list1_count < 2)
        md.ref_pruning_level = 0;
    else if (r)
        md.ref_pruning_level = b ? (k <= 1 ? 2 : 3) : 6;
    else
        md.ref_pruning_level = p < 1 ? 0 : p <= 2 ? (b ? 1 : 5) : b ? 2 : 5;
    md.spatial_sse_level = p > 2 || still_image(scs) ? 3 : 1;

    md.bsize_restriction_level = block_size_restriction_level(p, b, k, r);
    // The raw complexity class is passed on, -1 included, because nsq_level maps values out of
    // range to normal itself.
    md.nsq_level               = nsq_level(pcs, p, pcs->complexity_class, cfg.qp);
    md.inter_intra_level =
        intra || !scs->seq_header.enable_interintra_compound ? 0 : md_block_buffer_tool_flag(p, b, ppcs->after_cut);
    // A forced level is honoured only on inter pictures of sequences whose header enables the
    // tool, since a decoder would not expect it elsewhere.
    if (!intra && scs->seq_header.enable_interintra_compound)
        if (const uint8_t forced = g_forced_interintra_level.load(std::memory_order_relaxed))
            md.inter_intra_level = forced;
    md.txs_level = txs_picture_level(scs, ppcs);
    // tx_mode follows from the level just chosen, so a later change of txs_level would have to
    // update it too.
    md.tx_mode   = md.txs_level ? 2 : 1;
    md.cand_count_level  = md_candidate_count_level(scs, p, b, r, s);
    md.md_search_level_a = 0;
    md.md_search_level_b = 2;
    if (!r) {
        md.md_search_level_c      = p < 1 ? 1 : p <= 2 ? 2 : p <= 5 ? 3 : 4;
        // Presets 0 to 3 do without elimination. Preset 4 without screen content uses level 1
        // above the base layer only, and preset 5, or 4 with screen content, uses it on all inter
        // pictures.
        md.cand_elimination_level = p < 4 ? 0 : p <= 5 ? (!s && p == 4 ? (t > 0) : !intra) : intra ? 0 : 2;
    } else {
        md.md_search_level_c      = p <= 10 ? 4 : 0;
        md.cand_elimination_level = p < 10 ? 0 : p == 10 ? (intra ? 0 : 2) : 2;
    }
    // Must be stored before lpd1_picture_level runs below, which gives 0 whenever 4x4 blocks are
    // allowed.
    md.disallow_4x4   = disallow_4x4_blocks(p);
    md.disallow_8x8   = disallow_8x8_blocks(p, r, (uint8_t)cfg.screen_content_mode);
    // Segmentation switches the bypass off regardless of preset and bit depth.
    md.md_bypass_flag = ppcs->segmentation_params.segmentation_enabled ? 0
                                                                       : md_bitdepth_preset_flag(p, cfg.encoder_bit_depth);
    md.lpd0_level = lpd0_level(pcs, p);
    depth_removal_levels(pcs, &md);
    md.depth_refine_level = depth_refine_level(scs, pcs);
    md.lpd1_level         = lpd1_picture_level(scs, pcs);
    set_dlf_signals(scs, pcs);

    // Averages the 8x8 distortion over the picture's 64x64 blocks, summing in 64 bits.
    // set_rtc_depth_removal compares each superblock with it at level 3. Without statistics it
    // stays 0, and no superblock then counts as below average.
    uint64_t d8 = 0;
    if (ppcs->me_8x8_sad_norm && ppcs->b64_total_count) {
        for (uint32_t i = 0; i < ppcs->b64_total_count; ++i) d8 += ppcs->me_8x8_sad_norm[i];
        d8 /= ppcs->b64_total_count;
    }
    md.avg_me_8x8_dist = (uint32_t)d8;
}

// Turns a level into flags that forbid block sizes for one superblock. It compares the
// superblock's distortion with lambda-based bars, and the gain from smaller blocks with ratio
// limits. The flags are only ever raised here, so the caller clears them beforehand.
extern "C" void set_depth_removal(const SequenceControlSet *scs, const PictureControlSet *pcs,
                                  ModeDecisionContext *ctx, uint8_t level) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    DepthRemovalControls          &dr   = ctx->ctrls.depth_removal;
    if (is_intra(ppcs)) {
        dr.enabled = 0;
        return;
    }
    int l = level;
    if (ppcs->delta_q_present || ppcs->tpl_sb_qindex_offsets) {
        // A superblock coded finer than the picture gets a lower level, as its detail matters
        // more: a qindex 7 below the picture's takes off 3. The mask keeps the table index within
        // 0 to 63.
        const int diff = (int)ctx->qindex - qp_to_qindex[ppcs->picture_qp & 63];
        l -= diff <= -12 ? 4 : diff <= -6 ? 3 : diff <= -3 ? 2 : diff <= -1 ? 1 : 0;
        if (l < 0)
            l = 0;
    }
    // Lowering may have reached 0, which means off just like a level beyond the table.
    if (l == 0 || l > 15) {
        dr.enabled = 0;
        return;
    }
    // One row per level from 1. Fields g, lstep and d set the distortion bars for 64, 32 and 16,
    // with 0 for no bar; h sets the one for 4x4. Fields e and f are ratio limits in thousandths,
    // and c multiplies them.
    static const struct {
        uint32_t c, e, f, h, lstep, g, d;
    } rows[15] = {{1, 0, 0, 64, 0, 0, 0},       {1, 10, 0, 64, 0, 0, 0},     {1, 20, 0, 64, 0, 0, 0},
                  {1, 30, 0, 64, 0, 0, 0},      {1, 40, 0, 64, 0, 0, 0},     {1, 50, 25, 64, 0, 0, 0},
                  {2, 50, 25, 64, 0, 0, 0},     {3, 100, 50, 64, 2, 2, 4},   {3, 100, 50, 64, 2, 2, 8},
                  {3, 200, 75, 64, 2, 2, 32},   {3, 250, 125, 64, 2, 2, 32}, {4, 250, 150, 64, 4, 2, 32},
                  {4, 250, 150, 64, 4, 2, 64},  {4, 250, 150, 64, 4, 4, 64}, {4, 300, 200, 64, 6, 6, 96}};
    const auto &row = rows[l - 1];
    dr.enabled      = 1;
    SbMeStatistics st;
    sb_me_statistics(pcs, ctx, &st);
    int64_t       e = row.e, f = row.f;
    const int32_t kq = 53 - (int32_t)ppcs->picture_qp;
    // The variance is judged relative to qp: at qp 33 it is divided by 20. From qp 52 on the
    // divisor is held at 1, which also avoids a division by zero at 53.
    const int64_t v  = st.variance / (kq > 1 ? kq : 1);
    // Calm superblocks get a four times larger e, medium ones double e and halve f, and busy ones
    // have both at 0. With limits at 0, the ratio tests pass only when the larger blocks are
    // strictly better.
    if (v < 25000)
        e *= 4;
    else if (v < 50000)
        e *= 2, f /= 2;
    else
        e = f = 0;
    // From kq 32 on, that is qp 21 and below, the limits grow further: qp 13 gives kq 40 and a
    // factor of 2.
    const int64_t m = kq >= 32 ? kq / 16 : 1;
    e *= row.c * m;
    f *= row.c * m;
    // The limits sit on the full lambda, which reaches ~10^9 at high bit depth: 64 bits.
    const uint64_t lambda16 = 16 * md_full_lambda(ctx);
    // A field of 0 gives a bar of 0, which an unsigned distortion can never be under, so that test
    // is off. A g of 2 gives 524288 plus 16 lambdas.
    const uint64_t tg = row.g ? ((uint64_t)row.g << 18) + lambda16 : 0;
    const uint64_t tl = row.lstep ? ((uint64_t)row.lstep << 18) + lambda16 : 0;
    const uint64_t td = row.d ? ((uint64_t)row.d << 18) + lambda16 : 0;
    const uint64_t s1 = (uint64_t)st.d64 * 128, s2 = (uint64_t)st.d32 * 128, s3 = (uint64_t)st.d16 * 128;
    const uint64_t s4 = (uint64_t)st.d8 * 128;
    // The divisors are at least 1, so a distortion of 0 does not divide by zero.
    const int64_t  q3 = s3 ? (int64_t)s3 : 1, q4 = s4 ? (int64_t)s4 : 1;
    // How much worse the larger blocks predict, in thousandths: 1100 against 1000 gives 100. The
    // subtraction is signed because the larger size can also come out better. r1 compares 32 with
    // 16, r2 32 with 8, and r3 16 with 8.
    const int64_t  r1 = ((int64_t)s2 - (int64_t)s3) * 1000 / q3;
    const int64_t  r2 = ((int64_t)s2 - (int64_t)s4) * 1000 / q4;
    const int64_t  r3 = ((int64_t)s3 - (int64_t)s4) * 1000 / q4;
    const SbGeometry *g = sb_geometry(pcs, ctx);
    // A size is ruled on only where the superblock fills that grid, since partial blocks at the
    // picture border need smaller sizes to be coded.
    if (fills_grid(g, 64))
        dr.below_64x64 = dr.below_64x64 || s1 < tg;
    // Two ways lead here: a distortion under the bar, or little to gain from both 16x16 and 8x8
    // blocks, where the 8x8 limit is a quarter wider.
    if (fills_grid(g, 32))
        dr.below_32x32 = dr.below_32x32 || s2 < tl || (r1 < f && r2 < 5 * f / 4);
    if (fills_grid(g, 16))
        dr.below_16x16 = dr.below_16x16 || s3 < td || r3 < e;
    // Forbids 4x4 for this superblock alone when its 8x8 distortion is low and it is calm. Skipped
    // if 4x4 is already forbidden, so the caller must have filled disallow_4x4 first.
    if (!ctx->ctrls.disallow_4x4 && !ctx->ctrls.sb_disallow_4x4 && row.h &&
        s4 < lambda16 + ((uint64_t)row.h << 18) && v < 25000)
        ctx->ctrls.sb_disallow_4x4 = 1;
    (void)scs;
}

extern "C" void set_rtc_depth_removal(const SequenceControlSet *scs, const PictureControlSet *pcs,
                                      ModeDecisionContext *ctx, uint8_t level) {
    (void)scs;
    const PictureParentControlSet *ppcs = pcs->ppcs;
    DepthRemovalControls          &dr   = ctx->ctrls.depth_removal;
    if (is_intra(ppcs)) {
        // Level 2 and above keep the flag of the previous superblock: cleared here for a defined value.
        dr.enabled = level == 1;
        return;
    }
    if (level == 0 || level > 3) {
        dr.enabled = 0;
        return;
    }
    SbMeStatistics st;
    sb_me_statistics(pcs, ctx, &st);
    const uint64_t a = st.variance, b = st.d64, x = st.d8, xavg = pcs->md_signals.avg_me_8x8_dist;
    // One scale for all tests, growing with resolution class, temporal layer and qindex: class 2,
    // layer 1 and qindex 100 give 9 * 2 * 100 = 1800.
    const uint64_t d = (uint64_t)(ppcs->input_resolution + 7) * (ppcs->temporal_layer_index + 1) * ctx->qindex;
    dr.enabled       = 1;
    // Level 1 can only raise the 64x64 flag. Level 2 adds the 32x32 flag under limits twice as
    // wide, and only when the first test failed, so at most one flag is set.
    if (level <= 2) {
        if (a < d && b < 2 * d)
            dr.below_64x64 = 1;
        else if (level == 2 && a < 2 * d && b < 4 * d)
            dr.below_32x32 = 1;
    } else {
        // Is 1 when the 8x8 distortion is under half the picture's average: 40 against 100 gives
        // 6000 > 5000. It widens the limit for 64 from 6d to 8d and the one for 32 from 12d to
        // 14d. Testing x < xavg first keeps the unsigned difference from wrapping.
        const uint64_t half = x < xavg && (xavg - x) * 100 > 50 * xavg;
        if (a < d && b < (half + 3) * 2 * d)
            dr.below_64x64 = 1;
        else if (a < 2 * d && b < (half + 6) * 2 * d)
            dr.below_32x32 = 1;
    }
    const SbGeometry *g = sb_geometry(pcs, ctx);
    // Takes back flags that the superblock's size cannot honour. A width of 48 is a multiple of 16
    // but not of 32, so both the 32x32 and the 64x64 flag are cleared.
    if (g) {
        if ((g->width & 15) || (g->height & 15))
            dr.below_16x16 = 0;
        if ((g->width & 31) || (g->height & 31))
            dr.below_32x32 = 0;
        if ((g->width & 63) || (g->height & 63))
            dr.below_64x64 = 0;
    }
}

// Prepares the context for one superblock. It must run before any pass set-up, because those
// functions read the records written here, such as lpd0.mode, lpd1.mode, bsize_restriction and the
// depth removal flags.
extern "C" void set_sb_md_signals(const SequenceControlSet *scs, PictureControlSet *pcs, ModeDecisionContext *ctx) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const PictureMdSignals        &md   = pcs->md_signals;
    MdControls                    &c    = ctx->ctrls;
    const int8_t                   p    = ppcs->enc_mode;
    const uint8_t                  r = scs->static_config.rtc, s = ppcs->sc_content_detected;
    // Every superblock starts from a fresh context's records: what a level
    // or a light pass leaves unset is then the same whichever superblocks,
    // of whichever pictures, the thread coded before (one context per
    // thread, and the threads share the segments as they come).
    c = MdControls{};
    // The light second pass prices inter candidates by it too, not only the
    // regular passes.
    ctx->approx_inter_rate = pcs->approx_inter_rate;

    set_depth_refine_controls(&c, md.depth_refine_level);
    c.pd0_only_refine[0] = c.pd0_only_refine[1] = c.depth_refine.mode == DEPTH_REFINE_PD0_ONLY;
    // Decided again for every superblock: the refinement of PD0 may set it later.
    ctx->pred_depth_only = ctx->pd1_depth_skip = c.depth_refine.mode == DEPTH_REFINE_PD0_ONLY;
    set_lpd0_controls(&c, md.lpd0_level, ctx->md_depth_mode != 0);
    c.depth_removal.below_64x64 = c.depth_removal.below_32x32 = c.depth_removal.below_16x16 = 0;
    c.sb_disallow_4x4                                                                       = 0;
    // Both limits have to be in place before the depth removal call, which tests disallow_4x4 to
    // decide on the superblock's own flag.
    c.disallow_8x8                                                                          = md.disallow_8x8;
    c.disallow_4x4                                                                          = md.disallow_4x4;
    // Real time with screen content uses the general depth removal, and only real time without it
    // uses the simpler rule. The light second pass of real time is set further down in either
    // case.
    if (!r || s) {
        set_depth_removal(scs, pcs, ctx, md.depth_removal_level);
        if (!r) {
            set_lpd1_controls(&c, md.lpd1_level);
            // 0 is LPD1_MODE_DETECTOR: set_light_pd1_level_without_pd0 then walks the detectors.
            c.lpd1_mode_value = 0;
        }
    } else {
        set_rtc_depth_removal(scs, pcs, ctx, md.rtc_depth_removal_level);
    }
    if (r) {
        uint8_t l = md.lpd1_level;
        if (p > 7 && !is_intra(ppcs)) {
            SbMeStatistics st;
            sb_me_statistics(pcs, ctx, &st);
            // Calm superblocks of inter pictures are proposed a higher light level: 0 becomes 3, 4
            // becomes 6, and 6 is capped at 7. Preset 8 scales its variance limit with the
            // superblock's qindex, while faster presets use a fixed 3000.
            if ((p >= 9 && st.variance < 3000) || (p == 8 && st.variance < 3u * ctx->qindex))
                l = l == 0 ? 3 : (uint8_t)(l + 2);
            if (l > 7)
                l = 7;
        }
        set_lpd1_controls(&c, l);
        // Selects the motion-only modes: absolute up to preset 7, which replaces the level, and
        // relative above, which lowers it.
        c.lpd1_mode_value = p <= 7 ? 1 : 2;
    }
    set_block_size_restriction_controls(&c.bsize_restriction, md.bsize_restriction_level, nullptr, nullptr, nullptr);
}

/* The transform searches and the transforms read named records of the
 * context: they take the positional level records here, once per pass. */
extern "C" void apply_md_pass_controls(ModeDecisionContext *ctx) {
    const MdControls     &c  = ctx->ctrls;
    TxTypeSearchControls &tt = ctx->txt_ctrls;
    tt.inter_groups_small    = c.txt.group_counts[0];
    tt.inter_groups_large    = c.txt.group_counts[1];
    tt.intra_groups_small    = c.txt.group_counts[2];
    tt.intra_groups_large    = (uint8_t)c.txt.count;
    tt.exit_factor           = c.txt.value;
    tt.exit_eob_threshold    = 0;
    tt.satd_percent_intra    = c.txt.th[0];
    tt.satd_percent_inter    = c.txt.th[1];
    tt.rate_pruning_factor   = c.txt.v[0];
    tt.qp_scaling            = c.txt.v[1];
    // The deeper the transform, the fewer type groups: the size levels say how many go.
    tt.depth1_reduction          = c.txs.txt_depth1_reduction;
    tt.depth2_reduction          = c.txs.txt_depth2_reduction;
    TxDepthSearchControls &ts    = ctx->txs_ctrls;
    ts.enabled                   = c.txs.enabled;
    ts.min_coeff_count           = c.txs.min_coeff_count;
    ts.depth_limit_intra_square  = c.txs.depth_limit_intra_square;
    ts.depth_limit_intra_nsq     = c.txs.depth_limit_intra_nsq;
    ts.depth_limit_inter_square  = c.txs.depth_limit_inter_square;
    ts.depth_limit_inter_nsq     = c.txs.depth_limit_inter_nsq;
    ts.depth_exit_percent        = c.txs.depth_exit_percent;
    ctx->coeff_shape             = c.coeff_shape;
    // RDOQ: the level's bytes in the quantizer's order; a disabled level lets
    // every block take the plain quantizer (no fp pass, no optimisation).
    const MdRdoqControls &m = c.rdoq;
    RdoqControls         &q = ctx->rdoq_ctrls;
    q.luma_inter_trim       = m.zero;
    q.luma_intra_trim       = m.y[0];
    q.chroma_inter_trim     = m.rtc;
    q.chroma_intra_trim     = 0;
    q.early_exit_factor     = m.x[0];
    q.fp_luma               = m.enabled ? m.x[1] : 0;
    q.fp_chroma             = m.enabled ? m.x[2] : 0;
    q.satd_factor           = m.x[3];
    q.luma_only             = m.y[1];
    q.dct_only              = m.y[2];
    q.eob_percent_limit     = m.enabled ? m.y[3] : 0;
    // The target is one byte, so larger values saturate: 300 becomes 255 instead of wrapping to
    // 44.
    q.fast_eob_percent      = (uint8_t)(m.th > 255 ? 255 : m.th);
}

// Shared by the regular passes and the light first pass, so both test the block shapes of this
// superblock. pd0 is passed through to the level expander.
extern "C" void set_pass_nsq_controls(const SequenceControlSet *scs, PictureControlSet *pcs, ModeDecisionContext *ctx,
                                      uint8_t pd0) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const PictureMdSignals        &md   = pcs->md_signals;
    uint8_t                        nsq  = md.nsq_level;
    if (!is_intra(ppcs) && ppcs->enc_mode > 2 && nsq >= 1 && nsq <= 19) {
        SbMeStatistics st;
        sb_me_statistics(pcs, ctx, &st);
        const uint64_t sb = scs->sb_size;
        // A calm superblock with low 8x8 distortion, at most 12288 for a size of 64, moves up one
        // level. Level 19 stays because 20 lies outside the range, and level 0 is excluded above
        // so that off remains off. Invalid statistics change nothing.
        if (st.valid && 3 * sb * sb >= st.d8 && st.variance <= 10000 && nsq < 19)
            ++nsq;
    }
    // Comes last so that lossless pictures end at 0 whatever was decided before.
    if (md.coded_lossless)
        nsq = 0;
    set_nsq_controls(&ctx->ctrls, nsq, scs->qp_threshold_scaling[5], scs->static_config.qp, pd0);
}

// Expands the picture's levels for one regular pass. Pass 0 replaces most of them by 0 or by fixed
// cheap settings, and the later pass uses the picture's own. It relies on set_sb_md_signals having
// run for this superblock.
extern "C" void set_md_pass_signals(const SequenceControlSet *scs, PictureControlSet *pcs, ModeDecisionContext *ctx) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const PictureMdSignals        &md   = pcs->md_signals;
    MdControls                    &c    = ctx->ctrls;
    const int8_t                   p    = ppcs->enc_mode;
    const uint8_t                  r = scs->static_config.rtc, s = ppcs->sc_content_detected;
    const uint8_t                  t = ppcs->temporal_layer_index;
    const bool                     pd0 = ctx->pd_pass == 0, intra = is_intra(ppcs);
    const bool                     lossless = md.coded_lossless;

    // Has to precede the skip_partition decision below, which reads nsq.enabled.
    set_pass_nsq_controls(scs, pcs, ctx, pd0);
    set_md_candidate_count_controls(&c, pd0 ? 10 : md.cand_count_level);
    const uint8_t one_each = ppcs->ref_list0_count == 1 && ppcs->ref_list1_count == 1;
    set_inter_cand_controls(&c, pd0 ? 0 : md.inter_cand_level, r, is_top(ppcs), ppcs->picture_qp, 0, 0, 0, 0,
                            ppcs->ref_skip_percentage, one_each, ppcs->pd_signals.ref_pruning_flag);

    set_txt_controls(&c, pd0 ? 0 : md.txt_level);
    set_chroma_controls(&c, pd0 ? 0 : md.chroma_level);
    // The picture's chroma level gates chroma search and evaluation; the
    // preset says whether the search waits for the final list, and the
    // count multiplier is neutral.
    c.uv_search.level            = pd0 ? 0 : md.chroma_level;
    c.uv_search.late_level       = pd0 ? 0 : late_chroma_level(p);
    c.uv_search.late_ratio       = 0;
    c.uv_search.late_exclude_dc  = 0;
    c.uv_search.count_multiplier = 16;
    set_cfl_controls(&ctx->full_cost, pd0 ? 0 : cfl_level(p));
    set_full_cost_shortcuts(ctx, full_cost_shortcut_level(p));
    set_residual_subsampling_controls(ctx, residual_subsampling_level(p));
    set_interp_filter_controls(&c, pd0 ? 0 : md.interp_filter_level);
    const uint8_t extra = set_md_extra_candidates_controls(&c, pd0 ? 0 : md.md_extra_cand_level);
    set_full_loop_controls(&c, pd0 ? 0 : md.full_loop_level);
    // Partition skipping is off only in the later pass, when both the block size restriction and
    // the non-square shapes are enabled.
    c.skip_partition  = pd0 || !(c.bsize_restriction.enabled && c.nsq.enabled);
    c.gm_injection    = pd0 ? 0 : ppcs->pd_signals.gm_ctrls.enabled;
    c.extra_injection = !pd0;
    c.inter_level_a   = pd0 ? 0 : md.inter_level_a;
    set_warped_controls(&c, pd0 ? 0 : md.warped_level);
    c.inter_level_b = pd0 ? 0 : md.inter_level_b;
    set_inter_controls_c(&c, pd0 ? 0 : md.inter_level_c);
    set_compound_controls(&c, pd0 ? 0 : md.compound_level);
    set_ref_pruning_controls(&c, pd0 ? 0 : md.ref_pruning_level);
    set_spatial_sse_level(&c, pd0 ? 0 : md.spatial_sse_level);
    c.extra_cand_flag = extra < 2;

    // The first pass uses the optimised quantizer only below preset 8. The later one always does
    // outside real time, and below preset 12 in real time.
    uint8_t rdoq = pd0 ? p < 8 : !r ? 1 : p < 12;
    if (intra && scs->rtc_low_preset)
        rdoq = 0;
    set_rdoq_controls(&c, rdoq, r);

    c.restricted = !pd0 && c.bsize_restriction.flag_b;
    if (pd0) {
        set_md_exit_thresholds(&c, 1);
        set_obmc_controls(&c, 0);
        set_inter_intra_controls(&c, 0);
        set_txs_controls(&c, 0);
        set_filter_intra_controls(&c, 0);
        c.intrabc_allowed = 0;
        c.palette_level   = 0;
        set_md_search_controls_a(&c, 0);
        set_md_search_controls_b(&c, 0);
        set_md_search_controls_c(&c, 0);
    } else {
        set_md_exit_thresholds(&c, (r ? p < 7 : p <= 7) ? 1 : 2);
        set_obmc_controls(&c, md.obmc_level);
        set_inter_intra_controls(&c, md.inter_intra_level);
        // Lossless pictures use level 1 whatever level the picture chose.
        set_txs_controls(&c, lossless ? 1 : md.txs_level);
        set_filter_intra_controls(&c, md.filter_intra_level);
        c.intrabc_allowed = ppcs->pd_signals.allow_intrabc;
        c.palette_level   = ppcs->pd_signals.palette_level;
        set_md_search_controls_a(&c, md.md_search_level_a);
        set_md_search_controls_b(&c, md.md_search_level_b);
        set_md_search_controls_c(&c, md.md_search_level_c);
    }
    set_coeff_shape_level(&c, 1);

    if (!r)
        set_subpel_controls(&c, pd0 ? 4 : p < 3 ? 1 : p <= 8 ? 4 : 5, r);
    else
        set_subpel_controls(&c, pd0 ? (p <= 10 ? 4 : 0) : p < 12 ? 4 : 6, r);
    if (pd0)
        set_subpel_refine_controls(&c, 0);
    else if (!r)
        set_subpel_refine_controls(&c, p < 2 ? 1 : 2);
    else
        set_subpel_refine_controls(&c, !s || p <= 7 ? 2 : 0);

    set_residual_shortcut_controls(&c, pd0 ? 2 : 1);
    c.md_stage_flag = md.md_stage_flag;
    c.pd0_flag      = pd0;
    c.md_bypass     = md.md_bypass_flag;

    // After a cut the references say little, so from preset 8, and in most real-time presets, such
    // pictures get the same intra level as intra pictures.
    const bool intra_or_cut = intra || ppcs->after_cut;
    uint8_t    il, edge;
    if (pd0) {
        il = 7, edge = 2;
    } else if (!r) {
        // Example for preset 1: the base layer gets il = 1 and edge = 0, the layers above get il =
        // 2 and edge = 1.
        if (p < 2)
            il = t == 0 ? 1 : 2, edge = p < 0 ? 0 : t > 0;
        else if (p == 2)
            il = t == 0 ? 1 : 3, edge = t > 0;
        else if (p <= 5)
            il = t == 0 ? 1 : 6, edge = intra ? 0 : p == 5 ? 2 : 1;
        else if (p <= 7)
            il = t == 0 ? 2 : 6, edge = intra ? 0 : 2;
        else
            il = intra_or_cut ? 4 : 6, edge = intra ? 0 : 2;
    } else {
        if (p < 8)
            il = intra_or_cut ? 1 : 6;
        else if (p <= 10 || s)
            il = intra_or_cut ? 4 : 6;
        else
            il = 7;
        edge = p >= 10 && !s ? 2 : 1;
    }
    if (!pd0 && intra && scs->rtc_low_preset)
        il = 6;
    // Applied after all the choices above, so the picture's intra skip wins over the preset and
    // over the low-preset override.
    if (md.intra_skip_flag)
        il = 0;
    set_intra_controls(&c, il, edge);
    // In the first pass, disabled intra forces inter_only to 1, so that both records agree. In the
    // later pass it is just the picture's flag.
    c.intra.inter_only = pd0 ? (c.intra.enabled ? md.intra_skip_flag : 1) : md.intra_skip_flag;

    set_cand_elimination_controls(&c, md.cand_elimination_level);
    set_stage_skip_controls(&c, 0);
    c.cost_weights[0] = 0;
    c.cost_weights[1] = pd0 ? 1000 : 995;
    if (pd0)
        set_split_similarity_controls(&c, 0);
    else if (s)
        set_split_similarity_controls(&c, p > 6);
    else
        set_split_similarity_controls(&c, (r ? p < 7 : p <= 7) ? 1 : 2);
    ctx->approx_inter_rate = pcs->approx_inter_rate;
    // Comes after all transform and quantizer levels of the pass are set, since it copies them.
    apply_md_pass_controls(ctx);
    c.further_value = 0;
    // Kept at the end because it derives the inter records from the controls as they stand now.
    set_inter_pass_controls(pcs, ctx);
}

// Sets up the light first pass. The mode in lpd0 comes from set_sb_md_signals and steers nearly
// every choice here; mode 5 takes a short path of its own and returns early.
extern "C" void set_light_pd0_signals(const SequenceControlSet *scs, PictureControlSet *pcs,
                                      ModeDecisionContext *ctx) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    MdControls                    &c    = ctx->ctrls;
    const int8_t                   p    = ppcs->enc_mode;
    const uint8_t                  r = scs->static_config.rtc, s = ppcs->sc_content_detected;
    const int32_t                  v = c.lpd0.mode;
    const bool                     intra_or_cut = is_intra(ppcs) || ppcs->after_cut;
    SbMeStatistics                 st;
    sb_me_statistics(pcs, ctx, &st);
    // x is the calmness bar and d the superblock's 64x64 distortion on the same scale. d < x marks
    // an easy superblock, and x <= d a difficult one.
    const uint64_t x = light_pd0_threshold(scs, ctx), d = (uint64_t)st.d64 * 128;
    // The light passes price chroma without the CfL trial.
    set_cfl_controls(&ctx->full_cost, 0);
    set_full_cost_shortcuts(ctx, full_cost_shortcut_level(p));
    set_residual_subsampling_controls(ctx, residual_subsampling_level(p));

    c.skip_partition = c.pd0_flag = 1;
    // The shapes this pass tests (at the superblock's boundary too) follow
    // the superblock's own NSQ controls, as in a regular first pass: those
    // the context's last regular pass left belong to another superblock,
    // perhaps of another picture or size, whichever the thread coded before.
    set_pass_nsq_controls(scs, pcs, ctx, 1);
    set_md_exit_thresholds(&c, r && v == 5 ? 0 : (v < 1 || c.pd0_only_refine[0]) ? 1 : 2);
    uint8_t t;
    if (r && p >= 11 && !s)
        t = intra_or_cut ? 7 : 0;
    else
        t = intra_or_cut ? 1 : v > 1 ? 0 : x <= d;
    set_intra_controls(&c, t, 2);
    set_inter_pass_controls(pcs, ctx);
    if (v == 5) {
        static const int32_t base[7] = {800, 850, 850, 850, 900, 950, 1000};
        // Builds a cost weight from resolution class, base qindex and variance: class 0, qindex
        // 120 and variance 300 give 800 + 120 + 50 = 970. A higher variance lowers the weight.
        int32_t              w       = base[ppcs->input_resolution % 7] + ppcs->base_qindex;
        const uint32_t       var     = st.variance;
        w += var > 1000 ? -150 : var > 500 ? -50 : var > 250 ? 50 : 150;
        c.cost_weights[0] = (uint16_t)w;
        c.cost_weights[1] = 1000;
        set_cand_elimination_controls(&c, 2);
        // The transform, size and quantizer controls follow this superblock's
        // records, not those the thread's last pass derived.
        apply_md_pass_controls(ctx);
        return;
    }
    c.cost_weights[0] = 0;
    c.cost_weights[1] = 1000;
    set_cand_elimination_controls(&c, 2);
    set_md_extra_candidates_controls(&c, 0);
    set_coeff_shape_level(&c, 1);
    const SbGeometry *g    = sb_geometry(pcs, ctx);
    uint8_t           skip = 0;
    // Stage skipping needs 4x4 blocks to be forbidden and a complete superblock; unknown geometry
    // counts as complete.
    if (v >= 2 && c.disallow_4x4 && (!g || g->is_complete)) {
        const bool top = is_top(ppcs);
        if (v == 2)
            skip = intra_or_cut ? 1 : d < x;
        else if (v == 3)
            skip = intra_or_cut ? 1 : !top ? d < x : 2;
        else {
            const DepthRemovalControls &dr = c.depth_removal;
            const bool none = !dr.enabled || !(dr.below_64x64 || dr.below_32x32 || dr.below_16x16);
            // The milder setting 1 is kept only below the top layer, with 8x8 allowed and no depth
            // removal in force. In all other cases it is 2.
            skip            = !top && !c.disallow_8x8 && none ? 1 : 2;
        }
    }
    set_stage_skip_controls(&c, skip);
    set_residual_shortcut_controls(&c, v < 3 ? (r ? 2 : 4) : v == 3 ? 4 : 0);
    c.md_stage_flag = 1;
    apply_md_pass_controls(ctx);
}

// Sets up the light second pass from the mode in lpd1, the superblock's motion figures and the
// flags of the co-located reference superblocks.
extern "C" void set_light_pd1_signals(PictureControlSet *pcs, ModeDecisionContext *ctx) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const SequenceControlSet      *scs  = pcs->scs ? pcs->scs : ppcs->scs;
    MdControls                    &c    = ctx->ctrls;
    const int8_t                   p    = ppcs->enc_mode;
    const uint8_t                  r = scs->static_config.rtc, res = ppcs->input_resolution;
    const int32_t                  f     = c.lpd1.mode;
    const bool                     intra = is_intra(ppcs), top = is_top(ppcs);
    const uint32_t                 q     = ppcs->picture_qp;
    const uint8_t                  k     = ppcs->ref_skip_percentage;
    set_cfl_controls(&ctx->full_cost, 0);
    set_full_cost_shortcuts(ctx, full_cost_shortcut_level(p));
    set_residual_subsampling_controls(ctx, residual_subsampling_level(p));

    const bool same0 = !intra && is_reference_same_size(ppcs, 0, 0);
    // The maximum stands for unknown. Without a list 0 reference of the same size, all tests of
    // the form v < limit then fail, and no shortcut is taken on missing evidence.
    uint32_t   v = 0xFFFFFFFFu, d64 = 0xFFFFFFFFu;
    if (same0) {
        SbMeStatistics st;
        sb_me_statistics(pcs, ctx, &st);
        v = st.variance, d64 = st.d64;
    }
    uint8_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (same0) {
        x0 = ctx->ref_sb_flag_x[0], y0 = ctx->ref_sb_flag_y[0];
        const bool list1 = ppcs->ref_list1_count && is_reference_same_size(ppcs, 1, 0);
        // A missing or differently sized list 1 reference reads as 1, so it is neutral in the x0
        // && x1 and y0 && y1 tests and list 0 decides alone.
        x1               = list1 ? ctx->ref_sb_flag_x[1] : 1;
        y1               = list1 ? ctx->ref_sb_flag_y[1] : 1;
    }
    uint8_t u;
    if (intra)
        u = 0;
    else
        u = (uint8_t)((r ? 2 : 3) + (f <= 0 ? 0 : f <= 2 ? 1 : f == 3 ? 2 : 3));
    if (scs->first_pass_light)
        u = 6;
    const uint8_t one_each = ppcs->ref_list0_count == 1 && ppcs->ref_list1_count == 1;
    set_inter_cand_controls(&c, u, r, top, q, v, d64, x0, x1, k, one_each, ppcs->pd_signals.ref_pruning_flag);

    uint8_t rdoq = f <= 0 ? 4 : f <= 4 ? 5 : 0;
    if (r && p >= 12)
        rdoq = 0;
    set_rdoq_controls(&c, rdoq, r);

    uint8_t s;
    if (f <= 0)
        s = r && p >= 12 ? (res < 5 ? 7 : 10) : res < 3 ? 6 : res <= 4 ? 7 : 10;
    else {
        s = res < 3 ? (top ? 8 : 7) : res <= 4 ? 8 : 10;
        // Sub-pel search is dropped where the reference flags agree and the motion figures are
        // low: at qp 40 both must be under 8000.
        if (((x0 && x1 && k > 50) || (y0 && y1)) && v < 200 * q && d64 < 200 * q)
            s = 0;
    }
    set_subpel_controls(&c, s, r);

    set_cand_elimination_controls(&c, pcs->md_signals.cand_elimination_level);
    if (f <= 2)
        c.full_loop_c = 3;
    else if (r)
        c.full_loop_c = 4;
    else
        c.full_loop_c = (x0 && x1 && k >= 36 && v < 800 * q && d64 < 800 * q) || (v < 100 * q && d64 < 100 * q) ? 6
                                                                                                              : 4;
    // Slower presets leave the value that set_sb_md_signals reset.
    if (p > 9)
        c.late_value = f < 5 ? 4 : 0;
    const bool cond = (x0 && x1 && k > 35 && v < 800 * q && d64 < 800 * q) || (v < 100 * q && d64 < 100 * q);
    if (!r) {
        // With preset 10 and mode 3, a superblock meeting cond gets 2 and any other gets 1; slower
        // presets and lower modes get 0.
        c.extra_values[0] = p < 10 || f < 3 ? 0 : cond ? 2 : 1;
        c.extra_values[1] = 0;
    } else {
        c.extra_values[0] = p < 8 || f < 3 ? 0 : f > 4 && cond ? 2 : 1;
        c.extra_values[1] = p < 8 ? 0 : p <= 11 ? 6 : 3;
    }
    set_residual_shortcut_controls(&c, f > 0 ? 0 : 4);
    c.md_stage_flag = 1;
    set_coeff_shape_level(&c, f > 4 ? 2 : 1);
    // Modes up to 2 use intra level 6 and higher ones 7.
    set_intra_controls(&c, (uint8_t)(6 + (f > 2)), 2);
    c.cost_weights[0] = 0;
    c.cost_weights[1] = 995;
    c.resolution_flag = p > 7 || res < 3;
    c.pd0_flag        = 0;
    set_md_extra_candidates_controls(&c, 5);
    set_full_loop_controls(&c, 0);
    c.skip_partition              = 1;
    c.extra_injection             = 1;
    c.extra_cand_flag             = 1;
    // Has to follow set_residual_shortcut_controls above, because it overrides part of what that
    // call may have filled.
    c.residual_shortcut.v[0]      = c.residual_shortcut.v[1] = 0;
    apply_md_pass_controls(ctx);
    set_stage_skip_controls(&c, 0);
    set_inter_intra_controls(&c, 0);
    // Last on purpose: the inter records must reflect every control set above, including the
    // inter-intra level cleared just before.
    set_inter_pass_controls(pcs, ctx);
}
