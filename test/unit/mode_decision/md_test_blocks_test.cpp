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
#include "prediction/inter_prediction.h"
#include "prediction/intra_prediction.h"
#include "mode_decision/md_pruning.h"
#include "mode_decision/md_rate_estimation.h"
#include "mode_decision/md_test_blocks.h"
#include "picture/reference_object.h"
#include "support/picture_set_fixture.h"
#include "dsp/rtcd.h"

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
    // A geometry whose 8x8 squares have no halves (mode 4: 4x4 and 8x4 gone)
    // offers only the square there, so that no block past the table is coded.
    TestBlocksFixture square_8x8(4);
    square_8x8.ctx->ctrls.nsq.enabled = 1;
    square_8x8.ctx->allow_hv4 = square_8x8.ctx->allow_hvab = 1;
    for (uint32_t i = 0; i < square_8x8.table->entry_count; ++i) {
        const BlockGeometry *g = get_block_geometry(square_8x8.table, i);
        if (g->shape != GEOM_SHAPE_NONE)
            continue;
        get_nsq_shapes_to_test(square_8x8.pcs.get(), square_8x8.ctx.get(), g, i, shapes, &n);
        if (g->square_size == 8)
            EXPECT_EQ(std::vector<uint32_t>(shapes, shapes + n), (std::vector<uint32_t>{0})) << "block " << i;
        else
            EXPECT_EQ(std::vector<uint32_t>(shapes, shapes + n), (std::vector<uint32_t>{0, 1, 2})) << "block " << i;
    }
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
    explicit PruningFixture(uint32_t mode = 2) : TestBlocksFixture(mode) {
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

// ---- Partition search pruning ----

struct ShapePruning : PruningFixture {
    explicit ShapePruning(uint32_t mode = 8) : PruningFixture(mode) { ctx->ctrls.nsq.n[NSQ_TH_HALF_COST] = NSQ_HALF_COST_OFF; }
    void current(uint32_t k) {
        ctx->current_block            = &ctx->blocks[k];
        ctx->current_block->mds_index = (uint16_t)k;
        ctx->current_geometry         = get_block_geometry(table, k);
    }
    void rate(uint32_t partition, int32_t r) {
        for (auto &row : rates->partition_rate) row[partition] = r;
    }
    // First block of each shape of the 64x64 square.
    static uint32_t first(uint32_t shape) {
        static const uint32_t f[GEOM_SHAPE_COUNT] = {0, 1, 3, 5, 9, 13, 16, 19, 22};
        return f[shape];
    }
};

TEST(MdPartitionPruning, ChildrenCostSkipAgainstTheParent) {
    // The 32x32 at 1 with its 16x16 quadrants 2, 7, 12, 17; split rate 100.
    struct Case {
        uint32_t block;
        uint16_t th[2];
        uint64_t parent_cost;
        bool     parent_valid;
        uint8_t  want;
    } cases[] = {
        {2, {50, 0}, 2000, true, 1},   // quadrant 0: 100 x 1000 >= 2000 x 50
        {2, {50, 0}, 2001, true, 0},
        {12, {50, 0}, 1200, true, 1},  // 600 + 500 + 100 against a threshold of 0, read 1000
        {12, {50, 0}, 1201, true, 0},
        {12, {50, 900}, 1333, true, 1}, // 1200 x 1000 >= 1333 x 900
        {12, {50, 900}, 1334, true, 0},
        {12, {50, 0}, 1, false, 0},    // no parent cost: never
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.block << " parent " << c.parent_cost);
        ShapePruning f(2);
        f.ctx->ctrls.exit_th.v[0] = c.th[0];
        f.ctx->ctrls.exit_th.v[1] = c.th[1];
        f.ctx->block_cost_valid[1] = c.parent_valid;
        f.ctx->blocks[1].cost      = c.parent_cost;
        for (uint32_t q : {2u, 7u}) f.ctx->block_cost_valid[q] = 1;
        f.ctx->blocks[2].cost = 600;
        f.ctx->blocks[7].cost = 500;
        f.current(c.block);
        uint8_t  skip  = 0;
        uint32_t until = 0;
        md_children_cost_skip(f.scs.get(), f.pcs.get(), f.ctx.get(), &until, &skip);
        EXPECT_EQ(skip, c.want);
        if (c.want)
            EXPECT_EQ(until, 22u); // the 32x32's whole sub-tree
    }
}

