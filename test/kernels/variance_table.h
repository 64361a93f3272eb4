/* The block-variance SIMD kernels, each with its scalar kernel. */
#ifndef RYX_TEST_VARIANCE_TABLE_H
#define RYX_TEST_VARIANCE_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &variance_table();

#endif
