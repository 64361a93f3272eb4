/*
 * Compares mini-GOP lists, decode orders, scene-change flags and intra decisions with values
 * worked out by hand or by a reference walk of the hierarchy. The list tests look at how a buffer
 * is cut, and the decode-order tests hand single mini-GOPs to the assignment with a prediction
 * structure. The scene-change test chains stages: synthetic pictures become histograms, the
 * detector flags a cut, the flag becomes an intra type, and the intra picture closes the buffer.
 */
#include <vector>

#include "gtest/gtest.h"
#include "support/mini_gop_hierarchy.h"
#include "pipeline/picture_decision_process.h"
#include "lookahead/pred_structure.h"

namespace {

struct Range {
    uint32_t first, last;
    bool     operator==(const Range &o) const { return first == o.first && last == o.last; }
};

std::vector<Range> ranges(uint32_t n, uint32_t levels, bool last_idr, bool ra = true, uint32_t intra = 0) {
    MiniGop        list[MINI_GOP_MAX_COUNT];
    const uint32_t k = build_mini_gop_list(n, levels, last_idr, ra, intra, last_idr, list);
    std::vector<Range> r;
    for (uint32_t i = 0; i < k; ++i) {
        EXPECT_EQ(list[i].length, list[i].end_index - list[i].start_index + 1);
        r.push_back({list[i].start_index, list[i].end_index});
    }
    return r;
}

// The cut takes the largest tree node that fits and goes on with the rest: 11 pictures cannot fill
// 16, so they give 8, 2 and 1. When the last picture is an IDR the full node is given up although
// it would fit, and 32 pictures become 16, 8, 4, 2 and 2.
TEST(MiniGopListTest, BufferCutsIntoHierarchicalMiniGops) {
    struct Case {
        uint32_t           n, levels;
        bool               last_idr;
        std::vector<Range> expect;
    } cases[] = {
        {16, 4, false, {{0, 15}}},
        {11, 4, false, {{0, 7}, {8, 9}, {10, 10}}}, // end of stream after 11 pictures
        {32, 5, true, {{0, 15}, {16, 23}, {24, 27}, {28, 29}, {30, 31}}},
        {32, 5, false, {{0, 31}}},
        {8, 3, true, {{0, 3}, {4, 5}, {6, 7}}},
        {8, 3, false, {{0, 7}}},
        {5, 3, false, {{0, 3}, {4, 4}}},
        {1, 3, false, {{0, 0}}},
        {12, 1, false, {{0, 11}}}, // one level: the buffer stays whole
    };
    for (const Case &c : cases) EXPECT_EQ(ranges(c.n, c.levels, c.last_idr), c.expect) << c.n << "/" << c.levels;
}

TEST(MiniGopListTest, LastMiniGopTakesTheIntraCounts) {
    MiniGop        list[MINI_GOP_MAX_COUNT];
    const uint32_t k = build_mini_gop_list(32, 5, 1, 1, 1, 1, list);
    ASSERT_EQ(k, 5u);
    for (uint32_t i = 0; i + 1 < k; ++i) EXPECT_EQ(list[i].intra_count + list[i].idr_count, 0u);
    EXPECT_EQ(list[k - 1].intra_count, 1u);
    EXPECT_EQ(list[k - 1].idr_count, 1u);
    EXPECT_EQ(list[0].hierarchical_levels, 4u);
    EXPECT_EQ(list[4].hierarchical_levels, 1u);
}


class MiniGopDecodeOrderTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(prediction_structure_group_ctor(&group_), 0); }
    void TearDown() override { prediction_structure_group_dtor(&group_); }
    PredictionStructureGroup group_{};
};

