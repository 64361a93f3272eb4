/*
 * Mode-decision levels of pictures, superblocks and passes, and the control
 * tables they expand into; expected values are worked from the level rules
 * and tables.
 */
#include <stddef.h>
#include <string.h>

#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "mode_decision/md_hadamard.h"
#include "presets/md_light_pass_levels.h"
#include "mode_decision/md_pruning.h"
#include "presets/md_signals.h"
#include "support/picture_set_fixture.h"
#include "dsp/rtcd.h"
#include "base/ryx_malloc.h"

namespace {

// One-superblock picture shared by the tests of this file. The vectors own the motion-search
// statistics and ppcs only borrows their data pointers, so a test changes elements in place
// (f.var[0] = ...); an assignment that reallocates a vector would leave ppcs with a dangling
// pointer.
struct MdPictures : PictureSet {
    std::unique_ptr<ModeDecisionContext> ctx{new ModeDecisionContext()};
    std::vector<uint32_t>                d64, d32, d16, d8, var;
    MdPictures() {
        // The quantizer 45 is set both in the configuration and in the picture, and worked values
        // below build on it, such as the divisor 53 - 45 = 8 of the depth-removal variance.
        scs->static_config.qp                      = 45;
        scs->seq_header.enable_interintra_compound = 1;
        ppcs->picture_qp                           = 45;
        ppcs->ref_list0_count = ppcs->ref_list1_count = 2;
        ctx->sb_size                                  = 64;
        // One 64x64 block of statistics.
        d64 = {1000}, d32 = {900}, d16 = {800}, d8 = {700}, var = {5000};
        // The pointers are taken only after the vectors got their contents, since filling an empty
        // vector allocates its storage.
        ppcs->me_64x64_sad_norm   = d64.data();
        ppcs->me_32x32_sad_norm   = d32.data();
        ppcs->me_16x16_sad_norm   = d16.data();
        ppcs->me_8x8_sad_norm     = d8.data();
        ppcs->me_8x8_sad_variance = var.data();
        // A picture of 1x1 superblocks matches the single element of each statistics vector; a
        // larger count would let a loop over the picture read past their ends.
        ppcs->pic_width_in_b64 = ppcs->pic_height_in_b64 = 1;
        ppcs->b64_total_count                             = 1;
    }
};

// K = -1 (not measured: intra, screen content, real time) reads as class 2.
TEST(MdSignalsTest, UnmeasuredComplexityReadsAsNormal) {
    MdPictures f;
    // The sweep runs from below the lowest preset used elsewhere in this file's tables up to 13,
    // with both real-time settings, so a preset branch that tests the class directly is met on
    // each side of its limits.
    for (int p = -2; p <= 13; ++p)
        for (uint8_t rtc = 0; rtc < 2; ++rtc)
            for (uint8_t res : {0, 2, 4})
                for (uint8_t layer : {0, 1, 4}) {
                    f.scs->static_config.rtc = rtc;
                    f.ppcs->input_resolution = res;
                    f.picture((int8_t)p, layer, false, 2);
                    set_picture_md_signals(f.scs.get(), f.pcs.get());
                    // This has to be a copy: the second set_picture_md_signals call below rewrites
                    // pcs->md_signals in place, and a reference would compare the second result
                    // with itself.
                    const PictureMdSignals k2 = f.pcs->md_signals;
                    f.picture((int8_t)p, layer, false, -1);
                    set_picture_md_signals(f.scs.get(), f.pcs.get());
                    const PictureMdSignals &km = f.pcs->md_signals;
                    SCOPED_TRACE(testing::Message() << p << " " << (int)rtc << " " << (int)res << " " << (int)layer);
                    // Seven levels are compared, not the whole record. A new level that depends on
                    // the complexity class needs its own line here to be covered.
                    ASSERT_EQ(km.nsq_level, k2.nsq_level);
                    ASSERT_EQ(km.depth_refine_level, k2.depth_refine_level);
                    ASSERT_EQ(km.lpd0_level, k2.lpd0_level);
                    ASSERT_EQ(km.lpd1_level, k2.lpd1_level);
                    ASSERT_EQ(km.ref_pruning_level, k2.ref_pruning_level);
                    ASSERT_EQ(km.depth_removal_level, k2.depth_removal_level);
                    ASSERT_EQ(km.bsize_restriction_level, k2.bsize_restriction_level);
                }
}

TEST(MdSignalsTest, PictureLevels) {
    MdPictures f;
    // A row is seven inputs (preset, layer, intra, rtc, sc, res, k) and then nine expected levels
    // in member order. The first row reads: preset -1, layer 0, class 2 gives txt 2, chroma 0,
    // full loop 1, candidate count 1, txs 2, depth removal 0, lpd0 0, reference pruning 0 and
    // block-size restriction 1.
    const struct {
        int8_t  p;
        uint8_t layer, intra, rtc, sc, res;
        int8_t  k;
        // txt, chroma, full loop, cand count, txs, depth removal, lpd0, ref pruning, bsize restriction
        uint8_t txt, chroma, full_loop, cand, txs, drl, lpd0, refp, bsr;
    } cases[] = {
        {-1, 0, 0, 0, 0, 0, 2, 2, 0, 1, 1, 2, 0, 0, 0, 1},  {2, 1, 0, 0, 0, 0, 2, 8, 0, 1, 5, 3, 0, 0, 5, 2},
        {3, 0, 0, 0, 0, 3, 3, 5, 0, 1, 4, 3, 4, 0, 2, 3},   {5, 2, 0, 0, 0, 3, 0, 9, 1, 0, 7, 0, 3, 5, 5, 2},
        {8, 0, 0, 0, 0, 2, 3, 7, 0, 2, 7, 4, 6, 3, 2, 3},   {10, 1, 0, 0, 0, 5, 1, 10, 2, 0, 10, 0, 14, 5, 5, 3},
        {9, 1, 0, 1, 0, 4, 2, 9, 3, 0, 8, 0, 14, 6, 6, 3},  {12, 0, 0, 1, 0, 1, 2, 0, 3, 0, 10, 0, 7, 7, 3, 4},
        {6, 3, 0, 0, 1, 2, 1, 9, 1, 1, 8, 0, 0, 5, 5, 2},   {4, 0, 0, 0, 1, 1, 2, 7, 0, 1, 6, 3, 0, 1, 2, 2},
    };
    // One fixture serves all rows, so each input that a row varies is written again on each turn;
    // an input left out here would carry over from the row before.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "preset " << (int)c.p << " layer " << (int)c.layer << " rtc " << (int)c.rtc
                                        << " sc " << (int)c.sc << " class " << (int)c.res << " k " << (int)c.k);
        f.scs->static_config.rtc    = c.rtc;
        f.scs->static_config.qp     = 45;
        f.ppcs->sc_content_detected = c.sc;
        f.ppcs->input_resolution    = c.res;
        f.picture(c.p, c.layer, c.intra, c.k);
        set_picture_md_signals(f.scs.get(), f.pcs.get());
        const PictureMdSignals &md = f.pcs->md_signals;
        EXPECT_EQ(md.txt_level, c.txt);
        EXPECT_EQ(md.chroma_level, c.chroma);
        EXPECT_EQ(md.full_loop_level, c.full_loop);
        EXPECT_EQ(md.cand_count_level, c.cand);
        EXPECT_EQ(md.txs_level, c.txs);
        // The transform mode follows from the txs level: 2 when that level is non-zero, 1 when it
        // is 0. The rows for preset 5 and preset 10 have txs level 0 and so take the second
        // branch.
        EXPECT_EQ(md.tx_mode, c.txs ? 2 : 1);
        EXPECT_EQ(md.depth_removal_level, c.drl);
        EXPECT_EQ(md.lpd0_level, c.lpd0);
        EXPECT_EQ(md.ref_pruning_level, c.refp);
        EXPECT_EQ(md.bsize_restriction_level, c.bsr);
        // These two search levels are the same for all rows, so they are constants here instead of
        // table columns.
        EXPECT_EQ(md.md_search_level_a, 0);
        EXPECT_EQ(md.md_search_level_b, 2);
    }
}

