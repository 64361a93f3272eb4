/*
 * The instruction-level AVX2 8-bit inverse transform entries called directly
 * with 16-bit column-major coefficients, against the scalar kernel: every
 * entry over ends of block from the DC alone to the whole block, at odd
 * destination offsets inside guard bytes; the coefficient block is left
 * zero and the values after it untouched. Then worked values of the
 * one-dimensional kernels seen through the entries.
 */
#include <string.h>

#include <vector>

#include "gtest/gtest.h"
#include "kernels/simd_harness.h"
#include "support/inv_txfm2d_asm_fixture.h"
#include "../../Source/Lib/ASM_X86/transform/inv_txfm_lowbd_avx2.h"

extern "C" uint32_t ryx_abi_checked_call(const void *fn, const uint64_t args[8], uint64_t *result);

namespace {

using inv_txfm_test::max_eob;
using inv_txfm_test::param_of;

struct Entry {
    TxSize            size;
    int               type;
    LowbdInvTxfmEntry fn;
};

std::vector<Entry> entries() {
    std::vector<Entry> v;
    int                type = 0;
#define RYX_ENTRY(t, s) v.push_back({size, type++, ryx_av1_lowbd_inv_txfm_add_##t##_##s##_avx2});
#define RYX_SIZE_16(s, tx) \
    {                      \
        const TxSize size = tx; \
        type              = 0; \
        RYX_LOWBD_INV_TYPES_16(RYX_ENTRY, s) \
    }
    RYX_SIZE_16(4x4, TX_4X4)
    RYX_SIZE_16(4x8, TX_4X8)
    RYX_SIZE_16(8x4, TX_8X4)
    RYX_SIZE_16(8x8, TX_8X8)
    RYX_SIZE_16(4x16, TX_4X16)
    RYX_SIZE_16(16x4, TX_16X4)
    RYX_SIZE_16(8x16, TX_8X16)
    RYX_SIZE_16(16x8, TX_16X8)
    {
        const TxSize size = TX_16X16;
        type              = 0;
        RYX_LOWBD_INV_TYPES_12(RYX_ENTRY, 16x16)
    }
#define RYX_LARGE(t, s, tx, type_code) v.push_back({tx, type_code, ryx_av1_lowbd_inv_txfm_add_##t##_##s##_avx2});
    RYX_LARGE(dct_dct, 8x32, TX_8X32, DCT_DCT)
    RYX_LARGE(dct_dct, 32x8, TX_32X8, DCT_DCT)
    RYX_LARGE(dct_dct, 16x32, TX_16X32, DCT_DCT)
    RYX_LARGE(dct_dct, 32x16, TX_32X16, DCT_DCT)
    RYX_LARGE(dct_dct, 32x32, TX_32X32, DCT_DCT)
    RYX_LARGE(dct_dct, 16x64, TX_16X64, DCT_DCT)
    RYX_LARGE(dct_dct, 64x16, TX_64X16, DCT_DCT)
    RYX_LARGE(dct_dct, 32x64, TX_32X64, DCT_DCT)
    RYX_LARGE(dct_dct, 64x32, TX_64X32, DCT_DCT)
    RYX_LARGE(dct_dct, 64x64, TX_64X64, DCT_DCT)
    RYX_LARGE(idtx, 8x32, TX_8X32, IDTX)
    RYX_LARGE(idtx, 32x8, TX_32X8, IDTX)
    RYX_LARGE(idtx, 16x32, TX_16X32, IDTX)
    RYX_LARGE(idtx, 32x16, TX_32X16, IDTX)
    RYX_LARGE(idtx, 32x32, TX_32X32, IDTX)
#undef RYX_LARGE
#undef RYX_SIZE_16
#undef RYX_ENTRY
    return v;
}

constexpr int     kStride = 72 + 8, kGuardValue = 0x7777;
constexpr uint8_t kGuardByte = 0xa5;

// 16-bit coefficients, saturated.
using Packed = inv_txfm_test::EntryCoefficients<int16_t, (int16_t)kGuardValue>;

class LowbdInvTxfmEntryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!simd_test::cpu_has_level(simd_test::Level::AVX2))
            GTEST_SKIP();
        guard_.reset(new simd_test::KernelTableGuard());
        setup_dispatch_c_only();
    }
    void TearDown() override { guard_.reset(); }

    /* One block through the entry (eob as a scan position) and the scalar
     * kernel (eob as a count) on the same prediction at byte offset `off`. */
    void check(const Entry &e, const int32_t *coeff, int eob, int off, const std::vector<uint8_t> &pred) {
        const int w = Tx_Width[e.size] < 32 ? Tx_Width[e.size] : 32, h = Tx_Height[e.size] < 32 ? Tx_Height[e.size] : 32;
        Packed    pk;
        pk.pack(coeff, w, h);
        std::vector<uint8_t> tst(pred), ref(pred);
        const TxfmParam      p = param_of(e.size, e.type, eob);
        ryx_av1_inv_txfm_add_c(coeff, ref.data() + off, kStride, ref.data() + off, kStride, &p);
        e.fn(tst.data() + off, kStride, pk.v, eob - 1);
        ASSERT_EQ(ref, tst) << "size " << e.size << " type " << e.type << " eob " << eob << " offset " << off;
        for (int i = 0; i < w * h; ++i) ASSERT_EQ(pk.v[i], 0) << "coefficient " << i << " left, size " << e.size;
        for (int i = w * h; i < w * h + 16; ++i) ASSERT_EQ(pk.v[i], (int16_t)kGuardValue) << "past the block";
    }

    std::unique_ptr<simd_test::KernelTableGuard> guard_;
};

