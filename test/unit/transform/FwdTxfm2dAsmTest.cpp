/*
 * SIMD forward 2-D transforms against the scalar kernels: every size at 8
 * and 10 bits, in the full, N2 and N4 shapes, the types the transform tests
 * exercise at each size (match_test) and all sixteen types
 * (all_types_match_test: the types a SIMD path hands to the scalar kernel).
 */
#include "support/fwd_txfm2d_asm_fixture.h"

namespace {

using namespace fwd_txfm_test;

TEST_P(FwdTxfm2dAsmTest, match_test) {
    run_match_test(test_table_[tx_size_], ref_table_[tx_size_], shape_);
}

TEST_P(FwdTxfm2dAsmTest, all_types_match_test) {
    run_all_types_test(test_table_[tx_size_], ref_table_[tx_size_]);
}

TEST_P(FwdTxfm2dAsmTest, DISABLED_speed_test) { run_speed_test(test_table_[tx_size_], ref_table_[tx_size_]); }

INSTANTIATE_TEST_SUITE_P(SSE4_1, FwdTxfm2dAsmTest,
                         ::testing::Combine(::testing::Range(0, (int)TX_SIZES_ALL, 1), ::testing::Values(8, 10),
                                            ::testing::Values(COEFF_SHAPE_ALL), ::testing::Values(fwd_txfm2d_c_table),
                                            ::testing::Values(fwd_txfm2d_sse4_1_table)));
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

} // namespace
