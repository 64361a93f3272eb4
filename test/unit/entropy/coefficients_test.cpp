#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "common/av1_tables.h"
#include "entropy/coefficients.h"
#include "gtest/gtest.h"
#include "support/test_buffer_utils.h"

namespace {

// Coded width log2 and coded height per TxSize (64-sample sides code 32).
const int kBwl[TX_SIZES_ALL]    = {2, 3, 4, 5, 5, 2, 3, 3, 4, 4, 5, 5, 5, 2, 4, 3, 5, 4, 5};
const int kHeight[TX_SIZES_ALL] = {4, 8, 16, 32, 32, 8, 4, 16, 8, 32, 16, 32, 32, 16, 4, 32, 8, 32, 16};

// The neighbours of the AV1 significance context, by transform class.
const int kSigRefDiffOffset[3][5][2] = {{{0, 1}, {1, 0}, {1, 1}, {0, 2}, {2, 0}},
                                        {{0, 1}, {1, 0}, {0, 2}, {0, 3}, {0, 4}},
                                        {{0, 1}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}};

// The AV1 coefficient base context of one position (the decoding process),
// with the end-of-block contexts counted from 0.
int base_ctx(const std::vector<int32_t> &quant, int tx_size, int tx_class, int pos, int c, bool is_eob) {
    const int bwl = kBwl[tx_size], width = 1 << bwl, height = kHeight[tx_size];
    if (is_eob) {
        if (c == 0)
            return 0;
        if (c <= (height << bwl) / 8)
            return 1;
        if (c <= (height << bwl) / 4)
            return 2;
        return 3;
    }
    const int row = pos >> bwl, col = pos - (row << bwl);
    int       mag = 0;
    for (int idx = 0; idx < 5; ++idx) {
        const int r = row + kSigRefDiffOffset[tx_class][idx][0], cc = col + kSigRefDiffOffset[tx_class][idx][1];
        if (r >= 0 && cc >= 0 && r < height && cc < width)
            mag += std::min(abs(quant[(r << bwl) + cc]), 3);
    }
    const int ctx = std::min((mag + 1) >> 1, 4);
    if (tx_class == 0) {
        if (row == 0 && col == 0)
            return 0;
        return ctx + Coeff_Base_Ctx_Offset[tx_size][std::min(row, 4)][std::min(col, 4)];
    }
    const int idx = tx_class == 2 ? row : col;
    return ctx + 26 + 5 * std::min(idx, 2);
}

// The padded level map: two zero rows, rows of min(|level|, 127) and four
// zeros, then four zero rows and 16 bytes. Returns the map at position 0.
struct LevelMap {
    std::vector<uint8_t> buf;
    const uint8_t       *at0;
    LevelMap(const std::vector<int32_t> &quant, int bwl, int height) {
        const int width = 1 << bwl, pitch = width + 4;
        buf.assign(2 * pitch + height * pitch + 4 * pitch + 16, 0);
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c)
                buf[(2 + r) * pitch + c] = (uint8_t)std::min(abs(quant[(r << bwl) + c]), 127);
        at0 = buf.data() + 2 * pitch;
    }
};

std::vector<int16_t> random_scan(int n) {
    std::vector<int16_t> scan(n);
    std::iota(scan.begin(), scan.end(), 0);
    for (int i = n - 1; i > 0; --i) std::swap(scan[i], scan[ryx_test_rand() % (i + 1)]);
    return scan;
}