TEST_F(MiniGopDecodeOrderTest, RandomAccessFollowsTheHierarchy) {
    for (uint32_t levels = 0; levels <= 5; ++levels) {
        const PredictionStructure *ps = get_prediction_structure(&group_, 2, levels);
        ASSERT_NE(ps, nullptr);
        const uint32_t        n = 1u << levels;
        // order[k] is the display position of the picture decoded k-th. The last picture is seeded
        // by hand because it comes first, at layer 0; hierarchy() appends the others, and the size
        // check confirms that n positions came out.
        std::vector<uint32_t> order{n - 1}, layers(n, 0);
        hierarchy(0, n - 1, 1, order, layers);
        ASSERT_EQ(order.size(), n);
        MiniGop  gop{0, n - 1, n, 0, 0, levels};
        uint64_t base = 100, counter = 100;
        std::vector<uint64_t> dec(n);
        assign_mini_gop_decode_orders(ps, &gop, 1, 0, &base, &counter, dec.data());
        for (uint32_t k = 0; k < n; ++k) {
            EXPECT_EQ(dec[order[k]], 100u + k) << "levels " << levels << " decode " << k;
            EXPECT_EQ(ps->entries[mini_gop_position(ps, order[k])]->temporal_layer_index, layers[order[k]])
                << "levels " << levels << " picture " << order[k];
        }
        EXPECT_EQ(base, 100u + n);
        EXPECT_EQ(counter, 100u + n);
    }
}

// Each case breaks one condition for hierarchical order: prediction type 1, 4 pictures where 3
// levels need 8, an IDR, and 1 picture where 4 levels need 16. Base and counter start apart, so
// orders counted from 7 instead of 40 would fail.
TEST_F(MiniGopDecodeOrderTest, DisplayOrderWhenNotAFullRandomAccessMiniGop) {
    struct Case {
        uint32_t type, levels, length;
        bool     idr;
    } cases[] = {{1, 3, 8, false}, {2, 3, 4, false}, {2, 3, 8, true}, {2, 4, 1, false}};
    for (const Case &c : cases) {
        const PredictionStructure *ps = get_prediction_structure(&group_, c.type, c.levels);
        MiniGop                    gop{0, c.length - 1, c.length, c.idr, c.idr, c.levels};
        uint64_t                   base = 7, counter = 40;
        std::vector<uint64_t>      dec(c.length);
        assign_mini_gop_decode_orders(ps, &gop, c.type == 2, c.idr, &base, &counter, dec.data());
        for (uint32_t j = 0; j < c.length; ++j) EXPECT_EQ(dec[j], 40u + j) << c.type << "/" << c.length;
    }
}

} // namespace

#include "lookahead/picture_analysis.h"
#include "support/test_buffer_utils.h"

