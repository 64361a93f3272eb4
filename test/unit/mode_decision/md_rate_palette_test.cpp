/* Palette search, the colour cache, colour costs and the colour-index walk. */
#include <string.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "common/av1_tables.h"
#include "entropy/cdf_defaults.h"
#include "gtest/gtest.h"
#include "mode_decision/md_rate_estimation.h"
#include "support/md_test_helpers.h"
#include "mode_decision/palette_search.h"
#include "entropy/palette_tokens.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

// Every test starts from the C kernels, so a function pointer that one test replaces does not
// carry over into the next.
class MdRatePaletteTest : public ::testing::Test {
  protected:
    void SetUp() override { setup_dispatch_c_only(); }
};

// Value-initialising the record leaves every field other than the plane 0 size and its colours at
// zero. The length is not checked against the capacity of palette_colors, so callers must keep the
// lists short. The lists used here are ascending.
MbModeInfo with_palette(std::vector<uint16_t> colors) {
    MbModeInfo m{};
    m.palette_size[0] = (uint8_t)colors.size();
    for (size_t i = 0; i < colors.size(); ++i) m.palette_colors[i] = colors[i];
    return m;
}

TEST_F(MdRatePaletteTest, ColourCacheMergesTheNeighbours) {
    MbModeInfo  above = with_palette({10, 50}), left = with_palette({10, 40, 60});
    MacroBlockD xd{};
    xd.up_available = xd.left_available = 1;
    // xd keeps bare pointers to these two locals, so they must outlive every cache call below.
    xd.above_mbmi = &above;
    xd.left_mbmi  = &left;
    struct Case {
        // Counted in units of 4 luma samples: row 2 is sample 8, inside a superblock row, while
        // row 16 is sample 64, exactly on the boundary. There the above palette is ignored, which
        // is why 50 is missing from the second expectation.
        int32_t               mi_row;
        std::vector<uint16_t> cache;
    } const cases[] = {
        {2, {10, 40, 50, 60}},
        {16, {10, 40, 60}}, // the top row of a 64-sample superblock row: the left neighbour only
    };
    for (const Case &c : cases) {
        xd.mi_row = c.mi_row;
        uint16_t      cache[PALETTE_CACHE_MAX];
        // Colour 10 is in both neighbours but comes out once, and the merged list is ascending.
        // Only the first n entries are written, so the comparison stops there.
        const int32_t n = ryx_av1_get_palette_cache(&xd, cache);
        EXPECT_EQ(std::vector<uint16_t>(cache, cache + n), c.cache) << c.mi_row;
    }
}

TEST_F(MdRatePaletteTest, ColourCosts) {
    const uint16_t cache[4] = {10, 40, 50, 60};
    // The expected price is in whole bits and is scaled by 512 at the comparison. Each sum starts
    // with one flag per cache entry examined, then the first new colour as a raw literal of
    // bit_depth bits. Further new colours add a 2-bit width field and one delta each, so {5} with
    // no cache costs just its 8 bits. For {10, 60} the match is the last cache entry, so all 4
    // flags are paid.
    struct Case {
        std::vector<uint16_t> colors;
        int32_t               cache_size, bit_depth;
        uint32_t              bits;
    } const cases[] = {
        {{10, 40, 77}, 4, 8, 4 + 8},      // one new colour: a literal
        {{0, 255}, 0, 8, 10 + 8},         // delta 255: 8 bits after the 8 + 2
        {{10, 40}, 4, 8, 2},              // both found: the flags stop after the second entry
        {{10, 60}, 4, 8, 4},
        {{3, 7, 9}, 0, 10, 12 + 7 + 7},   // deltas 4, 2 at bit depth 10: 7 bits each (at least b - 3)
        {{5}, 0, 8, 8},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(palette_color_cost_y(c.colors.data(), cache, (int32_t)c.colors.size(), c.cache_size, c.bit_depth),
                  c.bits * 512)
            << c.colors.size() << " colours, cache " << c.cache_size;
    }
    // The split into cached and new colours.
    const uint16_t colors[3] = {10, 40, 77};
    uint8_t        found[4];
    uint16_t       fresh[8];
    // The return value counts the colours absent from the cache, and only that many entries of
    // fresh are meaningful. found holds one flag per cache entry, not per colour: 10 and 40 are
    // hit, 50 and 60 are not.
    EXPECT_EQ(palette_index_color_cache(cache, 4, colors, 3, found, fresh), 1);
    EXPECT_EQ(fresh[0], 77);
    EXPECT_EQ(std::vector<uint8_t>(found, found + 4), (std::vector<uint8_t>{1, 1, 0, 0}));
}

