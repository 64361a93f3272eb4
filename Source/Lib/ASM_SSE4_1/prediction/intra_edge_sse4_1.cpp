/*
 * SSE4.1 intra edge kernels: the 5-tap edge smoothing (8-bit and high bit
 * depth) and the 8-bit edge upsampling. Both work on a local copy with the
 * ends repeated, so they read exactly the samples the scalar kernels read
 * (p[0 .. sz - 1]; p[-1 .. sz - 1] upsampling) and write exactly theirs
 * (p[1 .. sz - 1]; p[-2 .. 2 sz - 2]).
 */
#include <smmintrin.h>
#include <string.h>

#include "common/av1_tables.h"
#include "prediction/intra_prediction.h"

namespace {

constexpr int kLongest = 129; // the corner and 2 x 64 samples

// The taps sum to 16: a sum of at most 16 x 4095 + 8 fits unsigned 16 bits.
template <class T> void filter_edge(T *p, int32_t sz, int32_t strength) {
    alignas(16) uint16_t e[kLongest + 4 + 16], out[kLongest + 16];
    e[0] = e[1] = p[0];
    for (int32_t k = 0; k < sz; ++k) e[k + 2] = p[k];
    for (int32_t k = sz + 2; k < sz + 4 + 16; ++k) e[k] = p[sz - 1];
    const uint8_t *kernel = Intra_Edge_Kernel[strength - 1];
    __m128i        taps[5];
    for (int t = 0; t < 5; ++t) taps[t] = _mm_set1_epi16(kernel[t]);
    const __m128i round = _mm_set1_epi16(8);
    // Output i (1 .. sz - 1) takes e[i .. i + 4].
    for (int32_t i = 1; i < sz; i += 8) {
        __m128i s = round;
        for (int t = 0; t < 5; ++t)
            s = _mm_add_epi16(s, _mm_mullo_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(e + i + t)), taps[t]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_srli_epi16(s, 4));
    }
    for (int32_t i = 1; i < sz; ++i) p[i] = (T)out[i];
}

} // namespace

extern "C" {

void ryx_av1_filter_intra_edge_sse4_1(uint8_t *p, int32_t sz, int32_t strength) {
    if (strength < 1 || strength > 3 || sz < 2 || sz > kLongest) {
        ryx_av1_filter_intra_edge_c(p, sz, strength);
        return;
    }
    filter_edge(p, sz, strength);
}

void ryx_av1_filter_intra_edge_high_sse4_1(uint16_t *p, int32_t sz, int32_t strength) {
    if (strength < 1 || strength > 3 || sz < 2 || sz > kLongest) {
        ryx_av1_filter_intra_edge_high_c(p, sz, strength);
        return;
    }
    filter_edge(p, sz, strength);
}

// With d = p[-1], p[-1 .. sz - 1], p[sz - 1]: p[2i - 1] is the 4-tap
// (-1, 9, 9, -1) half-sample point, p[2i] the sample p[i] was, p[-2] the
// corner.
void ryx_av1_upsample_intra_edge_sse4_1(uint8_t *p, int32_t sz) {
    if (sz < 1 || sz > 64) {
        ryx_av1_upsample_intra_edge_c(p, sz);
        return;
    }
    alignas(16) int16_t d[64 + 3 + 16];
    alignas(16) uint8_t r[2 * 64 + 16];
    d[0] = p[-1];
    for (int32_t k = -1; k < sz; ++k) d[k + 2] = p[k];
    for (int32_t k = sz + 2; k < 64 + 3 + 16; ++k) d[k] = p[sz - 1];
    r[0]               = (uint8_t)d[0];
    const __m128i nine = _mm_set1_epi16(9), eight = _mm_set1_epi16(8);
    for (int32_t i = 0; i < sz; i += 8) {
        const __m128i d0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i));
        const __m128i d1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i + 1));
        const __m128i d2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i + 2));
        const __m128i d3 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i + 3));
        const __m128i s  = _mm_sub_epi16(_mm_mullo_epi16(_mm_add_epi16(d1, d2), nine), _mm_add_epi16(d0, d3));
        const __m128i h  = _mm_packus_epi16(_mm_srai_epi16(_mm_add_epi16(s, eight), 4), _mm_setzero_si128());
        const __m128i f  = _mm_packus_epi16(d2, _mm_setzero_si128());
        _mm_storeu_si128(reinterpret_cast<__m128i *>(r + 1 + 2 * i), _mm_unpacklo_epi8(h, f));
    }
    memcpy(p - 2, r, (size_t)(2 * sz + 1));
}

} // extern "C"
