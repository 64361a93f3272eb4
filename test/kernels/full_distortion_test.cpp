/*
 * Full distortion kernels against their scalar kernels: the spatial SSE of
 * 8-bit and 16-bit areas (27 areas, tail widths 12 to 28 and 96 among them)
 * on equal extremes, opposite extremes whose 128x128 sum leaves 32 bits, and
 * random samples; and the coefficient-domain pair (error and energy) over
 * every area from 4x4 to 128x128 in steps of 4.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tuple>
#include <vector>

#include "base/threads.h"
#include "dsp/picture_copy.h"
#include "dsp/residual.h"
#include "gtest/gtest.h"
#include "support/test_buffer_utils.h"

namespace {

using AreaSize = std::tuple<uint32_t, uint32_t>;
// The kernels are passed as plain function pointers, so this alias has to match their prototypes
// exactly, including the signed recon_offset beside the unsigned input_offset. Offsets and strides
// count samples of T, not bytes.
template <typename T>
using SpatialDistFunc = uint64_t (*)(const T *input, uint32_t input_offset, uint32_t input_stride, const T *recon,
                                     int32_t recon_offset, uint32_t recon_stride, uint32_t width, uint32_t height);
using Dist8Func  = SpatialDistFunc<uint8_t>;
using Dist16Func = SpatialDistFunc<uint16_t>;

// The first entry has a second role: first_area() compares against it to pick the one parameter
// that runs the speed sweep. Widths and heights must stay within 128, the row count and width the
// buffers are sized for.
const std::vector<AreaSize> kAreas = {
    AreaSize(4, 4),    AreaSize(4, 8),    AreaSize(8, 4),     AreaSize(8, 8),     AreaSize(16, 16),  AreaSize(12, 16),
    AreaSize(4, 16),   AreaSize(16, 4),   AreaSize(16, 8),    AreaSize(20, 16),   AreaSize(24, 16),  AreaSize(28, 16),
    AreaSize(8, 16),   AreaSize(32, 32),  AreaSize(32, 8),    AreaSize(16, 32),   AreaSize(8, 32),   AreaSize(32, 16),
    AreaSize(16, 64),  AreaSize(64, 16),  AreaSize(64, 64),   AreaSize(64, 32),   AreaSize(32, 64),  AreaSize(128, 128),
    AreaSize(96, 128), AreaSize(64, 128), AreaSize(128, 64)};

/* Source and reconstruction of 128 rows at strides drawn from 192 and 256. */
class SpatialFullDistortionFuncTestBase : public ::testing::Test {
  protected:
    // The typed fixture overrides this with its own sample size. Only one of the two may run,
    // since a second allocate() would overwrite the pointers and leak the first pair.
    void SetUp() override { allocate(1); }
    // gtest calls this even after a fatal failure in SetUp, and free() accepts the null pointers
    // that a failed malloc leaves.
    void TearDown() override {
        free(input_);
        free(recon_);
    }
    // Pattern 0 is the low extreme, 1 the high extreme and 2 random samples; the typed fixture
    // gives them their meaning in FillBuffers().
    virtual void RunPatternCheck(int pattern) = 0;
    virtual void RunSpeedCheck()              = 0;

    // Strides are drawn in samples and scaled to bytes only for the allocation. A stride of 192
    // with 2-byte samples gives 192 * 128 * 2 = 49152 bytes, enough for 128 rows of the widest
    // area plus padding.
    void allocate(int bytes_per_sample) {
        input_stride_ = get_random_stride(128, 64);
        recon_stride_ = get_random_stride(128, 64);
        input_size_   = (int32_t)(input_stride_ * 128 * bytes_per_sample);
        recon_size_   = (int32_t)(recon_stride_ * 128 * bytes_per_sample);
        input_        = (uint8_t *)malloc(input_size_);
        recon_        = (uint8_t *)malloc(recon_size_);
        // ASSERT_NE returns from the enclosing function, which must therefore be void. The fatal
        // failure also makes gtest skip the test body, so no kernel sees a null buffer.
        ASSERT_NE(input_, nullptr);
        ASSERT_NE(recon_, nullptr);
    }

