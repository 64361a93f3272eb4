/*
 * Temporal-filter block kernels, sixteen samples per step: sixteen of one
 * row, or eight of two rows where a quadrant is eight wide. Exact 32-bit
 * products of 16-bit lanes, sums mod 2^32 as the scalar kernels keep them,
 * and the final division in doubles, exact for every 33-bit dividend and
 * 16-bit divisor.
 */
#include <immintrin.h>
#include <string.h>

#include "temporal_filter/temporal_filter_kernels.h"
#include "temporal_filter/tf_block_walk.h"

namespace {

inline __m256i join(__m128i lo, __m128i hi) { return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1); }

/* Eight samples at p0 and eight at p1, widened to 16 bits. */
inline __m256i load16(const uint8_t *p0, const uint8_t *p1) {
    return _mm256_cvtepu8_epi16(
        _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)p0), _mm_loadl_epi64((const __m128i *)p1)));
}
inline __m256i load16(const uint16_t *p0, const uint16_t *p1) {
    return join(_mm_loadu_si128((const __m128i *)p0), _mm_loadu_si128((const __m128i *)p1));
}

/* The 32-bit products of sixteen 16-bit lanes: lanes 0-7 in *first, 8-15 in *second. */
inline void mul_u16(__m256i a, __m256i b, __m256i *first, __m256i *second) {
    const __m256i l = _mm256_mullo_epi16(a, b), h = _mm256_mulhi_epu16(a, b);
    const __m256i p0 = _mm256_unpacklo_epi16(l, h), p1 = _mm256_unpackhi_epi16(l, h);
    *first  = _mm256_permute2x128_si256(p0, p1, 0x20);
    *second = _mm256_permute2x128_si256(p0, p1, 0x31);
}

inline void add_u32(uint32_t *p, __m256i v) {
    _mm256_storeu_si256((__m256i *)p, _mm256_add_epi32(_mm256_loadu_si256((const __m256i *)p), v));
}
inline void add_u16(uint16_t *p, __m128i v) {
    _mm_storeu_si128((__m128i *)p, _mm_add_epi16(_mm_loadu_si128((const __m128i *)p), v));
}

