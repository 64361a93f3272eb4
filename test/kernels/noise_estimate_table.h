/* The noise estimate's AVX2 kernels, each with its scalar kernel. */
#ifndef RYX_TEST_NOISE_ESTIMATE_TABLE_H
#define RYX_TEST_NOISE_ESTIMATE_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &noise_estimate_table();

#endif
