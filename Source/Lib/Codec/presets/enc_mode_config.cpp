/*
 * Turns presets into tool levels and levels into the control records that the encoder stages read.
 * The getters depend only on their arguments, while the setters mostly copy a row of a constant
 * table and then adjust a few fields for the picture. A setter given an unknown level writes
 * nothing, so a record must hold valid values beforehand. The last function is different: it owns
 * a per-picture array of entropy contexts and turns off the CDF updates that need it when
 * allocation fails.
 */
#include "presets/enc_mode_config.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

#include "common/av1_common.h"
#include "base/ryx_malloc.h"

extern "C" uint8_t disallow_4x4_blocks(int8_t enc_mode) { return enc_mode > 2; }

// Outside real-time mode this is 0 for each preset. Screen content mode 1 keeps 8x8 blocks for
// presets 9 and 10 as well.
extern "C" uint8_t disallow_8x8_blocks(int8_t enc_mode, uint8_t rtc, uint8_t screen_content_mode) {
    return rtc && enc_mode >= (screen_content_mode == 1 ? 11 : 9);
}

// Gives a row number for set_block_size_restriction_controls. A k of 3 asks for the next stricter
// row up to preset 6, unless the row is already 2 for a non-base picture: preset 2 on a base
// picture goes from 1 to 2.
extern "C" uint8_t block_size_restriction_level(int8_t p, uint8_t is_base, uint8_t k, uint8_t rtc) {
    if (rtc)
        return p <= 10 ? 3 : 4;
    if (p <= 0)
        return k == 3 ? 2 : 1;
    if (p <= 2)
        return k == 3 ? 2 : (is_base ? 1 : 2);
    if (p <= 6)
        return k == 3 ? 3 : 2;
    return 3;
}

extern "C" void set_block_size_restriction_controls(BlockSizeRestrictionControls *ctrls, uint8_t level,
                                                    uint8_t *out_4x4, uint8_t *out_8x8, uint8_t *out_min_size) {
    static const struct {
        BlockSizeRestrictionControls ctrls;
        uint8_t                      no_4x4, no_8x8, min_size;
    } rows[] = {
        {{0, 0, 0, 0}, 0, 0, 0},  {{1, 0, 1, 1}, 1, 1, 0}, {{1, 0, 1, 0}, 0, 1, 0},
        {{1, 8, 0, 0}, 0, 0, 8},  {{1, 16, 0, 0}, 0, 0, 16},
    };
    // An unknown level leaves the outputs untouched, so callers must initialise them. Each output
    // pointer may be null when its value is not wanted.
    if (level >= sizeof(rows) / sizeof(rows[0]))
        return;
    const auto &row = rows[level];
    if (ctrls)
        *ctrls = row.ctrls;
    if (out_4x4)
        *out_4x4 = row.no_4x4;
    if (out_8x8)
        *out_8x8 = row.no_8x8;
    if (out_min_size)
        *out_min_size = row.min_size;
}

// -1 asks for the preset's choice and another value is passed on as given. Outside real-time mode,
// presets above 9 keep the tool only for resolution classes below 3.
extern "C" uint8_t derive_enable_mfmv_flag(int8_t enable_mfmv, int8_t enc_mode, uint8_t rtc, uint8_t input_resolution) {
    if (enable_mfmv != -1)
        return (uint8_t)enable_mfmv;
    if (rtc)
        return enc_mode < 7;
    return enc_mode <= 9 || input_resolution < 3;
}

extern "C" uint8_t me_8x8_blocks_enabled(int8_t p, uint8_t rtc, uint8_t c) {
    if (rtc)
        return p < 8;
    // Presets 6 to 8 evaluate 8x8 blocks only for classes below 4.
    return p <= 5 || (p <= 8 && c < 4);
}

