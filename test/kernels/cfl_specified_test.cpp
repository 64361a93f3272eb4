/*
 * Chroma from luma, AVX2 against the scalar kernels: prediction at 8 and 10
 * bits over every transform size up to 32x32 and every alpha from -16 to
 * 16 (signed AC values, the DC prediction and the output one block), 4:2:0
 * luma subsampling over every block size, and the per-size average
 * removal. Buffers are compared whole, so writes outside the block fail.
 */
#include <stdint.h>
#include <string.h>

#include <string>
#include <tuple>

#include "common/definitions.h"
#include "gtest/gtest.h"
#include "kernels/simd_harness.h"
#include "prediction/intra_prediction.h"
#include "support/test_buffer_utils.h"

namespace {

// Runs an AVX2 kernel and its scalar counterpart on identical random input and compares the
// results. Each fixture gets the AVX2 side through the test parameter and the scalar side through
// its constructor, so another instruction set needs only another instantiation. Prediction and
// subsampling share templated bodies over the sample type, with thin 8-bit and high-bit-depth
// subclasses that bind the reference kernel and the sample range. Both output buffers must start
// out equal, because the comparisons also cover entries that no kernel is meant to touch.
constexpr int c_stride = CFL_BUF_LINE;

// GTEST_SKIP returns only from this helper. It has to be called from SetUp, where a recorded skip
// keeps googletest from running the test body and thus the AVX2 code.
void skip_without_avx2() {
    if (!simd_test::cpu_has_level(simd_test::Level::AVX2))
        GTEST_SKIP() << "the processor lacks AVX2";
}

template <class Sample, class F> class CflPredTest : public ::testing::TestWithParam<F> {
  protected:
    // The parameter is already set when googletest constructs the fixture, so GetParam works here.
    // It needs this-> because the base class depends on a template argument.
    CflPredTest(F ref, int bd) : ref_func_(ref), tst_func_(this->GetParam()), bd_(bd) {}
    void SetUp() override { skip_without_avx2(); }

    void RunMatchTest() {
        // The AC generator is given 12 bits for 8-bit video and 14 for 10-bit: three fraction bits
        // on top of the sample depth, and one for the sign.
        RYXRandom ac_rnd(bd_ + 4, true), dc_rnd(8, false);
        for (int tx = 0; tx < TX_SIZES_ALL; ++tx) {
            const int w = Tx_Width[tx], h = Tx_Height[tx];
            // The buffers hold 32 rows, so sizes with a 64 side are passed over.
            if (w > 32 || h > 32)
                continue;
            // Clearing all three for each size removes what the previous size left and makes both
            // outputs equal outside the new block, which the full comparison below relies on.
            memset(pred_buf_q3_, 0, sizeof(pred_buf_q3_));
            memset(dst_buf_ref_, 0, sizeof(dst_buf_ref_));
            memset(dst_buf_tst_, 0, sizeof(dst_buf_tst_));
            // Alpha is in eighths, so -16 to 16 covers factors from -2.0 to 2.0, with 0 among
            // them.
            for (int alpha_q3 = -16; alpha_q3 <= 16; ++alpha_q3) {
                const Sample dc = (Sample)dc_rnd.random();
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        // The kernels get no stride for the AC values, so the rows must lie
                        // CFL_BUF_LINE entries apart.
                        pred_buf_q3_[y * c_stride + x] = (int16_t)ac_rnd.random();
                        // The same pointer is passed as prediction and as output, so each call
                        // overwrites its own DC input. The block therefore has to be refilled in
                        // both buffers before every alpha.
                        dst_buf_ref_[y * c_stride + x] = dst_buf_tst_[y * c_stride + x] = dc;
                    }
                ref_func_(pred_buf_q3_, dst_buf_ref_, c_stride, dst_buf_ref_, c_stride, alpha_q3, bd_, w, h);
                tst_func_(pred_buf_q3_, dst_buf_tst_, c_stride, dst_buf_tst_, c_stride, alpha_q3, bd_, w, h);
                for (int y = 0; y < 32; ++y)
                    for (int x = 0; x < c_stride; ++x)
                        ASSERT_EQ(dst_buf_ref_[y * c_stride + x], dst_buf_tst_[y * c_stride + x])
                            << "tx_size: " << tx << " alpha_q3 " << alpha_q3 << " expect "
                            << (int)dst_buf_ref_[y * c_stride + x] << " got " << (int)dst_buf_tst_[y * c_stride + x]
                            << " at [ " << x << " x " << y << " ]";
            }
        }
    }

    // Aligned to 32 bytes, the width of an AVX2 register, so aligned loads and stores work on the
    // start of each buffer.
    alignas(32) int16_t pred_buf_q3_[32 * c_stride];
    alignas(32) Sample dst_buf_ref_[32 * c_stride];
    alignas(32) Sample dst_buf_tst_[32 * c_stride];
    F   ref_func_, tst_func_;
    int bd_;
};

