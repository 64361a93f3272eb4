/*
 * The hierarchy of each mini-GOP cut from a pre-assignment buffer, at and
 * around the full sizes 2^levels: a tree node keeps its own levels (5 for 32
 * pictures, 4 for 16, 3 for 8, 2 for 4, 1 for a pair), a single picture left
 * over is a one-level mini-GOP, and a buffer kept whole keeps the configured
 * levels. Worked by hand from the 32-picture binary tree.
 */
#include <vector>

#include "gtest/gtest.h"
#include "lookahead/mini_gop.h"

namespace {

struct Gop {
    uint32_t first, last, levels;
    bool     operator==(const Gop &o) const { return first == o.first && last == o.last && levels == o.levels; }
};

std::ostream &operator<<(std::ostream &os, const Gop &g) {
    return os << "{" << g.first << "-" << g.last << " L" << g.levels << "}";
}

TEST(MiniGopLevels, EachMiniGopTakesItsTreeNodeLevels) {
    const struct {
        uint32_t         n, levels;
        bool             last_idr;
        uint32_t         intra;
        std::vector<Gop> expect;
    } cases[] = {
        {32, 5, false, 0, {{0, 31, 5}}},
        {32, 5, true, 1, {{0, 15, 4}, {16, 23, 3}, {24, 27, 2}, {28, 29, 1}, {30, 31, 1}}},
        {31, 5, false, 0, {{0, 15, 4}, {16, 23, 3}, {24, 27, 2}, {28, 29, 1}, {30, 30, 1}}},
        {17, 5, false, 0, {{0, 15, 4}, {16, 16, 1}}},
        {16, 4, false, 0, {{0, 15, 4}}},
        {16, 4, true, 1, {{0, 7, 3}, {8, 11, 2}, {12, 13, 1}, {14, 15, 1}}},
        {15, 4, false, 0, {{0, 7, 3}, {8, 11, 2}, {12, 13, 1}, {14, 14, 1}}},
        {9, 4, false, 0, {{0, 7, 3}, {8, 8, 1}}},
        {8, 3, false, 0, {{0, 7, 3}}},
        {7, 3, false, 0, {{0, 3, 2}, {4, 5, 1}, {6, 6, 1}}},
        {4, 2, false, 0, {{0, 3, 2}}},
        {3, 2, false, 0, {{0, 1, 1}, {2, 2, 1}}},
        {2, 2, false, 0, {{0, 1, 1}}},
        {1, 3, false, 0, {{0, 0, 1}}}, // no node holds it: one picture, one level
        {1, 3, true, 1, {{0, 0, 3}}},  // a lone intra picture keeps the buffer whole, configured levels
        {6, 1, false, 0, {{0, 5, 1}}}, // one level: whole
    };
    for (const auto &c : cases) {
        MiniGop        list[MINI_GOP_MAX_COUNT];
        const uint32_t k = build_mini_gop_list(c.n, c.levels, c.last_idr, 1, c.intra, c.last_idr, list);
        std::vector<Gop> got;
        for (uint32_t i = 0; i < k; ++i) got.push_back({list[i].start_index, list[i].end_index, list[i].hierarchical_levels});
        EXPECT_EQ(got, c.expect) << c.n << " pictures, " << c.levels << " levels, last IDR " << c.last_idr;
    }
}

} // namespace
