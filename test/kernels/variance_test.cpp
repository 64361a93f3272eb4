/*
 * Checks the block variance kernels and the 16x16 sums of squared differences against their scalar
 * kernels and against values worked out by hand. The table-driven suites come first, then direct
 * calls of the kernels on uniform, half-and-half and extreme blocks. One test goes through the
 * global kernel pointers instead, refilling them for each --asm level before it calls them. The
 * parameterised fixtures at the end own their sample buffers and take a scalar and a tested kernel
 * from the parameter tuple. Block size macros generate the lists, so one list gives the sizes for
 * both the scalar and the SSE2 kernels.
 */
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "RyxAv1Enc.h"
#include "dsp/rtcd.h"
#include "dsp/variance.h"
#include "enc_settings.h"
#include "gtest/gtest.h"
#include "kernels/simd_suite.h"
#include "kernels/variance_asm_level.h"
#include "kernels/variance_table.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

RYX_SIMD_SUITE(Variance, SSE2, variance_table);
RYX_SIMD_SUITE(Variance, AVX2, variance_table);
// The table's AVX512 rows are block variances alone; its MSE rows stop at AVX2.
RYX_SIMD_SUITE(Variance, AVX512, variance_table);

// One kernel with the block size it is compiled for. The size has to travel with the pointer
// because the kernel takes strides but no width or height.
struct Kernel {
    uint32_t      w, h;
    RyxVarianceFn fn;
};

// The trailing comma lets a size list expand straight into an initialiser. The level is pasted
// into the kernel's name, so it must be the bare suffix, such as sse2.
#define RYX_KERNEL_OF(w, h, level) {w, h, ryx_aom_variance##w##x##h##_##level},
#define RYX_SSE2_KERNEL(w, h) RYX_KERNEL_OF(w, h, sse2)
#define RYX_AVX2_KERNEL(w, h) RYX_KERNEL_OF(w, h, avx2)
#define RYX_AVX512_KERNEL(w, h) RYX_KERNEL_OF(w, h, avx512)
#define RYX_C_KERNEL(w, h) RYX_KERNEL_OF(w, h, c)
// The scalar and SSE2 lists expand the same size macro, so an index names the same block size in
// both; the pointer test depends on that. The AVX2 and AVX512 lists use other macros and must not
// be indexed in step with these.
const std::vector<Kernel> kScalar = {RYX_DSP_BLOCK_SIZES(RYX_C_KERNEL)};
const std::vector<Kernel> kSse2   = {RYX_DSP_BLOCK_SIZES(RYX_SSE2_KERNEL)};
const std::vector<Kernel> kAvx2   = {RYX_VARIANCE_SIZES_FROM_8(RYX_AVX2_KERNEL)};
const std::vector<Kernel> kAvx512 = {RYX_VARIANCE_SIZES_AVX512(RYX_AVX512_KERNEL)};
#undef RYX_KERNEL_OF
#undef RYX_SSE2_KERNEL
#undef RYX_AVX2_KERNEL
#undef RYX_AVX512_KERNEL
#undef RYX_C_KERNEL

/* Values that follow from the definition: uniform blocks have variance 0
 * and n (a - b)^2 as sum of squares; a block whose first half (in memory
 * order, stride W) differs by 255 and second half by 0 has variance
 * n 65025 / 4. */
void expect_definition_values(const std::vector<Kernel> &kernels, const char *level) {
    // The pairs cover the largest difference with either sign, no difference at both ends of the
    // range, the smallest step (128 against 127) and a mid-sized negative one.
    const struct {
        int a, b;
    } uniform[] = {{255, 0}, {0, 255}, {0, 0}, {255, 255}, {128, 127}, {1, 200}};
    for (const Kernel &k : kernels) {
        // At 128x128 n is 16384, and n * 65025 is 1,065,369,600, so the products below fit in 32
        // bits.
        const uint32_t      n = k.w * k.h;
        std::vector<uint8_t> src(n), ref(n);
        uint32_t             sse = 0;
        for (const auto &u : uniform) {
            memset(src.data(), u.a, n);
            memset(ref.data(), u.b, n);
            EXPECT_EQ(k.fn(src.data(), (int32_t)k.w, ref.data(), (int32_t)k.w, &sse), 0u)
                << level << " " << k.w << "x" << k.h << " " << u.a << " against " << u.b;
            // The difference is squared as an int, so its sign is gone before the cast: 1 against
            // 200 gives 39601 per sample.
            EXPECT_EQ(sse, n * (uint32_t)((u.a - u.b) * (u.a - u.b)))
                << level << " " << k.w << "x" << k.h << " " << u.a << " against " << u.b;
        }
        memset(src.data(), 255, n);
        memset(ref.data(), 255, n / 2);
        memset(ref.data() + n / 2, 0, n / 2);
        // Variance is the sum of squares less the squared sum over n. For 4x4, eight samples
        // differ by 255: the sum of squares is 520,200, the sum is 2040, and 2040 * 2040 / 16 is
        // 260,100, which leaves 260,100, or 16 * 65025 / 4.
        EXPECT_EQ(k.fn(src.data(), (int32_t)k.w, ref.data(), (int32_t)k.w, &sse), n * 65025u / 4)
            << level << " " << k.w << "x" << k.h;
        EXPECT_EQ(sse, n / 2 * 65025u) << level << " " << k.w << "x" << k.h;
    }
}

