/*
 * The self-guided filter and its application for the SIMD levels, written
 * once over a level's 32-bit lanes: the outputs of the scalar kernels
 * (restoration.cpp) exactly, for samples within the bit depth.
 *
 * Box sums come from two integral images (samples and squares) of the unit
 * and its 3-sample border, kept modulo 2^32: every box sum of in-range
 * samples is below 2^32, so the differences of four entries are exact. The
 * coefficients A and B of a row are computed one vector of columns at a time
 * into a ring of three rows, just before the filtered row that needs them,
 * so the working set is the two images (about 45 KiB of stack) and three
 * coefficient rows. For in-range samples every product of the coefficient
 * and filter steps fits 32 bits, as in the AV1 process.
 *
 * Reads exactly what the scalar kernel reads (the unit and 3 samples around
 * it) and writes exactly `width` entries (samples) per row: the last vector
 * of a row goes through a small copy. Units over 64 a side, parameter sets
 * outside the table and bit depths outside 8..12 go to the scalar kernels.
 *
 * Lane operations O: V, kLanes; load(const uint8_t *), load(const uint16_t *)
 * (kLanes samples widened to 32 bits), load(const int32_t *), store(int32_t *),
 * store(uint8_t *) and store(uint16_t *) of values that fit the sample;
 * zero, set1, add32, sub32, mullo32, madd16 (product of lanes below 2^15),
 * sll32/srl32/sra32 by a count, min/max signed and unsigned, scan (running
 * sum across the lanes), last (the last lane in every lane) and lookup (a
 * table entry per lane). Internal linkage: each level compiles its own copy.
 */
#ifndef RYX_SELFGUIDED_BODY_H
#define RYX_SELFGUIDED_BODY_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "filters/restoration.h"

