#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "RyxAv1Enc.h"
#include "dsp/rtcd.h"
#include "dsp/variance.h"
#include "enc_settings.h"
#include "gtest/gtest.h"
#include "kernels/simd_suite.h"
#include "kernels/variance_asm_level.h"
#include "kernels/variance_table.h"

namespace {

RYX_SIMD_SUITE(Variance, SSE2, variance_table);
RYX_SIMD_SUITE(Variance, AVX2, variance_table);

struct Kernel {
    uint32_t      w, h;
    RyxVarianceFn fn;
};

#define RYX_KERNEL_OF(w, h, level) {w, h, ryx_aom_variance##w##x##h##_##level},
#define RYX_SSE2_KERNEL(w, h) RYX_KERNEL_OF(w, h, sse2)
#define RYX_AVX2_KERNEL(w, h) RYX_KERNEL_OF(w, h, avx2)
#define RYX_C_KERNEL(w, h) RYX_KERNEL_OF(w, h, c)
const std::vector<Kernel> kScalar = {RYX_DSP_BLOCK_SIZES(RYX_C_KERNEL)};
const std::vector<Kernel> kSse2   = {RYX_DSP_BLOCK_SIZES(RYX_SSE2_KERNEL)};
const std::vector<Kernel> kAvx2   = {RYX_VARIANCE_SIZES_FROM_8(RYX_AVX2_KERNEL)};
#undef RYX_KERNEL_OF
#undef RYX_SSE2_KERNEL
#undef RYX_AVX2_KERNEL
#undef RYX_C_KERNEL

/* Values that follow from the definition: uniform blocks have variance 0
 * and n (a - b)^2 as sum of squares; a block whose first half (in memory
 * order, stride W) differs by 255 and second half by 0 has variance
 * n 65025 / 4. */
void expect_definition_values(const std::vector<Kernel> &kernels, const char *level) {
    const struct {
        int a, b;
    } uniform[] = {{255, 0}, {0, 255}, {0, 0}, {255, 255}, {128, 127}, {1, 200}};
    for (const Kernel &k : kernels) {
        const uint32_t      n = k.w * k.h;
        std::vector<uint8_t> src(n), ref(n);
        uint32_t             sse = 0;
        for (const auto &u : uniform) {
            memset(src.data(), u.a, n);
            memset(ref.data(), u.b, n);
            EXPECT_EQ(k.fn(src.data(), (int32_t)k.w, ref.data(), (int32_t)k.w, &sse), 0u)
                << level << " " << k.w << "x" << k.h << " " << u.a << " against " << u.b;
            EXPECT_EQ(sse, n * (uint32_t)((u.a - u.b) * (u.a - u.b)))
                << level << " " << k.w << "x" << k.h << " " << u.a << " against " << u.b;
        }
        memset(src.data(), 255, n);
        memset(ref.data(), 255, n / 2);
        memset(ref.data() + n / 2, 0, n / 2);
        EXPECT_EQ(k.fn(src.data(), (int32_t)k.w, ref.data(), (int32_t)k.w, &sse), n * 65025u / 4)
            << level << " " << k.w << "x" << k.h;
        EXPECT_EQ(sse, n / 2 * 65025u) << level << " " << k.w << "x" << k.h;
    }
}

void expect_mse_of_extremes(RyxVarianceFn mse) {
    std::vector<uint8_t> src(16 * 16, 255), ref(16 * 16, 0);
    uint32_t             sse = 0;
    EXPECT_EQ(mse(src.data(), 16, ref.data(), 16, &sse), 16646400u);
    EXPECT_EQ(sse, 16646400u);
    // Any difference shows: the sum of squares is no variance.
    ref[17] = 255;
    EXPECT_EQ(mse(src.data(), 16, ref.data(), 16, &sse), 16646400u - 65025u);
    EXPECT_EQ(sse, 16646400u - 65025u);
}

TEST(VarianceValues, ScalarKernelsFollowTheDefinition) {
    expect_definition_values(kScalar, "c");
    expect_mse_of_extremes(ryx_aom_mse16x16_c);
}

TEST(VarianceValuesSSE2, KernelsFollowTheDefinition) {
    if (!simd_test::cpu_has_level(simd_test::Level::SSE2))
        GTEST_SKIP() << "the processor lacks SSE2";
    expect_definition_values(kSse2, "sse2");
    expect_mse_of_extremes(ryx_aom_mse16x16_sse2);
}

TEST(VarianceValuesAVX2, KernelsFollowTheDefinition) {
    if (!simd_test::cpu_has_level(simd_test::Level::AVX2))
        GTEST_SKIP() << "the processor lacks AVX2";
    expect_definition_values(kAvx2, "avx2");
    expect_mse_of_extremes(ryx_aom_mse16x16_avx2);
}

/* Through the pointers the encoder calls, at every --asm level: each size
 * (the 4-wide ones, which have no AVX2 kernel, among them) gives the scalar
 * result on random blocks with odd, different strides. */
TEST(VariancePointersAVX2, EverySizeAtEveryAsmLevelGivesTheScalarResult) {
    if (!simd_test::cpu_has_level(simd_test::Level::AVX2))
        GTEST_SKIP() << "the processor lacks AVX2";
    simd_test::KernelTableGuard guard;
    decltype(&ryx_aom_variance4x4) const pointers[] = {
#define RYX_POINTER_OF(w, h) &ryx_aom_variance##w##x##h,
        RYX_DSP_BLOCK_SIZES(RYX_POINTER_OF)
#undef RYX_POINTER_OF
    };
    std::mt19937                        rng(57);
    std::uniform_int_distribution<int> byte(0, 255);
    for (const char *level : variance_test::kAsmLevels) {
        variance_test::select_asm_level(level);
        for (size_t i = 0; i < kScalar.size(); ++i) {
            const Kernel  &k          = kScalar[i];
            const int32_t  src_stride = (int32_t)k.w + 3, ref_stride = (int32_t)k.w + 1;
            // Exactly the bytes the block covers.
            std::vector<uint8_t> src((k.h - 1) * src_stride + k.w), ref((k.h - 1) * ref_stride + k.w);
            for (auto &v : src) v = (uint8_t)byte(rng);
            for (auto &v : ref) v = (uint8_t)byte(rng);
            uint32_t       sse_c = 0, sse = 0;
            const uint32_t want = k.fn(src.data(), src_stride, ref.data(), ref_stride, &sse_c);
            EXPECT_EQ((*pointers[i])(src.data(), src_stride, ref.data(), ref_stride, &sse), want)
                << k.w << "x" << k.h << " at --asm " << level;
            EXPECT_EQ(sse, sse_c) << k.w << "x" << k.h << " at --asm " << level;
            if (k.w == 4 && !strcmp(level, "max"))
                EXPECT_EQ(*reinterpret_cast<void *const *>(pointers[i]), (void *)kSse2[i].fn) << k.w << "x" << k.h;
        }
    }
}

} // namespace
