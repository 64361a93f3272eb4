/*
 * Intra prediction drivers: mode decision's candidates predicted from the
 * reconstruction neighbour arrays, the inter-intra luma predictions, and the
 * open-loop references, edge filtering and predictor dispatch of 16x16
 * source blocks.
 */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "support/av1_intra_reference.h"
#include "gtest/gtest.h"
#include "prediction/intra_drivers.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

// Returns a value from 0 to n - 1, so rnd(1 << bd) covers the sample range of a bit depth; n must
// not be zero. The tests that depend on random content seed the generator first, so a failing case
// comes back on the next run.
int rnd(int n) { return ryx_test_rand() % n; }

class IntraDriversTest : public ::testing::Test {
  protected:
    // gtest calls this once before the first test of the suite, so what it sets up is shared by
    // all the tests and is not redone between them.
    static void SetUpTestSuite() { setup_intra_c_only(); }
};

// A reconstructed picture, its neighbour arrays as mode decision keeps them
// for a block, and the candidate's prediction picture (superblock-sized).
struct MdFixture {
    // Luma is square, and the code relies on it: w(p) serves as both the width and the height of a
    // plane.
    static constexpr int kW = 128, kH = 128, kSb = 64;
    std::vector<uint16_t> pic[3];
    // The raw pointers in na, na16, ctx and pred point into these vectors and into the fixture's
    // own members. A copied fixture would still point at the first one, and resizing a vector
    // after the constructor would leave its pointers dangling.
    std::vector<uint16_t> top[3], left[3], top_left[3];
    NeighborArray         na[3]{}, na16[3]{};
    std::vector<uint8_t>  top8[3], left8[3], top_left8[3];
    // Storage is 16-bit at both depths. An 8-bit prediction uses the same memory as packed bytes,
    // which is why got() picks its view by bit depth.
    std::vector<uint16_t> pred_buf[3];
    UdPictureBufferDesc   pred{};
    ModeDecisionContext   ctx{};
    MdBlock               blk{};
    MacroBlockD           xd{};
    BlockGeometry         geom{};
    PictureControlSet     pcs{};
    SequenceControlSet    scs{};
    ModeDecisionCandidate cand{};
    ModeDecisionCandidateBuffer cbf{};

    int w(int p) const { return p ? kW / 2 : kW; }
    // The row comes before the column here, while the constructor takes its position as x, then y.
    int at(int p, int y, int x) const { return pic[p][(size_t)y * w(p) + x]; }

