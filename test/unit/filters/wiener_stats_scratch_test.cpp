/*
 * The SIMD Wiener statistics keep one scratch block per thread. When a
 * thread's block cannot be had, the kernel gives the scalar M and H (the
 * scalar kernel needs no scratch); the next call of that thread gets its
 * block and the same result. Each level runs on a thread of its own, so the
 * block is that thread's first allocation.
 */
#include <string.h>

#include <thread>
#include <vector>

#include "base/test_seams.h"
#include "filters/restoration_search.h"
#include "filters/restoration_simd.h"
#include "support/test_buffer_utils.h"
#include "gtest/gtest.h"

namespace {

using Stats8  = void (*)(int32_t, const uint8_t *, const uint8_t *, int32_t, int32_t, int32_t, int32_t, int32_t,
    int32_t, int64_t *, int64_t *);
using Stats16 = void (*)(int32_t, const uint8_t *, const uint8_t *, int32_t, int32_t, int32_t, int32_t, int32_t,
    int32_t, int64_t *, int64_t *, int32_t);

constexpr int kStride = 96, kRows = 80, kW = 64, kH = 60, kWin = 7;

struct Result {
    int64_t M[49], H[49 * 49];
};

void expect_scalar_when_the_scratch_fails(Stats8 opt8, Stats16 opt16) {
    std::vector<uint8_t>  d8(kStride * kRows), s8(kStride * kRows);
    std::vector<uint16_t> d16(kStride * kRows), s16(kStride * kRows);
    buf_random_u8(d8.data(), (uint32_t)d8.size());
    buf_random_u8(s8.data(), (uint32_t)s8.size());
    for (size_t i = 0; i < d16.size(); ++i) d16[i] = (uint16_t)(d8[i] << 2 | (s8[i] & 3)), s16[i] = (uint16_t)(s8[i] << 2);
    const size_t org = 8 * kStride + 8;
    // High-bit-depth planes are passed as halved addresses.
    const uint8_t *hd = (const uint8_t *)((uintptr_t)(d16.data() + org) >> 1);
    const uint8_t *hs = (const uint8_t *)((uintptr_t)(s16.data() + org) >> 1);

    Result   want8{}, want16{}, got8[2]{}, got16[2]{};
    uint64_t asked8[2] = {}, asked16[2] = {}; // allocations each call made
    ryx_av1_compute_stats_c(kWin, &d8[org], &s8[org], 0, kW, 0, kH, kStride, kStride, want8.M, want8.H);
    ryx_av1_compute_stats_highbd_c(kWin, hd, hs, 0, kW, 0, kH, kStride, kStride, want16.M, want16.H, 10);
    for (int k = 0; k < 2; ++k) { // k = 0: the thread's block fails; k = 1: the thread has none yet, it succeeds
        std::thread t([&, k] {
            ryx_alloc_fail_at(k == 0 ? 1 : 0);
            opt8(kWin, &d8[org], &s8[org], 0, kW, 0, kH, kStride, kStride, got8[k].M, got8[k].H);
            asked8[k] = ryx_alloc_count();
            ryx_alloc_fail_at(k == 0 ? 1 : 0);
            opt16(kWin, hd, hs, 0, kW, 0, kH, kStride, kStride, got16[k].M, got16[k].H, 10);
            asked16[k] = ryx_alloc_count();
            ryx_alloc_fail_at(0);
        });
        t.join();
        // The block comes from the library's allocator, so a failure can be had.
        EXPECT_GE(asked8[k], 1u);
        EXPECT_GE(asked16[k], 1u);
        EXPECT_EQ(0, memcmp(&want8, &got8[k], sizeof(Result))) << "8 bits, failing block " << (k == 0);
        EXPECT_EQ(0, memcmp(&want16, &got16[k], sizeof(Result))) << "10 bits, failing block " << (k == 0);
    }
}

TEST(WienerStatsScratchSSE4_1, AFailedBlockGivesTheScalarStatistics) {
    expect_scalar_when_the_scratch_fails(ryx_av1_compute_stats_sse4_1, ryx_av1_compute_stats_highbd_sse4_1);
}
TEST(WienerStatsScratchAVX2, AFailedBlockGivesTheScalarStatistics) {
    expect_scalar_when_the_scratch_fails(ryx_av1_compute_stats_avx2, ryx_av1_compute_stats_highbd_avx2);
}
TEST(WienerStatsScratchAVX512, AFailedBlockGivesTheScalarStatistics) {
    expect_scalar_when_the_scratch_fails(ryx_av1_compute_stats_avx512, ryx_av1_compute_stats_highbd_avx512);
}

} // namespace