namespace {
namespace selfguided {

constexpr int32_t kBorder  = RESTORATION_BORDER;
constexpr int32_t kMaxUnit = RESTORATION_PROC_UNIT_SIZE;

/* Column layout for L lanes and a unit w wide: coefficient vectors start at
 * column -1 and reach column roundup(w, L) (the right neighbour of the last
 * filtered vector); the integral images reach r + 4 past the last
 * coefficient column, in whole vectors. */
template <int32_t L> struct Layout {
    static constexpr int32_t coef_vectors(int32_t w) { return (w + L - 1) / L + 1; }
    static constexpr int32_t image_cols(int32_t w) { return (coef_vectors(w) * L + 4 + L - 1) / L * L; }
    // Entries of an image row: the zero column, then image_cols.
    static constexpr int32_t kImagePitch = image_cols(kMaxUnit) + 1;
    static constexpr int32_t kImageRows  = kMaxUnit + 2 * kBorder + 1;
    static constexpr int32_t kCoefPitch  = coef_vectors(kMaxUnit) * L;
};

template <class O, class T> typename O::V load_part(const T *p, int32_t n) {
    T t[O::kLanes] = {};
    memcpy(t, p, (size_t)n * sizeof(T));
    return O::load(t);
}
/* The first n < kLanes lanes of v to p. */
template <class O, class T> void store_part(T *p, typename O::V v, int32_t n) {
    T t[O::kLanes];
    O::store(t, v);
    memcpy(p, t, (size_t)n * sizeof(T));
}
/* Lanes at p of a row of n elements (p - row < n): a whole load when the
 * vector lies inside the row, else the elements that do. */
template <class O, class T> typename O::V load_in_row(const T *p, int32_t left) {
    return left >= O::kLanes ? O::load(p) : load_part<O>(p, left);
}
template <class O, class T> void store_in_row(T *p, typename O::V v, int32_t left) {
    if (left >= O::kLanes)
        O::store(p, v);
    else
        store_part<O>(p, v, left);
}

/* The two integral images of the extended unit ((w + 6) x (h + 6) samples
 * from 3 rows above and 3 columns left of src): entry (y, x) sums the
 * samples of rows < y and columns < x (row 0 and column 0 zero). Columns
 * past the extended unit continue with zero samples. */
template <class O, class S>
void integral_images(const S *src, ptrdiff_t stride, int32_t w, int32_t h, uint32_t *sum, uint32_t *sq) {
    using V                 = typename O::V;
    constexpr int32_t L     = O::kLanes;
    constexpr int32_t pitch = Layout<L>::kImagePitch;
    const int32_t     cols = Layout<L>::image_cols(w), ew = w + 2 * kBorder, eh = h + 2 * kBorder;
    memset(sum, 0, (size_t)(cols + 1) * sizeof(*sum));
    memset(sq, 0, (size_t)(cols + 1) * sizeof(*sq));
    for (int32_t y = 0; y < eh; ++y) {
        const S  *row = src + (ptrdiff_t)(y - kBorder) * stride - kBorder;
        uint32_t *s = sum + (y + 1) * pitch, *q = sq + (y + 1) * pitch;
        s[0] = q[0] = 0;
        V carry_s = O::zero(), carry_q = O::zero();
        for (int32_t x = 0; x < cols; x += L) {
            const V v  = x < ew ? load_in_row<O>(row + x, ew - x) : O::zero();
            const V rs = O::add32(O::scan(v), carry_s);
            const V rq = O::add32(O::scan(O::madd16(v, v)), carry_q);
            carry_s = O::last(rs);
            carry_q = O::last(rq);
            O::store((int32_t *)s + 1 + x, O::add32(rs, O::load((const int32_t *)s + 1 + x - pitch)));
            O::store((int32_t *)q + 1 + x, O::add32(rq, O::load((const int32_t *)q + 1 + x - pitch)));
        }
    }
}

/* One pass's constants. */
struct Pass {
    int32_t r, n, s, one_over_n, shift, round_sq, round_sum;
};
inline Pass pass_of(int32_t r, int32_t s, int32_t bit_depth) {
    const int32_t sh = bit_depth - 8, n = (2 * r + 1) * (2 * r + 1);
    return Pass{r, n, s, sgr_one_over_n[n - 1], sh, sh ? 1 << (2 * sh - 1) : 0, sh ? 1 << (sh - 1) : 0};
}

/* A and B of coefficient row i (-1 .. h), columns -1 on, into a and b. */
template <class O>
void coefficients(const uint32_t *sum, const uint32_t *sq, int32_t w, int32_t i, const Pass &p, int32_t *a,
                  int32_t *b) {
    using V                 = typename O::V;
    constexpr int32_t L     = O::kLanes;
    constexpr int32_t pitch = Layout<L>::kImagePitch;
    const int32_t     y0 = i - p.r + kBorder, y1 = i + p.r + kBorder + 1;
    // Column j of the unit is image column j + 3; the vector's first column is -1.
    const int32_t   x0 = -1 - p.r + kBorder, x1 = -1 + p.r + kBorder + 1;
    const int32_t  *s0 = (const int32_t *)sum + y0 * pitch, *s1 = (const int32_t *)sum + y1 * pitch;
    const int32_t  *q0 = (const int32_t *)sq + y0 * pitch, *q1 = (const int32_t *)sq + y1 * pitch;
    const V         n = O::set1(p.n), s = O::set1(p.s), recip = O::set1(p.one_over_n), k256 = O::set1(256);
    const V         round_sq = O::set1(p.round_sq), round_sum = O::set1(p.round_sum), k255 = O::set1(255);
    const V         round_z = O::set1(1 << (SGRPROJ_MTABLE_BITS - 1)), round_b = O::set1(1 << (SGRPROJ_RECIP_BITS - 1));
    const int32_t   vectors = Layout<L>::coef_vectors(w);
    for (int32_t g = 0; g < vectors; ++g) {
        const int32_t c = g * L;
        const V       bs =
            O::add32(O::sub32(O::load(s1 + x1 + c), O::load(s1 + x0 + c)), O::sub32(O::load(s0 + x0 + c), O::load(s0 + x1 + c)));
        const V as =
            O::add32(O::sub32(O::load(q1 + x1 + c), O::load(q1 + x0 + c)), O::sub32(O::load(q0 + x0 + c), O::load(q0 + x1 + c)));
        // Sums brought to 8 bits, rounded; the variance never negative.
        const V a2 = O::srl32(O::add32(as, round_sq), 2 * p.shift);
        const V b2 = O::srl32(O::add32(bs, round_sum), p.shift);
        const V bb = O::mullo32(b2, b2);
        const V pv = O::sub32(O::max_u32(O::mullo32(a2, n), bb), bb);
        const V z  = O::min_u32(O::srl32(O::add32(O::mullo32(pv, s), round_z), SGRPROJ_MTABLE_BITS), k255);
        const V av = O::lookup(sgr_a_by_z, z);
        const V bv = O::srl32(O::add32(O::mullo32(O::madd16(O::sub32(k256, av), recip), bs), round_b), SGRPROJ_RECIP_BITS);
        O::store(a + c, av);
        O::store(b + c, bv);
    }
}

/* (a x + b + 2^(shift - 1)) >> shift of one row's vector, stored in row. */
template <class O, class S>
void filtered(int32_t *out, const S *x, int32_t left, typename O::V a, typename O::V b, int32_t shift) {
    const typename O::V v =
        O::sra32(O::add32(O::add32(O::madd16(a, load_in_row<O>(x, left)), b), O::set1(1 << (shift - 1))), shift);
    store_in_row<O>(out, v, left);
}

/* 6 x + 5 y = 5 (x + y) + x. */
template <class O> typename O::V six_five(typename O::V x, typename O::V y) {
    const typename O::V t = O::add32(x, y);
    return O::add32(O::add32(O::sll32(t, 2), t), x);
}
/* 4 cross + 3 corners = 4 (cross + corners) - corners. */
template <class O> typename O::V four_three(typename O::V cross, typename O::V corners) {
    return O::sub32(O::sll32(O::add32(cross, corners), 2), corners);
}

/* Coefficient rows of one pass in a ring of three: row i (-1 .. h) in slot
 * (i + 1) % 3. */
template <class O> struct Ring {
    static constexpr int32_t kPitch = Layout<O::kLanes>::kCoefPitch;
    const uint32_t          *sum, *sq;
    int32_t                  w;
    Pass                     p;
    // Every entry that the filter reads is computed first.
    int32_t a[3][kPitch], b[3][kPitch];
    Ring(const uint32_t *sum_, const uint32_t *sq_, int32_t w_, const Pass &p_) : sum(sum_), sq(sq_), w(w_), p(p_) {}
    void compute(int32_t i) { coefficients<O>(sum, sq, w, i, p, a[(i + 1) % 3], b[(i + 1) % 3]); }
    // Column j of row i (the vectors start at column -1).
    const int32_t *at_a(int32_t i, int32_t j) const { return a[(i + 1) % 3] + j + 1; }
    const int32_t *at_b(int32_t i, int32_t j) const { return b[(i + 1) % 3] + j + 1; }
};

/* The radius-2 pass: coefficients on rows -1, 1, 3, ..., the even rows
 * filtered from the rows above and below, the odd rows from their own. */
template <class O, class S>
void pass0(const uint32_t *sum, const uint32_t *sq, const S *src, ptrdiff_t stride, int32_t w, int32_t h,
           const Pass &p, int32_t *flt, int32_t flt_stride) {
    using V             = typename O::V;
    constexpr int32_t L = O::kLanes;
    Ring<O>           ring(sum, sq, w, p);
    ring.compute(-1);
    for (int32_t i = 0; i < h; ++i) {
        const S *x   = src + (ptrdiff_t)i * stride;
        int32_t *out = flt + (ptrdiff_t)i * flt_stride;
        if (!(i & 1)) {
            ring.compute(i + 1);
            for (int32_t j = 0; j < w; j += L) {
                const int32_t *au = ring.at_a(i - 1, j), *ad = ring.at_a(i + 1, j);
                const int32_t *bu = ring.at_b(i - 1, j), *bd = ring.at_b(i + 1, j);
                const V a = six_five<O>(O::add32(O::load(au), O::load(ad)),
                                        O::add32(O::add32(O::load(au - 1), O::load(au + 1)),
                                                 O::add32(O::load(ad - 1), O::load(ad + 1))));
                const V b = six_five<O>(O::add32(O::load(bu), O::load(bd)),
                                        O::add32(O::add32(O::load(bu - 1), O::load(bu + 1)),
                                                 O::add32(O::load(bd - 1), O::load(bd + 1))));
                filtered<O>(out + j, x + j, w - j, a, b, 9);
            }
        } else {
            for (int32_t j = 0; j < w; j += L) {
                const int32_t *ac = ring.at_a(i, j), *bc = ring.at_b(i, j);
                const V        a  = six_five<O>(O::load(ac), O::add32(O::load(ac - 1), O::load(ac + 1)));
                const V        b  = six_five<O>(O::load(bc), O::add32(O::load(bc - 1), O::load(bc + 1)));
                filtered<O>(out + j, x + j, w - j, a, b, 8);
            }
        }
    }
}

/* The radius-1 pass: coefficients on every row, each row filtered from its
 * 3 x 3 neighbourhood. */
template <class O, class S>
void pass1(const uint32_t *sum, const uint32_t *sq, const S *src, ptrdiff_t stride, int32_t w, int32_t h,
           const Pass &p, int32_t *flt, int32_t flt_stride) {
    using V             = typename O::V;
    constexpr int32_t L = O::kLanes;
    Ring<O>           ring(sum, sq, w, p);
    auto weighted = [](const int32_t *u, const int32_t *c, const int32_t *d) {
        const V cross   = O::add32(O::add32(O::add32(O::load(c - 1), O::load(c)), O::add32(O::load(c + 1), O::load(u))),
                                   O::load(d));
        const V corners = O::add32(O::add32(O::load(u - 1), O::load(u + 1)), O::add32(O::load(d - 1), O::load(d + 1)));
        return four_three<O>(cross, corners);
    };
    ring.compute(-1);
    ring.compute(0);
    for (int32_t i = 0; i < h; ++i) {
        ring.compute(i + 1);
        const S *x   = src + (ptrdiff_t)i * stride;
        int32_t *out = flt + (ptrdiff_t)i * flt_stride;
        for (int32_t j = 0; j < w; j += L) {
            const V a = weighted(ring.at_a(i - 1, j), ring.at_a(i, j), ring.at_a(i + 1, j));
            const V b = weighted(ring.at_b(i - 1, j), ring.at_b(i, j), ring.at_b(i + 1, j));
            filtered<O>(out + j, x + j, w - j, a, b, 9);
        }
    }
}

inline bool served(int32_t w, int32_t h, int32_t set, int32_t bit_depth) {
    return w >= 1 && h >= 1 && w <= kMaxUnit && h <= kMaxUnit && set >= 0 && set < SGRPROJ_PARAMS && bit_depth >= 8 &&
        bit_depth <= 12;
}

template <class O, class S>
void filter(const S *src, int32_t w, int32_t h, int32_t stride, int32_t *flt0, int32_t *flt1, int32_t flt_stride,
            int32_t set, int32_t bit_depth) {
    constexpr int32_t     L = O::kLanes;
    alignas(32) uint32_t  sum[Layout<L>::kImageRows * Layout<L>::kImagePitch];
    alignas(32) uint32_t  sq[Layout<L>::kImageRows * Layout<L>::kImagePitch];
    const SgrParamsType   par = get_sgr_params(set);
    integral_images<O>(src, stride, w, h, sum, sq);
    if (par.r[0] > 0)
        pass0<O>(sum, sq, src, stride, w, h, pass_of(2, par.s[0], bit_depth), flt0, flt_stride);
    if (par.r[1] > 0)
        pass1<O>(sum, sq, src, stride, w, h, pass_of(1, par.s[1], bit_depth), flt1, flt_stride);
}

template <class O>
int32_t selfguided_restoration(const uint8_t *dgd8, int32_t w, int32_t h, int32_t stride, int32_t *flt0,
                               int32_t *flt1, int32_t flt_stride, int32_t set, int32_t bit_depth, int32_t highbd) {
    if (!served(w, h, set, bit_depth))
        return ryx_av1_selfguided_restoration_c(dgd8, w, h, stride, flt0, flt1, flt_stride, set, bit_depth, highbd);
    if (highbd)
        filter<O>((const uint16_t *)((uintptr_t)dgd8 << 1), w, h, stride, flt0, flt1, flt_stride, set, bit_depth);
    else
        filter<O>(dgd8, w, h, stride, flt0, flt1, flt_stride, set, bit_depth);
    return 0;
}

/* The projection of the filter outputs (pitch w) onto the samples. */
template <class O, class S>
void project(const S *src, int32_t w, int32_t h, int32_t stride, const int32_t *flt0, const int32_t *flt1,
             const SgrParamsType &par, const int32_t *xq, S *dst, int32_t dst_stride, int32_t maxv) {
    using V             = typename O::V;
    constexpr int32_t L = O::kLanes;
    constexpr int32_t kShift = SGRPROJ_RST_BITS + SGRPROJ_PRJ_BITS;
    const V           xq0 = O::set1(xq[0]), xq1 = O::set1(xq[1]), round = O::set1(1 << (kShift - 1));
    const V           lo = O::zero(), hi = O::set1(maxv);
    for (int32_t i = 0; i < h; ++i) {
        const S       *x  = src + (ptrdiff_t)i * stride;
        const int32_t *f0 = flt0 + (ptrdiff_t)i * w, *f1 = flt1 + (ptrdiff_t)i * w;
        S             *d  = dst + (ptrdiff_t)i * dst_stride;
        for (int32_t j = 0; j < w; j += L) {
            const int32_t left = w - j;
            const V       u    = O::sll32(load_in_row<O>(x + j, left), SGRPROJ_RST_BITS);
            V             v    = O::sll32(u, SGRPROJ_PRJ_BITS);
            if (par.r[0])
                v = O::add32(v, O::mullo32(xq0, O::sub32(load_in_row<O>(f0 + j, left), u)));
            if (par.r[1])
                v = O::add32(v, O::mullo32(xq1, O::sub32(load_in_row<O>(f1 + j, left), u)));
            const V r = O::min_i32(O::max_i32(O::sra32(O::add32(v, round), kShift), lo), hi);
            store_in_row<O>(d + j, r, left);
        }
    }
}

template <class O>
void apply_selfguided_restoration(const uint8_t *dat8, int32_t w, int32_t h, int32_t stride, int32_t set,
                                  const int32_t *xqd, uint8_t *dst8, int32_t dst_stride, int32_t *tmpbuf,
                                  int32_t bit_depth, int32_t highbd) {
    if (!served(w, h, set, bit_depth)) {
        ryx_apply_selfguided_restoration_c(dat8, w, h, stride, set, xqd, dst8, dst_stride, tmpbuf, bit_depth, highbd);
        return;
    }
    int32_t *flt0 = tmpbuf, *flt1 = tmpbuf + RESTORATION_WORK_HALF;
    selfguided_restoration<O>(dat8, w, h, stride, flt0, flt1, w, set, bit_depth, highbd);
    const SgrParamsType par = get_sgr_params(set);
    int32_t             xq[2];
    ryx_decode_xq(xqd, xq, &par);
    if (highbd) {
        // The scalar kernel's limit: 10 and 12 bits, else 8.
        const int32_t maxv = bit_depth == 10 ? 1023 : bit_depth == 12 ? 4095 : 255;
        project<O>((const uint16_t *)((uintptr_t)dat8 << 1), w, h, stride, flt0, flt1, par, xq,
                   (uint16_t *)((uintptr_t)dst8 << 1), dst_stride, maxv);
    } else {
        project<O>(dat8, w, h, stride, flt0, flt1, par, xq, dst8, dst_stride, 255);
    }
}

} // namespace selfguided
} // namespace

#endif
