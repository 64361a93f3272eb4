/*
 * The shared codec types: block and transform geometry against the sizes the
 * enumerators name, the coded sizes, transform classes, the record layouts
 * that vector kernels rely on, and the subsampled block sizes.
 */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "gtest/gtest.h"

#include "common/av1_tables.h"
#include "common/definitions.h"

namespace {

// The table pairs each enumerator with literal sides, so every lookup table is compared with
// numbers written here and not with another table.
TEST(Definitions, BlockSidesMatchTheSizeNames) {
    const struct {
        BlockSize b;
        int       w, h;
    } sizes[] = {{BLOCK_4X4, 4, 4},       {BLOCK_4X8, 4, 8},       {BLOCK_8X4, 8, 4},       {BLOCK_8X8, 8, 8},
                 {BLOCK_8X16, 8, 16},     {BLOCK_16X8, 16, 8},     {BLOCK_16X16, 16, 16},   {BLOCK_16X32, 16, 32},
                 {BLOCK_32X16, 32, 16},   {BLOCK_32X32, 32, 32},   {BLOCK_32X64, 32, 64},   {BLOCK_64X32, 64, 32},
                 {BLOCK_64X64, 64, 64},   {BLOCK_64X128, 64, 128}, {BLOCK_128X64, 128, 64}, {BLOCK_128X128, 128, 128},
                 {BLOCK_4X16, 4, 16},     {BLOCK_16X4, 16, 4},     {BLOCK_8X32, 8, 32},     {BLOCK_32X8, 32, 8},
                 {BLOCK_16X64, 16, 64},   {BLOCK_64X16, 64, 16}};
    // A size added to the enumeration without a row here stops the test before the loop. The count
    // alone does not notice a row entered twice.
    ASSERT_EQ(sizeof(sizes) / sizeof(sizes[0]), static_cast<size_t>(BLOCK_SIZES_ALL));
    for (const auto &s : sizes) {
        EXPECT_EQ(Block_Width[s.b], s.w) << s.b;
        EXPECT_EQ(Block_Height[s.b], s.h) << s.b;
        // Widths are also kept in units of 4 samples, directly and as a log2. A 16-sample side is
        // 4 units with log2 2, so both 4 * 4 and 4 << 2 must give 16.
        EXPECT_EQ(Num_4x4_Blocks_Wide[s.b] * 4, s.w) << s.b;
        EXPECT_EQ(Num_4x4_Blocks_High[s.b] * 4, s.h) << s.b;
        EXPECT_EQ(4 << Mi_Width_Log2[s.b], s.w) << s.b;
        EXPECT_EQ(4 << Mi_Height_Log2[s.b], s.h) << s.b;
        /* The largest rectangular transform is the block up to 64 per side. */
        const TxSize t = static_cast<TxSize>(Max_Tx_Size_Rect[s.b]);
        // Each side is capped on its own: BLOCK_128X64 takes a 64x64 transform, while BLOCK_16X64
        // keeps 16x64.
        EXPECT_EQ(Tx_Width[t], s.w < 64 ? s.w : 64) << s.b;
        EXPECT_EQ(Tx_Height[t], s.h < 64 ? s.h : 64) << s.b;
    }
}

TEST(Definitions, TransformSidesMatchTheSizeNames) {
    /* Width, height and the coded coefficient count min(W, 32) x min(H, 32). */
    const struct {
        TxSize t;
        int    w, h, coded;
    } sizes[] = {{TX_4X4, 4, 4, 16},       {TX_8X8, 8, 8, 64},       {TX_16X16, 16, 16, 256},  {TX_32X32, 32, 32, 1024},
                 {TX_64X64, 64, 64, 1024}, {TX_4X8, 4, 8, 32},       {TX_8X4, 8, 4, 32},       {TX_8X16, 8, 16, 128},
                 {TX_16X8, 16, 8, 128},    {TX_16X32, 16, 32, 512},  {TX_32X16, 32, 16, 512},  {TX_32X64, 32, 64, 1024},
                 {TX_64X32, 64, 32, 1024}, {TX_4X16, 4, 16, 64},     {TX_16X4, 16, 4, 64},     {TX_8X32, 8, 32, 256},
                 {TX_32X8, 32, 8, 256},    {TX_16X64, 16, 64, 512},  {TX_64X16, 64, 16, 512}};
    // As with the block sizes, a transform size without a row fails here, before the loop.
    ASSERT_EQ(sizeof(sizes) / sizeof(sizes[0]), static_cast<size_t>(TX_SIZES_ALL));
    for (const auto &s : sizes) {
        EXPECT_EQ(Tx_Width[s.t], s.w) << s.t;
        EXPECT_EQ(Tx_Height[s.t], s.h) << s.t;
        EXPECT_EQ(1 << Tx_Width_Log2[s.t], s.w) << s.t;
        EXPECT_EQ(1 << Tx_Height_Log2[s.t], s.h) << s.t;
        // Only sides of 64 are cut. TX_16X64 is coded as 16x32, which gives the 512 in its row,
        // and TX_8X32 keeps all 256 coefficients.
        EXPECT_EQ(coded_tx_width(s.t), s.w < 32 ? s.w : 32) << s.t;
        EXPECT_EQ(coded_tx_height(s.t), s.h < 32 ? s.h : 32) << s.t;
        EXPECT_EQ(1 << coded_tx_width_log2(s.t), coded_tx_width(s.t)) << s.t;
        EXPECT_EQ(1 << coded_tx_height_log2(s.t), coded_tx_height(s.t)) << s.t;
        EXPECT_EQ(coded_tx_count(s.t), s.coded) << s.t;
        /* Square sizes bracket the transform. */
        const int lo = s.w < s.h ? s.w : s.h, hi = s.w < s.h ? s.h : s.w;
        // The lower square has the shorter side and the upper square the longer one, so TX_8X32
        // lies between widths 8 and 32. For a square transform both are its own size.
        EXPECT_EQ(Tx_Width[Tx_Size_Sqr[s.t]], lo) << s.t;
        EXPECT_EQ(Tx_Width[Tx_Size_Sqr_Up[s.t]], hi) << s.t;
    }
    // The coded size replaces a 64 side by 32 and leaves the other side alone, so 64x64 and both
    // 32x64 shapes share TX_32X32. TX_8X32 has no side above 32 and maps to itself.
    EXPECT_EQ(coded_tx_size(TX_64X64), TX_32X32);
    EXPECT_EQ(coded_tx_size(TX_32X64), TX_32X32);
    EXPECT_EQ(coded_tx_size(TX_64X32), TX_32X32);
    EXPECT_EQ(coded_tx_size(TX_16X64), TX_16X32);
    EXPECT_EQ(coded_tx_size(TX_64X16), TX_32X16);
    EXPECT_EQ(coded_tx_size(TX_8X32), TX_8X32);
}

TEST(Definitions, TransformClasses) {
    for (int t = 0; t < TX_TYPES; t++) {
        // Six types are named as one-dimensional, and every other value below TX_TYPES must fall
        // into the 2D class. A new one-dimensional type therefore has to be added here too.
        const TxClass expected = (t == V_DCT || t == V_ADST || t == V_FLIPADST)   ? TX_CLASS_VERT
                                 : (t == H_DCT || t == H_ADST || t == H_FLIPADST) ? TX_CLASS_HORIZ
                                                                                  : TX_CLASS_2D;
        EXPECT_EQ(get_tx_class(static_cast<TxfmType>(t)), expected) << t;
    }
}

TEST(Definitions, SubsampledSizesHalveTheSidesDownTo4) {
    for (int b = 0; b < BLOCK_SIZES_ALL; b++)
        for (int sx = 0; sx < 2; sx++)
            for (int sy = 0; sy < 2; sy++) {
                const int s = Subsampled_Size[b][sx][sy];
                // Combinations without a block size are skipped here, so this loop cannot tell a
                // wrongly invalid entry from a right one. The checks after the loop pin down some
                // of them.
                if (s == BLOCK_INVALID) continue;
                // This stops the test on failure because s indexes the size tables just below.
                ASSERT_LT(s, BLOCK_SIZES_ALL);
                // The first table index halves the width and the second the height. BLOCK_4X16
                // with both set gives 2x8, and the width is raised to 4, so the expected size is
                // 4x8.
                const int w = Block_Width[b] >> sx, h = Block_Height[b] >> sy;
                EXPECT_EQ(Block_Width[s], w < 4 ? 4 : w) << b << " " << sx << sy;
                EXPECT_EQ(Block_Height[s], h < 4 ? 4 : h) << b << " " << sx << sy;
            }
    /* 4:2:0 never invalidates; a horizontal-only halving of 4x8 does. */
    for (int b = 0; b < BLOCK_SIZES_ALL; b++) EXPECT_NE(Subsampled_Size[b][1][1], BLOCK_INVALID) << b;
    // This case and the next mirror each other: 4x8 halved only across, and 8x4 halved only down.
    EXPECT_EQ(Subsampled_Size[BLOCK_4X8][1][0], BLOCK_INVALID);
    EXPECT_EQ(Subsampled_Size[BLOCK_8X4][0][1], BLOCK_INVALID);
}

TEST(Definitions, MotionVectorPacksXLowYHigh) {
    Mv mv;
    mv.x = 1;
    mv.y = -1;
    // The y value of -1 is 0xFFFF in the upper 16 bits and x is 0x0001 in the lower ones. A
    // swapped field order would give 0x0001FFFF.
    EXPECT_EQ(mv.as_int, 0xFFFF0001u);
    // The same storage is now written as a word and read back through the fields, which checks the
    // other direction.
    mv.as_int = 0x00050003u;
    EXPECT_EQ(mv.x, 3);
    EXPECT_EQ(mv.y, 5);
    static_assert(sizeof(Mv) == 4, "Mv is one 32-bit word");
}

TEST(Definitions, RecordLayoutsReadByOffset) {
    // These checks run at compile time, so moving or resizing a field breaks the build before any
    // kernel can read a wrong offset.
    static_assert(sizeof(TxfmParam) == 24, "TxfmParam size");
    static_assert(offsetof(TxfmParam, tx_size) == 1, "TxfmParam.tx_size");
    static_assert(offsetof(TxfmParam, eob) == 20, "TxfmParam.eob");
    static_assert(offsetof(WarpedMotionParams, wmmat) == 4, "WarpedMotionParams.wmmat");
    static_assert(offsetof(WarpedMotionParams, alpha) == 28, "WarpedMotionParams.alpha");
    static_assert(offsetof(WarpedMotionParams, invalid) == 36, "WarpedMotionParams.invalid");
    /* The low half of eob is what a 16-bit read at its offset sees. */
    TxfmParam p;
    memset(&p, 0, sizeof(p));
    // The value needs more than 16 bits, so the test can tell a 16-bit read from a full one:
    // 0x2345 remains and the leading 1 is lost.
    p.eob = 0x12345;
    uint16_t low;
    // The literal 20 is the offset of eob asserted above. The copy goes through memcpy because
    // reading an int through a 16-bit pointer would break the aliasing rules.
    memcpy(&low, reinterpret_cast<const uint8_t *>(&p) + 20, sizeof(low));
    EXPECT_EQ(low, 0x2345);
}

} // namespace
