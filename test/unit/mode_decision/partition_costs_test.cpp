/*
 * Partition decisions from per-block costs on a 64x64 superblock with
 * squares of 64 down to 8 and their horizontal and vertical shapes: which
 * shape a square keeps, when the split of a square wins over it (bias
 * factors, blocks outside the picture, undecided quadrants), how far the
 * decision walks up, and the early children-cost sums (shapes exist for
 * the squares of 32 and 64 in this geometry). The partition lambda
 * is 0, so the costs are the blocks' own.
 */
#include <vector>

#include "common/block_geometry.h"
#include "gtest/gtest.h"
#include "support/md_test_helpers.h"
#include "mode_decision/partition_costs.h"
#include "picture/sequence_control_set.h"
#include "support/test_txfm_reference.h"

namespace {

struct PartitionWorld : md_test::MdPicture {
    const BlockGeometryTable   *table = nullptr;
    std::vector<MdBlock>        blocks;
    std::vector<uint8_t>        valid;
    std::unique_ptr<SbGeometry> sbg{new SbGeometry()};
    std::unique_ptr<MdRateEstimationContext> rates{new MdRateEstimationContext()};

    explicit PartitionWorld(uint16_t width = 64, uint16_t height = 64) {
        setup_dispatch_c_only();
        scs->block_geometry_mode = 3;
        table                    = build_block_geometry_table(3);
        blocks.assign(table->entry_count, MdBlock{});
        valid.assign(table->entry_count, 0);
        ctx.blocks           = blocks.data();
        ctx.block_cost_valid = valid.data();
        ctx.sb_index         = 0;
        ctx.rate_tables      = rates.get();
        ppcs->sb_geom        = sbg.get();
        ppcs->aligned_width  = width;
        ppcs->aligned_height = height;
        fill_sb_geometry(sbg.get(), 1, 1, width, height, 64, table, table->entry_count);
    }
    uint32_t square(uint32_t x, uint32_t y, uint32_t size) const {
        return find_block_geometry_index(table, x, y, size, 0);
    }
    void decide(uint32_t index, uint64_t cost) {
        blocks[index].cost = cost;
        valid[index]       = 1;
    }
    /* The four quadrants of the square at (x, y) of the given size. */
    std::vector<uint32_t> quadrants(uint32_t x, uint32_t y, uint32_t size) const {
        const uint32_t h = size / 2;
        return {square(x, y, h), square(x + h, y, h), square(x, y + h, h), square(x + h, y + h, h)};
    }
};

/* ---- non-square shapes ---- */

TEST(NsqShapeDecision, ShapeReplacesTheSquareByCostAndCompareFlag) {
    struct Case {
        uint64_t square_cost; /* 0: the square holds no decided cost */
        uint8_t  compare;
        bool     replaced;
    };
    const Case cases[] = {
        {500, 1, true},  /* cheaper */
        {300, 1, false}, /* equal keeps the square */
        {250, 1, false},
        {250, 0, true}, /* without comparing, the shape overwrites */
        {0, 1, true},
    };
    for (const Case &k : cases) {
        PartitionWorld w;
        const uint32_t s = w.square(32, 32, 32);
        ASSERT_EQ(w.table->entries[s + 2].shape, (uint32_t)GEOM_SHAPE_HORZ);
        if (k.square_cost)
            w.decide(s, k.square_cost);
        w.blocks[s].partition = PARTITION_NONE;
        w.decide(s + 1, 100);
        w.decide(s + 2, 200);
        w.ctx.current_geometry = &w.table->entries[s + 2];
        EXPECT_EQ(ryx_aom_nsq_shape_decision(w.pcs.get(), &w.ctx, k.compare), 300u);
        EXPECT_EQ(w.valid[s], 1);
        EXPECT_EQ(w.blocks[s].cost, k.replaced ? 300u : k.square_cost);
        EXPECT_EQ(w.blocks[s].partition, k.replaced ? (uint32_t)PARTITION_HORZ : (uint32_t)PARTITION_NONE);
        if (k.replaced)
            EXPECT_EQ(w.blocks[s].best_first_block, s + 1);
    }
}

TEST(NsqShapeDecision, BlocksOutsideThePictureAreNotCounted) {
    /* Picture 48 wide: the vertical halves of the square at (32, 0) split at x = 48, the right one is outside. */
    PartitionWorld w(48, 64);
    const uint32_t s = w.square(32, 0, 32);
    ASSERT_EQ(w.table->entries[s + 4].shape, (uint32_t)GEOM_SHAPE_VERT);
    ASSERT_EQ(w.sbg->block_inside[s + 4], 0);
    w.decide(s, 1000);
    w.decide(s + 3, 400);
    w.blocks[s + 4].cost   = 999999; /* never decided, never counted */
    w.ctx.current_geometry = &w.table->entries[s + 4];
    EXPECT_EQ(ryx_aom_nsq_shape_decision(w.pcs.get(), &w.ctx, 1), 400u);
    EXPECT_EQ(w.blocks[s].cost, 400u);
    EXPECT_EQ(w.blocks[s].partition, (uint32_t)PARTITION_VERT);
    EXPECT_EQ(w.blocks[s].best_first_block, s + 3);
}

TEST(NsqShapeDecision, AnUndecidedBlockLeavesTheSquareAlone) {
    PartitionWorld w;
    const uint32_t s = w.square(0, 0, 32);
    w.decide(s, 1000);
    w.decide(s + 1, 10);
    w.blocks[s + 2].cost   = 20; /* inside, not decided */
    w.ctx.current_geometry = &w.table->entries[s + 2];
    EXPECT_EQ(ryx_aom_nsq_shape_decision(w.pcs.get(), &w.ctx, 0), 30u);
    EXPECT_EQ(w.blocks[s].cost, 1000u);
}

/* ---- depth decision ---- */

TEST(InterDepthDecision, ParentAgainstItsQuadrants) {
    struct Case {
        uint64_t parent; /* 0: not decided */
        uint64_t quads[4]; /* 0: not decided */
        uint32_t bias_split, bias_parent;
        bool     split;
        uint64_t cost;
    };
    const Case cases[] = {
        {1000, {200, 300, 244, 250}, 0, 995, true, 994},   /* below 99.5 % of the parent */
        {1000, {200, 300, 245, 250}, 0, 995, false, 1000}, /* at 99.5 %: the parent stays */
        {1000, {200, 300, 249, 250}, 0, 1000, true, 999},
        {1000, {200, 300, 200, 250}, 1100, 1000, false, 1000}, /* 950 x 1.1 */
        {1000, {200, 300, 200, 250}, 1010, 1000, true, 959},
        {0, {100, 100, 100, 200}, 0, 995, true, 500},      /* an undecided parent loses */
        {1000, {100, 0, 100, 100}, 0, 995, false, 1000},   /* an undecided quadrant inside */
    };
    for (const Case &k : cases) {
        PartitionWorld w;
        const uint32_t              parent = w.square(0, 0, 32);
        const std::vector<uint32_t> q      = w.quadrants(0, 0, 32);
        if (k.parent)
            w.decide(parent, k.parent);
        for (int i = 0; i < 4; ++i)
            if (k.quads[i])
                w.decide(q[i], k.quads[i]);
        w.ctx.depth_bias_split  = k.bias_split;
        w.ctx.depth_bias_parent = k.bias_parent;
        const uint32_t kept     = ryx_aom_inter_depth_decision(w.pcs.get(), &w.ctx, q[3]);
        /* The parent is quadrant 0 of the superblock: the walk stops there. */
        EXPECT_EQ(kept, k.split ? q[3] : parent) << "case " << (&k - cases);
        EXPECT_EQ(w.blocks[parent].split_flag, k.split ? 1 : 0);
        EXPECT_EQ(w.blocks[parent].cost, k.cost);
        EXPECT_EQ(w.valid[parent], 1);
        if (k.split)
            EXPECT_EQ(w.blocks[parent].partition, (uint32_t)PARTITION_SPLIT);
    }
}

TEST(InterDepthDecision, SplitOrNotLastQuadrantReturnsAtOnce) {
    PartitionWorld w;
    const std::vector<uint32_t> q = w.quadrants(0, 0, 32);
    const uint32_t              parent = w.square(0, 0, 32);
    w.decide(parent, 5);
    for (uint32_t i : q) w.decide(i, 1);
    w.blocks[q[3]].split_flag = 1;
    EXPECT_EQ(ryx_aom_inter_depth_decision(w.pcs.get(), &w.ctx, q[3]), q[3]);
    EXPECT_EQ(ryx_aom_inter_depth_decision(w.pcs.get(), &w.ctx, q[2]), q[2]);
    EXPECT_EQ(w.blocks[parent].cost, 5u);
    EXPECT_EQ(w.blocks[parent].split_flag, 0);
}

/* Picture 16x16: of the square at (32, 32) no quadrant is inside and nothing
 * is decided, so it is marked split without a cost; the walk goes on to the
 * superblock, whose only inside quadrant decides its cost. */
TEST(InterDepthDecision, WalksUpThroughSquaresOutsideThePicture) {
    PartitionWorld w(16, 16);
    const uint32_t root = w.square(0, 0, 64), outer = w.square(32, 32, 32);
    const std::vector<uint32_t> q = w.quadrants(32, 32, 32);
    const uint32_t              top_left = w.square(0, 0, 32);
    w.decide(top_left, 700);
    w.blocks[top_left].left_partition_ctx  = 3;
    w.blocks[top_left].above_partition_ctx = 5;
    w.ctx.depth_bias_parent                = 1000;
    EXPECT_EQ(ryx_aom_inter_depth_decision(w.pcs.get(), &w.ctx, q[3]), q[3]);
    EXPECT_EQ(w.blocks[outer].split_flag, 1);
    EXPECT_EQ(w.blocks[outer].partition, (uint32_t)PARTITION_SPLIT);
    EXPECT_EQ(w.valid[outer], 0);
    EXPECT_EQ(w.blocks[root].split_flag, 1);
    EXPECT_EQ(w.blocks[root].cost, 700u);
    EXPECT_EQ(w.valid[root], 1);
    /* The split takes the partition contexts of its first quadrant. */
    EXPECT_EQ(w.blocks[root].left_partition_ctx, 3);
    EXPECT_EQ(w.blocks[root].above_partition_ctx, 5);
}

TEST(InterDepthDecision, KeepsTheHighestUnsplitSquare) {
    /* 16x16 quadrants of the bottom-right 32x32 cost more than it; the 32x32
     * quadrants together cost more than the superblock. */
    PartitionWorld w;
    const uint32_t root = w.square(0, 0, 64);
    w.decide(root, 1000);
    const std::vector<uint32_t> top = w.quadrants(0, 0, 64);
    for (uint32_t i : top) w.decide(i, 300);
    for (uint32_t i : w.quadrants(32, 32, 32)) w.decide(i, 100);
    w.ctx.depth_bias_parent = 1000;
    EXPECT_EQ(ryx_aom_inter_depth_decision(w.pcs.get(), &w.ctx, w.square(48, 48, 16)), root);
    EXPECT_EQ(w.blocks[top[3]].split_flag, 0);
    EXPECT_EQ(w.blocks[root].split_flag, 0);
    EXPECT_EQ(w.blocks[root].cost, 1000u);
}

/* ---- depth and children costs ---- */

TEST(ComputeDepthCosts, QuadrantsOutsideCountNothing) {
    PartitionWorld w(40, 24); /* of the 32x32 at (32, 0) only the quadrants at x = 32 are inside */
    const uint32_t              parent = w.square(32, 0, 32);
    const std::vector<uint32_t> q      = w.quadrants(32, 0, 32);
    w.decide(q[0], 70);
    w.decide(q[2], 80);
    uint64_t parent_cost = 0, split_cost = 0;
    compute_depth_costs(&w.ctx, w.pcs.get(), q[3], parent, w.table->entries[q[3]].square_subtree_size, &parent_cost,
                        &split_cost);
    EXPECT_EQ(parent_cost, MAX_MODE_COST);
    EXPECT_EQ(split_cost, 150u);
}

TEST(ComputeChildrenCost, SumsTheEarlierQuadrants) {
    for (bool light : {false, true}) {
        PartitionWorld              w;
        const uint32_t              parent = w.square(0, 0, 32);
        const std::vector<uint32_t> q      = w.quadrants(0, 0, 32);
        const uint32_t              step   = w.table->entries[q[0]].square_subtree_size;
        w.decide(parent, 900);
        w.decide(q[0], 100);
        w.decide(q[2], 300);
        w.blocks[q[1]].cost                = 200; /* not decided */
        w.blocks[q[3]].cost                = 400; /* the current one */
        w.blocks[q[0]].left_partition_ctx  = 1;
        w.blocks[q[0]].above_partition_ctx = 2;
        w.ctx.current_geometry             = &w.table->entries[q[3]];
        uint64_t parent_cost = 0, split_cost = 0;
        (light ? compute_children_cost_light : compute_children_cost)(w.pcs.get(), &w.ctx, parent, step,
                                                                      &parent_cost, &split_cost);
        EXPECT_EQ(parent_cost, 900u);
        EXPECT_EQ(split_cost, 400u);
        EXPECT_EQ(w.blocks[parent].left_partition_ctx, light ? 255 : 1);
        EXPECT_EQ(w.blocks[parent].above_partition_ctx, light ? 255 : 2);

        w.valid[parent] = 0;
        (light ? compute_children_cost_light : compute_children_cost)(w.pcs.get(), &w.ctx, parent, step,
                                                                      &parent_cost, &split_cost);
        EXPECT_EQ(parent_cost, MAX_MODE_COST);
        EXPECT_EQ(split_cost, 0u);
    }
}


/* The partition rates, scaled by the partition lambda: (lambda x rate + 256)
 * >> 9; a split is doubled unless the picture asks for exact split rates,
 * and the early children cost always takes the exact rate. */
TEST(PartitionRates, ShapeAndSplitRatesWithTheExactSplitSetting) {
    /* Squares of 32 with no neighbour information: partition context 8. */
    PartitionWorld w;
    w.ctx.partition_lambda[0]                          = 1024;
    w.rates->partition_rate[8][PARTITION_HORZ]          = 300;
    w.rates->partition_rate[8][PARTITION_SPLIT]         = 100;
    const uint32_t s                                    = w.square(32, 32, 32);
    w.decide(s + 1, 100);
    w.decide(s + 2, 200);
    w.ctx.current_geometry = &w.table->entries[s + 2];
    EXPECT_EQ(ryx_aom_nsq_shape_decision(w.pcs.get(), &w.ctx, 0), 300u + ((1024 * 300 + 256) >> 9));

    for (uint8_t exact : {0, 1}) {
        PartitionWorld d;
        d.ctx.partition_lambda[0]                  = 1024;
        d.rates->partition_rate[8][PARTITION_SPLIT] = 100;
        d.pcs->md_signals.exact_split              = exact;
        const uint32_t              parent         = d.square(0, 0, 32);
        const std::vector<uint32_t> q              = d.quadrants(0, 0, 32);
        for (uint32_t i : q) d.decide(i, 10);
        uint64_t parent_cost = 0, split_cost = 0;
        compute_depth_costs(&d.ctx, d.pcs.get(), q[3], parent, d.table->entries[q[3]].square_subtree_size,
                            &parent_cost, &split_cost);
        EXPECT_EQ(split_cost, 40u + (exact ? 200u : 400u));
        d.decide(parent, 1000);
        d.ctx.current_geometry = &d.table->entries[q[3]];
        compute_children_cost(d.pcs.get(), &d.ctx, parent, d.table->entries[q[3]].square_subtree_size,
                              &parent_cost, &split_cost);
        EXPECT_EQ(split_cost, 30u + 200u);
    }
}

} // namespace
