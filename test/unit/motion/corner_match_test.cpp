/* FAST corners, window correlation and corner matching. */
#include <math.h>
#include <stdint.h>

#include <vector>

#include "motion/corner_detect.h"
#include "gtest/gtest.h"
#include "dsp/rtcd.h"
#include "support/test_buffer_utils.h"

namespace {

class CornerMatch : public ::testing::Test {
  protected:
    void SetUp() override { setup_common_dsp_rtcd(0), setup_aom_dsp_rtcd(0); }
};

std::vector<int32_t> corners_of(const std::vector<uint8_t> &p, int w, int h) {
    std::vector<int32_t> c(2 * GM_MAX_CORNERS);
    c.resize(2 * (size_t)detect_corners(p.data(), w, h, w, c.data(), GM_MAX_CORNERS));
    return c;
}

/* A lone bright sample is a corner (its whole circle is darker); its
 * neighbours are not (one bright circle sample). Side by side, equal dots
 * suppress each other, a brighter one wins. */
TEST_F(CornerMatch, DotsAndSuppression) {
    struct Dot {
        int     x, y;
        uint8_t v = 200;
    };
    struct Case {
        const char          *name;
        std::vector<Dot>     dots;
        std::vector<int32_t> expected; // (x, y) pairs in raster order
    };
    const Case cases[] = {
        {"two dots", {{20, 9}, {7, 12}}, {20, 9, 7, 12}},
        {"equal twins", {{10, 10, 100}, {11, 10, 100}}, {}},
        {"brighter twin", {{10, 10, 100}, {11, 10, 101}}, {11, 10}},
        {"too faint", {{10, 10, 18}}, {}},
        {"just bright enough", {{10, 10, 19}}, {10, 10}},
        {"border", {{2, 10}, {10, 2}, {3, 3}}, {3, 3}},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> p(32 * 24, 0);
        for (const Dot &d : c.dots) p[d.y * 32 + d.x] = d.v;
        EXPECT_EQ(corners_of(p, 32, 24), c.expected) << c.name;
    }
    // A picture of height 6 has no corners even with a dot in it.
    std::vector<uint8_t> low(32 * 7, 0);
    low[3 * 32 + 10] = 200;
    EXPECT_EQ(corners_of(low, 32, 7), (std::vector<int32_t>{10, 3}));
    EXPECT_TRUE(corners_of(low, 32, 6).empty());
}

/* An independent double computation of cov^2 / var_b. */
double reference_correlation(const uint8_t *a, int sa, int x1, int y1, const uint8_t *b, int sb, int x2, int y2,
                             int w) {
    const int h = (w - 1) / 2;
    double    s_a = 0, s_b = 0, s_bb = 0, s_ab = 0;
    for (int i = -h; i <= h; ++i)
        for (int j = -h; j <= h; ++j) {
            const double u = a[(y1 + i) * sa + x1 + j], v = b[(y2 + i) * sb + x2 + j];
            s_a += u, s_b += v, s_bb += v * v, s_ab += u * v;
        }
    const double n = w * w, cov = n * s_ab - s_a * s_b;
    return cov < 0 ? 0.0 : cov * cov / (n * s_bb - s_b * s_b);
}

TEST_F(CornerMatch, CorrelationAndVarianceOfLargeBrightWindows) {
    // Side 15 over samples near 255: N S_ab, S_a S_b and the variance pass 2^31.
    constexpr int        kS = 40;
    std::vector<uint8_t> a(kS * kS), b(kS * kS);
    for (int k = 0; k < kS * kS; ++k) {
        a[k] = (uint8_t)(235 + ryx_test_rand() % 21);
        b[k] = (uint8_t)(a[k] - (k % 3));
    }
    for (int w : {3, 7, 15}) {
        const double got = ryx_av1_compute_cross_correlation(a.data(), kS, 20, 20, b.data(), kS, 19, 21, w);
        const double ref = reference_correlation(a.data(), kS, 20, 20, b.data(), kS, 19, 21, w);
        EXPECT_NEAR(got, ref, 1e-9 * fabs(ref) + 1e-12) << "window " << w;
        double s = 0, s2 = 0;
        const int h = (w - 1) / 2;
        for (int i = -h; i <= h; ++i)
            for (int j = -h; j <= h; ++j) {
                const double v = a[(20 + i) * kS + 20 + j];
                s += v, s2 += v * v;
            }
        EXPECT_EQ(window_variance(a.data(), kS, 20, 20, w), (int64_t)(w * w * s2 - s * s)) << "window " << w;
    }
    // A flat second window: 0 / 0, which never compares greater.
    std::vector<uint8_t> flat(kS * kS, 255);
    const double         nan_cc = ryx_av1_compute_cross_correlation(a.data(), kS, 20, 20, flat.data(), kS, 20, 20, 15);
    EXPECT_FALSE(nan_cc > 0.0);
    // Negative covariance: 0.
    std::vector<uint8_t> inv(kS * kS);
    for (int k = 0; k < kS * kS; ++k) inv[k] = (uint8_t)(255 - a[k]);
    EXPECT_EQ(ryx_av1_compute_cross_correlation(a.data(), kS, 20, 20, inv.data(), kS, 20, 20, 7), 0.0);
}

std::vector<uint8_t> texture(int w, int h) {
    std::vector<uint8_t> p((size_t)w * h);
    for (auto &v : p) v = (uint8_t)(ryx_test_rand() & 255);
    return p;
}

/* Reference = current moved by (dx, dy): each detected corner pairs with its
 * moved copy. */
TEST_F(CornerMatch, ShiftedTextureMatchesItsCorners) {
    constexpr int w = 160, h = 120, dx = 5, dy = -3;
    const auto    cur = texture(w, h);
    std::vector<uint8_t> ref((size_t)w * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int sx = x - dx, sy = y - dy;
            ref[(size_t)y * w + x] = sx >= 0 && sx < w && sy >= 0 && sy < h ? cur[(size_t)sy * w + sx] : 0;
        }
    const auto c = corners_of(cur, w, h), r = corners_of(ref, w, h);
    ASSERT_GT(c.size(), 40u);
    std::vector<Correspondence> out(c.size() / 2);
    const int n = match_corners(cur.data(), c.data(), (int)c.size() / 2, ref.data(), r.data(), (int)r.size() / 2, w, h,
                                w, w, out.data(), 7);
    ASSERT_GT(n, 20);
    int exact = 0;
    for (int i = 0; i < n; ++i) exact += out[i].rx - out[i].x == dx && out[i].ry - out[i].y == dy;
    EXPECT_GE(exact * 10, n * 9) << exact << " of " << n;
}

/* The pairing radius is max(width, height) >> 4: 120 samples at 1920x1080. */
TEST_F(CornerMatch, MatchingRadius) {
    constexpr int w = 1920, h = 1080;
    const auto    cur = texture(w, h);
    struct Case {
        int  dx;
        bool matched;
    };
    for (const Case c : {Case{120, true}, Case{121, false}}) {
        // The reference holds the current window around (400, 500) at (400 + dx, 500).
        std::vector<uint8_t> ref = texture(w, h);
        for (int i = -8; i <= 8; ++i)
            for (int j = -8; j <= 8; ++j) ref[(size_t)(500 + i) * w + 400 + c.dx + j] = cur[(size_t)(500 + i) * w + 400 + j];
        const int32_t  cc[2] = {400, 500}, rc[2] = {400 + c.dx, 500};
        Correspondence out[1];
        const int      n = match_corners(cur.data(), cc, 1, ref.data(), rc, 1, w, h, w, w, out, 7);
        EXPECT_EQ(n, c.matched ? 1 : 0) << "distance " << c.dx;
        if (n == 1)
            EXPECT_EQ(out[0].rx, 400 + c.dx);
    }
}

} // namespace