TEST(MdPartitionPruning, ChildrenCostSkipStateAndTheIntraRootOf128) {
    ShapePruning f(2);
    f.ctx->block_cost_valid[1] = 1;
    f.ctx->blocks[1].cost      = 1; // cheap enough to skip whenever asked
    // Still skipping inside the range; past it the rule is asked again.
    uint8_t  skip  = 1;
    uint32_t until = 22;
    f.current(12);
    md_children_cost_skip(f.scs.get(), f.pcs.get(), f.ctx.get(), &until, &skip);
    EXPECT_EQ(skip, 1);
    EXPECT_EQ(until, 22u);
    f.current(22);
    f.ctx->block_cost_valid[0] = 0; // 22's parent is the 64x64 without a cost
    md_children_cost_skip(f.scs.get(), f.pcs.get(), f.ctx.get(), &until, &skip);
    EXPECT_EQ(skip, 0);
    // The root's children in an intra picture with 128x128 superblocks.
    for (uint8_t intra : {0, 1}) {
        ShapePruning g(2);
        g.ppcs->slice_type         = intra;
        g.ctx->sb_size             = 128;
        g.ctx->block_cost_valid[0] = 1;
        g.ctx->blocks[0].cost      = 1;
        g.current(1);
        uint8_t  s = 0;
        uint32_t u = 0;
        md_children_cost_skip(g.scs.get(), g.pcs.get(), g.ctx.get(), &u, &s);
        EXPECT_EQ(s, intra ? 0 : 1) << (int)intra;
    }
}

TEST(MdPartitionPruning, SplitSkipByQuadrantDeviationAndCoefficients) {
    // A 16x16 square (256 samples): deviation threshold 250, coefficients below 15 %.
    struct Case {
        uint64_t d[4];
        uint32_t coeffs;
        bool     want;
    } cases[] = {
        {{500, 500, 500, 500}, 38, true},   // deviation 0; 3800 / 256 = 14
        {{500, 500, 500, 500}, 39, false},  // 15
        {{400, 600, 400, 600}, 0, true},    // deviation 100
        {{0, 0, 0, 2000}, 0, false},        // deviation 866
        {{0, 0, 0, 577}, 0, true},          // 249.8
        {{0, 0, 0, 578}, 0, false},         // 250.3
    };
    for (const Case &c : cases) {
        ShapePruning f;
        const uint32_t q = find_block_geometry_index(f.table, 0, 0, 16, 0);
        f.ctx->ctrls.split_similarity.th[0] = 250;
        f.ctx->ctrls.split_similarity.th[1] = 15;
        memcpy(f.ctx->quadrant_distortion, c.d, sizeof(c.d));
        f.ctx->blocks[q].coeff_info = c.coeffs;
        f.current(q);
        EXPECT_EQ(md_split_skip_check(f.ctx.get()), c.want) << c.d[3] << " " << c.coeffs;
    }
}

