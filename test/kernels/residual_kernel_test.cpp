/*
 * Residual kernels against their scalar kernels on 22 block areas and three
 * fills (zero, largest minus zero, random). Both outputs start from the same
 * random content and are compared whole, so writes past the area fail; the
 * kernel then runs again over the complement of that content, so a sample of
 * the area it does not write fails too.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <tuple>
#include <vector>

#include "base/threads.h"
#include "dsp/residual.h"
#include "gtest/gtest.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

// PATTERN_MAX sets the input to the largest sample and the prediction to 0: a residual of 255 for
// 8-bit samples, and 65535 wrapped to -1 for 16-bit ones.
enum TestPattern { PATTERN_ZERO, PATTERN_MAX, PATTERN_RANDOM };

using AreaSize = std::tuple<uint32_t, uint32_t>;
// One signature for both sample sizes, so a single fixture serves the 8-bit and the 16-bit
// kernels.
template <typename T>
using ResidualFunc = void (*)(const T *input, uint32_t input_stride, const T *pred, uint32_t pred_stride,
                              int16_t *residual, uint32_t residual_stride, uint32_t width, uint32_t height);

// Width comes first. No side may exceed 128, because the strides and test_size_ of the fixture are
// built on that.
const std::vector<AreaSize> kAreas = {
    AreaSize(4, 4),     AreaSize(8, 4),    AreaSize(4, 8),   AreaSize(8, 8),   AreaSize(16, 16), AreaSize(16, 4),
    AreaSize(4, 16),    AreaSize(8, 16),   AreaSize(16, 8),  AreaSize(32, 32), AreaSize(8, 32),  AreaSize(32, 16),
    AreaSize(32, 8),    AreaSize(16, 32),  AreaSize(64, 16), AreaSize(16, 64), AreaSize(64, 64), AreaSize(32, 64),
    AreaSize(64, 32),   AreaSize(128, 128), AreaSize(128, 64), AreaSize(64, 128)};
const TestPattern kPatterns[] = {PATTERN_ZERO, PATTERN_MAX, PATTERN_RANDOM};

// Holds one area, one fill and one kernel under test. A test calls prepare_data() first and then
// check() with the scalar kernel of the same sample type.
template <typename T>
class ResidualKernelTest : public ::testing::TestWithParam<std::tuple<AreaSize, TestPattern, ResidualFunc<T>>> {
  public:
    using Param = std::tuple<AreaSize, TestPattern, ResidualFunc<T>>;
    // The tuple order (area, pattern, kernel) has to match the order in params(). GetParam needs
    // this-> because the base class depends on T.
    ResidualKernelTest()
        : test_pattern_(std::get<1>(this->GetParam())),
          area_width_(std::get<0>(std::get<0>(this->GetParam()))),
          area_height_(std::get<1>(std::get<0>(this->GetParam()))),
          test_func_(std::get<2>(this->GetParam())) {}

  protected:
    void SetUp() override {
        // 8-bit inputs are requested with 8-byte alignment and the other buffers with 16, so a
        // kernel may not count on more than that.
        input_        = (T *)aligned_test_memalign(sizeof(T) == 1 ? 8 : 16, test_size_ * sizeof(T));
        pred_         = (T *)aligned_test_memalign(sizeof(T) == 1 ? 8 : 16, test_size_ * sizeof(T));
        residual_ref_ = (int16_t *)aligned_test_memalign(16, test_size_ * sizeof(int16_t));
        residual_tst_ = (int16_t *)aligned_test_memalign(16, test_size_ * sizeof(int16_t));
        // A failed ASSERT here makes GoogleTest skip the test body but still run TearDown, which
        // is why that checks each pointer before freeing it.
        ASSERT_TRUE(input_ && pred_ && residual_ref_ && residual_tst_) << "allocation failed";
    }
    void TearDown() override {
        for (void *p : {(void *)input_, (void *)pred_, (void *)residual_ref_, (void *)residual_tst_})
            if (p)
                aligned_test_free(p);
    }
    virtual void prepare_data() {
        // The complement is computed as an int; the cast back gives 255 or 65535.
        const T max = (T)~(T)0;
        if (test_pattern_ == PATTERN_RANDOM) {
            // The random fill covers the whole buffer, so a kernel that reads from a wrong row or
            // column finds different samples there.
            buf_random_void(input_, test_size_ * sizeof(T));
            buf_random_void(pred_, test_size_ * sizeof(T));
        } else {
            for (uint32_t i = 0; i < test_size_; ++i) {
                input_[i] = test_pattern_ == PATTERN_MAX ? max : 0;
                pred_[i]  = 0;
            }
        }
    }
    void run_reference(ResidualFunc<T> ref) {
        ref(input_, input_stride_, pred_, pred_stride_, residual_ref_, residual_stride_, area_width_, area_height_);
    }
    void run_test() {
        test_func_(input_, input_stride_, pred_, pred_stride_, residual_tst_, residual_stride_, area_width_,
                   area_height_);
    }
    uint32_t count_mismatches(const int16_t *want) const {
        uint32_t mismatched_count_ = 0;
        // The count runs over the whole buffer, so samples outside the area weigh as much as those
        // inside.
        for (uint32_t i = 0; i < test_size_; ++i) mismatched_count_ += want[i] != residual_tst_[i];
        return mismatched_count_;
    }
    /* Same start as the reference: equal everywhere. Complemented start:
     * the area equal to the reference, the rest still complemented. */
    void check(ResidualFunc<T> ref) {
        // One random start is kept for both passes, since the second needs its complement.
        std::vector<int16_t> start(test_size_);
        buf_random_s16(start.data(), test_size_);
        memcpy(residual_ref_, start.data(), test_size_ * sizeof(int16_t));
        memcpy(residual_tst_, start.data(), test_size_ * sizeof(int16_t));
        run_reference(ref);
        run_test();
        const uint32_t mismatched_count_ = count_mismatches(residual_ref_);
        EXPECT_EQ(0u, mismatched_count_) << "compare residual result error"
                                         << "in test area for " << mismatched_count_ << " times";
        std::vector<int16_t> want(test_size_);
        for (uint32_t i = 0; i < test_size_; ++i) {
            // The index is split into column and row by the stride. For a 4x4 area, 131 is column
            // 3 of row 1 and inside, while 132 is column 4 and outside.
            const bool in_area = i % residual_stride_ < area_width_ && i / residual_stride_ < area_height_;
            // A value never equals its complement (5 becomes -6), so an unwritten sample can match
            // the reference in at most one of the two passes.
            want[i]            = in_area ? residual_ref_[i] : (int16_t)~start[i];
            // This overwrites the first result, so it has to come after the first comparison.
            residual_tst_[i]   = (int16_t)~start[i];
        }
        // The reference does not run again; residual_ref_ still holds its output from the first
        // pass.
        run_test();
        EXPECT_EQ(0u, count_mismatches(want.data())) << "complemented output: samples left unwritten or written";
    }

    TestPattern     test_pattern_;
    uint32_t        area_width_, area_height_;
    ResidualFunc<T> test_func_;
    uint32_t        input_stride_ = 128, pred_stride_ = 128, residual_stride_ = 128;
    T              *input_ = nullptr, *pred_ = nullptr;
    int16_t        *residual_ref_ = nullptr, *residual_tst_ = nullptr;
    // Counted in samples: 128 rows at the stride of 128, just enough for the 128x128 area.
    uint32_t        test_size_ = 128 * 128;
};

