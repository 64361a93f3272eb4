/*
 * The superblock's test-block list and the second pass's depth refinement,
 * checked on the 64x64 square-only geometry (squares 64 to 8) and the full
 * geometry with every shape.
 */
#include <string.h>

#include <memory>
#include <set>
#include <vector>

#include "gtest/gtest.h"
#include "md_pruning.h"
#include "md_rate_estimation.h"
#include "md_test_blocks.h"
#include "picture_set_fixture.h"
#include "rtcd.h"

namespace {

struct CtxDeleter {
    void operator()(ModeDecisionContext *c) const {
        mode_decision_context_dctor(c);
        delete c;
    }
};

struct TestBlocksFixture : PictureSet {
    std::unique_ptr<ModeDecisionContext, CtxDeleter> ctx;
    const BlockGeometryTable                        *table = nullptr;
    std::unique_ptr<SbGeometry>                      sbg{new SbGeometry()};
    explicit TestBlocksFixture(uint32_t mode) {
        setup_common_dsp_rtcd(0);
        setup_aom_dsp_rtcd(0);
        scs->block_geometry_mode = mode;
        table                    = build_block_geometry_table((int32_t)mode);
        ctx.reset(new ModeDecisionContext());
        EXPECT_EQ(mode_decision_context_ctor(ctx.get(), scs.get(), (uint8_t)table->sb_size, 1,
                                             (uint16_t)table->entry_count, 8, 0, 2),
                  0);
        sbg->is_complete = 1;
        memset(sbg->block_inside, 1, sizeof(sbg->block_inside));
        scs->sb_geom = sbg.get();
        ctx->sb_size = (uint8_t)table->sb_size;
    }
    std::vector<uint32_t> listed() const {
        std::vector<uint32_t> v;
        for (uint32_t e = 0; e < ctx->test_block_count; ++e) v.push_back(ctx->test_blocks[e].block_index);
        return v;
    }
    /* First pass decides: the 64x64 split into four 32x32 leaves. */
    void pd0_four_32x32() {
        for (uint32_t i = 0; i < table->entry_count; ++i) ctx->blocks[i].split_flag = 0;
        ctx->blocks[0].split_flag = 1;
        for (uint32_t b : {0u, 1u, 22u, 43u, 64u}) ctx->block_cost_valid[b] = 1;
    }
};

TEST(MdTestBlocksTest, FirstPassListsEverySquareDownToTheMinimum) {
    struct Case {
        uint8_t  no_4x4, no_8x8, restriction_min;
        uint32_t entries;
        uint8_t  split_64, split_smallest;
    } cases[] = {
        {1, 0, 0, 85, 1, 0},  // 64 to 8 (4x4 excluded): 1 + 4 + 16 + 64
        {1, 1, 0, 21, 1, 0},  // below 16 excluded: 1 + 4 + 16
        {0, 0, 16, 21, 1, 0}, // restriction to 16x16 and larger
        {0, 0, 8, 85, 1, 0},
    };
    for (const Case &c : cases) {
        TestBlocksFixture f(2);
        f.ctx->ctrls.disallow_4x4                   = c.no_4x4;
        f.ctx->ctrls.disallow_8x8                   = c.no_8x8;
        f.ctx->ctrls.bsize_restriction.enabled       = c.restriction_min != 0;
        f.ctx->ctrls.bsize_restriction.min_block_size = c.restriction_min;
        memset(f.ctx->block_coded, 1, f.table->entry_count);
        build_sb_test_block_list(f.scs.get(), f.pcs.get(), f.ctx.get(), 1);
        ASSERT_EQ(f.ctx->test_block_count, c.entries);
        EXPECT_EQ(f.ctx->test_block_split[0], c.split_64);
        EXPECT_EQ(f.ctx->test_block_split[c.entries - 1], c.split_smallest);
        for (uint32_t e = 0; e < c.entries; ++e) {
            EXPECT_EQ(f.ctx->test_blocks[e].shape_count, 1);
            EXPECT_EQ(f.ctx->test_blocks[e].shapes[0], (uint32_t)GEOM_SHAPE_NONE);
            EXPECT_EQ(f.ctx->test_blocks[e].refine, 0);
        }
        for (uint32_t i = 0; i < f.table->entry_count; ++i) ASSERT_EQ(f.ctx->block_coded[i], 0) << i;
    }
}

// Shapes of a square: all nine with every shape allowed, none of the
// four-way ones and three-way ones when not allowed, squares only when
// non-square shapes are excluded or off, and at the picture edge only the
// half that fits.
TEST(MdTestBlocksTest, NsqShapesOfSquares) {
    struct Case {
        uint8_t               nsq, excluded, hv4, hvab;
        uint32_t              block; // 0 the 64x64, 25 its first 32x32
        bool                  square_in, h_in, v_in;
        std::vector<uint32_t> shapes;
    } cases[] = {
        {1, 0, 1, 1, 0, true, true, true, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {1, 0, 0, 1, 0, true, true, true, {0, 1, 2, 5, 6, 7, 8}},
        {1, 0, 1, 0, 25, true, true, true, {0, 1, 2, 3, 4}},
        {1, 1, 1, 1, 0, true, true, true, {0}},
        {0, 0, 1, 1, 0, true, true, true, {0}},
        {1, 0, 1, 1, 0, false, true, false, {1}},    // bottom edge: the top half fits
        {1, 1, 1, 1, 0, false, false, true, {2}},    // right edge, even with shapes excluded
        {1, 0, 1, 1, 0, false, true, true, {1, 2}},  // corner: both halves fit
        {1, 0, 1, 1, 0, false, false, false, {0}},   // neither half: the square only
    };
    for (const Case &c : cases) {
        TestBlocksFixture f(8);
        f.ctx->ctrls.nsq.enabled = c.nsq;
        f.ctx->nsq_excluded      = c.excluded;
        f.ctx->allow_hv4         = c.hv4;
        f.ctx->allow_hvab        = c.hvab;
        f.sbg->block_inside[c.block]     = c.square_in;
        f.sbg->block_inside[c.block + 1] = c.h_in;
        f.sbg->block_inside[c.block + 3] = c.v_in;
        uint32_t shapes[GEOM_SHAPE_COUNT];
        uint8_t  n;
        get_nsq_shapes_to_test(f.pcs.get(), f.ctx.get(), get_block_geometry(f.table, c.block), c.block, shapes, &n);
        EXPECT_EQ(std::vector<uint32_t>(shapes, shapes + n), c.shapes) << "block " << c.block;
    }
}

// An 8x8 square tries only N, H and V; a 128x128 never the four-way shapes.
TEST(MdTestBlocksTest, SmallAndLargestSquares) {
    TestBlocksFixture f(8);
    f.ctx->ctrls.nsq.enabled = 1;
    f.ctx->allow_hv4 = f.ctx->allow_hvab = 1;
    uint32_t shapes[GEOM_SHAPE_COUNT];
    uint8_t  n = 0;
    for (uint32_t i = 0; i < f.table->entry_count; ++i) {
        const BlockGeometry *g = get_block_geometry(f.table, i);
        if (g->shape == GEOM_SHAPE_NONE && g->square_size == 8) {
            get_nsq_shapes_to_test(f.pcs.get(), f.ctx.get(), g, i, shapes, &n);
            break;
        }
    }
    EXPECT_EQ(std::vector<uint32_t>(shapes, shapes + n), (std::vector<uint32_t>{0, 1, 2}));
    TestBlocksFixture big(9);
    big.ctx->ctrls.nsq.enabled = 1;
    big.ctx->allow_hv4 = big.ctx->allow_hvab = 1;
    get_nsq_shapes_to_test(big.pcs.get(), big.ctx.get(), get_block_geometry(big.table, 0), 0, shapes, &n);
    EXPECT_EQ(std::vector<uint32_t>(shapes, shapes + n), (std::vector<uint32_t>{0, 1, 2, 5, 6, 7, 8}));
    // An intra-only picture does not list the 128x128 block.
    big.ppcs->slice_type = 1;
    build_sb_test_block_list(big.scs.get(), big.pcs.get(), big.ctx.get(), 1);
    ASSERT_GT(big.ctx->test_block_count, 0u);
    EXPECT_EQ(get_block_geometry(big.table, big.ctx->test_blocks[0].block_index)->square_size, 64);
}

// A superblock that is not complete presets split above the minimum size
// and none at it.
TEST(MdTestBlocksTest, IncompleteSuperblockPresetsPartitions) {
    TestBlocksFixture f(2);
    f.ctx->ctrls.disallow_4x4 = 1;
    f.sbg->is_complete        = 0;
    for (uint32_t i = 0; i < 85; ++i) f.ctx->blocks[i].partition = 7;
    build_sb_test_block_list(f.scs.get(), f.pcs.get(), f.ctx.get(), 1);
    EXPECT_EQ(f.ctx->blocks[0].partition, (uint32_t)PARTITION_SPLIT);
    EXPECT_EQ(f.ctx->blocks[2].partition, (uint32_t)PARTITION_SPLIT);
    EXPECT_EQ(f.ctx->blocks[3].partition, (uint32_t)PARTITION_NONE);
}

// Predicted-depth-only refinement lists PD0's leaves alone.
TEST(MdTestBlocksTest, PredictedDepthOnlyListsTheLeaves) {
    TestBlocksFixture f(2);
    f.ctx->ctrls.disallow_4x4       = 1;
    f.ctx->ctrls.depth_refine.mode = DEPTH_REFINE_PD0_ONLY;
    f.pd0_four_32x32();
    refine_pd1_depths(f.scs.get(), f.pcs.get(), f.ctx.get(), 0);
    EXPECT_EQ(f.ctx->pred_depth_only, 1);
    build_sb_test_block_list(f.scs.get(), f.pcs.get(), f.ctx.get(), 0);
    EXPECT_EQ(f.listed(), (std::vector<uint32_t>{1, 22, 43, 64}));
    for (uint32_t e = 0; e < 4; ++e) {
        EXPECT_EQ(f.ctx->test_block_split[e], 0);
        EXPECT_EQ(f.ctx->test_blocks[e].refine, 0);
    }
}

// Full refinement: the parent (up to the superblock) and two depths of
// children of every leaf with a valid cost; a leaf without one is listed
// alone; the children carry the refinement mark.
TEST(MdTestBlocksTest, FullRefinementAddsParentsAndChildren) {
    TestBlocksFixture f(2);
    f.ctx->ctrls.disallow_4x4       = 1;
    f.ctx->ctrls.depth_refine.mode = DEPTH_REFINE_OFF;
    f.pd0_four_32x32();
    f.ctx->block_cost_valid[64] = 0; // the last 32x32 has no valid cost
    refine_pd1_depths(f.scs.get(), f.pcs.get(), f.ctx.get(), 0);
    EXPECT_EQ(f.ctx->pred_depth_only, 0);
    build_sb_test_block_list(f.scs.get(), f.pcs.get(), f.ctx.get(), 0);
    std::vector<uint32_t> want = {0};
    for (uint32_t q : {1u, 22u, 43u}) // the 32x32 and its 16x16 and 8x8 blocks
        for (uint32_t i = q; i < q + 21; ++i) want.push_back(i);
    want.push_back(64);
    EXPECT_EQ(f.listed(), want);
    for (uint32_t e = 0; e < f.ctx->test_block_count; ++e) {
        const uint32_t       b = f.ctx->test_blocks[e].block_index;
        const BlockGeometry *g = get_block_geometry(f.table, b);
        SCOPED_TRACE(b);
        const bool child = g->square_size < 32;
        EXPECT_EQ(f.ctx->test_blocks[e].refine, child);
        // Splits continue below the 64x64, the refined 32x32s and the 16x16s.
        const bool split = b == 0 || (g->square_size == 32 && b != 64) || g->square_size == 16;
        EXPECT_EQ(f.ctx->test_block_split[e], split);
    }
}

// Refinement respects the block limits: with blocks below 16x16 excluded a
// 32x32 leaf adds one depth, and a 16x16 leaf none; the superblock-sized
// leaf adds no parent.
TEST(MdTestBlocksTest, RefinementLimits) {
    TestBlocksFixture f(2);
    f.ctx->ctrls.disallow_4x4       = 1;
    f.ctx->ctrls.disallow_8x8       = 1;
    f.ctx->ctrls.depth_refine.mode = DEPTH_REFINE_OFF;
    f.pd0_four_32x32();
    refine_pd1_depths(f.scs.get(), f.pcs.get(), f.ctx.get(), 0);
    build_sb_test_block_list(f.scs.get(), f.pcs.get(), f.ctx.get(), 0);
    std::set<uint32_t> sizes;
    for (uint32_t e = 0; e < f.ctx->test_block_count; ++e)
        sizes.insert(get_block_geometry(f.table, f.ctx->test_blocks[e].block_index)->square_size);
    EXPECT_EQ(sizes, (std::set<uint32_t>{16, 32, 64}));
    EXPECT_EQ(f.ctx->test_block_count, 1u + 4u * 5u);
    TestBlocksFixture g(2);
    g.ctx->ctrls.disallow_4x4       = 1;
    g.ctx->ctrls.depth_refine.mode = DEPTH_REFINE_OFF;
    for (uint32_t i = 0; i < 85; ++i) g.ctx->blocks[i].split_flag = 0;
    g.ctx->block_cost_valid[0] = 1;
    refine_pd1_depths(g.scs.get(), g.pcs.get(), g.ctx.get(), 0);
    build_sb_test_block_list(g.scs.get(), g.pcs.get(), g.ctx.get(), 0);
    EXPECT_EQ(g.ctx->test_block_count, 1u + 4u + 16u); // the 64x64 and two depths below it
    EXPECT_EQ(g.ctx->test_blocks[0].block_index, 0u);
    EXPECT_EQ(g.ctx->test_blocks[0].refine, 0);
}

} // namespace

// ---- The cost-pruned refinement ----

// 64x64 square-only geometry with priced splits: a split of any square costs
// kSplitRate (lambda 512 leaves the rate as it is).
struct PruningFixture : TestBlocksFixture {
    static constexpr int32_t                 kSplitRate = 100;
    std::unique_ptr<MdRateEstimationContext> rates{new MdRateEstimationContext()};
    RefinementPruning                        p{};
    PruningFixture() : TestBlocksFixture(2) {
        ppcs->aligned_width = ppcs->aligned_height = 64;
        for (auto &row : rates->partition_rate) row[PARTITION_SPLIT] = kSplitRate;
        ctx->rate_tables         = rates.get();
        ctx->partition_lambda[0] = ctx->partition_lambda[1] = 512;
        ctx->full_lambda[0] = ctx->full_lambda[1] = 1000;
        ctx->light_pd0_level = -1;
        ctx->ctrls.disallow_4x4 = 1;
    }
    int32_t parent(uint64_t parent_cost, uint64_t leaf_cost, bool parent_coded, int64_t offset = 0) {
        ctx->block_coded[0]   = parent_coded;
        ctx->blocks[0].cost   = parent_cost;
        ctx->block_coded[1]   = 1;
        ctx->blocks[1].cost   = leaf_cost;
        int32_t u             = -2;
        prune_refinement_parent(scs.get(), pcs.get(), ctx.get(), &p, 1, &u, offset);
        return u;
    }
    // The 32x32 at 1 against its 16x16 quadrants at 2, 7, 12, 17.
    int32_t children(uint64_t leaf_cost, std::vector<int64_t> quadrant_costs, int64_t offset = 0) {
        ctx->block_coded[1] = 1;
        ctx->blocks[1].cost = leaf_cost;
        const uint32_t q[4] = {2, 7, 12, 17};
        for (int i = 0; i < 4; ++i) {
            ctx->block_coded[q[i]] = quadrant_costs[i] >= 0;
            ctx->blocks[q[i]].cost = quadrant_costs[i] >= 0 ? (uint64_t)quadrant_costs[i] : 0;
        }
        int32_t d = 2;
        prune_refinement_children(scs.get(), pcs.get(), ctx.get(), &p, 1, &d, offset);
        return d;
    }
};

TEST(MdRefinementPruning, ParentByDeviationFromFourTimesTheLeaf) {
    // Deviation D = (parent - 4 x leaf) x 100 / (4 x leaf).
    struct Case {
        uint64_t parent, leaf;
        uint8_t  t0, t1;
        int64_t  offset;
        int32_t  want;
    } cases[] = {
        {4400, 1000, 5, 255, 0, 0},   // D 10 reaches t0: no parent
        {4100, 1000, 5, 255, 0, -2},  // D 2: both thresholds missed
        {4100, 1000, 5, 1, 0, -1},    // D 2 reaches t1: one parent level
        {4100, 1000, 5, 255, -3, 0},  // the band offset lowers t0 to 2
        {1000, 1000, 0, 255, 0, -2},  // the parent is far cheaper: D -75
        {0, 1000, 200, 255, -400, 0}, // D from a cost of at least 1: -99 still reaches -200
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.parent << " vs " << c.leaf << " t " << (int)c.t0 << "/" << (int)c.t1);
        PruningFixture f;
        f.p.parent_th[0] = c.t0;
        f.p.parent_th[1] = c.t1;
        EXPECT_EQ(f.parent(c.parent, c.leaf, true, c.offset), c.want);
    }
}

