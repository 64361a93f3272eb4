/* The float FFT kernels (SSE2 4x4, AVX2 8x8 to 32x32), each with its scalar kernel. */
#ifndef RYX_TEST_FFT_TABLE_H
#define RYX_TEST_FFT_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &fft_table();

#endif
