/*
 * Segmentation: "aq-mode" switches variance segmentation on, the variance
 * bands and qindex deltas follow the picture's 8x8 variances, blocks map to
 * the segment of their variance (rectangular blocks by the entries they
 * cover) or of a region-of-interest map, and never to a segment whose qindex
 * would not stay positive.
 */
#include <algorithm>
#include <vector>

#include "common/av1_tables.h"
#include "gtest/gtest.h"
#include "support/md_test_helpers.h"
#include "rate_control/segmentation.h"
#include "support/test_txfm_reference.h"

namespace {

/* A picture of cols x rows 64x64 areas with their 85 variances each. */
struct SegPicture {
    md_test::MdPicture                 pic;
    std::vector<std::vector<uint16_t>> records;
    std::vector<uint16_t *>            rows;
    SegPicture(uint16_t cols, uint16_t area_rows) : records(cols * area_rows, std::vector<uint16_t>(85, 0)) {
        setup_dispatch_c_only();
        for (auto &r : records) rows.push_back(r.data());
        pic.ppcs->variance          = rows.data();
        pic.ppcs->b64_total_count   = (uint16_t)(cols * area_rows);
        pic.ppcs->pic_width_in_b64  = cols;
        pic.ppcs->pic_height_in_b64 = area_rows;
        pic.ppcs->frame_width       = (uint16_t)(cols * 64);
        pic.ppcs->frame_height      = (uint16_t)(area_rows * 64);
    }
    SegmentationParams &params() { return pic.ppcs->segmentation_params; }
    /* The segment of a w x h block at (x, y) of the superblock at (sb_x, sb_y). */
    uint8_t segment(uint32_t sb_x, uint32_t sb_y, uint8_t x, uint8_t y, uint8_t w, uint8_t h, uint8_t base_q,
                    const RoiSegmentMap *roi, uint8_t start = 0xEE) {
        pic.sb.org_x = sb_x, pic.sb.org_y = sb_y;
        pic.geom.origin_x = x, pic.geom.origin_y = y, pic.geom.width = w, pic.geom.height = h;
        uint8_t id = start;
        assign_segment_id_by_variance(&pic.geom, &pic.sb, base_q, roi, &id);
        return id;
    }
};

TEST(Segmentation, AqModeSwitchesVarianceSegmentation) {
    for (uint8_t aq : {0, 1, 2}) {
        SegPicture p(2, 1);
        for (auto &r : p.records) std::fill(r.begin(), r.end(), 100);
        p.pic.scs->static_config.enable_adaptive_quantization = aq;
        setup_segmentation(p.pic.pcs.get(), p.pic.scs.get());
        const SegmentationParams &s = p.params();
        if (aq != 1) {
            EXPECT_EQ(s.segmentation_enabled, 0) << (int)aq;
            EXPECT_EQ(s.feature_enabled[0][0], 0);
            EXPECT_EQ(s.variance_bin_edge[7], 0);
            continue;
        }
        EXPECT_EQ(s.segmentation_enabled, 1);
        EXPECT_EQ(s.segmentation_update_map, 1);
        EXPECT_EQ(s.segmentation_temporal_update, 0);
        EXPECT_EQ(s.segmentation_update_data, 1);
        for (int k = 0; k < MAX_SEGMENTS; ++k) EXPECT_EQ(s.feature_enabled[k][SEG_LVL_ALT_Q], 1);
        EXPECT_EQ(s.last_active_seg_id, 7);
        EXPECT_EQ(s.seg_id_pre_skip, 0);
    }
}

/* Per superblock: the value of all 8x8 variances, and optionally one 8x8 block set apart. */
struct VarianceCase {
    const char *name;
    uint16_t    sb_value[2];
    int         odd_sb, odd_index;
    uint16_t    odd_value;
    uint16_t    thresholds[MAX_SEGMENTS];
    int16_t     deltas[MAX_SEGMENTS];
};

TEST(Segmentation, ThresholdsAndDeltasFromVariances) {
    const VarianceCase cases[] = {
        /* mn = mx = avg = 100: e = f = d = 6, step 1. */
        {"uniform", {100, 100}, -1, 0, 0,
         {16384, 8192, 4096, 2048, 1024, 512, 256, 128}, {8, 6, 4, 2, 0, -2, -4, -6}},
        /* Means 100 and 300 average to 200: d = 7. */
        {"two means", {100, 300}, -1, 0, 0,
         {16384, 8192, 4096, 2048, 1024, 512, 256, 128}, {6, 4, 2, 0, -2, -4, -6, -8}},
        /* e = 9: the two widest bands reach 1 << 16 and read 0. */
        {"wide bands", {600, 600}, -1, 0, 0,
         {0, 0, 32768, 16384, 8192, 4096, 2048, 1024}, {6, 4, 2, 0, -2, -4, -6, -8}},
        /* Logarithms 0 and 15 differ by less than 16: step 1. Means 1023 and 0
         * (d = 8) make every delta negative; segment 0's becomes 0. */
        {"segment 0 never negative", {0, 0}, 0, 30, 65535,
         {256, 128, 64, 32, 16, 8, 4, 2}, {0, -4, -6, -8, -10, -12, -14, -14}},
    };
    for (const VarianceCase &c : cases) {
        SegPicture p(2, 1);
        for (int sb = 0; sb < 2; ++sb) std::fill(p.records[sb].begin() + 21, p.records[sb].end(), c.sb_value[sb]);
        if (c.odd_sb >= 0)
            p.records[c.odd_sb][21 + c.odd_index] = c.odd_value;
        derive_variance_segments(p.pic.ppcs.get());
        for (int k = 0; k < MAX_SEGMENTS; ++k) {
            EXPECT_EQ(p.params().variance_bin_edge[k], c.thresholds[k]) << c.name << " T" << k;
            EXPECT_EQ(p.params().feature_data[k][SEG_LVL_ALT_Q], c.deltas[k]) << c.name << " delta " << k;
        }
    }
}

TEST(Segmentation, RectangularBlockVarianceLookup) {
    std::vector<uint16_t> v(85);
    for (int i = 0; i < 85; ++i) v[i] = (uint16_t)(100 + 7 * i);
    struct Case {
        uint8_t  x, y, w, h;
        uint16_t expected;
    };
    auto       e = [&](int i) { return v[i]; };
    auto       m = [&](int i, int j) { return (uint16_t)((v[i] + v[j]) / 2); };
    const Case cases[] = {
        {8, 16, 8, 8, e(38)},     {12, 4, 4, 4, e(22)},     {60, 56, 4, 8, e(84)},    {56, 60, 8, 4, e(84)},
        {48, 16, 16, 16, e(12)},  {0, 32, 32, 32, e(3)},    {0, 0, 64, 64, e(0)},     {0, 0, 128, 128, e(0)},
        {8, 16, 8, 16, m(38, 46)}, {16, 40, 16, 8, m(63, 64)}, {16, 32, 16, 32, m(14, 18)},
        {32, 16, 32, 16, m(11, 12)}, {32, 0, 32, 64, m(2, 4)}, {0, 32, 64, 32, m(3, 4)},
        {4, 32, 4, 16, e(13)},    {48, 60, 16, 4, e(20)},   {40, 0, 8, 32, e(2)},     {0, 56, 32, 8, e(3)},
        {16, 0, 16, 64, e(0)},    {0, 48, 64, 16, e(0)},    {0, 0, 128, 64, e(0)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(block_variance(v.data(), c.x, c.y, c.w, c.h), c.expected)
            << (int)c.w << "x" << (int)c.h << " at " << (int)c.x << "," << (int)c.y;
}

TEST(Segmentation, VarianceSegmentOfBlock) {
    SegPicture         p(2, 1);
    SegmentationParams &s = p.params();
    const uint16_t     t[MAX_SEGMENTS] = {16384, 8192, 4096, 2048, 1024, 512, 256, 128};
    const int16_t      d[MAX_SEGMENTS] = {8, 6, 4, 2, 0, -2, -4, -6};
    for (int k = 0; k < MAX_SEGMENTS; ++k) s.variance_bin_edge[k] = t[k], s.feature_data[k][0] = d[k];
    struct Case {
        uint16_t variance;
        uint8_t  base_q, expected;
    };
    const Case cases[] = {
        {100, 100, 7}, {128, 100, 7}, {129, 100, 6}, {3000, 100, 2}, {20000, 100, 0},
        {100, 5, 6},   /* segment 7 would reach qindex -1 */
        {100, 2, 4},   /* 7, 6 negative, 5 exactly 0 */
        {0, 0, 3},   /* down to segment 3, the first above qindex 0 */
    };
    for (const Case &c : cases) {
        /* The superblock at (64, 0) reads the second area's record. */
        p.records[0][0] = 65535;
        p.records[1][0] = c.variance;
        EXPECT_EQ(p.segment(64, 0, 0, 0, 64, 64, c.base_q, nullptr), c.expected) << c.variance << " " << (int)c.base_q;
    }
    /* A block of a 128x128 superblock reads the 64x64 area it lies in. */
    p.records[1][3] = 1000;
    EXPECT_EQ(p.segment(0, 0, 64, 32, 32, 32, 100, nullptr), 4);
}

TEST(Segmentation, RegionOfInterestSegmentOfBlock) {
    SegPicture         p(2, 2);
    SegmentationParams &s = p.params();
    const int16_t      d[MAX_SEGMENTS] = {0, 0, -50, -200, 0, 10, 0, 0};
    for (int k = 0; k < MAX_SEGMENTS; ++k) s.feature_data[k][0] = d[k];
    const uint8_t       map[4] = {3, 5, 1, 9};
    const RoiSegmentMap roi    = {5, {0}, map, 128, 128};
    struct Case {
        uint32_t sb_x, sb_y;
        uint8_t  x, y, w, h, expected;
    };
    const Case cases[] = {
        {0, 0, 16, 16, 16, 16, 2},    /* segment 3's qindex would be negative: the next lower one */
        {64, 0, 0, 0, 64, 64, 5},     /* 64x64 superblocks: the map entry of the superblock */
        {64, 64, 0, 0, 32, 32, 7},    /* an entry beyond the last segment starts at the last */
        {0, 0, 0, 0, 128, 128, 1},    /* 128x128: the smallest of the four covered entries */
        {0, 0, 64, 0, 64, 128, 5},    /* entries 5 and 9 */
        {0, 0, 0, 0, 128, 64, 2},     /* entries 3 and 5: 3, then lower */
        {0, 0, 64, 64, 64, 64, 7},    /* entry 9 */
    };
    for (const Case &c : cases)
        EXPECT_EQ(p.segment(c.sb_x, c.sb_y, c.x, c.y, c.w, c.h, 100, &roi), c.expected)
            << c.sb_x << "," << c.sb_y << " " << (int)c.x << "," << (int)c.y;
    /* No segment keeps the qindex positive: the id stays as it was. */
    EXPECT_EQ(p.segment(0, 0, 0, 0, 16, 16, 0, &roi, 6), 6);
}

TEST(Segmentation, RegionOfInterestAtPictureEdge) {
    SegPicture    p(3, 1);
    const uint8_t map[3] = {4, 4, 6};
    RoiSegmentMap roi    = {6, {0}, map, 192, 64};
    /* A 128x128 superblock half outside the picture sees only the entry inside. */
    EXPECT_EQ(p.segment(128, 0, 0, 0, 128, 128, 60, &roi), 6);
    EXPECT_EQ(p.segment(0, 0, 0, 0, 128, 128, 60, &roi), 4);
}

/* Loop-filter levels that follow the qindex, as a stand-in for the deblocking service. */
void levels_of_q(PictureControlSet *, int32_t q, int32_t levels[4]) {
    for (int k = 0; k < 4; ++k) levels[k] = q / (4 + k);
}

TEST(Segmentation, RegionOfInterestSetUpCapsIdsAndOffsets) {
    SegPicture    p(2, 2);
    p.pic.ppcs->base_qindex = 100;
    const uint8_t map[4]    = {0, 1, 7, 9};
    const struct Case {
        uint8_t max_id;
        int16_t off[MAX_SEGMENTS];
        int16_t want[MAX_SEGMENTS];
        int     last;
    } cases[] = {
        {3, {-20, 10, 300, -400}, {-20, 10, 255, -255, 0, 0, 0, 0}, 3},
        {12, {1, 2, 3, 4, 5, 6, 7, -300}, {1, 2, 3, 4, 5, 6, 7, -255}, 7},
    };
    for (const Case &c : cases) {
        RoiSegmentMap roi = {c.max_id, {0}, map, 128, 128};
        memcpy(roi.qindex_offset, c.off, sizeof(c.off));
        ASSERT_EQ(setup_roi_segmentation(p.pic.pcs.get(), &roi, levels_of_q), 1);
        const SegmentationParams &s = p.params();
        EXPECT_TRUE(s.segmentation_enabled);
        EXPECT_EQ(s.last_active_seg_id, c.last);
        for (int i = 0; i < MAX_SEGMENTS; ++i) {
            EXPECT_EQ(s.feature_data[i][SEG_LVL_ALT_Q], c.want[i]) << i;
            EXPECT_EQ(s.feature_enabled[i][SEG_LVL_ALT_Q], i <= c.last) << i;
            const int qi = std::min(std::max(100 + c.want[i], 0), 255);
            for (int k = 1; k <= 4; ++k)
                EXPECT_EQ(s.feature_data[i][k], i <= c.last ? qi / (3 + k) - 100 / (3 + k) : 0) << i << " " << k;
        }
    }
}

TEST(Segmentation, RegionMapServesOnlyPicturesOfItsSize) {
    SegPicture    p(2, 2);
    const uint8_t map[4] = {1, 1, 1, 1};
    RoiSegmentMap roi    = {1, {0, 0}, map, 128, 128};
    p.pic.ppcs->frame_width = 64; // the sequence shrank after the map arrived
    EXPECT_EQ(setup_roi_segmentation(p.pic.pcs.get(), &roi, levels_of_q), 0);
    EXPECT_FALSE(p.params().segmentation_enabled);
    EXPECT_EQ(p.segment(0, 0, 0, 0, 16, 16, 100, &roi, 0xEE), 0xEE);
}

TEST(Segmentation, SummaryOfEnabledFeatures) {
    struct Case {
        std::vector<std::pair<int, int>> enabled; /* (segment, feature) */
        uint8_t                          last_active, pre_skip;
    };
    const Case cases[] = {
        {{}, 0, 0},
        {{{3, 0}}, 3, 0},
        {{{2, 5}, {6, 1}}, 6, 1},
        {{{7, 7}}, 7, 1},
        {{{0, 4}, {1, 2}}, 1, 0},
    };
    for (const Case &c : cases) {
        SegmentationParams s{};
        s.last_active_seg_id = 5, s.seg_id_pre_skip = 1;
        for (const auto &e : c.enabled) s.feature_enabled[e.first][e.second] = 1;
        update_segmentation_summary(&s);
        EXPECT_EQ(s.last_active_seg_id, c.last_active) << c.enabled.size();
        EXPECT_EQ(s.seg_id_pre_skip, c.pre_skip) << c.enabled.size();
    }
}

} // namespace

namespace {

// The deblocking levels of an 8-bit key picture for qindex q, from the AV1 AC table.
int key_luma_level(int q) {
    return (int)std::min(std::max(((int64_t)Ac_Qlookup[0][q] * 17563 - 290502) >> 18, (int64_t)0), (int64_t)63);
}
int key_chroma_level(int q) {
    return (int)std::min(std::max((((int64_t)Ac_Qlookup[0][q] * 17563 - 290502) >> 18) / 2, (int64_t)0), (int64_t)63);
}

TEST(Segmentation, RegionMapTakesTheDeblockingLevelDeltasOfItsQindexes) {
    SegPicture p(2, 2);
    p.pic.ppcs->base_qindex       = 120;
    p.pic.ppcs->frame_type        = 0;
    p.pic.ppcs->slice_type        = 1;
    p.pic.scs->encoder_bit_depth  = 8;
    const uint8_t map[4]          = {0, 1, 2, 2};
    RoiSegmentMap roi             = {2, {-60, 0, 90}, map, 128, 128};
    p.pic.ppcs->roi_map           = &roi;
    setup_segmentation(p.pic.pcs.get(), p.pic.scs.get());
    const SegmentationParams &s = p.params();
    ASSERT_TRUE(s.segmentation_enabled);
    for (int i = 0; i <= 2; ++i) {
        const int qi = 120 + roi.qindex_offset[i];
        EXPECT_EQ(s.feature_data[i][1], key_luma_level(qi) - key_luma_level(120)) << i;
        EXPECT_EQ(s.feature_data[i][2], key_luma_level(qi) - key_luma_level(120)) << i;
        EXPECT_EQ(s.feature_data[i][3], key_chroma_level(qi) - key_chroma_level(120)) << i;
        EXPECT_EQ(s.feature_data[i][4], key_chroma_level(qi) - key_chroma_level(120)) << i;
    }
    EXPECT_NE(s.feature_data[2][1], 0);
    p.pic.ppcs->roi_map = nullptr;
}

} // namespace
