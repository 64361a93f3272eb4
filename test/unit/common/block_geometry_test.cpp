/*
 * Checks the geometry tables that build_block_geometry_table returns for each mode, along with the
 * size helpers and the two fixed lookup tables beside them. A table lists blocks depth first: a
 * square's own entries for its shapes come first, then the subtrees of its four quadrants. The
 * parameterized tests walk whole tables and recompute links, chroma ownership, transform tiling
 * and similar lists from block positions, while the plain tests pin exact indices and values.
 * Tables are obtained through table_of, which sets up the dispatch before the builder runs; the
 * threaded test then calls the builder directly.
 */
#include <string.h>

#include <algorithm>
#include <map>
#include <thread>
#include <tuple>
#include <vector>

#include "common/block_geometry.h"
#include "gtest/gtest.h"
#include "support/test_txfm_reference.h"

namespace {

// The tests do not free the result: the table is shared, and a later request for the same mode is
// expected to return the same pointer.
const BlockGeometryTable *table_of(int32_t mode) {
    setup_dispatch_c_only(); // the builder takes logarithms through ryx_log2f
    return build_block_geometry_table(mode);
}

// The logarithm rounds down, so 255 gives 7 and 256 gives 8. Zero has no logarithm and is defined
// to give 0, the same as 1. The C version is called directly, so no dispatch setup is needed here.
TEST(BlockGeometry, Log2f) {
    const uint32_t cases[][2] = {{0, 0},   {1, 0},   {2, 1},     {3, 1},  {4, 2},
                                 {255, 7}, {256, 8}, {65536, 16}, {0xFFFFFFFFu, 31}};
    for (const auto &c : cases) EXPECT_EQ(ryx_log2f_c(c[0]), c[1]) << c[0];
}

// Expected table parameters for one mode. depth_levels is a count of square sizes, not the deepest
// depth: mode 0 has 3 levels, 64, 32 and 16, at depths 0 to 2.
struct ModeCase {
    int32_t  mode;
    uint32_t sb_size, depth_levels, shapes, entries;
};

class BlockGeometryModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(BlockGeometryModes, ParametersAndEntryCount) {
    const ModeCase            c = GetParam();
    const BlockGeometryTable *t = table_of(c.mode);
    EXPECT_EQ(t->sb_size, c.sb_size);
    EXPECT_EQ(t->max_depth, c.depth_levels);
    EXPECT_EQ(t->shape_count, c.shapes);
    EXPECT_EQ(t->entry_count, c.entries);
    // The root's subtree is the whole table, so its size must equal the entry count.
    EXPECT_EQ(t->square_subtree_size[0], c.entries);
}

// Checks the search order from its definition: a square's own entries, then
// its four quadrants' subtrees; links must point at the right squares.
TEST_P(BlockGeometryModes, TreeLinksAndBlockSizes) {
    const BlockGeometryTable *t        = table_of(GetParam().mode);
    // With n levels the square size is halved n - 1 times, so mode 0 ends at 64 >> 2 = 16 and mode
    // 9 at 128 >> 5 = 4.
    const uint32_t            min_size = t->sb_size >> (t->max_depth - 1);
    for (uint32_t i = 0; i < t->entry_count; ++i) {
        const BlockGeometry *g = get_block_geometry(t, i);
        // These two checks stop the test on failure because the lines below use the block size as
        // an index into the dimension tables.
        ASSERT_EQ(g->block_index, i);
        ASSERT_NE(g->block_size, BLOCK_INVALID) << i;
        EXPECT_EQ(Block_Width[g->block_size], g->width) << i;
        EXPECT_EQ(Block_Height[g->block_size], g->height) << i;
        EXPECT_EQ(g->block_size_uv, Subsampled_Size[g->block_size][1][1]) << i;
        // Chroma is halved in each direction but never gets narrower than 4, so luma widths 4 and
        // 8 both give 4.
        EXPECT_EQ(g->width_uv, g->width >= 8 ? g->width / 2 : 4) << i;
        EXPECT_EQ(g->geometry_mode, t->geometry_mode);
        // The four-strip shapes do not occur at 128, which is also why the part count further down
        // can be looked up with a fixed size of 64.
        if (g->square_size == 128) {
            EXPECT_NE(g->shape, (uint32_t)GEOM_SHAPE_HORZ_4) << i;
            EXPECT_NE(g->shape, (uint32_t)GEOM_SHAPE_VERT_4) << i;
        }
        const BlockGeometry *sq = get_block_geometry(t, g->square_index);
        // Shape 0 is the undivided square and comes first among a square's entries, so
        // square_index leads to it from each of the parts.
        EXPECT_EQ(sq->shape, 0u) << i;
        EXPECT_EQ(sq->square_size, g->square_size) << i;
        EXPECT_EQ(g->index_in_square, i - g->square_index) << i;
        EXPECT_LT(g->part_index, g->part_count) << i;
        EXPECT_EQ(g->part_count, part_count_of_shape(g->shape, 64)) << i;
        // The block lies inside its square.
        EXPECT_GE(g->origin_x, sq->origin_x);
        EXPECT_LE(g->origin_x + g->width, sq->origin_x + sq->square_size) << i;
        EXPECT_LE(g->origin_y + g->height, sq->origin_y + sq->square_size) << i;
        // The remaining checks concern links between squares, so they run once per square, on its
        // shape 0 entry.
        if (g->shape != 0)
            continue;
        ASSERT_EQ(g->square_index, i);
        const uint32_t ratio_log2 = ryx_log2f_c(t->sb_size / g->square_size);
        // The depth counts halvings from the superblock size: a 16x16 square has depth 2 under a
        // 64 root and depth 3 under a 128 root.
        EXPECT_EQ(g->depth, ratio_log2 > 4 ? 5 : ratio_log2);
        EXPECT_EQ(g->square_part_count, t->square_part_count[g->depth]);
        EXPECT_EQ(g->square_subtree_size, t->square_subtree_size[g->depth]);
        EXPECT_EQ(g->is_last_quadrant, g->quadrant == 3);
        if (i == 0) {
            EXPECT_EQ(g->square_size, t->sb_size);
            EXPECT_EQ(g->parent_square_index, 0);
        } else {
            // Quadrants run in raster order, with bit 0 selecting the right half and bit 1 the
            // lower half. Quadrant 2 of a 64 square at (0, 0) therefore starts at (0, 32).
            const BlockGeometry *parent = get_block_geometry(t, g->parent_square_index);
            EXPECT_EQ(parent->shape, 0u);
            EXPECT_EQ(parent->square_size, 2 * g->square_size) << i;
            EXPECT_EQ(g->origin_x, parent->origin_x + (g->quadrant & 1) * g->square_size) << i;
            EXPECT_EQ(g->origin_y, parent->origin_y + (g->quadrant >> 1) * g->square_size) << i;
        }
        // Skipping a square's own entries leads to its first quadrant. In mode 8 the 64 square has
        // 25 entries, so its first 32 square is at index 25. At the smallest size there are no
        // children, and the subtree is just the square's own entries.
        if (g->square_size > min_size) {
            const BlockGeometry *child = get_block_geometry(t, i + g->square_part_count);
            EXPECT_EQ(child->shape, 0u) << i;
            EXPECT_EQ(child->square_size, g->square_size / 2) << i;
            EXPECT_EQ(child->quadrant, 0) << i;
            EXPECT_EQ(child->parent_square_index, i);
        } else {
            EXPECT_EQ(g->square_subtree_size, g->square_part_count) << i;
        }
        // Skipping a whole subtree leads to the next sibling: in mode 8 the 32 square at 25 spans
        // 269 entries, so the next one is at 294. The root is left out because it has no siblings,
        // and the fourth quadrant because nothing follows it under the same parent.
        if (g->quadrant < 3 && i) {
            const BlockGeometry *next = get_block_geometry(t, i + g->square_subtree_size);
            EXPECT_EQ(next->quadrant, g->quadrant + 1) << i;
            EXPECT_EQ(next->square_size, g->square_size) << i;
            EXPECT_EQ(next->parent_square_index, g->parent_square_index) << i;
        }
    }
}

// Each shape of a square must carry the chroma of every 8x8 luma area exactly
// once: a sub-8 part that carries chroma covers the 8-aligned area around it.
TEST_P(BlockGeometryModes, ChromaCoveredOncePerShape) {
    const BlockGeometryTable                        *t = table_of(GetParam().mode);
    // Each value is a grid of counters, one per 8x8 luma cell of the square, so a 64 square has 64
    // counters for each shape.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<int>> cover; // (square, shape) -> 8x8 cells
    std::map<uint32_t, int>                          sub8_parents;   // 8x8 area of 4x4 squares -> count
    for (uint32_t i = 0; i < t->entry_count; ++i) {
        const BlockGeometry *g  = get_block_geometry(t, i);
        const BlockGeometry *sq = get_block_geometry(t, g->square_index);
        if (g->square_size == 4) {
            // The key packs the 8-aligned y above the 8-aligned x; origins stay below 128, so x
            // fits in the low 8 bits. The square at (20, 12) gives 8 << 8 | 16 = 2064. Four 4x4
            // squares share a key, and their has_uv flags must add up to one.
            sub8_parents[(uint32_t)(g->origin_y & ~7) << 8 | (g->origin_x & ~7)] += g->has_uv;
            EXPECT_EQ(g->has_uv, g->quadrant == 3) << i;
            continue;
        }
        const uint32_t    cells = g->square_size / 8;
        std::vector<int> &c     = cover[{g->square_index, g->shape}];
        // New counters start at zero and repeated resizing changes nothing. This has to happen
        // before the has_uv test, so that a shape in which no part carries chroma still leaves
        // zeros behind and fails the final check.
        c.resize(cells * cells);
        if (!g->has_uv)
            continue;
        // Division rounds an origin down to its 8x8 cell. A 16x4 part at y offset 4 has y0 = 0 and
        // a height of one cell, so it accounts for the chroma of the strip above it as well.
        const uint32_t x0 = (g->origin_x - sq->origin_x) / 8, y0 = (g->origin_y - sq->origin_y) / 8;
        const uint32_t w = g->width < 8 ? 1 : g->width / 8, h = g->height < 8 ? 1 : g->height / 8;
        for (uint32_t y = y0; y < y0 + h; ++y)
            for (uint32_t x = x0; x < x0 + w; ++x) ++c[y * cells + x];
    }
    for (const auto &kv : cover)
        for (int n : kv.second) EXPECT_EQ(n, 1) << "square " << kv.first.first << " shape " << kv.first.second;
    for (const auto &kv : sub8_parents) EXPECT_EQ(kv.second, 1) << kv.first;
}

// Transform blocks tile the block once per depth and order; order 1 lists the
// depth-2 blocks of each depth-1 block together.
TEST_P(BlockGeometryModes, TransformBlocksTileTheBlock) {
    const BlockGeometryTable *t = table_of(GetParam().mode);
    for (uint32_t i = 0; i < t->entry_count; ++i) {
        const BlockGeometry *g = get_block_geometry(t, i);
        for (uint32_t d = 0; d < 3; ++d) {
            EXPECT_EQ(g->tx_width[d], Tx_Width[g->tx_size[d]]);
            EXPECT_EQ(g->tx_height[d], Tx_Height[g->tx_size[d]]);
            // Chroma does not follow the luma transform depth: its transform size is the same at
            // all three depths.
            EXPECT_EQ(g->tx_size_uv[d], g->tx_size_uv[0]);
            EXPECT_EQ(g->tx_width_uv[d], Tx_Width[g->tx_size_uv[d]]);
            EXPECT_EQ(g->tx_height_uv[d], Tx_Height[g->tx_size_uv[d]]);
            // Stops on failure because the count bounds the index k into the origin arrays below.
            ASSERT_LE(g->tx_count[d], 16);
            // Equal area alone does not prove a tiling, since blocks could overlap and leave gaps.
            // The counters below check each 4x4 cell for exactly one covering block, in both
            // orders.
            EXPECT_EQ(g->tx_count[d] * g->tx_width[d] * g->tx_height[d], g->width * g->height) << i << "/" << d;
            for (uint32_t order = 0; order < 2; ++order) {
                std::vector<int> cells((g->width / 4) * (g->height / 4));
                for (uint32_t k = 0; k < g->tx_count[d]; ++k) {
                    const uint32_t x = g->tx_origin_x[order][d][k] - g->origin_x;
                    const uint32_t y = g->tx_origin_y[order][d][k] - g->origin_y;
                    ASSERT_LE(x + g->tx_width[d], g->width) << i;
                    ASSERT_LE(y + g->tx_height[d], g->height) << i;
                    for (uint32_t yy = y; yy < y + g->tx_height[d]; yy += 4)
                        for (uint32_t xx = x; xx < x + g->tx_width[d]; xx += 4) ++cells[(yy / 4) * (g->width / 4) + xx / 4];
                }
                for (int n : cells) EXPECT_EQ(n, 1) << i << " depth " << d << " order " << order;
            }
            // The grouping check needs depth-2 blocks that are no larger than the depth-1 blocks.
            // An 8x8 block has four 4x4 transforms at depth 1 but a single 8x8 at depth 2; per
            // would then be 1 / 4 = 0 and the division by it below would fail.
            if (d < 2 || g->tx_width[2] > g->tx_width[1] || g->tx_height[2] > g->tx_height[1])
                continue;
            // Number of depth-2 blocks inside one depth-1 block. A 16x16 block has 16 / 4 = 4, so
            // entries 4 to 7 of order 1 must lie within depth-1 block 1, the upper right 8x8.
            const uint32_t per = g->tx_count[2] / g->tx_count[1];
            for (uint32_t k = 0; k < g->tx_count[2]; ++k) {
                const uint32_t p = k / per;
                EXPECT_GE(g->tx_origin_x[1][2][k], g->tx_origin_x[0][1][p]) << i;
                EXPECT_LT(g->tx_origin_x[1][2][k], g->tx_origin_x[0][1][p] + g->tx_width[1]) << i;
                EXPECT_GE(g->tx_origin_y[1][2][k], g->tx_origin_y[0][1][p]) << i;
                EXPECT_LT(g->tx_origin_y[1][2][k], g->tx_origin_y[0][1][p] + g->tx_height[1]) << i;
            }
        }
    }
}

// Similar entries share block size and origin; every part-0 entry with such a
// twin is marked, and the list holds up to three distinct twins.
TEST_P(BlockGeometryModes, SimilarLinks) {
    const BlockGeometryTable                      *t = table_of(GetParam().mode);
    // Counts the part-0 entries for each combination of block size and origin. The first loop must
    // finish before the second, because twins can come later in the table.
    std::map<std::tuple<int, int, int>, int>       twins;
    for (uint32_t i = 0; i < t->entry_count; ++i) {
        const BlockGeometry *g = get_block_geometry(t, i);
        if (g->part_index == 0)
            ++twins[std::make_tuple(g->block_size, g->origin_x, g->origin_y)];
    }
    for (uint32_t i = 0; i < t->entry_count; ++i) {
        const BlockGeometry *g = get_block_geometry(t, i);
        if (g->part_index) {
            EXPECT_FALSE(g->similar) << i;
            continue;
        }
        // The entry was counted itself in the first loop, so one is subtracted. With five entries
        // at the same place each has four others, and its list stops at three.
        const int others = twins[std::make_tuple(g->block_size, g->origin_x, g->origin_y)] - 1;
        EXPECT_EQ(g->similar, others > 0) << i;
        EXPECT_EQ(g->similar_count, others < 3 ? others : 3) << i;
        for (uint32_t k = 0; k < g->similar_count; ++k) {
            const BlockGeometry *o = get_block_geometry(t, g->similar_list[k]);
            EXPECT_NE(o->block_index, i);
            EXPECT_EQ(o->part_index, 0);
            EXPECT_EQ(o->block_size, g->block_size);
            EXPECT_EQ(o->origin_x, g->origin_x);
            EXPECT_EQ(o->origin_y, g->origin_y);
            // Strictly ascending indices also prove that the list holds no duplicates.
            if (k) {
                EXPECT_LT(g->similar_list[k - 1], g->similar_list[k]);
            }
        }
    }
}

// The entry counts follow from the squares at each depth. Mode 1 has 5 entries for the 64 square,
// 5 for each of four 32 squares and 1 for each of sixteen 16 squares: 5 + 20 + 16 = 41. The last
// two cases show that modes -1 and 42 get the same layout as mode 10.
INSTANTIATE_TEST_SUITE_P(AllModes, BlockGeometryModes,
                         ::testing::Values(ModeCase{0, 64, 3, 1, 21}, ModeCase{1, 64, 3, 3, 41},
                                           ModeCase{2, 64, 4, 1, 85}, ModeCase{3, 64, 4, 3, 105},
                                           ModeCase{4, 64, 4, 3, 169}, ModeCase{5, 64, 4, 3, 425},
                                           ModeCase{6, 64, 5, 3, 681}, ModeCase{7, 64, 5, 5, 849},
                                           ModeCase{8, 64, 5, 9, 1101}, ModeCase{9, 128, 6, 9, 4421},
                                           ModeCase{10, 128, 5, 5, 2377}, ModeCase{-1, 128, 5, 5, 2377},
                                           ModeCase{42, 128, 5, 5, 2377}));

// Each subtree is the square's own entries plus four subtrees of the next depth. In mode 8 this
// gives, from the bottom up, 1, then 5 + 4 * 1 = 9, 25 + 4 * 9 = 61, 25 + 4 * 61 = 269 and 25 + 4
// * 269 = 1101. Depths a mode does not use hold 0 in both arrays.
TEST(BlockGeometry, SubtreeSizes) {
    const struct {
        int32_t  mode;
        uint16_t parts[6], subtree[6];
    } cases[] = {
        {8, {25, 25, 25, 5, 1, 0}, {1101, 269, 61, 9, 1, 0}},
        {9, {17, 25, 25, 25, 5, 1}, {4421, 1101, 269, 61, 9, 1}},
        {0, {1, 1, 1, 0, 0, 0}, {21, 5, 1, 0, 0, 0}},
        {10, {5, 13, 13, 13, 5, 0}, {2377, 593, 145, 33, 5, 0}},
    };
    for (const auto &c : cases) {
        const BlockGeometryTable *t = table_of(c.mode);
        for (int d = 0; d < 6; ++d) {
            EXPECT_EQ(t->square_part_count[d], c.parts[d]) << "mode " << c.mode << " depth " << d;
            EXPECT_EQ(t->square_subtree_size[d], c.subtree[d]) << "mode " << c.mode << " depth " << d;
        }
    }
}

// With one entry per square the indices show the bare depth-first order: the first 32 square takes
// index 1, its four 16 squares take 2 to 5, and the second 32 square follows at 6.
TEST(BlockGeometry, ModeZeroOrder) {
    const BlockGeometryTable *t = table_of(0);
    const struct {
        uint32_t index, size, x, y;
    } cases[] = {{0, 64, 0, 0}, {1, 32, 0, 0}, {2, 16, 0, 0}, {3, 16, 16, 0}, {4, 16, 0, 16}, {5, 16, 16, 16},
                 {6, 32, 32, 0}, {20, 16, 48, 48}};
    for (const auto &c : cases) {
        const BlockGeometry *g = get_block_geometry(t, c.index);
        EXPECT_EQ(g->square_size, c.size) << c.index;
        EXPECT_EQ(g->origin_x, c.x) << c.index;
        EXPECT_EQ(g->origin_y, c.y) << c.index;
    }
    EXPECT_EQ(get_block_geometry(t, 0)->square_subtree_size, 21);
    EXPECT_EQ(get_block_geometry(t, 1)->square_subtree_size, 5);
}

// The root has five entries: the square, two halves stacked vertically and two side by side. The
// first 32 square therefore starts at index 5.
TEST(BlockGeometry, ModeOneRootShapes) {
    const BlockGeometryTable *t = table_of(1);
    const struct {
        uint32_t shape, x, y, w, h, part;
    } cases[] = {{0, 0, 0, 64, 64, 0}, {1, 0, 0, 64, 32, 0}, {1, 0, 32, 64, 32, 1}, {2, 0, 0, 32, 64, 0},
                 {2, 32, 0, 32, 64, 1}};
    for (uint32_t i = 0; i < 5; ++i) {
        const BlockGeometry *g = get_block_geometry(t, i);
        EXPECT_EQ(g->shape, cases[i].shape) << i;
        EXPECT_EQ(g->origin_x, cases[i].x) << i;
        EXPECT_EQ(g->origin_y, cases[i].y) << i;
        EXPECT_EQ(g->width, cases[i].w) << i;
        EXPECT_EQ(g->height, cases[i].h) << i;
        EXPECT_EQ(g->part_index, cases[i].part) << i;
        EXPECT_EQ(g->index_in_square, i);
    }
    const BlockGeometry *first32 = get_block_geometry(t, 5);
    EXPECT_EQ(first32->square_size, 32);
    EXPECT_EQ(first32->shape, 0u);
    EXPECT_EQ(first32->parent_square_index, 0);
}

// The first part of this shape is a 32x32 block at the origin of the 64 square, exactly the area
// of the first quadrant at index 25. The link must exist in both directions.
TEST(BlockGeometry, ModeEightHorizontalAIsSimilarToFirstQuadrant) {
    const BlockGeometryTable *t  = table_of(8);
    const BlockGeometry      *ha = nullptr;
    // Only the root's own entries are searched, since the same shape occurs again in smaller
    // squares.
    for (uint32_t i = 0; i < t->square_part_count[0] && !ha; ++i) {
        const BlockGeometry *g = get_block_geometry(t, i);
        if (g->shape == GEOM_SHAPE_HORZ_A && g->part_index == 0)
            ha = g;
    }
    ASSERT_NE(ha, nullptr);
    EXPECT_EQ(ha->block_size, BLOCK_32X32);
    const BlockGeometry *q0 = get_block_geometry(t, 25);
    ASSERT_EQ(q0->square_size, 32);
    const uint16_t *ha_end = ha->similar_list + ha->similar_count;
    const uint16_t *q0_end = q0->similar_list + q0->similar_count;
    EXPECT_NE(std::find(ha->similar_list, ha_end, 25), ha_end);
    EXPECT_NE(std::find(q0->similar_list, q0_end, ha->block_index), q0_end);
}

// An index is the sum of entries skipped on the way down. For the 4x4 at (0, 0) in mode 8 these
// are 25 + 25 + 25 + 5 = 80. A size the mode lacks, or an origin off that size's grid, gives 0,
// which is also the root's index, so a caller cannot tell the two apart by the result alone.
TEST(BlockGeometry, FindIndex) {
    const struct {
        int32_t  mode;
        uint32_t x, y, size;
        uint16_t index;
    } cases[] = {
        {8, 32, 0, 32, 294}, {8, 0, 0, 64, 0}, {8, 0, 0, 32, 25},    {8, 0, 0, 4, 80},
        {9, 64, 0, 64, 1118}, {0, 16, 0, 16, 3}, {0, 4, 0, 4, 0 /* none */}, {0, 8, 0, 16, 0 /* none */},
    };
    for (const auto &c : cases)
        EXPECT_EQ(find_block_geometry_index(table_of(c.mode), c.x, c.y, c.size, 0), c.index)
            << "mode " << c.mode << " (" << c.x << ", " << c.y << ") " << c.size;
}

// Two 4x8 parts share one 4x4 chroma block, which belongs to the second part. A 64 superblock
// holds 64 squares of size 8, each with two such parts, hence 128 matches.
TEST(BlockGeometry, SubEightChroma) {
    const BlockGeometryTable *t = table_of(6);
    int                       vertical_8x8 = 0;
    for (uint32_t i = 0; i < t->entry_count; ++i) {
        const BlockGeometry *g = get_block_geometry(t, i);
        if (g->square_size == 8 && g->shape == GEOM_SHAPE_VERT) {
            EXPECT_EQ(g->block_size, BLOCK_4X8);
            EXPECT_EQ(g->has_uv, g->part_index == 1) << i;
            ++vertical_8x8;
        }
    }
    EXPECT_EQ(vertical_8x8, 2 * 64);
}

// Each depth normally splits the transform further, within two limits: 128 blocks keep 64x64
// transforms at all depths, and an 8x8 block returns to one 8x8 at depth 2. Chroma transforms stop
// at 32x32.
TEST(BlockGeometry, TransformLayoutOfBlockSizes) {
    const struct {
        BlockSize bs;
        uint8_t   count[3];
        TxSize    tx[3];
        TxSize    uv;
    } cases[] = {
        {BLOCK_4X4, {1, 1, 1}, {TX_4X4, TX_4X4, TX_4X4}, TX_4X4},
        {BLOCK_4X8, {1, 1, 1}, {TX_4X8, TX_4X8, TX_4X8}, TX_4X4},
        {BLOCK_8X8, {1, 4, 1}, {TX_8X8, TX_4X4, TX_8X8}, TX_4X4},
        {BLOCK_16X8, {1, 2, 8}, {TX_16X8, TX_8X8, TX_4X4}, TX_8X4},
        {BLOCK_16X16, {1, 4, 16}, {TX_16X16, TX_8X8, TX_4X4}, TX_8X8},
        {BLOCK_32X16, {1, 2, 8}, {TX_32X16, TX_16X16, TX_8X8}, TX_16X8},
        {BLOCK_64X32, {1, 2, 8}, {TX_64X32, TX_32X32, TX_16X16}, TX_32X16},
        {BLOCK_64X64, {1, 4, 16}, {TX_64X64, TX_32X32, TX_16X16}, TX_32X32},
        {BLOCK_128X64, {2, 2, 2}, {TX_64X64, TX_64X64, TX_64X64}, TX_32X32},
        {BLOCK_128X128, {4, 4, 4}, {TX_64X64, TX_64X64, TX_64X64}, TX_32X32},
        {BLOCK_4X16, {1, 2, 4}, {TX_4X16, TX_4X8, TX_4X4}, TX_4X8},
        {BLOCK_32X8, {1, 2, 4}, {TX_32X8, TX_16X8, TX_8X8}, TX_16X4},
        {BLOCK_16X64, {1, 2, 4}, {TX_16X64, TX_16X32, TX_16X16}, TX_8X32},
        {BLOCK_64X16, {1, 2, 4}, {TX_64X16, TX_32X16, TX_16X16}, TX_32X8},
    };
    // Mode 9 is used because its table has both 128 blocks and the four-strip shapes, so each
    // listed size occurs. The first entry of a size is enough, as the layout depends on the block
    // size.
    const BlockGeometryTable *t = table_of(9);
    for (const auto &c : cases) {
        const BlockGeometry *g = nullptr;
        for (uint32_t i = 0; i < t->entry_count && !g; ++i)
            if (get_block_geometry(t, i)->block_size == c.bs)
                g = get_block_geometry(t, i);
        ASSERT_NE(g, nullptr) << c.bs;
        for (int d = 0; d < 3; ++d) {
            EXPECT_EQ(g->tx_count[d], c.count[d]) << "size " << c.bs << " depth " << d;
            EXPECT_EQ(g->tx_size[d], c.tx[d]) << "size " << c.bs << " depth " << d;
        }
        EXPECT_EQ(g->tx_size_uv[0], c.uv) << c.bs;
    }
    // 16x16 at depth 2 in order 1: the four 4x4 blocks of the first 8x8 come first.
    const BlockGeometry *g = get_block_geometry(t, find_block_geometry_index(t, 16, 16, 16, 1));
    // Also catches a failed lookup: that would return index 0, which is the 128x128 root in this
    // mode.
    ASSERT_EQ(g->block_size, BLOCK_16X16);
    const uint8_t want_x[8] = {16, 20, 16, 20, 24, 28, 24, 28}, want_y[8] = {16, 16, 20, 20, 16, 16, 20, 20};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(g->tx_origin_x[1][2][k], want_x[k]) << k;
        EXPECT_EQ(g->tx_origin_y[1][2][k], want_y[k]) << k;
    }
    // Order 0 is a plain raster scan over the whole block, with four 4x4 blocks per row, so entry
    // 4 begins the second row at (16, 20).
    EXPECT_EQ(g->tx_origin_x[0][2][1], 20);
    EXPECT_EQ(g->tx_origin_x[0][2][4], 16);
    EXPECT_EQ(g->tx_origin_y[0][2][4], 20);
}

