/*
 * Checks the C kernels for rounded averaging and squared error, and a region copy, against loops
 * written out in the tests. Buffers get strides wider than the block and different from one
 * another, so a kernel that mixes up two strides reads the wrong samples. Outputs start as 0xEE,
 * and the bytes past the block must still hold it afterwards.
 */
#include <stdint.h>

#include <vector>

#include "gtest/gtest.h"
#include "dsp/picture_copy.h"
#include "support/test_buffer_utils.h"

namespace {

TEST(PictureAverageTest, RoundedAverageOfEverySample) {
    const uint32_t shapes[][2] = {{1, 1}, {3, 3}, {16, 4}, {33, 7}, {128, 128}};
    for (const auto &sh : shapes) {
        const uint32_t w = sh[0], h = sh[1], s0 = w + 1, s1 = w + 5, sd = w + 2;
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        // The single-line output has one byte more than the width, the guard checked after the
        // loops.
        std::vector<uint8_t> a(s0 * h), b(s1 * h), out(sd * h, 0xEE), line(w + 1, 0xEE);
        buf_random_u8(a.data(), (uint32_t)a.size());
        buf_random_u8_to_0_or_255(b.data(), (uint32_t)b.size());
        ryx_picture_average_kernel_c(a.data(), s0, b.data(), s1, out.data(), sd, w, h);
        ryx_picture_average_kernel1_line_c(a.data(), b.data(), line.data(), w);
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x)
                ASSERT_EQ(out[y * sd + x], (a[y * s0 + x] + b[y * s1 + x] + 1) / 2) << x << "," << y;
            EXPECT_EQ(out[y * sd + w], 0xEE);
        }
        // The one-line kernel got the first rows of the same inputs, so it must reproduce row 0 of
        // the block result.
        for (uint32_t x = 0; x < w; ++x) ASSERT_EQ(line[x], out[x]);
        EXPECT_EQ(line[w], 0xEE);
    }
    // The sum needs more than 8 bits: (0 + 255 + 1) / 2 is 128 and (254 + 255 + 1) / 2 is 255.
    const uint8_t v[4] = {0, 255, 254, 255};
    uint8_t       avg[2];
    ryx_picture_average_kernel1_line_c(v, v + 1, avg, 1);
    ryx_picture_average_kernel1_line_c(v + 2, v + 3, avg + 1, 1);
    EXPECT_EQ(avg[0], 128);
    EXPECT_EQ(avg[1], 255);
}

TEST(SpatialDistortionTest, SumOfSquaredDifferences) {
    const uint32_t shapes[][2] = {{1, 1}, {4, 4}, {3, 5}, {64, 64}, {128, 32}};
    for (const auto &sh : shapes) {
        const uint32_t w = sh[0], h = sh[1], is = w + 3, rs = w + 1;
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        // The block starts at sample 9 of the input and at row 1 of the reconstruction. Four spare
        // rows keep the pointer at row 3 inside the buffer even when h is 1.
        std::vector<uint8_t> in(is * h + 9), rec(rs * h + 4 * rs);
        buf_random_u8(in.data(), (uint32_t)in.size());
        buf_random_u8(rec.data(), (uint32_t)rec.size());
        uint64_t want = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const int d = in[9 + y * is + x] - rec[rs + y * rs + x];
                want += (uint64_t)(d * d);
            }
        // The reconstruction pointer 3 rows down, reached with a negative offset.
        EXPECT_EQ(ryx_spatial_full_distortion_kernel_c(in.data(), 9, is, rec.data() + 3 * rs, -2 * (int32_t)rs, rs, w, h),
                  want);
        EXPECT_EQ(ryx_spatial_full_distortion_kernel_c(in.data(), 0, is, in.data(), 0, is, w, h), 0u);
    }
    std::vector<uint8_t> white(64 * 64, 255), black(64 * 64, 0);
    EXPECT_EQ(ryx_spatial_full_distortion_kernel_c(white.data(), 0, 64, black.data(), 0, 64, 64, 64),
              255ull * 255 * 64 * 64);
    // A width of 0 must give 0 although the two planes differ everywhere.
    EXPECT_EQ(ryx_spatial_full_distortion_kernel_c(white.data(), 0, 64, black.data(), 0, 64, 0, 64), 0u);
}

TEST(CopyPlaneRegionTest, StridesInSamples) {
    for (uint32_t bytes : {1u, 2u}) {
        SCOPED_TRACE(bytes);
        // Width and strides count samples: with 2 bytes each, destination rows lie 14 bytes apart,
        // 10 are copied and 4 stay 0xEE.
        const uint32_t w = 5, h = 3, ss = 9, ds = 7;
        std::vector<uint8_t> src(ss * h * bytes), dst(ds * (h + 1) * bytes, 0xEE);
        buf_random_u8(src.data(), (uint32_t)src.size());
        copy_plane_region(src.data(), ss, dst.data(), ds, w, h, bytes);
        // The extra row catches a copy that runs one row too far. The source has no such row, so
        // the condition picks 0xEE before indexing it.
        for (uint32_t y = 0; y < h + 1; ++y)
            for (uint32_t x = 0; x < ds * bytes; ++x)
                ASSERT_EQ(dst[y * ds * bytes + x], y < h && x < w * bytes ? src[y * ss * bytes + x] : 0xEE)
                    << x << "," << y;
    }
}

} // namespace
