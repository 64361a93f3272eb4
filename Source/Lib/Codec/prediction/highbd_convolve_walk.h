/*
 * The 16-bit sample sub-pixel convolutions (single reference and compound)
 * written once over a lane type L; each instruction-set level supplies only
 * its lane arithmetic. Internal linkage: every level compiles its own copy.
 *
 * L is a struct of static functions over L::V holding L::kN 16-bit values
 * (kN / 2 32-bit ones): load/store of n 16-bit values (n = kN, or 2 and 4
 * for the 128-bit lanes), set32, add32, sub32, madd16, sra32, sll32, and,
 * or_, add16, packs32, min16, max16, unpack{lo,hi}{16,32}, zero.
 *
 * Every sum is formed in 32 bits exactly as the scalar kernel forms it. An
 * 8-tap sum of n outputs is the sum of 4 pair products: the even outputs
 * from loads at the pair's first tap, the odd ones from loads one sample
 * later; interleaving the two gives outputs 0-3 (| 8-11) in `lo` and 4-7
 * (| 12-15) in `hi`, the layout the vertical sums (rows interleaved) give as
 * well, and packing lo with hi restores the natural order. No sample outside
 * the scalar kernel's reach (3 before, 4 after) is read.
 *
 * The served calls are those whose every intermediate value provably stays
 * inside the range the vector form keeps exactly (16-bit intermediates,
 * 16-bit compound values); the check bounds them from the taps of the phase
 * and the bit depth. Every other call goes to the scalar kernel unchanged.
 */
#ifndef RYX_HIGHBD_CONVOLVE_WALK_H
#define RYX_HIGHBD_CONVOLVE_WALK_H

#include <emmintrin.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "prediction/convolve.h"
#include "prediction/convolve_served.h"