// Chroma transforms are capped at 32 in each dimension, so 16x64 becomes 16x32. Subsampling that
// leads to no existing block size, such as 64x16 halved only vertically to 64x8, gives
// BLOCK_INVALID, and the transform lookup turns that into TX_INVALID. In get_max_tx_size the
// second argument is the plane: 0 is luma, while 1 and 2 use the halved size.
TEST(BlockGeometry, TransformSizeHelpers) {
    const TxSize adjust[][2] = {{TX_64X64, TX_32X32}, {TX_32X64, TX_32X32}, {TX_64X32, TX_32X32},
                                {TX_16X64, TX_16X32}, {TX_64X16, TX_32X16}, {TX_16X16, TX_16X16},
                                {TX_4X16, TX_4X16}};
    for (const auto &a : adjust) EXPECT_EQ(adjust_tx_size_uv(a[0]), a[1]) << a[0];
    EXPECT_EQ(get_plane_block_size(BLOCK_INVALID, 1, 1), BLOCK_INVALID);
    EXPECT_EQ(get_plane_block_size(BLOCK_4X8, 1, 0), BLOCK_INVALID);
    EXPECT_EQ(get_plane_block_size(BLOCK_16X64, 1, 1), BLOCK_8X32);
    EXPECT_EQ(get_plane_block_size(BLOCK_64X16, 0, 1), BLOCK_INVALID);
    EXPECT_EQ(get_max_uv_tx_size(BLOCK_4X8, 1, 0), TX_INVALID);
    EXPECT_EQ(get_max_uv_tx_size(BLOCK_INVALID, 1, 1), TX_INVALID);
    EXPECT_EQ(get_max_uv_tx_size(BLOCK_128X128, 1, 1), TX_32X32);
    EXPECT_EQ(get_max_uv_tx_size(BLOCK_64X64, 0, 0), TX_32X32);
    EXPECT_EQ(get_max_uv_tx_size(BLOCK_16X8, 1, 1), TX_8X4);
    EXPECT_EQ(get_max_tx_size(BLOCK_64X64, 0), TX_64X64);
    EXPECT_EQ(get_max_tx_size(BLOCK_64X64, 1), TX_32X32);
    EXPECT_EQ(get_max_tx_size(BLOCK_8X32, 2), TX_4X16);
}

