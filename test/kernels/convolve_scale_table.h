/* The scaled convolutions' SIMD kernels, each with its scalar kernel. */
#ifndef RYX_TEST_CONVOLVE_SCALE_TABLE_H
#define RYX_TEST_CONVOLVE_SCALE_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &convolve_scale_table();

#endif