TEST(MdPartitionPruning, ShapesByRate) {
    // Rates at lambda 512 are the table's values.
    struct Case {
        const char *what;
        uint32_t    shape;
        uint32_t    ta, tb, tc, td, adj, te;
        uint64_t    own_cost;
        int32_t     rate_h, rate_v, rate_ha, rate_none, rate_split;
        bool        small, split, coded;
        bool        want;
    } cases[] = {
        {"TA", GEOM_SHAPE_HORZ, 50, 0, 0, 0, 0, 0, 1999, 100, 100, 0, 0, 0, false, false, true, true},
        {"TA at the bar", GEOM_SHAPE_HORZ, 50, 0, 0, 0, 0, 0, 2000, 100, 100, 0, 0, 0, false, false, true, false},
        {"TA less adj", GEOM_SHAPE_HORZ, 50, 0, 0, 0, 20, 0, 3333, 100, 100, 0, 0, 0, true, false, true, true},
        {"TA less adj", GEOM_SHAPE_HORZ, 50, 0, 0, 0, 20, 0, 3334, 100, 100, 0, 0, 0, true, false, true, false},
        {"TA at least 1", GEOM_SHAPE_HORZ, 20, 0, 0, 0, 20, 0, 99999, 100, 100, 0, 0, 0, true, false, true, true},
        {"TB prunes H", GEOM_SHAPE_HORZ, 0, 120, 0, 0, 0, 0, 1000, 100, 119, 0, 0, 0, false, false, true, true},
        {"TB keeps H", GEOM_SHAPE_HORZ, 0, 120, 0, 0, 0, 0, 1000, 100, 120, 0, 0, 0, false, false, true, false},
        {"TB prunes V", GEOM_SHAPE_VERT, 0, 120, 0, 0, 0, 0, 1000, 119, 100, 0, 0, 0, false, false, true, true},
        {"TB plus adj", GEOM_SHAPE_HORZ, 0, 100, 0, 0, 20, 0, 1000, 100, 119, 0, 0, 0, true, false, true, true},
        {"TB not for HA", GEOM_SHAPE_HORZ_A, 0, 120, 0, 0, 0, 0, 1000, 100, 1, 0, 0, 0, false, false, true, false},
        {"TC", GEOM_SHAPE_HORZ_A, 0, 0, 110, 0, 0, 0, 1000, 0, 0, 100, 109, 0, false, false, true, true},
        {"TC", GEOM_SHAPE_HORZ_A, 0, 0, 110, 0, 0, 0, 1000, 0, 0, 100, 110, 0, false, false, true, false},
        {"TD", GEOM_SHAPE_HORZ, 0, 0, 0, 10, 0, 0, 1001, 0, 0, 0, 0, 1, false, true, true, true},
        {"TD at the bar", GEOM_SHAPE_HORZ, 0, 0, 0, 10, 0, 0, 1000, 0, 0, 0, 0, 1, false, true, true, false},
        {"TD needs the split", GEOM_SHAPE_HORZ, 0, 0, 0, 10, 0, 0, 1001, 0, 0, 0, 0, 1, false, false, true, false},
        {"not coded", GEOM_SHAPE_HORZ, 50, 0, 0, 0, 0, 0, 1, 100, 100, 0, 0, 0, false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ShapePruning f;
        uint32_t     q = 0;
        if (c.small)
            q = find_block_geometry_index(f.table, 0, 0, 16, 0);
        uint32_t *n            = f.ctx->ctrls.nsq.n;
        n[NSQ_TH_RATE_A]       = c.ta;
        n[NSQ_TH_RATE_B]       = c.tb;
        n[NSQ_TH_RATE_C]       = c.tc;
        n[NSQ_TH_RATE_D]       = c.td;
        n[NSQ_TH_SMALL_ADJUST] = c.adj;
        n[NSQ_TH_BALANCE]      = c.te;
        f.rate(PARTITION_HORZ, c.rate_h);
        f.rate(PARTITION_VERT, c.rate_v);
        f.rate(PARTITION_HORZ_A, c.rate_ha);
        f.rate(PARTITION_NONE, c.rate_none);
        f.rate(PARTITION_SPLIT, c.rate_split);
        f.ctx->block_coded[q]      = c.coded;
        f.ctx->blocks[q].own_cost  = c.own_cost;
        f.ctx->blocks[q].split_flag = c.split;
        f.ctx->blocks[q].partition = PARTITION_NONE;
        const uint32_t off[GEOM_SHAPE_COUNT] = {0, 1, 3, 5, 9, 13, 16, 19, 22};
        f.current(q + off[c.shape]);
        EXPECT_EQ(nsq_prune_by_rate(f.pcs.get(), f.ctx.get()), c.want);
        EXPECT_EQ(md_prune_nsq_shape(f.pcs.get(), f.ctx.get()), c.want);
    }
    // TE: max(rate cost, distortion x 128) against TE x the smaller.
    for (uint32_t distortion : {40u, 39u, 10u}) {
        ShapePruning f;
        f.ctx->ctrls.nsq.n[NSQ_TH_BALANCE] = 2;
        f.ctx->block_coded[0]              = 1;
        f.ctx->blocks[0].total_rate        = 10240; // x 512 / 512 + rounding: 10240
        f.ctx->blocks[0].total_distortion  = distortion; // x 128: 5120, 4992, 1280
        f.current(1);
        EXPECT_EQ(nsq_prune_by_rate(f.pcs.get(), f.ctx.get()), distortion < 40) << distortion;
    }
}

TEST(MdPartitionPruning, ShapesByHalfEndsOfBlock) {
    // Coefficient count 100, P1 50 and P2 30: t1 = 50, t2 = 30; the halves' minima doubled.
    struct Case {
        uint16_t h_min, v_min;
        uint32_t shape;
        bool     want;
    } cases[] = {
        {25, 25, GEOM_SHAPE_HORZ, true},     // both doubled reach t1
        {25, 24, GEOM_SHAPE_VERT_A, false},  // V halves cheaper: V shapes stay
        {25, 24, GEOM_SHAPE_HORZ_4, true},   // H shapes go
        {14, 10, GEOM_SHAPE_HORZ, false},    // 28 below t2
        {15, 10, GEOM_SHAPE_HORZ_B, true},
        {0xFFFF, 10, GEOM_SHAPE_HORZ, false}, // unknown
        {10, 0xFFFF, GEOM_SHAPE_VERT, false},
    };
    for (const Case &c : cases) {
        ShapePruning f;
        f.ctx->ctrls.nsq_exit.enabled = 1;
        f.ctx->ctrls.nsq_exit.th[0]   = 50;
        f.ctx->ctrls.nsq_exit.th[1]   = 30;
        f.ctx->block_coded[0]         = 1;
        f.ctx->blocks[0].coeff_info   = 100;
        f.ctx->min_half_eob[0]        = c.h_min;
        f.ctx->min_half_eob[1]        = c.v_min;
        f.current(ShapePruning::first(c.shape));
        EXPECT_EQ(nsq_prune_by_half_eob(f.ctx.get()), c.want) << c.h_min << " " << c.v_min << " " << c.shape;
    }
}

TEST(MdPartitionPruning, ShapesByQuadrantImbalance) {
    // Q 10; distortion share 1000 x 12800 / own cost.
    struct Case {
        uint32_t mode;
        uint64_t d[4];
        uint64_t own_cost;
        uint32_t shape;
        bool     want;
    } cases[] = {
        {DC_PRED, {100, 100, 100, 100}, 128000, GEOM_SHAPE_HORZ, true},   // share 100: limit 20, imbalance 0
        {DC_PRED, {100, 100, 300, 300}, 128000, GEOM_SHAPE_HORZ, false},  // imbalance 200
        {DC_PRED, {100, 100, 100, 100}, 256000, GEOM_SHAPE_HORZ, false},  // share 50: never
        {DC_PRED, {100, 100, 100, 100}, 170000, GEOM_SHAPE_HORZ, true},   // share 75: limit 20 x 50 / 100 = 10
        {H_PRED, {100, 100, 100, 100}, 128000, GEOM_SHAPE_HORZ, false},   // horizontal shapes of H_PRED: Q 0
        {H_PRED, {100, 100, 100, 100}, 128000, GEOM_SHAPE_VERT, true},    // vertical ones: Q x 2 x 4
        {NEWMV, {100, 107, 100, 107}, 128000, GEOM_SHAPE_VERT_4, false},  // Q 7 + 7 x 7 / 100, imbalance 7
        {NEWMV, {100, 106, 100, 106}, 128000, GEOM_SHAPE_VERT_4, true},   // imbalance 6 below 7
        {NEARESTMV, {0, 0, 0, 0}, 64000, GEOM_SHAPE_HORZ, true},          // share 200 limits by itself
    };
    for (const Case &c : cases) {
        ShapePruning f;
        f.ctx->ctrls.nsq.n[NSQ_TH_QUADRANT]    = 10;
        f.ctx->block_coded[0]                  = 1;
        f.ctx->blocks[0].total_distortion      = 1000;
        f.ctx->blocks[0].own_cost              = c.own_cost;
        f.ctx->blocks[0].mode_info.pred_mode   = c.mode;
        memcpy(f.ctx->quadrant_distortion, c.d, sizeof(c.d));
        f.current(ShapePruning::first(c.shape));
        EXPECT_EQ(nsq_prune_by_quadrants(f.ctx.get()), c.want) << c.mode << " " << c.d[1] << " " << c.own_cost;
    }
}

TEST(MdPartitionPruning, ShapesByHalfCosts) {
    // Square own cost 1000; H halves 600 + 500 (or as given), V halves 1000 + 1000.
    struct Case {
        uint32_t shape;
        uint32_t t, t2;
        uint64_t h1, h2;
        bool     top_has_coeff, halves_coded;
        bool     want;
    } cases[] = {
        {GEOM_SHAPE_HORZ_B, 100, 200, 600, 500, true, true, true},    // 1100 > 1000
        {GEOM_SHAPE_HORZ_B, 100, 200, 500, 500, true, true, false},   // 1000
        {GEOM_SHAPE_HORZ_4, 100, 200, 560, 500, true, true, true},    // 1060 > 1000 x 105 %
        {GEOM_SHAPE_HORZ_4, 100, 200, 500, 550, true, true, false},   // 1050: the four-way shapes get 5 more
        {GEOM_SHAPE_HORZ_A, 100, 200, 450, 500, false, true, true},   // top half without residual: 90 %
        {GEOM_SHAPE_HORZ_A, 100, 200, 450, 500, true, true, false},
        {GEOM_SHAPE_HORZ_A, 100, 40, 450, 500, true, true, true},     // 950 > 40 % of the V halves
        {GEOM_SHAPE_HORZ, 100, 40, 900, 900, true, true, false},      // never H or V
        {GEOM_SHAPE_HORZ_B, 100, 40, 900, 900, true, false, false},   // halves not coded
        {GEOM_SHAPE_VERT_4, 100, 200, 600, 500, true, true, true},    // V halves 2000 > 1050
        {GEOM_SHAPE_HORZ_4, NSQ_HALF_COST_OFF, 0, 5000, 5000, true, true, false}, // off, no wrap by +5
    };
    for (const Case &c : cases) {
        ShapePruning f;
        f.ctx->ctrls.nsq.n[NSQ_TH_HALF_COST]       = c.t;
        f.ctx->ctrls.nsq.n[NSQ_TH_HALF_COST_CROSS] = c.t2;
        const uint64_t own[5] = {1000, c.h1, c.h2, 1000, 1000};
        for (uint32_t k = 0; k < 5; ++k) {
            f.ctx->blocks[k].own_cost = own[k];
            f.ctx->block_coded[k]     = k == 0 || c.halves_coded;
            f.ctx->blocks[k].coeff_info = MD_COEFF_INFO_HAS_COEFF;
        }
        if (!c.top_has_coeff)
            f.ctx->blocks[1].coeff_info = 0;
        f.current(ShapePruning::first(c.shape));
        EXPECT_EQ(nsq_prune_by_half_costs(f.ctx.get()), c.want) << c.shape << " " << c.h1 << "+" << c.h2;
    }
}

// A refinement child in the second pass tightens the thresholds (R4 on at 85)
// and asks for the pass signals again.
TEST(MdPartitionPruning, ThresholdAdjustmentOfRefinementChildren) {
    for (uint8_t refine : {0, 1}) {
        ShapePruning f;
        f.ctx->ctrls.nsq.tighten       = 1;
        f.ctx->pd_pass                 = 1;
        f.ctx->ctrls.nsq.n[NSQ_TH_RATE_A] = 70;
        MdTestBlock e{};
        e.refine = refine;
        f.current(ShapePruning::first(GEOM_SHAPE_HORZ_A));
        md_adjust_nsq_thresholds(f.pcs.get(), f.ctx.get(), &e);
        const uint32_t *n = f.ctx->ctrls.nsq.n;
        EXPECT_EQ(f.ctx->pass_signals_reapply, refine);
        EXPECT_EQ(n[NSQ_TH_HALF_COST], refine ? 85u : NSQ_HALF_COST_OFF);
        EXPECT_EQ(n[NSQ_TH_RATE_A], refine ? 60u : 70u);
        EXPECT_EQ(n[NSQ_TH_RATE_B], refine ? 60u : 0u);
        EXPECT_EQ(n[NSQ_TH_RATE_C], refine ? 60u : 0u);
    }
}

// Size-adaptive and complexity narrowing of the cost-pruned refinement, with
// pruning that keeps what it is given (no parent or child costs, rule 2).
// First pass: 32x32 leaves 1, 43, 64; 22 split into 16x16 leaves 28, 33, 38
// and 23 split into the 8x8 leaves 24..27.
TEST(MdRefinementPruning, SizeAdaptiveAndComplexityLimits) {
    struct Case {
        uint32_t size_adaptive;
        uint8_t  complexity_limit;
        int8_t   complexity_class;
        uint8_t  want_64, want_16_under_1, want_8_under_1;
    } cases[] = {
        {0, 0, 0, 1, 2, 2}, // the full two levels up and down
        {2, 0, 0, 0, 2, 2}, // largest / smallest 4 > 2: the largest leaves add no parent
        {0, 1, 3, 1, 2, 0}, // a complex picture: one level each way
        {0, 1, 1, 1, 2, 2}, // ... not a simple one
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size_adaptive << " " << (int)c.complexity_limit << " "
                                          << (int)c.complexity_class);
        PruningFixture f;
        DepthRefineControls &d = f.ctx->ctrls.depth_refine;
        d.mode                 = DEPTH_REFINE_ON;
        d.u[0]                 = 2; // pruning without costs keeps the levels
        d.z                    = c.size_adaptive;
        d.flag                 = c.complexity_limit;
        f.pcs->complexity_class = c.complexity_class;
        for (uint32_t i = 0; i < f.table->entry_count; ++i) f.ctx->blocks[i].split_flag = 0;
        for (uint32_t b : {0u, 22u, 23u}) f.ctx->blocks[b].split_flag = 1;
        for (uint32_t b : {1u, 24u, 25u, 26u, 27u, 28u, 33u, 38u, 43u, 64u}) {
            f.ctx->block_cost_valid[b] = 1;
            f.ctx->block_coded[b]      = 1;
        }
        refine_pd1_depths(f.scs.get(), f.pcs.get(), f.ctx.get(), 0);
        EXPECT_EQ(f.ctx->tested_blk[0], c.want_64);
        EXPECT_EQ(f.ctx->tested_blk[2], c.want_16_under_1);
        EXPECT_EQ(f.ctx->tested_blk[3], c.want_8_under_1);
        EXPECT_EQ(f.ctx->tested_blk[22], 1); // the 16x16 and 8x8 leaves' parent
        EXPECT_EQ(f.ctx->pred_depth_only, 0);
    }
}

