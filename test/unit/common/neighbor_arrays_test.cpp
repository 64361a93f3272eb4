/*
 * Checks the arrays that remember the last row, last column and diagonal values of blocks already
 * written. Most tests build an Array, take an Expected copy of it while it still holds the reset
 * pattern, and enter into that copy what each sample position should leave behind. They then call
 * the real writer and compare whole arrays, so a stray write fails as surely as a missing one. The
 * copy has to be taken before the write, or it would contain the very result under test. The last
 * tests cover the 32-bit variant and construction when an allocation fails.
 */
#include <string.h>

#include <vector>

#include "RyxAv1ErrorCodes.h"
#include "gtest/gtest.h"
#include "common/neighbor_arrays.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "base/test_seams.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

// In samples this gives 1088 left and 192 top units, and 1280 diagonals. At a granularity of 4 the
// numbers are 272, 48 and 320.
const uint32_t kMaxW = 192, kMaxH = 1088;

/* Owns one array; reset to 0xFF so that untouched units are recognisable. */
struct Array {
    NeighborArray na{};
    // Mask bit 1 asks for the left array, 2 for the top and 4 for the top-left. The same bits
    // later choose which arrays a write touches.
    Array(uint8_t unit, uint8_t gran, uint8_t tl_gran, uint8_t mask, uint32_t w = kMaxW, uint32_t h = kMaxH) {
        setup_dispatch_c_only();
        // GoogleTest's ASSERT macros return from the function and cannot be used in a constructor,
        // so a failed creation is recorded here and the body carries on.
        EXPECT_EQ(neighbor_array_ctor(&na, w, h, unit, gran, tl_gran, mask), UD_ErrorNone);
        neighbor_array_reset(&na);
    }
    // Each Array frees the buffers its na points to, so pass it by reference and do not copy it,
    // or two objects would release the same memory.
    ~Array() { na.destructor(&na); }
    // The length is given in units and scaled to bytes here. An array left out by the mask has a
    // null pointer and yields an empty vector, so comparisons still work on it.
    std::vector<uint8_t> bytes(const uint8_t *p, uint32_t units) const {
        return p ? std::vector<uint8_t>(p, p + units * na.unit_size) : std::vector<uint8_t>();
    }
    std::vector<uint8_t> left() const { return bytes(na.left_array, na.left_array_size); }
    std::vector<uint8_t> top() const { return bytes(na.top_array, na.top_array_size); }
    std::vector<uint8_t> top_left() const { return bytes(na.top_left_array, na.top_left_array_size); }
};

/* What a block write must leave, stated by sample position: the units over the
 * block's last row and last column, the diagonal unit of each of their samples. */
struct Expected {
    std::vector<uint8_t> left, top, top_left;
    uint32_t             u, g, t, l_size;
    explicit Expected(const Array &a)
        : left(a.left()), top(a.top()), top_left(a.top_left()), u(a.na.unit_size), g(a.na.granularity_log2),
          t(a.na.top_left_granularity_log2), l_size(a.na.left_array_size) {}
    // Units are addressed by index and take u bytes each: unit 5 of a 2-byte array starts at byte
    // 10.
    void put(std::vector<uint8_t> &v, uint32_t unit, const uint8_t *value) { memcpy(&v[unit * u], value, u); }
    // The index grows with x and shrinks with y, and the left size is added to keep it from going
    // negative. In the sample array, position (16, 15) gives 16 + 1088 - 15 = 1089. Positions on
    // one down-right diagonal share a slot.
    void put_top_left(uint32_t px, uint32_t py, const uint8_t *value) {
        put(top_left, (px >> t) + l_size - (py >> t), value);
    }
};

// All units are compared, including those outside the block, which must still hold the reset
// value.
void expect_arrays(const Array &a, const Expected &e) {
    EXPECT_EQ(a.top(), e.top);
    EXPECT_EQ(a.left(), e.left);
    EXPECT_EQ(a.top_left(), e.top_left);
}

