/*
 * Temporal-filter block kernels, eight samples per step: exact 32-bit
 * products of 16-bit lanes (mullo / mulhi), sums mod 2^32 as the scalar
 * kernels keep them, and the final division in doubles, exact for every
 * 33-bit dividend and 16-bit divisor.
 */
#include <smmintrin.h>
#include <string.h>

#include "temporal_filter/temporal_filter_kernels.h"
#include "temporal_filter/tf_block_walk.h"

namespace {

// Both overloads return eight 16-bit lanes, so the templates below share one body for the two
// pixel types.
inline __m128i load8(const uint8_t *p) { return _mm_cvtepu8_epi16(_mm_loadl_epi64((const __m128i *)p)); }
inline __m128i load8(const uint16_t *p) { return _mm_loadu_si128((const __m128i *)p); }

/* The 32-bit products of eight 16-bit lanes: lanes 0-3 in lo, 4-7 in hi. */
inline void mul_u16(__m128i a, __m128i b, __m128i *lo, __m128i *hi) {
    // The low and high product halves interleave into whole 32-bit values: 65535 * 65535 gives l =
    // 0x0001 and h = 0xFFFE, joined as 0xFFFE0001.
    const __m128i l = _mm_mullo_epi16(a, b), h = _mm_mulhi_epu16(a, b);
    *lo = _mm_unpacklo_epi16(l, h), *hi = _mm_unpackhi_epi16(l, h);
}

/* Four unsigned 32-bit lanes to (uint32) floor((a + c / 2) / c). */
inline __m128d u32_to_pd(__m128i v) {
    // The conversion is signed and takes the two low lanes. Flipping the top bit subtracts 2^31,
    // which is added back as a double: 3000000000 converts as 852516352 and is then restored.
    return _mm_add_pd(_mm_cvtepi32_pd(_mm_xor_si128(v, _mm_set1_epi32(INT32_MIN))), _mm_set1_pd(2147483648.0));
}
// Works on the two low lanes. For a = 10, c = 4 the sum is 12 and the quotient 3; for a = 9 it is
// 11 / 4, floored to 2. A zero count divides to infinity or NaN, whose low mantissa word is zero,
// so that lane gives 0.
inline __m128i quotient_pair(__m128i a, __m128i c) {
    const __m128d h = _mm_cvtepi32_pd(_mm_srli_epi32(c, 1));
    const __m128d q = _mm_floor_pd(_mm_div_pd(_mm_add_pd(u32_to_pd(a), h), _mm_cvtepi32_pd(c)));
    // q + 2^52 holds q mod 2^32 in its low mantissa word.
    const __m128i bits = _mm_castpd_si128(_mm_add_pd(q, _mm_set1_pd(4503599627370496.0)));
    // Collects the low word of each double and repeats the pair in the upper half; quotient4 uses
    // the lower half.
    return _mm_shuffle_epi32(bits, _MM_SHUFFLE(2, 0, 2, 0));
}
inline __m128i quotient4(const uint32_t *accum, const uint16_t *count) {
    const __m128i a = _mm_loadu_si128((const __m128i *)accum);
    const __m128i c = _mm_cvtepu16_epi32(_mm_loadl_epi64((const __m128i *)count));
    return _mm_unpacklo_epi64(quotient_pair(a, c), quotient_pair(_mm_srli_si128(a, 8), _mm_srli_si128(c, 8)));
}
inline void store4(uint8_t *dst, __m128i q) {
    // Masking first makes the packs truncate instead of saturate: 300 is stored as 44, not 255.
    const __m128i b = _mm_and_si128(q, _mm_set1_epi32(0xff));
    const int32_t v = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packus_epi32(b, b), b));
    memcpy(dst, &v, 4);
}
inline void store4(uint16_t *dst, __m128i q) {
    const __m128i w = _mm_and_si128(q, _mm_set1_epi32(0xffff));
    _mm_storel_epi64((__m128i *)dst, _mm_packus_epi32(w, w));
}

