/* The SIMD quantizers: the table rows against the scalar kernels, values the
 * callers rely on, and the calls the vector paths leave to the scalar kernel. */
#include <string.h>

#include <vector>

#include "dsp/cpu_flags.h"
#include "dsp/rtcd.h"
#include "gtest/gtest.h"
#include "kernels/quantize_table.h"
#include "kernels/simd_suite.h"

namespace {

using namespace quant_test;

// Runs the rows of the quantizer table for SSE4.1 and AVX2, then checks properties that such a
// comparison does not spell out. Two tests call the fp kernels directly on small blocks and
// compare the outputs with what the input implies: where the block ends, which positions are zero,
// how large magnitudes saturate and where coding starts. The last test goes through the run-time
// kernel pointers with unusual arguments and expects the scalar result. Block supplies the buffers
// throughout, with outputs preset to garbage so that unwritten values are noticed.
RYX_SIMD_SUITE(Quantize, SSE4_1, quantize_table);
RYX_SIMD_SUITE(Quantize, AVX2, quantize_table);

struct Block {
    // The input starts at zero and the outputs at large values of opposite sign, so a position
    // that should be quantized to 0 has to be written to pass.
    explicit Block(int n) : coeff(n, 0), q(n, 0x5A5A5A5A), dq(n, -0x5A5A5A5A) {}
    std::vector<int32_t> coeff, q, dq;
    uint16_t             eob = 0xBEEF;
};

// The count passed is the length of the block, so the block must be created with the coded count
// of the scan's transform size.
void fp(QuantizeFpFunc k, Block &b, const PlaneQuantizer &p, const ScanOrder *sc) {
    k(b.coeff.data(), (intptr_t)b.coeff.size(), p.zero_bin, p.fp_rounding, p.fp_quantizer, p.quantizer_shift,
      b.q.data(), b.dq.data(), p.dequantizer, &b.eob, sc->scan, sc->iscan);
}

struct FpKernel {
    const char    *name;
    QuantizeFpFunc k;
    int            log_scale;
    bool           avx2;
};
// Both instruction sets are listed together, so each loop must ask runs() before it calls a
// kernel: AVX2 code on a CPU without it would stop the test program.
const FpKernel kFp[] = {
    {"fp sse4_1", ryx_av1_quantize_fp_sse4_1, 0, false},
    {"fp avx2", ryx_av1_quantize_fp_avx2, 0, true},
    {"fp_32x32 sse4_1", ryx_av1_quantize_fp_32x32_sse4_1, 1, false},
    {"fp_32x32 avx2", ryx_av1_quantize_fp_32x32_avx2, 1, true},
    {"fp_64x64 sse4_1", ryx_av1_quantize_fp_64x64_sse4_1, 2, false},
    {"fp_64x64 avx2", ryx_av1_quantize_fp_64x64_avx2, 2, true},
};

bool runs(bool avx2) { return simd_test::cpu_has_level(avx2 ? simd_test::Level::AVX2 : simd_test::Level::SSE4_1); }

/* One coefficient at scan position i of an otherwise empty block: the end of
 * block is i + 1, every other output 0 (over buffers holding garbage). */
TEST(QuantizeValuesSSE4_1, EndOfBlockIsOnePastTheOnlyCodedScanPosition) {
    const PlaneQuantizer p = plane_rows(built_tables(8), 60, 0);
    for (const FpKernel &k : kFp) {
        if (!runs(k.avx2))
            continue;
        for (TxSize tx : {TX_4X4, TX_8X8, TX_16X16, TX_32X32, TX_4X16, TX_16X8})
            for (TxfmType type : {DCT_DCT, V_DCT, H_DCT}) {
                if (tx == TX_32X32 && type != DCT_DCT)
                    continue; // one-dimensional types end at 16x16
                const ScanOrder *sc = get_scan_order(tx, type);
                const int        n  = coded_tx_count(tx);
                // Blocks of up to 64 coefficients try every scan position, larger ones every
                // seventh: 0, 7, ... 252 for 16x16, 37 positions in all.
                for (int i = 0; i < n; i += (n > 64 ? 7 : 1)) {
                    Block b(n);
                    // i counts in scan order and scan[i] is the place in the buffer. The sign
                    // alternates, so i = 7 stores -3000 and must end the block at 8.
                    b.coeff[sc->scan[i]] = i % 2 ? -3000 : 3000;
                    fp(k.k, b, p, sc);
                    ASSERT_EQ(b.eob, i + 1) << k.name << " size " << tx << " type " << type;
                    // Positions after the end of block are checked as well: a kernel may not stop
                    // there and leave old values behind.
                    for (int r = 0; r < n; ++r)
                        if (r != sc->scan[i])
                            ASSERT_TRUE(b.q[r] == 0 && b.dq[r] == 0) << k.name << " at " << r;
                    EXPECT_EQ(b.q[sc->scan[i]] < 0, i % 2 == 1) << k.name;
                }
                // With nothing coded the kernel still has to clear both outputs and store 0 over
                // the preset end of block.
                Block empty(n);
                fp(k.k, empty, p, sc);
                EXPECT_EQ(empty.eob, 0) << k.name;
                for (int r = 0; r < n; ++r) ASSERT_TRUE(empty.q[r] == 0 && empty.dq[r] == 0) << k.name;
            }
    }
}

/* Magnitudes of 32767 and more count as 32767: -32768, -40000 and -2^31 give
 * the negation of 32767's result; a magnitude whose 2^(1+s) multiple stays
 * below the step is not coded, twice the step is. */
TEST(QuantizeValuesSSE4_1, ClampedMagnitudesAndTheThresholdOfTheFastPath) {
    const ScanOrder *sc = get_scan_order(TX_4X4, DCT_DCT);
    for (int qindex : {0, 1, 100, 255}) {
        const PlaneQuantizer p = plane_rows(built_tables(8), qindex, 0);
        for (const FpKernel &k : kFp) {
            if (!runs(k.avx2))
                continue;
            Block b(16);
            const int32_t big[] = {32767, -32767, -32768, -40000, INT32_MIN, 1 << 30};
            // The large values go to positions 1 to 6, leaving position 0 at zero, so the single
            // step read from dequantizer[1] below applies to all of them.
            for (int i = 0; i < 6; ++i) b.coeff[1 + i] = big[i];
            // edge is the step divided by 2^(1+s), rounded up. With a step of 9 and s = 0 it is 10
            // >> 1 = 5: 5 * 2 reaches 9, while edge - 1 = 4 gives 8 and stays below.
            const int32_t d = p.dequantizer[1], edge = (d + (2 << k.log_scale) - 1) >> (1 + k.log_scale);
            b.coeff[8] = -2 * d;
            b.coeff[9] = -(edge - 1);
            fp(k.k, b, p, sc);
            // Entry 0 is 32767 itself, the value the others are measured against. INT32_MIN has no
            // positive counterpart in 32 bits, so its magnitude has to saturate instead of
            // wrapping.
            for (int i = 1; i < 6; ++i) {
                EXPECT_EQ(b.q[1 + i], (big[i] < 0 ? -1 : 1) * b.q[1]) << k.name << " " << big[i];
                EXPECT_EQ(b.dq[1 + i], (big[i] < 0 ? -1 : 1) * b.dq[1]) << k.name << " " << big[i];
            }
            // Without this, a kernel that returned zero for everything would satisfy the
            // comparisons above.
            EXPECT_GT(b.q[1], 0) << k.name;
            EXPECT_LT(b.q[8], 0) << k.name << " qindex " << qindex;
            EXPECT_EQ(b.q[9], 0) << k.name << " qindex " << qindex;
        }
    }
}

/* Through the pointers: calls with one matrix only, counts that are not
 * whole steps and log scales the vector paths do not take give the scalar
 * kernel's outputs. */
TEST(QuantizeFallbackAVX2, CallsTheVectorPathsDoNotServeGiveTheScalarResult) {
    // The guard is created before the two setup calls point the kernels at the implementations for
    // this CPU.
    simd_test::KernelTableGuard guard;
    setup_common_dsp_rtcd(get_cpu_flags_to_use());
    setup_aom_dsp_rtcd(get_cpu_flags_to_use());
    const ScanOrder *sc = get_scan_order(TX_8X8, DCT_DCT);
    const uint8_t   *qm = weights(4, 0, TX_8X8, false), *iqm = weights(4, 0, TX_8X8, true);
    struct Pointer {
        const char   *name;
        QuantizeBFunc ptr, c;
        bool          hbd;
    };
    const Pointer ptrs[] = {
        {"ryx_av1_quantize_b_qm", ryx_av1_quantize_b_qm, ryx_aom_quantize_b_c, false},
        {"ryx_av1_highbd_quantize_b_qm", ryx_av1_highbd_quantize_b_qm, ryx_aom_highbd_quantize_b_c, true},
        {"ryx_av1_quantize_fp_qm", ryx_av1_quantize_fp_qm, ryx_av1_quantize_fp_qm_c, false},
        {"ryx_av1_highbd_quantize_fp_qm", ryx_av1_highbd_quantize_fp_qm, ryx_av1_highbd_quantize_fp_qm_c, true},
        {"ryx_aom_quantize_b", ryx_aom_quantize_b, ryx_aom_quantize_b_c, false},
        {"ryx_aom_highbd_quantize_b", ryx_aom_highbd_quantize_b, ryx_aom_highbd_quantize_b_c, true},
    };
    struct Call {
        int            n;
        const uint8_t *qm, *iqm;
        int            log_scale;
    };
    // Covers each matrix alone, counts of 12, 3 and 60, and log scale 3. Both sides receive the
    // same odd arguments, so the scalar kernel defines the expected result.
    const Call calls[] = {{64, qm, nullptr, 0}, {64, nullptr, iqm, 1}, {64, qm, nullptr, 2}, {12, qm, iqm, 0},
                          {3, nullptr, nullptr, 0}, {60, qm, iqm, 1}, {64, qm, iqm, 3}};
    for (const Pointer &p : ptrs)
        for (const Call &c : calls) {
            if (c.log_scale > 2 && strstr(p.name, "fp"))
                continue; // the fp kernels' scalar form takes 0..2 only
            const PlaneQuantizer rows = plane_rows(built_tables(p.hbd ? 10 : 8), 40, 0);
            // The name decides which rounding and quantizer rows are passed, so a kernel added to
            // the list needs fp in its name exactly when it is an fp kernel.
            const bool           fpk  = strstr(p.name, "fp") != nullptr;
            Block                want(64), got(64);
            // Gives a fixed spread of values from -1000 to 1000, four times that for highbd: i = 0
            // gives -1000 and i = 1 gives 7919 % 2001 - 1000 = 916.
            for (int i = 0; i < 64; ++i) want.coeff[i] = got.coeff[i] = (i * 7919 % 2001 - 1000) * (p.hbd ? 4 : 1);
            // For counts below 64 the values past the count may stay as they were, so both blocks
            // must start out equal there.
            for (int i = 0; i < 64; ++i) got.q[i] = want.q[i], got.dq[i] = want.dq[i];
            auto run = [&](QuantizeBFunc k, Block &b) {
                k(b.coeff.data(), c.n, rows.zero_bin, fpk ? rows.fp_rounding : rows.rounding,
                  fpk ? rows.fp_quantizer : rows.quantizer, rows.quantizer_shift, b.q.data(), b.dq.data(),
                  rows.dequantizer, &b.eob, sc->scan, sc->iscan, c.qm, c.iqm, c.log_scale);
            };
            run(p.c, want);
            run(p.ptr, got);
            // Compares all 64 values even when n is smaller, so a vector path that writes past the
            // values the scalar kernel touches fails.
            EXPECT_EQ(want.q, got.q) << p.name << " n " << c.n;
            EXPECT_EQ(want.dq, got.dq) << p.name << " n " << c.n;
            EXPECT_EQ(want.eob, got.eob) << p.name << " n " << c.n;
        }
}

} // namespace