namespace {

// Real histograms of sixteenth-resolution pictures of a 1920x1080 input:
// flat scenes with a little noise.
struct Analysed {
    std::vector<std::vector<uint32_t>> bins = std::vector<std::vector<uint32_t>>(16, std::vector<uint32_t>(256));
    uint64_t                           means[16];
    // Points into the heap storage of bins. Moving an Analysed hands that storage over and the
    // pointers stay valid, which the growing vector in run() relies on; a copy would still point
    // at the bins of its source.
    const uint32_t                    *ptrs[16];
};

Analysed analyse(int level, RYXRandom &rnd) {
    const uint32_t w = 480, h = 270;
    std::vector<uint8_t> pic(w * h);
    for (auto &p : pic) p = (uint8_t)(level + rnd.random());
    Analysed a;
    uint32_t *out[16];
    for (int i = 0; i < 16; ++i) out[i] = a.bins[i].data();
    compute_region_histograms(pic.data(), w, w, h, 4, 4, 1, out, a.means);
    for (int i = 0; i < 16; ++i) a.ptrs[i] = a.bins[i].data();
    return a;
}

// Runs the detector over the levels of consecutive pictures; the result for each picture after the first.
std::vector<uint8_t> run(const std::vector<int> &levels) {
    RYXRandom             rnd(0, 6);
    std::vector<Analysed> pics;
    for (int l : levels) pics.push_back(analyse(l, rnd));
    // The running values and the restart flag outlive each call, so the pictures must be fed in
    // display order.
    uint32_t             running[16] = {};
    uint8_t              reinit      = 1;
    std::vector<uint8_t> out;
    // A decision needs both neighbours, so the first and last pictures get none: 8 levels give 6
    // results, and entry k - 1 belongs to picture k. A cut at picture 4 shows up as entry 3.
    for (size_t k = 1; k + 1 < pics.size(); ++k)
        out.push_back(detect_scene_change(pics[k - 1].ptrs, pics[k].ptrs, pics[k - 1].means, pics[k].means,
                                          pics[k + 1].means, 4, 4, 1920, 1080, running, &reinit));
    return out;
}

TEST(SceneChangeTest, CutIsDetectedFlashIsNot) {
    // A cut at picture 4.
    EXPECT_EQ(run({60, 60, 61, 60, 180, 180, 181, 180}), (std::vector<uint8_t>{0, 0, 0, 1, 0, 0}));
    // One bright picture between two alike ones.
    EXPECT_EQ(run({60, 60, 61, 60, 200, 60, 61, 60}), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0}));
    // The cut makes an intra picture of the refresh type, which closes the buffer.
    struct Case {
        uint32_t refresh_type;
        uint8_t  idr, cra;
    } types[] = {{1, 0, 1}, {2, 1, 0}};
    // flags[k] belongs to picture k + 1, whose one-based position is k + 2. Positions run from 2
    // to 7, short of the period of 64 and of the 16 pictures that fill 4 levels, so the scene flag
    // alone can make an intra picture or close the buffer.
    for (const Case &c : types) {
        const std::vector<uint8_t> flags = run({60, 60, 61, 60, 180, 180, 181, 180});
        for (size_t k = 0; k < flags.size(); ++k) {
            uint8_t idr, cra;
            decide_picture_intra_type(0, 64, c.refresh_type, (uint32_t)k + 2, flags[k], 255, &idr, &cra);
            EXPECT_EQ(idr, flags[k] ? c.idr : 0) << k;
            EXPECT_EQ(cra, flags[k] ? c.cra : 0) << k;
            EXPECT_EQ(pre_assignment_buffer_closes(idr + cra, (uint32_t)k + 2, 4, 0, 0), flags[k]) << k;
        }
    }
    // Steady content.
    EXPECT_EQ(run({90, 90, 90, 90, 90, 90}), (std::vector<uint8_t>{0, 0, 0, 0}));
}

} // namespace

namespace {

// Refresh type 1 turns a due period into a CRA and type 2 into an IDR, at position 8 but not at 7.
// Picture type 3, or a scene change under period -1, gives an IDR with type 2 and nothing with
// type 1. All-intra gives an IDR off the period too.
TEST(PictureIntraTypeTest, PeriodKeyRequestAndAllIntra) {
    struct Case {
        uint8_t  all_intra;
        int32_t  period;
        uint32_t refresh, position;
        uint8_t  scene;
        uint32_t pic_type;
        uint8_t  idr, cra;
    } cases[] = {
        {0, 8, 1, 8, 0, 255, 0, 1}, {0, 8, 1, 7, 0, 255, 0, 0}, {0, 8, 2, 8, 0, 255, 1, 0},
        {0, 8, 2, 3, 0, 3, 1, 0},   {0, 8, 1, 3, 0, 3, 0, 0},   {0, -1, 1, 3, 1, 255, 0, 0},
        {0, -1, 2, 3, 1, 255, 1, 0}, {1, 8, 1, 3, 0, 255, 1, 0},
    };
    for (const Case &c : cases) {
        uint8_t idr, cra;
        decide_picture_intra_type(c.all_intra, c.period, c.refresh, c.position, c.scene, c.pic_type, &idr, &cra);
        EXPECT_EQ(idr, c.idr) << c.period << "/" << c.refresh << "/" << c.position;
        EXPECT_EQ(cra, c.cra) << c.period << "/" << c.refresh << "/" << c.position;
    }
    EXPECT_TRUE(pre_assignment_buffer_closes(0, 16, 4, 0, 0));
    EXPECT_FALSE(pre_assignment_buffer_closes(0, 15, 4, 0, 0));
    EXPECT_TRUE(pre_assignment_buffer_closes(0, 3, 4, 1, 0));
    EXPECT_TRUE(pre_assignment_buffer_closes(0, 1, 4, 0, 1));
}

} // namespace
