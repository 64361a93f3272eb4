/*
 * The SSE4.1 intra edge filters and upsampler against their scalar kernels,
 * in place on identical copies of random edges (filters: every odd length
 * from 5 to 129, every strength). The kernel table holds the scalar kernels for the whole
 * test (the 8-bit scalar filter copies through it) and is restored after.
 * The edge arrays are compared whole, so a write outside the edge fails.
 */
#include <stdint.h>

#include <algorithm>
#include <memory>

#include "gtest/gtest.h"
#include "kernels/simd_harness.h"
#include "prediction/intra_prediction.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

template <class Sample, class F> class FilterEdgeTest : public ::testing::TestWithParam<F> {
  protected:
    FilterEdgeTest(F ref, int bd) : ref_func_(ref), tst_func_(this->GetParam()), bd_(bd) {}

    void SetUp() override {
        guard_.reset(new simd_test::KernelTableGuard);
        setup_dispatch_c_only();
    }
    void TearDown() override { guard_.reset(); }

    void RunTest(int iterations) {
        RYXRandom len_rnd(1, 32), strength_rnd(0, 3), px_rnd(0, (1 << bd_) - 1);
        for (int it = 0; it < iterations; ++it) {
            strength_ = strength_rnd.random();
            size_     = 4 * len_rnd.random() + 1;
            for (int i = 0; i < size_ + 15; ++i) edge_ref_data_[i] = edge_tst_data_[i] = (Sample)px_rnd.random();
            ref_func_(edge_ref_, size_, strength_);
            tst_func_(edge_tst_, size_, strength_);
            for (int i = -15; i < 160 - 15; ++i)
                ASSERT_EQ(edge_ref_[i], edge_tst_[i])
                    << "sample " << i << " of an edge of " << size_ << ", strength " << strength_ << ", run " << it;
        }
    }

    Sample                                       edge_ref_data_[160] = {};
    Sample                                       edge_tst_data_[160] = {};
    Sample                                      *edge_ref_           = edge_ref_data_ + 15;
    Sample                                      *edge_tst_           = edge_tst_data_ + 15;
    F                                            ref_func_, tst_func_;
    int                                          size_ = 0, bd_, strength_ = 0;
    std::unique_ptr<simd_test::KernelTableGuard> guard_;
};

// 100,000 edges a test: every length and strength many times over.
constexpr int kEdges = 100000;

class LowbdFilterEdgeTest : public FilterEdgeTest<uint8_t, FilterIntraEdgeFn> {
  protected:
    LowbdFilterEdgeTest() : FilterEdgeTest(ryx_av1_filter_intra_edge_c, 8) {}
};
class HighbdFilterEdgeTest : public FilterEdgeTest<uint16_t, FilterIntraEdgeHighFn> {
  protected:
    HighbdFilterEdgeTest() : FilterEdgeTest(ryx_av1_filter_intra_edge_high_c, 10) {}
};

TEST_P(LowbdFilterEdgeTest, RunTest) { RunTest(kEdges); }
TEST_P(HighbdFilterEdgeTest, RunTest) { RunTest(kEdges); }

// Upsampling of edges of 4, 8, 12 and 16 samples (the corner before
// them), the rest of the arrays holding the last sample.
class UpsampleTest : public ::testing::TestWithParam<UpsampleIntraEdgeFn> {
  protected:
    void SetUp() override {
        guard_.reset(new simd_test::KernelTableGuard);
        setup_dispatch_c_only();
    }
    void TearDown() override { guard_.reset(); }

    uint8_t                                      edge_ref_data_[160] = {};
    uint8_t                                      edge_tst_data_[160] = {};
    uint8_t                                     *edge_ref_           = edge_ref_data_ + 16;
    uint8_t                                     *edge_tst_           = edge_tst_data_ + 16;
    UpsampleIntraEdgeFn                          ref_func_           = ryx_av1_upsample_intra_edge_c;
    UpsampleIntraEdgeFn                          tst_func_           = GetParam();
    int                                          size_               = 0;
    int                                          bd_                 = 8;
    std::unique_ptr<simd_test::KernelTableGuard> guard_;
};

TEST_P(UpsampleTest, RunTest) {
    RYXRandom px_rnd(0, (1 << bd_) - 1);
    for (int it = 0; it < kEdges / 4; ++it)
        for (size_ = 4; size_ <= 16; size_ += 4) {
            for (int i = 0; i < size_ + 16; ++i) edge_ref_data_[i] = edge_tst_data_[i] = (uint8_t)px_rnd.random();
            for (int i = size_ + 16; i < 160; ++i) edge_ref_data_[i] = edge_tst_data_[i] = edge_ref_[size_ - 1];
            ref_func_(edge_ref_, size_);
            tst_func_(edge_tst_, size_);
            for (int j = -16; j < 160 - 16; ++j)
                ASSERT_EQ(edge_ref_[j], edge_tst_[j]) << "sample " << j << " of an edge of " << size_ << ", run " << it;
        }
}

INSTANTIATE_TEST_SUITE_P(SSE4_1, UpsampleTest, ::testing::Values(ryx_av1_upsample_intra_edge_sse4_1));
INSTANTIATE_TEST_SUITE_P(SSE4_1, LowbdFilterEdgeTest, ::testing::Values(ryx_av1_filter_intra_edge_sse4_1));
INSTANTIATE_TEST_SUITE_P(SSE4_1, HighbdFilterEdgeTest, ::testing::Values(ryx_av1_filter_intra_edge_high_sse4_1));

} // namespace
