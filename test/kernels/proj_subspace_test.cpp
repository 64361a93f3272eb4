/*
 * The projection subspace fit of the self-guided search: the AVX2 kernel
 * against the scalar kernel on blocks 256 rows high and 128 to 270 wide,
 * filtered in 64 x 64 units by the scalar self-guided filter, for every
 * parameter set; equal blocks, all-zero blocks and random ones, 8-bit and
 * 16-bit samples.
 */
#include <stdint.h>

#include "filters/restoration.h"
#include "filters/restoration_search.h"
#include "filters/restoration_simd.h"
#include "gtest/gtest.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

using SubspaceFn = void (*)(const uint8_t *, int32_t, int32_t, int32_t, const uint8_t *, int32_t, int32_t, int32_t *,
                            int32_t, int32_t *, int32_t, int32_t *, const SgrParamsType *);

constexpr int32_t kPitch = 300, kRows = 288, kBorder = 16, kHeight = 256;
constexpr size_t  kWorkInts = 1292704 / sizeof(int32_t);
/* Random blocks per width after the equal and the all-zero one. */
constexpr int32_t kIterations = 30;

// Fixture for one kernel against ryx_get_proj_subspace_c. The sample type S decides how pointers
// are passed and the highbd flag; the sample values stay within 0 to 255 for both types.
template <class S> class GetProjSubspaceTest : public ::testing::TestWithParam<SubspaceFn> {
  protected:
    void SetUp() override {
        tst_fn_ = GetParam();
        ASSERT_NE(src_.get(), nullptr);
        ASSERT_NE(dgd_.get(), nullptr);
        ASSERT_NE(work_.get(), nullptr);
    }

    /* Sample pointers as the kernels take them: 16-bit samples as halved
     * byte addresses. */
    static const uint8_t *kernel_ptr(const S *p) {
        // Halving keeps sample offsets valid: one 16-bit sample is two bytes, which is one step of
        // the halved address. Adding n to the returned pointer therefore moves n samples for
        // either type, and strides stay in samples.
        return sizeof(S) == 1 ? reinterpret_cast<const uint8_t *>(p)
                              : reinterpret_cast<const uint8_t *>(reinterpret_cast<uintptr_t>(p) >> 1);
    }

    void run_match_test() {
        const int32_t highbd = sizeof(S) > 1;
        S *const      src = src_.get() + kBorder * kPitch + kBorder, *const dgd = dgd_.get() + kBorder * kPitch + kBorder;
        // Both filter outputs share the one work buffer, so the first must end before
        // RESTORATION_WORK_HALF. At the widest block each takes 280 * 256 = 71680 values.
        int32_t *const flt0 = work_.get(), *const flt1 = work_.get() + RESTORATION_WORK_HALF;
        for (int32_t w : {128, 192, 256, 270}) {
            RYXRandom     rnd(0, 255);
            // The width rounded up to a multiple of 8, plus 8 more: 128 gives 136 and 270 gives
            // 280. The output stride thus differs from kPitch, and a kernel that confuses the two
            // fails.
            const int32_t flt_stride = ((w + 7) & ~7) + 8;
            for (int32_t iter = 0; iter < 2 + kIterations; ++iter) {
                for (int32_t y = -kBorder; y < kHeight + kBorder; ++y)
                    for (int32_t x = -kBorder; x < w + kBorder; ++x) {
                        S &s = src[y * kPitch + x], &d = dgd[y * kPitch + x];
                        // Iterations 0 and 1 make source and degraded equal, so the fit has no
                        // difference to explain; with zeros throughout, the filter outputs vanish
                        // as well and the system to solve is singular. Later iterations draw the
                        // two independently.
                        if (iter == 0)
                            s = d = (S)rnd.random();
                        else if (iter == 1)
                            s = d = 0;
                        else {
                            s = (S)rnd.random();
                            d = (S)rnd.random();
                        }
                    }
                // The outputs depend on the parameter set, so they are filtered again for each ep.
                // Units start at multiples of 64 and the last column takes what remains: for width
                // 270 it starts at 256 and is 14 wide.
                for (int32_t ep = 0; ep < SGRPROJ_PARAMS; ++ep) {
                    // The filter outputs of the degraded block, as the search makes them.
                    for (int32_t k = 0; k < kHeight; k += 64)
                        for (int32_t j = 0; j < w; j += 64)
                            ryx_av1_selfguided_restoration_c(kernel_ptr(dgd + k * kPitch + j), w - j < 64 ? w - j : 64,
                                                             64, kPitch, flt0 + k * flt_stride + j,
                                                             flt1 + k * flt_stride + j, flt_stride, ep, 8, highbd);
                    // Must come from the same ep as the filtering above, since the radii tell the
                    // fit which outputs count.
                    const SgrParamsType params = get_sgr_params(ep);
                    // Separate results, both starting at 0, so neither kernel sees the other's
                    // answer.
                    int32_t             xqd_c[2] = {0, 0}, xqd_asm[2] = {0, 0};
                    ryx_get_proj_subspace_c(kernel_ptr(src), w, kHeight, kPitch, kernel_ptr(dgd), kPitch, highbd,
                                            flt0, flt_stride, flt1, flt_stride, xqd_c, &params);
                    tst_fn_(kernel_ptr(src), w, kHeight, kPitch, kernel_ptr(dgd), kPitch, highbd, flt0, flt_stride,
                            flt1, flt_stride, xqd_asm, &params);
                    // Asserted in the method that holds the loops, so the first mismatch ends the
                    // whole run, and the message names the case to repeat.
                    ASSERT_EQ(xqd_c[0], xqd_asm[0]) << "width " << w << " iteration " << iter << " ep " << ep;
                    ASSERT_EQ(xqd_c[1], xqd_asm[1]) << "width " << w << " iteration " << iter << " ep " << ep;
                }
            }
        }
    }

    SubspaceFn             tst_fn_ = nullptr;
    AlignedTestArray<S>    src_{(size_t)kPitch * kRows}, dgd_{(size_t)kPitch * kRows};
    // gtest builds a new fixture for each test, so no buffer content passes from one to the next.
    AlignedTestArray<int32_t> work_{kWorkInts};
};

using GetProjSubspaceTestLbd = GetProjSubspaceTest<uint8_t>;
using GetProjSubspaceTestHbd = GetProjSubspaceTest<uint16_t>;

TEST_P(GetProjSubspaceTestLbd, MatchTest) { run_match_test(); }
TEST_P(GetProjSubspaceTestHbd, MatchTest) { run_match_test(); }

// The same AVX2 function serves both fixtures and tells the sample width from the highbd argument.
INSTANTIATE_TEST_SUITE_P(AVX2, GetProjSubspaceTestLbd, ::testing::Values(ryx_get_proj_subspace_avx2));
INSTANTIATE_TEST_SUITE_P(AVX2, GetProjSubspaceTestHbd, ::testing::Values(ryx_get_proj_subspace_avx2));

} // namespace
