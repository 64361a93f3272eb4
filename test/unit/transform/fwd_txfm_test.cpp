/*
 * Forward transforms: worked examples of the 1-D kernels and of 2-D DC
 * values, partial shapes against the full shape, 64-point handling, the
 * Walsh-Hadamard transform and the forward transform entries.
 */
#include <string.h>

#include <random>
#include <vector>

#include "RyxAv1ErrorCodes.h"
#include "gtest/gtest.h"
#include "support/md_test_helpers.h"
#include "support/test_txfm_reference.h"
#include "transform/transforms.h"
#include "support/txfm_test_helpers.h"

namespace {

using txfm_test::valid_tx_types;

// Sets the kernel pointers to the scalar versions before and after each test. The expected values
// therefore do not depend on the processor, and a test that overwrites a pointer does not affect
// the next one.
class FwdTxfmTest : public ::testing::Test {
  protected:
    void SetUp() override { setup_dispatch_c_only(); }
    void TearDown() override { setup_dispatch_c_only(); }
};

// One 1-D example. The size of `in` must equal the transform length, because the output buffer is
// sized from it.
struct Fwd1dCase {
    const char          *name;
    Txfm1dType           type;
    int                  cos_bit;
    std::vector<int32_t> in;
    std::vector<int32_t> expected; /* leading outputs; the rest must be 0 when `rest_zero` */
    bool                 rest_zero;
};

// Extends a short list with zeros to n entries, for inputs and for expected outputs.
std::vector<int32_t> padded(std::vector<int32_t> v, size_t n) {
    v.resize(n, 0);
    return v;
}

// Runs each kernel on a small input with known results, then checks that the lookups reject
// unknown type codes.
TEST_F(FwdTxfmTest, Kernel1dExamples) {
    // An impulse of 100 shows the cosine row: 100 * cos(45°) = 70.7 gives 71 and 100 * cos(22.5°)
    // = 92.4 gives 92. Fixed-point rounding is part of the expectation: for dct64 flat, 4096 *
    // 5793 / 8192 = 2896.5 rounds up to 2897, though the exact value is 2896.3. In dct4 wrap,
    // 2147483647 * 5793 wraps to 2147477855 in 32 bits; adding 5793 gives 2^31, and shifting by 13
    // gives 262144.
    const Fwd1dCase cases[] = {
        {"dct4 impulse", TXFM_TYPE_DCT4, 13, {100, 0, 0, 0}, {71, 92, 71, 38}, false},
        {"dct4 flat", TXFM_TYPE_DCT4, 13, {1, 1, 1, 1}, {3, 0, 0, 0}, false},
        {"dct4 wrap", TXFM_TYPE_DCT4, 13, {2147483647, 1, 0, 0}, {262144, -1, 262143, 262143}, false},
        {"dct16 flat", TXFM_TYPE_DCT16, 13, std::vector<int32_t>(16, 64), {724}, true},
        {"dct64 flat", TXFM_TYPE_DCT64, 13, std::vector<int32_t>(64, 64), {2897}, true},
        {"adst4 impulse", TXFM_TYPE_ADST4, 13, {100, 0, 0, 0}, {32, 82, 93, 61}, false},
        {"adst4 zero", TXFM_TYPE_ADST4, 13, {0, 0, 0, 0}, {0, 0, 0, 0}, false},
        {"adst8 last", TXFM_TYPE_ADST8, 13, {0, 0, 0, 0, 0, 0, 0, 100}, {100, -96, 88, -77, 63, -47, 29, -10}, false},
        {"adst32 impulse", TXFM_TYPE_ADST32, 12, padded({100}, 32),
         {2,  8,  12, 18, 21, 27, 31, 36, 40, 45, 49, 54, 57, 62, 65, 69,
          72, 76, 79, 82, 83, 88, 89, 91, 93, 95, 97, 97, 98, 100, 100, 100},
         false},
        {"identity4", TXFM_TYPE_IDENTITY4, 13, {1000, -1000, 3, -3}, {1414, -1414, 4, -4}, false},
        /* 4096 x 5793 / 4096 is exact, so the outputs are the Q12 constant itself
         * (-5792.5 rounds down); any other constant shows. */
        {"identity4 constant", TXFM_TYPE_IDENTITY4, 13, {4096, -4096, 1 << 20, 0}, {5793, -5793, 5793 << 8, 0}, false},
        {"identity16", TXFM_TYPE_IDENTITY16, 13, padded({1000, -1000, 3, -3}, 16), {2829, -2829, 8, -8}, true},
        {"identity64", TXFM_TYPE_IDENTITY64, 13, padded({1000, -1000, 3, -3}, 64), {5657, -5657, 17, -17}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from -7, a value that makes an output the kernel failed to write stand out where
        // 0 is expected.
        std::vector<int32_t> out(c.in.size(), -7);
        // The kernel is called with a null stage range, so the forward kernels must not depend on
        // that argument.
        ryx_av1_fwd_txfm_type_to_func(c.type)(c.in.data(), out.data(), (int8_t)c.cos_bit, nullptr);
        for (size_t i = 0; i < out.size(); ++i) {
            if (i < c.expected.size()) {
                EXPECT_EQ(out[i], c.expected[i]) << i;
            } else if (c.rest_zero) {
                // Reached only past the listed values; without rest_zero those outputs are left
                // unchecked.
                EXPECT_EQ(out[i], 0) << i;
            }
        }
    }
    // The type codes run from 0 to 13, so 14 and 15 are the first ones outside. All three lookups
    // must answer with null and not read past their tables.
    for (auto lookup : {ryx_av1_fwd_txfm_type_to_func, fwd_txfm_type_to_func_n2, fwd_txfm_type_to_func_n4}) {
        EXPECT_EQ(lookup(14), nullptr);
        EXPECT_EQ(lookup(15), nullptr);
    }
}

/* Half and quarter kernels equal the leading outputs of the full kernel,
 * also for inputs whose sums wrap around in 32 bits. */
TEST_F(FwdTxfmTest, PartialKernelsEqualFullKernel) {
    std::mt19937 rng(17);
    // Indexed by type code, so the order must follow the enumeration: five lengths, then four,
    // then five.
    const int    lengths[TXFM_TYPES] = {4, 8, 16, 32, 64, 4, 8, 16, 32, 4, 8, 16, 32, 64};
    for (int code = 0; code < TXFM_TYPES; ++code)
        for (int iter = 0; iter < 100; ++iter) {
            const int            n = lengths[code];
            std::vector<int32_t> in(n), full(n), half(n), quarter(n);
            // The first 50 rounds stay within [-100000, 100000]; the later ones use any 32-bit
            // value, so that sums overflow and the partial kernels have to wrap just as the full
            // one does.
            for (auto &v : in) v = iter < 50 ? (int32_t)(rng() % 200001) - 100000 : (int32_t)rng();
            ryx_av1_fwd_txfm_type_to_func(code)(in.data(), full.data(), 12, nullptr);
            fwd_txfm_type_to_func_n2(code)(in.data(), half.data(), 12, nullptr);
            fwd_txfm_type_to_func_n4(code)(in.data(), quarter.data(), 12, nullptr);
            // Only the first half, and below the first quarter, is compared; what the partial
            // kernels leave in the remaining outputs is not checked here. At length 4 the quarter
            // is a single value.
            for (int i = 0; i < n / 2; ++i) ASSERT_EQ(half[i], full[i]) << code;
            for (int i = 0; i < n / 4; ++i) ASSERT_EQ(quarter[i], full[i]) << code;
        }
}

/* DC of constant residuals through the kernel pointers. */
TEST_F(FwdTxfmTest, ConstantBlockDcValues) {
    // A constant block has only a DC coefficient. The value 1 exposes the rounding between passes:
    // at 4x4 it gives 31, while 255 gives 8161, about 32 for each unit.
    const struct {
        TxSize   size;
        TxfmType type;
        int16_t  value;
        int32_t  dc;
    } cases[] = {{TX_8X4, DCT_DCT, 100, 4529}, {TX_4X8, DCT_DCT, 100, 4529}, {TX_16X4, DCT_DCT, 100, 6404},
                 {TX_64X64, DCT_DCT, 1, 125},  {TX_32X32, DCT_DCT, 1, 136},  {TX_8X8, DCT_DCT, 1, 68},
                 {TX_4X4, DCT_DCT, 1, 31},     {TX_4X4, DCT_DCT, 255, 8161}};
    for (const auto &c : cases) {
        const int            n = Tx_Width[c.size] * Tx_Height[c.size];
        std::vector<int16_t> res(n, c.value);
        std::vector<int32_t> coeff(n, -9);
        // A marker value, to tell a written energy of 0 from one that was never written.
        uint64_t             energy = 77;
        ASSERT_EQ(forward_transform_select(0, res.data(), Tx_Width[c.size], coeff.data(), 0, c.size, &energy, 8, c.type,
                                           0, COEFF_SHAPE_ALL),
                  UD_ErrorNone);
        EXPECT_EQ(coeff[0], c.dc) << c.size;
        // For 64-sided sizes only the coded coefficients are checked; the buffer holds more than
        // that.
        const int kept = coded_tx_count(c.size);
        for (int i = 1; i < kept; ++i) ASSERT_EQ(coeff[i], 0) << c.size << " " << i;
        // Sizes with a 64-point side overwrite the energy, here with 0 because nothing lies
        // outside the coded area. For other sizes the 77 must survive.
        EXPECT_EQ(energy, Tx_Width[c.size] == 64 || Tx_Height[c.size] == 64 ? 0u : 77u) << c.size;
    }
    /* IDTX keeps a flat block flat. */
    std::vector<int16_t> ones(16, 1);
    std::vector<int32_t> coeff(16);
    // Goes through the kernel pointer, which SetUp has set to the scalar version. The 4x4 identity
    // has a gain of 8, so each 1 becomes 8.
    ryx_av1_fwd_txfm2d_4x4(ones.data(), coeff.data(), 4, IDTX, 8);
    EXPECT_EQ(coeff, std::vector<int32_t>(16, 8));
}

// FLIPADST in both directions must equal plain ADST on the block turned by 180 degrees, since each
// flip reverses one axis.
TEST_F(FwdTxfmTest, FlipBothEqualsRotatedAdst) {
    std::mt19937 rng(23);
    for (TxSize s : {TX_4X4, TX_8X8, TX_16X16, TX_8X4, TX_4X16, TX_16X8}) {
        const int            w = Tx_Width[s], h = Tx_Height[s];
        std::vector<int16_t> res = txfm_test::random_residual(rng, s, 8), rot(w * h);
        // Reverses rows and columns together: at 4x4 the sample at row 0, column 0 comes from row
        // 3, column 3.
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j) rot[i * w + j] = res[(h - 1 - i) * w + (w - 1 - j)];
        std::vector<int32_t> a(w * h), f(w * h);
        // The energy pointer can be null here because none of the listed sizes has a 64-point
        // side, the case in which the energy is written.
        forward_transform_default(res.data(), w, f.data(), w, s, nullptr, 8, FLIPADST_FLIPADST, 0);
        forward_transform_default(rot.data(), w, a.data(), w, s, nullptr, 8, ADST_ADST, 0);
        EXPECT_EQ(a, f) << s;
    }
}

/* N2, N4 and DC-only: the kept corner equals the full transform, the rest is 0. */
TEST_F(FwdTxfmTest, PartialShapesMatchFullInsideRegion) {
    std::mt19937 rng(29);
    for (int bd : {8, 10})
        for (TxSize s : txfm_test::all_tx_sizes())
            for (TxfmType t : valid_tx_types(s)) {
                const int            w = Tx_Width[s], h = Tx_Height[s];
                const int            cw = coded_tx_width(s), ch = coded_tx_height(s);
                std::vector<int16_t> res = txfm_test::random_residual(rng, s, bd);
                std::vector<int32_t> full(w * h), part(w * h);
                uint64_t             e_full = 0;
                // One full transform serves as the reference for all three shapes, so it is
                // computed outside the shape loop.
                forward_transform_default(res.data(), w, full.data(), w, s, &e_full, bd, t, 0);
                for (int shape : {COEFF_SHAPE_N2, COEFF_SHAPE_N4, COEFF_SHAPE_DC}) {
                    // The divisor matters for N2 and N4 only; for DC the test below looks at index
                    // 0 and ignores k.
                    const int k  = shape == COEFF_SHAPE_N2 ? 2 : 4;
                    uint64_t  e  = 99;
                    // Refilled for each shape, so a coefficient that should be zeroed but is not
                    // written still holds the pattern and fails.
                    std::fill(part.begin(), part.end(), 0x5A5A5A5A);
                    forward_transform_select(0, res.data(), w, part.data(), w, s, &e, bd, t, 0, shape);
                    /* 64-sided sizes are laid out with stride min(W, 32). */
                    const int stride = (w == 64 || h == 64) ? cw : w, limit = (w == 64 || h == 64) ? cw * ch : w * h;
                    // For 64x64 the stride is 32 and the limit 1024: N2 keeps 32 x 32, which is
                    // the whole coded area, and N4 keeps 16 x 16. For 16x8 the stride is 16 and N2
                    // keeps 8 x 4.
                    for (int i = 0; i < limit; ++i) {
                        const int  r = i / stride, c = i % stride;
                        const bool kept =
                            shape == COEFF_SHAPE_DC ? i == 0 : (c < w / k && r < h / k);
                        ASSERT_EQ(part[i], kept ? full[i] : 0)
                            << "size " << s << " type " << t << " shape " << shape << " at " << i;
                    }
                    /* The energy slot is written (0) only for 64-sided sizes. */
                    EXPECT_EQ(e, w == 64 || h == 64 ? 0u : 99u);
                    if (shape == COEFF_SHAPE_DC && w < 64 && h < 64) {
                        for (int i = 1; i < w * h; ++i) ASSERT_EQ(part[i], 0);
                    }
                }
            }
}

// The handlers return the sum of squares of the coefficients outside the coded 32 x 32 corner and,
// for blocks 64 wide, pack the kept rows to stride 32.
TEST_F(FwdTxfmTest, SixtyFourPointHandling) {
    std::vector<int32_t> c(64 * 64, 0);
    // Row 40 lies below the 32 kept rows, so this coefficient is dropped and its square, 9, is
    // returned.
    c[40 * 64 + 5] = 3;
    EXPECT_EQ(ryx_handle_transform64x64_c(c.data()), 9u);
    std::vector<int32_t> inside(64 * 64, 0);
    // The last kept coefficient adds nothing to the energy and moves from index 31 * 64 + 31 to 31
    // * 32 + 31.
    inside[31 * 64 + 31] = 1000;
    EXPECT_EQ(ryx_handle_transform64x64_c(inside.data()), 0u);
    EXPECT_EQ(inside[31 * 32 + 31], 1000);

    std::vector<int32_t> r(64 * 32);
    for (int i = 0; i < 64 * 32; ++i) r[i] = i % 7 - 3;
    // The handler packs in place, so the energy and the positions must be worked out from a copy
    // taken beforehand.
    const std::vector<int32_t> before = r;
    uint64_t                   expect = 0;
    for (int row = 0; row < 32; ++row)
        for (int col = 32; col < 64; ++col) expect += (uint64_t)(before[row * 64 + col] * before[row * 64 + col]);
    EXPECT_EQ(ryx_handle_transform64x32_c(r.data()), expect);
    // The start of row 1 moves from index 64 to 32, into the place of a dropped coefficient of row
    // 0.
    EXPECT_EQ(r[32], before[64]);
    for (int row = 0; row < 32; ++row)
        for (int col = 0; col < 32; ++col) ASSERT_EQ(r[row * 32 + col], before[row * 64 + col]);

    // At widths 16 and 32 the rows are already packed, so the handler only measures the lower 32
    // rows and leaves the buffer as it was; those rows are not cleared.
    for (int w : {16, 32}) {
        std::vector<int32_t> t(w * 64);
        for (int i = 0; i < w * 64; ++i) t[i] = (i * 13) % 11 - 5;
        const std::vector<int32_t> orig = t;
        const uint64_t             e    = w == 16 ? ryx_handle_transform16x64_c(t.data()) : ryx_handle_transform32x64_c(t.data());
        EXPECT_EQ(e, sum_squares_i32_region(orig.data() + 32 * w, w, w, 32));
        EXPECT_EQ(t, orig);
        // The N2 and N4 variants return 0 even though the lower half here is not zero: they report
        // no energy for partial shapes.
        EXPECT_EQ(w == 16 ? ryx_handle_transform16x64_N2_N4_c(t.data()) : ryx_handle_transform32x64_N2_N4_c(t.data()), 0u);
        EXPECT_EQ(t, orig);
    }
    // A region of height 0 sums to 0, although the pointer is valid.
    EXPECT_EQ(sum_squares_i32_region(c.data(), 64, 64, 0), 0u);
    // The extreme values need 64-bit squares: INT32_MIN squared is 2^62, and the total still fits
    // in an unsigned 64-bit sum.
    const int32_t big[2] = {INT32_MIN, INT32_MAX};
    EXPECT_EQ(sum_squares_i32_region(big, 2, 2, 1), ((uint64_t)1 << 62) + (uint64_t)INT32_MAX * INT32_MAX);
}

// The first coefficient is the plain sum of the samples: 16 for ones, 16 * -255 = -4080, and 136
// for the ramp 1 to 16.
TEST_F(FwdTxfmTest, WalshHadamardExamples) {
    std::vector<int16_t> ones(16, 1), neg(16, -255), ramp(16);
    for (int i = 0; i < 16; ++i) ramp[i] = (int16_t)(i + 1);
    int32_t out[16];
    ryx_av1_fwht4x4_c(ones.data(), out, 4);
    EXPECT_EQ(std::vector<int32_t>(out, out + 16), padded({16}, 16));
    ryx_av1_fwht4x4_c(neg.data(), out, 4);
    EXPECT_EQ(std::vector<int32_t>(out, out + 16), padded({-4080}, 16));
    ryx_av1_fwht4x4_c(ramp.data(), out, 4);
    // The ramp rises by 1 across and by 4 down. The values at slots 1 and 3, -64 and -32, are four
    // times those at slots 4 and 12, so vertical frequencies run along the first row of this
    // output.
    EXPECT_EQ(std::vector<int32_t>(out, out + 16),
              (std::vector<int32_t>{136, -64, 0, -32, -16, 0, 0, 0, 0, 0, 0, 0, -8, 0, 0, 0}));
}

// Lossless blocks ignore type and shape, so the invalid shape 9 still succeeds; on a lossy block
// an invalid shape is an error.
TEST_F(FwdTxfmTest, EntryShapesAndLossless) {
    std::vector<int16_t> ramp(16);
    for (int i = 0; i < 16; ++i) ramp[i] = (int16_t)(i + 1);
    int32_t wht[16], coeff[16];
    ryx_av1_fwht4x4_c(ramp.data(), wht, 4);
    uint64_t e = 5;
    /* Lossless: the transposed Walsh-Hadamard output, whatever the shape. */
    EXPECT_EQ(forward_transform_select(1, ramp.data(), 4, coeff, 4, TX_4X4, &e, 8, ADST_ADST, 0, 9), UD_ErrorNone);
    // The kernel's output is stored transposed, so the entry's row v, column u is the kernel's row
    // u, column v.
    for (int v = 0; v < 4; ++v)
        for (int u = 0; u < 4; ++u) EXPECT_EQ(coeff[4 * v + u], wht[4 * u + v]);
    // The lossless path does not write the energy.
    EXPECT_EQ(e, 5u);
    /* A bad shape on a lossy block writes nothing. */
    std::vector<int32_t> untouched(64, 42);
    // The valid shapes are 0 to 3, so 4 is the first one above the range.
    EXPECT_EQ(forward_transform_select(0, ramp.data(), 4, untouched.data(), 8, TX_8X8, &e, 8, DCT_DCT, 0, 4),
              UD_ErrorBadParameter);
    EXPECT_EQ(untouched, std::vector<int32_t>(64, 42));
    EXPECT_EQ(e, 5u);
}

// This entry differs from forward_transform_select in three ways, each checked below: N2 and N4 at
// 4x16, the full shape at 4x4, and the layout of 64-point sizes.
TEST_F(FwdTxfmTest, ByShapeEntry) {
    std::mt19937         rng(31);
    std::vector<int16_t> res = txfm_test::random_residual(rng, TX_4X16, 8);
    std::vector<int32_t> full(64), part(64, 0x1234);
    ryx_av1_fwd_txfm2d_4x16_c(res.data(), full.data(), 4, DCT_DCT, 8);
    // At 4x16 both partial shapes give the full DCT output, not a corner surrounded by zeros.
    for (int shape : {COEFF_SHAPE_N2, COEFF_SHAPE_N4}) {
        ryx_aom_fwd_txfm_by_shape(res.data(), 4, part.data(), TX_4X16, shape, 8, 0);
        EXPECT_EQ(part, full) << shape;
    }
    std::vector<int32_t> four(16, 77);
    // The call writes nothing for 4x4 with the full shape; a caller finds its old buffer contents.
    ryx_aom_fwd_txfm_by_shape(res.data(), 4, four.data(), TX_4X4, COEFF_SHAPE_ALL, 8, 0);
    EXPECT_EQ(four, std::vector<int32_t>(16, 77));
    /* No 64-point handling on this path: the W-wide layout stays. */
    std::vector<int16_t> flat(64 * 64, 1);
    std::vector<int32_t> c64(64 * 64, 5);
    // The DC is 125, as for the same block in ConstantBlockDcValues. Index 64 started at 5 and
    // must become 0.
    ryx_aom_fwd_txfm_by_shape(flat.data(), 64, c64.data(), TX_64X64, COEFF_SHAPE_DC, 8, 0);
    EXPECT_EQ(c64[0], 125);
    EXPECT_EQ(c64[64], 0);
}

/* Types AV1 does not code at a size reach the scalar reference even when the
 * kernel pointer holds something else. */
TEST_F(FwdTxfmTest, UncodedTypesBypassKernelPointer) {
    // Stands in for a kernel and writes a value the transform would not produce, so the first
    // coefficient tells whether the pointer was called.
    auto poison = [](const int16_t *, int32_t *out, uint32_t, TxfmType, uint8_t) { out[0] = -123456; };
    std::mt19937 rng(37);
    // Each row pairs a size with a type that must go round the pointer, along with the scalar
    // kernel that has to supply the result.
    const struct {
        TxSize          size;
        TxfmType        type;
        RYX_KERNEL(FwdTxfm2dFunc) *ptr;
        FwdTxfm2dFunc   scalar;
    } cases[] = {{TX_32X32, V_DCT, &ryx_av1_fwd_txfm2d_32x32, ryx_av1_fwd_txfm2d_32x32_c},
                 {TX_16X32, ADST_DCT, &ryx_av1_fwd_txfm2d_16x32, ryx_av1_fwd_txfm2d_16x32_c},
                 {TX_32X64, IDTX, &ryx_av1_fwd_txfm2d_32x64, ryx_av1_fwd_txfm2d_32x64_c}};
    for (const auto &c : cases) {
        const int            n   = Tx_Width[c.size] * Tx_Height[c.size];
        std::vector<int16_t> res = txfm_test::random_residual(rng, c.size, 8);
        std::vector<int32_t> a(n), b(n);
        uint64_t             e = 0;
        *c.ptr                 = poison;
        // The poisoned pointer is in place, so equality with the scalar result shows that the
        // entry did not call it.
        forward_transform_default(res.data(), Tx_Width[c.size], a.data(), 0, c.size, &e, 8, c.type, 0);
        c.scalar(res.data(), b.data(), Tx_Width[c.size], c.type, 8);
        if (c.size == TX_32X64)
            ryx_handle_transform32x64_c(b.data());
        EXPECT_EQ(a, b) << c.size;
        // The control case: DCT_DCT is coded at these sizes and must go through the pointer.
        // Without it, the test would also pass if the entry never used the pointer at all.
        forward_transform_default(res.data(), Tx_Width[c.size], a.data(), 0, c.size, &e, 8, DCT_DCT, 0);
        EXPECT_EQ(a[0], -123456) << c.size;
    }
}

/* The picture entry takes the lossless state of the current block's segment
 * (segment 0's without segmentation) and otherwise runs the shape dispatch. */
TEST_F(FwdTxfmTest, PictureEntryFollowsSegmentLossless) {
    // Sets one lossless byte and states whether the block should pick it up; lossless_seg and
    // block_seg differ in the rows that test which segment is consulted.
    struct Case {
        uint8_t seg_enabled, block_seg, lossless_seg, lossless; /* lossless byte set on lossless_seg */
        bool    expect_lossless;
    };
    // With segmentation on, the block's own segment decides: block 3 ignores a flag on segment 0.
    // With it off, segment 0 decides, so a flag on segment 3 is ignored even for a block in
    // segment 3, and block 5 follows the flag on segment 0.
    const Case cases[] = {
        {1, 3, 3, 1, true},  {1, 3, 0, 1, false}, {0, 3, 3, 1, false},
        {0, 5, 0, 1, true},  {1, 2, 2, 0, false}, {0, 0, 0, 0, false},
    };
    std::mt19937               rng(12);
    const std::vector<int16_t> res4 = txfm_test::random_residual(rng, TX_4X4, 8);
    int32_t                    wht[16];
    ryx_av1_fwht4x4_c(res4.data(), wht, 4);
    for (const Case &c : cases) {
        // A new picture for each case, so a lossless byte set in one row does not carry over to
        // the next.
        md_test::MdPicture pic;
        pic.pcs->lossless[c.lossless_seg]                   = c.lossless;
        pic.blk.segment_id                                  = c.block_seg;
        pic.ppcs->segmentation_params.segmentation_enabled = c.seg_enabled;
        if (c.expect_lossless) {
            /* Size, type, shape and energy are not consulted. */
            std::vector<int32_t> out(16 * 16, 99);
            uint64_t             e = 7;
            ASSERT_EQ(ryx_aom_forward_transform(pic.pcs.get(), &pic.ctx, res4.data(), 4, out.data(), 0, TX_16X16, &e,
                                                8, ADST_DCT, 0, 9),
                      UD_ErrorNone);
            // The same transposed layout as in EntryShapesAndLossless.
            for (int v = 0; v < 4; ++v)
                for (int u = 0; u < 4; ++u) EXPECT_EQ(out[4 * v + u], wht[4 * u + v]);
            // Although the size passed is 16x16, only 16 coefficients are written.
            EXPECT_EQ(out[16], 99);
            EXPECT_EQ(e, 7u);
            continue;
        }
        // Covers a small, a rectangular and a 64-wide size; the last one also takes the path that
        // packs the rows and writes the energy.
        for (TxSize s : {TX_4X4, TX_16X8, TX_64X32}) {
            const std::vector<int16_t> res = txfm_test::random_residual(rng, s, 10);
            const int                  n   = Tx_Width[s] * Tx_Height[s];
            // Runs one step past the valid range on both sides, so -1 and 4 must be rejected and 0
            // to 3 accepted.
            for (int shape = -1; shape <= 4; ++shape) {
                std::vector<int32_t> a(n, 5), b(n, 5);
                uint64_t             ea = 3, eb = 3;
                const int32_t        ra = ryx_aom_forward_transform(pic.pcs.get(), &pic.ctx, res.data(), Tx_Width[s],
                                                             a.data(), 0, s, &ea, 10, DCT_DCT, 0, shape);
                // The lossy result must match a direct call to the shape dispatch with its
                // lossless flag off, in return code, coefficients and energy.
                const int32_t rb = forward_transform_select(0, res.data(), Tx_Width[s], b.data(), 0, s, &eb, 10,
                                                            DCT_DCT, 0, shape);
                ASSERT_EQ(ra, shape < 0 || shape > 3 ? UD_ErrorBadParameter : UD_ErrorNone) << s << " " << shape;
                ASSERT_EQ(ra, rb);
                ASSERT_EQ(a, b) << s << " " << shape;
                ASSERT_EQ(ea, eb);
                if (ra != UD_ErrorNone) {
                    // After a rejected shape both the buffer and the energy keep their starting
                    // values; comparing the two calls alone would not show it if both had written
                    // the same thing.
                    ASSERT_EQ(a, std::vector<int32_t>(n, 5));
                    ASSERT_EQ(ea, 3u);
                }
            }
        }
    }
}

} // namespace
