/* The high-bit-depth directional predictors' AVX2 kernels, each with its scalar kernel. */
#ifndef RYX_TEST_INTRA_DR_TABLE_H
#define RYX_TEST_INTRA_DR_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &intra_dr_table();

#endif