TEST(MdRefinementPruning, ParentWithoutCostAndWithTheQuantizerScaledAlways) {
    for (uint8_t rule : {0, 1, 2}) {
        PruningFixture f;
        f.p.no_cost_rule = rule;
        EXPECT_EQ(f.parent(4400, 1000, false), rule == 0 ? 0 : rule == 1 ? -1 : -2) << (int)rule;
    }
    // With scaling, 255 is the lowest threshold there is; without it a 255 % bar.
    for (uint8_t scaling : {0, 1}) {
        PruningFixture f;
        f.scs->static_config.qp = 35;
        f.p.qp_scaling          = scaling;
        f.p.parent_th[0]        = 255;
        f.p.parent_th[1]        = 255;
        EXPECT_EQ(f.parent(1000, 1000, true), scaling ? 0 : -2) << (int)scaling;
    }
    // The minimum parent cost: ((1000 x 10 x 18000 + 256) >> 9) + ((32 x 32 x 10 x 240) << 7).
    const uint64_t m = ((1000ull * 10 * 18000 + 256) >> 9) + ((32ull * 32 * 10 * 240) << 7);
    for (uint64_t parent : {m - 1, m}) {
        PruningFixture f;
        f.p.extra_cost   = 10;
        f.p.parent_th[0] = 0;
        f.p.parent_th[1] = 255;
        EXPECT_EQ(f.parent(parent, 1000, true), parent >= m ? 0 : -1) << parent; // short of it: the 255 % bar still holds
    }
}

