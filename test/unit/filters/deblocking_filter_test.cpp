/*
 * Deblocking against the transcription of the AV1 loop filter process on
 * random pictures and mode-information grids: the picture driver and the
 * superblock-by-superblock path, 8 and 10 bits, odd sizes, 64 and 128
 * superblocks, segment features, delta-LF, reference and mode deltas.
 */
#include <string.h>

#include "support/av1_filter_reference.h"
#include "filters/deblocking_filter.h"
#include "gtest/gtest.h"
#include "dsp/rtcd.h"

namespace {

using filter_test::FilterPicture;

// One table row: luma size, bit depth and superblock size, then the settings that configure hands
// to both implementations. The deltas values build on each other, because configure tests them
// with >=, so 3 also brings in what 1 and 2 turn on. In levels, indices 0 and 1 are the luma pair.
struct DlfCase {
    int32_t w, h, bd, sb;
    int32_t levels[4];
    int32_t sharpness;
    int32_t deltas; /* 0 none, 1 reference and mode deltas, 2 plus delta-LF, 3 plus multi delta-LF */
    int32_t segments; /* segment loop-filter features */
};

// Several sizes leave partial superblocks at the right and bottom: 131 samples with 128
// superblocks give a second column only 3 samples wide.
const DlfCase kCases[] = {
    {64, 64, 8, 64, {20, 30, 12, 40}, 0, 0, 0},
    {99, 75, 8, 64, {63, 17, 5, 0}, 3, 1, 0},
    {131, 67, 8, 128, {8, 44, 33, 21}, 5, 2, 1},
    {77, 141, 10, 64, {36, 36, 36, 36}, 7, 3, 1},
    {200, 90, 10, 128, {50, 2, 60, 9}, 1, 1, 1},
    {35, 21, 8, 64, {0, 25, 30, 30}, 0, 1, 0}, /* only the horizontal luma level */
    {45, 37, 10, 128, {0, 0, 40, 40}, 0, 0, 0}, /* both luma levels 0: nothing is filtered */
    {121, 95, 8, 64, {12, 12, 0, 31}, 4, 3, 1},
    {83, 69, 12, 64, {40, 22, 17, 50}, 2, 3, 1},
};

class DeblockingTest : public ::testing::TestWithParam<DlfCase> {
  protected:
    void SetUp() override {
        setup_common_dsp_rtcd(0);
        setup_aom_dsp_rtcd(0);
    }

    // Writes each setting twice, into the library's parameters and into the header the reference
    // process reads. A setting stored on one side only would show up as a picture mismatch. The
    // header is cleared first, so one header can serve two calls in a row.
    static void configure(FilterPicture &pic, const DlfCase &c, av1_ref::LoopFilterHeader *h) {
        memset(h, 0, sizeof(*h));
        LoopFilterParams &lf = pic.ppcs->lf_params;
        for (int32_t i = 0; i < 4; ++i) lf.loop_filter_level[i] = h->loop_filter_level[i] = c.levels[i];
        lf.loop_filter_sharpness = h->loop_filter_sharpness = c.sharpness;
        if (c.deltas >= 1) {
            lf.mode_ref_delta_enabled = 1;
            h->loop_filter_delta_enabled = 1;
            const int8_t ref[8] = {1, 0, -1, -2, 3, -5, 2, -1}, mode[2] = {-2, 4};
            for (int32_t i = 0; i < 8; ++i) lf.ref_deltas[i] = ref[i], h->loop_filter_ref_deltas[i] = ref[i];
            for (int32_t i = 0; i < 2; ++i) lf.mode_deltas[i] = mode[i], h->loop_filter_mode_deltas[i] = mode[i];
        }
        if (c.deltas >= 2) {
            lf.delta_lf_present = 1;
            lf.delta_lf_multi   = c.deltas == 3;
            h->delta_lf_multi   = c.deltas == 3;
            const int8_t d[4]   = {-7, 5, 9, -3};
            for (int32_t i = 0; i < 4; ++i) lf.delta_lf[i] = d[i], h->delta_lf[i] = d[i];
        }
        if (c.segments) {
            SegmentationParams &seg = pic.ppcs->segmentation_params;
            seg.segmentation_enabled = 1;
            h->segmentation_enabled  = 1;
            for (int32_t s = 0; s < 8; ++s)
                for (int32_t f = 1; f <= 4; ++f)
                    if ((s + f) % 3) {
                        // Values stay within -20 to 20, so a segment can raise or lower a level:
                        // segment 2, feature 2 gives (14 + 22) % 41 - 20 = 16, and segment 0,
                        // feature 1 gives -9.
                        const int16_t v       = (int16_t)(((s * 7 + f * 11) % 41) - 20);
                        seg.feature_enabled[s][f] = 1;
                        seg.feature_data[s][f]    = v;
                        h->feature_enabled[s][f]  = 1;
                        h->feature_data[s][f]     = v;
                    }
        }
        // Runs last, when sharpness, levels and deltas are already in the parameters it is given.
        ryx_av1_loop_filter_init(pic.ppcs.get());
    }