    /* The sweep covers all square sizes itself: only the first area runs it. */
    bool first_area() const { return area_width_ == std::get<0>(kAreas[0]) && area_height_ == std::get<1>(kAreas[0]); }

    // Times both kernels on squares from 4x4 to 128x128, whatever the area of the test parameter.
    // The buffers must be filled beforehand, as the sweep only reads them.
    template <typename T, typename Func>
    void speed_sweep(Func ref, Func opt, const char *ref_name, const char *opt_name) {
        const T *in = (const T *)input_, *rec = (const T *)recon_;
        for (uint32_t size = 4; size <= 128; size += 4) {
            // Keeps the work per size near 10^9 samples: 62,500,000 calls at 4x4 and 61,035 at
            // 128x128, so small blocks run long enough to be measured.
            const uint32_t num_loop = 1000000000 / (size * size);
            uint64_t       dist_org = 0, dist_opt = 0;
            int64_t        s0, u0, s1, u1, s2, u2;
            get_time(&s0, &u0);
            for (uint32_t i = 0; i < num_loop; ++i)
                dist_org = ref(in, 0, input_stride_, rec, 0, recon_stride_, size, size);
            get_time(&s1, &u1);
            for (uint32_t i = 0; i < num_loop; ++i)
                dist_opt = opt(in, 0, input_stride_, rec, 0, recon_stride_, size, size);
            get_time(&s2, &u2);
            // Compares the result of the last call of each loop, so the sweep also checks the
            // square sizes it times.
            EXPECT_EQ(dist_org, dist_opt) << size << "x" << size;
            // The middle timestamp ends the scalar loop and starts the optimized one, so nothing
            // else may be placed between the two loops.
            const double time_c = compute_elapsed_ms(s0, u0, s1, u1), time_o = compute_elapsed_ms(s1, u1, s2, u2);
            printf("Average Nanoseconds per Function Call\n");
            // Milliseconds times 10^6 are nanoseconds: 625 ms over 62,500,000 calls prints 10.00.
            printf("    %s  (%dx%d) : %6.2f\n", ref_name, size, size, time_c * 1000000 / num_loop);
            // The ratio is scalar time over optimized time, so a value above 1 means the optimized
            // kernel is faster.
            printf("    %s(%dx%d) : %6.2f   (Comparison: %5.2fx)\n", opt_name, size, size,
                   time_o * 1000000 / num_loop, time_c / time_o);
        }
    }

    // These are byte counts. Code that walks 16-bit samples has to halve them, as FillBuffers()
    // does.
    int32_t  input_size_ = 0, recon_size_ = 0;
    uint8_t *input_ = nullptr, *recon_ = nullptr;
    uint32_t input_stride_ = 0, recon_stride_ = 0;
    uint32_t area_width_ = 0, area_height_ = 0;
};

/* The 8-bit fixture fills alike extremes and random bytes; the 16-bit one
 * opposite 10-bit extremes, or the same random sequence on every call. */
