/*
 * Computes SAD and variance of a block against a weighted source, where each sample's error is
 * wsrc - pre * mask, rounded by 12 bits. ObmcAcc does the vector work: add takes four or eight
 * samples into running lanes, and total or sums folds the lanes into scalars. The macro at the end
 * hands it to the shared row templates once per block size, giving a SAD and a variance function
 * for each.
 */
#include <immintrin.h>
#include <string.h>

#include "dsp/obmc_variance.h"
#include "dsp/variance_rows.h"
#include "dsp/variance_rows_sse.h"

namespace {

/* Eight samples per add in 32-bit lanes (width 4: four in a 128-bit half);
 * the absolute value of the wrapping difference -2^31 is 2^31 read
 * unsigned, as the scalar kernel takes it. */
struct ObmcAcc {
    static constexpr int kStep = 8;

    // Holds signed rounded errors for variance, but magnitudes for SAD, where sse stays 0.
    __m256i sum = _mm256_setzero_si256();
    __m256i sse = _mm256_setzero_si256();

    // The magnitude is rounded and the sign put back afterwards, so halves round away from zero: e
    // = -6144 gives (6144 + 2048) >> 12 = 2, adding -2 to sum and 4 to sse, or 2 to sum for SAD.
    // The shift is logical because a magnitude of 2^31 has its top bit set.
    template <bool kVar> void add_rounded(__m256i e) {
        const __m256i m = _mm256_srli_epi32(_mm256_add_epi32(_mm256_abs_epi32(e), _mm256_set1_epi32(2048)), 12);
        if (kVar) {
            sum = _mm256_add_epi32(sum, _mm256_sign_epi32(m, e));
            sse = _mm256_add_epi32(sse, _mm256_mullo_epi32(m, m));
        } else {
            sum = _mm256_add_epi32(sum, m);
        }
    }
    template <int N, bool kVar> void add(const uint8_t *pre, const int32_t *wsrc, const int32_t *mask) {
        static_assert(N == 4 || N == 8, "four or eight samples");
        if (N == 4) {
            int32_t p;
            // Reads exactly four bytes, at any alignment, so nothing past the four samples is
            // touched.
            memcpy(&p, pre, 4);
            const __m128i e = _mm_sub_epi32(_mm_loadu_si128((const __m128i *)wsrc),
                                            _mm_mullo_epi32(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(p)),
                                                            _mm_loadu_si128((const __m128i *)mask)));
            // The upper half 0 rounds to 0 and adds nothing.
            add_rounded<kVar>(_mm256_inserti128_si256(_mm256_setzero_si256(), e, 0));
        } else {
            const __m256i e = _mm256_sub_epi32(_mm256_loadu_si256((const __m256i *)wsrc),
                                               _mm256_mullo_epi32(_mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i *)pre)),
                                                                  _mm256_loadu_si256((const __m256i *)mask)));
            add_rounded<kVar>(e);
        }
    }
    // Adds the two 128-bit halves, then their four lanes. A negative sum comes back as its two's
    // complement bit pattern.
    static uint32_t total(__m256i v) {
        return (uint32_t)add_lanes(_mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
    }
    void sums(uint32_t *s, uint32_t *q) const {
        *s = total(sum);
        *q = total(sse);
    }
};

} // namespace

#define RYX_DEFINE_OBMC_AVX2(w, h)                                                                                \
    extern "C" uint32_t ryx_aom_obmc_sad##w##x##h##_avx2(const uint8_t *pre, int32_t pre_stride,                  \
                                                         const int32_t *wsrc, const int32_t *mask) {             \
        return ryx::variance_rows::obmc_sad<ObmcAcc, w, h>(pre, pre_stride, wsrc, mask);                          \
    }                                                                                                             \
    extern "C" uint32_t ryx_aom_obmc_variance##w##x##h##_avx2(const uint8_t *pre, int32_t pre_stride,             \
                                                              const int32_t *wsrc, const int32_t *mask,          \
                                                              uint32_t *sse) {                                   \
        return ryx::variance_rows::obmc_variance<ObmcAcc, w, h>(pre, pre_stride, wsrc, mask, sse);                \
    }
RYX_DSP_BLOCK_SIZES(RYX_DEFINE_OBMC_AVX2)
#undef RYX_DEFINE_OBMC_AVX2
