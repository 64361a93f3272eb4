/*
 * The lossless 4x4 inverse Walsh-Hadamard kernels (AVX2, instruction level)
 * against the scalar inv_wht4x4_add: the 8-bit one within its stated range
 * (coefficients -4096..4096), the 16-bit one for any 32-bit coefficient;
 * both leave the coefficients zero.
 */
#include <string.h>

#include <vector>

#include "gtest/gtest.h"
#include "kernels/simd_harness.h"
#include "support/test_buffer_utils.h"
#include "transform/inv_transforms.h"
#include "../../Source/Lib/ASM_X86/transform/inv_txfm_lowbd_avx2.h"

namespace {

constexpr int kStride = 9; // samples per row: rows start at odd addresses

/* The scalar reconstruction of row-major coefficients on 16-bit samples. */
std::vector<uint16_t> scalar(const int32_t *row_major, const std::vector<uint16_t> &pred, int bd) {
    std::vector<uint16_t> out(pred);
    inv_wht4x4_add(row_major, pred.data(), kStride, out.data(), kStride, 16, bd);
    return out;
}

class InvWhtAVX2Test : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!simd_test::cpu_has_level(simd_test::Level::AVX2))
            GTEST_SKIP();
    }

    void check_lowbd(const int32_t *c, const std::vector<uint16_t> &pred) {
        alignas(16) int16_t col[16];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) col[4 * j + i] = (int16_t)c[4 * i + j];
        std::vector<uint8_t> px(pred.begin(), pred.end());
        ryx_av1_lowbd_inv_wht_add_4x4_avx2(px.data() + 1, kStride, col, 16);
        std::vector<uint16_t> full(pred.begin() + 1, pred.end());
        const std::vector<uint16_t> ref = scalar(c, full, 8);
        for (size_t i = 0; i < ref.size(); ++i) ASSERT_EQ(px[i + 1], ref[i]) << "sample " << i;
        ASSERT_EQ(px[0], pred[0]);
        for (int16_t v : col) ASSERT_EQ(v, 0);
    }

    void check_highbd(const int32_t *c, const std::vector<uint16_t> &pred, int bd) {
        alignas(32) int32_t col[16];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) col[4 * j + i] = c[4 * i + j];
        std::vector<uint16_t> px(pred);
        ryx_av1_highbd_inv_wht_add_4x4_avx2(px.data() + 1, kStride * 2, col, 16, (1 << bd) - 1);
        std::vector<uint16_t> full(pred.begin() + 1, pred.end());
        const std::vector<uint16_t> ref = scalar(c, full, bd);
        for (size_t i = 0; i < ref.size(); ++i) ASSERT_EQ(px[i + 1], ref[i]) << "sample " << i << " bd " << bd;
        ASSERT_EQ(px[0], pred[0]);
        for (int32_t v : col) ASSERT_EQ(v, 0);
    }
};

/* Random coefficients within the 8-bit kernel's range, and its extremes, on
 * random, all-0 and all-255 predictions. */
TEST_F(InvWhtAVX2Test, LowbdMatchesTheScalarKernelWithinItsRange) {
    RYXRandom coef(-4096, 4096), pix(0, 255);
    for (int iter = 0; iter < 3000; ++iter) {
        int32_t c[16];
        for (auto &v : c) v = iter % 50 == 0 ? (iter % 100 ? 4096 : -4096) : coef.random();
        std::vector<uint16_t> pred(4 * kStride + 1);
        const int             flat = iter % 3 == 1 ? 0 : iter % 3 == 2 ? 255 : -1;
        for (auto &v : pred) v = (uint16_t)(flat >= 0 ? flat : pix.random());
        check_lowbd(c, pred);
        if (HasFatalFailure())
            return;
    }
}

/* A DC of 4 raises the top-left pixel alone by 1, a DC of 16 every pixel. */
TEST_F(InvWhtAVX2Test, DcValues) {
    for (const int dc : {4, 16}) {
        alignas(16) int16_t col[16] = {(int16_t)dc};
        uint8_t             px[16];
        memset(px, 50, sizeof(px));
        ryx_av1_lowbd_inv_wht_add_4x4_avx2(px, 4, col, 1);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(px[i], 50 + (dc == 16 || i == 0 ? 1 : 0)) << "dc " << dc << " at " << i;
    }
}

/* Any 32-bit coefficient at 10 and 12 bits, the extremes of the type
 * included: every sample stays within 0..pixel_max. */
TEST_F(InvWhtAVX2Test, HighbdMatchesTheScalarKernel) {
    RYXRandom small(-40000, 40000), any(-2147483647, 2147483647), pix(0, 4095);
    for (int bd : {10, 12})
        for (int iter = 0; iter < 3000; ++iter) {
            int32_t c[16];
            for (auto &v : c) {
                const int k = iter % 4;
                v           = k == 0 ? small.random() : k == 1 ? any.random() : k == 2 ? (any.random() >> 4) : 0;
                if (iter % 97 == 0)
                    v = iter % 2 ? INT32_MAX : INT32_MIN;
            }
            if (iter % 4 == 3)
                c[0] = small.random();
            std::vector<uint16_t> pred(4 * kStride + 1);
            for (auto &v : pred) v = (uint16_t)(pix.random() & ((1 << bd) - 1));
            check_highbd(c, pred, bd);
            if (HasFatalFailure())
                return;
        }
}

} // namespace