TEST(NzMapContextsTest, MatchesDecodingProcess) {
    for (int tx_size = 0; tx_size < TX_SIZES_ALL; ++tx_size)
        for (int tx_class = 0; tx_class < 3; ++tx_class)
            for (int trial = 0; trial < 4; ++trial) {
                SCOPED_TRACE(testing::Message() << "size " << tx_size << " class " << tx_class << " trial " << trial);
                const int            bwl = kBwl[tx_size], height = kHeight[tx_size], n = height << bwl;
                std::vector<int32_t> quant(n);
                for (auto &q : quant) {
                    const int r = ryx_test_rand() % 8; // mostly small, some large and some negative levels
                    q           = r < 4 ? 0 : r < 6 ? r - 3 : (ryx_test_rand() % 400 - 200);
                }
                const LevelMap       map(quant, bwl, height);
                const auto           scan = random_scan(n);
                const int            eob  = trial == 0 ? n : 1 + ryx_test_rand() % n;
                std::vector<int8_t>  ctx(n, -1);
                ryx_av1_get_nz_map_contexts_c(map.at0, scan.data(), (uint16_t)eob, (TxSize)tx_size, (TxClass)tx_class,
                                              ctx.data());
                std::vector<int8_t> want(n, -1);
                for (int c = 0; c < eob; ++c)
                    want[scan[c]] = (int8_t)base_ctx(quant, tx_size, tx_class, scan[c], c, c == eob - 1);
                ASSERT_EQ(ctx, want);
            }
}

TEST(NzMapContextsTest, WorkedExamples) {
    // 4x4, eob 1: the single (last) context is 0; eob 0 writes nothing.
    std::vector<int32_t> q16(16, 0);
    q16[0] = 5;
    const LevelMap      map4(q16, 2, 4);
    const auto          scan16 = random_scan(16);
    std::vector<int8_t> ctx(16, -1);
    int16_t             first  = 0;
    ryx_av1_get_nz_map_contexts_c(map4.at0, &first, 1, TX_4X4, TX_CLASS_2D, ctx.data());
    EXPECT_EQ(ctx[0], 0);
    ctx.assign(16, -1);
    ryx_av1_get_nz_map_contexts_c(map4.at0, scan16.data(), 0, TX_4X4, TX_CLASS_2D, ctx.data());
    EXPECT_EQ(std::count(ctx.begin(), ctx.end(), -1), 16);

    // Classes 1 and 2 at position 0, not last: min((mag + 1) >> 1, 4) + 26.
    std::vector<int32_t> q(16, 0);
    q[1] = 200; // right neighbour counts 3, though the map holds 127
    q[4] = 1;   // below
    const LevelMap map(q, 2, 4);
    const int16_t  scan2[2] = {0, 5};
    for (TxClass cls : {TX_CLASS_HORIZ, TX_CLASS_VERT}) {
        ctx.assign(16, -1);
        ryx_av1_get_nz_map_contexts_c(map.at0, scan2, 2, TX_4X4, cls, ctx.data());
        EXPECT_EQ(ctx[0], 2 + 26) << cls;
    }

    // 8x8 (n = 64): last contexts 1 up to 64 / 8, 2 up to 64 / 4, else 3.
    const struct {
        uint16_t eob;
        int8_t   ctx;
    } eobs[] = {{9, 1}, {10, 2}, {17, 2}, {18, 3}};
    std::vector<int32_t> q64(64, 1);
    const LevelMap       map8(q64, 3, 8);
    const auto           scan64 = random_scan(64);
    for (const auto &e : eobs) {
        std::vector<int8_t> c64(64, -1);
        ryx_av1_get_nz_map_contexts_c(map8.at0, scan64.data(), e.eob, TX_8X8, TX_CLASS_2D, c64.data());
        EXPECT_EQ(c64[scan64[e.eob - 1]], e.ctx) << e.eob;
    }
    // 16x64 codes 16 x 32: n = 512, so eob 65 (index 64 = 512 / 8) still gives 1.
    std::vector<int32_t> q512(512, 0);
    const LevelMap       map1664(q512, 4, 32);
    const auto           scan512 = random_scan(512);
    std::vector<int8_t>  c512(512, -1);
    ryx_av1_get_nz_map_contexts_c(map1664.at0, scan512.data(), 65, TX_16X64, TX_CLASS_2D, c512.data());
    EXPECT_EQ(c512[scan512[64]], 1);
}

} // namespace