TEST(MdRefinementPruning, ChildrenBySplitCostAgainstTheLeaf) {
    // S = split rate 100 + (sum of coded quadrants / count) x 4; D = (S - leaf) x 100 / leaf.
    struct Case {
        uint64_t             leaf;
        std::vector<int64_t> quadrants; // -1: not coded
        uint8_t              t0, t1;
        int32_t              want;
    } cases[] = {
        {1000, {300, 300, 300, 300}, 20, 10, 0},   // S 1300, D 30: no children
        {1000, {300, 300, 300, 300}, 40, 20, 1},   // one level
        {1000, {300, 300, 300, 300}, 40, 35, 2},   // both missed
        {1000, {400, -1, 200, -1}, 40, 20, 1},     // the mean of the coded two: S 1300
        {10000, {100, 100, 100, 100}, 0, 0, 2},    // D -95 misses thresholds of 0
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.leaf << " t " << (int)c.t0 << "/" << (int)c.t1);
        PruningFixture f;
        f.p.child_th[0] = c.t0;
        f.p.child_th[1] = c.t1;
        EXPECT_EQ(f.children(c.leaf, c.quadrants), c.want);
    }
    for (uint8_t rule : {0, 1, 2}) {
        PruningFixture f;
        f.p.no_cost_rule = rule;
        EXPECT_EQ(f.children(1000, {-1, -1, -1, -1}), rule == 0 ? 0 : rule == 1 ? 1 : 2) << (int)rule;
    }
}

