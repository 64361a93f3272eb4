/* The cross-correlation's level kernels against the scalar kernel (table in cross_correlation_table.cpp). */
#include "kernels/cross_correlation_table.h"
#include "kernels/simd_suite.h"

RYX_SIMD_SUITE(CrossCorrelation, SSE4_1, cross_correlation_table);
RYX_SIMD_SUITE(CrossCorrelation, AVX2, cross_correlation_table);
