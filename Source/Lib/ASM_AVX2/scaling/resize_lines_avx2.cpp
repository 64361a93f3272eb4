/*
 * The line resizer's halving and interpolation filters, eight outputs per
 * step in 32-bit lanes (exact for every 16-bit sample); the outputs whose
 * taps reach past the line's ends are the shared walk's. No load reaches
 * past the last sample of the line.
 */
#include <immintrin.h>

#include "prediction/convolve_params.h"
#include "scaling/resize_lines.h"

namespace {

using ryx::resize_lines::kPhaseShift;
using ryx::resize_lines::kPosBits;

/* Samples p[0], p[2], ..., p[14] in 32-bit lanes (reads p[0..15]). */
inline __m256i evens(const uint8_t *p) {
    // Widening gives sixteen 16-bit lanes; the mask clears the upper one of each 32-bit pair,
    // which is the odd sample, and leaves the even sample zero-extended.
    return _mm256_and_si256(_mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *)p)), _mm256_set1_epi32(0xffff));
}
inline __m256i evens(const uint16_t *p) {
    return _mm256_and_si256(_mm256_loadu_si256((const __m256i *)p), _mm256_set1_epi32(0xffff));
}
/* Samples p[0..7] in 32-bit lanes. */
inline __m256i eight(const uint8_t *p) { return _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i *)p)); }
inline __m256i eight(const uint16_t *p) { return _mm256_cvtepu16_epi32(_mm_loadu_si128((const __m128i *)p)); }

/* Rounds, clamps to [0, max] and stores eight outputs. */
inline __m128i finish(__m256i sum, int32_t max) {
    // Adding half of the divisor before the arithmetic shift rounds to nearest; negative sums stay
    // negative and are raised to 0 by the clamp.
    const __m256i r = _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(1 << (ryx::resize_lines::kFilterBits - 1))),
                                        ryx::resize_lines::kFilterBits);
    const __m256i c = _mm256_min_epi32(_mm256_max_epi32(r, _mm256_setzero_si256()), _mm256_set1_epi32(max));
    return _mm_packus_epi32(_mm256_castsi256_si128(c), _mm256_extracti128_si256(c, 1));
}
// The values were already clamped to max, 255 for 8-bit lines, so this pack does not alter them.
// Only eight bytes are written.
inline void store8(uint8_t *out, __m128i v) { _mm_storel_epi64((__m128i *)out, _mm_packus_epi16(v, v)); }
inline void store8(uint16_t *out, __m128i v) { _mm_storeu_si128((__m128i *)out, v); }

/* The sums of r[0..3]'s lanes, in that order. */
inline __m128i sums4(const __m256i *r) {
    // The horizontal adds work within halves, so g holds the partial sums of r[0..3] once per
    // half, in order; adding the halves completes them.
    const __m256i g = _mm256_hadd_epi32(_mm256_hadd_epi32(r[0], r[1]), _mm256_hadd_epi32(r[2], r[3]));
    return _mm_add_epi32(_mm256_castsi256_si128(g), _mm256_extracti128_si256(g, 1));
}

struct Avx2Ops {
    static constexpr int32_t kInterpStep = 8;

    // Returns the first output not computed, which is k itself if no full step fits. There is no
    // check at the low end: the caller must start at k of 2 or more so that 2k - 3 is not
    // negative. With length 40, n 20 and k 2, steps run at 2 and 10 and 18 is returned.
    template <class T> static int32_t down2_steps(const T *in, int32_t length, T *out, int32_t k, int32_t n, int32_t max) {
        using ryx::resize_lines::kHalfEven;
        // A step reads in[2k - 3 .. 2k + 19].
        for (; k + 8 <= n && 2 * k + 19 <= length - 1; k += 8) {
            const T *b   = in + 2 * k;
            __m256i  sum = _mm256_setzero_si256();
            // The filter is symmetric about the midpoint of in[2k] and in[2k + 1], so the samples
            // j places out on either side are added first and share one multiplication.
            for (int32_t j = 0; j < 4; ++j)
                sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(_mm256_add_epi32(evens(b - j), evens(b + 1 + j)),
                                                               _mm256_set1_epi32(kHalfEven[j])));
            store8(out + k, finish(sum, max));
        }
        return k;
    }

    template <class T>
    static void interp_step(const T *in, T *out, int32_t y, int32_t delta, const ResizeKernel *bank, int32_t max) {
        __m256i r[8];
        for (int32_t t = 0; t < 8; ++t, y += delta) {
            const __m256i taps = _mm256_cvtepi16_epi32(
                _mm_loadu_si128((const __m128i *)bank[(y >> kPhaseShift) & (RESIZE_PHASES - 1)]));
            // The integer part of y picks the sample and the taps cover three before it to four
            // after it. Nothing is clamped here, so all eight positions must keep that span inside
            // the line.
            r[t] = _mm256_mullo_epi32(eight(in + (y >> kPosBits) - 3), taps);
        }
        const __m256i sum = _mm256_inserti128_si256(_mm256_castsi128_si256(sums4(r)), sums4(r + 4), 1);
        store8(out, finish(sum, max));
    }
};

} // namespace

void ryx_av1_down2_symeven_avx2(const uint8_t *input, int32_t length, uint8_t *output) {
    ryx::resize_lines::down2_even<Avx2Ops>(input, length, output, 255);
}
void ryx_av1_highbd_down2_symeven_avx2(const uint16_t *input, int32_t length, uint16_t *output, int32_t bd) {
    // Clipping the largest integer to the bit depth yields the largest sample value, such as 1023
    // for 10 bits.
    ryx::resize_lines::down2_even<Avx2Ops>(input, length, output, (int32_t)clip_pixel_highbd(INT32_MAX, bd));
}
void ryx_av1_interpolate_core_avx2(const uint8_t *input, int32_t in_length, uint8_t *output, int32_t out_length,
                                   const ResizeKernel *interp_filters) {
    ryx::resize_lines::interpolate<Avx2Ops>(input, in_length, output, out_length, interp_filters, 255);
}
void ryx_av1_highbd_interpolate_core_avx2(const uint16_t *input, int32_t in_length, uint16_t *output,
                                          int32_t out_length, int32_t bd, const ResizeKernel *interp_filters) {
    ryx::resize_lines::interpolate<Avx2Ops>(input, in_length, output, out_length, interp_filters,
                                            (int32_t)clip_pixel_highbd(INT32_MAX, bd));
}
