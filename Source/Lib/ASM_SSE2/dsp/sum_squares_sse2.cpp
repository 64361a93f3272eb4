/*
 * SSE2 sums of squares of 16-bit values, the wedge SSE and sign sums, and
 * the residual of 16-bit samples as the subtraction pointer takes it.
 * Pair products stay in 32-bit lanes only while they cannot wrap.
 */
#include <emmintrin.h>

#include "dsp/residual.h"
#include "dsp/sum_squares.h"
#include "dsp/md_kernels.h"

namespace {

inline __m128i load16(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }
inline __m128i load8(const void *p) { return _mm_loadl_epi64(static_cast<const __m128i *>(p)); }

/* Four unsigned 32-bit lanes added into two 64-bit ones. */
inline __m128i add_u32_to_u64(__m128i acc, __m128i v) {
    const __m128i z = _mm_setzero_si128();
    return _mm_add_epi64(acc, _mm_add_epi64(_mm_unpacklo_epi32(v, z), _mm_unpackhi_epi32(v, z)));
}
/* Four signed 32-bit lanes added into two 64-bit ones. */
inline __m128i add_s32_to_s64(__m128i acc, __m128i v) {
    const __m128i sign = _mm_srai_epi32(v, 31);
    return _mm_add_epi64(acc, _mm_add_epi64(_mm_unpacklo_epi32(v, sign), _mm_unpackhi_epi32(v, sign)));
}
inline uint64_t total64(__m128i acc) {
    return (uint64_t)_mm_cvtsi128_si64(acc) + (uint64_t)_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc));
}

} // namespace

/* A pair of squares is at most 2^31, which fits an unsigned lane. */
extern "C" uint64_t ryx_aom_sum_squares_i16_sse2(const int16_t *src, uint32_t n) {
    __m128i  acc = _mm_setzero_si128();
    uint32_t i   = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i v = load16(src + i);
        acc             = add_u32_to_u64(acc, _mm_madd_epi16(v, v));
    }
    return total64(acc) + (i < n ? ryx_aom_sum_squares_i16_c(src + i, n - i) : 0);
}

/* d m + 64 r1 from interleaved (d, r1) and (m, 64) pairs, saturated to 16
 * bits by the pack (the clamp), then squared in pairs. */
extern "C" uint64_t ryx_av1_wedge_sse_from_residuals_sse2(const int16_t *r1, const int16_t *d, const uint8_t *m,
                                                          int32_t n) {
    if (n <= 0)
        return 0;
    const __m128i z = _mm_setzero_si128(), k64 = _mm_set1_epi16(64);
    __m128i       acc = _mm_setzero_si128();
    int32_t       i   = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i vd = load16(d + i), vr = load16(r1 + i), vm = _mm_unpacklo_epi8(load8(m + i), z);
        const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(vd, vr), _mm_unpacklo_epi16(vm, k64));
        const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(vd, vr), _mm_unpackhi_epi16(vm, k64));
        const __m128i t  = _mm_packs_epi32(lo, hi);
        acc              = add_u32_to_u64(acc, _mm_madd_epi16(t, t));
    }
    uint64_t sum = total64(acc);
    for (; i < n; ++i) {
        int32_t t = d[i] * m[i] + r1[i] * 64;
        t         = t < -32768 ? -32768 : t > 32767 ? 32767 : t;
        sum += (uint64_t)(t * t);
    }
    return (sum + 2048) >> 12;
}

/* Pair sums of ds m lie within +-2^24; 32-bit lanes take 64 steps of them
 * before they are widened. */
extern "C" int8_t ryx_av1_wedge_sign_from_residuals_sse2(const int16_t *ds, const uint8_t *m, int32_t n,
                                                         int64_t limit) {
    const __m128i z   = _mm_setzero_si128();
    __m128i       acc = _mm_setzero_si128();
    int32_t       i   = 0;
    while (i + 8 <= n) {
        __m128i part = _mm_setzero_si128();
        for (int32_t steps = 0; steps < 64 && i + 8 <= n; ++steps, i += 8)
            part = _mm_add_epi32(part, _mm_madd_epi16(load16(ds + i), _mm_unpacklo_epi8(load8(m + i), z)));
        acc = add_s32_to_s64(acc, part);
    }
    int64_t sum = (int64_t)total64(acc);
    for (; i < n; ++i) sum += ds[i] * m[i];
    return sum > limit;
}

/* Block sizes through the 16-bit residual kernel; any other shape, or a
 * stride it cannot take, to the scalar kernel. */
extern "C" void ryx_aom_highbd_subtract_block_sse2(int32_t rows, int32_t cols, int16_t *diff, ptrdiff_t diff_stride,
                                                   const uint16_t *src, ptrdiff_t src_stride, const uint16_t *pred,
                                                   ptrdiff_t pred_stride) {
    const bool block_width  = cols == 4 || cols == 8 || cols == 16 || cols == 32 || cols == 64 || cols == 128;
    const bool block_height = rows == 4 || rows == 8 || rows == 16 || rows == 32 || rows == 64 || rows == 128;
    const bool shape        = block_width && block_height && cols <= 4 * rows && rows <= 4 * cols;
    auto       fits         = [](ptrdiff_t s) { return s >= 0 && s <= (ptrdiff_t)UINT32_MAX; };
    if (shape && fits(diff_stride) && fits(src_stride) && fits(pred_stride))
        ryx_residual_kernel16bit_sse2(src, (uint32_t)src_stride, pred, (uint32_t)pred_stride, diff,
                                      (uint32_t)diff_stride, (uint32_t)cols, (uint32_t)rows);
    else
        ryx_aom_highbd_subtract_block_c(rows, cols, diff, diff_stride, src, src_stride, pred, pred_stride);
}