class LbdCflPredTest : public CflPredTest<uint8_t, CflPredictLbdFn> {
  protected:
    LbdCflPredTest() : CflPredTest(ryx_cfl_predict_lbd_c, 8) {}
};
class HbdCflPredTest : public CflPredTest<uint16_t, CflPredictHbdFn> {
  protected:
    HbdCflPredTest() : CflPredTest(ryx_cfl_predict_hbd_c, 10) {}
};

TEST_P(LbdCflPredTest, MatchTest) { RunMatchTest(); }
TEST_P(HbdCflPredTest, MatchTest) { RunMatchTest(); }

// Without this mark googletest reports a failure for a parameterized suite that has no
// instantiation.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(LbdCflPredTest);
INSTANTIATE_TEST_SUITE_P(AVX2, LbdCflPredTest, ::testing::Values(ryx_cfl_predict_lbd_avx2));
INSTANTIATE_TEST_SUITE_P(AVX2, HbdCflPredTest, ::testing::Values(ryx_cfl_predict_hbd_avx2));

template <class Sample, class F>
class CflLumaSubsamplingTest : public ::testing::TestWithParam<std::tuple<BlockSize, F>> {
  protected:
    // max is the largest sample value of the depth: 255 for 8 bits, 1023 for 10.
    CflLumaSubsamplingTest(F ref, int max) : ref_func_(ref), rnd_(0, max) {}
    void SetUp() override { skip_without_avx2(); }
    void TearDown() override {}

    void RunMatchTest() {
        const BlockSize bsize = std::get<0>(this->GetParam());
        const F         tst   = std::get<1>(this->GetParam());
        const int       w = Block_Width[bsize], h = Block_Height[bsize];
        // The instantiation covers every block size, so a block with a side above 32 ends here and
        // passes without comparing anything.
        if (w > 32 || h > 32)
            return;
        // Static storage keeps these large arrays off the stack. The largest block tested fills 32
        // * 32 = 1024 input samples.
        static Sample  input[16384];
        static int16_t output_q3_ref_[16384], output_q3_tst_[16384];
        // memset works on bytes, so each 16-bit entry becomes 0x0101 = 257. Entries that neither
        // kernel writes stay equal, while a stray zero written by one of them shows up.
        memset(output_q3_ref_, 1, sizeof(output_q3_ref_));
        memset(output_q3_tst_, 1, sizeof(output_q3_tst_));
        for (int it = 0; it < 100; ++it) {
            // The block the kernels read, stride w.
            for (int i = 0; i < w * h; ++i) input[i] = (Sample)rnd_.random();
            ref_func_(input, w, output_q3_ref_, w, h);
            tst(input, w, output_q3_tst_, w, h);
            // Compares all 16384 entries, not only the subsampled block. The first mismatch ends
            // the test.
            ASSERT_EQ(0, memcmp(output_q3_ref_, output_q3_tst_, sizeof(output_q3_ref_))) << "run " << it;
        }
    }

    F         ref_func_;
    RYXRandom rnd_;
};

class CflLumaSubsamplingLbdTest : public CflLumaSubsamplingTest<uint8_t, CflSubsampleLbdFn> {
  protected:
    CflLumaSubsamplingLbdTest() : CflLumaSubsamplingTest(ryx_cfl_luma_subsampling_420_lbd_c, 255) {}
};
class CflLumaSubsamplingHbdTest : public CflLumaSubsamplingTest<uint16_t, CflSubsampleHbdFn> {
  protected:
    CflLumaSubsamplingHbdTest() : CflLumaSubsamplingTest(ryx_cfl_luma_subsampling_420_hbd_c, 1023) {}
};

TEST_P(CflLumaSubsamplingLbdTest, MatchTest) { RunMatchTest(); }
TEST_P(CflLumaSubsamplingHbdTest, MatchTest) { RunMatchTest(); }

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CflLumaSubsamplingLbdTest);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CflLumaSubsamplingHbdTest);
// Range leaves out its end value, so BLOCK_SIZES_ALL itself never becomes a parameter.
INSTANTIATE_TEST_SUITE_P(AVX2, CflLumaSubsamplingLbdTest,
                         ::testing::Combine(::testing::Range(BLOCK_4X4, BLOCK_SIZES_ALL),
                                            ::testing::Values(ryx_cfl_luma_subsampling_420_lbd_avx2)));
INSTANTIATE_TEST_SUITE_P(AVX2, CflLumaSubsamplingHbdTest,
                         ::testing::Combine(::testing::Range(BLOCK_4X4, BLOCK_SIZES_ALL),
                                            ::testing::Values(ryx_cfl_luma_subsampling_420_hbd_avx2)));

// The AVX2 average removal of one transform size, with its rounding offset
// (half the samples) and the samples' base-2 logarithm.
template <int W, int H, int LOG2> void subtract_average_avx2(int16_t *buf) {
    // LOG2 must satisfy 1 << LOG2 == W * H. For 16x32 that is 512 samples, an offset of 256 and a
    // logarithm of 9.
    ryx_subtract_average_avx2(buf, W, H, (W * H) / 2, LOG2);
}

