/* Non-zero-map contexts: the vector kernel against the scalar one at the
 * scanned positions, for every size and class and every end of block, on
 * maps the level kernel builds; nothing outside the coded block written. */
#include <string.h>

#include <random>
#include <tuple>
#include <vector>

#include "common/definitions.h"
#include "entropy/coefficients.h"
#include "entropy/txb_init_levels.h"
#include "gtest/gtest.h"
#include "transform/quantize.h"

namespace {

using NzMapFunc = void (*)(const uint8_t *, const int16_t *, uint16_t, TxSize, TxClass, int8_t *);

class EncodeTxbTest : public ::testing::TestWithParam<std::tuple<NzMapFunc, int, int>> {};

/* One-dimensional types exist up to 16x16. */
bool admitted(TxSize tx, TxfmType type) {
    const bool one_dim = get_tx_class(type) != TX_CLASS_2D;
    return !one_dim || (Tx_Width[tx] <= 16 && Tx_Height[tx] <= 16);
}

TEST_P(EncodeTxbTest, GetNzMapTest) {
    const NzMapFunc kernel = std::get<0>(GetParam());
    const TxfmType  type   = (TxfmType)std::get<1>(GetParam());
    const TxSize    tx     = (TxSize)std::get<2>(GetParam());
    if (!admitted(tx, type))
        GTEST_SKIP() << "not a type of this size";
    const int32_t    w = coded_tx_width(tx), h = coded_tx_height(tx), n = w * h, stride = w + TX_PAD_HOR;
    const TxClass    cls = get_tx_class(type);
    const int16_t   *scan = get_scan_order(tx, type)->scan;
    std::mt19937     rng(13596);
    std::vector<int32_t> coeff(n);
    std::vector<uint8_t> map((size_t)stride * (h + TX_PAD_TOP + TX_PAD_BOTTOM) + TX_PAD_END);
    uint8_t             *levels = map.data() + TX_PAD_TOP * stride;
    for (int pass = 0; pass < 3; ++pass) {
        // Sparse, mixed and dense maps: levels 0 to 3 and above.
        for (auto &v : coeff) v = (int32_t)(rng() % 8 < (uint32_t)(2 + 3 * pass) ? rng() % 9 : 0) - (rng() % 2 ? 0 : 4);
        ryx_av1_txb_init_levels_c(coeff.data(), w, h, levels);
        for (int32_t eob = 1; eob <= n; eob += (n > 256 ? 13 : 1)) {
            // Canaries before and after the coded block.
            std::vector<int8_t> ref(n + 64, 0x55), got(n + 64, 0x55);
            ryx_av1_get_nz_map_contexts_c(levels, scan, (uint16_t)eob, tx, cls, ref.data() + 32);
            kernel(levels, scan, (uint16_t)eob, tx, cls, got.data() + 32);
            for (int32_t i = 0; i < eob; ++i)
                ASSERT_EQ(got[32 + scan[i]], ref[32 + scan[i]]) << "scan index " << i << " of eob " << eob;
            for (int32_t i = 0; i < 32; ++i) {
                ASSERT_EQ(got[i], 0x55) << "written before the block";
                ASSERT_EQ(got[32 + n + i], 0x55) << "written after the block";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SSE2, EncodeTxbTest,
                         ::testing::Combine(::testing::Values(ryx_av1_get_nz_map_contexts_sse2), ::testing::Range(0, 16),
                                            ::testing::Range(0, 19)));

INSTANTIATE_TEST_SUITE_P(AVX2, EncodeTxbTest,
                         ::testing::Combine(::testing::Values(ryx_av1_get_nz_map_contexts_avx2), ::testing::Range(0, 16),
                                            ::testing::Range(0, 19)));

/* The last scanned position's context by its scan index in a 4x4 block:
 * index 0 gives 0, up to n/8 1, up to n/4 2, beyond 3. */
TEST(NzMapContextsSSE2, LastPositionTakesItsScanIndexClass) {
    const int16_t *scan = get_scan_order(TX_4X4, DCT_DCT)->scan;
    std::vector<uint8_t> map(8 * 10 + 16, 0);
    const struct {
        uint16_t eob;
        int8_t   ctx;
    } cases[] = {{1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {16, 3}};
    for (NzMapFunc k : {ryx_av1_get_nz_map_contexts_c, ryx_av1_get_nz_map_contexts_sse2})
        for (const auto &c : cases) {
            int8_t ctx[16];
            memset(ctx, 0x7F, sizeof(ctx));
            k(map.data() + 16, scan, c.eob, TX_4X4, TX_CLASS_2D, ctx);
            EXPECT_EQ(ctx[scan[c.eob - 1]], c.ctx) << "eob " << c.eob;
        }
}

} // namespace