extern "C" uint8_t wiener_level(int8_t p, uint8_t c, uint8_t not_top, uint8_t avif, uint8_t all_intra, uint8_t rtc) {
    // Still-image and all-intra coding take this branch first, so not_top and rtc have no effect
    // on them. The class limit of 6 applies to all-intra without avif.
    if (avif || all_intra) {
        if (!avif && c >= 6)
            return 0;
        return p < 6 ? 3 : 5;
    }
    // Real-time mode stops one preset earlier, at 7 instead of 8. Within the range, only pictures
    // with not_top set and a class below 6 get the filter.
    if ((!rtc && p <= 8) || (rtc && p < 8))
        return c < 6 && not_top ? 5 : 0;
    return 0;
}

extern "C" uint8_t self_guided_level(int8_t p, uint8_t c, uint8_t fast_decode, uint8_t avif) {
    // The fast-decode limit holds for avif too, while the class limit of 5 does not. Preset 3 at
    // class 2 gets level 3, or 0 with fast_decode.
    if ((!avif && c > 5) || (fast_decode && c > 1))
        return 0;
    if (p < 0)
        return 1;
    return p <= 3 ? 3 : 0;
}

extern "C" uint8_t restoration_enabled(int8_t p, int32_t setting, uint8_t c, uint8_t fast_decode, uint8_t avif,
                                       uint8_t all_intra, uint8_t rtc) {
    if (setting != -1)
        return (uint8_t)setting;
    // Asks for both values of not_top so that the answer covers each kind of picture in the
    // sequence; a level for one kind is enough to enable restoration.
    return wiener_level(p, c, 0, avif, all_intra, rtc) || wiener_level(p, c, 1, avif, all_intra, rtc) ||
        self_guided_level(p, c, fast_decode, avif);
}

// Getters of the picture and sequence levels.

extern "C" uint8_t me_16x16_blocks_enabled(void) { return 1; }

extern "C" uint16_t max_md_candidates(int8_t p) {
    return p <= 1 ? 1225 : p == 2 ? 1000 : p == 3 ? 720 : p == 4 ? 576 : p == 5 ? 369 : p == 6 ? 236 : p <= 9 ? 190 : 80;
}

extern "C" uint8_t filter_intra_level(int8_t p) { return p <= 2 ? 1 : p <= 5 ? 2 : 0; }

extern "C" uint8_t md_buffered_tool_level(int8_t p) { return p <= 1 ? 3 : p == 2 ? 4 : 0; }

// Preset 2 needs either is_base or after_cut, presets 3 to 9 need after_cut, and higher presets
// get 0.
extern "C" uint8_t md_block_buffer_tool_flag(int8_t p, uint8_t is_base, uint8_t after_cut) {
    if (p < 2)
        return 2;
    if (p == 2)
        return is_base || after_cut ? 2 : 0;
    return p <= 9 && after_cut ? 2 : 0;
}

// Starts from a preset level and, when mode is not 0, moves it with q: up for low q, down for high
// q. Preset 4 starts at 5 and gives 7 at q 40, 6 at q 50 and 4 at q 62. Presets below 1 and from
// 10 up return before q is looked at.
extern "C" uint8_t md_qindex_tool_level(int8_t p, uint32_t q, uint8_t mode) {
    if (p < 0)
        return 1;
    if (p == 0)
        return 3;
    if (p >= 10)
        return 0;
    int level = p <= 2 ? 3 : p <= 5 ? 5 : 6;
    if (mode == 0)
        return (uint8_t)level;
    // Above 43 the two preset groups use different limits. At q 60 presets above 3 already step
    // down, while presets 1 to 3 do so only from 61.
    if (q <= 43)
        level += 2;
    else if (p > 3)
        level += q <= 55 ? 1 : q >= 60 ? -1 : 0;
    else
        level += q <= 53 ? 1 : q > 60 ? -1 : 0;
    return (uint8_t)level;
}

extern "C" uint8_t md_preset_tool_flag(int8_t p, uint8_t is_intra, uint8_t is_base, uint8_t screen) {
    if (p <= 0)
        return 1;
    // Screen content extends the base and non-base split to preset 4, so this test has to come
    // before the intra rule that covers presets 4 to 9.
    if (p < 4 || (screen && p == 4))
        return is_base ? 1 : 2;
    return is_intra && p <= 9 ? 1 : 0;
}

