/* The SIMD Hadamard transforms and SATD: the table against the scalar
 * kernels, the pointers at each level, and totals worked out by hand. */
#include <string.h>

#include <vector>

#include "RyxAv1Enc.h"
#include "base/mem_utils.h"
#include "dsp/rtcd.h"
#include "enc_settings.h"
#include "gtest/gtest.h"
#include "kernels/hadamard_satd_table.h"
#include "kernels/asm_level.h"
#include "kernels/simd_suite.h"
#include "transform/hadamard.h"

namespace {

RYX_SIMD_SUITE(HadamardSatd, AVX2, hadamard_satd_table);

/* The AVX2 kernels from AVX2 up, the scalar ones below; through the pointer
 * the lengths without a whole vector step give the scalar sum. */
TEST(HadamardSatdPointersAVX2, InstalledFromAvx2AndAnyLengthGivesTheScalarSum) {
    simd_test::KernelTableGuard guard;
    for (const char *lvl : {"sse4_1", "avx2"}) {
        select_asm_level(lvl);
        const bool avx2 = !strcmp(lvl, "avx2");
        EXPECT_TRUE(ryx_aom_hadamard_16x16 == (avx2 ? ryx_aom_hadamard_16x16_avx2 : ryx_aom_hadamard_16x16_c))
            << lvl;
        EXPECT_TRUE(ryx_aom_hadamard_32x32 == (avx2 ? ryx_aom_hadamard_32x32_avx2 : ryx_aom_hadamard_32x32_c))
            << lvl;
        EXPECT_TRUE(ryx_aom_satd == (avx2 ? ryx_aom_satd_avx2 : ryx_aom_satd_c)) << lvl;
    }
    std::vector<int32_t> c(1030);
    for (size_t i = 0; i < c.size(); ++i) c[i] = (int32_t)(i * 2654435761u) >> 9;
    for (int32_t n : {-8, 0, 1, 3, 7, 9, 15, 17, 23, 1023, 1030})
        EXPECT_EQ(ryx_aom_satd(c.data(), n), ryx_aom_satd_c(c.data(), n)) << n;
}

/* Sums by hand on both kernels: one -1 among zeros, extremes that wrap. */
TEST(HadamardSatdTotalsAVX2, ExtremeCoefficients) {
    for (auto k : {ryx_aom_satd_c, ryx_aom_satd_avx2}) {
        std::vector<int32_t> c(1024, 0);
        c[5] = -1;
        EXPECT_EQ(k(c.data(), 8), 1);
        std::fill(c.begin(), c.end(), -(1 << 20));
        EXPECT_EQ(k(c.data(), 1024), 1 << 30);
        std::fill(c.begin(), c.end(), INT32_MIN);
        // 2^31 per coefficient: an odd count wraps to INT32_MIN, an even one to 0.
        EXPECT_EQ(k(c.data(), 9), INT32_MIN);
        EXPECT_EQ(k(c.data(), 16), 0);
    }
}

/* Blocks of +-255 and a checkerboard: the extreme outputs +-32640 of the
 * 8-bit range, the same values in the same places as the scalar kernel. */
TEST(HadamardSatdTotalsAVX2, ExtremeResiduals) {
    struct Kernel {
        int n;
        void (*c)(const int16_t *, ptrdiff_t, int32_t *);
        void (*simd)(const int16_t *, ptrdiff_t, int32_t *);
    } kernels[] = {{16, ryx_aom_hadamard_16x16_c, ryx_aom_hadamard_16x16_avx2},
                   {32, ryx_aom_hadamard_32x32_c, ryx_aom_hadamard_32x32_avx2}};
    for (const auto &k : kernels) {
        for (int pattern = 0; pattern < 3; ++pattern) {
            const int            stride = k.n + 3;
            std::vector<int16_t> r(stride * k.n);
            for (int y = 0; y < k.n; ++y)
                for (int x = 0; x < stride; ++x)
                    r[y * stride + x] = (int16_t)(pattern == 0 ? 255 : pattern == 1 ? -255 : (x + y) % 2 ? 255 : -255);
            std::vector<int32_t> want(k.n * k.n), got(k.n * k.n, 0x7777);
            k.c(r.data(), stride, want.data());
            k.simd(r.data(), stride, got.data());
            EXPECT_EQ(got, want) << k.n << " pattern " << pattern;
            EXPECT_EQ(got[0], pattern == 0 ? 32640 : pattern == 1 ? -32640 : 0) << k.n;
            EXPECT_EQ(ryx_aom_satd_avx2(got.data(), k.n * k.n), ryx_aom_satd_c(want.data(), k.n * k.n));
        }
    }
}

} // namespace
