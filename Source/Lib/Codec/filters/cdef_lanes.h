/*
 * The CDEF block filter and direction search, written once for the
 * instruction-set levels. A level supplies a lane type V (16-bit lanes,
 * every operation independent per 128-bit half) with
 *   kLanes                       number of 16-bit lanes,
 *   T                            its vector type,
 *   load(rows[], cols)           kLanes / cols rows of cols samples,
 *   store8/store16(rows[], v, cols, n)   the first n of those rows,
 *   set1, zero, add, sub, mullo, abs, sign, min, max, cmpeq, cmpgt,
 *   andnot, srai4, and srl(v, c) by a shift count c = count(n) of type C;
 * and for the direction search, per 128-bit half (one 8x8 block each):
 *   load_block_row(imgs[], stride, i), shift_up<n>, shift_down<n> (lanes),
 *   reverse8, reverse4_low (lanes 0..3 reversed, 4..7 zero), hadd,
 *   low_half / high_half (lanes 0..3 / 4..7 to 0..3, the rest zero),
 *   weighted_squares(v, w) (32-bit sums of v^2 w[lane]), add32 and
 *   sum32(v, cost, d), which sets cost[half][d] to the half's total;
 * for the distortion, an accumulator Dist with add(s, f, w) (the squared
 * differences of w = 4 or 8 samples) and total(); for the copy, widen(dst,
 * src) of kLanes bytes and widen8(dst, src).
 */
#ifndef RYX_CDEF_LANES_H
#define RYX_CDEF_LANES_H

#include <stdint.h>

#include "common/av1_tables.h"
#include "filters/cdef.h"

