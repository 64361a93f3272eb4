/*
 * The block walks of the high-bit-depth DC, V, H and SMOOTH predictors,
 * shared by the instruction-set levels. Each level supplies, for a vector V
 * of kLanes 16-bit lanes:
 *
 *   load<N>(p), store<N>(p, v)   N samples at the low end (N <= kLanes),
 *   sum<N>(p)                    the sum of the N samples p[0..N-1],
 *   widen<N>(w)                  N 8-bit weights as 16-bit lanes,
 *   splat(x)                     x in every 16-bit lane,
 *   pair(lo, hi)                 lo | hi << 16 in every 32-bit lane,
 *   unpacklo, unpackhi, madd     as the 16-bit interleaves and the signed
 *                                multiply-add into 32-bit lanes,
 *   round_shift<S>(v, r)         (v + r) >> S in 32-bit lanes,
 *   pack(lo, hi)                 the results of the unpacklo and unpackhi
 *                                halves back into 16-bit lanes in order.
 *
 * Samples have at most 12 bits and weights at most 256, so the products
 * and their sums stay far inside signed 32-bit lanes. Every walk reads only
 * the edge samples its mode uses and writes exactly the W x H block.
 */
#ifndef RYX_INTRA_PRED_HIGHBD_LANES_H
#define RYX_INTRA_PRED_HIGHBD_LANES_H

#include <stddef.h>
#include <stdint.h>

#include "prediction/intra_prediction.h"