extern "C" uint8_t md_bitdepth_preset_flag(int8_t p, uint32_t bit_depth) { return bit_depth == 8 ? p > 2 : p > 7; }

extern "C" uint8_t gm_preset_level(int8_t p, uint8_t allowed) {
    if (!allowed)
        return 0;
    return p < 0 ? 2 : p < 5 ? 4 : 0;
}

// Gives a fraction that grows with q, to shrink thresholds at low q. Below 46 it is q / 63 with q
// held to at least 10, so q 5 gives 10 / 63. From 46 up it follows an exponential curve: q 55
// gives 1.05 - exp(-2), or 9146 / 10000. When disabled it is 1 / 1.
extern "C" void qp_threshold_ratio(uint8_t enabled, uint32_t *num, uint32_t *den, uint32_t q) {
    if (!enabled) {
        *num = *den = 1;
    } else if (q < 46) {
        *num = q > 10 ? q : 10;
        *den = 63;
    } else {
        const double qq = q > 40 ? (double)q : 40.0;
        *num            = (uint32_t)((1.05 - exp(-(qq - 35) / 10)) * 10000);
        *den            = 10000;
    }
}

extern "C" uint32_t qp_scale_threshold(uint8_t enabled, uint32_t q, uint32_t v) {
    uint32_t num, den;
    qp_threshold_ratio(enabled, &num, &den, q);
    // The product is formed in 64 bits so that a large threshold does not overflow, and den / 2
    // rounds to nearest. q 20 and v 100 give (2000 + 31) / 63 = 32; when disabled, v comes back
    // unchanged.
    return (uint32_t)(((uint64_t)num * v + den / 2) / den);
}

// Control setters of the picture-level tools; a level they do not know
// leaves the record as it was.

extern "C" void set_gm_controls(GmControls *c, uint8_t level, uint8_t res) {
    // Level 0 clears the enable and the two flags and keeps the other fields from the previous
    // call.
    if (level == 0) {
        c->enabled = 0;
        c->flag_a = c->flag_b = 0;
        return;
    }
    if (level > 4)
        return;
    static const GmControls rows[4] = {
        {1, 0, 1, 3, {0, 0, 5, 0}, {4, 0, 13, 0}, 0, 0, 0, 4},
        {1, 1, 1, 2, {0, 0, 5, 0}, {2, 0, 7, 0}, 1, 0, 0, 4},
        {1, 1, 1, 2, {0, 1, 5, 0}, {2, 1, 7, 1}, 0, 1, 1, 0},
        {1, 1, 1, 2, {1, 1, 5, 0}, {2, 1, 7, 1}, 0, 1, 1, 0},
    };
    *c = rows[level - 1];
    // Levels 3 and 4 replace the table's value by one that depends on the resolution class, at
    // most 3. The test after it must come second, because it clears flag_a for any value under 4.
    if (level >= 3)
        c->downsample_levels = res <= 2 ? 3 : res <= 4 ? 2 : 1;
    if (c->downsample_levels < 4)
        c->flag_a = 0;
}

extern "C" void set_intrabc_controls(IntraBcControls *c, uint8_t level, uint8_t screen, int8_t p, uint16_t sb_size) {
    static const uint8_t methods[7][2] = {{0, 0}, {0, 0}, {1, 0}, {1, 1}, {1, 0}, {1, 0}, {1, 1}};
    if (level == 0) {
        c->enabled = 0;
        return;
    }
    if (level > 6)
        return;
    // The tool is enabled only for screen content, yet the other fields are filled in either way.
    // Level 0 above clears enabled and nothing else.
    c->enabled        = screen;
    c->hash_search    = methods[level][0];
    c->full_search    = methods[level][1];
    c->allow_4x4      = !disallow_4x4_blocks(p);
    // Levels 1 to 3 allow blocks up to the superblock size, level 4 up to 16 and levels 5 and 6 up
    // to 8. A superblock size of 128 still fits the 8-bit field.
    c->max_block_size = (uint8_t)(level <= 3 ? sb_size : level == 4 ? 16 : 8);
}

