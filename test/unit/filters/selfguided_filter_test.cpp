/*
 * The self-guided restoration of whole blocks of 252 to 260 samples a side,
 * filtered in 64 x 64 units as the restoration filters a unit: each vector
 * kernel against the scalar kernel, 8-bit samples and 16-bit samples of 8,
 * 10 and 12 bits, random samples, parameter sets and projection values over
 * their signalled ranges. Disabled speed tests time both.
 */
#include <stdint.h>
#include <stdio.h>

#include <iostream>
#include <tuple>

#include "base/threads.h"
#include "filters/restoration.h"
#include "filters/restoration_simd.h"
#include "gtest/gtest.h"
#include "support/test_txfm_reference.h"

namespace {

using SgrFunc = void (*)(const uint8_t *, int32_t, int32_t, int32_t, int32_t, const int32_t *, uint8_t *, int32_t,
                         int32_t *, int32_t, int32_t);

// The border is 16 samples on each side, so a 260-row block needs 260 + 2 * 16 = 292 rows. The
// pitch of 672 is wider than the 292 samples used in a row. Raising kMaxBlock or kBorder means
// raising kRows too, or the fill in correctness runs past the array.
constexpr int32_t kPitch = 672, kRows = 292, kBorder = 16, kMaxBlock = 260;
// The same border around a 256-sample block gives 256 + 2 * 16 = 288, used as both pitch and row
// count.
constexpr int32_t kSpeedPitch = 288, kSpeedBlock = 256;
constexpr size_t  kWorkInts = 1292704 / sizeof(int32_t);

/* The 16-bit draw of the tests: the generator's 31 bits, top 16 kept. */
inline uint32_t draw16(testing::internal::Random &rnd) { return rnd.Generate(1u << 31) >> 15; }

// Bytes ignore bd and use the low eight bits of the draw. Wider samples are masked to bd bits, so
// 10 bits gives 0 to 1023, the full range of that depth.
template <class S> S draw_sample(testing::internal::Random &rnd, int32_t bd) {
    return sizeof(S) == 1 ? (S)(draw16(rnd) & 0xff) : (S)(draw16(rnd) & ((1u << bd) - 1));
}

/* A sample pointer as the kernels take it: 16-bit samples as halved byte
 * addresses. */
template <class S> uint8_t *kernel_ptr(S *p) {
    // A uint16_t address is even, so the shift drops no set bit and a kernel gets the address back
    // by doubling it. The halved value is only a token and must not be dereferenced as it stands.
    return sizeof(S) == 1 ? reinterpret_cast<uint8_t *>(p)
                          : reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(p) >> 1);
}

/* Runs `fn` over a w x h block in 64 x 64 units, as the restoration does. */
template <class S>
void filter_block(SgrFunc fn, S *in, int32_t w, int32_t h, int32_t stride, int32_t set, const int32_t *xqd,
                  S *out, int32_t out_stride, int32_t *work, int32_t bd, int32_t highbd) {
    // Input and output are separate arrays, so a unit that reads samples across its edge sees
    // unfiltered neighbours, whatever units were filtered before it.
    for (int32_t k = 0; k < h; k += 64)
        for (int32_t j = 0; j < w; j += 64) {
            // The last unit of a row or column takes what is left: a width of 260 gives four units
            // of 64 and one of 4, and 252 gives three of 64 and one of 60. Widths 257 to 259 end
            // in units of 1 to 3 samples.
            const int32_t uw = w - j < 64 ? w - j : 64, uh = h - k < 64 ? h - k : 64;
            // The offset is added in samples before kernel_ptr halves the address; adding it
            // afterwards would move 16-bit data by the wrong amount.
            fn(kernel_ptr(in + (ptrdiff_t)k * stride + j), uw, uh, stride, set, xqd,
               kernel_ptr(out + (ptrdiff_t)k * out_stride + j), out_stride, work, bd, highbd);
        }
}

// Both kernels filter the same input with the same parameters into separate outputs, which must
// then match sample for sample. The ASSERT macros return from this function only, so it has to
// return void, and a test body should do nothing after it that relies on success.
template <class S> void correctness(SgrFunc tst_fun, int32_t bd, int32_t highbd) {
    AlignedTestArray<S>       input(kPitch * kRows), output(kPitch * kRows), output2(kPitch * kRows);
    AlignedTestArray<int32_t> work(kWorkInts);
    ASSERT_NE(input.get(), nullptr);
    ASSERT_NE(output.get(), nullptr);
    ASSERT_NE(output2.get(), nullptr);
    ASSERT_NE(work.get(), nullptr);
    // The fixed seed repeats the same sequence on each run, so a failing block comes up again.
    // Adding or reordering draws changes all later cases.
    testing::internal::Random rnd(47802);
    S *const in = input.get() + kBorder * kPitch + kBorder, *const out = output.get() + kBorder * kPitch + kBorder;
    S *const out2 = output2.get() + kBorder * kPitch + kBorder;
    for (int32_t i = 0; i < 81; ++i) {
        // The border is filled as well, so reads just outside the block find defined samples that
        // are the same for both kernels.
        for (int32_t y = -kBorder; y < kMaxBlock + kBorder; ++y)
            for (int32_t x = -kBorder; x < kMaxBlock + kBorder; ++x) in[y * kPitch + x] = draw_sample<S>(rnd, bd);
        int32_t xqd[2];
        // Generate(128) gives 0 to 127, so the first value spans -96 to 31 and the second -32 to
        // 95.
        xqd[0]            = (int32_t)rnd.Generate(128) - 96;
        xqd[1]            = (int32_t)rnd.Generate(128) - 32;
        const int32_t set = (int32_t)rnd.Generate(16);
        // The 81 rounds cover each pair of the nine widths and nine heights once: i = 0 is 260 x
        // 260, i = 10 is 259 x 259 and i = 80 is 252 x 252.
        const int32_t w = 260 - i / 9, h = 260 - i % 9;
        // The two runs share one work buffer, so the second starts with whatever the first left
        // there; neither result may depend on its earlier contents.
        filter_block(tst_fun, in, w, h, kPitch, set, xqd, out, kPitch, work.get(), bd, highbd);
        filter_block(ryx_apply_selfguided_restoration_c, in, w, h, kPitch, set, xqd, out2, kPitch, work.get(), bd,
                     highbd);
        const int32_t out_stride = kPitch;
        for (int32_t j = 0; j < h; ++j)
            for (int32_t k = 0; k < w; ++k) ASSERT_EQ(out[j * out_stride + k], out2[j * out_stride + k]);
    }
}

