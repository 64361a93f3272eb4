/*
 * Forward then inverse 1-D transform: the input comes back, scaled by the
 * transform length, within the bound after the scale is shifted out.
 */
#include <stdlib.h>

#include <tuple>

#include "gtest/gtest.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"
#include "transform/transforms.h"

namespace {

using ryx_av1_test_tool::get_msb;

/* (1-D transform type, largest allowed error) */
typedef std::tuple<Txfm1dType, int> AV1InvTxfm1dParam;

const int8_t kStageRanges[12] = {20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20};

class AV1InvTxfm1dTest : public ::testing::TestWithParam<AV1InvTxfm1dParam> {
  public:
    // The length follows from the type, so txfm_size_ must stay declared after txfm_type_.
    AV1InvTxfm1dTest()
        : max_error_(std::get<1>(GetParam())), txfm_type_(std::get<0>(GetParam())),
          txfm_size_(ryx_av1_test_tool::get_txfm1d_size(txfm_type_)) {}

    void SetUp() override { ASSERT_TRUE(input_.get() && output_.get() && inv_output_.get()); }

    void run_inv_accuracy_check() {
        // Ten bits with sign give inputs in [-512, 511].
        RYXRandom      rnd(10, true);
        const TxfmFunc fwd = ryx_av1_fwd_txfm_type_to_func(txfm_type_);
        const TxfmFunc inv = ryx_av1_inv_txfm_type_to_func(txfm_type_);
        // Both lookups are checked before the loop, because each returned pointer is called
        // without a further test.
        ASSERT_TRUE(fwd && inv);
        for (int loop = 0; loop < 5000; ++loop) {
            for (int i = 0; i < txfm_size_; ++i) {
                input_[i]      = rnd.random();
                output_[i]     = 0;
                inv_output_[i] = 255;
            }
            fwd(input_.get(), output_.get(), 12, kStageRanges);
            // Reads the coefficients the forward call has just written, so the order matters. Both
            // directions use the same cosine precision of 12 bits.
            inv(output_.get(), inv_output_.get(), 12, kStageRanges);
            for (int ni = 0; ni < txfm_size_; ++ni) {
                // The shift takes out a gain of half the length. For 8 points get_msb gives 3 and
                // the shift is 2, so an input of 100 should come back as about 400 and is compared
                // as 100. EXPECT lets the remaining samples and blocks run after a miss.
                EXPECT_LE(abs(input_[ni] - ryx_av1_test_tool::round_shift(inv_output_[ni], get_msb(txfm_size_) - 1)),
                          max_error_)
                    << "inv txfm type " << txfm_type_ << " size " << txfm_size_ << " loop: " << loop;
            }
        }
    }

  protected:
    int        max_error_;
    Txfm1dType txfm_type_;
    int        txfm_size_;
    // 64 elements cover the longest transform; output_ carries the coefficients from the forward
    // to the inverse kernel.
    AlignedTestArray<int32_t> input_{64}, output_{64}, inv_output_{64};
};

TEST_P(AV1InvTxfm1dTest, run_inv_accuracy_check) { run_inv_accuracy_check(); }

INSTANTIATE_TEST_SUITE_P(TX, AV1InvTxfm1dTest, ::testing::ValuesIn(ryx_av1_test_tool::txfm1d_test_rows(2)));

INSTANTIATE_TEST_SUITE_P(TXMore, AV1InvTxfm1dTest, ::testing::ValuesIn(ryx_av1_test_tool::txfm1d_more_test_rows(2)));

} // namespace