    // Builds a random picture and everything a candidate prediction needs for one block at luma
    // position (bx, by). Sizes, transforms and availability are derived from the position and
    // bsize; the mode fields of cand, the chroma flags and any palette stay zero until the test
    // sets them.
    MdFixture(int bd, uint32_t bx, uint32_t by, BlockSize bsize) {
        for (int p = 0; p < 3; ++p) {
            pic[p].resize((size_t)w(p) * w(p));
            for (auto &v : pic[p]) v = (uint16_t)rnd(1 << bd);
            // The arrays as the block at (bx, by) sees them: the row above and
            // the column to the left of everything reconstructed so far.
            const int n = w(p);
            // The corner array is indexed by the diagonal n + x - y. With x and y from 0 to n - 1
            // that gives 1 to 2n - 1, hence the 2 * n entries.
            top[p].assign(n, 0), left[p].assign(n, 0), top_left[p].assign(2 * n, 0);
            const int x0 = p ? (int)bx / 2 : (int)bx, y0 = p ? (int)by / 2 : (int)by;
            // The whole picture row is stored, not only the part above the block, so samples to
            // the above-right are there too. A block in the first row gets zeros, as there is no
            // row -1 to read.
            for (int x = 0; x < n; ++x) top[p][x] = y0 ? (uint16_t)at(p, y0 - 1, x) : 0;
            for (int y = 0; y < n; ++y) left[p][y] = x0 ? (uint16_t)at(p, y, x0 - 1) : 0;
            // Only the block's own corner is filled in. Luma at (80, 32) goes to entry 128 + 80 -
            // 32 = 176.
            if (x0 && y0)
                top_left[p][n + x0 - y0] = (uint16_t)at(p, y0 - 1, x0 - 1);
            // Byte copies for the 8-bit path. At 10 bits they keep only the low eight bits, so a
            // prediction made from them would not match one made from samples above 255.
            top8[p].assign(top[p].begin(), top[p].end()), left8[p].assign(left[p].begin(), left[p].end());
            top_left8[p].assign(top_left[p].begin(), top_left[p].end());
            na[p].top_array = top8[p].data(), na[p].left_array = left8[p].data();
            na[p].top_left_array = top_left8[p].data(), na[p].max_pic_h = (uint32_t)n, na[p].unit_size = 1;
            // The 16-bit arrays are passed through byte pointers; unit_size 2 gives the bytes per
            // sample.
            na16[p].top_array = (uint8_t *)top[p].data(), na16[p].left_array = (uint8_t *)left[p].data();
            na16[p].top_left_array = (uint8_t *)top_left[p].data(), na16[p].max_pic_h = (uint32_t)n;
            na16[p].unit_size = 2;
            ctx.neighbors.recon[p] = &na[p], ctx.neighbors.recon_16bit[p] = &na16[p];
            // The fill marks untouched samples: the candidate test looks for 0xBEEF across the
            // whole buffer of a plane that must not be predicted.
            pred_buf[p].assign((size_t)(kSb >> (p ? 1 : 0)) * (kSb >> (p ? 1 : 0)), 0xBEEF);
        }
        pred.plane_y = (uint8_t *)pred_buf[0].data(), pred.plane_cb = (uint8_t *)pred_buf[1].data();
        pred.plane_cr = (uint8_t *)pred_buf[2].data();
        pred.stride_y = kSb, pred.stride_cb = pred.stride_cr = kSb / 2;
        geom.block_size = bsize, geom.width = Block_Width[bsize], geom.height = Block_Height[bsize];
        // Chroma is half the luma size but at least 4: an 8x32 block gives 4x16.
        geom.width_uv = (uint8_t)std::max(4, geom.width / 2), geom.height_uv = (uint8_t)std::max(4, geom.height / 2);
        // Offsets within the 64x64 superblock, which also locate the block in the prediction
        // picture: (80, 32) becomes (16, 32).
        geom.origin_x = (uint8_t)(bx % kSb), geom.origin_y = (uint8_t)(by % kSb);
        geom.tx_size[0] = Max_Tx_Size_Rect[bsize], geom.tx_size[1] = Split_Tx_Size[geom.tx_size[0]];
        // Chroma has one transform size for both depths, that of the subsampled block, so tx_depth
        // changes luma only.
        geom.tx_size_uv[0] = geom.tx_size_uv[1] = Max_Tx_Size_Rect[Subsampled_Size[bsize][1][1]];
        geom.tx_origin_x[0][0][0] = geom.origin_x, geom.tx_origin_y[0][0][0] = geom.origin_y;
        const int bw4 = Num_4x4_Blocks_Wide[bsize], bh4 = Num_4x4_Blocks_High[bsize];
        const int mi_col = (int)bx / 4, mi_row = (int)by / 4, mi_cols = kW / 4, mi_rows = kH / 4;
        // Edge distances are in eighths of a sample, and one unit of 4 samples is 32 of them. For
        // 16x16 at (80, 32), mi_col is 20 and bw4 is 4: the left distance is -20 * 32 = -640 and
        // the right one (32 - 4 - 20) * 32 = 256, that is 32 samples.
        xd.mb_to_left_edge = -mi_col * 32, xd.mb_to_top_edge = -mi_row * 32;
        xd.mb_to_right_edge = (mi_cols - bw4 - mi_col) * 32, xd.mb_to_bottom_edge = (mi_rows - bh4 - mi_row) * 32;
        xd.tile.mi_row_end = mi_rows, xd.tile.mi_col_end = mi_cols;
        // The tile is the whole picture, so a side is unavailable only at the picture border.
        xd.up_available = xd.chroma_up_available = (uint8_t)(by > 0);
        xd.left_available = xd.chroma_left_available = (uint8_t)(bx > 0);
        blk.mbd = &xd;
        ctx.current_block = &blk, ctx.current_geometry = &geom, ctx.sb_size = kSb;
        ctx.blk_origin_x = (uint16_t)bx, ctx.blk_origin_y = (uint16_t)by;
        // Rounded down to a multiple of 8. expected() halves this origin to find the chroma
        // neighbours.
        ctx.round_origin_x = bx & ~7u, ctx.round_origin_y = by & ~7u;
        ctx.hbd_md = bd > 8;
        scs.seq_header.sb_block_size = BLOCK_64X64, scs.seq_header.enable_intra_edge_filter = 1;
        pcs.scs = &scs;
        cbf.cand = &cand, cbf.prediction = &pred;
        if (bd == 8) // 8-bit prediction planes in the same storage
            pred.plane_y = (uint8_t *)pred_buf[0].data();
    }

