/*
 * The 16-bit-sample inverse transform-and-add size entries of each level,
 * called directly, against the scalar kernel of the size: square sizes, the
 * rectangular sizes taking an end of block (every end of block up to the
 * full block), and the small rectangular sizes. Each type the size allows
 * runs in every row: the types an entry does not compute itself go to the
 * scalar kernel and must come back identical too.
 */
#include <string.h>

#include <tuple>

#include "gtest/gtest.h"
#include "kernels/inv_txfm_table.h"
#include "support/inv_txfm2d_asm_fixture.h"
#include "../../Source/Lib/ASM_X86/transform/inv_txfm_highbd_avx2.h"

namespace {

using inv_txfm_test::max_eob;

/* The types AV1 allows at a size, and at 32x32 V_DCT and H_DCT, at 64x64
 * IDTX besides: pairs the scalar kernel computes and the entries partly
 * leave to it. */
bool tx_type_valid_for_size(int t, TxSize s) {
    return inv_txfm_test::tx_type_valid_for_size(t, s) || (s == TX_32X32 && (t == V_DCT || t == H_DCT)) ||
        (s == TX_64X64 && t == IDTX);
}

/* Extreme residuals on a few loops of each type, drawn ones on the others. */
int extreme_of_loop(int j) { return j % 8 == 1 ? 1 : j % 8 == 2 ? -1 : 0; }

using SqrParam   = std::tuple<InvTxfm2dAddSquareFunc, InvTxfm2dAddSquareFunc, TxSize, int>;
using Type1Param = std::tuple<InvTxfm2dAddLongFunc, InvTxfm2dAddLongFunc, TxSize, int>;
using Type2Param = std::tuple<InvTxfm2dAddShortFunc, InvTxfm2dAddShortFunc, TxSize, int>;

/* The fixture template for one kernel type and its parameter row. */
template <class Func, class Param>
class InvTxfm2dHbdAsmTest : public InvTxfm2dAsmTestBase<Func>, public ::testing::WithParamInterface<Param> {
  public:
    InvTxfm2dHbdAsmTest() {
        const Param &p   = this->GetParam();
        this->ref_func_  = std::get<0>(p);
        this->test_func_ = std::get<1>(p);
        this->tx_size_   = std::get<2>(p);
        this->bd_        = std::get<3>(p);
        this->make_generators();
        inv_txfm_test::fill_unset_pointers(); // the forward transforms of make_coefficients
    }