using ResidualKernel8BitTest  = ResidualKernelTest<uint8_t>;
using ResidualKernel16BitTest = ResidualKernelTest<uint16_t>;
// GoogleTest reports a parameterised suite without an instantiation as a failure; this waives that
// for the 16-bit suite.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ResidualKernel16BitTest);

TEST_P(ResidualKernel8BitTest, MatchTest) {
    prepare_data();
    check(ryx_residual_kernel8bit_c);
}

/* 10^8 samples per kernel; the clock stops before the comparison. */
TEST_P(ResidualKernel8BitTest, DISABLED_SpeedTest) {
    // The work is about equal for each area: 4x4 runs 6250000 times and 128x128 runs 6103 times,
    // rounded down.
    const uint64_t num_loop = 100000000ull / (area_width_ * area_height_);
    prepare_data();
    int64_t s0, u0, s1, u1, s2, u2;
    get_time(&s0, &u0);
    for (uint64_t i = 0; i < num_loop; ++i) run_reference(ryx_residual_kernel8bit_c);
    get_time(&s1, &u1);
    const double time_c = compute_elapsed_ms(s0, u0, s1, u1);
    // Fresh random content means that the check below can pass only on what the tested kernel
    // writes.
    buf_random_s16(residual_tst_, test_size_);
    // The clock is read again so that the refill is not charged to the tested kernel.
    get_time(&s1, &u1);
    for (uint64_t i = 0; i < num_loop; ++i) run_test();
    get_time(&s2, &u2);
    const double time_o = compute_elapsed_ms(s1, u1, s2, u2);
    // Only the area is compared, as the two buffers were not given the same content outside it.
    uint32_t     mismatched = 0;
    for (uint32_t r = 0; r < area_height_; ++r)
        for (uint32_t c = 0; c < area_width_; ++c)
            mismatched += residual_ref_[r * residual_stride_ + c] != residual_tst_[r * residual_stride_ + c];
    EXPECT_EQ(0u, mismatched);
    // The printed figure is scalar time over tested time, so above 1 the tested kernel is faster.
    printf("ryx_residual_kernel8bit(%3dx%3d): %6.2f\n", area_width_, area_height_, time_c / time_o);
}

TEST_P(ResidualKernel16BitTest, MatchTest) {
    prepare_data();
    check(ryx_residual_kernel16bit_c);
}

template <typename T>
auto params(ResidualFunc<T> f) {
    // The full product: 22 areas by 3 fills give 66 tests for each kernel.
    return ::testing::Combine(::testing::ValuesIn(kAreas), ::testing::ValuesIn(kPatterns), ::testing::Values(f));
}

INSTANTIATE_TEST_SUITE_P(SSE4_1, ResidualKernel8BitTest, params<uint8_t>(ryx_residual_kernel8bit_sse4_1));
INSTANTIATE_TEST_SUITE_P(AVX2, ResidualKernel8BitTest, params<uint8_t>(ryx_residual_kernel8bit_avx2));
INSTANTIATE_TEST_SUITE_P(AVX512, ResidualKernel8BitTest, params<uint8_t>(ryx_residual_kernel8bit_avx512));
INSTANTIATE_TEST_SUITE_P(SSE2, ResidualKernel16BitTest, params<uint16_t>(ryx_residual_kernel16bit_sse2));
INSTANTIATE_TEST_SUITE_P(AVX2, ResidualKernel16BitTest, params<uint16_t>(ryx_residual_kernel16bit_avx2));

} // namespace
