/*
 * The padded level map: exact bytes of the padding, the clipped magnitudes
 * (including the extremes of int32) and no write outside the map.
 */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "gtest/gtest.h"

#include "common/definitions.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"
#include "entropy/txb_init_levels.h"

namespace {

// check_levels builds the whole expected buffer, guard bytes included, with its own int64_t
// arithmetic and compares it byte by byte with what ryx_av1_txb_init_levels wrote. One test feeds
// it random levels in each coded transform size; the other feeds it boundary values and then
// checks the C function against a literal table. Both call setup_dispatch_c_only before the first
// use of the pointer.
const uint8_t kGuard = 0xA5;
const int     kGuardBytes = 64;

/* Runs the pointer on a buffer framed by guard bytes and checks every byte. */
void check_levels(const std::vector<int32_t> &coeff, int w, int h) {
    const int            stride = w + TX_PAD_HOR;
    const int            map_bytes = (TX_PAD_TOP + h + TX_PAD_BOTTOM) * stride + TX_PAD_END;
    std::vector<uint8_t> buf(map_bytes + 2 * kGuardBytes, kGuard);
    // levels is the first coefficient, not the start of the map: the TX_PAD_TOP rows lie in front
    // of it, and since the buffer starts out as 0xA5 the function has to zero them itself.
    uint8_t             *levels = buf.data() + kGuardBytes + TX_PAD_TOP * stride;
    ryx_av1_txb_init_levels(coeff.data(), w, h, levels);

    std::vector<uint8_t> expected(buf.size(), kGuard);
    memset(expected.data() + kGuardBytes, 0, map_bytes);
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++) {
            const int64_t v = coeff[r * w + c];
            // Widening to 64 bits lets INT32_MIN be negated: it becomes 2147483648, exceeds
            // INT32_MAX and is expected as 0, while -300 becomes 127.
            const int64_t m = v < 0 ? -v : v;
            expected[kGuardBytes + (TX_PAD_TOP + r) * stride + c] = m > INT32_MAX ? 0 : m > 127 ? 127 : (uint8_t)m;
        }
    for (size_t i = 0; i < buf.size(); i++)
        ASSERT_EQ(buf[i], expected[i]) << w << "x" << h << " byte " << static_cast<long>(i) - kGuardBytes;
}

TEST(TxbInitLevels, EveryCodedSizeWithRandomLevels) {
    setup_dispatch_c_only();
    RYXRandom rnd(-300, 300);
    for (int t = 0; t < TX_SIZES_ALL; t++) {
        const int w = coded_tx_width(static_cast<TxSize>(t)), h = coded_tx_height(static_cast<TxSize>(t));
        std::vector<int32_t> coeff(w * h);
        for (int32_t &c : coeff) c = rnd.random();
        check_levels(coeff, w, h);
    }
}

TEST(TxbInitLevels, ClipsMagnitudesAndGivesMinusTwoTo31Zero) {
    setup_dispatch_c_only();
    const std::vector<int32_t> coeff = {0, 1, -1, 126, 127, 128, -127, -128, 255, -256, INT32_MAX, INT32_MIN + 1,
                                        INT32_MIN, 3, -3, 0};
    check_levels(coeff, 4, 4);
    const std::vector<uint8_t> want = {0, 1, 1, 126, 127, 127, 127, 127, 127, 127, 127, 127, 0, 3, 3, 0};
    // The literal 8 is the stride 4 + TX_PAD_HOR; entry 6, row 1 and column 2, is read at
    // levels[10].
    std::vector<uint8_t>       buf((TX_PAD_TOP + 4 + TX_PAD_BOTTOM) * 8 + TX_PAD_END);
    uint8_t                   *levels = buf.data() + TX_PAD_TOP * 8;
    ryx_av1_txb_init_levels_c(coeff.data(), 4, 4, levels);
    for (int i = 0; i < 16; i++) EXPECT_EQ(levels[(i / 4) * 8 + i % 4], want[i]) << i;
}

} // namespace
