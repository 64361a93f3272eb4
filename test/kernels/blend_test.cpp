/*
 * The alpha-64 blends' SIMD kernels: the harness table at each level, and
 * through the kernel pointers the overlapped-block calls (destination equal
 * to the first source, as the overlapped prediction calls them) with the
 * overlap masks and with random ones, and widths the vector steps split
 * (12, 48) or leave to the scalar kernel (odd).
 */
#include <string>
#include <vector>

#include "dsp/cpu_flags.h"
#include "dsp/rtcd.h"
#include "gtest/gtest.h"
#include "kernels/blend_table.h"
#include "kernels/simd_suite.h"
#include "prediction/blend.h"
#include "prediction/inter_masks.h"
#include "support/test_buffer_utils.h"

namespace {

RYX_SIMD_SUITE(Blend, SSE4_1, blend_table);
RYX_SIMD_SUITE(Blend, AVX2, blend_table);

class BlendPointers : public ::testing::Test {
  protected:
    void SetUp() override {
        // The guard is created before the dispatch pointers are set and lives until TearDown, so
        // its lifetime spans the whole period in which the test uses them.
        guard_ = new simd_test::KernelTableGuard;
        setup_common_dsp_rtcd(get_cpu_flags_to_use());
    }
    void TearDown() override { delete guard_; }
    simd_test::KernelTableGuard *guard_ = nullptr;
};

// The widest block, 128, starts at column 1 and ends at column 128, leaving 11 spare samples per
// row where a store past the right edge can show up.
constexpr int kStride = 140;

// The bound is inclusive: max 1023 draws 0 to 1023. The rows are kStride samples long, borders
// included.
template <class T> std::vector<T> random_plane(int rows, uint32_t max) {
    std::vector<T> v((size_t)kStride * rows);
    for (auto &x : v) x = (T)(ryx_test_rand() % (max + 1));
    return v;
}

/* Blends into a copy of `base` at (1, 1); `in_place` makes the destination
 * the first source, as the overlapped prediction does. */
template <class T, class Fn, class... Bd>
std::vector<T> line_blend(Fn fn, const std::vector<T> &base, const std::vector<T> &other, const uint8_t *mask, int w,
                          int h, bool in_place, Bd... bd) {
    // Two copies are needed. The destination is overwritten, while the separate-source case must
    // keep reading unchanged samples from its own storage.
    std::vector<T> dst = base, copy = base;
    T             *d   = dst.data() + kStride + 1;
    // The destination starts out equal to `base`, so both modes give the kernel the same first
    // source; only the aliasing differs.
    const T       *s0  = in_place ? d : copy.data() + kStride + 1;
    fn(d, kStride, s0, kStride, other.data() + kStride + 1, kStride, mask, w, h, bd...);
    // The whole plane is returned, not just the block, so the caller's comparison also covers the
    // border row above and below and the columns at each side.
    return dst;
}

TEST_F(BlendPointers, LineBlendsInPlaceMatchTheScalarKernel) {
    // 128 weights cover the widest block for the column mask and more than the tallest one for the
    // row mask.
    std::vector<uint8_t> random_mask(128);
    for (auto &m : random_mask) m = (uint8_t)(ryx_test_rand() % 65);
    const int widths[] = {2, 4, 8, 12, 16, 32, 48, 64, 3, 7, 128};
    for (int w : widths)
        for (int h : {1, 2, 4, 8, 16, 32, 5})
            for (bool obmc : {true, false})
                for (bool in_place : {true, false}) {
                    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (obmc ? " overlap" : " random") +
                                 (in_place ? " in place" : ""));
                    // The overlap masks are requested just for powers of two up to 32. Width 16
                    // passes since 16 & 15 is 0; width 12 gives 12 & 11 = 8 and takes random
                    // weights, as do 64 and 128, even when the trace says "overlap". The row mask
                    // makes the same choice from h.
                    const uint8_t *hm = obmc && (w & (w - 1)) == 0 && w <= 32 ? ryx_av1_get_obmc_mask(w) : random_mask.data();
                    const uint8_t *vm = obmc && (h & (h - 1)) == 0 && h <= 32 ? ryx_av1_get_obmc_mask(h) : random_mask.data();
                    // Two extra rows make room for the block's start at row 1 and a border row
                    // below it. Both kernels then get the same planes, as line_blend never writes
                    // to its inputs.
                    const auto a8 = random_plane<uint8_t>(h + 2, 255), b8 = random_plane<uint8_t>(h + 2, 255);
                    EXPECT_EQ(line_blend(ryx_aom_blend_a64_hmask, a8, b8, hm, w, h, in_place),
                              line_blend(ryx_aom_blend_a64_hmask_c, a8, b8, hm, w, h, in_place));
                    EXPECT_EQ(line_blend(ryx_aom_blend_a64_vmask, a8, b8, vm, w, h, in_place),
                              line_blend(ryx_aom_blend_a64_vmask_c, a8, b8, vm, w, h, in_place));
                    // The limit 1023 is the largest 10-bit sample and must agree with the depth of
                    // 10 passed below.
                    const auto a16 = random_plane<uint16_t>(h + 2, 1023), b16 = random_plane<uint16_t>(h + 2, 1023);
                    EXPECT_EQ(line_blend(ryx_aom_highbd_blend_a64_hmask_16bit, a16, b16, hm, w, h, in_place, 10),
                              line_blend(ryx_aom_highbd_blend_a64_hmask_16bit_c, a16, b16, hm, w, h, in_place, 10));
                    EXPECT_EQ(line_blend(ryx_aom_highbd_blend_a64_vmask_16bit, a16, b16, vm, w, h, in_place, 10),
                              line_blend(ryx_aom_highbd_blend_a64_vmask_16bit_c, a16, b16, vm, w, h, in_place, 10));
                }
}

