/* The level-map and mode-info grid kernels' SIMD variants, each with its scalar kernel. */
#ifndef RYX_TEST_COEFF_LEVELS_TABLE_H
#define RYX_TEST_COEFF_LEVELS_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &coeff_levels_table();

#endif
