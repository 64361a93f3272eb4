/* The self-guided filter and its application at each SIMD level, with their
 * scalar kernels. */
#ifndef RYX_TEST_SELFGUIDED_TABLE_H
#define RYX_TEST_SELFGUIDED_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &selfguided_table();

#endif
