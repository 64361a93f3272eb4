/*
 * The Wiener statistics (M and H of the restoration search) written once over
 * a level's 32-bit lanes. Two neighbouring pixels travel together: each
 * 32-bit word holds one window entry of both (low and high 16 bits), so one
 * 16 x 16 -> 32-bit multiply-add adds both pixels' products. The source's
 * deviation is the entry after the window's, so its products are M. Sums
 * stay in 32-bit lanes for a bounded number of pixel pairs (at most 2 x
 * the largest squared deviation each) and then move to the 64-bit totals,
 * so every total is exact.
 *
 * Lane operations O: V, kLanes, load(const int32_t *), store(int32_t *, V),
 * zero(), set1(int32_t), madd(V, V), add32(V, V).
 */
#ifndef RYX_RESTORATION_STATS_LANES_H
#define RYX_RESTORATION_STATS_LANES_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "filters/restoration_search.h"

namespace restoration_stats {

constexpr int32_t kMaxEntries = 49 + 1; // the 7 x 7 window and the source
constexpr int32_t kPad        = 64;     // entries rounded up to whole vectors of any level

template <class S> S mean_of_rect(const S *s, int32_t h_start, int32_t h_end, int32_t v_start, int32_t v_end,
                                  int32_t stride) {
    uint64_t sum = 0;
    for (int32_t i = v_start; i < v_end; ++i)
        for (int32_t j = h_start; j < h_end; ++j) sum += s[(ptrdiff_t)i * stride + j];
    return (S)(sum / (uint64_t)((h_end - h_start) * (v_end - v_start)));
}

inline bool served(int32_t win, int32_t h_start, int32_t h_end, int32_t v_start, int32_t v_end) {
    return (win == 3 || win == 5 || win == 7) && h_end > h_start && v_end > v_start;
}

/* Upper triangle of H and M, unmirrored; max_dev bounds every deviation. */
template <class O, class S>
void accumulate(int32_t win, const S *dgd, const S *src, int32_t h_start, int32_t h_end, int32_t v_start,
                int32_t v_end, int32_t dgd_stride, int32_t src_stride, int64_t *M, int64_t *H, int32_t max_dev) {
    using V              = typename O::V;
    constexpr int32_t L  = O::kLanes;
    const int32_t     n  = win * win, half = win / 2, entries = n + 1;
    const S           avg = mean_of_rect(dgd, h_start, h_end, v_start, v_end, dgd_stride);
    // Pairs of pixels whose 32-bit sums cannot overflow.
    const int64_t     per_pair  = 2 * (int64_t)max_dev * max_dev;
    const int64_t     max_pairs = per_pair ? INT32_MAX / per_pair : INT32_MAX;

    alignas(64) int32_t pairs[kPad];       // entry k of both pixels
    alignas(64) int32_t acc[kMaxEntries][kPad];
    V                   sums[kMaxEntries][kPad / L];
    memset(M, 0, sizeof(*M) * n);
    memset(H, 0, sizeof(*H) * n * n);
    memset(pairs, 0, sizeof(pairs));
    for (int32_t k = 0; k < entries; ++k)
        for (int32_t b = 0; b < kPad / L; ++b) sums[k][b] = O::zero();
    int64_t pending = 0;

    auto flush = [&] {
        for (int32_t k = 0; k < entries; ++k) {
            for (int32_t b = k / L; b * L < entries; ++b) {
                O::store(acc[k] + b * L, sums[k][b]);
                sums[k][b] = O::zero();
            }
            for (int32_t l = k; l < n; ++l) H[k * n + l] += acc[k][l];
            if (k < n)
                M[k] += acc[k][n];
        }
        pending = 0;
    };
    // Offsets of the window's entries from the pixel: column-major, as M and H order them.
    ptrdiff_t offs[kMaxEntries];
    for (int32_t k = 0; k < n; ++k) offs[k] = (ptrdiff_t)(k % win - half) * dgd_stride + (k / win - half);
    auto pack = [](int32_t a, int32_t b) { return (int32_t)((uint32_t)(uint16_t)a | (uint32_t)(uint16_t)b << 16); };

    for (int32_t i = v_start; i < v_end; ++i) {
        const S *d = dgd + (ptrdiff_t)i * dgd_stride, *s = src + (ptrdiff_t)i * src_stride;
        for (int32_t j = h_start; j < h_end; j += 2) {
            if (j + 1 < h_end) {
                for (int32_t k = 0; k < n; ++k)
                    pairs[k] = pack((int32_t)d[j + offs[k]] - avg, (int32_t)d[j + 1 + offs[k]] - avg);
                pairs[n] = pack((int32_t)s[j] - avg, (int32_t)s[j + 1] - avg);
            } else {
                for (int32_t k = 0; k < n; ++k) pairs[k] = pack((int32_t)d[j + offs[k]] - avg, 0);
                pairs[n] = pack((int32_t)s[j] - avg, 0);
            }
            for (int32_t k = 0; k < entries; ++k) {
                const V yk = O::set1(pairs[k]);
                for (int32_t b = k / L; b * L < entries; ++b)
                    sums[k][b] = O::add32(sums[k][b], O::madd(yk, O::load(pairs + b * L)));
            }
            if (++pending == max_pairs)
                flush();
        }
    }
    if (pending)
        flush();
}

/* The kernels' entries: served calls through the body, the others through
 * the scalar kernel; the high-bit-depth totals divided as the scalar kernel
 * divides them, then both mirrored. */
template <class O>
void compute_stats(int32_t win, const uint8_t *dgd, const uint8_t *src, int32_t h_start, int32_t h_end,
                   int32_t v_start, int32_t v_end, int32_t dgd_stride, int32_t src_stride, int64_t *M, int64_t *H) {
    if (!served(win, h_start, h_end, v_start, v_end))
        return ryx_av1_compute_stats_c(win, dgd, src, h_start, h_end, v_start, v_end, dgd_stride, src_stride, M, H);
    accumulate<O>(win, dgd, src, h_start, h_end, v_start, v_end, dgd_stride, src_stride, M, H, 255);
    const int32_t n = win * win;
    for (int32_t k = 0; k < n; ++k)
        for (int32_t l = k + 1; l < n; ++l) H[l * n + k] = H[k * n + l];
}

/* dgd8 and src8 are halved addresses of 16-bit planes of bit_depth bits. */
template <class O>
void compute_stats_highbd(int32_t win, const uint8_t *dgd8, const uint8_t *src8, int32_t h_start, int32_t h_end,
                          int32_t v_start, int32_t v_end, int32_t dgd_stride, int32_t src_stride, int64_t *M,
                          int64_t *H, int32_t bit_depth) {
    if (!served(win, h_start, h_end, v_start, v_end) || bit_depth < 8 || bit_depth > 12)
        return ryx_av1_compute_stats_highbd_c(win, dgd8, src8, h_start, h_end, v_start, v_end, dgd_stride,
                                              src_stride, M, H, bit_depth);
    const uint16_t *dgd = reinterpret_cast<const uint16_t *>(reinterpret_cast<uintptr_t>(dgd8) << 1);
    const uint16_t *src = reinterpret_cast<const uint16_t *>(reinterpret_cast<uintptr_t>(src8) << 1);
    accumulate<O>(win, dgd, src, h_start, h_end, v_start, v_end, dgd_stride, src_stride, M, H,
                  (1 << bit_depth) - 1);
    const int32_t n   = win * win;
    const int64_t div = bit_depth == 12 ? 16 : bit_depth == 10 ? 4 : 1;
    for (int32_t k = 0; k < n; ++k) {
        M[k] /= div;
        for (int32_t l = k; l < n; ++l) H[k * n + l] /= div;
    }
    for (int32_t k = 0; k < n; ++k)
        for (int32_t l = k + 1; l < n; ++l) H[l * n + k] = H[k * n + l];
}

} // namespace restoration_stats

