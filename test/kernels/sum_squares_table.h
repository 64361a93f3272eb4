/* SIMD sums of squares, wedge sums, 16-bit subtraction, block error and
 * cumulative level, each with its scalar kernel. */
#ifndef RYX_TEST_SUM_SQUARES_TABLE_H
#define RYX_TEST_SUM_SQUARES_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &sum_squares_table();

#endif
