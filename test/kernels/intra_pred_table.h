/* The 8-bit intra predictors' SIMD kernels, each with its scalar kernel. */
#ifndef RYX_TEST_INTRA_PRED_TABLE_H
#define RYX_TEST_INTRA_PRED_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &intra_pred_table();

#endif
