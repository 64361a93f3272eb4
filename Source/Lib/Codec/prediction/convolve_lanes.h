/*
 * The wide-block bodies of the 8-bit sub-pixel convolutions, written once
 * over a level's lane operations. Each 128-bit lane carries 8 outputs of a
 * row (horizontal and 2-D passes, compound output) or 16 byte columns (the
 * vertical pass), so a level with L lanes takes 8L or 16L columns a step.
 *
 * Passes over 8-bit samples multiply byte pairs by halved coefficients (every
 * coefficient is even, so halving is exact and each fits a signed byte); for
 * the filters served (convolve_served.h) the halved sum S is exact in 16
 * bits. Every value then follows the scalar kernel's rounding:
 *   first-stage value - 2048 = (S + 2) >> 2,
 *   single 2-D pixel          = (vertical sum over those + 1024) >> 11,
 *   single horizontal pixel   = (S + 34) >> 6, vertical (S + 32) >> 6,
 *   compound value            = (S + 2) >> 2 + 6144 (copy: 16 p + 6144).
 * Each pass runs the tap pairs of its filter's tap class K (filter_tap_class:
 * 2, 4, 6 or 8) alone: taps 4 - K/2 .. 3 + K/2, the others being zero. The
 * pair products never saturate and every partial sum lies between the sums
 * of the negative and of the positive products, inside 16 bits for a served
 * filter, so dropping zero pairs and the order of the adds leave S exact.
 * The source is read at most where the scalar kernel reads it: 3 columns
 * before and 4 after the block, and K/2 - 1 rows before and K/2 after. The
 * callers check that the call is served and that its width is a whole
 * number of steps.
 *
 * Lane operations O: V, kLanes; load, store (a whole vector, unaligned),
 * load_widened (8L bytes to 16 bits), hwindow(s) (lane i: bytes
 * s + 8i - 3 .. s + 8i + 4, then s + 8i + 4 .. s + 8i + 11), lane_lows(d, v)
 * (stores the low 8 bytes of each lane, in lane order), in_order(lo, hi, &a,
 * &b) (the 16-bit values of a byte unpack's lo and hi halves as two vectors
 * in column order), set16, set32, zero, add16, add32, sub32, sra16<N>,
 * sra32<N>, sll16<N>, shuffle8, maddubs, madd, mullo32, unpacklo8/hi8, unpacklo16/hi16,
 * packs32, packus32, packus16.
 */
#ifndef RYX_CONVOLVE_LANES_H
#define RYX_CONVOLVE_LANES_H

#include <stddef.h>
#include <stdint.h>

#include <type_traits>

#include "prediction/convolve_params.h"
#include "prediction/convolve_ref.h"
#include "prediction/convolve_served.h"

