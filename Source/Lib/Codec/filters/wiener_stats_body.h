/*
 * Wiener statistics for the SIMD levels: M and H of the scalar kernels,
 * exactly, with a fraction of the products. Only the first block-row of H
 * (row 0 and the left edges of its blocks) and M are summed over the whole
 * unit; every other entry follows from one already known by moving the
 * window one column (H[(i+1,a)][(j+1,b)] = H[(i,a)][(j,b)] plus the column
 * entering on the right, minus the one leaving on the left) or one row. All
 * sums are exact integers, so the order of summation does not matter.
 *
 * Each level supplies its lane operations (`Ops`): a vector of 16-bit
 * samples, a multiply-add of adjacent pairs into 32-bit lanes, a tail mask
 * and a 64-bit sum of the 32-bit lanes. Internal linkage: every level
 * compiles its own copy with its own flags.
 */
#ifndef RYX_WIENER_STATS_BODY_H
#define RYX_WIENER_STATS_BODY_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "base/ryx_malloc.h"
#include "filters/restoration_search.h"
#include "filters/restoration_simd.h"

namespace {
namespace wiener_stats {

/* One block per thread, grown as units need it and freed with the thread:
 * the kernel's arguments have no failure result. */
struct Scratch {
    int16_t *p    = nullptr;
    size_t   size = 0;
    ~Scratch() { ryx_free(p); }
    // A failure is not reported: the caller runs the scalar kernel instead.
    int16_t *get(size_t n) {
        if (n > size) {
            ryx_free(p);
            p    = static_cast<int16_t *>(ryx_malloc_at(n * sizeof(int16_t), nullptr, 0));
            size = p ? n : 0;
        }
        return p;
    }
};

/* Sum over `rows` rows of p[x] * q[x], x < w: exact. The 32-bit lanes are
 * emptied into the 64-bit total every `chunk` rows, before they can
 * overflow. Reads whole vectors: up to Ops::kLanes - 1 samples past w of
 * both rows (inside the scratch); the lanes past w multiply a masked zero. */
template <class Ops>
int64_t block_dot(
    const int16_t *p, ptrdiff_t ps, const int16_t *q, ptrdiff_t qs, int32_t w, int32_t rows, int32_t chunk) {
    using V             = typename Ops::V;
    const int32_t full  = w / Ops::kLanes * Ops::kLanes;
    const V       tail  = Ops::tail_mask(w - full);
    int64_t       total = 0;
    for (int32_t y0 = 0; y0 < rows; y0 += chunk) {
        const int32_t y1  = y0 + chunk < rows ? y0 + chunk : rows;
        V             acc = Ops::zero();
        for (int32_t y = y0; y < y1; ++y) {
            const int16_t *a = p + y * ps, *b = q + y * qs;
            int32_t        x = 0;
            for (; x < full; x += Ops::kLanes) acc = Ops::add32(acc, Ops::madd(Ops::load(a + x), Ops::load(b + x)));
            if (x < w)
                acc = Ops::add32(acc, Ops::madd(Ops::and_(Ops::load(a + x), tail), Ops::load(b + x)));
        }
        total += Ops::sum64(acc);
    }
    return total;
}

template <class S> S mean_of(const S *s, ptrdiff_t stride, int32_t w, int32_t h) {
    uint64_t sum = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) sum += s[y * stride + x];
    return (S)(sum / (uint64_t)((int64_t)w * h));
}

/* Statistics of one unit into M and the upper triangle of H (the scalar
 * kernels' numbering: tap (kc, kr) at kc * win + kr). `max_abs` bounds the
 * mean-removed samples. False when the scratch cannot be had. */
template <class Ops, class S>
bool stats(int32_t win, const S *dgd, const S *src, int32_t h_start, int32_t h_end, int32_t v_start, int32_t v_end,
    int32_t dgd_stride, int32_t src_stride, int64_t *M, int64_t *H, int64_t max_abs) {
    const int32_t w = h_end - h_start, h = v_end - v_start, half = win / 2, n = win * win;
    const int32_t L = Ops::kLanes;
    // Rows of d hold w + 2 * half samples, rows of s w; both padded to whole
    // vectors plus the window's reach, so that every load stays inside.
    const ptrdiff_t             pd = ((w + 2 * half + L - 1) / L + 1) * L, ps = ((w + L - 1) / L) * L;
    const int32_t               dh = h + 2 * half;
    static thread_local Scratch scratch;
    int16_t                    *d = scratch.get((size_t)pd * dh + (size_t)ps * h + 2 * (size_t)L);
    if (!d)
        return false;
    int16_t *s = d + pd * dh;

    const S avg = mean_of(dgd + (ptrdiff_t)v_start * dgd_stride + h_start, dgd_stride, w, h);
    for (int32_t y = 0; y < dh; ++y) {
        const S *row = dgd + (ptrdiff_t)(v_start - half + y) * dgd_stride + h_start - half;
        int16_t *o   = d + y * pd;
        for (int32_t x = 0; x < w + 2 * half; ++x) o[x] = (int16_t)((int32_t)row[x] - (int32_t)avg);
        memset(o + w + 2 * half, 0, (size_t)(pd - w - 2 * half) * sizeof(int16_t));
    }
    for (int32_t y = 0; y < h; ++y) {
        const S *row = src + (ptrdiff_t)(v_start + y) * src_stride + h_start;
        int16_t *o   = s + y * ps;
        for (int32_t x = 0; x < w; ++x) o[x] = (int16_t)((int32_t)row[x] - (int32_t)avg);
        memset(o + w, 0, (size_t)(ps - w) * sizeof(int16_t));
    }
    memset(s + ps * h, 0, 2 * (size_t)L * sizeof(int16_t));

    // Rows per emptying of the 32-bit lanes: each lane takes two products a
    // step, one step per vector of a row.
    const int64_t steps = (w + L - 1) / L, per_row = 2 * steps * max_abs * max_abs;
    if (per_row > INT32_MAX)
        return false;
    const int64_t chunk64 = per_row ? INT32_MAX / per_row : h;
    const int32_t chunk   = chunk64 < 1 ? 1 : chunk64 > h ? (h ? h : 1) : (int32_t)chunk64;

    auto D   = [&](int32_t y, int32_t x) -> int64_t { return d[y * pd + x]; };
    auto idx = [&](int32_t i, int32_t a, int32_t j, int32_t b) { return (i * win + a) * n + j * win + b; };
    // Column entering on the right minus the column leaving on the left.
    auto col_delta = [&](int32_t i, int32_t j, int32_t a, int32_t b) {
        int64_t sum = 0;
        for (int32_t y = 0; y < h; ++y) sum += D(y + a, w + i) * D(y + b, w + j) - D(y + a, i) * D(y + b, j);
        return sum;
    };
    // Row entering at the bottom minus the row leaving at the top.
    auto row_delta = [&](int32_t i, int32_t j, int32_t a, int32_t b) {
        return block_dot<Ops>(d + (h + a) * pd + i, pd, d + (h + b) * pd + j, pd, w, 1, 1) -
            block_dot<Ops>(d + a * pd + i, pd, d + b * pd + j, pd, w, 1, 1);
    };

    // Summed whole: M and row 0 of H, then the left edges of the top
    // block-row's squares.
    for (int32_t j = 0; j < win; ++j)
        for (int32_t b = 0; b < win; ++b) {
            M[j * win + b]     = block_dot<Ops>(s, ps, d + b * pd + j, pd, w, h, chunk);
            H[idx(0, 0, j, b)] = block_dot<Ops>(d, pd, d + b * pd + j, pd, w, h, chunk);
        }
    for (int32_t j = 1; j < win; ++j)
        for (int32_t a = 1; a < win; ++a) H[idx(0, a, j, 0)] = block_dot<Ops>(d + a * pd, pd, d + j, pd, w, h, chunk);
    // Top edges of the diagonal blocks, top and left edges of the squares,
    // each from the block up and to the left.
    for (int32_t i = 1; i < win; ++i) {
        for (int32_t b = 0; b < win; ++b)
            H[idx(i, 0, i, b)] = H[idx(i - 1, 0, i - 1, b)] + col_delta(i - 1, i - 1, 0, b);
        for (int32_t j = i + 1; j < win; ++j) {
            for (int32_t b = 0; b < win; ++b)
                H[idx(i, 0, j, b)] = H[idx(i - 1, 0, j - 1, b)] + col_delta(i - 1, j - 1, 0, b);
            for (int32_t a = 1; a < win; ++a)
                H[idx(i, a, j, 0)] = H[idx(i - 1, a, j - 1, 0)] + col_delta(i - 1, j - 1, a, 0);
        }
    }
    // The inside of every block from the entry up and to the left.
    for (int32_t i = 0; i < win; ++i)
        for (int32_t j = i; j < win; ++j)
            for (int32_t a = 1; a < win; ++a)
                for (int32_t b = i == j ? a : 1; b < win; ++b)
                    H[idx(i, a, j, b)] = H[idx(i, a - 1, j, b - 1)] + row_delta(i, j, a - 1, b - 1);
    return true;
}

inline void mirror(int32_t n, int64_t *H) {
    for (int32_t k = 0; k < n; ++k)
        for (int32_t l = k + 1; l < n; ++l) H[l * n + k] = H[k * n + l];
}

inline bool served(int32_t win, int32_t h_start, int32_t h_end, int32_t v_start, int32_t v_end) {
    return (win == 3 || win == 5 || win == 7) && h_end > h_start && v_end > v_start;
}

/* The two entries of a level. */
template <class Ops>
void compute_stats(int32_t win, const uint8_t *dgd, const uint8_t *src, int32_t h_start, int32_t h_end, int32_t v_start,
    int32_t v_end, int32_t dgd_stride, int32_t src_stride, int64_t *M, int64_t *H) {
    if (!served(win, h_start, h_end, v_start, v_end) ||
        !stats<Ops, uint8_t>(win, dgd, src, h_start, h_end, v_start, v_end, dgd_stride, src_stride, M, H, 255)) {
        ryx_av1_compute_stats_c(win, dgd, src, h_start, h_end, v_start, v_end, dgd_stride, src_stride, M, H);
        return;
    }
    mirror(win * win, H);
}

template <class Ops>
void compute_stats_highbd(int32_t win, const uint8_t *dgd8, const uint8_t *src8, int32_t h_start, int32_t h_end,
    int32_t v_start, int32_t v_end, int32_t dgd_stride, int32_t src_stride, int64_t *M, int64_t *H, int32_t bit_depth) {
    // 12-bit windows overflow the 32-bit lanes within a row: left to the scalar
    // kernel.
    const bool ok = (bit_depth == 8 || bit_depth == 10) && served(win, h_start, h_end, v_start, v_end) &&
        stats<Ops, uint16_t>(win, (const uint16_t *)((uintptr_t)dgd8 << 1), (const uint16_t *)((uintptr_t)src8 << 1),
            h_start, h_end, v_start, v_end, dgd_stride, src_stride, M, H, (1 << bit_depth) - 1);
    if (!ok) {
        ryx_av1_compute_stats_highbd_c(
            win, dgd8, src8, h_start, h_end, v_start, v_end, dgd_stride, src_stride, M, H, bit_depth);
        return;
    }
    const int32_t n = win * win;
    if (bit_depth == 10)
        for (int32_t k = 0; k < n; ++k) {
            M[k] /= 4;
            for (int32_t l = k; l < n; ++l) H[k * n + l] /= 4;
        }
    mirror(n, H);
}

} // namespace wiener_stats
} // namespace

#endif
