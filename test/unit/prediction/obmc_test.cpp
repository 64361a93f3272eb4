/* OBMC SAD, variance and sub-pixel variance against plain loops and the rounding examples. */
#include <stdint.h>

#include <vector>

#include "gtest/gtest.h"
#include "dsp/obmc_variance.h"
#include "support/sad_variance_reference.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

// One block size with its scalar kernels and the addresses of its dispatch pointers. Holding
// addresses means the pointers are read when a test dereferences them, after the dispatch set-up,
// and not when the table is built.
struct ObmcKernel {
    int                      w, h;
    RyxObmcSadFn             sad;
    RyxObmcVarianceFn        var;
    RyxObmcSubpixVarianceFn  subpix;
    RYX_KERNEL(RyxObmcSadFn) *sad_ptr;
    RYX_KERNEL(RyxObmcVarianceFn) *var_ptr;
    RYX_KERNEL(RyxObmcSubpixVarianceFn) *subpix_ptr;
};

// The table is built once, in the order of RYX_DSP_BLOCK_SIZES; the pointer test relies on that
// order matching the reference's list.
const std::vector<ObmcKernel> &obmc_kernels() {
// Pastes the size into the names, so (8, 4) yields ryx_aom_obmc_sad8x4_c and its companions.
#define OBMC_ENTRY(w, h)                                                                                             \
    {w, h, ryx_aom_obmc_sad##w##x##h##_c, ryx_aom_obmc_variance##w##x##h##_c,                                       \
     ryx_aom_obmc_sub_pixel_variance##w##x##h##_c, &ryx_aom_obmc_sad##w##x##h, &ryx_aom_obmc_variance##w##x##h,     \
     &ryx_aom_obmc_sub_pixel_variance##w##x##h},
    static const std::vector<ObmcKernel> k = {RYX_DSP_BLOCK_SIZES(OBMC_ENTRY)};
#undef OBMC_ENTRY
    return k;
}

// (wsrc - pre * mask) / 4096, rounded to nearest with ties away from zero.
int64_t rounded_diff(int32_t wsrc, int pre, int32_t mask) {
    const int64_t e = (int64_t)wsrc - (int64_t)pre * mask;
    // Splitting the magnitude makes both signs round alike: -2048 gives q = 0 and r = 2048, hence
    // -1, while -2047 gives 0. An arithmetic shift of the signed value would treat the two signs
    // differently.
    const int64_t q = (e < 0 ? -e : e) / 4096, r = (e < 0 ? -e : e) % 4096;
    const int64_t m = q + (r >= 2048 ? 1 : 0);
    return e < 0 ? -m : m;
}

struct Moments {
    uint32_t sad, sse, var;
};

// The prediction has its own stride, while wsrc and mask are packed at w values per row, as the
// kernels expect.
Moments plain_obmc(const uint8_t *pre, int stride, const int32_t *wsrc, const int32_t *mask, int w, int h) {
    int64_t sum = 0, sq = 0, sad = 0;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const int64_t d = rounded_diff(wsrc[r * w + c], pre[r * stride + c], mask[r * w + c]);
            sum += d;
            sq += d * d;
            sad += d < 0 ? -d : d;
        }
    // The squared sum is divided by the sample count with truncation, and the tests compare
    // exactly. One sample of -255 in an 8x4 block gives 65025 - 65025 / 32 = 65025 - 2032 = 62993.
    return {(uint32_t)sad, (uint32_t)sq, (uint32_t)(sq - sum * sum / (w * h))};
}

// What the OBMC set-up produces: a source scaled by the full weight minus the
// neighbours' share, and the current prediction's weight in 0..4096.
struct Target {
    std::vector<int32_t> wsrc, mask;
};

// The extreme form, used with a prediction of 255, gives every sample the difference -255 * 4096 =
// -1044480, or -255 after rounding.
Target random_target(int n, RYXRandom &rnd, bool extreme) {
    Target t{std::vector<int32_t>(n), std::vector<int32_t>(n)};
    for (int i = 0; i < n; ++i) {
        t.mask[i] = extreme ? 4096 : rnd.random() % 4097;
        // The mask has to be drawn first, as the neighbours' share is 4096 minus it. With a mask
        // of 0 the target can range from -255 * 4096 to 255 * 4096, so negative targets do occur.
        t.wsrc[i] = extreme ? 0 : (rnd.random() % 256) * 4096 - (rnd.random() % 256) * (4096 - t.mask[i]);
    }
    return t;
}

TEST(ObmcTest, PointersDefaultToScalar) {
    // Sets the pointers to the scalar versions before they are compared.
    setup_dispatch_c_only();
    // The loop indexes both lists together, so unequal sizes must end the test here.
    ASSERT_EQ(obmc_kernels().size(), sadvar_ref::block_sizes().size());
    for (size_t i = 0; i < obmc_kernels().size(); ++i) {
        const ObmcKernel &k = obmc_kernels()[i];
        EXPECT_EQ(k.w, sadvar_ref::block_sizes()[i].w);
        EXPECT_EQ(k.h, sadvar_ref::block_sizes()[i].h);
        EXPECT_EQ(*k.sad_ptr, k.sad);
        EXPECT_EQ(*k.var_ptr, k.var);
        EXPECT_EQ(*k.subpix_ptr, k.subpix);
    }
}

