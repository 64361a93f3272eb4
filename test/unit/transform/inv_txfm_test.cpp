/*
 * Inverse transforms and reconstruction: the 1-D kernels' worked examples,
 * agreement of every size and type with the AV1 inverse transform process
 * (an independent transcription in av1_inverse_txfm_reference.cpp) on
 * coefficients that forward transforms of random residuals produce, at 8 and
 * 10 bits, and the entry and lossless paths.
 */
#include <math.h>
#include <string.h>

#include <cmath>
#include <random>
#include <vector>

#include "support/av1_inverse_txfm_reference.h"
#include "common/av1_tables.h"
#include "gtest/gtest.h"
#include "transform/inv_transforms.h"
#include "support/test_txfm_reference.h"
#include "transform/transforms.h"
#include "transform/txfm_tables.h"
#include "support/txfm_test_helpers.h"

namespace {

using txfm_test::valid_tx_types;

// gtest builds a new fixture for each TEST_F, so the dispatch setup runs again before each test
// body. The tests rely on this: they call the dispatched entries directly and set nothing up
// themselves.
class InvTxfmTest : public ::testing::Test {
  protected:
    void SetUp() override { setup_dispatch_c_only(); }
};

// One worked example. The output buffer takes its length from in, so expected must have as many
// values as in or the vector comparison fails.
struct Kernel1dCase {
    const char          *name;
    Txfm1dType           type;
    int                  cos_bit;
    // Clamp width in bits, copied into every stage entry of the range array given to the kernel.
    int8_t               range;
    std::vector<int32_t> in;
    std::vector<int32_t> expected;
};

TEST_F(InvTxfmTest, Kernel1dExamples) {
    // A lone DC of 4096 is scaled by cos(pi/4), which is 2896 in 12-bit fixed point: 4096 x 2896 /
    // 4096 = 2896 in all eight outputs.
    const std::vector<int32_t> eight_2896(8, 2896);
    // The two dct4 rows differ only in range: (32767 + 32767) x 2896 / 4096 is 46335, which 16
    // bits clamp to 32767 and 20 bits let through. The difference of the two inputs is 0, hence
    // the zeros in the middle. identity4 scales by 5793/4096, so 1000 gives 1414 and 3 gives 4.
    const Kernel1dCase         cases[] = {
        {"dct4 range 16", TXFM_TYPE_DCT4, 12, 16, {32767, 0, 32767, 0}, {32767, 0, 0, 32767}},
        {"dct4 range 20", TXFM_TYPE_DCT4, 12, 20, {32767, 0, 32767, 0}, {46335, 0, 0, 46335}},
        {"dct8 dc", TXFM_TYPE_DCT8, 12, 16, {4096, 0, 0, 0, 0, 0, 0, 0}, eight_2896},
        {"adst4", TXFM_TYPE_ADST4, 12, 16, {4096, 0, 0, 0}, {1321, 2482, 3344, 3803}},
        {"adst4 zero", TXFM_TYPE_ADST4, 12, 16, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"identity4", TXFM_TYPE_IDENTITY4, 12, 16, {1000, -1000, 3, -3}, {1414, -1414, 4, -4}},
        {"identity8", TXFM_TYPE_IDENTITY8, 12, 16, {1000, -1000, 3, -3, 0, 0, 0, 0}, {2000, -2000, 6, -6, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int8_t>  ranges(MAX_TXFM_STAGE_NUM, c.range);
        // The output starts at -7, a value that no expected row contains, so an element the kernel
        // fails to write is caught.
        std::vector<int32_t> in = c.in, out(c.in.size(), -7);
        ryx_av1_inv_txfm_type_to_func(c.type)(in.data(), out.data(), (int8_t)c.cos_bit, ranges.data());
        EXPECT_EQ(out, c.expected);
    }
    /* 16 and 64 points: only the first four values of the example are non-zero. */
    const struct {
        Txfm1dType type;
        int        n;
        // The 16-point scale is 2 x 5793/4096, so 1000 gives 2828.6, rounded to 2829, and 3 gives
        // 8. The 64-point scale is twice that: 1000 gives 5657 and 3 gives 17.
        int32_t    out[4];
    } identities[] = {{TXFM_TYPE_IDENTITY16, 16, {2829, -2829, 8, -8}}, {TXFM_TYPE_IDENTITY64, 64, {5657, -5657, 17, -17}}};
    for (const auto &c : identities) {
        std::vector<int32_t> in(c.n, 0), out(c.n, -7);
        in[0] = 1000, in[1] = -1000, in[2] = 3, in[3] = -3;
        // These two identity kernels get no stage ranges at all, so they must not read through
        // that pointer.
        ryx_av1_inv_txfm_type_to_func(c.type)(in.data(), out.data(), 12, nullptr);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.out[i]) << c.n;
    }
    // The lookup answers null for these type values instead of falling back to some kernel, so a
    // caller has to rule them out before it calls the result.
    EXPECT_EQ(ryx_av1_inv_txfm_type_to_func(14), nullptr);
    EXPECT_EQ(ryx_av1_inv_txfm_type_to_func(15), nullptr);
}

/* The 32-point ADST-shaped kernel clamps its input array in place. */
TEST_F(InvTxfmTest, Adst32ClampsInputInPlace) {
    std::vector<int8_t>  ranges(MAX_TXFM_STAGE_NUM, 16);
    std::vector<int32_t> in(32, 0), out(32);
    // 40000 is beyond the 16-bit limit of 32767, so the clamp shows in the input itself. Whoever
    // calls this kernel must not need the original coefficients afterwards.
    in[5] = 40000;
    ryx_av1_inv_txfm_type_to_func(TXFM_TYPE_ADST32)(in.data(), out.data(), 12, ranges.data());
    EXPECT_EQ(in[5], 32767);
    // The outputs must obey the same 16-bit bounds as the clamped input.
    for (int32_t v : out) {
        EXPECT_LE(v, 32767);
        EXPECT_GE(v, -32768);
    }
}

TEST_F(InvTxfmTest, CosineRowsMatchAv1Table) {
    // The 12-bit row must equal the AV1 table entry for entry; the other precisions are checked
    // below against the formula round(cos(i x pi / 128) x 2^b). For i = 32 and b = 12 that is
    // 2896.3, stored as 2896.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(ryx_txfm::cospi_arr(12)[i], Cos128_Lookup[i]) << i;
    for (int b = ryx_txfm::kMinCosBit; b <= ryx_txfm::kMaxCosBit; ++b)
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(ryx_txfm::cospi_arr(b)[i], (int32_t)std::lround(std::ldexp(std::cos(i * M_PI / 128), b)))
                << b << " " << i;
}

/* Every 1-D DCT and ADST kernel against the AV1 processes on random inputs
 * inside the clamp range (the AV1 range r of a pass). */
TEST_F(InvTxfmTest, Kernel1dMatchesAv1Process) {
    // The fixed seed repeats the same inputs on each run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 rng(7);
    const struct {
        Txfm1dType type;
        // Base-2 logarithm of the length, as the reference functions take it: 5 means 32 points.
        int        n;
        bool       dct;
    } kernels[] = {{TXFM_TYPE_DCT4, 2, true},   {TXFM_TYPE_DCT8, 3, true},   {TXFM_TYPE_DCT16, 4, true},
                   {TXFM_TYPE_DCT32, 5, true},  {TXFM_TYPE_DCT64, 6, true},  {TXFM_TYPE_ADST4, 2, false},
                   {TXFM_TYPE_ADST8, 3, false}, {TXFM_TYPE_ADST16, 4, false}};
    for (const auto &k : kernels)
        for (int8_t r : {16, 18}) {
            std::vector<int8_t>                ranges(MAX_TXFM_STAGE_NUM, r);
            // The full signed range of r bits: -32768 to 32767 for 16, -131072 to 131071 for 18.
            std::uniform_int_distribution<int> d(-(1 << (r - 1)), (1 << (r - 1)) - 1);
            const int                          len = 1 << k.n;
            for (int iter = 0; iter < 200; ++iter) {
                std::vector<int32_t> in(len), out(len);
                // 64 entries fit the longest kernel listed, DCT64. The reference works in place on
                // this array, so it needs its own copy of the input.
                int64_t              t[64];
                // Every third iteration shifts the values down by 6 bits (for r = 16 to
                // -512..511), which leaves headroom in the butterflies. The other iterations use
                // the whole range and so push sums into the intermediate clamps, whose placement
                // has to match as well.
                for (int i = 0; i < len; ++i) t[i] = in[i] = iter % 3 == 0 ? (d(rng) >> 6) : d(rng);
                ryx_av1_inv_txfm_type_to_func(k.type)(in.data(), out.data(), 12, ranges.data());
                if (k.dct)
                    av1_ref::inverse_dct(t, k.n, r);
                else
                    av1_ref::inverse_adst(t, k.n, r);
                for (int i = 0; i < len; ++i) ASSERT_EQ(out[i], t[i]) << "kernel " << k.type << " r " << (int)r << " i " << i;
            }
        }
}

/* Coefficients as a forward transform (optionally coarsely quantized) makes
 * them, in the coded layout min(W, 32) x min(H, 32). */
std::vector<int32_t> coefficients_of_random_residual(std::mt19937 &rng, TxSize s, TxfmType t, int bd) {
    std::vector<int16_t> res = txfm_test::random_residual(rng, s, bd);
    // Room for the largest block, 64x64, since the forward transform runs before the array is cut
    // to the coded size.
    std::vector<int32_t> coeff(64 * 64);
    uint64_t             energy = 0;
    forward_transform_default(res.data(), Tx_Width[s], coeff.data(), Tx_Width[s], s, &energy, bd, t, 0);
    // Only the coded coefficients stay: a 64x64 block keeps 32 x 32 = 1024 of the 4096 entries.
    coeff.resize(coded_tx_count(s));
    // The step is 0, 40, 80 or 120, and 0 leaves the coefficients as they are. Otherwise the
    // division truncates towards zero: with step 40, 95 becomes 80, -95 becomes -80 and 39 becomes
    // 0, so blocks with many zeros occur too.
    const int q = std::uniform_int_distribution<int>(0, 3)(rng) * 40;
    if (q)
        for (auto &c : coeff) c = c / q * q;
    return coeff;
}

/* All sizes and valid types, 8 and 10 bits, separate and in-place buffers. */
TEST_F(InvTxfmTest, MatchesAv1InverseTransformProcess) {
    std::mt19937 rng(11);
    for (int bd : {8, 10})
        for (TxSize s : txfm_test::all_tx_sizes())
            for (TxfmType t : valid_tx_types(s))
                for (int iter = 0; iter < 6; ++iter) {
                    // The stride is three more than the width, so code that mixes up the two
                    // misplaces rows and fails.
                    const int                          w = Tx_Width[s], h = Tx_Height[s], stride = w + 3;
                    std::vector<int32_t>               coeff = coefficients_of_random_residual(rng, s, t, bd);
                    // 0xAAAA is above the largest 10-bit pixel, 1023, so a pixel left unwritten
                    // cannot pass as a result.
                    std::vector<uint16_t>              pred(h * stride), out(h * stride, 0xAAAA), expected;
                    std::uniform_int_distribution<int> d(0, (1 << bd) - 1);
                    for (auto &p : pred) p = (uint16_t)d(rng);
                    expected = pred;
                    // The reference adds the residual onto the buffer it is given, which is why
                    // expected starts as a copy of the prediction.
                    av1_ref::reconstruct(coeff.data(), 1, s, t, bd, 0, expected.data(), stride);

                    // The last member carries the full coded count, so all stored coefficients
                    // take part.
                    TxfmParam param = {(uint8_t)t, (uint8_t)s, 0, bd, 1, 0, coded_tx_count(s)};
                    inv_txfm2d_add_dispatch(coeff.data(), pred.data(), stride, out.data(), stride, &param);
                    for (int i = 0; i < h; ++i)
                        for (int j = 0; j < w; ++j)
                            ASSERT_EQ(out[i * stride + j], expected[i * stride + j])
                                << "size " << s << " type " << t << " bd " << bd << " at " << i << "," << j;
                    // The in-place call comes last because it overwrites pred, which the call
                    // above still reads. Here whole vectors are compared: expected kept the
                    // prediction's padding columns, so a write beyond the block width fails too.
                    inv_txfm2d_add_dispatch(coeff.data(), pred.data(), stride, pred.data(), stride, &param);
                    ASSERT_EQ(pred, expected) << "in place, size " << s << " type " << t;
                }
}

TEST_F(InvTxfmTest, EightBitEntryMatchesAv1Process) {
    std::mt19937 rng(5);
    for (TxSize s : txfm_test::all_tx_sizes())
        for (TxfmType t : valid_tx_types(s)) {
            // One fixed stride for all sizes, wider than the largest block width of 64.
            const int             w = Tx_Width[s], h = Tx_Height[s], stride = 80;
            std::vector<int32_t>  coeff = coefficients_of_random_residual(rng, s, t, 8);
            std::vector<uint8_t>  pred(h * stride), recon(h * stride, 0x55);
            std::vector<uint16_t> expected(h * stride);
            // The reference works on 16-bit pixels, so it gets a widened copy of the same random
            // prediction.
            for (int i = 0; i < h * stride; ++i) expected[i] = pred[i] = (uint8_t)rng();
            av1_ref::reconstruct(coeff.data(), 1, s, t, 8, 0, expected.data(), stride);
            // The end of block is passed as 1 although the block usually has more coefficients,
            // and the complete result is still expected. That works because prediction and
            // reconstruction are separate buffers; ReconHelpersChooseEndOfBlock shows the same
            // widening for the 16-bit helper.
            inv_txfm_recon_lbd(coeff.data(), pred.data(), stride, recon.data(), stride, s, t, 0, 1, 0);
            for (int i = 0; i < h; ++i)
                for (int j = 0; j < w; ++j)
                    ASSERT_EQ(recon[i * stride + j], expected[i * stride + j]) << "size " << s << " type " << t;
        }
}

/* Out-of-range coefficients saturate at the clamps: the output stays within
 * the bit depth whatever the input. */
TEST_F(InvTxfmTest, ExtremeCoefficientsStayInRange) {
    std::mt19937 rng(3);
    for (int bd : {8, 10})
        for (TxSize s : txfm_test::all_tx_sizes())
            for (TxfmType t : valid_tx_types(s)) {
                const int             w = Tx_Width[s], h = Tx_Height[s];
                std::vector<int32_t>  coeff(coded_tx_count(s));
                std::vector<uint16_t> pred(w * h), out(w * h);
                // A random sign for each coefficient, with magnitudes at or within a few units of
                // the 32-bit limits, so an addition or rounding done before the first clamp would
                // overflow.
                for (auto &c : coeff) c = (rng() & 1) ? INT32_MAX : INT32_MIN + (int32_t)(rng() & 3);
                for (auto &p : pred) p = (uint16_t)(rng() & ((1 << bd) - 1));
                TxfmParam param = {(uint8_t)t, (uint8_t)s, 0, bd, 1, 0, coded_tx_count(s)};
                inv_txfm2d_add_dispatch(coeff.data(), pred.data(), w, out.data(), w, &param);
                // The pixels are unsigned, so this one bound also catches a negative sum that was
                // not clipped: -1 would read as 65535.
                for (uint16_t v : out) ASSERT_LT(v, 1 << bd) << "size " << s << " type " << t;
            }
}

/* With a constant prediction, FLIPADST_FLIPADST is ADST_ADST turned by 180 degrees. */
TEST_F(InvTxfmTest, FlipBothEqualsRotatedAdst) {
    std::mt19937 rng(9);
    // Sizes whose sides are at most 16, as AV1 has no ADST for longer sides. The coded count is
    // then simply w x h.
    for (TxSize s : {TX_4X4, TX_8X8, TX_16X16, TX_4X8, TX_16X8, TX_4X16, TX_16X4}) {
        const int             w = Tx_Width[s], h = Tx_Height[s];
        std::vector<int32_t>  coeff = coefficients_of_random_residual(rng, s, ADST_ADST, 8);
        std::vector<uint16_t> pred(w * h, 128), a(w * h), f(w * h);
        TxfmParam             pa = {ADST_ADST, (uint8_t)s, 0, 8, 1, 0, w * h}, pf = pa;
        // The two parameter sets differ in the type alone and both calls read the same
        // coefficients.
        pf.tx_type               = FLIPADST_FLIPADST;
        inv_txfm2d_add_dispatch(coeff.data(), pred.data(), w, a.data(), w, &pa);
        inv_txfm2d_add_dispatch(coeff.data(), pred.data(), w, f.data(), w, &pf);
        // The prediction is not turned along with the residual, so the equality needs it to be
        // constant. The top-left pixel of one result is the bottom-right pixel of the other.
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j) ASSERT_EQ(f[i * w + j], a[(h - 1 - i) * w + (w - 1 - j)]) << s;
    }
}

TEST_F(InvTxfmTest, ZeroCoefficientsReproducePrediction) {
    for (TxSize s : txfm_test::all_tx_sizes()) {
        const int             w = Tx_Width[s], h = Tx_Height[s];
        std::vector<int32_t>  coeff(coded_tx_count(s), 0);
        std::vector<uint16_t> pred(w * h), out(w * h);
        // 37 is odd, so the first 1024 pixels take 1024 different 10-bit values (pixel 28 wraps
        // from 1036 to 12), and a moved or swapped pixel shows.
        for (int i = 0; i < w * h; ++i) pred[i] = (uint16_t)(i * 37 % 1024);
        // An end of block of 0 is valid input: the helper still has to fill the separate output
        // buffer and return 0.
        ASSERT_EQ(inv_txfm_recon_hbd(coeff.data(), pred.data(), w, out.data(), w, s, 10, DCT_DCT, 0, 0, 0), 0);
        EXPECT_EQ(out, pred) << s;
    }
}

/* Only the stored 32 x 32 region of a 64x64 block is read. */
TEST_F(InvTxfmTest, SixtyFourPointReadsOnlyStoredRegion) {
    std::mt19937         rng(1);
    std::vector<int32_t> coeff = coefficients_of_random_residual(rng, TX_64X64, DCT_DCT, 8), padded = coeff;
    // The first 1024 values are the same in both arrays and the 3072 appended ones are large, so
    // reading any of them would make the two pictures differ.
    padded.resize(64 * 64, 12345);
    std::vector<uint8_t> pred(64 * 64, 100), a(64 * 64), b(64 * 64);
    inv_txfm_recon_lbd(coeff.data(), pred.data(), 64, a.data(), 64, TX_64X64, DCT_DCT, 0, 1024, 0);
    inv_txfm_recon_lbd(padded.data(), pred.data(), 64, b.data(), 64, TX_64X64, DCT_DCT, 0, 1024, 0);
    EXPECT_EQ(a, b);
}

/* AV1 has no other 32x32 type than DCT_DCT and IDTX. */
TEST_F(InvTxfmTest, ThirtyTwoSquareRejectsAdst) {
    std::vector<int32_t>  coeff(1024, 0);
    std::vector<uint16_t> pred(1024, 7), out(1024, 0xBEEF);
    // A non-zero DC, so that a transform that ran after all would change the pixels.
    coeff[0]        = 500;
    TxfmParam param = {ADST_ADST, TX_32X32, 0, 8, 1, 0, 1024};
#ifdef NDEBUG
    // With assertions compiled out, the 16-bit entry returns without touching the output, which
    // keeps its 0xBEEF fill. The 8-bit helper below behaves differently: its output holds the
    // plain prediction.
    inv_txfm2d_add_dispatch(coeff.data(), pred.data(), 32, out.data(), 32, &param);
    for (uint16_t v : out) ASSERT_EQ(v, 0xBEEF);
    std::vector<uint8_t> pred8(1024, 7), out8(1024, 0);
    inv_txfm_recon_lbd(coeff.data(), pred8.data(), 32, out8.data(), 32, TX_32X32, ADST_ADST, 0, 1, 0);
    EXPECT_EQ(out8, pred8);
#else
    // This style runs the death test in a freshly started copy of the test binary, which avoids
    // forking a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(inv_txfm2d_add_dispatch(coeff.data(), pred.data(), 32, out.data(), 32, &param), "");
#endif
}

/* The fill helpers widen the end of block only for a separate reconstruction buffer. */
TEST_F(InvTxfmTest, ReconHelpersChooseEndOfBlock) {
    // Static, because a lambda converts to a plain function pointer only if it captures nothing.
    static int32_t         seen_eob;
    InvTxfm2dAddLongFunc   saved = ryx_av1_inv_txfm2d_add_16x8;
    // The stub stands in for the 16x8 kernel and only records the end of block, so no pixels are
    // produced.
    ryx_av1_inv_txfm2d_add_16x8  = [](const int32_t *, uint16_t *, int32_t, uint16_t *, int32_t, TxfmType, TxSize,
                                     int32_t eob, int32_t) { seen_eob = eob; };
    std::vector<int32_t>  coeff(128, 0);
    std::vector<uint16_t> a(128), b(128);
    // With separate buffers the passed value 3 is replaced by the whole block, 16 x 8 = 128.
    inv_txfm_recon_hbd(coeff.data(), a.data(), 16, b.data(), 16, TX_16X8, 10, DCT_DCT, 0, 3, 0);
    EXPECT_EQ(seen_eob, 128);
    // Reconstructing onto the prediction passes the 3 through unchanged.
    inv_txfm_recon_hbd(coeff.data(), a.data(), 16, a.data(), 16, TX_16X8, 10, DCT_DCT, 0, 3, 0);
    EXPECT_EQ(seen_eob, 3);
    // The pointer is global and outlives this test, so the real kernel has to be put back.
    ryx_av1_inv_txfm2d_add_16x8 = saved;
}

TEST_F(InvTxfmTest, LosslessFlagOnlyAffectsFourByFour) {
    std::mt19937 rng(2);
    // 4x8 is in the list because it has one side of 4 and must still ignore the flag.
    for (TxSize s : {TX_8X8, TX_4X8, TX_16X16}) {
        std::vector<int32_t>  coeff = coefficients_of_random_residual(rng, s, DCT_DCT, 8);
        const int             n     = Tx_Width[s] * Tx_Height[s];
        std::vector<uint16_t> pred(n, 90), a(n), b(n);
        inv_txfm_recon_hbd(coeff.data(), pred.data(), Tx_Width[s], a.data(), Tx_Width[s], s, 8, DCT_DCT, 0, n, 0);
        inv_txfm_recon_hbd(coeff.data(), pred.data(), Tx_Width[s], b.data(), Tx_Width[s], s, 8, DCT_DCT, 0, n, 1);
        EXPECT_EQ(a, b) << s;
    }
}

/* ---- lossless ---- */

TEST_F(InvTxfmTest, LosslessMatchesAv1Process) {
    std::mt19937 rng(4);
    for (int bd : {8, 10})
        for (int iter = 0; iter < 200; ++iter) {
            std::vector<int16_t> res = txfm_test::random_residual(rng, TX_4X4, bd);
            int32_t              coeff[16];
            uint64_t             e = 0;
            // The leading 1 selects the lossless forward transform, so the coefficients are
            // Walsh-Hadamard ones. The reference and the parameter set below must have their
            // lossless flags set to match.
            forward_transform_select(1, res.data(), 4, coeff, 4, TX_4X4, &e, bd, DCT_DCT, 0, COEFF_SHAPE_ALL);
            std::vector<uint16_t> pred(16), out(16), expected;
            for (auto &p : pred) p = (uint16_t)(rng() & ((1 << bd) - 1));
            expected = pred;
            av1_ref::reconstruct(coeff, 1, TX_4X4, DCT_DCT, bd, 1, expected.data(), 4);
            TxfmParam param = {DCT_DCT, TX_4X4, 1, bd, 1, 0, 16};
            inv_txfm2d_add_dispatch(coeff, pred.data(), 4, out.data(), 4, &param);
            ASSERT_EQ(out, expected);
        }
}

/* Forward then inverse Walsh-Hadamard gives back the residual exactly. */
TEST_F(InvTxfmTest, WalshHadamardRoundTripIsExact) {
    std::mt19937 rng(6);
    for (int bd : {8, 10})
        for (int iter = 0; iter < 500; ++iter) {
            const int             max = (1 << bd) - 1;
            std::vector<uint16_t> src(16), pred(16), out(16);
            int16_t               res[16];
            for (int i = 0; i < 16; ++i) {
                src[i]  = (uint16_t)(rng() & max);
                // Odd iterations use a random prediction; the even ones alternate between all
                // maximum and all 0. These drive the residual to both ends of its range, -1023 to
                // 1023 at 10 bits.
                pred[i] = (uint16_t)(iter & 1 ? rng() & max : (iter & 2 ? 0 : max));
                res[i]  = (int16_t)(src[i] - pred[i]);
            }
            int32_t  coeff[16];
            uint64_t e = 0;
            // The forward call names IDTX and the inverse call DCT_DCT, yet the round trip must
            // hold: with the lossless flag set, the type does not choose the transform.
            ASSERT_EQ(forward_transform_select(1, res, 4, coeff, 4, TX_4X4, &e, bd, IDTX, 0, 7), 0);
            inv_txfm_recon_hbd(coeff, pred.data(), 4, out.data(), 4, TX_4X4, bd, DCT_DCT, 0, 16, 1);
            ASSERT_EQ(out, src);
        }
}

TEST_F(InvTxfmTest, LosslessDcFormEqualsFullForm) {
    // 37 shifts down to 9, which splits into 5 and 4, 4, 4 along the row; the columns then give 3
    // for the top-left pixel and 2 for the rest. -4093 drives the sum below 0, so both forms must
    // clip alike.
    for (int32_t dc : {4, -1, 1000, -4093, 37}) {
        int32_t               coeff[16] = {dc};
        std::vector<uint16_t> pred(16, 100), full(16), dcf(16);
        inv_wht4x4_add_full(coeff, pred.data(), 4, full.data(), 4, 8);
        inv_wht4x4_add(coeff, pred.data(), 4, dcf.data(), 4, 1, 8);
        EXPECT_EQ(full, dcf) << dc;
        // An end of block of 0 must give the same result as 1, so the DC is applied in both cases.
        inv_wht4x4_add(coeff, pred.data(), 4, dcf.data(), 4, 0, 8);
        EXPECT_EQ(full, dcf) << dc;
    }
    // 4 shifts down to 1, and half of 1 truncates to 0, so each pass leaves the 1 in the first
    // position and only the top-left pixel changes.
    int32_t               four[16] = {4};
    std::vector<uint16_t> pred(16, 100), out(16);
    inv_wht4x4_add(four, pred.data(), 4, out.data(), 4, 1, 8);
    std::vector<uint16_t> expected(16, 100);
    expected[0] = 101;
    EXPECT_EQ(out, expected);
    /* -1 shifts arithmetically: first row (0, -1, -1, -1) before the column pass. */
    int32_t minus_one[16] = {-1};
    inv_wht4x4_add(minus_one, pred.data(), 4, out.data(), 4, 1, 8);
    // In the column pass each -1 splits again into 0 at the top and -1 below. Row 0 and column 0
    // therefore keep 100 and the other nine pixels fall to 99.
    EXPECT_EQ(out, (std::vector<uint16_t>{100, 100, 100, 100, 100, 99, 99, 99, 100, 99, 99, 99, 100, 99, 99, 99}));
    /* At the top of the range the sum is clipped. */
    std::vector<uint16_t> top(16, 255);
    // The top-left sum is 255 + 1 = 256, which must stay at 255 and not wrap.
    inv_wht4x4_add(four, top.data(), 4, out.data(), 4, 1, 8);
    EXPECT_EQ(out, top);
}

} // namespace
