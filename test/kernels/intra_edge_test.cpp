/* The intra edge kernels' SIMD variants through the harness. */
#include "gtest/gtest.h"
#include "kernels/intra_edge_table.h"
#include "kernels/intra_kernel_suite.h"

namespace {

RYX_INTRA_SIMD_SUITE(IntraEdge, SSE4_1, intra_edge_table);

} // namespace