TEST(MdSignalsTest, NsqLevels) {
    MdPictures f;
    // The expected level is the preset's base plus steps for class, layer and quantizer. For
    // preset 1, class 0, quantizer 44 that is 6 - 3 + 2 = 5. A sum above 19 is not clamped but
    // turns the tool off: preset 7 with class 3 at quantizer 39 gives 18 + 2 = 20 and so 0.
    const struct {
        int8_t   p;
        uint8_t  layer;
        int8_t   k;
        uint32_t q;
        uint8_t  level;
    } cases[] = {
        {0, 0, 2, 50, 2},  // base 2 (base layer)
        {0, 1, 3, 50, 5},  // 3 + 2
        {4, 1, 1, 50, 9},  // 12 - 3
        {4, 1, 2, 39, 15}, // 12 + 3
        {7, 1, 3, 39, 0},  // 18 + 2 = 20 > 19: off
        {7, 1, 2, 39, 0},  // 18 + 3 = 21 > 19: off
        {8, 1, 2, 57, 18}, // 19 - 1
        {5, 1, 2, 59, 15}, // P <= 5 keeps its level below 60
        {5, 1, 2, 60, 14},
        {1, 1, 0, 44, 5},  // 6 - 3 + 2
        {3, 0, 1, 63, 3},  // 7 - 3 - 1
    };
    for (const auto &c : cases) {
        f.picture(c.p, c.layer, false, c.k);
        // Preset, class and quantizer are passed as arguments although picture() already set the
        // first two; the layer is reached only through the picture. The quantizer comes from the
        // row, not from the fixture's 45.
        EXPECT_EQ(nsq_level(f.pcs.get(), c.p, c.k, c.q), c.level) << (int)c.p << " k " << (int)c.k << " q " << c.q;
    }
    // TPL: a small propagation ratio takes 4 (not below 8); screen content class 2 takes 2 more.
    f.picture(5, 0, false, 2);
    // The expectations imply a level of 15 before these adjustments. The ratio 0.09 takes 4 and
    // gives 11, screen content class 2 takes 2 more and gives 9, and at 0.11 the ratio rule no
    // longer applies, which leaves 15 - 2 = 13.
    f.ppcs->tpl_stats_valid = 1;
    f.ppcs->tpl_r0          = 0.09;
    EXPECT_EQ(nsq_level(f.pcs.get(), 5, 2, 50), 11);
    f.ppcs->sc_class2 = 1;
    EXPECT_EQ(nsq_level(f.pcs.get(), 5, 2, 50), 9);
    f.ppcs->tpl_r0 = 0.11;
    EXPECT_EQ(nsq_level(f.pcs.get(), 5, 2, 50), 13);
}

TEST(MdSignalsTest, LosslessGivesNsqOffAndTxsOne) {
    MdPictures f;
    f.picture(4, 1);
    set_picture_md_signals(f.scs.get(), f.pcs.get());
    // The picture must start with NSQ on, otherwise the zero expected below would say nothing
    // about the lossless rule.
    ASSERT_NE(f.pcs->md_signals.nsq_level, 0);
    // Both fields are set by hand after the picture levels are derived, because the pass signals
    // read them from md_signals. Level 3 is chosen for txs since its row differs from the expected
    // one: a result of level 3 would show that the lossless rule was not applied.
    f.pcs->md_signals.coded_lossless = 1;
    f.pcs->md_signals.txs_level      = 3;
    // The order of the passes matters: the checks after the loop read the context as pass 1 left
    // it.
    for (uint32_t pass : {0u, 1u}) {
        f.ctx->pd_pass = pass;
        set_md_pass_signals(f.scs.get(), f.pcs.get(), f.ctx.get());
        EXPECT_EQ(f.ctx->ctrls.nsq.enabled, 0);
    }
    EXPECT_EQ(f.ctx->ctrls.nsq.n[0], 0xFFFFFFFFu); // PD1 keeps the disabled values
    // These values are the row of txs level 1 in the WholeTables test, written in the member order
    // of the record.
    const TxsControls one = {1, 1, 2, 2, 2, 2, 0, 0, 0};
    EXPECT_EQ(memcmp(&f.ctx->ctrls.txs, &one, sizeof(one)), 0);
}

// Thresholds on the full lambda: the high-bit-depth lambda reaches ~10^9.
TEST(MdSignalsTest, LambdaThresholdsIn64Bits) {
    // The two lambdas are a million apart, and md_depth_mode picks one: index 1 for high bit
    // depth, index 0 for 8 bits. That lets the same statistics give opposite answers below.
    MdPictures f;
    f.ctx->full_lambda[0] = 1000;
    f.ctx->full_lambda[1] = 1000000000u;
    f.ctx->md_depth_mode  = 1;
    // The sum is 16 x 1000000000 + 3145728 = 16003145728, well above the 32-bit limit of
    // 4294967295. Computed in 32 bits the first term alone would wrap to 3115098112.
    EXPECT_EQ(light_pd0_threshold(f.scs.get(), f.ctx.get()), 16000000000ull + 768ull * 64 * 64);
    // Depth removal: with lambda 1e9, 16 x lambda = 1.6e10 sits above every 128 x distortion below 1.25e8.
    f.picture(8, 1);
    // 128 x 100000000 = 12800000000 stays below 16 x lambda = 16000000000, so the depths are
    // removed. The distortions are equal, so no spread between block sizes can take part in the
    // result.
    f.d64[0] = 100000000, f.d32[0] = 100000000, f.d16[0] = 100000000, f.d8[0] = 100000000;
    f.var[0]          = 400000; // v = 400000 / (53 - 45) >= 50000: spreads off
    // The controls are cleared so that the flags checked below can only come from this call.
    f.ctx->ctrls      = MdControls{};
    set_depth_removal(f.scs.get(), f.pcs.get(), f.ctx.get(), 14);
    EXPECT_EQ(f.ctx->ctrls.depth_removal.enabled, 1);
    EXPECT_EQ(f.ctx->ctrls.depth_removal.below_64x64, 1);
    EXPECT_EQ(f.ctx->ctrls.depth_removal.below_32x32, 1);
    EXPECT_EQ(f.ctx->ctrls.depth_removal.below_16x16, 1);
    // With the 8-bit lambda the same statistics keep every depth.
    f.ctx->md_depth_mode = 0;
    // Clearing again is needed here: the previous call left the below_* flags at 1. With lambda
    // 1000 the lambda term is only 16000, far below the scaled distortion of 12800000000.
    f.ctx->ctrls         = MdControls{};
    set_depth_removal(f.scs.get(), f.pcs.get(), f.ctx.get(), 14);
    EXPECT_EQ(f.ctx->ctrls.depth_removal.below_64x64, 0);
    EXPECT_EQ(f.ctx->ctrls.depth_removal.below_16x16, 0);
}

