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

} // namespace variance_rows
} // namespace ryx

#endif
