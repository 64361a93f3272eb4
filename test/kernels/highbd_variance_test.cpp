/*
 * Checks the high bit depth variance kernels through the harness table, by direct calls on random
 * and extreme blocks, and through the run-time kernel pointers at each --asm level. The fixture of
 * the sized kernels compares them with a variance computed here in plain loops, that of the
 * any-size kernels with the scalar kernel. Sized kernels take halved sample addresses, so buffers
 * pass through shifted() on the way in and the plain loops undo it with unshifted(); any-size
 * kernels take the addresses as they are. Both fixtures draw their blocks from Blocks, with the
 * block width as stride.
 */
#include <string.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "RyxAv1Enc.h"
#include "dsp/rtcd.h"
#include "dsp/variance.h"
#include "enc_settings.h"
#include "gtest/gtest.h"
#include "kernels/highbd_variance_table.h"
#include "kernels/simd_suite.h"
#include "kernels/variance_asm_level.h"
#include "support/test_buffer_utils.h"

namespace {

RYX_SIMD_SUITE(HighbdVariance, SSE2, highbd_variance_table);
RYX_SIMD_SUITE(HighbdVariance, SSE4_1, highbd_variance_table);
RYX_SIMD_SUITE(HighbdVariance, AVX2, highbd_variance_table);

using VarianceFunc       = RyxVarianceFn;
using VarianceHighbdFunc = uint32_t (*)(const uint16_t *, int32_t, const uint16_t *, int32_t, int32_t, int32_t,
                                        uint32_t *);

// A 16-bit sample lies at an even address, so the bit shifted out is 0 and unshifted() restores
// the address exactly: 0x1000 becomes 0x800 and comes back. The halved pointer is only a token and
// must not be dereferenced.
const uint8_t *shifted(const uint16_t *p) { return (const uint8_t *)((uintptr_t)p >> 1); }
const uint16_t *unshifted(const uint8_t *p) { return (const uint16_t *)((uintptr_t)p << 1); }

// Scales the totals back to 8-bit range: at 10 bits a difference is 4 times as large and its
// square 16 times, at 12 bits 16 and 256 times; at 8 bits nothing changes. Half the divisor is
// added before the shift, so ties go upwards: a sum of 190 gives 48, but -190 gives -47. Kernels
// must round negative sums the same way to match.
void round_by_bit_depth(uint8_t bd, int64_t *sum, int64_t *sse) {
    if (bd == 10) {
        *sse = (int64_t)(((uint64_t)*sse + 8) >> 4);
        *sum = (*sum + 2) >> 2;
    } else if (bd == 12) {
        *sse = (int64_t)(((uint64_t)*sse + 128) >> 8);
        *sum = (*sum + 8) >> 4;
    }
}

/* The 10-bit variance written out from its definition. */
void highbd_variance_sum_sse_ref(uint32_t w, uint32_t h, uint32_t bd, const uint8_t *src8, int src_stride,
                                 const uint8_t *ref8, int ref_stride, uint32_t *sse_out, int32_t *sum_out) {
    const uint16_t *src = unshifted(src8), *ref = unshifted(ref8);
    // 64-bit totals, since 128x128 differences of 1023 add up to more than 17 billion before
    // rounding.
    int64_t         sum = 0, sse = 0;
    *sse_out            = 0;
    for (uint32_t i = 0; i < h; ++i)
        for (uint32_t j = 0; j < w; ++j) {
            // The index is computed unsigned, so the strides must not be negative.
            const int32_t d = (int32_t)src[i * src_stride + j] - (int32_t)ref[i * ref_stride + j];
            sum += d;
            sse += d * d;
        }
    // Rounding happens once, on the totals of the whole block; rounding per row or per tile would
    // give other values.
    round_by_bit_depth((uint8_t)bd, &sum, &sse);
    *sse_out = (uint32_t)sse;
    *sum_out = (int32_t)sum;
}

// Returns the rounded squares minus sum * sum / (w * h). The product needs 64 bits: a rounded sum
// of 4,190,208 at 128x128 squares to about 1.76 * 10^13. The block must not be empty, as its area
// is the divisor.
uint32_t highbd_variance_ref(uint32_t w, uint32_t h, uint32_t bd, const uint8_t *src8, int src_stride,
                             const uint8_t *ref8, int ref_stride, uint32_t *sse) {
    int32_t sum;
    highbd_variance_sum_sse_ref(w, h, bd, src8, src_stride, ref8, ref_stride, sse, &sum);
    return *sse - (uint32_t)(((int64_t)sum * sum) / (int64_t)(w * h));
}

// Room for a 128x128 block, the largest in the sized rows below, at a stride equal to its width.
constexpr size_t kSamples = 128 * 128;

/* Both fixtures' blocks: 16,384 samples each in vectors (allocation checked),
 * the first sample 32-byte aligned. */
struct Blocks {
    // The 16 extra samples are 32 bytes, enough for aligned() to step to a 32-byte boundary and
    // still leave kSamples behind it. The vectors must stay declared ahead of the pointers, which
    // are initialised from them; a copied Blocks would still point into the original's buffers.
    std::vector<uint16_t> src_buf = std::vector<uint16_t>(kSamples + 16), ref_buf = std::vector<uint16_t>(kSamples + 16);
    uint16_t             *src_ = aligned(src_buf), *ref_ = aligned(ref_buf);
    static uint16_t      *aligned(std::vector<uint16_t> &v) {
        uint16_t *p = v.data();
        while ((uintptr_t)p & 31) ++p;
        return p;
    }
};

using HbdParam = std::tuple<uint32_t, uint32_t, uint32_t, VarianceFunc>;

// Runs one sized kernel per parameter set of width, height, bit depth and function. The width
// doubles as both strides, so the block is contiguous at the start of the buffers.
class HbdVarianceTest : public ::testing::TestWithParam<HbdParam>, protected Blocks {
  protected:
    HbdVarianceTest()
        : rnd_(16, false),
          width_(std::get<0>(GetParam())),
          height_(std::get<1>(GetParam())),
          bit_depth_(std::get<2>(GetParam())),
          func_(std::get<3>(GetParam())) {}
    uint16_t sample() { return (uint16_t)(rnd_.random() & ((1 << bit_depth_) - 1)); }
    // Identical blocks have only zero differences, so the variance must be 0 whatever the samples
    // are.
    void     zero_test(int iterations) {
        for (int i = 0; i < iterations; ++i) {
            for (size_t k = 0; k < kSamples; ++k) ref_[k] = src_[k] = sample();
            uint32_t       sse;
            const uint32_t var_tst = func_(shifted(src_), (int32_t)width_, shifted(ref_), (int32_t)width_, &sse);
            ASSERT_EQ(var_tst, 0u) << "Expect 0 variance, got: " << var_tst;
        }
    }
    // Checks the stored sum of squares as well as the variance, since an error in the sum alone or
    // in the squares alone would show up in different outputs.
    void match_test(int iterations) {
        for (int i = 0; i < iterations; ++i) {
            for (size_t k = 0; k < kSamples; ++k) {
                src_[k] = sample();
                ref_[k] = sample();
            }
            uint32_t       sse_tst = 0, sse_ref = 0;
            const uint32_t var_tst = func_(shifted(src_), (int32_t)width_, shifted(ref_), (int32_t)width_, &sse_tst);
            const uint32_t var_ref = highbd_variance_ref(width_, height_, bit_depth_, shifted(src_), (int)width_,
                                                         shifted(ref_), (int)width_, &sse_ref);
            ASSERT_EQ(var_tst, var_ref) << "Error at variance test index: " << i << " size: " << width_ << "x"
                                        << height_;
            ASSERT_EQ(sse_tst, sse_ref) << "Error at sse test index: " << i << " size: " << width_ << "x" << height_;
        }
    }