TEST(MdSignalsTest, DepthRemovalLimits) {
    MdPictures f;
    f.picture(8, 1);
    f.ppcs->picture_qp    = 45; // k = 8: m = 1
    // The lambda of 100 gives the 1600 = 16 x 100 that appears in the thresholds of this test.
    f.ctx->full_lambda[0] = 100;
    // Level 8: c 3, e 100, f 50, l 2, g 2, d 4. T_g = 2 << 18 + 1600.
    const uint64_t tg = (2u << 18) + 1600;
    f.var[0]          = 8 * 30000; // v = 30000: e x 2, f / 2
    // T_g is 524288 + 1600 = 525888. The division rounds down to 4108, and 4108 x 128 = 525824 is
    // 64 under the threshold, so this is the largest distortion that still passes a strict
    // comparison.
    f.d64[0]          = (uint32_t)(tg / 128); // just below T_g after x 128
    // The 8x8 distortion is slightly below the 16x16 one to give a small positive spread, and 4000
    // x 128 = 512000 stays under the threshold of 525888.
    f.d32[0] = 4000, f.d16[0] = 4000, f.d8[0] = 3800;
    set_depth_removal(f.scs.get(), f.pcs.get(), f.ctx.get(), 8);
    // A reference, not a copy: it goes on showing the controls in the context after they are
    // cleared and expanded again, so the later checks through it see the newest call.
    const DepthRemovalControls &dr = f.ctx->ctrls.depth_removal;
    EXPECT_EQ(dr.below_64x64, 1);
    // r3 = (4000 - 3800) x 1000 / 3800 = 52 < e = 100 x 2 x 3 = 600.
    EXPECT_EQ(dr.below_16x16, 1);
    // T_l = 2 << 18 + 1600 = 525888 > 4000 x 128.
    EXPECT_EQ(dr.below_32x32, 1);
    // Intra pictures never remove depths.
    f.ctx->ctrls = MdControls{};
    f.picture(8, 0, true);
    set_depth_removal(f.scs.get(), f.pcs.get(), f.ctx.get(), 8);
    EXPECT_EQ(dr.enabled, 0);
    // A superblock quantizer 12 below the picture's drops the level by 4: level 3 is off.
    f.picture(8, 1);
    f.ppcs->delta_q_present = 1;
    // The superblock's quantizer index is on a scale four times finer than the picture's
    // quantizer, so the picture's 45 corresponds to 180 and this superblock has 168. Level 3 minus
    // 4 is below zero, which must end as off and not wrap to a high level.
    f.ctx->qindex           = (uint8_t)(4 * 45 - 12);
    set_depth_removal(f.scs.get(), f.pcs.get(), f.ctx.get(), 3);
    EXPECT_EQ(dr.enabled, 0);
}

TEST(MdSignalsTest, RealTimeDepthRemoval) {
    MdPictures f;
    f.picture(10, 0);
    f.ppcs->input_resolution = 1;
    // The row values sit on both sides of multiples of d = 80. At level 1 a variance of 79 passes
    // and 80 does not.
    f.ctx->qindex            = 10; // d = 8 x 1 x 10 = 80
    // At level 3 the 8x8 distortion is weighed against the picture average of 700 set in the loop.
    // A 64x64 distortion of 500 with an 8x8 distortion of 700 only removes the depths below 32x32,
    // whereas 559 with an 8x8 distortion of 300 still removes those below 64x64.
    const struct {
        uint8_t  level;
        uint32_t var, d64, d8;
        uint8_t  b64, b32;
    } cases[] = {{1, 79, 159, 0, 1, 0}, {1, 80, 100, 0, 0, 0}, {2, 100, 300, 0, 0, 1}, {2, 160, 300, 0, 0, 0},
                 {3, 79, 479, 100, 1, 0}, {3, 79, 500, 700, 0, 1}, {3, 79, 559, 300, 1, 0}};
    for (const auto &c : cases) {
        // Without this reset a row that expects 0 could see a flag from the row before it.
        f.ctx->ctrls  = MdControls{};
        f.var[0]      = c.var;
        f.d64[0]      = c.d64;
        f.d8[0]       = c.d8;
        // The average is a picture-level statistic, so it is written into md_signals by hand;
        // set_picture_md_signals does not run in this test.
        f.pcs->md_signals.avg_me_8x8_dist = 700;
        set_rtc_depth_removal(f.scs.get(), f.pcs.get(), f.ctx.get(), c.level);
        EXPECT_EQ(f.ctx->ctrls.depth_removal.below_64x64, c.b64) << (int)c.level << " " << c.var << " " << c.d64;
        EXPECT_EQ(f.ctx->ctrls.depth_removal.below_32x32, c.b32) << (int)c.level << " " << c.var << " " << c.d64;
    }
}

TEST(MdSignalsTest, SweepLevelsAreKnownToTheirExpanders) {
    MdPictures f;
    // The nest covers 107520 combinations. The checks are ASSERTs so that the first bad
    // combination ends the test instead of repeating the failure for thousands of neighbours.
    for (int p = -2; p <= 13; ++p)
        for (uint8_t rtc = 0; rtc < 2; ++rtc)
            for (uint8_t sc = 0; sc < 2; ++sc)
                for (uint8_t intra = 0; intra < 2; ++intra)
                    for (uint8_t res = 0; res <= 6; ++res)
                        for (int8_t k = -1; k <= 3; ++k)
                            for (uint8_t layer : {0, 2, 4})
                                for (uint8_t still = 0; still < 2; ++still)
                                    for (uint32_t q : {20u, 63u})
                                      for (uint8_t fd : {0, 2}) {
                                        f.scs->static_config.fast_decode = fd;
                                        f.scs->static_config.rtc  = rtc;
                                        f.scs->static_config.avif = still;
                                        f.scs->static_config.qp   = q;
                                        f.ppcs->sc_content_detected = sc;
                                        // The resolution class is held in both the picture and the
                                        // sequence, and both are set so that rules reading either
                                        // one see the same class.
                                        f.ppcs->input_resolution    = res;
                                        f.scs->input_resolution     = res;
                                        f.picture((int8_t)p, layer, intra, k);
                                        set_picture_md_signals(f.scs.get(), f.pcs.get());
                                        const PictureMdSignals &m = f.pcs->md_signals;
                                        // Each bound is the last level its table knows. An
                                        // expander given one more may leave the record untouched:
                                        // set_txt_controls ignores 11, and the bound here is 10. A
                                        // level that slips past would therefore code a superblock
                                        // with whatever the thread's context held before, so a new
                                        // level needs a new table row and a higher bound together.
                                        ASSERT_LE(m.txt_level, 10);
                                        ASSERT_LE(m.chroma_level, 3);
                                        ASSERT_LE(m.interp_filter_level, 5);
                                        ASSERT_LE(m.md_extra_cand_level, 5);
                                        ASSERT_LE(m.full_loop_level, 2);
                                        ASSERT_LE(m.inter_cand_level, 6);
                                        ASSERT_LE(m.compound_level, 4);
                                        ASSERT_LE(m.ref_pruning_level, 8);
                                        ASSERT_LE(m.spatial_sse_level, 3);
                                        ASSERT_LE(m.bsize_restriction_level, 4);
                                        ASSERT_LE(m.nsq_level, 19);
                                        ASSERT_LE(m.inter_intra_level, 2);
                                        ASSERT_LE(m.txs_level, 4);
                                        ASSERT_LE(m.cand_count_level, 10);
                                        ASSERT_LE(m.md_search_level_c, 5);
                                        ASSERT_LE(m.cand_elimination_level, 2);
                                        ASSERT_LE(m.lpd0_level, 8);
                                        ASSERT_LE(m.depth_removal_level, 15);
                                        ASSERT_LE(m.rtc_depth_removal_level, 3);
                                        ASSERT_LE(m.depth_refine_level, 9);
                                        ASSERT_LE(m.lpd1_level, 7);
                                        ASSERT_LE(m.obmc_level, 8);
                                        ASSERT_LE(m.warped_level, 4);
                                        ASSERT_LE(m.dlf_level, 7);
                                        ASSERT_LE(m.cdf_level, 3);
                                        ASSERT_LE(m.mfmv_level, 4);
                                        // Intra pictures have no reference to take motion from, so
                                        // the two inter tools must be off whatever the other
                                        // inputs are.
                                        if (intra) {
                                            ASSERT_EQ(m.mfmv_level, 0);
                                            ASSERT_EQ(m.inter_intra_level, 0);
                                        }
                                    }
    f.scs->static_config.avif = 0;
}

