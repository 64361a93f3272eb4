/* The pixel utilities' SIMD kernels, each with its scalar kernel. */
#ifndef RYX_TEST_PIXEL_UTILS_TABLE_H
#define RYX_TEST_PIXEL_UTILS_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &pixel_utils_table();

#endif
