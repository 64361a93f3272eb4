/*
 * Deblocking level choice: the search leaves the reconstruction as it was
 * and records the distortion of the level it chose; the quantizer guess,
 * sharpness and the reference-based switch-offs follow their rules.
 */
#include <string.h>

#include "RyxAv1ErrorCodes.h"
#include "filters/deblocking_filter.h"
#include "support/log_capture.h"
#include "base/ryx_malloc.h"
#include "support/filter_test_picture.h"
#include "gtest/gtest.h"
#include "transform/quantize.h"
#include "picture/reference_object.h"
#include "dsp/rtcd.h"
#include "base/sys_resource_manager.h"
#include "base/test_seams.h"

namespace {

using filter_test::FilterPicture;

class DeblockingLevelTest : public ::testing::Test {
  public:
    static void SetUpTestSuite() {
        setup_common_dsp_rtcd(0);
        setup_aom_dsp_rtcd(0);
    }

  protected:
    // Repeated before each test, so a dispatch choice made by one test cannot carry over into the
    // next.
    void SetUp() override {
        setup_common_dsp_rtcd(0);
        setup_aom_dsp_rtcd(0);
    }
};

/* A reconstruction, its source (the reconstruction with block edges removed) and up to seven references. */
struct LevelPicture {
    // Both pictures are built from the same size, depth and seed, so they are identical until the
    // constructor filters source.
    FilterPicture   recon, source;
    // The picture control set of recon points at wrappers, and each wrapper points at an entry
    // here. These are addresses inside this object, so a LevelPicture must stay where it was built
    // and must outlive the calls that use it.
    ReferenceObject refs[7]{};
    ObjectWrapper   wrappers[7]{};
    std::vector<uint32_t> me_dist;