    // The block predictor fed the picture's own neighbouring samples.
    std::vector<int> expected(int plane, int mode, int delta, int fi, TxSize tx, int bd) {
        // Gathers the edges straight from pic, without the neighbour arrays, and runs the block
        // predictor on them into a scratch picture. A mismatch with got() therefore points to how
        // the driver collected its edges or chose its arguments. Only one transform block, at the
        // block's origin, is returned.
        const int  p = plane, sub = p ? 1 : 0;
        const int  x = p ? (int)(ctx.round_origin_x >> 1) : ctx.blk_origin_x;
        const int  y = p ? (int)(ctx.round_origin_y >> 1) : ctx.blk_origin_y;
        const int  bw = p ? geom.width_uv : geom.width, bh = p ? geom.height_uv : geom.height;
        const int  n = w(p);
        // Entry 0 is the corner and the samples start at 1, with room for twice the largest block
        // side.
        std::vector<uint16_t> above(1 + 2 * 128, 0), lft(1 + 2 * 128, 0);
        if (x && y)
            above[0] = lft[0] = (uint16_t)at(p, y - 1, x - 1);
        // Up to twice the block width is read, stopping at the picture edge; the rest stays zero.
        // The left loop does the same downwards: for 8x8 luma at (8, 120) it wants 16 samples but
        // stops after 8, at row 128.
        for (int i = 0; i < 2 * bw && x + i < n; ++i) above[1 + i] = y ? (uint16_t)at(p, y - 1, x + i) : 0;
        for (int i = 0; i < 2 * bh && y + i < n; ++i) lft[1 + i] = x ? (uint16_t)at(p, y + i, x - 1) : 0;
        const int tw = Tx_Width[tx], th = Tx_Height[tx], ds = kSb >> sub;
        std::vector<uint16_t> out((size_t)ds * ds);
        UdPictureBufferDesc   d{};
        d.stride_y = (uint16_t)ds, d.stride_cb = d.stride_cr = (uint16_t)ds;
        d.plane_y = d.plane_cb = d.plane_cr = (uint8_t *)out.data();
        // The chroma offset is halved and rounded down to a multiple of 4. got() must use the same
        // formula, or the two would read different places.
        const uint32_t dx = p ? (geom.origin_x >> 1) & ~3u : geom.origin_x;
        const uint32_t dy = p ? (geom.origin_y >> 1) & ~3u : geom.origin_y;
        // The high bit depth call passes a depth of 10 as a literal, so bd here can be 8 or 10 but
        // not 12.
        if (bd > 8) {
            ryx_aom_intra_prediction_hbd(10, 0, &geom, &xd, bw, bh, tx, (PredictionMode)mode, delta, 0, nullptr, fi,
                                         above.data(), lft.data(), &d, 0, 0, p, (BlockSize)geom.block_size,
                                         ctx.blk_origin_x, ctx.blk_origin_y, ctx.blk_origin_x, ctx.blk_origin_y, dx,
                                         dy, &scs.seq_header);
        } else {
            // At 8 bits the samples fit in a byte, so this narrowing loses nothing.
            std::vector<uint8_t> a8(above.begin(), above.end()), l8(lft.begin(), lft.end());
            ryx_aom_intra_prediction_lbd(0, &geom, &xd, bw, bh, tx, (PredictionMode)mode, delta, 0, nullptr, fi,
                                         a8.data(), l8.data(), &d, 0, 0, p, (BlockSize)geom.block_size,
                                         ctx.blk_origin_x, ctx.blk_origin_y, ctx.blk_origin_x, ctx.blk_origin_y, dx,
                                         dy, &scs.seq_header);
        }
        std::vector<int> e((size_t)tw * th);
        // The stride counts samples in either view, so at 8 bits the rows are ds bytes apart and
        // fill only the first half of the storage.
        for (int i = 0; i < th; ++i)
            for (int j = 0; j < tw; ++j)
                e[i * tw + j] = bd > 8 ? out[(dy + i) * ds + dx + j] : ((uint8_t *)out.data())[(dy + i) * ds + dx + j];
        return e;
    }
    // Reads the transform block at the block's origin from the driver's output, laid out row by
    // row like the result of expected() so that the vectors compare directly.
    std::vector<int> got(int plane, TxSize tx, int bd) const {
        const int      sub = plane ? 1 : 0, ds = kSb >> sub, tw = Tx_Width[tx], th = Tx_Height[tx];
        const uint32_t dx = plane ? (geom.origin_x >> 1) & ~3u : geom.origin_x;
        const uint32_t dy = plane ? (geom.origin_y >> 1) & ~3u : geom.origin_y;
        std::vector<int> g((size_t)tw * th);
        for (int i = 0; i < th; ++i)
            for (int j = 0; j < tw; ++j)
                g[i * tw + j] = bd > 8 ? pred_buf[plane][(dy + i) * ds + dx + j]
                                       : ((const uint8_t *)pred_buf[plane].data())[(dy + i) * ds + dx + j];
        return g;
    }
};

