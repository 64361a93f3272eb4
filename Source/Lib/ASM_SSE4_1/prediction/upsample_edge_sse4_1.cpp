/*
 * SSE4.1 doubling of a short 8-bit intra edge: eight interpolated samples
 * a step, interleaved with the samples they precede. It works on a local
 * copy with the ends repeated, so it reads exactly the samples the scalar
 * kernel reads (p[-1 .. sz - 1]) and writes exactly its p[-2 .. 2 sz - 2].
 */
#include <smmintrin.h>
#include <string.h>

#include "prediction/intra_prediction.h"

namespace {

constexpr int32_t kLongest = 64; // the longest edge the scalar kernel takes

inline __m128i widen8(const uint8_t *p) {
    return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
}

} // namespace

extern "C" void ryx_av1_upsample_intra_edge_sse4_1(uint8_t *p, int32_t sz) {
    if (sz < 1 || sz > kLongest) {
        ryx_av1_upsample_intra_edge_c(p, sz);
        return;
    }
    // d[k + 2] = p[k] for k = -1 .. sz - 1, both ends repeated, the vector
    // steps' overreach filled with the last sample.
    alignas(16) uint8_t d[kLongest + 3 + 8], out[2 * kLongest];
    d[0] = p[-1];
    memcpy(d + 1, p - 1, (size_t)sz + 1);
    memset(d + sz + 2, p[sz - 1], sizeof(d) - (size_t)sz - 2);
    const __m128i nine = _mm_set1_epi16(9), round = _mm_set1_epi16(8);
    for (int32_t i = 0; i < sz; i += 8) {
        const __m128i a = widen8(d + i), b = widen8(d + i + 1), c = widen8(d + i + 2), e = widen8(d + i + 3);
        __m128i       s = _mm_sub_epi16(_mm_mullo_epi16(_mm_add_epi16(b, c), nine), _mm_add_epi16(a, e));
        s               = _mm_srai_epi16(_mm_add_epi16(s, round), 4);
        // Interpolated sample i before input sample i: p[2i - 1], p[2i].
        const __m128i v = _mm_packus_epi16(s, s), x = _mm_packus_epi16(c, c);
        const __m128i o = _mm_unpacklo_epi8(v, x);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * i), o);
    }
    p[-2] = d[0];
    memcpy(p - 1, out, 2 * (size_t)sz);
}
