/*
 * The self-guided projection error of the restoration search written once
 * over a level's 32-bit lanes: the projection in 32-bit lanes as the scalar
 * kernel computes it (wrapping alike), each squared error widened to 64 bits
 * before it is added, so the total is exact for every unit size. Columns
 * past the last whole vector take the scalar formula.
 *
 * Lane operations O: V, kLanes, load(const uint8_t *), load(const uint16_t *)
 * (kLanes samples widened to 32 bits), load(const int32_t *), set1, add32,
 * sub32, mullo32, slli32<n>, srai32<n>, mul64 (signed products of the even
 * 32-bit lanes), srli64_32 (odd lanes down), add64.
 */
#ifndef RYX_RESTORATION_PROJ_LANES_H
#define RYX_RESTORATION_PROJ_LANES_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "filters/restoration.h"
#include "filters/restoration_search.h"

namespace restoration_proj {

constexpr int32_t kShift = SGRPROJ_RST_BITS + SGRPROJ_PRJ_BITS;

/* One pixel's error: the projection when either radius is set, else the
 * plain difference. */
inline int32_t error_of(int32_t d, int32_t s, const int32_t *f0, const int32_t *f1, int32_t x0, int32_t x1,
                        bool r0, bool r1) {
    if (!r0 && !r1)
        return d - s;
    const uint32_t u = (uint32_t)d << SGRPROJ_RST_BITS;
    uint32_t       v = u << SGRPROJ_PRJ_BITS;
    if (r0)
        v += (uint32_t)x0 * ((uint32_t)*f0 - u);
    if (r1)
        v += (uint32_t)x1 * ((uint32_t)*f1 - u);
    return ((int32_t)(v + (1u << (kShift - 1))) >> kShift) - s;
}

/* acc + every lane's e^2, in 64-bit lanes. */
template <class O, class V> V add_squares(V acc, V e) {
    const V odd = O::srli64_32(e);
    return O::add64(O::add64(acc, O::mul64(e, e)), O::mul64(odd, odd));
}
template <class V> int64_t total(V acc) {
    int64_t l[sizeof(V) / 8];
    memcpy(l, &acc, sizeof(l));
    uint64_t t = 0;
    for (int64_t x : l) t += (uint64_t)x;
    return (int64_t)t;
}

template <class O, class S>
int64_t error(const S *src, int32_t width, int32_t height, int32_t src_stride, const S *dat, int32_t dat_stride,
              const int32_t *flt0, int32_t flt0_stride, const int32_t *flt1, int32_t flt1_stride, const int32_t *xq,
              const SgrParamsType *params) {
    using V                 = typename O::V;
    constexpr int32_t L      = O::kLanes;
    const bool        r0     = params->r[0] > 0, r1 = params->r[1] > 0;
    const int32_t     x0     = r0 ? xq[0] : 0, x1 = r1 ? xq[1] : 0;
    const V           vx0    = O::set1(x0), vx1 = O::set1(x1), round = O::set1(1 << (kShift - 1));
    const int32_t     vw     = width / L * L;
    V                 acc    = O::set1(0);
    int64_t           tail   = 0;
    for (int32_t i = 0; i < height; ++i) {
        const S       *s = src + (ptrdiff_t)i * src_stride, *d = dat + (ptrdiff_t)i * dat_stride;
        const int32_t *f0 = flt0 + (ptrdiff_t)i * flt0_stride, *f1 = flt1 + (ptrdiff_t)i * flt1_stride;
        for (int32_t j = 0; j < vw; j += L) {
            const V dv = O::load(d + j), sv = O::load(s + j);
            V       e;
            if (!r0 && !r1) {
                e = O::sub32(dv, sv);
            } else {
                const V u = O::template slli32<SGRPROJ_RST_BITS>(dv);
                V       v = O::template slli32<SGRPROJ_PRJ_BITS>(u);
                if (r0)
                    v = O::add32(v, O::mullo32(vx0, O::sub32(O::load(f0 + j), u)));
                if (r1)
                    v = O::add32(v, O::mullo32(vx1, O::sub32(O::load(f1 + j), u)));
                e = O::sub32(O::template srai32<kShift>(O::add32(v, round)), sv);
            }
            acc = add_squares<O>(acc, e);
        }
        for (int32_t j = vw; j < width; ++j) {
            const int64_t e = error_of(d[j], s[j], f0 + j, f1 + j, x0, x1, r0, r1);
            tail += e * e;
        }
    }
    return (int64_t)((uint64_t)total(acc) + (uint64_t)tail);
}

template <class O>
int64_t lowbd(const uint8_t *src8, int32_t width, int32_t height, int32_t src_stride, const uint8_t *dat8,
              int32_t dat_stride, int32_t *flt0, int32_t flt0_stride, int32_t *flt1, int32_t flt1_stride,
              int32_t xq[2], const SgrParamsType *params) {
    return error<O>(src8, width, height, src_stride, dat8, dat_stride, flt0, flt0_stride, flt1, flt1_stride, xq,
                    params);
}

/* src8 and dat8 are halved addresses of 16-bit planes. */
template <class O>
int64_t highbd(const uint8_t *src8, int32_t width, int32_t height, int32_t src_stride, const uint8_t *dat8,
               int32_t dat_stride, int32_t *flt0, int32_t flt0_stride, int32_t *flt1, int32_t flt1_stride,
               int32_t xq[2], const SgrParamsType *params) {
    const uint16_t *src = reinterpret_cast<const uint16_t *>(reinterpret_cast<uintptr_t>(src8) << 1);
    const uint16_t *dat = reinterpret_cast<const uint16_t *>(reinterpret_cast<uintptr_t>(dat8) << 1);
    return error<O>(src, width, height, src_stride, dat, dat_stride, flt0, flt0_stride, flt1, flt1_stride, xq,
                    params);
}

} // namespace restoration_proj

/* The extern "C" entry `name` of a level whose lane operations are Ops;
 * `body` is lowbd or highbd. */
#define RYX_PIXEL_PROJ_ERROR_ENTRY(name, body)                                                                    \
    extern "C" int64_t name(const uint8_t *src8, int32_t width, int32_t height, int32_t src_stride,              \
                            const uint8_t *dat8, int32_t dat_stride, int32_t *flt0, int32_t flt0_stride,         \
                            int32_t *flt1, int32_t flt1_stride, int32_t xq[2], const SgrParamsType *params) {    \
        return restoration_proj::body<Ops>(src8, width, height, src_stride, dat8, dat_stride, flt0, flt0_stride, \
                                           flt1, flt1_stride, xq, params);                                       \
    }

#endif
