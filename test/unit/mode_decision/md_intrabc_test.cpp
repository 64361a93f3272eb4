/*
 * Intra block copy candidates on a synthetic picture: a planted copy is found
 * where the tile is already coded, nothing in a tile's first superblock,
 * every vector codable and valid, and no candidate without search scratch.
 */
#include <stdint.h>
#include <string.h>

#include <memory>
#include <random>
#include <vector>

#include "prediction/convolve_params.h"
#include "gtest/gtest.h"
#include "prediction/inter_prediction.h"
#include "support/log_capture.h"
#include "common/macroblockd.h"
#include "mode_decision/md_intra_candidates.h"
#include "mode_decision/md_intrabc.h"
#include "support/md_intrabc_world.h"
#include "support/md_test_helpers.h"
#include "motion/mv_cost.h"
#include "dsp/rtcd.h"
#include "base/ryx_malloc.h"
#include "base/test_seams.h"

namespace {

using namespace md_intrabc_world;

TEST(MdIntrabc, FindsThePlantedCopyWhereTheTileIsCoded) {
    struct Case {
        int bx, by, cx, cy;
    } cases[] = {
        {192, 128, 40, 24},  // in the superblock rows above
        {400, 16, 24, 8},    // the first superblock row: only the area to the left, four 64-columns back
        {400, 80, 8, 72},    // left of the current superblock, its own row
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "block " << c.bx << "," << c.by << " copy at " << c.cx << "," << c.cy);
        IntrabcWorld w(512, 192, 512, 512, c.bx, c.by, 7);
        w.plant(c.bx, c.by, c.cx, c.cy);
        // Rebuilt after the copy was planted.
        w.rehash(w.W);
        const std::vector<Mv> dvs = w.search();
        bool                  found = false;
        for (const Mv &dv : dvs) {
            EXPECT_TRUE(ryx_aom_is_dv_valid(dv, &w.xd, c.by / 4, c.bx / 4, BLOCK_16X16, 4));
            found = found || (dv.x == (c.cx - c.bx) * 8 && dv.y == (c.cy - c.by) * 8);
        }
        EXPECT_TRUE(found);
        // The candidates: one per vector, bilinear, DC chroma, against the reference vector.
        uint32_t count = 0;
        inject_intrabc_candidates(w.p.pcs.get(), &w.p.ctx, w.p.scs.get(), &w.p.blk, &count);
        ASSERT_EQ(count, dvs.size());
        for (uint32_t i = 0; i < count; ++i) {
            const ModeDecisionCandidate &k = w.cands[i];
            EXPECT_EQ(k.block_mi.mv[0].as_int, dvs[i].as_int);
            EXPECT_EQ(k.block_mi.uv_mode, (uint32_t)DC_PRED);
            EXPECT_EQ(k.block_mi.flags, MI_FLAG_USE_INTRABC);
            EXPECT_EQ(k.block_mi.ref_frame[0], INTRA_FRAME);
            EXPECT_EQ(k.block_mi.ref_frame[1], NONE_FRAME);
            EXPECT_EQ(k.block_mi.interp_filters, (uint32_t)BILINEAR | ((uint32_t)BILINEAR << 16));
            EXPECT_EQ(k.pred_mv[0].as_int, w.p.ctx.ref_mv_stack[INTRA_FRAME][0].this_mv.as_int);
        }
    }
}

TEST(MdIntrabc, DefaultReferenceAndNothingInTheTilesFirstSuperblock) {
    // Without a vector in the stack: one superblock up, or in the tile's
    // first superblock row one superblock plus 256 pixels to the left.
    {
        IntrabcWorld w(256, 192, 256, 256, 144, 80, 3);
        w.search();
        const Mv ref = w.p.ctx.ref_mv_stack[INTRA_FRAME][0].this_mv;
        EXPECT_EQ(ref.x, 0);
        EXPECT_EQ(ref.y, -64 * 8);
    }
    {
        IntrabcWorld w(256, 192, 256, 256, 144, 16, 3);
        w.search();
        const Mv ref = w.p.ctx.ref_mv_stack[INTRA_FRAME][0].this_mv;
        EXPECT_EQ(ref.x, -(64 + 256) * 8);
        EXPECT_EQ(ref.y, 0);
    }
    for (int by : {0, 16, 48}) {
        IntrabcWorld w(256, 192, 256, 256, 16, by, 5);
        w.plant(16, by, 0, 0); // a copy, but nothing of the tile is coded yet
        EXPECT_TRUE(w.search().empty()) << by;
    }
}

// A region may reach past the vectors the block can code (a tile that ends
// after the picture's last column): it is searched only inside them.
TEST(MdIntrabc, RegionsStayInsideTheCodableVectors) {
    // Picture 200 wide in a tile of 256; the hash sees the samples past the
    // picture too, where an exact copy waits 30 pixels right and two
    // superblock rows up (a vector the tile alone would allow).
    IntrabcWorld w(200, 192, 256, 256, 176, 128, 11);
    w.plant(176, 128, 206, 0);
    Mv past;
    past.x = 30 * 8, past.y = -128 * 8;
    ASSERT_TRUE(ryx_aom_is_dv_valid(past, &w.xd, 128 / 4, 176 / 4, BLOCK_16X16, 4));
    w.rehash(256);
    LogCapture            log(RYX_LOG_DEBUG);
    const std::vector<Mv> dvs = w.search();
    EXPECT_NE(log.text().find("ASSERT_ERRRR"), std::string::npos);
    for (const Mv &dv : dvs) {
        // Column limit: picture width - column + 4 = 28 pixels.
        EXPECT_LE(dv.x / 8, 200 - 176 + 4);
        EXPECT_NE(dv.x, 30 * 8);
    }
}

TEST(MdIntrabc, NoScratchNoCandidate) {
    IntrabcWorld w(256, 192, 256, 256, 192, 128, 7);
    w.plant(192, 128, 40, 24);
    w.rehash(256);
    LogCapture quiet(RYX_LOG_FATAL);
    ryx_alloc_fail_at(1); // the search's scratch
    uint32_t count = 0;
    inject_intrabc_candidates(w.p.pcs.get(), &w.p.ctx, w.p.scs.get(), &w.p.blk, &count);
    ryx_alloc_fail_at(0);
    EXPECT_EQ(count, 0u);
    // With the scratch the same block finds its copy.
    inject_intrabc_candidates(w.p.pcs.get(), &w.p.ctx, w.p.scs.get(), &w.p.blk, &count);
    EXPECT_GE(count, 1u);
}

} // namespace

namespace {

// The candidate list of a block gets intra-block-copy candidates only when
// the picture's header allows intra block copy.
TEST(MdIntrabc, CandidatesOnlyWhereTheHeaderAllowsThem) {
    for (uint8_t header : {0, 1}) {
        IntrabcWorld w(256, 192, 256, 256, 192, 128, 7);
        w.plant(192, 128, 40, 24);
        w.rehash(256);
        w.p.ctx.ctrls.intra.enabled     = 1;
        w.p.ctx.ctrls.intra.class_limit = DC_PRED;
        w.p.ctx.ctrls.intrabc_allowed   = 1;
        w.p.ppcs->frm_hdr.allow_intrabc = header;
        uint32_t count = 0;
        generate_md_candidates(w.p.pcs.get(), &w.p.ctx, &count);
        uint32_t ibc = 0;
        for (uint32_t i = 0; i < count; ++i) ibc += (w.cands[i].block_mi.flags & MI_FLAG_USE_INTRABC) != 0;
        EXPECT_EQ(ibc > 0, header == 1) << (int)header;
    }
}

} // namespace
