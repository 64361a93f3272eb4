/*
 * The Wiener convolution with the source added back, written once over a
 * level's lane operations: each 128-bit lane of a vector carries 8 columns
 * of one row, so a level with R lanes filters R rows per step. Both passes
 * use 16 x 16 -> 32-bit multiply-adds on tap pairs with 128 folded into the
 * centre tap; the horizontal pass keeps its even and odd outputs apart and
 * interleaves them before the 16-bit intermediate is stored.
 *
 * Lane operations O: V, kRows; load(p, stride, rows) (8 samples of each of
 * `rows` rows widened to 16 bits, lanes past `rows` repeat the last row),
 * store_im(p, stride, v, rows), store_out(p, stride, v, max, rows),
 * window<k>(lo, hi) (samples k..k+7 of the 16 in lo:hi), shift_hi(v)
 * (lane samples 1..7 to 0..6), set16, set32, madd, add32, sra32, unpack
 * lo/hi of 16 and 32 bits, packs32, min16, max16.
 */
#ifndef RYX_WIENER_LANES_H
#define RYX_WIENER_LANES_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "prediction/convolve_params.h"
#include "prediction/convolve_ref.h"

namespace wiener_lanes {

constexpr int32_t kPitch = 128;

/* Calls the vector body serves: widths in whole groups of 8, roundings that
 * keep the intermediate in signed 16 bits and the centre tap plus 128 in
 * 16 bits. Anything else goes to the scalar kernel. */
inline bool served(const int16_t *fx, const int16_t *fy, int32_t w, int32_t h, const ConvolveParams *cp,
                   int32_t bd) {
    const int32_t r0 = cp->first_round_bits, r1 = cp->second_round_bits;
    return w >= 8 && w <= 128 && (w & 7) == 0 && h >= 1 && h <= 128 && bd >= 1 && bd <= 15 && r0 >= 0 &&
        r0 <= 15 && bd + 8 - r0 <= 15 && r1 >= 1 && r1 + bd - 1 <= 30 && fx[3] <= INT16_MAX - 128 &&
        fy[3] <= INT16_MAX - 128;
}

/* The 32-bit word of taps 2p and 2p + 1, 128 added to tap 3. */
inline int32_t tap_pair(const int16_t *f, int p) {
    const int32_t a = f[2 * p] + (2 * p == 3 ? 128 : 0), b = f[2 * p + 1] + (2 * p + 1 == 3 ? 128 : 0);
    return (int32_t)((uint32_t)(uint16_t)a | (uint32_t)(uint16_t)b << 16);
}

template <class O, class S>
void convolve(const S *src, ptrdiff_t src_stride, S *dst, ptrdiff_t dst_stride, const int16_t *fx,
              const int16_t *fy, int32_t w, int32_t h, const ConvolveParams *cp, int32_t bd) {
    using V            = typename O::V;
    constexpr int32_t R = O::kRows;
    // Rows 3 above to 3 below the block, then R zero rows: the eighth tap's
    // row and the lanes of a last step below the block read them.
    alignas(64) int16_t im[(128 + 6 + R) * kPitch];
    const int32_t       r0 = cp->first_round_bits, r1 = cp->second_round_bits;
    const int32_t       im_h = h + 6;
    V                   hx[4], vy[4];
    for (int p = 0; p < 4; ++p) {
        hx[p] = O::set32(tap_pair(fx, p));
        vy[p] = O::set32(tap_pair(fy, p));
    }
    const V hround = O::set32((1 << (bd + 6)) + ((1 << r0) >> 1));
    const V vround = O::set32(((1 << r1) >> 1) - (1 << (r1 + bd - 1)));
    const V zero = O::set16(0), im_max = O::set16((int16_t)((1 << (bd + 8 - r0)) - 1));
    const V out_max = O::set16((int16_t)((1 << bd) - 1));

    const S *s = src - 3 * src_stride - 3;
    for (int32_t r = 0; r < im_h; r += R) {
        const int32_t rows = im_h - r < R ? im_h - r : R;
        const S      *row  = s + r * src_stride;
        for (int32_t x = 0; x < w; x += 8) {
            // Samples 0..14 from 3 left of the column: exactly what the taps read.
            const V lo   = O::load(row + x, src_stride, rows);
            const V hi   = O::shift_hi(O::load(row + x + 7, src_stride, rows));
            V       even = O::add32(O::madd(lo, hx[0]), O::madd(O::template window<2>(lo, hi), hx[1]));
            even = O::add32(even, O::add32(O::madd(O::template window<4>(lo, hi), hx[2]),
                                           O::madd(O::template window<6>(lo, hi), hx[3])));
            V odd = O::add32(O::madd(O::template window<1>(lo, hi), hx[0]),
                             O::madd(O::template window<3>(lo, hi), hx[1]));
            odd   = O::add32(odd, O::add32(O::madd(O::template window<5>(lo, hi), hx[2]),
                                         O::madd(O::template window<7>(lo, hi), hx[3])));
            even  = O::sra32(O::add32(even, hround), r0);
            odd   = O::sra32(O::add32(odd, hround), r0);
            V v   = O::packs32(O::unpacklo32(even, odd), O::unpackhi32(even, odd));
            v     = O::min16(O::max16(v, zero), im_max);
            O::store_im(im + r * kPitch + x, kPitch, v, rows);
        }
    }
    memset(im + im_h * kPitch, 0, sizeof(int16_t) * R * kPitch);

    for (int32_t y = 0; y < h; y += R) {
        const int32_t rows = h - y < R ? h - y : R;
        for (int32_t x = 0; x < w; x += 8) {
            const int16_t *col = im + y * kPitch + x;
            V              m[8];
            for (int k = 0; k < 8; ++k) m[k] = O::load(col + k * kPitch, kPitch, R);
            V lo = vround, hi = vround;
            for (int p = 0; p < 4; ++p) {
                lo = O::add32(lo, O::madd(O::unpacklo16(m[2 * p], m[2 * p + 1]), vy[p]));
                hi = O::add32(hi, O::madd(O::unpackhi16(m[2 * p], m[2 * p + 1]), vy[p]));
            }
            O::store_out(dst + y * dst_stride + x, dst_stride, O::packs32(O::sra32(lo, r1), O::sra32(hi, r1)),
                         out_max, rows);
        }
    }
}

/* The kernels' entries: the served calls through the body, the others
 * through the scalar kernel. */
template <class O>
void add_src(const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst, ptrdiff_t dst_stride, const int16_t *fx,
             const int16_t *fy, int32_t w, int32_t h, const ConvolveParams *cp) {
    if (!served(fx, fy, w, h, cp, 8))
        return ryx_av1_wiener_convolve_add_src_c(src, src_stride, dst, dst_stride, fx, fy, w, h, cp);
    convolve<O>(src, src_stride, dst, dst_stride, fx, fy, w, h, cp, 8);
}

/* src8 and dst8 are halved addresses of 16-bit planes. */
template <class O>
void highbd_add_src(const uint8_t *src8, ptrdiff_t src_stride, uint8_t *dst8, ptrdiff_t dst_stride,
                    const int16_t *fx, const int16_t *fy, int32_t w, int32_t h, const ConvolveParams *cp,
                    int32_t bd) {
    if (!served(fx, fy, w, h, cp, bd))
        return ryx_av1_highbd_wiener_convolve_add_src_c(src8, src_stride, dst8, dst_stride, fx, fy, w, h, cp, bd);
    const uint16_t *src = reinterpret_cast<const uint16_t *>(reinterpret_cast<uintptr_t>(src8) << 1);
    uint16_t       *dst = reinterpret_cast<uint16_t *>(reinterpret_cast<uintptr_t>(dst8) << 1);
    convolve<O>(src, src_stride, dst, dst_stride, fx, fy, w, h, cp, bd);
}

} // namespace wiener_lanes

#endif
