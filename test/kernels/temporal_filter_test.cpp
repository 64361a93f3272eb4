/* The temporal filter's block kernels against their scalar kernels (table in temporal_filter_table.cpp). */
#include "kernels/simd_suite.h"
#include "kernels/temporal_filter_table.h"

RYX_SIMD_SUITE(TemporalFilter, SSE4_1, temporal_filter_table);
RYX_SIMD_SUITE(TemporalFilter, AVX2, temporal_filter_table);
