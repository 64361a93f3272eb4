/*
 * The AVX2 Haar AC SAD against the scalar kernel (table in
 * haar_ac_sad_table.cpp), on 10,000 random blocks per depth, and at values
 * worked out by hand.
 */
#include <stdint.h>

#include <vector>

#include "gtest/gtest.h"
#include "kernels/haar_ac_sad_table.h"
#include "kernels/simd_suite.h"
#include "support/test_buffer_utils.h"
#include "transform/hadamard.h"

RYX_SIMD_SUITE(HaarAcSad, AVX2, haar_ac_sad_table);

namespace {

bool skip_without_avx2() { return !simd_test::cpu_has_level(simd_test::Level::AVX2); }

const uint8_t *halved(const uint16_t *p) {
    return reinterpret_cast<const uint8_t *>(reinterpret_cast<uintptr_t>(p) >> 1);
}

TEST(haar_ac_sad_8x8_uint8_input_test_AVX2, 8bit) {
    if (skip_without_avx2())
        GTEST_SKIP() << "the processor lacks AVX2";
    RYXRandom rnd(8, false);
    uint8_t   block[64];
    for (int i = 0; i < 10000; ++i) {
        for (uint8_t &v : block) v = (uint8_t)rnd.random();
        const int32_t output_tst   = ryx_av1_haar_ac_sad_8x8_uint8_input_avx2(block, 8, 0);
        const int32_t output_c_ref = ryx_av1_haar_ac_sad_8x8_uint8_input_c(block, 8, 0);
        ASSERT_EQ(output_tst, output_c_ref) << "test[" << i << "] compute av1_haar_ac_sad_8x8_uint8_input_avx2 failed!\n";
    }
}

TEST(haar_ac_sad_8x8_uint8_input_test_AVX2, 10bit) {
    if (skip_without_avx2())
        GTEST_SKIP() << "the processor lacks AVX2";
    RYXRandom rnd(10, false);
    uint16_t  block[64];
    for (int i = 0; i < 10000; ++i) {
        for (uint16_t &v : block) v = (uint16_t)rnd.random();
        const int32_t output_tst   = ryx_av1_haar_ac_sad_8x8_uint8_input_avx2(halved(block), 8, 1);
        const int32_t output_c_ref = ryx_av1_haar_ac_sad_8x8_uint8_input_c(halved(block), 8, 1);
        ASSERT_EQ(output_tst, output_c_ref) << "test[" << i << "] compute av1_haar_ac_sad_8x8_uint8_input_avx2 failed!\n";
    }
}

/* A flat block has no detail; columns alternating 0 and 255 analyse to
 * 1020 in every high of every row, which only the 16 values of the top-right
 * band carry after the columns (constant) are analysed: 16 x 1020. */
TEST(HaarAcSadValuesAVX2, FlatAndAlternatingColumns) {
    if (skip_without_avx2())
        GTEST_SKIP() << "the processor lacks AVX2";
    struct Case {
        int     even, odd;
        int32_t want;
    };
    const Case cases[] = {{0, 0, 0}, {255, 255, 0}, {0, 255, 16320}, {1023, 1023, 0}};
    for (const Case &c : cases) {
        uint8_t  b8[64];
        uint16_t b16[64];
        for (int i = 0; i < 64; ++i) {
            b16[i] = (uint16_t)(i % 2 ? c.odd : c.even);
            b8[i]  = (uint8_t)b16[i];
        }
        if (c.even <= 255 && c.odd <= 255) {
            EXPECT_EQ(ryx_av1_haar_ac_sad_8x8_uint8_input_c(b8, 8, 0), c.want);
            EXPECT_EQ(ryx_av1_haar_ac_sad_8x8_uint8_input_avx2(b8, 8, 0), c.want);
        }
        EXPECT_EQ(ryx_av1_haar_ac_sad_8x8_uint8_input_c(halved(b16), 8, 1), c.want);
        EXPECT_EQ(ryx_av1_haar_ac_sad_8x8_uint8_input_avx2(halved(b16), 8, 1), c.want);
    }
}

} // namespace
