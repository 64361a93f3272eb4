/*
 * The wedge search's kernels at SSE2 and AVX2 against their scalar kernels:
 * the masked error of two residuals, the wedge sign from squared-residual
 * differences and the clamped differences of squares, on random residuals of
 * 13 bits and on extremes whose squares clamp, lengths 64 to 16,384; and the
 * sum of squares of 16-bit values over every block size.
 *
 * The random tests run 1,000 fills of the 16,384 positions each (the whole
 * length range is drawn many times over), which keeps each under half a
 * second.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <tuple>

#include "common/definitions.h"
#include "dsp/md_kernels.h"
#include "dsp/sum_squares.h"
#include "gtest/gtest.h"
#include "support/test_buffer_utils.h"

namespace {

// Runs each SIMD kernel and its scalar counterpart on the same buffers and requires identical
// results. WedgeUtilTest owns three aligned arrays, a mask and two residuals, each with room for
// the largest block of 128x128; the derived suites receive their kernel as the test parameter,
// fill the arrays and pick a length that is a multiple of 64. The sign suite first derives its
// inputs, the clamped differences and the limit, with scalar code. The sum-of-squares suite stands
// apart and takes its lengths from the block sizes. The instantiations at the end bind the kernels
// to the suites.
constexpr int kMaxSize = 128 * 128;
constexpr int kRandomIterations = 1000;

/* 32-byte aligned, the allocator's address kept just below the buffer. */
void *aligned_alloc32(size_t size) {
    // 39 is 31 for rounding up to a multiple of 32 plus 8 for the saved pointer. The gap before
    // the buffer is at least 8 bytes: an address ending in 0x18 plus 39 ends in 0x3F and rounds
    // down to 0x20.
    void *raw = malloc(size + 39);
    if (!raw)
        return nullptr;
    uint8_t *p = (uint8_t *)(((uintptr_t)raw + 39) & ~(uintptr_t)31);
    memcpy(p - 8, &raw, sizeof(raw));
    return p;
}
void aligned_free32(void *p) {
    // TearDown also runs after a failed SetUp, when some of the buffers may be null.
    if (!p)
        return;
    void *raw;
    // Reads back the address stored in front of the buffer, so only pointers from aligned_alloc32
    // may be passed.
    memcpy(&raw, (uint8_t *)p - 8, sizeof(raw));
    free(raw);
}

class WedgeUtilTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mask_       = (uint8_t *)aligned_alloc32(kMaxSize);
        residual_a_ = (int16_t *)aligned_alloc32(kMaxSize * sizeof(int16_t));
        residual_b_ = (int16_t *)aligned_alloc32(kMaxSize * sizeof(int16_t));
        // A fatal failure here makes googletest skip the test body, so the fills never see a null
        // buffer.
        ASSERT_TRUE(mask_ && residual_a_ && residual_b_) << "allocation failed";
    }
    void TearDown() override {
        aligned_free32(mask_);
        aligned_free32(residual_a_);
        aligned_free32(residual_b_);
    }
    void fill_extreme(int i) {
        // One residual is zero and the other 4095 in size, so each difference of squares is
        // 16769025 or its negative, far past 16 bits. The mask of 64 gives full weight.
        static const int16_t kA[4] = {0, 4095, -4095, 0}, kB[4] = {4095, 0, 0, -4095};
        for (int j = 0; j < kMaxSize; ++j) {
            residual_a_[j] = kA[i];
            residual_b_[j] = kB[i];
            mask_[j]       = 64;
        }
    }
    // Residuals and mask have separate generators because their ranges differ: 13-bit signed
    // values against weights of 0 to 64.
    void fill_random(RYXRandom &res, RYXRandom &mask) {
        for (int j = 0; j < kMaxSize; ++j) {
            residual_a_[j] = (int16_t)res.random();
            residual_b_[j] = (int16_t)res.random();
            mask_[j]       = (uint8_t)mask.random();
        }
    }

    uint8_t *mask_       = nullptr;
    int16_t *residual_a_ = nullptr;
    int16_t *residual_b_ = nullptr;
};

typedef uint64_t (*WedgeSseFn)(const int16_t *, const int16_t *, const uint8_t *, int32_t);
// Takes the clamped differences, the mask, the length and the limit, and no residuals; the delta
// kernel below has its output first.
typedef int8_t (*WedgeSignFn)(const int16_t *, const uint8_t *, int32_t, int64_t);
typedef void (*WedgeDeltaFn)(int16_t *, const int16_t *, const int16_t *, int32_t);

