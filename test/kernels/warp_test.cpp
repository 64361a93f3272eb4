/*
 * The block warps' SIMD kernels: the harness table at each level; through
 * the kernel pointers, translations that step the filter window across every
 * plane edge (whole-edge, straddling and inside positions, rows above and
 * below) on a plane allocated without any border; calls the vector walk does
 * not take (unlisted shapes, roundings whose intermediate leaves 16 bits)
 * giving the scalar result; and the tap sums the walk's exactness rests on.
 */
#include <string.h>

#include <string>
#include <vector>

#include "common/av1_tables.h"
#include "dsp/cpu_flags.h"
#include "dsp/rtcd.h"
#include "gtest/gtest.h"
#include "kernels/highbd_convolve_table.h"
#include "kernels/simd_suite.h"
#include "kernels/warp_table.h"
#include "prediction/warped_motion.h"
#include "support/test_buffer_utils.h"

namespace {

RYX_SIMD_SUITE(Warp, SSE4_1, warp_table);
RYX_SIMD_SUITE(Warp, AVX2, warp_table);

class WarpPointers : public ::testing::Test {
  protected:
    void SetUp() override {
        guard_ = new simd_test::KernelTableGuard;
        setup_common_dsp_rtcd(get_cpu_flags_to_use());
    }
    void TearDown() override { delete guard_; }
    simd_test::KernelTableGuard *guard_ = nullptr;
};

/* The vector walk keeps the horizontal intermediate in 16 bits on these
 * bounds of the filter table. */
TEST(WarpFilterTable, TapSumsStayWithinTheWalksBounds) {
    int32_t pos_max = 0, neg_max = 0;
    for (const auto &row : Warped_Filters) {
        int32_t pos = 0, neg = 0;
        for (int16_t t : row) (t > 0 ? pos : neg) += t;
        pos_max = pos > pos_max ? pos : pos_max;
        neg_max = -neg > neg_max ? -neg : neg_max;
    }
    EXPECT_LE(pos_max, 175);
    EXPECT_LE(neg_max, 47);
}

struct Plane {
    int32_t              w, h;
    std::vector<uint8_t> hi, lo; /* exactly w x h, stride w: nothing around it */
};
Plane random_plane(int32_t w, int32_t h) {
    Plane p{w, h, std::vector<uint8_t>((size_t)w * h), std::vector<uint8_t>((size_t)w * h)};
    for (auto &v : p.hi) v = (uint8_t)ryx_test_rand();
    for (auto &v : p.lo) v = (uint8_t)ryx_test_rand();
    return p;
}

struct Out {
    std::vector<uint8_t>  pred8;
    std::vector<uint16_t> pred16, buf;
    bool operator==(const Out &o) const { return pred8 == o.pred8 && pred16 == o.pred16 && buf == o.buf; }
};

/* One call of the 8-bit or the split-plane kernel on fresh outputs (the
 * compound buffer starts from `first` when averaging). */
template <class Lbd, class Hbd>
Out warp(Lbd lbd, Hbd hbd, bool high, int32_t bd, const Plane &p, const warp_test::Model &m, int32_t col,
         int32_t row, int32_t bw, int32_t bh, int32_t ss, int mode, const std::vector<uint16_t> &first,
         int32_t round0 = -1) {
    const int32_t  stride = bw + 3;
    Out            o;
    o.pred8.assign((size_t)stride * bh, 0x5A);
    o.pred16.assign((size_t)stride * bh, 0x5A5A);
    o.buf = mode == 2 ? first : std::vector<uint16_t>((size_t)stride * bh, 0xA5A5);
    ConvolveParams cp = highbd_convolve_test::params(high ? bd : 8, mode != 0, o.buf.data(), stride, mode == 2,
                                                     mode == 2 ? 3 : -1);
    if (round0 >= 0)
        cp.first_round_bits = round0;
    if (high)
        hbd(m.mat, p.hi.data(), p.lo.data(), p.w, p.h, p.w, p.w, o.pred16.data(), col, row, bw, bh, stride, ss & 1,
            ss >> 1, bd, &cp, m.alpha, m.beta, m.gamma, m.delta);
    else
        lbd(m.mat, p.hi.data(), p.w, p.h, p.w, o.pred8.data(), col, row, bw, bh, stride, ss & 1, ss >> 1, &cp,
            m.alpha, m.beta, m.gamma, m.delta);
    return o;
}

/* A translation that puts the centre of the sub-block at (0, 0) on integer
 * position (ix4, iy4) with the given fractions, shears as drawn. */
warp_test::Model translation(int32_t ix4, int32_t iy4, int32_t ss, std::mt19937 &rng, uint32_t zero_mask) {
    warp_test::Model m = warp_test::random_model(rng, zero_mask, 0);
    m.mat[2] = m.mat[5] = 65536;
    m.mat[3] = m.mat[4] = 0;
    const int32_t cx = 4 << (ss & 1), cy = 4 << (ss >> 1);
    const int32_t fx = (int32_t)(rng() & 0xFFFF), fy = (int32_t)(rng() & 0xFFFF);
    m.mat[0]         = (ix4 * 65536 + fx) * (1 << (ss & 1)) - cx * 65536;
    m.mat[1]         = (iy4 * 65536 + fy) * (1 << (ss >> 1)) - cy * 65536;
    return m;
}

TEST_F(WarpPointers, FilterWindowAcrossEveryPlaneEdgeMatchesTheScalarKernel) {
    std::mt19937 rng(ryx_test_rand());
    for (int32_t width : {64, 15, 8, 1}) {
        const Plane p = random_plane(width, 24);
        for (int32_t ix4 = -9; ix4 <= width + 8; ++ix4)
            for (int32_t iy4 : {-9, -2, 3, 20, 30})
                for (int high = 0; high < 2; ++high)
                    for (int mode = 0; mode < 3; ++mode) {
                        const int32_t ss = (ix4 + iy4 + mode) & 3;
                        SCOPED_TRACE("width " + std::to_string(width) + " ix4 " + std::to_string(ix4) + " iy4 " +
                                     std::to_string(iy4) + (high ? " split planes" : " 8-bit") + " mode " +
                                     std::to_string(mode) + " ss " + std::to_string(ss));
                        const warp_test::Model m = translation(ix4, iy4, ss, rng, rng() & 15);
                        std::vector<uint16_t>  first((size_t)11 * 8);
                        for (auto &v : first) v = (uint16_t)rng();
                        const Out ref = warp(ryx_av1_warp_affine_c, ryx_av1_highbd_warp_affine_c, high, 10, p, m, 0,
                                             0, 8, 8, ss, mode, first);
                        EXPECT_TRUE(ref == warp(ryx_av1_warp_affine, ryx_av1_highbd_warp_affine, high, 10, p, m, 0,
                                                0, 8, 8, ss, mode, first));
                    }
    }
}

/* Shapes outside 4 and multiples of 8, and first roundings that leave the
 * 16-bit intermediate (0 for 8-bit references; 0 to 2 at 8 bits for split
 * 10-bit ones, whose samples may still use 10 bits), through the pointers. */
TEST_F(WarpPointers, CallsTheWalkDoesNotTakeGiveTheScalarResult) {
    std::mt19937 rng(ryx_test_rand());
    const Plane  p = random_plane(48, 40);
    struct Call {
        int32_t w, h, round0;
    };
    const Call calls[] = {{12, 8, -1}, {8, 12, -1}, {20, 4, -1}, {2, 8, -1}, {8, 8, 0}, {16, 8, 1}, {8, 16, 2}};
    for (const Call &c : calls)
        for (int high = 0; high < 2; ++high)
            for (int mode = 0; mode < 3; ++mode) {
                if (c.round0 > 0 && !high)
                    continue; // exact in 16 bits for 8-bit samples
                const int32_t bd = c.round0 >= 0 ? 8 : 10;
                SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " round " + std::to_string(c.round0) +
                             (high ? " split planes" : " 8-bit") + " mode " + std::to_string(mode));
                const warp_test::Model m = warp_test::random_model(rng, rng() & 15, 40);
                std::vector<uint16_t>  first((size_t)(c.w + 3) * c.h);
                for (auto &v : first) v = (uint16_t)(rng() & 0x3FFF);
                const Out ref = warp(ryx_av1_warp_affine_c, ryx_av1_highbd_warp_affine_c, high, bd, p, m, 8, 8, c.w,
                                     c.h, 0, mode, first, c.round0);
                EXPECT_TRUE(ref == warp(ryx_av1_warp_affine, ryx_av1_highbd_warp_affine, high, bd, p, m, 8, 8, c.w,
                                        c.h, 0, mode, first, c.round0));
            }
}

} // namespace
