/* The 10-bit variance SIMD kernels, each with its scalar kernel. */
#ifndef RYX_TEST_HIGHBD_VARIANCE_TABLE_H
#define RYX_TEST_HIGHBD_VARIANCE_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &highbd_variance_table();

#endif