/* Prints the times of both; the outputs are not compared. */
template <class S> void speed(SgrFunc tst_fun, int32_t bd, int32_t highbd) {
    AlignedTestArray<S>       input(kSpeedPitch * kSpeedPitch), output(kSpeedPitch * kSpeedPitch);
    AlignedTestArray<int32_t> work(kWorkInts);
    ASSERT_NE(input.get(), nullptr);
    ASSERT_NE(output.get(), nullptr);
    ASSERT_NE(work.get(), nullptr);
    testing::internal::Random rnd(47802);
    S *const in = input.get() + kBorder * kSpeedPitch + kBorder, *const out = output.get() + kBorder * kSpeedPitch + kBorder;
    for (int32_t y = -kBorder; y < kSpeedBlock + kBorder; ++y)
        for (int32_t x = -kBorder; x < kSpeedBlock + kBorder; ++x) in[y * kSpeedPitch + x] = draw_sample<S>(rnd, bd);
    int32_t xqd[2];
    xqd[0] = (int32_t)rnd.Generate(128) - 96;
    xqd[1] = (int32_t)rnd.Generate(128) - 32;
    int64_t s0, u0, s1, u1, s2, u2;
    // Three stamps bound two back-to-back intervals: the scalar run ends where the vector run
    // begins.
    get_time(&s0, &u0);
    for (int32_t n = 0; n < 2000; ++n)
        filter_block(ryx_apply_selfguided_restoration_c, in, kSpeedBlock, kSpeedBlock, kSpeedPitch, 15, xqd, out,
                     kSpeedPitch, work.get(), bd, highbd);
    get_time(&s1, &u1);
    for (int32_t n = 0; n < 2000; ++n)
        filter_block(tst_fun, in, kSpeedBlock, kSpeedBlock, kSpeedPitch, 15, xqd, out, kSpeedPitch, work.get(), bd,
                     highbd);
    get_time(&s2, &u2);
    // The figures are totals over all the passes, not times per pass.
    const double ref_time = compute_elapsed_ms(s0, u0, s1, u1) * 1000, tst_time = compute_elapsed_ms(s1, u1, s2, u2) * 1000;
    std::cout << "[          ] C time = " << ref_time / 1000 << " ms, SIMD time = " << tst_time / 1000 << " ms\n";
}

class AV1SelfguidedFilterTest : public ::testing::TestWithParam<std::tuple<SgrFunc>> {};

TEST_P(AV1SelfguidedFilterTest, CorrectnessTest) { correctness<uint8_t>(std::get<0>(GetParam()), 8, 0); }
// GoogleTest skips names that begin with DISABLED_ unless disabled tests are asked for on the
// command line.
TEST_P(AV1SelfguidedFilterTest, DISABLED_SpeedTest) { speed<uint8_t>(std::get<0>(GetParam()), 8, 0); }

INSTANTIATE_TEST_SUITE_P(SSE4_1, AV1SelfguidedFilterTest,
                         ::testing::Values(std::make_tuple(ryx_apply_selfguided_restoration_sse4_1)));
INSTANTIATE_TEST_SUITE_P(AVX2, AV1SelfguidedFilterTest,
                         ::testing::Values(std::make_tuple(ryx_apply_selfguided_restoration_avx2)));

class AV1HighbdSelfguidedFilterTest : public ::testing::TestWithParam<std::tuple<SgrFunc, int>> {};

TEST_P(AV1HighbdSelfguidedFilterTest, CorrectnessTest) {
    // The last argument stays 1 even at 8 bits, so samples of 0 to 255 also go through the 16-bit
    // path with halved addresses.
    correctness<uint16_t>(std::get<0>(GetParam()), std::get<1>(GetParam()), 1);
}
TEST_P(AV1HighbdSelfguidedFilterTest, DISABLED_SpeedTest) {
    speed<uint16_t>(std::get<0>(GetParam()), std::get<1>(GetParam()), 1);
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(AV1HighbdSelfguidedFilterTest);
// Combine yields the tuples that the fixture takes, here one kernel with three bit depths, so
// three cases for each instance.
INSTANTIATE_TEST_SUITE_P(SSE4_1, AV1HighbdSelfguidedFilterTest,
                         ::testing::Combine(::testing::Values(ryx_apply_selfguided_restoration_sse4_1),
                                            ::testing::Values(8, 10, 12)));
INSTANTIATE_TEST_SUITE_P(AVX2, AV1HighbdSelfguidedFilterTest,
                         ::testing::Combine(::testing::Values(ryx_apply_selfguided_restoration_avx2),
                                            ::testing::Values(8, 10, 12)));

} // namespace
