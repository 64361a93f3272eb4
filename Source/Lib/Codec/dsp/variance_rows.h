/*
 * The row walk of the block-variance kernels, shared by the instruction-set
 * levels: each level supplies an accumulator Acc with
 *   kLanes                  its number of 16-bit sum lanes,
 *   rows<W>()               rows taken by one step,
 *   step<W, kSum>(...)      adds the differences and squares of those rows,
 *   widen()                 moves the 16-bit sums into 32-bit lanes,
 *   sse_total(), sum_total().
 * A 16-bit lane takes at most 128 differences of magnitude 255 (32,640)
 * before it is widened, so rows go in groups of 128 kLanes / W.
 */
#ifndef RYX_VARIANCE_ROWS_H
#define RYX_VARIANCE_ROWS_H

#include <stddef.h>
#include <stdint.h>

namespace ryx {
namespace variance_rows {

constexpr int log2_of(uint32_t n) { return n == 1 ? 0 : 1 + log2_of(n / 2); }

template <class Acc, int W, int H, bool kSum>
inline void moments(const uint8_t *src, ptrdiff_t src_stride, const uint8_t *ref, ptrdiff_t ref_stride,
                    uint32_t *sse, int32_t *sum) {
    constexpr int kGroup = 128 * Acc::kLanes / W < H ? 128 * Acc::kLanes / W : H;
    constexpr int kRows  = Acc::template rows<W>();
    static_assert(H % kGroup == 0 && kGroup % kRows == 0, "whole groups of whole steps");
    Acc acc;
    for (int g = 0; g < H; g += kGroup) {
        for (int i = 0; i < kGroup; i += kRows, src += kRows * src_stride, ref += kRows * ref_stride)
            acc.template step<W, kSum>(src, src_stride, ref, ref_stride);
        if (kSum)
            acc.widen();
    }
    *sse = acc.sse_total();
    *sum = kSum ? acc.sum_total() : 0;
}

template <class Acc, int W, int H>
inline uint32_t variance(const uint8_t *src, int32_t src_stride, const uint8_t *ref, int32_t ref_stride,
                         uint32_t *sse) {
    int32_t sum;
    moments<Acc, W, H, true>(src, src_stride, ref, ref_stride, sse, &sum);
    // The square is never negative: the shift is the exact division by W * H.
    return *sse - (uint32_t)(((int64_t)sum * sum) >> log2_of(W * H));
}

/* The sum of squares of a 16x16 block, stored and returned. */
template <class Acc>
inline uint32_t mse16x16(const uint8_t *src, int32_t src_stride, const uint8_t *ref, int32_t ref_stride,
                         uint32_t *sse) {
    int32_t unused;
    moments<Acc, 16, 16, false>(src, src_stride, ref, ref_stride, sse, &unused);
    return *sse;
}

/*
 * Sub-pixel variance: the source interpolated with the two-tap bilinear
 * filter of eighth-sample offsets, first across (to one row more than the
 * block when a vertical pass follows), then down, measured against ref.
 * The level supplies a Blend with
 *   kWidest                 its widest row segment,
 *   blend<N>(a, b, k, dst)  dst[j] = (a[j] (128 - 16k) + b[j] 16k + 64) >> 7, j < N,
 * for N = 4, 8 and every power of two up to kWidest. An offset of 0 is the
 * identity and its pass is skipped: no column or row beyond the block is
 * read for it.
 */
template <class Blend, int W>
inline void blend_row(const uint8_t *a, const uint8_t *b, int k, uint8_t *dst) {
    constexpr int N = W < Blend::kWidest ? W : Blend::kWidest;
    for (int x = 0; x < W; x += N) Blend::template blend<N>(a + x, b + x, k, dst + x);
}

/* Interpolates into across/down as needed; rows and stride then give the
 * block to measure (the source itself at offsets (0, 0)). */
template <class Blend, int W, int H>
inline void subpel_block(const uint8_t *src, int32_t src_stride, int32_t xoffset, int32_t yoffset,
                         uint8_t (&across)[(H + 1) * W], uint8_t (&down)[H * W], const uint8_t **rows,
                         ptrdiff_t *stride) {
    *rows   = src;
    *stride = src_stride;
    if (xoffset) {
        const int n = yoffset ? H + 1 : H;
        for (int r = 0; r < n; ++r, src += src_stride)
            blend_row<Blend, W>(src, src + 1, xoffset, across + r * W);
        *rows   = across;
        *stride = W;
    }
    if (yoffset) {
        const uint8_t *p = *rows;
        for (int r = 0; r < H; ++r, p += *stride) blend_row<Blend, W>(p, p + *stride, yoffset, down + r * W);
        *rows   = down;
        *stride = W;
    }
}

template <class Acc, class Blend, int W, int H>
inline uint32_t subpel_variance(const uint8_t *src, int32_t src_stride, int32_t xoffset, int32_t yoffset,
                                const uint8_t *ref, int32_t ref_stride, uint32_t *sse) {
    alignas(32) uint8_t across[(H + 1) * W];
    alignas(32) uint8_t down[H * W];
    const uint8_t      *rows;
    ptrdiff_t           stride;
    subpel_block<Blend, W, H>(src, src_stride, xoffset, yoffset, across, down, &rows, &stride);
    return variance<Acc, W, H>(rows, (int32_t)stride, ref, ref_stride, sse);
}

/*
 * Sub-pixel variance from the strip kernels kW4, kW8, kW16 (returning the
 * sum, storing the square sum): widths 4 and 8 in one strip of their width,
 * wider blocks in strips of 16 columns and bands of at most 64 rows, whose
 * 16-bit sum lanes then stay exact.
 */
template <auto kW4, auto kW8, auto kW16> struct SubpelStrips {
    template <int W, int H>
    static uint32_t variance(const uint8_t *src, int32_t src_stride, int32_t xoffset, int32_t yoffset,
                             const uint8_t *ref, int32_t ref_stride, uint32_t *sse) {
        constexpr int   kStrip = W < 16 ? W : 16, kBand = H < 64 ? H : 64;
        constexpr auto  kernel = W == 4 ? kW4 : W == 8 ? kW8 : kW16;
        const ptrdiff_t ss = src_stride, rs = ref_stride;
        uint32_t        total = 0;
        int32_t         sum   = 0;
        for (int c = 0; c < W; c += kStrip)
            for (int r = 0; r < H; r += kBand) {
                uint32_t part = 0;
                sum += kernel(src + r * ss + c, ss, xoffset, yoffset, ref + r * rs + c, rs, kBand, &part);
                total += part;
            }
        *sse = total;
        return total - (uint32_t)(((int64_t)sum * sum) >> log2_of(W * H));
    }
};

} // namespace variance_rows
} // namespace ryx