namespace {

/* Sums of the negative and positive taps of one phase. */
struct HbdTapBounds {
    int64_t neg, pos;
};

inline int hbd_tap_bounds(const InterpFilterParams *f, int32_t phase, HbdTapBounds *b) {
    if (!f || !f->filter_table || f->tap_count != SUBPEL_TAPS)
        return 0;
    const int16_t *t = filter_kernel_of_phase(f, phase & SUBPEL_MASK);
    b->neg = b->pos = 0;
    for (int32_t k = 0; k < SUBPEL_TAPS; ++k) (t[k] < 0 ? b->neg : b->pos) += t[k];
    // Keeps every 32-bit pair product sum over 16-bit values exact.
    return b->pos - b->neg <= 4096;
}

inline int64_t hbd_round64(int64_t x, int32_t n) { return (x + ((int64_t)1 << n >> 1)) >> n; }
inline int     hbd_in(int64_t lo, int64_t hi, int64_t min, int64_t max) { return lo >= min && hi <= max; }

/* Whether the vector form serves a 16-bit call; reads only what the scalar
 * kernel of the kind reads. Samples are at most 2^bd - 1. */
inline int hbd_convolve_served(enum ConvolveKind kind, int32_t w, int32_t h, const InterpFilterParams *fx,
                               const InterpFilterParams *fy, int32_t px, int32_t py, const ConvolveParams *cp,
                               int32_t bd) {
    if (!convolve_served_block(w, h) || (bd != 8 && bd != 10 && bd != 12))
        return 0;
    const int64_t max = ((int64_t)1 << bd) - 1;
    const int     compound = kind >= CONVOLVE_JNT_2D;
    HbdTapBounds  bx = {0, 0}, by = {0, 0};
    if (kind == CONVOLVE_Y_SR || kind == CONVOLVE_COPY_SR)
        return kind == CONVOLVE_COPY_SR || hbd_tap_bounds(fy, py, &by);
    const int32_t r0 = cp->first_round_bits, r1 = cp->second_round_bits;
    if (r0 < 0 || r0 > FILTER_BITS || r1 < 0 || r1 > 2 * FILTER_BITS - r0 || (compound && r1 > FILTER_BITS))
        return 0;
    if (compound && cp->do_average && cp->use_jnt_comp_avg &&
        (cp->first_weight < 0 || cp->first_weight > 256 || cp->second_weight < 0 || cp->second_weight > 256))
        return 0;
    if (kind == CONVOLVE_X_SR)
        return hbd_tap_bounds(fx, px, &bx);
    if (kind == CONVOLVE_JNT_COPY) {
        const int64_t ro = compound_round_offset(cp, bd);
        return hbd_in(ro, (max << compound_final_shift(cp)) + ro, 0, 65535);
    }
    if ((kind != CONVOLVE_JNT_Y && !hbd_tap_bounds(fx, px, &bx)) || (kind != CONVOLVE_JNT_X && !hbd_tap_bounds(fy, py, &by)))
        return 0;
    const int64_t ro = compound_round_offset(cp, bd);
    if (kind == CONVOLVE_JNT_X)
        return hbd_in(hbd_round64(bx.neg * max, r0) * ((int64_t)1 << (FILTER_BITS - r1)) + ro,
                      hbd_round64(bx.pos * max, r0) * ((int64_t)1 << (FILTER_BITS - r1)) + ro, 0, 65535);
    if (kind == CONVOLVE_JNT_Y)
        return hbd_in(hbd_round64(by.neg * max * ((int64_t)1 << (FILTER_BITS - r0)), r1) + ro,
                      hbd_round64(by.pos * max * ((int64_t)1 << (FILTER_BITS - r0)), r1) + ro, 0, 65535);
    // Two-dimensional: 16-bit intermediates, and 16-bit compound values.
    const int64_t base = (int64_t)1 << (bd + FILTER_BITS - 1);
    const int64_t im_lo = hbd_round64(base + bx.neg * max, r0), im_hi = hbd_round64(base + bx.pos * max, r0);
    if (!hbd_in(im_lo, im_hi, -32768, 32767))
        return 0;
    if (kind == CONVOLVE_2D_SR)
        return 1;
    const int64_t offset = (int64_t)1 << compound_offset_bits(cp, bd);
    return hbd_in(hbd_round64(offset + by.pos * im_lo + by.neg * im_hi, r1),
                  hbd_round64(offset + by.pos * im_hi + by.neg * im_lo, r1), 0, 65535);
}

/* The first statement of a 16-bit vector entry (RYX_HIGHBD_CONVOLVE_ARGS in scope). */
#define RYX_HIGHBD_CONVOLVE_SCALAR_UNLESS_SERVED(kind, scalar)                                                   \
    do {                                                                                                       \
        if (!hbd_convolve_served(kind, w, h, filter_params_x, filter_params_y, subpel_x_q4, subpel_y_q4,        \
                                 conv_params, bd)) {                                                           \
            scalar(src, src_stride, dst, dst_stride, w, h, filter_params_x, filter_params_y, subpel_x_q4,        \
                   subpel_y_q4, conv_params, bd);                                                              \
            return;                                                                                            \
        }                                                                                                      \
    } while (0)

/* 128-bit lanes (SSE2 instructions): 8 values, or the first 2 or 4. */
struct HbdLanes128 {
    typedef __m128i          V;
    static constexpr int32_t kN = 8;
    static V                 load(const void *p, int32_t n) {
        if (n == 8)
            return _mm_loadu_si128(static_cast<const __m128i *>(p));
        if (n == 4)
            return _mm_loadl_epi64(static_cast<const __m128i *>(p));
        int32_t v;
        memcpy(&v, p, 4);
        return _mm_cvtsi32_si128(v);
    }
    static void store(void *p, V v, int32_t n) {
        if (n == 8) {
            _mm_storeu_si128(static_cast<__m128i *>(p), v);
        } else if (n == 4) {
            _mm_storel_epi64(static_cast<__m128i *>(p), v);
        } else {
            const int32_t x = _mm_cvtsi128_si32(v);
            memcpy(p, &x, 4);
        }
    }
    /* n (2, 4 or 8) bytes. */
    static void store_bytes(void *p, V v, int32_t n) {
        if (n == 8) {
            _mm_storel_epi64(static_cast<__m128i *>(p), v);
        } else {
            const int32_t x = _mm_cvtsi128_si32(v);
            memcpy(p, &x, (size_t)n);
        }
    }
    static V packus16(V a, V b) { return _mm_packus_epi16(a, b); }
    static V set32(int32_t x) { return _mm_set1_epi32(x); }
    static V set16(int32_t x) { return _mm_set1_epi16((int16_t)x); }
    static V zero() { return _mm_setzero_si128(); }
    static V add32(V a, V b) { return _mm_add_epi32(a, b); }
    static V sub32(V a, V b) { return _mm_sub_epi32(a, b); }
    static V add16(V a, V b) { return _mm_add_epi16(a, b); }
    static V madd16(V a, V b) { return _mm_madd_epi16(a, b); }
    static V sra32(V a, int32_t n) { return _mm_sra_epi32(a, _mm_cvtsi32_si128(n)); }
    static V sll32(V a, int32_t n) { return _mm_sll_epi32(a, _mm_cvtsi32_si128(n)); }
    static V and_(V a, V b) { return _mm_and_si128(a, b); }
    static V or_(V a, V b) { return _mm_or_si128(a, b); }
    static V packs32(V a, V b) { return _mm_packs_epi32(a, b); }
    static V min16(V a, V b) { return _mm_min_epi16(a, b); }
    static V max16(V a, V b) { return _mm_max_epi16(a, b); }
    static V unpacklo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
    static V unpackhi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
    static V unpacklo32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
    static V unpackhi32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
};

/* 32-bit sums in the lo/hi layout, and their output forms. */
template <class L> struct HbdConv {
    typedef typename L::V V;

    /* Tap pairs (2k, 2k + 1) in every 32-bit lane. */
    static void pairs(const InterpFilterParams *f, int32_t phase, V c[4]) {
        const int16_t *t = filter_kernel_of_phase(f, phase & SUBPEL_MASK);
        for (int32_t k = 0; k < 4; ++k)
            c[k] = L::set32((int32_t)((uint32_t)(uint16_t)t[2 * k] | (uint32_t)(uint16_t)t[2 * k + 1] << 16));
    }
    static V round(V x, int32_t bias, int32_t n) { return L::sra32(L::add32(x, L::set32(bias + ((1 << n) >> 1))), n); }

    /* n outputs of one row from s (the output's first tap, 3 before it). */
    static void hsums(const uint16_t *s, int32_t n, const V c[4], V *lo, V *hi) {
        V e = L::zero(), o = L::zero();
        for (int32_t k = 0; k < 4; ++k) {
            e = L::add32(e, L::madd16(L::load(s + 2 * k, n), c[k]));
            o = L::add32(o, L::madd16(L::load(s + 2 * k + 1, n), c[k]));
        }
        *lo = L::unpacklo32(e, o);
        *hi = L::unpackhi32(e, o);
    }
    /* n columns over 8 rows from s (the first tap's row); T is uint16_t or int16_t. */
    template <class T> static void vsums(const T *s, ptrdiff_t stride, int32_t n, const V c[4], V *lo, V *hi) {
        V l = L::zero(), h = L::zero();
        for (int32_t k = 0; k < 4; ++k) {
            const V a = L::load(s + 2 * k * stride, n), b = L::load(s + (2 * k + 1) * stride, n);
            l         = L::add32(l, L::madd16(L::unpacklo16(a, b), c[k]));
            h         = L::add32(h, L::madd16(L::unpackhi16(a, b), c[k]));
        }
        *lo = l;
        *hi = h;
    }

    /* Pixels clipped to [0, max]. */
    static void store_pixels(uint16_t *d, V lo, V hi, int32_t n, int32_t max) {
        L::store(d, L::max16(L::min16(L::packs32(lo, hi), L::set16(max)), L::zero()), n);
    }
    /* 8-bit pixels clipped to [0, max] (128-bit lanes: n of 2, 4 or 8). */
    static void store_pixels(uint8_t *d, V lo, V hi, int32_t n, int32_t max) {
        const V p = L::max16(L::min16(L::packs32(lo, hi), L::set16(max)), L::zero());
        L::store_bytes(d, L::packus16(p, p), n);
    }
    /* Values known to lie in [0, 65535], as 16-bit values. */
    static V pack_u16(V lo, V hi) {
        const V b = L::set32(32768);
        return L::add16(L::packs32(L::sub32(lo, b), L::sub32(hi, b)), L::set16(-32768));
    }
};

/* Compound output of 32-bit values c (lo/hi layout): the first prediction
 * stores them, the second combines with the buffer and writes pixels. */
template <class L, class D = uint16_t> struct HbdCompoundOut {
    typedef typename L::V V;
    typedef HbdConv<L>    C;
    const ConvolveParams *cp;
    D                    *dst;
    int32_t               dst_stride, max, round_offset, shift, use_weights;
    V                     weights, weight_bias;

    /* use_weights_flag: the distance-weight flag the kernel reads. */
    HbdCompoundOut(const ConvolveParams *p, D *d, int32_t ds, int32_t bd, int32_t use_weights_flag)
        : cp(p), dst(d), dst_stride(ds), max((1 << bd) - 1), round_offset(compound_round_offset(p, bd)),
          shift(compound_final_shift(p)), use_weights(use_weights_flag),
          weights(L::set32((int32_t)((uint32_t)(uint16_t)p->first_weight | (uint32_t)(uint16_t)p->second_weight << 16))),
          weight_bias(L::set32(32768 * (p->first_weight + p->second_weight))) {}

    /* b * w0 + v * w1 through signed 16-bit pairs (b - 32768, v - 32768). */
    V weighted(V b, V v) const {
        const V half = L::set32(32768), low = L::set32(0xffff);
        const V pr   = L::or_(L::and_(L::sub32(b, half), low), L::sll32(L::sub32(v, half), 16));
        return L::add32(L::madd16(pr, weights), weight_bias);
    }
    V combine(V b, V v) const {
        return use_weights ? L::sra32(weighted(b, v), DIST_PRECISION_BITS) : L::sra32(L::add32(b, v), 1);
    }
    void operator()(V lo, V hi, int32_t n, int32_t x, int32_t y) const {
        uint16_t *b = cp->compound_buffer + (ptrdiff_t)y * cp->compound_stride + x;
        if (!cp->do_average) {
            L::store(b, C::pack_u16(lo, hi), n);
            return;
        }
        const V bv = L::load(b, n);
        const V tl = combine(L::unpacklo16(bv, L::zero()), lo), th = combine(L::unpackhi16(bv, L::zero()), hi);
        C::store_pixels(dst + (ptrdiff_t)y * dst_stride + x, C::round(tl, -round_offset, shift),
                        C::round(th, -round_offset, shift), n, max);
    }
};

/* Column groups of a row: `group(x, n)` for n = kN from x = 0, or one group
 * of n = w narrower than kN. */
template <class L, class Group> inline void hbd_columns(int32_t w, Group group) {
    if (w >= L::kN)
        for (int32_t x = 0; x < w; x += L::kN) group(x, L::kN);
    else
        group(0, w);
}

/* The kernels over one lane type; `Wide` serves widths of kN and more,
 * `Narrow` the narrower ones (the same type at 128 bits). */
template <class Lanes> struct HbdKernels {
    typedef Lanes         L;
    typedef typename L::V V;
    typedef HbdConv<L>    C;

    /* Rows -3 .. h + 3 of the first pass into im (stride w). */
    static void first_pass(const uint16_t *src, int32_t src_stride, int32_t w, int32_t h,
                           const InterpFilterParams *fx, int32_t px, int32_t r0, int32_t bd, int16_t *im) {
        V c[4];
        C::pairs(fx, px, c);
        const uint16_t *s = src - 3 * (ptrdiff_t)src_stride - 3;
        for (int32_t r = 0; r < h + SUBPEL_TAPS - 1; ++r, s += src_stride, im += w)
            hbd_columns<L>(w, [&](int32_t x, int32_t n) {
                V lo, hi;
                C::hsums(s + x, n, c, &lo, &hi);
                L::store(im + x,
                         L::packs32(C::round(lo, 1 << (bd + FILTER_BITS - 1), r0),
                                    C::round(hi, 1 << (bd + FILTER_BITS - 1), r0)),
                         n);
            });
    }
    /* `out(lo, hi, n, x, y)` gets round(2^offset_bits + vertical sum, r1). */
    template <class Out>
    static void second_pass(const int16_t *im, int32_t w, int32_t h, const InterpFilterParams *fy, int32_t py,
                            int32_t offset, int32_t r1, Out out) {
        V c[4];
        C::pairs(fy, py, c);
        for (int32_t y = 0; y < h; ++y, im += w)
            hbd_columns<L>(w, [&](int32_t x, int32_t n) {
                V lo, hi;
                C::vsums(im + x, w, n, c, &lo, &hi);
                out(C::round(lo, offset, r1), C::round(hi, offset, r1), n, x, y);
            });
    }
    /* `out(lo, hi, n, x, y)` gets the horizontal sums. */
    template <class Out>
    static void horizontal(const uint16_t *src, int32_t src_stride, int32_t w, int32_t h,
                           const InterpFilterParams *fx, int32_t px, Out out) {
        V c[4];
        C::pairs(fx, px, c);
        for (int32_t y = 0; y < h; ++y, src += src_stride)
            hbd_columns<L>(w, [&](int32_t x, int32_t n) {
                V lo, hi;
                C::hsums(src + x - 3, n, c, &lo, &hi);
                out(lo, hi, n, x, y);
            });
    }
    template <class Out>
    static void vertical(const uint16_t *src, int32_t src_stride, int32_t w, int32_t h,
                         const InterpFilterParams *fy, int32_t py, Out out) {
        V c[4];
        C::pairs(fy, py, c);
        const uint16_t *s = src - 3 * (ptrdiff_t)src_stride;
        for (int32_t y = 0; y < h; ++y, s += src_stride)
            hbd_columns<L>(w, [&](int32_t x, int32_t n) {
                V lo, hi;
                C::vsums(s + x, src_stride, n, c, &lo, &hi);
                out(lo, hi, n, x, y);
            });
    }
};

constexpr int32_t kHbdMaxSide = 128;

/* The eight kernels, dispatched by width: W for widths of W::kN and more,
 * N (128-bit lanes) below. Every call is served (checked by the entry). */
template <class W, class N> struct HbdConvolve {
    template <class F> static void by_width(int32_t w, F f) {
        if (w >= W::kN)
            f(HbdKernels<W>());
        else
            f(HbdKernels<N>());
    }

    static void convolve_2d_sr(RYX_HIGHBD_CONVOLVE_ARGS) {
        alignas(32) int16_t im[(kHbdMaxSide + SUBPEL_TAPS - 1) * kHbdMaxSide];
        const int32_t       r0 = conv_params->first_round_bits, r1 = conv_params->second_round_bits;
        const int32_t       offset = 1 << compound_offset_bits(conv_params, bd);
        const int32_t       ro = compound_round_offset(conv_params, bd), shift = compound_final_shift(conv_params);
        const int32_t       max = (1 << bd) - 1;
        by_width(w, [&](auto k) {
            typedef decltype(k)    K;
            typedef typename K::C  C;
            typedef typename K::V  V;
            K::first_pass(src, src_stride, w, h, filter_params_x, subpel_x_q4, r0, bd, im);
            K::second_pass(im, w, h, filter_params_y, subpel_y_q4, offset, r1, [&](V lo, V hi, int32_t n, int32_t x, int32_t y) {
                C::store_pixels(dst + (ptrdiff_t)y * dst_stride + x, C::round(lo, -ro, shift), C::round(hi, -ro, shift),
                                n, max);
            });
        });
    }

    static void convolve_x_sr(RYX_HIGHBD_CONVOLVE_ARGS) {
        const int32_t r0 = conv_params->first_round_bits, max = (1 << bd) - 1;
        by_width(w, [&](auto k) {
            typedef decltype(k)   K;
            typedef typename K::C C;
            typedef typename K::V V;
            K::horizontal(src, src_stride, w, h, filter_params_x, subpel_x_q4, [&](V lo, V hi, int32_t n, int32_t x, int32_t y) {
                C::store_pixels(dst + (ptrdiff_t)y * dst_stride + x, C::round(C::round(lo, 0, r0), 0, FILTER_BITS - r0),
                                C::round(C::round(hi, 0, r0), 0, FILTER_BITS - r0), n, max);
            });
        });
    }

    static void convolve_y_sr(RYX_HIGHBD_CONVOLVE_ARGS) {
        const int32_t max = (1 << bd) - 1;
        by_width(w, [&](auto k) {
            typedef decltype(k)   K;
            typedef typename K::C C;
            typedef typename K::V V;
            K::vertical(src, src_stride, w, h, filter_params_y, subpel_y_q4, [&](V lo, V hi, int32_t n, int32_t x, int32_t y) {
                C::store_pixels(dst + (ptrdiff_t)y * dst_stride + x, C::round(lo, 0, FILTER_BITS),
                                C::round(hi, 0, FILTER_BITS), n, max);
            });
        });
    }

    static void convolve_2d_copy_sr(RYX_HIGHBD_CONVOLVE_ARGS) {
        by_width(w, [&](auto k) {
            typedef decltype(k) K;
            typedef typename K::L L;
            for (int32_t y = 0; y < h; ++y, src += src_stride, dst += dst_stride)
                hbd_columns<L>(w, [&](int32_t x, int32_t n) { L::store(dst + x, L::load(src + x, n), n); });
        });
    }

    static void jnt_convolve_2d(RYX_HIGHBD_CONVOLVE_ARGS) {
        alignas(32) int16_t im[(kHbdMaxSide + SUBPEL_TAPS - 1) * kHbdMaxSide];
        const int32_t       r0 = conv_params->first_round_bits, r1 = conv_params->second_round_bits;
        const int32_t       offset = 1 << compound_offset_bits(conv_params, bd);
        by_width(w, [&](auto k) {
            typedef decltype(k) K;
            typedef typename K::L L;
            const HbdCompoundOut<L> out(conv_params, dst, dst_stride, bd, conv_params->use_jnt_comp_avg);
            K::first_pass(src, src_stride, w, h, filter_params_x, subpel_x_q4, r0, bd, im);
            K::second_pass(im, w, h, filter_params_y, subpel_y_q4, offset, r1, out);
        });
    }

    static void jnt_convolve_x(RYX_HIGHBD_CONVOLVE_ARGS) {
        const int32_t r0 = conv_params->first_round_bits, up = FILTER_BITS - conv_params->second_round_bits;
        const int32_t ro = compound_round_offset(conv_params, bd);
        by_width(w, [&](auto k) {
            typedef decltype(k)   K;
            typedef typename K::L L;
            typedef typename K::C C;
            typedef typename K::V V;
            const HbdCompoundOut<L> out(conv_params, dst, dst_stride, bd, conv_params->use_jnt_comp_avg);
            const V                 bias = L::set32(ro);
            K::horizontal(src, src_stride, w, h, filter_params_x, subpel_x_q4, [&](V lo, V hi, int32_t n, int32_t x, int32_t y) {
                out(L::add32(L::sll32(C::round(lo, 0, r0), up), bias), L::add32(L::sll32(C::round(hi, 0, r0), up), bias), n,
                    x, y);
            });
        });
    }

    static void jnt_convolve_y(RYX_HIGHBD_CONVOLVE_ARGS) {
        const int32_t r1 = conv_params->second_round_bits, up = FILTER_BITS - conv_params->first_round_bits;
        const int32_t ro = compound_round_offset(conv_params, bd);
        by_width(w, [&](auto k) {
            typedef decltype(k)   K;
            typedef typename K::L L;
            typedef typename K::C C;
            typedef typename K::V V;
            const HbdCompoundOut<L> out(conv_params, dst, dst_stride, bd, conv_params->use_jnt_comp_avg);
            const V                 bias = L::set32(ro);
            K::vertical(src, src_stride, w, h, filter_params_y, subpel_y_q4, [&](V lo, V hi, int32_t n, int32_t x, int32_t y) {
                out(L::add32(C::round(L::sll32(lo, up), 0, r1), bias), L::add32(C::round(L::sll32(hi, up), 0, r1), bias), n,
                    x, y);
            });
        });
    }

    static void jnt_convolve_2d_copy(RYX_HIGHBD_CONVOLVE_ARGS) {
        const int32_t up = compound_final_shift(conv_params), ro = compound_round_offset(conv_params, bd);
        by_width(w, [&](auto k) {
            typedef decltype(k)   K;
            typedef typename K::L L;
            typedef typename K::V V;
            const HbdCompoundOut<L> out(conv_params, dst, dst_stride, bd, conv_params->use_jnt_comp_avg);
            const V                 bias = L::set32(ro);
            for (int32_t y = 0; y < h; ++y, src += src_stride)
                hbd_columns<L>(w, [&](int32_t x, int32_t n) {
                    const V p = L::load(src + x, n);
                    out(L::add32(L::sll32(L::unpacklo16(p, L::zero()), up), bias),
                        L::add32(L::sll32(L::unpackhi16(p, L::zero()), up), bias), n, x, y);
                });
        });
    }
};

/* The vector entry of each kernel for a level: RYX_HIGHBD_CONVOLVE_ENTRIES(ssse3, W, N). */
#define RYX_HIGHBD_CONVOLVE_ENTRY(name, kind, suffix, W, N)                                                       \
    void ryx_av1_highbd_##name##_##suffix(RYX_HIGHBD_CONVOLVE_ARGS) {                                             \
        RYX_HIGHBD_CONVOLVE_SCALAR_UNLESS_SERVED(kind, ryx_av1_highbd_##name##_c);                               \
        HbdConvolve<W, N>::name(src, src_stride, dst, dst_stride, w, h, filter_params_x, filter_params_y,        \
                                subpel_x_q4, subpel_y_q4, conv_params, bd);                                      \
    }
#define RYX_HIGHBD_SINGLE_ENTRIES(suffix, W, N)                                                                   \
    RYX_HIGHBD_CONVOLVE_ENTRY(convolve_2d_sr, CONVOLVE_2D_SR, suffix, W, N)                                      \
    RYX_HIGHBD_CONVOLVE_ENTRY(convolve_x_sr, CONVOLVE_X_SR, suffix, W, N)                                        \
    RYX_HIGHBD_CONVOLVE_ENTRY(convolve_y_sr, CONVOLVE_Y_SR, suffix, W, N)                                        \
    RYX_HIGHBD_CONVOLVE_ENTRY(convolve_2d_copy_sr, CONVOLVE_COPY_SR, suffix, W, N)
#define RYX_HIGHBD_COMPOUND_ENTRIES(suffix, W, N)                                                                 \
    RYX_HIGHBD_CONVOLVE_ENTRY(jnt_convolve_2d, CONVOLVE_JNT_2D, suffix, W, N)                                    \
    RYX_HIGHBD_CONVOLVE_ENTRY(jnt_convolve_x, CONVOLVE_JNT_X, suffix, W, N)                                      \
    RYX_HIGHBD_CONVOLVE_ENTRY(jnt_convolve_y, CONVOLVE_JNT_Y, suffix, W, N)                                      \
    RYX_HIGHBD_CONVOLVE_ENTRY(jnt_convolve_2d_copy, CONVOLVE_JNT_COPY, suffix, W, N)

} // namespace

#endif
