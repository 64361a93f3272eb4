/*
 * Checks the ways a 10-bit plane is split into 8-bit and 2-bit planes, joined again, converted and
 * averaged. Results are compared with the small per-sample functions below, over block widths that
 * do and do not fill a group of four. Two forms of the 2-bit plane occur: one sample per byte in
 * its top bits, or four samples packed into a byte. Strides are wider than the rows, and marker
 * values behind each row show writes that go too far.
 */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "gtest/gtest.h"
#include "dsp/pack_unpack.h"
#include "support/test_buffer_utils.h"

namespace {

// Plain per-sample definitions of the split forms of a 10-bit sample.
uint8_t msb(uint16_t v) { return (uint8_t)((v >> 2) & 255); }
// The two low bits go to the top of the byte, so a sample ending in binary 10 gives 0x80 and the
// lower six bits are zero.
uint8_t low_unpacked(uint16_t v) { return (uint8_t)((v & 3) << 6); }
// Compressed byte k of a row: sample 4k + i in bits 7 - 2i .. 6 - 2i.
uint8_t pair_in(const uint8_t *row, uint32_t j) { return (row[j / 4] >> (6 - 2 * (j % 4))) & 3; }

struct Block {
    uint32_t w, h;
};
// The widths leave every remainder from 0 to 3 when divided by four, and include ones smaller than
// a single group and just above 64.
const Block kBlocks[] = {{1, 1}, {3, 2}, {4, 4}, {6, 3}, {7, 5}, {8, 8}, {13, 7}, {64, 4}, {65, 3}, {130, 2}};

std::vector<uint16_t> random_10bit(size_t n) {
    std::vector<uint16_t> v(n);
    buf_random_u16_with_bd(v.data(), (uint32_t)n, 10);
    return v;
}

TEST(PackUnpackTest, UnpackAnd2bCompressMatchesDefinition) {
    for (const Block &b : kBlocks) {
        SCOPED_TRACE(testing::Message() << b.w << "x" << b.h);
        // The three strides differ in how far they exceed the row, so using one in place of
        // another shows up. A packed row takes (w + 3) / 4 bytes, with a partial group rounded up.
        const uint32_t in_stride = b.w + 5, out8_stride = b.w + 3, out2_stride = (b.w + 3) / 4 + 2;
        std::vector<uint16_t> in = random_10bit(in_stride * b.h);
        std::vector<uint8_t>  out8(out8_stride * b.h, 0xEE), out2(out2_stride * b.h, 0xEE);
        ryx_unpack_and_2bcompress_c(in.data(), in_stride, out8.data(), out8_stride, out2.data(), out2_stride, b.w,
                                    b.h);
        for (uint32_t r = 0; r < b.h; ++r) {
            for (uint32_t j = 0; j < b.w; ++j) {
                ASSERT_EQ(out8[r * out8_stride + j], msb(in[r * in_stride + j])) << r << "," << j;
                ASSERT_EQ(pair_in(&out2[r * out2_stride], j), in[r * in_stride + j] & 3) << r << "," << j;
            }
            // Pairs of a partial last byte that hold no sample are zero; nothing
            // is written past the row's bytes.
            const uint32_t t = b.w % 4;
            // For width 6, two samples fill the top four bits of the second byte, and the mask
            // 0xFF >> 4 selects the lower four that must be zero.
            if (t)
                EXPECT_EQ(out2[r * out2_stride + b.w / 4] & (0xFF >> (2 * t)), 0);
            // This is the first byte behind the packed row, still inside the stride, so it must
            // keep its marker.
            EXPECT_EQ(out2[r * out2_stride + (b.w + 3) / 4], 0xEE);
            EXPECT_EQ(out8[r * out8_stride + b.w], 0xEE);
        }
    }
}

TEST(PackUnpackTest, WorkedExamples) {
    // Samples 1, 2, 3, 0 compress to 01 10 11 00 with a zero 8-bit plane.
    const uint16_t in[4] = {1, 2, 3, 0};
    uint8_t        out8[4], out2[1];
    ryx_unpack_and_2bcompress_c(in, 4, out8, 4, out2, 1, 4, 1);
    EXPECT_EQ(out2[0], 0x6C);
    // The samples are all below 4, so shifting out the two low bits leaves nothing for the 8-bit
    // plane.
    for (uint8_t v : out8) EXPECT_EQ(v, 0);

    // Width 6: the second byte holds samples 4 and 5 in bits 7..4, zero below.
    const uint16_t in6[6] = {0, 0, 0, 0, 3, 2};
    uint8_t        out8_6[6], out2_6[2];
    ryx_unpack_and_2bcompress_c(in6, 6, out8_6, 6, out2_6, 2, 6, 1);
    // Samples 3 and 2 become 11 10, followed by four zero bits: 1110 0000.
    EXPECT_EQ(out2_6[1], 0xE0);

    uint8_t unpacked[4];
    // Each pair moves to the top of its own byte: 01, 10, 11 and 00 become 0x40, 0x80, 0xC0 and
    // 0x00.
    ryx_aom_unpack_2bit_compressed(out2, 1, unpacked, 4, 1);
    const uint8_t expected[4] = {0x40, 0x80, 0xC0, 0x00};
    EXPECT_EQ(memcmp(unpacked, expected, 4), 0);
    uint8_t repacked = 0;
    ryx_c_pack_c(unpacked, 4, &repacked, 1, nullptr, 4, 1);
    // Packing the expanded bytes returns the byte that the expansion started from.
    EXPECT_EQ(repacked, 0x6C);

    const uint16_t v = 0x0123;
    uint8_t        low;
    ryx_convert_16bit_to_8bit_c(&v, 1, &low, 1, 1, 1);
    // This conversion keeps the low 8 bits. The splitting functions would give 0x123 >> 2 = 0x48
    // instead.
    EXPECT_EQ(low, 0x23);

    const uint16_t a = 1023, z = 0;
    uint8_t        avg;
    ryx_unpack_avg_c(&a, 1, &z, 1, &avg, 1, 1, 1);
    // 1023 is first cut to 255, and (255 + 0 + 1) >> 1 rounds the half up to 128.
    EXPECT_EQ(avg, 128);
}

// Every sample is rebuilt, the last width % 4 of a row included.
TEST(PackUnpackTest, CompressedRoundTripEveryWidth) {
    for (const Block &b : kBlocks) {
        SCOPED_TRACE(testing::Message() << b.w << "x" << b.h);
        const uint32_t s8 = b.w + 1, s2 = (b.w + 3) / 4 + 1, s16 = b.w + 2;
        std::vector<uint16_t> in = random_10bit(s16 * b.h);
        std::vector<uint8_t>  p8(s8 * b.h), p2(s2 * b.h);
        // The marker 0xDEAD is above 1023, so it cannot be mistaken for a rebuilt 10-bit sample.
        std::vector<uint16_t> out(s16 * b.h, 0xDEAD);
        ryx_unpack_and_2bcompress_c(in.data(), s16, p8.data(), s8, p2.data(), s2, b.w, b.h);
        // The output of the split goes straight in, with the same strides, so any pair placed in
        // the wrong position shows as a wrong low part.
        ryx_compressed_packmsb_c(p8.data(), s8, p2.data(), s2, out.data(), s16, b.w, b.h);
        for (uint32_t r = 0; r < b.h; ++r) {
            for (uint32_t j = 0; j < b.w; ++j) ASSERT_EQ(out[r * s16 + j], in[r * s16 + j]) << r << "," << j;
            EXPECT_EQ(out[r * s16 + b.w], 0xDEAD);
        }
    }
}

TEST(PackUnpackTest, CPackUsesTopBitsOfGroupsOfFour) {
    for (const Block &b : kBlocks) {
        SCOPED_TRACE(testing::Message() << b.w << "x" << b.h);
        // This packer works in whole groups: width 6 is handled as 8 samples and reads two beyond
        // the width. The input rows must therefore hold at least groups * 4 samples.
        const uint32_t groups = (b.w + 3) / 4, in_stride = groups * 4 + 4, out_stride = groups + 1;
        std::vector<uint8_t> in(in_stride * b.h), out(out_stride * b.h, 0xEE);
        buf_random_u8(in.data(), (uint32_t)in.size());
        ryx_c_pack_c(in.data(), in_stride, out.data(), out_stride, nullptr, b.w, b.h);
        for (uint32_t r = 0; r < b.h; ++r) {
            // The check runs to the end of the last group and not only to the width, so the extra
            // samples are expected in the output as well.
            for (uint32_t j = 0; j < groups * 4; ++j)
                ASSERT_EQ(pair_in(&out[r * out_stride], j), in[r * in_stride + j] >> 6) << r << "," << j;
            EXPECT_EQ(out[r * out_stride + groups], 0xEE);
        }
        // And back: the expansion of a compressed plane gives the top bits.
        std::vector<uint8_t> expanded(b.w * b.h);
        // The expansion writes exactly b.w samples per row into a buffer without spare columns.
        ryx_aom_unpack_2bit_compressed(out.data(), out_stride, expanded.data(), b.w, b.h);
        // The packing dropped the lower six bits of each input byte, so only the top two can be
        // compared.
        for (uint32_t r = 0; r < b.h; ++r)
            for (uint32_t j = 0; j < b.w; ++j) ASSERT_EQ(expanded[r * b.w + j], in[r * in_stride + j] & 0xC0);
    }
}

TEST(PackUnpackTest, UnpackedFormsAndConversions) {
    for (const Block &b : kBlocks) {
        SCOPED_TRACE(testing::Message() << b.w << "x" << b.h);
        const uint32_t s16 = b.w + 3, s8 = b.w + 1, s2 = b.w + 2;
        std::vector<uint16_t> in = random_10bit(s16 * b.h);
        in[0]                    = 1023; // extremes
        in[s16 * b.h - 1]        = 0;
        std::vector<uint8_t> p8(s8 * b.h, 0xEE), p2(s2 * b.h, 0xEE), only8(s8 * b.h, 0xEE), low(s8 * b.h);
        // Both planes are written in one pass, with their strides given after the two pointers.
        // The joining call below has a different argument order, which is easy to mix up.
        ryx_aom_un_pack2d_16_bit_src_mul4_c(in.data(), s16, p8.data(), p2.data(), s8, s2, b.w, b.h);
        ryx_un_pack8_bit_data_c(in.data(), s16, only8.data(), s8, b.w, b.h);
        ryx_convert_16bit_to_8bit_c(in.data(), s16, low.data(), s8, b.w, b.h);
        std::vector<uint16_t> back(s16 * b.h, 0xDEAD), wide(s16 * b.h, 0xDEAD);
        ryx_pack2d_16_bit_src_mul4_c(p8.data(), s8, p2.data(), back.data(), s2, s16, b.w, b.h);
        ryx_convert_8bit_to_16bit_c(low.data(), s8, wide.data(), s16, b.w, b.h);
        for (uint32_t r = 0; r < b.h; ++r) {
            for (uint32_t j = 0; j < b.w; ++j) {
                const uint16_t v = in[r * s16 + j];
                ASSERT_EQ(p8[r * s8 + j], msb(v));
                ASSERT_EQ(p2[r * s2 + j], low_unpacked(v));
                ASSERT_EQ(only8[r * s8 + j], msb(v));
                ASSERT_EQ(low[r * s8 + j], v & 255);
                ASSERT_EQ(back[r * s16 + j], v);
                // Narrowing kept only the low 8 bits, so widening gives back v & 255 and not the
                // sample. Only the two-plane path in back restores the full value.
                ASSERT_EQ(wide[r * s16 + j], v & 255);
            }
            EXPECT_EQ(p8[r * s8 + b.w], 0xEE);
            EXPECT_EQ(back[r * s16 + b.w], 0xDEAD);
        }
        // A null 2-bit output writes only the 8-bit plane.
        std::vector<uint8_t> again(s8 * b.h, 0);
        // The 8-bit plane starts from zero here, so the result cannot come from the earlier call.
        ryx_aom_un_pack2d_16_bit_src_mul4_c(in.data(), s16, again.data(), nullptr, s8, s2, b.w, b.h);
        for (uint32_t r = 0; r < b.h; ++r)
            for (uint32_t j = 0; j < b.w; ++j) ASSERT_EQ(again[r * s8 + j], msb(in[r * s16 + j]));
    }
}

TEST(PackUnpackTest, UnpackAverageAndSafeSub) {
    for (const Block &b : kBlocks) {
        SCOPED_TRACE(testing::Message() << b.w << "x" << b.h);
        // Buffers of 2 h rows addressed with doubled strides and half the
        // height, as for a block predicted on every other row.
        const uint32_t pitch0 = b.w + 1, pitch1 = b.w + 4, pitchd = b.w + 2, rows = 2 * b.h;
        std::vector<uint16_t> p0 = random_10bit(pitch0 * rows), p1 = random_10bit(pitch1 * rows);
        std::vector<uint8_t>  plain(pitchd * rows, 0xEE), off(pitchd * rows, 0xEE), on(pitchd * rows, 0xEE);
        // Doubled strides over half the rows make the kernel write rows 0, 2, 4 and so on of the
        // buffer, leaving the odd rows as they were.
        ryx_unpack_avg_c(p0.data(), 2 * pitch0, p1.data(), 2 * pitch1, plain.data(), 2 * pitchd, b.w, b.h);
        ryx_unpack_avg_safe_sub_c(p0.data(), 2 * pitch0, p1.data(), 2 * pitch1, off.data(), 2 * pitchd, false, b.w,
                                  b.h);
        ryx_unpack_avg_safe_sub_c(p0.data(), 2 * pitch0, p1.data(), 2 * pitch1, on.data(), 2 * pitchd, true, b.w,
                                  b.h);
        // Without the flag the function must equal the plain average in the whole buffer,
        // including the rows that neither writes.
        EXPECT_EQ(plain, off);
        for (uint32_t r = 0; r < rows; ++r) {
            // The last row, 2h - 1, is odd and so is not reached by the doubled stride. With h = 2
            // the flag makes the written rows 0, 2 and 3.
            const bool written = r % 2 == 0 || r == rows - 1; // the last row only with the flag
            for (uint32_t j = 0; j < b.w; ++j) {
                // Each sample is cut to 8 bits before averaging, and the order matters: 0 and 4
                // become 0 and 1 and average to 1, while averaging first gives 2, which would be
                // cut to 0.
                const uint8_t avg = (uint8_t)((msb(p0[r * pitch0 + j]) + msb(p1[r * pitch1 + j]) + 1) >> 1);
                ASSERT_EQ(on[r * pitchd + j], written ? avg : 0xEE) << r << "," << j;
                if (r % 2 == 0)
                    ASSERT_EQ(plain[r * pitchd + j], avg);
            }
        }
    }
}

} // namespace