// For shapes 3 and 4 the count depends on the square size: four parts at 16 and 64, but three at
// 128.
TEST(BlockGeometry, PartCountOfShape) {
    const uint32_t cases[][3] = {{0, 64, 1}, {1, 64, 2}, {2, 128, 2}, {3, 64, 4}, {4, 16, 4},
                                 {3, 128, 3}, {4, 128, 3}, {5, 64, 3}, {8, 32, 3}, {6, 128, 3}};
    for (const auto &c : cases) EXPECT_EQ(part_count_of_shape(c[0], c[1]), c[2]) << c[0] << " at " << c[1];
}

// Encoders of different modes share the process: requesting another mode,
// from several threads at once, never changes a table already in use.
TEST(BlockGeometry, TablesOfModesAreIndependent) {
    const BlockGeometryTable  *t8 = table_of(8);
    std::vector<BlockGeometry> before(t8->entry_count);
    memcpy(before.data(), t8->entries, before.size() * sizeof(BlockGeometry));
    std::vector<std::thread>   threads;
    // Each thread writes its own element and the vector is not resized meanwhile, so no lock is
    // needed. k is captured by value because the loop variable changes while the threads run.
    std::vector<const BlockGeometryTable *> got(8);
    for (int k = 0; k < 8; ++k)
        threads.emplace_back([&got, k] { got[k] = build_block_geometry_table(k % 2 ? 9 : 5); });
    // The results may be read only after all threads have been joined.
    for (auto &th : threads) th.join();
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(got[k], build_block_geometry_table(k % 2 ? 9 : 5));
        EXPECT_EQ(got[k]->geometry_mode, k % 2 ? 9 : 5);
    }
    // The pointer and the bytes must both be unchanged: a rebuild in place would keep the pointer
    // but could disturb a reader.
    EXPECT_EQ(build_block_geometry_table(8), t8);
    EXPECT_EQ(t8->entry_count, before.size());
    EXPECT_EQ(memcmp(before.data(), t8->entries, before.size() * sizeof(BlockGeometry)), 0);
}

