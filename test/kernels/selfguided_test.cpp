/* The self-guided filter and its application against their scalar kernels,
 * per level, and the pointers' hand-off of what the vectors do not serve. */
#include "kernels/selfguided_table.h"
#include "kernels/simd_suite.h"

namespace {

RYX_SIMD_SUITE(SelfGuided, SSE4_1, selfguided_table);
RYX_SIMD_SUITE(SelfGuided, AVX2, selfguided_table);

} // namespace
