/* AVX2 sum of absolute coefficients: eight wrapping 32-bit lane sums. */
#include <immintrin.h>

#include "base/mem_utils.h"

extern "C" int32_t ryx_aom_satd_avx2(const int32_t *coeff, int32_t length) {
    // Unsigned lanes: the abs of INT32_MIN and a wrapping total are the
    // scalar kernel's, since addition modulo 2^32 is order-free.
    __m256i acc0 = _mm256_setzero_si256(), acc1 = _mm256_setzero_si256();
    int32_t i    = 0;
    for (; i + 16 <= length; i += 16) {
        acc0 = _mm256_add_epi32(acc0, _mm256_abs_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(coeff + i))));
        acc1 = _mm256_add_epi32(acc1,
                                _mm256_abs_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(coeff + i + 8))));
    }
    if (i + 8 <= length) {
        acc0 = _mm256_add_epi32(acc0, _mm256_abs_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(coeff + i))));
        i += 8;
    }
    acc0          = _mm256_add_epi32(acc0, acc1);
    __m128i s     = _mm_add_epi32(_mm256_castsi256_si128(acc0), _mm256_extracti128_si256(acc0, 1));
    s             = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
    s             = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
    uint32_t sum  = (uint32_t)_mm_cvtsi128_si32(s);
    // Lengths that are not a multiple of 8 end with the scalar kernel's sum.
    if (i < length)
        sum += (uint32_t)ryx_aom_satd_c(coeff + i, length - i);
    return (int32_t)sum;
}