// A superblock-sized leaf whose co-located superblocks in the references
// were coded as one block of that size refines nothing; list 1 counts in
// pictures that use it (slice type 0).
TEST(MdRefinementPruning, ReferenceBlockSizesOfTheCoLocatedSuperblock) {
    struct Case {
        uint8_t min0, max0, min1, max1;
        uint8_t  list1;
        bool     want_stop;
        uint16_t stored_width; // the coded width the statistics were stored for
    } cases[] = {
        {64, 64, 0, 0, 0, true, 64},
        {32, 64, 0, 0, 0, false, 64},
        {64, 64, 16, 64, 1, false, 64}, // list 1's smaller blocks widen the range
        {64, 64, 64, 64, 1, true, 64},
        // Statistics of a scaled reference's grid (or an earlier, larger user
        // of the arrays) say nothing of this superblock.
        {64, 64, 0, 0, 0, false, 128},
    };
    for (const Case &c : cases) {
        PruningFixture  f;
        ReferenceObject refs[2]{};
        ObjectWrapper   w[2]{};
        uint8_t         mins[2] = {c.min0, c.min1}, maxs[2] = {c.max0, c.max1};
        for (int l = 0; l < 2; ++l) {
            refs[l].sb_min_sq_size = &mins[l];
            refs[l].sb_max_sq_size = &maxs[l];
            refs[l].stats_width    = c.stored_width;
            refs[l].stats_height   = 64;
            w[l].payload           = &refs[l];
            f.pcs->ref_pic_ptr_array[l][0] = &w[l];
        }
        f.ppcs->slice_type      = 0;
        f.ppcs->ref_list0_count = 1;
        f.ppcs->ref_list1_count = c.list1;
        f.p.ref_block_size      = 1;
        int32_t u = -2, d = 2;
        int64_t off[2];
        refinement_early_checks(f.scs.get(), f.pcs.get(), f.ctx.get(), &f.p, 0, &u, &d, off);
        EXPECT_EQ(u, c.want_stop ? 0 : -2) << (int)c.min0 << " " << (int)c.min1;
        EXPECT_EQ(d, c.want_stop ? 0 : 2);
        for (int l = 0; l < 2; ++l) f.pcs->ref_pic_ptr_array[l][0] = nullptr;
    }
}

// In a light second pass an 8x8 square at the picture edge is not a boundary
// case (its shapes start above 8): it keeps N, H and V; in a regular second
// pass only the half that fits.
TEST(MdTestBlocksTest, LightSecondPassBoundaryFloor) {
    for (int8_t level : {-1, 0}) {
        TestBlocksFixture f(8);
        f.ctx->ctrls.nsq.enabled = 1;
        f.ctx->pd_pass           = 1;
        f.ctx->light_pd1_level   = level;
        const uint32_t sq        = find_block_geometry_index(f.table, 0, 0, 8, 0);
        f.sbg->block_inside[sq]     = 0;
        f.sbg->block_inside[sq + 1] = 1;
        f.sbg->block_inside[sq + 3] = 0;
        uint32_t shapes[GEOM_SHAPE_COUNT];
        uint8_t  n;
        get_nsq_shapes_to_test(f.pcs.get(), f.ctx.get(), get_block_geometry(f.table, sq), sq, shapes, &n);
        const std::vector<uint32_t> want = level < 0 ? std::vector<uint32_t>{1} : std::vector<uint32_t>{0, 1, 2};
        EXPECT_EQ(std::vector<uint32_t>(shapes, shapes + n), want) << (int)level;
    }
}