// A dash in a table keeps the field; a level outside a table keeps the record.
TEST(MdControlsTest, DashesAndUnknownLevelsKeepFields) {
    MdControls c;
    // The fill makes an untouched byte recognisable as 0x5A. A zeroed record could not tell a kept
    // field from one that was written as 0.
    memset(&c, 0x5A, sizeof(c));
    const MdControls before = c;
    // Each call passes the first level past the end of its table, such as 11 for txt and 4 for
    // chroma, and the comparison of the whole record afterwards shows that none of them wrote a
    // byte.
    set_txt_controls(&c, 11);
    set_chroma_controls(&c, 4);
    set_obmc_controls(&c, 9);
    set_depth_refine_controls(&c, 10);
    set_lpd0_controls(&c, 9, 0);
    set_lpd1_controls(&c, 8);
    set_ref_pruning_controls(&c, 9);
    set_subpel_controls(&c, 11, 0);
    set_rdoq_controls(&c, 6, 0);
    set_inter_cand_controls(&c, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(memcmp(&c, &before, sizeof(c)), 0);
    // Dashes of per-thread records are a fresh context's (0), not kept.
    set_full_loop_controls(&c, 0);
    // From here on the same record is used without refilling, so a later check may see values of
    // an earlier call as well as the 0x5A fill. The order of the calls is part of the
    // expectations.
    EXPECT_EQ(c.full_loop.enabled, 0);
    EXPECT_EQ(c.full_loop.value, 0);
    set_inter_controls_c(&c, 0);
    EXPECT_EQ(c.inter_c.bipred_3x3, 0);
    EXPECT_EQ(c.inter_c.bipred_3x3_ratio, 0x5A); // read only with the search on
    set_compound_controls(&c, 0);
    EXPECT_EQ(c.compound.type_count, 1);
    EXPECT_EQ(c.compound.masked_similarity, 0);
    EXPECT_EQ(c.compound.mv_limit, 0);
    // Reference pruning's dashes are fresh (0), not kept: the record is per thread.
    set_ref_pruning_controls(&c, 1);
    // The unset thresholds must read 0 although the bytes held 0x5A before the call, which shows
    // that the expander clears them itself and does not rely on a zeroed context.
    EXPECT_EQ(c.ref_pruning.threshold_by_kind[0], 0xFFFFFFFFu);
    EXPECT_EQ(c.ref_pruning.threshold_by_kind[1], 0u);
    EXPECT_EQ(c.ref_pruning.threshold_by_kind[7], 0u);
    set_ref_pruning_controls(&c, 8);
    EXPECT_EQ(c.ref_pruning.threshold_by_kind[7], 0u);
    EXPECT_EQ(c.ref_pruning.threshold_by_kind[1], 0u);
    set_subpel_refine_controls(&c, 1);
    EXPECT_EQ(c.subpel_refine.g[1], 0u);
    // Not the depth refinement's dashes: what only levels 7 and 8 set is off below.
    set_depth_refine_controls(&c, 3);
    EXPECT_EQ(c.depth_refine.q[2], 0);
    EXPECT_EQ(c.depth_refine.u[1], 0);
    set_depth_refine_controls(&c, 9);
    EXPECT_EQ(c.depth_refine.mode, DEPTH_REFINE_PD0_ONLY);
    // The 1 is what level 3 wrote just before. It survives because level 9 changes the mode alone,
    // so the remaining fields are only meaningful for the levels that write them.
    EXPECT_EQ(c.depth_refine.r[0], 1); // level 9 writes nothing else
    set_cand_elimination_controls(&c, 2);
    EXPECT_EQ(c.cand_elimination.th[4], 0);
    // This record mixes both behaviours: at level 2 th[4] is written as 0, while th[0] keeps the
    // fill, seen as 0x5A5A in a 16-bit field.
    EXPECT_EQ(c.cand_elimination.th[0], 0x5A5A);
    set_lpd1_controls(&c, 3);
    // Level 3 leaves the fields of stage 1 as they were.
    // LightPassDetectorsSeeOnlyWhatTheirLevelWrites below checks that the detectors do not read
    // such leftovers.
    EXPECT_EQ(c.lpd1.a[1], 0x5A5A5A5Au);
    EXPECT_EQ(c.lpd1.bytes[1], 0x5A);
    // The restriction expander keeps its record and outputs for a level it does not know.
    BlockSizeRestrictionControls r{9, 9, 9, 9};
    // The outputs start at 7 and the record at 9, two values chosen apart so that a copy from one
    // to the other would be noticed as well as a plain overwrite.
    uint8_t                      no4 = 7, no8 = 7, min = 7;
    set_block_size_restriction_controls(&r, 5, &no4, &no8, &min);
    EXPECT_EQ(r.enabled, 9);
    EXPECT_EQ(no4, 7);
    EXPECT_EQ(min, 7);
}

TEST(MdControlsTest, TablesFieldByField) {
    MdControls c{};
    // NSQ level 17 without scaling: the row, exit level 1.
    set_nsq_controls(&c, 17, 0, 40, 0);
    // The row is numbered from 1 in the comments and from 0 in the array, so N3 is n[2], here 50 -
    // 5 = 45.
    const uint32_t n17[9] = {90, 75, 45, 40, 20, 70, 60, 15, 10}; // N3 = 50 - 5
    EXPECT_EQ(memcmp(c.nsq.n, n17, sizeof(n17)), 0);
    EXPECT_EQ(c.nsq.exit_level, 1);
    EXPECT_EQ(c.nsq_exit.th[0], 1000u);
    // With scaling at qp 20: N9 = (20 x 10 + 31) / 63 = 3, N4 = (20 x 40 + 31) / 63 = 13, s = 2, N3 = 48.
    set_nsq_controls(&c, 17, 1, 20, 0);
    // Adding 31 before dividing by 63 rounds to the nearest integer. For N4, 20 x 40 = 800 and 800
    // / 63 is about 12.7, so plain division would give 12 where 831 / 63 gives 13. N3 becomes 50 -
    // 2 = 48 because less is subtracted at a low quantizer.
    EXPECT_EQ(c.nsq.n[8], 3u);
    EXPECT_EQ(c.nsq.n[3], 13u);
    EXPECT_EQ(c.nsq.n[2], 48u);
    // PD0 replaces the values; the enabled flag stays.
    set_nsq_controls(&c, 4, 0, 40, 1);
    const uint32_t pd0[9] = {90, 90, 0, 60, 10, 60, 60, 10, 10};
    EXPECT_EQ(memcmp(c.nsq.n, pd0, sizeof(pd0)), 0);
    EXPECT_EQ(c.nsq.enabled, 1);
    EXPECT_EQ(c.nsq_exit.enabled, 0);
    // Level 20 lies past the last NSQ level, 19. Unlike the expanders that keep their record for
    // an unknown level, this one must switch the tool off.
    set_nsq_controls(&c, 20, 0, 40, 0);
    EXPECT_EQ(c.nsq.enabled, 0);
    // Candidate counts: rows and their class counts; no record: only the row.
    const uint8_t rows[11] = {0, 0, 1, 3, 6, 9, 10, 13, 14, 15, 15};
    // The loop goes two levels past the table to cover the unknown ones, which return 0. The call
    // with a null record must return the same row without writing, since callers may want the
    // number alone.
    for (uint8_t l = 0; l <= 12; ++l) {
        EXPECT_EQ(set_md_candidate_count_controls(nullptr, l), l <= 10 ? rows[l] : 0);
        EXPECT_EQ(set_md_candidate_count_controls(&c, l), l <= 10 ? rows[l] : 0);
    }
    set_md_candidate_count_controls(&c, 7);
    EXPECT_EQ(c.cand_count.g, 300u);
    EXPECT_EQ(c.cand_count.k[1], 5);
    EXPECT_EQ(c.cand_count.m_flag, 1);
    EXPECT_EQ(c.cand_count.class_counts[0], 2);
    EXPECT_EQ(c.cand_count.class_counts[1], 1);
    // An unknown level resets the mode but leaves the rest, so g still shows the 300 that level 7
    // wrote above.
    set_md_candidate_count_controls(&c, 11);
    EXPECT_EQ(c.cand_count.mode, 0);
    EXPECT_EQ(c.cand_count.g, 300u);
    // Extra candidates.
    EXPECT_EQ(set_md_extra_candidates_controls(nullptr, 0), 2);
    EXPECT_EQ(set_md_extra_candidates_controls(&c, 4), 0);
    EXPECT_EQ(c.extra_cand.th, 100u);
    // Level 5 follows level 4 on the same record on purpose: the threshold must fall from 100 back
    // to 0 and not stay from the level before.
    EXPECT_EQ(set_md_extra_candidates_controls(&c, 5), 1);
    EXPECT_EQ(c.extra_cand.enabled, 1);
    EXPECT_EQ(c.extra_cand.th, 0u); // enabled only: the rest is fresh
    // Inter candidates: f0 from the statistics, c3 only with one reference per list and pruning.
    set_inter_cand_controls(&c, 6, 0, 0, 10, 4999, 4999, 1, 1, 36, 1, 1);
    EXPECT_EQ(c.inter_cand.f[0], 2);
    EXPECT_EQ(c.inter_cand.c[3], 1);
    EXPECT_EQ(c.inter_cand.c[1], 0);
    EXPECT_EQ(c.inter_cand.flag, 1);
    // Compared with the first call three arguments change: the third, the first of the two
    // statistics (4999 to 5000) and the next to last. The expectations on f[0], c[3] and the flag
    // therefore move together and do not single out one cause.
    set_inter_cand_controls(&c, 6, 1, 0, 10, 5000, 4999, 1, 1, 36, 0, 1);
    EXPECT_EQ(c.inter_cand.f[0], 1);
    EXPECT_EQ(c.inter_cand.c[3], 0);
    EXPECT_EQ(c.inter_cand.flag, 0);
    // OBMC 7 and 8 switch it off in mode decision.
    set_obmc_controls(&c, 6);
    // Level 6 is set first so that the record holds an active level. Level 8 then brings the level
    // to 0, while max_side still reads the 16 of level 6; a reader has to test the level before it
    // uses the other fields.
    set_obmc_controls(&c, 8);
    EXPECT_EQ(c.obmc.level, 0);
    EXPECT_EQ(c.obmc.max_side, 16);
    // Sub-pel: the signed value is max with rtc, -25 without.
    set_subpel_controls(&c, 9, 1);
    EXPECT_EQ(c.subpel.d, 0x7fffffff);
    EXPECT_EQ(c.subpel.e[1], 0);
    set_subpel_controls(&c, 9, 0);
    EXPECT_EQ(c.subpel.d, -25);
    EXPECT_EQ(c.subpel.e[1], 1);
    // Light PD0 at high bit depth is the regular pass.
    set_lpd0_controls(&c, 5, 1);
    // The mode is -1, but the thresholds of the level are still written. Code that reads the
    // thresholds must check the mode first, as the last test of this file does.
    EXPECT_EQ(c.lpd0.mode, -1);
    EXPECT_EQ(c.lpd0.x[1], 125000u);
    set_lpd0_controls(&c, 8, 0);
    EXPECT_EQ(c.lpd0.mode, 5);
    EXPECT_EQ(c.lpd0.k[8], 2);
    EXPECT_EQ(c.lpd0.z[1], 0xFFFF);
    set_lpd1_controls(&c, 7);
    EXPECT_EQ(c.lpd1.mode, 5);
    EXPECT_EQ(c.lpd1.g[0], 0xFFFF);
    EXPECT_EQ(c.lpd1.c[5], 64u);
    EXPECT_EQ(c.lpd1.bytes[11], 1);
    // The level is returned negated while the record stores it as a positive number, so the two
    // checks differ in sign only.
    EXPECT_EQ(set_stage_skip_controls(&c, 2), -2);
    EXPECT_EQ(c.stage_skip.v[0], 2);
    // Level 5 is level 4 with the predictor-sign threshold on (64): the
    // search stays enabled with the SAD distortion type.
    set_md_search_controls_c(&c, 5);
    EXPECT_EQ(c.search_c.enabled, 1);
    EXPECT_EQ(c.search_c.dist_type, 0u);
    EXPECT_EQ(c.search_c.sign_threshold, 64u);
    EXPECT_EQ(c.search_c.mvp_distance, 25u);
    EXPECT_EQ(c.search_c.result_worse_percent, 32u);
    EXPECT_EQ(c.search_c.window_width, 7);
    set_intra_controls(&c, 4, 2);
    EXPECT_EQ(c.intra.class_limit, 11);
    EXPECT_EQ(c.intra.edge[2], 5);
}

TEST(MdSignalsTest, PassSignals) {
    MdPictures f;
    f.picture(6, 1);
    // The picture levels must be derived before the pass signals, which expand the levels found in
    // md_signals.
    set_picture_md_signals(f.scs.get(), f.pcs.get());
    f.ctx->pd_pass = 0;
    set_md_pass_signals(f.scs.get(), f.pcs.get(), f.ctx.get());
    MdControls &c = f.ctx->ctrls;
    // Pass 0 uses fixed cheap levels here, not those of the picture: the row 15 is what the
    // candidate-count table gives for level 10.
    EXPECT_EQ(c.cand_class_row, 15); // level 10
    EXPECT_EQ(c.txt.enabled, 0);
    EXPECT_EQ(c.rdoq.enabled, 1); // P < 8
    EXPECT_EQ(c.intra.class_limit, 0); // level 7
    EXPECT_EQ(c.cost_weights[1], 1000);
    EXPECT_EQ(c.pd0_flag, 1);
    f.ctx->pd_pass = 1;
    set_md_pass_signals(f.scs.get(), f.pcs.get(), f.ctx.get());
    // The null-record call serves as a lookup of the expected row for the picture's level and
    // leaves the controls under test alone. In pass 1 the picture's own levels apply, in contrast
    // to pass 0 above.
    EXPECT_EQ(c.cand_class_row, set_md_candidate_count_controls(nullptr, f.pcs->md_signals.cand_count_level));
    EXPECT_EQ(c.txt.enabled, f.pcs->md_signals.txt_level != 0);
    EXPECT_EQ(c.cost_weights[1], 995);
    EXPECT_EQ(c.split_similarity.th[1], 15u); // P <= 7: level 1
    EXPECT_EQ(c.pd0_flag, 0);
    // The intra-skip flag takes intra level 0.
    f.pcs->md_signals.intra_skip_flag = 1;
    // The flag is changed in the picture signals only, so the pass signals have to be expanded
    // again before the controls show it.
    set_md_pass_signals(f.scs.get(), f.pcs.get(), f.ctx.get());
    EXPECT_EQ(c.intra.enabled, 0);
    EXPECT_EQ(c.intra.inter_only, 1);
}

TEST(MdSignalsTest, SuperblockSignals) {
    MdPictures f;
    f.scs->static_config.rtc = 1;
    f.picture(9, 1);
    f.ppcs->input_resolution = 3;
    set_picture_md_signals(f.scs.get(), f.pcs.get());
    // The level is overwritten after the picture signals are derived, so that the superblock rule
    // starts from a known 2. A variance of 2999 adds 2 and a variance of 3000 adds nothing, which
    // puts the limit between them.
    f.pcs->md_signals.lpd1_level = 2;
    f.var[0]                     = 2999;
    set_sb_md_signals(f.scs.get(), f.pcs.get(), f.ctx.get());
    EXPECT_EQ(f.ctx->ctrls.lpd1.mode, 1); // 2 + 2 = level 4
    EXPECT_EQ(f.ctx->ctrls.lpd1_mode_value, 2);
    f.var[0] = 3000;
    // The second call works on the same context and must replace the mode of the first, since a
    // thread codes many superblocks with one context.
    set_sb_md_signals(f.scs.get(), f.pcs.get(), f.ctx.get());
    EXPECT_EQ(f.ctx->ctrls.lpd1.mode, 0); // level 2
    // A 128x128 superblock: light PD0 off.
    f.scs->sb_size = 128;
    // The function gets only the picture but depends on the superblock size of the sequence, which
    // is why changing scs is enough here.
    EXPECT_EQ(lpd0_level(f.pcs.get(), 9), 0);
}

} // namespace

