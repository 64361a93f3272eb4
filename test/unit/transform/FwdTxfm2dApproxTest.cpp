/*
 * Partial-output forward 2-D transforms: the N2 and N4 kernels equal the
 * full-output kernel exactly inside their top-left corner (half or quarter of
 * each side) and are exactly 0 everywhere else, for every size and every type
 * the transform tests exercise, at 8 and 10 bits. The tested kernel table is
 * a parameter, so another instruction set's kernels are one more
 * instantiation.
 */
#include <tuple>
#include <vector>

#include "support/fwd_txfm2d_test_tables.h"
#include "gtest/gtest.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"
#include "transform/transforms.h"

namespace {

using fwd_txfm_test::tx_type_valid_for_size;

/* (TxSize, 2-D type, coefficient shape, tested kernel table) */
typedef std::tuple<uint8_t, uint8_t, UD_TRANS_COEFF_SHAPE, const FwdTxfm2dFunc *> FwdTxfm2dApproxParam;

std::vector<FwdTxfm2dApproxParam> gen_params(UD_TRANS_COEFF_SHAPE shape, const FwdTxfm2dFunc *table) {
    std::vector<FwdTxfm2dApproxParam> params;
    for (int s = 0; s < TX_SIZES_ALL; ++s)
        for (int t = 0; t < TX_TYPES; ++t)
            if (tx_type_valid_for_size(t, s))
                params.push_back(FwdTxfm2dApproxParam((uint8_t)s, (uint8_t)t, shape, table));
    return params;
}

class FwdTxfm2dApproxTest : public ::testing::TestWithParam<FwdTxfm2dApproxParam> {
  public:
    FwdTxfm2dApproxTest()
        : tx_size_(std::get<0>(GetParam())), tx_type_(std::get<1>(GetParam())), shape_(std::get<2>(GetParam())),
          tested_table_(std::get<3>(GetParam())) {}

    void SetUp() override {
        ASSERT_TRUE(input_test_.get() && output_test_.get() && input_ref_.get() && output_ref_.get());
    }

    void run_fwd_accuracy_check() {
        const int           width = Tx_Width[tx_size_], height = Tx_Height[tx_size_];
        const FwdTxfm2dFunc full = fwd_txfm_test::fwd_txfm2d_c_table[tx_size_], tested = tested_table_[tx_size_];
        if (!tested)
            return; // no kernel of this size in the table
        int kept_w, kept_h;
        switch (shape_) {
        case COEFF_SHAPE_N2: kept_w = width / 2, kept_h = height / 2; break;
        case COEFF_SHAPE_N4: kept_w = width / 4, kept_h = height / 4; break;
        default: FAIL() << "Shape not supported by tests.";
        }
        for (int bd : {8, 10}) {
            RYXRandom rnd(bd, true);
            for (int loop = 0; loop < 100; ++loop) {
                for (int j = 0; j < width * height; ++j) {
                    input_test_[j] = input_ref_[j] = (int16_t)rnd.random();
                    output_ref_[j]                 = 0;
                    output_test_[j]                = 255;
                }
                full(input_ref_.get(), output_ref_.get(), width, (TxfmType)tx_type_, (uint8_t)bd);
                tested(input_test_.get(), output_test_.get(), width, (TxfmType)tx_type_, (uint8_t)bd);
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) {
                        if (x < kept_w && y < kept_h) {
                            ASSERT_EQ(output_ref_[y * width + x], output_test_[y * width + x])
                                << " y: " << y << " x: " << x;
                        } else {
                            ASSERT_EQ(output_test_[y * width + x], 0) << " y: " << y << " x: " << x;
                        }
                    }
            }
        }
    }

  protected:
    uint8_t              tx_size_;
    uint8_t              tx_type_;
    UD_TRANS_COEFF_SHAPE shape_;
    const FwdTxfm2dFunc *tested_table_;
    AlignedTestArray<int16_t> input_test_{8192 / 2}, input_ref_{32768 / 2};
    AlignedTestArray<int32_t> output_test_{16384 / 4}, output_ref_{32768 / 4};
};

TEST_P(FwdTxfm2dApproxTest, run_fwd_accuracy_check) { run_fwd_accuracy_check(); }

INSTANTIATE_TEST_SUITE_P(N2, FwdTxfm2dApproxTest,
                         ::testing::ValuesIn(gen_params(COEFF_SHAPE_N2, fwd_txfm_test::fwd_txfm2d_n2_c_table)));
INSTANTIATE_TEST_SUITE_P(N4, FwdTxfm2dApproxTest,
                         ::testing::ValuesIn(gen_params(COEFF_SHAPE_N4, fwd_txfm_test::fwd_txfm2d_n4_c_table)));

} // namespace