    RYXRandom    rnd_;
    uint32_t     width_, height_, bit_depth_;
    VarianceFunc func_;
};

TEST_P(HbdVarianceTest, ZeroTest) { zero_test(10); }
TEST_P(HbdVarianceTest, MatchTest) { match_test(10); }
// All differences are -1023, so the variance itself is 0 and the stored squares carry the
// magnitude. At 8x8 the squares round to 4,186,116 and the sum to -16,368, and 16,368^2 / 64 is
// again 4,186,116. A lane that overflows breaks this balance.
TEST_P(HbdVarianceTest, MaximumTest) {
    for (size_t k = 0; k < kSamples; ++k) {
        src_[k] = 0;
        ref_[k] = (uint16_t)((1 << bit_depth_) - 1);
    }
    uint32_t       sse_tst = 0, sse_ref = 0;
    const uint32_t var_tst = func_(shifted(src_), (int32_t)width_, shifted(ref_), (int32_t)width_, &sse_tst);
    const uint32_t var_ref =
        highbd_variance_ref(width_, height_, bit_depth_, shifted(src_), (int)width_, shifted(ref_), (int)width_, &sse_ref);
    ASSERT_EQ(var_tst, var_ref) << "Expect var " << var_ref << " got " << var_tst << " size: " << width_ << "x"
                                << height_;
    ASSERT_EQ(sse_tst, sse_ref) << "Expect sse " << sse_ref << " got " << sse_tst << " size: " << width_ << "x"
                                << height_;
}

// The size is pasted into the kernel's name and also passed as numbers, so the two cannot
// disagree; 10 is the bit depth the reference rounds for.
#define RYX_HBD_ROW(w, h, level) HbdParam(w, h, 10, ryx_aom_highbd_10_variance##w##x##h##_##level)
#define RYX_HBD_ROWS_FROM_16X8(level)                                                                          \
    RYX_HBD_ROW(16, 8, level), RYX_HBD_ROW(16, 16, level), RYX_HBD_ROW(16, 32, level), RYX_HBD_ROW(16, 64, level), \
        RYX_HBD_ROW(32, 8, level), RYX_HBD_ROW(32, 16, level), RYX_HBD_ROW(32, 32, level),                     \
        RYX_HBD_ROW(32, 64, level), RYX_HBD_ROW(64, 16, level), RYX_HBD_ROW(64, 32, level),                    \
        RYX_HBD_ROW(64, 64, level), RYX_HBD_ROW(64, 128, level), RYX_HBD_ROW(128, 64, level),                  \
        RYX_HBD_ROW(128, 128, level)
// The 16x4 row is in this list only; the AVX2 list below has no such kernel.
const HbdParam kHbdSse2[] = {RYX_HBD_ROW(8, 8, sse2), RYX_HBD_ROW(8, 16, sse2), RYX_HBD_ROW(8, 32, sse2),
                             RYX_HBD_ROW(16, 4, sse2), RYX_HBD_ROWS_FROM_16X8(sse2)};
const HbdParam kHbdAvx2[] = {RYX_HBD_ROW(8, 8, avx2), RYX_HBD_ROW(8, 16, avx2), RYX_HBD_ROW(8, 32, avx2),
                             RYX_HBD_ROWS_FROM_16X8(avx2)};
// The level becomes the prefix of the test names, so a filter such as SSE2/HbdVarianceTest.* picks
// one level.
INSTANTIATE_TEST_SUITE_P(SSE2, HbdVarianceTest, ::testing::ValuesIn(kHbdSse2));
INSTANTIATE_TEST_SUITE_P(AVX2, HbdVarianceTest, ::testing::ValuesIn(kHbdAvx2));

using HbdSquareParam = std::tuple<uint32_t, VarianceHighbdFunc>;

// Runs one any-size kernel on square blocks, with variance_highbd_c as the reference, so no
// rounding by bit depth is applied on the test's side.
class HbdSquareVarianceNoRoundTest : public ::testing::TestWithParam<HbdSquareParam>, protected Blocks {
  protected:
    HbdSquareVarianceNoRoundTest()
        : rnd_(16, false), bit_depth_(10), size_(std::get<0>(GetParam())), func_(std::get<1>(GetParam())) {}
    uint16_t sample() { return (uint16_t)(rnd_.random() & ((1 << bit_depth_) - 1)); }
    // A failed ASSERT returns from this function only, so the loop in MatchTest goes on to its
    // next index; the label and index in the message tell which block failed.
    void     compare(const char *what, int i) {
        uint32_t       sse_tst = 0, sse_ref = 0;
        const int32_t  n       = (int32_t)size_;
        // The one size serves as both strides, the width and the height.
        const uint32_t var_tst = func_(src_, n, ref_, n, n, n, &sse_tst);
        const uint32_t var_ref = variance_highbd_c(src_, n, ref_, n, n, n, &sse_ref);
        ASSERT_EQ(var_tst, var_ref) << what << " variance, index " << i << " size " << size_;
        ASSERT_EQ(sse_tst, sse_ref) << what << " sse, index " << i << " size " << size_;
    }

