/* The line resizer's AVX2 filters against their scalar kernels (table in resize_table.cpp). */
#include "kernels/resize_table.h"
#include "kernels/simd_suite.h"

RYX_SIMD_SUITE(ResizeLines, AVX2, resize_table);
