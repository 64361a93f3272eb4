/* The loop-restoration SIMD kernels against their scalar kernels, per level. */
#include "kernels/restoration_table.h"
#include "kernels/simd_suite.h"

namespace {

RYX_SIMD_SUITE(Restoration, SSE2, restoration_table);
RYX_SIMD_SUITE(Restoration, SSSE3, restoration_table);
RYX_SIMD_SUITE(Restoration, SSE4_1, restoration_table);
RYX_SIMD_SUITE(Restoration, AVX2, restoration_table);
RYX_SIMD_SUITE(Restoration, AVX512, restoration_table);

} // namespace
