/*
 * AVX2 16x16 and 32x32 Hadamard transforms. Two horizontally adjacent 8x8
 * blocks share each vector (left block in the low 128-bit half), so the
 * in-lane interleaves transpose both at once. The 8x8 stages wrap in 16 bits
 * as the scalar kernel's do; the quadrant combinations are 32-bit, so every
 * input gives the scalar kernel's values in its order.
 */
#include <immintrin.h>

#include "transform/hadamard.h"
#include "transform/hadamard_lanes.h"

namespace {

struct Lanes {
    using V = __m256i;
    static V add(V a, V b) { return _mm256_add_epi16(a, b); }
    static V sub(V a, V b) { return _mm256_sub_epi16(a, b); }
    static V unpacklo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
    static V unpackhi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
    static V unpacklo32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
    static V unpackhi32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
    static V unpacklo64(V a, V b) { return _mm256_unpacklo_epi64(a, b); }
    static V unpackhi64(V a, V b) { return _mm256_unpackhi_epi64(a, b); }
};

/* 8x8 transforms of the blocks at src and src + 8: on return row i of the
 * left block's coefficients is the low half of v[i], the right block's the
 * high half. */
void hadamard_8x8_pair(const int16_t *src, ptrdiff_t stride, __m256i v[8]) {
    for (int r = 0; r < 8; ++r) v[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + r * stride));
    hadamard_8x8_rows<Lanes>(v);
}

inline void store8x32(int32_t *p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }
inline __m256i load8x32(const int32_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }

/* Combines four quarters of `area` coefficients in place, 8 positions per
 * step, with arithmetic shifts by `shift`. */
void combine_quarters(int32_t *coeff, int area, int shift) {
    for (int k = 0; k < area; k += 8) {
        const __m256i a0 = load8x32(coeff + k), a1 = load8x32(coeff + k + area);
        const __m256i a2 = load8x32(coeff + k + 2 * area), a3 = load8x32(coeff + k + 3 * area);
        const __m128i s  = _mm_cvtsi32_si128(shift);
        const __m256i b0 = _mm256_sra_epi32(_mm256_add_epi32(a0, a1), s);
        const __m256i b1 = _mm256_sra_epi32(_mm256_sub_epi32(a0, a1), s);
        const __m256i b2 = _mm256_sra_epi32(_mm256_add_epi32(a2, a3), s);
        const __m256i b3 = _mm256_sra_epi32(_mm256_sub_epi32(a2, a3), s);
        store8x32(coeff + k, _mm256_add_epi32(b0, b2));
        store8x32(coeff + k + area, _mm256_add_epi32(b1, b3));
        store8x32(coeff + k + 2 * area, _mm256_sub_epi32(b0, b2));
        store8x32(coeff + k + 3 * area, _mm256_sub_epi32(b1, b3));
    }
}

/* 16x16: the top pair gives quadrants 0 and 1, the bottom pair 2 and 3;
 * each row of eight is widened and combined in 32 bits in registers. */
void hadamard_16x16_core(const int16_t *src, ptrdiff_t stride, int32_t *coeff) {
    __m256i top[8], bottom[8];
    hadamard_8x8_pair(src, stride, top);
    hadamard_8x8_pair(src + 8 * stride, stride, bottom);
    for (int i = 0; i < 8; ++i) {
        const __m256i a0 = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(top[i]));
        const __m256i a1 = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(top[i], 1));
        const __m256i a2 = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(bottom[i]));
        const __m256i a3 = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(bottom[i], 1));
        const __m256i b0 = _mm256_srai_epi32(_mm256_add_epi32(a0, a1), 1);
        const __m256i b1 = _mm256_srai_epi32(_mm256_sub_epi32(a0, a1), 1);
        const __m256i b2 = _mm256_srai_epi32(_mm256_add_epi32(a2, a3), 1);
        const __m256i b3 = _mm256_srai_epi32(_mm256_sub_epi32(a2, a3), 1);
        store8x32(coeff + 8 * i, _mm256_add_epi32(b0, b2));
        store8x32(coeff + 64 + 8 * i, _mm256_add_epi32(b1, b3));
        store8x32(coeff + 128 + 8 * i, _mm256_sub_epi32(b0, b2));
        store8x32(coeff + 192 + 8 * i, _mm256_sub_epi32(b1, b3));
    }
}

} // namespace

extern "C" void ryx_aom_hadamard_16x16_avx2(const int16_t *src_diff, ptrdiff_t src_stride, int32_t *coeff) {
    hadamard_16x16_core(src_diff, src_stride, coeff);
}

extern "C" void ryx_aom_hadamard_32x32_avx2(const int16_t *src_diff, ptrdiff_t src_stride, int32_t *coeff) {
    for (int q = 0; q < 4; ++q)
        hadamard_16x16_core(src_diff + (q >> 1) * 16 * src_stride + (q & 1) * 16, src_stride, coeff + 256 * q);
    combine_quarters(coeff, 256, 2);
}
