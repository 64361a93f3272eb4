/* The deep pictures' packing and unpacking kernels at SSE4.1 and AVX2, each with its scalar kernel. */
#ifndef RYX_TEST_PACK_TABLE_H
#define RYX_TEST_PACK_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &pack_table();

#endif
