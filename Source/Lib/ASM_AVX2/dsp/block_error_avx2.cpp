/*
 * AVX2 cumulative level of a coded block: the levels gathered eight at a
 * time through the scan. Each level is capped at 63 before it is added, so
 * the total reaches 63 exactly when the scalar kernel's running sum does and
 * cannot wrap (at most 4096 x 63).
 */
#include <immintrin.h>

#include "dsp/md_kernels.h"
#include "transform/quantize.h"

extern "C" uint8_t ryx_av1_compute_cul_level_avx2(const int16_t *scan, const int32_t *qcoeff, uint16_t *eob) {
    const int32_t n   = *eob;
    const __m256i cap = _mm256_set1_epi32(63);
    __m256i       acc = _mm256_setzero_si256();
    int32_t       i   = 0;
    uint32_t      sum = 0;
    // The scalar kernel stops once its sum reaches 63: so does this, after
    // each gathered step.
    for (; i + 8 <= n && sum < 63; i += 8) {
        const __m256i pos = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(scan + i)));
        const __m256i v   = _mm256_i32gather_epi32(qcoeff, pos, 4);
        acc               = _mm256_add_epi32(acc, _mm256_min_epu32(_mm256_abs_epi32(v), cap));
        __m128i s         = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
        s                 = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
        s                 = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
        sum               = (uint32_t)_mm_cvtsi128_si32(s);
    }
    for (; i < n && sum < 63; ++i) {
        const int32_t  v = qcoeff[scan[i]];
        const uint32_t a = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
        sum += a < 63 ? a : 63;
    }
    uint8_t level = (uint8_t)(sum < 63 ? sum : 63);
    if (qcoeff[0] < 0)
        level |= 64;
    else if (qcoeff[0] > 0)
        level += 128;
    return level;
}