// The fixture already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would add a second Test base.
class WedgeSseFromResidualsTest : public WedgeUtilTest, public ::testing::WithParamInterface<WedgeSseFn> {
  public:
    WedgeSseFromResidualsTest() : tst_func_(GetParam()) {}

  protected:
    WedgeSseFn tst_func_;
};

TEST_P(WedgeSseFromResidualsTest, RandomTest) {
    RYXRandom res(-4096, 4095), mask(0, 64), len(1, 256);
    for (int i = 0; i < kRandomIterations; ++i) {
        fill_random(res, mask);
        // At most 64 * 256 = 16384, exactly the size of the buffers; a larger draw would read past
        // them.
        const int      n       = 64 * len.random();
        const uint64_t ref_sse = ryx_av1_wedge_sse_from_residuals_c(residual_a_, residual_b_, mask_, n);
        const uint64_t tst_sse = tst_func_(residual_a_, residual_b_, mask_, n);
        ASSERT_EQ(ref_sse, tst_sse) << "unit test for ryx_av1_wedge_sse_from_residuals fail at iteration " << i;
    }
}

TEST_P(WedgeSseFromResidualsTest, ExtremeTest) {
    RYXRandom len(1, 256);
    for (int i = 0; i < 4; ++i) {
        fill_extreme(i);
        const int      n       = 64 * len.random();
        const uint64_t ref_sse = ryx_av1_wedge_sse_from_residuals_c(residual_a_, residual_b_, mask_, n);
        const uint64_t tst_sse = tst_func_(residual_a_, residual_b_, mask_, n);
        ASSERT_EQ(ref_sse, tst_sse) << "unit test for ryx_av1_wedge_sse_from_residuals fail at iteration " << i;
    }
}

class WedgeSignFromResidualsTest : public WedgeUtilTest, public ::testing::WithParamInterface<WedgeSignFn> {
  public:
    WedgeSignFromResidualsTest() : tst_func_(GetParam()) {}

  protected:
    /* A failure ends this iteration's check only. */
    void CheckWedgeSign(int n, int i) {
        // 32 is half the full mask weight of 64, so the limit is the unmasked difference at half
        // weight. The casts allow a negative result, and 64 bits are needed: 64 entries of
        // 16769025 times 32 give 34342963200.
        const int64_t limit = ((int64_t)ryx_aom_sum_squares_i16_c(residual_a_, (uint32_t)n) -
                               (int64_t)ryx_aom_sum_squares_i16_c(residual_b_, (uint32_t)n)) *
            32;
        // Static keeps 32 KB off the stack. Entries past n may be left from an earlier call, which
        // is harmless because both kernels get the same n.
        alignas(32) static int16_t sq_diff[kMaxSize];
        for (int k = 0; k < n; ++k) {
            const int32_t d = residual_a_[k] * residual_a_[k] - residual_b_[k] * residual_b_[k];
            // Saturates as the 16-bit format requires: residuals 200 and 50 give 40000 - 2500 =
            // 37500, stored as 32767.
            sq_diff[k]      = (int16_t)(d < -32768 ? -32768 : d > 32767 ? 32767 : d);
        }
        const int8_t ref_sign = ryx_av1_wedge_sign_from_residuals_c(sq_diff, mask_, n, limit);
        const int8_t tst_sign = tst_func_(sq_diff, mask_, n, limit);
        ASSERT_EQ(ref_sign, tst_sign) << "unit test for ryx_av1_wedge_sign_from_residuals fail at iteration " << i;
    }

    WedgeSignFn tst_func_;
};

TEST_P(WedgeSignFromResidualsTest, RandomTest) {
    RYXRandom res(-4096, 4095), mask(0, 64), len(1, 127);
    for (int i = 0; i < kRandomIterations; ++i) {
        fill_random(res, mask);
        CheckWedgeSign(64 * len.random(), i);
    }
}

TEST_P(WedgeSignFromResidualsTest, ExtremeTest) {
    RYXRandom len(1, 127);
    for (int i = 0; i < 4; ++i) {
        fill_extreme(i);
        CheckWedgeSign(64 * len.random(), i);
    }
}

class WedgeComputeDeltaSquaresTest : public WedgeUtilTest, public ::testing::WithParamInterface<WedgeDeltaFn> {
  public:
    WedgeComputeDeltaSquaresTest() : tst_func_(GetParam()) {}

