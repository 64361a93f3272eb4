/* The residual and full-distortion SIMD kernels, each with its scalar kernel. */
#ifndef RYX_TEST_RESIDUAL_DISTORTION_TABLE_H
#define RYX_TEST_RESIDUAL_DISTORTION_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &residual_distortion_table();

#endif
