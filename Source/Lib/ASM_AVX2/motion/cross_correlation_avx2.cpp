/*
 * The window sums of the cross-correlation, a row of up to 16 samples per
 * step widened to one register. No load reaches past the window.
 */
#include <immintrin.h>
#include <string.h>

#include "motion/corner_detect.h"
#include "motion/cross_correlation_walk.h"

namespace {

/* The shuffle that moves bytes 8 .. side - 1 of a row from an 8-byte load
 * at side - 8 into place (zeros above side). */
inline __m128i tail_mask(int32_t side) {
    return _mm_or_si128(_mm_add_epi8(_mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 16, 17, 18, 19, 20, 21, 22, 23),
                                     _mm_set1_epi8((char)-side)),
                        _mm_setr_epi8(-128, -128, -128, -128, -128, -128, -128, -128, 0, 0, 0, 0, 0, 0, 0, 0));
}

/* The side samples of a row, zeros above: two 8-byte loads from 8
 * samples on, a copy below. */
inline __m128i row_of(const uint8_t *p, int32_t side, __m128i mask) {
    if (side >= 8)
        return _mm_or_si128(_mm_loadl_epi64((const __m128i *)p),
                            _mm_shuffle_epi8(_mm_loadl_epi64((const __m128i *)(p + side - 8)), mask));
    uint8_t b[16] = {0};
    memcpy(b, p, (size_t)side);
    return _mm_loadu_si128((const __m128i *)b);
}

inline int64_t total64(__m256i v) {
    const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return _mm_cvtsi128_si64(s) + _mm_extract_epi64(s, 1);
}

struct Avx2Ops {
    static constexpr int32_t kMaxSide = 16;
    // A lane adds at most 2 * 255^2 per row: 16 rows stay below 2^31.
    static ryx::cross_correlation::Sums sums(const uint8_t *a, int32_t sa, const uint8_t *b, int32_t sb,
                                             int32_t side) {
        __m256i s_bb = _mm256_setzero_si256(), s_ab = _mm256_setzero_si256();
        __m128i s_a = _mm_setzero_si128(), s_b = _mm_setzero_si128();
        const __m128i mask = tail_mask(side);
        for (int32_t i = 0; i < side; ++i) {
            const __m128i u = row_of(a + (ptrdiff_t)i * sa, side, mask), v = row_of(b + (ptrdiff_t)i * sb, side, mask);
            s_a             = _mm_add_epi64(s_a, _mm_sad_epu8(u, _mm_setzero_si128()));
            s_b             = _mm_add_epi64(s_b, _mm_sad_epu8(v, _mm_setzero_si128()));
            const __m256i u16 = _mm256_cvtepu8_epi16(u), v16 = _mm256_cvtepu8_epi16(v);
            s_bb              = _mm256_add_epi32(s_bb, _mm256_madd_epi16(v16, v16));
            s_ab              = _mm256_add_epi32(s_ab, _mm256_madd_epi16(u16, v16));
        }
        const int64_t ta = _mm_cvtsi128_si64(s_a) + _mm_extract_epi64(s_a, 1);
        const int64_t tb = _mm_cvtsi128_si64(s_b) + _mm_extract_epi64(s_b, 1);
        auto          widen = [](__m256i v) {
            return total64(_mm256_add_epi64(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(v)),
                                                     _mm256_cvtepu32_epi64(_mm256_extracti128_si256(v, 1))));
        };
        return {ta, tb, widen(s_bb), widen(s_ab)};
    }
};

} // namespace

double ryx_av1_compute_cross_correlation_avx2(const uint8_t *im1, int32_t stride1, int32_t x1, int32_t y1,
                                              const uint8_t *im2, int32_t stride2, int32_t x2, int32_t y2,
                                              int32_t window) {
    return ryx::cross_correlation::correlate<Avx2Ops>(im1, stride1, x1, y1, im2, stride2, x2, y2, window);
}