template <typename T>
class SpatialDistortionTest : public SpatialFullDistortionFuncTestBase,
                              public ::testing::WithParamInterface<std::tuple<AreaSize, SpatialDistFunc<T>>> {
  public:
    // The base class depends on T, so GetParam() is reached through this->. The area is set here,
    // before SetUp() allocates, but buffer sizes do not depend on it.
    SpatialDistortionTest() : func_(std::get<1>(this->GetParam())) {
        area_width_  = std::get<0>(std::get<0>(this->GetParam()));
        area_height_ = std::get<1>(std::get<0>(this->GetParam()));
    }

  protected:
    // Tested with a plain if, so both branches are compiled for either T; that is why the buffers
    // are cast explicitly there.
    static constexpr bool kEight = sizeof(T) == 1;

    void SetUp() override { allocate(sizeof(T)); }
    // Fills the whole allocation, padding included. With random data, a kernel that reads past the
    // width into its sum therefore picks up differences that the scalar kernel does not.
    void FillBuffers(int pattern) {
        if (kEight) {
            if (pattern == 2) {
                buf_random_u8(input_, input_size_);
                buf_random_u8(recon_, recon_size_);
            } else {
                // Both buffers get the same byte, so the expected sum is 0 at either extreme.
                memset(input_, pattern ? 255 : 0, input_size_);
                memset(recon_, pattern ? 255 : 0, recon_size_);
            }
            return;
        }
        uint16_t *in = (uint16_t *)input_, *rec = (uint16_t *)recon_;
        // One generator serves both loops, so the reconstruction continues the sequence;
        // restarting it would repeat the input's samples and hide differences.
        RYXRandom rnd(0, 1023);
        // Pattern 0 sets input 0 against reconstruction 1023, and pattern 1 swaps them, so
        // differences of both signs are covered. Each squares to 1046529, and 128x128 of them sum
        // to 17146331136, above the 2^32 limit.
        for (int i = 0; i < input_size_ / 2; ++i) in[i] = pattern == 2 ? (uint16_t)rnd.random() : pattern ? 1023 : 0;
        for (int i = 0; i < recon_size_ / 2; ++i) rec[i] = pattern == 2 ? (uint16_t)rnd.random() : pattern ? 0 : 1023;
    }
    // Has no general definition, only the two specializations below; another sample type would
    // need its own scalar kernel there.
    static SpatialDistFunc<T> reference();
    void RunPatternCheck(int pattern) override {
        const T *in = (const T *)input_, *rec = (const T *)recon_;
        for (int i = 0; i < 10; ++i) {
            FillBuffers(pattern);
            const uint64_t dist_test = func_(in, 0, input_stride_, rec, 0, recon_stride_, area_width_, area_height_);
            // The first pair of parentheses fetches the scalar kernel, the second calls it on the
            // same buffers and area.
            const uint64_t dist_c = reference()(in, 0, input_stride_, rec, 0, recon_stride_, area_width_, area_height_);
            EXPECT_EQ(dist_test, dist_c) << (kEight ? "Compare Spatial distortion result error"
                                                    : "Compare Full distortion kernel 16 bits result error");
        }
    }
    void RunSpeedCheck() override {
        if (!first_area())
            GTEST_SKIP() << "the sweep runs at the first area only";
        // Filled once after the skip, so every size and both kernels are timed on the same data.
        FillBuffers(2);
        speed_sweep<T>(reference(), func_,
                       kEight ? "ryx_spatial_full_distortion_kernel_c" : "ryx_full_distortion_kernel16_bits_c",
                       kEight ? "ryx_spatial_full_distortion_kernel_opt" : "ryx_full_distortion_kernel16_bits_opt");
    }

    SpatialDistFunc<T> func_;
};

// The specializations have to be declared before anything instantiates reference() for their type,
// so they stay above the tests.
template <>
SpatialDistFunc<uint8_t> SpatialDistortionTest<uint8_t>::reference() {
    return ryx_spatial_full_distortion_kernel_c;
}
template <>
SpatialDistFunc<uint16_t> SpatialDistortionTest<uint16_t>::reference() {
    return ryx_full_distortion_kernel16_bits_c;
}

using SpatialFullDistortionKernelFuncTest = SpatialDistortionTest<uint8_t>;
using FullDistortionKernel16BitsFuncTest  = SpatialDistortionTest<uint16_t>;

// Stops gtest from failing the run when the suite has no instantiation. The cost is that losing
// the instantiations below would go unnoticed.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SpatialFullDistortionKernelFuncTest);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FullDistortionKernel16BitsFuncTest);

