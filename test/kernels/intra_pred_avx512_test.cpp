/*
 * The AVX-512 high-bit-depth predictors of the 32- and 64-wide blocks: the
 * harness rows of every size and depth against the scalar kernels, the DC
 * rounding points, and agreement with the AVX2 kernels (SSE2 for H 32x16
 * and 32x32) over random 16-bit edges of any value.
 */
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "gtest/gtest.h"
#include "kernels/intra_kernel_suite.h"
#include "kernels/intra_pred_table.h"
#include "prediction/intra_prediction.h"
#include "support/test_buffer_utils.h"

namespace {

RYX_INTRA_SIMD_SUITE(IntraPred, AVX512, intra_pred_table);

// A DC kind from edges that are `above_fill` / `left_fill` except for
// their first sample: every sample of the block must be `expected`, and the
// samples around it (row gaps included) keep their 0xEEEE.
struct DcPoint {
    IntraHighPredFn fn;
    int             w, h;
    uint16_t        above0, above_fill, left0, left_fill, expected;
};

// Half-way means round up; the side a kind does not use is at its maximum
// and changes nothing; 96 samples give the same value whichever side holds
// 64 of them.
const DcPoint kDcPoints[] = {
    {ryx_aom_highbd_dc_left_predictor_32x8_avx512, 32, 8, 4095, 4095, 4, 0, 1},
    {ryx_aom_highbd_dc_left_predictor_32x8_avx512, 32, 8, 4095, 4095, 3, 0, 0},
    {ryx_aom_highbd_dc_left_predictor_64x16_avx512, 64, 16, 4095, 4095, 8, 0, 1},
    {ryx_aom_highbd_dc_top_predictor_64x64_avx512, 64, 64, 32, 0, 4095, 4095, 1},
    {ryx_aom_highbd_dc_top_predictor_64x64_avx512, 64, 64, 31, 0, 4095, 4095, 0},
    {ryx_aom_highbd_dc_predictor_32x16_avx512, 32, 16, 24, 0, 0, 0, 1},
    {ryx_aom_highbd_dc_predictor_32x16_avx512, 32, 16, 0, 0, 23, 0, 0},
    {ryx_aom_highbd_dc_predictor_64x16_avx512, 64, 16, 0, 0, 40, 0, 1},
    {ryx_aom_highbd_dc_predictor_64x16_avx512, 64, 16, 39, 0, 0, 0, 0},
    {ryx_aom_highbd_dc_predictor_32x8_avx512, 32, 8, 20, 0, 0, 0, 1},
    {ryx_aom_highbd_dc_predictor_32x8_avx512, 32, 8, 19, 0, 0, 0, 0},
    {ryx_aom_highbd_dc_predictor_32x64_avx512, 32, 64, 48, 0, 0, 0, 1},
    {ryx_aom_highbd_dc_predictor_64x32_avx512, 64, 32, 0, 0, 48, 0, 1},
    {ryx_aom_highbd_dc_predictor_32x64_avx512, 32, 64, 0, 0, 47, 0, 0},
    {ryx_aom_highbd_dc_predictor_64x32_avx512, 64, 32, 47, 0, 0, 0, 0},
    // Every partial sum of 4095s at its largest.
    {ryx_aom_highbd_dc_predictor_64x64_avx512, 64, 64, 4095, 4095, 4095, 4095, 4095},
    {ryx_aom_highbd_dc_predictor_32x16_avx512, 32, 16, 1023, 1023, 1023, 1023, 1023},
};

TEST(IntraPredWorkedAVX512, HighbdDcRoundingPoints) {
    constexpr int kStride = 72, kX = 5;
    for (const DcPoint &p : kDcPoints) {
        SCOPED_TRACE(testing::Message() << p.w << "x" << p.h << " above " << p.above0 << "/" << p.above_fill
                                        << " left " << p.left0 << "/" << p.left_fill);
        std::vector<uint16_t> above(p.w, p.above_fill), left(p.h, p.left_fill);
        std::vector<uint16_t> dst(kStride * (p.h + 2), 0xeeee);
        above[0] = p.above0;
        left[0]  = p.left0;
        p.fn(dst.data() + kStride + kX, kStride, above.data(), left.data(), 12);
        for (int i = 0; i < p.h + 2; ++i)
            for (int j = 0; j < kStride; ++j) {
                const bool inside = i >= 1 && i <= p.h && j >= kX && j < kX + p.w;
                ASSERT_EQ(dst[i * kStride + j], inside ? p.expected : 0xeeee) << "row " << i - 1 << " column " << j - kX;
            }
    }
}

// The seven sizes, in the order 32x8, 32x16, 32x32, 32x64, 64x16, 64x32,
// 64x64.
constexpr int kSizes = 7;
constexpr int kWidth[kSizes] = {32, 32, 32, 32, 64, 64, 64}, kHeight[kSizes] = {8, 16, 32, 64, 16, 32, 64};

struct KindRun {
    IntraHighPredFn tested[kSizes], base[kSizes];
    int             repetitions;
    int             passes_32x8, passes; // per bit depth and repetition
};

#define RYX_SEVEN(k, sfx)                                                                                     \
    {                                                                                                         \
        ryx_aom_highbd_##k##_predictor_32x8_##sfx, ryx_aom_highbd_##k##_predictor_32x16_##sfx,                \
            ryx_aom_highbd_##k##_predictor_32x32_##sfx, ryx_aom_highbd_##k##_predictor_32x64_##sfx,           \
            ryx_aom_highbd_##k##_predictor_64x16_##sfx, ryx_aom_highbd_##k##_predictor_64x32_##sfx,           \
            ryx_aom_highbd_##k##_predictor_64x64_##sfx                                                        \
    }

// 64-byte-aligned samples, released with the pass.
struct AlignedSamples {
    explicit AlignedSamples(size_t count) : p(static_cast<uint16_t *>(aligned_alloc(64, count * sizeof(uint16_t)))) {}
    ~AlignedSamples() { free(p); }
    AlignedSamples(const AlignedSamples &)            = delete;
    AlignedSamples &operator=(const AlignedSamples &) = delete;
    uint16_t *p;
};

void compare_output(const uint16_t *output_base, const uint16_t *output_opt, size_t stride, int rows, int cols) {
    for (int x = 0; x < rows; ++x, output_base += stride, output_opt += stride)
        for (int y = 0; y < cols; ++y) EXPECT_EQ(output_base[y], output_opt[y]) << "row " << x << " column " << y;
}

// One block: both kernels from the same edges, which sit anywhere (also
// overlapping) in a buffer of random 16-bit samples, at multiples of 16.
void run_pass(IntraHighPredFn base, IntraHighPredFn tested, int w, int h, int bd) {
    const uint32_t stride = get_random_stride(128, 64); // its size keeps the buffers multiples of 64 bytes
    AlignedSamples output_base(stride * 128), output_opt(stride * 128), neighbours(stride * 128);
    ASSERT_NE(output_base.p, nullptr);
    ASSERT_NE(output_opt.p, nullptr);
    ASSERT_NE(neighbours.p, nullptr);
    memset(output_base.p, 0, stride * 64 * sizeof(uint16_t));
    memset(output_opt.p, 0, stride * 64 * sizeof(uint16_t));
    buf_random_u16(neighbours.p, stride * 128);
    const uint16_t *above = neighbours.p + (((uint32_t)ryx_test_rand() % (stride * 64)) & ~15u);
    const uint16_t *left  = neighbours.p + (((uint32_t)ryx_test_rand() % (stride * 32)) & ~15u);
    base(output_base.p, stride, above, left, bd);
    tested(output_opt.p, stride, above, left, bd);
    compare_output(output_base.p, output_opt.p, stride, h, w);
}

void run_kind(const KindRun &run) {
    for (int k = 0; k < kSizes; ++k) {
        SCOPED_TRACE(testing::Message() << kWidth[k] << "x" << kHeight[k]);
        const int passes = k == 0 ? run.passes_32x8 : run.passes;
        for (int r = 0; r < run.repetitions; ++r)
            for (const int bd : {8, 10, 12})
                for (int p = 0; p < passes; ++p) run_pass(run.base[k], run.tested[k], kWidth[k], kHeight[k], bd);
    }
}

TEST(AVX512_HighbdIntraPredictionTest, aom_dc_left_predictor_kernels) {
    run_kind({RYX_SEVEN(dc_left, avx512), RYX_SEVEN(dc_left, avx2), 10, 1, 2});
}

TEST(AVX512_HighbdIntraPredictionTest, aom_dc_predictor_kernels) {
    run_kind({RYX_SEVEN(dc, avx512), RYX_SEVEN(dc, avx2), 10, 1, 2});
}

TEST(AVX512_HighbdIntraPredictionTest, aom_dc_top_predictor_kernels) {
    run_kind({RYX_SEVEN(dc_top, avx512), RYX_SEVEN(dc_top, avx2), 10, 10, 10});
}

TEST(AVX512_HighbdIntraPredictionTest, aom_h_predictor_kernels) {
    run_kind({RYX_SEVEN(h, avx512),
              {ryx_aom_highbd_h_predictor_32x8_avx2, ryx_aom_highbd_h_predictor_32x16_sse2,
               ryx_aom_highbd_h_predictor_32x32_sse2, ryx_aom_highbd_h_predictor_32x64_avx2,
               ryx_aom_highbd_h_predictor_64x16_avx2, ryx_aom_highbd_h_predictor_64x32_avx2,
               ryx_aom_highbd_h_predictor_64x64_avx2},
              10,
              1,
              2});
}

TEST(AVX512_HighbdIntraPredictionTest, aom_highbd_smooth_h_predictor_kernels) {
    run_kind({RYX_SEVEN(smooth_h, avx512), RYX_SEVEN(smooth_h, avx2), 1, 2, 2});
}

TEST(AVX512_HighbdIntraPredictionTest, aom_highbd_smooth_predictor_kernels) {
    run_kind({RYX_SEVEN(smooth, avx512), RYX_SEVEN(smooth, avx2), 1, 2, 2});
}

TEST(AVX512_HighbdIntraPredictionTest, aom_highbd_smooth_v_predictor_kernels) {
    run_kind({RYX_SEVEN(smooth_v, avx512), RYX_SEVEN(smooth_v, avx2), 1, 2, 2});
}

TEST(AVX512_HighbdIntraPredictionTest, aom_v_predictor_kernels) {
    run_kind({RYX_SEVEN(v, avx512), RYX_SEVEN(v, avx2), 10, 1, 2});
}

#undef RYX_SEVEN

} // namespace
