/*
 * Computes the variance of two blocks of 16-bit samples. The shared row walk feeds WrappingAcc,
 * whose 32-bit totals of differences and squares are then combined with the block area into the
 * result.
 */
#include <smmintrin.h>

#include "dsp/variance.h"
#include "dsp/variance_rows.h"
#include "dsp/variance_rows_sse.h"

namespace {

/* Eight 16-bit samples per add, widened to 32 bits in two halves: the squares
 * and sums wrap modulo 2^32 as the scalar kernel's do, whatever the values. */
struct WrappingAcc {
    static constexpr int kStep = 8;

    __m128i sse = _mm_setzero_si128();
    __m128i sum = _mm_setzero_si128();

    void add_half(__m128i a, __m128i b) {
        const __m128i d = _mm_sub_epi32(_mm_cvtepu16_epi32(a), _mm_cvtepu16_epi32(b));
        // One square can reach 65535^2 = 4294836225, beyond a signed lane, but the low 32 bits
        // kept here are the same for signed and unsigned reading.
        sse             = _mm_add_epi32(sse, _mm_mullo_epi32(d, d));
        sum             = _mm_add_epi32(sum, d);
    }
    void add(const uint16_t *a, const uint16_t *b) {
        const __m128i x = _mm_loadu_si128((const __m128i *)a), y = _mm_loadu_si128((const __m128i *)b);
        add_half(x, y);
        add_half(_mm_srli_si128(x, 8), _mm_srli_si128(y, 8));
    }
    uint32_t sse_total() const { return (uint32_t)add_lanes(sse); }
    int32_t  sum_total() const { return add_lanes(sum); }
};

} // namespace

extern "C" uint32_t variance_highbd_sse4_1(const uint16_t *a, int32_t a_stride, const uint16_t *b, int32_t b_stride,
                                           int32_t w, int32_t h, uint32_t *sse) {
    uint32_t s;
    int32_t  sum;
    // When the row walk declines the block, the scalar kernel does all of it and s and sum are
    // dropped.
    if (!ryx::variance_rows::wrapping_moments<WrappingAcc>(a, a_stride, b, b_stride, w, h, &s, &sum))
        return variance_highbd_c(a, a_stride, b, b_stride, w, h, sse);
    *sse = s;
    return ryx_variance_from_sums(s, sum, (uint64_t)((int64_t)w * h));
}