/* The AV1 colour context of a map position, transcribed: neighbour scores,
 * the stable partial sort of the three best, the hash and its context. */
int av1_color_context(const uint8_t *map, int stride, int i, int j, int n, int *order_pos) {
    int scores[8] = {0}, order[8];
    for (int k = 0; k < 8; ++k) order[k] = k;
    // The left and above neighbours weigh 2 and the above-left one weighs 1, so an interior
    // position always totals 5. On the top row or in the left column a single neighbour scores 2.
    if (j > 0)
        scores[map[i * stride + j - 1]] += 2;
    if (i > 0 && j > 0)
        scores[map[(i - 1) * stride + j - 1]] += 1;
    if (i > 0)
        scores[map[(i - 1) * stride + j]] += 2;
    for (int a = 0; a < 3; ++a) {
        int max = scores[a], max_idx = a;
        // The strict comparison lets the lower colour index win a tie, which keeps the order
        // deterministic.
        for (int b = a + 1; b < n; ++b)
            if (scores[b] > max) {
                max     = scores[b];
                max_idx = b;
            }
        if (max_idx != a) {
            const int ms = scores[max_idx], mo = order[max_idx];
            // The entries in between shift down by one instead of being swapped, so the other
            // colours keep their relative order. With scores {0, 2, 0, 3} the order becomes 3, 0,
            // 1, 2 after the first pass and 3, 1, 0, 2 after the second.
            for (int b = max_idx; b > a; --b) {
                scores[b] = scores[b - 1];
                order[b]  = order[b - 1];
            }
            scores[a] = ms;
            order[a]  = mo;
        }
    }
    // The reachable sums map one to one to contexts: a lone neighbour gives 2, three equal
    // neighbours 5, a 4/1 split 4 + 2 = 6, a 3/2 split 3 + 4 = 7, and three different colours 2 +
    // 4 + 2 = 8. The -1 entries cannot occur once a neighbour exists, so this must not be called
    // for the first sample.
    const int hash = scores[0] * 1 + scores[1] * 2 + scores[2] * 2;
    // Inverse lookup: the token is the rank of the sample's colour, not the colour itself. order
    // is a permutation, so exactly one k matches as long as the map value is below n.
    for (int k = 0; k < n; ++k)
        if (order[k] == map[i * stride + j])
            *order_pos = k;
    static const int ctx_of_hash[9] = {-1, -1, 0, -1, -1, 4, 3, 2, 1};
    return ctx_of_hash[hash];
}

TEST_F(MdRatePaletteTest, MapWalkTokensAndPrice) {
    std::unique_ptr<FrameContext> fc(new FrameContext());
    ryx_aom_init_mode_cdfs(fc.get());
    for (int n = 2; n <= 8; ++n)
        for (int shape = 0; shape < 3; ++shape) {
            const int rows = shape == 0 ? 4 : shape == 1 ? 6 : 16, cols = shape == 0 ? 4 : shape == 1 ? 8 : 12;
            // The stride is wider than the block, so a walk that used cols as its stride would
            // read the wrong samples.
            const int stride = cols + 4;
            std::vector<uint8_t> map((size_t)rows * stride);
            for (uint8_t &v : map) v = (uint8_t)(ryx_test_rand() % n);
            std::vector<PaletteToken> tokens((size_t)rows * cols);
            const int32_t count = tokenize_palette_color_map(fc.get(), map.data(), stride, rows, cols, n, tokens.data(), 0);
            ASSERT_EQ(count, rows * cols);
            // The first sample has no neighbours and therefore no context: it carries its raw
            // colour index and a null cdf.
            EXPECT_EQ(tokens[0].cdf, nullptr);
            EXPECT_EQ(tokens[0].token, map[0]);
            // The AV1 wavefront: anti-diagonals after the first sample, each from its top-right end.
            int k = 1, diagonals = 0;
            // i is the anti-diagonal, j the column and i - j the row. The bounds on j clip the
            // diagonal to the block: in a 4x4 map, i = 4 visits columns 3, 2, 1, which are rows 1,
            // 2, 3.
            for (int i = 1; i < rows + cols - 1; ++i, ++diagonals)
                for (int j = std::min(i, cols - 1); j >= std::max(0, i - rows + 1); --j, ++k) {
                    int       pos;
                    const int ctx = av1_color_context(map.data(), stride, i - j, j, n, &pos);
                    // Comparing the pointer checks the palette size and the context together.
                    // Sizes start at 2, hence the n - 2 index.
                    ASSERT_EQ(tokens[k].cdf, fc->palette_y_color_index_cdf[n - 2][ctx]) << n << " " << i << " " << j;
                    ASSERT_EQ(tokens[k].token, pos) << n << " " << i << " " << j;
                }
            if (rows == 4 && cols == 4) {
                EXPECT_EQ(k - 1, 15); // 15 tokens after the first sample
                EXPECT_EQ(diagonals, 6);
            }
            // Pricing walks the same positions with the cost table.
            std::vector<int32_t> table(7 * 5 * 8);
            for (int32_t &v : table) v = ryx_test_rand() % 4000;
            PaletteMapWalk walk = {rows, cols, n, stride, map.data(), nullptr,
                                   (const int32_t(*)[CDF_PALETTE_COLOR_CONTEXTS][8])table.data()};
            uint32_t expect = 0;
            // The sum starts at token 1 because the walk leaves the first sample out of its price.
            for (int t = 1; t < count; ++t) {
                // The context is recovered from the pointer distance to context 0 of the same
                // palette size, where each context row spans 9 entries. The flat table index then
                // follows its layout of 7 sizes, 5 contexts and 8 ranks.
                const int ctx = (int)((tokens[t].cdf - fc->palette_y_color_index_cdf[n - 2][0]) / 9);
                expect += (uint32_t)table[((n - 2) * 5 + ctx) * 8 + tokens[t].token];
            }
            EXPECT_EQ(cost_and_tokenize_color_map(&walk, nullptr, nullptr, 0, 1, 0), expect);
        }
}

