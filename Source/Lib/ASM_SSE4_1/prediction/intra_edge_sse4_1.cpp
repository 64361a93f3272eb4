/*
 * SSE4.1 intra edge smoothing, 8-bit and high bit depth. It works on a
 * local copy with the ends repeated, so it reads exactly the samples the
 * scalar kernel reads (p[0 .. sz - 1]) and writes exactly its p[1 .. sz - 1].
 */
#include <smmintrin.h>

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

} // extern "C"
