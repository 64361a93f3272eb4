#include "temporal_filter/noise_estimate.h"

#include <stdlib.h>

#include <cmath>

namespace {

/* trunc(65536 * ln(i / 32)) for i = 1..224; entry 0 stands for ln 0. */
struct LogTable {
    int32_t v[225];
    LogTable() {
        v[0] = INT32_MIN;
        for (int i = 1; i < 225; ++i) {
            // Exact enough in double: no entry lies within 1e-6 of an integer.
            const double x = 65536.0 * std::log((double)i / 32.0);
            v[i]           = (int32_t)x; // truncation toward zero
        }
    }
};

const LogTable &log_table() {
    static const LogTable t;
    return t;
}

constexpr int32_t kGradientLimit = 50;
constexpr int64_t kSqrtHalfPiFp16 = 82137;
constexpr int64_t kMinSamples    = 16;

/* The shared walk: `norm` rounds a gradient or Laplacian magnitude to 8-bit units. */
template <class Sample, class Norm>
int32_t estimate_noise(const Sample *src, int32_t width, int32_t height, int32_t stride, Norm norm) {
    if (height <= 2)
        return RYX_NO_NOISE_ESTIMATE;
    int64_t sum = 0, n = 0;
    for (int32_t i = 1; i < height - 1; ++i) {
        for (int32_t j = 1; j < width - 1; ++j) {
            const Sample *p   = src + (ptrdiff_t)i * stride + j;
            const int32_t tl = p[-stride - 1], t = p[-stride], tr = p[-stride + 1];
            const int32_t l = p[-1], c = p[0], r = p[1];
            const int32_t bl = p[stride - 1], b = p[stride], br = p[stride + 1];
            const int32_t gx = 2 * (l - r) + tl + bl - tr - br;
            const int32_t gy = 2 * (t - b) + tl + tr - bl - br;
            if (norm(abs(gx) + abs(gy)) < kGradientLimit) {
                const int32_t lap = 4 * c - 2 * (t + b + l + r) + tl + tr + bl + br;
                ++n;
                sum += norm(abs(lap));
            }
        }
    }
    if (n < kMinSamples)
        return RYX_NO_NOISE_ESTIMATE;
    return (int32_t)((sum * kSqrtHalfPiFp16) / (6 * n));
}

} // namespace

extern "C" {

RYX_KERNEL(int32_t(RYX_ESTIMATE_NOISE_ARGS)) ryx_estimate_noise_fp16;
RYX_KERNEL(int32_t(RYX_ESTIMATE_NOISE_HBD_ARGS)) ryx_estimate_noise_highbd_fp16;

int32_t ryx_estimate_noise_fp16_c(const uint8_t *src, uint16_t width, uint16_t height, uint16_t stride) {
    return estimate_noise(src, width, height, stride, [](int32_t v) { return v; });
}

int32_t ryx_estimate_noise_highbd_fp16_c(const uint16_t *src, uint16_t width, uint16_t height, uint16_t stride,
                                         int32_t bit_depth) {
    const int32_t s = bit_depth - 8, r = (1 << s) >> 1;
    return estimate_noise(src, width, height, stride, [s, r](int32_t v) { return (r + v) >> s; });
}

int32_t ryx_aom_log1p_fp16(int32_t x) {
    const int32_t y = (int32_t)((uint32_t)x + 65536u);
    if (y <= 0)
        return INT32_MIN;
    if (y < 7 * 65536) {
        const int32_t *t = log_table().v;
        const int32_t  i = y >> 11, f = y & 2047;
        // 64-bit so that the first interval (from ln 0) stays defined.
        return (int32_t)(t[i] + ((((int64_t)t[i + 1] - t[i]) * f) >> 11));
    }
    return (((x >> 8) * 1860) >> 8) + 116456;
}

} // extern "C"
