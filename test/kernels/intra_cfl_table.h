/* The chroma-from-luma SIMD kernels, each with its scalar kernel. */
#ifndef RYX_TEST_INTRA_CFL_TABLE_H
#define RYX_TEST_INTRA_CFL_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &intra_cfl_table();

#endif
