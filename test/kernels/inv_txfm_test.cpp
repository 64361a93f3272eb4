/*
 * The 8-bit inverse transform-and-add variants: the harness suite against
 * the scalar kernel, the entry test over every end of block, DC-only blocks
 * of every DC value, worked values, the AV1 inverse transform process
 * (independent transcription) and the pairs that go to the scalar kernel.
 */
#include <string.h>

#include <memory>
#include <tuple>
#include <vector>

#include "gtest/gtest.h"
#include "kernels/inv_txfm_table.h"
#include "kernels/isa_filter.h"
#include "kernels/simd_suite.h"
#include "support/av1_inverse_txfm_reference.h"
#include "support/inv_txfm2d_asm_fixture.h"
#include "../../Source/Lib/ASM_X86/transform/inv_txfm_lowbd_avx2.h"

RYX_SIMD_SUITE(InvTxfmAdd, SSSE3, inv_txfm_table);
RYX_SIMD_SUITE(InvTxfmAdd, AVX2, inv_txfm_table);

namespace {

using inv_txfm_test::max_eob;
using inv_txfm_test::param_of;

/* Bit 1: the type runs in the regular pass of the size; bit 0: in the
 * lossless pass (the entry hands those to the scalar kernel). */
int pass_bits(TxSize s, int t) {
    static const uint32_t kAll = 0xffff;
    auto                  mask = [](std::initializer_list<int> types) {
        uint32_t m = 0;
        for (int v : types) m |= 1u << v;
        return m;
    };
    const uint32_t cols = mask({0, 2, 5, 9, 10, 11, 13, 15}), rows = mask({0, 1, 4, 9, 10, 11, 12, 14});
    uint32_t       regular = kAll, lossless = kAll;
    switch (s) {
    case TX_4X4: lossless = 1; break;
    case TX_32X32: regular = lossless = mask({0, 9}); break;
    case TX_64X64: regular = lossless = 1; break;
    case TX_16X32:
    case TX_8X32: regular = cols; break;
    case TX_32X16:
    case TX_32X8: regular = rows; break;
    case TX_32X64: regular = mask({0, 9, 10, 11}), lossless = cols; break;
    case TX_64X32: regular = mask({0, 9, 10, 11}), lossless = rows; break;
    case TX_16X64: regular = lossless = cols; break;
    case TX_64X16: regular = lossless = rows; break;
    default: break;
    }
    return (((regular >> t) & 1) << 1) | ((lossless >> t) & 1);
}

class InvTxfm2dAddTest : public InvTxfm2dAsmTestBase<InvTxfmAddFunc>,
                         public ::testing::WithParamInterface<std::tuple<InvTxfmAddFunc, int>> {
  public:
    InvTxfm2dAddTest() {
        test_func_ = std::get<0>(GetParam());
        bd_        = std::get<1>(GetParam());
        ref_func_  = ryx_av1_inv_txfm_add_c;
        make_generators();
    }

  protected:
    // The kernel table is saved, set scalar for the reference (whose 2-D
    // pointers and forward transforms run through it) and restored after.
    void SetUp() override {
        InvTxfm2dAsmTestBase::SetUp();
        table_.reset(new simd_test::KernelTableGuard());
        setup_dispatch_c_only();
    }
    void TearDown() override {
        table_.reset();
        InvTxfm2dAsmTestBase::TearDown();
    }

    /* Both functions in place on the 8-bit predictions, the coefficient
     * block unchanged; false after reporting the first difference. */
    bool check(TxSize s, int t, int eob, int lossless, const char *what) {
        const TxfmParam       p = param_of(s, t, eob, lossless);
        std::vector<int32_t>  before(coeffs_, coeffs_ + 64 * 64);
        uint8_t              *ref = reinterpret_cast<uint8_t *>(output_ref_), *tst = reinterpret_cast<uint8_t *>(output_test_);
        ref_func_(coeffs_, ref, stride_, ref, stride_, &p);
        test_func_(coeffs_, tst, stride_, tst, stride_, &p);
        EXPECT_EQ(before, std::vector<int32_t>(coeffs_, coeffs_ + 64 * 64)) << "coefficients changed";
        const bool same = memcmp(ref, tst, 64 * 64 * 2) == 0;
        EXPECT_TRUE(same) << what << ": size " << s << " type " << t << " eob " << eob << " lossless " << lossless;
        return same;
    }

    std::unique_ptr<simd_test::KernelTableGuard> table_;
};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(InvTxfm2dAddTest);

/* Every end of block from 1 to the coded count with the coefficients past it
 * zeroed, on random, all-0 and all-255 predictions, for the types of the
 * regular pass; the lossless pass at the full count. */
TEST_P(InvTxfm2dAddTest, ryx_av1_inv_txfm_add) {
    for (int si = 0; si < TX_SIZES_ALL; ++si) {
        const TxSize s = (TxSize)si;
        for (int t = 0; t < TX_TYPES; ++t) {
            const int bits = pass_bits(s, t);
            if (bits & 2) {
                std::vector<int32_t> full(64 * 64);
                for (int eob = 1; eob <= max_eob(s); ++eob) {
                    const int flat = eob % 3 == 1 ? 0 : eob % 3 == 2 ? 255 : -1;
                    make_coefficients(s, (TxfmType)t, eob % 7 == 0 ? 1 : eob % 7 == 1 ? -1 : 0, true, flat);
                    inv_txfm_test::zero_past_eob(coeffs_, s, (TxfmType)t, eob);
                    if (!check(s, t, eob, 0, "regular"))
                        return;
                }
            }
            if (bits & 1) {
                make_coefficients(s, (TxfmType)t, 0, true);
                if (!check(s, t, max_eob(s), 1, "lossless"))
                    return;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SSSE3, InvTxfm2dAddTest,
                         ::testing::Combine(::testing::Values(ryx_av1_inv_txfm_add_ssse3), ::testing::Values(8)));
INSTANTIATE_TEST_SUITE_P(AVX2, InvTxfm2dAddTest,
                         ::testing::Combine(::testing::Values(ryx_av1_inv_txfm_add_avx2_intrin), ::testing::Values(8)));
// The entry the kernel table installs, on the instruction-level kernels.
INSTANTIATE_TEST_SUITE_P(dav1d_AVX2, InvTxfm2dAddTest,
                         ::testing::Combine(::testing::Values(ryx_av1_inv_txfm_add_avx2), ::testing::Values(8)));

/* DC-only blocks of every DC value: the DC path (eob 1) equals the full path
 * (largest eob) and, at a step through the values, the scalar kernel. */
void dc_sweep(simd_test::Level level, InvTxfmAddFunc fn) {
    if (!simd_test::cpu_has_level(level))
        GTEST_SKIP();
    const simd_test::KernelTableGuard guard; // the table as it was, after the test
    setup_dispatch_c_only();
    for (int si = 0; si < TX_SIZES_ALL; ++si) {
        const TxSize         s = (TxSize)si;
        const int            w = Tx_Width[s], h = Tx_Height[s], stride = 72;
        std::vector<int32_t> coeff(max_eob(s), 0);
        std::vector<uint8_t> pred(h * stride), dc(h * stride), full(h * stride), ref(h * stride);
        for (size_t i = 0; i < pred.size(); ++i) pred[i] = (uint8_t)(i * 37 + 11);
        const TxfmParam one = param_of(s, DCT_DCT, 1), all = param_of(s, DCT_DCT, max_eob(s));
        for (int v = -32768; v <= 32767; ++v) {
            coeff[0] = v;
            fn(coeff.data(), pred.data(), stride, dc.data(), stride, &one);
            fn(coeff.data(), pred.data(), stride, full.data(), stride, &all);
            ASSERT_EQ(dc, full) << "size " << s << " dc " << v;
            if (v % 61 == 0 || v < -32760 || v > 32760) {
                ryx_av1_inv_txfm_add_c(coeff.data(), pred.data(), stride, ref.data(), stride, &all);
                for (int r = 0; r < h; ++r)
                    ASSERT_EQ(0, memcmp(&ref[r * stride], &dc[r * stride], w)) << "size " << s << " dc " << v;
            }
        }
    }
}

TEST(InvTxfmDcSSSE3, EveryDcValueMatchesTheFullPathAndScalar) {
    dc_sweep(simd_test::Level::SSSE3, ryx_av1_inv_txfm_add_ssse3);
}
TEST(InvTxfmDcAVX2, EveryDcValueMatchesTheFullPathAndScalar) {
    dc_sweep(simd_test::Level::AVX2, ryx_av1_inv_txfm_add_avx2);
}

/* A DC of 1000 (and -100) on a flat prediction of 128 adds the same amount
 * everywhere. */
void dc_worked_values(simd_test::Level level, InvTxfmAddFunc fn) {
    if (!simd_test::cpu_has_level(level))
        GTEST_SKIP();
    const simd_test::KernelTableGuard guard; // the table as it was, after the test
    setup_dispatch_c_only();
    const struct {
        TxSize s;
        int    dc, add;
    } cases[] = {{TX_4X4, 1000, 31},  {TX_8X8, 1000, 16},  {TX_16X16, 1000, 8},  {TX_8X16, 1000, 11},
                 {TX_4X4, -100, -3},  {TX_8X8, -100, -2},  {TX_16X16, -100, -1}, {TX_8X16, -100, -1},
                 {TX_16X16, 32767, 127}, {TX_16X16, -32768, -128}};
    for (const auto &c : cases) {
        const int            w = Tx_Width[c.s], h = Tx_Height[c.s];
        std::vector<int32_t> coeff(max_eob(c.s), 0);
        coeff[0] = c.dc;
        for (int eob : {1, max_eob(c.s)}) {
            std::vector<uint8_t> blk(64 * 64, 128);
            const TxfmParam      p = param_of(c.s, DCT_DCT, eob);
            fn(coeff.data(), blk.data(), 64, blk.data(), 64, &p);
            for (int r = 0; r < h; ++r)
                for (int j = 0; j < w; ++j) ASSERT_EQ(blk[r * 64 + j], 128 + c.add) << "size " << c.s << " dc " << c.dc;
        }
    }
}
TEST(InvTxfmValuesSSSE3, DcOfAThousandAddsTheWorkedAmounts) {
    dc_worked_values(simd_test::Level::SSSE3, ryx_av1_inv_txfm_add_ssse3);
}
TEST(InvTxfmValuesAVX2, DcOfAThousandAddsTheWorkedAmounts) {
    dc_worked_values(simd_test::Level::AVX2, ryx_av1_inv_txfm_add_avx2);
}

/* The 4-point ADST of a DC of 1000 down the columns of a 4x4 ADST_DCT block:
 * the row DCT gives 1000 * 2896 / 4096 = 707 in every column; the column
 * ADST of (707, 0, 0, 0) is 228, 428, 577, 656, and the rounding by 16 gives
 * 14, 27, 36, 41 on a prediction of 100. */
void adst4_worked_values(simd_test::Level level, InvTxfmAddFunc fn) {
    if (!simd_test::cpu_has_level(level))
        GTEST_SKIP();
    const simd_test::KernelTableGuard guard; // the table as it was, after the test
    setup_dispatch_c_only();
    std::vector<int32_t> coeff(16, 0);
    coeff[0] = 1000;
    std::vector<uint8_t> blk(16, 100);
    const TxfmParam      p = param_of(TX_4X4, ADST_DCT, 1);
    fn(coeff.data(), blk.data(), 4, blk.data(), 4, &p);
    const int col[4] = {100 + 14, 100 + 27, 100 + 36, 100 + 41};
    for (int r = 0; r < 4; ++r)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(blk[r * 4 + j], col[r]) << r << "," << j;
}
TEST(InvTxfmValuesSSSE3, Adst4OfADcFollowsTheSineTable) {
    adst4_worked_values(simd_test::Level::SSSE3, ryx_av1_inv_txfm_add_ssse3);
}
TEST(InvTxfmValuesAVX2, Adst4OfADcFollowsTheSineTable) {
    adst4_worked_values(simd_test::Level::AVX2, ryx_av1_inv_txfm_add_avx2);
}

/* Every size and every type AV1 allows there, against the AV1 inverse
 * transform process, separate and shared destinations at odd offsets. */
void check_against_av1_process(simd_test::Level level, InvTxfmAddFunc fn) {
    if (!simd_test::cpu_has_level(level))
        GTEST_SKIP();
    const simd_test::KernelTableGuard guard; // the table as it was, after the test
    setup_dispatch_c_only();
    RYXRandom res_rnd(-255, 255), pix_rnd(0, 255);
    for (int si = 0; si < TX_SIZES_ALL; ++si) {
        const TxSize s = (TxSize)si;
        const int    w = Tx_Width[s], h = Tx_Height[s];
        for (TxfmType t : inv_txfm_test::valid_types(s))
            for (int iter = 0; iter < 3; ++iter) {
                const int            stride = 64 + 17, off = iter == 0 ? 8 : 3;
                std::vector<int16_t> res(64 * 64);
                for (auto &v : res) v = (int16_t)res_rnd.random();
                std::vector<int32_t> coeff(64 * 64, 0);
                inv_txfm_test::forward_coefficients(res.data(), 64, s, t, coeff.data());
                std::vector<uint8_t>  pred(off + h * stride), out(off + h * stride, 0x5a);
                std::vector<uint16_t> expected(h * stride);
                for (auto &v : pred) v = (uint8_t)pix_rnd.random();
                for (int i = 0; i < h * stride; ++i) expected[i] = pred[off + i];
                av1_ref::reconstruct(coeff.data(), 1, s, t, 8, 0, expected.data(), stride);
                const TxfmParam p = param_of(s, t, max_eob(s));
                fn(coeff.data(), pred.data() + off, stride, out.data() + off, stride, &p);
                fn(coeff.data(), pred.data() + off, stride, pred.data() + off, stride, &p);
                for (int r = 0; r < h; ++r)
                    for (int j = 0; j < w; ++j) {
                        ASSERT_EQ(out[off + r * stride + j], expected[r * stride + j]) << "size " << s << " type " << t;
                        ASSERT_EQ(pred[off + r * stride + j], expected[r * stride + j]) << "in place " << s << " " << t;
                    }
                // Nothing beside the block is written.
                for (int r = 0; r < h; ++r)
                    for (int j = w; j < stride && off + r * stride + j < (int)out.size(); ++j)
                        ASSERT_EQ(out[off + r * stride + j], 0x5a) << "size " << s << " type " << t;
            }
    }
}

TEST(InvTxfmAv1ProcessSSSE3, MatchesTheAv1InverseTransformProcess) {
    check_against_av1_process(simd_test::Level::SSSE3, ryx_av1_inv_txfm_add_ssse3);
}
TEST(InvTxfmAv1ProcessAVX2, MatchesTheAv1InverseTransformProcess) {
    check_against_av1_process(simd_test::Level::AVX2, ryx_av1_inv_txfm_add_avx2);
}

/* Pairs without a 1-D kernel on this path (64-point identities, 32-point
 * ADSTs) and lossless blocks reach the scalar kernel through the pointer. */
void check_fallback(simd_test::Level level, InvTxfmAddFunc fn) {
    if (!simd_test::cpu_has_level(level))
        GTEST_SKIP();
    const simd_test::KernelTableGuard guard; // the table as it was, after the test
    setup_dispatch_c_only();
    const struct {
        TxSize s;
        int    t, lossless;
    } cases[] = {{TX_32X64, IDTX, 0},  {TX_64X16, V_DCT, 0},    {TX_16X64, H_DCT, 0}, {TX_64X64, IDTX, 0},
                 {TX_32X32, ADST_ADST, 0}, {TX_32X8, ADST_DCT, 0}, {TX_8X32, DCT_ADST, 0}, {TX_4X4, DCT_DCT, 1},
                 {TX_4X4, ADST_ADST, 1}};
    const InvTxfmAddFunc saved = ryx_av1_inv_txfm_add;
    ryx_av1_inv_txfm_add       = fn;
    RYXRandom rnd(-300, 300);
    for (const auto &c : cases) {
        const int            h = Tx_Height[c.s];
        std::vector<int32_t> coeff(max_eob(c.s));
        for (auto &v : coeff) v = rnd.random();
        std::vector<uint8_t> pred(h * 64), a(h * 64, 1), b(h * 64, 1);
        for (size_t i = 0; i < pred.size(); ++i) pred[i] = (uint8_t)(i * 13);
        const TxfmParam p = param_of(c.s, c.t, max_eob(c.s), c.lossless);
        ryx_av1_inv_txfm_add(coeff.data(), pred.data(), 64, a.data(), 64, &p);
        ryx_av1_inv_txfm_add_c(coeff.data(), pred.data(), 64, b.data(), 64, &p);
        EXPECT_EQ(a, b) << "size " << c.s << " type " << c.t << " lossless " << c.lossless;
    }
    ryx_av1_inv_txfm_add = saved;
}
TEST(InvTxfmFallbackSSSE3, PairsWithoutAKernelGoThroughTheScalarKernel) {
    check_fallback(simd_test::Level::SSSE3, ryx_av1_inv_txfm_add_ssse3);
}
TEST(InvTxfmFallbackAVX2, PairsWithoutAKernelGoThroughTheScalarKernel) {
    check_fallback(simd_test::Level::AVX2, ryx_av1_inv_txfm_add_avx2);
}

} // namespace
