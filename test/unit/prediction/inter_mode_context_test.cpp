/* The inter-mode symbol context and the intra-block-copy default vector. */
#include "gtest/gtest.h"

#include "prediction/inter_mode_context.h"

namespace {

// For a compound block the context comes from two nibbles of the value: the upper one halved gives
// the row, the lower one the column. 0x47 gives row 4 / 2 = 2 and column 7, capped to 4.
TEST(InterModeContextTest, SingleReferenceKeepsTheValueAndCompoundMapsIt) {
    const struct {
        int16_t  value;
        int8_t   second_ref;
        uint16_t expected;
    } cases[] = {
        {0x123, -1, 0x123}, {0x7FF, 0, 0x7FF}, /* single: unchanged, also above 255 */
        {0x23, 5, 4},       {0x47, 6, 7},      /* compound rows 1 and 2, column capped at 4 */
        {0x00, 5, 0},       {0x04, 5, 1},       {0x40, 7, 4}, {0x26, 5, 4},
    };
    for (const auto &c : cases) {
        const int8_t refs[2] = {1, c.second_ref};
        EXPECT_EQ(get_inter_mode_context(c.value, refs), c.expected) << c.value;
    }
}

// Vectors count 1/8 samples. Row 47 - 16 lies above tile row 32, so the vector points left by 64 +
// 256 samples, -2560; from row 48 it points up one superblock, -512.
TEST(InterModeContextTest, IntraBlockCopyDefaultVector) {
    TileBounds tile{};
    tile.mi_row_start = 32;
    const struct {
        int32_t sb_mi, mi_row;
        int16_t x, y;
    } cases[] = {
        {16, 32, -2560, 0}, {16, 47, -2560, 0}, {16, 48, 0, -512},
        {32, 32, -3072, 0}, {32, 63, -3072, 0}, {32, 64, 0, -1024},
    };
    for (const auto &c : cases) {
        Mv dv;
        dv.as_int = 0xFFFFFFFFu;
        intrabc_default_ref_dv(&dv, &tile, c.sb_mi, c.mi_row);
        EXPECT_EQ(dv.x, c.x) << c.sb_mi << " " << c.mi_row;
        EXPECT_EQ(dv.y, c.y) << c.sb_mi << " " << c.mi_row;
    }
}

} // namespace