namespace ryx {
namespace cdef_lanes {

inline int32_t log2_floor(int32_t v) {
    int32_t n = -1;
    while (v) {
        v >>= 1;
        ++n;
    }
    return n;
}

inline int32_t damping_shift(int32_t strength, int32_t damping) {
    if (!strength)
        return 0;
    const int32_t s = damping - log2_floor(strength);
    return s < 0 ? 0 : s > 31 ? 31 : s;
}

/* Filters rows 0, step, 2 step, ... < rows of a block of cols (4 or 8)
 * columns: the scalar kernel's arithmetic on every lane, rows taken
 * kLanes / cols at a time (a short last group repeats its last
 * row, which is not stored). */
template <class V, int32_t cols>
void filter_rows(uint8_t *dst8, uint16_t *dst16, int32_t dstride, const uint16_t *in, int32_t pri, int32_t sec,
                 int32_t dir, int32_t pri_damping, int32_t sec_damping, int32_t rows, int32_t coeff_shift,
                 uint8_t row_step) {
    using T                 = typename V::T;
    constexpr int32_t group = V::kLanes / cols;
    const int32_t pt    = (pri >> coeff_shift) & 1;
    int32_t       off[12];
    T             strength[12], weight[12];
    typename V::C shift[12];
    const T       pri_s = V::set1(pri), sec_s = V::set1(sec);
    const int32_t ps = damping_shift(pri, pri_damping), ss = damping_shift(sec, sec_damping);
    for (int32_t k = 0; k < 2; ++k) {
        const int32_t d[3] = {dir, (dir + 2) & 7, (dir + 6) & 7};
        for (int32_t t = 0; t < 3; ++t) {
            const int32_t o = Cdef_Directions[d[t]][k][0] * CDEF_BSTRIDE + Cdef_Directions[d[t]][k][1];
            for (int32_t sgn = 0; sgn < 2; ++sgn) {
                const int32_t n = 6 * k + 2 * t + sgn;
                off[n]          = sgn ? -o : o;
                strength[n]     = t ? sec_s : pri_s;
                weight[n]       = V::set1(t ? Cdef_Sec_Taps[pt][k] : Cdef_Pri_Taps[pt][k]);
                shift[n]        = V::count(t ? ss : ps);
            }
        }
    }
    const T large = V::set1(CDEF_VERY_LARGE), zero = V::zero();
    for (int32_t i = 0; i < rows; i += group * row_step) {
        const uint16_t *src[group];
        int32_t         n = 0;
        for (int32_t r = 0; r < group; ++r) {
            const int32_t row = i + r * row_step;
            if (row < rows)
                n = r + 1;
            src[r] = in + (row < rows ? row : i + (n - 1) * row_step) * CDEF_BSTRIDE;
        }
        const T x  = V::load(src, cols);
        T       mx = x, mn = x, sum = zero;
        for (int32_t t = 0; t < 12; ++t) {
            const uint16_t *tap[group];
            for (int32_t r = 0; r < group; ++r) tap[r] = src[r] + off[t];
            const T v  = V::load(tap, cols);
            const T d  = V::sub(v, x);
            const T ad = V::abs(d);
            const T m  = V::max(zero, V::min(ad, V::sub(strength[t], V::srl(ad, shift[t]))));
            sum        = V::add(sum, V::mullo(V::sign(m, d), weight[t]));
            mx         = V::max(mx, V::andnot(V::cmpeq(v, large), v));
            mn         = V::min(mn, v);
        }
        // x + ((8 + sum - (sum < 0)) >> 4), within the taps' range.
        const T adj = V::srai4(V::add(V::add(sum, V::set1(8)), V::cmpgt(zero, sum)));
        const T y   = V::min(V::max(V::add(x, adj), mn), mx);
        if (dst8) {
            uint8_t *out[group];
            for (int32_t r = 0; r < group; ++r) out[r] = dst8 + (i + r * row_step) * dstride;
            V::store8(out, y, cols, n);
        } else {
            uint16_t *out[group];
            for (int32_t r = 0; r < group; ++r) out[r] = dst16 + (i + r * row_step) * dstride;
            V::store16(out, y, cols, n);
        }
    }
}

/* The block filter of the block types 4x4, 4x8, 8x4 and 8x8; returns its
 * row count. Other types and row step 0 go to the scalar kernel. */
template <class V>
int32_t filter_block(uint8_t *dst8, uint16_t *dst16, int32_t dstride, const uint16_t *in, int32_t pri, int32_t sec,
                     int32_t dir, int32_t pri_damping, int32_t sec_damping, int32_t bsize, int32_t coeff_shift,
                     uint8_t row_step) {
    if (!row_step || (unsigned)bsize > CDEF_BLOCK_8X8)
        return ryx_cdef_filter_block_c(dst8, dst16, dstride, in, pri, sec, dir, pri_damping, sec_damping, bsize,
                                       coeff_shift, row_step);
    const int32_t rows = (bsize == CDEF_BLOCK_4X8 || bsize == CDEF_BLOCK_8X8) ? 8 : 4;
    if (bsize == CDEF_BLOCK_8X4 || bsize == CDEF_BLOCK_8X8)
        filter_rows<V, 8>(dst8, dst16, dstride, in, pri, sec, dir, pri_damping, sec_damping, rows, coeff_shift,
                          row_step);
    else
        filter_rows<V, 4>(dst8, dst16, dstride, in, pri, sec, dir, pri_damping, sec_damping, rows, coeff_shift,
                          row_step);
    return rows;
}

/* Weights 840 / n of the partial lines: the straight directions' 15 sums
 * (lanes 0..7 and 8..14) and the oblique ones' 11 (lanes 0..10). */
const int32_t kDiagWeights[16]    = {840, 420, 280, 210, 168, 140, 120, 105, 120, 140, 168, 210, 280, 420, 840, 0};
const int32_t kObliqueWeights[16] = {420, 210, 140, 105, 105, 105, 105, 105, 140, 210, 420, 0, 0, 0, 0, 0};
const int32_t kFullWeights[16]    = {105, 105, 105, 105, 105, 105, 105, 105, 0, 0, 0, 0, 0, 0, 0, 0};

/* Adds v, moved up by S lanes, to the 16-lane line (lo, hi). */
template <class V, int S> inline void accumulate(typename V::T v, typename V::T &lo, typename V::T &hi) {
    lo = V::add(lo, V::template shift_up<S>(v));
    if (S)
        hi = V::add(hi, V::template shift_down<8 - S>(v));
}

template <class V, int I> struct Rows {
    /* The partial sums of rows I..7 of the 8x8 block(s). */
    static void add(const typename V::T *x, const typename V::T *h, typename V::T (*line)[2]) {
        accumulate<V, I>(x[I], line[0][0], line[0][1]);
        accumulate<V, I>(V::reverse8(x[I]), line[4][0], line[4][1]);
        accumulate<V, I>(h[I], line[1][0], line[1][1]);
        accumulate<V, I>(V::reverse4_low(h[I]), line[3][0], line[3][1]);
        if (I % 2 == 0) {
            const typename V::T r = V::add(x[I], x[I + 1]);
            accumulate<V, 3 - I / 2>(r, line[5][0], line[5][1]);
            accumulate<V, I / 2>(r, line[7][0], line[7][1]);
        }
        line[6][0] = V::add(line[6][0], x[I]);
        Rows<V, I + 1>::add(x, h, line);
    }
};
template <class V> struct Rows<V, 8> {
    static void add(const typename V::T *, const typename V::T *, typename V::T (*)[2]) {}
};

/* Directions and variances of kLanes / 8 blocks (imgs[b] in half b). */
template <class V>
void find_dir(const uint16_t *const *imgs, int32_t stride, int32_t coeff_shift, int32_t *dirs, int32_t *vars) {
    using T = typename V::T;
    T   x[8], h[8];
    const T bias = V::set1(128);
    for (int32_t i = 0; i < 8; ++i)
        x[i] = V::sub(V::srl(V::load_block_row(imgs, stride, i), V::count(coeff_shift)), bias);
    // Pair sums of each row: h[2k] and h[2k+1] in the low 4 lanes.
    T pairs[4], quads[2];
    for (int32_t k = 0; k < 4; ++k) {
        pairs[k]     = V::hadd(x[2 * k], x[2 * k + 1]);
        h[2 * k]     = V::low_half(pairs[k]);
        h[2 * k + 1] = V::high_half(pairs[k]);
    }
    quads[0]    = V::hadd(pairs[0], pairs[1]);
    quads[1]    = V::hadd(pairs[2], pairs[3]);
    const T row = V::hadd(quads[0], quads[1]); // line 2: the row sums
    T       line[8][2];
    for (auto &l : line) l[0] = l[1] = V::zero();
    Rows<V, 0>::add(x, h, line);
    line[2][0] = row;
    int32_t cost[2][8];
    for (int32_t d = 0; d < 8; ++d) {
        const int32_t *w = d == 2 || d == 6 ? kFullWeights : d % 2 ? kObliqueWeights : kDiagWeights;
        V::sum32(V::add32(V::weighted_squares(line[d][0], w), V::weighted_squares(line[d][1], w + 8)), cost, d);
    }
    for (int32_t b = 0; b < V::kLanes / 8; ++b) {
        int32_t best_dir = 0, best_cost = cost[b][0];
        for (int32_t d = 1; d < 8; ++d)
            if (cost[b][d] > best_cost) {
                best_cost = cost[b][d];
                best_dir  = d;
            }
        vars[b] = (best_cost - cost[b][(best_dir + 4) & 7]) >> 10;
        dirs[b] = best_dir;
    }
}

inline uint64_t scalar_distortion(const uint16_t *src, int32_t sstride, const uint16_t *filtered,
                                  const CdefList *dlist, int32_t count, int32_t bsize, int32_t coeff_shift,
                                  uint8_t row_step) {
    return ryx_compute_cdef_dist_16bit_c(src, sstride, filtered, dlist, count, bsize, coeff_shift, row_step);
}
inline uint64_t scalar_distortion(const uint8_t *src, int32_t sstride, const uint8_t *filtered, const CdefList *dlist,
                                  int32_t count, int32_t bsize, int32_t coeff_shift, uint8_t row_step) {
    return ryx_compute_cdef_dist_8bit_c(src, sstride, filtered, dlist, count, bsize, coeff_shift, row_step);
}

/* Sum of squared differences of rows 0, step, 2 step, ... of the listed
 * blocks (filtered: w x h per block, packed), shifted down by 2 coeff_shift;
 * row step 0 goes to the scalar kernel. */
template <class Dist, class S>
uint64_t distortion(const S *src, int32_t sstride, const S *filtered, const CdefList *dlist, int32_t count,
                    int32_t bsize, int32_t coeff_shift, uint8_t row_step) {
    if (!row_step)
        return scalar_distortion(src, sstride, filtered, dlist, count, bsize, coeff_shift, row_step);
    const int32_t w = (bsize == CDEF_BLOCK_8X4 || bsize == CDEF_BLOCK_8X8) ? 8 : 4;
    const int32_t h = (bsize == CDEF_BLOCK_4X8 || bsize == CDEF_BLOCK_8X8) ? 8 : 4;
    Dist          acc;
    for (int32_t i = 0; i < count; ++i) {
        const S *s = src + (dlist[i].by * h) * sstride + dlist[i].bx * w;
        const S *f = filtered + i * w * h;
        for (int32_t r = 0; r < h; r += row_step) acc.add(s + r * sstride, f + r * w, w);
    }
    return acc.total() >> (2 * coeff_shift);
}

/* v rows of h bytes widened to 16 bits. */
template <class V>
void copy_rect(uint16_t *dst, int32_t dstride, const uint8_t *src, int32_t sstride, int32_t v, int32_t h) {
    for (int32_t i = 0; i < v; ++i, dst += dstride, src += sstride) {
        int32_t j = 0;
        for (; j + V::kLanes <= h; j += V::kLanes) V::widen(dst + j, src + j);
        for (; j + 8 <= h; j += 8) V::widen8(dst + j, src + j);
        for (; j < h; ++j) dst[j] = src[j];
    }
}

/* The pair search (the empty range goes to the scalar kernel): the totals of every (luma, chroma) strength pair over
 * the filter blocks, W::kLanes chroma strengths at a time; each block adds
 * the smaller of the pair's distortion and its best among the chosen pairs.
 * W supplies 64-bit lanes: T, kLanes, set1, load, store, add and minu
 * (unsigned minimum). Writes the best pair (first in raster order) at
 * lev0/lev1[nb_strengths] and returns its total. */
template <class W>
uint64_t search_one_dual(int32_t *lev0, int32_t *lev1, int32_t nb_strengths, uint64_t **mse[2], int32_t sb_count,
                         int32_t start, int32_t end) {
    using T = typename W::T;
    if (start >= end)
        return ryx_search_one_dual_c(lev0, lev1, nb_strengths, mse, sb_count, start, end);
    alignas(64) static thread_local uint64_t tot[CDEF_MAX_CANDIDATES][CDEF_MAX_CANDIDATES];
    for (int32_t l = start; l < end; ++l)
        for (int32_t c = start; c < end; ++c) tot[l][c] = 0;
    for (int32_t b = 0; b < sb_count; ++b) {
        uint64_t best = (uint64_t)1 << 63;
        for (int32_t j = 0; j < nb_strengths; ++j) {
            const uint64_t v = mse[0][b][lev0[j]] + mse[1][b][lev1[j]];
            if (v < best)
                best = v;
        }
        const T         best_v = W::set1(best);
        const uint64_t *m1     = mse[1][b];
        for (int32_t l = start; l < end; ++l) {
            const uint64_t m0   = mse[0][b][l];
            const T        m0_v = W::set1(m0);
            int32_t        c    = start;
            for (; c + W::kLanes <= end; c += W::kLanes)
                W::store(&tot[l][c], W::add(W::load(&tot[l][c]), W::minu(W::add(m0_v, W::load(m1 + c)), best_v)));
            for (; c < end; ++c) {
                const uint64_t v = m0 + m1[c];
                tot[l][c] += v < best ? v : best;
            }
        }
    }
    uint64_t best_tot = tot[start][start];
    int32_t  best_l = start, best_c = start;
    for (int32_t l = start; l < end; ++l)
        for (int32_t c = start; c < end; ++c)
            if (tot[l][c] < best_tot) {
                best_tot = tot[l][c];
                best_l   = l;
                best_c   = c;
            }
    lev0[nb_strengths] = best_l;
    lev1[nb_strengths] = best_c;
    return best_tot;
}

} // namespace cdef_lanes
} // namespace ryx

#endif
