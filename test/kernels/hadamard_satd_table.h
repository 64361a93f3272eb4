/* The SIMD Hadamard transforms and SATD, each with its scalar kernel. */
#ifndef RYX_TEST_HADAMARD_SATD_TABLE_H
#define RYX_TEST_HADAMARD_SATD_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &hadamard_satd_table();

#endif
