/*
 * Intra block copy where a search region reaches past the vectors the block
 * can code: the region is searched only inside them, so an exact copy within
 * reach is found even when a cheaper one lies out of reach; and a block
 * whose search scratch cannot be allocated gets no candidate, also where the
 * searches that need no scratch would find one.
 */
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "gtest/gtest.h"
#include "support/log_capture.h"
#include "base/ryx_malloc.h"
#include "base/test_seams.h"
#include "support/md_intrabc_world.h"

namespace {

using namespace md_intrabc_world;

// A picture 200 wide coded in a tile 256 wide: the region of the superblock
// rows above covers the tile, past the picture's last column plus 4, which
// no vector may reach. Vector rates grow with the distance from the
// reference vector (one superblock up), so the copy out of reach is the
// cheaper one; the copy within reach lies right of the current superblock's
// left edge, where only that region finds it.
TEST(IntrabcSearchReach, CopyWithinReachIsFoundBesideACheaperOneOutOfReach) {
    struct Case {
        int bx, by;       // the block
        int out_x, out_y; // a copy past the column limit
        int in_x, in_y;   // a copy the block can code
    } cases[] = {
        {176, 128, 206, 0, 130, 0}, // limit 200 - 176 + 4 = 28 columns right; 30 is past it
        {160, 128, 205, 0, 113, 0}, // limit 44; 45 is past it
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "block " << c.bx << "," << c.by);
        IntrabcWorld w(200, 192, 256, 256, c.bx, c.by, 11);
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < MV_COMPONENT_RATE_ENTRIES; ++i)
                w.rates->dv_component_rate[k][i] = 64 * abs(i - MV_COMPONENT_RATE_ENTRIES / 2);
        w.plant(c.bx, c.by, c.out_x, c.out_y);
        w.plant(c.bx, c.by, c.in_x, c.in_y);
        w.rehash(256);
        Mv out, in;
        out.x = (int16_t)((c.out_x - c.bx) * 8), out.y = (int16_t)((c.out_y - c.by) * 8);
        in.x  = (int16_t)((c.in_x - c.bx) * 8), in.y = (int16_t)((c.in_y - c.by) * 8);
        // The tile alone would allow both; the picture's limit keeps only one.
        ASSERT_TRUE(ryx_aom_is_dv_valid(out, &w.xd, c.by / 4, c.bx / 4, BLOCK_16X16, 4));
        ASSERT_TRUE(ryx_aom_is_dv_valid(in, &w.xd, c.by / 4, c.bx / 4, BLOCK_16X16, 4));
        ASSERT_GT(out.x / 8, 200 - c.bx + 4);
        LogCapture            quiet(RYX_LOG_FATAL);
        const std::vector<Mv> dvs   = w.search();
        const Mv              ref   = w.p.ctx.ref_mv_stack[INTRA_FRAME][0].this_mv;
        ASSERT_LT(abs(out.x - ref.x) + abs(out.y - ref.y), abs(in.x - ref.x) + abs(in.y - ref.y));
        bool found = false;
        for (const Mv &dv : dvs) {
            EXPECT_NE(dv.as_int, out.as_int);
            EXPECT_LE(dv.x / 8, 200 - c.bx + 4);
            found = found || dv.as_int == in.as_int;
        }
        EXPECT_TRUE(found) << "the copy within reach is not among " << dvs.size() << " vectors";
    }
}

// The copy sits at the block's nearest vector, where the diamond search
// starts: it needs no hash scratch to find it.
TEST(IntrabcSearchReach, NoScratchNoCandidateWhereTheDiamondSearchWouldFindOne) {
    struct Case {
        int bx, by, cx, cy;
    } cases[] = {
        {192, 128, 40, 24}, // in the superblock rows above
        {400, 80, 8, 72},   // left of the current superblock, its own row
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "block " << c.bx << "," << c.by);
        IntrabcWorld w(512, 192, 512, 512, c.bx, c.by, 5);
        w.plant(c.bx, c.by, c.cx, c.cy);
        w.rehash(w.W);
        Mv dv;
        dv.x = (int16_t)((c.cx - c.bx) * 8), dv.y = (int16_t)((c.cy - c.by) * 8);
        ASSERT_TRUE(ryx_aom_is_dv_valid(dv, &w.xd, c.by / 4, c.bx / 4, BLOCK_16X16, 4));
        w.xd.ref_mv_count[INTRA_FRAME]                 = 1;
        w.p.ctx.ref_mv_stack[INTRA_FRAME][0].this_mv = dv;
        LogCapture quiet(RYX_LOG_FATAL);
        uint32_t   count = 0;
        ryx_alloc_fail_at(1); // the search's scratch
        inject_intrabc_candidates(w.p.pcs.get(), &w.p.ctx, w.p.scs.get(), &w.p.blk, &count);
        ryx_alloc_fail_at(0);
        EXPECT_EQ(count, 0u);
        // With its scratch the block finds the copy.
        inject_intrabc_candidates(w.p.pcs.get(), &w.p.ctx, w.p.scs.get(), &w.p.blk, &count);
        bool found = false;
        for (uint32_t i = 0; i < count; ++i) found = found || w.cands[i].block_mi.mv[0].as_int == dv.as_int;
        EXPECT_TRUE(found);
    }
}

} // namespace