/* (uint32) floor((a + c / 2) / c) of four lanes. */
inline __m128i quotient4(__m128i a, __m128i c) {
    const __m256d ad = _mm256_add_pd(_mm256_cvtepi32_pd(_mm_xor_si128(a, _mm_set1_epi32(INT32_MIN))),
                                     _mm256_set1_pd(2147483648.0));
    const __m256d h  = _mm256_cvtepi32_pd(_mm_srli_epi32(c, 1));
    const __m256d q  = _mm256_floor_pd(_mm256_div_pd(_mm256_add_pd(ad, h), _mm256_cvtepi32_pd(c)));
    // q + 2^52 holds q mod 2^32 in its low mantissa word.
    const __m256i bits = _mm256_castpd_si256(_mm256_add_pd(q, _mm256_set1_pd(4503599627370496.0)));
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(bits, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
}
inline void store8(uint8_t *dst, __m128i q0, __m128i q1) {
    const __m128i m = _mm_set1_epi32(0xff);
    const __m128i w = _mm_packus_epi32(_mm_and_si128(q0, m), _mm_and_si128(q1, m));
    _mm_storel_epi64((__m128i *)dst, _mm_packus_epi16(w, w));
}
inline void store8(uint16_t *dst, __m128i q0, __m128i q1) {
    const __m128i m = _mm_set1_epi32(0xffff);
    _mm_storeu_si128((__m128i *)dst, _mm_packus_epi32(_mm_and_si128(q0, m), _mm_and_si128(q1, m)));
}

/* Calls f(row offset of the first eight, of the second eight) for every
 * step of a w x h block whose rows are `stride` apart: w is a multiple of
 * 16, or 8 with an even h (the entries check). */
template <class F> inline void steps(uint32_t w, uint32_t h, size_t stride0, size_t stride1, F f) {
    if (w % 16 == 0) {
        for (uint32_t i = 0; i < h; ++i)
            for (uint32_t j = 0; j < w; j += 16) f(i * stride0 + j, i * stride0 + j + 8, i * stride1 + j, i * stride1 + j + 8);
    } else {
        for (uint32_t i = 0; i < h; i += 2)
            for (uint32_t j = 0; j < w; j += 8)
                f(i * stride0 + j, (i + 1) * stride0 + j, i * stride1 + j, (i + 1) * stride1 + j);
    }
}

inline bool steps_serve(uint32_t w, uint32_t h) { return w % 16 == 0 || (w % 8 == 0 && h % 2 == 0); }

struct Avx2Ops {
    static bool serves(uint32_t w, uint32_t h) { return steps_serve(w, h); }
    template <class Pixel>
    static uint32_t sse(const Pixel *a, int32_t as, const Pixel *b, int32_t bs, uint32_t w, uint32_t h) {
        __m256i acc = _mm256_setzero_si256();
        steps(w, h, (size_t)as, (size_t)bs, [&](size_t a0, size_t a1, size_t b0, size_t b1) {
            const __m256i x = load16(a + a0, a + a1), y = load16(b + b0, b + b1);
            const __m256i d = _mm256_or_si256(_mm256_subs_epu16(x, y), _mm256_subs_epu16(y, x));
            __m256i       p0, p1;
            mul_u16(d, d, &p0, &p1);
            acc = _mm256_add_epi32(acc, _mm256_add_epi32(p0, p1));
        });
        __m128i s = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
        s         = _mm_add_epi32(s, _mm_srli_si128(s, 8));
        s         = _mm_add_epi32(s, _mm_srli_si128(s, 4));
        return (uint32_t)_mm_cvtsi128_si32(s);
    }
    template <class Pixel>
    static void add(const Pixel *pred, int32_t stride, uint32_t *accum, uint16_t *count, uint32_t w, uint32_t h,
                    uint32_t weight) {
        const __m256i wt  = _mm256_set1_epi16((int16_t)weight);
        const __m128i wt8 = _mm256_castsi256_si128(wt);
        steps(w, h, (size_t)stride, (size_t)stride, [&](size_t o0, size_t o1, size_t, size_t) {
            __m256i p0, p1;
            mul_u16(load16(pred + o0, pred + o1), wt, &p0, &p1);
            add_u32(accum + o0, p0), add_u32(accum + o1, p1);
            add_u16(count + o0, wt8), add_u16(count + o1, wt8);
        });
    }
    template <class Pixel>
    static void central(const Pixel *s, uint32_t st, uint32_t *a, uint16_t *c, uint32_t w, uint32_t h) {
        const __m256i wt = _mm256_set1_epi16(TF_CENTRAL_WEIGHT);
        steps(w, h, st, w, [&](size_t s0, size_t s1, size_t o0, size_t o1) {
            __m256i p0, p1;
            mul_u16(load16(s + s0, s + s1), wt, &p0, &p1);
            _mm256_storeu_si256((__m256i *)(a + o0), p0), _mm256_storeu_si256((__m256i *)(a + o1), p1);
            _mm_storeu_si128((__m128i *)(c + o0), _mm256_castsi256_si128(wt));
            _mm_storeu_si128((__m128i *)(c + o1), _mm256_castsi256_si128(wt));
        });
    }
    template <class Pixel>
    static void divide(const uint32_t *accum, const uint16_t *count, Pixel *dst, uint32_t st, uint32_t w,
                       uint32_t h) {
        for (uint32_t i = 0; i < h; ++i)
            for (uint32_t j = 0; j < w; j += 8) {
                const uint32_t k = i * w + j;
                const __m128i  a0 = _mm_loadu_si128((const __m128i *)(accum + k));
                const __m128i  a1 = _mm_loadu_si128((const __m128i *)(accum + k + 4));
                const __m128i  c  = _mm_loadu_si128((const __m128i *)(count + k));
                store8(dst + (size_t)i * st + j, quotient4(a0, _mm_cvtepu16_epi32(c)),
                       quotient4(a1, _mm_cvtepu16_epi32(_mm_srli_si128(c, 8))));
            }
    }
};

} // namespace

extern "C" {
RYX_TF_LEVEL_KERNELS(Avx2Ops, avx2)
} // extern "C"
