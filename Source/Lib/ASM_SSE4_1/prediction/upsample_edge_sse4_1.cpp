/*
 * SSE4.1 doubling of a short 8-bit intra edge (4, 8, 12 or 16 samples, the
 * lengths directional prediction upsamples): the 16 interpolated samples
 * of one register, interleaved with the samples they precede. It reads
 * exactly the samples the scalar kernel reads (p[-1 .. sz - 1]) and writes
 * exactly its p[-2 .. 2 sz - 2]; other lengths go to the scalar kernel.
 */
#include <smmintrin.h>
#include <string.h>

#include "prediction/intra_prediction.h"

namespace {

inline __m128i load4(const uint8_t *p) {
    int32_t v;
    memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

inline __m128i load8(const uint8_t *p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)); }

/* (-a + 9 b + 9 c - e + 8) >> 4 on eight samples widened to 16 bits. */
inline __m128i interpolate(__m128i a, __m128i b, __m128i c, __m128i e) {
    const __m128i s = _mm_sub_epi16(_mm_mullo_epi16(_mm_add_epi16(b, c), _mm_set1_epi16(9)), _mm_add_epi16(a, e));
    return _mm_srai_epi16(_mm_add_epi16(s, _mm_set1_epi16(8)), 4);
}

} // namespace

extern "C" void ryx_av1_upsample_intra_edge_sse4_1(uint8_t *p, int32_t sz) {
    if (sz < 4 || sz > 16 || sz % 4) {
        ryx_av1_upsample_intra_edge_c(p, sz);
        return;
    }
    // x: p[0 .. sz - 1]; lanes past the edge are never stored.
    const __m128i x = sz == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(p))
                    : sz == 12 ? _mm_unpacklo_epi64(load8(p), load4(p + 8))
                    : sz == 8  ? load8(p)
                               : load4(p);
    const uint8_t corner = p[-1];
    // Lane i holds p[i - 2], p[i - 1], p[i] and p[i + 1], the corner before
    // the edge and the last sample after it repeated.
    const __m128i b = _mm_insert_epi8(_mm_slli_si128(x, 1), corner, 0);
    const __m128i a = _mm_insert_epi8(_mm_slli_si128(b, 1), corner, 0);
    const __m128i e = _mm_shuffle_epi8(
        x, _mm_min_epu8(_mm_setr_epi8(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16), _mm_set1_epi8((char)(sz - 1))));
    const __m128i lo = interpolate(_mm_cvtepu8_epi16(a), _mm_cvtepu8_epi16(b), _mm_cvtepu8_epi16(x),
                                   _mm_cvtepu8_epi16(e));
    const __m128i hi = interpolate(_mm_cvtepu8_epi16(_mm_srli_si128(a, 8)), _mm_cvtepu8_epi16(_mm_srli_si128(b, 8)),
                                   _mm_cvtepu8_epi16(_mm_srli_si128(x, 8)), _mm_cvtepu8_epi16(_mm_srli_si128(e, 8)));
    const __m128i v = _mm_packus_epi16(lo, hi);
    // p[2i - 1] = interpolated sample i, p[2i] = p[i]: 2 sz bytes from p - 1.
    const __m128i first = _mm_unpacklo_epi8(v, x), second = _mm_unpackhi_epi8(v, x);
    p[-2]               = corner;
    if (sz == 4) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p - 1), first);
        return;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p - 1), first);
    if (sz == 12)
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p + 15), second);
    else if (sz == 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 15), second);
}