// An entry holds depth, size, log2 of the size, origin x and y, the raster index among blocks of
// that size, and the 32x32 quadrant. The 8x8 at (8, 8) has raster index 1 * 8 + 1 = 9. A 32 block
// with its descendants takes 1 + 4 + 16 = 21 entries, so the second one is at 1 + 21 = 22.
TEST(BlockGeometry, Sb64QuadTree) {
    const struct {
        uint32_t index;
        Sb64BlockEntry e;
    } cases[] = {
        {0, {0, 64, 6, 0, 0, 0, 0}},  {1, {1, 32, 5, 0, 0, 0, 1}},    {2, {2, 16, 4, 0, 0, 0, 1}},
        {3, {3, 8, 3, 0, 0, 0, 1}},   {6, {3, 8, 3, 8, 8, 9, 1}},     {7, {2, 16, 4, 16, 0, 1, 1}},
        {22, {1, 32, 5, 32, 0, 1, 2}}, {64, {1, 32, 5, 32, 32, 3, 4}}, {84, {3, 8, 3, 56, 56, 63, 4}},
    };
    for (const auto &c : cases) {
        const Sb64BlockEntry *e = get_sb64_block_entry(c.index);
        EXPECT_EQ(memcmp(e, &c.e, sizeof(*e)), 0) << c.index;
    }
    // Depth-first: each block of depth d > 0 lies in the last preceding block of depth d - 1.
    int per_size[4] = {0, 0, 0, 0};
    for (uint32_t i = 0; i < SB64_BLOCK_COUNT; ++i) {
        const Sb64BlockEntry *e = get_sb64_block_entry(i);
        ++per_size[e->depth];
        EXPECT_EQ(e->size, 64u >> e->depth);
        if (!e->depth)
            continue;
        uint32_t p = i;
        // Walks back to the nearest entry one level up, starting just before i. The loop has no
        // lower bound and relies on such an entry existing, with the depth-0 root at index 0.
        while (get_sb64_block_entry(--p)->depth != e->depth - 1) {}
        const Sb64BlockEntry *parent = get_sb64_block_entry(p);
        EXPECT_GE(e->origin_x, parent->origin_x);
        EXPECT_LT(e->origin_x, parent->origin_x + parent->size) << i;
        EXPECT_GE(e->origin_y, parent->origin_y);
        EXPECT_LT(e->origin_y, parent->origin_y + parent->size) << i;
        // Quadrants count from 1, leaving 0 for the root, which belongs to no single quadrant. The
        // block at (56, 56) gives 1 + 1 + 2 = 4.
        EXPECT_EQ(e->quadrant_32x32, 1 + (e->origin_x >= 32) + 2 * (e->origin_y >= 32)) << i;
    }
    EXPECT_EQ(per_size[0], 1);
    EXPECT_EQ(per_size[1], 4);
    EXPECT_EQ(per_size[2], 16);
    EXPECT_EQ(per_size[3], 64);
}

