/*
 * SSE4.1 residual of 8-bit samples and the full distortions of 16-bit
 * samples and 32-bit coefficients, on the shared lane-generic bodies.
 */
#include <smmintrin.h>
#include <string.h>

#include "dsp/residual.h"
#include "dsp/picture_copy.h"
#include "dsp/residual_distortion_body.h"

namespace {

inline __m128i load4(const void *p) {
    int32_t v;
    memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}
inline __m128i load8(const void *p) { return _mm_loadl_epi64(static_cast<const __m128i *>(p)); }
inline __m128i load16(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }

/* d^2 modulo 2^64 of each 64-bit lane: lo^2 + 2 lo hi 2^32. */
inline __m128i square64(__m128i d) {
    // The hi^2 term is a multiple of 2^64 and drops out; the shift of 33 is 32 for the weight of
    // hi plus 1 for the doubling. For d = -1 the two terms are 1 - 2^33 and 2^33, which add to 1.
    const __m128i cross = _mm_mul_epu32(_mm_srli_epi64(d, 32), d);
    return _mm_add_epi64(_mm_mul_epu32(d, d), _mm_slli_epi64(cross, 33));
}

struct Ops {
    using Acc = __m128i;
    static constexpr uint32_t kResidualLanes = 8, kCoeffLanes = 4;
    static constexpr uint32_t lanes(const uint16_t *) { return 8; }

    // Widening first keeps the full range -255 to 255 in each 16-bit lane. Exactly N samples are
    // read from each input and N residuals written, so a 4-wide step stays inside its row.
    template <uint32_t N> static void residual(const uint8_t *in, const uint8_t *pred, int16_t *res) {
        static_assert(N == 4 || N == 8, "steps of 4 and 8");
        const __m128i a = _mm_cvtepu8_epi16(N == 4 ? load4(in) : load8(in));
        const __m128i d = _mm_sub_epi16(a, _mm_cvtepu8_epi16(N == 4 ? load4(pred) : load8(pred)));
        if (N == 4)
            _mm_storel_epi64(reinterpret_cast<__m128i *>(res), d);
        else
            _mm_storeu_si128(reinterpret_cast<__m128i *>(res), d);
    }

    static Acc      zero() { return _mm_setzero_si128(); }
    static uint64_t total(Acc acc) {
        return (uint64_t)_mm_cvtsi128_si64(acc) + (uint64_t)_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc));
    }

    // Adds N squared differences to acc, or returns false with acc unchanged when a difference is
    // 32768 or more. With N == 4 the upper lanes load as zero and add nothing.
    template <uint32_t N> static bool sq(const uint16_t *a, const uint16_t *b, Acc &acc) {
        static_assert(N == 4 || N == 8, "steps of 4 and 8");
        const __m128i va = N == 4 ? load8(a) : load16(a), vb = N == 4 ? load8(b) : load16(b);
        const __m128i d  = _mm_sub_epi16(_mm_max_epu16(va, vb), _mm_min_epu16(va, vb));
        // The mask picks the top bit of each 16-bit lane. The multiply below reads lanes as
        // signed, so a difference of 40000 would be squared as -25536.
        if (_mm_movemask_epi8(d) & 0xAAAA)
            return false;
        // Pair sums below 2^31: widened without sign.
        const __m128i m = _mm_madd_epi16(d, d);
        acc = _mm_add_epi64(acc, _mm_add_epi64(_mm_cvtepu32_epi64(m), _mm_cvtepu32_epi64(_mm_srli_si128(m, 8))));
        return true;
    }

    static constexpr uint32_t kSpatialLanes = 16;
    using Part                              = __m128i;
    static Part zero_part() { return _mm_setzero_si128(); }
    // Folds the four 32-bit lanes of part into the two 64-bit lanes of acc, reading them as
    // unsigned. This has to happen before a lane passes 2^32 - 1: a 16-byte sq8 step adds up to 4
    // x 255^2 = 260100 to a lane, so 16512 such steps fit.
    static Acc  widen(Acc acc, Part part) {
        return _mm_add_epi64(acc, _mm_add_epi64(_mm_cvtepu32_epi64(part), _mm_cvtepu32_epi64(_mm_srli_si128(part, 8))));
    }
    template <uint32_t N> static void sq8(const uint8_t *a, const uint8_t *b, Part &part) {
        if (N == 16) {
            // |a - b| as the byte maximum minus the minimum, squared in pairs.
            const __m128i va = load16(a), vb = load16(b), z = _mm_setzero_si128();
            const __m128i d  = _mm_sub_epi8(_mm_max_epu8(va, vb), _mm_min_epu8(va, vb));
            const __m128i lo = _mm_unpacklo_epi8(d, z), hi = _mm_unpackhi_epi8(d, z);
            part = _mm_add_epi32(part, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
        } else {
            // The sign of the difference can stay here, since squaring removes it.
            const __m128i d = _mm_sub_epi16(_mm_cvtepu8_epi16(N == 4 ? load4(a) : load8(a)),
                                            _mm_cvtepu8_epi16(N == 4 ? load4(b) : load8(b)));
            part            = _mm_add_epi32(part, _mm_madd_epi16(d, d));
        }
    }

    // Adds the squared differences to dist and the squares of a alone to energy. The samples are
    // widened before subtracting because the difference of two 32-bit values needs 33 bits.
    template <uint32_t N> static void sq32(const int32_t *a, const int32_t *b, Acc &dist, Acc &energy) {
        static_assert(N == 4, "steps of 4");
        const __m128i va = load16(a), vb = load16(b);
        for (int half = 0; half < 2; ++half) {
            const __m128i a64 = _mm_cvtepi32_epi64(half ? _mm_srli_si128(va, 8) : va);
            const __m128i b64 = _mm_cvtepi32_epi64(half ? _mm_srli_si128(vb, 8) : vb);
            energy = _mm_add_epi64(energy, _mm_mul_epi32(a64, a64));
            // A signed 32-bit multiply would see only the low half of the difference: 2^31 - 1
            // against -2^31 differs by 2^32 - 1, whose low half reads as -1. Hence square64 here,
            // while a64 itself fits the plain multiply.
            dist   = _mm_add_epi64(dist, square64(_mm_sub_epi64(a64, b64)));
        }
    }
    template <uint32_t N> static void energy32(const int32_t *a, Acc &energy) {
        static_assert(N == 4, "steps of 4");
        const __m128i va = load16(a);
        const __m128i lo = _mm_cvtepi32_epi64(va), hi = _mm_cvtepi32_epi64(_mm_srli_si128(va, 8));
        energy = _mm_add_epi64(energy, _mm_add_epi64(_mm_mul_epi32(lo, lo), _mm_mul_epi32(hi, hi)));
    }
};

} // namespace

RYX_RESIDUAL_DISTORTION_KERNELS(sse4_1, Ops)
