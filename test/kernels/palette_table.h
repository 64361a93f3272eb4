/* The palette clustering SIMD kernels, each with its scalar kernel. */
#ifndef RYX_TEST_PALETTE_TABLE_H
#define RYX_TEST_PALETTE_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &palette_table();

#endif
