/* The AVX2 Haar AC SAD, with its scalar kernel. */
#ifndef RYX_TEST_HAAR_AC_SAD_TABLE_H
#define RYX_TEST_HAAR_AC_SAD_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &haar_ac_sad_table();

#endif
