/*
 * AVX2 projection subspace of the self-guided search: the five sums of
 * products of the filters' and the source's deviations as exact 64-bit
 * integers (8 pixels per step, products widened before they are added),
 * solved as the scalar kernel solves them. The scalar kernel adds the same
 * integer products in doubles, so the two agree whenever every partial sum is
 * below 2^53; the largest deviation seen decides that, and a unit that could
 * pass it (or whose filter outputs would wrap 32-bit deviations) goes to the
 * scalar kernel.
 */
#include <immintrin.h>
#include <string.h>

#include "filters/restoration_search.h"
#include "filters/restoration_simd.h"

namespace {

constexpr int32_t kFltLimit = 1 << 30; // |flt| below this: deviations fit 32 bits

/* Sums wrap modulo 2^64 when filter outputs are far out of range; such
 * units go to the scalar kernel (see the bound below), so only their
 * arithmetic must be defined. */
inline void wrap_add(int64_t &acc, uint64_t v) { acc = (int64_t)((uint64_t)acc + v); }
inline uint64_t wrap_mul(int64_t x, int64_t y) { return (uint64_t)x * (uint64_t)y; }

struct Sums {
    int64_t  h00 = 0, h11 = 0, h01 = 0, c0 = 0, c1 = 0;
    uint32_t max_dev = 0;                     // largest |deviation|
    int32_t  flt_max = INT32_MIN, flt_min = INT32_MAX;
};

inline __m256i load_samples(const uint8_t *p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
}
inline __m256i load_samples(const uint16_t *p) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}
/* acc += a x b over the 8 lanes, signed 32 x 32 -> 64 bits. */
inline __m256i mul_add64(__m256i acc, __m256i a, __m256i b) {
    acc = _mm256_add_epi64(acc, _mm256_mul_epi32(a, b));
    return _mm256_add_epi64(acc, _mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32)));
}
inline int64_t total64(__m256i v) {
    int64_t l[4];
    memcpy(l, &v, sizeof(l));
    return (int64_t)((uint64_t)l[0] + (uint64_t)l[1] + (uint64_t)l[2] + (uint64_t)l[3]);
}
/* The largest (smallest) lane; unsigned or signed order. */
template <class T> inline T lane_extreme(__m256i v, bool largest) {
    T l[8];
    memcpy(l, &v, sizeof(l));
    T m = l[0];
    for (T x : l) m = largest ? (x > m ? x : m) : (x < m ? x : m);
    return m;
}