TEST_F(MdRatePaletteTest, BlockDimensions) {
    // w and h are the plane's block size, rows and cols the part inside the picture. An edge of
    // -32 is 4 luma samples, or 2 in chroma, so the last case keeps 8 - 2 = 6 rows; its -64 right
    // edge removes 4 chroma columns, leaving 12.
    struct Case {
        BlockSize bsize;
        int       plane, bottom_edge, right_edge; // eighth samples, negative past the picture
        int       w, h, rows, cols;
    } const cases[] = {
        {BLOCK_16X16, 0, -32, 0, 16, 16, 12, 16}, // the last 4 rows below the picture
        {BLOCK_4X4, 1, 0, 0, 4, 4, 4, 4},         // 2 + 2 chroma samples each way
        {BLOCK_8X8, 1, 0, 0, 4, 4, 4, 4},
        {BLOCK_4X16, 1, 0, 0, 4, 8, 8, 4},        // on screen too: 2 + 2 columns
        {BLOCK_32X16, 0, 0, -64, 32, 16, 16, 24},
        {BLOCK_32X16, 1, -32, -64, 16, 8, 6, 12},
    };
    for (const Case &c : cases) {
        MacroBlockD xd{};
        xd.mb_to_bottom_edge = c.bottom_edge;
        xd.mb_to_right_edge  = c.right_edge;
        int32_t w, h, rows, cols;
        ryx_av1_get_block_dimensions(c.bsize, c.plane, &xd, &w, &h, &rows, &cols);
        EXPECT_EQ(w, c.w) << c.bsize << " " << c.plane;
        EXPECT_EQ(h, c.h) << c.bsize << " " << c.plane;
        EXPECT_EQ(rows, c.rows) << c.bsize << " " << c.plane;
        EXPECT_EQ(cols, c.cols) << c.bsize << " " << c.plane;
    }
}

TEST_F(MdRatePaletteTest, KMeansKernels) {
    setup_dispatch_c_only();
    // All points equal with k = 3: the empty clusters take data points, then nothing moves.
    std::vector<int32_t> same(40, 77);
    // 77 is nearest to 100, so the clusters starting at 0 and 200 get no points in the first pass.
    // The centroids are updated in place.
    int32_t              c3[3] = {0, 100, 200};
    std::vector<uint8_t> idx(40);
    ryx_av1_k_means_dim1_c(same.data(), c3, idx.data(), 40, 3, 50);
    EXPECT_EQ(c3[0], 77);
    EXPECT_EQ(c3[1], 77);
    EXPECT_EQ(c3[2], 77);
    // Two clear clusters settle on their rounded means.
    const int32_t pts[8] = {1, 2, 2, 3, 100, 101, 103, 104};
    // The first assignment already separates the groups: 8 / 4 = 2 and 408 / 4 = 102. A second
    // pass moves no point.
    int32_t       c2[2]  = {0, 50};
    uint8_t       i2[8];
    ryx_av1_k_means_dim1_c(pts, c2, i2, 8, 2, 50);
    EXPECT_EQ(c2[0], 2);
    EXPECT_EQ(c2[1], 102);
    EXPECT_EQ(std::vector<uint8_t>(i2, i2 + 8), (std::vector<uint8_t>{0, 0, 0, 0, 1, 1, 1, 1}));
    // Ties go to the earlier centroid; pairs sum their two squared differences.
    const int32_t one[1] = {5}, cs[2] = {3, 7};
    uint8_t       o;
    ryx_av1_calc_indices_dim1_c(one, cs, &o, 1, 2);
    EXPECT_EQ(o, 0);
    // Two-dimensional data is interleaved, one pair per point. The distances from (10, 10) are
    // 100, 9 + 9 = 18 and 16.
    const int32_t pair[2] = {10, 10}, pcs[6] = {0, 10, 13, 13, 10, 14};
    ryx_av1_calc_indices_dim2_c(pair, pcs, &o, 1, 3);
    EXPECT_EQ(o, 2); // 16 < 18 < 100
    const int32_t pp[8] = {0, 0, 2, 2, 50, 50, 52, 52};
    int32_t       pc[4] = {0, 0, 60, 60};
    uint8_t       pi[4];
    ryx_av1_k_means_dim2_c(pp, pc, pi, 4, 2, 50);
    EXPECT_EQ(std::vector<int32_t>(pc, pc + 4), (std::vector<int32_t>{1, 1, 51, 51}));
}