/* The extern "C" entries of a level: the w x h block variance through
 * variance_rows::variance with the level's accumulator, the 10-bit one
 * through variance_rows::highbd_10_variance with the accumulator given last,
 * the w x h sub-pixel variance through the level's template impl<w, h>. */
#define RYX_VARIANCE_ENTRY(w, h, level, Acc)                                                                    \
    extern "C" uint32_t ryx_aom_variance##w##x##h##_##level(const uint8_t *src, int32_t src_stride,              \
                                                            const uint8_t *ref, int32_t ref_stride, uint32_t *sse) { \
        return ryx::variance_rows::variance<Acc, w, h>(src, src_stride, ref, ref_stride, sse);                 \
    }
#define RYX_HIGHBD_10_VARIANCE_ENTRY(w, h, level, ...)                                                          \
    extern "C" uint32_t ryx_aom_highbd_10_variance##w##x##h##_##level(const uint8_t *src, int32_t src_stride,   \
                                                                      const uint8_t *ref, int32_t ref_stride,   \
                                                                      uint32_t *sse) {                          \
        return ryx::variance_rows::highbd_10_variance<__VA_ARGS__, w, h>(src, src_stride, ref, ref_stride, sse); \
    }
#define RYX_SUBPEL_VARIANCE_ENTRY(w, h, level, impl)                                                            \
    extern "C" uint32_t ryx_aom_sub_pixel_variance##w##x##h##_##level(const uint8_t *src, int32_t src_stride,    \
                                                                      int32_t xoffset, int32_t yoffset,         \
                                                                      const uint8_t *ref, int32_t ref_stride,   \
                                                                      uint32_t *sse) {                          \
        return impl<w, h>(src, src_stride, xoffset, yoffset, ref, ref_stride, sse);                             \
    }

