/*
 * The block walks of the 8-bit DC, V, H and PAETH predictors, shared by the
 * instruction-set levels. Each level supplies its lane arithmetic:
 *
 * Bytes (DC, V, H), a vector V of kBytes bytes with
 *   sum<N>(p)           the sum of the N bytes p[0..N-1] (N <= kBytes),
 *   load<N>(p)          N bytes into the low end of a vector,
 *   store<N>(p, v)      the low N bytes of v,
 *   splat(b)            b in every byte,
 *   splat4(left, v)     v[r] = left[r] in every byte, r = 0..3.
 *
 * Words (PAETH), a vector W of kLanes signed 16-bit lanes with
 *   widen<N>(p)         the N samples at p as words (N <= kLanes),
 *   splat(x), add, sub, abs, gt (all-ones where a > b), select(m, a, b)
 *   (a where m is set, else b), pack_store<N>(p, w) the low N words as samples.
 *
 * Every walk reads only the edge samples its mode uses (above[0..W-1],
 * left[0..H-1], and above[-1] for PAETH) and writes exactly the W x H block.
 */
#ifndef RYX_INTRA_PRED_LANES_H
#define RYX_INTRA_PRED_LANES_H

#include <stddef.h>
#include <stdint.h>

namespace ryx {
namespace intra_lanes {

constexpr int chunk(int n, int lanes) { return n < lanes ? n : lanes; }

template <class L, int N> inline uint32_t side_sum(const uint8_t *p) {
    constexpr int c = chunk(N, L::kBytes);
    uint32_t      s = 0;
    for (int k = 0; k < N; k += c) s += L::template sum<c>(p + k);
    return s;
}

template <class L, int W> inline void put_row(uint8_t *dst, typename L::V v) {
    constexpr int c = chunk(W, L::kBytes);
    for (int k = 0; k < W; k += c) L::template store<c>(dst + k, v);
}

template <class L, int W, int H> inline void fill(uint8_t *dst, ptrdiff_t stride, typename L::V v) {
    for (int i = 0; i < H; ++i, dst += stride) put_row<L, W>(dst, v);
}

// The rounded mean: (sum + n / 2) / n, as the scalar kernels take it.
template <class L, int W, int H> inline void dc(uint8_t *dst, ptrdiff_t stride, const uint8_t *above, const uint8_t *left) {
    const uint32_t s = side_sum<L, W>(above) + side_sum<L, H>(left);
    fill<L, W, H>(dst, stride, L::splat((uint8_t)((s + (W + H) / 2) / (W + H))));
}

template <class L, int W, int H> inline void dc_top(uint8_t *dst, ptrdiff_t stride, const uint8_t *above, const uint8_t *) {
    fill<L, W, H>(dst, stride, L::splat((uint8_t)((side_sum<L, W>(above) + W / 2) / W)));
}

template <class L, int W, int H> inline void dc_left(uint8_t *dst, ptrdiff_t stride, const uint8_t *, const uint8_t *left) {
    fill<L, W, H>(dst, stride, L::splat((uint8_t)((side_sum<L, H>(left) + H / 2) / H)));
}

template <class L, int W, int H> inline void dc_128(uint8_t *dst, ptrdiff_t stride, const uint8_t *, const uint8_t *) {
    fill<L, W, H>(dst, stride, L::splat(128));
}

template <class L, int W, int H> inline void v(uint8_t *dst, ptrdiff_t stride, const uint8_t *above, const uint8_t *) {
    constexpr int   c = chunk(W, L::kBytes), n = W / c;
    typename L::V row[n];
    for (int k = 0; k < n; ++k) row[k] = L::template load<c>(above + k * c);
    for (int i = 0; i < H; ++i, dst += stride)
        for (int k = 0; k < n; ++k) L::template store<c>(dst + k * c, row[k]);
}

template <class L, int W, int H> inline void h(uint8_t *dst, ptrdiff_t stride, const uint8_t *, const uint8_t *left) {
    static_assert(H % 4 == 0, "whole groups of four rows");
    for (int i = 0; i < H; i += 4, left += 4) {
        typename L::V rows[4];
        L::splat4(left, rows);
        for (int r = 0; r < 4; ++r, dst += stride) put_row<L, W>(dst, rows[r]);
    }
}

// PAETH: with base = above + left - corner, the neighbour nearest to base,
// left before above before the corner on ties. base - left = above - corner
// is fixed per column, base - above = left - corner per row.
// T is the sample type (8-bit, or high-bit-depth samples of at most 12 bits).
template <class L, int W, int H, class T>
inline void paeth(T *dst, ptrdiff_t stride, const T *above, const T *left) {
    using Wv              = typename L::W;
    constexpr int c = chunk(W, L::kLanes), n = W / c;
    const Wv      corner  = L::splat(above[-1]);
    const Wv      corner2 = L::splat(2 * above[-1]);
    Wv            top[n], to_left[n];
    for (int k = 0; k < n; ++k) {
        top[k]     = L::template widen<c>(above + k * c);
        to_left[k] = L::abs(L::sub(top[k], corner));
    }
    for (int i = 0; i < H; ++i, dst += stride) {
        const Wv side     = L::splat(left[i]);
        const Wv to_above = L::abs(L::sub(side, corner));
        for (int k = 0; k < n; ++k) {
            const Wv to_corner  = L::abs(L::sub(L::add(top[k], side), corner2));
            const Wv not_left   = L::orv(L::gt(to_left[k], to_above), L::gt(to_left[k], to_corner));
            const Wv corner_wins = L::gt(to_above, to_corner);
            const Wv rest        = L::select(corner_wins, corner, top[k]);
            L::template pack_store<c>(dst + k * c, L::select(not_left, rest, side));
        }
    }
}

} // namespace intra_lanes
} // namespace ryx

#endif
