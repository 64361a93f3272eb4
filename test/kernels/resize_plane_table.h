/* The AVX2 plane resizers, each with its scalar kernel. */
#ifndef RYX_TEST_RESIZE_PLANE_TABLE_H
#define RYX_TEST_RESIZE_PLANE_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &resize_plane_table();

#endif