TEST_P(SpatialFullDistortionKernelFuncTest, Random) { RunPatternCheck(2); }
TEST_P(SpatialFullDistortionKernelFuncTest, ExtremeMin) { RunPatternCheck(0); }
TEST_P(SpatialFullDistortionKernelFuncTest, ExtremeMax) { RunPatternCheck(1); }
// The DISABLED_ prefix keeps the sweep out of normal runs; --gtest_also_run_disabled_tests enables
// it.
TEST_P(SpatialFullDistortionKernelFuncTest, DISABLED_Speed) { RunSpeedCheck(); }

TEST_P(FullDistortionKernel16BitsFuncTest, Random) { RunPatternCheck(2); }
// Unlike its 8-bit namesake this does not expect 0: every sample differs by 1023.
TEST_P(FullDistortionKernel16BitsFuncTest, ExtremeMin) { RunPatternCheck(0); }
TEST_P(FullDistortionKernel16BitsFuncTest, ExtremeMax) { RunPatternCheck(1); }
TEST_P(FullDistortionKernel16BitsFuncTest, DISABLED_Speed) { RunSpeedCheck(); }

// T is deduced from the kernel's signature. Combine yields (area, kernel) tuples in the order the
// fixture's constructor unpacks, one for each of the 27 areas.
template <typename T>
auto over_areas(SpatialDistFunc<T> f) {
    return ::testing::Combine(::testing::ValuesIn(kAreas), ::testing::Values(f));
}

INSTANTIATE_TEST_SUITE_P(SSE4_1, SpatialFullDistortionKernelFuncTest,
                         over_areas(ryx_spatial_full_distortion_kernel_sse4_1));
INSTANTIATE_TEST_SUITE_P(AVX2, SpatialFullDistortionKernelFuncTest,
                         over_areas(ryx_spatial_full_distortion_kernel_avx2));
INSTANTIATE_TEST_SUITE_P(AVX512, SpatialFullDistortionKernelFuncTest,
                         over_areas(ryx_spatial_full_distortion_kernel_avx512));
// Prefixes may repeat across suites because the full test name joins prefix and suite.
INSTANTIATE_TEST_SUITE_P(SSE4_1, FullDistortionKernel16BitsFuncTest,
                         over_areas(ryx_full_distortion_kernel16_bits_sse4_1));
INSTANTIATE_TEST_SUITE_P(AVX2, FullDistortionKernel16BitsFuncTest,
                         over_areas(ryx_full_distortion_kernel16_bits_avx2));

using Dist32Func = void (*)(const int32_t *coeff, uint32_t coeff_stride, const int32_t *recon_coeff,
                            uint32_t recon_coeff_stride, uint64_t pair[2], uint32_t width, uint32_t height);
using CbfZeroFunc = void (*)(const int32_t *coeff, uint32_t coeff_stride, uint64_t pair[2], uint32_t width,
                             uint32_t height);

class FullDistortionKernel32Bits : public ::testing::TestWithParam<Dist32Func> {
  public:
    FullDistortionKernel32Bits() : func_(GetParam()) {}

  protected:
    // The factor 512 is 128 rows times 4 bytes per coefficient, with the stride counted in
    // coefficients.
    void SetUp() override {
        coeff_stride_       = get_random_stride(128, 64);
        recon_coeff_stride_ = get_random_stride(128, 64);
        coeff_              = (int32_t *)malloc(coeff_stride_ * 512);
        recon_coeff_        = (int32_t *)malloc(recon_coeff_stride_ * 512);
        ASSERT_NE(coeff_, nullptr);
        ASSERT_NE(recon_coeff_, nullptr);
    }
    void TearDown() override {
        free(coeff_);
        free(recon_coeff_);
    }
    // The square of the bound 0x20000 is 2^34, so terms near it need 64-bit arithmetic even before
    // summing.
    void FillCoefficients() {
        buf_random_s32_with_max(coeff_, coeff_stride_ * 128, 0x20000);
        buf_random_s32_with_max(recon_coeff_, recon_coeff_stride_ * 128, 0x20000);
    }

