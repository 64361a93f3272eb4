/* Rows of the SIMD forward transforms against their scalar kernels. */
#ifndef RYX_TEST_FWD_TXFM_TABLE_H
#define RYX_TEST_FWD_TXFM_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &fwd_txfm_table();

#endif
