/* The intra edge SIMD kernels, each with its scalar kernel. */
#ifndef RYX_TEST_INTRA_EDGE_TABLE_H
#define RYX_TEST_INTRA_EDGE_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &intra_edge_table();

#endif
