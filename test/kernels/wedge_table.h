/* The wedge search helpers' SIMD kernels, each with its scalar kernel. */
#ifndef RYX_TEST_WEDGE_TABLE_H
#define RYX_TEST_WEDGE_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &wedge_table();

#endif