template <class S>
Sums sums_of(const S *src, int32_t width, int32_t height, int32_t src_stride, const S *dat, int32_t dat_stride,
             const int32_t *flt0, int32_t flt0_stride, const int32_t *flt1, int32_t flt1_stride, bool r0, bool r1) {
    Sums          out;
    const int32_t vw = width & ~7;
    __m256i       h00 = _mm256_setzero_si256(), h11 = h00, h01 = h00, c0 = h00, c1 = h00, dev = h00;
    __m256i       fmax = _mm256_set1_epi32(INT32_MIN), fmin = _mm256_set1_epi32(INT32_MAX);
    const __m256i zero = _mm256_setzero_si256();
    for (int32_t i = 0; i < height; ++i) {
        const S       *s = src + (ptrdiff_t)i * src_stride, *d = dat + (ptrdiff_t)i * dat_stride;
        const int32_t *f0 = r0 ? flt0 + (ptrdiff_t)i * flt0_stride : nullptr;
        const int32_t *f1 = r1 ? flt1 + (ptrdiff_t)i * flt1_stride : nullptr;
        for (int32_t j = 0; j < vw; j += 8) {
            const __m256i u = _mm256_slli_epi32(load_samples(d + j), 4);
            const __m256i t = _mm256_sub_epi32(_mm256_slli_epi32(load_samples(s + j), 4), u);
            __m256i       a = zero, b = zero;
            if (r0) {
                const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(f0 + j));
                fmax = _mm256_max_epi32(fmax, f), fmin = _mm256_min_epi32(fmin, f);
                a    = _mm256_sub_epi32(f, u);
            }
            if (r1) {
                const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(f1 + j));
                fmax = _mm256_max_epi32(fmax, f), fmin = _mm256_min_epi32(fmin, f);
                b    = _mm256_sub_epi32(f, u);
            }
            dev = _mm256_max_epu32(dev, _mm256_abs_epi32(t));
            dev = _mm256_max_epu32(dev, _mm256_max_epu32(_mm256_abs_epi32(a), _mm256_abs_epi32(b)));
            h00 = mul_add64(h00, a, a);
            h11 = mul_add64(h11, b, b);
            h01 = mul_add64(h01, a, b);
            c0  = mul_add64(c0, a, t);
            c1  = mul_add64(c1, b, t);
        }
        for (int32_t j = vw; j < width; ++j) {
            const int64_t u = (int64_t)d[j] * 16, t = (int64_t)s[j] * 16 - u;
            const int64_t a = r0 ? f0[j] - u : 0, b = r1 ? f1[j] - u : 0;
            for (const int32_t *f : {r0 ? f0 + j : nullptr, r1 ? f1 + j : nullptr})
                if (f) {
                    out.flt_max = *f > out.flt_max ? *f : out.flt_max;
                    out.flt_min = *f < out.flt_min ? *f : out.flt_min;
                }
            for (int64_t v : {a, b, t}) {
                const uint64_t m = (uint64_t)(v < 0 ? -v : v);
                out.max_dev      = m > out.max_dev ? (uint32_t)(m > UINT32_MAX ? UINT32_MAX : m) : out.max_dev;
            }
            wrap_add(out.h00, wrap_mul(a, a)), wrap_add(out.h11, wrap_mul(b, b)), wrap_add(out.h01, wrap_mul(a, b));
            wrap_add(out.c0, wrap_mul(a, t)), wrap_add(out.c1, wrap_mul(b, t));
        }
    }
    wrap_add(out.h00, (uint64_t)total64(h00)), wrap_add(out.h11, (uint64_t)total64(h11));
    wrap_add(out.h01, (uint64_t)total64(h01)), wrap_add(out.c0, (uint64_t)total64(c0));
    wrap_add(out.c1, (uint64_t)total64(c1));
    const int32_t  vmax = lane_extreme<int32_t>(fmax, true), vmin = lane_extreme<int32_t>(fmin, false);
    const uint32_t vdev = lane_extreme<uint32_t>(dev, true);
    out.flt_max = vmax > out.flt_max ? vmax : out.flt_max;
    out.flt_min = vmin < out.flt_min ? vmin : out.flt_min;
    out.max_dev = vdev > out.max_dev ? vdev : out.max_dev;
    return out;
}

} // namespace

extern "C" void ryx_get_proj_subspace_avx2(const uint8_t *src8, int32_t width, int32_t height, int32_t src_stride,
                                           const uint8_t *dat8, int32_t dat_stride, int32_t use_highbitdepth,
                                           int32_t *flt0, int32_t flt0_stride, int32_t *flt1, int32_t flt1_stride,
                                           int32_t *xq, const SgrParamsType *params) {
    const bool r0 = params->r[0] > 0, r1 = params->r[1] > 0;
    if (width <= 0 || height <= 0)
        return ryx_get_proj_subspace_c(src8, width, height, src_stride, dat8, dat_stride, use_highbitdepth, flt0,
                                       flt0_stride, flt1, flt1_stride, xq, params);
    const Sums s = use_highbitdepth
        ? sums_of(reinterpret_cast<const uint16_t *>(reinterpret_cast<uintptr_t>(src8) << 1), width, height,
                  src_stride, reinterpret_cast<const uint16_t *>(reinterpret_cast<uintptr_t>(dat8) << 1), dat_stride,
                  flt0, flt0_stride, flt1, flt1_stride, r0, r1)
        : sums_of(src8, width, height, src_stride, dat8, dat_stride, flt0, flt0_stride, flt1, flt1_stride, r0, r1);
    const bool wraps = (r0 || r1) && (s.flt_max >= kFltLimit || s.flt_min <= -kFltLimit);
    // Every partial sum is at most pixels x max_dev^2.
    const unsigned __int128 bound = (unsigned __int128)s.max_dev * s.max_dev * (uint64_t)width * (uint64_t)height;
    if (wraps || bound >= ((unsigned __int128)1 << 53))
        return ryx_get_proj_subspace_c(src8, width, height, src_stride, dat8, dat_stride, use_highbitdepth, flt0,
                                       flt0_stride, flt1, flt1_stride, xq, params);
    proj_subspace_solve((double)s.h00, (double)s.h11, (double)s.h01, (double)s.c0, (double)s.c1,
                        (double)width * height, xq, params);
}