  protected:
    WedgeDeltaFn tst_func_;
};

TEST_P(WedgeComputeDeltaSquaresTest, ComputeDeltaSquareTest) {
    RYXRandom                  res(-4096, 4095), len(1, 256);
    alignas(32) static int16_t ref_diff[kMaxSize], tst_diff[kMaxSize];
    for (int i = 0; i < kRandomIterations; ++i) {
        for (int j = 0; j < kMaxSize; ++j) {
            residual_a_[j] = (int16_t)res.random();
            residual_b_[j] = (int16_t)res.random();
        }
        // Both outputs are cleared, so a kernel that leaves an entry unwritten shows 0 there and
        // not the result of the previous round.
        memset(ref_diff, 0, sizeof(ref_diff));
        memset(tst_diff, 0, sizeof(tst_diff));
        const int n = 64 * len.random();
        ryx_av1_wedge_compute_delta_squares_c(ref_diff, residual_a_, residual_b_, n);
        tst_func_(tst_diff, residual_a_, residual_b_, n);
        for (int k = 0; k < n; ++k)
            ASSERT_EQ(ref_diff[k], tst_diff[k])
                << "unit test for ryx_av1_wedge_compute_delta_squares fail at iteration " << i;
    }
}

using SumSquaresFn = uint64_t (*)(const int16_t *, uint32_t);

class AomSumSquaresTest : public ::testing::TestWithParam<std::tuple<BlockSize, SumSquaresFn>> {
  public:
    AomSumSquaresTest() : rnd_(0, 255) {}
    void TearDown() override {}

  protected:
    RYXRandom rnd_;
};

TEST_P(AomSumSquaresTest, MatchTest) {
    // Indexed by the BlockSize value, so both tables must follow the order of the enum: index 3 is
    // 8x8 with 64 values, index 15 is 128x128 and fills the array.
    static const int kWidths[]  = {4, 4, 8, 8, 8, 16, 16, 16, 32, 32, 32, 64, 64, 64, 128, 128, 4, 16, 8, 32, 16, 64};
    static const int kHeights[] = {4, 8, 4, 8, 16, 8, 16, 32, 16, 32, 64, 32, 64, 128, 64, 128, 16, 4, 32, 8, 64, 16};
    const BlockSize    bsize    = std::get<0>(GetParam());
    const SumSquaresFn tst_func = std::get<1>(GetParam());
    const uint32_t     n        = (uint32_t)(kWidths[bsize] * kHeights[bsize]);
    alignas(32) static int16_t values[kMaxSize];
    for (int i = 0; i < 100; ++i) {
        memset(values, 0, sizeof(values));
        for (uint32_t k = 0; k < n; ++k) values[k] = (int16_t)rnd_.random();
        const uint64_t res_ref_ = ryx_aom_sum_squares_i16_c(values, n);
        const uint64_t res_tst_ = tst_func(values, n);
        ASSERT_EQ(res_ref_, res_tst_);
    }
}

INSTANTIATE_TEST_SUITE_P(SSE2, WedgeSseFromResidualsTest, ::testing::Values(ryx_av1_wedge_sse_from_residuals_sse2));
INSTANTIATE_TEST_SUITE_P(SSE2, WedgeSignFromResidualsTest, ::testing::Values(ryx_av1_wedge_sign_from_residuals_sse2));
// Range excludes its end, so the sizes run up to the one before BLOCK_SIZES. A size added to the
// enum needs an entry in kWidths and kHeights.
INSTANTIATE_TEST_SUITE_P(SSE2, AomSumSquaresTest,
                         ::testing::Combine(::testing::Range(BLOCK_4X4, BLOCK_SIZES),
                                            ::testing::Values(ryx_aom_sum_squares_i16_sse2)));
INSTANTIATE_TEST_SUITE_P(AVX2, WedgeSseFromResidualsTest, ::testing::Values(ryx_av1_wedge_sse_from_residuals_avx2));
INSTANTIATE_TEST_SUITE_P(AVX2, WedgeSignFromResidualsTest, ::testing::Values(ryx_av1_wedge_sign_from_residuals_avx2));
INSTANTIATE_TEST_SUITE_P(AVX2, WedgeComputeDeltaSquaresTest,
                         ::testing::Values(ryx_av1_wedge_compute_delta_squares_avx2));

} // namespace