// The entries form a binary tree in depth-first order: 32 pictures are halved down to pairs, and
// the first half is fully listed before the second. After {1, 0, 1, 2} comes its sibling {1, 2, 3,
// 2}, then the second group of four, {2, 4, 7, 4}.
TEST(BlockGeometry, MiniGopTable) {
    const MiniGopEntry first[] = {{5, 0, 31, 32}, {4, 0, 15, 16}, {3, 0, 7, 8}, {2, 0, 3, 4},
                                  {1, 0, 1, 2},   {1, 2, 3, 2},   {2, 4, 7, 4}};
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(memcmp(get_mini_gop_entry(i), &first[i], sizeof(first[i])), 0) << i;
    const MiniGopEntry last = {1, 30, 31, 2};
    EXPECT_EQ(memcmp(get_mini_gop_entry(MINI_GOP_ENTRY_COUNT - 1), &last, sizeof(last)), 0);
    for (uint32_t i = 0; i < MINI_GOP_ENTRY_COUNT; ++i) {
        const MiniGopEntry *e = get_mini_gop_entry(i);
        EXPECT_EQ(e->length, 1u << e->hierarchical_levels) << i;
        // end_index is inclusive, so pictures 4 to 7 have length 4. Each group also starts at a
        // multiple of its own length.
        EXPECT_EQ(e->end_index - e->start_index + 1, e->length) << i;
        EXPECT_EQ(e->start_index % e->length, 0) << i;
    }
}

} // namespace
