/* AVX2 alpha-64 blends: 16 outputs per step, the 128-bit lanes for the
 * row's last 8, 4 and 2. */
#include <immintrin.h>

#include "prediction/blend_walk.h"

namespace {

struct BlendLanes256 {
    typedef __m256i          V;
    static constexpr int32_t kN = 16;
    static V load(const uint8_t *p, int32_t) { return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))); }
    static V load(const uint16_t *p, int32_t) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
    static V load_pairs(const uint8_t *p, int32_t) {
        const V b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        return _mm256_add_epi16(_mm256_and_si256(b, _mm256_set1_epi16(0xff)), _mm256_srli_epi16(b, 8));
    }
    static void store(uint8_t *p, V v, int32_t) {
        const V q = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm256_castsi256_si128(q));
    }
    static void store(uint16_t *p, V v, int32_t) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }
    static V    set16(int32_t x) { return _mm256_set1_epi16((int16_t)x); }
    static V    set32(int32_t x) { return _mm256_set1_epi32(x); }
    static V    add16(V a, V b) { return _mm256_add_epi16(a, b); }
    static V    mullo16(V a, V b) { return _mm256_mullo_epi16(a, b); }
    static V    sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
    static V    srli16(V a, int32_t n) { return _mm256_srl_epi16(a, _mm_cvtsi32_si128(n)); }
    static V    xor_(V a, V b) { return _mm256_xor_si256(a, b); }
    static V    and_(V a, V b) { return _mm256_and_si256(a, b); }
    static V    add32(V a, V b) { return _mm256_add_epi32(a, b); }
    static V    sub32(V a, V b) { return _mm256_sub_epi32(a, b); }
    static V    sra32(V a, int32_t n) { return _mm256_sra_epi32(a, _mm_cvtsi32_si128(n)); }
    static V    madd16(V a, V b) { return _mm256_madd_epi16(a, b); }
    static V    packs32(V a, V b) { return _mm256_packs_epi32(a, b); }
    static V    min16(V a, V b) { return _mm256_min_epi16(a, b); }
    static V    max16(V a, V b) { return _mm256_max_epi16(a, b); }
    static V    unpacklo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
    static V    unpackhi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
    static V    zero() { return _mm256_setzero_si256(); }
};

} // namespace

extern "C" {
RYX_BLEND_ENTRY_MASK(blend_a64_mask, uint8_t, avx2, BlendLanes256, BlendLanes128, , )
RYX_BLEND_ENTRY_LINE(blend_a64_hmask, BLEND_HMASK, uint8_t, avx2, BlendLanes256, BlendLanes128, , )
RYX_BLEND_ENTRY_LINE(blend_a64_vmask, BLEND_VMASK, uint8_t, avx2, BlendLanes256, BlendLanes128, , )
RYX_BLEND_ENTRY_LINE(highbd_blend_a64_hmask_16bit, BLEND_HMASK, uint16_t, avx2, BlendLanes256, BlendLanes128,
                     RYX_BLEND_COMMA int32_t bd, RYX_BLEND_COMMA bd)
RYX_BLEND_ENTRY_LINE(highbd_blend_a64_vmask_16bit, BLEND_VMASK, uint16_t, avx2, BlendLanes256, BlendLanes128,
                     RYX_BLEND_COMMA int32_t bd, RYX_BLEND_COMMA bd)
RYX_BLEND_ENTRY_D16(lowbd_blend_a64_d16_mask, uint8_t, avx2, BlendLanes256, BlendLanes128, , 8, )
RYX_BLEND_ENTRY_D16(highbd_blend_a64_d16_mask, uint16_t, avx2, BlendLanes256, BlendLanes128,
                    RYX_BLEND_COMMA int32_t bd, bd, RYX_BLEND_COMMA bd)
}