TEST(MdRefinementPruning, CostBandsOfTheLeaf) {
    // L = ((factor x 32 x 32) << 7) + ((lambda 1000 + 16) >> 5) for the 32x32 leaf.
    const uint64_t L = ((144ull * 32 * 32) << 7) + ((1000 + 16) >> 5);
    struct Case {
        uint8_t  count;
        uint64_t cost;
        int64_t  band_value_at_1; // the rest of the table: 50
        int32_t  want_u, want_d;
        int64_t  want_offset;
    } cases[] = {
        {4, L / 4 + 1, 10, -2, 2, -10},                // band 1
        {4, 1, 10, -2, 2, -50},                        // band 0
        {4, L / 4 + 1, REFINE_BAND_STOP, 0, 0, 0},     // a stop band ends the refinement
        {4, L + 1, 10, -2, 2, 0},                      // above the range: no band
        {8, L, 10, -2, 2, 0},                          // the top of the range is past band 7: value 0
        {3, L, 10, -2, 2, 0},                          // likewise with three bands
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << (int)c.count << " bands, cost " << c.cost);
        PruningFixture f;
        f.p.band_enabled = 1;
        f.p.band_factor  = 144;
        f.p.band_count   = c.count;
        for (int64_t &v : f.p.band) v = 50;
        f.p.band[1]             = c.band_value_at_1;
        f.ctx->block_coded[1]   = 1;
        f.ctx->blocks[1].cost   = c.cost;
        int32_t u = -2, d = 2;
        int64_t off[2] = {7, 7};
        refinement_early_checks(f.scs.get(), f.pcs.get(), f.ctx.get(), &f.p, 1, &u, &d, off);
        EXPECT_EQ(u, c.want_u);
        EXPECT_EQ(d, c.want_d);
        EXPECT_EQ(off[0], c.want_offset);
        EXPECT_EQ(off[1], c.want_offset);
    }
    // A limit below the band count: no band rule, and no division by zero.
    PruningFixture f;
    f.p.band_enabled      = 1;
    f.p.band_factor       = 0;
    f.p.band_count        = 8;
    f.ctx->full_lambda[0] = 0; // L = (0 + 16) >> 5 = 0
    for (int64_t &v : f.p.band) v = REFINE_BAND_STOP;
    f.ctx->block_coded[1] = 1;
    f.ctx->blocks[1].cost = 0;
    int32_t u = -2, d = 2;
    int64_t off[2];
    refinement_early_checks(f.scs.get(), f.pcs.get(), f.ctx.get(), &f.p, 1, &u, &d, off);
    EXPECT_EQ(u, -2);
    EXPECT_EQ(d, 2);
    EXPECT_EQ(off[0], 0);
}