TEST(NeighborArray, CtorSizes) {
    const struct {
        uint8_t  unit, gran, tl_gran, mask;
        uint16_t left, top, top_left;
        uint8_t  g_log2, t_log2;
    } cases[] = {
        {1, 1, 1, 7, 1088, 192, 1280, 0, 0},
        {2, 1, 1, 7, 1088, 192, 1280, 0, 0},
        {1, 4, 4, 3, 272, 48, 0, 2, 2},
        {4, 4, 4, 7, 272, 48, 320, 2, 2},
        {1, 8, 4, 5, 136, 0, 320, 3, 2},
        {1, 4, 4, 0, 0, 0, 0, 2, 2},
    };
    // The case {1, 8, 4, 5} shows that the two granularities are independent: the left array has
    // 1088 / 8 = 136 units, yet the diagonal still has 1088 / 4 + 192 / 4 = 320. With mask 0
    // nothing is allocated, but the log2 fields are set all the same.
    for (const auto &c : cases) {
        Array a(c.unit, c.gran, c.tl_gran, c.mask);
        EXPECT_EQ(a.na.left_array_size, c.left);
        EXPECT_EQ(a.na.top_array_size, c.top);
        EXPECT_EQ(a.na.top_left_array_size, c.top_left);
        EXPECT_EQ(a.na.granularity_log2, c.g_log2);
        EXPECT_EQ(a.na.top_left_granularity_log2, c.t_log2);
        EXPECT_EQ(a.na.max_pic_h, kMaxH);
        // A size of zero and a null pointer must go together, because code that walks an array
        // relies on the size.
        EXPECT_EQ(a.na.left_array != nullptr, c.left != 0);
        EXPECT_EQ(a.na.top_array != nullptr, c.top != 0);
        EXPECT_EQ(a.na.top_left_array != nullptr, c.top_left != 0);
        // Reset fills every allocated byte.
        for (const auto &v : {a.left(), a.top(), a.top_left()})
            for (uint8_t b : v) ASSERT_EQ(b, 0xFF);
    }
}

TEST(NeighborArray, TopLeftIndex) {
    Array samples(1, 1, 1, 7);
    EXPECT_EQ(neighbor_array_top_left_index(&samples.na, 16, 15), 1089u);
    EXPECT_EQ(neighbor_array_top_left_index(&samples.na, 23, 8), 1103u);
    // The bottom-left sample gives the lowest index, 0 + 1088 - 1087 = 1. The top-right sample in
    // the next check gives 1279, the last of the 1280 slots.
    EXPECT_EQ(neighbor_array_top_left_index(&samples.na, 0, 1087), 1u);
    EXPECT_EQ(neighbor_array_top_left_index(&samples.na, 191, 0), 1088u + 191);
    for (uint32_t k = 0; k < 32; ++k) {
        // The remainders stop one short of the last column and row, so that x + 1 and y + 1 are
        // still inside the picture.
        const uint32_t x = ryx_test_rand() % (kMaxW - 1), y = ryx_test_rand() % (kMaxH - 1);
        EXPECT_EQ(neighbor_array_top_left_index(&samples.na, x, y), neighbor_array_top_left_index(&samples.na, x + 1, y + 1));
    }
    Array values(1, 4, 4, 7);
    // Both coordinates are reduced to units first: 17 >> 2 is 4 and 11 >> 2 is 2, which gives 4 +
    // 272 - 2 = 274. Every sample of the same 4x4 has this index, as the next check shows for two
    // opposite corners.
    EXPECT_EQ(neighbor_array_top_left_index(&values.na, 17, 11), 4u + 272 - 2);
    EXPECT_EQ(neighbor_array_top_left_index(&values.na, 16, 8), neighbor_array_top_left_index(&values.na, 19, 11));
}

