/*
 * Preset feature levels of sequences, pictures and motion-search tasks, and
 * the control records they expand into; expected values are worked from the
 * preset rules.
 */
#include <string.h>

#include <memory>

#include "RyxAv1Enc.h"
#include "common/av1_common.h"
#include "presets/enc_mode_config.h"
#include "gtest/gtest.h"
#include "support/log_capture.h"
#include "support/picture_set_fixture.h"
#include "base/ryx_malloc.h"
#include "base/test_seams.h"

namespace {

using Pictures = PictureSet;

TEST(EncModeSignalsTest, PresetGetters) {
    // The counter is an int so that the trace prints a number; an int8_t would be streamed as a
    // character. The expectations are written as preset bands, so a shifted limit fails at exactly
    // one preset.
    for (int p = -2; p <= 13; ++p) {
        const int8_t e = (int8_t)p;
        SCOPED_TRACE(p);
        EXPECT_EQ(max_md_candidates(e), p <= 1 ? 1225 : p == 2 ? 1000 : p == 3 ? 720 : p == 4 ? 576 : p == 5 ? 369
                                           : p == 6 ? 236 : p <= 9 ? 190 : 80);
        EXPECT_EQ(filter_intra_level(e), p <= 2 ? 1 : p <= 5 ? 2 : 0);
        EXPECT_EQ(md_buffered_tool_level(e), p <= 1 ? 3 : p == 2 ? 4 : 0);
        // The second argument gates the level: with 0 the result is 0 at each preset in the sweep.
        EXPECT_EQ(gm_preset_level(e, 1), p < 0 ? 2 : p < 5 ? 4 : 0);
        EXPECT_EQ(gm_preset_level(e, 0), 0);
        // A bit depth of 10 moves the switch from preset 3 up to preset 8.
        EXPECT_EQ(md_bitdepth_preset_flag(e, 8), p > 2);
        EXPECT_EQ(md_bitdepth_preset_flag(e, 10), p > 7);
        EXPECT_EQ(me_16x16_blocks_enabled(), 1);
        // Below preset 2 both flags are ignored and the result is 2. At preset 2 either flag is
        // enough, from 3 to 9 only cut counts, and from 10 on the result is 0.
        for (uint8_t base = 0; base < 2; ++base)
            for (uint8_t cut = 0; cut < 2; ++cut)
                EXPECT_EQ(md_block_buffer_tool_flag(e, base, cut),
                          p < 2 ? 2 : p == 2 ? ((base || cut) ? 2 : 0) : (p <= 9 && cut) ? 2 : 0);
    }
    // OBMC level: the base by preset, adjusted by the configured quantizer.
    const struct {
        // Crossing a quantizer limit lowers the level by one, and the limit itself depends on the
        // preset: preset 2 goes from 4 to 3 between 53 and 54, preset 3 from 5 to 4 between 60 and
        // 61, preset 4 from 6 to 5 between 55 and 56.
        int8_t   p;
        uint32_t q;
        uint8_t  level;
    } obmc[] = {{-1, 20, 1}, {0, 63, 3}, {1, 43, 5}, {2, 53, 4}, {2, 54, 3}, {3, 61, 4}, {3, 60, 5}, {4, 55, 6},
                {4, 56, 5}, {5, 60, 4}, {6, 44, 7}, {9, 63, 5}, {10, 20, 0}};
    for (const auto &c : obmc) EXPECT_EQ(md_qindex_tool_level(c.p, c.q, 2), c.level) << (int)c.p << " " << c.q;
    EXPECT_EQ(md_qindex_tool_level(6, 20, 0), 6);
    // CDF-update level by preset, layer and screen content.
    const struct {
        // At preset 3 the base layer gives 1 and other layers 2. At preset 4 a non-intra picture
        // off the base layer gets a level only with screen content, and intra pictures keep level
        // 1 up to preset 9.
        int8_t  p;
        uint8_t intra, base, sc, level;
    } cdf[] = {{0, 0, 0, 0, 1}, {3, 0, 1, 0, 1}, {3, 0, 0, 0, 2}, {4, 0, 0, 0, 0}, {4, 0, 0, 1, 2},
               {5, 1, 0, 0, 1}, {9, 1, 1, 0, 1}, {10, 1, 1, 0, 0}, {6, 0, 1, 0, 0}};
    for (const auto &c : cdf) EXPECT_EQ(md_preset_tool_flag(c.p, c.intra, c.base, c.sc), c.level) << (int)c.p;
}

TEST(EncModeSignalsTest, QuantizerScaling) {
    uint32_t n, d;
    // With the scaling off the ratio is 1/1, so a threshold multiplied by it stays as it was,
    // whatever the quantizer.
    qp_threshold_ratio(0, &n, &d, 50);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(d, 1u);
    // A quantizer of 5 is raised to 10, so the ratio does not fall below 10/63 for small values.
    qp_threshold_ratio(1, &n, &d, 5);
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(d, 63u);
    qp_threshold_ratio(1, &n, &d, 45);
    EXPECT_EQ(n, 45u);
    // (1.05 - e^-1.5) x 10000 = 8268.7 -> 8268; at 63: (1.05 - e^-2.8) x 10000 = 9891.9 -> 9891.
    qp_threshold_ratio(1, &n, &d, 50);
    EXPECT_EQ(n, 8268u);
    EXPECT_EQ(d, 10000u);
    qp_threshold_ratio(1, &n, &d, 63);
    EXPECT_EQ(n, 9891u);
    // Adding 31, half of 63 rounded down, turns the integer division into rounding to nearest: 35
    // x 64 = 2240, and 2271 / 63 gives 36 where plain truncation would give 35.
    EXPECT_EQ(qp_scale_threshold(1, 35, 64), (35u * 64 + 31) / 63);
    EXPECT_EQ(qp_scale_threshold(0, 35, 64), 64u);
}

TEST(EncModeSignalsTest, GlobalMotionControls) {
    GmControls c;
    // The 0x5A pattern marks each byte, so the checks can tell a field the call wrote from one it
    // left alone.
    memset(&c, 0x5A, sizeof(c));
    set_gm_controls(&c, 9, 0); // unknown: unchanged
    EXPECT_EQ(c.enabled, 0x5A);
    // Level 0 is a known level: it clears the enable field and the first flag, while the fields
    // that have no value in its row keep the pattern.
    set_gm_controls(&c, 0, 0);
    EXPECT_EQ(c.enabled, 0);
    EXPECT_EQ(c.identity_exit, 0x5A); // a dash: kept
    EXPECT_EQ(c.flag_a, 0);
    set_gm_controls(&c, 1, 0);
    EXPECT_EQ(c.search_end_model, 3);
    EXPECT_EQ(c.refine_params[2], 13);
    EXPECT_EQ(c.downsample_levels, 4);
    set_gm_controls(&c, 2, 6);
    EXPECT_EQ(c.flag_a, 1); // four levels keep the first flag
    // Level 4 takes its downsampling count from the resolution class: 3 for the small classes, 2
    // for 3 and 4, 1 for 5 and 6. With fewer than four levels the first flag must be cleared, and
    // it was still 1 from the call above.
    const struct {
        uint8_t res, levels;
    } lv[] = {{0, 3}, {2, 3}, {3, 2}, {4, 2}, {5, 1}, {6, 1}};
    for (const auto &l : lv) {
        set_gm_controls(&c, 4, l.res);
        EXPECT_EQ(c.downsample_levels, l.levels);
        EXPECT_EQ(c.flag_a, 0);
        EXPECT_EQ(c.search_params[0], 1);
        EXPECT_EQ(c.flag_c, 1);
    }
}

TEST(EncModeSignalsTest, CdefControls) {
    CdefControls c;
    // Level 1 is the full search: 16 first-pass and 48 second-pass entries make 64, the number of
    // strengths a 6-bit code can hold. The counts are asserted before the last entries are read,
    // since those indices mean something only for lists of this length.
    set_cdef_controls(&c, 1, 0, 0);
    ASSERT_EQ(c.first_pass_count, 16);
    EXPECT_EQ(c.first_pass[15], 60);
    ASSERT_EQ(c.second_pass_count, 48);
    EXPECT_EQ(c.second_pass[0], 1);
    EXPECT_EQ(c.second_pass[47], 63);
    EXPECT_EQ(c.chroma_second_pass[47], 63);
    // Level 2 keeps three second-pass entries for each first-pass one, 12 x 3 = 36. The first-pass
    // list now has gaps: entry 3 is 16, not 12.
    set_cdef_controls(&c, 2, 0, 0);
    EXPECT_EQ(c.first_pass_count, 12);
    EXPECT_EQ(c.first_pass[3], 16);
    EXPECT_EQ(c.second_pass_count, 36);
    EXPECT_EQ(c.chroma_first_pass[11], 56);
    // Chroma has no second pass at this level, which is expressed by the marker value in its first
    // entry.
    EXPECT_EQ(c.chroma_second_pass[0], CDEF_NO_STRENGTH);
    set_cdef_controls(&c, 5, 1, 1);
    EXPECT_EQ(c.second_pass_count, 3);
    EXPECT_EQ(c.second_pass[1], 30);
    EXPECT_EQ(c.ref_reuse, 1);
    set_cdef_controls(&c, 6, 0, 0);
    EXPECT_EQ(c.search_step, 4);
    EXPECT_EQ(c.second_pass[1], 62);
    EXPECT_EQ(c.ref_reuse, 0);
    set_cdef_controls(&c, 7, 2, 1);
    EXPECT_EQ(c.search_skip, 1);
    EXPECT_EQ(c.ref_list, 1);
    EXPECT_EQ(c.luma_only, 0);
    // The last two arguments decide whether level 8 stays luma only: with 1 and 0 it does, while
    // the call with 0 and 1 further down clears that field in the same record.
    set_cdef_controls(&c, 8, 1, 0);
    EXPECT_EQ(c.luma_only, 1);
    EXPECT_EQ(c.search_skip, 1);
    EXPECT_EQ(c.chroma_first_pass[0], CDEF_NO_STRENGTH);
    set_cdef_controls(&c, 8, 0, 1);
    EXPECT_EQ(c.luma_only, 0);
    EXPECT_EQ(c.ref_reuse, 0);
    // This check depends on the call before it: the count of 2 is what level 8 left in the record,
    // and level 9 must not touch it.
    set_cdef_controls(&c, 9, 0, 0);
    EXPECT_EQ(c.first_pass_count, 2); // unknown level: unchanged
    set_cdef_controls(&c, 0, 0, 0);
    EXPECT_EQ(c.enabled, 0);
}

TEST(EncModeSignalsTest, SmallControlTables) {
    DlfControls d;
    // The second setting reaches the record as flag_b: level 4 with 1 sets it, and level 3 with 0
    // clears it again in the same record.
    set_dlf_controls(&d, 4, 1);
    EXPECT_EQ(d.enabled, 1);
    EXPECT_EQ(d.flag_b, 1);
    EXPECT_EQ(d.level_row, 2);
    EXPECT_EQ(d.search_limit, 10);
    set_dlf_controls(&d, 3, 0);
    EXPECT_EQ(d.flag_b, 0);
    EXPECT_EQ(d.flag_c, 0);
    set_dlf_controls(&d, 7, 0);
    EXPECT_EQ(d.in_encdec, 1);
    EXPECT_EQ(d.level_row, 3);
    IntraBcControls ibc;
    set_intrabc_controls(&ibc, 3, 1, 2, 128);
    EXPECT_EQ(ibc.enabled, 1);
    EXPECT_EQ(ibc.full_search, 1);
    EXPECT_EQ(ibc.allow_4x4, 1);
    EXPECT_EQ(ibc.max_block_size, 128);
    // The record is switched off here, yet its size fields are still rewritten: the maximum drops
    // from 128 to 8 and 4x4 is withdrawn, so a caller must look at the enable field first.
    set_intrabc_controls(&ibc, 5, 0, 3, 64);
    EXPECT_EQ(ibc.enabled, 0);
    EXPECT_EQ(ibc.allow_4x4, 0);
    EXPECT_EQ(ibc.max_block_size, 8);
    CdfControls cdf;
    set_cdf_update_controls(&cdf, 1, 1);
    EXPECT_EQ(cdf.update_mv, 0); // never on intra pictures
    EXPECT_EQ(cdf.update_coef, 1);
    // Level 3 separates the two remaining updates: syntax elements are still updated on a
    // non-intra picture, coefficients are not.
    set_cdf_update_controls(&cdf, 3, 0);
    EXPECT_EQ(cdf.update_se, 1);
    EXPECT_EQ(cdf.update_coef, 0);
    MeSaAdjustControls sa;
    // The distance thresholds are a base shifted right by an amount that differs between the two
    // calls: 20000 >> 2 = 5000 for level 4 here, 24000 >> 4 = 1500 for level 5 below.
    set_me_sa_adjust_controls(&sa, 4, 1, 0);
    EXPECT_EQ(sa.dist_th_a, 20000u >> 2);
    set_me_sa_adjust_controls(&sa, 5, 0, 0);
    EXPECT_EQ(sa.dist_th_b, 24000u >> 4);
    EXPECT_EQ(sa.factor_a, 20);
    HmePruneControls hp;
    set_hme_prune_controls(&hp, 6);
    EXPECT_EQ(hp.dist_a, 81920u);
    // Level 0 is written out like the others: it replaces the values of level 6 by 65535, the
    // largest 16-bit number.
    set_hme_prune_controls(&hp, 0);
    EXPECT_EQ(hp.prune_th, 65535);
    EXPECT_EQ(hp.protect_th, 65535);
    MeExitControls ex;
    set_me_exit_controls(&ex, 2);
    // The limit is the largest 32-bit value, so no 32-bit count can exceed it.
    EXPECT_EQ(ex.limit, 0xFFFFFFFFu);
    EXPECT_EQ(ex.th_b, 150000u);
}

// Runs the whole picture decision for one fixture and compares the signals with the copies that
// later stages and the frame header read. The fixture is shared by the rows and by the checks
// after them, so each part sets again what it depends on.
TEST(EncModeSignalsTest, PictureDecisionSignals) {
    Pictures                 f;
    PictureParentControlSet &p = *f.ppcs;
    // An intra block copy level does not yet allow the tool: the preset 7 row has level 6 but no
    // screen content, so allow_intrabc stays 0. In the preset 2 row it is allowed, and the CDEF
    // level drops to 0.
    const struct {
        int8_t  preset;
        uint8_t layer, intra, sc, rtc, tf_level;
        // Expected levels.
        uint8_t gm, intrabc, palette, cdef, cdef_search, hbd, dec3, dec4, tf4;
    } cases[] = {
        {-1, 1, 0, 0, 0, 0, 2, 0, 0, 1, 0, 1, 1, 1, 1},  {4, 0, 0, 0, 0, 1, 4, 0, 0, 5, 0, 2, 1, 1, 0},
        {5, 2, 0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 1, 0, 0},   {7, 0, 1, 0, 0, 0, 0, 6, 0, 5, 0, 2, 1, 0, 1},
        {8, 0, 1, 1, 0, 0, 0, 0, 2, 7, 0, 2, 1, 1, 1},   {10, 1, 0, 0, 0, 0, 0, 0, 0, 7, 2, 0, 1, 0, 1},
        {2, 0, 1, 1, 0, 0, 0, 1, 2, 0, 0, 1, 1, 1, 1},   {9, 0, 0, 0, 1, 0, 0, 0, 0, 8, 0, 0, 1, 0, 1},
        {12, 0, 0, 0, 1, 0, 0, 0, 0, 8, 0, 0, 0, 0, 1},  {10, 2, 1, 1, 1, 0, 0, 0, 3, 5, 0, 2, 1, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "preset " << (int)c.preset << " layer " << (int)c.layer << " intra "
                                        << (int)c.intra << " sc " << (int)c.sc << " rtc " << (int)c.rtc);
        f.picture(c.preset, c.layer, c.intra);
        p.sc_content_detected       = c.sc;
        f.scs->static_config.rtc    = c.rtc;
        p.tf_level                  = c.tf_level;
        // The decimation flags are reset for each row because the picture record is reused, and
        // flags of the previous row must not enter the next decision.
        reset_decimation_flags(&p);
        set_picture_decision_signals(f.scs.get(), &p);
        const PictureDecisionSignals &s = p.pd_signals;
        EXPECT_EQ(s.gm_level, c.gm);
        EXPECT_EQ(s.gm_ctrls.enabled, c.gm != 0);
        EXPECT_EQ(s.intrabc_level, c.intrabc);
        EXPECT_EQ(s.allow_intrabc, c.intrabc && c.sc);
        EXPECT_EQ(s.palette_level, c.palette);
        EXPECT_EQ(s.allow_screen_content_tools, c.palette != 0);
        // What the frame header tells the decoder.
        EXPECT_EQ(p.frm_hdr.allow_screen_content_tools, c.palette != 0);
        EXPECT_EQ(p.frm_hdr.allow_intrabc, c.intrabc && c.sc);
        // What the block records and the filter stages read.
        EXPECT_EQ(p.palette_enabled, c.palette != 0);
        EXPECT_EQ(p.allow_intrabc, c.intrabc && c.sc);
        EXPECT_EQ(s.cdef_level, c.cdef);
        EXPECT_EQ(s.cdef_search_level, c.cdef_search);
        EXPECT_EQ(s.hbd_mode_decision, c.hbd);
        EXPECT_EQ(s.me_decimation[2], c.dec3);
        EXPECT_EQ(s.me_decimation[3], c.dec4);
        // In these rows the fourth temporal-filter flag is 1 exactly where tf_level is 0,
        // independent of the motion-estimation flag next to it.
        EXPECT_EQ(s.tf_decimation[3], c.tf4);
        EXPECT_EQ(s.ref_pruning_flag, c.preset > 2);
        // Compares with the getter itself; the values of the getter are checked per preset in
        // PresetGetters.
        EXPECT_EQ(s.max_md_cand_count, max_md_candidates(c.preset));
    }
    // The configured CDEF level wins; with CDEF off in the sequence it is 0.
    f.picture(6, 1);
    // The last table row leaves rtc and screen content on, so both are cleared before the
    // configuration is tested.
    f.scs->static_config.rtc         = 0;
    p.sc_content_detected            = 0;
    f.scs->static_config.enable_cdef = 3;
    set_picture_decision_signals(f.scs.get(), &p);
    EXPECT_EQ(p.pd_signals.cdef_level, 3);
    // The configured level is still 3 here, so this shows that the sequence header's switch takes
    // precedence over it.
    f.scs->seq_header.enable_cdef = 0;
    set_picture_decision_signals(f.scs.get(), &p);
    EXPECT_EQ(p.pd_signals.cdef_level, 0);
    // Real-time first-layer pictures repeat every 12 pictures from the cycle start.
    f.scs->static_config.rtc = 1;
    f.picture(10, 0);
    p.rtc_cycle_start = 5;
    // From a cycle start of 5, picture 17 is 12 later and sets the flag, while 18 is 13 later and
    // does not. The numbers are unsigned, so they must not lie below the start, or n - 5 would
    // wrap.
    for (uint64_t n : {5u, 17u, 18u}) {
        p.picture_number = n;
        set_picture_decision_signals(f.scs.get(), &p);
        EXPECT_EQ(p.pd_signals.rtc_first_layer_flag, (n - 5) % 12 == 0) << n;
    }
}

/* The restoration search reads its controls from the picture's restoration
 * record: every picture gets there the controls of its own levels (a top
 * layer picture after a lower one must not keep the Wiener search on). */
TEST(EncModeSignalsTest, RestorationControlsReachThePictureSearch) {
    Pictures                 f;
    PictureParentControlSet &p = *f.ppcs;
    AV1Common                cm{};
    // The controls are written through this pointer, so the test lends the picture a local record
    // and inspects that record after each call.
    p.av1_cm = &cm;
    const struct {
        int8_t  preset;
        uint8_t layer; /* 4 is the top of the fixture's four levels */
        // Wiener: enabled, taps (1: 7, 2: 5), refinement, single step, chroma.
        uint8_t wn[5];
        // Self-guided: enabled, luma first/end/step, chroma first/end/step, refine luma/chroma, chroma.
        int     sg[10];
    } cases[] = {
        {2, 0, {1, 2, 0, 1, 0}, {1, 0, 16, 8, 4, 5, 1, 1, 0, 1}},  // Wiener 5, self-guided 3
        {2, 4, {0, 0, 0, 0, 0}, {1, 0, 16, 8, 4, 5, 1, 1, 0, 1}},  // top layer: no Wiener
        {-1, 1, {1, 2, 0, 1, 0}, {1, 0, 16, 1, 0, 16, 1, 1, 1, 1}}, // self-guided 1: every set
        {8, 1, {1, 2, 0, 1, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {9, 1, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "preset " << (int)c.preset << " layer " << (int)c.layer);
        f.picture(c.preset, c.layer);
        // Both records are filled with a pattern before each row, so neither the previous row nor
        // a zeroed record can supply the expected values.
        memset(&cm.wn_ctrls, 0x5A, sizeof(cm.wn_ctrls));
        memset(&cm.sg_ctrls, 0x5A, sizeof(cm.sg_ctrls));
        set_picture_decision_signals(f.scs.get(), &p);
        EXPECT_EQ(cm.wn_ctrls.enabled, c.wn[0]);
        // A disabled filter is checked by its enable field alone: the zeros in the rest of the row
        // are placeholders, and the record may hold anything there.
        if (c.wn[0]) {
            EXPECT_EQ(cm.wn_ctrls.filter_tap_lvl, c.wn[1]);
            EXPECT_EQ(cm.wn_ctrls.use_refinement, c.wn[2]);
            EXPECT_EQ(cm.wn_ctrls.max_one_refinement_step, c.wn[3]);
            EXPECT_EQ(cm.wn_ctrls.use_prev_frame_coeffs, 0);
            EXPECT_EQ(cm.wn_ctrls.use_chroma, c.wn[4]);
        }
        const SelfGuidedSearchControls &g = cm.sg_ctrls;
        EXPECT_EQ(g.enabled, c.sg[0]);
        if (c.sg[0]) {
            EXPECT_EQ(g.sg_filter_mode, 16);
            // The end is exclusive. For preset 2, luma runs from 0 to 16 in steps of 8 and tries
            // sets 0 and 8, and chroma runs from 4 to 5 and tries only set 4.
            EXPECT_EQ(g.start_ep[0], c.sg[1]);
            EXPECT_EQ(g.end_ep[0], c.sg[2]);
            EXPECT_EQ(g.ep_inc[0], c.sg[3]);
            EXPECT_EQ(g.start_ep[1], c.sg[4]);
            EXPECT_EQ(g.end_ep[1], c.sg[5]);
            EXPECT_EQ(g.ep_inc[1], c.sg[6]);
            EXPECT_EQ(g.refine[0], c.sg[7]);
            EXPECT_EQ(g.refine[1], c.sg[8]);
            EXPECT_EQ(g.use_chroma, c.sg[9]);
        }
        // Either filter is enough to mark restoration as used: the preset 8 row has Wiener alone
        // and expects 1, the preset 9 row has neither and expects 0.
        EXPECT_EQ(p.pd_signals.restoration_used, c.wn[0] || c.sg[0]);
    }
    // The local record was declared after the fixture and is destroyed before it, so the pointer
    // is cleared to keep the fixture from being torn down with a dangling one.
    p.av1_cm = nullptr;
}

TEST(EncModeSignalsTest, SweepKeepsLevelsKnownAndIntraRules) {
    Pictures                 f;
    PictureParentControlSet &p = *f.ppcs;
    // The loops cover 16 presets, two values each of rtc, screen content and intra, 7 resolution
    // classes and 3 layers, 2688 pictures in all. They check bounds and rules rather than exact
    // levels, which the tables in the other tests cover.
    for (int preset = -2; preset <= 13; ++preset)
        for (uint8_t rtc = 0; rtc < 2; ++rtc)
            for (uint8_t sc = 0; sc < 2; ++sc)
                for (uint8_t intra = 0; intra < 2; ++intra)
                    for (uint8_t res = 0; res <= 6; ++res)
                        for (uint8_t layer : {0, 2, 4}) {
                            f.picture((int8_t)preset, layer, intra);
                            f.scs->static_config.rtc = rtc;
                            // Motion-field projection has to be enabled in the sequence, otherwise
                            // its level could be 0 throughout and the bound and the intra rule
                            // below would prove nothing.
                            f.scs->enable_mfmv       = 1;
                            p.sc_content_detected    = sc;
                            // The class is stored in both the picture and the sequence so that the
                            // two agree, whichever one a decision reads.
                            p.input_resolution       = res;
                            f.scs->input_resolution  = res;
                            set_picture_decision_signals(f.scs.get(), &p);
                            const PictureDecisionSignals &s = p.pd_signals;
                            // The upper bounds keep each level within its control table, since a
                            // setter given an unknown level can leave old values in place, as the
                            // CDEF and global-motion tests show. ASSERT stops at the first bad
                            // combination instead of reporting thousands.
                            ASSERT_LE(s.gm_level, 4);
                            ASSERT_LE(s.cdef_level, 8);
                            ASSERT_LE(s.wiener_level, 6);
                            ASSERT_LE(s.sg_level, 4);
                            ASSERT_LE(s.intrabc_level, 6);
                            ASSERT_LE(s.palette_level, 3);
                            if (intra)
                                ASSERT_EQ(s.gm_ctrls.enabled, 0);
                            // AV1 turns the in-loop filters off in a frame that allows intra block
                            // copy, so both the CDEF level here and the deblocking level below
                            // must be 0.
                            if (s.allow_intrabc)
                                ASSERT_EQ(s.cdef_level, 0);
                            set_mfmv_signals(f.scs.get(), f.pcs.get());
                            ASSERT_LE(f.pcs->md_signals.mfmv_level, 4);
                            if (intra)
                                ASSERT_EQ(f.pcs->md_signals.mfmv_level, 0);
                            // Runs after the picture decision because the check that follows
                            // relates its result to the allow_intrabc chosen there for the same
                            // picture.
                            set_dlf_signals(f.scs.get(), f.pcs.get());
                            ASSERT_LE(f.pcs->md_signals.dlf_level, 7);
                            if (s.allow_intrabc)
                                ASSERT_EQ(f.pcs->md_signals.dlf_level, 0);
                        }
}

TEST(EncModeSignalsTest, MotionSearchSignals) {
    Pictures f;
    f.scs->static_config.qp = 35;
    // The first two rows differ only in frame rate: at 30 the minimum area grows from 64 to 96
    // while the maximum stays at 256.
    const struct {
        int8_t  preset;
        uint8_t rtc, sc, res, fps;
        uint16_t min_w, min_h, max_w, max_h; // before the quantizer scaling (off here)
        uint16_t l0_w, l0_max;
    } cases[] = {
        {-2, 0, 0, 0, 0, 64, 64, 256, 256, 32, 192},  {-2, 0, 0, 0, 30, 96, 96, 256, 256, 32, 192},
        {4, 0, 0, 5, 30, 24, 12, 48, 32, 32, 192},    {8, 0, 0, 2, 0, 16, 6, 24, 12, 16, 192},
        {9, 0, 1, 2, 0, 8, 8, 16, 16, 32, 192},       {1, 0, 0, 5, 0, 56, 56, 224, 224, 240, 480},
        {11, 1, 0, 4, 0, 8, 3, 8, 7, 8, 96}, // (8, 1) floored at height 3         {11, 1, 0, 2, 0, 8, 3, 16, 9, 8, 96},
        {12, 1, 0, 2, 0, 8, 3, 8, 3, 8, 96},          {9, 1, 1, 4, 0, 24, 24, 24, 24, 32, 192},
        {10, 1, 1, 1, 0, 16, 16, 32, 16, 32, 192},    {6, 1, 0, 3, 0, 16, 16, 32, 16, 16, 192},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "preset " << (int)c.preset << " rtc " << (int)c.rtc << " sc " << (int)c.sc
                                        << " class " << (int)c.res);
        f.picture(c.preset, 1);
        f.scs->static_config.rtc = c.rtc;
        f.ppcs->sc_content_detected = c.sc;
        f.ppcs->input_resolution    = c.res;
        // The frame rate is held in 16.16 fixed point, so 30 becomes 30 x 65536 = 1966080.
        f.scs->frame_rate           = c.fps << 16;
        reset_decimation_flags(f.ppcs.get());
        // The motion-search set-up takes over results of the picture decision, among them the
        // fourth decimation flag that becomes enable_hme_level2, so the decision has to run first.
        set_picture_decision_signals(f.scs.get(), f.ppcs.get());
        // A fresh, value-initialised context for each row keeps one row's areas from passing as
        // the next row's result.
        std::unique_ptr<MeContext> me(new MeContext());
        set_me_signals(f.scs.get(), f.ppcs.get(), me.get());
        EXPECT_EQ(me->me_sa_min.width, c.min_w);
        EXPECT_EQ(me->me_sa_min.height, c.min_h);
        EXPECT_EQ(me->me_sa_max.width, c.max_w);
        EXPECT_EQ(me->me_sa_max.height, c.max_h);
        // The search areas are stored twice, as a size record and as separate signed 16-bit
        // fields, and both copies must agree.
        EXPECT_EQ(me->sa_min_w, (int16_t)c.min_w);
        EXPECT_EQ(me->hme_l0_sa.width, c.l0_w);
        EXPECT_EQ(me->hme_l0_max_sa.width, c.l0_max);
        EXPECT_EQ(me->hme_l0_sa_max_w, c.l0_max);
        EXPECT_EQ(me->hme_l1_sa.height, c.preset < 1 ? 16 : 3);
        EXPECT_EQ(me->hme_region_count.width, 2);
        EXPECT_EQ(me->enable_hme_level2, f.ppcs->pd_signals.me_decimation[3]);
        EXPECT_EQ(me->me_reduction, c.preset > 4 ? 65 : 0);
    }
    // The quantizer scaling of the full-pel set, floored at 8 and 3: qp 10 gives 10/63.
    f.scs->static_config.qp        = 10;
    // Scaling is switched on separately for the full-pel and the hierarchical areas, and both
    // switches are needed for the four results below.
    f.scs->qp_threshold_scaling[4] = 1;
    f.scs->qp_threshold_scaling[3] = 1;
    f.scs->frame_rate              = 0;
    f.scs->static_config.rtc       = 0;
    f.ppcs->sc_content_detected    = 0;
    f.picture(1, 1);
    std::unique_ptr<MeContext> me(new MeContext());
    set_me_signals(f.scs.get(), f.ppcs.get(), me.get());
    // The same rounding as in QuantizerScaling: 10 x 56 = 560, and 591 / 63 gives 9, just above
    // the floor of 8. The maximum becomes 2271 / 63 = 36.
    EXPECT_EQ(me->me_sa_min.width, (10 * 56 + 31) / 63);
    EXPECT_EQ(me->me_sa_max.width, (10 * 224 + 31) / 63);
    EXPECT_EQ(me->hme_l0_sa.width, 8);      // 32 x 10/63 = 5, floored
    EXPECT_EQ(me->hme_l0_max_sa.width, 96); // 30, floored
    f.picture(11, 1);
    set_me_signals(f.scs.get(), f.ppcs.get(), me.get());
    // At 10/63 any height below 16 scales to less than 3, for example (150 + 31) / 63 = 2 for a
    // height of 15, so the floor decides the result for small areas.
    EXPECT_EQ(me->me_sa_min.height, 3);
}

TEST(EncModeSignalsTest, TemporalFilterSignals) {
    Pictures f;
    std::unique_ptr<MeContext> me(new MeContext());
    // The three level 2 rows differ only in resolution class: the first-stage width stays 8 up to
    // class 2 and doubles at class 4, and its maximum goes 8, 16, 32. The full-pel area stays at 8
    // throughout.
    const struct {
        uint8_t  level, res;
        uint16_t l0, l0_max, l1, min, max;
        uint32_t weight;
    } cases[] = {{0, 0, 30, 60, 16, 60, 120, 0},   {1, 3, 16, 32, 16, 16, 32, 0}, {2, 1, 8, 8, 8, 8, 8, 0x4000},
                 {2, 2, 8, 16, 8, 8, 8, 0x4000}, {2, 4, 16, 32, 16, 8, 8, 0x4000}, {4, 0, 4, 4, 8, 8, 8, 0x4000}};
    for (const auto &c : cases) {
        f.ppcs->tf_level         = c.level;
        f.ppcs->input_resolution = c.res;
        reset_decimation_flags(f.ppcs.get());
        set_picture_decision_signals(f.scs.get(), f.ppcs.get());
        // One context serves all the rows, so each call must overwrite what the previous level
        // left in these fields.
        set_tf_me_signals(f.ppcs.get(), me.get());
        EXPECT_EQ(me->hme_l0_tf_sa.width, c.l0) << (int)c.level;
        EXPECT_EQ(me->hme_l0_tf_max_sa.width, c.l0_max);
        EXPECT_EQ(me->hme_l1_sa.width, c.l1);
        EXPECT_EQ(me->me_sa_min.width, c.min);
        EXPECT_EQ(me->me_sa_max.width, c.max);
        EXPECT_EQ(me->me_weight_a, c.weight);
        // Sub-pel search is on below level 3, whereas the fourth hierarchical stage below is on at
        // level 0 only.
        EXPECT_EQ(me->tf_subpel[0], c.level < 3);
        EXPECT_EQ(me->hme_enables[3], c.level == 0);
        EXPECT_EQ(me->prehme_ctrls.enabled, 0);
    }
    // Level 5 and above write no area.
    me->me_sa_min.width = 77;
    f.ppcs->tf_level    = 5;
    set_tf_me_signals(f.ppcs.get(), me.get());
    EXPECT_EQ(me->me_sa_min.width, 77);
}

// A motion-estimation thread filters pictures too: what a temporal-filter
// task left in its context may not change the settings of its next
// motion-estimation task.
TEST(EncModeSignalsTest, MotionSearchSignalsWhateverTheContextFilteredBefore) {
    Pictures f;
    for (int8_t preset : {2, 8, 10}) {
        SCOPED_TRACE((int)preset);
        f.picture(preset, 1);
        f.ppcs->tf_level = 1;
        reset_decimation_flags(f.ppcs.get());
        set_picture_decision_signals(f.scs.get(), f.ppcs.get());
        // Two contexts get the same motion-estimation set-up, but one of them goes through the
        // temporal-filter set-up first. Any difference afterwards is a setting that set_me_signals
        // fails to write itself.
        std::unique_ptr<MeContext> fresh(new MeContext()), used(new MeContext());
        set_me_signals(f.scs.get(), f.ppcs.get(), fresh.get());
        set_tf_me_signals(f.ppcs.get(), used.get());
        used->hme_full_rows = 1; // as the temporal filter's block set-up leaves it
        set_me_signals(f.scs.get(), f.ppcs.get(), used.get());
        EXPECT_EQ(used->hme_full_rows, fresh->hme_full_rows);
        EXPECT_EQ(used->fullpel_full_rows, fresh->fullpel_full_rows);
        // The arrays are compared as a whole, so a single stale entry is enough to fail.
        EXPECT_EQ(memcmp(used->hme_enables, fresh->hme_enables, sizeof(fresh->hme_enables)), 0);
        EXPECT_EQ(memcmp(used->tf_subpel, fresh->tf_subpel, sizeof(fresh->tf_subpel)), 0);
        EXPECT_EQ(used->sa_min_w, fresh->sa_min_w);
        EXPECT_EQ(used->sa_max_h, fresh->sa_max_h);
        EXPECT_EQ(used->hme_l0_sa_min_w, fresh->hme_l0_sa_min_w);
        EXPECT_EQ(used->hme_l0_sa_max_h, fresh->hme_l0_sa_max_h);
        EXPECT_EQ(used->hme_l1_sa_w, fresh->hme_l1_sa_w);
        EXPECT_EQ(used->prehme_enable, fresh->prehme_enable);
        EXPECT_EQ(used->me_weight_a, fresh->me_weight_a);
        EXPECT_EQ(used->me_weight_b, fresh->me_weight_b);
    }
}

TEST(EncModeSignalsTest, DeblockingLevels) {
    Pictures f;
    PictureParentControlSet &p = *f.ppcs;
    uint8_t m;
    // Without rtc, fast-decode 0: P = 7, top layer gives 6; P = 8 class 3 top layer 0 (mode 2).
    f.picture(7, 4);
    EXPECT_EQ(dlf_level(f.pcs.get(), 7, 0, 0, 3, 0, 0, &m), 6);
    EXPECT_EQ(dlf_level(f.pcs.get(), 8, 0, 0, 3, 0, 0, &m), 0);
    // The last argument returns a mode next to the level; dlf_level_refine takes such a mode
    // together with the level.
    EXPECT_EQ(m, 2);
    // The complexity class matters as well: preset 11 gives level 6 with class 3 here and level 7
    // with class 1 below, though the seventh argument changes too.
    f.pcs->complexity_class = 3;
    EXPECT_EQ(dlf_level(f.pcs.get(), 11, 1, 0, 3, 0, 1, &m), 6);
    EXPECT_EQ(m, 3);
    f.pcs->complexity_class = 1;
    EXPECT_EQ(dlf_level(f.pcs.get(), 11, 1, 0, 3, 0, 0, &m), 7);
    EXPECT_EQ(dlf_level(f.pcs.get(), 3, 1, 2, 3, 0, 0, &m), 4);
    EXPECT_EQ(dlf_level(f.pcs.get(), 12, 1, 0, 3, 1, 0, &m), 0);
    p.sc_content_detected = 1;
    EXPECT_EQ(dlf_level(f.pcs.get(), 4, 1, 0, 3, 0, 0, &m), 2);
    // Refinement by the references' skip share; never on the base layer.
    const struct {
        // The levels behave as a scale 4, 5, 6, 7, 0 with 0 as the off end. A skip share of 10
        // moves 0 two steps back to 6, and 30 moves it one step to 7. A share of 80 moves 5 on to
        // 6, and 96 moves it to 7 or takes 6 to 0. In the last row level 4 stays as it is, and in
        // layer 0 so does level 0.
        uint8_t layer, skip, level, mode, refined;
    } refine[] = {{0, 10, 0, 1, 0}, {1, 10, 0, 1, 6}, {1, 10, 6, 2, 5}, {1, 30, 0, 1, 7}, {1, 30, 7, 1, 6},
                  {1, 96, 5, 3, 7}, {1, 96, 6, 3, 0}, {1, 80, 7, 3, 0}, {1, 80, 5, 2, 6}, {1, 80, 4, 3, 4}};
    for (const auto &r : refine) {
        p.temporal_layer_index = r.layer;
        p.ref_skip_percentage  = r.skip;
        EXPECT_EQ(dlf_level_refine(f.pcs.get(), r.level, r.mode), r.refined)
            << (int)r.layer << " " << (int)r.skip << " " << (int)r.level << " " << (int)r.mode;
    }
}

TEST(EncModeSignalsTest, FrameToolSignals) {
    Pictures f;
    PictureMdSignals &md = f.pcs->md_signals;
    f.ppcs->hierarchical_levels = 4;
    // Warped level at P < 8 and Q > 55: a preset level 0 becomes 4, 1 stays, 3 becomes 2.
    const struct {
        int8_t  p;
        uint8_t layer, res;
        uint32_t q;
        uint8_t warped;
    } cases[] = {{5, 2, 2, 30, 0}, {5, 2, 2, 56, 4}, {1, 1, 2, 60, 1}, {3, 3, 2, 60, 2}, {5, 0, 2, 60, 2},
                 {10, 0, 2, 20, 4}, {12, 1, 5, 20, 0}};
    for (const auto &c : cases) {
        f.picture(c.p, c.layer);
        f.ppcs->input_resolution = c.res;
        f.scs->static_config.qp  = c.q;
        set_frame_tool_signals(f.scs.get(), f.pcs.get());
        EXPECT_EQ(md.warped_level, c.warped) << (int)c.p << " q " << c.q;
        EXPECT_EQ(md.allow_warped_motion, c.warped != 0);
        // Overlapped motion alone is enough to make the motion mode switchable, so this flag can
        // be 1 while warped motion is off.
        EXPECT_EQ(md.is_motion_mode_switchable, md.allow_warped_motion || md.obmc_level);
        // The frame header codes what the block syntax and mode decision use.
        EXPECT_EQ(f.ppcs->frm_hdr.allow_warped_motion, md.allow_warped_motion);
        EXPECT_EQ(f.ppcs->frm_hdr.is_motion_mode_switchable, md.is_motion_mode_switchable);
    }
    f.scs->static_config.rtc = 1;
    set_frame_tool_signals(f.scs.get(), f.pcs.get());
    EXPECT_EQ(md.warped_level, 0);
    f.scs->static_config.rtc = 0;
    // An intra picture has no inter prediction to warp, so the tool must stay off even at this
    // slow preset.
    f.picture(1, 0, true);
    set_frame_tool_signals(f.scs.get(), f.pcs.get());
    EXPECT_EQ(md.allow_warped_motion, 0);
    // High-precision vectors.
    f.scs->input_resolution = 2;
    // With a base_qindex of 150 the decision flips between a ref_qstat of 51 and 50. Both
    // directions are run, so a header bit left over from the first call would show in the second.
    f.ppcs->base_qindex     = 150;
    f.ppcs->ref_qstat       = 51;
    set_frame_tool_signals(f.scs.get(), f.pcs.get());
    EXPECT_EQ(md.allow_high_precision_mv, 1);
    EXPECT_EQ(f.ppcs->frm_hdr.allow_high_precision_mv, 1);
    f.ppcs->ref_qstat = 50;
    set_frame_tool_signals(f.scs.get(), f.pcs.get());
    EXPECT_EQ(md.allow_high_precision_mv, 0);
    EXPECT_EQ(f.ppcs->frm_hdr.allow_high_precision_mv, 0);
}

TEST(EncModeSignalsTest, MotionFieldSignals) {
    Pictures f;
    PictureMdSignals &md = f.pcs->md_signals;
    f.scs->enable_mfmv   = 1;
    f.scs->tpl_enabled   = 1;
    f.picture(8, 0);
    f.ppcs->input_resolution = 3;
    set_mfmv_signals(f.scs.get(), f.pcs.get());
    // The level alone does not switch the projection on: without valid statistics and with no
    // reference that used it, the flag stays 0.
    EXPECT_EQ(md.mfmv_level, 2);
    EXPECT_EQ(md.use_ref_frame_mvs, 0);
    f.ppcs->tpl_stats_valid = 1;
    // The statistics allow the projection at 0.14 and refuse it at 0.15, so the limit lies between
    // these two values.
    f.ppcs->tpl_r0          = 0.14;
    set_mfmv_signals(f.scs.get(), f.pcs.get());
    EXPECT_EQ(md.use_ref_frame_mvs, 1);
    EXPECT_EQ(f.ppcs->frm_hdr.use_ref_frame_mvs, 1); // coded as the motion-vector stacks use it
    f.ppcs->tpl_r0 = 0.15;
    set_mfmv_signals(f.scs.get(), f.pcs.get());
    EXPECT_EQ(md.use_ref_frame_mvs, 0);
    EXPECT_EQ(f.ppcs->frm_hdr.use_ref_frame_mvs, 0);
    // A reference that used projection is enough by itself: r0 is still 0.15, which gave 0 in the
    // previous call.
    f.ppcs->ref_use_ref_frame_mvs[0] = 1;
    set_mfmv_signals(f.scs.get(), f.pcs.get());
    EXPECT_EQ(md.use_ref_frame_mvs, 1);
    // The reference flag is still set, so this shows the switch frame overriding it. In AV1 such
    // frames are error resilient and may not use motion vectors of reference frames.
    f.ppcs->switch_frame = 1;
    set_mfmv_signals(f.scs.get(), f.pcs.get());
    EXPECT_EQ(md.mfmv_level, 0);
    EXPECT_EQ(md.use_ref_frame_mvs, 0);
}

TEST(EncModeSignalsTest, ReferenceSameSize) {
    Pictures f;
    PictureParentControlSet &p = *f.ppcs;
    // No reference has been attached yet, so the answer must come from resize_in_use alone, before
    // any lookup.
    EXPECT_EQ(is_reference_same_size(&p, 0, 0), 1); // not scaled: always the same size
    p.resize_in_use  = 1;
    p.aligned_width  = 320;
    p.aligned_height = 192;
    p.ref_list0_count = 1;
    EXPECT_EQ(is_reference_same_size(&p, 0, 0), 0); // missing reference
    UdPictureBufferDesc pic{};
    pic.width  = 320;
    pic.height = 192;
    PaReferenceObject ref{};
    ref.input_padded_picture = &pic;
    // The lookup goes from the picture's array to the wrapper, to its payload and on to the padded
    // picture, whose size is compared with the aligned size of the current one. Changing pic
    // therefore changes the next answer directly.
    ObjectWrapper w{};
    w.payload                      = &ref;
    p.ref_pa_pic_ptr_array[0][0] = &w;
    EXPECT_EQ(is_reference_same_size(&p, 0, 0), 1);
    pic.width = 640;
    EXPECT_EQ(is_reference_same_size(&p, 0, 0), 0);
    EXPECT_EQ(is_reference_same_size(&p, 0, 1), 0); // beyond the list
    // The matching width is restored first, so that the 0 that follows can only come from the
    // slice type.
    pic.width    = 320;
    p.slice_type = 1;
    EXPECT_EQ(is_reference_same_size(&p, 0, 0), 0); // intra
}

TEST(EncModeSignalsTest, FailedFrameContextsClearTheUpdates) {
    Pictures f;
    f.picture(0, 0);
    f.pcs->sb_total_count = 4;
    {
        // The capture lives in its own block, so it ends before the successful second attempt.
        LogCapture log;
        // Makes the first allocation fail; the call with 0 afterwards ends the failures, and
        // without it the retry below would not be a fair test.
        ryx_alloc_fail_at(1);
        set_cdf_signals(f.scs.get(), f.pcs.get());
        ryx_alloc_fail_at(0);
        EXPECT_NE(log.text().find("allocate memory failed, at Source/Lib/Codec/enc_mode_config:"), std::string::npos);
    }
    EXPECT_EQ(f.pcs->ec_ctx_array, nullptr);
    // With no context array there is nothing to carry the updates, so the overall flag and the
    // three separate ones must be cleared together rather than left as the preset chose them.
    EXPECT_EQ(f.pcs->md_signals.update_any_cdf, 0);
    EXPECT_EQ(f.pcs->md_signals.cdf_ctrls.update_mv, 0);
    EXPECT_EQ(f.pcs->md_signals.cdf_ctrls.update_se, 0);
    EXPECT_EQ(f.pcs->md_signals.cdf_ctrls.update_coef, 0);
    // The same picture is tried again to show that the failure left it usable: the array is
    // allocated and the updates come back.
    set_cdf_signals(f.scs.get(), f.pcs.get());
    EXPECT_NE(f.pcs->ec_ctx_array, nullptr);
    EXPECT_EQ(f.pcs->md_signals.update_any_cdf, 1);
    // Asking again for the same count of 4 while the array already exists must succeed.
    EXPECT_EQ(alloc_sb_frame_contexts(f.pcs.get(), 4), UD_ErrorNone);
}

} // namespace

namespace {

// The fast-decode setting moves the CDEF search, motion-field projection,
// self-guided restoration and partition-cost bias levels.
TEST(EncModeSignalsTest, FastDecodeLevels) {
    Pictures f;
    f.scs->enable_mfmv = 1;
    // In class 1 the setting changes nothing for preset 7: values 1 and 2 give the same four
    // levels. In class 3 it does count, as preset 5 at setting 2 already has projection level 3,
    // while preset 7 at setting 1 has 2.
    const struct {
        int8_t  p;
        uint8_t fd, res;
        uint8_t cdef_search, mfmv, sg, bias;
    } cases[] = {
        {7, 1, 3, 1, 2, 0, 1}, {8, 1, 3, 2, 4, 0, 0}, {5, 2, 3, 1, 3, 0, 0}, {6, 2, 3, 2, 4, 0, 0},
        {7, 1, 1, 0, 1, 0, 1}, {7, 2, 1, 0, 1, 0, 1}, {3, 1, 1, 0, 1, 3, 1}, {3, 2, 3, 1, 3, 0, 0},
        {10, 0, 3, 2, 4, 0, 0}, {9, 0, 0, 0, 1, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "preset " << (int)c.p << " fd " << (int)c.fd << " class " << (int)c.res);
        f.picture(c.p, 1);
        f.scs->static_config.fast_decode = c.fd;
        f.ppcs->input_resolution         = c.res;
        f.scs->input_resolution          = c.res;
        set_picture_decision_signals(f.scs.get(), f.ppcs.get());
        EXPECT_EQ(f.ppcs->pd_signals.cdef_search_level, c.cdef_search);
        EXPECT_EQ(f.ppcs->pd_signals.sg_level, c.sg);
        // The four levels come from three calls: the CDEF search and self-guided levels from the
        // picture decision, the projection level from this one and the cost bias from the frame
        // tools after it.
        set_mfmv_signals(f.scs.get(), f.pcs.get());
        EXPECT_EQ(f.pcs->md_signals.mfmv_level, c.mfmv);
        set_frame_tool_signals(f.scs.get(), f.pcs.get());
        EXPECT_EQ(f.pcs->md_signals.partition_cost_bias, c.bias);
    }
}

} // namespace

namespace {

TEST(EncModeSignalsTest, PassTwoBufferRefusedBySetParameter) {
    UdComponentHandle       *h = nullptr;
    UdRyxAv1EncConfiguration cfg{};
    LogCapture               quiet;
    // Asserted because the remaining calls use the handle. The configuration is passed here too,
    // so the test fills in its own fields only afterwards.
    ASSERT_EQ(ryx_av1_enc_init_handle(&h, &cfg), UD_ErrorNone);
    cfg.source_width = cfg.source_height = 64;
    cfg.pass                             = 2;
    cfg.rate_control_mode                = 1;
    cfg.target_bit_rate                  = 1000000;
    uint8_t one_record[56]               = {};
    // The second pass is handed a buffer of only 56 zero bytes. It has to be refused while the
    // parameters are set, before any encoding starts.
    cfg.rc_stats_buffer.data             = one_record;
    cfg.rc_stats_buffer.size             = sizeof(one_record);
    EXPECT_EQ(ryx_av1_enc_set_parameter(h, &cfg), UD_ErrorBadParameter);
    EXPECT_NE(quiet.text().find("The RC stats buffer cannot be used"), std::string::npos);
    // A refused configuration does not release the handle; the caller still has to, and that must
    // succeed.
    EXPECT_EQ(ryx_av1_enc_deinit_handle(h), UD_ErrorNone);
}

} // namespace
