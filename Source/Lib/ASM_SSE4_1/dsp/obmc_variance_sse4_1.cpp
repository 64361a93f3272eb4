/*
 * Computes the variance of a weighted source against a masked prediction, at full-pel and sub-pel
 * positions, for each block size in RYX_DSP_BLOCK_SIZES. The shared row templates are given
 * ObmcAcc, which takes four samples at a time, rounds each weighted difference by 12 bits and
 * gathers the sum and the squares. The sub-pixel entry points also pass HalvedTapBlend and the two
 * offsets.
 */
#include <smmintrin.h>
#include <string.h>

#include "dsp/obmc_variance.h"
#include "dsp/variance_rows.h"
#include "dsp/variance_rows_sse.h"

namespace {

/* Four samples per add in 32-bit lanes; the absolute value of the wrapping
 * difference -2^31 is 2^31 read unsigned, as the scalar kernel takes it. */
struct ObmcAcc {
    static constexpr int kStep = 4;

    __m128i sum = _mm_setzero_si128();
    __m128i sse = _mm_setzero_si128();

    // Rounds the magnitude and puts the sign back afterwards, so halves go away from zero: e =
    // -6144 gives (6144 + 2048) >> 12 = 2, which enters sum as -2 and sse as 4. With kVar false,
    // sum collects the magnitudes without sign and sse is left alone.
    template <int N, bool kVar> void add(const uint8_t *pre, const int32_t *wsrc, const int32_t *mask) {
        static_assert(N == 4, "four samples");
        int32_t p;
        memcpy(&p, pre, 4);
        const __m128i e = _mm_sub_epi32(_mm_loadu_si128((const __m128i *)wsrc),
                                        _mm_mullo_epi32(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(p)),
                                                        _mm_loadu_si128((const __m128i *)mask)));
        // The shift must be logical: a magnitude of 2^31 has its top bit set, and an arithmetic
        // shift would make it negative.
        const __m128i m = _mm_srli_epi32(_mm_add_epi32(_mm_abs_epi32(e), _mm_set1_epi32(2048)), 12);
        if (kVar) {
            sum = _mm_add_epi32(sum, _mm_sign_epi32(m, e));
            sse = _mm_add_epi32(sse, _mm_mullo_epi32(m, m));
        } else {
            sum = _mm_add_epi32(sum, m);
        }
    }
    void sums(uint32_t *s, uint32_t *q) const {
        *s = (uint32_t)add_lanes(sum);
        *q = (uint32_t)add_lanes(sse);
    }
};

} // namespace

#define RYX_DEFINE_OBMC_SSE4_1(w, h)                                                                              \
    extern "C" uint32_t ryx_aom_obmc_variance##w##x##h##_sse4_1(const uint8_t *pre, int32_t pre_stride,           \
                                                                const int32_t *wsrc, const int32_t *mask,        \
                                                                uint32_t *sse) {                                 \
        return ryx::variance_rows::obmc_variance<ObmcAcc, w, h>(pre, pre_stride, wsrc, mask, sse);                \
    }                                                                                                             \
    extern "C" uint32_t ryx_aom_obmc_sub_pixel_variance##w##x##h##_sse4_1(                                        \
        const uint8_t *pre, int32_t pre_stride, int32_t xoffset, int32_t yoffset, const int32_t *wsrc,            \
        const int32_t *mask, uint32_t *sse) {                                                                     \
        return ryx::variance_rows::obmc_subpel_variance<ObmcAcc, HalvedTapBlend, w, h>(pre, pre_stride, xoffset,  \
                                                                                       yoffset, wsrc, mask, sse); \
    }
RYX_DSP_BLOCK_SIZES(RYX_DEFINE_OBMC_SSE4_1)
#undef RYX_DEFINE_OBMC_SSE4_1
