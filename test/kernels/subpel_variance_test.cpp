#include <string.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "RyxAv1Enc.h"
#include "dsp/rtcd.h"
#include "dsp/variance.h"
#include "prediction/convolve_ref.h"
#include "enc_settings.h"
#include "gtest/gtest.h"
#include "kernels/simd_suite.h"
#include "kernels/variance_asm_level.h"
#include "kernels/subpel_variance_table.h"
#include "support/test_buffer_utils.h"

namespace {

RYX_SIMD_SUITE(SubpelVariance, SSE2, subpel_variance_table);
RYX_SIMD_SUITE(SubpelVariance, SSSE3, subpel_variance_table);
RYX_SIMD_SUITE(SubpelVariance, AVX2, subpel_variance_table);
RYX_SIMD_SUITE(SubpelVariance, AVX512, subpel_variance_table);

using SubpixVarianceFunc = RyxSubpixVarianceFn;

/* (log2 W, log2 H, kernel under test, high-bit-depth flag, scalar kernel). */
using SubpelParam = std::tuple<uint32_t, uint32_t, SubpixVarianceFunc, uint32_t, SubpixVarianceFunc>;

/* The interpolated block (H + 1 rows of stride W + 1) and the block it is
 * measured against (stride W), each placed 8 bytes past a 16-byte boundary
 * as the source picture's blocks are, in vectors of exactly their size. */
class SubpelVarianceTest : public ::testing::TestWithParam<SubpelParam> {
  protected:
    static constexpr size_t kLead = 8;
    SubpelVarianceTest()
        : log2width_(std::get<0>(GetParam())),
          log2height_(std::get<1>(GetParam())),
          tst_func_(std::get<2>(GetParam())),
          use_high_bit_depth_(std::get<3>(GetParam()) != 0),
          ref_func_(std::get<4>(GetParam())),
          width_(1 << log2width_),
          height_(1 << log2height_),
          block_size_(width_ * height_),
          mask_(255),
          src_buf_(kLead + 16 + block_size_),
          ref_buf_(kLead + 16 + block_size_ + width_ + height_ + 1) {
        src_ = lead(src_buf_);
        ref_ = lead(ref_buf_);
    }
    static uint8_t *lead(std::vector<uint8_t> &v) {
        uint8_t *p = v.data();
        while (((uintptr_t)p & 15) != kLead) ++p;
        return p;
    }
    void compare_all_positions(bool extreme) {
        RYXRandom rnd(0, mask_);
        const int half = block_size_ / 2;
        for (int x = 0; x < 8; ++x) {
            for (int y = 0; y < 8; ++y) {
                if (extreme) {
                    memset(src_, 0, half);
                    memset(src_ + half, 255, half);
                    memset(ref_, 255, half);
                    memset(ref_ + half, 0, half + width_ + height_ + 1);
                } else {
                    for (int k = 0; k < block_size_; ++k) src_[k] = (uint8_t)rnd.random();
                    for (int k = 0; k < block_size_ + width_ + height_ + 1; ++k) ref_[k] = (uint8_t)rnd.random();
                }
                uint32_t       sse1, sse2;
                const uint32_t var1 = ref_func_(ref_, width_ + 1, x, y, src_, width_, &sse1);
                const uint32_t var2 = tst_func_(ref_, width_ + 1, x, y, src_, width_, &sse2);
                if (extreme) {
                    EXPECT_EQ(sse1, sse2) << "for xoffset " << x << " and yoffset " << y;
                    EXPECT_EQ(var1, var2) << "for xoffset " << x << " and yoffset " << y;
                } else {
                    EXPECT_EQ(sse1, sse2) << "at position " << x << ", " << y;
                    EXPECT_EQ(var1, var2) << "at position " << x << ", " << y;
                }
            }
        }
    }

    uint32_t             log2width_, log2height_;
    SubpixVarianceFunc   tst_func_;
    bool                 use_high_bit_depth_;
    SubpixVarianceFunc   ref_func_;
    int                  width_, height_, block_size_, mask_;
    std::vector<uint8_t> src_buf_, ref_buf_;
    uint8_t             *src_, *ref_;
};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SubpelVarianceTest);

TEST_P(SubpelVarianceTest, Ref) { compare_all_positions(false); }
TEST_P(SubpelVarianceTest, ExtremeRef) { compare_all_positions(true); }

