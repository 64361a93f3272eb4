/*
 * SSE2 steps of the 8-bit inverse transforms that the SSSE3 path and the
 * AVX2 driver share: the coefficient rows saturated to 16 bits (scaled by
 * 1/sqrt(2) in 32 bits first for 2:1 sizes) and the 8x8 transpose. Internal
 * linkage: every including unit compiles its own copy with its own flags.
 */
#ifndef RYX_INV_TXFM_ROWS_SSE_H
#define RYX_INV_TXFM_ROWS_SSE_H

#include <emmintrin.h>
#include <stdint.h>

namespace {

inline __m128i pair(int lo, int hi) { return _mm_set1_epi32((int32_t)(((uint32_t)(uint16_t)hi << 16) | (uint16_t)lo)); }

/* 32-bit clamp to [lo, hi] with SSE2 compares. */
inline __m128i clamp32(__m128i x, int lo, int hi) {
    const __m128i h = _mm_set1_epi32(hi), l = _mm_set1_epi32(lo);
    const __m128i gt = _mm_cmpgt_epi32(x, h);
    x                = _mm_or_si128(_mm_andnot_si128(gt, x), _mm_and_si128(gt, h));
    const __m128i lt = _mm_cmplt_epi32(x, l);
    return _mm_or_si128(_mm_andnot_si128(lt, x), _mm_and_si128(lt, l));
}

/* Four coefficients times 1/sqrt(2), (x * 2896 + 2048) >> 12, in 32 bits.
 * Inputs are first clamped to 17 bits, where every result already
 * saturates to 16 bits; x = 2h + l splits them for the 16-bit multiply-add. */
inline __m128i scale_rect4(__m128i x) {
    x               = clamp32(x, -65536, 65535);
    const __m128i h = _mm_and_si128(_mm_srai_epi32(x, 1), _mm_set1_epi32(0xffff));
    const __m128i l = _mm_slli_epi32(_mm_and_si128(x, _mm_set1_epi32(1)), 16);
    const __m128i p = _mm_madd_epi16(_mm_or_si128(h, l), pair(5792, 2896));
    return _mm_srai_epi32(_mm_add_epi32(p, _mm_set1_epi32(1 << 11)), 12);
}

/* One row of n (4 or 8) coefficients as 16-bit lanes (the rest zero). */
inline __m128i load_row(const int32_t *p, int n, bool rect) {
    __m128i a = _mm_loadu_si128((const __m128i *)p);
    __m128i b = n == 8 ? _mm_loadu_si128((const __m128i *)(p + 4)) : _mm_setzero_si128();
    if (rect) {
        a = scale_rect4(a);
        b = n == 8 ? scale_rect4(b) : b;
    }
    return _mm_packs_epi32(a, b);
}

void transpose8x8(const __m128i *in, __m128i *out) {
    const __m128i a0 = _mm_unpacklo_epi16(in[0], in[1]), a1 = _mm_unpackhi_epi16(in[0], in[1]);
    const __m128i a2 = _mm_unpacklo_epi16(in[2], in[3]), a3 = _mm_unpackhi_epi16(in[2], in[3]);
    const __m128i a4 = _mm_unpacklo_epi16(in[4], in[5]), a5 = _mm_unpackhi_epi16(in[4], in[5]);
    const __m128i a6 = _mm_unpacklo_epi16(in[6], in[7]), a7 = _mm_unpackhi_epi16(in[6], in[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    out[0] = _mm_unpacklo_epi64(b0, b4);
    out[1] = _mm_unpackhi_epi64(b0, b4);
    out[2] = _mm_unpacklo_epi64(b1, b5);
    out[3] = _mm_unpackhi_epi64(b1, b5);
    out[4] = _mm_unpacklo_epi64(b2, b6);
    out[5] = _mm_unpackhi_epi64(b2, b6);
    out[6] = _mm_unpacklo_epi64(b3, b7);
    out[7] = _mm_unpackhi_epi64(b3, b7);
}

} // namespace

#endif