// The worked example: 8x8 block at (16, 8) in a sample array with 1088 left units.
TEST(NeighborArray, WriteSamples8Example) {
    Array   a(1, 1, 1, 7);
    uint8_t src[8 * 8];
    // The samples are 1 to 64, all different and none equal to the 0xFF of the reset, so each
    // value found in an array names the sample it came from.
    for (int i = 0; i < 64; ++i) src[i] = (uint8_t)(i + 1);
    // The zeros say that the block starts at the first sample of src; 16 and 8 are its position in
    // the picture.
    neighbor_array_write_samples8(&a.na, src, 8, 0, 0, 16, 8, 8, 8, 7);
    for (int i = 0; i < 8; ++i) {
        // The arrays serve later blocks, so the bottom row, samples 57 to 64, goes to the top
        // array at x = 16 to 23, and the right column goes to the left array at y = 8 to 15.
        EXPECT_EQ(a.na.top_array[16 + i], src[7 * 8 + i]);
        EXPECT_EQ(a.na.left_array[8 + i], src[i * 8 + 7]);
        // The bottom row at y = 15 runs upwards from 16 + 1088 - 15 = 1089. The right column at x
        // = 23 runs downwards from 23 + 1088 - 8 = 1103.
        EXPECT_EQ(a.na.top_left_array[1089 + i], src[7 * 8 + i]);
        EXPECT_EQ(a.na.top_left_array[1103 - i], src[i * 8 + 7]);
    }
    // Both runs end at 1096, the slot of the bottom-right corner, and both bring the same sample
    // there.
    EXPECT_EQ(a.na.top_left_array[1096], src[63]);
    EXPECT_EQ(a.na.top_array[15], 0xFF);
    EXPECT_EQ(a.na.top_array[24], 0xFF);
    // An 8x8 block covers 8 + 8 - 1 = 15 diagonals, 1089 to 1103, so the slots on either side must
    // be untouched.
    EXPECT_EQ(a.na.top_left_array[1088], 0xFF);
    EXPECT_EQ(a.na.top_left_array[1104], 0xFF);
}

// The general template is only declared. The two specialisations let the typed test call the 8-bit
// and 16-bit writers under one name, and another sample type would fail to link.
template <class T>
void write_samples(NeighborArray *na, const T *src, uint32_t stride, uint32_t sx, uint32_t sy, uint32_t x, uint32_t y,
                   uint32_t w, uint32_t h, uint32_t mask);
template <>
void write_samples(NeighborArray *na, const uint8_t *src, uint32_t stride, uint32_t sx, uint32_t sy, uint32_t x,
                   uint32_t y, uint32_t w, uint32_t h, uint32_t mask) {
    neighbor_array_write_samples8(na, src, stride, sx, sy, x, y, w, h, mask);
}
template <>
void write_samples(NeighborArray *na, const uint16_t *src, uint32_t stride, uint32_t sx, uint32_t sy, uint32_t x,
                   uint32_t y, uint32_t w, uint32_t h, uint32_t mask) {
    neighbor_array_write_samples16(na, src, stride, sx, sy, x, y, w, h, mask);
}
// The row is the block's bottom row of w samples and the column its right column of h samples.
// These writers take no mask and fill all three arrays.
void write_edges(NeighborArray *na, const uint8_t *row, const uint8_t *col, uint32_t x, uint32_t y, uint32_t w,
                 uint32_t h) {
    neighbor_array_write_edges8(na, row, col, x, y, w, h);
}
void write_edges(NeighborArray *na, const uint16_t *row, const uint16_t *col, uint32_t x, uint32_t y, uint32_t w,
                 uint32_t h) {
    neighbor_array_write_edges16(na, row, col, x, y, w, h);
}

// Position and size are in samples, whatever the granularity of the array. The mask uses the same
// bits as the creator: 1 left, 2 top, 4 top-left.
struct BlockCase {
    uint32_t x, y, w, h, mask;
};
// The block at (128, 1024) ends exactly at 192 and 1088, so it reaches the last unit of both the
// left and top arrays. The four masks at (8, 8) test each array alone and then none, and the
// rectangles catch a swapped width and height.
const BlockCase kSampleBlocks[] = {{16, 8, 8, 8, 7},   {0, 0, 4, 4, 7},   {60, 1000, 64, 64, 7}, {128, 1024, 64, 64, 7},
                                   {4, 12, 4, 16, 7},  {32, 4, 16, 4, 7}, {8, 8, 8, 8, 1},       {8, 8, 8, 8, 2},
                                   {8, 8, 8, 8, 4},    {8, 8, 8, 8, 0},   {0, 1056, 32, 32, 6},  {160, 0, 32, 8, 5}};

template <class T> class NeighborArraySamples : public ::testing::Test {};
using SampleTypes = ::testing::Types<uint8_t, uint16_t>;
TYPED_TEST_SUITE(NeighborArraySamples, SampleTypes);

