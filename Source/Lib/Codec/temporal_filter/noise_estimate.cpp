#include "temporal_filter/noise_estimate.h"

#include "temporal_filter/noise_estimate_walk.h"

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

/* The scalar kernels leave every sample to the walk. */
struct ScalarOps {
    template <class Sample>
    static int32_t row(const Sample *, int32_t, int32_t, int32_t, int32_t, int64_t *, int64_t *) {
        return 1;
    }
};

} // namespace

extern "C" {

RYX_KERNEL(int32_t(RYX_ESTIMATE_NOISE_ARGS)) ryx_estimate_noise_fp16;
RYX_KERNEL(int32_t(RYX_ESTIMATE_NOISE_HBD_ARGS)) ryx_estimate_noise_highbd_fp16;

int32_t ryx_estimate_noise_fp16_c(const uint8_t *src, uint16_t width, uint16_t height, uint16_t stride) {
    return ryx::noise_walk::estimate<ScalarOps>(src, width, height, stride, 0, 0);
}

int32_t ryx_estimate_noise_highbd_fp16_c(const uint16_t *src, uint16_t width, uint16_t height, uint16_t stride,
                                         int32_t bit_depth) {
    const int32_t s = bit_depth - 8, r = (1 << s) >> 1;
    return ryx::noise_walk::estimate<ScalarOps>(src, width, height, stride, s, r);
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
