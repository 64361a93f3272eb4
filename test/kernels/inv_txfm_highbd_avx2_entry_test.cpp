/*
 * The instruction-level AVX2 10-bit inverse transform entries called directly
 * with 32-bit column-major coefficients, against the scalar kernel at 10
 * bits: every entry over ends of block from the DC alone to the whole block
 * (the 8x16 and 16x8 ones at every end of block), random and extreme
 * residuals, flat 0 and 1023 predictions, at odd destination offsets inside
 * guard samples; the coefficient block is left zero and the values after it
 * untouched. Then DC-only blocks over the 18-bit range, worked values, and
 * the callee-saved registers. The 12-bit group, which nothing calls, is
 * checked the same way at 12 bits.
 */
#include <stdio.h>
#include <string.h>

#include <vector>

#include "gtest/gtest.h"
#include "kernels/simd_harness.h"
#include "support/inv_txfm2d_asm_fixture.h"
#include "../../Source/Lib/ASM_X86/transform/inv_txfm_highbd_avx2.h"

extern "C" uint32_t ryx_abi_checked_call(const void *fn, const uint64_t args[8], uint64_t *result);

namespace {

using inv_txfm_test::max_eob;

struct Entry {
    TxSize             size;
    int                type;
    HighbdInvTxfmEntry fn;
};

/* The TxSize of a size name with a side of 32 or 64. */
TxSize large_size(const char *name) {
    for (int s = 0; s < TX_SIZES_ALL; ++s) {
        char n[16];
        snprintf(n, sizeof(n), "%dx%d", Tx_Width[s], Tx_Height[s]);
        if (!strcmp(n, name))
            return (TxSize)s;
    }
    ADD_FAILURE() << "no size " << name;
    return TX_4X4;
}

/* The entries of a group: 10 (with the sizes with a side of 32 or 64) or 12. */
std::vector<Entry> entries(int bd = 10) {
    std::vector<Entry> v;
    int                type = 0;
#define RYX_SIZE(s, tx, types, g)   \
    {                               \
        const TxSize size = tx;     \
        type              = 0;      \
        types(RYX_ENTRY_##g, s)     \
    }
#define RYX_SIZES(g)                                      \
    RYX_SIZE(4x4, TX_4X4, RYX_LOWBD_INV_TYPES_16, g)      \
    RYX_SIZE(4x8, TX_4X8, RYX_LOWBD_INV_TYPES_16, g)      \
    RYX_SIZE(8x4, TX_8X4, RYX_LOWBD_INV_TYPES_16, g)      \
    RYX_SIZE(8x8, TX_8X8, RYX_LOWBD_INV_TYPES_16, g)      \
    RYX_SIZE(4x16, TX_4X16, RYX_LOWBD_INV_TYPES_16, g)    \
    RYX_SIZE(16x4, TX_16X4, RYX_LOWBD_INV_TYPES_16, g)    \
    RYX_SIZE(8x16, TX_8X16, RYX_LOWBD_INV_TYPES_16, g)    \
    RYX_SIZE(16x8, TX_16X8, RYX_LOWBD_INV_TYPES_16, g)    \
    RYX_SIZE(16x16, TX_16X16, RYX_LOWBD_INV_TYPES_12, g)
#define RYX_ENTRY_10(t, s) v.push_back({size, type++, ryx_av1_highbd_10_inv_txfm_add_##t##_##s##_avx2});
#define RYX_ENTRY_12(t, s) v.push_back({size, type++, ryx_av1_highbd_12_inv_txfm_add_##t##_##s##_avx2});
#define RYX_LARGE(t, s, g) \
    v.push_back({large_size(#s), #t[0] == 'd' ? DCT_DCT : IDTX, ryx_av1_highbd_##g##_inv_txfm_add_##t##_##s##_avx2});
#define RYX_LARGE_10(t, s) RYX_LARGE(t, s, 10)
#define RYX_LARGE_12(t, s) RYX_LARGE(t, s, 12)
    if (bd == 12) {
        RYX_SIZES(12)
        RYX_HIGHBD12_INV_LARGE(RYX_LARGE_12)
        return v;
    }
    RYX_SIZES(10)
    RYX_LOWBD_INV_LARGE_DCT(RYX_LARGE_10)
    RYX_LOWBD_INV_LARGE_IDTX(RYX_LARGE_10)
#undef RYX_LARGE
#undef RYX_LARGE_10
#undef RYX_LARGE_12
#undef RYX_ENTRY_10
#undef RYX_ENTRY_12
#undef RYX_SIZES
#undef RYX_SIZE
    return v;
}

constexpr int      kStride = 64 + 9;
constexpr int32_t  kGuardValue = 0x5a5a5a5a;
constexpr uint16_t kGuardPixel = 0xa5a5;

using Packed = inv_txfm_test::EntryCoefficients<int32_t, kGuardValue>;

class HighbdInvTxfmEntryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!simd_test::cpu_has_level(simd_test::Level::AVX2))
            GTEST_SKIP();
        guard_.reset(new simd_test::KernelTableGuard());
        setup_dispatch_c_only();
    }
    void TearDown() override { guard_.reset(); }

    /* One block through the entry (eob as a scan position) and the scalar
     * kernel on the same prediction at sample offset `off`. */
    void check(const Entry &e, const int32_t *coeff, int eob, int off, const std::vector<uint16_t> &pred) {
        const int w = coded_tx_width(e.size), h = coded_tx_height(e.size);
        Packed    pk;
        pk.pack(coeff, w, h);
        std::vector<uint16_t> tst(pred), ref(pred);
        ryx_av1_inv_txfm2d_add_c_of_size(coeff, ref.data() + off, kStride, ref.data() + off, kStride,
                                         (TxfmType)e.type, e.size, bd_);
        e.fn(tst.data() + off, 2 * kStride, pk.v, eob - 1, bd_);
        ASSERT_EQ(ref, tst) << "bd " << bd_ << " size " << e.size << " type " << e.type << " eob " << eob << " offset "
                            << off;
        // The DC-only path clears the DC (all 16 at 4x4), every other one the block.
        const int cleared = e.type == DCT_DCT && eob == 1 && e.size != TX_4X4 ? 1 : w * h;
        for (int i = 0; i < cleared; ++i) ASSERT_EQ(pk.v[i], 0) << "coefficient " << i << " left, size " << e.size;
        for (int i = w * h; i < w * h + 16; ++i) ASSERT_EQ(pk.v[i], kGuardValue) << "past the block";
    }

    std::unique_ptr<simd_test::KernelTableGuard> guard_;
    int                                          bd_ = 10;
};

/* Every entry: ends of block 1 (the DC-only path of DCT_DCT), 2, a few in
 * between and the whole block (every one at 8x16 and 16x8), with the
 * coefficients past it zeroed in the type's scan. */
TEST_F(HighbdInvTxfmEntryTest, EveryEntryMatchesTheScalarKernel) {
    for (int bd : {10, 12}) {
        bd_ = bd;
        const int pmax = (1 << bd) - 1;
        RYXRandom res_rnd(-pmax, pmax), pix_rnd(0, pmax);
        for (const Entry &e : entries(bd)) {
            const int w = Tx_Width[e.size], h = Tx_Height[e.size], n = max_eob(e.size);
            const bool every_eob = e.size == TX_8X16 || e.size == TX_16X8;
            for (int trial = 0; trial < 6; ++trial) {
                const int            extreme = trial == 4 ? pmax : trial == 5 ? -pmax : 0;
                std::vector<int16_t> res(w * h);
                for (auto &r : res) r = (int16_t)(extreme ? extreme : res_rnd.random());
                std::vector<int32_t> full(64 * 64, 0);
                uint64_t             energy = 0;
                forward_transform_default(res.data(), w, full.data(), w, e.size, &energy, bd, (TxfmType)e.type, 0);
                const int flat = trial == 1 ? 0 : trial == 2 ? pmax : -1;
                const int off  = trial & 1 ? 3 : 16;
                const std::vector<uint16_t> pred =
                    inv_txfm_test::entry_prediction(off, w, h, kStride, kGuardPixel, flat, pix_rnd);
                std::vector<int> eobs = inv_txfm_test::entry_eobs(n);
                if (every_eob && trial < 2) {
                    eobs.clear();
                    for (int i = 1; i <= n; ++i) eobs.push_back(i);
                }
                for (int eob : eobs) {
                    std::vector<int32_t> coeff(full);
                    inv_txfm_test::zero_past_eob(coeff.data(), e.size, (TxfmType)e.type, eob);
                    check(e, coeff.data(), eob, off, pred);
                    if (HasFatalFailure())
                        return;
                }
            }
        }
    }
}

/* DC-only blocks through the DC path (eob 0) of the DCT_DCT entries for DC
 * values across the 18-bit range (where the row value saturates to 16 bits
 * at the top), on predictions reaching 0 and 1023, against the scalar
 * kernel. */
TEST_F(HighbdInvTxfmEntryTest, DcOnlyPathMatchesTheScalarKernel) {
    for (int bd : {10, 12}) {
        bd_ = bd;
        std::vector<uint16_t> pred(3 + 65 * kStride, kGuardPixel);
        for (size_t i = 0; i < pred.size(); ++i) pred[i] = (uint16_t)((i * 397 + 11) % (1u << bd));
        const int range = 1 << (bd + 7);
        for (const Entry &e : entries(bd)) {
            if (e.type != DCT_DCT)
                continue;
            std::vector<int32_t> coeff(max_eob(e.size), 0);
            const int            step = Tx_Width[e.size] * Tx_Height[e.size] > 256 ? 2311 : 331;
            for (int v = -range; v < range; v += v > -range + 12 && v < range - 12 ? step : 1) {
                coeff[0] = v;
                check(e, coeff.data(), 1, 3, pred);
                if (HasFatalFailure())
                    return;
            }
        }
    }
}

/* Row values past the 18-bit clamp: the first row of coefficients (vertical
 * frequency 0) at the 18-bit extremes, in runs of one sign, so that the row
 * transforms' butterfly sums pass the clamp; the vertical DCT or identity of
 * a column with only its first value set stays exact, so every pixel equals
 * the scalar kernel's, which clamps at the same stages. */
TEST_F(HighbdInvTxfmEntryTest, RowSumsPastTheClampMatchTheScalarKernel) {
    std::vector<uint16_t> pred(3 + 65 * kStride, kGuardPixel);
    for (size_t i = 0; i < pred.size(); ++i) pred[i] = (uint16_t)((i * 131 + 7) % 1024);
    for (const Entry &e : entries()) {
        if (e.type != DCT_DCT && e.type != DCT_ADST && e.type != DCT_FLIPADST && e.type != V_DCT &&
            e.type != IDTX && e.type != H_DCT && e.type != H_ADST && e.type != H_FLIPADST)
            continue;
        const int w = coded_tx_width(e.size);
        for (int run : {1, 2, 3, 16}) {
            std::vector<int32_t> coeff(max_eob(e.size), 0);
            for (int j = 0; j < w; ++j) coeff[j] = (j / run) % 2 ? -131072 : 131071;
            check(e, coeff.data(), max_eob(e.size), 3, pred);
            if (HasFatalFailure())
                return;
        }
    }
}

/* Worked values: a lone DC of 1000 on a flat prediction of 500 adds
 * Round2(MulQ12(Round2(MulQ12(1000, 2896), s), 2896), 4) everywhere: 31 at
 * 4x4 (s 0), 16 at 8x8 (s 1), 8 at 16x16 (s 2), and at 8x16 (rect, s 1)
 * 11, through the DC path and the full path alike; a DC of -20000 at 4x4
 * takes the pixels of a prediction of 100 to 0, one of 20000 those of 1000
 * to 1023. */
TEST_F(HighbdInvTxfmEntryTest, WorkedValues) {
    const struct {
        HighbdInvTxfmEntry fn;
        int                w, h, dc, pred, expect;
    } cases[] = {{ryx_av1_highbd_10_inv_txfm_add_dct_dct_4x4_avx2, 4, 4, 1000, 500, 531},
                 {ryx_av1_highbd_10_inv_txfm_add_dct_dct_8x8_avx2, 8, 8, 1000, 500, 516},
                 {ryx_av1_highbd_10_inv_txfm_add_dct_dct_16x16_avx2, 16, 16, 1000, 500, 508},
                 {ryx_av1_highbd_10_inv_txfm_add_dct_dct_8x16_avx2, 8, 16, 1000, 500, 511},
                 {ryx_av1_highbd_10_inv_txfm_add_dct_dct_4x4_avx2, 4, 4, -20000, 100, 0},
                 {ryx_av1_highbd_10_inv_txfm_add_dct_dct_4x4_avx2, 4, 4, 20000, 1000, 1023}};
    for (const auto &c : cases)
        for (int eob : {0, c.w * c.h - 1}) {
            alignas(32) int32_t coeff[256] = {0};
            uint16_t            blk[16 * 16];
            for (auto &p : blk) p = (uint16_t)c.pred;
            coeff[0] = c.dc;
            c.fn(blk, 2 * c.w, coeff, eob, 10);
            for (int i = 0; i < c.w * c.h; ++i)
                ASSERT_EQ(blk[i], c.expect) << c.w << "x" << c.h << " dc " << c.dc << " eob " << eob;
            ASSERT_EQ(coeff[0], 0);
        }
}

/* Every entry keeps the callee-saved registers and the stack pointer, called
 * with a stack misaligned by 8 and dirty upper halves in its 32-bit
 * arguments; its pixels equal those of a direct call. */
TEST_F(HighbdInvTxfmEntryTest, EntriesKeepCalleeSavedRegisters) {
    const uint64_t kDirty = 0xDEADBEEF00000000ull;
    RYXRandom      rnd(-2000, 2000);
    std::vector<Entry> all = entries(10), twelve = entries(12);
    all.insert(all.end(), twelve.begin(), twelve.end());
    for (const Entry &e : all) {
        const int w = coded_tx_width(e.size), h = coded_tx_height(e.size);
        for (const int eob : {0, w * h - 1}) {
            std::vector<int32_t> coeff(w * h, 0);
            for (int i = 0; i < (eob ? w * h : 1); ++i) coeff[i] = rnd.random();
            Packed a, b;
            a.pack(coeff.data(), w, h);
            b.pack(coeff.data(), w, h);
            std::vector<uint16_t> pa(64 * kStride, 500), pb(64 * kStride, 500);
            const uint64_t        args[8] = {(uint64_t)(uintptr_t)pa.data(), 2 * kStride, (uint64_t)(uintptr_t)a.v,
                                      kDirty | (uint32_t)eob, kDirty | 10u, kDirty, kDirty, kDirty};
            uint64_t              result  = 0;
            EXPECT_EQ(ryx_abi_checked_call(reinterpret_cast<const void *>(e.fn), args, &result), 0u)
                << "size " << e.size << " type " << e.type;
            e.fn(pb.data(), 2 * kStride, b.v, eob, 10);
            EXPECT_EQ(pa, pb) << "size " << e.size << " type " << e.type;
        }
    }
}

/* The 8x16 and 16x8 selectors pass every type to its entry and leave the
 * block alone for a type above 15. */
TEST_F(HighbdInvTxfmEntryTest, SelectorsReachTheEntryOfEachType) {
    RYXRandom rnd(-3000, 3000);
    for (const Entry &e : entries()) {
        if (e.size != TX_8X16 && e.size != TX_16X8)
            continue;
        std::vector<int32_t> coeff(128);
        for (auto &c : coeff) c = rnd.random();
        Packed a, b;
        a.pack(coeff.data(), Tx_Width[e.size], Tx_Height[e.size]);
        b.pack(coeff.data(), Tx_Width[e.size], Tx_Height[e.size]);
        std::vector<uint16_t> pa(16 * kStride, 300), pb(16 * kStride, 300);
        auto *sel = e.size == TX_8X16 ? ryx_av1_highbd_10_inv_txfm_add_8x16_avx2
                                      : ryx_av1_highbd_10_inv_txfm_add_16x8_avx2;
        sel(a.v, pa.data(), 2 * kStride, (uint8_t)e.type, 127, 10);
        e.fn(pb.data(), 2 * kStride, b.v, 127, 10);
        ASSERT_EQ(pa, pb) << "size " << e.size << " type " << e.type;
        if (e.type == 0) {
            std::vector<uint16_t> untouched(pa);
            sel(a.v, pa.data(), 2 * kStride, 16, 127, 10);
            ASSERT_EQ(pa, untouched);
        }
    }
}

} // namespace