extern "C" void set_palette_controls(PaletteControls *c, uint8_t level) {
    static const PaletteControls rows[4] = {{0, 0, 0}, {1, 1, 0}, {1, 2, 0}, {1, 2, 1}};
    if (level < 4)
        *c = rows[level];
}

// Builds the list of CDEF strengths to try. A strength packs the primary part times 4 plus a
// secondary part of 0..3, so the first pass holds multiples of 4 and the second pass adds
// secondary strengths to them.
extern "C" void set_cdef_controls(CdefControls *c, uint8_t level, uint8_t t, uint8_t top) {
    if (level == 0) {
        c->enabled = 0;
        return;
    }
    if (level > 8)
        return;
    static const uint8_t l2[12] = {0, 4, 8, 16, 20, 24, 32, 36, 40, 48, 52, 56};
    static const uint8_t l3[5]  = {0, 16, 32, 48, 60};
    static const uint8_t l4[3]  = {0, 28, 60};
    static const uint8_t l6[2]  = {0, 60};
    const uint8_t       *first  = nullptr;
    uint8_t              n      = 0;
    uint8_t              l1[16];
    for (int i = 0; i < 16; ++i) l1[i] = (uint8_t)(4 * i);
    switch (level) {
    case 1: first = l1, n = 16; break;
    case 2: first = l2, n = 12; break;
    case 3: first = l3, n = 5; break;
    case 4:
    case 5: first = l4, n = 3; break;
    default: first = l6, n = 2; break;
    }
    // Clearing the record comes first, then the chroma lists are filled with CDEF_NO_STRENGTH so
    // that entries not copied below read as untested.
    memset(c, 0, sizeof(*c));
    memset(c->chroma_first_pass, CDEF_NO_STRENGTH, sizeof(c->chroma_first_pass));
    memset(c->chroma_second_pass, CDEF_NO_STRENGTH, sizeof(c->chroma_second_pass));
    c->enabled          = 1;
    c->first_pass_count = n;
    memcpy(c->first_pass, first, n);
    // Up to level 4 each first-pass strength gets three followers: level 1 has 16 + 48 = 64
    // strengths, and level 2 has 12 + 36 = 48. Higher levels add only the + 2 variant, so level 5
    // tries 3 + 3.
    if (level <= 4) {
        c->second_pass_count = (uint8_t)(3 * n);
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < 3; ++k) c->second_pass[3 * i + k] = (uint8_t)(first[i] + k + 1);
    } else {
        c->second_pass_count = n;
        for (int i = 0; i < n; ++i) c->second_pass[i] = (uint8_t)(first[i] + 2);
    }
    // Level 8 tests no chroma strengths at all, and only level 1 tests chroma in the second pass
    // too.
    if (level != 8)
        memcpy(c->chroma_first_pass, c->first_pass, n);
    if (level == 1)
        memcpy(c->chroma_second_pass, c->second_pass, c->second_pass_count);
    c->search_step = level >= 6 ? 4 : 1;
    // The remaining shortcuts depend on the picture: top switches reuse at levels 5 and 6 and the
    // skip at level 7, while t above 0 switches the reference shortcuts at level 7 and all four
    // fields at level 8.
    if (level == 5 || level == 6)
        c->ref_reuse = top;
    if (level == 7) {
        c->search_skip = top;
        c->ref_list = c->ref_reuse = t > 0;
    }
    if (level == 8)
        c->search_skip = c->luma_only = c->ref_list = c->ref_reuse = t > 0;
}

extern "C" void set_cdef_search_controls(CdefSearchControls *c, uint8_t level) {
    static const CdefSearchControls rows[5] = {{0, 0, 0}, {61, 2, 10}, {61, 3, 10}, {60, 3, 10}, {58, 3, 10}};
    if (level < 5)
        *c = rows[level];
}

extern "C" void set_wiener_controls(WienerControls *c, uint8_t level) {
    static const WienerControls rows[7] = {{0, 0, 0, 0, 0, 0},    {1, 1, 1, 0, 0, 1}, {1, 1, 1, 1, 0, 1},
                                           {1, 2, 1, 1, 0, 1},    {1, 2, 0, 1, 0, 1}, {1, 2, 0, 1, 0, 0},
                                           {1, 2, 0, 1, 1, 0}};
    if (level < 7)
        *c = rows[level];
}