namespace ryx {
namespace variance_rows {

/*
 * 10-bit samples in 16-bit words: differences of at most 1023 in magnitude,
 * so 16-bit multiply-adds are exact and a 32-bit square lane takes up to
 * 4,104 squares. The level supplies an accumulator with
 *   rows<W>()                rows taken by one step,
 *   step<W>(a, as, b, bs)    adds the differences and squares of those rows,
 *   sse_total() (64-bit), sum_total(),
 * whose lanes take no more than 4,096 squares over a 128x128 block.
 */
template <class Acc, int W, int H>
inline void highbd_moments(const uint16_t *a, ptrdiff_t a_stride, const uint16_t *b, ptrdiff_t b_stride,
                           uint64_t *sse, int64_t *sum) {
    constexpr int kRows = Acc::template rows<W>();
    static_assert(H % kRows == 0, "whole steps");
    Acc acc;
    for (int i = 0; i < H; i += kRows, a += kRows * a_stride, b += kRows * b_stride)
        acc.template step<W>(a, a_stride, b, b_stride);
    *sse = acc.sse_total();
    *sum = acc.sum_total();
}

/* The variance of 10-bit blocks at 8-bit precision: sse and sum rounded
 * first, then sse - sum^2 / n, never below 0. The pointers hold the sample
 * addresses halved. */
template <class Acc, int W, int H>
inline uint32_t highbd_10_variance(const uint8_t *src, int32_t src_stride, const uint8_t *ref, int32_t ref_stride,
                                   uint32_t *sse) {
    uint64_t total;
    int64_t  sum;
    highbd_moments<Acc, W, H>((const uint16_t *)((uintptr_t)src << 1), src_stride,
                              (const uint16_t *)((uintptr_t)ref << 1), ref_stride, &total, &sum);
    *sse              = (uint32_t)((total + 8) >> 4);
    const int32_t s   = (int32_t)((sum + 2) >> 2);
    const int64_t var = (int64_t)*sse - (((int64_t)s * s) >> log2_of(W * H));
    return var >= 0 ? (uint32_t)var : 0;
}

/*
 * Any w x h of 16-bit samples with the scalar kernel's wrapping sums: 32-bit
 * differences and squares added modulo 2^32. The level's accumulator takes
 * kStep samples of a row per add(a, b); false (nothing computed) when the
 * width is not a multiple of it or the block is empty.
 */
template <class Acc>
inline bool wrapping_moments(const uint16_t *a, ptrdiff_t a_stride, const uint16_t *b, ptrdiff_t b_stride, int32_t w,
                             int32_t h, uint32_t *sse, int32_t *sum) {
    if (w <= 0 || h <= 0 || w % Acc::kStep)
        return false;
    Acc acc;
    for (int32_t i = 0; i < h; ++i, a += a_stride, b += b_stride)
        for (int32_t x = 0; x < w; x += Acc::kStep) acc.add(a + x, b + x);
    *sse = acc.sse_total();
    *sum = acc.sum_total();
    return true;
}

/*
 * OBMC distortion: at each sample m = (|wsrc - pre mask| + 2048) >> 12 with
 * the difference a wrapping 32-bit value, the SAD the sum of m, the variance
 * from the sums of signed m and of m^2, all modulo 2^32. The level's
 * accumulator takes N samples of a row per add<N, kVar>(pre, wsrc, mask),
 * N = 4 or its kStep; sums() gives (sum of m or signed m, sum of m^2).
 */
template <class Acc, int W, int H, bool kVar>
inline void obmc_moments(const uint8_t *pre, int32_t pre_stride, const int32_t *wsrc, const int32_t *mask,
                         uint32_t *sum, uint32_t *sse) {
    constexpr int N = W < Acc::kStep ? W : Acc::kStep;
    Acc           acc;
    for (int i = 0; i < H; ++i, pre += pre_stride, wsrc += W, mask += W)
        for (int x = 0; x < W; x += N) acc.template add<N, kVar>(pre + x, wsrc + x, mask + x);
    acc.sums(sum, sse);
}

template <class Acc, int W, int H>
inline uint32_t obmc_sad(const uint8_t *pre, int32_t pre_stride, const int32_t *wsrc, const int32_t *mask) {
    uint32_t sum, unused;
    obmc_moments<Acc, W, H, false>(pre, pre_stride, wsrc, mask, &sum, &unused);
    return sum;
}

template <class Acc, int W, int H>
inline uint32_t obmc_variance(const uint8_t *pre, int32_t pre_stride, const int32_t *wsrc, const int32_t *mask,
                              uint32_t *sse) {
    uint32_t sum;
    obmc_moments<Acc, W, H, true>(pre, pre_stride, wsrc, mask, &sum, sse);
    return *sse - (uint32_t)((uint64_t)((int64_t)(int32_t)sum * (int32_t)sum) >> log2_of(W * H));
}

template <class Acc, class Blend, int W, int H>
inline uint32_t obmc_subpel_variance(const uint8_t *pre, int32_t pre_stride, int32_t xoffset, int32_t yoffset,
                                     const int32_t *wsrc, const int32_t *mask, uint32_t *sse) {
    alignas(32) uint8_t across[(H + 1) * W];
    alignas(32) uint8_t down[H * W];
    const uint8_t      *rows;
    ptrdiff_t           stride;
    subpel_block<Blend, W, H>(pre, pre_stride, xoffset, yoffset, across, down, &rows, &stride);
    return obmc_variance<Acc, W, H>(rows, (int32_t)stride, wsrc, mask, sse);
}

} // namespace variance_rows
} // namespace ryx

#endif
