/*
 * AVX2 noise estimate: sixteen interior samples a step in 16-bit lanes
 * (Sobel gradients, the 3x3 Laplacian, the flatness test), the columns a
 * whole step does not reach by the scalar rule. The sums are widened to 64
 * bits after every row, so the result is the scalar kernel's for any plane.
 * 16-bit planes of more than 10 bits would overflow the 16-bit lanes and go
 * to the scalar kernel.
 */
#include <immintrin.h>
#include <stdlib.h>

#include "temporal_filter/noise_estimate.h"

namespace {

constexpr int32_t kGradientLimit  = 50;
constexpr int64_t kSqrtHalfPiFp16 = 82137;

inline __m256i load16(const uint8_t *p) { return _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *)p)); }
inline __m256i load16(const uint16_t *p) { return _mm256_loadu_si256((const __m256i *)p); }

inline int64_t sum_lanes64(__m256i v) {
    const __m256i s = _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(v)),
                                       _mm256_cvtepi32_epi64(_mm256_extracti128_si256(v, 1)));
    const __m128i t = _mm_add_epi64(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    return _mm_cvtsi128_si64(t) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(t, t));
}

/* s: the shift to 8-bit units (0 for 8-bit planes), r its rounding term. */
template <class Sample>
int32_t estimate(const Sample *src, int32_t width, int32_t height, int32_t stride, int32_t s, int32_t r) {
    if (height <= 2)
        return RYX_NO_NOISE_ESTIMATE;
    auto norm = [s, r](int32_t v) { return (r + v) >> s; };
    const __m128i shift = _mm_cvtsi32_si128(s);
    const __m256i round = _mm256_set1_epi16((int16_t)r), limit = _mm256_set1_epi16(kGradientLimit);
    const __m256i ones  = _mm256_set1_epi16(1);
    int64_t       sum = 0, n = 0;
    for (int32_t i = 1; i < height - 1; ++i) {
        const Sample *row = src + (ptrdiff_t)i * stride;
        __m256i       vsum = _mm256_setzero_si256(), vcount = _mm256_setzero_si256();
        int32_t       j    = 1;
        // A step reads columns j - 1 to j + 16: the last one inside the row.
        for (; j + 16 <= width - 1; j += 16) {
            const Sample *p  = row + j;
            const __m256i tl = load16(p - stride - 1), t = load16(p - stride), tr = load16(p - stride + 1);
            const __m256i l = load16(p - 1), c = load16(p), rt = load16(p + 1);
            const __m256i bl = load16(p + stride - 1), b = load16(p + stride), br = load16(p + stride + 1);
            const __m256i corners = _mm256_add_epi16(_mm256_add_epi16(tl, tr), _mm256_add_epi16(bl, br));
            // gx = 2 (l - r) + tl + bl - tr - br, gy = 2 (t - b) + tl + tr - bl - br
            const __m256i gx = _mm256_add_epi16(_mm256_slli_epi16(_mm256_sub_epi16(l, rt), 1),
                                                _mm256_sub_epi16(_mm256_add_epi16(tl, bl), _mm256_add_epi16(tr, br)));
            const __m256i gy = _mm256_add_epi16(_mm256_slli_epi16(_mm256_sub_epi16(t, b), 1),
                                                _mm256_sub_epi16(_mm256_add_epi16(tl, tr), _mm256_add_epi16(bl, br)));
            const __m256i cross = _mm256_add_epi16(_mm256_add_epi16(t, b), _mm256_add_epi16(l, rt));
            const __m256i lap =
                _mm256_sub_epi16(_mm256_add_epi16(_mm256_slli_epi16(c, 2), corners), _mm256_slli_epi16(cross, 1));
            const __m256i grad =
                _mm256_sra_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_abs_epi16(gx), _mm256_abs_epi16(gy)), round),
                                 shift);
            const __m256i flat = _mm256_cmpgt_epi16(limit, grad);
            const __m256i resp = _mm256_sra_epi16(_mm256_add_epi16(_mm256_abs_epi16(lap), round), shift);
            vsum   = _mm256_add_epi32(vsum, _mm256_madd_epi16(_mm256_and_si256(resp, flat), ones));
            vcount = _mm256_add_epi32(vcount, _mm256_madd_epi16(_mm256_and_si256(ones, flat), ones));
        }
        sum += sum_lanes64(vsum);
        n += sum_lanes64(vcount);
        for (; j < width - 1; ++j) {
            const Sample *p  = row + j;
            const int32_t tl = p[-stride - 1], t = p[-stride], tr = p[-stride + 1];
            const int32_t l = p[-1], c = p[0], rt = p[1];
            const int32_t bl = p[stride - 1], b = p[stride], br = p[stride + 1];
            const int32_t gx = 2 * (l - rt) + tl + bl - tr - br;
            const int32_t gy = 2 * (t - b) + tl + tr - bl - br;
            if (norm(abs(gx) + abs(gy)) < kGradientLimit) {
                ++n;
                sum += norm(abs(4 * c - 2 * (t + b + l + rt) + tl + tr + bl + br));
            }
        }
    }
    if (n < 16)
        return RYX_NO_NOISE_ESTIMATE;
    return (int32_t)((sum * kSqrtHalfPiFp16) / (6 * n));
}

} // namespace

extern "C" int32_t ryx_estimate_noise_fp16_avx2(const uint8_t *src, uint16_t width, uint16_t height,
                                                uint16_t stride) {
    return estimate(src, width, height, stride, 0, 0);
}

extern "C" int32_t ryx_estimate_noise_highbd_fp16_avx2(const uint16_t *src, uint16_t width, uint16_t height,
                                                       uint16_t stride, int32_t bit_depth) {
    if (bit_depth < 8 || bit_depth > 10)
        return ryx_estimate_noise_highbd_fp16_c(src, width, height, stride, bit_depth);
    const int32_t s = bit_depth - 8;
    return estimate(src, width, height, stride, s, (1 << s) >> 1);
}
