/* The block warps of each instruction set against the scalar kernels. */
#include "warp_filter_test_util.h"

namespace ryx_test {
namespace AV1WarpFilter {
namespace {

// The kernel is element 3 of the block case, after width, height and iteration count.
TEST_P(AV1WarpFilterTest, CheckOutput) { CompareWithReference(std::get<3>(std::get<0>(GetParam()))); }
// The DISABLED_ prefix keeps the timing out of normal runs; GoogleTest runs it on request.
TEST_P(AV1WarpFilterTest, DISABLED_Speed) { TimeKernel(std::get<3>(std::get<0>(GetParam()))); }

INSTANTIATE_TEST_SUITE_P(SSE4_1, AV1WarpFilterTest, MakeWarpParams(ryx_av1_warp_affine_sse4_1));
INSTANTIATE_TEST_SUITE_P(AVX2, AV1WarpFilterTest, MakeWarpParams(ryx_av1_warp_affine_avx2));

} // namespace
} // namespace AV1WarpFilter

namespace AV1HighbdWarpFilter {
namespace {

// Lets the suite stand without an instantiation, which GoogleTest would otherwise report as a
// failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(AV1HighbdWarpFilterTest);

// The bit depth takes element 3 here, which moves the kernel to element 4.
TEST_P(AV1HighbdWarpFilterTest, CheckOutput) { CompareWithReference(std::get<4>(std::get<0>(GetParam()))); }
TEST_P(AV1HighbdWarpFilterTest, DISABLED_Speed) { TimeKernel(std::get<4>(std::get<0>(GetParam()))); }

INSTANTIATE_TEST_SUITE_P(SSE4_1, AV1HighbdWarpFilterTest, MakeHighbdWarpParams(ryx_av1_highbd_warp_affine_sse4_1));
INSTANTIATE_TEST_SUITE_P(AVX2, AV1HighbdWarpFilterTest, MakeHighbdWarpParams(ryx_av1_highbd_warp_affine_avx2));

} // namespace
} // namespace AV1HighbdWarpFilter
} // namespace ryx_test
