/* The deblocking edge filters' SIMD kernels, each with its scalar kernel. */
#ifndef RYX_TEST_LOOP_FILTER_TABLE_H
#define RYX_TEST_LOOP_FILTER_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &loop_filter_table();

#endif