extern "C" void set_self_guided_controls(SelfGuidedControls *c, uint8_t level) {
    static const SelfGuidedControls rows[5] = {{0, {0}},
                                               {1, {16, 0, 0, 16, 16, 1, 1, 1, 1, 1}},
                                               {1, {16, 0, 4, 16, 5, 1, 1, 1, 0, 1}},
                                               {1, {16, 0, 4, 16, 5, 8, 1, 1, 0, 1}},
                                               {1, {16, 0, 4, 16, 5, 8, 1, 1, 0, 0}}};
    if (level < 5)
        *c = rows[level];
}

extern "C" void copy_restoration_search_controls(AV1Common *cm, const WienerControls *wn, const SelfGuidedControls *sg) {
    // The search and the unit decisions read the picture's restoration record.
    cm->wn_ctrls.enabled                 = wn->enabled;
    cm->wn_ctrls.filter_tap_lvl          = wn->filter_tap_level;
    cm->wn_ctrls.use_refinement          = wn->refine;
    cm->wn_ctrls.max_one_refinement_step = wn->single_step_refine;
    cm->wn_ctrls.use_prev_frame_coeffs   = wn->use_prev_coeffs;
    cm->wn_ctrls.use_chroma              = wn->search_flag;
    // params is read by position: filter mode, two starts, two ends, two increments, two refine
    // flags, chroma. The rows in set_self_guided_controls must keep that order. Level 4 gives
    // starts 0 and 4, ends 16 and 5, and increments 8 and 1.
    SelfGuidedSearchControls &g          = cm->sg_ctrls;
    g.enabled                            = sg->enabled;
    g.sg_filter_mode                     = sg->params[0];
    g.start_ep[0]                        = (int8_t)sg->params[1];
    g.start_ep[1]                        = (int8_t)sg->params[2];
    g.end_ep[0]                          = (int8_t)sg->params[3];
    g.end_ep[1]                          = (int8_t)sg->params[4];
    g.ep_inc[0]                          = (int8_t)sg->params[5];
    g.ep_inc[1]                          = (int8_t)sg->params[6];
    g.refine[0]                          = sg->params[7];
    g.refine[1]                          = sg->params[8];
    g.use_chroma                         = sg->params[9];
}

extern "C" void set_dlf_controls(DlfControls *c, uint8_t level, uint8_t t) {
    const uint8_t up = t > 0;
    // The table is rebuilt on each call because levels 2 to 4 depend on t.
    const DlfControls rows[8] = {{0, 0, 0, 0, 0, 0, 0, 0},  {1, 0, 0, 0, 0, 0, 0, 0},   {1, 0, 1, 0, up, 1, 0, 0},
                                 {1, 0, 1, up, up, 1, 0, 0}, {1, 0, 1, up, up, 1, 2, 10}, {1, 1, 0, 0, 0, 0, 1, 0},
                                 {1, 1, 0, 0, 0, 0, 2, 0},  {1, 1, 0, 0, 0, 0, 3, 0}};
    if (level < 8)
        *c = rows[level];
}

extern "C" void set_cdf_update_controls(CdfControls *c, uint8_t level, uint8_t is_intra) {
    static const CdfControls rows[4] = {{0, 0, 0}, {1, 1, 1}, {0, 1, 1}, {0, 1, 0}};
    if (level >= 4)
        return;
    *c = rows[level];
    // This has to follow the row copy, which would otherwise turn the motion vector update back on
    // for an intra picture.
    if (is_intra)
        c->update_mv = 0;
}

extern "C" void set_prehme_controls(PreHmeControls *c, uint8_t level) {
    static const PreHmeControls rows[5] = {
        {0, {{0, 0}, {0, 0}}, {{0, 0}, {0, 0}}, 0, 0},
        {1, {{8, 144}, {144, 3}}, {{8, 496}, {496, 3}}, 0, 0},
        {1, {{8, 100}, {96, 3}}, {{8, 400}, {384, 3}}, 0, 0},
        {1, {{8, 100}, {32, 7}}, {{8, 350}, {200, 7}}, 1, 0},
        {1, {{8, 100}, {32, 7}}, {{8, 350}, {128, 7}}, 1, 1},
    };
    if (level < 5)
        *c = rows[level];
}

