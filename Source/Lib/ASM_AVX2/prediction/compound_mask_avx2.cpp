/* AVX2 difference-weighted masks (8-bit samples, 16-bit samples, compound
 * values): 16 per step, the 128-bit lanes for the last 8 and 4. */
#include <immintrin.h>

#include "prediction/compound_mask_walk.h"

namespace {

struct MaskLanes256 {
    typedef __m256i          V;
    static constexpr int32_t kN = 16;
    static V load(const uint8_t *p, int32_t) {
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    }
    static V    load(const uint16_t *p, int32_t) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
    static void store(uint8_t *p, V v, int32_t) {
        const V q = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm256_castsi256_si128(q));
    }
    static V absdiff(V a, V b) { return _mm256_sub_epi16(_mm256_max_epu16(a, b), _mm256_min_epu16(a, b)); }
    static V srl(V a, int32_t n) { return _mm256_srl_epi16(a, _mm_cvtsi32_si128(n)); }
    static V and_(V a, V b) { return _mm256_and_si256(a, b); }
    static V add(V a, V b) { return _mm256_add_epi16(a, b); }
    static V sub(V a, V b) { return _mm256_sub_epi16(a, b); }
    static V min(V a, V b) { return _mm256_min_epi16(a, b); }
    static V set(int32_t x) { return _mm256_set1_epi16((int16_t)x); }
};

} // namespace

extern "C" {
RYX_DIFFWTD_ENTRY_LBD(avx2, MaskLanes256, MaskLanes128)
RYX_DIFFWTD_ENTRY_HBD(avx2, MaskLanes256, MaskLanes128)
RYX_DIFFWTD_ENTRY_D16(avx2, MaskLanes256, MaskLanes128)
}
