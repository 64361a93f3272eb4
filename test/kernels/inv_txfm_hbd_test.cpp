/*
 * The 16-bit-sample inverse transform-and-add variants: the harness suites
 * against the scalar kernel, the AV1 inverse transform process at 10 bits
 * through the registered pointers, and the blocks the variants leave to the
 * scalar kernel.
 */
#include <string.h>

#include <vector>

#include "gtest/gtest.h"
#include "kernels/inv_txfm_hbd_table.h"
#include "kernels/isa_filter.h"
#include "kernels/simd_suite.h"
#include "support/av1_inverse_txfm_reference.h"
#include "support/inv_txfm2d_asm_fixture.h"

// Tests the vector inverse transforms at three instruction levels, with the harness suites sharing
// one table. The other tests start from entries_of, which collects a level's functions by size,
// and call, which hides their differing signatures. One check makes coefficients with the forward
// transform and compares the pixels with a reference model; the other feeds random coefficients to
// an entry and to the scalar kernel and compares whole buffers. Both skip sizes that have no
// entry, which call relies on.
RYX_SIMD_SUITE(InvTxfm2dAddHbd, SSE4_1, inv_txfm_hbd_table);
RYX_SIMD_SUITE(InvTxfm2dAddHbd, AVX2, inv_txfm_hbd_table);
RYX_SIMD_SUITE(InvTxfm2dAddHbd, AVX512, inv_txfm_hbd_table);

