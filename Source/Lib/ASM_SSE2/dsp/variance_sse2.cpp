/*
 * Supplies the SSE2 inner steps of block variance and mean squared error, while the shared
 * variance_rows templates and entry macros drive them over a block. An accumulator type tells
 * through rows<W>() how many rows one step<W>() consumes, and the step adds their differences to
 * running totals that are read at the end. Acc does this for 8-bit samples, HighbdTiles for 16-bit
 * ones by way of square tile kernels. The sub-pixel entries use the Strips alias instead.
 */
#include <emmintrin.h>
#include <string.h>

#include "dsp/variance.h"
#include "dsp/variance_rows.h"
#include "dsp/variance_rows_sse.h"

namespace {

/* Width 4 takes two rows per step (side by side in one vector), wider
 * blocks one row of 8 or 16-byte loads, widened to 16 bits. */
struct Acc : SseSums {
    // Must agree with what step<W>() reads: load_4x2 takes two rows at width 4, so a driver
    // advancing by one row would count rows twice.
    template <int W> static constexpr int rows() { return W == 4 ? 2 : 1; }

    /* The low eight bytes of s and r. */
    template <bool kSum> void add8(__m128i s, __m128i r) {
        const __m128i z = _mm_setzero_si128();
        // Zero extension comes before the subtraction because a byte difference spans -255..255,
        // which needs a signed 16-bit lane.
        add_diff<kSum>(_mm_sub_epi16(_mm_unpacklo_epi8(s, z), _mm_unpacklo_epi8(r, z)));
    }
    template <bool kSum> void add16(__m128i s, __m128i r) {
        const __m128i z = _mm_setzero_si128();
        add8<kSum>(s, r);
        add_diff<kSum>(_mm_sub_epi16(_mm_unpackhi_epi8(s, z), _mm_unpackhi_epi8(r, z)));
    }
    template <int W, bool kSum> void step(const uint8_t *src, ptrdiff_t ss, const uint8_t *ref, ptrdiff_t rs) {
        static_assert(W == 4 || W == 8 || W % 16 == 0, "widths of whole vectors");
        if (W == 4) {
            add8<kSum>(load_4x2(src, ss), load_4x2(ref, rs));
        } else if (W == 8) {
            add8<kSum>(_mm_loadl_epi64((const __m128i *)src), _mm_loadl_epi64((const __m128i *)ref));
        } else {
            for (int x = 0; x < W; x += 16)
                add16<kSum>(_mm_loadu_si128((const __m128i *)(src + x)), _mm_loadu_si128((const __m128i *)(ref + x)));
        }
    }
};

/* The sub-pixel variances on the instruction-level strips. */
using Strips = ryx::variance_rows::SubpelStrips<ryx_aom_sub_pixel_variance_w4_sse2, ryx_aom_sub_pixel_variance_w8_sse2,
                                                ryx_aom_sub_pixel_variance_w16_sse2>;

/* 10-bit blocks in square tiles of 16, 8 or 4 samples (the largest that
 * fits both sides), summed by the tile kernels: squares in 64 bits, sums in
 * 32. */
extern "C" {
void ryx_aom_highbd_sum_sse_16x16_sse2(const uint16_t *src, int32_t src_stride, const uint16_t *ref,
                                       int32_t ref_stride, uint32_t *sse, int32_t *sum);
void ryx_aom_highbd_sum_sse_8x8_sse2(const uint16_t *src, int32_t src_stride, const uint16_t *ref, int32_t ref_stride,
                                     uint32_t *sse, int32_t *sum);
void ryx_aom_highbd_sum_sse_4x4_sse2(const uint16_t *src, int32_t src_stride, const uint16_t *ref, int32_t ref_stride,
                                     uint32_t *sse, int32_t *sum);
}

// T is the tile side, and a step covers T rows, so the block height has to be a multiple of T as
// well as the width; tile_of picks T to suit both.
template <int T> struct HighbdTiles {
    static_assert(T == 4 || T == 8 || T == 16, "tiles of the kernels");
    template <int W> static constexpr int rows() { return T; }

    // A 10-bit 128x128 block can reach 16384 * 1023^2, about 1.7 * 10^10, beyond 32 bits, whereas
    // its sum of differences stays within 16384 * 1023 = 16760832.
    uint64_t sse = 0;
    int32_t  sum = 0;

    template <int W> void step(const uint16_t *a, ptrdiff_t as, const uint16_t *b, ptrdiff_t bs) {
        static_assert(W % T == 0, "rows of whole tiles");
        auto *const tile = T == 16 ? ryx_aom_highbd_sum_sse_16x16_sse2
                           : T == 8 ? ryx_aom_highbd_sum_sse_8x8_sse2
                                    : ryx_aom_highbd_sum_sse_4x4_sse2;
        for (int x = 0; x < W; x += T) {
            // The kernel fills these per tile, and only the totals outlive the loop. One 10-bit
            // 16x16 tile gives at most 256 * 1023^2 = 267911424, which fits the 32-bit s.
            uint32_t s;
            int32_t  m;
            tile(a + x, (int32_t)as, b + x, (int32_t)bs, &s, &m);
            sse += s;
            sum += m;
        }
    }
    uint64_t sse_total() const { return sse; }
    int32_t  sum_total() const { return sum; }
};

// The shorter side decides: 64x16 gives 16, 16x8 gives 8 and 16x4 gives 4.
constexpr int tile_of(int w, int h) { return w < 16 || h < 16 ? (w < 8 || h < 8 ? 4 : 8) : 16; }
template <int W, int H> using HighbdAcc = HighbdTiles<tile_of(W, H)>;

} // namespace

#define RYX_DEFINE_VARIANCE_SSE2(w, h)                                                                           \
    RYX_VARIANCE_ENTRY(w, h, sse2, Acc) RYX_SUBPEL_VARIANCE_ENTRY(w, h, sse2, Strips::variance)
RYX_DSP_BLOCK_SIZES(RYX_DEFINE_VARIANCE_SSE2)
#undef RYX_DEFINE_VARIANCE_SSE2

extern "C" uint32_t ryx_aom_mse16x16_sse2(const uint8_t *src, int32_t src_stride, const uint8_t *ref,
                                          int32_t ref_stride, uint32_t *sse) {
    return ryx::variance_rows::mse16x16<Acc>(src, src_stride, ref, ref_stride, sse);
}

#define RYX_DEFINE_HIGHBD_VARIANCE_SSE2(w, h) RYX_HIGHBD_10_VARIANCE_ENTRY(w, h, sse2, HighbdAcc<w, h>)
RYX_HIGHBD_VARIANCE_SIZES_SSE2(RYX_DEFINE_HIGHBD_VARIANCE_SSE2)
#undef RYX_DEFINE_HIGHBD_VARIANCE_SSE2

/* The sum of squares of a 16x16 block of 16-bit words, not rounded. */
extern "C" void ryx_aom_highbd_8_mse16x16_sse2(const uint8_t *src, int32_t src_stride, const uint8_t *ref,
                                               int32_t ref_stride, uint32_t *sse) {
    uint64_t total;
    // The moments call delivers both totals, but the sum of differences is not needed for a plain
    // squared error and is dropped.
    int64_t  sum;
    ryx::variance_rows::highbd_moments<HighbdAcc<16, 16>, 16, 16>(ryx_samples_of_halved(src), src_stride,
                                                          ryx_samples_of_halved(ref), ref_stride, &total, &sum);
    *sse = (uint32_t)total;
}