// The sample writers against a model that says, per picture position, which
// sample each unit must hold; the edge writers must agree with them.
TYPED_TEST(NeighborArraySamples, WritesMatchPositions) {
    using T                 = TypeParam;
    // The largest block is 64x64 and starts at column 3, row 5 of the source, so it needs 67
    // columns and 69 rows, which fit in 80 by 80.
    const uint32_t stride   = 80;
    std::vector<T> src(stride * 80);
    for (T &s : src) s = (T)ryx_test_rand();
    for (const BlockCase &c : kSampleBlocks) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h << " mask " << c.mask);
        // The array is built with all three parts whatever mask the case uses, so a write to a
        // part the case excludes is noticed.
        Array    a(sizeof(T), 1, 1, 7);
        Expected e(a);
        const uint32_t sx = 3, sy = 5; // the block's top-left sample in src
        // This turns a picture position into a source address: (c.x, c.y) is sample (3, 5) of src,
        // and other positions follow from there.
        auto at = [&](uint32_t px, uint32_t py) { return (const uint8_t *)&src[(sy + py - c.y) * stride + sx + px - c.x]; };
        for (uint32_t px = c.x; px < c.x + c.w; ++px) {
            if (c.mask & 2)
                e.put(e.top, px, at(px, c.y + c.h - 1));
            if (c.mask & 4)
                e.put_top_left(px, c.y + c.h - 1, at(px, c.y + c.h - 1));
        }
        // The corner's diagonal is entered by both loops with the same sample, so their order does
        // not matter. No other diagonal is shared by the row and the column.
        for (uint32_t py = c.y; py < c.y + c.h; ++py) {
            if (c.mask & 1)
                e.put(e.left, py, at(c.x + c.w - 1, py));
            if (c.mask & 4)
                e.put_top_left(c.x + c.w - 1, py, at(c.x + c.w - 1, py));
        }
        write_samples(&a.na, src.data(), stride, sx, sy, c.x, c.y, c.w, c.h, c.mask);
        expect_arrays(a, e);
        // The edge writers cannot leave an array out, so they can be compared only when the case
        // writes all three.
        if (c.mask != 7)
            continue;
        std::vector<T> row(c.w), col(c.h);
        for (uint32_t i = 0; i < c.w; ++i) row[i] = src[(sy + c.h - 1) * stride + sx + i];
        for (uint32_t i = 0; i < c.h; ++i) col[i] = src[(sy + i) * stride + sx + c.w - 1];
        // A fresh array is needed: in the one already written, the right values would be present
        // even if the edge writer did nothing.
        Array b(sizeof(T), 1, 1, 7);
        write_edges(&b.na, row.data(), col.data(), c.x, c.y, c.w, c.h);
        expect_arrays(b, e);
    }
}

// Value arrays (one value per 4x4) against the same positional model.
TEST(NeighborArray, WriteValueMatchesPositions) {
    // The last block ends at 192 and 1088, the far corner of the picture, where a write one unit
    // too long would leave the arrays.
    const BlockCase blocks[] = {{16, 8, 8, 8, 7},   {0, 0, 4, 4, 7},    {64, 512, 64, 64, 7}, {4, 12, 4, 16, 7},
                                {32, 4, 16, 4, 7},  {8, 8, 8, 8, 1},    {8, 8, 8, 8, 2},      {8, 8, 8, 8, 4},
                                {8, 8, 8, 8, 0},    {160, 1056, 32, 32, 7}};
    const uint8_t   units[]  = {1, 2, 4};
    for (uint8_t unit : units) {
        for (const BlockCase &c : blocks) {
            SCOPED_TRACE(::testing::Message() << "unit " << (int)unit << " " << c.x << "," << c.y << " " << c.w << "x"
                                              << c.h << " mask " << c.mask);
            Array          a(unit, 4, 4, 7);
            Expected       e(a);
            // The bytes all differ, so copying the wrong number of bytes, or repeating the first
            // one, shows up for units of 2 and 4. A unit of 1 uses only 0x12.
            const uint8_t  value[4] = {0x12, 0x34, 0x56, 0x78};
            // Going sample by sample enters each unit up to four times with the same value. It
            // keeps the model free of the unit rounding that the writer has to get right.
            for (uint32_t px = c.x; px < c.x + c.w; ++px) {
                if (c.mask & 2)
                    e.put(e.top, px >> 2, value);
                if (c.mask & 4)
                    e.put_top_left(px, c.y + c.h - 1, value);
            }
            for (uint32_t py = c.y; py < c.y + c.h; ++py) {
                if (c.mask & 1)
                    e.put(e.left, py >> 2, value);
                if (c.mask & 4)
                    e.put_top_left(c.x + c.w - 1, py, value);
            }
            neighbor_array_write_value(&a.na, value, c.x, c.y, c.w, c.h, c.mask);
            expect_arrays(a, e);
        }
    }
}

