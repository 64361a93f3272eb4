/*
 * The noise estimate, eight interior samples per step in 32-bit lanes. A
 * lane adds at most 2^20 per step, so its 32-bit sums are moved into the
 * 64-bit totals every 2,048 steps and at the end of every row.
 */
#include <immintrin.h>

#include "temporal_filter/noise_estimate.h"
#include "temporal_filter/noise_estimate_walk.h"

namespace {

// Sums the absolute Laplacian of the samples whose Sobel gradient is small, and counts those
// samples. Both entry points hand Avx2Ops to the shared walk, together with the shift and rounding
// term that bring deeper samples to 8-bit scale. The row code adds into the caller's sum and count
// and returns the first column it left undone, so that the rest of the row can be continued from
// there.
inline __m256i load8(const uint8_t *p) { return _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i *)p)); }
inline __m256i load8(const uint16_t *p) { return _mm256_cvtepu16_epi32(_mm_loadu_si128((const __m128i *)p)); }

// Zero-extends the lanes before adding them, so they count as unsigned: a lane that has reached
// 2^31 still adds a positive value.
inline uint64_t total(__m256i v) {
    const __m256i lo = _mm256_cvtepu32_epi64(_mm256_castsi256_si128(v));
    const __m256i hi = _mm256_cvtepu32_epi64(_mm256_extracti128_si256(v, 1));
    const __m256i s  = _mm256_add_epi64(lo, hi);
    const __m128i t  = _mm_add_epi64(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    return (uint64_t)_mm_cvtsi128_si64(t) + (uint64_t)_mm_extract_epi64(t, 1);
}

struct Avx2Ops {
    template <class Sample>
    static int32_t row(const Sample *mid, int32_t stride, int32_t width, int32_t s, int32_t r, int64_t *sum,
                       int64_t *n) {
        const __m128i shift = _mm_cvtsi32_si128(s);
        const __m256i round = _mm256_set1_epi32(r), limit = _mm256_set1_epi32(ryx::noise_walk::kGradientLimit);
        __m256i       lap_sum = _mm256_setzero_si256(), count = _mm256_setzero_si256();
        int32_t       j = 1, steps = 0;
        // The last lane of a step needs its right neighbour, column j + 8, inside the row. With
        // width 16 one step covers columns 1 to 8 and the result is 9; with a width below 10 no
        // step runs and the result is 1.
        for (; j + 8 <= width - 1; j += 8) {
            const Sample *p  = mid + j;
            const __m256i tl = load8(p - stride - 1), t = load8(p - stride), tr = load8(p - stride + 1);
            const __m256i l = load8(p - 1), c = load8(p), rt = load8(p + 1);
            const __m256i bl = load8(p + stride - 1), b = load8(p + stride), br = load8(p + stride + 1);
            const __m256i corners_x = _mm256_sub_epi32(_mm256_add_epi32(tl, bl), _mm256_add_epi32(tr, br));
            const __m256i gx = _mm256_add_epi32(_mm256_slli_epi32(_mm256_sub_epi32(l, rt), 1), corners_x);
            const __m256i corners_y = _mm256_sub_epi32(_mm256_add_epi32(tl, tr), _mm256_add_epi32(bl, br));
            const __m256i gy = _mm256_add_epi32(_mm256_slli_epi32(_mm256_sub_epi32(t, b), 1), corners_y);
            const __m256i g  = _mm256_add_epi32(_mm256_abs_epi32(gx), _mm256_abs_epi32(gy));
            // All ones where the rounded gradient is below the limit, so flat serves both as the
            // AND mask for mag and as a -1 whose subtraction raises count by one.
            const __m256i flat = _mm256_cmpgt_epi32(limit, _mm256_srl_epi32(_mm256_add_epi32(round, g), shift));
            const __m256i cross = _mm256_add_epi32(_mm256_add_epi32(t, b), _mm256_add_epi32(l, rt));
            const __m256i lap   = _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(c, 2), _mm256_slli_epi32(cross, 1)),
                                                   _mm256_add_epi32(_mm256_add_epi32(tl, tr), _mm256_add_epi32(bl, br)));
            const __m256i mag = _mm256_srl_epi32(_mm256_add_epi32(round, _mm256_abs_epi32(lap)), shift);
            lap_sum           = _mm256_add_epi32(lap_sum, _mm256_and_si256(flat, mag));
            count             = _mm256_sub_epi32(count, flat);
            if (++steps == 2048) {
                *sum += (int64_t)total(lap_sum), *n += (int64_t)total(count);
                lap_sum = count = _mm256_setzero_si256();
                steps           = 0;
            }
        }
        *sum += (int64_t)total(lap_sum), *n += (int64_t)total(count);
        return j;
    }
};

} // namespace

extern "C" {

int32_t ryx_estimate_noise_fp16_avx2(const uint8_t *src, uint16_t width, uint16_t height, uint16_t stride) {
    return ryx::noise_walk::estimate<Avx2Ops>(src, width, height, stride, 0, 0);
}

int32_t ryx_estimate_noise_highbd_fp16_avx2(const uint16_t *src, uint16_t width, uint16_t height, uint16_t stride,
                                            int32_t bit_depth) {
    // Adds half before the shift: bit_depth 10 gives s = 2 and r = 2, while 8 gives 0 and 0 and
    // leaves the values unscaled. A depth below 8 would make the shift count negative, which is
    // undefined.
    const int32_t s = bit_depth - 8, r = (1 << s) >> 1;
    return ryx::noise_walk::estimate<Avx2Ops>(src, width, height, stride, s, r);
}

} // extern "C"
