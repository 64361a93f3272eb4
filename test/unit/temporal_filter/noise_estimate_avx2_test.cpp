/*
 * The AVX2 noise estimators against the scalar ones: random pictures of
 * every common size at random strides, and planes built so that flat
 * samples exist (random pictures have almost none): constant, a 0/maximum
 * checkerboard (every response the largest), noise on a smooth ramp, the
 * flatness threshold either side, widths around one vector step, 10 bits
 * equal to 8 bits shifted, and a plane whose total passes 2^31.
 */
#include <stdint.h>
#include <stdlib.h>

#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "gtest/gtest.h"
#include "support/test_buffer_utils.h"
#include "temporal_filter/noise_estimate.h"

namespace {

using NoiseEstimateKernel = int32_t (*)(const uint16_t *, int, int, int, int);

int32_t estimate_noise_8bit_c(const uint16_t *src, int width, int height, int stride, int) {
    return ryx_estimate_noise_fp16_c((const uint8_t *)src, (uint16_t)width, (uint16_t)height, (uint16_t)stride);
}
int32_t estimate_noise_8bit_avx2(const uint16_t *src, int width, int height, int stride, int) {
    return ryx_estimate_noise_fp16_avx2((const uint8_t *)src, (uint16_t)width, (uint16_t)height, (uint16_t)stride);
}
int32_t estimate_noise_highbd_c(const uint16_t *src, int width, int height, int stride, int bd) {
    return ryx_estimate_noise_highbd_fp16_c(src, (uint16_t)width, (uint16_t)height, (uint16_t)stride, bd);
}
int32_t estimate_noise_highbd_avx2(const uint16_t *src, int width, int height, int stride, int bd) {
    return ryx_estimate_noise_highbd_fp16_avx2(src, (uint16_t)width, (uint16_t)height, (uint16_t)stride, bd);
}

using Param = std::tuple<NoiseEstimateKernel, NoiseEstimateKernel, int, int, int>;

class EstimateNoiseTestFP : public ::testing::TestWithParam<Param> {
  protected:
    EstimateNoiseTestFP() : rnd(0, (1 << std::get<4>(GetParam())) - 1) {}
    void SetUp() override {
        std::tie(ref_func, tst_func, width, height, bd) = GetParam();
        src.resize(10000000);
        for (uint16_t &s : src) s = (uint16_t)rnd.random();
    }
    void run_test() {
        for (int i = 0; i < 10; ++i) {
            stride            = width + rnd.random() % 100;
            const int ref_out = ref_func(src.data(), width, height, stride, bd);
            const int tst_out = tst_func(src.data(), width, height, stride, bd);
            EXPECT_EQ(ref_out, tst_out) << width << "x" << height << " stride " << stride;
        }
    }

    NoiseEstimateKernel   ref_func = nullptr, tst_func = nullptr;
    RYXRandom             rnd;
    std::vector<uint16_t> src;
    int                   width = 0, height = 0, bd = 8, stride = 0;
};
using EstimateNoiseTestFPHbd = EstimateNoiseTestFP;

TEST_P(EstimateNoiseTestFP, fixed_point) { run_test(); }
TEST_P(EstimateNoiseTestFPHbd, fixed_point) { run_test(); }

INSTANTIATE_TEST_SUITE_P(AVX2, EstimateNoiseTestFP,
                         ::testing::Combine(::testing::Values(estimate_noise_8bit_c),
                                            ::testing::Values(estimate_noise_8bit_avx2),
                                            ::testing::Values(3840, 1920, 1280, 800, 640, 360, 357),
                                            ::testing::Values(2160, 1080, 720, 600, 480, 240, 237),
                                            ::testing::Values(8)));
INSTANTIATE_TEST_SUITE_P(AVX2, EstimateNoiseTestFPHbd,
                         ::testing::Combine(::testing::Values(estimate_noise_highbd_c),
                                            ::testing::Values(estimate_noise_highbd_avx2),
                                            ::testing::Values(3840, 1920, 1280, 800, 640, 360, 357),
                                            ::testing::Values(2160, 1080, 720, 600, 480, 240, 237),
                                            ::testing::Values(10)));

/* A plane of w x h samples at stride w + 3, from a painter of (x, y). */
struct Plane {
    int                   w, h, stride;
    std::vector<uint16_t> s;
    Plane(int w_, int h_, const std::function<int(int, int)> &paint) : w(w_), h(h_), stride(w_ + 3) {
        s.assign((size_t)stride * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) s[(size_t)y * stride + x] = (uint16_t)paint(x, y);
    }
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(s.begin(), s.end()); }
};

struct PlaneCase {
    const char                   *name;
    int                           w, h;
    std::function<int(int, int)> paint; // 8-bit values
    int32_t                       expected; // the 8-bit estimate by definition, or 1 when not worked out
};

void PrintTo(const PlaneCase &c, std::ostream *os) { *os << c.name; }