    // Nothing initializes these pairs, so the comparison relies on the kernels storing both
    // entries rather than adding to them.
    uint64_t   result_ref[2], result_mod[2];
    Dist32Func func_;
    int32_t   *coeff_ = nullptr, *recon_coeff_ = nullptr;
    uint32_t   coeff_stride_ = 0, recon_coeff_stride_ = 0;
};

// Each of the ten fills serves all 32 * 32 = 1024 areas, since the kernels take the coefficients
// as const.
TEST_P(FullDistortionKernel32Bits, CheckOutput) {
    for (int i = 0; i < 10; ++i) {
        FillCoefficients();
        for (uint32_t w = 4; w <= 128; w += 4) {
            for (uint32_t h = 4; h <= 128; h += 4) {
                ryx_full_distortion_kernel32_bits_c(coeff_, coeff_stride_, recon_coeff_, recon_coeff_stride_,
                                                    result_ref, w, h);
                func_(coeff_, coeff_stride_, recon_coeff_, recon_coeff_stride_, result_mod, w, h);
                // Compares all 16 bytes, so a mismatch in either entry fails.
                EXPECT_EQ(memcmp(result_ref, result_mod, sizeof(result_ref)), 0);
            }
        }
    }
}

class FullDistortionKernelCbfZero32Bits : public ::testing::TestWithParam<CbfZeroFunc> {
  public:
    FullDistortionKernelCbfZero32Bits() : func_(GetParam()) {}

  protected:
    void SetUp() override {
        coeff_stride_ = get_random_stride(128, 64);
        coeff_        = (int32_t *)malloc(coeff_stride_ * 512);
        ASSERT_NE(coeff_, nullptr);
    }
    void TearDown() override { free(coeff_); }
    // At the bound 0x8000 a square is 2^30, so four such coefficients already reach 2^32 and even
    // a 4x4 area can need 64-bit sums.
    void FillCoefficients() { buf_random_u32_with_max((uint32_t *)coeff_, coeff_stride_ * 128, 0x8000); }

    uint64_t    result_ref[2], result_mod[2];
    CbfZeroFunc func_;
    int32_t    *coeff_       = nullptr;
    uint32_t    coeff_stride_ = 0;
};

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FullDistortionKernelCbfZero32Bits);

// Same sweep as the pair above, but the kernel takes no reconstruction, so both entries derive
// from the coefficients alone.
TEST_P(FullDistortionKernelCbfZero32Bits, CheckOutput) {
    for (int i = 0; i < 10; ++i) {
        FillCoefficients();
        for (uint32_t w = 4; w <= 128; w += 4) {
            for (uint32_t h = 4; h <= 128; h += 4) {
                ryx_full_distortion_kernel_cbf_zero32_bits_c(coeff_, coeff_stride_, result_ref, w, h);
                func_(coeff_, coeff_stride_, result_mod, w, h);
                EXPECT_EQ(memcmp(result_ref, result_mod, sizeof(result_ref)), 0);
            }
        }
    }
}

// The kernel is the only parameter here; the areas are looped inside the test, giving one test per
// level.
INSTANTIATE_TEST_SUITE_P(SSE4_1, FullDistortionKernel32Bits,
                         ::testing::Values(ryx_full_distortion_kernel32_bits_sse4_1));
INSTANTIATE_TEST_SUITE_P(AVX2, FullDistortionKernel32Bits, ::testing::Values(ryx_full_distortion_kernel32_bits_avx2));
INSTANTIATE_TEST_SUITE_P(SSE4_1, FullDistortionKernelCbfZero32Bits,
                         ::testing::Values(ryx_full_distortion_kernel_cbf_zero32_bits_sse4_1));
INSTANTIATE_TEST_SUITE_P(AVX2, FullDistortionKernelCbfZero32Bits,
                         ::testing::Values(ryx_full_distortion_kernel_cbf_zero32_bits_avx2));

} // namespace