    LevelPicture(int32_t w, int32_t h, int32_t bd, uint32_t seed) : recon(w, h, bd, 64, seed), source(w, h, bd, 64, seed) {
        // The source is the reconstruction deblocked at level 28 (same picture and grid): deblocking pays.
        LoopFilterParams &slf = source.ppcs->lf_params;
        for (int32_t i = 0; i < 4; ++i) slf.loop_filter_level[i] = 28;
        ryx_av1_loop_filter_init(source.ppcs.get());
        ryx_av1_loop_filter_frame(&source.recon, source.pcs.get(), 0, 3);
        PictureParentControlSet *ppcs = recon.ppcs.get();
        ppcs->b64_total_count         = 4;
        // One distortion value for each of the four blocks announced above. The library gets a
        // bare pointer to this storage, so the vector must not be resized after the constructor.
        me_dist.assign(4, 0);
        ppcs->me_sb_distortion = me_dist.data();
        // The default is an inter frame. Tests that need a key frame set frame_type to 0, and the
        // intra check sets slice_type to 1.
        ppcs->frame_type       = 1;
        ppcs->slice_type       = 0;
        ppcs->dlf_ctrls.dlf_early_exit_convergence = 2;
        for (int32_t i = 0; i < 7; ++i) {
            wrappers[i].payload = &refs[i];
            // Starts negative so that no reference counts as one whose deblocking paid until a
            // test stores a gain.
            refs[i].dlf_gain_permille = -1;
            // The first four references go to list 0 and the other three to list 1: i = 5 lands in
            // [1][1].
            recon.pcs->ref_pic_ptr_array[i < 4 ? 0 : 1][i < 4 ? i : i - 4] = &wrappers[i];
        }
    }
    // Replaces the list of reference types, restarting the count at 0, so a second call does not
    // add to the first.
    void use_references(std::initializer_list<int32_t> types) {
        PictureParentControlSet *ppcs = recon.ppcs.get();
        ppcs->tot_ref_frame_types     = 0;
        for (int32_t t : types) ppcs->ref_frame_type_arr[ppcs->tot_ref_frame_types++] = (uint8_t)t;
    }
};

TEST_F(DeblockingLevelTest, SearchLeavesTheReconstructionAndMeasuresItsChoice) {
    for (int32_t bd : {8, 10}) {
        LevelPicture lp(131, 75, bd, 40 + (uint32_t)bd);
        lp.recon.ppcs->base_qindex = 120;
        // Both distortions start at -1, a value no sum of squares can take, so the later check for
        // a non-negative value proves that the search wrote its result.
        lp.recon.pcs->dlf_unfiltered_distortion = lp.recon.pcs->dlf_filtered_distortion = -1;
        ryx_av1_loop_filter_init(lp.recon.ppcs.get());
        const filter_test::Frame before = lp.recon.snapshot();
        ASSERT_EQ(0, ryx_av1_pick_filter_level(&lp.source.recon, lp.recon.pcs.get(), 0));
        const filter_test::Frame after = lp.recon.snapshot();
        for (int32_t p = 0; p < 3; ++p) EXPECT_EQ(before.p[p].s, after.p[p].s) << "plane " << p;
        const LoopFilterParams &lf = lp.recon.ppcs->lf_params;
        EXPECT_EQ(lf.loop_filter_level[0], lf.loop_filter_level[1]);
        EXPECT_GT(lf.loop_filter_level[0], 0); // the source is smooth across the edges: deblocking pays
        for (int32_t i = 0; i < 4; ++i) {
            EXPECT_GE(lf.loop_filter_level[i], 0);
            EXPECT_LE(lf.loop_filter_level[i], 63);
        }
        // Has to hold before the comparison below, where the value is cast to unsigned and a
        // leftover -1 would become a huge number.
        ASSERT_GE(lp.recon.pcs->dlf_filtered_distortion, 0);
        // Filtering with the chosen luma levels gives the distortion the search recorded.
        LoopFilterParams &mlf  = lp.recon.ppcs->lf_params;
        // Remembers a chroma level, to show that a luma-only filter run leaves the parameters
        // alone.
        const int32_t     keep = mlf.loop_filter_level[2];
        // The plane range 0 to 1 covers luma only, which is what the recorded distortion measures.
        // This call changes the reconstruction, so it must come after the before and after
        // snapshots have been compared.
        ryx_av1_loop_filter_frame(&lp.recon.recon, lp.recon.pcs.get(), 0, 1);
        uint64_t sse = 0;
        for (int32_t y = 0; y < lp.recon.plane_h(0); ++y)
            for (int32_t x = 0; x < lp.recon.plane_w(0); ++x) {
                // The sum needs 64 bits: at 10 bits one squared difference can reach 1023 * 1023 =
                // 1046529, and 131 * 75 = 9825 of them exceed a 32-bit range.
                const int64_t d = lp.recon.get(0, y, x) - lp.source.get(0, y, x);
                sse += (uint64_t)(d * d);
            }
        EXPECT_EQ((uint64_t)lp.recon.pcs->dlf_filtered_distortion, sse);
        EXPECT_EQ(keep, mlf.loop_filter_level[2]);
    }
}

TEST_F(DeblockingLevelTest, SharpnessAndSwitchOff) {
    struct Case {
        int8_t  config;
        uint8_t frame_type, tune;
        int32_t want;
    };
    // Expected results: a negative setting becomes 0 on an inter frame, while a key frame with
    // tune 0 ends higher than its setting (-4 gives 2, 6 gives 7) and stops at 7. With tune 1 the
    // key frame keeps its 3.
    const Case cases[] = {{6, 0, 0, 7}, {6, 1, 0, 6}, {3, 0, 1, 3}, {-4, 1, 0, 0}, {-4, 0, 0, 2}, {7, 0, 0, 7}};
    for (const Case &c : cases) {
        LevelPicture lp(64, 64, 8, 3);
        lp.recon.scs->static_config.sharpness = c.config;
        lp.recon.scs->static_config.tune      = c.tune;
        lp.recon.ppcs->frame_type             = c.frame_type;
        // A marker value, so that a write to the chroma level would be noticed.
        lp.recon.ppcs->lf_params.loop_filter_level[2] = 9;
        ASSERT_EQ(0, ryx_av1_pick_filter_level(&lp.source.recon, lp.recon.pcs.get(), 3));
        EXPECT_EQ(c.want, lp.recon.ppcs->lf_params.loop_filter_sharpness);
        EXPECT_EQ(0, lp.recon.ppcs->lf_params.loop_filter_level[0]);
        EXPECT_EQ(0, lp.recon.ppcs->lf_params.loop_filter_level[1]);
        EXPECT_EQ(9, lp.recon.ppcs->lf_params.loop_filter_level[2]); // chroma untouched
    }
}

TEST_F(DeblockingLevelTest, QuantizerGuess) {
    for (int32_t bd : {8, 10, 12}) {
        for (uint8_t q : {20, 100, 200, 255}) {
            // The 12-bit rows keep a 10-bit picture; just the encoder_bit_depth set below differs.
            LevelPicture lp(64, 64, bd > 8 ? 10 : 8, 5);
            lp.recon.scs->encoder_bit_depth = (uint32_t)bd;
            lp.recon.ppcs->input_resolution = 4;
            const int64_t step = ryx_av1_ac_quant(q, 0, bd);
            int64_t       inter, key;
            if (bd == 8) {
                // A linear fit in fixed point with 18 fraction bits. For a step of 100 the inter
                // guess is (1203400 + 781779) >> 18 = 7, and the key guess is (1756300 - 290502)
                // >> 18 = 5.
                inter = (step * 12034 + 781779) >> 18;
                key   = (step * 17563 - 290502) >> 18;
            } else {
                // The 12-bit form shifts two bits further and has an offset about four times as
                // large, because quantizer steps at 12 bits are about four times those at 10 bits.
                // The level therefore stays on the same 0 to 63 scale.
                inter = bd == 10 ? (step * 20723 + 4584920) >> 20 : (step * 20723 + 18339678) >> 22;
                key   = inter - 4; // deep key frames: 4 below the inter guess
            }
            for (uint8_t ft : {1, 0}) {
                lp.recon.ppcs->frame_type = ft;
                int32_t lv[4];
                ryx_av1_pick_filter_level_by_q(lp.recon.pcs.get(), q, lv);
                const int64_t g = ft == 0 ? key : inter;
                EXPECT_EQ(ryx_clamp64(g, 0, 63), lv[0]) << bd << " " << (int)q;
                EXPECT_EQ(lv[0], lv[1]);
                EXPECT_EQ(ryx_clamp64(g / 2, 0, 63), lv[2]); // half, truncated toward zero
                EXPECT_EQ(lv[2], lv[3]);
            }
        }
    }
    // References with level 0: a level is switched off above the base layer only.
    LevelPicture lp(64, 64, 8, 6);
    lp.use_references({1, 5, 9});
    lp.refs[0].filter_level[0] = 0;
    lp.refs[0].filter_level[1] = 20;
    // Index 0 of refs[4] is not set, so it keeps its initial value like the 0 given to refs[0].
    // The other levels are non-zero in both references, which confines the switch-off to lv[0].
    lp.refs[4].filter_level[1] = 30;
    lp.refs[0].filter_level[2] = lp.refs[4].filter_level[2] = 8;
    lp.refs[0].filter_level[3] = lp.refs[4].filter_level[3] = 8;
    int32_t lv[4];
    lp.recon.ppcs->temporal_layer_index = 0;
    ryx_av1_pick_filter_level_by_q(lp.recon.pcs.get(), 200, lv);
    EXPECT_GT(lv[0], 0);
    // Same picture, references and quantizer as the call before; only the temporal layer differs,
    // so the layer alone explains why lv[0] drops to 0.
    lp.recon.ppcs->temporal_layer_index = 2;
    ryx_av1_pick_filter_level_by_q(lp.recon.pcs.get(), 200, lv);
    EXPECT_EQ(0, lv[0]);
    EXPECT_GT(lv[1], 0);
}

TEST_F(DeblockingLevelTest, ZeroFilterTable) {
    struct Case {
        uint8_t  level, res, layer;
        uint32_t me;
        uint8_t  luma, chroma;
    };
    // Below T both flags are 0, from T up to 2T only luma is kept, and from 2T both are kept. With
    // T = 6000, a distortion of 5000 drops both, 8000 is under 12000 and drops chroma, and 13000
    // keeps both.
    const Case cases[] = {
        {0, 3, 0, 0, 1, 1},       // level 0: never skipped
        {2, 3, 1, 5000, 0, 0},    // T = 2 x 3000
        {2, 3, 1, 8000, 1, 0},    // below 2T
        {2, 3, 1, 13000, 1, 1},
        {1, 0, 0, 99, 0, 0},      // T = 100
        {3, 6, 0, 15000, 1, 0},   // T = 10000
    };
    for (const Case &c : cases) {
        LevelPicture lp(64, 64, 8, 7);
        lp.use_references({1});
        PictureParentControlSet *ppcs              = lp.recon.ppcs.get();
        ppcs->dlf_ctrls.dlf_zero_filter_level      = c.level;
        ppcs->input_resolution                     = c.res;
        ppcs->temporal_layer_index                 = c.layer;
        // With the same value in each block, the mean distortion is exactly the table's number.
        for (uint32_t &d : lp.me_dist) d = c.me;
        uint8_t luma, chroma;
        lf_skip_decision(lp.recon.pcs.get(), 0, &luma, &chroma);
        EXPECT_EQ(c.luma, luma) << (int)c.level << " " << c.me;
        EXPECT_EQ(c.chroma, chroma);
        // A reference whose deblocking paid keeps both.
        lp.refs[0].dlf_gain_permille = 100;
        lf_skip_decision(lp.recon.pcs.get(), 20, &luma, &chroma);
        EXPECT_EQ(1, luma);
        EXPECT_EQ(1, chroma);
        // An intra picture keeps both.
        ppcs->slice_type = 1;
        lf_skip_decision(lp.recon.pcs.get(), 0, &luma, &chroma);
        EXPECT_EQ(1, luma);
    }
}

} // namespace