// The loops below have no tail step, so a width that serves refuses would make them read and write
// past the row's end.
struct Sse41Ops {
    /* Rows of whole steps: eight samples (four for the division). */
    static bool serves(uint32_t w, uint32_t) { return w % 8 == 0; }
    template <class Pixel>
    static uint32_t sse(const Pixel *a, int32_t as, const Pixel *b, int32_t bs, uint32_t w, uint32_t h) {
        __m128i acc = _mm_setzero_si128();
        for (uint32_t i = 0; i < h; ++i)
            for (uint32_t j = 0; j < w; j += 8) {
                const __m128i x = load8(a + (ptrdiff_t)i * as + j), y = load8(b + (ptrdiff_t)i * bs + j);
                // One of the two saturating differences is zero, so the OR is |x - y|: 3 and 10
                // give 0 | 7 = 7. It fits unsigned 16 bits for every pair of samples.
                const __m128i d = _mm_or_si128(_mm_subs_epu16(x, y), _mm_subs_epu16(y, x));
                __m128i       lo, hi;
                mul_u16(d, d, &lo, &hi);
                acc = _mm_add_epi32(acc, _mm_add_epi32(lo, hi));
            }
        // Folds the four partial sums into lane 0, first by halves, then by neighbours.
        acc = _mm_add_epi32(acc, _mm_srli_si128(acc, 8));
        acc = _mm_add_epi32(acc, _mm_srli_si128(acc, 4));
        return (uint32_t)_mm_cvtsi128_si32(acc);
    }
    template <class Pixel>
    static void add(const Pixel *pred, int32_t stride, uint32_t *accum, uint16_t *count, uint32_t w, uint32_t h,
                    uint32_t weight) {
        const __m128i wt = _mm_set1_epi16((int16_t)weight);
        for (uint32_t i = 0; i < h; ++i)
            for (uint32_t j = 0; j < w; j += 8) {
                // accum and count share the stride of pred here, whereas central and divide keep
                // their rows w entries apart. The layouts agree only when stride equals w.
                const size_t pos = (size_t)i * stride + j;
                __m128i      lo, hi;
                mul_u16(load8(pred + pos), wt, &lo, &hi);
                __m128i *a = (__m128i *)(accum + pos);
                _mm_storeu_si128(a, _mm_add_epi32(_mm_loadu_si128(a), lo));
                _mm_storeu_si128(a + 1, _mm_add_epi32(_mm_loadu_si128(a + 1), hi));
                __m128i *c = (__m128i *)(count + pos);
                // Counts grow by the weight in 16-bit lanes and wrap past 65535.
                _mm_storeu_si128(c, _mm_add_epi16(_mm_loadu_si128(c), wt));
            }
    }
    template <class Pixel>
    static void central(const Pixel *s, uint32_t st, uint32_t *a, uint16_t *c, uint32_t w, uint32_t h) {
        const __m128i wt = _mm_set1_epi16(TF_CENTRAL_WEIGHT);
        for (uint32_t i = 0; i < h; ++i)
            for (uint32_t j = 0; j < w; j += 8) {
                __m128i lo, hi;
                mul_u16(load8(s + (size_t)i * st + j), wt, &lo, &hi);
                // Sums and counts are overwritten, not added to, so whatever add has put there
                // before is lost; central has to come first.
                _mm_storeu_si128((__m128i *)(a + i * w + j), lo);
                _mm_storeu_si128((__m128i *)(a + i * w + j + 4), hi);
                _mm_storeu_si128((__m128i *)(c + i * w + j), wt);
            }
    }
    template <class Pixel>
    static void divide(const uint32_t *accum, const uint16_t *count, Pixel *dst, uint32_t st, uint32_t w,
                       uint32_t h) {
        for (uint32_t i = 0; i < h; ++i)
            for (uint32_t j = 0; j < w; j += 4) store4(dst + (size_t)i * st + j, quotient4(accum + i * w + j, count + i * w + j));
    }
};

} // namespace

extern "C" {
RYX_TF_LEVEL_KERNELS(Sse41Ops, sse4_1)
} // extern "C"
