/*
 * Interpolation filter packing and selection, the convolution rounding
 * values and the shared rounding and clipping rules.
 */
#include <stdint.h>

#include "gtest/gtest.h"

#include "common/av1_tables.h"
#include "prediction/convolve_params.h"

namespace {

// The first argument, the vertical filter, lands in the low 16 bits and the second, the horizontal
// one, in the high 16 bits. Direction 1 reads the high half and direction 0 the low half.
TEST(ConvolveParams, PackedFilterPairKeepsHorizontalHigh) {
    const uint32_t packed = pack_interp_filters(EIGHTTAP_SMOOTH, BILINEAR);
    EXPECT_EQ(packed, (3u << 16) | 1u);
    EXPECT_EQ(interp_filter_of_direction(packed, 1), 3u);
    EXPECT_EQ(interp_filter_of_direction(packed, 0), 1u);
    /* The vertical half is masked: stray high bits never reach the horizontal one. */
    EXPECT_EQ(pack_interp_filters(0xFFFF0002u, 1), (1u << 16) | 2u);
}

// At side 4 the regular and sharp filters share table 4 and both report EIGHTTAP, smooth moves to
// table 5, and bilinear keeps table 3 at any side listed. The tap count stays 8 even for the short
// tables, so callers can step through all tables alike.
TEST(ConvolveParams, ShortSidesUseTheFourTapTables) {
    const struct {
        uint32_t       filter;
        int            side;
        const int16_t *table;
        int            type;
    } cases[] = {
        {EIGHTTAP, 4, &Subpel_Filters[4][0][0], EIGHTTAP},
        {EIGHTTAP_SHARP, 4, &Subpel_Filters[4][0][0], EIGHTTAP},
        {EIGHTTAP_SMOOTH, 4, &Subpel_Filters[5][0][0], EIGHTTAP_SMOOTH},
        {BILINEAR, 4, &Subpel_Filters[3][0][0], BILINEAR},
        {EIGHTTAP, 8, &Subpel_Filters[0][0][0], EIGHTTAP},
        {EIGHTTAP_SMOOTH, 8, &Subpel_Filters[1][0][0], EIGHTTAP_SMOOTH},
        {EIGHTTAP_SHARP, 16, &Subpel_Filters[2][0][0], EIGHTTAP_SHARP},
        {BILINEAR, 128, &Subpel_Filters[3][0][0], BILINEAR},
    };
    for (const auto &c : cases) {
        const InterpFilterParams p = select_filter_params(c.filter, c.side);
        EXPECT_EQ(p.filter_table, c.table) << c.filter << " " << c.side;
        EXPECT_EQ(p.filter_type, c.type) << c.filter << " " << c.side;
        EXPECT_EQ(p.tap_count, 8);
        EXPECT_EQ(p.phase_count, 16);
    }
    /* Width decides the horizontal filter, height the vertical one. */
    InterpFilterParams h, v;
    // Sharp in both directions on a 4x16 block: the width of 4 selects table 4 horizontally, while
    // the height of 16 keeps sharp table 2 vertically.
    select_filter_params_xy(pack_interp_filters(EIGHTTAP_SHARP, EIGHTTAP_SHARP), &h, &v, 4, 16);
    EXPECT_EQ(h.filter_table, &Subpel_Filters[4][0][0]);
    EXPECT_EQ(v.filter_table, &Subpel_Filters[2][0][0]);
    // Different filters also prove the halves are not swapped: smooth is the horizontal one and
    // gets table 1 at width 16, regular is vertical and gets table 4 at height 4.
    select_filter_params_xy(pack_interp_filters(EIGHTTAP, EIGHTTAP_SMOOTH), &h, &v, 16, 4);
    EXPECT_EQ(h.filter_table, &Subpel_Filters[1][0][0]);
    EXPECT_EQ(v.filter_table, &Subpel_Filters[4][0][0]);
    EXPECT_EQ(filter_kernel_of_phase(&h, 5), &Subpel_Filters[1][5][0]);
}

// The last column is what remains of 14 bits after both rounding steps. Without compound nothing
// remains, as in 14 - 3 - 11 = 0; with it 8 and 10 bits leave 4, and 12 bits leaves 14 - 5 - 7 =
// 2.
TEST(ConvolveParams, RoundingValuesByBitDepth) {
    const struct {
        int bd, compound, r0, r1, final_shift;
    } cases[] = {{8, 0, 3, 11, 0}, {8, 1, 3, 7, 4}, {10, 0, 3, 11, 0}, {10, 1, 3, 7, 4},
                 {12, 0, 5, 9, 0}, {12, 1, 5, 7, 2}};
    for (const auto &c : cases) {
        ConvolveParams p = {};
        set_convolve_rounding(&p, c.compound, c.bd);
        EXPECT_EQ(p.first_round_bits, c.r0) << c.bd << " " << c.compound;
        EXPECT_EQ(p.second_round_bits, c.r1) << c.bd << " " << c.compound;
        EXPECT_EQ(14 - p.first_round_bits - p.second_round_bits, c.final_shift) << c.bd << " " << c.compound;
    }
}

TEST(ConvolveParams, RoundingAndClippingRules) {
    EXPECT_EQ(round_shift_i32(5, 1), 3);
    EXPECT_EQ(round_shift_i32(-5, 1), -2); /* arithmetic: (-5 + 1) >> 1 */
    EXPECT_EQ(round_shift_i32(7, 0), 7);
    // 3 * 2^40 is 1.5 * 2^41, so the half rounds up to 2; the value needs 64-bit arithmetic.
    EXPECT_EQ(round_shift_i64(int64_t(3) << 40, 41), 2);
    EXPECT_EQ(round_shift_signed_i64(-5, 1), -3); /* the magnitude rounds half up */
    EXPECT_EQ(round_shift_signed_i64(5, 1), 3);
    // The magnitude 384 / 256 = 1.5 rounds to 2 and then takes the sign back.
    EXPECT_EQ(round_shift_signed_i64(-384, 8), -2);
    EXPECT_EQ(clip_pixel(-1), 0);
    EXPECT_EQ(clip_pixel(256), 255);
    EXPECT_EQ(clip_pixel(200), 200);
    // Only 10 and 12 have limits of their own; any other depth here, even 9, 11 or 16, clips to
    // 255.
    const struct {
        int bd, max;
    } limits[] = {{8, 255}, {9, 255}, {10, 1023}, {11, 255}, {12, 4095}, {16, 255}};
    for (const auto &l : limits) {
        EXPECT_EQ(clip_pixel_highbd(100000, l.bd), l.max) << l.bd;
        EXPECT_EQ(clip_pixel_highbd(-7, l.bd), 0) << l.bd;
        EXPECT_EQ(clip_pixel_highbd(l.max - 1, l.bd), l.max - 1) << l.bd;
    }
    EXPECT_EQ(clamp_non_negative(-3), 0);
    EXPECT_EQ(clamp_non_negative(3), 3);
}

} // namespace
