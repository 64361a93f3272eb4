/*
 * The SSE4.1 filter-intra predictor against the scalar predictor: every
 * mode, every transform size up to 32x32, 1000 random edges each (the
 * corner sample included). The two predictions start from different fills
 * and are compared whole, so a sample left unwritten or written past the
 * block fails.
 */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <tuple>
#include <vector>

#include "common/definitions.h"
#include "gtest/gtest.h"
#include "prediction/intra_prediction.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

using FilterIntraFunc = void (*)(uint8_t *dst, ptrdiff_t stride, TxSize tx_size, const uint8_t *above,
                                 const uint8_t *left, int mode);

// Each test covers one mode and one transform size. run_test draws new edges, runs both predictors
// on them and lets check_output compare the two whole buffers.
class FilterIntraPredTest : public ::testing::TestWithParam<std::tuple<FilterIntraMode, uint8_t, FilterIntraFunc>> {
  protected:
    // A constructor can't use ASSERT macros, so failed allocations are left for run_test to catch.
    FilterIntraPredTest()
        : mode_(std::get<0>(GetParam()))
        , tx_size_(std::get<1>(GetParam()))
        , test_func_(std::get<2>(GetParam()))
        , rnd_(8, false)
        , edge_buf_(static_cast<uint8_t *>(aligned_test_memalign(32, 129)))
        , pred_ref_(static_cast<uint8_t *>(aligned_test_memalign(32, kPredBytes)))
        , pred_tst_(static_cast<uint8_t *>(aligned_test_memalign(32, kPredBytes))) {}
    ~FilterIntraPredTest() override {
        aligned_test_free(edge_buf_);
        aligned_test_free(pred_ref_);
        aligned_test_free(pred_tst_);
    }

    // Left column in 0..63, the corner in 64, the above row in 65..128.
    void prepare_buffer() {
        // 129 bytes are 64 for the left column, 1 for the corner and 64 for the above row.
        for (int i = 0; i < 129; ++i) edge_buf_[i] = (uint8_t)rnd_.random();
    }

    void run_test(int count) {
        ASSERT_TRUE(edge_buf_ && pred_ref_ && pred_tst_);
        const int w = Tx_Width[tx_size_], h = Tx_Height[tx_size_];
        // Filled once, not per iteration: the bytes past the block must keep 0xFF through all
        // iterations.
        memset(pred_ref_, 0x00, kPredBytes);
        memset(pred_tst_, 0xFF, kPredBytes);
        for (int i = 0; i < count; ++i) {
            prepare_buffer();
            // The above pointer starts at 65, so above[-1] is the corner at 64. With the stride
            // equal to w the block is packed into the first w * h bytes.
            ryx_av1_filter_intra_predictor_c(pred_ref_, w, (TxSize)tx_size_, edge_buf_ + 65, edge_buf_, mode_);
            test_func_(pred_tst_, w, (TxSize)tx_size_, edge_buf_ + 65, edge_buf_, mode_);
            check_output(i, w, h);
        }
    }

    // The two memcmp calls settle the normal case; the loops run only after a mismatch, to name
    // the first bad position. A failed ASSERT leaves this function only, and run_test goes on with
    // the next edges.
    void check_output(int test_num, int w, int h) {
        static const std::vector<uint8_t> untouched(kPredBytes, 0xFF);
        if (!memcmp(pred_tst_, pred_ref_, w * h) &&
            !memcmp(pred_tst_ + w * h, untouched.data(), kPredBytes - w * h))
            return;
        for (int i = 0; i < w * h; ++i)
            ASSERT_EQ(pred_tst_[i], pred_ref_[i])
                << "Error at position: " << i << " Tx size: " << w << "x" << h << " Test number: " << test_num;
        for (int i = w * h; i < kPredBytes; ++i)
            ASSERT_EQ(pred_tst_[i], 0xFF) << "written past the block at " << i << " Test number: " << test_num;
    }

    // Must exceed the largest block: 32x32 takes 1024 bytes and leaves 3072 to detect overruns.
    static constexpr int kPredBytes = 4096;
    FilterIntraMode      mode_;
    uint8_t              tx_size_;
    FilterIntraFunc      test_func_;
    RYXRandom            rnd_;
    uint8_t             *edge_buf_, *pred_ref_, *pred_tst_;
};

TEST_P(FilterIntraPredTest, RunCheckOutput) { run_test(1000); }

const FilterIntraMode kModes[]   = {FILTER_DC_PRED, FILTER_V_PRED, FILTER_H_PRED, FILTER_D157_PRED,
                                    FILTER_PAETH_PRED};
// Stored as uint8_t to match the tuple and cast back to TxSize at the calls. No side is longer
// than 32.
const uint8_t         kTxSizes[] = {TX_4X4,  TX_8X8,  TX_16X16, TX_32X32, TX_4X8,  TX_8X4,  TX_8X16,
                                    TX_16X8, TX_16X32, TX_32X16, TX_4X16, TX_16X4, TX_8X32, TX_32X8};

// Five modes times 14 sizes make 70 tests.
INSTANTIATE_TEST_SUITE_P(SSE4_1, FilterIntraPredTest,
                         ::testing::Combine(::testing::ValuesIn(kModes), ::testing::ValuesIn(kTxSizes),
                                            ::testing::Values(ryx_av1_filter_intra_predictor_sse4_1)));

} // namespace