/* Every entry, ends of block 1 (DC-only path of DCT_DCT), a few in between
 * and the whole block, on random, all-0 and all-255 predictions, random and
 * extreme residuals. */
TEST_F(LowbdInvTxfmEntryTest, EveryEntryMatchesTheScalarKernel) {
    RYXRandom res_rnd(-255, 255), pix_rnd(0, 255);
    for (const Entry &e : entries()) {
        const int w = Tx_Width[e.size], h = Tx_Height[e.size], n = max_eob(e.size);
        for (int trial = 0; trial < 6; ++trial) {
            const int            extreme = trial == 4 ? 255 : trial == 5 ? -255 : 0;
            std::vector<int16_t> res(64 * 64);
            for (auto &r : res) r = (int16_t)(extreme ? extreme : res_rnd.random());
            std::vector<int32_t> full(64 * 64, 0);
            inv_txfm_test::forward_coefficients(res.data(), 64, e.size, (TxfmType)e.type, full.data());
            const int flat = trial == 1 ? 0 : trial == 2 ? 255 : -1;
            const int off  = trial & 1 ? 3 : 8;
            const std::vector<uint8_t> pred =
                inv_txfm_test::entry_prediction(off, w, h, kStride, kGuardByte, flat, pix_rnd);
            for (int eob : inv_txfm_test::entry_eobs(n)) {
                std::vector<int32_t> coeff(full);
                inv_txfm_test::zero_past_eob(coeff.data(), e.size, (TxfmType)e.type, eob);
                check(e, coeff.data(), eob, off, pred);
                if (HasFatalFailure())
                    return;
            }
        }
    }
}

/* DC-only blocks through the DC path (eob 0) of the DCT_DCT entries for DC
 * values across the whole 16-bit range, against the scalar kernel. */
TEST_F(LowbdInvTxfmEntryTest, DcOnlyPathMatchesTheScalarKernel) {
    std::vector<uint8_t> pred(3 + 65 * kStride, kGuardByte);
    for (size_t i = 0; i < pred.size(); ++i) pred[i] = (uint8_t)(i * 37 + 11);
    for (const Entry &e : entries()) {
        if (e.type != DCT_DCT)
            continue;
        std::vector<int32_t> coeff(max_eob(e.size), 0);
        const int step = Tx_Width[e.size] * Tx_Height[e.size] > 256 ? 997 : 97;
        for (int v = -32768; v <= 32767; v += v > -32760 && v < 32760 ? step : 1) {
            coeff[0] = v;
            check(e, coeff.data(), 1, 3, pred);
            if (HasFatalFailure())
                return;
        }
    }
}

