/* The cross-correlation of corner windows at SSE4.1 and AVX2, each with its scalar kernel. */
#ifndef RYX_TEST_CROSS_CORRELATION_TABLE_H
#define RYX_TEST_CROSS_CORRELATION_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &cross_correlation_table();

#endif