TEST(NeighborArray, WriteValueExampleAndNarrowBlocks) {
    Array         a(1, 4, 4, 7);
    const uint8_t v = 9;
    const uint32_t l = a.na.left_array_size;
    neighbor_array_write_value(&a.na, &v, 16, 8, 8, 8, 7);
    // At 4 samples per unit, x = 16 to 23 are top units 4 and 5, and y = 8 to 15 are left units 2
    // and 3. The diagonals run from 4 + l - 3 = l + 1 to 5 + l - 2 = l + 3, three slots for a
    // block two units on each side.
    for (uint32_t i = 0; i < a.na.top_array_size; ++i) EXPECT_EQ(a.na.top_array[i], i == 4 || i == 5 ? 9 : 0xFF) << i;
    for (uint32_t i = 0; i < l; ++i) EXPECT_EQ(a.na.left_array[i], i == 2 || i == 3 ? 9 : 0xFF) << i;
    for (uint32_t i = 0; i < a.na.top_left_array_size; ++i)
        EXPECT_EQ(a.na.top_left_array[i], i >= l + 1 && i <= l + 3 ? 9 : 0xFF) << i;
    // Narrower or shorter than one unit: nothing goes into that array.
    Array narrow(1, 8, 8, 3);
    // With 8 samples per unit, the width 4 >> 3 is 0, so the top stays as reset, while the height
    // 16 >> 3 fills two left units.
    neighbor_array_write_value(&narrow.na, &v, 0, 0, 4, 16, 3);
    EXPECT_EQ(narrow.top(), std::vector<uint8_t>(narrow.na.top_array_size, 0xFF));
    EXPECT_EQ(narrow.na.left_array[0], 9);
    EXPECT_EQ(narrow.na.left_array[1], 9);
    EXPECT_EQ(narrow.na.left_array[2], 0xFF);
}

TEST(NeighborArray, CopyMovesOnlyTheBlocksUnits) {
    // The pairs cover 1-byte and 2-byte units per sample, and 2-byte units per 4x4.
    const struct {
        uint8_t unit, gran;
    } kinds[] = {{1, 1}, {2, 1}, {2, 4}};
    const BlockCase blocks[] = {{16, 8, 8, 8, 7}, {64, 64, 32, 16, 7}, {8, 8, 8, 8, 1}, {8, 8, 8, 8, 2},
                                {8, 8, 8, 8, 4},  {8, 8, 8, 8, 0},     {0, 0, 4, 4, 7}};
    for (const auto &k : kinds) {
        for (const BlockCase &c : blocks) {
            SCOPED_TRACE(::testing::Message() << "unit " << (int)k.unit << " gran " << (int)k.gran << " " << c.x << ","
                                              << c.y << " mask " << c.mask);
            // Both arrays have the same geometry, so one unit index is valid in either of them.
            Array src(k.unit, k.gran, k.gran, 7), dst(k.unit, k.gran, k.gran, 7);
            buf_random_u8(src.na.left_array, src.na.left_array_size * k.unit);
            buf_random_u8(src.na.top_array, src.na.top_array_size * k.unit);
            buf_random_u8(src.na.top_left_array, src.na.top_left_array_size * k.unit);
            // The starting point is the reset destination, so every unit that the copy should not
            // touch is expected to be 0xFF still.
            Expected       e(dst);
            const uint32_t g = src.na.granularity_log2, u = k.unit;
            for (uint32_t px = c.x; px < c.x + c.w; ++px) {
                if (c.mask & 2)
                    e.put(e.top, px >> g, &src.na.top_array[(px >> g) * u]);
                if (c.mask & 4) {
                    // Here the index comes from the library's own function and not from
                    // put_top_left; TopLeftIndex checks that function separately.
                    const uint32_t i = neighbor_array_top_left_index(&src.na, px, c.y + c.h - 1);
                    e.put(e.top_left, i, &src.na.top_left_array[i * u]);
                }
            }
            for (uint32_t py = c.y; py < c.y + c.h; ++py) {
                if (c.mask & 1)
                    e.put(e.left, py >> g, &src.na.left_array[(py >> g) * u]);
                if (c.mask & 4) {
                    const uint32_t i = neighbor_array_top_left_index(&src.na, c.x + c.w - 1, py);
                    e.put(e.top_left, i, &src.na.top_left_array[i * u]);
                }
            }
            neighbor_array_copy(&src.na, &dst.na, c.x, c.y, c.w, c.h, c.mask);
            expect_arrays(dst, e);
        }
    }
}