TEST_F(IntraDriversTest, CandidatesArePredictedFromTheNeighbourArrays) {
    ryx_test_srand(119);
    // The 16x16 block at (16, 48) has a left column of 32 samples that would reach row 80, beyond
    // the superblock boundary at row 64.
    const struct {
        uint32_t  x, y;
        BlockSize bsize;
    } blocks[] = {{80, 32, BLOCK_16X16}, {64, 64, BLOCK_32X32}, {8, 120, BLOCK_8X8}, {96, 0, BLOCK_16X8},
                  {0, 32, BLOCK_8X16},   {0, 0, BLOCK_16X16},   {40, 32, BLOCK_8X32}, {16, 48, BLOCK_16X16},
                  {48, 56, BLOCK_16X8}}; // the last two: left columns that would cross the superblock row
    for (const auto &b : blocks)
        for (int bd : {8, 10})
            for (int n = 0; n < 12; ++n) {
                // A new fixture for each run gives a new random picture and restores the 0xBEEF
                // fill that the unwritten-plane check needs.
                MdFixture f(bd, b.x, b.y, b.bsize);
                f.cand.block_mi.pred_mode = (uint32_t)rnd(INTRA_MODES);
                f.cand.block_mi.uv_mode   = (uint32_t)(rnd(4) == 0 ? 13 : rnd(INTRA_MODES)); // 13: chroma from luma
                // Deltas run from -3 to 3 and are set for non-directional modes as well;
                // expected() gets the same values.
                f.cand.block_mi.angle_delta[0] = (int8_t)(rnd(7) - 3), f.cand.block_mi.angle_delta[1] = (int8_t)(rnd(7) - 3);
                // Filter intra is chosen only together with DC_PRED, in about half of those cases.
                f.cand.block_mi.filter_intra_mode =
                    (uint8_t)(f.cand.block_mi.pred_mode == DC_PRED && rnd(2) ? rnd(5) : FILTER_INTRA_MODE_NONE);
                f.cand.block_mi.tx_depth = (uint8_t)rnd(2);
                // n cycles through three cases: remainder 0 predicts luma only, 1 luma and chroma,
                // 2 chroma only.
                f.ctx.predict_chroma     = (uint8_t)(n % 3 != 0);
                f.ctx.chroma_only        = (uint8_t)(n % 3 == 2);
                ASSERT_EQ(md_prediction_function_table[0](0, &f.ctx, &f.pcs, &f.cbf), 0); // the intra slot
                for (int p = 0; p < 3; ++p) {
                    const bool  predicted = p == 0 ? !f.ctx.chroma_only : f.ctx.predict_chroma;
                    const TxSize tx = (TxSize)(p ? f.geom.tx_size_uv[f.cand.block_mi.tx_depth]
                                                 : f.geom.tx_size[f.cand.block_mi.tx_depth]);
                    if (!predicted) {
                        for (uint16_t v : f.pred_buf[p]) ASSERT_EQ(v, 0xBEEF) << "plane " << p << " written";
                        continue;
                    }
                    int mode = (int)(p ? f.cand.block_mi.uv_mode : f.cand.block_mi.pred_mode);
                    // For chroma from luma the driver is expected to leave the plain DC prediction
                    // in the buffer.
                    if (mode == 13)
                        mode = DC_PRED;
                    const std::vector<int> want =
                        f.expected(p, mode, f.cand.block_mi.angle_delta[p ? 1 : 0],
                                   p ? FILTER_INTRA_MODE_NONE : f.cand.block_mi.filter_intra_mode, tx, bd);
                    // The comparison covers tx only. At depth 1 that is the first luma transform
                    // block, not the whole block.
                    ASSERT_EQ(f.got(p, tx, bd), want) << "block " << b.x << ", " << b.y << " plane " << p << " mode "
                                                      << mode << " bd " << bd;
                }
            }
}

