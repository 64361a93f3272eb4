/* The motion-search SAD kernels' SIMD variants, each with its scalar kernel. */
#ifndef RYX_TEST_SAD_TABLE_H
#define RYX_TEST_SAD_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &sad_table();

#endif
