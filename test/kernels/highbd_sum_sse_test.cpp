/* The 10-bit variances' SSE2 tile kernels (16x16, 8x8, 4x4), called as any
 * C caller calls them: the callee-saved registers kept, dirty upper halves
 * in the 32-bit strides, strides of either sign; the sums and squares
 * those of the plain loops over samples of up to 12 bits. */
#include <stdint.h>

#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "kernels/simd_harness.h"

extern "C" {
uint32_t ryx_abi_checked_call(const void *fn, const uint64_t args[8], uint64_t *result);
void ryx_aom_highbd_sum_sse_16x16_sse2(const uint16_t *src, int32_t src_stride, const uint16_t *ref,
                                       int32_t ref_stride, uint32_t *sse, int32_t *sum);
void ryx_aom_highbd_sum_sse_8x8_sse2(const uint16_t *src, int32_t src_stride, const uint16_t *ref, int32_t ref_stride,
                                     uint32_t *sse, int32_t *sum);
void ryx_aom_highbd_sum_sse_4x4_sse2(const uint16_t *src, int32_t src_stride, const uint16_t *ref, int32_t ref_stride,
                                     uint32_t *sse, int32_t *sum);
}

namespace {

constexpr uint64_t kDirty = 0xA5A5A5A500000000ull;

TEST(HighbdSumSseSSE2, TilesMatchThePlainSumsAndKeepTheAbi) {
    if (!simd_test::cpu_has_level(simd_test::Level::SSE2))
        GTEST_SKIP() << "the processor lacks SSE2";
    const struct {
        int         n;
        const void *fn;
    } tiles[] = {{16, (const void *)ryx_aom_highbd_sum_sse_16x16_sse2},
                 {8, (const void *)ryx_aom_highbd_sum_sse_8x8_sse2},
                 {4, (const void *)ryx_aom_highbd_sum_sse_4x4_sse2}};
    // Random 12-bit samples, then 4095 against 0 both ways (the 16-bit sum
    // lanes at their fullest).
    const struct {
        int lo_a, hi_a, lo_b, hi_b;
    } fills[] = {{0, 4095, 0, 4095}, {4095, 4095, 0, 0}, {0, 0, 4095, 4095}, {0, 1023, 0, 1023}};
    std::mt19937 rng(57);
    for (const auto &t : tiles)
        for (const auto &f : fills)
            for (int sign : {1, -1}) {
                // Odd strides, the two blocks in exactly their samples.
                const int32_t         as = t.n + 3, bs = t.n + 5;
                std::vector<uint16_t> a((t.n - 1) * as + t.n), b((t.n - 1) * bs + t.n);
                std::uniform_int_distribution<int> da(f.lo_a, f.hi_a), db(f.lo_b, f.hi_b);
                for (auto &v : a) v = (uint16_t)da(rng);
                for (auto &v : b) v = (uint16_t)db(rng);
                // Negative strides start at the last row.
                const uint16_t *pa = sign > 0 ? a.data() : a.data() + (t.n - 1) * as;
                const uint16_t *pb = sign > 0 ? b.data() : b.data() + (t.n - 1) * bs;
                uint32_t        want_sse = 0;
                int32_t         want_sum = 0;
                for (int r = 0; r < t.n; ++r)
                    for (int c = 0; c < t.n; ++c) {
                        const int d = pa[r * sign * as + c] - pb[r * sign * bs + c];
                        want_sum += d;
                        want_sse += (uint32_t)(d * d);
                    }
                uint32_t       sse = 0;
                int32_t        sum = 0;
                const uint64_t args[8] = {(uint64_t)(uintptr_t)pa,  kDirty | (uint32_t)(sign * as),
                                          (uint64_t)(uintptr_t)pb,  kDirty | (uint32_t)(sign * bs),
                                          (uint64_t)(uintptr_t)&sse, (uint64_t)(uintptr_t)&sum,
                                          kDirty,                    kDirty};
                uint64_t       result  = 0;
                EXPECT_EQ(ryx_abi_checked_call(t.fn, args, &result), 0u) << t.n;
                EXPECT_EQ(sse, want_sse) << t.n << " fill " << f.hi_a << "/" << f.hi_b << " sign " << sign;
                EXPECT_EQ(sum, want_sum) << t.n << " fill " << f.hi_a << "/" << f.hi_b << " sign " << sign;
            }
}

} // namespace