// With neither edge available, DC prediction gives the middle of the sample range, 1 << (bd - 1):
// 128 or 512. The picture's content has no influence, so no seed is set. The zeroed tx_depth
// selects the 8x8 transform.
TEST_F(IntraDriversTest, TopLeftBlockTakesTheDefaultsAtTheDepthItPredictsAt) {
    for (int bd : {8, 10}) {
        MdFixture f(bd, 0, 0, BLOCK_8X8);
        f.cand.block_mi.pred_mode = DC_PRED, f.cand.block_mi.filter_intra_mode = FILTER_INTRA_MODE_NONE;
        md_intra_prediction(0, &f.ctx, &f.pcs, &f.cbf);
        for (int v : f.got(0, TX_8X8, bd)) ASSERT_EQ(v, bd == 8 ? 128 : 512);
    }
}

// A palette candidate's luma comes from its colour map; chroma is predicted
// from the neighbours as usual.
TEST_F(IntraDriversTest, PaletteCandidateLumaComesFromItsMap) {
    ryx_test_srand(1191);
    for (int bd : {8, 10}) {
        MdFixture             f(bd, 32, 16, BLOCK_16X16);
        PalettePredictionInfo pal{};
        for (int k = 0; k < 24; ++k) pal.colors[k] = (uint16_t)rnd(1 << bd);
        std::vector<uint8_t> map(256);
        // Indices stay below the palette size of 8 set below, so luma uses only the first 8
        // colours. The map holds one byte per sample, row by row.
        for (auto &m : map) m = (uint8_t)rnd(8);
        pal.color_map       = map.data();
        f.cand.palette_pred = &pal, f.cand.palette_size[0] = 8;
        f.cand.block_mi.pred_mode = DC_PRED, f.cand.block_mi.uv_mode = V_PRED;
        f.cand.block_mi.filter_intra_mode = FILTER_INTRA_MODE_NONE;
        // The fixture leaves this flag zero, and without it the chroma check below would have no
        // prediction to read.
        f.ctx.predict_chroma              = 1;
        md_intra_prediction(0, &f.ctx, &f.pcs, &f.cbf);
        const std::vector<int> luma = f.got(0, TX_16X16, bd);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(luma[i], pal.colors[map[i]]) << i;
        EXPECT_EQ(f.got(1, TX_8X8, bd), f.expected(1, V_PRED, 0, FILTER_INTRA_MODE_NONE, TX_8X8, bd));
        // Without a palette size the map is not used.
        f.cand.palette_size[0] = 0;
        // The palette pointer is still set, so this run shows that the size alone turns the
        // palette off. It overwrites the palette luma of the first call.
        md_intra_prediction(0, &f.ctx, &f.pcs, &f.cbf);
        EXPECT_EQ(f.got(0, TX_16X16, bd), f.expected(0, DC_PRED, 0, FILTER_INTRA_MODE_NONE, TX_16X16, bd));
    }
}

