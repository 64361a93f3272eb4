/* Noise estimate of a plane and the fixed-point ln(1 + x). */
#include <math.h>
#include <stdint.h>

#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "temporal_filter/noise_estimate.h"
#include "dsp/rtcd.h"

namespace {

class NoiseEstimate : public ::testing::Test {
  protected:
    void SetUp() override { setup_common_dsp_rtcd(0), setup_aom_dsp_rtcd(0); }
};

/* Zero-mean Gaussian samples by Box-Muller from a fixed generator. */
class Gaussian {
  public:
    explicit Gaussian(uint32_t seed) : gen_(seed) {}
    double next() {
        const double u1 = (gen_() + 1.0) / 4294967297.0, u2 = gen_() / 4294967296.0;
        return sqrt(-2.0 * log(u1)) * cos(2.0 * M_PI * u2);
    }

  private:
    std::mt19937 gen_;
};

constexpr int kW = 352, kH = 288;

TEST_F(NoiseEstimate, GaussianNoiseOnFlatPlanesIsMeasured) {
    // sigma in 8-bit units; the 10-bit plane carries four times the noise on four times the level.
    for (int sigma = 1; sigma <= 6; ++sigma) {
        Gaussian              g(1000u + (uint32_t)sigma);
        std::vector<uint8_t>  p8((size_t)kW * kH);
        std::vector<uint16_t> p10((size_t)kW * kH);
        for (size_t i = 0; i < p8.size(); ++i) {
            const double n = g.next() * sigma;
            p8[i]          = (uint8_t)lround(fmin(fmax(128.0 + n, 0.0), 255.0));
            p10[i]         = (uint16_t)lround(fmin(fmax(512.0 + 4.0 * n, 0.0), 1023.0));
        }
        const double e8  = ryx_estimate_noise_fp16(p8.data(), kW, kH, kW) / 65536.0;
        const double e10 = ryx_estimate_noise_highbd_fp16(p10.data(), kW, kH, kW, 10) / 65536.0;
        EXPECT_NEAR(e8, sigma, 0.05 * sigma) << "8-bit, sigma " << sigma;
        EXPECT_NEAR(e10, sigma, 0.05 * sigma) << "10-bit, sigma " << sigma;
    }
}

TEST_F(NoiseEstimate, FlatSmallAndEdgyPlanes) {
    std::vector<uint8_t> flat(64 * 64, 77);
    EXPECT_EQ(ryx_estimate_noise_fp16(flat.data(), 64, 64, 64), 0);
    EXPECT_EQ(ryx_aom_log1p_fp16(ryx_estimate_noise_fp16(flat.data(), 64, 64, 64)), 0);
    // Height 2: nothing to measure.
    EXPECT_EQ(ryx_estimate_noise_fp16(flat.data(), 64, 2, 64), RYX_NO_NOISE_ESTIMATE);
    // 6x6 has 16 interior samples: just enough; 6x5 has 12: too few.
    EXPECT_EQ(ryx_estimate_noise_fp16(flat.data(), 6, 6, 64), 0);
    EXPECT_EQ(ryx_estimate_noise_fp16(flat.data(), 6, 5, 64), RYX_NO_NOISE_ESTIMATE);
    // A steep ramp (20 per column): every interior gradient is 160, above the limit.
    std::vector<uint8_t> ramp(12 * 32);
    for (int i = 0; i < 12 * 32; ++i) ramp[i] = (uint8_t)(20 * (i % 12));
    EXPECT_EQ(ryx_estimate_noise_fp16(ramp.data(), 12, 32, 12), RYX_NO_NOISE_ESTIMATE);
}

/* One raised sample v in a flat plane: its eight neighbours see |Gx| + |Gy| =
 * 2v and |L| = 2v (axial) or v (diagonal), the sample itself G = 0 and
 * |L| = 4v; every other sample 0. So the neighbours count exactly when the
 * rounded 2v is below 50. */
struct BumpCase {
    int32_t bit_depth, v;
    bool    neighbours_count;
};

template <class Pixel> int32_t estimate_bump(const BumpCase &c) {
    constexpr int        kS = 64;
    std::vector<Pixel>   p(kS * kS, (Pixel)100);
    p[30 * kS + 30] = (Pixel)(100 + c.v);
    if (c.bit_depth == 8)
        return ryx_estimate_noise_fp16((const uint8_t *)p.data(), kS, kS, kS);
    return ryx_estimate_noise_highbd_fp16((const uint16_t *)p.data(), kS, kS, kS, c.bit_depth);
}

TEST_F(NoiseEstimate, GradientLimitIsStrict) {
    const BumpCase cases[] = {
        {8, 24, true}, {8, 25, false}, // 48 passes, 50 does not
        {10, 98, true}, {10, 99, false}, // (2 + 196) >> 2 = 49 passes, (2 + 198) >> 2 = 50 does not
    };
    for (const BumpCase &c : cases) {
        const int32_t s = c.bit_depth - 8, r = (1 << s) >> 1;
        auto          norm = [&](int64_t v) { return (r + v) >> s; };
        int64_t       sum  = norm(4 * c.v);
        int64_t       n    = 62 * 62 - 8;
        if (c.neighbours_count)
            sum += 4 * norm(2 * c.v) + 4 * norm(c.v), n += 8;
        const int32_t got = c.bit_depth == 8 ? estimate_bump<uint8_t>(c) : estimate_bump<uint16_t>(c);
        EXPECT_EQ(got, (int32_t)(sum * 82137 / (6 * n))) << c.bit_depth << "-bit, bump " << c.v;
    }
}

TEST(Log1pFp16, KnownValues) {
    struct Case {
        int32_t x, expected;
    };
    const Case cases[] = {
        {0, 0},           {65536, 45426},   {32768, 26572},  {393215, 127526},
        {393216, 127616}, {655360, 135056}, {-65536, INT32_MIN},
    };
    for (const Case &c : cases) EXPECT_EQ(ryx_aom_log1p_fp16(c.x), c.expected) << c.x;
    // Independent check of the table branch: within the interpolation error of ln(1 + x).
    for (int32_t x = 0; x < 6 * 65536; x += 997)
        EXPECT_NEAR(ryx_aom_log1p_fp16(x) / 65536.0, log1p(x / 65536.0), 2e-3) << x;
}

} // namespace