    static av1_ref::FrameGeometry geometry(const FilterPicture &pic) {
        return {pic.cm.mi_rows, pic.cm.mi_cols, pic.width, pic.height, 1, 1, pic.bd};
    }

    // ASSERT_EQ returns from this helper at the first differing sample, so a bad picture prints
    // one position rather than thousands, and the calling test carries on.
    static void expect_equal(const filter_test::Frame &want, const filter_test::Frame &got) {
        for (int32_t p = 0; p < 3; ++p)
            for (int32_t y = 0; y < want.p[p].height; ++y)
                for (int32_t x = 0; x < want.p[p].width; ++x)
                    ASSERT_EQ(want.p[p].at(y, x), got.p[p].at(y, x)) << "plane " << p << " y " << y << " x " << x;
    }
};

TEST_P(DeblockingTest, PictureAndSuperblockPathsEqualTheLoopFilterProcess) {
    const DlfCase &c = GetParam();
    bool changed = false;
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        // The same seed expression builds copy further down, which gives the two library paths
        // identical input.
        FilterPicture             pic(c.w, c.h, c.bd, c.sb, seed * 977 + (uint32_t)c.w);
        av1_ref::LoopFilterHeader h;
        configure(pic, c, &h);
        // The reference filters this snapshot in place, so pic still holds unfiltered samples when
        // the picture driver runs.
        filter_test::Frame want = pic.snapshot();
        const filter_test::Frame before = want;
        av1_ref::loop_filter(want, [&](int32_t r, int32_t col) { return pic.mi(r, col); }, h, geometry(pic));

        FilterPicture copy(c.w, c.h, c.bd, c.sb, seed * 977 + (uint32_t)c.w);
        configure(copy, c, &h);

        ryx_av1_loop_filter_frame(&pic.recon, pic.pcs.get(), 0, 3);
        expect_equal(want, pic.snapshot());

        // Superblock by superblock, as the encode pass does it.
        ryx_av1_loop_filter_frame_init(&copy.ppcs->lf_params, &copy.ppcs->segmentation_params,
                                       &copy.ppcs->lf_info, 0, 3);
        // Rounded up so that a partial superblock counts: 99 samples with 64 superblocks give (99
        // + 63) / 64 = 2 columns.
        const int32_t sb_cols = (c.w + c.sb - 1) / c.sb, sb_rows = (c.h + c.sb - 1) / c.sb;
        // Positions are passed in units of 4 samples, so superblock 1 of size 64 starts at 16.
        for (int32_t r = 0; r < sb_rows; ++r)
            for (int32_t col = 0; col < sb_cols; ++col)
                ryx_av1_loop_filter_sb(&copy.recon, copy.pcs.get(), r * c.sb / 4, col * c.sb / 4, 0, 3,
                                       col == sb_cols - 1);
        expect_equal(want, copy.snapshot());

        if (!c.levels[0] && !c.levels[1])
            expect_equal(before, pic.snapshot());
        else
            changed |= before.p[0].s != want.p[0].s || before.p[1].s != want.p[1].s;
    }
    // Without this check, a filter and a reference that both did nothing would pass. One changed
    // luma or first-chroma sample in any of the three seeds is enough.
    EXPECT_EQ(c.levels[0] || c.levels[1], changed); // the random content is filtered
}

INSTANTIATE_TEST_SUITE_P(Random, DeblockingTest, ::testing::ValuesIn(kCases));

/* The limits for the two sharpness examples: 0 gives max(1, L), 5 gives min(max(1, L >> 2), 4). */
TEST(DeblockingLimits, SharpnessExamples) {
    LoopFilterInfo lfi{};
    for (int32_t sharp : {0, 5}) {
        // For level 63, sharpness 0 gives a limit of 63 and an mblim of 2 * 65 + 63 = 193, while
        // sharpness 5 caps 63 >> 2 = 15 at 4 and gives 134. Level 0 still gets a limit of 1, so
        // its mblim is 5.
        build_edge_limits(&lfi, sharp);
        for (int32_t l = 0; l < LF_LEVELS; ++l) {
            const int32_t want = sharp == 0 ? (l > 1 ? l : 1) : ((l >> 2) > 1 ? ((l >> 2) < 4 ? (l >> 2) : 4) : 1);
            EXPECT_EQ(want, lfi.lfthr[l].lim[0]) << l;
            EXPECT_EQ(2 * (l + 2) + want, lfi.lfthr[l].mblim[15]) << l;
        }
    }
}

} // namespace