TEST_F(IntraDriversTest, InterintraPredictionsUseTheirIntraModes) {
    ryx_test_srand(1190);
    // The position in this list is the inter-intra mode, which is also the index of its buffer in
    // intrapred_buf.
    const int modes[4] = {DC_PRED, V_PRED, H_PRED, SMOOTH_PRED};
    for (int bd : {8, 10}) {
        MdFixture             f(bd, 40, 16, BLOCK_16X16);
        std::vector<uint16_t> bufs[4];
        // The buffers must be attached before the call below. They are large enough for 16-bit
        // samples, and the 8-bit run uses the first 256 bytes.
        for (int m = 0; m < 4; ++m) bufs[m].assign(16 * 16, 0), f.ctx.intrapred_buf[m] = (uint8_t *)bufs[m].data();
        precompute_interintra_intra_predictions(&f.pcs, &f.ctx);
        for (int m = 0; m < 4; ++m) {
            // Destination at 0, 0 with stride = block width.
            f.geom.origin_x = f.geom.origin_y = 0;
            // Moving the geometry origin changes where expected() writes in its scratch picture;
            // the neighbouring samples are still taken around ctx.blk_origin_x and
            // ctx.blk_origin_y.
            const std::vector<int> want = f.expected(0, modes[m], 0, FILTER_INTRA_MODE_NONE, TX_16X16, bd);
            std::vector<int>       got(256);
            for (int i = 0; i < 256; ++i) got[i] = bd > 8 ? bufs[m][i] : ((uint8_t *)bufs[m].data())[i];
            EXPECT_EQ(got, want) << "inter-intra mode " << m << " bd " << bd;
            f.geom.origin_x = 40 % 64, f.geom.origin_y = 16;
        }
    }
}

TEST_F(IntraDriversTest, OpenLoopReferences) {
    // A 64x48 picture of value 10 * row + column / 4, block 16x16.
    const int            W = 64, H = 48;
    std::vector<uint8_t> plane(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) plane[y * W + x] = (uint8_t)(10 * y + x / 4);
    // One corner plus twice the block side of 16.
    uint8_t above[33], left[33];
    // Interior block with the above-right/bottom-left flag.
    ryx_aom_intra_refs_from_buffer(1, 1, above, left, plane.data(), W, 16, 16, 16, 16, W, H);
    EXPECT_EQ(above[0], plane[15 * W + 15]);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(above[1 + i], plane[15 * W + 16 + i]) << i;
    // The picture does have samples here, starting at 158, but the expected value is the repeated
    // 157 from column 31.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(above[17 + k], above[16]) << k; // its own last above sample
    for (int i = 0; i < 16; ++i) EXPECT_EQ(left[1 + i], plane[(16 + i) * W + 15]) << i;
    for (int k = 0; k < 16; ++k) EXPECT_EQ(left[17 + k], left[16]) << k;
    // x = 0, y > 0: the left column is the first above sample, the above-right from the picture.
    ryx_aom_intra_refs_from_buffer(1, 1, above, left, plane.data(), W, 0, 16, 16, 16, W, H);
    // The expected value is 150 for all 33 entries, corner included.
    for (int i = 0; i <= 32; ++i) EXPECT_EQ(left[i], plane[15 * W]) << i;
    EXPECT_EQ(above[0], plane[15 * W]);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(above[1 + i], plane[15 * W + i]) << i;
    // x > 0, y = 0: the above row takes the left sample at 1 + 32 - na.
    ryx_aom_intra_refs_from_buffer(1, 1, above, left, plane.data(), W, 48, 0, 16, 16, W, H);
    EXPECT_EQ(left[0], plane[47]);
    for (int i = 0; i <= 16; ++i) EXPECT_EQ(above[i], left[1 + 32 - 16]) << i; // na = 64 - 48
    for (int i = 17; i <= 32; ++i) EXPECT_EQ(above[i], 127) << i;
    // Without the update flag the above row keeps 127 but for the corner.
    ryx_aom_intra_refs_from_buffer(0, 0, above, left, plane.data(), W, 16, 16, 16, 16, W, H);
    EXPECT_EQ(above[0], plane[15 * W + 15]);
    for (int i = 1; i <= 16; ++i) EXPECT_EQ(above[i], 127) << i;
    // Top-left block: nothing but the fills.
    ryx_aom_intra_refs_from_buffer(0, 1, above, left, plane.data(), W, 0, 0, 16, 16, W, H);
    // The three fills differ, which tells the corner, the above row and the left column apart.
    EXPECT_EQ(above[0], 128);
    EXPECT_EQ(above[1], 127);
    EXPECT_EQ(left[1], 129);
    // The picture form reads the descriptor's plane at its origin.
    std::vector<uint8_t> padded((W + 8) * (H + 4), 0);
    for (int y = 0; y < H; ++y) memcpy(&padded[(y + 2) * (W + 8) + 4], &plane[y * W], W);
    UdPictureBufferDesc d{};
    d.plane_y = padded.data(), d.origin_x = 4, d.origin_y = 2, d.width = W, d.height = H;
    uint8_t a2[33], l2[33];
    // The stride is passed as an argument, 64 + 8 = 72; the descriptor's own stride fields stay
    // zero.
    ryx_aom_intra_refs_from_picture(1, 1, a2, l2, &d, W + 8, 16, 16, 16, 16);
    ryx_aom_intra_refs_from_buffer(1, 1, above, left, plane.data(), W, 16, 16, 16, 16, W, H);
    EXPECT_EQ(memcmp(a2, above, 33), 0);
    EXPECT_EQ(memcmp(l2, left, 33), 0);
}