TEST(MdRefinementPruning, SplitRatesAgainstParentAndLeafCosts) {
    // Parent: no parent level when 100 x 10000 < F x parent cost.
    for (uint64_t parent_cost : {99999ull, 100001ull}) {
        PruningFixture f;
        f.p.parent_rate_factor = 10;
        f.ctx->block_coded[0]  = 1;
        f.ctx->blocks[0].cost  = parent_cost;
        int32_t u = -2, d = 2;
        int64_t off[2];
        refinement_early_checks(f.scs.get(), f.pcs.get(), f.ctx.get(), &f.p, 1, &u, &d, off);
        EXPECT_EQ(u, parent_cost * 10 > 1000000 ? 0 : -2) << parent_cost;
    }
    // Leaf: no child level when 100 x 1000 > G x leaf cost; G grows by 20 after the light first pass.
    struct Case {
        int8_t   lpd0;
        uint64_t leaf_cost;
        int32_t  want_d;
    } cases[] = {{-1, 9999, 0}, {-1, 10000, 2}, {0, 3333, 0}, {0, 3334, 2}};
    for (const Case &c : cases) {
        PruningFixture f;
        f.p.child_rate_factor = 10;
        f.ctx->light_pd0_level = c.lpd0;
        f.ctx->block_coded[1]  = 1;
        f.ctx->blocks[1].cost  = c.leaf_cost;
        int32_t u = -2, d = 2;
        int64_t off[2];
        refinement_early_checks(f.scs.get(), f.pcs.get(), f.ctx.get(), &f.p, 1, &u, &d, off);
        EXPECT_EQ(d, c.want_d) << (int)c.lpd0 << " " << c.leaf_cost;
        if (c.lpd0 >= 0)
            EXPECT_EQ(f.ctx->blocks[1].above_partition_ctx, 255);
    }
}

