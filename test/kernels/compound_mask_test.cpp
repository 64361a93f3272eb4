/*
 * The difference-weighted compound masks' SIMD kernels: the harness table at
 * each level, and through the kernel pointers the weights of equal
 * predictions (38, inverted 26) and of predictions 0 against the maximum
 * (53 and 11), at every sample type.
 */
#include <vector>

#include "dsp/cpu_flags.h"
#include "dsp/rtcd.h"
#include "gtest/gtest.h"
#include "kernels/compound_mask_table.h"
#include "kernels/simd_suite.h"
#include "prediction/convolve_params.h"
#include "prediction/inter_masks.h"

namespace {

RYX_SIMD_SUITE(CompoundMask, SSSE3, compound_mask_table);
RYX_SIMD_SUITE(CompoundMask, SSE4_1, compound_mask_table);
RYX_SIMD_SUITE(CompoundMask, AVX2, compound_mask_table);

class CompoundMaskPointers : public ::testing::Test {
  protected:
    void SetUp() override {
        guard_ = new simd_test::KernelTableGuard;
        setup_common_dsp_rtcd(get_cpu_flags_to_use());
    }
    void TearDown() override { delete guard_; }
    simd_test::KernelTableGuard *guard_ = nullptr;
};

/* Every mask entry of a w x h call of fn(mask, type, a, b) equals `want`,
 * and the byte past the mask is untouched. */
template <class Fn> void expect_mask(Fn fn, int w, int h, int type, uint8_t want) {
    std::vector<uint8_t> mask((size_t)w * h + 1, 0xEE);
    fn(mask.data(), (uint8_t)type);
    for (int k = 0; k < w * h; ++k) ASSERT_EQ(mask[k], want) << "entry " << k << " of " << w << "x" << h;
    EXPECT_EQ(mask[(size_t)w * h], 0xEE);
}

TEST_F(CompoundMaskPointers, EqualAndOppositePredictionsGiveTheBoundWeights) {
    constexpr int kStride = 136;
    for (int w : {8, 16, 32, 64, 128, 12})
        for (int h : {8, 32}) {
            for (int opposite : {0, 1})
                for (int type : {0, 1}) {
                    const uint8_t want = opposite ? (type ? 11 : 53) : (type ? 26 : 38);
                    std::vector<uint8_t> a8((size_t)kStride * h, 0), b8((size_t)kStride * h, opposite ? 255 : 0);
                    expect_mask(
                        [&](uint8_t *m, uint8_t t) {
                            ryx_av1_build_compound_diffwtd_mask(m, t, a8.data(), kStride, b8.data(), kStride, h, w);
                        },
                        w, h, type, want);
                    for (int bd : {10, 12}) {
                        std::vector<uint16_t> a((size_t)kStride * h, 0),
                            b((size_t)kStride * h, (uint16_t)(opposite ? (1 << bd) - 1 : 0));
                        expect_mask(
                            [&](uint8_t *m, uint8_t t) {
                                ryx_av1_build_compound_diffwtd_mask_highbd(m, t, a.data(), kStride, b.data(), kStride,
                                                                           h, w, bd);
                            },
                            w, h, type, want);
                    }
                    // Compound values carry the sample shifted by the two
                    // rounding remainders (4 bits at 8 bits).
                    ConvolveParams cp = {};
                    set_convolve_rounding(&cp, 1, 8);
                    std::vector<uint16_t> c0((size_t)kStride * h, 6144),
                        c1((size_t)kStride * h, (uint16_t)(6144 + (opposite ? 255 << 4 : 0)));
                    expect_mask(
                        [&](uint8_t *m, uint8_t t) {
                            ryx_av1_build_compound_diffwtd_mask_d16(m, t, c0.data(), kStride, c1.data(), kStride, h, w,
                                                                    &cp, 8);
                        },
                        w, h, type, want);
                }
        }
}

} // namespace