namespace convolve_lanes {

constexpr int32_t kCompoundOffset = 6144; // 2^12 + 2^11 for the pair (3, 7)
constexpr int32_t kMaxSide        = 128;

/* First tap of class K's window. */
template <int K> constexpr int32_t kFirstTap = 4 - K / 2;

/* Runs f(std::integral_constant<int, K>) for tap class k. */
template <class F> void with_tap_class(int32_t k, const F &f) {
    switch (k) {
    case 2: f(std::integral_constant<int, 2>()); break;
    case 4: f(std::integral_constant<int, 4>()); break;
    case 6: f(std::integral_constant<int, 6>()); break;
    default: f(std::integral_constant<int, 8>()); break;
    }
}

/* The K/2 tap pairs (a, a + 1), a = kFirstTap<K> + 2k, of a phase in every
 * lane: halved, as the byte pair of each 16-bit element (byte passes), or
 * whole, in each 32-bit element (passes over the 16-bit intermediate). */
template <class O> struct Taps {
    typename O::V p[4];
};
template <class O, int K> Taps<O> tap_pairs(const InterpFilterParams *f, int32_t phase, bool halved) {
    const int16_t *t = filter_kernel_of_phase(f, phase & SUBPEL_MASK);
    Taps<O>        c;
    for (int32_t k = 0; k < K / 2; ++k) {
        const int32_t a = kFirstTap<K> + 2 * k;
        c.p[k] = halved ? O::set16(convolve8_half_pair(t, a))
                        : O::set32((int32_t)((uint32_t)(uint16_t)t[a] | (uint32_t)(uint16_t)t[a + 1] << 16));
    }
    return c;
}

/* Shuffles giving (window[j + a], window[j + a + 1]) for output j of each
 * lane and pair start a, window byte j sitting at position j for j <= 7 and
 * j + 1 above. */
template <class O, int K> struct HShuffles {
    typename O::V s[4];
    HShuffles() {
        for (int32_t k = 0; k < K / 2; ++k) {
            alignas(64) int8_t m[16 * O::kLanes];
            for (int32_t i = 0; i < 16 * O::kLanes; ++i) {
                const int32_t a = ((i & 15) >> 1) + kFirstTap<K> + 2 * k + (i & 1);
                m[i]            = (int8_t)(a <= 7 ? a : a + 1);
            }
            s[k] = O::load(m);
        }
    }
};

/* Sum of class K's pair products prod(k), k < K/2, in two chains. */
template <class O, int K, class P> typename O::V sum_pairs(const P &prod) {
    typename O::V a = prod(0);
    if constexpr (K >= 6)
        a = O::add16(a, prod(2));
    if constexpr (K == 2)
        return a;
    else {
        typename O::V b = prod(1);
        if constexpr (K == 8)
            b = O::add16(b, prod(3));
        return O::add16(a, b);
    }
}

/* Halved class-K sums of the windows of each lane (8 outputs a lane). */
template <class O, int K>
typename O::V hsum_window(typename O::V win, const HShuffles<O, K> &sh, const Taps<O> &c) {
    return sum_pairs<O, K>([&](int32_t k) { return O::maddubs(O::shuffle8(win, sh.s[k]), c.p[k]); });
}

/* Vertical class-K sums over K rows from s (the window's first row; stride
 * in elements): of bytes (halved taps, 16-bit sums of 16L columns; lo holds
 * the first 8 columns of each lane's 16) or of the 16-bit intermediate
 * (whole taps, 32-bit sums of 8L columns; lo holds the first 4 of each
 * lane's 8). */
template <class O, int K, class T>
void vsum(const T *s, ptrdiff_t stride, const Taps<O> &c, typename O::V *lo, typename O::V *hi) {
    constexpr bool words = sizeof(T) == 2;
    typename O::V  l = O::zero(), h = O::zero();
    for (int32_t k = 0; k < K / 2; ++k) {
        const typename O::V a = O::load(s + 2 * k * stride), b = O::load(s + (2 * k + 1) * stride);
        if (words) {
            l = O::add32(l, O::madd(O::unpacklo16(a, b), c.p[k]));
            h = O::add32(h, O::madd(O::unpackhi16(a, b), c.p[k]));
        } else {
            l = O::add16(l, O::maddubs(O::unpacklo8(a, b), c.p[k]));
            h = O::add16(h, O::maddubs(O::unpackhi8(a, b), c.p[k]));
        }
    }
    *lo = l;
    *hi = h;
}

/* Pixels of 8L signed 16-bit values in column order. */
template <class O> void store_pixels(uint8_t *d, typename O::V v) { O::lane_lows(d, O::packus16(v, v)); }

/* Compound output of 8L values in column order: the first prediction stores
 * them; the second averages with the buffer and writes pixels. */
template <class O> struct CompoundOut {
    using V = typename O::V;
    const ConvolveParams *cp;
    V                     w0, w1, bias;
    explicit CompoundOut(const ConvolveParams *p)
        : cp(p), w0(O::set32(p->first_weight)), w1(O::set32(p->second_weight)), bias(O::set32(kCompoundOffset - 8)) {}

    /* Pixels of buffer values d averaged with new values v: the low 8 bytes
     * of each lane hold the lane's pixels. */
    V average(V d, V v) const {
        const V z = O::zero();
        const V dl = O::unpacklo16(d, z), dh = O::unpackhi16(d, z);
        const V vl = O::unpacklo16(v, z), vh = O::unpackhi16(v, z);
        V       tl, th;
        if (cp->use_jnt_comp_avg) {
            tl = O::template sra32<4>(O::add32(O::mullo32(dl, w0), O::mullo32(vl, w1)));
            th = O::template sra32<4>(O::add32(O::mullo32(dh, w0), O::mullo32(vh, w1)));
        } else {
            tl = O::template sra32<1>(O::add32(dl, vl));
            th = O::template sra32<1>(O::add32(dh, vh));
        }
        tl         = O::template sra32<4>(O::sub32(tl, bias));
        th         = O::template sra32<4>(O::sub32(th, bias));
        const V o  = O::packs32(tl, th); // column order within each lane
        return O::packus16(o, o);
    }

    void put(V v, int32_t x, int32_t y, uint8_t *dst, int32_t dst_stride) const {
        uint16_t *b = cp->compound_buffer + (ptrdiff_t)y * cp->compound_stride + x;
        if (!cp->do_average)
            O::store(b, v);
        else
            O::lane_lows(dst + (ptrdiff_t)y * dst_stride + x, average(O::load(b), v));
    }
};

/* (S + 2) >> 2 + 6144: the compound value of a halved sum. */
template <class O> typename O::V compound_value(typename O::V s) {
    return O::add16(O::template sra16<2>(O::add16(s, O::set16(2))), O::set16(kCompoundOffset));
}

/* First stage of the 2-D kernels with a class-KX horizontal filter: `rows`
 * rows from src into im (stride w), each value the scalar first-stage value
 * minus 2048. */
template <class O, int KX>
void first_pass(const uint8_t *src, int32_t src_stride, int32_t w, int32_t rows, const InterpFilterParams *fx,
                int32_t px, int16_t *im) {
    const HShuffles<O, KX> sh;
    const Taps<O>          c   = tap_pairs<O, KX>(fx, px, true);
    const typename O::V    two = O::set16(2);
    for (int32_t r = 0; r < rows; ++r, src += src_stride, im += w)
        for (int32_t x = 0; x < w; x += 8 * O::kLanes)
            O::store(im + x, O::template sra16<2>(O::add16(hsum_window<O, KX>(O::hwindow(src + x), sh, c), two)));
}

/* Class-K vertical sums of h rows of w columns from s (the row of the
 * window's first tap; stride in elements), a vector of columns a step:
 * `emit(lo, hi, x, y)` gets them in the order of vsum. */
template <class O, int K, class T, class Emit>
void vertical_sums(const T *s, ptrdiff_t stride, int32_t w, int32_t h, const Taps<O> &c, const Emit &emit_) {
    const Emit emit = emit_; // a local copy stays in registers
    for (int32_t y = 0; y < h; ++y, s += stride)
        for (int32_t x = 0; x < w; x += (int32_t)(sizeof(typename O::V) / sizeof(T))) {
            typename O::V lo, hi;
            vsum<O, K>(s + x, stride, c, &lo, &hi);
            emit(lo, hi, x, y);
        }
}

/* Both stages; `emit(lo, hi, x, y)` gets the 32-bit vertical sums of 8L
 * columns. The first stage makes only the h + KY - 1 rows the vertical
 * class KY reads. */
template <class O, class Emit>
void two_passes(const uint8_t *src, int32_t src_stride, int32_t w, int32_t h, const InterpFilterParams *fx,
                const InterpFilterParams *fy, int32_t px, int32_t py, const Emit &emit) {
    alignas(64) int16_t im[(kMaxSide + SUBPEL_TAPS - 1) * kMaxSide];
    with_tap_class(filter_tap_class(fy->filter_table), [&](auto ky) {
        constexpr int KY = decltype(ky)::value;
        with_tap_class(filter_tap_class(fx->filter_table), [&](auto kx) {
            first_pass<O, decltype(kx)::value>(src - (KY / 2 - 1) * (ptrdiff_t)src_stride, src_stride, w,
                                               h + KY - 1, fx, px, im);
        });
        vertical_sums<O, KY>(im, w, w, h, tap_pairs<O, KY>(fy, py, false), emit);
    });
}

template <class O>
void convolve_2d_sr(const uint8_t *src, int32_t src_stride, uint8_t *dst, int32_t dst_stride, int32_t w, int32_t h,
                    const InterpFilterParams *fx, const InterpFilterParams *fy, int32_t px, int32_t py) {
    using V     = typename O::V;
    const V r   = O::set32(1024);
    two_passes<O>(src, src_stride, w, h, fx, fy, px, py, [=](V lo, V hi, int32_t x, int32_t y) {
        const V v = O::packs32(O::template sra32<11>(O::add32(lo, r)), O::template sra32<11>(O::add32(hi, r)));
        store_pixels<O>(dst + (ptrdiff_t)y * dst_stride + x, v);
    });
}

template <class O>
void jnt_convolve_2d(const uint8_t *src, int32_t src_stride, uint8_t *dst, int32_t dst_stride, int32_t w, int32_t h,
                     const InterpFilterParams *fx, const InterpFilterParams *fy, int32_t px, int32_t py,
                     const ConvolveParams *cp) {
    using V = typename O::V;
    const CompoundOut<O> out(cp);
    // (sum + 64) >> 7 + 6144 = (sum + 64 + 6144 * 128) >> 7
    const V r = O::set32(64 + kCompoundOffset * 128);
    two_passes<O>(src, src_stride, w, h, fx, fy, px, py, [=](V lo, V hi, int32_t x, int32_t y) {
        out.put(O::packus32(O::template sra32<7>(O::add32(lo, r)), O::template sra32<7>(O::add32(hi, r))), x, y,
                dst, dst_stride);
    });
}

/* Horizontal only: `emit(S, x, y)` gets 8L halved sums in column order. */
template <class O, class Emit>
void horizontal(const uint8_t *src, int32_t src_stride, int32_t w, int32_t h, const InterpFilterParams *fx,
                int32_t px, const Emit &emit_) {
    const Emit emit = emit_; // a local copy stays in registers
    with_tap_class(filter_tap_class(fx->filter_table), [&](auto kx) {
        constexpr int           KX = decltype(kx)::value;
        const HShuffles<O, KX>  sh;
        const Taps<O>           c = tap_pairs<O, KX>(fx, px, true);
        const uint8_t          *s = src;
        for (int32_t y = 0; y < h; ++y, s += src_stride)
            for (int32_t x = 0; x < w; x += 8 * O::kLanes)
                emit(hsum_window<O, KX>(O::hwindow(s + x), sh, c), x, y);
    });
}

template <class O>
void convolve_x_sr(const uint8_t *src, int32_t src_stride, uint8_t *dst, int32_t dst_stride, int32_t w, int32_t h,
                   const InterpFilterParams *fx, int32_t px) {
    const typename O::V k = O::set16(34);
    horizontal<O>(src, src_stride, w, h, fx, px, [=](typename O::V s, int32_t x, int32_t y) {
        store_pixels<O>(dst + (ptrdiff_t)y * dst_stride + x, O::template sra16<6>(O::add16(s, k)));
    });
}

template <class O>
void jnt_convolve_x(const uint8_t *src, int32_t src_stride, uint8_t *dst, int32_t dst_stride, int32_t w, int32_t h,
                    const InterpFilterParams *fx, int32_t px, const ConvolveParams *cp) {
    const CompoundOut<O> out(cp);
    horizontal<O>(src, src_stride, w, h, fx, px, [=](typename O::V s, int32_t x, int32_t y) {
        out.put(compound_value<O>(s), x, y, dst, dst_stride);
    });
}

/* Vertical only, 16L columns a step: `emit(lo, hi, x, y)` gets the halved
 * sums in the order of vsum. */
template <class O, class Emit>
void vertical(const uint8_t *src, int32_t src_stride, int32_t w, int32_t h, const InterpFilterParams *fy,
              int32_t py, const Emit &emit) {
    with_tap_class(filter_tap_class(fy->filter_table), [&](auto ky) {
        constexpr int KY = decltype(ky)::value;
        vertical_sums<O, KY>(src - (KY / 2 - 1) * (ptrdiff_t)src_stride, src_stride, w, h,
                             tap_pairs<O, KY>(fy, py, true), emit);
    });
}

template <class O>
void convolve_y_sr(const uint8_t *src, int32_t src_stride, uint8_t *dst, int32_t dst_stride, int32_t w, int32_t h,
                   const InterpFilterParams *fy, int32_t py) {
    using V     = typename O::V;
    const V k   = O::set16(32);
    vertical<O>(src, src_stride, w, h, fy, py, [=](V lo, V hi, int32_t x, int32_t y) {
        // Each lane of the pack: its 16 columns in order.
        O::store(dst + (ptrdiff_t)y * dst_stride + x,
                 O::packus16(O::template sra16<6>(O::add16(lo, k)), O::template sra16<6>(O::add16(hi, k))));
    });
}

template <class O>
void jnt_convolve_y(const uint8_t *src, int32_t src_stride, uint8_t *dst, int32_t dst_stride, int32_t w, int32_t h,
                    const InterpFilterParams *fy, int32_t py, const ConvolveParams *cp) {
    using V = typename O::V;
    const CompoundOut<O> out(cp);
    vertical<O>(src, src_stride, w, h, fy, py, [=](V lo, V hi, int32_t x, int32_t y) {
        V a, b;
        O::in_order(compound_value<O>(lo), compound_value<O>(hi), &a, &b);
        out.put(a, x, y, dst, dst_stride);
        out.put(b, x + 8 * O::kLanes, y, dst, dst_stride);
    });
}

/* Copies, 16L and 8L columns a step. */
template <class O>
void copy_sr(const uint8_t *src, int32_t src_stride, uint8_t *dst, int32_t dst_stride, int32_t w, int32_t h) {
    for (int32_t y = 0; y < h; ++y, src += src_stride, dst += dst_stride)
        for (int32_t x = 0; x < w; x += 16 * O::kLanes) O::store(dst + x, O::load(src + x));
}

template <class O>
void jnt_copy(const uint8_t *src, int32_t src_stride, uint8_t *dst, int32_t dst_stride, int32_t w, int32_t h,
              const ConvolveParams *cp) {
    const CompoundOut<O> out(cp);
    const typename O::V  offset = O::set16(kCompoundOffset);
    for (int32_t y = 0; y < h; ++y, src += src_stride)
        for (int32_t x = 0; x < w; x += 8 * O::kLanes)
            out.put(O::add16(O::template sll16<4>(O::load_widened(src + x)), offset), x, y, dst, dst_stride);
}

} // namespace convolve_lanes

#endif
