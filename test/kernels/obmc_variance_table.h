/* The OBMC SAD and variance SIMD kernels, each with its scalar kernel. */
#ifndef RYX_TEST_OBMC_VARIANCE_TABLE_H
#define RYX_TEST_OBMC_VARIANCE_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &obmc_variance_table();

#endif
