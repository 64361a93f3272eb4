/* The scaled convolutions' SIMD kernels: the harness table. */
#include "kernels/convolve_scale_table.h"
#include "kernels/simd_suite.h"

namespace {

RYX_SIMD_SUITE(ConvolveScale, SSE4_1, convolve_scale_table);

} // namespace