namespace {

// The Hadamard path tiles a block with its largest square transform (32x32 at most).
TEST(MdHadamardTest, TilesAndZeroResidual) {
    // The run-time dispatch of the transform kernels has to be set up before the first transform
    // is called.
    setup_common_dsp_rtcd(0);
    setup_aom_dsp_rtcd(0);
    std::vector<uint8_t> src(128 * 128), pred(128 * 128);
    // A fixed seed makes the samples the same in each run. The top byte of the generator is taken
    // because the low bits of such a generator modulo 2^32 repeat after short periods. The
    // prediction continues the sequence, so it differs from the source and the residual is not
    // zero.
    uint32_t             seed = 5;
    for (auto &v : src) v = (uint8_t)((seed = seed * 1103515245u + 12345u) >> 24);
    for (auto &v : pred) v = (uint8_t)((seed = seed * 1103515245u + 12345u) >> 24);
    std::vector<int16_t> residual(128 * 128);
    // 1024 coefficients are 32 x 32, enough for the largest transform. The buffer is reused from
    // tile to tile, so a larger transform would need a larger one.
    std::vector<int32_t> coeff(1024);
    // An offset is row x 128 + column, so 32 * 128 + 32 is the lower right quarter of a 64x64
    // block. Source and prediction move together, while the residual buffer is always passed from
    // its start and serves as scratch space.
    auto satd = [&](size_t off, BlockSize b) {
        return hadamard_path(residual.data(), 128, coeff.data(), src.data() + off, 128, pred.data() + off, 128, b);
    };
    EXPECT_EQ(satd(0, BLOCK_64X64), satd(0, BLOCK_32X32) + satd(32, BLOCK_32X32) + satd(32 * 128, BLOCK_32X32) +
                                        satd(32 * 128 + 32, BLOCK_32X32));
    // The tile is the largest square that fits the shorter side: 8x8 for 16x8, and for 4x16 four
    // 4x4 tiles that lie 4 rows, or 4 * 128 samples, apart.
    EXPECT_EQ(satd(0, BLOCK_16X8), satd(0, BLOCK_8X8) + satd(8, BLOCK_8X8));
    EXPECT_EQ(satd(0, BLOCK_4X16), satd(0, BLOCK_4X4) + satd(4 * 128, BLOCK_4X4) + satd(8 * 128, BLOCK_4X4) +
                                       satd(12 * 128, BLOCK_4X4));
    // A positive cost rules out that the sums above agree merely because both sides are 0.
    EXPECT_GT(satd(0, BLOCK_16X16), 0u);
    EXPECT_EQ(hadamard_path(residual.data(), 128, coeff.data(), src.data(), 128, src.data(), 128, BLOCK_32X32), 0u);
}

} // namespace

