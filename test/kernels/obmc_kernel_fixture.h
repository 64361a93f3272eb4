/* The OBMC SAD and variance kernels, each against its scalar kernel on
 * random targets: a prediction at stride 128, a weighted source (sample x
 * weight) and a mask of weights up to 4097, refilled every iteration. */
#ifndef RYX_TEST_OBMC_KERNEL_FIXTURE_H
#define RYX_TEST_OBMC_KERNEL_FIXTURE_H

#include <stdint.h>

#include <tuple>

#include "gtest/gtest.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

/* The 22 block sizes in the order of the parameter lists. */
#define RYX_OBMC_TEST_SIZES(X)                                                                                \
    X(128, 128) X(128, 64) X(64, 128) X(64, 64) X(64, 32) X(32, 64) X(32, 32) X(32, 16) X(16, 32) X(16, 16)    \
    X(16, 8) X(8, 16) X(8, 8) X(8, 4) X(4, 8) X(4, 4) X(4, 16) X(16, 4) X(8, 32) X(32, 8) X(16, 64) X(64, 16)

/* (scalar kernel, kernel under test). */
template <class F> class ObmcKernelTest : public ::testing::TestWithParam<std::tuple<F, F>> {
  protected:
    static constexpr int32_t kStride  = 128;
    static constexpr size_t  kEntries = 128 * 128;
    // The sub-pixel kernels read one row and one column past the block: a
    // 129th row at the 128-row sizes.
    static constexpr size_t kPreBytes = 129 * 128 + 1;

    ObmcKernelTest()
        : rnd_(8, false),
          mask_rnd_(0, 4097),
          ref_func_(std::get<0>(this->GetParam())),
          tst_func_(std::get<1>(this->GetParam())),
          pre_(kPreBytes),
          wsrc_(kEntries),
          mask_(kEntries) {}

    void SetUp() override {
        ASSERT_NE(pre_.get(), nullptr);
        ASSERT_NE(wsrc_.get(), nullptr);
        ASSERT_NE(mask_.get(), nullptr);
    }

    /* Per entry: the prediction, the weighted source's sample, its weight,
     * the mask; then the prediction's bytes past the 128 x 128 area. */
    void fill_obmc_data() {
        for (size_t i = 0; i < kEntries; ++i) {
            pre_[i]          = (uint8_t)rnd_.random();
            const int32_t a  = rnd_.random();
            const int32_t b  = mask_rnd_.random();
            wsrc_[i]         = a * b;
            mask_[i]         = mask_rnd_.random();
        }
        for (size_t i = kEntries; i < kPreBytes; ++i) pre_[i] = (uint8_t)rnd_.random();
    }

    RYXRandom                 rnd_, mask_rnd_;
    F                         ref_func_, tst_func_;
    AlignedTestArray<uint8_t> pre_;
    AlignedTestArray<int32_t> wsrc_, mask_;
};

#endif