// Through the refinement: each 32x32 leaf of the first pass keeps or drops its
// parent and children by its costs; a leaf that was not coded adds nothing
// but still keeps the second pass from testing the first pass's depths only.
TEST(MdRefinementPruning, CostPrunedRefinementMarksWhatSurvives) {
    PruningFixture f;
    f.ctx->ctrls.depth_refine.mode = DEPTH_REFINE_ON;
    f.ctx->ctrls.depth_refine.r[0] = 5, f.ctx->ctrls.depth_refine.r[1] = 255; // parent at D >= 5
    f.ctx->ctrls.depth_refine.r[2] = 20, f.ctx->ctrls.depth_refine.r[3] = 10; // children at D >= 20 / 10
    f.pd0_four_32x32();
    f.ctx->block_coded[0] = 1;
    f.ctx->blocks[0].cost = 4000; // four times each coded leaf: D 0 keeps the parent
    const uint32_t leaves[4] = {1, 22, 43, 64};
    const int64_t  quadrant[4] = {300, 260, 190, -1}; // S 1300 (D 30), 1140 (D 14), 860 (D -14)
    for (int i = 0; i < 4; ++i) {
        const uint32_t l       = leaves[i];
        f.ctx->block_coded[l]  = i < 3;
        f.ctx->blocks[l].cost  = 1000;
        for (uint32_t c = l + 1; c < l + 21; c += 5) {
            f.ctx->block_coded[c] = quadrant[i] >= 0;
            f.ctx->blocks[c].cost = quadrant[i] >= 0 ? (uint64_t)quadrant[i] : 0;
        }
    }
    refine_pd1_depths(f.scs.get(), f.pcs.get(), f.ctx.get(), 0);
    EXPECT_EQ(f.ctx->pred_depth_only, 0);
    EXPECT_EQ(f.ctx->tested_blk[0], 1); // a parent stays
    // Leaf 1: D 30 drops the children; leaf 22: one level (16x16 only); leaf 43: two levels; leaf 64 not coded.
    const uint8_t want_16[4] = {0, 2, 2, 0};
    const uint8_t want_8[4]  = {0, 0, 2, 0};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(leaves[i]);
        EXPECT_EQ(f.ctx->tested_blk[leaves[i]], 1);
        EXPECT_EQ(f.ctx->tested_blk[leaves[i] + 1], want_16[i]);
        EXPECT_EQ(f.ctx->tested_blk[leaves[i] + 2], want_8[i]);
    }
}