// 32-bit entries whatever the unit size the creator was given.
TEST(NeighborArray, Array32) {
    setup_dispatch_c_only();
    // Both unit sizes must lead to the same entry counts: 32 / 4 = 8 left, 64 / 4 = 16 top and 24
    // on the diagonal.
    for (uint8_t unit : {1, 4}) {
        NeighborArray32 na{};
        ASSERT_EQ(neighbor_array32_ctor(&na, 64, 32, unit, 4, 4, 7), UD_ErrorNone);
        EXPECT_EQ(na.left_array_size, 8);
        EXPECT_EQ(na.top_array_size, 16);
        EXPECT_EQ(na.top_left_array_size, 24);
        neighbor_array32_reset(&na);
        for (uint32_t i = 0; i < na.top_left_array_size; ++i) ASSERT_EQ(na.top_left_array[i], 0xFFFFFFFFu);
        // The position is the last unit of the top row, 60 >> 2 = 15, so 15 + 8 = 23 is the last
        // of the 24 slots.
        EXPECT_EQ(neighbor_array32_top_left_index(&na, 60, 0), 15u + 8);
        // The block at (56, 0) is two units wide and as tall as the picture, so it sets top units
        // 14 and 15 and all eight left units.
        neighbor_array32_write_value(&na, 0xDEADBEEF, 56, 0, 8, 32, 7);
        for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(na.top_array[i], i >= 14 ? 0xDEADBEEFu : 0xFFFFFFFFu) << i;
        for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(na.left_array[i], 0xDEADBEEFu) << i;
        // Last row at diagonal 14 + 8 - 7, last column from 15 + 8 down to it.
        for (uint32_t i = 0; i < 24; ++i)
            EXPECT_EQ(na.top_left_array[i], i >= 15 && i <= 23 ? 0xDEADBEEFu : 0xFFFFFFFFu) << i;
        // The pointer must be null after destruction, as the next check shows for the top array.
        na.destructor(&na);
        EXPECT_EQ(na.top_array, nullptr);
    }
}

// A failed allocation stops construction at once; the destructor frees what exists.
TEST(NeighborArray, AllocationFailure) {
    const int level = log_get_level(); // the expected failure reports stay quiet
    log_set_level(RYX_LOG_ALL - 1);
    setup_dispatch_c_only();
    // Stopping the first, second and third allocation in turn shows the order of creation: left,
    // then top, then top-left. Arrays made before the failing one stay in place until the
    // destructor runs.
    for (uint64_t k = 1; k <= 3; ++k) {
        NeighborArray na{};
        ryx_alloc_fail_at(k);
        const int32_t err = neighbor_array_ctor(&na, 64, 64, 1, 1, 1, 7);
        // The failure is switched off straight after the call under test, so the checks and the
        // clean-up run with normal allocation.
        ryx_alloc_fail_at(0);
        EXPECT_EQ(err, UD_ErrorInsufficientResources) << k;
        EXPECT_EQ(na.left_array != nullptr, k > 1);
        EXPECT_EQ(na.top_array != nullptr, k > 2);
        EXPECT_EQ(na.top_left_array, nullptr);
        // The destructor pointer has to be set even when creation fails, since it is the way to
        // release a half-built object.
        EXPECT_EQ(na.destructor, &neighbor_array_dtor);
        na.destructor(&na);
        EXPECT_EQ(na.left_array, nullptr);
    }
    // The log level outlives this test, so the saved one is put back.
    log_set_level(level);
}

} // namespace
