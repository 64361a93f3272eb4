/* AVX2 alpha-64 blends: 16 outputs per step, the 128-bit lanes for the
 * row's last 8, 4 and 2. */
#include <immintrin.h>

#include "prediction/blend_walk.h"
#include "prediction/inter_masks.h"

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
RYX_BLEND_ENTRY_D16(lowbd_blend_a64_d16_mask, uint8_t, avx2, BlendLanes256, BlendLanes128, , 8, )
RYX_BLEND_ENTRY_D16(highbd_blend_a64_d16_mask, uint16_t, avx2, BlendLanes256, BlendLanes128,
                    RYX_BLEND_COMMA int32_t bd, bd, RYX_BLEND_COMMA bd)
} // extern "C"

namespace {

/* Line blends through the lane walk, for every call the overlap kernels do
 * not take. */
RYX_BLEND_ENTRY_LINE(blend_a64_hmask, BLEND_HMASK, uint8_t, avx2_lanes, BlendLanes256, BlendLanes128, , )
RYX_BLEND_ENTRY_LINE(blend_a64_vmask, BLEND_VMASK, uint8_t, avx2_lanes, BlendLanes256, BlendLanes128, , )
RYX_BLEND_ENTRY_LINE(highbd_blend_a64_hmask_16bit, BLEND_HMASK, uint16_t, avx2_lanes, BlendLanes256, BlendLanes128,
                     RYX_BLEND_COMMA int32_t bd, RYX_BLEND_COMMA bd)
RYX_BLEND_ENTRY_LINE(highbd_blend_a64_vmask_16bit, BLEND_VMASK, uint16_t, avx2_lanes, BlendLanes256, BlendLanes128,
                     RYX_BLEND_COMMA int32_t bd, RYX_BLEND_COMMA bd)

/* The overlap kernels serve the blends overlapped-block prediction makes:
 * in place (dst is src0, not src1) with the overlap mask of the blend
 * length, at widths their paths have. Everything else takes the lane walk,
 * which reads the mask it is given. */
bool is_overlap_mask(const uint8_t *mask, int32_t length) {
    return (length == 2 || length == 4 || length == 8 || length == 16 || length == 32) &&
        mask == ryx_av1_get_obmc_mask(length);
}
template <class T> bool in_place(const T *dst, uint32_t ds, const T *src0, uint32_t ss0, const T *src1, int32_t h) {
    return h > 0 && dst == src0 && ds == ss0 && dst != src1;
}

} // namespace

extern "C" {
void ryx_aom_blend_a64_hmask_avx2(RYX_BLEND_LINE_ARGS(uint8_t)) {
    if (in_place(dst, dst_stride, src0, src0_stride, src1, h) && is_overlap_mask(mask, w))
        ryx_aom_blend_a64_hmask_kernel_avx2(dst, dst_stride, src1, src1_stride, w, h);
    else
        ryx_aom_blend_a64_hmask_avx2_lanes(dst, dst_stride, src0, src0_stride, src1, src1_stride, mask, w, h);
}
void ryx_aom_blend_a64_vmask_avx2(RYX_BLEND_LINE_ARGS(uint8_t)) {
    if (in_place(dst, dst_stride, src0, src0_stride, src1, h) && is_overlap_mask(mask, h) &&
        (w == 2 || w == 4 || w == 8 || w == 16 || (w > 0 && w % 32 == 0)))
        ryx_aom_blend_a64_vmask_kernel_avx2(dst, dst_stride, src1, src1_stride, w, h);
    else
        ryx_aom_blend_a64_vmask_avx2_lanes(dst, dst_stride, src0, src0_stride, src1, src1_stride, mask, w, h);
}
/* The 16-bit kernels are exact for samples of up to 15 bits. */
void ryx_aom_highbd_blend_a64_hmask_16bit_avx2(RYX_BLEND_LINE_ARGS(uint16_t), int32_t bd) {
    if (bd >= 8 && bd <= 12 && in_place(dst, dst_stride, src0, src0_stride, src1, h) && is_overlap_mask(mask, w))
        ryx_aom_highbd_blend_a64_hmask_16bit_kernel_avx2(dst, 2 * (ptrdiff_t)dst_stride, src1,
                                                         2 * (ptrdiff_t)src1_stride, w, h);
    else
        ryx_aom_highbd_blend_a64_hmask_16bit_avx2_lanes(dst, dst_stride, src0, src0_stride, src1, src1_stride, mask,
                                                        w, h, bd);
}
void ryx_aom_highbd_blend_a64_vmask_16bit_avx2(RYX_BLEND_LINE_ARGS(uint16_t), int32_t bd) {
    if (bd >= 8 && bd <= 12 && in_place(dst, dst_stride, src0, src0_stride, src1, h) && is_overlap_mask(mask, h) &&
        (w == 2 || w == 4 || w == 8 || (w > 0 && w % 16 == 0)))
        ryx_aom_highbd_blend_a64_vmask_16bit_kernel_avx2(dst, 2 * (ptrdiff_t)dst_stride, src1,
                                                         2 * (ptrdiff_t)src1_stride, w, h);
    else
        ryx_aom_highbd_blend_a64_vmask_16bit_avx2_lanes(dst, dst_stride, src0, src0_stride, src1, src1_stride, mask,
                                                        w, h, bd);
}
} // extern "C"