/* A block of the input picture and the context the search reads. */
struct SearchFixture : md_test::MdPicture {
    // ppcs, blk and the records receive pointers into this object's own members, so a copied
    // fixture would still refer to the original.
    UdPictureBufferDesc       pic{};
    std::vector<uint8_t>      samples;
    MacroBlockD               xd{};
    std::vector<PaletteInfo>  records;
    std::vector<std::vector<uint8_t>> maps;
    std::vector<uint8_t>      sizes;

    SearchFixture(BlockSize bsize, int bottom_edge = 0) {
        // The block starts at sample (12, 12), the picture origin of 8 plus the block origin of 4.
        // A 64-sample block therefore ends at 76 and still fits in the 80x80 buffer.
        samples.assign(80 * 80, 0);
        pic.plane_y           = samples.data();
        pic.stride_y          = 80;
        pic.origin_x          = 8;
        pic.origin_y          = 8;
        ppcs->enhanced_picture = &pic;
        ppcs->pd_signals.palette_level = 1;
        geom.block_size       = bsize;
        geom.width            = (uint8_t)Block_Width[bsize];
        geom.height           = (uint8_t)Block_Height[bsize];
        blk.mbd               = &xd;
        xd.mb_to_bottom_edge  = bottom_edge;
        ctx.blk_origin_x      = 4;
        ctx.blk_origin_y      = 4;
        records.assign(14, PaletteInfo{});
        // 0xEE is no valid colour index, so a map entry the search did not write stands out.
        maps.assign(14, std::vector<uint8_t>(64 * 64, 0xEE));
        // The maps must have their final storage before their addresses are taken; resizing them
        // later would leave the records dangling.
        for (int i = 0; i < 14; ++i) records[i].color_idx_map = maps[i].data();
        sizes.assign(14, 0);
    }
    // Coordinates are relative to the block's top-left sample; the 4 and the 8 repeat the block
    // and picture origins set in the constructor.
    uint8_t &at(int x, int y) { return samples[(size_t)(y + 4 + 8) * 80 + x + 4 + 8]; }
    uint32_t search() {
        uint32_t n = 0;
        search_palette_luma(pcs.get(), &ctx, records.data(), sizes.data(), &n);
        return n;
    }
};

std::vector<std::vector<int32_t>> g_starts;
// Stands in for the dispatched kernel. The starting centroids are copied before the call because
// the real kernel overwrites them. A plain function pointer cannot carry state, so the record is a
// global.
void recording_k_means(const int32_t *data, int32_t *centroids, uint8_t *indices, int32_t n, int32_t k, int32_t it) {
    g_starts.emplace_back(centroids, centroids + k);
    ryx_av1_k_means_dim1_c(data, centroids, indices, n, k, it);
}

