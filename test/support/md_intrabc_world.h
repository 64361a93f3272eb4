/* A synthetic picture for intra-block-copy searches: a W x H luma picture
 * of random samples inside kPad samples of padding, hashed as the picture's
 * hash table is, coded in one tile; 64x64 superblocks; a 16x16 block. */
#ifndef RYX_TEST_MD_INTRABC_WORLD_H
#define RYX_TEST_MD_INTRABC_WORLD_H

#include <stdint.h>
#include <string.h>

#include <memory>
#include <random>
#include <vector>

#include "prediction/convolve_params.h"
#include "gtest/gtest.h"
#include "prediction/inter_prediction.h"
#include "common/macroblockd.h"
#include "mode_decision/md_intrabc.h"
#include "support/md_test_helpers.h"
#include "motion/mv_cost.h"
#include "dsp/rtcd.h"

namespace md_intrabc_world {

// Builds a random luma picture, hashes it, fills in the mode-decision state that an
// intra-block-copy search reads, and runs that search on one block. The constructor does the
// linking, so a test can call search straight away. Samples and hash table are separate state:
// planting a block changes the samples only, so the table has to be rebuilt afterwards if it is to
// show the change.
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
    // tile_w sets the stride and the buffer, w the picture size, and hashed_w the number of
    // columns entered in the hash table, so the three can differ. With tile_w 128 the stride is
    // 128 + 64 = 192. The stride member must stay declared before buf, whose size is computed from
    // it.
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
        // Matches the eight entries of cands, the array handed to the context below.
        p.ppcs->pd_signals.max_md_cand_count            = 8;
        p.scs->seq_header.sb_mi_size                   = 16;
        p.scs->seq_header.sb_mi_size_log2              = 4;
        ryx_av1_init_search_sites(&pcs->ss_cfg, stride);
        const HashPlane plane{at(0, 0), stride, hashed_w, h, 0};
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return from the
        // function and cannot be used in a constructor.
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
    // Runs while p still owns the picture set that holds the table, since members are destroyed
    // after this body.
    ~IntrabcWorld() { ryx_aom_hash_table_destroy(&p.pcs->hash_table); }
    // Coordinates count from the first picture sample, and -32 reaches the start of the padding.
    // With stride 192, at(0, 0) is 32 * 192 + 32 = 6176 bytes into buf.
    uint8_t *at(int x, int y) { return buf.data() + (size_t)(y + kPad) * stride + x + kPad; }
    // The picture's hash table again, over the first `width` columns.
    void rehash(int width) {
        ryx_aom_hash_table_destroy(&p.pcs->hash_table);
        const HashPlane plane{at(0, 0), stride, width, H, 0};
        ASSERT_EQ(ryx_av1_hash_picture(&p.pcs->hash_table, &plane, 64, 1, &p.pcs->crc_calculator1,
                                       &p.pcs->crc_calculator2),
                  0);
    }
    // The two 16x16 areas must not overlap: memcpy forbids it within a row, and rows copied
    // earlier could overwrite source rows still to be read.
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

} // namespace md_intrabc_world

#endif
