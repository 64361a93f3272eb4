/* The line resizer's AVX2 filters, each with its scalar kernel. */
#ifndef RYX_TEST_RESIZE_TABLE_H
#define RYX_TEST_RESIZE_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &resize_table();

#endif