namespace {

/* A failed trial-picture allocation reports the failure and leaves levels and reconstruction as they were. */
TEST_F(DeblockingLevelTest, TrialAllocationFailure) {
    LevelPicture lp(96, 64, 8, 8);
    // Four different values, so a partial write or a swap between entries would fail the memcmp
    // below.
    int32_t      levels[4] = {11, 12, 13, 14};
    memcpy(lp.recon.ppcs->lf_params.loop_filter_level, levels, sizeof(levels));
    const filter_test::Frame before = lp.recon.snapshot();
    // Fails the first, second and third allocation in turn on the same picture. Each round
    // therefore also relies on the round before having restored everything.
    for (uint64_t k = 1; k <= 3; ++k) {
        int32_t rc;
        {
            LogCapture quiet(RYX_LOG_FATAL);
            ryx_alloc_fail_at(k);
            rc = ryx_av1_pick_filter_level(&lp.source.recon, lp.recon.pcs.get(), 0);
            // Disarmed inside the block, so the snapshot and the checks that follow run with
            // normal allocation.
            ryx_alloc_fail_at(0);
        }
        EXPECT_EQ((int32_t)UD_ErrorInsufficientResources, rc);
        EXPECT_EQ(0, memcmp(levels, lp.recon.ppcs->lf_params.loop_filter_level, sizeof(levels)));
        EXPECT_EQ(before.p[0].s, lp.recon.snapshot().p[0].s);
    }
}

} // namespace