TEST_F(MdRatePaletteTest, SearchCandidates) {
    setup_dispatch_c_only();
    struct Case {
        // The search yields nothing for one or two colours and nothing above 64; 64 is the last
        // count accepted.
        int      colours;
        uint32_t candidates;
    } const cases[] = {{1, 0}, {2, 0}, {65, 0}, {64, 12}};
    for (const Case &c : cases) {
        SearchFixture f(BLOCK_16X16);
        // A block of 256 samples shows every colour even at 65, and the factor 3 keeps the values
        // distinct within 8 bits, at most 3 * 64 = 192.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) f.at(x, y) = (uint8_t)(3 * ((y * 16 + x) % c.colours));
        EXPECT_EQ(f.search(), c.candidates) << c.colours;
        for (uint32_t i = 0; i < c.candidates; ++i) EXPECT_GT(f.sizes[i], 2) << c.colours;
    }
    // Three colours 10, 20, 200: the dominant palette, then k-means from 41, 105, 168 and none for 2.
    SearchFixture f(BLOCK_8X8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) f.at(x, y) = (uint8_t)(x < 3 ? 10 : x < 6 ? 20 : 200);
    g_starts.clear();
    ryx_av1_k_means_dim1 = recording_k_means;
    const uint32_t n     = f.search();
    // The real kernel goes back before any assertion, so an early exit from the test cannot leave
    // the recorder installed.
    ryx_av1_k_means_dim1 = ryx_av1_k_means_dim1_c;
    ASSERT_GE(n, 1u);
    EXPECT_EQ(f.sizes[0], 3);
    EXPECT_EQ(std::vector<uint16_t>(f.records[0].colors, f.records[0].colors + 3), (std::vector<uint16_t>{10, 20, 200}));
    ASSERT_EQ(g_starts.size(), 2u);
    // The starts are the midpoints of k equal slices of the range 10 to 200, rounded down. For k =
    // 3 the offsets are 190 / 6 = 31, 570 / 6 = 95 and 950 / 6 = 158; for k = 2 they are 47 and
    // 142.
    EXPECT_EQ(g_starts[0], (std::vector<int32_t>{41, 105, 168}));
    EXPECT_EQ(g_starts[1], (std::vector<int32_t>{57, 152}));
    // k-means does run with k = 2, yet no palette of two colours is handed back.
    for (uint32_t i = 0; i < n; ++i) EXPECT_GT(f.sizes[i], 2);
    // The dominant palette's map: every sample's colour index.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(f.records[0].color_idx_map[y * 8 + x], x < 3 ? 0 : x < 6 ? 1 : 2);
}

TEST_F(MdRatePaletteTest, EvaluationSnapsSortsAndExtends) {
    setup_dispatch_c_only();
    SearchFixture f(BLOCK_16X16, -32); // 12 visible rows
    // Only the visible rows are supplied, packed at the block width; the map that comes out covers
    // all 16 rows.
    std::vector<int32_t> data(16 * 12);
    for (int i = 0; i < 16 * 12; ++i) data[i] = i / 16 == 11 ? 250 : (i % 16 < 8 ? 101 : 30);
    const uint16_t cache[2] = {100, 32};
    int32_t        cent[4]  = {250, 102, 101, 30};
    uint8_t        size     = 0;
    evaluate_palette_candidate(&f.records[0], &size, &f.ctx, BLOCK_16X16, data.data(), cent, 4, cache, 2, 8);
    // 101 snaps to 100 (one away), 102 stays, 30 stays (two away); sorted, no duplicates.
    ASSERT_EQ(size, 4);
    EXPECT_EQ(std::vector<uint16_t>(f.records[0].colors, f.records[0].colors + 4),
              (std::vector<uint16_t>{30, 100, 102, 250}));
    const uint8_t *map = f.records[0].color_idx_map;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const int src = y < 12 ? y : 11; // the rows below the picture repeat row 11
            // After snapping, the samples of 101 are one away from both 100 and 102. The tie goes
            // to the earlier colour, so they get index 1 and 102 stays unused in the map.
            EXPECT_EQ(map[y * 16 + x], src == 11 ? 3 : x < 8 ? 1 : 0) << x << "," << y;
        }
    // Centroids that collapse to two values give size 2; to one, size 0.
    int32_t two[3] = {100, 101, 40};
    evaluate_palette_candidate(&f.records[1], &size, &f.ctx, BLOCK_16X16, data.data(), two, 3, cache, 2, 8);
    EXPECT_EQ(size, 2);
    // Both values are one away from the cached 100, so a single colour remains and the candidate
    // is dropped.
    int32_t one[2] = {99, 101};
    evaluate_palette_candidate(&f.records[1], &size, &f.ctx, BLOCK_16X16, data.data(), one, 2, cache, 2, 8);
    EXPECT_EQ(size, 0);
    // Colours clip to the bit depth.
    int32_t wide[2] = {-5, 1500};
    // A cache count of 0 turns snapping off, so only the clip to 0..1023 acts on these values.
    evaluate_palette_candidate(&f.records[2], &size, &f.ctx, BLOCK_16X16, data.data(), wide, 2, cache, 0, 10);
    EXPECT_EQ(f.records[2].colors[0], 0);
    EXPECT_EQ(f.records[2].colors[1], 1023);
}

} // namespace