namespace ryx {
namespace intra_hbd_lanes {

constexpr int chunk(int n, int lanes) { return n < lanes ? n : lanes; }

template <class L, int N> inline uint32_t side_sum(const uint16_t *p) {
    constexpr int c = chunk(N, L::kLanes);
    uint32_t      s = 0;
    for (int k = 0; k < N; k += c) s += L::template sum<c>(p + k);
    return s;
}

template <class L, int W, int H> inline void fill(uint16_t *dst, ptrdiff_t stride, typename L::V v) {
    constexpr int c = chunk(W, L::kLanes);
    for (int i = 0; i < H; ++i, dst += stride)
        for (int k = 0; k < W; k += c) L::template store<c>(dst + k, v);
}

template <class L, int W, int H>
inline void dc(uint16_t *dst, ptrdiff_t stride, const uint16_t *above, const uint16_t *left, int32_t) {
    const uint32_t s = side_sum<L, W>(above) + side_sum<L, H>(left);
    fill<L, W, H>(dst, stride, L::splat((int)((s + (W + H) / 2) / (W + H))));
}

template <class L, int W, int H>
inline void dc_top(uint16_t *dst, ptrdiff_t stride, const uint16_t *above, const uint16_t *, int32_t) {
    fill<L, W, H>(dst, stride, L::splat((int)((side_sum<L, W>(above) + W / 2) / W)));
}

template <class L, int W, int H>
inline void dc_left(uint16_t *dst, ptrdiff_t stride, const uint16_t *, const uint16_t *left, int32_t) {
    fill<L, W, H>(dst, stride, L::splat((int)((side_sum<L, H>(left) + H / 2) / H)));
}

template <class L, int W, int H>
inline void dc_128(uint16_t *dst, ptrdiff_t stride, const uint16_t *, const uint16_t *, int32_t bd) {
    fill<L, W, H>(dst, stride, L::splat(128 << (bd - 8)));
}

template <class L, int W, int H>
inline void v(uint16_t *dst, ptrdiff_t stride, const uint16_t *above, const uint16_t *, int32_t) {
    constexpr int   c = chunk(W, L::kLanes), n = W / c;
    typename L::V row[n];
    for (int k = 0; k < n; ++k) row[k] = L::template load<c>(above + k * c);
    for (int i = 0; i < H; ++i, dst += stride)
        for (int k = 0; k < n; ++k) L::template store<c>(dst + k * c, row[k]);
}

template <class L, int W, int H>
inline void h(uint16_t *dst, ptrdiff_t stride, const uint16_t *, const uint16_t *left, int32_t) {
    constexpr int c = chunk(W, L::kLanes);
    for (int i = 0; i < H; ++i, dst += stride) {
        const typename L::V row = L::splat(left[i]);
        for (int k = 0; k < W; k += c) L::template store<c>(dst + k, row);
    }
}

// (a x + b y + r) >> S per lane, for lanes a and b and the weight pair
// (x, y) of every 32-bit lane of xy.
template <class L, int S>
inline typename L::V blend(typename L::V a, typename L::V b, typename L::V xy, typename L::V r) {
    return L::pack(L::template round_shift<S>(L::madd(L::unpacklo(a, b), xy), r),
                   L::template round_shift<S>(L::madd(L::unpackhi(a, b), xy), r));
}

// (wh[i] above[j] + (256 - wh[i]) bottom + ww[j] left[i] + (256 - ww[j])
// right + 256) >> 9: the column pairs (above[j], bottom) and weight pairs
// (ww[j], 256 - ww[j]) are set once, the row's pairs once per row.
template <class L, int W, int H>
inline void smooth(uint16_t *dst, ptrdiff_t stride, const uint16_t *above, const uint16_t *left, int32_t) {
    using V                = typename L::V;
    constexpr int  c       = chunk(W, L::kLanes), n = W / c;
    const uint8_t *wh      = ryx_smooth_weights() + H, *ww = ryx_smooth_weights() + W;
    const V        bottom  = L::splat(left[H - 1]);
    const V        k256    = L::splat(256);
    const V        round   = L::pair(256, 0);
    V              top_lo[n], top_hi[n], w_lo[n], w_hi[n];
    for (int k = 0; k < n; ++k) {
        const V a = L::template load<c>(above + k * c), w = L::template widen<c>(ww + k * c);
        const V rest = L::sub(k256, w);
        top_lo[k]    = L::unpacklo(a, bottom);
        top_hi[k]    = L::unpackhi(a, bottom);
        w_lo[k]      = L::unpacklo(w, rest);
        w_hi[k]      = L::unpackhi(w, rest);
    }
    for (int i = 0; i < H; ++i, dst += stride) {
        const V wv   = L::pair(wh[i], 256 - wh[i]);
        const V side = L::pair(left[i], above[W - 1]);
        for (int k = 0; k < n; ++k) {
            const V lo = L::add32(L::madd(top_lo[k], wv), L::madd(side, w_lo[k]));
            const V hi = L::add32(L::madd(top_hi[k], wv), L::madd(side, w_hi[k]));
            L::template store<c>(dst + k * c,
                                 L::pack(L::template round_shift<9>(lo, round), L::template round_shift<9>(hi, round)));
        }
    }
}

// (wh[i] above[j] + (256 - wh[i]) bottom + 128) >> 8.
template <class L, int W, int H>
inline void smooth_v(uint16_t *dst, ptrdiff_t stride, const uint16_t *above, const uint16_t *left, int32_t) {
    using V                = typename L::V;
    constexpr int  c       = chunk(W, L::kLanes), n = W / c;
    const uint8_t *wh      = ryx_smooth_weights() + H;
    const V        bottom  = L::splat(left[H - 1]);
    const V        round   = L::pair(128, 0);
    V              top[n];
    for (int k = 0; k < n; ++k) top[k] = L::template load<c>(above + k * c);
    for (int i = 0; i < H; ++i, dst += stride) {
        const V wv = L::pair(wh[i], 256 - wh[i]);
        for (int k = 0; k < n; ++k) L::template store<c>(dst + k * c, blend<L, 8>(top[k], bottom, wv, round));
    }
}

// (ww[j] left[i] + (256 - ww[j]) right + 128) >> 8.
template <class L, int W, int H>
inline void smooth_h(uint16_t *dst, ptrdiff_t stride, const uint16_t *above, const uint16_t *left, int32_t) {
    using V                = typename L::V;
    constexpr int  c       = chunk(W, L::kLanes), n = W / c;
    const uint8_t *ww      = ryx_smooth_weights() + W;
    const V        k256    = L::splat(256);
    const V        round   = L::pair(128, 0);
    V              w_lo[n], w_hi[n];
    for (int k = 0; k < n; ++k) {
        const V w = L::template widen<c>(ww + k * c);
        w_lo[k]   = L::unpacklo(w, L::sub(k256, w));
        w_hi[k]   = L::unpackhi(w, L::sub(k256, w));
    }
    for (int i = 0; i < H; ++i, dst += stride) {
        const V side = L::pair(left[i], above[W - 1]);
        for (int k = 0; k < n; ++k)
            L::template store<c>(dst + k * c,
                                 L::pack(L::template round_shift<8>(L::madd(side, w_lo[k]), round),
                                         L::template round_shift<8>(L::madd(side, w_hi[k]), round)));
    }
}

} // namespace intra_hbd_lanes
} // namespace ryx

#endif