namespace {

// Whole tables, typed from the level tables.
TEST(MdControlsTest, WholeTables) {
    MdControls c{};
    const struct {
        uint8_t  en, g0, g1, g2;
        uint32_t count;
        uint16_t th0, th1, v0, v1;
    } txt[11] = {{0, 1, 1, 1, 1, 0, 0, 0, 0},      {1, 6, 6, 6, 6, 0, 0, 0, 0},      {1, 6, 6, 6, 6, 20, 20, 250, 1},
                 {1, 6, 6, 6, 6, 15, 15, 250, 1},  {1, 6, 6, 6, 6, 10, 10, 250, 1},  {1, 6, 6, 6, 6, 10, 5, 100, 1},
                 {1, 6, 5, 6, 6, 10, 5, 100, 1},   {1, 5, 5, 6, 6, 10, 5, 100, 1},   {1, 4, 3, 5, 4, 10, 5, 100, 1},
                 {1, 3, 2, 4, 3, 10, 5, 65, 1},    {1, 2, 1, 3, 2, 10, 5, 50, 1}};
    for (uint8_t l = 0; l < 11; ++l) {
        set_txt_controls(&c, l);
        const auto &t = txt[l];
        EXPECT_EQ(c.txt.enabled, t.en) << (int)l;
        EXPECT_EQ(c.txt.group_counts[0], t.g0) << (int)l;
        EXPECT_EQ(c.txt.group_counts[1], t.g1) << (int)l;
        EXPECT_EQ(c.txt.group_counts[2], t.g2) << (int)l;
        EXPECT_EQ(c.txt.count, t.count) << (int)l;
        EXPECT_EQ(c.txt.value, 0u);
        EXPECT_EQ(c.txt.th[0], t.th0) << (int)l;
        EXPECT_EQ(c.txt.th[1], t.th1) << (int)l;
        EXPECT_EQ(c.txt.v[0], t.v0) << (int)l;
        EXPECT_EQ(c.txt.v[1], t.v1) << (int)l;
    }
    // Each row lists the first seven bytes of the record in member order, and level l is row l -
    // 1. Inserting or reordering members of the OBMC record breaks this comparison even when the
    // values stay right.
    const uint8_t obmc[7][7] = {{1, 128, 128, 0, 0, 16, 1}, {1, 64, 128, 1, 0, 16, 1}, {1, 32, 128, 1, 0, 8, 0},
                                {1, 32, 128, 1, 1, 16, 1},  {1, 32, 32, 4, 1, 8, 0},   {1, 16, 16, 4, 1, 8, 0}};
    for (uint8_t l = 1; l <= 6; ++l) {
        set_obmc_controls(&c, l);
        EXPECT_EQ(memcmp(&c.obmc, obmc[l - 1], 7), 0) << (int)l;
    }
    // The real-time setting changes two levels only: at levels 8 and 9 d is the largest 32-bit
    // value in place of -25, and at level 9 e[1] is 0 in place of 1. The other rows repeat the
    // same values in both columns.
    const struct {
        uint8_t  a[4];
        uint32_t b0, b1;
        uint8_t  cc;
        int32_t  d_rtc, d;
        uint8_t  e_rtc[4], e[4];
        uint32_t f0, f1;
    } sp[10] = {
        {{1, 3, 0, 0}, 2, 0, 0, 0x7fffffff, 0x7fffffff, {0, 0, 0, 0}, {0, 0, 0, 0}, 0x7fffffff, 0},
        {{1, 2, 0, 0}, 2, 0, 0, 0x7fffffff, 0x7fffffff, {0, 0, 4, 18}, {0, 0, 4, 18}, 32, 0},
        {{1, 2, 0, 0}, 2, 0, 0, 0x7fffffff, 0x7fffffff, {0, 0, 4, 18}, {0, 0, 4, 18}, 32, 104},
        {{1, 2, 0, 1}, 2, 0, 0, 0x7fffffff, 0x7fffffff, {0, 0, 4, 18}, {0, 0, 4, 18}, 32, 104},
        {{1, 2, 0, 1}, 2, 0, 0, 0x7fffffff, 0x7fffffff, {0, 0, 4, 18}, {0, 0, 4, 18}, 32, 110},
        {{1, 2, 1, 1}, 1, 0, 0, 0x7fffffff, 0x7fffffff, {3, 0, 4, 12}, {3, 0, 4, 12}, 32, 110},
        {{1, 2, 1, 1}, 1, 50, 2, 0x7fffffff, 0x7fffffff, {3, 0, 4, 12}, {3, 0, 4, 12}, 32, 110},
        {{1, 2, 1, 1}, 1, 100, 2, 0x7fffffff, -25, {4, 0, 4, 12}, {4, 0, 4, 12}, 32, 110},
        {{1, 2, 1, 1}, 1, 100, 2, 0x7fffffff, -25, {4, 0, 4, 12}, {4, 1, 4, 12}, 32, 110},
        {{1, 2, 2, 1}, 1, 100, 2, -25, -25, {4, 1, 4, 12}, {4, 1, 4, 12}, 32, 110}};
    for (uint8_t rtc = 0; rtc < 2; ++rtc)
        for (uint8_t l = 1; l <= 10; ++l) {
            set_subpel_controls(&c, l, rtc);
            const auto &s = sp[l - 1];
            EXPECT_EQ(memcmp(c.subpel.a, s.a, 4), 0) << (int)l;
            EXPECT_EQ(c.subpel.b[0], s.b0);
            EXPECT_EQ(c.subpel.b[1], s.b1);
            EXPECT_EQ(c.subpel.c, s.cc);
            EXPECT_EQ(c.subpel.d, rtc ? s.d_rtc : s.d) << (int)l << " rtc " << (int)rtc;
            EXPECT_EQ(memcmp(c.subpel.e, rtc ? s.e_rtc : s.e, 4), 0) << (int)l << " rtc " << (int)rtc;
            EXPECT_EQ(c.subpel.f[0], s.f0);
            EXPECT_EQ(c.subpel.f[1], s.f1);
        }
    const uint8_t rs[5][5] = {{0, 0, 0, 8, 2}, {1, 1, 1, 0, 1}, {1, 0, 1, 0, 2}, {1, 0, 2, 0, 2}, {0, 0, 2, 0, 2}};
    for (uint8_t l = 0; l < 5; ++l) {
        set_residual_shortcut_controls(&c, l);
        EXPECT_EQ(memcmp(c.residual_shortcut.v, rs[l], 5), 0) << (int)l;
    }
    const uint8_t intra[8][3] = {{0, 0, 0}, {1, 12, 1}, {1, 12, 2}, {1, 12, 2}, {1, 11, 3}, {1, 9, 4}, {1, 9, 4},
                                 {1, 0, 0}};
    for (uint8_t l = 0; l < 8; ++l) {
        // The last argument is 1 for all levels, and edge[0] is expected to be 25 even at level 0,
        // so it does not depend on the intra level.
        set_intra_controls(&c, l, 1);
        EXPECT_EQ(c.intra.enabled, intra[l][0]);
        EXPECT_EQ(c.intra.class_limit, intra[l][1]);
        EXPECT_EQ(c.intra.mode, intra[l][2]);
        EXPECT_EQ(c.intra.edge[0], 25);
    }
    const struct {
        uint8_t  a[4], b[2];
        uint32_t v[3];
    } txs[5] = {{{0, 0, 0, 0}, {0, 0}, {0, 0, 0}},
                {{1, 1, 2, 2}, {2, 2}, {0, 0, 0}},
                {{1, 1, 2, 2}, {1, 1}, {0, 0, 0}},
                {{1, 1, 1, 0}, {1, 0}, {3, 3, 0}},
                {{1, 2, 1, 1}, {0, 0}, {4, 4, 100}}};
    for (uint8_t l = 0; l < 5; ++l) {
        set_txs_controls(&c, l);
        const TxsControls &t = c.txs;
        // The members are copied by name into arrays, so this comparison does not depend on how
        // the record is laid out or padded.
        const uint8_t      a[4] = {t.enabled, t.min_coeff_count, t.depth_limit_intra_square, t.depth_limit_intra_nsq};
        const uint8_t      b[2] = {t.depth_limit_inter_square, t.depth_limit_inter_nsq};
        const uint32_t     v[3] = {t.txt_depth1_reduction, t.txt_depth2_reduction, t.depth_exit_percent};
        EXPECT_EQ(memcmp(a, txs[l].a, 4), 0) << (int)l;
        EXPECT_EQ(memcmp(b, txs[l].b, 2), 0) << (int)l;
        EXPECT_EQ(memcmp(v, txs[l].v, sizeof(txs[l].v)), 0) << (int)l;
    }
    // Depth refinement: the fields levels 7 and 8 add.
    set_depth_refine_controls(&c, 8);
    EXPECT_EQ(c.depth_refine.r[0], 10);
    EXPECT_EQ(c.depth_refine.q[2], 144);
    EXPECT_EQ(c.depth_refine.limits[1], 0x7fffffff);
    EXPECT_EQ(c.depth_refine.t[0], 25u);
    EXPECT_EQ(c.depth_refine.z, 0u);
    // Level 5 is set directly after level 8 on one record, so q[2] would still read 144 if the
    // expander left it alone.
    set_depth_refine_controls(&c, 5);
    EXPECT_EQ(c.depth_refine.u[0], 2);
    EXPECT_EQ(c.depth_refine.r[1], 255);
    EXPECT_EQ(c.depth_refine.q[2], 0); // a dash at level 5: off, not kept from level 8
}

// The record lives in a thread's context: a level must not depend on the
// level the thread's last superblock used (the reference block-size rule of
// levels 7 and 8 once stayed on for the next superblocks at slower levels,
// so packets changed with the number of threads).
TEST(MdControlsTest, DepthRefinementLevelsDoNotInheritTheLastLevel) {
    // Level 9 is left out: it writes the mode alone, so its other fields do depend on the level
    // before it.
    for (uint8_t level = 1; level <= 8; ++level) {
        MdControls fresh{};
        set_depth_refine_controls(&fresh, level);
        RefinementPruning want;
        // The comparison is made twice, on the raw record and on the pruning settings derived from
        // it, so a failure tells whether the stored fields or only their translation differ.
        refinement_pruning_of(&fresh.depth_refine, &want);
        // The earlier levels include 7 and 8, which switch on the reference block-size rule, and
        // the slower 1 and 6, which do not, so both directions of a change are tried.
        for (uint8_t before : {1, 6, 7, 8}) {
            SCOPED_TRACE(::testing::Message() << "level " << (int)level << " after " << (int)before);
            MdControls c{};
            set_depth_refine_controls(&c, before);
            set_depth_refine_controls(&c, level);
            // A byte comparison is possible because both contexts start zeroed, which makes bytes
            // that no setter writes equal on both sides.
            EXPECT_EQ(memcmp(&c.depth_refine, &fresh.depth_refine, sizeof(c.depth_refine)), 0);
            RefinementPruning got;
            refinement_pruning_of(&c.depth_refine, &got);
            EXPECT_EQ(got.ref_block_size, want.ref_block_size);
            EXPECT_EQ(got.band_enabled, want.band_enabled);
            EXPECT_EQ(got.band_count, want.band_count);
            EXPECT_EQ(memcmp(got.band, want.band, sizeof(got.band)), 0);
        }
        // Only the fastest levels weigh the references' block sizes.
        EXPECT_EQ(want.ref_block_size, level >= 7 ? 1 : 0) << (int)level;
    }
}

// The same for the other per-thread records whose levels leave fields unset:
// a level set after any other level equals the level set in a fresh context
// (real-time pictures at reference-pruning levels 2 and 6 once got level 3's
// threshold_by_kind[1] = 30 or 0 depending on what the thread had coded before).
TEST(MdControlsTest, PerThreadRecordsDoNotInheritTheLastLevel) {
    // Each entry describes one record: the number of levels to try from 0 up, a setter with one
    // common signature, and the byte range of the record within MdControls. The lambdas capture
    // nothing, which is what lets them convert to plain function pointers.
    struct Setter {
        const char *name;
        uint8_t     levels;
        void (*set)(MdControls *, uint8_t);
        size_t offset, size;
    };
    static const Setter setters[] = {
        {"ref pruning", 9, [](MdControls *c, uint8_t l) { set_ref_pruning_controls(c, l); },
         offsetof(MdControls, ref_pruning), sizeof(RefPruningControls)},
        {"warped", 5, [](MdControls *c, uint8_t l) { set_warped_controls(c, l); }, offsetof(MdControls, warped),
         sizeof(WarpedControls)},
        {"compound", 5, [](MdControls *c, uint8_t l) { set_compound_controls(c, l); },
         offsetof(MdControls, compound), sizeof(CompoundControls)},
        {"full loop", 3, [](MdControls *c, uint8_t l) { set_full_loop_controls(c, l); },
         offsetof(MdControls, full_loop), sizeof(FullLoopControls)},
        {"sub-pel", 11, [](MdControls *c, uint8_t l) { set_subpel_controls(c, l, 0); }, offsetof(MdControls, subpel),
         sizeof(SubpelControls)},
        {"sub-pel rtc", 11, [](MdControls *c, uint8_t l) { set_subpel_controls(c, l, 1); },
         offsetof(MdControls, subpel), sizeof(SubpelControls)},
        {"sub-pel refinement", 3, [](MdControls *c, uint8_t l) { set_subpel_refine_controls(c, l); },
         offsetof(MdControls, subpel_refine), sizeof(SubpelRefineControls)},
        {"extra candidates", 6, [](MdControls *c, uint8_t l) { set_md_extra_candidates_controls(c, l); },
         offsetof(MdControls, extra_cand), sizeof(ExtraCandControls)},
        {"rdoq", 6, [](MdControls *c, uint8_t l) { set_rdoq_controls(c, l, 0); }, offsetof(MdControls, rdoq),
         sizeof(MdRdoqControls)},
        {"rdoq rtc", 6, [](MdControls *c, uint8_t l) { set_rdoq_controls(c, l, 1); }, offsetof(MdControls, rdoq),
         sizeof(MdRdoqControls)},
        // Search controls B have levels 0 and 2 only.
        {"search b", 2, [](MdControls *c, uint8_t l) { set_md_search_controls_b(c, l ? 2 : 0); },
         offsetof(MdControls, search_b), sizeof(MdSearchControlsB)},
        {"search c", 6, [](MdControls *c, uint8_t l) { set_md_search_controls_c(c, l); },
         offsetof(MdControls, search_c), sizeof(MdSearchControlsC)},
    };
    for (const Setter &s : setters)
        for (uint8_t level = 0; level < s.levels; ++level) {
            MdControls fresh{};
            s.set(&fresh, level);
            // All ordered pairs of levels are tried, including a level after itself. For sub-pel
            // with 11 levels that makes 121 pairs, so a field forgotten in a single row is found
            // whichever row had set it.
            for (uint8_t before = 0; before < s.levels; ++before) {
                SCOPED_TRACE(::testing::Message()
                             << s.name << " level " << (int)level << " after " << (int)before);
                MdControls c{};
                s.set(&c, before);
                s.set(&c, level);
                // Only the byte range of the record under test is compared, so a failure points to
                // that record and not to some other part of the controls.
                EXPECT_EQ(memcmp(reinterpret_cast<const char *>(&c) + s.offset,
                                 reinterpret_cast<const char *>(&fresh) + s.offset, s.size),
                          0);
            }
        }
    // The sub-pel refinement's full-pel bias at level 1 is fresh after level 2's 104.
    MdControls r{};
    set_subpel_refine_controls(&r, 2);
    set_subpel_refine_controls(&r, 1);
    EXPECT_EQ(r.subpel_refine.g[1], 0u);
    // The real-time case itself: level 2 or 6 after level 3 does not prune with level 3's threshold_by_kind[1].
    MdControls c{};
    // Level 3 is set first because it is the one that writes a threshold for kind 1; after level 2
    // or 6 that threshold must be 0 again.
    set_ref_pruning_controls(&c, 3);
    set_ref_pruning_controls(&c, 2);
    EXPECT_EQ(c.ref_pruning.threshold_by_kind[1], 0u);
    set_ref_pruning_controls(&c, 3);
    set_ref_pruning_controls(&c, 6);
    EXPECT_EQ(c.ref_pruning.threshold_by_kind[1], 0u);
}

// The light passes' levels leave fields unset, but their detectors walk down
// from the level's mode only while a stage is enabled, and every level writes
// the stages it reaches: what the detectors see is a fresh context's, whatever
// the thread set before (a stage they reached with a kept threshold would
// lower superblocks by the thread's history). The stages' edge thresholds e3
// and e5 are never written: 0 in every context.
TEST(MdControlsTest, LightPassDetectorsSeeOnlyWhatTheirLevelWrites) {
    // The lowest stage a walk from the mode reads: the first one disabled.
    auto reached = [](const uint8_t *enabled, int32_t mode) {
        // The walk goes down while stages are enabled and returns the first disabled one. With
        // stages 1 to 3 enabled, stage 0 disabled and mode 3 it returns 0; if stage 0 is enabled
        // too it returns -1. The test low >= 0 comes first so that enabled[-1] is never read.
        int32_t low = mode;
        while (low >= 0 && enabled[low]) --low;
        return low;
    };
    for (uint8_t level = 0; level <= 8; ++level) {
        MdControls fresh{};
        set_lpd0_controls(&fresh, level, 0);
        LightPd0Level want[LIGHT_PD_LEVELS];
        light_pd0_levels_of(&fresh.lpd0, want);
        // The value -1 stands for no earlier level: the record then holds only the 0x5A fill,
        // which acts as the worst kind of leftover.
        for (int before = -1; before <= 8; ++before) {
            SCOPED_TRACE(::testing::Message() << "light PD0 level " << (int)level << " after " << before);
            MdControls c;
            memset(&c, 0x5A, sizeof(c));
            if (before >= 0)
                set_lpd0_controls(&c, (uint8_t)before, 0);
            set_lpd0_controls(&c, level, 0);
            ASSERT_EQ(c.lpd0.mode, fresh.lpd0.mode);
            // A negative mode means there is no stage to start the walk from, so whatever the
            // remaining fields kept has no effect and is not compared.
            if (c.lpd0.mode < 0)
                continue;
            LightPd0Level got[LIGHT_PD_LEVELS];
            light_pd0_levels_of(&c.lpd0, got);
            // The range is taken from the fresh record, so the expected end of the walk does not
            // depend on the leftovers being tested.
            const int32_t low = reached(fresh.lpd0.k, c.lpd0.mode);
            // The loop includes the disabled stage that ends the walk, since its flag is read too:
            // a leftover 0x5A there would count as enabled and carry the walk further down. The
            // second bound covers a walk that ran through stage 0, where low is -1.
            for (int32_t l = c.lpd0.mode; l >= low && l >= 0; --l) {
                EXPECT_EQ(got[l].enabled, want[l].enabled) << l;
                // A disabled stage ends the walk before its thresholds are read, so they may hold
                // anything.
                if (!want[l].enabled)
                    continue;
                EXPECT_EQ(got[l].use_ref_info, want[l].use_ref_info) << l;
                EXPECT_EQ(got[l].var_th, want[l].var_th) << l;
                EXPECT_EQ(got[l].edge_dist_th, want[l].edge_dist_th) << l;
                EXPECT_EQ(got[l].nbr_shift, want[l].nbr_shift) << l;
            }
        }
    }
    for (uint8_t level = 0; level <= 7; ++level) {
        MdControls fresh{};
        set_lpd1_controls(&fresh, level);
        LightPd1Level want[LIGHT_PD_LEVELS];
        light_pd1_levels_of(&fresh.lpd1, want);
        for (int before = -1; before <= 7; ++before) {
            SCOPED_TRACE(::testing::Message() << "light PD1 level " << (int)level << " after " << before);
            MdControls c;
            memset(&c, 0x5A, sizeof(c));
            // These two thresholds are not written by a level, so the fill would remain in them
            // and the comparison below would fail on a state that a zeroed context cannot have.
            // The checks on the fresh record at the end of the loop confirm that no level sets
            // them to something else.
            c.lpd1.e[3] = c.lpd1.e[5] = 0; // as in every context: nothing writes them
            if (before >= 0)
                set_lpd1_controls(&c, (uint8_t)before);
            set_lpd1_controls(&c, level);
            ASSERT_EQ(c.lpd1.mode, fresh.lpd1.mode);
            if (c.lpd1.mode < 0)
                continue;
            LightPd1Level got[LIGHT_PD_LEVELS];
            light_pd1_levels_of(&c.lpd1, got);
            // The first entries of bytes are the enabled flags of the stages, indexed by stage
            // like k in the first pass, so the same walk applies to both records.
            const int32_t low = reached(fresh.lpd1.bytes, c.lpd1.mode);
            for (int32_t l = c.lpd1.mode; l >= low && l >= 0; --l) {
                EXPECT_EQ(got[l].enabled, want[l].enabled) << l;
                if (!want[l].enabled)
                    continue;
                EXPECT_EQ(got[l].use_ref_info, want[l].use_ref_info) << l;
                EXPECT_EQ(got[l].cost_th_bits, want[l].cost_th_bits) << l;
                EXPECT_EQ(got[l].cost_th_lambda, want[l].cost_th_lambda) << l;
                EXPECT_EQ(got[l].min_coeffs, want[l].min_coeffs) << l;
                EXPECT_EQ(got[l].max_mv, want[l].max_mv) << l;
                EXPECT_EQ(got[l].var_th, want[l].var_th) << l;
                EXPECT_EQ(got[l].edge_dist_th, want[l].edge_dist_th) << l;
                EXPECT_EQ(got[l].nbr_shift, want[l].nbr_shift) << l;
            }
        }
        EXPECT_EQ(fresh.lpd1.e[3], 0u);
        EXPECT_EQ(fresh.lpd1.e[5], 0u);
    }
}

} // namespace
