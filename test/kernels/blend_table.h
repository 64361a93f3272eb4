/* The alpha-64 blends' SIMD kernels, each with its scalar kernel. */
#ifndef RYX_TEST_BLEND_TABLE_H
#define RYX_TEST_BLEND_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &blend_table();

#endif