int noisy_ramp(int x, int y) {
    // A fixed pseudo-random +-3 on a slow ramp: most samples flat.
    const uint32_t r = (uint32_t)(x * 73856093u) ^ (uint32_t)(y * 19349663u);
    return 100 + x / 16 + y / 16 + (int)(r % 7) - 3;
}

const PlaneCase kPlanes[] = {
    {"ConstantPlane", 64, 40, [](int, int) { return 77; }, 0},
    {"ConstantFiveByFiveHasTooFewSamples", 5, 5, [](int, int) { return 77; }, RYX_NO_NOISE_ESTIMATE},
    // gx = gy = 0 and |lap| = 2040 at every interior sample.
    {"Checkerboard", 67, 33, [](int x, int y) { return ((x + y) & 1) * 255; }, 340 * 82137},
    // A ramp of slope s has |gx| = 8 s: 48 is flat, 56 is not.
    {"RampGradient48IsFlat", 36, 20, [](int x, int) { return 6 * x; }, 0},
    {"RampGradient56IsNot", 36, 20, [](int x, int) { return 7 * x; }, RYX_NO_NOISE_ESTIMATE},
    {"NoisyRamp", 357, 237, noisy_ramp, 1},
    {"Width18AllScalar", 18, 30, noisy_ramp, 1},
    {"Width19OneStep", 19, 30, noisy_ramp, 1},
    {"Width35", 35, 30, noisy_ramp, 1},
    {"Height3OneRow", 200, 3, noisy_ramp, 1},
    {"Height2NoInterior", 200, 2, noisy_ramp, RYX_NO_NOISE_ESTIMATE},
};

class NoiseEstimatePlanesAVX2 : public ::testing::TestWithParam<PlaneCase> {};

TEST_P(NoiseEstimatePlanesAVX2, EqualsTheScalarEstimateAtEveryDepth) {
    const PlaneCase &c = GetParam();
    const Plane      p(c.w, c.h, c.paint);
    const std::vector<uint8_t> b = p.bytes();
    const int32_t    scalar = ryx_estimate_noise_fp16_c(b.data(), (uint16_t)c.w, (uint16_t)c.h, (uint16_t)p.stride);
    if (c.expected != 1)
        EXPECT_EQ(scalar, c.expected);
    EXPECT_EQ(ryx_estimate_noise_fp16_avx2(b.data(), (uint16_t)c.w, (uint16_t)c.h, (uint16_t)p.stride), scalar);
    // The same plane at 8, 10 and 12 bits (shifted up; 10 and 12 bits round
    // back to the 8-bit estimate).
    for (int bd : {8, 10, 12}) {
        SCOPED_TRACE(bd);
        const Plane hp(c.w, c.h, [&](int x, int y) { return c.paint(x, y) << (bd - 8); });
        const int32_t ref = ryx_estimate_noise_highbd_fp16_c(hp.s.data(), (uint16_t)c.w, (uint16_t)c.h,
                                                             (uint16_t)hp.stride, bd);
        EXPECT_EQ(ref, scalar);
        EXPECT_EQ(ryx_estimate_noise_highbd_fp16_avx2(hp.s.data(), (uint16_t)c.w, (uint16_t)c.h, (uint16_t)hp.stride,
                                                      bd),
                  ref);
    }
}

INSTANTIATE_TEST_SUITE_P(Planes, NoiseEstimatePlanesAVX2, ::testing::ValuesIn(kPlanes),
                         [](const ::testing::TestParamInfo<PlaneCase> &i) { return std::string(i.param.name); });

// Random noise at 10 bits of every strength: the flatness test and the
// rounding shift decide differently sample by sample.
TEST(NoiseEstimateRandomAVX2, TenBitNoiseOfEveryStrength) {
    std::mt19937 g(7);
    for (int amp : {1, 4, 16, 40, 100}) {
        SCOPED_TRACE(amp);
        const Plane p(301, 97, [&](int x, int y) { return 400 + x + y + (int)(g() % (2 * amp + 1)) - amp; });
        const int32_t ref = ryx_estimate_noise_highbd_fp16_c(p.s.data(), 301, 97, (uint16_t)p.stride, 10);
        EXPECT_EQ(ryx_estimate_noise_highbd_fp16_avx2(p.s.data(), 301, 97, (uint16_t)p.stride, 10), ref);
    }
}

// Over 2^21 interior samples of the largest response the 32-bit lanes of a
// whole plane would wrap: the estimate stays the scalar one.
TEST(NoiseEstimateRandomAVX2, TotalsPastTwoToThe31AreExact) {
    const int   w = 2048, h = 1100;
    const Plane p(w, h, [](int x, int y) { return ((x + y) & 1) * 255; });
    const std::vector<uint8_t> b = p.bytes();
    EXPECT_EQ(ryx_estimate_noise_fp16_avx2(b.data(), w, h, (uint16_t)p.stride), 340 * 82137);
    EXPECT_EQ(ryx_estimate_noise_fp16_c(b.data(), w, h, (uint16_t)p.stride), 340 * 82137);
}

} // namespace
