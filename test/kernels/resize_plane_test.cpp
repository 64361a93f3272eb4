/* The AVX2 plane resizers against their scalar kernels (table in
 * resize_plane_table.cpp), and their allocation failures. */
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "kernels/resize_plane_table.h"
#include "kernels/simd_suite.h"
#include "scaling/resize.h"
#include "support/alloc_failure_sweep.h"
#include "support/log_capture.h"

// Runs the table of plane resizer cases as a suite, then tests what the resizers do when memory
// runs out. The failure tests shrink flat pictures at 8 and 10 bits through the two wrappers
// below. One test sweeps over the allocations and expects three failures from each resizer; the
// other fails them one at a time and checks the returned error, the logged source position and the
// output.
RYX_SIMD_SUITE(ResizePlane, AVX2, resize_plane_table);

namespace {

// 100x100 -> 40x25: rows halve once and interpolate (a row temporary),
// columns halve twice (a column temporary).
constexpr int32_t kW = 100, kH = 100, kW2 = 40, kH2 = 25;

// Both wrappers pass the height before the width; the stride equals the width, as the vectors hold
// no padding.
int32_t resize8(const std::vector<uint8_t> &in, std::vector<uint8_t> &out) {
    return (int32_t)ryx_av1_resize_plane_avx2(in.data(), kH, kW, kW, out.data(), kH2, kW2, kW2);
}
int32_t resize16(const std::vector<uint16_t> &in, std::vector<uint16_t> &out) {
    return (int32_t)ryx_av1_highbd_resize_plane_avx2(in.data(), kH, kW, kW, out.data(), kH2, kW2, kW2, 10);
}

TEST(ResizePlaneFailuresAVX2, EveryAllocationFailureIsReportedAndUnwound) {
    if (!simd_test::cpu_has_level(simd_test::Level::AVX2))
        GTEST_SKIP() << "the processor lacks AVX2";
    std::vector<uint8_t>  in(kW * kH, 90), out(kW2 * kH2, 5);
    std::vector<uint16_t> in16(kW * kH, 700), out16(kW2 * kH2, 5);
    EXPECT_EQ(sweep_allocation_failures([&] { return resize8(in, out); }), 3u);
    EXPECT_EQ(sweep_allocation_failures([&] { return resize16(in16, out16); }), 3u);
}

TEST(ResizePlaneFailuresAVX2, FailuresNameTheResizerAndLeaveTheOutput) {
    if (!simd_test::cpu_has_level(simd_test::Level::AVX2))
        GTEST_SKIP() << "the processor lacks AVX2";
    const std::string site = "Source/Lib/ASM_AVX2/resize_avx2:";
    // Entry k - 1 is the number logged when the k-th allocation fails, so the entries follow the
    // order of the allocations: for k = 1, 2710 at 8 bits and 2591 at 10 bits.
    const int         lines8[3] = {2710, 2628, 2674}, lines16[3] = {2591, 2501, 2548};
    for (int k = 1; k <= 3; ++k) {
        // The outputs start at 5, unlike the flat 90 and 700 of the inputs, so that a written
        // sample shows.
        std::vector<uint8_t>  in(kW * kH, 90), out(kW2 * kH2, 5);
        std::vector<uint16_t> in16(kW * kH, 700), out16(kW2 * kH2, 5);
        {
            LogCapture log(RYX_LOG_FATAL);
            ryx_alloc_fail_at((uint64_t)k);
            EXPECT_EQ(resize8(in, out), (int32_t)UD_ErrorInsufficientResources);
            ryx_alloc_fail_at(0);
            EXPECT_NE(log.text().find(site + std::to_string(lines8[k - 1])), std::string::npos) << log.text();
        }
        {
            LogCapture log(RYX_LOG_FATAL);
            ryx_alloc_fail_at((uint64_t)k);
            EXPECT_EQ(resize16(in16, out16), (int32_t)UD_ErrorInsufficientResources);
            ryx_alloc_fail_at(0);
            EXPECT_NE(log.text().find(site + std::to_string(lines16[k - 1])), std::string::npos) << log.text();
        }
        // Every allocation precedes the first output write.
        EXPECT_EQ(out, std::vector<uint8_t>(kW2 * kH2, 5));
        EXPECT_EQ(out16, std::vector<uint16_t>(kW2 * kH2, 5));
    }
}

} // namespace
