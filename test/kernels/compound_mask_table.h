/* The difference-weighted compound masks' SIMD kernels, each with its scalar kernel. */
#ifndef RYX_TEST_COMPOUND_MASK_TABLE_H
#define RYX_TEST_COMPOUND_MASK_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &compound_mask_table();

#endif