    RYXRandom          rnd_;
    int                bit_depth_;
    uint32_t           size_;
    VarianceHighbdFunc func_;
};
// googletest reports a parameterized suite without any instantiation as a failure; this line
// permits that state.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HbdSquareVarianceNoRoundTest);

TEST_P(HbdSquareVarianceNoRoundTest, ZeroTest) {
    for (int i = 0; i < 10; ++i) {
        for (size_t k = 0; k < kSamples; ++k) ref_[k] = src_[k] = sample();
        uint32_t      sse_tst        = 0;
        const int32_t n              = (int32_t)size_;
        const int     distortion_tst = (int)func_(src_, n, ref_, n, n, n, &sse_tst);
        ASSERT_EQ(sse_tst, 0u) << "Expect 0 sse, got: " << sse_tst;
        ASSERT_EQ(distortion_tst, 0) << "Expect 0 distortion, got: " << distortion_tst;
    }
}
// At 32x32 the squares add up to 1,024 * 1,046,529 = 1,071,645,696, which fits the 32-bit output
// without rounding.
TEST_P(HbdSquareVarianceNoRoundTest, MaximumTest) {
    for (size_t k = 0; k < kSamples; ++k) {
        src_[k] = 0;
        ref_[k] = (uint16_t)((1 << bit_depth_) - 1);
    }
    compare("Maximum", 0);
}
TEST_P(HbdSquareVarianceNoRoundTest, MatchTest) {
    for (int i = 0; i < 10; ++i) {
        for (size_t k = 0; k < kSamples; ++k) {
            src_[k] = sample();
            ref_[k] = sample();
        }
        compare("Random", i);
    }
}
// Combine pairs both sizes with the one kernel, giving two parameter sets. The explicit type in
// Values turns the function name into the pointer type the tuple holds.
INSTANTIATE_TEST_SUITE_P(SSE4_1, HbdSquareVarianceNoRoundTest,
                         ::testing::Combine(::testing::Values(16u, 32u),
                                            ::testing::Values<VarianceHighbdFunc>(variance_highbd_sse4_1)));
INSTANTIATE_TEST_SUITE_P(AVX2, HbdSquareVarianceNoRoundTest,
                         ::testing::Combine(::testing::Values(16u, 32u),
                                            ::testing::Values<VarianceHighbdFunc>(variance_highbd_avx2)));

/* 62 differences of 3 and 2 of 2: sum 190 rounds to 48, sse 566 to 35, and
 * 35 - 48^2 / 64 = -1 is clamped: 0 returned, 35 stored. */
TEST(HighbdVarianceValues, RoundedMomentsBelowZeroGiveZero) {
    struct Level {
        simd_test::Level level;
        VarianceFunc     fn;
    } const levels[] = {{simd_test::Level::SSE2, ryx_aom_highbd_10_variance8x8_c},
                        {simd_test::Level::SSE2, ryx_aom_highbd_10_variance8x8_sse2},
                        {simd_test::Level::AVX2, ryx_aom_highbd_10_variance8x8_avx2}};
    std::vector<uint16_t> src(64, 503), ref(64, 500);
    // With all 64 differences at 3 the sum rounds to 48 and the squares to 36, which gives a plain
    // 0. Lowering two of them to 2 leaves the rounded sum at 48 but drops the squares to 35, below
    // 48^2 / 64 = 36.
    ref[10] = ref[50] = 501;
    for (const Level &l : levels) {
        // Moves on instead of skipping the test, so the kernels the processor does support still
        // count.
        if (!simd_test::cpu_has_level(l.level))
            continue;
        uint32_t sse = 0;
        // Without the clamp the unsigned result would wrap to 4,294,967,295.
        EXPECT_EQ(l.fn(shifted(src.data()), 8, shifted(ref.data()), 8, &sse), 0u);
        EXPECT_EQ(sse, 35u);
    }
}

/* Through the pointer at every --asm level: the sizes the SIMD kernels serve
 * and those they hand on (widths not a multiple of 8, empty blocks) give
 * the scalar result; so do the 10-bit variances and the 16x16 sum of
 * squares of 16-bit words, at odd strides. */
TEST(HighbdVariancePointersAVX2, EverySizeAtEveryAsmLevelGivesTheScalarResult) {
    if (!simd_test::cpu_has_level(simd_test::Level::AVX2))
        GTEST_SKIP() << "the processor lacks AVX2";
    // Has to be in place before the first select_asm_level, so that the kernel pointers are
    // restored when the test ends.
    simd_test::KernelTableGuard guard;
    struct Sized {
        uint32_t      w, h;
        VarianceFunc  c;
        // The address of the kernel pointer, not its value: the call reads it anew after each
        // change of level, where a copied value would stay on one kernel. The 4x4 pointer only
        // lends its type.
        decltype(&ryx_aom_highbd_10_variance4x4) ptr;
    };
    const std::vector<Sized> sized = {
#define RYX_SIZED(w, h) {w, h, ryx_aom_highbd_10_variance##w##x##h##_c, &ryx_aom_highbd_10_variance##w##x##h},
        RYX_DSP_BLOCK_SIZES(RYX_SIZED)
#undef RYX_SIZED
    };
    // 12x5 and 4x4 have widths that are not a multiple of 8; 0x8 and 8x0 are empty in one
    // direction each.
    const struct {
        int32_t w, h;
    } any[] = {{8, 8}, {16, 32}, {64, 64}, {16, 16}, {32, 32}, {12, 5}, {4, 4}, {0, 8}, {8, 0}};
    std::mt19937                       rng(57);
    std::uniform_int_distribution<int> sample(0, 1023);
    // A 128x128 block at stride 131 ends at index 127 * 131 + 127 = 16,764, within the 16,899
    // samples. The strides differ between the blocks, so a kernel that mixes them up reads other
    // samples.
    std::vector<uint16_t>              a(129 * 131), b(129 * 131);
    for (const char *level : variance_test::kAsmLevels) {
        variance_test::select_asm_level(level);
        for (auto &v : a) v = (uint16_t)sample(rng);
        for (auto &v : b) v = (uint16_t)sample(rng);
        for (const auto &s : any) {
            // The two words start out different, so a kernel that stores nothing, for instance on
            // an empty block, fails the comparison instead of passing by chance.
            uint32_t       sse_c = 1, sse = 2;
            const uint32_t want = variance_highbd_c(a.data(), 131, b.data(), 129, s.w, s.h, &sse_c);
            EXPECT_EQ(variance_highbd(a.data(), 131, b.data(), 129, s.w, s.h, &sse), want)
                << s.w << "x" << s.h << " at --asm " << level;
            EXPECT_EQ(sse, sse_c) << s.w << "x" << s.h << " at --asm " << level;
        }
        for (const Sized &s : sized) {
            uint32_t       sse_c = 1, sse = 2;
            const uint32_t want = s.c(shifted(a.data()), 131, shifted(b.data()), 129, &sse_c);
            EXPECT_EQ((*s.ptr)(shifted(a.data()), 131, shifted(b.data()), 129, &sse), want)
                << s.w << "x" << s.h << " at --asm " << level;
            EXPECT_EQ(sse, sse_c) << s.w << "x" << s.h << " at --asm " << level;
        }
        uint32_t sse_c = 1, sse = 2;
        // Only the stored words are compared here; whatever the calls return is not looked at.
        ryx_aom_highbd_8_mse16x16_c(shifted(a.data()), 131, shifted(b.data()), 129, &sse_c);
        ryx_aom_highbd_8_mse16x16(shifted(a.data()), 131, shifted(b.data()), 129, &sse);
        EXPECT_EQ(sse, sse_c) << "16x16 sum of squares at --asm " << level;
    }
}

} // namespace
