/*
 * Forward 1-D transforms against the double-precision reference: every
 * output of 5000 random blocks of [-1024, 1023] lies within the bound of the
 * rounded reference value.
 */
#include <math.h>
#include <stdlib.h>

#include <tuple>

#include "gtest/gtest.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"
#include "transform/transforms.h"

namespace {

using ryx_av1_test_tool::get_reference_txfm_type;
using ryx_av1_test_tool::reference_txfm_1d;

/* (1-D transform type, largest allowed error) */
typedef std::tuple<Txfm1dType, int> AV1FwdTxfm1dParam;

// Every entry is 20, so the kernel gets the same range whichever stage it looks up.
const int8_t kStageRanges[12] = {20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20};

class AV1FwdTxfm1dTest : public ::testing::TestWithParam<AV1FwdTxfm1dParam> {
  public:
    // Takes the bound and the type from the parameter tuple and derives the length from the type,
    // so a parameter row cannot pair a type with the wrong length.
    AV1FwdTxfm1dTest()
        : max_error_(std::get<1>(GetParam())), txfm_type_(std::get<0>(GetParam())),
          txfm_size_(ryx_av1_test_tool::get_txfm1d_size(txfm_type_)) {}

    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the check below never
        // touches a null buffer.
        ASSERT_TRUE(input_test_.get() && output_test_.get() && input_ref_.get() && output_ref_.get());
    }

    void run_fwd_accuracy_check() {
        // Eleven bits with sign give the input range [-1024, 1023].
        RYXRandom      rnd(11, true);
        const TxfmFunc fwd = ryx_av1_fwd_txfm_type_to_func(txfm_type_);
        // The lookup returns null for a type code it does not know, so this must come before the
        // first call through the pointer.
        ASSERT_NE(fwd, nullptr);
        for (int ti = 0; ti < 5000; ++ti) {
            for (int i = 0; i < txfm_size_; ++i) {
                const int v     = rnd.random();
                input_test_[i]  = v;
                input_ref_[i]   = v;
                // The two outputs start from different values, so a side that leaves its output
                // unwritten does not match the other by chance.
                output_test_[i] = 0;
                output_ref_[i]  = 255.0;
            }
            fwd(input_test_.get(), output_test_.get(), 14, kStageRanges);
            reference_txfm_1d(get_reference_txfm_type(txfm_type_), input_ref_.get(), output_ref_.get(), txfm_size_);
            for (int ni = 0; ni < txfm_size_; ++ni) {
                // The reference is rounded before the difference is taken: for 70.71 it counts as
                // 71, and an output of 70 is an error of 1.
                ASSERT_LE(abs(output_test_[ni] - static_cast<int32_t>(round(output_ref_[ni]))), max_error_)
                    << "tx_size: " << txfm_size_ << "tx_type: " << txfm_type_;
            }
        }
    }

  protected:
    int        max_error_;
    Txfm1dType txfm_type_;
    // Initialised from txfm_type_, so it must stay declared after it: members are initialised in
    // declaration order.
    int        txfm_size_;
    // 64 elements hold the longest 1-D transform; shorter ones use the front of each buffer.
    AlignedTestArray<int32_t> input_test_{64}, output_test_{64};
    AlignedTestArray<double>  input_ref_{64}, output_ref_{64};
};

TEST_P(AV1FwdTxfm1dTest, run_fwd_accuracy_check) { run_fwd_accuracy_check(); }

INSTANTIATE_TEST_SUITE_P(TX, AV1FwdTxfm1dTest, ::testing::ValuesIn(ryx_av1_test_tool::txfm1d_test_rows(7)));

INSTANTIATE_TEST_SUITE_P(TXMore, AV1FwdTxfm1dTest, ::testing::ValuesIn(ryx_av1_test_tool::txfm1d_more_test_rows(7)));

} // namespace
