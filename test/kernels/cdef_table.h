/* The CDEF kernels' SIMD variants, each with its scalar kernel. */
#ifndef RYX_TEST_CDEF_TABLE_H
#define RYX_TEST_CDEF_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &cdef_table();

#endif