/* The extern "C" entries of a level whose lane operations are Ops. */
#define RYX_COMPUTE_STATS_ENTRIES(suffix)                                                                         \
    extern "C" void ryx_av1_compute_stats_##suffix(int32_t win, const uint8_t *dgd8, const uint8_t *src8,        \
                                                   int32_t h_start, int32_t h_end, int32_t v_start, int32_t v_end, \
                                                   int32_t dgd_stride, int32_t src_stride, int64_t *M, int64_t *H) { \
        restoration_stats::compute_stats<Ops>(win, dgd8, src8, h_start, h_end, v_start, v_end, dgd_stride,       \
                                              src_stride, M, H);                                                 \
    }                                                                                                            \
    extern "C" void ryx_av1_compute_stats_highbd_##suffix(                                                       \
        int32_t win, const uint8_t *dgd8, const uint8_t *src8, int32_t h_start, int32_t h_end, int32_t v_start,  \
        int32_t v_end, int32_t dgd_stride, int32_t src_stride, int64_t *M, int64_t *H, int32_t bit_depth) {      \
        restoration_stats::compute_stats_highbd<Ops>(win, dgd8, src8, h_start, h_end, v_start, v_end,            \
                                                     dgd_stride, src_stride, M, H, bit_depth);                   \
    }

#endif