#define RYX_SUBPEL_ROW(lw, lh, w, h, level) \
    SubpelParam(lw, lh, ryx_aom_sub_pixel_variance##w##x##h##_##level, 0, ryx_aom_sub_pixel_variance##w##x##h##_c)
#define RYX_SUBPEL_ROWS_128_TO_32X16(level)                                                                   \
    RYX_SUBPEL_ROW(7, 7, 128, 128, level), RYX_SUBPEL_ROW(7, 6, 128, 64, level),                              \
        RYX_SUBPEL_ROW(6, 7, 64, 128, level), RYX_SUBPEL_ROW(6, 6, 64, 64, level),                            \
        RYX_SUBPEL_ROW(6, 5, 64, 32, level), RYX_SUBPEL_ROW(5, 6, 32, 64, level),                             \
        RYX_SUBPEL_ROW(5, 5, 32, 32, level), RYX_SUBPEL_ROW(5, 4, 32, 16, level)
#define RYX_SUBPEL_ROWS_ALL(level)                                                                             \
    RYX_SUBPEL_ROWS_128_TO_32X16(level), RYX_SUBPEL_ROW(4, 5, 16, 32, level), RYX_SUBPEL_ROW(4, 4, 16, 16, level), \
        RYX_SUBPEL_ROW(4, 3, 16, 8, level), RYX_SUBPEL_ROW(3, 4, 8, 16, level), RYX_SUBPEL_ROW(3, 3, 8, 8, level), \
        RYX_SUBPEL_ROW(3, 2, 8, 4, level), RYX_SUBPEL_ROW(2, 3, 4, 8, level), RYX_SUBPEL_ROW(2, 2, 4, 4, level),   \
        RYX_SUBPEL_ROW(6, 4, 64, 16, level), RYX_SUBPEL_ROW(4, 6, 16, 64, level),                                \
        RYX_SUBPEL_ROW(5, 3, 32, 8, level), RYX_SUBPEL_ROW(3, 5, 8, 32, level),                                  \
        RYX_SUBPEL_ROW(4, 2, 16, 4, level), RYX_SUBPEL_ROW(2, 4, 4, 16, level)

const SubpelParam kSubpelAvx512[] = {RYX_SUBPEL_ROWS_128_TO_32X16(avx512)};
const SubpelParam kSubpelSse2[]  = {RYX_SUBPEL_ROWS_ALL(sse2)};
const SubpelParam kSubpelSsse3[] = {RYX_SUBPEL_ROWS_ALL(ssse3)};
const SubpelParam kSubpelAvx2[]  = {RYX_SUBPEL_ROWS_128_TO_32X16(avx2), RYX_SUBPEL_ROW(4, 5, 16, 32, avx2),
                                    RYX_SUBPEL_ROW(4, 4, 16, 16, avx2), RYX_SUBPEL_ROW(4, 3, 16, 8, avx2),
                                    RYX_SUBPEL_ROW(4, 6, 16, 64, avx2), RYX_SUBPEL_ROW(4, 2, 16, 4, avx2)};
INSTANTIATE_TEST_SUITE_P(SSE2, SubpelVarianceTest, ::testing::ValuesIn(kSubpelSse2));
INSTANTIATE_TEST_SUITE_P(SSSE3, SubpelVarianceTest, ::testing::ValuesIn(kSubpelSsse3));
INSTANTIATE_TEST_SUITE_P(AVX2, SubpelVarianceTest, ::testing::ValuesIn(kSubpelAvx2));
INSTANTIATE_TEST_SUITE_P(AVX512, SubpelVarianceTest, ::testing::ValuesIn(kSubpelAvx512));

struct Sizes {
    uint32_t            w, h;
    RyxSubpixVarianceFn c;
};
#define RYX_SIZE_OF(w, h) {w, h, ryx_aom_sub_pixel_variance##w##x##h##_c},
const std::vector<Sizes> kSizes = {RYX_DSP_BLOCK_SIZES(RYX_SIZE_OF)};
#undef RYX_SIZE_OF

/* Values that follow from the definition, through the pointers at every
 * --asm level: a constant source interpolates to itself at every offset, so
 * all 255 against all 0 has variance 0 and sum of squares 65,025 W H (the
 * 256-pixel blocks' sum 65,280 squared passes 2^31 and must not wrap; the
 * 128x128 sum of squares reaches 1,065,369,600); at (0, 0) the sub-pixel variance is
 * the block variance of the same size at the same level; random blocks at
 * odd strides, second block 8 bytes past a 16-byte boundary, give the
 * scalar result. */
TEST(SubpelVariancePointersAVX2, EverySizeAtEveryAsmLevelFollowsTheDefinition) {
    if (!simd_test::cpu_has_level(simd_test::Level::AVX2))
        GTEST_SKIP() << "the processor lacks AVX2";
    simd_test::KernelTableGuard guard;
    decltype(&ryx_aom_sub_pixel_variance4x4) const subpel[] = {
#define RYX_POINTER_OF(w, h) &ryx_aom_sub_pixel_variance##w##x##h,
        RYX_DSP_BLOCK_SIZES(RYX_POINTER_OF)
#undef RYX_POINTER_OF
    };
    decltype(&ryx_aom_variance4x4) const block[] = {
#define RYX_POINTER_OF(w, h) &ryx_aom_variance##w##x##h,
        RYX_DSP_BLOCK_SIZES(RYX_POINTER_OF)
#undef RYX_POINTER_OF
    };
    std::mt19937                       rng(57);
    std::uniform_int_distribution<int> byte(0, 255);
    for (const char *level : variance_test::kAsmLevels) {
        variance_test::select_asm_level(level);
        for (size_t i = 0; i < kSizes.size(); ++i) {
            const Sizes &k = kSizes[i];
            const int32_t src_stride = (int32_t)k.w + 3, ref_stride = (int32_t)k.w + 72;
            // The source ends with its last read byte; the second block starts at 8 mod 16.
            std::vector<uint8_t> src(k.h * src_stride + k.w + 1), ref_buf(16 + (k.h - 1) * ref_stride + k.w);
            uint8_t             *ref = ref_buf.data();
            while (((uintptr_t)ref & 15) != 8) ++ref;
            const size_t ref_bytes = (k.h - 1) * ref_stride + k.w;
            const std::string at = std::to_string(k.w) + "x" + std::to_string(k.h) + " at --asm " + level;
            uint32_t sse = 0, sse_c = 0;

            memset(src.data(), 255, src.size());
            memset(ref, 0, ref_bytes);
            for (int pos = 0; pos < 64; ++pos) {
                EXPECT_EQ((*subpel[i])(src.data(), src_stride, pos % 8, pos / 8, ref, ref_stride, &sse), 0u) << at;
                EXPECT_EQ(sse, 65025u * k.w * k.h) << at << " offsets " << pos % 8 << ", " << pos / 8;
            }

            for (auto &v : src) v = (uint8_t)byte(rng);
            for (size_t j = 0; j < ref_bytes; ++j) ref[j] = (uint8_t)byte(rng);
            uint32_t sse_v = 0;
            EXPECT_EQ((*subpel[i])(src.data(), src_stride, 0, 0, ref, ref_stride, &sse),
                      (*block[i])(src.data(), src_stride, ref, ref_stride, &sse_v))
                << at;
            EXPECT_EQ(sse, sse_v) << at;
            for (int pos = 0; pos < 64; ++pos) {
                const uint32_t want = k.c(src.data(), src_stride, pos % 8, pos / 8, ref, ref_stride, &sse_c);
                EXPECT_EQ((*subpel[i])(src.data(), src_stride, pos % 8, pos / 8, ref, ref_stride, &sse), want)
                    << at << " offsets " << pos % 8 << ", " << pos / 8;
                EXPECT_EQ(sse, sse_c) << at << " offsets " << pos % 8 << ", " << pos / 8;
            }
        }
    }
}

/* The bilinear values the definition gives: offset 4 between 0 and 255 is
 * 128 and offset 7 from 0 towards 255 is (255 x 112 + 64) >> 7 = 223, in
 * either direction, at every level's kernel. */
TEST(SubpelVarianceValues, BilinearTapsAtTheEdgeOfTwoValues) {
    struct Level {
        simd_test::Level    level;
        RyxSubpixVarianceFn fn;
        uint32_t            w; // square blocks
    } const levels[] = {{simd_test::Level::SSE2, ryx_aom_sub_pixel_variance16x16_sse2, 16},
                        {simd_test::Level::SSSE3, ryx_aom_sub_pixel_variance16x16_ssse3, 16},
                        {simd_test::Level::AVX2, ryx_aom_sub_pixel_variance16x16_avx2, 16},
                        {simd_test::Level::AVX512, ryx_aom_sub_pixel_variance32x32_avx512, 32}};
    for (const Level &l : levels) {
        if (!simd_test::cpu_has_level(l.level))
            continue;
        // Columns alternate 0 and 255 across; rows alternate 0 and 255 down.
        const uint32_t       n = l.w * l.w, pitch = l.w + 1;
        std::vector<uint8_t> across(pitch * pitch), down(pitch * pitch), zero(n, 0);
        for (uint32_t r = 0; r < pitch; ++r)
            for (uint32_t j = 0; j < pitch; ++j) {
                across[r * pitch + j] = j % 2 ? 255 : 0;
                down[r * pitch + j]   = r % 2 ? 255 : 0;
            }
        uint32_t sse = 0;
        // Every sample 128 (offset 4): sse n x 128^2, variance 0.
        EXPECT_EQ(l.fn(across.data(), (int32_t)pitch, 4, 0, zero.data(), (int32_t)l.w, &sse), 0u) << l.w;
        EXPECT_EQ(sse, n * 128 * 128) << l.w;
        EXPECT_EQ(l.fn(down.data(), (int32_t)pitch, 0, 4, zero.data(), (int32_t)l.w, &sse), 0u) << l.w;
        EXPECT_EQ(sse, n * 128 * 128) << l.w;
        // Offset 7: alternately 223 and 255 - 223 = 32 (the half step rounds up).
        const uint32_t want_sse = n / 2 * (223 * 223 + 32 * 32);
        const uint64_t sum      = (uint64_t)n / 2 * (223 + 32);
        const uint32_t want_var = want_sse - (uint32_t)(sum * sum / n);
        EXPECT_EQ(l.fn(across.data(), (int32_t)pitch, 7, 0, zero.data(), (int32_t)l.w, &sse), want_var) << l.w;
        EXPECT_EQ(sse, want_sse) << l.w;
        EXPECT_EQ(l.fn(down.data(), (int32_t)pitch, 0, 7, zero.data(), (int32_t)l.w, &sse), want_var) << l.w;
        EXPECT_EQ(sse, want_sse) << l.w;
    }
}

} // namespace