TEST(ObmcTest, MatchesPlainLoops) {
    RYXRandom rnd(0, 1 << 20);
    for (const auto &k : obmc_kernels())
        for (bool extreme : {false, true}) {
            // A stride that differs from the width exposes a kernel that steps the prediction by w
            // or the packed arrays by the stride.
            const int            stride = k.w + 3;
            std::vector<uint8_t> pre(stride * k.h);
            for (auto &v : pre) v = extreme ? 255 : (uint8_t)rnd.random();
            const Target  t    = random_target(k.w * k.h, rnd, extreme);
            const Moments want = plain_obmc(pre.data(), stride, t.wsrc.data(), t.mask.data(), k.w, k.h);
            // A start value of 1 makes a kernel that forgets to write sse visible even where 0 is
            // expected.
            uint32_t      sse  = 1;
            EXPECT_EQ(k.sad(pre.data(), stride, t.wsrc.data(), t.mask.data()), want.sad) << k.w << "x" << k.h;
            EXPECT_EQ(k.var(pre.data(), stride, t.wsrc.data(), t.mask.data(), &sse), want.var) << k.w << "x" << k.h;
            EXPECT_EQ(sse, want.sse) << k.w << "x" << k.h;
        }
}

// A single sample with difference e (the others exactly matched), and the
// whole block at e, for the rounding edges of both signs.
TEST(ObmcTest, RoundingOfTheDifference) {
    struct Row {
        int32_t e;
        int     d;
    };
    // Each pair of rows straddles a half: 2047 rounds to 0 and 2048 to 1, 6143 to 1 and 6144 to 2.
    // The row -1044480 is the largest negative difference of 8-bit samples.
    const Row rows[] = {{2048, 1},  {-2048, -1}, {2047, 0},   {-2047, 0},     {6143, 1},
                        {-6143, -1}, {6144, 2},  {-6144, -2}, {-1044480, -255}, {0, 0}};
    for (const Row &r : rows) {
        std::vector<uint8_t> pre(8 * 4, 100);
        std::vector<int32_t> mask(8 * 4, 4096), wsrc(8 * 4, 100 * 4096);
        wsrc[5] += r.e;
        uint32_t sse = 1;
        EXPECT_EQ(ryx_aom_obmc_sad8x4_c(pre.data(), 8, wsrc.data(), mask.data()), (uint32_t)std::abs(r.d)) << r.e;
        EXPECT_EQ(ryx_aom_obmc_variance8x4_c(pre.data(), 8, wsrc.data(), mask.data(), &sse),
                  (uint32_t)(r.d * r.d - r.d * r.d / 32))
            << r.e;
        EXPECT_EQ(sse, (uint32_t)(r.d * r.d)) << r.e;
        // Uniform difference: no variance, sse N d^2.
        for (auto &v : wsrc) v = 100 * 4096 + r.e;
        EXPECT_EQ(ryx_aom_obmc_variance8x4_c(pre.data(), 8, wsrc.data(), mask.data(), &sse), 0u) << r.e;
        EXPECT_EQ(sse, (uint32_t)(32 * r.d * r.d)) << r.e;
        EXPECT_EQ(ryx_aom_obmc_sad8x4_c(pre.data(), 8, wsrc.data(), mask.data()), (uint32_t)(32 * std::abs(r.d)));
    }
}

TEST(ObmcTest, ExactTargetGivesZero) {
    RYXRandom            rnd(0, 255);
    std::vector<uint8_t> pre(16 * 16);
    std::vector<int32_t> mask(16 * 16, 4096), wsrc(16 * 16);
    // With the full mask of 4096, a target of 4096 times the prediction makes every difference 0
    // before any rounding.
    for (size_t i = 0; i < pre.size(); ++i) pre[i] = (uint8_t)rnd.random(), wsrc[i] = 4096 * pre[i];
    uint32_t sse = 1;
    EXPECT_EQ(ryx_aom_obmc_sad16x16_c(pre.data(), 16, wsrc.data(), mask.data()), 0u);
    EXPECT_EQ(ryx_aom_obmc_variance16x16_c(pre.data(), 16, wsrc.data(), mask.data(), &sse), 0u);
    EXPECT_EQ(sse, 0u);
}

// pre is allocated with exactly h + 1 rows and w + 1 columns, the extent read.
TEST(ObmcSubPixelVarianceTest, MatchesBilinearThenObmcVariance) {
    RYXRandom rnd(0, 1 << 20);
    for (const auto &k : obmc_kernels()) {
        const int            stride = k.w + 1;
        std::vector<uint8_t> pre(stride * (k.h + 1));
        for (auto &v : pre) v = (uint8_t)rnd.random();
        const Target t = random_target(k.w * k.h, rnd, false);
        // Covers all 64 offset pairs, including 0 on one axis or both, where a kernel may skip a
        // filter pass.
        for (int xo = 0; xo < 8; ++xo)
            for (int yo = 0; yo < 8; ++yo) {
                // The reference prediction comes back packed, so it goes to plain_obmc with a
                // stride of w and not that of pre.
                const std::vector<uint8_t> pred = sadvar_ref::bilinear(pre.data(), stride, xo, yo, k.w, k.h);
                const Moments want = plain_obmc(pred.data(), k.w, t.wsrc.data(), t.mask.data(), k.w, k.h);
                uint32_t      sse  = 1;
                ASSERT_EQ(k.subpix(pre.data(), stride, xo, yo, t.wsrc.data(), t.mask.data(), &sse), want.var)
                    << k.w << "x" << k.h << " offsets " << xo << "," << yo;
                ASSERT_EQ(sse, want.sse);
            }
        // At offsets 0, 0 the filter passes samples through, so the result must equal the plain
        // variance on the same data.
        uint32_t sse0, sse1;
        EXPECT_EQ(k.subpix(pre.data(), stride, 0, 0, t.wsrc.data(), t.mask.data(), &sse0),
                  k.var(pre.data(), stride, t.wsrc.data(), t.mask.data(), &sse1));
        EXPECT_EQ(sse0, sse1);
    }
}

} // namespace
