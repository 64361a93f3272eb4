/*
 * SSIM distortion of mode decision: windows by block shape, clamping of each
 * window, the 700 scale and the high-bit-depth factor, against an
 * independent transcription of the window SSIM.
 */
#include <cmath>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "mode_decision/md_ssim.h"
#include "support/test_txfm_reference.h"

namespace {

/* SSIM of one window from its five sums (the constants are (0.01 x peak)^2
 * and (0.03 x peak)^2 in units of 1/4096, times the squared sample count). */
template <class T>
double reference_window(const T *x, const T *y, int stride, int n, int bit_depth) {
    int64_t sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const int64_t a = x[i * stride + j], b = y[i * stride + j];
            sx += a, sy += b, sxx += a * a, syy += b * b, sxy += a * b;
        }
    const int64_t q  = (int64_t)n * n * n * n;
    const int64_t k1 = bit_depth == 8 ? 26634 : 428658, k2 = bit_depth == 8 ? 239708 : 3857925;
    const double  c1 = (double)((q * k1) >> 12), c2 = (double)((q * k2) >> 12), m = n * n;
    const double  fx = (double)sx, fy = (double)sy;
    return ((2 * fx * fy + c1) * (2 * m * (double)sxy - 2 * fx * fy + c2)) /
           ((fx * fx + fy * fy + c1) * (m * (double)sxx - fx * fx + m * (double)syy - fy * fy + c2));
}

struct Blocks {
    static constexpr int kStride = 32;
    std::vector<uint16_t> x16, y16;
    std::vector<uint8_t>  x8, y8;
    Blocks() : x16(kStride * kStride), y16(kStride * kStride), x8(kStride * kStride), y8(kStride * kStride) {}
    void sync8() {
        for (size_t i = 0; i < x16.size(); ++i) x8[i] = (uint8_t)x16[i], y8[i] = (uint8_t)y16[i];
    }
    /* Window at (wx, wy) of size n: identical (SSIM 1) or anti-correlated (negative SSIM, counted 0). */
    void window(int wx, int wy, int n, bool same, std::mt19937 &rng) {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const uint16_t v = (uint16_t)(rng() % 256);
                x16[(wy + i) * kStride + wx + j] = v;
                y16[(wy + i) * kStride + wx + j] = same ? v : (uint16_t)(255 - v);
            }
    }
};

TEST(SsimDistortion, WindowsByShapeAndTheirClamp) {
    setup_dispatch_c_only();
    struct Case {
        uint32_t w, h;
        int      n; /* window side */
        uint64_t expected; /* half of the windows identical, half anti-correlated */
    };
    const Case cases[] = {
        {4, 16, 4, 22400},  /* 64 samples at mean SSIM 0.5: 64 x 0.5 x 700 */
        {16, 8, 8, 44800},  /* two 8x8 windows */
        {12, 8, 4, 33600},  /* six 4x4 windows */
        {8, 8, 8, 0},       /* one identical window */
        {8, 2, 4, 0},       /* no window fits (two rows of a subsampled block): nothing measured */
    };
    for (const Case &c : cases) {
        Blocks       b;
        std::mt19937 rng(5);
        int          k = 0;
        for (uint32_t y = 0; y < c.h; y += c.n)
            for (uint32_t x = 0; x < c.w; x += c.n, ++k)
                b.window((int)x, (int)y, c.n, c.expected == 0 || k % 2 == 0, rng);
        b.sync8();
        EXPECT_EQ(ryx_ssim_distortion(b.x8.data(), 0, Blocks::kStride, b.y8.data(), 0, Blocks::kStride, c.w, c.h, 0),
                  c.expected)
            << c.w << "x" << c.h;
        /* The same samples at 10 bits: eight times the distortion. */
        EXPECT_EQ(ryx_ssim_distortion((const uint8_t *)b.x16.data(), 0, Blocks::kStride,
                                      (const uint8_t *)b.y16.data(), 0, Blocks::kStride, c.w, c.h, 1),
                  8 * c.expected)
            << c.w << "x" << c.h;
    }
}

TEST(SsimDistortion, AgainstTheWindowFormula) {
    setup_dispatch_c_only();
    std::mt19937 rng(9);
    for (int trial = 0; trial < 8; ++trial) {
        Blocks b;
        for (size_t i = 0; i < b.x16.size(); ++i) {
            b.x16[i] = (uint16_t)(rng() % 200 + 20);
            b.y16[i] = (uint16_t)(b.x16[i] + rng() % 41 - 20);
        }
        b.sync8();
        const int off = 33; /* offsets are honoured */
        double    s   = 0;
        for (int wy = 0; wy < 16; wy += 8)
            for (int wx = 0; wx < 24; wx += 8) {
                const double v = reference_window(b.x8.data() + off + wy * Blocks::kStride + wx,
                                                  b.y8.data() + off + wy * Blocks::kStride + wx, Blocks::kStride, 8, 8);
                s += v < 0 ? 0 : (v > 1 ? 1 : v);
            }
        s /= 6;
        EXPECT_EQ(ryx_ssim_distortion(b.x8.data(), off, Blocks::kStride, b.y8.data(), off, Blocks::kStride, 24, 16, 0),
                  (uint64_t)(24.0 * 16 * (1 - s) * 100 * 7));
        EXPECT_NEAR(ryx_ssim_4x4_hbd((const uint16_t *)b.x16.data(), Blocks::kStride, b.y16.data(), Blocks::kStride),
                    reference_window(b.x16.data(), b.y16.data(), Blocks::kStride, 4, 10), 1e-12);
    }
}

} // namespace
