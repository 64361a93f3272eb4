/*
 * The walk of the noise estimate, shared by the scalar kernels and the
 * instruction-set levels: over the interior samples, the Sobel gradient
 * magnitude picks the flat ones and the Laplacians of those are averaged.
 * Magnitudes are rounded to 8-bit units by (r + v) >> s (s = 0 for 8-bit
 * samples). A level supplies Ops::row(mid, stride, width, s, r, sum, n),
 * which takes the samples 1 .. k - 1 of an interior row and returns k; the
 * walk takes the rest of the row. Sums are 64-bit, as the estimate needs
 * for large planes of high response.
 */
#ifndef RYX_NOISE_ESTIMATE_WALK_H
#define RYX_NOISE_ESTIMATE_WALK_H

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "temporal_filter/noise_estimate.h"

namespace ryx {
namespace noise_walk {

constexpr int32_t kGradientLimit  = 50;
constexpr int64_t kSqrtHalfPiFp16 = 82137;
constexpr int64_t kMinSamples     = 16;

template <class Ops, class Sample>
inline int32_t estimate(const Sample *src, int32_t width, int32_t height, int32_t stride, int32_t s, int32_t r) {
    if (height <= 2)
        return RYX_NO_NOISE_ESTIMATE;
    int64_t sum = 0, n = 0;
    for (int32_t i = 1; i < height - 1; ++i) {
        const Sample *mid = src + (ptrdiff_t)i * stride;
        for (int32_t j = width > 2 ? Ops::row(mid, stride, width, s, r, &sum, &n) : width; j < width - 1; ++j) {
            const Sample *p  = mid + j;
            const int32_t tl = p[-stride - 1], t = p[-stride], tr = p[-stride + 1];
            const int32_t l = p[-1], c = p[0], rt = p[1];
            const int32_t bl = p[stride - 1], b = p[stride], br = p[stride + 1];
            const int32_t gx = 2 * (l - rt) + tl + bl - tr - br;
            const int32_t gy = 2 * (t - b) + tl + tr - bl - br;
            if (((r + abs(gx) + abs(gy)) >> s) < kGradientLimit) {
                const int32_t lap = 4 * c - 2 * (t + b + l + rt) + tl + tr + bl + br;
                ++n;
                sum += (r + abs(lap)) >> s;
            }
        }
    }
    if (n < kMinSamples)
        return RYX_NO_NOISE_ESTIMATE;
    return (int32_t)((sum * kSqrtHalfPiFp16) / (6 * n));
}

} // namespace noise_walk
} // namespace ryx

#endif
