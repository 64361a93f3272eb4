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

#include "convolve_params.h"
#include "gtest/gtest.h"
#include "inter_prediction.h"
#include "log_capture.h"
#include "macroblockd.h"
#include "md_intra_candidates.h"
#include "md_intrabc.h"
#include "md_test_helpers.h"
#include "mv_cost.h"
#include "rtcd.h"
#include "ryx_malloc.h"

namespace {

constexpr int kPad = 32;

// A W x H luma picture (inside kPad samples of padding) coded in one tile
// of tile_w x H; 64x64 superblocks; a 16x16 block at (bx, by).
struct IntrabcWorld {
    int                                      W, H, stride;
    std::vector<uint8_t>                     buf;
    UdPictureBufferDesc                      pic{};
    md_test::MdPicture                       p;
    MacroBlockD                              xd{};
    AV1Common                                cm{};
    std::unique_ptr<MdRateEstimationContext> rates{new MdRateEstimationContext()};
    std::vector<ModeDecisionCandidate>       cands = std::vector<ModeDecisionCandidate>(8);
    IntrabcWorld(int w, int h, int tile_w, int hashed_w, int bx, int by, uint32_t seed)
        : W(w), H(h), stride(tile_w + 2 * kPad), buf((size_t)stride * (h + 2 * kPad)) {
        setup_common_dsp_rtcd(0);
        setup_aom_dsp_rtcd(0);
        ryx_av1_init_me_fn_table();
        std::mt19937 rng(seed);
        for (auto &v : buf) v = (uint8_t)rng();
        pic.plane_y  = buf.data();
        pic.stride_y = (uint16_t)stride;
        pic.origin_x = pic.origin_y = kPad;
        pic.width                   = (uint16_t)w;
        pic.height                  = (uint16_t)h;
        PictureControlSet *pcs      = p.pcs.get();
        p.ppcs->enhanced_picture    = &pic;
        p.ppcs->base_qindex         = 100;
        p.ppcs->av1_cm              = &cm;
        cm.mi_cols                  = w / 4;
        cm.mi_rows                  = h / 4;
        p.ppcs->pd_signals.intrabc_ctrls.max_block_size = 64;
        p.ppcs->pd_signals.max_md_cand_count            = 8;
        p.scs->seq_header.sb_mi_size                   = 16;
        p.scs->seq_header.sb_mi_size_log2              = 4;
        ryx_av1_init_search_sites(&pcs->ss_cfg, stride);
        const HashPlane plane{at(0, 0), stride, hashed_w, h, 0};
        EXPECT_EQ(ryx_av1_hash_picture(&pcs->hash_table, &plane, 64, 1, &pcs->crc_calculator1,
                                       &pcs->crc_calculator2),
                  0);
        xd.tile.mi_row_start = 0, xd.tile.mi_row_end = h / 4;
        xd.tile.mi_col_start = 0, xd.tile.mi_col_end = tile_w / 4;
        xd.mi_row = by / 4, xd.mi_col = bx / 4;
        p.blk.mbd                = &xd;
        p.geom.width = p.geom.height = 16;
        p.geom.block_size            = BLOCK_16X16;
        p.ctx.blk_origin_x           = (uint16_t)bx;
        p.ctx.blk_origin_y           = (uint16_t)by;
        p.ctx.full_lambda[0]         = 6400;
        p.ctx.rate_tables            = rates.get();
        p.ctx.candidates             = cands.data();
    }
    ~IntrabcWorld() { ryx_aom_hash_table_destroy(&p.pcs->hash_table); }
    uint8_t *at(int x, int y) { return buf.data() + (size_t)(y + kPad) * stride + x + kPad; }
    // The picture's hash table again, over the first `width` columns.
    void rehash(int width) {
        ryx_aom_hash_table_destroy(&p.pcs->hash_table);
        const HashPlane plane{at(0, 0), stride, width, H, 0};
        ASSERT_EQ(ryx_av1_hash_picture(&p.pcs->hash_table, &plane, 64, 1, &p.pcs->crc_calculator1,
                                       &p.pcs->crc_calculator2),
                  0);
    }
    void     plant(int from_x, int from_y, int to_x, int to_y) {
        for (int r = 0; r < 16; ++r) memcpy(at(to_x, to_y + r), at(from_x, from_y + r), 16);
    }
    std::vector<Mv> search() {
        Mv       dvs[INTRABC_MAX_DVS];
        uint32_t n = 0;
        intrabc_search(p.pcs.get(), &p.ctx, p.scs.get(), &p.blk, dvs, &n);
        return std::vector<Mv>(dvs, dvs + n);
    }
};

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
