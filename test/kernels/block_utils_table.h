/* The instruction-level SSE2 block utilities, each with its scalar kernel. */
#ifndef RYX_TEST_BLOCK_UTILS_TABLE_H
#define RYX_TEST_BLOCK_UTILS_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &block_utils_table();

#endif
