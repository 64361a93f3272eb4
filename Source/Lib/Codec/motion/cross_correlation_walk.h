/*
 * The cross-correlation of two windows, shared by the scalar kernel and the
 * instruction-set levels: the four window sums are exact integers (a level
 * supplies Ops::sums for windows of side at most Ops::kMaxSide, wider ones
 * are summed here), and the result is computed from them in one order.
 */
#ifndef RYX_CROSS_CORRELATION_WALK_H
#define RYX_CROSS_CORRELATION_WALK_H

#include <stddef.h>
#include <stdint.h>

namespace ryx {
namespace cross_correlation {

struct Sums {
    int64_t a, b, bb, ab;
};

template <class Ops>
inline Sums scalar_sums(const uint8_t *a, int32_t sa, const uint8_t *b, int32_t sb, int32_t side) {
    Sums s{0, 0, 0, 0};
    for (int32_t i = 0; i < side; ++i)
        for (int32_t j = 0; j < side; ++j) {
            const int64_t u = a[(ptrdiff_t)i * sa + j], v = b[(ptrdiff_t)i * sb + j];
            s.a += u, s.b += v, s.bb += v * v, s.ab += u * v;
        }
    return s;
}

template <class Ops>
inline double correlate(const uint8_t *im1, int32_t stride1, int32_t x1, int32_t y1, const uint8_t *im2,
                        int32_t stride2, int32_t x2, int32_t y2, int32_t window) {
    const int32_t  h    = (window - 1) / 2, side = 2 * h + 1;
    const uint8_t *a    = im1 + (ptrdiff_t)(y1 - h) * stride1 + x1 - h;
    const uint8_t *b    = im2 + (ptrdiff_t)(y2 - h) * stride2 + x2 - h;
    const Sums     s    = side <= Ops::kMaxSide ? Ops::sums(a, stride1, b, stride2, side)
                                                : scalar_sums<Ops>(a, stride1, b, stride2, side);
    // 64 bits: N * S_ab and S_a * S_b pass 2^31 at window side 15.
    const int64_t n   = (uint8_t)(window * window);
    const int64_t cov = n * s.ab - s.a * s.b;
    if (cov < 0)
        return 0.0;
    const double c = (double)cov;
    return (c * c) / (double)(n * s.bb - s.b * s.b);
}

} // namespace cross_correlation
} // namespace ryx

#endif