/* Worked values: the 4-point ADST of (1000, 0, 0, 0) is (323, 606, 816, 928).
 * A 4x4 V_ADST block (identity rows) with its lone coefficient 707 gives the
 * column input Round2(707 * 5793, 12) = 1000, so column 0 of a flat
 * prediction of 100 gains Round2(323, 4) .. Round2(928, 4) = 20, 38, 51, 58
 * and the other columns nothing. A lone DC of 1000 adds 31 at 4x4, 16 at
 * 8x8, 8 at 16x16 and 11 at 8x16 through the DC path and the full path. */
TEST_F(LowbdInvTxfmEntryTest, WorkedValues) {
    alignas(32) int16_t coeff[256] = {0};
    uint8_t             blk[16 * 16];
    memset(blk, 100, sizeof(blk));
    coeff[0] = 707;
    ryx_av1_lowbd_inv_txfm_add_v_adst_4x4_avx2(blk, 4, coeff, 15);
    const int col0[4] = {20, 38, 51, 58};
    for (int r = 0; r < 4; ++r)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(blk[r * 4 + j], 100 + (j == 0 ? col0[r] : 0)) << r << "," << j;

    const struct {
        LowbdInvTxfmEntry fn;
        int               w, h, add;
    } dc[] = {{ryx_av1_lowbd_inv_txfm_add_dct_dct_4x4_avx2, 4, 4, 31},
              {ryx_av1_lowbd_inv_txfm_add_dct_dct_8x8_avx2, 8, 8, 16},
              {ryx_av1_lowbd_inv_txfm_add_dct_dct_16x16_avx2, 16, 16, 8},
              {ryx_av1_lowbd_inv_txfm_add_dct_dct_8x16_avx2, 8, 16, 11}};
    for (const auto &c : dc)
        for (int eob : {0, c.w * c.h - 1}) {
            memset(blk, 128, sizeof(blk));
            coeff[0] = 1000;
            c.fn(blk, c.w, coeff, eob);
            for (int i = 0; i < c.w * c.h; ++i) ASSERT_EQ(blk[i], 128 + c.add) << c.w << "x" << c.h << " eob " << eob;
            ASSERT_EQ(coeff[0], 0);
        }
}

/* Every entry keeps the callee-saved registers and the stack pointer, called
 * with a stack misaligned by 8 and a dirty upper half in its 32-bit eob; its
 * pixels equal those of a direct call. */
TEST_F(LowbdInvTxfmEntryTest, EntriesKeepCalleeSavedRegisters) {
    const uint64_t kDirty = 0xDEADBEEF00000000ull;
    RYXRandom      rnd(-200, 200);
    for (const Entry &e : entries()) {
        const int w = Tx_Width[e.size] < 32 ? Tx_Width[e.size] : 32, h = Tx_Height[e.size] < 32 ? Tx_Height[e.size] : 32;
        for (const int eob : {0, w * h - 1}) {
            std::vector<int32_t> coeff(w * h, 0);
            for (int i = 0; i < (eob ? w * h : 1); ++i) coeff[i] = rnd.random();
            Packed a, b;
            a.pack(coeff.data(), w, h);
            b.pack(coeff.data(), w, h);
            std::vector<uint8_t> pa(64 * kStride, 90), pb(64 * kStride, 90);
            const uint64_t args[8] = {(uint64_t)(uintptr_t)pa.data(), kStride, (uint64_t)(uintptr_t)a.v,
                                      kDirty | (uint32_t)eob, kDirty, kDirty, kDirty, kDirty};
            uint64_t       result  = 0;
            EXPECT_EQ(ryx_abi_checked_call(reinterpret_cast<const void *>(e.fn), args, &result), 0u)
                << "size " << e.size << " type " << e.type;
            e.fn(pb.data(), kStride, b.v, eob);
            EXPECT_EQ(pa, pb) << "size " << e.size << " type " << e.type;
        }
    }
}

} // namespace
