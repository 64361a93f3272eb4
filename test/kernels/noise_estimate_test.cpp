/*
 * The noise estimate's AVX2 kernels: the harness table, and a plane of 2^21
 * interior samples whose every sample is flat with the largest Laplacian
 * (a checkerboard of the extreme values): its sum of Laplacians passes 2^32,
 * which lane sums of 32 bits would wrap. The estimate is known exactly:
 * ((8 max + r) >> (bd - 8)) sqrt(pi / 2) / 6 in 16.16.
 */
#include <vector>

#include "dsp/cpu_flags.h"
#include "dsp/rtcd.h"
#include "gtest/gtest.h"
#include "kernels/noise_estimate_table.h"
#include "kernels/simd_suite.h"
#include "temporal_filter/noise_estimate.h"

RYX_SIMD_SUITE(NoiseEstimate, AVX2, noise_estimate_table);

namespace {

constexpr int kWidth = 2050, kHeight = 1026; // 2048 x 1024 interior samples

template <class Sample> std::vector<Sample> checkerboard(Sample high) {
    std::vector<Sample> plane((size_t)kWidth * kHeight);
    for (int i = 0; i < kHeight; ++i)
        for (int j = 0; j < kWidth; ++j) plane[(size_t)i * kWidth + j] = (i + j) % 2 ? 0 : high;
    return plane;
}

/* sum / n = 8 max rounded to 8-bit units, for every sample. */
int32_t expected(int32_t max, int bd) {
    const int32_t s = bd - 8, r = (1 << s) >> 1;
    return (int32_t)((int64_t)((8 * max + r) >> s) * 82137 / 6);
}

TEST(NoiseEstimatePlaneAVX2, HighResponsePlanePastTwoToThe32) {
    const std::vector<uint8_t> plane = checkerboard<uint8_t>(255);
    EXPECT_EQ(ryx_estimate_noise_fp16_c(plane.data(), kWidth, kHeight, kWidth), expected(255, 8));
    EXPECT_EQ(ryx_estimate_noise_fp16_avx2(plane.data(), kWidth, kHeight, kWidth), expected(255, 8));
    for (int bd : {8, 10, 12}) {
        SCOPED_TRACE(bd);
        // The depth's largest value, and any 16-bit value at 8 bits.
        const int32_t               max   = bd == 8 ? 65535 : (1 << bd) - 1;
        const std::vector<uint16_t> plane16 = checkerboard<uint16_t>((uint16_t)max);
        EXPECT_EQ(ryx_estimate_noise_highbd_fp16_c(plane16.data(), kWidth, kHeight, kWidth, bd), expected(max, bd));
        EXPECT_EQ(ryx_estimate_noise_highbd_fp16_avx2(plane16.data(), kWidth, kHeight, kWidth, bd),
                  expected(max, bd));
    }
}

/* Through the pointers the set-up fills for the processor (restored after). */
TEST(NoiseEstimatePlaneAVX2, PointersGiveTheScalarEstimate) {
    simd_test::KernelTableGuard guard;
    setup_common_dsp_rtcd(get_cpu_flags_to_use());
    setup_aom_dsp_rtcd(get_cpu_flags_to_use());
    const std::vector<uint8_t>  plane   = checkerboard<uint8_t>(255);
    const std::vector<uint16_t> plane16 = checkerboard<uint16_t>(1023);
    EXPECT_EQ(ryx_estimate_noise_fp16(plane.data(), kWidth, kHeight, kWidth),
              ryx_estimate_noise_fp16_c(plane.data(), kWidth, kHeight, kWidth));
    EXPECT_EQ(ryx_estimate_noise_highbd_fp16(plane16.data(), kWidth, kHeight, kWidth, 10),
              ryx_estimate_noise_highbd_fp16_c(plane16.data(), kWidth, kHeight, kWidth, 10));
}

} // namespace
