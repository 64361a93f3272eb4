/*
 * The floating-point reference transforms that the accuracy tests trust:
 * against the textbook DCT-II, DST-VII-like ADST and identity scalings
 * computed in double precision, and the helpers that undo the library's
 * scaling.
 */
#include <math.h>

#include <vector>

#include "gtest/gtest.h"
#include "support/test_txfm_reference.h"
#include "transform/transforms.h"

namespace {

using namespace ryx_av1_test_tool;

const double kPiD = 3.14159265358979323846;

/* Every length and a few inputs: the single-precision angles stay within a
 * few millionths of the double-precision transform, relative to the input. */
TEST(TxfmReferenceTest, OneDimensionalMatchesDoublePrecisionDefinitions) {
    for (int n : {4, 8, 16, 32, 64}) {
        std::vector<double> in(n), out(n), want(n);
        for (int i = 0; i < n; ++i) in[i] = (i * 37 % 23) - 11.0 + 0.25 * (i % 3);
        reference_dct_1d(in.data(), out.data(), n);
        for (int k = 0; k < n; ++k) {
            double s = 0;
            for (int i = 0; i < n; ++i) s += cos((2 * i + 1) * k * kPiD / (2 * n)) * in[i];
            want[k] = k == 0 ? s / sqrt(2.0) : s;
            EXPECT_NEAR(out[k], want[k], 1e-4 * n) << "dct " << n << " k " << k;
        }
        reference_idtx_1d(in.data(), out.data(), n);
        for (int i = 0; i < n; ++i) EXPECT_NEAR(out[i], in[i] * sqrt(n / 2.0), 1e-5 * fabs(in[i]) + 1e-12) << n;
        if (n == 4 || n == 64)
            continue; // the 4-point ADST is the integer one; there is no 64-point ADST
        reference_adst_1d(in.data(), out.data(), n);
        for (int k = 0; k < n; ++k) {
            double s = 0;
            for (int i = 0; i < n; ++i) s += sin((2 * i + 1) * (2 * k + 1) * kPiD / (4 * n)) * in[i];
            EXPECT_NEAR(out[k], s, 1e-4 * n) << "adst " << n << " k " << k;
        }
    }
}

TEST(TxfmReferenceTest, ConstantInputGivesOnlyDc) {
    const double in[4] = {3, 3, 3, 3};
    double       out[4];
    reference_dct_1d(in, out, 4);
    EXPECT_NEAR(out[0], 12 * 0.7071067690849304, 1e-9);
    for (int k = 1; k < 4; ++k) EXPECT_NEAR(out[k], 0, 1e-5);
}

TEST(TxfmReferenceTest, FourPointAdstIsTheRoundedIntegerOne) {
    /* The inputs are rounded half away from zero before the integer transform. */
    const double a[4] = {1.5, -1.5, 0.4, 0}, b[4] = {2, -2, 0, 0};
    double       oa[4], ob[4];
    reference_adst_1d(a, oa, 4);
    reference_adst_1d(b, ob, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(oa[i], ob[i]);
    /* 14-bit sine weights: an impulse gives sin(k pi / 9) scaled by 2/3 sqrt(2). */
    const int32_t impulse[4] = {16384, 0, 0, 0}, zero[4] = {0, 0, 0, 0};
    int32_t       o[4];
    reference_adst4_int(impulse, o);
    const int32_t expected[4] = {5283, 13377, 15212, 9929};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(o[i], expected[i]) << i;
    reference_adst4_int(zero, o);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(o[i], 0);
}

TEST(TxfmReferenceTest, KindDispatch) {
    const double in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    double       out[8], want[8];
    for (double &v : out) v = -99;
    reference_txfm_1d(TYPE_LAST, in, out, 8);
    for (double v : out) EXPECT_EQ(v, -99);
    reference_txfm_1d(TYPE_FLIPADST, in, out, 8);
    reference_adst_1d(in, want, 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], want[i]);
    const struct {
        int               code;
        TxfmReferenceKind kind;
        int               size;
    } codes[] = {{TXFM_TYPE_DCT4, TYPE_DCT, 4},         {TXFM_TYPE_DCT64, TYPE_DCT, 64},
                 {TXFM_TYPE_ADST4, TYPE_ADST, 4},       {TXFM_TYPE_ADST32, TYPE_ADST, 32},
                 {TXFM_TYPE_IDENTITY4, TYPE_IDTX, 4},   {TXFM_TYPE_IDENTITY64, TYPE_IDTX, 64},
                 {TXFM_TYPES, TYPE_LAST, 0},            {TXFM_TYPE_INVALID, TYPE_LAST, 0}};
    for (const auto &c : codes) {
        EXPECT_EQ(get_reference_txfm_type(c.code), c.kind) << c.code;
        EXPECT_EQ(get_txfm1d_size(c.code), c.size) << c.code;
    }
}

/* An impulse at (row r, column c) of a 2-D block gives the product of the
 * column basis of r and the row basis of c. */
TEST(TxfmReferenceTest, TwoDimensionalIsRowsThenColumns) {
    const int w = 4, h = 8; // TX_4X8: the rows are not the 4-point ADST, whose inputs are rounded
    for (uint8_t type : {(uint8_t)DCT_DCT, (uint8_t)ADST_DCT, (uint8_t)H_DCT, (uint8_t)V_ADST}) {
        std::vector<double> in(w * h, 0), out(w * h), row_basis(w), col_basis(h), e(w, 0), f(h, 0);
        in[5 * w + 2] = 1000;
        reference_txfm_2d(in.data(), out.data(), type, TX_4X8, 0.5);
        e[2]                   = 1;
        f[5]                   = 1000;
        const bool row_dct     = type == DCT_DCT || type == ADST_DCT || type == H_DCT;
        const int  col_kind    = type == DCT_DCT ? TYPE_DCT : (type == H_DCT ? TYPE_IDTX : TYPE_ADST);
        reference_txfm_1d(row_dct ? TYPE_DCT : TYPE_IDTX, e.data(), row_basis.data(), w);
        reference_txfm_1d(col_kind, f.data(), col_basis.data(), h);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                EXPECT_NEAR(out[r * w + c], 0.5 * col_basis[r] * row_basis[c], 1e-6)
                    << (int)type << " " << r << " " << c;
    }
}

TEST(TxfmReferenceTest, ScaleFactorAndIntegerHelpers) {
    EXPECT_EQ(get_rect_log_ratio(16, 16), 0);
    EXPECT_EQ(get_rect_log_ratio(16, 8), 1);
    EXPECT_EQ(get_rect_log_ratio(16, 4), 2);
    EXPECT_EQ(get_rect_log_ratio(4, 8), -1);
    EXPECT_EQ(get_rect_log_ratio(4, 16), -2);
    EXPECT_EQ(get_rect_log_ratio(8, 64), 0);
    Txfm2dConfig cfg;
    const int8_t minus_one[3] = {2, -3, 0}, plus_two[3] = {2, 0, 0}, minus_four[3] = {0, -2, -2};
    cfg.shifts                = minus_one;
    EXPECT_DOUBLE_EQ(get_reference_scale_factor(cfg, 16, 8), 0.5 * sqrt(2.0));
    cfg.shifts = plus_two;
    EXPECT_EQ(get_reference_scale_factor(cfg, 4, 4), 4.0);
    EXPECT_EQ(get_reference_scale_factor(cfg, 16, 4), 4.0); // 4:1 is not scaled
    cfg.shifts = minus_four;
    EXPECT_EQ(get_reference_scale_factor(cfg, 64, 64), 1.0 / 16);
    EXPECT_EQ(round_shift(-3, 1), -1);
    EXPECT_EQ(round_shift(3, 1), 2);
    EXPECT_EQ(round_shift(-5, 2), -1);
    EXPECT_EQ(round_shift((int64_t)1 << 40, 5), (int64_t)1 << 35);
    EXPECT_EQ(get_msb(1), 0);
    EXPECT_EQ(get_msb(32), 5);
    EXPECT_EQ(get_msb(63), 5);
    EXPECT_EQ(get_msb(0x80000000u), 31);
}

} // namespace
