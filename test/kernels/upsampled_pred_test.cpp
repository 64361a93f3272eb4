/* The upsampled prediction of the sub-pixel search against its scalar
 * kernel, with the kernel table filled for one level at a time (what the
 * prediction reaches through it, the row copy and the convolutions, then
 * runs at that level). */
#include <string.h>

#include <tuple>

#include "common/definitions.h"
#include "dsp/cpu_flags.h"
#include "dsp/rtcd.h"
#include "dsp/variance.h"
#include "gtest/gtest.h"
#include "kernels/simd_harness.h"
#include "prediction/convolve_ref.h"
#include "support/test_buffer_utils.h"

namespace {

using UpsampledPredFunc = void (*)(struct MacroBlockD *xd, const struct AV1Common *cm, int32_t mi_row,
                                   int32_t mi_col, const Mv *mv, uint8_t *comp_pred, int32_t width, int32_t height,
                                   int32_t subpel_x_q3, int32_t subpel_y_q3, const uint8_t *ref, int32_t ref_stride,
                                   int32_t subpel_search);

/* (block size, kernel under test, subpel_search, subpel_x_q3, subpel_y_q3,
 * processor flags the table is filled for). */
using UpsampledParam = std::tuple<int, UpsampledPredFunc, int, int, int, uint64_t>;

class AomUpsampledPredTest : public ::testing::TestWithParam<UpsampledParam> {
  protected:
    static constexpr size_t kBytes = 32768;
    AomUpsampledPredTest() : rnd_(0, 255) {}

    void run_match_test() {
        const BlockSize bsize         = (BlockSize)std::get<0>(GetParam());
        UpsampledPredFunc tst         = std::get<1>(GetParam());
        const int       subpel_search = std::get<2>(GetParam());
        const int       subpel_x      = std::get<3>(GetParam());
        const int       subpel_y      = std::get<4>(GetParam());
        // Only the levels the processor has: the table would otherwise hold
        // kernels it cannot run.
        const uint64_t flags = std::get<5>(GetParam()) & get_cpu_flags_to_use();
        const int      w = Block_Width[bsize], h = Block_Height[bsize];
        setup_common_dsp_rtcd(flags);
        setup_aom_dsp_rtcd(flags);

        memset(comp_pred_ref_, 1, kBytes);
        memset(comp_pred_tst_, 1, kBytes);
        // The 8-tap filter reads 3 rows above and 4 below the block, 3
        // columns left and 4 right: the block sits 3 rows and 8 columns in.
        const int32_t  stride = w + 16;
        const size_t   used   = (size_t)(h + 8) * stride;
        const uint8_t *block  = ref_ + 3 * stride + 8;
        // 100 random references up to 32x32, as many samples in all beyond
        // (the scalar filters of the large blocks dominate the suite's time).
        const int runs = w * h <= 1024 ? 100 : 100 * 1024 / (w * h);
        for (int i = 0; i < runs; ++i) {
            memset(ref_, 1, kBytes);
            for (size_t k = 0; k < used; ++k) ref_[k] = (uint8_t)rnd_.random();
            ryx_aom_upsampled_pred_c(nullptr, nullptr, 0, 0, nullptr, comp_pred_ref_, w, h, subpel_x, subpel_y, block,
                                     stride, subpel_search);
            tst(nullptr, nullptr, 0, 0, nullptr, comp_pred_tst_, w, h, subpel_x, subpel_y, block, stride,
                subpel_search);
            ASSERT_EQ(0, memcmp(comp_pred_ref_, comp_pred_tst_, sizeof(comp_pred_ref_)));
        }
    }

    RYXRandom                  rnd_;
    simd_test::KernelTableGuard guard_;
    uint8_t                    comp_pred_ref_[kBytes];
    uint8_t                    comp_pred_tst_[kBytes];
    uint8_t                    ref_[kBytes];
};

TEST_P(AomUpsampledPredTest, MatchTest) { run_match_test(); }

INSTANTIATE_TEST_SUITE_P(SSE2, AomUpsampledPredTest,
                         ::testing::Combine(::testing::Range(0, (int)BLOCK_SIZES_ALL),
                                            ::testing::Values(ryx_aom_upsampled_pred_sse2), ::testing::Values(1, 2, 3),
                                            ::testing::Values(0, 1, 2), ::testing::Values(0, 1, 2),
                                            ::testing::Values((uint64_t)RYX_CPU_FLAGS_SSSE3,
                                                              (uint64_t)RYX_CPU_FLAGS_AVX2)));

} // namespace
