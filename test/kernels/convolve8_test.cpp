/*
 * The one-dimensional 8-tap pair: the harness table at each level.
 */
#include "gtest/gtest.h"
#include "kernels/convolve8_table.h"
#include "kernels/simd_suite.h"

namespace {

RYX_SIMD_SUITE(Convolve8, SSE2, convolve8_table);
RYX_SIMD_SUITE(Convolve8, SSSE3, convolve8_table);
RYX_SIMD_SUITE(Convolve8, AVX2, convolve8_table);

} // namespace