  protected:
    /* The compared area: the block's rows, 64 samples each, so a write to
     * the right of the block shows too. */
    bool same_rows() const {
        return memcmp(this->output_ref_, this->output_test_,
                      Tx_Height[this->tx_size_] * this->stride_ * sizeof(this->output_test_[0])) == 0;
    }
};

class InvTxfm2dAsmSqrTest : public InvTxfm2dHbdAsmTest<InvTxfm2dAddSquareFunc, SqrParam> {};
class InvTxfm2dAsmType1Test : public InvTxfm2dHbdAsmTest<InvTxfm2dAddLongFunc, Type1Param> {};
class InvTxfm2dAsmType2Test : public InvTxfm2dHbdAsmTest<InvTxfm2dAddShortFunc, Type2Param> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(InvTxfm2dAsmSqrTest);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(InvTxfm2dAsmType1Test);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(InvTxfm2dAsmType2Test);

constexpr int kLoops = 24;

TEST_P(InvTxfm2dAsmSqrTest, sqr_txfm_match_test) {
    const int w = Tx_Width[tx_size_], h = Tx_Height[tx_size_];
    for (int t = 0; t < TX_TYPES; ++t) {
        if (!tx_type_valid_for_size(t, tx_size_))
            continue;
        for (int j = 0; j < kLoops; ++j) {
            make_coefficients(tx_size_, (TxfmType)t, extreme_of_loop(j));
            ref_func_(coeffs_, output_ref_, stride_, output_ref_, stride_, (TxfmType)t, bd_);
            test_func_(coeffs_, output_test_, stride_, output_test_, stride_, (TxfmType)t, bd_);
            ASSERT_TRUE(same_rows()) << "width: " << w << " height: " << h << " loop: " << j << " tx_type: " << t
                                     << " tx_size: " << (int)tx_size_ << " bd: " << bd_;
        }
    }
}

/* Every end of block from 1 to the full block, the coefficients past it
 * zeroed in the type's scan, then a few drawn ends of block. */
TEST_P(InvTxfm2dAsmType1Test, rect_type1_txfm_match_test) {
    const int n = max_eob(tx_size_);
    for (int t = 0; t < TX_TYPES; ++t) {
        if (!tx_type_valid_for_size(t, tx_size_))
            continue;
        RYXRandom eob_rnd(1, n);
        for (int j = 0; j < n + 16; ++j) {
            const int eob = j < n ? j + 1 : eob_rnd.random();
            make_coefficients(tx_size_, (TxfmType)t, extreme_of_loop(j));
            inv_txfm_test::zero_past_eob(coeffs_, tx_size_, (TxfmType)t, eob);
            ref_func_(coeffs_, output_ref_, stride_, output_ref_, stride_, (TxfmType)t, tx_size_, eob, bd_);
            test_func_(coeffs_, output_test_, stride_, output_test_, stride_, (TxfmType)t, tx_size_, eob, bd_);
            ASSERT_TRUE(same_rows()) << "loop: " << j << " tx_type: " << t << " tx_size: " << (int)tx_size_
                                     << " eob: " << eob << " bd: " << bd_;
        }
    }
}

TEST_P(InvTxfm2dAsmType2Test, rect_type2_txfm_match_test) {
    for (int t = 0; t < TX_TYPES; ++t) {
        for (int j = 0; j < kLoops; ++j) {
            make_coefficients(tx_size_, (TxfmType)t, extreme_of_loop(j));
            ref_func_(coeffs_, output_ref_, stride_, output_ref_, stride_, (TxfmType)t, tx_size_, bd_);
            test_func_(coeffs_, output_test_, stride_, output_test_, stride_, (TxfmType)t, tx_size_, bd_);
            ASSERT_TRUE(same_rows()) << "loop: " << j << " tx_type: " << t << " tx_size: " << (int)tx_size_
                                     << " bd: " << bd_;
        }
    }
}

/* Rows of a level: each size at bit depth 8, then 10. */
#define RYX_ROWS(s, t, lv)                                                          \
    std::make_tuple(ryx_av1_inv_txfm2d_add_##s##_c, ryx_av1_inv_txfm2d_add_##s##_##lv, t, 8), \
        std::make_tuple(ryx_av1_inv_txfm2d_add_##s##_c, ryx_av1_inv_txfm2d_add_##s##_##lv, t, 10),
#define RYX_ROWS_SSE4_1(s, t) RYX_ROWS(s, t, sse4_1)
#define RYX_ROWS_AVX2(s, t) RYX_ROWS(s, t, avx2_intrin)
/* The targets the kernel table installs, whose 10-bit blocks go to the
 * instruction-level entries. */
#define RYX_ROWS_DAV1D_AVX2(s, t) \
    std::make_tuple(ryx_av1_inv_txfm2d_add_##s##_c, ryx_av1_inv_txfm2d_add_##s##_avx2, t, 10),
/* With bit depth 8 besides, which those targets leave to the intrinsics path. */
#define RYX_ROWS_DAV1D_AVX2_8_10(s, t) \
    std::make_tuple(ryx_av1_inv_txfm2d_add_##s##_c, ryx_av1_inv_txfm2d_add_##s##_avx2, t, 8), RYX_ROWS_DAV1D_AVX2(s, t)
#define RYX_ROWS_AVX512(s, t) RYX_ROWS(s, t, avx512)

const SqrParam kSqrSse41[]  = {RYX_ROWS_SSE4_1(4x4, TX_4X4) RYX_INV_TXFM_HBD_VECTOR_SQUARE_SIZES(RYX_ROWS_SSE4_1)};
const SqrParam kSqrAvx2[]   = {RYX_ROWS_AVX2(4x4, TX_4X4) RYX_INV_TXFM_HBD_VECTOR_SQUARE_SIZES(RYX_ROWS_AVX2)};
const SqrParam kSqrAvx512[] = {RYX_INV_TXFM_HBD_AVX512_SQUARE_SIZES(RYX_ROWS_AVX512)};
INSTANTIATE_TEST_SUITE_P(SSE4_1, InvTxfm2dAsmSqrTest, ::testing::ValuesIn(kSqrSse41));
INSTANTIATE_TEST_SUITE_P(AVX2, InvTxfm2dAsmSqrTest, ::testing::ValuesIn(kSqrAvx2));
INSTANTIATE_TEST_SUITE_P(AVX512, InvTxfm2dAsmSqrTest, ::testing::ValuesIn(kSqrAvx512));
const SqrParam kSqrDav1dAvx2[] = {
    RYX_ROWS_DAV1D_AVX2_8_10(4x4, TX_4X4) RYX_ROWS_DAV1D_AVX2_8_10(8x8, TX_8X8)
        RYX_ROWS_DAV1D_AVX2_8_10(16x16, TX_16X16) RYX_ROWS_DAV1D_AVX2(32x32, TX_32X32)
            RYX_ROWS_DAV1D_AVX2(64x64, TX_64X64)};
INSTANTIATE_TEST_SUITE_P(dav1d_AVX2, InvTxfm2dAsmSqrTest, ::testing::ValuesIn(kSqrDav1dAvx2));

const Type1Param kType1Sse41[]  = {RYX_INV_TXFM_LONG_SIZES(RYX_ROWS_SSE4_1)};
const Type1Param kType1Avx2[]   = {RYX_INV_TXFM_LONG_SIZES(RYX_ROWS_AVX2)};
const Type1Param kType1Avx512[] = {RYX_INV_TXFM_HBD_AVX512_LONG_SIZES(RYX_ROWS_AVX512)};
INSTANTIATE_TEST_SUITE_P(SSE4_1, InvTxfm2dAsmType1Test, ::testing::ValuesIn(kType1Sse41));
INSTANTIATE_TEST_SUITE_P(AVX2, InvTxfm2dAsmType1Test, ::testing::ValuesIn(kType1Avx2));
INSTANTIATE_TEST_SUITE_P(AVX512, InvTxfm2dAsmType1Test, ::testing::ValuesIn(kType1Avx512));
const Type1Param kType1Dav1dAvx2[] = {RYX_INV_TXFM_LONG_SIZES(RYX_ROWS_DAV1D_AVX2)};
INSTANTIATE_TEST_SUITE_P(dav1d_AVX2, InvTxfm2dAsmType1Test, ::testing::ValuesIn(kType1Dav1dAvx2));

const Type2Param kType2Sse41[] = {RYX_INV_TXFM_SHORT_SIZES(RYX_ROWS_SSE4_1)};
const Type2Param kType2Avx2[]  = {RYX_INV_TXFM_SHORT_SIZES(RYX_ROWS_AVX2)};
INSTANTIATE_TEST_SUITE_P(SSE4_1, InvTxfm2dAsmType2Test, ::testing::ValuesIn(kType2Sse41));
INSTANTIATE_TEST_SUITE_P(AVX2, InvTxfm2dAsmType2Test, ::testing::ValuesIn(kType2Avx2));
const Type2Param kType2Dav1dAvx2[] = {RYX_INV_TXFM_SHORT_SIZES(RYX_ROWS_DAV1D_AVX2_8_10)};
INSTANTIATE_TEST_SUITE_P(dav1d_AVX2, InvTxfm2dAsmType2Test, ::testing::ValuesIn(kType2Dav1dAvx2));

#undef RYX_ROWS
#undef RYX_ROWS_SSE4_1
#undef RYX_ROWS_AVX2
#undef RYX_ROWS_DAV1D_AVX2
#undef RYX_ROWS_DAV1D_AVX2_8_10
#undef RYX_ROWS_AVX512

} // namespace
