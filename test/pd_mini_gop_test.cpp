/*
 * Checks how a buffer of pictures is cut into mini-GOPs and how the pictures of one mini-GOP
 * receive decode orders. The list tests compare the ranges and counts from build_mini_gop_list
 * with fixed expectations. The decode-order tests pass hand-made mini-GOPs and a structure from
 * the fixture's group to assign_mini_gop_decode_orders, then compare with a separate recursion or
 * with display order.
 */
#include <vector>

#include "gtest/gtest.h"
#include "pd_process.h"
#include "pred_structure.h"

namespace {

struct Range {
    uint32_t first, last;
    bool     operator==(const Range &o) const { return first == o.first && last == o.last; }
};

// Returns the inclusive index ranges and checks each stored length on the way. last_idr is passed
// twice, as the flag and as the IDR count.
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

// Pieces are the largest powers of two that fit, so 11 pictures become 8, 2 and 1. A closing IDR
// also prevents one full-size piece: 8 pictures at 3 levels split into 4, 2 and 2.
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
    // Levels follow each piece's own length, not the 5 requested: 16 pictures give 4, the final 2
    // give 1.
    EXPECT_EQ(list[0].hierarchical_levels, 4u);
    EXPECT_EQ(list[4].hierarchical_levels, 1u);
}

// Decode order from the hierarchy: the last picture, then depth-first the
// middle of each half (7, 3, 1, 0, 2, 5, 4, 6 for 8); layer = depth.
void hierarchy(uint32_t first, uint32_t last, uint32_t layer, std::vector<uint32_t> &order, std::vector<uint32_t> &layers) {
    // The last picture of a range has already been placed by the caller, so a range of one adds
    // nothing. For 0 to 3, starting from 3, the result is 3, 1, 0, 2.
    if (first >= last)
        return;
    const uint32_t mid = (first + last) / 2;
    order.push_back(mid);
    layers[mid] = layer;
    hierarchy(first, mid, layer + 1, order, layers);
    hierarchy(mid + 1, last, layer + 1, order, layers);
}

class MiniGopDecodeOrderTest : public ::testing::Test {
  protected:
    // A fatal failure here skips the test body, but TearDown still runs.
    void SetUp() override { ASSERT_EQ(prediction_structure_group_ctor(&group_), 0); }
    void TearDown() override { prediction_structure_group_dtor(&group_); }
    PredictionStructureGroup group_{};
};

TEST_F(MiniGopDecodeOrderTest, RandomAccessFollowsTheHierarchy) {
    for (uint32_t levels = 0; levels <= 5; ++levels) {
        const PredictionStructure *ps = get_prediction_structure(&group_, 2, levels);
        ASSERT_NE(ps, nullptr);
        const uint32_t        n = 1u << levels;
        // The recursion never adds the final picture, so it is seeded here; at level 0 it is the
        // whole order.
        std::vector<uint32_t> order{n - 1}, layers(n, 0);
        hierarchy(0, n - 1, 1, order, layers);
        ASSERT_EQ(order.size(), n);
        MiniGop  gop{0, n - 1, n, 0, 0, levels};
        uint64_t base = 100, counter = 100;
        std::vector<uint64_t> dec(n);
        assign_mini_gop_decode_orders(ps, &gop, 1, 0, &base, &counter, dec.data());
        for (uint32_t k = 0; k < n; ++k) {
            // dec is indexed by display position while order lists pictures by decode rank: with 3
            // levels, dec[7] is 100 and dec[3] is 101.
            EXPECT_EQ(dec[order[k]], 100u + k) << "levels " << levels << " decode " << k;
            EXPECT_EQ(ps->entries[mini_gop_position(ps, order[k])]->temporal_layer_index, layers[order[k]])
                << "levels " << levels << " picture " << order[k];
        }
        EXPECT_EQ(base, 100u + n);
        EXPECT_EQ(counter, 100u + n);
    }
}

TEST_F(MiniGopDecodeOrderTest, DisplayOrderWhenNotAFullRandomAccessMiniGop) {
    struct Case {
        uint32_t type, levels, length;
        bool     idr;
    } cases[] = {{1, 3, 8, false}, {2, 3, 4, false}, {2, 3, 8, true}, {2, 4, 1, false}};
    // The cases are a type other than 2, a length of 4 where 3 levels need 8, an IDR, and a single
    // picture.
    for (const Case &c : cases) {
        const PredictionStructure *ps = get_prediction_structure(&group_, c.type, c.levels);
        MiniGop                    gop{0, c.length - 1, c.length, c.idr, c.idr, c.levels};
        // Different start values show that numbering here continues from the counter, 40, and not
        // from the base, 7.
        uint64_t                   base = 7, counter = 40;
        std::vector<uint64_t>      dec(c.length);
        assign_mini_gop_decode_orders(ps, &gop, c.type == 2, c.idr, &base, &counter, dec.data());
        for (uint32_t j = 0; j < c.length; ++j) EXPECT_EQ(dec[j], 40u + j) << c.type << "/" << c.length;
    }
}

} // namespace
