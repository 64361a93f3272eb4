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