// Edge filtering and prediction of an interior 16x16 block equal the AV1
// directional process (filter type 0) on the same edges.
TEST_F(IntraDriversTest, OpenLoopDirectionalMatchesAv1Process) {
    ryx_test_srand(11919);
    const int            W = 96, H = 64;
    std::vector<uint8_t> plane(W * H);
    for (auto &v : plane) v = (uint8_t)rnd(256);
    // The first block has picture on all sides; the second ends exactly at the right and bottom
    // borders, 80 + 16 = 96 and 48 + 16 = 64.
    const int positions[2][2] = {{32, 16}, {80, 48}};
    for (int mode = V_PRED; mode <= D67_PRED; ++mode)
        for (int delta = -3; delta <= 3; ++delta)
            for (const auto &pos : positions) {
                // A delta step is 3 degrees: vertical, at 90, with delta -3 gives 81.
                const int angle = Mode_To_Angle[mode] + 3 * delta;
                // 16 zeroed bytes on each side of the 33 edge samples keep accesses slightly
                // beyond the edges inside the arrays. a and l point at the corner, so a + 1 and l
                // + 1 are sample 0.
                uint8_t   above[16 + 33 + 16] = {}, left[16 + 33 + 16] = {};
                uint8_t  *a = above + 16, *l = left + 16;
                ryx_aom_intra_refs_from_buffer(1, 1, a, l, plane.data(), W, pos[0], pos[1], 16, 16, W, H);
                av1ref::Edge ra, rl;
                // The reference indexes the corner as -1. The copy must come before the edge
                // filter, which works on a and l in place, while the reference process takes
                // unfiltered edges.
                for (int i = -1; i < 32; ++i) ra[i] = a[1 + i], rl[i] = l[1 + i];
                const av1ref::Pred want = av1ref::directional(ra, rl, angle, 16, 16, 16, 16, 1, 0, 8);
                // Filtering comes before dispatch because the predictor reads the edges that this
                // call has modified.
                open_loop_intra_edge_filter(nullptr, mode, W, H, angle, pos[0], pos[1], a + 1, l + 1);
                uint8_t out[256];
                dispatch_intra_predictor(angle, mode, 1, 1, TX_16X16, a + 1, l + 1, out, 16);
                ASSERT_EQ(std::vector<int>(out, out + 256), want) << "mode " << mode << " angle " << angle;
            }
    // Non-directional modes dispatch through the tables.
    uint8_t a[33], l[33], out[256];
    // These shorter arrays replace the padded ones, since no edge filter runs on them.
    ryx_aom_intra_refs_from_buffer(1, 1, a, l, plane.data(), W, 32, 16, 16, 16, W, H);
    av1ref::Edge ra, rl;
    for (int i = -1; i < 32; ++i) ra[i] = a[1 + i], rl[i] = l[1 + i];
    dispatch_intra_predictor(0, PAETH_PRED, 1, 1, TX_16X16, a + 1, l + 1, out, 16);
    EXPECT_EQ(std::vector<int>(out, out + 256), av1ref::paeth(ra, rl, 16, 16));
    // Both calls get the same pair of availability flags, 0 and 1, so this checks DC with only one
    // edge in use.
    dispatch_intra_predictor(0, DC_PRED, 0, 1, TX_16X16, a + 1, l + 1, out, 16);
    EXPECT_EQ(std::vector<int>(out, out + 256), av1ref::dc(ra, rl, 0, 1, 16, 16, 8));
}

} // namespace