CflSubtractAverageSizeFn cfl_get_subtract_average_fn_avx2(uint8_t tx_size) {
    // The position in the table is the TxSize value, so the order must follow that enum. Sizes
    // with a 64 side hold nullptr.
    static const CflSubtractAverageSizeFn table[TX_SIZES_ALL] = {
        subtract_average_avx2<4, 4, 4>,    subtract_average_avx2<8, 8, 6>,   subtract_average_avx2<16, 16, 8>,
        subtract_average_avx2<32, 32, 10>, nullptr,                          subtract_average_avx2<4, 8, 5>,
        subtract_average_avx2<8, 4, 5>,    subtract_average_avx2<8, 16, 7>,  subtract_average_avx2<16, 8, 7>,
        subtract_average_avx2<16, 32, 9>,  subtract_average_avx2<32, 16, 9>, nullptr,
        nullptr,                           subtract_average_avx2<4, 16, 6>,  subtract_average_avx2<16, 4, 6>,
        subtract_average_avx2<8, 32, 8>,   subtract_average_avx2<32, 8, 8>,  nullptr,
        nullptr};
    // The modulo keeps any index inside the table; TX_SIZES_ALL itself wraps round to entry 0.
    return table[tx_size % TX_SIZES_ALL];
}

using SubAvgGetter = CflSubtractAverageSizeFn (*)(uint8_t);

class CflSubAvgTest : public ::testing::TestWithParam<std::tuple<uint8_t, SubAvgGetter>> {
  protected:
    CflSubAvgTest()
        : tx_size_(std::get<0>(GetParam()))
        , width_(Tx_Width[tx_size_])
        , height_(Tx_Height[tx_size_])
        , tst_func_(std::get<1>(GetParam())(tx_size_))
        , ref_func_(ryx_cfl_get_subtract_average_fn((TxSize)tx_size_)) {
        // Only the block is refilled for each run, so the rest must start out equal for the
        // whole-buffer comparison. data_input_ needs no clearing, as dump() reads just the block.
        memset(data_tst_, 0, sizeof(data_tst_));
        memset(data_ref_, 0, sizeof(data_ref_));
    }
    void SetUp() override { skip_without_avx2(); }

    // The kernels work in place, so the failing input can be printed only from the separate copy
    // in data_input_.
    std::string dump() const {
        std::string s = "test input data dump:\n";
        for (uint32_t y = 0; y < height_; ++y) {
            for (uint32_t x = 0; x < width_; ++x) s += std::to_string(data_input_[y * 32 + x]) + "\t";
            s += "\n";
        }
        return s;
    }

    int16_t                  data_tst_[32 * 32], data_ref_[32 * 32], data_input_[32 * 32];
    // Members are initialized in declaration order. tx_size_ must stay ahead of the dimensions and
    // function pointers, which are all looked up from it.
    uint8_t                  tx_size_;
    uint32_t                 width_, height_;
    CflSubtractAverageSizeFn tst_func_, ref_func_;
};

TEST_P(CflSubAvgTest, subtract_average_asm_test) {
    // Either getter may give a null pointer for a size it does not serve, so this has to come
    // before the first call.
    ASSERT_TRUE(tst_func_ && ref_func_);
    // One generator for all runs, so every run draws new values.
    RYXRandom rnd(15, false);
    for (int it = 0; it < 1000; ++it) {
        for (uint32_t y = 0; y < height_; ++y)
            for (uint32_t x = 0; x < width_; ++x)
                data_input_[y * 32 + x] = data_ref_[y * 32 + x] = data_tst_[y * 32 + x] = (int16_t)rnd.random();
        tst_func_(data_tst_);
        ref_func_(data_ref_);
        // One memcmp settles the usual case. The element loop runs only after a difference, to
        // find its index and print the input.
        if (!memcmp(data_tst_, data_ref_, sizeof(data_ref_)))
            continue;
        for (int i = 0; i < 32 * 32; ++i)
            ASSERT_EQ(data_tst_[i], data_ref_[i]) << "run " << it << " at " << i << "\n" << dump();
    }
}

// Only sizes with a non-null table entry belong here; any other would fail the assertion at the
// start of the test.
const uint8_t kSubAvgTxSizes[] = {TX_4X4, TX_4X8,  TX_4X16,  TX_8X4,   TX_8X8,  TX_8X16,  TX_8X32,
                                  TX_16X4, TX_16X8, TX_16X16, TX_16X32, TX_32X8, TX_32X16, TX_32X32};

INSTANTIATE_TEST_SUITE_P(AVX2, CflSubAvgTest,
                         ::testing::Combine(::testing::ValuesIn(kSubAvgTxSizes),
                                            ::testing::Values(cfl_get_subtract_average_fn_avx2)));

} // namespace