extern "C" void set_hme_prune_controls(HmePruneControls *c, uint8_t level) {
    static const HmePruneControls rows[7] = {
        {0, 65535, 65535, 0, 0, 0, 0}, {1, 80, 65535, 0, 0, 0, 0}, {1, 50, 65535, 0, 0, 0, 0},
        {1, 30, 65535, 0, 0, 0, 0},    {1, 15, 60, 0, 0, 0, 0},    {1, 5, 60, 0, 0, 0, 0},
        {1, 5, 60, 81920, 5, 40960, 5}};
    if (level < 7)
        *c = rows[level];
}

extern "C" void set_me_sa_adjust_controls(MeSaAdjustControls *c, uint8_t level, uint8_t hme_l1, uint8_t hme_l2) {
    static const MeSaAdjustControls rows[6] = {{0, 0, 0, 0, 0, 0, 0},
                                               {1, 4, 12000, 8, 6000, 8, 0},
                                               {1, 4, 12000, 8, 6000, 8, 1},
                                               {1, 4, 12000, 8, 12000, 8, 1},
                                               {2, 16, 20000, 8, 20000, 8, 1},
                                               {2, 20, 24000, 8, 24000, 8, 1}};
    if (level >= 6)
        return;
    *c = rows[level];
    // Without the hme_l2 stage the distance thresholds are tightened, more so when hme_l1 is off
    // too: 12000 becomes 3000 with hme_l1 and 750 without it.
    if (!hme_l2) {
        const int shift = hme_l1 ? 2 : 4;
        c->dist_th_a >>= shift;
        c->dist_th_b >>= shift;
    }
}

extern "C" void set_me_search_skip_controls(MeSearchSkipControls *c, uint8_t level) {
    static const MeSearchSkipControls rows[3] = {{0, 0, 0, 0}, {1, 0, 25, 2}, {1, 1, 25, 2}};
    if (level < 3)
        *c = rows[level];
}

extern "C" void set_me_exit_controls(MeExitControls *c, uint8_t level) {
    static const MeExitControls rows[3] = {{0, 0, 0, 0}, {1, 0, 0, 900000}, {1, 80000, 150000, 0xFFFFFFFFu}};
    if (level < 3)
        *c = rows[level];
}

// Makes sure pcs owns an array of at least count contexts. An array that is large enough is reused
// with its old contents, not cleared; a larger one starts zeroed and nothing is carried over.
extern "C" int32_t alloc_sb_frame_contexts(PictureControlSet *pcs, uint32_t count) {
    // Sized once for the largest picture the set is made for.
    const uint32_t want = count > pcs->init_sb_total_count ? count : pcs->init_sb_total_count;
    if (pcs->ec_ctx_array && pcs->ec_ctx_array_count >= want)
        return UD_ErrorNone;
    RYX_FREE(pcs->ec_ctx_array);
    // Reset before the allocation, so that after a failure the recorded size is 0 and does not
    // describe the freed array.
    pcs->ec_ctx_array_count = 0;
    // Asking for at least one element means that a null result can only stand for a failed
    // allocation.
    pcs->ec_ctx_array       = (FrameContext *)ryx_calloc(want ? want : 1, sizeof(FrameContext));
    if (!pcs->ec_ctx_array) {
        // Nothing may read the missing storage: the rates are then built once per picture.
        PictureMdSignals &md = pcs->md_signals;
        // Both the summary flag and the controls are cleared, so that no later step tries to
        // update CDFs per superblock. The error code is still returned for the caller to handle.
        md.update_any_cdf    = 0;
        md.cdf_ctrls         = CdfControls{0, 0, 0};
        return UD_ErrorInsufficientResources;
    }
    pcs->ec_ctx_array_count = want;
    return UD_ErrorNone;
}
