/* The deep pictures' packing and unpacking kernels against their scalar kernels (table in pack_table.cpp). */
#include "kernels/pack_table.h"
#include "kernels/simd_suite.h"

RYX_SIMD_SUITE(Pack, SSE4_1, pack_table);
RYX_SIMD_SUITE(Pack, AVX2, pack_table);
