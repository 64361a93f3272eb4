/* The gradient histogram SIMD kernel with its scalar kernel. */
#ifndef RYX_TEST_GRADIENT_HIST_TABLE_H
#define RYX_TEST_GRADIENT_HIST_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &gradient_hist_table();

#endif
