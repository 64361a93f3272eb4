/* The fp and b quantizers called by name against their scalar kernels over
 * the program's transform sizes, qindexes and bit depths: zero, DC-only,
 * extreme and random blocks (random counts of coded coefficients). */
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include "base/threads.h"
#include "gtest/gtest.h"
#include "kernels/quantize_table.h"

namespace {

using namespace quant_test;

// Feeds identical coefficient blocks to a scalar quantizer and a SIMD one, and requires equal
// quantized values, dequantized values and ends of block. In QuantizeTest the parameter names both
// kernels, the transform size and the bit depth; SetUp() allocates one buffer from them, a fill
// step writes the input, and check() runs both kernels through call(), which is specialised for
// each kernel signature. QuantizeBTest follows the same path for the b kernels, but picks its
// reference from the bit depth and keeps its data in vectors. Outputs start with different
// contents for the two kernels, so a value that one of them fails to write shows up as a mismatch.
// The random generators start from a fixed seed, so a failing block comes back on the next run.
int coeff_count(TxSize tx) { return coded_tx_count(tx); }
// Uses the full width times height, not the coded count: 16x16 (256) gives 0, 32x32 and 16x64
// (1024) give 1, 64x64 (4096) gives 2. Both comparisons are strict, so an area of exactly 256 or
// 1024 stays at the lower scale.
int tx_log_scale(TxSize tx) {
    const int area = Tx_Width[tx] * Tx_Height[tx];
    return (area > 1024) + (area > 256);
}

/* Five blocks of n coefficients (input, two reference outputs, two tested
 * outputs) and the two ends of block, 32-byte aligned. */
struct Buffers {
    // The sixth block holds only the two ends of block, but its full length keeps the byte count,
    // 24 * n, a multiple of 32 as aligned_alloc wants. The sizes used here have n of 64 or more in
    // powers of two, so every block starts on a 32-byte boundary too.
    explicit Buffers(int n) : n(n), mem(static_cast<int32_t *>(aligned_alloc(32, (size_t)(6 * n) * 4))) {}
    ~Buffers() { free(mem); }
    // The object owns mem and frees it, so a copy would free the same memory twice.
    Buffers(const Buffers &) = delete;
    Buffers &operator=(const Buffers &) = delete;
    int       n;
    int32_t  *mem;
    int32_t  *coeff() { return mem; }
    // Block 0 is the input, 1 and 2 the reference's quantized and dequantized outputs, 3 and 4 the
    // tested kernel's. Each output pair is contiguous, which lets check() preset both with one
    // memset of 2 * n values.
    int32_t  *part(int i) { return mem + (size_t)i * n; }
    uint16_t *eob() { return reinterpret_cast<uint16_t *>(mem + (size_t)5 * n); }
};

enum class Fixture { Lbd, Hbd, Qm };

// Fn is the kernel's function pointer type. The tuple holds the reference kernel, the tested
// kernel, the TxSize as an int and the bit depth, in the order SetUp() reads them.
template <class Fn> class QuantizeTest : public ::testing::TestWithParam<std::tuple<Fn, Fn, int, int>> {
  protected:
    void SetUp() override {
        ref_ = std::get<0>(this->GetParam());
        tst_ = std::get<1>(this->GetParam());
        tx_  = (TxSize)std::get<2>(this->GetParam());
        bd_  = std::get<3>(this->GetParam());
        buf_.reset(new Buffers(coeff_count(tx_)));
        // A fatal failure in SetUp() keeps GoogleTest from running the test body, so no fill or
        // kernel call sees a null buffer.
        ASSERT_NE(buf_->mem, nullptr);
    }
    int32_t random_coeff() {
        // Seven draws in eight come from the 16-bit range, the eighth from -2^20 up to -32768. The
        // choice depends on the bit depth alone, so the highbd kernels get these values as well
        // when they run at 8 bits.
        if (bd_ == 8) // the whole 16-bit range, -32768 included, and below it
            return rng_() % 8 ? (int32_t)std::uniform_int_distribution<int32_t>(-32768, 32767)(rng_)
                              : (int32_t)std::uniform_int_distribution<int32_t>(-(1 << 20), -32768)(rng_);
        // Both ends can be drawn: 131072 in magnitude at 10 bits, 524288 at 12 bits.
        const int32_t a = 1 << (bd_ + 7);
        return std::uniform_int_distribution<int32_t>(-a, a)(rng_);
    }
    void fill(int32_t v) {
        for (int i = 0; i < buf_->n; ++i) buf_->coeff()[i] = v;
    }
    // The count runs from 0 to n inclusive, so an empty block and a full one are both possible.
    // The prefix follows buffer order, not scan order, so the last nonzero coefficient in the scan
    // need not be the last one written.
    void fill_random_prefix() {
        fill(0);
        const uint32_t count = (uint32_t)rng_() % (uint32_t)(buf_->n + 1);
        for (uint32_t i = 0; i < count; ++i) buf_->coeff()[i] = random_coeff();
    }
    // Has no general body: each kernel signature needs its own specialisation, declared ahead of
    // the tests that use it.
    void call(Fn k, int32_t *q, int32_t *dq, uint16_t *eob, int qindex);
    // With is_loop each round draws a new block; without it the block the caller prepared is used
    // as it stands. A failed ASSERT_EQ returns from check() only, so a caller's loop such as
    // MultipleQ goes on to its next qindex.
    void check(bool is_loop, int q, int test_num) {
        const int n = buf_->n;
        for (int i = 0; i < test_num; ++i) {
            if (is_loop)
                fill_random_prefix();
            // The two kernels' outputs start different.
            memset(buf_->part(1), 0, (size_t)2 * n * 4);
            // A position the tested kernel leaves unwritten reads 0xA5A5A5A5 and cannot pass for a
            // quantized zero.
            memset(buf_->part(3), 0xA5, (size_t)2 * n * 4);
            // For an all-zero block the right end is 0, so the tested slot starts at 0xFFFF to
            // prove that the kernel stores it.
            buf_->eob()[0] = 0, buf_->eob()[1] = 0xFFFF;
            call(ref_, buf_->part(1), buf_->part(2), &buf_->eob()[0], q);
            call(tst_, buf_->part(3), buf_->part(4), &buf_->eob()[1], q);
            for (int j = 0; j < n; ++j)
                ASSERT_EQ(buf_->part(1)[j], buf_->part(3)[j])
                    << "Q mismatch on test: " << i << " at position: " << j << " Q: " << q
                    << " coeff: " << buf_->coeff()[j];
            for (int j = 0; j < n; ++j)
                ASSERT_EQ(buf_->part(2)[j], buf_->part(4)[j])
                    << "Dq mismatch on test: " << i << " at position: " << j << " Q: " << q
                    << " coeff: " << buf_->coeff()[j];
            ASSERT_EQ(buf_->eob()[0], buf_->eob()[1]) << "eobs mismatch on test: " << i << " Q: " << q;
        }
    }
    void single(int32_t dc, int q) {
        fill(0);
        buf_->coeff()[0] = dc;
        check(false, q, 1);
    }

    /* Timing only: blocks of k rows of coefficients for k = 0 .. rows, each
     * kernel called 5,000,000 times at qindex 22. */
    void speed() {
        // Capped at 32 because only the low 32x32 corner of a 64-point transform is coded; 64x64
        // is thus timed for k = 0 to 32, which is 33 steps and 330 million calls.
        const int rows = std::min<int>(Tx_Height[tx_], 32), cols = std::min<int>(Tx_Width[tx_], 32);
        for (int k = 0; k <= rows; ++k) {
            fill(0);
            for (int i = 0; i < k * cols && i < buf_->n; ++i) buf_->coeff()[i] = random_coeff();
            int64_t s0, u0, s1, u1, s2, u2;
            get_time(&s0, &u0);
            // Both kernels write to the same outputs, as nothing is compared here and the two runs
            // then touch the same memory.
            for (int i = 0; i < 5000000; ++i) call(ref_, buf_->part(1), buf_->part(2), &buf_->eob()[0], 22);
            get_time(&s1, &u1);
            for (int i = 0; i < 5000000; ++i) call(tst_, buf_->part(1), buf_->part(2), &buf_->eob()[0], 22);
            get_time(&s2, &u2);
            // The end of the first run is the start of the second. A gain above 1 means that the
            // tested kernel was faster.
            const double c_time = compute_elapsed_ms(s0, u0, s1, u1), simd_time = compute_elapsed_ms(s1, u1, s2, u2);
            printf("c_time = %f \t simd_time = %f \t Gain = %f \n", c_time, simd_time, c_time / simd_time);
        }
    }

    // GoogleTest makes a new fixture for each test, so each test starts this sequence from its
    // beginning, whatever ran before it.
    std::mt19937            rng_{13596};
    Fn                      ref_ = nullptr, tst_ = nullptr;
    TxSize                  tx_  = TX_4X4;
    int                     bd_  = 8;
    std::unique_ptr<Buffers> buf_;
};

using QuantizeLbdTest = QuantizeTest<QuantizeFpFunc>;
using QuantizeHbdTest = QuantizeTest<HighbdQuantizeFpFunc>;
using QuantizeQmTest  = QuantizeTest<QuantizeBFunc>;
// Inherits call() with its matrices and fp rows unchanged; only the parameters differ, with 10-bit
// kernels and tables.
class QuantizeQmHbdTest : public QuantizeQmTest {};

// This signature has no log scale argument. The scale is part of the kernel itself, so the
// instantiations must pair each size with the right kernel.
template <> void QuantizeLbdTest::call(QuantizeFpFunc k, int32_t *q, int32_t *dq, uint16_t *eob, int qindex) {
    const PlaneQuantizer p  = plane_rows(built_tables(bd_), qindex, 0);
    const ScanOrder     *sc = get_scan_order(tx_, DCT_DCT);
    k(buf_->coeff(), buf_->n, p.zero_bin, p.fp_rounding, p.fp_quantizer, p.quantizer_shift, q, dq, p.dequantizer,
      eob, sc->scan, sc->iscan);
}
// One highbd kernel serves all sizes, so the log scale is worked out from the transform size and
// passed along.
template <>
void QuantizeHbdTest::call(HighbdQuantizeFpFunc k, int32_t *q, int32_t *dq, uint16_t *eob, int qindex) {
    const PlaneQuantizer p  = plane_rows(built_tables(bd_), qindex, 0);
    const ScanOrder     *sc = get_scan_order(tx_, DCT_DCT);
    k(buf_->coeff(), buf_->n, p.zero_bin, p.fp_rounding, p.fp_quantizer, p.quantizer_shift, q, dq, p.dequantizer,
      eob, sc->scan, sc->iscan, tx_log_scale(tx_));
}
/* Level 8, luma matrices. */
template <> void QuantizeQmTest::call(QuantizeBFunc k, int32_t *q, int32_t *dq, uint16_t *eob, int qindex) {
    const PlaneQuantizer p  = plane_rows(built_tables(bd_), qindex, 0);
    const ScanOrder     *sc = get_scan_order(tx_, DCT_DCT);
    // The forward matrix comes before the inverse one. The kernel type is the one the b quantizers
    // use, yet the rows passed are the fp rounding and fp quantizer, as the kernels run through
    // this fixture are fp ones.
    k(buf_->coeff(), buf_->n, p.zero_bin, p.fp_rounding, p.fp_quantizer, p.quantizer_shift, q, dq, p.dequantizer,
      eob, sc->scan, sc->iscan, weights(8, 0, tx_, false), weights(8, 0, tx_, true), tx_log_scale(tx_));
}

// Six tests per suite. Those with a prepared block reach check() with is_loop false, since a
// refill would overwrite it. MultipleQ compares 256 * 40 = 10240 blocks for each parameter.
#define RYX_QUANT_FP_TESTS(Suite)                                         \
    TEST_P(Suite, ZeroInput) { single(0, 0); }                            \
    TEST_P(Suite, LargeNegativeInput) { single(-8191, 0); }               \
    TEST_P(Suite, DcOnlyInput) { single(random_coeff(), 0); }             \
    TEST_P(Suite, RandomInput) { check(true, 0, 1000); }                  \
    TEST_P(Suite, MultipleQ) {                                            \
        for (int q = 0; q < 256; ++q) check(true, q, 40);                 \
    }                                                                     \
    TEST_P(Suite, CoeffHalfDequant) {                                     \
        fill(16);                                                         \
        check(false, 25, 1);                                              \
    }
RYX_QUANT_FP_TESTS(QuantizeLbdTest)
RYX_QUANT_FP_TESTS(QuantizeHbdTest)
TEST_P(QuantizeLbdTest, DISABLED_Speed) { speed(); }
// GoogleTest skips names that start with DISABLED_ unless disabled tests are asked for, which
// keeps the long timing runs out of normal ones.
TEST_P(QuantizeHbdTest, DISABLED_Speed) { speed(); }
RYX_QUANT_FP_TESTS(QuantizeQmTest)
RYX_QUANT_FP_TESTS(QuantizeQmHbdTest)

const int kSmall[] = {TX_16X16, TX_4X16, TX_16X4, TX_32X8, TX_8X32};

// Gives one parameter tuple per size, all with the same kernel pair and bit depth.
template <class Fn> std::vector<std::tuple<Fn, Fn, int, int>> rows(Fn c, Fn k, std::vector<int> sizes, int bd) {
    std::vector<std::tuple<Fn, Fn, int, int>> r;
    for (int s : sizes) r.emplace_back(c, k, s, bd);
    return r;
}
// Joins the lists in order, so one instantiation can use different kernels for different sizes. By
// default GoogleTest names parameters by index, so reordering the lists renames the tests.
template <class Fn> std::vector<std::tuple<Fn, Fn, int, int>> cat(std::vector<std::vector<std::tuple<Fn, Fn, int, int>>> v) {
    std::vector<std::tuple<Fn, Fn, int, int>> r;
    for (auto &x : v) r.insert(r.end(), x.begin(), x.end());
    return r;
}
// All five sizes have an area of 256 or less, hence log scale 0.
const std::vector<int> kSmallV(std::begin(kSmall), std::end(kSmall));
// TX_64X64 adds log scale 2 to the five sizes of scale 0.
const std::vector<int> kHbdSizes = {TX_16X16, TX_4X16, TX_16X4, TX_32X8, TX_8X32, TX_64X64};

// One instantiation per instruction set, so each set's kernels run wherever it exists.
INSTANTIATE_TEST_SUITE_P(SSE4_1, QuantizeLbdTest,
                         ::testing::ValuesIn(cat<QuantizeFpFunc>(
                             {rows(ryx_av1_quantize_fp_c, ryx_av1_quantize_fp_sse4_1, kSmallV, 8),
                              rows(ryx_av1_quantize_fp_32x32_c, ryx_av1_quantize_fp_32x32_sse4_1,
                                   {TX_32X32, TX_16X64, TX_64X16}, 8),
                              rows(ryx_av1_quantize_fp_64x64_c, ryx_av1_quantize_fp_64x64_sse4_1, {TX_64X64}, 8)})));
// Nine parameters: the five small sizes take the plain kernel, the three sizes of area 1024 the
// 32x32 kernel and TX_64X64 the 64x64 kernel.
INSTANTIATE_TEST_SUITE_P(AVX2, QuantizeLbdTest,
                         ::testing::ValuesIn(cat<QuantizeFpFunc>(
                             {rows(ryx_av1_quantize_fp_c, ryx_av1_quantize_fp_avx2, kSmallV, 8),
                              rows(ryx_av1_quantize_fp_32x32_c, ryx_av1_quantize_fp_32x32_avx2,
                                   {TX_32X32, TX_16X64, TX_64X16}, 8),
                              rows(ryx_av1_quantize_fp_64x64_c, ryx_av1_quantize_fp_64x64_avx2, {TX_64X64}, 8)})));
// Six sizes at three bit depths make 18 parameters, all for one kernel pair; the bit depth changes
// the tables and the coefficient range, not the function.
INSTANTIATE_TEST_SUITE_P(SSE4_1, QuantizeHbdTest,
                         ::testing::ValuesIn(cat<HighbdQuantizeFpFunc>(
                             {rows(ryx_av1_highbd_quantize_fp_c, ryx_av1_highbd_quantize_fp_sse4_1, kHbdSizes, 8),
                              rows(ryx_av1_highbd_quantize_fp_c, ryx_av1_highbd_quantize_fp_sse4_1, kHbdSizes, 10),
                              rows(ryx_av1_highbd_quantize_fp_c, ryx_av1_highbd_quantize_fp_sse4_1, kHbdSizes, 12)})));
INSTANTIATE_TEST_SUITE_P(AVX2, QuantizeHbdTest,
                         ::testing::ValuesIn(cat<HighbdQuantizeFpFunc>(
                             {rows(ryx_av1_highbd_quantize_fp_c, ryx_av1_highbd_quantize_fp_avx2, kHbdSizes, 8),
                              rows(ryx_av1_highbd_quantize_fp_c, ryx_av1_highbd_quantize_fp_avx2, kHbdSizes, 10),
                              rows(ryx_av1_highbd_quantize_fp_c, ryx_av1_highbd_quantize_fp_avx2, kHbdSizes, 12)})));
INSTANTIATE_TEST_SUITE_P(AVX2, QuantizeQmTest,
                         ::testing::ValuesIn(rows<QuantizeBFunc>(ryx_av1_quantize_fp_qm_c, ryx_av1_quantize_fp_qm_avx2,
                                                                 kSmallV, 8)));
INSTANTIATE_TEST_SUITE_P(AVX2, QuantizeQmHbdTest,
                         ::testing::ValuesIn(rows<QuantizeBFunc>(ryx_av1_highbd_quantize_fp_qm_c,
                                                                 ryx_av1_highbd_quantize_fp_qm_avx2, kSmallV, 10)));

/* The b quantizers at 16x16, 32x32 and 64x64 (log scales 0, 1, 2), without
 * and with the level-8 luma matrices: zero input, the extremes
 * +-(2^(bd+7) - 1) at DC and the first AC position in all four sign pairs,
 * a random DC alone, and random blocks at every qindex. */
class QuantizeBTest : public ::testing::TestWithParam<std::tuple<int, int, QuantizeBFunc>> {
  protected:
    // run() asks this for each test, so a subclass turns the matrices on without repeating the
    // test code.
    virtual bool matrices() const { return false; }
    // Single bits, so that one call of run() can be given several parts at once.
    enum Part { Zero = 1, Extremes = 2, DcOnly = 4, Random = 8 };
    // The parts share one coefficient block and run in a fixed order; each sets the positions it
    // depends on before it quantizes.
    void         run(int parts) {
        const TxSize        tx = (TxSize)std::get<0>(GetParam());
        const int           bd = std::get<1>(GetParam());
        const QuantizeBFunc test = std::get<2>(GetParam());
        // The reference is not a parameter. The bit depth in a row must therefore belong to the
        // tested kernel's family: 8 selects the plain scalar kernel, any other depth the highbd
        // one.
        const QuantizeBFunc ref  = bd == 8 ? ryx_aom_quantize_b_c : ryx_aom_highbd_quantize_b_c;
        const int           n = coeff_count(tx), s = tx == TX_32X32 ? 1 : tx == TX_64X64 ? 2 : 0;
        // At 8 bits this is -32767 to 32767, at 10 bits -131071 to 131071. The range is symmetric,
        // so -32768 is not drawn at 8 bits.
        const int32_t       hi = (1 << (bd + 7)) - 1, lo = -hi;
        const ScanOrder    *sc = get_scan_order(tx, DCT_DCT);
        const uint8_t      *qm = matrices() ? weights(8, 0, tx, false) : nullptr;
        const uint8_t      *iqm = matrices() ? weights(8, 0, tx, true) : nullptr;
        std::vector<int32_t> coeff(n, 0);
        std::mt19937         rng(13596);
        // Compares both kernels on the current block at one qindex, with new outputs each time: 0
        // for the reference, 7 and -7 for the tested kernel. A failed assertion leaves the lambda
        // only, and run() carries on with its next block.
        auto quantize = [&](int q) {
            const PlaneQuantizer p = plane_rows(built_tables(bd), q, 0);
            std::vector<int32_t> qr(n, 0), dqr(n, 0), qt(n, 7), dqt(n, -7);
            uint16_t             er = 0, et = 0xFFFF;
            ref(coeff.data(), n, p.zero_bin, p.rounding, p.quantizer, p.quantizer_shift, qr.data(), dqr.data(),
                p.dequantizer, &er, sc->scan, sc->iscan, qm, iqm, s);
            test(coeff.data(), n, p.zero_bin, p.rounding, p.quantizer, p.quantizer_shift, qt.data(), dqt.data(),
                 p.dequantizer, &et, sc->scan, sc->iscan, qm, iqm, s);
            for (int j = 0; j < n; ++j)
                ASSERT_EQ(qr[j], qt[j]) << "Q mismatch at position: " << j << ", Q: " << q << " coeff: " << coeff[j];
            for (int j = 0; j < n; ++j)
                ASSERT_EQ(dqr[j], dqt[j]) << "Dq mismatch at position: " << j << ", Q: " << q << " coeff: " << coeff[j];
            ASSERT_EQ(er, et) << "eobs mismatch, Q: " << q;
        };
        if (parts & Zero)
            quantize(0);
        // Eleven qindexes, 0 to 250 in steps of 25, with four sign pairs each: 44 comparisons.
        for (int q = 0; (parts & Extremes) && q <= 250; q += 25)
            for (auto pair : {std::make_pair(lo, lo), std::make_pair(lo, hi), std::make_pair(hi, lo),
                              std::make_pair(hi, hi)}) {
                coeff[0] = pair.first, coeff[1] = pair.second;
                quantize(q);
            }
        std::uniform_int_distribution<int32_t> draw(lo, hi);
        // Clears the AC value the extremes may have left at position 1, so that the next block
        // holds a DC alone.
        std::fill(coeff.begin(), coeff.end(), 0);
        // Drawn whether or not DcOnly is set, so the blocks of the random part do not depend on
        // which parts were chosen.
        coeff[0] = draw(rng);
        if (parts & DcOnly)
            quantize(0);
        for (int q = 0; (parts & Random) && q < 256; ++q)
            for (int k = 0; k < 4; ++k) {
                // Sparse and dense blocks.
                const int count = (int)(rng() % (uint32_t)(n + 1));
                // Writes all n positions, so nothing of the previous block survives. A count of 0
                // gives an empty block and a count of n a full one.
                for (int i = 0; i < n; ++i) coeff[i] = i < count ? draw(rng) : 0;
                quantize(q);
            }
    }
};
// Runs the same four parts with the level-8 matrices passed to both the reference and the tested
// kernel.
class QuantizeBQmTest : public QuantizeBTest {
    bool matrices() const override { return true; }
};
#define RYX_QUANT_B_TESTS(Suite)                                      \
    TEST_P(Suite, input_zero_all) { run(Zero); }                      \
    TEST_P(Suite, input_dcac_minmax_q_n) { run(Extremes); }           \
    TEST_P(Suite, input_random_dc_only) { run(DcOnly); }              \
    TEST_P(Suite, input_random_all_q_all) { run(Random); }
RYX_QUANT_B_TESTS(QuantizeBTest)
RYX_QUANT_B_TESTS(QuantizeBQmTest)

#define RYX_QUANT_B_ROWS(bd, k) \
    ::testing::Combine(::testing::Values(TX_16X16, TX_32X32, TX_64X64), ::testing::Values(bd), ::testing::Values(k))
INSTANTIATE_TEST_SUITE_P(LBD_SSE4_1, QuantizeBTest, RYX_QUANT_B_ROWS(8, ryx_aom_quantize_b_sse4_1));
INSTANTIATE_TEST_SUITE_P(LBD_AVX2, QuantizeBTest, RYX_QUANT_B_ROWS(8, ryx_aom_quantize_b_avx2));
INSTANTIATE_TEST_SUITE_P(HBD_SSE4_1, QuantizeBTest, RYX_QUANT_B_ROWS(10, ryx_aom_highbd_quantize_b_sse4_1));
INSTANTIATE_TEST_SUITE_P(HBD_AVX2, QuantizeBTest, RYX_QUANT_B_ROWS(10, ryx_aom_highbd_quantize_b_avx2));
// The matrix kernels have no scalar twin of their own name: the reference is the general scalar b
// kernel, given the same matrices.
INSTANTIATE_TEST_SUITE_P(LBD_AVX2, QuantizeBQmTest, RYX_QUANT_B_ROWS(8, ryx_av1_quantize_b_qm_avx2));
INSTANTIATE_TEST_SUITE_P(HBD_AVX2, QuantizeBQmTest, RYX_QUANT_B_ROWS(10, ryx_av1_highbd_quantize_b_qm_avx2));

} // namespace