namespace {

using inv_txfm_test::max_eob;

/* The level's size entries, by TxSize (null for the sizes it leaves unset). */
struct Entries {
    // The three arrays differ by signature: sq takes only the type and bit depth, sh also takes
    // the size, and lg takes the size and an end of block.
    InvTxfm2dAddSquareFunc sq[TX_SIZES_ALL] = {};
    InvTxfm2dAddLongFunc   lg[TX_SIZES_ALL] = {};
    InvTxfm2dAddShortFunc  sh[TX_SIZES_ALL] = {};
};
// Takes the functions by name, so the result does not depend on what the dispatch table holds at
// the time.
Entries entries_of(simd_test::Level level) {
    Entries e;
// The semicolon is part of the expansion, which lets the size lists below stand side by side
// without separators.
#define RYX_SQ(s, t, lv) e.sq[t] = ryx_av1_inv_txfm2d_add_##s##_##lv;
#define RYX_LG(s, t, lv) e.lg[t] = ryx_av1_inv_txfm2d_add_##s##_##lv;
#define RYX_SQ_SSE(s, t) RYX_SQ(s, t, sse4_1)
#define RYX_LG_SSE(s, t) RYX_LG(s, t, sse4_1)
#define RYX_SQ_AVX(s, t) RYX_SQ(s, t, avx2)
#define RYX_LG_AVX(s, t) RYX_LG(s, t, avx2)
#define RYX_SH_AVX(s, t) e.sh[t] = ryx_av1_inv_txfm2d_add_##s##_avx2;
#define RYX_SQ_AVX512(s, t) RYX_SQ(s, t, avx512)
#define RYX_LG_AVX512(s, t) RYX_LG(s, t, avx512)
    if (level == simd_test::Level::SSE4_1) {
        // 4x4 is set by hand next to the square list here and for AVX2; the short sizes are filled
        // for AVX2 alone, so sh stays null at the other levels.
        RYX_SQ_SSE(4x4, TX_4X4) RYX_INV_TXFM_HBD_VECTOR_SQUARE_SIZES(RYX_SQ_SSE) RYX_INV_TXFM_LONG_SIZES(RYX_LG_SSE)
    } else if (level == simd_test::Level::AVX512) {
        RYX_INV_TXFM_HBD_AVX512_SQUARE_SIZES(RYX_SQ_AVX512) RYX_INV_TXFM_HBD_AVX512_LONG_SIZES(RYX_LG_AVX512)
    } else {
        RYX_SQ_AVX(4x4, TX_4X4) RYX_INV_TXFM_HBD_VECTOR_SQUARE_SIZES(RYX_SQ_AVX) RYX_INV_TXFM_LONG_SIZES(RYX_LG_AVX)
        RYX_INV_TXFM_SHORT_SIZES(RYX_SH_AVX)
    }
#undef RYX_SH_AVX
#undef RYX_SQ_AVX512
#undef RYX_LG_AVX512
#undef RYX_SQ
#undef RYX_LG
#undef RYX_SQ_SSE
#undef RYX_LG_SSE
#undef RYX_SQ_AVX
#undef RYX_LG_AVX
    return e;
}

// At least one entry must be set for the size: the last branch calls lg without testing it.
void call(const Entries &e, TxSize s, int t, const int32_t *coeff, uint16_t *r, int sr, uint16_t *w, int sw, int bd) {
    if (e.sq[s])
        e.sq[s](coeff, r, sr, w, sw, (TxfmType)t, bd);
    else if (e.sh[s])
        e.sh[s](coeff, r, sr, w, sw, (TxfmType)t, s, bd);
    else
        e.lg[s](coeff, r, sr, w, sw, (TxfmType)t, s, max_eob(s), bd);
}

/* Every size the entries serve and every type AV1 allows there, at 10 bits,
 * against the AV1 inverse transform process: random and extreme residuals,
 * separate and shared destinations at odd offsets, nothing written beside. */
void check_against_av1_process(simd_test::Level level) {
    // GTEST_SKIP returns from this helper only, which is enough because each test body does
    // nothing after calling it.
    if (!simd_test::cpu_has_level(level))
        GTEST_SKIP();
    // Has to be constructed before the next line changes the table.
    const simd_test::KernelTableGuard guard; // the table as it was, after the test
    setup_dispatch_c_only();
    const Entries e = entries_of(level);
    // Residuals span every difference of two 10-bit samples, 0 - 1023 to 1023 - 0.
    RYXRandom     res_rnd(-1023, 1023), pix_rnd(0, 1023);
    for (int si = 0; si < TX_SIZES_ALL; ++si) {
        const TxSize s = (TxSize)si;
        if (!e.sq[s] && !e.lg[s] && !e.sh[s])
            continue;
        const int w = Tx_Width[s], h = Tx_Height[s];
        for (TxfmType t : inv_txfm_test::valid_types(s))
            for (int iter = 0; iter < 4; ++iter) {
                // The stride of 73 samples leaves 9 beside a 64-wide block and, being odd, shifts
                // the alignment from row to row.
                const int             stride = 64 + 9, off = iter == 0 ? 8 : 3;
                std::vector<int16_t>  res(w * h);
                // Passes 1 and 2 are flat at the two extremes; passes 0 and 3 are random.
                for (auto &v : res) v = (int16_t)(iter == 1 ? 1023 : iter == 2 ? -1023 : res_rnd.random());
                std::vector<int32_t>  coeff(64 * 64, 0);
                uint64_t              energy = 0;
                forward_transform_default(res.data(), w, coeff.data(), w, s, &energy, 10, t, 0);
                // The filler 0x5a5a is above 1023, so a stray 10-bit pixel can't be mistaken for
                // it.
                std::vector<uint16_t> pred(off + h * stride), out(off + h * stride, 0x5a5a);
                std::vector<uint16_t> expected(h * stride);
                for (auto &v : pred) v = (uint16_t)pix_rnd.random();
                // Copied before pred is overwritten in place. The copy drops the offset, so
                // expected[0] matches pred[off].
                for (int i = 0; i < h * stride; ++i) expected[i] = pred[off + i];
                av1_ref::reconstruct(coeff.data(), 1, s, t, 10, 0, expected.data(), stride);
                call(e, s, t, coeff.data(), pred.data() + off, stride, out.data() + off, stride, 10);
                // Must come after the call with a separate destination, which needs the prediction
                // intact; in the other order the residual would be added twice.
                call(e, s, t, coeff.data(), pred.data() + off, stride, pred.data() + off, stride, 10);
                for (int r = 0; r < h; ++r) {
                    for (int j = 0; j < w; ++j) {
                        ASSERT_EQ(out[off + r * stride + j], expected[r * stride + j]) << "size " << s << " type " << t;
                        ASSERT_EQ(pred[off + r * stride + j], expected[r * stride + j]) << "in place " << s << " " << t;
                    }
                    // Covers the gap up to the next row, 69 samples for a 4-wide block.
                    for (int j = w; j < stride && off + r * stride + j < (int)out.size(); ++j)
                        ASSERT_EQ(out[off + r * stride + j], 0x5a5a) << "size " << s << " type " << t;
                }
            }
    }
}

// One test per level, so a CPU without one level skips that test and still runs the others.
TEST(InvTxfm2dHbdAv1ProcessSSE4_1, MatchesTheAv1InverseTransformProcessAt10Bits) {
    check_against_av1_process(simd_test::Level::SSE4_1);
}
TEST(InvTxfm2dHbdAv1ProcessAVX2, MatchesTheAv1InverseTransformProcessAt10Bits) {
    check_against_av1_process(simd_test::Level::AVX2);
}
TEST(InvTxfm2dHbdAv1ProcessAVX512, MatchesTheAv1InverseTransformProcessAt10Bits) {
    check_against_av1_process(simd_test::Level::AVX512);
}

/* Blocks the vector path leaves to the scalar kernel (12 bits, 64-point
 * identities, 32-point ADSTs) through the level's size entries (the sizes it
 * has): the scalar kernel's output. */
void check_fallback(simd_test::Level level) {
    if (!simd_test::cpu_has_level(level))
        GTEST_SKIP();
    const Entries e = entries_of(level);
    const struct {
        TxSize s;
        int    t, bd;
    } cases[] = {{TX_8X8, ADST_ADST, 12},  {TX_32X32, DCT_DCT, 12},  {TX_16X8, FLIPADST_DCT, 12},
                 {TX_64X64, IDTX, 10},     {TX_32X64, IDTX, 10},     {TX_64X16, V_DCT, 10},
                 {TX_16X64, H_DCT, 8},     {TX_32X32, ADST_ADST, 10}, {TX_32X8, ADST_DCT, 10},
                 {TX_8X32, DCT_ADST, 10},  {TX_64X32, IDTX, 10},   {TX_4X4, ADST_ADST, 12},
                 {TX_16X16, H_FLIPADST, 12}, {TX_16X32, IDTX, 12}, {TX_32X16, DCT_FLIPADST, 10},
                 {TX_64X16, IDTX, 10}};
    // The coefficients needn't come from a real block, since both sides get the same ones.
    RYXRandom rnd(-3000, 3000);
    for (const auto &c : cases) {
        if (!e.sq[c.s] && !e.lg[c.s] && !e.sh[c.s])
            continue;
        const int             h = Tx_Height[c.s];
        std::vector<int32_t>  coeff(max_eob(c.s));
        for (auto &v : coeff) v = rnd.random();
        // Both outputs start at 1 and are compared whole, so a write beside the block by only one
        // side shows up too, unless it writes a 1.
        std::vector<uint16_t> pred(h * 64), a(h * 64, 1), b(h * 64, 1);
        // A ramp wrapped to the bit depth: at 12 bits, sample 316 is 4108 & 4095 = 12.
        for (size_t i = 0; i < pred.size(); ++i) pred[i] = (uint16_t)((i * 13) & ((1 << c.bd) - 1));
        call(e, c.s, c.t, coeff.data(), pred.data(), 64, a.data(), 64, c.bd);
        ryx_av1_inv_txfm2d_add_c_of_size(coeff.data(), pred.data(), 64, b.data(), 64, (TxfmType)c.t, c.s, c.bd);
        // EXPECT rather than ASSERT lets the remaining cases run after a mismatch.
        EXPECT_EQ(a, b) << "size " << c.s << " type " << c.t << " bd " << c.bd;
    }
}
TEST(InvTxfm2dHbdFallbackSSE4_1, BlocksWithoutAVectorPathGoThroughTheScalarKernel) {
    check_fallback(simd_test::Level::SSE4_1);
}
TEST(InvTxfm2dHbdFallbackAVX2, BlocksWithoutAVectorPathGoThroughTheScalarKernel) {
    check_fallback(simd_test::Level::AVX2);
}
TEST(InvTxfm2dHbdFallbackAVX512, BlocksWithoutAVectorPathGoThroughTheScalarKernel) {
    check_fallback(simd_test::Level::AVX512);
}

} // namespace
