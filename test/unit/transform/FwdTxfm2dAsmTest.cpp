/*
 * SIMD forward 2-D transforms against the scalar kernels: every size at 8
 * and 10 bits, in the full, N2 and N4 shapes, the types the transform tests
 * exercise at each size (match_test) and all sixteen types
 * (all_types_match_test: the types a SIMD path hands to the scalar kernel).
 */
#include "kernels/simd_harness.h"
#include "support/fwd_txfm2d_asm_fixture.h"

namespace {

using namespace fwd_txfm_test;

// The AVX-512 tables come from a function: form[0] holds the full-output kernels, form[1] the N2
// kernels and form[2] the N4 kernels. The same three accessors serve the instantiations and
// table_runs_here, so both see the same addresses.
const FwdTxfm2dFunc *avx512_full() { return fwd_txfm2d_avx512_tables().form[0]; }
const FwdTxfm2dFunc *avx512_n2() { return fwd_txfm2d_avx512_tables().form[1]; }
const FwdTxfm2dFunc *avx512_n4() { return fwd_txfm2d_avx512_tables().form[2]; }

/* Whether this processor runs the tested table's level. */
bool table_runs_here(const FwdTxfm2dFunc *t) {
    using simd_test::Level;
    // The level is found by comparing table addresses, not by anything stored in the table. This
    // relies on the accessors returning the same pointers here as when the test parameters were
    // built.
    if (t == avx512_full() || t == avx512_n2() || t == avx512_n4())
        return simd_test::cpu_has_level(Level::AVX512);
    if (t == fwd_txfm2d_avx2_table || t == fwd_txfm2d_n2_avx2_table || t == fwd_txfm2d_n4_avx2_table)
        return simd_test::cpu_has_level(Level::AVX2);
    // A table that matches none of the comparisons above counts as SSE4.1. A new table of a higher
    // level therefore needs its own comparison, or its kernels would be called on processors that
    // lack the instructions.
    return simd_test::cpu_has_level(Level::SSE4_1);
}

// Compares the tested kernel with the scalar kernel of the same size and passes the shape on to
// the fixture. The skip returns from the body before any kernel is called.
TEST_P(FwdTxfm2dAsmTest, match_test) {
    if (!table_runs_here(test_table_))
        GTEST_SKIP();
    run_match_test(test_table_[tx_size_], ref_table_[tx_size_], shape_);
}

// Takes no shape: both tables of an instantiation already hold kernels of one shape, so the two
// outputs can be compared directly.
TEST_P(FwdTxfm2dAsmTest, all_types_match_test) {
    if (!table_runs_here(test_table_))
        GTEST_SKIP();
    run_all_types_test(test_table_[tx_size_], ref_table_[tx_size_]);
}

// The DISABLED_ prefix keeps this out of normal runs; it runs only when disabled tests are
// requested explicitly.
TEST_P(FwdTxfm2dAsmTest, DISABLED_speed_test) {
    if (!table_runs_here(test_table_))
        GTEST_SKIP();
    run_speed_test(test_table_[tx_size_], ref_table_[tx_size_]);
}

// Combine builds every combination in the order size, bit depth, shape, reference table, tested
// table, which must match the fixture's parameter tuple. Range excludes its end, so 19 sizes at 2
// bit depths give 38 cases for each test.
INSTANTIATE_TEST_SUITE_P(SSE4_1, FwdTxfm2dAsmTest,
                         ::testing::Combine(::testing::Range(0, (int)TX_SIZES_ALL, 1), ::testing::Values(8, 10),
                                            ::testing::Values(COEFF_SHAPE_ALL), ::testing::Values(fwd_txfm2d_c_table),
                                            ::testing::Values(fwd_txfm2d_sse4_1_table)));
// The reference must change along with the shape: an N2 kernel is measured against the scalar N2
// table, since the full-output table also fills coefficients outside the N2 corner.
INSTANTIATE_TEST_SUITE_P(N2_SSE4_1, FwdTxfm2dAsmTest,
                         ::testing::Combine(::testing::Range(0, (int)TX_SIZES_ALL, 1), ::testing::Values(8, 10),
                                            ::testing::Values(COEFF_SHAPE_N2),
                                            ::testing::Values(fwd_txfm2d_n2_c_table),
                                            ::testing::Values(fwd_txfm2d_n2_sse4_1_table)));
INSTANTIATE_TEST_SUITE_P(N4_SSE4_1, FwdTxfm2dAsmTest,
                         ::testing::Combine(::testing::Range(0, (int)TX_SIZES_ALL, 1), ::testing::Values(8, 10),
                                            ::testing::Values(COEFF_SHAPE_N4),
                                            ::testing::Values(fwd_txfm2d_n4_c_table),
                                            ::testing::Values(fwd_txfm2d_n4_sse4_1_table)));

// Registered on every processor; where AVX2 is missing, the cases show up as skipped and not as
// absent.
INSTANTIATE_TEST_SUITE_P(AVX2, FwdTxfm2dAsmTest,
                         ::testing::Combine(::testing::Range(0, (int)TX_SIZES_ALL, 1), ::testing::Values(8, 10),
                                            ::testing::Values(COEFF_SHAPE_ALL), ::testing::Values(fwd_txfm2d_c_table),
                                            ::testing::Values(fwd_txfm2d_avx2_table)));
INSTANTIATE_TEST_SUITE_P(N2_AVX2, FwdTxfm2dAsmTest,
                         ::testing::Combine(::testing::Range(0, (int)TX_SIZES_ALL, 1), ::testing::Values(8, 10),
                                            ::testing::Values(COEFF_SHAPE_N2), ::testing::Values(fwd_txfm2d_n2_c_table),
                                            ::testing::Values(fwd_txfm2d_n2_avx2_table)));
INSTANTIATE_TEST_SUITE_P(N4_AVX2, FwdTxfm2dAsmTest,
                         ::testing::Combine(::testing::Range(0, (int)TX_SIZES_ALL, 1), ::testing::Values(8, 10),
                                            ::testing::Values(COEFF_SHAPE_N4), ::testing::Values(fwd_txfm2d_n4_c_table),
                                            ::testing::Values(fwd_txfm2d_n4_avx2_table)));
// The accessor is called while the parameters are built, whatever the processor supports. Only
// table pointers are fetched then; the kernels are called after table_runs_here has approved the
// level.
INSTANTIATE_TEST_SUITE_P(AVX512, FwdTxfm2dAsmTest,
                         ::testing::Combine(::testing::Range(0, (int)TX_SIZES_ALL, 1), ::testing::Values(8, 10),
                                            ::testing::Values(COEFF_SHAPE_ALL), ::testing::Values(fwd_txfm2d_c_table),
                                            ::testing::Values(avx512_full())));
INSTANTIATE_TEST_SUITE_P(N2_AVX512, FwdTxfm2dAsmTest,
                         ::testing::Combine(::testing::Range(0, (int)TX_SIZES_ALL, 1), ::testing::Values(8, 10),
                                            ::testing::Values(COEFF_SHAPE_N2), ::testing::Values(fwd_txfm2d_n2_c_table),
                                            ::testing::Values(avx512_n2())));
INSTANTIATE_TEST_SUITE_P(N4_AVX512, FwdTxfm2dAsmTest,
                         ::testing::Combine(::testing::Range(0, (int)TX_SIZES_ALL, 1), ::testing::Values(8, 10),
                                            ::testing::Values(COEFF_SHAPE_N4), ::testing::Values(fwd_txfm2d_n4_c_table),
                                            ::testing::Values(avx512_n4())));

} // namespace
