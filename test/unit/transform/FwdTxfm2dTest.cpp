/*
 * Accuracy of the forward 2-D transforms: every size and every type the
 * transform tests exercise, against the double-precision reference scaled to
 * the library's output scale. The largest difference, divided back by the
 * scale, stays within the size's bound. The kernel table is a parameter, so
 * another instruction set's kernels are one more instantiation.
 */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <tuple>
#include <utility>
#include <vector>

#include "support/fwd_txfm2d_test_tables.h"
#include "gtest/gtest.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"
#include "transform/transforms.h"

namespace {

using fwd_txfm_test::tx_type_valid_for_size;
using ryx_av1_test_tool::get_reference_scale_factor;
using ryx_av1_test_tool::reference_txfm_2d;

/* (TxSize, 2-D type, largest allowed error, bit depth, kernel table) */
typedef std::tuple<uint8_t, uint8_t, double, int, const FwdTxfm2dFunc *> AV1FwdTxfm2dParam;

const double kMaxError[TX_SIZES_ALL] = {3, 5, 11, 70, 64, 3.9, 4.3, 12, 12, 32, 46, 136, 136, 5, 6, 21, 13, 30, 41};

std::vector<AV1FwdTxfm2dParam> gen_fwd_txfm2d_params(const FwdTxfm2dFunc *table) {
    std::vector<AV1FwdTxfm2dParam> params;
    for (int s = 0; s < TX_SIZES_ALL; ++s)
        for (int t = 0; t < TX_TYPES; ++t)
            if (tx_type_valid_for_size(t, s))
                params.push_back(AV1FwdTxfm2dParam((uint8_t)s, (uint8_t)t, kMaxError[s], 10, table));
    return params;
}

/* AV1 codes at most 32 x 32 coefficients: both outputs keep only that corner,
 * packed with stride 32 when the block is 64 wide. */
template <class T> void keep_32x32_coeffs(T *out, int w, int h) {
    if (w == 64) {
        for (int r = 0; r < (h < 32 ? h : 32); ++r)
            for (int c = 32; c < 64; ++c) out[r * 64 + c] = 0;
        if (h == 64)
            for (int i = 32 * 64; i < 64 * 64; ++i) out[i] = 0;
        for (int r = 1; r < (h < 32 ? h : 32); ++r) memmove(out + r * 32, out + r * 64, 32 * sizeof(T));
    } else if (h == 64 && (w == 32 || w == 16)) {
        for (int i = 32 * w; i < 64 * w; ++i) out[i] = 0;
    }
}

class AV1FwdTxfm2dTest : public ::testing::TestWithParam<AV1FwdTxfm2dParam> {
  public:
    AV1FwdTxfm2dTest()
        : max_error_(std::get<2>(GetParam())), tx_size_(std::get<0>(GetParam())), tx_type_(std::get<1>(GetParam())),
          bd_(std::get<3>(GetParam())), kernel_(std::get<4>(GetParam())[tx_size_]) {
        ryx_av1_fwd_txfm2d_cfg_init((TxfmType)tx_type_, (TxSize)tx_size_, &cfg_);
    }

    void SetUp() override {
        ASSERT_TRUE(input_test_.get() && output_test_.get() && input_ref_.get() && output_ref_.get());
    }

    void run_fwd_accuracy_check() {
        if (!kernel_)
            return; // no kernel of this size in the table
        RYXRandom rnd(bd_, false);
        const int w = Tx_Width[cfg_.size], h = Tx_Height[cfg_.size];
        scale_factor_ = get_reference_scale_factor(cfg_, w, h);
        for (int loop = 0; loop < 1000; ++loop) {
            for (int j = 0; j < w * h; ++j) {
                input_test_[j]  = (int16_t)rnd.random();
                input_ref_[j]   = input_test_[j];
                output_ref_[j]  = 0.0;
                output_test_[j] = 255;
            }
            kernel_(input_test_.get(), output_test_.get(), w, (TxfmType)tx_type_, (uint8_t)bd_);
            flip_input(w, h);
            reference_txfm_2d(input_ref_.get(), output_ref_.get(), tx_type_, tx_size_, scale_factor_);
            keep_32x32_coeffs(output_test_.get(), w, h);
            keep_32x32_coeffs(output_ref_.get(), w, h);
            double test_max_error = 0;
            for (int j = 0; j < w * h; ++j) {
                const double d = fabs(output_test_[j] - round(output_ref_[j]));
                if (d > test_max_error)
                    test_max_error = d;
            }
            test_max_error /= scale_factor_;
            ASSERT_GE(max_error_, test_max_error)
                << "fwd txfm 2d test tx_type: " << (int)tx_type_ << " tx_size: " << (int)tx_size_ << " bd: " << bd_
                << " loop: " << loop;
        }
    }

  protected:
    /* The reference sees the input as the library's flips read it. */
    void flip_input(int w, int h) {
        if (cfg_.flip_horizontal)
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w / 2; ++c) std::swap(input_ref_[r * w + c], input_ref_[r * w + w - 1 - c]);
        if (cfg_.flip_vertical)
            for (int r = 0; r < h / 2; ++r)
                for (int c = 0; c < w; ++c) std::swap(input_ref_[r * w + c], input_ref_[(h - 1 - r) * w + c]);
    }

    double        max_error_;
    uint8_t       tx_size_;
    uint8_t       tx_type_;
    int           bd_;
    FwdTxfm2dFunc kernel_;
    double        scale_factor_ = 0;
    Txfm2dConfig  cfg_;
    AlignedTestArray<int16_t> input_test_{64 * 64};
    AlignedTestArray<int32_t> output_test_{64 * 64};
    AlignedTestArray<double>  input_ref_{64 * 64}, output_ref_{64 * 64};
};

TEST_P(AV1FwdTxfm2dTest, run_fwd_accuracy_check) { run_fwd_accuracy_check(); }

INSTANTIATE_TEST_SUITE_P(TX, AV1FwdTxfm2dTest,
                         ::testing::ValuesIn(gen_fwd_txfm2d_params(fwd_txfm_test::fwd_txfm2d_c_table)));

} // namespace