namespace {

/* The upsampled prediction gives the scalar kernel's block, and writes
 * nothing past it, through the SSE2 kernel and the pointer at every --asm
 * level: widths served (4, 8, multiples of 16) and not (12, 2), odd heights,
 * whole and fractional offsets, modes 1 to 3 and 0 (which writes nothing at a
 * fractional offset). The reference has 3 rows above and 8 columns left of
 * the block and as many beyond it, what the 8-tap filter reads. */
TEST(UpsampledPredSSE2, ServedAndUnservedCallsGiveTheScalarBlock) {
    if (!simd_test::cpu_has_level(simd_test::Level::SSE2))
        GTEST_SKIP() << "the processor lacks SSE2";
    simd_test::KernelTableGuard        guard;
    std::mt19937                       rng(57);
    std::uniform_int_distribution<int> byte(0, 255);
    const int32_t                      widths[] = {4, 8, 12, 16, 32, 64, 128, 2}, heights[] = {4, 7, 8, 16, 128};
    const struct {
        int x, y;
    } offsets[] = {{0, 0}, {1, 0}, {0, 3}, {4, 4}, {7, 5}};
    using Fn = void (*)(struct MacroBlockD *, const struct AV1Common *, int32_t, int32_t, const Mv *, uint8_t *,
                        int32_t, int32_t, int32_t, int32_t, const uint8_t *, int32_t, int32_t);
    for (const char *level : {"c", "sse2", "max", "direct"}) {
        const bool direct = !strcmp(level, "direct");
        if (!direct)
            variance_test::select_asm_level(level);
        for (int32_t w : widths)
            for (int32_t h : heights) {
                const int32_t        stride = w + 16;
                std::vector<uint8_t> ref((h + 8) * stride);
                for (auto &v : ref) v = (uint8_t)byte(rng);
                const uint8_t *block = ref.data() + 3 * stride + 8;
                for (const auto &o : offsets)
                    for (int mode = 0; mode <= 3; ++mode) {
                        std::vector<uint8_t> want(w * h + 16, 0xA5), got(w * h + 16, 0xA5);
                        ryx_aom_upsampled_pred_c(nullptr, nullptr, 0, 0, nullptr, want.data(), w, h, o.x, o.y, block,
                                                 stride, mode);
                        Fn fn = direct ? ryx_aom_upsampled_pred_sse2 : (Fn)ryx_aom_upsampled_pred;
                        fn(nullptr, nullptr, 0, 0, nullptr, got.data(), w, h, o.x, o.y, block, stride, mode);
                        EXPECT_EQ(got, want) << w << "x" << h << " offsets " << o.x << ", " << o.y << " mode "
                                             << mode << " at " << level;
                    }
            }
    }
}

} // namespace
