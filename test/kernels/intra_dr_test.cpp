/* The high-bit-depth directional predictors' harness rows. */
#include "gtest/gtest.h"
#include "kernels/intra_dr_table.h"
#include "kernels/intra_kernel_suite.h"

namespace {

RYX_INTRA_SIMD_SUITE(HighbdDrPred, AVX2, intra_dr_table);

} // namespace