/* Weights 0 and 64 pick one source whole; 12- and 48-wide blends and odd
 * widths through the pointers give the scalar result. */
TEST_F(BlendPointers, MaskBlendsOfAnyWidthMatchTheScalarKernel) {
    for (int w : {12, 48, 6, 3, 1, 128})
        for (int sub = 0; sub < 4; ++sub)
            for (int fill : {0, 64, -1}) {
                SCOPED_TRACE(std::to_string(w) + " sub " + std::to_string(sub) + " fill " + std::to_string(fill));
                const int h = 8, subw = sub & 1, subh = sub >> 1;
                // This fits the largest case: with both axes subsampled, 128x8 needs 256 weights
                // in each of 16 rows, and the buffer has 16 rows of 280.
                std::vector<uint8_t> mask((size_t)2 * kStride * 2 * h); // stride 2 kStride
                // A negative fill stands for random weights from 0 to 64; the other two give a
                // uniform mask.
                for (auto &m : mask) m = (uint8_t)(fill >= 0 ? fill : (int)(ryx_test_rand() % 65));
                const auto a = random_plane<uint8_t>(h + 2, 255), b = random_plane<uint8_t>(h + 2, 255);
                // Both destinations begin with the same byte, so a sample written outside the
                // block by just one kernel makes the full comparison fail.
                std::vector<uint8_t> d0(a.size(), 0x5A), d1(a.size(), 0x5A);
                ryx_aom_blend_a64_mask(d0.data() + 1, kStride, a.data(), kStride, b.data(), kStride, mask.data(),
                                       2 * kStride, w, h, subw, subh);
                ryx_aom_blend_a64_mask_c(d1.data() + 1, kStride, a.data(), kStride, b.data(), kStride, mask.data(),
                                         2 * kStride, w, h, subw, subh);
                EXPECT_EQ(d0, d1);
                // Uniform weights have a known answer: 64 copies `a` and 0 copies `b`. Checking it
                // directly catches an error that both kernels share. The destination index is one
                // higher because the blend began at column 1.
                if (fill >= 0)
                    for (int i = 0; i < h; ++i)
                        for (int j = 0; j < w; ++j)
                            ASSERT_EQ(d0[(size_t)i * kStride + j + 1], (fill ? a : b)[(size_t)i * kStride + j]);
            }
}

} // namespace