// The MSE kernels return the plain sum of squares, neither divided by 256 nor reduced by the mean,
// so the return value and sse must agree. Here 256 * 65025 is 16,646,400.
void expect_mse_of_extremes(RyxVarianceFn mse) {
    std::vector<uint8_t> src(16 * 16, 255), ref(16 * 16, 0);
    uint32_t             sse = 0;
    EXPECT_EQ(mse(src.data(), 16, ref.data(), 16, &sse), 16646400u);
    EXPECT_EQ(sse, 16646400u);
    // Any difference shows: the sum of squares is no variance.
    ref[17] = 255;
    // Sample 17 is row 1, column 1 at stride 16. It now matches the source, so exactly one 65025
    // drops out of both results.
    EXPECT_EQ(mse(src.data(), 16, ref.data(), 16, &sse), 16646400u - 65025u);
    EXPECT_EQ(sse, 16646400u - 65025u);
}

TEST(VarianceValues, ScalarKernelsFollowTheDefinition) {
    expect_definition_values(kScalar, "c");
    expect_mse_of_extremes(ryx_aom_mse16x16_c);
}

TEST(VarianceValuesSSE2, KernelsFollowTheDefinition) {
    // The check has to come before any kernel call, since running an instruction the processor
    // lacks would end the whole test program. GTEST_SKIP returns from the test.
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

TEST(VarianceValuesAVX512, KernelsFollowTheDefinition) {
    if (!simd_test::cpu_has_level(simd_test::Level::AVX512))
        GTEST_SKIP() << "the processor lacks AVX-512";
    expect_definition_values(kAvx512, "avx512");
}

/* Through the pointers the encoder calls, at every --asm level: each size
 * (the 4-wide ones, which have no AVX2 kernel, among them) gives the scalar
 * result on random blocks with odd, different strides. */
TEST(VariancePointersAVX2, EverySizeAtEveryAsmLevelGivesTheScalarResult) {
    if (!simd_test::cpu_has_level(simd_test::Level::AVX2))
        GTEST_SKIP() << "the processor lacks AVX2";
    // The loop below overwrites kernel pointers shared by the whole process, so the guard is
    // created before the first level is selected.
    simd_test::KernelTableGuard guard;
    // Holds the addresses of the kernel pointers, not their current values. Each call dereferences
    // again and so reaches whatever kernel the latest level selected.
    decltype(&ryx_aom_variance4x4) const pointers[] = {
#define RYX_POINTER_OF(w, h) &ryx_aom_variance##w##x##h,
        RYX_DSP_BLOCK_SIZES(RYX_POINTER_OF)
#undef RYX_POINTER_OF
    };
    std::mt19937                        rng(57);
    std::uniform_int_distribution<int> byte(0, 255);
    for (const char *level : variance_test::kAsmLevels) {
        variance_test::select_asm_level(level);
        // The index runs over the scalar list, the pointer array and the SSE2 list together; all
        // three come from the same size macro and share its order.
        for (size_t i = 0; i < kScalar.size(); ++i) {
            const Kernel  &k          = kScalar[i];
            // Unequal strides expose a kernel that steps one block with the other's stride. For
            // 4x4 they are 7 and 5, and the buffers hold 3 * 7 + 4 = 25 and 3 * 5 + 4 = 19 bytes.
            const int32_t  src_stride = (int32_t)k.w + 3, ref_stride = (int32_t)k.w + 1;
            // Exactly the bytes the block covers.
            std::vector<uint8_t> src((k.h - 1) * src_stride + k.w), ref((k.h - 1) * ref_stride + k.w);
            for (auto &v : src) v = (uint8_t)byte(rng);
            for (auto &v : ref) v = (uint8_t)byte(rng);
            uint32_t       sse_c = 0, sse = 0;
            // The expected value comes from the scalar kernel called by name, so the selected
            // level cannot change it.
            const uint32_t want = k.fn(src.data(), src_stride, ref.data(), ref_stride, &sse_c);
            EXPECT_EQ((*pointers[i])(src.data(), src_stride, ref.data(), ref_stride, &sse), want)
                << k.w << "x" << k.h << " at --asm " << level;
            EXPECT_EQ(sse, sse_c) << k.w << "x" << k.h << " at --asm " << level;
            if (k.w == 4 && !strcmp(level, "max"))
                EXPECT_EQ(*reinterpret_cast<void *const *>(pointers[i]), (void *)kSse2[i].fn) << k.w << "x" << k.h;
        }
    }
}

/* Each block variance against the definition (constant blocks give 0, a
 * block whose half differs by 255 gives n 65025 / 4) and against the scalar
 * kernel on random blocks, the reference read at stride W + 1. */
using VarianceFunc  = RyxVarianceFn;
using VarianceParam = std::tuple<uint32_t, uint32_t, VarianceFunc, VarianceFunc>;

// The tuple holds width, height, scalar kernel, then tested kernel. MseFixture takes the two
// kernels in the opposite order, and as both have the same type a swap would still compile.
class VarianceTest : public ::testing::TestWithParam<VarianceParam> {
  protected:
    // Room for a 128x128 block at stride W, the largest size the buffers are laid out for.
    static constexpr size_t kBlockBytes = 128 * 128;
    VarianceTest()
        : width_(std::get<0>(GetParam())),
          height_(std::get<1>(GetParam())),
          ref_func_(std::get<2>(GetParam())),
          tst_func_(std::get<3>(GetParam())),
          ref_bytes_(std::max(kBlockBytes, (size_t)(width_ + 1) * height_)),
          src_(kBlockBytes),
          ref_(ref_bytes_) {}

    void SetUp() override {
        ASSERT_NE(src_.get(), nullptr);
        ASSERT_NE(ref_.get(), nullptr);
    }

    // Tries all 65,536 pairs of uniform blocks. With a constant difference d the sum of squares is
    // n d^2 and so is the squared sum over n, so they cancel. At 128x128 the sum reaches
    // 4,177,920, whose square needs more than 32 bits, so a kernel that narrows it too early fails
    // here.
    void zero_test() {
        uint32_t sse;
        for (int i = 0; i < 256; ++i) {
            memset(src_.get(), i, kBlockBytes);
            for (int j = 0; j < 256; ++j) {
                memset(ref_.get(), j, kBlockBytes);
                const uint32_t var = tst_func_(src_.get(), (int32_t)width_, ref_.get(), (int32_t)width_, &sse);
                ASSERT_EQ(var, 0u) << "Variance is mismatched, src values: " << i << " ref values: " << j;
            }
        }
    }

    // The rows are contiguous at stride W, so the first half in memory is the upper half of the
    // block. For 16x16 the sum of squares is 8,323,200 and the squared sum over n is 4,161,600,
    // which leaves 4,161,600.
    void one_quarter_test() {
        const uint32_t half = width_ * height_ / 2;
        memset(src_.get(), 255, kBlockBytes);
        memset(ref_.get(), 255, half);
        memset(ref_.get() + half, 0, half);
        uint32_t       sse;
        const uint32_t var_asm  = tst_func_(src_.get(), (int32_t)width_, ref_.get(), (int32_t)width_, &sse);
        // The products are taken before the shift, so this is n * 65025 divided by 4.
        const uint32_t expected = width_ * height_ * 65025u >> 2;
        ASSERT_EQ(var_asm, expected);
    }

    void match_test() {
        RYXRandom rnd(0, 255);
        for (int i = 0; i < 10; ++i) {
            for (size_t k = 0; k < kBlockBytes; ++k) {
                src_[k] = (uint8_t)rnd.random();
                ref_[k] = (uint8_t)rnd.random();
            }
            // Fills what the longer reference stride adds. For 128x128 that is 129 * 128 - 16384 =
            // 128 bytes; where the reference is no larger than the source the loop does nothing.
            for (size_t k = kBlockBytes; k < ref_bytes_; ++k) ref_[k] = (uint8_t)rnd.random();
            uint32_t       sse_c, sse_asm;
            const uint32_t var_c   = ref_func_(src_.get(), (int32_t)width_, ref_.get(), (int32_t)width_ + 1, &sse_c);
            const uint32_t var_asm = tst_func_(src_.get(), (int32_t)width_, ref_.get(), (int32_t)width_ + 1, &sse_asm);
            // The sum of squares is compared first: if it agrees and the variance does not, the
            // fault lies in the sum of differences or the final subtraction.
            ASSERT_EQ(sse_c, sse_asm) << "Error at test index: " << i;
            ASSERT_EQ(var_c, var_asm) << "Error at test index: " << i;
        }
    }

    // Members are initialised in declaration order, so the sizes must stay ahead of ref_bytes_,
    // and ref_bytes_ ahead of ref_, whose length it gives.
    uint32_t                  width_, height_;
    VarianceFunc              ref_func_, tst_func_;
    size_t                    ref_bytes_; // the W + 1 stride reaches past 128 x 128 at width 128
    AlignedTestArray<uint8_t> src_, ref_;
};

TEST_P(VarianceTest, ZeroTest) { zero_test(); }
TEST_P(VarianceTest, OneQuarterTest) { one_quarter_test(); }
TEST_P(VarianceTest, MatchTest) { match_test(); }

// Puts the scalar kernel third and the tested one fourth, as the VarianceTest constructor reads
// them.
#define RYX_VARIANCE_PARAM(w, h, level) \
    VarianceParam(w, h, ryx_aom_variance##w##x##h##_c, ryx_aom_variance##w##x##h##_##level),
#define RYX_VARIANCE_PARAM_SSE2(w, h) RYX_VARIANCE_PARAM(w, h, sse2)
#define RYX_VARIANCE_PARAM_AVX2(w, h) RYX_VARIANCE_PARAM(w, h, avx2)
#define RYX_VARIANCE_PARAM_AVX512(w, h) RYX_VARIANCE_PARAM(w, h, avx512)
const VarianceParam kVarianceSse2[]   = {RYX_DSP_BLOCK_SIZES(RYX_VARIANCE_PARAM_SSE2)};
const VarianceParam kVarianceAvx2[]   = {RYX_VARIANCE_SIZES_FROM_8(RYX_VARIANCE_PARAM_AVX2)};
const VarianceParam kVarianceAvx512[] = {RYX_VARIANCE_SIZES_AVX512(RYX_VARIANCE_PARAM_AVX512)};
#undef RYX_VARIANCE_PARAM
#undef RYX_VARIANCE_PARAM_SSE2
#undef RYX_VARIANCE_PARAM_AVX2
#undef RYX_VARIANCE_PARAM_AVX512
INSTANTIATE_TEST_SUITE_P(SSE2, VarianceTest, ::testing::ValuesIn(kVarianceSse2));
INSTANTIATE_TEST_SUITE_P(AVX2, VarianceTest, ::testing::ValuesIn(kVarianceAvx2));
INSTANTIATE_TEST_SUITE_P(AVX512, VarianceTest, ::testing::ValuesIn(kVarianceAvx512));

/* The 16x16 sums of squared differences: random blocks against the scalar
 * kernel, and the largest sum, 255 against 0 over the block (16,646,400). */
using HighbdMseFunc = void (*)(const uint8_t *src, int32_t src_stride, const uint8_t *ref, int32_t ref_stride,
                               uint32_t *sse);

// Shared by the 8-bit and 16-bit tests: Sample sets the buffer type and Fn the kernel signature.
// The base class depends on the template arguments, which is why GetParam is reached through Base.
template <class Sample, class Fn>
class MseFixture : public ::testing::TestWithParam<std::tuple<uint32_t, uint32_t, Fn, Fn>> {
  protected:
    static constexpr size_t kSamples = 128 * 128;
    using Base                       = ::testing::TestWithParam<std::tuple<uint32_t, uint32_t, Fn, Fn>>;
    // The tested kernel comes before the scalar one in this tuple.
    MseFixture()
        : width_(std::get<0>(Base::GetParam())),
          height_(std::get<1>(Base::GetParam())),
          tst_func_(std::get<2>(Base::GetParam())),
          ref_func_(std::get<3>(Base::GetParam())),
          src_(kSamples),
          ref_(kSamples) {}

    void SetUp() override {
        ASSERT_NE(src_.get(), nullptr);
        ASSERT_NE(ref_.get(), nullptr);
    }
    void fill_random(RYXRandom &rnd) {
        for (size_t k = 0; k < kSamples; ++k) {
            src_[k] = (Sample)rnd.random();
            ref_[k] = (Sample)rnd.random();
        }
    }
    // The 16-bit buffers get 255 as well, since they carry 8-bit samples.
    void fill_extremes() {
        for (size_t k = 0; k < kSamples; ++k) {
            src_[k] = 255;
            ref_[k] = 0;
        }
    }

    uint32_t                 width_, height_;
    Fn                       tst_func_, ref_func_;
    AlignedTestArray<Sample> src_, ref_;
};

class MseTest : public MseFixture<uint8_t, VarianceFunc> {};

TEST_P(MseTest, MatchTest) {
    RYXRandom rnd(0, 255);
    for (int i = 0; i < 10; ++i) {
        fill_random(rnd);
        uint32_t       sse_tst, sse_ref;
        const uint32_t res_tst = tst_func_(src_.get(), (int32_t)width_, ref_.get(), (int32_t)height_, &sse_tst);
        const uint32_t res_ref = ref_func_(src_.get(), (int32_t)width_, ref_.get(), (int32_t)height_, &sse_ref);
        ASSERT_EQ(sse_tst, sse_ref) << "SSE Error at index: " << i;
        ASSERT_EQ(res_tst, res_ref) << "Return value error at index: " << i;
    }
}

TEST_P(MseTest, MaxTest) {
    fill_extremes();
    uint32_t       sse_tst;
    const uint32_t res_tst  = tst_func_(src_.get(), (int32_t)width_, ref_.get(), (int32_t)width_, &sse_tst);
    const uint32_t expected = height_ * width_ * 65025u;
    ASSERT_EQ(sse_tst, expected) << "Error at MSE maximum test ";
    ASSERT_EQ(res_tst, expected) << "Return value error at MSE maximum test";
}

/* 8-bit samples in 16-bit buffers, passed as their addresses halved. */
class MseTestHighbd : public MseFixture<uint16_t, HighbdMseFunc> {
  protected:
    // A uint16_t buffer starts at an even address, so the shift loses no bit and doubling gives
    // the address back. The halved pointers are only tokens for these kernels and must not be
    // dereferenced as they are.
    void call_both(int32_t ref_stride, uint32_t *sse_ref, uint32_t *sse_tst) {
        const uint8_t *src = (const uint8_t *)((uintptr_t)src_.get() >> 1);
        const uint8_t *ref = (const uint8_t *)((uintptr_t)ref_.get() >> 1);
        // These kernels return nothing, so sse is the only result to compare.
        ref_func_(src, (int32_t)width_, ref, ref_stride, sse_ref);
        tst_func_(src, (int32_t)width_, ref, ref_stride, sse_tst);
    }
};

TEST_P(MseTestHighbd, MatchTest) {
    RYXRandom rnd(0, 255);
    for (int i = 0; i < 10; ++i) {
        fill_random(rnd);
        uint32_t sse_ref, sse_tst;
        call_both((int32_t)height_, &sse_ref, &sse_tst);
        ASSERT_EQ(sse_tst, sse_ref) << "SSE Error at index: " << i;
    }
}

TEST_P(MseTestHighbd, MaxTest) {
    fill_extremes();
    uint32_t sse_ref, sse_tst;
    call_both((int32_t)width_, &sse_ref, &sse_tst);
    ASSERT_EQ(sse_tst, sse_ref) << "Error at MSE maximum test ";
    // Checking the absolute value too catches the case where both kernels agree on a wrong sum.
    ASSERT_EQ(sse_tst, height_ * width_ * 65025u);
}

// GoogleTest reports a failure for a TEST_P suite that has no instantiation; these lines lift that
// for the two suites.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MseTest);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MseTestHighbd);
// The casts and the unsigned literals make the tuple's element types match the fixture's parameter
// type. The tested kernel goes first, the scalar one second.
INSTANTIATE_TEST_SUITE_P(SSE2, MseTest,
                         ::testing::Values(std::make_tuple(16u, 16u, (VarianceFunc)ryx_aom_mse16x16_sse2,
                                                           (VarianceFunc)ryx_aom_mse16x16_c)));
INSTANTIATE_TEST_SUITE_P(AVX2, MseTest,
                         ::testing::Values(std::make_tuple(16u, 16u, (VarianceFunc)ryx_aom_mse16x16_avx2,
                                                           (VarianceFunc)ryx_aom_mse16x16_c)));
INSTANTIATE_TEST_SUITE_P(SSE2, MseTestHighbd,
                         ::testing::Values(std::make_tuple(16u, 16u, (HighbdMseFunc)ryx_aom_highbd_8_mse16x16_sse2,
                                                           (HighbdMseFunc)ryx_aom_highbd_8_mse16x16_c)));

} // namespace
