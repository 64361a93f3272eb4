/* SIMD picture averages and 8x8 block statistics, each with its scalar kernel. */
#ifndef RYX_TEST_PICTURE_STATS_TABLE_H
#define RYX_TEST_PICTURE_STATS_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &picture_stats_table();

#endif
